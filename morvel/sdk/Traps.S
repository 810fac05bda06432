| One stub per system trap for C callers: copies the calling arguments below the return address,
| so that the trap finds them at the stack pointer as the system's calling convention wants,
| traps, and drops the copy. D0 and A0 come back as the trap set them. Each stub has a section
| of its own, so that the link keeps only the traps an application calls.

        .macro  STUB name, word, bytes
        .section .text.trap.\name,"ax"
        .globl  \name
        .type   \name,@function
\name:
        .if     \bytes
        lea     4+\bytes(%sp),%a1
        moveq   #\bytes/2-1,%d1
1:      move.w  -(%a1),-(%sp)
        dbra    %d1,1b
        .endif
        trap    #15
        .short  \word
        .if     \bytes
        lea     \bytes(%sp),%sp
        .endif
        rts
        .endm

| A selector trap: the same copy (none for a selector without arguments), with the selector in D2,
| which the caller expects back unchanged.
        .macro  SELSTUB name, word, selector, bytes
        .section .text.trap.\name,"ax"
        .globl  \name
        .type   \name,@function
\name:
        move.l  %d2,-(%sp)
        .if     \bytes
        lea     8+\bytes(%sp),%a1
        moveq   #\bytes/2-1,%d1
1:      move.w  -(%a1),-(%sp)
        dbra    %d1,1b
        .endif
        move.w  #\selector,%d2
        trap    #15
        .short  \word
        .if     \bytes
        lea     \bytes(%sp),%sp
        .endif
        move.l  (%sp)+,%d2
        rts
        .endm

| A trap whose fixed arguments (`bytes` of them, the format pointer last) are followed by the values
| its format takes: the stub copies the fixed arguments and as many bytes of values as the format
| takes (__VtFormatBytes, Runtime.c), however many, then traps. A6 keeps the frame across the trap,
| as the system keeps it.
        .macro  FORMATSTUB name, word, bytes
        .section .text.trap.\name,"ax"
        .globl  \name
        .type   \name,@function
\name:
        link    %a6,#0
        move.l  8+\bytes-4(%a6),-(%sp)
        movea.l __VtFormatBytes@GOT(%a5),%a0
        jsr     (%a0)
        addq.l  #4,%sp
        add.l   #\bytes,%d0
        lea     8(%a6,%d0.l),%a1
        lsr.l   #1,%d0
1:      move.w  -(%a1),-(%sp)
        subq.l  #1,%d0
        bne.s   1b
        trap    #15
        .short  \word
        unlk    %a6
        rts
        .endm

#define TRAP(name, word, bytes) STUB name, word, bytes;
#define FORMATTRAP(name, word, bytes) FORMATSTUB name, word, bytes;
#define SELTRAP(name, word, selector, bytes) SELSTUB name, word, selector, bytes;
#include "Traps.def"
