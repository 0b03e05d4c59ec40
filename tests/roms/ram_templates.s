@ rom: TITLE=RAMTEMPLATES CODE=KRTM
@ Routines that run from copies in work RAM. The cartridge copies each of
@ them to IWRAM (0x03000400) and to EWRAM (0x02010000), at the same offset in
@ both, and calls the copies every frame: an ARM routine whose first MOV has
@ its immediate rewritten before each call, a Thumb routine, an ARM routine
@ called at its start and in its middle, that middle on its own, a counting
@ loop and a routine that calls a leaf of its own. Each routine stores values
@ taken from its own address (PC reads, a PC-relative literal), so the
@ results tell where it ran. Every frame plots one pixel in the colour of a cycle-exact timer. After FRAMES
@ frames it parks in a copy of `b .` in IWRAM.
@   0x02000000  frames done          0x02000004  VBlank interrupts
@   0x02000020  scale, IWRAM copy    0x02000030  scale, EWRAM copy
@   0x02000040  mix, IWRAM copy      0x02000050  mix, EWRAM copy
@   0x02000060  sum, IWRAM copy      0x02000070  sum entered in its middle, EWRAM copy
@   0x02000078  the middle alone, IWRAM copy
@   0x02000080  call, IWRAM copy     0x02000084  call, EWRAM copy
        .equ    FRAMES, 8
        .equ    IW, 0x03000400
        .equ    EW, 0x02010000
        .equ    SCALE, 0x00             @ offsets of the copies in both areas
        .equ    MIX, 0x40
        .equ    SUM, 0x80
        .equ    TAIL, 0xC0
        .equ    DELAY, 0x100
        .equ    PARK, 0x140
        .equ    CALL, 0x180
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r0, =irq_handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r8, =IW
        ldr     r9, =EW
        ldr     r0, =arm_scale
        ldr     r1, =arm_scale_end
        mov     r4, #SCALE
        bl      copy_twice
        ldr     r0, =thumb_mix
        ldr     r1, =thumb_mix_end
        mov     r4, #MIX
        bl      copy_twice
        ldr     r0, =arm_sum
        ldr     r1, =arm_sum_end
        mov     r4, #SUM
        bl      copy_twice
        ldr     r0, =arm_sum_tail
        mov     r4, #TAIL
        bl      copy_twice
        ldr     r0, =arm_delay
        ldr     r1, =arm_delay_end
        mov     r4, #DELAY
        bl      copy_twice
        ldr     r0, =park
        ldr     r1, =park_end
        mov     r4, #PARK
        bl      copy_twice
        ldr     r0, =arm_call
        ldr     r1, =arm_call_end
        mov     r4, #CALL
        bl      copy_twice

        mov     r4, #0x04000000
        ldr     r0, =0x0403             @ DISPCNT: mode 3, BG2 on
        strh    r0, [r4]
        mov     r0, #8                  @ DISPSTAT: VBlank interrupt on
        strh    r0, [r4, #4]
        add     r5, r4, #0x200
        mov     r0, #1
        strh    r0, [r5]                @ IE: VBlank
        strh    r0, [r5, #8]            @ IME
        ldr     r0, =0x0E000020         @ EWRAM on, one wait state (memory control)
        add     r1, r4, #0x800
        str     r0, [r1]
        ldr     r0, =0x80F08080
        strh    r0, [r5, #-0xFE]        @ TM0CNT_H: timer 0 on, every cycle
        ldr     r6, =0x02000000
        mov     r7, #0

frame:
        @ The IWRAM copy of arm_scale: imm8 = frame + 1, rotate field 3 - (frame & 3).
        and     r0, r7, #3
        rsb     r0, r0, #3
        add     r1, r7, #1
        orr     r1, r1, r0, lsl #8
        ldr     r2, =0xE3A02000         @ mov r2, #0
        orr     r2, r2, r1
        str     r2, [r8, #SCALE]
        add     r0, r6, #0x20
        mov     r1, r7
        add     r12, r8, #SCALE
        mov     lr, pc
        bx      r12
        @ The EWRAM copy: imm8 = 0x80 | frame, rotate field = frame.
        orr     r1, r7, #0x80
        orr     r1, r1, r7, lsl #8
        ldr     r2, =0xE3A02000
        orr     r2, r2, r1
        str     r2, [r9, #SCALE]
        add     r0, r6, #0x30
        mov     r1, r7
        add     r12, r9, #SCALE
        mov     lr, pc
        bx      r12

        add     r0, r6, #0x40
        mov     r1, r7
        add     r12, r8, #MIX + 1
        mov     lr, pc
        bx      r12
        add     r0, r6, #0x50
        add     r1, r7, #100
        add     r12, r9, #MIX + 1
        mov     lr, pc
        bx      r12

        add     r0, r6, #0x60
        mov     r1, r7
        mov     r2, #5
        add     r12, r8, #SUM
        mov     lr, pc
        bx      r12
        add     r0, r6, #0x70
        mov     r3, r7
        add     r12, r9, #SUM + 8       @ the third instruction of the copy
        mov     lr, pc
        bx      r12
        add     r0, r6, #0x78
        mov     r3, r7, lsl #4
        add     r12, r8, #TAIL
        mov     lr, pc
        bx      r12

        add     r0, r6, #0x80
        mov     r3, r7
        add     r12, r8, #CALL
        mov     lr, pc
        bx      r12
        add     r0, r6, #0x84
        add     r3, r7, #50
        add     r12, r9, #CALL
        mov     lr, pc
        bx      r12

        add     r0, r7, #3
        add     r12, r8, #DELAY
        mov     lr, pc
        bx      r12
        add     r0, r7, #2
        add     r12, r9, #DELAY
        mov     lr, pc
        bx      r12

        mov     r0, #0x06000000
        add     r0, r0, r7, lsl #9
        ldr     r1, [r4, #0x100]        @ timer 0: the frame's work, to the cycle
        strh    r1, [r0]
        swi     0x050000                @ VBlankIntrWait
        add     r7, r7, #1
        str     r7, [r6]
        cmp     r7, #FRAMES
        blo     frame
        add     r12, r8, #PARK
        bx      r12

@ Copies [r0, r1) to r8 + r4 and to r9 + r4; r0 and r1 are kept.
copy_twice:
        add     r2, r8, r4
        mov     r12, r0
1:      ldr     r3, [r12], #4
        str     r3, [r2], #4
        cmp     r12, r1
        blo     1b
        add     r2, r9, r4
        mov     r12, r0
2:      ldr     r3, [r12], #4
        str     r3, [r2], #4
        cmp     r12, r1
        blo     2b
        bx      lr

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

@ ---- The routines that run from RAM ----

@ r0 = where to store, r1 = a value. Stores value + imm + 3, the address of
@ its fourth instruction and its literal.
        .balign 4
arm_scale:
        mov     r2, #1                  @ the immediate is rewritten before each call
        add     r1, r1, r2
        add     r1, r1, #3
        sub     r3, pc, #8
        ldr     r12, 1f
        stmia   r0, {r1, r3, r12}
        bx      lr
1:      .word   0x5EED1234
arm_scale_end:

@ r0 = where to store, r1 = a value. Stores value * 9, its PC read at the
@ third instruction and its literal.
        .thumb
        .balign 4
thumb_mix:
        lsls    r2, r1, #3
        adds    r2, r2, r1
        mov     r3, pc
        ldr     r1, 1f
        str     r2, [r0]
        str     r3, [r0, #4]
        str     r1, [r0, #8]
        bx      lr
        .balign 4
1:      .word   0xC0DE0000
thumb_mix_end:

@ r0 = where to store, r1 and r2 values; from the third instruction on it
@ is also a routine of its own (r3 = a value).
        .arm
        .balign 4
arm_sum:
        add     r3, r1, r2
        eor     r3, r3, r1, lsl #1
arm_sum_tail:
        str     r3, [r0]
        orr     r3, r3, #0x100
        str     r3, [r0, #4]
        bx      lr
arm_sum_end:

@ r0 = a count of passes, none when zero.
arm_delay:
        cmp     r0, #0
        beq     2f
1:      subs    r0, r0, #1
        bne     1b
2:      bx      lr
arm_delay_end:

park:   b       park
park_end:

@ r0 = where to store, r3 = a value; calls its own leaf, which stores the
@ value plus one. r5 holds the return address.
arm_call:
        mov     r5, lr
        bl      3f
        bx      r5
3:      add     r3, r3, #1
        str     r3, [r0]
        bx      lr
arm_call_end:
