// The drawing entry points through Kez's slots: fills per depth, pixel order, transfer mode and
// pattern against a per-pixel model and, at 8 and 16 bits, against pixman; clipping at every edge
// with guard bytes around each bitmap; lines, rectangles, pixels and colour matching; bitmap copy
// between every pair of depths, under every mode, scaled between densities, from and into
// compressed bitmaps; and text from fonts made here.
#include <gtest/gtest.h>
#include <pixman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kez/src/HALDraw.h"
#include "kez/src/ScanLineCodecs.h"
#include "kez/tests/KezTestSupport.h"

namespace kez::testing {
namespace {

constexpr size_t kGuard = 64;

// A bitmap with guard bytes before and after its rows.
struct Canvas {
    std::vector<uint8_t> memory;
    HALBitmap bitmap{};
    Canvas(uint32_t width, uint32_t height, uint32_t depth, uint8_t format = 0, uint16_t density = 72) {
        bitmap.width = static_cast<uint16_t>(width);
        bitmap.height = static_cast<uint16_t>(height);
        bitmap.rowBytes = static_cast<uint16_t>(((width * depth + 15) / 16) * 2);
        bitmap.pixelSize = static_cast<uint8_t>(depth);
        bitmap.version = 0x83;
        bitmap.headerSize = 36;
        bitmap.pixelFormat = format;
        bitmap.density = density;
        memory.assign(kGuard + size_t{bitmap.rowBytes} * height + kGuard, 0xA5);
        bitmap.bits = memory.data() + kGuard;
        std::fill(Bits(), Bits() + size_t{bitmap.rowBytes} * height, 0);
    }
    Canvas(const Canvas& other) : memory(other.memory), bitmap(other.bitmap) { bitmap.bits = memory.data() + kGuard; }
    uint8_t* Bits() { return static_cast<uint8_t*>(bitmap.bits); }
    uint32_t Get(uint32_t x, uint32_t y) const {
        return PixelGet(static_cast<const uint8_t*>(bitmap.bits) + y * bitmap.rowBytes, x, bitmap.pixelSize,
                        bitmap.pixelFormat);
    }
    void Put(uint32_t x, uint32_t y, uint32_t v) {
        PixelPut(Bits() + y * bitmap.rowBytes, x, bitmap.pixelSize, bitmap.pixelFormat, v);
    }
    void Randomise(std::mt19937& random) {
        for (uint32_t y = 0; y < bitmap.height; ++y)
            for (uint32_t x = 0; x < bitmap.width; ++x) Put(x, y, random());
    }
    bool GuardsIntact() const {
        size_t end = kGuard + size_t{bitmap.rowBytes} * bitmap.height;
        for (size_t i = 0; i < kGuard; ++i)
            if (memory[i] != 0xA5 || memory[end + i] != 0xA5) return false;
        return true;
    }
    uint32_t Mask() const { return bitmap.pixelSize == 16 ? 0xFFFF : (1u << bitmap.pixelSize) - 1; }
};

// Lists the pixels where two canvases differ (at most a few).
::testing::AssertionResult SamePicture(const Canvas& want, const Canvas& got) {
    std::string problem;
    int shown = 0;
    for (uint32_t y = 0; y < want.bitmap.height; ++y)
        for (uint32_t x = 0; x < want.bitmap.width; ++x)
            if (want.Get(x, y) != got.Get(x, y) && shown++ < 4)
                problem += " (" + std::to_string(x) + "," + std::to_string(y) + ") want " +
                           std::to_string(want.Get(x, y)) + " got " + std::to_string(got.Get(x, y));
    if (!got.GuardsIntact()) problem += " guard bytes overwritten";
    return problem.empty() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << problem;
}

class Draw : public os::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        PrvPatchSystemDispatchTable(os::SystemTable());
        __SetMyDispatchTable();
        KezGlobalsInit(&config_, nullptr);
        KEZ_CALL(HALDrawResetState);
    }
    HALDrawState State(Canvas& c, const HALDrawAttributes& a, HALRect clip = {0, 0, 32767, 32767}) {
        return HALDrawState{clip, &a, &c.bitmap};
    }
    KezBootConfig config_{};
};

// The value a fill gives one pixel: `bit` is the pattern bit (1 for a solid foreground).
uint32_t FillModel(uint32_t mode, bool bit, uint32_t old, uint32_t fore, uint32_t back, uint32_t depth) {
    uint32_t mask = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    switch (mode) {
        case 0: return bit ? fore : back;
        case 1: return bit ? old : back;
        case 2: return bit ? back : old;
        case 3: return (old ^ (bit ? fore : back) ^ (depth == 16 ? 0xFFFF : 0)) & mask;
        case 4: return bit ? fore : old;
        case 5: return bit ? back : fore;
        case 6:
            if (fore == back) return old;
            if (depth == 1) return old ^ 1;
            return old == back ? fore : old == fore ? back : old;
        default: return old;
    }
}

// The pixel value of a colour at a depth, from the drawing rules: depth 16 the colour's RGB565 in
// the bitmap's byte order (format 2 host order, else swapped), depth 1 the set pixel for any
// non-zero index, depths 2 to 8 the index's low bits.
uint32_t ColourModel(uint8_t index, const HALColorEntry& rgb, uint32_t depth, uint8_t format) {
    if (depth == 16) {
        uint32_t v = (uint32_t{rgb.red} >> 3 << 11) | (uint32_t{rgb.green} >> 2 << 5) | (rgb.blue >> 3);
        return format == 2 ? v : ((v >> 8) | (v << 8)) & 0xFFFF;
    }
    if (depth == 1) return index != 0;
    return index & ((1u << depth) - 1);
}

TEST_F(Draw, FillsFollowTheModelForEveryDepthOrderModeAndPattern) {
    std::mt19937 random(7);
    static const uint8_t kGrey[3][8] = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
                                        {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
                                        {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}};
    const uint8_t custom[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0x3C, 0xC3};
    for (uint32_t depth : {1u, 2u, 4u, 8u, 16u})
        for (uint8_t format : {static_cast<uint8_t>(depth == 16 ? 1 : 0), static_cast<uint8_t>(depth == 16 ? 2 : 3)})
            for (uint16_t density : {uint16_t{72}, uint16_t{144}})
                for (uint8_t kind : {0, 1, 2, 3, 4, 5})
                    for (uint8_t mode = 0; mode <= 7; ++mode)
                    // A narrow span, and one whose middle bytes run over several blocks.
                    for (int32_t width : {37, 150}) {
                        SCOPED_TRACE("depth " + std::to_string(depth) + " format " + std::to_string(format) +
                                     " density " + std::to_string(density) + " kind " + std::to_string(kind) +
                                     " mode " + std::to_string(mode) + " width " + std::to_string(width));
                        Canvas canvas(static_cast<uint32_t>(width), 21, depth, format, density);
                        canvas.Randomise(random);
                        HALDrawAttributes a{};
                        a.transferMode = mode;
                        a.patternKind = kind;
                        std::memcpy(a.customPattern, custom, 8);
                        a.foreIndex = static_cast<uint8_t>(random());
                        a.backIndex = static_cast<uint8_t>(random() % 3 == 0 ? a.foreIndex : random());
                        a.foreColor = {0, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                       static_cast<uint8_t>(random())};
                        a.backColor = random() % 3 == 0 ? a.foreColor
                                                         : HALColorEntry{0, static_cast<uint8_t>(random()),
                                                                         static_cast<uint8_t>(random()), 0};
                        if (mode == 6 && depth < 16 && random() % 2) {
                            // Swap pixels that hold the two colours.
                            canvas.Put(5, 5, a.foreIndex & canvas.Mask());
                            canvas.Put(6, 5, a.backIndex & canvas.Mask());
                        }
                        Canvas want = canvas;
                        HALRect rect{3, 2, static_cast<int16_t>(width - 8), 15};
                        HALDrawState state = State(canvas, a, {1, 1, static_cast<int16_t>(width - 4), 18});
                        ASSERT_EQ(KEZ_CALL(HALDrawRectangle, &state, &rect, 0, 0), 0);
                        uint32_t fore = ColourModel(a.foreIndex, a.foreColor, depth, format);
                        uint32_t back = ColourModel(a.backIndex, a.backColor, depth, format);
                        const uint8_t* pattern = kind == 3 ? custom : kind >= 2 ? kGrey[kind == 2 ? 0 : kind == 4 ? 1 : 2] : nullptr;
                        uint32_t dd = kind == 3 && density == 144 ? 1 : 0;
                        for (uint32_t y = 2; y < 17; ++y)
                            for (uint32_t x = 3; x < static_cast<uint32_t>(width) - 5; ++x) {
                                bool bit = pattern ? (pattern[(y >> dd) & 7] >> (7 - ((x >> dd) & 7))) & 1 : kind == 0;
                                want.Put(x, y, FillModel(mode, bit, want.Get(x, y), fore, back, depth));
                            }
                        ASSERT_TRUE(SamePicture(want, canvas));
                    }
}

// At depth 1 any non-zero colour index is the set (black) pixel: index 2 fills black, 0 white.
TEST_F(Draw, ADepthOneFillWithAnEvenIndexIsBlack) {
    for (uint8_t format : {uint8_t{0}, uint8_t{3}})
        for (uint8_t index : {uint8_t{2}, uint8_t{0}, uint8_t{254}}) {
            Canvas canvas(20, 3, 1, format);
            std::fill(canvas.Bits(), canvas.Bits() + canvas.bitmap.rowBytes * 3, index ? 0x00 : 0xFF);
            HALDrawAttributes a{};
            a.foreIndex = index;
            HALRect rect{0, 0, 20, 3};
            HALDrawState state = State(canvas, a);
            ASSERT_EQ(KEZ_CALL(HALDrawRectangle, &state, &rect, 0, 0), 0);
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 20; ++x)
                    ASSERT_EQ(canvas.Get(x, y), index ? 1u : 0u)
                        << "index " << int{index} << " format " << int{format};
        }
}

// Bytes the sanitizer refuses: the guard bytes around a canvas's rows, so that a painter that reads
// or writes past its rows is reported even where it would write a byte back unchanged.
struct Poisoned {
    Canvas& canvas;
    explicit Poisoned(Canvas& c) : canvas(c) { Set(true); }
    ~Poisoned() { Set(false); }
    void Set([[maybe_unused]] bool on) {
#if defined(__SANITIZE_ADDRESS__)
        uint8_t* start = canvas.memory.data();
        size_t end = kGuard + size_t{canvas.bitmap.rowBytes} * canvas.bitmap.height;
        if (on) {
            ASAN_POISON_MEMORY_REGION(start, kGuard);
            ASAN_POISON_MEMORY_REGION(start + end, kGuard);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(start, canvas.memory.size());
        }
#endif
    }
};

// Every painter and row writer, into bitmaps of every depth, pixel order and width from 1 to 40:
// fills of every transfer mode, solid and patterned; the 1-bit run drawer in every mode, from every
// start column to the row's end; bitmap copies that take the run drawer and the row pipeline; and
// the underline row writer. They touch only their bitmap's rows: nothing past them is read or
// written (the sanitizer's poisoned guards) and the guard bytes keep their values.
TEST_F(Draw, PaintersTouchOnlyTheRowsTheyDrawAtEveryWidthAndDepth) {
    std::mt19937 random(40);
    const uint8_t custom[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0x3C, 0xC3};
    for (uint32_t depth : {1u, 2u, 4u, 8u, 16u})
        for (uint8_t format :
             {static_cast<uint8_t>(depth == 16 ? 1 : 0), static_cast<uint8_t>(depth == 16 ? 2 : 3)})
            for (uint32_t width = 1; width <= 40; ++width) {
                SCOPED_TRACE("depth " + std::to_string(depth) + " format " + std::to_string(format) +
                             " width " + std::to_string(width));
                const uint32_t height = 3;
                Canvas canvas(width, height, depth, format);
                canvas.Randomise(random);
                Canvas mono(width + 16, height, 1);
                mono.Randomise(random);
                Canvas same(width, height, depth, format);
                same.Randomise(random);
                Canvas other(width + 5, height, depth == 8 ? 2 : 8);
                other.Randomise(random);
                {
                    Poisoned guard(canvas);
                    HALRect all{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
                    for (uint8_t mode = 0; mode <= 6; ++mode)
                        for (uint8_t kind : {uint8_t{0}, uint8_t{1}, uint8_t{3}}) {
                            HALDrawAttributes a{};
                            a.transferMode = mode;
                            a.patternKind = kind;
                            std::memcpy(a.customPattern, custom, 8);
                            a.foreIndex = static_cast<uint8_t>(random());
                            a.backIndex = static_cast<uint8_t>(random());
                            a.foreColor = {0, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                           9};
                            HALDrawState state = State(canvas, a);
                            ASSERT_EQ(KEZ_CALL(HALDrawRectangle, &state, &all, 0, 0), 0);
                            // Bitmap copies: a 1-bit source (the run drawer below 40 pixels wide), a
                            // source of the canvas's own depth (the copy paths) and one of another
                            // depth (the converters and packers), in this mode.
                            ASSERT_EQ(KEZ_CALL(HALDrawBitmap, &state, &mono.bitmap, &all, -3, 0), 0);
                            ASSERT_EQ(KEZ_CALL(HALDrawBitmap, &state, &same.bitmap, &all, 0, 0), 0);
                            ASSERT_EQ(KEZ_CALL(HALDrawBitmap, &state, &other.bitmap, &all, -1, 0), 0);
                        }
                    std::vector<uint8_t> source(8 * height);
                    for (uint8_t& b : source) b = static_cast<uint8_t>(random());
                    for (uint8_t mode = 0; mode <= 5; ++mode)
                        for (uint16_t selector : {uint16_t{0}, uint16_t{1}})
                            for (uint32_t x = 0; x < width; ++x) {
                                MonoBlitType blit;
                                PrvMonoBlitSetup(mode, canvas.bitmap, canvas.Bits(), height, selector,
                                                 static_cast<uint16_t>(random()),
                                                 static_cast<uint16_t>(random()), &blit);
                                PrvMonoBlitRun(blit, source.data(), 8, static_cast<int32_t>(x % 8),
                                               static_cast<int32_t>(x), static_cast<int32_t>(width - x),
                                               static_cast<int32_t>(height));
                            }
                    uint8_t* last = canvas.Bits() + size_t{canvas.bitmap.rowBytes} * (height - 1);
                    for (uint8_t style : {uint8_t{0}, uint8_t{2}})
                        for (bool doubled : {false, true})
                            PrvDrawUnderlineRow(last, 0, static_cast<int32_t>(width), depth, style, 1, 0xFFFF,
                                                static_cast<uint16_t>(random()), doubled, format);
                }
                ASSERT_TRUE(canvas.GuardsIntact());
            }
}

// pixman as the oracle of solid fills and straight copies at 8 and 16 bits.
struct PixmanImage {
    pixman_image_t* image;
    PixmanImage(Canvas& c) {
        pixman_format_code_t format = c.bitmap.pixelSize == 16 ? PIXMAN_r5g6b5 : PIXMAN_a8;
        image = pixman_image_create_bits(format, c.bitmap.width, c.bitmap.height,
                                         reinterpret_cast<uint32_t*>(c.Bits()), c.bitmap.rowBytes);
    }
    ~PixmanImage() { pixman_image_unref(image); }
};

TEST_F(Draw, SolidFillsAndStraightCopiesMatchPixman) {
    std::mt19937 random(11);
    for (uint32_t depth : {8u, 16u}) {
        for (int round = 0; round < 40; ++round) {
            // Row bytes that are a multiple of 4, as pixman wants them.
            uint32_t width = 8 + random() % 60, height = 4 + random() % 30;
            width = (width + 3) & ~3u;
            Canvas ours(width, height, depth, 2), theirs(width, height, depth, 2);
            ours.Randomise(random);
            std::memcpy(theirs.Bits(), ours.Bits(), size_t{ours.bitmap.rowBytes} * height);
            HALDrawAttributes a{};
            a.foreIndex = static_cast<uint8_t>(random());
            a.foreColor = {0, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
            auto x = static_cast<int16_t>(static_cast<int32_t>(random() % (width + 10)) - 5);
            auto y = static_cast<int16_t>(static_cast<int32_t>(random() % (height + 10)) - 5);
            HALRect rect{x, y, static_cast<int16_t>(random() % width), static_cast<int16_t>(random() % height)};
            HALDrawState state = State(ours, a);
            KEZ_CALL(HALDrawRectangle, &state, &rect, 0, 0);
            {
                PixmanImage image(theirs);
                uint32_t v = PrvColorValue(a.foreIndex, a.foreColor, theirs.bitmap);
                pixman_color_t colour;
                if (depth == 16) {
                    // The 5-6-5 value widened so that pixman narrows it back to the same bits.
                    colour = {static_cast<uint16_t>(((v >> 11) & 31) * 0xFFFF / 31),
                              static_cast<uint16_t>(((v >> 5) & 63) * 0xFFFF / 63),
                              static_cast<uint16_t>((v & 31) * 0xFFFF / 31), 0xFFFF};
                } else {
                    colour = {0, 0, 0, static_cast<uint16_t>(v * 0x101)};
                }
                int32_t left = std::max<int32_t>(rect.x, 0), top = std::max<int32_t>(rect.y, 0);
                int32_t right = std::min<int32_t>(rect.x + rect.width, static_cast<int32_t>(width));
                int32_t bottom = std::min<int32_t>(rect.y + rect.height, static_cast<int32_t>(height));
                if (right > left && bottom > top) {
                    pixman_rectangle16_t r{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                           static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)};
                    pixman_image_fill_rectangles(PIXMAN_OP_SRC, image.image, &colour, 1, &r);
                }
            }
            ASSERT_TRUE(SamePicture(theirs, ours)) << "fill, depth " << depth << " round " << round;

            // A copy from a second bitmap at a random origin.
            Canvas source(width, height, depth, 2);
            source.Randomise(random);
            HALRect target{static_cast<int16_t>(random() % width), static_cast<int16_t>(random() % height),
                           static_cast<int16_t>(random() % width), static_cast<int16_t>(random() % height)};
            auto ox = static_cast<int16_t>(target.x - static_cast<int32_t>(random() % 8));
            auto oy = static_cast<int16_t>(target.y - static_cast<int32_t>(random() % 8));
            HALDrawAttributes none{};
            HALDrawState copyState = State(ours, none);
            ASSERT_EQ(KEZ_CALL(HALDrawBitmap, &copyState, &source.bitmap, &target, ox, oy), 0);
            {
                PixmanImage from(source), to(theirs);
                int32_t w = std::min<int32_t>(target.width, static_cast<int32_t>(width) - target.x);
                int32_t h = std::min<int32_t>(target.height, static_cast<int32_t>(height) - target.y);
                w = std::min<int32_t>(w, static_cast<int32_t>(width) - (target.x - ox));
                h = std::min<int32_t>(h, static_cast<int32_t>(height) - (target.y - oy));
                if (w > 0 && h > 0)
                    pixman_image_composite(PIXMAN_OP_SRC, from.image, nullptr, to.image, static_cast<int16_t>(target.x - ox),
                                           static_cast<int16_t>(target.y - oy), 0, 0, target.x, target.y,
                                           static_cast<uint16_t>(w), static_cast<uint16_t>(h));
            }
            ASSERT_TRUE(SamePicture(theirs, ours)) << "copy, depth " << depth << " round " << round;
        }
    }
}

TEST_F(Draw, PixelsLinesAndRectangles) {
    Canvas c(40, 40, 8);
    HALDrawAttributes a{};
    a.foreIndex = 9;
    HALDrawState state = State(c, a, {0, 0, 30, 30});
    // Count 0 draws nothing; a point at the clip edge draws only its inside part.
    const int16_t points[] = {28, 28, 5, 5};
    KEZ_CALL(HALDrawPixels, &state, 0, points, 4);
    EXPECT_EQ(c.Get(29, 29), 0u);
    KEZ_CALL(HALDrawPixels, &state, 1, points, 4);
    EXPECT_EQ(c.Get(29, 29), 9u);
    EXPECT_EQ(c.Get(30, 30), 0u);
    EXPECT_EQ(c.Get(27, 28), 0u);

    // A vertical line of pen 1 covers rows 10 to 20 of column 10 only.
    Canvas line(40, 40, 8);
    HALDrawState lineState = State(line, a);
    KEZ_CALL(HALDrawLine, &lineState, 10, 10, 10, 20, 1);
    int count = 0;
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 40; ++x) count += line.Get(x, y) == 9;
    EXPECT_EQ(count, 11);
    EXPECT_EQ(line.Get(10, 20), 9u);
    EXPECT_EQ(line.Get(10, 21), 0u);

    // Diagonal, steep and shallow lines of pen 1: one pixel per row (or column), from end to end,
    // each step moving by at most one.
    struct Case {
        int16_t x1, y1, x2, y2;
    };
    for (Case k : {Case{2, 2, 30, 30}, Case{30, 2, 5, 35}, Case{1, 20, 38, 12}, Case{38, 3, 0, 9}}) {
        Canvas l(40, 40, 8);
        HALDrawState s = State(l, a);
        KEZ_CALL(HALDrawLine, &s, k.x1, k.y1, k.x2, k.y2, 1);
        EXPECT_EQ(l.Get(static_cast<uint32_t>(k.x1), static_cast<uint32_t>(k.y1)), 9u);
        EXPECT_EQ(l.Get(static_cast<uint32_t>(k.x2), static_cast<uint32_t>(k.y2)), 9u);
        bool steep = std::abs(k.y2 - k.y1) >= std::abs(k.x2 - k.x1);
        int32_t from = steep ? std::min(k.y1, k.y2) : std::min(k.x1, k.x2);
        int32_t to = steep ? std::max(k.y1, k.y2) : std::max(k.x1, k.x2);
        for (int32_t i = from; i <= to; ++i) {
            int n = 0;
            for (uint32_t j = 0; j < 40; ++j)
                n += (steep ? l.Get(j, static_cast<uint32_t>(i)) : l.Get(static_cast<uint32_t>(i), j)) == 9;
            EXPECT_EQ(n, 1) << "line " << k.x1 << "," << k.y1 << " to " << k.x2 << "," << k.y2 << " at " << i;
        }
        EXPECT_TRUE(l.GuardsIntact());
    }

    // Rounded rectangles, filled and framed, are symmetric; a radius larger than the rectangle and
    // one of 25 (beyond the fixed buffer) stay inside the bitmap.
    for (uint16_t radius : {uint16_t{4}, uint16_t{24}, uint16_t{25}, uint16_t{300}}) {
        for (uint16_t frame : {uint16_t{0}, uint16_t{2}}) {
            Canvas r(64, 64, 8);
            HALDrawState s = State(r, a);
            HALRect rect{2, 3, 60, 57};
            KEZ_CALL(HALDrawRectangle, &s, &rect, radius, frame);
            for (uint32_t y = 0; y < 64; ++y)
                for (uint32_t x = 0; x < 64; ++x) {
                    if (x >= 2 && x < 62) {
                        ASSERT_EQ(r.Get(x, y), r.Get(63 - x, y)) << radius << " " << x << "," << y;
                    }
                    if (y >= 3 && y < 60) {
                        ASSERT_EQ(r.Get(x, y), r.Get(x, 62 - y)) << radius << " " << x << "," << y;
                    }
                }
            EXPECT_TRUE(r.GuardsIntact());
            if (radius == 4 && frame == 0) {
                EXPECT_EQ(r.Get(2, 3), 0u);   // the corner is cut
                EXPECT_EQ(r.Get(30, 3), 9u);  // the edge is not
                EXPECT_EQ(r.Get(30, 30), 9u);
            }
            if (radius == 4 && frame == 2) {
                EXPECT_EQ(r.Get(30, 30), 0u);  // a frame leaves the inside
                EXPECT_EQ(r.Get(30, 4), 9u);
                EXPECT_EQ(r.Get(2, 30), 9u);
            }
        }
    }
}

