// The frame of Interpreter::step, the condition test, the shifter operand,
// data processing, multiplies, branches, status-register transfers and the
// cycle count, as templates over the register file and the bus type (see
// interpreter_internal.h and interpreter_memory.h). interpreter.cpp builds
// them for the interpreter's own CPUState on any armv4t::Bus; a caller that
// runs on another register file or a final bus includes this header.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "src/armv4t/cpu/condition_table.h"
#include "src/armv4t/cpu/instr_timing.h"
#include "src/armv4t/cpu/interpreter.h"
#include "src/armv4t/cpu/interpreter_internal.h"
#include "src/armv4t/cpu/interpreter_memory.h"

namespace armv4t::interp {

// ---- Per-operation properties, looked up by IrOp value. ----

struct OpTiming {
    u8 base;          // instr_cycle_base
    bool sequential;  // the fetch after the operation is sequential
    bool branch;      // b, bl, bx, blx, bl.hi, bl.lo: writing r15 costs no extra 2 cycles
};

inline constexpr std::array<OpTiming, kIrOpCount> kOpTiming = [] {
    std::array<OpTiming, kIrOpCount> t{};
    for (u16 v = 0; v < kIrOpCount; ++v) {
        const IrOp op = static_cast<IrOp>(v);
        t[v].base = static_cast<u8>(instr_cycle_base(op));
        t[v].sequential = !next_fetch_nonsequential(op);
        t[v].branch = v >= op_index(IrOp::b) && v <= op_index(IrOp::bl_lo);
    }
    return t;
}();

constexpr u32 insn_size(const Instr& in) { return in.thumb ? 2 : 4; }

// r15 written by a computation or a load: bits 1-0 (ARM) or bit 0 (Thumb) cleared.
constexpr u32 mask_pc(u32 v, const Instr& in) { return v & (in.thumb ? ~1u : ~3u); }

inline bool cond_passes(Cond cond, u32 nzcv) {
    const u32 c = static_cast<u32>(cond);
    if (c > 15) return false;
    return (kCondPasses[c] >> nzcv) & 1;
}

// ---- Operand 2 and the first operand of data processing. ----

template <typename S>
[[gnu::always_inline]] inline Shifted eval_op2(const S& s, const Instr& in) {
    const Op2& o = in.op2;
    const u32 c = flag_c(s);
    const auto& r = regs(s);
    if (!o.is_reg) return {o.imm, o.imm_carry == kCarryUnchanged ? c : o.imm_carry};
    if (!o.shift_by_reg) {
        const u32 v = o.rm == 15 ? in.pc + (in.thumb ? 4 : 8) : r[o.rm];
        return shift_by_immediate(o.shift, v, o.shift_amount, c);
    }
    // A register-specified shift takes an extra internal cycle, during which
    // the ARM pipeline advances: r15 reads one instruction further on.
    const u32 v = o.rm == 15 ? in.pc + (in.thumb ? 4 : 12) : r[o.rm];
    const u32 amount = (o.shift_amount == 15 ? in.pc + (in.thumb ? 8 : 12) : r[o.shift_amount]) & 0xFF;
    return shift_by_register(o.shift, v, amount, c);
}

template <bool Arithmetic, typename S>
inline u32 first_operand(const S& s, const Instr& in) {
    if (in.rn != 15) return regs(s)[in.rn];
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

// The result of an ALU operation, its carry-out (the shifter's for a logical
// operation) and, for arithmetic, its overflow.
struct AluResult {
    u32 value;
    u32 carry;
    u32 overflow;
};

template <IrOp Op>
constexpr bool dp_takes_first_operand() {
    return Op != IrOp::mov && Op != IrOp::mvn;
}

// `a` op `op2`, with the carry flag of `s` as input.
template <IrOp Op, typename S>
[[gnu::always_inline]] inline AluResult alu(const S& s, u32 a, Shifted op2) {
    constexpr bool kArith = dp_kind<Op>() == DpKind::Arithmetic;
    const u32 b = op2.value;
    u32 r = 0;
    u32 carry = op2.carry;
    u32 overflow = 0;

    if constexpr (Op == IrOp::add || Op == IrOp::cmn || Op == IrOp::sub || Op == IrOp::cmp || Op == IrOp::rsb) {
        // Without a carry in, the host's own carry and overflow tests: a
        // borrow is the carry clear.
        i32 wrapped = 0;
        if constexpr (Op == IrOp::add || Op == IrOp::cmn) {
            carry = __builtin_add_overflow(a, b, &r) ? 1 : 0;
            overflow = __builtin_add_overflow(static_cast<i32>(a), static_cast<i32>(b), &wrapped) ? 1 : 0;
        } else {
            const u32 x = Op == IrOp::rsb ? b : a;
            const u32 y = Op == IrOp::rsb ? a : b;
            carry = __builtin_sub_overflow(x, y, &r) ? 0 : 1;
            overflow = __builtin_sub_overflow(static_cast<i32>(x), static_cast<i32>(y), &wrapped) ? 1 : 0;
        }
    } else if constexpr (kArith) {
        const u64 cin = flag_c(s);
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
    return {r, carry, overflow};
}

// N, Z, C (and V for arithmetic) from an ALU result.
template <IrOp Op, typename S>
[[gnu::always_inline]] inline void apply_alu_flags(S& s, const AluResult& x) {
    if constexpr (dp_kind<Op>() == DpKind::Arithmetic) {
        set_nzcv(s, x.value, x.carry, x.overflow);
    } else {
        set_nzc(s, x.value, x.carry);
    }
}

template <IrOp Op, typename S>
Effect exec_data_processing(S& s, const Instr& in) {
    constexpr bool kArith = dp_kind<Op>() == DpKind::Arithmetic;
    constexpr bool kCompare = dp_is_compare<Op>();

    const Shifted op2 = eval_op2(s, in);
    const u32 a = dp_takes_first_operand<Op>() ? first_operand<kArith>(s, in) : 0;
    const AluResult x = alu<Op>(s, a, op2);
    const u32 r = x.value;
    auto apply_flags = [&] { apply_alu_flags<Op>(s, x); };

    if constexpr (kCompare) {
        if (in.set_flags) apply_flags();
        // The old ARM "P" form (rd 15) in a privileged mode then loads CPSR
        // from the mode's SPSR, banks included; the pipeline is not flushed,
        // so execution goes on at the next instruction. Thumb's CMP with PC
        // as its first operand is an ordinary compare.
        if (in.set_flags && in.rd == 15 && !in.thumb) restore_cpsr_from_spsr(s);
        return {kStepContinue, 0};
    } else {
        if (in.rd != 15) {
            regs(s)[in.rd] = r;
            if (in.set_flags) apply_flags();
            return {kStepContinue, 0};
        }
        if (in.set_flags && !is_user_or_system(cpsr_mode(s))) {
            exception_return(s, r);
            return {kStepExceptionReturn, 0};
        }
        if (in.set_flags) apply_flags();
        regs(s)[15] = mask_pc(r, in);
        return {kStepBranched, 0};
    }
}

// ---- Multiplies. ----

// The internal cycles of a multiply of rm value `vm` by rs value `vs`.
template <IrOp Op>
[[gnu::always_inline]] inline u32 multiply_wait(u32 vm, u32 vs, const Instr& in) {
    if constexpr (Op == IrOp::mul) {
        // Thumb MUL puts its destination in rm; the multiplier runs over it.
        return mul_wait_cycles(in.thumb ? vm : vs, true, 0);
    } else if constexpr (Op == IrOp::mla) {
        return mul_wait_cycles(vs, true, 1);
    } else {
        constexpr bool is_signed = Op == IrOp::smull || Op == IrOp::smlal;
        constexpr bool accumulate = Op == IrOp::umlal || Op == IrOp::smlal;
        return mul_wait_cycles(vs, is_signed, accumulate ? 2 : 1);
    }
}

// The product of a multiply into its registers (and flags).
template <IrOp Op, typename S>
[[gnu::always_inline]] inline void multiply(S& s, u32 vm, u32 vs, const Instr& in) {
    auto& reg = regs(s);
    if constexpr (Op == IrOp::mul) {
        const u32 r = vm * vs;
        reg[in.rd] = r;
        if (in.set_flags) set_nz(s, r);
    } else if constexpr (Op == IrOp::mla) {
        const u32 r = vm * vs + reg[in.rn];
        reg[in.rd] = r;
        if (in.set_flags) set_nz(s, r);
    } else {
        constexpr bool is_signed = Op == IrOp::smull || Op == IrOp::smlal;
        constexpr bool accumulate = Op == IrOp::umlal || Op == IrOp::smlal;
        u64 r = is_signed ? static_cast<u64>(i64{static_cast<i32>(vm)} * i64{static_cast<i32>(vs)})
                          : u64{vm} * u64{vs};
        if (accumulate) r += (u64{reg[in.rd]} << 32) | reg[in.rn];
        reg[in.rn] = static_cast<u32>(r);
        reg[in.rd] = static_cast<u32>(r >> 32);  // RdHi last: it wins when both name one register
        if (in.set_flags) set_nz(s, static_cast<u32>(r >> 63), r == 0);
    }
}

template <IrOp Op, typename S, typename B>
Effect exec_multiply(S& s, B& bus, const Instr& in, bool timed) {
    const u32 vm = regs(s)[in.rm];
    const u32 vs = regs(s)[in.rs];
    const u32 wait = multiply_wait<Op>(vm, vs, in);
    multiply<Op>(s, vm, vs, in);
    if (!timed) return {kStepContinue, 0};
    const int x = static_cast<int>(wait);
    return {kStepContinue, bus.prefetch_stall(x, in.pc, in.thumb)};  // x + (stall(x) - x)
}

// ---- Branches. ----

template <IrOp Op, typename S>
Effect exec_branch(S& s, const Instr& in) {
    auto& r = regs(s);
    switch (Op) {
    case IrOp::bl:
        r[14] = in.pc + (in.thumb ? 2 : 4);
        r[15] = in.target;
        return {kStepBranched, 0};
    case IrOp::bx: {
        // ARM state fetches words: an address with bit 1 set runs the word
        // at the address with bits 1-0 cleared, and r15 holds that address.
        const u32 v = in.rm == 15 ? in.pc + (in.thumb ? 4 : 8) : r[in.rm];
        r[15] = v & ((v & 1u) ? ~1u : ~3u);
        set_thumb_state(s, v & 1);
        return {kStepBranched, 0};
    }
    case IrOp::bl_hi:
        r[14] = in.target;
        return {kStepContinue, 0};
    case IrOp::bl_lo: {
        const u32 next = (in.comment + r[14]) & ~1u;
        r[14] = (in.pc + 2) | 1;
        r[15] = next;
        return {kStepBranched, 0};
    }
    default:  // b
        r[15] = in.target;
        return {kStepBranched, 0};
    }
}

// ---- Status-register transfers. ----

template <typename S>
Effect exec_mrs(S& s, const Instr& in) {
    // SPSR in User or System mode reads slot 0, as the runtime's register file does.
    regs(s)[in.rd] = in.use_spsr ? s.spsr[bank_index(cpsr_mode(s))] : cpsr_word(s);
    return {kStepContinue, 0};
}

template <typename S>
Effect exec_msr(S& s, const Instr& in) {
    const u32 value = !in.op2.is_reg ? in.op2.imm : in.op2.rm == 15 ? in.pc + (in.thumb ? 4 : 8) : regs(s)[in.op2.rm];
    u32 mask = 0;
    if (in.psr_mask & 1) mask |= 0x000000FFu;
    if (in.psr_mask & 2) mask |= 0x0000FF00u;
    if (in.psr_mask & 4) mask |= 0x00FF0000u;
    if (in.psr_mask & 8) mask |= 0xFF000000u;
    if (in.use_spsr) {
        u32& spsr = s.spsr[bank_index(cpsr_mode(s))];
        spsr = (spsr & ~mask) | (value & mask);
        return {kStepContinue, 0};
    }
    const u32 old_mode = cpsr_mode(s);
    if (old_mode == kModeUser) mask &= 0xFF000000u;
    set_cpsr_word(s, (cpsr_word(s) & ~mask) | (value & mask));
    switch_banks(s, old_mode, cpsr_mode(s));
    return {kStepContinue, 0};
}

// ---- The operation of one op, its cycle count and the step of one op. ----

// Tells a bus that wants to know (cpsr_written()) that an instruction wrote
// CPSR other than by an exception return, whose status the caller sees.
template <typename B>
[[gnu::always_inline]] inline void note_cpsr_written(B& bus) {
    if constexpr (requires { bus.cpsr_written(); }) bus.cpsr_written();
}

// What `Op` does (any op but swi and those not implemented). `Watch`: a
// store whose code is rewritable (before_store).
template <IrOp Op, typename S, typename B, bool Watch = false>
[[gnu::always_inline]] inline Effect execute(S& s, B& bus, const Instr& in, bool timed) {
    constexpr u16 v = op_index(Op);
    if constexpr (v >= op_index(IrOp::and_) && v <= op_index(IrOp::mvn)) {
        if constexpr (dp_is_compare<Op>()) {
            // The "P" form restored CPSR from the SPSR.
            const Effect e = exec_data_processing<Op>(s, in);
            if (in.rd == 15 && in.set_flags && !in.thumb) [[unlikely]] note_cpsr_written(bus);
            return e;
        }
        return exec_data_processing<Op>(s, in);
    } else if constexpr (v >= op_index(IrOp::b) && v <= op_index(IrOp::bl_lo)) {
        return exec_branch<Op>(s, in);
    } else if constexpr (v >= op_index(IrOp::ldr) && v <= op_index(IrOp::ldrsh)) {
        return exec_single_transfer<Op, XferForm::kAny, Watch>(s, bus, in, timed);
    } else if constexpr (Op == IrOp::ldm || Op == IrOp::stm) {
        return exec_block_transfer<Watch>(s, bus, in, timed);
    } else if constexpr (Op == IrOp::swp || Op == IrOp::swpb) {
        return exec_swap<Watch>(s, bus, in, timed);
    } else if constexpr (v >= op_index(IrOp::mul) && v <= op_index(IrOp::smlal)) {
        return exec_multiply<Op>(s, bus, in, timed);
    } else if constexpr (Op == IrOp::mrs) {
        return exec_mrs(s, in);
    } else {
        static_assert(Op == IrOp::msr);
        const Effect e = exec_msr(s, in);
        if (!in.use_spsr) note_cpsr_written(bus);
        return e;
    }
}

// The end of an executed instruction: its cycle count (when asked for) and
// r15 moved on unless the instruction wrote it.
template <IrOp Op, typename S, typename B>
[[gnu::always_inline]] inline int finish_step(S& s, B& bus, const Instr& in, Effect e, unsigned* cycles) {
    auto& r = regs(s);
    if (cycles != nullptr) {
        constexpr OpTiming t = kOpTiming[op_index(Op)];
        int n = t.base + e.cycles;
        // Only the decoders' data-processing instructions shift by a register.
        constexpr bool kDataProcessing = op_index(Op) >= op_index(IrOp::and_) && op_index(Op) <= op_index(IrOp::mvn);
        if (kDataProcessing && in.op2.is_reg && in.op2.shift_by_reg) n += 1;
        const bool wrote_pc = e.status != kStepContinue;
        if (wrote_pc && !t.branch) n += 2;
        n += static_cast<int>(bus.code_wait(in.pc, in.thumb, t.sequential));
        if (wrote_pc) {
            const bool t_after = thumb_state(s);
            n += static_cast<int>(bus.code_wait(r[15], t_after, false) +
                                  bus.code_wait(r[15] + (t_after ? 2u : 4u), t_after, true));
        }
        *cycles = static_cast<unsigned>(n);
    }
    if (e.status == kStepContinue) r[15] += insn_size(in);
    return e.status;
}

// The start of every step: an instruction whose condition fails is skipped
// and an undefined one reported. True when that settled the step, whose
// status is then in *status.
template <typename S, typename B>
[[gnu::always_inline]] inline bool step_settled_early(S& s, B& bus, const Instr& in, unsigned* cycles, int* status) {
    if (in.cond != Cond::AL && !interp::cond_passes(in.cond, flags_nzcv(s))) [[unlikely]] {
        if (cycles) *cycles = 1 + bus.code_wait(in.pc, in.thumb, true);
        regs(s)[15] += insn_size(in);
        *status = kStepContinue;
        return true;
    }
    if (in.undefined) {
        if (cycles) *cycles = 1;
        *status = kStepUndefined;
        return true;
    }
    return false;
}

// Interpreter::step for an instruction whose op is `Op`: the same frame, with
// the operation chosen when the program is built (`Watch`: before_store).
template <IrOp Op, typename S, typename B, bool Watch = false>
[[gnu::flatten]] int step_as(S& s, B& bus, const Instr& in, unsigned* cycles) {
    if (int status = 0; step_settled_early(s, bus, in, cycles, &status)) return status;
    if constexpr (Op == IrOp::swi) {
        if (cycles) *cycles = instr_cycle_base(IrOp::swi) + bus.code_wait(in.pc, in.thumb, true);
        return kStepSwi;
    } else if constexpr (Op == IrOp::UND || Op == IrOp::blx) {
        if (cycles) *cycles = 1;
        return kStepUnimplemented;
    } else {
        return finish_step<Op>(s, bus, in, execute<Op, S, B, Watch>(s, bus, in, cycles != nullptr), cycles);
    }
}

// ---- Steps specialised by operand form. ----
//
// Data processing and single transfers in their common forms run
// straight-line code when the step is chosen at decode time: the operand or
// offset form, the S bit and the instruction set are fixed in the program,
// and none of r15's special cases (r15 as destination, transferred register,
// first operand or shifted register) can arise. Each gives exactly what
// step_as<Op> gives for the instructions it is chosen for.

enum class DpForm : u8 {
    kImm,       // rotated immediate
    kLsl,       // register shifted left by an immediate above 0
    kLsr,
    kAsr,
    kRor,
    kRrx,
    kRegShift,  // register shifted by a register, of a kind none below names
    kRegLsl,    // register shifted left by a register
    kRegLsr,
    kRegAsr,
    kRegRor,
    kReg,       // the plain register (LSL #0)
};
inline constexpr u32 kDpForms = 12;

constexpr bool dp_form_shifts_by_register(DpForm f) { return f >= DpForm::kRegShift && f <= DpForm::kRegRor; }

// The form of a data-processing instruction a specialised step can run, or
// -1 when only the general step can (not data processing, undefined, or r15
// as destination, first operand, shifted register or shift amount).
constexpr int dp_form(const Instr& in) {
    const u16 v = op_index(in.op);
    if (v < op_index(IrOp::and_) || v > op_index(IrOp::mvn) || in.undefined || in.rd == 15) return -1;
    const bool first = in.op != IrOp::mov && in.op != IrOp::mvn;
    if (first && in.rn == 15) return -1;
    const Op2& o = in.op2;
    if (!o.is_reg) return static_cast<int>(DpForm::kImm);
    if (o.rm == 15) return -1;
    if (o.shift_by_reg) {
        if (o.shift_amount == 15) return -1;
        switch (o.shift) {
        case kShiftLsl: return static_cast<int>(DpForm::kRegLsl);
        case kShiftLsr: return static_cast<int>(DpForm::kRegLsr);
        case kShiftAsr: return static_cast<int>(DpForm::kRegAsr);
        case kShiftRor: return static_cast<int>(DpForm::kRegRor);
        default: return static_cast<int>(DpForm::kRegShift);
        }
    }
    switch (o.shift) {
    case kShiftLsl: return static_cast<int>(o.shift_amount == 0 ? DpForm::kReg : DpForm::kLsl);
    case kShiftLsr: return static_cast<int>(DpForm::kLsr);
    case kShiftAsr: return static_cast<int>(DpForm::kAsr);
    case kShiftRor: return static_cast<int>(DpForm::kRor);
    case kShiftRrx: return static_cast<int>(DpForm::kRrx);
    default: return -1;
    }
}

constexpr u8 dp_form_shift(DpForm f) {
    switch (f) {
    case DpForm::kLsr: case DpForm::kRegLsr: return kShiftLsr;
    case DpForm::kAsr: case DpForm::kRegAsr: return kShiftAsr;
    case DpForm::kRor: case DpForm::kRegRor: return kShiftRor;
    case DpForm::kRrx: return kShiftRrx;
    default: return kShiftLsl;
    }
}

// The wait states of fetching from the address of a specialised step's
// instruction, which lies below 0x10000000 (specialised_step).
template <typename B>
[[gnu::always_inline]] inline u32 step_code_wait(B& bus, u32 pc, bool thumb, bool sequential) {
    if constexpr (requires { bus.mapped_code_wait(pc, thumb, sequential); }) {
        return bus.mapped_code_wait(pc, thumb, sequential);
    } else {
        return bus.code_wait(pc, thumb, sequential);
    }
}

// The start of a specialised step: an instruction whose condition fails is
// skipped, as step_settled_early skips it. True when it was.
template <bool Thumb, typename S, typename B>
[[gnu::always_inline]] inline bool skipped(S& s, B& bus, const Instr& in, unsigned* cycles) {
    if (in.cond == Cond::AL || cond_passes(in.cond, flags_nzcv(s))) [[likely]] return false;
    if (cycles) *cycles = 1 + step_code_wait(bus, in.pc, Thumb, true);
    regs(s)[15] += Thumb ? 2 : 4;
    return true;
}

// step_as<Op> for an instruction of form `F` (dp_form), S bit `SetFlags`
// and instruction set `Thumb`.
template <IrOp Op, DpForm F, bool SetFlags, bool Thumb, typename S, typename B>
[[gnu::flatten]] int step_dp(S& s, B& bus, const Instr& in, unsigned* cycles) {
    constexpr u32 kSize = Thumb ? 2 : 4;
    auto& r = regs(s);
    if (skipped<Thumb>(s, bus, in, cycles)) [[unlikely]] return kStepContinue;
    const u32 c = flag_c(s);
    Shifted op2;
    if constexpr (F == DpForm::kImm) {
        op2 = {in.op2.imm, in.op2.imm_carry == kCarryUnchanged ? c : in.op2.imm_carry};
    } else if constexpr (F == DpForm::kReg) {
        op2 = {r[in.op2.rm], c};
    } else if constexpr (F == DpForm::kRegShift) {
        op2 = shift_by_register(in.op2.shift, r[in.op2.rm], r[in.op2.shift_amount] & 0xFF, c);
    } else if constexpr (dp_form_shifts_by_register(F)) {
        op2 = shift_by_register(dp_form_shift(F), r[in.op2.rm], r[in.op2.shift_amount] & 0xFF, c);
    } else {
        op2 = shift_by_immediate(dp_form_shift(F), r[in.op2.rm], in.op2.shift_amount, c);
    }
    const u32 a = dp_takes_first_operand<Op>() ? r[in.rn] : 0;
    const AluResult x = alu<Op>(s, a, op2);
    if constexpr (!dp_is_compare<Op>()) r[in.rd] = x.value;
    if constexpr (SetFlags) apply_alu_flags<Op>(s, x);
    if (cycles) *cycles = 1 + (dp_form_shifts_by_register(F) ? 1 : 0) + step_code_wait(bus, in.pc, Thumb, true);
    r[15] += kSize;
    return kStepContinue;
}

// The offset form of a single or halfword transfer a specialised step can
// run, or -1 (not such a transfer, undefined, r15 transferred, r15 as base
// with write-back, or a register offset that is r15 or not shifted left).
constexpr int xfer_form(const Instr& in) {
    const u16 v = op_index(in.op);
    if (v < op_index(IrOp::ldr) || v > op_index(IrOp::ldrsh) || in.undefined || in.rd == 15) return -1;
    if (in.base == 15 && in.writeback) return -1;
    if (!in.offset_is_reg) return static_cast<int>(XferForm::kImm);
    if (in.offset_rm == 15 || in.offset_shift != kShiftLsl) return -1;
    return static_cast<int>(XferForm::kRegLsl);
}

// step_as<Op> for a single or halfword transfer of offset form `F`
// (xfer_form) and instruction set `Thumb`.
// Out of line: the in-line transfer steps hand their other cases to it.
template <IrOp Op, XferForm F, bool Thumb, typename S, typename B, bool Watch = false>
[[gnu::flatten, gnu::noinline]] int step_xfer(S& s, B& bus, const Instr& in, unsigned* cycles) {
    constexpr u32 kSize = Thumb ? 2 : 4;
    auto& r = regs(s);
    if (skipped<Thumb>(s, bus, in, cycles)) [[unlikely]] return kStepContinue;
    const Effect e = exec_single_transfer<Op, F, Watch>(s, bus, in, cycles != nullptr);
    if (cycles) *cycles = kOpTiming[op_index(Op)].base + e.cycles + step_code_wait(bus, in.pc, Thumb, kOpTiming[op_index(Op)].sequential);
    r[15] += kSize;
    return kStepContinue;
}

// step_xfer on a bus with an in-line path: an unconditional transfer that
// path takes (work RAM, loads from plain cartridge memory) runs in a short
// body that saves almost no host registers; anything else goes on in
// step_xfer.
// A load from the cartridge goes on in step_xfer_cartridge.
template <IrOp Op, XferForm F, bool Thumb, typename S, typename B, bool Watch = false>
[[gnu::noinline]] int step_xfer_cartridge(S& s, B& bus, const Instr& in, unsigned* cycles) {
    constexpr bool load = Op == IrOp::ldr || Op == IrOp::ldrb || Op == IrOp::ldrh || Op == IrOp::ldrsb ||
                          Op == IrOp::ldrsh;
    if constexpr (InLineTransferBus<B> && load) {
        u32 address = 0;
        if (in.cond == Cond::AL && transfer_in_line<Op, F, true>(s, bus, in, &address)) {
            regs(s)[15] += Thumb ? 2 : 4;
            if (cycles == nullptr) return kStepContinue;
            return transfer_cycles<Op, Thumb, true>(bus, in, address, cycles);
        }
    }
    return step_xfer<Op, F, Thumb, S, B, Watch>(s, bus, in, cycles);
}

// `A`: the addressing (xfer_addressing) it is chosen for, or kAnyAddressing.
template <IrOp Op, XferForm F, bool Thumb, typename S, typename B, bool Watch = false, int A = kAnyAddressing>
int step_xfer_in_line(S& s, B& bus, const Instr& in, unsigned* cycles) {
    if constexpr (InLineTransferBus<B>) {
        u32 address = 0;
        if (in.cond == Cond::AL && transfer_in_line<Op, F, false, Watch, A>(s, bus, in, &address)) [[likely]] {
            regs(s)[15] += Thumb ? 2 : 4;
            if (cycles == nullptr) return kStepContinue;
            return transfer_cycles<Op, Thumb>(bus, in, address, cycles);
        }
    }
    return step_xfer_cartridge<Op, F, Thumb, S, B, Watch>(s, bus, in, cycles);
}

// Whether transfers run in line on a bus that has an in-line path (the
// specialised steps and Interpreter::step), and multiplies and branches get
// steps of their own (on unless a test switches them off to compare).
inline bool g_in_line_steps = true;
inline bool in_line_steps() { return g_in_line_steps; }
inline void set_in_line_steps(bool on) { g_in_line_steps = on; }

// Interpreter::step for a single transfer whose condition passed, in line
// where the bus's in-line path and the instruction's form allow (as
// step_xfer_in_line): true, with the step made, or false with nothing done.
template <IrOp Op, typename S, typename B, bool Watch = false>
[[gnu::always_inline]] inline bool transfer_step_in_line(S& s, B& bus, const Instr& in, unsigned* cycles) {
    if constexpr (InLineTransferBus<B>) {
        // Literal loads (r15 as base) read the cartridge mostly: the general
        // step. transfer_cycles takes instructions below 0x10000000 only,
        // and none whose fetch starts a 128K block of the cartridge.
        if (in.rd == 15 || in.base == 15 || in.pc > 0x0FFFFFFF || starts_rom_block(in.pc) || !in_line_steps())
            return false;
        u32 address = 0;
        if (!in.offset_is_reg) {
            if (!transfer_in_line<Op, XferForm::kImm, false, Watch>(s, bus, in, &address)) return false;
        } else if (in.offset_rm != 15 && in.offset_shift == kShiftLsl) {
            if (!transfer_in_line<Op, XferForm::kRegLsl, false, Watch>(s, bus, in, &address)) return false;
        } else {
            return false;
        }
        regs(s)[15] += insn_size(in);
        if (cycles != nullptr) {
            if (in.thumb) {
                transfer_cycles<Op, true>(bus, in, address, cycles);
            } else {
                transfer_cycles<Op, false>(bus, in, address, cycles);
            }
        }
        return true;
    } else {
        return false;
    }
}

// Whether a multiply's step may be the specialised one: any multiply but an
// undefined encoding (step_mul).
constexpr bool mul_form(const Instr& in) {
    const u16 v = op_index(in.op);
    return v >= op_index(IrOp::mul) && v <= op_index(IrOp::smlal) && !in.undefined &&
           !(in.op2.is_reg && in.op2.shift_by_reg);
}

// step_as<Op> for a multiply of instruction set `Thumb`: the condition, the
// product, its cycles (never a write of r15's status) and r15 moved on.
// The cycles of a multiply whose multiplier took `wait` internal cycles,
// into *cycles; kStepContinue.
template <IrOp Op, bool Thumb, typename B>
[[gnu::always_inline]] inline int multiply_cycles(B& bus, const Instr& in, u32 wait, unsigned* cycles) {
    const int x = static_cast<int>(wait);
    *cycles = static_cast<unsigned>(kOpTiming[op_index(Op)].base + bus.prefetch_stall(x, in.pc, Thumb) +
                                    static_cast<int>(step_code_wait(bus, in.pc, Thumb, true)));
    return kStepContinue;
}

template <IrOp Op, bool Thumb, typename S, typename B>
[[gnu::flatten]] int step_mul(S& s, B& bus, const Instr& in, unsigned* cycles) {
    if (skipped<Thumb>(s, bus, in, cycles)) [[unlikely]] return kStepContinue;
    const u32 vm = regs(s)[in.rm];
    const u32 vs = regs(s)[in.rs];
    const u32 wait = multiply_wait<Op>(vm, vs, in);
    multiply<Op>(s, vm, vs, in);
    regs(s)[15] += Thumb ? 2 : 4;
    if (cycles == nullptr) return kStepContinue;
    return multiply_cycles<Op, Thumb>(bus, in, wait, cycles);
}

// One step function per op, by op value: a caller that knows an
// instruction's op picks its step once (values above the last op are not
// implemented: step_as<IrOp::UND>).
template <typename S, typename B>
using StepHandler = int (*)(S&, B&, const Instr&, unsigned*);

// A table of steps: entry K is At::step<S, B, K>().
template <typename S, typename B, typename At, std::size_t... K>
constexpr std::array<StepHandler<S, B>, sizeof...(K)> make_steps(std::index_sequence<K...>) {
    return {At::template step<S, B, K>()...};
}

struct OpStepAt {
    template <typename S, typename B, std::size_t K>
    static constexpr StepHandler<S, B> step() {
        return &step_as<static_cast<IrOp>(K), S, B>;
    }
};

template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, kIrOpCount> kStepHandlers =
    make_steps<S, B, OpStepAt>(std::make_index_sequence<kIrOpCount>{});

template <typename S, typename B>
constexpr StepHandler<S, B> step_handler(IrOp op) {
    return op_index(op) < kIrOpCount ? kStepHandlers<S, B>[op_index(op)] : &step_as<IrOp::UND, S, B>;
}

// Whether a branch's step may be the specialised one: b and ARM's bl.
constexpr bool branch_form(const Instr& in) {
    return (in.op == IrOp::b || in.op == IrOp::bl) && !in.undefined && !(in.op2.is_reg && in.op2.shift_by_reg);
}

// step_as<Op> for b or bl of instruction set `Thumb`: the condition, the
// jump (and the link) and the cycles of refilling the pipeline at the target.
template <IrOp Op, bool Thumb, typename S, typename B>
[[gnu::flatten]] int step_branch(S& s, B& bus, const Instr& in, unsigned* cycles) {
    if (skipped<Thumb>(s, bus, in, cycles)) [[unlikely]] return kStepContinue;
    auto& r = regs(s);
    if constexpr (Op == IrOp::bl) r[14] = in.pc + (Thumb ? 2 : 4);
    const u32 target = in.target;
    r[15] = target;
    if (cycles) {
        // The target may lie anywhere: its fetches are timed in full.
        *cycles = kOpTiming[op_index(Op)].base + step_code_wait(bus, in.pc, Thumb, true) +
                  bus.code_wait(target, Thumb, false) + bus.code_wait(target + (Thumb ? 2u : 4u), Thumb, true);
    }
    return kStepBranched;
}

// The specialised data-processing steps, by ((op - 1) * kDpForms + form) * 4
// + S * 2 + Thumb.
inline constexpr u32 kDpStepCount = 16 * kDpForms * 4;

struct DpStepAt {
    template <typename S, typename B, std::size_t K>
    static constexpr StepHandler<S, B> step() {
        constexpr auto op = static_cast<IrOp>(K / (kDpForms * 4) + 1);
        constexpr auto form = static_cast<DpForm>((K / 4) % kDpForms);
        return &step_dp<op, form, ((K >> 1) & 1) != 0, (K & 1) != 0, S, B>;
    }
};

template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, kDpStepCount> kDpSteps =
    make_steps<S, B, DpStepAt>(std::make_index_sequence<kDpStepCount>{});

// The specialised transfer steps, by ((op - ldr) * 2 + (form - 1)) * 2 + Thumb.
inline constexpr u32 kXferStepCount = 8 * 2 * 2;

// The in-line ones, by that index * kXferAddressings + the addressing
// (xfer_addressing).
inline constexpr u32 kXferInLineStepCount = kXferStepCount * kXferAddressings;

// `InLine`: step_xfer_in_line, for a bus with in-line paths. `Watch`: for
// stores whose code is rewritable (before_store); a load has no such step.
template <bool InLine, bool Watch = false>
struct XferStepAt {
    template <typename S, typename B, std::size_t I>
    static constexpr StepHandler<S, B> step() {
        constexpr std::size_t K = InLine ? I / kXferAddressings : I;
        constexpr auto op = static_cast<IrOp>(K / 4 + op_index(IrOp::ldr));
        constexpr auto form = static_cast<XferForm>((K / 2) % 2 + 1);
        constexpr bool watch = Watch && (op == IrOp::str || op == IrOp::strb || op == IrOp::strh);
        constexpr int addressing = static_cast<int>(I % kXferAddressings);
        if constexpr (InLine) return &step_xfer_in_line<op, form, (K & 1) != 0, S, B, watch, addressing>;
        else return &step_xfer<op, form, (K & 1) != 0, S, B, watch>;
    }
};

template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, kXferStepCount> kXferSteps =
    make_steps<S, B, XferStepAt<false>>(std::make_index_sequence<kXferStepCount>{});

template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, kXferInLineStepCount> kXferInLineSteps =
    make_steps<S, B, XferStepAt<true>>(std::make_index_sequence<kXferInLineStepCount>{});

// The same for stores whose code is rewritable.
template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, kXferStepCount> kXferWatchedSteps =
    make_steps<S, B, XferStepAt<false, true>>(std::make_index_sequence<kXferStepCount>{});

template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, kXferInLineStepCount> kXferInLineWatchedSteps =
    make_steps<S, B, XferStepAt<true, true>>(std::make_index_sequence<kXferInLineStepCount>{});

// Stores to memory: the steps that may rewrite code ahead of the CPU.
constexpr bool is_store(IrOp op) {
    return op == IrOp::str || op == IrOp::strb || op == IrOp::strh || op == IrOp::stm || op == IrOp::swp ||
           op == IrOp::swpb;
}

// Whether an instruction's step on bus B asks before_store: a store whose
// code is rewritable, on a bus that hears of such stores.
template <typename B>
constexpr bool watched_store(const Instr& in) {
    return CodeStoreBus<B> && is_store(in.op) && code_rewritable(in.pc);
}

// step_as of a store op, watched (before_store); null for any other op.
template <typename S, typename B>
constexpr StepHandler<S, B> watched_step(IrOp op) {
    switch (op) {
    case IrOp::str: return &step_as<IrOp::str, S, B, true>;
    case IrOp::strb: return &step_as<IrOp::strb, S, B, true>;
    case IrOp::strh: return &step_as<IrOp::strh, S, B, true>;
    case IrOp::stm: return &step_as<IrOp::stm, S, B, true>;
    case IrOp::swp: return &step_as<IrOp::swp, S, B, true>;
    case IrOp::swpb: return &step_as<IrOp::swpb, S, B, true>;
    default: return nullptr;
    }
}

// The multiply steps, by (op - mul) * 2 + Thumb.
inline constexpr u32 kMulStepCount = 6 * 2;

struct MulStepAt {
    template <typename S, typename B, std::size_t K>
    static constexpr StepHandler<S, B> step() {
        return &step_mul<static_cast<IrOp>(K / 2 + op_index(IrOp::mul)), (K & 1) != 0, S, B>;
    }
};

template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, kMulStepCount> kMulSteps =
    make_steps<S, B, MulStepAt>(std::make_index_sequence<kMulStepCount>{});

// The branch steps: b, bl, each ARM and Thumb.
template <typename S, typename B>
inline constexpr std::array<StepHandler<S, B>, 4> kBranchSteps = {
    &step_branch<IrOp::b, false, S, B>, &step_branch<IrOp::b, true, S, B>, &step_branch<IrOp::bl, false, S, B>,
    &step_branch<IrOp::bl, true, S, B>};

// Whether step_handler(const Instr&) hands out specialised steps (on unless a
// test switches them off to compare with the general ones).
bool specialised_steps();
void set_specialised_steps(bool on);

// The specialised step of one decoded instruction, or null when its form
// has none.
template <typename S, typename B>
StepHandler<S, B> specialised_step(const Instr& in) {
    // step_code_wait; a 128K block's first fetch is non-sequential: the general step.
    if (in.pc > 0x0FFFFFFF || starts_rom_block(in.pc)) return nullptr;
    if (const int form = dp_form(in); form >= 0) {
        const u32 k = ((op_index(in.op) - 1u) * kDpForms + static_cast<u32>(form)) * 4u + (in.set_flags ? 2u : 0u) +
                      (in.thumb ? 1u : 0u);
        return kDpSteps<S, B>[k];
    }
    if (const int form = xfer_form(in); form >= 0) {
        const u32 k = ((op_index(in.op) - op_index(IrOp::ldr)) * 2u + static_cast<u32>(form) - 1u) * 2u +
                      (in.thumb ? 1u : 0u);
        const u32 in_line = k * kXferAddressings + static_cast<u32>(xfer_addressing(in));
        if (watched_store<B>(in)) {
            return InLineTransferBus<B> && in_line_steps() ? kXferInLineWatchedSteps<S, B>[in_line]
                                                            : kXferWatchedSteps<S, B>[k];
        }
        return InLineTransferBus<B> && in_line_steps() ? kXferInLineSteps<S, B>[in_line] : kXferSteps<S, B>[k];
    }
    if (mul_form(in) && in_line_steps()) {
        return kMulSteps<S, B>[(op_index(in.op) - op_index(IrOp::mul)) * 2u + (in.thumb ? 1u : 0u)];
    }
    if (branch_form(in) && in_line_steps()) {
        return kBranchSteps<S, B>[(in.op == IrOp::bl ? 2u : 0u) + (in.thumb ? 1u : 0u)];
    }
    return nullptr;
}

// The step for one decoded instruction: a specialised one where its form
// allows (and they are switched on), else the step of its op. Chosen once per
// decode; equal in every result to Interpreter::step.
template <typename S, typename B>
StepHandler<S, B> step_handler(const Instr& in) {
    if (specialised_steps()) {
        if (const StepHandler<S, B> step = specialised_step<S, B>(in)) return step;
    }
    if (watched_store<B>(in)) return watched_step<S, B>(in.op);
    return step_handler<S, B>(in.op);
}

// The cycles every step of `in` reports whatever the registers and flags
// hold, taken from the bus's fetch wait states alone, or 0 when they depend
// on more (an operand, a data access, the condition). Such an instruction
// writes no r15 but by a branch to a target fixed in it: data processing in a
// specialised step's form (a register-specified shift only when it always
// runs, as a skipped one costs a cycle less), b and bl that always run, and
// the first half of Thumb's bl. A caller that knows these cycles, and that
// the wait states have not changed since, may step `in` without asking for
// its cycles.
template <typename B>
u32 constant_step_cycles(const Instr& in, const B& bus) {
    if (in.undefined || in.pc > 0x0FFFFFFF) return 0;
    const bool thumb = in.thumb;
    if (const int form = dp_form(in); form >= 0) {
        const bool by_register = dp_form_shifts_by_register(static_cast<DpForm>(form));
        if (by_register && in.cond != Cond::AL) return 0;
        return 1 + (by_register ? 1 : 0) + bus.code_wait(in.pc, thumb, true);
    }
    if (in.cond != Cond::AL) return 0;
    if (in.op == IrOp::b || in.op == IrOp::bl) {
        return kOpTiming[op_index(in.op)].base + bus.code_wait(in.pc, thumb, true) +
               bus.code_wait(in.target, thumb, false) + bus.code_wait(in.target + (thumb ? 2u : 4u), thumb, true);
    }
    if (in.op == IrOp::bl_hi) return kOpTiming[op_index(IrOp::bl_hi)].base + bus.code_wait(in.pc, thumb, true);
    return 0;
}

// The cycles of a conditional b or bl, which are a constant of the fetch
// wait states for each outcome: `skipped` when the condition fails (the step
// goes on in sequence), `taken` when it passes (the step branched). Both 0
// for any other instruction, and where constant_step_cycles knows the one
// constant of every step.
struct BranchCycles {
    u32 skipped = 0;
    u32 taken = 0;
};

template <typename B>
BranchCycles constant_branch_cycles(const Instr& in, const B& bus) {
    if (in.undefined || in.pc > 0x0FFFFFFF || in.cond == Cond::AL || !branch_form(in)) return {};
    const bool thumb = in.thumb;
    const u32 next = bus.code_wait(in.pc, thumb, true);
    return {1 + next, kOpTiming[op_index(in.op)].base + next + bus.code_wait(in.target, thumb, false) +
                          bus.code_wait(in.target + (thumb ? 2u : 4u), thumb, true)};
}

}  // namespace armv4t::interp

namespace armv4t {

template <typename S, typename B>
int Interpreter::step(S& s, std::type_identity_t<B>& bus, const Instr& in, unsigned* cycles) {
    using namespace interp;
    if (int status = 0; step_settled_early(s, bus, in, cycles, &status)) return status;

    const bool timed = cycles != nullptr;
    switch (in.op) {
#define KV_STEP_CASE(name) \
    case IrOp::name: return finish_step<IrOp::name>(s, bus, in, execute<IrOp::name>(s, bus, in, timed), cycles);
    KV_STEP_CASE(and_) KV_STEP_CASE(eor) KV_STEP_CASE(sub) KV_STEP_CASE(rsb)
    KV_STEP_CASE(add) KV_STEP_CASE(adc) KV_STEP_CASE(sbc) KV_STEP_CASE(rsc)
    KV_STEP_CASE(tst) KV_STEP_CASE(teq) KV_STEP_CASE(cmp) KV_STEP_CASE(cmn)
    KV_STEP_CASE(orr) KV_STEP_CASE(mov) KV_STEP_CASE(bic) KV_STEP_CASE(mvn)
    KV_STEP_CASE(b) KV_STEP_CASE(bl) KV_STEP_CASE(bx) KV_STEP_CASE(bl_hi) KV_STEP_CASE(bl_lo)
#define KV_TRANSFER_CASE(name)                                                    \
    case IrOp::name:                                                              \
        if (transfer_step_in_line<IrOp::name>(s, bus, in, cycles)) return kStepContinue; \
        return finish_step<IrOp::name>(s, bus, in, execute<IrOp::name>(s, bus, in, timed), cycles);
// A store whose code is rewritable takes the watched step (before_store).
#define KV_STORE_CASE(name)                                                                       \
    case IrOp::name:                                                                              \
        if constexpr (CodeStoreBus<B>) {                                                          \
            if (code_rewritable(in.pc)) [[unlikely]] return step_as<IrOp::name, S, B, true>(s, bus, in, cycles); \
        }                                                                                         \
        if constexpr (op_index(IrOp::name) <= op_index(IrOp::ldrsh)) {                            \
            if (transfer_step_in_line<IrOp::name>(s, bus, in, cycles)) return kStepContinue;      \
        }                                                                                         \
        return finish_step<IrOp::name>(s, bus, in, execute<IrOp::name>(s, bus, in, timed), cycles);
    KV_TRANSFER_CASE(ldr) KV_STORE_CASE(str) KV_TRANSFER_CASE(ldrb) KV_STORE_CASE(strb)
    KV_TRANSFER_CASE(ldrh) KV_STORE_CASE(strh) KV_TRANSFER_CASE(ldrsb) KV_TRANSFER_CASE(ldrsh)
#undef KV_TRANSFER_CASE
    KV_STEP_CASE(ldm) KV_STORE_CASE(stm) KV_STORE_CASE(swp) KV_STORE_CASE(swpb)
#undef KV_STORE_CASE
    KV_STEP_CASE(mul) KV_STEP_CASE(mla) KV_STEP_CASE(umull) KV_STEP_CASE(umlal) KV_STEP_CASE(smull)
    KV_STEP_CASE(smlal) KV_STEP_CASE(mrs) KV_STEP_CASE(msr)
#undef KV_STEP_CASE
    case IrOp::swi:
        if (cycles) *cycles = instr_cycle_base(IrOp::swi) + bus.code_wait(in.pc, in.thumb, true);
        return kStepSwi;
    default:  // op 0 without the undefined flag, blx, values above 43
        if (cycles) *cycles = 1;
        return kStepUnimplemented;
    }
}

}  // namespace armv4t
