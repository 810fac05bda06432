// The stand-in UI library's date and time pickers (UI slots 265, 267, 268 and 270): each is a
// dialog with a row per value ("-" and "+" step it, wrapping where a clock or calendar does) and
// "OK" and "Cancel"; OK stores the values and answers true, Cancel (or an application told to stop,
// whose stop event stays queued) leaves them and answers false. The time range picker also has "No
// Time", which stores no time in both. The colour picker (UI slot 344) works the same way. Values
// that come in out of range start at the nearest valid one; null pointers answer false at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDialog.h"
#include "standin/os/ui/UiForm.h"

namespace vantor::os::ui {
namespace {

namespace slot = uislot;

constexpr uint16_t kAppStop = 22;
constexpr Rect kPickerBox{2, 60, 156, 98};
constexpr int16_t kRowsTop = kPickerBox.y + 16, kMinusX = 84, kValueX = 98, kPlusX = 138;

struct Row {
    std::string label;
    int value, min, max;
    bool wrap;
    std::string (*text)(int value);
};

std::string Number(int v) { return std::to_string(v); }
std::string TwoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}
std::string MonthName(int m) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return m >= 1 && m <= 12 ? kMonths[m - 1] : "?";
}
std::string ZoneName(int minutes) {
    char b[16];
    const int a = std::abs(minutes);
    std::snprintf(b, sizeof b, "GMT%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
    return b;
}

Rect RowRect(size_t i, int16_t x, int16_t w) {
    return Rect{x, static_cast<int16_t>(kRowsTop + static_cast<int16_t>(i) * 12), w, 11};
}

void DrawRow(const Row& r, size_t i) {
    const Rect line = RowRect(i, 4, 150);
    FillRect(line, kWhite);
    DrawText(6, static_cast<int16_t>(line.y + 1), r.label.data(), r.label.size(), kBlack, kWhite);
    for (const auto& [x, mark] : {std::pair<int16_t, char>{kMinusX, '-'}, std::pair<int16_t, char>{kPlusX, '+'}}) {
        const Rect b = RowRect(i, x, 12);
        FrameRect(b, kBlack);
        DrawText(static_cast<int16_t>(x + 3), static_cast<int16_t>(line.y + 1), &mark, 1, kBlack, kWhite);
    }
    const std::string t = r.text(r.value);
    DrawText(kValueX, static_cast<int16_t>(line.y + 1), t.data(), t.size(), kBlack, kWhite);
}

// Runs the dialog: `adjust` is called after each change (to keep dependent rows valid). Answers the
// index of the button tapped (0 OK, 1 Cancel, then the extra ones), -1 when the application was
// told to stop.
template <typename Adjust>
int RunPicker(const char* title, std::vector<Row>& rows, const std::vector<std::string>& extra, Adjust adjust) {
    const std::string t = title ? std::string(title, strnlen(title, 24)) : std::string();
    DialogDraw(kPickerBox, t.data(), t.size());
    std::vector<std::string> labels{"OK", "Cancel"};
    labels.insert(labels.end(), extra.begin(), extra.end());
    std::vector<Rect> buttons;
    int16_t x = static_cast<int16_t>(kPickerBox.x + 4);
    for (const std::string& label : labels) {
        buttons.push_back(DialogButton(x, static_cast<int16_t>(kPickerBox.y + kPickerBox.h - 16), label.data(), label.size()));
        x = static_cast<int16_t>(x + buttons.back().w + 4);
    }
    for (size_t i = 0; i < rows.size(); ++i) DrawRow(rows[i], i);
    for (;;) {
        SysEventType e{};
        OsCall<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &e, int32_t{-1});
        if (e.eType == kAppStop) {
            PostEvent(e);
            PostFormUpdate();
            return -1;
        }
        if (e.eType != kPenDown) continue;
        const int16_t px = ScreenToUi(e.screenX), py = ScreenToUi(e.screenY);
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].Contains(px, py)) {
                PostFormUpdate();
                return static_cast<int>(i);
            }
        for (size_t i = 0; i < rows.size(); ++i) {
            const int step = RowRect(i, kMinusX, 12).Contains(px, py) ? -1 : RowRect(i, kPlusX, 12).Contains(px, py) ? 1 : 0;
            if (!step) continue;
            Row& r = rows[i];
            int v = r.value + step;
            if (v < r.min) v = r.wrap ? r.max : r.min;
            if (v > r.max) v = r.wrap ? r.min : r.max;
            r.value = v;
            adjust(rows);
            for (size_t j = 0; j < rows.size(); ++j) DrawRow(rows[j], j);
        }
    }
}

int DaysIn(int month, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[std::clamp(month, 1, 12) - 1];
}

// A day, a week (the same rows) or a month (kind 2: no day row).
uint8_t StandinSelectDay(uint8_t kind, int16_t* month, int16_t* day, int16_t* year, const char* title) {
    if (!month || !day || !year) return 0;
    const int y = std::clamp<int>(*year, 1904, 2031), m = std::clamp<int>(*month, 1, 12);
    std::vector<Row> rows{{"Year", y, 1904, 2031, false, Number}, {"Month", m, 1, 12, true, MonthName}};
    if (kind != 2) rows.push_back({"Day", std::clamp<int>(*day, 1, DaysIn(m, y)), 1, DaysIn(m, y), true, Number});
    const int answer = RunPicker(title, rows, {}, [](std::vector<Row>& r) {
        if (r.size() < 3) return;
        r[2].max = DaysIn(r[1].value, r[0].value);
        r[2].value = std::min(r[2].value, r[2].max);
    });
    if (answer != 0) return 0;
    *year = static_cast<int16_t>(rows[0].value);
    *month = static_cast<int16_t>(rows[1].value);
    if (kind != 2) *day = static_cast<int16_t>(rows[2].value);
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::SelectDay, StandinSelectDay)

uint8_t StandinSelectOneTime(int16_t* hour, int16_t* minute, const char* title) {
    if (!hour || !minute) return 0;
    std::vector<Row> rows{{"Hour", std::clamp<int>(*hour, 0, 23), 0, 23, true, TwoDigits},
                          {"Minute", std::clamp<int>(*minute, 0, 59), 0, 59, true, TwoDigits}};
    if (RunPicker(title, rows, {}, [](std::vector<Row>&) {}) != 0) return 0;
    *hour = static_cast<int16_t>(rows[0].value);
    *minute = static_cast<int16_t>(rows[1].value);
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::SelectOneTime, StandinSelectOneTime)

// A time range: start and end are packed times (hours in the high byte, minutes in the low one;
// 0xFFFF no time). A range without a time starts at the start of day (its hour), an hour long; the
// end is kept no earlier than the start.
constexpr uint16_t kNoTime = 0xFFFF;
uint8_t StandinSelectTime(uint16_t* start, uint16_t* end, uint8_t /*untimed*/, const char* title, int16_t startOfDay,
                          int16_t /*endOfDay*/, int16_t /*startOfDisplay*/) {
    if (!start || !end) return 0;
    const int dayStart = std::clamp<int>(startOfDay, 0, 23);
    const int sh = *start == kNoTime ? dayStart : std::clamp<int>(*start >> 8, 0, 23);
    const int sm = *start == kNoTime ? 0 : std::clamp<int>(*start & 0xFF, 0, 59);
    const int eh = *end == kNoTime ? std::min(sh + 1, 23) : std::clamp<int>(*end >> 8, 0, 23);
    const int em = *end == kNoTime ? sm : std::clamp<int>(*end & 0xFF, 0, 59);
    std::vector<Row> rows{{"Start hour", sh, 0, 23, true, TwoDigits},
                          {"Start min", sm, 0, 59, true, TwoDigits},
                          {"End hour", eh, 0, 23, true, TwoDigits},
                          {"End min", em, 0, 59, true, TwoDigits}};
    auto keepOrder = [](std::vector<Row>& r) {
        if (r[2].value * 60 + r[3].value < r[0].value * 60 + r[1].value) {
            r[2].value = r[0].value;
            r[3].value = r[1].value;
        }
    };
    keepOrder(rows);
    const int answer = RunPicker(title, rows, {"No Time"}, keepOrder);
    if (answer == 2) {
        *start = *end = kNoTime;
        return 1;
    }
    if (answer != 0) return 0;
    *start = static_cast<uint16_t>(rows[0].value << 8 | rows[1].value);
    *end = static_cast<uint16_t>(rows[2].value << 8 | rows[3].value);
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::SelectTime, StandinSelectTime)

