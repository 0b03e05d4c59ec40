@ rom: TITLE=RUNIRQLEAV CODE=KRIL
@ Interrupt handlers that leave without the BIOS's return. The program
@ counts a pass and waits for VBlank with a Halt, in a loop. Its first
@ VBlank handler resets the IRQ stack, switches to System mode with
@ interrupts on and branches back to the top of the loop, eight times; then
@ the loop installs a second handler, which clears IME and jumps into the
@ cartridge, where the program stays in IRQ mode, counts four VBlanks by
@ polling DISPSTAT and then spins.
@   0x02000000  0x600DF00D when the four VBlanks are counted
@   0x02000004  entries of the System-mode handler
@   0x02000008  passes through the loop
@   0x0200000C  CPSR mode bits in the cartridge code the second handler ran
@   0x02000010  VBlanks counted there
@   0x02000014  spin iterations after that (low word)
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        str     r0, [r4, #4]
        str     r0, [r4, #8]
        str     r0, [r4, #16]
        str     r0, [r4, #20]
        ldr     r0, =to_system
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r1, =0x04000004
        mov     r0, #8                  @ DISPSTAT: VBlank interrupt
        strh    r0, [r1]
        ldr     r5, =0x04000200         @ IE; IF at +2, IME at +8
        mov     r0, #1
        strh    r0, [r5]                @ IE: VBlank
        strh    r0, [r5, #8]            @ IME on

loop:   ldr     r4, =0x02000000
        ldr     r0, [r4, #8]
        add     r0, r0, #1
        str     r0, [r4, #8]
        ldr     r0, [r4, #4]
        cmp     r0, #8
        ldrhs   r0, =to_rom
        ldrhs   r1, =0x03007FFC
        strhs   r0, [r1]
        swi     0x20000                 @ Halt
        b       loop

@ Entered from the BIOS in IRQ mode.
to_system:
        ldr     r1, =0x04000200
        mov     r0, #1
        strh    r0, [r1, #2]            @ IF: acknowledge VBlank
        ldr     r1, =0x02000000
        ldr     r0, [r1, #4]
        add     r0, r0, #1
        str     r0, [r1, #4]
        ldr     sp, =0x03007FA0         @ nothing to return to
        msr     cpsr_c, #0x1F           @ System mode, interrupts on
        b       loop

to_rom:
        ldr     r1, =0x04000200
        mov     r0, #1
        strh    r0, [r1, #2]            @ IF: acknowledge VBlank
        mov     r0, #0
        strh    r0, [r1, #8]            @ IME off
        ldr     r0, =in_rom
        bx      r0
        .pool

in_rom:
        ldr     r4, =0x02000000
        mrs     r0, cpsr
        and     r0, r0, #0xFF
        str     r0, [r4, #12]
        ldr     r5, =0x04000004
        mov     r6, #0                  @ VBlanks counted
1:      ldrh    r0, [r5]                @ wait for VBlank to end
        tst     r0, #1
        bne     1b
2:      ldrh    r0, [r5]                @ and to start
        tst     r0, #1
        beq     2b
        add     r6, r6, #1
        str     r6, [r4, #16]
        cmp     r6, #4
        blo     1b
        ldr     r0, =0x600DF00D
        str     r0, [r4]
3:      ldr     r0, [r4, #20]
        add     r0, r0, #1
        str     r0, [r4, #20]
        b       3b
        .pool
