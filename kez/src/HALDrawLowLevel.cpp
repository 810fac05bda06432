// The pixel engine under the drawing entry points: the row-filler builder and its fillers, the
// clipped fill, pattern expansion, the underline row writer, the 1-bit run drawer, the same-depth
// row copier and the glyph enlargers of text drawing. Every member stays inside the rows and the
// pixels its caller gave it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "kez/src/HALDraw.h"
#include "kez/src/HALScreenMgr.h"
#include "kez/src/KezModule.h"

namespace kez {

const uint8_t kOrderedDither[8][8] = {
    {0x00, 0x20, 0x08, 0x28, 0x02, 0x22, 0x0A, 0x2A}, {0x30, 0x10, 0x38, 0x18, 0x32, 0x12, 0x3A, 0x1A},
    {0x0C, 0x2C, 0x04, 0x24, 0x0E, 0x2E, 0x06, 0x26}, {0x3C, 0x1C, 0x34, 0x14, 0x3E, 0x1E, 0x36, 0x16},
    {0x03, 0x23, 0x0B, 0x2B, 0x01, 0x21, 0x09, 0x29}, {0x33, 0x13, 0x3B, 0x1B, 0x31, 0x11, 0x39, 0x19},
    {0x0F, 0x2F, 0x07, 0x27, 0x0D, 0x2D, 0x05, 0x25}, {0x3F, 0x1F, 0x37, 0x17, 0x3D, 0x1D, 0x35, 0x15},
};

const uint8_t kColourCubeMap[232] = {
    0xFF, 0xD7, 0xD8, 0xBE, 0xD9, 0xDA, 0xA5, 0xDB, 0xDC, 0x32, 0xDD, 0xDE, 0x19, 0xDF, 0xE0, 0x00,
    0xFF, 0xD1, 0xCB, 0x6B, 0x65, 0x5F, 0xD6, 0xD0, 0xCA, 0x6A, 0x64, 0x5E, 0xD5, 0xCF, 0xC9, 0x69,
    0x63, 0x5D, 0xD4, 0xCE, 0xC8, 0x68, 0x62, 0x5C, 0xD3, 0xCD, 0xC7, 0x67, 0x61, 0x5B, 0xD2, 0xCC,
    0xC6, 0x66, 0x60, 0x5A, 0xC5, 0xBF, 0xB9, 0x59, 0x53, 0x4D, 0xC4, 0xBE, 0xB8, 0x58, 0x52, 0x4C,
    0xC3, 0xBD, 0xB7, 0x57, 0x51, 0x4B, 0xC2, 0xBC, 0xB6, 0x56, 0x50, 0x4A, 0xC1, 0xBB, 0xB5, 0x55,
    0x4F, 0x49, 0xC0, 0xBA, 0xB4, 0x54, 0x4E, 0x48, 0xB3, 0xAD, 0xA7, 0x47, 0x41, 0x3B, 0xB2, 0xAC,
    0xA6, 0x46, 0x40, 0x3A, 0xB1, 0xAB, 0xA5, 0x45, 0x3F, 0x39, 0xB0, 0xAA, 0xA4, 0x44, 0x3E, 0x38,
    0xAF, 0xA9, 0xA3, 0x43, 0x3D, 0x37, 0xAE, 0xA8, 0xA2, 0x42, 0x3C, 0x36, 0xA1, 0x9B, 0x95, 0x35,
    0x2F, 0x29, 0xA0, 0x9A, 0x94, 0x34, 0x2E, 0x28, 0x9F, 0x99, 0x93, 0x33, 0x2D, 0x27, 0x9E, 0x98,
    0x92, 0x32, 0x2C, 0x26, 0x9D, 0x97, 0x91, 0x31, 0x2B, 0x25, 0x9C, 0x96, 0x90, 0x30, 0x2A, 0x24,
    0x8F, 0x89, 0x83, 0x23, 0x1D, 0x17, 0x8E, 0x88, 0x82, 0x22, 0x1C, 0x16, 0x8D, 0x87, 0x81, 0x21,
    0x1B, 0x15, 0x8C, 0x86, 0x80, 0x20, 0x1A, 0x14, 0x8B, 0x85, 0x7F, 0x1F, 0x19, 0x13, 0x8A, 0x84,
    0x7E, 0x1E, 0x18, 0x12, 0x7D, 0x77, 0x71, 0x11, 0x0B, 0x05, 0x7C, 0x76, 0x70, 0x10, 0x0A, 0x04,
    0x7B, 0x75, 0x6F, 0x0F, 0x09, 0x03, 0x7A, 0x74, 0x6E, 0x0E, 0x08, 0x02, 0x79, 0x73, 0x6D, 0x0D,
    0x07, 0x01, 0x78, 0x72, 0x6C, 0x0C, 0x06, 0x00,
};

namespace {

// Grey patterns of pattern kinds 2, 4 and 5.
const uint8_t kGreyPatterns[3][8] = {
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
    {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77},
};

struct Tables {
    uint8_t reverse[3][256];  // pixel order within a byte reversed at depths 1, 2, 4
    uint8_t identity[256];
    uint8_t bitDouble[256][2];     // each bit doubled into 2 bits, high byte first
    uint8_t nibbleDouble[16];      // each bit of a nibble doubled
    uint8_t nibbleTo4[16][2];      // each bit of a nibble widened to 4 bits, high byte first
    uint8_t nibbleToBytes[16][4];  // each bit of a nibble widened to a byte 00 or FF
    uint16_t spread8To12[256];     // each pair (p0, p1) becomes (p0, p0 AND p1, p1), first pair highest
    Tables() {
        for (uint32_t v = 0; v < 16; ++v) {
            uint32_t doubled = 0, widened = 0;
            for (uint32_t b = 0; b < 4; ++b) {
                if (!(v & (8u >> b))) continue;
                doubled |= 0xC0u >> (2 * b);
                widened |= 0xF000u >> (4 * b);
                nibbleToBytes[v][b] = 0xFF;
            }
            for (uint32_t b = 0; b < 4; ++b)
                if (!(v & (8u >> b))) nibbleToBytes[v][b] = 0;
            nibbleDouble[v] = static_cast<uint8_t>(doubled);
            nibbleTo4[v][0] = static_cast<uint8_t>(widened >> 8);
            nibbleTo4[v][1] = static_cast<uint8_t>(widened);
        }
        for (uint32_t v = 0; v < 256; ++v) {
            bitDouble[v][0] = nibbleDouble[v >> 4];
            bitDouble[v][1] = nibbleDouble[v & 15];
            uint32_t spread = 0;
            for (uint32_t pair = 0; pair < 4; ++pair) {
                uint32_t p0 = (v >> (7 - 2 * pair)) & 1, p1 = (v >> (6 - 2 * pair)) & 1;
                spread = (spread << 3) | (p0 << 2) | ((p0 & p1) << 1) | p1;
            }
            spread8To12[v] = static_cast<uint16_t>(spread);
        }
        for (uint32_t v = 0; v < 256; ++v) {
            identity[v] = static_cast<uint8_t>(v);
            for (uint32_t d = 0; d < 3; ++d) {
                uint32_t depth = 1u << d, out = 0;
                for (uint32_t i = 0; i < 8 / depth; ++i) {
                    uint32_t pixel = (v >> (i * depth)) & ((1u << depth) - 1);
                    out |= pixel << (8 - depth - i * depth);
                }
                reverse[d][v] = static_cast<uint8_t>(out);
            }
        }
    }
};
const Tables& T() {
    static const Tables tables;
    return tables;
}

uint32_t DepthMask(uint32_t depth) { return depth >= 16 ? 0xFFFF : (1u << depth) - 1; }

// The mask of the pixels of [firstBit, endBit) that lie in byte `index`, for the pixel order.
uint8_t ByteMask(uint32_t index, uint32_t firstBit, uint32_t endBit, uint8_t format) {
    uint32_t from = std::max(firstBit, index * 8) - index * 8, to = std::min(endBit, index * 8 + 8) - index * 8;
    uint32_t bits = ((0xFFu >> from) & (0xFFu << (8 - to))) & 0xFF;
    if (format != vantor::kPixelFormatReversed) return static_cast<uint8_t>(bits);
    // Reversed order: the leftmost pixel is in the low bits, so mirror the bit positions.
    uint8_t mirrored = 0;
    for (uint32_t b = 0; b < 8; ++b)
        if (bits & (0x80u >> b)) mirrored = static_cast<uint8_t>(mirrored | (1u << b));
    return mirrored;
}

// Runs `op(byte, index, mask, y)` over the bytes of the span in each row; depths of 8 and more
// have whole-byte masks.
template <typename Op>
void EachSpanByte(const RowFillerType* f, int32_t y, uint8_t* row, int32_t x, int32_t width, int32_t height, Op op) {
    if (width <= 0 || height <= 0) return;
    uint32_t firstBit = static_cast<uint32_t>(x) * f->depth, endBit = static_cast<uint32_t>(x + width) * f->depth;
    uint32_t first = firstBit / 8, last = (endBit - 1) / 8;
    uint8_t firstMask = ByteMask(first, firstBit, endBit, f->pixelFormat);
    uint8_t lastMask = ByteMask(last, firstBit, endBit, f->pixelFormat);
    for (int32_t r = 0; r < height; ++r, row += f->rowBytes) {
        for (uint32_t b = first; b <= last; ++b) {
            uint8_t mask = b == first ? firstMask : b == last ? lastMask : 0xFF;
            op(row[b], b, mask, y + r);
        }
    }
}

uint8_t ColourByte(const RowFillerType* f, uint32_t index) {
    uint8_t bytes[2];
    std::memcpy(bytes, &f->colour, 2);
    return bytes[index & 1];
}

}  // namespace

const uint8_t* PrvReversalTable(uint32_t depth) {
    switch (depth) {
        case 1: return T().reverse[0];
        case 2: return T().reverse[1];
        case 4: return T().reverse[2];
        default: return T().identity;
    }
}

uint8_t PrvDepthIndex(uint32_t depth) {
    switch (depth) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default: return 0;
    }
}

uint32_t PrvBitmapUsableWidth(const HALBitmap& bitmap) {
    if (!PrvValidDepth(bitmap.pixelSize)) return 0;
    uint32_t fits = uint32_t{bitmap.rowBytes} * 8 / bitmap.pixelSize;
    return std::min<uint32_t>(bitmap.width, fits);
}

bool PrvBitmapDrawable(const HALBitmap& bitmap) {
    return bitmap.bits && PrvValidDepth(bitmap.pixelSize) && bitmap.height > 0 && PrvBitmapUsableWidth(bitmap) > 0;
}

void PrvFillNoOp(const RowFillerType*, int32_t, uint8_t*, int32_t, int32_t, int32_t) {}

#if defined(__i386__) || defined(__x86_64__)
// Stores `words` copies of a 32-bit word from `at` in 16-byte stores, four a turn.
__attribute__((target("sse2"))) void StoreWordsWide(uint8_t* at, size_t words, uint32_t pair) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(pair));
    size_t i = 0;
    for (; i + 16 <= words; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i + 16), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i + 32), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i + 48), v);
    }
    for (; i + 4 <= words; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i), v);
    for (; i < words; ++i) std::memcpy(at + 4 * i, &pair, 4);
}
#endif

// Stores `pixels` copies of a 16-bit colour from `at`, four bytes at a time where it can.
void Fill16(uint8_t* at, size_t pixels, uint16_t colour) {
    uint8_t bytes[2];
    std::memcpy(bytes, &colour, 2);
    if (bytes[0] == bytes[1]) {
        std::memset(at, bytes[0], pixels * 2);
        return;
    }
    // Two pixels a 32-bit word: 16-byte stores where the processor has them, else the C library's
    // wide-character fill where the bits are aligned.
    uint32_t pair = uint32_t{colour} | (uint32_t{colour} << 16);
    size_t words = pixels / 2;
#if defined(__i386__) || defined(__x86_64__)
    if (__builtin_cpu_supports("sse2")) {
        StoreWordsWide(at, words, pair);
    } else
#endif
    if (sizeof(wchar_t) == 4 && (reinterpret_cast<uintptr_t>(at) & 3) == 0) {
        wchar_t wide;
        std::memcpy(&wide, &pair, 4);
        std::wmemset(reinterpret_cast<wchar_t*>(at), wide, words);
    } else {
        for (size_t i = 0; i < words; ++i) std::memcpy(at + i * 4, &pair, 4);
    }
    if (pixels & 1) std::memcpy(at + words * 4, &colour, 2);
}

// Whether rows of `spanBytes` starting at `x` bytes into rows `rowBytes` apart form one block.
bool Contiguous(int32_t xBytes, size_t spanBytes, uint32_t rowBytes) { return xBytes == 0 && spanBytes == rowBytes; }

void PrvFillSolid(const RowFillerType* f, int32_t y, uint8_t* row, int32_t x, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    uint8_t low = ColourByte(f, 0), high = ColourByte(f, 1);
    if (low != high) {
        EachSpanByte(f, y, row, x, width, height, [f](uint8_t& byte, uint32_t index, uint8_t mask, int32_t) {
            byte = static_cast<uint8_t>((ColourByte(f, index) & mask) | (byte & ~mask));
        });
        return;
    }
    // One colour byte: the edge bytes under their masks, the middle bytes stored whole.
    uint32_t firstBit = static_cast<uint32_t>(x) * f->depth, endBit = static_cast<uint32_t>(x + width) * f->depth;
    uint32_t first = firstBit / 8, last = (endBit - 1) / 8;
    uint8_t firstMask = ByteMask(first, firstBit, endBit, f->pixelFormat);
    uint8_t lastMask = ByteMask(last, firstBit, endBit, f->pixelFormat);
    if (first == last) firstMask = lastMask = static_cast<uint8_t>(firstMask & lastMask);
    for (int32_t r = 0; r < height; ++r, row += f->rowBytes) {
        row[first] = static_cast<uint8_t>((low & firstMask) | (row[first] & ~firstMask));
        if (last == first) continue;
        if (last > first + 1) std::memset(row + first + 1, low, last - first - 1);
        row[last] = static_cast<uint8_t>((low & lastMask) | (row[last] & ~lastMask));
    }
}

void PrvFillSolid8(const RowFillerType* f, int32_t, uint8_t* row, int32_t x, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    if (Contiguous(x, static_cast<size_t>(width), f->rowBytes)) {
        std::memset(row, f->colour & 0xFF, static_cast<size_t>(width) * static_cast<size_t>(height));
        return;
    }
    for (int32_t r = 0; r < height; ++r, row += f->rowBytes)
        std::memset(row + x, f->colour & 0xFF, static_cast<size_t>(width));
}

