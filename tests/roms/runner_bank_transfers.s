@ rom: TITLE=RUNBANKS CODE=KRBK
@ Banked registers a privileged guest reaches without taking an exception:
@ a load into the User bank from Supervisor mode (LDM with ^), an SPSR
@ written and read back, and FIQ's own r8 kept apart from System mode's
@ across two visits. Then the guest counts in System mode for ever.
@   0x02000000  System-mode SP after the User-bank load
@   0x02000004  System-mode LR after the User-bank load
@   0x02000008  SPSR_svc read back
@   0x0200000C  System-mode r8 after FIQ mode set its own
@   0x02000010  FIQ-mode r8 on the second visit
@   0x02000014  0x600DF00D when the count starts
@   0x02000018  iterations of the count (low word)
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4, #0x18]
        msr     cpsr_c, #0xDF           @ System, IRQ and FIQ off
        mov     r6, sp                  @ the stack crt0 set up
        ldr     r8, =0x88888888
        msr     cpsr_c, #0xD3           @ Supervisor
        adr     r5, user_bank
        ldmia   r5, {r13, r14}^         @ System's SP and LR
        nop
        ldr     r0, =0x8000001F         @ N set, System mode
        msr     spsr_fsxc, r0
        mov     r0, #0
        mrs     r0, spsr
        str     r0, [r4, #8]
        msr     cpsr_c, #0xDF           @ System
        str     sp, [r4]
        str     lr, [r4, #4]
        mov     sp, r6
        msr     cpsr_c, #0xD1           @ FIQ
        ldr     r8, =0xF1F1F1F1
        msr     cpsr_c, #0xDF           @ System
        str     r8, [r4, #0x0C]
        msr     cpsr_c, #0xD1           @ FIQ again
        str     r8, [r4, #0x10]
        msr     cpsr_c, #0xDF           @ System
        ldr     r0, =0x600DF00D
        str     r0, [r4, #0x14]
1:      ldr     r0, [r4, #0x18]
        add     r0, r0, #1
        str     r0, [r4, #0x18]
        b       1b
user_bank:
        .word   0x03007E00, 0x0BADC0DE
        .pool
