// A debugger's remote UI calls through the console task while a 68K application changes its form
// at every turn of its event loop (ConsoleUiApp.c): the OS task serves each call between two of the
// application's own calls, so a call sees a whole form or, through a form pointer that has gone
// meanwhile, none; the application goes on, ends on a key queued by a remote call, and the process
// ends cleanly. Under morvel-run (20 runs in a row; the sanitized build reports any unguarded
// access) and in kez-host under Xvfb, both over the debugger's link on a TCP port of the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "M68kTestKit.h"
#include "common/BigEndian.h"
#include "common/SerialLinkPacket.h"

namespace morvel::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAnswerSeconds = 60;
constexpr uint16_t kFrmGetActiveForm = 0xA173, kFrmGetFormId = 0xA17D, kFrmGetNumberOfObjects = 0xA17F,
                   kFrmGetObjectType = 0xA182, kFrmGetTitle = 0xA190, kEvtEnqueueKey = 0xA12D;

// The debugger's end of the serial link: remote calls to the console's socket and their answers.
class ConsoleLink {
  public:
    explicit ConsoleLink(int fd) : fd_(fd) {}
    ~ConsoleLink() {
        if (fd_ >= 0) close(fd_);
    }
    ConsoleLink(const ConsoleLink&) = delete;
    ConsoleLink& operator=(const ConsoleLink&) = delete;

