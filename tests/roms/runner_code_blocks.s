@ rom: TITLE=RUNCODEBLOCK CODE=KRCB
@ Code fetches across a 128K block of the cartridge ROM, timed by timer 0
@ (one count a cycle): a run of movs that crosses a block's first address
@ against the same run elsewhere, in ARM and in Thumb, under three WAITCNT
@ settings (prefetch off). Each result is the crossing run's count less the
@ other's, in the order of `cases`, ARM then Thumb.
@   0x02000000  0x600DF00D when done
@   0x02000004  the results, two words a case
        .syntax unified
        .text
        .arm
        .p2align 17                     @ main starts a 128K block
        .global main
main:
        push    {r4-r8, lr}
        ldr     r4, =0x02000004
        ldr     r6, =0x04000100         @ TM0CNT_L
        mov     r0, #0
        strh    r0, [r6]
        mov     r0, #0x80               @ on, one count a cycle
        strh    r0, [r6, #2]
        ldr     r7, =cases
        ldr     r8, =0x04000204         @ WAITCNT
1:      ldr     r0, [r7], #4
        cmp     r0, #0x10000
        beq     2f
        strh    r0, [r8]
        ldr     r0, =arm_cross
        ldr     r1, =arm_plain
        bl      difference
        str     r0, [r4], #4
        ldr     r0, =thumb_cross + 1
        ldr     r1, =thumb_plain + 1
        bl      difference
        str     r0, [r4], #4
        b       1b
2:      mov     r0, #0
        strh    r0, [r8]
        ldr     r0, =0x600DF00D
        ldr     r1, =0x02000000
        str     r0, [r1]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403
        strh    r0, [r1]
        pop     {r4-r8, lr}
3:      b       3b

@ The count across routine r0 less the count across routine r1, 16 bits.
difference:
        push    {r4, r5, lr}
        mov     r5, r1
        mov     lr, pc
        bx      r0
        mov     r4, r0
        mov     lr, pc
        bx      r5
        sub     r0, r4, r0
        lsl     r0, r0, #16
        lsr     r0, r0, #16
        pop     {r4, r5, lr}
        bx      lr

@ WAITCNT values; 0x10000 ends the list.
cases:
        .word   0x0000                  @ WS0 4,2
        .word   0x000C                  @ WS0 8,2
        .word   0x0018                  @ WS0 2,1
        .word   0x10000
        .pool

        .macro  arm_run name
        .arm
\name:
        ldrh    r12, [r6]
        .rept   16
        mov     r0, r0
        .endr
        ldrh    r0, [r6]
        sub     r0, r0, r12
        bx      lr
        .endm

        .macro  thumb_run name
        .thumb
        .thumb_func
\name:
        ldrh    r1, [r6]
        .rept   32
        mov     r8, r8
        .endr
        ldrh    r0, [r6]
        subs    r0, r0, r1
        bx      lr
        .endm

@ 16 ARM movs from 0x0803FFC4: the last one at 0x08040000.
        .space  0x20000 - 0x40 - (. - main)
        arm_run arm_cross
        .p2align 8
        arm_run arm_plain
        .p2align 8
        thumb_run thumb_plain
@ 32 Thumb movs from 0x0805FFC2: the last one at 0x08060000.
        .space  0x40000 - 0x40 - (. - main)
        thumb_run thumb_cross
