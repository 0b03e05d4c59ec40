/* The stand-in BIOS image: exactly 16 KiB at guest address 0. The fixed
   layout (vectors, dispatchers, jump table) comes first; the routines follow.
   The image holds no writable data: BIOS memory is read-only. */
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  bios (rx) : ORIGIN = 0x00000000, LENGTH = 16K
}

SECTIONS {
  .image : {
    KEEP(*(.bios_fixed))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ORIGIN(bios) + LENGTH(bios);
  } > bios =0

  .writable (NOLOAD) : { *(.data .data.*) *(.bss .bss.*) *(COMMON) } > bios
  ASSERT(SIZEOF(.writable) == 0, "the stand-in BIOS must not hold writable data")

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) *(.note*) }
}
