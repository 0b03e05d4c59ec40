@ rom: TITLE=RUNIOLOAD CODE=KRIL
@ Loads of I/O registers inside a loop of plain register work in the
@ cartridge, as a program reads back its display and interrupt registers
@ every pass: halfwords of DISPCNT, BG2CNT, WININ, IE, IF, IME and WAITCNT,
@ a byte of DISPCNT, a word over IE and IF, and KEYINPUT, which no calm
@ read stands for. Before the loop timer 1, with its interrupt enabled in
@ TM1CNT but not in IE and with IME off, overflows and leaves its request
@ in IF; WININ is written with every bit set.
@   0x02000000  0x600DF00D when the loop is done
@   0x02000004  DISPCNT           0x02000018  IF
@   0x02000008  DISPCNT's byte 1  0x0200001C  IME
@   0x0200000C  BG2CNT            0x02000020  WAITCNT
@   0x02000010  WININ             0x02000024  the word at IE (IE, IF)
@   0x02000014  IE                0x02000028  KEYINPUT
@   0x0200002C  the passes        0x02000030  the sum of every value read
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        mov     r1, #0x04000000
        ldr     r0, =0x0403             @ mode 3, BG2
        strh    r0, [r1]
        ldr     r0, =0x4306
        strh    r0, [r1, #0x0C]         @ BG2CNT
        ldr     r0, =0xFFFF
        strh    r0, [r1, #0x48]         @ WININ
        ldr     r2, =0x04000200
        mov     r0, #0
        strh    r0, [r2, #0x08]         @ IME off
        mov     r0, #0x11
        strh    r0, [r2]                @ IE: VBlank, timer 1
        ldr     r0, =0x4317
        strh    r0, [r2, #0x04]         @ WAITCNT
        ldr     r3, =0x04000104
        ldr     r0, =0xFFFF
        strh    r0, [r3]                @ TM1CNT_L: reload 0xFFFF
        mov     r0, #0xC0
        strh    r0, [r3, #2]            @ TM1CNT_H: on, interrupt, F/1
1:      ldrh    r0, [r2, #0x02]
        tst     r0, #0x10
        beq     1b
        mov     r0, #0
        strh    r0, [r3, #2]            @ timer 1 off
        ldr     r3, =0x04000130         @ KEYINPUT
        mov     r5, #0                  @ the sum
        mov     r6, #0                  @ the passes
        mov     r7, #32
loop:   add     r6, r6, #1
        ldrh    r0, [r1]
        add     r5, r5, r0
        str     r0, [r4, #0x04]
        ldrb    r0, [r1, #1]
        add     r5, r5, r0
        str     r0, [r4, #0x08]
        ldrh    r0, [r1, #0x0C]
        add     r5, r5, r0
        str     r0, [r4, #0x0C]
        ldrh    r0, [r1, #0x48]
        add     r5, r5, r0
        str     r0, [r4, #0x10]
        ldrh    r0, [r2]
        add     r5, r5, r0
        str     r0, [r4, #0x14]
        ldrh    r0, [r2, #0x02]
        add     r5, r5, r0
        str     r0, [r4, #0x18]
        ldrh    r0, [r2, #0x08]
        add     r5, r5, r0
        str     r0, [r4, #0x1C]
        ldrh    r0, [r2, #0x04]
        add     r5, r5, r0
        str     r0, [r4, #0x20]
        ldr     r0, [r2]
        add     r5, r5, r0
        str     r0, [r4, #0x24]
        ldrh    r0, [r3]
        add     r5, r5, r0
        str     r0, [r4, #0x28]
        subs    r7, r7, #1
        bne     loop
        str     r6, [r4, #0x2C]
        str     r5, [r4, #0x30]
        ldr     r0, =0x600DF00D
        str     r0, [r4]
2:      b       2b
        .pool
