/*
 * Bridges 68K window and drawing traps to the native UI library's slots. Each handler reads its
 * arguments from the emulated stack, turns 68K records (rectangles, points, colours, patterns)
 * into native ones, calls the slot and writes any results back. Native windows reach 68K code as
 * handles: each handle is the address of a window image in emulated memory, held by a window
 * shadow in a per-context doubly linked list with a one-entry lookup cache. Handles resolve
 * against window shadows first and form shadows second, and native windows get handles on demand,
 * dialog windows through form shadows. Deleting a window releases its bitmap state and its shadows
 * in every nested context.
 */
#include "morvel/traps/WindowGlue.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "common/module/NativeUi.h"
#include "common/module/UiSlots.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/BitmapGlue.h"
#include "morvel/traps/FormGlue.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
using vantor::NativeRgbColor;
using vantor::NativeUiRect;
using vantor::NativeWindow;
using Win = NativeWindow*;

// Source name passed to ErrDisplayFileLineMsg when a handle or a dialog's form shadow cannot be
// found.
constexpr const char* kFile = "Window68K";
// Stored through the caller's error pointer by CreatedWindow when a window was made but no shadow
// could be allocated for it.
constexpr uint16_t kErrNoShadowMemory = 0x0503;
// Value that ShadowCreate writes into both kind and marker of each new window shadow.
constexpr uint16_t kShadowTag = 0xFFFF;
constexpr uint32_t kRgbBytes = 4, kPatternBytes = 8;  // an RGB colour record, a fill pattern

// The list head and the lookup cache live in the two words of the context's windowShadows storage,
// read as shadow pointers, so each context has its own list.
WindowShadow*& Head(EmulState* s) { return *reinterpret_cast<WindowShadow**>(&Lists(s).windowShadows[0]); }
WindowShadow*& Cache(EmulState* s) { return *reinterpret_cast<WindowShadow**>(&Lists(s).windowShadows[1]); }

template <typename Match>
WindowShadow* FindBy(EmulState* s, Match match) {
    // The cache holds the last shadow found or created, so repeated lookups of one window skip the
    // walk. A hit during the walk replaces the cache.
    if (WindowShadow* c = Cache(s); c && match(c)) return c;
    for (WindowShadow* w = Head(s); w; w = w->next)
        if (match(w)) return Cache(s) = w;
    return nullptr;
}

// A handle is the 68K address of a shadow's image, so a handle is matched by that address.
WindowShadow* FindByImage(EmulState* s, uint32_t image) {
    return FindBy(s, [image](const WindowShadow* w) { return Addr(w->image) == image; });
}

// Allocates a shadow, fills its image from the native window and pushes it at the head of the
// list, also making it the cache. Returns null when allocation fails, with nothing linked.
WindowShadow* ShadowCreate(EmulState* s, void* native) {
    auto* w = static_cast<WindowShadow*>(ShadowNew(sizeof(WindowShadow), sizeof(WindowShadow::image)));
    if (!w) return nullptr;
    w->kind = kShadowTag;
    w->marker = kShadowTag;
    w->native = native;
    // Filled before the handle is given out, because 68K code reads the window through the image.
    WindowImageFill(native, Addr(w->image));
    w->prev = nullptr;
    w->next = Head(s);
    if (Head(s)) Head(s)->prev = w;
    Head(s) = w;
    Cache(s) = w;
    return w;
}

void ShadowUnlink(EmulState* s, WindowShadow* w) {
    if (w->prev)
        w->prev->next = w->next;
    else
        Head(s) = w->next;
    if (w->next) w->next->prev = w->prev;
    // Cleared so that FindBy cannot return the freed shadow from the cache.
    if (Cache(s) == w) Cache(s) = nullptr;
    ShadowFree(w);
}

// ---- 68K records passed by pointer ----

// A rectangle behind a 68K pointer, read when the pointer is not null; null stays null. The
// window entries take it as NativeUiRect, the attention entry as NativeRect.
template <typename Record = NativeUiRect>
struct Rect68K {
    // The 68K address of the record; 0 when the caller passed null.
    uint32_t p;
    // The native copy. It stays zero until it is read, and it stays zero for output records built
    // with read false.
    Record r{};
    // Output-only records pass read false so the caller's unset 68K memory is not converted; the
    // slot fills r and WriteBack stores it.
    explicit Rect68K(uint32_t pointer, bool read = true) : p(pointer) {
        if (!p || !read) return;
        NativeRect native{};
        Read68KRect(&native, p);
        if constexpr (std::is_same_v<Record, NativeRect>)
            r = native;
        else
            r = ToUiRect(native);
    }
    // A null 68K pointer becomes a null native pointer, so the slot sees the argument as absent in
    // the same way.
    Record* Native() { return p ? &r : nullptr; }
    // Writes only when there was a pointer. A NativeUiRect goes through FromUiRect into the 68K
    // layout first.
    void WriteBack() const {
        if (!p) return;
        if constexpr (std::is_same_v<Record, NativeRect>) {
            Write68KRect(&r, p);
        } else {
            const NativeRect native = FromUiRect(r);
            Write68KRect(&native, p);
        }
    }
};

// Forwards to SysCall with the arguments by value; Sig fixes the types the slot receives.
template <typename Sig, typename... A>
auto Sys(uint16_t slotNumber, A... args) {
    return SysCall<Sig>(slotNumber, args...);
}

// ---- creation and deletion ----

// Handles the result of a slot that made a window: its shadow now, or the window deleted again.
void CreatedWindow(EmulState* s, Win native, uint16_t err, uint32_t errPointer) {
    // Stays 0 on any failure, so A0 holds a null handle whenever err is set or no window came
    // back.
    uint32_t handle = 0;
    if (err == 0 && native) {
        if (WindowShadow* w = ShadowCreate(s, native)) {
            handle = Addr(w->image);
        } else {
            // Without a shadow the window could not be named to 68K code, so it is deleted again
            // and err, 0 until here, becomes kErrNoShadowMemory.
            Sys<void(Win, uint8_t)>(slot::WinDeleteWindow, native, 0);
            err = kErrNoShadowMemory;
        }
    }
    // The error pointer is optional; with null, only the handle is returned.
    if (errPointer) Write68KUInt16(errPointer, 0, err);
    SetResultA0(s, handle);
}

void TrapWinCreateWindow(EmulState* s, uint16_t) {
    // Bounds pointer at 0, frame word at 4 (converted to the native layout), two bytes at 6 and 8,
    // error pointer at 10.
    Rect68K bounds(GetArgPtr(s, 0));
    uint16_t err = 0;
    Win w = Sys<Win(const NativeUiRect*, uint16_t, uint8_t, uint8_t, uint16_t*)>(
        slot::WinCreateWindow, bounds.Native(), FrameTypeToNative(U16(s, 4)), U8(s, 6), U8(s, 8), &err);
    CreatedWindow(s, w, err, GetArgPtr(s, 10));
}
void TrapWinCreateOffscreenWindow(EmulState* s, uint16_t) {
    uint16_t err = 0;
    Win w = Sys<Win(int16_t, int16_t, uint8_t, uint16_t*)>(slot::WinCreateOffscreenWindow, I16(s, 0), I16(s, 2),
                                                           U8(s, 4), &err);
    CreatedWindow(s, w, err, GetArgPtr(s, 6));
}
// Makes a window from the area under source; its handle and error come back as for
// WinCreateWindow.
void TrapWinSaveBits(EmulState* s, uint16_t) {
    Rect68K source(GetArgPtr(s, 0));
    uint16_t err = 0;
    Win w = Sys<Win(const NativeUiRect*, uint16_t*)>(slot::WinSaveBits, source.Native(), &err);
    CreatedWindow(s, w, err, GetArgPtr(s, 4));
}

// A window that goes, by the call `remove`: every context on the thread lets go of what it holds
// of it, whichever instance deletes it. Its bitmap's shadows and kept translations go first (the
// window still names its bitmap), its window shadows after; a form's window has none here.
template <typename Remove>
void WindowGoes(EmulState* s, uint32_t handle, Remove remove) {
    // Resolved before remove runs, because afterwards the shadows could no longer be matched to a
    // live window.
    void* native = WindowFromHandle(s, handle);
    // Taken once, so the same contexts are released before the removal and unlinked after it.
    const std::vector<EmulState*> nest = NestedContexts();
    if (native)
        for (EmulState* c : nest) BitmapWindowRelease(c, native);
    // Called with null too when the handle does not resolve; only the cleanup around it is skipped
    // then.
    remove(native);
    if (!native) return;
    // Each context may hold its own shadow of the same window, and each of them is unlinked so no
    // handle outlives the window.
    for (EmulState* c : nest)
        if (WindowShadow* w = WindowShadowFind(c, native)) ShadowUnlink(c, w);
}
void TrapWinDeleteWindow(EmulState* s, uint16_t) {
    // The byte at 4 goes to the slot as its second argument.
    WindowGoes(s, GetArgPtr(s, 0),
               [s](void* native) { Sys<void(Win, uint8_t)>(slot::WinDeleteWindow, native, U8(s, 4)); });
}
// The saved window goes with its bitmap, as WinDeleteWindow's.
void TrapWinRestoreBits(EmulState* s, uint16_t) {
    WindowGoes(s, GetArgPtr(s, 0), [s](void* native) {
        Sys<void(Win, int16_t, int16_t)>(slot::WinRestoreBits, native, I16(s, 4), I16(s, 6));
    });
}

// Handler for traps that do nothing and set no result.
void Nothing(EmulState*, uint16_t) {}

// ---- window handles in and out ----

template <uint16_t Slot>
void HandleOnly(EmulState* s, uint16_t) {
    // An unknown handle reaches the slot as null after WindowFromHandle has reported it.
    Sys<void(Win)>(Slot, WindowFromArg(s, 0));
}
template <uint16_t Slot>
void HandleTo8(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, Sys<uint8_t(Win)>(Slot, WindowFromArg(s, 0)));
}
template <uint16_t Slot>
void ReturnsHandle(EmulState* s, uint16_t) {
    // The slot's window gets a handle through WindowTo68K, which may build a shadow or form shadow
    // for a window not seen before.
    SetResultA0(s, WindowTo68K(s, Sys<Win()>(Slot)));
}
void TrapWinSetDrawWindow(EmulState* s, uint16_t) {
    // Returns the previous draw window as a handle, made on demand as in ReturnsHandle.
    SetResultA0(s, WindowTo68K(s, Sys<Win(Win)>(slot::WinSetDrawWindow, WindowFromArg(s, 0))));
}
template <uint16_t Slot>
void HandleRectOut(EmulState* s, uint16_t) {
    // Window handle at 0, output rectangle at 4; the rectangle is not read, only filled and
    // written back.
    Rect68K r(GetArgPtr(s, 4), false);
    Sys<void(Win, NativeUiRect*)>(Slot, WindowFromArg(s, 0), r.Native());
    r.WriteBack();
}

void TrapWinSetBounds(EmulState* s, uint16_t) {
    const uint32_t handle = GetArgPtr(s, 0);
    // Resolved here rather than through WindowFromArg because the raw handle is needed again for
    // the image write.
    void* native = WindowFromHandle(s, handle);
    Rect68K r(GetArgPtr(s, 4));
    Sys<void(Win, const NativeUiRect*)>(slot::WinSetBounds, native, r.Native());
    if (!native) return;
    // The handle's image (a window shadow's, or the window part of a form image) follows the
    // bounds of the window that changed.
    NativeUiRect now{};
    // The bounds are read back from the slot rather than copied from the request, so the image
    // holds what the window now has.
    Sys<void(Win, NativeUiRect*)>(slot::WinGetBounds, native, &now);
    const NativeRect image = FromUiRect(now);
    // Offset 10 is where WindowImageFill stores the bounds in the image.
    Write68KRect(&image, handle + 10);
}

void TrapWinCopyRectangle(EmulState* s, uint16_t) {
    // Source and destination windows at 0 and 4, rectangle at 8, two coordinates at 12 and 14, and
    // a byte at 16.
    Rect68K r(GetArgPtr(s, 8));
    Sys<void(Win, Win, const NativeUiRect*, int16_t, int16_t, uint8_t)>(
        slot::WinCopyRectangle, WindowFromArg(s, 0), WindowFromArg(s, 4), r.Native(), I16(s, 12), I16(s, 14),
        U8(s, 16));
}
void TrapWinScrollRectangle(EmulState* s, uint16_t) {
    // in is read from 0; out at 8 is only written, after the slot fills it.
    Rect68K in(GetArgPtr(s, 0)), out(GetArgPtr(s, 8), false);
    Sys<void(const NativeUiRect*, uint8_t, int16_t, NativeUiRect*)>(slot::WinScrollRectangle, in.Native(), U8(s, 4),
                                                                I16(s, 6), out.Native());
    out.WriteBack();
}

// (Coord*, Coord*): extents and point conversions, in and out.
template <uint16_t Slot>
void TwoCoords(EmulState* s, uint16_t) {
    // Both values are passed by pointer and written back after the call.
    InOut16 a(GetArgPtr(s, 0)), b(GetArgPtr(s, 4));
    Sys<void(int16_t*, int16_t*)>(Slot, a.Native<int16_t>(), b.Native<int16_t>());
    a.WriteBack();
    b.WriteBack();
}

// ---- rectangles, clips, frames ----

template <uint16_t Slot>
void RectOut(EmulState* s, uint16_t) {
    Rect68K r(GetArgPtr(s, 0), false);
    Sys<void(NativeUiRect*)>(Slot, r.Native());
    r.WriteBack();
}
template <uint16_t Slot>
void RectIn(EmulState* s, uint16_t) {
    Rect68K r(GetArgPtr(s, 0));
    Sys<void(const NativeUiRect*)>(Slot, r.Native());
}
template <uint16_t Slot>
void RectInOut(EmulState* s, uint16_t) {
    Rect68K r(GetArgPtr(s, 0));
    Sys<void(NativeUiRect*)>(Slot, r.Native());
    r.WriteBack();
}
template <uint16_t Slot>
void RectCorner(EmulState* s, uint16_t) {
    Rect68K r(GetArgPtr(s, 0));
    Sys<void(const NativeUiRect*, uint16_t)>(Slot, r.Native(), U16(s, 4));
}
template <uint16_t Slot>
void FrameRect(EmulState* s, uint16_t) {
    // The frame word at 0 is converted to the native layout; the rectangle pointer follows at 2.
    Rect68K r(GetArgPtr(s, 2));
    Sys<void(uint16_t, const NativeUiRect*)>(Slot, FrameTypeToNative(U16(s, 0)), r.Native());
}
void TrapWinGetFramesRectangle(EmulState* s, uint16_t) {
    // Frame at 0, input rectangle at 2, output rectangle at 6; only the output is written back.
    Rect68K in(GetArgPtr(s, 2)), out(GetArgPtr(s, 6), false);
    Sys<void(uint16_t, const NativeUiRect*, NativeUiRect*)>(slot::WinGetFramesRectangle, FrameTypeToNative(U16(s, 0)),
                                                        in.Native(), out.Native());
    out.WriteBack();
}
template <uint16_t Slot>
void NoArgs(EmulState*, uint16_t) {
    Sys<void()>(Slot);
}

