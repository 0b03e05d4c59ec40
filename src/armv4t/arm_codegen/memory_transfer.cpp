// Lowering of the single data transfers (LDR, STR and their byte, halfword
// and signed forms): the addresses as named temporaries, the access wait and
// the cartridge prefetch correction, the ARM7TDMI treatment of unaligned
// addresses, base write-back, and a load into r15 as a jump.
#include <cstdio>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

bool is_load(IrOp op) {
    return op == IrOp::ldr || op == IrOp::ldrb || op == IrOp::ldrh || op == IrOp::ldrsb || op == IrOp::ldrsh;
}

u32 access_width(IrOp op) {
    if (op == IrOp::ldr || op == IrOp::str) return 4;
    if (op == IrOp::ldrb || op == IrOp::strb || op == IrOp::ldrsb) return 1;
    return 2;
}

// The shifted register offset into O.
void register_offset(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const std::string& I,
                     const std::string& O, const std::string& M) {
    const std::string rm = in.offset_rm == 15 ? pc_expr(in.pc + (in.thumb ? 4u : 8u), ctx)
                                              : "g_cpu.R[" + std::to_string(in.offset_rm) + "]";
    out << I << "uint32_t " << M << " = " << rm << ";\n";
    const u32 n = in.offset_shift_amount;
    const std::string N = std::to_string(n);
    u8 shift = in.offset_shift;
    if (shift == kShiftRor && n == 0) shift = kShiftRrx;
    switch (shift) {
    case kShiftLsl:
        out << I << O << " = " << M << (n > 0 ? " << " + N : "") << ";\n";
        break;
    case kShiftLsr:  // #0 encodes LSR #32
        if (n > 0) out << I << O << " = " << M << " >> " << N << ";\n";
        else out << I << O << " = 0u;\n";
        break;
    case kShiftAsr:  // #0 encodes ASR #32
        if (n > 0) out << I << O << " = (uint32_t)((int32_t)" << M << " >> " << N << ");\n";
        else out << I << O << " = (" << M << " & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n";
        break;
    case kShiftRor:
        out << I << O << " = (" << M << " >> " << N << ") | (" << M << " << " << (32 - n) << ");\n";
        break;
    default:  // RRX
        out << I << O << " = (" << M << " >> 1) | (cpsr_c() << 31);\n";
        break;
    }
}

// The native region's check of one access, re-running the instruction
// outside the region when the region may not make it.
std::string region_guard(const Instr& in, const std::string& EA, u32 width, bool store) {
    char label[32];
    std::snprintf(label, sizeof label, "NR_REF_%x", in.pc);
    return "if (!_region.memory_range(" + EA + ", " + std::to_string(width) + "u, " + (store ? "true" : "false") +
           ")) { _region.commit(); goto " + label + "; }\n";
}

}  // namespace

