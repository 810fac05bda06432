/* A 68K application that switches to applications when none runs, for the launcher's tests. It
   traces "switch-app: ..." at each step.
   SWITCH_MODE 1 (switch-self): run 1 switches to itself and ends at once, before any event wait,
     so that the launcher runs it again; run 2 takes events for about a second and says whether an
     application-stop event came (none should: the stop was meant for run 1), then sets an alarm
     that is already due and ends; with no application running, the alarm's launch switches to the
     application (the launch has no globals: see there), and run 3 takes events until it is stopped.
   SWITCH_MODE 2 and 3 (switch-brief-a, switch-brief-b): each run takes events for about a third of
     a second or until it is stopped, then ends; the random UI-event tester switches between them. */
#include "VantorApp.h"

#ifndef SWITCH_MODE
#define SWITCH_MODE 1
#endif
#if SWITCH_MODE == 1
#define SWITCH_NAME "switch-self"
#elif SWITCH_MODE == 2
#define SWITCH_NAME "switch-brief-a"
#else
#define SWITCH_NAME "switch-brief-b"
#endif
/* The feature that counts the runs of switch-self. */
#define kCreator (((UInt32)'S' << 24) | ((UInt32)'w' << 16) | ((UInt32)'S' << 8) | (UInt32)'f')

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

/* Takes events for up to `ticks` ticks, or for ever when `ticks` is 0; answers whether an
   application-stop event came (the wait ends there). */
static Boolean Stopped(UInt32 ticks) {
    UInt32 start = TimGetTicks();
    EventType event;
    do {
        EvtGetEvent(&event, ticks ? 10 : evtWaitForever);
        if (event.eType == appStopEvent) return true;
    } while (!ticks || TimGetTicks() - start < ticks);
    return false;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)launchFlags;
#if SWITCH_MODE == 1
    if (cmd == sysAppLaunchCmdAlarmTriggered) {
        /* Launched without globals while no run of the application is active: A5 holds no global
           offset table here, so this path reaches nothing through it (no call, no constant). The
           alarm's reference is the application's database; the switch's trap is made in place. */
        SysAlarmTriggeredParamType* alarm = (SysAlarmTriggeredParamType*)cmdPBP;
        alarm->purgeAlarm = true;
        __asm__ volatile(
            "clr.l   -(%%sp)\n\t"      /* no parameter block */
            "clr.w   -(%%sp)\n\t"      /* launch code 0 */
            "move.l  %0,-(%%sp)\n\t"   /* the database */
            "clr.w   -(%%sp)\n\t"      /* card 0 */
            "trap    #15\n\t"
            ".short  0xA0A7\n\t"       /* SysUIAppSwitch */
            "lea     12(%%sp),%%sp"
            :
            : "d"(alarm->ref)
            : "d0", "d1", "a0", "a1", "memory", "cc");
        return 0;
    }
    if (cmd != 0) return 0;
    LocalID me = DmFindDatabase(0, SWITCH_NAME);
    UInt32 runs = 0;
    FtrGet(kCreator, 1, &runs);
    FtrSet(kCreator, 1, ++runs);
    if (runs == 1) {
        Trace("switch-app: run 1 switches to itself");
        SysUIAppSwitch(0, me, 0, NULL);
        return 1;
    }
    if (runs == 2) {
        Trace(Stopped(100) ? "switch-app: run 2 was stopped" : "switch-app: run 2 saw no stop");
        AlmSetAlarm(0, me, me, 1, true);  /* due at once */
        Trace("switch-app: run 2 set the alarm and ends");
        return 2;
    }
    Trace(runs == 3 ? "switch-app: run 3 takes events" : "switch-app: another run takes events");
    Stopped(0);
    return runs;
#else
    (void)cmdPBP;
    if (cmd != 0) return 0;
    Trace("switch-brief: " SWITCH_NAME " runs");
    Trace(Stopped(33) ? "switch-brief: stopped" : "switch-brief: ends by itself");
    return 0;
#endif
}
