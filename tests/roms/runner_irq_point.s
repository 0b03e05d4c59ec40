@ rom: TITLE=RUNIRQPNT CODE=KRIP
@ Where an interrupt is taken once a write makes it pending: VBlank waits
@ in IF, then a store to IME (with IE set) or to IE (with IME set) is
@ followed by NOPs. The handler reads the return address the BIOS stacked
@ and records how far past the store it lies, in bytes from the
@ instruction after the store.
@   0x02000000  0x600DF00D when done
@   0x02000004  offset when IME made it pending
@   0x02000008  offset when IE made it pending
@   0x0200000C  interrupts handled
@   0x02000014  offset when IME made it pending in Thumb state
@   0x02000018  offset when IME made it pending in code run from IWRAM
@   0x0200001C  offset when an MSR clearing CPSR.I made it pending (IE and
@               IME already set), ARM in ROM
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4, #12]
        ldr     r0, =handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r5, =0x04000200         @ IE; IF at +2, IME at +8
        ldr     r1, =0x04000004
        mov     r0, #8                  @ DISPSTAT: VBlank interrupt
        strh    r0, [r1]

        bl      wait_vblank_flag
        ldr     r6, =after_ime
        mov     r0, #1
        strh    r0, [r5]                @ IE: VBlank
        strh    r0, [r5, #8]            @ IME on: pending now
after_ime:
        nop
        nop
        nop
        nop
        mov     r0, #0
        strh    r0, [r5, #8]            @ IME off
        ldr     r0, [r4, #16]
        sub     r0, r0, r6
        str     r0, [r4, #4]

        bl      wait_vblank_flag
        ldr     r6, =after_ie
        mov     r0, #1
        strh    r0, [r5, #8]            @ IME on
        strh    r0, [r5]                @ IE: VBlank, pending now
after_ie:
        nop
        nop
        nop
        nop
        mov     r0, #0
        strh    r0, [r5, #8]
        ldr     r0, [r4, #16]
        sub     r0, r0, r6
        str     r0, [r4, #8]

        bl      wait_vblank_flag
        ldr     r0, =thumb_case + 1
        mov     lr, pc
        bx      r0
        ldr     r0, [r4, #16]
        sub     r0, r0, r6
        str     r0, [r4, #20]

        @ The IME case again, copied to IWRAM and run from there.
        ldr     r0, =iwram_case
        ldr     r1, =iwram_case_end
        ldr     r2, =0x03000100
3:      ldr     r3, [r0], #4
        str     r3, [r2], #4
        cmp     r0, r1
        blo     3b
        bl      wait_vblank_flag
        ldr     r6, =0x03000100
        add     r6, r6, #(after_iwram_ime - iwram_case)
        mov     r0, #1
        strh    r0, [r5]
        ldr     r1, =0x03000100
        mov     lr, pc
        bx      r1
        ldr     r0, [r4, #16]
        sub     r0, r0, r6
        str     r0, [r4, #24]

        @ IE and IME on while CPSR.I holds the request back; then an MSR
        @ clears CPSR.I.
        bl      wait_vblank_flag
        mrs     r7, cpsr
        orr     r0, r7, #0x80
        msr     cpsr_c, r0              @ CPSR.I set
        mov     r0, #1
        strh    r0, [r5]                @ IE: VBlank
        strh    r0, [r5, #8]            @ IME on: held back by CPSR.I
        nop
        nop
        ldr     r6, =after_msr
        bic     r0, r7, #0x80
        msr     cpsr_c, r0              @ CPSR.I clear: taken now
after_msr:
        nop
        nop
        nop
        nop
        mov     r0, #0
        strh    r0, [r5, #8]
        ldr     r0, [r4, #16]
        sub     r0, r0, r6
        str     r0, [r4, #28]

        ldr     r0, =0x600DF00D
        str     r0, [r4]
1:      b       1b

@ Copied to 0x03000100: IME on (IE set by the caller), then NOPs.
iwram_case:
        mov     r0, #1
        strh    r0, [r5, #8]
after_iwram_ime:
        nop
        nop
        nop
        nop
        mov     r0, #0
        strh    r0, [r5, #8]
        bx      lr
iwram_case_end:

        .thumb
        .thumb_func
@ The IME case in Thumb state: r6 takes the address after the store.
thumb_case:
        ldr     r6, =after_thumb_ime
        movs    r0, #1
        strh    r0, [r5]
        strh    r0, [r5, #8]
after_thumb_ime:
        nop
        nop
        nop
        nop
        movs    r0, #0
        strh    r0, [r5, #8]
        bx      lr
        .pool
        .arm

@ IE cleared, then waits until the VBlank flag is set in IF again.
wait_vblank_flag:
        mov     r0, #0
        strh    r0, [r5]
        mov     r0, #1
        strh    r0, [r5, #2]            @ acknowledge
2:      ldrh    r0, [r5, #2]
        tst     r0, #1
        beq     2b
        bx      lr

@ Called by the BIOS dispatcher with r0-r3, r12 and lr stacked on the IRQ
@ stack: the stacked lr is the return address plus 4.
handler:
        ldr     r0, [sp, #20]
        sub     r0, r0, #4
        ldr     r1, =0x02000000
        str     r0, [r1, #16]
        ldr     r2, [r1, #12]
        add     r2, r2, #1
        str     r2, [r1, #12]
        ldr     r1, =0x04000200
        mov     r0, #0
        strh    r0, [r1]                @ IE off: no second entry
        bx      lr
        .pool
