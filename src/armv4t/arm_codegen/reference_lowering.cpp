// The text of one whole instruction: the frame every instruction shares (r15,
// yield check, fingerprint hook, cycle accumulator, condition block, next
// address and tick) around the lowering of its operation, SWI and the PSR
// transfers lowered here, and a run-time stop for what has no lowering.
#include <cstdio>
#include <stdexcept>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"
#include "src/armv4t/cpu/instr_text.h"
#include "src/armv4t/cpu/instr_timing.h"

namespace armv4t {

namespace {

bool in_range(IrOp op, IrOp first, IrOp last) {
    return op_index(op) >= op_index(first) && op_index(op) <= op_index(last);
}

// Data operations that write rd (not the four tests) and the loads: writing
// r15 costs the two refill cycles on top of the base.
bool writes_rd(IrOp op) {
    return in_range(op, IrOp::and_, IrOp::rsc) || in_range(op, IrOp::orr, IrOp::mvn) || op == IrOp::ldr ||
           op == IrOp::ldrb || op == IrOp::ldrh || op == IrOp::ldrsb || op == IrOp::ldrsh;
}

void check_shape(const Instr& in, const CodegenCtx& ctx) {
    if (ctx.live_arm_immediate && (ctx.pc_base.empty() || !immediate_may_be_live(in))) {
        throw std::invalid_argument("live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands");
    }
    const bool in_work_ram = (in.pc >> 24) == 0x02 || (in.pc >> 24) == 0x03;
    if (reads_work_ram_immediate(in, ctx) && (!in_work_ram || !immediate_may_be_live(in))) {
        throw std::invalid_argument(
            "a work RAM immediate requires an AL non-S MOV/ADD without PC operands in work RAM");
    }
    if (!ctx.pc_base.empty()) {
        const u32 region = in.pc >> 24;
        const bool canonical = region == 0x02 || region == 0x03 || (region >= 0x08 && region <= 0x0D);
        if (!canonical || region != ctx.range_start >> 24) {
            throw std::invalid_argument("runtime PC base requires canonical RAM/cartridge IR");
        }
    }
}

// The cost of the operation when its condition passes; "" for SWI, which
// pays in the exception entry.
std::string passed_cost(const Instr& in, const CodegenCtx& ctx) {
    if (in.op == IrOp::swi) return {};
    u32 base = instr_cycle_base(in.op);
    if (in.op2.is_reg && in.op2.shift_by_reg) base += 1;
    if (in.rd == 15 && writes_rd(in.op)) base += 2;
    if (in.op == IrOp::ldm && (in.reg_list == 0 || (in.reg_list & 0x8000u) != 0)) base += 2;
    return cost_with_fetch(base, in.pc, in.thumb, !next_fetch_nonsequential(in.op), ctx);
}

// The operation's statements; false when it has none.
bool emit_operation(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const char* indent) {
    const std::string I = indent;
    const IrOp op = in.op;
    if (in_range(op, IrOp::and_, IrOp::mvn)) return emit_data_processing(out, in, ctx, indent);
    if (op == IrOp::b || op == IrOp::bl || op == IrOp::bx || op == IrOp::bl_hi || op == IrOp::bl_lo) {
        return emit_branch(out, in, ctx, indent);
    }
    if (in_range(op, IrOp::ldr, IrOp::ldrsh)) return emit_memory(out, in, ctx, indent);
    if (op == IrOp::ldm || op == IrOp::stm) return emit_block_transfer(out, in, ctx, indent);
    if (op == IrOp::swp || op == IrOp::swpb) return emit_swap(out, in, ctx, indent);
    if (in_range(op, IrOp::mul, IrOp::smlal)) return emit_multiply(out, in, ctx, indent);
    switch (op) {
    case IrOp::swi: {
        // The call comes back to the next instruction in the same state when
        // the BIOS (or its high-level stand-in) returned there; the code goes
        // on in place, as after a call, and leaves for the dispatcher
        // otherwise. The exception entry paid the cycles.
        const std::string after = pc_expr(in.pc + (in.thumb ? 2u : 4u), ctx);
        out << I << "g_cpu.R[15] = " << after << ";\n";
        out << I << "runtime_swi(" << fmt_hex32(in.comment) << ");\n";
        out << I << "if (g_cpu.R[15] != " << after << " || (g_cpu.cpsr & 0x20u) != " << (in.thumb ? "0x20u" : "0u")
            << ") return;\n";
        out << I << cyc_var_for(in) << " = 0u;\n";
        return true;
    }
    case IrOp::mrs:
        out << I << "g_cpu.R[" << unsigned{in.rd} << "] = " << (in.use_spsr ? "runtime_mrs_spsr" : "runtime_mrs_cpsr")
            << "();\n";
        return true;
    case IrOp::msr: {
        const std::string MV = "_msrv" + uniq_suffix(in);
        out << I << "uint32_t " << MV << ";\n";
        if (in.op2.is_reg) {
            out << I << MV << " = g_cpu.R[" << unsigned{in.op2.rm} << "];\n";
        } else {
            out << I << MV << " = " << fmt_hex32(in.op2.imm) << ";\n";
        }
        out << I << (in.use_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr") << "(" << MV << ", "
            << unsigned{in.psr_mask} << "u);\n";
        return true;
    }
    default:
        return false;  // UND and BLX
    }
}

// Stores to memory, the only instructions that can change the wait states of
// the fetch after them.
bool is_store(IrOp op) {
    return op == IrOp::str || op == IrOp::strb || op == IrOp::strh || op == IrOp::stm || op == IrOp::swp ||
           op == IrOp::swpb;
}

// The yield check before an instruction. A BIOS instruction also notes itself
// for the BIOS latch: the bus latches the pipeline's word from the noted
// fetch once something can see it.
std::string yield_check(const Instr& in, const CodegenCtx& ctx) {
    if (!ctx.pc_base.empty() || in.pc > 0x3FFF) return "    if (runtime_yield_check()) return;\n";
    char line[80];
    std::snprintf(line, sizeof line, "    if (runtime_yield_check_bios(0x%08Xu)) return;\n",
                  0x80000000u | in.pc | (in.thumb ? 1u : 0u));
    return line;
}

}  // namespace

std::string emit_reference_instr(const Instr& in, const CodegenCtx& ctx, bool* unimplemented) {
    if (unimplemented != nullptr) *unimplemented = false;
    check_shape(in, ctx);
    const std::string here = pc_expr(in.pc, ctx);
    const std::string next = pc_expr(in.pc + (in.thumb ? 2u : 4u), ctx);
    std::ostringstream out;
    const std::string failed_cost = cost_with_fetch(1, in.pc, in.thumb, true, ctx);
    if (in.undefined) {
        // Taken as the undefined-instruction exception when its condition
        // passes; the handler runs from the vector.
        char comment[64];
        std::snprintf(comment, sizeof comment, "    /* undefined instruction at 0x%x */\n", in.pc);
        out << comment << "    g_cpu.R[15] = " << here << ";\n" << yield_check(in, ctx);
        const std::string take = "runtime_unimplemented_op(\"undefined\", " + here + "); return;";
        if (in.cond == Cond::AL) {
            out << "    " << take << "\n";
            return out.str();
        }
        if (in.cond != Cond::NV) out << "    if (" << cond_test_expr(in.cond, ctx) << ") { " << take << " }\n";
        out << "    g_cpu.R[15] = " << next << ";\n"
            << "    runtime_tick_fast(" << failed_cost << ");\n";
        return out.str();
    }
    if (in.cond == Cond::NV) {
        out << "    /* cond NV: never executes */\n"
            << "    g_cpu.R[15] = " << here << ";\n"
            << "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            << "    g_cpu.R[15] = " << next << ";\n"
            << "    runtime_tick_fast(" << failed_cost << ");\n";
        return out.str();
    }

    const std::string CYC = cyc_var_for(in);
    out << "    g_cpu.R[15] = " << here << ";\n" << yield_check(in, ctx) << "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
    const std::string cost = passed_cost(in, ctx);
    const bool conditional = in.cond != Cond::AL;
    // A store may rewrite WAITCNT: the fetch after it waits as the new
    // setting says, so its wait states are read after the access. No store
    // ticks or leaves inside its statements.
    const bool late_fetch = is_store(in.op) && !cost.empty();
    const std::string first_cost = late_fetch ? "0u" : cost;
    out << "    uint32_t " << CYC << " = " << (!conditional && !cost.empty() ? first_cost : failed_cost) << ";\n";
    // A RAM template's store notes whether it rewrote the instructions
    // fetched after it (ArmCodegen::emit_instr leaves for them).
    if (is_store(in.op) && !ctx.pc_base.empty()) out << "    uint32_t " << held_var_for(in) << " = 0u;\n";
    const char* indent = "    ";
    if (conditional) {
        out << "    if (" << cond_test_expr(in.cond, ctx) << ") {\n";
        indent = "        ";
        if (!cost.empty()) out << indent << CYC << " = " << first_cost << ";\n";
    }
    if (!emit_operation(out, in, ctx, indent)) {
        out << indent << "runtime_unimplemented_op(\"" << ir_op_name(in.op) << "\", " << here << ");\n";
        out << indent << "return;\n";
        if (unimplemented != nullptr) *unimplemented = true;
    }
    if (late_fetch) out << indent << CYC << " += " << cost << ";\n";
    if (conditional) out << "    }\n";
    out << "    g_cpu.R[15] = " << next << ";\n"
        << "    runtime_tick_fast(" << CYC << ");\n";
    return out.str();
}

}  // namespace armv4t
