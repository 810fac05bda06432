// The screen manager (export slots 89 to 97): the OS's screen bitmap over the display's frame
// buffer, the batching of changed areas into one dirty rectangle flushed through the display's
// update callback, locked updates, depth changes and the per-depth colour translation tables.
#include "kez/src/HALScreenMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kez/src/HALDisplay.h"
#include "kez/src/KezModule.h"

namespace kez {
namespace {

// The one record behind every entry point. The colour table that GetColorTable hands out is this
// record viewed from colorCount onward. The dirty rectangle is kept as left, top, right, bottom in
// dirty[0..3].
ScreenMgrRecord gRecord;
// Set only at the end of a successful Initialize. Until then every accessor answers null or 0, and
// every entry point except Initialize returns early.
bool gInitialised = false;

// Display attributes are written at their own widths; read each into a zeroed word.
bool Attr(uint16_t attribute, uint32_t* value) {
    *value = 0;
    // True only when the display call returns 0. The word is zeroed first, so an attribute
    // narrower than four bytes leaves its upper bytes at 0.
    return KEZ_CALL(HALDisplayGetAttributes, attribute, value) == 0;
}
// The success flag is dropped, so a failed read gives whatever the display left in a word that
// started at 0.
uint32_t Attr(uint16_t attribute) {
    uint32_t value;
    Attr(attribute, &value);
    return value;
}

// Depths 1, 2 and 4 give 2, 4 and 16 entries. Depth 8 and every deeper depth give 256; for
// example, depth 16 gives 256, not 65536.
uint32_t ColorCount(uint32_t depth) { return depth < 8 ? 1u << depth : 256; }

// The indirect pixel address after the last colour entry in use.
void WritePixelAddress() {
    ScreenMgrRecord& r = gRecord;
    auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.current));
    uint32_t count = std::min<uint32_t>(r.colorCount, 256);
    std::memcpy(reinterpret_cast<uint8_t*>(r.colors) + 4 * count, &address, 4);
    r.pixelAddress = address;
}

// An empty rectangle has left = width, top = height and right = bottom = 0. The first min/max in
// InvalidateRect therefore replaces it outright with the reported area.
void SetEmpty() {
    gRecord.dirty[0] = static_cast<int16_t>(gRecord.width);
    gRecord.dirty[1] = static_cast<int16_t>(gRecord.height);
    gRecord.dirty[2] = gRecord.dirty[3] = 0;
}
// Marks the whole screen dirty, from (0,0) to (width,height).
void SetFull() {
    gRecord.dirty[0] = gRecord.dirty[1] = 0;
    gRecord.dirty[2] = static_cast<int16_t>(gRecord.width);
    gRecord.dirty[3] = static_cast<int16_t>(gRecord.height);
}

// Clears height * rowBytes bytes: to 0 at depths up to 8 and to 0xFF above. A null buffer is
// ignored.
void FillPicture(uint8_t* buffer) {
    if (buffer) std::memset(buffer, gRecord.depth <= 8 ? 0 : 0xFF, size_t{gRecord.height} * gRecord.rowBytes);
}

// Attribute 25 is a mask in which bit depth-1 marks a supported depth; depth 16, for example,
// tests bit 15. Depth 0 and depths above 32 are refused before the shift, which would otherwise be
// out of range.
bool DepthSupported(uint32_t depth) {
    uint32_t mask = Attr(25);
    return depth >= 1 && depth <= 32 && (mask & (1u << (depth - 1)));
}

}  // namespace

ScreenMgrRecord* PrvScreenMgrRecord() { return gInitialised ? &gRecord : nullptr; }

const HALColorTable* PrvScreenMgrColorTable() {
    return gInitialised ? reinterpret_cast<const HALColorTable*>(&gRecord.colorCount) : nullptr;
}

uint32_t PrvScreenMgrDepth() { return gInitialised ? gRecord.depth : 0; }

bool PrvScreenMgrActive() { return gInitialised && gRecord.active; }

// Source depths 1, 2, 4 and 8 map to tables 0 to 3; any other depth gives null. The tables
// themselves stay null until the first SetPalette allocates them.
const uint16_t* PrvScreenMgrTranslation(uint32_t sourceDepth) {
    if (!gInitialised) return nullptr;
    switch (sourceDepth) {
        case 1: return gRecord.translation[0];
        case 2: return gRecord.translation[1];
        case 4: return gRecord.translation[2];
        case 8: return gRecord.translation[3];
        default: return nullptr;
    }
}

// Converts edge coordinates to origin and size; left 10 and right 30, for example, give width 20.
// Non-screen bitmaps, an inactive manager and empty or inverted rectangles are ignored.
void PrvReportScreenRect(const HALBitmap& destination, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!(destination.flags & kBitmapIsScreen) || !PrvScreenMgrActive()) return;
    if (right <= left || bottom <= top) return;
    KEZ_CALL(HALScreenMgrInvalidateRect, static_cast<int16_t>(left), static_cast<int16_t>(top),
             static_cast<int16_t>(right - left), static_cast<int16_t>(bottom - top));
}

// The bitmap describes whichever buffer is current, so during a locked update it points at the
// locked page. The colour-table flag is cleared, and the header size is 36 rather than the
// record's 24.
void PrvScreenMgrDrawingBitmap(HALBitmap* bitmap) {
    const ScreenMgrRecord& r = gRecord;
    *bitmap = HALBitmap{};
    bitmap->width = r.width;
    bitmap->height = r.height;
    bitmap->rowBytes = r.rowBytes;
    bitmap->flags = static_cast<uint16_t>(r.flags & ~kBitmapHasColorTable);
    bitmap->pixelSize = r.depth;
    bitmap->version = r.version;
    bitmap->headerSize = 36;
    bitmap->pixelFormat = r.pixelFormat;
    bitmap->density = r.density;
    bitmap->bits = r.current;
}

// busy is set to 1 by SetPalette and cleared to 0 by Initialize and by SetPalette's first-call
// allocation of the translation tables.
uint16_t HALScreenMgrIsIdle() { return gRecord.busy == 0; }
KEZ_SLOT(HALScreenMgrIsIdle, HALScreenMgrIsIdle)

uint16_t HALScreenMgrUpdateTimer(uint32_t) {
    ScreenMgrRecord& r = gRecord;
    // Nothing is flushed before initialisation, while inactive (including during a locked update),
    // or when the dirty area is empty on either axis. The result is always 0.
    if (!gInitialised || !r.active || r.dirty[0] >= r.dirty[2] || r.dirty[1] >= r.dirty[3]) return 0;
    if (r.updateCallback) r.updateCallback(&r);
    // Reset to empty only after the callback has read the rectangle from the record, so the next
    // invalidation starts a new batch.
    SetEmpty();
    r.tick = KEZ_CALL(HALTimeGetTicks);
    return 0;
}
KEZ_SLOT(HALScreenMgrUpdateTimer, HALScreenMgrUpdateTimer)

uint16_t HALScreenMgrInvalidateRect(int16_t x, int16_t y, int16_t width, int16_t height) {
    ScreenMgrRecord& r = gRecord;
    if (!gInitialised) return 0;
    // When nothing is pending on either axis, the time is recorded as the start of a new batch.
    if (r.dirty[0] >= r.dirty[2] && r.dirty[1] >= r.dirty[3]) r.tick = KEZ_CALL(HALTimeGetTicks);
    // A zero or negative size does not grow the area, but the flush attempt below still runs.
    if (width >= 1 && height >= 1) {
        // The far edge can overflow 16 bits: x 32000 plus width 1000 gives 33000, which is clamped
        // to 32767.
        auto clamp = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); };
        r.dirty[0] = std::min(r.dirty[0], x);
        r.dirty[1] = std::min(r.dirty[1], y);
        r.dirty[2] = std::max(r.dirty[2], clamp(int32_t{x} + width));
        r.dirty[3] = std::max(r.dirty[3], clamp(int32_t{y} + height));
    }
    // Every invalidation goes straight to the flush, so with an active callback each reported area
    // reaches the display at once.
    return KEZ_CALL(HALScreenMgrUpdateTimer, 0u);
}
KEZ_SLOT(HALScreenMgrInvalidateRect, HALScreenMgrInvalidateRect)

HALColorTable* HALScreenMgrGetColorTable() {
    return gInitialised ? reinterpret_cast<HALColorTable*>(&gRecord.colorCount) : nullptr;
}
KEZ_SLOT(HALScreenMgrGetColorTable, HALScreenMgrGetColorTable)

uint16_t HALScreenMgrInitialize(void** out, const HALColorTable* colorTable) {
    // Tables left by an earlier initialisation are freed before the reset below would lose their
    // pointers.
    for (uint16_t*& t : gRecord.translation) std::free(t);
    ScreenMgrRecord& r = gRecord;
    r = ScreenMgrRecord{};
    PrvStatusBarReset();
    uint32_t width = Attr(4), height = Attr(5), defaultDepth = Attr(9);
    // The display is forced to its default depth (attribute 9) if it differs, and the depth is
    // then read back.
    if (Attr(10) != defaultDepth) KEZ_CALL(HALDisplaySetAttributes, 10, defaultDepth);
    uint32_t depth = Attr(10), deepest = Attr(11);
    r.width = static_cast<uint16_t>(width);
    r.height = static_cast<uint16_t>(height);
    r.rowBytes = static_cast<uint16_t>(Attr(6));
    r.depth = static_cast<uint8_t>(depth);
    r.version = 0x83;
    r.headerSize = 24;
    r.flags = kBitmapHasColorTable | kBitmapIsScreen | kBitmapIndirect;
    // Depths above 8 set flag 0x20, as SetMode also does.
    if (depth >= 9) r.flags |= 0x20;
    r.pixelFormat = static_cast<uint8_t>(Attr(28));
    r.density = static_cast<uint16_t>(Attr(29));
    SetEmpty();

    uint32_t visible = 0, drawing = 0;
    // If the display reports a visible frame, drawing goes directly into the buffer at attribute
    // 16. Otherwise the manager allocates its own buffer and hands it to the display.
    if (Attr(14, &visible) && visible) {
        Attr(16, &drawing);
        r.current = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(drawing));
    } else {
        // The buffer is sized for the deepest depth: width 160, height 160 and deepest 16, for
        // example, give 160/8*160*16 = 51200 bytes. It is never smaller than rowBytes*height.
        size_t size = size_t{width} / 8 * height * deepest;
        r.current = static_cast<uint8_t*>(std::calloc(std::max<size_t>(size, size_t{r.rowBytes} * height), 1));
        // On this failure gInitialised keeps its earlier value and no table is set up.
        if (!r.current) return 0x2206;
        // Existing drawing-buffer contents are carried over; otherwise the new buffer starts
        // blank.
        if (Attr(16, &drawing) && drawing)
            std::memcpy(r.current, reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(drawing)),
                        size_t{height} * r.rowBytes);
        else
            FillPicture(r.current);
        KEZ_CALL(HALDisplaySetAttributes, 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.current)));
    }

    r.colorCount = static_cast<uint16_t>(ColorCount(depth));
    // A caller's table (at most 256 entries) goes to the display's palette and into the record.
    // colorCount still follows the depth, not the table's count.
    if (colorTable) {
        uint32_t count = std::min<uint32_t>(colorTable->count, 256);
        KEZ_CALL(HALDisplaySetPalette, 0, static_cast<uint16_t>(count),
                 reinterpret_cast<const uint8_t*>(colorTable->entries));
        std::memcpy(r.colors, colorTable->entries, 4 * count);
    } else if (depth <= 8) {
        // Without a table of its own the screen's table is the display's palette (the default
        // palette that screen start-up installs at depth 8), so that the colours drawing matches
        // against are the colours the window shows.
        KEZ_CALL(HALDisplayGetPalette, 0, r.colorCount, reinterpret_cast<uint8_t*>(r.colors));
    }
    PrvScreenTableChanged();
    r.busy = 0;
    r.saved = nullptr;
    KEZ_CALL(HALDrawResetState);
    // Flushing stays off unless the display supplies an update callback (attribute 24) and
    // supports the depth. Without a callback, UpdateTimer never flushes.
    r.active = 0;
    uint32_t callback = 0;
    if (Attr(24, &callback) && callback) {
        r.updateCallback = reinterpret_cast<void (*)(void*)>(static_cast<uintptr_t>(callback));
        r.active = DepthSupported(depth);
    }
    gInitialised = true;
    // Written once colorCount and current are final, since the word's offset depends on the first
    // and its value on the second.
    WritePixelAddress();
    if (out) *out = &r;
    return 0;
}
KEZ_SLOT(HALScreenMgrInitialize, HALScreenMgrInitialize)

// A locked update follows the display's lock protocol: the display freezes what the window shows
// and drawing goes on into the frame it returns, which becomes the current buffer.
void* HALScreenMgrBeginUpdate(uint8_t mode) {
    ScreenMgrRecord& r = gRecord;
    if (!gInitialised) return nullptr;
    uint8_t wasLocked = 0;
    // wasLocked reports a lock that was already held. The nested case returns the current buffer
    // without copying, clearing or saving anything.
    auto* page = static_cast<uint8_t*>(KEZ_CALL(HALDisplayLock, &r, &wasLocked));
    if (!page) return nullptr;
    if (wasLocked) return r.current;
    // Mode 0 keeps the picture by copying it into the new page. Any other mode starts from a blank
    // page and then has the input area redrawn.
    if (mode == 0) {
        if (page != r.current) std::memcpy(page, r.current, size_t{r.rowBytes} * r.height);
    } else {
        FillPicture(page);
    }
    // Flushes stop until EndUpdate, and a non-null saved marks an open update.
    r.active = 0;
    r.saved = r.current;
    r.current = page;
    WritePixelAddress();
    if (mode != 0) KEZ_CALL(HALRedrawInputArea, nullptr, 0);
    return page;
}
KEZ_SLOT(HALScreenMgrBeginUpdate, HALScreenMgrBeginUpdate)

uint16_t HALScreenMgrEndUpdate() {
    ScreenMgrRecord& r = gRecord;
    // Without an open update there is nothing to unlock, and 0 is returned.
    if (!gInitialised || !r.saved) return 0;
    uint16_t result = KEZ_CALL(HALDisplayUnlock, &r);
    // While lockDepth is non-zero, an outer lock still holds and the update stays open.
    if (r.lockDepth != 0) return result;
    r.saved = nullptr;
    if (result == 0 && r.updateCallback) {
        // After the last unlock succeeds, the whole screen is marked dirty and flushed at once
        // through the callback.
        SetFull();
        r.active = 1;
        KEZ_CALL(HALScreenMgrUpdateTimer, 0u);
    }
    return result;
}
KEZ_SLOT(HALScreenMgrEndUpdate, HALScreenMgrEndUpdate)

uint16_t HALScreenMgrSetMode(uint16_t depth) {
    ScreenMgrRecord& r = gRecord;
    if (!gInitialised) return 0xFFFF;
    // rowBytes and pixelFormat are re-read for the new depth; the buffer is not reallocated here.
    r.rowBytes = static_cast<uint16_t>(Attr(6));
    r.depth = static_cast<uint8_t>(depth);
    r.pixelFormat = static_cast<uint8_t>(Attr(28));
    r.flags = static_cast<uint16_t>(depth >= 9 ? r.flags | 0x20 : r.flags & ~0x20);
    uint32_t visible = 0, size = 0;
    // The visible frame is adopted only when attribute 15 is below twice the frame size. With
    // rowBytes 320 and height 160, for example, it must be under 102400.
    if (Attr(14, &visible) && visible && Attr(15, &size) && size < 2u * r.rowBytes * r.height) {
        auto* frame = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(visible));
        if (frame != r.current) KEZ_CALL(HALDisplaySetAttributes, 16, visible);
        r.current = frame;
        r.lockDepth = 0;
    }
    if (r.updateCallback) {
        // A supported depth blanks the picture and marks it fully dirty for the next flush; an
        // unsupported one stops flushing.
        if (DepthSupported(depth)) {
            FillPicture(r.current);
            SetFull();
            r.active = 1;
        } else {
            r.active = 0;
        }
    }
    r.colorCount = static_cast<uint16_t>(ColorCount(depth));
    WritePixelAddress();
    return 0;
}
KEZ_SLOT(HALScreenMgrSetMode, HALScreenMgrSetMode)

uint16_t HALScreenMgrSetPalette(uint16_t first, uint16_t count, uint16_t depth, const HALColorTable* searchTable,
                                const HALColorTable* const* tables) {
    ScreenMgrRecord& r = gRecord;
    if (!gInitialised) return 0xFFFF;
    // Marks the manager as not idle for HALScreenMgrIsIdle.
    r.busy = 1;
    uint16_t result = 0;
    // tables[4] is the new palette; tables[0] to tables[3] are the sources for the four
    // translation tables.
    const HALColorTable* palette = tables ? tables[4] : nullptr;
    if (palette) {
        // The new palette's entries from `first`, within the table and the 256 colours.
        uint32_t available = std::min<uint32_t>(palette->count, 256);
        // For example, first 250, count 20 and a 256-entry palette give n = min(20, 6) = 6. A
        // first entry at or past the table's end gives 0.
        uint32_t n = first < available ? std::min<uint32_t>(count, available - first) : 0;
        n = std::min<uint32_t>(n, 256u - std::min<uint32_t>(first, 256));
        result = KEZ_CALL(HALDisplaySetPalette, first, static_cast<uint16_t>(n),
                          reinterpret_cast<const uint8_t*>(palette->entries + first));
        for (uint32_t i = 0; i < n; ++i) r.colors[first + i] = palette->entries[first + i];
        PrvScreenTableChanged();
    }
    // The four tables (2, 4, 16 and 256 entries) are allocated on the first call only, kept across
    // calls, and freed by Initialize.
    if (!r.translation[0]) {
        static const uint32_t kSizes[] = {2, 4, 16, 256};
        for (int i = 0; i < 4; ++i) {
            r.translation[i] = static_cast<uint16_t*>(std::calloc(kSizes[i], 2));
            if (!r.translation[i]) return 0x2206;
        }
        r.busy = 0;
    }
    if (!tables) return result;
    // Room for 256 four-byte colour entries.
    auto* work = static_cast<HALColorEntry*>(std::malloc(1024));
    if (!work) return 0x2206;
    static const uint32_t kCounts[] = {2, 4, 16, 256};
    for (int i = 0; i < 4; ++i) {
        const HALColorTable* table = tables[i];
        if (!table) continue;
        // The count is capped by the table's slot count and by the source's own count; a 300-entry
        // source for tables[2], for example, yields 16.
        uint32_t n = std::min<uint32_t>(kCounts[i], std::min<uint32_t>(table->count, 256));
        // Above depth 8, entries are packed as 5-6-5 bits of red, green and blue. For example,
        // (255, 128, 0) gives 0xF800 | 0x0400 | 0 = 0xFC00.
        if (depth > 8) {
            for (uint32_t k = 0; k < n; ++k) {
                const HALColorEntry& e = table->entries[k];
                r.translation[i][k] =
                    static_cast<uint16_t>(((e.red & 0xF8) << 8) | ((e.green & 0xFC) << 3) | (e.blue >> 3));
            }
        } else {
            std::memcpy(work, table->entries, 4 * n);
            // At depth 8 or below, each colour takes the index that HALColorRGBToIndex leaves in
            // its work entry, matched against searchTable.
            KEZ_CALL(HALColorRGBToIndex, static_cast<uint16_t>(n), work, searchTable);
            for (uint32_t k = 0; k < n; ++k) r.translation[i][k] = work[k].index;
        }
    }
    std::free(work);
    return result;
}
KEZ_SLOT(HALScreenMgrSetPalette, HALScreenMgrSetPalette)

}  // namespace kez
