// The small expression builders every lowering writes its text with, and the
// native-region admission of one instruction.
#include <cstdio>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"
#include "src/armv4t/cpu/instr_timing.h"

namespace armv4t {

// The eight fixed digits and the u suffix keep the emitted arithmetic unsigned: 0x1F becomes
// "0x0000001Fu", eleven characters that fit the buffer with their terminator.
std::string fmt_hex32(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08Xu", v);
    return buf;
}

// Keyed by the instruction's address, so locals of different instructions can share one emitted
// function without a name clash. emit_direct_branch spells the same eight-digit form by hand for
// its cycle counter, so the two formats must change together.
std::string uniq_suffix(const Instr& instr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "_%08X", instr.pc);
    return buf;
}

std::string cyc_var_for(const Instr& instr) { return "_cyc" + uniq_suffix(instr); }

std::string held_var_for(const Instr& instr) { return "_held" + uniq_suffix(instr); }

// Yields text just for code whose base is known at run time. The statement assigns to the held
// variable without declaring it, so the declaration has to stand earlier in the emitted function.
std::string prefetch_store_stmt(const Instr& instr, const CodegenCtx& ctx, const std::string& indent,
                                const std::string& address, u32 width) {
    if (ctx.pc_base.empty()) return {};
    return indent + held_var_for(instr) + " = runtime_template_store(" + pc_expr(instr.pc, ctx) + ", " +
           (instr.thumb ? "1u" : "0u") + ", " + address + ", " + std::to_string(width) + "u);\n";
}

// Relocatable code gets its address as an offset from range_start: with a start of 0x02000000, pc
// 0x02000010 gives the base plus 0x00000010u. The outer parentheses let callers append operators
// such as "& ~2u".
std::string pc_expr(u32 pc, const CodegenCtx& ctx) {
    if (ctx.pc_base.empty()) return fmt_hex32(pc);
    return "(" + ctx.pc_base + " + " + fmt_hex32(pc - ctx.range_start) + ")";
}

// r15 reads ahead of the instruction, by 8 in ARM state and 4 in Thumb, and is computed from the
// instruction's address instead of read from g_cpu. The further 4 bytes seen with a
// register-specified shift are added by the data-processing lowering.
std::string read_reg_expr(u8 reg, const Instr& instr, const CodegenCtx& ctx) {
    if (reg == 15) return pc_expr(instr.pc + (instr.thumb ? 4u : 8u), ctx);
    return "g_cpu.R[" + std::to_string(reg) + "]";
}

// ARM stores its address plus 12. Thumb aligns first: pc 0x08000102 gives 0x08000106, then
// 0x08000104 once bit 1 is cleared, then 0x08000108. With a run-time base the alignment is emitted
// too, because it depends on the final address.
std::string stm_pc_store_value(const Instr& instr, const CodegenCtx& ctx) {
    if (!instr.thumb) return pc_expr(instr.pc + 12, ctx);
    if (ctx.pc_base.empty()) return fmt_hex32(((instr.pc + 4) & ~2u) + 4);
    return "((" + pc_expr(instr.pc + 4, ctx) + " & ~2u) + 4u)";
}

