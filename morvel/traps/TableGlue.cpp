/*
 * Carries the 68K table traps over to the native UI library's table calls. Each trap finds the
 * table's object shadow from the 68K image address in its first argument, calls the UI slot with
 * the native table, and writes the result to D0, to A0 or through 68K out-pointers. After its
 * image, each shadow keeps the column count and three per-column arrays of 68K procedures;
 * TableImageFill must lay these out before any trap or trampoline reads them. Setting a draw, load
 * or save procedure hands the library a trampoline. That trampoline finds the shadow again from
 * the native table and runs the stored 68K procedure on the owning context's stack. Bounds are
 * copied from the image to the native table before drawing and before reading bounds.
 */
#include "morvel/traps/TableGlue.h"

#include <cstring>

#include "common/module/UiSlots.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/EventGlue.h"
#include "morvel/traps/FieldGlue.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
namespace ui = vantor::uislot;

constexpr const char* kFile = "Table68K";
constexpr uint16_t kObjectTable = 3;
constexpr uint16_t kObjectList = 2;
// Indexes into the three procedure arrays, in the same order as the three pointer words that head
// the shadow words.
constexpr uint32_t kProcDraw = 0, kProcLoad = 1, kProcSave = 2;

template <typename Sig, typename... A>
auto Ui(uint16_t slotNumber, A... args) {
    return UiImport().Call<Sig>(slotNumber, args...);
}

// After the image: the three array pointers, the column count the arrays were made for, then the
// arrays. The count and the arrays' places are the glue's own, never read from the image, which
// the application may write: a column count raised there moves no bound.
constexpr uint32_t kColumnsWord = 3, kArraysWord = 4;
// The words begin straight after the kTableImageBytes bytes of the image.
uint32_t* ShadowWords(ObjectShadow* o) { return reinterpret_cast<uint32_t*>(ImageBytes(o) + kTableImageBytes); }
uint32_t* ProcArray(ObjectShadow* o, uint32_t which) {
    uint32_t* words = ShadowWords(o);
    // The arrays lie back to back, each as long as the column count. For example, with 5 columns
    // the draw array starts at word 4, the load array at word 9 and the save array at word 14, so
    // the load entry for column 2 is word 11.
    return words + kArraysWord + which * words[kColumnsWord];
}
uint16_t ShadowColumns(ObjectShadow* o) { return static_cast<uint16_t>(ShadowWords(o)[kColumnsWord]); }

// The table shadow whose image is at `image` (or whose native table is `native`) in the chain.
ObjectShadow* FindShadow(EmulState* s, uint32_t image, const void* native, EmulState** owner = nullptr) {
    return ObjectShadowInChain(
        s,
        [image, native](const ObjectShadow* o) {
            // A non-zero image selects by image address, otherwise by native pointer, so callers
            // pass image 0 to search by native table.
            return o->kind == kObjectTable && (image ? Addr(o->image) == image : o->native == native);
        },
        owner);
}

// A null 68K pointer yields null silently. A non-null pointer with no table shadow reports an
// error and also yields null, so the trap then skips its UI call and answers 0.
ObjectShadow* TableShadowFromArg(EmulState* s, uint32_t offset) {
    const uint32_t image = GetArgPtr(s, offset);
    if (!image) return nullptr;
    ObjectShadow* o = FindShadow(s, image, nullptr);
    if (!o) ErrDisplayFileLineMsg(kFile, 235, "Form object (table) not found");
    return o;
}
void* TableFromArg(EmulState* s, uint32_t offset) {
    ObjectShadow* o = TableShadowFromArg(s, offset);
    return o ? o->native : nullptr;
}

// The shadow of a native table the UI library calls back about: among the shadows made so far,
// else made now in the active form's shadow.
ObjectShadow* TableShadowForNative(void* table, EmulState** owner) {
    EmulState* s = GetCurrentContext();
    if (!s) return nullptr;
    // The chain search sets *owner to the context holding the shadow it found.
    if (ObjectShadow* o = FindShadow(s, 0, table, owner)) return o;
    void* form = Ui<ui::Form*()>(ui::FrmGetActiveForm);
    FormShadow* shadow = form ? FormShadowFindNativeInChain(s, form, owner) : nullptr;
    if (!shadow) {
        ErrDisplayFileLineMsg(kFile, 279, "No active form/shadow");
        return nullptr;
    }
    // The new shadow is made in the context that owns the form's shadow, at the table's object
    // index in that form. A shadow of another kind at that index yields null, so the trampoline
    // runs no 68K code.
    const uint16_t index = Ui<uint16_t(ui::Form*, void*)>(ui::FrmGetObjectIndexFromPtr, form, table);
    ObjectShadow* o = ShadowTableAlloc(*owner, shadow, index);
    return o && o->kind == kObjectTable ? o : nullptr;
}

uint32_t Procedure(ObjectShadow* o, uint32_t which, int16_t column) {
    // The column comes from the UI library and is checked against the shadow's own count. A column
    // outside 0..count-1, or no shadow, gives 0, and the trampolines then return without calling
    // 68K code.
    if (!o || column < 0 || column >= ShadowColumns(o)) return 0;
    return ProcArray(o, which)[column];
}

// ---- trap shapes: (table, then 16-bit row/column arguments) ----

template <uint16_t Slot>
void Tbl(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0)) Ui<void(ui::Table*)>(Slot, t);
}
template <uint16_t Slot>
void TblTo16(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    SetResultD0UInt16(s, t ? Ui<uint16_t(ui::Table*)>(Slot, t) : 0);
}
template <uint16_t Slot>
void TblTo8(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    SetResultD0UInt8(s, t ? Ui<uint8_t(ui::Table*)>(Slot, t) : 0);
}
template <uint16_t Slot, typename Row = int16_t>
void Tbl16(EmulState* s, uint16_t) {
    // Row defaults to signed; TblInsertRow and TblRemoveRow are installed with uint16_t.
    if (void* t = TableFromArg(s, 0)) Ui<void(ui::Table*, Row)>(Slot, t, I16(s, 4));
}
template <uint16_t Slot>
void Tbl16To16(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    SetResultD0UInt16(s, t ? Ui<uint16_t(ui::Table*, int16_t)>(Slot, t, I16(s, 4)) : 0);
}
template <uint16_t Slot>
void Tbl16To8(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    SetResultD0UInt8(s, t ? Ui<uint8_t(ui::Table*, int16_t)>(Slot, t, I16(s, 4)) : 0);
}
template <uint16_t Slot>
void Tbl16To32(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    SetResultD0UInt32(s, t ? Ui<uint32_t(ui::Table*, int16_t)>(Slot, t, I16(s, 4)) : 0);
}
template <uint16_t Slot>
void Tbl16x2(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0)) Ui<void(ui::Table*, int16_t, int16_t)>(Slot, t, I16(s, 4), I16(s, 6));
}
template <uint16_t Slot>
void Tbl16x2To16(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    // The slot's signed result is stored as its 16-bit pattern, so -1 reaches D0 as 0xFFFF.
    SetResultD0UInt16(s, t ? Ui<int16_t(ui::Table*, int16_t, int16_t)>(Slot, t, I16(s, 4), I16(s, 6)) : 0);
}
template <uint16_t Slot>
void Tbl16x2To8(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    SetResultD0UInt8(s, t ? Ui<uint8_t(ui::Table*, int16_t, int16_t)>(Slot, t, I16(s, 4), I16(s, 6)) : 0);
}
template <uint16_t Slot>
void Tbl16x2ToPtr(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    SetResultA0(s, t ? Addr(Ui<void*(ui::Table*, int16_t, int16_t)>(Slot, t, I16(s, 4), I16(s, 6))) : 0);
}
// (table, 16-bit, 8-bit)
template <uint16_t Slot>
void Tbl16And8(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0)) Ui<void(ui::Table*, int16_t, uint8_t)>(Slot, t, I16(s, 4), U8(s, 6));
}
// (table, 16-bit, 16-bit value)
template <uint16_t Slot>
void Tbl16And16(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0)) Ui<void(ui::Table*, int16_t, uint16_t)>(Slot, t, I16(s, 4), U16(s, 6));
}
// (table, row, column, 8-bit)
template <uint16_t Slot>
void Tbl16x2And8(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0))
        Ui<void(ui::Table*, int16_t, int16_t, uint8_t)>(Slot, t, I16(s, 4), I16(s, 6), U8(s, 8));
}
// (table, row, column, 16-bit)
template <uint16_t Slot>
void Tbl16x2And16(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0))
        Ui<void(ui::Table*, int16_t, int16_t, int16_t)>(Slot, t, I16(s, 4), I16(s, 6), I16(s, 8));
}

void TrapTblHasScrollBar(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0)) Ui<void(ui::Table*, uint8_t)>(ui::TblHasScrollBar, t, U8(s, 4));
}
void TrapTblSetRowData(EmulState* s, uint16_t) {
    if (void* t = TableFromArg(s, 0))
        Ui<void(ui::Table*, int16_t, uint32_t)>(ui::TblSetRowData, t, I16(s, 4), U32(s, 6));
}
// Out-values through null 68K pointers are skipped.
void TrapTblFindRowData(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    // The row is written back even when nothing is found or the table is missing. It is then 0
    // unless the library set it.
    int16_t row = 0;
    const uint8_t found =
        t ? Ui<uint8_t(ui::Table*, uint32_t, int16_t*)>(ui::TblFindRowData, t, U32(s, 4), &row) : 0;
    if (uint32_t p = GetArgPtr(s, 8)) Write68KUInt16(p, 0, static_cast<uint16_t>(row));
    SetResultD0UInt8(s, found);
}
void TrapTblFindRowID(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    int16_t row = 0;
    const uint8_t found =
        t ? Ui<uint8_t(ui::Table*, uint16_t, int16_t*)>(ui::TblFindRowID, t, U16(s, 4), &row) : 0;
    // The row ID is 16 bits, so the out-pointer sits at offset 6 rather than 8.
    if (uint32_t p = GetArgPtr(s, 6)) Write68KUInt16(p, 0, static_cast<uint16_t>(row));
    SetResultD0UInt8(s, found);
}
void TrapTblGetSelection(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    int16_t row = 0, column = 0;
    const uint8_t selected =
        t ? Ui<uint8_t(ui::Table*, int16_t*, int16_t*)>(ui::TblGetSelection, t, &row, &column) : 0;
    // The row and column out-pointers are at offsets 4 and 8, each 4-byte 68K pointer.
    if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt16(p, 0, static_cast<uint16_t>(row));
    if (uint32_t p = GetArgPtr(s, 8)) Write68KUInt16(p, 0, static_cast<uint16_t>(column));
    SetResultD0UInt8(s, selected);
}
void TrapTblGetItemBounds(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    const uint32_t out = GetArgPtr(s, 8);
    // Nothing is written when either the table or the out-pointer is missing.
    if (!t || !out) return;
    NativeRect r{};
    Ui<void(ui::Table*, int16_t, int16_t, ui::Rect*)>(ui::TblGetItemBounds, t, I16(s, 4), I16(s, 6), &r);
    Write68KRect(&r, out);
}
void TrapTblGetBounds(EmulState* s, uint16_t) {
    ObjectShadow* o = TableShadowFromArg(s, 0);
    const uint32_t out = GetArgPtr(s, 4);
    if (!o) return;
    // The sync runs even with a null out-pointer, so the native table takes the image's bounds;
    // the bounds returned are therefore those the image holds.
    TableImageSync(o);
    if (!out) return;
    NativeRect r{};
    Ui<void(ui::Table*, ui::Rect*)>(ui::TblGetBounds, o->native, &r);
    Write68KRect(&r, out);
}
void TrapTblSetBounds(EmulState* s, uint16_t) {
    ObjectShadow* o = TableShadowFromArg(s, 0);
    const uint32_t in = GetArgPtr(s, 4);
    if (!o || !in) return;
    // CheckedMem covers the 8 bytes of the 68K rectangle before it is read and copied.
    CheckedMem(s, in, 8);
    NativeRect r{};
    Read68KRect(&r, in);
    Ui<void(ui::Table*, const ui::Rect*)>(ui::TblSetBounds, o->native, &r);
    // The raw 68K bytes go into the image as well. Without this, the next TableImageSync would
    // restore the old image bounds over the ones just set.
    std::memcpy(ImageBytes(o) + kTableImageBounds, Mem(in), 8);
}
// Drawing first takes the bounds 68K code may have written into the image.
template <uint16_t Slot>
void TblSyncThen(EmulState* s, uint16_t) {
    ObjectShadow* o = TableShadowFromArg(s, 0);
    if (!o) return;
    TableImageSync(o);
    Ui<void(ui::Table*)>(Slot, o->native);
}
void TrapTblHandleEvent(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    vantor::SysEventType event{};
    // A null event pointer leaves a zeroed event, which is still handed to the library.
    if (uint32_t p = GetArgPtr(s, 4)) EventToARM(s, &event, p);
    SetResultD0UInt8(s,
                     t ? Ui<uint8_t(ui::Table*, vantor::SysEventType*)>(ui::TblHandleEvent, t, &event) : 0);
}
void TrapTblGetCurrentField(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    void* field = t ? Ui<void*(ui::Table*)>(ui::TblGetCurrentField, t) : nullptr;
    // The native field is mapped back to the 68K field image that the application knows.
    SetResultA0(s, field ? FieldTableEditImage(s, field) : 0);
}
// An item pointer that is a 68K list pointer (a list's shadow image) becomes the native list: a
// list item of the table refers to a native list.
void TrapTblSetItemPtr(EmulState* s, uint16_t) {
    void* t = TableFromArg(s, 0);
    if (!t) return;
    const uint32_t p = GetArgPtr(s, 8);
    auto listOf = [s](uint32_t image) -> uint32_t {
        const ObjectShadow* list = ObjectShadowInChain(
            s, [image](const ObjectShadow* o) { return o->kind == kObjectList && Addr(o->image) == image; });
        // An address with no list shadow is passed through unchanged as the item pointer; a null
        // address stays null.
        return list ? Addr(list->native) : image;
    };
    Ui<void(ui::Table*, int16_t, int16_t, void*)>(ui::TblSetItemPtr, t, I16(s, 4), I16(s, 6),
                                                  Ptr<void>(p ? listOf(p) : 0));
}

// TblSet{CustomDraw,LoadData,SaveData}Procedure: only a column the table had when its shadow was
// made has a procedure slot; the UI library gets a callback for no other column.
template <uint16_t Slot, uint32_t Which>
void TblSetProcedure(EmulState* s, uint16_t) {
    ObjectShadow* o = TableShadowFromArg(s, 0);
    const int16_t column = I16(s, 4);
    const uint32_t procedure = GetArgPtr(s, 6);
    // An out-of-range column is neither stored nor passed to the library.
    if (!o || column < 0 || column >= ShadowColumns(o)) return;
    // The 68K procedure is stored before the library call so that a callback made during that call
    // already finds it.
    ProcArray(o, Which)[column] = procedure;
    // Each callback goes to the library as the type its entry takes.
    if constexpr (Which == kProcDraw) {
        Ui<void(ui::Table*, int16_t, ui::TableDrawProc)>(Slot, o->native, column,
                                                         procedure ? &TableDrawTrampoline : nullptr);
    } else if constexpr (Which == kProcLoad) {
        Ui<void(ui::Table*, int16_t, ui::TableLoadProc)>(Slot, o->native, column,
                                                         procedure ? &TableLoadTrampoline : nullptr);
    } else {
        Ui<void(ui::Table*, int16_t, ui::TableSaveProc)>(Slot, o->native, column,
                                                         procedure ? &TableSaveTrampoline : nullptr);
    }
}

}  // namespace

