// Every way out of the OS process, against every state an application can be in: kez-host and
// morvel-run run a small 68K application (tests/exits/ExitApp.c, one build per state) and are asked
// to end by their run-time limit, a signal, the window's close button, a remote exit or reset, or
// the OS's own reset, with the debugger's link absent, quiet, busy or gone. Each row checks the
// exit status, that the process ended within a bound counted from the request, a second boot
// after a reset, the stand-in's report and that no sanitizer spoke.
//
// The remote-access port is fixed: this program runs in a network namespace of its own
// (kez/tests/OwnNetwork.cpp).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "common/SerialLinkPacket.h"
#include "tests/exits/CloseWindow.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: the OS side may run sanitized and emulated on a loaded two-core machine. The bound on
// an exit is counted from the request; a hang is far beyond it.
constexpr int kStartSeconds = 300;
constexpr int kExitSeconds = 90;

bool WaitFor(const std::function<bool()>& condition, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A process of its own group, its output in a file; waited for with a deadline.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& log, const std::vector<std::string>& env) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0 && !ended_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { kill(pid_, signal); }
    // Waits up to `seconds` for the end; false when it did not end.
    bool Wait(int seconds) {
        ended_ = WaitFor([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, seconds);
        return ended_;
    }
    // "exit N" or "signal N".
    std::string How() const {
        if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
        return "?";
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// The debugger's side of the link: a listener that takes one connection and then keeps quiet,
// sends console commands now and then, or closes it at once.
enum class Link { kNone, kQuiet, kBusy, kGone };

class Peer {
public:
    explicit Peer(Link kind) : kind_(kind) {
        if (kind == Link::kNone) return;
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Peer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    uint16_t Port() const { return port_; }
    bool Connected() const { return connected_; }

private:
    void Serve() {
        int fd = -1;
        while (!stop_ && fd < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0) return;
        connected_ = true;
        if (kind_ == Link::kGone) {
            close(fd);
            return;
        }
        uint8_t packet[64];
        const char body[] = "\x7f\0help";
        size_t size = 0;
        if (kind_ == Link::kBusy) {
            vantor::SlkPktHeaderType header{};
            header.dest = header.src = 1;  // the console's socket
            size = vantor::SlkEncodePacket(header, body, sizeof body, packet, sizeof packet);
        }
        for (int round = 0; !stop_; ++round) {
            char scratch[512];
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && read(fd, scratch, sizeof scratch) <= 0) break;
            if (size && round % 3 == 0 && send(fd, packet, size, MSG_NOSIGNAL) < 0) break;
        }
        close(fd);
    }
    Link kind_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::thread thread_;
};

// A command of the remote-access server: a 12-byte little-endian header and its data; the reply's
// status, or -1 when none came.
int64_t Remote(int fd, uint16_t opcode, uint32_t word) {
    uint8_t request[16] = {};
    const uint32_t length = 4;
    std::memcpy(request, &length, 4);
    std::memcpy(request + 4, &opcode, 2);
    const uint16_t version = 0x100;
    std::memcpy(request + 6, &version, 2);
    std::memcpy(request + 12, &word, 4);
    if (send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) return -1;
    uint8_t reply[12];
    size_t got = 0;
    while (got < sizeof reply) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kExitSeconds * 1000) <= 0) return -1;
        ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0) return -1;
        got += static_cast<size_t>(n);
    }
    uint32_t status;
    std::memcpy(&status, reply + 8, 4);
    uint32_t dataLength;
    std::memcpy(&dataLength, reply, 4);
    if (status == 0) {  // the reply's data
        std::vector<uint8_t> data(dataLength);
        size_t n = 0;
        while (n < dataLength) {
            ssize_t r = recv(fd, data.data() + n, dataLength - n, 0);
            if (r <= 0) break;
            n += static_cast<size_t>(r);
        }
    }
    return status;
}

// Opens a control session (type 2) with the server on 127.0.0.1:34130; -1 when it cannot.
int RemoteControlSession() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(34130);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || Remote(fd, 1, 2) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

enum class Host { kKez, kMorvelRun };
enum class Way { kRunMs, kTerm, kInt, kWindowClose, kRemoteExit, kRemoteReset, kOsReset, kOwnEnd };