// ---- pixels and lines ----

template <uint16_t Slot>
void Point(EmulState* s, uint16_t) {
    Sys<void(int16_t, int16_t)>(Slot, I16(s, 0), I16(s, 2));
}
void TrapWinGetPixel(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, Sys<uint8_t(int16_t, int16_t)>(slot::WinGetPixel, I16(s, 0), I16(s, 2)));
}
void TrapWinGetPixelRGB(EmulState* s, uint16_t) {
    // The slot's 16-bit result goes to D0; the 4-byte RGB record at 4 is opened for writing.
    SetResultD0UInt16(
        s, Sys<uint16_t(int16_t, int16_t, NativeRgbColor*)>(slot::WinGetPixelRGB, I16(s, 0), I16(s, 2),
                                                  BytesArg(s, 4, kRgbBytes, Access::kWrite)));
}
void TrapWinPaintPixels(EmulState* s, uint16_t) {
    const uint16_t count = U16(s, 0);
    const uint32_t points = GetArgPtr(s, 2);
    // Points are two 16-bit words each, 4 bytes apart: for i = 2, x is read at offset 8 and y at
    // offset 10. A null array paints nothing, whatever the count.
    for (uint32_t i = 0; points && i < count; ++i)
        Sys<void(int16_t, int16_t)>(slot::WinPaintPixel, static_cast<int16_t>(Read68KUInt16(points, 4 * i)),
                                    static_cast<int16_t>(Read68KUInt16(points, 4 * i + 2)));
}
template <uint16_t Slot>
void Line(EmulState* s, uint16_t) {
    Sys<void(int16_t, int16_t, int16_t, int16_t)>(Slot, I16(s, 0), I16(s, 2), I16(s, 4), I16(s, 6));
}
void TrapWinPaintLines(EmulState* s, uint16_t) {
    const uint16_t count = U16(s, 0);
    const uint32_t lines = GetArgPtr(s, 2);
    // A null array draws no lines, whatever the count.
    for (uint32_t i = 0; lines && i < count; ++i) {
        // Each line is four words, 8 bytes; for i = 1 and k = 3 the word is read at offset 8 + 6 =
        // 14.
        auto at = [&](uint32_t k) { return static_cast<int16_t>(Read68KUInt16(lines, 8 * i + 2 * k)); };
        Sys<void(int16_t, int16_t, int16_t, int16_t)>(slot::WinPaintLine, at(0), at(1), at(2), at(3));
    }
}

// ---- characters ----

template <uint16_t Slot>
void Char(EmulState* s, uint16_t) {
    Sys<void(uint16_t, int16_t, int16_t)>(Slot, U16(s, 0), I16(s, 2), I16(s, 4));
}
// Characters with their count: a count of 0 or less draws nothing and reads nothing.
const char* CharsArg(EmulState* s) {
    const int16_t n = I16(s, 4);
    // A positive count makes BytesArg cover exactly n bytes; otherwise the pointer goes through P
    // with no length.
    return static_cast<const char*>(n > 0 ? BytesArg(s, 0, static_cast<uint32_t>(n)) : P(s, 0));
}
template <uint16_t Slot>
void Chars(EmulState* s, uint16_t) {
    // The count at 4 is passed as given, even 0 or negative, with the pointer CharsArg chose; the
    // coordinates follow at 6 and 8.
    Sys<void(const char*, int16_t, int16_t, int16_t)>(Slot, CharsArg(s), I16(s, 4), I16(s, 6), I16(s, 8));
}
void TrapWinDrawTruncChars(EmulState* s, uint16_t) {
    Sys<void(const char*, int16_t, int16_t, int16_t, int16_t)>(slot::WinDrawTruncChars, CharsArg(s), I16(s, 4),
                                                               I16(s, 6), I16(s, 8), I16(s, 10));
}

// ---- draw state and colours ----

template <uint16_t Slot>
void ByteToByte(EmulState* s, uint16_t) {
    // Passes one byte and returns the slot's byte result in D0.
    SetResultD0UInt8(s, Sys<uint8_t(uint8_t)>(Slot, U8(s, 0)));
}
template <uint16_t Slot>
void ByteOnly(EmulState* s, uint16_t) {
    Sys<void(uint8_t)>(Slot, U8(s, 0));
}
// WinGetPattern fills an 8-byte pattern, WinSetPattern reads one.
template <uint16_t Slot>
void PointerOnly(EmulState* s, uint16_t) {
    using Pattern = std::conditional_t<Slot == slot::WinGetPattern, uint8_t*, const uint8_t*>;
    Sys<void(Pattern)>(Slot, BytesArg(s, 0, kPatternBytes, Slot == slot::WinGetPattern ? Access::kWrite : Access::kRead));
}
// (new colour, old colour out): the RGB records.
template <uint16_t Slot>
void TwoPointers(EmulState* s, uint16_t) {
    // The old colour at 4 is opened for writing so the slot can fill it.
    void* color = BytesArg(s, 0, kRgbBytes);
    Sys<void(const NativeRgbColor*, NativeRgbColor*)>(Slot, color, BytesArg(s, 4, kRgbBytes, Access::kWrite));
}
template <uint16_t Slot>
void NoneTo8(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, Sys<uint8_t()>(Slot));
}
// (new foreground, old foreground out, new background, old background out).
void TrapWinSetColors(EmulState* s, uint16_t) {
    void* colors[4];
    // Four pointers, 4 bytes apart: even indices (new colours) are opened for reading, odd ones
    // (old colours out) for writing.
    for (uint32_t i = 0; i < 4; ++i) colors[i] = BytesArg(s, 4 * i, kRgbBytes, i & 1 ? Access::kWrite : Access::kRead);
    Sys<void(const NativeRgbColor*, NativeRgbColor*, const NativeRgbColor*, NativeRgbColor*)>(
        slot::WinSetColors, colors[0], colors[1], colors[2], colors[3]);
}
// Operation 0 fills count entries of the table, the others read them.
void TrapWinPalette(EmulState* s, uint16_t) {
    // A count of 0 passes the raw pointer at 6 without opening a table. Otherwise count × 4 bytes
    // are opened (16 entries give 64 bytes), writable only for operation 0.
    void* table = U16(s, 4) ? BytesArg(s, 6, Product(U16(s, 4), kRgbBytes), U8(s, 0) == 0 ? Access::kWrite : Access::kRead)
                            : P(s, 6);
    SetResultD0UInt16(s, Sys<uint16_t(uint8_t, int16_t, uint16_t, NativeRgbColor*)>(slot::WinPalette, U8(s, 0), I16(s, 2),
                                                                          U16(s, 4), table));
}
void TrapWinRGBToIndex(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, Sys<uint8_t(const NativeRgbColor*)>(slot::WinRGBToIndex, BytesArg(s, 0, kRgbBytes)));
}
void TrapWinIndexToRGB(EmulState* s, uint16_t) {
    Sys<void(uint8_t, NativeRgbColor*)>(slot::WinIndexToRGB, U8(s, 0), BytesArg(s, 2, kRgbBytes, Access::kWrite));
}

// ---- the screen ----

// WinScreenMode(operation, width, height, depth, colour): each value is read before the call and
// written back after a successful one as the operation says.
void TrapWinScreenMode(EmulState* s, uint16_t) {
    const uint8_t op = U8(s, 0);
    // The width, height and depth pointers at 2, 6 and 10 are read into native values before the
    // call.
    InOut32 width(GetArgPtr(s, 2)), height(GetArgPtr(s, 6)), depth(GetArgPtr(s, 10));
    const uint32_t colourPointer = GetArgPtr(s, 14);
    // The colour byte is copied in only when its pointer is given; otherwise the slot receives
    // null.
    uint8_t colour = colourPointer ? Read68KInt8(colourPointer, 0) : 0;
    const uint16_t err = Sys<uint16_t(uint8_t, uint32_t*, uint32_t*, uint32_t*, uint8_t*)>(
        slot::WinScreenMode, op, width.Native(), height.Native(), depth.Native(),
        colourPointer ? &colour : nullptr);
    // Nothing is written back on error. Operations 0 and 1 write all four values, 4 writes depth
    // and colour, 5 writes only colour, and any other operation writes none.
    if (err == 0) {
        if (op <= 1) {
            width.WriteBack();
            height.WriteBack();
        }
        if (op <= 1 || op == 4) depth.WriteBack();
        if ((op <= 1 || op == 4 || op == 5) && colourPointer) Write68KInt8(colourPointer, 0, colour);
    }
    SetResultD0UInt16(s, err);
}
void TrapWinScreenLock(EmulState* s, uint16_t) {
    // The native address the slot returns reaches 68K code through Addr.
    SetResultA0(s, Addr(Sys<void*(uint8_t)>(slot::WinScreenLock, U8(s, 0))));
}

void TrapAttnGetAttentionWithIcon(EmulState* s, uint16_t) {
    // This entry uses the NativeRect record directly, with no NativeUiRect conversion.
    Rect68K<NativeRect> r(GetArgPtr(s, 0));
    Sys<void(const NativeRect*, uint8_t)>(slot::AttnGetAttentionWithIcon, r.Native(), U8(s, 4));
}

// ---- HighDensityDispatch selectors of coordinates and the screen ----

void HdPointSelector(EmulState* s, uint16_t slotNumber) {
    // The point at the pointer at 0 is read, passed with the byte at 4 and written back; a null
    // pointer reaches the slot as null and nothing is touched.
    const uint32_t p = GetArgPtr(s, 0);
    NativePoint pt{};
    if (p) Read68KPoint(&pt, p);
    Sys<void(NativePoint*, uint8_t)>(slotNumber, p ? &pt : nullptr, U8(s, 4));
    if (p) Write68KPoint(&pt, p);
}

}  // namespace

// ---- shadows and handles ----

uint16_t FrameTypeToNative(uint16_t frame) {
    // Converts the 68K frame word to the native bit layout in place through ConvertBitfield16;
    // FrameTypeTo68K converts in the other direction.
    static const uint8_t kLayout[] = {8, 3, 1, 2, 2, 0};
    ConvertBitfield16(&frame, kLayout);
    return frame;
}
uint16_t FrameTypeTo68K(uint16_t frame) {
    static const uint8_t kLayout[] = {2, 2, 1, 3, 8, 0};
    ConvertBitfield16(&frame, kLayout);
    return frame;
}

// Writes the 68K view of a native window: WinScreenMode operation 1 width and height at 0 and 2,
// display address at 4, bounds at 10, bitmap address at 26, frame at 30 in the 68K layout, and a
// zero long at 36.
void WindowImageFill(const void* nativePointer, uint32_t image) {
    const auto* native = static_cast<const NativeWindow*>(nativePointer);
    uint32_t width = 0, height = 0;
    SysCall<uint16_t(uint8_t, uint32_t*, uint32_t*, uint32_t*, uint8_t*)>(slot::WinScreenMode, uint8_t{1}, &width,
                                                                         &height, nullptr, nullptr);
    Write68KUInt16(image, 0, static_cast<uint16_t>(width));
    Write68KUInt16(image, 2, static_cast<uint16_t>(height));
    Write68KUInt32(image, 4, native->displayAddress);
    NativeRect bounds;
    // memcpy reinterprets the bytes of the window's bounds as a NativeRect rather than converting
    // them field by field.
    std::memcpy(&bounds, &native->bounds, sizeof bounds);
    Write68KRect(&bounds, image + 10);
    Write68KUInt32(image, 26, Addr(native->bitmap));
    Write68KUInt16(image, 30, FrameTypeTo68K(native->frameType));
    Write68KUInt32(image, 36, 0);
}

WindowShadow* WindowShadowFind(EmulState* s, const void* native) {
    // A null native window matches no shadow and is never cached.
    if (!native) return nullptr;
    return FindBy(s, [native](const WindowShadow* w) { return w->native == native; });
}

void* WindowFromHandle(EmulState* s, uint32_t handle) {
    // A null handle resolves to null with no error message.
    if (!handle) return nullptr;
    // Only known handles are read: window shadows first, then the form shadows.
    if (WindowShadow* w = FindByImage(s, handle)) return w->native;
    if (void* form = FormNativeOf(s, handle)) return form;
    // A non-null handle that matches no shadow is reported and gives null.
    ErrDisplayFileLineMsg(kFile, 420, "No shadow window found");
    return nullptr;
}

void* WindowFromArg(EmulState* s, uint32_t offset) { return WindowFromHandle(s, GetArgPtr(s, offset)); }

uint32_t WindowTo68K(EmulState* s, void* native) {
    if (!native) return 0;
    // Windows flagged as dialogs get the address of a form shadow's image instead of a window
    // shadow's.
    if (static_cast<const NativeWindow*>(native)->flags & vantor::kWindowDialog) {
        if (FormShadow* f = FormShadowFindNativeInChain(s, native, nullptr)) return Addr(f->image);
        // When no form shadow exists yet, one is built from the form id the UI library reports for
        // this window.
        const uint16_t id =
            UiImport().Call<uint16_t(vantor::uislot::Form*)>(vantor::uislot::FrmGetFormId, native);
        if (FormShadow* f = FormShadowBuild(s, native, id)) return Addr(f->image);
        // If that fails too, the error is shown and the code below gives the window a plain window
        // shadow.
        ErrDisplayFileLineMsg(kFile, 470, "Did not find form shadow for window");
    }
    WindowShadow* w = WindowShadowFind(s, native);
    // A window seen for the first time gets a shadow here; 0 comes back only when that allocation
    // fails.
    if (!w) w = ShadowCreate(s, native);
    return w ? Addr(w->image) : 0;
}

