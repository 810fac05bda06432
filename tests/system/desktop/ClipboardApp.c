/* The clipboard between a 68K application and the desktop: puts "copied in 68K" on the clipboard,
   then waits (up to two minutes) until the clipboard holds another text, pastes it into the field
   of its form and answers the field's text: its length in the top byte and the sum of its
   characters in the low 16 bits (0 when nothing came). */
#include "VantorApp.h"

enum { kForm = 1000, kField = 1001 };

static Boolean Changed(const char* mine) {
    UInt16 length = 0;
    MemHandle item = ClipboardGetItem(clipboardText, &length);
    const char* text;
    UInt16 i;
    Boolean differs;
    if (!item) return 0;
    text = (const char*)MemHandleLock(item);
    differs = length != StrLen(mine);
    for (i = 0; !differs && i < length; i++) differs = text[i] != mine[i];
    MemHandleUnlock(item);
    return differs;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    static char mine[] = "copied in 68K";
    FormType* form;
    FieldType* field;
    const char* text;
    UInt32 sum = 0, length = 0, waited = 0;
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    form = FrmInitForm(kForm);
    FrmSetActiveForm(form);
    FrmDrawForm(form);
    field = FrmGetObjectPtr(form, FrmGetObjectIndex(form, kField));
    ClipboardAddItem(clipboardText, mine, StrLen(mine));
    while (!Changed(mine) && waited < 12000) {
        SysTaskDelay(10);
        waited += 10;
    }
    FldPaste(field);
    text = FldGetTextPtr(field);
    if (text)
        for (; text[length]; length++) sum += (UInt8)text[length];
    FrmDeleteForm(form);
    return (length << 24) | (sum & 0xFFFF);
}
