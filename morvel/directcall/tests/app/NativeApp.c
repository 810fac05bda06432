/* A 68K application that carries a native ARM code object (resource 'armc' 1) and calls it: the
   object calls the OS through the direct-call tables, registers a form event handler, a
   notification procedure and a timer through the bridges, and calls an entry that has no shim; a
   native thread runs its second entry. The application checks each effect and returns them as bits
   of its result, with the native code's own result in the high word. */
#include "VantorApp.h"

#include "Shared.h"

/* Traps the kit's header leaves out. */
UInt32 TvkNativeCall(const void* code, void* userData);
UInt32 TvkStartNativeThread(const void* entry, void* userData);
void TvkWaitForNativeThread(UInt32 task);

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != 0) return 0;
    MemHandle h = DmGetResource(NATIVE_RESOURCE_TYPE, 1);
    if (!h) return 0xDEAD0001UL;
    const UInt8* code = (const UInt8*)MemHandleLock(h);
    Shared* shared = (Shared*)MemPtrNew(sizeof(Shared));
    if (!code || !shared) return 0xDEAD0002UL;
    MemSet(shared, sizeof(Shared), 0);
    StrCopy(shared->text, "seventeen letters");

    FormType* form = FrmNewForm(1000, "Native", 0, 0, 160, 160, false, 0, 0, 0);
    FrmSetActiveForm(form);

    UInt32 result = TvkNativeCall(code, shared);
    UInt32 bits = 0;
    if (shared->words[0] == 17) bits |= 1;         /* StrLen through the System table */
    if (shared->words[1] == 17) bits |= 2;         /* StrLen through the call-back into 68K code */
    if (shared->words[2] != 0) bits |= 4;          /* the active form through the UI table */
    if (shared->words[3] == 0) bits |= 8;          /* the notification registered */
    if (shared->words[4] == 0) bits |= 16;         /* the timer made and started */
    if (shared->words[5] == 0xFFFFFFFFUL) bits |= 32; /* the entry without a shim */

    /* The native form handler sees this event. */
    EventType event;
    MemSet(&event, sizeof event, 0);
    event.eType = NATIVE_EVENT;
    FrmDispatchEvent(&event);
    if (shared->flags[0] == 1) bits |= 64;

    /* The native notification procedure sees this broadcast, with its own user data. */
    SysNotifyParamType notify;
    MemSet(&notify, sizeof notify, 0);
    notify.notifyType = NATIVE_NOTIFY;
    SysNotifyBroadcast(&notify);
    if (shared->flags[1] == 1) bits |= 128;

    /* The timer fires on a task of its own: wait up to a minute for it. */
    for (Int16 i = 0; i < 6000 && shared->flags[2] == 0; ++i) SysTaskDelay(10);
    if (shared->flags[2] == 1) bits |= 256;

    /* A native thread on the object's second entry, whose offset follows the first word. */
    UInt32 offset = (UInt32)code[4] | ((UInt32)code[5] << 8) | ((UInt32)code[6] << 16) | ((UInt32)code[7] << 24);
    UInt32 task = TvkStartNativeThread(code + offset, shared);
    if (task) TvkWaitForNativeThread(task);
    if (shared->flags[3] == 1) bits |= 512;

    return (result << 16) | bits;
}
