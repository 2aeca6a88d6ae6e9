/* Test cartridge: boot ROM at 0xBFC00000 (512 KiB), data in RAM2. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

MEMORY {
    rom (rx) : ORIGIN = 0xBFC00000, LENGTH = 512K
    ram2 (rw) : ORIGIN = 0x88000000, LENGTH = 8M
}

SECTIONS {
    .text : {
        FILL(0x0D000000)            /* BREAK, little-endian */
        KEEP(*(.reset))
        . = 0x380;
        KEEP(*(.vector))
        *(.text .text.*)
        *(.rodata .rodata.* .rodata1)
        . = ALIGN(16);
    } > rom

    .result (NOLOAD) : {
        KEEP(*(.result))
        . = ALIGN(256);
    } > ram2

    .data : {
        _data_start = .;
        *(.data .data.* .sdata .sdata.*)
        . = ALIGN(4);
        _data_end = .;
    } > ram2 AT > rom
    _data_load = LOADADDR(.data);

    .bss (NOLOAD) : {
        _bss_start = .;
        *(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
    } > ram2

    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
