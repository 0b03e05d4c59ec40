@ rom: TITLE=RUNIWCYCLE CODE=KRIC
@ A main loop in IWRAM through four functions that pass control to each
@ other in a cycle and never return: three branches and one bx, for 600
@ frames, counted on the rising edge of the VBlank flag.
@   0x02000000  0x600DF00D when done
@   0x02000004  frames counted (600)
@   0x02000008  passes through the cycle
@   0x0200000C  the sum the passes built
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r0, =cycle_copy
        ldr     r1, =0x03000000
        ldr     r2, =cycle_copy_end
1:      ldr     r3, [r0], #4
        str     r3, [r1], #4
        cmp     r0, r2
        blo     1b
        mov     r6, #0                  @ passes
        mov     r7, #0                  @ mixed value
        mov     r8, #0                  @ sum
        mov     r9, #0x04000000
        mov     r10, #1                 @ last VBlank flag: no edge at the start
        mov     r11, #0                 @ frames
        ldr     r4, =0x02000000
        mov     r0, #0x03000000
        bx      r0
        .pool

        .align  2
cycle_copy:
step_a:
        add     r6, r6, #1
        b       step_b
step_b:
        eor     r7, r7, r6, lsl #3
        b       step_c
step_c:
        add     r8, r8, r7, lsr #5
        b       step_d
step_d:
        ldrh    r0, [r9, #4]            @ DISPSTAT
        and     r0, r0, #1
        cmp     r0, r10
        mov     r10, r0
        addgt   r11, r11, #1
        cmp     r11, #600
        movlo   r0, #0x03000000
        bxlo    r0
        str     r11, [r4, #4]
        str     r6, [r4, #8]
        str     r8, [r4, #12]
        ldr     r0, =0x600DF00D
        str     r0, [r4]
        mov     r1, #0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
2:      b       2b
        .pool
cycle_copy_end:
