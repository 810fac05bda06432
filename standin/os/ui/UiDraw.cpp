/*
 * Draws the UI through Kez's drawing slots, either onto the screen or onto native bitmaps. A
 * single Screen object guarded by its mutex is set up lazily by Ready on the first drawing call.
 * It holds the screen bitmap, the shared draw attributes, the built font and a native version-3
 * record that stands for the screen; DrawForget makes the next call set everything up again.
 * Coordinates arrive in UI units and are multiplied by a scale into pixels: the screen width over
 * 160 for the screen, or a value from a bitmap's density. Screen calls such as FillRect and
 * DrawText set the attributes and draw directly, while Surface calls open an Open for their
 * target, set the pen, draw within its clip and reset the pen, all under the same lock.
 */
#include "standin/os/ui/UiDraw.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/NativeUi.h"
#include "standin/os/StandinOs.h"
#include "standin/os/ui/UiBitmap.h"

namespace vantor::os::ui {
namespace {

template <typename Sig, typename... Args>
auto Kez(uint16_t slot, Args... args) {
    return reinterpret_cast<Sig*>(KezTable()[slot])(args...);
}

uint32_t Attribute(uint16_t attribute) {
    // Stays 0 when Kez writes nothing. Ready refuses a zero width, height or bits value.
    uint32_t value = 0;
    Kez<kezsig::HALDisplayGetAttributes>(kezslot::HALDisplayGetAttributes, attribute, &value);
    return value;
}

// Glyphs of the printable ASCII characters, 7 rows of 5 pixels each (0x10 is the leftmost).
const uint8_t kGlyphs[95][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}, {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}, {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}, {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}, {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}, {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}, {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}, {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},
};

// The font record Kez draws from: header, a one-row strip of 6-pixel glyph cells (the missing
// glyph, a box, last) and the location table.
std::vector<uint8_t> MakeFont() {
    // There are 95 characters from space to tilde. The strip holds one more cell for the box, and
    // rowWords rounds the strip's pixel width up to whole 16-bit words.
    const uint16_t first = ' ', last = '~', count = last - first + 1;
    const uint16_t rowWords = ((count + 1) * kCharWidth + 15) / 16, height = kFontHeight;
    HALFont font{};
    font.firstChar = first;
    font.lastChar = last;
    font.maxWidth = kCharWidth;
    font.rectWidth = kCharWidth;
    font.rectHeight = height;
    font.ascent = 7;
    font.descent = 1;
    font.rowWords = rowWords;
    // After the header come the glyph image (rowWords words for each of the height rows) and then
    // count + 2 location entries of 2 bytes each: one per glyph, one for the box and one closing
    // entry after the box.
    std::vector<uint8_t> bytes(sizeof font + rowWords * 2u * height + 2u * (count + 2));
    std::memcpy(bytes.data(), &font, sizeof font);
    uint8_t* image = bytes.data() + sizeof font;
    auto set = [&](uint32_t x, uint32_t y) {
        // Pixels are packed most significant bit first: x 0 is bit 0x80 of the row's first byte,
        // and x 9 is bit 0x40 of its second byte.
        image[y * rowWords * 2 + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    };
    std::vector<uint16_t> locations;
    for (uint16_t c = 0; c < count; ++c) {
        locations.push_back(static_cast<uint16_t>(c * kCharWidth));
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                if (kGlyphs[c][y] & (0x10u >> x)) set(c * kCharWidth + x, y);
    }
    const uint32_t box = count * kCharWidth;
    locations.push_back(static_cast<uint16_t>(box));
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            if (y == 0 || y == 6 || x == 0 || x == 4) set(box + x, y);
    locations.push_back(static_cast<uint16_t>(box + kCharWidth));
    std::memcpy(image + rowWords * 2u * height, locations.data(), 2 * locations.size());
    return bytes;
}

struct Screen {
    std::mutex mutex;
    // tried records that set-up has run, so a failed set-up is not retried until DrawForget; ready
    // records whether it succeeded.
    bool tried = false, ready = false;
    uint32_t depth = 0;
    // Pixels per UI unit; stays 1 until set-up succeeds.
    int16_t scale = 1;
    HALBitmap bitmap{};
    HALDrawAttributes attributes{};
    HALDrawState state{};
    std::vector<uint8_t> font;
    // The screen as a native version-3 bitmap whose bits are held through a pointer.
    uint8_t native[sizeof(NativeBitmapV3) + 4] = {};
};

Screen& S() {
    static Screen screen;
    return screen;
}

}  // namespace

void DrawForget() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    // Only the flags are cleared. The next drawing call runs Ready in full again and re-reads the
    // display.
    s.tried = s.ready = false;
}

