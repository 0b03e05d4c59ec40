@ rom: TITLE=RUNCYCLES CODE=KRCY
@ Cycle counts of short runs of instructions, each timed by timer 0 (one
@ count a cycle) as the count across a routine that reads the timer, runs
@ them and reads it again, less the count across the same routine without
@ them. The routines lie in IWRAM (ARM and Thumb) and in the cartridge
@ (ARM); each case names its routine, the empty routine it is taken
@ against and the WAITCNT it runs under (prefetch off).
@   0x02000000  0x600DF00D when done
@   0x02000100  the count of case i at 0x100 + 4 i, in the order of `cases`
@ Registers the routines leave alone: r4 the results, r5 a word in IWRAM,
@ r6 TM0CNT_L, r8 a word in EWRAM, r9 a word in the cartridge, r10 the save
@ area, r11 an I/O register.
        .syntax unified
        .text
        .arm
        .global main
main:
        push    {r4-r11, lr}
        ldr     r4, =0x02000000
        ldr     r5, =iwram_word
        ldr     r6, =0x04000100
        ldr     r8, =0x02020000
        ldr     r9, =rom_word
        ldr     r10, =0x0E000000
        ldr     r11, =0x04000004
        ldr     r1, =0x04000000
        ldr     r0, =0x0080             @ forced blank: no video memory contention
        strh    r0, [r1]
        mov     r0, #0
        strh    r0, [r6]                @ reload 0
        mov     r0, #0x80               @ on, one count a cycle
        strh    r0, [r6, #2]

        ldr     r7, =cases
        add     r3, r4, #0x100
next_case:
        ldr     r0, [r7], #4            @ routine
        cmp     r0, #0
        beq     done
        ldr     r1, [r7], #4            @ empty routine
        ldr     r2, [r7], #4            @ WAITCNT
        ldr     r12, =0x04000204
        strh    r2, [r12]
        push    {r1, r3, r7}
        bl      count_across
        pop     {r1, r3, r7}
        push    {r0, r3, r7}
        mov     r0, r1
        bl      count_across
        mov     r1, r0
        pop     {r0, r3, r7}
        sub     r0, r0, r1
        str     r0, [r3], #4
        b       next_case
done:
        ldr     r12, =0x04000204
        mov     r0, #0
        strh    r0, [r12]
        ldr     r0, =0x600DF00D
        str     r0, [r4]
        pop     {r4-r11, lr}
1:      b       1b

@ r0: a routine that returns in r0 the timer's count across it, masked here
@ to 16 bits.
count_across:
        push    {lr}
        mov     lr, pc
        bx      r0
        lsl     r0, r0, #16
        lsr     r0, r0, #16
        pop     {lr}
        bx      lr

        .macro  timed_arm name, setup, body, reps
\name:
        \setup
        ldrh    r12, [r6]
        .rept   \reps
        \body
        .endr
        ldrh    r1, [r6]
        sub     r0, r1, r12
        bx      lr
        .endm

        .macro  timed_thumb name, setup, body, reps
        .thumb_func
\name:
        \setup
        ldrh    r7, [r6]
        .rept   \reps
        \body
        .endr
        ldrh    r1, [r6]
        subs    r0, r1, r7
        bx      lr
        .endm

@ Cartridge routines.
        .align  2
        timed_arm rom_empty, nop, nop, 0
        timed_arm rom_movs, nop, "mov r0, r0", 8
        timed_arm rom_branches, nop, "b .+4", 4
        timed_arm rom_str_iwram, nop, "str r0, [r5]", 4
        timed_arm rom_ldr_iwram, nop, "ldr r0, [r5]", 4
        timed_arm rom_mul1, "mov r2, #0x7F", "mul r0, r3, r2", 4
        timed_arm rom_swp_iwram, nop, "swp r0, r0, [r5]", 4
        timed_arm rom_ldm4_iwram, nop, "ldmia r5, {r0-r3}", 2
        timed_arm rom_stm4_iwram, nop, "stmia r5, {r0-r3}", 2
        .thumb
        .align  1
        timed_thumb rom_thumb_empty, nop, nop, 0
        timed_thumb rom_thumb_ldr_iwram, nop, "ldr r0, [r5]", 4
        timed_thumb rom_thumb_str_iwram, nop, "str r0, [r5]", 4
        .arm
        .align  2
rom_word:
        .word   0x12345678
        .pool

        .section .iwram, "ax"
        .arm
        .align  2
iwram_word:
        .word   0, 0, 0, 0
        timed_arm arm_empty, nop, nop, 0
        timed_arm arm_movs, nop, "mov r0, r0", 8
        timed_arm arm_mul1, "mov r2, #0x7F", "mul r0, r3, r2", 4
        timed_arm arm_mul2, "ldr r2, =0x7FFF", "mul r0, r3, r2", 4
        timed_arm arm_mul3, "ldr r2, =0x7FFFFF", "mul r0, r3, r2", 4
        timed_arm arm_mul4, "ldr r2, =0x7FFFFFFF", "mul r0, r3, r2", 4
        timed_arm arm_mul1_neg, "mvn r2, #0x7F", "mul r0, r3, r2", 4
        timed_arm arm_mla1, "mov r2, #0x7F", "mla r0, r3, r2, r0", 4
        timed_arm arm_umull1, "mov r2, #0x7F", "umull r0, r1, r3, r2", 4
        timed_arm arm_umull_neg, "mvn r2, #0x7F", "umull r0, r1, r3, r2", 4
        timed_arm arm_smull_neg, "mvn r2, #0x7F", "smull r0, r1, r3, r2", 4
        timed_arm arm_umlal1, "mov r2, #0x7F", "umlal r0, r1, r3, r2", 4
        timed_arm arm_shift_reg, "mov r1, #3", "mov r0, r0, lsl r1", 4
        timed_arm arm_branches, nop, "b .+4", 4
        timed_arm arm_ldr_iwram, nop, "ldr r0, [r5]", 4
        timed_arm arm_str_iwram, nop, "str r0, [r5]", 4
        timed_arm arm_swp_iwram, nop, "swp r0, r0, [r5]", 4
        timed_arm arm_ldm4_iwram, nop, "ldmia r5, {r0-r3}", 2
        timed_arm arm_stm4_iwram, nop, "stmia r5, {r0-r3}", 2
        timed_arm arm_ldr_ewram, nop, "ldr r0, [r8]", 4
        timed_arm arm_ldrh_ewram, nop, "ldrh r0, [r8]", 4
        timed_arm arm_str_ewram, nop, "str r0, [r8]", 4
        timed_arm arm_strh_ewram, nop, "strh r0, [r8]", 4
        timed_arm arm_ldm4_ewram, nop, "ldmia r8, {r0-r3}", 2
        timed_arm arm_stm4_ewram, nop, "stmia r8, {r0-r3}", 2
        timed_arm arm_ldr_rom, nop, "ldr r0, [r9]", 4
        timed_arm arm_ldrh_rom, nop, "ldrh r0, [r9]", 4
        timed_arm arm_ldm4_rom, nop, "ldmia r9, {r0-r3}", 2
        timed_arm arm_ldm4_rom_128k, "ldr r2, =0x0801FFF8", "ldmia r2, {r0, r1, r3, r7}", 2
        timed_arm arm_ldrh_ws1, "add r2, r9, #0x02000000", "ldrh r0, [r2]", 4
        timed_arm arm_ldr_ws1, "add r2, r9, #0x02000000", "ldr r0, [r2]", 4
        timed_arm arm_ldrh_ws2, "add r2, r9, #0x04000000", "ldrh r0, [r2]", 4
        timed_arm arm_ldr_ws2, "add r2, r9, #0x04000000", "ldr r0, [r2]", 4
        timed_arm arm_ldrb_sram, nop, "ldrb r0, [r10]", 4
        timed_arm arm_ldr_io, nop, "ldr r0, [r11]", 4
        timed_arm arm_ldr_palette, "mov r2, #0x05000000", "ldr r0, [r2]", 4
        timed_arm arm_ldrh_palette, "mov r2, #0x05000000", "ldrh r0, [r2]", 4
        timed_arm arm_ldr_vram, "mov r2, #0x06000000", "ldr r0, [r2]", 4
        timed_arm arm_ldr_oam, "mov r2, #0x07000000", "ldr r0, [r2]", 4
        .pool

        .thumb
        .align  1
        timed_thumb thumb_empty, nop, nop, 0
        timed_thumb thumb_movs, nop, "mov r8, r8", 8
        timed_thumb thumb_branches, nop, "b .+2", 4
        timed_thumb thumb_ldr_iwram, nop, "ldr r0, [r5]", 4
        timed_thumb thumb_str_iwram, nop, "str r0, [r5]", 4
        timed_thumb thumb_ldr_ewram, "mov r2, r8", "ldr r0, [r2]", 4
        timed_thumb thumb_ldrh_rom, "mov r2, r9", "ldrh r0, [r2]", 4
        timed_thumb thumb_push_pop, nop, "push {r0-r3}; pop {r0-r3}", 2
        .arm

        .section .rodata
        .align  2
@ routine, empty routine, WAITCNT
cases:
        .word   arm_movs, arm_empty, 0
        .word   arm_mul1, arm_empty, 0
        .word   arm_mul2, arm_empty, 0
        .word   arm_mul3, arm_empty, 0
        .word   arm_mul4, arm_empty, 0
        .word   arm_mul1_neg, arm_empty, 0
        .word   arm_mla1, arm_empty, 0
        .word   arm_umull1, arm_empty, 0
        .word   arm_umull_neg, arm_empty, 0
        .word   arm_smull_neg, arm_empty, 0
        .word   arm_umlal1, arm_empty, 0
        .word   arm_shift_reg, arm_empty, 0
        .word   arm_branches, arm_empty, 0
        .word   arm_ldr_iwram, arm_empty, 0
        .word   arm_str_iwram, arm_empty, 0
        .word   arm_swp_iwram, arm_empty, 0
        .word   arm_ldm4_iwram, arm_empty, 0
        .word   arm_stm4_iwram, arm_empty, 0
        .word   arm_ldr_ewram, arm_empty, 0
        .word   arm_ldrh_ewram, arm_empty, 0
        .word   arm_str_ewram, arm_empty, 0
        .word   arm_strh_ewram, arm_empty, 0
        .word   arm_ldm4_ewram, arm_empty, 0
        .word   arm_stm4_ewram, arm_empty, 0
        .word   arm_ldr_rom, arm_empty, 0
        .word   arm_ldrh_rom, arm_empty, 0
        .word   arm_ldm4_rom, arm_empty, 0
        .word   arm_ldm4_rom_128k, arm_empty, 0
        .word   arm_ldr_rom, arm_empty, 0x0014          @ WS0 3 and 1 waits
        .word   arm_ldr_rom, arm_empty, 0x0008          @ WS0 2 and 2 waits
        .word   arm_ldr_rom, arm_empty, 0x000C          @ WS0 8 and 2 waits
        .word   arm_ldrh_ws1, arm_empty, 0
        .word   arm_ldr_ws1, arm_empty, 0
        .word   arm_ldr_ws1, arm_empty, 0x00B0          @ WS1 3 and 1 waits
        .word   arm_ldrh_ws2, arm_empty, 0
        .word   arm_ldr_ws2, arm_empty, 0
        .word   arm_ldr_ws2, arm_empty, 0x0700          @ WS2 8 and 1 waits
        .word   arm_ldrb_sram, arm_empty, 0
        .word   arm_ldrb_sram, arm_empty, 0x0003        @ SRAM 8 waits
        .word   arm_ldrb_sram, arm_empty, 0x0001        @ SRAM 3 waits
        .word   arm_ldr_io, arm_empty, 0
        .word   arm_ldr_palette, arm_empty, 0
        .word   arm_ldrh_palette, arm_empty, 0
        .word   arm_ldr_vram, arm_empty, 0
        .word   arm_ldr_oam, arm_empty, 0
        .word   thumb_movs + 1, thumb_empty + 1, 0
        .word   thumb_branches + 1, thumb_empty + 1, 0
        .word   thumb_ldr_iwram + 1, thumb_empty + 1, 0
        .word   thumb_str_iwram + 1, thumb_empty + 1, 0
        .word   thumb_ldr_ewram + 1, thumb_empty + 1, 0
        .word   thumb_ldrh_rom + 1, thumb_empty + 1, 0
        .word   thumb_push_pop + 1, thumb_empty + 1, 0
        .word   rom_movs, rom_empty, 0
        .word   rom_movs, rom_empty, 0x0010             @ WS0 second access 1 wait
        .word   rom_branches, rom_empty, 0
        .word   rom_branches, rom_empty, 0x0014         @ WS0 3 and 1 waits
        .word   rom_str_iwram, rom_empty, 0
        .word   rom_ldr_iwram, rom_empty, 0
        .word   rom_ldr_iwram, rom_empty, 0x0014        @ WS0 3 and 1 waits
        .word   rom_mul1, rom_empty, 0
        .word   rom_swp_iwram, rom_empty, 0
        .word   rom_ldm4_iwram, rom_empty, 0
        .word   rom_stm4_iwram, rom_empty, 0
        .word   rom_thumb_ldr_iwram + 1, rom_thumb_empty + 1, 0
        .word   rom_thumb_str_iwram + 1, rom_thumb_empty + 1, 0
        .word   0
