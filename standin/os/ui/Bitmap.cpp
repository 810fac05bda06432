// Native bitmaps: drawn through UiDraw (the native record read into the drawing record Kez takes),
// and the bitmaps the OS makes for applications (system slots 17-28 and the queries 795-799):
// version 2 with a 16-byte header, the colour table it was given, then its bits, all white.
#include <algorithm>
#include <cstring>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StandinOs.h"
#include "standin/os/ui/UiBitmap.h"
#include "standin/os/ui/UiDraw.h"

namespace vantor::os::ui {
namespace {

// Where the parts of a native bitmap lie: its colour table (count, then entries; null for none),
// its bits (the compressed data with its size word first when compressed), and their sizes.
struct Layout {
    uint8_t version;
    uint32_t headerSize;  // the header, colour table and direct-colour information before the bits
    const uint8_t* table;
    uint32_t tableSize;
    const uint8_t* bits;
    uint32_t bitsSize;
};
// A bitmap in the OS's heaps must lie whole in its chunk (and a colour table or bits reached
// through a pointer in theirs): a header that claims more is no bitmap, so that nothing reads past
// the memory that holds it.
bool Measure(const void* bitmap, Layout* out) {
    if (!bitmap) return false;
    const auto* b = static_cast<const NativeBitmap*>(bitmap);
    const auto* p = static_cast<const uint8_t*>(bitmap);
    const uint32_t limit = ChunkExtent(bitmap);
    if (limit < sizeof(NativeBitmap)) return false;
    Layout l{};
    l.version = b->version & 0x7F;
    if (l.version > 3) return false;
    uint32_t at = l.version == 3 ? 24 : 16;
    if (at > limit) return false;
    if (b->flags & kNativeBmpHasColorTable) {
        const bool indirect = l.version == 3 && (b->flags & kNativeBmpIndirectColorTable);
        if (at + (indirect ? 4 : 2) > limit) return false;
        l.table = p + at;
        if (indirect) {
            std::memcpy(&l.table, p + at, 4);
            at += 4;
        }
        uint16_t count = 0;
        if (l.table) {
            const uint32_t room = indirect ? ChunkExtent(l.table) : limit - at;
            if (room < 2) return false;
            std::memcpy(&count, l.table, 2);
            if (count > 256 || 2 + 4u * count > room) return false;
        }
        l.tableSize = 2 + 4u * count;
        if (!indirect) at += l.tableSize;
    }
    // Below version 3 the direct-colour information follows the colour table, when there is one.
    if (l.version < 3 && (b->flags & kNativeBmpDirectColor)) at += 8;
    if (at > limit) return false;
    l.headerSize = at;
    l.bits = p + at;
    uint32_t room = limit - at;
    if (b->flags & kNativeBmpIndirect) {
        if (at + 4 > limit) return false;
        std::memcpy(&l.bits, p + at, 4);
        l.headerSize += 4;
        room = l.bits ? ChunkExtent(l.bits) : 0;
    }
    if (!l.bits) return false;
    if (b->flags & kNativeBmpCompressed) {
        const uint32_t word = l.version == 3 ? 4 : 2;
        if (room < word) return false;
        l.bitsSize = word == 4 ? ReadBE32(l.bits) : ReadBE16(l.bits);
    } else {
        l.bitsSize = uint32_t{b->rowBytes} * b->height;
    }
    if (l.bitsSize > room) return false;
    *out = l;
    return true;
}

// ---- the bitmaps the OS makes ----

constexpr uint16_t kErrParam = 0x0502, kErrNoMemory = 0x0503;

// A bitmap of the size and depth asked for, with a copy of the colour table given (a count, then
// 4-byte entries), its bits cleared.
NativeBitmap* StandinBmpCreate(int16_t width, int16_t height, uint8_t depth, void* tableRecord, uint16_t* err) {
    const auto* table = static_cast<const uint8_t*>(tableRecord);
    uint16_t count = 0;
    if (table) std::memcpy(&count, table, 2);
    const bool depthKnown = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    if (width <= 0 || height <= 0 || !depthKnown || count > 256) {
        if (err) *err = kErrParam;
        return nullptr;
    }
    const uint32_t rowBytes = (uint32_t(width) * depth + 15) / 16 * 2;
    const uint32_t tableSize = table ? 2 + 4u * count : 0;
    const uint32_t size = 16 + tableSize + rowBytes * uint32_t(height);
    auto* p = static_cast<uint8_t*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, size));
    if (!p) {
        if (err) *err = kErrNoMemory;
        return nullptr;
    }
    std::memset(p, 0, size);
    auto* b = reinterpret_cast<NativeBitmap*>(p);
    b->width = static_cast<uint16_t>(width);
    b->height = static_cast<uint16_t>(height);
    b->rowBytes = static_cast<uint16_t>(rowBytes);
    b->flags = table ? kNativeBmpHasColorTable : 0;
    b->pixelSize = depth;
    b->version = 2 | kNativeBmpVersionMark;
    b->compressionType = 0xFF;
    if (table) std::memcpy(p + 16, table, tableSize);
    // White is 0 below 16 bits and all ones in RGB 5-6-5.
    if (depth == 16) std::memset(p + 16 + tableSize, 0xFF, rowBytes * uint32_t(height));
    if (err) *err = 0;
    return b;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpCreate, StandinBmpCreate)

// A bitmap a window draws into is the window's while it stands (its own goes with it; a caller's
// must outlive it): deleting it is refused.
uint16_t StandinBmpDelete(NativeBitmap* b) {
    if (!b || WindowDrawsInto(b)) return kErrParam;
    return OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, static_cast<void*>(b));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpDelete, StandinBmpDelete)

void* StandinBmpGetBits(NativeBitmap* b) {
    Layout l;
    return Measure(b, &l) ? const_cast<uint8_t*>(l.bits) : nullptr;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetBits, StandinBmpGetBits)

const uint8_t* StandinBmpGetColortable(NativeBitmap* b) {
    Layout l;
    return Measure(b, &l) ? l.table : nullptr;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetColortable, StandinBmpGetColortable)

uint16_t StandinBmpColortableSize(NativeBitmap* b) {
    Layout l;
    return Measure(b, &l) ? static_cast<uint16_t>(l.tableSize) : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpColortableSize, StandinBmpColortableSize)

uint32_t StandinBmpBitsSize(NativeBitmap* b) {
    Layout l;
    return Measure(b, &l) ? l.bitsSize : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpBitsSize, StandinBmpBitsSize)

uint32_t StandinBmpSize(NativeBitmap* b) {
    Layout l;
    if (!Measure(b, &l)) return 0;
    return l.headerSize + ((b->flags & kNativeBmpIndirect) ? 0 : l.bitsSize);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpSize, StandinBmpSize)

void StandinBmpGetSizes(NativeBitmap* b, uint32_t* dataSize, uint32_t* headerSize) {
    Layout l{};
    const bool known = Measure(b, &l);
    if (dataSize) *dataSize = known ? l.bitsSize : 0;
    if (headerSize) *headerSize = known ? l.headerSize : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetSizes, StandinBmpGetSizes)

void StandinBmpGetDimensions(NativeBitmap* b, int16_t* width, int16_t* height, uint16_t* rowBytes) {
    if (width) *width = b ? static_cast<int16_t>(b->width) : 0;
    if (height) *height = b ? static_cast<int16_t>(b->height) : 0;
    if (rowBytes) *rowBytes = b ? b->rowBytes : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetDimensions, StandinBmpGetDimensions)

uint8_t StandinBmpGetBitDepth(NativeBitmap* b) {
    if (!b) return 0;
    return (b->version & 0x7F) == 0 ? 1 : b->pixelSize;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetBitDepth, StandinBmpGetBitDepth)

uint8_t StandinBmpGetVersion(NativeBitmap* b) { return b ? b->version & 0x7F : 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetVersion, StandinBmpGetVersion)

uint8_t StandinBmpGetCompressionType(NativeBitmap* b) {
    if (!b || !(b->flags & kNativeBmpCompressed)) return 0xFF;
    return (b->version & 0x7F) == 3 ? reinterpret_cast<NativeBitmapV3*>(b)->compressionType : b->compressionType;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetCompressionType, StandinBmpGetCompressionType)

uint16_t StandinBmpGetDensity(NativeBitmap* b) {
    if (b && (b->version & 0x7F) == 3 && reinterpret_cast<NativeBitmapV3*>(b)->density)
        return reinterpret_cast<NativeBitmapV3*>(b)->density;
    return 72;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetDensity, StandinBmpGetDensity)

uint8_t StandinBmpGetTransparentValue(NativeBitmap* b, uint32_t* value) {
    const bool has = b && (b->flags & kNativeBmpHasTransparency);
    if (value)
        *value = !has                          ? 0
                 : (b->version & 0x7F) == 3 ? reinterpret_cast<NativeBitmapV3*>(b)->transparentValue
                                               : b->transparentIndex;
    return has ? 1 : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetTransparentValue, StandinBmpGetTransparentValue)

// ---- compression ----

constexpr uint16_t kErrCompress = 0x2302;
constexpr uint8_t kScanLine = 0, kRle = 1, kPackBits = 2, kNone = 0xFF;

// One row in the compressed formats of the OS's bitmaps: scan-line (the bytes that differ from the
// previous row, behind a flag byte for each group of 8), RLE (count and value pairs), PackBits
// (runs and literals of bytes, or of two-byte pixels at depth 16).
void EncodeRow(uint8_t type, const uint8_t* row, const uint8_t* previous, uint32_t n, uint32_t unit,
               std::vector<uint8_t>* out) {
    if (type == kScanLine) {
        for (uint32_t at = 0; at < n; at += 8) {
            const uint32_t k = std::min<uint32_t>(8, n - at);
            uint8_t flag = 0;
            for (uint32_t i = 0; i < k; ++i)
                if (!previous || row[at + i] != previous[at + i]) flag |= static_cast<uint8_t>(0x80 >> i);
            out->push_back(flag);
            for (uint32_t i = 0; i < k; ++i)
                if (flag & (0x80 >> i)) out->push_back(row[at + i]);
        }
    } else if (type == kRle) {
        for (uint32_t at = 0; at < n;) {
            uint32_t count = 1;
            while (at + count < n && count < 255 && row[at + count] == row[at]) ++count;
            out->push_back(static_cast<uint8_t>(count));
            out->push_back(row[at]);
            at += count;
        }
    } else {
        const uint32_t units = n / unit;
        auto same = [&](uint32_t a, uint32_t b) { return std::memcmp(row + a * unit, row + b * unit, unit) == 0; };
        uint32_t at = 0;
        while (at < units) {
            uint32_t run = 1;
            while (at + run < units && same(at + run, at)) ++run;
            if (run >= 3) {
                const uint32_t count = std::min<uint32_t>(run, 128);
                out->push_back(static_cast<uint8_t>(1 - static_cast<int32_t>(count)));
                out->insert(out->end(), row + at * unit, row + (at + 1) * unit);
                at += count;
                continue;
            }
            // A literal ends where three equal units begin, or at the end.
            uint32_t end = at;
            while (end < units && !(end + 2 < units && same(end, end + 1) && same(end, end + 2))) ++end;
            while (at < end) {
                const uint32_t count = std::min<uint32_t>(end - at, 127);
                out->push_back(static_cast<uint8_t>(count - 1));
                out->insert(out->end(), row + at * unit, row + (at + count) * unit);
                at += count;
            }
        }
    }
}

// Decodes one row from `in` (up to `end`); false for data that ends early or overruns the row.
// The scan-line form needs the previous row already in `row`; RLE carries a pair across rows.
bool DecodeRow(uint8_t type, const uint8_t*& in, const uint8_t* end, uint8_t* row, uint32_t n, uint32_t unit,
               uint32_t* pendingCount, uint8_t* pendingValue) {
    if (type == kScanLine) {
        for (uint32_t at = 0; at < n; at += 8) {
            if (in >= end) return false;
            const uint8_t flag = *in++;
            for (uint32_t i = 0; i < std::min<uint32_t>(8, n - at); ++i)
                if (flag & (0x80 >> i)) {
                    if (in >= end) return false;
                    row[at + i] = *in++;
                }
        }
        return true;
    }
    if (type == kRle) {
        uint32_t filled = std::min(*pendingCount, n);
        std::memset(row, *pendingValue, filled);
        *pendingCount -= filled;
        while (filled < n) {
            if (end - in < 2) return false;
            const uint32_t count = in[0];
            const uint8_t value = in[1];
            in += 2;
            const uint32_t now = std::min(count, n - filled);
            std::memset(row + filled, value, now);
            filled += now;
            *pendingCount = count - now;
            *pendingValue = value;
        }
        return true;
    }
    const uint32_t units = n / unit;
    for (uint32_t at = 0; at < units;) {
        if (in >= end) return false;
        const int32_t h = static_cast<int8_t>(*in++);
        const uint32_t count = h < 0 ? (h == -128 ? 129 : 1 - h) : h + 1;
        const uint32_t bytes = h < 0 ? unit : count * unit;
        if (at + count > units || end - in < static_cast<ptrdiff_t>(bytes)) return false;
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(row + (at + i) * unit, h < 0 ? in : in + i * unit, unit);
        in += bytes;
        at += count;
    }
    return true;
}

// Compresses the bitmap's bits in place in the format given (versions 0 and 1 know only the
// scan-line form), or with 0xFF makes them plain again (growing a bitmap that holds its bits).
// A bitmap already in the state asked for is left as it is; compressed data that would not fit
// where the bits are answers an error and nothing changes.
uint16_t StandinBmpCompress(NativeBitmap* b, uint8_t type) {
    Layout l;
    if (!Measure(b, &l) || (type > kPackBits && type != kNone) || (l.version < 2 && type != kScanLine && type != kNone))
        return kErrParam;
    auto* v3 = reinterpret_cast<NativeBitmapV3*>(b);
    const bool compressed = b->flags & kNativeBmpCompressed;
    const uint32_t word = l.version == 3 ? 4 : 2;
    const uint32_t rowBytes = b->rowBytes, plainSize = rowBytes * b->height;
    const uint32_t unit = b->pixelSize == 16 ? 2 : 1;
    auto* bits = const_cast<uint8_t*>(l.bits);
    if (type != kNone) {
        if (compressed) return StandinBmpGetCompressionType(b) == type ? 0 : kErrParam;
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < b->height; ++y)
            EncodeRow(type, bits + y * rowBytes, y ? bits + (y - 1) * rowBytes : nullptr, rowBytes, unit, &out);
        const uint32_t size = word + static_cast<uint32_t>(out.size());
        if (size > plainSize || size > (word == 2 ? 0xFFFFu : 0xFFFFFFFFu)) return kErrCompress;
        if (word == 4)
            WriteBE32(bits, size);
        else
            WriteBE16(bits, static_cast<uint16_t>(size));
        std::memcpy(bits + word, out.data(), out.size());
        b->flags |= kNativeBmpCompressed;
        if (l.version == 3)
            v3->compressionType = type;
        else
            b->compressionType = type;
        return 0;
    }
    if (!compressed) return 0;
    // Plain bits larger than the heap that holds the bitmap never fit: refused before any buffer
    // is made for them (the header's sizes are the caller's).
    if (plainSize > l.bitsSize &&
        plainSize > OsCall<syssig::MemHeapSize>(
                        sysslot::MemHeapSize,
                        OsCall<syssig::MemPtrHeapID>(sysslot::MemPtrHeapID, static_cast<void*>(b))))
        return kErrNoMemory;
    const uint8_t from = StandinBmpGetCompressionType(b);
    std::vector<uint8_t> plain(plainSize);
    const uint8_t* in = bits + word;
    const uint8_t* end = bits + l.bitsSize;
    uint32_t pendingCount = 0;
    uint8_t pendingValue = 0;
    for (uint32_t y = 0; y < b->height; ++y) {
        uint8_t* row = plain.data() + y * rowBytes;
        if (y) std::memcpy(row, row - rowBytes, rowBytes);
        if (!DecodeRow(l.version < 2 ? kScanLine : from, in, end, row, rowBytes, unit, &pendingCount, &pendingValue))
            return kErrCompress;
    }
    // Bits held through a pointer stay in the caller's memory, which cannot grow.
    if (plainSize > l.bitsSize) {
        if (b->flags & kNativeBmpIndirect) return kErrCompress;
        if (OsCall<syssig::MemPtrResize>(sysslot::MemPtrResize, static_cast<void*>(b), l.headerSize + plainSize) != 0)
            return kErrNoMemory;
    }
    std::memcpy(bits, plain.data(), plainSize);
    b->flags = static_cast<uint16_t>(b->flags & ~kNativeBmpCompressed);
    if (l.version == 3)
        v3->compressionType = kNone;
    else
        b->compressionType = kNone;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpCompress, StandinBmpCompress)

// The next bitmap of a native bitmap's family: versions 1 and 2 count 4-byte units to it, version 3
// bytes; null at the family's end, and where the offset does not lead to an aligned header inside
// the memory that holds the family (an application may have written over a header: its bits lie
// in the same chunk).
NativeBitmap* Next(NativeBitmap* b) {
    if (!b || ChunkExtent(b) < sizeof(NativeBitmap)) return nullptr;
    const uint8_t version = b->version & 0x7F;
    uint32_t offset = 0;
    if (version == 1 || version == 2) offset = 4u * b->nextDepthOffset;
    if (version == 3) {
        if (ChunkExtent(b) < sizeof(NativeBitmapV3)) return nullptr;
        offset = reinterpret_cast<NativeBitmapV3*>(b)->nextBitmapOffset;
    }
    if (!offset || offset % alignof(NativeBitmapV3) || ChunkExtent(b) < offset + uint64_t{sizeof(NativeBitmapV3)})
        return nullptr;
    return reinterpret_cast<NativeBitmap*>(reinterpret_cast<uint8_t*>(b) + offset);
}
NativeBitmap* StandinBmpGetNextBitmap(NativeBitmap* b) { return Next(b); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetNextBitmap, StandinBmpGetNextBitmap)

// As above, stepping over a family marker (a version-1 header with pixel size 0xFF) to the bitmap
// that follows it.
NativeBitmap* StandinBmpGetNextBitmapAnyDensity(NativeBitmap* b) {
    NativeBitmap* next = Next(b);
    if (next && next->pixelSize == 0xFF && (next->version & 0x7F) == 1)
        next = reinterpret_cast<NativeBitmap*>(reinterpret_cast<uint8_t*>(next) + sizeof(NativeBitmap));
    return next;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpGetNextBitmapAnyDensity, StandinBmpGetNextBitmapAnyDensity)

bool DensityKnown(uint16_t density) { return density == 72 || density == 108 || density == 144; }

// Version-3 bitmaps only, at a density the OS draws.
uint16_t StandinBmpSetDensity(NativeBitmap* b, uint16_t density) {
    if (!b || (b->version & 0x7F) != 3 || !DensityKnown(density)) return kErrParam;
    reinterpret_cast<NativeBitmapV3*>(b)->density = density;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpSetDensity, StandinBmpSetDensity)

// 0xFFFFFFFF takes the transparency away; below version 3 the value is an index.
uint16_t StandinBmpSetTransparentValue(NativeBitmap* b, uint32_t value) {
    if (!b) return kErrParam;
    const bool v3 = (b->version & 0x7F) == 3;
    if (value == 0xFFFFFFFFu) {
        b->flags = static_cast<uint16_t>(b->flags & ~kNativeBmpHasTransparency);
        return 0;
    }
    if (!v3 && value > 0xFF) return kErrParam;
    b->flags |= kNativeBmpHasTransparency;
    if (v3)
        reinterpret_cast<NativeBitmapV3*>(b)->transparentValue = value;
    else
        b->transparentIndex = static_cast<uint8_t>(value);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpSetTransparentValue, StandinBmpSetTransparentValue)

