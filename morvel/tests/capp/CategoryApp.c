/* A 68K application that chooses a category of its own database (whose application-info block
   names "Unfiled", "Business" and "Personal") with a pop-up trigger and its list made at run time,
   and gives a new application-info block the names of its 'tAIS' resource ("Alpha", an unused
   one, "Gamma"). The trigger first shows the name of category 0. Each tap on it pops the list up
   (with "All" first); Done ends it, answering: bits 24-31 the checks that held (bit 0 the trigger
   showed "Unfiled"; 1 the new block's names, unique IDs and last ID; 2 the name buffer held the
   last category's name; 3 the trigger's label is that buffer), bits 16-23 the choices that
   changed the category and bits 0-15 the category at the end. */
#include "VantorApp.h"

#define kForm 1700
#define kTrigger 1701
#define kList 1702
#define kDone 1703
#define kStrings 1700

static FormType* form;
static ControlType* trigger;
static DmOpenRef db;
static UInt32 checks;
static UInt16 category, changes;
static char name[16];
static Boolean done;

static void Check(UInt16 bit, Boolean holds) {
    if (holds) checks |= 1ul << bit;
}

static Boolean Same(const char* a, const char* b) {
    return StrCompare(a, b) == 0;
}

static void NewBlock(void) {
    UInt8* block = MemPtrNew(278);
    if (!block) return;
    MemSet(block, 278, 0xEE);
    CategoryInitialize(block, kStrings);
    Check(1, block[0] == 0 && block[1] == 0 && Same((char*)block + 2, "Alpha") && block[2 + 16] == 0 &&
                 Same((char*)block + 2 + 32, "Gamma") && block[2 + 48] == 0 && block[258] == 0 &&
                 block[258 + 2] == 2 && block[274] == 2);
    MemPtrFree(block);
}

static Boolean Handler(EventType* event) {
    char check[16];
    if (event->eType != ctlSelectEvent) return false;
    if (event->data.ctlSelect.controlID == kTrigger) {
        if (CategorySelect(db, form, kTrigger, kList, true, &category, name, 1, 0)) ++changes;
        return true;
    }
    if (event->data.ctlSelect.controlID != kDone) return false;
    CategoryGetName(db, category, check);
    Check(2, category == dmAllCategories ? Same(name, "All") : Same(name, check));
    Check(3, CtlGetLabel(trigger) == name);
    done = true;
    return true;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    EventType event;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    db = DmOpenDatabaseByTypeCreator(0x6170706CUL /* 'appl' */, 0x4D764367UL /* 'MvCg' */, dmModeReadOnly);
    form = FrmNewForm(kForm, "Categories", 0, 0, 160, 160, false, 0, 0, 0);
    FrmSetActiveForm(form);
    trigger = CtlNewControl((void**)&form, kTrigger, popupTriggerCtl, "", 10, 20, 80, 12, 0, 0, false);
    LstNewList((void**)&form, kList, 10, 20, 80, 44, 0, 4, kTrigger);
    CtlNewControl((void**)&form, kDone, buttonCtl, "Done", 60, 140, 40, 14, 0, 0, false);
    FrmSetEventHandler(form, Handler);
    CategoryGetName(db, category, name);
    Check(0, Same(name, "Unfiled"));
    CategorySetTriggerLabel(trigger, name);
    FrmDrawForm(form);
    NewBlock();
    do {
        EvtGetEvent(&event, evtWaitForever);
        FrmDispatchEvent(&event);
    } while (!done && event.eType != appStopEvent);
    FrmDeleteForm(form);
    if (db) DmCloseDatabase(db);
    return done ? (checks << 24) | ((UInt32)(changes & 0xFF) << 16) | category : 0xFFFFFFFFul;
}
