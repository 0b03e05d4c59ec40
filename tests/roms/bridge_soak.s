@ rom: TITLE=BRIDGESOAK CODE=KBRS
@ Guest code with no translation, for the interpreter bridge: ARM and Thumb
@ routines calling each other (BL, BX interworking, a nested Thumb call), a
@ BIOS call, an IRQ handler that counts VBlanks, and a VBlank wait that
@ halts the CPU. Each of FRAMES frames it folds two results into IWRAM and
@ plots one mode-3 pixel; then it records the frame count and a marker and
@ keeps waiting for VBlanks.
        .equ    FRAMES, 30

        .arm
        .text
        .global main
main:
        ldr     r0, =irq_handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        mov     r4, #0x04000000
        ldr     r0, =0x0403             @ DISPCNT: mode 3, BG2 on
        strh    r0, [r4]
        mov     r0, #0x100              @ BG2PA = BG2PD = 1.0: the bitmap unscaled
        strh    r0, [r4, #0x20]
        strh    r0, [r4, #0x26]
        mov     r0, #0x0008             @ DISPSTAT: VBlank IRQ enable
        strh    r0, [r4, #4]
        add     r5, r4, #0x200
        mov     r0, #1
        strh    r0, [r5]                @ IE: VBlank
        strh    r0, [r5, #8]            @ IME on

        ldr     r6, =results
        mov     r7, #0
frame:
        mov     r0, r7
        ldr     r1, =thumb_mix + 1
        mov     lr, pc
        bx      r1                      @ ARM -> Thumb call
        ldr     r1, [r6]
        add     r1, r1, r0
        str     r1, [r6]                @ results[0] += thumb_mix(frame)

        mov     r0, r7
        bl      arm_sum
        ldr     r1, [r6, #4]
        eor     r1, r1, r0
        str     r1, [r6, #4]            @ results[1] ^= arm_sum(frame)

        mov     r0, #100
        mov     r1, #7
        swi     0x060000                @ Div: the stand-in BIOS returns at once

        ldr     r0, =0x06000000         @ pixel (frame, frame) = frame * 0x421
        mov     r1, #241
        mul     r2, r7, r1
        add     r0, r0, r2, lsl #1
        ldr     r1, =0x0421
        mul     r2, r7, r1
        strh    r2, [r0]

        bl      wait_vblank
        add     r7, r7, #1
        cmp     r7, #FRAMES
        blt     frame

        str     r7, [r6, #8]
        ldr     r0, =0xC0FFEE00
        str     r0, [r6, #12]
idle:
        bl      wait_vblank
        b       idle

@ Halts until the IRQ handler has counted another VBlank.
wait_vblank:
        ldr     r0, =vblank_count
        ldr     r1, [r0]
        mov     r2, #0x04000000
        mov     r3, #0
1:      strb    r3, [r2, #0x301]        @ HALTCNT
        ldr     r12, [r0]
        cmp     r12, r1
        beq     1b
        bx      lr

@ Called by the BIOS IRQ vector in IRQ mode; r0-r3, r12 and lr are saved.
irq_handler:
        mov     r0, #0x04000000
        add     r0, r0, #0x200
        ldrh    r1, [r0, #2]
        strh    r1, [r0, #2]            @ acknowledge IF
        ldr     r2, =vblank_count
        ldr     r3, [r2]
        add     r3, r3, #1
        str     r3, [r2]
        bx      lr

@ r0 = 1 + 2 + ... + (r0 + 10)
arm_sum:
        add     r1, r0, #10
        mov     r0, #0
1:      add     r0, r0, r1
        subs    r1, r1, #1
        bne     1b
        bx      lr

@ r0 = r0 * 2, called from Thumb through a BX veneer.
arm_double:
        add     r0, r0, r0
        bx      lr
        .pool

        .thumb
        .thumb_func
@ r0 = 2 * (2 * f * f + f)
thumb_mix:
        push    {r4, lr}
        mov     r4, r0
        bl      thumb_square
        ldr     r2, =arm_double
        bl      call_r2                 @ Thumb -> ARM and back
        add     r0, r0, r4
        lsl     r0, r0, #1
        pop     {r4}
        pop     {r1}
        bx      r1

        .thumb_func
thumb_square:
        mul     r0, r0
        bx      lr

        .thumb_func
call_r2:
        bx      r2
        .align  2
        .pool

        .bss
        .align  2
        .global results
results:
        .space  16
vblank_count:
        .space  4
