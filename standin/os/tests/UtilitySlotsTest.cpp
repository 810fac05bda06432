// The stand-in's computing slots: rectangles, the clock and dates, sorting and searching with the
// caller's compare function, random numbers, digests, DES and the trace of values and bytes.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/module/NativeUi.h"
#include "common/module/SystemSlots.h"
#include "common/module/UiSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using Slots = StandinTest;

// The rectangle entries' record, compared whole.
struct Rect : NativeUiRect {
    // Equality over x, y, width and height lets each expectation check a whole rectangle in one
    // comparison.
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
// Seven 16-bit fields, laid out as the date-time slots read and write them through a DateTime
// pointer; weekday counts from 0 on Sunday, as the clock test compares it with tm_wday and
// 1904-01-01 (a Friday) expects 5.
struct DateTime {
    int16_t second, minute, hour, day, month, year, weekday;
    bool operator==(const DateTime&) const = default;
};

// Two lowercase hex digits per byte, the form the digest and cipher vectors below are written in;
// the three-byte buffer holds both digits and the terminator snprintf writes.
std::string Hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}
// Reads the text two hex digits at a time; a trailing odd digit is dropped, and stoul throws on a
// pair that is not hex.
std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST_F(Slots, RectanglesSetMoveShrinkAndIntersect) {
    Rect r{};
    // Fields go in as x, y, width, height, so the right edge is x + width rather than a stored
    // corner.
    Sys<void(NativeUiRect*, int16_t, int16_t, int16_t, int16_t)>(sysslot::RctSetRectangle, &r, 10, 20, 30, 40);
    EXPECT_EQ(r, (Rect{10, 20, 30, 40}));
    Rect copy{};
    Sys<void(const void*, void*)>(sysslot::RctCopyRectangle, &r, &copy);
    EXPECT_EQ(copy, r);
    // Insetting by 5 moves the origin in by 5 and takes 10 off each size: {10,20,30,40} becomes
    // {15,25,20,30}.
    Sys<void(NativeUiRect*, int16_t)>(sysslot::RctInsetRectangle, &r, 5);
    EXPECT_EQ(r, (Rect{15, 25, 20, 30}));
    // A negative inset grows it back to {10,20,30,40}; the offset then adds -12 to x and 3 to y,
    // giving {-2,23,30,40}.
    Sys<void(NativeUiRect*, int16_t)>(sysslot::RctInsetRectangle, &r, -5);
    Sys<void(NativeUiRect*, int16_t, int16_t)>(sysslot::RctOffsetRectangle, &r, -12, 3);
    EXPECT_EQ(r, (Rect{-2, 23, 30, 40}));
    // Wild values stay within 16 bits.
    Rect far{32000, -32000, 100, 100};
    // 32000 + 1000 = 33000 and -32000 - 1000 = -33000 both leave int16_t, so the sums must
    // saturate to 32767 and -32768 rather than wrap.
    Sys<void(NativeUiRect*, int16_t, int16_t)>(sysslot::RctOffsetRectangle, &far, 1000, -1000);
    EXPECT_EQ(far, (Rect{32767, -32768, 100, 100}));

    // The box covers x 10..29 and y 10..19: its origin is inside, while x + width and y + height
    // are just outside, as the cases (30,15) and (15,20) show.
    const Rect box{10, 10, 20, 10};
    const struct {
        int16_t x, y;
        bool in;
    } points[] = {{10, 10, true}, {29, 19, true}, {30, 15, false}, {15, 20, false}, {9, 15, false}, {15, 9, false}};
    for (const auto& p : points)
        EXPECT_EQ(Sys<uint8_t(int16_t, int16_t, const NativeUiRect*)>(sysslot::RctPtInRectangle, p.x, p.y, &box), p.in)
            << p.x << "," << p.y;

    // The intersection starts at the larger origin; when the rectangles do not overlap its sizes
    // are 0 while x and y still take the larger of the two origins, e.g. (max(0,20), max(0,30)) =
    // (20,30).
    const struct {
        Rect a, b, out;
    } cuts[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 0}},    // touching: empty
        {{0, 0, 10, 10}, {20, 30, 5, 5}, {20, 30, 0, 0}},  // apart: empty
    };
    for (const auto& c : cuts) {
        // Prefilled with -1 so a slot that leaves the output untouched fails every case, the empty
        // ones included.
        Rect out{-1, -1, -1, -1};
        Sys<void(const NativeUiRect*, const NativeUiRect*, NativeUiRect*)>(sysslot::RctGetIntersection, &c.a, &c.b, &out);
        EXPECT_EQ(out, c.out);
    }
    // Null rectangles are left alone.
    Sys<void(NativeUiRect*, int16_t)>(sysslot::RctInsetRectangle, nullptr, 1);
    Sys<void(const void*, void*)>(sysslot::RctCopyRectangle, nullptr, &copy);
    // With no rectangle, no point is inside: the answer is 0.
    EXPECT_EQ(Sys<uint8_t(int16_t, int16_t, const NativeUiRect*)>(sysslot::RctPtInRectangle, 0, 0, nullptr), 0);
}

TEST_F(Slots, TheClockIsTheHostsLocalTimeFrom1904AndSettingItMovesItByAnOffset) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Seconds since 1904 in local time: the 66 years to 1970 hold 17 leap days, 24107 days × 86400
    // = 2082844800, and tm_gmtoff moves UTC to local.
    const int64_t expected = static_cast<int64_t>(now) + local.tm_gmtoff + 2082844800;
    const uint32_t got = Sys<uint32_t()>(sysslot::TimGetSeconds);
    // Five seconds of slack covers the time between the host read and the slot read.
    EXPECT_LE(std::abs(static_cast<int64_t>(got) - expected), 5);

    Sys<void(uint32_t)>(sysslot::TimSetSeconds, 3000000000u);
    // Unsigned subtraction: a clock reading below the set value wraps to a huge number and fails,
    // so the clock must have moved forward from 3000000000 by at most 5.
    EXPECT_LE(Sys<uint32_t()>(sysslot::TimGetSeconds) - 3000000000u, 5u);
    // The date-time record of the clock agrees with the host's local calendar day.
    DateTime t{};
    // Converts got, the reading taken before the clock was set, so the value set above does not
    // change the day checked here.
    Sys<void(uint32_t, DateTime*)>(sysslot::TimSecondsToDateTime, got, &t);
    EXPECT_EQ(t.year, local.tm_year + 1900);
    EXPECT_EQ(t.month, local.tm_mon + 1);
    EXPECT_EQ(t.weekday, local.tm_wday);
}

TEST_F(Slots, SecondsAndDateTimeRecordsConvertBothWays) {
    // 0 is Friday 1904-01-01; 59 days later is Feb 29 1904, and 59 mod 7 = 3 days after Friday is
    // Monday (1). 0xFFFFFFFF, the largest count, lands on 2040-02-06 06:28:15.
    const struct {
        uint32_t seconds;
        DateTime t;
    } cases[] = {
        {0, {0, 0, 0, 1, 1, 1904, 5}},
        {86400 * 59, {0, 0, 0, 29, 2, 1904, 1}},  // 1904 is a leap year
        {3879939909u, {9, 5, 17, 12, 12, 2026, 6}},
        {0xFFFFFFFFu, {15, 28, 6, 6, 2, 2040, 1}},
    };
    // Each case goes both ways: seconds to record, then the expected record back to the same
    // seconds.
    for (const auto& c : cases) {
        DateTime t{};
        Sys<void(uint32_t, DateTime*)>(sysslot::TimSecondsToDateTime, c.seconds, &t);
        EXPECT_EQ(t, c.t) << c.seconds;
        EXPECT_EQ(Sys<uint32_t(const DateTime*)>(sysslot::TimDateTimeToSeconds, &c.t), c.seconds);
    }
    // Adjusting carries across a month and a leap day, both ways.
    DateTime t{30, 59, 23, 28, 2, 2024, 3};
    // 31 seconds after 23:59:30 carries through the minute, hour and day: Feb 28 2024 becomes Feb
    // 29 00:00:01 and the weekday goes from 3 to 4.
    Sys<void(DateTime*, int32_t)>(sysslot::TimAdjust, &t, 31);
    EXPECT_EQ(t, (DateTime{1, 0, 0, 29, 2, 2024, 4}));
    // Back 60 days from Feb 29: 29 days reach Jan 31, and 31 more reach Dec 31 2023; 60 mod 7 = 4,
    // so Thursday (4) becomes Sunday (0).
    Sys<void(DateTime*, int32_t)>(sysslot::TimAdjust, &t, -86400 * 60);
    EXPECT_EQ(t, (DateTime{1, 0, 0, 31, 12, 2023, 0}));
    // Time zones are minutes east of UTC, plus the daylight-saving minutes.
    EXPECT_EQ(Sys<uint32_t(uint32_t, int16_t, int16_t)>(sysslot::TimTimeZoneToUTC, 100000, 60, 60), 100000u - 7200);
    EXPECT_EQ(Sys<uint32_t(uint32_t, int16_t, int16_t)>(sysslot::TimUTCToTimeZone, 100000, -300, 0), 100000u - 18000);
}

TEST_F(Slots, PackedDatesDaysAndWeekdays) {
    // Packed dates hold the year since 1904 in bits 9..15, the month in bits 5..8 and the day in
    // bits 0..4; seven year bits reach 1904 + 127 = 2031.
    auto pack = [](int y, int m, int d) { return static_cast<uint16_t>((y - 1904) << 9 | m << 5 | d); };
    // dayOfMonth is the week of the month times 7 plus the weekday: Dec 12 2026, the second
    // Saturday, is 1 × 7 + 6 = 13; a fifth week, as on Feb 29 2000, gives 4 × 7 + weekday.
    const struct {
        int year, month, day;
        uint32_t days;
        int16_t weekday, dayOfMonth;
    } cases[] = {
        {1904, 1, 1, 0, 5, 5},
        {1904, 3, 1, 60, 2, 2},
        {2000, 2, 29, 35123, 2, 28 + 2},  // the fifth Tuesday: "last"
        {2026, 12, 12, 44906, 6, 7 + 6},  // the second Saturday
        {2031, 12, 31, 46751, 3, 28 + 3},
    };
    for (const auto& c : cases) {
        const uint16_t packed = pack(c.year, c.month, c.day);
        // Days count from 0 on Jan 1 1904: Mar 1 1904 is 31 + 29 = 60 because 1904 is a leap year.
        EXPECT_EQ(Sys<uint32_t(uint16_t)>(sysslot::DateToDays, packed), c.days) << c.year;
        uint16_t back = 0;
        Sys<void(uint32_t, uint16_t*)>(sysslot::DateDaysToDate, c.days, &back);
        EXPECT_EQ(back, packed);
        // The weekday slots take month, day and year in that order, unlike the packed date.
        EXPECT_EQ(Sys<int16_t(int16_t, int16_t, int16_t)>(sysslot::DayOfWeek, c.month, c.day, c.year), c.weekday);
        EXPECT_EQ(Sys<int16_t(int16_t, int16_t, int16_t)>(sysslot::DayOfMonth, c.month, c.day, c.year), c.dayOfMonth);
    }
    const struct {
        int16_t month, year, days;
    } months[] = {{2, 1900, 28}, {2, 2000, 29}, {2, 2024, 29}, {2, 2026, 28}, {4, 2026, 30}, {12, 2026, 31}, {13, 2026, 0}};
    // The century rule applies: 1900 is not a leap year and 2000 is; month 13 is out of range and
    // answers 0 days.
    for (const auto& m : months)
        EXPECT_EQ(Sys<int16_t(int16_t, int16_t)>(sysslot::DaysInMonth, m.month, m.year), m.days) << m.month << " " << m.year;

    uint16_t date = pack(2024, 2, 28);
    // Two days from Feb 28 2024 pass the leap day and reach Mar 1.
    Sys<void(uint16_t*, int32_t)>(sysslot::DateAdjust, &date, 2);
    EXPECT_EQ(date, pack(2024, 3, 1));
    Sys<void(uint16_t*, int32_t)>(sysslot::DateAdjust, &date, -100000);  // before 1904: the first day
    EXPECT_EQ(date, pack(1904, 1, 1));
    Sys<void(uint16_t*, int32_t)>(sysslot::DateAdjust, &date, 100000);  // after 2031: the last day
    EXPECT_EQ(date, pack(2031, 12, 31));
}

