// kez-host and morvel-run asked to end by SIGTERM or SIGINT at a spread of moments of their life:
// from the start (the signal waits for the program, which starts with it blocked, as it blocks it
// itself first), through the boot (each step of the OS's start), an application waiting, sleeping
// or computing, a reset's shutdown and second boot, to the end of a run that ends by itself. A
// moment is a log line and an offset after it. Each run must end within a bound counted from the
// signal, with its clean-end status, the stand-in's report and no sanitizer line. Both are also
// signalled from their first instruction on, without their signals blocked at the start.
//
// The suite runs the moments marked for it; with VANTOR_EXIT_MOMENTS=all the program holds the
// whole spread: run it so (build/test/tests/system_exit_moments_tests), or have CTest list it
// again in that environment (touch the program first: CTest keeps the list it made). Also here: kez-host's X server killed under it while its window is open
// and a debugger's link is attached.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/EntryStop.h"
#include "tests/exits/ExitsKit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace exits;

enum class Host { kKez, kMorvelRun };
// What the run does beside its application: nothing, a soft reset on its first boot, a run-time
// limit, or a debugger's link that stays quiet.
enum class Extra { kNone, kReset, kRunMs, kQuietLink };

struct Moment {
    const char* name;
    Host host;
    const char* app;
    const char* after;  // the log line the signal follows (nullptr: the start)
    int nth;            // its occurrence
    int offsetMs;
    int signal;
    Extra extra;
    bool inSuite;
};

std::ostream& operator<<(std::ostream& out, const Moment& m) {
    return out << m.name;
}

constexpr int T = SIGTERM, I = SIGINT;
constexpr Host K = Host::kKez, R = Host::kMorvelRun;

const Moment kMoments[] = {
    // kez-host: the start and each step of the boot, an application in each state, a reset's
    // shutdown and second boot, and the end of a run that its limit ends.
    {"KezStart", K, "exit-events", nullptr, 1, 0, T, Extra::kNone, true},
    {"KezStart20ms", K, "exit-events", nullptr, 1, 20, I, Extra::kNone, false},
    {"KezStart150ms", K, "exit-events", nullptr, 1, 150, T, Extra::kNone, false},
    // A quit taken while the OS boots launches nothing: an application that computes without
    // asking for events would hold the shutdown up until its late-key time-out.
    {"KezComputeStart", K, "exit-compute", nullptr, 1, 0, T, Extra::kNone, true},
    {"KezComputeStart50ms", K, "exit-compute", nullptr, 1, 50, T, Extra::kNone, false},
    {"KezComputeBoot1", K, "exit-compute", "kez-host: boot 1", 1, 0, T, Extra::kNone, true},
    {"KezBoot1", K, "exit-events", "kez-host: boot 1", 1, 0, T, Extra::kNone, true},
    {"KezBoot1After10ms", K, "exit-events", "kez-host: boot 1", 1, 10, T, Extra::kNone, false},
    {"KezBoot1After50ms", K, "exit-events", "kez-host: boot 1", 1, 50, I, Extra::kNone, false},
    {"KezBootTraced", K, "exit-events", "Boot - Reset type", 1, 0, T, Extra::kNone, false},
    {"KezOsStarted", K, "exit-events", "OS main: started", 1, 0, T, Extra::kNone, true},
    {"KezOsStartedAfter30ms", K, "exit-events", "OS main: started", 1, 30, T, Extra::kNone, false},
    {"KezMorvelInstalled", K, "exit-events", "installed libMorvel.dll", 1, 0, T, Extra::kNone, false},
    {"KezOsUp", K, "exit-events", "OS main: up", 1, 0, I, Extra::kNone, false},
    {"KezLaunching", K, "exit-events", "OS launcher: launching", 1, 0, T, Extra::kNone, false},
    {"KezAppWaits", K, "exit-events", "exit-app: waiting for events", 1, 0, T, Extra::kNone, false},
    {"KezAppWaitsAfter300ms", K, "exit-events", "exit-app: waiting for events", 1, 300, I, Extra::kNone,
     false},
    {"KezAppSleeps", K, "exit-sleep", "exit-app: sleeping in a system call", 1, 0, I, Extra::kNone, false},
    {"KezAppComputes", K, "exit-compute", "exit-app: computing", 1, 0, T, Extra::kNone, false},
    {"KezLinkAttached", K, "exit-events", "exit-app: waiting for events", 1, 0, T, Extra::kQuietLink, false},
    {"KezResetAsked", K, "exit-events", "HALReset(SOFT)", 1, 0, T, Extra::kReset, false},
    {"KezResetShutdown", K, "exit-events", "kez-host: exit type 1", 1, 0, T, Extra::kReset, false},
    {"KezBoot2", K, "exit-events", "kez-host: boot 2", 1, 0, T, Extra::kReset, true},
    {"KezBoot2After20ms", K, "exit-events", "kez-host: boot 2", 1, 20, I, Extra::kReset, false},
    {"KezOsStarted2", K, "exit-events", "OS main: started", 2, 0, T, Extra::kReset, false},
    {"KezOsUp2", K, "exit-events", "OS main: up", 2, 0, T, Extra::kReset, false},
    {"KezAppWaitsAfterReset", K, "exit-events", "exit-app: waiting for events", 1, 0, I, Extra::kReset,
     false},
    {"KezRunQuits", K, "exit-events", "OS main: quitting", 1, 0, T, Extra::kRunMs, false},
    {"KezRunShutdown", K, "exit-events", "Shutdown initiated", 1, 0, T, Extra::kRunMs, false},
    {"KezRunEnded", K, "exit-events", "kez-host: shutdown", 1, 0, I, Extra::kRunMs, false},
    // morvel-run: the start, an application waiting, computing (also in a callback), sleeping,
    // stopped for a quiet debugger, or ending by itself.
    {"RunStart", R, "exit-events", nullptr, 1, 0, T, Extra::kNone, true},
    {"RunStart5ms", R, "exit-events", nullptr, 1, 5, T, Extra::kNone, false},
    {"RunStart30ms", R, "exit-events", nullptr, 1, 30, I, Extra::kNone, false},
    {"RunStart100ms", R, "exit-events", nullptr, 1, 100, T, Extra::kNone, false},
    {"RunStart300ms", R, "exit-events", nullptr, 1, 300, T, Extra::kNone, false},
    {"RunAppWaits", R, "exit-events", "exit-app: waiting for events", 1, 0, I, Extra::kNone, true},
    {"RunAppWaitsAfter200ms", R, "exit-events", "exit-app: waiting for events", 1, 200, T, Extra::kNone,
     false},
    {"RunComputeStart", R, "exit-compute", nullptr, 1, 0, T, Extra::kNone, false},
    {"RunComputeStart50ms", R, "exit-compute", nullptr, 1, 50, T, Extra::kNone, false},
    {"RunAppComputes", R, "exit-compute", "exit-app: computing", 1, 0, T, Extra::kNone, false},
    {"RunAppComputesAfter100ms", R, "exit-compute", "exit-app: computing", 1, 100, I, Extra::kNone, false},
    {"RunAppInCallback", R, "exit-callback", "exit-app: computing in a callback", 1, 0, T, Extra::kNone,
     false},
    {"RunSleepStart", R, "exit-sleep", nullptr, 1, 0, T, Extra::kNone, false},
    {"RunAppSleeps", R, "exit-sleep", "exit-app: sleeping in a system call", 1, 0, I, Extra::kNone, false},
    {"RunLinkAttached", R, "exit-events", "exit-app: waiting for events", 1, 0, T, Extra::kQuietLink, false},
    {"RunNubStopped", R, "exit-nub", "exit-app: stopping for the debugger", 1, 0, T, Extra::kQuietLink,
     false},
    {"RunReturnsStart", R, "exit-return", nullptr, 1, 0, T, Extra::kNone, false},
    {"RunReturnsStart20ms", R, "exit-return", nullptr, 1, 20, T, Extra::kNone, true},
    {"RunReturnsStart100ms", R, "exit-return", nullptr, 1, 100, I, Extra::kNone, false},
    {"RunReturning", R, "exit-return", "exit-app: returning", 1, 0, T, Extra::kNone, false},
    {"RunEnded", R, "exit-return", "result ", 1, 0, T, Extra::kNone, false},
};

bool FullSpread() {
    const char* which = std::getenv("VANTOR_EXIT_MOMENTS");
    return which && std::strcmp(which, "all") == 0;
}

using Moments = RunFolderTest<Moment>;

TEST_P(Moments, EndsCleanlyAndInTime) {
    const Moment& m = GetParam();
    Peer peer(m.extra == Extra::kQuietLink ? Link::kQuiet : Link::kNone);
    std::vector<std::string> env{"VANTOR_OS_REPORT=" + report_};
    if (m.extra == Extra::kQuietLink) {
        ASSERT_NE(peer.Port(), 0);
        env.push_back("VANTOR_DEBUGGER_LINK=tcp:127.0.0.1:" + std::to_string(peer.Port()));
    }
    std::vector<std::string> argv;
    if (m.host == Host::kKez) {
        argv = KezHostIn(dir_, m.app);
        ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
        argv.push_back("--headless");
        if (m.extra == Extra::kReset) argv.insert(argv.end(), {"--reset-once", "soft"});
        if (m.extra == Extra::kRunMs) argv.insert(argv.end(), {"--run-ms", "3000"});
    } else {
        argv = {std::string(VANTOR_BIN_DIR) + "/morvel-run",
                std::string(VANTOR_TEST_DIR) + "/" + m.app + ".vrx"};
    }

    Process process(argv, log_, env, Process::Start::kSignalsBlocked);
    ASSERT_GT(process.Pid(), 0);
    if (m.after) {
        // Polled often: the moments of a boot lie milliseconds apart.
        ASSERT_TRUE(WaitFor(
            [&] { return Count(ReadFile(log_), m.after) >= static_cast<size_t>(m.nth) || process.Ended(); },
            kStartSeconds, 2))
            << "never said \"" << m.after << "\"\n"
            << ReadFile(log_);
        // A run that ends by itself may end before its last lines are waited for: that is its end.
        ASSERT_TRUE(!process.Ended() || m.extra == Extra::kRunMs || std::strcmp(m.app, "exit-return") == 0)
            << "ended before \"" << m.after << "\"\n"
            << ReadFile(log_);
    }
    if (m.offsetMs) std::this_thread::sleep_for(std::chrono::milliseconds(m.offsetMs));
    const auto request = Clock::now();
    process.Signal(m.signal);
    ASSERT_TRUE(process.Wait(kExitSeconds)) << "still running " << kExitSeconds << " s after the signal\n"
                                            << ReadFile(log_);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - request).count();
    const std::string log = ReadFile(log_);
    if (m.host == Host::kKez) {
        EXPECT_EQ(process.How(), "exit 0") << log;
        EXPECT_NE(log.find("kez-host: shutdown"), std::string::npos) << log;
        EXPECT_EQ(log.find("did not shut its applications down in time"), std::string::npos) << log;
    } else if (std::strcmp(m.app, "exit-return") == 0) {
        // An application that returns by itself ends the run with 0, unless the signal came first.
        EXPECT_TRUE(process.How() == "exit 0" || process.How() == "exit 3") << process.How() << "\n" << log;
    } else {
        EXPECT_EQ(process.How(), "exit 3") << log;
    }
    EXPECT_LE(took, kExitSeconds) << log;
    EXPECT_TRUE(fs::exists(report_)) << "no report written\n" << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

// SIGTERM from the program's first instruction on, in a tight spread: at its entry point (its
// libraries loaded, before its own constructors and main; the signal waits while it stops there)
// and from a few microseconds to a tenth of a second after it, through its start (and Kez's boot).
// kez-host quits once Kez is booted and ends with 0, the shutdown and the stand-in's report;
// morvel-run stops its application and ends with the status of a run cut short (3).
TEST_F(Moments, ASignalFromTheFirstInstructionOnEndsWithTheCleanStatus) {
    std::vector<std::string> kez = KezHostIn(dir_, "exit-events");
    ASSERT_FALSE(kez.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
    kez.push_back("--headless");
    const std::vector<std::string> run = {std::string(VANTOR_BIN_DIR) + "/morvel-run",
                                          std::string(VANTOR_TEST_DIR) + "/exit-events.vrx"};
    for (const auto& argv : {kez, run}) {
        const std::string program = fs::path(argv[0]).filename();
        const bool isKez = program == "kez-host";
        for (int us : {0, 0, 100, 1000, 3000, 10000, 30000, 100000}) {
            const std::string what = program + ": SIGTERM " + std::to_string(us) + " us after the entry point";
            fs::remove(report_);
            Process process(argv, log_, {"VANTOR_OS_REPORT=" + report_}, Process::Start::kAtEntry);
            ASSERT_GT(process.Pid(), 0);
            if (vantor::testing::ExecutableName(process.Pid()) != program)
                GTEST_SKIP() << program << " runs under an emulator here, whose own start cannot be told apart";
            ASSERT_TRUE(process.AtEntry()) << what << ": did not stop at the entry point (is ptrace refused here?)";
            if (us == 0) process.Signal(SIGTERM);
            process.Go();
            if (us) {
                std::this_thread::sleep_for(std::chrono::microseconds(us));
                process.Signal(SIGTERM);
            }
            ASSERT_TRUE(process.Wait(kExitSeconds)) << what << ": still running " << kExitSeconds << " s after it\n"
                                                    << ReadFile(log_);
            const std::string log = ReadFile(log_);
            EXPECT_EQ(process.How(), isKez ? "exit 0" : "exit 3") << what << "\n" << log;
            if (isKez) {
                EXPECT_NE(log.find("kez-host: shutdown"), std::string::npos) << what << "\n" << log;
            }
            EXPECT_TRUE(fs::exists(report_)) << what << ": no report written\n" << log;
            EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << what << "\n" << log;
            EXPECT_EQ(log.find("runtime error"), std::string::npos) << what << "\n" << log;
        }
    }
}

// An X server of its own on a free display (-displayfd); killed by the test.
class OwnXServer {
  public:
    OwnXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            close(fds[0]);
            dup2(fds[1], 3);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, kStartSeconds * 1000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnXServer() { Kill(); }
    const std::string& Display() const { return display_; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The X server goes away under kez-host while its device window is open and a debugger's link is
// attached: kez-host ends as when its window is closed, without reading what the lost display left.
TEST_F(Moments, LosingTheDisplayEndsKezHost) {
    OwnXServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Peer peer(Link::kQuiet);
    ASSERT_NE(peer.Port(), 0);
    std::vector<std::string> argv = KezHostIn(dir_, "exit-events");
    ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
    Process process(argv, log_,
                    {"VANTOR_OS_REPORT=" + report_, "DISPLAY=" + x.Display(),
                     "VANTOR_DEBUGGER_LINK=tcp:127.0.0.1:" + std::to_string(peer.Port())});
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(log_).find("exit-app: waiting for events") != std::string::npos; },
                kStartSeconds))
        << ReadFile(log_);
    ASSERT_TRUE(WaitFor([&] { return peer.Connected(); }, kStartSeconds)) << ReadFile(log_);
    const std::string search = "DISPLAY=" + x.Display() + " xdotool search --onlyvisible --pid " +
                               std::to_string(process.Pid()) + " --name '^Vantor OS$' >/dev/null";
    ASSERT_TRUE(WaitFor([&] { return std::system(search.c_str()) == 0; }, kStartSeconds)) << ReadFile(log_);
    x.Kill();
    ASSERT_TRUE(process.Wait(kExitSeconds))
        << "still running " << kExitSeconds << " s after the display went\n"
        << ReadFile(log_);
    const std::string log = ReadFile(log_);
    EXPECT_EQ(process.How(), "exit 0") << log;
    EXPECT_NE(log.find("kez-host: lost the display, shutting down"), std::string::npos) << log;
    EXPECT_NE(log.find("kez-host: shutdown"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(report_)) << "no report written\n" << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

// The moments of this run: the suite's, or with VANTOR_EXIT_MOMENTS=all every one.
std::vector<Moment> Chosen() {
    std::vector<Moment> chosen;
    for (const Moment& m : kMoments)
        if (m.inSuite || FullSpread()) chosen.push_back(m);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Spread, Moments, ::testing::ValuesIn(Chosen()),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