struct Row {
    const char* name;
    Host host;
    const char* app;    // the application's build, named after its state
    const char* state;  // what it traces once it is in that state
    Way way;
    Link link;
    int status;  // the exit status expected
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

const Row kRows[] = {
    // kez-host: the application waits, computes (also inside a callback), sleeps in a call, plays a
    // tone or is stopped in the nub; the debugger's link is absent, quiet, busy or gone.
    {"KezEventsTerm", Host::kKez, "exit-events", "waiting for events", Way::kTerm, Link::kNone, 0},
    {"KezComputeTerm", Host::kKez, "exit-compute", "computing", Way::kTerm, Link::kNone, 0},
    {"KezComputeRunMs", Host::kKez, "exit-compute", "computing", Way::kRunMs, Link::kNone, 0},
    {"KezCallbackInt", Host::kKez, "exit-callback", "computing in a callback", Way::kInt, Link::kNone, 0},
    {"KezSleepTerm", Host::kKez, "exit-sleep", "sleeping in a system call", Way::kTerm, Link::kNone, 0},
    {"KezToneTerm", Host::kKez, "exit-tone", "playing a tone", Way::kTerm, Link::kNone, 0},
    {"KezComputeWindowClose", Host::kKez, "exit-compute", "computing", Way::kWindowClose, Link::kNone, 0},
    {"KezEventsQuietLinkTerm", Host::kKez, "exit-events", "waiting for events", Way::kTerm, Link::kQuiet, 0},
    {"KezEventsBusyLinkTerm", Host::kKez, "exit-events", "waiting for events", Way::kTerm, Link::kBusy, 0},
    {"KezEventsGoneLinkTerm", Host::kKez, "exit-events", "waiting for events", Way::kTerm, Link::kGone, 0},
    {"KezNubQuietLinkTerm", Host::kKez, "exit-nub", "stopping for the debugger", Way::kTerm, Link::kQuiet, 0},
    {"KezEventsRemoteExit", Host::kKez, "exit-events", "waiting for events", Way::kRemoteExit, Link::kNone, 0},
    {"KezComputeRemoteExit", Host::kKez, "exit-compute", "computing", Way::kRemoteExit, Link::kQuiet, 0},
    {"KezEventsRemoteReset", Host::kKez, "exit-events", "waiting for events", Way::kRemoteReset, Link::kQuiet, 0},
    {"KezComputeRemoteReset", Host::kKez, "exit-compute", "computing", Way::kRemoteReset, Link::kNone, 0},
    {"KezEventsOsReset", Host::kKez, "exit-events", "waiting for events", Way::kOsReset, Link::kNone, 0},
    // morvel-run: a signal cuts the run short (3), an application that ends by itself answers 0,
    // one that ends with a fatal report 1.
    {"RunEventsTerm", Host::kMorvelRun, "exit-events", "waiting for events", Way::kTerm, Link::kNone, 3},
    {"RunComputeInt", Host::kMorvelRun, "exit-compute", "computing", Way::kInt, Link::kNone, 3},
    {"RunCallbackTerm", Host::kMorvelRun, "exit-callback", "computing in a callback", Way::kTerm, Link::kNone, 3},
    {"RunSleepTerm", Host::kMorvelRun, "exit-sleep", "sleeping in a system call", Way::kTerm, Link::kNone, 3},
    {"RunEventsQuietLinkTerm", Host::kMorvelRun, "exit-events", "waiting for events", Way::kTerm, Link::kQuiet, 3},
    {"RunEventsBusyLinkTerm", Host::kMorvelRun, "exit-events", "waiting for events", Way::kTerm, Link::kBusy, 3},
    {"RunNubQuietLinkTerm", Host::kMorvelRun, "exit-nub", "stopping for the debugger", Way::kTerm, Link::kQuiet, 3},
    {"RunReturnsBusyLink", Host::kMorvelRun, "exit-return", "returning", Way::kOwnEnd, Link::kBusy, 0},
    {"RunFatalReport", Host::kMorvelRun, "exit-fatal", "illegal instruction", Way::kOwnEnd, Link::kNone, 1},
};

class Exits : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantor-exits-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = dir_ + "/log";
        report_ = dir_ + "/report";
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir_, ignored);
    }

    // kez-host in the folder, with Morvel and the application in its autoload folder.
    std::vector<std::string> KezHost(const Row& row) {
        const std::string bin = VANTOR_BIN_DIR;
        for (const char* file : {"kez-host", "libKez.so", "libVantorOS.so", "libMorvel.so"})
            fs::copy_file(bin + "/" + file, dir_ + "/" + file);
        fs::create_directory(dir_ + "/autoload");
        fs::copy_file(std::string(VANTOR_TEST_DIR) + "/" + row.app + ".vrx", dir_ + "/autoload/app.vrx");
        // Morvel comes as a database naming its library, as the OS installs modules.
        vantor::ResourceDb module;
        module.name = "libMorvel.dll";
        module.type = vantor::FourCC("libr");
        module.creator = vantor::FourCC("a68k");
        module.attributes = 0x0001;
        module.resources.push_back({vantor::FourCC("code"), 0, std::vector<uint8_t>(4, 0)});
        const std::vector<uint8_t> image = vantor::ResourceDbWrite(module);
        std::ofstream(dir_ + "/autoload/Morvel.vrx", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        Process rom({dir_ + "/kez-host", "--make-rom", dir_ + "/test.rom"}, dir_ + "/rom.log", {});
        EXPECT_TRUE(rom.Wait(kStartSeconds)) << ReadFile(dir_ + "/rom.log");
        std::vector<std::string> argv{dir_ + "/kez-host", "--rom", dir_ + "/test.rom", "--storage", dir_ + "/storage.img",
                                      "--heap-kb", "4096", "--launch", row.app, "--trace", "ff"};
        // The limit's row: long enough for the application to be computing when it runs out on
        // an unloaded machine; on a slow one it runs out earlier, which ends the run all the same.
        argv.push_back("--run-ms");
        argv.push_back(row.way == Way::kRunMs ? "20000" : "900000");
        if (row.way != Way::kWindowClose) argv.push_back("--headless");
        if (row.way == Way::kRemoteExit || row.way == Way::kRemoteReset) argv.push_back("--remote-access");
        if (row.way == Way::kOsReset) argv.insert(argv.end(), {"--reset-once", "soft"});
        if (std::string(row.app) == "exit-tone") argv.insert(argv.end(), {"--sound", "1", "--sound-device", "null"});
        return argv;
    }

    std::string dir_, log_, report_;
};

