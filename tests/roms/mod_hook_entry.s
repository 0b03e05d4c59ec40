@ rom: TITLE=MODHOOKENTRY CODE=KMHE
@ Two guest routines at fixed addresses for function-entry hooks to take
@ over: an ARM one at 0x08010100 and a Thumb one at 0x08010200. Each counts
@ its runs and answers a constant in r0; main calls both CALLS times from
@ ARM code and sums the answers.
@   0x02000000  sum of the ARM routine's answers
@   0x02000004  sum of the Thumb routine's answers
@   0x02000008  0x600DF00D when done
@   0x02000010  runs of the ARM routine
@   0x02000014  runs of the Thumb routine
        .syntax unified
        .set    CALLS, 8
        .text
        .arm
        .balign 0x10000                 @ this section starts at 0x08010000
        .global main
main:
        ldr     r4, =0x02000000
        mov     r5, #0
        mov     r6, #0
        mov     r7, #CALLS
1:      ldr     r0, =arm_routine
        mov     lr, pc
        bx      r0
        add     r5, r5, r0
        ldr     r0, =thumb_routine + 1
        mov     lr, pc
        bx      r0
        add     r6, r6, r0
        subs    r7, r7, #1
        bne     1b
        str     r5, [r4]
        str     r6, [r4, #4]
        ldr     r0, =0x600DF00D
        str     r0, [r4, #8]
2:      b       2b
        .pool

        .org    0x100                   @ 0x08010100
arm_routine:
        ldr     r1, =0x02000010
        ldr     r2, [r1]
        add     r2, r2, #1
        str     r2, [r1]
        ldr     r0, =0x11111111
        bx      lr
        .pool

        .org    0x200                   @ 0x08010200
        .thumb
        .thumb_func
thumb_routine:
        ldr     r1, =0x02000014
        ldr     r2, [r1]
        adds    r2, r2, #1
        str     r2, [r1]
        ldr     r0, =0x2222
        bx      lr
        .pool
