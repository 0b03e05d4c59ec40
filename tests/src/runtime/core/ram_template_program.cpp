// The RAM templates image's routines as native RAM templates, written by
// hand exactly as the translator writes a template body: the live base read
// once, the resume switch over the nominal labels 0x03000000 + offset, the
// entry hook with the base, then per instruction its label, the guard against
// the live code and the frame of translated code. Every guest address is the
// base plus a constant; fetch wait states come from the row of the live
// region; nothing has a prefetch term. Transfers out of a template always go
// through dispatch.
#include "tests/src/runtime/core/ram_template_program.h"

#include <array>
#include <cstddef>

#include "tests/src/runtime/core/hand_lowering.h"

using namespace kvtest::lowering;

namespace {

// ---- Cycle terms by the live region ----
inline u32 s_wait(u32 pc, u32 thumb) {
    const u32 r = (pc >> 24) & 15u;
    return thumb ? g_runtime_waits.s16[r] : g_runtime_waits.s32[r];
}

}  // namespace

// ---- The template body ----
#define RT_BASE const u32 _ram_base = g_runtime_native_ram_base
#define RT_RESUME(...)                                     \
    if (g_runtime_resume_pc != 0) {                        \
        const u32 _resume = g_runtime_resume_pc;           \
        g_runtime_resume_pc = 0;                           \
        switch (_resume) { __VA_ARGS__ default: break; }   \
    }
#define RT_AT(offset) \
    case 0x03000000u + (offset): goto L_##offset;
#define RT_HOOK \
    if (g_runtime_fn_entry_hook != nullptr) g_runtime_fn_entry_hook(_ram_base)
// The guard: a changed instruction leaves through dispatch, uncharged.
#define RT_GUARD(offset, word, size)                                                  \
    if (!runtime_native_ram_instruction_matches(_ram_base + (offset), word, size)) { \
        g_cpu.R[15] = _ram_base + (offset);                                           \
        KORVANE_TAIL_DISPATCH(_ram_base + (offset));                                  \
    }
// The guard of a live-immediate MOV or ADD: the immediate field is free.
#define RT_GUARD_IMM(offset, word)                                                                  \
    if (!runtime_native_ram_instruction_matches_masked(_ram_base + (offset), word, 4, 0xFFFFF000u)) { \
        g_cpu.R[15] = _ram_base + (offset);                                                         \
        KORVANE_TAIL_DISPATCH(_ram_base + (offset));                                                \
    }
#define RT_FRAME(offset)                           \
    g_cpu.R[15] = _ram_base + (offset);            \
    if (runtime_should_yield()) return;            \
    if (g_runtime_insn_trace) runtime_insn_fp()
#define RT_DONE(next, cycles)            \
    g_cpu.R[15] = _ram_base + (next);    \
    runtime_tick(cycles)
// A store, with the question a template asks before it writes: whether it
// rewrites the instructions fetched after it, which it then leaves for
// through dispatch once the store is done.
#define RT_STORE(offset, next, thumb, address, bytes, store)                                          \
    {                                                                                                 \
        const u32 held = runtime_template_store(_ram_base + (offset), thumb, address, bytes);         \
        const u32 c = store;                                                                          \
        RT_DONE(next, c);                                                                             \
        if (held) KORVANE_TAIL_DISPATCH(_ram_base + (next));                                          \
    }
// Running past the last instruction.
#define RT_FALL_OFF(end)              \
    g_cpu.R[15] = _ram_base + (end);  \
    KORVANE_TAIL_DISPATCH(_ram_base + (end))

