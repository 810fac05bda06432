// The stand-in OS's window manager: the display window, windows on the display, off-screen windows
// with bitmaps of their own or of the caller's, and saved screen areas. Applications draw into the
// draw window in its own coordinates (through UiDraw, so through Kez), clipped to its clip; the
// draw state holds the colours (by the palette's index and by RGB), the transfer mode, the
// pattern and the underline. Colour indices are those of the screen's two-entry palette (0 white,
// 1 black; any other index is the last entry) and can be set.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/module/KezDraw.h"
#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "common/module/SystemSlots.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StandinOs.h"
#include "standin/os/ui/UiBitmap.h"
#include "standin/os/ui/UiDraw.h"

namespace vantor::os::ui {
namespace {

namespace slot = sysslot;

constexpr int16_t kDisplaySize = 160;
constexpr uint16_t kErrParam = 0x0502;

// The callers' own records (common/module/NativeUi.h), so that they call through the entries' types.
using RGBColor = NativeRgbColor;
using UiPoint = NativePoint;

struct DrawState {
    uint8_t fore = 1, back = 0, text = 1;
    Rgb foreRgb = kBlack, backRgb = kWhite, textRgb = kBlack;
    uint8_t mode = 0;
    uint8_t patternType = 0;  // 0 black, 1 white, 2 grey, 3 custom, 4 light grey, 5 dark grey
    uint8_t pattern[8] = {};
    uint8_t underline = 0;
};

// A window this manager made: its record, and the bitmap it owns (off-screen windows).
struct Made {
    NativeWindow window{};
    void* ownBitmap = nullptr;
};

struct Windows {
    std::recursive_mutex mutex;
    NativeWindow display{};
    NativeWindow* draw = nullptr;
    NativeWindow* active = nullptr;
    std::vector<Made*> made;
    DrawState state;
    std::vector<DrawState> saved;
    Rgb palette[2] = {kWhite, kBlack};
    uint16_t coordinates = 72;  // the coordinate system: UI units per inch of the callers
    uint32_t scalingMode = 0;
    Windows() {
        display.displayWidth = kDisplaySize;
        display.displayHeight = kDisplaySize;
        display.flags = kWindowVisible | kWindowEnabled | kWindowFocusable;
        display.bounds = {0, 0, kDisplaySize, kDisplaySize};
        display.clip = display.bounds;
        draw = active = &display;
    }
    Made* Find(const NativeWindow* w) {
        for (Made* m : made)
            if (&m->window == w) return m;
        return nullptr;
    }
};
// Lives as long as the process, like the other registries of objects handed to applications: an
// application may end with windows it never deleted.
Windows& W() {
    static auto* windows = new Windows;
    return *windows;
}
using Lock = std::lock_guard<std::recursive_mutex>;

Rgb IndexRgb(uint8_t index) { return W().palette[index == 0 ? 0 : 1]; }
uint8_t RgbIndex(Rgb c) {
    auto distance = [&](Rgb p) {
        const int dr = c.r - p.r, dg = c.g - p.g, db = c.b - p.b;
        return dr * dr + dg * dg + db * db;
    };
    return distance(W().palette[1]) < distance(W().palette[0]) ? 1 : 0;
}
Rgb Fore() { return W().state.foreRgb; }
Rgb Back() { return W().state.backRgb; }

// Whether the window draws into a bitmap of its own (or the caller's) rather than on the display.
bool Offscreen(const NativeWindow* w) { return (w->flags & kWindowOffscreen) && w->bitmap; }

// Caller coordinates (in the coordinate system) to UI units and back.
int16_t In(int32_t v) {
    const int32_t c = W().coordinates;
    if (c == 72) return static_cast<int16_t>(v);
    const int32_t r = v * 72;
    return static_cast<int16_t>(r >= 0 ? r / c : -((-r + c - 1) / c));
}
int16_t Out(int32_t v) { return static_cast<int16_t>(v * W().coordinates / 72); }

// Window coordinates to the surface's: the draw window's top left on the display.
int16_t X(int16_t x) { return static_cast<int16_t>(In(x) + W().draw->bounds.x); }
int16_t Y(int16_t y) { return static_cast<int16_t>(In(y) + W().draw->bounds.y); }
Rect R(const NativeUiRect* r) {
    if (!r) return Rect{};
    const int16_t x0 = X(r->x), y0 = Y(r->y);
    return Rect{x0, y0, static_cast<int16_t>(X(static_cast<int16_t>(r->x + r->width)) - x0),
                static_cast<int16_t>(Y(static_cast<int16_t>(r->y + r->height)) - y0)};
}

Rect Intersect(const Rect& a, const Rect& b) {
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(int32_t{a.x} + a.w, int32_t{b.x} + b.w), y1 = std::min(int32_t{a.y} + a.h, int32_t{b.y} + b.h);
    return Rect{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(std::max<int32_t>(0, x1 - x0)),
                static_cast<int16_t>(std::max<int32_t>(0, y1 - y0))};
}
Rect ToRect(const NativeUiRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

// Where a window's drawing goes: its own bitmap, or the display clipped to the window.
Surface SurfaceOf(const NativeWindow* w) {
    Surface s;
    s.bitmap = Offscreen(w) ? w->bitmap : nullptr;
    s.clip = Intersect(ToRect(w->clip), ToRect(w->bounds));
    return s;
}
Surface DrawSurface() { return SurfaceOf(W().draw); }

Pen PenOf(uint8_t mode, uint8_t pattern) {
    const DrawState& st = W().state;
    Pen p;
    p.fore = st.foreRgb;
    p.back = st.backRgb;
    p.text = st.textRgb;
    p.mode = mode;
    p.pattern = pattern;
    std::memcpy(p.custom, st.pattern, sizeof p.custom);
    p.underline = st.underline;
    return p;
}
Pen Solid(Rgb colour, uint8_t mode = 0) {
    Pen p = PenOf(mode, 0);
    p.fore = colour;
    return p;
}

size_t Length(const char* chars, int16_t length) {
    if (!chars || length <= 0) return 0;
    const void* end = std::memchr(chars, 0, static_cast<size_t>(length));
    return end ? static_cast<size_t>(static_cast<const char*>(end) - chars) : static_cast<size_t>(length);
}

// Frame types: corner diameter in bits 0-7, shadow width in 12-13, width in 14-15.
uint16_t FrameWidth(uint16_t frame) { return static_cast<uint16_t>(frame >> 14 & 3); }
uint16_t FrameShadow(uint16_t frame) { return static_cast<uint16_t>(frame >> 12 & 3); }
uint16_t FrameCorner(uint16_t frame) { return static_cast<uint16_t>(frame & 0xFF); }
// The rectangle a frame of that type covers around `r`: its width on every side, its shadow
// below and right.
NativeUiRect FramesRect(uint16_t frame, const NativeUiRect& r) {
    const int16_t width = static_cast<int16_t>(FrameWidth(frame)), shadow = static_cast<int16_t>(FrameShadow(frame));
    return NativeUiRect{static_cast<int16_t>(r.x - width), static_cast<int16_t>(r.y - width),
                        static_cast<int16_t>(r.width + 2 * width + shadow),
                        static_cast<int16_t>(r.height + 2 * width + shadow)};
}
// Draws a frame of that type around `r` (surface coordinates) with the pen.
void Frame(const Surface& on, const Pen& pen, uint16_t frame, const Rect& r) {
    const int16_t width = static_cast<int16_t>(FrameWidth(frame)), shadow = static_cast<int16_t>(FrameShadow(frame));
    if (!width) return;
    const Rect outer{static_cast<int16_t>(r.x - width), static_cast<int16_t>(r.y - width),
                     static_cast<int16_t>(r.w + 2 * width), static_cast<int16_t>(r.h + 2 * width)};
    SurfaceFill(on, pen, outer, FrameCorner(frame), static_cast<uint16_t>(width));
    if (shadow) {
        SurfaceFill(on, pen, Rect{static_cast<int16_t>(outer.x + shadow), static_cast<int16_t>(outer.y + outer.h), outer.w, shadow}, 0, 0);
        SurfaceFill(on, pen, Rect{static_cast<int16_t>(outer.x + outer.w), static_cast<int16_t>(outer.y + shadow), shadow, outer.h}, 0, 0);
    }
}

// ---- windows ----

NativeWindow* StandinWinGetDisplayWindow() { return &W().display; }
NativeWindow* StandinWinGetDrawWindow() { return W().draw; }
// A window made active is the active one; without one, the active form's window (the form itself)
// is, as making a form active activates its window.
NativeWindow* StandinWinGetActiveWindow() {
    if (W().active != &W().display) return W().active;
    ModuleProc* ui = LibraryTable(Library::Ui);
    // Through the entries' own types: a call through another type is undefined.
    uislot::Form* form = ui ? reinterpret_cast<uislot::Form* (*)()>(ui[uislot::FrmGetActiveForm])() : nullptr;
    return form ? reinterpret_cast<NativeWindow* (*)(uislot::Form*)>(ui[uislot::FrmGetWindowHandle])(form)
                : W().active;
}
NativeWindow* StandinWinGetFirstWindow() { return &W().display; }
NativeWindow* StandinWinSetDrawWindow(NativeWindow* w) {
    Lock lock(W().mutex);
    NativeWindow* previous = W().draw;
    W().draw = w ? w : &W().display;
    return previous;
}
void StandinWinSetActiveWindow(NativeWindow* w) {
    Lock lock(W().mutex);
    W().active = w ? w : &W().display;
}
uint8_t StandinWinValidateHandle(NativeWindow* w) {
    Lock lock(W().mutex);
    return w && (w == &W().display || W().Find(w)) ? 1 : 0;
}
void StandinWinGetBounds(NativeWindow* w, NativeUiRect* r) {
    if (r) *r = (w ? w : &W().display)->bounds;
}
void StandinWinGetDrawWindowBounds(NativeUiRect* r) {
    if (r) *r = W().draw->bounds;
}
void StandinWinGetExtent(int16_t* width, int16_t* height) {
    if (width) *width = Out(W().draw->bounds.width);
    if (height) *height = Out(W().draw->bounds.height);
}
void StandinWinGetDisplayExtent(int16_t* width, int16_t* height) {
    if (width) *width = Out(kDisplaySize);
    if (height) *height = Out(kDisplaySize);
}
// Operation 0 and 1 (get the default and get): 160 x 160 at the screen's depth, in colour from 8
// bits on; 4 the depths the screen can show (bit depth - 1 for each up to its own), 5 the colour
// flag; setting succeeds without a change.
uint16_t StandinWinScreenMode(uint8_t op, uint32_t* width, uint32_t* height, uint32_t* depth, uint8_t* colour) {
    const uint8_t screenDepth = ScreenDepth();
    if (op <= 1) {
        if (width) *width = kDisplaySize;
        if (height) *height = kDisplaySize;
        if (depth) *depth = screenDepth;
    } else if (op == 4 && depth) {
        *depth = 0;
        for (uint32_t d : {1u, 2u, 4u, 8u, 16u})
            if (d <= screenDepth) *depth |= 1u << (d - 1);
    }
    if (colour && (op <= 1 || op == 4 || op == 5)) *colour = screenDepth >= 8 ? 1 : 0;
    return 0;
}

// A window on the display at `bounds` (display coordinates), with its frame.
NativeWindow* StandinWinCreateWindow(const NativeUiRect* bounds, uint16_t frame, uint8_t modal, uint8_t focusable,
                                     uint16_t* err) {
    Lock lock(W().mutex);
    if (!bounds || bounds->width < 0 || bounds->height < 0) {
        if (err) *err = kErrParam;
        return nullptr;
    }
    auto* m = new Made;
    NativeWindow& w = m->window;
    w.displayWidth = kDisplaySize;
    w.displayHeight = kDisplaySize;
    w.flags = static_cast<uint16_t>(kWindowEnabled | (modal ? kWindowModal : 0) | (focusable ? kWindowFocusable : 0));
    w.bounds = *bounds;
    w.clip = *bounds;
    w.frameType = frame;
    w.bitmap = const_cast<void*>(ScreenBitmap());
    W().made.push_back(m);
    if (err) *err = 0;
    return &w;
}

// A window of its own bitmap: `ownBitmap` set when the window frees it.
NativeWindow* Offscreen(void* bitmap, bool own) {
    const auto* b = static_cast<const NativeBitmapV3*>(bitmap);
    const uint16_t density = (b->version & 0x7F) == 3 && b->density ? b->density : 72;
    auto* m = new Made;
    NativeWindow& w = m->window;
    w.displayWidth = kDisplaySize;
    w.displayHeight = kDisplaySize;
    w.flags = static_cast<uint16_t>(kWindowOffscreen | kWindowEnabled | (own ? kWindowFreeBitmap : 0));
    w.bounds = {0, 0, static_cast<int16_t>(b->width * 72 / density), static_cast<int16_t>(b->height * 72 / density)};
    w.clip = w.bounds;
    w.bitmap = bitmap;
    m->ownBitmap = own ? bitmap : nullptr;
    W().made.push_back(m);
    return &w;
}

// Formats: 0 the screen's (its depth and pixel format at 72 dpi), 1 generic (its depth at 72 dpi,
// 16 bits as generic RGB 5-6-5), 2 native (the screen's depth, pixel format and density).
NativeWindow* StandinWinCreateOffscreenWindow(int16_t width, int16_t height, uint8_t format, uint16_t* err) {
    Lock lock(W().mutex);
    uint16_t e = format > 2 ? kErrParam : 0;
    void* bitmap = nullptr;
    const int16_t w = In(width), h = In(height);
    if (!e) {
        if (format == 2) {
            const uint16_t density = ScreenDensity();
            const int32_t k = density / 72;
            const auto* screen = static_cast<const NativeBitmapV3*>(ScreenBitmap());
            if (w * k > 32767 || h * k > 32767)
                e = kErrParam;
            else
                bitmap = NewBitmap(static_cast<int16_t>(w * k), static_cast<int16_t>(h * k), ScreenDepth(), density,
                                   screen ? screen->pixelFormat : 0, &e);
        } else {
            const uint8_t depth = ScreenDepth();
            const auto* screen = static_cast<const NativeBitmapV3*>(ScreenBitmap());
            const uint8_t pixelFormat = format == 0 && screen ? screen->pixelFormat : depth == 16 ? 1 : 0;
            bitmap = NewBitmap(w, h, depth, 72, pixelFormat, &e);
        }
    }
    if (err) *err = e;
    return e ? nullptr : Offscreen(bitmap, true);
}

// A window drawing into the caller's bitmap, which stays the caller's.
NativeWindow* StandinWinCreateBitmapWindow(void* bitmap, uint16_t* err) {
    Lock lock(W().mutex);
    if (!BitmapDrawable(bitmap)) {
        if (err) *err = kErrParam;
        return nullptr;
    }
    if (err) *err = 0;
    return Offscreen(bitmap, false);
}

void Forget(const NativeWindow* w) {
    Windows& ws = W();
    if (ws.draw == w) ws.draw = &ws.display;
    if (ws.active == w) ws.active = &ws.display;
}

// Deletes a window this manager made (the display and forms' windows stay); `erase` clears the
// area a display window and its frame covered.
void StandinWinDeleteWindow(NativeWindow* w, uint8_t erase) {
    Lock lock(W().mutex);
    Made* m = W().Find(w);
    if (!m) return;
    if (erase && !Offscreen(w)) {
        const NativeUiRect r = FramesRect(w->frameType, w->bounds);
        SurfaceFill(Surface{}, Solid(kWhite), ToRect(r), 0, 0);
    }
    Forget(w);
    W().made.erase(std::find(W().made.begin(), W().made.end(), m));
    if (m->ownBitmap) OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, m->ownBitmap);
    delete m;
}

// Saves the draw window's pixels under `r` (window coordinates) in an off-screen window at the
// screen's depth and density.
NativeWindow* StandinWinSaveBits(const NativeUiRect* r, uint16_t* err) {
    Lock lock(W().mutex);
    const Rect from = R(r);
    if (!r || from.w <= 0 || from.h <= 0) {
        if (err) *err = kErrParam;
        return nullptr;
    }
    const NativeWindow* source = W().draw;
    const bool onScreen = !Offscreen(source);
    const auto* like = static_cast<const NativeBitmapV3*>(onScreen ? ScreenBitmap() : source->bitmap);
    uint8_t depth = 1, format = 0;
    uint16_t density = 72;
    if (like && (like->version & 0x7F) == 3) {
        depth = like->pixelSize;
        format = like->pixelFormat;
        density = like->density ? like->density : 72;
    } else if (like) {
        depth = like->pixelSize ? like->pixelSize : 1;
    }
    const int32_t k = density / 72 ? density / 72 : 1;
    uint16_t e = 0;
    void* bitmap = from.w * k > 32767 || from.h * k > 32767
                       ? (e = kErrParam, nullptr)
                       : NewBitmap(static_cast<int16_t>(from.w * k), static_cast<int16_t>(from.h * k), depth, density,
                                   format, &e);
    if (err) *err = e;
    if (!bitmap) return nullptr;
    NativeWindow* saved = Offscreen(bitmap, true);
    Surface into;
    into.bitmap = bitmap;
    SurfaceCopy(into, Solid(kBlack), onScreen ? nullptr : source->bitmap, from, 0, 0);
    return saved;
}

// Puts a saved area back at (x, y) of the draw window, and deletes the window holding it.
void StandinWinRestoreBits(NativeWindow* w, int16_t x, int16_t y) {
    Lock lock(W().mutex);
    if (!W().Find(w) || !Offscreen(w)) return;
    SurfaceCopy(DrawSurface(), Solid(kBlack), w->bitmap, ToRect(w->bounds), X(x), Y(y));
    StandinWinDeleteWindow(w, 0);
}

void* StandinWinGetBitmap(NativeWindow* w) {
    Lock lock(W().mutex);
    if (!w) return nullptr;
    if (w->bitmap) return w->bitmap;
    return const_cast<void*>(ScreenBitmap());
}

uint8_t StandinWinModal(NativeWindow* w) { return w && (w->flags & kWindowModal) ? 1 : 0; }

// Moves a display window; an off-screen window keeps the size of its bitmap.
void StandinWinSetBounds(NativeWindow* w, const NativeUiRect* r) {
    Lock lock(W().mutex);
    if (!w || !r || Offscreen(w) || r->width < 0 || r->height < 0) return;
    w->bounds = *r;
    w->clip = *r;
}

void StandinWinGetWindowFrameRect(NativeWindow* w, NativeUiRect* r) {
    if (w && r) *r = FramesRect(w->frameType, w->bounds);
}
void StandinWinGetFramesRectangle(uint16_t frame, const NativeUiRect* in, NativeUiRect* out) {
    if (in && out) *out = FramesRect(frame, *in);
}
// The draw window's frame, around it on the display.
void StandinWinDrawWindowFrame() {
    Lock lock(W().mutex);
    const NativeWindow* w = W().draw;
    if (Offscreen(w)) return;
    Frame(Surface{}, Solid(Fore()), w->frameType, ToRect(w->bounds));
}

void StandinWinDisplayToWindowPt(int16_t* x, int16_t* y) {
    if (x) *x = static_cast<int16_t>(*x - Out(W().draw->bounds.x));
    if (y) *y = static_cast<int16_t>(*y - Out(W().draw->bounds.y));
}
void StandinWinWindowToDisplayPt(int16_t* x, int16_t* y) {
    if (x) *x = static_cast<int16_t>(*x + Out(W().draw->bounds.x));
    if (y) *y = static_cast<int16_t>(*y + Out(W().draw->bounds.y));
}

// ---- the clip, in the draw window's coordinates ----

NativeUiRect Local(const Rect& r) {
    const NativeWindow* w = W().draw;
    return NativeUiRect{Out(r.x - w->bounds.x), Out(r.y - w->bounds.y), Out(r.w), Out(r.h)};
}
void StandinWinGetClip(NativeUiRect* r) {
    Lock lock(W().mutex);
    if (r) *r = Local(Intersect(ToRect(W().draw->clip), ToRect(W().draw->bounds)));
}
void StandinWinSetClip(const NativeUiRect* r) {
    Lock lock(W().mutex);
    if (!r) return;
    const Rect c = Intersect(R(r), ToRect(W().draw->bounds));
    W().draw->clip = NativeUiRect{c.x, c.y, c.w, c.h};
}
void StandinWinResetClip() {
    Lock lock(W().mutex);
    W().draw->clip = W().draw->bounds;
}
void StandinWinClipRectangle(NativeUiRect* r) {
    Lock lock(W().mutex);
    if (r) *r = Local(Intersect(R(r), Intersect(ToRect(W().draw->clip), ToRect(W().draw->bounds))));
}

// ---- drawing ----

void Fill(const NativeUiRect* r, const Pen& pen, uint16_t corner) {
    Lock lock(W().mutex);
    if (r) SurfaceFill(DrawSurface(), pen, R(r), static_cast<uint16_t>(In(corner)), 0);
}
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const Pen& pen) {
    Lock lock(W().mutex);
    SurfaceLine(DrawSurface(), pen, X(x1), Y(y1), X(x2), Y(y2));
}
void Pixel(int16_t x, int16_t y, const Pen& pen) {
    Lock lock(W().mutex);
    SurfaceFill(DrawSurface(), pen, Rect{X(x), Y(y), 1, 1}, 0, 0);
}
void Text(const char* chars, size_t n, int16_t x, int16_t y, Rgb fore, Rgb back) {
    Lock lock(W().mutex);
    Pen pen = PenOf(0, 0);
    pen.text = fore;
    pen.back = back;
    SurfaceText(DrawSurface(), pen, X(x), Y(y), chars, n);
}
// A frame given in the OS's frame type around `r` (window coordinates).
void FrameIn(uint16_t frame, const NativeUiRect* r, const Pen& pen) {
    Lock lock(W().mutex);
    if (r) Frame(DrawSurface(), pen, frame, R(r));
}

void StandinWinEraseWindow() {
    Lock lock(W().mutex);
    SurfaceFill(DrawSurface(), Solid(kWhite), ToRect(W().draw->bounds), 0, 0);
}
void StandinWinDrawChars(const char* chars, int16_t length, int16_t x, int16_t y) {
    Text(chars, Length(chars, length), x, y, W().state.textRgb, Back());
}
void StandinWinInvertChars(const char* chars, int16_t length, int16_t x, int16_t y) {
    Text(chars, Length(chars, length), x, y, Back(), W().state.textRgb);
}
void StandinWinEraseChars(const char* chars, int16_t length, int16_t x, int16_t y) {
    const size_t n = Length(chars, length);
    Lock lock(W().mutex);
    SurfaceFill(DrawSurface(), Solid(Back()), Rect{X(x), Y(y), TextWidth(chars, n), kLineHeight}, 0, 0);
}
void StandinWinDrawChar(uint16_t c, int16_t x, int16_t y) {
    const char one = static_cast<char>(c);
    Text(&one, 1, x, y, W().state.textRgb, Back());
}
void StandinWinDrawTruncChars(const char* chars, int16_t length, int16_t x, int16_t y, int16_t maxWidth) {
    size_t n = Length(chars, length);
    while (n && TextWidth(chars, n) > In(maxWidth)) --n;
    Text(chars, n, x, y, W().state.textRgb, Back());
}
void StandinWinDrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { Line(x1, y1, x2, y2, Solid(Fore())); }
void StandinWinEraseLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { Line(x1, y1, x2, y2, Solid(Back())); }
void StandinWinInvertLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { Line(x1, y1, x2, y2, Solid(Fore(), 3)); }
void StandinWinDrawGrayLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { Line(x1, y1, x2, y2, PenOf(0, 2)); }
void StandinWinFillLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    Line(x1, y1, x2, y2, PenOf(0, W().state.patternType));
}
void StandinWinDrawPixel(int16_t x, int16_t y) { Pixel(x, y, Solid(Fore())); }
void StandinWinErasePixel(int16_t x, int16_t y) { Pixel(x, y, Solid(Back())); }
void StandinWinInvertPixel(int16_t x, int16_t y) { Pixel(x, y, Solid(Fore(), 3)); }
void StandinWinDrawRectangle(const NativeUiRect* r, uint16_t corner) { Fill(r, Solid(Fore()), corner); }
void StandinWinEraseRectangle(const NativeUiRect* r, uint16_t corner) { Fill(r, Solid(Back()), corner); }
void StandinWinInvertRectangle(const NativeUiRect* r, uint16_t corner) { Fill(r, Solid(Fore(), 3), corner); }
void StandinWinFillRectangle(const NativeUiRect* r, uint16_t corner) {
    Fill(r, PenOf(0, W().state.patternType), corner);
}
void StandinWinDrawRectangleFrame(uint16_t frame, const NativeUiRect* r) { FrameIn(frame, r, Solid(Fore())); }
void StandinWinEraseRectangleFrame(uint16_t frame, const NativeUiRect* r) { FrameIn(frame, r, Solid(Back())); }
void StandinWinInvertRectangleFrame(uint16_t frame, const NativeUiRect* r) { FrameIn(frame, r, Solid(Fore(), 3)); }
void StandinWinDrawGrayRectangleFrame(uint16_t frame, const NativeUiRect* r) { FrameIn(frame, r, PenOf(0, 2)); }
void StandinWinDrawBitmap(const NativeBitmap* bitmap, int16_t x, int16_t y) {
    Lock lock(W().mutex);
    if (bitmap) SurfaceBitmap(DrawSurface(), PenOf(0, 0), bitmap, X(x), Y(y));
}
// The bitmap repeated from the rectangle's top left to fill it, clipped to it.
void StandinWinPaintTiledBitmap(const void* bitmap, const NativeUiRect* r) {
    Lock lock(W().mutex);
    if (!bitmap || !r || !BitmapDrawable(bitmap)) return;
    const Rect area = R(r);
    Surface on = DrawSurface();
    on.clip = Intersect(on.clip, area);
    const auto* b = static_cast<const NativeBitmapV3*>(bitmap);
    const int32_t density = (b->version & 0x7F) == 3 && b->density ? b->density : 72;
    const int32_t w = b->width * 72 / density, h = b->height * 72 / density;
    if (w <= 0 || h <= 0 || on.clip.w <= 0 || on.clip.h <= 0) return;
    for (int32_t y = area.y; y < area.y + area.h; y += h)
        for (int32_t x = area.x; x < area.x + area.w; x += w)
            SurfaceBitmap(on, PenOf(W().state.mode, 0), bitmap, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// Copies `r` of one window (null: the draw window) to (x, y) of another under a transfer mode.
void StandinWinCopyRectangle(NativeWindow* from, NativeWindow* to, const NativeUiRect* r, int16_t x, int16_t y,
                             uint8_t mode) {
    Lock lock(W().mutex);
    if (!r || mode > 6) return;
    NativeWindow* draw = W().draw;
    NativeWindow* source = from ? from : draw;
    NativeWindow* target = to ? to : draw;
    W().draw = source;
    const Rect area = R(r);
    W().draw = target;
    const int16_t tx = X(x), ty = Y(y);
    W().draw = draw;
    SurfaceCopy(SurfaceOf(target), Solid(kBlack, mode), Offscreen(source) ? source->bitmap : nullptr, area, tx, ty);
}

// Moves the pixels of `r` by `distance` (0 up, 1 down, 2 left, 3 right) and answers the area
// left behind, which the caller redraws.
void StandinWinScrollRectangle(const NativeUiRect* r, uint8_t direction, int16_t distance, NativeUiRect* vacated) {
    Lock lock(W().mutex);
    if (!r || direction > 3) {
        if (vacated) *vacated = NativeUiRect{};
        return;
    }
    const bool vertical = direction <= 1;
    const int16_t extent = vertical ? r->height : r->width;
    const int16_t d = static_cast<int16_t>(std::clamp<int32_t>(distance, 0, std::max<int16_t>(extent, 0)));
    NativeUiRect keep = *r, gone = *r;
    int16_t dx = 0, dy = 0;
    if (vertical) {
        keep.height = static_cast<int16_t>(r->height - d);
        gone.height = d;
        if (direction == 0) {
            keep.y = static_cast<int16_t>(r->y + d);
            dy = static_cast<int16_t>(-d);
            gone.y = static_cast<int16_t>(r->y + r->height - d);
        } else {
            dy = d;
        }
    } else {
        keep.width = static_cast<int16_t>(r->width - d);
        gone.width = d;
        if (direction == 2) {
            keep.x = static_cast<int16_t>(r->x + d);
            dx = static_cast<int16_t>(-d);
            gone.x = static_cast<int16_t>(r->x + r->width - d);
        } else {
            dx = d;
        }
    }
    if (keep.width > 0 && keep.height > 0)
        StandinWinCopyRectangle(nullptr, nullptr, &keep, static_cast<int16_t>(keep.x + dx), static_cast<int16_t>(keep.y + dy), 0);
    if (vacated) *vacated = gone;
}

// ---- pixels ----

bool PixelAt(int16_t x, int16_t y, Rgb* c) {
    Lock lock(W().mutex);
    const Surface on = DrawSurface();
    const int16_t px = X(x), py = Y(y);
    return on.clip.Contains(px, py) && SurfacePixel(on, px, py, c);
}
uint8_t StandinWinGetPixel(int16_t x, int16_t y) {
    Rgb c{};
    return PixelAt(x, y, &c) ? RgbIndex(c) : 0;
}
uint16_t StandinWinGetPixelRGB(int16_t x, int16_t y, RGBColor* out) {
    Rgb c{};
    if (!out) return kErrParam;
    if (!PixelAt(x, y, &c)) return kErrParam;
    *out = RGBColor{RgbIndex(c), c.r, c.g, c.b};
    return 0;
}

// ---- draw state ----

uint8_t StandinWinSetForeColor(uint8_t index) {
    Lock lock(W().mutex);
    const uint8_t previous = W().state.fore;
    W().state.fore = index;
    W().state.foreRgb = IndexRgb(index);
    return previous;
}
uint8_t StandinWinSetBackColor(uint8_t index) {
    Lock lock(W().mutex);
    const uint8_t previous = W().state.back;
    W().state.back = index;
    W().state.backRgb = IndexRgb(index);
    return previous;
}
uint8_t StandinWinSetTextColor(uint8_t index) {
    Lock lock(W().mutex);
    const uint8_t previous = W().state.text;
    W().state.text = index;
    W().state.textRgb = IndexRgb(index);
    return previous;
}
// One of the three colours by RGB: the previous one out, then the new one (with its nearest
// palette index) in, each when given.
void SetRgb(uint8_t* index, Rgb* rgb, const RGBColor* now, RGBColor* previous) {
    Lock lock(W().mutex);
    if (previous) *previous = RGBColor{*index, rgb->r, rgb->g, rgb->b};
    if (!now) return;
    *rgb = Rgb{now->r, now->g, now->b};
    *index = RgbIndex(*rgb);
}
void StandinWinSetForeColorRGB(const RGBColor* now, RGBColor* previous) {
    SetRgb(&W().state.fore, &W().state.foreRgb, now, previous);
}
void StandinWinSetBackColorRGB(const RGBColor* now, RGBColor* previous) {
    SetRgb(&W().state.back, &W().state.backRgb, now, previous);
}
void StandinWinSetTextColorRGB(const RGBColor* now, RGBColor* previous) {
    SetRgb(&W().state.text, &W().state.textRgb, now, previous);
}
void StandinWinSetColors(const RGBColor* fore, RGBColor* oldFore, const RGBColor* back, RGBColor* oldBack) {
    StandinWinSetForeColorRGB(fore, oldFore);
    StandinWinSetBackColorRGB(back, oldBack);
}
uint8_t StandinWinSetDrawMode(uint8_t mode) {
    Lock lock(W().mutex);
    const uint8_t previous = W().state.mode;
    W().state.mode = mode;
    return previous;
}
uint8_t StandinWinSetUnderlineMode(uint8_t mode) {
    Lock lock(W().mutex);
    const uint8_t previous = W().state.underline;
    W().state.underline = mode;
    return previous;
}
void StandinWinGetPattern(uint8_t* pattern) {
    Lock lock(W().mutex);
    if (pattern) std::memcpy(pattern, W().state.pattern, 8);
}
// A custom pattern: eight rows, the leftmost pixel in each row's high bit.
void StandinWinSetPattern(const uint8_t* pattern) {
    Lock lock(W().mutex);
    if (!pattern) return;
    std::memcpy(W().state.pattern, pattern, 8);
    W().state.patternType = 3;
}
uint8_t StandinWinGetPatternType() { return W().state.patternType; }
void StandinWinSetPatternType(uint8_t type) {
    Lock lock(W().mutex);
    if (type <= 5) W().state.patternType = type;
}
void StandinWinPushDrawState() {
    Lock lock(W().mutex);
    if (W().saved.size() < 16) W().saved.push_back(W().state);
}
void StandinWinPopDrawState() {
    Lock lock(W().mutex);
    if (W().saved.empty()) return;
    W().state = W().saved.back();
    W().saved.pop_back();
}

// ---- colours ----

uint8_t StandinWinRGBToIndex(const RGBColor* c) {
    Lock lock(W().mutex);
    return c ? RgbIndex(Rgb{c->r, c->g, c->b}) : 0;
}
void StandinWinIndexToRGB(uint8_t index, RGBColor* out) {
    Lock lock(W().mutex);
    if (!out) return;
    const Rgb c = IndexRgb(index);
    *out = RGBColor{index, c.r, c.g, c.b};
}
// The screen's palette: operation 0 reads entries, 1 sets them, 2 sets the default; entries
// `start` to `start + count - 1` of the two.
uint16_t StandinWinPalette(uint8_t op, int16_t start, uint16_t count, RGBColor* entries) {
    Lock lock(W().mutex);
    Rgb* palette = W().palette;
    if (op == 2) {
        palette[0] = kWhite;
        palette[1] = kBlack;
        return 0;
    }
    if (op > 1 || start < 0 || start + int32_t{count} > 2 || (count && !entries)) return kErrParam;
    for (uint16_t i = 0; i < count; ++i) {
        Rgb& p = palette[start + i];
        if (op == 0)
            entries[i] = RGBColor{static_cast<uint8_t>(start + i), p.r, p.g, p.b};
        else
            p = Rgb{entries[i].r, entries[i].g, entries[i].b};
    }
    // The draw state's colours follow their indices' new colours.
    if (op == 1) {
        DrawState& st = W().state;
        st.foreRgb = IndexRgb(st.fore);
        st.backRgb = IndexRgb(st.back);
        st.textRgb = IndexRgb(st.text);
    }
    return 0;
}

// ---- the screen ----

void* StandinWinScreenLock(uint8_t mode) { return mode <= 2 ? ScreenLock(mode) : nullptr; }
void StandinWinScreenUnlock() { ScreenUnlock(); }

// ---- coordinate systems and densities ----

uint16_t Native() { return ScreenDensity(); }
bool CoordinatesKnown(uint16_t c) { return c == 72 || c == 108 || c == 144; }
// Sets the coordinate system callers give (72, 108 or 144 units per inch; 0 the screen's own);
// answers the previous one.
uint16_t StandinWinSetCoordinateSystem(uint16_t coordinates, uint16_t) {
    Lock lock(W().mutex);
    const uint16_t previous = W().coordinates;
    if (coordinates == 0) coordinates = Native();
    if (CoordinatesKnown(coordinates)) W().coordinates = coordinates;
    return previous;
}
uint16_t StandinWinGetCoordinateSystem() { return W().coordinates; }
int16_t ScaleCoord(int16_t v, uint8_t ceiling, uint16_t from, uint16_t to) {
    const int32_t r = int32_t{v} * to;
    const int32_t q = r >= 0 ? (ceiling ? (r + from - 1) / from : r / from) : -((-r + (ceiling ? 0 : from - 1)) / from);
    return static_cast<int16_t>(std::clamp<int32_t>(q, -32768, 32767));
}
// Coordinate-system units to the screen's pixels (scale) and back (unscale).
int16_t StandinWinScaleCoord(int16_t v, uint8_t ceiling) { return ScaleCoord(v, ceiling, W().coordinates, Native()); }
int16_t StandinWinUnscaleCoord(int16_t v, uint8_t ceiling) { return ScaleCoord(v, ceiling, Native(), W().coordinates); }
void StandinWinScalePoint(UiPoint* p, uint8_t ceiling) {
    if (!p) return;
    p->x = StandinWinScaleCoord(p->x, ceiling);
    p->y = StandinWinScaleCoord(p->y, ceiling);
}
void StandinWinUnscalePoint(UiPoint* p, uint8_t ceiling) {
    if (!p) return;
    p->x = StandinWinUnscaleCoord(p->x, ceiling);
    p->y = StandinWinUnscaleCoord(p->y, ceiling);
}
void StandinWinScaleRectangle(NativeUiRect* r) {
    if (!r) return;
    r->x = StandinWinScaleCoord(r->x, 0);
    r->y = StandinWinScaleCoord(r->y, 0);
    r->width = StandinWinScaleCoord(r->width, 0);
    r->height = StandinWinScaleCoord(r->height, 0);
}
void StandinWinUnscaleRectangle(NativeUiRect* r) {
    if (!r) return;
    r->x = StandinWinUnscaleCoord(r->x, 0);
    r->y = StandinWinUnscaleCoord(r->y, 0);
    r->width = StandinWinUnscaleCoord(r->width, 0);
    r->height = StandinWinUnscaleCoord(r->height, 0);
}
// The densities bitmaps can be drawn at, walked from 0: 72, 108, 144, then 0 at the end.
uint16_t StandinWinGetSupportedDensity(uint16_t* density) {
    if (!density) return kErrParam;
    *density = *density == 0 ? 72 : *density == 72 ? 108 : *density == 108 ? 144 : 0;
    return 0;
}
// A frame of `width` with rounded corners and a shadow below and right of it, in the fore colour.
void StandinWinPaintRoundedRectangleFrame(const NativeUiRect* r, uint16_t width, uint16_t corner, uint16_t shadow) {
    if (!r || width > 3 || shadow > 3) return;
    const uint16_t frame = static_cast<uint16_t>(width << 14 | shadow << 12 | (corner & 0xFF));
    FrameIn(frame, r, Solid(Fore()));
}
uint32_t StandinWinSetScalingMode(uint32_t mode) {
    Lock lock(W().mutex);
    const uint32_t previous = W().scalingMode;
    W().scalingMode = mode;
    return previous;
}
uint32_t StandinWinGetScalingMode() { return W().scalingMode; }

// ---- the UI's colour table ----

// The colours the UI draws its objects in, one entry for each use (frames, fills and foregrounds
// of objects, menus, fields, forms, dialogs and alerts): fills and selected or highlighted text
// white, the rest black, until an application sets an entry.
constexpr uint8_t kUiColours = 30;
constexpr size_t kMaxPushedTables = 64;
struct UiColours {
    std::mutex mutex;
    RGBColor entries[kUiColours];
    std::vector<std::array<RGBColor, kUiColours>> pushed;  // the tables saved by UIColorPushTable
    UiColours() {
        constexpr uint32_t kWhiteEntries = 1u << 1 | 1u << 4 | 1u << 6 | 1u << 9 | 1u << 10 | 1u << 15 | 1u << 17 |
                                           1u << 19 | 1u << 22 | 1u << 24 | 1u << 26;
        for (uint8_t i = 0; i < kUiColours; ++i)
            entries[i] = (kWhiteEntries >> i & 1) ? RGBColor{0, 255, 255, 255} : RGBColor{1, 0, 0, 0};
    }
};
UiColours& U() {
    static UiColours colours;
    return colours;
}
uint8_t StandinUIColorGetTableEntryIndex(uint8_t which) {
    std::lock_guard lock(U().mutex);
    return which < kUiColours ? U().entries[which].index : 0;
}
void StandinUIColorGetTableEntryRGB(uint8_t which, void* rgb) {
    auto* out = static_cast<RGBColor*>(rgb);
    std::lock_guard lock(U().mutex);
    if (out) *out = which < kUiColours ? U().entries[which] : RGBColor{0, 0, 0, 0};
}
// The entry takes the colour and the palette index nearest to it.
uint16_t StandinUIColorSetTableEntry(uint8_t which, const void* rgb) {
    const auto* colour = static_cast<const RGBColor*>(rgb);
    if (which >= kUiColours || !colour) return kErrParam;
    uint8_t index = 0;
    {
        Lock lock(W().mutex);
        index = RgbIndex(Rgb{colour->r, colour->g, colour->b});
    }
    std::lock_guard lock(U().mutex);
    U().entries[which] = RGBColor{index, colour->r, colour->g, colour->b};
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::UIColorGetTableEntryIndex, StandinUIColorGetTableEntryIndex)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::UIColorGetTableEntryRGB, StandinUIColorGetTableEntryRGB)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::UIColorSetTableEntry, StandinUIColorSetTableEntry)