void PrvFillSolid16(const RowFillerType* f, int32_t, uint8_t* row, int32_t x, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    if (Contiguous(x * 2, static_cast<size_t>(width) * 2, f->rowBytes)) {
        Fill16(row, static_cast<size_t>(width) * static_cast<size_t>(height), f->colour);
        return;
    }
    for (int32_t r = 0; r < height; ++r, row += f->rowBytes) Fill16(row + x * 2, static_cast<size_t>(width), f->colour);
}

// The pattern fillers' bytes: pattern A and B bytes of each destination byte, through `op(old,
// a, b)`. The edge bytes are merged under their masks; the middle bytes are stored whole from a
// line of pattern bytes laid out once per pattern row at the span's phase and copied in blocks.
template <bool Copy, typename Op>
void FillPatternSpan(const RowFillerType* f, int32_t y, uint8_t* row, int32_t x, int32_t width, int32_t height,
                     const uint8_t* patternA, const uint8_t* patternB, uint32_t rowSize, uint32_t rowShift,
                     uint32_t doubleDensity, uint32_t rowMask, Op op) {
    if (width <= 0 || height <= 0 || rowSize == 0) return;
    constexpr uint32_t kLine = 64;  // a multiple of every expanded pattern row size (2 to 32)
    const uint32_t wrap = rowSize - 1;
    const uint32_t firstBit = static_cast<uint32_t>(x) * f->depth, endBit = static_cast<uint32_t>(x + width) * f->depth;
    const uint32_t first = firstBit / 8, last = (endBit - 1) / 8;
    uint8_t firstMask = ByteMask(first, firstBit, endBit, f->pixelFormat);
    const uint8_t lastMask = ByteMask(last, firstBit, endBit, f->pixelFormat);
    if (first == last) firstMask = static_cast<uint8_t>(firstMask & lastMask);
    const uint32_t middle = last > first ? last - first - 1 : 0;
    uint8_t linesA[8][kLine], linesB[8][kLine];
    uint32_t built = 0;  // bit p: the lines of pattern row p are laid out
    auto edge = [&](uint8_t& byte, uint8_t a, uint8_t b, uint8_t mask) {
        byte = static_cast<uint8_t>((op(byte, a, b) & mask) | (byte & ~mask));
    };
    for (int32_t r = 0; r < height; ++r, row += f->rowBytes) {
        const uint32_t p = (static_cast<uint32_t>(y + r) >> doubleDensity) & rowMask;
        const uint8_t* a = patternA + (p << rowShift);
        const uint8_t* b = patternB + (p << rowShift);
        edge(row[first], a[first & wrap], b[first & wrap], firstMask);
        if (first == last) continue;
        if (middle) {
            if (!(built & (1u << p))) {
                for (uint32_t i = 0; i < kLine; ++i) {
                    linesA[p][i] = a[(first + 1 + i) & wrap];
                    linesB[p][i] = b[(first + 1 + i) & wrap];
                }
                built |= 1u << p;
            }
            uint8_t* out = row + first + 1;
            for (uint32_t done = 0; done < middle; done += kLine) {
                const uint32_t n = std::min(kLine, middle - done);
                if constexpr (Copy) {
                    std::memcpy(out + done, linesA[p], n);
                } else {
                    for (uint32_t i = 0; i < n; ++i) out[done + i] = op(out[done + i], linesA[p][i], linesB[p][i]);
                }
            }
        }
        edge(row[last], a[last & wrap], b[last & wrap], lastMask);
    }
}

void PrvFillInvert(const RowFillerType* f, int32_t y, uint8_t* row, int32_t x, int32_t width, int32_t height) {
    uint8_t colour[2];
    std::memcpy(colour, &f->colour, 2);
    FillPatternSpan<false>(f, y, row, x, width, height, colour, colour, 2, 0, 0, 0,
                           [](uint8_t old, uint8_t a, uint8_t) { return static_cast<uint8_t>(old ^ a); });
}

void PrvFillPatternCopy(const RowFillerType* f, int32_t y, uint8_t* row, int32_t x, int32_t width, int32_t height) {
    FillPatternSpan<true>(f, y, row, x, width, height, f->patternA, f->patternA, f->patternRowSize,
                          f->patternRowShift, f->doubleDensity, 7, [](uint8_t, uint8_t a, uint8_t) { return a; });
}

void PrvFillPatternInvert(const RowFillerType* f, int32_t y, uint8_t* row, int32_t x, int32_t width,
                          int32_t height) {
    FillPatternSpan<false>(f, y, row, x, width, height, f->patternA, f->patternA, f->patternRowSize,
                           f->patternRowShift, f->doubleDensity, 7,
                           [](uint8_t old, uint8_t a, uint8_t) { return static_cast<uint8_t>(old ^ a); });
}

// destination = (destination AND B) OR A.
void PrvFillPatternMasked(const RowFillerType* f, int32_t y, uint8_t* row, int32_t x, int32_t width,
                          int32_t height) {
    FillPatternSpan<false>(f, y, row, x, width, height, f->patternA, f->patternB, f->patternRowSize,
                           f->patternRowShift, f->doubleDensity, 7,
                           [](uint8_t old, uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | (b & old)); });
}

void PrvFillSwap(const RowFillerType* f, int32_t, uint8_t* row, int32_t x, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    const uint32_t depth = f->depth, count = static_cast<uint32_t>(width);
    if (depth == 16) {
        for (int32_t r = 0; r < height; ++r, row += f->rowBytes) {
            uint8_t* at = row + static_cast<size_t>(x) * 2;
            for (uint32_t i = 0; i < count; ++i, at += 2) {
                uint16_t v;
                std::memcpy(&v, at, 2);
                if (v == f->swapA) std::memcpy(at, &f->swapB, 2);
                else if (v == f->swapB) std::memcpy(at, &f->swapA, 2);
            }
        }
        return;
    }
    // Every other pixel maps to itself; A and B to each other.
    uint8_t map[256];
    std::memcpy(map, T().identity, sizeof map);
    const uint32_t entries = depth == 8 ? 256 : 1u << depth;
    if (f->swapA < entries && f->swapB < entries) {
        map[f->swapA] = static_cast<uint8_t>(f->swapB);
        map[f->swapB] = static_cast<uint8_t>(f->swapA);
    }
    if (depth == 8) {
        for (int32_t r = 0; r < height; ++r, row += f->rowBytes)
            for (uint32_t i = 0; i < count; ++i) row[x + i] = map[row[x + i]];
        return;
    }
    // Depths below 8: each row unpacked to one byte a pixel, packed back through the map.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[count + 16]);
    if (!buffer) return;
    PackerType packer;
    PrvPackSetup(&packer, depth, f->pixelFormat, 0, static_cast<uint32_t>(x), count);
    for (int32_t r = 0; r < height; ++r, row += f->rowBytes) {
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = static_cast<uint8_t>(PixelGet(row, static_cast<uint32_t>(x) + i, depth, f->pixelFormat));
        PrvPackRow(packer, buffer.get(), map, row);
    }
}

uint32_t PrvExpandPattern(uint32_t depth, const uint8_t* pattern, uint16_t colour0, uint16_t colour1, uint8_t* out,
                          uint8_t pixelFormat, uint32_t pixelDepth) {
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 32)
        return std::max<uint32_t>(2, depth);
    uint32_t rowSize = std::max<uint32_t>(2, depth);  // 8 pixels of `depth` bits, at least a word
    for (uint32_t r = 0; r < 8; ++r) {
        uint8_t* o = out + r * rowSize;
        std::memset(o, 0, rowSize);
        for (uint32_t i = 0; i < 8; ++i) {
            uint16_t c = (pattern[r] & (0x80u >> i)) ? colour1 : colour0;
            if (depth >= 16) {
                for (uint32_t k = 0; k < depth / 16; ++k) std::memcpy(o + (i * depth / 16 + k) * 2, &c, 2);
            } else {
                uint32_t bit = i * depth;
                o[bit / 8] = static_cast<uint8_t>(o[bit / 8] | ((c & DepthMask(depth)) << (8 - depth - bit % 8)));
            }
        }
        if (depth < 16 && pixelFormat == vantor::kPixelFormatReversed) {
            const uint8_t* reverse = PrvReversalTable(pixelDepth);
            for (uint32_t k = 0; k < depth; ++k) o[k] = reverse[o[k]];
        }
        if (depth == 1) o[1] = o[0];
    }
    return rowSize;
}

namespace {

// Source bits of a 1-bit row read as bytes aligned to the destination's 8-pixel groups: group k
// holds the source bits for destination pixels 8 (first + k) to 8 (first + k) + 7. Only bytes
// that hold bits of [sourceX, sourceX + width) are read; bits outside come as 0.
class AlignedSource {
public:
    AlignedSource(uint32_t sourceX, uint32_t destinationX, uint32_t width) {
        uint32_t base = sourceX - destinationX % 8 + 8;  // 8 more than the first group's bit
        first_ = static_cast<int32_t>(base / 8) - 1;
        shift_ = base % 8;
        lowest_ = static_cast<int32_t>(sourceX / 8);
        highest_ = static_cast<int32_t>((sourceX + width - 1) / 8);
    }
    uint8_t Get(const uint8_t* row, uint32_t k) const {
        int32_t j = first_ + static_cast<int32_t>(k);
        uint32_t high = j >= lowest_ && j <= highest_ ? row[j] : 0;
        if (shift_ == 0) return static_cast<uint8_t>(high);
        uint32_t low = j + 1 >= lowest_ && j + 1 <= highest_ ? row[j + 1] : 0;
        return static_cast<uint8_t>((high << shift_) | (low >> (8 - shift_)));
    }

private:
    int32_t first_, lowest_, highest_;
    uint32_t shift_;
};

// Widens 8 source bits into the bytes of 8 pixels of `Depth` bits, first pixel first.
template <uint32_t Depth>
inline void Widen(uint8_t bits, uint8_t* out) {
    const Tables& t = T();
    if constexpr (Depth == 1) {
        out[0] = bits;
    } else if constexpr (Depth == 2) {
        std::memcpy(out, t.bitDouble[bits], 2);
    } else if constexpr (Depth == 4) {
        std::memcpy(out, t.nibbleTo4[bits >> 4], 2);
        std::memcpy(out + 2, t.nibbleTo4[bits & 15], 2);
    } else if constexpr (Depth == 8) {
        std::memcpy(out, t.nibbleToBytes[bits >> 4], 4);
        std::memcpy(out + 4, t.nibbleToBytes[bits & 15], 4);
    } else {
        uint8_t bytes[8];
        std::memcpy(bytes, t.nibbleToBytes[bits >> 4], 4);
        std::memcpy(bytes + 4, t.nibbleToBytes[bits & 15], 4);
        for (uint32_t i = 0; i < 8; ++i) out[2 * i] = out[2 * i + 1] = bytes[i];
    }
}

// destination = (destination AND NOT keepOut) OR (value AND keepOut), in 32-bit words where the
// group is that long. `used` bytes of the group are touched: a row's last group may end inside a
// 4-byte word (4-bit rows whose row bytes are not a multiple of 4), and the bytes past the row's
// end are not the row's to read or write.
template <uint32_t Bytes>
inline void Merge(uint8_t* destination, const uint8_t* value, const uint8_t* mask, uint32_t used = Bytes) {
    if (used < Bytes) {
        for (uint32_t i = 0; i < used; ++i)
            destination[i] = static_cast<uint8_t>((destination[i] & ~mask[i]) | (value[i] & mask[i]));
        return;
    }
    if constexpr (Bytes >= 4) {
        for (uint32_t i = 0; i < Bytes; i += 4) {
            uint32_t d, v, m;
            std::memcpy(&d, destination + i, 4);
            std::memcpy(&v, value + i, 4);
            std::memcpy(&m, mask + i, 4);
            d = (d & ~m) | (v & m);
            std::memcpy(destination + i, &d, 4);
        }
    } else {
        for (uint32_t i = 0; i < Bytes; ++i)
            destination[i] = static_cast<uint8_t>((destination[i] & ~mask[i]) | (value[i] & mask[i]));
    }
}

// The table painters of a normal-order destination: per 8-pixel group the source bits widened to
// a mask at the destination depth, merged with W2 and W3 (opaque: 1-bits W3, 0-bits W2) or, for a
// selective painter, W3 written under the selected bits; the edge groups under their masks.
template <uint32_t Depth, bool Selective>
void PaintMono(const MonoBlitType& blit, const uint8_t* sourceRow, uint32_t sourceRowBytes, uint32_t sourceX,
               uint8_t* row, uint32_t destinationX, uint32_t width, uint32_t height) {
    const AlignedSource source(sourceX, destinationX, width);
    const uint32_t groups = (destinationX + width - 1) / 8 - destinationX / 8 + 1;
    uint8_t firstMask = static_cast<uint8_t>(0xFFu >> (destinationX % 8));
    const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> ((destinationX + width - 1) % 8 + 1));
    if (groups == 1) firstMask = static_cast<uint8_t>(firstMask & lastMask);
    const uint8_t selectZeros = Selective && blit.w2 != 0 ? 0xFF : 0;
    // The bytes of the last group that hold its last pixel and those before it.
    const uint32_t lastUsed = ((destinationX + width - 1) % 8 * Depth) / 8 + 1;
    uint8_t* at = row + destinationX / 8 * Depth;
    for (uint32_t r = 0; r < height; ++r, sourceRow += sourceRowBytes, at += blit.rowBytes) {
        uint8_t* out = at;
        for (uint32_t k = 0; k < groups; ++k, out += Depth) {
            uint8_t edge = k == 0 ? firstMask : k + 1 == groups ? lastMask : 0xFF;
            const uint32_t used = k + 1 == groups ? lastUsed : Depth;
            uint8_t bits = source.Get(sourceRow, k);
            uint8_t mask[Depth];
            if constexpr (Selective) {
                Widen<Depth>(static_cast<uint8_t>((bits ^ selectZeros) & edge), mask);
                Merge<Depth>(out, blit.colour3, mask, used);
            } else {
                uint8_t spread[Depth], value[Depth];
                Widen<Depth>(bits, spread);
                for (uint32_t i = 0; i < Depth; ++i)
                    value[i] = static_cast<uint8_t>((spread[i] & blit.colour3[i]) | (~spread[i] & blit.colour2[i]));
                Widen<Depth>(edge, mask);
                Merge<Depth>(out, value, mask, used);
            }
        }
    }
}

// The 8 and 16-bit painters: each source bit tested, eight at a time for whole source bytes, and
// a byte or a u16 written per pixel (W3 for 1-bits, W2 for 0-bits; selectively only the selected
// pixels, with W3). Only the source bytes that hold the span are read.
template <uint32_t Depth, bool Selective>
void PaintMonoWide(const MonoBlitType& blit, const uint8_t* sourceRow, uint32_t sourceRowBytes, uint32_t sourceX,
                   uint8_t* row, uint32_t destinationX, uint32_t width, uint32_t height) {
    using Pixel = std::conditional_t<Depth == 8, uint8_t, uint16_t>;
    constexpr uint32_t kBytes = Depth / 8;
    const auto w2 = static_cast<Pixel>(blit.w2), w3 = static_cast<Pixel>(blit.w3);
    const auto difference = static_cast<Pixel>(w2 ^ w3);
    const uint32_t wanted = Selective && blit.w2 != 0 ? 0 : 1;  // the source bit a selective painter writes
    const uint32_t lead = sourceX % 8, firstPixels = std::min(8 - lead, width);
    // Paints n pixels from the bits of `bits` below bit 8, the first pixel in bit 7.
    auto paint = [&](uint8_t* out, uint32_t bits, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k, out += kBytes) {
            uint32_t bit = (bits >> (7 - k)) & 1;
            if constexpr (Selective) {
                if (bit == wanted) std::memcpy(out, &w3, kBytes);
            } else {
                auto v = static_cast<Pixel>(w2 ^ (difference & (0u - bit)));
                std::memcpy(out, &v, kBytes);
            }
        }
    };
    uint8_t* at = row + size_t{destinationX} * kBytes;
    sourceRow += sourceX / 8;
    for (uint32_t r = 0; r < height; ++r, sourceRow += sourceRowBytes, at += blit.rowBytes) {
        const uint8_t* s = sourceRow;
        uint8_t* out = at;
        paint(out, uint32_t{*s++} << lead, firstPixels);
        out += firstPixels * kBytes;
        uint32_t left = width - firstPixels;
        for (; left >= 8; left -= 8, out += 8 * kBytes) {
            uint32_t bits = *s++;
            if constexpr (!Selective) {
                if (bits == 0 || bits == 0xFF) {
                    // A byte of one colour: eight equal pixels.
                    Pixel v = bits ? w3 : w2;
                    for (uint32_t k = 0; k < 8; ++k) std::memcpy(out + k * kBytes, &v, kBytes);
                    continue;
                }
            }
#pragma GCC unroll 8
            for (uint32_t k = 0; k < 8; ++k) {
                uint32_t bit = (bits >> (7 - k)) & 1;
                if constexpr (Selective) {
                    if (bit == wanted) std::memcpy(out + k * kBytes, &w3, kBytes);
                } else {
                    auto v = static_cast<Pixel>(w2 ^ (difference & (0u - bit)));
                    std::memcpy(out + k * kBytes, &v, kBytes);
                }
            }
        }
        if (left) paint(out, *s, left);
    }
}

bool SourceBit(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// The pixel-by-pixel painters: opaque and selective for a reversed-order destination, and the
// invert painter of every destination.
void PaintPixelsOpaque(const MonoBlitType& blit, const uint8_t* sourceRow, uint32_t sourceRowBytes, uint32_t sourceX,
                       uint8_t* row, uint32_t destinationX, uint32_t width, uint32_t height) {
    uint32_t mask = DepthMask(blit.depth);
    for (uint32_t r = 0; r < height; ++r, row += blit.rowBytes, sourceRow += sourceRowBytes)
        for (uint32_t i = 0; i < width; ++i)
            PixelPut(row, destinationX + i, blit.depth, blit.pixelFormat,
                     (SourceBit(sourceRow, sourceX + i) ? blit.w3 : blit.w2) & mask);
}

void PaintPixelsSelective(const MonoBlitType& blit, const uint8_t* sourceRow, uint32_t sourceRowBytes,
                          uint32_t sourceX, uint8_t* row, uint32_t destinationX, uint32_t width, uint32_t height) {
    uint32_t mask = DepthMask(blit.depth);
    bool wanted = blit.w2 == 0;
    for (uint32_t r = 0; r < height; ++r, row += blit.rowBytes, sourceRow += sourceRowBytes)
        for (uint32_t i = 0; i < width; ++i)
            if (SourceBit(sourceRow, sourceX + i) == wanted)
                PixelPut(row, destinationX + i, blit.depth, blit.pixelFormat, blit.w3 & mask);
}

void PaintPixelsInvert(const MonoBlitType& blit, const uint8_t* sourceRow, uint32_t sourceRowBytes, uint32_t sourceX,
                       uint8_t* row, uint32_t destinationX, uint32_t width, uint32_t height) {
    uint32_t mask = DepthMask(blit.depth);
    uint32_t with0 = blit.depth == 16 ? ~uint32_t{blit.w2} : blit.w2;
    uint32_t with1 = blit.depth == 16 ? ~uint32_t{blit.w3} : blit.w3;
    for (uint32_t r = 0; r < height; ++r, row += blit.rowBytes, sourceRow += sourceRowBytes)
        for (uint32_t i = 0; i < width; ++i) {
            uint32_t x = destinationX + i;
            uint32_t v = SourceBit(sourceRow, sourceX + i) ? with1 : with0;
            PixelPut(row, x, blit.depth, blit.pixelFormat, PixelGet(row, x, blit.depth, blit.pixelFormat) ^ (v & mask));
        }
}

// The low-level globals: the mono painter table.
MonoPaintProc* gMonoPainters[10] = {
    // opaque, by depth index
    PaintMono<1, false>, PaintMono<2, false>, PaintMono<4, false>, PaintMonoWide<8, false>, PaintMonoWide<16, false>,
    // selective
    PaintMono<1, true>, PaintMono<2, true>, PaintMono<4, true>, PaintMonoWide<8, true>, PaintMonoWide<16, true>,
};

// A colour word as the bytes of 8 pixels of the depth.
void ColourBytes(uint16_t colour, uint32_t depth, uint8_t* out) {
    uint32_t value = colour & DepthMask(depth);
    if (depth == 16) {
        auto word = static_cast<uint16_t>(value);
        for (uint32_t i = 0; i < 8; ++i) std::memcpy(out + 2 * i, &word, 2);
        return;
    }
    uint32_t byte = value;
    for (uint32_t bits = depth; bits < 8; bits *= 2) byte |= byte << bits;
    std::memset(out, static_cast<int>(byte & 0xFF), 16);
}

}  // namespace

void PrvLowLevelInit() {
    (void)T();  // the constant tables, built once
    MonoPaintProc* const painters[10] = {
        // opaque, by depth index
        PaintMono<1, false>, PaintMono<2, false>, PaintMono<4, false>, PaintMonoWide<8, false>,
        PaintMonoWide<16, false>,
        // selective
        PaintMono<1, true>, PaintMono<2, true>, PaintMono<4, true>, PaintMonoWide<8, true>, PaintMonoWide<16, true>,
    };
    std::copy(painters, painters + 10, gMonoPainters);
}

MonoPaintProc* PrvMonoPainter(bool selective, uint32_t depthIndex) {
    return depthIndex < 5 ? gMonoPainters[(selective ? 5 : 0) + depthIndex] : nullptr;
}

void PrvPackSetup(PackerType* packer, uint32_t depth, uint8_t pixelFormat, uint32_t offset, uint32_t destinationX,
                  uint32_t width) {
    *packer = PackerType{};
    packer->depth = static_cast<uint8_t>(depth);
    packer->pixelFormat = pixelFormat;
    if (depth >= 8) {
        packer->pixelsPerByte = 1;
        packer->firstByte = offset + destinationX * (depth / 8);
        packer->middleBytes = width * (depth / 8);
        packer->firstKeep = packer->lastKeep = 0;
        return;
    }
    const uint32_t perByte = 8 / depth;
    packer->pixelsPerByte = static_cast<uint8_t>(perByte);
    packer->firstByte = offset + (destinationX >> (3 - PrvDepthIndex(depth)));
    const uint32_t lead = destinationX % perByte;
    if (lead != 0) {
        uint32_t pixels = std::min(perByte - lead, width);
        uint32_t keep = (0xFFu << ((perByte - lead) * depth)) & 0xFF;
        uint32_t after = perByte - lead - pixels;  // pixels of the byte after the span's end
        keep |= (1u << (after * depth)) - 1;
        packer->firstLead = lead;
        packer->firstPixels = pixels;
        packer->firstKeep = static_cast<uint8_t>(keep);
        width -= pixels;
    }
    packer->middleBytes = width / perByte;
    packer->lastPixels = width % perByte;
    packer->lastKeep = static_cast<uint8_t>(0xFFu >> (packer->lastPixels * depth));
}

