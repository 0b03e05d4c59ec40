@ rom: TITLE=ODDHANDLER CODE=KODH
@ Enters the BIOS both ways: an IRQ handler whose address at 0x03007FFC has
@ bit 0 set (ARM code all the same: the BIOS enters it with LDR pc, which
@ does not change the instruction set), then one Div call; then it waits for
@ VBlanks for ever, so that the machine halts in every frame.
@   0x02000000  VBlank interrupts handled
@   0x02000004  the handler's CPSR
@   0x02000008  the handler's own address, read from pc
@   0x0200000C  r0, r1 and r3 after SWI 6 with r0 = 100, r1 = 7
@   0x02000018  0x600DF00D when done
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {r4-r6, lr}
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        ldr     r1, =0x03007FFC
        ldr     r0, =irq_handler + 1
        str     r0, [r1]
        mov     r5, #0x04000000
        mov     r0, #1 << 3
        strh    r0, [r5, #4]            @ DISPSTAT: VBlank interrupt on
        add     r6, r5, #0x200
        mov     r0, #1
        strh    r0, [r6]                @ IE: VBlank
        strh    r0, [r6, #8]            @ IME
        swi     0x050000                @ VBlankIntrWait
        swi     0x050000
        mov     r0, #100
        mov     r1, #7
        mov     r3, #0
        swi     0x060000                @ Div
        str     r0, [r4, #0x0C]
        str     r1, [r4, #0x10]
        str     r3, [r4, #0x14]
        ldr     r0, =0x600DF00D
        str     r0, [r4, #0x18]
1:      swi     0x050000
        b       1b

        .balign 4
irq_handler:                            @ ARM, IRQ mode; r0 = 0x04000000
        mrs     r1, cpsr
        ldr     r3, =0x02000004
        str     r1, [r3]
        sub     r1, pc, #8              @ the address of the line above
        sub     r1, r1, #12
        str     r1, [r3, #4]
        add     r3, r0, #0x200
        ldr     r1, [r3]                @ IE | IF << 16
        and     r1, r1, r1, lsr #16
        strh    r1, [r3, #2]            @ acknowledge
        ldrh    r2, [r0, #-8]           @ the BIOS's interrupt flags
        orr     r2, r2, r1
        strh    r2, [r0, #-8]
        ldr     r3, =0x02000000
        ldr     r2, [r3]
        add     r2, r2, #1
        str     r2, [r3]
        bx      lr
        .ltorg
