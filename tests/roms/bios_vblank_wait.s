@ rom: TITLE=VBLANKWAIT CODE=KVBW
@ Waits for 60 VBlanks with VBlankIntrWait. The IRQ handler, whose address
@ is stored at 0x03007FFC, acknowledges the interrupt, reports it to the
@ BIOS in the flags at 0x03007FF8 and counts it.
@   0x02000000  frames seen by the main loop
@   0x02000004  VBlank interrupts handled
@   0x02000008  0x600DF00D when done
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {r4-r6, lr}
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        str     r0, [r4, #4]
        str     r0, [r4, #8]
        ldr     r1, =0x03007FFC
        ldr     r0, =irq_handler
        str     r0, [r1]
        mov     r5, #0x04000000
        mov     r0, #1 << 3
        strh    r0, [r5, #4]            @ DISPSTAT: VBlank interrupt on
        add     r6, r5, #0x200
        mov     r0, #1
        strh    r0, [r6]                @ IE: VBlank
        strh    r0, [r6, #8]            @ IME
1:      swi     0x050000                @ VBlankIntrWait
        ldr     r0, [r4]
        add     r0, r0, #1
        str     r0, [r4]
        cmp     r0, #60
        blo     1b
        ldr     r0, =0x600DF00D
        str     r0, [r4, #8]
2:      b       2b

irq_handler:                            @ ARM, IRQ mode; r0 = 0x04000000
        add     r3, r0, #0x200
        ldr     r1, [r3]                @ IE | IF << 16
        and     r1, r1, r1, lsr #16
        strh    r1, [r3, #2]            @ acknowledge
        ldrh    r2, [r0, #-8]           @ the BIOS's interrupt flags
        orr     r2, r2, r1
        strh    r2, [r0, #-8]
        ldr     r3, =0x02000004
        ldr     r2, [r3]
        add     r2, r2, #1
        str     r2, [r3]
        bx      lr
        .ltorg
