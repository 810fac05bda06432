/*
 * Implements the 68K bitmap traps by moving between 68K-format bitmaps in emulated memory and the
 * OS's native bitmaps. A native bitmap reaches 68K code through a shadow: a list entry per context
 * whose image is a 68K header filled from the native record. A raw bitmap is a 68K header that
 * RawBitmapRead checks against the memory holding it. Each trap first resolves its bitmap argument
 * with BitmapFromArg, which finds a shadow or a header marked native. It then either calls the OS
 * through a slot or answers from the raw header. Drawing and bitmap-window traps turn a raw bitmap
 * into a temporary native record with BitmapFromArgTranslated. A bitmap window keeps that record
 * in a keyed record until BitmapWindowRelease. Shadows and keyed records hang from two list heads
 * in the context and are dropped together by BitmapShadowsFreeAll.
 */
#include "morvel/traps/BitmapGlue.h"

#include <algorithm>
#include <cstring>

#include "common/module/NativeUi.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"
#include "morvel/traps/WindowGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
using vantor::NativeBitmap;

// Name passed to ErrDisplayFileLineMsg with each message this file shows.
constexpr const char* kFile = "Bitmap68K";
constexpr uint16_t kErrNoMemory = 0x0503, kErrBadBitmap = 0x0502;
// Stored in the kind field of every shadow that BitmapShadowBuild makes.
constexpr uint16_t kShadowKind = 0xFFFF;
// Kinds of KeyedRecord; RecordFree releases a kind-5 record's data as a translation and any other
// kind's data with MemChunkFree.
constexpr uint32_t kKindColorTable = 3, kKindWindowBitmap = 5;
// Bit of the version byte (offset 9) that marks a header as a native record; 68K versions accepted
// by RawBitmapRead are 0 to 3, so they never carry it.
constexpr uint8_t kNativeVersionMark = 0x80;

// 68K bitmap flags.
constexpr uint16_t kCompressed = 0x8000, kHasColorTable = 0x4000, kHasTransparency = 0x2000,
                   kIndirect = 0x1000, kDirectColor = 0x0400, kIndirectColorTable = 0x0200;

// The first bitmapShadows slot of the context's lists, reinterpreted as the head of the doubly
// linked shadow list; slot 1 holds the keyed-record list.
BitmapShadow*& Head(EmulState* s) { return *reinterpret_cast<BitmapShadow**>(&Lists(s).bitmapShadows[0]); }

// Records keyed by native bitmap: colour-table copies (kind 3) and translations that a bitmap
// window keeps (kind 5).
struct KeyedRecord {
    // Singly linked, newest first, because RecordAdd pushes at the head.
    KeyedRecord* next;
    uint32_t kind;
    // The native bitmap for colour-table copies; TrapWinCreateBitmapWindow and BitmapWindowRelease
    // use the native window for kind 5.
    void* key;
    // For kind 3 a MemPtrNew copy of the table with a big-endian count; for kind 5 the translated
    // bitmap the window draws from.
    void* data;
};
KeyedRecord*& Records(EmulState* s) { return *reinterpret_cast<KeyedRecord**>(&Lists(s).bitmapShadows[1]); }

// Linear scan that returns the newest matching record, or null.
KeyedRecord* RecordFind(EmulState* s, uint32_t kind, const void* key) {
    for (KeyedRecord* r = Records(s); r; r = r->next)
        if (r->kind == kind && r->key == key) return r;
    return nullptr;
}
// Returns null without touching the list when PrivateNew fails, so the caller still owns `data`
// and must free it.
KeyedRecord* RecordAdd(EmulState* s, uint32_t kind, void* key, void* data) {
    auto* r = static_cast<KeyedRecord*>(PrivateNew(sizeof(KeyedRecord)));
    if (!r) return nullptr;
    *r = {Records(s), kind, key, data};
    Records(s) = r;
    return r;
}
// Unlinks the record if it is in the list, then frees its data by kind and the record itself, so
// `record` is dangling afterwards.
void RecordFree(EmulState* s, KeyedRecord* record) {
    for (KeyedRecord** r = &Records(s); *r; r = &(*r)->next)
        if (*r == record) {
            *r = record->next;
            break;
        }
    if (record->kind == kKindWindowBitmap)
        BitmapTranslationFree(static_cast<NativeBitmap*>(record->data));
    else if (record->data)
        sys::MemChunkFree(record->data);
    PrivateFree(record);
}

// Reads the version byte of a 68K header; set only when the mark bit is present.
bool IsNativeVersion(uint32_t p) { return (Read68KInt8(p, 9) & kNativeVersionMark) != 0; }

// Versions 0 to 2 keep transparency as a flag plus an index byte, which the shadow image mirrors
// both ways.
bool Older(const NativeBitmap* b) { return (b->version & 0x7F) < 3; }

// Fills a shadow's 68K header from the native record. For older versions the transparency flag and
// index are copied, so a version-2 bitmap with transparent index 5 gets flags 0x2000 and byte 12 =
// 5; a version-3 one gets flags 0 and index 0. The version byte and the word at offset 10 are
// always written as zero.
void ImageFill(const NativeBitmap* b, uint32_t image) {
    Write68KUInt16(image, 0, b->width);
    Write68KUInt16(image, 2, b->height);
    Write68KUInt16(image, 4, b->rowBytes);
    Write68KUInt16(image, 6, Older(b) && (b->flags & vantor::kNativeBmpHasTransparency) ? 0x2000 : 0);
    Write68KInt8(image, 8, b->pixelSize);
    Write68KInt8(image, 9, 0);
    Write68KUInt16(image, 10, 0);
    Write68KInt8(image, 12, Older(b) ? b->transparentIndex : 0);
}

// Forwards to SysCall with the signature given as Sig, so each call site states the OS slot's
// types.
template <typename Sig, typename... A>
auto Sys(uint16_t slotNumber, A... args) {
    return SysCall<Sig>(slotNumber, args...);
}

