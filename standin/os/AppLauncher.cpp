// The OS's application launcher, reduced to what the system's main job needs: a 68K application
// database runs through Morvel, the 68K application environment, once Kez's loader has loaded it.
// Morvel's global context is opened once (its export slot 0); each launch makes the application's
// database the current one, opens it as the OS does before it calls the module, and calls
// Morvel's module entry with a normal launch and new globals.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/module/A68kCalls.h"
#include "common/module/A68kSlots.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleInterface.h"
#include "common/module/OsGlobals.h"
#include "common/module/SystemCalls.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/Notify.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kLaunchFlagNewGlobals = 0x04, kLaunchFlagUiApp = 0x08;

// This OS runs 68K applications: Morvel keeps their UI translations in a resource cache.
uint8_t StandinSysIsEmulationAllowed() { return 1; }
VANTOR_OS_SLOT(SysIsEmulationAllowed, StandinSysIsEmulationAllowed)

void Trace(const std::string& text) {
    reinterpret_cast<syssig::SysTrace*>(SystemTable()[sysslot::SysTrace])(0x0100, "OS launcher: %s",
                                                                          text.c_str());
}

ModuleEntryPointProc gLinkedEntry = nullptr;  // SetEmulatorEntry
std::atomic<ModuleProc*> gEmulatorTable{nullptr};  // SetEmulatorTable
thread_local ModuleProc* tLaunchTable = nullptr;  // the table of the launch that runs on this task

// Makes Morvel's table the one the UI library tells while a launch runs on this task, unless an
// outer launch of the task set it: a launch on another task neither sets nor clears it.
struct EmulatorTableScope {
    bool set = false;
    explicit EmulatorTableScope(ModuleProc* table) {
        set = table && !tLaunchTable;
        if (set) tLaunchTable = table;
    }
    ~EmulatorTableScope() {
        if (set) tLaunchTable = nullptr;
    }
    EmulatorTableScope(const EmulatorTableScope&) = delete;
    EmulatorTableScope& operator=(const EmulatorTableScope&) = delete;
};

// The module entry of Morvel as Kez's loader loaded it; null when it is not loaded.
ModuleEntryPointProc LoadedEmulatorEntry(ModuleProc** table) {
    ModuleProc* kez = KezTable();
    uint32_t refNum = 0;
    ModuleProc* morvel = LoadedModuleTable(FourCC("libr"), FourCC("a68k"), &refNum);
    if (table) *table = morvel;
    if (!kez || !morvel) return nullptr;
    uint32_t entry = 0;
    auto entries = reinterpret_cast<kezsig::RALGetEntryAddresses*>(kez[kezslot::RALGetEntryAddresses]);
    if (entries(refNum, 0xFFFFFFFF, 0xFFFFFFFF, &entry) != 0 || !entry) return nullptr;
    return reinterpret_cast<ModuleEntryPointProc>(static_cast<uintptr_t>(entry));
}

// Launches nest on a task (a launch made by a launched application); the outermost one's end drops
// the memory semaphore's holds taken during it and not released.
thread_local int tLaunchDepth = 0;

