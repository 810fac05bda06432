/* A 68K application for breakpoints in stored code. It stops for the debugger at its start
   (TRAP #0) with the addresses of its functions in D3 to D6, then runs rounds until appStopEvent:
   each round calls Tick (from a sort's compare function) and Keep, and waits for an event a moment. Rare1, Rare2 and Rare3 run only for a key
   event, which the tests never send: breakpoints set on them stay planted while it runs. */
#include "VantorApp.h"

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

static volatile UInt32 gCount;

static UInt32 __attribute__((noinline)) Rare1(UInt32 x) { return x * 5 + 1; }
static UInt32 __attribute__((noinline)) Rare2(UInt32 x) { return x ^ 0x5A5Au; }
static UInt32 __attribute__((noinline)) Rare3(UInt32 x) { return (x << 3) - x; }
static UInt32 __attribute__((noinline)) Tick(UInt32 x) { return x + 3; }

/* Keep stores D1 where A1 points. Its first instruction is one word, which a TRAP #0 left in the
   code would hide: without it, the store goes through A0 as the call left it, at Keep's own code. */
UInt32 Keep(void);
__asm__(".text\n\t.even\n\t.type Keep,@function\nKeep:\n"
        "\tmovea.l %a1,%a0\n\tmove.l %d1,(%a0)\n\trts\n\t.size Keep,.-Keep\n");
static volatile UInt32 gKept;
static void KeepCount(void) {
    register UInt32 (*keep)(void) __asm__("a0") = Keep;
    register volatile UInt32* where __asm__("a1") = &gKept;
    register UInt32 value __asm__("d1") = gCount;
    __asm__ volatile("jsr (%0)" : "+a"(keep), "+a"(where), "+d"(value) : : "d0", "memory", "cc");
}

/* Tick runs inside a callback from native code (a sort's compare function), as an application's
   handlers run inside the OS's calls. */
static Int16 Compare(void* a, void* b, Int32 other) {
    (void)other;
    gCount = Tick(gCount);
    return (Int16)(*(UInt16*)a - *(UInt16*)b);
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != 0) return 0;
    Trace("break-app: stopping for the debugger");
    {
        register UInt32 d3 __asm__("d3") = (UInt32)Rare1;
        register UInt32 d4 __asm__("d4") = (UInt32)Rare2;
        register UInt32 d5 __asm__("d5") = (UInt32)Rare3;
        register UInt32 d6 __asm__("d6") = (UInt32)Tick;
        __asm__ volatile("trap #0" : : "d"(d3), "d"(d4), "d"(d5), "d"(d6));
    }
    Trace("break-app: running");
    EventType event;
    do {
        UInt16 values[2] = {2, 1};
        SysQSort(values, 2, sizeof values[0], Compare, 0);
        KeepCount();
        EvtGetEvent(&event, 1);
        if (event.eType == keyDownEvent) gCount = Rare3(Rare2(Rare1(gCount)));
    } while (event.eType != appStopEvent);
    Trace("break-app: ending");
    return 0;
}
