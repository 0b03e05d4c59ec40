// The quick copy of a straight run: data operations, multiplies, loads and
// stores by a register base, and a branch back to the run's head. The
// ordinary text of each instruction checks for a yield, tests the
// fingerprint switch and ticks; inside a run none of that can change its
// answer once the run has begun: nothing in it calls anything that could
// change the attention word, the fingerprint switch or the event budget. One
// test at the head (runtime_straight_run_open) therefore stands for every
// frame check of the run, and the cycles go on the clock in one step at the
// end. Only a tick that spends the event budget reaches the devices: there
// the run puts its cycles so far on the clock and settles as that tick would
// have, then goes on in the quick copy when the attention word still allows
// it, or else in the framed text of the next instruction, from its frame
// checks. Loads and stores stay in the run while they touch work RAM, made in
// line with the bus call's effects (runtime_run_load / runtime_run_store);
// any other address leaves the run for the framed text of that instruction.
#include <cstdio>
#include <stdexcept>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

bool is_data_operation(IrOp op) { return op_index(op) >= op_index(IrOp::and_) && op_index(op) <= op_index(IrOp::mvn); }

bool is_multiply(IrOp op) { return op_index(op) >= op_index(IrOp::mul) && op_index(op) <= op_index(IrOp::smlal); }

bool is_single_transfer(IrOp op) {
    return op_index(op) >= op_index(IrOp::ldr) && op_index(op) <= op_index(IrOp::ldrsh);
}

bool is_store(IrOp op) { return op == IrOp::str || op == IrOp::strb || op == IrOp::strh; }

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The taken path of the branch that closes a loop on the run's head: its
// cycles join the run's, a tick that spends the budget settles as in the
// rest of the run (and leaves for the head's framed text when the frame is
// wanted again), and otherwise the quick copy starts over without leaving
// it. With the trace ring on it leaves for the branch's framed text, which
// records the branch.
void close_loop(std::string& text, const Instr& in, const CodegenCtx& ctx, const std::string& run,
                const std::string& budget, const std::string& loop) {
    const std::string CYC = cyc_var_for(in);
    const std::string target = pc_expr(in.target, ctx);
    const size_t r15 = text.find("g_cpu.R[15] = " + target + ";\n");
    const size_t trace = text.find("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH");
    const size_t tick = text.find("runtime_tick_fast(" + CYC + ");\n");
    const size_t jump = text.find("goto L_");
    if (r15 == std::string::npos || trace == std::string::npos || tick == std::string::npos ||
        jump == std::string::npos || !(r15 < trace && trace < tick && tick < jump)) {
        throw std::invalid_argument("loop branch without its local jump");
    }
    const size_t line = text.rfind('\n', r15) + 1;
    const std::string I = text.substr(line, r15 - line);
    const std::string taken =
        I + "if (runtime_trace_enabled()) { runtime_straight_run_tick(" + run + "); g_cpu.R[15] = " +
        pc_expr(in.pc, ctx) + "; goto " + ArmCodegen::straight_entry_label(in.pc) + "; }\n" + I + run + " += " + CYC +
        ";\n" + I + "if ((int64_t)" + run + " >= " + budget + ") {\n" + I + "    g_cpu.R[15] = " + target + ";\n" +
        I + "    runtime_straight_run_settle(" + run + ", " + CYC + ");\n" + I +
        "    if (!runtime_straight_run_open()) goto L_" + text.substr(jump + 7, 8) + ";\n" + I + "    " + budget +
        " = g_event_budget;\n" + I + "    " + run + " = 0u;\n" + I + "}\n" + I + "goto " + loop + ";\n";
    const size_t r15_end = text.find('\n', r15) + 1;
    const size_t jump_end = text.find('\n', jump) + 1;
    // Keep the refill between the r15 store and the trace line; drop the
    // rest of the framed taken path.
    const std::string refill = text.substr(r15_end, text.rfind('\n', trace) + 1 - r15_end);
    text.replace(line, jump_end - line, refill + taken);
}

