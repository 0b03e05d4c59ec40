// What the interpreter's operations share: the result of one executed
// operation, the barrel shifter, the register-file accessors and register
// banking. Not for use outside the interpreter.
#pragma once

#include <type_traits>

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

// ---- Register files. ----
//
// The interpreter runs on either of two register files with the same bank
// arrays: its own CPUState (registers `r`, a CPSR bit record and a `thumb`
// copy of T) or one with registers `R` and a plain PSR word `cpsr`, which
// holds only the N, Z, C, V, I, F, T and mode bits while the interpreter
// runs on it (the runtime's guest register file).

template <typename S>
inline constexpr bool kPsrRecord = std::is_same_v<std::remove_const_t<decltype(S::cpsr)>, CPSR>;

template <typename S>
inline auto& regs(S& s) {
    if constexpr (requires { s.r; }) {
        return s.r;
    } else {
        return s.R;
    }
}

inline constexpr u32 kPsrDefinedBits = kPsrN | kPsrZ | kPsrC | kPsrV | kPsrI | kPsrF | kPsrT | kPsrModeMask;

template <typename S>
inline u32 cpsr_word(const S& s) {
    if constexpr (kPsrRecord<S>) {
        return psr_word(s.cpsr);
    } else {
        return s.cpsr;
    }
}

// Takes only the defined bits of `word`; the Thumb state follows T.
template <typename S>
inline void set_cpsr_word(S& s, u32 word) {
    if constexpr (kPsrRecord<S>) {
        s.cpsr = cpsr_from_word(word);
        s.thumb = static_cast<u8>(s.cpsr.t);
    } else {
        s.cpsr = word & kPsrDefinedBits;
    }
}

template <typename S>
inline u32 cpsr_mode(const S& s) {
    if constexpr (kPsrRecord<S>) {
        return s.cpsr.mode;
    } else {
        return s.cpsr & kPsrModeMask;
    }
}

template <typename S>
inline u32 flag_c(const S& s) {
    if constexpr (kPsrRecord<S>) {
        return s.cpsr.c;
    } else {
        return (s.cpsr >> 29) & 1;
    }
}

template <typename S>
inline u32 flag_v(const S& s) {
    if constexpr (kPsrRecord<S>) {
        return s.cpsr.v;
    } else {
        return (s.cpsr >> 28) & 1;
    }
}

template <typename S>
inline bool thumb_state(const S& s) {
    if constexpr (kPsrRecord<S>) {
        return s.cpsr.t != 0;
    } else {
        return (s.cpsr & kPsrT) != 0;
    }
}

// N, Z, C, V as bits 3..0.
template <typename S>
inline u32 flags_nzcv(const S& s) {
    if constexpr (kPsrRecord<S>) {
        return (s.cpsr.n << 3) | (s.cpsr.z << 2) | (s.cpsr.c << 1) | s.cpsr.v;
    } else {
        return s.cpsr >> 28;
    }
}

// N and Z from a result (`negative` its sign, `zero` whether it is 0).
template <typename S>
inline void set_nz(S& s, u32 negative, bool zero) {
    if constexpr (kPsrRecord<S>) {
        s.cpsr.n = negative;
        s.cpsr.z = zero;
    } else {
        s.cpsr = (s.cpsr & ~(kPsrN | kPsrZ)) | (negative << 31) | (zero ? kPsrZ : 0);
    }
}

template <typename S>
inline void set_nz(S& s, u32 r) {
    set_nz(s, r >> 31, r == 0);
}

template <typename S>
inline void set_nzc(S& s, u32 r, u32 c) {
    if constexpr (kPsrRecord<S>) {
        set_nz(s, r);
        s.cpsr.c = c;
    } else {
        s.cpsr = (s.cpsr & ~(kPsrN | kPsrZ | kPsrC)) | (r & kPsrN) | (r == 0 ? kPsrZ : 0) | (c << 29);
    }
}

template <typename S>
inline void set_nzcv(S& s, u32 r, u32 c, u32 v) {
    if constexpr (kPsrRecord<S>) {
        set_nzc(s, r, c);
        s.cpsr.v = v;
    } else {
        s.cpsr = (s.cpsr & ~(kPsrN | kPsrZ | kPsrC | kPsrV)) | (r & kPsrN) | (r == 0 ? kPsrZ : 0) | (c << 29) |
                 (v << 28);
    }
}

template <typename S>
inline void set_thumb_state(S& s, u32 t) {
    if constexpr (kPsrRecord<S>) {
        s.cpsr.t = t;
        s.thumb = static_cast<u8>(t);
    } else {
        s.cpsr = (s.cpsr & ~kPsrT) | (t ? kPsrT : 0);
    }
}

// Moves r13/r14 (and r8-r12 to or from the FIQ bank) when a mode change
// crosses bank slots; User and System share slot 0 and switch without banking.
template <typename S>
inline void switch_banks(S& s, u32 old_mode, u32 new_mode) {
    const u32 from = bank_index(old_mode);
    const u32 to = bank_index(new_mode);
    if (from == to) return;
    auto& r = regs(s);
    s.bank_r13[from] = r[13];
    s.bank_r14[from] = r[14];
    u32* save = old_mode == kModeFiq ? s.fiq_r8_12 : s.usr_r8_12;
    for (int i = 0; i < 5; ++i) save[i] = r[8 + i];
    const u32* load = new_mode == kModeFiq ? s.fiq_r8_12 : s.usr_r8_12;
    for (int i = 0; i < 5; ++i) r[8 + i] = load[i];
    r[13] = s.bank_r13[to];
    r[14] = s.bank_r14[to];
}

// CPSR = SPSR of the current mode, with banking; nothing in User or System mode.
template <typename S>
inline void restore_cpsr_from_spsr(S& s) {
    const u32 old_mode = cpsr_mode(s);
    if (is_user_or_system(old_mode)) return;
    set_cpsr_word(s, s.spsr[bank_index(old_mode)]);
    switch_banks(s, old_mode, cpsr_mode(s));
}

// What a store-multiple writes for r15: pc + 12 (ARM), ((pc + 4) & ~2) + 4 (Thumb).
constexpr u32 stm_pc_store_value(const Instr& in) { return in.thumb ? ((in.pc + 4) & ~2u) + 4 : in.pc + 12; }

// restore_cpsr_from_spsr, then r15 = `new_pc` unmasked.
template <typename S>
inline void exception_return(S& s, u32 new_pc) {
    restore_cpsr_from_spsr(s);
    regs(s)[15] = new_pc;
}

}  // namespace armv4t::interp