TEST_F(Slots, DatesTimesZonesAndNumberSeparatorsAsText) {
    using DateText = void(uint8_t, uint8_t, uint16_t, uint8_t, char*);
    const char* dates[] = {"12/31/26", "31/12/26", "31.12.26",     "31-12-26",    "26/12/31", "26.12.31",
                           "26-12-31", "Dec 31, 2026", "31 Dec 2026", "31. Dec 2026", "Dec 2026", "31 Dec, 2026",
                           "2026.12.31", "2026 Dec 31", "Dec '26",  "Dec 26",   "12-31-26"};
    // Each format number indexes this table; the buffer is first filled with 'x' so a missing
    // terminator shows up as extra characters.
    for (uint8_t f = 0; f < std::size(dates); ++f) {
        char text[32];
        std::memset(text, 'x', sizeof text);
        Sys<DateText>(sysslot::DateToAscii, 12, 31, 2026, f, text);
        EXPECT_STREQ(text, dates[f]) << int(f);
        // The weekday form writes the same date after the abbreviated weekday; Dec 31 2026 is a
        // Thursday.
        Sys<DateText>(sysslot::DateToDOWDMFormat, 12, 31, 2026, f, text);
        EXPECT_EQ(std::string(text), std::string("Thu ") + dates[f]) << int(f);
    }
    // Short formats never pass 9 bytes, whatever the numbers.
    char shortText[32];
    std::memset(shortText, 'x', sizeof shortText);
    Sys<DateText>(sysslot::DateToAscii, 200, 255, 65535, 0, shortText);
    // A length of 8 shows the terminator lands at the ninth byte even for month 200, day 255 and
    // year 65535.
    EXPECT_EQ(std::strlen(shortText), 8u);
    char text[32];
    // Format 4 is year/month/day with two-digit fields, so January 5 gets leading zeros.
    Sys<DateText>(sysslot::DateToAscii, 1, 5, 2026, 4, text);
    EXPECT_STREQ(text, "26/01/05");

    const char* times[] = {"1:05", "1:05 pm", "13:05", "1.05", "1.05 pm", "13.05", "1 pm", "13", "13,05"};
    for (uint8_t f = 0; f < std::size(times); ++f) {
        // 1:05 pm is hour 13 on a 12-hour clock; format 7 prints the hour alone and format 8
        // separates the minutes with a comma.
        Sys<void(uint8_t, uint8_t, uint8_t, char*)>(sysslot::TimeToAscii, 13, 5, f, text);
        EXPECT_STREQ(text, times[f]) << int(f);
    }
    // Hour 0 in a 12-hour format is 12 am, not 0 am.
    Sys<void(uint8_t, uint8_t, uint8_t, char*)>(sysslot::TimeToAscii, 0, 0, 1, text);
    EXPECT_STREQ(text, "12:00 am");

    using Template = uint16_t(const char*, uint8_t, uint8_t, uint16_t, char*, int16_t);
    // In a template, ^ is followed by a field digit (0 year, 1 month, 2 day, 3 weekday) and a
    // letter: l is the long name, r the usual text (Dec, Thu, 2026), s the shortest (26, T, 31)
    // and z a number, zero-padded for month and day, with Thursday as 4. ^^ writes one ^, and an
    // unknown digit or a lone trailing ^ is copied as it stands.
    const struct {
        const char* templ;
        const char* text;
    } templates[] = {
        {"^3l, ^1l ^2s, ^0r", "Thursday, December 31, 2026"},
        {"^0s-^1z-^2z ^3r ^3s ^3z", "26-12-31 Thu T 4"},
        {"^1r ^^ ^9x ^", "Dec ^ ^9x ^"},
    };
    for (const auto& t : templates) {
        char out[64];
        // The answer is the text's length without the terminator.
        EXPECT_EQ(Sys<Template>(sysslot::DateTemplateToAscii, t.templ, 12, 31, 2026, out, sizeof out), std::strlen(t.text));
        EXPECT_STREQ(out, t.text);
    }
    // A short buffer gets what fits; the length is the whole text's.
    char small[6];
    // December 2026 is 13 characters; six bytes take the first five and the terminator.
    EXPECT_EQ(Sys<Template>(sysslot::DateTemplateToAscii, "^1l ^0r", 12, 31, 2026, small, sizeof small), 13);
    EXPECT_STREQ(small, "Decem");

    const struct {
        int16_t zone;
        const char* text;
    } zones[] = {{0, "UTC"}, {60, "UTC+01:00"}, {-210, "UTC-03:30"}, {765, "UTC+12:45"}};
    for (const auto& z : zones) {
        // Zones are minutes east of UTC, printed as signed hours and minutes: zone 0 prints UTC
        // alone, -210 is -03:30 and 765 is +12:45. The second argument is null here.
        Ui<void(int16_t, const void*, char*)>(uislot::TimeZoneToAscii, z.zone, nullptr, text);
        EXPECT_STREQ(text, z.text);
    }

    const char separators[][3] = {",.", ".,", " ,", "'.", "',", ",."};
    for (uint8_t f = 0; f < std::size(separators); ++f) {
        char thousands = 0, decimal = 0;
        // The last entry asks for format 99, which is out of range, and expects the same
        // separators as format 0.
        Sys<void(uint8_t, char*, char*)>(sysslot::LocGetNumberSeparators, f == 5 ? 99 : f, &thousands, &decimal);
        EXPECT_EQ(std::string({thousands, decimal}), separators[f]) << int(f);
    }
}

using Compare = int16_t (*)(void*, void*, int32_t);
// Compares the 32-bit keys at the start of each element, counting calls in *other.
int16_t CompareKeys(void* a, void* b, int32_t other) {
    // other carries the address of an int counter as a 32-bit value; it is turned back into a
    // pointer and incremented once per comparison.
    ++*reinterpret_cast<int*>(static_cast<intptr_t>(other));
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Returns -1, 0 or 1; x > y alone yields 0 or 1 once x is not below y.
    return static_cast<int16_t>(x < y ? -1 : x > y);
}

// The key comes first so CompareKeys can read it from the element's start; order records the
// original index, to check stability and that each element appears once.
struct Element {
    int32_t key;
    uint16_t order;  // the element's place before sorting
    uint8_t pad[3];
};
// int32_t alignment pads the 9 bytes of fields to 12, so the sorts are asked to move elements 12
// bytes wide.
static_assert(sizeof(Element) == 12);

TEST_F(Slots, SortsOrderElementsOfAnyWidthAndInsertionSortKeepsEqualOnesInOrder) {
    using Sort = void(void*, uint16_t, uint16_t, Compare, int32_t);
    std::mt19937 random(7);
    // keys = 1 makes every key 0, keys = 3 gives only -1, 0 and 1, and 1000 gives mostly distinct
    // keys, so both heavy duplication and wide spread get sorted.
    for (int keys : {1, 3, 1000}) {
        for (uint16_t count : {0, 1, 2, 9, 100, 2000}) {
            std::vector<Element> elements(count);
            for (uint16_t i = 0; i < count; ++i) elements[i] = {static_cast<int32_t>(random() % keys) - keys / 2, i, {}};
            auto expected = elements;
            // stable_sort gives the reference: keys must match for both slots, and for the
            // insertion sort the original order among equal keys must match too.
            std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.key < b.key; });
            for (uint16_t slot : {sysslot::SysQSort, sysslot::SysInsertionSort}) {
                // The insertion sort is only run up to 100 elements.
                if (slot == sysslot::SysInsertionSort && count > 100) continue;
                auto sorted = elements;
                int calls = 0;
                // Arguments are base, count, element width, the compare function and the value
                // handed to it as its third argument.
                Sys<Sort>(slot, sorted.data(), count, sizeof(Element), &CompareKeys, static_cast<int32_t>(reinterpret_cast<intptr_t>(&calls)));
                for (uint16_t i = 0; i < count; ++i) {
                    ASSERT_EQ(sorted[i].key, expected[i].key) << slot << " " << count << " " << i;
                    if (slot == sysslot::SysInsertionSort) {
                        ASSERT_EQ(sorted[i].order, expected[i].order);
                    }
                }
                // The same elements, each once.
                std::vector<int> seen(count);
                // Each original index is counted; as many ones as elements means a permutation,
                // with nothing lost or duplicated.
                for (const auto& e : sorted) ++seen[e.order];
                EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), count);
                if (slot == sysslot::SysQSort && count == 2000) {
                    // For 2000 elements, fewer than 60000 comparisons bounds the quick sort at
                    // about 30 per element.
                    EXPECT_LT(calls, 2000 * 30);
                }
            }
        }
    }
    // Already sorted and reversed input, and a null array.
    std::vector<int32_t> ascending(3000), descending(3000);
    for (int i = 0; i < 3000; ++i) ascending[i] = i, descending[i] = 3000 - i;
    int calls = 0;
    // With 4-byte elements the whole element is the key; both reversed and already ascending
    // 3000-element input must come out sorted.
    Sys<Sort>(sysslot::SysQSort, descending.data(), 3000, 4, &CompareKeys, static_cast<int32_t>(reinterpret_cast<intptr_t>(&calls)));
    EXPECT_TRUE(std::is_sorted(descending.begin(), descending.end()));
    Sys<Sort>(sysslot::SysQSort, ascending.data(), 3000, 4, &CompareKeys, static_cast<int32_t>(reinterpret_cast<intptr_t>(&calls)));
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
    // The counter value is 0, which the compare function would write through as a null pointer, so
    // a null array must return without any comparison.
    Sys<Sort>(sysslot::SysQSort, nullptr, 10, 4, &CompareKeys, 0);
}

TEST_F(Slots, BinarySearchFindsAnElementOrWhereTheKeyWouldGo) {
    using Search = uint8_t(const void*, uint16_t, uint16_t, Compare, const void*, int32_t, int32_t*, uint8_t);
    // Three 3s sit at positions 1..3, so findFirst has a choice to make.
    const int32_t sorted[] = {1, 3, 3, 3, 5, 8};
    int calls = 0;
    const int32_t other = static_cast<int32_t>(reinterpret_cast<intptr_t>(&calls));
    // With findFirst, key 3 answers position 1, the first of the equal run; a missing key answers
    // where it would go: 0 before 1, 4 between 3 and 5, 6 past the end.
    const struct {
        int32_t key;
        uint8_t findFirst, found;
        int32_t position;
    } cases[] = {{3, 1, 1, 1}, {5, 0, 1, 4}, {8, 1, 1, 5}, {0, 0, 0, 0}, {4, 1, 0, 4}, {9, 0, 0, 6}};
    for (const auto& c : cases) {
        // Prefilled with -1 so each case shows the slot writing a position, whether the key is
        // found or not.
        int32_t position = -1;
        EXPECT_EQ(Sys<Search>(sysslot::SysBinarySearch, sorted, 6, 4, &CompareKeys, &c.key, other, &position, c.findFirst),
                  c.found)
            << c.key;
        EXPECT_EQ(position, c.position) << c.key;
    }
    // Without findFirst any of the equal elements is an answer.
    int32_t position = -1;
    const int32_t three = 3;
    EXPECT_EQ(Sys<Search>(sysslot::SysBinarySearch, sorted, 6, 4, &CompareKeys, &three, other, &position, 0), 1);
    EXPECT_EQ(sorted[position], 3);
    // An empty array finds nothing and answers position 0.
    EXPECT_EQ(Sys<Search>(sysslot::SysBinarySearch, sorted, 0, 4, &CompareKeys, &three, other, &position, 0), 0);
    EXPECT_EQ(position, 0);
}

TEST_F(Slots, RandomNumbersRepeatForASeedAndStayBelow0x8000) {
    auto draw = [](int32_t seed) {
        // A nonzero seed starts the sequence; each later call passes 0 and continues it, 1000
        // values in all.
        std::vector<uint16_t> values{Sys<uint16_t(int32_t)>(sysslot::SysRandom, seed)};
        for (int i = 0; i < 999; ++i) values.push_back(Sys<uint16_t(int32_t)>(sysslot::SysRandom, 0));
        return values;
    };
    const auto first = draw(12345), again = draw(12345), other = draw(54321);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Every value fits in 15 bits.
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint16_t v) { return v <= 0x7FFF; }));
    // Spread over the range, not stuck.
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0x7000);
    EXPECT_LT(*std::min_element(first.begin(), first.end()), 0x1000);
}

