// Sweeps over random ARM words and every (and random) Thumb halfword: the
// decoders never fail, agree with a plain transcription of the class
// dispatch, and keep the decoded form's invariants.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/instr_text.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/cpu/instr_describe.h"

namespace armv4t {
namespace {

constexpr u32 bits(u32 w, unsigned hi, unsigned lo) { return (w >> lo) & ((2u << (hi - lo)) - 1u); }
constexpr bool bit(u32 w, unsigned n) { return ((w >> n) & 1u) != 0; }

// The ARM class dispatch written out as tests in order, independent of the
// decoder's table.
using ArmMember = Instr (*)(u32, u32);
ArmMember reference_arm_class(u32 w) {
    if ((w & 0x0FFFFFF0) == 0x012FFF10) return &ArmDecoder::decode_branch_exchange;
    if (bits(w, 27, 25) == 5) return &ArmDecoder::decode_branch;
    if (bits(w, 27, 24) == 15) return &ArmDecoder::decode_software_interrupt;
    if (bits(w, 27, 25) == 4) return &ArmDecoder::decode_block_data_transfer;
    if (bits(w, 27, 26) == 1) {
        return bit(w, 25) && bit(w, 4) ? &ArmDecoder::decode_undefined : &ArmDecoder::decode_single_data_transfer;
    }
    if (bits(w, 27, 26) == 0) {
        if (!bit(w, 25) && bits(w, 7, 4) == 9) {
            const u32 h = bits(w, 27, 23);
            if (h == 0) return &ArmDecoder::decode_multiply;
            if (h == 1) return &ArmDecoder::decode_multiply_long;
            if (h == 2 && bits(w, 21, 20) == 0) return &ArmDecoder::decode_swap;
            return &ArmDecoder::decode_halfword_transfer;
        }
        if (!bit(w, 25) && bit(w, 7) && bit(w, 4)) return &ArmDecoder::decode_halfword_transfer;
        const u32 opcode = bits(w, 24, 21);
        if (!bit(w, 20) && opcode >= 8 && opcode <= 11) return &ArmDecoder::decode_psr_transfer;
        return &ArmDecoder::decode_data_processing;
    }
    return &ArmDecoder::decode_undefined;
}

using ThumbMember = Instr (*)(u16, u32);
ThumbMember reference_thumb_format(u16 h) {
    switch (h >> 13) {
    case 0: return bits(h, 12, 11) == 3 ? &ThumbDecoder::fmt2_add_sub : &ThumbDecoder::fmt1_shift_imm;
    case 1: return &ThumbDecoder::fmt3_alu_imm;
    case 2:
        if (bits(h, 12, 10) == 0) return &ThumbDecoder::fmt4_alu_reg;
        if (bits(h, 12, 10) == 1) return &ThumbDecoder::fmt5_hi_reg;
        if (bits(h, 12, 11) == 1) return &ThumbDecoder::fmt6_pc_rel_load;
        return bit(h, 9) ? &ThumbDecoder::fmt8_ldst_sext_reg : &ThumbDecoder::fmt7_ldst_reg;
    case 3: return &ThumbDecoder::fmt9_ldst_imm;
    case 4: return bit(h, 12) ? &ThumbDecoder::fmt11_sp_rel : &ThumbDecoder::fmt10_ldst_halfword_imm;
    case 5:
        if (!bit(h, 12)) return &ThumbDecoder::fmt12_load_address;
        if ((h & 0x1600) == 0x1400) return &ThumbDecoder::fmt14_pushpop;
        if (bits(h, 12, 8) == 0x10) return &ThumbDecoder::fmt13_add_sub_sp;
        return &ThumbDecoder::undefined;
    case 6:
        if (!bit(h, 12)) return &ThumbDecoder::fmt15_multi_ldst;
        return bits(h, 11, 8) == 15 ? &ThumbDecoder::fmt17_swi : &ThumbDecoder::fmt16_cond_branch;
    default:
        switch (bits(h, 12, 11)) {
        case 0: return &ThumbDecoder::fmt18_uncond_branch;
        case 1: return &ThumbDecoder::undefined;
        default: return &ThumbDecoder::fmt19_long_branch;
        }
    }
}

bool is_one_of(IrOp op, std::initializer_list<IrOp> ops) {
    for (IrOp o : ops) {
        if (op == o) return true;
    }
    return false;
}

// Invariants of any decoded instruction. Returns a description of the first
// broken rule, or "".
std::string broken_invariant(const Instr& in) {
    if (op_index(in.op) >= kIrOpCount) return "op out of range";
    if (in.op == IrOp::blx) return "blx produced";
    if (in.undefined != (in.op == IrOp::UND)) return "undefined flag and op UND disagree";
    if (in.rd > 15 || in.rn > 15 || in.rs > 15 || in.rm > 15 || in.op2.rm > 15 || in.base > 15 ||
        in.offset_rm > 15 || in.block_base > 15) {
        return "register field above 15";
    }
    if (in.op2.shift > 4 || in.offset_shift > 4 || in.op2.imm_carry > 2 || in.psr_mask > 15) return "field range";
    if (in.op2.shift_amount > 31 || in.offset_shift_amount > 31) return "shift amount above 31";
    if (in.op2.shift == kShiftRrx && in.op2.shift_amount != 0) return "rrx with an amount";
    if (in.exchange != (in.op == IrOp::bx)) return "exchange flag";
    if (in.link != is_one_of(in.op, {IrOp::bl, IrOp::bl_hi, IrOp::bl_lo})) return "link flag";
    if (in.is_call != in.link) return "call flag";
    const bool direct = is_one_of(in.op, {IrOp::b, IrOp::bl, IrOp::bl_hi, IrOp::bl_lo, IrOp::bx});
    if (in.is_branch != (direct || in.writes_pc)) return "branch flag";
    if (in.is_indirect != (in.op == IrOp::bx || in.writes_pc)) return "indirect flag";
    if (in.is_return && !in.is_indirect) return "return without indirect";
    if (in.writes_pc && !is_one_of(in.op, {IrOp::and_, IrOp::eor, IrOp::sub, IrOp::rsb, IrOp::add, IrOp::adc,
                                           IrOp::sbc, IrOp::rsc, IrOp::orr, IrOp::mov, IrOp::bic, IrOp::mvn,
                                           IrOp::ldr, IrOp::ldrb, IrOp::ldm})) {
        return "writes_pc on an operation that cannot";
    }
    const std::string text = format_ir(in);
    char head[16];
    std::snprintf(head, sizeof head, "%08x %s ", in.pc, in.thumb ? "T" : "A");
    if (text.rfind(head, 0) != 0 || text.find('\n') != std::string::npos) return "text: " + text;
    return "";
}

TEST(DecodeSweep, RandomArmWords) {
    std::mt19937 rng(0x5EED1234);
    for (int i = 0; i < 1000000; ++i) {
        const u32 w = rng();
        const u32 pc = (i & 1) ? (rng() & ~3u) : 0x08000000u + 4u * static_cast<u32>(i);
        const Instr in = ArmDecoder::decode(w, pc);
        const std::string broken = broken_invariant(in);
        bool ok = broken.empty() && in.pc == pc && in.raw == w && !in.thumb &&
                  static_cast<u32>(in.cond) == w >> 28 && in == reference_arm_class(w)(w, pc);
        if (ok && in.undefined) ok = in == ArmDecoder::decode_undefined(w, pc);
        if (ok && (in.op == IrOp::b || in.op == IrOp::bl)) {
            ok = in.target == pc + 8 + (static_cast<u32>(static_cast<i32>(w << 8) >> 8) << 2);
        }
        if (ok && in.op == IrOp::bl_hi) ok = false;
        if (ok && in.writes_pc != (in.is_branch && in.op != IrOp::b && in.op != IrOp::bl && in.op != IrOp::bx)) {
            ok = false;
        }
        if (!ok) {
            ADD_FAILURE() << std::hex << "word 0x" << w << " pc 0x" << pc << ": " << broken << " "
                          << testing::PrintToString(in);
            return;
        }
    }
}

void sweep_thumb(u16 h, u32 pc) {
    const Instr in = ThumbDecoder::decode(h, pc);
    const std::string broken = broken_invariant(in);
    const bool cond_branch = (h >> 12) == 0xD && bits(h, 11, 8) != 15;
    const Cond cond = cond_branch ? static_cast<Cond>(bits(h, 11, 8)) : Cond::AL;
    const bool sets_flags = (h >> 14) == 0 || (h & 0xFC00) == 0x4000 || (h & 0xFF00) == 0x4500;
    bool ok = broken.empty() && in.pc == pc && in.raw == h && in.thumb && in.cond == cond &&
              in == reference_thumb_format(h)(h, pc) && in.set_flags == (sets_flags && !in.undefined) &&
              !is_one_of(in.op, {IrOp::bl, IrOp::rsc, IrOp::teq, IrOp::mla, IrOp::umull, IrOp::umlal, IrOp::smull,
                                 IrOp::smlal, IrOp::swp, IrOp::swpb, IrOp::mrs, IrOp::msr});
    if (ok && in.undefined) ok = in == ThumbDecoder::undefined(h, pc);
    if (!ok) {
        ADD_FAILURE() << std::hex << "halfword 0x" << h << " pc 0x" << pc << ": " << broken << " "
                      << testing::PrintToString(in);
    }
}

TEST(DecodeSweep, EveryThumbHalfwordAndRandomAddresses) {
    for (u32 h = 0; h <= 0xFFFF; ++h) {
        sweep_thumb(static_cast<u16>(h), 0x08000000);
        sweep_thumb(static_cast<u16>(h), 0xFFFFFFFE);
        if (HasFailure()) return;
    }
    std::mt19937 rng(0xC0FFEE);
    for (int i = 0; i < 1000000 && !HasFailure(); ++i) {
        const u32 r = rng();
        sweep_thumb(static_cast<u16>(r), rng() & ~1u);
    }
}

}  // namespace
}  // namespace armv4t
