/* A 68K application that takes the memory semaphore for writing (twice) and for reading, checks
   that its holds nest, and ends without releasing them. */
#include "VantorApp.h"

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    if (MemSemaphoreReserve(true) != 0 || MemSemaphoreReserve(true) != 0 || MemSemaphoreReserve(false) != 0) {
        Trace("semaphore-app: a reserve was refused");
        return 1;
    }
    /* Released once each: the holds nest, so it still holds both. */
    if (MemSemaphoreRelease(true) != 0 || MemSemaphoreRelease(false) != 0 || MemSemaphoreReserve(false) != 0) {
        Trace("semaphore-app: a release was refused");
        return 1;
    }
    Trace("semaphore-app: ends holding the semaphore for writing and reading");
    return 0;
}
