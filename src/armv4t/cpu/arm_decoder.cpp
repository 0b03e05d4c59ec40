#include "src/armv4t/cpu/arm_decoder.h"

#include <array>
#include <bit>

#include "src/armv4t/cpu/decode_table.h"

namespace armv4t {
namespace {

using detail::mark_pc_write;
using detail::single_op;

constexpr u32 bits(u32 w, unsigned hi, unsigned lo) { return (w >> lo) & ((2u << (hi - lo)) - 1u); }
constexpr bool bit(u32 w, unsigned n) { return ((w >> n) & 1u) != 0; }
constexpr u8 reg(u32 w, unsigned lo) { return static_cast<u8>((w >> lo) & 0xFu); }

// What every ARM result carries.
inline Instr header(u32 word, u32 pc) {
    Instr in{};
    in.pc = pc;
    in.raw = word;
    in.cond = static_cast<Cond>(word >> 28);
    return in;
}

// Fields shared by single and halfword transfers.
inline void transfer_addressing(Instr& in, u32 w) {
    in.rd = reg(w, 12);
    in.base = reg(w, 16);
    in.pre_index = bit(w, 24);
    in.add_offset = bit(w, 23);
    in.writeback = !bit(w, 24) || bit(w, 21);
}

using Handler = Instr (*)(u32, u32);
using Row = detail::DecodeRow<u32, Handler>;

// Instruction classes in the order they are tested; the first match wins.
constexpr std::array<Row, 14> kArmRows = {{
    {0x0FFFFFF0, 0x012FFF10, &ArmDecoder::decode_branch_exchange},      // BX Rm
    {0x0E000000, 0x0A000000, &ArmDecoder::decode_branch},               // B, BL
    {0x0F000000, 0x0F000000, &ArmDecoder::decode_software_interrupt},   // SWI
    {0x0E000000, 0x08000000, &ArmDecoder::decode_block_data_transfer},  // LDM, STM
    {0x0E000010, 0x06000010, &ArmDecoder::decode_undefined},            // register offset with bit 4
    {0x0C000000, 0x04000000, &ArmDecoder::decode_single_data_transfer}, // LDR, STR, LDRB, STRB
    {0x0F8000F0, 0x00000090, &ArmDecoder::decode_multiply},             // MUL, MLA
    {0x0F8000F0, 0x00800090, &ArmDecoder::decode_multiply_long},        // UMULL .. SMLAL
    {0x0FB000F0, 0x01000090, &ArmDecoder::decode_swap},                 // SWP, SWPB
    {0x0E0000F0, 0x00000090, &ArmDecoder::decode_halfword_transfer},    // rest of 1001: SH 0, undefined
    {0x0E000090, 0x00000090, &ArmDecoder::decode_halfword_transfer},    // LDRH, STRH, LDRSB, LDRSH
    {0x0D900000, 0x01000000, &ArmDecoder::decode_psr_transfer},         // opcode 8-11 without S: MRS, MSR
    {0x0C000000, 0x00000000, &ArmDecoder::decode_data_processing},      // AND .. MVN
    {0x00000000, 0x00000000, &ArmDecoder::decode_undefined},            // coprocessor space
}};
static_assert(kArmRows.back().mask == 0, "the last row catches every word");

// The table is keyed on bits 27-20 and 7-4, which tell every class apart
// except BX (its bits 19-8 are checked by walking on from its row).
constexpr u32 kKeyMask = 0x0FF000F0;
constexpr u32 arm_key(u32 w) { return ((w >> 16) & 0xFF0u) | ((w >> 4) & 0xFu); }
constexpr u32 arm_key_word(std::size_t k) {
    return static_cast<u32>(((k & 0xFF0u) << 16) | ((k & 0xFu) << 4));
}
static_assert(arm_key(arm_key_word(0xABC)) == 0xABC);

constexpr auto kArmFirstRow = detail::first_candidates<4096>(kArmRows, kKeyMask, arm_key_word);

}  // namespace

Instr ArmDecoder::decode(u32 word, u32 pc) {
    return detail::select_row(kArmRows, kArmFirstRow[arm_key(word)], word)(word, pc);
}

Op2 ArmDecoder::decode_op2(u32 w) {
    Op2 op2{};
    if (bit(w, 25)) {
        const unsigned rotate = bits(w, 11, 8) * 2;
        op2.imm = std::rotr(bits(w, 7, 0), static_cast<int>(rotate));
        op2.imm_carry = rotate != 0 ? op2.imm >> 31 : kCarryUnchanged;
        return op2;
    }
    op2.is_reg = true;
    op2.rm = reg(w, 0);
    op2.shift = static_cast<u8>(bits(w, 6, 5));
    if (bit(w, 4)) {
        op2.shift_by_reg = true;
        op2.shift_amount = reg(w, 8);
    } else if (bits(w, 11, 4) == 0x06) {  // ROR #0
        op2.shift = kShiftRrx;
    } else {
        op2.shift_amount = static_cast<u8>(bits(w, 11, 7));
    }
    return op2;
}

Instr ArmDecoder::decode_data_processing(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.op = static_cast<IrOp>(bits(w, 24, 21) + 1);
    in.set_flags = bit(w, 20);
    in.rn = reg(w, 16);
    in.rd = reg(w, 12);
    in.op2 = decode_op2(w);
    const bool is_test = in.op >= IrOp::tst && in.op <= IrOp::cmn;
    if (in.rd == 15 && !is_test) mark_pc_write(in);
    return in;
}

Instr ArmDecoder::decode_branch(u32 w, u32 pc) {
    Instr in = header(w, pc);
    const bool link = bit(w, 24);
    in.op = link ? IrOp::bl : IrOp::b;
    in.link = link;
    in.is_call = link;
    in.is_branch = true;
    const u32 offset = static_cast<u32>(static_cast<i32>(w << 8) >> 6);  // sign-extended, x4
    in.target = pc + 8 + offset;
    return in;
}

Instr ArmDecoder::decode_branch_exchange(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.op = IrOp::bx;
    in.rm = reg(w, 0);
    in.exchange = true;
    in.is_branch = true;
    in.is_indirect = true;
    in.is_return = in.rm == 14;
    return in;
}

Instr ArmDecoder::decode_single_data_transfer(u32 w, u32 pc) {
    Instr in = header(w, pc);
    const bool load = bit(w, 20);
    in.byte = bit(w, 22);
    in.op = single_op(load, in.byte);
    transfer_addressing(in, w);
    in.offset_is_reg = bit(w, 25);
    if (in.offset_is_reg) {
        in.offset_rm = reg(w, 0);
        in.offset_shift_amount = static_cast<u8>(bits(w, 11, 7));
        in.offset_shift = bits(w, 11, 5) == 0x03 ? kShiftRrx : static_cast<u8>(bits(w, 6, 5));
    } else {
        in.offset_imm = bits(w, 11, 0);
    }
    if (load && in.rd == 15) mark_pc_write(in);
    return in;
}

Instr ArmDecoder::decode_halfword_transfer(u32 w, u32 pc) {
    // Indexed by L * 4 + SH; UND marks the combinations that do not exist.
    constexpr IrOp kOps[8] = {IrOp::UND, IrOp::strh, IrOp::UND,   IrOp::UND,
                              IrOp::UND, IrOp::ldrh, IrOp::ldrsb, IrOp::ldrsh};
    // One named result on every path, so it is built in place.
    Instr in = header(w, pc);
    in.op = kOps[(bit(w, 20) ? 4 : 0) + bits(w, 6, 5)];
    if (in.op == IrOp::UND) {
        in.undefined = true;
        return in;
    }
    transfer_addressing(in, w);
    if (bit(w, 22)) {
        in.offset_imm = (bits(w, 11, 8) << 4) | bits(w, 3, 0);
    } else {
        in.offset_is_reg = true;
        in.offset_rm = reg(w, 0);
    }
    return in;
}

Instr ArmDecoder::decode_block_data_transfer(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.block_load = bit(w, 20);
    in.op = in.block_load ? IrOp::ldm : IrOp::stm;
    in.block_base = reg(w, 16);
    in.block_pre = bit(w, 24);
    in.block_up = bit(w, 23);
    in.block_user = bit(w, 22);
    in.block_writeback = bit(w, 21);
    in.reg_list = static_cast<u16>(w);
    // An empty list transfers r15 alone.
    if (in.block_load && (in.reg_list == 0 || (in.reg_list & 0x8000))) {
        mark_pc_write(in);
        in.is_return = true;
    }
    return in;
}

Instr ArmDecoder::decode_swap(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.op = bit(w, 22) ? IrOp::swpb : IrOp::swp;
    in.rn = reg(w, 16);
    in.rd = reg(w, 12);
    in.rm = reg(w, 0);
    return in;
}

Instr ArmDecoder::decode_multiply(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.op = bit(w, 21) ? IrOp::mla : IrOp::mul;
    in.set_flags = bit(w, 20);
    in.rd = reg(w, 16);
    in.rn = reg(w, 12);
    in.rs = reg(w, 8);
    in.rm = reg(w, 0);
    return in;
}

Instr ArmDecoder::decode_multiply_long(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.op = static_cast<IrOp>(op_index(IrOp::umull) + (bit(w, 22) ? 2 : 0) + (bit(w, 21) ? 1 : 0));
    in.set_flags = bit(w, 20);
    in.rd = reg(w, 16);  // RdHi
    in.rn = reg(w, 12);  // RdLo
    in.rs = reg(w, 8);
    in.rm = reg(w, 0);
    return in;
}

Instr ArmDecoder::decode_psr_transfer(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.use_spsr = bit(w, 22);
    if (!bit(w, 21)) {
        in.op = IrOp::mrs;
        in.rd = reg(w, 12);
        return in;
    }
    in.op = IrOp::msr;
    in.psr_mask = static_cast<u8>(bits(w, 19, 16));
    if (bit(w, 25)) {
        in.op2 = decode_op2(w);
    } else {
        in.op2.is_reg = true;
        in.op2.rm = reg(w, 0);
    }
    return in;
}

Instr ArmDecoder::decode_software_interrupt(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.op = IrOp::swi;
    in.comment = bits(w, 23, 0);
    return in;
}

Instr ArmDecoder::decode_undefined(u32 w, u32 pc) {
    Instr in = header(w, pc);
    in.undefined = true;
    return in;
}

}  // namespace armv4t
