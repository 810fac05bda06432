// Quillwatch headless ends within seconds of SIGTERM at any moment: during `dm 0 FFFFFFFF` against
// Morvel's debugger nub (morvel-run with the debug application, stopped at its TRAP #0), whose
// output the Debugger window's 1 MB limit holds so that memory stays bounded for as long as it
// runs; at a spread of moments from its start, with no device, attached and idle, and during a
// long command; from its first instruction on; and while it runs scripts that would not end by
// themselves. Each run ends with exit code 0 and no sanitizer line.
//
// QUILLWATCH_STOP_SPREAD=full widens the spread from a few moments to 24 per state
// (tools/stress-suite.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/ChildProgram.h"
#include "common/tests/ProgramTempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: sanitized, the OS side emulated, on a loaded two-core machine.
constexpr int kStartSeconds = 300;
constexpr int kEndSeconds = 30;

using Child = vantor::testing::ChildProgram;
using vantor::testing::WaitFor;

class TempDir {
  public:
    TempDir() {
        std::string pattern = vantor::testing::ProgramTempFolder() + "/qwstop-XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

bool SanitizerSpoke(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// morvel-run with the debug application, its nub's link listening on a free port.
class Device {
  public:
    explicit Device(const TempDir& dir)
        : child_({MORVEL_RUN, "--debug-port", "0", MORVEL_DEBUG_APP}, dir.path(), "morvel-run") {
        WaitFor([&] { return child_.Out().find("debugger port ") != std::string::npos; }, kStartSeconds);
        const std::string out = child_.Out();
        const size_t at = out.find("debugger port ");
        if (at != std::string::npos) port_ = std::atoi(out.c_str() + at + 14);
    }
    int Port() const { return port_; }

  private:
    Child child_;
    int port_ = 0;
};

// A headless debugger on the emulator link to 127.0.0.1:port. The sanitizer's quarantine of
// freed memory is kept small, so that the resident size shows what the program holds.
std::unique_ptr<Child> Debugger(const TempDir& dir, int port, const std::string& name, bool atEntry = false) {
    return std::make_unique<Child>(
        std::vector<std::string>{QUILLWATCH, "--headless", "--link", "emulator",
                                 "127.0.0.1:" + std::to_string(port)},
        dir.path(), name, std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16"},
        atEntry);
}

// Whether the program handles SIGTERM itself yet (SigCgt, a hexadecimal mask).
bool Catches(const Child& c) {
    return (c.Status("SigCgt", 16) >> (SIGTERM - 1)) & 1;
}

TEST(QuillwatchStop, DisplayingFourGigabytesStaysBoundedAndEndsOnSignal) {
    TempDir dir;
    Device device(dir);
    ASSERT_NE(device.Port(), 0);
    auto qw = Debugger(dir, device.Port(), "dm");
    qw->Write("att\n");
    ASSERT_TRUE(WaitFor([&] { return qw->Out().find("TRAP") != std::string::npos; }, kStartSeconds))
        << qw->Out() << qw->Err();
    qw->Write("dm 0 FFFFFFFF\n");
    // For a while the display runs: the resident size stays far below what unbounded text would
    // take.
    unsigned long long peakKb = 0;
    for (auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end;) {
        peakKb = std::max(peakKb, qw->Status("VmRSS", 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(peakKb, 250u * 1024u);
    const auto asked = Clock::now();
    kill(qw->Pid(), SIGTERM);
    EXPECT_EQ(qw->Wait(kEndSeconds), 0) << qw->Err();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - asked).count();
    EXPECT_LE(seconds, kEndSeconds);
    const std::string out = qw->Out();
    EXPECT_NE(out.find("00000000: "), std::string::npos) << out.substr(0, 2000);
    // The window's text, echoed when the command ended, is held at 1 MB.
    EXPECT_LT(out.size(), (1u << 20) + 4096u);
    EXPECT_FALSE(SanitizerSpoke(qw->Err())) << qw->Err();
}

enum class State { NoDevice, Attached, LongCommand };

const char* Name(State s) {
    switch (s) {
        case State::NoDevice:
            return "no device";
        case State::Attached:
            return "attached";
        case State::LongCommand:
            return "during dm";
    }
    return "";
}

std::vector<int> Moments() {
    const char* spread = std::getenv("QUILLWATCH_STOP_SPREAD");
    if (spread && std::string(spread) == "full")
        return {0,   1,   2,   3,   5,    8,    12,   20,   30,   50,   80,   120,
                200, 300, 450, 700, 1000, 1300, 1700, 2100, 2500, 2900, 3200, 3600};
    return {0, 30, 600};
}

TEST(QuillwatchStop, SignalAtASpreadOfMomentsEnds) {
    TempDir dir;
    Device device(dir);
    ASSERT_NE(device.Port(), 0);
    // A port nobody listens on: the link to it fails.
    const int deadPort = 1;
    int run = 0;
    for (State state : {State::NoDevice, State::Attached, State::LongCommand}) {
        for (int ms : Moments()) {
            const std::string what = std::string(Name(state)) + " at " + std::to_string(ms) + " ms";
            auto qw = Debugger(dir, state == State::NoDevice ? deadPort : device.Port(),
                               "run" + std::to_string(run++));
            // Moments count from when the program handles the signal; before that the process is
            // still being loaded and the signal's default ends it.
            ASSERT_TRUE(WaitFor([&] { return Catches(*qw); }, kStartSeconds)) << what << "\n" << qw->Err();
            if (state != State::NoDevice) {
                qw->Write("att\n");
                ASSERT_TRUE(
                    WaitFor([&] { return qw->Out().find("TRAP") != std::string::npos; }, kStartSeconds))
                    << what << "\n"
                    << qw->Out() << qw->Err();
            }
            if (state == State::LongCommand) qw->Write("dm 0 FFFFFFFF\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // the moment is the point
            kill(qw->Pid(), SIGTERM);
            EXPECT_EQ(qw->Wait(kEndSeconds), 0) << what << "\n" << qw->Err();
            EXPECT_FALSE(SanitizerSpoke(qw->Err())) << what << "\n" << qw->Err();
        }
    }
}

// SIGTERM from the program's first instruction on, in a tight spread: at its entry point (its
// libraries loaded, before its own constructors and main; the signal waits while it stops there)
// and from a few microseconds to a tenth of a second after it, through its start and the link's
// opening to a device. Each run ends with exit code 0 and no sanitizer line.
TEST(QuillwatchStop, SignalFromTheFirstInstructionOnEndsWithZero) {
    TempDir dir;
    Device device(dir);
    ASSERT_NE(device.Port(), 0);
    int run = 0;
    for (int us : {0, 0, 100, 1000, 3000, 10000, 30000, 100000}) {
        const std::string what = "SIGTERM " + std::to_string(us) + " us after the entry point";
        auto qw = Debugger(dir, device.Port(), "entry" + std::to_string(run++), true);
        ASSERT_TRUE(qw->AtEntry()) << what << ": did not stop at the entry point (is ptrace refused here?)";
        if (us == 0) kill(qw->Pid(), SIGTERM);
        qw->Go();
        if (us) {
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            kill(qw->Pid(), SIGTERM);
        }
        EXPECT_EQ(qw->Wait(kEndSeconds), 0) << what << "\n" << qw->Err();
        EXPECT_FALSE(SanitizerSpoke(qw->Err())) << what << "\n" << qw->Err();
    }
}

// A script ends between two lines on SIGTERM, and the program then as Exit does: a fan-out of
// scripts nested 26 deep (each runs the next twice), three million lines, and a line of 64 GB (a
// sparse file) read within a bounded memory, each signalled once the program is seen reading the
// script, after which the line typed next is not run; and a device that never ends and a FIFO
// without a writer, refused at once. Each run ends with exit code 0 and no sanitizer line.
TEST(QuillwatchStop, ScriptsEndOnSignal) {
    TempDir dir;
    const int deadPort = 1;  // no device: scripts run without one
    const unsigned long long kMaxKb = 2u << 20;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    };
    const struct {
        const char* what;
        std::function<void()> make;
        std::string script;
        std::string watch;  // running: this script is open and read past readPast bytes
        long long readPast;
        std::string said;  // else: the program says this
    } cases[] = {
        {"fan-out",
         [&] {
             for (int k = 0; k < 25; ++k) {
                 const std::string next = "run \"f" + std::to_string(k + 1) + "\"\n";
                 write("f" + std::to_string(k), next + next);
             }
             write("f25", "Play\n");  // a command that does nothing and says nothing
         },
         "f0", "f24", 0, ""},
        {"three million lines",
         [&] {
             // Lines that take a while and say nothing: each defines an alias anew.
             std::string lines;
             for (int i = 0; i < 3000000; ++i) lines += "alias \"a\" \"Play\"\n";
             write("long", lines);
         },
         "long", "long", 64 << 10, ""},
        {"a line of 64 GB",
         [&] {
             write("huge", "Play\n" + std::string(1000, 'x'));
             std::filesystem::resize_file(dir / "huge", 64ull << 30);
         },
         "huge", "huge", 300 << 20, ""},
        {"/dev/zero", [] {}, "/dev/zero", "", -1,
         "CmdRunScript: error opening file /dev/zero: not a regular file\n"},
        {"a FIFO without a writer", [&] { ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0); }, "fifo", "",
         -1, "CmdRunScript: error opening file fifo: not a regular file\n"},
    };
    int run = 0;
    for (const auto& c : cases) {
        c.make();
        auto qw = Debugger(dir, deadPort, "script" + std::to_string(run++));
        qw->Write("run \"" + c.script + "\"\n1+1\n");
        const std::string watched = std::filesystem::weakly_canonical(dir / c.watch).string();
        const bool seen = WaitFor(
            [&] {
                if (qw->Overgrown(kMaxKb)) return true;
                return c.watch.empty() ? qw->Out().find(c.said) != std::string::npos
                                       : qw->ReadPosition(watched) > c.readPast;
            },
            kStartSeconds);
        EXPECT_TRUE(seen) << c.what << "\n" << qw->Out() << qw->Err();
        // However long the script or its lines, what the program holds stays small.
        EXPECT_LT(qw->Status("VmRSS", 10), 250u * 1024u) << c.what;
        kill(qw->Pid(), SIGTERM);
        EXPECT_EQ(qw->Wait(kEndSeconds, kMaxKb), 0) << c.what << "\n" << qw->Err();
        const std::string out = qw->Out();
        if (!c.watch.empty()) {
            // The innermost script says where it stopped; the runs around it end without a word.
            EXPECT_NE(out.find("CmdRunScript: stopped before line "), std::string::npos) << c.what << "\n"
                                                                                         << out;
            EXPECT_EQ(out.find("There were errors."), std::string::npos) << c.what << "\n" << out;
            EXPECT_EQ(out.find("$02  #2"), std::string::npos) << c.what << ": a line typed after it ran\n"
                                                              << out;
        }
        EXPECT_FALSE(SanitizerSpoke(qw->Err())) << c.what << "\n" << qw->Err();
    }
}

}  // namespace
