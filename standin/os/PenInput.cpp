// The pen-input manager's state (system slots 880-883, 893-896, 905-908) and the handwriting
// recognizer's state and points (857, 858, 863, 869-871, 873, 877). This OS has no input area that
// can open or close, no status bar and a display that does not turn: the states are kept as the
// applications set them, so that an application reads back what it set, and nothing on the screen
// changes. The recognizer's macros (856, 859, 865, 867, 868) are held here: a name stands for a
// text. Recognizing strokes (the other Scv slots, answered by the manager's failure) is not
// offered.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/NativeUi.h"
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
constexpr uint16_t kErrNoMacro = 0x0505;  // no macro of that name or index
constexpr size_t kMaxMacroName = 15, kMaxMacroText = 255, kMaxMacros = 64, kExpandDepth = 4;

// The point slots take the common point record.
using Point = NativePoint;

struct PenInput {
    std::mutex mutex;
    uint16_t inputArea = kInputAreaOpen, inputTrigger = kTriggerEnabled;
    bool statusBarShown = false;
    uint16_t orientation = kPortrait, orientationTrigger = kTriggerEnabled;
    // The recognizer: three mode bytes and a shift word, and the points of the stroke under way.
    uint8_t mode = 0, punctuation = 0, extended = 0;
    uint16_t shift = 0;
    std::vector<Point> points;
    std::map<std::string, std::string> macros;  // by name, so listed in name order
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

// ---- macros ----

// The callers pass every argument of these as a 32-bit word: pointers are addresses of this process.
template <typename T>
T* At(uint32_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// A caller's string of at most `max` characters (a longer one is refused: false).
bool Text(const char* s, size_t max, std::string* out) {
    if (!s) return false;
    const size_t n = strnlen(s, max + 1);
    if (n > max) return false;
    out->assign(s, n);
    return true;
}
// The answer copied with its terminator into a buffer of `size` bytes; a buffer too small for it
// gets nothing.
uint16_t CopyOut(const std::string& text, char* buffer, uint32_t size) {
    if (!buffer || size < text.size() + 1) return kErrParam;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// A name of 1 to 15 characters stands for a text of 1 to 255; adding an existing name replaces
// its text. At most 64 macros are held.
uint16_t StandinScvAddMacro(uint32_t nameAt, uint32_t textAt, uint32_t) {
    const char *name = At<const char>(nameAt), *text = At<const char>(textAt);
    std::string n, t;
    if (!Text(name, kMaxMacroName, &n) || n.empty() || !Text(text, kMaxMacroText, &t) || t.empty()) return kErrParam;
    return Locked([&](PenInput& p) {
        if (!p.macros.count(n) && p.macros.size() >= kMaxMacros) return kErrParam;
        p.macros[n] = t;
        return uint16_t{0};
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvAddMacro, StandinScvAddMacro)

uint16_t StandinScvDeleteMacro(uint32_t nameAt, uint32_t, uint32_t) {
    std::string n;
    if (!Text(At<const char>(nameAt), kMaxMacroName, &n)) return kErrParam;
    return Locked([&](PenInput& p) { return p.macros.erase(n) ? uint16_t{0} : kErrNoMacro; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvDeleteMacro, StandinScvDeleteMacro)

uint16_t StandinScvGetMacro(uint32_t nameAt, uint32_t bufferAt, uint32_t size) {
    char* buffer = At<char>(bufferAt);
    std::string n;
    if (!Text(At<const char>(nameAt), kMaxMacroName, &n)) return kErrParam;
    return Locked([&](PenInput& p) {
        const auto it = p.macros.find(n);
        return it == p.macros.end() ? kErrNoMacro : CopyOut(it->second, buffer, size);
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvGetMacro, StandinScvGetMacro)

// The names in name order, by index from 0.
uint16_t StandinScvGetMacroName(uint32_t index, uint32_t bufferAt, uint32_t size) {
    char* buffer = At<char>(bufferAt);
    return Locked([&](PenInput& p) {
        if (index >= p.macros.size()) return kErrNoMacro;
        auto it = p.macros.begin();
        std::advance(it, index);
        return CopyOut(it->first, buffer, size);
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvGetMacroName, StandinScvGetMacroName)

// A macro's text with each word in it (a run of characters between spaces) that names another
// macro replaced by that macro's expanded text, four levels deep at most (so a macro naming
// itself stops).
std::string Expand(const PenInput& p, const std::string& text, size_t depth) {
    if (depth == kExpandDepth) return text;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        const auto it = p.macros.find(word);
        out += it == p.macros.end() ? word : Expand(p, it->second, depth + 1);
        if (end < text.size()) out += ' ';
        at = end + 1;
    }
    return out;
}
uint16_t StandinScvGetAndExpandMacro(uint32_t nameAt, uint32_t bufferAt, uint32_t size) {
    char* buffer = At<char>(bufferAt);
    std::string n;
    if (!Text(At<const char>(nameAt), kMaxMacroName, &n)) return kErrParam;
    return Locked([&](PenInput& p) {
        const auto it = p.macros.find(n);
        return it == p.macros.end() ? kErrNoMacro : CopyOut(Expand(p, it->second, 1), buffer, size);
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ScvGetAndExpandMacro, StandinScvGetAndExpandMacro)

}  // namespace
}  // namespace vantor::os
