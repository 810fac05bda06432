/* A 68K application that opens the system's dialogs over its form (the views application's form)
   as soon as it is drawn, one after the other: the category editor over a record database of its
   own with "Unfiled", "Business" and "Personal" (its current category "Personal"), the day picker
   from 28 February 2024, the time picker from 23:59, and its list popped up. Its answer, once the
   list is done: bit 0 the editor changed something, "Personal" is gone, "Business" stayed and the
   current category went to 0; bit 1 the day chosen was 29 February 2024; bit 2 the time 23:00;
   bit 3 the list answered item 2 ("Blue"); bits 8-15 the list's answer, bits 16-23 the day's. */
#include "FormLoop.h"

const UInt16 appFormID = 1100;
#define kList 1101

UInt32 appResult;
Boolean appDone;

static UInt32 Dialogs(FormType* form) {
    UInt32 result = 0;
    UInt16 category = 2;
    Int16 month = 2, day = 28, year = 2024, hour = 23, minute = 59, item;
    char name[16];
    LocalID id;
    DmOpenRef db;

    DmCreateDatabase(0, "Morvel Dialogs Data", 0x4D76446Cul, 0x44415441ul, false);
    id = DmFindDatabase(0, "Morvel Dialogs Data");
    db = id ? DmOpenDatabase(0, id, dmModeReadWrite) : NULL;
    if (db) {
        CategorySetName(db, 0, "Unfiled");
        CategorySetName(db, 1, "Business");
        CategorySetName(db, 2, "Personal");
        if (CategoryEdit(db, &category, 0, 1) && category == 0) {
            CategoryGetName(db, 2, name);
            if (name[0] == 0) {
                CategoryGetName(db, 1, name);
                if (StrCompare(name, "Business") == 0) result |= 1;
            }
        }
        DmCloseDatabase(db);
    }
    if (SelectDay(0, &month, &day, &year, "Go to Date") && year == 2024 && month == 2 && day == 29) result |= 2;
    if (SelectOneTime(&hour, &minute, "Time") && hour == 23 && minute == 0) result |= 4;
    item = LstPopupList((ListType*)FrmGetObjectPtr(form, FrmGetObjectIndex(form, kList)));
    if (item == 2) result |= 8;
    return result | ((UInt32)(item & 0xFF) << 8) | ((UInt32)(day & 0xFF) << 16);
}

Boolean AppFormHandler(EventType* event) {
    FormType* form = FrmGetActiveForm();
    if (event->eType == frmOpenEvent) {
        FrmDrawForm(form);
        appResult = Dialogs(form);
        appDone = true;
        return true;
    }
    if (event->eType == frmUpdateEvent) {
        FrmDrawForm(form);
        return true;
    }
    return false;
}