namespace kvtest {

// arm_scale: mov r2, #imm (live); add r1, r1, r2; add r1, r1, #imm (live);
// sub r3, pc, #8; ldr r12, literal; stmia r0, {r1, r3, r12}; bx lr.
void ram_aot_0() {
    static constexpr u8 kStore[] = {1, 3, 12};
    RT_BASE;
    RT_RESUME(RT_AT(4) RT_AT(8) RT_AT(12) RT_AT(16) RT_AT(20) RT_AT(24))
    RT_HOOK;
    RT_GUARD_IMM(0, 0xE3A02001u)
    RT_FRAME(0);
    { g_cpu.R[2] = runtime_native_arm_immediate(_ram_base + 0u); RT_DONE(4, s_wait(_ram_base + 0u, 0) + 1); }
L_4:
    RT_GUARD(4, 0xE0811002u, 4)
    RT_FRAME(4);
    { g_cpu.R[1] = g_cpu.R[1] + g_cpu.R[2]; RT_DONE(8, s_wait(_ram_base + 4u, 0) + 1); }
L_8:
    RT_GUARD_IMM(8, 0xE2811003u)
    RT_FRAME(8);
    {
        g_cpu.R[1] = g_cpu.R[1] + runtime_native_arm_immediate(_ram_base + 8u);
        RT_DONE(12, s_wait(_ram_base + 8u, 0) + 1);
    }
L_12:
    RT_GUARD(12, 0xE24F3008u, 4)
    RT_FRAME(12);
    { g_cpu.R[3] = (_ram_base + 20u) - 8u; RT_DONE(16, s_wait(_ram_base + 12u, 0) + 1); }
L_16:
    RT_GUARD(16, 0xE59FC004u, 4)
    RT_FRAME(16);
    { const u32 c = lower_ldr(_ram_base + 16u, 0, _ram_base + 28u, 12); RT_DONE(20, c); }
L_20:
    RT_GUARD(20, 0xE880100Au, 4)
    RT_FRAME(20);
    RT_STORE(20, 24, 0, g_cpu.R[0] & ~3u, 4u * sizeof kStore, lower_stm(_ram_base + 20u, 0, g_cpu.R[0], kStore))
L_24:
    RT_GUARD(24, 0xE12FFF1Eu, 4)
    RT_FRAME(24);
    lower_bx(s_wait(_ram_base + 24u, 0), g_cpu.R[14], true);
}

// thumb_mix: lsls r2, r1, #3; adds r2, r2, r1; mov r3, pc; ldr r1, literal;
// str r2, [r0]; str r3, [r0, #4]; str r1, [r0, #8]; bx lr.
void ram_aot_1() {
    RT_BASE;
    RT_RESUME(RT_AT(2) RT_AT(4) RT_AT(6) RT_AT(8) RT_AT(10) RT_AT(12) RT_AT(14))
    RT_HOOK;
    RT_GUARD(0, 0x00CAu, 2)
    RT_FRAME(0);
    {
        const u32 carry = (g_cpu.R[1] >> 29) & 1u;
        const u32 r = g_cpu.R[1] << 3;
        arm_set_nzc_logic(r, static_cast<int>(carry));
        g_cpu.R[2] = r;
        RT_DONE(2, s_wait(_ram_base + 0u, 1) + 1);
    }
L_2:
    RT_GUARD(2, 0x1852u, 2)
    RT_FRAME(2);
    {
        const u32 a = g_cpu.R[2], b = g_cpu.R[1], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[2] = r;
        RT_DONE(4, s_wait(_ram_base + 2u, 1) + 1);
    }
L_4:
    RT_GUARD(4, 0x467Bu, 2)
    RT_FRAME(4);
    { g_cpu.R[3] = _ram_base + 8u; RT_DONE(6, s_wait(_ram_base + 4u, 1) + 1); }
L_6:
    RT_GUARD(6, 0x4902u, 2)
    RT_FRAME(6);
    { const u32 c = lower_ldr(_ram_base + 6u, 1, ((_ram_base + 10u) & ~3u) + 8u, 1); RT_DONE(8, c); }
L_8:
    RT_GUARD(8, 0x6002u, 2)
    RT_FRAME(8);
    RT_STORE(8, 10, 1, (g_cpu.R[0]) & ~3u, 4u, lower_str(_ram_base + 8u, 1, g_cpu.R[0], g_cpu.R[2]))
L_10:
    RT_GUARD(10, 0x6043u, 2)
    RT_FRAME(10);
    RT_STORE(10, 12, 1, (g_cpu.R[0] + 4u) & ~3u, 4u, lower_str(_ram_base + 10u, 1, g_cpu.R[0] + 4u, g_cpu.R[3]))
L_12:
    RT_GUARD(12, 0x6081u, 2)
    RT_FRAME(12);
    RT_STORE(12, 14, 1, (g_cpu.R[0] + 8u) & ~3u, 4u, lower_str(_ram_base + 12u, 1, g_cpu.R[0] + 8u, g_cpu.R[1]))
L_14:
    RT_GUARD(14, 0x4770u, 2)
    RT_FRAME(14);
    lower_bx(s_wait(_ram_base + 14u, 1), g_cpu.R[14], true);
}

// arm_sum: add r3, r1, r2; eor r3, r3, r1, lsl #1; str r3, [r0];
// orr r3, r3, #0x100; str r3, [r0, #4]; bx lr.
void ram_aot_2() {
    RT_BASE;
    RT_RESUME(RT_AT(4) RT_AT(8) RT_AT(12) RT_AT(16) RT_AT(20))
    RT_HOOK;
    RT_GUARD(0, 0xE0813002u, 4)
    RT_FRAME(0);
    { g_cpu.R[3] = g_cpu.R[1] + g_cpu.R[2]; RT_DONE(4, s_wait(_ram_base + 0u, 0) + 1); }
L_4:
    RT_GUARD(4, 0xE0233081u, 4)
    RT_FRAME(4);
    { g_cpu.R[3] = g_cpu.R[3] ^ (g_cpu.R[1] << 1); RT_DONE(8, s_wait(_ram_base + 4u, 0) + 1); }
L_8:
    RT_GUARD(8, 0xE5803000u, 4)
    RT_FRAME(8);
    RT_STORE(8, 12, 0, (g_cpu.R[0]) & ~3u, 4u, lower_str(_ram_base + 8u, 0, g_cpu.R[0], g_cpu.R[3]))
L_12:
    RT_GUARD(12, 0xE3833C01u, 4)
    RT_FRAME(12);
    { g_cpu.R[3] = g_cpu.R[3] | 0x100u; RT_DONE(16, s_wait(_ram_base + 12u, 0) + 1); }
L_16:
    RT_GUARD(16, 0xE5803004u, 4)
    RT_FRAME(16);
    RT_STORE(16, 20, 0, (g_cpu.R[0] + 4u) & ~3u, 4u, lower_str(_ram_base + 16u, 0, g_cpu.R[0] + 4u, g_cpu.R[3]))
L_20:
    RT_GUARD(20, 0xE12FFF1Eu, 4)
    RT_FRAME(20);
    lower_bx(s_wait(_ram_base + 20u, 0), g_cpu.R[14], true);
}

// arm_sum_tail: str r3, [r0]; orr r3, r3, #0x100; str r3, [r0, #4]; bx lr.
void ram_aot_3() {
    RT_BASE;
    RT_RESUME(RT_AT(4) RT_AT(8) RT_AT(12))
    RT_HOOK;
    RT_GUARD(0, 0xE5803000u, 4)
    RT_FRAME(0);
    RT_STORE(0, 4, 0, (g_cpu.R[0]) & ~3u, 4u, lower_str(_ram_base + 0u, 0, g_cpu.R[0], g_cpu.R[3]))
L_4:
    RT_GUARD(4, 0xE3833C01u, 4)
    RT_FRAME(4);
    { g_cpu.R[3] = g_cpu.R[3] | 0x100u; RT_DONE(8, s_wait(_ram_base + 4u, 0) + 1); }
L_8:
    RT_GUARD(8, 0xE5803004u, 4)
    RT_FRAME(8);
    RT_STORE(8, 12, 0, (g_cpu.R[0] + 4u) & ~3u, 4u, lower_str(_ram_base + 8u, 0, g_cpu.R[0] + 4u, g_cpu.R[3]))
L_12:
    RT_GUARD(12, 0xE12FFF1Eu, 4)
    RT_FRAME(12);
    lower_bx(s_wait(_ram_base + 12u, 0), g_cpu.R[14], true);
}

// delay_check: cmp r0, #0; beq +16 (past the loop, outside the template).
void ram_aot_4() {
    RT_BASE;
    RT_RESUME(RT_AT(4))
    RT_HOOK;
    RT_GUARD(0, 0xE3500000u, 4)
    RT_FRAME(0);
    { const u32 a = g_cpu.R[0]; arm_set_nzcv_sub(a, 0, a); RT_DONE(4, s_wait(_ram_base + 0u, 0) + 1); }
L_4:
    RT_GUARD(4, 0x0A000001u, 4)
    RT_FRAME(4);
    if (!arm_cond_passes(0)) {
        RT_DONE(8, s_wait(_ram_base + 4u, 0) + 1);
    } else {
        g_cpu.R[15] = _ram_base + 16u;
        runtime_tick(s_wait(_ram_base + 4u, 0) + runtime_refill_cycles(_ram_base + 16u, 0) + 3);
        KORVANE_TAIL_DISPATCH(_ram_base + 16u);
    }
    RT_FALL_OFF(8);
}

// delay_loop: subs r0, r0, #1; bne back to its own entry. The branch lands
// before the first guard, so every pass compares both instructions again.
void ram_aot_5() {
    RT_BASE;
    RT_RESUME(RT_AT(4))
    RT_HOOK;
L_0:
    RT_GUARD(0, 0xE2500001u, 4)
    RT_FRAME(0);
    {
        const u32 a = g_cpu.R[0], r = a - 1;
        arm_set_nzcv_sub(a, 1, r);
        g_cpu.R[0] = r;
        RT_DONE(4, s_wait(_ram_base + 0u, 0) + 1);
    }
L_4:
    RT_GUARD(4, 0x1AFFFFFDu, 4)
    RT_FRAME(4);
    if (!arm_cond_passes(1)) {
        RT_DONE(8, s_wait(_ram_base + 4u, 0) + 1);
    } else {
        g_cpu.R[15] = _ram_base + 0u;
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_BRANCH, _ram_base + 4u, _ram_base + 0u, 0, 0);
        runtime_tick(s_wait(_ram_base + 4u, 0) + runtime_refill_cycles(_ram_base + 0u, 0) + 3);
        goto L_0;
    }
    RT_FALL_OFF(8);
}

// delay_return: bx lr. One instruction: the resume address is not read.
void ram_aot_6() {
    RT_BASE;
    RT_HOOK;
    RT_GUARD(0, 0xE12FFF1Eu, 4)
    RT_FRAME(0);
    lower_bx(s_wait(_ram_base + 0u, 0), g_cpu.R[14], true);
}

// park: b . returns with R[15] at itself on every pass, without dispatch.
void ram_aot_7() {
    RT_BASE;
    RT_HOOK;
    RT_GUARD(0, 0xEAFFFFFEu, 4)
    RT_FRAME(0);
    g_cpu.R[15] = _ram_base + 0u;
    runtime_tick(s_wait(_ram_base + 0u, 0) + runtime_refill_cycles(_ram_base + 0u, 0) + 3);
}

// call: mov r5, lr; bl +12 (the leaf). The BL is the template's last
// instruction: after a normal return the template dispatches the return
// address, which starts another template.
void ram_aot_8() {
    RT_BASE;
    RT_RESUME(RT_AT(4))
    RT_HOOK;
    RT_GUARD(0, 0xE1A0500Eu, 4)
    RT_FRAME(0);
    { g_cpu.R[5] = g_cpu.R[14]; RT_DONE(4, s_wait(_ram_base + 0u, 0) + 1); }
L_4:
    RT_GUARD(4, 0xEB000000u, 4)
    RT_FRAME(4);
    {
        const u32 target = _ram_base + 12u, ret = _ram_base + 8u;
        g_cpu.R[14] = ret;
        g_cpu.R[15] = target;
        runtime_call_push_return(ret);
        runtime_tick(s_wait(_ram_base + 4u, 0) + runtime_refill_cycles(target, 0) + 3);
        runtime_dispatch(target);
        if (g_cpu.R[15] != ret) {
            runtime_call_cancel_return(ret);
            return;
        }
        RT_DONE(8, 0);
    }
    RT_FALL_OFF(8);
}

