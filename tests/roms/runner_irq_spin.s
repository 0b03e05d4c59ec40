@ rom: TITLE=RUNIRQSPIN CODE=KRIS
@ Mode changes a guest can make, then a spin no frame end can reach in User
@ or System mode. A privileged TEQ with Rd 15 (the old "P" form) loads CPSR
@ from the mode's SPSR: from Supervisor mode to System mode with the SPSR's
@ flags, on the System-mode stack, at the next instruction. Then the guest
@ enters IRQ mode with interrupts off and spins there for ever.
@   0x02000000  CPSR after the compare
@   0x02000004  SP after the compare
@   0x02000008  0x600DF00D when the IRQ-mode spin starts
@   0x0200000C  IRQ-mode spin iterations (low word)
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4, #12]
        msr     cpsr_c, #0xD3           @ Supervisor, IRQ and FIQ off
        ldr     r0, =0x6000001F         @ SPSR: Z and C set, System mode
        msr     spsr_fsxc, r0
        movs    r0, #0                  @ flags before: Z set, N clear
        mov     r0, #1
        mov     r1, #2
        .word   0xE130F001              @ teqp r0, r1
        mrs     r2, cpsr
        str     r2, [r4]
        str     sp, [r4, #4]
        ldr     r0, =0x600DF00D
        str     r0, [r4, #8]
        msr     cpsr_c, #0xD2           @ IRQ mode, interrupts off
1:      ldr     r0, [r4, #12]
        add     r0, r0, #1
        str     r0, [r4, #12]
        b       1b
        .pool
