@ rom: TITLE=RUNTIMERPOLL CODE=KRTP
@ Loops that poll a timer counter until a value comes, each one the three
@ instructions load, compare, branch back. Timer 3 runs free at the full
@ clock as a stopwatch. In turn:
@   1. ARM in IWRAM: timer 0 at 1/64 of the clock, wait while TM0CNT_L <
@      0x200. An iteration is far shorter than 64 cycles, so the loop ends
@      on the first count of 0x200.
@   2. Thumb in the cartridge: timer 2 counts up the overflows of timer 1
@      (reload 0xFC00 at the full clock: one every 1,024 cycles, each with
@      its interrupt); wait while TM2CNT_L != 6. The handler logs each
@      interrupt.
@   3. ARM in IWRAM, the compare the other way round: wait while 0x300 >
@      TM0CNT_L.
@ (Timer counting, prescalers, count-up and overflow interrupts as GBATEK
@ describes TM0CNT-TM3CNT: "the counter is incremented every 1/64/256/1024
@ clocks", count-up "incremented each time the preceding timer overflows".)
@   0x02000000  0x600DF00D when the waits are done
@   0x02000004  interrupts taken
@   0x02000008  iterations of the closing spin (low word)
@   0x02000010  wait 1: value read last, stopwatch after the loop
@   0x02000018  wait 2: the same
@   0x02000020  wait 3: the same
@   0x02000040  the interrupts, 8 bytes each (up to 8): IF << 16 | TM2CNT_L,
@               stopwatch
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        ldr     r5, =0x04000100
        ldr     r0, =irq_handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        mov     r0, #0
        str     r0, [r4, #4]
        str     r0, [r4, #8]
        strh    r0, [r5, #12]           @ stopwatch: timer 3 from 0 at the full clock
        mov     r0, #0x80
        strh    r0, [r5, #14]

        @ Wait 1.
        mov     r0, #0
        strh    r0, [r5]
        mov     r0, #0x81               @ timer 0 on, 1/64
        strh    r0, [r5, #2]
        mov     r1, #0x200
        ldr     r12, =wait_below
        mov     lr, pc
        bx      r12
        ldrh    r0, [r5, #12]
        str     r3, [r4, #0x10]
        str     r0, [r4, #0x14]

        @ Wait 2.
        ldr     r6, =0x04000200
        mov     r0, #0x10               @ IE: timer 1
        strh    r0, [r6]
        mov     r0, #1
        strh    r0, [r6, #8]            @ IME
        mov     r0, #0
        strh    r0, [r5, #8]
        mov     r0, #0x84               @ timer 2 on, counting up
        strh    r0, [r5, #10]
        ldr     r0, =0xFC00
        strh    r0, [r5, #4]
        mov     r0, #0xC0               @ timer 1 on, full clock, interrupt
        strh    r0, [r5, #6]
        mov     r1, #6
        ldr     r12, =wait_count+1
        mov     lr, pc
        bx      r12
        ldrh    r0, [r5, #12]
        str     r3, [r4, #0x18]
        str     r0, [r4, #0x1C]
        mov     r0, #0
        strh    r0, [r6, #8]            @ IME off
        strh    r0, [r5, #6]            @ timer 1 off

        @ Wait 3.
        mov     r1, #0x300
        ldr     r12, =wait_above
        mov     lr, pc
        bx      r12
        ldrh    r0, [r5, #12]
        str     r3, [r4, #0x20]
        str     r0, [r4, #0x24]

        ldr     r0, =0x600DF00D
        str     r0, [r4]
1:      ldr     r0, [r4, #8]
        add     r0, r0, #1
        str     r0, [r4, #8]
        b       1b
        .pool

@ Called by the BIOS in ARM state: logs the interrupt, acknowledges it.
irq_handler:
        ldr     r12, =0x04000200
        ldrh    r1, [r12, #2]
        strh    r1, [r12, #2]
        ldr     r12, =0x04000100
        ldrh    r0, [r12, #12]
        ldrh    r3, [r12, #8]
        orr     r3, r3, r1, lsl #16
        ldr     r12, =0x02000000
        ldr     r2, [r12, #4]
        add     r2, r2, #1
        str     r2, [r12, #4]
        cmp     r2, #8
        addls   r12, r12, r2, lsl #3
        strls   r3, [r12, #0x38]
        strls   r0, [r12, #0x3C]
        ldr     r12, =0x03007FF8
        ldrh    r0, [r12]
        orr     r0, r0, r1
        strh    r0, [r12]
        bx      lr
        .pool

        .thumb
        .align  2
        .thumb_func
wait_count:
1:      ldrh    r3, [r5, #8]
        cmp     r3, r1
        bne     1b
        bx      lr

        .section .iwram, "ax"
        .arm
        .align  2
wait_below:
1:      ldrh    r3, [r5]
        cmp     r3, r1
        bcc     1b
        bx      lr
wait_above:
1:      ldrh    r3, [r5]
        cmp     r1, r3
        bhi     1b
        bx      lr
