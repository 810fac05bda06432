// The auto-off timer (system slots 179, 180 and 562): this OS never turns itself off for want of
// activity on its own, but it keeps the time the system and the running application ask for and
// hands the system's time to Kez's power manager, which sleeps when it runs out. Long waits of the
// modules (a login script on a serial line) reset the timer as they would on a device.
#include <mutex>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t evtErrParamErr = 0x0701;

// What the application set beside the system's time (slot 180's commands).
enum AutoOffCommand : uint8_t { SetAtLeast, SetExactly, SetAtMost, SetDefault, ResetTimer };

struct AutoOff {
    std::mutex mutex;
    bool known = false;          // the times below were read from Kez
    uint16_t systemSeconds = 0;  // the user's setting (slot 562); 0: never
    uint16_t seconds = 0;        // in force
};

AutoOff& A() {
    static AutoOff autoOff;
    return autoOff;
}

// The times, taken on first use (with the lock held) from what Kez's power manager holds: the
// host's option.
void Load(AutoOff& a) {
    if (a.known) return;
    a.known = true;
    if (ModuleProc* kez = KezTable())
        a.systemSeconds = a.seconds =
            reinterpret_cast<kezsig::HALPowerGetAutoOffTime*>(kez[kezslot::HALPowerGetAutoOffTime])();
}

// Hands the time in force to Kez (0: never).
void Apply(uint16_t seconds) {
    if (ModuleProc* kez = KezTable())
        reinterpret_cast<kezsig::HALPowerSetAutoOffTime*>(kez[kezslot::HALPowerSetAutoOffTime])(seconds);
}

uint16_t StandinEvtResetAutoOffTimer() { return 0; }
VANTOR_OS_SLOT(EvtResetAutoOffTimer, StandinEvtResetAutoOffTimer)

// Sets the system's time in seconds (0: never) and answers the one before.
uint16_t StandinSysSetAutoOffTime(uint16_t seconds) {
    std::lock_guard lock(A().mutex);
    Load(A());
    const uint16_t previous = A().systemSeconds;
    A().systemSeconds = A().seconds = seconds;
    Apply(seconds);
    return previous;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysSetAutoOffTime, StandinSysSetAutoOffTime)

// An application's wish for the time in force: at least, exactly or at most `seconds`, back to the
// system's time, or the timer restarted.
uint16_t StandinEvtSetAutoOffTimer(uint8_t command, uint16_t seconds) {
    auto& a = A();
    std::lock_guard lock(a.mutex);
    Load(a);
    switch (command) {
        case SetAtLeast:
            if (a.seconds != 0 && (seconds == 0 || seconds > a.seconds)) a.seconds = seconds;
            break;
        case SetExactly: a.seconds = seconds; break;
        case SetAtMost:
            if (seconds != 0 && (a.seconds == 0 || seconds < a.seconds)) a.seconds = seconds;
            break;
        case SetDefault: a.seconds = a.systemSeconds; break;
        case ResetTimer:
            if (ModuleProc* kez = KezTable())
                reinterpret_cast<kezsig::HALPowerSetLastActivity*>(kez[kezslot::HALPowerSetLastActivity])(
                    OsCall<syssig::TimGetTicks>(sysslot::TimGetTicks));
            return 0;
        default: return evtErrParamErr;
    }
    Apply(a.seconds);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtSetAutoOffTimer, StandinEvtSetAutoOffTimer)

}  // namespace

void ResetAutoOff() {
    std::lock_guard lock(A().mutex);
    A().known = false;
    A().systemSeconds = A().seconds = 0;
}

}  // namespace vantor::os
