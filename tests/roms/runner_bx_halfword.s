@ rom: TITLE=RUNBXHALF CODE=KRBH
@ Thumb `bx pc` at an address that is 2 modulo 4 enters ARM state at an
@ address with bit 1 set: the CPU fetches ARM instructions from that address
@ with bits 1-0 cleared, the word right after the bx, and r15 reads as that
@ word's address plus 8. Once from ROM, once from a copy in IWRAM.
@   0x02000000  0x600DF00D when done
@   0x02000004  r15 read in ROM less the word's address (8)
@   0x02000008  r15 read in IWRAM less the word's address (8)
@   0x0200000C  1 when the ARM word after the bx ran in ROM
@   0x02000010  1 when it ran in IWRAM
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {lr}
        ldr     r4, =0x02000000
        mov     r5, #4
        ldr     r0, =enter_rom + 1
        mov     lr, pc
        bx      r0

        ldr     r0, =thumb_copy         @ the same routine run from IWRAM
        ldr     r1, =0x03000000
        ldr     r2, =thumb_copy_end
1:      ldr     r3, [r0], #4
        str     r3, [r1], #4
        cmp     r0, r2
        blo     1b
        mov     r5, #8
        ldr     r0, =0x03000001
        mov     lr, pc
        bx      r0

        ldr     r0, =0x600DF00D
        str     r0, [r4]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
2:      b       2b
        .pool

@ r4 the result block, r5 the offset of the r15 word; the flag word is r5 + 8.
        .align  2
thumb_copy:
        .thumb
enter_rom:
        nop
        bx      pc                      @ at 2 modulo 4
        .arm
arm_word:
        mov     r0, pc
        adr     r1, arm_word
        sub     r0, r0, r1
        str     r0, [r4, r5]
        add     r2, r5, #8
        mov     r3, #1
        str     r3, [r4, r2]
        bx      lr
thumb_copy_end:
