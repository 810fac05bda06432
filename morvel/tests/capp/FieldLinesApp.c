/* A 68K application with a multi-line field (at 10, 20, 60 wide: ten characters a line, 33 high:
   three lines) and a Done button, that reads the field's line information after each change:
   0 a text inserted that wraps onto a third line; 1 a line end inserted after the third character;
   2 scrolled down a line; 3 the first four characters deleted; 4 the field made 30 wide and 44
   high (five characters, four lines); 5 the deletion undone; 6 the field's memory freed (no line
   table); 7 at Done, the keys typed into it meanwhile ("hi"). Each step reads lines -1 to 4 with
   the current font (2) other than the field's (1), and holds when every answer is the one below
   and the current font is still 2; step 0 also asks without a field (false, 0 and 0). Done ends it, answering: bits 24-31 the steps 0-7 that held;
   for the first answer that differed, bits 20-23 its step, 16-19 its line + 1, 8-15 its start and
   0-7 its length (both 0xFF when it answered false). */
#include "VantorApp.h"

#define kForm 1900
#define kField 1901
#define kDone 1902
#define kSteps 8
#define kLines 6 /* -1 to 4 */
#define NO {0xFFFF, 0}

typedef struct {
    UInt16 start, length; /* start 0xFFFF: the line answers false */
} Line;

static const char kText[] = "abcdefghijklmnopqrstuvwxy";

static const Line kExpected[kSteps][kLines] = {
    {NO, {0, 10}, {10, 10}, {20, 5}, NO, NO},
    {NO, {0, 4}, {4, 10}, {14, 10}, NO, NO},
    {NO, {4, 10}, {14, 10}, {24, 2}, NO, NO},
    {NO, {0, 10}, {10, 10}, {20, 2}, NO, NO},
    {NO, {0, 5}, {5, 5}, {10, 5}, {15, 5}, NO},
    {NO, {0, 4}, {4, 5}, {9, 5}, {14, 5}, NO},
    {NO, NO, NO, NO, NO, NO},
    {NO, {0, 2}, {2, 0}, {2, 0}, {2, 0}, NO},
};

static FormType* form;
static FieldType* field;
static UInt32 checks, firstMiss;
static Boolean missed, done;

static void Step(UInt16 step) {
    Int16 line;
    Boolean holds = FntGetFont() == 2;
    for (line = -1; line < kLines - 1; ++line) {
        const Line* want = &kExpected[step][line + 1];
        UInt16 start = 0xEEEE, length = 0xEEEE;
        const Boolean found = FldGetLineInfo(field, line, &start, &length);
        const Boolean right = want->start == 0xFFFF ? !found && start == 0 && length == 0
                                                    : found && start == want->start && length == want->length;
        if (right) continue;
        holds = false;
        if (!missed)
            firstMiss = ((UInt32)step << 20) | ((UInt32)(line + 1) << 16) | ((UInt32)(found ? start & 0xFF : 0xFF) << 8) |
                        (found ? length & 0xFF : 0xFF);
        missed = true;
    }
    if (step == 0) { /* no field: nothing read, 0 and 0 */
        UInt16 start = 0xEEEE, length = 0xEEEE;
        if (FldGetLineInfo(NULL, 0, &start, &length) || start != 0 || length != 0) holds = false;
    }
    if (FntGetFont() != 2) holds = false;
    if (holds) checks |= 1ul << step;
}

static Boolean Handler(EventType* event) {
    if (event->eType != ctlSelectEvent || event->data.ctlSelect.controlID != kDone) return false;
    Step(7);
    done = true;
    return true;
}

static void Build(void) {
    RectangleType narrow = {{10, 20}, {30, 44}};
    form = FrmNewForm(kForm, "Field Lines", 0, 0, 160, 160, false, 0, 0, 0);
    FrmSetActiveForm(form);
    field = FldNewField((void**)&form, kField, 10, 20, 60, 33, 1, 200, true, true, false, false, 0, false, false,
                        false);
    CtlNewControl((void**)&form, kDone, buttonCtl, "Done", 60, 140, 40, 14, 0, 0, false);
    FrmSetEventHandler(form, Handler);
    FrmDrawForm(form);
    FntSetFont(2);
    FldInsert(field, kText, sizeof kText - 1);
    Step(0);
    FldSetInsPtPosition(field, 3);
    FldInsert(field, "\n", 1);
    Step(1);
    FldScrollField(field, 1, winDown);
    Step(2);
    FldDelete(field, 0, 4);
    Step(3);
    FldSetBounds(field, &narrow);
    Step(4);
    FldUndo(field);
    Step(5);
    FldFreeMemory(field);
    Step(6);
    FrmSetFocus(form, FrmGetObjectIndex(form, kField));
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    EventType event;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    Build();
    do {
        EvtGetEvent(&event, evtWaitForever);
        FrmDispatchEvent(&event);
    } while (!done && event.eType != appStopEvent);
    FrmDeleteForm(form);
    return done ? (checks << 24) | firstMiss : 0xFFFFFFFFul;
}
