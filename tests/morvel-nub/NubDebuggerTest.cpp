// Quillwatch's debugger engine against Morvel's debugger nub, end to end: morvel-run runs the 68K
// debug application with the nub's link listening on a TCP port; the engine connects, takes the
// stop at the application's TRAP #0 and attaches with one `att`, reads registers and memory,
// writes memory, lists a call with its target named, sets a breakpoint, goes on past the TRAP
// #0 to it, steps with `s` and `t` and lets the application finish. The application answers the
// written value plus one. Remote calls made after the debugger set A7 to an address of nothing are
// refused, and morvel-run lives on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "common/SerialLinkPacket.h"
#include "quillwatch/engine/debugger/DebuggerContext.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/debugger/SymbolFiles.h"
#include "quillwatch/engine/debugger/tests/EngineTestSupport.h"
#include "quillwatch/engine/lang/CommandModules.h"
#include "quillwatch/engine/lang/DbgContext.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/lang/tests/WindowText.h"
#include "quillwatch/engine/shell/Shell.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/RemoteStubs.h"
#include "quillwatch/link/SerialLinkMgr.h"
#include "quillwatch/link/TcpTransport.h"
#include "standin/win32/WindowManager.h"

namespace quillwatch {
namespace {

// Offsets in tests/app/DebugApp.s (morvel/tests/app).
constexpr uint32_t kTrapOffset = 6, kTargetOffset = 0x0E, kValueOffset = 0x16, kCallerOffset = 0x1A;

// morvel-run with the debug application; its standard output is read line by line.
class MorvelRun {
public:
    explicit MorvelRun(std::vector<std::string> args) {
        args.insert(args.begin(), {MORVEL_RUN, "--debug-port", "0"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv(MORVEL_RUN, argv.data());
            _exit(127);
        }
        close(out[1]);
        file_ = fdopen(out[0], "r");
    }
    ~MorvelRun() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (file_) fclose(file_);
    }
    std::string Line() {
        char line[256];
        return file_ && fgets(line, sizeof line, file_) ? std::string(line) : std::string();
    }
    bool Running() {
        int status = 0;
        return pid_ > 0 && !waited_ && waitpid(pid_, &status, WNOHANG) == 0;
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* file_ = nullptr;
    bool waited_ = false;
};

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

class NubDebuggerTest : public ::testing::Test {
protected:
    explicit NubDebuggerTest(std::vector<std::string> args = {MORVEL_DEBUG_APP ".vrx"}) : run_(std::move(args)) {}
    void SetUp() override {
        std::string line = run_.Line();
        ASSERT_EQ(line.rfind("debugger port ", 0), 0u) << line;
        uint16_t port = static_cast<uint16_t>(std::stoul(line.substr(14)));
        nubPort_ = port;
        EngineOpen(port, &debugger_, &console_, &registers_, &ctx_);
    }
    void TearDown() override { EngineClose(&debugger_, &console_, &registers_, &ctx_); }
    // A line typed into the Console window: the device shell's output.
    std::string Shell(std::string line) {
        win32::SetWindowTextA(console_, "");
        ShellCmdExecute(line.data());
        return WindowText(console_);
    }
    std::string Run(const std::string& line) {
        win32::SetWindowTextA(debugger_, "");
        status_ = DbgExecuteLine(ctx_, line.c_str(), 0);
        return WindowText(debugger_);
    }

    // Waits, as the idle timer of the program does, for the next stop report.
    void AwaitStop() {
        for (int i = 0; i < 6000 && !ctx_->attached; ++i) {
            DbgIdleProcess();
            usleep(10000);
        }
        ASSERT_EQ(ctx_->attached, 1) << WindowText(debugger_);
    }

    MorvelRun run_;
    HWND debugger_ = nullptr, console_ = nullptr, registers_ = nullptr;
    DbgContextType* ctx_ = nullptr;
    uint16_t status_ = 0;
    uint16_t nubPort_ = 0;
};

TEST_F(NubDebuggerTest, DebugsAnApplicationFromItsFirstStopToItsEnd) {
    // The application stops at its TRAP #0 and reports unasked; the engine takes the report, and
    // one `att` then asks for the state.
    AwaitStop();
    std::string att = Run("att");
    ASSERT_EQ(status_, 0) << att;
    EXPECT_NE(att.find("Remote stopped"), std::string::npos) << att;
    uint32_t base = ctx_->regs.pc - kTrapOffset;
    uint32_t value = base + kValueOffset, target = base + kTargetOffset;
    EXPECT_EQ(ctx_->regs.a[0], value);

    std::string regs = Run("reg");
    EXPECT_EQ(status_, 0) << regs;
    EXPECT_NE(regs.find(Hex(value)), std::string::npos) << regs;  // A0 points at the value

    EXPECT_NE(Run("dm " + Hex(value) + " 4").find("11 11 11 11"), std::string::npos);
    Run("sl " + Hex(value) + " 12345678");
    EXPECT_EQ(status_, 0);
    EXPECT_NE(Run("dm " + Hex(value) + " 4").find("12 34 56 78"), std::string::npos) << WindowText(debugger_);

    // A trap break set and cleared by its number: the nub keeps only the trap's index, which the
    // engine matches.
    std::string trap = Run("atb A348");
    EXPECT_NE(trap.find("A-trap set on"), std::string::npos) << trap;
    trap = Run("atc A348");
    EXPECT_NE(trap.find("Cleared"), std::string::npos) << trap;
    trap = Run("atd");
    EXPECT_NE(trap.find("There are no A-Traps currently set"), std::string::npos) << trap;

    // The listing names the call's target through the nub's routine lookup (its name record).
    std::string list = Run("il " + Hex(base + kCallerOffset) + " 2");
    EXPECT_NE(list.find("JSR       PrvAdd"), std::string::npos) << list;

    // A breakpoint at `target`; go on past the TRAP #0 (a plain `g` would run the trap again).
    EXPECT_NE(Run("br " + Hex(target)).find("Breakpoint set at"), std::string::npos) << WindowText(debugger_);
    Run("g PC+2");
    ASSERT_EQ(status_, 0) << WindowText(debugger_);
    AwaitStop();
    EXPECT_EQ(ctx_->exceptionId, 0x80);
    EXPECT_EQ(ctx_->regs.pc, target);
    EXPECT_EQ(ctx_->regs.d[1], 0x12345679u);
    // `s` runs the one instruction at the breakpoint (whose word is back in the code), `t` the next.
    Run("s");
    AwaitStop();
    EXPECT_EQ(ctx_->exceptionId, 0x24);
    EXPECT_EQ(ctx_->regs.pc, target + 2);
    EXPECT_EQ(ctx_->regs.d[0], 0x12345679u);
    Run("t");
    AwaitStop();
    EXPECT_EQ(ctx_->regs.pc, target + 4);
    EXPECT_EQ(ctx_->regs.d[2], 2u);

    // Clear the breakpoint and let the application finish.
    Run("cl");
    Run("g");
    EXPECT_EQ(run_.Line(), "result 305419897 (0x12345679)\n");
    int status = run_.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A7 set by the debugger to an address of nothing: the remote calls HL makes are refused with an
// error (the nub reports the stack as an invalid pointer) and morvel-run lives on; with A7 back, HL
// lists the heaps and the application runs to its end.
TEST_F(NubDebuggerTest, RemoteCallsOnAStackOfNothingAreRefused) {
    AwaitStop();
    ASSERT_NE(Run("att").find("Remote stopped"), std::string::npos) << WindowText(debugger_);
    const uint32_t sp = ctx_->regs.ssp;
    Run("A7=FFFFFFFE");
    const std::regex heapRow("\\n +[0-9]+ +[0-9A-F]{4} [0-9A-F]{8} ");
    EXPECT_FALSE(std::regex_search(Run("HL 0"), heapRow));
    DbgIdleProcess();  // the nub's reports, which came as messages before the replies
    const std::string refused = WindowText(debugger_);
    EXPECT_NE(refused.find("Invalid ptr: fffffffa"), std::string::npos) << refused;
    EXPECT_TRUE(run_.Running());
    Run("A7=" + Hex(sp));
    const std::string heaps = Run("HL 0");
    EXPECT_TRUE(std::regex_search(heaps, heapRow)) << heaps;
    Run("g PC+2");
    EXPECT_EQ(run_.Line(), "result 286331154 (0x11111112)\n");
    const int status = run_.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A debugger that leaves (its connection ends, as when the program quits) can be followed by the
// next one: the application stays stopped meanwhile, and one `att` takes the same stop again, twice
// over; the last debugger lets the application finish.
TEST_F(NubDebuggerTest, AttachesAgainAfterTheDebuggerLeaves) {
    AwaitStop();
    ASSERT_NE(Run("att").find("Remote stopped"), std::string::npos) << WindowText(debugger_);
    const uint32_t pc = ctx_->regs.pc;
    for (int session = 0; session < 2; ++session) {
        // The link is closed and opened again: a new connection, as a new debugger makes.
        ASSERT_EQ(PrvSetupLink(linkTcp, 0, 57600, false, false), 0);
        const std::string att = Run("att");
        ASSERT_EQ(status_, 0) << "session " << session << ": " << att;
        EXPECT_NE(att.find("Remote stopped"), std::string::npos) << att;
        EXPECT_EQ(ctx_->regs.pc, pc);
        EXPECT_TRUE(run_.Running());
    }
    Run("g PC+2");
    EXPECT_EQ(run_.Line(), "result 286331154 (0x11111112)\n");
    const int status = run_.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A proxy on a free loopback port between the debugger and the nub's port. What the debugger sends
// passes through unchanged; what the nub sends is cut into serial link packets, and the test can
// have the next reply of one command held back for a while (everything behind it waits too, as on
// a link that stalls) or sent twice.
class LinkProxy {
  public:
    explicit LinkProxy(uint16_t nubPort) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        nubPort_ = nubPort;
        thread_ = std::thread([this] { Serve(); });
    }
    ~LinkProxy() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    uint16_t Port() const { return port_; }
    // The next reply with this command byte is held back for `ms`, or sent twice (ms < 0).
    void Delay(uint8_t reply, int ms) {
        std::lock_guard lock(mutex_);
        delayCommand_ = reply;
        delayMs_ = ms;
    }
    void Duplicate(uint8_t reply) { Delay(reply, -1); }
    int Done() const { return done_; }

  private:
    static bool SendAll(int fd, const uint8_t* p, size_t n) {
        while (n) {
            ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // One debugger connection at a time, each to a new connection to the nub.
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int debugger = accept(listener_, nullptr, nullptr);
            if (debugger < 0) continue;
            int nub = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(nubPort_);
            if (connect(nub, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(debugger);
                close(nub);
                continue;
            }
            Pass(debugger, nub);
            close(debugger);
            close(nub);
        }
    }
    void Pass(int debugger, int nub) {
        std::vector<uint8_t> pending;  // from the nub, not yet a whole packet
        uint8_t buffer[4096];
        while (!stop_) {
            pollfd p[2] = {{debugger, POLLIN, 0}, {nub, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) continue;
            if (p[0].revents) {
                ssize_t n = recv(debugger, buffer, sizeof buffer, 0);
                if (n <= 0 || !SendAll(nub, buffer, static_cast<size_t>(n))) return;
            }
            if (p[1].revents) {
                ssize_t n = recv(nub, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                pending.insert(pending.end(), buffer, buffer + n);
                // Whole packets: a 10-byte header (body size at 6), the body and a 2-byte CRC.
                while (pending.size() >= 10) {
                    const size_t size = 10 + vantor::ReadBE16(&pending[6]) + 2;
                    if (pending.size() < size) break;
                    const std::vector<uint8_t> packet(pending.begin(),
                                                      pending.begin() + static_cast<long>(size));
                    pending.erase(pending.begin(), pending.begin() + static_cast<long>(size));
                    int ms = 0;
                    {
                        std::lock_guard lock(mutex_);
                        if (size > 12 && delayMs_ != 0 && packet[10] == delayCommand_) {
                            ms = delayMs_;
                            delayMs_ = 0;
                        }
                    }
                    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    if (!SendAll(debugger, packet.data(), packet.size())) return;
                    if (ms < 0 && !SendAll(debugger, packet.data(), packet.size())) return;
                    if (ms != 0) ++done_;
                }
            }
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0, nubPort_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
    std::mutex mutex_;
    uint8_t delayCommand_ = 0;
    int delayMs_ = 0;
};

// Commands typed one after another without a pause, through a link that delivers one reply after
// its request's time-out and another reply twice: the late reply costs its own command and no
// other; the copy is passed over. Every later read, listing and remote call answers right.
TEST_F(NubDebuggerTest, ALateOrRepeatedReplyCostsOnlyItsOwnCommand) {
    AwaitStop();
    ASSERT_NE(Run("att").find("Remote stopped"), std::string::npos) << WindowText(debugger_);
    const uint32_t value = ctx_->regs.a[0];
    const uint32_t base = ctx_->regs.pc - kTrapOffset;
    // The debugger goes on through the proxy, to the same stopped application.
    LinkProxy proxy(nubPort_);
    ASSERT_NE(proxy.Port(), 0);
    HostTcpSetAddress(0x7F000001, proxy.Port());
    ASSERT_EQ(PrvSetupLink(linkTcp, 0, 57600, false, false), 0);
    ASSERT_NE(Run("att").find("Remote stopped"), std::string::npos) << WindowText(debugger_);

    const std::string dm = "dm " + Hex(value) + " 4";
    auto reads = [&](const char* when) {
        const std::string out = Run(dm);
        EXPECT_EQ(status_, 0) << when << ": " << out;
        EXPECT_NE(out.find("11 11 11 11"), std::string::npos) << when << ": " << out;
    };
    reads("before");
    // The reply to this read comes 1.5 s late, after the read's 1 s time-out: the read fails.
    proxy.Delay(vantor::dbgPktReadMem | vantor::dbgReplyFlag, 1500);
    const std::string late = Run(dm);
    EXPECT_NE(late.find("CmdReadRemoteMem: error in SlkReceivePacket = "), std::string::npos) << late;
    for (int i = 0; i < 3; ++i) reads("after the late reply");
    EXPECT_EQ(proxy.Done(), 1);
    // A reply that comes twice: the copy is not taken as the next read's reply.
    proxy.Duplicate(vantor::dbgPktReadMem | vantor::dbgReplyFlag);
    for (int i = 0; i < 3; ++i) reads("after a repeated reply");
    EXPECT_EQ(proxy.Done(), 2);
    std::string list = Run("il " + Hex(base + kCallerOffset) + " 2");
    EXPECT_NE(list.find("JSR       PrvAdd"), std::string::npos) << list;

    // The same for the link half's reads and remote calls (the shell's): a late answer to one read,
    // a repeated answer to one call.
    auto linkRead = [&] {
        uint8_t bytes[4] = {};
        const uint32_t thrown = ErrTry([&] { RemoteReadMem(value, sizeof bytes, bytes); });
        return thrown ? thrown : vantor::ReadBE32(bytes);
    };
    EXPECT_EQ(linkRead(), 0x11111111u);
    proxy.Delay(vantor::dbgPktReadMem | vantor::dbgReplyFlag, 1500);
    EXPECT_EQ(linkRead(), vantor::slkErrTimeout);
    EXPECT_EQ(linkRead(), 0x11111111u);
    EXPECT_EQ(linkRead(), 0x11111111u);
    const uint32_t size = MemPtrSize(base);
    ASSERT_NE(size, 0u);
    proxy.Duplicate(vantor::dbgPktRemoteCall | vantor::dbgReplyFlag);
    EXPECT_EQ(MemPtrSize(base), size);
    EXPECT_EQ(MemPtrSize(base), size);
    EXPECT_EQ(proxy.Done(), 4);
    reads("after the remote calls");

    Run("g PC+2");
    EXPECT_EQ(run_.Line(), "result 286331154 (0x11111112)\n");
    const int status = run_.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The shipped demo under morvel-run, as a user debugs it without the device window: it stops at
// its first SysHandleEvent (--stop-at-start queues the debugger key), one `att` takes the stop,
// and the debugger lists, sets a breakpoint, goes on to it, steps with `s` and `t` and lets the
// demo run on, which then waits for events.
class DemoUnderMorvelTest : public NubDebuggerTest {
protected:
    DemoUnderMorvelTest() : NubDebuggerTest({"--stop-at-start", VANTOR_DEMO_APP ".vrx"}) {}
};

// The offset of a symbol of the demo's ELF file (code linked at 0).
uint32_t DemoSymbol(const std::string& name) {
    FILE* p = popen("m68k-linux-gnu-nm " VANTOR_DEMO_APP ".elf", "r");
    uint32_t found = 0xFFFFFFFF;
    char line[256];
    while (p && fgets(line, sizeof line, p)) {
        std::istringstream words(line);
        std::string address, kind, symbol;
        words >> address >> kind >> symbol;
        if (symbol == name) found = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    }
    if (p) pclose(p);
    return found;
}

TEST_F(DemoUnderMorvelTest, AttachesOnceThenListsBreaksAndSteps) {
    AwaitStop();
    std::string att = Run("att");
    ASSERT_EQ(status_, 0) << att;
    EXPECT_NE(att.find("Remote stopped due to: EXCEPTION ID = $BC"), std::string::npos) << att;
    // The stop is in the SysHandleEvent stub (morvel/sdk/Traps.S), 16 bytes past its start, right
    // after its trap: the code's base follows from the demo's symbols.
    const uint32_t pc = ctx_->regs.pc, stub = DemoSymbol("SysHandleEvent");
    ASSERT_NE(stub, 0xFFFFFFFFu);
    const uint32_t base = pc - stub - 16;
    std::string regs = Run("reg");
    EXPECT_NE(regs.find("PC  = " + Hex(pc)), std::string::npos) << regs;

    // The A6 chain: the stub keeps no frame, so A6 is VantorMain's frame, whose return address lies
    // in the code before VantorMain (in start), and the frame it links to is start's own, the
    // outermost, whose saved A6 is 0: the walk ends there without listing it (it has no size and
    // no caller of its own).
    const uint32_t a6 = ctx_->regs.a[6];
    uint8_t frame[8];
    ASSERT_EQ(CmdReadRemoteMem(a6, frame, ctx_, sizeof frame), 0);
    const uint32_t up = vantor::ReadBE32(frame), returnTo = vantor::ReadBE32(frame + 4);
    EXPECT_GT(up, a6);
    EXPECT_GE(returnTo, base);
    EXPECT_LT(returnTo, base + DemoSymbol("VantorMain"));
    char inner[64], outer[16];
    std::snprintf(inner, sizeof inner, "\n%08X   #%010u   %08X", a6, up - a6, returnTo);
    std::snprintf(outer, sizeof outer, "\n%08X   #", up);
    const std::string crawl = Run("sc6");
    EXPECT_EQ(status_, 0) << crawl;
    ASSERT_NE(crawl.find(inner), std::string::npos) << inner << " in " << crawl;
    EXPECT_EQ(crawl.find(outer), std::string::npos) << outer << " in " << crawl;
    EXPECT_EQ(crawl.find(inner), crawl.find(" A6 Frame   Frame Size     Caller\n") + 33) << crawl;
    // sc7 finds the return address into VantorMain that the stub's caller pushed, named by the
    // symbol file once it is loaded.
    const std::string app = VANTOR_DEMO_APP;
    Run("sym \\add \"" + app.substr(0, app.rfind('/')) + "/Vantor Demo.code.1.sym\"");
    const std::string returns = Run("sc7");
    EXPECT_TRUE(
        std::regex_search(returns, std::regex("\n[0-9A-F]{8}     [0-9A-F]{8}  VantorMain\\+[0-9A-F]{4}\n")))
        << returns;

    // The trap before the stop is named once the function table knows it.
    Run("atr \"SysHandleEvent\" A0A9");
    std::string list = Run("il PC-4 3");
    EXPECT_NE(list.find("_SysHandleEvent"), std::string::npos) << list;
    EXPECT_NE(list.find("RTS"), std::string::npos) << list;

    // A breakpoint at the stub's RTS; `g` runs to it.
    const uint32_t rts = pc + 4;
    EXPECT_NE(Run("br " + Hex(rts)).find("Breakpoint set at " + Hex(rts)), std::string::npos) << WindowText(debugger_);
    Run("g");
    AwaitStop();
    EXPECT_EQ(ctx_->exceptionId, 0x80);
    EXPECT_EQ(ctx_->regs.pc, rts);
    // `s` runs the RTS: the stop is at the return address, inside the demo's code.
    uint8_t back[4];
    ASSERT_EQ(CmdReadRemoteMem(CmdCurrentA7(ctx_, &ctx_->regs), back, ctx_, 4), 0);
    const uint32_t caller = vantor::ReadBE32(back);
    Run("s");
    AwaitStop();
    EXPECT_EQ(ctx_->exceptionId, 0x24);
    EXPECT_EQ(ctx_->regs.pc, caller);
    EXPECT_GT(caller, base);
    // `t` goes over the instruction there.
    const std::string next = Run("il PC 2");
    Run("t");
    AwaitStop();
    EXPECT_NE(ctx_->regs.pc, caller) << next;
    EXPECT_NE(next.find(Hex(ctx_->regs.pc)), std::string::npos) << next;

    // Without breakpoints the demo runs on and waits for events.
    EXPECT_NE(Run("cl").find("All breakpoints cleared"), std::string::npos);
    Run("g");
    EXPECT_EQ(status_, 0);
    EXPECT_FALSE(ctx_->attached);
    EXPECT_TRUE(run_.Running());
}

// While the demo is stopped, the shell commands of the Debugger window make their remote calls
// through the nub; their answers agree with what the demo holds: its code (the chunk that starts
// at the code's base) lies in a heap that HL lists, CardInfo counts those heaps, Info describes that
// chunk, HD reads that heap, and Dir lists the demo's database.
TEST_F(DemoUnderMorvelTest, ShellCommandsThroughTheNubSeeTheDemo) {
    AwaitStop();
    ASSERT_EQ(Run("att").find("Remote stopped"), 0u) << WindowText(debugger_);
    const uint32_t stub = DemoSymbol("SysHandleEvent"), save = DemoSymbol("SaveButtonPressed");
    ASSERT_NE(stub, 0xFFFFFFFFu);
    const uint32_t base = ctx_->regs.pc - stub - 16;

    struct HeapRow {
        uint32_t id, start, size, free;
    };
    std::vector<HeapRow> heaps;
    const std::string hl = Run("HL 0");
    std::regex row("\\n +[0-9]+ +([0-9A-F]{4}) ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8}) ");
    for (std::sregex_iterator m(hl.begin(), hl.end(), row), end; m != end; ++m)
        heaps.push_back({static_cast<uint32_t>(std::stoul((*m)[1], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul((*m)[2], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul((*m)[3], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul((*m)[4], nullptr, 16))});
    ASSERT_FALSE(heaps.empty()) << hl;
    const HeapRow* code = nullptr;
    for (const HeapRow& h : heaps)
        if (base >= h.start && base - h.start < h.size) code = &h;
    ASSERT_NE(code, nullptr) << Hex(base) << " in no heap of " << hl;

    const std::string card = Run("CardInfo 0");
    EXPECT_NE(card.find("Number of heaps: #" + std::to_string(heaps.size())), std::string::npos) << card;

    const std::string info = Run("Info " + Hex(base));
    std::smatch size, heap;
    ASSERT_TRUE(std::regex_search(info, size, std::regex("Size: ([0-9A-F]+)"))) << info;
    EXPECT_GT(std::stoul(size[1], nullptr, 16), save) << info;  // the code reaches past the Save handler
    ASSERT_TRUE(std::regex_search(info, heap, std::regex("Heap ID: ([0-9A-F]{4})"))) << info;
    EXPECT_EQ(std::stoul(heap[1], nullptr, 16), code->id) << info;

    // HD walks that heap through the nub and agrees with the memory manager's own answers (remote
    // calls): the demo's code is a locked movable chunk with its handle, size and lock count, and
    // the free bytes of the walk's summary are those HL lists.
    char id[8];
    std::snprintf(id, sizeof id, "%04X", code->id);
    const std::string dump = Run(std::string("HD ") + id);
    EXPECT_NE(dump.find(std::string("Displaying Heap ID: ") + id + ", mapped to " + Hex(code->start)),
              std::string::npos)
        << dump.substr(0, 2000);
    EXPECT_EQ(dump.find("ERROR"), std::string::npos) << dump;
    const uint32_t handle = MemPtrRecoverHandle(base);
    ASSERT_NE(handle, 0u);
    const uint32_t chunkSize = MemPtrSize(base);
    char line[128];
    std::snprintf(line, sizeof line, "\\n\\*%08X %08X [0-9A-F]{8} %06X %06X +#%u +#[0-9]+    fM", base - 8, handle,
                  chunkSize, (chunkSize + 7) / 8 * 8 + 8, MemHandleLockCount(handle));
    EXPECT_TRUE(std::regex_search(dump, std::regex(line))) << line << " in " << dump;
    // Its owner: the demo's code resource.
    std::snprintf(line, sizeof line, "\\n\\*%08X [^\\n]*fM Rsrc +#[0-9]+ code +#1 Vantor Demo\\n", base - 8);
    EXPECT_TRUE(std::regex_search(dump, std::regex(line))) << line << " in " << dump;
    std::smatch freeMatch;
    ASSERT_TRUE(std::regex_search(dump, freeMatch, std::regex("Free Chunks: +#[0-9]+ +\\(([0-9A-F]+) bytes\\)")))
        << dump;
    EXPECT_EQ(std::stoul(freeMatch[1], nullptr, 16), code->free) << dump;

    const std::string dir = Run("Dir 0");
    EXPECT_NE(dir.find("Vantor Demo"), std::string::npos) << dir;
    EXPECT_TRUE(run_.Running());
}

// Features are refused while the debugger is attached; once the demo runs on, the console task
// serves the shell's remote calls on its socket: Feature lists the RAM features, those that the 68K
// environment set at its start and one the test sets, and the ROM table (empty here).
TEST_F(DemoUnderMorvelTest, FeaturesAreListedThroughTheConsoleWhileTheDemoRuns) {
    AwaitStop();
    ASSERT_EQ(Run("att").find("Remote stopped"), 0u) << WindowText(debugger_);
    EXPECT_NE(Shell("Feature -all").find("Sorry, this command may not be executed while the debugger is attached."),
              std::string::npos)
        << WindowText(console_);
    Run("g");
    ASSERT_FALSE(ctx_->attached);

    EXPECT_EQ(Shell("Feature -set tEst 7 1234ABCD"), "");
    const std::string all = Shell("Feature -all -get tEst 7");
    const size_t rom = all.find("\nROM:  creator   number   value"), ram = all.find("\nRAM:  creator   number   value");
    ASSERT_NE(rom, std::string::npos) << all;
    ASSERT_NE(ram, std::string::npos) << all;
    EXPECT_EQ(all.substr(rom, ram - rom), "\nROM:  creator   number   value") << all;
    for (const char* line : {"\n      'tolv'     #0      00000004", "\n      'tEst'     #7      1234ABCD",
                             "\n      'a68k'     #0      ", "\n      'a68k'     #1      "})
        EXPECT_NE(all.find(line, ram), std::string::npos) << line << " in " << all;
    // The listing ends at the table's end, and -get follows it.
    EXPECT_NE(all.find("\nValue = 1234ABCD", ram), std::string::npos) << all.substr(0, 2000);
    // A debugger that leaves while the demo runs is followed by the next one, which the console
    // serves as well.
    ASSERT_EQ(PrvSetupLink(linkTcp, 0, 57600, false, false), 0);
    EXPECT_NE(Shell("Feature -get tEst 7").find("Value = 1234ABCD"), std::string::npos) << WindowText(console_);
    EXPECT_TRUE(run_.Running());
}

// What addr2line reads from an ELF file's DWARF lines for code offsets, in order: the source
// file's name (without its folder) and the line.
std::vector<std::pair<std::string, uint32_t>> Addr2Line(const std::string& elf,
                                                        const std::vector<uint32_t>& offsets) {
    std::string command = "m68k-linux-gnu-addr2line -e '" + elf + "'";
    for (uint32_t o : offsets) command += " 0x" + Hex(o);
    std::vector<std::pair<std::string, uint32_t>> lines;
    FILE* p = popen(command.c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
        const std::string text = line;
        const size_t colon = text.rfind(':'), slash = text.rfind('/', colon);
        const size_t start = slash == std::string::npos ? 0 : slash + 1;
        lines.emplace_back(text.substr(start, colon - start),
                           static_cast<uint32_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10)));
    }
    if (p) pclose(p);
    return lines;
}

// The symbol files the kit writes (the demo's, and that of an application of two C files): loaded
// by the debugger, every line entry gives the source file and line that addr2line reads from the
// ELF file's DWARF lines, and the file symbols list the application's C files.
TEST(KitSymbolFiles, EveryLineNamesWhatAddr2LineReads) {
    const std::string demo = VANTOR_DEMO_APP, form = MORVEL_FORM_APP;
    struct Case {
        std::string elf, symbols;
        std::vector<std::string> sources;
    } cases[] = {
        {demo + ".elf", demo.substr(0, demo.rfind('/')) + "/Vantor Demo.code.1.sym", {"DemoApp.c"}},
        {form + ".elf",
         form.substr(0, form.rfind('/')) + "/Morvel Form Test.code.1.sym",
         {"FormApp.c", "FormLoop.c"}},
    };
    static DbgContextType ctx{};  // not attached, no console
    constexpr uint32_t kBase = 0x00012340;
    for (const Case& c : cases) {
        SymFileAdd(&ctx, c.symbols.c_str(), kBase, 0x20000);
        ASSERT_NE(gSymFiles, nullptr) << c.symbols;
        std::vector<uint32_t> offsets;
        for (const SymLine& l : gSymFiles->lines)
            if (l.line != 0) offsets.push_back(l.addressOrIndex);
        ASSERT_GT(offsets.size(), 20u) << c.symbols;
        const auto expected = Addr2Line(c.elf, offsets);
        ASSERT_EQ(expected.size(), offsets.size()) << c.symbols;
        for (size_t i = 0; i < offsets.size(); ++i) {
            SymSource s;
            ASSERT_EQ(SymFindSrc(&ctx, kBase + offsets[i], &s), 0) << c.symbols << " " << Hex(offsets[i]);
            EXPECT_EQ(std::make_pair(s.file, s.line), expected[i])
                << c.symbols << " at offset " << Hex(offsets[i]) << " of " << s.function;
        }
        std::vector<std::string> files;
        std::string name;
        for (uint32_t n = 0; SymSourceFileAt(&ctx, c.symbols.c_str(), n, &name) == 0; ++n)
            files.push_back(name);
        EXPECT_EQ(files, c.sources) << c.symbols;
        SymFileRemoveAll(&ctx);
    }
}

// The 1-based line of DemoApp.c that holds the text.
uint32_t DemoSourceLine(const std::string& text) {
    std::ifstream in(VANTOR_SOURCE_DIR "/demo/DemoApp.c");
    std::string line;
    for (uint32_t n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

// The symbol file the kit writes beside the demo, loaded at the demo's code on the device: the
// functions become names that `br` and `sym \i` take, and `sym \so` steps to another source line.
TEST_F(DemoUnderMorvelTest, TheKitsSymbolFileNamesFunctionsAndLines) {
    AwaitStop();
    ASSERT_EQ(Run("att").find("Remote stopped"), 0u) << WindowText(debugger_);
    const uint32_t base = ctx_->regs.pc - DemoSymbol("SysHandleEvent") - 16,
                   save = DemoSymbol("SaveButtonPressed");
    const std::string app = VANTOR_DEMO_APP;
    const std::string symbols = app.substr(0, app.rfind('/')) + "/Vantor Demo.code.1.sym";
    // Attached, `sym \add` finds the code resource that holds the PC and places the file at it.
    const std::string added = Run("sym \\add \"" + symbols + "\"");
    EXPECT_EQ(added.find("ERROR"), std::string::npos) << added;
    char placed[96];
    std::snprintf(placed, sizeof placed, "bytes\ninto the 'code' #1 resource of the \"Vantor Demo\" database at 0x%x\n",
                  base);
    EXPECT_NE(added.find(placed), std::string::npos) << added;
    ASSERT_NE(gSymFiles, nullptr) << added;
    EXPECT_EQ(gSymFiles->sections[0].loadAddress, base) << added;
    EXPECT_NE(std::ifstream(app.substr(0, app.rfind('/')) + "/Src/DemoApp.c").peek(), EOF)
        << "no source copy";

    // Functions by name: the breakpoint lands on the handler, whose first line is its own.
    const uint32_t saveLine = DemoSourceLine("void SaveButtonPressed(void) {");
    ASSERT_NE(saveLine, 0u);
    EXPECT_NE(Run("br SaveButtonPressed").find("Breakpoint set at " + Hex(base + save)), std::string::npos)
        << WindowText(debugger_);
    EXPECT_NE(Run("sym \\i SaveButtonPressed")
                  .find("DemoApp.c : SaveButtonPressed() + 00000000 : " + std::to_string(saveLine)),
              std::string::npos)
        << WindowText(debugger_);
    uint32_t address = 0;
    EXPECT_EQ(SymFindAddrOfLine(ctx_, &address, saveLine, "DemoApp.c", nullptr), 0);
    EXPECT_EQ(address, base + save);
    Run("cl");

    // Back from the stub into the event loop, then one source line on: the stop is on another line
    // of the loop, the one the DWARF lines give for the new PC.
    SymSource from, to;
    for (int i = 0; i < 4 && SymFindSrc(ctx_, ctx_->regs.pc, &from) != 0; ++i) {
        Run("s");
        AwaitStop();
    }
    ASSERT_EQ(SymFindSrc(ctx_, ctx_->regs.pc, &from), 0) << Hex(ctx_->regs.pc);
    EXPECT_EQ(from.function, "VantorMain");
    EXPECT_EQ(from.line, DemoSourceLine("if (SysHandleEvent(&event)) continue;"));
    Run("sym \\so");
    AwaitStop();
    ASSERT_EQ(SymFindSrc(ctx_, ctx_->regs.pc, &to), 0) << Hex(ctx_->regs.pc);
    EXPECT_EQ(to.function, "VantorMain");
    EXPECT_NE(to.line, from.line);
    const auto read = Addr2Line(VANTOR_DEMO_APP ".elf", {ctx_->regs.pc - base});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(to.line, read[0].second);
    EXPECT_TRUE(run_.Running());
}

// morvel-sym refuses, with the reason and status 1 and without leaving a file, what holds no
// symbol information: a file that is not ELF, the demo without its DWARF sections.
TEST(MorvelSym, RefusesFilesWithoutSymbolInformation) {
    char dir[] = "/tmp/morvel-sym-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    ASSERT_EQ(
        std::system(
            ("m68k-linux-gnu-strip --strip-debug -o " + d + "/nodebug.elf " VANTOR_DEMO_APP ".elf").c_str()),
        0);
    std::ofstream(d + "/text.elf") << "not an ELF file\n";
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {{"text.elf", "not a 68K ELF file"}, {"nodebug.elf", "no debugging information"}};
    for (const Case& c : cases) {
        const std::string out = d + "/out.sym";
        FILE* p =
            popen((VANTOR_BIN_DIR "/morvel-sym " + d + "/" + c.file + " " + out + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) text += buffer;
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.file << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.file << ": " << text;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << c.file;
    }
    std::system(("rm -rf " + d).c_str());
}

// Info calls MemPtrFlags, which the 68K environment does not serve: through the console the
// unimplemented trap is reported and the demo is asked to stop, so it ends at its next event;
// later requests go unanswered, and morvel-run ends with the demo's result.
TEST_F(DemoUnderMorvelTest, AnUnservedTrapThroughTheConsoleEndsTheDemoCleanly) {
    AwaitStop();
    ASSERT_EQ(Run("att").find("Remote stopped"), 0u) << WindowText(debugger_);
    const uint32_t base = ctx_->regs.pc - DemoSymbol("SysHandleEvent") - 16;
    Run("g");
    ASSERT_FALSE(ctx_->attached);
    EXPECT_NE(Shell("Info " + Hex(base)).find("Info on Chunk at: " + Hex(base)), std::string::npos)
        << WindowText(console_);
    Shell("HD 0000");
    std::string line, last;
    while (!(line = run_.Line()).empty()) last = line;
    EXPECT_EQ(last.rfind("result ", 0), 0u) << last;
    const int status = run_.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace quillwatch
