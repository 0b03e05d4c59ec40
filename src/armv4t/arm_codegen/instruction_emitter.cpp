// The code generator's entry: one instruction's text, as the reference
// lowering writes it or rewritten to run inside a native region, where the
// registers, flags, wait table and cycle count are the region's own.
#include <stdexcept>
#include <unordered_map>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

// Runtime names with a counterpart on the region record `_region`.
const std::unordered_map<std::string, std::string>& region_names() {
    static const std::unordered_map<std::string, std::string> names = {
        {"g_runtime_waits", "_region.waits"},
        {"g_runtime_insn_trace", "_region.insn_trace"},
        {"arm_cond_passes", "_region.cpu.arm_cond_passes"},
        {"arm_shift_lsl", "_region.cpu.arm_shift_lsl"},
        {"arm_shift_lsr", "_region.cpu.arm_shift_lsr"},
        {"arm_shift_asr", "_region.cpu.arm_shift_asr"},
        {"arm_shift_ror", "_region.cpu.arm_shift_ror"},
        {"arm_set_nz", "_region.cpu.arm_set_nz"},
        {"arm_set_nzc_logic", "_region.cpu.arm_set_nzc_logic"},
        {"arm_set_nzcv_add", "_region.cpu.arm_set_nzcv_add"},
        {"arm_set_nzcv_adc", "_region.cpu.arm_set_nzcv_adc"},
        {"arm_set_nzcv_sub", "_region.cpu.arm_set_nzcv_sub"},
        {"arm_set_nzcv_sbc", "_region.cpu.arm_set_nzcv_sbc"},
        {"cpsr_n", "_region.cpu.cpsr_n"},
        {"cpsr_z", "_region.cpu.cpsr_z"},
        {"cpsr_c", "_region.cpu.cpsr_c"},
        {"cpsr_v", "_region.cpu.cpsr_v"},
        {"bus_read_u8", "_region.bus_read_u8"},
        {"bus_read_u16", "_region.bus_read_u16"},
        {"bus_read_u32", "_region.bus_read_u32"},
        {"bus_write_u8", "_region.bus_write_u8"},
        {"bus_write_u16", "_region.bus_write_u16"},
        {"bus_write_u32", "_region.bus_write_u32"},
        {"runtime_should_yield", "_region.runtime_should_yield"},
        {"runtime_tick", "_region.runtime_tick"},
        {"runtime_tick_fast", "_region.runtime_tick"},
        {"runtime_trace_enabled", "_region.runtime_trace_enabled"},
        {"runtime_insn_fp", "_region.runtime_insn_fp"},
        {"runtime_mem_cycles", "_region.runtime_mem_cycles"},
        {"runtime_prefetch_adjust", "_region.runtime_prefetch_adjust"},
    };
    return names;
}

void erase_all(std::string& text, const std::string& line) {
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at)) text.erase(at, line.size());
}

// Drops every statement that begins with `head` through the end of its line;
// the indent before it stays and joins the next line.
void erase_statements(std::string& text, const std::string& head) {
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
        const size_t eol = text.find('\n', at);
        text.erase(at, eol == std::string::npos ? std::string::npos : eol + 1 - at);
    }
}

bool is_token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Replaces whole tokens (maximal runs of [0-9A-Za-z_], so a hexadecimal
// constant is one token) that name a runtime function with a region member.
std::string rename_tokens(const std::string& text) {
    const auto& names = region_names();
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t i = 0;
    while (i < text.size()) {
        if (!is_token_char(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_token_char(text[end])) ++end;
        const std::string token = text.substr(i, end - i);
        const auto it = names.find(token);
        out += it == names.end() ? token : it->second;
        i = end;
    }
    return out;
}

bool admitted_in_region(const Instr& in, const CodegenCtx& ctx) {
    if (in.is_branch || !ArmCodegen::supports_native_region(in)) return false;
    if (!ctx.pc_base.empty() || ctx.live_arm_immediate || reads_work_ram_immediate(in, ctx)) return false;
    return ctx.patched_immediate_pcs == nullptr || ctx.patched_immediate_pcs->count(in.pc) == 0;
}

// Stores to memory.
bool is_store_op(IrOp op) {
    return op == IrOp::str || op == IrOp::strb || op == IrOp::strh || op == IrOp::stm || op == IrOp::swp ||
           op == IrOp::swpb;
}

}  // namespace

std::string ArmCodegen::emit_instr(const Instr& instr, const CodegenCtx& ctx, bool* unimplemented) {
    if (!ctx.native_region) {
        std::string text = emit_reference_instr(instr, ctx, unimplemented);
        // A RAM template's store that rewrote the instructions the CPU had
        // fetched after it leaves for them: dispatch runs the held words.
        if (!ctx.pc_base.empty() && is_store_op(instr.op)) {
            text += "    if (" + held_var_for(instr) + ") KORVANE_TAIL_DISPATCH(" +
                    pc_expr(instr.pc + (instr.thumb ? 2u : 4u), ctx) + ");\n";
        }
        return text;
    }
    if (!admitted_in_region(instr, ctx)) throw std::invalid_argument("Unsupported bounded native-region instruction");
    bool stopped = false;
    std::string text = emit_reference_instr(instr, ctx, &stopped);
    if (stopped) throw std::invalid_argument("Native-region instruction shape has no lowering");
    if (unimplemented != nullptr) *unimplemented = false;
    erase_all(text, "    if (runtime_yield_check()) return;\n");
    erase_all(text, "    if (g_runtime_insn_trace) runtime_insn_fp();\n");
    erase_statements(text, "if (runtime_yield_check_bios(");
    erase_statements(text, "if (runtime_trace_enabled()) runtime_trace_event(");
    return rename_tokens(text);
}

EmittedBlock ArmCodegen::emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx) {
    EmittedBlock block;
    for (const Instr& in : instrs) {
        bool stopped = false;
        block.text += emit_instr(in, ctx, &stopped);
        block.has_unimplemented = block.has_unimplemented || stopped;
    }
    block.instr_count = instrs.size();
    return block;
}

}  // namespace armv4t
