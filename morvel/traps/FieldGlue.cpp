/*
 * Bridges 68K field traps to the native UI library's field calls. A 68K field pointer names an
 * image: a 68K copy of a field that sits either in a form shadow of the chain or in a per-context
 * table edit record. FieldFromArg maps that image back to the native field. FieldImageFill,
 * FieldSetImageUsable and FieldImageSync keep the image's id, bounds, usable bit and text length
 * in step with the native field. Most traps are template wrappers that fetch the field, call one
 * UI slot and put the result in D0 or A0, answering 0 or doing nothing when no field is found.
 * Edit records sit in a mutex-guarded map keyed by context; FieldTableEditImage creates them and
 * FieldTableEditFree releases them.
 */
#include "morvel/traps/FieldGlue.h"

#include <cstring>
#include <map>
#include <mutex>

#include "common/module/UiSlots.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/EventGlue.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/ResourceTranslate.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
namespace ui = vantor::uislot;

// Source name reported through ErrDisplayFileLineMsg.
constexpr const char* kFile = "Field68K";
// Shadow kind of fields; FindShadow matches on it, and edit records are given it.
constexpr uint16_t kObjectField = 0;
// 68K code that reads a field's text pointer directly reads this instead of the text.
const char kNoDirectText[] = "Direct access to field->text no allowed";
// Layout table passed to Bitfield16To68K and ConvertBitfield16 for the attribute word.
const uint8_t kFieldAttributes[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0};

// Calls the numbered UI library slot with signature Sig through the imported slot table.
template <typename Sig, typename... A>
auto Ui(uint16_t slotNumber, A... args) {
    return UiImport().Call<Sig>(slotNumber, args...);
}

// The table edit records, one per context that asked for one.
std::mutex gEditMutex;
// Holds one record per context. Each record comes from ShadowNew and is released only by
// FieldTableEditFree.
std::map<EmulState*, ObjectShadow*> gEditRecords;
// The lookup takes the lock, but the returned record is used after the lock is released; a context
// without a record gives null.
ObjectShadow* EditRecord(EmulState* s) {
    std::lock_guard lock(gEditMutex);
    auto it = gEditRecords.find(s);
    return it == gEditRecords.end() ? nullptr : it->second;
}

// The field shadow whose image is at `image` (or whose native field is `native`), searched in every
// form shadow of the chain.
ObjectShadow* FindShadow(EmulState* s, uint32_t image, const void* native) {
    // A non-zero image address selects matching by image; passing 0 selects matching by native
    // field instead.
    return ObjectShadowInChain(s, [image, native](const ObjectShadow* o) {
        return o->kind == kObjectField && (image ? Addr(o->image) == image : o->native == native);
    });
}

// (field) -> nothing.
template <uint16_t Slot>
void FieldOnly(EmulState* s, uint16_t) {
    if (void* f = FieldFromArg(s, 0)) Ui<void(ui::Field*)>(Slot, f);
}
// (field) -> 16-bit.
template <uint16_t Slot>
void FieldTo16(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    // A missing field answers 0 without calling the slot.
    SetResultD0UInt16(s, f ? Ui<uint16_t(ui::Field*)>(Slot, f) : 0);
}
// (field) -> 8-bit.
template <uint16_t Slot>
void FieldTo8(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    SetResultD0UInt8(s, f ? Ui<uint8_t(ui::Field*)>(Slot, f) : 0);
}
// (field) -> pointer.
template <uint16_t Slot, typename Result = void*>
void FieldToPtr(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    // The native pointer result goes to A0 as its 32-bit address; a missing field gives 0.
    SetResultA0(s, f ? Addr(Ui<Result(ui::Field*)>(Slot, f)) : 0);
}
// (field, 16-bit) -> nothing.
template <uint16_t Slot>
void Field16(EmulState* s, uint16_t) {
    // Later arguments follow the 4-byte field pointer, e.g. two 16-bit values sit at offsets 4 and
    // 6.
    if (void* f = FieldFromArg(s, 0)) Ui<void(ui::Field*, uint16_t)>(Slot, f, U16(s, 4));
}
// (field, 8-bit) -> nothing.
template <uint16_t Slot>
void Field8(EmulState* s, uint16_t) {
    if (void* f = FieldFromArg(s, 0)) Ui<void(ui::Field*, uint8_t)>(Slot, f, U8(s, 4));
}
// (field, 16-bit, 16-bit) -> nothing.
template <uint16_t Slot>
void Field16x2(EmulState* s, uint16_t) {
    if (void* f = FieldFromArg(s, 0)) Ui<void(ui::Field*, uint16_t, uint16_t)>(Slot, f, U16(s, 4), U16(s, 6));
}
// (field, pointer) -> nothing.
template <uint16_t Slot>
void FieldPtr(EmulState* s, uint16_t) {
    if (void* f = FieldFromArg(s, 0)) Ui<void(ui::Field*, void*)>(Slot, f, P(s, 4));
}

