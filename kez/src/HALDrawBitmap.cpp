// Bitmap copy (export slot 174): a rectangle of a source bitmap into the destination of a drawing
// state, between any of the depths 1, 2, 4, 8 and 16 and the densities 72, 108 and 144, under a
// transfer mode, translating colours between colour tables, reading compressed sources row by
// row and compressing into a compressed destination.
//
// Every rectangle is clipped to both bitmaps before a row is touched: a destination pixel is
// written only inside the destination's rows and the clip, and only from a source pixel inside
// the source.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kez/src/HALDraw.h"
#include "kez/src/HALScreenMgr.h"
#include "kez/src/KezModule.h"
#include "kez/src/ScanLineCodecs.h"

namespace kez {

bool gPrvDrawBitmapPerPixel = false;

namespace {

constexpr uint16_t kCompressFailed = 0x2302;

uint16_t Swap16(uint32_t v) { return static_cast<uint16_t>(((v >> 8) & 0xFF) | ((v & 0xFF) << 8)); }
// 16-bit pixels: host-order RGB565 from a bitmap's raw value and back.
uint16_t ToHost(uint32_t raw, uint8_t format) { return format == 2 ? static_cast<uint16_t>(raw) : Swap16(raw); }
uint16_t FromHost(uint32_t host, uint8_t format) { return format == 2 ? static_cast<uint16_t>(host) : Swap16(host); }

// The size word in front of a compressed bitmap's data: a u16 with a 38-byte header, else a u32.
uint32_t SizeWordLength(const HALBitmap& b) { return b.headerSize == 38 ? 2 : b.headerSize == 40 ? 4 : 0; }

// The compressed data that follows the size word (the size counts the word itself).
uint32_t CompressedDataLimit(const HALBitmap& b) {
    uint32_t word = SizeWordLength(b);
    return b.compressedSize > word ? b.compressedSize - word : 0;
}

uint8_t CompressionTypeOf(const HALBitmap& b) {
    return (b.version & 0x7F) > 1 ? b.compressionType : kCompressScanLine;
}

// The 16.16 ratio of the destination density to the source density; 0 for none.
uint32_t DensityRatio(const HALBitmap& source, const HALBitmap& destination) {
    uint32_t s = source.density, d = destination.density;
    if (s == d || (source.flags2 & 1) || s == 0 || d == 0) return 0;
    if (s == 108 && d == 72) return 0xAAAB;
    return (d << 16) / s;
}
bool KnownRatio(uint32_t ratio) {
    return ratio == 0 || ratio == 0xAAAB || ratio == 0x8000 || ratio == 0x18000 || ratio == 0x20000;
}

int32_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return static_cast<int32_t>((a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q);
}

// The whiteness of each standard colour: (red + 5 green + blue) / 7, rounded.
uint8_t StandardWhiteness(uint32_t i) {
    uint32_t c = PrvStandardColor(i);
    uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return static_cast<uint8_t>((r + 5 * g + b + 3) / 7);
}

// A grey level of depth d (0 white .. 2^d - 1 black) for a whiteness.
uint32_t GreyLevel(uint32_t whiteness, uint32_t depth) {
    uint32_t top = (1u << depth) - 1;
    return ((255 - whiteness) * top + 127) / 255;
}

// The fixed translation maps between the default tables of two depths; false for the identity.
bool FixedMap(uint32_t from, uint32_t to, uint16_t* map) {
    static const uint8_t k2To8[] = {0x00, 0xDD, 0xDA, 0xFF};
    static const uint8_t k4To8[] = {0x00, 0xE0, 0xDF, 0x19, 0xDE, 0xDD, 0x32, 0xDC,
                                    0xDB, 0xA5, 0xDA, 0xD9, 0xBE, 0xD8, 0xD7, 0xFF};
    uint32_t n = 1u << from;
    for (uint32_t i = 0; i < n; ++i) {
        if ((from == 2 || from == 4) && to == 1) map[i] = static_cast<uint16_t>(i >> (from - 1));
        else if (from == 4 && to == 2) map[i] = static_cast<uint16_t>(i >> 2);
        else if (from == 2 && to == 4) map[i] = static_cast<uint16_t>(i * 5);
        else if (from == 2 && to == 8) map[i] = k2To8[i];
        else if (from == 4 && to == 8) map[i] = k4To8[i];
        else if (from == 8 && to < 8) map[i] = static_cast<uint16_t>(GreyLevel(StandardWhiteness(i), to));
        else map[i] = static_cast<uint16_t>(i & ((1u << std::min<uint32_t>(to, 8)) - 1));
    }
    return true;
}

// The three-colour cache of the RGB565-to-index conversion.
struct IndexCache {
    const HALColorTable* table;
    uint16_t colour[3];
    uint8_t index[3];
    int filled = 0;
    int next = 0;
    uint8_t Get(uint16_t rgb) {
        for (int i = 0; i < filled; ++i)
            if (colour[i] == rgb) return index[i];
        uint8_t found = PrvRGB565ToIndex(rgb, table);
        if (filled == 0) {
            for (int i = 0; i < 3; ++i) colour[i] = rgb, index[i] = found;
            filled = 3;
            next = 1;
        } else {
            colour[next] = rgb;
            index[next] = found;
            next = (next + 1) % 3;
        }
        return found;
    }
};

// Reads the rows of a source bitmap in order, decompressing a compressed one row by row.
class SourceRows {
public:
    // `area`: the bytes the compressed data may take at most (a destination's own rows).
    bool Open(const HALBitmap& b, uint32_t area = UINT32_MAX) {
        bitmap_ = &b;
        if (!(b.flags & kBitmapCompressed)) return true;
        compressed_ = true;
        type_ = CompressionTypeOf(b);
        state_ = ScanLineCodecState{};
        if (type_ == kCompressPackBits) state_.depth = b.pixelSize;
        data_ = static_cast<const uint8_t*>(b.bits);
        left_ = std::min(CompressedDataLimit(b), area);
        row_.assign(b.rowBytes, 0);
        return true;
    }
    // Row `y` of the source (rows are asked for in increasing order); null when it cannot be had.
    const uint8_t* Row(int32_t y) {
        const HALBitmap& b = *bitmap_;
        if (y < 0 || y >= b.height) return nullptr;
        if (!compressed_) return static_cast<const uint8_t*>(b.bits) + static_cast<size_t>(y) * b.rowBytes;
        if (failed_ || y < decoded_) return failed_ ? nullptr : (y == decoded_ - 1 ? row_.data() : nullptr);
        while (decoded_ <= y) {
            int32_t used = PrvDecompressRow(type_, data_, left_, row_.data(), b.rowBytes, &state_);
            if (used < 0) {
                failed_ = true;
                return nullptr;
            }
            data_ += used;
            left_ -= static_cast<uint32_t>(used);
            ++decoded_;
        }
        return row_.data();
    }

private:
    const HALBitmap* bitmap_ = nullptr;
    bool compressed_ = false, failed_ = false;
    uint8_t type_ = 0;
    ScanLineCodecState state_{};
    const uint8_t* data_ = nullptr;
    uint32_t left_ = 0;
    int32_t decoded_ = 0;
    std::vector<uint8_t> row_;
};

}  // namespace

// Turns a compressed destination into an ordinary one: its data decoded into the area that
// starts at the size word. False (and nothing changed) when the data does not decode.
bool PrvDecompressDestination(HALBitmap& d) {
    if (!PrvValidDepth(d.pixelSize) || !d.bits) return false;
    size_t area = size_t{d.height} * d.rowBytes;
    std::vector<uint8_t> picture(area);
    // The data lies within the destination's rows, after the size word.
    uint32_t word = SizeWordLength(d);
    SourceRows rows;
    rows.Open(d, area > word ? static_cast<uint32_t>(area - word) : 0);
    for (int32_t y = 0; y < d.height; ++y) {
        const uint8_t* row = rows.Row(y);
        if (!row) return false;
        std::memcpy(picture.data() + static_cast<size_t>(y) * d.rowBytes, row, d.rowBytes);
    }
    d.bits = static_cast<uint8_t*>(d.bits) - SizeWordLength(d);
    if (area) std::memcpy(d.bits, picture.data(), area);
    d.flags = static_cast<uint16_t>(d.flags & ~kBitmapCompressed);
    d.headerSize = 36;
    d.compressedSize = 0;
    return true;
}

namespace {

// Compresses the source rectangle that covers the whole destination into it.
uint16_t CompressInto(const HALBitmap& s, int32_t sx, int32_t sy, HALBitmap& d) {
    uint32_t rowBytes = std::max(s.rowBytes, d.rowBytes);
    std::vector<uint8_t> a, b;
    a.resize(rowBytes);
    b.resize(rowBytes);
    uint8_t type = CompressionTypeOf(d);
    ScanLineCodecState state{};
    if (type == kCompressPackBits) state.depth = d.pixelSize;
    int64_t area = int64_t{d.height} * d.rowBytes;
    int64_t limit = std::min<int64_t>(area, 65000) - 2 * int64_t{d.rowBytes} - 4;
    auto* out = static_cast<uint8_t*>(d.bits);
    int64_t written = 0;
    bool ok = limit > 0;
    for (int32_t y = 0; ok && y < d.height; ++y) {
        if (written >= limit) {
            ok = false;
            break;
        }
        const uint8_t* row = static_cast<const uint8_t*>(s.bits) + static_cast<size_t>(sy + y) * s.rowBytes;
        std::memset(a.data(), 0, rowBytes);
        PrvCopyRowsSameDepth(row, s.rowBytes, sx, s.pixelFormat, a.data(), d.rowBytes, 0, d.pixelFormat, d.pixelSize,
                             static_cast<int32_t>(PrvBitmapUsableWidth(d)), 1, false);
        if (type == kCompressScanLine) {
            state.previousRow = b.data();
            state.hasPrevious = y > 0;
        }
        int32_t n = PrvCompressRow(type, a.data(), d.rowBytes, out + written, static_cast<uint32_t>(limit - written),
                                   &state);
        if (n < 0) ok = false;
        else written += n;
        std::swap(a, b);
    }
    uint32_t word = SizeWordLength(d);
    if (word == 2) {
        auto size = static_cast<uint16_t>(written + 2);
        std::memcpy(out - 2, &size, 2);
    } else if (word == 4) {
        auto size = static_cast<uint32_t>(written + 4);
        std::memcpy(out - 4, &size, 4);
    }
    d.compressedSize = static_cast<uint32_t>(written + word);
    return ok ? 0 : kCompressFailed;
}

// A grey level (0 white to 2^Depth - 1 black) from a whiteness v, dithered by m.
template <uint32_t Depth>
inline uint32_t LowDepthGrey(uint32_t v, uint32_t m) {
    if constexpr (Depth == 1) return 1 - ((v - v / 2 + 2 * m) / 128);
    else if constexpr (Depth == 2) return 3 - ((v - v / 4 + m) / 64);
    else return 15 - ((v - v / 16 + m / 4) / 16);
}

// The whiteness of a host-order RGB565 colour (0 black to 255 white).
inline uint32_t Grey565(uint32_t host) {
    uint32_t r = host >> 11, g6 = (host >> 5) & 63, b = host & 31;
    return std::min<uint32_t>(2 * (r + g6) + g6 / 2 + b + ((g6 / 8) & 5), 255);
}

// The standard 8-bit index of a host-order RGB565 colour dithered by m: a grey level for a grey,
// else a colour of the 6 x 6 x 6 cube.
inline uint8_t Palette565(uint32_t host, uint32_t m) {
    uint32_t r = host >> 11, g = (host >> 6) & 31, b = host & 31, entry;
    if (r == g && g == b) {
        uint32_t sum = 2 * r + 5 * g + b, t = (sum / 8) | (sum * 4);
        t -= t / 16;
        entry = (m + t) / 64;
    } else {
        entry = 16 + 36 * ((m + 10 * r) / 64) + 6 * ((m + 10 * g) / 64) + (m + 10 * b) / 64;
    }
    return kColourCubeMap[std::min<uint32_t>(entry, 231)];
}

struct Copy {
    const HALBitmap* source;
    HALBitmap* dest;
    uint32_t sd, dd, ratio;
    uint8_t mode;
    // Source value -> destination value (depths up to 8).
    uint16_t map[256];
    bool reduce = false;  // mode 0 to a lower depth: through grey levels, dithered
    uint8_t grey[256];
    const HALColorTable* destTable = nullptr;
    IndexCache cache{};
    uint16_t standardToDest[256];
    bool standardIdentity = true;
    bool keyed = false;
    uint32_t key = 0;
    uint32_t back = 0;
    uint32_t rowCounter = 0;

    uint32_t Dither(uint32_t x) const { return kOrderedDither[rowCounter & 7][x & 7]; }

    uint32_t LowDepthGreyOf(uint32_t v, uint32_t m) const {
        switch (dd) {
            case 1: return LowDepthGrey<1>(v, m);
            case 2: return LowDepthGrey<2>(v, m);
            default: return LowDepthGrey<4>(v, m);
        }
    }

    // The destination value of source value s at destination column x.
    uint32_t Convert(uint32_t s, uint32_t x) {
        if (sd <= 8) {
            if (reduce) return LowDepthGreyOf(grey[s & 0xFF], Dither(x));
            return map[s & 0xFF];
        }
        uint16_t host = ToHost(s, source->pixelFormat);
        if (dd == 16) {
            if (mode == 5) host = static_cast<uint16_t>(~host);
            return FromHost(host, dest->pixelFormat);
        }
        uint32_t top = (1u << dd) - 1, v;
        if (mode == 0 && !(source->flags & kBitmapColorTable16)) {
            if (dd == 8) {
                uint8_t standard = Palette565(host, Dither(x));
                return standardIdentity ? standard : standardToDest[standard];
            }
            return LowDepthGreyOf(Grey565(host), Dither(x));
        }
        v = cache.Get(host) & top;
        return mode == 5 ? top - v : v;
    }
};

void BuildMaps(Copy& c, const HALDrawAttributes& a) {
    const HALBitmap& s = *c.source;
    const HALBitmap& d = *c.dest;
    uint32_t sd = c.sd, dd = c.dd, n = sd <= 8 ? 1u << sd : 0;
    bool sourceHasTable = s.colorTable && s.colorTable->count;
    bool destHasTable = d.colorTable && d.colorTable->count;
    c.destTable = dd <= 8 ? PrvBitmapColorTable(d) : nullptr;
    if (!c.destTable) c.destTable = PrvDefaultColorTable(8);
    c.cache.table = c.destTable;
    if (sd <= 8) {
        if (dd == 16) {
            if (sd == 1 && !sourceHasTable) {
                c.map[0] = PrvColorTo565(a.backColor, d.pixelFormat);
                c.map[1] = PrvColorTo565(a.foreColor, d.pixelFormat);
            } else {
                const HALColorTable* t = sourceHasTable ? s.colorTable : PrvDefaultColorTable(sd);
                for (uint32_t i = 0; i < n; ++i) {
                    HALColorEntry e = i < t->count ? t->entries[i] : HALColorEntry{};
                    c.map[i] = PrvColorTo565(e, d.pixelFormat);
                }
            }
        } else if (sd == 1 && !sourceHasTable) {
            uint32_t mask = (1u << dd) - 1;
            c.map[0] = static_cast<uint16_t>(a.backIndex & mask);
            c.map[1] = static_cast<uint16_t>(a.foreIndex & mask);
        } else if (!sourceHasTable && (!destHasTable || ((d.flags & kBitmapIsScreen) && PrvScreenHasStandardTable()))) {
            FixedMap(sd, dd, c.map);
        } else if (!sourceHasTable && sd != dd && PrvScreenMgrTranslation(sd)) {
            const uint16_t* t = PrvScreenMgrTranslation(sd);
            for (uint32_t i = 0; i < n; ++i) c.map[i] = static_cast<uint16_t>(t[i] & ((1u << dd) - 1));
        } else {
            const HALColorTable* st = sourceHasTable ? s.colorTable : PrvDefaultColorTable(sd);
            const HALColorTable* dt = c.destTable;
            uint32_t agree = 0;
            if (sd == dd)
                while (agree < n && agree < st->count && agree < dt->count &&
                       st->entries[agree].red == dt->entries[agree].red &&
                       st->entries[agree].green == dt->entries[agree].green &&
                       st->entries[agree].blue == dt->entries[agree].blue)
                    ++agree;
            for (uint32_t i = 0; i < agree; ++i) c.map[i] = static_cast<uint16_t>(i);
            std::vector<HALColorEntry> entries(n - agree);
            for (uint32_t i = agree; i < n; ++i) {
                entries[i - agree] = i < st->count ? st->entries[i] : HALColorEntry{};
                entries[i - agree].index = 0;
            }
            if (!entries.empty())
                KEZ_CALL(HALColorRGBToIndex, static_cast<uint16_t>(entries.size()), entries.data(), dt);
            for (uint32_t i = agree; i < n; ++i)
                c.map[i] = static_cast<uint16_t>(entries[i - agree].index & ((1u << dd) - 1));
        }
        if (c.mode == 0 && !(s.flags & kBitmapColorTable16) && sd > dd) {
            c.reduce = true;
            for (uint32_t i = 0; i < n; ++i)
                c.grey[i] = sd == 8 ? StandardWhiteness(i) : static_cast<uint8_t>(255 - i * (255 / (n - 1)));
        }
        if (c.mode == 5) {
            uint16_t reversed[256];
            for (uint32_t i = 0; i < n; ++i) reversed[i] = c.map[n - 1 - i];
            std::memcpy(c.map, reversed, 2 * n);
        }
    } else if (dd == 8) {
        // The standard index that the dithering yields, in the destination's table.
        const HALColorTable* dt = c.destTable;
        c.standardIdentity = dt == PrvDefaultColorTable(8) || (dt == PrvScreenColorTable() && PrvScreenHasStandardTable());
        if (!c.standardIdentity) {
            HALColorEntry entries[256];
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t rgb = PrvStandardColor(i);
                entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb)};
            }
            KEZ_CALL(HALColorRGBToIndex, 256, entries, dt);
            for (uint32_t i = 0; i < 256; ++i) c.standardToDest[i] = entries[i].index;
        }
    }
}

// The straight copy of equal layouts: rows ordered so that a bitmap copied onto itself reads
// each source row before it is overwritten.
void StraightCopy(const HALBitmap& s, HALBitmap& d, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                  int32_t h) {
    const auto* from = static_cast<const uint8_t*>(s.bits) + static_cast<ptrdiff_t>(sy) * s.rowBytes;
    auto* to = static_cast<uint8_t*>(d.bits) + static_cast<ptrdiff_t>(dy) * d.rowBytes;
    bool shared = s.bits == d.bits;
    if (!shared) {
        // Separate bitmaps: all rows in one call, whole rows that follow each other as one block.
        PrvCopyRowsSameDepth(from, s.rowBytes, sx, s.pixelFormat, to, d.rowBytes, dx, d.pixelFormat, s.pixelSize, w, h,
                             false);
        return;
    }
    int32_t sStride = s.rowBytes, dStride = d.rowBytes;
    if (sy < dy) {
        from += static_cast<ptrdiff_t>(h - 1) * sStride;
        to += static_cast<ptrdiff_t>(h - 1) * dStride;
        sStride = -sStride;
        dStride = -dStride;
    }
    for (int32_t r = 0; r < h; ++r, from += sStride, to += dStride)
        PrvCopyRowsSameDepth(from, 0, sx, s.pixelFormat, to, 0, dx, d.pixelFormat, s.pixelSize, w, 1, true);
}

// The high bit of each byte of `word` that equals the byte spread over `spread` (exact: no borrow
// from one byte reaches the next).
inline uint32_t BytesEqual(uint32_t word, uint32_t spread) {
    uint32_t x = word ^ spread;
    return ~(((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x) & 0x80808080u;
}
// 0xFF in each byte whose high bit is set in `high`, the other bits 0.
inline uint32_t WholeBytes(uint32_t high) { return (high + high) - (high >> 7); }

}  // namespace

// Copies a row of bytes except those equal to `skip`, four at a time: a group of four without the
// skipped value is stored whole, one with it merged into the destination under the mask of its
// skipped bytes; the last bytes go singly.
void PrvKeyedCopy8Words(const uint8_t* from, uint8_t* to, uint32_t count, uint8_t skip) {
    const uint32_t spread = 0x01010101u * skip;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint32_t s0, s1;
        std::memcpy(&s0, from + i, 4);
        std::memcpy(&s1, from + i + 4, 4);
        uint32_t high0 = BytesEqual(s0, spread), high1 = BytesEqual(s1, spread);
        if (high0 | high1) {
            uint32_t d0, d1;
            std::memcpy(&d0, to + i, 4);
            std::memcpy(&d1, to + i + 4, 4);
            s0 ^= (s0 ^ d0) & WholeBytes(high0);
            s1 ^= (s1 ^ d1) & WholeBytes(high1);
        }
        std::memcpy(to + i, &s0, 4);
        std::memcpy(to + i + 4, &s1, 4);
    }
    for (; i < count; ++i)
        if (from[i] != skip) to[i] = from[i];
}

#if defined(__i386__) || defined(__x86_64__)
// One block of sixteen bytes of the SSE2 member: the destination becomes the source with the
// destination's bytes where the source holds the skipped value (no branch: rows mix both kinds of
// bytes).
__attribute__((target("sse2"), always_inline)) inline void KeyedBlock16(const uint8_t* from, uint8_t* to,
                                                                        __m128i key) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    auto* out = reinterpret_cast<__m128i*>(to);
    const __m128i d = _mm_loadu_si128(out);
    _mm_storeu_si128(out, _mm_xor_si128(s, _mm_and_si128(_mm_xor_si128(s, d), _mm_cmpeq_epi8(s, key))));
}

// The same with SSE2, sixteen bytes at a time, four blocks a step (which do not depend on each
// other); the last bytes go through the word member.
__attribute__((target("sse2"))) void PrvKeyedCopy8Sse2(const uint8_t* from, uint8_t* to, uint32_t count,
                                                        uint8_t skip) {
    const __m128i key = _mm_set1_epi8(static_cast<char>(skip));
    uint32_t i = 0;
    for (; i + 64 <= count; i += 64) {
        KeyedBlock16(from + i, to + i, key);
        KeyedBlock16(from + i + 16, to + i + 16, key);
        KeyedBlock16(from + i + 32, to + i + 32, key);
        KeyedBlock16(from + i + 48, to + i + 48, key);
    }
    for (; i + 16 <= count; i += 16) KeyedBlock16(from + i, to + i, key);
    if (i < count) PrvKeyedCopy8Words(from + i, to + i, count - i, skip);
}

// And with AVX2, thirty-two bytes at a time; the last bytes go through the SSE2 member.
__attribute__((target("avx2"))) void PrvKeyedCopy8Avx2(const uint8_t* from, uint8_t* to, uint32_t count,
                                                        uint8_t skip) {
    const __m256i key = _mm256_set1_epi8(static_cast<char>(skip));
    uint32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        auto* out = reinterpret_cast<__m256i*>(to + i);
        _mm256_storeu_si256(out, _mm256_blendv_epi8(s, _mm256_loadu_si256(out), _mm256_cmpeq_epi8(s, key)));
    }
    if (i < count) PrvKeyedCopy8Sse2(from + i, to + i, count - i, skip);
}

bool PrvKeyedCopy8HasSse2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("sse2") != 0);
    return has;
}
bool PrvKeyedCopy8HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has;
}
#else
bool PrvKeyedCopy8HasSse2() { return false; }
bool PrvKeyedCopy8HasAvx2() { return false; }
#endif

// The widest member the processor runs, chosen once.
void PrvKeyedCopy8(const uint8_t* from, uint8_t* to, uint32_t count, uint8_t skip) {
    using Member = void (*)(const uint8_t*, uint8_t*, uint32_t, uint8_t);
    static const Member member = [] {
#if defined(__i386__) || defined(__x86_64__)
        if (PrvKeyedCopy8HasAvx2()) return static_cast<Member>(PrvKeyedCopy8Avx2);
        if (PrvKeyedCopy8HasSse2()) return static_cast<Member>(PrvKeyedCopy8Sse2);
#endif
        return static_cast<Member>(PrvKeyedCopy8Words);
    }();
    member(from, to, count, skip);
}

namespace {

// The 8-bit doubling copies: each byte of `width` x `height` source pixels to a 2 x 2 block of the
// destination, two rows at a time; the keyed one skips the bytes equal to `skip`.
void DoubleCopy8(const uint8_t* from, uint32_t fromRowBytes, uint8_t* to, uint32_t toRowBytes, uint32_t width,
                 uint32_t height) {
    for (uint32_t r = 0; r < height; ++r, from += fromRowBytes, to += 2 * size_t{toRowBytes}) {
        for (uint32_t i = 0; i < width; ++i) {
            auto pair = static_cast<uint16_t>(from[i] * 0x0101u);
            std::memcpy(to + 2 * size_t{i}, &pair, 2);
        }
        std::memcpy(to + toRowBytes, to, 2 * size_t{width});
    }
}

void KeyedDoubleCopy8(const uint8_t* from, uint32_t fromRowBytes, uint8_t* to, uint32_t toRowBytes, uint32_t width,
                      uint32_t height, uint8_t skip) {
    const uint32_t spread = 0x01010101u * skip;
    for (uint32_t r = 0; r < height; ++r, from += fromRowBytes, to += 2 * size_t{toRowBytes}) {
        uint8_t* below = to + toRowBytes;
        uint32_t i = 0;
        for (; i + 4 <= width; i += 4) {
            uint32_t s;
            std::memcpy(&s, from + i, 4);
            // A group without the skipped value is written whole.
            bool whole = !BytesEqual(s, spread);
            for (uint32_t k = i; k < i + 4; ++k) {
                if (!whole && from[k] == skip) continue;
                auto pair = static_cast<uint16_t>(from[k] * 0x0101u);
                std::memcpy(to + 2 * size_t{k}, &pair, 2);
                std::memcpy(below + 2 * size_t{k}, &pair, 2);
            }
        }
        for (; i < width; ++i) {
            if (from[i] == skip) continue;
            auto pair = static_cast<uint16_t>(from[i] * 0x0101u);
            std::memcpy(to + 2 * size_t{i}, &pair, 2);
            std::memcpy(below + 2 * size_t{i}, &pair, 2);
        }
    }
}

// The 8-bit 3/2 transparent scaler of one row: destination pixels [from, to) of `row` from x0 on
// take source column first + 2j / 3 for j = x - x0 (each pair of source pixels becomes three, the
// first repeated), except those equal to `skip`.
void KeyedRow3Halves8(const uint8_t* in, int32_t first, uint8_t* row, int32_t x0, int32_t from, int32_t to,
                      uint8_t skip) {
    int32_t j = from - x0, column = first + (2 * j) / 3;
    for (int32_t x = from; x < to; ++x, ++j) {
        uint8_t v = in[column];
        if (v != skip) row[x] = v;
        if (j % 3 != 0) ++column;
    }
}

// Whether the colour map of a source of depth 8 or less leaves every value as it is.
bool IdentityMap(const Copy& c) {
    bool identity = c.sd <= 8 && !c.reduce;
    for (uint32_t i = 0; identity && i < (1u << c.sd); ++i) identity = c.map[i] == i;
    return identity;
}

// Draws a 1-bit source through the 1-bit run drawer: each mode becomes an opaque, selective or
// invert painter over the two destination values that source bits 0 and 1 map to, with the
// result the general path gives. False when the mode writes nothing.
bool MonoPainterFor(const Copy& c, uint8_t* mode, uint16_t* selector, uint16_t* colour0, uint16_t* colour1) {
    const uint32_t m0 = c.map[0], m1 = c.map[1];
    *selector = 0;
    *colour0 = static_cast<uint16_t>(m0);
    *colour1 = static_cast<uint16_t>(m1);
    bool write0 = true, write1 = true;
    uint32_t value0 = m0, value1 = m1;
    switch (c.mode) {
        case 1: write0 = m0 == c.key, write1 = m1 == c.key, value0 = value1 = c.back; break;
        case 2: write0 = m0 != c.key, write1 = m1 != c.key, value0 = value1 = c.back; break;
        case 3: *mode = 3; return true;
        case 4: write0 = m0 != c.key, write1 = m1 != c.key; break;
        default: break;
    }
    if (!write0 && !write1) return false;
    if (write0 && write1) {
        *mode = 0;
        *colour0 = static_cast<uint16_t>(value0);
        *colour1 = static_cast<uint16_t>(value1);
        return true;
    }
    // Selective: W2 (the selector) zero writes the source 1-bits, non-zero the 0-bits.
    *mode = 2;
    *selector = write0 ? 1 : 0;
    *colour0 = static_cast<uint16_t>(write0 ? value0 : value1);
    return true;
}

// The per-row members of the general path: unpack the source span to one value a pixel, scale
// it by a column table, convert it to destination values, and write it under the transfer mode.
// Each stage is chosen once per call, so the inner loops carry no per-pixel decisions.
enum class Blit { kCopy, kKeyToBack, kOtherToBack, kInvert, kTransparent };

// Unpacks source pixels [from, to) of a row to one raw value a pixel.
template <uint32_t Depth, bool Reversed>
void UnpackRow(const uint8_t* in, uint32_t from, uint32_t to, uint16_t* out) {
    if constexpr (Depth == 16) {
        std::memcpy(out, in + 2 * size_t{from}, 2 * size_t{to - from});
    } else if constexpr (Depth == 8) {
        for (uint32_t x = from; x < to; ++x) *out++ = in[x];
    } else {
        constexpr uint32_t kPerByte = 8 / Depth, kMask = (1u << Depth) - 1;
        for (uint32_t x = from; x < to; ++x) {
            uint32_t slot = x % kPerByte;
            uint32_t shift = Reversed ? slot * Depth : 8 - Depth - slot * Depth;
            *out++ = static_cast<uint16_t>((in[x / kPerByte] >> shift) & kMask);
        }
    }
}
using UnpackProc = void(const uint8_t* in, uint32_t from, uint32_t to, uint16_t* out);
UnpackProc* ChooseUnpack(uint32_t depth, bool reversed) {
    switch (depth) {
        case 1: return reversed ? UnpackRow<1, true> : UnpackRow<1, false>;
        case 2: return reversed ? UnpackRow<2, true> : UnpackRow<2, false>;
        case 4: return reversed ? UnpackRow<4, true> : UnpackRow<4, false>;
        case 8: return UnpackRow<8, false>;
        default: return UnpackRow<16, false>;
    }
}

// Writes `count` values from pixel x of a destination row under the mode. Below 8 bits a pixel the
// values are packed a byte at a time: the value bits and the bits to write are built for the
// whole byte and merged once, the bytes outside the span kept under the packer's masks.
template <Blit Mode, uint32_t Depth>
void BlitRow(uint8_t* row, uint32_t x, uint32_t count, const uint16_t* v, uint32_t key, uint32_t back,
             const PackerType& packer, const uint8_t* reverse) {
    (void)key, (void)back, (void)packer, (void)reverse, (void)x, (void)count;
    // Whether a value is written, and what is written for it.
    auto select = [key](uint32_t value) -> uint32_t {
        switch (Mode) {
            case Blit::kKeyToBack: return value == key;
            case Blit::kOtherToBack:
            case Blit::kTransparent: return value != key;
            default: return 1;
        }
    };
    auto written = [back](uint32_t value) -> uint32_t {
        return Mode == Blit::kKeyToBack || Mode == Blit::kOtherToBack ? back : value;
    };
    if constexpr (Depth == 16) {
        uint8_t* at = row + 2 * size_t{x};
        if constexpr (Mode == Blit::kCopy) {
            std::memcpy(at, v, 2 * size_t{count});
            return;
        }
        for (uint32_t i = 0; i < count; ++i, at += 2) {
            uint16_t old;
            std::memcpy(&old, at, 2);
            uint16_t now;
            if constexpr (Mode == Blit::kInvert) now = static_cast<uint16_t>(old ^ ~v[i]);
            else now = select(v[i]) ? static_cast<uint16_t>(written(v[i])) : old;
            std::memcpy(at, &now, 2);
        }
    } else if constexpr (Depth == 8) {
        uint8_t* at = row + x;
        for (uint32_t i = 0; i < count; ++i) {
            if constexpr (Mode == Blit::kCopy) at[i] = static_cast<uint8_t>(v[i]);
            else if constexpr (Mode == Blit::kInvert) at[i] = static_cast<uint8_t>(at[i] ^ v[i]);
            else at[i] = select(v[i]) ? static_cast<uint8_t>(written(v[i])) : at[i];
        }
    } else {
        constexpr uint32_t kPerByte = 8 / Depth, kMask = (1u << Depth) - 1;
        uint8_t* at = row + packer.firstByte;
        // Packs n values into a byte from pixel `lead` on; returns the value and write bits.
        auto pack = [&](uint32_t n, uint32_t lead, uint8_t keep) {
            uint32_t value = 0, write = 0;
            for (uint32_t i = 0; i < n; ++i, ++v) {
                value = (value << Depth) | (written(*v) & kMask);
                write = (write << Depth) | (select(*v) ? kMask : 0);
            }
            uint32_t shift = (kPerByte - lead - n) * Depth;
            value = (value << shift) & 0xFF;
            write = (write << shift) & ~uint32_t{keep} & 0xFF;
            if (reverse) {
                value = reverse[value];
                write = reverse[write];
            }
            if constexpr (Mode == Blit::kInvert) *at = static_cast<uint8_t>(*at ^ (value & write));
            else *at = static_cast<uint8_t>((*at & ~write) | (value & write));
            ++at;
        };
        if (packer.firstPixels) pack(packer.firstPixels, packer.firstLead, packer.firstKeep);
        for (uint32_t i = 0; i < packer.middleBytes; ++i) pack(kPerByte, 0, 0);
        if (packer.lastPixels) pack(packer.lastPixels, 0, packer.lastKeep);
    }
    (void)select, (void)written;
}
using BlitProc = void(uint8_t* row, uint32_t x, uint32_t count, const uint16_t* v, uint32_t key, uint32_t back,
                      const PackerType& packer, const uint8_t* reverse);
template <Blit Mode>
BlitProc* ChooseBlitDepth(uint32_t depth) {
    switch (depth) {
        case 1: return BlitRow<Mode, 1>;
        case 2: return BlitRow<Mode, 2>;
        case 4: return BlitRow<Mode, 4>;
        case 8: return BlitRow<Mode, 8>;
        default: return BlitRow<Mode, 16>;
    }
}
BlitProc* ChooseBlit(uint8_t mode, uint32_t depth) {
    switch (mode) {
        case 1: return ChooseBlitDepth<Blit::kKeyToBack>(depth);
        case 2: return ChooseBlitDepth<Blit::kOtherToBack>(depth);
        case 3: return ChooseBlitDepth<Blit::kInvert>(depth);
        case 4: return ChooseBlitDepth<Blit::kTransparent>(depth);
        default: return ChooseBlitDepth<Blit::kCopy>(depth);
    }
}

// The converting members: a row of source values (scaled already) to destination values, from
// destination column x on. The dithering ones take the dither row of the call's row counter.
using ConvertProc = void(Copy& c, const uint16_t* in, uint16_t* out, uint32_t count, uint32_t x);

// Through the colour map (depths up to 8 to any depth).
void MapRow(Copy& c, const uint16_t* in, uint16_t* out, uint32_t count, uint32_t) {
    const uint16_t* map = c.map;
    for (uint32_t i = 0; i < count; ++i) out[i] = map[in[i] & 0xFF];
}

// To a lower depth through the grey map, dithered.
template <uint32_t Depth>
void GreyToLowDepth(Copy& c, const uint16_t* in, uint16_t* out, uint32_t count, uint32_t x) {
    const uint8_t* dither = kOrderedDither[c.rowCounter & 7];
    const uint8_t* grey = c.grey;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(LowDepthGrey<Depth>(grey[in[i] & 0xFF], dither[(x + i) & 7]));
}

// 16 to 16 bits: byte-swapped between the two orders, complemented for mode 5.
template <bool Swap, bool Complement>
void Copy16(Copy&, const uint16_t* in, uint16_t* out, uint32_t count, uint32_t) {
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t v = Swap ? Swap16(in[i]) : in[i];
        out[i] = Complement ? static_cast<uint16_t>(~v) : v;
    }
}

// 16 bits to the standard 8-bit palette, dithered, then into the destination's table.
template <bool Swap, bool Standard>
void Row16ToPalette(Copy& c, const uint16_t* in, uint16_t* out, uint32_t count, uint32_t x) {
    const uint8_t* dither = kOrderedDither[c.rowCounter & 7];
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t standard = Palette565(Swap ? Swap16(in[i]) : in[i], dither[(x + i) & 7]);
        out[i] = Standard ? standard : c.standardToDest[standard];
    }
}

// 16 bits to grey levels of depth 1, 2 or 4, dithered.
template <uint32_t Depth, bool Swap>
void Row16ToGrey(Copy& c, const uint16_t* in, uint16_t* out, uint32_t count, uint32_t x) {
    const uint8_t* dither = kOrderedDither[c.rowCounter & 7];
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(LowDepthGrey<Depth>(Grey565(Swap ? Swap16(in[i]) : in[i]), dither[(x + i) & 7]));
}

// 16 bits to the nearest index of the destination's table (reversed for mode 5).
template <bool Swap, bool Reverse>
void Row16ToIndex(Copy& c, const uint16_t* in, uint16_t* out, uint32_t count, uint32_t) {
    const uint32_t top = (1u << c.dd) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = c.cache.Get(Swap ? Swap16(in[i]) : in[i]) & top;
        out[i] = static_cast<uint16_t>(Reverse ? top - v : v);
    }
}

template <uint32_t Depth>
ConvertProc* ChooseGreyToLowDepth(bool swap) {
    return swap ? Row16ToGrey<Depth, true> : Row16ToGrey<Depth, false>;
}

// The converting member of a call; null where the source values are the destination's.
ConvertProc* ChooseConvert(const Copy& c, bool identity) {
    if (c.sd <= 8) {
        if (!c.reduce) return identity ? nullptr : MapRow;
        return c.dd == 1 ? GreyToLowDepth<1> : c.dd == 2 ? GreyToLowDepth<2> : GreyToLowDepth<4>;
    }
    bool swap = c.source->pixelFormat != 2;
    if (c.dd == 16) {
        bool swapped = swap != (c.dest->pixelFormat != 2), complement = c.mode == 5;
        if (!swapped && !complement) return nullptr;
        if (!swapped) return Copy16<false, true>;
        return complement ? Copy16<true, true> : Copy16<true, false>;
    }
    if (c.mode == 0 && !(c.source->flags & kBitmapColorTable16)) {
        if (c.dd == 8) {
            if (c.standardIdentity) return swap ? Row16ToPalette<true, true> : Row16ToPalette<false, true>;
            return swap ? Row16ToPalette<true, false> : Row16ToPalette<false, false>;
        }
        return c.dd == 1 ? ChooseGreyToLowDepth<1>(swap)
                         : c.dd == 2 ? ChooseGreyToLowDepth<2>(swap) : ChooseGreyToLowDepth<4>(swap);
    }
    if (c.mode == 5) return swap ? Row16ToIndex<true, true> : Row16ToIndex<false, true>;
    return swap ? Row16ToIndex<true, false> : Row16ToIndex<false, false>;
}

// The 16-bit doubler: count destination pixels from source pixel `from`, each source pixel written
// twice, the first once only when the span starts on its second half.
void Double16(const uint8_t* in, uint32_t from, bool secondHalf, uint32_t count, uint8_t* out) {
    const uint8_t* at = in + 2 * size_t{from};
    uint32_t i = 0;
    if (secondHalf && count) {
        std::memcpy(out, at, 2);
        at += 2;
        i = 1;
    }
    for (; i + 2 <= count; i += 2, at += 2) {
        uint16_t p;
        std::memcpy(&p, at, 2);
        const uint16_t pair[2] = {p, p};
        std::memcpy(out + 2 * size_t{i}, pair, 4);
    }
    if (i < count) std::memcpy(out + 2 * size_t{i}, at, 2);
}

// The row members of one call.
class RowPipeline {
public:
    // Columns j of [0, width) read source column `column(j)`; those inside the source are drawn.
    template <typename Column>
    RowPipeline(Copy& c, int32_t x0, int32_t width, int32_t sourceWidth, Column column) : c_(c) {
        int32_t lo = 0, hi = width;
        while (lo < width && column(lo) < 0) ++lo;
        while (hi > lo && column(hi - 1) >= sourceWidth) --hi;
        while (lo < hi && column(lo) >= sourceWidth) ++lo;
        if (lo >= hi) return;
        count_ = static_cast<uint32_t>(hi - lo);
        x_ = static_cast<uint32_t>(x0 + lo);
        from_ = static_cast<uint32_t>(column(lo));
        // One pixel more than the last column: the 1-bit 3/2 rule reads the pixel after it.
        to_ = static_cast<uint32_t>(std::min(column(hi - 1) + 2, sourceWidth));
        raw_.resize(to_ - from_);
        values_.resize(count_);
        const HALBitmap& s = *c.source;
        unpack_ = ChooseUnpack(c.sd, c.sd < 8 && s.pixelFormat == vantor::kPixelFormatReversed);
        if (c.ratio) {
            scaled_.resize(count_);
            index_.resize(count_);
            for (uint32_t i = 0; i < count_; ++i)
                index_[i] = static_cast<uint32_t>(column(lo + static_cast<int32_t>(i))) - from_;
            // At 3/2 the added middle pixel of a 1-bit pair is set only when both pixels are.
            if (c.sd == 1 && c.ratio == 0x18000) {
                partner_ = index_;
                for (uint32_t i = 0; i < count_; ++i) {
                    int32_t j = lo + static_cast<int32_t>(i);
                    if (j % 3 == 1 && from_ + index_[i] + 1 < static_cast<uint32_t>(sourceWidth)) ++partner_[i];
                }
            }
            // 16 bits doubled: the first column is the second half of its source pixel when the
            // next column reads the pixel after it.
            doubled16_ = c.sd == 16 && c.ratio == 0x20000;
            secondHalf_ = count_ > 1 && index_[1] == 1;
        }
        const HALBitmap& d = *c.dest;
        blit_ = ChooseBlit(c.mode, c.dd);
        PrvPackSetup(&packer_, c.dd, d.pixelFormat, 0, x_, count_);
        reverse_ = c.dd < 8 && d.pixelFormat == vantor::kPixelFormatReversed ? PrvReversalTable(c.dd) : nullptr;
        identity_ = IdentityMap(c);
        convert_ = ChooseConvert(c, identity_);
        bool copies = blit_ == (BlitRow<Blit::kCopy, 8>) || blit_ == (BlitRow<Blit::kCopy, 16>);
        bool dithers = c.reduce || (c.sd == 16 && c.dd <= 8 && c.mode == 0 && !(s.flags & kBitmapColorTable16));
        // A source row drawn again gives the same destination span: copied from the row before.
        repeats_ = copies && !dithers;
        spanBytes_ = count_ * (c.dd / 8);
        spanAt_ = x_ * (c.dd / 8);
    }

    // Draws the row from source row `sourceRow` (`in`) into destination row `out`.
    void Row(const uint8_t* in, uint8_t* out, int32_t sourceRow) {
        if (!count_) return;
        Copy& c = c_;
        if (repeats_ && sourceRow == lastRow_) {
            std::memcpy(out + spanAt_, lastOut_ + spanAt_, spanBytes_);
            lastOut_ = out;
            return;
        }
        lastRow_ = sourceRow;
        lastOut_ = out;
        // Unscaled copies without conversion: the source span is the destination's.
        if (repeats_ && !c.ratio && !convert_ && c.sd == c.dd) {
            std::memcpy(out + spanAt_, in + from_ * (c.dd / 8), spanBytes_);
            return;
        }
        const uint16_t* pixels;
        if (doubled16_) {
            if (repeats_ && !convert_) {
                Double16(in, from_, secondHalf_, count_, out + spanAt_);
                return;
            }
            Double16(in, from_, secondHalf_, count_, reinterpret_cast<uint8_t*>(scaled_.data()));
            pixels = scaled_.data();
        } else {
            unpack_(in, from_, from_ + (c.ratio ? to_ - from_ : count_), raw_.data());
            pixels = raw_.data();
            if (c.ratio) {
                if (partner_.empty())
                    for (uint32_t i = 0; i < count_; ++i) scaled_[i] = raw_[index_[i]];
                else
                    for (uint32_t i = 0; i < count_; ++i) scaled_[i] = raw_[index_[i]] & raw_[partner_[i]];
                pixels = scaled_.data();
            }
        }
        if (convert_) {
            convert_(c, pixels, values_.data(), count_, x_);
            pixels = values_.data();
        }
        blit_(out, x_, count_, pixels, c.key, c.back, packer_, reverse_);
    }

private:
    Copy& c_;
    uint32_t count_ = 0, x_ = 0, from_ = 0, to_ = 0;
    std::vector<uint16_t> raw_, scaled_, values_;
    std::vector<uint32_t> index_, partner_;
    UnpackProc* unpack_ = nullptr;
    ConvertProc* convert_ = nullptr;
    BlitProc* blit_ = nullptr;
    PackerType packer_{};
    const uint8_t* reverse_ = nullptr;
    bool identity_ = false, doubled16_ = false, secondHalf_ = false, repeats_ = false;
    uint32_t spanBytes_ = 0, spanAt_ = 0;
    int32_t lastRow_ = -1;
    const uint8_t* lastOut_ = nullptr;
};