    struct Arg {
        uint8_t size;  // 2 or 4; by reference: the bytes' count
        uint32_t value;
        std::vector<uint8_t> bytes = {};  // passed by reference when not empty
    };
    struct Answer {
        uint32_t d0, a0;
    };
    // A remote call of `trap` with the 68K caller's arguments, the first first; D0 and A0, or
    // nothing when no answer came.
    std::optional<Answer> Call(uint16_t trap, const std::vector<Arg>& args) {
        uint8_t body[vantor::slkMaxBodySize] = {};
        body[0] = 10;  // remote call
        vantor::WriteBE16(body + 2, trap);
        uint16_t at = 14;
        // The last argument goes first: the device pushes them in the order they come.
        for (auto a = args.rbegin(); a != args.rend(); ++a) {
            body[at] = a->bytes.empty() ? 0 : 1;
            body[at + 1] = a->size;
            if (!a->bytes.empty())
                std::memcpy(body + at + 2, a->bytes.data(), a->size);
            else if (a->size == 2)
                vantor::WriteBE16(body + at + 2, static_cast<uint16_t>(a->value));
            else
                vantor::WriteBE32(body + at + 2, a->value);
            at = static_cast<uint16_t>(at + 2 + a->size + (a->size & 1));
        }
        vantor::WriteBE16(body + 6, at);  // the body's length, which the answer keeps
        vantor::WriteBE16(body + 12, static_cast<uint16_t>(args.size()));
        vantor::SlkPktHeaderType header{};
        header.dest = header.src = vantor::slkSocketConsole;
        header.transId = ++transaction_;
        uint8_t packet[vantor::slkPktHeaderSize + vantor::slkMaxBodySize + vantor::slkPktFooterSize];
        const size_t size = vantor::SlkEncodePacket(header, body, at, packet, sizeof packet);
        if (!size || send(fd_, packet, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) return std::nullopt;
        // Text packets of the console come between; the answer carries the command with its reply
        // bit and the transaction.
        const auto until = Clock::now() + std::chrono::seconds(kAnswerSeconds);
        uint8_t wire[vantor::slkPktHeaderSize], reply[0x10000];
        while (Read(wire, sizeof wire, until)) {
            const vantor::SlkPktHeaderType h = vantor::SlkHeaderFromWire(wire);
            if (!Read(reply, h.bodySize + vantor::slkPktFooterSize, until)) break;
            if (h.transId == transaction_ && h.bodySize >= 12 && reply[0] == 0x8A)
                return Answer{vantor::ReadBE32(reply + 4), vantor::ReadBE32(reply + 8)};
        }
        return std::nullopt;
    }

  private:
    bool Read(uint8_t* to, size_t count, Clock::time_point until) {
        for (size_t got = 0; got < count;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            const ssize_t n = recv(fd_, to + got, count - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    int fd_;
    uint8_t transaction_ = 0;
};

// Rounds of the remote UI window's questions about the active form, checked against the two forms
// the application makes: the form's id, its objects and their kinds, and its title. A form pointer
// taken in one call may name no form by the next; such a form answers id 0 and no objects.
void AskAboutTheForm(ConsoleLink& link, int rounds) {
    // The application has a form once its first is made.
    ASSERT_TRUE(Eventually(
        [&] {
            const auto form = link.Call(kFrmGetActiveForm, {});
            return form && form->a0 != 0;
        },
        120));
    for (int round = 0; round < rounds; ++round) {
        const auto form = link.Call(kFrmGetActiveForm, {});
        ASSERT_TRUE(form) << "round " << round;
        ASSERT_NE(form->a0, 0u) << "round " << round;
        const ConsoleLink::Arg f{4, form->a0};
        const auto id = link.Call(kFrmGetFormId, {f});
        const auto count = link.Call(kFrmGetNumberOfObjects, {f});
        const auto title = link.Call(kFrmGetTitle, {f});
        ASSERT_TRUE(id && count && title) << "round " << round;
        const uint16_t formId = id->d0 & 0xFFFF, objects = count->d0 & 0xFFFF;
        EXPECT_TRUE(formId == 0 || formId == 2000 || formId == 2001) << formId;
        EXPECT_LE(objects, 6) << "round " << round;
        for (uint16_t i = 0; i < objects; ++i) {
            const auto kind = link.Call(kFrmGetObjectType, {f, {2, i}});
            ASSERT_TRUE(kind) << "round " << round << " object " << i;
            // Field 0 up to scroll bar 13, or none (0xFFFF) once the form has gone.
            const uint16_t k = kind->d0 & 0xFFFF;
            EXPECT_TRUE(k <= 13 || k == 0xFFFF) << k;
        }
    }
}

// Queues the key that ends the application.
void Quit(ConsoleLink& link) {
    const auto queued = link.Call(kEvtEnqueueKey, {{2, 'q'}, {2, 0}, {2, 0}});
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->d0 & 0xFFFF, 0u);
}

int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

// morvel-run with an application and the debugger's link on a free port, its output in a file.
struct MorvelRun {
    explicit MorvelRun(const char* app) : out("/tmp/morvel-console-" + std::to_string(getpid()) + ".log") {
        pid = fork();
        if (pid == 0) {
            std::freopen(out.c_str(), "w", stdout);
            dup2(1, 2);
            execl(MORVEL_RUN, MORVEL_RUN, "--debug-port", "0", app, nullptr);
            _exit(127);
        }
    }
    ~MorvelRun() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::remove(out.c_str());
    }
    std::string Output() const { return ReadText(out); }
    uint16_t Port() const {
        uint16_t port = 0;
        Eventually(
            [&] {
                const std::string text = Output();
                const size_t at = text.find("debugger port ");
                if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                    port = static_cast<uint16_t>(std::stoul(text.substr(at + 14)));
                return port != 0;
            },
            120);
        return port;
    }
    // The exit status once the process has ended within the time given, else -1.
    int Wait(int seconds) {
        int status = 0;
        if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return -1;
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out;
    pid_t pid = -1;
    bool ended = false;
};

TEST(ConsoleUiApp, UnderMorvelRunRemoteUiCallsMeetAWholeFormTwentyRunsInARow) {
    for (int run = 0; run < 20 && !HasFailure(); ++run) {
        MorvelRun morvel(MORVEL_CONSOLE_UI_APP ".vrx");
        const uint16_t port = morvel.Port();
        ASSERT_NE(port, 0) << morvel.Output();
        ConsoleLink link(Connect(port));
        AskAboutTheForm(link, 10);
        Quit(link);
        EXPECT_EQ(morvel.Wait(120), 0) << "run " << run << "\n" << morvel.Output();
        const std::string output = morvel.Output();
        unsigned long made = 0;
        const size_t result = output.find("\nresult ");
        ASSERT_NE(result, std::string::npos) << output;
        made = std::stoul(output.substr(result + 8));
        EXPECT_GE(made, 2u) << output;  // the form changed while the calls came
        for (const char* bad : {"Sanitizer", "runtime error", "Line:"})
            EXPECT_EQ(output.find(bad), std::string::npos) << "run " << run << "\n" << output;
    }
}

// A pen event as a 68K caller queues it: the 24-byte record, big-endian (type, pen down, tap count,
// x, y, no data).
ConsoleLink::Arg PenDown(int16_t x, int16_t y) {
    std::vector<uint8_t> event(24, 0);
    vantor::WriteBE16(event.data(), 1);  // penDownEvent
    event[2] = 1;
    event[3] = 1;
    vantor::WriteBE16(event.data() + 4, static_cast<uint16_t>(x));
    vantor::WriteBE16(event.data() + 6, static_cast<uint16_t>(y));
    return {24, 0, event};
}

// The pop-up application (PopupApp.c) under morvel-run, which has no pen of its own: pen events
// queued through the console tap its trigger, and the second reaches the list that the trigger
// popped up, served while the list waits for the pen; the item becomes the trigger's label and the
// application's answer.
TEST(ConsoleUiApp, UnderMorvelRunPenEventsQueuedThroughTheConsolePickAnItemOfAPoppedUpList) {
    constexpr uint16_t kEvtAddEventToQueue = 0xA11B;
    MorvelRun morvel(MORVEL_POPUP_APP ".vrx");
    const uint16_t port = morvel.Port();
    ASSERT_NE(port, 0) << morvel.Output();
    ConsoleLink link(Connect(port));
    ASSERT_TRUE(Eventually(
        [&] {
            const auto form = link.Call(kFrmGetActiveForm, {});
            return form && form->a0 != 0;
        },
        120));
    // Without a screen the pen's points are the UI's: the trigger at (10, 20) 60 x 12, then the
    // second row of the list at (20, 40), 11 units a row below its frame.
    ASSERT_TRUE(link.Call(kEvtAddEventToQueue, {PenDown(30, 26)}));
    ASSERT_TRUE(link.Call(kEvtAddEventToQueue, {PenDown(50, 57)}));
    EXPECT_EQ(morvel.Wait(120), 0) << morvel.Output();
    // Every check held; no item was chosen before (prior selection -1, answered as 0); item 1.
    EXPECT_NE(morvel.Output().find("(0x7000001)"), std::string::npos) << morvel.Output();
}

TEST(ConsoleUiAppWindow, InKezHostRemoteUiCallsMeetAWholeFormAndTheOsGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    // kez-host connects to the debugger's link named in its environment.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    setenv("VANTOR_DEBUGGER_LINK", ("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
    KezHostApp app(MORVEL_CONSOLE_UI_APP ".vrx", "Morvel Console UI Test", "", 60, 500);
    unsetenv("VANTOR_DEBUGGER_LINK");
    ASSERT_FALSE(app.window.empty()) << app.Log();
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 120000), 1) << app.Log();
    ConsoleLink link(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    close(listener);
    AskAboutTheForm(link, 10);
    Quit(link);
    EXPECT_TRUE(Eventually(
        [&] { return app.Log().find("Morvel Console UI Test ended with") != std::string::npos; }, 120))
        << app.Log();
    EXPECT_EQ(app.Log().find("Sanitizer"), std::string::npos) << app.Log();
    EXPECT_EQ(kill(app.host, 0), 0) << app.Log();
}

}  // namespace
}  // namespace morvel::test
