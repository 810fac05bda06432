// morvel-run: runs a packed 68K application (.vrx) in Morvel on the stand-in OS and prints what it
// answered. With --debug-port the debugger nub's link waits for the debugger on 127.0.0.1:PORT
// from the application's first stop (TRAP #0, TRAP #8, a fatal report). --stop-at-start queues the
// debugger key (character 0x0102 with the command modifier, what Ctrl+Shift+B sends in the device
// window) before the application starts, so that an application without a stop of its own stops
// in the nub when it hands that first event to SysHandleEvent.
//
//   morvel-run [--debug-port PORT] [--stop-at-start] app.vrx
//
// The host abstraction's memory queries are answered from the stand-in's heaps. SIGINT and SIGTERM
// end the run: the application is stopped wherever it is (waiting for an event, computing, stopped
// for the debugger), the console is ended and the stand-in's report written; the exit status says
// how the run ended.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/FourCC.h"
#include "common/HostThreads.h"
#include "common/ReadFile.h"
#include "common/StopSignals.h"
#include "common/module/KezCalls.h"
#include "common/module/KezInterface.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleGlue.h"
#include "common/module/OsGlobals.h"
#include "common/module/SystemCalls.h"
#include "common/module/SystemSignatures.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelExports.h"
#include "morvel/launch/AppLaunch.h"
#include "common/ResourceDb.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SerialLink.h"
#include "standin/os/SerialPorts.h"
#include "standin/os/StandinOs.h"
#include "standin/os/TaskLocal.h"

extern "C" uint32_t ModuleEntryPoint(uint16_t launchCode, void* param, uint16_t flags);

// SIGINT and SIGTERM wait from the first instruction on for the thread that takes them.
VANTOR_BLOCK_SIGNALS_AT_START(SIGINT, SIGTERM);

namespace {

namespace sys = vantor::sys;

constexpr char kUsage[] = "usage: morvel-run [--debug-port PORT] [--stop-at-start] app.vrx";
constexpr char kHelp[] =
    "Runs a 68K application packed by morvel-pack in Morvel and prints its result (D0).\n"
    "  --debug-port PORT  the debugger nub waits for the debugger on 127.0.0.1:PORT (0: any free\n"
    "                     port) at the application's first stop; the port is printed first\n"
    "  --stop-at-start    queues the debugger key, so that the application stops in the nub at\n"
    "                     its first SysHandleEvent call (as Ctrl+Shift+B stops it in the device\n"
    "                     window)\n"
    "Without --debug-port, VANTOR_DEBUGGER_LINK (tcp-listen:PORT, tcp:HOST:PORT or a device\n"
    "path) names the debugger's link.\n"
    "SIGINT or SIGTERM stops the application wherever it is; a second one ends at once.\n"
    "Exit status: 0 when the application ended by itself without a fatal error report; 1 when it\n"
    "ended with a fatal error report (or morvel-run could not start it); 3 when a signal cut the\n"
    "run short.\n";

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "morvel-run: %s\n", message.c_str());
    std::exit(1);
}

// ---- the host abstraction's answers ----

// The stand-in's heaps are the memory areas: the dynamic heap (the applications' stacks and
// chunks) as the dynamic area, and the storage heap (the databases) as an area
// that is readable but not writable, since its pages are read-only unless opened. The debugger
// takes these bounds (HwrMemWritable, HwrMemReadable) as the memory a stack crawl may read.
vantor::KezMemoryArea gArea[2]{};
vantor::KezMemoryAreas gAreas{0, gArea};
vantor::KezMemoryAreas* GetAreas() {
    static std::once_flag once;
    std::call_once(once, [] {
        uint32_t base = 0, size = 0;
        if (vantor::os::HeapBounds(vantor::os::kDynamicHeapID, &base, &size))
            gArea[gAreas.count++] = {1, base, size};
        if (vantor::os::HeapBounds(vantor::os::kStorageHeapID, &base, &size))
            gArea[gAreas.count++] = {0, base, size};
    });
    return &gAreas;
}
// The memory the stand-in hands an application (its heaps' chunks, the objects it registers as
// handed out) and nothing else of this process; flag bit 0 clear asks for a write.
uint32_t AreaSize(uint32_t address, uint32_t flag) {
    return vantor::os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                     !(flag & 1));
}
uint8_t IsProtected() { return 0; }
uint16_t SetProtection(uint8_t open) { return vantor::os::StorageSetWritable(open != 0) ? 0 : 1; }
void Nothing(uint32_t) {}
// Tasks (the console's) are the stand-in's threads, started here.
uint16_t TaskStart(uint32_t task, uint32_t argument) { return vantor::os::StartTask(task, argument) ? 0 : 1; }
// Set when a signal cuts the run short; a task's delay (an application sleeping in a system call)
// ends then.
std::atomic<bool> gCutShort{false};
std::mutex gCutLock;
std::condition_variable gCut;

uint16_t TaskDelay(int32_t milliseconds) {
    if (milliseconds > 0) {
        std::unique_lock<std::mutex> lock(gCutLock);
        gCut.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return gCutShort.load(); });
    }
    return 0;
}

// Kez itself is not loaded here: a call of any other of its slots is traced once and answers the
// slot's failure, so that no call jumps through an empty entry and none reads as a success:
// - a slot that answers a status answers 0x0505;
// - one that answers a count or a cookie and puts its status through its last argument (the sound
//   device's open and write, the beam's send) answers 0 and puts 0x0505 there;
// - the float service answers what it answers for a NaN operand: a NaN (the default one), 0 from a
//   compare, and from a conversion to an integer the integer-indefinite value (its low word for
//   the unsigned 32-bit ones);
// - any other answers 0 or null (nothing, for a slot without a result).
constexpr uint16_t kKezAbsent = 0x0505;

void TraceAbsent(size_t slot) {
    static std::mutex mutex;
    static std::vector<bool> traced(vantor::kKezSlots, false);
    std::lock_guard lock(mutex);
    if (slot >= traced.size() || traced[slot]) return;
    traced[slot] = true;
    const char* name = vantor::KezSlotName(static_cast<uint16_t>(slot));
    std::fprintf(stderr, "morvel-run: Kez slot %zu (%s) is not available here\n", slot, name ? name : "unnamed");
}

namespace ks = vantor::kezslot;
constexpr bool StatusThroughLast(uint16_t n) {
    return n == ks::HALSoundOpen || n == ks::HALSoundWrite || n == ks::PALExgIrLibSend;
}
constexpr bool FloatService(uint16_t n) { return n >= ks::HALFloatAddF64 && n <= ks::HALFloatU64ToF32; }
constexpr bool FloatToUnsigned(uint16_t n) {
    return n == ks::HALFloatF64ToU32 || n == ks::HALFloatF32ToU32 || n == ks::HALFloatF64ToU64 ||
           n == ks::HALFloatF32ToU64;
}
constexpr bool FloatCompare(uint16_t n) { return n >= ks::HALFloatEqF64 && n <= ks::HALFloatLtF32; }

template <uint16_t N, typename R>
R AbsentAnswer() {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, uint16_t>) {
        return kKezAbsent;
    } else if constexpr (FloatService(N) && std::is_signed_v<R>) {
        return FloatCompare(N) ? R{0} : std::numeric_limits<R>::min();
    } else if constexpr (FloatService(N) && std::is_same_v<R, uint32_t>) {
        return FloatToUnsigned(N) ? 0u : 0xFFC00000u;
    } else if constexpr (FloatService(N) && std::is_same_v<R, uint64_t>) {
        return FloatToUnsigned(N) ? uint64_t{1} << 63 : 0xFFF8000000000000u;
    } else {
        return R{};
    }
}
template <uint16_t N, typename Sig>
struct Absent;
template <uint16_t N, typename R, typename... A>
struct Absent<N, R(A...)> {
    static R Call([[maybe_unused]] A... args) {
        TraceAbsent(N);
        if constexpr (StatusThroughLast(N)) {
            static_assert(std::is_same_v<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>, uint16_t*>);
            if (uint16_t* status = std::get<sizeof...(A) - 1>(std::tie(args...))) *status = kKezAbsent;
        }
        return AbsentAnswer<N, R>();
    }
};
template <uint16_t N, typename R, typename... A>
struct Absent<N, R(A..., ...)> {
    static R Call(A..., ...) {
        TraceAbsent(N);
        return AbsentAnswer<N, R>();
    }
};
// Slots of no known signature answer 0: those the stand-in calls are served above, and the modules
// that call others are not loaded here (a native code object may reach one through the direct-call
// table).
template <size_t N>
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint32_t AbsentUntyped() {
    TraceAbsent(N);
    return 0;
}
template <size_t... N>
void FillAbsent(std::vector<vantor::ModuleProc>& t, std::index_sequence<N...>) {
    ((t[N] = reinterpret_cast<vantor::ModuleProc>(&AbsentUntyped<N>)), ...);
#define VANTOR_ABSENT_KEZ_SLOT(name, result, params) \
    t[vantor::kezslot::name] = reinterpret_cast<vantor::ModuleProc>(&Absent<vantor::kezslot::name, vantor::kezsig::name>::Call);
    VANTOR_KEZ_CALLS(VANTOR_ABSENT_KEZ_SLOT)
#undef VANTOR_ABSENT_KEZ_SLOT
}

