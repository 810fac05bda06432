@ Prints "reading\n" through the semihosting console, then reads characters from it and prints
@ each back ("got X\n") until the end of the input, then prints "end\n" and stays. Loaded in SRAM
@ at 0x5C020000.
        .syntax unified
        .arm
        .text
        .global _start
_start: adr     r1, ready
        mov     r0, #4
        svc     0x123456
next:   mov     r0, #7
        svc     0x123456
        cmn     r0, #1
        beq     done
        adr     r1, got
        strb    r0, [r1, #4]
        mov     r0, #4
        svc     0x123456
        b       next
done:   adr     r1, end
        mov     r0, #4
        svc     0x123456
        b       .
ready:  .ascii  "reading\n\0"
got:    .ascii  "got X\n\0"
end:    .ascii  "end\n\0"