// A native colour table (u16 count in host order, then the 4-byte entries) from a 68K one; null
// for none, no memory, or a table that does not lie whole in the caller's memory (`bad` set).
void* ColorTableToNative(const EmulState* s, uint32_t p, bool* bad) {
    *bad = false;
    // No table pointer means no table and no error.
    if (!p) return nullptr;
    // An odd address gets no room, so its table is reported bad instead of being read.
    const uint32_t room = (p & 1) ? 0 : BitmapExtent(s, p);
    // The count word and all its 4-byte entries must fit; a table counting 16 entries needs 66
    // bytes, so a 64-byte chunk sets `bad`.
    if (room < 2 || 2 + 4u * Read68KUInt16(p, 0) > room) {
        *bad = true;
        return nullptr;
    }
    const uint16_t count = Read68KUInt16(p, 0);
    auto* t = static_cast<uint8_t*>(sys::MemPtrNew(2 + 4u * count));
    // Running out of memory leaves `bad` false, so TrapBmpCreate then asks the OS for a bitmap
    // with no table.
    if (!t) return nullptr;
    // The count is stored in host order while the entries are copied byte for byte; the caller
    // frees the result with MemChunkFree.
    std::memcpy(t, &count, 2);
    if (count) std::memmove(t + 2, Mem(p) + 2, 4u * count);
    return t;
}

// The next bitmap of a raw bitmap's family; 0 at its end.
uint32_t RawNext(const RawBitmap& b) {
    // Versions 1 and 2 hold the distance to the next bitmap in 4-byte words at offset 10, so a
    // value of 12 gives p + 48.
    if (b.version == 1 || b.version == 2) {
        const uint16_t words = Read68KUInt16(b.p, 10);
        return words ? b.p + 4u * words : 0;
    }
    // Version 3 holds a 32-bit byte offset at offset 20.
    if (b.version == 3) {
        const uint32_t offset = Read68KUInt32(b.p, 20);
        return offset ? b.p + offset : 0;
    }
    // Version 0 has no link, so its family ends with it.
    return 0;
}

// ---- traps ----

void TrapBmpCreate(EmulState* s, uint16_t) {
    // Arguments: width at 0, height at 2, depth at 4, colour table at 6, error pointer at 10.
    bool badTable = false;
    void* table = ColorTableToNative(s, GetArgPtr(s, 6), &badTable);
    uint16_t err = badTable ? kErrBadBitmap : 0;
    // A bad table fails the call before the OS sees it.
    NativeBitmap* b = badTable ? nullptr
                               : Sys<NativeBitmap*(int16_t, int16_t, uint8_t, void*, uint16_t*)>(
                                     slot::BmpCreate, I16(s, 0), I16(s, 2), U8(s, 4), table, &err);
    // The native table copy is released as soon as the OS call returns.
    if (table) sys::MemChunkFree(table);
    uint32_t result = 0;
    if (b && err == 0) {
        // The bitmap reaches 68K code only through a shadow image; with none, the new native
        // bitmap is deleted and the call reports kErrNoMemory with a null result.
        result = BitmapShadowBuild(s, b);
        if (!result) {
            Sys<uint16_t(NativeBitmap*)>(slot::BmpDelete, b);
            err = kErrNoMemory;
        }
    }
    // The error word is written only when the caller passed a place for it.
    if (uint32_t e = GetArgPtr(s, 10)) Write68KUInt16(e, 0, err);
    SetResultA0(s, result);
}

void TrapBmpDelete(EmulState* s, uint16_t) {
    // No sync: the image's transparency need not reach a bitmap about to be deleted.
    BitmapShadow* shadow = BitmapShadowFind68K(s, GetArgPtr(s, 0), false);
    if (!shadow) {
        SetResultD0UInt16(s, kErrBadBitmap);
        return;
    }
    // A bitmap the OS keeps (a window draws into it) keeps its shadow too.
    NativeBitmap* const native = shadow->native;
    // When the OS refuses, the shadow stays so the 68K handle remains usable.
    const uint16_t err = Sys<uint16_t(NativeBitmap*)>(slot::BmpDelete, native);
    // Every context on the thread lets go of its shadow of the bitmap, whichever instance deleted it.
    if (!err)
        for (EmulState* c : NestedContexts())
            if (BitmapShadow* b = BitmapShadowFindNative(c, native)) BitmapShadowFree(c, b);
    SetResultD0UInt16(s, err);
}

void TrapBmpCompress(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    // Compression applies only to native bitmaps; a raw one gets kErrBadBitmap.
    BitmapFromArg(s, 0, &native);
    SetResultD0UInt16(s, native ? Sys<uint16_t(NativeBitmap*, uint8_t)>(slot::BmpCompress, native, U8(s, 4))
                                : kErrBadBitmap);
}

void TrapBmpGetBits(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, 0, &native);
    RawBitmap raw;
    // A native bitmap answers with the OS's bits address; a raw one with its inline bits or its
    // indirect pointer, and 0 when its header fails the checks.
    if (native)
        SetResultA0(s, Addr(Sys<void*(NativeBitmap*)>(slot::BmpGetBits, native)));
    else
        SetResultA0(s, RawBitmapRead(s, p, &raw) ? raw.bits : 0);
}

void TrapBmpGetColortable(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, 0, &native);
    if (!native) {
        RawBitmap raw;
        SetResultA0(s, RawBitmapRead(s, p, &raw) ? raw.colorTable : 0);
        return;
    }
    // A null table from the OS gives a null result.
    const auto* table = Sys<const uint8_t*(NativeBitmap*)>(slot::BmpGetColortable, native);
    if (!table) {
        SetResultA0(s, 0);
        return;
    }
    uint16_t count;
    std::memcpy(&count, table, 2);
    // One 68K copy per bitmap, kept while the count stays the same.
    KeyedRecord* r = RecordFind(s, kKindColorTable, native);
    // The copy's count was stored big-endian by the last call; a different count frees the copy
    // and makes a new one of the right size.
    if (r && Read68KUInt16(Addr(r->data), 0) != count) {
        RecordFree(s, r);
        r = nullptr;
    }
    if (!r) {
        void* copy = sys::MemPtrNew(2 + 4u * count);
        // If the record cannot be added the new copy is freed, and the call returns null.
        if (copy && !(r = RecordAdd(s, kKindColorTable, native, copy))) sys::MemChunkFree(copy);
        if (!r) {
            SetResultA0(s, 0);
            return;
        }
    }
    // Entries are refreshed on every call, so later changes in the native table show in the copy.
    Write68KUInt16(Addr(r->data), 0, count);
    std::memcpy(static_cast<uint8_t*>(r->data) + 2, table + 2, 4u * count);
    SetResultA0(s, Addr(r->data));
}

// Sizes: native bitmaps from the OS, raw ones computed from their header.
enum class Size { Whole, Bits, ColorTable };
// One handler for BmpSize, BmpBitsSize and BmpColortableSize, chosen at compile time.
template <Size What>
void TrapSize(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, 0, &native);
    if (native) {
        if constexpr (What == Size::Whole) SetResultD0UInt32(s, Sys<uint32_t(NativeBitmap*)>(slot::BmpSize, native));
        if constexpr (What == Size::Bits) SetResultD0UInt32(s, Sys<uint32_t(NativeBitmap*)>(slot::BmpBitsSize, native));
        if constexpr (What == Size::ColorTable)
            SetResultD0UInt16(s, Sys<uint16_t(NativeBitmap*)>(slot::BmpColortableSize, native));
        return;
    }
    RawBitmap raw{};
    const bool ok = RawBitmapRead(s, p, &raw);
    // Whole size of a raw bitmap: an inline version-2 bitmap with a 10-byte table has bitsOffset
    // 26, and rowBytes 4 by height 8 adds 32 for 58; with indirect bits only the 4-byte pointer is
    // added, giving 30.
    if constexpr (What == Size::Whole) SetResultD0UInt32(s, ok ? raw.bitsOffset + (raw.flags & kIndirect ? 4 : raw.bitsSize) : 0);
    if constexpr (What == Size::Bits) SetResultD0UInt32(s, ok ? raw.bitsSize : 0);
    if constexpr (What == Size::ColorTable) SetResultD0UInt16(s, ok ? static_cast<uint16_t>(raw.colorTableSize) : 0);
}

// Data size goes to the pointer at 4 and header size to the pointer at 8.
void TrapBmpGetSizes(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, 0, &native);
    InOut32 data(GetArgPtr(s, 4)), header(GetArgPtr(s, 8));
    if (native) {
        Sys<void(NativeBitmap*, uint32_t*, uint32_t*)>(slot::BmpGetSizes, native, data.Native(), header.Native());
    } else if (RawBitmap raw{}; RawBitmapRead(s, p, &raw)) {
        data.value = raw.bitsSize;
        // The header size counts the 4-byte bits pointer of an indirect bitmap but never the bits.
        header.value = raw.bitsOffset + (raw.flags & kIndirect ? 4 : 0);
    }
    // Both outputs are written back even when the bitmap is neither native nor readable.
    data.WriteBack();
    header.WriteBack();
}

void TrapBmpGetDimensions(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, 0, &native);
    InOut16 width(GetArgPtr(s, 4)), height(GetArgPtr(s, 8)), rowBytes(GetArgPtr(s, 12));
    if (native) {
        Sys<void(NativeBitmap*, int16_t*, int16_t*, uint16_t*)>(slot::BmpGetDimensions, native,
                                                             width.Native<int16_t>(), height.Native<int16_t>(),
                                                             rowBytes.Native());
    } else if (RawBitmap raw{}; RawBitmapRead(s, p, &raw)) {
        // Raw values come straight from the header, so a malformed bitmap writes nothing new.
        width.value = raw.width;
        height.value = raw.height;
        rowBytes.value = raw.rowBytes;
    }
    width.WriteBack();
    height.WriteBack();
    rowBytes.WriteBack();
}

void TrapBmpGetBitDepth(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, 0, &native);
    RawBitmap raw{};
    // A raw version-0 bitmap reports depth 1, since RawBitmapRead forces it.
    SetResultD0UInt8(s, native                      ? Sys<uint8_t(NativeBitmap*)>(slot::BmpGetBitDepth, native)
                        : RawBitmapRead(s, p, &raw) ? raw.pixelSize
                                                 : 0);
}

void TrapBmpGetNextBitmap(EmulState* s, uint16_t) {
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, 0, &native);
    if (native) {
        // BitmapResultA0 reuses an existing shadow of the next bitmap or builds one.
        BitmapResultA0(s, Sys<NativeBitmap*(NativeBitmap*)>(slot::BmpGetNextBitmap, native));
        return;
    }
    RawBitmap raw{};
    // An unreadable header yields 0, as does the end of a family.
    SetResultA0(s, RawBitmapRead(s, p, &raw) ? RawNext(raw) : 0);
}

// WinDrawBitmap and WinPaintBitmap: a raw bitmap is translated for the call.
template <uint16_t Slot>
void DrawBitmap(EmulState* s, uint16_t) {
    // The bitmap is at argument 0, x at 4 and y at 6; nothing is drawn when the bitmap resolves to
    // null.
    bool allocated = false;
    NativeBitmap* b = BitmapFromArgTranslated(s, 0, &allocated);
    if (b) Sys<void(const NativeBitmap*, int16_t, int16_t)>(Slot, b, I16(s, 4), I16(s, 6));
    // A translation lives only for the draw call.
    if (allocated) BitmapTranslationFree(b);
}

void TrapWinGetBitmap(EmulState* s, uint16_t) {
    // The window's native bitmap is returned through its shadow, built on first use.
    BitmapResultA0(
        s, static_cast<NativeBitmap*>(Sys<void*(vantor::NativeWindow*)>(slot::WinGetBitmap, WindowFromArg(s, 0))));
}

// Arguments: bitmap at 0, error pointer at 4.
void TrapWinCreateBitmapWindow(EmulState* s, uint16_t) {
    bool allocated = false;
    NativeBitmap* b = BitmapFromArgTranslated(s, 0, &allocated);
    uint16_t err = 0;
    void* window = b ? Sys<vantor::NativeWindow*(void*, uint16_t*)>(slot::WinCreateBitmapWindow, b, &err) : nullptr;
    if (!b) err = kErrBadBitmap;
    // On success the window keeps the translation in a kind-5 record keyed by the window, freed
    // later by BitmapWindowRelease; on any failure the translation is freed here.
    if (allocated && (err || !window || !RecordAdd(s, kKindWindowBitmap, window, b))) BitmapTranslationFree(b);
    // The window handle is returned only when the OS reported no error.
    const uint32_t handle = err == 0 ? WindowTo68K(s, window) : 0;
    if (uint32_t e = GetArgPtr(s, 4)) Write68KUInt16(e, 0, err);
    SetResultA0(s, handle);
}

// ---- HighDensityDispatch ----

void HighDensityBitmap(EmulState* s, uint16_t selector);

// Version 3 stores its density at offset 14. A version-2 bitmap whose word at offset 14 is 8
// reports 144, and all others report 72.
uint16_t RawDensity(const RawBitmap& b) {
    if (b.version >= 3) return Read68KUInt16(b.p, 14);
    return b.version == 2 && Read68KUInt16(b.p, 14) == 8 ? 144 : 72;
}

void TrapHighDensityDispatch(EmulState* s, uint16_t) {
    // The selector is the low 16 bits of D2; window selectors are tried first and the rest go to
    // the bitmap handler.
    const uint16_t selector = static_cast<uint16_t>(s->D[2]);
    if (WindowHighDensitySelector(s, selector)) return;
    HighDensityBitmap(s, selector);
}

}  // namespace

// Maps accessor selectors 3, 4 and 5 to high-density selectors 2, 5 and 6; any other selector
// returns false and is left to other handlers.
bool BitmapAccessorSelector(EmulState* s, uint16_t selector) {
    // Compression type, transparent value and setting it, as the high-density selectors 2, 5, 6.
    if (selector < 3 || selector > 5) return false;
    HighDensityBitmap(s, selector == 3 ? 2 : selector == 4 ? 5 : 6);
    return true;
}

namespace {

// Each case sets its own result; selectors 0 to 7 and 15 take a bitmap at argument 0, resolved
// once up front.
void HighDensityBitmap(EmulState* s, uint16_t selector) {
    NativeBitmap* native = nullptr;
    uint32_t p = 0;
    RawBitmap raw{};
    bool rawOk = false;
    if (selector <= 7 || selector == 15) {
        p = BitmapFromArg(s, 0, &native);
        // rawOk is false for native bitmaps and for headers that fail RawBitmapRead, so raw
        // branches may test it alone.
        rawOk = !native && RawBitmapRead(s, p, &raw);
    }
    switch (selector) {
        // Next bitmap of the family at any density.
        case 0:
            if (native) {
                BitmapResultA0(s, Sys<NativeBitmap*(NativeBitmap*)>(slot::BmpGetNextBitmapAnyDensity, native));
            } else {
                uint32_t next = rawOk ? RawNext(raw) : 0;
                // When the next header is at an even address with 16 readable bytes and the word
                // at offset 8 is 0x01FF, the 16 bytes are skipped and the bitmap after them is
                // returned.
                if (next && !(next & 1) && BitmapExtent(s, next) >= 16 && Read68KUInt16(next, 8) == 0x01FF)
                    next += 16;  // a family marker
                SetResultA0(s, next);
            }
            return;
        case 1:
            // A raw version is 0 to 3 only, because RawBitmapRead rejects higher bytes, including
            // marked ones that were not taken as native.
            SetResultD0UInt8(s, native ? Sys<uint8_t(NativeBitmap*)>(slot::BmpGetVersion, native)
                                       : rawOk ? raw.version : 0);
            return;
        case 2:
            // 0xFF means uncompressed; a compressed version-1 bitmap reports 0, as it has no
            // compression-type byte.
            SetResultD0UInt8(s, native                            ? Sys<uint8_t(NativeBitmap*)>(slot::BmpGetCompressionType, native)
                                : !rawOk || !(raw.flags & kCompressed) ? 0xFF
                                : raw.version > 1                      ? raw.compressionType
                                                                       : 0);
            return;
        case 3:
            // Raw densities come from RawDensity.
            SetResultD0UInt16(s, native ? Sys<uint16_t(NativeBitmap*)>(slot::BmpGetDensity, native)
                                        : rawOk ? RawDensity(raw) : 0);
            return;
        // Gets the transparent value through the pointer at argument 4 and returns whether there
        // is one.
        case 5: {
            InOut32 value(GetArgPtr(s, 4));
            uint8_t has = 0;
            if (native) {
                has = Sys<uint8_t(NativeBitmap*, uint32_t*)>(slot::BmpGetTransparentValue, native, value.Native());
            } else if (rawOk && raw.version >= 2 && (raw.flags & kHasTransparency)) {
                has = 1;
                if (raw.version == 3) {
                    // Version 3 keeps a 32-bit value at offset 16.
                    value.value = Read68KUInt32(p, 16);
                } else if (raw.pixelSize >= 9 && raw.directColor) {
                    // The transparent colour of the direct-colour information, as RGB 5-6-5.
                    const uint32_t c = raw.directColor + 4;
                    // Packs the top 5, 6 and 5 bits of bytes 1 to 3 of that information: bytes
                    // 0x78, 0x40 and 0x20 give (15 << 11) | (16 << 5) | 4 = 0x7A04.
                    value.value = static_cast<uint32_t>((Read68KInt8(c, 1) >> 3) << 11 |
                                                        (Read68KInt8(c, 2) >> 2) << 5 | Read68KInt8(c, 3) >> 3);
                } else {
                    // Otherwise the index byte at offset 12.
                    value.value = Read68KInt8(p, 12);
                }
            }
            // The output is written back even when there is no transparency.
            value.WriteBack();
            SetResultD0UInt8(s, has);
            return;
        }
        // Sets the density given at argument 4.
        case 4: {
            const uint16_t density = U16(s, 4);
            if (native) {
                SetResultD0UInt16(s, Sys<uint16_t(NativeBitmap*, uint16_t)>(slot::BmpSetDensity, native, density));
                return;
            }
            // A raw version-3 bitmap takes a density the OS lists.
            bool listed = false;
            // Only raw version-3 bitmaps store a density; other raw versions get kErrBadBitmap.
            if (rawOk && raw.version == 3) {
                uint16_t walk = 0;
                for (int i = 0; i < 16 && !listed; ++i) {
                    // Walks the OS's list through `walk`, at most 16 steps, stopping when the OS
                    // returns an error or the density is found.
                    if (Sys<uint16_t(uint16_t*)>(slot::HighDensitySel16, &walk) != 0) break;
                    listed = walk == density;
                }
            }
            if (listed) Write68KUInt16(p, 14, density);
            SetResultD0UInt16(s, listed ? 0 : kErrBadBitmap);
            return;
        }
        // Sets the transparent value from argument 4; 0xFFFFFFFF clears transparency.
        case 6: {
            const uint32_t value = U32(s, 4);
            if (native) {
                const uint16_t err =
                    Sys<uint16_t(NativeBitmap*, uint32_t)>(slot::BmpSetTransparentValue, native, value);
                // Older native bitmaps keep transparency in their record, so the flag and index
                // are set here too and the shadow image is refilled so 68K code reads the new
                // values.
                if (Older(native)) {
                    const bool clear = value == 0xFFFFFFFFu;
                    native->flags = static_cast<uint16_t>(clear ? native->flags & ~vantor::kNativeBmpHasTransparency
                                                                : native->flags | vantor::kNativeBmpHasTransparency);
                    native->transparentIndex = clear ? 0 : static_cast<uint8_t>(value);
                    if (BitmapShadow* b = BitmapShadowFindNative(s, native)) ImageFill(native, Addr(b->image));
                }
                SetResultD0UInt16(s, err);
                return;
            }
            // A raw version below 3 holds only an index byte, so a value such as 0x100 is refused
            // with a message and no result.
            if (!rawOk || (raw.version < 3 && value != 0xFFFFFFFFu && value > 0xFF)) {
                ErrDisplayFileLineMsg(kFile, 2480, "BmpSetTransparentValue: invalid transparent color");
                return;
            }
            // The flag word at offset 6 is updated in the raw header itself.
            uint16_t flags = Read68KUInt16(p, 6);
            flags = value == 0xFFFFFFFFu ? static_cast<uint16_t>(flags & ~kHasTransparency)
                                         : static_cast<uint16_t>(flags | kHasTransparency);
            Write68KUInt16(p, 6, flags);
            if (value != 0xFFFFFFFFu) {
                if (raw.version == 3)
                    Write68KUInt32(p, 16, value);
                else
                    Write68KInt8(p, 12, static_cast<uint8_t>(value));
            }
            return;
        }
        // Makes a version-3 bitmap from the bitmap at 0, density at 4, bits at 6 and colour table
        // at 10.
        case 7: {
            bool allocated = false;
            NativeBitmap* b = BitmapFromArgTranslated(s, 0, &allocated);
            // The new bitmap draws from the given bits: rows of the bitmap's size.
            const uint32_t bits = GetArgPtr(s, 6);
            // The given bits must be readable for row bytes times height bytes, at least 1, before
            // the OS is handed them; rowBytes 8 and height 0 check a single byte.
            if (b && bits && !RangeUsable(s, bits, std::max(Product(b->rowBytes, b->height), 1u), Access::kRead)) {
                if (allocated) BitmapTranslationFree(b);
                InvalidPointer(s, bits);
            }
            bool badTable = false;
            void* table = ColorTableToNative(s, GetArgPtr(s, 10), &badTable);
            // A null source or a bad table gives a null result without calling the OS.
            NativeBitmap* made = b && !badTable ? Sys<NativeBitmap*(NativeBitmap*, uint16_t, void*, void*)>(
                                      slot::BmpCreateVersion3, b, U16(s, 4), Ptr(bits), table)
                                : nullptr;
            if (table) sys::MemChunkFree(table);
            if (allocated) BitmapTranslationFree(b);
            // The new bitmap is returned through a shadow; without one it is deleted and the
            // result is 0.
            const uint32_t image = made ? BitmapShadowBuild(s, made) : 0;
            if (made && !image) Sys<uint16_t(NativeBitmap*)>(slot::BmpDelete, made);
            SetResultA0(s, image);
            return;
        }
        // Tiled paint of the bitmap at 0 within the rectangle at 4; a null rectangle pointer is
        // passed on as null.
        case 15: {
            bool allocated = false;
            NativeBitmap* b = BitmapFromArgTranslated(s, 0, &allocated);
            NativeRect r{};
            const uint32_t rp = GetArgPtr(s, 4);
            if (rp) Read68KRect(&r, rp);
            const vantor::NativeUiRect tiled = ToUiRect(r);
            if (b)
                Sys<void(const void*, const vantor::NativeUiRect*)>(slot::WinPaintTiledBitmap, b,
                                                                     rp ? &tiled : nullptr);
            if (allocated) BitmapTranslationFree(b);
            return;
        }
        // Selectors 8 to 14 and above 15 end here with a message and no result set.
        default:
            ErrDisplayFileLineMsg(kFile, 2590, "Unknown HighDensityDispatch request:", selector);
            return;
    }
}

}  // namespace

// ---- raw 68K bitmaps ----

uint32_t BitmapExtent(const EmulState* s, uint32_t p) {
    // Readable bytes from p, narrowed to an OS chunk's requested size when p starts one: 4096
    // readable bytes in a 40-byte chunk give 40.
    if (!p) return 0;
    const uint32_t area = UsableBytes(s, p, Access::kRead);
    // A chunk of the OS's that starts at p bounds it to the bytes it was asked for.
    const uint32_t chunk = area ? sys::MemPtrSize(Ptr<void>(p)) : 0;
    return chunk ? std::min(area, chunk) : area;
}

// Fills `out` only on success; every offset is checked against the memory before it is read. A
// version-1 bitmap with an inline 2-entry table has its table at 16, size 10, bits at 26, and with
// rowBytes 2 and height 3 needs 32 bytes.
bool RawBitmapRead(const EmulState* s, uint32_t p, RawBitmap* out) {
    // Every field is read only once the memory holding the bitmap is known to reach it.
    const uint32_t limit = (p & 1) ? 0 : BitmapExtent(s, p);
    // 16 bytes hold the header of versions 0 to 2; version 3 is checked against 24 below.
    if (limit < 16) return false;
    RawBitmap b{};
    b.p = p;
    b.width = Read68KUInt16(p, 0);
    b.height = Read68KUInt16(p, 2);
    b.rowBytes = Read68KUInt16(p, 4);
    b.flags = Read68KUInt16(p, 6);
    b.pixelSize = Read68KInt8(p, 8);
    b.version = Read68KInt8(p, 9);
    // Rejects versions above 3, which include any header with the native mark.
    if (b.version > 3) return false;
    if (b.version == 0) b.pixelSize = 1;
    // Versions below 3 have no indirect colour table, so that flag is dropped before it can steer
    // the layout.
    if (b.version < 3) b.flags &= static_cast<uint16_t>(~kIndirectColorTable);
    b.compressionType = b.version >= 2 ? Read68KInt8(p, 13) : 0;
    b.headerSize = b.version == 3 ? 24 : 16;
    if (b.headerSize > limit) return false;
    uint32_t at = b.headerSize;
    if (b.flags & kHasColorTable) {
        if (b.flags & kIndirectColorTable) {
            if (at + 4 > limit) return false;
            b.colorTable = Read68KUInt32(p, at);
            at += 4;
            const uint32_t room = (b.colorTable & 1) ? 0 : BitmapExtent(s, b.colorTable);
            // The indirect table is checked in its own memory, not the bitmap's.
            if (room < 2 || 4u * Read68KUInt16(b.colorTable, 0) + 2 > room) return false;
            // The table's own size, though only its pointer lies in the bitmap.
            b.colorTableSize = 4u * Read68KUInt16(b.colorTable, 0) + 2;
        } else {
            if (at + 2 > limit) return false;
            b.colorTable = p + at;
            b.colorTableSize = 4u * Read68KUInt16(p, at) + 2;
            at += b.colorTableSize;
            if (at > limit) return false;
        }
    }
    // Only versions below 3 carry the 8 bytes of direct-colour information.
    if (b.version < 3 && (b.flags & kDirectColor)) {
        b.directColor = p + at;
        at += 8;
        if (at > limit) return false;
    }
    b.bitsOffset = at;
    // Inline bits may use the rest of the bitmap's memory.
    uint32_t room = limit - at;
    b.bits = p + at;
    if (b.flags & kIndirect) {
        if (at + 4 > limit) return false;
        b.bits = Read68KUInt32(p, at);
        // Indirect bits are measured in the memory their pointer falls in.
        room = BitmapExtent(s, b.bits);
    }
    // The bits must lie whole in the same memory: the compressed data as its size word (which
    // counts itself) says, plain bits row bytes times height.
    if (b.flags & kCompressed) {
        const uint32_t word = b.version >= 3 ? 4 : 2;
        // The size word is read from the bits, so odd bits are rejected; version 3 uses a 32-bit
        // word.
        if ((b.bits & 1) || room < word) return false;
        b.bitsSize = word == 4 ? Read68KUInt32(b.bits, 0) : Read68KUInt16(b.bits, 0);
        // A size below its own word or beyond the memory fails the read.
        if (b.bitsSize < word || b.bitsSize > room) return false;
    } else {
        // Computed in 32 bits, so 0xFFFF row bytes by 0xFFFF rows does not wrap.
        b.bitsSize = uint32_t{b.rowBytes} * b.height;
        if (b.bitsSize > room) return false;
    }
    *out = b;
    return true;
}

// Writes a 68K header of the native bitmap into a 24-byte buffer in emulated memory, built only
// from the OS's answers; returns kErrBadBitmap for a version above 3 and leaves the outputs unset.
uint16_t BitmapTo68KImage(NativeBitmap* b, uint8_t* header, uint16_t* flagsOut, bool* version3) {
    std::memset(header, 0, 24);
    const uint32_t image = Addr(header);
    const uint8_t version = Sys<uint8_t(NativeBitmap*)>(slot::BmpGetVersion, b);
    if (version > 3) return kErrBadBitmap;
    int16_t width = 0, height = 0;
    uint16_t rowBytes = 0;
    Sys<void(NativeBitmap*, int16_t*, int16_t*, uint16_t*)>(slot::BmpGetDimensions, b, &width, &height, &rowBytes);
    Write68KUInt16(image, 0, static_cast<uint16_t>(width));
    Write68KUInt16(image, 2, static_cast<uint16_t>(height));
    Write68KUInt16(image, 4, rowBytes);
    uint32_t transparent = 0;
    const bool hasTransparency = Sys<uint8_t(NativeBitmap*, uint32_t*)>(slot::BmpGetTransparentValue, b, &transparent);
    const uint8_t compression = Sys<uint8_t(NativeBitmap*)>(slot::BmpGetCompressionType, b);
    uint16_t flags = 0;
    if (hasTransparency) flags |= kHasTransparency;
    // 0xFF from the OS means uncompressed.
    if (compression != 0xFF) flags |= kCompressed;
    if (Sys<uint16_t(NativeBitmap*)>(slot::BmpColortableSize, b)) flags |= kHasColorTable;
    if (b->flags & vantor::kNativeBmpDirectColor) flags |= kDirectColor;
    Write68KUInt16(image, 6, flags);
    Write68KInt8(image, 8, Sys<uint8_t(NativeBitmap*)>(slot::BmpGetBitDepth, b));
    Write68KInt8(image, 9, version);
    if (version < 3) {
        // Versions below 3 take an index byte and a compression byte, each written only when it
        // applies.
        if (hasTransparency) Write68KInt8(image, 12, static_cast<uint8_t>(transparent));
        if (compression != 0xFF) Write68KInt8(image, 13, compression);
    } else {
        // Version 3 stores its header size, 24, at offset 10.
        Write68KInt8(image, 10, 24);
        Write68KInt8(image, 11, reinterpret_cast<const vantor::NativeBitmapV3*>(b)->pixelFormat);
        Write68KInt8(image, 13, compression);
        Write68KUInt16(image, 14, Sys<uint16_t(NativeBitmap*)>(slot::BmpGetDensity, b));
        Write68KUInt32(image, 16, transparent);
    }
    *flagsOut = flags;
    *version3 = version == 3;
    return 0;
}

namespace {

// A native bitmap as one self-contained 68K bitmap: its 68K header, its colour table (the count
// big-endian), its direct-colour information, then its bits as the OS reports them. Empty when the
// OS's answers do not make one that fits a clipboard item.
std::vector<uint8_t> NativeClipboardImage(NativeBitmap* b) {
    // Written through the 68K accessors, which take only memory the OS hands out.
    OsRecord headerRecord(24);
    // The header must be in OS-given memory because the 68K writers take emulated addresses.
    uint8_t* header = headerRecord.Data();
    uint16_t flags = 0;
    bool version3 = false;
    if (!header || BitmapTo68KImage(b, header, &flags, &version3) != 0) return {};
    const uint32_t headerSize = version3 ? 24 : 16;
    uint32_t tableSize = 0;
    const uint8_t* table = nullptr;
    if (flags & kHasColorTable) {
        tableSize = Sys<uint16_t(NativeBitmap*)>(slot::BmpColortableSize, b);
        table = Sys<const uint8_t*(NativeBitmap*)>(slot::BmpGetColortable, b);
        uint16_t count = 0;
        if (table) std::memcpy(&count, table, 2);
        // The reported size must match the table's own count, so a 10-byte table needs a count of
        // 2.
        if (!table || tableSize != 2 + 4u * count) return {};
    }
    const uint32_t direct = !version3 && (flags & kDirectColor) ? 8 : 0;
    uint32_t bitsSize = 0, before = 0;
    Sys<void(NativeBitmap*, uint32_t*, uint32_t*)>(slot::BmpGetSizes, b, &bitsSize, &before);
    const auto* bits = static_cast<const uint8_t*>(Sys<void*(NativeBitmap*)>(slot::BmpGetBits, b));
    const uint64_t size = uint64_t{headerSize} + tableSize + direct + bitsSize;
    // Bits reported with a size but no address, or a total beyond 0xFFFF bytes, give an empty
    // image.
    if ((bitsSize && !bits) || size > 0xFFFF) return {};
    std::vector<uint8_t> out(static_cast<size_t>(size));
    uint8_t* at = out.data();
    std::memcpy(at, header, headerSize);
    at += headerSize;
    if (tableSize) {
        std::memcpy(at, table, tableSize);
        // The table was copied with its host-order count; the count is rewritten big-endian from
        // the size, so 10 bytes give 2.
        Write68KUInt16(Addr(at), 0, static_cast<uint16_t>((tableSize - 2) / 4));
        at += tableSize;
    }
    if (direct) {
        // The native bitmap keeps its direct-colour information after its header and colour table.
        std::memcpy(at, reinterpret_cast<const uint8_t*>(b) + headerSize + tableSize, direct);
        at += direct;
    }
    if (bitsSize) std::memcpy(at, bits, bitsSize);
    return out;
}

}  // namespace

// Flattens a bitmap into one self-contained 68K image: a shadow goes through the native path, a
// raw bitmap has its indirect table and bits pulled inline.
std::vector<uint8_t> BitmapClipboardImage(EmulState* s, uint32_t p) {
    if (BitmapShadow* shadow = BitmapShadowFind68K(s, p, true)) return NativeClipboardImage(shadow->native);
    RawBitmap b{};
    if (!RawBitmapRead(s, p, &b)) return {};
    // Only the table's own bytes are counted, wherever the table lies.
    const uint32_t table = b.colorTable ? 4u * Read68KUInt16(b.colorTable, 0) + 2 : 0;
    const uint32_t direct = b.directColor ? 8 : 0;
    const uint32_t size = b.headerSize + table + direct + b.bitsSize;
    if (size > 0xFFFF) return {};
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), Mem(p), b.headerSize);
    const uint32_t image = Addr(out.data());
    // The table and bits now follow the header, so the indirect flags are cleared.
    Write68KUInt16(image, 6, static_cast<uint16_t>(b.flags & ~(kIndirect | kIndirectColorTable)));
    // The family link is zeroed so the image stands alone: offset 20 for version 3, offset 10 for
    // versions 1 and 2.
    if (b.version == 3) Write68KUInt32(image, 20, 0);
    else if (b.version > 0) Write68KUInt16(image, 10, 0);
    if (table) std::memcpy(out.data() + b.headerSize, Mem(b.colorTable), table);
    if (direct) std::memcpy(out.data() + b.headerSize + table, Mem(b.directColor), direct);
    // Bits of no size may lie at a null indirect pointer.
    if (b.bitsSize) std::memcpy(out.data() + b.headerSize + table + direct, Mem(b.bits), b.bitsSize);
    return out;
}

// Returns a native bitmap as is with `allocated` false; a readable raw one becomes a new record
// the caller releases with BitmapTranslationFree when `allocated` is set.
NativeBitmap* BitmapFromArgTranslated(EmulState* s, uint32_t offset, bool* allocated) {
    *allocated = false;
    NativeBitmap* native = nullptr;
    const uint32_t p = BitmapFromArg(s, offset, &native);
    if (native || !p) return native;
    RawBitmap raw{};
    if (!RawBitmapRead(s, p, &raw) || raw.width == 0) return nullptr;
    // Drawing reads whole rows: a row must hold the width's pixels at a depth the screen knows.
    const uint8_t depth = raw.pixelSize;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return nullptr;
    // A row must hold the width's pixels: width 10 at depth 4 needs 40 bits, so rowBytes of at
    // least 5.
    if (uint32_t{raw.rowBytes} * 8 < uint32_t{raw.width} * depth) return nullptr;
    // The OS takes colour tables of at most 256 entries.
    const uint16_t count = raw.colorTable ? Read68KUInt16(raw.colorTable, 0) : 0;
    if (count > 256) return nullptr;
    // The native record: the header in host order, the colour table and direct-colour information
    // copied, and a pointer to the bits, which stay where they are. A colour table held through a
    // pointer is copied after the record with its count in host order, and the record points to it.
    const bool indirectTable = raw.colorTable && (raw.flags & kIndirectColorTable);
    // Bytes between header and bits: an inline table, an indirect table's pointer, and any
    // direct-colour information.
    const uint32_t extra = raw.bitsOffset - raw.headerSize;
    const uint32_t tableCopy = indirectTable ? 2 + 4u * count : 0;
    // An inline 2-entry version-2 table gives bitsOffset 26 and size 30; an indirect one gives
    // bitsOffset 20 plus the table copy placed after the bits pointer at 24.
    const uint32_t size = raw.bitsOffset + 4 + tableCopy;
    auto* out = static_cast<uint8_t*>(sys::MemPtrNew(size));
    if (!out) return nullptr;
    std::memset(out, 0, size);
    auto* b = reinterpret_cast<NativeBitmap*>(out);
    b->width = raw.width;
    b->height = raw.height;
    b->rowBytes = raw.rowBytes;
    // Always indirect, since the bits stay in 68K memory and only their address is stored.
    uint16_t flags = vantor::kNativeBmpIndirect;
    if (raw.flags & kCompressed) flags |= vantor::kNativeBmpCompressed;
    if (raw.flags & kHasColorTable) flags |= vantor::kNativeBmpHasColorTable;
    if (raw.flags & kHasTransparency) flags |= vantor::kNativeBmpHasTransparency;
    if (raw.flags & kDirectColor) flags |= vantor::kNativeBmpDirectColor;
    if (raw.flags & kIndirectColorTable) flags |= vantor::kNativeBmpIndirectColorTable;
    b->flags = flags;
    b->pixelSize = raw.pixelSize;
    // The version keeps kNativeVersionMark set.
    b->version = static_cast<uint8_t>(raw.version | kNativeVersionMark);
    if (raw.version < 3) {
        b->transparentIndex = Read68KInt8(p, 12);
        b->compressionType = raw.compressionType;
    } else {
        auto* v3 = reinterpret_cast<vantor::NativeBitmapV3*>(out);
        v3->headerSize = 24;
        v3->pixelFormat = Read68KInt8(p, 11);
        v3->compressionType = raw.compressionType;
        v3->density = Read68KUInt16(p, 14);
        v3->transparentValue = Read68KUInt32(p, 16);
    }
    if (extra) {
        // The inline table keeps its big-endian count until it is rewritten below.
        std::memcpy(out + raw.headerSize, Mem(p) + raw.headerSize, extra);
        if (indirectTable) {
            uint8_t* table = out + raw.bitsOffset + 4;
            std::memcpy(table, &count, 2);
            std::memcpy(table + 2, Mem(raw.colorTable) + 2, 4u * count);
            const uint32_t tableAddr = Addr(table);
            // The pointer slot from the 68K header is replaced by the address of the host-order
            // copy.
            std::memcpy(out + raw.headerSize, &tableAddr, 4);
        } else if (raw.colorTable) {
            // The inline count is turned into host order.
            std::memcpy(out + raw.headerSize, &count, 2);
        }
    }
    // The bits address is stored in host order at bitsOffset, where the indirect flag tells the OS
    // to look.
    std::memcpy(out + raw.bitsOffset, &raw.bits, 4);
    *allocated = true;
    return b;
}

