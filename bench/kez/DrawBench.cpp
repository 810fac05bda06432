// Kez's drawing paths side by side with pixman and the C library, in one i386 program (the drawing
// code keeps pointers in 32-bit record fields, so it does not build for the host; pixman is linked
// into the same program so that both run alike, natively or under the same emulation). Each path
// draws a whole 320 x 320 bitmap; each figure is the median rate over five rounds in megapixels a
// second, and the ratio ours / peer.
//
// Paths: straight copies at every depth, aligned and shifted by one pixel; copies between depths
// (16 bits to 8 through the dithered palette, to 4 and 1 through dithered greys); the 8-bit keyed
// copy; 2x scaled copies at 8 and 16 bits, and the keyed one at 8; solid and patterned fills;
// 1-bit painting; text.
// pixman's peers: pixman_blt for same-depth copies at 8 and 16 bits, pixman_fill for solid fills,
// and pixman_image_composite with the SRC operator (OVER for glyphs) for everything else, with an
// indexed format and its palette at 1 to 8 bits (4 bits standing for 2, which pixman lacks). The
// keyed copy, which pixman has no operation for, is measured against memcpy of the same bytes, and
// the keyed 2x copy against pixman's plain 2x scaling.
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "common/module/KezDraw.h"
#include "kez/src/HALDraw.h"
#include "kez/src/KezModule.h"

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSide = 320, kPairs = 5;
constexpr double kPixels = double(kSide) * kSide;

// Megapixels a second of `body`, each call drawing `pixels`, timed over enough calls to take
// about 20 ms.
template <typename F>
double Rate(double pixels, F&& body) {
    body();  // warm up
    int rounds = 0;
    auto t0 = Clock::now();
    double s = 0;
    do {
        body();
        ++rounds;
        s = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (s < 0.02);
    return pixels * rounds / s / 1e6;
}

// A bitmap of kSide x kSide pixels and its pixman image over the same bits.
struct Surface {
    std::vector<uint32_t> memory;  // 32-bit words: pixman's rows are whole words
    HALBitmap bitmap{};
    pixman_image_t* image = nullptr;
    pixman_image_t* bytes8 = nullptr;
    pixman_indexed_t* palette = nullptr;
    std::vector<uint32_t> peerMemory;
    Surface(uint8_t depth, uint16_t density = 72, int side = kSide) {
        bitmap.width = bitmap.height = static_cast<uint16_t>(side);
        bitmap.rowBytes = static_cast<uint16_t>(side * depth / 8);
        bitmap.pixelSize = depth;
        bitmap.pixelFormat = depth == 16 ? 2 : 0;
        bitmap.density = density;
        bitmap.headerSize = 36;
        bitmap.version = 0x83;
        memory.assign(size_t{bitmap.rowBytes} * side / 4, 0);
        bitmap.bits = memory.data();
        auto* bytes = reinterpret_cast<uint8_t*>(memory.data());
        for (size_t i = 0; i < size_t{bitmap.rowBytes} * side; ++i)
            bytes[i] = static_cast<uint8_t>((i * 37) ^ (i >> 7));
        // pixman has no 2-bit format: its peer of a 2-bit bitmap is the nearest it has, a 4-bit
        // indexed image of the same size with the 2-bit colours.
        void* bits = memory.data();
        int stride = bitmap.rowBytes;
        if (depth == 2) {
            stride *= 2;
            peerMemory.assign(size_t(stride) * side / 4, 0x12345678);
            bits = peerMemory.data();
        }
        pixman_format_code_t format = depth == 16 ? PIXMAN_r5g6b5
                                      : depth == 8 ? PIXMAN_c8
                                      : depth == 4 || depth == 2 ? PIXMAN_c4
                                                                 : PIXMAN_g1;
        image = pixman_image_create_bits(format, side, side, static_cast<uint32_t*>(bits), stride);
        if (depth == 8) {
            // Same-depth 8-bit copies: pixman_blt has no 8-bit member, so a8 images over the same
            // bits, which its SRC operator copies as bytes.
            bytes8 = pixman_image_create_bits(PIXMAN_a8, side, side, memory.data(), stride);
        }
        if (depth <= 8) {
            // The default table of the depth as pixman's palette, and its reverse map.
            palette = new pixman_indexed_t{};
            const HALColorTable* table = kez::PrvDefaultColorTable(depth);
            palette->color = 1;
            for (uint32_t i = 0; i < (1u << depth); ++i) {
                const HALColorEntry& e = table->entries[i];
                palette->rgba[i] = 0xFF000000u | (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
            }
            for (uint32_t c = 0; c < 32768; ++c) palette->ent[c] = static_cast<pixman_index_type>(c % (1u << depth));
            pixman_image_set_indexed(image, palette);
        }
    }
    ~Surface() {
        pixman_image_unref(image);
        if (bytes8) pixman_image_unref(bytes8);
        delete palette;
    }
    Surface(const Surface&) = delete;
    uint32_t* Words() { return memory.data(); }
    int Stride() const { return bitmap.rowBytes / 4; }  // in 32-bit words
};

void Report(const std::string& path, const char* peerName, const bench::SideBySide& m) {
    std::printf("%-22s ours %9.1f Mpixel/s  %-8s %9.1f Mpixel/s  ratio %.2f\n", path.c_str(), m.ours, peerName, m.peer,
                m.Ratio());
    bench::Result(path, m.ours, m.peer, "Mpixel/s");
}

void Composite(pixman_op_t op, Surface& from, Surface& to, int fromX, int toX, int width) {
    pixman_image_composite32(op, from.image, nullptr, to.image, fromX, 0, 0, 0, toX, 0, width, kSide);
}

// Copies from one depth to another (or the same, shifted by `shift` pixels) through the bitmap copy.
void MeasureCopy(uint8_t from, uint8_t to, int shift) {
    Surface source(from), dest(to);
    HALDrawAttributes a{};
    a.foreIndex = 1;
    HALDrawState state{{0, 0, kSide, kSide}, &a, &dest.bitmap};
    HALRect rect{static_cast<int16_t>(shift), 0, static_cast<int16_t>(kSide - shift), kSide};
    double pixels = double(kSide - shift) * kSide;
    auto ours = [&] {
        return Rate(pixels, [&] { KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &rect, int16_t(shift), 0); });
    };
    std::string path = "copy-" + std::to_string(from) + "-" + std::to_string(to) + (shift ? "-shifted" : "");
    if (from == to && (from == 8 || from == 16)) {
        bench::SideBySide m = bench::MeasurePair(kPairs, ours, [&] {
            return Rate(pixels, [&] {
                if (from == 8)
                    pixman_image_composite32(PIXMAN_OP_SRC, source.bytes8, nullptr, dest.bytes8, 0, 0, 0, 0, shift,
                                             0, kSide - shift, kSide);
                else
                    pixman_blt(source.Words(), dest.Words(), source.Stride(), dest.Stride(), from, to, 0, 0, shift,
                               0, kSide - shift, kSide);
            });
        });
        Report(path, "pixman", m);
        if (!shift) {
            // And against memcpy of the same bytes.
            size_t bytes = size_t{source.bitmap.rowBytes} * kSide;
            Report(path + "-memcpy", "memcpy", bench::MeasurePair(kPairs, ours, [&] {
                       return Rate(pixels, [&] {
                           std::memcpy(dest.Words(), source.Words(), bytes);
                           asm volatile("" ::: "memory");
                       });
                   }));
        }
        return;
    }
    Report(path, "pixman", bench::MeasurePair(kPairs, ours, [&] {
               return Rate(pixels, [&] { Composite(PIXMAN_OP_SRC, source, dest, 0, shift, kSide - shift); });
           }));
}

// The 8-bit transparent copy (mode 4): bytes equal to the transparent value are skipped.
void MeasureKeyed() {
    Surface source(8), dest(8);
    source.bitmap.transparentValue = 0x42;
    auto* bytes = reinterpret_cast<uint8_t*>(source.Words());
    for (size_t i = 0; i < size_t{kSide} * kSide; i += 13) bytes[i] = 0x42;
    HALDrawAttributes a{};
    a.transferMode = 4;
    HALDrawState state{{0, 0, kSide, kSide}, &a, &dest.bitmap};
    HALRect rect{0, 0, kSide, kSide};
    Report("keyed-8", "memcpy", bench::MeasurePair(kPairs, [&] {
               return Rate(kPixels, [&] { KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &rect, 0, 0); });
           },
           [&] {
               return Rate(kPixels, [&] {
                   std::memcpy(dest.Words(), source.Words(), size_t{kSide} * kSide);
                   asm volatile("" ::: "memory");
               });
           }));
}