// Unlinking from the head until the list is empty frees each shadow; clearing the cache afterwards
// leaves it empty as well.
void WindowShadowsFreeAll(EmulState* s) {
    while (Head(s)) ShadowUnlink(s, Head(s));
    Cache(s) = nullptr;
}

bool WindowAccessorSelector(EmulState* s, uint16_t selector) {
    // Only selectors 24 and 25 are handled here; returning false lets the caller try other
    // handlers.
    if (selector != 24 && selector != 25) return false;
    auto* window = static_cast<NativeWindow*>(WindowFromArg(s, 0));
    // Selector 24 returns the frame in the 68K layout, or 0 without a window. Selector 25 stores
    // the word at 4 in the native layout, and does nothing for an unknown handle.
    if (selector == 24)
        SetResultD0UInt16(s, window ? FrameTypeTo68K(window->frameType) : 0);
    else if (window)
        window->frameType = FrameTypeToNative(U16(s, 4));
    return true;
}

bool WindowHighDensitySelector(EmulState* s, uint16_t selector) {
    // Each listed selector forwards to its slot and returns true; any other selector returns false
    // with no result set.
    switch (selector) {
        case 8:
            // The word at 0 is passed with a fixed second argument of 0.
            SetResultD0UInt16(s, Sys<uint16_t(uint16_t, uint16_t)>(slot::HighDensitySel8, U16(s, 0), 0));
            return true;
        case 9:
            SetResultD0UInt16(s, Sys<uint16_t()>(slot::HighDensitySel9));
            return true;
        case 10:
            HdPointSelector(s, slot::HighDensitySel10);
            return true;
        case 11:
            HdPointSelector(s, slot::HighDensitySel11);
            return true;
        case 12:
        case 13: {
            Rect68K r(GetArgPtr(s, 0));
            Sys<void(NativeUiRect*)>(selector == 12 ? slot::HighDensitySel12 : slot::HighDensitySel13, r.Native());
            r.WriteBack();
            return true;
        }
        case 14: {
            // The byte at 0 is widened to the slot's 16-bit argument; the value pointer at 2 is
            // read in and written back.
            InOut32 value(GetArgPtr(s, 2));
            SetResultD0UInt16(
                s, Sys<uint16_t(uint16_t, uint32_t*)>(slot::HighDensitySel14, U8(s, 0), value.Native()));
            value.WriteBack();
            return true;
        }
        case 16: {
            InOut16 value(GetArgPtr(s, 0));
            SetResultD0UInt16(s, Sys<uint16_t(uint16_t*)>(slot::HighDensitySel16, value.Native()));
            value.WriteBack();
            return true;
        }
        case 18:
        case 19:
            // The slot's signed result is stored in D0 as its 16-bit pattern, so -1 becomes
            // 0xFFFF.
            SetResultD0UInt16(s, static_cast<uint16_t>(Sys<int16_t(int16_t, uint8_t)>(
                                     selector == 18 ? slot::HighDensitySel18 : slot::HighDensitySel19, I16(s, 0),
                                     U8(s, 2))));
            return true;
        case 20: {
            Rect68K r(GetArgPtr(s, 0));
            Sys<void(const NativeUiRect*, uint16_t, uint16_t, uint16_t)>(slot::HighDensitySel20, r.Native(),
                                                                       U16(s, 4), U16(s, 6), U16(s, 8));
            return true;
        }
        case 21:
            SetResultD0UInt32(s, Sys<uint32_t(uint32_t)>(slot::HighDensitySel21, U32(s, 0)));
            return true;
        case 22:
            SetResultD0UInt32(s, Sys<uint32_t()>(slot::HighDensitySel22));
            return true;
        default:
            return false;
    }
}