// No LED and no vibrator here: every attribute answers "not supported" (1), as the device's own
// slots answer an attribute they lack, and the caller's value is left as it was.
uint16_t NoDeviceAttribute(uint32_t, void*) {
    return 1;
}

// Tasks: the stand-in's threads (Kez is not loaded here).
uint16_t TaskCurrentID(uint32_t* task) {
    if (!task) return vantor::kalErrBadParam;
    *task = vantor::os::CurrentTask();
    return 0;
}
uint16_t TaskInfo(uint32_t task, vantor::KALTaskInfo* info) {
    uint32_t entry = 0;
    if (!vantor::os::TaskExists(task, &entry)) return vantor::kalErrBadParam;
    if (info) *info = vantor::KALTaskInfo{0, entry, 0, 0, 0, 0, {0, 0, 0}};
    return 0;
}

// Timers: one-shot, fired in start order by one thread of their own.
class Timers {
public:
    uint16_t Create(uint32_t* id, vantor::KezTimerCallback callback, uint32_t argument) {
        if (!id || !callback) return vantor::kalErrBadParam;
        std::lock_guard<std::mutex> hold(lock_);
        *id = next_++;
        timers_[*id] = {callback, argument, false, {}};
        return 0;
    }
    uint16_t Start(uint32_t id, uint32_t milliseconds) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return vantor::kalErrBadParam;
        it->second.armed = true;
        it->second.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // A timer the host gives no thread to is not started.
        if (!thread_.joinable() && !vantor::StartThread(&thread_, [this] { Run(); })) {
            it->second.armed = false;
            return vantor::kalErrNoFreeObject;
        }
        wake_.notify_all();
        return 0;
    }
    uint16_t UserData(uint32_t id, uint32_t* argument) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = timers_.find(id);
        if (it == timers_.end() || !argument) return vantor::kalErrBadParam;
        *argument = it->second.argument;
        return 0;
    }
    uint16_t Delete(uint32_t id) {
        std::lock_guard<std::mutex> hold(lock_);
        return timers_.erase(id) ? 0 : vantor::kalErrBadParam;
    }
    // Called before the program ends: the thread stops between callbacks.
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Timer {
        vantor::KezTimerCallback callback;
        uint32_t argument;
        bool armed;
        std::chrono::steady_clock::time_point due;
    };
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stopping_) {
            auto first = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.armed && (first == timers_.end() || it->second.due < first->second.due)) first = it;
            if (first == timers_.end()) {
                wake_.wait(hold);
                continue;
            }
            if (first->second.due > std::chrono::steady_clock::now()) {
                wake_.wait_until(hold, first->second.due);
                continue;
            }
            first->second.armed = false;
            const Timer t = first->second;
            hold.unlock();
            t.callback(t.argument);
            hold.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::map<uint32_t, Timer> timers_;
    uint32_t next_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};
