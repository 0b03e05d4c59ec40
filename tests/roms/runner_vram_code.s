@ rom: TITLE=RUNVRAMCODE CODE=KRVC
@ Code that runs from VRAM and rewrites itself there. A routine copied to
@ 0x06010000 (sprite VRAM) runs 1000 times; on each pass it stores a word
@ into VRAM and reads it back, and patches, by CPU stores into VRAM, the
@ instruction right after the store, an instruction further down its own
@ straight-line run and a function it calls afterwards. Then the image
@ spins in ROM.
@   0x02000000  what the instruction right after the store gave: 1, as the
@               CPU had fetched it before the store rewrote it
@   0x02000004  sum of the patched add further down (7 per pass)
@   0x02000008  sum of what the patched function gave (pass & 0xFF)
@   0x0200000C  sum of the words read back from VRAM (the pass numbers)
@   0x02000010  passes run
@   0x02000014  0x600DF00D when all passes are done
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4, #4]
        str     r0, [r4, #8]
        str     r0, [r4, #12]
        str     r0, [r4, #16]
        ldr     r5, =0x06010000
        adr     r0, routine
        adr     r1, routine_end
        mov     r2, r5
1:      ldr     r3, [r0], #4
        str     r3, [r2], #4
        cmp     r0, r1
        bne     1b
        mov     r7, #0
2:      mov     lr, pc
        mov     pc, r5
        add     r7, r7, #1
        str     r7, [r4, #16]
        cmp     r7, #1000
        bne     2b
        ldr     r0, =0x600DF00D
        str     r0, [r4, #20]
3:      b       3b
        .pool

@ r4 = results, r7 = pass; runs from VRAM.
routine:
        stmfd   sp!, {r4-r7, lr}
        @ A data word in VRAM, stored and read back.
        ldr     r2, =0x06014000
        str     r7, [r2]
        ldr     r0, [r2]
        ldr     r1, [r4, #12]
        add     r1, r1, r0
        str     r1, [r4, #12]

        @ The instruction right after the store.
        ldr     r1, mov_r0_2
        adr     r2, next_insn
        str     r1, [r2]
next_insn:
        mov     r0, #1
        str     r0, [r4]
        ldr     r1, mov_r0_1
        str     r1, [r2]

        @ An instruction further down this straight-line run.
        ldr     r1, add_r3_7
        adr     r2, later_insn
        mov     r3, #0
        str     r1, [r2]
        mov     r0, r0
        mov     r0, r0
later_insn:
        add     r3, r3, #1
        ldr     r0, [r4, #4]
        add     r0, r0, r3
        str     r0, [r4, #4]
        ldr     r1, add_r3_1
        str     r1, [r2]

        @ A function called after it was patched.
        ldr     r1, mov_r0_0
        and     r0, r7, #0xFF
        orr     r1, r1, r0
        adr     r2, patched
        str     r1, [r2]
        bl      patched
        ldr     r1, [r4, #8]
        add     r1, r1, r0
        str     r1, [r4, #8]
        ldmfd   sp!, {r4-r7, lr}
        bx      lr
patched:
        mov     r0, #0
        bx      lr
mov_r0_0: .word 0xE3A00000
mov_r0_1: .word 0xE3A00001
mov_r0_2: .word 0xE3A00002
add_r3_1: .word 0xE2833001
add_r3_7: .word 0xE2833007
        .pool
routine_end:
