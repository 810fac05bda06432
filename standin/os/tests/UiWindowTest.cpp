// The window manager and the bitmap slots against bad input from their callers: each answers its
// error (or does nothing) and leaves the windows as they were. Drawing itself is checked by a 68K
// application in kez-host (tests/osslots); here no Kez draws.
#include <cstring>

#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

// The code the window and bitmap slots are expected to answer for a bad argument; the offscreen
// cases below only ask for some nonzero error, every other check asks for exactly this one.
constexpr uint16_t kErrParam = 0x0502;
using Rect = NativeUiRect;
using Window = NativeWindow*;

using Rgb4 = NativeRgbColor;

// Adds nothing to StandinTest; the deletion test relies on its Reset() to drop every window made
// since the fixture started.
class UiWindowTest : public StandinTest {};

TEST_F(UiWindowTest, WindowsThatCannotBeMadeAnswerTheirErrorAndLeaveNothing) {
    const struct {
        const char* what;
        int16_t width, height;
        uint8_t format;
    } offscreen[] = {{"a negative width", -1, 5, 0}, {"no height", 5, 0, 0}, {"an unknown format", 5, 5, 3},
                     {"more than memory holds", 32767, 32767, 0}, {"a native size past 16 bits", 30000, 30000, 2}};
    // Each row breaks one rule for an offscreen window, and each must answer no window and set an
    // error.
    for (const auto& c : offscreen) {
        SCOPED_TRACE(c.what);
        // Zeroed before each call, so a slot that forgets to write the error fails the EXPECT_NE
        // below.
        uint16_t err = 0;
        EXPECT_EQ((Sys<Window(int16_t, int16_t, uint8_t, uint16_t*)>(sysslot::WinCreateOffscreenWindow, c.width,
                                                                     c.height, c.format, &err)),
                  nullptr);
        EXPECT_NE(err, 0);
    }
    uint16_t err = 0;
    // A null bounds rectangle is refused before any other argument is looked at.
    EXPECT_EQ((Sys<Window(const Rect*, uint16_t, uint8_t, uint8_t, uint16_t*)>(sysslot::WinCreateWindow, nullptr,
                                                                              uint16_t{1}, uint8_t{0}, uint8_t{1}, &err)),
              nullptr);
    EXPECT_EQ(err, kErrParam);
    // A bitmap window needs a bitmap it can draw into: none, or compressed bits, is refused.
    uint8_t compressed[16 + 8] = {};
    // A bitmap laid out by hand in a zeroed buffer: the first 16 bytes are the header, the rest
    // its bits, so byte 17 is the second byte of the bits.
    auto* b = reinterpret_cast<NativeBitmap*>(compressed);
    // 8 pixels at 1 bit fill one byte, padded here to 2 bytes a row; with 2 rows the bits hold 4
    // bytes once expanded.
    b->width = 8, b->height = 2, b->rowBytes = 2, b->pixelSize = 1, b->version = 2 | kNativeBmpVersionMark;
    b->flags = kNativeBmpCompressed;
    compressed[17] = 4;
    // The same call is tried with no bitmap and with the compressed one; err is cleared each time,
    // so the second case cannot pass on the first one's error.
    for (void* bitmap : {static_cast<void*>(nullptr), static_cast<void*>(compressed)}) {
        err = 0;
        EXPECT_EQ((Sys<Window(void*, uint16_t*)>(sysslot::WinCreateBitmapWindow, bitmap, &err)), nullptr);
        EXPECT_EQ(err, kErrParam);
    }
    err = 0;
    EXPECT_EQ((Sys<Window(const Rect*, uint16_t*)>(sysslot::WinSaveBits, nullptr, &err)), nullptr);
    EXPECT_EQ(err, kErrParam);
}

