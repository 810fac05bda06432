@ Entry of the benchmark program: a stack, the work, then exit(result & 0xFF). The work runs its
@ kernels a number of times over: r4 at entry when it is not 0 (the emulated core sets it), else the
@ number in the first argument (qemu-arm passes it on the initial stack), else once.
        .syntax unified
        .arm
        .global _start
_start:
        mov r0, sp
        mov r1, r4
        ldr sp, =stack_top
        ldr r2, =bench_main
        blx r2
        and r0, r0, #0xFF
        mov r7, #1
        svc #0
        .bss
        .balign 8
        .space 65536
stack_top:
