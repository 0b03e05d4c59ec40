// Lowering of the six multiplies (with the ARM7TDMI's early-terminating
// multiplier timing taken at run time from the multiplier register) and of
// the word and byte swaps.
#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

std::string reg(u8 r) { return "g_cpu.R[" + std::to_string(r) + "]"; }

// The multiplier operand, whether it is timed by the signed rule, and the
// extra internal cycles of the accumulate and long forms.
struct MulTiming {
    u8 operand;
    const char* is_signed;
    const char* extra;
};

MulTiming mul_timing(const Instr& in) {
    switch (in.op) {
    case IrOp::mul: return {in.thumb ? in.rm : in.rs, "1u", "0u"};  // Thumb MUL runs over its destination
    case IrOp::mla: return {in.rs, "1u", "1u"};
    case IrOp::umull: return {in.rs, "0u", "1u"};
    case IrOp::umlal: return {in.rs, "0u", "2u"};
    case IrOp::smull: return {in.rs, "1u", "1u"};
    default: return {in.rs, "1u", "2u"};  // smlal
    }
}

}  // namespace

bool emit_multiply(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const char* indent) {
    if (op_index(in.op) < op_index(IrOp::mul) || op_index(in.op) > op_index(IrOp::smlal)) return false;
    const std::string I = indent;
    const std::string S = uniq_suffix(in);
    const std::string MW = "_mw" + S, R = "_r" + S, P = "_p" + S, ACC = "_acc" + S, SUM = "_sum" + S;

    const MulTiming t = mul_timing(in);
    out << I << "uint32_t " << MW << " = runtime_mul_wait(" << reg(t.operand) << ", " << t.is_signed << ", "
        << t.extra << ");\n";
    out << I << cyc_var_for(in) << " += " << MW << ";\n";
    out << prefetch_adjust_stmt(in, MW, "0u", indent, ctx);

    const std::string RM = reg(in.rm), RS = reg(in.rs), RN = reg(in.rn), RD = reg(in.rd);
    if (in.op == IrOp::mul || in.op == IrOp::mla) {
        out << I << "uint32_t " << R << " = " << RM << " * " << RS << (in.op == IrOp::mla ? " + " + RN : "")
            << ";\n";
        out << I << RD << " = " << R << ";\n";
        if (in.set_flags) out << I << "cpsr_set_nz(" << R << ");\n";
        return true;
    }

    const bool is_signed = in.op == IrOp::smull || in.op == IrOp::smlal;
    const bool accumulate = in.op == IrOp::umlal || in.op == IrOp::smlal;
    if (is_signed) {
        out << I << "int64_t " << P << " = (int64_t)(int32_t)" << RM << " * (int64_t)(int32_t)" << RS << ";\n";
    } else {
        out << I << "uint64_t " << P << " = (uint64_t)" << RM << " * (uint64_t)" << RS << ";\n";
    }
    // The 64-bit result as unsigned text.
    std::string V = is_signed ? "(uint64_t)" + P : P;
    if (accumulate) {
        out << I << "uint64_t " << ACC << " = ((uint64_t)" << RD << " << 32) | " << RN << ";\n";
        out << I << "uint64_t " << SUM << " = " << ACC << " + " << V << ";\n";
        V = SUM;
    }
    // Low word first: when rn and rd name one register it ends with the high word.
    out << I << RN << " = (uint32_t)(" << V << " & 0xFFFFFFFFu);\n";
    out << I << RD << " = (uint32_t)(" << V << " >> 32);\n";
    if (in.set_flags) {
        // Only N and Z: the multiplier leaves C and V as they were.
        const std::string Z = is_signed && !accumulate ? P : V;
        out << I << "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (" << V
            << " >> 63) _c |= CPSR_N_BIT; if (" << Z << " == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }\n";
    }
    return true;
}

bool emit_swap(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const char* indent) {
    if (in.op != IrOp::swp && in.op != IrOp::swpb) return false;
    const std::string I = indent;
    const std::string S = uniq_suffix(in);
    const std::string A = "_a" + S, O = "_o" + S, SA = "_sa" + S;
    const bool word = in.op == IrOp::swp;

    // The read and the write are each one non-sequential access to the same
    // address, and each is offered to the cartridge prefetch model.
    const auto access_cost = [&](const std::string& addr, u32 width) {
        out << I << "uint32_t " << SA << " = " << access_cycles_expr(addr, width, "0u", ctx) << ";\n";
        out << I << cyc_var_for(in) << " += 2u * " << SA << ";\n";
        out << prefetch_adjust_stmt(in, SA + " + 1u", A, indent, ctx);
        out << prefetch_adjust_stmt(in, SA, A, indent, ctx);
    };

    out << I << "uint32_t " << A << " = " << reg(in.rn) << ";\n";
    const std::string RM = reg(in.rm);
    if (word) {
        const std::string aligned = A + " & ~3u";
        access_cost(aligned, 4);
        out << I << "uint32_t " << O << " = bus_read_u32(" << aligned << ");\n";
        out << I << "{ uint32_t _rot = (" << A << " & 3u) * 8u; if (_rot) " << O << " = (" << O << " >> _rot) | (" << O
            << " << (32u - _rot)); }\n";
        out << I << "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " << pc_expr(in.pc, ctx)
            << ", " << aligned << ", " << RM << ", 4u);\n";
        out << prefetch_store_stmt(in, ctx, I, aligned, 4);
        out << I << "bus_write_u32(" << aligned << ", " << RM << ");\n";
    } else {
        access_cost(A, 1);
        out << I << "uint8_t " << O << " = bus_read_u8(" << A << ");\n";
        out << I << "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " << pc_expr(in.pc, ctx)
            << ", " << A << ", (uint32_t)(" << RM << " & 0xFFu), 1u);\n";
        out << prefetch_store_stmt(in, ctx, I, A, 1);
        out << I << "bus_write_u8(" << A << ", (uint8_t)(" << RM << " & 0xFFu));\n";
    }
    out << I << reg(in.rd) << " = " << O << ";\n";
    return true;
}

}  // namespace armv4t
