// Drawing for the stand-in UI library: the device screen as a target of Kez's drawing slots, in
// the UI's own coordinates (the 160 x 160 grid that forms are laid out on, scaled to the screen),
// with a small 5 x 7 font of our own. Every call draws at once and the screen manager carries the
// changed area to the device window. The window manager also draws into bitmaps of the OS (its
// off-screen windows) and reads pixels back, through surfaces. Without Kez (the stand-in's own
// tests, morvel-run) nothing is drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/module/KezDraw.h"

namespace vantor::os::ui {

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kGrey{153, 153, 153}, kDarkBlue{0, 51, 153};

// A rectangle in UI coordinates.
struct Rect {
    int16_t x, y, w, h;
    bool Contains(int16_t px, int16_t py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Sets the screen manager up on first use; false when there is no screen to draw on.
bool DrawReady();
// Forgets the screen set up so far: a new boot's display is set up again on the next drawing.
void DrawForget();

// The UI grid's size on the screen: screen pixels per UI unit (1 on a 160-pixel screen, 2 on 320).
int16_t DrawScale();
// A screen pixel position (a pen event) in UI coordinates.
int16_t ScreenToUi(int16_t v);

// The screen palette (kept by the window manager): an entry's colour, and the entry nearest a colour.
Rgb PaletteColour(uint8_t index);
uint8_t PaletteIndex(Rgb colour);

void FillRect(const Rect& r, Rgb colour, uint16_t cornerRadius = 0);
void FrameRect(const Rect& r, Rgb colour, uint16_t cornerRadius = 0);
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Rgb colour);
// Text with its top left at (x, y), drawn in `fore` on a `back` cell background.
void DrawText(int16_t x, int16_t y, const char* text, size_t length, Rgb fore, Rgb back);
// A native bitmap at (x, y): set pixels of a 1-bit bitmap in `fore`, clear ones in `back`.
void DrawBitmap(HALBitmap* bitmap, int16_t x, int16_t y, Rgb fore = kBlack, Rgb back = kWhite);

// Drawing onto a chosen surface with a chosen pen: what the window manager draws with.
// A pen: the colours, Kez's transfer mode (0 paint, 1 erase, 2 mask, 3 invert, 4 overlay, 5 paint
// inverse, 6 swap), the pattern (0 foreground, 1 background, 2, 4, 5 greys, 3 the custom rows) and
// the underline mode of text.
struct Pen {
    Rgb fore = kBlack, back = kWhite, text = kBlack;
    uint8_t mode = 0;
    uint8_t pattern = 0;
    uint8_t custom[8] = {};
    uint8_t underline = 0;
};
// A surface: a native bitmap of the OS's (null: the screen), in UI units (72 dpi; a denser bitmap
// is drawn at its own density), and the clip within it.
struct Surface {
    const void* bitmap = nullptr;
    Rect clip{-16384, -16384, 32767, 32767};
};
// The screen as a native bitmap (its bits held through a pointer), null without a screen. A
// surface with this bitmap is the screen.
const void* ScreenBitmap();
// The screen's depth and density (1 and 72 without a screen).
uint8_t ScreenDepth();
uint16_t ScreenDensity();
void SurfaceFill(const Surface& on, const Pen& pen, const Rect& r, uint16_t cornerRadius, uint16_t frameWidth);
void SurfaceLine(const Surface& on, const Pen& pen, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void SurfaceText(const Surface& on, const Pen& pen, int16_t x, int16_t y, const char* text, size_t length);
void SurfaceBitmap(const Surface& on, const Pen& pen, const void* bitmap, int16_t x, int16_t y);
// Copies `from` (UI units of the source; null source: the screen) to (x, y) of the surface.
void SurfaceCopy(const Surface& on, const Pen& pen, const void* source, const Rect& from, int16_t x, int16_t y);
// The colour at (x, y); false outside the surface or without a screen to draw with.
bool SurfacePixel(const Surface& on, int16_t x, int16_t y, Rgb* colour);
// Locks the screen for a caller that draws into its bits (mode 0 keeps the picture, 1 clears it):
// the bits drawn into until the unlock, null without a screen. The last unlock shows them.
void* ScreenLock(uint8_t mode);
void ScreenUnlock();

// The font's metrics in UI units.
int16_t TextWidth(const char* text, size_t length);
constexpr int16_t kCharWidth = 6;
constexpr int16_t kLineHeight = 11;  // 7 rows of glyph, a descent row and leading
constexpr int16_t kFontHeight = 8;

}  // namespace vantor::os::ui
