/* A 68K application that launches other instances (SysAppLaunch with new globals), which delete what
   the launcher holds; both go on using their pointers. Another instance is either this application
   again (it shares the launcher's shadows) or a copy of it under another name, which the launcher
   makes (a distinct application with shadows of its own). It answers a bit for each road that held
   and traces "instances: ROAD held" or "instances: ROAD failed at N":
   0-2  a form built at run time, with a field, a list and a gadget whose handler counts its
        commands, active and drawn, is deleted in the instance by FrmReturnToForm(0) (0),
        FrmDeleteForm (1) or FrmCloseAllForms (2). In the instance, and back in the launcher, the
        form's pointer answers as a deleted form's (no objects; drawing it does nothing), the field's
        as no field's, the list's has no items; no form is active; the gadget's handler heard of the
        deletion once; a new form works.
   3-5  the same with the form of the resource (a field and a table, whose pointer then answers no
        rows), where the host translates 68K form resources; elsewhere the road is skipped.
   6    the copy deletes the launcher's draw window (its own handle for it): the launcher's handle
        names no window any more, and the display is the draw window.
   7    the copy deletes the launcher's bitmap, which the launcher's window drew into: the launcher's
        bitmap pointer names no bitmap any more (BmpDelete answers the parameter error). */
#include "VantorApp.h"

enum { kInstanceLaunch = 0x8A12 };
#define kInstanceDone 0x1D5C0DE1UL
#define kAppName "Morvel Instances Test"
#define kCopyName "Morvel Instances Copy"
#define kCreator 0x4D76496EUL     /* 'MvIn' */
#define kCopyCreator 0x4D764963UL /* 'MvIc' */
#define kAppType 0x6170706CUL     /* 'appl' */

enum { kRoadReturnToForm, kRoadDeleteForm, kRoadCloseAll };
enum { kTaskForm, kTaskWindow, kTaskBitmap };
enum { kFeatureGadgetDeletes = 1 };
enum { kResourceForm = 1000, kResourceField = 1001, kResourceTable = 1004 };

/* What a launched instance is asked to do, and the first of its checks that failed (0: none). */
typedef struct {
    UInt16 task, road;
    FormType* form;
    FieldType* field;
    ListType* list;
    TableType* table;
    UInt16 failed;
} InstanceBlock;

static char* gItems[] = {"one", "two", "three"};

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

/* Gadget commands go to a feature: the handler runs in whichever instance deletes the form, with
   that instance's globals. */
static Boolean GadgetHandler(FormGadgetType* gadget, UInt16 cmd, void* param) {
    UInt32 deletes = 0;
    (void)gadget, (void)param;
    if (cmd == formGadgetDeleteCmd) {
        FtrGet(kCreator, kFeatureGadgetDeletes, &deletes);
        FtrSet(kCreator, kFeatureGadgetDeletes, deletes + 1);
    }
    return cmd == formGadgetDrawCmd;
}

/* What a deleted form's pointers answer: 0 when all held, else the number of the first that did not. */
static UInt16 DeletedFormAnswers(const InstanceBlock* b) {
    FrmDrawForm(b->form);
    if (FrmGetNumberOfObjects(b->form) != 0 || FrmGetObjectPtr(b->form, 0) != 0) return 1;
    if (FldGetTextPtr(b->field) != 0) return 2;
    if (b->list && LstGetNumberOfItems(b->list) != 0) return 3;
    if (b->table && TblGetNumberOfRows(b->table) != 0) return 4;
    if (FrmGetActiveForm() != 0) return 5;
    return 0;
}

static UInt32 Instance(InstanceBlock* b) {
    WinHandle w;
    BitmapType* bitmap;
    switch (b->task) {
        case kTaskForm:
            if (b->road == kRoadReturnToForm)
                FrmReturnToForm(0);
            else if (b->road == kRoadDeleteForm)
                FrmDeleteForm(b->form);
            else
                FrmCloseAllForms();
            b->failed = DeletedFormAnswers(b);
            break;
        case kTaskWindow:
            WinDeleteWindow(WinGetDrawWindow(), false);
            break;
        default:
            w = WinGetDrawWindow();
            bitmap = WinGetBitmap(w);
            WinDeleteWindow(w, false);
            b->failed = BmpDelete(bitmap) == 0 ? 0 : 1;
    }
    return kInstanceDone;
}

