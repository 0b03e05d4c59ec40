@ rom: TITLE=RUNPREFETCH CODE=KRPF
@ Stores into the instructions the CPU has already fetched. Each routine of
@ the block below, copied to IWRAM (and the first one to EWRAM too), rewrites
@ code ahead of its own store and returns in r0 what ran: the old
@ instructions at pc + 4 and pc + 8 (Thumb: pc + 2 and pc + 4), the new one
@ further ahead or once a branch has refilled the pipeline. An ARM routine
@ called again fetches the words its first run wrote (only immediates change,
@ so translated RAM templates still know the code).
@   0x02000000  0x600DF00D when done
@   0x02000004  ARM, pc + 4: 1 (old)
@   0x02000008  the same routine's second call: 2
@   0x0200000C  ARM, pc + 8: 1
@   0x02000010  ARM, pc + 12: 2
@   0x02000014  ARM STM over pc + 4 .. pc + 12: 0x43 (old, old, new)
@   0x02000018  ARM STRB into pc + 4: 1
@   0x0200001C  ARM, pc + 8 behind a branch to it: 2
@   0x02000020  ARM, pc + 4 written through a mirror of IWRAM: 1
@   0x02000024  ARM, pc + 8, written again by the store at pc + 4: 1 (the
@               word fetched before the first store)
@   0x02000028  Thumb, pc + 2: 1
@   0x0200002C  Thumb, pc + 4 (the old instruction restores itself): 1
@   0x02000030  Thumb word store over pc + 2 and pc + 4: 1 (old, old; new
@               ones would give 2, 0x11 or 0x12)
@   0x02000034  ARM, pc + 4, run from EWRAM: 1
@   0x02000038  its second call: 2
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        @ The block to IWRAM and to EWRAM.
        adr     r0, block
        adr     r1, block_end
        ldr     r2, =0x03004000
        ldr     r3, =0x02010000
1:      ldr     r5, [r0], #4
        str     r5, [r2], #4
        str     r5, [r3], #4
        cmp     r0, r1
        bne     1b

        ldr     r6, =0x03004000
        ldr     r7, =0x02010000
        adr     r8, calls
        mov     r9, #4                  @ result offset
2:      ldr     r0, [r8], #4            @ routine offset in the block, bit 0: Thumb
        cmn     r0, #1
        beq     3f
        tst     r0, #0x80000000         @ run from EWRAM
        bic     r0, r0, #0x80000000
        addeq   r3, r6, r0
        addne   r3, r7, r0
        mov     lr, pc
        bx      r3
        str     r0, [r4, r9]
        add     r9, r9, #4
        b       2b
3:      ldr     r0, =0x600DF00D
        str     r0, [r4]
4:      b       4b

        .equ    EWRAM, 0x80000000
calls:  .word   arm_next - block, arm_next - block, arm_second - block, arm_third - block
        .word   arm_stm - block, arm_byte - block, arm_branch - block, arm_mirror - block, arm_chain - block
        .word   thumb_next - block + 1, thumb_second - block + 1, thumb_word - block + 1
        .word   EWRAM + arm_next - block, EWRAM + arm_next - block
        .word   -1
        .pool

@ Position-independent routines: each returns in r0, ARM state, by bx lr.
        .balign 4
block:
arm_next:
        ldr     r1, =0xE3A00002         @ mov r0, #2
        adr     r2, 1f
        str     r1, [r2]
1:      mov     r0, #1
        bx      lr

arm_second:
        ldr     r1, =0xE3A00002
        adr     r2, 1f
        str     r1, [r2]
        mov     r3, r3
1:      mov     r0, #1
        bx      lr

arm_third:
        ldr     r1, =0xE3A00002
        adr     r2, 1f
        str     r1, [r2]
        mov     r3, r3
        mov     r3, r3
1:      mov     r0, #1
        bx      lr

arm_stm:
        stmfd   sp!, {r4-r6}
        ldr     r4, =0xE2800010         @ add r0, r0, #0x10
        ldr     r5, =0xE2800020         @ add r0, r0, #0x20
        ldr     r6, =0xE2800040         @ add r0, r0, #0x40
        mov     r0, #0
        adr     r2, 1f
        stmia   r2, {r4-r6}
1:      add     r0, r0, #1
        add     r0, r0, #2
        add     r0, r0, #4
        ldmfd   sp!, {r4-r6}
        bx      lr

arm_byte:
        mov     r1, #2
        adr     r2, 1f
        strb    r1, [r2]                @ the immediate of the mov below
1:      mov     r0, #1
        bx      lr

arm_branch:
        ldr     r1, =0xE3A00002
        adr     r2, 1f
        str     r1, [r2]
        b       1f
1:      mov     r0, #1
        bx      lr

arm_mirror:                             @ IWRAM only: through its mirror at 0x03FF0000
        ldr     r1, =0xE3A00002
        adr     r2, 1f
        orr     r2, r2, #0x00FF0000
        str     r1, [r2]
1:      mov     r0, #1
        bx      lr

arm_chain:                              @ the held store rewrites pc + 4 again
        ldr     r1, =0xE3A00002
        ldr     r3, =0xE3A00003         @ mov r0, #3
        adr     r2, 1f
        str     r1, [r2]
        str     r3, [r2]
1:      mov     r0, #1
        bx      lr
        .pool

        .thumb
@ Each Thumb routine leaves its code as it found it: the rewritten
@ instructions are held, and the one that restores the code is among them.
        .balign 4
thumb_next:
        ldr     r1, =0x2002             @ movs r0, #2
        ldr     r3, =0x2001             @ movs r0, #1
        adr     r2, 1f
        strh    r1, [r2]
1:      movs    r0, #1
        strh    r3, [r2]
        bx      lr
        .balign 4
thumb_second:
        ldr     r1, =0x2002             @ movs r0, #2
        ldr     r3, =0x8013             @ strh r3, [r2]
        adr     r2, 1f
        nop
        strh    r1, [r2]
        movs    r0, #1
1:      strh    r3, [r2]
        bx      lr
        .balign 4
thumb_word:
        ldr     r1, =0x30102002         @ movs r0, #2; adds r0, #0x10
        ldr     r3, =0x60132001         @ movs r0, #1; str r3, [r2]
        adr     r2, 1f
        str     r1, [r2]
1:      movs    r0, #1
        str     r3, [r2]
        bx      lr
        .balign 4
        .pool
block_end:
