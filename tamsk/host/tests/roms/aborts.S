@ A guest that aborts for ever: it leaves the processor where the fetch of every exception vector
@ aborts again, so that no instruction of its own ever runs after the first abort. The word at
@ offset 4 (`mode`, written by the test in its copy of the image) chooses how:
@   1  translation table base in unmapped space (0x80000000), MMU on
@   2  translation table base past the end of SRAM (0x5C0C0000), MMU on
@   3  high vectors with nothing at 0xFFFF0000, MMU off, then an undefined instruction
@ Before that it prints "aborting N\n" through the semihosting console. Loaded in SRAM at
@ 0x5C020000.
        .syntax unified
        .arm
        .text
        .global _start
_start: b       main
mode:   .word   1
main:   ldr     r4, mode
        adr     r1, line
        add     r0, r4, #'0'
        strb    r0, [r1, #9]
        mov     r0, #4
        svc     0x123456
        cmp     r4, #3
        beq     high
        cmp     r4, #2
        ldrne   r0, =0x80000000
        ldreq   r0, =0x5C0C0000
        mcr     p15, 0, r0, c2, c0, 0   @ translation table base
        mvn     r0, #0
        mcr     p15, 0, r0, c3, c0, 0   @ every domain: manager
        mov     r0, #1
        mcr     p15, 0, r0, c1, c0, 0   @ MMU on: the next fetch aborts
        b       .
high:   mov     r0, #0x2000
        mcr     p15, 0, r0, c1, c0, 0   @ high vectors, MMU off
        .word   0xE7F000F0              @ undefined
        b       .
        .ltorg
line:   .ascii  "aborting 0\n\0"