/* Launches an instance of `db` with the block; false when it did not answer. */
static Boolean Launch(LocalID db, InstanceBlock* b) {
    InstanceBlock* copy = (InstanceBlock*)MemPtrNew(sizeof(InstanceBlock));
    UInt32 result = 0;
    Err err;
    if (!copy) return false;
    MemMove(copy, b, sizeof *b);
    copy->failed = 0;
    err = SysAppLaunch(0, db, launchFlagNewGlobals, kInstanceLaunch, copy, &result);
    b->failed = copy->failed;
    MemPtrFree(copy);
    return err == 0 && result == kInstanceDone;
}

/* A copy of this application under another name: its code, globals and preferences. */
static LocalID CopyOfItself(void) {
    static const UInt32 kTypes[] = {0x636F6465UL, 0x636F6465UL, 0x64617461UL, 0x70726566UL}; /* code data pref */
    static const UInt16 kIds[] = {0, 1, 0, 0};
    LocalID db = DmFindDatabase(0, kCopyName);
    DmOpenRef ref;
    UInt16 i;
    if (db) return db;
    if (DmCreateDatabase(0, kCopyName, kCopyCreator, kAppType, true)) return 0;
    db = DmFindDatabase(0, kCopyName);
    ref = db ? DmOpenDatabase(0, db, dmModeReadWrite) : 0;
    if (!ref) return 0;
    for (i = 0; i < 4; ++i) {
        MemHandle from = DmGetResource(kTypes[i], kIds[i]), to;
        if (!from) continue;
        to = DmNewResource(ref, kTypes[i], kIds[i], MemHandleSize(from));
        if (to) {
            DmWrite(MemHandleLock(to), 0, MemHandleLock(from), MemHandleSize(from));
            MemHandleUnlock(to);
            MemHandleUnlock(from);
            DmReleaseResource(to);
        }
        DmReleaseResource(from);
    }
    DmCloseDatabase(ref);
    return db;
}

/* A form of the launcher's, deleted by another instance of the application on `road`: 0 when every
   check held, else the number of the first that did not. */
static UInt16 FormRoad(Boolean fromResource, UInt16 road) {
    InstanceBlock b;
    FormType* next;
    ListType* list;
    void* at;
    UInt32 deletes = 0;
    UInt16 gadget;
    MemSet(&b, sizeof b, 0);
    b.task = kTaskForm, b.road = road;
    if (fromResource) {
        b.form = FrmInitForm(kResourceForm);
        if (!b.form) return 1;
        b.field = (FieldType*)FrmGetObjectPtr(b.form, FrmGetObjectIndex(b.form, kResourceField));
        b.table = (TableType*)FrmGetObjectPtr(b.form, FrmGetObjectIndex(b.form, kResourceTable));
        if (!b.table || TblGetNumberOfRows(b.table) != 3) return 2;
    } else {
        b.form = FrmNewForm(3000 + road, "Launcher", 0, 0, 160, 160, false, 0, 0, 0);
        if (!b.form) return 1;
        at = b.form;
        b.field = FldNewField(&at, 3001, 4, 20, 100, 12, 0, 20, true, true, true, false, 0, false, false, false);
        LstNewList(&at, 3002, 4, 60, 60, 40, 0, 3, 0);
        b.list = (ListType*)FrmGetObjectPtr(b.form, FrmGetObjectIndex(b.form, 3002));
        if (!b.list) return 2;
        LstSetListChoices(b.list, gItems, 3);
        LstSetSelection(b.list, 1);
    }
    at = b.form;
    FrmNewGadget((FormType**)&at, 3003, 100, 100, 20, 20);
    gadget = FrmGetObjectIndex(b.form, 3003);
    FrmSetGadgetHandler(b.form, gadget, GadgetHandler);
    if (!b.field) return 3;
    FldInsert(b.field, "abc", 3);
    FrmSetActiveForm(b.form);
    FrmDrawForm(b.form);
    FtrSet(kCreator, kFeatureGadgetDeletes, 0);
    if (!Launch(DmFindDatabase(0, kAppName), &b)) return 4;
    if (b.failed) return 10 + b.failed;
    if (DeletedFormAnswers(&b)) return 20 + DeletedFormAnswers(&b);
    FtrGet(kCreator, kFeatureGadgetDeletes, &deletes);
    if (deletes != 1) return 30;
    /* A new form works as ever. */
    next = FrmNewForm(3100 + road, "Next", 0, 0, 160, 160, false, 0, 0, 0);
    at = next;
    LstNewList(&at, 3102, 4, 60, 60, 40, 0, 3, 0);
    list = next ? (ListType*)FrmGetObjectPtr(next, FrmGetObjectIndex(next, 3102)) : 0;
    if (!list) return 31;
    FrmSetActiveForm(next);
    LstSetListChoices(list, gItems, 2);
    LstSetSelection(list, 1);
    FrmDrawForm(next);
    if (LstGetSelection(list) != 1 || LstGetNumberOfItems(list) != 2 || FrmGetActiveForm() != next) return 32;
    FrmDeleteForm(next);
    return 0;
}

