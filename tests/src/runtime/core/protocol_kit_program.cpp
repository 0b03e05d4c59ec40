// The protocol kit image translated by hand, exactly as the translator
// writes its output: one native function per straight run of guest code,
// every instruction in the same frame (g_cpu.R[15], yield check, fingerprint,
// semantics, g_cpu.R[15] = next, tick), resumable at every instruction but the
// first, control leaving through dispatch, direct calls and returns.
// Cartridge code reads its wait states from g_runtime_waits at run time.
#include "tests/src/runtime/core/protocol_kit_program.h"

#include "tests/src/runtime/core/hand_lowering.h"

using namespace kvtest::lowering;

namespace {

// ---- Cycle terms of cartridge code (region 8) ----
inline u32 s_arm() { return g_runtime_waits.s32[8]; }
inline u32 s_thumb() { return g_runtime_waits.s16[8]; }

}  // namespace

// ---- The frame ----
#define KIT_HOOK(entry) \
    if (g_runtime_fn_entry_hook != nullptr) g_runtime_fn_entry_hook(entry)
#define KIT_RESUME(...)                                   \
    if (g_runtime_resume_pc != 0) {                        \
        const u32 resume = g_runtime_resume_pc;            \
        g_runtime_resume_pc = 0;                           \
        switch (resume) { __VA_ARGS__ default: break; }    \
    }
#define KIT_AT(pc) \
    case pc:       \
        goto L_##pc;
#define KIT_FRAME(pc)                      \
    g_cpu.R[15] = pc;                      \
    if (runtime_should_yield()) return;    \
    if (g_runtime_insn_trace) runtime_insn_fp()
#define KIT_INSN(pc) \
    L_##pc : KIT_FRAME(pc)
#define KIT_DONE(next, cycles) \
    g_cpu.R[15] = next;        \
    runtime_tick(cycles)
// A conditional instruction that fails: steps 1 to 3 ran; S + 1.
#define KIT_COND(cond, next, s)                           \
    if (!arm_cond_passes(cond)) {                         \
        KIT_DONE(next, (s) + 1);                          \
    } else


extern "C" {
void gf_afunc_08001050();
void gf_tfunc_0800119A();
}

// main: the set-up run, falls off into `frame`.
extern "C" void gf_afunc_08001000() {
    KIT_RESUME(KIT_AT(0x08001004) KIT_AT(0x08001008) KIT_AT(0x0800100C) KIT_AT(0x08001010) KIT_AT(0x08001014)
               KIT_AT(0x08001018) KIT_AT(0x0800101C) KIT_AT(0x08001020) KIT_AT(0x08001024) KIT_AT(0x08001028)
               KIT_AT(0x0800102C) KIT_AT(0x08001030) KIT_AT(0x08001034) KIT_AT(0x08001038) KIT_AT(0x0800103C)
               KIT_AT(0x08001040) KIT_AT(0x08001044) KIT_AT(0x08001048) KIT_AT(0x0800104C))
    KIT_HOOK(0x08001000);
    KIT_FRAME(0x08001000);
    { const u32 c = lower_ldr_literal(0x08001000, 0, 0x08001130, 0); KIT_DONE(0x08001004, c); }
    KIT_INSN(0x08001004);
    { const u32 c = lower_ldr_literal(0x08001004, 0, 0x08001134, 1); KIT_DONE(0x08001008, c); }
    KIT_INSN(0x08001008);
    { const u32 c = lower_str(0x08001008, 0, g_cpu.R[1], g_cpu.R[0]); KIT_DONE(0x0800100C, c); }
    KIT_INSN(0x0800100C);
    { g_cpu.R[4] = 0x04000000; KIT_DONE(0x08001010, s_arm() + 1); }
    KIT_INSN(0x08001010);
    { const u32 c = lower_ldr_literal(0x08001010, 0, 0x08001138, 0); KIT_DONE(0x08001014, c); }
    KIT_INSN(0x08001014);
    { const u32 c = lower_strh(0x08001014, 0, g_cpu.R[4], g_cpu.R[0]); KIT_DONE(0x08001018, c); }
    KIT_INSN(0x08001018);
    { g_cpu.R[0] = 8; KIT_DONE(0x0800101C, s_arm() + 1); }
    KIT_INSN(0x0800101C);
    { const u32 c = lower_strh(0x0800101C, 0, g_cpu.R[4] + 4, g_cpu.R[0]); KIT_DONE(0x08001020, c); }
    KIT_INSN(0x08001020);
    { g_cpu.R[5] = g_cpu.R[4] + 0x200; KIT_DONE(0x08001024, s_arm() + 1); }
    KIT_INSN(0x08001024);
    { g_cpu.R[0] = 1; KIT_DONE(0x08001028, s_arm() + 1); }
    KIT_INSN(0x08001028);
    { const u32 c = lower_strh(0x08001028, 0, g_cpu.R[5], g_cpu.R[0]); KIT_DONE(0x0800102C, c); }
    KIT_INSN(0x0800102C);
    { const u32 c = lower_strh(0x0800102C, 0, g_cpu.R[5] + 8, g_cpu.R[0]); KIT_DONE(0x08001030, c); }
    KIT_INSN(0x08001030);
    { const u32 c = lower_ldr_literal(0x08001030, 0, 0x0800113C, 0); KIT_DONE(0x08001034, c); }
    KIT_INSN(0x08001034);
    { const u32 c = lower_strh(0x08001034, 0, g_cpu.R[5] + 4, g_cpu.R[0]); KIT_DONE(0x08001038, c); }
    KIT_INSN(0x08001038);
    { g_cpu.R[6] = 0x02000000; KIT_DONE(0x0800103C, s_arm() + 1); }
    KIT_INSN(0x0800103C);
    { g_cpu.R[7] = 0; KIT_DONE(0x08001040, s_arm() + 1); }
    KIT_INSN(0x08001040);
    { const u32 c = lower_ldr_literal(0x08001040, 0, 0x08001140, 1); KIT_DONE(0x08001044, c); }
    KIT_INSN(0x08001044);
    { const u32 c = lower_ldr_literal(0x08001044, 0, 0x08001144, 0); KIT_DONE(0x08001048, c); }
    KIT_INSN(0x08001048);
    { const u32 c = lower_str(0x08001048, 0, g_cpu.R[1], g_cpu.R[0]); KIT_DONE(0x0800104C, c); }
    KIT_INSN(0x0800104C);
    { const u32 c = lower_strh(0x0800104C, 0, g_cpu.R[5] - 0xFE, g_cpu.R[0]); KIT_DONE(0x08001050, c); }
    g_cpu.R[15] = 0x08001050;
    runtime_dispatch(0x08001050);
}

// frame: a single ARM BL; neither reads nor clears the resume address.
extern "C" void gf_afunc_08001050() {
    KIT_HOOK(0x08001050);
    KIT_FRAME(0x08001050);
    g_cpu.R[14] = 0x08001054;
    g_cpu.R[15] = 0x08001090;
    runtime_call_push_return(0x08001054);
    runtime_tick(s_arm() + runtime_refill_cycles(0x08001090, 0) + 3);
    runtime_dispatch(0x08001090);
    if (g_cpu.R[15] != 0x08001054) {
        runtime_call_cancel_return(0x08001054);
        return;
    }
    KIT_DONE(0x08001054, 0);
    g_cpu.R[15] = 0x08001054;
    runtime_dispatch(0x08001054);
}

// The interworking call of thumb_work: MOV LR, PC then BX in its jump form.
extern "C" void gf_afunc_08001054() {
    KIT_RESUME(KIT_AT(0x08001058) KIT_AT(0x0800105C))
    KIT_HOOK(0x08001054);
    KIT_FRAME(0x08001054);
    { const u32 c = lower_ldr_literal(0x08001054, 0, 0x08001148, 0); KIT_DONE(0x08001058, c); }
    KIT_INSN(0x08001058);
    { g_cpu.R[14] = 0x08001060; KIT_DONE(0x0800105C, s_arm() + 1); }
    KIT_INSN(0x0800105C);
    lower_bx(s_arm(), g_cpu.R[0], false);
}

// Saves the flags, plots the frame's pixel in the timer's colour, then
// VBlankIntrWait.
extern "C" void gf_afunc_08001060() {
    KIT_RESUME(KIT_AT(0x08001064) KIT_AT(0x08001068) KIT_AT(0x0800106C) KIT_AT(0x08001070) KIT_AT(0x08001074)
               KIT_AT(0x08001078))
    KIT_HOOK(0x08001060);
    KIT_FRAME(0x08001060);
    { g_cpu.R[0] = runtime_mrs_cpsr(); KIT_DONE(0x08001064, s_arm() + 1); }
    KIT_INSN(0x08001064);
    { const u32 c = lower_str(0x08001064, 0, g_cpu.R[6] + 12, g_cpu.R[0]); KIT_DONE(0x08001068, c); }
    KIT_INSN(0x08001068);
    { g_cpu.R[0] = 0x06000000; KIT_DONE(0x0800106C, s_arm() + 1); }
    KIT_INSN(0x0800106C);
    { g_cpu.R[0] = g_cpu.R[0] + (g_cpu.R[7] << 9); KIT_DONE(0x08001070, s_arm() + 1); }
    KIT_INSN(0x08001070);
    { const u32 c = lower_ldr(0x08001070, 0, g_cpu.R[4] + 0x100, 1); KIT_DONE(0x08001074, c); }
    KIT_INSN(0x08001074);
    { const u32 c = lower_strh(0x08001074, 0, g_cpu.R[0], g_cpu.R[1]); KIT_DONE(0x08001078, c); }
    KIT_INSN(0x08001078);
    g_cpu.R[15] = 0x0800107C;
    runtime_swi(0x050000);
}

// Counts the frame and loops to `frame` while frames remain.
extern "C" void gf_afunc_0800107C() {
    KIT_RESUME(KIT_AT(0x08001080) KIT_AT(0x08001084) KIT_AT(0x08001088))
    KIT_HOOK(0x0800107C);
    KIT_FRAME(0x0800107C);
    { g_cpu.R[7] = g_cpu.R[7] + 1; KIT_DONE(0x08001080, s_arm() + 1); }
    KIT_INSN(0x08001080);
    { const u32 c = lower_str(0x08001080, 0, g_cpu.R[6], g_cpu.R[7]); KIT_DONE(0x08001084, c); }
    KIT_INSN(0x08001084);
    { const u32 a = g_cpu.R[7], r = a - 8; arm_set_nzcv_sub(a, 8, r); KIT_DONE(0x08001088, s_arm() + 1); }
    KIT_INSN(0x08001088);
    KIT_COND(3, 0x0800108C, s_arm()) {
        g_cpu.R[15] = 0x08001050;
        runtime_tick(s_arm() + runtime_refill_cycles(0x08001050, 0) + 3);
        gf_afunc_08001050();
        return;
    }
    g_cpu.R[15] = 0x0800108C;
    runtime_dispatch(0x0800108C);
}

// park: B . loops in place. Every pass ticks with its refill, leaves for
// dispatch when an interrupt handler the tick ran returned elsewhere, reports
// its idle back-edge and comes round to its own frame, whose yield check ends
// it.
extern "C" void gf_afunc_0800108C() {
    KIT_HOOK(0x0800108C);
    KIT_INSN(0x0800108C);
    g_cpu.R[15] = 0x0800108C;
    runtime_tick(s_arm() + runtime_refill_cycles(0x0800108C, 0) + 3);
    if (g_cpu.R[15] != 0x0800108C) {
        runtime_dispatch(g_cpu.R[15]);
        return;
    }
    runtime_idle_backedge(0x0800108C);
    goto L_0x0800108C;
}

// arm_work: odd load, register-shift carries, early-ending multiplies, block
// transfers, a failing condition and a trip to IRQ mode through MSR.
extern "C" void gf_afunc_08001090() {
    static constexpr u8 kPush[] = {4, 5, 6, 7, 8, 14};
    static constexpr u8 kStore[] = {1, 2, 3, 4, 5, 8};
    static constexpr u8 kLoad[] = {1, 2, 3};
    KIT_RESUME(KIT_AT(0x08001094) KIT_AT(0x08001098) KIT_AT(0x0800109C) KIT_AT(0x080010A0) KIT_AT(0x080010A4)
               KIT_AT(0x080010A8) KIT_AT(0x080010AC) KIT_AT(0x080010B0) KIT_AT(0x080010B4) KIT_AT(0x080010B8)
               KIT_AT(0x080010BC) KIT_AT(0x080010C0) KIT_AT(0x080010C4) KIT_AT(0x080010C8) KIT_AT(0x080010CC)
               KIT_AT(0x080010D0) KIT_AT(0x080010D4) KIT_AT(0x080010D8) KIT_AT(0x080010DC) KIT_AT(0x080010E0)
               KIT_AT(0x080010E4) KIT_AT(0x080010E8) KIT_AT(0x080010EC))
    KIT_HOOK(0x08001090);
    KIT_FRAME(0x08001090);
    {
        const u32 base = g_cpu.R[13] - 24;
        const u32 c = lower_stm(0x08001090, 0, base, kPush);
        g_cpu.R[13] = base;
        KIT_DONE(0x08001094, c);
    }
    KIT_INSN(0x08001094);
    { g_cpu.R[0] = 0x03000000; KIT_DONE(0x08001098, s_arm() + 1); }
    KIT_INSN(0x08001098);
    { const u32 c = lower_ldr(0x08001098, 0, g_cpu.R[0] + 0x101, 1); KIT_DONE(0x0800109C, c); }
    KIT_INSN(0x0800109C);
    { g_cpu.R[3] = g_cpu.R[7] + 31; KIT_DONE(0x080010A0, s_arm() + 1); }
    KIT_INSN(0x080010A0);
    {
        u32 carry = cpsr_c();
        const u32 r = shift_lsl_reg(g_cpu.R[1], g_cpu.R[3] & 0xFF, &carry);
        arm_set_nzc_logic(r, static_cast<int>(carry));
        g_cpu.R[4] = r;
        KIT_DONE(0x080010A4, s_arm() + 2);
    }
    KIT_INSN(0x080010A4);
    { g_cpu.R[8] = runtime_mrs_cpsr(); KIT_DONE(0x080010A8, s_arm() + 1); }
    KIT_INSN(0x080010A8);
    {
        u32 carry = cpsr_c();
        const u32 r = shift_lsr_reg(g_cpu.R[1], g_cpu.R[3] & 0xFF, &carry);
        arm_set_nzc_logic(r, static_cast<int>(carry));
        g_cpu.R[5] = r;
        KIT_DONE(0x080010AC, s_arm() + 2);
    }
    KIT_INSN(0x080010AC);
    { g_cpu.R[2] = runtime_mrs_cpsr(); KIT_DONE(0x080010B0, s_arm() + 1); }
    KIT_INSN(0x080010B0);
    { g_cpu.R[8] = g_cpu.R[8] ^ (g_cpu.R[2] >> 4); KIT_DONE(0x080010B4, s_arm() + 1); }
    KIT_INSN(0x080010B4);
    {
        const u32 x = mul_x(g_cpu.R[3]);
        const u32 p = runtime_prefetch_adjust(x, 0, 0x080010B4, 0);
        g_cpu.R[2] = g_cpu.R[1] * g_cpu.R[3];
        KIT_DONE(0x080010B8, s_arm() + 1 + x + p);
    }
    KIT_INSN(0x080010B8);
    {
        const u32 x = mul_x(g_cpu.R[1]);
        const u32 p = runtime_prefetch_adjust(x, 0, 0x080010B8, 0);
        g_cpu.R[3] = g_cpu.R[7] * g_cpu.R[1];
        KIT_DONE(0x080010BC, s_arm() + 1 + x + p);
    }
    KIT_INSN(0x080010BC);
    { g_cpu.R[0] = g_cpu.R[6] + 16; KIT_DONE(0x080010C0, s_arm() + 1); }
    KIT_INSN(0x080010C0);
    { const u32 c = lower_stm(0x080010C0, 0, g_cpu.R[0], kStore); KIT_DONE(0x080010C4, c); }
    KIT_INSN(0x080010C4);
    { const u32 c = lower_ldm(0x080010C4, 0, g_cpu.R[0], kLoad); KIT_DONE(0x080010C8, c); }
    KIT_INSN(0x080010C8);
    { const u32 a = g_cpu.R[7], r = a - 100; arm_set_nzcv_sub(a, 100, r); KIT_DONE(0x080010CC, s_arm() + 1); }
    KIT_INSN(0x080010CC);
    KIT_COND(8, 0x080010D0, s_arm()) {
        g_cpu.R[1] = g_cpu.R[1] + 1;
        KIT_DONE(0x080010D0, s_arm() + 1);
    }
    KIT_INSN(0x080010D0);
    { g_cpu.R[0] = runtime_mrs_cpsr(); KIT_DONE(0x080010D4, s_arm() + 1); }
    KIT_INSN(0x080010D4);
    { g_cpu.R[1] = g_cpu.R[0] | 0x92; KIT_DONE(0x080010D8, s_arm() + 1); }
    KIT_INSN(0x080010D8);
    { g_cpu.R[1] = g_cpu.R[1] & ~0x0Du; KIT_DONE(0x080010DC, s_arm() + 1); }
    KIT_INSN(0x080010DC);
    { runtime_msr_cpsr(g_cpu.R[1], 1); KIT_DONE(0x080010E0, s_arm() + 1); }
    KIT_INSN(0x080010E0);
    { g_cpu.R[2] = g_cpu.R[13]; KIT_DONE(0x080010E4, s_arm() + 1); }
    KIT_INSN(0x080010E4);
    { runtime_msr_cpsr(g_cpu.R[0], 1); KIT_DONE(0x080010E8, s_arm() + 1); }
    KIT_INSN(0x080010E8);
    { const u32 c = lower_str(0x080010E8, 0, g_cpu.R[6] + 40, g_cpu.R[2]); KIT_DONE(0x080010EC, c); }
    KIT_INSN(0x080010EC);
    { g_cpu.R[0] = 20; KIT_DONE(0x080010F0, s_arm() + 1); }
    g_cpu.R[15] = 0x080010F0;
    runtime_dispatch(0x080010F0);
}

