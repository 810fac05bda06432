// Drawing state and drawing entry points (export slots 20, 175, 176, 178, 179, 180 and 188):
// squares at points, lines, rectangles with curved corners, filled or framed, pixel reads, colour
// matching against colour tables, and the screen densities; with the default colour tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kez/src/HALDraw.h"
#include "kez/src/HALScreenMgr.h"
#include "kez/src/KezModule.h"

namespace kez {
namespace {

// A colour table with room for 256 entries, laid out as the OS's.
struct Table256 {
    uint16_t count;
    uint16_t reserved;
    HALColorEntry entries[256];
    const HALColorTable* Get() const { return reinterpret_cast<const HALColorTable*>(this); }
};

// Packs a 0xRRGGBB value into an entry, keeping only the low byte of the index: Entry(3, 0x80FF00)
// gives index 3, red 0x80, green 0xFF and blue 0x00.
HALColorEntry Entry(uint32_t index, uint32_t rgb) {
    return {static_cast<uint8_t>(index), static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb)};
}

// Builds the four built-in tables: two entries at depth 1, four evenly spaced greys at depth 2,
// sixteen greys at depth 4 and the 256 standard colours at depth 8; every table runs from white at
// index 0 towards black.
struct DefaultTables {
    Table256 depth1{}, depth2{}, depth4{}, depth8{};
    DefaultTables() {
        depth1.count = 2;
        depth1.entries[0] = Entry(0, 0xFFFFFF);
        depth1.entries[1] = Entry(1, 0x000000);
        depth2.count = 4;
        static const uint32_t kGreys2[] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
        for (uint32_t i = 0; i < 4; ++i) depth2.entries[i] = Entry(i, kGreys2[i]);
        depth4.count = 16;
        // Each step darkens all three channels by 0x11, so index 0 is 0xFFFFFF and index 15 is
        // 0x000000.
        for (uint32_t i = 0; i < 16; ++i) depth4.entries[i] = Entry(i, 0xFFFFFF - i * 0x111111);
        depth8.count = 256;
        for (uint32_t i = 0; i < 256; ++i) depth8.entries[i] = Entry(i, PrvStandardColor(i));
    }
};
// The tables are built once, on the first call, and are shared by every later caller.
const DefaultTables& Defaults() {
    static const DefaultTables tables;
    return tables;
}

// Bit k: screen entry 230 + k differs from the standard table.
uint32_t gCustomEntryMask = 0;
// The screen's colour-table state: 1 not yet classified, 0 the standard table, 2 a custom one.
uint8_t gTableState = 1;

// Compares only the three channels; the entries' index bytes are ignored, so an entry matches a
// wanted colour whatever index either one carries.
bool SameColour(const HALColorEntry& a, const HALColorEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Squared distance in RGB space; the largest result, from black against white, is 3 * 255 * 255,
// which fits easily in 32 bits.
uint32_t Distance(const HALColorEntry& a, const HALColorEntry& b) {
    int32_t r = int32_t{a.red} - b.red, g = int32_t{a.green} - b.green, bl = int32_t{a.blue} - b.blue;
    return static_cast<uint32_t>(r * r + g * g + bl * bl);
}

uint8_t* TableState() { return &gTableState; }

// Classifies the screen's table: standard when entry 255 is black and entries 0 to 229 are the
// standard colours; entries 230 to 254 that differ are custom entries.
void Classify(const HALColorTable* table) {
    // Only reached for tables of 256 entries, so reading entry 255 stays within the table.
    const HALColorEntry* e = table->entries;
    bool standard = e[255].red == 0 && e[255].green == 0 && e[255].blue == 0;
    // The scan stops at the first entry that differs, leaving standard false.
    for (uint32_t i = 0; standard && i < 230; ++i) standard = SameColour(e[i], Entry(i, PrvStandardColor(i)));
    // The mask is rebuilt from nothing on each classification, so custom entries found in an
    // earlier screen table do not carry over.
    gCustomEntryMask = 0;
    // Custom entries are only recorded for a standard table; a non-standard table leaves the mask
    // at zero.
    if (standard)
        for (uint32_t k = 0; k < 25; ++k)
            if (!SameColour(e[230 + k], Entry(230 + k, 0))) gCustomEntryMask |= 1u << k;
    *TableState() = standard ? 0 : 2;
}

// The least squared distance among the standard colours and the custom entries, summed in 32
// bits.
uint8_t FastMatch(const HALColorTable* table, const HALColorEntry& want) {
    // Only a strictly smaller distance replaces the best, so among equally close entries the one
    // visited first wins: entries 0 to 229, then 255, then the custom entries.
    uint32_t best = UINT32_MAX, bestIndex = 0;
    auto consider = [&](uint32_t i) {
        uint32_t d = Distance(table->entries[i], want);
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    };
    for (uint32_t i = 0; i < 230; ++i) consider(i);
    consider(255);
    // Entries 230 to 254 that are still black are skipped, since entry 255 is already black.
    for (uint32_t k = 0; k < 25; ++k)
        if (gCustomEntryMask & (1u << k)) consider(230 + k);
    return static_cast<uint8_t>(bestIndex);
}

// Matching within one call: whether the table is known to hold only greys.
enum class Greys : uint8_t { Unknown, All, NotAll };

// The exact-match scan runs first; the grey test is made at most once per call of
// HALColorRGBToIndex, since the result is kept in *greys and reused for every later colour of that
// call.
uint8_t SearchMatch(const HALColorTable* table, uint32_t n, const HALColorEntry& want, Greys* greys) {
    const HALColorEntry* e = table->entries;
    for (uint32_t i = 0; i < n; ++i)
        if (SameColour(e[i], want)) return static_cast<uint8_t>(i);
    if (*greys == Greys::Unknown) {
        *greys = Greys::All;
        for (uint32_t i = 0; i < n; ++i)
            if (e[i].red != e[i].green || e[i].green != e[i].blue) {
                *greys = Greys::NotAll;
                break;
            }
    }
    if (*greys == Greys::All) {
        // For a grey-only table the wanted colour is reduced to one brightness with weights 2, 5
        // and 1 out of 8: (80, 160, 40) gives (160 + 800 + 40) / 8 = 125. Only red is compared,
        // since each entry's three channels are equal.
        int32_t level = (2 * want.red + 5 * want.green + want.blue) / 8;
        int32_t best = INT32_MAX;
        uint32_t bestIndex = 0;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t d = std::abs(int32_t{e[i].red} - level);
            if (d < best) {
                best = d;
                bestIndex = i;
            }
        }
        return static_cast<uint8_t>(bestIndex);
    }
    // The running sum is tested after each channel, so an entry is dropped as soon as its partial
    // distance reaches the best found so far.
    uint32_t best = 195076, bestIndex = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t r = int32_t{e[i].red} - want.red;
        auto sum = static_cast<uint32_t>(r * r);
        if (sum >= best) continue;
        int32_t g = int32_t{e[i].green} - want.green;
        sum += static_cast<uint32_t>(g * g);
        if (sum >= best) continue;
        int32_t b = int32_t{e[i].blue} - want.blue;
        sum += static_cast<uint32_t>(b * b);
        if (sum < best) {
            best = sum;
            bestIndex = i;
        }
    }
    return static_cast<uint8_t>(bestIndex);
}

// Caps the entry count at 256, since an index is stored in one byte.
uint32_t TableCount(const HALColorTable* table) { return std::min<uint32_t>(table->count, 256); }

}  // namespace

uint32_t PrvStandardColor(uint32_t i) {
    static const uint32_t kLevels[] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    static const uint32_t kFixed[] = {0x111111, 0x222222, 0x444444, 0x555555, 0x777777, 0x888888, 0xAAAAAA, 0xBBBBBB,
                                      0xDDDDDD, 0xEEEEEE, 0xC0C0C0, 0x800000, 0x800080, 0x008000, 0x008080};
    // The first 215 indexes come from combining the six levels 0xFF down to 0x00 per channel:
    // index 1 gives 0xFFCCFF, index 108 gives 0xFFFF66 and index 214 gives 0x003300.
    if (i < 215)
        return (kLevels[(i % 108) / 18] << 16) | (kLevels[i % 6] << 8) | kLevels[3 * (i / 108) + (i % 18) / 6];
    // Indexes 215 to 229 take the fixed colours in order; indexes from 230 upwards give black.
    return i < 230 ? kFixed[i - 215] : 0;
}

// Any depth other than 1, 2 or 4, including 16, gets the 256-entry table.
const HALColorTable* PrvDefaultColorTable(uint32_t depth) {
    switch (depth) {
        case 1: return Defaults().depth1.Get();
        case 2: return Defaults().depth2.Get();
        case 4: return Defaults().depth4.Get();
        default: return Defaults().depth8.Get();
    }
}

// A missing or empty screen table falls back to the 8-bit default, so callers always get a table.
const HALColorTable* PrvScreenColorTable() {
    const HALColorTable* table = PrvScreenMgrColorTable();
    return table && table->count ? table : PrvDefaultColorTable(8);
}

// The bitmap's own non-empty table comes first. Next is the screen's table, for bitmaps of depth 8
// or less that are the screen, or are 8-bit while the screen is too. Otherwise the default for the
// bitmap's depth is used.
const HALColorTable* PrvBitmapColorTable(const HALBitmap& bitmap) {
    if (bitmap.colorTable && bitmap.colorTable->count) return bitmap.colorTable;
    const HALColorTable* screen = PrvScreenMgrColorTable();
    if (screen && screen->count && bitmap.pixelSize <= 8 &&
        ((bitmap.flags & kBitmapIsScreen) || (bitmap.pixelSize == 8 && PrvScreenMgrDepth() == 8)))
        return screen;
    return PrvDefaultColorTable(bitmap.pixelSize);
}

// Marks the screen table as unclassified, so the next match against it runs Classify again.
void PrvScreenTableChanged() { gTableState = 1; }

// Stays false until a match against the screen's table has classified it; a standard table with
// any custom entry also gives false.
bool PrvScreenHasStandardTable() { return *TableState() == 0 && gCustomEntryMask == 0; }

uint16_t PrvColorTo565(const HALColorEntry& c, uint8_t format) {
    // Keeps the top 5, 6 and 5 bits of red, green and blue: pure red gives 0xF800.
    auto v = static_cast<uint16_t>(((c.red & 0xF8) << 8) | ((c.green & 0xFC) << 3) | (c.blue >> 3));
    // Format 2 keeps this byte order; any other format swaps the two bytes, so pure red becomes
    // 0x00F8.
    return format == 2 ? v : static_cast<uint16_t>((v >> 8) | (v << 8));
}

// Repeats the pixel value across a 16-bit word for filling: at depth 4 value 5 gives 0x5555, and
// at depth 2 value 2 gives 0xAAAA.
uint16_t PrvColorWord(uint32_t value, uint32_t depth) {
    switch (depth) {
        case 1: return value ? 0xFFFF : 0;
        case 2: return static_cast<uint16_t>((value & 3) * 0x5555);
        case 4: return static_cast<uint16_t>((value & 15) * 0x1111);
        case 8: return static_cast<uint16_t>((value & 0xFF) * 0x0101);
        default: return static_cast<uint16_t>(value);
    }
}

uint32_t PrvColorValue(uint8_t index, const HALColorEntry& rgb, const HALBitmap& destination) {
    if (destination.pixelSize == 16) return PrvColorTo565(rgb, destination.pixelFormat);
    // At depth 1 every non-zero index is the set pixel (black); deeper indexes keep their low bits.
    if (destination.pixelSize == 1) return index != 0 ? 1 : 0;
    // At depth 2, index 7 is masked with 3 and becomes 3.
    return destination.pixelSize < 8 ? index & ((1u << destination.pixelSize) - 1) : index;
}

// Rewrites the index of each entry in place and returns 0 on every path; a null table means the
// screen's table.
uint16_t HALColorRGBToIndex(uint16_t count, HALColorEntry* entries, const HALColorTable* table) {
    if (!entries || count == 0) return 0;
    const HALColorTable* screen = PrvScreenColorTable();
    if (!table) table = screen;
    uint32_t n = TableCount(table);
    if (n == 0) return 0;
    // Only the screen's own table is classified, and only a table known to be standard takes the
    // fast match, so that another 256-entry table is never matched as if it were standard.
    uint8_t* state = TableState();
    bool isScreen = table == screen;
    if (isScreen && *state == 1 && n == 256) Classify(table);
    bool standard = n == 256 && ((isScreen && *state == 0) || table == PrvDefaultColorTable(8));
    Greys greys = Greys::Unknown;
    for (uint32_t k = 0; k < count; ++k) {
        HALColorEntry& e = entries[k];
        // An index that already names an entry of the wanted colour is kept, so no search is made
        // for it.
        if (e.index < n && SameColour(table->entries[e.index], e)) continue;
        // The table's last entry is tested before any search and wins over an earlier entry of the
        // same colour.
        if (SameColour(table->entries[n - 1], e)) e.index = static_cast<uint8_t>(n - 1);
        else if (!standard) e.index = SearchMatch(table, n, e, &greys);
        else e.index = FastMatch(table, e);
    }
    return 0;
}
KEZ_SLOT(HALColorRGBToIndex, HALColorRGBToIndex)

uint8_t PrvRGB565ToIndex(uint16_t rgb565, const HALColorTable* table) {
    // Widens each field to 8 bits by repeating its top bits: red 31 gives 248 | 7 = 255, red 16
    // gives 128, and green 63 gives 252 | 3 = 255.
    uint32_t r5 = rgb565 >> 11, g6 = (rgb565 >> 5) & 63, b5 = rgb565 & 31;
    HALColorEntry e{0, static_cast<uint8_t>((r5 << 3) | (r5 & 7)), static_cast<uint8_t>((g6 << 2) | (g6 & 3)),
                    static_cast<uint8_t>((b5 << 3) | (b5 & 7))};
    HALColorRGBToIndex(1, &e, table);
    return e.index;
}

// Clears the custom-entry mask but leaves gTableState as it was.
void HALDrawResetState() {
    gCustomEntryMask = 0;
    PrvLowLevelInit();
}
KEZ_SLOT(HALDrawResetState, HALDrawResetState)

uint32_t HALDrawGetPixel(const HALBitmap* bitmap, uint16_t x, uint16_t y, uint8_t asIndex) {
    // Invalid, compressed or out-of-range requests all return 0, the same as a pixel whose value
    // is 0.
    if (!bitmap || !PrvBitmapDrawable(*bitmap) || (bitmap->flags & kBitmapCompressed)) return 0;
    if (x >= PrvBitmapUsableWidth(*bitmap) || y >= bitmap->height) return 0;
    const uint8_t* row = static_cast<const uint8_t*>(bitmap->bits) + size_t{y} * bitmap->rowBytes;
    uint32_t v = PixelGet(row, x, bitmap->pixelSize, bitmap->pixelFormat);
    // Depths other than 16 return the stored value whatever asIndex says.
    if (bitmap->pixelSize != 16) return v;
    // The value is brought into format-2 byte order before it is returned or matched.
    if (bitmap->pixelFormat != 2) v = ((v >> 8) | (v << 8)) & 0xFFFF;
    if (!asIndex) return v;
    const HALColorTable* table =
        bitmap->colorTable && bitmap->colorTable->count ? bitmap->colorTable : PrvScreenColorTable();
    return PrvRGB565ToIndex(static_cast<uint16_t>(v), table);
}
KEZ_SLOT(HALDrawGetPixel, HALDrawGetPixel)

void HALDrawPixels(HALDrawState* state, uint16_t count, const int16_t* points, uint16_t size) {
    // Each point becomes a size-by-size square whose top-left corner is at the point, all filled
    // with the same filler and clip.
    if (count == 0 || !state || !state->destination || !points || !PrvDestinationReady(*state->destination)) return;
    RowFillerType filler;
    PrvBuildRowFiller(*state, &filler);
    ClipRect clip = PrvStateClip(*state);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t x = points[2 * i], y = points[2 * i + 1];
        PrvFillRectangle(*state, clip, filler, x, y, x + size, size);
    }
}
KEZ_SLOT(HALDrawPixels, HALDrawPixels)

