/* A 68K application that uses the system's services around its event loop: an event added once by
   type and id, the pen point queue, a stroke of the input area, a nil event at a tick, the auto-off
   timer, the busy count, notifications (a callback and a launch), launches of itself by code, alarms
   of its database and of a procedure, and last a switch to itself, which the running application
   sees as an application-stop event. It answers 0x5A000000 when every step held, else 0x5A000000
   plus the number of the first step that failed (and the low byte of what it saw); run after the
   switch, it answers 0x5C000000. */
#include "VantorApp.h"

#define FOUR(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))

#define kCreator FOUR('O', 's', 'S', 'y')
#define kTypeCallback FOUR('O', 's', 'N', 'c')
#define kTypeLaunch FOUR('O', 's', 'N', 'l')
enum { kCodeSub = 0x8123, kCodeSwitched = 0x8124, kCodeCount = 0x8125 };
/* Features the launches leave for the running application. */
enum { kFtrTriggered = 1, kFtrDisplayed = 2, kFtrNotified = 3 };
enum { kPurgedRef = 0xA2 };
/* How long (in ticks) the application waits for what the event loop brings: generous, as a loaded
   machine can be slow to bring it. */
#define kPatience 12000

static UInt32 gSeen;
#define CHECK(step, condition)                                                 \
    do {                                                                       \
        if (!(condition)) return 0x5A000000ul | ((UInt32)(step) << 8) | (gSeen & 0xFF); \
    } while (0)

static UInt16 gCalls;
static UInt32 gUserData;
static void* gSeenUserData;
static UInt32 gProcRef;

static Err Callback(SysNotifyParamType* notify) {
    ++gCalls;
    gSeenUserData = notify->userDataP;
    notify->handled = true;
    return 0;
}

static void AlarmProc(UInt16 command, SysAlarmTriggeredParamType* params) {
    if (command == 0) gProcRef = params->ref;
}

static UInt32 Feature(UInt16 number) {
    UInt32 value = 0;
    return FtrGet(kCreator, number, &value) == 0 ? value : 0;
}

/* Takes events for up to about `ticks` (68K ticks) until feature `number` reads `value`. */
static Boolean AwaitFeature(UInt16 number, UInt32 value, UInt32 ticks) {
    UInt32 start = TimGetTicks();
    EventType e;
    while (Feature(number) != value) {
        if (TimGetTicks() - start > ticks) return false;
        EvtGetEvent(&e, 10);
    }
    return true;
}

static Boolean Same(const PointType* p, Int16 x, Int16 y) {
    gSeen = (UInt32)p->x;
    return p->x == x && p->y == y;
}

static UInt32 Launched(UInt16 cmd, MemPtr params) {
    switch (cmd) {
        case kCodeSub: {
            UInt32* value = (UInt32*)params;
            UInt32 before = *value;
            *value = before + 1;
            return 0x5B000000ul | before;
        }
        case kCodeCount: ++*(UInt16*)params; return 0;
        case kCodeSwitched: return 0x5C000000ul;
        case sysAppLaunchCmdAlarmTriggered: {
            SysAlarmTriggeredParamType* p = (SysAlarmTriggeredParamType*)params;
            FtrSet(kCreator, kFtrTriggered, p->ref);
            p->purgeAlarm = p->ref == kPurgedRef;
            return 0;
        }
        case sysAppLaunchCmdDisplayAlarm:
            FtrSet(kCreator, kFtrDisplayed, ((SysAlarmTriggeredParamType*)params)->ref);
            return 0;
        case sysAppLaunchCmdNotify: {
            SysNotifyParamType* notify = (SysNotifyParamType*)params;
            FtrSet(kCreator, kFtrNotified, notify->notifyType);
            notify->handled = true;
            return 0;
        }
    }
    return 0;
}

static UInt32 Events(void) {
    EventType e, got;
    /* Added once by type and id: in place, or moved to the end. */
    MemSet(&e, sizeof e, 0);
    e.eType = firstUserEvent;
    e.data.words[0] = 1;
    EvtAddUniqueEventToQueue(&e, 7, false);
    e.data.words[0] = 2;
    EvtAddUniqueEventToQueue(&e, 7, true);
    e.eType = firstUserEvent + 1;
    EvtAddEventToQueue(&e);
    e.eType = firstUserEvent;
    e.data.words[0] = 3;
    EvtAddUniqueEventToQueue(&e, 7, false);
    e.data.words[0] = 4;
    EvtAddUniqueEventToQueue(&e, 8, false);
    EvtGetEvent(&got, 0);
    CHECK(1, got.eType == firstUserEvent + 1);
    EvtGetEvent(&got, 0);
    CHECK(2, got.eType == firstUserEvent && got.data.words[0] == 3);
    EvtGetEvent(&got, 0);
    CHECK(3, got.eType == firstUserEvent && got.data.words[0] == 4);
    EvtGetEvent(&got, 0);
    CHECK(4, got.eType == nilEvent);

    /* Two strokes in the pen point queue: read, then flushed. */
    static const Int16 kPoints[][2] = {{10, 20}, {11, 21}, {12, 22}, {-1, -1}, {30, 40}, {-1, -1}, {50, 60}};
    for (UInt16 i = 0; i < sizeof kPoints / sizeof kPoints[0]; ++i) {
        PointType p = {kPoints[i][0], kPoints[i][1]};
        CHECK(5, EvtEnqueuePenPoint(&p) == 0);
    }
    PointType start, end, point;
    CHECK(6, EvtDequeuePenStrokeInfo(&start, &end) == 0 && Same(&start, 10, 20) && Same(&end, 12, 22));
    for (UInt16 i = 0; i < 4; ++i)
        CHECK(7, EvtDequeuePenPoint(&point) == 0 && Same(&point, kPoints[i][0], kPoints[i][1]));
    CHECK(8, EvtDequeuePenPoint(&point) == evtErrQueueEmpty);
    CHECK(9, EvtDequeuePenStrokeInfo(&start, &end) == 0 && Same(&start, 30, 40) && Same(&end, 30, 40));
    CHECK(10, EvtFlushNextPenStroke() == 0);
    /* The last stroke has not ended: nothing to read. */
    CHECK(11, EvtDequeuePenStrokeInfo(&start, &end) == evtErrQueueEmpty);

    /* The pen has not touched the screen. */
    Int16 x = 0, y = 0;
    Boolean down = true;
    EvtGetPen(&x, &y, &down);
    CHECK(12, !down);

    /* A stroke on the first pen button of the input area queues its key; one on the screen none. */
    PointType from = {5, 230}, to = {30, 240};
    CHECK(13, EvtProcessSoftKeyStroke(&from, &to) == 0);
    EvtGetEvent(&got, 0);
    gSeen = got.data.keyDown.chr;
    CHECK(14, got.eType == keyDownEvent && got.data.keyDown.chr == 0x108);
    from.y = to.y = 100;
    CHECK(15, EvtProcessSoftKeyStroke(&from, &to) == evtErrParamErr);

    /* A nil event at a tick, well before a long time-out. A later tick does not move it, unless the
       one due has passed meanwhile (a starved machine can take that long between two calls); a
       sooner tick does. */
    UInt32 now = TimGetTicks();
    CHECK(16, EvtSetNullEventTick(now + 2000));
    Boolean moved = EvtSetNullEventTick(now + 5000);
    CHECK(17, !moved || TimGetTicks() - now >= 2000);
    CHECK(26, EvtSetNullEventTick(now + 30));
    EvtGetEvent(&got, 6000);
    CHECK(18, got.eType == nilEvent && TimGetTicks() - now < 5000);
    CHECK(19, EvtWakeupWithoutNilEvent() == 0);

    /* The auto-off timer: the application's wishes, and the system's time. */
    CHECK(20, EvtSetAutoOffTimer(SetExactly, 300) == 0 && EvtSetAutoOffTimer(SetDefault, 0) == 0);
    CHECK(21, EvtSetAutoOffTimer(9, 0) == evtErrParamErr);
    UInt16 before = SysSetAutoOffTime(200);
    CHECK(22, SysSetAutoOffTime(before) == 200);

    /* The busy count. */
    CHECK(23, SysUIBusy(true, true) == 1 && SysUIBusy(true, true) == 2);
    CHECK(24, SysUIBusy(true, false) == 1 && SysUIBusy(false, false) == 1 && SysUIBusy(true, false) == 0);
    return 0;
}

static UInt32 Notifications(UInt32 me) {
    CHECK(30, SysNotifyRegister(0, me, kTypeCallback, Callback, 0, &gUserData) == 0);
    CHECK(31, SysNotifyRegister(0, me, kTypeCallback, Callback, 0, &gUserData) == sysNotifyErrDuplicateEntry);
    CHECK(32, SysNotifyRegister(0, me, kTypeLaunch, NULL, 0, NULL) == 0);
    SysNotifyParamType notify;
    MemSet(&notify, sizeof notify, 0);
    notify.notifyType = kTypeCallback;
    notify.broadcaster = kCreator;
    CHECK(33, SysNotifyBroadcast(&notify) == 0);
    gSeen = gCalls;
    CHECK(34, gCalls == 1 && notify.handled && gSeenUserData == &gUserData);
    /* Without a callback the application is launched with the record. */
    MemSet(&notify, sizeof notify, 0);
    notify.notifyType = kTypeLaunch;
    CHECK(35, SysNotifyBroadcast(&notify) == 0 && Feature(kFtrNotified) == kTypeLaunch && notify.handled);
    /* A deferred broadcast arrives with the next turn of the event loop. */
    MemSet(&notify, sizeof notify, 0);
    notify.notifyType = kTypeCallback;
    CHECK(36, SysNotifyBroadcastDeferred(&notify, 0) == 0 && gCalls == 1);
    EventType e;
    EvtGetEvent(&e, 0);
    gSeen = gCalls;
    CHECK(37, gCalls == 2);
    CHECK(38, SysNotifyUnregister(0, me, kTypeCallback, 0) == 0);
    CHECK(39, SysNotifyUnregister(0, me, kTypeCallback, 0) == sysNotifyErrEntryNotFound);
    CHECK(40, SysNotifyBroadcast(&notify) == 0 && gCalls == 2);
    CHECK(41, SysNotifyUnregister(0, me, kTypeLaunch, 0) == 0);
    return 0;
}

static UInt32 Launches(UInt32 me) {
    UInt32 value = 0x42, result = 0;
    CHECK(50, SysAppLaunch(0, me, 0, kCodeSub, &value, &result) == 0);
    gSeen = result;
    CHECK(51, result == 0x5B000042ul && value == 0x43);
    CHECK(52, SysAppLaunch(0, 0x7FFFFFF0ul, 0, kCodeSub, &value, &result) != 0);
    /* Every application is launched with the code: this one at least. */
    UInt16 count = 0;
    CHECK(53, SysBroadcastActionCode(kCodeCount, &count) == 0);
    gSeen = count;
    CHECK(54, count >= 1);
    return 0;
}

static UInt32 Alarms(UInt32 me) {
    UInt32 ref = 0;
    /* An alarm whose time has passed fires with the next turn of the event loop: the application is
       launched for it and, as it did not purge it, to display it. It fires once. */
    CHECK(60, AlmSetAlarm(0, me, 0xA1, 1, false) == 0);
    CHECK(61, AlmGetAlarm(0, me, &ref) == 1 && ref == 0xA1);
    CHECK(62, AwaitFeature(kFtrTriggered, 0xA1, kPatience) && AwaitFeature(kFtrDisplayed, 0xA1, kPatience));
    CHECK(63, AlmGetAlarm(0, me, &ref) == 0 && ref == 0);
    /* A purged alarm is not displayed. */
    CHECK(64, AlmSetAlarm(0, me, kPurgedRef, 1, false) == 0 && AwaitFeature(kFtrTriggered, kPurgedRef, kPatience));
    gSeen = Feature(kFtrDisplayed);
    CHECK(65, Feature(kFtrDisplayed) == 0xA1);
    /* While notification is off a due alarm waits. */
    AlmEnableNotification(false);
    CHECK(66, AlmSetAlarm(0, me, 0xA3, 1, false) == 0);
    CHECK(67, !AwaitFeature(kFtrTriggered, 0xA3, 50));
    AlmEnableNotification(true);
    CHECK(68, AwaitFeature(kFtrTriggered, 0xA3, kPatience));
    /* Set, moved and cleared. */
    CHECK(69, AlmSetAlarm(0, me, 0xA4, 0xFFFFFF00ul, false) == 0 && AlmSetAlarm(0, me, 0xA5, 0xFFFFFFF0ul, true) == 0);
    CHECK(70, AlmGetAlarm(0, me, &ref) == 0xFFFFFFF0ul && ref == 0xA5);
    CHECK(71, AlmSetAlarm(0, me, 0, 0, false) == 0 && AlmGetAlarm(0, me, &ref) == 0);
    /* A procedure alarm calls the procedure once. */
    CHECK(72, AlmSetAlarm(almProcCardNo, (UInt32)AlarmProc, 0xB1, 1, true) == 0);
    CHECK(73, AlmGetAlarm(almProcCardNo, (UInt32)AlarmProc, &ref) == 1 && ref == 0xB1);
    UInt32 start = TimGetTicks();
    EventType e;
    while (gProcRef != 0xB1 && TimGetTicks() - start < kPatience) EvtGetEvent(&e, 10);
    CHECK(74, gProcRef == 0xB1);
    CHECK(75, AlmGetAlarm(almProcCardNo, (UInt32)AlarmProc, &ref) == 0);
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)launchFlags;
    if (cmd != launchCodeNormal) return Launched(cmd, cmdPBP);
    UInt16 card = 0;
    UInt32 me = 0, failed;
    CHECK(25, SysCurAppDatabase(&card, &me) == 0 && me != 0);
    if ((failed = Events()) != 0) return failed;
    if ((failed = Notifications(me)) != 0) return failed;
    if ((failed = Launches(me)) != 0) return failed;
    if ((failed = Alarms(me)) != 0) return failed;

    /* Last, a switch to itself: the running application is asked to stop. */
    CHECK(80, SysUIAppSwitch(0, me, kCodeSwitched, NULL) == 0);
    UInt32 start = TimGetTicks();
    EventType e;
    do {
        EvtGetEvent(&e, 10);
    } while (e.eType != appStopEvent && TimGetTicks() - start < kPatience);
    CHECK(81, e.eType == appStopEvent);
    return 0x5A000000ul;
}
