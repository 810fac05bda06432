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
#include "tests/exits/ExitsKit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace exits;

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

class Exits : public RunFolderTest<Row> {
protected:
    // kez-host in the folder, with Morvel and the application in its autoload folder.
    std::vector<std::string> KezHost(const Row& row) {
        std::vector<std::string> argv = KezHostIn(dir_, row.app);
        if (argv.empty()) return argv;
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
        ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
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

// Five remote resets: each boot loads Morvel again, whose 68K environment registers its
// deleted-database notification when the application launches. The registrations of the library
// unloaded at each shutdown are gone: every boot's registration is the only one of its type.
TEST(ExitsResets, FiveResetsLeaveOneDeletedDatabaseRegistration) {
    char pattern[] = "/tmp/vantor-resets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, log = dir + "/log", report = dir + "/report";
    std::vector<std::string> argv = KezHostIn(dir, "exit-events");
    ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir + "/rom.log");
    argv.insert(argv.end(), {"--headless", "--remote-access"});
    Process process(argv, log, {"VANTOR_OS_REPORT=" + report});
    const std::string waits = "exit-app: waiting for events";
    for (size_t reset = 1; reset <= 5; ++reset) {
        ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(log), waits) >= reset; }, kStartSeconds))
            << "run " << reset << " never waited for events\n"
            << ReadFile(log);
        int session = -1;
        ASSERT_TRUE(WaitFor([&] { return (session = RemoteControlSession()) >= 0; }, kStartSeconds))
            << ReadFile(log);
        EXPECT_EQ(Remote(session, 3, 0), 0) << ReadFile(log);
        close(session);
    }
    ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(log), waits) >= 6; }, kStartSeconds)) << ReadFile(log);
    process.Signal(SIGTERM);
    ASSERT_TRUE(process.Wait(kExitSeconds)) << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_EQ(process.How(), "exit 0") << text;
    EXPECT_EQ(Count(text, "kez-host: boot "), 6u) << text;
    EXPECT_EQ(Count(text, "notify: 'dbs-' registered, 1 of the type"), 6u) << text;
    EXPECT_EQ(Count(text, "notify: 'dbs-' registered"), 6u) << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Rows, Exits, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
