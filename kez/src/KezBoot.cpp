// The start and stop sequence of Kez: Boot and Shutdown (exported to the host program), the init
// stage that threads wait on (export slots 98 and 198), the OS main task, and the exit requests
// through which the OS, the error dialog and the remote-access server end or restart the OS
// (export slots 88 and 207).
#include "kez/src/KezBoot.h"

#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/FourCC.h"
#include "common/module/SystemCalls.h"
#include "kez/src/HALErrDisplay.h"
#include "kez/src/HALEvent.h"
#include "kez/src/HALMemory.h"
#include "kez/src/KAL.h"
#include "kez/src/KezGlobals.h"
#include "kez/src/KezModule.h"
#include "kez/src/KezServices.h"
#include "kez/src/Locks.h"
#include "kez/src/RAL.h"

using namespace vantor;

namespace kez {
namespace {

using OsMain = void (*)(uint8_t hardReset);
OsMain gOsMain;
uint32_t gMainTask;
// Whether this boot's OS main function got control, and whether the OS finished starting: a boot
// that ends before either is an interrupted start, not a crash.
std::atomic<bool> gOsRan, gOsStarted;
// Whether this boot's main task was started, and whether the OS main function has returned.
std::atomic<bool> gMainStarted, gMainEnded;
// How long a shutdown waits for an OS that got its shutdown key late (it was asked while the OS
// booted) to shut its applications down before its tasks are ended.
constexpr uint32_t kLateShutdownMilliseconds = 10000;

void SetHostState(uint32_t state) {
    if (gKez.hostStatus) gKez.hostStatus->state = state;
}

void HALSetInitStage(uint32_t stage) {
    {
        Locked lock(&gKez.initStageLock);
        gKez.initStage = stage;
        if (stage == 2) sys::FtrSet(FourCC("qel_"), 0, 0x01003000);
        pthread_cond_broadcast(&gKez.initStageCondition);
    }
    sched_yield();
    if (stage == 5) gOsStarted = true;
    if (stage == 5 && !PrvHALMemoryCrashFileMissing() && unlink(PrvHALMemoryCrashFile()) != 0)
        sys::ErrDisplayFileLineMsg("Kez/Linux/HAL/Src/HALReset", 344,
                                   "HALSetInitStage(): Can't remove crash-detection file");
    if (stage < 5 || PrvGRASServerIsRunning()) return;
    // The host learns "up" at stage 5 and "ended" from stage 6 on. A shutdown may reach stage 6
    // while the task that set stage 5 is still on its way here: "up" is written only while the
    // stage is still 5, so it never follows "ended".
    Locked lock(&gKez.initStageLock);
    if (stage == 5 && gKez.initStage == 5) SetHostState(2);
    if (stage >= 6) SetHostState(3);
}
KEZ_SLOT(HALSetInitStage, HALSetInitStage)

uint32_t HALWaitForInitStage(uint32_t stage) {
    Locked lock(&gKez.initStageLock);
    while (gKez.initStage < stage) pthread_cond_wait(&gKez.initStageCondition, &gKez.initStageLock);
    return gKez.initStage;
}
KEZ_SLOT(HALWaitForInitStage, HALWaitForInitStage)

void MainTask(uint32_t hardReset) {
    gOsRan = true;
    if (gOsMain) gOsMain(hardReset != 0);
    {
        Locked lock(&gKez.initStageLock);
        gMainEnded = true;
        pthread_cond_broadcast(&gKez.initStageCondition);
    }
    PrvKezExitRequest(kExitOsMainReturned, 0);
}

// An exit asked while the OS booted reached it only once it set its key handler: the OS may still
// be starting, or running an application that has yet to take its stop event. It is given time to
// reach stage 7 (or to return) before the shutdown ends its tasks, as an exit asked of a running
// OS waits for stage 7 when it is asked.
void AwaitLateShutdownKey() {
    if (!gMainStarted || !PrvHALEventShutdownKeyWasOwed()) return;
    KEZ_CALL(HALTrace, 0xF100,
             "Shutdown(): waiting for the OS to take the shutdown key asked while it booted.");
    timespec deadline = DeadlineAfter(kLateShutdownMilliseconds);
    bool done;
    {
        Locked lock(&gKez.initStageLock);
        while (gKez.initStage < 7 && !gMainEnded &&
               ConditionWaitUntil(&gKez.initStageCondition, &gKez.initStageLock, deadline) !=
                   ETIMEDOUT) {
        }
        done = gKez.initStage >= 7 || gMainEnded;
    }
    KEZ_CALL(HALTrace, 0xF100,
             done ? "Shutdown(): the OS shut its applications down."
                  : "Shutdown(): the OS did not shut its applications down in time.");
}

// Whether the calling task is 'main', and its id when it is a task.
bool CallingTask(uint32_t* id) {
    if (KEZ_CALL(KALTaskGetCurrentID, id) != 0) return false;
    KALTaskInfo info;
    return KEZ_CALL(KALTaskGetInfo, *id, &info) == 0 && info.name == FourCC("main");
}

void HALReset(uint8_t hard) {
    KEZ_CALL(HALTrace, 0xFF00, "HALReset(%s)", hard ? "HARD" : "SOFT");
    uint32_t id = 0;
    bool isMain = CallingTask(&id);
    bool found = id != 0xBADBABAD && id != 0;
    // The main task itself must process the shutdown key, so it does not wait for it.
    PrvKezExitRequest(hard ? kExitHardReset : kExitSoftReset, isMain ? 0 : 1);
    if (found) KEZ_CALL(KALTaskDelete, id);
}
KEZ_SLOT(HALReset, HALReset)

void HALQuit(uint8_t flag) {
    KEZ_CALL(HALTrace, 0xFF00, "HALQuit");
    uint32_t id = 0;
    bool isMain = CallingTask(&id);
    bool found = id != 0xBADBABAD && id != 0;
    bool wait = !(isMain && flag == 0);
    PrvKezExitRequest(kExitQuit, wait ? 1 : 0);
    if (wait && found) KEZ_CALL(KALTaskDelete, id);
}
KEZ_SLOT(HALQuit, HALQuit)

uint16_t PrvKezInitialize(bool hardReset) {
    PrvHALInfoInitialize();
    KEZ_CALL(HALDisplayInitialize);
    PrvKALMutexInitialize();
    PrvKALSemaphoreInitialize();
    // The services' results are not examined, but for the threads the OS cannot go without: a
    // host that refuses them ends the start with a message rather than an OS that never runs.
    if (PrvKALTaskInitialize() != 0)
        PrvKezHostRefused("the OS does not start: the host refused the thread that creates its tasks");
    PrvHALPowerInitialize();
    PrvKALMailboxInitialize();
    PrvKALEventGroupInitialize();
    if (PrvKALTimerInitialize() != 0)
        PrvKezHostRefused("the OS does not start: the host refused a thread for its timer task");
    PrvHALEventClearHandlers();
    PrvHALEventInitializePen();
    PrvHALEventInitializeKeys();
    if (PrvHALTimeInitialize(hardReset) != 0)
        PrvKezHostRefused("the OS does not start: the host refused a thread for its housekeeping task");
    PrvHALAutoOffInitialize();
    PrvHALLedVibratorInitialize();
    PrvPALInitialize();
    PrvHALTesterInitialize();
    PrvHALVirtualMouseStart();
    return 0;
}

uint16_t PrvKezDispose() {
    PrvPALExgIrCloseDialogs();
    // The mixing task ends by itself, rather than by its task's deletion in the middle of a
    // device write.
    PrvHALSoundStopMixer();
    PrvKALTaskDispose();
    PrvHALVirtualMouseStop();
    PrvPALDispose();
    PrvHALTesterDispose();
    PrvHALLedVibratorOff();
    PrvHALSoundDispose();
    PrvHALTimeDispose();
    PrvKALTimerDispose();
    PrvKALEventGroupDispose();
    PrvKALMailboxDispose();
    PrvKALSemaphoreDispose();
    PrvKALMutexDispose();
    KEZ_CALL(HALDisplayDispose);
    return 0;
}

}  // namespace

void PrvKezHostRefused(const char* message) {
    KEZ_CALL(HALTrace, 0xFF00, "%s", message);
    std::fflush(nullptr);
    PrvKezHostRefusedNow(message);
}

void PrvKezHostRefusedNow(const char* message) {
    // Only calls a signal handler may make: the message, the crash-detection file, the end.
    auto put = [](const char* text) {
        for (size_t left = std::strlen(text); left > 0;) {
            const ssize_t n = write(STDERR_FILENO, text, left);
            if (n <= 0) break;
            text += n;
            left -= static_cast<size_t>(n);
        }
    };
    put("Kez: ");
    put(message);
    put("\n");
    PrvHALMemoryUncountStart();
    _exit(1);
}

}  // namespace kez

using namespace kez;

extern "C" {

VANTOR_EXPORT void PrvKezInstallVantorOSMain(void (*osMain)(uint8_t hardReset)) { gOsMain = osMain; }

VANTOR_EXPORT uint16_t Boot(uint8_t hardReset, uint8_t startRemoteAccess) {
    KEZ_CALL(HALSetInitStage, 0);
    KEZ_CALL(HALTrace, 0xFF00, "Boot - Reset type: %s", hardReset ? "HARD" : "SOFT");
    gOsRan = gOsStarted = gMainStarted = gMainEnded = false;
    PrvRALInitialize();
    PrvKezInitialize(hardReset != 0);
    PrvHALMemoryInitialize(&hardReset);
    if (startRemoteAccess) PrvGRASServerStart();
    KALTaskCreationRecord record{0, MainTask, 4096, 100, FourCC("main")};
    if (KEZ_CALL(KALTaskCreate, &gMainTask, &record) == 0)
        gMainStarted = KEZ_CALL(KALTaskStart, gMainTask, hardReset) == 0;
    // Without its main task the OS would never run, and nothing would say so.
    if (!gMainStarted) PrvKezHostRefused("the OS does not start: the host refused a thread for its main task");
    return 0;
}

VANTOR_EXPORT uint16_t Shutdown() {
    KEZ_CALL(HALTrace, 0xFF00, "Shutdown initiated");
    AwaitLateShutdownKey();
    PrvGRASServerStop();
    KEZ_CALL(HALSetInitStage, 6);
    PrvHALEventClearHandlers();
    KEZ_CALL(HALTrace, 0xFF00, "PrvKezDispose returned %d", PrvKezDispose());
    KEZ_CALL(HALTrace, 0xFF00, "PrvRALDispose returned %d", PrvRALDispose());
    // Stopped before the OS got control: the storage is as this start found it, so the start is
    // not counted towards the crash detection.
    if (!gOsRan && !gOsStarted) {
        KEZ_CALL(HALTrace, 0xFF00, "Shutdown(): the OS did not run - this start is not counted as a crash");
        PrvHALMemoryUncountStart();
    }
    uint16_t status = PrvHALMemoryDispose();
    KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryDispose returned %d", status);
    return status;
}

VANTOR_EXPORT void PrvKezExitRequest(int32_t type, uint8_t wait) {
    KEZ_CALL(HALTrace, 0xFF00, "PrvKezExitRequest(): Type %d", type);
    Locked lock(&gKez.exitLock);
    if (gKez.exitType != -1) return;  // the first request wins
    gKez.exitType = type;
    if (type > 0) {
        PrvHALErrDisplayExitPending();
        // Without the OS's key handler yet (it is booting) the key is owed to it until it sets one.
        bool posted = PrvHALEventPostShutdownKey() == 0;
        if (posted && wait) {
            KEZ_CALL(HALTrace, 0xF100, "PrvKezExitRequest(): vchrShutdown enqueued.");
            timespec deadline = DeadlineAfter(1000);
            bool done;
            {
                Locked stageLock(&gKez.initStageLock);
                while (gKez.initStage < 7 &&
                       ConditionWaitUntil(&gKez.initStageCondition, &gKez.initStageLock, deadline) != ETIMEDOUT) {
                }
                done = gKez.initStage >= 7;
            }
            KEZ_CALL(HALTrace, 0xF100, done ? "PrvKezExitRequest(): App shutdown succeeded."
                                            : "PrvKezExitRequest(): App shutdown failed.");
        }
    }
    pthread_cond_broadcast(&gKez.exitCondition);
}

VANTOR_EXPORT int32_t PrvKezWaitForExitRequest() {
    Locked lock(&gKez.exitLock);
    while (gKez.exitType == -1) pthread_cond_wait(&gKez.exitCondition, &gKez.exitLock);
    return gKez.exitType;
}

}  // extern "C"
