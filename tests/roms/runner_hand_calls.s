@ rom: TITLE=RUNHANDCALL CODE=KRHC
@ ARM's call through a register, which ARMv4T has no BLX for: `mov lr, pc`
@ (lr is then the address two instructions on) and `bx rN`, or `add lr, pc,
@ #0` and a load into pc, as the BIOS enters the interrupt handler. A
@ cartridge loop of 200 passes calls, each pass, an ARM function (three
@ times: through a register, through a word the BIOS's way and through the
@ literal pool), a Thumb function
@ (whose BX LR comes back in ARM state), a function that returns one word
@ past its return address (the instruction there is skipped), and a
@ routine copied to IWRAM, which calls a helper of its own that rewrites
@ the instruction at its return address (add r3, r3, #k, k the pass / 64)
@ before it returns.
@   0x02000000  0x600DF00D when done
@   0x02000004  passes run
@   0x02000008  sum the ARM function gave (9 a pass)
@   0x0200000C  sum the Thumb function gave (5 a pass)
@   0x02000010  sum of the instructions after the early return (1 a pass;
@               the skipped one would add 100)
@   0x02000014  sum of the rewritten instruction in IWRAM (pass / 64)
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        ldr     r12, =0x03004000
        adr     r1, routine
        adr     r2, routine_end
        mov     r3, r12
1:      ldr     r5, [r1], #4
        str     r5, [r3], #4
        cmp     r1, r2
        bne     1b
        ldr     r5, =add_three
        ldr     r6, =add_five
        orr     r6, r6, #1
        ldr     r7, =return_past
        ldr     r9, =call_word + 4
        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r3, #0
        mov     r8, #0
pass:   mov     lr, pc
        bx      r5                      @ r0 += 3
        add     lr, pc, #0
        ldr     pc, [r9, #-4]           @ r0 += 3, through a word
        mov     lr, pc
        ldr     pc, =add_three          @ r0 += 3, through the pool
        mov     lr, pc
        bx      r6                      @ r1 += 5, in Thumb state
        mov     lr, pc
        bx      r7                      @ returns one word past lr
        add     r2, r2, #100            @ skipped
        add     r2, r2, #1
        mov     lr, pc
        bx      r12                     @ the IWRAM routine: r3 += pass / 64
        add     r8, r8, #1
        cmp     r8, #200
        bne     pass
        str     r8, [r4, #0x04]
        str     r0, [r4, #0x08]
        str     r1, [r4, #0x0C]
        str     r2, [r4, #0x10]
        str     r3, [r4, #0x14]
        ldr     r0, =0x600DF00D
        str     r0, [r4]
2:      b       2b

add_three:
        add     r0, r0, #3
        bx      lr

return_past:
        add     lr, lr, #4
        bx      lr

@ Copied to 0x03004000: calls its helper through a register; the helper
@ writes the instruction the call returns to.
routine:
        str     lr, [sp, #-4]!
        add     r10, pc, #(helper - routine - 12)
        mov     lr, pc
        bx      r10
        add     r3, r3, #0              @ rewritten before the helper returns
        ldr     pc, [sp], #4
helper:
        mov     r11, r8, lsr #6
        orr     r11, r11, #0xE2000000
        orr     r11, r11, #0x00830000
        orr     r11, r11, #0x00003000   @ add r3, r3, #(pass / 64)
        str     r11, [lr]
        bx      lr
routine_end:
        .pool
call_word:
        .word   add_three

        .thumb
        .thumb_func
add_five:
        adds    r1, #5
        bx      lr
