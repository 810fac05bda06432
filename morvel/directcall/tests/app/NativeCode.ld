/* Flat native code: the head (entry branch and offsets) first, then code and constants; no data. */
SECTIONS {
    . = 0;
    .text : { *(.text.head) *(.text .text.*) *(.rodata .rodata.*) }
    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) *(.note*) }
    .data : { *(.data .data.* .bss .bss.* .got .got.*) }
    ASSERT(SIZEOF(.data) == 0, "the native code object may have no data")
}