namespace {

// The wait-table row of a fetch: n16, s16, n32 or s32.
std::string wait_row(bool halfword, bool sequential) {
    return std::string(sequential ? "s" : "n") + (halfword ? "16" : "32");
}

// True for a decimal literal with a "u" suffix ("12u").
bool is_decimal_literal(const std::string& text) {
    // Needs one digit at least before the suffix. Hex text fails on its "x", so the std::stoul in
    // cost_with_fetch receives plain decimal digits.
    if (text.size() < 2 || text.back() != 'u') return false;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace

std::string fetch_wait_expr(u32 addr, bool halfword, bool sequential) {
    if (addr > 0x0FFFFFFFu) return "0u";
    const u32 region = addr >> 24;
    // The first fetch of a 128K block of the cartridge is non-sequential.
    if (sequential && armv4t::starts_rom_block(addr)) sequential = false;
    // These regions look their wait up in the run-time table; the others below fold to a constant.
    if (region == 2 || (region >= 8 && region <= 14)) {
        return "(uint32_t)g_runtime_waits." + wait_row(halfword, sequential) + "[" + std::to_string(region) + "]";
    }
    // Regions 5 and 6 sit on a 16-bit bus, so a word fetch takes one extra access and a halfword
    // fetch none.
    if (halfword) return "0u";
    return region == 5 || region == 6 ? "1u" : "0u";
}

// Adds the fetch wait to a base cost, folding constants: base 1 with an ARM fetch from region 6
// gives "2u", while region 8 gives "1u + " and a table lookup. For relocatable code the region
// comes from the run-time base, not from fetch_addr. The sum has no outer parentheses.
std::string cost_with_fetch(u32 base, u32 fetch_addr, bool halfword, bool sequential, const CodegenCtx& ctx) {
    const std::string wait =
        ctx.pc_base.empty()
            ? fetch_wait_expr(fetch_addr, halfword, sequential)
            : "(uint32_t)g_runtime_waits." + wait_row(halfword, sequential) + "[(" + ctx.pc_base + " >> 24) & 15u]";
    if (wait == "0u") return std::to_string(base) + "u";
    if (is_decimal_literal(wait)) {
        const u32 value = static_cast<u32>(std::stoul(wait.substr(0, wait.size() - 1)));
        return std::to_string(base + value) + "u";
    }
    return std::to_string(base) + "u + " + wait;
}

std::string cond_test_expr(Cond cond, const CodegenCtx& ctx) {
    const unsigned code = static_cast<unsigned>(cond);
    if (ctx.native_region) {
        char call[32];
        std::snprintf(call, sizeof call, "arm_cond_passes(0x%xu)", code);
        return call;
    }
    // Indexed by the condition's numeric code, so the order must follow the ARM encoding. Several
    // entries hold a bare || or ==, so callers must parenthesise the text before combining it.
    static const char* const kTests[14] = {
        "cpsr_z()",                          // EQ
        "!cpsr_z()",                         // NE
        "cpsr_c()",                          // CS
        "!cpsr_c()",                         // CC
        "cpsr_n()",                          // MI
        "!cpsr_n()",                         // PL
        "cpsr_v()",                          // VS
        "!cpsr_v()",                         // VC
        "cpsr_c() && !cpsr_z()",             // HI
        "!cpsr_c() || cpsr_z()",             // LS
        "cpsr_n() == cpsr_v()",              // GE
        "cpsr_n() != cpsr_v()",              // LT
        "!cpsr_z() && cpsr_n() == cpsr_v()", // GT
        "cpsr_z() || cpsr_n() != cpsr_v()",  // LE
    };
    // Of the codes past the table, AL passes and the other one fails.
    return code < 14 ? kTests[code] : (cond == Cond::AL ? "1" : "0");
}

std::string access_cycles_expr(const std::string& addr, u32 width, const char* sequential, const CodegenCtx& ctx) {
    return std::string(ctx.native_region ? "runtime_mem_cycles(" : "runtime_access_cycles(") + addr + ", " +
           std::to_string(width) + "u, " + sequential + ")";
}

std::string prefetch_adjust_stmt(const Instr& instr, const std::string& cycles, const std::string& addr,
                                 const char* indent, const CodegenCtx& ctx) {
    // Tests the address the instruction was translated at; outside the cartridge range no
    // statement is emitted.
    if (instr.pc < 0x08000000u || instr.pc > 0x0DFFFFFFu) return {};
    return std::string(indent) + cyc_var_for(instr) + " += runtime_prefetch_adjust(" + cycles + ", " + addr + ", " +
           pc_expr(instr.pc, ctx) + ", " + (instr.thumb ? "1u" : "0u") + ");\n";
}

// For targets known at run time. It has to be emitted before the tick, which is handed the
// finished cycle count.
std::string dynamic_refill_stmt(const Instr& instr, const std::string& target, const std::string& thumb,
                                const char* indent) {
    return std::string(indent) + cyc_var_for(instr) + " += runtime_refill_cycles(" + target + ", " + thumb + ");\n";
}

std::string hand_call_stmts(const Instr& instr, const CodegenCtx& ctx, const std::string& target,
                            const char* dispatch, const char* indent) {
    // Empty text tells emit_branch that this BX is no call, and it goes on to the tail dispatch.
    if (ctx.hand_call_pcs == nullptr || ctx.hand_call_pcs->count(instr.pc) == 0) return {};
    const std::string I = indent, CYC = cyc_var_for(instr), back = pc_expr(instr.pc + 4u, ctx);
    // The return address is pc + 4, which is what a `mov lr, pc` just before reads. The counter is
    // cleared after the tick so the same cycles aren't charged twice. Coming back elsewhere, or in
    // Thumb state, cancels the return entry and leaves the function.
    return I + "runtime_call_push_return(" + back + ");\n" + I + "runtime_tick_fast(" + CYC + ");\n" + I + CYC +
           " = 0u;\n" + I + dispatch + "(" + target + ");\n" + I + "if (g_cpu.R[15] != " + back +
           " || (g_cpu.cpsr & CPSR_T_BIT) != 0u) { runtime_call_cancel_return(" + back + "); return; }\n";
}

bool ArmCodegen::supports_native_region(const Instr& instr) {
    if (instr.undefined || instr.writes_pc) return false;
    switch (instr.op) {
    case IrOp::tst: case IrOp::teq: case IrOp::cmp: case IrOp::cmn:
        // An ARM compare with rd 15 loads CPSR from SPSR in privileged modes,
        // which changes the real banks behind the region's register copy.
        return instr.thumb || instr.rd != 15;
    case IrOp::and_: case IrOp::eor: case IrOp::sub: case IrOp::rsb: case IrOp::add: case IrOp::adc:
    case IrOp::sbc: case IrOp::rsc: case IrOp::orr: case IrOp::mov: case IrOp::bic: case IrOp::mvn:
    case IrOp::ldr: case IrOp::str: case IrOp::ldrb: case IrOp::strb: case IrOp::ldrh: case IrOp::strh:
    case IrOp::ldrsb: case IrOp::ldrsh:
        // The same test covers the loads and stores. An ALU result or load into r15 would be a
        // jump out of the region.
        return instr.rd != 15;
    default:
        return false;
    }
}

}  // namespace armv4t