// A 72-dpi source drawn on a 144-dpi destination (each pixel doubled across and down), against
// pixman's nearest-neighbour scaling by 2; `keyed`: the transparent copy (mode 4) with a
// transparent byte every 13 bytes, which pixman has no operation for.
void MeasureScaled(uint8_t depth, bool keyed = false) {
    Surface source(depth, 72, kSide / 2), dest(depth, 144);
    HALDrawAttributes a{};
    if (keyed) {
        a.transferMode = 4;
        source.bitmap.transparentValue = 0x42;
        auto* bytes = reinterpret_cast<uint8_t*>(source.Words());
        for (size_t i = 0; i < size_t{source.bitmap.rowBytes} * (kSide / 2); i += 13) bytes[i] = 0x42;
    }
    HALDrawState state{{0, 0, kSide, kSide}, &a, &dest.bitmap};
    HALRect rect{0, 0, kSide, kSide};
    pixman_transform_t half;
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(source.image, &half);
    pixman_image_set_filter(source.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    Report(std::string(keyed ? "keyed-" : "scaled-") + "2x-" + std::to_string(depth), "pixman",
           bench::MeasurePair(kPairs, [&] {
               return Rate(kPixels, [&] { KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &rect, 0, 0); });
           },
           [&] { return Rate(kPixels, [&] { Composite(PIXMAN_OP_SRC, source, dest, 0, 0, kSide); }); }));
}

// Solid and grey-pattern fills, against pixman_fill and a repeating 8 x 8 pattern image.
void MeasureFills(uint8_t depth) {
    Surface dest(depth);
    HALDrawAttributes a{};
    a.foreIndex = 7;
    a.backIndex = 0;
    a.foreColor = {0, 200, 100, 50};
    HALDrawState state{{0, 0, kSide, kSide}, &a, &dest.bitmap};
    HALRect rect{0, 0, kSide, kSide};
    auto ours = [&] { return Rate(kPixels, [&] { KEZ_CALL(HALDrawRectangle, &state, &rect, 0, 0); }); };
    uint32_t filler = depth == 16 ? 0x1234 : 7;
    if (depth >= 8) {
        Report("fill-" + std::to_string(depth), "pixman", bench::MeasurePair(kPairs, ours, [&] {
                   return Rate(kPixels, [&] {
                       pixman_fill(dest.Words(), dest.Stride(), depth, 0, 0, kSide, kSide, filler);
                   });
               }));
        size_t bytes = size_t{dest.bitmap.rowBytes} * kSide;
        Report("fill-" + std::to_string(depth) + "-memset", "memset", bench::MeasurePair(kPairs, ours, [&] {
                   return Rate(kPixels, [&] {
                       std::memset(dest.Words(), 7, bytes);
                       asm volatile("" ::: "memory");
                   });
               }));
    }
    a.patternKind = 2;  // the 50% grey
    Surface tile(depth, 72, 32);  // pixman's rows are whole words: 32 pixels at 1 bit
    pixman_image_set_repeat(tile.image, PIXMAN_REPEAT_NORMAL);
    Report("pattern-" + std::to_string(depth), "pixman", bench::MeasurePair(kPairs, ours, [&] {
               return Rate(kPixels, [&] {
                   pixman_image_composite32(PIXMAN_OP_SRC, tile.image, nullptr, dest.image, 0, 0, 0, 0, 0, 0, kSide,
                                            kSide);
               });
           }));
}

// The 1-bit run drawer: a 1-bit picture painted in two colours over the whole bitmap, against
// pixman converting the same picture through a two-colour palette.
void MeasureMono(uint8_t depth) {
    Surface source(1), dest(depth);
    source.palette->rgba[0] = 0xFF102030;
    source.palette->rgba[1] = 0xFFA0B0C0;
    kez::PrvLowLevelInit();
    kez::MonoBlitType blit;
    kez::PrvMonoBlitSetup(0, dest.bitmap, reinterpret_cast<uint8_t*>(dest.Words()), kSide, 0, 0x1234, 0xABCD, &blit);
    Report("mono-" + std::to_string(depth), "pixman", bench::MeasurePair(kPairs, [&] {
               return Rate(kPixels, [&] {
                   kez::PrvMonoBlitRun(blit, reinterpret_cast<uint8_t*>(source.Words()), kSide / 8, 0, 0, kSide,
                                       kSide);
               });
           },
           [&] { return Rate(kPixels, [&] { Composite(PIXMAN_OP_SRC, source, dest, 0, 0, kSide); }); }));
}

// A font of 10-pixel-wide solid glyphs 'A' to 'Z', 12 rows, without a density table.
std::vector<uint8_t> MakeFont() {
    constexpr uint16_t kGlyphs = 26, kWidth = 10, kHeight = 12;
    const uint16_t rowWords = (kGlyphs * kWidth + 4 + 15) / 16;
    HALFont font{};
    font.firstChar = 'A';
    font.lastChar = 'A' + kGlyphs - 1;
    font.rectHeight = kHeight;
    font.ascent = 10;
    font.descent = 2;
    font.rowWords = rowWords;
    std::vector<uint8_t> bytes(sizeof font + rowWords * 2u * kHeight + 2 * (kGlyphs + 2));
    std::memcpy(bytes.data(), &font, sizeof font);
    for (size_t i = sizeof font; i < sizeof font + rowWords * 2u * kHeight; ++i)
        bytes[i] = static_cast<uint8_t>(0x5A ^ i);
    for (uint16_t g = 0; g <= kGlyphs + 1; ++g) {
        uint16_t at = static_cast<uint16_t>(g <= kGlyphs ? g * kWidth : kGlyphs * kWidth + 4);
        std::memcpy(bytes.data() + sizeof font + rowWords * 2u * kHeight + 2 * g, &at, 2);
    }
    return bytes;
}

// Text: lines of 32 glyphs over the bitmap, against pixman painting the same glyph bits (an a1
// mask) in the text colour.
void MeasureText(uint8_t depth) {
    Surface dest(depth);
    std::vector<uint8_t> font = MakeFont();
    std::vector<uint8_t> line(32);
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>('A' + (i * 7) % 26);
    HALDrawAttributes a{};
    a.textIndex = 5;
    a.textColor = {0, 10, 20, 30};
    HALDrawState state{{0, 0, kSide, kSide}, &a, &dest.bitmap};
    constexpr int kLines = kSide / 12;
    double pixels = 320.0 * 12 * kLines;
    // The glyph bits as pixman's 1-bit mask, the text colour as a solid source.
    Surface mask(1);
    pixman_image_t* glyphs = pixman_image_create_bits(PIXMAN_a1, kSide, kSide, mask.Words(), mask.bitmap.rowBytes);
    pixman_color_t colour{0x0A00, 0x1400, 0x1E00, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    Report("text-" + std::to_string(depth), "pixman", bench::MeasurePair(kPairs, [&] {
               return Rate(pixels, [&] {
                   for (int l = 0; l < kLines; ++l)
                       KEZ_CALL(HALDrawChars, &state, 0, int16_t(l * 12), line.data(), int16_t(line.size()),
                                font.data(), nullptr, nullptr);
               });
           },
           [&] {
               return Rate(pixels, [&] {
                   pixman_image_composite32(PIXMAN_OP_OVER, solid, glyphs, dest.image, 0, 0, 0, 0, 0, 0, kSide,
                                            kLines * 12);
               });
           }));
    pixman_image_unref(solid);
    pixman_image_unref(glyphs);
}

}  // namespace

int main() {
    __SetMyDispatchTable();
    kez::PrvLowLevelInit();
    for (uint8_t depth : {uint8_t{1}, uint8_t{2}, uint8_t{4}, uint8_t{8}, uint8_t{16}}) {
        MeasureCopy(depth, depth, 0);
        MeasureCopy(depth, depth, 1);
    }
    const uint8_t pairs[][2] = {{1, 8}, {2, 8}, {4, 8}, {8, 16}, {1, 16}, {4, 16}, {16, 8}, {8, 4},
                                {8, 1}, {16, 16}, {4, 2}, {2, 4}, {16, 4}, {16, 1}};
    for (const auto& p : pairs)
        if (p[0] != p[1]) MeasureCopy(p[0], p[1], 0);
    MeasureKeyed();
    MeasureScaled(8);
    MeasureScaled(8, true);
    MeasureScaled(16);
    for (uint8_t depth : {uint8_t{1}, uint8_t{4}, uint8_t{8}, uint8_t{16}}) MeasureFills(depth);
    for (uint8_t depth : {uint8_t{1}, uint8_t{8}, uint8_t{16}}) MeasureMono(depth);
    for (uint8_t depth : {uint8_t{8}, uint8_t{16}}) MeasureText(depth);
    return 0;
}