void HALDrawLine(HALDrawState* state, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t penSize) {
    if (!state || !state->destination || !PrvDestinationReady(*state->destination)) return;
    RowFillerType filler;
    PrvBuildRowFiller(*state, &filler);
    ClipRect clip = PrvStateClip(*state);
    // The endpoints are swapped when needed, so the walk always starts from the left end.
    int32_t ax = x1, ay = y1, bx = x2, by = y2, pen = penSize;
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // Vertical and horizontal lines are a single rectangle that reaches pen pixels past the far
    // end: (2,5) to (2,1) with pen 3 fills columns 2 to 4 and rows 1 to 7.
    if (ax == bx || ay == by) {
        if (ay > by) std::swap(ay, by);
        PrvFillRectangle(*state, clip, filler, ax, ay, bx + pen, by + pen - ay);
        return;
    }
    // Runs are filled without reports; the area they covered is reported once at the end.
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    auto run = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        // The false argument fills without reporting; the report is made once after the walk.
        PrvFillRectangle(*state, clip, filler, l, t, r, b - t, false);
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    };
    int32_t dx = bx - ax, dy = by - ay, ady = std::abs(dy);
    // A Bresenham walk: the error grows by twice the minor extent per step, and a run ends and the
    // minor coordinate moves when it reaches zero, or at the last step.
    if (ady >= dx) {
        // Steep: walk rows from the upper end, one column pen wide per run.
        int32_t x = dy > 0 ? ax : bx, y = dy > 0 ? ay : by, step = dy > 0 ? 1 : -1;
        // From (0,0) to (1,4) with pen 1: error starts at -4, reaches 0 at row 1, giving column 0
        // for rows 0 to 1, and the last row closes column 1 for rows 2 to 4.
        int32_t end = (dy > 0 ? by : ay) + pen, error = -ady, start = y;
        for (; y < end; ++y) {
            error += 2 * dx;
            if (error >= 0 || y == end - 1) {
                run(x, start, x + pen, y + 1);
                x += step;
                error -= 2 * ady;
                start = y + 1;
            }
        }
    } else {
        // Shallow: walk columns from the left end, one row pen tall per run.
        int32_t y = ay, step = dy > 0 ? 1 : -1, end = bx + pen, error = -dx, start = ax;
        for (int32_t x = ax; x < end; ++x) {
            error += 2 * ady;
            if (error >= 0 || x == end - 1) {
                run(start, y, x + 1, y + pen);
                y += step;
                error -= 2 * dx;
                start = x + 1;
            }
        }
    }
    // The bounding box of all runs is cut to the clip and the destination before reporting, and
    // nothing is reported if it is empty.
    left = std::max({left, clip.left, 0});
    top = std::max({top, clip.top, 0});
    right = std::min({right, clip.right, static_cast<int32_t>(state->destination->width)});
    bottom = std::min({bottom, clip.bottom, static_cast<int32_t>(state->destination->height)});
    if (right > left && bottom > top) PrvReportScreenRect(*state->destination, left, top, right, bottom);
}
KEZ_SLOT(HALDrawLine, HALDrawLine)

