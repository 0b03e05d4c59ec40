@ rom: TITLE=RUNIOSTORE CODE=KRIS
@ Stores to I/O registers inside loops of plain register work, as a
@ program that reloads its timers or sets its display registers every pass
@ does. The first loop writes the pass's count into TM0CNT_L (the reload
@ value of a stopped timer) and a mixed value into WININ 2000 times; the
@ timer started after it counts from the last reload written, and WININ
@ reads back its last value. The second loop, with a timer 1 overflow
@ waiting in IF, enables it in IE at its 50th pass: the interrupt is taken
@ right after that store, and the handler records how far the loop got.
@ The third loop halts at every pass by a store to HALTCNT, each Halt ended
@ by timer 1's interrupt, and goes on after the store once the handler has
@ run.
@   0x02000000  0x600DF00D when both loops are done
@   0x02000004  TM0CNT_L after the timer started (F/1024: no count yet)
@   0x02000008  WININ after the first loop
@   0x0200000C  the first loop's sum of its values
@   0x02000010  timer 2's count over the first loop (cycles / 64)
@   0x02000014  the second loop's pass at the interrupt
@   0x02000018  the second loop's other count at the interrupt
@   0x0200001C  interrupts taken
@   0x02000020  the second loop's passes in all
@   0x02000024  the third loop's sum of its pass numbers
@   0x02000028  interrupts taken in the third loop
@   0x0200002C  timer 2's count over the third loop (cycles / 64)
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        mov     r12, #0
        str     r0, [r4]
        str     r0, [r4, #0x1C]
        ldr     r0, =on_irq
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r5, =0x04000100         @ TM0CNT_L
        ldr     r10, =0x04000048        @ WININ
        mov     r0, #0
        strh    r0, [r5, #2]            @ timer 0 stopped
        strh    r0, [r5, #10]           @ timer 2 stopped
        strh    r0, [r5, #8]
        mov     r0, #0x81               @ timer 2 on, F/64
        strh    r0, [r5, #10]
        mov     r1, #2000
        mov     r2, #0
        mov     r3, #0x55
        mov     r6, #0
loop1:  add     r2, r2, #1
        strh    r2, [r5]                @ TM0CNT_L: the reload value
        eor     r3, r3, r2, lsl #3
        add     r6, r6, r3
        and     r0, r3, #0x3F
        orr     r0, r0, r0, lsl #8
        strh    r0, [r10]               @ WININ
        add     r6, r6, r0
        subs    r1, r1, #1
        bne     loop1
        ldrh    r0, [r5, #8]
        str     r0, [r4, #0x10]
        mov     r0, #0x83               @ timer 0 on, F/1024
        strh    r0, [r5, #2]
        ldrh    r0, [r5]
        str     r0, [r4, #4]
        ldrh    r0, [r10]
        str     r0, [r4, #8]
        str     r6, [r4, #0xC]

        @ A timer 1 overflow waits in IF with IE clear and IME on.
        ldr     r11, =0x04000200        @ IE; IF at +2, IME at +8
        mov     r0, #0
        strh    r0, [r11]
        mov     r0, #1
        strh    r0, [r11, #8]
        ldr     r0, =0xFFF0
        strh    r0, [r5, #4]            @ TM1CNT_L: overflows 16 cycles on
        mov     r0, #0xC0               @ timer 1 on, F/1, its interrupt on
        strh    r0, [r5, #6]
1:      ldrh    r0, [r11, #2]
        tst     r0, #0x10
        beq     1b
        mov     r0, #0
        strh    r0, [r5, #6]            @ timer 1 stopped
        mov     r8, #0x10
        mov     r7, #0
        mov     r9, #0
        mov     r1, #100
loop2:  add     r7, r7, #1
        cmp     r7, #50
        strheq  r8, [r11]               @ IE: timer 1, at the 50th pass
        add     r9, r9, #3
        subs    r1, r1, #1
        bne     loop2
        str     r7, [r4, #0x20]

        @ Timer 1 overflows every 1024 cycles; every pass halts.
        ldr     r12, =0x04000301        @ HALTCNT
        ldr     r0, [r4, #0x1C]
        str     r0, [r4, #0x28]
        ldrh    r0, [r5, #8]
        str     r0, [r4, #0x2C]
        ldr     r0, =0xFC00
        strh    r0, [r5, #4]
        mov     r0, #0xC0
        strh    r0, [r5, #6]
        strh    r8, [r11]               @ IE: timer 1
        mov     r7, #0
        mov     r9, #0
        mov     r1, #40
        mov     r0, #0
loop3:  add     r7, r7, #1
        strb    r0, [r12]               @ HALTCNT: Halt
        add     r9, r9, r7
        subs    r1, r1, #1
        bne     loop3
        mov     r0, #0
        strh    r0, [r11]               @ IE clear
        strh    r0, [r5, #6]            @ timer 1 stopped
        ldrh    r0, [r5, #8]
        ldr     r1, [r4, #0x2C]
        sub     r0, r0, r1
        str     r0, [r4, #0x2C]
        ldr     r0, [r4, #0x1C]
        ldr     r1, [r4, #0x28]
        sub     r0, r0, r1
        str     r0, [r4, #0x28]
        str     r9, [r4, #0x24]
        ldr     r0, =0x600DF00D
        str     r0, [r4]
2:      b       2b

@ Called by the BIOS's handler in IRQ mode, the loop's r4-r11 as they were.
@ In the second loop (r12 clear) it records the loop's counts and clears IE.
on_irq:
        ldr     r0, [r4, #0x1C]
        add     r0, r0, #1
        str     r0, [r4, #0x1C]
        mov     r0, #0x10
        strh    r0, [r11, #2]           @ IF: acknowledge timer 1
        cmp     r12, #0
        bxne    lr
        str     r7, [r4, #0x14]
        str     r9, [r4, #0x18]
        mov     r0, #0
        strh    r0, [r11]               @ IE clear
        bx      lr
        .pool
