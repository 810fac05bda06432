/* A 68K application in C that calls every serial-manager stub of the kit once, each with argument
   values of its own (a port id of 0x3300 plus the selector, counts, time-outs, creators), and reads
   what the OS wrote through its out-pointers. Where the test OS writes 0xA000 plus the selector
   into a 16-bit out-value and 0xA0000000 plus the selector into a 32-bit one, each value that
   arrived sets its bit; the OS on its own (no such port) answers errors and writes nothing, and
   the sentinels stay. It answers the 21 calls made in the low byte and the bits from bit 8 up. */
#include "VantorApp.h"

#define PORT(selector) (UInt16)(0x3300u + (selector))
#define OUT16(selector) (UInt16)(0xA000u + (selector))
#define OUT32(selector) (0xA0000000ul + (selector))

static UInt32 gBits;
static UInt16 gCalls;
static UInt16 gBit;

/* The next bit is set when `held`. */
static void Check(Boolean held) {
    if (held) gBits |= 1ul << gBit;
    ++gBit;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    UInt16 id16 = 0x5555, lineErrs = 0x5555, count = 0x5555, length = 4;
    UInt32 id32 = 0x55555555ul, creator = 0x4D764873ul;
    Err err = 0x5555;
    UInt8 buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    UInt8* window = 0;
    DeviceInfoType info;
    SrmOpenConfigType config;
    (void)cmdPBP, (void)launchFlags;
    if (cmd != 0) return 0;
    MemSet(&info, sizeof info, 0x55);
    MemSet(&config, sizeof config, 0);
    config.baud = 57600;
    config.function = 0x12345678ul;
    config.drvrDataSize = 0x0102;

    SrmOpen(0x00011001ul, 9600, &id16), ++gCalls;
    Check(id16 == OUT16(1));
    SrmOpenBackground(0x00021002ul, 19200, &id16), ++gCalls;
    Check(id16 == OUT16(2));
    SrmClose(PORT(3)), ++gCalls;
    SrmGetDeviceCount(&count), ++gCalls;
    Check(count == OUT16(6));
    SrmGetDeviceInfo(0x00071007ul, &info), ++gCalls;
    Check(info.serDevCreator == OUT32(7));
    SrmGetStatus(PORT(8), &id32, &lineErrs), ++gCalls;
    Check(id32 == OUT32(8) && lineErrs == OUT16(8));
    Check(SrmSend(PORT(11), buffer, 5, &err) == OUT32(11) && err == (Err)OUT16(11)), ++gCalls;
    SrmSendWait(PORT(12)), ++gCalls;
    SrmSendCheck(PORT(13), &id32), ++gCalls;
    Check(id32 == OUT32(13));
    SrmSendFlush(PORT(14)), ++gCalls;
    Check(SrmReceive(PORT(15), buffer, 6, 250, &err) == OUT32(15) && err == (Err)OUT16(15)), ++gCalls;
    SrmReceiveWait(PORT(16), 0x00101010ul, 160), ++gCalls;
    SrmReceiveCheck(PORT(17), &id32), ++gCalls;
    Check(id32 == OUT32(17));
    SrmSetReceiveBuffer(PORT(19), buffer, 7), ++gCalls;
    SrmReceiveWindowOpen(PORT(20), &window, &id32), ++gCalls;
    Check((UInt32)window == OUT32(20) && id32 == OUT32(20) + 1);
    SrmReceiveWindowClose(PORT(21), 0x00212121ul), ++gCalls;
    SrmSetWakeupHandler(PORT(22), 0, 0x00222222ul), ++gCalls;
    SrmPrimeWakeupHandler(PORT(23), 0x2323), ++gCalls;
    SrmExtOpen(0x00241024ul, &config, 14, &id16), ++gCalls;
    Check(id16 == OUT16(24));
    SrmExtOpenBackground(0x00251025ul, &config, 14, &id16), ++gCalls;
    Check(id16 == OUT16(25));
    id32 = 0x01020304ul;
    SrmCustomControl(PORT(26), 0x2626, creator, &id32, &length), ++gCalls;
    Check(id32 == OUT32(26) && length == 4);
    return gBits << 8 | gCalls;
}