// A load or store of a straight run: made in line when its address lies in
// work RAM; otherwise the run puts its cycles so far on the clock and leaves
// for the framed text of the instruction, before anything of it has
// happened.
void lower_transfer(std::string& text, const Instr& in, const std::string& run, const std::string& here) {
    const std::string S = uniq_suffix(in);
    const size_t mc = text.find("uint32_t _mc" + S + " = ");
    const size_t line = mc == std::string::npos ? mc : text.rfind('\n', mc);
    if (line == std::string::npos) throw std::invalid_argument("straight-run transfer without its access");
    const std::string indent = text.substr(line + 1, mc - line - 1);
    const bool store = is_store(in.op);
    std::string check = indent + "if (!runtime_run_in_ram(_ea" + S + ", " + (store ? "true" : "false") + ")) { " +
                        "runtime_straight_run_tick(" + run + "); g_cpu.R[15] = " + here + "; goto " +
                        ArmCodegen::straight_entry_label(in.pc) + "; }\n";
    if (!store) check += indent + "g_cpu.R[15] = " + here + ";\n";
    text.insert(line + 1, check);
    const size_t trace = text.find("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE");
    if (trace != std::string::npos) {
        const size_t start = text.rfind('\n', trace) + 1;
        text.erase(start, text.find('\n', trace) + 1 - start);
    }
    replace_all(text, "runtime_access_cycles(", "runtime_run_access_cycles(");
    replace_all(text, "bus_write_u", "runtime_run_store_u");
    replace_all(text, "bus_read_u", "runtime_run_load_u");
}

// Removes `line` from the front of `text`; false when it is not there.
bool take_front(std::string& text, const std::string& line) {
    if (text.compare(0, line.size(), line) != 0) return false;
    text.erase(0, line.size());
    return true;
}

bool take_back(std::string& text, const std::string& line) {
    if (text.size() < line.size() || text.compare(text.size() - line.size(), line.size(), line) != 0) return false;
    text.erase(text.size() - line.size());
    return true;
}

}  // namespace

bool ArmCodegen::supports_straight_run(const Instr& in) {
    if (in.undefined || in.writes_pc || in.is_branch || in.cond == Cond::NV || in.pc <= 0x3FFFu) return false;
    if (is_data_operation(in.op)) {
        // An ARM data operation naming r15 as destination writes it or, for
        // the tests, loads CPSR from SPSR.
        return in.thumb || in.rd != 15;
    }
    if (is_multiply(in.op)) return in.rd != 15 && in.rn != 15;
    // Loads and stores by a register base; r15 neither loaded nor stored.
    if (is_single_transfer(in.op)) return in.rd != 15 && in.base != 15;
    return false;
}

bool ArmCodegen::closes_straight_loop(const Instr& in, u32 head, const CodegenCtx& ctx) {
    if (in.op != IrOp::b || in.undefined || in.cond == Cond::NV || in.pc <= 0x3FFFu || in.target != head) return false;
    if (in.target >= in.pc || in.target < ctx.range_start || !ctx.pc_base.empty()) return false;
    // An idle loop's back edge reports itself to the idle-loop detector.
    return ctx.idle_backedge_pcs == nullptr || ctx.idle_backedge_pcs->count(in.pc) == 0;
}

std::string ArmCodegen::straight_entry_label(u32 pc) {
    char label[24];
    std::snprintf(label, sizeof label, "SR_IN_%08X", pc);
    return label;
}

std::string ArmCodegen::straight_check_label(u32 pc) {
    char label[24];
    std::snprintf(label, sizeof label, "SR_AT_%08X", pc);
    return label;
}

std::string ArmCodegen::emit_straight_run(const std::vector<Instr>& instrs, const CodegenCtx& ctx,
                                          const std::string& exit_label) {
    if (instrs.empty() || ctx.native_region || (!ctx.pc_base.empty() && ctx.straight_code_matches.empty())) {
        throw std::invalid_argument("straight run outside ordinary translated code");
    }
    const std::string RUN = "_run" + uniq_suffix(instrs.front());
    const std::string BUDGET = "_budget" + uniq_suffix(instrs.front());
    const std::string LOOP = "SR_LOOP" + uniq_suffix(instrs.front());
    const std::string live = ctx.straight_code_matches.empty() ? "" : " && " + ctx.straight_code_matches;
    const std::string reopen =
        live.empty() ? "runtime_straight_run_open()" : "(runtime_straight_run_open()" + live + ")";
    std::string body;
    for (const Instr& in : instrs) {
        const bool loop = &in == &instrs.back() && closes_straight_loop(in, instrs.front().pc, ctx);
        if (!loop && !supports_straight_run(in)) throw std::invalid_argument("instruction cannot sit in a straight run");
        std::string text = emit_reference_instr(in, ctx, nullptr);
        const std::string here = pc_expr(in.pc, ctx);
        const std::string next = "    g_cpu.R[15] = " + pc_expr(in.pc + (in.thumb ? 2u : 4u), ctx) + ";\n";
        const std::string tick = "    runtime_tick_fast(" + cyc_var_for(in) + ");\n";
        const bool framed = take_front(text, "    g_cpu.R[15] = " + here + ";\n") &&
                            take_front(text, "    if (runtime_yield_check()) return;\n") &&
                            take_front(text, "    if (g_runtime_insn_trace) runtime_insn_fp();\n") &&
                            take_back(text, tick) && take_back(text, next);
        if (!framed || text.find("return") != std::string::npos) {
            throw std::invalid_argument("straight-run instruction leaves its frame");
        }
        if (loop) {
            close_loop(text, in, ctx, RUN, BUDGET, LOOP);
        } else if (text.find("g_cpu.R[15]") != std::string::npos || text.find("runtime_tick") != std::string::npos) {
            throw std::invalid_argument("straight-run instruction leaves its frame");
        }
        if (is_single_transfer(in.op)) lower_transfer(text, in, RUN, here);
        if (text.find("bus_") != std::string::npos || text.find("runtime_trace_event") != std::string::npos) {
            throw std::invalid_argument("straight-run instruction calls out");
        }
        const u32 after = in.pc + (in.thumb ? 2u : 4u);
        body += "        /* " + fmt_hex32(in.pc) + " */\n        {\n";
        for (size_t at = 0; at < text.size();) {
            const size_t eol = text.find('\n', at);
            body += "    " + text.substr(at, eol + 1 - at);
            at = eol + 1;
        }
        body += "        " + RUN + " += " + cyc_var_for(in) + ";\n";
        body += "        if ((int64_t)" + RUN + " >= " + BUDGET + ") {\n";
        body += "            g_cpu.R[15] = " + pc_expr(after, ctx) + ";\n";
        body += "            runtime_straight_run_settle(" + RUN + ", " + cyc_var_for(in) + ");\n";
        body += "            if (!" + reopen + ") goto " + straight_check_label(after) + ";\n";
        body += "            " + BUDGET + " = g_event_budget;\n";
        body += "            " + RUN + " = 0u;\n";
        body += "        }\n";
        if (!ctx.straight_store_hits.empty() && is_store(in.op)) {
            body += "        if (" + ctx.straight_store_hits + "(_ea" + uniq_suffix(in) + ")) {\n";
            body += "            runtime_straight_run_tick(" + RUN + ");\n";
            body += "            g_cpu.R[15] = " + pc_expr(after, ctx) + ";\n";
            body += "            goto " + straight_check_label(after) + ";\n";
            body += "        }\n";
        }
        body += "        }\n";
    }
    const Instr& last = instrs.back();
    std::string out = "    if (runtime_straight_run_open()" + live + ") {\n";
    out += "        int64_t " + BUDGET + " = g_event_budget;\n";
    out += "        uint32_t " + RUN + " = 0u;\n";
    if (closes_straight_loop(last, instrs.front().pc, ctx)) out += LOOP + ":;\n";
    out += body;
    out += "        runtime_straight_run_tick(" + RUN + ");\n";
    out += "        g_cpu.R[15] = " + pc_expr(last.pc + (last.thumb ? 2u : 4u), ctx) + ";\n";
    out += "        goto " + exit_label + ";\n    }\n";
    return out;
}

}  // namespace armv4t
