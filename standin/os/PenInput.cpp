// The pen-input manager's state (system slots 880-883, 893-896, 905-908) and the handwriting
// recognizer's state and points (857, 858, 863, 869-871, 873, 877). This OS has no input area that
// can open or close, no status bar and a display that does not turn: the states are kept as the
// applications set them, so that an application reads back what it set, and nothing on the screen
// changes. Recognizing strokes (the other Scv slots, answered by the manager's failure) is not
// offered.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/module/SystemSlots.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrParam = 0x0502;
constexpr uint16_t kInputAreaOpen = 0, kInputAreaClosed = 1, kInputAreaUser = 3;
constexpr uint16_t kTriggerEnabled = 0, kTriggerDisabled = 1;
constexpr uint16_t kPortrait = 1, kLandscapeFlipped = 4;  // the display's orientations
constexpr uint16_t kStatusBarVisible = 0, kStatusBarDimension = 1;
constexpr size_t kMaxPoints = 4096;

struct Point {
    int16_t x, y;
};
static_assert(sizeof(Point) == 4);

struct PenInput {
    std::mutex mutex;
    uint16_t inputArea = kInputAreaOpen, inputTrigger = kTriggerEnabled;
    bool statusBarShown = false;
    uint16_t orientation = kPortrait, orientationTrigger = kTriggerEnabled;
    // The recognizer: three mode bytes and a shift word, and the points of the stroke under way.
    uint8_t mode = 0, punctuation = 0, extended = 0;
    uint16_t shift = 0;
    std::vector<Point> points;
};
PenInput& P() {
    static PenInput p;
    return p;
}

template <typename F>
auto Locked(F f) {
    std::lock_guard lock(P().mutex);
    return f(P());
}

uint16_t StandinPinGetInputArea() {
    return Locked([](PenInput& p) { return p.inputArea; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel1, StandinPinGetInputArea)

uint16_t StandinPinSetInputArea(uint16_t state) {
    if (state != kInputAreaOpen && state != kInputAreaClosed && state != kInputAreaUser) return kErrParam;
    return Locked([state](PenInput& p) {
        p.inputArea = state == kInputAreaUser ? kInputAreaOpen : state;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel0, StandinPinSetInputArea)

uint16_t StandinPinGetInputTrigger() {
    return Locked([](PenInput& p) { return p.inputTrigger; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel3, StandinPinGetInputTrigger)

uint16_t StandinPinSetInputTrigger(uint16_t state) {
    if (state != kTriggerEnabled && state != kTriggerDisabled) return kErrParam;
    return Locked([state](PenInput& p) {
        p.inputTrigger = state;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel2, StandinPinSetInputTrigger)

// The status bar: shown or hidden, and its size (160 x 15 units while shown, none while hidden).
uint16_t StandinStatusBarAttribute(uint16_t kind, void* value) {
    if (!value || kind > kStatusBarDimension) return kErrParam;
    const bool shown = Locked([](PenInput& p) { return p.statusBarShown; });
    if (kind == kStatusBarVisible) {
        const uint32_t v = shown ? 1 : 0;
        std::memcpy(value, &v, 4);
    } else {
        const Point size = shown ? Point{160, 15} : Point{0, 0};
        std::memcpy(value, &size, 4);
    }
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel18, StandinStatusBarAttribute)

uint16_t StandinStatusBarShow() {
    return Locked([](PenInput& p) {
        p.statusBarShown = true;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel17, StandinStatusBarShow)

uint16_t StandinStatusBarHide() {
    return Locked([](PenInput& p) {
        p.statusBarShown = false;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel16, StandinStatusBarHide)

// A window's size limits: the display never changes size here, so any limits hold; a missing
// window is refused.
uint16_t StandinWindowSizeLimits(void* window, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {
    return window ? 0 : kErrParam;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel13, StandinWindowSizeLimits)

uint16_t StandinGetOrientation() {
    return Locked([](PenInput& p) { return p.orientation; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel19, StandinGetOrientation)

uint16_t StandinSetOrientation(uint16_t orientation) {
    if (orientation < kPortrait || orientation > kLandscapeFlipped) return kErrParam;
    return Locked([orientation](PenInput& p) {
        p.orientation = orientation;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel20, StandinSetOrientation)

uint16_t StandinGetOrientationTrigger() {
    return Locked([](PenInput& p) { return p.orientationTrigger; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel21, StandinGetOrientationTrigger)

uint16_t StandinSetOrientationTrigger(uint16_t state) {
    if (state != kTriggerEnabled && state != kTriggerDisabled) return kErrParam;
    return Locked([state](PenInput& p) {
        p.orientationTrigger = state;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PINSel22, StandinSetOrientationTrigger)

// ---- the recognizer's state and points ----

uint16_t StandinScvInitState() {
    return Locked([](PenInput& p) {
        p.mode = p.punctuation = p.extended = 0;
        p.shift = 0;
        p.points.clear();
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvInitState, StandinScvInitState)

uint16_t StandinScvCleanState() {
    return Locked([](PenInput& p) {
        p.points.clear();
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvCleanState, StandinScvCleanState)

uint16_t StandinScvGetState(uint8_t* mode, uint8_t* punctuation, uint8_t* extended, uint16_t* shift) {
    return Locked([&](PenInput& p) {
        if (mode) *mode = p.mode;
        if (punctuation) *punctuation = p.punctuation;
        if (extended) *extended = p.extended;
        if (shift) *shift = p.shift;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvGetState, StandinScvGetState)

uint16_t StandinScvSetState(uint8_t mode, uint8_t punctuation, uint8_t extended, uint16_t shift) {
    return Locked([&](PenInput& p) {
        p.mode = mode;
        p.punctuation = punctuation;
        p.extended = extended;
        p.shift = shift;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvSetState, StandinScvSetState)

// The stroke's points: added one by one (at most 4096; more are refused), counted, read by index
// and flushed.
uint16_t StandinScvAddPoint(const Point* point) {
    if (!point) return kErrParam;
    return Locked([point](PenInput& p) {
        if (p.points.size() >= kMaxPoints) return kErrParam;
        p.points.push_back(*point);
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvAddPoint, StandinScvAddPoint)

uint16_t StandinScvGetNumPoints(uint16_t* count) {
    if (!count) return kErrParam;
    return Locked([count](PenInput& p) {
        *count = static_cast<uint16_t>(p.points.size());
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvGetNumPoints, StandinScvGetNumPoints)

uint16_t StandinScvGetPoint(uint16_t index, Point* point) {
    if (!point) return kErrParam;
    return Locked([index, point](PenInput& p) {
        if (index >= p.points.size()) return kErrParam;
        *point = p.points[index];
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvGetPoint, StandinScvGetPoint)

uint16_t StandinScvFlushPoints() {
    return StandinScvCleanState();
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvFlushPoints, StandinScvFlushPoints)

}  // namespace
}  // namespace vantor::os
