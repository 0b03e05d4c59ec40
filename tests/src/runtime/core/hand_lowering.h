// The inline parts of the instruction lowering that hand-translated code
// shares (the protocol kit's static functions and the native RAM templates),
// written the way the translator lowers them. Each memory helper returns the
// instruction's cycle sum; its N is read after the access from the row of the
// region the instruction runs in (pc >> 24), so a store to WAITCNT or to the
// memory control register already charges the fetch that follows it under
// the new setting, as the interpreter does. Outside the cartridge the
// prefetch term is zero.
#pragma once

#include <cstddef>

#include "src/runtime/core/runtime_arm.h"

namespace kvtest::lowering {

inline u32 ror32(u32 v, u32 n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

// Wait states of the non-sequential fetch after an instruction at pc (after
// a store), and of the sequential one (after a load: its internal cycle runs
// into the fetch).
inline u32 next_fetch_n(u32 pc, u32 thumb) {
    const u32 r = (pc >> 24) & 15u;
    return thumb ? g_runtime_waits.n16[r] : g_runtime_waits.n32[r];
}
inline u32 next_fetch_s(u32 pc, u32 thumb) {
    const u32 r = (pc >> 24) & 15u;
    return thumb ? g_runtime_waits.s16[r] : g_runtime_waits.s32[r];
}

// Single transfers. The loads write `rd` themselves (after the bus call).
inline u32 lower_ldr(u32 pc, u32 thumb, u32 a, u32 rd) {
    const u32 m = runtime_mem_cycles(a, 4, 0);
    const u32 p = runtime_prefetch_adjust(m + 1, a, pc, thumb);
    g_cpu.R[rd] = ror32(bus_read_u32(a & ~3u), 8 * (a & 3u));
    return next_fetch_s(pc, thumb) + m + 2 + p;
}
// A load from a literal pool in the cartridge: no prefetch term.
inline u32 lower_ldr_literal(u32 pc, u32 thumb, u32 a, u32 rd) {
    const u32 m = runtime_mem_cycles(a, 4, 0);
    g_cpu.R[rd] = bus_read_u32(a);
    return next_fetch_s(pc, thumb) + m + 2;
}
inline u32 lower_ldrh(u32 pc, u32 thumb, u32 a, u32 rd) {
    const u32 m = runtime_mem_cycles(a, 2, 0);
    const u32 p = runtime_prefetch_adjust(m + 1, a, pc, thumb);
    const u32 h = bus_read_u16(a & ~1u);
    g_cpu.R[rd] = (a & 1u) ? (h >> 8) | (h << 24) : h;
    return next_fetch_s(pc, thumb) + m + 2 + p;
}
inline u32 lower_ldrsh(u32 pc, u32 thumb, u32 a, u32 rd) {
    const u32 m = runtime_mem_cycles(a, 2, 0);
    const u32 p = runtime_prefetch_adjust(m + 1, a, pc, thumb);
    g_cpu.R[rd] = (a & 1u) ? static_cast<u32>(static_cast<i32>(static_cast<i8>(bus_read_u8(a))))
                           : static_cast<u32>(static_cast<i32>(static_cast<i16>(bus_read_u16(a))));
    return next_fetch_s(pc, thumb) + m + 2 + p;
}
inline u32 lower_str(u32 pc, u32 thumb, u32 a, u32 value) {
    const u32 m = runtime_mem_cycles(a, 4, 0);
    const u32 p = runtime_prefetch_adjust(m, a, pc, thumb);
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, a & ~3u, value, 4);
    bus_write_u32(a & ~3u, value);
    return next_fetch_n(pc, thumb) + m + 1 + p;
}
inline u32 lower_strh(u32 pc, u32 thumb, u32 a, u32 value) {
    const u32 m = runtime_mem_cycles(a, 2, 0);
    const u32 p = runtime_prefetch_adjust(m, a, pc, thumb);
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, a & ~1u, value & 0xFFFFu, 2);
    bus_write_u16(a & ~1u, static_cast<u16>(value));
    return next_fetch_n(pc, thumb) + m + 1 + p;
}

// Block transfers over the registers of `list` (ascending) from the lowest
// address; the prefetch term is formed after the last M, before the last
// transfer. They return the fetch + ΣM + 1 (+1 for loads) + P; writeback is the caller's.
template <size_t K>
u32 lower_stm(u32 pc, u32 thumb, u32 lowest, const u8 (&list)[K]) {
    u32 m = 0, p = 0;
    for (size_t i = 0; i < K; ++i) {
        const u32 a = (lowest + 4 * static_cast<u32>(i)) & ~3u;
        m += runtime_mem_cycles(a, 4, i > 0);
        if (i + 1 == K) p = runtime_prefetch_adjust(m, lowest & ~3u, pc, thumb);
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, a, g_cpu.R[list[i]], 4);
        bus_write_u32(a, g_cpu.R[list[i]]);
    }
    return next_fetch_n(pc, thumb) + m + 1 + p;
}
template <size_t K>
u32 lower_ldm(u32 pc, u32 thumb, u32 lowest, const u8 (&list)[K], u32* last = nullptr) {
    u32 m = 0, p = 0;
    for (size_t i = 0; i < K; ++i) {
        const u32 a = (lowest + 4 * static_cast<u32>(i)) & ~3u;
        m += runtime_mem_cycles(a, 4, i > 0);
        if (i + 1 == K) p = runtime_prefetch_adjust(m + 1, lowest & ~3u, pc, thumb);
        const u32 v = bus_read_u32(a);
        if (last != nullptr && i + 1 == K) *last = v;
        else g_cpu.R[list[i]] = v;
    }
    return next_fetch_s(pc, thumb) + m + 2 + p;
}

// Register-specified shifts (amount = Rs AND 0xFF) with their carry.
inline u32 shift_lsl_reg(u32 v, u32 amount, u32* carry) {
    if (amount == 0) return v;
    if (amount < 32) { *carry = (v >> (32 - amount)) & 1u; return v << amount; }
    *carry = amount == 32 ? (v & 1u) : 0u;
    return 0;
}
inline u32 shift_lsr_reg(u32 v, u32 amount, u32* carry) {
    if (amount == 0) return v;
    if (amount < 32) { *carry = (v >> (amount - 1)) & 1u; return v >> amount; }
    *carry = amount == 32 ? (v >> 31) : 0u;
    return 0;
}

inline u32 mul_x(u32 operand) { return runtime_mul_cycles(operand, 1, 0); }

// BX in its return form (`ret` set) or jump form, charged with the refill of
// the target's instruction set and region; `s` is the sequential fetch term.
inline void lower_bx(u32 s, u32 v, bool ret) {
    g_cpu.R[15] = v & ~1u;
    g_cpu.cpsr = (v & 1u) ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
    runtime_tick(s + runtime_refill_cycles(v & ~1u, v & 1u) + 3);
    if (ret && runtime_call_should_return(g_cpu.R[15])) return;
    runtime_dispatch_with_exchange(v);
}

}  // namespace kvtest::lowering