Timers gTimers;
uint16_t TimerCreate(uint32_t* id, uint32_t, vantor::KezTimerCallback callback, uint32_t argument) {
    return gTimers.Create(id, callback, argument);
}
uint16_t TimerStart(uint32_t id, uint32_t milliseconds) { return gTimers.Start(id, milliseconds); }
uint16_t TimerUserData(uint32_t id, uint32_t* argument) { return gTimers.UserData(id, argument); }
uint16_t TimerDelete(uint32_t id) { return gTimers.Delete(id); }
void Nothing2(uint32_t, uint32_t) {}

vantor::ModuleProc* KezTable() {
    static std::vector<vantor::ModuleProc> table = [] {
        std::vector<vantor::ModuleProc> t(vantor::kKezSlots, nullptr);
        FillAbsent(t, std::make_index_sequence<vantor::kKezSlots>());
        // Without Kez's own tasks the stand-in runs tasks as threads of its own: it looks for
        // these two entries and takes their absence for that.
        t[vantor::kezslot::KALTaskCreate] = nullptr;
        t[vantor::kezslot::KALTaskDelete] = nullptr;
        auto put = [&](uint16_t slot, auto* function) { t[slot] = reinterpret_cast<vantor::ModuleProc>(function); };
        put(vantor::kezslot::HALMemoryGetAreas, &GetAreas);
        put(vantor::kezslot::HALMemoryGetAreaSize, &AreaSize);
        put(vantor::kezslot::HALMemoryIsProtected, &IsProtected);
        put(vantor::kezslot::HALMemorySetProtection, &SetProtection);
        put(vantor::kezslot::KALNullEntry151, &Nothing);
        put(vantor::kezslot::HALNullEntry173, &Nothing2);
        put(vantor::kezslot::KALTaskGetCurrentID, &TaskCurrentID);
        put(vantor::kezslot::KALTaskGetInfo, &TaskInfo);
        put(vantor::kezslot::KALTimerCreate, &TimerCreate);
        put(vantor::kezslot::KALTimerStart, &TimerStart);
        put(vantor::kezslot::KALTimerGetUserData, &TimerUserData);
        put(vantor::kezslot::KALTimerDelete, &TimerDelete);
        // The task-local value that native direct calls keep their runtime records in.
        put(vantor::kezslot::HALNullEntry272, &vantor::os::TaskLocalCreate);
        put(vantor::kezslot::HALNullEntry273, &vantor::os::TaskLocalGet);
        put(vantor::kezslot::HALNullEntry274, &vantor::os::TaskLocalSet);
        put(vantor::kezslot::KALTaskDelay, &TaskDelay);
        put(vantor::kezslot::KALTaskStart, &TaskStart);
        for (uint16_t slot : {vantor::kezslot::HALLedGetAttribute, vantor::kezslot::HALVibratorGetAttribute,
                              vantor::kezslot::HALLedSetAttribute, vantor::kezslot::HALVibratorSetAttribute})
            put(slot, &NoDeviceAttribute);
        return t;
    }();
    return table.data();
}

// SIGINT and SIGTERM are taken by one thread: every 68K run is asked to stop (a run that computes
// ends at its next poll), an application that waits for an event gets appStopEvent, and the lines
// are closed, so that a nub waiting for the debugger and the console let go. A second signal ends
// the process at once.
//
// The watcher's stop work and the program's end exclude each other: the application can end
// while the watcher still posts its event, and the event queue must not be destroyed under it;
// a signal that comes once the program ends finds it ending and leaves it to end.
constexpr int kExitCutShort = 3;
std::mutex gStopWork;
bool gEnding = false;

bool WatchSignals(const sigset_t& signals) {
    return vantor::StartDetachedThread([signals] {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) return;
        {
            std::lock_guard<std::mutex> work(gStopWork);
            if (!gEnding) {
                {
                    std::lock_guard<std::mutex> lock(gCutLock);
                    gCutShort = true;
                }
                gCut.notify_all();
                std::fprintf(stderr, "morvel-run: %s, stopping the application\n",
                             signal == SIGINT ? "interrupted" : "terminated");
                morvel::MorvelStopAllRuns();
                vantor::os::SerialLinesClose();
                vantor::SysEventType stop{};
                stop.eType = 22;  // appStopEvent
                sys::EvtAddEventToQueue(&stop);
            }
        }
        if (sigwait(&signals, &signal) != 0) return;
        std::fprintf(stderr, "morvel-run: second signal, stopping now\n");
        _exit(128 + signal);
    });
}

