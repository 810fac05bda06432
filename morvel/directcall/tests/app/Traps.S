| Traps this application calls that the kit's header does not declare, in the kit's stub form.
        .macro  STUB name, word, bytes
        .section .text.trap.\name,"ax"
        .globl  \name
        .type   \name,@function
\name:
        lea     4+\bytes(%sp),%a1
        moveq   #\bytes/2-1,%d1
1:      move.w  -(%a1),-(%sp)
        dbra    %d1,1b
        trap    #15
        .short  \word
        lea     \bytes(%sp),%sp
        rts
        .endm

        STUB    TvkNativeCall, 0xA45A, 8
        STUB    TvkStartNativeThread, 0xA471, 8
        STUB    TvkWaitForNativeThread, 0xA473, 4
