// Quillwatch across a target's lives. The debugger's engine (as the program runs it) is attached
// over TCP to the break-app (tests/breakpoints/BreakApp.c) under morvel-run or in kez-host; the
// target is ended and started again on the same port, and what Quillwatch shows and sends after
// that must be the new life's, or say that it is not known:
//
// - Restart: attached, with a breakpoint planted and a step made, the target is killed and started
//   again. `reg`, `brd` and `penv` then say the link was lost and show nothing of the old life,
//   `g` is refused, and `att` shows the new life's stop (its nub is new) as the target reports it.
//   VANTOR_LIVES_RUNS runs it so many times (1 by default).
// - Search: random command sequences, idle steps between them, and the target ended (kill -9 or
//   SIGTERM) and started again at random moments, during a command or between two. After each
//   command `reg` and `brd` run: while Quillwatch says it is attached, its registers and
//   breakpoint table must be what the target answers to a state request of the test's own on the
//   same link; a target must never end but when the search ends it. The suite runs one short seed
//   under each host; for a longer search:
//     VANTOR_LIVES_SEED=1000 VANTOR_LIVES_SEEDS=50 VANTOR_LIVES_COMMANDS=60
//         build/test/tests/system_lives_tests --gtest_filter='*Search*morvel*'
//
// kez-host's remote-access port is fixed: this program runs in a network namespace of its own
// (kez/tests/OwnNetwork.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/DebuggerPackets.h"
#include "common/SerialLinkPacket.h"
#include "quillwatch/engine/debugger/DebuggerContext.h"
#include "quillwatch/engine/debugger/tests/EngineTestSupport.h"
#include "quillwatch/engine/lang/CommandModules.h"
#include "quillwatch/engine/lang/DbgContext.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/lang/tests/WindowText.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"
#include "quillwatch/link/SerialLinkMgr.h"
#include "quillwatch/link/TcpTransport.h"
#include "standin/win32/WindowManager.h"
#include "tamsk/board/tests/TestPorts.h"
#include "tests/exits/ExitsKit.h"

namespace quillwatch {
namespace {

namespace fs = std::filesystem;
using exits::Count;
using exits::kExitSeconds;
using exits::kStartSeconds;
using exits::Process;
using exits::ReadFile;
using exits::WaitFor;
using Clock = std::chrono::steady_clock;

enum class Host { kMorvelRun, kKezHost };

std::string HostName(Host host) { return host == Host::kMorvelRun ? "morvel-run" : "kez-host"; }

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The break-app under one host, its debugger link listening on one port through all its lives.
class Target {
  public:
    Target(Host host, const std::string& dir) : host_(host), port_(tamsk::test::FreePort()) {
        log_ = dir + "/log";
        if (host == Host::kMorvelRun) {
            argv_ = {MORVEL_RUN, "--debug-port", std::to_string(port_), std::string(VANTOR_TEST_DIR) + "/break-app.vrx"};
        } else {
            argv_ = exits::KezHostIn(dir, "break-app");
            if (!argv_.empty()) argv_.push_back("--headless");
            env_ = {"VANTOR_OS_REPORT=" + dir + "/report", "VANTOR_DEBUGGER_LINK=tcp-listen:" + std::to_string(port_)};
        }
    }
    bool Usable() const { return !argv_.empty(); }
    uint16_t Port() const { return port_; }
    std::string Log() const { return ReadFile(log_); }

    // A new life: true once its application is at its first stop (or about to stop there).
    bool Start() {
        if (process_) logs_ += ReadFile(log_);
        fs::remove(log_);
        process_ = std::make_unique<Process>(argv_, log_, env_);
        return WaitFor([&] { return Count(Log(), "break-app: stopping for the debugger") > 0 || process_->Ended(); },
                       kStartSeconds) &&
               !process_->Ended();
    }
    // Ends this life by the signal; false (with the reason) when it did not end, or ended with a
    // sanitizer's report.
    bool End(int signal, std::string* why) {
        if (!process_) return true;
        process_->Signal(signal);
        if (!process_->Wait(kExitSeconds)) {
            *why = "still running " + std::to_string(kExitSeconds) + " s after signal " + std::to_string(signal);
            return false;
        }
        return Clean(why);
    }
    // True while this life runs; after its end, false with how it ended.
    bool Alive(std::string* why) {
        if (!process_ || !process_->Ended()) return true;
        *why = HostName(host_) + " ended by itself: " + process_->How();
        return false;
    }
    bool Clean(std::string* why) const {
        const std::string log = Log();
        if (log.find("Sanitizer") == std::string::npos && log.find("runtime error") == std::string::npos) return true;
        *why = "a sanitizer's report";
        return false;
    }
    std::string AllLogs() const { return logs_ + ReadFile(log_); }

  private:
    Host host_;
    std::string log_, logs_;
    uint16_t port_;
    std::vector<std::string> argv_, env_;
    std::unique_ptr<Process> process_;
};

// What the target answers to a state request of the test's own on the engine's link: the reply,
// and whether a stop report with the reset flag (a nub that is new) came before it.
struct Truth {
    vantor::DbgStateType state{};
    bool newNub = false;
};

bool AskTarget(Truth* truth, std::string* why) {
    const uint8_t request[2] = {vantor::dbgPktState, 0};
    SlkBodyPart parts[] = {{sizeof request, request}, {0, nullptr}};
    SlkPktHeaderType header{};
    header.dest = header.src = vantor::slkSocketDebugger;
    if (Status err = SlkSendPacket(&header, parts)) {
        *why = std::string("the state request could not be sent: ") + LinkErrorText(err);
        return false;
    }
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        alignas(4) uint8_t body[vantor::slkMaxBodySize] = {};
        SlkPktHeaderType reply{};
        if (SlkReceivePacket(vantor::slkSocketDebugger, false, &reply, body, sizeof body, 1000) != 0) continue;
        if (reply.bodySize < sizeof truth->state || body[0] != (vantor::dbgPktState | vantor::dbgReplyFlag)) continue;
        if (body[2]) truth->newNub = true;
        if (reply.transId != header.transId) continue;
        std::memcpy(&truth->state, body, sizeof truth->state);
        vantor::SwapPacketBody(&truth->state, sizeof truth->state);
        return true;
    }
    *why = "the target did not answer a state request within 30 s";
    return false;
}

// Quillwatch's engine with its three windows, its link a TCP connection to the target's port.
class Lives : public ::testing::TestWithParam<Host> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantor-lives-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        target_ = std::make_unique<Target>(GetParam(), dir_);
        ASSERT_TRUE(target_->Usable()) << ReadFile(dir_ + "/rom.log");
        EngineOpen(target_->Port(), &debugger_, &console_, &registers_, &ctx_);
    }
    void TearDown() override {
        std::string why;
        if (target_ && !target_->End(SIGKILL, &why)) ADD_FAILURE() << why;
        EngineClose(&debugger_, &console_, &registers_, &ctx_);
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir_, ignored);
    }

    std::string Run(const std::string& line) {
        win32::SetWindowTextA(debugger_, "");
        status_ = DbgExecuteLine(ctx_, line.c_str(), 0);
        return WindowText(debugger_);
    }
    // Attaches as the program does when the target may be slow to answer (an emulated OS on a
    // loaded machine): the state request goes out (`att \async`) and the idle steps take the stop
    // report whenever it comes. What the Debugger window showed meanwhile is returned.
    std::string Attach() {
        Run("att \\async");
        AwaitStop();
        return WindowText(debugger_);
    }
    // Runs idle steps, as the program's timer does, until the engine is attached.
    bool AwaitStop(int seconds = kStartSeconds) {
        return WaitFor(
            [&] {
                DbgIdleProcess();
                return ctx_->attached != 0;
            },
            seconds, 10);
    }
    // The registers and breakpoint table the engine holds against the target's answer.
    std::string Differences(const Truth& truth) {
        DbgRegisterBlock told{};
        DbgRegistersFromWire(truth.state.regs, &told);
        told.sr &= static_cast<uint16_t>(~kSRTrace);
        std::string out;
        const DbgRegisterBlock& shown = ctx_->regs;
        if (!std::equal(std::begin(told.d), std::end(told.d), std::begin(shown.d)) ||
            !std::equal(std::begin(told.a), std::end(told.a), std::begin(shown.a)) || told.usp != shown.usp ||
            told.ssp != shown.ssp || told.pc != shown.pc || told.sr != shown.sr)
            out += "registers: PC " + Hex(ctx_->regs.pc) + " shown, " + Hex(told.pc) + " on the target; ";
        for (int i = 0; i < vantor::dbgBreakpointCount; ++i) {
            const uint32_t address = truth.state.bp[i].address;
            if (address != ctx_->breakpoints[i].address || truth.state.bp[i].enabled != ctx_->breakpoints[i].enabled)
                out += "breakpoint " + std::to_string(i) + ": " + Hex(ctx_->breakpoints[i].address) + " shown, " +
                       Hex(address) + " on the target; ";
        }
        if (truth.newNub) out += "the target's nub is new; ";
        return out;
    }

    std::string dir_;
    std::unique_ptr<Target> target_;
    HWND debugger_ = nullptr, console_ = nullptr, registers_ = nullptr;
    DbgContextType* ctx_ = nullptr;
    uint16_t status_ = 0;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Killed and started again under an attached Quillwatch: nothing of the old life is shown or sent,
