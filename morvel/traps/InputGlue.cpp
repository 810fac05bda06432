/*
 * Glue between emulated 68K code and the native OS for input traps: the on-screen keyboard, the
 * handwriting recognizer, the shift indicator, the pen-input dispatcher, form and menu event
 * dispatch, and a text-services selection list. Each handler reads its arguments from the 68K
 * stack at byte offsets with U8/U16/U32/GetArgPtr. It converts points, events and glyph records
 * from 68K layout, then calls either a UI-library import slot through Ui or a system slot through
 * SysCall. Results go to D0, or to A0 for pointers, and outputs are written back only to non-null
 * 68K pointers. InputGlueInstall puts the handlers into the trap table by trap number.
 * TsmSelectionList builds a native list record and hands it to RunList, a modal event loop that
 * saves and restores the global UI state around it.
 */
#include "morvel/traps/InputGlue.h"

#include <algorithm>
#include <cstring>

#include "common/module/UiSlots.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/EventGlue.h"
#include "morvel/traps/MenuGlue.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"
#include "morvel/traps/FormGlue.h"
#include "morvel/traps/WindowGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
using vantor::NativeUiRect;
using vantor::NativeWindow;
using vantor::SysEventType;
namespace ui = vantor::uislot;

// File name passed to ErrDisplayFileLineMsg with each message this code reports.
constexpr const char* kFile = "Input68K";
// A null in-pointer is refused with the parameter error, and nothing is called.
constexpr uint16_t kErrParam = 0x0502;


// Forwards the arguments by value to the UI-library import slot, using Sig as the call's
// signature; the result type is Sig's return type.
template <typename Sig, typename... A>
auto Ui(uint16_t slotNumber, A... args) {
    return UiImport().Call<Sig>(slotNumber, args...);
}

// ---- on-screen keyboard ----

void TrapSysKeyboardDialogV10(EmulState*, uint16_t) {
    // The older call has no argument, so it passes a fixed 0 for the byte that
    // TrapSysKeyboardDialog reads from the stack.
    Ui<void(uint8_t)>(ui::SysKeyboardDialogV10, 0);
}
void TrapSysKeyboardDialog(EmulState* s, uint16_t) {
    Ui<void(uint8_t)>(ui::SysKeyboardDialogV10, U8(s, 0));
}
void TrapKeyboardStatusNew(EmulState* s, uint16_t) {
    // The native pointer goes back through Addr and lands in A0, because this result is a pointer
    // and not a value in D0.
    SetResultA0(s, Addr(Ui<void*(uint16_t)>(ui::KeyboardStatusNew, U16(s, 0))));
}
void TrapKeyboardStatusFree(EmulState* s, uint16_t) {
    Ui<void(void*)>(ui::KeyboardStatusFree, P(s, 0));
}
void TrapKbdSetLayout(EmulState* s, uint16_t) {
    // Offsets are byte positions in the 68K argument frame: the pointer takes 4 bytes, so the
    // following 16-bit argument sits at 4.
    SetResultD0UInt16(s, Ui<uint16_t(void*, uint16_t)>(ui::KbdSetLayout, P(s, 0), U16(s, 4)));
}
void TrapKbdGetLayout(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, Ui<uint16_t(void*)>(ui::KbdGetLayout, P(s, 0)));
}
void TrapKbdSetPosition(EmulState* s, uint16_t) {
    // The point is read into native layout before the call; a null pointer returns kErrParam and
    // the slot is never reached.
    NativePoint point{};
    const uint32_t p = GetArgPtr(s, 4);
    if (!p) return SetResultD0UInt16(s, kErrParam);
    Read68KPoint(&point, p);
    SetResultD0UInt16(s, Ui<uint16_t(void*, const NativePoint*)>(ui::KbdSetPosition, P(s, 0), &point));
}
void TrapKbdGetPosition(EmulState* s, uint16_t) {
    NativePoint point{};
    // The call runs first, then the point is copied out only if the caller gave somewhere to put
    // it; the slot's error is returned either way.
    const uint16_t err = Ui<uint16_t(void*, NativePoint*)>(ui::KbdGetPosition, P(s, 0), &point);
    if (uint32_t p = GetArgPtr(s, 4)) Write68KPoint(&point, p);
    SetResultD0UInt16(s, err);
}
void TrapKbdSetShiftState(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, Ui<uint16_t(void*, uint16_t)>(ui::KbdSetShiftState, P(s, 0), U16(s, 4)));
}
void TrapKbdGetShiftState(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, Ui<uint16_t(void*)>(ui::KbdGetShiftState, P(s, 0)));
}
void TrapKbdDraw(EmulState* s, uint16_t) {
    // Each byte argument takes a 2-byte stack slot, which is why the two bytes are read at 4 and
    // 6.
    SetResultD0UInt16(s, Ui<uint16_t(void*, uint8_t, uint8_t)>(ui::KbdDraw, P(s, 0), U8(s, 4), U8(s, 6)));
}
void TrapKbdErase(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, Ui<uint16_t(void*)>(ui::KbdErase, P(s, 0)));
}
void TrapKbdHandleEvent(EmulState* s, uint16_t) {
    SysEventType event{};
    // With a null event pointer the zero-filled event is passed on as it stands.
    if (uint32_t p = GetArgPtr(s, 4)) EventToARM(s, &event, p);
    SetResultD0UInt8(s, Ui<uint8_t(void*, const SysEventType*)>(ui::UiEntry210, P(s, 0), &event));
}

// ---- handwriting recognizer ----

// The glyph record: a 16-bit value, then 8 bytes as they are.
constexpr uint32_t kGlyphBytes = 10;
// The 16-bit head goes through Read68KUInt16 into native byte order, while the 8 bytes after it
// are copied raw; a null address leaves the buffer as it was.
void GlyphToNative(uint8_t* native, uint32_t p) {
    if (!p) return;
    const uint16_t v = Read68KUInt16(p, 0);
    std::memcpy(native, &v, 2);
    std::memcpy(native + 2, Ptr(p + 2), 8);
}
// Inverse of GlyphToNative: the head is written back in 68K order and the 8 raw bytes are copied
// over unchanged.
void GlyphTo68K(const uint8_t* native, uint32_t p) {
    if (!p) return;
    uint16_t v;
    std::memcpy(&v, native, 2);
    Write68KUInt16(p, 0, v);
    std::memcpy(Ptr(p + 2), native + 2, 8);
}

// Used for every recognizer call that takes no arguments; only the slot differs between the
// instances in InputGlueInstall.
template <uint16_t Slot>
void ScvNone(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t()>(Slot));
}
// Calls whose arguments pass as the OS takes them: 32-bit words that the OS declines to look at.
template <uint16_t Slot>
void ScvPass3(EmulState* s, uint16_t) {
    // The three words at 0, 4 and 8 reach the OS unconverted.
    SetResultD0UInt16(s,
                      SysCall<uint16_t(uint32_t, uint32_t, uint32_t)>(Slot, U32(s, 0), U32(s, 4), U32(s, 8)));
}
// The macro calls take their texts and buffers as 32-bit words: each text is checked through its
// zero, each buffer over the size the caller gives.
using ScvWords = uint16_t(uint32_t, uint32_t, uint32_t);
void TrapScvAddMacro(EmulState* s, uint16_t) {
    // TextArg checks each text, and Addr turns it back into the 32-bit word the slot takes; the
    // unused third word is 0.
    const uint32_t name = Addr(TextArg(s, 0)), text = Addr(TextArg(s, 4));
    SetResultD0UInt16(s, SysCall<ScvWords>(slot::ScvAddMacro, name, text, 0u));
}
void TrapScvDeleteMacro(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<ScvWords>(slot::ScvDeleteMacro, Addr(TextArg(s, 0)), 0u, 0u));
}
// (name, or index for the name call; buffer; its size).
template <uint16_t Slot>
void ScvMacroOut(EmulState* s, uint16_t) {
    // For ScvGetMacroName the first word is an index and passes raw; otherwise it is a text and is
    // checked. The buffer is checked writable over the size at offset 8: a size of 32 means 32
    // bytes from the buffer address.
    const uint32_t first = Slot == slot::ScvGetMacroName ? U32(s, 0) : Addr(TextArg(s, 0));
    const uint32_t buffer = Addr(BytesArg(s, 4, U32(s, 8), Access::kWrite));
    SetResultD0UInt16(s, SysCall<ScvWords>(Slot, first, buffer, U32(s, 8)));
}
void TrapScvProcessStroke(EmulState* s, uint16_t) {
    NativePoint a{}, b{};
    const uint32_t pa = GetArgPtr(s, 0), pb = GetArgPtr(s, 4);
    // Both points are required: if either pointer is null, kErrParam is returned before anything
    // is read.
    if (!pa || !pb) return SetResultD0UInt16(s, kErrParam);
    Read68KPoint(&a, pa);
    Read68KPoint(&b, pb);
    SetResultD0UInt16(
        s, SysCall<uint16_t(NativePoint*, NativePoint*, uint8_t)>(slot::ScvProcessStroke, &a, &b, U8(s, 8)));
}
void TrapScvFieldChange(EmulState* s, uint16_t) {
    // InOut16 carries a 16-bit in/out value: Native() is what the OS updates, and WriteBack after
    // the call carries that update to the caller's word.
    InOut16 out(GetArgPtr(s, 0));
    SetResultD0UInt16(s, SysCall<uint16_t(uint16_t*)>(slot::ScvFieldChange, out.Native()));
    out.WriteBack();
}
void TrapScvGetState(EmulState* s, uint16_t) {
    uint8_t a = 0, b = 0, c = 0;
    uint16_t d = 0;
    const uint16_t err =
        SysCall<uint16_t(uint8_t*, uint8_t*, uint8_t*, uint16_t*)>(slot::ScvGetState, &a, &b, &c, &d);
    if (uint32_t p = GetArgPtr(s, 0)) Write68KInt8(p, 0, a);
    if (uint32_t p = GetArgPtr(s, 4)) Write68KInt8(p, 0, b);
    if (uint32_t p = GetArgPtr(s, 8)) Write68KInt8(p, 0, c);
    if (uint32_t p = GetArgPtr(s, 12)) Write68KUInt16(p, 0, d);
    SetResultD0UInt16(s, err);
}
void TrapScvSetState(EmulState* s, uint16_t) {
    // Byte arguments sit at 0, 2 and 4, each in a 2-byte slot, and the word sits at 6.
    SetResultD0UInt16(s, SysCall<uint16_t(uint8_t, uint8_t, uint8_t, uint16_t)>(
                             slot::ScvSetState, U8(s, 0), U8(s, 2), U8(s, 4), U16(s, 6)));
}
void TrapScvAddPoint(EmulState* s, uint16_t) {
    NativePoint a{};
    const uint32_t p = GetArgPtr(s, 0);
    if (!p) return SetResultD0UInt16(s, kErrParam);
    Read68KPoint(&a, p);
    SetResultD0UInt16(s, SysCall<uint16_t(const NativePoint*)>(slot::ScvAddPoint, &a));
}
void TrapScvMatch(EmulState* s, uint16_t) {
    InOut16 io(GetArgPtr(s, 0));
    const uint32_t glyphP = GetArgPtr(s, 4);
    alignas(4) uint8_t glyph[12] = {};
    // The glyph pointer may be null; otherwise its 10 bytes are checked writable, since the
    // converted glyph is copied back after the match.
    CheckedMemOrNull(s, glyphP, kGlyphBytes, Access::kWrite);
    GlyphToNative(glyph, glyphP);
    uint16_t x = 0, y = 0;
    const uint16_t err =
        SysCall<uint16_t(uint16_t*, void*, uint16_t*, uint16_t*)>(slot::ScvMatch, io.Native(), glyph, &x, &y);
    // After the call, the updated value and glyph go back to the caller first, then x and y only
    // where their pointers are given.
    io.WriteBack();
    GlyphTo68K(glyph, glyphP);
    if (uint32_t p = GetArgPtr(s, 8)) Write68KUInt16(p, 0, x);
    if (uint32_t p = GetArgPtr(s, 12)) Write68KUInt16(p, 0, y);
    SetResultD0UInt16(s, err);
}
void TrapScvMatchGlyph(EmulState* s, uint16_t) {
    const uint32_t glyphP = GetArgPtr(s, 0);
    alignas(4) uint8_t glyph[12] = {};
    CheckedMemOrNull(s, glyphP, kGlyphBytes, Access::kWrite);
    GlyphToNative(glyph, glyphP);
    // The glyph is converted both ways around the call; the second argument passes as a raw word.
    const uint16_t err = SysCall<uint16_t(void*, uint32_t)>(slot::ScvMatchGlyph, glyph, U32(s, 4));
    GlyphTo68K(glyph, glyphP);
    SetResultD0UInt16(s, err);
}
void TrapScvGetNumPoints(EmulState* s, uint16_t) {
    InOut16 count(GetArgPtr(s, 0));
    SetResultD0UInt16(s, SysCall<uint16_t(uint16_t*)>(slot::ScvGetNumPoints, count.Native()));
    count.WriteBack();
}
void TrapScvGetPoint(EmulState* s, uint16_t) {
    NativePoint point{};
    // The index is 16 bits, so the output point's pointer follows it at offset 2.
    const uint16_t err = SysCall<uint16_t(uint16_t, NativePoint*)>(slot::ScvGetPoint, U16(s, 0), &point);
    if (uint32_t p = GetArgPtr(s, 2)) Write68KPoint(&point, p);
    SetResultD0UInt16(s, err);
}
void TrapSysScrivelReferenceDialog(EmulState*, uint16_t) {
    SysCall<void()>(slot::SysScrivelReferenceDialog);
}

// ---- shift indicator ----

void TrapGsiInitialize(EmulState*, uint16_t) {
    Ui<void()>(ui::GsiInitialize);
}
void TrapGsiSetLocation(EmulState* s, uint16_t) {
    // The 16-bit stack values are reinterpreted as signed coordinates.
    Ui<void(int16_t, int16_t)>(ui::GsiSetLocation, static_cast<int16_t>(U16(s, 0)),
                               static_cast<int16_t>(U16(s, 2)));
}
void TrapGsiEnable(EmulState* s, uint16_t) {
    Ui<void(uint8_t)>(ui::GsiEnable, U8(s, 0));
}
void TrapGsiEnabled(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, Ui<uint8_t()>(ui::GsiEnabled));
}
void TrapGsiSetShiftState(EmulState* s, uint16_t) {
    Ui<void(uint16_t, uint16_t)>(ui::GsiSetShiftState, U16(s, 0), U16(s, 2));
}

// ---- pen input ----

void TrapPINDispatch(EmulState* s, uint16_t) {
    // The selector comes from the low 16 bits of D2, while the arguments stay on the 68K stack.
    const uint16_t selector = static_cast<uint16_t>(s->D[2]);
    using R = uint16_t;
    switch (selector) {
        case 0:
            SetResultD0UInt16(s, SysCall<R(uint16_t)>(slot::PINSel0, U16(s, 0)));
            break;
        case 1:
            SetResultD0UInt16(s, SysCall<R()>(slot::PINSel1));
            break;
        case 2:
            SetResultD0UInt16(s, SysCall<R(uint16_t)>(slot::PINSel2, U16(s, 0)));
            break;
        case 3:
            SetResultD0UInt16(s, SysCall<R()>(slot::PINSel3));
            break;
        case 4:
            // Selectors 4 to 12 answer with fixed values and call nothing; 9, 11 and 12 leave D0
            // untouched.
            SetResultD0UInt8(s, 0);
            break;
        case 5:
            SetResultD0UInt32(s, 0);
            break;
        case 6:
            SetResultD0UInt16(s, 0x0505);
            break;
        case 7:
        case 10:
            SetResultD0UInt16(s, 0);
            break;
        case 8:
            // Zeroes the caller's 32-bit output when a pointer is given, before the fixed result.
            if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt32(p, 0, 0);
            SetResultD0UInt16(s, 0x0505);
            break;
        case 9:
        case 11:
        case 12:
            break;
        case 13:
            // The window is resolved from the pointer at 0, followed by six 16-bit values at
            // offsets 4 to 14.
            SetResultD0UInt16(
                s, SysCall<R(void*, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t)>(
                       slot::PINSel13, WindowFromArg(s, 0), U16(s, 4), U16(s, 6), U16(s, 8), U16(s, 10), U16(s, 12),
                       U16(s, 14)));
            break;
        case 14:
            // Selectors 14 and 15 go to the UI library, with the form pointer resolved to its
            // native form.
            SetResultD0UInt16(s, Ui<uint16_t(ui::Form*, uint16_t)>(
                                     ui::UiEntry349, FormNativeOf(s, GetArgPtr(s, 0)), U16(s, 4)));
            break;
        case 15:
            SetResultD0UInt16(s, Ui<uint16_t(ui::Form*)>(ui::UiEntry348, FormNativeOf(s, GetArgPtr(s, 0))));
            break;
        case 16:
            SetResultD0UInt16(s, SysCall<R()>(slot::PINSel16));
            break;
        case 17:
            SetResultD0UInt16(s, SysCall<R()>(slot::PINSel17));
            break;
        case 18: {
            // Kind 0 yields a 32-bit value and kind 1 a point, both in the same 4 bytes; any other
            // kind returns 0x0502 (the kErrParam value) without calling. For kind 1 the 4 bytes
            // are taken as a NativePoint and written back in 68K layout.
            const uint16_t kind = U16(s, 0);
            const uint32_t p = GetArgPtr(s, 2);
            if (kind > 1) {
                SetResultD0UInt16(s, 0x0502);
                break;
            }
            alignas(4) uint8_t value[4] = {};
            const R err = SysCall<R(uint16_t, void*)>(slot::PINSel18, kind, value);
            if (p && kind == 0) {
                uint32_t v;
                std::memcpy(&v, value, 4);
                Write68KUInt32(p, 0, v);
            } else if (p) {
                NativePoint point;
                std::memcpy(&point, value, 4);
                Write68KPoint(&point, p);
            }
            SetResultD0UInt16(s, err);
            break;
        }
        case 19:
            SetResultD0UInt16(s, SysCall<R()>(slot::PINSel19));
            break;
        case 20:
            SetResultD0UInt16(s, SysCall<R(uint16_t)>(slot::PINSel20, U16(s, 0)));
            break;
        case 21:
            SetResultD0UInt16(s, SysCall<R()>(slot::PINSel21));
            break;
        case 22:
            SetResultD0UInt16(s, SysCall<R(uint16_t)>(slot::PINSel22, U16(s, 0)));
            break;
        case 23:
            SetResultD0UInt16(s, SysCall<R(uint16_t, uint16_t)>(slot::PINSel23, U16(s, 0), U16(s, 2)));
            break;
        case 24: {
            uint16_t out = 0;
            // Selector 24 returns a byte, so D0 is set as 8 bits, and its 16-bit output is written
            // only if the pointer at 2 is non-null.
            const uint8_t r = SysCall<uint8_t(uint16_t, uint16_t*)>(slot::PINSel24, U16(s, 0), &out);
            if (uint32_t p = GetArgPtr(s, 2)) Write68KUInt16(p, 0, out);
            SetResultD0UInt8(s, r);
            break;
        }
        default:
            // Unlisted selectors are reported with their number, and D0 is left untouched.
            ErrDisplayFileLineMsg(kFile, 300, "Unknown PINDispatch request:", selector);
            break;
    }
}

// ---- forms and menus in the event loop ----

// FrmDispatchEvent (event) and MenuHandleEvent (menu, event, error): the event is converted to
// native; the menu pointer passes as it is (the menu shadows are not built yet).
void TrapFrmDispatchEvent(EmulState* s, uint16_t) {
    SysEventType event{};
    if (uint32_t p = GetArgPtr(s, 0)) EventToARM(s, &event, p);
    SetResultD0UInt8(s, Ui<uint8_t(SysEventType*)>(ui::UiEntry132, &event));
}
void TrapMenuHandleEvent(EmulState* s, uint16_t) {
    SysEventType event{};
    // The event pointer follows the menu pointer, at offset 4.
    if (uint32_t p = GetArgPtr(s, 4)) EventToARM(s, &event, p);
    uint16_t error = 0;
    const uint8_t handled = Ui<uint8_t(void*, const SysEventType*, uint16_t*)>(
        ui::UiEntry243, MenuNativeOf(s, GetArgPtr(s, 0)), &event, &error);
    // The error the UI library reports is copied out only if the caller passed a pointer at offset
    // 8.
    if (uint32_t p = GetArgPtr(s, 8)) Write68KUInt16(p, 0, error);
    SetResultD0UInt8(s, handled);
}

// ---- the selection list of the text services ----

// The list record as the UI library keeps it (native, 32 bytes).
struct SelectionList {
    uint16_t id;
    uint16_t attributes;
    NativeRect bounds;
    void* items;  // the draw-callback record
    int16_t count;
    int16_t selection;
    int16_t top;
    uint8_t font;
    uint8_t reserved;
    // Set by RunList to the list's own window while the list is shown; saved and restored with the
    // rest of the record.
    void* window;
    void* drawFunction;
};
static_assert(sizeof(SelectionList) == 32);
static_assert(offsetof(SelectionList, font) == 22);
// The record as the list slots take it.
vantor::NativeList* AsList(SelectionList* list) {
    return reinterpret_cast<vantor::NativeList*>(list);
}

// userValue and procedure come from the 68K caller, and context is the emulator state needed to
// call the procedure back.
struct DrawCallback {
    uint32_t userValue;
    uint32_t procedure;
    EmulState* context;
};

// Attribute bit that RunList sets while the list is on screen.
constexpr uint16_t kListShown = 0x0001;
// Event type posted by PostListEvent: a value of 0 moves the selection down, and any other value
// confirms it.
constexpr uint16_t kListEvent = 36;
constexpr uint16_t kPenDownEvent = 1, kListSelectEvent = 12, kListExitEvent = 13, kKeyDownEvent = 4,
                   kAppStopEvent = 22;
// Modifier bits that mark a key event as a command key.
constexpr uint16_t kCommandModifiers = 0x0608;

// System slots of windows, fonts and events used by the list.
constexpr uint16_t kFntLineHeight = 258, kFntSetFont = 260, kEvtAddEventToQueue = 517, kEvtGetEvent = 521,
                   kSysHandleEvent = 531, kSysUIBusy = 576, kWinCreateWindow = 704, kWinDeleteWindow = 705,
                   kWinDrawChar = 709, kWinDrawWindowFrame = 720, kWinEraseRectangle = 724,
                   kWinGetActiveWindow = 729, kWinGetClip = 731, kWinGetDisplayExtent = 732,
                   kWinGetDisplayWindow = 733,
                   kWinGetDrawWindow = 734, kWinPopDrawState = 764, kWinPushDrawState = 765,
                   kWinRestoreBits = 768, kWinSaveBits = 770, kWinSetActiveWindow = 776,
                   kWinSetBackColor = 777, kWinSetClip = 779, kWinSetDrawWindow = 782, kWinSetForeColor = 783,
                   kWinSetTextColor = 787, kWinWindowToDisplayPt = 792;
// kUiAskEvent is asked whether a command key outside IsCommandKey's table must close the list;
// kUiColorEntry returns a UI color index.
constexpr uint16_t kUiAskEvent = 4, kUiColorEntry = 336;

// The value goes in the first two bytes of the event data, the same bytes RunList reads as value.
void PostListEvent(uint16_t value) {
    SysEventType event{};
    event.eType = kListEvent;
    std::memcpy(event.data, &value, 2);
    SysCall<void(const SysEventType*)>(kEvtAddEventToQueue, &event);
}

// Draws one item by calling the 68K draw procedure. It returns without drawing if the record, its
// procedure or its context is missing.
void ListDrawBridge(int16_t item, NativeRect* bounds, void* items) {
    auto* callback = static_cast<DrawCallback*>(items);
    if (!callback || !callback->procedure || !callback->context) return;
    EmulState* s = callback->context;
    uint8_t rect[8]{};
    // The bounds are written in 68K layout into the 8-byte local, and its address is what the
    // procedure receives.
    Write68KRect(bounds, Addr(rect));
    // User value highest, then the rectangle, the index lowest: 10 bytes.
    Write68KUInt32(s->A[7] - 4, 0, callback->userValue);
    Write68KUInt32(s->A[7] - 8, 0, Addr(rect));
    Write68KUInt16(s->A[7] - 10, 0, static_cast<uint16_t>(item));
    Call68KCode(s, callback->procedure, 10);
}

// Selected rows use color entries 3 and 4, unselected rows 1 and 2; text and foreground share an
// entry.
void SetItemColors(bool selected) {
    auto entry = [](uint16_t which) { return Ui<uint8_t(uint8_t)>(kUiColorEntry, which); };
    SysCall<uint8_t(uint8_t)>(kWinSetBackColor, entry(selected ? 3 : 1));
    SysCall<uint8_t(uint8_t)>(kWinSetTextColor, entry(selected ? 4 : 2));
    SysCall<uint8_t(uint8_t)>(kWinSetForeColor, entry(selected ? 4 : 2));
}

// Redraws only the selected row, and only when it lies in the visible window from top to
// top+visible-1. The push/pop of draw state keeps the color and clip changes local.
void DrawItem(SelectionList* list, bool selected) {
    if (list->selection < 0) {
        ErrDisplayFileLineMsg(kFile, 4004, "Nothing currently selected");
        return;
    }
    const int16_t visible = Ui<int16_t(const vantor::NativeList*)>(ui::LstGetVisibleItems, AsList(list));
    if (list->selection < list->top || list->selection >= list->top + visible) return;
    SysCall<void()>(kWinPushDrawState);
    SetItemColors(selected);
    const int16_t line = SysCall<int16_t()>(kFntLineHeight);
    // The row's y is offset by whole line heights. For example, with top 2 and selection 4 the row
    // starts 2 lines below the list's top edge.
    NativeRect row{{list->bounds.topLeft.x,
                    static_cast<int16_t>(list->bounds.topLeft.y + line * (list->selection - list->top))},
                   {list->bounds.extent.x, line}};
    const NativeUiRect erased = ToUiRect(row);
    SysCall<void(const NativeUiRect*, uint16_t)>(kWinEraseRectangle, &erased, 0);
    // The item is drawn inset 2 pixels from the left of the erased row.
    row.topLeft.x = static_cast<int16_t>(row.topLeft.x + 2);
    row.extent.x = static_cast<int16_t>(row.extent.x - 2);
    ListDrawBridge(list->selection, &row, list->items);
    // Arrows where the list can scroll, in the symbol font at its right edge.
    const bool above = list->top > 0, below = list->top + visible < list->count;
    if (above || below) {
        NativeUiRect clip{};
        SysCall<void(NativeUiRect*)>(kWinGetClip, &clip);
        // The previous font and clip are kept so both can be restored once the arrows are drawn.
        const uint8_t font = SysCall<uint8_t(uint8_t)>(kFntSetFont, 3);
        const int16_t x = static_cast<int16_t>(list->bounds.topLeft.x + list->bounds.extent.x - 8);
        if (above) {
            const NativeUiRect arrow{x, list->bounds.topLeft.y, 8, line};
            SysCall<void(const NativeUiRect*)>(kWinSetClip, &arrow);
            SysCall<void(uint16_t, int16_t, int16_t)>(kWinDrawChar, 7, x, list->bounds.topLeft.y);
        }
        if (below) {
            const int16_t y = static_cast<int16_t>(list->bounds.topLeft.y + list->bounds.extent.y - line);
            const NativeUiRect arrow{x, y, 8, line};
            SysCall<void(const NativeUiRect*)>(kWinSetClip, &arrow);
            SysCall<void(uint16_t, int16_t, int16_t)>(kWinDrawChar, 8, x, y);
        }
        SysCall<void(const NativeUiRect*)>(kWinSetClip, &clip);
        SysCall<uint8_t(uint8_t)>(kFntSetFont, font);
    }
    SysCall<void()>(kWinPopDrawState);
}

// Moves the selection by one, stopping at either end. The old row is drawn unhighlighted first. If
// the new row falls outside the view, the list scrolls by exactly the distance needed, and the
// scroll does the redrawing; otherwise only the new row is redrawn.
void MoveSelection(SelectionList* list, bool down) {
    if (list->selection < 0) {
        ErrDisplayFileLineMsg(kFile, 4004, "Nothing currently selected");
        return;
    }
    if (down ? list->selection >= list->count - 1 : list->selection <= 0) return;
    DrawItem(list, false);
    list->selection = static_cast<int16_t>(list->selection + (down ? 1 : -1));
    const int16_t visible = Ui<int16_t(const vantor::NativeList*)>(ui::LstGetVisibleItems, AsList(list));
    if (list->selection < list->top)
        Ui<uint8_t(vantor::NativeList*, uint8_t, int16_t)>(ui::LstScrollList, AsList(list), 0,
                                                           static_cast<int16_t>(list->top - list->selection));
    else if (list->selection >= list->top + visible)
        Ui<uint8_t(vantor::NativeList*, uint8_t, int16_t)>(
            ui::LstScrollList, AsList(list), 1,
            static_cast<int16_t>(list->selection - list->top - visible + 1));
    else
        DrawItem(list, true);
}

// Linear search of a fixed table of command characters.
bool IsCommandKey(uint16_t chr) {
    static constexpr uint16_t kKeys[] = {0x101, 0x105, 0x106, 0x108, 0x109, 0x10A, 0x10B, 0x10D,
                                         0x10E, 0x110, 0x111, 0x117, 0x118, 0x119, 0x11A, 0x11B,
                                         0x12B, 0x204, 0x205, 0x206, 0x207, 0x208, 0x20B};
    return std::find(std::begin(kKeys), std::end(kKeys), chr) != std::end(kKeys);
}

// Runs the list modally and returns the chosen index, or -1. Busy state, font, active and draw
// windows, insertion point, shift indicator, active form and the list record itself are all saved
// first, and restored after the loop.
int16_t RunList(SelectionList* list) {
    SysCall<uint16_t(uint8_t, uint8_t)>(kSysUIBusy, 1, 1);
    const uint8_t font = SysCall<uint8_t(uint8_t)>(kFntSetFont, list->font);
    NativeWindow* active = SysCall<NativeWindow*()>(kWinGetActiveWindow);
    NativeWindow* draw = SysCall<NativeWindow*()>(kWinGetDrawWindow);
    const uint8_t insertion = Ui<uint8_t()>(ui::InsPtEnabled);
    Ui<void(uint8_t)>(ui::InsPtEnable, 0);
    const uint8_t shift = Ui<uint8_t()>(ui::GsiEnabled);
    Ui<void(uint8_t)>(ui::GsiEnable, 0);
    void* form = Ui<ui::Form*()>(ui::FrmGetActiveForm);
    Ui<void(ui::Form*)>(ui::FrmSetActiveForm, nullptr);
    const SelectionList saved = *list;

    // Place the list 2 pixels inside the display, in display coordinates.
    NativeRect r = list->bounds;
    SysCall<void(int16_t*, int16_t*)>(kWinWindowToDisplayPt, &r.topLeft.x, &r.topLeft.y);
    int16_t width = 0, height = 0;
    SysCall<void(int16_t*, int16_t*)>(kWinGetDisplayExtent, &width, &height);
    // The list is clamped to stay inside the display. For example, with a width of 160, an extent
    // of 60 and x 120, x becomes max(1, min(120, 160-2-60)) = 98.
    r.topLeft.x =
        std::max<int16_t>(1, std::min<int16_t>(r.topLeft.x, static_cast<int16_t>(width - 2 - r.extent.x)));
    r.topLeft.y =
        std::max<int16_t>(1, std::min<int16_t>(r.topLeft.y, static_cast<int16_t>(height - 2 - r.extent.y)));
    uint16_t err = 0;
    const NativeUiRect placed = ToUiRect(r);
    NativeWindow* window = SysCall<NativeWindow*(const NativeUiRect*, uint16_t, uint8_t, uint8_t, uint16_t*)>(
        kWinCreateWindow, &placed, 0x5002, 1, 1, &err);
    // The saved area is one pixel larger on every side than the list, so the frame drawn around
    // the window is covered too.
    NativeRect behind{{static_cast<int16_t>(r.topLeft.x - 1), static_cast<int16_t>(r.topLeft.y - 1)},
                      {static_cast<int16_t>(r.extent.x + 2), static_cast<int16_t>(r.extent.y + 2)}};
    const NativeUiRect behindUi = ToUiRect(behind);
    NativeWindow* bits = SysCall<NativeWindow*(const NativeUiRect*, uint16_t*)>(kWinSaveBits, &behindUi, &err);
    // The frame is drawn around the draw window: the list's window becomes it first.
    SysCall<NativeWindow*(NativeWindow*)>(kWinSetDrawWindow, window);
    SysCall<void()>(kWinDrawWindowFrame);
    SysCall<void(NativeWindow*)>(kWinSetActiveWindow, window);
    list->attributes |= kListShown;
    list->window = window;
    Ui<void(vantor::NativeList*)>(ui::LstDrawList, AsList(list));

    int16_t result = -1;
    for (bool running = true; running;) {
        SysEventType event{};
        // Blocks on the queue with -1 as the timeout.
        SysCall<void(SysEventType*, int32_t)>(kEvtGetEvent, &event, -1);
        uint16_t chr, modifiers, value;
        // chr and value read the same two bytes: for a key event they hold the character, and for
        // kListEvent the value posted.
        std::memcpy(&chr, event.data, 2);
        std::memcpy(&modifiers, event.data + 4, 2);
        std::memcpy(&value, event.data, 2);
        // Command keys the list does not take are put back on the queue for the application, and
        // the loop ends with the result still -1.
        if (event.eType == kKeyDownEvent && (modifiers & kCommandModifiers)) {
            if (IsCommandKey(chr) || Ui<uint8_t(const SysEventType*)>(kUiAskEvent, &event)) {
                SysCall<void(const SysEventType*)>(kEvtAddEventToQueue, &event);
                break;
            }
        }
        // The system handles each event first, then the list does; only events neither handles
        // reach the switch.
        if (SysCall<uint8_t(const void*)>(kSysHandleEvent, &event)) continue;
        if (Ui<uint8_t(vantor::NativeList*, const SysEventType*)>(ui::LstHandleEvent, AsList(list), &event))
            continue;
        switch (event.eType) {
            case kPenDownEvent:
            case kListExitEvent:
                running = false;
                break;
            case kListSelectEvent:
                // A select event carries the chosen item at data offset 2.
                std::memcpy(&result, event.data + 2, 2);
                running = false;
                break;
            case kAppStopEvent:
                // The stop event is put back on the queue so the application still receives it
                // after the list closes.
                SysCall<void(const SysEventType*)>(kEvtAddEventToQueue, &event);
                running = false;
                break;
            case kKeyDownEvent: {
                const int16_t visible =
                    Ui<int16_t(const vantor::NativeList*)>(ui::LstGetVisibleItems, AsList(list));
                if (modifiers & kCommandModifiers) {
                    // Command character 0x0C scrolls in direction 1 and 0x0B in direction 0, by
                    // one page less a line; 0x101 is ignored, and any other command key closes the
                    // list.
                    if (chr == 0x0B || chr == 0x0C)
                        Ui<uint8_t(vantor::NativeList*, uint8_t, int16_t)>(ui::LstScrollList, AsList(list),
                                                                           chr == 0x0C ? 1 : 0,
                                                                           static_cast<int16_t>(visible - 1));
                    else if (chr != 0x101)
                        running = false;
                } else if (chr == 0x1F || chr == 0x20) {
                    // Down moves and confirms are not done here: they are posted as kListEvent and
                    // handled on a later pass of the loop.
                    PostListEvent(0);
                } else if (chr == 0x0A) {
                    PostListEvent(1);
                } else if (chr == 0x1E || chr == 0x08) {
                    // Moving up from the first item wraps to the last one, which is made visible
                    // and the whole list redrawn.
                    if (list->selection <= 0) {
                        DrawItem(list, false);
                        list->selection = static_cast<int16_t>(list->count - 1);
                        Ui<void(vantor::NativeList*, int16_t)>(ui::LstMakeItemVisible, AsList(list),
                                                               list->selection);
                        Ui<void(vantor::NativeList*)>(ui::LstDrawList, AsList(list));
                    } else {
                        MoveSelection(list, false);
                    }
                }
                break;
            }
            case kListEvent:
                if (value == 0) {
                    // Moving down from the last item wraps to item 0.
                    if (list->selection >= list->count - 1) {
                        DrawItem(list, false);
                        list->selection = 0;
                        Ui<void(vantor::NativeList*, int16_t)>(ui::LstMakeItemVisible, AsList(list), 0);
                        Ui<void(vantor::NativeList*)>(ui::LstDrawList, AsList(list));
                    } else {
                        MoveSelection(list, true);
                    }
                } else {
                    result = list->selection;
                    // The confirm event goes back on the queue as well, so it is still seen after
                    // the loop ends.
                    SysCall<void(const SysEventType*)>(kEvtAddEventToQueue, &event);
                    running = false;
                }
                break;
            default:
                break;
        }
    }

    // The saved bits go back to the display where they were taken from (their window is freed with
    // them), after the list's window is gone.
    SysCall<void(NativeWindow*, uint8_t)>(kWinDeleteWindow, window, 0);
    SysCall<NativeWindow*(NativeWindow*)>(kWinSetDrawWindow, SysCall<NativeWindow*()>(kWinGetDisplayWindow));
    SysCall<void(NativeWindow*, int16_t, int16_t)>(kWinRestoreBits, bits, behind.topLeft.x, behind.topLeft.y);
    SysCall<NativeWindow*(NativeWindow*)>(kWinSetDrawWindow, draw);
    SysCall<void(NativeWindow*)>(kWinSetActiveWindow, active);
    Ui<void(ui::Form*)>(ui::FrmSetActiveForm, form);
    *list = saved;
    if (result >= 0) list->selection = result;
    Ui<void(uint8_t)>(ui::GsiEnable, shift);
    Ui<void(uint8_t)>(ui::InsPtEnable, insertion);
    SysCall<uint8_t(uint8_t)>(kFntSetFont, font);
    SysCall<uint16_t(uint8_t, uint8_t)>(kSysUIBusy, 1, 0);
    return result;
}

}  // namespace

// Stack arguments: item count at 0, initial selection at 2, text width at 4, user value at 6 and
// the draw procedure at 10.
void TsmSelectionList(EmulState* s) {
    const uint16_t a = U16(s, 0), b = U16(s, 2), c = U16(s, 4);
    DrawCallback callback{U32(s, 6), GetArgPtr(s, 10), s};
    SelectionList list{};
    list.font = 2;
    // Width is the text width plus 12, capped at 156: 100 gives 112, and 150 gives 156.
    list.bounds.extent.x = static_cast<int16_t>(std::min<uint32_t>(c + 12u, 156u));
    int16_t width = 0, height = 0;
    SysCall<void(int16_t*, int16_t*)>(kWinGetDisplayExtent, &width, &height);
    // The list is placed at the display's bottom edge; RunList's clamp then pulls it up to end 2
    // pixels above the bottom.
    Ui<void(vantor::NativeList*, int16_t, int16_t)>(ui::LstSetPosition, AsList(&list), 0, height);
    Ui<void(vantor::NativeList*, int16_t)>(ui::LstSetHeight, AsList(&list), a);
    // The list's item texts are the draw-callback record, which its draw function reads.
    Ui<void(vantor::NativeList*, char**, int16_t)>(ui::LstSetListChoices, AsList(&list),
                                                   reinterpret_cast<char**>(&callback), a);
    Ui<void(vantor::NativeList*, int16_t)>(ui::LstSetSelection, AsList(&list), static_cast<int16_t>(b));
    Ui<void(vantor::NativeList*, int16_t)>(ui::LstMakeItemVisible, AsList(&list), static_cast<int16_t>(b));
    // A lambda with no captures converts to the plain function pointer the slot needs. The items
    // pointer it receives is the DrawCallback record.
    vantor::NativeListDrawFunc draw = [](int16_t item, vantor::NativeUiRect* bounds, char** itemsText,
                                         vantor::NativeList*) {
        ListDrawBridge(item, reinterpret_cast<NativeRect*>(bounds), itemsText);
    };
    Ui<void(vantor::NativeList*, vantor::NativeListDrawFunc)>(ui::LstSetDrawFunction, AsList(&list), draw);
    // A result of -1 reaches D0 as 0xFFFF.
    SetResultD0UInt16(s, static_cast<uint16_t>(RunList(&list)));
}

// Each index is a trap number; the assignment replaces whatever handler the table held there.
void InputGlueInstall(TrapHandler* t) {
    t[0x0B3] = TrapSysKeyboardDialogV10;
    t[0x2E2] = TrapSysKeyboardDialog;
    t[0x438] = TrapKeyboardStatusNew;
    t[0x439] = TrapKeyboardStatusFree;
    t[0x43A] = TrapKbdSetLayout;
    t[0x43B] = TrapKbdGetLayout;
    t[0x43C] = TrapKbdSetPosition;
    t[0x43D] = TrapKbdGetPosition;
    t[0x43E] = TrapKbdSetShiftState;
    t[0x43F] = TrapKbdGetShiftState;
    t[0x440] = TrapKbdDraw;
    t[0x441] = TrapKbdErase;
    t[0x442] = TrapKbdHandleEvent;
    t[0x2E1] = TrapSysScrivelReferenceDialog;
    t[0x292] = TrapScvProcessStroke;
    t[0x293] = TrapScvFieldChange;
    t[0x280] = TrapScvGetState;
    t[0x281] = TrapScvSetState;
    t[0x282] = ScvNone<slot::ScvFlushPoints>;
    t[0x283] = TrapScvAddPoint;
    t[0x284] = ScvNone<slot::ScvInitState>;
    t[0x285] = ScvNone<slot::ScvCleanState>;
    t[0x286] = TrapScvMatch;
    t[0x287] = ScvMacroOut<slot::ScvGetMacro>;
    t[0x291] = ScvMacroOut<slot::ScvGetAndExpandMacro>;
    t[0x288] = ScvNone<slot::ScvFilterPoints>;
    t[0x289] = TrapScvGetNumPoints;
    t[0x28A] = TrapScvGetPoint;
    t[0x28B] = ScvPass3<slot::ScvFindBranch>;
    t[0x28C] = TrapScvMatchGlyph;
    t[0x28D] = ScvPass3<slot::ScvGetGlyphMapping>;
    t[0x28E] = ScvMacroOut<slot::ScvGetMacroName>;
    t[0x28F] = TrapScvDeleteMacro;
    t[0x290] = TrapScvAddMacro;
    t[0x29B] = TrapGsiInitialize;
    t[0x29C] = TrapGsiSetLocation;
    t[0x29D] = TrapGsiEnable;
    t[0x29E] = TrapGsiEnabled;
    t[0x29F] = TrapGsiSetShiftState;
    t[0x470] = TrapPINDispatch;
    t[0x1A0] = TrapFrmDispatchEvent;
    t[0x1BF] = TrapMenuHandleEvent;
}

}  // namespace morvel
