#include "tamsk/board/Timing.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "standin/win32/KernelObjects.h"
#include "tamsk/board/Board.h"
#include "tamsk/board/HostThreads.h"
#include "tamsk/board/Options.h"
#include "tamsk/board/RunLoop.h"
#include "tamsk/board/Rom.h"
#include "tamsk/board/Scheduler.h"
#include "tamsk/board/Session.h"

namespace tamsk {

std::atomic<uint64_t> PendingEventWord{0};
uint64_t ExecutedInstructions;
uint32_t InstructionCountdown = 1;
uint64_t EmulatedTicks;
uint32_t EvtCountdown;
uint32_t IdleLagMs;

void PendingOrBits(uint32_t maskLow, uint32_t maskHigh) {
    PendingEventWord.fetch_or(uint64_t(maskHigh) << 32 | maskLow);
}

void CpuWakeCore() {
    if (Opt.EnableIdle) HostSignalCoreWake();
}

void CpuRequestAttention(unsigned n) {
    PendingEventWord.fetch_or(uint64_t(1) << (n & 63));
    CpuWakeCore();
}

namespace {
// The request that ends the current run, with the path that goes with it. The path is applied by
// the core thread when it takes the request (HostTakeRunRequest), never by the requester: the
// session and ROM paths then change only between runs, never under a save or restore in progress.
struct RunRequest {
    bool set = false;
    int32_t code = 0;
    bool hasPath = false;
    std::string path;
};
std::mutex g_requestLock;
// The newest request, whose bit 63 the core has not served yet.
RunRequest g_waiting;
// The request whose bit 63 the core served: the run ends with it. The core finishes the tail of
// the instruction it served it on before the run ends, and a request made meanwhile (a timer's
// reset, an automatic save) waits in g_waiting for the next run instead of replacing this one.
RunRequest g_served;
}  // namespace

void CpuRequestRunEnd(int32_t code) { HostRequestRunEnd(code, nullptr); }

void HostRequestRunEnd(int32_t code, const char* path) {
    {
        std::lock_guard lock(g_requestLock);
        // An exit request stays: a later save, autosave, load or reset request must not undo it.
        if (RunCode.load() != kRunExit) {
            RunCode = code;
            g_waiting = {true, code, path != nullptr, path ? path : ""};
        }
    }
    CpuRequestAttention(kPendingEndRun);
}

bool HostRunRequested() {
    std::lock_guard lock(g_requestLock);
    return g_waiting.set || g_served.set;
}

int32_t HostTakeRunRequest(int32_t ended) {
    std::lock_guard lock(g_requestLock);
    // An exit wins over any request (a core that ends the run for good on its own).
    if (ended == kRunExit || (!g_served.set && !g_waiting.set)) {
        if (g_waiting.set) PendingEventWord.fetch_and(~(uint64_t(1) << kPendingEndRun));
        g_waiting.set = g_served.set = false;
        RunCode = ended;
        return ended;
    }
    RunRequest taken;
    if (g_served.set) {
        taken = std::move(g_served);
        g_served.set = false;
    } else {
        taken = std::move(g_waiting);
        g_waiting.set = false;
        // The request is served now: its bit must not end the next run as well.
        PendingEventWord.fetch_and(~(uint64_t(1) << kPendingEndRun));
    }
    // A request that still waits keeps its code in RunCode: it ends the next run at once.
    if (!g_waiting.set) RunCode = taken.code;
    if (taken.hasPath) {
        if (taken.code == kRunHardReset)
            RomSetPath(taken.path.c_str());
        else
            SessSetPath(taken.path.c_str());
    }
    return taken.code;
}

void HostClearRunRequest() {
    std::lock_guard lock(g_requestLock);
    g_waiting.set = g_served.set = false;
    RunCode = kRunPowerOn;
    PendingEventWord.fetch_and(~(uint64_t(1) << kPendingEndRun));
}

bool CpuServicePending() {
    const uint64_t word = PendingEventWord.exchange(0);
    if ((word >> kPendingEndRun) & 1) {
        std::lock_guard lock(g_requestLock);
        if (g_waiting.set) {
            g_served = std::move(g_waiting);
            g_waiting.set = false;
        }
    }
    // Bits that no device serves are dropped.
    const BoardDescription& board = BoardDescribed();
    for (unsigned i = 0; i < board.serviceCount; ++i)
        if (word & board.services[i].mask) board.services[i].serve(word);
    return (word >> kPendingEndRun) & 1;
}

uint32_t TimingRatio() { return Opt.TimeRatio > 0 ? uint32_t(Opt.TimeRatio) : 1; }

void TimingTick() {
    InstructionCountdown = TimingRatio();
    ++EmulatedTicks;
    BoardDescribed().timer.tick();
    if (EvtCountdown != 0 && --EvtCountdown == 0) CpuRunDueEvents();
}

uint32_t TimingPlainTicks() {
    uint32_t plain = BoardDescribed().timer.plainTicks();
    if (EvtCountdown != 0) plain = std::min(plain, EvtCountdown - 1);
    return plain;
}

void TimingSkipTicks(uint32_t n) {
    EmulatedTicks += n;
    BoardDescribed().timer.skip(n);
    if (EvtCountdown != 0) EvtCountdown -= n;
}

uint32_t CpuTicksToNextDue() {
    uint32_t t = BoardDescribed().timer.ticksToNextDue();
    if (FutureEventCount != 0 && EvtCountdown < t) t = EvtCountdown;
    return t;
}

void CpuAdvanceTicks(uint32_t n) {
    if (n == 0) return;
    EmulatedTicks += n - 1;
    BoardDescribed().timer.skip(n - 1);
    if (EvtCountdown != 0) EvtCountdown = EvtCountdown > n - 1 ? EvtCountdown - (n - 1) : 1;
    TimingTick();
}

namespace {
void CpuIdleWait() {
    const uint32_t t = CpuTicksToNextDue();
    win32::DWORD w = win32::INFINITE;
    if (t != 0xFFFFFFFF) {
        uint64_t ms = uint64_t(t) * 1000 / kTicksPerSecond;
        const uint64_t used = ms < IdleLagMs ? ms : IdleLagMs;
        ms -= used;
        IdleLagMs -= uint32_t(used);
        w = win32::DWORD(ms);
    }
    const win32::DWORD start = win32::timeGetTime();
    HostWaitCoreWake(w);
    const win32::DWORD elapsed = win32::timeGetTime() - start;
    const uint64_t d = uint64_t(elapsed) * kTicksPerSecond / 1000;
    CpuAdvanceTicks(uint32_t(d < t ? d : t));
    if (w != win32::INFINITE && elapsed > w) IdleLagMs += elapsed - w;
}

}  // namespace

bool CpuIdleWaits() { return Opt.EnableIdle != 0; }

void CpuIdle() {
    // The display is repainted when due (the rule of the display's own throttle, which also
    // leaves it alone under SensorialIsolation); then, with EnableIdle, the core sleeps. Without
    // it the request returns at once and the core never blocks.
    const BoardDescription& board = BoardDescribed();
    if (board.idleRepaint) board.idleRepaint();
    if (Opt.EnableIdle) CpuIdleWait();
}

void TimingReset(int32_t code) {
    if (code == kRunSave) return;
    InstructionCountdown = TimingRatio();
}

}  // namespace tamsk
