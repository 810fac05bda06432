/* A 68K application that uses the host link (port 0x8002, which the test connects to a TCP peer
   that only listens; the console shares the port and would take what arrives): it finds the
   device, opens the port with a configuration, gives it a receive buffer, opens and closes the
   empty receive window, sets, primes and removes a wake-up handler, sends "ping" and waits until
   it has left, finds nothing to receive within a time-out, checks the line's state, sets a
   serial-link socket's time-out and closes the port. It answers 0x5E110000 when every step held
   (0x5E110100 where no wake-up handler can be set), else 0x5E110000 plus the number of the first
   step that failed. */
#include "VantorApp.h"

#define CHECK(step, condition)                                   \
    do {                                                         \
        if (!(condition)) return 0x5E110000ul | (UInt32)(step);  \
    } while (0)

#define FOUR(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))

static UInt32 gWoken;
static void Woken(UInt32 refCon) { gWoken = refCon; }

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    UInt16 count = 0, port = 0, lineErrors = 9, length = 4;
    UInt32 status = 9, pending = 9, waiting = 0, value = 0;
    Err err = 1;
    DeviceInfoType info;
    CHECK(1, SrmGetDeviceCount(&count) == 0 && count == 1);
    CHECK(2, SrmGetDeviceInfo(0, &info) == 0 && info.serDevCreator == FOUR('h', 'l', 'n', 'k') &&
                 StrCompare(info.serDevPortInfoStr, "Host link") == 0);
    CHECK(3, SrmOpenBackground(0x1234, 9600, &port) == 0x0304);

    SrmOpenConfigType config;
    MemSet(&config, sizeof config, 0);
    config.baud = 57600;
    CHECK(4, SrmExtOpen(0x8002, &config, sizeof config, &port) == 0);
    char buffer[64];
    CHECK(5, SrmSetReceiveBuffer(port, buffer, sizeof buffer) == 0);
    /* The receive window is the receive buffer; nothing has come, so none can be pulled. */
    UInt8* window = 0;
    UInt32 held = 9;
    CHECK(22, SrmReceiveWindowOpen(port, &window, &held) == 0 && window == (UInt8*)buffer && held == 0);
    CHECK(23, SrmReceiveWindowClose(port, 1) == 0x0301 && SrmReceiveWindowClose(port, 0) == 0);
    /* A wake-up handler: priming needs one; nothing comes, so it is not called; it is removed.
       Its 68K procedure runs on a task of Kez's: without Kez the handler cannot be set (0x0303),
       and the application answers 0x5E110100 in place of 0x5E110000. */
    CHECK(24, SrmPrimeWakeupHandler(port, 1) == 0x0301);
    const Err handlerSet = SrmSetWakeupHandler(port, Woken, 0x600D);
    CHECK(25, handlerSet == 0 || handlerSet == 0x0303);
    if (handlerSet == 0) {
        CHECK(26, SrmPrimeWakeupHandler(port, 1) == 0 && SrmPrimeWakeupHandler(port, 0) == 0x0301);
        CHECK(27, SrmSetWakeupHandler(0x1234, Woken, 1) == 0x0304);
        CHECK(28, SrmSetWakeupHandler(port, 0, 0) == 0 && SrmPrimeWakeupHandler(port, 1) == 0x0301 && gWoken == 0);
    }
    CHECK(6, SrmSend(port, "ping", 4, &err) == 4 && err == 0);
    CHECK(7, SrmSendWait(port) == 0 && SrmSendCheck(port, &pending) == 0 && pending == 0);
    /* The peer sends nothing: a wait of 5 ticks ends with the serial time-out. */
    CHECK(8, SrmReceiveWait(port, 1, 5) == 0x0305);
    CHECK(9, SrmReceiveCheck(port, &waiting) == 0 && waiting == 0);
    CHECK(10, SrmReceive(port, buffer, 1, 5, &err) == 0 && err == 0x0305);
    CHECK(12, SrmGetStatus(port, &status, &lineErrors) == 0 && status == 0 && lineErrors == 0);
    CHECK(13, SrmSendFlush(port) == 0);
    CHECK(14, SrmCustomControl(port, 1, FOUR('a', 'b', 'c', 'd'), &value, &length) == 0x0301);

    /* A socket of the serial link on the port gets a time-out between the bytes of a packet. */
    /* The console has the link manager open already: a second open answers "in use" and counts. */
    const Err opened = SlkOpen();
    CHECK(15, opened == 0 || opened == 0x040C);
    UInt16 socket = 5;
    CHECK(16, SlkSocketSetTimeout(socket, 50) == 0x040D);
    CHECK(17, SlkOpenSocket(port, &socket, true) == 0);
    CHECK(18, SlkSocketSetTimeout(socket, 50) == 0);
    CHECK(19, SlkCloseSocket(socket) == 0 && SlkClose() == 0);

    CHECK(20, SrmClose(port) == 0);
    CHECK(21, SrmGetStatus(port, &status, &lineErrors) == 0x0304);
    return handlerSet == 0 ? 0x5E110000ul : 0x5E110100ul;
}