void PrvPackRow(const PackerType& packer, const uint8_t* pixels, const uint8_t* map, uint8_t* row) {
    const uint32_t depth = packer.depth;
    uint8_t* at = row + packer.firstByte;
    if (depth == 8) {
        for (uint32_t i = 0; i < packer.middleBytes; ++i) at[i] = map[pixels[i]];
        return;
    }
    if (depth == 16) return;  // 16-bit rows are not packed from indices here
    const uint8_t* reverse = packer.pixelFormat == vantor::kPixelFormatReversed ? PrvReversalTable(depth) : nullptr;
    const uint32_t perByte = packer.pixelsPerByte, pixelMask = DepthMask(depth);
    // Packs `count` pixels into the low bits of a byte at `lead` pixels from its start.
    auto pack = [&](uint32_t count, uint32_t lead) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; ++i) v = (v << depth) | (map[*pixels++] & pixelMask);
        return static_cast<uint8_t>(v << ((perByte - lead - count) * depth));
    };
    auto store = [&](uint8_t value, uint8_t keep) {
        if (reverse) {
            value = reverse[value];
            keep = reverse[keep];
        }
        *at = static_cast<uint8_t>((*at & keep) | (value & ~keep));
        ++at;
    };
    if (packer.firstPixels) store(pack(packer.firstPixels, packer.firstLead), packer.firstKeep);
    for (uint32_t i = 0; i < packer.middleBytes; ++i) {
        uint32_t v = 0;
        for (uint32_t p = 0; p < perByte; ++p) v = (v << depth) | (map[*pixels++] & pixelMask);
        *at++ = reverse ? reverse[v & 0xFF] : static_cast<uint8_t>(v);
    }
    if (packer.lastPixels) store(pack(packer.lastPixels, 0), packer.lastKeep);
}

ClipRect PrvStateClip(const HALDrawState& state) {
    return {state.clip.x, state.clip.y, int32_t{state.clip.x} + state.clip.width,
            int32_t{state.clip.y} + state.clip.height};
}

void PrvBuildRowFiller(const HALDrawState& state, RowFillerType* f) {
    const HALBitmap& dest = *state.destination;
    static const HALDrawAttributes kNone{};
    const HALDrawAttributes& a = state.attributes ? *state.attributes : kNone;
    uint32_t depth = dest.pixelSize;
    f->rowBytes = dest.rowBytes;
    f->depth = static_cast<uint16_t>(depth);
    f->depthIndex = PrvDepthIndex(depth);
    f->pixelFormat = dest.pixelFormat;
    f->filler = PrvFillNoOp;
    f->colour = 0;
    f->patternRowSize = 0;
    f->patternRowShift = 0;
    f->doubleDensity = 0;
    f->swapA = f->swapB = 0;
    if (!PrvValidDepth(depth)) return;

    uint16_t fore = PrvColorWord(PrvColorValue(a.foreIndex, a.foreColor, dest), depth);
    uint16_t back = PrvColorWord(PrvColorValue(a.backIndex, a.backColor, dest), depth);
    uint8_t mode = a.transferMode;
    if (mode == 6) {
        if (fore == back) return;
        if (depth == 1) {
            f->filler = PrvFillInvert;
            f->colour = 0xFFFF;
            return;
        }
        f->filler = PrvFillSwap;
        f->swapA = static_cast<uint16_t>(back & DepthMask(depth));
        f->swapB = static_cast<uint16_t>(fore & DepthMask(depth));
        return;
    }
    uint8_t kind = a.patternKind;
    const uint8_t* pattern = a.customPattern;
    bool density72 = false;
    if (kind == 2 || kind == 4 || kind == 5) {
        pattern = kGreyPatterns[kind == 2 ? 0 : kind == 4 ? 1 : 2];
        kind = 3;
        density72 = true;
    }
    if (kind != 1 && kind != 3) kind = 0;

    auto solid = [&](uint16_t colour) {
        f->colour = colour;
        f->filler = depth == 8 ? PrvFillSolid8 : depth == 16 ? PrvFillSolid16 : PrvFillSolid;
    };
    auto invert = [&](uint16_t colour) {
        f->colour = depth == 16 ? static_cast<uint16_t>(~colour) : colour;
        f->filler = PrvFillInvert;
    };
    if (kind != 3) {
        uint16_t colour = kind == 0 ? fore : back;
        switch (mode) {
            case 0: solid(colour); break;
            case 1: if (kind == 1) solid(back); break;
            case 2: if (kind == 0) solid(back); break;
            case 3: invert(colour); break;
            case 4: if (kind == 0) solid(fore); break;
            case 5: solid(kind == 0 ? back : fore); break;
            default: break;
        }
        return;
    }
    uint32_t expansion = depth;
    if (dest.density == 144 && !density72) {
        expansion = depth * 2;
        f->doubleDensity = 1;
    }
    auto expand = [&](uint8_t* out, uint16_t c0, uint16_t c1) {
        return PrvExpandPattern(expansion, pattern, c0, c1, out, dest.pixelFormat, depth);
    };
    uint32_t size = 0;
    switch (mode) {
        case 0:
        case 5:
            if (fore == back) {
                f->doubleDensity = 0;
                solid(fore);
                return;
            }
            if (mode == 5) std::swap(fore, back);
            size = expand(f->patternA, back, fore);
            f->filler = PrvFillPatternCopy;
            break;
        case 4:
        case 2:
            size = expand(f->patternA, 0, mode == 4 ? fore : back);
            expand(f->patternB, 0xFFFF, 0);
            f->filler = PrvFillPatternMasked;
            break;
        case 1:
            size = expand(f->patternA, back, 0);
            expand(f->patternB, 0, 0xFFFF);
            f->filler = PrvFillPatternMasked;
            break;
        case 3:
            if (depth == 16) {
                fore = static_cast<uint16_t>(~fore);
                back = static_cast<uint16_t>(~back);
            }
            size = expand(f->patternA, back, fore);
            f->filler = PrvFillPatternInvert;
            break;
        default: return;
    }
    f->patternRowSize = static_cast<uint16_t>(size);
    uint16_t shift = 0;
    while ((1u << shift) < size) ++shift;
    f->patternRowShift = shift;
}

void PrvFillRectangle(const HALDrawState& state, const ClipRect& clip, const RowFillerType& filler, int32_t left,
                      int32_t top, int32_t right, int32_t height, bool report) {
    const HALBitmap& dest = *state.destination;
    if (!PrvBitmapDrawable(dest)) return;
    int32_t bottom = top + height;
    left = std::max({left, clip.left, 0});
    top = std::max({top, clip.top, 0});
    right = std::min({right, clip.right, static_cast<int32_t>(PrvBitmapUsableWidth(dest))});
    bottom = std::min({bottom, clip.bottom, static_cast<int32_t>(dest.height)});
    if (right <= left || bottom <= top) return;
    uint8_t* row = static_cast<uint8_t*>(dest.bits) + static_cast<size_t>(top) * dest.rowBytes;
    filler.filler(&filler, top, row, left, right - left, bottom - top);
    if (report) PrvReportScreenRect(dest, left, top, right, bottom);
}