// A time zone, in minutes east of GMT, by quarter hours from -12:00 to +14:00; the locale is left
// as it is.
uint8_t StandinSelectTimeZone(int16_t* zone, SysLocale* /*locale*/, const char* title, uint8_t /*showTimes*/,
                              uint8_t /*anyLocale*/) {
    if (!zone) return 0;
    std::vector<Row> rows{{"Zone", std::clamp<int>(*zone / 15 * 15, -720, 840), -720, 840, false, ZoneName}};
    // A step is a quarter of an hour: the row counts quarters.
    rows[0].value /= 15;
    rows[0].min /= 15;
    rows[0].max /= 15;
    rows[0].text = [](int quarters) { return ZoneName(quarters * 15); };
    if (RunPicker(title, rows, {}, [](std::vector<Row>&) {}) != 0) return 0;
    const auto chosen = static_cast<int16_t>(rows[0].value * 15);
    const bool changed = chosen != *zone;
    *zone = chosen;
    return changed ? 1 : 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::SelectTimeZone, StandinSelectTimeZone)

// A colour: from the palette (start 0: a row of palette indices) or by red, green and blue (any
// other start: a row each, 0 to 255). OK stores the colour in both forms the caller gave (an index
// chosen by RGB is the palette's nearest, an RGB chosen by index is the palette entry's) and
// answers true; Cancel answers false and leaves them. The palette is the screen's two entries.
struct ColourRecord {
    uint8_t index, r, g, b;
};
static_assert(sizeof(ColourRecord) == 4);
constexpr int kPaletteEntries = 2;
uint8_t StandinUIPickColor(void* indexAt, void* rgbAt, uint16_t start, const char* title, const char* /*tip*/) {
    auto* index = static_cast<uint8_t*>(indexAt);
    auto* rgb = static_cast<ColourRecord*>(rgbAt);
    if (!index && !rgb) return 0;
    const bool byPalette = rgb == nullptr || (start == 0 && index != nullptr);
    std::vector<Row> rows;
    if (byPalette) {
        rows.push_back({"Index", std::clamp<int>(*index, 0, kPaletteEntries - 1), 0, kPaletteEntries - 1, true, Number});
    } else {
        rows.push_back({"Red", rgb->r, 0, 255, false, Number});
        rows.push_back({"Green", rgb->g, 0, 255, false, Number});
        rows.push_back({"Blue", rgb->b, 0, 255, false, Number});
    }
    if (RunPicker(title ? title : "Color", rows, {}, [](std::vector<Row>&) {}) != 0) return 0;
    ColourRecord chosen{};
    if (byPalette) {
        const Rgb c = PaletteColour(static_cast<uint8_t>(rows[0].value));
        chosen = {static_cast<uint8_t>(rows[0].value), c.r, c.g, c.b};
    } else {
        chosen = {0, static_cast<uint8_t>(rows[0].value), static_cast<uint8_t>(rows[1].value),
                  static_cast<uint8_t>(rows[2].value)};
        chosen.index = PaletteIndex(Rgb{chosen.r, chosen.g, chosen.b});
    }
    if (index) *index = chosen.index;
    if (rgb) *rgb = chosen;
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::UIPickColor, StandinUIPickColor)

}  // namespace
}  // namespace vantor::os::ui
