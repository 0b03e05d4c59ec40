@ rom: TITLE=RUNPATCHIMM CODE=KRPI
@ A harness that patches immediates into a routine in IWRAM before each
@ call, as timing tests patch their counts. main copies the routine to
@ 0x03000400 once, then for each of kPasses passes writes its first two
@ instructions and calls it:
@   word 0  mov r1, #(pass & 0xFF) ror 2 * ((pass >> 8) & 0xF), the rotate
@           field patched too; every 64th pass (pass & 63 == 63) the mov
@           writes r2 in place of r1, which the other passes leave alone
@   word 1  add r0, r1, #((3 * pass) & 0xFF)
@ With r1 = 0x1234 and r2 = 0 at the call, the routine stores the low byte
@ of r0 into the immediate of its own word 4 (add r0, r0, #0 as copied),
@ two instructions after the store: fetched before it, that add runs with
@ what the call before stored. So each pass returns r0 = v + (the previous
@ pass's v & 0xFF; 0 for the first) with v = r1 + (3 * pass & 0xFF).
@   0x02000000  passes run
@   0x02000004  sum of r0 over the passes
@   0x02000008  sum of r1 + 2 * r2 after each call
@   0x0200000C  0x600DF00D when all passes are done
        .syntax unified
        .text
        .arm

        .equ    kRoutine, 0x03000400
        .equ    kPasses, 4096

        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        str     r0, [r4, #4]
        str     r0, [r4, #8]
        str     r0, [r4, #12]
        ldr     r5, =kRoutine
        ldr     r0, =routine
        ldr     r1, =routine_end
        mov     r2, r5
1:      ldr     r3, [r0], #4
        str     r3, [r2], #4
        cmp     r0, r1
        bne     1b
        mov     r7, #0
pass:
        and     r0, r7, #0xFF           @ word 0: imm8 and rotate from the pass
        and     r1, r7, #0xF00
        orr     r0, r0, r1
        ldr     r1, =0xE3A01000         @ mov r1, #imm
        and     r2, r7, #63
        cmp     r2, #63
        ldreq   r1, =0xE3A02000         @ mov r2, #imm
        orr     r0, r0, r1
        str     r0, [r5]
        add     r0, r7, r7, lsl #1      @ word 1: add r0, r1, #(3 * pass & 0xFF)
        and     r0, r0, #0xFF
        orr     r0, r0, #0xE2000000
        orr     r0, r0, #0x00810000
        str     r0, [r5, #4]
        ldr     r1, =0x1234
        mov     r2, #0
        mov     lr, pc
        mov     pc, r5
        ldr     r3, [r4, #4]
        add     r3, r3, r0
        str     r3, [r4, #4]
        ldr     r3, [r4, #8]
        add     r3, r3, r1
        add     r3, r3, r2, lsl #1
        str     r3, [r4, #8]
        add     r7, r7, #1
        str     r7, [r4]
        cmp     r7, #kPasses
        bne     pass
        ldr     r0, =0x600DF00D
        str     r0, [r4, #12]
2:      b       2b
        .pool

@ Runs from kRoutine; its first two words are patched before each call.
routine:
        mov     r1, #0
        add     r0, r1, #0
        strb    r0, [pc]                @ the immediate of the add below
        mov     r0, r0
        add     r0, r0, #0
        bx      lr
        mov     r0, r0
        mov     r0, r0
routine_end:
