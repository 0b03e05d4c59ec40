@ rom: TITLE=RUNHALTMSK CODE=KRHM
@ A program that halts in a loop with IME = 0 and only the VCOUNT match in
@ IE, whose interrupt DISPSTAT does not enable: the first Halt never ends,
@ and a bounded run ends at the start of VBlank of its last frame with the
@ CPU halted.
@   0x02000000  0x600DF00D before the first Halt
@   0x02000004  Halts that ended (0)
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r6, #0
        str     r6, [r4, #4]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
        ldr     r0, =(80 << 8)          @ DISPSTAT: match at line 80, its interrupt off
        strh    r0, [r1, #4]
        ldr     r5, =0x04000200
        mov     r0, #0
        strh    r0, [r5, #8]            @ IME off
        mov     r0, #4
        strh    r0, [r5]                @ IE: VCOUNT match only
        ldr     r0, =0x600DF00D
        str     r0, [r4]
1:      swi     0x20000                 @ Halt
        add     r6, r6, #1
        str     r6, [r4, #4]
        b       1b
        .pool