void TrapFldInsert(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    // The text is checked for the count at offset 8 rather than up to a zero, and that same count
    // is passed, so the inserted text need not end in a zero.
    SetResultD0UInt8(
        s, f ? Ui<uint8_t(ui::Field*, const char*, uint16_t)>(
                   ui::FldInsert, f,
                   reinterpret_cast<const char*>(CheckedMemOrNull(s, GetArgPtr(s, 4), U16(s, 8))), U16(s, 8))
             : 0);
}
// The field keeps the text and reads it up to its zero.
void TrapFldSetTextPtr(EmulState* s, uint16_t) {
    if (void* f = FieldFromArg(s, 0))
        Ui<void(ui::Field*, char*)>(ui::FldSetTextPtr, f, CheckedStrOrNull(s, GetArgPtr(s, 4)));
}
void TrapFldSetText(EmulState* s, uint16_t) {
    // The handle at 4 is passed as P reads it, followed by the 16-bit values at offsets 8 and 10
    // in order.
    if (void* f = FieldFromArg(s, 0))
        Ui<void(ui::Field*, void*, uint16_t, uint16_t)>(ui::FldSetText, f, P(s, 4), U16(s, 8), U16(s, 10));
}
void TrapFldScrollable(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    SetResultD0UInt8(s, f ? Ui<uint8_t(ui::Field*, uint8_t)>(ui::FldScrollable, f, U8(s, 4)) : 0);
}
void TrapFldScrollField(EmulState* s, uint16_t) {
    if (void* f = FieldFromArg(s, 0))
        Ui<void(ui::Field*, uint16_t, uint8_t)>(ui::FldScrollField, f, U16(s, 4), U8(s, 6));
}
void TrapFldGetBounds(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    const uint32_t out = GetArgPtr(s, 4);
    // Nothing is written when the field or the out pointer is missing; Write68KRect converts the
    // native rectangle into the 68K layout.
    if (!f || !out) return;
    NativeRect r{};
    Ui<void(ui::Field*, ui::Rect*)>(ui::FldGetBounds, f, &r);
    Write68KRect(&r, out);
}
void TrapFldSetBounds(EmulState* s, uint16_t) {
    ObjectShadow* shadow = nullptr;
    void* f = FieldFromArg(s, 0, &shadow);
    const uint32_t in = GetArgPtr(s, 4);
    if (!f || !in) return;
    NativeRect r{};
    Read68KRect(&r, in);
    Ui<void(ui::Field*, const ui::Rect*)>(ui::FldSetBounds, f, &r);
    // The new bounds also go into the image, so 68K code reading the image sees them; an edit
    // record counts as the shadow here too.
    if (shadow) Write68KRect(&r, Addr(shadow->image) + kFieldImageBounds);
}
// Out-values through null 68K pointers are skipped.
void TrapFldGetSelection(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    uint16_t start = 0, end = 0;
    // With no field, both out-values are still written as 0.
    if (f) Ui<void(ui::Field*, uint16_t*, uint16_t*)>(ui::FldGetSelection, f, &start, &end);
    if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt16(p, 0, start);
    if (uint32_t p = GetArgPtr(s, 8)) Write68KUInt16(p, 0, end);
}
void TrapFldGetScrollValues(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    uint16_t v[3] = {};
    if (f)
        Ui<void(ui::Field*, uint16_t*, uint16_t*, uint16_t*)>(ui::FldGetScrollValues, f, &v[0], &v[1], &v[2]);
    // The three values go to the out pointers at offsets 4, 8 and 12; each null pointer is
    // skipped.
    for (uint32_t i = 0; i < 3; ++i)
        if (uint32_t p = GetArgPtr(s, 4 + 4 * i)) Write68KUInt16(p, 0, v[i]);
}
void TrapFldGetAttributes(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    const uint32_t out = GetArgPtr(s, 4);
    if (!f || !out) return;
    uint16_t native = 0;
    Ui<uint16_t(ui::Field*, uint16_t*)>(ui::FldGetAttributes, f, &native);
    Write68KUInt16(out, 0, Bitfield16To68K(native, kFieldAttributes));
}
void TrapFldSetAttributes(EmulState* s, uint16_t) {
    ObjectShadow* shadow = nullptr;
    void* f = FieldFromArg(s, 0, &shadow);
    const uint32_t in = GetArgPtr(s, 4);
    if (!f || !in) return;
    uint16_t word = Read68KUInt16(in, 0);
    // The image's usable bit is taken from bit 15 of the 68K word before conversion (e.g. 0x8000
    // marks it usable); the word is then converted to native layout in place.
    if (shadow) FieldSetImageUsable(shadow, word & 0x8000);
    ConvertBitfield16(&word, kFieldAttributes);
    Ui<void(ui::Field*, const uint16_t*)>(ui::FldSetAttributes, f, &word);
}
void TrapFldSetUsable(EmulState* s, uint16_t) {
    ObjectShadow* shadow = nullptr;
    void* f = FieldFromArg(s, 0, &shadow);
    if (!f) return;
    const uint8_t usable = U8(s, 4);
    // The native field is updated first, then the image's bit, so the two agree afterward.
    Ui<void(ui::Field*, uint8_t)>(ui::FldSetUsable, f, usable);
    if (shadow) FieldSetImageUsable(shadow, usable);
}
void TrapFldHandleEvent(EmulState* s, uint16_t) {
    void* f = FieldFromArg(s, 0);
    vantor::SysEventType event{};
    // A null event pointer leaves the event zeroed; the event is converted even when no field is
    // found, which then answers 0.
    if (uint32_t p = GetArgPtr(s, 4)) EventToARM(s, &event, p);
    SetResultD0UInt8(s,
                     f ? Ui<uint8_t(ui::Field*, vantor::SysEventType*)>(ui::FldHandleEvent, f, &event) : 0);
}
// (text, width) without a field.
void TrapFldCalcFieldHeight(EmulState* s, uint16_t) {
    // No field is involved: the text is required (CheckedStr, not the OrNull form), and D0 is
    // whatever the slot answers.
    SetResultD0UInt16(s, Ui<uint16_t(const char*, int16_t)>(ui::FldCalcFieldHeight,
                                                            CheckedStr(s, GetArgPtr(s, 0)), U16(s, 4)));
}
void TrapFldWordWrap(EmulState* s, uint16_t) {
    SetResultD0UInt16(s,
                      Ui<uint16_t(const char*, int16_t)>(ui::FldWordWrap, CheckedStr(s, GetArgPtr(s, 0)), I16(s, 4)));
}
void TrapFldNewField(EmulState* s, uint16_t) {
    // The first argument is the address of a 68K form pointer; the form it holds is looked up
    // among the chain's form shadows. A null address or an unknown form answers A0 = 0.
    const uint32_t formPtrAddress = GetArgPtr(s, 0);
    FormShadow* form =
        formPtrAddress ? FormShadowFind68KInChain(s, Read68KUInt32(formPtrAddress, 0), nullptr) : nullptr;
    if (!form) {
        SetResultA0(s, 0);
        return;
    }
    // The address of the shadow's native form pointer is passed, so any form value the call stores
    // there lands in the shadow.
    void* field = Ui<void*(ui::Form**, uint16_t, int16_t, int16_t, int16_t, int16_t, uint8_t, uint32_t,
                           uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)>(
        ui::FldNewField, &form->native, U16(s, 4), I16(s, 6), I16(s, 8), I16(s, 10), I16(s, 12), U8(s, 14),
        U32(s, 16), U8(s, 20), U8(s, 22), U8(s, 24), U8(s, 26), U8(s, 28), U8(s, 30), U8(s, 32), U8(s, 34));
    // A0 gets what FormShadowGrowObjects returns for the grown shadow, or 0 when no field was
    // made.
    SetResultA0(s, field ? FormShadowGrowObjects(s, form) : 0);
}