namespace {

void SetScreenBits(Screen& s) {
    // Writes the bitmap's bits value into the four bytes after the native header. This keeps the
    // native record in step after ScreenLock and ScreenUnlock change the bits.
    std::memcpy(s.native + sizeof(NativeBitmapV3), &s.bitmap.bits, 4);
}

// Sets the screen up once, with the lock held.
bool Ready(Screen& s) {
    // Later calls return the remembered outcome without touching Kez.
    if (s.tried) return s.ready;
    s.tried = true;
    // A Kez without its display and drawing slots (a test's) draws nothing.
    vantor::ModuleProc* kez = KezTable();
    if (!kez) return false;
    for (uint16_t slot :
         {kezslot::HALDisplayGetAttributes, kezslot::HALScreenMgrInitialize, kezslot::HALColorRGBToIndex,
          kezslot::HALDrawRectangle, kezslot::HALDrawLine, kezslot::HALDrawChars, kezslot::HALDrawBitmap})
        if (!kez[slot]) return false;
    // The screen starts at its configured depth, with the default palette at depth 8.
    if (kez[kezslot::HALScreenInit])
        Kez<kezsig::HALScreenInit>(kezslot::HALScreenInit, uint16_t{0}, uint16_t{0}, nullptr);
    uint32_t depth = Attribute(10);
    // Below depth 8 the screen's table and palette are greys from white at index 0 to black at the
    // last (the levels `Colour` gives); at depth 8 the screen manager takes the palette that
    // start-up installed, so that the table drawing matches against is what the window shows.
    std::vector<uint8_t> greys;
    if (depth == 1 || depth == 2 || depth == 4) {
        const auto count = static_cast<uint16_t>(1u << depth);
        greys.assign(4 + 4 * size_t{count}, 0);
        // The table begins with its 16-bit entry count, then 4 bytes per entry: index, red, green,
        // blue.
        std::memcpy(greys.data(), &count, 2);
        for (uint32_t i = 0; i < count; ++i) {
            // Levels fall evenly from 255 at index 0 to 0 at the last index. Example: depth 2 has
            // 4 entries, which get 255, 170, 85 and 0.
            const auto level = static_cast<uint8_t>(255 - i * 255 / (count - 1u));
            const uint8_t entry[4] = {static_cast<uint8_t>(i), level, level, level};
            std::memcpy(greys.data() + 4 + 4 * i, entry, 4);
        }
    }
    void* record = nullptr;
    // The screen manager hands out the bitmap drawn into; it may have been set up already by the
    // OS main's picture, in which case it is set up afresh over the same display.
    if (Kez<kezsig::HALScreenMgrInitialize>(
            kezslot::HALScreenMgrInitialize, &record,
            greys.empty() ? nullptr : reinterpret_cast<const HALColorTable*>(greys.data())) != 0)
        return false;
    // The value read earlier only chose the palette. It is read again after the screen manager is
    // set up, and this second value is the one kept.
    depth = Attribute(10);
    HALBitmap& b = s.bitmap;
    b.width = static_cast<uint16_t>(Attribute(4));
    b.height = static_cast<uint16_t>(Attribute(5));
    b.rowBytes = static_cast<uint16_t>(Attribute(6));
    b.flags = kBitmapIsScreen | kBitmapIndirect;
    b.pixelSize = static_cast<uint8_t>(depth);
    b.version = 0x83;
    b.headerSize = 36;
    b.pixelFormat = static_cast<uint8_t>(Attribute(28));
    b.density = static_cast<uint16_t>(Attribute(29));
    b.bits = reinterpret_cast<void*>(static_cast<uintptr_t>(Attribute(16)));
    // A screen narrower than 160 pixels would give a scale of 0, so it is refused, as are a zero
    // height and missing bits.
    if (!b.bits || b.width < 160 || !b.height) return false;
    s.depth = depth;
    // Example: 320 pixels wide gives scale 2, so one UI unit is 2 by 2 pixels; 240 wide gives
    // scale 1.
    s.scale = static_cast<int16_t>(b.width / 160);
    // The screen state's clip covers the whole screen.
    s.state = HALDrawState{
        {0, 0, static_cast<int16_t>(b.width), static_cast<int16_t>(b.height)}, &s.attributes, &b};
    s.font = MakeFont();
    auto* n = reinterpret_cast<NativeBitmapV3*>(s.native);
    n->width = b.width;
    n->height = b.height;
    n->rowBytes = b.rowBytes;
    n->flags = kNativeBmpIndirect | kNativeBmpForScreen;
    n->pixelSize = b.pixelSize;
    n->version = 3 | kNativeBmpVersionMark;
    n->headerSize = sizeof(NativeBitmapV3);
    n->pixelFormat = b.pixelFormat;
    n->compressionType = 0xFF;
    // A zero density is recorded as 72.
    n->density = b.density ? b.density : 72;
    SetScreenBits(s);
    s.ready = true;
    return true;
}

// The colour as the screen's depth draws it: the matching index of the screen's table, or a grey
// level below 8 bits (the screen's greys run from white at 0 to black).
HALColorEntry Colour(uint32_t depth, Rgb rgb, const HALColorTable* table = nullptr) {
    HALColorEntry e{0, rgb.r, rgb.g, rgb.b};
    Kez<kezsig::HALColorRGBToIndex>(kezslot::HALColorRGBToIndex, uint16_t{1}, &e, table);
    // The index from HALColorRGBToIndex is kept except below depth 8 with no table given. In that
    // case it is a grey level: luminance (2r + 5g + b) / 8, inverted so white is 0, then scaled to
    // the last index and rounded. Example at depth 2: white gives 255 - 255 = 0, index 0; black
    // gives (255 * 3 + 127) / 255 = 3, the last index.
    if (depth < 8 && !table)
        e.index = static_cast<uint8_t>(
            ((255 - (2 * rgb.r + 5 * rgb.g + rgb.b) / 8) * ((1u << depth) - 1) + 127) / 255);
    return e;
}
HALColorEntry Colour(const Screen& s, Rgb rgb) { return Colour(s.depth, rgb); }

void SetFore(Screen& s, Rgb rgb) {
    HALColorEntry e = Colour(s, rgb);
    s.attributes.foreIndex = e.index;
    s.attributes.foreColor = e;
}
void SetBack(Screen& s, Rgb rgb) {
    HALColorEntry e = Colour(s, rgb);
    s.attributes.backIndex = e.index;
    s.attributes.backColor = e;
}

HALRect ToScreen(const Screen& s, const Rect& r) {
    auto scaled = [&](int32_t v) {
        v *= s.scale;
        // Clamps to the int16_t range after scaling instead of wrapping.
        return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    };
    return HALRect{scaled(r.x), scaled(r.y), scaled(r.w), scaled(r.h)};
}

void Rectangle(const Rect& r, Rgb colour, uint16_t radius, uint16_t frame) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    // Empty or negative sizes draw nothing.
    if (!Ready(s) || r.w <= 0 || r.h <= 0) return;
    SetFore(s, colour);
    s.attributes.transferMode = 0;
    // Mode and pattern are set each time because the attributes are shared by every drawing call.
    s.attributes.patternKind = 0;
    HALRect where = ToScreen(s, r);
    // FillRect passes a frame of 0 and FrameRect passes 1; radius and frame are both scaled like
    // coordinates.
    Kez<kezsig::HALDrawRectangle>(kezslot::HALDrawRectangle, &s.state, &where,
                                  static_cast<uint16_t>(radius * s.scale),
                                  static_cast<uint16_t>(frame * s.scale));
}

}  // namespace

bool DrawReady() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    return Ready(s);
}

int16_t DrawScale() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    // Before set-up, or after it fails, the scale is 1, so UI and screen units match.
    return Ready(s) ? s.scale : 1;
}

int16_t ScreenToUi(int16_t v) {
    // Integer division: with scale 2, a tap at screen x 7 becomes UI x 3.
    return static_cast<int16_t>(v / DrawScale());
}

void FillRect(const Rect& r, Rgb colour, uint16_t cornerRadius) {
    Rectangle(r, colour, cornerRadius, 0);
}
void FrameRect(const Rect& r, Rgb colour, uint16_t cornerRadius) {
    Rectangle(r, colour, cornerRadius, 1);
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Rgb colour) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (!Ready(s)) return;
    SetFore(s, colour);
    s.attributes.transferMode = 0;
    s.attributes.patternKind = 0;
    const int16_t k = s.scale;
    Kez<kezsig::HALDrawLine>(kezslot::HALDrawLine, &s.state, static_cast<int16_t>(x1 * k),
                             static_cast<int16_t>(y1 * k), static_cast<int16_t>(x2 * k),
                             static_cast<int16_t>(y2 * k), static_cast<uint16_t>(k));
}

void DrawText(int16_t x, int16_t y, const char* text, size_t length, Rgb fore, Rgb back) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    // Null or empty text draws nothing.
    if (!Ready(s) || !text || !length) return;
    HALColorEntry f = Colour(s, fore);
    s.attributes.textIndex = f.index;
    s.attributes.textColor = f;
    SetBack(s, back);
    s.attributes.transferMode = 0;
    s.attributes.textFlags = 0;
    // A run at most as long as the screen is wide; the rest would be clipped anyway.
    const size_t most = s.bitmap.width / kCharWidth + 1;
    Kez<kezsig::HALDrawChars>(kezslot::HALDrawChars, &s.state, static_cast<int16_t>(x * s.scale),
                              static_cast<int16_t>(y * s.scale), reinterpret_cast<const uint8_t*>(text),
                              static_cast<int16_t>(length < most ? length : most),
                              static_cast<const void*>(s.font.data()), static_cast<const void*>(nullptr),
                              static_cast<HALDrawCharsCallback>(nullptr));
}

