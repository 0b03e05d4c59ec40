@ rom: TITLE=RUNHALTPND CODE=KRHP
@ Halt with IME = 0 and only the VCOUNT match in IE, its interrupt enabled
@ in DISPSTAT at line 80: the first Halt ends at line 80, and as the request
@ stays in IF (nothing acknowledges it, no handler runs), every later Halt
@ ends at once, so the loop of Halts runs on through the frames and a
@ bounded run ends like any other.
@   0x02000000  0x600DF00D before the first Halt
@   0x02000004  VCOUNT when the first Halt ended
@   0x02000008  Halts that ended before VCOUNT left line 80
@   0x0200000C  Halts that ended in all
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r6, #0
        str     r6, [r4, #12]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
        ldr     r0, =((80 << 8) | 0x20) @ DISPSTAT: match at line 80, its interrupt on
        strh    r0, [r1, #4]
        ldr     r5, =0x04000200
        mov     r0, #0
        strh    r0, [r5, #8]            @ IME off
        mov     r0, #4
        strh    r0, [r5]                @ IE: VCOUNT match only
        ldr     r0, =0x600DF00D
        str     r0, [r4]
        swi     0x20000                 @ Halt
        ldrh    r0, [r1, #6]
        str     r0, [r4, #4]
        mov     r7, #0
1:      swi     0x20000
        add     r7, r7, #1
        ldrh    r0, [r1, #6]
        cmp     r0, #80
        beq     1b
        str     r7, [r4, #8]
2:      swi     0x20000
        add     r6, r6, #1
        str     r6, [r4, #12]
        b       2b
        .pool
