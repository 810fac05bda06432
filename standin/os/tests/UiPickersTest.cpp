// The date and time pickers, tapped with the pen: "-" and "+" step each row (wrapping like a
// calendar or a clock, the day kept within its month), OK stores and answers true, Cancel leaves
// the values; the range picker keeps its end after its start and stores no time with "No Time".
#include <cstring>
#include <vector>

#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

namespace ui = uislot;

// Rows from y 76, 12 apart, "-" at x 88 and "+" at x 142; the buttons OK (x 6), Cancel (x 34) and
// the extra one (x 86) along y 142.
struct Tap {
    int16_t x, y;
};
Tap Minus(int row) { return {88, static_cast<int16_t>(80 + 12 * row)}; }
Tap Plus(int row) { return {142, static_cast<int16_t>(80 + 12 * row)}; }
constexpr Tap kOk{10, 146}, kCancel{40, 146}, kExtra{90, 146};

void Queue(const std::vector<Tap>& taps) {
    for (const Tap& t : taps) {
        SysEventType e{};
        e.eType = 1;
        e.screenX = t.x;
        e.screenY = t.y;
        Sys<void(SysEventType*)>(sysslot::EvtAddEventToQueue, &e);
    }
}

using UiPickersTest = StandinTest;

TEST_F(UiPickersTest, ADayIsSteppedWithinItsMonthAndStoredOnOk) {
    const struct {
        int16_t year, month, day;
        std::vector<Tap> taps;
        uint8_t answer;
        int16_t wantYear, wantMonth, wantDay;
    } cases[] = {
        {2024, 2, 28, {Plus(2), Plus(2), Plus(1), kOk}, 1, 2024, 3, 1},  // the leap day, wrap, March
        {2023, 1, 31, {Plus(1), kOk}, 1, 2023, 2, 28},                   // the day cut to February's
        {2023, 12, 5, {Minus(0), Plus(1), kOk}, 1, 2022, 1, 5},         // the month wraps to January
        {2023, 5, 5, {Plus(2), kCancel}, 0, 2023, 5, 5},
        {1990, 13, 40, {kOk}, 1, 1990, 12, 31},  // out of range in: the nearest valid day
    };
    for (const auto& c : cases) {
        int16_t year = c.year, month = c.month, day = c.day;
        Queue(c.taps);
        EXPECT_EQ((Ui<uint8_t(uint8_t, int16_t*, int16_t*, int16_t*, const char*)>(ui::SelectDay, uint8_t{0}, &month,
                                                                                   &day, &year, "Go to Date")),
                  c.answer);
        EXPECT_EQ(year * 10000 + month * 100 + day, c.wantYear * 10000 + c.wantMonth * 100 + c.wantDay) << c.year;
        EXPECT_EQ(PendingEvents(), 0u);
    }
    int16_t month = 1, year = 2020;
    EXPECT_EQ((Ui<uint8_t(uint8_t, int16_t*, int16_t*, int16_t*, const char*)>(ui::SelectDay, uint8_t{0}, &month,
                                                                               nullptr, &year, "")),
              0);
}

TEST_F(UiPickersTest, TimesWrapLikeAClockAndARangeKeepsItsEndAfterItsStart) {
    int16_t hour = 23, minute = 59;
    Queue({Plus(1), Plus(0), kOk});
    EXPECT_EQ((Ui<uint8_t(int16_t*, int16_t*, const char*)>(ui::SelectOneTime, &hour, &minute, "Time")), 1);
    EXPECT_EQ(hour * 100 + minute, 0);
    Queue({Minus(0), kCancel});
    EXPECT_EQ((Ui<uint8_t(int16_t*, int16_t*, const char*)>(ui::SelectOneTime, &hour, &minute, "Time")), 0);
    EXPECT_EQ(hour * 100 + minute, 0);

    using SelectTime = uint8_t(uint16_t*, uint16_t*, uint8_t, const char*, int16_t, int16_t, int16_t);
    const struct {
        uint16_t start, end;
        std::vector<Tap> taps;
        uint8_t answer;
        uint16_t wantStart, wantEnd;
    } cases[] = {
        {0x0900, 0x0A00, {Plus(0), Plus(0), kOk}, 1, 0x0B00, 0x0B00},  // the end follows the start
        {0x0900, 0x0A1E, {Minus(3), kOk}, 1, 0x0900, 0x0A1D},
        {0x0900, 0x0A00, {kExtra}, 1, 0xFFFF, 0xFFFF},                  // "No Time"
        {0xFFFF, 0xFFFF, {kOk}, 1, 0x0800, 0x0900},                     // untimed: from the day's start
        {0x0900, 0x0A00, {Plus(0), kCancel}, 0, 0x0900, 0x0A00},
    };
    for (const auto& c : cases) {
        uint16_t start = c.start, end = c.end;
        Queue(c.taps);
        EXPECT_EQ(Ui<SelectTime>(ui::SelectTime, &start, &end, uint8_t{0}, "Set Time", int16_t{8}, int16_t{18},
                                 int16_t{8}),
                  c.answer);
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(end, c.wantEnd);
    }
}

