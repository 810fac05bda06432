/* A 68K application that calls system trap 0xA000, which has no handler of its own: the system
   reports it in an alert and the trap returns. The application then goes on and answers
   0xA0000000 plus the length of a string it measures afterwards (7). */
#include "VantorApp.h"

static void CallUnimplementedTrap(void) {
    __asm__ volatile("trap #15\n\t.short 0xA000" : : : "d0", "d1", "d2", "a0", "a1", "memory");
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    CallUnimplementedTrap();
    return 0xA0000000ul | StrLen("goes on");
}
