@ rom: TITLE=OBSERVEXFER CODE=KOBX
@ Control transfers into two routines in IWRAM, for the dispatch observer.
@ The code runs from IWRAM (copied there at start-up, from 0x03000000). An
@ ARM routine at 0x03000100 and a Thumb routine at 0x03000180 each count
@ their passes; each is entered, in this order:
@   from ARM:   BL arm, BX arm, B arm, BX thumb, then straight-line into arm
@   from Thumb: BL thumb, BX thumb, B thumb, BX arm, then straight-line into
@               thumb
@ so each routine is reached four times by a transfer and once sequentially.
@   0x02000000  passes through the ARM routine (5)
@   0x02000004  passes through the Thumb routine (5)
@   0x02000008  0x600DF00D when done; then the image spins in IWRAM
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r0, =ram_main
        bx      r0
        .pool

        .section .iwram, "ax"
        .arm
ram_main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        str     r0, [r4, #4]
        str     r0, [r4, #8]

        bl      arm_routine             @ ARM BL
        ldr     r0, =arm_routine
        mov     lr, pc
        bx      r0                      @ ARM BX
        mov     lr, pc
        b       arm_routine             @ ARM plain branch
        ldr     r0, =thumb_routine + 1
        mov     lr, pc
        bx      r0                      @ ARM BX into Thumb
        mov     lr, pc
        b       arm_fall                @ straight-line entry

        adr     r0, thumb_part + 1
        bx      r0

        .thumb
        .thumb_func
thumb_part:
        bl      thumb_routine           @ Thumb BL
        ldr     r0, =thumb_routine + 1
        bl      call_r0                 @ Thumb BX (in the veneer)
        mov     r1, pc                  @ r1 = here + 4
        adds    r1, #5                  @ the address after the branch, Thumb
        mov     lr, r1
        b       thumb_routine           @ Thumb plain branch
        ldr     r0, =arm_routine
        bl      call_r0                 @ Thumb BX into ARM
        bl      thumb_fall              @ straight-line entry
        ldr     r0, =0x600DF00D
        str     r0, [r4, #8]
1:      b       1b

call_r0:
        bx      r0
        .ltorg

        .arm
        .org    0xFC
arm_fall:
        mov     r0, r0
arm_routine:                            @ 0x03000100
        ldr     r1, [r4]
        add     r1, r1, #1
        str     r1, [r4]
        bx      lr

        .thumb
        .org    0x17E
        .thumb_func
thumb_fall:
        nop
        .thumb_func
thumb_routine:                          @ 0x03000180
        ldr     r1, [r4, #4]
        adds    r1, #1
        str     r1, [r4, #4]
        bx      lr