// `att` shows the new one, and the new life runs on under the debugger.
TEST_P(Lives, ARestartUnderAnAttachedDebuggerIsSeen) {
    const uint64_t runs = EnvNumber("VANTOR_LIVES_RUNS", 1);
    for (uint64_t run = 0; run < runs && !HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1) + " of " + std::to_string(runs));
        std::string why;
        ASSERT_TRUE(target_->End(SIGKILL, &why)) << why;
        ASSERT_TRUE(target_->Start()) << target_->Log();
        std::string out = Attach();
        ASSERT_EQ(ctx_->attached, 1) << out << target_->Log();
        const uint32_t tick = ctx_->regs.d[6];  // the application's Tick
        out = Run("br " + Hex(tick));
        ASSERT_TRUE(Has(out, "Breakpoint set at " + Hex(tick))) << out;
        Run("g PC+2");  // past the application's own TRAP #0
        ASSERT_TRUE(AwaitStop(60)) << WindowText(debugger_) << target_->Log();
        ASSERT_EQ(ctx_->regs.pc, tick) << WindowText(debugger_);
        Run("s");
        ASSERT_TRUE(AwaitStop(60)) << WindowText(debugger_) << target_->Log();
        const uint32_t oldPC = ctx_->regs.pc;

        // The target's next life, on the same port, stopped at its start.
        ASSERT_TRUE(target_->End(SIGKILL, &why)) << why;
        ASSERT_TRUE(target_->Start()) << target_->Log();

        out = Run("reg");
        EXPECT_TRUE(Has(out, "The link to the device was lost")) << out;
        EXPECT_TRUE(Has(out, "WARNING: not attached to remote.")) << out;
        EXPECT_FALSE(Has(out, "PC  = " + Hex(oldPC))) << out;
        out = Run("brd");
        EXPECT_EQ(out, "WARNING: not attached to remote.\nNo breakpoints to display.\n");
        EXPECT_TRUE(Has(Run("penv"), "Attached = false"));
        EXPECT_EQ(Run("g"), "Error: not attached to remote.\n");
        EXPECT_TRUE(target_->Alive(&why)) << why << target_->Log();

        // `att` shows the new life as the target reports it.
        out = Attach();
        EXPECT_TRUE(target_->Alive(&why)) << why << target_->Log();
        ASSERT_EQ(ctx_->attached, 1) << out << target_->Log();
        EXPECT_TRUE(Has(out, "The device's debugger nub is new")) << out;
        Truth truth;
        ASSERT_TRUE(AskTarget(&truth, &why)) << why;
        EXPECT_EQ(Differences(truth), "");
        EXPECT_EQ(Run("brd"), "No breakpoints to display.\n");

        // It runs on under the debugger: to a breakpoint, and on.
        const uint32_t newTick = ctx_->regs.d[6];
        Run("br " + Hex(newTick));
        Run("g PC+2");
        ASSERT_TRUE(AwaitStop(60)) << WindowText(debugger_) << target_->Log();
        EXPECT_EQ(ctx_->regs.pc, newTick);
        Run("cl");
        Run("g");
        EXPECT_TRUE(target_->Alive(&why)) << why << target_->Log();
    }
    std::string why;
    EXPECT_TRUE(target_->End(SIGTERM, &why)) << why << target_->Log();
}

// The commands of the search, by weight; PC and A7 are the engine's own registers.
struct Command {
    const char* line;
    int weight;
};
constexpr Command kCommands[] = {
    {"att", 6},        {"reg", 3},     {"brd", 2},       {"penv", 1},      {"br PC", 4},  {"cl", 2},
    {"s", 6},          {"t", 4},       {"g", 4},         {"gt PC", 1},     {"dm PC 10", 2}, {"il PC 4", 2},
    {"db A7", 1},      {"sc7 A7 2", 1},
};

std::string Pick(std::mt19937& rng) {
    int total = 0;
    for (const Command& c : kCommands) total += c.weight;
    int n = static_cast<int>(rng() % static_cast<unsigned>(total));
    for (const Command& c : kCommands) {
        if (n < c.weight) return c.line;
        n -= c.weight;
    }
    return "reg";
}