// The table is saved (up to 64 deep; a push past that is refused) and the last saved one brought
// back; a pop with none saved is refused and leaves the table.
constexpr uint16_t kErrNoMemory = 0x0102;
uint16_t StandinUIColorPushTable() {
    std::lock_guard lock(U().mutex);
    if (U().pushed.size() >= kMaxPushedTables) return kErrNoMemory;
    auto& saved = U().pushed.emplace_back();
    std::copy(std::begin(U().entries), std::end(U().entries), saved.begin());
    return 0;
}
uint16_t StandinUIColorPopTable() {
    std::lock_guard lock(U().mutex);
    if (U().pushed.empty()) return kErrParam;
    std::copy(U().pushed.back().begin(), U().pushed.back().end(), std::begin(U().entries));
    U().pushed.pop_back();
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::UIColorPushTable, StandinUIColorPushTable)
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::UIColorPopTable, StandinUIColorPopTable)

// Several slots share one behaviour: registered from one table, each entry with its function
// type (as VANTOR_OS_LIBRARY_SLOT records it), so that a caller through another type is reported.
struct TypedEntry {
    ModuleProc entry;
    const char* type;
};
template <typename F>
TypedEntry Proc(F* f) {
    return {reinterpret_cast<ModuleProc>(f), typeid(F).name()};
}
[[maybe_unused]] const bool kRegistered = [] {
    const struct {
        uint16_t slot;
        TypedEntry proc;
    } table[] = {
        {slot::WinGetDisplayWindow, Proc(&StandinWinGetDisplayWindow)},
        {slot::WinGetDrawWindow, Proc(&StandinWinGetDrawWindow)},
        {slot::WinGetActiveWindow, Proc(&StandinWinGetActiveWindow)},
        {slot::WinGetFirstWindow, Proc(&StandinWinGetFirstWindow)},
        {slot::WinSetDrawWindow, Proc(&StandinWinSetDrawWindow)},
        {slot::WinSetActiveWindow, Proc(&StandinWinSetActiveWindow)},
        {slot::WinValidateHandle, Proc(&StandinWinValidateHandle)},
        {slot::WinGetBounds, Proc(&StandinWinGetBounds)},
        {slot::WinGetDrawWindowBounds, Proc(&StandinWinGetDrawWindowBounds)},
        {slot::WinGetWindowExtent, Proc(&StandinWinGetExtent)},
        {slot::WinGetDisplayExtent, Proc(&StandinWinGetDisplayExtent)},
        {slot::WinScreenMode, Proc(&StandinWinScreenMode)},
        {slot::WinEraseWindow, Proc(&StandinWinEraseWindow)},
        {slot::WinDrawChars, Proc(&StandinWinDrawChars)},
        {slot::WinPaintChars, Proc(&StandinWinDrawChars)},
        {slot::WinDrawInvertedChars, Proc(&StandinWinInvertChars)},
        {slot::WinInvertChars, Proc(&StandinWinInvertChars)},
        {slot::WinEraseChars, Proc(&StandinWinEraseChars)},
        {slot::WinDrawChar, Proc(&StandinWinDrawChar)},
        {slot::WinPaintChar, Proc(&StandinWinDrawChar)},
        {slot::WinDrawTruncChars, Proc(&StandinWinDrawTruncChars)},
        {slot::WinDrawLine, Proc(&StandinWinDrawLine)},
        {slot::WinPaintLine, Proc(&StandinWinDrawLine)},
        {slot::WinEraseLine, Proc(&StandinWinEraseLine)},
        {slot::WinDrawPixel, Proc(&StandinWinDrawPixel)},
        {slot::WinPaintPixel, Proc(&StandinWinDrawPixel)},
        {slot::WinErasePixel, Proc(&StandinWinErasePixel)},
        {slot::WinDrawRectangle, Proc(&StandinWinDrawRectangle)},
        {slot::WinPaintRectangle, Proc(&StandinWinDrawRectangle)},
        {slot::WinFillRectangle, Proc(&StandinWinFillRectangle)},
        {slot::WinEraseRectangle, Proc(&StandinWinEraseRectangle)},
        {slot::WinDrawRectangleFrame, Proc(&StandinWinDrawRectangleFrame)},
        {slot::WinPaintRectangleFrame, Proc(&StandinWinDrawRectangleFrame)},
        {slot::WinEraseRectangleFrame, Proc(&StandinWinEraseRectangleFrame)},
        {slot::WinDrawBitmap, Proc(&StandinWinDrawBitmap)},
        {slot::WinPaintBitmap, Proc(&StandinWinDrawBitmap)},
        {slot::WinSetForeColor, Proc(&StandinWinSetForeColor)},
        {slot::WinSetBackColor, Proc(&StandinWinSetBackColor)},
        {slot::WinSetTextColor, Proc(&StandinWinSetTextColor)},
        {slot::WinSetDrawMode, Proc(&StandinWinSetDrawMode)},
        {slot::WinPushDrawState, Proc(&StandinWinPushDrawState)},
        {slot::WinPopDrawState, Proc(&StandinWinPopDrawState)},
        {slot::WinCreateWindow, Proc(&StandinWinCreateWindow)},
        {slot::WinCreateOffscreenWindow, Proc(&StandinWinCreateOffscreenWindow)},
        {slot::WinCreateBitmapWindow, Proc(&StandinWinCreateBitmapWindow)},
        {slot::WinDeleteWindow, Proc(&StandinWinDeleteWindow)},
        {slot::WinSaveBits, Proc(&StandinWinSaveBits)},
        {slot::WinRestoreBits, Proc(&StandinWinRestoreBits)},
        {slot::WinGetBitmap, Proc(&StandinWinGetBitmap)},
        {slot::WinModal, Proc(&StandinWinModal)},
        {slot::WinSetBounds, Proc(&StandinWinSetBounds)},
        {slot::WinGetWindowFrameRect, Proc(&StandinWinGetWindowFrameRect)},
        {slot::WinGetFramesRectangle, Proc(&StandinWinGetFramesRectangle)},
        {slot::WinDrawWindowFrame, Proc(&StandinWinDrawWindowFrame)},
        {slot::WinDisplayToWindowPt, Proc(&StandinWinDisplayToWindowPt)},
        {slot::WinWindowToDisplayPt, Proc(&StandinWinWindowToDisplayPt)},
        {slot::WinGetClip, Proc(&StandinWinGetClip)},
        {slot::WinSetClip, Proc(&StandinWinSetClip)},
        {slot::WinResetClip, Proc(&StandinWinResetClip)},
        {slot::WinClipRectangle, Proc(&StandinWinClipRectangle)},
        {slot::WinInvertLine, Proc(&StandinWinInvertLine)},
        {slot::WinDrawGrayLine, Proc(&StandinWinDrawGrayLine)},
        {slot::WinFillLine, Proc(&StandinWinFillLine)},
        {slot::WinInvertPixel, Proc(&StandinWinInvertPixel)},
        {slot::WinInvertRectangle, Proc(&StandinWinInvertRectangle)},
        {slot::WinInvertRectangleFrame, Proc(&StandinWinInvertRectangleFrame)},
        {slot::WinDrawGrayRectangleFrame, Proc(&StandinWinDrawGrayRectangleFrame)},
        {slot::WinPaintTiledBitmap, Proc(&StandinWinPaintTiledBitmap)},
        {slot::WinCopyRectangle, Proc(&StandinWinCopyRectangle)},
        {slot::WinScrollRectangle, Proc(&StandinWinScrollRectangle)},
        {slot::WinGetPixel, Proc(&StandinWinGetPixel)},
        {slot::WinGetPixelRGB, Proc(&StandinWinGetPixelRGB)},
        {slot::WinSetForeColorRGB, Proc(&StandinWinSetForeColorRGB)},
        {slot::WinSetBackColorRGB, Proc(&StandinWinSetBackColorRGB)},
        {slot::WinSetTextColorRGB, Proc(&StandinWinSetTextColorRGB)},
        {slot::WinSetColors, Proc(&StandinWinSetColors)},
        {slot::WinSetUnderlineMode, Proc(&StandinWinSetUnderlineMode)},
        {slot::WinGetPattern, Proc(&StandinWinGetPattern)},
        {slot::WinSetPattern, Proc(&StandinWinSetPattern)},
        {slot::WinGetPatternType, Proc(&StandinWinGetPatternType)},
        {slot::WinSetPatternType, Proc(&StandinWinSetPatternType)},
        {slot::WinRGBToIndex, Proc(&StandinWinRGBToIndex)},
        {slot::WinIndexToRGB, Proc(&StandinWinIndexToRGB)},
        {slot::WinPalette, Proc(&StandinWinPalette)},
        {slot::WinScreenLock, Proc(&StandinWinScreenLock)},
        {slot::WinScreenUnlock, Proc(&StandinWinScreenUnlock)},
        {slot::HighDensitySel8, Proc(&StandinWinSetCoordinateSystem)},
        {slot::HighDensitySel9, Proc(&StandinWinGetCoordinateSystem)},
        {slot::HighDensitySel10, Proc(&StandinWinScalePoint)},
        {slot::HighDensitySel11, Proc(&StandinWinUnscalePoint)},
        {slot::HighDensitySel12, Proc(&StandinWinScaleRectangle)},
        {slot::HighDensitySel13, Proc(&StandinWinUnscaleRectangle)},
        {slot::HighDensitySel16, Proc(&StandinWinGetSupportedDensity)},
        {slot::HighDensitySel18, Proc(&StandinWinScaleCoord)},
        {slot::HighDensitySel19, Proc(&StandinWinUnscaleCoord)},
        {slot::HighDensitySel20, Proc(&StandinWinPaintRoundedRectangleFrame)},
        {slot::HighDensitySel21, Proc(&StandinWinSetScalingMode)},
        {slot::HighDensitySel22, Proc(&StandinWinGetScalingMode)},
    };
    for (const auto& e : table) RegisterBuiltin(Library::System, e.slot, e.proc.entry, e.proc.type);
    return true;
}();

}  // namespace