bool emit_memory(std::ostringstream& out, const Instr& in, const CodegenCtx& ctx, const char* indent) {
    if (op_index(in.op) < op_index(IrOp::ldr) || op_index(in.op) > op_index(IrOp::ldrsh)) return false;
    const std::string I = indent;
    const std::string S = uniq_suffix(in);
    const std::string B = "_base" + S, O = "_off" + S, EA = "_ea" + S, POST = "_post" + S, M = "_morm" + S,
                      MC = "_mc" + S, V = "_v" + S, PCV = "_pc" + S, CYC = cyc_var_for(in);
    const bool load = is_load(in.op);
    const u32 width = access_width(in.op);

    // The Thumb PC-relative load's base is the word-aligned pc + 4.
    out << I << "uint32_t " << B << " = " << read_reg_expr(in.base, in, ctx)
        << (in.thumb && in.base == 15 ? " & ~3u" : "") << ";\n";
    out << I << "uint32_t " << O << ";\n";
    if (in.offset_is_reg) {
        register_offset(out, in, ctx, I, O, M);
    } else {
        out << I << O << " = " << fmt_hex32(in.offset_imm) << ";\n";
    }
    const char* sign = in.add_offset ? " + " : " - ";
    out << I << "uint32_t " << EA << " = " << (in.pre_index ? B + sign + O : B) << ";\n";
    out << I << "uint32_t " << POST << " = " << B << sign << O << ";\n";
    if (ctx.native_region) out << I << region_guard(in, EA, width, !load);
    out << I << "uint32_t " << MC << " = " << access_cycles_expr(EA, width, "0u", ctx) << ";\n";
    out << I << CYC << " += " << MC << ";\n";
    out << prefetch_adjust_stmt(in, load ? MC + " + 1u" : MC, EA, indent, ctx);

    const bool writeback = in.writeback || !in.pre_index;
    const std::string base_reg = "g_cpu.R[" + std::to_string(in.base) + "]";
    const std::string new_base = in.pre_index ? EA : POST;

    if (!load) {
        // The store carries the address as the CPU drives it: the bus aligns
        // it, and an 8-bit device (the save area) takes the byte lane its low
        // bits select.
        const std::string D = in.rd == 15 ? pc_expr(in.pc + 12, ctx) : "g_cpu.R[" + std::to_string(in.rd) + "]";
        const std::string trace = "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " +
                                  pc_expr(in.pc, ctx) + ", ";
        if (in.op == IrOp::str) {
            out << I << trace << EA << " & ~3u, " << D << ", 4u);\n";
            out << prefetch_store_stmt(in, ctx, I, EA + " & ~3u", 4);
            out << I << "bus_write_u32(" << EA << ", " << D << ");\n";
        } else if (in.op == IrOp::strb) {
            out << I << trace << EA << ", (uint32_t)(" << D << " & 0xFFu), 1u);\n";
            out << prefetch_store_stmt(in, ctx, I, EA, 1);
            out << I << "bus_write_u8(" << EA << ", (uint8_t)(" << D << " & 0xFFu));\n";
        } else {
            out << I << trace << EA << " & ~1u, (uint32_t)(" << D << " & 0xFFFFu), 2u);\n";
            out << prefetch_store_stmt(in, ctx, I, EA + " & ~1u", 2);
            out << I << "bus_write_u16(" << EA << ", (uint16_t)(" << D << " & 0xFFFFu));\n";
        }
        // After the write: a store of its own base stores the old value.
        if (writeback) out << I << base_reg << " = " << new_base << ";\n";
        return true;
    }

    out << I << "uint32_t " << V << ";\n";
    switch (in.op) {
    case IrOp::ldr:
        out << I << "{ uint32_t _w = bus_read_u32(" << EA << " & ~3u); uint32_t _rot = (" << EA << " & 3u) * 8u; " << V
            << " = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }\n";
        break;
    case IrOp::ldrb:
        out << I << V << " = bus_read_u8(" << EA << ");\n";
        break;
    case IrOp::ldrh:
        out << I << "{ uint32_t _h = bus_read_u16(" << EA << " & ~1u); if (" << EA << " & 1u) " << V
            << " = ((_h >> 8) | (_h << 24)); else " << V << " = _h; }\n";
        break;
    case IrOp::ldrsb:
        out << I << V << " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" << EA << ");\n";
        break;
    default:  // ldrsh: an odd address loads the sign-extended byte
        out << I << "if (" << EA << " & 1u) " << V << " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" << EA << ");\n";
        out << I << "else " << V << " = (uint32_t)(int32_t)(int16_t)bus_read_u16(" << EA << ");\n";
        break;
    }
    // Before the destination: a load into its own base keeps the loaded value.
    if (writeback) {
        out << I << "if (" << unsigned{in.base} << "u != " << unsigned{in.rd} << "u) " << base_reg << " = " << new_base
            << ";\n";
    }
    if (in.rd != 15) {
        out << I << "g_cpu.R[" << unsigned{in.rd} << "] = " << V << ";\n";
        return true;
    }
    // A load into r15 jumps without changing state; ARM clears bits 1-0.
    out << I << "uint32_t " << PCV << " = " << V << (in.thumb ? " & ~1u" : " & ~3u") << ";\n";
    out << I << "g_cpu.R[15] = " << PCV << ";\n";
    out << dynamic_refill_stmt(in, PCV, in.thumb ? "1u" : "0u", indent);
    if (const std::string call = hand_call_stmts(in, ctx, PCV, "runtime_dispatch", indent); !call.empty()) {
        out << call;
        return true;
    }
    out << I << "runtime_tick_fast(" << CYC << ");\n";
    out << I << "KORVANE_TAIL_DISPATCH(" << PCV << ");\n";
    return true;
}

}  // namespace armv4t
