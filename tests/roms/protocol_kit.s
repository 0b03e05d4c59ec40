@ rom: TITLE=PROTOCOLKIT CODE=KPKT
@ A small program that exercises every shape of translated code: ARM and
@ Thumb functions calling each other (ARM BL, the Thumb BL pair, BX in its
@ return and jump forms, BX PC, POP {pc}, MOV pc through a switch table),
@ loads and stores at odd addresses, block transfers, register-shift carries,
@ multiplies that end early, a mode switch through MSR, a failing condition,
@ a counting loop, a WAITCNT change, a SWI into the BIOS (VBlankIntrWait)
@ and a VBlank interrupt handler. It runs FRAMES frames, plotting one pixel
@ each in the colour of a cycle-exact timer, then parks in `b .` while the interrupt handler keeps counting.
@ The code starts at 0x08001000 so that its addresses stay put.
@   0x02000000  frames done          0x02000004  VBlank interrupts
@   0x02000010  arm_work results     0x02000040  thumb_work results
        .equ    FRAMES, 8
        .syntax unified
        .text
        .balign 4096
        .arm
        .global main
main:
        ldr     r0, =irq_handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        mov     r4, #0x04000000
        ldr     r0, =0x0403             @ DISPCNT: mode 3, BG2 on
        strh    r0, [r4]
        mov     r0, #8                  @ DISPSTAT: VBlank interrupt on
        strh    r0, [r4, #4]
        add     r5, r4, #0x200
        mov     r0, #1
        strh    r0, [r5]                @ IE: VBlank
        strh    r0, [r5, #8]            @ IME
        ldr     r0, =0x4014             @ WAITCNT: WS0 3/1, prefetch on
        strh    r0, [r5, #4]
        ldr     r6, =0x02000000
        mov     r7, #0
        ldr     r1, =0x03000100
        ldr     r0, =0x80F08080
        str     r0, [r1]
        strh    r0, [r5, #-0xFE]        @ TM0CNT_H: timer 0 on, every cycle
frame:
        bl      arm_work
        ldr     r0, =thumb_work + 1
        mov     lr, pc
        bx      r0
        mrs     r0, cpsr                @ flags as Thumb MUL left them
        str     r0, [r6, #12]
        mov     r0, #0x06000000
        add     r0, r0, r7, lsl #9
        ldr     r1, [r4, #0x100]        @ timer 0: the frame's work, to the cycle
        strh    r1, [r0]
        swi     0x050000                @ VBlankIntrWait
        add     r7, r7, #1
        str     r7, [r6]
        cmp     r7, #FRAMES
        blo     frame
park:   b       park

arm_work:
        stmdb   sp!, {r4-r8, lr}
        mov     r0, #0x03000000
        ldr     r1, [r0, #0x101]        @ rotated word
        add     r3, r7, #31             @ shift amounts 31 to 38
        movs    r4, r1, lsl r3
        mrs     r8, cpsr
        movs    r5, r1, lsr r3
        mrs     r2, cpsr
        eor     r8, r8, r2, lsr #4
        mul     r2, r1, r3              @ ends after one byte
        mul     r3, r7, r1              @ runs over every byte
        add     r0, r6, #16
        stmia   r0, {r1-r5, r8}
        ldmia   r0, {r1-r3}
        cmp     r7, #100
        addhi   r1, r1, #1              @ never taken
        mrs     r0, cpsr
        orr     r1, r0, #0x92           @ IRQ mode, interrupts off
        bic     r1, r1, #0x0D
        msr     cpsr_c, r1
        mov     r2, sp                  @ the IRQ stack pointer
        msr     cpsr_c, r0
        str     r2, [r6, #40]
        mov     r0, #20
delay:  subs    r0, r0, #1
        bne     delay
        ldmia   sp!, {r4-r8, lr}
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
        .word   0

        .thumb
        .balign 4
thumb_work:
        push    {r4, lr}
        ldr     r0, =0x03000101
        movs    r1, #0
        ldrh    r2, [r0, r1]            @ odd: rotated halfword
        ldrsh   r3, [r0, r1]            @ odd: the byte, sign-extended
        strh    r2, [r0, #4]            @ odd: the halfword below
        lsrs    r2, r2, #32
        asrs    r3, r3, #32
        str     r2, [r6, #0x40]
        str     r3, [r6, #0x44]
        bl      thumb_leaf
        movs    r0, #3
        ands    r0, r7
        lsls    r0, r0, #2
        ldr     r1, table_address
        adds    r0, r0, r1
        ldr     r0, [r0]
        mov     pc, r0
        .balign 4
table_address:
        .word   table
table:  .word   case0 + 1, case1 + 1, case2, case1
case0:  movs    r4, #10
        b       join
case1:  movs    r4, #20
        b       join
case2:  movs    r4, #30
join:   str     r4, [r6, #0x48]
        movs    r4, #1
        lsls    r4, r4, #31
        subs    r4, r4, #1
        adds    r4, r4, #1              @ N and V set, C clear
        movs    r1, #3
        muls    r1, r4                  @ C and V stay
        .balign 4
        bx      pc
        nop
        .arm
        ldmia   sp!, {r4, lr}
        bx      lr

        .thumb
thumb_leaf:
        push    {lr}
        movs    r2, #5
        pop     {pc}
        .pool

@ A compare with Rd = 15 in a privileged mode: the status comes back from
@ the SPSR. The tests enter it in IRQ mode; the main program never does.
        .arm
        .balign 4
priv_compare:
        .word   0xE150F000              @ cmp r0, r0 with Rd = 15
        mov     r1, #1
3:      b       3b
