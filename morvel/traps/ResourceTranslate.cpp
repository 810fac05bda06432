/*
 * Translates big-endian 68K resources into the native little-endian layouts the UI library reads,
 * and stores the results in a resource database under mapped types. RsrcMapType pairs each 68K
 * type with its native type, and RsrcTranslateImage uses that type to pick a translator. Each
 * translator reads through the bounds-checked In and writes through Out into a vector it sizes
 * first. RsrcTranslateIndexed and RsrcTranslateByID move one resource from a source database to a
 * destination, and forms recurse through them for their menu bar and bitmaps. RsrcPrepare
 * translates into the resource cache found up the emulator state's parent chain, and RsrcRelease
 * removes that cached copy and calls ReserveRestore.
 */
#include "morvel/traps/ResourceTranslate.h"

#include <algorithm>
#include <cstring>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/launch/AppLaunch.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/SystemGlue.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
using vantor::FourCC;

constexpr const char* kFile = "RsrcTranslate68K";
constexpr uint16_t kModeReadWrite = 3;
// IsResourceDb tests the resource bit, and RsrcTranslateIndexed tests the read-only bit.
constexpr uint16_t kDbAttrResource = 0x0001, kDbAttrReadOnly = 0x0002;

// Bit-field layouts of the attribute words.
const uint8_t kWindowFlags[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 6, 0};
const uint8_t kFrameType[] = {8, 3, 1, 2, 2, 0};
const uint8_t kFormAttributes[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 0};
const uint8_t kFieldAttributes[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0};
const uint8_t kControlAttributes[] = {1, 1, 1, 1, 1, 3, 1, 1, 1, 5, 0};
const uint8_t kListAttributes[] = {1, 1, 1, 1, 1, 1, 10, 0};
const uint8_t kTableAttributes[] = {1, 1, 1, 1, 1, 11, 0};
const uint8_t kTableRowAttributes[] = {7, 1, 4, 1, 1, 1, 1, 0};
const uint8_t kScrollBarAttributes[] = {1, 1, 1, 1, 4, 8, 0};
const uint8_t kGadgetAttributes[] = {1, 1, 1, 13, 0};
const uint8_t kUsableAttributes[] = {1, 15, 0};
const uint8_t kMenuBarAttributes[] = {1, 1, 1, 1, 12, 0};
const uint8_t kBitmapFlags[] = {1, 1, 1, 1, 1, 1, 1, 1, 8, 0};

// Each layout lists field widths in bits and ends at 0; Convert runs ConvertBitfield16 on a copy
// of the word and returns that copy.
uint16_t Convert(uint16_t word, const uint8_t* layout) {
    ConvertBitfield16(&word, layout);
    return word;
}

// Reads of a 68K image that never leave it: a read past the end answers 0 and marks the image bad.
struct In {
    const uint8_t* p;
    uint32_t size;
    bool bad = false;
    // Comparing n with size - offset cannot overflow the way offset + n could. A failure sets bad,
    // which stays set for the rest of the translation.
    bool Has(uint32_t offset, uint32_t n) {
        if (offset > size || n > size - offset) {
            bad = true;
            return false;
        }
        return true;
    }
    // The bytes at offset `o`: the offset is summed in 32 bits first and checked by the caller with
    // Has, so that a pointer is never formed from an unchecked sum.
    const uint8_t* At(uint32_t o) const { return p + o; }
    // A read of a missing range answers 0 instead of failing, so a translator can read freely and
    // test bad once at the end.
    uint8_t U8(uint32_t o) { return Has(o, 1) ? p[o] : 0; }
    uint16_t U16(uint32_t o) { return Has(o, 2) ? vantor::ReadBE16(p + o) : 0; }
    uint32_t U32(uint32_t o) { return Has(o, 4) ? vantor::ReadBE32(p + o) : 0; }
    // The length of the terminated text at `o`, terminator included; 0 (bad) when unterminated.
    uint32_t TextSize(uint32_t o) {
        // An offset at or past the end holds no text, and checking it first keeps memchr inside
        // the image.
        if (o >= size) {
            bad = true;
            return 0;
        }
        const void* end = std::memchr(p + o, 0, size - o);
        if (!end) {
            bad = true;
            return 0;
        }
        // For "OK" followed by its terminator at o, this answers 3.
        return static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (p + o)) + 1;
    }
};

// Native writes, little-endian as the UI library reads them, into a buffer sized beforehand.
// A write that would leave the buffer is dropped and marks the translation bad.
struct Out {
    std::vector<uint8_t>& b;
    bool bad = false;
    // Once bad is set, every later write is dropped, because Fits answers !bad even for ranges
    // that fit.
    bool Fits(uint32_t o, uint32_t n) {
        if (o > b.size() || n > b.size() - o) bad = true;
        return !bad;
    }
    void U8(uint32_t o, uint8_t v) {
        if (Fits(o, 1)) b[o] = v;
    }
    void U16(uint32_t o, uint16_t v) {
        if (Fits(o, 2)) std::memcpy(&b[o], &v, 2);
    }
    void U32(uint32_t o, uint32_t v) {
        if (Fits(o, 4)) std::memcpy(&b[o], &v, 4);
    }
    void Bytes(uint32_t o, const uint8_t* from, uint32_t n) {
        // A zero-length copy is skipped before Fits, so it never marks the buffer bad, even at an
        // offset past its end.
        if (n && Fits(o, n)) std::memcpy(&b[o], from, n);
    }
};

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
uint32_t Pad4(uint32_t n) {
    return (n + 3) & ~3u;
}

// Copies `count` big-endian words from 68K `from` to native `to`, swapped.
void Words(In& in, Out& out, uint32_t from, uint32_t to, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out.U16(to + 2 * i, in.U16(from + 2 * i));
}

uint16_t TranslateInteger(In& in, std::vector<uint8_t>* native) {
    // The whole image is copied so that the bytes after the first 32-bit word keep their order;
    // only that word is rewritten swapped.
    if (!in.Has(0, 4)) return kRsrcErrParam;
    native->assign(in.p, in.p + in.size);
    Out out{*native};
    out.U32(0, in.U32(0));
    return 0;
}

uint16_t TranslateAlert(In& in, std::vector<uint8_t>* native) {
    // Only the first four words are swapped; the bytes after them, copied first, stay as in the
    // 68K image.
    if (!in.Has(0, 8)) return kRsrcErrParam;
    native->assign(in.p, in.p + in.size);
    Out out{*native};
    Words(in, out, 0, 0, 4);
    return 0;
}

uint16_t TranslateFont(In& in, std::vector<uint8_t>* native) {
    if (!in.Has(0, 26)) return kRsrcErrParam;
    const uint16_t fontType = in.U16(0), first = in.U16(2), last = in.U16(4), rectHeight = in.U16(14),
                   rowWords = in.U16(24);
    if (last < first) return kRsrcErrParam;
    // There is one location per character from first to last, plus two more: first 32 and last 126
    // give 97.
    const uint32_t locations = uint32_t{last} - first + 3;
    // Bit 0x0200 of the type word selects the density-table layout; without it, the font glue
    // translates the whole font.
    if (!(fontType & 0x0200)) {
        // A plain font: the font glue's copy, whose location word of the offset-width table it
        // does not hold is 0.
        uint16_t err = 0;
        void* copy = FontToNative(Addr(in.p), in.size, &err);
        // Every glue failure other than running out of memory is reported as a parameter error.
        if (!copy) return err == kRsrcErrNoMemory ? kRsrcErrNoMemory : kRsrcErrParam;
        // The size is the 26-byte header plus the glyph image (rowWords by rectHeight) and the
        // locations, both counted in 16-bit words. For example, 10 words by 11 rows with 97
        // locations give 26 + 2 * 207 = 440 bytes.
        const uint32_t size = 26 + 2 * (uint32_t{rowWords} * rectHeight + locations);
        // The guard frees the glue's copy on every exit, including when assign throws bad_alloc.
        struct Free {
            void* p;
            ~Free() { sys::MemChunkFree(p); }
        } owned{copy};
        const auto* bytes = static_cast<const uint8_t*>(copy);
        native->assign(bytes, bytes + size);
        return 0;
    }
    if (!in.Has(0, 30)) return kRsrcErrParam;
    // The word at 26 must be 1, the density count is at 28, and 6-byte density records start at
    // 30.
    if (in.U16(26) != 1) return kRsrcErrParam;
    const uint16_t densities = in.U16(28), ascent = in.U16(18), descent = in.U16(20);
    if (!in.Has(30, 6u * densities)) return kRsrcErrParam;
    uint32_t images = 0;
    for (uint16_t d = 0; d < densities; ++d) {
        const uint32_t density = in.U16(30 + 6 * d);
        // Rows and row words are scaled from 72. Ascent 9, descent 2, density 144 and 10 row words
        // give 18 + 4 = 22 rows of 20 words, which adds 2 * 20 * 22 = 880 bytes.
        const uint32_t rows = ascent * density / 72 + descent * density / 72;
        const uint32_t words = (uint32_t{rowWords} * density + 71) / 72;
        images += 2 * words * rows;
    }
    // The native layout is a 32-byte header, 8-byte density records, the glyph images and 4 bytes
    // per location; `to` plus `copied` below equals this size exactly.
    const uint32_t size = 32 + 4 * (locations + 2 * densities) + images;
    // The glyph images and the tables after them follow the 68K density records.
    const uint32_t from = 30 + 6u * densities, copied = images + 4 * locations;
    if (!in.Has(from, copied)) return kRsrcErrParam;
    native->assign(size, 0);
    Out out{*native};
    // The first 15 header words (30 bytes) are swapped, and native word 30 is set to 0.
    Words(in, out, 0, 0, 15);
    out.U16(30, 0);
    // The header grows from 30 to 32 bytes and each density record from 6 to 8, so the data moves
    // by 2 + 2 * densities bytes. Word 16 gains densities + 1, which is that growth halved, and
    // each record's 32-bit offset gains the full growth.
    out.U16(16, static_cast<uint16_t>(in.U16(16) + densities + 1));
    for (uint16_t d = 0; d < densities; ++d) {
        out.U16(32 + 8 * d, in.U16(30 + 6 * d));
        out.U16(34 + 8 * d, 0);
        out.U32(36 + 8 * d, in.U32(32 + 6 * d) + 2 * densities + 2);
    }
    const uint32_t to = 32 + 8u * densities;
    // The tail is copied raw, and then its first `locations` words are rewritten swapped.
    out.Bytes(to, in.At(from), copied);
    Words(in, out, from, to, locations);
    // Any out-of-range read or write becomes a parameter error, even though the buffer is already
    // filled.
    return in.bad || out.bad ? kRsrcErrParam : 0;
}

