@ rom: TITLE=RUNRAMREWR CODE=KRRW
@ A hot routine in IWRAM rewritten while it runs and between its calls.
@ main copies one of two versions of the routine to 0x03000400 (by CPU
@ stores, every 128 calls, alternating) and calls it 1024 times through a
@ register. The routine loops 48 times. In its loop an add (add r5, #1 or
@ #3) is flipped by the handler of timer 1's interrupt, which comes several
@ times per call; on the 24th turn the routine has DMA 3 write an add whose
@ immediate is the call's number & 3 over an instruction further down its
@ own loop, and on the 12th it writes add r6, #4 over the instruction after
@ that by a store of its own. It puts the adds back before it returns. Then
@ timer 1 stops and the image spins in ROM.
@   0x02000000  passes run
@   0x02000004  sum of what the calls returned (the adds, plus the version's
@               mark 0x100 or 0x200)
@   0x02000008  interrupts handled
@   0x0200000C  0x600DF00D when all passes are done
@   0x02000040  the word DMA 3 copies
        .syntax unified
        .text
        .arm

        .equ    kRoutine, 0x03000400
        .equ    kPasses, 1024

        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        str     r0, [r4, #4]
        str     r0, [r4, #8]
        str     r0, [r4, #12]
        ldr     r0, =handler
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r1, =0x04000104         @ TM1CNT: reload 0xFC00, IRQ, on
        ldr     r0, =0x00C0FC00
        str     r0, [r1]
        ldr     r1, =0x04000200
        mov     r0, #0x10               @ IE: timer 1
        strh    r0, [r1]
        mov     r0, #1
        strh    r0, [r1, #8]            @ IME
        ldr     r5, =kRoutine
        mov     r7, #0
pass:
        tst     r7, #127                @ a new copy every 128 calls
        bne     call
        tst     r7, #128
        ldreq   r0, =version_a
        ldreq   r1, =version_a_end
        ldrne   r0, =version_b
        ldrne   r1, =version_b_end
        mov     r2, r5
1:      ldr     r3, [r0], #4
        str     r3, [r2], #4
        cmp     r0, r1
        bne     1b
call:
        mov     r0, r7
        mov     lr, pc
        mov     pc, r5
        ldr     r1, [r4, #4]
        add     r1, r1, r0
        str     r1, [r4, #4]
        add     r7, r7, #1
        str     r7, [r4]
        cmp     r7, #kPasses
        bne     pass
        ldr     r1, =0x04000106
        mov     r0, #0
        strh    r0, [r1]                @ timer 1 off
        ldr     r0, =0x600DF00D
        str     r0, [r4, #12]
2:      b       2b
        .pool

@ Timer 1: flips the add at irq_patched between #1 and #3 in the routine's
@ copy, counts itself and acknowledges.
handler:
        ldr     r1, =kIrqPatched
        ldr     r0, [r1]
        eor     r0, r0, #2
        str     r0, [r1]
        ldr     r1, =0x02000000
        ldr     r0, [r1, #8]
        add     r0, r0, #1
        str     r0, [r1, #8]
        ldr     r1, =0x04000202
        mov     r0, #0x10
        strh    r0, [r1]
        bx      lr
        .pool

@ r0 = the call's number; returns the sum of its adds plus the version's
@ mark. Runs from kRoutine.
        .macro  routine mark, suffix
version_\suffix:
        stmfd   sp!, {r4-r7, lr}
        ldr     r4, =0x02000040
        and     r1, r0, #3
        orr     r1, r1, #0xE2000000     @ add r6, r6, #(call & 3)
        orr     r1, r1, #0x00860000
        orr     r1, r1, #0x00006000
        str     r1, [r4]
        mov     r5, #0
        mov     r6, #0
        mov     r7, #48
3:
irq_patched_\suffix:
        add     r5, r5, #1
        cmp     r7, #24
        bne     4f
        ldr     r2, =0x040000D4         @ DMA 3: one word over dma_patched
        str     r4, [r2]
        adr     r0, dma_patched_\suffix
        str     r0, [r2, #4]
        ldr     r0, =0x84000001
        str     r0, [r2, #8]
4:      cmp     r7, #12
        ldreq   r1, =0xE2866004         @ add r6, r6, #4
        adreq   r2, cpu_patched_\suffix
        streq   r1, [r2]
        mov     r0, r0
dma_patched_\suffix:
        add     r6, r6, #0
cpu_patched_\suffix:
        add     r6, r6, #0
        subs    r7, r7, #1
        bne     3b
        add     r0, r5, r6
        add     r0, r0, #\mark
        ldr     r1, =0xE2855001         @ both adds as copied, for the next call
        adr     r2, irq_patched_\suffix
        str     r1, [r2]
        ldr     r1, =0xE2866000
        adr     r2, dma_patched_\suffix
        str     r1, [r2]
        str     r1, [r2, #4]
        ldmfd   sp!, {r4-r7, lr}
        bx      lr
        .pool
version_\suffix\()_end:
        .endm

        routine 0x100, a
        routine 0x200, b

        @ Where the handler's add lies in the copy (the same in both versions).
        .equ    kIrqPatched, kRoutine + irq_patched_a - version_a