void PrvDrawUnderlineRow(uint8_t* row, int32_t x, int32_t count, uint32_t depth, uint8_t style, int32_t phase,
                         uint16_t key, uint16_t colour, bool doubleDensity, uint8_t pixelFormat) {
    if (!PrvValidDepth(depth)) return;
    uint32_t mask = DepthMask(depth);
    for (int32_t i = x; i < x + count; ++i) {
        if (style == 2) {
            int32_t p = phase + i;
            if (doubleDensity ? (p & 3) >= 2 : (p & 1) != 0) continue;
        }
        uint32_t old = PixelGet(row, static_cast<uint32_t>(i), depth, pixelFormat);
        if (old == (key & mask)) continue;
        PixelPut(row, static_cast<uint32_t>(i), depth, pixelFormat, colour & mask);
    }
}

void PrvMonoBlitSetup(uint8_t mode, const HALBitmap& destination, uint8_t* firstRow, uint32_t rows,
                      uint16_t selector, uint16_t colour0, uint16_t colour1, MonoBlitType* blit) {
    *blit = MonoBlitType{};
    bool selective = false, invert = false;
    auto set = [blit](uint16_t w2, uint16_t w3) {
        blit->w2 = w2;
        blit->w3 = w3;
    };
    switch (mode) {
        case 1: selective = true, set(static_cast<uint16_t>(selector == 0), colour0); break;
        case 2: selective = true, set(selector, colour0); break;
        case 3: invert = true, set(colour0, colour1); break;
        case 4: selective = true, set(selector, selector ? colour0 : colour1); break;
        case 5: set(colour1, colour0); break;
        default: set(colour0, colour1); break;
    }
    blit->depth = destination.pixelSize;
    blit->depthIndex = PrvDepthIndex(destination.pixelSize);
    blit->firstRow = firstRow;
    blit->rowBytes = destination.rowBytes;
    blit->pixelFormat = destination.pixelFormat;
    blit->usableWidth = PrvBitmapUsableWidth(destination);
    blit->rows = rows;
    if (invert) blit->painter = PaintPixelsInvert;
    else if (destination.pixelFormat == vantor::kPixelFormatReversed && destination.pixelSize < 8)
        blit->painter = selective ? PaintPixelsSelective : PaintPixelsOpaque;
    else blit->painter = PrvMonoPainter(selective, blit->depthIndex);
    if (!PrvValidDepth(destination.pixelSize)) return;
    ColourBytes(blit->w2, destination.pixelSize, blit->colour2);
    ColourBytes(blit->w3, destination.pixelSize, blit->colour3);
}

void PrvMonoBlitRun(const MonoBlitType& blit, const uint8_t* sourceRow, uint32_t sourceRowBytes, int32_t sourceX,
                    int32_t destinationX, int32_t width, int32_t height) {
    if (!PrvValidDepth(blit.depth) || !blit.firstRow || !blit.painter || sourceX < 0) return;
    int32_t from = std::max(0, -destinationX), to = std::min(width, static_cast<int32_t>(blit.usableWidth) - destinationX);
    height = std::min<int32_t>(height, static_cast<int32_t>(blit.rows));
    if (to <= from || height <= 0) return;
    blit.painter(blit, sourceRow, sourceRowBytes, static_cast<uint32_t>(sourceX + from), blit.firstRow,
                 static_cast<uint32_t>(destinationX + from), static_cast<uint32_t>(to - from),
                 static_cast<uint32_t>(height));
}

namespace {

// One shifted or order-converting copy of a row below 8 bits a pixel. Source bits [sourceBit,
// sourceBit + sourceBits) of the source bytes go to destination bits [t, endBit).
struct ByteCopy {
    const uint8_t* reverse;
    uint32_t sourceBit, sourceBits, t, endBit;
};
using ByteCopierProc = void(const ByteCopy& job, const uint8_t* from, uint8_t* row);

// The byte copiers: shifted or aligned, from a normal or reversed source, to a normal or reversed
// destination. Each destination byte takes a 16-bit window of two source bytes; the edge bytes
// are merged under their masks and read only the source bytes that hold the span, the middle
// bytes are stored whole.
template <bool Shifted, bool DestinationReversed, bool SourceReversed>
void CopyBytes(const ByteCopy& job, const uint8_t* from, uint8_t* row) {
    const uint8_t* reverse = job.reverse;
    const uint32_t first = job.t / 8, last = (job.endBit - 1) / 8;
    // Source bit of bit 0 of the first destination byte, plus 8 so that it never goes below 0.
    const uint32_t base = job.sourceBit + 8 - job.t % 8;
    const uint32_t shift = base % 8;
    const int32_t lowest = 0, highest = static_cast<int32_t>((job.sourceBit + job.sourceBits - 1) / 8);
    auto in = [&](int32_t j) -> uint32_t {
        uint8_t b = from[j];
        return SourceReversed ? reverse[b] : b;
    };
    // The window for destination byte k (0 = first), read with bounds at the edges.
    auto edge = [&](uint32_t k) -> uint8_t {
        int32_t j = static_cast<int32_t>(base / 8) - 1 + static_cast<int32_t>(k);
        uint32_t high = j >= lowest && j <= highest ? in(j) : 0;
        if (!Shifted) return static_cast<uint8_t>(high);
        uint32_t low = j + 1 >= lowest && j + 1 <= highest ? in(j + 1) : 0;
        return static_cast<uint8_t>((high << shift) | (low >> (8 - shift)));
    };
    auto put = [&](uint8_t* at, uint8_t value, uint8_t mask) {
        if (DestinationReversed) value = reverse[value];
        *at = static_cast<uint8_t>((value & mask) | (*at & ~mask));
    };
    const uint8_t format = DestinationReversed ? vantor::kPixelFormatReversed : 0;
    put(row + first, edge(0), ByteMask(first, job.t, job.endBit, format));
    if (first == last) return;
    const uint8_t* at = from + base / 8;  // the window's high byte for k = 1
    uint8_t* out = row + first + 1;
    const uint32_t middle = last - first - 1;
    for (uint32_t k = 0; k < middle; ++k) {
        uint32_t high = SourceReversed ? reverse[at[k]] : at[k];
        uint8_t v;
        if constexpr (Shifted) {
            uint32_t low = SourceReversed ? reverse[at[k + 1]] : at[k + 1];
            v = static_cast<uint8_t>((high << shift) | (low >> (8 - shift)));
        } else {
            v = static_cast<uint8_t>(high);
        }
        out[k] = DestinationReversed ? reverse[v] : v;
    }
    put(row + last, edge(last - first), ByteMask(last, job.t, job.endBit, format));
}

}  // namespace

void PrvCopyRowsSameDepth(const uint8_t* source, int32_t sourceRowBytes, int32_t sourceX, uint8_t sourceFormat,
                          uint8_t* destination, int32_t destinationRowBytes, int32_t destinationX,
                          uint8_t destinationFormat, uint32_t depth, int32_t width, int32_t height, bool overlap) {
    if (width <= 0 || height <= 0 || !PrvValidDepth(depth)) return;
    // Whole rows of bytes that follow each other in both bitmaps move as one block.
    size_t spanBytes = static_cast<size_t>(width) * (depth >= 8 ? depth / 8 : 0);
    bool sameOrder = depth != 16 || (sourceFormat == 2) == (destinationFormat == 2);
    if (depth >= 8 && sameOrder && sourceX == 0 && destinationX == 0 && sourceRowBytes == destinationRowBytes &&
        spanBytes == static_cast<size_t>(sourceRowBytes)) {
        std::memmove(destination, source, spanBytes * static_cast<size_t>(height));
        return;
    }
    if (depth == 16) {
        bool swap = (sourceFormat == 2) != (destinationFormat == 2);
        for (int32_t r = 0; r < height; ++r, source += sourceRowBytes, destination += destinationRowBytes) {
            std::memmove(destination + destinationX * 2, source + sourceX * 2, static_cast<size_t>(width) * 2);
            if (swap)
                for (int32_t i = 0; i < width; ++i) {
                    uint8_t* p = destination + (destinationX + i) * 2;
                    std::swap(p[0], p[1]);
                }
        }
        return;
    }
    if (depth == 8) {
        for (int32_t r = 0; r < height; ++r, source += sourceRowBytes, destination += destinationRowBytes)
            std::memmove(destination + destinationX, source + sourceX, static_cast<size_t>(width));
        return;
    }
    auto reversed = [](uint8_t f) { return f == vantor::kPixelFormatReversed; };
    uint32_t s = static_cast<uint32_t>(sourceX) * depth, t = static_cast<uint32_t>(destinationX) * depth;
    uint32_t endBit = t + static_cast<uint32_t>(width) * depth;
    if (reversed(sourceFormat) == reversed(destinationFormat) && s % 8 == t % 8) {
        // Aligned: whole middle bytes move as a block, the edge bytes under their masks.
        uint32_t first = t / 8, last = (endBit - 1) / 8, sourceFirst = s / 8;
        uint8_t firstMask = ByteMask(first, t, endBit, destinationFormat);
        uint8_t lastMask = ByteMask(last, t, endBit, destinationFormat);
        for (int32_t r = 0; r < height; ++r, source += sourceRowBytes, destination += destinationRowBytes) {
            const uint8_t* from = source + sourceFirst;
            uint8_t* to = destination + first;
            uint8_t head = from[0], tail = from[last - first];
            if (last > first + 1) std::memmove(to + 1, from + 1, last - first - 1);
            if (first == last) {
                to[0] = static_cast<uint8_t>((head & (firstMask & lastMask)) | (to[0] & ~(firstMask & lastMask)));
            } else {
                to[0] = static_cast<uint8_t>((head & firstMask) | (to[0] & ~firstMask));
                to[last - first] = static_cast<uint8_t>((tail & lastMask) | (to[last - first] & ~lastMask));
            }
        }
        return;
    }
    // Shifted or converting between pixel orders: one of the byte copiers, reading through a copy
    // of the source row when both rows may be the same memory.
    const uint32_t sourceBytes = (s % 8 + static_cast<uint32_t>(width) * depth + 7) / 8;
    std::unique_ptr<uint8_t[]> buffer;
    if (overlap) {
        buffer.reset(new (std::nothrow) uint8_t[sourceBytes]);
        if (!buffer) return;
    }
    const bool shifted = s % 8 != t % 8;
    ByteCopierProc* copier;
    if (!shifted)  // aligned, converting the pixel order
        copier = reversed(destinationFormat) ? CopyBytes<false, true, false> : CopyBytes<false, false, true>;
    else if (reversed(sourceFormat)) copier = reversed(destinationFormat) ? CopyBytes<true, true, true> : CopyBytes<true, false, true>;
    else copier = reversed(destinationFormat) ? CopyBytes<true, true, false> : CopyBytes<true, false, false>;
    // The copiers work in normal-order bit positions; a reversed source is read through the
    // reversal table, a reversed destination written through it.
    ByteCopy job;
    job.reverse = PrvReversalTable(depth);
    job.sourceBit = s % 8;
    job.sourceBits = static_cast<uint32_t>(width) * depth;
    job.t = t;
    job.endBit = endBit;
    for (int32_t r = 0; r < height; ++r, source += sourceRowBytes, destination += destinationRowBytes) {
        const uint8_t* from = source + s / 8;
        if (overlap) {
            std::memcpy(buffer.get(), from, sourceBytes);
            from = buffer.get();
        }
        copier(job, from, destination);
    }
}

namespace {
// ORs the low `bits` bits of `value` into a 1-bit row from pixel x on (first pixel highest).
void OrBits(uint8_t* row, uint32_t x, uint32_t value, uint32_t bits) {
    uint8_t* at = row + x / 8;
    uint32_t shifted = value << (32 - bits - x % 8);  // first pixel at bit 31
    for (uint32_t used = x % 8 + bits; used > 0 && shifted; used = used > 8 ? used - 8 : 0) {
        *at++ |= static_cast<uint8_t>(shifted >> 24);
        shifted <<= 8;
    }
}
}  // namespace

void PrvEnlargeGlyph2x(const uint8_t* source, uint32_t sourceRowBytes, uint32_t bitOffset, uint32_t width,
                       uint32_t rows, uint8_t* strip, uint32_t stripRowBytes, uint32_t stripX) {
    // Each source byte becomes two through the nibble-doubling table, on two strip rows.
    if (width == 0) return;
    const Tables& t = T();
    const AlignedSource bits(bitOffset, 0, width);
    const uint32_t bytes = (width + 7) / 8;
    const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> ((width - 1) % 8 + 1));
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* in = source + r * sourceRowBytes;
        uint8_t* out0 = strip + 2 * r * stripRowBytes;
        uint8_t* out1 = out0 + stripRowBytes;
        for (uint32_t k = 0; k < bytes; ++k) {
            uint8_t b = bits.Get(in, k);
            if (k + 1 == bytes) b = static_cast<uint8_t>(b & lastMask);
            if (!b) continue;
            uint32_t doubled = uint32_t{t.nibbleDouble[b >> 4]} << 8 | t.nibbleDouble[b & 15];
            OrBits(out0, stripX + 16 * k, doubled, 16);
            OrBits(out1, stripX + 16 * k, doubled, 16);
        }
    }
}

void PrvEnlargeGlyph3Halves(const uint8_t* source, uint32_t sourceRowBytes, uint32_t bitOffset, uint32_t width,
                            uint32_t rows, uint8_t* strip, uint32_t stripRowBytes, uint32_t stripX) {
    // Each source byte (four pairs of pixels) becomes 12 bits through the 8-to-12 spread table (the
    // middle pixel of a pair set when both are), and the second row of each pair of rows is
    // written twice.
    if (width == 0) return;
    const Tables& t = T();
    const AlignedSource bits(bitOffset, 0, width);
    const uint32_t bytes = (width + 7) / 8;
    const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> ((width - 1) % 8 + 1));
    uint32_t outRow = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* in = source + r * sourceRowBytes;
        uint8_t* out = strip + outRow * stripRowBytes;
        uint8_t* again = (r & 1) ? out + stripRowBytes : nullptr;
        for (uint32_t k = 0; k < bytes; ++k) {
            uint8_t b = bits.Get(in, k);
            if (k + 1 == bytes) b = static_cast<uint8_t>(b & lastMask);
            if (!b) continue;
            OrBits(out, stripX + 12 * k, t.spread8To12[b], 12);
            if (again) OrBits(again, stripX + 12 * k, t.spread8To12[b], 12);
        }
        outRow += again ? 2 : 1;
    }
}

}  // namespace kez
