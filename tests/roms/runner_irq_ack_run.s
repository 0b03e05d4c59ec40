@ rom: TITLE=RUNIRQACK CODE=KRIA
@ Interrupt acknowledgements by halfword stores to IF, in line with other
@ loads and stores as handlers write them. First, with VBlank's request
@ flagged in IF (DISPSTAT asks for it, IE does not), a store of a bit that
@ is not requested, then of VBlank's own. Then timer 1 (F/64, reload
@ 0xFF00) interrupts a cartridge loop of register work 64 times; the
@ handler reads IF, writes back what it read, and reads IF again.
@   0x02000000  0x600DF00D when done
@   0x02000004  interrupts handled
@   0x02000008  the requests the handler found, ORed together
@   0x0200000C  the requests left after its acknowledgement, ORed together
@   0x02000010  IF after a store of a bit that was not requested
@   0x02000014  IF after a store of VBlank's bit
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        str     r0, [r4, #0x04]
        str     r0, [r4, #0x08]
        str     r0, [r4, #0x0C]
        ldr     r0, =handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r2, =0x04000200         @ IE; IF at +2, IME at +8
        ldr     r1, =0x04000004
        mov     r0, #8                  @ DISPSTAT: VBlank's request
        strh    r0, [r1]
1:      ldrh    r0, [r2, #0x02]
        tst     r0, #1
        beq     1b
        mov     r0, #0x10
        strh    r0, [r2, #0x02]         @ timer 1's bit: not requested
        ldrh    r0, [r2, #0x02]
        str     r0, [r4, #0x10]
        mov     r0, #1
        strh    r0, [r2, #0x02]         @ VBlank's bit
        ldrh    r0, [r2, #0x02]
        str     r0, [r4, #0x14]
        mov     r0, #0
        strh    r0, [r1]                @ DISPSTAT: no requests
        ldr     r3, =0x04000104
        ldr     r0, =0xFF00
        strh    r0, [r3]                @ TM1CNT_L: reload 0xFF00
        mov     r0, #0xC1
        strh    r0, [r3, #2]            @ TM1CNT_H: on, interrupt, F/64
        mov     r0, #0x10
        strh    r0, [r2]                @ IE: timer 1
        mov     r0, #1
        strh    r0, [r2, #0x08]         @ IME on
        mov     r5, #0
        mov     r6, #0
loop:   add     r5, r5, #1
        eor     r6, r6, r5, ror #3
        add     r6, r6, r5, lsl #2
        ldr     r0, [r4, #0x04]
        cmp     r0, #64
        blo     loop
        mov     r0, #0
        strh    r0, [r2, #0x08]         @ IME off
        strh    r0, [r3, #2]            @ timer 1 off
        ldr     r0, =0x600DF00D
        str     r0, [r4]
2:      b       2b

@ Entered from the BIOS's vector in IRQ mode, r0-r3 and r12 saved.
handler:
        ldr     r2, =0x04000200
        ldrh    r0, [r2, #0x02]         @ the requests
        strh    r0, [r2, #0x02]         @ acknowledged
        ldrh    r1, [r2, #0x02]         @ what is left
        ldr     r3, =0x02000000
        ldr     r12, [r3, #0x04]
        add     r12, r12, #1
        str     r12, [r3, #0x04]
        ldr     r12, [r3, #0x08]
        orr     r12, r12, r0
        str     r12, [r3, #0x08]
        ldr     r12, [r3, #0x0C]
        orr     r12, r12, r1
        str     r12, [r3, #0x0C]
        bx      lr
        .pool
