// Lowering of the sixteen ALU operations: the shifter operand, the operation,
// the flags, and r15 as a destination (exception return or computed jump).
#include <algorithm>
#include <vector>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

// The lowered second operand.
struct Op2Code {
    std::string prelude;  // statements that must come first (may be empty)
    std::string value;    // uint32_t expression of the operand
    // Used by the logic operations alone; the arithmetic setters are given the operands instead.
    std::string carry;    // 0/1 expression of the shifter carry-out
};

// These two predicates sort addresses by their top byte, so that relocated code is compared with
// patches of its own kind of memory.
bool in_work_ram(u32 pc) { return (pc >> 24) == 0x02 || (pc >> 24) == 0x03; }
bool in_cartridge(u32 pc) { return (pc >> 24) >= 0x08 && (pc >> 24) <= 0x0D; }

// An immediate that may be read at run time: from the live RAM copy of an
// ARM instruction, or through the Thumb immediate patch table.
void immediate_operand(Op2Code& code, const Instr& in, const CodegenCtx& ctx, const std::string& I,
                       const std::string& S) {
    const Op2& op2 = in.op2;
    code.value = ctx.live_arm_immediate ? "runtime_native_arm_immediate(" + pc_expr(in.pc, ctx) + ")"
                                        : fmt_hex32(op2.imm);
    // The carry-out is known at translation time: either the current C flag, for an immediate that
    // leaves it alone, or bit 0 of the stored value.
    code.carry = op2.imm_carry == kCarryUnchanged ? "cpsr_c()" : ((op2.imm_carry & 1) ? "1u" : "0u");
    if (reads_work_ram_immediate(in, ctx)) {
        // The low twelve bits of the word as it is now: eight bits rotated
        // right by twice the next four (no flags are set, so no carry-out).
        const bool iwram = (in.pc >> 24) == 0x03;
        // Folds mirrored addresses into the 32K or 256K array: 0x02040010 becomes offset 0x10.
        const u32 offset = in.pc & (iwram ? 0x7FFFu : 0x3FFFFu);
        const std::string field = "_imm" + S, rotate = "_rot" + S;
        const std::string ram = std::string("g_runtime_work_ram.") + (iwram ? "iwram" : "ewram");
        // Shifting right by 7 instead of 8 doubles the rotate field on the way down. A field of
        // 0x4FF gives (0x4FF >> 7) & 0x1E = 8, twice its rotate nibble of 4.
        code.prelude = I + "const uint32_t " + field + " = (uint32_t)" + ram + "[" + fmt_hex32(offset) +
                       "] | (((uint32_t)" + ram + "[" + fmt_hex32(offset + 1) + "] & 0xFu) << 8);\n" + I +
                       "const uint32_t " + rotate + " = (" + field + " >> 7) & 0x1Eu;\n";
        // With the byte 0xFF and a rotate of 8 this gives 0xFF000000. The "& 31u" matters when the
        // rotate is 0: a shift by 32 is undefined in C++, while a shift by 0 merely ORs the byte
        // with itself.
        code.value = "(((" + field + " & 0xFFu) >> " + rotate + ") | ((" + field + " & 0xFFu) << ((32u - " + rotate +
                     ") & 31u)))";
        return;
    }
    if (ctx.patched_immediate_pcs == nullptr) return;
    const std::string here = pc_expr(in.pc, ctx);
    const std::string patched = "runtime_thumb_alu_immediate(" + here + ", " + code.value + ")";
    const std::string imm = "_imm" + S;
    // At a fixed address the question is settled here, and an instruction outside the patch set
    // keeps its plain value.
    if (ctx.pc_base.empty()) {
        if (ctx.patched_immediate_pcs->count(in.pc) == 0) return;
        code.prelude = I + "uint32_t " + imm + " = " + patched + ";\n";
        code.value = imm;
        return;
    }
    // The copy runs at an address known only at run time: test it against
    // every patched address of the same kind of memory.
    std::vector<u32> same_class;
    for (u32 a : *ctx.patched_immediate_pcs) {
        if (in_work_ram(in.pc) ? in_work_ram(a) : in_cartridge(a)) same_class.push_back(a);
    }
    // No patch can match in this kind of memory, so the operand needs no run-time test.
    if (same_class.empty()) return;
    // Sorting makes the emitted text independent of the order in which the set is walked.
    std::sort(same_class.begin(), same_class.end());
    std::string test;
    for (u32 a : same_class) test += (test.empty() ? "" : " || ") + here + " == " + fmt_hex32(a);
    // The conditional calls the patch lookup on a matching address and otherwise takes the
    // translated value.
    code.prelude = I + "uint32_t " + imm + " = (" + test + ") ? " + patched + " : " + code.value + ";\n";
    code.value = imm;
}