// Neither the display nor a window built on the stack came from the window manager, so deleting
// them, with erase asked for, must change nothing, and restoring bits into the stranger must be
// ignored.
TEST_F(UiWindowTest, TheDisplayAndWindowsNotMadeHereSurviveDeletion) {
    Window display = Sys<Window()>(sysslot::WinGetDisplayWindow);
    NativeWindow stranger{};
    Sys<void(Window, uint8_t)>(sysslot::WinDeleteWindow, display, uint8_t{1});
    Sys<void(Window, uint8_t)>(sysslot::WinDeleteWindow, &stranger, uint8_t{1});
    Sys<void(Window, int16_t, int16_t)>(sysslot::WinRestoreBits, &stranger, int16_t{0}, int16_t{0});
    // The display stays a known handle after the delete call; the stranger never becomes one.
    EXPECT_EQ(Sys<uint8_t(Window)>(sysslot::WinValidateHandle, display), 1);
    EXPECT_EQ(Sys<uint8_t(Window)>(sysslot::WinValidateHandle, &stranger), 0);

    // A deleted draw window leaves the display as the draw window; a reset drops every window.
    uint16_t err = 1;
    Window w = Sys<Window(int16_t, int16_t, uint8_t, uint16_t*)>(sysslot::WinCreateOffscreenWindow, int16_t{8},
                                                                 int16_t{8}, uint8_t{0}, &err);
    // ASSERT rather than EXPECT: every later call here would otherwise be handed a null window.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Sys<uint8_t(Window)>(sysslot::WinValidateHandle, w), 1);
    // Made the draw window first, so the delete below must move drawing back to the display.
    Sys<Window(Window)>(sysslot::WinSetDrawWindow, w);
    Sys<void(Window, uint8_t)>(sysslot::WinDeleteWindow, w, uint8_t{0});
    EXPECT_EQ(Sys<Window()>(sysslot::WinGetDrawWindow), display);
    w = Sys<Window(int16_t, int16_t, uint8_t, uint16_t*)>(sysslot::WinCreateOffscreenWindow, int16_t{8}, int16_t{8},
                                                          uint8_t{0}, &err);
    Sys<Window(Window)>(sysslot::WinSetDrawWindow, w);
    // Reset is expected to forget w without it ever being deleted, and to make the display the
    // draw window again.
    Reset();
    EXPECT_EQ(Sys<Window()>(sysslot::WinGetDrawWindow), display);
    EXPECT_EQ(Sys<uint8_t(Window)>(sysslot::WinValidateHandle, w), 0);
}

TEST_F(UiWindowTest, OutOfRangeArgumentsAnswerErrorsOrDoNothing) {
    Rgb4 entries[2] = {};
    const struct {
        uint8_t op;
        int16_t start;
        uint16_t count;
        Rgb4* table;
    } palette[] = {{0, -1, 1, entries}, {0, 1, 2, entries}, {0, 0, 1, nullptr}, {1, 2, 1, entries}, {9, 0, 1, entries}};
    for (const auto& c : palette)
        EXPECT_EQ((Sys<uint16_t(uint8_t, int16_t, uint16_t, Rgb4*)>(sysslot::WinPalette, c.op, c.start, c.count,
                                                                     c.table)),
                  kErrParam)
            << int(c.op) << " " << c.start << " " << c.count;

    // vacated starts non-empty, so a width of 0 afterwards shows the slot wrote it for the unknown
    // direction 7.
    Rect r{0, 0, 10, 10}, vacated{1, 1, 1, 1};
    Sys<void(const Rect*, uint8_t, int16_t, Rect*)>(sysslot::WinScrollRectangle, &r, uint8_t{7}, int16_t{3}, &vacated);
    EXPECT_EQ(vacated.width, 0);
    // A negative distance moves nothing and leaves nothing behind.
    Sys<void(const Rect*, uint8_t, int16_t, Rect*)>(sysslot::WinScrollRectangle, &r, uint8_t{0}, int16_t{-5}, &vacated);
    EXPECT_EQ(vacated.height, 0);
    // Null source, destination and rectangle; the only check is that the call returns.
    Sys<void(Window, Window, const Rect*, int16_t, int16_t, uint8_t)>(sysslot::WinCopyRectangle, nullptr, nullptr,
                                                                      nullptr, int16_t{0}, int16_t{0}, uint8_t{0});
    EXPECT_EQ((Sys<uint16_t(int16_t, int16_t, Rgb4*)>(sysslot::WinGetPixelRGB, int16_t{0}, int16_t{0}, nullptr)),
              kErrParam);
    EXPECT_EQ((Ui<uint16_t(uint8_t, const void*)>(uislot::UIColorSetTableEntry, uint8_t{1}, nullptr)), kErrParam);
    // An index of 255 is expected to give 0 rather than fail.
    EXPECT_EQ((Ui<uint8_t(uint8_t)>(uislot::UIColorGetTableEntryIndex, uint8_t{255})), 0);

    // The coordinate system takes only the densities the OS draws at.
    EXPECT_EQ((Sys<uint16_t(uint16_t, uint16_t)>(sysslot::HighDensitySel8, uint16_t{100}, uint16_t{0})), 72);
    EXPECT_EQ(Sys<uint16_t()>(sysslot::HighDensitySel9), 72);
}

TEST_F(UiWindowTest, BitmapsRefuseWhatTheyCannotHold) {
    uint16_t err = 1;
    // 16 by 4 pixels at 1 bit: 2 bytes a row, 8 bytes of bits after the 16-byte header.
    auto* b = Sys<NativeBitmap*(int16_t, int16_t, uint8_t, void*, uint16_t*)>(sysslot::BmpCreate, int16_t{16},
                                                                              int16_t{4}, uint8_t{1}, nullptr, &err);
    ASSERT_NE(b, nullptr);
    // 300 is past any index a 1-bit bitmap has.
    EXPECT_EQ((Sys<uint16_t(NativeBitmap*, uint32_t)>(sysslot::BmpSetTransparentValue, b, 300u)), kErrParam);
    EXPECT_EQ((Sys<NativeBitmap*(NativeBitmap*, uint16_t, void*, void*)>(sysslot::BmpCreateVersion3, b, uint16_t{100},
                                                                        nullptr, nullptr)),
              nullptr);
    // Compressed data that ends early is not taken for a picture: the bitmap stays compressed.
    b->flags |= kNativeBmpCompressed;
    b->compressionType = 0;
    auto* bits = reinterpret_cast<uint8_t*>(b) + 16;
    // The bytes describe one row while the bitmap has four, so the data ends before the picture
    // does.
    bits[0] = 0, bits[1] = 5, bits[2] = 0xC0, bits[3] = 0x12, bits[4] = 0x34;  // one row of four
    // Expanding the short data fails with this code and keeps the compressed flag set.
    EXPECT_EQ((Sys<uint16_t(NativeBitmap*, uint8_t)>(sysslot::BmpCompress, b, uint8_t{0xFF})), 0x2302);
    EXPECT_TRUE(b->flags & kNativeBmpCompressed);
    // Asking to compress a bitmap that is already compressed is refused.
    EXPECT_EQ((Sys<uint16_t(NativeBitmap*, uint8_t)>(sysslot::BmpCompress, b, uint8_t{1})), kErrParam);
    // Deletion still succeeds after the failed calls.
    EXPECT_EQ((Sys<uint16_t(NativeBitmap*)>(sysslot::BmpDelete, b)), 0);
}

// A family's next bitmap is only one whose aligned header lies in the memory holding the family: a
// header an application wrote over (its bits share the chunk) leads nowhere.
TEST_F(UiWindowTest, ANextBitmapOutsideItsFamilysMemoryIsNone) {
    uint16_t err = 1;
    // 64 pixels at 8 bits make 64-byte rows; 8 rows make 512 bytes of bits in the same chunk as
    // the header.
    auto* b = Sys<NativeBitmap*(int16_t, int16_t, uint8_t, void*, uint16_t*)>(sysslot::BmpCreate, int16_t{64},
                                                                              int16_t{8}, uint8_t{8}, nullptr, &err);
    ASSERT_NE(b, nullptr);
    auto next = [&] { return Sys<NativeBitmap*(NativeBitmap*)>(sysslot::BmpGetNextBitmap, b); };
    const auto* at = reinterpret_cast<const uint8_t*>(b);
    // The offset counts 4-byte units: 4 times 4 is 16 bytes past the header, well inside the 512
    // bytes of bits.
    b->nextDepthOffset = 4;  // 16 bytes on: inside the bits
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(next()), at + 16);
    for (uint16_t wild : {uint16_t{0x4000}, uint16_t{0xFFFF}}) {
        // 0x4000 units are 65536 bytes on and 0xFFFF units are 262140 bytes on, both far past the
        // 512-byte chunk.
        b->nextDepthOffset = wild;  // far past the chunk
        EXPECT_EQ(next(), nullptr) << wild;
    }
    auto* v3 = Sys<NativeBitmap*(NativeBitmap*, uint16_t, void*, void*)>(sysslot::BmpCreateVersion3, b,
                                                                         uint16_t{72}, nullptr, nullptr);
    ASSERT_NE(v3, nullptr);
    auto* header = reinterpret_cast<NativeBitmapV3*>(v3);
    // 26 bytes is not a multiple of 4, so the header it points at would not be aligned.
    header->nextBitmapOffset = 26;  // not aligned
    EXPECT_EQ((Sys<NativeBitmap*(NativeBitmap*)>(sysslot::BmpGetNextBitmap, v3)), nullptr);
    header->nextBitmapOffset = 0x7FFFFFF0;
    EXPECT_EQ((Sys<NativeBitmap*(NativeBitmap*)>(sysslot::BmpGetNextBitmap, v3)), nullptr);
    Sys<uint16_t(NativeBitmap*)>(sysslot::BmpDelete, v3);
    // Cleared so b once more has no next bitmap before it is deleted.
    b->nextDepthOffset = 0;
    EXPECT_EQ((Sys<uint16_t(NativeBitmap*)>(sysslot::BmpDelete, b)), 0);
}

}  // namespace
}  // namespace vantor::os
