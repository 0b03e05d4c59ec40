@ ARM listing for the decoder tests. Assembled and linked at 0x08000000; every
@ line that emits code ends with the text format_ir gives for it, without the
@ leading "<address> A ". "{.+N}" / "{.-N}" stand for this line's address
@ plus / minus N. Lines emitting several instructions separate texts by " | ".
    .syntax unified
    .arm
    .text

@ Data processing: every opcode, immediate and register operands, shifts.
    mov r0, #1                      @ mov r0,#0x1
    movs r0, #0xff000000            @ movs r0,#0xff000000
    mvn r1, #0                      @ mvn r1,#0x0
    and r0, r1, r2                  @ and r0,r1,r2
    eors r3, r4, r5, lsl #4         @ eors r3,r4,r5,lsl #4
    sub r6, r7, r8, lsr #32         @ sub r6,r7,r8,lsr #0
    rsb r9, r10, r11, asr r12       @ rsb r9,r10,r11,asr r12
    addne r0, r0, r1, ror #31       @ addne r0,r0,r1,ror #31
    adc r0, r1, r2, rrx             @ adc r0,r1,r2,rrx
    sbcs r2, r3, #0x3fc             @ sbcs r2,r3,#0x3fc
    rsc r4, r5, #255                @ rsc r4,r5,#0xff
    tst r0, #0x80000000             @ tsts r0,#0x80000000
    teq r1, r2                      @ teqs r1,r2
    cmp r3, r4, lsl r5              @ cmps r3,r4,lsl r5
    cmn r6, #1                      @ cmns r6,#0x1
    orrs r7, r8, r9                 @ orrs r7,r8,r9
    bic r10, r11, #0xf0             @ bic r10,r11,#0xf0
    movgt r12, sp, asr #1           @ movgt r12,r13,asr #1
    mvnsle r0, r1, lsr r2           @ mvnles r0,r1,lsr r2
    mov pc, lr                      @ mov r15,r14
    movs pc, lr                     @ movs r15,r14
    add pc, pc, r0, lsl #2          @ add r15,r15,r0,lsl #2

@ Status register transfers.
    mrs r0, cpsr                    @ mrs r0,cpsr
    mrs r1, spsr                    @ mrs r1,spsr
    msr cpsr_fc, r0                 @ msr cpsr_cf,r0
    msr spsr_f, #0xf0000000         @ msr spsr_f,#0xf0000000
    msr cpsr_c, #0x1f               @ msr cpsr_c,#0x1f
    msr spsr_fsxc, r2               @ msr spsr_cxsf,r2

@ Multiplies (long multiplies and swaps print their word).
    mul r0, r1, r2                  @ mul r0,r1,r2
    mulseq r3, r4, r5               @ muleqs r3,r4,r5
    mla r6, r7, r8, r9              @ mla r6,r7,r8,r9
    umull r0, r1, r2, r3            @ umull raw=0xe0810392
    umlal r0, r1, r2, r3            @ umlal raw=0xe0a10392
    smull r0, r1, r2, r3            @ smull raw=0xe0c10392
    smlals r0, r1, r2, r3           @ smlals raw=0xe0f10392
    swp r0, r1, [r2]                @ swp raw=0xe1020091
    swpb r3, r4, [r5]               @ swpb raw=0xe1453094

@ Branches and SWI.
    b .+8                           @ b {.+8}
    bl .-4                          @ bl {.-4}
    bne .                           @ bne {.+0}
    blgt .+0x1000                   @ blgt {.+0x1000}
    bx lr                           @ bx r14
    bxeq r3                         @ bxeq r3
    swi 0x123456                    @ swi #0x123456
    swine 0                         @ swine #0x0

@ Single data transfers.
    ldr r0, [r1]                    @ ldr r0,[r1]
    ldr r0, [r1, #4]!               @ ldr r0,[r1,#0x4]!
    ldr r0, [r1], -r2               @ ldr r0,[r1],-r2
    str r2, [r1, #-4095]            @ str r2,[r1,#-0xfff]
    ldrb r3, [r4], #1               @ ldrb r3,[r4],#0x1
    strb r5, [r6, r7, lsl #2]       @ strb r5,[r6,+r7]
    ldr r8, [r9, -r10, rrx]!        @ ldr r8,[r9,-r10]!
    ldrt r0, [r1], #4               @ ldr r0,[r1],#0x4
    ldr pc, [sp], #4                @ ldr r15,[r13],#0x4
    ldr r0, [pc, #8]                @ ldr r0,[r15,#0x8]
    ldr r0, [r1], #0                @ ldr r0,[r1]

@ Halfword and signed transfers.
    ldrh r0, [r1, #2]               @ ldrh r0,[r1,#0x2]
    strh r2, [r3], #-6              @ strh r2,[r3],#-0x6
    ldrsb r4, [r5, r6]              @ ldrsb r4,[r5,+r6]
    ldrsh r7, [r8, -r9]!            @ ldrsh r7,[r8,-r9]!
    ldrhne r10, [r11, #255]         @ ldrhne r10,[r11,#0xff]
    .word 0xe1d0f0d0                @ ldrsb r15,[r0]

@ Block transfers.
    ldmia sp!, {r4, r5, pc}         @ ldm r13!,{r4,r5,r15}
    stmdb sp!, {r0-r3, lr}          @ stm r13!,{r0,r1,r2,r3,r14}
    ldmib r0, {r1}                  @ ldm r0,{r1}
    stmda r2!, {r3, r12}            @ stm r2!,{r3,r12}
    ldmia r0, {r1, pc}^             @ ldm r0^,{r1,r15}
    stmia r0, {r1}^                 @ stm r0^,{r1}

@ Undefined encodings.
    .word 0xe7900010                @ UND raw=0xe7900010
    .word 0x1c000000                @ UNDne raw=0x1c000000
    .word 0xe00000d0                @ UND raw=0xe00000d0
    .word 0xe6000010                @ UND raw=0xe6000010
    cdp p1, 0, c0, c0, c0, 0        @ UND raw=0xee000100
    ldc p1, c0, [r0]                @ UND raw=0xed900100
    mcr p15, 0, r0, c1, c0, 0       @ UND raw=0xee010f10
