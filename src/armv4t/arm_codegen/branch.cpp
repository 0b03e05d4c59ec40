// Lowering of B, BL, BX and the two halves of Thumb's BL: which transfers stay
// inside the emitted function as a `goto`, which call or tail-call another
// translated function (a BX after `mov lr, pc` calls) and which go through
// the dispatcher, with the call-return stack kept in step and the pipeline
// refill charged.
#include <cstdio>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

// The refill of a jump to a constant target, or "" when the target's region
// costs nothing extra to refill from.
std::string constant_refill(u32 target, bool thumb, const CodegenCtx& ctx) {
    if (!ctx.pc_base.empty()) return "runtime_refill_cycles(" + pc_expr(target, ctx) + (thumb ? ", 1u)" : ", 0u)");
    if (target > 0x0FFFFFFFu) return {};
    const u32 region = target >> 24;
    if (region == 2 || (region >= 8 && region <= 14)) {
        return fetch_wait_expr(target, thumb, false) + " + " + fetch_wait_expr(target + (thumb ? 2u : 4u), thumb, true);
    }
    if (!thumb && (region == 5 || region == 6)) return "2u";
    return {};
}

std::string label(u32 target) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%08X", target);
    return buf;
}

// How a direct transfer is made.
enum class Transfer {
    jump,           // a B: local goto, return, tail call or dispatch
    call,           // a BL through the call-return stack
    dispatch_jump,  // a linked BL while calls go through the dispatcher
};

std::string direct_transfer(u32 target, u32 pc, Transfer kind, u32 ret, bool thumb, const CodegenCtx& ctx,
                            const std::string& I, const std::string& CYC) {
    const bool is_call = kind == Transfer::call;
    std::string out;
    if (is_call) out += I + "g_cpu.R[14] = " + pc_expr(ret | (thumb ? 1u : 0u), ctx) + ";\n";
    out += I + "g_cpu.R[15] = " + pc_expr(target, ctx) + ";\n";
    const std::string refill = constant_refill(target, thumb, ctx);
    if (!refill.empty()) out += I + CYC + " += " + refill + ";\n";

    const bool in_range = target >= ctx.range_start && target < ctx.range_end;
    const bool labelled = ctx.resume_label_pcs != nullptr && ctx.resume_label_pcs->count(target) != 0;
    // A jump back, or to itself, stays inside the function as a loop: the
    // target's frame (its yield check) comes round at every iteration. An
    // interrupt handler the tick ran may have returned elsewhere (out of a
    // `b .` wait, say): the dispatcher goes on there.
    if (kind == Transfer::jump && in_range && (target <= pc || labelled)) {
        out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, " + pc_expr(pc, ctx) +
               ", " + pc_expr(target, ctx) + ", 0u, 0u);\n";
        out += I + "runtime_tick_fast(" + CYC + ");\n";
        out += I + "if (g_cpu.R[15] != " + pc_expr(target, ctx) + ") KORVANE_TAIL_DISPATCH(g_cpu.R[15]);\n";
        if (ctx.idle_backedge_pcs != nullptr && ctx.idle_backedge_pcs->count(pc) != 0) {
            out += I + "runtime_idle_backedge(" + pc_expr(target, ctx) + ");\n";
        }
        return out + I + "goto " + label(target) + ";\n";
    }

    const std::string back = pc_expr(ret & ~1u, ctx);
    if (is_call) {
        if (ret == target) return out;  // reads the PC: falls into the next instruction
        out += I + "runtime_call_push_return(" + back + ");\n";
    }
    out += I + "runtime_tick_fast(" + CYC + ");\n";

    const bool through_dispatch = kind != Transfer::jump && ctx.calls_through_dispatch;
    const std::string* named = through_dispatch ? nullptr : known_function(target, ctx);
    if (!is_call) {
        if (named != nullptr) return out + I + "KORVANE_TAIL_CALL(" + *named + ");\n";
        return out + I + "KORVANE_TAIL_DISPATCH(" + pc_expr(target, ctx) + ");\n";
    }
    out += I + CYC + " = 0u;\n";
    if (named != nullptr) {
        // Too deep in the host stack, the callee is entered from the host
        // entry below instead, and its return goes through the dispatcher.
        out += I + "if (runtime_transfer_deferred(" + *named + ")) { runtime_call_cancel_return(" + back +
               "); return; }\n";
        out += I + *named + "();\n";
    } else {
        out += I + "runtime_dispatch(" + pc_expr(target, ctx) + ");\n";
    }
    return out + I + "if (g_cpu.R[15] != " + back + ") { runtime_call_cancel_return(" + back + "); return; }\n";
}

