// The quick copy of a straight run of register-only instructions. The
// ordinary text of each instruction checks for a yield, tests the fingerprint
// switch and ticks; inside a run none of that can change its answer once the
// run has begun: nothing in it calls out, so the attention word, the
// fingerprint switch and the event budget are only what the run itself does
// to them. One test at the head (runtime_straight_run) therefore stands for
// every frame of the run, and the cycles go on the clock in one step.
#include <stdexcept>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

bool is_data_operation(IrOp op) { return op_index(op) >= op_index(IrOp::and_) && op_index(op) <= op_index(IrOp::mvn); }

bool is_multiply(IrOp op) { return op_index(op) >= op_index(IrOp::mul) && op_index(op) <= op_index(IrOp::smlal); }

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
    return false;
}

std::string ArmCodegen::emit_straight_run(const std::vector<Instr>& instrs, const CodegenCtx& ctx,
                                          const std::string& exit_label) {
    if (instrs.empty() || ctx.native_region || !ctx.pc_base.empty()) {
        throw std::invalid_argument("straight run outside ordinary translated code");
    }
    const std::string RUN = "_run" + uniq_suffix(instrs.front());
    std::string bound;
    std::string body;
    for (const Instr& in : instrs) {
        if (!supports_straight_run(in)) throw std::invalid_argument("instruction cannot sit in a straight run");
        std::string text = emit_reference_instr(in, ctx, nullptr);
        const std::string here = "    g_cpu.R[15] = " + pc_expr(in.pc, ctx) + ";\n";
        const std::string next = "    g_cpu.R[15] = " + pc_expr(in.pc + (in.thumb ? 2u : 4u), ctx) + ";\n";
        const std::string tick = "    runtime_tick_fast(" + cyc_var_for(in) + ");\n";
        const bool framed = take_front(text, here) && take_front(text, "    if (runtime_yield_check()) return;\n") &&
                            take_front(text, "    if (g_runtime_insn_trace) runtime_insn_fp();\n") &&
                            take_back(text, tick) && take_back(text, next);
        if (!framed || text.find("g_cpu.R[15]") != std::string::npos || text.find("return") != std::string::npos ||
            text.find("runtime_tick") != std::string::npos) {
            throw std::invalid_argument("straight-run instruction leaves its frame");
        }
        bound += (bound.empty() ? "" : " + ") + straight_cost_bound(in, ctx);
        body += "        /* " + fmt_hex32(in.pc) + " */\n        {\n";
        for (size_t at = 0; at < text.size();) {
            const size_t eol = text.find('\n', at);
            body += "    " + text.substr(at, eol + 1 - at);
            at = eol + 1;
        }
        body += "        " + RUN + " += " + cyc_var_for(in) + ";\n        }\n";
    }
    const Instr& last = instrs.back();
    std::string out = "    if (runtime_straight_run(" + bound + ")) {\n";
    out += "        uint32_t " + RUN + " = 0u;\n";
    out += body;
    out += "        runtime_straight_run_tick(" + RUN + ");\n";
    out += "        g_cpu.R[15] = " + pc_expr(last.pc + (last.thumb ? 2u : 4u), ctx) + ";\n";
    out += "        goto " + exit_label + ";\n    }\n";
    return out;
}

}  // namespace armv4t
