/* A 68K application that checks, in a loop, what its task of the OS shows it, while other tasks
   (the remote-access server's sessions) open databases and launch applications: its current
   application's database (SysCurAppDatabase) is its own, the resources it asks for come from its
   own database, and its last error (DmGetLastErr) is what its own last call set. Two builds:
   tasks-probe (creator TkPr) and tasks-other (TkOt); each registers both databases for the OS's
   notification of a database that cannot be deleted ('dlpr'), without a procedure, so that a
   remote app_delete launches them on the session's task.

   A normal launch (new globals) plays a sound stream, holds record 0 of a database of its own busy
   (so that DmGetRecord answers 0x020F), and loops: the checks, an event now and then (a stop ends
   it), and, where the database "tasks-actions" is, every so often one of: a sub-launch of itself without new globals (code 0x8123, which
   checks as the loop does), a sub-launch of the other build with new globals (code 0x8124), or a
   switch to either build. Once a second, and when it ends, it traces
   "tasks-probe: NAME loops L wrong database D wrong error E wrong resource R". A mismatch is traced
   once as "tasks-probe: NAME saw ...".

   A notification launch (code 51, without globals, on the session's task) runs in assembly only:
   it checks for 300 ms that SysCurAppDatabase names the database of its own launch and that a
   missing resource leaves 0x0210, and traces
   "tasks-probe: notified 0xID loops L wrong database D wrong error E". */
#include "VantorApp.h"

#if PROBE_OTHER
#define PROBE_NAME "tasks-other"
#define OTHER_NAME "tasks-probe"
#else
#define PROBE_NAME "tasks-probe"
#define OTHER_NAME "tasks-other"
#endif

#define Code(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))
#define kNotifyDeleteProtected Code('d', 'l', 'p', 'r')
#define kMissingType Code('t', 'k', 'N', 'o') /* a resource type no database holds */
#define kCodeSelf 0x8123
#define kCodeOther 0x8124

typedef struct {
    UInt32 me;       /* this build's database, as its launch opened it */
    MemHandle code;  /* its 'code' 1 */
    UInt32 loops, wrongDatabase, wrongError, wrongResource;
    Boolean told;
} Probe;

static Probe gProbe;
static DmOpenRef gRecords;
static UInt32 gStream;
static volatile UInt32 gBuffers;

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

/* The database of this launch: the open reference in its application information block
   (SysGetAppInfo), named by DmOpenDatabaseInfo. */
static UInt32 OwnDatabase(void) {
    UInt32 ui = 0, action = 0, id = 0, ref;
    UInt32* uiP = &ui;
    UInt32* actionP = &action;
    UInt32* idP = &id;
    __asm__ volatile(
        "move.l  %2,-(%%sp)\n\t"
        "move.l  %1,-(%%sp)\n\t"
        "trap    #15\n\t"
        ".short  0xA33C\n\t" /* SysGetAppInfo */
        "addq.l  #8,%%sp\n\t"
        "move.l  16(%%a0),%0"
        : "=d"(ref)
        : "a"(uiP), "a"(actionP)
        : "d0", "d1", "d2", "a0", "a1", "memory", "cc");
    __asm__ volatile(
        "clr.l   -(%%sp)\n\t"
        "clr.l   -(%%sp)\n\t"
        "clr.l   -(%%sp)\n\t"
        "clr.l   -(%%sp)\n\t"
        "move.l  %1,-(%%sp)\n\t"
        "move.l  %0,-(%%sp)\n\t"
        "trap    #15\n\t"
        ".short  0xA04C\n\t" /* DmOpenDatabaseInfo */
        "lea     24(%%sp),%%sp"
        :
        : "d"(ref), "a"(idP)
        : "d0", "d1", "d2", "a0", "a1", "memory", "cc");
    return id;
}

static void Report(const char* what) {
    char line[160];
    StrPrintF(line, "tasks-probe: %s %s", PROBE_NAME, what);
    Trace(line);
}

/* StrPrintF takes 16 bytes of values: the line is made in two parts. */
static void ReportCounts(void) {
    char line[160], tail[96];
    StrPrintF(line, "tasks-probe: %s loops %lu", PROBE_NAME, gProbe.loops);
    StrPrintF(tail, " wrong database %lu wrong error %lu wrong resource %lu", gProbe.wrongDatabase, gProbe.wrongError,
              gProbe.wrongResource);
    StrCat(line, tail);
    Trace(line);
}

static void Saw(const char* what, UInt32 value, UInt32 wanted) {
    char line[160];
    if (gProbe.told) return;
    gProbe.told = true;
    StrPrintF(line, "tasks-probe: %s saw %s 0x%lx for 0x%lx", PROBE_NAME, what, value, wanted);
    Trace(line);
}

/* One turn of the checks. */
static void Check(void) {
    UInt16 card = 0;
    UInt32 current = 0;
    MemHandle h;
    Err err;
    SysCurAppDatabase(&card, &current);
    if (current != gProbe.me) {
        gProbe.wrongDatabase++;
        Saw("current database", current, gProbe.me);
    }
    h = DmGetResource(Code('c', 'o', 'd', 'e'), 1);
    err = DmGetLastErr();
    if (h != gProbe.code) {
        gProbe.wrongResource++;
        Saw("code 1", (UInt32)h, (UInt32)gProbe.code);
    }
    if (err != 0) {
        gProbe.wrongError++;
        Saw("the error after a resource found", err, 0);
    }
    DmGetResource(kMissingType, 1);
    err = DmGetLastErr();
    if (err != 0x0210) {
        gProbe.wrongError++;
        Saw("the error after a missing resource", err, 0x0210);
    }
    if (gRecords) {
        h = DmGetRecord(gRecords, 0);
        err = DmGetLastErr();
        if (h || err != 0x020F) {
            gProbe.wrongError++;
            Saw("the error after a busy record", err, 0x020F);
        }
    }
    gProbe.loops++;
}

static Err Fill(void* userData, UInt32 stream, void* buffer, UInt32 frames) {
    (void)userData;
    (void)stream;
    MemSet(buffer, (Int32)(frames * 2), 0);
    gBuffers++;
    return 0;
}

/* A database of this build's own whose record 0 it holds busy. */
static void HoldRecord(void) {
    char name[32];
    LocalID id;
    UInt16 at = 0;
    StrPrintF(name, "%s records", PROBE_NAME);
    id = DmFindDatabase(0, name);
    if (!id) {
        DmCreateDatabase(0, name, Code('T', 'k', 'R', 'c'), Code('D', 'A', 'T', 'A'), false);
        id = DmFindDatabase(0, name);
    }
    gRecords = id ? DmOpenDatabase(0, id, 3) : 0;
    if (!gRecords) return;
    if (DmNumRecords(gRecords) == 0) {
        MemHandle h = DmNewRecord(gRecords, &at, 8);
        if (h) DmReleaseRecord(gRecords, at, true);
    }
    if (!DmGetRecord(gRecords, 0)) {
        DmCloseDatabase(gRecords);
        gRecords = 0;
    }
}

static void Run(void) {
    LocalID other = DmFindDatabase(0, OTHER_NAME), self = DmFindDatabase(0, PROBE_NAME);
    UInt32 lastReport = TimGetTicks(), result = 0;
    Boolean switching = false, actions = DmFindDatabase(0, "tasks-actions") != 0;
    EventType event;
    gProbe.me = OwnDatabase();
    gProbe.code = DmGetResource(Code('c', 'o', 'd', 'e'), 1);
    SysNotifyRegister(0, self, kNotifyDeleteProtected, 0, 0, 0);
    if (other) SysNotifyRegister(0, other, kNotifyDeleteProtected, 0, 0, 0);
    HoldRecord();
    if (SndStreamCreate(&gStream, 1, 22050, 0x12, 0, Fill, 0, 1024, 0) == 0) SndStreamStart(gStream);
    SysRandom((Int32)TimGetTicks());
    Report("running");
    for (;;) {
        Check();
        if ((gProbe.loops & 15) == 0) {
            EvtGetEvent(&event, 0);
            if (event.eType == appStopEvent) break;
        }
        if (TimGetTicks() - lastReport >= 1000) {
            lastReport = TimGetTicks();
            ReportCounts();
        }
        if (!actions || switching || (gProbe.loops & 127) != 0) continue;
        switch (SysRandom(0) % 16) {
            case 0:
            case 1:
            case 2:
                SysAppLaunch(0, gProbe.me, 0, kCodeSelf, &gProbe, &result);
                break;
            case 3:
            case 4:
                if (other) SysAppLaunch(0, other, launchFlagNewGlobals, kCodeOther, 0, &result);
                break;
            case 5:
                switching = SysUIAppSwitch(0, (SysRandom(0) & 1) && other ? other : self, 0, 0) == 0;
                break;
            default:
                break;
        }
    }
    if (gStream) {
        SndStreamStop(gStream);
        SndStreamDelete(gStream);
    }
    if (gRecords) {
        DmReleaseRecord(gRecords, 0, false);
        DmCloseDatabase(gRecords);
    }
    ReportCounts();
    Report("ended");
}

/* A sub-launch of the other build, with globals of its own: its task's current database is its own
   while it runs. */
static UInt32 RunAsSubLaunch(void) {
    UInt32 me = OwnDatabase(), current = 0, wrong = 0, i;
    UInt16 card = 0;
    for (i = 0; i < 64; i++) {
        SysCurAppDatabase(&card, &current);
        if (current != me) wrong++;
        DmGetResource(kMissingType, 1);
        if (DmGetLastErr() != 0x0210) wrong++;
    }
    if (wrong) {
        char line[96];
        StrPrintF(line, "tasks-probe: %s sub-launched saw %lu wrong", PROBE_NAME, wrong);
        Trace(line);
    }
    return wrong;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    if (cmd == 51) {
        /* Without globals: traps only, called directly. d3 the database of this launch, d4 loops,
           d5 wrong databases, d6 wrong errors, d7 the end time; -4(a6) and -6(a6) out-values,
           -12(a6) and -16(a6) the application information out-values. */
        __asm__ volatile(
            "link.w  %%a6,#-16\n\t"
            "movem.l %%d3-%%d7,-(%%sp)\n\t"
            "pea     -16(%%a6)\n\t"
            "pea     -12(%%a6)\n\t"
            "trap    #15\n\t"
            ".short  0xA33C\n\t" /* SysGetAppInfo */
            "addq.l  #8,%%sp\n\t"
            "move.l  16(%%a0),%%d0\n\t"
            "clr.l   -4(%%a6)\n\t"
            "clr.l   -(%%sp)\n\t"
            "clr.l   -(%%sp)\n\t"
            "clr.l   -(%%sp)\n\t"
            "clr.l   -(%%sp)\n\t"
            "pea     -4(%%a6)\n\t"
            "move.l  %%d0,-(%%sp)\n\t"
            "trap    #15\n\t"
            ".short  0xA04C\n\t" /* DmOpenDatabaseInfo */
            "lea     24(%%sp),%%sp\n\t"
            "move.l  -4(%%a6),%%d3\n\t"
            "moveq   #0,%%d4\n\t"
            "moveq   #0,%%d5\n\t"
            "moveq   #0,%%d6\n\t"
            "trap    #15\n\t"
            ".short  0xA0F7\n\t" /* TimGetTicks */
            "move.l  %%d0,%%d7\n\t"
            "add.l   #300,%%d7\n"
            "1:\n\t"
            "pea     -4(%%a6)\n\t"
            "pea     -6(%%a6)\n\t"
            "trap    #15\n\t"
            ".short  0xA0AC\n\t" /* SysCurAppDatabase */
            "addq.l  #8,%%sp\n\t"
            "cmp.l   -4(%%a6),%%d3\n\t"
            "beq.s   2f\n\t"
            "addq.l  #1,%%d5\n"
            "2:\n\t"
            "move.w  #1,-(%%sp)\n\t"
            "move.l  #0x746B4E6F,-(%%sp)\n\t" /* 'tkNo' */
            "trap    #15\n\t"
            ".short  0xA05F\n\t" /* DmGetResource */
            "addq.l  #6,%%sp\n\t"
            "trap    #15\n\t"
            ".short  0xA04E\n\t" /* DmGetLastErr */
            "cmp.w   #0x0210,%%d0\n\t"
            "beq.s   3f\n\t"
            "addq.l  #1,%%d6\n"
            "3:\n\t"
            "addq.l  #1,%%d4\n\t"
            "trap    #15\n\t"
            ".short  0xA0F7\n\t"
            "cmp.l   %%d7,%%d0\n\t"
            "bcs.s   1b\n\t"
            "move.l  %%d6,-(%%sp)\n\t"
            "move.l  %%d5,-(%%sp)\n\t"
            "move.l  %%d4,-(%%sp)\n\t"
            "move.l  %%d3,-(%%sp)\n\t"
            "pea     4f(%%pc)\n\t"
            "clr.w   -(%%sp)\n\t"
            "move.w  #2306,-(%%sp)\n\t"
            "trap    #15\n\t"
            ".short  0xA344\n\t" /* HostControl: a trace line with the values after the format */
            "lea     24(%%sp),%%sp\n\t"
            "movem.l (%%sp)+,%%d3-%%d7\n\t"
            "unlk    %%a6\n\t"
            "bra.s   5f\n"
            "4:\n\t"
            ".asciz  \"tasks-probe: notified 0x%%lx loops %%lu wrong database %%lu wrong error %%lu\"\n\t"
            ".even\n"
            "5:"
            :
            :
            : "d0", "d1", "d2", "a0", "a1", "memory", "cc");
        return 0;
    }
    (void)launchFlags;
    if (cmd == kCodeSelf) {
        /* Without globals of its own: the launching instance's, which it checks with. */
        Probe* probe = (Probe*)cmdPBP;
        UInt32 i;
        (void)probe;
        for (i = 0; i < 32; i++) Check();
        return 0;
    }
    if (cmd == kCodeOther) return RunAsSubLaunch();
    if (cmd == 0) Run();
    return 0;
}