TEST_F(Draw, GetPixelDensitiesAndColourMatching) {
    Canvas one(8, 2, 1, 0), reversed(8, 2, 1, 3);
    one.Bits()[0] = 0x80;
    reversed.Bits()[0] = 0x01;
    EXPECT_EQ(KEZ_CALL(HALDrawGetPixel, &one.bitmap, 0, 0, 0), 1u);
    EXPECT_EQ(KEZ_CALL(HALDrawGetPixel, &reversed.bitmap, 0, 0, 0), 1u);
    EXPECT_EQ(KEZ_CALL(HALDrawGetPixel, &one.bitmap, 8, 0, 0), 0u);  // outside
    Canvas wide(4, 1, 16, 1);
    wide.Put(1, 0, 0x1FF8);  // big-endian 0xF81F
    EXPECT_EQ(KEZ_CALL(HALDrawGetPixel, &wide.bitmap, 1, 0, 0), 0xF81Fu);
    EXPECT_EQ(KEZ_CALL(HALDrawGetPixel, &wide.bitmap, 1, 0, 1), 5u);  // magenta in the standard table
    HALBitmap odd = one.bitmap;
    odd.pixelSize = 3;
    EXPECT_EQ(KEZ_CALL(HALDrawGetPixel, &odd, 0, 0, 0), 0u);

    uint16_t density = 0;
    std::vector<uint16_t> seen;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(KEZ_CALL(HALDrawGetNextDensity, &density), 0);
        seen.push_back(density);
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{72, 108, 144, 0}));
    density = 100;
    EXPECT_EQ(KEZ_CALL(HALDrawGetNextDensity, &density), 0xFFFF);

    // An entry whose index already names its colour keeps it, even after an earlier equal entry.
    struct Table {
        uint16_t count, reserved;
        HALColorEntry e[4];
    } table{4, 0, {{0, 10, 10, 10}, {1, 200, 0, 0}, {2, 10, 10, 10}, {3, 0, 0, 0}}};
    auto* t = reinterpret_cast<HALColorTable*>(&table);
    HALColorEntry keep{2, 10, 10, 10};
    KEZ_CALL(HALColorRGBToIndex, 1, &keep, t);
    EXPECT_EQ(keep.index, 2);
    HALColorEntry near{0, 190, 5, 5};
    KEZ_CALL(HALColorRGBToIndex, 1, &near, t);
    EXPECT_EQ(near.index, 1);
    // A table of greys matches pure red by its grey level (2 x 255 / 8 = 63).
    struct Greys {
        uint16_t count, reserved;
        HALColorEntry e[4];
    } greys{4, 0, {{0, 255, 255, 255}, {1, 160, 160, 160}, {2, 60, 60, 60}, {3, 0, 0, 0}}};
    HALColorEntry red{0, 255, 0, 0};
    KEZ_CALL(HALColorRGBToIndex, 1, &red, reinterpret_cast<HALColorTable*>(&greys));
    EXPECT_EQ(red.index, 2);
    // Against the standard table the match is the least squared distance, summed without wrapping.
    std::mt19937 random(3);
    for (int i = 0; i < 400; ++i) {
        HALColorEntry want{0, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        HALColorEntry got = want;
        got.index = 254;  // names no colour of its own
        KEZ_CALL(HALColorRGBToIndex, 1, &got, nullptr);
        uint32_t best = UINT32_MAX;
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t c = PrvStandardColor(k);
            int32_t dr = int32_t(c >> 16) - want.red, dg = int32_t((c >> 8) & 255) - want.green, db = int32_t(c & 255) - want.blue;
            best = std::min(best, static_cast<uint32_t>(dr * dr + dg * dg + db * db));
        }
        uint32_t c = PrvStandardColor(got.index);
        int32_t dr = int32_t(c >> 16) - want.red, dg = int32_t((c >> 8) & 255) - want.green, db = int32_t(c & 255) - want.blue;
        ASSERT_EQ(static_cast<uint32_t>(dr * dr + dg * dg + db * db), best);
    }
}

// The colour of a default-table index as RGB565 in host order.
uint16_t Default565(uint32_t depth, uint32_t index) {
    const HALColorEntry& e = PrvDefaultColorTable(depth)->entries[index];
    return static_cast<uint16_t>(((e.red & 0xF8) << 8) | ((e.green & 0xFC) << 3) | (e.blue >> 3));
}

TEST_F(Draw, BitmapCopyBetweenEveryPairOfDepths) {
    std::mt19937 random(5);
    const uint8_t k2To8[] = {0x00, 0xDD, 0xDA, 0xFF};
    const uint8_t k4To8[] = {0x00, 0xE0, 0xDF, 0x19, 0xDE, 0xDD, 0x32, 0xDC, 0xDB, 0xA5, 0xDA, 0xD9, 0xBE, 0xD8, 0xD7, 0xFF};
    for (uint32_t sd : {1u, 2u, 4u, 8u, 16u})
        for (uint32_t dd : {1u, 2u, 4u, 8u, 16u}) {
            SCOPED_TRACE("from " + std::to_string(sd) + " to " + std::to_string(dd));
            Canvas source(21, 9, sd, sd == 16 ? 1 : 0);
            source.Randomise(random);
            // Two columns of white and black.
            for (uint32_t y = 0; y < 9; ++y) {
                source.Put(0, y, sd == 16 ? 0xFFFF : 0);
                source.Put(1, y, sd == 16 ? 0 : source.Mask());
            }
            Canvas dest(30, 12, dd, dd == 16 ? 2 : 3);
            dest.Randomise(random);
            Canvas before = dest;
            HALDrawAttributes a{};
            a.foreIndex = 1;
            a.backIndex = 0;
            a.foreColor = {0, 0, 0, 0};
            a.backColor = {0, 255, 255, 255};
            HALDrawState state = State(dest, a);
            HALRect target{3, 2, 21, 9};
            ASSERT_EQ(KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &target, 3, 2), 0);
            EXPECT_TRUE(dest.GuardsIntact());
            // A 1-bit source without a colour table draws in the background and foreground indices.
            uint32_t white = dd == 16 ? 0xFFFF : 0, black = dd == 16 ? 0 : sd == 1 ? 1 : dest.Mask();
            for (uint32_t y = 0; y < 12; ++y)
                for (uint32_t x = 0; x < 30; ++x) {
                    uint32_t got = dest.Get(x, y);
                    if (x < 3 || x >= 24 || y < 2 || y >= 11) {
                        ASSERT_EQ(got, before.Get(x, y)) << x << "," << y;
                        continue;
                    }
                    uint32_t s = source.Get(x - 3, y - 2);
                    if (x - 3 < 2) {
                        ASSERT_EQ(got, x == 3 ? white : black) << x << "," << y;
                        continue;
                    }
                    if (sd > dd && sd <= 8) continue;  // dithered reductions: white and black above
                    if (sd == 16 && dd <= 8) continue;
                    uint32_t want;
                    if (sd == dd) want = sd == 16 ? ((s >> 8) | (s << 8)) & 0xFFFF : s;  // big- to little-endian
                    else if (dd == 16) want = sd == 1 ? (s ? 0 : 0xFFFF) : Default565(sd, s);
                    else if (sd == 1) want = s ? 1 : 0;
                    else if (sd == 2 && dd == 4) want = s * 5;
                    else if (sd == 2 && dd == 8) want = k2To8[s];
                    else if (sd == 4 && dd == 8) want = k4To8[s];
                    else want = s;
                    ASSERT_EQ(got, want) << x << "," << y << " from " << s;
                }
        }
}

// The bitmap copy's row members (unpack, scale, convert, pack under each mode, and the 1-bit run
// drawer for small sources) against its pixel-by-pixel path: random cases over every pair of
// depths, both pixel orders and byte orders, every mode, the density ratios, colour tables of the
// source and destination, transparent values, odd offsets and widths. Both draw into copies of one
// destination; every pixel and the guard bytes must agree.
TEST_F(Draw, BitmapCopyRowMembersMatchThePixelPath) {
    std::mt19937 random(21);
    const uint32_t depths[] = {1, 2, 4, 8, 16};
    const uint16_t densities[] = {72, 72, 72, 144, 108};
    // A table of colours of its own for a source or a destination.
    auto table = [&](uint32_t depth, std::vector<uint8_t>& storage) {
        uint32_t n = 1u << std::min<uint32_t>(depth, 8);
        storage.assign(4 + 4 * n, 0);
        auto* t = reinterpret_cast<HALColorTable*>(storage.data());
        t->count = static_cast<uint16_t>(n);
        const HALColorTable* standard = PrvDefaultColorTable(depth);
        for (uint32_t i = 0; i < n; ++i) {
            t->entries[i] = standard->entries[i];
            if (random() % 3 == 0) t->entries[i] = {0, uint8_t(random()), uint8_t(random()), uint8_t(random())};
        }
        return t;
    };
    // What a trial draws: 0 (or -1 for the flags and the tables) leaves a choice to chance; `even`
    // puts the source and the rectangle on even columns and rows.
    struct Shape {
        uint32_t sd, dd;
        uint16_t sDensity, dDensity;
        int mode;
        int colourTable16;
        bool tables, even;
    };
    auto trial = [&](int number, const Shape& shape) {
        uint32_t sd = shape.sd ? shape.sd : depths[random() % 5], dd = shape.dd ? shape.dd : depths[random() % 5];
        uint8_t sf = sd == 16 ? uint8_t(1 + random() % 2) : random() % 2 ? 3 : 0;
        uint8_t df = dd == 16 ? uint8_t(1 + random() % 2) : random() % 2 ? 3 : 0;
        uint16_t sDensity = shape.sDensity ? shape.sDensity : densities[random() % 5];
        uint16_t dDensity = shape.dDensity ? shape.dDensity : densities[random() % 5];
        uint32_t sw = 1 + random() % 50, sh = 1 + random() % 7;
        Canvas source(sw, sh, sd, sf, sDensity), dest(60, 9, dd, df, dDensity);
        source.Randomise(random);
        dest.Randomise(random);
        std::vector<uint8_t> sourceTable, destTable;
        if (shape.tables && sd <= 8 && random() % 3 == 0) {
            source.bitmap.colorTable = table(sd, sourceTable);
            source.bitmap.flags |= kBitmapHasColorTable;
        }
        if (shape.tables && dd <= 8 && random() % 3 == 0) {
            dest.bitmap.colorTable = table(dd, destTable);
            dest.bitmap.flags |= kBitmapHasColorTable;
        }
        if (sd == 16 && (shape.colourTable16 < 0 ? random() % 4 == 0 : shape.colourTable16 == 1))
            source.bitmap.flags |= kBitmapColorTable16;
        if (shape.mode < 0 && random() % 6 == 0) source.bitmap.flags |= kBitmapTransparentCopy;
        source.bitmap.transparentValue = random() % 3 ? source.Get(random() % sw, random() % sh) : random();
        HALDrawAttributes a{};
        a.transferMode = static_cast<uint8_t>(shape.mode < 0 ? random() % 7 : shape.mode);
        a.foreIndex = static_cast<uint8_t>(random());
        a.backIndex = static_cast<uint8_t>(random());
        a.foreColor = {0, uint8_t(random()), uint8_t(random()), uint8_t(random())};
        a.backColor = {0, uint8_t(random()), uint8_t(random()), uint8_t(random())};
        HALRect target{static_cast<int16_t>(random() % 12), static_cast<int16_t>(random() % 4),
                       static_cast<int16_t>(1 + random() % 55), static_cast<int16_t>(1 + random() % 8)};
        auto ox = static_cast<int16_t>(static_cast<int32_t>(random() % 20) - 6);
        auto oy = static_cast<int16_t>(static_cast<int32_t>(random() % 6) - 2);
        if (shape.even) {
            target.x = static_cast<int16_t>(target.x & ~1);
            target.y = static_cast<int16_t>(target.y & ~1);
            target.width = static_cast<int16_t>((target.width + 1) & ~1);
            target.height = static_cast<int16_t>((target.height + 1) & ~1);
            ox = static_cast<int16_t>(ox & ~1);
            oy = static_cast<int16_t>(oy & ~1);
        }
        SCOPED_TRACE("trial " + std::to_string(number) + ": " + std::to_string(sd) + "/" + std::to_string(sf) + "@" +
                     std::to_string(sDensity) + " to " + std::to_string(dd) + "/" + std::to_string(df) + "@" +
                     std::to_string(dDensity) + " mode " + std::to_string(a.transferMode) + " flags " +
                     std::to_string(source.bitmap.flags) + " source " + std::to_string(sw) + "x" + std::to_string(sh) +
                     " at " + std::to_string(ox) + "," + std::to_string(oy) + " into " + std::to_string(target.x) +
                     "," + std::to_string(target.y) + " " + std::to_string(target.width) + "x" +
                     std::to_string(target.height));
        Canvas fast = dest, slow = dest;
        HALDrawState fastState = State(fast, a), slowState = State(slow, a);
        KEZ_CALL(HALDrawBitmap, &fastState, &source.bitmap, &target, ox, oy);
        gPrvDrawBitmapPerPixel = true;
        KEZ_CALL(HALDrawBitmap, &slowState, &source.bitmap, &target, ox, oy);
        gPrvDrawBitmapPerPixel = false;
        ASSERT_TRUE(SamePicture(slow, fast));
    };
    // Every kind of copy at random, then the members that chance reaches seldom: 8-bit doublings
    // (the doubling and keyed doubling copies, and through the colour map with tables), 16 bits to
    // the palette and to grey levels (dithered), to indices, 16-bit scalings, and the 8-bit 3/2
    // transparent copy.
    const Shape shapes[] = {
        {0, 0, 0, 0, -1, -1, true, false},     {8, 8, 72, 144, 0, -1, false, true},
        {8, 8, 72, 144, 4, -1, false, true},   {8, 8, 72, 144, 0, -1, true, true},
        {8, 8, 72, 144, 4, -1, true, false},   {16, 8, 0, 0, 0, 0, true, false},
        {16, 1, 0, 0, 0, 0, false, false},     {16, 2, 0, 0, 0, 0, false, false},
        {16, 4, 0, 0, 0, 0, false, false},     {16, 8, 0, 0, -1, 1, true, false},
        {16, 16, 72, 144, -1, -1, false, false}, {16, 16, 0, 0, -1, -1, false, false},
        {8, 8, 72, 108, 4, -1, false, false},    {8, 8, 72, 108, 4, -1, true, false},
    };
    int number = 0;
    for (const Shape& shape : shapes)
        for (int i = 0; i < (&shape == shapes ? 1500 : 150) && !HasFatalFailure(); ++i) trial(number++, shape);
}

TEST_F(Draw, ReductionsDitherAMiddleGreyToItsLevel) {
    // 50% grey from 8 bits (standard 0xDC is 0x888888) and from 16 bits, onto 1 bit: about half
    // the pixels set.
    for (uint32_t sd : {8u, 16u}) {
        Canvas source(32, 32, sd, 2);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) source.Put(x, y, sd == 8 ? 0xDC : 0x8410);
        Canvas dest(32, 32, 1);
        HALDrawAttributes a{};
        HALDrawState state = State(dest, a);
        HALRect target{0, 0, 32, 32};
        KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &target, 0, 0);
        int set = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) set += dest.Get(x, y);
        EXPECT_GT(set, 1024 * 35 / 100) << sd;
        EXPECT_LT(set, 1024 * 65 / 100) << sd;
    }
}

TEST_F(Draw, BitmapCopyTransferModesAt8Bits) {
    std::mt19937 random(9);
    for (uint8_t mode = 0; mode <= 6; ++mode) {
        // 23 bytes a row: the transparent copy's turns of eight, a group of four and single bytes.
        Canvas source(23, 7, 8), dest(26, 9, 8);
        source.Randomise(random);
        for (uint32_t x = 0; x < 23; x += 3) source.Put(x, 3, 0x42);
        source.bitmap.transparentValue = 0x42;
        dest.Randomise(random);
        // A source with a colour table of its own is matched into the destination's default
        // table; with the standard colours it maps to itself.
        Canvas want = dest;
        HALDrawAttributes a{};
        a.transferMode = mode;
        a.backIndex = 0x77;
        HALDrawState state = State(dest, a);
        HALRect target{1, 1, 23, 7};
        KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &target, 1, 1);
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < 23; ++x) {
                uint32_t s = source.Get(x, y), old = want.Get(x + 1, y + 1), v = old;
                switch (mode) {
                    case 1: v = s == 0x42 ? 0x77 : old; break;
                    case 2: v = s != 0x42 ? 0x77 : old; break;
                    case 3: v = old ^ s; break;
                    case 4: v = s != 0x42 ? s : old; break;
                    case 5: v = 255 - s; break;
                    default: v = s; break;
                }
                want.Put(x + 1, y + 1, v);
            }
        EXPECT_TRUE(SamePicture(want, dest)) << "mode " << int(mode);
    }
}

// The transparent row copy's members against a byte loop: every width up to 80 and a screen row,
// at every offset from a 16-byte boundary on either side, with no transparent byte, a scattered
// one, runs of it longer than a block, nothing else, or bytes drawn from two values. The bytes
// around the row stay as they were.
TEST_F(Draw, TheTransparentRowCopyMembersMatchAByteLoop) {
    std::mt19937 random(31);
    struct Member {
        const char* name;
        void (*copy)(const uint8_t*, uint8_t*, uint32_t, uint8_t);
    };
    std::vector<Member> members = {{"words", PrvKeyedCopy8Words}, {"chosen", PrvKeyedCopy8}};
    if (PrvKeyedCopy8HasSse2()) members.push_back({"sse2", PrvKeyedCopy8Sse2});
    if (PrvKeyedCopy8HasAvx2()) members.push_back({"avx2", PrvKeyedCopy8Avx2});
    constexpr uint8_t kKey = 0x42;
    auto fill = [&](std::vector<uint8_t>& row, int kind) {
        for (size_t i = 0; i < row.size(); ++i) {
            auto b = static_cast<uint8_t>(random());
            if (b == kKey) b = 0x43;
            switch (kind) {
                case 1: b = i % 13 == 5 ? kKey : b; break;
                case 2: b = (i / 20) % 2 ? kKey : b; break;
                case 3: b = kKey; break;
                case 4: b = random() % 2 ? kKey : 0x11; break;
                default: break;
            }
            row[i] = b;
        }
    };
    std::vector<uint32_t> widths;
    for (uint32_t w = 0; w <= 80; ++w) widths.push_back(w);
    widths.push_back(320);
    for (const Member& m : members)
        for (int kind = 0; kind < 5; ++kind)
            for (uint32_t width : widths)
                for (uint32_t fromOffset : {0u, 1u, 7u, 15u})
                    for (uint32_t toOffset : {0u, 3u, 8u}) {
                        std::vector<uint8_t> source(width + 48), dest(width + 48);
                        fill(source, kind);
                        fill(dest, 0);
                        std::vector<uint8_t> want = dest;
                        for (uint32_t i = 0; i < width; ++i)
                            if (source[fromOffset + i] != kKey) want[toOffset + i] = source[fromOffset + i];
                        m.copy(source.data() + fromOffset, dest.data() + toOffset, width, kKey);
                        ASSERT_EQ(dest, want) << m.name << " kind " << kind << " width " << width << " offsets "
                                              << fromOffset << "," << toOffset;
                    }
}

TEST_F(Draw, BitmapCopyClipsToBothBitmapsAndCopiesOntoItself) {
    std::mt19937 random(13);
    for (uint32_t depth : {1u, 4u, 8u, 16u}) {
        for (int round = 0; round < 60; ++round) {
            Canvas source(1 + random() % 20, 1 + random() % 12, depth), dest(1 + random() % 25, 1 + random() % 14, depth, depth < 8 ? 3 : 2);
            source.Randomise(random);
            dest.Randomise(random);
            Canvas before = dest;
            auto r = [&](int spread) { return static_cast<int16_t>(static_cast<int32_t>(random() % (2 * spread)) - spread); };
            HALRect target{r(30), r(20), static_cast<int16_t>(random() % 40), static_cast<int16_t>(random() % 30)};
            int16_t ox = r(30), oy = r(20);
            HALDrawAttributes a{};
            a.transferMode = static_cast<uint8_t>(random() % 7);
            HALRect clip{r(10), r(10), static_cast<int16_t>(random() % 40), static_cast<int16_t>(random() % 30)};
            HALDrawState state = State(dest, a, clip);
            KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &target, ox, oy);
            ASSERT_TRUE(dest.GuardsIntact());
            ASSERT_TRUE(source.GuardsIntact());
            for (uint32_t y = 0; y < dest.bitmap.height; ++y)
                for (uint32_t x = 0; x < dest.bitmap.width; ++x) {
                    int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
                    bool inside = ix >= target.x && ix < target.x + target.width && iy >= target.y &&
                                  iy < target.y + target.height && ix >= clip.x && ix < clip.x + clip.width &&
                                  iy >= clip.y && iy < clip.y + clip.height && ix - ox >= 0 &&
                                  ix - ox < source.bitmap.width && iy - oy >= 0 && iy - oy < source.bitmap.height;
                    if (!inside) {
                        ASSERT_EQ(dest.Get(x, y), before.Get(x, y)) << x << "," << y;
                    }
                }
        }
    }
    // A bitmap copied onto itself one row down and one pixel right.
    for (uint32_t depth : {1u, 2u, 8u, 16u}) {
        Canvas c(20, 10, depth);
        c.Randomise(random);
        Canvas want = c;
        for (uint32_t y = 1; y < 10; ++y)
            for (uint32_t x = 1; x < 20; ++x) want.Put(x, y, c.Get(x - 1, y - 1));
        HALDrawAttributes a{};
        HALDrawState state = State(c, a);
        HALRect target{1, 1, 19, 9};
        KEZ_CALL(HALDrawBitmap, &state, &c.bitmap, &target, 1, 1);
        EXPECT_TRUE(SamePicture(want, c)) << depth;
    }
}

TEST_F(Draw, BitmapCopyScalesBetweenDensities) {
    std::mt19937 random(17);
    struct Case {
        uint16_t from, to;
    };
    for (Case k : {Case{72, 144}, Case{144, 72}, Case{108, 72}, Case{72, 108}}) {
        for (uint32_t depth : {1u, 8u, 16u}) {
            Canvas source(24, 24, depth, 0, k.from), dest(24, 24, depth, 0, k.to);
            source.Randomise(random);
            HALDrawAttributes a{};
            a.foreIndex = 1;
            HALDrawState state = State(dest, a);
            HALRect target{0, 0, 24, 24};
            KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &target, 0, 0);
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 16; ++x) {
                    uint32_t sx, sy;
                    if (k.to == 144) sx = x / 2, sy = y / 2;
                    else if (k.from == 144) sx = 2 * x, sy = 2 * y;
                    else if (k.from == 108) sx = x + x / 2, sy = y + y / 2;
                    else sx = 2 * x / 3, sy = 2 * y / 3;
                    if (sx >= 24 || sy >= 24) continue;
                    uint32_t want = source.Get(sx, sy);
                    if (depth == 1 && k.to == 108 && x % 3 == 1) want &= source.Get(sx + 1, sy);
                    ASSERT_EQ(dest.Get(x, y), want) << k.from << " to " << k.to << " depth " << depth << " at " << x << "," << y;
                }
        }
    }
    // A 108-dpi source on a 72-dpi destination starts at source row (3 y + 1) / 2.
    Canvas source(8, 40, 8, 0, 108), dest(8, 20, 8, 0, 72);
    for (uint32_t y = 0; y < 40; ++y) source.Put(0, y, y);
    HALDrawAttributes a{};
    HALDrawState state = State(dest, a);
    HALRect target{0, 5, 8, 3};
    KEZ_CALL(HALDrawBitmap, &state, &source.bitmap, &target, 0, 0);
    EXPECT_EQ(dest.Get(0, 5), 8u);
}

// Compresses a canvas's rows in place of its bits: the size word and the data.
std::vector<uint8_t> Compress(const Canvas& c, uint8_t type) {
    std::vector<uint8_t> out(4 + size_t{c.bitmap.rowBytes} * c.bitmap.height * 2 + 64);
    ScanLineCodecState state{};
    state.depth = c.bitmap.pixelSize;
    size_t at = 4;
    for (uint32_t y = 0; y < c.bitmap.height; ++y) {
        int32_t n = PrvCompressRow(type, static_cast<const uint8_t*>(c.bitmap.bits) + y * c.bitmap.rowBytes,
                                   c.bitmap.rowBytes, out.data() + at, static_cast<uint32_t>(out.size() - at), &state);
        EXPECT_GE(n, 0);
        at += static_cast<size_t>(n);
    }
    auto size = static_cast<uint32_t>(at);
    std::memcpy(out.data(), &size, 4);
    out.resize(at);
    return out;
}

TEST_F(Draw, CompressedSourcesAndDestinations) {
    std::mt19937 random(19);
    for (uint8_t type : {kCompressScanLine, kCompressRLE, kCompressPackBits}) {
        for (uint32_t depth : {4u, 8u, 16u}) {
            Canvas picture(23, 11, depth);
            for (uint32_t y = 0; y < 11; ++y)
                for (uint32_t x = 0; x < 23; ++x) picture.Put(x, y, (x / 4 + y) % 3 ? random() : 5);
            std::vector<uint8_t> data = Compress(picture, type);
            HALBitmap compressed = picture.bitmap;
            compressed.flags = kBitmapCompressed;
            compressed.compressionType = type;
            compressed.headerSize = 40;
            compressed.bits = data.data() + 4;
            std::memcpy(&compressed.compressedSize, data.data(), 4);
            Canvas plain(23, 11, depth), fromCompressed(23, 11, depth);
            HALDrawAttributes a{};
            a.transferMode = 4;  // through the row pipeline
            HALDrawState one = State(plain, a), two = State(fromCompressed, a);
            HALRect target{0, 2, 23, 9};
            KEZ_CALL(HALDrawBitmap, &one, &picture.bitmap, &target, 0, 0);
            KEZ_CALL(HALDrawBitmap, &two, &compressed, &target, 0, 0);
            EXPECT_TRUE(SamePicture(plain, fromCompressed)) << int(type) << " " << depth;
            // A stream cut short draws what it decodes and stops.
            HALBitmap cut = compressed;
            cut.compressedSize = cut.compressedSize / 2;
            KEZ_CALL(HALDrawBitmap, &two, &cut, &target, 0, 0);
            EXPECT_TRUE(fromCompressed.GuardsIntact());
        }
    }
    // A compressed destination drawn whole at (0, 0) in mode 0 stays compressed and holds the
    // picture; a partial draw leaves it uncompressed with its old picture kept around the part.
    Canvas picture(24, 12, 8), first(24, 12, 8);
    picture.Randomise(random);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 24; ++x) first.Put(x, y, (x / 6 + y / 3) * 17);
    std::vector<uint8_t> area(4 + 24 * 12);
    std::vector<uint8_t> firstData = Compress(first, kCompressScanLine);
    ASSERT_LE(firstData.size(), area.size());
    std::memcpy(area.data(), firstData.data(), firstData.size());
    HALBitmap dest = picture.bitmap;
    dest.flags = kBitmapCompressed;
    dest.compressionType = kCompressScanLine;
    dest.headerSize = 40;
    dest.bits = area.data() + 4;
    std::memcpy(&dest.compressedSize, area.data(), 4);
    HALDrawAttributes a{};
    HALDrawState state{{0, 0, 24, 12}, &a, &dest};
    HALRect part{4, 4, 6, 3};
    Canvas small(6, 3, 8);
    small.Randomise(random);
    KEZ_CALL(HALDrawBitmap, &state, &small.bitmap, &part, 4, 4);
    EXPECT_FALSE(dest.flags & kBitmapCompressed);
    ASSERT_EQ(dest.bits, area.data());
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 24; ++x) {
            uint32_t want = x >= 4 && x < 10 && y >= 4 && y < 7 ? small.Get(x - 4, y - 4) : first.Get(x, y);
            ASSERT_EQ(area[y * 24 + x], want) << x << "," << y;
        }
    // Compressed again (as the OS stores it) and drawn over whole with a picture that fits
    // compressed: it stays compressed and decodes to the picture.
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 24; ++x) picture.Put(x, y, x < 12 ? y : 200);
    std::vector<uint8_t> storage(4 + 24 * 12);
    std::vector<uint8_t> again = Compress(first, kCompressScanLine);
    std::memcpy(storage.data(), again.data(), again.size());
    dest.flags = kBitmapCompressed;
    dest.headerSize = 40;
    dest.bits = storage.data() + 4;
    std::memcpy(&dest.compressedSize, storage.data(), 4);
    HALRect whole{0, 0, 24, 12};
    KEZ_CALL(HALDrawBitmap, &state, &picture.bitmap, &whole, 0, 0);
    ASSERT_TRUE(dest.flags & kBitmapCompressed);
    uint32_t size;
    std::memcpy(&size, storage.data(), 4);
    EXPECT_EQ(size, dest.compressedSize);
    std::vector<uint8_t> row(24);
    ScanLineCodecState codec{};
    const uint8_t* in = storage.data() + 4;
    for (uint32_t y = 0; y < 12; ++y) {
        int32_t used = PrvDecompressRow(kCompressScanLine, in, 1000, row.data(), 24, &codec);
        ASSERT_GT(used, 0);
        in += used;
        for (uint32_t x = 0; x < 24; ++x) ASSERT_EQ(row[x], picture.Get(x, y)) << x << "," << y;
    }
    // A fill into a compressed bitmap decodes it first and keeps the picture around the fill.
    {
        std::vector<uint8_t> packed(4 + 24 * 12);
        std::vector<uint8_t> data = Compress(first, kCompressRLE);
        std::memcpy(packed.data(), data.data(), data.size());
        HALBitmap target = first.bitmap;
        target.flags = kBitmapCompressed;
        target.compressionType = kCompressRLE;
        target.headerSize = 40;
        target.bits = packed.data() + 4;
        std::memcpy(&target.compressedSize, packed.data(), 4);
        HALDrawAttributes fill{};
        fill.foreIndex = 3;
        HALDrawState fillState{{0, 0, 24, 12}, &fill, &target};
        HALRect box{2, 2, 3, 3};
        KEZ_CALL(HALDrawRectangle, &fillState, &box, 0, 0);
        ASSERT_FALSE(target.flags & kBitmapCompressed);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 24; ++x)
                ASSERT_EQ(packed[y * 24 + x], x >= 2 && x < 5 && y >= 2 && y < 5 ? 3u : first.Get(x, y)) << x << "," << y;
    }
    // A picture that does not fit compressed replaces it uncompressed.
    picture.Randomise(random);
    KEZ_CALL(HALDrawBitmap, &state, &picture.bitmap, &whole, 0, 0);
    ASSERT_FALSE(dest.flags & kBitmapCompressed);
    ASSERT_EQ(dest.bits, storage.data());
    EXPECT_EQ(std::memcmp(storage.data(), picture.Bits(), 24 * 12), 0);
}

// A test font: glyph i of `widths` is a solid block of its width with a notch at its top left,
// the missing glyph a hollow box of 4 pixels.
struct TestFont {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> locations;
    uint16_t rowWords = 0;
    static constexpr uint16_t kFirst = 'A', kHeight = 6, kLeading = 1;
    explicit TestFont(const std::vector<uint16_t>& widths) {
        uint16_t at = 0;
        for (uint16_t w : widths) {
            locations.push_back(at);
            at = static_cast<uint16_t>(at + w);
        }
        locations.push_back(at);
        locations.push_back(static_cast<uint16_t>(at + 4));
        rowWords = static_cast<uint16_t>((at + 4 + 15) / 16);
        vantor::HALFont font{};
        font.firstChar = kFirst;
        font.lastChar = static_cast<uint16_t>(kFirst + widths.size() - 1);
        font.rectHeight = kHeight;
        font.ascent = 5;
        font.descent = 1;
        font.leading = kLeading;
        font.rowWords = rowWords;
        bytes.resize(sizeof font + rowWords * 2u * kHeight + 2 * locations.size());
        std::memcpy(bytes.data(), &font, sizeof font);
        for (size_t g = 0; g + 1 < locations.size(); ++g)
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = locations[g]; x < locations[g + 1]; ++x)
                    if (Bit(g, x - locations[g], y)) Set(x, y);
        std::memcpy(bytes.data() + sizeof font + rowWords * 2u * kHeight, locations.data(), 2 * locations.size());
    }
    bool Bit(size_t glyph, uint32_t x, uint32_t y) const {
        uint32_t width = locations[glyph + 1] - locations[glyph];
        if (glyph + 2 == locations.size()) return y == 0 || y == kHeight - 1 || x == 0 || x == width - 1;
        return !(x == 0 && y == 0) && y < kHeight - 1;
    }
    void Set(uint32_t x, uint32_t y) {
        bytes[sizeof(vantor::HALFont) + y * rowWords * 2 + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
};

TEST_F(Draw, TextDrawsGlyphsInBatchesAtEveryDensity) {
    TestFont font({3, 5, 0, 80});  // 'C' has no width: the missing glyph; 'D' is wider than the strip
    HALDrawAttributes a{};
    a.textIndex = 1;
    a.backIndex = 0;
    // The glyphs of "AB?" (a character outside the font) side by side at 72 dpi.
    Canvas c(40, 12, 1);
    HALDrawState state = State(c, a);
    const uint8_t text[] = {'A', 'B', 'Z', 'C'};
    KEZ_CALL(HALDrawChars, &state, 2, 3, text, 4, font.bytes.data(), nullptr, nullptr);
    auto glyphAt = [&](const Canvas& canvas, size_t glyph, uint32_t left, uint32_t scale) {
        uint32_t width = font.locations[glyph + 1] - font.locations[glyph];
        for (uint32_t y = 0; y < TestFont::kHeight * scale; ++y)
            for (uint32_t x = 0; x < width * scale; ++x)
                if (canvas.Get(left + x, 3 + y) != (font.Bit(glyph, x / scale, y / scale) ? 1u : 0u)) return false;
        return true;
    };
    EXPECT_TRUE(glyphAt(c, 0, 2, 1));
    EXPECT_TRUE(glyphAt(c, 1, 5, 1));
    EXPECT_TRUE(glyphAt(c, 4, 10, 1));  // 'Z': the missing glyph
    EXPECT_TRUE(glyphAt(c, 4, 14, 1));  // 'C': width 0, the missing glyph
    EXPECT_EQ(c.Get(1, 5), 0u);

    // 51 characters draw in two batches, as they would one by one.
    std::vector<uint8_t> many(51);
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>('A' + i % 2);
    Canvas batched(220, 10, 8), single(220, 10, 8);
    HALDrawState s1 = State(batched, a), s2 = State(single, a);
    KEZ_CALL(HALDrawChars, &s1, 0, 1, many.data(), 51, font.bytes.data(), nullptr, nullptr);
    int16_t x = 0;
    for (uint8_t ch : many) {
        KEZ_CALL(HALDrawChars, &s2, x, 1, &ch, 1, font.bytes.data(), nullptr, nullptr);
        x = static_cast<int16_t>(x + (ch == 'A' ? 3 : 5));
    }
    EXPECT_TRUE(SamePicture(single, batched));

    // At 144 dpi the glyphs are doubled, the wide one split across the strip; with text flag 0x02
    // they keep their own size.
    Canvas dense(220, 20, 4, 3, 144);
    HALDrawState s3 = State(dense, a);
    const uint8_t abd[] = {'A', 'B', 'D'};
    KEZ_CALL(HALDrawChars, &s3, 2, 3, abd, 3, font.bytes.data(), nullptr, nullptr);
    EXPECT_TRUE(glyphAt(dense, 0, 2, 2));
    EXPECT_TRUE(glyphAt(dense, 1, 8, 2));
    EXPECT_TRUE(glyphAt(dense, 3, 18, 2));
    EXPECT_TRUE(dense.GuardsIntact());
    Canvas own(40, 12, 1, 0, 144);
    a.textFlags = 0x02;
    HALDrawState s4 = State(own, a);
    KEZ_CALL(HALDrawChars, &s4, 2, 3, text, 2, font.bytes.data(), nullptr, nullptr);
    EXPECT_TRUE(glyphAt(own, 1, 5, 1));
    a.textFlags = 0;

    // Text wholly above or below the clip draws nothing; an underline follows the text.
    Canvas clipped(40, 20, 8);
    HALDrawState s5 = State(clipped, a, {0, 10, 40, 5});
    KEZ_CALL(HALDrawChars, &s5, 0, 0, text, 2, font.bytes.data(), nullptr, nullptr);
    KEZ_CALL(HALDrawChars, &s5, 0, 16, text, 2, font.bytes.data(), nullptr, nullptr);
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t xx = 0; xx < 40; ++xx) ASSERT_EQ(clipped.Get(xx, y), 0u);
    Canvas underlined(40, 12, 8);
    a.underlineMode = 2;
    a.foreIndex = 7;
    HALDrawState s6 = State(underlined, a);
    KEZ_CALL(HALDrawChars, &s6, 1, 2, text, 2, font.bytes.data(), nullptr, nullptr);
    for (uint32_t xx = 1; xx < 9; ++xx) EXPECT_EQ(underlined.Get(xx, 2 + 6), 7u) << xx;  // row y + H - 1
    EXPECT_EQ(underlined.Get(9, 8), 0u);
}

// A font of 'A' and 'B', one row word wide, with a density table of two entries, 72 dpi and
// `density`, whose images start at the given offsets; the location table follows the entries
// and the images are left blank.
std::vector<uint8_t> DensityFont(uint16_t height, uint16_t ascent, uint16_t descent, uint16_t density,
                                 uint32_t image72, uint32_t imageDense, size_t size,
                                 const std::vector<uint16_t>& locations) {
    std::vector<uint8_t> font(size, 0);
    vantor::HALFont header{};
    header.fontType = vantor::kFontHasDensities;
    header.firstChar = 'A';
    header.lastChar = 'B';
    header.rectHeight = height;
    header.ascent = ascent;
    header.descent = descent;
    header.leading = 1;
    header.rowWords = 1;
    std::memcpy(font.data(), &header, sizeof header);
    const uint16_t count = 2;
    std::memcpy(&font[28], &count, 2);
    vantor::HALFontDensity entries[2] = {{72, 0, image72}, {density, 0, imageDense}};
    std::memcpy(&font[32], entries, sizeof entries);
    std::memcpy(&font[48], locations.data(), 2 * locations.size());
    return font;
}

// The 108-dpi path: a 72-dpi font is enlarged by 3/2, and each run whose last column falls on a
// multiple of 3 is followed by a blank column, whatever text flag 0x04 says; a font with its own
// 108-dpi image takes the blank column unless that flag is set.
TEST_F(Draw, TextAt108DpiEnlargesAndSpacesItsGlyphs) {
    TestFont font({4, 4});
    HALDrawAttributes a{};
    a.textIndex = 1;
    const uint8_t text[] = {'A', 'A'};
    // Each glyph 4 wide becomes 6 (pairs of columns become three). From x = 1 the first run ends
    // on column 6: a blank column, so the second glyph starts at 8; from x = 0 it starts at 6.
    for (uint8_t flags : {0, 0x04}) {
        a.textFlags = flags;
        for (int16_t x : {1, 0}) {
            Canvas both(40, 12, 8, 0, 108), apart(40, 12, 8, 0, 108);
            HALDrawState s1 = State(both, a), s2 = State(apart, a);
            KEZ_CALL(HALDrawChars, &s1, x, 1, text, 2, font.bytes.data(), nullptr, nullptr);
            KEZ_CALL(HALDrawChars, &s2, x, 1, text, 1, font.bytes.data(), nullptr, nullptr);
            int16_t second = static_cast<int16_t>(x == 1 ? 8 : 6);
            KEZ_CALL(HALDrawChars, &s2, second, 1, text, 1, font.bytes.data(), nullptr, nullptr);
            EXPECT_TRUE(SamePicture(apart, both)) << "flags " << int{flags} << " x " << x;
            // The enlarged glyph: 9 rows of 1.5 x 6 (its last, blank row gives one and a half),
            // the notch at the top left spread over the first column of each of the first rows.
            EXPECT_EQ(both.Get(static_cast<uint32_t>(x), 1), 0u);
            EXPECT_EQ(both.Get(static_cast<uint32_t>(x) + 2, 3), 1u);
            if (x == 1) {
                EXPECT_EQ(both.Get(7, 4), 0u);  // the blank column
            }
        }
    }

    // A font with a 108-dpi image of its own: solid glyphs, 6 pixels wide at that density.
    const uint32_t image72 = 26 + 6 + 16 + 6, image108 = image72 + 2 * 6;
    // Locations: 'A', 'B', the missing glyph's end.
    std::vector<uint8_t> dense = DensityFont(6, 5, 1, 108, image72, image108, image108 + 4 * 9, {0, 4, 8});
    for (uint32_t i = image108; i < dense.size(); ++i) dense[i] = 0xFF;
    for (uint8_t flags : {0, 0x04}) {
        a.textFlags = flags;
        Canvas c(40, 12, 8, 0, 108);
        HALDrawState state = State(c, a);
        const uint8_t ab[] = {'A', 'B'};
        KEZ_CALL(HALDrawChars, &state, 1, 1, ab, 2, dense.data(), nullptr, nullptr);
        for (uint32_t x = 1; x < 7; ++x) EXPECT_EQ(c.Get(x, 2), 1u) << x;
        EXPECT_EQ(c.Get(7, 2), flags ? 1u : 0u) << "flags " << int{flags};  // the blank column, or 'B'
        EXPECT_EQ(c.Get(flags ? 13 : 14, 2), 0u);                           // past 'B'
        EXPECT_EQ(c.Get(flags ? 12 : 13, 2), 1u);
    }
}