/* The launcher's draw window, deleted by the copy. */
static UInt16 WindowRoad(LocalID copy) {
    RectangleType r = {{10, 10}, {40, 30}}, frame = {{1, 2}, {3, 4}};
    InstanceBlock b;
    UInt16 err = 1;
    WinHandle w = WinCreateWindow(&r, simpleFrame, false, false, &err);
    if (!w || err) return 1;
    WinSetDrawWindow(w);
    MemSet(&b, sizeof b, 0);
    b.task = kTaskWindow;
    if (!Launch(copy, &b)) return 2;
    if (WinGetDrawWindow() != WinGetDisplayWindow()) return 3;
    /* The handle names no window: the frame of none is an empty rectangle. */
    WinGetWindowFrameRect(w, &frame);
    if (frame.topLeft.x || frame.topLeft.y || frame.extent.x || frame.extent.y) return 4;
    return 0;
}

/* The launcher's bitmap, which its window drew into, deleted by the copy with the window. */
static UInt16 BitmapRoad(LocalID copy) {
    InstanceBlock b;
    UInt16 err = 1;
    BitmapType* bitmap = BmpCreate(16, 16, 8, NULL, &err);
    WinHandle w;
    if (!bitmap || err) return 1;
    w = WinCreateBitmapWindow(bitmap, &err);
    if (!w || err) return 2;
    WinSetDrawWindow(w);
    MemSet(&b, sizeof b, 0);
    b.task = kTaskBitmap;
    if (!Launch(copy, &b)) return 3;
    if (b.failed) return 4;
    if (WinGetDrawWindow() != WinGetDisplayWindow()) return 5;
    if (BmpDelete(bitmap) != 0x0502) return 6;
    return 0;
}

static UInt32 gHeld;

static void Road(UInt16 bit, const char* name, UInt16 failed) {
    char line[64];
    if (!failed) gHeld |= 1UL << bit;
    StrPrintF(line, failed ? "instances: %s failed at %d" : "instances: %s held", name, failed);
    Trace(line);
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    static const char* const kRoads[] = {"FrmReturnToForm", "FrmDeleteForm", "FrmCloseAllForms"};
    UInt16 road;
    LocalID copy;
    char line[64];
    if (cmd == kInstanceLaunch && (launchFlags & launchFlagNewGlobals) && cmdPBP)
        return Instance((InstanceBlock*)cmdPBP);
    if (cmd != launchCodeNormal) return 0;
    for (road = 0; road < 3; ++road) {
        StrPrintF(line, "built form, %s", kRoads[road]);
        Road(road, line, FormRoad(false, road));
    }
    for (road = 0; road < 3; ++road) {
        StrPrintF(line, "resource form, %s", kRoads[road]);
        if (FrmInitForm(kResourceForm) == 0) {
            Trace("instances: no translated form resources here");
            continue;
        }
        FrmCloseAllForms();
        Road(3 + road, line, FormRoad(true, road));
    }
    copy = CopyOfItself();
    Road(6, "window", copy ? WindowRoad(copy) : 100);
    Road(7, "bitmap", copy ? BitmapRoad(copy) : 100);
    if (copy) DmDeleteDatabase(0, copy);
    StrPrintF(line, "instances held 0x%lx", gHeld);
    Trace(line);
    return gHeld;
}
