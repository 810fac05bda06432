// Text drawing (export slot 177): a run of characters of an OS font drawn into the destination of
// a drawing state at the destination's density, from the font's image for that density or from
// its 72-dpi glyphs enlarged by 2 or by 3/2, in batches of glyph runs handed to the 1-bit run
// drawer, with an optional underline.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kez/src/HALDraw.h"
#include "kez/src/HALScreenMgr.h"
#include "kez/src/KezModule.h"

namespace kez {
namespace {

using vantor::HALFont;
using vantor::HALFontDensity;

constexpr uint32_t kStripWidth = 64;  // pixels of the enlarged-glyph strip
// Eight bytes per strip row, and each strip row has the same length, so a run that points into the
// strip uses this as its row stride.
constexpr uint32_t kStripRowBytes = kStripWidth / 8;
// Most runs gathered before DrawBatch must be called; both the enlarged path and the direct path
// flush at this count.
constexpr uint32_t kBatch = 50;

// Reads a 16-bit font field at any byte offset in native byte order; memcpy means the offset need
// not be aligned.
uint16_t U16(const void* base, size_t offset) {
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 2);
    return v;
}

// One glyph slice: bits [offset, offset + width) of each row of its image. When blankColumns is
// set and the run's last pixel x is a multiple of 3, DrawBatch adds one blank pixel after it.
struct Run {
    const uint8_t* image;
    uint32_t rowBytes;
    uint32_t imageRows;  // rows the image holds; rows below are drawn blank
    uint32_t offset;
    uint32_t width;
    bool blankColumns;
};

// The glyph image of one font at the density drawn.
struct FontImage {
    const HALFont* font = nullptr;
    const uint8_t* image = nullptr;
    const uint8_t* locations = nullptr;
    uint32_t rowBytes = 0, rows = 0, density = 72;
    bool enlarge = false, blankColumns = false;
};

// Holds the state of one HALDrawChars call, shared by DrawBatch and the main loop. A batch's runs
// may point into strip, so strip is only rewritten from column 0 after DrawBatch has drawn them.
struct Text {
    HALDrawState* state;
    HALBitmap* dest;
    const HALDrawAttributes* a;
    ClipRect clip;
    int32_t y, height;
    uint32_t shift;
    bool draw72;
    std::vector<Run> runs;
    int32_t batchX;  // pen x at the batch's first run
    std::unique_ptr<uint8_t[]> strip;
    uint32_t stripRows = 0, stripUsed = 0;
    bool failed = false;
    // These widen over every batch that reaches the screen.
    int32_t reportLeft = INT32_MAX, reportRight = INT32_MIN;

    // Draws the gathered runs from batchX; returns the pen x after them.
    int32_t DrawBatch() {
        int32_t pen = batchX;
        if (runs.empty()) return pen;
        // Rows above the clip or the bitmap are skipped (the glyphs' first row drawn moves down);
        // rows below either are cut.
        int32_t firstRow = std::max({0, clip.top - y, -y});
        int32_t lastRow = std::min({height, clip.bottom - y, static_cast<int32_t>(dest->height) - y});
        int32_t top = y + firstRow, rows = lastRow - firstRow;
        // These are the background and text colours as words at the destination depth. They are
        // passed to the blit setup as colour0 and colour1.
        uint16_t back = PrvColorWord(PrvColorValue(a->backIndex, a->backColor, *dest), dest->pixelSize);
        uint16_t text = PrvColorWord(PrvColorValue(a->textIndex, a->textColor, *dest), dest->pixelSize);
        int32_t start = pen;
        if (rows > 0 && PrvBitmapDrawable(*dest)) {
            MonoBlitType blit;
            uint8_t* row = static_cast<uint8_t*>(dest->bits) + static_cast<size_t>(top) * dest->rowBytes;
            PrvMonoBlitSetup(a->transferMode, *dest, row, static_cast<uint32_t>(dest->height - top), 0, back, text, &blit);
            static const uint8_t kBlank[kStripRowBytes + 1] = {};
            for (const Run& run : runs) {
                int32_t x = pen, offset = static_cast<int32_t>(run.offset), width = static_cast<int32_t>(run.width);
                // Example: x = 10 and width 6 give a last pixel of 15, and 15 % 3 == 0, so the pen
                // moves 7.
                bool blank = run.blankColumns && (x + width - 1) % 3 == 0;
                pen += width + (blank ? 1 : 0);
                // A run wholly left of the clip is not drawn but still moves the pen.
                if (x + width <= clip.left) continue;
                if (x < clip.left) {
                    offset += clip.left - x;
                    width -= clip.left - x;
                    x = clip.left;
                }
                int32_t room = clip.right - x;
                // The run starts at or past the clip's right edge. The pen stops at its start and
                // the rest of the batch is dropped.
                if (room <= 0) {
                    pen = x;
                    break;
                }
                width = std::min(width, room);
                // Counts the image rows that fall in the drawn band. Example: imageRows 16,
                // firstRow 3 and rows 20 give 13 image rows, then 7 blank rows.
                int32_t imageRows = std::clamp(static_cast<int32_t>(run.imageRows) - firstRow, 0, rows);
                if (imageRows > 0)
                    PrvMonoBlitRun(blit, run.image + static_cast<size_t>(firstRow) * run.rowBytes, run.rowBytes, offset, x,
                                   width, imageRows);
                // Rows below the image are painted from the zero-filled kBlank with a row stride
                // of 0, in pieces of at most 64 pixels.
                if (imageRows < rows) {
                    MonoBlitType below = blit;
                    below.firstRow = blit.firstRow + static_cast<size_t>(imageRows) * dest->rowBytes;
                    below.rows = blit.rows - static_cast<uint32_t>(imageRows);
                    for (int32_t done = 0; done < width; done += kStripWidth)
                        PrvMonoBlitRun(below, kBlank, 0, 0, x + done, std::min<int32_t>(kStripWidth, width - done),
                                       rows - imageRows);
                }
                // The blank column covers every band row, but only when it lies left of the clip's
                // right edge.
                if (blank && x + width < clip.right) PrvMonoBlitRun(blit, kBlank, 0, 0, x + width, 1, rows);
            }
            int32_t right = std::min(pen, clip.right);
            if (right > start) {
                reportLeft = std::min(reportLeft, start);
                reportRight = std::max(reportRight, right);
                PrvReportScreenRect(*dest, std::max(start, clip.left), top, right, top + rows);
            }
        } else {
            // Nothing can be drawn. The pen still advances by the same blank-column rule, so the
            // next batch and the underline keep their positions.
            for (const Run& run : runs) pen += static_cast<int32_t>(run.width) + (run.blankColumns && (pen + static_cast<int32_t>(run.width) - 1) % 3 == 0 ? 1 : 0);
        }
        runs.clear();
        stripUsed = 0;
        batchX = pen;
        return pen;
    }

    // Allocates the strip once per call with height + 1 zeroed rows. It returns false when the
    // nothrow allocation fails.
    bool EnsureStrip() {
        if (strip) return true;
        stripRows = static_cast<uint32_t>(height) + 1;
        strip.reset(new (std::nothrow) uint8_t[stripRows * kStripRowBytes]);
        if (!strip) return false;
        std::memset(strip.get(), 0, stripRows * kStripRowBytes);
        return true;
    }
};

// Picks the image, location table, row length and row count for one font. When the font has a
// density table, it returns the entry for the wanted density; otherwise it returns the 72-dpi
// image stored in the font itself.
FontImage SelectImage(const HALFont* font, uint32_t density, bool draw72, bool noBlankColumns, uint32_t shift) {
    FontImage f;
    f.font = font;
    const auto* base = reinterpret_cast<const uint8_t*>(font);
    uint32_t rowWords = font->rowWords, rectHeight = font->rectHeight;
    if (font->fontType & vantor::kFontHasDensities) {
        // Text drawn at its 72-dpi size takes the font's 72-dpi image from the table as well.
        uint32_t wanted = draw72 ? 72 : density;
        uint16_t count = U16(base, 28);
        const auto* entries = reinterpret_cast<const HALFontDensity*>(base + 32);
        // Entry 0 is the default. When several entries match, the last matching entry wins.
        int32_t chosen = count ? 0 : -1;
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].density == wanted) chosen = static_cast<int32_t>(i);
        // The location table follows the 8-byte density entries.
        f.locations = base + 32 + 8u * count;
        if (chosen >= 0) {
            HALFontDensity e;
            std::memcpy(&e, entries + chosen, sizeof e);
            f.image = base + e.imageOffset;
            f.density = e.density;
        } else {
            // With no entries, the image stored at offset 26 is used at 72 dpi.
            f.image = base + 26;
        }
    } else {
        f.image = base + 26;
        // Locations follow the image, whose byte size is kept to 16 bits.
        f.locations = f.image + ((rowWords * 2 * rectHeight) & 0xFFFF);
    }
    // Example: rowWords 5 gives rowBytes 16, and rectHeight 11 gives 16 rows.
    if (f.density == 108) {
        f.rowBytes = 2 * ((3 * rowWords + 1) / 2);  // 2 x floor(1.5 x row words + 0.75)
        f.rows = (3 * rectHeight) / 2;
        f.blankColumns = !noBlankColumns;
    } else {
        // A 144-dpi image is addressed at the 72-dpi layout scaled by the text's shift: on a
        // 144-dpi destination its rows are twice as long.
        if (f.density != 144) f.density = 72;
        f.rowBytes = f.density == 144 ? (2 * rowWords) << shift : 2 * rowWords;
        f.rows = f.density == 144 ? rectHeight * 2 : rectHeight;
    }
    // Enlarging is chosen only when a 108 or 144-dpi destination must use the font's 72-dpi image.
    f.enlarge = density != 72 && f.density == 72 && !draw72 && (density == 108 || density == 144);
    return f;
}

}  // namespace

