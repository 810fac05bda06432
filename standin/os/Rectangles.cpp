// Rectangles (system slots 399-404): a rectangle is its top-left corner and its extent, 16-bit
// signed values. Results are computed in 32 bits and brought back into 16 bits, so that no
// wild value overflows; a null rectangle is left alone.
#include <algorithm>
#include <cstring>
#include <utility>

#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

struct Rect {
    int16_t left, top, width, height;
};
static_assert(sizeof(Rect) == 8);

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

void StandinRctSetRectangle(Rect* r, int16_t left, int16_t top, int16_t width, int16_t height) {
    if (r) *r = Rect{left, top, width, height};
}

// The rectangles travel as they are (8 bytes, in whichever byte order the caller keeps them).
void StandinRctCopyRectangle(const void* source, void* destination) {
    if (source && destination) std::memmove(destination, source, sizeof(Rect));
}

// Moves each side inwards by `inset` (outwards when negative).
void StandinRctInsetRectangle(Rect* r, int16_t inset) {
    if (!r) return;
    *r = Rect{Clamp16(r->left + inset), Clamp16(r->top + inset), Clamp16(r->width - 2 * inset),
              Clamp16(r->height - 2 * inset)};
}

void StandinRctOffsetRectangle(Rect* r, int16_t dx, int16_t dy) {
    if (!r) return;
    r->left = Clamp16(r->left + dx);
    r->top = Clamp16(r->top + dy);
}

// The right and bottom edges lie outside the rectangle.
uint8_t StandinRctPtInRectangle(int16_t x, int16_t y, const Rect* r) {
    if (!r) return 0;
    return x >= r->left && x < r->left + r->width && y >= r->top && y < r->top + r->height;
}

// Rectangles that do not overlap give an empty rectangle (extent 0) at the nearer corner of the
// overlap's start.
void StandinRctGetIntersection(const Rect* a, const Rect* b, Rect* out) {
    if (!a || !b || !out) return;
    const int32_t left = std::max<int32_t>(a->left, b->left), top = std::max<int32_t>(a->top, b->top);
    const int32_t right = std::min<int32_t>(a->left + a->width, b->left + b->width);
    const int32_t bottom = std::min<int32_t>(a->top + a->height, b->top + b->height);
    if (right <= left || bottom <= top) {
        *out = Rect{Clamp16(left), Clamp16(top), 0, 0};
        return;
    }
    *out = Rect{Clamp16(left), Clamp16(top), Clamp16(right - left), Clamp16(bottom - top)};
}

// The callers pass rectangles of their own record types (the same layout), so the entries are
// registered without a function type to compare.
[[maybe_unused]] const bool kRegistered = [] {
    const std::pair<uint16_t, ModuleProc> entries[] = {
        {sysslot::RctSetRectangle, reinterpret_cast<ModuleProc>(&StandinRctSetRectangle)},
        {sysslot::RctCopyRectangle, reinterpret_cast<ModuleProc>(&StandinRctCopyRectangle)},
        {sysslot::RctInsetRectangle, reinterpret_cast<ModuleProc>(&StandinRctInsetRectangle)},
        {sysslot::RctOffsetRectangle, reinterpret_cast<ModuleProc>(&StandinRctOffsetRectangle)},
        {sysslot::RctPtInRectangle, reinterpret_cast<ModuleProc>(&StandinRctPtInRectangle)},
        {sysslot::RctGetIntersection, reinterpret_cast<ModuleProc>(&StandinRctGetIntersection)},
    };
    for (const auto& [slot, entry] : entries) RegisterBuiltin(Library::System, slot, entry);
    return true;
}();

}  // namespace
}  // namespace vantor::os