uint16_t TranslateMenuBar(In& in, std::vector<uint8_t>* native) {
    // A count read from a short image answers 0, and the check below then still demands the
    // 32-byte header.
    const uint16_t count = in.U16(26);
    if (!in.Has(32, 34u * count)) return kRsrcErrParam;
    // Each 34-byte 68K menu record becomes 36 bytes natively, so everything after the records
    // moves by 2 bytes per menu.
    const uint32_t grow = 2u * count;
    // The texts follow the last item list.
    uint32_t end = 32 + 34u * count;
    for (uint16_t m = 0; m < count; ++m) {
        const uint32_t rec = 32 + 34u * m;
        // Item lists are addressed by offsets from the resource start, at 8 bytes per item, and
        // the top bit of the count word is not part of the count.
        const uint32_t items = in.U32(rec + 30), itemCount = in.U16(rec + 28) & 0x7FFF;
        if (!in.Has(items, 8 * itemCount)) return kRsrcErrParam;
        // end marks the first byte after the farthest item list: one menu with 3 items at 66 gives
        // end 90.
        end = std::max(end, items + 8 * itemCount);
    }
    // The buffer starts zeroed, so native fields not written below stay 0.
    native->assign(in.size + grow, 0);
    Out out{*native};
    out.U16(18, in.U16(18));
    out.U16(20, in.U16(20));
    out.U16(22, count);
    // The attribute word is built from 0 and is not read from the 68K header.
    out.U16(24, Convert(0, kMenuBarAttributes));
    for (uint16_t m = 0; m < count; ++m) {
        const uint32_t rec = 32 + 34u * m, nrec = 32 + 36u * m;
        Words(in, out, rec + 4, nrec + 4, 4);
        Words(in, out, rec + 16, nrec + 16, 4);
        // Offsets stored in records and items point into the shifted area, so each gains grow.
        out.U32(nrec + 24, in.U32(rec + 24) + grow);
        out.U32(nrec + 32, in.U32(rec + 30) + grow);
        const uint16_t itemCount = in.U16(rec + 28) & 0x7FFF;
        out.U16(nrec + 30, itemCount);
        const uint32_t items = in.U32(rec + 30);
        for (uint16_t i = 0; i < itemCount; ++i) {
            const uint32_t it = items + 8u * i, nit = it + grow;
            out.U16(nit, in.U16(it));
            out.U8(nit + 2, in.U8(it + 2));
            // Only the top bit of this byte survives, written as 1 or 0.
            out.U8(nit + 3, (in.U8(it + 3) & 0x80) ? 1 : 0);
            out.U32(nit + 4, in.U32(it + 4) + grow);
        }
    }
    // Text after the item lists moves to the same shifted position; when end equals the size,
    // there is no text to move.
    if (end < in.size) out.Bytes(end + grow, in.At(end), in.size - end);
    return in.bad || out.bad ? kRsrcErrParam : 0;
}

// ---- bitmaps ----

constexpr uint16_t kBmpCompressed = 0x8000, kBmpColorTable = 0x4000, kBmpIndirect = 0x1000,
                   kBmpDirectColor = 0x0400, kBmpIndirectColorTable = 0x0200;

// Translates a chain of bitmaps that follow one another in one resource and writes the native
// entries back to back, following at most 64. A nonzero bitsByReference applies to pre-version-3
// bitmaps that hold their own bits: instead of copying the bits, it writes a 4-byte address,
// bitsByReference plus the bits' offset.
uint16_t TranslateBitmaps(In& in, std::vector<uint8_t>* native, uint32_t bitsByReference) {
    native->clear();
    uint32_t at = 0;
    for (int guard = 0; guard < 64; ++guard) {
        if (!in.Has(at, 16)) return kRsrcErrParam;
        const uint8_t version = in.U8(at + 9);
        const bool v3 = version >= 3;
        // Version 3 headers are 24 bytes and give the distance to the next bitmap as 32 bits at
        // 20. Earlier headers are 16 bytes and give that distance at 10, in 4-byte units.
        const uint32_t header = v3 ? 24 : 16;
        if (!in.Has(at, header)) return kRsrcErrParam;
        const bool marker = version == 1 && in.U16(at + 8) == 0x01FF;
        uint32_t step = v3 ? in.U32(at + 20) : 4u * in.U16(at + 10);
        if (marker) step = 16;
        const uint16_t flags = in.U16(at + 6), rowBytes = in.U16(at + 4), height = in.U16(at + 2);
        uint32_t extra = 0, from = at + header;
        std::vector<uint8_t> tail;
        if (!marker) {
            // extra covers what lies between the header and the bits. That is a 4-byte table
            // reference for version 3 with an indirect table, otherwise a count word plus 4 bytes
            // per entry. Below version 3, 8 bytes of direct-colour data are added, and indirect
            // bits add a 4-byte address.
            if (flags & kBmpColorTable) {
                if (v3 && (flags & kBmpIndirectColorTable)) {
                    extra = 4;
                } else {
                    const uint32_t entries = in.U16(from);
                    extra = 2 + 4 * entries;
                }
            }
            // Below version 3 the direct-colour information follows the colour table, when there is one.
            if (!v3 && (flags & kBmpDirectColor)) extra += 8;
            if (flags & kBmpIndirect) extra += 4;
        }
        if (!in.Has(from, extra)) return kRsrcErrParam;
        const uint32_t bitsAt = from + extra;
        uint32_t bits = 0;
        if (!marker) {
            // When a next bitmap exists, the bits fill the space up to it. The cap at size + 1
            // stops a far distance from wrapping and makes the Has check below fail. Without a
            // next bitmap, the size comes from the compressed length word or from rowBytes *
            // height.
            if (step)
                bits = uint64_t{at} + step > bitsAt ? static_cast<uint32_t>(std::min<uint64_t>(
                                                          uint64_t{at} + step - bitsAt, in.size + uint64_t{1}))
                                                    : 0;
            else if (flags & kBmpCompressed)
                bits = v3 ? in.U32(bitsAt) : in.U16(bitsAt);
            else
                bits = uint32_t{rowBytes} * height;
            // Indirect bits live elsewhere, so only their address, held in extra, is copied.
            if (flags & kBmpIndirect) bits = 0;
        }
        const bool reference = bitsByReference && !v3 && !(flags & kBmpIndirect) && !marker;
        if (!reference && !in.Has(bitsAt, bits)) return kRsrcErrParam;
        const uint32_t start = static_cast<uint32_t>(native->size());
        // For example, a 16-byte version 2 header, a 4-entry colour table (18 bytes) and 10 rows
        // of 4 bytes (40 bytes) give Pad4(74) = 76.
        const uint32_t size = Pad4(header + extra + (reference ? 4 : bits));
        native->resize(start + size, 0);
        Out out{*native};
        out.U16(start, in.U16(at));
        out.U16(start + 2, height);
        out.U16(start + 4, rowBytes);
        uint16_t nflags = Convert(flags, kBitmapFlags);
        if (reference) nflags |= 0x08;  // indirect: the bits stay in the 68K bitmap
        out.U16(start + 6, nflags);
        out.U8(start + 8, in.U8(at + 8));
        uint8_t pixelSize = in.U8(at + 8);
        // A version 0 bitmap with a pixel size other than 1, 2, 4, 8 or 16 is written with pixel
        // size 1.
        if (version == 0 && pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8 &&
            pixelSize != 16)
            out.U8(start + 8, 1);
        if (v3) {
            out.U8(start + 9, version);
            out.Bytes(start + 10, in.At(at + 10), 4);
            out.U16(start + 14, in.U16(at + 14));
            out.U32(start + 16, in.U32(at + 16));
            // Entries are packed back to back, so the distance to the next entry is this entry's
            // own size.
            out.U32(start + 20, step ? size : 0);
        } else {
            out.U8(start + 9, marker ? 0x81 : 0x82);
            // Below version 3 the distance is stored in 4-byte units, and Pad4 has made size a
            // multiple of 4.
            out.U16(start + 10, static_cast<uint16_t>(step ? size / 4 : 0));
            out.Bytes(start + 12, in.At(at + 12), 4);
        }
        uint32_t o = start + header;
        if (extra) {
            // A colour table held in the resource is copied with its count swapped and its entries
            // raw; the trailing indirect address is left for the swap below.
            if ((flags & kBmpColorTable) && !(v3 && (flags & kBmpIndirectColorTable))) {
                out.U16(o, in.U16(from));
                out.Bytes(o + 2, in.At(from + 2), extra - 2 - ((flags & kBmpIndirect) ? 4 : 0));
            } else if (v3 && (flags & kBmpColorTable)) {
                out.U32(o, in.U32(from));
            } else if (!(flags & kBmpIndirect) || extra > 4) {
                out.Bytes(o, in.At(from), extra - ((flags & kBmpIndirect) ? 4 : 0));
            }
            if (flags & kBmpIndirect) out.U32(o + extra - 4, in.U32(from + extra - 4));
        }
        o += extra;
        if (reference)
            out.U32(o, bitsByReference + bitsAt);
        else
            out.Bytes(o, in.At(bitsAt), bits);
        // A zero distance or version 0 ends the chain.
        if (!step || version == 0) break;
        if (uint64_t{at} + step >= in.size) return kRsrcErrParam;  // the next bitmap lies beyond the resource
        at += step;
    }
    return in.bad ? kRsrcErrParam : 0;
}

// ---- forms ----

struct FormContext {
    // These are the source and destination databases for the nested menu bar and bitmap
    // translations; if either is 0, nothing nested is translated.
    uint32_t source, destination;
};

// The native size of one 68K form object record at `rec` (0 for an unknown kind).
uint32_t ObjectSize(In& in, uint8_t kind, uint32_t rec) {
    // Every object's record lies in the resource: an offset beyond it (one near 2^32 would wrap in
    // the sums below) makes the resource bad.
    if (rec >= in.size) {
        in.bad = true;
        return 0;
    }
    // Sizes are native sizes per kind; kinds with text add the text padded to 4 bytes.
    switch (kind) {
        case 0:
            return 40;
        case 1: {
            const uint16_t attributes = in.U16(rec + 14);
            // A control with attribute bit 0x0040 has no text; styles 6 and 7 take 32 bytes
            // instead of 20.
            if (attributes & 0x0040) {  // graphical
                const uint8_t style = in.U8(rec + 16);
                return style == 6 || style == 7 ? 32 : 20;
            }
            return 20 + Pad4(in.TextSize(rec + 20));
        }
        case 2: {
            // A list holds 4 bytes per item after a 32-byte record, then its texts back to back:
            // two items "A" and "BC" give Pad4(32 + 8 + 2 + 3) = 48.
            const uint32_t items = in.U16(rec + 16);
            if (!in.Has(rec + 32, 4 * items)) return 0;
            uint32_t texts = 0, at = rec + 32 + 4 * items;
            for (uint32_t i = 0; i < items && !in.bad; ++i) {
                const uint32_t n = in.TextSize(at);
                texts += n;
                at += n;
            }
            return Pad4(32 + 4 * items + texts);
        }
        case 3: {
            // The columns, rows and items must all lie in the resource, which bounds the size.
            const uint64_t columns = in.U16(rec + 12), rows = in.U16(rec + 14);
            // The sums use 64 bits so that large counts cannot wrap. For 2 columns and 3 rows, the
            // 68K arrays take 120 bytes from rec + 74 and the native record takes 76 + 40 + 36 +
            // 48 = 200 bytes.
            const uint64_t records = 18 * columns + 12 * rows + 8 * rows * columns;
            if (records > in.size) in.bad = true;
            if (in.bad || !in.Has(rec + 74, static_cast<uint32_t>(records))) return 0;
            return static_cast<uint32_t>(76 + 20 * columns + 12 * rows + 8 * rows * columns);
        }
        case 4:
            return 8;
        case 8:
            return 16 + Pad4(in.TextSize(rec + 14));
        case 9:
            return 12 + Pad4(in.TextSize(rec + 12));
        case 10:
        case 11:
            return 4;
        case 12:
            return 20;
        case 13:
            return 24;
        // Unknown kinds size 0 and are skipped when converting.
        default:
            return 0;
    }
}

// Id 0 means no bitmap; errors from the nested translation pass through to the caller.
uint16_t NestedBitmap(const FormContext& fc, uint16_t id) {
    if (!id || !fc.source || !fc.destination) return 0;
    return RsrcTranslateByID(fc.source, fc.destination, FourCC("Tbmp"), id);
}

