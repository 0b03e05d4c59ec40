#include "src/armv4t/cpu/instr_text.h"

#include <cstdarg>
#include <cstdio>

namespace armv4t {
namespace {

constexpr const char* kOpNames[kIrOpCount] = {
    "UND", "and",   "eor",   "sub",   "rsb",   "add",   "adc",   "sbc",   "rsc", "tst", "teq",
    "cmp", "cmn",   "orr",   "mov",   "bic",   "mvn",   "b",     "bl",    "bx",  "blx", "bl.hi",
    "bl.lo", "ldr", "str",   "ldrb",  "strb",  "ldrh",  "strh",  "ldrsb", "ldrsh", "ldm", "stm",
    "swp", "swpb",  "mul",   "mla",   "umull", "umlal", "smull", "smlal", "swi", "mrs", "msr",
};

constexpr const char* kCondTexts[16] = {
    "eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "", "nv",
};

constexpr const char* kShiftNames[5] = {"lsl", "lsr", "asr", "ror", "rrx"};

// Appends printf-style text; every piece here is short.
[[gnu::format(printf, 2, 3)]] void appendf(std::string& out, const char* fmt, ...) {
    char buf[64];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

void append_op2(std::string& out, const Op2& op2) {
    if (!op2.is_reg) {
        appendf(out, "#0x%x", op2.imm);
        return;
    }
    appendf(out, "r%u", op2.rm);
    if (op2.shift == kShiftLsl && !op2.shift_by_reg && op2.shift_amount == 0) return;
    out += ',';
    out += op2.shift < 5 ? kShiftNames[op2.shift] : "?";
    if (op2.shift == kShiftRrx) return;
    if (op2.shift_by_reg) {
        appendf(out, " r%u", op2.shift_amount);
    } else {
        appendf(out, " #%u", op2.shift_amount);
    }
}

void append_transfer(std::string& out, const Instr& in) {
    appendf(out, "r%u,[r%u", in.rd, in.base);
    if (!in.pre_index) out += ']';
    const char* sign = in.add_offset ? "" : "-";
    if (in.offset_is_reg) {
        appendf(out, ",%sr%u", in.add_offset ? "+" : "-", in.offset_rm);  // the shift is not shown
    } else if (in.offset_imm != 0) {
        appendf(out, ",#%s0x%x", sign, in.offset_imm);
    }
    if (in.pre_index) {
        out += ']';
        if (in.writeback) out += '!';
    }
}

void append_block(std::string& out, const Instr& in) {
    appendf(out, "r%u%s%s,{", in.block_base, in.block_writeback ? "!" : "", in.block_user ? "^" : "");
    bool first = true;
    for (unsigned r = 0; r < 16; ++r) {
        if (!(in.reg_list & (1u << r))) continue;
        if (!first) out += ',';
        appendf(out, "r%u", r);
        first = false;
    }
    out += '}';
}

void append_msr(std::string& out, const Instr& in) {
    out += in.use_spsr ? "spsr_" : "cpsr_";
    constexpr char kFields[4] = {'c', 'x', 's', 'f'};
    for (unsigned b = 0; b < 4; ++b) {
        if (in.psr_mask & (1u << b)) out += kFields[b];
    }
    out += ',';
    if (in.op2.is_reg) {
        appendf(out, "r%u", in.op2.rm);
    } else {
        appendf(out, "#0x%x", in.op2.imm);
    }
}

}  // namespace

const char* ir_op_name(IrOp op) {
    const u16 v = op_index(op);
    return v < kIrOpCount ? kOpNames[v] : "?";
}

const char* cond_text(Cond cond) {
    const u8 v = static_cast<u8>(cond);
    return v < 16 ? kCondTexts[v] : "??";
}

std::string format_ir(const Instr& in) {
    std::string out;
    out.reserve(48);
    appendf(out, "%08x %s %s%s%s ", in.pc, in.thumb ? "T" : "A", ir_op_name(in.op), cond_text(in.cond),
            in.set_flags ? "s" : "");
    if (in.undefined) {
        appendf(out, "raw=0x%08x", in.raw);
        return out;
    }
    switch (in.op) {
    case IrOp::and_: case IrOp::eor: case IrOp::sub: case IrOp::rsb: case IrOp::add:
    case IrOp::adc: case IrOp::sbc: case IrOp::rsc: case IrOp::orr: case IrOp::bic:
        appendf(out, "r%u,r%u,", in.rd, in.rn);
        append_op2(out, in.op2);
        break;
    case IrOp::tst: case IrOp::teq: case IrOp::cmp: case IrOp::cmn:
        appendf(out, "r%u,", in.rn);
        append_op2(out, in.op2);
        break;
    case IrOp::mov: case IrOp::mvn:
        appendf(out, "r%u,", in.rd);
        append_op2(out, in.op2);
        break;
    case IrOp::b: case IrOp::bl: case IrOp::bl_hi: case IrOp::bl_lo:
        appendf(out, "0x%08x", in.target);  // 0 for bl.lo: its offset is in `comment`
        break;
    case IrOp::bx: case IrOp::blx:
        appendf(out, "r%u", in.rm);
        break;
    case IrOp::ldr: case IrOp::str: case IrOp::ldrb: case IrOp::strb:
    case IrOp::ldrh: case IrOp::strh: case IrOp::ldrsb: case IrOp::ldrsh:
        append_transfer(out, in);
        break;
    case IrOp::ldm: case IrOp::stm:
        append_block(out, in);
        break;
    case IrOp::mul:
        appendf(out, "r%u,r%u,r%u", in.rd, in.rm, in.rs);
        break;
    case IrOp::mla:
        appendf(out, "r%u,r%u,r%u,r%u", in.rd, in.rm, in.rs, in.rn);
        break;
    case IrOp::swi:
        appendf(out, "#0x%x", in.comment);
        break;
    case IrOp::mrs:
        appendf(out, "r%u,%s", in.rd, in.use_spsr ? "spsr" : "cpsr");
        break;
    case IrOp::msr:
        append_msr(out, in);
        break;
    default:  // UND without the flag, swaps, long multiplies, unknown values
        appendf(out, "raw=0x%08x", in.raw);
        break;
    }
    return out;
}

}  // namespace armv4t
