@ rom: TITLE=BENCHBIOS CODE=KBBS
@ Never waits: calls BIOS routines in a loop for as long as the machine runs
@ (Div, Sqrt and a 32-word CpuSet copy from EWRAM to IWRAM), with a little
@ work of its own between them. The frame rate of a headless run without
@ the BIOS calls emulated measures the BIOS path.
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000         @ CpuSet source
        ldr     r5, =0x03001000         @ CpuSet destination
        mov     r6, #1
1:      mov     r0, r6, lsl #8
        mov     r1, #7
        swi     0x060000                @ Div
        add     r7, r7, r0
        mov     r0, r6, lsl #12
        swi     0x080000                @ Sqrt
        add     r7, r7, r0
        str     r7, [r4, r6, lsl #2]
        and     r6, r6, #31
        mov     r0, r4
        mov     r1, r5
        mov     r2, #0x04000000         @ 32-bit units
        orr     r2, r2, #32
        swi     0x0B0000                @ CpuSet
        add     r6, r6, #1
        b       1b
