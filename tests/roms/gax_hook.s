@ rom: TITLE=GAXHOOK CODE=KGAX
@ A stand-in for the game's sound engine: a routine at the GAX chunk
@ routine's address, 0x0802FFD8, called once per frame from the main loop
@ (at the start of each VBlank, found by polling VCOUNT). Each call sets up
@ a driver state the way the engine leaves it: the state pointer at
@ 0x030065E0, one voice in its voice table, the output rings in EWRAM; and
@ counts itself at 0x02000800.
        .syntax unified
        .text
        .arm
        .balign 0x10000                 @ this section starts at 0x08010000
        .global main
main:
        ldr     r4, =0x04000006         @ VCOUNT
        ldr     r5, =0x02000800
        mov     r0, #0
        str     r0, [r5]
frame:
1:      ldrh    r0, [r4]                @ wait for line 160, the start of VBlank
        cmp     r0, #160
        bne     1b
        ldr     r0, =gax_chunk
        mov     lr, pc
        bx      r0
2:      ldrh    r0, [r4]                @ and for its end
        cmp     r0, #160
        beq     2b
        b       frame
        .pool

        .org    0x1FFD8                 @ 0x08010000 + 0x1FFD8 = 0x0802FFD8
gax_chunk:
        ldr     r1, =0x03001000         @ the driver state
        ldr     r2, =0x030065E0
        str     r1, [r2]
        mov     r2, #1                  @ one voice
        strb    r2, [r1]
        ldr     r2, =0x03001200         @ its pointer table
        str     r2, [r1, #0xC4]
        ldr     r3, =0x03001300         @ the voice record
        str     r3, [r2]
        ldr     r2, =sample
        str     r2, [r3, #4]            @ cur
        add     r2, r2, #16
        str     r2, [r3, #8]            @ end
        mov     r2, #0x1000
        strh    r2, [r3, #0x14]         @ step
        mov     r2, #200
        strb    r2, [r3, #0x18]         @ left volume
        ldr     r2, =0x02000000
        str     r2, [r1, #0xE4]         @ left ring
        add     r2, r2, #0x200
        str     r2, [r1, #0xE8]         @ right ring
        ldr     r2, =0x02000800
        ldr     r3, [r2]
        add     r3, r3, #1
        str     r3, [r2]
        bx      lr
        .pool
sample:
        .byte   0, 20, 40, 60, 80, 100, 120, 100, 80, 60, 40, 20, 0, -20, -40, -60