// Frees a record from BitmapFromArgTranslated; null is ignored.
void BitmapTranslationFree(NativeBitmap* bitmap) {
    if (bitmap) sys::MemChunkFree(bitmap);
}

// Returns the argument's address and sets `native` for a shadow image, with its transparency
// synced, or for a header marked native; otherwise the bitmap is raw.
uint32_t BitmapFromArg(EmulState* s, uint32_t offset, NativeBitmap** native) {
    const uint32_t p = GetArgPtr(s, offset);
    *native = nullptr;
    if (!p) return 0;
    if (BitmapShadow* b = BitmapShadowFind68K(s, p, true)) {
        *native = b->native;
        return p;
    }
    // A header marked native is taken for the OS's record only where the memory holds the whole
    // record of its version: the OS reads and writes all of it (a version-3 one is longer).
    if (const uint32_t extent = (p & 1) ? 0 : BitmapExtent(s, p); extent >= sizeof(NativeBitmap) && IsNativeVersion(p)) {
        // The mark bit is masked off to read the version.
        const bool v3 = (Read68KInt8(p, 9) & 0x7F) == 3;
        if (extent >= (v3 ? sizeof(vantor::NativeBitmapV3) : sizeof(NativeBitmap))) *native = Ptr<NativeBitmap>(p);
    }
    return p;
}

// Hands a native bitmap to 68K code as the address of its shadow image, building one when this
// context has none; 0 for null or when the build fails.
void BitmapResultA0(EmulState* s, NativeBitmap* native) {
    if (!native) {
        SetResultA0(s, 0);
        return;
    }
    BitmapShadow* b = BitmapShadowFindNative(s, native);
    SetResultA0(s, b ? Addr(b->image) : BitmapShadowBuild(s, native));
}

// Keeps at most one shadow per native bitmap per context: an earlier one is freed first, with its
// colour-table copies, so a stale image address stops resolving. Returns the image address, or 0
// when ShadowNew fails.
uint32_t BitmapShadowBuild(EmulState* s, NativeBitmap* native) {
    if (BitmapShadow* old = BitmapShadowFindNative(s, native)) BitmapShadowFree(s, old);
    auto* b = static_cast<BitmapShadow*>(ShadowNew(sizeof(BitmapShadow), sizeof(BitmapShadow::image)));
    if (!b) return 0;
    b->zero = 0;
    b->kind = kShadowKind;
    b->native = native;
    ImageFill(native, Addr(b->image));
    b->prev = nullptr;
    b->next = Head(s);
    if (Head(s)) Head(s)->prev = b;
    Head(s) = b;
    return Addr(b->image);
}

// With `sync`, an older native bitmap takes its transparency flag and index from the image, so the
// OS sees what 68K code wrote there.
BitmapShadow* BitmapShadowFind68K(EmulState* s, uint32_t image, bool sync) {
    for (BitmapShadow* b = Head(s); b; b = b->next) {
        if (Addr(b->image) != image) continue;
        if (sync && Older(b->native)) {
            // 68K code may have set the transparency in the image.
            if (Read68KUInt16(image, 6) & kHasTransparency) {
                b->native->flags |= vantor::kNativeBmpHasTransparency;
                b->native->transparentIndex = Read68KInt8(image, 12);
            } else {
                b->native->flags &= static_cast<uint16_t>(~vantor::kNativeBmpHasTransparency);
            }
        }
        return b;
    }
    return nullptr;
}

// Linear scan by native pointer; null when this context has no shadow of it.
BitmapShadow* BitmapShadowFindNative(EmulState* s, const NativeBitmap* native) {
    for (BitmapShadow* b = Head(s); b; b = b->next)
        if (b->native == native) return b;
    return nullptr;
}

// Unlinks the shadow, frees the colour-table copies kept for its native bitmap and then the
// shadow; the native bitmap itself is not deleted.
void BitmapShadowFree(EmulState* s, BitmapShadow* shadow) {
    if (shadow->prev)
        shadow->prev->next = shadow->next;
    else
        Head(s) = shadow->next;
    if (shadow->next) shadow->next->prev = shadow->prev;
    while (KeyedRecord* r = RecordFind(s, kKindColorTable, shadow->native)) RecordFree(s, r);
    ShadowFree(shadow);
}

// Shadows go first, taking their colour-table records; the remaining records, including window
// translations, are freed after.
void BitmapShadowsFreeAll(EmulState* s) {
    while (Head(s)) BitmapShadowFree(s, Head(s));
    while (Records(s)) RecordFree(s, Records(s));
}

// For a window with kWindowFreeBitmap set, drops this context's shadow of its bitmap; otherwise
// frees the translation a bitmap window kept. `window` must not be null.
void BitmapWindowRelease(EmulState* s, void* window) {
    auto* w = static_cast<vantor::NativeWindow*>(window);
    if (w->flags & vantor::kWindowFreeBitmap) {
        auto* bitmap = static_cast<NativeBitmap*>(Sys<void*(vantor::NativeWindow*)>(slot::WinGetBitmap, w));
        if (BitmapShadow* b = BitmapShadowFindNative(s, bitmap)) BitmapShadowFree(s, b);
    } else if (KeyedRecord* r = RecordFind(s, kKindWindowBitmap, window)) {
        RecordFree(s, r);
    }
}

// Fills the handler table, indexed by trap number; the two drawing traps share one template with
// different OS slots.
void BitmapGlueInstall(TrapHandler* t) {
    t[0x3DD] = TrapBmpCreate;
    t[0x3DE] = TrapBmpDelete;
    t[0x3DF] = TrapBmpCompress;
    t[0x376] = TrapBmpGetBits;
    t[0x3E0] = TrapBmpGetColortable;
    t[0x3E1] = TrapSize<Size::Whole>;
    t[0x3E2] = TrapSize<Size::Bits>;
    t[0x3E3] = TrapSize<Size::ColorTable>;
    t[0x455] = TrapBmpGetSizes;
    t[0x44E] = TrapBmpGetDimensions;
    t[0x44F] = TrapBmpGetBitDepth;
    t[0x450] = TrapBmpGetNextBitmap;
    t[0x3E4] = TrapWinCreateBitmapWindow;
    t[0x3A2] = TrapWinGetBitmap;
    t[0x226] = DrawBitmap<slot::WinDrawBitmap>;
    t[0x380] = DrawBitmap<slot::WinPaintBitmap>;
    t[0x3EC] = TrapHighDensityDispatch;
}

}  // namespace morvel
