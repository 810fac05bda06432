// Ticks (system slots 586 and 573): one tick is one millisecond since the stand-in started.
// The clock (585, 589): seconds since 1904-01-01 00:00 in local time, the host's clock plus an
// offset that setting the time changes. Date-time records (587, 582, 581) and time zones (590,
// 591).
#include <atomic>
#include <chrono>
#include <ctime>
#include <utility>

#include "standin/os/Calendar.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

const auto gStart = std::chrono::steady_clock::now();
static_assert(sizeof(time_t) == 8, "the host's clock is read in 64-bit seconds (cmake/Vantor.cmake)");

uint32_t StandinTimGetTicks() {
    auto elapsed = std::chrono::steady_clock::now() - gStart;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
VANTOR_OS_SLOT(TimGetTicks, StandinTimGetTicks)

uint16_t StandinSysTicksPerSecond() { return kTicksPerSecond; }
VANTOR_OS_SLOT(SysTicksPerSecond, StandinSysTicksPerSecond)

// What setting the clock added to the host's local time (32-bit wrap-around).
std::atomic<uint32_t> gClockOffset{0};

// The host's local time in seconds since 1904, without the offset.
uint32_t HostSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<uint32_t>(static_cast<int64_t>(now) + local.tm_gmtoff + kSeconds1904To1970);
}

uint32_t StandinTimGetSeconds() { return HostSeconds() + gClockOffset.load(); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimGetSeconds, StandinTimGetSeconds)

void StandinTimSetSeconds(uint32_t seconds) { gClockOffset.store(seconds - HostSeconds()); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimSetSeconds, StandinTimSetSeconds)

void StandinTimSecondsToDateTime(uint32_t seconds, DateTimeRecord* dateTime) {
    if (dateTime) *dateTime = SecondsToDateTime(seconds);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimSecondsToDateTime, StandinTimSecondsToDateTime)

uint32_t StandinTimDateTimeToSeconds(const DateTimeRecord* dateTime) {
    return dateTime ? DateTimeToSeconds(*dateTime) : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimDateTimeToSeconds, StandinTimDateTimeToSeconds)

// Moves the record by a number of seconds, carrying into minutes, days, months and years.
void StandinTimAdjust(DateTimeRecord* dateTime, int32_t adjustment) {
    if (dateTime) *dateTime = SecondsToDateTime(DateTimeToSeconds(*dateTime) + static_cast<uint32_t>(adjustment));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimAdjust, StandinTimAdjust)

// Time zones and daylight-saving adjustments are in minutes east of UTC.
uint32_t StandinTimTimeZoneToUTC(uint32_t seconds, int16_t timeZone, int16_t daylightSaving) {
    return seconds - static_cast<uint32_t>((static_cast<int32_t>(timeZone) + daylightSaving) * 60);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimTimeZoneToUTC, StandinTimTimeZoneToUTC)

uint32_t StandinTimUTCToTimeZone(uint32_t seconds, int16_t timeZone, int16_t daylightSaving) {
    return seconds + static_cast<uint32_t>((static_cast<int32_t>(timeZone) + daylightSaving) * 60);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimUTCToTimeZone, StandinTimUTCToTimeZone)


}  // namespace

void ResetClock() { gClockOffset.store(0); }

}  // namespace vantor::os
