/*
 * Connects the 68K list and category traps to the native UI library. Each list trap first resolves
 * its 68K list pointer through ListFromArg: a list object of a form shadow whose image sits at
 * that address, or else the context's one free-standing shadow, lent to whichever address came
 * last. Calls that depend on bounds, attributes or font first copy the 68K image into the native
 * list (ListImageSync), and afterwards write bounds, count, current and top item back (StateBack).
 * Each shadow's ListExtra owns a 68K copy of the item pointers and a native copy of an application
 * array; these are freed on re-lending, on release and when the context's glue is freed. Native
 * draw callbacks all go to ListDrawTrampoline, which finds the image again and calls the 68K
 * function stored in it.
 */
#include "morvel/traps/ListGlue.h"

#include <cstring>

#include "common/FourCC.h"
#include "common/module/UiSlots.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/ControlGlue.h"
#include "morvel/traps/EventGlue.h"
#include "morvel/traps/ResourceTranslate.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
using vantor::NativeList;
using vantor::SysEventType;

// UI library slots of lists and categories.
constexpr uint16_t kCategoryCreateList = 22, kCategoryEdit = 24, kCategoryFind = 27, kCategoryFreeList = 28,
                   kCategoryGetName = 30, kCategoryGetNext = 31, kCategoryInitialize = 32, kCategorySelect = 33,
                   kCategorySetName = 35, kCategorySetTriggerLabel = 36, kCategoryTruncateName = 37,
                   kCtlGetLabel = 44;
// Slots of the list calls in the UI library import.
constexpr uint16_t kLstDrawList = 216, kLstEraseList = 217, kLstGetNumberOfItems = 218, kLstGetSelection = 219,
                   kLstGetSelectionText = 220, kLstGetTopItem = 221, kLstGetVisibleItems = 222,
                   kLstHandleEvent = 223, kLstMakeItemVisible = 224, kLstNewList = 225, kLstPopupList = 226,
                   kLstScrollList = 227, kLstSetDrawFunction = 228, kLstSetHeight = 229,
                   kLstSetListChoices = 230, kLstSetPosition = 231, kLstSetSelection = 232,
                   kLstSetTopItem = 233;
// Kind value that marks list objects among form shadow objects.
constexpr uint16_t kObjectList = 2;
constexpr uint32_t kCategoryNameBytes = 16;  // a category name with its terminator
// 68K list image offsets, checked against the 68K compiler's layout (morvel/tests/capp/UiLayouts.c).
constexpr uint32_t kImgBounds = MORVEL_LIST_IMAGE_BOUNDS, kImgAttr = MORVEL_LIST_IMAGE_ATTRIBUTES,
                   kImgItems = MORVEL_LIST_IMAGE_ITEMS, kImgCount = MORVEL_LIST_IMAGE_COUNT,
                   kImgCurrent = MORVEL_LIST_IMAGE_CURRENT, kImgTop = MORVEL_LIST_IMAGE_TOP,
                   kImgFont = MORVEL_LIST_IMAGE_FONT, kImgPopup = MORVEL_LIST_IMAGE_POPUP,
                   kImgDraw = MORVEL_LIST_IMAGE_DRAW;
// Bits of the 68K attribute word; ListImageFill and ListImageSync map them to and from the native
// list's usable and search flags.
constexpr uint16_t kImgUsable = MORVEL_LIST_IMAGE_USABLE, kImgSearch = MORVEL_LIST_IMAGE_SEARCH;

// Calls UI library slot `slotNumber` with the native signature `Sig`.
template <typename Sig, typename... A>
auto Ui(uint16_t slotNumber, A... args) {
    return UiImport().Call<Sig>(slotNumber, args...);
}

// ListExtra is stored right after the kListImageBytes of a shadow's image, so every list shadow
// allocation must hold both.
ListExtra* ExtraOf(ObjectShadow* o) { return reinterpret_cast<ListExtra*>(ImageBytes(o) + kListImageBytes); }

// The free-standing list: a private shadow (with its native list) lent to one 68K address.
ObjectShadow* FreeShadow(EmulState* s) { return static_cast<ObjectShadow*>(s->freeListShadow); }
// The last shadow that ListFromArg resolved in this context, tried first by ListImageForNative; it
// must be cleared whenever that shadow is freed.
ObjectShadow*& Cache(EmulState* s) { return *reinterpret_cast<ObjectShadow**>(&s->listCache); }

// The list shadows of the context's form shadows.
template <typename Visit>
ObjectShadow* EachFormList(EmulState* s, Visit visit) {
    // Visits only the context's own forms, in chain order; the first list object for which `visit`
    // returns true is the result, null when none matches.
    for (auto* f = static_cast<FormShadow*>(Lists(s).formShadows[0]); f; f = f->next) {
        auto** objects = static_cast<ObjectShadow**>(f->objects);
        for (uint32_t i = 0; objects && i < f->objectCount; ++i)
            if (objects[i] && objects[i]->kind == kObjectList && visit(objects[i])) return objects[i];
    }
    return nullptr;
}

// The glue's 68K item copy is found from the shadow, never from the list record, which may be
// the application's own and no longer the one the shadow stands for.
void FreeOwnedCopy(ListExtra* x) {
    // Safe to call repeatedly: the pointer is cleared after the free.
    if (x->ownedCopy) sys::MemChunkFree(x->ownedCopy);
    x->ownedCopy = nullptr;
}
// The native array that TrapLstSetListChoices built for an application's item array.
void FreeNativeItems(ListExtra* x) {
    PrivateFree(x->nativeItems);
    x->nativeItems = nullptr;
}

// A 68K copy of the native item array, at image offset 12.
void ItemsTo68K(const NativeList* native, ListExtra* x, uint32_t image) {
    // Nothing is made when the list has no items or no texts, or when the allocation fails; in
    // those cases neither ownedCopy nor the image's items field changes. A previous copy is not
    // freed here.
    if (native->numItems <= 0 || !native->itemsText) return;
    // numItems is positive here; the copy holds one 4-byte 68K pointer per item, e.g. 3 items take
    // 12 bytes.
    const uint32_t count = static_cast<uint16_t>(native->numItems);
    auto* copy = static_cast<uint8_t*>(sys::MemPtrNew(4 * count));
    if (!copy) return;
    for (uint32_t i = 0; i < count; ++i) Write68KUInt32(Addr(copy), 4 * i, Addr(native->itemsText[i]));
    x->ownedCopy = copy;
    Write68KUInt32(image, kImgItems, Addr(copy));
}

// Writes native state into the 68K image: bounds and count only when asked, current and top item
// every time.
void StateBack(uint32_t image, const NativeList* n, bool bounds, bool counts) {
    if (bounds) {
        NativeRect r;
        std::memcpy(&r, &n->bounds, sizeof r);
        Write68KRect(&r, image + kImgBounds);
    }
    if (counts) Write68KUInt16(image, kImgCount, static_cast<uint16_t>(n->numItems));
    Write68KUInt16(image, kImgCurrent, static_cast<uint16_t>(n->currentItem));
    Write68KUInt16(image, kImgTop, static_cast<uint16_t>(n->topItem));
}

// ---- traps ----

struct ListArg {
    // Null when the argument pointer is null or no shadow could be made; `extra` is then null too.
    NativeList* native = nullptr;
    uint32_t image = 0;
    ListExtra* extra = nullptr;
    // Resolves the list pointer at argument `offset` and records its image address and extra data.
    ListArg(EmulState* s, uint32_t offset) { native = ListFromArg(s, offset, &image, &extra); }
};

// With Sync, the image's bounds, attributes and font are pushed into the native list first, so
// edits the application made to its record take effect before drawing.
template <uint16_t Slot, bool Sync = false>
void ListOnly(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    if constexpr (Sync) ListImageSync(l.image, l.native);
    Ui<void(NativeList*)>(Slot, l.native);
}
// The 16-bit answer goes in D0; 0 when the list cannot be resolved.
template <uint16_t Slot>
void ListTo16(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    SetResultD0UInt16(s,
                      l.native ? static_cast<uint16_t>(Ui<int16_t(const NativeList*)>(Slot, l.native)) : 0);
}

// The item index is at argument offset 4; A0 gets the 68K address of the native text, or 0 without
// a list.
void TrapLstGetSelectionText(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    SetResultA0(
        s, l.native ? Addr(Ui<char*(const NativeList*, int16_t)>(kLstGetSelectionText, l.native, I16(s, 4)))
                    : 0);
}
// A null event pointer leaves a zeroed event; only the current item is written back, as the
// selection is what handling an event changes.
void TrapLstHandleEvent(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    SysEventType event{};
    if (uint32_t p = GetArgPtr(s, 4)) EventToARM(s, &event, p);
    uint8_t taken = 0;
    if (l.native) {
        taken = Ui<uint8_t(NativeList*, const SysEventType*)>(kLstHandleEvent, l.native, &event);
        Write68KUInt16(l.image, kImgCurrent, static_cast<uint16_t>(l.native->currentItem));
    }
    SetResultD0UInt8(s, taken);
}
// Only the top item is written back after the list scrolls to the item.
void TrapLstMakeItemVisible(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    Ui<void(NativeList*, int16_t)>(kLstMakeItemVisible, l.native, I16(s, 4));
    Write68KUInt16(l.image, kImgTop, static_cast<uint16_t>(l.native->topItem));
}
// The first argument points to the 68K form pointer, which locates the form shadow; an unknown
// form answers 0x0502 in D0 without calling the library.
void TrapLstNewList(EmulState* s, uint16_t) {
    const uint32_t formPointer = GetArgPtr(s, 0);
    FormShadow* form = formPointer ? FormShadowFind68KInChain(s, Read68KUInt32(formPointer, 0), nullptr) : nullptr;
    if (!form) {
        SetResultD0UInt16(s, 0x0502);
        return;
    }
    // The library gets the native form's address so it may replace the form; the remaining
    // arguments are forwarded from offsets 4 to 18.
    const uint16_t err =
        Ui<uint16_t(vantor::uislot::Form**, uint16_t, int16_t, int16_t, int16_t, int16_t, uint8_t, int16_t,
                    int16_t)>(kLstNewList, &form->native, U16(s, 4), I16(s, 6), I16(s, 8), I16(s, 10),
                              I16(s, 12), U8(s, 14), I16(s, 16), I16(s, 18));
    // On success the form shadow is grown so the new object gets a shadow.
    if (err == 0) FormShadowGrow(s, form);
    SetResultD0UInt16(s, err);
}
void TrapLstPopupList(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) {
        // No list answers 0xFFFF (-1 as a signed item number).
        SetResultD0UInt16(s, 0xFFFF);
        return;
    }
    ListImageSync(l.image, l.native);
    const int16_t chosen = Ui<int16_t(NativeList*)>(kLstPopupList, l.native);
    // The popup may move the list, so bounds go back with current and top; the count is left
    // alone.
    StateBack(l.image, l.native, true, false);
    SetResultD0UInt16(s, static_cast<uint16_t>(chosen));
}
void TrapLstScrollList(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    uint8_t moved = 0;
    if (l.native) {
        // Arguments are a direction byte at 4 and a 16-bit count at 6; D0 gets the library's byte
        // result.
        moved = Ui<uint8_t(NativeList*, uint8_t, int16_t)>(kLstScrollList, l.native, U8(s, 4), I16(s, 6));
        Write68KUInt16(l.image, kImgTop, static_cast<uint16_t>(l.native->topItem));
    }
    SetResultD0UInt8(s, moved);
}
void TrapLstSetDrawFunction(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    const uint32_t callback = GetArgPtr(s, 4);
    // The 68K callback is kept in the image; the single trampoline reads it back from there at
    // draw time, so every list shares the same native function.
    Write68KUInt32(l.image, kImgDraw, callback);
    Ui<void(NativeList*, vantor::NativeListDrawFunc)>(kLstSetDrawFunction, l.native,
                                                      callback ? &ListDrawTrampoline : nullptr);
}
void TrapLstSetHeight(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    // Setting the height changes the bounds, so the image is synced in and the bounds go back out.
    ListImageSync(l.image, l.native);
    Ui<void(NativeList*, int16_t)>(kLstSetHeight, l.native, I16(s, 4));
    StateBack(l.image, l.native, true, false);
}

// LstSetListChoices(list, items, count): the native list gets a native copy of a 68K item array
// that lies whole in memory the application owns; any other array installs no items.
void TrapLstSetListChoices(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    const uint32_t items = GetArgPtr(s, 4);
    const int16_t count = I16(s, 8);
    // The array must be non-empty, at an even address, and readable over all 4 * count bytes, e.g.
    // 5 items need 20 readable bytes.
    const bool usable = count > 0 && items && !(items & 1) &&
                        RangeUsable(s, items, 4u * static_cast<uint32_t>(count), Access::kRead);
    // The list keeps the texts and draws them later: each is checked before anything changes.
    for (int16_t i = 0; usable && i < count; ++i) CheckedStr(s, Read68KUInt32(items, 4u * i));
    // The glue's own copy survives only when the application passes that same array back, since
    // the image will point at it.
    if (l.extra->ownedCopy && Addr(l.extra->ownedCopy) != items) FreeOwnedCopy(l.extra);
    // The image always takes the application's pointer, even when it installs no items.
    Write68KUInt32(l.image, kImgItems, items);
    // The previous native array is dropped on every call.
    FreeNativeItems(l.extra);
    char** native = nullptr;
    if (usable) {
        // If this allocation fails, native stays null and the list gets no items with a count of
        // 0.
        native = static_cast<char**>(PrivateNew(4u * static_cast<uint32_t>(count)));
        // Each 68K text pointer is turned into its native address; the texts themselves are not
        // copied.
        for (int16_t i = 0; native && i < count; ++i) native[i] = Str(Read68KUInt32(items, 4u * i));
        l.extra->nativeItems = native;
    }
    Ui<void(NativeList*, char**, int16_t)>(kLstSetListChoices, l.native, native, native ? count : int16_t{0});
    // The count changed, so it goes back with current and top; bounds are untouched.
    StateBack(l.image, l.native, false, true);
}
void TrapLstSetPosition(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    Ui<void(NativeList*, int16_t, int16_t)>(kLstSetPosition, l.native, I16(s, 4), I16(s, 6));
    // Only the first two words of the image bounds, the x and y, change.
    Write68KUInt16(l.image, kImgBounds, static_cast<uint16_t>(l.native->bounds.x));
    Write68KUInt16(l.image, kImgBounds + 2, static_cast<uint16_t>(l.native->bounds.y));
}
void TrapLstSetSelection(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    Ui<void(NativeList*, int16_t)>(kLstSetSelection, l.native, I16(s, 4));
    // The library may move the top item to show the selection, so both current and top go back.
    StateBack(l.image, l.native, false, false);
}
void TrapLstSetTopItem(EmulState* s, uint16_t) {
    ListArg l(s, 0);
    if (!l.native) return;
    Ui<void(NativeList*, int16_t)>(kLstSetTopItem, l.native, I16(s, 4));
    // Only the top item is written back.
    Write68KUInt16(l.image, kImgTop, static_cast<uint16_t>(l.native->topItem));
}

// ---- categories ----

void CategoryCreate(EmulState* s, uint8_t showUneditables, uint8_t uneditables, uint32_t editID, uint8_t resize) {
    // Arguments are the database at 0, the list at 4, a 16-bit value at 8 and the show-all byte at
    // 10.
    void* db = P(s, 0);
    ListArg l(s, 4);
    if (!l.native) return;
    const uint8_t showAll = U8(s, 10);
    Ui<void(void*, NativeList*, uint16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint8_t)>(
        kCategoryCreateList, db, l.native, U16(s, 8), showAll, showUneditables, uneditables, editID, resize);
    // Kept so the V1.0 free, which has no show-all argument, can pass the same value.
    l.extra->showAll = showAll;
    FreeOwnedCopy(l.extra);
    // The items field is cleared before the new copy is made, so a failed copy leaves it at 0
    // instead of a freed address.
    Write68KUInt32(l.image, kImgItems, 0);
    ItemsTo68K(l.native, l.extra, l.image);
    StateBack(l.image, l.native, true, true);
}
// The full form reads its extra arguments at offsets 12, 14, 16 and 20.
void TrapCategoryCreateList(EmulState* s, uint16_t) { CategoryCreate(s, U8(s, 12), U8(s, 14), U32(s, 16), U8(s, 20)); }
// The V1.0 form passes fixed values for the arguments it lacks.
void TrapCategoryCreateListV10(EmulState* s, uint16_t) { CategoryCreate(s, 1, 1, 10000, 1); }

// The full form reads show-all at 8 and an edit ID at 10; the V1.0 form uses the value
// CategoryCreate remembered and an edit ID of 0.
void CategoryFree(EmulState* s, bool full) {
    void* db = P(s, 0);
    ListArg l(s, 4);
    if (!l.native) return;
    const uint8_t showAll = full ? U8(s, 8) : l.extra->showAll;
    const uint32_t editID = full ? U32(s, 10) : 0;
    l.extra->showAll = 0;
    Ui<void(void*, NativeList*, uint8_t, uint32_t)>(kCategoryFreeList, db, l.native, showAll, editID);
    FreeOwnedCopy(l.extra);
    // After the library frees the list's items, the image must not keep pointing at the freed
    // copy.
    Write68KUInt32(l.image, kImgItems, 0);
}
void TrapCategoryFreeList(EmulState* s, uint16_t) { CategoryFree(s, true); }
void TrapCategoryFreeListV10(EmulState* s, uint16_t) { CategoryFree(s, false); }

// The category number behind argument 4 is handed over as a native copy and written back after the
// call; D0 gets the library's byte result.
void CategoryEdit(EmulState* s, uint32_t titleID, uint8_t uneditables) {
    InOut16 category(GetArgPtr(s, 4));
    SetResultD0UInt8(s, Ui<uint8_t(void*, uint16_t*, uint32_t, uint8_t)>(kCategoryEdit, P(s, 0), category.Native(),
                                                                        titleID, uneditables));
    category.WriteBack();
}
void TrapCategoryEdit(EmulState* s, uint16_t) { CategoryEdit(s, U32(s, 8), U8(s, 12)); }
void TrapCategoryEditV20(EmulState* s, uint16_t) { CategoryEdit(s, U32(s, 8), 1); }
// The V1.0 form passes a fixed title ID and allows uneditables.
void TrapCategoryEditV10(EmulState* s, uint16_t) { CategoryEdit(s, 0x2715, 1); }

// The category UI reads its constants from the 'tint' resource 10001, translated for the call.
const uint32_t kConstant68K = vantor::FourCC("tint");
constexpr uint16_t kCategoryConstants = 10001;

// Arguments: database 0, form 4, trigger ID 8, a word at 10, a byte at 12, category pointer 14 and
// a 16-byte writable name at 18.
void CategorySelect(EmulState* s, uint8_t uneditables, uint32_t editID) {
    const uint32_t formImage = GetArgPtr(s, 4);
    void* form = FormNativeOf(s, formImage);
    const uint16_t triggerID = U16(s, 8);
    InOut16 category(GetArgPtr(s, 14));
    auto* name = static_cast<char*>(BytesArg(s, 18, kCategoryNameBytes, Access::kWrite));
    // The translated constants resource exists only between this prepare and the release after the
    // call.
    RsrcPrepare(s, kConstant68K, kCategoryConstants, false);
    const uint8_t changed = Ui<uint8_t(void*, void*, uint16_t, uint16_t, uint8_t, uint16_t*, char*, uint8_t, uint32_t)>(
        kCategorySelect, P(s, 0), form, triggerID, U16(s, 10), U8(s, 12), category.Native(), name,
        uneditables, editID);
    RsrcRelease(s, kConstant68K, kCategoryConstants);
    category.WriteBack();
    // The library relabels the trigger, so its 68K image is refreshed; skipped when there is no
    // form or trigger ID is 0.
    if (form && triggerID) ControlImageRefreshByID(s, formImage, triggerID);
    SetResultD0UInt8(s, changed);
}
void TrapCategorySelect(EmulState* s, uint16_t) { CategorySelect(s, U8(s, 22), U32(s, 24)); }
void TrapCategorySelectV10(EmulState* s, uint16_t) { CategorySelect(s, 1, 10001); }

void TrapCategorySetTriggerLabel(EmulState* s, uint16_t) {
    ObjectShadow* shadow = nullptr;
    void* control = ControlFromArg(s, 0, &shadow);
    if (!control) return;
    // The name is cut to the trigger's width in place.
    auto* name = static_cast<char*>(BytesArg(s, 4, kCategoryNameBytes, Access::kWrite));
    RsrcPrepare(s, kConstant68K, kCategoryConstants, false);
    Ui<void(void*, char*)>(kCategorySetTriggerLabel, control, name);
    RsrcRelease(s, kConstant68K, kCategoryConstants);
    // The new label is copied into the control's 68K image.
    ControlImageRefresh(shadow);
}
void TrapCategoryFind(EmulState* s, uint16_t) {
    // The name text at argument 4 is looked up; D0 gets the library's 16-bit answer.
    SetResultD0UInt16(s, Ui<uint16_t(void*, const char*)>(kCategoryFind, P(s, 0), TextArg(s, 4)));
}
void TrapCategoryGetName(EmulState* s, uint16_t) {
    // The category number is at 4; the name goes into a 16-byte writable buffer at argument 6.
    Ui<void(void*, uint16_t, char*)>(kCategoryGetName, P(s, 0), U16(s, 4),
                                      static_cast<char*>(BytesArg(s, 6, kCategoryNameBytes, Access::kWrite)));
}
void TrapCategoryGetNext(EmulState* s, uint16_t) {
    // D0 gets the category that follows the one given at argument 4.
    SetResultD0UInt16(s, Ui<uint16_t(void*, int16_t)>(kCategoryGetNext, P(s, 0), I16(s, 4)));
}
// The OS writes the whole application-info block's categories: a renamed word, 16 names of 16
// bytes, 16 IDs, the last ID and a pad byte.
constexpr uint32_t kAppInfoCategoryBytes = 2 + 16 * 16 + 16 + 2;
// The block is 2 + 256 + 16 + 2 = 276 bytes; the word at argument 4 is forwarded.
void TrapCategoryInitialize(EmulState* s, uint16_t) {
    Ui<void(uint8_t*, uint16_t)>(kCategoryInitialize,
                                 static_cast<uint8_t*>(BytesArg(s, 0, kAppInfoCategoryBytes)), U16(s, 4));
}
void TrapCategorySetName(EmulState* s, uint16_t) {
    // Renames the category at argument 4 to the text at argument 6.
    Ui<void(void*, uint16_t, const char*)>(kCategorySetName, P(s, 0), U16(s, 4), TextArg(s, 6));
}
void TrapCategoryTruncateName(EmulState* s, uint16_t) {
    // Cuts the 16-byte name at argument 0 in place to the width given at argument 4.
    Ui<void(char*, uint16_t)>(kCategoryTruncateName,
                              static_cast<char*>(BytesArg(s, 0, kCategoryNameBytes, Access::kWrite)), U16(s, 4));
}

}  // namespace

// ---- list shadows ----

void ListImageFill(ObjectShadow* o) {
    // Builds a fresh 68K image from a native list: everything is zeroed, then ID, bounds, count,
    // current, top, the two attribute bits and the font are set.
    auto* n = static_cast<NativeList*>(o->native);
    const uint32_t image = Addr(o->image);
    std::memset(o->image, 0, kListImageBytes);
    Write68KUInt16(image, 0, n->id);
    StateBack(image, n, true, true);
    uint16_t attr = (n->attr & vantor::kListUsable) ? kImgUsable : 0;
    if (n->attr & vantor::kListSearch) attr |= kImgSearch;
    Write68KUInt16(image, kImgAttr, attr);
    Write68KInt8(image, kImgFont, n->font);
    *ExtraOf(o) = ListExtra{};
    ItemsTo68K(n, ExtraOf(o), image);
}

// Copies the image's bounds, its two attribute bits and its font into the native list; other
// native attribute bits are kept, and items, count, current and top are left alone.
void ListImageSync(uint32_t image, NativeList* n) {
    NativeRect r;
    Read68KRect(&r, image + kImgBounds);
    std::memcpy(&n->bounds, &r, sizeof r);
    const uint16_t attr = Read68KUInt16(image, kImgAttr);
    n->attr = static_cast<uint16_t>((n->attr & ~(vantor::kListUsable | vantor::kListSearch)) |
                                    ((attr & kImgUsable) ? vantor::kListUsable : 0) |
                                    ((attr & kImgSearch) ? vantor::kListSearch : 0));
    n->font = Read68KInt8(image, kImgFont);
}

// Frees both item arrays and drops the shadow from every cache that still names it, so
// ListImageForNative never answers with a freed shadow.
void ListShadowRelease(EmulState* s, ObjectShadow* o) {
    ListExtra* x = ExtraOf(o);
    FreeNativeItems(x);
    FreeOwnedCopy(x);
    if (Cache(s) == o) Cache(s) = nullptr;
    // Any other context's cache may hold it too: a list of its launcher's forms, or of its instance's.
    for (EmulState* c : NestedContexts())
        if (Cache(c) == o) Cache(c) = nullptr;
}

// After this, the next list of the application's own allocates a new free-standing shadow.
void ListGlueFree(EmulState* s) {
    if (ObjectShadow* f = FreeShadow(s)) {
        FreeNativeItems(ExtraOf(f));
        FreeOwnedCopy(ExtraOf(f));
        if (Cache(s) == f) Cache(s) = nullptr;
        PrivateFree(f->native);
        PrivateFree(f);
    }
    s->freeListShadow = nullptr;
    s->freeListAddr = 0;
}

// Form list shadows are tried first; only when none has its image at `p` does the free-standing
// shadow stand in.
NativeList* ListFromArg(EmulState* s, uint32_t offset, uint32_t* image, ListExtra** extra) {
    const uint32_t p = GetArgPtr(s, offset);
    *image = p;
    *extra = nullptr;
    if (!p) return nullptr;
    if (ObjectShadow* o = ObjectShadowInChain(
            s, [p](const ObjectShadow* x) { return x->kind == kObjectList && Addr(x->image) == p; })) {
        Cache(s) = o;
        *extra = ExtraOf(o);
        return static_cast<NativeList*>(o->native);
    }
    // A list of the application's own: the free-standing list stands for it.
    ObjectShadow* f = FreeShadow(s);
    if (!f) {
        // The shadow and its native list are allocated together; if either fails, neither is kept
        // and the list is null.
        f = static_cast<ObjectShadow*>(PrivateNew(kListShadowBytes));
        void* native = f ? PrivateNew(sizeof(NativeList)) : nullptr;
        if (!native) {
            PrivateFree(f);
            return nullptr;
        }
        std::memset(f, 0, kListShadowBytes);
        f->native = native;
        s->freeListShadow = f;
        s->freeListAddr = 0;
    }
    auto* n = static_cast<NativeList*>(f->native);
    // Lending to a new address rebuilds everything from zero with only the record's ID, e.g. lists
    // A, B, A: A's earlier items and state are not kept.
    if (s->freeListAddr != p) {
        // Lent to another list: what the glue made for the previous one goes.
        FreeNativeItems(ExtraOf(f));
        FreeOwnedCopy(ExtraOf(f));
        void* keep = f->native;
        std::memset(f, 0, kListShadowBytes);
        std::memset(n, 0, sizeof *n);
        f->native = keep;
        f->kind = kObjectList;
        n->id = Read68KUInt16(p, 0);
        s->freeListAddr = p;
    } else {
        // Same address: the native draw function is set again from whether the record's draw field
        // is nonzero, as the application may have written that field directly.
        Ui<void(NativeList*, vantor::NativeListDrawFunc)>(
            kLstSetDrawFunction, n, Read68KUInt32(p, kImgDraw) ? &ListDrawTrampoline : nullptr);
    }
    Cache(s) = f;
    *extra = ExtraOf(f);
    return n;
}

uint32_t ListImageForNative(EmulState* s, const NativeList* native) {
    // A cached free-standing shadow answers with the address it is lent to, not its own image.
    if (ObjectShadow* c = Cache(s); c && c->native == native) return c == FreeShadow(s) ? s->freeListAddr : Addr(c->image);
    // The free-standing shadow counts only while it is lent to an address.
    if (ObjectShadow* f = FreeShadow(s); f && f->native == native && s->freeListAddr) return s->freeListAddr;
    ObjectShadow* o = EachFormList(s, [native](ObjectShadow* x) { return x->native == native; });
    return o ? Addr(o->image) : 0;
}

// Walks from the current context up through its parents to the first one that knows this native
// list; without an image or a 68K callback nothing is drawn.
void ListDrawTrampoline(int16_t item, vantor::NativeUiRect* bounds, char** itemsText, NativeList* list) {
    EmulState* s = GetCurrentContext();
    EmulState* owner = nullptr;
    uint32_t image = 0;
    for (EmulState* c = s; c && !image; c = c->parent)
        if ((image = ListImageForNative(c, list))) owner = c;
    if (!image) return;
    const uint32_t callback = Read68KUInt32(image, kImgDraw);
    if (!callback) return;
    // The callback reads current and top from the record, so they are brought up to date first.
    Write68KUInt16(image, kImgCurrent, static_cast<uint16_t>(list->currentItem));
    Write68KUInt16(image, kImgTop, static_cast<uint16_t>(list->topItem));
    // An 8-byte 68K record holds the item's bounds for the callback.
    OsRecord box(8);
    if (bounds && box.Address()) {
        NativeRect r;
        std::memcpy(&r, bounds, sizeof r);
        Write68KRect(&r, box.Address());
    }
    // When the record has no items pointer but the native list has texts, a 68K copy is made on
    // the owning context's shadow for this image.
    if (itemsText && !Read68KUInt32(image, kImgItems)) {
        // The copy belongs to the shadow that stands for this image.
        ObjectShadow* o = FreeShadow(owner) && owner->freeListAddr == image
                              ? FreeShadow(owner)
                              : EachFormList(owner, [image](ObjectShadow* x) { return Addr(x->image) == image; });
        if (o) ItemsTo68K(list, ExtraOf(o), image);
    }
    // The callback runs on the current 68K stack; D3 holds the item number meanwhile.
    const uint32_t saved = s->D[3];
    s->D[3] = static_cast<uint16_t>(item);
    // Arguments go below A7 with the item number at the lowest address, then the bounds pointer,
    // then the items pointer: 2 + 4 + 4 = 10 bytes.
    Write68KUInt32(s->A[7] - 4, 0, Read68KUInt32(image, kImgItems));
    Write68KUInt32(s->A[7] - 8, 0, box.Address());
    Write68KUInt16(s->A[7] - 10, 0, static_cast<uint16_t>(item));
    Call68KCode(s, callback, 10);
    // D3 is restored after the callback.
    s->D[3] = saved;
}

// Handles selectors 19, 20, 21, 22 and 27 and answers false for all others; when the list cannot
// be resolved it still answers true without setting a result.
bool ListAccessorSelector(EmulState* s, uint16_t selector) {
    if (selector != 19 && selector != 20 && selector != 21 && selector != 22 && selector != 27) return false;
    ListArg l(s, 0);
    if (!l.native) return true;
    switch (selector) {
        case 19:
            SetResultD0UInt8(s, l.native->font);
            break;
        case 20:
            // Setting the font changes both the native list and the image.
            l.native->font = U8(s, 4);
            Write68KInt8(l.image, kImgFont, l.native->font);
            break;
        case 21:
            // The items pointer is read from the image, so it is whatever the application or the
            // glue last put there.
            SetResultA0(s, Read68KUInt32(l.image, kImgItems));
            break;
        case 22: {
            const bool on = U8(s, 4) != 0;
            // The search flag is set or cleared in both the native list and the image's attribute
            // word.
            l.native->attr = static_cast<uint16_t>(on ? l.native->attr | vantor::kListSearch
                                                      : l.native->attr & ~vantor::kListSearch);
            const uint16_t attr = Read68KUInt16(l.image, kImgAttr);
            Write68KUInt16(l.image, kImgAttr, static_cast<uint16_t>(on ? attr | kImgSearch : attr & ~kImgSearch));
            break;
        }
        default:
            // Selector 27 answers the 68K draw callback stored in the image.
            SetResultA0(s, Read68KUInt32(l.image, kImgDraw));
            break;
    }
    return true;
}

void ListGlueInstall(TrapHandler* t) {
    // Each trap slot gets its handler; V1.0 and V2.0 forms of the category calls have slots of
    // their own.
    t[0x1B1] = ListOnly<kLstDrawList, true>;
    t[0x1B2] = ListOnly<kLstEraseList>;
    t[0x1BA] = ListTo16<kLstGetNumberOfItems>;
    t[0x1B3] = ListTo16<kLstGetSelection>;
    t[0x1B4] = TrapLstGetSelectionText;
    t[0x41B] = ListTo16<kLstGetTopItem>;
    t[0x2FF] = ListTo16<kLstGetVisibleItems>;
    t[0x1B5] = TrapLstHandleEvent;
    t[0x1B9] = TrapLstMakeItemVisible;
    t[0x32E] = TrapLstNewList;
    t[0x1BB] = TrapLstPopupList;
    t[0x2FB] = TrapLstScrollList;
    t[0x1B0] = TrapLstSetDrawFunction;
    t[0x1B6] = TrapLstSetHeight;
    t[0x1B8] = TrapLstSetListChoices;
    t[0x1BC] = TrapLstSetPosition;
    t[0x1B7] = TrapLstSetSelection;
    t[0x2B5] = TrapLstSetTopItem;
    t[0x2C3] = TrapCategoryCreateList;
    t[0x101] = TrapCategoryCreateListV10;
    t[0x322] = TrapCategoryEdit;
    t[0x2C5] = TrapCategoryEditV20;
    t[0x105] = TrapCategoryEditV10;
    t[0x103] = TrapCategoryFind;
    t[0x2C4] = TrapCategoryFreeList;
    t[0x102] = TrapCategoryFreeListV10;
    t[0x104] = TrapCategoryGetName;
    t[0x107] = TrapCategoryGetNext;
    t[0x2FC] = TrapCategoryInitialize;
    t[0x2C6] = TrapCategorySelect;
    t[0x106] = TrapCategorySelectV10;
    t[0x301] = TrapCategorySetName;
    t[0x108] = TrapCategorySetTriggerLabel;
    t[0x109] = TrapCategoryTruncateName;
}

}  // namespace morvel