// Emits the assignments for a shift by a constant; lower_op2 has already declared both variables.
// An encoded amount of 0 is special: LSL leaves the operand and C alone, LSR and ASR mean 32, and
// ROR means RRX.
void immediate_shift(std::string& p, const Op2& op2, const std::string& I, const std::string& RM,
                     const std::string& OP2, const std::string& CO) {
    const std::string n = std::to_string(op2.shift_amount);
    std::string value, carry;
    // Without this redirection ROR #0 would reach the rotate case and emit a shift by 32.
    switch (op2.shift == kShiftRor && op2.shift_amount == 0 ? kShiftRrx : op2.shift) {
    case kShiftLsl:
        if (op2.shift_amount == 0) {
            value = " = " + RM;
            carry = " = cpsr_c()";
        } else {
            value = " = " + RM + " << " + n;
            // The carry is the last bit shifted out: for LSL #4 that is bit 28.
            carry = " = (" + RM + " >> " + std::to_string(32 - op2.shift_amount) + ") & 1u";
        }
        break;
    case kShiftLsr:
        if (op2.shift_amount == 0) {
            // A shift by 32 clears the operand and carries out bit 31. It is written as constants
            // because C++ doesn't define a 32-bit shift by 32.
            value = " = 0u";
            carry = " = (" + RM + " >> 31) & 1u";
        } else {
            value = " = " + RM + " >> " + n;
            // For a right shift by 4 the last bit out is bit 3.
            carry = " = (" + RM + " >> " + std::to_string(op2.shift_amount - 1) + ") & 1u";
        }
        break;
    case kShiftAsr:
        if (op2.shift_amount == 0) {
            // ASR by 32 fills the word with copies of the sign bit.
            value = " = (" + RM + " & 0x80000000u) ? 0xFFFFFFFFu : 0u";
            carry = " = (" + RM + " >> 31) & 1u";
        } else {
            value = " = (uint32_t)((int32_t)" + RM + " >> " + n + ")";
            carry = " = (" + RM + " >> " + std::to_string(op2.shift_amount - 1) + ") & 1u";
        }
        break;
    case kShiftRor:
        value = " = (" + RM + " >> " + n + ") | (" + RM + " << " + std::to_string(32 - op2.shift_amount) + ")";
        // After a rotate the last bit moved out is the new bit 31, so this reads the result: 1
        // rotated right by 1 is 0x80000000, carry 1.
        carry = " = (" + OP2 + " >> 31) & 1u";
        break;
    default:  // RRX
        // A 33-bit rotate through C: the old flag enters at bit 31 and bit 0 leaves as the carry.
        value = " = (" + RM + " >> 1) | (cpsr_c() << 31)";
        carry = " = " + RM + " & 1u";
        break;
    }
    // The operand has to be assigned before the carry, since the ROR carry is taken from it.
    p += I + OP2 + value + ";\n";
    p += I + CO + carry + ";\n";
}

// Emits an if/else chain, as the count is known at run time. Unlike the constant form, a count of
// 0 really means no shift, for each shift type.
void register_shift(std::string& p, const Instr& in, const CodegenCtx& ctx, const std::string& I,
                    const std::string& RM, const std::string& OP2, const std::string& CO, const std::string& CNT) {
    const u8 rs = in.op2.shift_amount;
    // For this form shift_amount holds a register number. r15 as the count reads 12 ahead in ARM
    // state.
    const std::string count =
        rs == 15 ? pc_expr(in.pc + (in.thumb ? 8u : 12u), ctx) : "g_cpu.R[" + std::to_string(rs) + "]";
    // The low byte alone counts: 0x120 shifts by 32, and 0x100 shifts by nothing and keeps C.
    p += I + "uint32_t " + CNT + " = (" + count + ") & 0xFFu;\n";
    // This opens the chain, so the arms added below must begin with "else".
    const std::string unshifted = "if (" + CNT + " == 0)      { " + OP2 + " = " + RM + "; " + CO + " = cpsr_c(); }";
    const std::string beyond = "else                                { " + OP2 + " = 0u; " + CO + " = 0u; }";
    p += I + unshifted + "\n";
    switch (in.op2.shift) {
    case kShiftLsl:
        p += I + "else if (" + CNT + " < 32) { " + OP2 + " = " + RM + " << " + CNT + "; " + CO + " = (" + RM +
             " >> (32u - " + CNT + ")) & 1u; }\n";
        // Exactly 32 gets its own arm: the result is 0 but bit 0 is still carried out. Past 32 the
        // carry is 0 as well.
        p += I + "else if (" + CNT + " == 32){ " + OP2 + " = 0u; " + CO + " = " + RM + " & 1u; }\n";
        p += I + beyond + "\n";
        break;
    case kShiftLsr:
        p += I + "else if (" + CNT + " < 32) { " + OP2 + " = " + RM + " >> " + CNT + "; " + CO + " = (" + RM +
             " >> (" + CNT + " - 1u)) & 1u; }\n";
        // The mirror of LSL: at 32 the last bit out is bit 31.
        p += I + "else if (" + CNT + " == 32){ " + OP2 + " = 0u; " + CO + " = (" + RM + " >> 31) & 1u; }\n";
        p += I + beyond + "\n";
        break;
    case kShiftAsr:
        p += I + "else if (" + CNT + " < 32) { " + OP2 + " = (uint32_t)((int32_t)" + RM + " >> " + CNT + "); " + CO +
             " = (" + RM + " >> (" + CNT + " - 1u)) & 1u; }\n";
        // One arm serves every count from 32 up, because the sign bit fills both the result and
        // the carry.
        p += I + "else                                { " + OP2 + " = (" + RM + " & 0x80000000u) ? 0xFFFFFFFFu : 0u; " +
             CO + " = (" + RM + " >> 31) & 1u; }\n";
        break;
    default:  // ROR
        // Rotates repeat every 32: a count of 33 acts as 1, while 32 or 64 leaves the operand
        // unchanged yet still copies bit 31 to the carry. The separate arm for 0 also avoids a
        // shift by 32. The braces keep _n local to the arm.
        p += I + "else { uint32_t _n = " + CNT + " & 31u; " + "if (_n == 0) { " + OP2 + " = " + RM + "; " + CO +
             " = (" + RM + " >> 31) & 1u; } " + "else { " + OP2 + " = (" + RM + " >> _n) | (" + RM +
             " << (32u - _n)); " + CO + " = (" + OP2 + " >> 31) & 1u; } }\n";
        break;
    }
}

// Returns text in two parts: the prelude declares and fills the locals, and value and carry then
// refer to them. The caller has to write the prelude out first.
Op2Code lower_op2(const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    const std::string S = uniq_suffix(in);
    Op2Code code;
    if (!in.op2.is_reg) {
        immediate_operand(code, in, ctx, I, S);
        return code;
    }
    const std::string RM = "_rm" + S, OP2 = "_op2" + S, CO = "_co" + S;
    // A register-specified shift makes ARM read r15 as pc + 12, where read_reg_expr would give pc
    // + 8.
    const bool pc_plus_12 = in.op2.shift_by_reg && in.op2.rm == 15 && !in.thumb;
    std::string& p = code.prelude;
    p += I + "uint32_t " + RM + " = " + (pc_plus_12 ? pc_expr(in.pc + 12, ctx) : read_reg_expr(in.op2.rm, in, ctx)) +
         ";\n";
    p += I + "uint32_t " + OP2 + ";\n";
    p += I + "uint32_t " + CO + ";\n";
    if (in.op2.shift_by_reg) {
        register_shift(p, in, ctx, I, RM, OP2, CO, "_cnt" + S);
    } else {
        immediate_shift(p, in.op2, I, RM, OP2, CO);
    }
    code.value = OP2;
    code.carry = CO;
    return code;
}

bool is_test(IrOp op) { return op == IrOp::tst || op == IrOp::teq || op == IrOp::cmp || op == IrOp::cmn; }

// The tests share the expression of their storing counterparts, so the flag update can take their
// result the same way. SBC and RSC subtract one more when C is clear: 5 - 3 with C = 0 gives 1.
std::string alu_expression(IrOp op, const std::string& RN, const std::string& v) {
    switch (op) {
    case IrOp::and_: case IrOp::tst: return RN + " & " + v;
    case IrOp::eor: case IrOp::teq: return RN + " ^ " + v;
    case IrOp::sub: case IrOp::cmp: return RN + " - " + v;
    case IrOp::rsb: return v + " - " + RN;
    case IrOp::add: case IrOp::cmn: return RN + " + " + v;
    case IrOp::adc: return RN + " + " + v + " + cpsr_c()";
    case IrOp::sbc: return RN + " - " + v + " - (1u - cpsr_c())";
    case IrOp::rsc: return v + " - " + RN + " - (1u - cpsr_c())";
    case IrOp::orr: return RN + " | " + v;
    case IrOp::mov: return v;
    case IrOp::bic: return RN + " & ~(" + v + ")";
    default: return "~(" + v + ")";  // mvn
    }
}

// The flag update of an S form: the runtime's setter inside a native region
// (which works on the region's copy of CPSR), the inline one elsewhere.
std::string flag_call(IrOp op, const std::string& RN, const Op2Code& v, const std::string& R, const CodegenCtx& ctx) {
    const std::string set = ctx.native_region ? "arm_set_" : "cpsr_set_";
    switch (op) {
    case IrOp::sub: case IrOp::cmp: return set + "nzcv_sub(" + RN + ", " + v.value + ", " + R + ")";
    // The reversed forms swap the operands so that the setter sees the real minuend first.
    case IrOp::rsb: return set + "nzcv_sub(" + v.value + ", " + RN + ", " + R + ")";
    case IrOp::add: case IrOp::cmn: return set + "nzcv_add(" + RN + ", " + v.value + ", " + R + ")";
    // cpsr_c() is evaluated as an argument, so the setter receives the old carry before it
    // replaces the flag.
    case IrOp::adc: return set + "nzcv_adc(" + RN + ", " + v.value + ", cpsr_c(), " + R + ")";
    case IrOp::sbc: return set + "nzcv_sbc(" + RN + ", " + v.value + ", cpsr_c(), " + R + ")";
    case IrOp::rsc: return set + "nzcv_sbc(" + v.value + ", " + RN + ", cpsr_c(), " + R + ")";
    // Logic operations take C from the shifter, since the operation itself produces none.
    default: return set + "nzc_logic(" + R + ", " + v.carry + ")";
    }
}

}  // namespace

// A null set means that no instruction is read this way.
bool reads_work_ram_immediate(const Instr& in, const CodegenCtx& ctx) {
    return ctx.work_ram_immediate_pcs != nullptr && ctx.work_ram_immediate_pcs->count(in.pc) != 0;
}

// Accepts unconditional ARM MOV and ADD immediates that set no flags and don't write r15. Without
// flags the carry-out is not needed, which is why the run-time decoding in immediate_operand can
// leave it out.
bool immediate_may_be_live(const Instr& in) {
    if (in.thumb || in.undefined || in.cond != Cond::AL || in.set_flags || in.op2.is_reg || in.rd > 14) return false;
    return in.op == IrOp::mov || (in.op == IrOp::add && in.rn <= 14);
}

// The emitted order is operand prelude, first operand, result, flags, then the destination.
// Operands and result sit in locals, so the flag setter still has the old values when rd is also a
// source.
bool emit_data_processing(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const char* indent) {
    // Relies on the sixteen operations being contiguous in op_index order, from and_ to mvn.
    if (op_index(in.op) < op_index(IrOp::and_) || op_index(in.op) > op_index(IrOp::mvn)) return false;
    const std::string I = indent;
    const std::string S = uniq_suffix(in);
    const std::string RN = "_rn" + S, R = "_r" + S, PCV = "_pc" + S, CYC = cyc_var_for(in);

    const Op2Code op2 = lower_op2(in, ctx, I);
    out << op2.prelude;
    // MOV and MVN have no first operand, so the RN local isn't declared for them and must not
    // appear in their expressions.
    if (in.op != IrOp::mov && in.op != IrOp::mvn) {
        std::string first;
        if (!in.thumb && in.rn == 15 && in.op2.is_reg && in.op2.shift_by_reg) {
            first = pc_expr(in.pc + 12, ctx);
        } else {
            first = read_reg_expr(in.rn, in, ctx);
            // Thumb's PC-relative ADD uses the word-aligned PC: at 0x08000102 it reads 0x08000106
            // and adds to 0x08000104.
            if (in.thumb && in.rn == 15 && !in.op2.is_reg) first += " & ~3u";
        }
        out << I << "uint32_t " << RN << " = " << first << ";\n";
    }
    out << I << "uint32_t " << R << ";\n";
    out << I << R << " = " << alu_expression(in.op, RN, op2.value) << ";\n";

    if (in.set_flags) {
        // An S form writing r15 is an exception return in a privileged mode. The emitted block
        // returns before the flag setter, since CPSR is then restored from the SPSR. In the other
        // modes execution falls through to the flags and the ordinary jump.
        if (!is_test(in.op) && in.rd == 15) {
            out << I << "if (" << kPrivilegedModeTest << ") {\n";
            out << I << "    " << CYC << " += runtime_exception_return_refill(" << R << ");\n";
            out << I << "    runtime_tick_fast(" << CYC << ");\n";
            out << I << "    runtime_exception_return(" << R << ");\n";
            out << I << "    return;\n";
            out << I << "}\n";
        }
        out << I << flag_call(in.op, RN, op2, R, ctx) << ";\n";
        // The ARM "P" form of a compare; Thumb's CMP with PC first is an
        // ordinary compare.
        if (is_test(in.op) && in.rd == 15 && !in.thumb) {
            // Emitted after the flag setter, so in a privileged mode the SPSR value replaces the
            // flags just computed.
            out << I << "if (" << kPrivilegedModeTest << ") {\n" << I << "    runtime_restore_cpsr_from_spsr();\n" << I << "}\n";
        }
    }

    // Tests end here, before a register is written or a jump is emitted.
    if (is_test(in.op)) return true;
    if (in.rd != 15) {
        // The widening makes the stream print a number; an eight-bit integer would come out as a
        // character.
        out << I << "g_cpu.R[" << unsigned{in.rd} << "] = " << R << ";\n";
        return true;
    }
    // Alignment follows the current state, as this write doesn't switch between ARM and Thumb:
    // 0x08000103 becomes 0x08000102 in Thumb and 0x08000100 in ARM.
    out << I << "uint32_t " << PCV << " = " << R << (in.thumb ? " & ~1u" : " & ~3u") << ";\n";
    // r15 must hold the target before the tick, because an interrupt handler may run inside it and
    // resume from there.
    out << I << "g_cpu.R[15] = " << PCV << ";\n";
    out << dynamic_refill_stmt(in, PCV, in.thumb ? "1u" : "0u", indent);
    out << I << "runtime_tick_fast(" << CYC << ");\n";
    // Just a plain `mov pc, lr` is checked against the call-return stack, where a match returns to
    // the host caller. Other writes to r15 go straight to the dispatcher.
    const bool return_shaped = in.op == IrOp::mov && in.op2.is_reg && in.op2.rm == 14 && !in.op2.shift_by_reg &&
                               in.op2.shift == kShiftLsl && in.op2.shift_amount == 0;
    if (return_shaped) out << I << "if (runtime_call_should_return(" << PCV << ")) return;\n";
    out << I << "KORVANE_TAIL_DISPATCH(" << PCV << ");\n";
    return true;
}

}  // namespace armv4t
