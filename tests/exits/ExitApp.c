/* A 68K application that puts itself in one state and stays there until the OS ends it, so that
   every way out of the host program can be tried against it. EXIT_MODE picks the state; the
   application traces "exit-app: <state>" once it is there.
     1 waits for events until appStopEvent
     2 computes without calling the OS
     3 computes inside a sort's compare function, a callback from native code
     4 sleeps inside a system call
     5 plays a long tone, then waits for events
     6 stops for the debugger (TRAP #0), then waits for events
     7 returns at once
     8 makes a fatal error report (an illegal instruction) */
#include "VantorApp.h"

#ifndef EXIT_MODE
#define EXIT_MODE 1
#endif

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

static void __attribute__((unused)) WaitForStop(void) {
    EventType event;
    do {
        EvtGetEvent(&event, evtWaitForever);
    } while (event.eType != appStopEvent);
}

static volatile UInt32 gCount;

static Int16 __attribute__((unused)) Compare(void* a, void* b, Int32 other) {
    (void)a;
    (void)b;
    (void)other;
    Trace("exit-app: computing in a callback");
    for (;;) ++gCount;
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != 0) return 0;
#if EXIT_MODE == 1
    Trace("exit-app: waiting for events");
    WaitForStop();
#elif EXIT_MODE == 2
    Trace("exit-app: computing");
    for (;;) ++gCount;
#elif EXIT_MODE == 3
    UInt16 values[4] = {4, 3, 2, 1};
    SysQSort(values, 4, sizeof values[0], Compare, 0);
#elif EXIT_MODE == 4
    Trace("exit-app: sleeping in a system call");
    SysTaskDelay(100000000L);
#elif EXIT_MODE == 5
    SndCommandType tone;
    tone.cmd = 1;
    tone.reserved = 0;
    tone.param1 = 440;
    tone.param2 = 60000;
    tone.param3 = 64;
    SndDoCmd(0, &tone, 1);
    Trace("exit-app: playing a tone");
    WaitForStop();
#elif EXIT_MODE == 6
    Trace("exit-app: stopping for the debugger");
    __asm__ volatile("trap #0");
    Trace("exit-app: waiting for events");
    WaitForStop();
#elif EXIT_MODE == 7
    Trace("exit-app: returning");
#elif EXIT_MODE == 8
    Trace("exit-app: illegal instruction");
    __asm__ volatile("illegal");
#endif
    return 0x0E710000ul | EXIT_MODE;
}