// Each entry is indexed by trap number; entries not assigned here keep whatever handler the table
// already held.
void WindowGlueInstall(TrapHandler* t) {
    t[0x326] = HandleTo8<slot::WinValidateHandle>;
    t[0x1F6] = TrapWinCreateWindow;
    t[0x1F7] = TrapWinCreateOffscreenWindow;
    t[0x1F8] = TrapWinDeleteWindow;
    t[0x207] = TrapWinSaveBits;
    t[0x208] = TrapWinRestoreBits;
    // These three trap numbers are accepted and do nothing.
    t[0x1F9] = Nothing;
    t[0x202] = Nothing;
    t[0x203] = Nothing;
    t[0x1FC] = HandleOnly<slot::WinSetActiveWindow>;
    t[0x1FD] = TrapWinSetDrawWindow;
    t[0x1FE] = ReturnsHandle<slot::WinGetDrawWindow>;
    t[0x1FF] = ReturnsHandle<slot::WinGetActiveWindow>;
    t[0x200] = ReturnsHandle<slot::WinGetDisplayWindow>;
    t[0x201] = ReturnsHandle<slot::WinGetFirstWindow>;
    t[0x204] = HandleRectOut<slot::WinGetWindowFrameRect>;
    t[0x205] = NoArgs<slot::WinDrawWindowFrame>;
    t[0x206] = NoArgs<slot::WinEraseWindow>;
    t[0x209] = TrapWinCopyRectangle;
    t[0x20A] = TrapWinScrollRectangle;
    t[0x20B] = TwoCoords<slot::WinGetDisplayExtent>;
    t[0x20C] = TwoCoords<slot::WinGetWindowExtent>;
    t[0x228] = RectOut<slot::WinGetDrawWindowBounds>;
    t[0x456] = HandleRectOut<slot::WinGetBounds>;
    t[0x300] = TrapWinSetBounds;
    t[0x20D] = TwoCoords<slot::WinDisplayToWindowPt>;
    t[0x20E] = TwoCoords<slot::WinWindowToDisplayPt>;
    t[0x20F] = RectOut<slot::WinGetClip>;
    t[0x210] = RectIn<slot::WinSetClip>;
    t[0x211] = NoArgs<slot::WinResetClip>;
    t[0x212] = RectInOut<slot::WinClipRectangle>;
    t[0x227] = HandleTo8<slot::WinModal>;
    t[0x381] = TrapWinGetPixel;
    t[0x382] = Point<slot::WinPaintPixel>;
    t[0x383] = Point<slot::WinDrawPixel>;
    t[0x384] = Point<slot::WinErasePixel>;
    t[0x385] = Point<slot::WinInvertPixel>;
    t[0x386] = TrapWinPaintPixels;
    t[0x3EB] = TrapWinGetPixelRGB;
    t[0x387] = TrapWinPaintLines;
    t[0x388] = Line<slot::WinPaintLine>;
    t[0x213] = Line<slot::WinDrawLine>;
    t[0x214] = Line<slot::WinDrawGrayLine>;
    t[0x215] = Line<slot::WinEraseLine>;
    t[0x216] = Line<slot::WinInvertLine>;
    t[0x217] = Line<slot::WinFillLine>;
    t[0x389] = RectCorner<slot::WinPaintRectangle>;
    t[0x218] = RectCorner<slot::WinDrawRectangle>;
    t[0x219] = RectCorner<slot::WinEraseRectangle>;
    t[0x21A] = RectCorner<slot::WinInvertRectangle>;
    t[0x229] = RectCorner<slot::WinFillRectangle>;
    t[0x38A] = FrameRect<slot::WinPaintRectangleFrame>;
    t[0x21B] = FrameRect<slot::WinDrawRectangleFrame>;
    t[0x21C] = FrameRect<slot::WinDrawGrayRectangleFrame>;
    t[0x21D] = FrameRect<slot::WinEraseRectangleFrame>;
    t[0x21E] = FrameRect<slot::WinInvertRectangleFrame>;
    t[0x21F] = TrapWinGetFramesRectangle;
    t[0x350] = Char<slot::WinDrawChar>;
    t[0x220] = Chars<slot::WinDrawChars>;
    t[0x37E] = Char<slot::WinPaintChar>;
    t[0x37F] = Chars<slot::WinPaintChars>;
    t[0x22A] = Chars<slot::WinDrawInvertedChars>;
    t[0x351] = TrapWinDrawTruncChars;
    t[0x221] = Chars<slot::WinEraseChars>;
    t[0x222] = Chars<slot::WinInvertChars>;
    t[0x225] = ByteToByte<slot::WinSetUnderlineMode>;
    t[0x395] = NoArgs<slot::WinPushDrawState>;
    t[0x396] = NoArgs<slot::WinPopDrawState>;
    t[0x397] = ByteToByte<slot::WinSetDrawMode>;
    t[0x398] = ByteToByte<slot::WinSetForeColor>;
    t[0x399] = ByteToByte<slot::WinSetBackColor>;
    t[0x39A] = ByteToByte<slot::WinSetTextColor>;
    t[0x304] = TrapWinSetColors;
    t[0x223] = PointerOnly<slot::WinGetPattern>;
    t[0x39B] = NoneTo8<slot::WinGetPatternType>;
    t[0x224] = PointerOnly<slot::WinSetPattern>;
    t[0x39C] = ByteOnly<slot::WinSetPatternType>;
    t[0x39D] = TrapWinPalette;
    t[0x39E] = TrapWinRGBToIndex;
    t[0x39F] = TrapWinIndexToRGB;
    t[0x3E8] = TwoPointers<slot::WinSetForeColorRGB>;
    t[0x3E9] = TwoPointers<slot::WinSetBackColorRGB>;
    t[0x3EA] = TwoPointers<slot::WinSetTextColorRGB>;
    t[0x33E] = TrapWinScreenMode;
    t[0x3A0] = TrapWinScreenLock;
    t[0x3A1] = NoArgs<slot::WinScreenUnlock>;
    t[0x477] = TrapAttnGetAttentionWithIcon;
}

}  // namespace morvel