// The search: random commands, the target ended and started again at random moments.
TEST_P(Lives, SearchOverRestarts) {
    const bool kez = GetParam() == Host::kKezHost;
    const uint64_t first = EnvNumber("VANTOR_LIVES_SEED", 1);
    const uint64_t seeds = EnvNumber("VANTOR_LIVES_SEEDS", 1);
    const uint64_t commands = EnvNumber("VANTOR_LIVES_COMMANDS", kez ? 16 : 30);
    uint64_t run = 0, restarts = 0, checked = 0;
    for (uint64_t seed = first; seed < first + seeds && !HasFailure(); ++seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed * 2654435761u) ^ (kez ? 0x5EEDu : 0u));
        std::vector<std::string> history;
        auto fail = [&](const std::string& what) {
            std::string text = HostName(GetParam()) + " seed " + std::to_string(seed) + ": " + what + "\nCommands:";
            for (const std::string& h : history) text += "\n  " + h;
            ADD_FAILURE() << text << "\nDebugger window:\n" << WindowText(debugger_) << "\nTarget log (last 4000):\n"
                          << target_->AllLogs().substr(target_->AllLogs().size() > 4000 ? target_->AllLogs().size() - 4000 : 0);
        };
        std::string why;
        if (!target_->End(SIGKILL, &why) || !target_->Start()) {
            fail("the target did not start: " + why);
            break;
        }
        for (uint64_t i = 0; i < commands && !HasFailure(); ++i) {
            const std::string line = Pick(rng);
            // A restart in this command: ended by kill -9 or SIGTERM after a random delay (it may
            // come during the command, or after it), then started again on the same port.
            std::thread restart;
            bool restarted = false, endedWell = true, startedWell = true;
            std::string endWhy;
            if (rng() % (kez ? 6 : 5) == 0) {
                const int delayMs = static_cast<int>(rng() % 700);
                const int signal = rng() % 3 == 0 ? SIGTERM : SIGKILL;
                restarted = true;
                ++restarts;
                history.push_back("(restart after " + std::to_string(delayMs) + " ms by " +
                                  (signal == SIGTERM ? "SIGTERM" : "kill -9") + ")");
                restart = std::thread([&, delayMs, signal] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    endedWell = target_->End(signal, &endWhy);
                    startedWell = target_->Start();
                });
            }
            history.push_back(line);
            ++run;
            std::string out = Run(line);
            // Idle steps between commands, as the program's timer runs them.
            for (unsigned n = rng() % 4; n > 0; --n) {
                DbgIdleProcess();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (restart.joinable()) restart.join();
            if (restarted && !endedWell) {
                fail("the target's life did not end well: " + endWhy);
                break;
            }
            if (restarted && !startedWell) {
                fail("the target did not start again");
                break;
            }
            if (!target_->Alive(&why)) {
                fail("after `" + line + "`: " + why);
                break;
            }
            // What Quillwatch shows now against what the target says.
            const std::string reg = Run("reg");
            const std::string brd = Run("brd");
            if (!ctx_->attached) continue;
            if (LinkSession(0) == 0 || LinkSession(0) != ctx_->stateSession) {
                fail("attached on a link connection that is gone:\n" + reg);
                break;
            }
            Truth truth;
            if (!AskTarget(&truth, &why)) {
                fail("after `" + line + "`: " + why);
                break;
            }
            DbgRegisterBlock told{};
            DbgRegistersFromWire(truth.state.regs, &told);
            const std::string wrong = Differences(truth);
            if (!wrong.empty() || !Has(reg, "PC  = " + Hex(told.pc))) {
                fail("after `" + line + "`, Quillwatch shows what the target does not say: " + wrong + "\n" + reg + brd);
                break;
            }
            ++checked;
        }
        if (seeds > 1) std::printf("%s seed %llu done\n", HostName(GetParam()).c_str(), static_cast<unsigned long long>(seed));
    }
    std::printf("%s seeds %llu-%llu: %llu commands, %llu restarts, %llu states checked against the target\n",
                HostName(GetParam()).c_str(), static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(first + seeds - 1), static_cast<unsigned long long>(run),
                static_cast<unsigned long long>(restarts), static_cast<unsigned long long>(checked));
}

INSTANTIATE_TEST_SUITE_P(Hosts, Lives, ::testing::Values(Host::kMorvelRun, Host::kKezHost),
                         [](const ::testing::TestParamInfo<Host>& info) {
                             return info.param == Host::kMorvelRun ? std::string("morvel_run")
                                                                   : std::string("kez_host");
                         });

}  // namespace
}  // namespace quillwatch
