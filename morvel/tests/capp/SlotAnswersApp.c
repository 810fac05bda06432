/* A 68K application that checks what the OS answers where the 68K glue and the OS each read a
   format, a size or a record: formatted print with a '.' in the format, a resize beyond what a chunk
   can hold, a bitmap whose header claims more than its chunk holds, the screen's depth as the
   screen mode, an off-screen window and the display's bitmap tell it, lines drawn into bitmap
   windows of every depth, the LED's and vibrator's attributes written in their own sizes, a sort
   without a compare function, and a preview record it sends itself. It answers a bit for each check that held, and one for each
   depth drawn at. Drawing needs a screen: without one (morvel-run) those bits stay clear. */
#include "VantorApp.h"

enum {
    kPrintF = 0x0001,
    kResize = 0x0002,
    kBitmapSize = 0x0004,
    kScreenMode = 0x0008,
    kOffscreen = 0x0010,
    kDrawing = 0x0020,
    kAttributes = 0x0040,
    kSort = 0x0080,
    kAllDepths = 0x1F00,
    kPreview = 0x2000,
    kWentOn = 0x8000
};

static Boolean Same(const char* a, const char* b) { return StrCompare(a, b) == 0; }

static Boolean PrintFHolds(void) {
    char out[40];
    Boolean held = true;
    /* The '.' ends the conversion without a value: the 16-bit value goes to the %d. */
    held &= StrPrintF(out, "%.1s%d", (Int16)0x1234) == 7 && Same(out, ".1s4660");
    held &= StrPrintF(out, "%5.2d|%d", (Int16)7, (Int16)9) == 5 && Same(out, ".2d|7");
    held &= StrPrintF(out, "%d %ld %s", (Int16)-1, (Int32)70000, "ab") > 0 && Same(out, "-1 70000 ab");
    held &= StrPrintF(out, "%u|%*d|%%|%hx|%c", (UInt16)0xFFFF, (Int16)4, (Int16)7, (Int16)-1, (Int16)'z') > 0 &&
            Same(out, "65535|   7|%|ffff|z");
    return held;
}

static Boolean ResizeHolds(void) {
    MemHandle h = MemHandleNew(16);
    Boolean held;
    if (!h) return false;
    held = MemHandleResize(h, 0xFFFFFFFFul) != 0 && MemHandleSize(h) == 16;
    held &= MemHandleResize(h, 40) == 0 && MemHandleSize(h) == 40;
    MemHandleFree(h);
    return held;
}

/* A 16-byte block whose header claims 1000 x 1000 at 1 bit: refused as a raw bitmap and as one
   marked as the OS's own; drawing it draws nothing and reads nothing past it. */
static Boolean BitmapSizeHolds(void) {
    UInt8* p = (UInt8*)MemPtrNew(16);
    Boolean held;
    if (!p) return false;
    MemSet(p, 16, 0);
    p[0] = 1000 >> 8, p[1] = 1000 & 0xFF; /* width */
    p[2] = 1000 >> 8, p[3] = 1000 & 0xFF; /* height */
    p[4] = 0, p[5] = 126;                 /* row bytes */
    p[8] = 1;                             /* pixel size */
    p[9] = 2;                             /* version */
    held = BmpSize((BitmapType*)p) == 0 && BmpBitsSize((BitmapType*)p) == 0;
    WinDrawBitmap((BitmapType*)p, 0, 0);
    p[9] = 0x82; /* as the OS marks its own */
    held &= BmpSize((BitmapType*)p) == 0;
    WinDrawBitmap((BitmapType*)p, 0, 0);
    MemChunkFree(p);
    return held;
}

static UInt8 DisplayDepth(void) {
    BitmapType* screen = WinGetBitmap(WinGetDisplayWindow());
    return screen ? BmpGetBitDepth(screen) : 1;
}

static Boolean ScreenModeHolds(void) {
    UInt32 width = 0, height = 0, depth = 0, depths = 0;
    Boolean color = 2;
    const UInt8 display = DisplayDepth();
    if (WinScreenMode(winScreenModeGet, &width, &height, &depth, &color) != 0) return false;
    if (depth != display || color != (display >= 8) || width != 160 || height != 160) return false;
    if (WinScreenMode(winScreenModeGetSupportedDepths, 0, 0, &depths, &color) != 0) return false;
    return (depths & (1ul << (display - 1))) && !(depths >> display);
}

static Boolean OffscreenHolds(void) {
    UInt16 err = 1;
    WinHandle w = WinCreateOffscreenWindow(10, 10, 0, &err);
    Boolean held;
    if (!w || err) return false;
    held = BmpGetBitDepth(WinGetBitmap(w)) == DisplayDepth();
    WinDeleteWindow(w, false);
    return held;
}

/* An 8 x 4 bitmap at `depth`, a line along its top row: every byte of that row changes from white
   and the rows below stay as they were. */
static Boolean LineSetsBits(UInt8 depth) {
    UInt16 err = 1;
    BitmapType* b = BmpCreate(8, 4, depth, 0, &err);
    WinHandle w, old;
    const UInt8* bits;
    UInt16 rowBytes, i;
    Boolean held = true;
    if (!b || err) return false;
    w = WinCreateBitmapWindow(b, &err);
    if (!w || err) {
        BmpDelete(b);
        return false;
    }
    bits = (const UInt8*)BmpGetBits(b);
    rowBytes = (UInt16)((8 * depth + 15) / 16 * 2);
    old = WinSetDrawWindow(w);
    WinDrawLine(0, 0, 7, 0);
    held &= WinGetPixel(0, 0) != WinGetPixel(0, 1);
    WinSetDrawWindow(old);
    for (i = 0; i < (UInt16)((8 * depth + 7) / 8); ++i) held &= bits[i] != bits[rowBytes + i];
    for (i = 0; i < rowBytes; ++i) held &= bits[rowBytes + i] == bits[3 * rowBytes + i];
    WinDeleteWindow(w, false);
    BmpDelete(b);
    return held;
}

/* A bit for each depth (1, 2, 4, 8, 16) whose line set its bits, from bit 8 on. */
static UInt16 DepthsDrawn(void) {
    static const UInt8 depths[] = {1, 2, 4, 8, 16};
    UInt16 i, drawn = 0;
    if (!WinGetBitmap(WinGetDisplayWindow())) return 0;
    for (i = 0; i < sizeof depths; ++i)
        if (LineSetsBits(depths[i])) drawn |= (UInt16)(0x100 << i);
    return drawn;
}

/* Every attribute got into an 8-byte guard of 0xA5: no byte past the attribute's size changes. */
static Boolean AttributesHold(void) {
    static const UInt8 ledSizes[10] = {4, 1, 2, 4, 2, 2, 0, 2, 0, 0};
    static const UInt8 vibratorSizes[10] = {4, 1, 2, 4, 2, 2, 2, 2, 0, 0};
    UInt8 value[8];
    UInt16 which, a, i;
    Boolean held = true;
    for (which = 0; which < 2; ++which)
        for (a = 0; a < 10; ++a) {
            const UInt8 size = which ? vibratorSizes[a] : ledSizes[a];
            MemSet(value, sizeof value, 0xA5);
            if (which)
                HwrVibrateAttributes(false, a, value);
            else
                HwrLEDAttributes(false, a, value);
            for (i = size ? size : 1; i < sizeof value; ++i) held &= value[i] == 0xA5;
        }
    /* The LED's on byte, set and got back through a 1-byte variable, where there is an LED (which
       answers the constant 2000 as attribute 7); where there is none, the attribute is not
       supported (1), never a success. */
    {
        UInt8 on[2] = {1, 0xA5};
        UInt16 constant = 0;
        const Err err = HwrLEDAttributes(false, 7, &constant);
        held &= err == 1 || (err == 0 && constant == 2000);
        if (err == 0 && constant == 2000 && HwrLEDAttributes(true, 1, on) == 0) {
            on[0] = 0;
            held &= HwrLEDAttributes(false, 1, on) == 0 && on[0] == 1 && on[1] == 0xA5;
            HwrLEDAttributes(true, 8, 0);
        }
    }
    return held;
}

/* A preview this application asks of itself (its own creator is the socket's target): the OS
   launches it again with launch code 57, where it finds every byte of the record where it put
   them and answers by adding 0x40 to each byte after the operation. */
#define kCreator 0x4D765361ul /* MvSa */
#define kPreviewOp 3
#define kPreviewBytes 18 /* after the operation: what both layouts of the record carry */

static Boolean PreviewHolds(void) {
    ExgSocketType socket;
    ExgPreviewInfoType info;
    UInt16 i;
    Boolean held = true;
    MemSet(&socket, sizeof socket, 0);
    MemSet(&info, sizeof info, 0);
    socket.target = kCreator;
    info.version = 1;
    info.socketP = &socket;
    info.op = kPreviewOp;
    for (i = 0; i < kPreviewBytes; ++i) info.rest[i] = (UInt8)(0x10 + i);
    ExgNotifyPreview(&info);
    held &= info.version == 1 && info.socketP == &socket && info.op == kPreviewOp;
    for (i = 0; i < kPreviewBytes; ++i) held &= info.rest[i] == (UInt8)(0x50 + i);
    return held;
}

static Boolean SortHolds(void) {
    Int16 values[3] = {3, 1, 2};
    SysQSort(values, 3, sizeof values[0], 0, 0);
    return values[0] == 3 && values[1] == 1 && values[2] == 2;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    UInt16 held = 0;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd == 57) {
        /* The preview launch has no globals, and calls reach functions through them: all here. */
        ExgPreviewInfoType* info = (ExgPreviewInfoType*)cmdPBP;
        UInt16 i;
        Boolean same = info->version == 1 && info->op == kPreviewOp && info->socketP &&
                       info->socketP->target == kCreator;
        for (i = 0; i < kPreviewBytes; ++i) same &= info->rest[i] == (UInt8)(0x10 + i);
        if (same)
            for (i = 0; i < kPreviewBytes; ++i) info->rest[i] = (UInt8)(info->rest[i] + 0x40);
        return 0;
    }
    if (cmd != launchCodeNormal) return 0;
    if (PrintFHolds()) held |= kPrintF;
    if (ResizeHolds()) held |= kResize;
    if (BitmapSizeHolds()) held |= kBitmapSize;
    if (ScreenModeHolds()) held |= kScreenMode;
    if (OffscreenHolds()) held |= kOffscreen;
    held |= DepthsDrawn();
    if ((held & kAllDepths) == kAllDepths) held |= kDrawing;
    if (AttributesHold()) held |= kAttributes;
    if (SortHolds()) held |= kSort;
    if (PreviewHolds()) held |= kPreview;
    held |= kWentOn;
    return held;
}
