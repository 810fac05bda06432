// The stand-in UI library's control slots over the controls of open forms: value, label, usable
// and enabled state, drawing and the pen; graphic controls (a bitmap, another when selected) and
// sliders (a thumb on a track, with minimum, maximum, page size and value), made at run time or
// by a form resource; repeating buttons, which repeat while the pen holds them. A control is its
// native record (the OS layout the 68K glue reads in place) followed by the label the form
// resource gave it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StandinOs.h"
#include "standin/os/ui/UiBitmap.h"
#include "standin/os/ui/UiForm.h"

namespace vantor::os::ui {
namespace {

static_assert(offsetof(ControlRecord, attributes) == offsetof(NativeControl, attr));
static_assert(offsetof(ControlRecord, bounds) == offsetof(NativeControl, bounds));
static_assert(offsetof(ControlRecord, text) == offsetof(NativeControl, text));
static_assert(offsetof(ControlRecord, style) == offsetof(NativeControl, style));
static_assert(offsetof(ControlRecord, font) == offsetof(NativeControl, font));
static_assert(offsetof(ControlRecord, style) == offsetof(NativeSlider, style));
static_assert(offsetof(ControlRecord, group) == offsetof(NativeSlider, minValue));
static_assert(offsetof(ControlRecord, maxValue) == offsetof(NativeSlider, maxValue));
static_assert(offsetof(ControlRecord, pageSize) == offsetof(NativeSlider, pageSize));
static_assert(offsetof(ControlRecord, value) == offsetof(NativeSlider, value));
static_assert(sizeof(void*) != 4 || sizeof(ControlRecord) == sizeof(NativeSlider));

bool Has(const Control* c, uint16_t bit) { return (c->attributes & bit) != 0; }
void Set(Control* c, uint16_t bit, bool on) {
    c->attributes = static_cast<uint16_t>(on ? c->attributes | bit : c->attributes & ~bit);
}

// Only controls of open forms are touched: anything else is left alone.
Control* Valid(Control* c) { return IsControl(c) ? c : nullptr; }

void Erase(Control* c) { FillRect(c->bounds, kWhite, c->style == kButtonCtl ? 4 : 0); }

void StandinCtlDrawControl(Control* c) {
    if ((c = Valid(c))) {
        Set(c, kControlVisible, true);
        ControlDraw(c);
    }
}
uint8_t StandinCtlEnabled(Control* c) { return (c = Valid(c)) && Has(c, kControlEnabled) ? 1 : 0; }
void StandinCtlEraseControl(Control* c) {
    if (!(c = Valid(c))) return;
    Erase(c);
    Set(c, kControlVisible, false);
}
char* StandinCtlGetLabel(Control* c) {
    return (c = Valid(c)) && !Has(c, kControlGraphic) ? c->text : nullptr;
}
// A slider's value is its position; any other control's is its on state.
int16_t StandinCtlGetValue(Control* c) {
    if (!(c = Valid(c))) return 0;
    if (IsSlider(c)) return static_cast<int16_t>(c->value);
    return Has(c, kControlOn) ? 1 : 0;
}
void StandinCtlSetValue(Control* c, int16_t value) {
    if (!(c = Valid(c))) return;
    if (IsSlider(c))
        SliderSetValues(c, SliderMinimum(c), c->maxValue, c->pageSize, static_cast<uint16_t>(value));
    else
        Set(c, kControlOn, value != 0);
    if (Has(c, kControlVisible)) ControlDraw(c);
}
void StandinCtlHideControl(Control* c) {
    if (!(c = Valid(c))) return;
    if (Has(c, kControlVisible)) Erase(c);
    Set(c, kControlUsable, false);
    Set(c, kControlVisible, false);
}
void StandinCtlShowControl(Control* c) {
    if (!(c = Valid(c))) return;
    Set(c, kControlUsable, true);
    Set(c, kControlVisible, true);
    ControlDraw(c);
}
void StandinCtlSetUsable(Control* c, uint8_t usable) {
    if ((c = Valid(c))) Set(c, kControlUsable, usable != 0);
}
void StandinCtlSetEnabled(Control* c, uint8_t enabled) {
    if ((c = Valid(c))) Set(c, kControlEnabled, enabled != 0);
}
void StandinCtlSetLabel(Control* c, char* text) {
    if ((c = Valid(c))) ControlSetLabel(c, text);
}
// A tap on the control: a control-select event as the pen would give.
void StandinCtlHitControl(Control* c) {
    if ((c = Valid(c))) ControlHit(c);
}
uint8_t StandinCtlHandleEvent(Control* c, const SysEventType* event) {
    if (!(c = Valid(c)) || !event) return 0;
    if (event->eType == kCtlRepeat) return ControlRepeat(c, event) ? 1 : 0;
    if (PenControl() == c) return ControlPen(c, event) ? 1 : 0;
    if (event->eType != kPenDown) return 0;
    if (!Has(c, kControlUsable) || !Has(c, kControlEnabled) ||
        !c->bounds.Contains(ScreenToUi(event->screenX), ScreenToUi(event->screenY)))
        return 0;
    if (!ControlPen(c, event)) StandinCtlHitControl(c);
    return 1;
}

// ---- graphic controls and sliders ----

// The pen's hold on a slider or a repeating button, from pen-down to pen-up.
struct PenHold {
    std::mutex mutex;
    Control* control = nullptr;
    bool dragging = false;  // a slider's thumb follows the pen
    int16_t grab = 0;       // where on the thumb the pen took it
};
PenHold& Hold() {
    static PenHold hold;
    return hold;
}

constexpr int16_t kThumbWidth = 6;  // a slider's thumb without a bitmap

// A slider's thumb: its width, height and left edge for the slider's value.
Rect ThumbRect(const Control* c) {
    uint16_t thumb = 0, background = 0;
    ControlBitmapIDs(c, &thumb, &background);
    int16_t w = kThumbWidth, h = c->bounds.h;
    if (!thumb || !BitmapResourceSize(thumb, &w, &h)) w = kThumbWidth, h = c->bounds.h;
    w = std::clamp<int16_t>(w, 1, std::max<int16_t>(c->bounds.w, 1));
    const int64_t track = c->bounds.w - w, min = SliderMinimum(c), range = int64_t{c->maxValue} - min;
    const int64_t at = range > 0 ? track * (int64_t{c->value} - min) / range : 0;
    return Rect{static_cast<int16_t>(c->bounds.x + at), static_cast<int16_t>(c->bounds.y + (c->bounds.h - h) / 2), w, h};
}

void SliderDraw(Control* c) {
    uint16_t thumb = 0, background = 0;
    ControlBitmapIDs(c, &thumb, &background);
    FillRect(c->bounds, kWhite);
    if (background)
        DrawBitmapResource(background, c->bounds.x, c->bounds.y);
    else  // the track: a bar along the middle
        FillRect(Rect{c->bounds.x, static_cast<int16_t>(c->bounds.y + c->bounds.h / 2 - 1), c->bounds.w, 2}, kBlack);
    const Rect t = ThumbRect(c);
    if (thumb)
        DrawBitmapResource(thumb, t.x, t.y);
    else
        FillRect(t, kBlack);
}

// A graphic control shows its bitmap, or its selected bitmap while it is on (without one, the
// bitmap in a frame).
void GraphicDraw(Control* c, bool on) {
    uint16_t bitmap = 0, selected = 0;
    ControlBitmapIDs(c, &bitmap, &selected);
    FillRect(c->bounds, kWhite);
    DrawBitmapResource(on && selected ? selected : bitmap, c->bounds.x, c->bounds.y);
    if (on && !selected) FrameRect(c->bounds, kBlack);
}

// A slider's value for a pen at x, the thumb held `grab` units from its left edge.
uint16_t SliderValueAt(const Control* c, int16_t x, int16_t grab) {
    const Rect t = ThumbRect(c);
    const int64_t track = c->bounds.w - t.w, min = SliderMinimum(c), range = int64_t{c->maxValue} - min;
    if (track <= 0 || range <= 0) return c->value;
    const int64_t left = std::clamp<int64_t>(int64_t{x} - grab - c->bounds.x, 0, track);
    return static_cast<uint16_t>(min + (left * range + track / 2) / track);
}

void PostControlEvent(Control* c, uint16_t type, uint16_t value) {
    SysEventType e{};
    e.eType = type;
    std::memcpy(e.data, &c->id, 2);
    std::memcpy(e.data + 4, &c, 4);
    if (type == kCtlSelect) {
        e.data[8] = Has(c, kControlOn) ? 1 : 0;
        std::memcpy(e.data + 10, &value, 2);
    } else {  // a repeat: the time, then the value
        const uint32_t now = OsCall<uint32_t()>(sysslot::TimGetTicks);
        std::memcpy(e.data + 8, &now, 4);
        std::memcpy(e.data + 12, &value, 2);
    }
    PostEvent(e);
}

// Moves a held slider to the pen; a feedback slider tells of each change at once.
void SliderFollow(Control* c, int16_t x, int16_t grab) {
    const uint16_t value = SliderValueAt(c, x, grab);
    if (value == c->value) return;
    c->value = value;
    ControlDraw(c);
    if (c->style == kFeedbackSliderCtl) PostControlEvent(c, kCtlRepeat, value);
}

// Graphic controls: a bitmap and a selected bitmap, each prepared by the caller as a bitmap resource.
Control* NewControl(Form** formPP, uint16_t id, uint8_t style, int16_t x, int16_t y, int16_t width, int16_t height) {
    using NewText = Control*(Form**, uint16_t, uint8_t, const char*, int16_t, int16_t, int16_t, int16_t, uint8_t,
                             uint8_t, uint8_t);
    auto* made = reinterpret_cast<NewText*>(LibraryTable(Library::Ui)[uislot::CtlNewControl])(
        formPP, id, style, nullptr, x, y, width, height, 0, 0, 0);
    if (made) {
        made->attributes = static_cast<uint16_t>(made->attributes | kControlGraphic);
        made->label.clear();
        made->text = nullptr;
    }
    return made;
}

Control* StandinCtlNewGraphicControl(Form** formPP, uint16_t id, uint8_t style, uint16_t bitmapID,
                                     uint16_t selectedBitmapID, int16_t x, int16_t y, int16_t width, int16_t height,
                                     uint8_t group, uint8_t leftAnchor) {
    if (style == kSliderCtl || style == kFeedbackSliderCtl) return nullptr;  // sliders have their own call
    Control* c = NewControl(formPP, id, style, x, y, width, height);
    if (!c) return nullptr;
    ControlSetBitmapIDs(c, bitmapID, selectedBitmapID);
    c->group = group;
    Set(c, kControlLeftAnchor, leftAnchor != 0);
    return c;
}

Control* StandinCtlNewSliderControl(Form** formPP, uint16_t id, uint8_t style, uint16_t thumbID,
                                    uint16_t backgroundID, int16_t x, int16_t y, int16_t width, int16_t height,
                                    uint16_t minValue, uint16_t maxValue, uint16_t pageSize, uint16_t value) {
    if (style != kSliderCtl && style != kFeedbackSliderCtl) return nullptr;
    Control* c = NewControl(formPP, id, style, x, y, width, height);
    if (!c) return nullptr;
    ControlSetBitmapIDs(c, thumbID, backgroundID);
    SliderSetValues(c, minValue, maxValue, pageSize, value);
    return c;
}

// New bitmaps for a graphic control (a slider's thumb and background); 0 keeps the one it has.
void StandinCtlSetGraphics(Control* c, uint16_t bitmapID, uint16_t selectedBitmapID) {
    if (!(c = Valid(c)) || !IsGraphicControl(c)) return;
    uint16_t first = 0, second = 0;
    ControlBitmapIDs(c, &first, &second);
    ControlSetBitmapIDs(c, bitmapID ? bitmapID : first, selectedBitmapID ? selectedBitmapID : second);
    if (Has(c, kControlVisible)) ControlDraw(c);
}

// A slider's values into the caller's words; null ones are left out, as is every word for a
// control that is no slider.
void StandinCtlGetSliderValues(Control* c, uint16_t* minValue, uint16_t* maxValue, uint16_t* pageSize,
                               uint16_t* value) {
    if (!(c = Valid(c)) || !IsSlider(c)) return;
    if (minValue) *minValue = SliderMinimum(c);
    if (maxValue) *maxValue = c->maxValue;
    if (pageSize) *pageSize = c->pageSize;
    if (value) *value = c->value;
}

// Sets the values given (null ones stay) and shows the slider again when it is shown.
void StandinCtlSetSliderValues(Control* c, const uint16_t* minValue, const uint16_t* maxValue,
                               const uint16_t* pageSize, const uint16_t* value) {
    if (!(c = Valid(c)) || !IsSlider(c)) return;
    SliderSetValues(c, minValue ? *minValue : SliderMinimum(c), maxValue ? *maxValue : c->maxValue,
                    pageSize ? *pageSize : c->pageSize, value ? *value : c->value);
    if (Has(c, kControlVisible)) ControlDraw(c);
}

VANTOR_OS_LIBRARY_SLOT(Ui, 41, StandinCtlDrawControl)
VANTOR_OS_LIBRARY_SLOT(Ui, 42, StandinCtlEnabled)
VANTOR_OS_LIBRARY_SLOT(Ui, 43, StandinCtlEraseControl)
VANTOR_OS_LIBRARY_SLOT(Ui, 44, StandinCtlGetLabel)
VANTOR_OS_LIBRARY_SLOT(Ui, 46, StandinCtlGetValue)
VANTOR_OS_LIBRARY_SLOT(Ui, 47, StandinCtlHandleEvent)
VANTOR_OS_LIBRARY_SLOT(Ui, 48, StandinCtlHideControl)
VANTOR_OS_LIBRARY_SLOT(Ui, 49, StandinCtlHitControl)
VANTOR_OS_LIBRARY_SLOT(Ui, 53, StandinCtlSetEnabled)
VANTOR_OS_LIBRARY_SLOT(Ui, 55, StandinCtlSetLabel)
VANTOR_OS_LIBRARY_SLOT(Ui, 57, StandinCtlSetUsable)
VANTOR_OS_LIBRARY_SLOT(Ui, 58, StandinCtlSetValue)
VANTOR_OS_LIBRARY_SLOT(Ui, 59, StandinCtlShowControl)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::CtlGetSliderValues, StandinCtlGetSliderValues)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::CtlNewGraphicControl, StandinCtlNewGraphicControl)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::CtlNewSliderControl, StandinCtlNewSliderControl)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::CtlSetGraphics, StandinCtlSetGraphics)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::CtlSetSliderValues, StandinCtlSetSliderValues)

}  // namespace

// The record points at the caller's text, as the OS does: the caller keeps it alive.
void ControlSetLabel(Control* c, char* text) {
    if (Has(c, kControlGraphic)) return;
    if (Has(c, kControlVisible)) Erase(c);
    c->text = text;
    if (Has(c, kControlVisible)) ControlDraw(c);
}

// A push button or a check box changes its on state (a push button of a group turns on and the
// group's others off) and shows it; then the control-select event with the new state.
void ControlHit(Control* c) {
    if (c->style == kPushButtonCtl && c->group && c->form) {
        for (FormObject& o : c->form->objects) {
            if (o.kind != kControlObject || o.native == c) continue;
            auto* other = static_cast<Control*>(o.native);
            if (other->style != kPushButtonCtl || other->group != c->group || !Has(other, kControlOn)) continue;
            Set(other, kControlOn, false);
            if (Has(other, kControlVisible)) ControlDraw(other);
        }
        Set(c, kControlOn, true);
    } else if (c->style == kPushButtonCtl || c->style == kCheckboxCtl) {
        Set(c, kControlOn, !Has(c, kControlOn));
    }
    if (Has(c, kControlVisible) && (c->style == kPushButtonCtl || c->style == kCheckboxCtl)) ControlDraw(c);
    SysEventType select{};
    select.eType = kCtlSelect;
    std::memcpy(select.data, &c->id, 2);
    std::memcpy(select.data + 4, &c, 4);
    select.data[8] = Has(c, kControlOn) ? 1 : 0;
    PostEvent(select);
}

bool IsGraphicControl(const Control* c) { return c && (c->attributes & kControlGraphic); }
bool IsSlider(const Control* c) {
    return IsGraphicControl(c) && (c->style == kSliderCtl || c->style == kFeedbackSliderCtl);
}

uint16_t SliderMinimum(const Control* c) {
    uint16_t min;
    std::memcpy(&min, &c->group, 2);
    return min;
}

void SliderSetValues(Control* c, uint16_t min, uint16_t max, uint16_t pageSize, uint16_t value) {
    std::memcpy(&c->group, &min, 2);
    c->maxValue = std::max(min, max);
    c->pageSize = pageSize;
    c->value = std::clamp(value, min, c->maxValue);
}

void ControlBitmapIDs(const Control* c, uint16_t* first, uint16_t* second) {
    uint16_t ids[2] = {};
    if (IsGraphicControl(c)) std::memcpy(ids, &c->text, 4);
    *first = ids[0];
    *second = ids[1];
}

void ControlSetBitmapIDs(Control* c, uint16_t first, uint16_t second) {
    const uint16_t ids[2] = {first, second};
    std::memcpy(&c->text, ids, 4);
}

Control* PenControl() {
    std::lock_guard lock(Hold().mutex);
    return Hold().control;
}

void ControlForget(const Control* c) {
    std::lock_guard lock(Hold().mutex);
    if (Hold().control == c) Hold().control = nullptr;
}

bool ControlPen(Control* c, const SysEventType* event) {
    if (!c || !event || (!IsSlider(c) && c->style != kRepeatingButtonCtl)) return false;
    if (event->eType != kPenDown && event->eType != kPenMove && event->eType != kPenUp) return false;
    const int16_t x = ScreenToUi(event->screenX);
    PenHold& h = Hold();
    std::unique_lock lock(h.mutex);
    if (h.control != c) {
        if (event->eType != kPenDown) return false;
        h.control = c;
        h.dragging = false;
        lock.unlock();
        if (c->style == kRepeatingButtonCtl) {
            ControlDraw(c);  // held: shown selected
            PostControlEvent(c, kCtlRepeat, 0);
            return true;
        }
        // On the thumb the pen drags it; beside it, the slider moves a page towards the pen.
        const Rect t = ThumbRect(c);
        if (x >= t.x && x < t.x + t.w) {
            std::lock_guard relock(h.mutex);
            h.dragging = true;
            h.grab = static_cast<int16_t>(x - t.x);
            return true;
        }
        const uint16_t min = SliderMinimum(c);
        int32_t value = c->value;
        value += x < t.x ? -int32_t{c->pageSize} : int32_t{c->pageSize};
        value = std::clamp<int32_t>(value, min, c->maxValue);
        if (value != c->value) {
            c->value = static_cast<uint16_t>(value);
            ControlDraw(c);
            if (c->style == kFeedbackSliderCtl) PostControlEvent(c, kCtlRepeat, c->value);
        }
        return true;
    }
    const bool dragging = h.dragging;
    const int16_t grab = h.grab;
    if (event->eType == kPenUp) h.control = nullptr;
    lock.unlock();
    if (c->style == kRepeatingButtonCtl) {
        if (event->eType == kPenUp) ControlDraw(c);
        return true;
    }
    if (dragging && event->eType != kPenUp) SliderFollow(c, x, grab);
    if (event->eType == kPenUp) PostControlEvent(c, kCtlSelect, c->value);
    return true;
}

// A held repeating button repeats: after a short pause (while the pen's own events queue up
// before the next repeat) another repeat is posted, until the pen goes up.
bool ControlRepeat(Control* c, const SysEventType* event) {
    if (!c || !event || event->eType != kCtlRepeat || c->style != kRepeatingButtonCtl || PenControl() != c)
        return false;
    const uint16_t perSecond = OsCall<uint16_t()>(sysslot::SysTicksPerSecond);
    OsCall<uint16_t(int32_t)>(sysslot::SysTaskDelay, static_cast<int32_t>(perSecond / 10));
    if (PenControl() == c) PostControlEvent(c, kCtlRepeat, 0);
    return true;
}

// A control as the form shows it: a button is its label in a rounded frame, a push button or a
// check box shows its on state filled (a repeating button while the pen holds it); a graphic
// control its bitmap, a slider its thumb on its track; other styles show their label. A control
// drawn is visible: later changes show at once.
namespace {

// A check box: a square box at the left, filled inside while the box is on, and the label beside it,
// black on white whether on or off.
void CheckboxDraw(Control* c, std::string_view label, bool on) {
    const int16_t side = std::min<int16_t>(c->bounds.h, kFontHeight + 2);
    const Rect box{c->bounds.x, static_cast<int16_t>(c->bounds.y + (c->bounds.h - side) / 2), side, side};
    FillRect(c->bounds, kWhite);
    FrameRect(box, kBlack);
    if (on && side > 4)
        FillRect(Rect{static_cast<int16_t>(box.x + 2), static_cast<int16_t>(box.y + 2),
                      static_cast<int16_t>(side - 4), static_cast<int16_t>(side - 4)},
                 kBlack);
    const int16_t y = static_cast<int16_t>(c->bounds.y + std::max(0, (c->bounds.h - kFontHeight) / 2));
    DrawText(static_cast<int16_t>(box.x + side + 3), y, label.data(), label.size(), kBlack, kWhite);
}

}  // namespace

void ControlDraw(Control* c) {
    if (!c || !(c->attributes & kControlUsable)) return;
    c->attributes |= kControlVisible;
    const bool on = (c->attributes & kControlOn) || (c->style == kRepeatingButtonCtl && PenControl() == c);
    if (IsSlider(c)) return SliderDraw(c);
    if (IsGraphicControl(c)) return GraphicDraw(c, on);
    // The label is what the record points at (CtlSetLabel may point it elsewhere).
    const std::string_view label = !c->text ? std::string_view() : c->text;
    if (c->style == kCheckboxCtl) return CheckboxDraw(c, label, on);
    const int16_t width = TextWidth(label.data(), label.size());
    const int16_t x = static_cast<int16_t>(c->bounds.x + std::max(0, (c->bounds.w - width) / 2));
    const int16_t y = static_cast<int16_t>(c->bounds.y + std::max(0, (c->bounds.h - kFontHeight) / 2));
    FillRect(c->bounds, on ? kBlack : kWhite, c->style == 0 ? 4 : 0);
    if (c->style == 0 || c->style == 1) FrameRect(c->bounds, kBlack, c->style == 0 ? 4 : 0);
    DrawText(x, y, label.data(), label.size(), on ? kWhite : kBlack, on ? kBlack : kWhite);
}

}  // namespace vantor::os::ui
