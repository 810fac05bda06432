/* A 68K application with a pop-up trigger and its list, made at run time: a tap on the trigger pops
   the list up, a tap on an item there comes as a popSelectEvent, and the form shows the item as the
   trigger's label. It ends at the first pop-select event the form has handled and answers the
   event's selection in the low byte, its prior selection + 1 in the next, and in the top byte a
   bit for each check that held (0: the event named the trigger and the list; 1: the label is the
   chosen item's text; 2: the list's selection is the item); 0xFFFFFFFF when it was stopped instead. */
#include "VantorApp.h"

#define kForm 3000
#define kTrigger 3001
#define kList 3002

static char* items[] = {"Apple", "Banana", "Cherry"};
static FormType* form;
static ControlType* trigger;
static ListType* list;

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    EventType event;
    UInt32 checks = 0, answer = 0xFFFFFFFFul;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    form = FrmNewForm(kForm, "Popup", 0, 0, 160, 160, false, 0, 0, 0);
    FrmSetActiveForm(form);
    trigger = CtlNewControl((void**)&form, kTrigger, popupTriggerCtl, "Choose", 10, 20, 60, 12, 0, 0, false);
    LstNewList((void**)&form, kList, 20, 40, 80, 3 * 11 + 2, 0, 3, kTrigger);
    list = FrmGetObjectPtr(form, FrmGetObjectIndex(form, kList));
    LstSetListChoices(list, items, 3);
    LstSetSelection(list, -1);
    FrmDrawForm(form);
    do {
        EvtGetEvent(&event, evtWaitForever);
        if (FrmDispatchEvent(&event) && event.eType == popSelectEvent) {
            const Int16 chosen = event.data.popSelect.selection;
            if (event.data.popSelect.controlID == kTrigger && event.data.popSelect.controlP == trigger &&
                event.data.popSelect.listID == kList && event.data.popSelect.listP == list)
                checks |= 1;
            if (chosen >= 0 && chosen < 3 && StrCompare(CtlGetLabel(trigger), items[chosen]) == 0) checks |= 2;
            if (LstGetSelection(list) == chosen) checks |= 4;
            answer = (checks << 24) | ((UInt32)(UInt8)(event.data.popSelect.priorSelection + 1) << 8) |
                     (UInt8)chosen;
            break;
        }
    } while (event.eType != appStopEvent);
    FrmDeleteForm(form);
    return answer;
}
