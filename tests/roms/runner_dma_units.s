@ rom: TITLE=RUNDMAUNIT CODE=KRDU
@ An immediate DMA 3 transfer runs unit by unit on the machine's clock:
@ copying the running timer 0 (one count a cycle) from a fixed source, each
@ unit reads it one unit's cycles after the unit before, and copying VCOUNT
@ over two lines' worth of units sees the line change. Each count is the
@ last unit's value less the first's.
@   0x02000000  0x600DF00D when done
@   0x02000004  8 halfwords, timer to EWRAM: 7 units after the first
@   0x02000008  8 halfwords, timer to IWRAM
@   0x0200000C  8 words, timer to EWRAM
@   0x02000010  1232 halfwords, VCOUNT to IWRAM: lines passed
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {r4-r8, lr}
        ldr     r4, =0x02000000
        ldr     r6, =0x04000100         @ TM0CNT_L
        mov     r0, #0
        strh    r0, [r6]
        mov     r0, #0x80               @ on, one count a cycle
        strh    r0, [r6, #2]

        ldr     r0, =0x04000100
        ldr     r1, =0x02020000
        ldr     r2, =0x81000008         @ on, source fixed, 16-bit, 8 units
        bl      transfer
        ldr     r1, =0x02020000
        ldrh    r0, [r1, #14]
        ldrh    r2, [r1]
        sub     r0, r0, r2
        str     r0, [r4, #4]

        ldr     r0, =0x04000100
        ldr     r1, =0x03004000
        ldr     r2, =0x81000008
        bl      transfer
        ldr     r1, =0x03004000
        ldrh    r0, [r1, #14]
        ldrh    r2, [r1]
        sub     r0, r0, r2
        str     r0, [r4, #8]

        ldr     r0, =0x04000100
        ldr     r1, =0x02020000
        ldr     r2, =0x85000008         @ on, source fixed, 32-bit, 8 units
        bl      transfer
        ldr     r1, =0x02020000
        ldrh    r0, [r1, #28]
        ldrh    r2, [r1]
        sub     r0, r0, r2
        lsl     r0, r0, #16
        lsr     r0, r0, #16
        str     r0, [r4, #12]

        ldr     r0, =0x04000006         @ VCOUNT
        ldr     r1, =0x03004000
        ldr     r2, =0x810004D0         @ 1232 units
        bl      transfer
        ldr     r1, =0x03004000
        ldr     r2, =(1231 * 2)
        ldrh    r0, [r1, r2]
        ldrh    r2, [r1]
        sub     r0, r0, r2
        str     r0, [r4, #16]

        ldr     r0, =0x600DF00D
        str     r0, [r4]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
        pop     {r4-r8, lr}
1:      b       1b

@ r0 source, r1 destination, r2 count and control: DMA 3, immediate.
transfer:
        ldr     r3, =0x040000D4
        str     r0, [r3]
        str     r1, [r3, #4]
        str     r2, [r3, #8]
        nop
        nop
        bx      lr
        .pool
