// The stand-in OS's bitmaps in the OS's native layout, drawn through UiDraw: the native record is
// read into the drawing record Kez takes (header, colour table, bits or compressed bits).
#pragma once

#include <cstdint>
#include <vector>

#include "common/module/KezDraw.h"

namespace vantor::os::ui {

// Fills `out` from the native bitmap at `bitmap`; `table` keeps a colour table the record points at.
// False for a record that is not one.
bool BitmapToDrawing(const void* bitmap, HALBitmap* out, std::vector<uint8_t>* table);
// A new version-3 bitmap in OS memory of the size, depth, density and pixel format given, its
// bits (after the header) cleared to white; null with `err` set for bad sizes or no memory.
void* NewBitmap(int16_t width, int16_t height, uint8_t depth, uint16_t density, uint8_t pixelFormat, uint16_t* err);
// Whether the native bitmap can be drawn into: a known depth, whole rows, not compressed.
bool BitmapDrawable(const void* bitmap);
// Draws a native bitmap with its top left at (x, y) in UI coordinates.
void DrawNativeBitmap(const void* bitmap, int16_t x, int16_t y);
// Whether a window of the library's draws into the bitmap (its own or a caller's).
bool WindowDrawsInto(const void* bitmap);
// Draws the translated bitmap resource `id` (a form's bitmap object).
void DrawBitmapResource(uint16_t id, int16_t x, int16_t y);
// The width and height of the translated bitmap resource `id`; false when there is none.
bool BitmapResourceSize(uint16_t id, int16_t* width, int16_t* height);

}  // namespace vantor::os::ui