// Writes the native record at `to`. Only nested translations and table rows or items beyond the
// resource return errors; other faults show up in in.bad or out.bad.
uint16_t ConvertObject(In& in, Out& out, uint8_t kind, uint32_t rec, uint32_t to, const FormContext& fc) {
    // A record that starts outside the resource is bad; the offsets below then cannot wrap.
    if (rec >= in.size) {
        in.bad = true;
        return 0;
    }
    switch (kind) {
        case 0:
            // Kind 0 moves the four words after the leading word to the front, and moves the
            // leading word to offset 8.
            Words(in, out, rec + 2, to, 4);
            out.U16(to + 8, in.U16(rec));
            out.U16(to + 10, Convert(in.U16(rec + 10), kFieldAttributes));
            out.U16(to + 28, in.U16(rec + 28));
            out.U8(to + 38, in.U8(rec + 38));
            out.U8(to + 39, in.U8(rec + 39));
            return 0;
        case 1: {
            const uint16_t attributes = in.U16(rec + 14);
            out.U16(to, in.U16(rec));
            out.U16(to + 2, Convert(attributes, kControlAttributes));
            Words(in, out, rec + 2, to + 4, 4);
            for (uint32_t i = 16; i < 20; ++i) out.U8(to + i, in.U8(rec + i));
            // A control with bit 0x0040 keeps two bitmap ids instead of text, and both bitmaps are
            // translated into the destination.
            if (attributes & 0x0040) {
                const uint16_t bitmap = in.U16(rec + 10), selected = in.U16(rec + 12);
                out.U16(to + 12, bitmap);
                out.U16(to + 14, selected);
                const uint8_t style = in.U8(rec + 16);
                if (style == 6 || style == 7) Words(in, out, rec + 18, to + 18, 4);
                if (uint16_t err = NestedBitmap(fc, bitmap)) return err;
                return NestedBitmap(fc, selected);
            }
            const uint32_t n = in.TextSize(rec + 20);
            if (n) out.Bytes(to + 20, in.At(rec + 20), n);
            return 0;
        }
        case 2: {
            const uint32_t items = in.U16(rec + 16);
            out.U16(to, in.U16(rec));
            out.U16(to + 2, Convert(in.U16(rec + 10), kListAttributes));
            Words(in, out, rec + 2, to + 4, 4);
            out.U16(to + 16, static_cast<uint16_t>(items));
            out.U8(to + 22, in.U8(rec + 22));
            out.U8(to + 23, in.U8(rec + 23));
            // Texts start after the 4-byte item slots in both layouts, and an unterminated text
            // stops the copy.
            uint32_t from = rec + 32 + 4 * items, at = to + 32 + 4 * items;
            for (uint32_t i = 0; i < items; ++i) {
                const uint32_t n = in.TextSize(from);
                if (!n) break;
                out.Bytes(at, in.At(from), n);
                from += n;
                at += n;
            }
            return 0;
        }
        case 3: {
            const uint32_t columns = in.U16(rec + 12), rows = in.U16(rec + 14);
            out.U16(to, in.U16(rec));
            out.U16(to + 2, Convert(in.U16(rec + 10), kTableAttributes));
            Words(in, out, rec + 2, to + 4, 4);
            out.U16(to + 12, static_cast<uint16_t>(columns));
            out.U16(to + 14, static_cast<uint16_t>(rows));
            // Native columns start at 76 instead of 74 and take 20 bytes instead of 18, so the row
            // and item arrays follow at different offsets.
            const uint32_t cols68 = rec + 74, colsNative = to + 76;
            for (uint32_t c = 0; c < columns; ++c) {
                out.U16(colsNative + 20 * c, in.U16(cols68 + 18 * c));
                out.U16(colsNative + 20 * c + 2, in.U16(cols68 + 18 * c + 4));
            }
            const uint32_t rows68 = cols68 + 18 * columns, rowsNative = colsNative + 20 * columns;
            for (uint32_t r = 0; r < rows; ++r) {
                if (!in.Has(rows68 + 12 * r, 12)) return kRsrcErrParam;
                out.Bytes(rowsNative + 12 * r, in.At(rows68 + 12 * r), 12);
                // Rows are copied raw; then the word at 2 is swapped and the attribute word at 8
                // converted, while the other bytes keep their 68K order.
                out.U16(rowsNative + 12 * r + 2, in.U16(rows68 + 12 * r + 2));
                out.U16(rowsNative + 12 * r + 8, Convert(in.U16(rows68 + 12 * r + 8), kTableRowAttributes));
            }
            const uint32_t items68 = rows68 + 12 * rows, itemsNative = rowsNative + 12 * rows;
            for (uint32_t i = 0; i < rows * columns; ++i) {
                if (!in.Has(items68 + 8 * i, 8)) return kRsrcErrParam;
                out.Bytes(itemsNative + 8 * i, in.At(items68 + 8 * i), 8);
                out.U16(itemsNative + 8 * i + 2, in.U16(items68 + 8 * i + 2));
            }
            return 0;
        }
        case 4:
            out.U16(to, Convert(in.U16(rec), kUsableAttributes));
            Words(in, out, rec + 2, to + 4, 2);
            out.U16(to + 2, in.U16(rec + 6));
            return NestedBitmap(fc, in.U16(rec + 6));
        case 8: {
            out.U16(to + 8, in.U16(rec));
            Words(in, out, rec + 2, to, 2);
            out.U16(to + 10, Convert(in.U16(rec + 6), kUsableAttributes));
            out.U8(to + 12, in.U8(rec + 8));
            out.U8(to + 13, in.U8(rec + 9));
            const uint32_t n = in.TextSize(rec + 14);
            if (n) out.Bytes(to + 16, in.At(rec + 14), n);
            return 0;
        }
        case 9: {
            Words(in, out, rec, to, 4);
            const uint32_t n = in.TextSize(rec + 12);
            if (n) out.Bytes(to + 12, in.At(rec + 12), n);
            return 0;
        }
        case 10:
        case 11:
            Words(in, out, rec, to, 2);
            return 0;
        case 12:
            out.U16(to, in.U16(rec));
            out.U16(to + 2, Convert(in.U16(rec + 2), kGadgetAttributes));
            Words(in, out, rec + 4, to + 4, 4);
            return 0;
        case 13:
            Words(in, out, rec, to, 4);
            out.U16(to + 8, in.U16(rec + 8));
            out.U16(to + 10, Convert(in.U16(rec + 10), kScrollBarAttributes));
            Words(in, out, rec + 12, to + 12, 4);
            return 0;
        default:
            return 0;
    }
}

// Works in two passes. The first sums every object's native size so the buffer is allocated once.
// The second writes the 8-byte native object table and places the objects back to back after it,
// in table order.
uint16_t TranslateForm(In& in, std::vector<uint8_t>* native, const FormContext& fc) {
    // The 68-byte header holds the object count at 62, followed by 6-byte entries: a kind byte and
    // a 32-bit offset at 2.
    if (!in.Has(0, 68)) return kRsrcErrParam;
    const uint16_t count = in.U16(62);
    if (!in.Has(68, 6u * count)) return kRsrcErrParam;
    uint32_t size = 68 + 8u * count;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t kind = in.U8(68 + 6 * i);
        const uint32_t n = ObjectSize(in, kind, in.U32(68 + 6 * i + 2));
        // An unknown kind on a readable record is reported through ErrDisplayFileLineMsg and
        // counts 0 bytes.
        if (!n && !in.bad) ErrDisplayFileLineMsg(kFile, 1895, "Unknown form object type");
        size += n;
    }
    if (in.bad) return kRsrcErrParam;
    native->assign(size, 0);
    Out out{*native};
    // Header fields move: 68K words 10 to 17 go to 8, the flags at 8 go to 28, the word at 40 goes
    // to 52, the attributes at 42 go to 40, and 44 goes to 42. Offsets 30 and 56 to 62 stay where
    // they are.
    Words(in, out, 10, 8, 4);
    out.U16(28, Convert(in.U16(8), kWindowFlags));
    out.U16(30, Convert(in.U16(30), kFrameType));
    out.U16(52, in.U16(40));
    out.U16(40, Convert(in.U16(42), kFormAttributes));
    out.U16(42, in.U16(44));
    for (uint32_t o : {56u, 58u, 60u, 62u}) out.U16(o, in.U16(o));
    // The menu bar named at 60 is translated before any object, and an error from it ends the
    // form.
    if (const uint16_t menu = in.U16(60); menu && fc.source && fc.destination)
        if (uint16_t err = RsrcTranslateByID(fc.source, fc.destination, FourCC("MBAR"), menu)) return err;
    uint32_t at = 68 + 8u * count;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t kind = in.U8(68 + 6 * i);
        const uint32_t rec = in.U32(68 + 6 * i + 2);
        // Recomputing the size with the same inputs keeps this pass's offsets in step with the
        // first pass's sum.
        const uint32_t n = ObjectSize(in, kind, rec);
        out.U32(68 + 8 * i, at);
        out.U8(68 + 8 * i + 4, kind);
        // A zero-size object keeps its table entry, offset and kind, but has no record.
        if (!n) continue;
        if (uint16_t err = ConvertObject(in, out, kind, rec, at, fc)) return err;
        at += n;
    }
    if (in.bad || out.bad) return kRsrcErrParam;
    if (at != size) ErrDisplayFileLineMsg(kFile, 1902, "DstOffset != frmSize");
    return 0;
}

// Answers whether an open database reference is a resource database. A failed lookup answers
// false, and attributes is written only when both lookups succeed.
bool IsResourceDb(uint32_t dbRef, uint16_t* attributes = nullptr) {
    uint32_t id = 0;
    uint16_t attr = 0;
    if (sys::DmOpenDatabaseIdentity(dbRef, &id, nullptr, nullptr) != 0) return false;
    if (sys::DmDatabaseInfoByID(id, nullptr, &attr, nullptr, nullptr, nullptr, nullptr) != 0) return false;
    if (attributes) *attributes = attr;
    return attr & kDbAttrResource;
}

}  // namespace

// Types missing from the table map to themselves, which callers take to mean that no translation
// is needed.
uint32_t RsrcMapType(uint32_t type) {
    static const uint32_t kMap[][2] = {
        {FourCC("tFRM"), FourCC("afrm")}, {FourCC("Talt"), FourCC("aalt")}, {FourCC("MBAR"), FourCC("amnu")},
        {FourCC("Tbmp"), FourCC("abmp")}, {FourCC("NFNT"), FourCC("afnt")}, {FourCC("nfnt"), FourCC("afnx")},
        {FourCC("tint"), FourCC("aint")}, {FourCC("wrdl"), FourCC("awrd")}, {FourCC("tclt"), FourCC("aclt")},
        {FourCC("fnti"), FourCC("afti")}, {FourCC("BLST"), FourCC("abyt")}, {FourCC("DLST"), FourCC("adwd")},
    };
    for (const auto& entry : kMap)
        if (entry[0] == type) return entry[1];
    return type;
}

// Takes fields from the low native bits upward and places them from bit 15 downward. With {1, 15},
// native bit 0 goes to 68K bit 15 and native bits 1 to 15 go to bits 0 to 14. A width larger than
// the bits left ends the loop.
uint16_t Bitfield16To68K(uint16_t native, const uint8_t* widths) {
    uint32_t out = 0;
    int from = 0, to = 16;
    for (const uint8_t* w = widths; *w; ++w) {
        const int width = *w;
        if (width > to) break;
        to -= width;
        out |= ((uint32_t{native} >> from) & ((1u << width) - 1)) << to;
        from += width;
    }
    return static_cast<uint16_t>(out);
}

uint16_t RsrcTranslateImage(uint32_t type68K, const uint8_t* image, uint32_t size,
                            std::vector<uint8_t>* native, uint32_t source, uint32_t destination) {
    if (!image || !native) return kRsrcErrParam;
    In in{image, size};
    const uint32_t t = RsrcMapType(type68K);
    // Vector growth can throw bad_alloc, which is reported as kRsrcErrNoMemory.
    try {
        if (t == FourCC("aint")) return TranslateInteger(in, native);
        if (t == FourCC("aalt")) return TranslateAlert(in, native);
        if (t == FourCC("afnt") || t == FourCC("afnx")) return TranslateFont(in, native);
        if (t == FourCC("amnu")) return TranslateMenuBar(in, native);
        if (t == FourCC("abmp")) return TranslateBitmaps(in, native, 0);
        if (t == FourCC("afrm")) return TranslateForm(in, native, FormContext{source, destination});
    } catch (const std::bad_alloc&) {
        return kRsrcErrNoMemory;
    }
    // Mapped types without a translator answer kRsrcErrNothingToDo.
    return kRsrcErrNothingToDo;
}

// Translates one indexed resource of source into destination under the mapped type and the same
// id, replacing any copy already there.
uint16_t RsrcTranslateIndexed(uint32_t source, uint32_t destination, uint16_t index) {
    if (!IsResourceDb(source)) return kRsrcErrNotResourceDb;
    uint32_t type = 0;
    uint16_t id = 0;
    if (uint16_t err = sys::DmResourceInfo(source, index, &type, &id, nullptr)) return err;
    const uint32_t nativeType = RsrcMapType(type);
    if (nativeType == type) return kRsrcErrNothingToDo;
    uint16_t attributes = 0;
    if (!IsResourceDb(destination, &attributes)) return kRsrcErrNotResourceDb;
    // When the destination is not read-only, a second reference, opened read-write by id, does the
    // writing and is closed at the end.
    uint32_t writable = destination;
    if (!(attributes & kDbAttrReadOnly)) {
        uint32_t destID = 0;
        sys::DmOpenDatabaseIdentity(destination, &destID, nullptr, nullptr);
        writable = sys::DmOpenDatabaseByID(destID, kModeReadWrite);
        if (!writable) return kRsrcErrReadOnly;
    }
    uint16_t err = 0;
    // The old native resource is removed before translating, so a failed translation leaves no
    // copy behind.
    if (uint16_t old = sys::DmFindResource(writable, nativeType, id, nullptr); old != 0xFFFF)
        sys::DmRemoveResourceByIndex(writable, old);
    void* handle = sys::DmGetResourceIndex(source, index);
    const auto* image = handle ? static_cast<const uint8_t*>(sys::MemHandleLock(handle)) : nullptr;
    std::vector<uint8_t> translated;
    if (!image) {
        err = kRsrcErrNotFound;
    } else {
        err = RsrcTranslateImage(type, image, sys::MemHandleSize(handle), &translated, source, destination);
        sys::MemHandleUnlock(handle);
    }
    if (err == kRsrcErrNothingToDo) {
        err = 0;  // a type without translator writes nothing
    } else if (!err) {
        // The new resource is sized to the translation and filled with one DmWrite; if it cannot
        // be created, DmGetLastErr is reported.
        void* made = sys::DmNewResource(writable, nativeType, id, static_cast<uint32_t>(translated.size()));
        if (!made) {
            err = sys::DmGetLastErr();
        } else {
            void* p = sys::MemHandleLock(made);
            if (p && !translated.empty())
                sys::DmWrite(p, 0, translated.data(), static_cast<uint32_t>(translated.size()));
            sys::MemHandleUnlock(made);
            sys::DmReleaseResource(made);
        }
    }
    if (writable != destination) sys::DmCloseDatabase(writable);
    return err;
}

uint16_t RsrcTranslateByID(uint32_t source, uint32_t destination, uint32_t type68K, uint16_t id) {
    const uint16_t index = sys::DmFindResource(source, type68K, id, nullptr);
    // 0xFFFF is the not-found index, and a type without a translation counts as success.
    if (index == 0xFFFF) return kRsrcErrNotFound;
    const uint16_t err = RsrcTranslateIndexed(source, destination, index);
    return err == kRsrcErrNothingToDo ? 0 : err;
}

uint16_t RsrcPrepare(EmulState* s, uint32_t type68K, uint16_t id, bool oneDatabase) {
    // Types without a native counterpart need no preparation.
    if (RsrcMapType(type68K) == type68K) return 0;
    void* handle = oneDatabase ? sys::DmGet1Resource(type68K, id) : sys::DmGetResource(type68K, id);
    if (!handle) return sys::DmGetLastErr() ? sys::DmGetLastErr() : kRsrcErrNotFound;
    uint32_t db = 0;
    // The system's DmSearchResource slot finds the database and index that hold the handle.
    const uint16_t index = SysCall<uint16_t(uint32_t, uint16_t, void*, uint32_t*)>(slot::DmSearchResource,
                                                                                   type68K, id, handle, &db);
    uint16_t err = kRsrcErrNotFound;
    uint32_t cache = 0;
    // The cache used is that of the nearest state up the parent chain that has one.
    for (EmulState* c = s; c && !cache; c = c->parent) cache = Addr(c->resourceCache);
    if (index != 0xFFFF && db) {
        err = cache ? RsrcTranslateIndexed(db, cache, index) : kRsrcErrNotResourceDb;
        // On failure the reserve is released once, and if that succeeds the translation is tried
        // again.
        if (err && err != kRsrcErrNothingToDo && ReserveRelease(s) == 0)
            err = RsrcTranslateIndexed(db, cache, index);
    }
    sys::DmReleaseResource(handle);
    return err == kRsrcErrNothingToDo ? 0 : err;
}

void RsrcRelease(EmulState* s, uint32_t type68K, uint16_t id) {
    EmulState* g = GetGlobalContext();
    // Nothing happens unless the reserve was released. In that case the cached translation is
    // removed through a read-write reference, and the reserve is restored even when no cached copy
    // exists.
    if (!g || !(g->flags & kFlagReserveReleased)) return;
    uint32_t cache = 0;
    for (EmulState* c = s; c && !cache; c = c->parent) cache = Addr(c->resourceCache);
    const uint32_t nativeType = RsrcMapType(type68K);
    if (cache && nativeType != type68K) {
        const uint16_t index = sys::DmFindResource(cache, nativeType, id, nullptr);
        uint32_t cacheID = 0;
        if (index != 0xFFFF && sys::DmOpenDatabaseIdentity(cache, &cacheID, nullptr, nullptr) == 0)
            if (uint32_t second = sys::DmOpenDatabaseByID(cacheID, kModeReadWrite)) {
                sys::DmRemoveResourceByIndex(second, index);
                sys::DmCloseDatabase(second);
            }
    }
    ReserveRestore();
}

}  // namespace morvel