// The lookup parameters in native order: the same fields at the same offsets.
struct LookupParams {
    uint32_t title, pasteButtonText;
    char lookupString[12];
    uint8_t fields[4];  // the two fields to look up and match, and two flags
    uint32_t formatString, resultHandle, uniqueID;
};
// 4 + 4 + 12 + 4 + 4 + 4 + 4 = 36 with no padding, the same size the trap checks in 68K memory.
static_assert(sizeof(LookupParams) == 36);

// PhoneNumberLookupCustom (field, parameters, use clipboard): the parameters go to the UI library in
// native order and come back, with what the lookup wrote into them.
void TrapPhoneNumberLookupCustom(EmulState* s, uint16_t) {
    void* field = FieldFromArg(s, 0);
    const uint32_t p = GetArgPtr(s, 4);
    if (!field) return;
    LookupParams params{};
    if (p) {
        // The whole block is checked writable because the lookup's results are copied back into
        // it.
        CheckedMem(s, p, sizeof(LookupParams), Access::kWrite);
        // The title, the paste button's text and the format are texts the lookup reads.
        for (uint32_t at : {0u, 4u, 24u}) CheckedStrOrNull(s, Read68KUInt32(p, at));
        params.title = Read68KUInt32(p, 0);
        params.pasteButtonText = Read68KUInt32(p, 4);
        // The text and the byte fields have no byte order, so they are copied raw.
        std::memcpy(params.lookupString, Mem(p + 8), sizeof params.lookupString);
        std::memcpy(params.fields, Mem(p + 20), 4);
        params.formatString = Read68KUInt32(p, 24);
        params.resultHandle = Read68KUInt32(p, 28);
        params.uniqueID = Read68KUInt32(p, 32);
    }
    // A null parameter pointer passes null and skips both copies.
    Ui<void(ui::Field*, void*, uint8_t)>(ui::PhoneNumberLookupCustom, field, p ? &params : nullptr, U8(s, 8));
    if (!p) return;
    Write68KUInt32(p, 0, params.title);
    Write68KUInt32(p, 4, params.pasteButtonText);
    // The string goes back up to its zero, at most 12 bytes, and a zero follows only when there is
    // room. E.g. length 5 writes 5 bytes and a zero at p + 13, while 12 characters are written
    // without a zero.
    const size_t length = strnlen(params.lookupString, sizeof params.lookupString);
    std::memcpy(Mem(p + 8), params.lookupString, length);
    if (length < sizeof params.lookupString) Mem(p + 8)[length] = 0;
    std::memcpy(Mem(p + 20), params.fields, 4);
    Write68KUInt32(p, 24, params.formatString);
    Write68KUInt32(p, 28, params.resultHandle);
    Write68KUInt32(p, 32, params.uniqueID);
}

}  // namespace

void FieldImageFill(ObjectShadow* o) {
    // Builds the image from the native field: id at 0, the bounds, one usable bit, the address of
    // kNoDirectText in place of the text, and the text length.
    const uint32_t image = Addr(o->image);
    NativeRect bounds{};
    uint16_t attributes = 0;
    Ui<void(ui::Field*, ui::Rect*)>(ui::FldGetBounds, o->native, &bounds);
    Ui<uint16_t(ui::Field*, uint16_t*)>(ui::FldGetAttributes, o->native, &attributes);
    Write68KUInt16(image, 0, o->id);
    Write68KRect(&bounds, image + kFieldImageBounds);
    // Native attribute bit 0 becomes 68K bit 15; all other image attribute bits are written as
    // zero.
    Write68KUInt16(image, kFieldImageAttributes, (attributes & 0x0001) ? 0x8000 : 0);
    Write68KUInt32(image, kFieldImageText, Addr(kNoDirectText));
    Write68KUInt16(image, kFieldImageTextLength, Ui<uint16_t(ui::Field*)>(ui::FldGetTextLength, o->native));
}

// Sets or clears only bit 15 of the image's attribute word, keeping the other bits.
void FieldSetImageUsable(ObjectShadow* o, bool usable) {
    const uint32_t image = Addr(o->image);
    const uint16_t word = Read68KUInt16(image, kFieldImageAttributes);
    Write68KUInt16(image, kFieldImageAttributes,
                   static_cast<uint16_t>(usable ? word | 0x8000 : word & ~0x8000));
}

