@ rom: TITLE=SIGEEPROM CODE=KSE1
@ The EEPROM save-library signature compiled into the code, word aligned,
@ after an "SRAM_V" that starts off the word grid and so names nothing.
        .arm
        .text
        .global main
main:
        b       main

        .balign 4
        .byte   0, 0
        .ascii  "SRAM_V"
        .balign 4
        .ascii  "EEPROM_V124"
        .balign 4
        .word   0, 0, 0, 0
