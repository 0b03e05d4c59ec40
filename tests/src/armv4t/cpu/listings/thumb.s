@ Thumb listing for the decoder tests. Assembled and linked at 0x08000000;
@ every line that emits code ends with the text format_ir gives for it,
@ without the leading "<address> T ". "{.+N}" / "{.-N}" stand for this line's
@ address plus / minus N. Lines emitting several instructions (BL) separate
@ their texts by " | ".
    .syntax unified
    .thumb
    .text
    .align 2

@ Format 1: shift by immediate.
    lsls r1, r2, #3                 @ movs r1,r2,lsl #3
    lsrs r0, r1, #32                @ movs r0,r1,lsr #0
    asrs r7, r6, #1                 @ movs r7,r6,asr #1
    movs r0, r1                     @ movs r0,r1
@ Format 2: add/subtract.
    adds r0, r1, r2                 @ adds r0,r1,r2
    subs r3, r4, r5                 @ subs r3,r4,r5
    subs r3, r4, #7                 @ subs r3,r4,#0x7
    adds r5, r6, #1                 @ adds r5,r6,#0x1
@ Format 3: move/compare/add/subtract immediate.
    movs r0, #255                   @ movs r0,#0xff
    cmp r1, #1                      @ cmps r1,#0x1
    adds r2, #16                    @ adds r2,r2,#0x10
    subs r7, #128                   @ subs r7,r7,#0x80
@ Format 4: ALU operations.
    ands r0, r1                     @ ands r0,r0,r1
    eors r2, r3                     @ eors r2,r2,r3
    lsls r0, r1                     @ movs r0,r0,lsl r1
    lsrs r2, r3                     @ movs r2,r2,lsr r3
    asrs r4, r5                     @ movs r4,r4,asr r5
    adcs r6, r7                     @ adcs r6,r6,r7
    sbcs r0, r7                     @ sbcs r0,r0,r7
    rors r1, r2                     @ movs r1,r1,ror r2
    tst r3, r4                      @ tsts r3,r4
    negs r2, r1                     @ rsbs r2,r1,#0x0
    cmp r0, r1                      @ cmps r0,r1
    cmn r5, r6                      @ cmns r5,r6
    orrs r7, r0                     @ orrs r7,r7,r0
    muls r2, r1, r2                 @ muls r2,r2,r1
    bics r3, r4                     @ bics r3,r3,r4
    mvns r5, r6                     @ mvns r5,r6
@ Format 5: hi-register operations and BX.
    add r8, sp                      @ add r8,r8,r13
    add r0, r8                      @ add r0,r0,r8
    cmp r8, r0                      @ cmps r8,r0
    mov r8, r0                      @ mov r8,r0
    mov pc, lr                      @ mov r15,r14
    add pc, r0                      @ add r15,r15,r0
    bx lr                           @ bx r14
    bx r3                           @ bx r3
@ Format 6: PC-relative load.
    ldr r0, [pc, #4]                @ ldr r0,[r15,#0x4]
    ldr r7, [pc, #1020]             @ ldr r7,[r15,#0x3fc]
@ Format 7: load/store with register offset.
    str r0, [r1, r2]                @ str r0,[r1,+r2]
    strb r3, [r4, r5]               @ strb r3,[r4,+r5]
    ldr r6, [r7, r0]                @ ldr r6,[r7,+r0]
    ldrb r1, [r2, r3]               @ ldrb r1,[r2,+r3]
@ Format 8: halfword and sign-extended loads with register offset.
    strh r0, [r1, r2]               @ strh r0,[r1,+r2]
    ldrh r3, [r4, r5]               @ ldrh r3,[r4,+r5]
    ldrsb r6, [r7, r0]              @ ldrsb r6,[r7,+r0]
    ldrsh r1, [r2, r3]              @ ldrsh r1,[r2,+r3]
@ Format 9: load/store with immediate offset.
    str r0, [r1, #4]                @ str r0,[r1,#0x4]
    ldr r0, [r1, #124]              @ ldr r0,[r1,#0x7c]
    strb r0, [r1, #1]               @ strb r0,[r1,#0x1]
    ldrb r0, [r1, #31]              @ ldrb r0,[r1,#0x1f]
    ldr r2, [r3]                    @ ldr r2,[r3]
@ Format 10: halfword load/store.
    strh r0, [r1, #2]               @ strh r0,[r1,#0x2]
    ldrh r0, [r1, #62]              @ ldrh r0,[r1,#0x3e]
@ Format 11: SP-relative load/store.
    str r2, [sp, #4]                @ str r2,[r13,#0x4]
    ldr r7, [sp, #1020]             @ ldr r7,[r13,#0x3fc]
@ Format 12: load address.
    add r2, pc, #4                  @ add r2,r15,#0x4
    add r2, sp, #1020               @ add r2,r13,#0x3fc
@ Format 13: add offset to SP.
    add sp, #508                    @ add r13,r13,#0x1fc
    sub sp, #4                      @ sub r13,r13,#0x4
@ Format 14: push/pop.
    push {r4-r7}                    @ stm r13!,{r4,r5,r6,r7}
    push {r0, lr}                   @ stm r13!,{r0,r14}
    pop {pc}                        @ ldm r13!,{r15}
    pop {r0, r1}                    @ ldm r13!,{r0,r1}
@ Format 15: multiple load/store.
    stmia r3!, {r0-r2}              @ stm r3!,{r0,r1,r2}
    ldmia r7!, {r0}                 @ ldm r7!,{r0}
@ Format 16: conditional branch.
    beq .                           @ beq {.+0}
    bne .+8                         @ bne {.+8}
    bgt .-4                         @ bgt {.-4}
    ble .+200                       @ ble {.+0xc8}
@ Format 17: software interrupt.
    swi 5                           @ swi #0x5
    swi 255                         @ swi #0xff
@ Format 18: unconditional branch.
    b .+2                           @ b {.+2}
    b .-2044                        @ b {.-0x7fc}
@ Format 19: long branch with link, two halves.
    bl .+0x1000                     @ bl.hi {.+4} | bl.lo 0x00000000
    bl .-0x2000                     @ bl.hi {.-0x2ffc} | bl.lo 0x00000000
@ Condition 14 and the undefined spaces.
    .hword 0xde00                   @ b {.+4}
    .hword 0xe800                   @ UND raw=0x0000e800
    .hword 0xb100                   @ UND raw=0x0000b100
    .hword 0xbe00                   @ UND raw=0x0000be00