uint32_t Install(const std::string& path) {
    std::string bytes;
    if (!vantor::ReadWholeFile(path, &bytes)) Die("cannot read " + path);
    vantor::ResourceDb db;
    std::string error;
    if (!vantor::ResourceDbParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &db, &error))
        Die(path + ": " + error);
    // Installed as the OS imports a database file: its resources in the storage heap, its
    // attributes as the file gives them (an application is a resource database, and the data
    // manager's callers tell one by its attributes).
    uint32_t id = 0;
    if (vantor::os::CreateDatabaseFromImage(bytes.data(), static_cast<uint32_t>(bytes.size()), &id) != 0)
        Die(path + ": no memory for its resources");
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    std::string app;
    long debugPort = -1;
    bool stopAtStart = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        }
        if (a == "--debug-port") {
            if (i + 1 >= argc) Die("--debug-port needs a port number");
            char* end = nullptr;
            debugPort = std::strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || debugPort < 0 || debugPort > 0xFFFF)
                Die(std::string("--debug-port needs a port number, not ") + argv[i]);
        } else if (a == "--stop-at-start") {
            stopAtStart = true;
        } else if (a.size() > 1 && a[0] == '-') {
            Die("unknown option " + a + "\n" + kUsage);
        } else if (app.empty()) {
            app = a;
        } else {
            Die(kUsage);
        }
    }
    if (app.empty()) Die(kUsage);

    // Blocked since the start (above), so that every thread inherits the mask and only the
    // watcher takes these signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);

    vantor::glue::SetSystemTable(vantor::os::SystemTable());
    vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, KezTable(), vantor::kKezSlots);
    // No resource cache: the stand-in has no translation for 68K UI resources.
    vantor::os::ScriptResult(vantor::os::Library::System, vantor::sysslot::SysIsEmulationAllowed, 0);
    vantor::os::CaptureOutput(false);
    if (debugPort >= 0) {
        uint16_t port = vantor::os::DebuggerLinkListen(static_cast<uint16_t>(debugPort));
        if (!port) Die("cannot listen on port " + std::to_string(debugPort));
        std::printf("debugger port %u\n", port);
        std::fflush(stdout);
    }

    if (!WatchSignals(signals)) Die("the host refused a thread (to take SIGTERM and SIGINT)");
    uint32_t id = Install(app);
    vantor::os::SetCurrentAppDatabase(id);
    uint32_t ref = sys::DmOpenDatabaseByID(id, 1);
    std::memcpy(static_cast<uint8_t*>(sys::SysGetTaskRecord()) + vantor::kTaskRecordAppDbRef, &ref, 4);
    if (morvel::EmulatorOpen() != 0) Die("the 68K environment did not open");
    // Launches the OS makes (sub-launches, alarms, notifications) run through the Morvel linked in.
    vantor::os::SetEmulatorEntry(&ModuleEntryPoint);
    vantor::os::SetEmulatorTable(morvel::MorvelExportTable());
    if (stopAtStart) {
        vantor::SysEventType key{};
        key.eType = 4;  // keyDownEvent
        const uint16_t character = 0x0102, modifiers = 0x0008;
        std::memcpy(key.data, &character, 2);
        std::memcpy(key.data + 4, &modifiers, 2);
        sys::EvtAddEventToQueue(&key);
    }
    uint32_t result = ModuleEntryPoint(0, nullptr, morvel::kLaunchNewGlobals);
    {
        std::lock_guard<std::mutex> work(gStopWork);
        gEnding = true;
    }
    // Every task of the environment ends before the program's static objects go: the console
    // leaves its receive once the lines are closed.
    vantor::os::SerialLinesClose();
    morvel::EmulatorClose();
    gTimers.Stop();
    std::printf("result %lu (0x%lx)\n", static_cast<unsigned long>(result), static_cast<unsigned long>(result));
    if (gCutShort) return kExitCutShort;
    // A run that ended through a report (an illegal instruction, a stack overflow...) is not an
    // application that ended by itself.
    return morvel::LastLaunchEnd() == 0 ? 0 : 1;
}