// A linked BL (the target never reads the link register first): the link
// register is written and the call becomes a jump without a return entry.
std::string linked_call(const Instr& in, u32 target, u32 ret, const CodegenCtx& ctx, const std::string& I) {
    const Transfer kind = ctx.calls_through_dispatch ? Transfer::dispatch_jump : Transfer::jump;
    return I + "g_cpu.R[14] = " + pc_expr(ret, ctx) + ";\n" +
           direct_transfer(target, in.pc, kind, 0, in.thumb, ctx, I, cyc_var_for(in));
}

}  // namespace

const std::string* known_function(u32 target, const CodegenCtx& ctx) {
    if (ctx.function_names == nullptr || !ctx.pc_base.empty()) return nullptr;
    const auto it = ctx.function_names->find((u64{target} << 1) | (ctx.thumb ? 1u : 0u));
    return it == ctx.function_names->end() ? nullptr : &it->second;
}

const u32* link_branch_target(const CodegenCtx& ctx, u32 pc) {
    if (ctx.link_targets == nullptr) return nullptr;
    const auto it = ctx.link_targets->find(pc);
    return it == ctx.link_targets->end() ? nullptr : &it->second;
}

std::string emit_direct_branch(u32 target, u32 pc, bool is_call, u32 return_address, bool thumb,
                               const CodegenCtx& ctx, const char* indent) {
    char cyc[24];
    std::snprintf(cyc, sizeof cyc, "_cyc_%08X", pc);
    return direct_transfer(target, pc, is_call ? Transfer::call : Transfer::jump, return_address, thumb, ctx, indent,
                           cyc);
}

bool emit_branch(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const char* indent) {
    const std::string I = indent;
    const std::string CYC = cyc_var_for(in);
    const std::string S = uniq_suffix(in);
    switch (in.op) {
    case IrOp::b:
        out << emit_direct_branch(in.target, in.pc, false, 0, in.thumb, ctx, indent);
        return true;
    case IrOp::bl: {
        const u32 ret = in.pc + (in.thumb ? 2u : 4u);
        if (const u32* linked = link_branch_target(ctx, in.pc)) {
            out << linked_call(in, *linked, in.thumb ? ret | 1u : ret, ctx, I);
        } else {
            out << emit_direct_branch(in.target, in.pc, true, ret, in.thumb, ctx, indent);
        }
        return true;
    }
    case IrOp::bx: {
        const std::string BT = "_bxt" + S;
        out << I << "uint32_t " << BT << " = " << read_reg_expr(in.rm, in, ctx) << ";\n";
        // ARM state runs the word at the target with bits 1-0 cleared.
        out << I << BT << " &= (" << BT << " & 1u) ? ~0u : ~3u;\n";
        out << I << "g_cpu.R[15] = " << BT << " & ~1u;\n";
        out << I << "if (" << BT << " & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n";
        out << dynamic_refill_stmt(in, BT + " & ~1u", BT + " & 1u", indent);
        if (const std::string call = hand_call_stmts(in, ctx, BT, "runtime_dispatch_with_exchange", indent);
            !call.empty()) {
            out << call;
            return true;
        }
        out << I << "runtime_tick_fast(" << CYC << ");\n";
        if (in.rm == 14 || ctx.bx_may_return) out << I << "if (runtime_call_should_return(g_cpu.R[15])) return;\n";
        out << I << "KORVANE_TAIL_DISPATCH_WITH_EXCHANGE(" << BT << ");\n";
        return true;
    }
    case IrOp::bl_hi:
        out << I << "g_cpu.R[14] = " << pc_expr(in.target, ctx) << ";\n";
        return true;
    case IrOp::bl_lo: {
        const u32 ret = in.pc + 2;
        if (const u32* linked = link_branch_target(ctx, in.pc)) {
            out << linked_call(in, *linked, ret | 1u, ctx, I);
            return true;
        }
        const std::string BL = "_blt" + S;
        const std::string back = pc_expr(ret & ~1u, ctx);
        out << I << "uint32_t " << BL << " = (g_cpu.R[14] + " << fmt_hex32(in.comment) << ") & ~1u;\n";
        out << I << "g_cpu.R[14] = " << pc_expr(ret | 1u, ctx) << ";\n";
        out << I << "g_cpu.R[15] = " << BL << ";\n";
        out << I << "runtime_call_push_return(" << back << ");\n";
        out << dynamic_refill_stmt(in, BL, "1u", indent);
        out << I << "runtime_tick_fast(" << CYC << ");\n";
        out << I << CYC << " = 0u;\n";
        out << I << "runtime_dispatch(" << BL << ");\n";
        out << I << "if (g_cpu.R[15] != " << back << ") { runtime_call_cancel_return(" << back << "); return; }\n";
        return true;
    }
    default:
        return false;
    }
}

}  // namespace armv4t