void WindowForget(const NativeWindow* window) {
    Lock lock(W().mutex);
    Forget(window);
}

bool WindowDrawsInto(const void* bitmap) {
    Lock lock(W().mutex);
    return std::any_of(W().made.begin(), W().made.end(),
                       [bitmap](const Made* m) { return m->window.bitmap == bitmap; });
}

Rgb PaletteColour(uint8_t index) {
    Lock lock(W().mutex);
    return IndexRgb(index);
}
uint8_t PaletteIndex(Rgb colour) {
    Lock lock(W().mutex);
    return RgbIndex(colour);
}

}  // namespace vantor::os::ui

namespace vantor::os {

// Back to the display alone, with the default draw state, palette and colour table.
void ResetWindows() {
    ui::Windows& w = ui::W();
    ui::Lock lock(w.mutex);
    for (ui::Made* m : w.made) {
        if (m->ownBitmap) OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, m->ownBitmap);
        delete m;
    }
    w.made.clear();
    w.display.clip = w.display.bounds;
    w.draw = w.active = &w.display;
    w.state = ui::DrawState{};
    w.saved.clear();
    w.palette[0] = ui::kWhite;
    w.palette[1] = ui::kBlack;
    w.coordinates = 72;
    w.scalingMode = 0;
    ui::UiColours fresh;
    std::lock_guard colours(ui::U().mutex);
    std::memcpy(ui::U().entries, fresh.entries, sizeof fresh.entries);
    ui::U().pushed.clear();
}

}  // namespace vantor::os