// call_back: bx r5, in the return form like every BX of a template.
void ram_aot_9() {
    RT_BASE;
    RT_HOOK;
    RT_GUARD(0, 0xE12FFF15u, 4)
    RT_FRAME(0);
    lower_bx(s_wait(_ram_base + 0u, 0), g_cpu.R[5], true);
}

// leaf: add r3, r3, #imm (live); str r3, [r0]; bx lr.
void ram_aot_10() {
    RT_BASE;
    RT_RESUME(RT_AT(4) RT_AT(8))
    RT_HOOK;
    RT_GUARD_IMM(0, 0xE2833001u)
    RT_FRAME(0);
    {
        g_cpu.R[3] = g_cpu.R[3] + runtime_native_arm_immediate(_ram_base + 0u);
        RT_DONE(4, s_wait(_ram_base + 0u, 0) + 1);
    }
L_4:
    RT_GUARD(4, 0xE5803000u, 4)
    RT_FRAME(4);
    RT_STORE(4, 8, 0, (g_cpu.R[0]) & ~3u, 4u, lower_str(_ram_base + 4u, 0, g_cpu.R[0], g_cpu.R[3]))
L_8:
    RT_GUARD(8, 0xE12FFF1Eu, 4)
    RT_FRAME(8);
    lower_bx(s_wait(_ram_base + 8u, 0), g_cpu.R[14], true);
}

namespace {

template <size_t N>
constexpr std::array<u8, 4 * N> le_words(const u32 (&words)[N]) {
    std::array<u8, 4 * N> out{};
    for (size_t i = 0; i < 4 * N; ++i) out[i] = static_cast<u8>(words[i / 4] >> (8 * (i % 4)));
    return out;
}
template <size_t N>
constexpr std::array<u8, 2 * N> le_halves(const u16 (&halves)[N]) {
    std::array<u8, 2 * N> out{};
    for (size_t i = 0; i < 2 * N; ++i) out[i] = static_cast<u8>(halves[i / 2] >> (8 * (i % 2)));
    return out;
}

constexpr u32 kSumTail[] = {kSumWords[2], kSumWords[3], kSumWords[4], kSumWords[5]};
constexpr u32 kDelayCheck[] = {kDelayWords[0], kDelayWords[1]};
constexpr u32 kDelayLoop[] = {kDelayWords[2], kDelayWords[3]};
constexpr u32 kDelayReturn[] = {kDelayWords[4]};
constexpr u32 kPark[] = {kParkWord};
constexpr u32 kCall[] = {kCallWords[0], kCallWords[1]};
constexpr u32 kCallBack[] = {kCallWords[2]};
constexpr u32 kLeaf[] = {kCallWords[3], kCallWords[4], kCallWords[5]};

constexpr auto kScaleBytes = le_words(kScaleWords);
constexpr auto kMixBytes = le_halves(kMixHalves);
constexpr auto kSumBytes = le_words(kSumWords);
constexpr auto kTailBytes = le_words(kSumTail);
constexpr auto kCheckBytes = le_words(kDelayCheck);
constexpr auto kLoopBytes = le_words(kDelayLoop);
constexpr auto kReturnBytes = le_words(kDelayReturn);
constexpr auto kParkBytes = le_words(kPark);
constexpr auto kCallBytes = le_words(kCall);
constexpr auto kCallBackBytes = le_words(kCallBack);
constexpr auto kLeafBytes = le_words(kLeaf);
constexpr u32 kLeafMaskWords[] = {0xFFFFF000, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr auto kLeafMask = le_words(kLeafMaskWords);
// The live-immediate MOV at +0 and ADD at +8 compare without bits 0 to 11.
constexpr u32 kScaleMaskWords[] = {0xFFFFF000, 0xFFFFFFFF, 0xFFFFF000, 0xFFFFFFFF,
                                   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr auto kScaleMask = le_words(kScaleMaskWords);

const NativeRamTemplate kTemplates[] = {
    {kScaleBytes.data(), kScaleBytes.size(), 0, ram_aot_0, nullptr, kScaleMask.data()},
    {kMixBytes.data(), kMixBytes.size(), 1, ram_aot_1, nullptr, nullptr},
    {kSumBytes.data(), kSumBytes.size(), 0, ram_aot_2, nullptr, nullptr},
    {kTailBytes.data(), kTailBytes.size(), 0, ram_aot_3, nullptr, nullptr},
    {kCheckBytes.data(), kCheckBytes.size(), 0, ram_aot_4, nullptr, nullptr},
    {kLoopBytes.data(), kLoopBytes.size(), 0, ram_aot_5, nullptr, nullptr},
    {kReturnBytes.data(), kReturnBytes.size(), 0, ram_aot_6, nullptr, nullptr},
    {kParkBytes.data(), kParkBytes.size(), 0, ram_aot_7, nullptr, nullptr},
    {kCallBytes.data(), kCallBytes.size(), 0, ram_aot_8, nullptr, nullptr},
    {kCallBackBytes.data(), kCallBackBytes.size(), 0, ram_aot_9, nullptr, nullptr},
    {kLeafBytes.data(), kLeafBytes.size(), 0, ram_aot_10, nullptr, kLeafMask.data()},
};

// One row per instruction, by key (instruction * 2 + Thumb; a live immediate
// without its field), then the longer template first, then index and offset.
const NativeRamEntry kEntries[] = {
    {0x195ULL, 1, 0}, {0x30A5ULL, 1, 2}, {0x8CF7ULL, 1, 4}, {0x8EE1ULL, 1, 14}, {0x9205ULL, 1, 6},
    {0xC005ULL, 1, 8}, {0xC087ULL, 1, 10}, {0xC103ULL, 1, 12}, {0x14000002ULL, 4, 4}, {0x35FFFFFAULL, 5, 4},
    {0x1C0466102ULL, 2, 4}, {0x1C1022004ULL, 0, 4}, {0x1C1026004ULL, 2, 0}, {0x1C25FFE2AULL, 9, 0},
    {0x1C25FFE3CULL, 0, 24}, {0x1C25FFE3CULL, 2, 20}, {0x1C25FFE3CULL, 3, 12}, {0x1C25FFE3CULL, 10, 8},
    {0x1C25FFE3CULL, 6, 0}, {0x1C340A01CULL, 8, 0}, {0x1C49E6010ULL, 0, 12}, {0x1C4A00002ULL, 5, 0},
    {0x1C5022000ULL, 0, 8}, {0x1C5066000ULL, 10, 0}, {0x1C6A00000ULL, 4, 0}, {0x1C7067802ULL, 2, 12},
    {0x1C7067802ULL, 3, 4}, {0x1C7404000ULL, 0, 0}, {0x1CB006000ULL, 2, 8}, {0x1CB006000ULL, 3, 0},
    {0x1CB006000ULL, 10, 4}, {0x1CB006008ULL, 2, 16}, {0x1CB006008ULL, 3, 8}, {0x1CB3F8008ULL, 0, 16},
    {0x1D1002014ULL, 0, 20}, {0x1D5FFFFFCULL, 7, 0}, {0x1D6000000ULL, 8, 4},
};

const NativeProgram kProgram = {nullptr, 0, kTemplates, sizeof(kTemplates) / sizeof(kTemplates[0]),
                                kEntries, sizeof(kEntries) / sizeof(kEntries[0])};

}  // namespace

const NativeProgram& ram_template_program() { return kProgram; }

}  // namespace kvtest
