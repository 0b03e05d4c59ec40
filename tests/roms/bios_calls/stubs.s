@ call_arm / call_thumb(number, regs): load r0-r3 from regs[0..3], issue
@ "swi number" from ARM or Thumb code, and store r0-r3 back into regs.
        .syntax unified
        .text

        .arm
        .global call_arm
call_arm:
        push    {r4, lr}
        movs    r4, r1
        adr     r12, arm_stubs
        add     r12, r12, r0, lsl #3
        ldmia   r4, {r0-r3}
        mov     lr, pc
        bx      r12
        stmia   r4, {r0-r3}
        pop     {r4, lr}
        bx      lr

arm_stubs:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32
        swi     (\n << 16)
        bx      lr
        .endr

        .thumb
        .global call_thumb
        .thumb_func
call_thumb:
        push    {r4, r5, lr}
        movs    r4, r1
        lsls    r0, r0, #2
        ldr     r5, =thumb_stubs
        adds    r5, r5, r0
        ldmia   r4!, {r0-r3}
        bl      via_r5
        subs    r4, #16
        stmia   r4!, {r0-r3}
        pop     {r4, r5}
        pop     {r2}
        bx      r2

        .thumb_func
via_r5:
        bx      r5

        .align  2
        .thumb_func
thumb_stubs:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32
        swi     \n
        bx      lr
        .endr
        .ltorg
