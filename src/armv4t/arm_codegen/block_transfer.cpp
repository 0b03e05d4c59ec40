// Lowering of LDM and STM (ARM, and Thumb's PUSH, POP, LDMIA and STMIA): one
// word access per listed register, lowest register at the lowest address,
// the base write-back rules of a base inside the list, the User-bank (S bit)
// forms, and r15 loaded as a jump or an exception return.
#include <bit>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

std::string reg(u32 r) { return "g_cpu.R[" + std::to_string(r) + "]"; }

// In a privileged mode, restores CPSR from the SPSR and leaves through the
// exception return.
std::string exception_return_stmt(const Instr& in, const std::string& I, const std::string& value) {
    const std::string CYC = cyc_var_for(in);
    return I + "if (" + kPrivilegedModeTest + ") { " + CYC + " += runtime_exception_return_refill(" + value +
           " & ~1u); runtime_tick_fast(" + CYC + "); runtime_exception_return(" + value + " & ~1u); return; }\n";
}

std::string trace_write_stmt(const Instr& in, const CodegenCtx& ctx, const std::string& I, const std::string& A,
                             const std::string& value) {
    return I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + pc_expr(in.pc, ctx) +
           ", " + A + " & ~3u, " + value + ", 4u);\n" + I + "bus_write_u32(" + A + " & ~3u, " + value + ");\n";
}

// r15 loaded into `PCV`: the jump with its refill.
void leave_with_loaded_pc(std::ostringstream& out, const Instr& in, const std::string& I, const std::string& PCV,
                          bool may_return) {
    out << I << "g_cpu.R[15] = " << PCV << " & ~1u;\n";
    out << dynamic_refill_stmt(in, "g_cpu.R[15]", in.thumb ? "1u" : "0u", I.c_str());
    out << I << "runtime_tick_fast(" << cyc_var_for(in) << ");\n";
    if (may_return) out << I << "if (runtime_call_should_return(g_cpu.R[15])) return;\n";
    out << I << "KORVANE_TAIL_DISPATCH(g_cpu.R[15]);\n";
}

// An empty list transfers r15 alone and moves the base by 0x40.
void empty_list(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    const std::string S = uniq_suffix(in);
    const std::string B = "_b" + S, A = "_a" + S, FB = "_fb" + S, MC = "_mc" + S, PCV = "_pc" + S;
    out << I << "uint32_t " << B << " = " << reg(in.block_base) << ";\n";
    if (in.block_up) {
        out << I << "uint32_t " << A << " = " << B << (in.block_pre ? " + 4u" : "") << ";\n";
        out << I << "uint32_t " << FB << " = " << B << " + 0x40u;\n";
    } else {
        out << I << "uint32_t " << A << " = " << B << (in.block_pre ? " - 0x40u" : " - 0x3Cu") << ";\n";
        out << I << "uint32_t " << FB << " = " << B << " - 0x40u;\n";
    }
    out << I << "uint32_t " << MC << " = " << access_cycles_expr(A + " & ~3u", 4, "0u", ctx) << ";\n";
    out << I << cyc_var_for(in) << " += " << MC << ";\n";
    out << prefetch_adjust_stmt(in, in.block_load ? MC + " + 1u" : MC, A, I.c_str(), ctx);
    const std::string write_back = in.block_writeback ? I + reg(in.block_base) + " = " + FB + ";\n" : "";
    if (!in.block_load) {
        out << prefetch_store_stmt(in, ctx, I, A + " & ~3u", 4);
        out << trace_write_stmt(in, ctx, I, A, stm_pc_store_value(in, ctx)) << write_back;
        return;
    }
    out << I << "uint32_t " << PCV << " = bus_read_u32(" << A << " & ~3u);\n";
    out << write_back;
    if (in.block_user) out << exception_return_stmt(in, I, PCV);
    leave_with_loaded_pc(out, in, I, PCV, false);
}

}  // namespace

bool emit_block_transfer(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const char* indent) {
    if (in.op != IrOp::ldm && in.op != IrOp::stm) return false;
    const std::string I = indent;
    if (in.reg_list == 0) {
        empty_list(out, in, ctx, I);
        return true;
    }
    const std::string S = uniq_suffix(in);
    const std::string B = "_b" + S, A = "_a" + S, FB = "_fb" + S, LO = "_lo" + S, BA = "_ba" + S, PCV = "_pc" + S;
    const u32 list = in.reg_list;
    const u32 bytes = 4u * static_cast<u32>(std::popcount(list));
    const u32 last = 31u - static_cast<u32>(std::countl_zero(list));
    const bool load = in.block_load;
    const bool loads_pc = load && (list & 0x8000u) != 0;
    // S: the User bank, except for a load of r15, which returns from an exception instead.
    const bool user_bank = in.block_user && !loads_pc;
    const bool base_listed = (list >> in.block_base) & 1u;
    const bool base_after_lower = base_listed && (list & ((1u << in.block_base) - 1u)) != 0;

    out << I << "uint32_t " << B << " = " << reg(in.block_base) << ";\n";
    if (in.block_up) {
        out << I << "uint32_t " << A << " = " << B << (in.block_pre ? " + 4u" : "") << ";\n";
    } else {
        out << I << "uint32_t " << A << " = " << B << " - " << (in.block_pre ? bytes : bytes - 4) << "u;\n";
    }
    out << I << "uint32_t " << FB << " = " << B << (in.block_up ? " + " : " - ") << bytes << "u;\n";
    out << I << "uint32_t " << LO << " = " << A << ";\n";
    out << I << "uint32_t " << BA << " = 0u;\n";
    if (!load) out << prefetch_store_stmt(in, ctx, I, A + " & ~3u", bytes);

    bool first = true;
    for (u32 rest = list; rest != 0; rest &= rest - 1) {
        const u32 r = static_cast<u32>(std::countr_zero(rest));
        out << I << BA << " += " << access_cycles_expr(A + " & ~3u", 4, first ? "0u" : "1u", ctx) << ";\n";
        first = false;
        if (r == last) {
            out << I << cyc_var_for(in) << " += " << BA << ";\n";
            out << prefetch_adjust_stmt(in, load ? BA + " + 1u" : BA, LO, indent, ctx);
        }
        if (!load) {
            std::string value;
            if (r == 15) {
                value = stm_pc_store_value(in, ctx);
            } else if (r == in.block_base && in.block_writeback && base_after_lower) {
                value = FB;  // a lower register went first: the base is already written back
            } else {
                value = user_bank ? "runtime_read_user_reg(" + std::to_string(r) + "u)" : reg(r);
            }
            out << trace_write_stmt(in, ctx, I, A, value);
        } else if (r == 15) {
            out << I << "uint32_t " << PCV << " = bus_read_u32(" << A << " & ~3u);\n";
        } else if (user_bank) {
            out << I << "runtime_write_user_reg(" << r << "u, bus_read_u32(" << A << " & ~3u));\n";
        } else {
            out << I << reg(r) << " = bus_read_u32(" << A << " & ~3u);\n";
        }
        out << I << A << " += 4u;\n";
    }

    // A load that lists its base keeps the loaded value. The write-back lands
    // in the bank of the mode the instruction ran in, before an exception
    // return switches banks.
    if (in.block_writeback && !(load && base_listed)) out << I << reg(in.block_base) << " = " << FB << ";\n";
    if (!loads_pc) return true;
    if (in.block_user) out << exception_return_stmt(in, I, PCV);
    leave_with_loaded_pc(out, in, I, PCV, in.block_base == 13);
    return true;
}

}  // namespace armv4t
