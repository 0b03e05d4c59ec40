@ rom: TITLE=RUNSPSRUSR CODE=KRSU
@ MSR and MRS on the SPSR in System and User mode, which have no SPSR of
@ their own: the write lands where the read finds it, so the value comes
@ back.
@   0x02000000  0x600DF00D when done
@   0x02000004  System mode: CPSR written to the SPSR and read back
@   0x02000008  System mode: the CPSR it came from
@   0x0200000C  System mode: flags only (msr spsr_f) over the word before
@   0x02000010  User mode: 0x12345678 written (all fields) and read back
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mrs     r0, cpsr
        msr     spsr_fsxc, r0
        mrs     r1, spsr
        str     r1, [r4, #4]
        str     r0, [r4, #8]
        mov     r2, #0xA0000000
        msr     spsr_f, r2
        mrs     r3, spsr
        str     r3, [r4, #12]

        mov     r0, #0x10               @ User mode: no way back
        msr     cpsr_c, r0
        ldr     r0, =0x12345678
        msr     spsr_fsxc, r0
        mrs     r1, spsr
        str     r1, [r4, #16]
        ldr     r0, =0x600DF00D
        str     r0, [r4]
        ldr     r1, =0x04000000
        ldr     r0, =0x0403             @ mode 3, BG2
        strh    r0, [r1]
1:      b       1b
        .pool
