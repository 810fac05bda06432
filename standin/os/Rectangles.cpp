// Rectangles (system slots 399-404): a rectangle is its top-left corner and its extent, 16-bit
// signed values. Results are computed in 32 bits and brought back into 16 bits, so that no
// wild value overflows; a null rectangle is left alone.
#include <algorithm>
#include <cstring>

#include "common/module/NativeUi.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

// The callers' own record (common/module/NativeUi.h), so that they call through the entries' types.
using Rect = NativeUiRect;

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
    *r = Rect{Clamp16(r->x + inset), Clamp16(r->y + inset), Clamp16(r->width - 2 * inset),
              Clamp16(r->height - 2 * inset)};
}

void StandinRctOffsetRectangle(Rect* r, int16_t dx, int16_t dy) {
    if (!r) return;
    r->x = Clamp16(r->x + dx);
    r->y = Clamp16(r->y + dy);
}

// The right and bottom edges lie outside the rectangle.
uint8_t StandinRctPtInRectangle(int16_t x, int16_t y, const Rect* r) {
    if (!r) return 0;
    return x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height;
}

// Rectangles that do not overlap give an empty rectangle (extent 0) at the nearer corner of the
// overlap's start.
void StandinRctGetIntersection(const Rect* a, const Rect* b, Rect* out) {
    if (!a || !b || !out) return;
    const int32_t left = std::max<int32_t>(a->x, b->x), top = std::max<int32_t>(a->y, b->y);
    const int32_t right = std::min<int32_t>(a->x + a->width, b->x + b->width);
    const int32_t bottom = std::min<int32_t>(a->y + a->height, b->y + b->height);
    if (right <= left || bottom <= top) {
        *out = Rect{Clamp16(left), Clamp16(top), 0, 0};
        return;
    }
    *out = Rect{Clamp16(left), Clamp16(top), Clamp16(right - left), Clamp16(bottom - top)};
}

VANTOR_OS_LIBRARY_SLOT(System, sysslot::RctSetRectangle, StandinRctSetRectangle)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::RctCopyRectangle, StandinRctCopyRectangle)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::RctInsetRectangle, StandinRctInsetRectangle)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::RctOffsetRectangle, StandinRctOffsetRectangle)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::RctPtInRectangle, StandinRctPtInRectangle)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::RctGetIntersection, StandinRctGetIntersection)

}  // namespace
}  // namespace vantor::os
