/* A 68K application that does not stop when asked: it waits for events for ever and passes over
   the stop event, so the OS's shutdown has to end its task while it runs. Built with RESET_ONCE,
   it first resets the OS once (a feature remembers it across the reset) and then does the same. */
#include "VantorApp.h"

#define kStopAppCreator 0x4B7A5374ul /* 'KzSt' */

static UInt16 FeatureGet(UInt32 creator, UInt16 number, UInt32* value) {
    register UInt32 c __asm__("d3") = creator;
    register UInt16 n __asm__("d4") = number;
    register UInt32* v __asm__("a2") = value;
    register UInt16 err __asm__("d0");
    __asm__ volatile("move.l %3,-(%%sp)\n\tmove.w %2,-(%%sp)\n\tmove.l %1,-(%%sp)\n\t"
                     "trap #15\n\t.short 0xA27B\n\tlea 10(%%sp),%%sp"
                     : "=d"(err)
                     : "d"(c), "d"(n), "a"(v)
                     : "d1", "d2", "a0", "a1", "memory", "cc");
    return err;
}

static UInt16 FeatureSet(UInt32 creator, UInt16 number, UInt32 value) {
    register UInt32 c __asm__("d3") = creator;
    register UInt16 n __asm__("d4") = number;
    register UInt32 v __asm__("d5") = value;
    register UInt16 err __asm__("d0");
    __asm__ volatile("move.l %3,-(%%sp)\n\tmove.w %2,-(%%sp)\n\tmove.l %1,-(%%sp)\n\t"
                     "trap #15\n\t.short 0xA27C\n\tlea 10(%%sp),%%sp"
                     : "=d"(err)
                     : "d"(c), "d"(n), "d"(v)
                     : "d1", "d2", "a0", "a1", "memory", "cc");
    return err;
}

static void ResetSystem(void) {
    __asm__ volatile("trap #15\n\t.short 0xA08C" ::: "d0", "d1", "d2", "a0", "a1", "memory", "cc");
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    EventType event;
    UInt32 value;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
#ifdef RESET_ONCE
    if (FeatureGet(kStopAppCreator, 0, &value) != 0) {
        FeatureSet(kStopAppCreator, 0, 1);
        ResetSystem();
    }
#else
    (void)value;
    (void)FeatureGet;
    (void)FeatureSet;
    (void)ResetSystem;
#endif
    for (;;) EvtGetEvent(&event, evtWaitForever);
    return 0;
}