// delay: a counting loop back to its own entry (an idle-loop candidate: no
// store, no call), then arm_work's epilogue and its return.
extern "C" void gf_afunc_080010F0() {
    static constexpr u8 kPop[] = {4, 5, 6, 7, 8, 14};
    KIT_RESUME(KIT_AT(0x080010F4) KIT_AT(0x080010F8) KIT_AT(0x080010FC))
    KIT_HOOK(0x080010F0);
    KIT_INSN(0x080010F0);
    { const u32 a = g_cpu.R[0], r = a - 1; arm_set_nzcv_sub(a, 1, r); g_cpu.R[0] = r; KIT_DONE(0x080010F4, s_arm() + 1); }
    KIT_INSN(0x080010F4);
    KIT_COND(1, 0x080010F8, s_arm()) {
        g_cpu.R[15] = 0x080010F0;
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x080010F4, 0x080010F0, 0, 0);
        runtime_tick(s_arm() + runtime_refill_cycles(0x080010F0, 0) + 3);
        runtime_idle_backedge(0x080010F0);
        goto L_0x080010F0;
    }
    KIT_INSN(0x080010F8);
    {
        const u32 c = lower_ldm(0x080010F8, 0, g_cpu.R[13], kPop);
        g_cpu.R[13] = g_cpu.R[13] + 24;
        KIT_DONE(0x080010FC, c);
    }
    KIT_INSN(0x080010FC);
    lower_bx(s_arm(), g_cpu.R[14], true);
}

// irq_handler: acknowledges, reports to the BIOS flags and counts.
extern "C" void gf_afunc_08001100() {
    KIT_RESUME(KIT_AT(0x08001104) KIT_AT(0x08001108) KIT_AT(0x0800110C) KIT_AT(0x08001110) KIT_AT(0x08001114)
               KIT_AT(0x08001118) KIT_AT(0x0800111C) KIT_AT(0x08001120) KIT_AT(0x08001124) KIT_AT(0x08001128)
               KIT_AT(0x0800112C))
    KIT_HOOK(0x08001100);
    KIT_FRAME(0x08001100);
    { g_cpu.R[3] = g_cpu.R[0] + 0x200; KIT_DONE(0x08001104, s_arm() + 1); }
    KIT_INSN(0x08001104);
    { const u32 c = lower_ldr(0x08001104, 0, g_cpu.R[3], 1); KIT_DONE(0x08001108, c); }
    KIT_INSN(0x08001108);
    { g_cpu.R[1] = g_cpu.R[1] & (g_cpu.R[1] >> 16); KIT_DONE(0x0800110C, s_arm() + 1); }
    KIT_INSN(0x0800110C);
    { const u32 c = lower_strh(0x0800110C, 0, g_cpu.R[3] + 2, g_cpu.R[1]); KIT_DONE(0x08001110, c); }
    KIT_INSN(0x08001110);
    { const u32 c = lower_ldrh(0x08001110, 0, g_cpu.R[0] - 8, 2); KIT_DONE(0x08001114, c); }
    KIT_INSN(0x08001114);
    { g_cpu.R[2] = g_cpu.R[2] | g_cpu.R[1]; KIT_DONE(0x08001118, s_arm() + 1); }
    KIT_INSN(0x08001118);
    { const u32 c = lower_strh(0x08001118, 0, g_cpu.R[0] - 8, g_cpu.R[2]); KIT_DONE(0x0800111C, c); }
    KIT_INSN(0x0800111C);
    { const u32 c = lower_ldr_literal(0x0800111C, 0, 0x0800114C, 3); KIT_DONE(0x08001120, c); }
    KIT_INSN(0x08001120);
    { const u32 c = lower_ldr(0x08001120, 0, g_cpu.R[3], 2); KIT_DONE(0x08001124, c); }
    KIT_INSN(0x08001124);
    { g_cpu.R[2] = g_cpu.R[2] + 1; KIT_DONE(0x08001128, s_arm() + 1); }
    KIT_INSN(0x08001128);
    { const u32 c = lower_str(0x08001128, 0, g_cpu.R[3], g_cpu.R[2]); KIT_DONE(0x0800112C, c); }
    KIT_INSN(0x0800112C);
    lower_bx(s_arm(), g_cpu.R[14], true);
}

