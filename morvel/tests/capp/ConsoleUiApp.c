/* A 68K application whose form keeps changing while a debugger asks about it through the console:
   at every turn of its event loop (a nil event a tick) it deletes its form and makes the other of
   two, form 2000 with a title, a label and a button, form 2001 with a title and four labels, and
   makes it the active form. It ends on the key 'q' and answers the number of forms it made. */
#include "VantorApp.h"

static FormType* MakeForm(UInt32 turn) {
    const Boolean odd = (turn & 1) != 0;
    FormType* form = FrmNewForm((UInt16)(2000 + odd), odd ? "Odd" : "Even", 0, 0, 160, 160, false, 0, 0, 0);
    UInt16 i;
    for (i = 0; i < (odd ? 4 : 1); ++i) FrmNewLabel(&form, (UInt16)(2100 + i), "Label", 10, (Coord)(20 + 12 * i), 0);
    if (!odd) CtlNewControl((void**)&form, 2200, buttonCtl, "Go", 10, 100, 40, 12, 0, 0, true);
    FrmSetActiveForm(form);
    FrmDrawForm(form);
    return form;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    EventType event;
    FormType* form;
    UInt32 made = 0;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    form = MakeForm(made++);
    for (;;) {
        EvtGetEvent(&event, 1);
        if (event.eType == appStopEvent) break;
        if (event.eType == keyDownEvent && event.data.keyDown.chr == 'q') break;
        FrmDeleteForm(form);
        form = MakeForm(made++);
    }
    FrmDeleteForm(form);
    return made;
}
