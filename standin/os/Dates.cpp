// Dates (system slots 51-60): packed dates ((year - 1904) << 9 | month << 5 | day), days since
// 1904-01-01, weekdays from Sunday (0); dates and times as text (54, 55, 57, 583), the time zone as
// text (UI 334) and the number separators of a number format (297).
//
// Date formats (the format argument of DateToAscii and DateToDOWDMFormat), for 31 December 2026:
//   0 "12/31/26"   1 "31/12/26"   2 "31.12.26"   3 "31-12-26"   4 "26/12/31"   5 "26.12.31"
//   6 "26-12-31"   7 "Dec 31, 2026"   8 "31 Dec 2026"   9 "31. Dec 2026"   10 "Dec 2026"
//   11 "31 Dec, 2026"   12 "2026.12.31"   13 "2026 Dec 31"   14 "Dec '26"   15 "Dec 26"
//   16 "12-31-26"; any other is taken as 0. Month and day go without a leading zero except where
//   the year comes first. The short formats (0-6, 16) fit 9 bytes, the others 15; with the weekday
//   ("Thu 12/31/26") 4 more.
// Time formats (TimeToAscii), for 13:05: 0 "1:05", 1 "1:05 pm", 2 "13:05", 3 "1.05", 4 "1.05 pm",
//   5 "13.05", 6 "1 pm", 7 "13", 8 "13,05"; any other is taken as 0. At most 9 bytes.
// Date templates (DateTemplateToAscii): "^" then what (0 year, 1 month, 2 day, 3 weekday) then how
//   (s short, r regular, l long, z with leading zeros): year s "26", r and l "2026"; month s "12",
//   z "01", r "Dec", l "December"; day s, r and l "5", z "05"; weekday s "T", r "Thu", l "Thursday",
//   z "4". "^^" is a "^"; anything else is copied.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/module/UiSlots.h"
#include "standin/os/Calendar.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr size_t kShortDateBytes = 9, kLongDateBytes = 15, kWeekdayBytes = 4, kTimeBytes = 9;

CivilDate Unpack(uint16_t packed) {
    return CivilDate{1904 + (packed >> 9), (packed >> 5) & 0xF, packed & 0x1F};
}

// The latest day a packed date holds: 2031-12-31.
const int32_t kLastPackedDay = DaysFromCivil(2031, 12, 31);

uint16_t Pack(int32_t days) {
    const CivilDate d = CivilFromDays(std::clamp(days, 0, kLastPackedDay));
    return static_cast<uint16_t>((d.year - 1904) << 9 | d.month << 5 | d.day);
}

int16_t StandinDaysInMonth(int16_t month, int16_t year) {
    static constexpr int16_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return static_cast<int16_t>(kDays[month - 1] + (month == 2 && IsLeapYear(year)));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DaysInMonth, StandinDaysInMonth)

int16_t StandinDayOfWeek(int16_t month, int16_t day, int16_t year) {
    return WeekdayOfDays(DaysFromCivil(year, month, day));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DayOfWeek, StandinDayOfWeek)

// Which weekday of its month a date is: 7 x week + weekday, the week 0-3 for the first to the
// fourth such weekday and 4 for a fifth ("the last").
int16_t StandinDayOfMonth(int16_t month, int16_t day, int16_t year) {
    const int32_t week = std::clamp((day - 1) / 7, 0, 4);
    return static_cast<int16_t>(week * 7 + StandinDayOfWeek(month, day, year));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DayOfMonth, StandinDayOfMonth)

void StandinDateDaysToDate(uint32_t days, uint16_t* date) {
    if (date) *date = Pack(static_cast<int32_t>(std::min<uint32_t>(days, INT32_MAX)));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DateDaysToDate, StandinDateDaysToDate)

uint32_t StandinDateToDays(uint16_t date) {
    const CivilDate d = Unpack(date);
    return static_cast<uint32_t>(std::max(0, DaysFromCivil(d.year, d.month, d.day)));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DateToDays, StandinDateToDays)

// Moves the date by a number of days; the result stays within the dates a packed date holds.
void StandinDateAdjust(uint16_t* date, int32_t adjustment) {
    if (!date) return;
    const CivilDate d = Unpack(*date);
    const int64_t days = static_cast<int64_t>(DaysFromCivil(d.year, d.month, d.day)) + adjustment;
    *date = Pack(static_cast<int32_t>(std::clamp<int64_t>(days, 0, kLastPackedDay)));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DateAdjust, StandinDateAdjust)

std::string Number(int32_t value, int digits = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", digits, static_cast<int>(value));
    return text;
}

// The month's name, shortened to three letters; a month outside 1-12 as its number.
std::string MonthName(int32_t month, bool full) {
    if (month < 1 || month > 12) return Number(month);
    const std::string name = kMonths[month - 1];
    return full ? name : name.substr(0, 3);
}

std::string FormatDate(uint8_t month, uint8_t day, uint16_t year, uint8_t format, size_t* bytes) {
    const std::string m = Number(month), d = Number(day), yy = Number(year % 100, 2), y = Number(year);
    const std::string mm = Number(month, 2), dd = Number(day, 2), name = MonthName(month, false);
    *bytes = kLongDateBytes;
    switch (format) {
        case 1: *bytes = kShortDateBytes; return d + "/" + m + "/" + yy;
        case 2: *bytes = kShortDateBytes; return d + "." + m + "." + yy;
        case 3: *bytes = kShortDateBytes; return d + "-" + m + "-" + yy;
        case 4: *bytes = kShortDateBytes; return yy + "/" + mm + "/" + dd;
        case 5: *bytes = kShortDateBytes; return yy + "." + mm + "." + dd;
        case 6: *bytes = kShortDateBytes; return yy + "-" + mm + "-" + dd;
        case 7: return name + " " + d + ", " + y;
        case 8: return d + " " + name + " " + y;
        case 9: return d + ". " + name + " " + y;
        case 10: return name + " " + y;
        case 11: return d + " " + name + ", " + y;
        case 12: return y + "." + mm + "." + dd;
        case 13: return y + " " + name + " " + d;
        case 14: return name + " '" + yy;
        case 15: return name + " " + yy;
        case 16: *bytes = kShortDateBytes; return m + "-" + d + "-" + yy;
        default: *bytes = kShortDateBytes; return m + "/" + d + "/" + yy;
    }
}