TEST_P(Exits, EndsCleanlyAndInTime) {
    const Row& row = GetParam();
    if (row.way == Way::kWindowClose && !std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    Peer peer(row.link);
    std::vector<std::string> env{"VANTOR_OS_REPORT=" + report_};
    if (row.link != Link::kNone) {
        ASSERT_NE(peer.Port(), 0);
        env.push_back("VANTOR_DEBUGGER_LINK=tcp:127.0.0.1:" + std::to_string(peer.Port()));
    }
    std::vector<std::string> argv;
    if (row.host == Host::kKez) {
        argv = KezHost(row);
        ASSERT_FALSE(HasFailure());
    } else {
        argv = {std::string(VANTOR_BIN_DIR) + "/morvel-run", std::string(VANTOR_TEST_DIR) + "/" + row.app + ".vrx"};
    }
    const std::string state = std::string("exit-app: ") + row.state;
    Process process(argv, log_, env);
    ASSERT_GT(process.Pid(), 0);
    if (row.way != Way::kRunMs) {
        ASSERT_TRUE(WaitFor([&] { return ReadFile(log_).find(state) != std::string::npos; }, kStartSeconds))
            << "the application never said \"" << state << "\"\n"
            << ReadFile(log_);
        if (row.link != Link::kNone) {
            ASSERT_TRUE(WaitFor([&] { return peer.Connected(); }, kStartSeconds)) << ReadFile(log_);
        }
    }

    auto request = Clock::now();
    int session = -1;
    switch (row.way) {
        case Way::kTerm: process.Signal(SIGTERM); break;
        case Way::kInt: process.Signal(SIGINT); break;
        case Way::kWindowClose:
            ASSERT_TRUE(WaitFor([&] { return CloseWindow(process.Pid()); }, kStartSeconds)) << ReadFile(log_);
            break;
        case Way::kRemoteExit:
        case Way::kRemoteReset:
            ASSERT_TRUE(WaitFor([&] { return (session = RemoteControlSession()) >= 0; }, kStartSeconds))
                << ReadFile(log_);
            request = Clock::now();
            EXPECT_EQ(Remote(session, row.way == Way::kRemoteExit ? 4 : 3, 0), 0) << ReadFile(log_);
            close(session);
            break;
        case Way::kRunMs:
        case Way::kOsReset:
        case Way::kOwnEnd: break;
    }
    if (row.way == Way::kRemoteReset || row.way == Way::kOsReset) {
        // The OS boots again and the application runs again (the OS's own reset comes before the
        // first launch); then a signal ends the process.
        const size_t runs = row.way == Way::kOsReset ? 1 : 2;
        ASSERT_TRUE(WaitFor([&] {
            const std::string log = ReadFile(log_);
            return log.find("kez-host: boot 2") != std::string::npos && Count(log, state) >= runs;
        }, kStartSeconds)) << "no second boot\n" << ReadFile(log_);
        request = Clock::now();
        process.Signal(SIGTERM);
    }
    const int bound = row.way == Way::kRunMs || row.way == Way::kOwnEnd ? kStartSeconds : kExitSeconds;
    ASSERT_TRUE(process.Wait(bound)) << "still running " << bound << " s after the request\n" << ReadFile(log_);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - request).count();
    const std::string log = ReadFile(log_);
    EXPECT_EQ(process.How(), "exit " + std::to_string(row.status)) << log;
    EXPECT_LE(took, bound) << log;
    EXPECT_TRUE(fs::exists(report_)) << "no report written\n" << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    if (row.host == Host::kKez) {
        EXPECT_NE(log.find("kez-host: shutdown"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Exits, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