// The pixel-by-pixel path that the row members replace: each destination pixel read, converted and
// written on its own. Tests draw through both and compare.
template <typename Column>
void PerPixelRow(Copy& c, const uint8_t* in, uint8_t* out, int32_t x0, int32_t width, int32_t srcWidth,
                 Column sourceColumn) {
    const HALBitmap& src = *c.source;
    const HALBitmap& dest = *c.dest;
    const uint32_t sd = c.sd, dd = c.dd, ratio = c.ratio;
    const uint8_t mode = c.mode;
    for (int32_t j = 0; j < width; ++j) {
        int32_t sx = sourceColumn(j);
        if (sx < 0 || sx >= srcWidth) continue;
        uint32_t s = PixelGet(in, static_cast<uint32_t>(sx), sd, src.pixelFormat);
        if (sd == 1 && ratio == 0x18000 && j % 3 == 1 && sx + 1 < srcWidth)
            s &= PixelGet(in, static_cast<uint32_t>(sx + 1), sd, src.pixelFormat);
        auto dx = static_cast<uint32_t>(x0 + j);
        uint32_t v = c.Convert(s, dx);
        switch (mode) {
            case 1:
                if (v == c.key) PixelPut(out, dx, dd, dest.pixelFormat, c.back);
                break;
            case 2:
                if (v != c.key) PixelPut(out, dx, dd, dest.pixelFormat, c.back);
                break;
            case 3: {
                uint32_t x = dd == 16 ? ~v & 0xFFFF : v;
                PixelPut(out, dx, dd, dest.pixelFormat, PixelGet(out, dx, dd, dest.pixelFormat) ^ x);
                break;
            }
            case 4:
                if (v != c.key) PixelPut(out, dx, dd, dest.pixelFormat, v);
                break;
            default: PixelPut(out, dx, dd, dest.pixelFormat, v); break;
        }
    }
}

}  // namespace

uint16_t HALDrawBitmap(HALDrawState* state, HALBitmap* sourceBitmap, const HALRect* target, int16_t originX,
                       int16_t originY) {
    if (!state || !state->destination || !sourceBitmap || !target) return 0;
    if (target->width < 1 || target->height < 1) return 0;
    HALBitmap& dest = *state->destination;
    static const HALDrawAttributes kNone{};
    const HALDrawAttributes& a = state->attributes ? *state->attributes : kNone;
    const HALBitmap& src = *sourceBitmap;
    if (!PrvBitmapDrawable(src) || !PrvValidDepth(dest.pixelSize) || !dest.bits) return 0;
    uint32_t ratio = DensityRatio(src, dest);
    uint8_t mode = a.transferMode;

    if (dest.flags & kBitmapCompressed) {
        // Compressing replaces the whole picture, so only a draw that covers all of it may.
        int32_t sx = target->x - originX, sy = target->y - originY;
        bool whole = target->x == 0 && target->y == 0 && target->width >= dest.width && target->height >= dest.height;
        if (!(src.flags & kBitmapCompressed) && src.pixelSize == dest.pixelSize && mode == 0 && ratio == 0 && whole &&
            sx >= 0 && sy >= 0 && sx + int32_t{dest.width} <= static_cast<int32_t>(PrvBitmapUsableWidth(src)) &&
            sy + int32_t{dest.height} <= src.height && SizeWordLength(dest) != 0) {
            if (CompressInto(src, sx, sy, dest) == 0) return 0;
            // The picture did not fit compressed: the copy replaces all of it uncompressed.
            dest.bits = static_cast<uint8_t*>(dest.bits) - SizeWordLength(dest);
            dest.flags = static_cast<uint16_t>(dest.flags & ~kBitmapCompressed);
            dest.headerSize = 36;
            dest.compressedSize = 0;
        } else if (!PrvDecompressDestination(dest)) {
            return 0;
        }
    }
    if (!PrvBitmapDrawable(dest)) return 0;
    if (!KnownRatio(ratio)) return 0;

    // The destination rectangle within the clip and the destination.
    ClipRect clip = PrvStateClip(*state);
    int32_t x0 = std::max({int32_t{target->x}, clip.left, 0});
    int32_t y0 = std::max({int32_t{target->y}, clip.top, 0});
    int32_t x1 = std::min({int32_t{target->x} + target->width, clip.right, static_cast<int32_t>(PrvBitmapUsableWidth(dest))});
    int32_t y1 = std::min({int32_t{target->y} + target->height, clip.bottom, int32_t{dest.height}});
    if (x1 <= x0 || y1 <= y0) return 0;
    if (mode == 0 && (src.flags & kBitmapTransparentCopy)) mode = 4;

    int32_t srcWidth = static_cast<int32_t>(PrvBitmapUsableWidth(src)), srcHeight = src.height;
    bool compressed = (src.flags & kBitmapCompressed) != 0;
    bool sameLayout = src.bits == dest.bits ||
                      (src.pixelSize == dest.pixelSize && (!(src.colorTable && src.colorTable->count) ||
                                                           !(dest.colorTable && dest.colorTable->count)));
    if (ratio == 0 && !compressed && sameLayout && (mode == 0 || (mode == 4 && src.pixelSize == 8 &&
                                                                   dest.pixelSize == 8 && src.bits != dest.bits))) {
        // Same layout, no scaling: the source rectangle within the source, moved whole.
        int32_t dx0 = std::max(x0, originX + 0), dy0 = std::max(y0, originY + 0);
        int32_t dx1 = std::min(x1, originX + srcWidth), dy1 = std::min(y1, originY + srcHeight);
        if (dx1 > dx0 && dy1 > dy0) {
            int32_t sx = dx0 - originX, sy = dy0 - originY, w = dx1 - dx0, h = dy1 - dy0;
            if (mode == 0) {
                StraightCopy(src, dest, sx, sy, dx0, dy0, w, h);
            } else {
                auto skip = static_cast<uint8_t>(src.transparentValue);
                for (int32_t r = 0; r < h; ++r) {
                    const uint8_t* from = static_cast<const uint8_t*>(src.bits) + size_t(sy + r) * src.rowBytes + sx;
                    uint8_t* to = static_cast<uint8_t*>(dest.bits) + size_t(dy0 + r) * dest.rowBytes + dx0;
                    PrvKeyedCopy8(from, to, static_cast<uint32_t>(w), skip);
                }
            }
            PrvReportScreenRect(dest, dx0, dy0, dx1, dy1);
        }
        return 0;
    }

    Copy c{};
    c.source = &src;
    c.dest = &dest;
    c.sd = src.pixelSize;
    c.dd = dest.pixelSize;
    c.ratio = ratio;
    c.mode = mode;
    BuildMaps(c, a);
    if (mode == 1 || mode == 2 || mode == 4) {
        c.keyed = true;
        uint32_t tv = src.transparentValue & 0xFFFF;
        if (c.sd <= 8) {
            c.key = c.map[tv & ((1u << c.sd) - 1)];
            if (c.reduce) c.key = 0xFFFFFFFF;  // never reached: keyed modes do not reduce
        } else if (c.dd == 16) {
            c.key = FromHost(tv, dest.pixelFormat);
        } else {
            c.key = PrvRGB565ToIndex(static_cast<uint16_t>(tv), c.destTable);
        }
        c.back = PrvColorValue(a.backIndex, a.backColor, dest);
    }

    // A source that shares memory with the destination is read from a copy.
    std::vector<uint8_t> sourceCopy;
    HALBitmap readable = src;
    if (!compressed) {
        auto* sb = static_cast<const uint8_t*>(src.bits);
        auto* db = static_cast<const uint8_t*>(dest.bits);
        size_t sSize = size_t{src.height} * src.rowBytes, dSize = size_t{dest.height} * dest.rowBytes;
        if (sb < db + dSize && db < sb + sSize) {
            sourceCopy.assign(sb, sb + sSize);
            readable.bits = sourceCopy.data();
        }
    }
    SourceRows rows;
    rows.Open(readable);

    // 8-bit doublings of the same layout without translation, from an even source column and row
    // over an even width and height: each source pixel to a 2 x 2 block, past the row members.
    if (ratio == 0x20000 && c.sd == 8 && c.dd == 8 && !compressed && sameLayout &&
        (mode == 0 || (mode == 4 && src.bits != dest.bits)) && !gPrvDrawBitmapPerPixel) {
        bool identity = IdentityMap(c);
        int32_t dx0 = std::max(x0, originX + 0), dy0 = std::max(y0, originY + 0);
        int32_t dx1 = std::min(x1, originX + 2 * srcWidth), dy1 = std::min(y1, originY + 2 * srcHeight);
        bool even =
            ((x0 - originX) | (y0 - originY) | (dx0 - originX) | (dy0 - originY) | (dx1 - dx0) | (dy1 - dy0)) % 2 == 0;
        if (identity && even) {
            if (dx1 > dx0 && dy1 > dy0) {
                const auto* from = static_cast<const uint8_t*>(readable.bits) +
                                   size_t((dy0 - originY) / 2) * src.rowBytes + (dx0 - originX) / 2;
                uint8_t* to = static_cast<uint8_t*>(dest.bits) + size_t(dy0) * dest.rowBytes + dx0;
                auto w = static_cast<uint32_t>((dx1 - dx0) / 2), h = static_cast<uint32_t>((dy1 - dy0) / 2);
                if (mode == 0) DoubleCopy8(from, src.rowBytes, to, dest.rowBytes, w, h);
                else KeyedDoubleCopy8(from, src.rowBytes, to, dest.rowBytes, w, h, static_cast<uint8_t>(c.key));
            }
            PrvReportScreenRect(dest, x0, y0, x1, y1);
            return 0;
        }
    }

    // 8-bit 3/2 transparent copies of the same layout without translation: each pair of source
    // pixels across and each pair of rows down becomes three, the first repeated, past the row
    // members. Rows and columns follow the general path's: destination row y0 + k takes source
    // row 2 (y0 - origin y) / 3 + 2k / 3, and likewise for columns.
    if (ratio == 0x18000 && mode == 4 && c.sd == 8 && c.dd == 8 && !compressed && sameLayout &&
        src.bits != dest.bits && !gPrvDrawBitmapPerPixel && IdentityMap(c)) {
        int32_t firstColumn = FloorDiv(2 * int64_t{x0 - originX}, 3);
        int32_t firstRow = FloorDiv(2 * int64_t{y0 - originY}, 3);
        // The columns whose source column lies inside the source.
        int32_t from = x0, to = x1;
        while (from < to && firstColumn + (2 * (from - x0)) / 3 < 0) ++from;
        while (to > from && firstColumn + (2 * (to - 1 - x0)) / 3 >= srcWidth) --to;
        for (int32_t y = y0; y < y1 && from < to; ++y) {
            int32_t sy = firstRow + (2 * (y - y0)) / 3;
            if (sy >= srcHeight) break;
            if (sy < 0) continue;
            KeyedRow3Halves8(static_cast<const uint8_t*>(readable.bits) + size_t(sy) * src.rowBytes, firstColumn,
                             static_cast<uint8_t*>(dest.bits) + size_t(y) * dest.rowBytes, x0, from, to,
                             static_cast<uint8_t>(c.key));
        }
        PrvReportScreenRect(dest, x0, y0, x1, y1);
        return 0;
    }

    // Small 1-bit sources: the 1-bit run drawer over the part of the rectangle the source covers.
    if (c.sd == 1 && !compressed && src.pixelFormat == 0 && ratio == 0 && (x1 - x0 < 40 || y1 - y0 < 5) &&
        !gPrvDrawBitmapPerPixel) {
        int32_t dx0 = std::max(x0, originX + 0), dy0 = std::max(y0, originY + 0);
        int32_t dx1 = std::min(x1, originX + srcWidth), dy1 = std::min(y1, originY + srcHeight);
        uint8_t painterMode = 0;
        uint16_t selector, colour0, colour1;
        if (dx1 > dx0 && dy1 > dy0 && MonoPainterFor(c, &painterMode, &selector, &colour0, &colour1)) {
            MonoBlitType blit;
            uint8_t* first = static_cast<uint8_t*>(dest.bits) + static_cast<size_t>(dy0) * dest.rowBytes;
            PrvMonoBlitSetup(painterMode, dest, first, static_cast<uint32_t>(dest.height - dy0), selector, colour0,
                             colour1, &blit);
            const auto* sourceRow = static_cast<const uint8_t*>(readable.bits) + size_t(dy0 - originY) * src.rowBytes;
            PrvMonoBlitRun(blit, sourceRow, src.rowBytes, dx0 - originX, dx0, dx1 - dx0, dy1 - dy0);
        }
        PrvReportScreenRect(dest, x0, y0, x1, y1);
        return 0;
    }

    // Source columns and rows for destination columns and rows, in source pixels.
    int32_t sx0 = x0 - originX, sy0 = y0 - originY;
    auto sourceColumn = [&](int32_t j) -> int32_t {
        switch (ratio) {
            case 0: return sx0 + j;
            case 0x20000: return FloorDiv(int64_t{sx0} + j, 2);
            case 0x8000: return 2 * (sx0 + j);
            case 0x18000: return FloorDiv(int64_t{sx0} * 2, 3) + (2 * j) / 3;
            default: return FloorDiv(int64_t{sx0} * 3, 2) + j + j / 2;
        }
    };
    int32_t sourceRow;
    switch (ratio) {
        case 0: sourceRow = sy0; break;
        case 0xAAAB: sourceRow = FloorDiv(3 * int64_t{sy0} + 1, 2); break;
        default: sourceRow = FloorDiv(int64_t{sy0} << 16, ratio); break;
    }
    int32_t destDensity = dest.density, srcDensity = src.density, accumulator = ratio ? destDensity : 1;
    int32_t width = x1 - x0;
    RowPipeline pipeline(c, x0, width, srcWidth, sourceColumn);
    for (int32_t y = y0; y < y1; ++y) {
        if (ratio) {
            while (accumulator < 1) {
                accumulator += destDensity;
                ++sourceRow;
            }
        }
        if (sourceRow >= srcHeight) break;
        const uint8_t* in = sourceRow >= 0 ? rows.Row(sourceRow) : nullptr;
        if (sourceRow >= 0 && !in) break;  // a compressed source that does not decode
        if (in) {
            uint8_t* out = static_cast<uint8_t*>(dest.bits) + static_cast<size_t>(y) * dest.rowBytes;
            if (gPrvDrawBitmapPerPixel) PerPixelRow(c, in, out, x0, width, srcWidth, sourceColumn);
            else pipeline.Row(in, out, sourceRow);
        }
        ++c.rowCounter;
        if (ratio) accumulator -= srcDensity;
        else ++sourceRow;
    }
    PrvReportScreenRect(dest, x0, y0, x1, y1);
    return 0;
}
KEZ_SLOT(HALDrawBitmap, HALDrawBitmap)

}  // namespace kez