// Runs database `dbID` through Morvel's module entry with a launch code, a parameter block and
// launch flags, as the current application with its database open; with `putBack` the current
// application and its open database are put back afterwards.
uint32_t RunThroughEmulator(ModuleEntryPointProc moduleEntry, uint32_t dbID, uint16_t code, void* params,
                            uint16_t flags, bool putBack) {
    uint16_t card = 0;
    uint32_t previous = 0;
    reinterpret_cast<syssig::SysCurAppDatabase*>(SystemTable()[sysslot::SysCurAppDatabase])(&card, &previous);
    SetCurrentAppDatabase(dbID);
    auto open = reinterpret_cast<syssig::DmOpenDatabaseByID*>(SystemTable()[sysslot::DmOpenDatabaseByID]);
    uint32_t ref = open(dbID, 1);
    auto* record = static_cast<uint8_t*>(reinterpret_cast<syssig::SysGetTaskRecord*>(
        SystemTable()[sysslot::SysGetTaskRecord])());
    uint32_t previousRef = 0;
    if (record) {
        std::memcpy(&previousRef, record + kTaskRecordAppDbRef, 4);
        std::memcpy(record + kTaskRecordAppDbRef, &ref, 4);
    }
    const MemSemaphoreHolds held = tLaunchDepth == 0 ? MemSemaphoreHeld() : MemSemaphoreHolds{};
    ++tLaunchDepth;
    uint32_t result = moduleEntry(code, params, flags);
    if (--tLaunchDepth == 0 && MemSemaphoreDropTo(held))
        Trace("the memory semaphore that the application still held is released");
    if (!putBack) return result;
    if (record) std::memcpy(record + kTaskRecordAppDbRef, &previousRef, 4);
    if (ref) reinterpret_cast<syssig::DmCloseDatabase*>(SystemTable()[sysslot::DmCloseDatabase])(ref);
    SetCurrentAppDatabase(previous);
    return result;
}

// Whether database `dbID` holds 68K code ('code' 1) that Morvel can run; dmErrCantFind if not.
uint16_t CheckRunnable(uint32_t dbID, ModuleEntryPointProc entry) {
    auto table = SystemTable();
    uint32_t ref = reinterpret_cast<syssig::DmOpenDatabaseByID*>(table[sysslot::DmOpenDatabaseByID])(dbID, 1);
    if (!ref) return dmErrCantFind;
    const bool has68KCode =
        reinterpret_cast<syssig::DmFindResource*>(table[sysslot::DmFindResource])(ref, FourCC("code"), 1, nullptr) !=
        0xFFFF;
    reinterpret_cast<syssig::DmCloseDatabase*>(table[sysslot::DmCloseDatabase])(ref);
    if (!has68KCode || !entry) {
        Trace(has68KCode ? "no 68K application environment runs the database" : "the database holds no 68K code");
        return dmErrCantFind;
    }
    return 0;
}

// A plug-in (slot 498): a database of 68K code ('code' 1) runs through Morvel with the launch
// code and the parameter block, in the caller's task; the plug-in's answer is the result.
uint16_t StandinSysAppLaunchPlugin(uint32_t dbID, uint16_t code, void* params, uint32_t* result) {
    return LaunchDatabase(dbID, code, params, 0, result);
}
VANTOR_OS_SLOT(SysAppLaunchPlugin, StandinSysAppLaunchPlugin)

}  // namespace

uint16_t LaunchDatabase(uint32_t dbID, uint16_t code, void* params, uint16_t flags, uint32_t* result) {
    if (result) *result = 0;
    dbID = StoreIDFromLocalID(dbID);  // as slot 87 answers it
    ModuleProc* table = nullptr;
    ModuleEntryPointProc entry = gLinkedEntry ? gLinkedEntry : LoadedEmulatorEntry(&table);
    if (uint16_t err = CheckRunnable(dbID, entry)) return err;
    EmulatorTableScope scope(table);
    uint32_t answer = RunThroughEmulator(entry, dbID, code, params, flags, true);
    if (result) *result = answer;
    return 0;
}

namespace {

// Slot 499: a sub-launch of an application in the caller's task.
uint16_t StandinSysAppLaunch(uint16_t, uint32_t dbID, uint16_t flags, uint16_t code, void* params, uint32_t* result) {
    return LaunchDatabase(dbID, code, params, flags, result);
}
VANTOR_OS_SLOT(SysAppLaunch, StandinSysAppLaunch)

// Slot 506: every application database is launched with the code and the block, one after another.
uint16_t StandinSysBroadcastActionCode(uint16_t code, void* params) {
    std::vector<uint32_t> applications;
    FindDatabaseID([&](const DatabaseEntry& db) {
        if (db.type == FourCC("appl")) applications.push_back(db.id);
        return false;
    });
    for (uint32_t id : applications) {
        uint32_t result = 0;
        LaunchDatabase(id, code, params, 0, &result);
    }
    return 0;
}
VANTOR_OS_SLOT(SysBroadcastActionCode, StandinSysBroadcastActionCode)

// The application to run when the current one has stopped (slot 575), with its code and block;
// the block is the OS's and is freed after that run.
struct PendingSwitch {
    std::mutex mutex;
    bool pending = false;
    uint32_t dbID = 0;
    uint16_t code = 0;
    void* params = nullptr;
};
PendingSwitch& Switch() {
    static PendingSwitch pending;
    return pending;
}

constexpr uint16_t kAppStopEvent = 22;

void QueueStop() {
    SysEventType stop{};
    stop.eType = kAppStopEvent;
    OsCall<syssig::EvtAddEventToQueue>(sysslot::EvtAddEventToQueue, &stop);
}

// Asks the running application to stop (an application-stop event); the launcher then runs `dbID`.
// With none running, the OS's own loop takes the event and has the launcher run it. A switch asked
// before the first one ran takes its place.
uint16_t StandinSysUIAppSwitchWithBlock(uint16_t, uint32_t dbID, uint16_t code, void* params) {
    dbID = StoreIDFromLocalID(dbID);
    if (!FindDatabaseID([&](const DatabaseEntry& db) { return db.id == dbID; })) return dmErrCantFind;
    void* dropped = nullptr;
    {
        std::lock_guard lock(Switch().mutex);
        auto& s = Switch();
        if (s.pending) dropped = s.params;
        s.pending = true;
        s.dbID = dbID;
        s.code = code;
        s.params = params;
    }
    if (dropped && dropped != params) OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, dropped);
    QueueStop();
    return 0;
}
VANTOR_OS_SLOT(SysUIAppSwitchWithBlock, StandinSysUIAppSwitchWithBlock)

// Slot 576: the busy count of the user interface; `set` raises it (value true) or lowers it, and
// the count is answered.
std::atomic<uint16_t> gUiBusy{0};
uint16_t StandinSysUIBusy(uint8_t set, uint8_t value) {
    if (!set) return gUiBusy;
    if (value) return ++gUiBusy;
    uint16_t current = gUiBusy;
    while (current && !gUiBusy.compare_exchange_weak(current, static_cast<uint16_t>(current - 1))) {
    }
    return gUiBusy;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysUIBusy, StandinSysUIBusy)

bool SwitchAsked() {
    std::lock_guard lock(Switch().mutex);
    return Switch().pending;
}

// Takes the switch asked for, if any.
bool TakeSwitch(uint32_t* dbID, uint16_t* code, void** params) {
    std::lock_guard lock(Switch().mutex);
    auto& s = Switch();
    if (!s.pending) return false;
    s.pending = false;
    *dbID = s.dbID;
    *code = s.code;
    *params = s.params;
    s.params = nullptr;
    return true;
}

}  // namespace

void ResetLauncher() {
    std::lock_guard lock(Switch().mutex);
    Switch().pending = false;
    Switch().params = nullptr;
    gUiBusy = 0;
    gEmulatorTable = nullptr;
}

void SetEmulatorEntry(ModuleEntryPointProc entry) { gLinkedEntry = entry; }
void SetEmulatorTable(ModuleProc* table) {
    gEmulatorTable = table;
}

void EmulatorFormDeleted(void* form) {
    if (ModuleProc* table = tLaunchTable ? tLaunchTable : gEmulatorTable.load())
        reinterpret_cast<a68ksig::A68kFormDeleted*>(table[a68kslot::A68kFormDeleted])(form);
}

