// Condition checks, barrel shifter, flag setters, MRS/MSR with register
// banking, and User-bank register access. Each touches only g_cpu.
#include "src/runtime/core/runtime_arm.h"

namespace {

inline void set_carry(u32 c) { g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_C_BIT) | (c ? CPSR_C_BIT : 0u); }

// Byte mask of the MSR field bits c, x, s, f.
inline u32 msr_mask(u32 fields) {
    u32 mask = 0;
    for (u32 i = 0; i < 4; ++i)
        if (fields & (1u << i)) mask |= 0xFFu << (8 * i);
    return mask;
}

inline bool is_fiq(u32 mode) { return mode == ARM_MODE_FIQ; }

}  // namespace

extern "C" {

int arm_cond_passes(u32 cond) { return armv4t::cond_passes_cpsr(cond, g_cpu.cpsr); }

u32 arm_shift_lsl(u32 value, u32 amount, int sc) {
    if (amount == 0) return value;
    u32 result, c;
    if (amount < 32) { result = value << amount; c = (value >> (32 - amount)) & 1u; }
    else if (amount == 32) { result = 0; c = value & 1u; }
    else { result = 0; c = 0; }
    if (sc) set_carry(c);
    return result;
}

u32 arm_shift_lsr(u32 value, u32 amount, int sc) {
    if (amount == 0) return value;
    u32 result, c;
    if (amount < 32) { result = value >> amount; c = (value >> (amount - 1)) & 1u; }
    else if (amount == 32) { result = 0; c = value >> 31; }
    else { result = 0; c = 0; }
    if (sc) set_carry(c);
    return result;
}

u32 arm_shift_asr(u32 value, u32 amount, int sc) {
    if (amount == 0) return value;
    u32 result, c;
    if (amount < 32) {
        result = static_cast<u32>(static_cast<i32>(value) >> amount);
        c = (value >> (amount - 1)) & 1u;
    } else {
        result = (value & 0x80000000u) ? 0xFFFFFFFFu : 0u;
        c = value >> 31;
    }
    if (sc) set_carry(c);
    return result;
}

u32 arm_shift_ror(u32 value, u32 amount, int sc) {
    if (amount == 0) return value;
    const u32 r = amount & 31;
    const u32 result = r == 0 ? value : (value >> r) | (value << (32 - r));
    if (sc) set_carry(result >> 31);
    return result;
}

void arm_set_nz(u32 result) { cpsr_set_nz(result); }

void arm_set_nzc_logic(u32 result, int carry) { cpsr_set_nzc_logic(result, carry != 0); }

void arm_set_nzcv_add(u32 a, u32 b, u32 result) { cpsr_set_nzcv_add(a, b, result); }

void arm_set_nzcv_adc(u32 a, u32 b, u32 carry_in, u32 result) { cpsr_set_nzcv_adc(a, b, carry_in, result); }

void arm_set_nzcv_sub(u32 a, u32 b, u32 result) { cpsr_set_nzcv_sub(a, b, result); }

void arm_set_nzcv_sbc(u32 a, u32 b, u32 carry_in, u32 result) { cpsr_set_nzcv_sbc(a, b, carry_in, result); }

u32 runtime_mrs_cpsr() { return g_cpu.cpsr; }

u32 runtime_mrs_spsr() { return g_cpu.spsr[arm_bank_index(g_cpu.cpsr & CPSR_MODE_MASK)]; }

void runtime_msr_cpsr(u32 value, u32 fields) {
    const u32 old_cpsr = g_cpu.cpsr;
    const u32 old_mode = old_cpsr & CPSR_MODE_MASK;
    if (old_mode == ARM_MODE_USR) {
        if (fields & 8u) g_cpu.cpsr = (old_cpsr & 0x00FFFFFFu) | (value & 0xFF000000u);
        return;
    }
    const u32 mask = msr_mask(fields);
    const u32 new_cpsr = (value & mask) | (old_cpsr & ~mask);
    const u32 new_mode = new_cpsr & CPSR_MODE_MASK;
    const u32 old_bank = arm_bank_index(old_mode);
    const u32 new_bank = arm_bank_index(new_mode);
    g_cpu.cpsr = new_cpsr;
    if (((old_cpsr ^ new_cpsr) & CPSR_I_BIT) != 0) runtime_attention_note_cpsr();
    if (old_bank == new_bank) return;

    g_cpu.bank_r13[old_bank] = g_cpu.R[13];
    g_cpu.bank_r14[old_bank] = g_cpu.R[14];
    u32* out = is_fiq(old_mode) ? g_cpu.fiq_r8_12 : g_cpu.usr_r8_12;
    for (int i = 0; i < 5; ++i) out[i] = g_cpu.R[8 + i];
    g_cpu.R[13] = g_cpu.bank_r13[new_bank];
    g_cpu.R[14] = g_cpu.bank_r14[new_bank];
    const u32* in = is_fiq(new_mode) ? g_cpu.fiq_r8_12 : g_cpu.usr_r8_12;
    for (int i = 0; i < 5; ++i) g_cpu.R[8 + i] = in[i];
}

void runtime_msr_spsr(u32 value, u32 fields) {
    // User and System mode have no SPSR of their own: both transfers use
    // slot 0 there, as the interpreter does.
    const u32 bank = arm_bank_index(g_cpu.cpsr & CPSR_MODE_MASK);
    const u32 mask = msr_mask(fields);
    g_cpu.spsr[bank] = (value & mask) | (g_cpu.spsr[bank] & ~mask);
}

}  // extern "C"

namespace {

// Where User-bank register n lives while the current mode runs.
u32* user_reg_slot(u32 n) {
    n &= 0xF;
    const u32 mode = g_cpu.cpsr & CPSR_MODE_MASK;
    if (n >= 8 && n <= 12 && is_fiq(mode)) return &g_cpu.usr_r8_12[n - 8];
    if ((n == 13 || n == 14) && mode != ARM_MODE_USR && mode != ARM_MODE_SYS)
        return n == 13 ? &g_cpu.bank_r13[0] : &g_cpu.bank_r14[0];
    return &g_cpu.R[n];
}

}  // namespace

extern "C" u32 runtime_read_user_reg(u32 n) { return *user_reg_slot(n); }

extern "C" void runtime_write_user_reg(u32 n, u32 value) { *user_reg_slot(n) = value; }
