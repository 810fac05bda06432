/*
 * Connects the 68K control traps to the native UI library. Each handler finds the object shadow
 * whose 68K image its argument points at and calls a UI slot on that shadow's native control. It
 * then keeps the shadow's big-endian control image in step. The image is written from the native
 * control by ControlImageFill and ControlImageRefresh. ControlImageSync reads it back into the
 * control before a draw or show, so bounds, font or the usable bit that 68K code pokes into the
 * image take effect. While a call runs, ControlBitmaps holds prepared the 'Tbmp' resources that
 * the call may draw. New controls grow the form shadow's object table and answer the new shadow's
 * image.
 */
#include "morvel/traps/ControlGlue.h"

#include <cstring>

#include "common/FourCC.h"
#include "common/module/NativeUi.h"
#include "common/module/UiSlots.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/EventGlue.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/ResourceTranslate.h"
#include "morvel/traps/TrapGlue.h"
#include "morvel/traps/UiImageOffsets.h"

namespace morvel {
namespace {

using namespace trapglue;
using vantor::NativeControl;
using vantor::SysEventType;
namespace ui = vantor::uislot;

// UI library slot numbers, one per control call, passed to Ui as the slot to invoke.
constexpr uint16_t kCtlDrawControl = 41, kCtlEnabled = 42, kCtlEraseControl = 43, kCtlGetLabel = 44,
                   kCtlGetSliderValues = 45, kCtlGetValue = 46, kCtlHandleEvent = 47, kCtlHideControl = 48,
                   kCtlHitControl = 49, kCtlNewControl = 50, kCtlNewGraphicControl = 51,
                   kCtlNewSliderControl = 52, kCtlSetEnabled = 53, kCtlSetGraphics = 54, kCtlSetLabel = 55,
                   kCtlSetSliderValues = 56, kCtlSetUsable = 57, kCtlSetValue = 58, kCtlShowControl = 59;
// Values of ObjectShadow::kind. ControlFromArg accepts only kObjectControl, while the label calls
// also accept kObjectLabel.
constexpr uint16_t kObjectControl = 1, kObjectLabel = 8;
// 68K control image offsets, checked against the 68K compiler's layout (morvel/tests/capp/UiLayouts.c).
constexpr uint32_t kImgBounds = MORVEL_CONTROL_IMAGE_BOUNDS, kImgLabel = MORVEL_CONTROL_IMAGE_LABEL,
                   kImgAttr = MORVEL_CONTROL_IMAGE_ATTRIBUTES, kImgStyle = MORVEL_CONTROL_IMAGE_STYLE,
                   kImgFont = MORVEL_CONTROL_IMAGE_FONT;
// ControlImageFill writes this value as the whole attribute word. The image is big-endian, so the
// word's high byte is the first byte at kImgAttr. SetImageUsable and ControlImageSync test and set
// the bit one byte at a time there.
constexpr uint16_t kImgUsable = MORVEL_CONTROL_IMAGE_USABLE;
// The usable bit within the attribute word's first (high) byte.
constexpr uint8_t kImgUsableByte = kImgUsable >> 8;

// Each call site spells its slot's native signature as Sig; the arguments are forwarded unchanged
// to the UI import table.
template <typename Sig, typename... A>
auto Ui(uint16_t slotNumber, A... args) {
    return UiImport().Call<Sig>(slotNumber, args...);
}

// Graphic controls carry bitmap IDs rather than label text, so Fill and Refresh leave the image's
// label pointer alone for them.
bool IsGraphic(const NativeControl* c) { return (c->attr & vantor::kControlGraphic) != 0; }

// Bit 0x80 of the image's first attribute byte: the control is usable.
void SetImageUsable(ObjectShadow* o, bool usable) {
    // Read-modify-write of the single byte keeps its other attribute bits. For example, 0x40
    // becomes 0xC0 when made usable and stays 0x40 when made unusable.
    const uint8_t a = Read68KInt8(Addr(o->image), kImgAttr);
    Write68KInt8(Addr(o->image), kImgAttr, static_cast<uint8_t>(usable ? a | kImgUsableByte : a & ~kImgUsableByte));
}

// The 'Tbmp' resources a control draws, translated for the UI call that draws them: a graphic
// control's bitmap and selected bitmap, a slider's thumb and background.
const uint32_t kBitmap68K = vantor::FourCC("Tbmp");
// Besides graphic controls, these two styles keep bitmap IDs (a thumb and a background) in the
// graphic fields.
constexpr uint8_t kSliderStyle = 6, kFeedbackSliderStyle = 7;
// Prepares up to two 'Tbmp' resources on construction and releases the same IDs at scope end. IDs
// of 0 are skipped, so a null or plain control prepares nothing. Copying is deleted so that each
// prepare is matched by exactly one release.
class ControlBitmaps {
public:
    // Used when the IDs come from trap arguments, so the bitmaps are prepared before the UI call
    // that creates the control or changes its graphics.
    ControlBitmaps(EmulState* s, uint16_t first, uint16_t second) : s_(s), ids_{first, second} { Prepare(); }
    ControlBitmaps(EmulState* s, const NativeControl* c) : s_(s) {
        // Only graphic and slider controls supply IDs; for any other control or a null one both
        // stay 0.
        if (c && (IsGraphic(c) || c->style == kSliderStyle || c->style == kFeedbackSliderStyle))
            ids_[0] = c->graphic.bitmapID, ids_[1] = c->graphic.selectedBitmapID;
        Prepare();
    }
    // Releases in the same order and with the same skip rule as Prepare.
    ~ControlBitmaps() {
        for (uint16_t id : ids_)
            if (id) RsrcRelease(s_, kBitmap68K, id);
    }
    ControlBitmaps(const ControlBitmaps&) = delete;
    ControlBitmaps& operator=(const ControlBitmaps&) = delete;

private:
    void Prepare() {
        for (uint16_t id : ids_)
            if (id) RsrcPrepare(s_, kBitmap68K, id, false);
    }
    EmulState* s_;
    // Zero-initialised so that the control constructor leaves both IDs at 0 when it takes none.
    uint16_t ids_[2] = {};
};

// Resolves the control argument at a stack offset. native is null when the pointer is null or
// names no control shadow, and shadow is then null too.
struct ControlArg {
    ObjectShadow* shadow = nullptr;
    NativeControl* native = nullptr;
    ControlArg(EmulState* s, uint32_t offset) {
        native = static_cast<NativeControl*>(ControlFromArg(s, offset, &shadow));
    }
};

// With Sync true, the image is first copied into the native control and its bitmaps are held
// across the call. Only the draw trap uses that, so 68K edits to the image show on screen.
template <uint16_t Slot, bool Sync = false>
void ControlOnly(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    if (!c.native) return;
    if constexpr (Sync) ControlImageSync(c.shadow);
    // Without Sync a null control is passed, which gives no bitmap IDs.
    ControlBitmaps bitmaps(s, Sync ? c.native : nullptr);
    Ui<void(ui::Control*)>(Slot, c.native);
}
template <uint16_t Slot>
void ControlTo8(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    // A null or unknown control answers 0.
    SetResultD0UInt8(s, c.native ? Ui<uint8_t(ui::Control*)>(Slot, c.native) : 0);
}
void TrapCtlGetValue(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    // The signed value goes to D0 as its 16-bit pattern, so -1 is answered as 0xFFFF.
    SetResultD0UInt16(
        s, c.native ? static_cast<uint16_t>(Ui<int16_t(ui::Control*)>(kCtlGetValue, c.native)) : 0);
}
void TrapCtlSetValue(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    if (c.native) Ui<void(ui::Control*, int16_t)>(kCtlSetValue, c.native, I16(s, 4));
}
void TrapCtlSetEnabled(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    if (c.native) Ui<void(ui::Control*, uint8_t)>(kCtlSetEnabled, c.native, U8(s, 4));
}
void TrapCtlSetUsable(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    if (!c.native) return;
    const uint8_t usable = U8(s, 4);
    // The native control first, then the image bit, so 68K reads of the attribute byte agree with
    // the control. Any nonzero argument counts as usable.
    Ui<void(ui::Control*, uint8_t)>(kCtlSetUsable, c.native, usable);
    SetImageUsable(c.shadow, usable != 0);
}
void TrapCtlHideControl(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    if (!c.native) return;
    Ui<void(ui::Control*)>(kCtlHideControl, c.native);
    // The image is marked unusable so that a later sync does not make the hidden control usable
    // again.
    SetImageUsable(c.shadow, false);
}
void TrapCtlShowControl(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    if (!c.native) return;
    // The sync applies 68K edits to the image before showing. The bitmaps stay prepared across the
    // show, and the image is then marked usable to match.
    ControlImageSync(c.shadow);
    ControlBitmaps bitmaps(s, c.native);
    Ui<void(ui::Control*)>(kCtlShowControl, c.native);
    SetImageUsable(c.shadow, true);
}
// Hit testing needs neither a sync nor bitmaps.
void TrapCtlHitControl(EmulState* s, uint16_t) { ControlOnly<kCtlHitControl>(s, 0); }
void TrapCtlHandleEvent(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    // The event stays zeroed when its pointer is null. It is converted even for a null control,
    // which answers 0 without calling the UI.
    SysEventType event{};
    if (uint32_t p = GetArgPtr(s, 4)) EventToARM(s, &event, p);
    SetResultD0UInt8(
        s, c.native ? Ui<uint8_t(ui::Control*, const SysEventType*)>(kCtlHandleEvent, c.native, &event) : 0);
}

// CtlGetLabel and CtlSetLabel also take label objects of a form.
void TrapCtlGetLabel(EmulState* s, uint16_t) {
    FormShadow* form = nullptr;
    // form receives the shadow's form shadow, which the label branch needs for its form-level
    // calls.
    ObjectShadow* o = ObjectShadowOf(s, GetArgPtr(s, 0), &form);
    uint32_t label = 0;
    // A control answers its label from the UI library, a form label answers the form's label text,
    // and anything else answers 0 in A0.
    if (o && o->kind == kObjectControl)
        label = Addr(Ui<char*(ui::Control*)>(kCtlGetLabel, o->native));
    else if (o && o->kind == kObjectLabel)
        label = Addr(Ui<const char*(ui::Form*, uint16_t)>(ui::FrmGetLabel, form->native, o->id));
    SetResultA0(s, label);
}
void TrapCtlSetLabel(EmulState* s, uint16_t) {
    FormShadow* form = nullptr;
    ObjectShadow* o = ObjectShadowOf(s, GetArgPtr(s, 0), &form);
    const uint32_t text = GetArgPtr(s, 4);
    const char* label = CheckedStrOrNull(s, text);
    if (o && o->kind == kObjectControl) {
        Ui<void(ui::Control*, char*)>(kCtlSetLabel, o->native, const_cast<char*>(label));
        // The native label may now sit elsewhere, so the image's label pointer and bounds are
        // rewritten from the control.
        ControlImageRefresh(o);
    } else if (o && o->kind == kObjectLabel && form && text) {
        // A label keeps its text in the UI library's record: it takes a copy, and the image's text
        // pointer follows the label's new text.
        Ui<void(ui::Form*, uint16_t, const char*)>(ui::UiEntry127, form->native, o->id, label);
        // The form's new label copy is read back so that the image's label field points at the
        // text the UI library now keeps.
        Write68KUInt32(Addr(o->image), kImgLabel,
                       Addr(Ui<const char*(ui::Form*, uint16_t)>(ui::FrmGetLabel, form->native, o->id)));
    }
}

void TrapCtlSetGraphics(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    if (!c.native) return;
    // The new IDs are prepared before the UI takes them and released after the call returns.
    ControlBitmaps bitmaps(s, U16(s, 4), U16(s, 6));
    Ui<void(ui::Control*, uint16_t, uint16_t)>(kCtlSetGraphics, c.native, U16(s, 4), U16(s, 6));
}

void TrapCtlGetSliderValues(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    // Zero-filled so that a null control writes 0 through every pointer that is given.
    uint16_t values[4] = {};
    if (c.native)
        Ui<void(ui::Control*, uint16_t*, uint16_t*, uint16_t*, uint16_t*)>(
            kCtlGetSliderValues, c.native, &values[0], &values[1], &values[2], &values[3]);
    // Out-pointers at offsets 4, 8, 12 and 16 receive values[0] to values[3]; null pointers are
    // skipped.
    for (uint32_t i = 0; i < 4; ++i)
        if (uint32_t p = GetArgPtr(s, 4 + 4 * i)) Write68KUInt16(p, 0, values[i]);
}
void TrapCtlSetSliderValues(EmulState* s, uint16_t) {
    ControlArg c(s, 0);
    // The four wrapped values are only handed to the UI slot; none is written back.
    InOut16 min(GetArgPtr(s, 4)), max(GetArgPtr(s, 8)), page(GetArgPtr(s, 12)), value(GetArgPtr(s, 16));
    if (c.native)
        Ui<void(ui::Control*, const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*)>(
            kCtlSetSliderValues, c.native, min.Native(), max.Native(), page.Native(), value.Native());
}

// New controls: the slot gets the address of the form shadow's native form pointer (the UI library
// may move the form), and the form shadow's object table grows.
FormShadow* FormOfPointer(EmulState* s, uint32_t formPointer) {
    // The argument points at a 68K form pointer, and that pointer's value is what the form shadows
    // are searched for. A null argument gives null.
    return formPointer ? FormShadowFind68KInChain(s, Read68KUInt32(formPointer, 0), nullptr) : nullptr;
}
// Answers the new control's shadow image in A0, or 0 when the UI made no control or no shadow
// could be allocated.
void NewControlResult(EmulState* s, FormShadow* form, void* native) {
    uint32_t image = 0;
    if (native) {
        // The table is grown first so that the index from the UI library falls within objectCount
        // before ShadowTableAlloc uses it.
        FormShadowGrow(s, form);
        const uint16_t index =
            Ui<uint16_t(ui::Form*, void*)>(ui::FrmGetObjectIndexFromPtr, form->native, native);
        if (ObjectShadow* o = ShadowTableAlloc(s, form, index)) image = Addr(o->image);
    }
    SetResultA0(s, image);
}
void TrapCtlNewControl(EmulState* s, uint16_t) {
    FormShadow* form = FormOfPointer(s, GetArgPtr(s, 0));
    // Without a known form shadow the UI is not called and A0 answers 0.
    if (!form) return SetResultA0(s, 0);
    // The address of form->native is passed, so when the UI library moves the form the shadow
    // keeps the new pointer.
    void* c = Ui<void*(ui::Form**, uint16_t, uint8_t, const char*, int16_t, int16_t, int16_t, int16_t,
                       uint8_t, uint8_t, uint8_t)>(kCtlNewControl, &form->native, U16(s, 4), U8(s, 6),
                                                   TextArg(s, 8), I16(s, 12), I16(s, 14), I16(s, 16),
                                                   I16(s, 18), U8(s, 20), U8(s, 22), U8(s, 24));
    NewControlResult(s, form, c);
}
void TrapCtlNewGraphicControl(EmulState* s, uint16_t) {
    FormShadow* form = FormOfPointer(s, GetArgPtr(s, 0));
    if (!form) return SetResultA0(s, 0);
    // The bitmap IDs at offsets 8 and 10 are prepared around creation.
    ControlBitmaps bitmaps(s, U16(s, 8), U16(s, 10));
    void* c = Ui<ui::Control*(ui::Form**, uint16_t, uint8_t, uint16_t, uint16_t, int16_t, int16_t, int16_t,
                              int16_t, uint8_t, uint8_t)>(
        kCtlNewGraphicControl, &form->native, U16(s, 4), U8(s, 6), U16(s, 8), U16(s, 10), I16(s, 12),
        I16(s, 14), I16(s, 16), I16(s, 18), U8(s, 20), U8(s, 22));
    NewControlResult(s, form, c);
}
void TrapCtlNewSliderControl(EmulState* s, uint16_t) {
    FormShadow* form = FormOfPointer(s, GetArgPtr(s, 0));
    if (!form) return SetResultA0(s, 0);
    ControlBitmaps bitmaps(s, U16(s, 8), U16(s, 10));
    void* c = Ui<ui::Control*(ui::Form**, uint16_t, uint8_t, uint16_t, uint16_t, int16_t, int16_t, int16_t,
                              int16_t, uint16_t, uint16_t, uint16_t, uint16_t)>(
        kCtlNewSliderControl, &form->native, U16(s, 4), U8(s, 6), U16(s, 8), U16(s, 10), I16(s, 12),
        I16(s, 14), I16(s, 16), I16(s, 18), U16(s, 20), U16(s, 22), U16(s, 24), U16(s, 26));
    NewControlResult(s, form, c);
}

}  // namespace

ObjectShadow* ObjectShadowOf(EmulState* s, uint32_t image, FormShadow** form) {
    // A null image is answered at once; otherwise the first shadow whose image address matches is
    // returned.
    if (!image) return nullptr;
    return ObjectShadowInChain(
        s, [image](const ObjectShadow* o) { return Addr(o->image) == image; }, nullptr, form);
}

void FormShadowGrow(EmulState*, FormShadow* form) {
    // The table only grows; a form whose object count has not risen is left as is.
    const uint16_t count = Ui<uint16_t(ui::Form*)>(ui::FrmGetNumberOfObjects, form->native);
    if (count <= form->objectCount) return;
    auto* objects = static_cast<ObjectShadow**>(PrivateNew(4u * count));
    // On allocation failure the old table and count stay in place.
    if (!objects) return;
    // Entries keep their object index. For example, growing from 3 to 5 objects copies entries 0
    // to 2 and leaves 3 and 4 null until ShadowTableAlloc fills them.
    std::memset(objects, 0, 4u * count);
    if (form->objects) {
        std::memcpy(objects, form->objects, 4u * form->objectCount);
        PrivateFree(form->objects);
    }
    form->objects = objects;
    form->objectCount = count;
}

void* ControlFromArg(EmulState* s, uint32_t offset, ObjectShadow** shadow) {
    // shadow is cleared first, so every failing path leaves it null.
    const uint32_t p = GetArgPtr(s, offset);
    if (shadow) *shadow = nullptr;
    if (!p) return nullptr;
    // Only a control's shadow holds a native control: any other object (a field, a label) would be
    // read and written as one.
    ObjectShadow* o = ObjectShadowOf(s, p, nullptr);
    if (!o || o->kind != kObjectControl) {
        // The 68K program sees the error report, and the handler then gets 0.
        ErrDisplayFileLineMsg("MorvelCommon", 700, "Form object not found");
        return nullptr;
    }
    if (shadow) *shadow = o;
    return o->native;
}

// The attribute word holds only the usable bit; every other attribute bit is written as 0. The
// label pointer is skipped for graphic controls.
void ControlImageFill(ObjectShadow* o) {
    const auto* c = static_cast<const NativeControl*>(o->native);
    const uint32_t image = Addr(o->image);
    Write68KUInt16(image, 0, c->id);
    NativeRect r;
    // The native bounds are copied into a local NativeRect because Write68KRect takes one.
    std::memcpy(&r, &c->bounds, sizeof r);
    Write68KRect(&r, image + kImgBounds);
    if (!IsGraphic(c)) Write68KUInt32(image, kImgLabel, Addr(c->text));
    Write68KUInt16(image, kImgAttr, (c->attr & vantor::kControlUsable) ? kImgUsable : 0);
    Write68KInt8(image, kImgStyle, c->style);
    Write68KInt8(image, kImgFont, c->font);
}

// Carries back the bounds, the usable bit and the font. Usable goes through the UI slot rather
// than the attr field. Style, ID and label in the image are not read.
void ControlImageSync(ObjectShadow* o) {
    auto* c = static_cast<NativeControl*>(o->native);
    const uint32_t image = Addr(o->image);
    NativeRect r;
    Read68KRect(&r, image + kImgBounds);
    std::memcpy(&c->bounds, &r, sizeof r);
    Ui<void(ui::Control*, uint8_t)>(
        kCtlSetUsable, c, static_cast<uint8_t>((Read68KInt8(image, kImgAttr) & kImgUsableByte) != 0));
    c->font = Read68KInt8(image, kImgFont);
}

void ControlImageRefresh(ObjectShadow* o) {
    // A null shadow is ignored, so callers may pass a failed lookup straight in.
    if (!o) return;
    const auto* c = static_cast<const NativeControl*>(o->native);
    const uint32_t image = Addr(o->image);
    if (!IsGraphic(c))
        Write68KUInt32(image, kImgLabel, Addr(Ui<char*(ui::Control*)>(kCtlGetLabel, o->native)));
    NativeRect r;
    std::memcpy(&r, &c->bounds, sizeof r);
    Write68KRect(&r, image + kImgBounds);
}

void ControlImageRefreshByID(EmulState* s, uint32_t formImage, uint16_t id) {
    // A form image with no shadow ends the call; otherwise the object ID is turned into its index.
    FormShadow* form = FormShadowFind68KInChain(s, formImage, nullptr);
    if (!form) return;
    const uint16_t index = Ui<uint16_t(ui::Form*, uint16_t)>(ui::FrmGetObjectIndex, form->native, id);
    ObjectShadow* o = ShadowTableAlloc(s, form, index);
    // ShadowTableAlloc may return a shadow of any kind, and only controls are refreshed.
    if (o && o->kind == kObjectControl) ControlImageRefresh(o);
}

// The first switch decides whether the selector is handled. Selector 9 creates a slider, and any
// other unknown selector answers false. A null or unknown control still answers true, without
// setting a result.
bool ControlAccessorSelector(EmulState* s, uint16_t selector) {
    switch (selector) {
        case 0: case 6: case 7: case 8: case 10: case 28: case 29: break;
        case 9:
            TrapCtlNewSliderControl(s, 0);
            return true;
        default:
            return false;
    }
    ControlArg c(s, 0);
    if (!c.native) return true;
    switch (selector) {
        case 0:
            SetResultD0UInt8(s, c.native->style);
            break;
        case 6:
            SetResultD0UInt8(s, c.native->font);
            break;
        case 7:
            c.native->font = U8(s, 4);
            // The image is updated too, because ControlImageSync reads the font back from it and
            // would otherwise restore the old one.
            Write68KInt8(Addr(c.shadow->image), kImgFont, c.native->font);
            break;
        case 8: {
            const bool graphic = IsGraphic(c.native);
            // Non-graphic controls write 0 through both pointers, and null pointers are skipped.
            if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt16(p, 0, graphic ? c.native->graphic.bitmapID : 0);
            if (uint32_t p = GetArgPtr(s, 8))
                Write68KUInt16(p, 0, graphic ? c.native->graphic.selectedBitmapID : 0);
            break;
        }
        case 10:
            // Bit 0 of the argument sets or clears the left-anchor flag; the other attribute bits
            // are kept.
            c.native->attr = static_cast<uint16_t>((c.native->attr & ~vantor::kControlLeftAnchor) |
                                                   ((U8(s, 4) & 1) ? vantor::kControlLeftAnchor : 0));
            break;
        case 28:
            SetResultD0UInt8(s, IsGraphic(c.native) ? 1 : 0);
            break;
        default:  // 29: the frame, bits 5-7
            // The low three bits of the argument replace the frame bits, so an argument of 3
            // becomes 0x60 within attr.
            c.native->attr = static_cast<uint16_t>((c.native->attr & ~vantor::kControlFrameMask) |
                                                   ((U8(s, 4) & 7) << 5));
            break;
    }
    return true;
}

void ControlGlueInstall(TrapHandler* t) {
    // DrawControl is the only handler that syncs the image; erase, like hit, passes the control as
    // it is.
    t[0x10D] = ControlOnly<kCtlDrawControl, true>;
    t[0x119] = ControlTo8<kCtlEnabled>;
    t[0x10E] = ControlOnly<kCtlEraseControl>;
    t[0x113] = TrapCtlGetLabel;
    t[0x3DA] = TrapCtlGetSliderValues;
    t[0x111] = TrapCtlGetValue;
    t[0x115] = TrapCtlHandleEvent;
    t[0x10F] = TrapCtlHideControl;
    t[0x116] = TrapCtlHitControl;
    t[0x32C] = TrapCtlNewControl;
    t[0x3A9] = TrapCtlNewGraphicControl;
    t[0x3DC] = TrapCtlNewSliderControl;
    t[0x117] = TrapCtlSetEnabled;
    t[0x3D9] = TrapCtlSetGraphics;
    t[0x114] = TrapCtlSetLabel;
    t[0x3DB] = TrapCtlSetSliderValues;
    t[0x118] = TrapCtlSetUsable;
    t[0x112] = TrapCtlSetValue;
    t[0x110] = TrapCtlShowControl;
}

}  // namespace morvel