void HALDrawChars(HALDrawState* state, int16_t x, int16_t y, const uint8_t* chars, int16_t length, const void* font,
                  const void* fontMap, vantor::HALDrawCharsCallback callback) {
    // Empty, null or negative-length input draws nothing.
    if (!state || !state->destination || !chars || length <= 0 || !font) return;
    if (!PrvDestinationReady(*state->destination)) return;
    static const HALDrawAttributes kNone{};
    Text t{};
    t.state = state;
    t.dest = state->destination;
    t.a = state->attributes ? state->attributes : &kNone;
    t.clip = PrvStateClip(*state);
    t.y = y;
    // With a font map, the map supplies the metrics and font is a table of font pointers selected
    // by the map's entries.
    const auto* metrics = static_cast<const HALFont*>(fontMap ? fontMap : font);
    const auto* const* fontTable = fontMap ? static_cast<const HALFont* const*>(font) : nullptr;
    uint32_t density = t.dest->density;
    t.draw72 = (t.a->textFlags & 0x02) != 0;
    t.shift = density == 144 && !t.draw72 ? 1 : 0;
    // Example: ascent 9, descent 2 and leading 1 give 13 + 3 + 1 = 17 rows, because each part is
    // scaled and floored separately.
    if (density == 108 && !t.draw72)
        t.height = (3 * metrics->ascent) / 2 + (3 * metrics->descent) / 2 + (3 * metrics->leading) / 2;
    else
        t.height = (int32_t{metrics->rectHeight} + metrics->leading) << t.shift;
    // Returns when the text's band of rows misses the clip vertically.
    if (!(t.y < t.clip.bottom && t.clip.top <= t.y + t.height)) return;
    t.batchX = x;
    int32_t pen = x;
    const HALFont* current = nullptr;
    FontImage image;
    // Each map entry is 4 bytes per character byte and starts at offset 26. Byte 1 marks a lead
    // byte; bytes 2–3 index the font table.
    const uint8_t* mapEntries = fontMap ? static_cast<const uint8_t*>(fontMap) + 26 : nullptr;
    int32_t at = 0;

    while (at < length && pen < t.clip.right && !t.failed) {
        const HALFont* f = static_cast<const HALFont*>(font);
        uint32_t character = chars[at++];
        if (mapEntries) {
            const uint8_t* entry = mapEntries + 4 * character;
            f = fontTable[U16(entry, 2)];
            // A lead byte takes the next byte too when the combined code is in the font's range or
            // the callback accepts it. Otherwise it is drawn alone.
            if (entry[1] == 2 && at < length) {
                uint32_t two = (character << 8) | chars[at];
                bool inFont = f && two >= f->firstChar && two <= f->lastChar;
                if (inFont || (callback && callback(static_cast<uint16_t>(two)))) {
                    character = two;
                    ++at;
                }
            }
        }
        // A character whose font is null draws nothing and leaves the pen where it is.
        if (!f) continue;
        // A font change flushes the batch. The pen is taken from DrawBatch, because DrawBatch
        // counts the blank columns that the loop's own pen misses.
        if (f != current) {
            pen = t.DrawBatch();
            current = f;
            image = SelectImage(f, density, t.draw72, (t.a->textFlags & 0x04) != 0, t.shift);
        }
        uint32_t glyphs = f->lastChar >= f->firstChar ? f->lastChar - f->firstChar + 1u : 0;
        // A code outside [firstChar, lastChar] uses the glyph at index glyphs. The same glyph is
        // used below for an empty or inverted location pair.
        uint32_t index = character >= f->firstChar && character <= f->lastChar ? character - f->firstChar : glyphs;
        auto location = [&](uint32_t i) { return uint32_t{U16(image.locations, 2 * size_t{i})}; };
        uint32_t offset = location(index), end = location(index + 1);
        if (end <= offset) {
            index = glyphs;
            offset = location(index);
            end = location(index + 1);
        }
        uint32_t width = end > offset ? end - offset : 0;
        if (image.density == 108) {
            // Multiplying by 0x18000 and shifting right by 16 gives ×1.5, floored. Example: offset
            // 7 becomes 10 and width 5 becomes 7.
            offset = (offset * 0x18000u) >> 16;
            width = (width * 0x18000u) >> 16;
        }
        // A glyph reaches no further than its image row.
        uint32_t rowBits = image.rowBytes * 8;
        // The location table is in 72-dpi units: glyphs drawn from an image of their own (other
        // than 108 dpi, scaled above) are placed at the destination's scale.
        if (!image.enlarge && image.density != 108 && t.shift) {
            // On a 144-dpi destination, a 72 or 144-dpi image's offset and width double.
            offset <<= t.shift;
            width <<= t.shift;
        }
        if (image.enlarge) {
            // If the strip cannot be allocated, drawing stops and the underline is skipped.
            if (!t.EnsureStrip()) {
                t.failed = true;
                break;
            }
            if (offset >= rowBits) continue;
            width = std::min(width, rowBits - offset);
            bool doubled = density == 144;
            // Enlarged glyphs wider than the strip go in pieces that each fit it.
            uint32_t piece = doubled ? kStripWidth / 2 : 42;
            // Caps the source rows so that the enlarged rows fit in the strip. Example: height 24
            // gives 25 strip rows, so at most 12 source rows doubled or 16 source rows enlarged by
            // 3/2.
            uint32_t glyphRows = std::min<uint32_t>(f->rectHeight, doubled ? t.stripRows / 2 : (t.stripRows * 2) / 3);
            for (uint32_t from = 0; from < width; from += piece) {
                uint32_t w = std::min(piece, width - from);
                uint32_t enlarged = doubled ? 2 * w : (3 * w + 1) / 2;
                // A flush empties the strip, so the piece then starts at column 0.
                if (t.stripUsed + enlarged > kStripWidth || t.runs.size() >= kBatch) pen = t.DrawBatch();
                // The enlargers only OR bits in, so the piece's strip columns are cleared first on
                // every strip row.
                for (uint32_t r = 0; r < t.stripRows; ++r)
                    for (uint32_t k = t.stripUsed; k < t.stripUsed + enlarged; ++k)
                        t.strip[r * kStripRowBytes + k / 8] &= static_cast<uint8_t>(~(0x80u >> (k % 8)));
                if (doubled)
                    PrvEnlargeGlyph2x(image.image, image.rowBytes, offset + from, w, glyphRows, t.strip.get(),
                                      kStripRowBytes, t.stripUsed);
                else
                    PrvEnlargeGlyph3Halves(image.image, image.rowBytes, offset + from, w, glyphRows, t.strip.get(),
                                           kStripRowBytes, t.stripUsed);
                // Glyphs enlarged by 3/2 always take the blank column; text flag 0x04 concerns
                // only fonts drawn from their own 108-dpi image.
                t.runs.push_back({t.strip.get(), kStripRowBytes, t.stripRows, t.stripUsed, enlarged, !doubled});
                t.stripUsed += enlarged;
                // The pen moves by the enlarged width. A blank column that DrawBatch adds is
                // counted when the batch is flushed.
                pen += static_cast<int32_t>(enlarged);
            }
            continue;
        }
        if (offset >= rowBits) continue;
        width = std::min(width, rowBits - offset);
        // Direct runs point into the font's own image, so only the batch count forces a flush
        // here.
        if (t.runs.size() >= kBatch) pen = t.DrawBatch();
        t.runs.push_back({image.image, image.rowBytes, image.rows, offset, width, image.blankColumns});
        pen += static_cast<int32_t>(width);
    }
    // After this final flush, t.batchX holds the pen after the last run; the underline ends there.
    pen = t.DrawBatch();
    (void)pen;

    const HALDrawAttributes& a = *t.a;
    // The underline is skipped when the mode is 0 or when strip allocation failed.
    if (a.underlineMode == 0 || t.failed) return;
    int32_t from = x, to = t.batchX;
    int32_t row;
    // Example: rectHeight 12 gives h2 = 36, so the row is y + 16 with flag 0x08 and y + 17 without
    // it.
    if (density == 108 && !t.draw72) {
        uint32_t h2 = 3u * metrics->rectHeight;  // twice 1.5 x the glyph height
        row = y + static_cast<int32_t>((a.textFlags & 0x08) ? (h2 - 3) / 2 : (h2 - 2) / 2);
    } else {
        row = y + t.height - (1 << t.shift);
    }
    // The underline is two rows thick on a 144-dpi destination, even for text drawn at 72 dpi.
    int32_t band = density == 144 ? 2 : 1;
    // The underline is clipped to the clip rectangle, the bitmap's usable width and its rows.
    int32_t left = std::max({from, t.clip.left, 0}), right = std::min({to, t.clip.right,
                                                                       static_cast<int32_t>(PrvBitmapUsableWidth(*t.dest))});
    int32_t top = std::max({row, t.clip.top, 0}), bottom = std::min({row + band, t.clip.bottom, int32_t{t.dest->height}});
    if (right <= left || bottom <= top || !PrvBitmapDrawable(*t.dest)) return;
    uint32_t depth = t.dest->pixelSize;
    uint16_t textWord = PrvColorWord(PrvColorValue(a.textIndex, a.textColor, *t.dest), depth);
    uint16_t foreWord = PrvColorWord(PrvColorValue(a.foreIndex, a.foreColor, *t.dest), depth);
    bool doubleDensity = density == 144;
    for (int32_t r = top; r < bottom; ++r) {
        uint8_t* line = static_cast<uint8_t*>(t.dest->bits) + static_cast<size_t>(r) * t.dest->rowBytes;
        // When the 108-dpi text height differs from 1.5 × rectHeight, a pass first turns every
        // pixel of the row that is not the complement of white to white.
        if (density == 108 && !t.draw72 && (3 * metrics->rectHeight) / 2 != static_cast<uint32_t>(t.height)) {
            static const HALColorEntry kWhite{0, 255, 255, 255};
            uint16_t white = PrvColorWord(PrvColorValue(0, kWhite, *t.dest), depth);
            PrvDrawUnderlineRow(line, left, right - left, depth, 0, left - from, static_cast<uint16_t>(~white), white,
                                doubleDensity, t.dest->pixelFormat);
        }
        // Pixels already in the text colour are kept, and the rest take the fore colour. Mode 1
        // skips every other pixel (pairs at 144 dpi), with the pattern counted from x.
        PrvDrawUnderlineRow(line, left, right - left, depth, a.underlineMode == 1 ? 2 : 0, left - from, textWord,
                            foreWord, doubleDensity, t.dest->pixelFormat);
    }
    PrvReportScreenRect(*t.dest, left, top, right, bottom);
}
KEZ_SLOT(HALDrawChars, HALDrawChars)

}  // namespace kez