// A version-3 header for the bitmap's picture at another density: its size, depth and pixel
// format, the colour table given (copied into the new bitmap) or none, and the bits given (or the
// bitmap's own), held through a pointer and not owned.
NativeBitmap* StandinBmpCreateVersion3(NativeBitmap* b, uint16_t density, void* bits, void* tableRecord) {
    const auto* table = static_cast<const uint8_t*>(tableRecord);
    Layout l;
    if (!Measure(b, &l) || !DensityKnown(density) || (b->flags & kNativeBmpCompressed)) return nullptr;
    uint16_t count = 0;
    if (table) std::memcpy(&count, table, 2);
    if (count > 256) return nullptr;
    const uint32_t tableSize = table ? 2 + 4u * count : 0;
    const uint32_t size = sizeof(NativeBitmapV3) + tableSize + 4;
    auto* p = static_cast<uint8_t*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, size));
    if (!p) return nullptr;
    std::memset(p, 0, size);
    auto* n = reinterpret_cast<NativeBitmapV3*>(p);
    n->width = b->width;
    n->height = b->height;
    n->rowBytes = b->rowBytes;
    n->flags = static_cast<uint16_t>(kNativeBmpIndirect | (table ? kNativeBmpHasColorTable : 0));
    n->pixelSize = StandinBmpGetBitDepth(b);
    n->version = 3 | kNativeBmpVersionMark;
    n->headerSize = sizeof(NativeBitmapV3);
    n->pixelFormat = l.version == 3 ? reinterpret_cast<NativeBitmapV3*>(b)->pixelFormat : n->pixelSize == 16 ? 1 : 0;
    n->compressionType = 0xFF;
    n->density = density;
    if (table) std::memcpy(p + sizeof(NativeBitmapV3), table, tableSize);
    const void* source = bits ? bits : l.bits;
    std::memcpy(p + sizeof(NativeBitmapV3) + tableSize, &source, 4);
    return reinterpret_cast<NativeBitmap*>(n);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::BmpCreateVersion3, StandinBmpCreateVersion3)

}  // namespace

void* NewBitmap(int16_t width, int16_t height, uint8_t depth, uint16_t density, uint8_t pixelFormat, uint16_t* err) {
    const bool depthKnown = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    if (width <= 0 || height <= 0 || !depthKnown || !DensityKnown(density)) {
        *err = kErrParam;
        return nullptr;
    }
    const uint32_t rowBytes = (uint32_t(width) * depth + 15) / 16 * 2;
    const uint32_t size = sizeof(NativeBitmapV3) + rowBytes * uint32_t(height);
    auto* p = static_cast<uint8_t*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, size));
    if (!p) {
        *err = kErrNoMemory;
        return nullptr;
    }
    std::memset(p, 0, size);
    auto* n = reinterpret_cast<NativeBitmapV3*>(p);
    n->width = static_cast<uint16_t>(width);
    n->height = static_cast<uint16_t>(height);
    n->rowBytes = static_cast<uint16_t>(rowBytes);
    n->pixelSize = depth;
    n->version = 3 | kNativeBmpVersionMark;
    n->headerSize = sizeof(NativeBitmapV3);
    n->pixelFormat = pixelFormat;
    n->compressionType = 0xFF;
    n->density = density;
    // White is 0 below 16 bits and all ones in RGB 5-6-5.
    if (depth == 16) std::memset(p + sizeof(NativeBitmapV3), 0xFF, rowBytes * uint32_t(height));
    *err = 0;
    return n;
}

bool BitmapDrawable(const void* bitmap) {
    Layout l;
    if (!Measure(bitmap, &l)) return false;
    const auto* b = static_cast<const NativeBitmap*>(bitmap);
    const uint8_t depth = l.version == 0 ? 1 : b->pixelSize;
    const bool depthKnown = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    return depthKnown && b->width && b->height && !(b->flags & kNativeBmpCompressed) &&
           uint32_t{b->rowBytes} * 8 >= uint32_t{b->width} * depth;
}

bool BitmapToDrawing(const void* bitmap, HALBitmap* out, std::vector<uint8_t>* table) {
    Layout l;
    if (!Measure(bitmap, &l)) return false;
    const auto* b = static_cast<const NativeBitmap*>(bitmap);
    if (b->width == 0) return false;
    const auto* v3 = static_cast<const NativeBitmapV3*>(bitmap);
    *out = HALBitmap{};
    out->width = b->width;
    out->height = b->height;
    out->rowBytes = b->rowBytes;
    out->pixelSize = l.version == 0 || b->pixelSize == 0 ? 1 : b->pixelSize;
    out->version = l.version;
    out->headerSize = 36;
    out->pixelFormat = l.version == 3 ? v3->pixelFormat : out->pixelSize == 16 ? 1 : 0;
    out->density = l.version == 3 && v3->density ? v3->density : 72;
    if (b->flags & kNativeBmpHasTransparency) {
        out->flags |= kBitmapHasTransparency;
        out->transparentValue = l.version == 3 ? v3->transparentValue : b->transparentIndex;
    }
    if (b->flags & kNativeBmpHasColorTable) {
        const auto count = static_cast<uint16_t>(l.tableSize ? (l.tableSize - 2) / 4 : 0);
        table->assign(4 + 4u * count, 0);
        std::memcpy(table->data(), &count, 2);
        if (count) std::memcpy(table->data() + 4, l.table + 2, 4u * count);
        out->colorTable = reinterpret_cast<HALColorTable*>(table->data());
        out->flags |= kBitmapHasColorTable;
    }
    const uint8_t* bits = l.bits;
    if (b->flags & kNativeBmpCompressed) {
        // The compressed data starts with its size (the word counted), big-endian as stored.
        const uint32_t word = l.version == 3 ? 4 : 2;
        out->flags |= kBitmapCompressed;
        out->compressionType = l.version == 3 ? v3->compressionType : b->compressionType;
        out->compressedSize = l.bitsSize;
        out->headerSize = static_cast<uint8_t>(word == 4 ? 40 : 38);
        bits += word;
    }
    out->flags |= kBitmapIndirect;
    out->bits = const_cast<uint8_t*>(bits);
    return true;
}

void DrawNativeBitmap(const void* bitmap, int16_t x, int16_t y) {
    HALBitmap drawing{};
    std::vector<uint8_t> table;
    if (BitmapToDrawing(bitmap, &drawing, &table)) DrawBitmap(&drawing, x, y);
}

void DrawBitmapResource(uint16_t id, int16_t x, int16_t y) {
    void* handle = OsCall<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("abmp"), id);
    if (!handle) return;
    const void* p = OsCall<void*(void*)>(sysslot::MemHandleLock, handle);
    if (p) DrawNativeBitmap(p, x, y);
    OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, handle);
}

bool BitmapResourceSize(uint16_t id, int16_t* width, int16_t* height) {
    void* handle = OsCall<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("abmp"), id);
    if (!handle) return false;
    const auto* p = static_cast<const uint8_t*>(OsCall<void*(void*)>(sysslot::MemHandleLock, handle));
    const uint32_t size = OsCall<uint32_t(void*)>(sysslot::MemHandleSize, handle);
    NativeBitmap header{};
    const bool known = p && size >= sizeof header;
    if (known) std::memcpy(&header, p, sizeof header);
    OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, handle);
    if (!known) return false;
    *width = static_cast<int16_t>(std::min<uint16_t>(header.width, 0x7FFF));
    *height = static_cast<int16_t>(std::min<uint16_t>(header.height, 0x7FFF));
    return true;
}

}  // namespace vantor::os::ui
