/* A 68K application that reads the clock and waits on it in each way an application can, and
   traces what it sees, so that the clock tests can move the host's clock under it. S is the clock
   (TimGetSeconds), T the ticks (TimGetTicks, 100 a second, of a clock that steps do not move).

     clock-app: ready S T
     clock-app: sample I S T              CLOCK_SAMPLES samples, 50 ticks apart (SysTaskDelay)
   then CLOCK_ROUNDS rounds R, each:
     clock-app: delay R D T               before SysTaskDelay(D)
     clock-app: delayed R T S             after it
     clock-app: event R D T               before EvtGetEvent with a time-out of D ticks
     clock-app: evented R E T S           after it: the event's type E
     clock-app: alarm R A S               a procedure alarm set for A, S seconds before it
     clock-app: fired R A S               in the alarm's procedure, when the clock says S
     clock-app: rang R T                  back in the application's event loop
   and at last
     clock-app: done S T
   after which it waits for events until appStopEvent.

   Round R waits kDelays[R % 4] and kTimeOuts[R % 4] ticks and sets its alarm kLeads[R % 4]
   seconds ahead. Built with CLOCK_FILE, it reads the card volume's file "/dated" instead:
     clock-app: file OPEN READ BYTES CREATED MODIFIED SET
   OPEN and READ are the answers of VFSFileOpen and VFSFileRead, BYTES what was read, CREATED and
   MODIFIED the file's dates (VFSFileGetDate), SET the answer of VFSFileSetDate giving the modified
   date CLOCK_FILE_SET_DATE. */
#include "VantorApp.h"

#ifndef CLOCK_SAMPLES
#define CLOCK_SAMPLES 6
#endif
#ifndef CLOCK_ROUNDS
#define CLOCK_ROUNDS 2
#endif

static void Trace(const char* format, UInt32 a, UInt32 b, UInt32 c, UInt32 d) {
    UInt32 values[4];
    values[0] = a;
    values[1] = b;
    values[2] = c;
    values[3] = d;
    HostTraceLine(0, format, values);
}

#ifndef CLOCK_FILE
static const Int32 kDelays[4] = {150, 80, 250, 120};
static const Int32 kTimeOuts[4] = {100, 200, 70, 150};
static const UInt32 kLeads[4] = {3, 30, 30, 5};

enum { kRangEvent = firstUserEvent + 7 };

static void Alarm(UInt16 command, SysAlarmTriggeredParamType* params) {
    if (command != 0) return;
    Trace("clock-app: fired %lu %lu %lu", params->ref, params->alarmSeconds, TimGetSeconds(), 0);
    EventType e;
    MemSet(&e, sizeof e, 0);
    e.eType = kRangEvent;
    EvtAddEventToQueue(&e);
}
#endif

static void WaitForStop(void) {
    EventType e;
    do {
        EvtGetEvent(&e, evtWaitForever);
    } while (e.eType != appStopEvent);
}

#ifdef CLOCK_FILE
static Err FindVolume(UInt16* volume) {
    UInt32 iterator = 0;
    return VFSVolumeEnumerate(volume, &iterator);
}

static void ReadDatedFile(void) {
    UInt16 volume = 0;
    FileRef file = 0;
    char bytes[32];
    UInt32 read = 0, created = 0, modified = 0;
    Err open = FindVolume(&volume);
    if (!open) open = VFSFileOpen(volume, "/dated", vfsModeReadWrite, &file);
    Err got = 0xFFFF, set = 0xFFFF;
    if (!open) {
        MemSet(bytes, sizeof bytes, 0);
        got = VFSFileRead(file, sizeof bytes - 1, bytes, &read);
        VFSFileGetDate(file, vfsFileDateCreated, &created);
        VFSFileGetDate(file, vfsFileDateModified, &modified);
        set = VFSFileSetDate(file, vfsFileDateModified, CLOCK_FILE_SET_DATE);
        VFSFileClose(file);
    } else {
        StrCopy(bytes, "-");
    }
    UInt32 values[4];
    values[0] = open;
    values[1] = got;
    values[2] = (UInt32)bytes;
    values[3] = created;
    HostTracePart(0, "clock-app: file %lu %lu %s %lu", values);
    Trace(" %lu %lu", modified, set, 0, 0);
}
#endif

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
#ifdef CLOCK_FILE
    ReadDatedFile();
#else
    Trace("clock-app: ready %lu %lu", TimGetSeconds(), TimGetTicks(), 0, 0);
    UInt16 i;
    for (i = 0; i < CLOCK_SAMPLES; ++i) {
        SysTaskDelay(50);
        Trace("clock-app: sample %lu %lu %lu", i, TimGetSeconds(), TimGetTicks(), 0);
    }
    UInt32 round;
    for (round = 0; round < CLOCK_ROUNDS; ++round) {
        const UInt16 k = (UInt16)(round % 4);
        EventType e;
        Trace("clock-app: delay %lu %ld %lu", round, kDelays[k], TimGetTicks(), 0);
        SysTaskDelay(kDelays[k]);
        Trace("clock-app: delayed %lu %lu %lu", round, TimGetTicks(), TimGetSeconds(), 0);

        Trace("clock-app: event %lu %ld %lu", round, kTimeOuts[k], TimGetTicks(), 0);
        EvtGetEvent(&e, kTimeOuts[k]);
        Trace("clock-app: evented %lu %lu %lu %lu", round, e.eType, TimGetTicks(), TimGetSeconds());

        const UInt32 now = TimGetSeconds();
        AlmSetAlarm(almProcCardNo, (UInt32)Alarm, round, now + kLeads[k], true);
        Trace("clock-app: alarm %lu %lu %lu", round, now + kLeads[k], now, 0);
        do {
            EvtGetEvent(&e, evtWaitForever);
        } while (e.eType != kRangEvent && e.eType != appStopEvent);
        if (e.eType == appStopEvent) return 0;
        Trace("clock-app: rang %lu %lu", round, TimGetTicks(), 0, 0);
    }
    Trace("clock-app: done %lu %lu", TimGetSeconds(), TimGetTicks(), 0, 0);
#endif
    WaitForStop();
    return 0;
}