TEST_F(UiPickersTest, ATimeZoneStepsByQuarterHoursAndAnswersWhetherItChanged) {
    using SelectTimeZone = uint8_t(int16_t*, void*, const char*, uint8_t, uint8_t);
    int16_t zone = 60;
    Queue({Plus(0), kOk});
    EXPECT_EQ(Ui<SelectTimeZone>(ui::SelectTimeZone, &zone, nullptr, "Time Zone", uint8_t{0}, uint8_t{0}), 1);
    EXPECT_EQ(zone, 75);
    Queue({kOk});
    EXPECT_EQ(Ui<SelectTimeZone>(ui::SelectTimeZone, &zone, nullptr, "Time Zone", uint8_t{0}, uint8_t{0}), 0);
    Queue({Minus(0), kCancel});
    EXPECT_EQ(Ui<SelectTimeZone>(ui::SelectTimeZone, &zone, nullptr, "Time Zone", uint8_t{0}, uint8_t{0}), 0);
    EXPECT_EQ(zone, 75);
}

// The colour picker: start 0 steps the palette's index (two entries, wrapping), any other start red,
// green and blue (0 to 255, not wrapping); OK stores the colour in both forms the caller gave.
TEST_F(UiPickersTest, AColourIsPickedFromThePaletteOrByRgbAndStoredInBothForms) {
    using PickColor = uint8_t(void*, void*, uint16_t, const char*, const char*);
    struct Colour {
        uint8_t index, r, g, b;
    };
    const struct {
        uint16_t start;
        bool giveIndex, giveRgb;
        Colour in;
        std::vector<Tap> taps;
        uint8_t answer;
        Colour want;
    } cases[] = {
        {0, true, true, {0, 9, 9, 9}, {Plus(0), kOk}, 1, {1, 0, 0, 0}},
        {0, true, true, {1, 9, 9, 9}, {Plus(0), kOk}, 1, {0, 255, 255, 255}},  // wraps to white
        {1, true, true, {0, 250, 255, 0}, {Plus(0), Plus(0), Minus(2), kOk}, 1, {0, 252, 255, 0}},
        {1, true, true, {0, 10, 20, 30}, {Minus(0), kOk}, 1, {1, 9, 20, 30}},  // nearest entry black
        {1, false, true, {7, 10, 20, 30}, {Plus(1), kOk}, 1, {1, 10, 21, 30}},
        {1, true, false, {0, 0, 0, 0}, {Plus(0), kOk}, 1, {1, 0, 0, 0}},  // no RGB given: by index
        {0, false, true, {0, 200, 200, 200}, {kOk}, 1, {0, 200, 200, 200}},  // no index given: by RGB
        {1, true, true, {0, 5, 5, 5}, {Plus(0), kCancel}, 0, {0, 5, 5, 5}},
        {0, false, false, {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        uint8_t index = c.in.index;
        Colour rgb = c.in;
        Queue(c.taps);
        EXPECT_EQ(Ui<PickColor>(ui::UIPickColor, c.giveIndex ? &index : nullptr, c.giveRgb ? &rgb : nullptr, c.start,
                                "Color", nullptr),
                  c.answer)
            << c.start << " " << int(c.in.r);
        if (c.giveIndex) {
            EXPECT_EQ(index, c.want.index) << int(c.in.r);
        }
        if (c.giveRgb) {
            EXPECT_EQ((std::vector<int>{rgb.index, rgb.r, rgb.g, rgb.b}),
                      (std::vector<int>{c.want.index, c.want.r, c.want.g, c.want.b}))
                << int(c.in.r);
        }
        EXPECT_EQ(PendingEvents(), 0u);
    }
}

}  // namespace
}  // namespace vantor::os
