@ rom: TITLE=OVERLAYHEAL CODE=KVOH
@ Calls one Thumb function over and over, for as long as the machine runs:
@ the only Thumb code in the image, so a run's misses name it by its mode.
@   0x02000000  calls made by the main loop
@   0x02000004  the function's last sum (64 + 63 + ... + 1 = 2080)
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        ldr     r5, =heal_target + 1
1:      ldr     r0, [r4]
        add     r0, r0, #1
        str     r0, [r4]
        mov     lr, pc
        bx      r5
        b       1b
        .pool

        .thumb
        .thumb_func
heal_target:
        movs    r2, #0
        movs    r3, #64
2:      adds    r2, r2, r3
        subs    r3, #1
        bne     2b
        str     r2, [r4, #4]
        bx      lr
