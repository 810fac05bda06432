/* A 68K application in C whose objects are deleted by other calls than their own deletion, and which
   goes on using what it holds. It answers a bit for each check that held:
   0  after FrmCloseAllForms the list, form and field pointers it holds are used (list calls, a
      draw, object queries): nothing ends, and the deleted form has no objects;
   1  each gadget handler hears of its form's deletion once, whether FrmCloseAllForms,
      FrmReturnToForm or FrmDeleteForm deleted it;
   2  DmSet with counts past the record (huge ones among them) is refused with
      dmErrWriteOutOfBounds and changes no byte; a fill inside the record is made;
   3  FldInsert into a text handle of the application's that another chunk follows moves it and
      keeps the text; while the application keeps the handle locked it answers false and the text
      stays;
   4  a gadget's handler that closes every form while FrmDrawForm draws it: the drawing stops, the
      application goes on;
   5  the draw window was a form's window when the form was deleted: the display is the draw window
      again and drawing goes on;
   6  a window's own bitmap, and a bitmap a window draws into, are not deleted while the window
      stands; the latter is once the window is gone;
   7  launched after a reset it asked for with a form active and drawn into (a database of its own
      tells), no form is active and the display is the draw window: the reset took the last boot's
      forms and windows. Launched so, it answers this bit alone.
   Before the reset it traces "deletions held" and the bits 0-6; where there is no reset (morvel-run)
   it goes on, and at its end a form with a gadget handler is still open: the end of the application
   does not run the handler, whose globals are gone. */
#include "VantorApp.h"

#define kMarkerName "Deletions Reset Marker"
#define kCreator 0x4D76446CUL /* 'MvDl' */

static UInt32 gHeld;
static UInt16 gDeletes[3], gDraws;
static FormGadgetType* gGadgets[3];
static Boolean gCloseOnDraw;

static void Check(UInt16 bit, Boolean holds) {
    if (holds) gHeld |= 1UL << bit;
}

static Boolean GadgetHandler(FormGadgetType* gadget, UInt16 cmd, void* param) {
    UInt16 i;
    (void)param;
    for (i = 0; i < 3; ++i)
        if (gGadgets[i] == gadget) break;
    if (i == 3) return false;
    if (cmd == formGadgetDeleteCmd) ++gDeletes[i], gGadgets[i] = 0;
    if (cmd == formGadgetDrawCmd) {
        ++gDraws;
        if (gCloseOnDraw) FrmCloseAllForms();
    }
    return cmd == formGadgetDrawCmd;
}

/* A form with a field, a list and a gadget whose handler is the one above (slot `n`). */
static FormType* NewForm(UInt16 id, UInt16 n, FieldType** field, ListType** list) {
    FormType* form = FrmNewForm(id, "Deletions", 0, 0, 160, 160, false, 0, 0, 0);
    void* at = form;
    FieldType* f =
        FldNewField(&at, id + 1, 4, 20, 150, 12, 0, 40, true, true, true, false, 0, false, false, false);
    LstNewList(&at, id + 2, 4, 60, 60, 40, 0, 3, 0);
    gGadgets[n] = FrmNewGadget((FormType**)&at, id + 3, 100, 60, 20, 20);
    FrmSetGadgetHandler(form, FrmGetObjectIndex(form, id + 3), GadgetHandler);
    if (field) *field = f;
    if (list) *list = (ListType*)FrmGetObjectPtr(form, FrmGetObjectIndex(form, id + 2));
    return form;
}

static char* gItems[] = {"one", "two", "three"};

static void HeldAfterCloseAll(void) {
    FieldType* field;
    ListType* list;
    FormType* form = NewForm(1000, 0, &field, &list);
    FormType* other = NewForm(1100, 1, 0, 0);
    Boolean held;
    LstSetListChoices(list, gItems, 3);
    FrmSetActiveForm(other);
    FrmCloseAllForms();
    held = gDeletes[0] == 1 && gDeletes[1] == 1;
    LstDrawList(list);
    LstSetSelection(list, 1);
    LstSetListChoices(list, gItems, 2);
    LstGetNumberOfItems(list);
    FrmDrawForm(form);
    Check(0, FrmGetNumberOfObjects(form) == 0 && FrmGetObjectPtr(form, 1) == 0 && FrmGetActiveForm() == 0);
    /* FrmReturnToForm deletes the active form, FrmDeleteForm the one it names. */
    gDeletes[0] = gDeletes[1] = 0;
    form = NewForm(1000, 0, 0, 0);
    other = NewForm(1100, 1, 0, 0);
    FrmSetActiveForm(other);
    FrmReturnToForm(0);
    held = held && gDeletes[1] == 1 && gDeletes[0] == 0 && FrmGetActiveForm() == form;
    FrmDeleteForm(form);
    Check(1, held && gDeletes[0] == 1 && gDeletes[1] == 1);
}

static void FillOutsideRecords(void) {
    static const UInt32 kCounts[] = {0x7FFFFFFFUL, 0xFFFFFFF0UL, 0xFFFFFFFFUL, 9};
    DmOpenRef db;
    MemHandle h;
    UInt16 at = 0, i;
    UInt8* p;
    Boolean held = true;
    if (DmCreateDatabase(0, "Deletions Fill", kCreator, 0x44415441UL, false)) return;
    db = DmOpenDatabase(0, DmFindDatabase(0, "Deletions Fill"), dmModeReadWrite);
    h = DmNewRecord(db, &at, 8);
    p = (UInt8*)MemHandleLock(h);
    held = DmSet(p, 0, 8, 0x11) == 0;
    for (i = 0; i < 4; ++i) held = held && DmSet(p, 0, kCounts[i], 0x22) == 0x0206;
    held = held && DmSet(p, 0xFFFFFFF0UL, 0x20, 0x22) == 0x0206 && DmSet(p, 2, 4, 0x33) == 0;
    for (i = 0; i < 8; ++i) held = held && p[i] == (i >= 2 && i < 6 ? 0x33 : 0x11);
    MemHandleUnlock(h);
    DmReleaseRecord(db, at, true);
    DmCloseDatabase(db);
    DmDeleteDatabase(0, DmFindDatabase(0, "Deletions Fill"));
    Check(2, held);
}

static void InsertIntoHandle(void) {
    FieldType* field;
    FormType* form = NewForm(1200, 2, &field, 0);
    MemHandle text = MemHandleNew(3), after;
    char* p = (char*)MemHandleLock(text);
    const char* shown;
    Boolean held;
    StrCopy(p, "ab");
    MemHandleUnlock(text);
    after = MemHandleNew(16); /* the chunk after the text's: the text cannot grow in place */
    FldSetTextHandle(field, text);
    FldSetInsPtPosition(field, 2);
    held = FldInsert(field, "cdef", 4);
    shown = FldGetTextPtr(field);
    held = held && shown && StrCompare(shown, "abcdef") == 0;
    /* Locked by the application where it cannot grow, it keeps its text. */
    p = (char*)MemHandleLock(text);
    MemHandleFree(after);
    after = MemHandleNew(MemHandleSize(text) > 64 ? 1 : 64 - MemHandleSize(text) + 1);
    held = held && !FldInsert(field, "0123456789012345678901234567890123456789", 30) &&
           StrCompare(FldGetTextPtr(field), "abcdef") == 0 && FldGetTextLength(field) == 6;
    MemHandleUnlock(text);
    FldSetTextHandle(field, 0);
    FrmDeleteForm(form);
    MemHandleFree(text);
    MemHandleFree(after);
    Check(3, held);
}

static void CloseWhileDrawing(void) {
    FormType* form = NewForm(1300, 0, 0, 0);
    FrmSetActiveForm(form);
    gDraws = 0;
    gCloseOnDraw = true;
    FrmDrawForm(form);
    gCloseOnDraw = false;
    Check(4, gDraws == 1 && FrmGetNumberOfObjects(form) == 0 && FrmGetActiveForm() == 0);
}

static void DrawWindowDeleted(void) {
    FormType* form = NewForm(1400, 0, 0, 0);
    WinHandle display = WinGetDisplayWindow();
    WinSetDrawWindow(FrmGetWindowHandle(form));
    FrmDeleteForm(form);
    WinDrawLine(0, 0, 20, 20);
    WinEraseWindow();
    Check(5, WinGetDrawWindow() == display);
}

static void BitmapsOfWindows(void) {
    UInt16 err;
    WinHandle offscreen = WinCreateOffscreenWindow(16, 16, screenFormat, &err);
    BitmapType* own = WinGetBitmap(offscreen);
    BitmapType* bitmap = BmpCreate(16, 16, 1, 0, &err);
    WinHandle into = WinCreateBitmapWindow(bitmap, &err);
    Coord width = 0, height = 0;
    UInt16 rowBytes;
    Boolean held = BmpDelete(own) == 0x0502 && BmpDelete(bitmap) == 0x0502;
    BmpGetDimensions(own, &width, &height, &rowBytes);
    held = held && width == 16 && height == 16;
    WinSetDrawWindow(into);
    WinDrawLine(0, 0, 15, 15);
    WinSetDrawWindow(WinGetDisplayWindow());
    WinDeleteWindow(offscreen, false);
    WinDeleteWindow(into, false);
    Check(6, held && BmpDelete(bitmap) == 0);
}

/* The first launch marks the reset with a database and asks for it, leaving a form active and
   its window the draw window; the launch after it checks and removes the mark. */
static Boolean AfterReset(void) {
    LocalID marker = DmFindDatabase(0, kMarkerName);
    if (!marker) return false;
    Check(7, FrmGetActiveForm() == 0 && WinGetDrawWindow() == WinGetDisplayWindow());
    DmDeleteDatabase(0, marker);
    return true;
}
static void ResetWithForms(void) {
    FormType* form = NewForm(1500, 0, 0, 0);
    FrmSetActiveForm(form);
    WinSetDrawWindow(FrmGetWindowHandle(form));
    DmCreateDatabase(0, kMarkerName, kCreator, 0x44415441UL, false);
    SysReset();
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    if (cmd != launchCodeNormal || !(launchFlags & launchFlagNewGlobals)) return 0;
    if (AfterReset()) return gHeld;
    HeldAfterCloseAll();
    FillOutsideRecords();
    InsertIntoHandle();
    CloseWhileDrawing();
    DrawWindowDeleted();
    BitmapsOfWindows();
    {
        char line[40];
        StrPrintF(line, "deletions held 0x%lx", gHeld);
        HostTraceLine(0, line, 0);
    }
    /* In kez-host the OS resets here and launches the application again; morvel-run has no reset. */
    ResetWithForms();
    DmDeleteDatabase(0, DmFindDatabase(0, kMarkerName));
    NewForm(1600, 0, 0, 0);
    return gHeld;
}