void DrawBitmap(HALBitmap* bitmap, int16_t x, int16_t y, Rgb fore, Rgb back) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (!Ready(s) || !bitmap) return;
    SetFore(s, fore);
    SetBack(s, back);
    s.attributes.transferMode = 0;
    const int16_t k = s.scale;
    // The bitmap's own density decides its size on the screen: a 72-dpi bitmap is scaled up.
    const int16_t w = static_cast<int16_t>(bitmap->density > 72 ? bitmap->width : bitmap->width * k);
    const int16_t h = static_cast<int16_t>(bitmap->density > 72 ? bitmap->height : bitmap->height * k);
    HALRect where{static_cast<int16_t>(x * k), static_cast<int16_t>(y * k), w, h};
    Kez<kezsig::HALDrawBitmap>(kezslot::HALDrawBitmap, &s.state, bitmap, &where, where.x, where.y);
}

int16_t TextWidth(const char*, size_t length) {
    // Every character counts as kCharWidth wide. Past 5000 characters the width is capped at 30000
    // so it stays within int16_t.
    return static_cast<int16_t>(length > 5000 ? 30000 : length * kCharWidth);
}

// ---- surfaces ----

namespace {

// The OS's standard 8-bit colour table (a 6 x 6 x 6 cube, then fixed greys and colours, black
// after them), which an 8-bit bitmap without a table of its own takes unless the screen itself is
// 8-bit (then it takes the screen's, as Kez's drawing does).
const HALColorTable* StandardTable8() {
    // Built once, on first use. Indices below 215 come from the six levels: red from (i % 108) /
    // 18, green from i % 6, and blue from 3 * (i / 108) + (i % 18) / 6. Example: i = 0 gives
    // FFFFFF and i = 7 gives FFCCCC. Indices 215 to 229 take the fixed list, and every later index
    // stays 0.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(4 + 4 * 256, 0);
        const uint16_t count = 256;
        std::memcpy(t.data(), &count, 2);
        static const uint32_t kLevels[] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
        static const uint32_t kFixed[] = {0x111111, 0x222222, 0x444444, 0x555555, 0x777777,
                                          0x888888, 0xAAAAAA, 0xBBBBBB, 0xDDDDDD, 0xEEEEEE,
                                          0xC0C0C0, 0x800000, 0x800080, 0x008000, 0x008080};
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t rgb = i < 215 ? (kLevels[(i % 108) / 18] << 16) | (kLevels[i % 6] << 8) |
                                               kLevels[3 * (i / 108) + (i % 18) / 6]
                                 : i < 230 ? kFixed[i - 215]
                                           : 0;
            const uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(rgb >> 16),
                                      static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
            std::memcpy(t.data() + 4 + 4 * i, entry, 4);
        }
        return t;
    }();
    return reinterpret_cast<const HALColorTable*>(table.data());
}

// A surface opened for one call: the bitmap drawn into, its scale (pixels per UI unit), depth and
// the drawing state whose clip is the surface's clip in pixels. Opened with the screen's lock held.
struct Open {
    HALBitmap bitmap{};
    std::vector<uint8_t> table;
    HALDrawState state{};
    int16_t scale = 1;
    bool screen = false;
    bool ok = false;

    Open(Screen& s, const Surface& on) {
        if (!Ready(s)) return;
        // A null bitmap and the screen's own native record both mean the screen, which is drawn
        // through the screen's HALBitmap rather than a translated copy.
        screen = !on.bitmap || on.bitmap == static_cast<const void*>(s.native);
        if (screen) {
            bitmap = s.bitmap;
            scale = s.scale;
        } else {
            // A caller's bitmap must translate, be uncompressed, have a listed depth and have rows
            // wide enough for its width; any failure leaves ok false, so the call draws nothing.
            // Example: width 100 at depth 4 needs rowBytes of at least 50.
            if (!BitmapToDrawing(on.bitmap, &bitmap, &table) || (bitmap.flags & kBitmapCompressed)) return;
            const uint8_t d = bitmap.pixelSize;
            if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return;
            if (uint32_t{bitmap.rowBytes} * 8 < uint32_t{bitmap.width} * d) return;
            // Bitmaps of 144 dpi or more get 2 pixels per UI unit; all others get 1.
            scale = static_cast<int16_t>(bitmap.density >= 144 ? 2 : 1);
            // An 8-bit bitmap without a table gets the standard one unless the screen is 8-bit, in
            // which case none is attached.
            if (d == 8 && !bitmap.colorTable && s.depth != 8) {
                bitmap.colorTable = const_cast<HALColorTable*>(StandardTable8());
                bitmap.flags |= kBitmapHasColorTable;
            }
        }
        // The clip in pixels, within the bitmap.
        const int32_t k = scale;
        // Example: clip {10, 10, 100, 50} at scale 2 on a 320 by 320 bitmap gives a pixel clip of
        // {20, 20, 200, 100}. A negative clip corner starts at 0, and a clip past the bitmap is
        // cut to its edge.
        int32_t x0 = std::max<int32_t>(0, on.clip.x * k), y0 = std::max<int32_t>(0, on.clip.y * k);
        int32_t x1 = std::min<int32_t>(bitmap.width, (int32_t{on.clip.x} + on.clip.w) * k);
        int32_t y1 = std::min<int32_t>(bitmap.height, (int32_t{on.clip.y} + on.clip.h) * k);
        if (x1 < x0) x1 = x0;
        if (y1 < y0) y1 = y0;
        state.clip = HALRect{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1 - x0),
                             static_cast<int16_t>(y1 - y0)};
        state.attributes = &s.attributes;
        state.destination = &bitmap;
        ok = true;
    }
    uint32_t Depth() const { return bitmap.pixelSize; }
    HALColorEntry Colour(Rgb rgb) const {
        // Screen colours pass no table, so below depth 8 the grey formula applies; a bitmap's
        // colours are matched against its own table when it has one.
        return ui::Colour(Depth(), rgb, screen ? nullptr : bitmap.colorTable);
    }
    int16_t Px(int32_t v) const {
        v *= scale;
        return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
    HALRect Px(const Rect& r) const { return HALRect{Px(r.x), Px(r.y), Px(r.w), Px(r.h)}; }
};

void SetPen(Screen& s, const Open& o, const Pen& pen) {
    // Writes into the screen's shared attributes, which Open's state points at. That is why every
    // surface call resets them after drawing.
    HALDrawAttributes& a = s.attributes;
    a.foreColor = o.Colour(pen.fore);
    a.foreIndex = a.foreColor.index;
    a.backColor = o.Colour(pen.back);
    a.backIndex = a.backColor.index;
    a.textColor = o.Colour(pen.text);
    a.textIndex = a.textColor.index;
    a.transferMode = pen.mode;
    a.patternKind = pen.pattern;
    std::memcpy(a.customPattern, pen.custom, sizeof pen.custom);
    a.underlineMode = pen.underline;
    a.textFlags = 0;
}

// Resets what the pen changed, so that the other drawing calls paint solid and plain.
void ResetPen(Screen& s) {
    s.attributes.transferMode = 0;
    s.attributes.patternKind = 0;
    s.attributes.underlineMode = 0;
}

// The intersection of a pixel rectangle with the state's clip.
HALRect Clipped(const HALRect& r, const HALRect& clip) {
    // Rects that do not overlap give a zero width or height at the larger start.
    const int32_t x0 = std::max<int32_t>(r.x, clip.x), y0 = std::max<int32_t>(r.y, clip.y);
    const int32_t x1 = std::min<int32_t>(int32_t{r.x} + r.width, int32_t{clip.x} + clip.width);
    const int32_t y1 = std::min<int32_t>(int32_t{r.y} + r.height, int32_t{clip.y} + clip.height);
    return HALRect{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(std::max(0, x1 - x0)),
                   static_cast<int16_t>(std::max(0, y1 - y0))};
}

}  // namespace

const void* ScreenBitmap() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    // The native record handed out here is the one that Open and SurfaceCopy recognise as the
    // screen.
    return Ready(s) ? static_cast<const void*>(s.native) : nullptr;
}

uint8_t ScreenDepth() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    return Ready(s) ? static_cast<uint8_t>(s.depth) : 1;
}

uint16_t ScreenDensity() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    // 72 per UI unit, so scale 2 reports 144.
    return Ready(s) ? static_cast<uint16_t>(72 * s.scale) : 72;
}

void SurfaceFill(const Surface& on, const Pen& pen, const Rect& r, uint16_t cornerRadius, uint16_t frameWidth) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    Open o(s, on);
    if (!o.ok || r.w <= 0 || r.h <= 0) return;
    SetPen(s, o, pen);
    HALRect where = o.Px(r);
    Kez<kezsig::HALDrawRectangle>(kezslot::HALDrawRectangle, &o.state, &where,
                                  static_cast<uint16_t>(cornerRadius * o.scale),
                                  static_cast<uint16_t>(frameWidth * o.scale));
    ResetPen(s);
}

void SurfaceLine(const Surface& on, const Pen& pen, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    Open o(s, on);
    if (!o.ok) return;
    SetPen(s, o, pen);
    Kez<kezsig::HALDrawLine>(kezslot::HALDrawLine, &o.state, o.Px(x1), o.Px(y1), o.Px(x2), o.Px(y2),
                             static_cast<uint16_t>(o.scale));
    ResetPen(s);
}

void SurfaceText(const Surface& on, const Pen& pen, int16_t x, int16_t y, const char* text, size_t length) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    Open o(s, on);
    if (!o.ok || !text || !length) return;
    SetPen(s, o, pen);
    // The run is limited by the surface bitmap's width, as DrawText's is by the screen's width.
    const size_t most = o.bitmap.width / kCharWidth + 1;
    Kez<kezsig::HALDrawChars>(kezslot::HALDrawChars, &o.state, o.Px(x), o.Px(y), reinterpret_cast<const uint8_t*>(text),
                              static_cast<int16_t>(length < most ? length : most),
                              static_cast<const void*>(s.font.data()), static_cast<const void*>(nullptr),
                              static_cast<HALDrawCharsCallback>(nullptr));
    ResetPen(s);
}

namespace {

// Copies the source bitmap so that its pixel (sx, sy) (in UI units) lands at (x, y), within `area`
// (UI units of the surface), under the pen's mode.
void CopyBits(Open& o, HALBitmap* source, const Rect& area, int32_t sx, int32_t sy, int16_t x, int16_t y) {
    // The area is clipped to the surface in pixels first, and an empty result draws nothing. The
    // source's origin goes at (x - sx, y - sy), which puts source pixel (sx, sy) at (x, y).
    HALRect target = Clipped(o.Px(area), o.state.clip);
    if (target.width <= 0 || target.height <= 0) return;
    Kez<kezsig::HALDrawBitmap>(kezslot::HALDrawBitmap, &o.state, source, &target, o.Px(x - sx), o.Px(y - sy));
}

}  // namespace

void SurfaceBitmap(const Surface& on, const Pen& pen, const void* bitmap, int16_t x, int16_t y) {
    HALBitmap source{};
    std::vector<uint8_t> table;
    if (!BitmapToDrawing(bitmap, &source, &table)) return;
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    Open o(s, on);
    if (!o.ok) return;
    SetPen(s, o, pen);
    const int32_t density = source.density ? source.density : 72;
    // The area covers the source at its own density, in UI units, with a missing density taken as
    // 72. Example: a 40 by 40 bitmap at 144 dpi takes 20 by 20 units.
    const Rect area{x, y, static_cast<int16_t>(source.width * 72 / density),
                    static_cast<int16_t>(source.height * 72 / density)};
    CopyBits(o, &source, area, 0, 0, x, y);
    ResetPen(s);
}

void SurfaceCopy(const Surface& on, const Pen& pen, const void* sourceBitmap, const Rect& from, int16_t x, int16_t y) {
    HALBitmap source{};
    std::vector<uint8_t> table;
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (!Ready(s)) return;
    // As a source, the screen has a density of 72 times its scale, so its UI size matches the
    // screen's UI size.
    int32_t density = 72 * s.scale;
    if (!sourceBitmap || sourceBitmap == static_cast<const void*>(s.native)) {
        source = s.bitmap;
    } else {
        if (!BitmapToDrawing(sourceBitmap, &source, &table)) return;
        density = source.density ? source.density : 72;
    }
    Open o(s, on);
    if (!o.ok || from.w <= 0 || from.h <= 0) return;
    // Only the part of `from` that lies in the source is copied.
    const int32_t sw = source.width * 72 / density, sh = source.height * 72 / density;
    const int32_t fx0 = std::max<int32_t>(from.x, 0), fy0 = std::max<int32_t>(from.y, 0);
    const int32_t fx1 = std::min<int32_t>(int32_t{from.x} + from.w, sw), fy1 = std::min<int32_t>(int32_t{from.y} + from.h, sh);
    if (fx1 <= fx0 || fy1 <= fy0) return;
    const Rect area{static_cast<int16_t>(x + (fx0 - from.x)), static_cast<int16_t>(y + (fy0 - from.y)),
                    static_cast<int16_t>(fx1 - fx0), static_cast<int16_t>(fy1 - fy0)};
    SetPen(s, o, pen);
    // The offset uses from's own corner, not the trimmed one, which keeps the pixels aligned.
    CopyBits(o, &source, area, from.x, from.y, x, y);
    ResetPen(s);
}

bool SurfacePixel(const Surface& on, int16_t x, int16_t y, Rgb* colour) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    Open o(s, on);
    // The point is checked in pixels against the bitmap, so a UI point outside the surface reads
    // as no colour.
    if (!o.ok || x < 0 || y < 0 || int32_t{x} * o.scale >= o.bitmap.width || int32_t{y} * o.scale >= o.bitmap.height)
        return false;
    if (!KezTable()[kezslot::HALDrawGetPixel]) return false;
    const uint32_t v = Kez<kezsig::HALDrawGetPixel>(kezslot::HALDrawGetPixel, &o.bitmap, static_cast<uint16_t>(o.Px(x)),
                                                    static_cast<uint16_t>(o.Px(y)), uint8_t{0});
    const uint32_t depth = o.Depth();
    // 16-bit pixels are 5-6-5: red in the top 5 bits, green in the middle 6 and blue in the low 5,
    // each spread to 0 to 255. Example: 0xF800 gives red 255, green 0, blue 0.
    if (depth == 16) {
        *colour = Rgb{static_cast<uint8_t>((v >> 11 & 0x1F) * 255 / 31), static_cast<uint8_t>((v >> 5 & 0x3F) * 255 / 63),
                      static_cast<uint8_t>((v & 0x1F) * 255 / 31)};
        return true;
    }
    const HALColorTable* table = o.screen ? nullptr : o.bitmap.colorTable;
    // The screen, and an 8-bit bitmap without a table, are read against the screen manager's table
    // when that slot exists.
    if (!table && (o.screen || depth == 8) && KezTable()[kezslot::HALScreenMgrGetColorTable])
        table = Kez<kezsig::HALScreenMgrGetColorTable>(kezslot::HALScreenMgrGetColorTable);
    // A value past the table's count falls through to the grey levels.
    if (table && v < table->count) {
        const HALColorEntry& e = table->entries[v];
        *colour = Rgb{e.red, e.green, e.blue};
        return true;
    }
    // The grey levels of a depth below 8 without a table: white at 0, black at the last value.
    const uint32_t last = (1u << depth) - 1;
    // Example: at depth 2, value 0 gives 255 and value 3 gives 0; a value past the last is treated
    // as the last.
    const auto level = static_cast<uint8_t>(255 - (v > last ? last : v) * 255 / last);
    *colour = Rgb{level, level, level};
    return true;
}

void* ScreenLock(uint8_t mode) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (!Ready(s) || !KezTable()[kezslot::HALScreenMgrBeginUpdate] || !KezTable()[kezslot::HALScreenMgrEndUpdate])
        return nullptr;
    // Mode 1 passes 1 and any other mode passes 0. A null from Kez means no lock, and null is
    // returned.
    void* bits = Kez<kezsig::HALScreenMgrBeginUpdate>(kezslot::HALScreenMgrBeginUpdate, static_cast<uint8_t>(mode == 1 ? 1 : 0));
    if (!bits) return nullptr;
    // The bits address is read again once the update has begun and copied into the native record,
    // so later drawing and the returned pointer use the same memory.
    s.bitmap.bits = reinterpret_cast<void*>(static_cast<uintptr_t>(Attribute(16)));
    SetScreenBits(s);
    return s.bitmap.bits;
}

void ScreenUnlock() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (!Ready(s) || !KezTable()[kezslot::HALScreenMgrEndUpdate]) return;
    Kez<kezsig::HALScreenMgrEndUpdate>(kezslot::HALScreenMgrEndUpdate);
    // Reads the bits address again after the update ends and stores it in both records, as
    // ScreenLock does.
    s.bitmap.bits = reinterpret_cast<void*>(static_cast<uintptr_t>(Attribute(16)));
    SetScreenBits(s);
}

}  // namespace vantor::os::ui