namespace {

// One run of an application as the UI application, traced with its result. Application-stop
// events are meant for the application that runs when they are queued: those queued before its
// start are dropped then (and those left at its end are dropped by SetApplicationRunning(false)),
// so a stop meant for one never ends the next. A switch asked in between stops it anew.
uint32_t RunApplication(ModuleEntryPointProc moduleEntry, const std::string& name, uint32_t dbID, uint16_t code,
                        void* params) {
    SetApplicationRunning(true);
    if (SwitchAsked()) QueueStop();
    uint32_t result =
        RunThroughEmulator(moduleEntry, dbID, code, params, kLaunchFlagNewGlobals | kLaunchFlagUiApp, false);
    SetApplicationRunning(false);
    char line[96];
    std::snprintf(line, sizeof line, "%s ended with 0x%X", name.c_str(), result);
    Trace(line);
    return result;
}

// Morvel's module entry once its global context is open (its export table in *table); null (traced)
// when it cannot run applications. Opened on every launch: an open environment answers at once, and one loaded again
// after a reset (its module unloaded at the shutdown) opens anew.
ModuleEntryPointProc OpenEmulator(ModuleProc** table) {
    ModuleProc*& morvel = *table;
    ModuleEntryPointProc moduleEntry = LoadedEmulatorEntry(&morvel);
    if (!morvel) {
        Trace("no 68K application environment is installed");
        return nullptr;
    }
    if (reinterpret_cast<uint16_t (*)()>(morvel[a68kslot::EmulatorOpen])() != 0) {
        Trace("the 68K application environment did not open");
        return nullptr;
    }
    if (!moduleEntry) Trace("the 68K application environment has no module entry");
    return moduleEntry;
}

// Runs the application each switch asks for (slot 575), one after the other, while one is asked
// and no quit is held; answers the last one's result, `result` when none ran. Without Morvel's
// entry a switch is dropped.
uint32_t RunSwitches(ModuleEntryPointProc moduleEntry, uint32_t result) {
    uint32_t dbID = 0;
    uint16_t code = 0;
    void* params = nullptr;
    while (!QuitHeld() && TakeSwitch(&dbID, &code, &params)) {
        std::string next = "database";
        FindDatabaseID([&](const DatabaseEntry& db) {
            if (db.id == dbID) next = db.name;
            return db.id == dbID;
        });
        if (!moduleEntry) {
            Trace("not switching to " + next);
        } else {
            Trace("switching to " + next);
            // The application that ended leaves its database open for the OS: it is closed now.
            if (auto* record = static_cast<uint8_t*>(OsCall<syssig::SysGetTaskRecord>(sysslot::SysGetTaskRecord))) {
                uint32_t ref = 0;
                std::memcpy(&ref, record + kTaskRecordAppDbRef, 4);
                if (ref) OsCall<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, ref);
                std::memset(record + kTaskRecordAppDbRef, 0, 4);
            }
            result = RunApplication(moduleEntry, next, dbID, code, params);
        }
        if (params) OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, params);
    }
    return result;
}

}  // namespace

uint32_t LaunchApplication(const char* name) {
    ModuleProc* morvel = nullptr;
    ModuleEntryPointProc moduleEntry = OpenEmulator(&morvel);
    if (!moduleEntry) return 0;
    uint32_t dbID = FindDatabaseID([&](const DatabaseEntry& db) { return db.name == name; });
    if (!dbID) {
        Trace(std::string("no application named ") + name);
        return 0;
    }
    // A quit taken while the OS booted is the OS's to act on: an application started now would
    // only be stopped again, and one that never asks for an event would hold the shutdown up.
    if (QuitHeld()) {
        Trace(std::string("a quit is asked: not launching ") + name);
        return 0;
    }
    Trace(std::string("launching ") + name);
    EmulatorTableScope scope(morvel);
    uint32_t result = RunApplication(moduleEntry, name, dbID, 0, nullptr);
    // An application that asked for another (slot 575) is followed by it, and so on.
    return RunSwitches(moduleEntry, result);
}

void LaunchSwitchedApplication() {
    if (!SwitchAsked() || QuitHeld()) return;
    ModuleProc* morvel = nullptr;
    ModuleEntryPointProc moduleEntry = OpenEmulator(&morvel);
    EmulatorTableScope scope(morvel);
    RunSwitches(moduleEntry, 0);
}

}  // namespace vantor::os
