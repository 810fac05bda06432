/* A 68K application that works the window manager as applications do: off-screen windows, windows
   on the display, the clip, points between window and display, frames, colours by index and RGB,
   the palette, patterns, the UI's colour table, coordinate systems, bitmaps and their densities,
   saved areas, scrolling and copying. Where the OS has a screen (WinScreenLock answers its bits)
   it also reads the pixels drawn back, leaves a picture on the display and waits for a tap.
   It answers 0x57000000, plus 0x10000 when it checked pixels, plus the number of the first check
   that failed. */
#include "VantorApp.h"

#define CHECK(step, condition)                                                        \
    do {                                                                              \
        if (!(condition)) return 0x57000000ul | (screen ? 0x10000ul : 0) | (step);    \
    } while (0)

static Boolean screen;

static Boolean SameRect(const RectangleType* r, Coord x, Coord y, Coord w, Coord h) {
    return r->topLeft.x == x && r->topLeft.y == y && r->extent.x == w && r->extent.y == h;
}
static RectangleType Rect(Coord x, Coord y, Coord w, Coord h) {
    RectangleType r;
    r.topLeft.x = x;
    r.topLeft.y = y;
    r.extent.x = w;
    r.extent.y = h;
    return r;
}
static Boolean SameRgb(const RGBColorType* c, UInt8 index, UInt8 r, UInt8 g, UInt8 b) {
    return c->index == index && c->r == r && c->g == g && c->b == b;
}

/* The bookkeeping every OS keeps, with or without a screen. */
static UInt32 Bookkeeping(void) {
    UInt16 err = 1;
    RectangleType r;
    WinHandle display = WinGetDisplayWindow();
    CHECK(1, display != NULL && WinGetDrawWindow() == display);

    WinHandle off = WinCreateOffscreenWindow(40, 30, screenFormat, &err);
    CHECK(2, off != NULL && err == 0);
    CHECK(3, WinCreateOffscreenWindow(10, 10, 7, &err) == NULL && err == 0x0502);
    CHECK(4, WinGetBitmap(off) != NULL && WinSetDrawWindow(off) == display && WinGetDrawWindow() == off);

    /* The clip lies within the window. */
    WinGetClip(&r);
    CHECK(5, SameRect(&r, 0, 0, 40, 30));
    r = Rect(5, 5, 100, 10);
    WinSetClip(&r);
    WinGetClip(&r);
    CHECK(6, SameRect(&r, 5, 5, 35, 10));
    r = Rect(0, 0, 20, 20);
    WinClipRectangle(&r);
    CHECK(7, SameRect(&r, 5, 5, 15, 10));
    WinResetClip();
    WinGetClip(&r);
    CHECK(8, SameRect(&r, 0, 0, 40, 30));

    /* Scrolling answers the area it leaves. */
    r = Rect(0, 0, 40, 30);
    RectangleType vacated;
    WinScrollRectangle(&r, winUp, 10, &vacated);
    CHECK(9, SameRect(&vacated, 0, 20, 40, 10));
    WinScrollRectangle(&r, winRight, 50, &vacated);
    CHECK(10, SameRect(&vacated, 0, 0, 40, 30));

    /* A window on the display: points, frames, bounds, modality. */
    r = Rect(20, 30, 50, 40);
    WinHandle shown = WinCreateWindow(&r, simpleFrame, false, true, &err);
    CHECK(11, shown != NULL && err == 0 && !WinModal(shown));
    WinSetDrawWindow(shown);
    Coord x = 5, y = 6;
    WinWindowToDisplayPt(&x, &y);
    CHECK(12, x == 25 && y == 36);
    WinDisplayToWindowPt(&x, &y);
    CHECK(13, x == 5 && y == 6);
    WinGetWindowFrameRect(shown, &r);
    CHECK(14, SameRect(&r, 19, 29, 52, 42));
    r = Rect(10, 10, 60, 50);
    WinSetBounds(shown, &r);
    WinGetWindowFrameRect(shown, &r);
    CHECK(15, SameRect(&r, 9, 9, 62, 52));
    r = Rect(10, 10, 5, 5);
    RectangleType framed;
    WinGetFramesRectangle(boldRoundFrame, &r, &framed);
    CHECK(16, SameRect(&framed, 8, 8, 9, 9));
    r = Rect(0, 0, 10, 10);
    WinHandle modal = WinCreateWindow(&r, simpleFrame, true, true, &err);
    CHECK(17, modal != NULL && WinModal(modal));
    WinSetDrawWindow(display);
    WinDeleteWindow(modal, false);
    WinDeleteWindow(shown, false);

    /* Colours: the palette's two entries, RGB in and out. */
    RGBColorType c, old, old2;
    WinIndexToRGB(0, &c);
    CHECK(18, SameRgb(&c, 0, 255, 255, 255));
    WinIndexToRGB(1, &c);
    CHECK(19, SameRgb(&c, 1, 0, 0, 0));
    c.index = 0, c.r = 250, c.g = 240, c.b = 250;
    CHECK(20, WinRGBToIndex(&c) == 0);
    c.r = 10, c.g = 20, c.b = 30;
    CHECK(21, WinRGBToIndex(&c) == 1);
    RGBColorType red = {0, 255, 0, 0}, black = {1, 0, 0, 0}, white = {0, 255, 255, 255};
    WinSetForeColorRGB(&red, &old);
    CHECK(22, SameRgb(&old, 1, 0, 0, 0));
    WinSetForeColorRGB(NULL, &old);
    CHECK(23, SameRgb(&old, 1, 255, 0, 0));
    WinSetColors(&black, &old, &white, &old2);
    CHECK(24, SameRgb(&old, 1, 255, 0, 0) && SameRgb(&old2, 0, 255, 255, 255));
    CHECK(25, WinSetForeColor(1) == 1);
    WinSetBackColorRGB(&white, &old);
    WinSetTextColorRGB(&black, &old2);
    CHECK(72, SameRgb(&old, 0, 255, 255, 255) && SameRgb(&old2, 1, 0, 0, 0));
    RGBColorType table[2];
    CHECK(26, WinPalette(winPaletteGet, 0, 2, table) == 0 && SameRgb(&table[0], 0, 255, 255, 255) &&
                  SameRgb(&table[1], 1, 0, 0, 0));
    CHECK(27, WinPalette(winPaletteGet, 1, 2, table) == 0x0502);
    table[0].index = 1, table[0].r = 0, table[0].g = 0, table[0].b = 200;
    CHECK(28, WinPalette(winPaletteSet, 1, 1, table) == 0);
    WinIndexToRGB(1, &c);
    CHECK(29, SameRgb(&c, 1, 0, 0, 200));
    CHECK(30, WinPalette(winPaletteSetToDefault, 0, 0, NULL) == 0);
    WinIndexToRGB(1, &c);
    CHECK(31, SameRgb(&c, 1, 0, 0, 0));

    /* Patterns and the underline. */
    CustomPatternType pattern = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, got;
    WinSetPattern(&pattern);
    WinGetPattern(&got);
    Boolean same = true;
    for (UInt16 i = 0; i < 8; ++i) same = same && got[i] == pattern[i];
    CHECK(32, WinGetPatternType() == customPattern && same);
    WinSetPatternType(grayPattern);
    CHECK(33, WinGetPatternType() == grayPattern);
    WinSetPatternType(blackPattern);
    CHECK(34, WinSetUnderlineMode(1) == 0 && WinSetUnderlineMode(0) == 1);

    /* The UI's colour table. */
    CHECK(35, UIColorGetTableEntryIndex(0) == 1 && UIColorGetTableEntryIndex(1) == 0);
    CHECK(36, UIColorSetTableEntry(1, &black) == 0 && UIColorGetTableEntryIndex(1) == 1);
    UIColorGetTableEntryRGB(1, &c);
    CHECK(37, SameRgb(&c, 1, 0, 0, 0));
    CHECK(38, UIColorSetTableEntry(40, &black) == 0x0502 && UIColorSetTableEntry(1, &white) == 0);

    /* Coordinate systems and densities; scaling goes to the screen's density (72 per UI unit each
       with no screen, 144 on the kez-host screen). */
    const Coord k = WinScaleCoord(1, false);
    CHECK(39, k == (screen ? 2 : 1));
    CHECK(40, WinGetCoordinateSystem() == 72 && WinSetCoordinateSystem(144) == 72 && WinGetCoordinateSystem() == 144);
    CHECK(41, WinSetCoordinateSystem(72) == 144);
    UInt16 density = 0;
    CHECK(42, WinGetSupportedDensity(&density) == 0 && density == 72);
    CHECK(43, WinGetSupportedDensity(&density) == 0 && density == 108);
    CHECK(44, WinGetSupportedDensity(&density) == 0 && density == 144);
    CHECK(45, WinGetSupportedDensity(&density) == 0 && density == 0);
    CHECK(46, WinScaleCoord(5, false) == 5 * k && WinUnscaleCoord(5, false) == 5 / k &&
                  WinUnscaleCoord(5, true) == (5 + k - 1) / k);
    PointType p = {3, 4};
    WinScalePoint(&p, false);
    CHECK(47, p.x == 3 * k && p.y == 4 * k);
    WinUnscalePoint(&p, false);
    CHECK(48, p.x == 3 && p.y == 4);
    r = Rect(1, 2, 3, 4);
    WinScaleRectangle(&r);
    CHECK(49, SameRect(&r, k, 2 * k, 3 * k, 4 * k));
    WinUnscaleRectangle(&r);
    CHECK(50, SameRect(&r, 1, 2, 3, 4));
    CHECK(51, WinSetScalingMode(3) == 0 && WinGetScalingMode() == 3 && WinSetScalingMode(0) == 3);

    /* Bitmaps: families, transparency, densities, version 3 over the same bits, bitmap windows. */
    BitmapType* b = BmpCreate(16, 8, 1, NULL, &err);
    CHECK(52, b != NULL && err == 0 && BmpGetNextBitmap(b) == NULL);
    UInt32 value = 0;
    CHECK(53, BmpSetTransparentValue(b, 1) == 0 && BmpGetTransparentValue(b, &value) && value == 1);
    CHECK(54, BmpSetTransparentValue(b, 0xFFFFFFFFul) == 0 && !BmpGetTransparentValue(b, &value));
    CHECK(55, BmpSetDensity(b, 144) == 0x0502);
    BitmapType* dense = BmpCreateVersion3(b, 144, NULL, NULL);
    CHECK(56, dense != NULL && BmpGetDensity(dense) == 144 && BmpGetBits(dense) == BmpGetBits(b));
    CHECK(57, BmpSetDensity(dense, 72) == 0 && BmpGetDensity(dense) == 72 && BmpSetDensity(dense, 100) == 0x0502);
    CHECK(58, BmpGetNextBitmapAnyDensity(dense) == NULL && BmpDelete(dense) == 0);
    WinHandle onBitmap = WinCreateBitmapWindow(b, &err);
    CHECK(59, onBitmap != NULL && err == 0 && WinGetBitmap(onBitmap) == b);
    WinDeleteWindow(onBitmap, false);
    CHECK(60, BmpDelete(b) == 0);

    /* Compression in each of the OS's forms, and back, keeps the picture. */
    BitmapType* packed = BmpCreate(32, 16, 1, NULL, &err);
    CHECK(65, packed != NULL && BmpSize(packed) == 16 + 64);
    UInt8* bits = (UInt8*)BmpGetBits(packed);
    bits[0] = 0x12, bits[5] = 0x34, bits[63] = 0x56;
    CHECK(66, BmpCompress(packed, 0) == 0 && BmpSize(packed) == 16 + 2 + 5 + 3 + 2 + 12 + 2);
    CHECK(67, BmpCompress(packed, 0xFF) == 0 && BmpSize(packed) == 16 + 64 && BmpGetBits(packed) == bits);
    CHECK(68, bits[0] == 0x12 && bits[1] == 0 && bits[5] == 0x34 && bits[63] == 0x56);
    for (UInt8 type = 1; type <= 2; ++type) {
        CHECK(69, BmpCompress(packed, type) == 0 && BmpSize(packed) < 16 + 64);
        CHECK(70, BmpCompress(packed, 0xFF) == 0 && bits[0] == 0x12 && bits[5] == 0x34 && bits[63] == 0x56 &&
                      bits[62] == 0);
    }
    CHECK(71, BmpCompress(packed, 9) == 0x0502 && BmpDelete(packed) == 0);

    /* A raw bitmap whose colour table is held through a pointer: the table's own size. */
    UInt8 rawTable[10] = {0, 2, 0, 255, 255, 255, 1, 0, 0, 0};
    UInt8 raw[24 + 4 + 2 * 4];
    MemSet(raw, sizeof raw, 0);
    raw[1] = 16, raw[3] = 4, raw[5] = 2;  /* 16 x 4, 2 row bytes */
    raw[6] = 0x42, raw[8] = 1, raw[9] = 3, raw[10] = 24, raw[13] = 0xFF, raw[15] = 72;
    const UInt32 tableAddress = (UInt32)rawTable;
    MemMove(raw + 24, &tableAddress, 4);
    CHECK(61, BmpColortableSize((BitmapType*)raw) == 10);

    /* Saved areas and their errors. */
    r = Rect(10, 10, 20, 20);
    WinHandle saved = WinSaveBits(&r, &err);
    CHECK(62, saved != NULL && err == 0);
    WinRestoreBits(saved, 10, 10);
    CHECK(63, WinSaveBits(NULL, &err) == NULL && err == 0x0502);

    WinSetDrawWindow(off);
    WinDeleteWindow(off, false);
    CHECK(64, WinGetDrawWindow() == display);
    return 0;
}