// Writes at most `bytes` bytes, the terminating zero included.
void Put(char* out, const std::string& text, size_t bytes) {
    const size_t n = std::min(text.size(), bytes - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

void StandinDateToAscii(uint8_t month, uint8_t day, uint16_t year, uint8_t format, char* out) {
    if (!out) return;
    size_t bytes = 0;
    const std::string text = FormatDate(month, day, year, format, &bytes);
    Put(out, text, bytes);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DateToAscii, StandinDateToAscii)

void StandinDateToDOWDMFormat(uint8_t month, uint8_t day, uint16_t year, uint8_t format, char* out) {
    if (!out) return;
    size_t bytes = 0;
    const std::string date = FormatDate(month, day, year, format, &bytes);
    const std::string weekday = std::string(kWeekdays[StandinDayOfWeek(month, day, static_cast<int16_t>(year))]);
    Put(out, weekday.substr(0, 3) + " " + date, bytes + kWeekdayBytes);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DateToDOWDMFormat, StandinDateToDOWDMFormat)

// The text of a template (see above); the result is its whole length, of which as much as fits
// in `size` bytes (the terminating zero included) is written.
uint16_t StandinDateTemplateToAscii(const char* templ, uint8_t month, uint8_t day, uint16_t year, char* out,
                                    int16_t size) {
    std::string text;
    const int16_t weekday = StandinDayOfWeek(month, day, static_cast<int16_t>(year));
    for (const char* c = templ ? templ : ""; *c; ++c) {
        if (*c != '^' || !c[1]) {
            text += *c;
            continue;
        }
        if (c[1] == '^') {
            text += '^';
            ++c;
            continue;
        }
        const char what = c[1], how = c[2];
        if (what < '0' || what > '3' || !how || !std::strchr("srlz", how)) {
            text += *c;
            continue;
        }
        c += 2;
        switch (what) {
            case '0': text += how == 's' ? Number(year % 100, 2) : how == 'z' ? Number(year, 4) : Number(year); break;
            case '1':
                text += how == 's' ? Number(month) : how == 'z' ? Number(month, 2) : MonthName(month, how == 'l');
                break;
            case '2': text += how == 'z' ? Number(day, 2) : Number(day); break;
            default: {
                const std::string name = kWeekdays[weekday];
                text += how == 's' ? name.substr(0, 1) : how == 'r' ? name.substr(0, 3) : how == 'l' ? name : Number(weekday);
                break;
            }
        }
    }
    if (out && size > 0) Put(out, text, static_cast<size_t>(size));
    return static_cast<uint16_t>(std::min<size_t>(text.size(), UINT16_MAX));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DateTemplateToAscii, StandinDateTemplateToAscii)

void StandinTimeToAscii(uint8_t hours, uint8_t minutes, uint8_t format, char* out) {
    if (!out) return;
    const int32_t h = hours % 24, h12 = h % 12 == 0 ? 12 : h % 12;
    const std::string mm = Number(minutes % 60, 2), half = h < 12 ? " am" : " pm";
    std::string text;
    switch (format) {
        case 1: text = Number(h12) + ":" + mm + half; break;
        case 2: text = Number(h) + ":" + mm; break;
        case 3: text = Number(h12) + "." + mm; break;
        case 4: text = Number(h12) + "." + mm + half; break;
        case 5: text = Number(h) + "." + mm; break;
        case 6: text = Number(h12) + half; break;
        case 7: text = Number(h); break;
        case 8: text = Number(h) + "," + mm; break;
        default: text = Number(h12) + ":" + mm; break;
    }
    Put(out, text, kTimeBytes);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TimeToAscii, StandinTimeToAscii)

// The zone as its offset from UTC ("UTC", "UTC+01:00", "UTC-03:30"); the locale is not needed.
void StandinTimeZoneToAscii(int16_t timeZone, const void* /*locale*/, char* out) {
    if (!out) return;
    std::string text = "UTC";
    if (timeZone != 0) {
        const int32_t minutes = timeZone < 0 ? -timeZone : timeZone;
        text += (timeZone < 0 ? "-" : "+") + Number(minutes / 60, 2) + ":" + Number(minutes % 60, 2);
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
}

// Number formats: 0 "1,000.5", 1 "1.000,5", 2 "1 000,5", 3 "1'000.5", 4 "1'000,5"; any other is
// taken as 0. One character each is written.
void StandinLocGetNumberSeparators(uint8_t format, char* thousands, char* decimal) {
    static constexpr char kSeparators[][2] = {{',', '.'}, {'.', ','}, {' ', ','}, {'\'', '.'}, {'\'', ','}};
    const auto& s = kSeparators[format < std::size(kSeparators) ? format : 0];
    if (thousands) *thousands = s[0];
    if (decimal) *decimal = s[1];
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::LocGetNumberSeparators, StandinLocGetNumberSeparators)

// The locale is an untyped pointer: callers pass their locale records through it.
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::TimeZoneToAscii, StandinTimeZoneToAscii)

}  // namespace
}  // namespace vantor::os
