@ rom: TITLE=RUNUNDEF CODE=KRUD
@ Undefined instructions take the undefined-instruction exception: Undefined
@ mode with R14_und the next instruction and SPSR_und the CPSR they met, and
@ the BIOS handler (movs pc, lr) returns to the instruction after. Read back
@ from Undefined mode after each. One whose condition fails is skipped.
@   0x02000000  0x600DF00D when done
@   0x02000004  ARM: R14_und less the address after the instruction (0)
@   0x02000008  ARM: SPSR_und (NZCV set, System mode)
@   0x0200000C  Thumb: R14_und less the address after the instruction (0)
@   0x02000010  Thumb: SPSR_und (ZC set, Thumb, System mode)
@   0x02000014  R14_und after an undefined instruction whose condition failed (0)
@   0x02000018  instructions reached after an undefined one (3)
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {r4-r7, lr}
        ldr     r4, =0x02000000
        mov     r7, #0

        msr     cpsr_f, #0xF0000000
        .word   0xE7F000F0              @ undefined, always
arm_after:
        add     r7, r7, #1
        bl      read_und
        adr     r2, arm_after
        sub     r0, r0, r2
        str     r0, [r4, #4]
        str     r1, [r4, #8]

        msr     cpsr_f, #0x60000000
        ldr     r6, =thumb_back
        adr     r0, thumb_part + 1
        bx      r0
        .thumb
thumb_part:
        .hword  0xE800                  @ undefined on ARMv4T (BLX suffix of later cores)
thumb_after:
        nop
        bx      r6
        .arm
        .align  2
thumb_back:
        add     r7, r7, #1
        bl      read_und
        ldr     r2, =thumb_after
        sub     r0, r0, r2
        str     r0, [r4, #12]
        str     r1, [r4, #16]

        mov     r0, #0xDB               @ Undefined mode: clear R14_und
        msr     cpsr_c, r0
        mov     lr, #0
        mov     r0, #0x1F
        msr     cpsr_c, r0
        msr     cpsr_f, #0
        .word   0x07F000F0              @ undefined if EQ: Z is clear
        add     r7, r7, #1
        bl      read_und
        str     r0, [r4, #20]
        str     r7, [r4, #24]

        ldr     r0, =0x600DF00D
        str     r0, [r4]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
1:      b       1b

@ r0 = R14_und, r1 = SPSR_und; back in System mode.
read_und:
        mrs     r3, cpsr
        mov     r2, #0xDB
        msr     cpsr_c, r2
        mov     r0, lr
        mrs     r1, spsr
        msr     cpsr_c, r3
        bx      lr
        .pool