// thumb_work: odd halfword loads and store, shifts by 32, the Thumb BL pair.
extern "C" void gf_tfunc_08001154() {
    static constexpr u8 kPush[] = {4, 14};
    KIT_RESUME(KIT_AT(0x08001156) KIT_AT(0x08001158) KIT_AT(0x0800115A) KIT_AT(0x0800115C) KIT_AT(0x0800115E)
               KIT_AT(0x08001160) KIT_AT(0x08001162) KIT_AT(0x08001164) KIT_AT(0x08001166) KIT_AT(0x08001168)
               KIT_AT(0x0800116A))
    KIT_HOOK(0x08001154);
    KIT_FRAME(0x08001154);
    {
        const u32 base = g_cpu.R[13] - 8;
        const u32 c = lower_stm(0x08001154, 1, base, kPush);
        g_cpu.R[13] = base;
        KIT_DONE(0x08001156, c);
    }
    KIT_INSN(0x08001156);
    { const u32 c = lower_ldr_literal(0x08001156, 1, 0x080011BC, 0); KIT_DONE(0x08001158, c); }
    KIT_INSN(0x08001158);
    { g_cpu.R[1] = 0; arm_set_nzc_logic(0, static_cast<int>(cpsr_c())); KIT_DONE(0x0800115A, s_thumb() + 1); }
    KIT_INSN(0x0800115A);
    { const u32 c = lower_ldrh(0x0800115A, 1, g_cpu.R[0] + g_cpu.R[1], 2); KIT_DONE(0x0800115C, c); }
    KIT_INSN(0x0800115C);
    { const u32 c = lower_ldrsh(0x0800115C, 1, g_cpu.R[0] + g_cpu.R[1], 3); KIT_DONE(0x0800115E, c); }
    KIT_INSN(0x0800115E);
    { const u32 c = lower_strh(0x0800115E, 1, g_cpu.R[0] + 4, g_cpu.R[2]); KIT_DONE(0x08001160, c); }
    KIT_INSN(0x08001160);
    { const u32 carry = g_cpu.R[2] >> 31; g_cpu.R[2] = 0; arm_set_nzc_logic(0, static_cast<int>(carry)); KIT_DONE(0x08001162, s_thumb() + 1); }
    KIT_INSN(0x08001162);
    {
        const u32 carry = g_cpu.R[3] >> 31;
        const u32 r = carry ? 0xFFFFFFFFu : 0u;
        g_cpu.R[3] = r;
        arm_set_nzc_logic(r, static_cast<int>(carry));
        KIT_DONE(0x08001164, s_thumb() + 1);
    }
    KIT_INSN(0x08001164);
    { const u32 c = lower_str(0x08001164, 1, g_cpu.R[6] + 64, g_cpu.R[2]); KIT_DONE(0x08001166, c); }
    KIT_INSN(0x08001166);
    { const u32 c = lower_str(0x08001166, 1, g_cpu.R[6] + 68, g_cpu.R[3]); KIT_DONE(0x08001168, c); }
    KIT_INSN(0x08001168);
    { g_cpu.R[14] = 0x0800116C; KIT_DONE(0x0800116A, s_thumb() + 1); }
    KIT_INSN(0x0800116A);
    {
        const u32 target = (g_cpu.R[14] + 0x48) & ~1u;
        g_cpu.R[14] = 0x0800116C | 1u;
        g_cpu.R[15] = target;
        runtime_call_push_return(0x0800116C);
        runtime_tick(s_thumb() + runtime_refill_cycles(target, 1) + 3);
        runtime_dispatch(target);
        if (g_cpu.R[15] != 0x0800116C) {
            runtime_call_cancel_return(0x0800116C);
            return;
        }
        KIT_DONE(0x0800116C, 0);
    }
    g_cpu.R[15] = 0x0800116C;
    runtime_dispatch(0x0800116C);
}

// The switch idiom: index * 4, the table address from its literal word, the
// table word, MOV pc.
extern "C" void gf_tfunc_0800116C() {
    KIT_RESUME(KIT_AT(0x0800116E) KIT_AT(0x08001170) KIT_AT(0x08001172) KIT_AT(0x08001174) KIT_AT(0x08001176)
               KIT_AT(0x08001178))
    KIT_HOOK(0x0800116C);
    KIT_FRAME(0x0800116C);
    { g_cpu.R[0] = 3; arm_set_nzc_logic(3, static_cast<int>(cpsr_c())); KIT_DONE(0x0800116E, s_thumb() + 1); }
    KIT_INSN(0x0800116E);
    { const u32 r = g_cpu.R[0] & g_cpu.R[7]; arm_set_nzc_logic(r, static_cast<int>(cpsr_c())); g_cpu.R[0] = r; KIT_DONE(0x08001170, s_thumb() + 1); }
    KIT_INSN(0x08001170);
    {
        const u32 carry = (g_cpu.R[0] >> 30) & 1u;
        const u32 r = g_cpu.R[0] << 2;
        arm_set_nzc_logic(r, static_cast<int>(carry));
        g_cpu.R[0] = r;
        KIT_DONE(0x08001172, s_thumb() + 1);
    }
    KIT_INSN(0x08001172);
    { const u32 c = lower_ldr_literal(0x08001172, 1, 0x0800117C, 1); KIT_DONE(0x08001174, c); }
    KIT_INSN(0x08001174);
    { const u32 a = g_cpu.R[0], b = g_cpu.R[1], r = a + b; arm_set_nzcv_add(a, b, r); g_cpu.R[0] = r; KIT_DONE(0x08001176, s_thumb() + 1); }
    KIT_INSN(0x08001176);
    { const u32 c = lower_ldr(0x08001176, 1, g_cpu.R[0], 0); KIT_DONE(0x08001178, c); }
    KIT_INSN(0x08001178);
    g_cpu.R[15] = g_cpu.R[0] & ~1u;
    runtime_tick(s_thumb() + runtime_refill_cycles(g_cpu.R[15], 1) + 3);
    runtime_dispatch(g_cpu.R[15]);
}

// Case 0 and case 1 of the switch, found through the table.
extern "C" void gf_autojt_08001180_00() {
    KIT_RESUME(KIT_AT(0x08001192))
    KIT_HOOK(0x08001190);
    KIT_FRAME(0x08001190);
    { g_cpu.R[4] = 10; arm_set_nzc_logic(10, static_cast<int>(cpsr_c())); KIT_DONE(0x08001192, s_thumb() + 1); }
    KIT_INSN(0x08001192);
    g_cpu.R[15] = 0x0800119A;
    runtime_tick(s_thumb() + runtime_refill_cycles(0x0800119A, 1) + 3);
    gf_tfunc_0800119A();
}

extern "C" void gf_autojt_08001180_01() {
    KIT_RESUME(KIT_AT(0x08001196))
    KIT_HOOK(0x08001194);
    KIT_FRAME(0x08001194);
    { g_cpu.R[4] = 20; arm_set_nzc_logic(20, static_cast<int>(cpsr_c())); KIT_DONE(0x08001196, s_thumb() + 1); }
    KIT_INSN(0x08001196);
    g_cpu.R[15] = 0x0800119A;
    runtime_tick(s_thumb() + runtime_refill_cycles(0x0800119A, 1) + 3);
    gf_tfunc_0800119A();
}

// join: Thumb MUL after an overflowing add (C and V stay), then BX PC to ARM.
extern "C" void gf_tfunc_0800119A() {
    KIT_RESUME(KIT_AT(0x0800119C) KIT_AT(0x0800119E) KIT_AT(0x080011A0) KIT_AT(0x080011A2) KIT_AT(0x080011A4)
               KIT_AT(0x080011A6) KIT_AT(0x080011A8))
    KIT_HOOK(0x0800119A);
    KIT_FRAME(0x0800119A);
    { const u32 c = lower_str(0x0800119A, 1, g_cpu.R[6] + 72, g_cpu.R[4]); KIT_DONE(0x0800119C, c); }
    KIT_INSN(0x0800119C);
    { g_cpu.R[4] = 1; arm_set_nzc_logic(1, static_cast<int>(cpsr_c())); KIT_DONE(0x0800119E, s_thumb() + 1); }
    KIT_INSN(0x0800119E);
    {
        const u32 carry = (g_cpu.R[4] >> 1) & 1u;
        const u32 r = g_cpu.R[4] << 31;
        arm_set_nzc_logic(r, static_cast<int>(carry));
        g_cpu.R[4] = r;
        KIT_DONE(0x080011A0, s_thumb() + 1);
    }
    KIT_INSN(0x080011A0);
    { const u32 a = g_cpu.R[4], r = a - 1; arm_set_nzcv_sub(a, 1, r); g_cpu.R[4] = r; KIT_DONE(0x080011A2, s_thumb() + 1); }
    KIT_INSN(0x080011A2);
    { const u32 a = g_cpu.R[4], r = a + 1; arm_set_nzcv_add(a, 1, r); g_cpu.R[4] = r; KIT_DONE(0x080011A4, s_thumb() + 1); }
    KIT_INSN(0x080011A4);
    { g_cpu.R[1] = 3; arm_set_nzc_logic(3, static_cast<int>(cpsr_c())); KIT_DONE(0x080011A6, s_thumb() + 1); }
    KIT_INSN(0x080011A6);
    {
        const u32 x = mul_x(g_cpu.R[1]);
        const u32 p = runtime_prefetch_adjust(x, 0, 0x080011A6, 1);
        const u32 r = g_cpu.R[4] * g_cpu.R[1];
        g_cpu.R[1] = r;
        arm_set_nz(r);
        KIT_DONE(0x080011A8, s_thumb() + 1 + x + p);
    }
    KIT_INSN(0x080011A8);
    g_cpu.R[15] = 0x080011AC;
    g_cpu.cpsr &= ~CPSR_T_BIT;
    runtime_tick(s_thumb() + runtime_refill_cycles(0x080011AC, 0) + 3);
    runtime_dispatch_with_exchange(0x080011AC);
}

// The ARM tail of thumb_work: epilogue and return to the ARM caller.
extern "C" void gf_afunc_080011AC() {
    static constexpr u8 kPop[] = {4, 14};
    KIT_RESUME(KIT_AT(0x080011B0))
    KIT_HOOK(0x080011AC);
    KIT_FRAME(0x080011AC);
    {
        const u32 c = lower_ldm(0x080011AC, 0, g_cpu.R[13], kPop);
        g_cpu.R[13] = g_cpu.R[13] + 8;
        KIT_DONE(0x080011B0, c);
    }
    KIT_INSN(0x080011B0);
    lower_bx(s_arm(), g_cpu.R[14], true);
}

// thumb_leaf: PUSH {lr} ... POP {pc}.
extern "C" void gf_tfunc_080011B4() {
    static constexpr u8 kPush[] = {14};
    static constexpr u8 kPop[] = {15};
    KIT_RESUME(KIT_AT(0x080011B6) KIT_AT(0x080011B8))
    KIT_HOOK(0x080011B4);
    KIT_FRAME(0x080011B4);
    {
        const u32 base = g_cpu.R[13] - 4;
        const u32 c = lower_stm(0x080011B4, 1, base, kPush);
        g_cpu.R[13] = base;
        KIT_DONE(0x080011B6, c);
    }
    KIT_INSN(0x080011B6);
    { g_cpu.R[2] = 5; arm_set_nzc_logic(5, static_cast<int>(cpsr_c())); KIT_DONE(0x080011B8, s_thumb() + 1); }
    KIT_INSN(0x080011B8);
    {
        u32 v = 0;
        const u32 c = lower_ldm(0x080011B8, 1, g_cpu.R[13], kPop, &v);
        g_cpu.R[15] = v & ~1u;
        g_cpu.R[13] = g_cpu.R[13] + 4;
        runtime_tick(c + runtime_refill_cycles(g_cpu.R[15], 1) + 2);
        if (runtime_call_should_return(g_cpu.R[15])) return;
        runtime_dispatch(g_cpu.R[15]);
    }
}


// priv_compare: CMP with Rd = 15. In a privileged mode it returns the status
// from the SPSR, as the interpreter does; in User and System mode it is an
// ordinary compare.
extern "C" void gf_afunc_080011C0() {
    KIT_RESUME(KIT_AT(0x080011C4))
    KIT_HOOK(0x080011C0);
    KIT_FRAME(0x080011C0);
    {
        const u32 mode = g_cpu.cpsr & CPSR_MODE_MASK;
        if (mode == ARM_MODE_USR || mode == ARM_MODE_SYS) {
            arm_set_nzcv_sub(g_cpu.R[0], g_cpu.R[0], 0);
        } else {
            runtime_restore_cpsr_from_spsr();
        }
        KIT_DONE(0x080011C4, s_arm() + 1);
    }
    KIT_INSN(0x080011C4);
    { g_cpu.R[1] = 1; KIT_DONE(0x080011C8, s_arm() + 1); }
    g_cpu.R[15] = 0x080011C8;
    runtime_dispatch(0x080011C8);
}

extern "C" void gf_afunc_080011C8() {
    KIT_HOOK(0x080011C8);
    KIT_FRAME(0x080011C8);
    g_cpu.R[15] = 0x080011C8;
    runtime_tick(s_arm() + runtime_refill_cycles(0x080011C8, 0) + 3);
}

namespace kvtest {

namespace {

constexpr DispatchEntry row(u32 pc, u8 thumb, u8 resumable, RuntimeGuestFn fn) {
    return DispatchEntry{pc, thumb, resumable, 0, fn};
}

// One row per instruction, in address order; entry rows are not resumable.
const DispatchEntry kRows[] = {
    row(0x08001000, 0, 0, gf_afunc_08001000), row(0x08001004, 0, 1, gf_afunc_08001000),
    row(0x08001008, 0, 1, gf_afunc_08001000), row(0x0800100C, 0, 1, gf_afunc_08001000),
    row(0x08001010, 0, 1, gf_afunc_08001000), row(0x08001014, 0, 1, gf_afunc_08001000),
    row(0x08001018, 0, 1, gf_afunc_08001000), row(0x0800101C, 0, 1, gf_afunc_08001000),
    row(0x08001020, 0, 1, gf_afunc_08001000), row(0x08001024, 0, 1, gf_afunc_08001000),
    row(0x08001028, 0, 1, gf_afunc_08001000), row(0x0800102C, 0, 1, gf_afunc_08001000),
    row(0x08001030, 0, 1, gf_afunc_08001000), row(0x08001034, 0, 1, gf_afunc_08001000),
    row(0x08001038, 0, 1, gf_afunc_08001000), row(0x0800103C, 0, 1, gf_afunc_08001000),
    row(0x08001040, 0, 1, gf_afunc_08001000), row(0x08001044, 0, 1, gf_afunc_08001000),
    row(0x08001048, 0, 1, gf_afunc_08001000), row(0x0800104C, 0, 1, gf_afunc_08001000),
    row(0x08001050, 0, 0, gf_afunc_08001050),
    row(0x08001054, 0, 0, gf_afunc_08001054), row(0x08001058, 0, 1, gf_afunc_08001054),
    row(0x0800105C, 0, 1, gf_afunc_08001054),
    row(0x08001060, 0, 0, gf_afunc_08001060), row(0x08001064, 0, 1, gf_afunc_08001060),
    row(0x08001068, 0, 1, gf_afunc_08001060), row(0x0800106C, 0, 1, gf_afunc_08001060),
    row(0x08001070, 0, 1, gf_afunc_08001060), row(0x08001074, 0, 1, gf_afunc_08001060),
    row(0x08001078, 0, 1, gf_afunc_08001060),
    row(0x0800107C, 0, 0, gf_afunc_0800107C), row(0x08001080, 0, 1, gf_afunc_0800107C),
    row(0x08001084, 0, 1, gf_afunc_0800107C), row(0x08001088, 0, 1, gf_afunc_0800107C),
    row(0x0800108C, 0, 0, gf_afunc_0800108C),
    row(0x08001090, 0, 0, gf_afunc_08001090), row(0x08001094, 0, 1, gf_afunc_08001090),
    row(0x08001098, 0, 1, gf_afunc_08001090), row(0x0800109C, 0, 1, gf_afunc_08001090),
    row(0x080010A0, 0, 1, gf_afunc_08001090), row(0x080010A4, 0, 1, gf_afunc_08001090),
    row(0x080010A8, 0, 1, gf_afunc_08001090), row(0x080010AC, 0, 1, gf_afunc_08001090),
    row(0x080010B0, 0, 1, gf_afunc_08001090), row(0x080010B4, 0, 1, gf_afunc_08001090),
    row(0x080010B8, 0, 1, gf_afunc_08001090), row(0x080010BC, 0, 1, gf_afunc_08001090),
    row(0x080010C0, 0, 1, gf_afunc_08001090), row(0x080010C4, 0, 1, gf_afunc_08001090),
    row(0x080010C8, 0, 1, gf_afunc_08001090), row(0x080010CC, 0, 1, gf_afunc_08001090),
    row(0x080010D0, 0, 1, gf_afunc_08001090), row(0x080010D4, 0, 1, gf_afunc_08001090),
    row(0x080010D8, 0, 1, gf_afunc_08001090), row(0x080010DC, 0, 1, gf_afunc_08001090),
    row(0x080010E0, 0, 1, gf_afunc_08001090), row(0x080010E4, 0, 1, gf_afunc_08001090),
    row(0x080010E8, 0, 1, gf_afunc_08001090), row(0x080010EC, 0, 1, gf_afunc_08001090),
    row(0x080010F0, 0, 0, gf_afunc_080010F0), row(0x080010F4, 0, 1, gf_afunc_080010F0),
    row(0x080010F8, 0, 1, gf_afunc_080010F0), row(0x080010FC, 0, 1, gf_afunc_080010F0),
    row(0x08001100, 0, 0, gf_afunc_08001100), row(0x08001104, 0, 1, gf_afunc_08001100),
    row(0x08001108, 0, 1, gf_afunc_08001100), row(0x0800110C, 0, 1, gf_afunc_08001100),
    row(0x08001110, 0, 1, gf_afunc_08001100), row(0x08001114, 0, 1, gf_afunc_08001100),
    row(0x08001118, 0, 1, gf_afunc_08001100), row(0x0800111C, 0, 1, gf_afunc_08001100),
    row(0x08001120, 0, 1, gf_afunc_08001100), row(0x08001124, 0, 1, gf_afunc_08001100),
    row(0x08001128, 0, 1, gf_afunc_08001100), row(0x0800112C, 0, 1, gf_afunc_08001100),
    row(0x08001154, 1, 0, gf_tfunc_08001154), row(0x08001156, 1, 1, gf_tfunc_08001154),
    row(0x08001158, 1, 1, gf_tfunc_08001154), row(0x0800115A, 1, 1, gf_tfunc_08001154),
    row(0x0800115C, 1, 1, gf_tfunc_08001154), row(0x0800115E, 1, 1, gf_tfunc_08001154),
    row(0x08001160, 1, 1, gf_tfunc_08001154), row(0x08001162, 1, 1, gf_tfunc_08001154),
    row(0x08001164, 1, 1, gf_tfunc_08001154), row(0x08001166, 1, 1, gf_tfunc_08001154),
    row(0x08001168, 1, 1, gf_tfunc_08001154), row(0x0800116A, 1, 1, gf_tfunc_08001154),
    row(0x0800116C, 1, 0, gf_tfunc_0800116C), row(0x0800116E, 1, 1, gf_tfunc_0800116C),
    row(0x08001170, 1, 1, gf_tfunc_0800116C), row(0x08001172, 1, 1, gf_tfunc_0800116C),
    row(0x08001174, 1, 1, gf_tfunc_0800116C), row(0x08001176, 1, 1, gf_tfunc_0800116C),
    row(0x08001178, 1, 1, gf_tfunc_0800116C),
    row(0x08001190, 1, 0, gf_autojt_08001180_00), row(0x08001192, 1, 1, gf_autojt_08001180_00),
    row(0x08001194, 1, 0, gf_autojt_08001180_01), row(0x08001196, 1, 1, gf_autojt_08001180_01),
    row(0x0800119A, 1, 0, gf_tfunc_0800119A), row(0x0800119C, 1, 1, gf_tfunc_0800119A),
    row(0x0800119E, 1, 1, gf_tfunc_0800119A), row(0x080011A0, 1, 1, gf_tfunc_0800119A),
    row(0x080011A2, 1, 1, gf_tfunc_0800119A), row(0x080011A4, 1, 1, gf_tfunc_0800119A),
    row(0x080011A6, 1, 1, gf_tfunc_0800119A), row(0x080011A8, 1, 1, gf_tfunc_0800119A),
    row(0x080011AC, 0, 0, gf_afunc_080011AC), row(0x080011B0, 0, 1, gf_afunc_080011AC),
    row(0x080011B4, 1, 0, gf_tfunc_080011B4), row(0x080011B6, 1, 1, gf_tfunc_080011B4),
    row(0x080011B8, 1, 1, gf_tfunc_080011B4),
    row(0x080011C0, 0, 0, gf_afunc_080011C0), row(0x080011C4, 0, 1, gf_afunc_080011C0),
    row(0x080011C8, 0, 0, gf_afunc_080011C8),
};

const NativeProgram kProgram = {kRows, sizeof(kRows) / sizeof(kRows[0]), nullptr, 0, nullptr, 0};

}  // namespace

const NativeProgram& protocol_kit_program() { return kProgram; }

std::vector<KitTranslation>& kit_translations() {
    static std::vector<KitTranslation> translations;
    return translations;
}

namespace {

const bool kHandRegistered = [] {
    kit_translations().push_back({"Hand", &kProgram, gf_afunc_0800108C, gf_afunc_08001090, false});
    return true;
}();

}  // namespace

}  // namespace kvtest
