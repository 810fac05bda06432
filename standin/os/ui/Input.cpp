// The stand-in UI library's shift indicator (UI slots 192-196): where it stands, whether it is
// shown, and the shift state it shows ("a" lower case, "A" upper case for a shift, a box around
// it for caps lock), drawn at its place while enabled.
#include <cstdint>
#include <mutex>

#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDraw.h"

namespace vantor::os::ui {
namespace {

namespace slot = uislot;

constexpr uint16_t kShiftUpper = 0x0001, kShiftLock = 0x0002;

struct ShiftIndicator {
    std::mutex mutex;
    bool enabled = false;
    int16_t x = 148, y = 148;
    uint16_t lock = 0, temporary = 0;
};
ShiftIndicator& G() {
    static ShiftIndicator g;
    return g;
}

// Shows it while enabled; `erase` clears its place as well (only what it drew there).
void Draw(const ShiftIndicator& g, bool erase = false) {
    if (!DrawReady() || (!g.enabled && !erase)) return;
    const Rect box{g.x, g.y, 9, 11};
    FillRect(box, kWhite);
    if (!g.enabled) return;
    const bool upper = (g.lock | g.temporary) & (kShiftUpper | kShiftLock);
    const char mark = upper ? 'A' : 'a';
    DrawText(static_cast<int16_t>(g.x + 2), static_cast<int16_t>(g.y + 2), &mark, 1, kBlack, kWhite);
    if (g.lock & kShiftLock) FrameRect(box, kBlack);
}

void StandinGsiInitialize() {
    ShiftIndicator& g = G();
    std::lock_guard lock(g.mutex);
    g.lock = g.temporary = 0;
    Draw(g);
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::GsiInitialize, StandinGsiInitialize)

void StandinGsiSetLocation(int16_t x, int16_t y) {
    ShiftIndicator& g = G();
    std::lock_guard lock(g.mutex);
    if (g.enabled) {
        g.enabled = false;
        Draw(g, true);  // erased where it stood
        g.enabled = true;
    }
    g.x = x;
    g.y = y;
    Draw(g);
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::GsiSetLocation, StandinGsiSetLocation)

void StandinGsiEnable(uint8_t on) {
    ShiftIndicator& g = G();
    std::lock_guard lock(g.mutex);
    const bool was = g.enabled;
    g.enabled = on != 0;
    Draw(g, was && !g.enabled);
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::GsiEnable, StandinGsiEnable)

uint8_t StandinGsiEnabled() {
    std::lock_guard lock(G().mutex);
    return G().enabled ? 1 : 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::GsiEnabled, StandinGsiEnabled)

void StandinGsiSetShiftState(uint16_t lockFlags, uint16_t temporaryShift) {
    ShiftIndicator& g = G();
    std::lock_guard lock(g.mutex);
    g.lock = lockFlags;
    g.temporary = temporaryShift;
    Draw(g);
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::GsiSetShiftState, StandinGsiSetShiftState)

}  // namespace
}  // namespace vantor::os::ui
