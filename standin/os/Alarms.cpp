// The alarm manager (system slots 5, 7, 9 and 10): one alarm per application database and one per
// procedure, each firing once when the clock reaches its time. The event loop fires the due ones on
// the task that waits for events: a database's application is launched with the alarm-triggered
// code and then, unless it purged the alarm, with the display-alarm code; a procedure alarm calls
// its procedure. While notification is off, due alarms wait.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

#include "standin/os/DatabaseStore.h"
#include "standin/os/Notify.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kLaunchCodeAlarmTriggered = 6, kLaunchCodeDisplayAlarm = 7;
constexpr uint16_t kProcCommandTriggered = 0;
constexpr uint16_t almErrFull = 0x0902;
constexpr size_t kMostAlarms = 256;
constexpr uint32_t kSecondsFrom1904To1970 = 2082844800u;

using ProcBridge = void (*)(uint16_t command, void* parameters);

// What the application's launch (or the procedure) gets: the reference, the alarm's time and, for
// the alarm-triggered code, whether to drop the alarm without displaying it.
struct AlarmParams {
    uint32_t ref;
    uint32_t alarmSeconds;
    uint8_t purgeAlarm;
    uint8_t padding;
};
static_assert(sizeof(AlarmParams) == 10 || sizeof(AlarmParams) == 12);

struct Alarm {
    uint32_t dbID;         // the application's database; 0 for a procedure alarm
    uint32_t key;          // a procedure alarm's key
    ProcBridge procedure;  // a procedure alarm's procedure
    uint32_t ref;
    uint32_t seconds;
    bool quiet;
};

struct Alarms {
    std::mutex mutex;
    std::vector<Alarm> list;
    bool enabled = true;
};

Alarms& A() {
    static Alarms alarms;
    return alarms;
}

// The system clock in seconds since 1904; where it reads 0 (no clock set), the host's local time.
uint32_t Now() {
    if (uint32_t seconds = OsCall<uint32_t()>(sysslot::TimGetSeconds)) return seconds;
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<uint32_t>(static_cast<int64_t>(t) + local.tm_gmtoff + kSecondsFrom1904To1970);
}

// Sets, moves or (with 0 seconds) clears the alarm that `match` finds.
template <typename Match>
uint16_t Set(Match match, const Alarm& alarm) {
    std::lock_guard lock(A().mutex);
    auto& list = A().list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!match(*it)) continue;
        if (alarm.seconds) *it = alarm;
        else list.erase(it);
        WakeEventLoop();
        return 0;
    }
    if (!alarm.seconds) return 0;
    if (list.size() >= kMostAlarms) return almErrFull;
    list.push_back(alarm);
    WakeEventLoop();
    return 0;
}

// The store's id of the database that `dbID` names in either form; 0 when it names none.
uint32_t AlarmDatabase(uint32_t dbID) {
    if (!dbID) return 0;
    dbID = StoreIDFromLocalID(dbID);  // either form of a database's id names it
    return ReadDatabase(dbID, [](const DatabaseEntry&) {}) ? dbID : 0;
}

// An id that names no database is refused: an alarm of database 0 would be taken for a
// procedure alarm without a procedure.
uint16_t StandinAlmSetAlarm(uint16_t, uint32_t dbID, uint32_t ref, uint32_t seconds, uint8_t quiet) {
    if (!dbID) return sysErrParamErr;
    dbID = AlarmDatabase(dbID);
    if (!dbID) return dmErrCantFind;
    return Set([&](const Alarm& a) { return a.dbID == dbID; }, {dbID, 0, nullptr, ref, seconds, quiet != 0});
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::AlmSetAlarm, StandinAlmSetAlarm)

// A procedure alarm, keyed by `key` and its procedure; the procedure gets `ref` back.
uint16_t StandinAlmSetProcAlarm(uint32_t key, uint32_t ref, uint32_t seconds, uint8_t quiet, ProcBridge procedure) {
    if (!procedure) return sysErrParamErr;
    return Set([&](const Alarm& a) { return !a.dbID && a.key == key && a.procedure == procedure; },
               {0, key, procedure, ref, seconds, quiet != 0});
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::AlmSetProcAlarm, StandinAlmSetProcAlarm)

// The database's alarm time (0: none) and its reference.
uint32_t StandinAlmGetAlarm(uint16_t, uint32_t dbID, uint32_t* ref) {
    dbID = AlarmDatabase(dbID);
    std::lock_guard lock(A().mutex);
    for (const Alarm& a : A().list) {
        if (!dbID || a.dbID != dbID) continue;
        if (ref) *ref = a.ref;
        return a.seconds;
    }
    if (ref) *ref = 0;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::AlmGetAlarm, StandinAlmGetAlarm)

void StandinAlmEnableNotification(uint8_t enable) {
    {
        std::lock_guard lock(A().mutex);
        A().enabled = enable != 0;
    }
    WakeEventLoop();
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::AlmEnableNotification, StandinAlmEnableNotification)

}  // namespace

void DeliverDueAlarms() {
    std::vector<Alarm> due;
    {
        std::lock_guard lock(A().mutex);
        if (!A().enabled || A().list.empty()) return;
        const uint32_t now = Now();
        auto& list = A().list;
        for (auto it = list.begin(); it != list.end();) {
            if (it->seconds > now) {
                ++it;
                continue;
            }
            due.push_back(*it);
            it = list.erase(it);
        }
    }
    for (const Alarm& a : due) {
        AlarmParams params{a.ref, a.seconds, 0, 0};
        if (!a.dbID) {
            if (a.procedure) a.procedure(kProcCommandTriggered, &params);
            continue;
        }
        uint32_t result = 0;
        if (LaunchDatabase(a.dbID, kLaunchCodeAlarmTriggered, &params, 0, &result) != 0) continue;
        if (params.purgeAlarm) continue;
        AlarmParams display{a.ref, a.seconds, static_cast<uint8_t>(!a.quiet), 0};
        LaunchDatabase(a.dbID, kLaunchCodeDisplayAlarm, &display, 0, &result);
    }
}

// An alarm's time is one of the clock, which can be set either way while the alarm waits: the
// event loop looks at the clock again at least once a second while an alarm is set, so that an
// alarm fires within a second of the clock passing its time, however the clock got there.
int32_t AlarmTicksTillNext() {
    std::lock_guard lock(A().mutex);
    if (!A().enabled || A().list.empty()) return -1;
    const uint32_t now = Now();
    uint32_t soonest = UINT32_MAX;
    for (const Alarm& a : A().list) soonest = std::min(soonest, a.seconds);
    return soonest <= now ? 0 : static_cast<int32_t>(kTicksPerSecond);
}

void ResetAlarms() {
    std::lock_guard lock(A().mutex);
    A().list.clear();
    A().enabled = true;
}

}  // namespace vantor::os