// A font with its own 144-dpi image: its location table is in 72-dpi units, so at 144 dpi each
// glyph's offset and width are doubled and its rows are read from the 144-dpi image, twice as
// long; the 72-dpi image (blank here) is drawn only with text flag 0x02 or at 72 dpi.
TEST_F(Draw, TextAt144DpiDrawsAFontsOwnImage) {
    constexpr uint32_t kImage72 = 56, kImage144 = kImage72 + 2 * 3;
    // Locations: 'A', 'B', the missing glyph and its end.
    std::vector<uint8_t> font = DensityFont(3, 3, 0, 144, kImage72, kImage144, kImage144 + 4 * 6, {0, 4, 8, 12});
    for (uint32_t r = 0; r < 6; ++r) {  // every row of the 144-dpi image: FF 81 00 00
        font[kImage144 + 4 * r] = 0xFF;
        font[kImage144 + 4 * r + 1] = 0x81;
    }
    HALDrawAttributes a{};
    a.textIndex = 1;  // on a 2-bit canvas of 3s: '1' ink, '0' background, '3' untouched
    const uint8_t b[] = {'B'}, ab[] = {'A', 'B'};
    struct Case {
        const uint8_t* text;
        int16_t length;
        uint8_t flags;
        uint16_t density;
        uint32_t imageRows, lineRows;
        const char *image, *below;  // a row of the image's rows and of the line's rows below them
    };
    const Case cases[] = {
        {b, 1, 0, 144, 6, 8, "33100000013333333333", "33000000003333333333"},
        {ab, 2, 0, 144, 6, 8, "33111111111000000133", "33000000000000000033"},
        {ab, 2, 0x02, 144, 4, 4, "33000000003333333333", ""},
        {ab, 2, 0, 72, 4, 4, "33000000003333333333", ""},
    };
    for (const Case& k : cases) {
        Canvas c(20, 10, 2, 0, k.density);
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 20; ++x) c.Put(x, y, 3);
        a.textFlags = k.flags;
        HALDrawState state = State(c, a);
        KEZ_CALL(HALDrawChars, &state, 2, 1, k.text, k.length, font.data(), nullptr, nullptr);
        for (uint32_t y = 0; y < 10; ++y) {
            std::string got;
            for (uint32_t x = 0; x < 20; ++x) got += static_cast<char>('0' + c.Get(x, y));
            std::string want = y >= 1 && y <= k.imageRows   ? k.image
                               : y >= 1 && y <= k.lineRows ? k.below
                                                           : std::string(20, '3');
            EXPECT_EQ(got, want) << "case " << &k - cases << " row " << y;
        }
    }
}

// The font's kerning fields (kern maximum, offset-to-width table) do not move glyphs: they are
// placed by the location table alone.
TEST_F(Draw, KerningFieldsDoNotMoveGlyphs) {
    TestFont font({3, 5, 4});
    TestFont kerned = font;
    vantor::HALFont header;
    std::memcpy(&header, kerned.bytes.data(), sizeof header);
    header.kernMax = static_cast<uint16_t>(-2);
    header.widthTableOffset = 4;
    std::memcpy(kerned.bytes.data(), &header, sizeof header);
    HALDrawAttributes a{};
    a.textIndex = 3;
    const uint8_t text[] = {'A', 'B', 'C', 'A'};
    for (uint16_t density : {72, 108, 144}) {
        Canvas plain(60, 16, 4, 0, density), withKerning(60, 16, 4, 0, density);
        HALDrawState s1 = State(plain, a), s2 = State(withKerning, a);
        KEZ_CALL(HALDrawChars, &s1, 2, 1, text, 4, font.bytes.data(), nullptr, nullptr);
        KEZ_CALL(HALDrawChars, &s2, 2, 1, text, 4, kerned.bytes.data(), nullptr, nullptr);
        EXPECT_TRUE(SamePicture(plain, withKerning)) << density;
    }
}

// Text clipped at every edge, at 72 dpi and enlarged from 72 to 144 dpi, against a pixel model of
// the line: each glyph is a box of its width and the line height H at the pen x, its bits in the
// text colour and the rest (the leading rows too) in the background colour (transfer mode 0); a
// solid underline on the line's last row (two at 144 dpi) from the start x to the pen's end puts
// the foreground colour on every pixel that is not already the text colour. Only the pixels where
// the clip and the bitmap meet change.
TEST_F(Draw, TextClipsAtEveryEdgeAsAPixelModelSays) {
    TestFont font({8, 3, 5});  // 'A' 8 wide, 'B' 3, 'C' 5; 'Z' is missing (the 4-wide box)
    struct Case {
        uint32_t depth;
        uint8_t format;
        uint16_t density;
        int32_t width, height;
        int16_t x, y;
        HALRect clip;
        std::string text;
        bool underline;
    };
    auto draw = [&](const Case& k, std::mt19937& random) -> ::testing::AssertionResult {
        Canvas canvas(static_cast<uint32_t>(k.width), static_cast<uint32_t>(k.height), k.depth, k.format, k.density);
        canvas.Randomise(random);
        HALDrawAttributes a{};
        a.textIndex = static_cast<uint8_t>(random());
        a.backIndex = static_cast<uint8_t>(random());
        a.foreIndex = static_cast<uint8_t>(random());
        a.textColor = {0, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        a.backColor = {0, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        a.foreColor = {0, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        a.underlineMode = k.underline ? 2 : 0;
        Canvas want = canvas;
        HALDrawState state = State(canvas, a, k.clip);
        KEZ_CALL(HALDrawChars, &state, k.x, k.y, reinterpret_cast<const uint8_t*>(k.text.data()),
                 static_cast<int16_t>(k.text.size()), font.bytes.data(), nullptr, nullptr);

        const uint32_t text = ColourModel(a.textIndex, a.textColor, k.depth, k.format);
        const uint32_t back = ColourModel(a.backIndex, a.backColor, k.depth, k.format);
        const uint32_t fore = ColourModel(a.foreIndex, a.foreColor, k.depth, k.format);
        const int32_t s = k.density == 144 ? 1 : 0, lineHeight = (TestFont::kHeight + TestFont::kLeading) << s;
        const int32_t left = std::max<int32_t>(k.clip.x, 0), top = std::max<int32_t>(k.clip.y, 0);
        const int32_t right = std::min(k.clip.x + k.clip.width, k.width);
        const int32_t bottom = std::min(k.clip.y + k.clip.height, k.height);
        auto visible = [&](int32_t px, int32_t py) { return px >= left && px < right && py >= top && py < bottom; };
        int32_t pen = k.x;
        for (char ch : k.text) {
            size_t glyph = ch >= 'A' && ch <= 'C' ? static_cast<size_t>(ch - 'A') : font.locations.size() - 2;
            const int32_t glyphWidth = (font.locations[glyph + 1] - font.locations[glyph]) << s;
            for (int32_t dy = 0; dy < lineHeight; ++dy)
                for (int32_t dx = 0; dx < glyphWidth; ++dx) {
                    if (!visible(pen + dx, k.y + dy)) continue;
                    bool bit = dy < (TestFont::kHeight << s) &&
                               font.Bit(glyph, static_cast<uint32_t>(dx >> s), static_cast<uint32_t>(dy >> s));
                    want.Put(static_cast<uint32_t>(pen + dx), static_cast<uint32_t>(k.y + dy), bit ? text : back);
                }
            pen += glyphWidth;
        }
        if (k.underline)
            for (int32_t row = k.y + lineHeight - (1 << s); row < k.y + lineHeight; ++row)
                for (int32_t px = k.x; px < pen; ++px)
                    if (visible(px, row) && want.Get(static_cast<uint32_t>(px), static_cast<uint32_t>(row)) != text)
                        want.Put(static_cast<uint32_t>(px), static_cast<uint32_t>(row), fore);
        return SamePicture(want, canvas);
    };
    auto describe = [](const Case& k) {
        return "depth " + std::to_string(k.depth) + " format " + std::to_string(k.format) + " density " +
               std::to_string(k.density) + " bitmap " + std::to_string(k.width) + "x" + std::to_string(k.height) +
               " text \"" + k.text + "\" at (" + std::to_string(k.x) + ", " + std::to_string(k.y) + ") clip {" +
               std::to_string(k.clip.x) + ", " + std::to_string(k.clip.y) + ", " + std::to_string(k.clip.width) +
               ", " + std::to_string(k.clip.height) + "}" + (k.underline ? " underlined" : "");
    };
    std::mt19937 random(104);
    // 'A' (8 x 6) on an 8-bit 16 x 8 bitmap, cut by each edge of the clip and of the bitmap in turn:
    // the clip above the bitmap's top (the rows above both are skipped), below its bottom, left of
    // its left edge and right of its right edge, and a clip inside the bitmap.
    const Case fixed[] = {
        {8, 0, 72, 16, 8, 2, -3, {0, 0, 16, 8}, "A", false},
        {8, 0, 72, 16, 8, 2, -3, {0, -2, 16, 10}, "A", false},
        {8, 0, 72, 16, 8, 2, -3, {-5, -20, 40, 40}, "A", true},
        {8, 0, 72, 16, 8, 2, 4, {0, 0, 16, 30}, "A", true},
        {8, 0, 72, 16, 8, -5, 1, {-9, 0, 30, 8}, "AB", true},
        {8, 0, 72, 16, 8, 11, 1, {0, 0, 40, 8}, "AB", true},
        {8, 0, 72, 16, 8, 1, -1, {3, 1, 6, 4}, "ABC", true},
        {4, 3, 144, 16, 8, -3, -5, {-2, -3, 30, 30}, "AB", true},
    };
    for (const Case& k : fixed) EXPECT_TRUE(draw(k, random)) << describe(k);
    // Random lines, bitmaps and clips, each edge of the clip inside, on or beyond the bitmap's.
    auto between = [&](int32_t low, int32_t high) { return low + static_cast<int32_t>(random() % uint32_t(high - low + 1)); };
    for (int i = 0; i < 3000; ++i) {
        Case k{};
        k.depth = 1u << between(0, 4);
        k.format = static_cast<uint8_t>(k.depth == 16 ? between(1, 2) : between(0, 1) * 3);
        k.density = between(0, 1) ? 144 : 72;
        k.width = between(1, 40);
        k.height = between(1, 24);
        k.x = static_cast<int16_t>(between(-40, k.width + 4));
        k.y = static_cast<int16_t>(between(-20, k.height + 4));
        k.clip = {static_cast<int16_t>(between(-20, k.width + 4)), static_cast<int16_t>(between(-20, k.height + 4)),
                  static_cast<int16_t>(between(0, k.width + 40)), static_cast<int16_t>(between(0, k.height + 30))};
        for (int32_t n = between(1, 5); n > 0; --n) k.text += "ABCZ"[between(0, 3)];
        k.underline = between(0, 1);
        ASSERT_TRUE(draw(k, random)) << "case " << i << ": " << describe(k);
    }
}

// The 1-bit run drawer's table painters and pixel painters against a pixel-by-pixel model of each
// mode, at every depth and pixel order, over spans that start, end and lie inside one byte, and
// runs clipped at both sides of the destination.
TEST(LowLevel, MonoPaintersMatchAPixelModel) {
    PrvLowLevelInit();
    std::mt19937 random(11);
    const uint32_t sourceRowBytes = 8;
    for (uint32_t depth : {1u, 2u, 4u, 8u, 16u})
        for (uint8_t format : {uint8_t{0}, static_cast<uint8_t>(depth < 8 ? 3 : 0)})
            for (uint8_t mode = 0; mode <= 5; ++mode)
                for (uint16_t selector : {uint16_t{0}, uint16_t{1}})
                    for (int trial = 0; trial < 12; ++trial) {
                        Canvas canvas(37, 5, depth, format);
                        canvas.Randomise(random);
                        std::vector<uint8_t> source(sourceRowBytes * 5);
                        // Some bytes of one colour: the painters store those whole.
                        for (uint8_t& b : source)
                            b = static_cast<uint8_t>(random() % 4 ? random() : random() % 2 ? 0xFF : 0);
                        auto c0 = static_cast<uint16_t>(random()), c1 = static_cast<uint16_t>(random());
                        int32_t sourceX = static_cast<int32_t>(random() % 20);
                        int32_t width = 1 + static_cast<int32_t>(random() % (trial < 4 ? 6 : 40));
                        int32_t destinationX = static_cast<int32_t>(random() % 44) - 6;
                        width = std::min<int32_t>(width, static_cast<int32_t>(sourceRowBytes * 8) - sourceX);
                        int32_t height = 1 + static_cast<int32_t>(random() % 5);
                        SCOPED_TRACE("depth " + std::to_string(depth) + " format " + std::to_string(format) +
                                     " mode " + std::to_string(mode) + " selector " + std::to_string(selector) +
                                     " source x " + std::to_string(sourceX) + " x " + std::to_string(destinationX) +
                                     " width " + std::to_string(width) + " height " + std::to_string(height));
                        Canvas want = canvas;
                        const uint32_t mask = want.Mask();
                        for (int32_t y = 0; y < height; ++y)
                            for (int32_t i = 0; i < width; ++i) {
                                int32_t x = destinationX + i;
                                if (x < 0 || x >= 37) continue;
                                uint32_t sx = static_cast<uint32_t>(sourceX + i);
                                bool bit = (source[y * sourceRowBytes + sx / 8] >> (7 - sx % 8)) & 1;
                                uint32_t old = want.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), v = old;
                                switch (mode) {
                                    case 0: v = bit ? c1 : c0; break;
                                    case 5: v = bit ? c0 : c1; break;
                                    case 1: v = bit == (selector != 0) ? c0 : old; break;
                                    case 2: v = bit == (selector == 0) ? c0 : old; break;
                                    case 4: v = selector ? (bit ? old : c0) : (bit ? c1 : old); break;
                                    case 3: v = old ^ (depth == 16 ? ~uint32_t{bit ? c1 : c0} : (bit ? c1 : c0)); break;
                                }
                                want.Put(static_cast<uint32_t>(x), static_cast<uint32_t>(y), v & mask);
                            }
                        MonoBlitType blit;
                        PrvMonoBlitSetup(mode, canvas.bitmap, canvas.Bits(), 5, selector, c0, c1, &blit);
                        PrvMonoBlitRun(blit, source.data(), sourceRowBytes, sourceX, destinationX, width, height);
                        ASSERT_TRUE(SamePicture(want, canvas));
                    }
}

// The glyph enlargers OR a 2 x and a 3/2 picture of the glyph's pixels into the strip, keeping what
// the strip held: 2 x doubles each pixel across and down; 3/2 makes each pair of pixels three (the
// middle one set when both are) and writes every second row twice.
TEST(LowLevel, GlyphEnlargersMatchAPixelModel) {
    std::mt19937 random(5);
    const uint32_t sourceRowBytes = 6, stripRowBytes = 12, stripRows = 16;
    for (bool twice : {true, false})
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<uint8_t> source(sourceRowBytes * 6), strip(stripRowBytes * stripRows);
            for (uint8_t& b : source) b = static_cast<uint8_t>(random());
            for (uint8_t& b : strip) b = random() % 4 == 0 ? static_cast<uint8_t>(random()) : 0;
            uint32_t bitOffset = random() % 16, width = 1 + random() % 25, rows = 1 + random() % 6;
            uint32_t stripX = random() % 40;
            SCOPED_TRACE(std::string(twice ? "2x" : "3/2") + " offset " + std::to_string(bitOffset) + " width " +
                         std::to_string(width) + " rows " + std::to_string(rows) + " strip x " +
                         std::to_string(stripX));
            std::vector<uint8_t> want = strip;
            auto set = [&](uint32_t y, uint32_t x) { want[y * stripRowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> x % 8); };
            uint32_t outRow = 0;
            for (uint32_t r = 0; r < rows; ++r) {
                auto bit = [&](uint32_t i) {
                    uint32_t b = bitOffset + i;
                    return i < width && ((source[r * sourceRowBytes + b / 8] >> (7 - b % 8)) & 1);
                };
                uint32_t copies = twice ? 2 : (r & 1) ? 2 : 1;
                for (uint32_t c = 0; c < copies; ++c, ++outRow)
                    for (uint32_t i = 0; i < width; ++i) {
                        if (twice) {
                            if (bit(i)) set(outRow, stripX + 2 * i), set(outRow, stripX + 2 * i + 1);
                        } else if (i % 2 == 0) {
                            uint32_t x = stripX + i / 2 * 3;
                            if (bit(i)) set(outRow, x);
                            if (bit(i) && bit(i + 1)) set(outRow, x + 1);
                            if (bit(i + 1)) set(outRow, x + 2);
                        }
                    }
            }
            if (twice)
                PrvEnlargeGlyph2x(source.data(), sourceRowBytes, bitOffset, width, rows, strip.data(), stripRowBytes,
                                  stripX);
            else
                PrvEnlargeGlyph3Halves(source.data(), sourceRowBytes, bitOffset, width, rows, strip.data(),
                                       stripRowBytes, stripX);
            ASSERT_EQ(strip, want);
        }
}

// The same-depth row copier against a pixel model: every depth, both pixel orders on each side,
// every source and destination offset within a byte (aligned, shifted either way), spans inside
// one byte and across many, and rows copied within one bitmap's own row (the overlap flag).
TEST(LowLevel, SameDepthCopiesMatchAPixelModel) {
    std::mt19937 random(8);
    for (uint32_t depth : {1u, 2u, 4u, 8u, 16u})
        for (uint8_t sf : {uint8_t{0}, uint8_t{3}})
            for (uint8_t df : {uint8_t{0}, uint8_t{3}})
                for (int trial = 0; trial < 150; ++trial) {
                    uint8_t sFormat = depth == 16 ? uint8_t(sf ? 1 : 2) : sf, dFormat = depth == 16 ? uint8_t(df ? 1 : 2) : df;
                    bool overlap = trial % 5 == 0;
                    int32_t sx = static_cast<int32_t>(random() % 20), dx = static_cast<int32_t>(random() % 20);
                    int32_t width = 1 + static_cast<int32_t>(random() % (trial % 3 ? 12 : 90));
                    Canvas source(120, 3, depth, sFormat), dest(120, 3, depth, overlap ? sFormat : dFormat);
                    source.Randomise(random);
                    dest.Randomise(random);
                    Canvas& into = overlap ? source : dest;
                    Canvas want = into;
                    for (uint32_t y = 0; y < 3; ++y)
                        for (int32_t i = 0; i < width; ++i) {
                            uint32_t v = source.Get(static_cast<uint32_t>(sx + i), y);
                            if (depth == 16 && sFormat != into.bitmap.pixelFormat) v = ((v >> 8) | (v << 8)) & 0xFFFF;
                            want.Put(static_cast<uint32_t>(dx + i), y, v);
                        }
                    SCOPED_TRACE("depth " + std::to_string(depth) + " formats " + std::to_string(sFormat) + " " +
                                 std::to_string(into.bitmap.pixelFormat) + " from " + std::to_string(sx) + " to " +
                                 std::to_string(dx) + " width " + std::to_string(width) + (overlap ? " overlap" : ""));
                    PrvCopyRowsSameDepth(source.Bits(), source.bitmap.rowBytes, sx, sFormat, into.Bits(),
                                         into.bitmap.rowBytes, dx, into.bitmap.pixelFormat, depth, width, 3, overlap);
                    ASSERT_TRUE(SamePicture(want, into));
                }
}

// A span packed into a row of 1, 2 or 4 bits a pixel, in either pixel order, changes its own
// pixels only: spans inside one byte, from a byte's start, and over whole middle bytes.
TEST(LowLevel, PackedSpansKeepTheirNeighbours) {
    std::mt19937 random(3);
    uint8_t identity[256];
    for (uint32_t i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    for (uint32_t depth : {1u, 2u, 4u, 8u})
        for (uint8_t format : {uint8_t{0}, uint8_t{3}})
            for (uint32_t x = 0; x < 10; ++x)
                for (uint32_t width = 1; width < 20; ++width) {
                    Canvas canvas(40, 1, depth, format);
                    canvas.Randomise(random);
                    Canvas want = canvas;
                    std::vector<uint8_t> pixels(width);
                    for (uint32_t i = 0; i < width; ++i) {
                        pixels[i] = static_cast<uint8_t>(random() & want.Mask());
                        want.Put(x + i, 0, pixels[i]);
                    }
                    PackerType packer;
                    PrvPackSetup(&packer, depth, format, 0, x, width);
                    PrvPackRow(packer, pixels.data(), identity, canvas.Bits());
                    ASSERT_TRUE(SamePicture(want, canvas)) << depth << " " << int{format} << " " << x << " " << width;
                }
}

}  // namespace
}  // namespace kez::testing
