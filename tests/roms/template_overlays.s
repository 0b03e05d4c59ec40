@ rom: TITLE=TMPLOVERLAYS CODE=KTOV
@ Work RAM code that changes under templates that dispatch trusts. Two
@ routines take turns in one IWRAM slot (0x03000100), as overlays do, and
@ each is called after it was copied in (the second also has a copy of its
@ own at 0x03000300, which its template is translated from). A third routine (at 0x03000200)
@ runs as one straight line while HBlank DMA 3 writes, at every HBlank, a
@ new immediate over one of its later instructions; the cartridge writes the
@ old one back before each call, so a call that an HBlank interrupts uses
@ the new immediate from there on. The image never waits.
@   0x02000000  sum of what the two overlays gave
@   0x02000004  the third routine's running value
@   0x02000008  passes done
        .equ    SLOT, 0x03000100
        .equ    LINE, 0x03000200
        .equ    SPARE, 0x03000300
        .equ    CALLS, 40               @ calls of the third routine per pass
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r6, =0x02000000
        mov     r0, #0
        str     r0, [r6]
        str     r0, [r6, #4]
        str     r0, [r6, #8]
        ldr     r8, =SLOT
        ldr     r9, =LINE
        ldr     r0, =line
        ldr     r1, =line_end
        mov     r2, r9
        bl      copy
        ldr     r0, =overlay_b
        ldr     r1, =overlay_b_end
        ldr     r2, =SPARE
        bl      copy
        @ DMA 3: one word from `patched_ram` (a cartridge source would
        @ run on whatever the source control says) over the patched
        @ instruction of the copy at every HBlank, source and destination
        @ fixed, repeating.
        ldr     r4, =0x040000D4
        ldr     r0, =patched_ram
        str     r0, [r4]
        add     r0, r9, #line_patched - line
        str     r0, [r4, #4]
        ldr     r0, =0xA7400001         @ on, HBlank, 32-bit, repeat, fixed, one word
        str     r0, [r4, #8]
        ldr     r10, =original
        ldr     r10, [r10]
        mov     r7, #0

pass:
        ldr     r0, =overlay_a
        ldr     r1, =overlay_a_end
        mov     r2, r8
        bl      copy
        mov     r0, r7
        mov     lr, pc
        bx      r8
        ldr     r1, [r6]
        add     r1, r1, r0
        str     r1, [r6]
        ldr     r0, =overlay_b
        ldr     r1, =overlay_b_end
        mov     r2, r8
        bl      copy
        mov     r0, r7
        mov     lr, pc
        bx      r8
        ldr     r1, [r6]
        add     r1, r1, r0
        str     r1, [r6]

        ldr     r0, [r6, #4]
        mov     r5, #CALLS
1:      str     r10, [r9, #line_patched - line]
        mov     lr, pc
        bx      r9
        subs    r5, r5, #1
        bne     1b
        str     r0, [r6, #4]
        add     r7, r7, #1
        str     r7, [r6, #8]
        b       pass

@ Copies [r0, r1) to r2.
copy:
        ldr     r3, [r0], #4
        str     r3, [r2], #4
        cmp     r0, r1
        blo     copy
        bx      lr
        .ltorg

original:
        add     r3, r3, #1
patched:                                @ unused; keeps the addresses below
        add     r3, r3, #2

@ The start-up code copies it to IWRAM.
        .data
patched_ram:
        add     r3, r3, #2
        .text

@ ---- The routines that run from IWRAM ----

@ r0 = a value; returns a mix of it.
        .balign 4
overlay_a:
        add     r1, r0, r0, lsl #2
        eor     r1, r1, #0x55
        mov     r2, r1, lsr #1
        add     r0, r1, r2
        bx      lr
overlay_a_end:

@ The same length, other code: dispatch must not take it for overlay_a.
overlay_b:
        sub     r1, r0, r0, lsl #3
        orr     r1, r1, #0x300
        mov     r2, r1, ror #5
        eor     r0, r1, r2
        bx      lr
overlay_b_end:

@ r0 = the running value; one straight line of data operations.
line:
        add     r1, r0, r0, lsl #1
        eor     r1, r1, r0, lsr #3
        add     r1, r1, #5
        mov     r2, r1, lsl #2
        add     r3, r2, r1
        mov     r12, r3, ror #11
        eor     r12, r12, r2
        add     r12, r12, r1, lsr #2
line_patched:
        add     r3, r3, #1              @ DMA 3 makes it "add r3, r3, #2"
        eor     r0, r3, r0, ror #7
        add     r0, r0, r12
        sub     r0, r0, r1
        bx      lr
line_end:
