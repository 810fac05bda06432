| A 68K application that finds the card's volume, creates /limited on it and writes 4 KiB at a
| time until a write fails (at most 64 MiB); it answers that write's status, or 0 when none
| failed, or 0x100 + the step of a call before the writes that failed. Before that it asks for a
| file whose name is longer than the host takes, which must answer 0x2A0E (a bad name). Its
| variables live in its stack frame: -2 slot, -4 volume, -8 file, -12 iterator, -16 count.
        .macro  exp sel
        moveq   #\sel,%d2
        trap    #15
        .short  0xA347
        .endm
        .macro  vfs sel
        moveq   #\sel,%d2
        trap    #15
        .short  0xA348
        .endm

        .text
        .globl start
start:  link    %a6,#-16
        movem.l %d2-%d7,-(%sp)
        moveq   #1,%d6
        clr.l   -12(%a6)
        pea     -12(%a6)
        pea     -2(%a6)
        exp     10                      | slot enumerate
        addq.l  #8,%sp
        tst.w   %d0
        bne     early

        moveq   #2,%d6
        clr.l   -12(%a6)
        pea     -12(%a6)
        pea     -4(%a6)
        vfs     27                      | volume enumerate
        addq.l  #8,%sp
        tst.w   %d0
        bne     early

        moveq   #3,%d6
        pea     longname(%pc)
        move.w  -4(%a6),-(%sp)
        vfs     2                       | file create: a name of 256 bytes
        addq.l  #6,%sp
        cmp.w   #0x2A0E,%d0
        bne     early

        moveq   #4,%d6
        pea     path(%pc)
        move.w  -4(%a6),-(%sp)
        vfs     2                       | file create
        addq.l  #6,%sp
        tst.w   %d0
        bne     early

        moveq   #5,%d6
        pea     -8(%a6)
        move.w  #7,-(%sp)
        pea     path(%pc)
        move.w  -4(%a6),-(%sp)
        vfs     3                       | file open, read and write
        lea     12(%sp),%sp
        tst.w   %d0
        bne     early

        move.w  #16383,%d7
write:  pea     -16(%a6)
        pea     buffer(%pc)
        move.l  #4096,-(%sp)
        move.l  -8(%a6),-(%sp)
        vfs     7                       | file write
        lea     16(%sp),%sp
        tst.w   %d0
        dbne    %d7,write
        move.w  %d0,%d5

        move.l  -8(%a6),-(%sp)
        vfs     4                       | file close
        addq.l  #4,%sp
        moveq   #0,%d0
        move.w  %d5,%d0
        bra     done
early:  moveq   #0,%d0
        move.w  #0x100,%d0
        add.w   %d6,%d0
done:   movem.l (%sp)+,%d2-%d7
        unlk    %a6
        rts

path:   .asciz  "/limited"
longname: .ascii "/"
        .fill   256,1,'n'
        .byte   0
        .even
buffer: .fill   4096,1,0x5A
