@ rom: TITLE=RUNWAITCHG CODE=KRWC
@ The same straight runs of instructions in ROM, timed by timer 0 under two
@ WAITCNT settings: WS0 with its second access at 2 wait states, then at 1
@ (first access 4, prefetch off both times). Each count is the cycles of
@ the run alone: a routine that reads the timer around it less the same
@ routine without it.
@   0x02000000  0x600DF00D when done
@   0x02000004  ARM, 32 movs, 2 waits: 32 x S32 (6) = 192
@   0x02000008  the same with 1 wait: 32 x 4 = 128
@   0x0200000C  ARM, 16 branches to the next word, 2 waits: 16 x (2S + N: 6 + 6 + 8) = 320
@   0x02000010  the same with 1 wait: 16 x (4 + 4 + 7) = 240
@   0x02000014  Thumb, 32 movs (mov r8, r8), 2 waits: 32 x S16 (3) = 96
@   0x02000018  the same with 1 wait: 32 x 2 = 64
@   0x0200001C  Thumb, 16 branches to the next halfword, 2 waits: 16 x (3 + 3 + 5) = 176
@   0x02000020  the same with 1 wait: 16 x (2 + 2 + 5) = 144
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {r4-r8, lr}
        ldr     r4, =0x02000000
        ldr     r5, =0x04000204         @ WAITCNT
        ldr     r6, =0x04000100         @ TM0CNT_L
        mov     r0, #0
        strh    r0, [r6]                @ reload 0
        mov     r0, #0x80               @ on, one count per cycle
        strh    r0, [r6, #2]

        mov     r0, #0
        strh    r0, [r5]
        add     r8, r4, #4
        bl      measure_all
        mov     r0, #0x10               @ WS0 second access: 1 wait state
        strh    r0, [r5]
        add     r8, r4, #8
        bl      measure_all

        ldr     r0, =0x600DF00D
        str     r0, [r4]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
1:      b       1b

@ The four counts of one setting, each stored 8 bytes after the one before
@ from r8 on.
measure_all:
        push    {lr}
        ldr     r0, =arm_movs
        ldr     r1, =arm_none
        bl      measure
        str     r0, [r8]
        ldr     r0, =arm_branches
        ldr     r1, =arm_none
        bl      measure
        str     r0, [r8, #8]
        ldr     r0, =thumb_movs + 1
        ldr     r1, =thumb_none + 1
        bl      measure
        str     r0, [r8, #16]
        ldr     r0, =thumb_branches + 1
        ldr     r1, =thumb_none + 1
        bl      measure
        str     r0, [r8, #24]
        pop     {lr}
        bx      lr

@ The end of a timed routine: the timer's count since r1 read it, in r0,
@ written out in each routine so that its cycles are the routine's own.
        .macro  timer_count_since_r1_arm
        ldrh    r2, [r6]
        sub     r0, r2, r1
        lsl     r0, r0, #16
        lsr     r0, r0, #16
        bx      lr
        .endm
        .macro  timer_count_since_r1_thumb
        ldrh    r2, [r6]
        subs    r0, r2, r1
        lsls    r0, r0, #16
        lsrs    r0, r0, #16
        bx      lr
        .endm

@ r0: the routine with the run, r1: the one without; each returns in r0
@ the timer's count across it. Returns the difference.
measure:
        push    {r4, r5, lr}
        mov     r5, r1
        mov     lr, pc
        bx      r0
        mov     r4, r0
        mov     lr, pc
        bx      r5
        sub     r0, r4, r0
        pop     {r4, r5, lr}
        bx      lr
        .pool

        .align  2
arm_movs:
        ldrh    r1, [r6]
        .rept   32
        mov     r0, r0
        .endr
        timer_count_since_r1_arm

arm_branches:
        ldrh    r1, [r6]
        .rept   16
        b       .+4
        .endr
        timer_count_since_r1_arm

arm_none:
        ldrh    r1, [r6]
        timer_count_since_r1_arm

        .thumb
        .align  2
thumb_movs:
        ldrh    r1, [r6]
        .rept   32
        mov     r8, r8
        .endr
        timer_count_since_r1_thumb

        .align  2
thumb_branches:
        ldrh    r1, [r6]
        .rept   16
        b       .+2
        .endr
        timer_count_since_r1_thumb

        .align  2
thumb_none:
        ldrh    r1, [r6]
        timer_count_since_r1_thumb