// Each column adds 12 bytes: one 4-byte entry in each of the three procedure arrays.
uint32_t TableShadowSize(void* table) {
    return 108 + 12u * Ui<uint16_t(ui::Table*)>(ui::TblGetNumberOfColumns, table);
}

void TableImageFill(ObjectShadow* o) {
    const uint32_t image = Addr(o->image);
    const uint16_t columns = Ui<uint16_t(ui::Table*)>(ui::TblGetNumberOfColumns, o->native);
    NativeRect bounds{};
    Ui<void(ui::Table*, ui::Rect*)>(ui::TblGetBounds, o->native, &bounds);
    // Fields go into the image in 68K byte order through the Write68K helpers.
    Write68KUInt16(image, 0, o->id);
    Write68KRect(&bounds, image + kTableImageBounds);
    Write68KUInt16(image, 10, 0);
    Write68KUInt16(image, kTableImageColumns, columns);
    Write68KUInt16(image, kTableImageRows, Ui<uint16_t(ui::Table*)>(ui::TblGetNumberOfRows, o->native));
    Write68KUInt16(image, kTableImageTopRow, Ui<uint16_t(ui::Table*)>(ui::TblGetTopRow, o->native));
    // The three procedure arrays follow their pointers, zeroed.
    uint32_t* words = ShadowWords(o);
    // This must come before the pointer loop, because ProcArray reads the column count from this
    // word to place the second and third arrays.
    words[kColumnsWord] = columns;
    for (uint32_t which = 0; which < 3; ++which) words[which] = Addr(ProcArray(o, which));
    // All three arrays are zeroed (12 bytes per column), so no column has a procedure until one is
    // set.
    std::memset(words + kArraysWord, 0, 12u * columns);
}

void TableImageSync(ObjectShadow* o) {
    NativeRect bounds{};
    // The image bounds may have been changed by 68K code since the fill or the last TblSetBounds.
    Read68KRect(&bounds, Addr(o->image) + kTableImageBounds);
    Ui<void(ui::Table*, const ui::Rect*)>(ui::TblSetBounds, o->native, &bounds);
}

// The UI's rectangle is laid out as NativeRect.
void TableDrawTrampoline(void* table, int16_t row, int16_t column, const ui::Rect* uiBounds) {
    const auto* bounds = reinterpret_cast<const NativeRect*>(uiBounds);
    EmulState* owner = nullptr;
    ObjectShadow* o = TableShadowForNative(table, &owner);
    // Procedure answers 0 for a null shadow, so owner is never dereferenced when no shadow was
    // found.
    const uint32_t procedure = Procedure(o, kProcDraw, column);
    if (!procedure) return;
    OsRecord rect(8);
    // If the 8-byte record cannot be allocated, the procedure receives a null bounds pointer.
    if (bounds && rect.Address()) Write68KRect(bounds, rect.Address());
    // Arguments are placed below A7 with the first at the lowest address: the table image at
    // A7-12, then the row, the column and the bounds pointer at A7-4. The 12 is their total byte
    // count.
    Write68KUInt32(owner->A[7] - 4, 0, rect.Address());
    Write68KUInt16(owner->A[7] - 6, 0, static_cast<uint16_t>(column));
    Write68KUInt16(owner->A[7] - 8, 0, static_cast<uint16_t>(row));
    Write68KUInt32(owner->A[7] - 12, 0, Addr(o->image));
    Call68KCode(owner, procedure, 12);
}

uint16_t TableLoadTrampoline(void* table, int16_t row, int16_t column, uint8_t editable, void** handle,
                             int16_t* offset, int16_t* size, void* field) {
    EmulState* owner = nullptr;
    ObjectShadow* o = TableShadowForNative(table, &owner);
    const uint32_t procedure = Procedure(o, kProcLoad, column);
    if (!procedure) return 0;
    // Buffers the procedure fills; one it leaves untouched answers 0.
    OsRecord buffers(12);
    if (!buffers.Address()) return 0;
    // The 12-byte record holds the size at +0, the offset at +4 and the handle at +8, and the
    // procedure receives pointers to these.
    const uint32_t sizeBuffer = buffers.Address(), offsetBuffer = sizeBuffer + 4,
                   handleBuffer = sizeBuffer + 8;
    const uint32_t a7 = owner->A[7];
    // Stack layout from A7-26 up: table image, row, column, editable, then pointers to the handle,
    // offset and size, and the field image at A7-4, 26 bytes in all.
    Write68KUInt32(a7 - 4, 0, field ? FieldTableEditImage(owner, field) : 0);
    Write68KUInt32(a7 - 8, 0, sizeBuffer);
    Write68KUInt32(a7 - 12, 0, offsetBuffer);
    Write68KUInt32(a7 - 16, 0, handleBuffer);
    // The 8-bit flag occupies a 16-bit stack slot with the value in its high, first-addressed
    // byte.
    Write68KUInt16(a7 - 18, 0, static_cast<uint16_t>(editable << 8));
    Write68KUInt16(a7 - 20, 0, static_cast<uint16_t>(column));
    Write68KUInt16(a7 - 22, 0, static_cast<uint16_t>(row));
    Write68KUInt32(a7 - 26, 0, Addr(o->image));
    Call68KCode(owner, procedure, 26);
    // Results are read back after the call; null native out-pointers are skipped. The size and
    // offset are read as 16 bits from the start of their 4-byte slots.
    if (handle) *handle = Ptr<void>(Read68KUInt32(handleBuffer, 0));
    if (offset) *offset = static_cast<int16_t>(Read68KUInt16(offsetBuffer, 0));
    if (size) *size = static_cast<int16_t>(Read68KUInt16(sizeBuffer, 0));
    // The answer is the low 16 bits of the owner's D0 after the procedure returns.
    return static_cast<uint16_t>(owner->D[0]);
}

uint8_t TableSaveTrampoline(void* table, int16_t row, int16_t column) {
    EmulState* owner = nullptr;
    ObjectShadow* o = TableShadowForNative(table, &owner);
    const uint32_t procedure = Procedure(o, kProcSave, column);
    if (!procedure) return 0;
    // Stack layout: table image at A7-8, row at A7-4, column at A7-2, 8 bytes in all.
    Write68KUInt16(owner->A[7] - 2, 0, static_cast<uint16_t>(column));
    Write68KUInt16(owner->A[7] - 4, 0, static_cast<uint16_t>(row));
    Write68KUInt32(owner->A[7] - 8, 0, Addr(o->image));
    Call68KCode(owner, procedure, 8);
    // The answer is the low byte of D0.
    return static_cast<uint8_t>(owner->D[0]);
}

// Each handler is stored at its trap's index in the table; entries not named here keep whatever
// they held.
void TableGlueInstall(TrapHandler* t) {
    // Drawing and redrawing go through TblSyncThen so that image bounds written by 68K code take
    // effect first.
    t[0x1CA] = TblSyncThen<ui::TblDrawTable>;
    t[0x1E8] = TblTo8<ui::TblEditing>;
    t[0x1CB] = Tbl<ui::TblEraseTable>;
    t[0x1F2] = TrapTblFindRowData;
    t[0x1EF] = TrapTblFindRowID;
    t[0x1DA] = TrapTblGetBounds;
    t[0x1F1] = Tbl16To16<ui::TblGetColumnSpacing>;
    t[0x1DC] = Tbl16To16<ui::TblGetColumnWidth>;
    t[0x1E9] = TrapTblGetCurrentField;
    t[0x1CD] = TrapTblGetItemBounds;
    t[0x31E] = Tbl16x2To8<ui::TblGetItemFont>;
    t[0x1CF] = Tbl16x2To16<ui::TblGetItemInt>;
    t[0x3AA] = Tbl16x2ToPtr<ui::TblGetItemPtr>;
    t[0x1F0] = TblTo16<ui::TblGetLastUsableRow>;
    t[0x1D4] = TblTo16<ui::TblGetNumberOfRows>;
    t[0x451] = TblTo16<ui::TblGetNumberOfColumns>;
    t[0x1F3] = Tbl16To32<ui::TblGetRowData>;
    t[0x1EB] = Tbl16To16<ui::TblGetRowHeight>;
    t[0x1DD] = Tbl16To16<ui::TblGetRowID>;
    t[0x1E1] = TrapTblGetSelection;
    t[0x452] = TblTo16<ui::TblGetTopRow>;
    t[0x1ED] = Tbl16x2<ui::TblGrabFocus>;
    t[0x1CC] = TrapTblHandleEvent;
    t[0x2E6] = TrapTblHasScrollBar;
    t[0x1E2] = Tbl16<ui::TblInsertRow, uint16_t>;
    t[0x1DF] = Tbl16<ui::TblMarkRowInvalid>;
    t[0x1E0] = Tbl<ui::TblMarkTableInvalid>;
    t[0x1E5] = TblSyncThen<ui::TblRedrawTable>;
    t[0x1E7] = Tbl<ui::TblReleaseFocus>;
    t[0x1E3] = Tbl16<ui::TblRemoveRow, uint16_t>;
    t[0x1E4] = Tbl16To8<ui::TblRowInvalid>;
    t[0x3D2] = Tbl16To8<ui::TblRowMasked>;
    t[0x1D7] = Tbl16To8<ui::TblRowSelectable>;
    t[0x1E6] = Tbl16To8<ui::TblRowUsable>;
    t[0x1CE] = Tbl16x2<ui::TblSelectItem>;
    t[0x2EC] = TrapTblSetBounds;
    t[0x2D8] = Tbl16And8<ui::TblSetColumnEditIndicator>;
    t[0x3D0] = Tbl16And8<ui::TblSetColumnMasked>;
    t[0x1F5] = Tbl16And16<ui::TblSetColumnSpacing>;
    t[0x1EA] = Tbl16And8<ui::TblSetColumnUsable>;
    t[0x1EC] = Tbl16And16<ui::TblSetColumnWidth>;
    t[0x1D5] = TblSetProcedure<ui::TblSetCustomDrawProcedure, kProcDraw>;
    t[0x31F] = Tbl16x2And8<ui::TblSetItemFont>;
    t[0x1D0] = Tbl16x2And16<ui::TblSetItemInt>;
    t[0x1EE] = TrapTblSetItemPtr;
    t[0x1D1] = Tbl16x2And8<ui::TblSetItemStyle>;
    t[0x1D8] = TblSetProcedure<ui::TblSetLoadDataProcedure, kProcLoad>;
    t[0x1F4] = TrapTblSetRowData;
    t[0x1DB] = Tbl16And16<ui::TblSetRowHeight>;
    t[0x1DE] = Tbl16And16<ui::TblSetRowID>;
    t[0x3D1] = Tbl16And8<ui::TblSetRowMasked>;
    t[0x1D6] = Tbl16And8<ui::TblSetRowSelectable>;
    t[0x2E5] = Tbl16And8<ui::TblSetRowStaticHeight>;
    t[0x1D3] = Tbl16And8<ui::TblSetRowUsable>;
    t[0x1D9] = TblSetProcedure<ui::TblSetSaveDataProcedure, kProcSave>;
    t[0x453] = Tbl16x2<ui::TblSetSelection>;
    t[0x1D2] = Tbl<ui::TblUnhighlightSelection>;
}

}  // namespace morvel
