| A 68K application that calls itself until its stack runs out: the run must end with a report,
| and the program that runs it must go on.
        .text
        .globl start
start:  move.l  %d0,-(%sp)
        bsr.s   start
        rts
