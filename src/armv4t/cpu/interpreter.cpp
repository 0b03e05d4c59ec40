// The frame of Interpreter::step, the condition test, the shifter operand,
// data processing, multiplies, branches, status-register transfers, exception
// entry and return, and the cycle count. Memory transfers live in
// interpreter_memory.cpp.
#include "src/armv4t/cpu/interpreter.h"

#include <array>

#include "src/armv4t/cpu/instr_timing.h"
#include "src/armv4t/cpu/interpreter_internal.h"

namespace armv4t {

using interp::Effect;
using interp::Shifted;

namespace {

// ---- Per-operation properties, looked up by IrOp value. ----

struct OpTiming {
    u8 base;          // instr_cycle_base
    bool sequential;  // the fetch after the operation is sequential
    bool branch;      // b, bl, bx, blx, bl.hi, bl.lo: writing r15 costs no extra 2 cycles
};

constexpr std::array<OpTiming, kIrOpCount> kOpTiming = [] {
    std::array<OpTiming, kIrOpCount> t{};
    for (u16 v = 0; v < kIrOpCount; ++v) {
        const IrOp op = static_cast<IrOp>(v);
        t[v].base = static_cast<u8>(instr_cycle_base(op));
        t[v].sequential = !next_fetch_nonsequential(op);
        t[v].branch = v >= op_index(IrOp::b) && v <= op_index(IrOp::bl_lo);
    }
    return t;
}();

// For every condition, bit k set when the condition passes with NZCV = k
// (N bit 3, Z bit 2, C bit 1, V bit 0).
constexpr std::array<u16, 16> kCondPasses = [] {
    std::array<u16, 16> t{};
    for (u32 cond = 0; cond < 16; ++cond) {
        for (u32 k = 0; k < 16; ++k) {
            const bool n = k & 8, z = k & 4, c = k & 2, v = k & 1;
            bool pass = false;
            switch (cond) {
            case 0: pass = z; break;
            case 1: pass = !z; break;
            case 2: pass = c; break;
            case 3: pass = !c; break;
            case 4: pass = n; break;
            case 5: pass = !n; break;
            case 6: pass = v; break;
            case 7: pass = !v; break;
            case 8: pass = c && !z; break;
            case 9: pass = !c || z; break;
            case 10: pass = n == v; break;
            case 11: pass = n != v; break;
            case 12: pass = !z && n == v; break;
            case 13: pass = z || n != v; break;
            case 14: pass = true; break;
            default: pass = false; break;
            }
            if (pass) t[cond] |= static_cast<u16>(1u << k);
        }
    }
    return t;
}();

constexpr u32 insn_size(const Instr& in) { return in.thumb ? 2 : 4; }

// r15 written by a computation or a load: bits 1-0 (ARM) or bit 0 (Thumb) cleared.
constexpr u32 mask_pc(u32 v, const Instr& in) { return v & (in.thumb ? ~1u : ~3u); }

inline void set_nz(CPSR& p, u32 r) {
    p.n = r >> 31;
    p.z = r == 0;
}

// ---- Operand 2 and the first operand of data processing. ----

inline Shifted eval_op2(const CPUState& s, const Instr& in) {
    const Op2& o = in.op2;
    const u32 c = s.cpsr.c;
    if (!o.is_reg) return {o.imm, o.imm_carry == kCarryUnchanged ? c : o.imm_carry};
    if (!o.shift_by_reg) {
        const u32 v = o.rm == 15 ? in.pc + (in.thumb ? 4 : 8) : s.r[o.rm];
        return interp::shift_by_immediate(o.shift, v, o.shift_amount, c);
    }
    // A register-specified shift takes an extra internal cycle, during which
    // the ARM pipeline advances: r15 reads one instruction further on.
    const u32 v = o.rm == 15 ? in.pc + (in.thumb ? 4 : 12) : s.r[o.rm];
    const u32 amount = (o.shift_amount == 15 ? in.pc + (in.thumb ? 8 : 12) : s.r[o.shift_amount]) & 0xFF;
    return interp::shift_by_register(o.shift, v, amount, c);
}

template <bool Arithmetic>
inline u32 first_operand(const CPUState& s, const Instr& in) {
    if (in.rn != 15) return s.r[in.rn];
    if (in.thumb) {
        // Thumb ADD Rd, PC, #imm adds to the word-aligned PC.
        if (Arithmetic && !in.op2.is_reg) return (in.pc + 4) & ~3u;
        return in.pc + 4;
    }
    return in.pc + (in.op2.is_reg && in.op2.shift_by_reg ? 12 : 8);
}

// ---- Data processing. ----

enum class DpKind { Logical, Arithmetic };

template <IrOp Op>
constexpr DpKind dp_kind() {
    switch (Op) {
    case IrOp::sub: case IrOp::rsb: case IrOp::add: case IrOp::adc:
    case IrOp::sbc: case IrOp::rsc: case IrOp::cmp: case IrOp::cmn:
        return DpKind::Arithmetic;
    default:
        return DpKind::Logical;
    }
}

template <IrOp Op>
constexpr bool dp_is_compare() {
    return Op == IrOp::tst || Op == IrOp::teq || Op == IrOp::cmp || Op == IrOp::cmn;
}

template <IrOp Op>
Effect exec_data_processing(CPUState& s, const Instr& in) {
    constexpr bool kArith = dp_kind<Op>() == DpKind::Arithmetic;
    constexpr bool kCompare = dp_is_compare<Op>();
    constexpr bool kNoFirst = Op == IrOp::mov || Op == IrOp::mvn;

    const Shifted op2 = eval_op2(s, in);
    const u32 a = kNoFirst ? 0 : first_operand<kArith>(s, in);
    const u32 b = op2.value;
    u32 r = 0;
    u32 carry = op2.carry;
    u32 overflow = s.cpsr.v;

    if constexpr (kArith) {
        const u64 cin = s.cpsr.c;
        u64 sum = 0;
        switch (Op) {
        case IrOp::sub: case IrOp::cmp: sum = u64{a} + u64{~b} + 1; break;
        case IrOp::rsb: sum = u64{b} + u64{~a} + 1; break;
        case IrOp::add: case IrOp::cmn: sum = u64{a} + u64{b}; break;
        case IrOp::adc: sum = u64{a} + u64{b} + cin; break;
        case IrOp::sbc: sum = u64{a} + u64{~b} + cin; break;
        case IrOp::rsc: sum = u64{b} + u64{~a} + cin; break;
        default: break;
        }
        r = static_cast<u32>(sum);
        carry = static_cast<u32>(sum >> 32) & 1;
        switch (Op) {
        case IrOp::add: case IrOp::adc: case IrOp::cmn: overflow = ((a ^ r) & ~(a ^ b)) >> 31; break;
        case IrOp::sub: case IrOp::sbc: case IrOp::cmp: overflow = ((a ^ r) & (a ^ b)) >> 31; break;
        default: overflow = ((b ^ a) & (b ^ r)) >> 31; break;  // rsb, rsc
        }
    } else {
        switch (Op) {
        case IrOp::and_: case IrOp::tst: r = a & b; break;
        case IrOp::eor: case IrOp::teq: r = a ^ b; break;
        case IrOp::orr: r = a | b; break;
        case IrOp::bic: r = a & ~b; break;
        case IrOp::mov: r = b; break;
        case IrOp::mvn: r = ~b; break;
        default: break;
        }
    }

    auto apply_flags = [&] {
        set_nz(s.cpsr, r);
        s.cpsr.c = carry;
        if constexpr (kArith) s.cpsr.v = overflow;
    };

    if constexpr (kCompare) {
        if (in.set_flags) apply_flags();
        // The old ARM "P" form (rd 15) in a privileged mode then loads CPSR
        // from the mode's SPSR, banks included; the pipeline is not flushed,
        // so execution goes on at the next instruction. Thumb's CMP with PC
        // as its first operand is an ordinary compare.
        if (in.set_flags && in.rd == 15 && !in.thumb) interp::restore_cpsr_from_spsr(s);
        return {kStepContinue, 0};
    } else {
        if (in.rd != 15) {
            s.r[in.rd] = r;
            if (in.set_flags) apply_flags();
            return {kStepContinue, 0};
        }
        if (in.set_flags && !interp::is_user_or_system(s.cpsr.mode)) {
            interp::exception_return(s, r);
            return {kStepExceptionReturn, 0};
        }
        if (in.set_flags) apply_flags();
        s.r[15] = mask_pc(r, in);
        return {kStepBranched, 0};
    }
}

// ---- Multiplies. ----

Effect exec_multiply(CPUState& s, Bus& bus, const Instr& in, bool timed) {
    const u32 vm = s.r[in.rm];
    const u32 vs = s.r[in.rs];
    u32 wait = 0;
    if (in.op == IrOp::mul) {
        // Thumb MUL puts its destination in rm; the multiplier runs over it.
        wait = mul_wait_cycles(in.thumb ? vm : vs, true, 0);
        const u32 r = vm * vs;
        s.r[in.rd] = r;
        if (in.set_flags) set_nz(s.cpsr, r);
    } else if (in.op == IrOp::mla) {
        wait = mul_wait_cycles(vs, true, 1);
        const u32 r = vm * vs + s.r[in.rn];
        s.r[in.rd] = r;
        if (in.set_flags) set_nz(s.cpsr, r);
    } else {
        const bool is_signed = in.op == IrOp::smull || in.op == IrOp::smlal;
        const bool accumulate = in.op == IrOp::umlal || in.op == IrOp::smlal;
        wait = mul_wait_cycles(vs, is_signed, accumulate ? 2 : 1);
        u64 r = is_signed ? static_cast<u64>(i64{static_cast<i32>(vm)} * i64{static_cast<i32>(vs)})
                          : u64{vm} * u64{vs};
        if (accumulate) r += (u64{s.r[in.rd]} << 32) | s.r[in.rn];
        s.r[in.rn] = static_cast<u32>(r);
        s.r[in.rd] = static_cast<u32>(r >> 32);  // RdHi last: it wins when both name one register
        if (in.set_flags) {
            s.cpsr.n = static_cast<u32>(r >> 63);
            s.cpsr.z = r == 0;
        }
    }
    if (!timed) return {kStepContinue, 0};
    const int x = static_cast<int>(wait);
    return {kStepContinue, bus.prefetch_stall(x, in.pc, in.thumb)};  // x + (stall(x) - x)
}

// ---- Branches. ----

Effect exec_branch(CPUState& s, const Instr& in) {
    switch (in.op) {
    case IrOp::bl:
        s.r[14] = in.pc + (in.thumb ? 2 : 4);
        s.r[15] = in.target;
        return {kStepBranched, 0};
    case IrOp::bx: {
        const u32 v = in.rm == 15 ? in.pc + (in.thumb ? 4 : 8) : s.r[in.rm];
        s.r[15] = v & ~1u;
        s.cpsr.t = v & 1;
        s.thumb = static_cast<u8>(v & 1);
        return {kStepBranched, 0};
    }
    case IrOp::bl_hi:
        s.r[14] = in.target;
        return {kStepContinue, 0};
    case IrOp::bl_lo: {
        const u32 next = (in.comment + s.r[14]) & ~1u;
        s.r[14] = (in.pc + 2) | 1;
        s.r[15] = next;
        return {kStepBranched, 0};
    }
    default:  // b
        s.r[15] = in.target;
        return {kStepBranched, 0};
    }
}

// ---- Status-register transfers. ----

Effect exec_mrs(CPUState& s, const Instr& in) {
    // SPSR in User or System mode reads slot 0, as the runtime's register file does.
    s.r[in.rd] = in.use_spsr ? s.spsr[bank_index(s.cpsr.mode)] : psr_word(s.cpsr);
    return {kStepContinue, 0};
}

Effect exec_msr(CPUState& s, const Instr& in) {
    const u32 value = in.op2.is_reg ? Interpreter::read_reg(s, in.op2.rm, in) : in.op2.imm;
    u32 mask = 0;
    if (in.psr_mask & 1) mask |= 0x000000FFu;
    if (in.psr_mask & 2) mask |= 0x0000FF00u;
    if (in.psr_mask & 4) mask |= 0x00FF0000u;
    if (in.psr_mask & 8) mask |= 0xFF000000u;
    if (in.use_spsr) {
        u32& spsr = s.spsr[bank_index(s.cpsr.mode)];
        spsr = (spsr & ~mask) | (value & mask);
        return {kStepContinue, 0};
    }
    const u32 old_mode = s.cpsr.mode;
    if (old_mode == kModeUser) mask &= 0xFF000000u;
    const u32 word = (psr_word(s.cpsr) & ~mask) | (value & mask);
    s.cpsr = cpsr_from_word(word);
    s.thumb = static_cast<u8>(s.cpsr.t);
    interp::switch_banks(s, old_mode, s.cpsr.mode);
    return {kStepContinue, 0};
}

// ---- Exception entry. ----

void enter_exception(CPUState& s, u32 bank, u32 mode, u32 r14, u32 vector) {
    const u32 old_mode = s.cpsr.mode;
    const u32 from = bank_index(old_mode);
    s.spsr[bank] = psr_word(s.cpsr);
    s.bank_r13[from] = s.r[13];
    s.bank_r14[from] = s.r[14];
    if (old_mode == kModeFiq) {
        for (int i = 0; i < 5; ++i) s.fiq_r8_12[i] = s.r[8 + i];
        for (int i = 0; i < 5; ++i) s.r[8 + i] = s.usr_r8_12[i];
    }
    s.r[13] = s.bank_r13[bank];
    s.r[14] = r14;
    s.r[15] = vector;
    s.cpsr.mode = mode;
    s.cpsr.i = 1;
    s.cpsr.t = 0;
    s.thumb = 0;
}

}  // namespace

// ---- Shared with interpreter_memory.cpp. ----

void interp::restore_cpsr_from_spsr(CPUState& s) {
    const u32 old_mode = s.cpsr.mode;
    if (is_user_or_system(old_mode)) return;
    const u32 spsr = s.spsr[bank_index(old_mode)];
    s.cpsr = cpsr_from_word(spsr);
    s.thumb = static_cast<u8>(s.cpsr.t);
    switch_banks(s, old_mode, s.cpsr.mode);
}

void interp::exception_return(CPUState& s, u32 new_pc) {
    restore_cpsr_from_spsr(s);
    s.r[15] = new_pc;
}

// ---- Interface. ----

bool Interpreter::cond_passes(Cond cond, const CPSR& p) {
    const u32 c = static_cast<u32>(cond);
    if (c > 15) return false;
    const u32 nzcv = (p.n << 3) | (p.z << 2) | (p.c << 1) | p.v;
    return (kCondPasses[c] >> nzcv) & 1;
}

u32 Interpreter::read_reg(const CPUState& s, u8 reg, const Instr& in) {
    return reg == 15 ? in.pc + (in.thumb ? 4 : 8) : s.r[reg];
}

u32 stm_pc_store_value(const CPUState& /*state*/, const Instr& in) {
    return in.thumb ? ((in.pc + 4) & ~2u) + 4 : in.pc + 12;
}

void Interpreter::enter_irq(CPUState& s, u32 return_pc) {
    enter_exception(s, 2, kModeIrq, return_pc + 4, 0x18);
}

void Interpreter::enter_swi(CPUState& s, u32 return_address, bool /*flag*/) {
    enter_exception(s, 3, kModeSupervisor, return_address, 0x08);
}

int Interpreter::step(CPUState& s, Bus& bus, const Instr& in, unsigned* cycles) {
    if (!cond_passes(in.cond, s.cpsr)) {
        if (cycles) *cycles = 1 + bus.code_wait(in.pc, in.thumb, true);
        s.r[15] += insn_size(in);
        return kStepContinue;
    }
    if (in.undefined) {
        if (cycles) *cycles = 1;
        return kStepUndefined;
    }

    const bool timed = cycles != nullptr;
    Effect e;
    switch (in.op) {
#define KV_DP_CASE(name) \
    case IrOp::name: e = exec_data_processing<IrOp::name>(s, in); break;
    KV_DP_CASE(and_) KV_DP_CASE(eor) KV_DP_CASE(sub) KV_DP_CASE(rsb)
    KV_DP_CASE(add) KV_DP_CASE(adc) KV_DP_CASE(sbc) KV_DP_CASE(rsc)
    KV_DP_CASE(tst) KV_DP_CASE(teq) KV_DP_CASE(cmp) KV_DP_CASE(cmn)
    KV_DP_CASE(orr) KV_DP_CASE(mov) KV_DP_CASE(bic) KV_DP_CASE(mvn)
#undef KV_DP_CASE
    case IrOp::b: case IrOp::bl: case IrOp::bx: case IrOp::bl_hi: case IrOp::bl_lo:
        e = exec_branch(s, in);
        break;
    case IrOp::ldr: case IrOp::str: case IrOp::ldrb: case IrOp::strb:
    case IrOp::ldrh: case IrOp::strh: case IrOp::ldrsb: case IrOp::ldrsh:
        e = interp::exec_single_transfer(s, bus, in, timed);
        break;
    case IrOp::ldm: case IrOp::stm:
        e = interp::exec_block_transfer(s, bus, in, timed);
        break;
    case IrOp::swp: case IrOp::swpb:
        e = interp::exec_swap(s, bus, in, timed);
        break;
    case IrOp::mul: case IrOp::mla: case IrOp::umull: case IrOp::umlal: case IrOp::smull: case IrOp::smlal:
        e = exec_multiply(s, bus, in, timed);
        break;
    case IrOp::mrs:
        e = exec_mrs(s, in);
        break;
    case IrOp::msr:
        e = exec_msr(s, in);
        break;
    case IrOp::swi:
        if (cycles) *cycles = instr_cycle_base(IrOp::swi) + bus.code_wait(in.pc, in.thumb, true);
        return kStepSwi;
    default:  // op 0 without the undefined flag, blx, values above 43
        if (cycles) *cycles = 1;
        return kStepUnimplemented;
    }

    if (timed) {
        const OpTiming& t = kOpTiming[op_index(in.op)];
        int n = t.base + e.cycles;
        if (in.op2.is_reg && in.op2.shift_by_reg) n += 1;
        const bool wrote_pc = e.status != kStepContinue;
        if (wrote_pc && !t.branch) n += 2;
        n += static_cast<int>(bus.code_wait(in.pc, in.thumb, t.sequential));
        if (wrote_pc) {
            const bool t_after = s.cpsr.t;
            n += static_cast<int>(bus.code_wait(s.r[15], t_after, false) + bus.code_wait(s.r[15], t_after, true));
        }
        *cycles = static_cast<unsigned>(n);
    }
    if (e.status == kStepContinue) s.r[15] += insn_size(in);
    return e.status;
}

}  // namespace armv4t
