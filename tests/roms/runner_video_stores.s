@ rom: TITLE=RUNVIDSTOR CODE=KRVS
@ Stores and loads of every width into palette RAM, VRAM and OAM from a hot
@ loop in the cartridge, in a tile mode (0) and a bitmap mode (3): byte
@ stores into palette RAM and background VRAM (both bytes of the halfword),
@ into sprite VRAM and OAM (ignored), VRAM's mirrors (the 32 KiB past 96 KiB
@ repeat the sprite area, the 128 KiB window repeats), the bitmap modes'
@ hole at 0x06018000 (stores dropped, loads 0), and the palette's and OAM's
@ 1 KiB mirrors as the loop's addresses walk past them; block stores into
@ each region between them. Loads from each region go into a checksum.
@   0x02000000  passes run
@   0x02000004  the checksum of the loads
@   0x02000008  0x600DF00D when all passes are done
        .syntax unified
        .text
        .arm

        .equ    kPassesPerMode, 4

        .global main
main:
        ldr     r8, =0x02000000
        mov     r0, #0
        str     r0, [r8]
        str     r0, [r8, #4]
        str     r0, [r8, #8]
        mov     r12, #0                 @ the checksum
        ldr     r10, =0x01234567        @ the value stored
        ldr     r0, =0x04000000
        mov     r1, #0                  @ DISPCNT: mode 0
        strh    r1, [r0]
        mov     r7, #kPassesPerMode
1:      bl      pass
        subs    r7, r7, #1
        bne     1b
        ldr     r0, =0x04000000
        ldr     r1, =0x0403             @ DISPCNT: mode 3, BG2
        strh    r1, [r0]
        mov     r7, #kPassesPerMode
2:      bl      pass
        subs    r7, r7, #1
        bne     2b
        ldr     r8, =0x02000000
        str     r12, [r8, #4]
        ldr     r0, =0x600DF00D
        str     r0, [r8, #8]
spin:   b       spin

@ One pass: 48 turns of the loop, each 32 bytes further into every region.
@ r10 (the value) and r12 (the checksum) carry over from pass to pass.
pass:
        push    {r4-r9, r11, lr}
        ldr     r8, =0x02000000
        ldr     r0, [r8]
        add     r0, r0, #1
        str     r0, [r8]
        ldr     r1, =0x05000000         @ palette RAM
        ldr     r2, =0x06000000         @ background VRAM in every mode
        ldr     r3, =0x06010000         @ sprites in mode 0, background in mode 3
        ldr     r4, =0x06014000         @ sprites in both
        ldr     r5, =0x07000000         @ OAM
        ldr     r6, =0x06018000         @ mirror of 0x06010000; the hole in mode 3
        ldr     r7, =0x06020000         @ mirror of 0x06000000
        mov     r9, #48
3:      strb    r10, [r1, #1]
        strh    r10, [r1, #4]
        str     r10, [r1, #8]
        strb    r10, [r2, #3]
        strh    r10, [r2, #6]
        str     r10, [r2, #8]
        strb    r10, [r3, #5]
        str     r10, [r3, #12]
        strb    r10, [r4, #7]
        strh    r10, [r4, #10]
        strb    r10, [r5, #9]
        strh    r10, [r5, #2]
        str     r10, [r5, #12]
        str     r10, [r6, #16]
        strb    r10, [r6, #21]
        strh    r10, [r7, #24]
        strb    r10, [r7, #27]
        ldr     r11, [r6, #16]
        add     r12, r12, r11
        ldrh    r11, [r7, #8]
        add     r12, r12, r11, lsl #3
        ldrb    r11, [r1, #1]
        eor     r12, r12, r11
        ldr     r11, [r5, #12]
        add     r12, r12, r11, ror #5
        ldrb    r11, [r4, #7]
        add     r12, r12, r11
        ldrh    r11, [r3, #4]
        eor     r12, r12, r11, lsl #11
        add     r10, r10, r10, ror #7
        stmia   r1, {r10, r12}          @ framed stores, between two runs
        stmib   r6, {r10, r11}
        stmia   r5, {r9, r10}
        stmdb   r7, {r10, r12}
        add     r1, r1, #32
        add     r2, r2, #32
        add     r3, r3, #32
        add     r4, r4, #32
        add     r5, r5, #32
        add     r6, r6, #32
        add     r7, r7, #32
        subs    r9, r9, #1
        bne     3b
        pop     {r4-r9, r11, lr}
        bx      lr

        .ltorg
