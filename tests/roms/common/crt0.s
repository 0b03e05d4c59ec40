@ Start-up code shared by every image the project builds.
@ 0x000: branch over the cartridge header (the header tool fills 0x004-0x0BF).
@ Then: stacks for IRQ, supervisor and system mode, .data copied from ROM to
@ IWRAM, .bss cleared, and main called in system mode (ARM or Thumb).
        .section .crt0, "ax"
        .arm
        .global _start
_start:
        b       start
        .space  0xBC, 0             @ header area 0x04-0xBF

start:
        mov     r0, #0x12           @ IRQ mode
        msr     cpsr_c, r0
        ldr     sp, =0x03007FA0
        mov     r0, #0x13           @ supervisor mode
        msr     cpsr_c, r0
        ldr     sp, =0x03007FE0
        mov     r0, #0x1F           @ system mode
        msr     cpsr_c, r0
        ldr     sp, =0x03007F00

        ldr     r0, =__data_load
        ldr     r1, =__data_start
        ldr     r2, =__data_end
1:      cmp     r1, r2
        ldrlo   r3, [r0], #4
        strlo   r3, [r1], #4
        blo     1b

        ldr     r1, =__bss_start
        ldr     r2, =__bss_end
        mov     r3, #0
2:      cmp     r1, r2
        strlo   r3, [r1], #4
        blo     2b

        ldr     r0, =main
        mov     lr, pc
        bx      r0
3:      b       3b
        .pool
