@ Sunvault demo image: a mode-3 picture with a moving marker.
@ Draws a colour gradient, then waits for each VBlank with the BIOS call
@ VBlankIntrWait (the IRQ handler at 0x03007FFC acknowledges the interrupt and
@ sets the BIOS flag word) and moves a 4x4 white marker that bounces off the
@ screen edges. The frame counter lives at 0x03000000 + frame_count.
        .arm
        .text
        .global main

        .equ REG_BASE, 0x04000000
        .equ VRAM, 0x06000000

main:
        ldr     r4, =REG_BASE
        ldr     r0, =0x0403             @ mode 3, BG2 on
        strh    r0, [r4]

        @ Gradient over the whole screen.
        mov     r6, #0                  @ y
1:      mov     r5, #0                  @ x
2:      mov     r0, r5
        mov     r1, r6
        bl      gradient_colour
        mov     r2, r0
        mov     r0, r5
        mov     r1, r6
        bl      plot
        add     r5, r5, #1
        cmp     r5, #240
        blo     2b
        add     r6, r6, #1
        cmp     r6, #160
        blo     1b

        @ VBlank interrupt through the BIOS dispatcher.
        ldr     r0, =irq_handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        mov     r0, #8                  @ DISPSTAT: VBlank IRQ enable
        strh    r0, [r4, #4]
        add     r1, r4, #0x200
        mov     r0, #1
        strh    r0, [r1]                @ IE = VBlank
        str     r0, [r1, #8]            @ IME = 1

        mov     r7, #8                  @ marker x
        mov     r8, #8                  @ marker y
        mov     r9, #1                  @ dx
        mov     r10, #1                 @ dy

frame:
        swi     0x050000                @ VBlankIntrWait
        ldr     r1, =frame_count
        ldr     r0, [r1]
        add     r0, r0, #1
        str     r0, [r1]

        mov     r0, r7
        mov     r1, r8
        mov     r2, #0                  @ erase: gradient underneath
        bl      marker
        add     r7, r7, r9
        add     r8, r8, r10
        cmp     r7, #0
        rsbeq   r9, r9, #0
        cmp     r7, #236
        rsbeq   r9, r9, #0
        cmp     r8, #0
        rsbeq   r10, r10, #0
        cmp     r8, #156
        rsbeq   r10, r10, #0
        mov     r0, r7
        mov     r1, r8
        mov     r2, #1                  @ draw: white
        bl      marker
        b       frame

@ marker(r0 = x, r1 = y, r2 = 1 white / 0 gradient): 4x4 square.
marker:
        push    {r4-r8, lr}
        mov     r4, r0
        mov     r5, r1
        mov     r8, r2
        mov     r7, #0                  @ row
1:      mov     r6, #0                  @ column
2:      add     r0, r4, r6
        add     r1, r5, r7
        cmp     r8, #0
        ldrne   r2, =0x7FFF
        bne     3f
        push    {r0, r1}
        bl      gradient_colour
        mov     r2, r0
        pop     {r0, r1}
3:      bl      plot
        add     r6, r6, #1
        cmp     r6, #4
        blo     2b
        add     r7, r7, #1
        cmp     r7, #4
        blo     1b
        pop     {r4-r8, lr}
        bx      lr

@ gradient_colour(r0 = x, r1 = y) -> r0 = BGR555 colour.
gradient_colour:
        mov     r2, r0, lsr #3          @ red from x
        add     r3, r1, r1, lsl #1
        mov     r3, r3, lsr #4          @ green from y
        orr     r2, r2, r3, lsl #5
        add     r3, r0, r1
        mov     r3, r3, lsr #4
        and     r3, r3, #31             @ blue from x + y
        orr     r0, r2, r3, lsl #10
        bx      lr

@ plot(r0 = x, r1 = y, r2 = colour)
plot:
        rsb     r3, r1, r1, lsl #4      @ y * 15
        add     r3, r0, r3, lsl #4      @ x + y * 240
        ldr     r12, =VRAM
        add     r3, r12, r3, lsl #1
        strh    r2, [r3]
        bx      lr

@ Called by the BIOS IRQ dispatcher in IRQ mode.
irq_handler:
        ldr     r0, =REG_BASE + 0x200
        ldrh    r1, [r0, #2]            @ IF
        strh    r1, [r0, #2]            @ acknowledge
        ldr     r0, =0x03007FF8         @ BIOS interrupt flags
        ldrh    r2, [r0]
        orr     r2, r2, r1
        strh    r2, [r0]
        bx      lr
        .pool

        .bss
        .align 2
        .global frame_count
frame_count:
        .word   0