TEST_F(Slots, CrcDigestsAndDesMatchPublishedValues) {
    // CRC-16 over the nine ASCII digits, starting from an initial value of 0.
    EXPECT_EQ(Sys<uint16_t(const void*, uint16_t, uint16_t)>(sysslot::Crc16CalcBlock, "123456789", 9, 0), 0x31C3);
    // The value returned for one block seeds the next, so computing 12 and then 34 matches
    // computing 1234 in one call.
    EXPECT_EQ(Sys<uint16_t(const void*, uint16_t, uint16_t)>(sysslot::Crc16CalcBlock, "1234", 4, 0x1D0F) ,
              Sys<uint16_t(const void*, uint16_t, uint16_t)>(sysslot::Crc16CalcBlock, "34", 2,
                  Sys<uint16_t(const void*, uint16_t, uint16_t)>(sysslot::Crc16CalcBlock, "12", 2, 0x1D0F)));

    using Digest = uint16_t(const void*, uint32_t, void*);
    // 55, 56 and 64 bytes sit at the 64-byte block edge: 55 bytes plus the one-byte marker and the
    // 8-byte length fill one block, while 56 need a second; 1000 spans many blocks.
    const std::string a1000(1000, 'a'), a55(55, 'a'), a56(56, 'a'), a64(64, 'a');
    const struct {
        std::string data, md5, md4;
    } digests[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "d9130a8164549fe818874806e1c7014b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {a55, "ef1772b6dff9a122358552954ad0df65", ""},
        {a56, "3b0c8ac703f828b04c6c197006d17218", ""},
        {a64, "014842d480b571495a4a0363793f7367", ""},
        {a1000, "cabe45dcc9ae5b66ba86600cca6b8ba8", ""},
    };
    for (const auto& d : digests) {
        uint8_t out[16];
        EXPECT_EQ(Sys<Digest>(sysslot::EncDigestMD5, d.data.data(), d.data.size(), out), 0);
        // Digests are compared as lowercase hex strings; on failure the message is the input's
        // length.
        EXPECT_EQ(Hex(out, 16), d.md5) << d.data.size();
        // Entries with no MD4 text are checked for MD5 only.
        if (d.md4.empty()) continue;
        EXPECT_EQ(Sys<Digest>(sysslot::EncDigestMD4, d.data.data(), d.data.size(), out), 0);
        EXPECT_EQ(Hex(out, 16), d.md4) << d.data;
    }
    uint8_t out[16];
    // A null input with a nonzero length and a null output both answer 0x0502.
    EXPECT_EQ(Sys<Digest>(sysslot::EncDigestMD5, nullptr, 4, out), 0x0502);
    EXPECT_EQ(Sys<Digest>(sysslot::EncDigestMD4, "abc", 3, nullptr), 0x0502);

    using Des = uint16_t(const void*, const void*, void*, uint8_t);
    const struct {
        const char *key, *plain, *cipher;
    } blocks[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85e813540f0ab405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0123456789ABCDEF", "4E6F772069732074", "3fa40e8a984d4815"},
        {"FEDCBA9876543210", "0000000000000000", "a68cdca90c9021f9"},
    };
    for (const auto& b : blocks) {
        // Key, block and expected cipher are written as hex and turned into 8 bytes each.
        const auto key = Bytes(b.key), plain = Bytes(b.plain), cipher = Bytes(b.cipher);
        uint8_t block[8];
        // The last argument picks the direction: 1 encrypts the plain block, and 0 decrypts the
        // cipher back to it.
        EXPECT_EQ(Sys<Des>(sysslot::EncDES, plain.data(), key.data(), block, 1), 0);
        EXPECT_EQ(Hex(block, 8), b.cipher) << b.key;
        EXPECT_EQ(Sys<Des>(sysslot::EncDES, cipher.data(), key.data(), block, 0), 0);
        EXPECT_EQ(Hex(block, 8), Hex(plain.data(), 8)) << b.key;
    }
    // A null key answers 0x0502; input and output are the same buffer here.
    EXPECT_EQ(Sys<Des>(sysslot::EncDES, out, nullptr, out, 1), 0x0502);
}

TEST_F(Slots, TracesOfFormattedValuesAndOfBytes) {
    const char* name = "disk";
    // Arguments are 32-bit words: a %d number, a %s string given by its address, and a %X number.
    const uint32_t values[] = {42, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), 0xBEEF};
    // The part call writes without ending the line, so the next call's BEEF lands on the same line
    // as 42 disk.
    Sys<void(uint16_t, const char*, uint32_t*)>(sysslot::SysTracePartArgs, 7, "%d %s ", const_cast<uint32_t*>(values));
    Sys<void(uint16_t, const char*, uint32_t*)>(sysslot::SysTraceArgs, 7, "%X", const_cast<uint32_t*>(values + 2));
    // With no arguments the format is written as it stands.
    Sys<void(uint16_t, const char*, uint32_t*)>(sysslot::SysTraceArgs, 7, "plain %d", nullptr);
    const uint8_t bytes[18] = {'H', 'i', 0, 1, 0x7F, 0xFF, 'z', 3, 4, 5, 6, 7, 8, 9, 10, 11, 'A', 'B'};
    // 18 bytes make two lines of at most 16: an offset in four hex digits, the bytes in uppercase
    // hex, then the printable ones as text with every other byte (0, 1, 0x7F, 0xFF and the small
    // numbers) as a dot.
    Sys<void(uint16_t, const void*, uint32_t)>(sysslot::SysTraceBinary, 7, bytes, sizeof bytes);
    Sys<void(uint16_t, const void*, uint32_t)>(sysslot::SysTraceBinary, 7, nullptr, 0);
    // The short last line is padded by 14 missing bytes × 3 columns so its text starts under the
    // first line's; an empty trace prints 0 bytes.
    const std::vector<std::string> expected = {
        "42 disk BEEF", "plain %d",
        "0000: 48 69 00 01 7F FF 7A 03 04 05 06 07 08 09 0A 0B  Hi....z.........",
        "0010: 41 42" + std::string(14 * 3, ' ') + "  AB", "0 bytes"};
    EXPECT_EQ(TraceLines(), expected);
}

// The recognizer's macros, called as the 68K glue calls them (three 32-bit words): expansion stops
// at a macro naming itself, the count is bounded and a replaced name keeps its place.
TEST_F(Slots, MacrosExpandWithoutLoopingAndAreBounded) {
    using Call = uint16_t(uint32_t, uint32_t, uint32_t);
    // Pointers are passed as 32-bit words, as the calls take them.
    auto word = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    auto add = [&](const char* name, const char* text) {
        return Sys<Call>(sysslot::ScvAddMacro, word(name), word(text), 0u);
    };
    char out[300];
    ASSERT_EQ(add("loop", "a loop"), 0);
    ASSERT_EQ(add("a", "one"), 0);
    // Each further level turns a into one and loop again into a loop; three ones come before the a
    // loop that is kept.
    ASSERT_EQ(Sys<Call>(sysslot::ScvGetAndExpandMacro, word("loop"), word(out), 300u), 0);
    EXPECT_STREQ(out, "one one one a loop");  // the fourth level's text is kept as it is
    // A size of 4 holds one and its terminator exactly.
    EXPECT_EQ(Sys<Call>(sysslot::ScvGetMacro, word("a"), word(out), 4u), 0);
    EXPECT_STREQ(out, "one");
    // A null name or a null buffer answers 0x0502.
    EXPECT_EQ(Sys<Call>(sysslot::ScvGetMacro, word(nullptr), word(out), 300u), 0x0502);
    EXPECT_EQ(Sys<Call>(sysslot::ScvGetMacro, word("a"), word(nullptr), 300u), 0x0502);
    // Text is limited to 255 characters: 256 is refused and 255 accepted.
    EXPECT_EQ(add("a", std::string(256, 'x').c_str()), 0x0502);
    EXPECT_EQ(add("a", std::string(255, 'x').c_str()), 0);
    std::vector<std::string> names;
    for (int i = 0; i < 62; ++i) names.push_back("m" + std::to_string(100 + i));
    // 62 more names, together with loop and a, make 64 macros.
    for (const std::string& n : names) ASSERT_EQ(add(n.c_str(), "t"), 0) << n;
    EXPECT_EQ(add("full", "t"), 0x0502);  // 64 held
    EXPECT_EQ(add("a", "two"), 0);         // a replacement still fits
    // Index 0 answers a, the first macro added, even after a was replaced.
    EXPECT_EQ(Sys<Call>(sysslot::ScvGetMacroName, 0u, word(out), 300u), 0);
    EXPECT_STREQ(out, "a");
    for (const char* n : {"a", "loop"}) EXPECT_EQ(Sys<Call>(sysslot::ScvDeleteMacro, word(n), 0u, 0u), 0);
    for (const std::string& n : names) EXPECT_EQ(Sys<Call>(sysslot::ScvDeleteMacro, word(n.c_str()), 0u, 0u), 0);
    // With every macro deleted, index 0 has no name and answers 0x0505.
    EXPECT_EQ(Sys<Call>(sysslot::ScvGetMacroName, 0u, word(out), 300u), 0x0505);
}

// Recognizing and the exchange-stream format are not offered: their answers are failures the
// callers see (the recognizer's status; the format's 16-bit value 0, as its trap answers when it
// cannot make the call), never a success.
TEST_F(Slots, DeclinedRecognizerAndFormatSlotsAnswerFailures) {
    using Call = uint16_t(uint32_t, uint32_t, uint32_t);
    // Each declined slot answers 0x0505, here with all arguments 0.
    for (uint16_t s : {sysslot::ScvGetGlyphMapping, sysslot::ScvMatch, sysslot::ScvMatchGlyph, sysslot::ScvFilterPoints,
                       sysslot::ScvFindBranch, sysslot::ScvFieldChange, sysslot::ScvProcessStroke})
        EXPECT_EQ(Sys<Call>(s, 0u, 0u, 0u), 0x0505) << s;
    // The format's slot answers 0 instead.
    EXPECT_EQ(Sys<Call>(sysslot::UdaSel0, 0u, 0u, 0u), 0);
}

}  // namespace
}  // namespace vantor::os
