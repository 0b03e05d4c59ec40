@ The project's stand-in GBA BIOS: 16 KiB of ARM and Thumb code at guest
@ address 0, built in place of the retail image for tests and the demo.
@
@ Fixed addresses (the runtime and the BIOS emulation rely on them):
@   0x000-0x01C  exception vectors (reset 0x00, SWI 0x08, IRQ 0x18)
@   0x068        reset code: POSTFLG 1 boots at once, 0 clears the machine first
@   0x128        IRQ dispatcher, calls the handler whose address is at 0x03007FFC
@   0x138        IRQ epilogue
@   0x140        SWI dispatcher, routine from the jump table at 0x1C8
@   0x170        SWI epilogue
@   0x1A0/0x1A8  Halt and Stop, sharing their tail at 0x1B0
@   0x1C8        jump table: 256 words, bit 0 set for a Thumb routine;
@                numbers without a call of their own return at once
@
@ SWI routines run in System mode with the caller's IRQ-disable bit and
@ stack. They may change r0, r1 and r3; the dispatcher restores r2, r11, r12
@ and lr. The arithmetic, copy, affine and decompression calls are written in
@ C (stand_in_bios_calls.c, stand_in_bios_affine.c) behind small wrappers
@ that hand them the caller's r0-r3 as an array on the stack.

        .syntax unified

        .equ    REG_BASE,       0x04000000
        .equ    IWRAM_TOP_AREA, 0x03007E00      @ the last 0x200 bytes of IWRAM
        .equ    STACK_IRQ,      0x03007FA0
        .equ    STACK_SVC,      0x03007FE0
        .equ    STACK_SYS,      0x03007F00
        .equ    CART_ENTRY,     0x08000000
        .equ    EWRAM_ENTRY,    0x02000000
        .equ    MODE_IRQ_NOINT, 0xD2
        .equ    MODE_SVC_NOINT, 0xD3
        .equ    MODE_SYS,       0x1F

        .section .bios_fixed, "ax"
        .arm
        .global _start
_start:
        b       reset                   @ 0x00 reset
        b       undefined_instruction   @ 0x04 undefined instruction
        b       swi_dispatch            @ 0x08 software interrupt
        b       prefetch_abort          @ 0x0C prefetch abort
        b       data_abort              @ 0x10 data abort
        b       .                       @ 0x14 reserved
        b       irq_dispatch            @ 0x18 IRQ
fiq:    subs    pc, lr, #4              @ 0x1C FIQ: nothing on the machine raises it

@ Nothing on the machine aborts; an undefined instruction is skipped.
undefined_instruction:
prefetch_abort:
        movs    pc, lr
data_abort:
        subs    pc, lr, #4

@ clear_words: r1 = start, r3 = byte count (a multiple of 16, not 0).
@ Clobbers r1, r3-r7; uses no stack.
clear_words:
        mov     r4, #0
        mov     r5, #0
        mov     r6, #0
        mov     r7, #0
1:      stmia   r1!, {r4-r7}
        subs    r3, r3, #16
        bgt     1b
        bx      lr

        .org    0x68
reset:
        mov     r0, #MODE_SVC_NOINT
        msr     cpsr_fc, r0
        mov     r12, #REG_BASE
        ldrb    r0, [r12, #0x300]       @ POSTFLG
        cmp     r0, #1
        bne     cold_boot

@ The state the retail BIOS leaves when it hands over to the cartridge.
boot:
        mov     r0, #MODE_IRQ_NOINT
        msr     cpsr_fc, r0
        ldr     sp, =STACK_IRQ
        mov     lr, #0
        msr     spsr_fc, lr
        mov     r0, #MODE_SVC_NOINT
        msr     cpsr_fc, r0
        ldr     sp, =STACK_SVC
        mov     lr, #0
        msr     spsr_fc, lr
        mov     r12, #REG_BASE
        mov     r0, #0
        str     r0, [r12, #-4]          @ 0x03007FFC: no IRQ handler yet
        mov     r0, #0x100
        strh    r0, [r12, #0x20]        @ BG2PA
        strh    r0, [r12, #0x26]        @ BG2PD
        strh    r0, [r12, #0x30]        @ BG3PA
        strh    r0, [r12, #0x36]        @ BG3PD
        mov     r0, #MODE_SYS
        msr     cpsr_fc, r0
        ldr     sp, =STACK_SYS
        ldr     lr, =zero_registers
        ldmia   lr, {r0-r12}
        mov     lr, #0
        ldr     pc, =CART_ENTRY
        .ltorg

        .org    0x128
irq_dispatch:
        stmfd   sp!, {r0-r3, r12, lr}
        mov     r0, #REG_BASE
        add     lr, pc, #0              @ lr = irq_return
        ldr     pc, [r0, #-4]           @ handler at 0x03FFFFFC, entered in ARM state
irq_return:                             @ 0x138
        ldmfd   sp!, {r0-r3, r12, lr}
        subs    pc, lr, #4

        .org    0x140
swi_dispatch:
        stmfd   sp!, {r11, r12, lr}
        ldrb    r12, [lr, #-2]          @ the call number: the comment's top byte in ARM, its byte in Thumb
        adr     r11, swi_table
        ldr     r12, [r11, r12, lsl #2]
        mrs     r11, spsr
        stmfd   sp!, {r11}
        and     r11, r11, #0x80         @ keep the caller's IRQ-disable bit
        orr     r11, r11, #MODE_SYS
        msr     cpsr_fc, r11
        stmfd   sp!, {r2, lr}
        adr     lr, swi_return
        bx      r12
swi_return:                             @ 0x170
        ldmfd   sp!, {r2, lr}
        mov     r12, #MODE_SVC_NOINT
        msr     cpsr_fc, r12
        ldmfd   sp!, {r11}
        msr     spsr_fc, r11
        ldmfd   sp!, {r11, r12, lr}
        movs    pc, lr

@ Calls without a routine of their own (the sound driver and multiboot
@ calls, and every number past the table's 43 calls) change nothing.
swi_nothing:
        bx      lr

        .org    0x1A0
swi_halt:
        mov     r2, #0
        b       halt_write
        .org    0x1A8
swi_stop:
        mov     r2, #0x80
        nop
halt_write:                             @ 0x1B0
        mov     r12, #REG_BASE
        strb    r2, [r12, #0x301]       @ HALTCNT
        bx      lr

        .org    0x1C8
swi_table:
        .word   swi_soft_reset          @ 0x00
        .word   swi_register_ram_reset  @ 0x01
        .word   swi_halt                @ 0x02
        .word   swi_stop                @ 0x03
        .word   swi_intr_wait           @ 0x04
        .word   swi_vblank_intr_wait    @ 0x05
        .word   swi_div                 @ 0x06
        .word   swi_div_arm             @ 0x07
        .word   swi_sqrt                @ 0x08
        .word   swi_arctan              @ 0x09
        .word   swi_arctan2             @ 0x0A
        .word   swi_cpu_set             @ 0x0B
        .word   swi_cpu_fast_set        @ 0x0C
        .word   swi_bios_checksum       @ 0x0D
        .word   swi_bg_affine_set       @ 0x0E
        .word   swi_obj_affine_set      @ 0x0F
        .word   swi_bit_unpack          @ 0x10
        .word   swi_lz77_wram           @ 0x11
        .word   swi_lz77_vram           @ 0x12
        .word   swi_huff                @ 0x13
        .word   swi_rl_wram             @ 0x14
        .word   swi_rl_vram             @ 0x15
        .word   swi_diff8_wram          @ 0x16
        .word   swi_diff8_vram          @ 0x17
        .word   swi_diff16              @ 0x18
        .word   swi_sound_bias          @ 0x19
        .rept   5                       @ 0x1A-0x1E sound driver
        .word   swi_nothing
        .endr
        .word   swi_midi_key_2_freq     @ 0x1F
        .rept   6                       @ 0x20-0x25 music player, multiboot
        .word   swi_nothing
        .endr
        .word   swi_hard_reset          @ 0x26
        .rept   256 - 0x27              @ 0x27-0x2A and every further number
        .word   swi_nothing
        .endr

@ ---------------------------------------------------------------------------
@ Resets
@ ---------------------------------------------------------------------------

@ First boot (POSTFLG 0) and HardReset: clear every RAM and register, then boot.
swi_hard_reset:
cold_boot:
        mov     r0, #MODE_SVC_NOINT
        msr     cpsr_fc, r0
        ldr     r1, =IWRAM_TOP_AREA
        mov     r3, #0x200
        bl      clear_words
        ldr     sp, =STACK_SVC
        mov     r0, #0xFF
        bl      swi_register_ram_reset
        mov     r12, #REG_BASE
        mov     r0, #1
        strb    r0, [r12, #0x300]       @ POSTFLG
        b       boot

@ SoftReset: clear the BIOS area at the top of IWRAM, reset the stacks and
@ start at 0x08000000, or at 0x02000000 when the byte at 0x03007FFA is set.
swi_soft_reset:
        mov     r12, #REG_BASE
        ldrb    r2, [r12, #-6]          @ 0x03007FFA
        ldr     r1, =IWRAM_TOP_AREA
        mov     r3, #0x200
        bl      clear_words
        mov     r0, #MODE_IRQ_NOINT
        msr     cpsr_fc, r0
        ldr     sp, =STACK_IRQ
        mov     lr, #0
        msr     spsr_fc, lr
        mov     r0, #MODE_SVC_NOINT
        msr     cpsr_fc, r0
        ldr     sp, =STACK_SVC
        mov     lr, #0
        msr     spsr_fc, lr
        mov     r0, #MODE_SYS
        msr     cpsr_fc, r0
        ldr     sp, =STACK_SYS
        cmp     r2, #0
        ldreq   lr, =CART_ENTRY
        ldrne   lr, =EWRAM_ENTRY
        ldr     r0, =zero_registers
        ldmia   r0, {r0-r12}
        bx      lr

zero_registers:
        .space  13 * 4

@ RegisterRamReset: r0 bit 0 EWRAM, 1 IWRAM (not its last 0x200 bytes),
@ 2 palette, 3 VRAM, 4 OAM, 5 serial registers, 6 sound registers,
@ 7 every other register. The display is blanked in every case.
swi_register_ram_reset:
        stmfd   sp!, {r4-r7, lr}
        mov     r2, r0
        mov     r12, #REG_BASE
        mov     r0, #0x80
        strh    r0, [r12]               @ DISPCNT: forced blank
        tst     r2, #0x01
        movne   r1, #0x02000000
        movne   r3, #0x40000
        blne    clear_words
        tst     r2, #0x02
        movne   r1, #0x03000000
        movne   r3, #0x7E00
        blne    clear_words
        tst     r2, #0x04
        movne   r1, #0x05000000
        movne   r3, #0x400
        blne    clear_words
        tst     r2, #0x08
        movne   r1, #0x06000000
        movne   r3, #0x18000
        blne    clear_words
        tst     r2, #0x10
        movne   r1, #0x07000000
        movne   r3, #0x400
        blne    clear_words
        mov     r0, #0
        tst     r2, #0x20
        beq     1f
        add     r1, r12, #0x120         @ SIODATA, SIOCNT, SIODATA8
        mov     r3, #0x10
        bl      clear_words
        add     r1, r12, #0x150         @ JOY_RECV, JOY_TRANS (and JOYSTAT)
        mov     r3, #0x10
        bl      clear_words
        add     r1, r12, #0x100
        mov     r0, #0
        strh    r0, [r1, #0x40]         @ JOYCNT
        mov     r0, #0x8000
        strh    r0, [r1, #0x34]         @ RCNT: general-purpose mode
1:      tst     r2, #0x40
        beq     2f
        mov     r0, #0x80
        strh    r0, [r12, #0x84]        @ master on, so that the channel registers take writes
        add     r1, r12, #0x60          @ tone, wave, noise and mixing registers
        mov     r3, #0x20
        bl      clear_words
        add     r1, r12, #0x90          @ wave RAM
        mov     r3, #0x10
        bl      clear_words
        mov     r0, #0
        strh    r0, [r12, #0x84]        @ master off
        mov     r0, #0x200
        strh    r0, [r12, #0x88]        @ SOUNDBIAS
2:      tst     r2, #0x80
        beq     3f
        add     r1, r12, #0x04          @ DISPSTAT up to BLDY
        mov     r3, #0x50
        bl      clear_words
        mov     r0, #0x100
        strh    r0, [r12, #0x20]        @ BG2PA
        strh    r0, [r12, #0x26]        @ BG2PD
        strh    r0, [r12, #0x30]        @ BG3PA
        strh    r0, [r12, #0x36]        @ BG3PD
        add     r1, r12, #0xB0          @ DMA channels
        mov     r3, #0x30
        bl      clear_words
        add     r1, r12, #0x100         @ timers
        mov     r3, #0x10
        bl      clear_words
        add     r1, r12, #0x100
        mov     r0, #0
        strh    r0, [r1, #0x32]         @ KEYCNT
        add     r1, r12, #0x200
        ldr     r0, =0xFFFF0000
        str     r0, [r1]                @ IE = 0, acknowledge every pending IF bit
        mov     r0, #0
        strh    r0, [r1, #0x04]         @ WAITCNT
        strh    r0, [r1, #0x08]         @ IME
3:      ldmfd   sp!, {r4-r7, lr}
        bx      lr

@ ---------------------------------------------------------------------------
@ Waiting for interrupts
@ ---------------------------------------------------------------------------

@ IntrWait: r0 non-zero = forget the flags of r1 first (so only a new
@ interrupt counts), r1 = the interrupt flags to wait for. The game's
@ handler reports interrupts by setting bits in the halfword at 0x03007FF8
@ (seen here through its mirror 0x03FFFFF8); the routine halts until one of
@ the wanted bits is there, acknowledges it and returns with IME = 1.
swi_vblank_intr_wait:
        mov     r0, #1
        mov     r1, #1
swi_intr_wait:
        mov     r12, #REG_BASE
        cmp     r0, #0
        beq     1f
        mov     r3, #0
        strb    r3, [r12, #0x208]       @ IME off while the flags change
        ldrh    r3, [r12, #-8]
        bic     r3, r3, r1
        strh    r3, [r12, #-8]
        b       2f
1:      mov     r3, #0
        strb    r3, [r12, #0x208]       @ IME off while the flags are tested
        ldrh    r3, [r12, #-8]
        ands    r0, r3, r1
        beq     2f
        eor     r3, r3, r0              @ take the arrived flags
        strh    r3, [r12, #-8]
        mov     r3, #1
        strb    r3, [r12, #0x208]
        bx      lr
2:      mov     r3, #1
        strb    r3, [r12, #0x208]       @ IME on
        mov     r3, #0
        strb    r3, [r12, #0x301]       @ HALTCNT: halt until an interrupt
        b       1b

@ ---------------------------------------------------------------------------
@ CpuFastSet: blocks of eight words. r0 source, r1 destination, r2 bits
@ 0-20 word count (rounded up to whole blocks), bit 24 fill with the source
@ word; the addresses align down to words. A source that starts or ends in
@ the BIOS area (address bits 25-27 clear) copies nothing. Leaves r0/r1
@ after the last block and r3 = the block's second word.
@ ---------------------------------------------------------------------------
swi_cpu_fast_set:
        stmfd   sp!, {r4-r10}
        mov     r10, r2, lsl #11
        movs    r10, r10, lsr #11
        beq     3f
        add     r10, r10, #7
        mov     r10, r10, lsr #3
        tst     r0, #0x0E000000
        beq     3f
        add     r3, r0, r10, lsl #5
        tst     r3, #0x0E000000
        beq     3f
        tst     r2, #0x01000000
        bne     2f
1:      ldmia   r0!, {r2-r9}
        stmia   r1!, {r2-r9}
        subs    r10, r10, #1
        bne     1b
        b       3f
2:      ldr     r2, [r0]
        mov     r3, r2
        mov     r4, r2
        mov     r5, r2
        mov     r6, r2
        mov     r7, r2
        mov     r8, r2
        mov     r9, r2
4:      stmia   r1!, {r2-r9}
        subs    r10, r10, #1
        bne     4b
3:      ldmfd   sp!, {r4-r10}
        bx      lr
        .ltorg

@ ---------------------------------------------------------------------------
@ Thumb routines
@ ---------------------------------------------------------------------------
        .thumb

        .thumb_func
swi_bios_checksum:
        ldr     r0, =0xBAAE187F         @ the retail image's checksum
        movs    r1, #1
        movs    r3, #1
        lsls    r3, r3, #14
        bx      lr

@ SoundBias: SOUNDBIAS = 0x200 when r0 is non-zero, else 0.
        .thumb_func
swi_sound_bias:
        push    {r1, r3}
        ldr     r3, =REG_BASE + 0x88
        movs    r1, #0
        cmp     r0, #0
        beq     1f
        movs    r1, #0x80
        lsls    r1, r1, #2
1:      strh    r1, [r3]
        pop     {r1, r3}
        bx      lr
        .ltorg

@ The C routines take a pointer to the caller's r0-r3 and change them there.
        .macro  thumb_call name, fn
        .thumb_func
\name:
        push    {r0-r3, lr}
        mov     r0, sp
        bl      \fn
        pop     {r0-r3}
        pop     {r2}
        bx      r2
        .endm

        thumb_call swi_div, bios_div
        thumb_call swi_div_arm, bios_div_arm
        thumb_call swi_sqrt, bios_sqrt
        thumb_call swi_arctan, bios_arctan
        thumb_call swi_arctan2, bios_arctan2
        thumb_call swi_cpu_set, bios_cpu_set
        thumb_call swi_bit_unpack, bios_bit_unpack
        thumb_call swi_lz77_wram, bios_lz77_wram
        thumb_call swi_lz77_vram, bios_lz77_vram
        thumb_call swi_huff, bios_huff
        thumb_call swi_rl_wram, bios_rl_wram
        thumb_call swi_rl_vram, bios_rl_vram
        thumb_call swi_diff8_wram, bios_diff8_wram
        thumb_call swi_diff8_vram, bios_diff8_vram
        thumb_call swi_diff16, bios_diff16

        .arm
        .align  2
        .macro  arm_call name, fn
\name:
        stmfd   sp!, {r0-r3, lr}
        mov     r0, sp
        bl      \fn
        ldmfd   sp!, {r0-r3, lr}
        bx      lr
        .endm

        arm_call swi_bg_affine_set, bios_bg_affine_set
        arm_call swi_obj_affine_set, bios_obj_affine_set
        arm_call swi_midi_key_2_freq, bios_midi_key_2_freq