uint16_t HALDrawRectangle(HALDrawState* state, const HALRect* rect, uint16_t cornerRadius, uint16_t frameWidth) {
    if (!state || !state->destination || !rect || !PrvDestinationReady(*state->destination)) return 0;
    RowFillerType filler;
    PrvBuildRowFiller(*state, &filler);
    ClipRect clip = PrvStateClip(*state);
    // Right and bottom are exclusive edges, one past the last pixel.
    int32_t left = rect->x, top = rect->y, right = left + rect->width, bottom = top + rect->height;
    int32_t r = cornerRadius, f = frameWidth;
    auto fill = [&](int32_t l, int32_t t, int32_t rr, int32_t b) {
        PrvFillRectangle(*state, clip, filler, l, t, rr, b - t);
    };
    if (r == 0) {
        if (f == 0) {
            fill(left, top, right, bottom);
        } else {
            // The top and bottom bands span the full width and the sides fill only between them,
            // so no pixel is filled twice.
            fill(left, top, right, top + f);
            fill(left, top + f, left + f, bottom - f);
            fill(right - f, top + f, right, bottom - f);
            fill(left, bottom - f, right, bottom);
        }
        return 0;
    }
    // The quarter circle of radius r by the midpoint algorithm: e[y] is the circle's x at row y.
    uint16_t fixed[25];
    std::unique_ptr<uint16_t[]> heap;
    uint16_t* e = fixed;
    // Radii up to 24 use the fixed buffer of r + 1 entries; if a larger buffer cannot be
    // allocated, nothing is drawn.
    if (r > 24) {
        heap.reset(new (std::nothrow) uint16_t[static_cast<size_t>(r) + 1]);
        if (!heap) return 0;
        e = heap.get();
    }
    std::fill(e, e + r + 1, uint16_t{0});
    {
        int32_t x = r, y = 0, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
        while (y < x) {
            e[y] = static_cast<uint16_t>(x);
            if (d >= 0) {
                // Each step also writes the mirrored octant, so e is filled for all rows 0 to r.
                e[x] = static_cast<uint16_t>(y);
                d += dSE;
                dE += 2;
                dSE += 4;
                --x;
            } else {
                d += dE;
                dE += 2;
                dSE += 2;
            }
            ++y;
        }
        // For r = 3 the loop gives e = {3, 3, 2, 1}.
        e[x] = static_cast<uint16_t>(y);
    }
    if (f == 0) {
        fill(left, top + r, right, bottom - r);
        for (int32_t k = 0; k < r; ++k) {
            // Each row takes the smaller of its own x and one more than the next row's x; for r =
            // 3 the rows from the middle band outward get insets 3, 3 and 2.
            int32_t inset = std::min<int32_t>(e[k], e[k + 1] + 1);
            fill(left + r - inset, top + r - k - 1, right - r + inset, top + r - k);
            fill(left + r - inset, bottom - r + k, right - r + inset, bottom - r + k + 1);
        }
        return 0;
    }
    // T, B, L and R are the corners of the frame's inner edge, inset by the radius plus the frame
    // width less one.
    int32_t T = top + r + f - 1, B = bottom - r - f + 1, L = left + r + f - 1, R = right - r - f + 1;
    fill(left, T + 1, left + f, B - 1);
    fill(right - f, T + 1, right, B - 1);
    for (int32_t k = 0; k < r + f; ++k) {
        // The outer edge follows the circle shifted outward by the frame width, so its row index
        // lags k by f - 1 and stays at zero for the first rows.
        int32_t outer = f + e[std::max(k - f + 1, 0)] - 1;
        if (k < r) {
            int32_t inner = std::min<int32_t>(e[k], e[k + 1] + 1) - 1;
            for (int32_t row : {T - k, B + k - 1}) {
                fill(L - outer, row, L - inner, row + 1);
                fill(R + inner, row, R + outer, row + 1);
            }
        } else {
            // Rows past the arc, in the last f rows, are drawn as full-width spans that close the
            // top and bottom edges.
            fill(L - outer, T - k, R + outer, T - k + 1);
            fill(L - outer, B + k - 1, R + outer, B + k);
        }
    }
    return 0;
}
KEZ_SLOT(HALDrawRectangle, HALDrawRectangle)

uint16_t HALDrawGetNextDensity(uint16_t* density) {
    // Steps through 72, 108 and 144, starting from 0; after 144 it writes 0 again. A null pointer
    // or any other value returns 0xFFFF and leaves *density unchanged.
    if (!density) return 0xFFFF;
    switch (*density) {
        case 0: *density = 72; return 0;
        case 72: *density = 108; return 0;
        case 108: *density = 144; return 0;
        case 144: *density = 0; return 0;
        default: return 0xFFFF;
    }
}
KEZ_SLOT(HALDrawGetNextDensity, HALDrawGetNextDensity)

}  // namespace kez