/* Drawing read back: only where the OS has a screen to draw with. */
static UInt32 Pixels(void) {
    UInt16 err = 1;
    RectangleType r;
    WinHandle display = WinGetDisplayWindow();
    WinHandle off = WinCreateOffscreenWindow(40, 30, screenFormat, &err);
    CHECK(101, off != NULL);
    WinSetDrawWindow(off);
    WinSetForeColor(1);
    WinSetBackColor(0);
    WinEraseWindow();
    RGBColorType c;
    CHECK(102, WinGetPixel(3, 3) == 0 && WinGetPixelRGB(3, 3, &c) == 0 && SameRgb(&c, 0, 255, 255, 255));
    WinDrawPixel(3, 3);
    CHECK(103, WinGetPixel(3, 3) == 1 && WinGetPixelRGB(3, 3, &c) == 0 && SameRgb(&c, 1, 0, 0, 0));
    WinInvertPixel(3, 3);
    CHECK(104, WinGetPixel(3, 3) == 0);

    /* The clip holds drawing in; inverting flips what is there. */
    r = Rect(10, 10, 10, 10);
    WinSetClip(&r);
    r = Rect(0, 0, 40, 30);
    WinDrawRectangle(&r, 0);
    CHECK(105, WinGetPixel(5, 5) == 0 && WinGetPixel(12, 12) == 1 && WinGetPixel(20, 20) == 0);
    WinResetClip();
    WinInvertRectangle(&r, 0);
    CHECK(106, WinGetPixel(5, 5) == 1 && WinGetPixel(12, 12) == 0);

    /* Lines: inverted, grey, filled with the custom pattern. */
    WinEraseWindow();
    WinInvertLine(0, 25, 39, 25);
    CHECK(107, WinGetPixel(7, 25) == 1 && WinGetPixel(7, 24) == 0);
    WinDrawGrayLine(0, 27, 39, 27);
    CHECK(108, WinGetPixel(0, 27) + WinGetPixel(1, 27) == 1 && WinGetPixel(2, 27) + WinGetPixel(3, 27) == 1);
    CustomPatternType solid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    WinSetPattern(&solid);
    WinFillLine(0, 28, 39, 28);
    CHECK(109, WinGetPixel(0, 28) == 1 && WinGetPixel(1, 28) == 1 && WinGetPixel(39, 28) == 1);
    WinSetPatternType(blackPattern);

    /* Frames lie outside their rectangle. */
    WinEraseWindow();
    r = Rect(5, 5, 10, 10);
    WinDrawRectangleFrame(simpleFrame, &r);
    CHECK(110, WinGetPixel(4, 4) == 1 && WinGetPixel(4, 10) == 1 && WinGetPixel(5, 5) == 0 && WinGetPixel(3, 3) == 0);
    WinInvertRectangleFrame(simpleFrame, &r);
    CHECK(111, WinGetPixel(4, 4) == 0 && WinGetPixel(4, 10) == 0);
    WinDrawGrayRectangleFrame(simpleFrame, &r);
    CHECK(112, WinGetPixel(4, 5) + WinGetPixel(4, 6) == 1);
    r = Rect(20, 5, 10, 10);
    WinPaintRoundedRectangleFrame(&r, 1, 0, 1);
    CHECK(113, WinGetPixel(19, 8) == 1 && WinGetPixel(31, 10) == 1 && WinGetPixel(25, 16) == 1 &&
                   WinGetPixel(25, 10) == 0);

    /* Copying within the window, and scrolling. */
    WinEraseWindow();
    r = Rect(0, 0, 4, 4);
    WinDrawRectangle(&r, 0);
    WinCopyRectangle(NULL, NULL, &r, 20, 10, winPaint);
    CHECK(114, WinGetPixel(21, 11) == 1 && WinGetPixel(23, 13) == 1 && WinGetPixel(24, 11) == 0);
    r = Rect(20, 10, 10, 10);
    RectangleType vacated;
    WinScrollRectangle(&r, winDown, 3, &vacated);
    CHECK(115, SameRect(&vacated, 20, 10, 10, 3) && WinGetPixel(21, 16) == 1 && WinGetPixel(21, 17) == 0);

    /* Coordinates in a denser system land on the same pixels. */
    WinEraseWindow();
    WinSetCoordinateSystem(144);
    WinDrawPixel(20, 20);
    CHECK(116, WinGetPixel(20, 20) == 1);
    WinSetCoordinateSystem(72);
    CHECK(117, WinGetPixel(10, 10) == 1 && WinGetPixel(20, 20) == 0);

    /* A bitmap tiled over a rectangle, clipped to it. */
    WinEraseWindow();
    BitmapType* dot = BmpCreate(2, 2, 1, NULL, &err);
    CHECK(118, dot != NULL);
    *(UInt8*)BmpGetBits(dot) = 0x80;
    r = Rect(0, 0, 7, 7);
    WinPaintTiledBitmap(dot, &r);
    CHECK(119, WinGetPixel(0, 0) == 1 && WinGetPixel(2, 2) == 1 && WinGetPixel(6, 4) == 1 && WinGetPixel(1, 0) == 0 &&
                   WinGetPixel(8, 0) == 0);

    /* Drawing into the caller's bitmap changes its bits. */
    WinHandle onDot = WinCreateBitmapWindow(dot, &err);
    CHECK(120, onDot != NULL);
    WinSetDrawWindow(onDot);
    WinEraseWindow();
    WinDrawPixel(1, 1);
    CHECK(121, ((UInt8*)BmpGetBits(dot))[0] == 0 && (((UInt8*)BmpGetBits(dot))[2] & 0x40) != 0);
    WinDeleteWindow(onDot, false);
    BmpDelete(dot);

    /* The off-screen window, solid black, copied to the display; a window at the screen's own depth
       and density too. */
    WinSetDrawWindow(off);
    r = Rect(0, 0, 40, 30);
    WinDrawRectangle(&r, 0);
    WinSetDrawWindow(display);
    r = Rect(0, 90, 160, 70);
    WinEraseRectangle(&r, 0);
    r = Rect(0, 0, 20, 20);
    WinCopyRectangle(off, display, &r, 70, 100, winPaint);
    CHECK(122, WinGetPixel(75, 105) == 1 && WinGetPixel(69, 105) == 0 && WinGetPixel(90, 105) == 0);
    WinHandle native = WinCreateOffscreenWindow(10, 10, nativeFormat, &err);
    CHECK(123, native != NULL && err == 0);
    WinSetDrawWindow(native);
    WinEraseWindow();
    r = Rect(2, 2, 6, 6);
    WinDrawRectangle(&r, 0);
    CHECK(124, WinGetPixel(3, 3) == 1 && WinGetPixel(1, 1) == 0);
    WinSetDrawWindow(display);
    r = Rect(0, 0, 10, 10);
    WinCopyRectangle(native, NULL, &r, 140, 100, winPaint);
    CHECK(125, WinGetPixel(143, 103) == 1 && WinGetPixel(141, 101) == 0);
    WinDeleteWindow(native, false);

    /* A saved area comes back where it is restored. */
    r = Rect(10, 100, 10, 10);
    WinDrawRectangle(&r, 0);
    WinHandle saved = WinSaveBits(&r, &err);
    CHECK(126, saved != NULL);
    WinEraseRectangle(&r, 0);
    CHECK(127, WinGetPixel(12, 102) == 0);
    WinRestoreBits(saved, 30, 100);
    CHECK(128, WinGetPixel(32, 102) == 1 && WinGetPixel(12, 102) == 0);

    /* Inverting on the display, and drawing in red. */
    r = Rect(110, 100, 20, 20);
    WinInvertRectangle(&r, 0);
    CHECK(129, WinGetPixel(115, 105) == 1);
    RGBColorType red = {0, 255, 0, 0}, old;
    WinSetForeColorRGB(&red, &old);
    r = Rect(50, 130, 20, 20);
    WinDrawRectangle(&r, 0);
    WinSetForeColorRGB(&old, NULL);
    CHECK(130, WinGetPixelRGB(55, 135, &c) == 0 && c.r > 200 && c.g < 60 && c.b < 60);

    /* A display window's frame, drawn around it and erased with it. */
    r = Rect(100, 140, 10, 10);
    WinHandle framed = WinCreateWindow(&r, simpleFrame, false, true, &err);
    CHECK(131, framed != NULL);
    WinSetDrawWindow(framed);
    WinDrawWindowFrame();
    WinSetDrawWindow(display);
    CHECK(132, WinGetPixel(99, 145) == 1 && WinGetPixel(110, 139) == 1 && WinGetPixel(100, 145) == 0);
    WinDeleteWindow(framed, true);
    CHECK(133, WinGetPixel(99, 145) == 0 && WinGetPixel(110, 139) == 0);

    WinDeleteWindow(off, false);
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    /* A screen answers its bits while it is locked. */
    screen = WinScreenLock(winLockCopy) != NULL;
    if (screen) WinScreenUnlock();
    UInt32 result = Bookkeeping();
    if (result == 0 && screen) result = Pixels();
    if (result) return result;
    if (screen) {
        /* The picture stays until a tap. */
        EventType e;
        do EvtGetEvent(&e, 100);
        while (e.eType != penDownEvent && e.eType != appStopEvent);
    }
    return 0x57000000ul | (screen ? 0x10000ul : 0);
}
