@ Reads the OS timer counter over and over and adds up what it reads; the timer's match 0
@ interrupts every eighth of an emulated second (406,250 ticks, so every eighth interrupt falls on
@ the tick of a whole second) and prints the loop count and the sum through the semihosting
@ console as "n XXXXXXXX s XXXXXXXX\n". A reading one tick off anywhere changes every sum after it.
@ The exception vectors lie in SRAM, seen at address 0 through the MMU, so that a session
@ restored at start (which has no NOR) runs on as the saved one did. Loaded in SRAM at 0x5C020000.
        .syntax unified
        .arm
        .text
        .global _start
_start:
        @ The vectors at the start of SRAM.
        adr r0, vectors
        ldr r1, =0x5C000000
        mov r2, #(vectors_end - vectors) / 4
copy:   ldr r3, [r0], #4
        str r3, [r1], #4
        subs r2, r2, #1
        bne copy
        @ One-megabyte sections, read and write for all: address 0 shows SRAM, and SRAM, the OS
        @ timers and the interrupt controller are seen where they are.
        ldr r0, =0x5C004000     @ translation table (SRAM starts zeroed: every other entry faults)
        ldr r1, =0x5C000C02
        str r1, [r0]
        ldr r2, =0x5C0 * 4
        str r1, [r0, r2]
        ldr r1, =0x40A00C02
        ldr r2, =0x40A * 4
        str r1, [r0, r2]
        ldr r1, =0x40D00C02
        ldr r2, =0x40D * 4
        str r1, [r0, r2]
        mcr p15, 0, r0, c2, c0, 0
        mvn r1, #0
        mcr p15, 0, r1, c3, c0, 0       @ every domain: manager
        mrc p15, 0, r1, c1, c0, 0
        orr r1, r1, #1
        bic r1, r1, #0x2000             @ low vectors
        mcr p15, 0, r1, c1, c0, 0
        @ The IRQ stack, then supervisor mode with IRQs on.
        msr cpsr_c, #0xD2
        ldr sp, =0x5C010000
        msr cpsr_c, #0xD3
        ldr r0, =0x40D00000
        mov r1, #0
        str r1, [r0, #0x08]     @ every source an IRQ
        mov r1, #1 << 26
        str r1, [r0, #0x04]     @ source 26 (match 0) unmasked
        ldr r0, =0x40A00000
        ldr r1, =406250
        str r1, [r0]            @ match 0
        mov r1, #1
        str r1, [r0, #0x1C]     @ its interrupt enabled
        ldr r4, =0x40A00010     @ OS timer counter
        mov r5, #0              @ sum of the readings
        mov r6, #0              @ loop count
        msr cpsr_c, #0x53
loop:   ldr r0, [r4]
        add r5, r5, r0
        add r6, r6, #1
        b loop

irq:    sub lr, lr, #4
        stmfd sp!, {r0-r3, r12, lr}
        ldr r12, =0x40A00000
        mov r0, #1
        str r0, [r12, #0x14]    @ status bit 0 cleared: source 26 lowered
        ldr r0, [r12]
        ldr r1, =406250
        add r0, r0, r1
        str r0, [r12]           @ the next match
        adr r1, line
        add r2, r1, #10         @ just past the count's last digit
        mov r3, r6
        bl hex
        add r2, r1, #21         @ just past the sum's last digit
        mov r3, r5
        bl hex
        mov r0, #4
        svc 0x123456            @ print the line at r1
        ldmfd sp!, {r0-r3, r12, pc}^

@ Writes r3 as 8 hexadecimal digits ending just before r2.
hex:    mov r12, #8
digit:  and r0, r3, #15
        cmp r0, #10
        addlo r0, r0, #'0'
        addhs r0, r0, #('a' - 10)
        strb r0, [r2, #-1]!
        lsr r3, r3, #4
        subs r12, r12, #1
        bne digit
        bx lr

vectors:
        b .                     @ reset
        b .                     @ undefined instruction
        movs pc, lr             @ software interrupt (the semihosting call enters it after it is served)
        b .                     @ prefetch abort
        b .                     @ data abort
        b .
        ldr pc, [pc, #4]        @ IRQ: to the address 0x24 holds
        b .                     @ FIQ
        b .
        .word irq
vectors_end:
        .ltorg
line:   .ascii "n 00000000 s 00000000\n\0"
