@ rom: TITLE=RUNBLOCKREG CODE=KRBR
@ LDM and STM inside a loop of plain register work in the cartridge, as a
@ program's functions push, pop and copy: a push and a pop on the stack, a
@ store walking up IWRAM, a load that lists its own base, and loads whose
@ words lie in two regions or none in work RAM: from IWRAM's last mirror
@ into DISPCNT, from EWRAM's last mirror into IWRAM, over the background
@ control registers, and a store of WININ and WINOUT read back. Mirrors
@ (GBATEK, memory map): EWRAM repeats every 256 KiB, IWRAM every 32 KiB.
@   0x02000000  0x600DF00D when the loop is done
@   0x02000004  the word at 0x03FFFFFC (IWRAM's last word, 0x03007FFC)
@   0x02000008  the word at 0x04000000 (DISPCNT, green swap above it)
@   0x0200000C  the word at 0x02FFFFFC (EWRAM's last word, 0x0203FFFC)
@   0x02000010  the word at 0x03000000
@   0x02000014  BG0CNT and BG1CNT as one word
@   0x02000018  BG2CNT and BG3CNT as one word
@   0x0200001C  WININ and WINOUT read back after the last pass's STM
@   0x02000020  the passes
@   0x02000024  the sum of the words popped
@   0x02000028  IWRAM 0x03000178: the last pass's first stored word
@   0x0200002C  what the load that lists its base loaded, added
@   0x02000030  the word at 0x0207FFFC (0x0203FFFC again)
@   0x02000034  the word at 0x02080000 (0x02000000: 0 while the loop runs)
@   0x02000038  IWRAM 0x0300017C: the last pass's second stored word
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r4, =0x02000000
        mov     r0, #0
        str     r0, [r4]
        ldr     r0, =0x1234ABCD
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r0, =0xCAFE0001
        ldr     r1, =0x0203FFFC
        str     r0, [r1]
        ldr     r0, =0xCAFE0002
        mov     r1, #0x03000000
        str     r0, [r1]
        mov     r1, #0x04000000
        ldr     r0, =0x0403             @ mode 3, BG2
        strh    r0, [r1]
        ldr     r0, =0x0104
        strh    r0, [r1, #0x08]         @ BG0CNT
        ldr     r0, =0x0205
        strh    r0, [r1, #0x0A]         @ BG1CNT
        ldr     r0, =0x4306
        strh    r0, [r1, #0x0C]         @ BG2CNT
        ldr     r0, =0x8407
        strh    r0, [r1, #0x0E]         @ BG3CNT
        ldr     r1, =0x02000200
        mov     r0, #0x11
        str     r0, [r1]
        mov     r0, #0x22
        str     r0, [r1, #4]
        ldr     r0, =0x02FFFFFC
        mov     r1, #16
        mov     r2, #0
        mov     r5, #0
        ldr     r8, =0x03FFFFF8
        ldr     r9, =0x03000100
        ldr     r10, =0x04000008        @ BG0CNT
        ldr     r11, =0x04000048        @ WININ
loop:   add     r2, r2, #1
        add     r3, r2, r2, lsl #1
        stmdb   sp!, {r2, r3}
        ldmia   sp!, {r6, r7}
        add     r5, r5, r6
        add     r5, r5, r7
        stmia   r9!, {r2, r3}
        ldmib   r8, {r6, r7}            @ 0x03FFFFFC, then 0x04000000
        str     r6, [r4, #0x04]
        str     r7, [r4, #0x08]
        ldmia   r0, {r6, r7}            @ 0x02FFFFFC, then 0x03000000
        str     r6, [r4, #0x0C]
        str     r7, [r4, #0x10]
        ldmia   r10, {r6, r7}           @ BG0CNT .. BG3CNT
        str     r6, [r4, #0x14]
        str     r7, [r4, #0x18]
        and     r6, r2, #0x3F
        and     r7, r3, #0x3F
        orr     r6, r6, r7, lsl #16     @ WININ low, WINOUT high
        mov     r7, #0                  @ MOSAIC
        stmia   r11, {r6, r7}
        ldr     r6, [r11]
        str     r6, [r4, #0x1C]
        ldr     r12, =0x02000200
        ldmia   r12, {r12, lr}          @ the base listed: r12 takes the loaded word
        add     lr, lr, r12
        str     lr, [r4, #0x2C]
        ldr     r12, =0x0207FFFC
        ldmia   r12, {r6, r7}           @ 0x0203FFFC, then 0x02000000
        str     r6, [r4, #0x30]
        str     r7, [r4, #0x34]
        subs    r1, r1, #1
        bne     loop
        str     r2, [r4, #0x20]
        str     r5, [r4, #0x24]
        ldr     r1, =0x03000178
        ldmia   r1, {r6, r7}
        str     r6, [r4, #0x28]
        str     r7, [r4, #0x38]
        ldr     r0, =0x600DF00D
        str     r0, [r4]
2:      b       2b
        .pool
