/* The native ARM code object of NativeApp.c, copied out of its link as flat code: entry 0 is a
   branch to NativeMain, and the word at offset 4 holds the offset of the thread entry. It keeps R9
   for the platform and reaches the OS only through the direct-call tables at R9 - 4 (Kez), R9 - 8
   (System) and R9 - 12 (UI), with the device's two-instruction stub. It has no data of its own: the
   68K application's shared block comes as user data, and the form handler finds it through a
   feature. */
#include <stdint.h>

#include "Shared.h"

#define STUB(name, offset, id)                                                          \
    __attribute__((naked, noinline)) static uint32_t name() {                           \
        __asm__ volatile("ldr ip, [r9, #-" #offset "]\n\tldr pc, [ip, #" #id " * 4]\n"); \
    }

STUB(SysStrLen, 8, 486)
STUB(SysFtrGet, 8, 265)
STUB(SysFtrSet, 8, 271)
STUB(SysNotifyRegister, 8, 551)
STUB(SysUnshimmed, 8, 1)
STUB(UiFrmGetActiveForm, 12, 137)
STUB(UiFrmSetEventHandler, 12, 178)
STUB(KezTimerCreate, 4, 169)
STUB(KezTimerStart, 4, 171)

typedef uint32_t (*Call68K)(void* state, uint32_t trap, const void* arguments, uint32_t sizeAndFlags);

uint32_t NativeMain(void* state, Shared* shared, Call68K callback);
void NativeThread(uint32_t userData, void* taskRecord, uint32_t stackBase);

__asm__(".section .text.head,\"ax\"\n"
        ".arm\n"
        "Head:\n"
        "    b NativeMain\n"
        "    .word NativeThread - Head\n"
        ".text\n");

static uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }

/* The shared block's words are in the 68K byte order. */
static void Put(Shared* shared, int i, uint32_t value) { shared->words[i] = Swap(value); }

static uint32_t FormHandler(uint32_t event) {
    uint32_t block = 0;
    if (SysFtrGet(NATIVE_FEATURE, 0, &block) == 0 && block && *(const uint16_t*)event == NATIVE_EVENT)
        ((Shared*)block)->flags[0] = 1;
    return 0;
}

/* The parameter record is native; its user data is the one this object registered with. */
static uint32_t NotifyProc(uint32_t params) {
    Shared* shared = (Shared*)((const uint32_t*)params)[3];
    if (((const uint32_t*)params)[0] == NATIVE_NOTIFY && shared) shared->flags[1] = 1;
    return 0;
}

static void TimerProc(uint32_t argument) { ((Shared*)argument)->flags[2] = 1; }

uint32_t NativeMain(void* state, Shared* shared, Call68K callback) {
    Put(shared, 0, SysStrLen(shared->text));
    /* StrLen again, as the 68K trap 0xA0C7 with its argument in the 68K byte order. */
    uint32_t argument = Swap((uint32_t)shared->text);
    Put(shared, 1, callback(state, 0x0C7, &argument, 4));
    void* form = (void*)UiFrmGetActiveForm();
    Put(shared, 2, (uint32_t)form);
    SysFtrSet(NATIVE_FEATURE, 0, (uint32_t)shared);
    if (form) UiFrmSetEventHandler(form, FormHandler);
    Put(shared, 3, SysNotifyRegister(0, NATIVE_NOTIFY, NotifyProc, 0, shared));
    uint32_t timer = 0;
    uint32_t err = KezTimerCreate(&timer, 0x4E74696D, TimerProc, shared);
    if (err == 0) err = KezTimerStart(timer, 20);
    Put(shared, 4, err);
    Put(shared, 5, SysUnshimmed(1, 2, 3));
    return 0x5A;
}

void NativeThread(uint32_t userData, void* taskRecord, uint32_t stackBase) {
    (void)taskRecord;
    (void)stackBase;
    ((Shared*)userData)->flags[3] = 1;
}
