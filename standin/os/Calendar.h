// The calendar of the OS's clock: days and seconds counted from 1904-01-01 00:00, Gregorian
// years, weekdays from Sunday (0). Used by the time and date slots.
#pragma once

#include <cstdint>

#include "common/module/NativeTime.h"

namespace vantor::os {

constexpr uint32_t kSeconds1904To1970 = 2082844800u;
constexpr int32_t kDays1904To1970 = 24107;
constexpr uint32_t kSecondsPerDay = 86400;

// The date-time record: seven signed 16-bit fields.
using DateTimeRecord = vantor::NativeDateTime;
static_assert(sizeof(DateTimeRecord) == 14);

struct CivilDate {
    int32_t year;
    int32_t month;  // 1-12
    int32_t day;    // 1-31
};

inline int32_t FloorDiv(int64_t a, int32_t b) { return static_cast<int32_t>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// Days since 1904-01-01 of a date. Months outside 1-12 carry into the year and days outside the
// month into the next or previous ones.
inline int32_t DaysFromCivil(int32_t year, int32_t month, int32_t day) {
    const int64_t months = static_cast<int64_t>(year) * 12 + (month - 1);
    int64_t y = FloorDiv(months, 12);
    const int64_t m = months - y * 12 + 1;
    y -= m <= 2;
    const int64_t era = y >= 0 ? y / 400 : (y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days1970 = era * 146097 + doe - 719468;
    return static_cast<int32_t>(days1970 + kDays1904To1970 + (day - 1));
}

inline CivilDate CivilFromDays(int32_t days1904) {
    const int64_t z = static_cast<int64_t>(days1904) - kDays1904To1970 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int32_t day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    const int32_t month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{static_cast<int32_t>(yoe + era * 400 + (month <= 2)), month, day};
}

// 1904-01-01 was a Friday.
inline int16_t WeekdayOfDays(int32_t days1904) {
    return static_cast<int16_t>(((days1904 % 7) + 7 + 5) % 7);
}

inline bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

inline DateTimeRecord SecondsToDateTime(uint32_t seconds) {
    const int32_t days = static_cast<int32_t>(seconds / kSecondsPerDay);
    const uint32_t inDay = seconds % kSecondsPerDay;
    const CivilDate d = CivilFromDays(days);
    return DateTimeRecord{static_cast<int16_t>(inDay % 60),        static_cast<int16_t>(inDay / 60 % 60),
                          static_cast<int16_t>(inDay / 3600),      static_cast<int16_t>(d.day),
                          static_cast<int16_t>(d.month),           static_cast<int16_t>(d.year),
                          WeekdayOfDays(days)};
}

// The weekday field is not read. Out-of-range fields carry; the result wraps in 32 bits.
inline uint32_t DateTimeToSeconds(const DateTimeRecord& t) {
    const int64_t days = DaysFromCivil(t.year, t.month, t.day);
    const int64_t seconds = days * kSecondsPerDay + static_cast<int64_t>(t.hour) * 3600 + t.minute * 60 + t.second;
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

}  // namespace vantor::os
