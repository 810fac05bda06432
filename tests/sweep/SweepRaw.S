| The stubs of the sweep's raw traps (the RAWTRAP lines of SweepTraps.def): each copies the 52
| bytes of arguments below the return address, as the kit's stubs do, sets D2 to the first
| argument word (selector traps take their selector there), traps, and restores the registers C
| keeps across calls (a trap such as SysSetA5 moves A5, through which the sweep reaches its globals).

        .macro  RAWSTUB name, word
        .section .text.sweepraw.\name,"ax"
        .globl  SweepRaw_\name
        .type   SweepRaw_\name,@function
SweepRaw_\name:
        movem.l %d2-%d7/%a2-%a6,-(%sp)
        lea     4+44+52(%sp),%a1
        moveq   #52/2-1,%d1
1:      move.w  -(%a1),-(%sp)
        dbra    %d1,1b
        move.w  (%sp),%d2
        trap    #15
        .short  \word
        lea     52(%sp),%sp
        movem.l (%sp)+,%d2-%d7/%a2-%a6
        rts
        .endm

#define TRAP(name, word, bytes)
#define SELTRAP(name, word, selector, bytes)
#define FORMATTRAP(name, word, bytes)
#define RAWTRAP(name, word) RAWSTUB name, word;
#include "SweepTraps.def"

| UInt32 SweepInvoke(void* stub, const UInt32* words, UInt32* a0): calls the stub with the 13
| words as its arguments and answers D0, with A0 as the trap left it in *a0. It keeps the registers
| C keeps across calls, whatever the trap did to them.
        .section .text.sweepinvoke,"ax"
        .globl  SweepInvoke
        .type   SweepInvoke,@function
SweepInvoke:
        movem.l %d2-%d7/%a2-%a6,-(%sp)
        move.l  44+4(%sp),%a2
        move.l  44+8(%sp),%a1
        lea     52(%a1),%a1
        moveq   #13-1,%d1
1:      move.l  -(%a1),-(%sp)
        dbra    %d1,1b
        jsr     (%a2)
        lea     52(%sp),%sp
        move.l  44+12(%sp),%a1
        move.l  %a0,(%a1)
        movem.l (%sp)+,%d2-%d7/%a2-%a6
        rts
