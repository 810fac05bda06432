/* A 68K application whose runs leave registrations behind and whose next runs meet them: what an
   application registered with the OS ends with its launch. It traces "life-app: ..." at each step
   and counts its runs in a feature.
   LIFE_MODE 1 (life-notify): run 1 registers a notification with a procedure and switches to
     itself; run 2 broadcasts it (no procedure may run), registers it itself, broadcasts again (its
     own procedure runs once) and switches to itself; run 3 broadcasts (none runs) and ends.
   LIFE_MODE 2 (life-stream): run 1 starts a sound stream whose callback it fills, and switches to
     itself while the stream runs; run 2 takes events for a second (the stream's thread goes on
     meanwhile) and ends.
   LIFE_MODE 3 (life-alarm): sets an alarm for an id that names no database, already due, and takes
     events for a second: the alarm is refused and the application goes on.
   LIFE_MODE 4 (life-held): run 1 installs a 68K library of its own code, asks for an attention
     with a callback and sets a procedure alarm, and switches to itself; run 2 finds neither the
     library nor the attention, takes events past the alarm's time, and ends. */
#include "VantorApp.h"

#ifndef LIFE_MODE
#define LIFE_MODE 1
#endif
#if LIFE_MODE == 1
#define LIFE_NAME "life-notify"
#elif LIFE_MODE == 2
#define LIFE_NAME "life-stream"
#elif LIFE_MODE == 3
#define LIFE_NAME "life-alarm"
#else
#define LIFE_NAME "life-held"
#endif
/* The feature that counts the runs. */
#define kCreator (((UInt32)'L' << 24) | ((UInt32)'i' << 16) | ((UInt32)'f' << 8) | (UInt32)'e')
#define kNotifyType (((UInt32)'L' << 24) | ((UInt32)'f' << 16) | ((UInt32)'N' << 8) | (UInt32)'t')

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

/* "life-app: <text> 0x<value>" */
static void TraceValue(const char* text, UInt32 value) {
    char line[96];
    StrPrintF(line, "life-app: %s 0x%lx", text, value);
    Trace(line);
}

#if LIFE_MODE != 1
/* Takes events for `ticks` ticks. */
static void TakeEvents(UInt32 ticks) {
    UInt32 start = TimGetTicks();
    EventType event;
    do EvtGetEvent(&event, 10);
    while (TimGetTicks() - start < ticks);
}
#endif

static UInt32 Run(void) {
    UInt32 runs = 0;
    FtrGet(kCreator, 1, &runs);
    FtrSet(kCreator, 1, ++runs);
    return runs;
}

#if LIFE_MODE == 1
static UInt32 gNotified;

static Err Notified(SysNotifyParamType* notify) {
    (void)notify;
    gNotified++;
    return 0;
}

static void Broadcast(const char* text) {
    SysNotifyParamType notify;
    MemSet(&notify, sizeof notify, 0);
    notify.notifyType = kNotifyType;
    gNotified = 0;
    SysNotifyBroadcast(&notify);
    TraceValue(text, gNotified);
}
#endif

#if LIFE_MODE == 2
static volatile UInt32 gBuffers;

static Err Fill(void* userData, UInt32 stream, void* buffer, UInt32 frames) {
    (void)userData;
    (void)stream;
    MemSet(buffer, (Int32)(frames * 2), 0);
    gBuffers++;
    return 0;
}
#endif

#if LIFE_MODE == 4
/* A library of the application's own code: its dispatch table (name, open, close, sleep, wake)
   and its install routine, install(refNum, entry), which stores the table in the entry. */
__asm__(
    "        .text\n"
    "        .even\n"
    "LifeLibTable:\n"
    "        .short  LifeLibName - LifeLibTable\n"
    "        .short  LifeLibNothing - LifeLibTable\n"
    "        .short  LifeLibNothing - LifeLibTable\n"
    "        .short  LifeLibNothing - LifeLibTable\n"
    "        .short  LifeLibNothing - LifeLibTable\n"
    "LifeLibNothing:\n"
    "        moveq   #0,%d0\n"
    "        rts\n"
    "        .globl  LifeLibInstall\n"
    "LifeLibInstall:\n"
    "        move.l  6(%sp),%a0\n"
    "        lea     LifeLibTable(%pc),%a1\n"
    "        move.l  %a1,(%a0)\n"
    "        moveq   #0,%d0\n"
    "        rts\n"
    "LifeLibName:\n"
    "        .asciz  \"Life Library\"\n"
    "        .even\n");
extern char LifeLibInstall[];

/* SysLibInstall(install routine, out reference number). */
static Err LibInstall(void* install, UInt16* refNum) {
    Err err;
    __asm__ volatile(
        "move.l  %2,-(%%sp)\n\t"
        "move.l  %1,-(%%sp)\n\t"
        "trap    #15\n\t"
        ".short  0xA0B7\n\t"
        "addq.l  #8,%%sp\n\t"
        "move.w  %%d0,%0"
        : "=d"(err)
        : "a"(install), "a"(refNum)
        : "d0", "d1", "d2", "a0", "a1", "memory", "cc");
    return err;
}

static Err Attention(UInt16 command, UInt32 userData, AttnCommandArgsType* args) {
    (void)command;
    (void)userData;
    (void)args;
    return 0;
}

static void Alarm(UInt16 command, SysAlarmTriggeredParamType* params) {
    (void)command;
    (void)params;
    Trace("life-app: the procedure alarm fired");
}
#endif

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    LocalID me;
    UInt32 runs;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != 0) return 0;
    me = DmFindDatabase(0, LIFE_NAME);
    runs = Run();
#if LIFE_MODE == 1
    if (runs == 1) {
        TraceValue("run 1 registered", SysNotifyRegister(0, me, kNotifyType, Notified, 0, 0));
        SysUIAppSwitch(0, me, 0, NULL);
        return 1;
    }
    if (runs == 2) {
        Broadcast("run 2 broadcast before registering, procedures run");
        TraceValue("run 2 registered", SysNotifyRegister(0, me, kNotifyType, Notified, 0, 0));
        Broadcast("run 2 broadcast after registering, procedures run");
        SysUIAppSwitch(0, me, 0, NULL);
        return 2;
    }
    Broadcast("run 3 broadcast, procedures run");
    return 3;
#elif LIFE_MODE == 2
    if (runs == 1) {
        UInt32 stream = 0, waited = 0;
        /* output, 22050 Hz, 16-bit little-endian, mono, 1024 frames a buffer */
        Err err = SndStreamCreate(&stream, 1, 22050, 0x12, 0, Fill, 0, 1024, 0);
        if (!err) err = SndStreamStart(stream);
        while (!err && gBuffers < 3 && waited < 6000) {
            SysTaskDelay(10);
            waited += 10;
        }
        TraceValue("run 1 leaves its stream running, buffers", err ? 0 : gBuffers);
        SysUIAppSwitch(0, me, 0, NULL);
        return 1;
    }
    TakeEvents(100);
    Trace("life-app: run 2 took events for a second");
    return 2;
#elif LIFE_MODE == 3
    (void)me;
    TraceValue("an alarm for no database answers", AlmSetAlarm(0, 0x80000000UL, 0, 1, false));
    TakeEvents(100);
    Trace("life-app: events taken after the alarm");
    return runs;
#else
    if (runs == 1) {
        UInt16 ref = 0xFFFF;
        TraceValue("run 1 installed its library", LibInstall(LifeLibInstall, &ref));
        TraceValue("run 1 asked for attention",
                   AttnGetAttention(0, me, 1, Attention, kAttnLevelSubtle, 0, 0, 0));
        TraceValue("run 1 set a procedure alarm",
                   AlmSetAlarm(almProcCardNo, (UInt32)Alarm, 0, TimGetSeconds() + 1, true));
        SysUIAppSwitch(0, me, 0, NULL);
        return 1;
    }
    {
        UInt16 ref = 0xFFFF, insistent = 0, subtle = 0;
        TraceValue("run 2 finds the library", SysLibFind("Life Library", &ref));
        TraceValue("run 2 counts attentions", AttnGetCounts(0, me, &insistent, &subtle));
        TakeEvents(300);
        Trace("life-app: run 2 took events past the alarm");
    }
    return 2;
#endif
}
