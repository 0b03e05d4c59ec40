@ rom: TITLE=RUNTIMEDDMA CODE=KRTD
@ HBlank DMA unit by unit on the machine's clock, and the channels' priority,
@ seen by timer 0 (one count a cycle): every transfer copies the running
@ counter from a fixed source, so each unit records the moment it read it.
@ Each result is a difference of two such readings (16 bits).
@   0x02000000  0x600DF00D when done
@   0x02000004  DMA 0 at HBlank, 8 halfwords to IWRAM: last unit less first
@   0x02000008  DMA 1 at HBlank, 8 words to EWRAM: last unit less first
@   0x0200000C  DMA 1 (8 units) and DMA 2 (1 unit) at one HBlank, DMA 2 set
@               up first: DMA 2's unit less DMA 1's last
@   0x02000010  DMA 2 (8 units) and DMA 1 (1 unit) at one HBlank: DMA 2's
@               first unit less DMA 1's
@   0x02000014  immediate DMA 3 of 1400 halfwords with DMA 0 armed for
@               HBlank: the longest step between two DMA 3 units
@   0x02000018  the number of DMA 3 steps that are not 2 cycles
@   0x0200001C  1 when DMA 0's reading lies inside that longest step
@   0x02000020  HBlank DMA 0 of 1400 halfwords from IF, the VCOUNT match
@               due one line later: bit 2 in the first unit's copy
@   0x02000024  the same in the last unit's copy
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {r4-r11, lr}
        ldr     r4, =0x02000000
        ldr     r6, =0x04000100         @ TM0CNT_L
        ldr     r11, =0x04000000
        mov     r0, #0
        strh    r0, [r6]
        mov     r0, #0x80               @ on, one count a cycle
        strh    r0, [r6, #2]

        @ DMA 0 at HBlank: 8 halfwords, source fixed.
        bl      line_start
        ldr     r0, =0x04000100
        ldr     r1, =0x03004000
        ldr     r2, =0xA1000008         @ on, HBlank, source fixed, 16-bit, 8 units
        mov     r3, #0
        bl      arm_channel
        mov     r0, #0
        bl      wait_channel
        ldr     r1, =0x03004000
        ldrh    r0, [r1, #14]
        ldrh    r2, [r1]
        bl      store_difference
        str     r0, [r4, #4]

        @ DMA 1 at HBlank: 8 words to EWRAM.
        bl      line_start
        ldr     r0, =0x04000100
        ldr     r1, =0x02020000
        ldr     r2, =0xA5000008         @ on, HBlank, source fixed, 32-bit, 8 units
        mov     r3, #1
        bl      arm_channel
        mov     r0, #1
        bl      wait_channel
        ldr     r1, =0x02020000
        ldrh    r0, [r1, #28]
        ldrh    r2, [r1]
        bl      store_difference
        str     r0, [r4, #8]

        @ DMA 2 (one unit) armed before DMA 1 (eight), both for one HBlank.
        bl      line_start
        ldr     r0, =0x04000100
        ldr     r1, =0x03004100
        ldr     r2, =0xA1000001
        mov     r3, #2
        bl      arm_channel
        ldr     r0, =0x04000100
        ldr     r1, =0x03004000
        ldr     r2, =0xA1000008
        mov     r3, #1
        bl      arm_channel
        mov     r0, #2
        bl      wait_channel
        ldr     r1, =0x03004000
        ldr     r2, =0x03004100
        ldrh    r0, [r2]
        ldrh    r2, [r1, #14]
        bl      store_difference
        str     r0, [r4, #12]

        @ DMA 2 (eight units) and DMA 1 (one), for one HBlank.
        bl      line_start
        ldr     r0, =0x04000100
        ldr     r1, =0x03004000
        ldr     r2, =0xA1000008
        mov     r3, #2
        bl      arm_channel
        ldr     r0, =0x04000100
        ldr     r1, =0x03004100
        ldr     r2, =0xA1000001
        mov     r3, #1
        bl      arm_channel
        mov     r0, #2
        bl      wait_channel
        ldr     r1, =0x03004000
        ldr     r2, =0x03004100
        ldrh    r0, [r1]
        ldrh    r2, [r2]
        bl      store_difference
        str     r0, [r4, #16]

        @ DMA 0 armed for HBlank, then an immediate DMA 3 over more than a
        @ line, started in the middle of the picture.
1:      ldrh    r0, [r11, #6]           @ VCOUNT
        cmp     r0, #20
        bne     1b
        ldr     r0, =0x04000100
        ldr     r1, =0x03006000
        ldr     r2, =0xA1000001
        mov     r3, #0
        bl      arm_channel
        ldr     r0, =0x04000100
        ldr     r1, =0x03004000
        ldr     r2, =0x81000578         @ on, immediate, source fixed, 1400 units
        mov     r3, #3
        bl      arm_channel
        mov     r0, #0
        bl      wait_channel

        ldr     r1, =0x03004000
        mov     r2, #0                  @ longest step
        mov     r3, #0                  @ steps other than 2
        mov     r9, #0                  @ the reading before the longest step
        ldr     r12, =1399
        ldrh    r5, [r1], #2
2:      ldrh    r7, [r1], #2
        sub     r8, r7, r5
        lsl     r8, r8, #16
        lsr     r8, r8, #16
        cmp     r8, #2
        addne   r3, r3, #1
        cmp     r8, r2
        movhi   r2, r8
        movhi   r9, r5
        mov     r5, r7
        subs    r12, r12, #1
        bne     2b
        str     r2, [r4, #20]
        str     r3, [r4, #24]
        ldr     r1, =0x03006000
        ldrh    r0, [r1]
        sub     r0, r0, r9
        lsl     r0, r0, #16
        lsr     r0, r0, #16
        mov     r1, #0
        cmp     r0, #0
        beq     3f
        cmp     r0, r2
        movlo   r1, #1
3:      str     r1, [r4, #28]

        @ DMA 0 at the HBlank of line 30 copies IF over more than a line,
        @ with the VCOUNT interrupt set for line 31 (IE and IME clear).
        ldr     r0, =(31 << 8) | 0x20   @ V-Counter setting 31, its interrupt on
        strh    r0, [r11, #4]
        ldr     r1, =0x04000202
        ldr     r0, =0xFFFF
        strh    r0, [r1]                @ IF cleared
1:      ldrh    r0, [r11, #6]
        cmp     r0, #30
        bne     1b
        ldr     r0, =0x04000202
        ldr     r1, =0x03004000
        ldr     r2, =0xA1000578         @ on, HBlank, source fixed, 1400 units
        mov     r3, #0
        bl      arm_channel
        mov     r0, #0
        bl      wait_channel
        mov     r0, #0
        strh    r0, [r11, #4]
        ldr     r1, =0x03004000
        ldrh    r0, [r1]
        and     r0, r0, #4
        str     r0, [r4, #32]
        ldr     r2, =(1399 * 2)
        ldrh    r0, [r1, r2]
        and     r0, r0, #4
        str     r0, [r4, #36]

        ldr     r0, =0x600DF00D
        str     r0, [r4]
        ldr     r0, =0x0403
        strh    r0, [r11]
        pop     {r4-r11, lr}
4:      b       4b

@ Waits for the start of a visible line's drawing: the end of an HBlank
@ before line 150.
line_start:
        ldrh    r0, [r11, #6]
        cmp     r0, #150
        bhs     line_start
1:      ldrh    r0, [r11, #4]
        tst     r0, #2
        beq     1b
1:      ldrh    r0, [r11, #4]
        tst     r0, #2
        bne     1b
        bx      lr

@ r0 source, r1 destination, r2 count and control, r3 channel.
arm_channel:
        push    {r4}
        ldr     r4, =0x040000B0
        mov     r12, #12
        mla     r4, r3, r12, r4
        str     r0, [r4]
        str     r1, [r4, #4]
        str     r2, [r4, #8]
        pop     {r4}
        bx      lr

@ Waits until channel r0's enable bit clears.
wait_channel:
        ldr     r1, =0x040000BA
        mov     r12, #12
        mla     r1, r0, r12, r1
1:      ldrh    r0, [r1]
        tst     r0, #0x8000
        bne     1b
        bx      lr

@ r0 - r2 in 16 bits.
store_difference:
        sub     r0, r0, r2
        lsl     r0, r0, #16
        lsr     r0, r0, #16
        bx      lr
        .pool
