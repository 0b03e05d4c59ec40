// What the interpreter's implementation files share: the result of one
// executed operation, the barrel shifter, register banking and the memory
// transfer executors (interpreter_memory.cpp). Not for use outside the
// interpreter.
#pragma once

#include "src/armv4t/cpu/bus.h"
#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace armv4t::interp {

// What an executed operation reports to the frame of `step`.
struct Effect {
    int status = 0;   // kStepContinue, kStepBranched or kStepExceptionReturn
    int cycles = 0;   // memory or multiplier cycles plus the prefetch correction
};

// The value of a shifter and its carry-out (0 or 1).
struct Shifted {
    u32 value;
    u32 carry;
};

constexpr u32 ror32(u32 v, u32 n) {
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

constexpr bool is_user_or_system(u32 mode) { return mode == kModeUser || mode == kModeSystem; }

// Shift by an amount taken from the encoding (0..31): LSR #0 and ASR #0 mean
// 32, ROR #0 is decoded as RRX; `c` is the current carry flag.
constexpr Shifted shift_by_immediate(u8 kind, u32 v, u32 amount, u32 c) {
    switch (kind) {
    case kShiftLsl:
        if (amount == 0) return {v, c};
        return {v << amount, (v >> (32 - amount)) & 1};
    case kShiftLsr:
        if (amount == 0) return {0, v >> 31};
        return {v >> amount, (v >> (amount - 1)) & 1};
    case kShiftAsr:
        if (amount == 0) return {static_cast<u32>(static_cast<i32>(v) >> 31), v >> 31};
        return {static_cast<u32>(static_cast<i32>(v) >> amount), (v >> (amount - 1)) & 1};
    case kShiftRor:
        if (amount == 0) return {v, c};
        return {ror32(v, amount), (v >> (amount - 1)) & 1};
    case kShiftRrx:
        return {(c << 31) | (v >> 1), v & 1};
    default:
        return {v, c};
    }
}

// Shift by the low byte of a register (0..255): amount 0 leaves value and
// carry alone; 32 and above shift everything out.
constexpr Shifted shift_by_register(u8 kind, u32 v, u32 amount, u32 c) {
    if (amount == 0 && kind != kShiftRrx) return {v, c};
    switch (kind) {
    case kShiftLsl:
        if (amount < 32) return {v << amount, (v >> (32 - amount)) & 1};
        return {0, amount == 32 ? (v & 1) : 0};
    case kShiftLsr:
        if (amount < 32) return {v >> amount, (v >> (amount - 1)) & 1};
        return {0, amount == 32 ? (v >> 31) : 0};
    case kShiftAsr:
        if (amount < 32) return {static_cast<u32>(static_cast<i32>(v) >> amount), (v >> (amount - 1)) & 1};
        return {static_cast<u32>(static_cast<i32>(v) >> 31), v >> 31};
    case kShiftRor: {
        const u32 r = ror32(v, amount);
        return {r, r >> 31};
    }
    case kShiftRrx:
        return {(c << 31) | (v >> 1), v & 1};
    default:
        return {v, c};
    }
}

// Moves r13/r14 (and r8-r12 to or from the FIQ bank) when a mode change
// crosses bank slots; User and System share slot 0 and switch without banking.
inline void switch_banks(CPUState& s, u32 old_mode, u32 new_mode) {
    const u32 from = bank_index(old_mode);
    const u32 to = bank_index(new_mode);
    if (from == to) return;
    s.bank_r13[from] = s.r[13];
    s.bank_r14[from] = s.r[14];
    u32* save = old_mode == kModeFiq ? s.fiq_r8_12 : s.usr_r8_12;
    for (int i = 0; i < 5; ++i) save[i] = s.r[8 + i];
    const u32* load = new_mode == kModeFiq ? s.fiq_r8_12 : s.usr_r8_12;
    for (int i = 0; i < 5; ++i) s.r[8 + i] = load[i];
    s.r[13] = s.bank_r13[to];
    s.r[14] = s.bank_r14[to];
}

// CPSR = SPSR of the current mode, with banking; nothing in User or System mode.
void restore_cpsr_from_spsr(CPUState& s);

// restore_cpsr_from_spsr, then r15 = `new_pc` unmasked.
void exception_return(CPUState& s, u32 new_pc);

// Memory transfers. `timed`: compute memory cycles and the prefetch
// correction (the caller wants a cycle count); otherwise the bus is asked for
// nothing but the data accesses.
Effect exec_single_transfer(CPUState& s, Bus& bus, const Instr& in, bool timed);  // ldr .. ldrsh
Effect exec_block_transfer(CPUState& s, Bus& bus, const Instr& in, bool timed);   // ldm, stm
Effect exec_swap(CPUState& s, Bus& bus, const Instr& in, bool timed);             // swp, swpb

}  // namespace armv4t::interp
