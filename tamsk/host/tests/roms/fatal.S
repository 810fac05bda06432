@ Runs one emulated second (timed by the OS timer counter), then switches the LCD on and changes
@ its width, which ends the emulator with a fatal condition. Loaded in SRAM at 0x5C020000.
        .syntax unified
        .arm
        .text
        .global _start
_start:
        ldr r4, =0x40A00010     @ OS timer counter
        ldr r8, [r4]
        ldr r7, =3250000        @ one emulated second
        add r8, r8, r7
wait:   ldr r0, [r4]
        subs r0, r0, r8
        bmi wait
        ldr r9, =0x44000000     @ LCD controller
        mov r0, #1
        str r0, [r9]            @ control 0: on
        str r0, [r9, #4]        @ control 1: the width, while on
1:      b 1b