// The reverse direction: bit 15 of the image's attribute word decides the native field's usable
// state.
void FieldImageSync(ObjectShadow* o) {
    Ui<void(ui::Field*, uint8_t)>(ui::FldSetUsable, o->native,
                                  (Read68KUInt16(Addr(o->image), kFieldImageAttributes) & 0x8000) ? 1 : 0);
}

// Edit records of this context and each parent are searched first, innermost first, then field
// shadows of the form chain. An unknown image reports an error and returns null. A matching edit
// record whose native field was cleared reports an error and returns that null native, with
// *shadow still set to the record.
void* FieldFromArg(EmulState* s, uint32_t offset, ObjectShadow** shadow) {
    const uint32_t image = GetArgPtr(s, offset);
    if (shadow) *shadow = nullptr;
    if (!image) return nullptr;
    for (EmulState* c = s; c; c = c->parent)
        if (ObjectShadow* edit = EditRecord(c); edit && Addr(edit->image) == image) {
            if (!edit->native) ErrDisplayFileLineMsg(kFile, 237, "NULL native field");
            if (shadow) *shadow = edit;
            return edit->native;
        }
    ObjectShadow* o = FindShadow(s, image, nullptr);
    if (!o) {
        ErrDisplayFileLineMsg(kFile, 247, "Form object (field) not found");
        return nullptr;
    }
    if (shadow) *shadow = o;
    return o->native;
}

// Maps a native field to its image address, or 0 for a null field.
uint32_t FieldImageOf(EmulState* s, const void* native) {
    if (!native) return 0;
    ObjectShadow* o = FindShadow(s, 0, native);
    if (o) return Addr(o->image);
    // Not asked for yet: the active form's shadow makes it.
    void* form = Ui<ui::Form*()>(ui::FrmGetActiveForm);
    FormShadow* shadow = form ? FormShadowFindNativeInChain(s, form, nullptr) : nullptr;
    if (!shadow) return 0;
    const uint16_t index =
        Ui<uint16_t(ui::Form*, void*)>(ui::FrmGetObjectIndexFromPtr, form, const_cast<void*>(native));
    ObjectShadow* made = ShadowTableAlloc(s, shadow, index);
    return made && made->kind == kObjectField ? Addr(made->image) : 0;
}

// Keeps one edit record per context, made on first use with an image of 40 bytes past
// kShadowHeader. Each call only repoints the record at the given native field and returns the same
// image address.
uint32_t FieldTableEditImage(EmulState* s, void* native) {
    ObjectShadow* edit = EditRecord(s);
    if (!edit) {
        edit = static_cast<ObjectShadow*>(ShadowNew(kShadowHeader + 40, 40));
        if (!edit) return 0;
        edit->prev = edit->next = nullptr;
        edit->id = 0;
        edit->kind = kObjectField;
        // The record is fully set up before the lock is taken and it is published in the map.
        std::lock_guard lock(gEditMutex);
        gEditRecords[s] = edit;
    }
    edit->native = native;
    return Addr(edit->image);
}

void FieldTableEditForget(EmulState*, void* form) {
    constexpr uint16_t kUiObjectPtr = 154, kObjectTable = 3;
    // Across all nested contexts, clears an edit record's native field when that field belongs to
    // the given form. After that, FieldFromArg reports the record instead of using a dangling
    // field.
    for (EmulState* c : NestedContexts()) {
        ObjectShadow* edit = EditRecord(c);
        if (!edit || !edit->native) continue;
        bool owned =
            Ui<uint16_t(ui::Form*, void*)>(ui::FrmGetObjectIndexFromPtr, form, edit->native) != 0xFFFF;
        const uint16_t count = Ui<uint16_t(ui::Form*)>(ui::FrmGetNumberOfObjects, form);
        // Table objects are then searched, stopping at the first owner found; slot kUiObjectPtr
        // gives each table object's pointer, and its current field is compared.
        for (uint16_t i = 0; i < count && !owned; ++i)
            if (Ui<uint16_t(ui::Form*, uint16_t)>(ui::FrmGetObjectType, form, i) == kObjectTable)
                owned = Ui<void*(ui::Table*)>(ui::TblGetCurrentField,
                                              Ui<ui::Table*(ui::Form*, uint16_t)>(kUiObjectPtr, form, i)) ==
                        edit->native;
        if (owned) edit->native = nullptr;
    }
}

// The map entry is removed under the lock and the shadow is freed outside it; a context without a
// record does nothing.
void FieldTableEditFree(EmulState* s) {
    ObjectShadow* edit = nullptr;
    {
        std::lock_guard lock(gEditMutex);
        auto it = gEditRecords.find(s);
        if (it == gEditRecords.end()) return;
        edit = it->second;
        gEditRecords.erase(it);
    }
    ShadowFree(edit);
}

// Each trap number gets either a template wrapper chosen by argument and result shape and bound to
// its UI slot, or a dedicated trap for arguments that need conversion.
void FieldGlueInstall(TrapHandler* t) {
    t[0x152] = TrapFldCalcFieldHeight;
    t[0x154] = FieldOnly<ui::FldCompactText>;
    t[0x133] = FieldOnly<ui::FldCopy>;
    t[0x134] = FieldOnly<ui::FldCut>;
    t[0x15E] = Field16x2<ui::FldDelete>;
    t[0x155] = FieldTo8<ui::FldDirty>;
    t[0x135] = FieldOnly<ui::FldDrawField>;
    t[0x136] = FieldOnly<ui::FldEraseField>;
    t[0x137] = FieldOnly<ui::FldFreeMemory>;
    t[0x14F] = TrapFldGetAttributes;
    t[0x138] = TrapFldGetBounds;
    t[0x140] = FieldTo8<ui::FldGetFont>;
    t[0x145] = FieldTo16<ui::FldGetInsPtPosition>;
    t[0x15A] = FieldTo16<ui::FldGetMaxChars>;
    t[0x2E8] = FieldTo16<ui::FldGetNumberOfBlankLines>;
    t[0x148] = FieldTo16<ui::FldGetScrollPosition>;
    t[0x2DA] = TrapFldGetScrollValues;
    t[0x13A] = TrapFldGetSelection;
    t[0x14A] = FieldTo16<ui::FldGetTextAllocatedSize>;
    t[0x153] = FieldToPtr<ui::FldGetTextHandle>;
    t[0x149] = FieldTo16<ui::FldGetTextHeight>;
    t[0x14B] = FieldTo16<ui::FldGetTextLength>;
    t[0x139] = FieldToPtr<ui::FldGetTextPtr, const char*>;
    t[0x14E] = FieldTo16<ui::FldGetVisibleLines>;
    t[0x143] = FieldOnly<ui::FldGrabFocus>;
    t[0x13B] = TrapFldHandleEvent;
    t[0x15D] = TrapFldInsert;
    t[0x162] = FieldTo8<ui::FldMakeFullyVisible>;
    t[0x32D] = TrapFldNewField;
    t[0x2EF] = FieldOnly<ui::PhoneNumberLookup>;
    t[0x413] = TrapPhoneNumberLookupCustom;
    t[0x13C] = FieldOnly<ui::FldPaste>;
    t[0x13D] = Field8<ui::FldRecalculateField>;
    t[0x144] = FieldOnly<ui::FldReleaseFocus>;
    t[0x14D] = TrapFldScrollable;
    t[0x14C] = TrapFldScrollField;
    t[0x151] = FieldOnly<ui::FldSendChangeNotification>;
    t[0x161] = Field16x2<ui::FldSendHeightChangeNotification>;
    t[0x150] = TrapFldSetAttributes;
    t[0x13E] = TrapFldSetBounds;
    t[0x160] = Field8<ui::FldSetDirty>;
    t[0x141] = Field8<ui::FldSetFont>;
    t[0x302] = Field16<ui::FldSetInsertionPoint>;
    t[0x146] = Field16<ui::FldSetInsPtPosition>;
    t[0x15B] = Field16<ui::FldSetMaxChars>;
    t[0x458] = Field8<ui::FldSetMaxVisibleLines>;
    t[0x147] = Field16<ui::FldSetScrollPosition>;
    t[0x142] = Field16x2<ui::FldSetSelection>;
    t[0x13F] = TrapFldSetText;
    t[0x157] = Field16<ui::FldSetTextAllocatedSize>;
    t[0x158] = FieldPtr<ui::FldSetTextHandle>;
    t[0x159] = TrapFldSetTextPtr;
    t[0x15C] = TrapFldSetUsable;
    t[0x15F] = FieldOnly<ui::FldUndo>;
    t[0x156] = TrapFldWordWrap;
}

}  // namespace morvel
