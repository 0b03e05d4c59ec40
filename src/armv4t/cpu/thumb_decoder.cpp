/*
 * Turns one 16-bit Thumb halfword and its address into an Instr. decode() uses the top byte to
 * look up a starting row in a table built at compile time, finds the matching mask/value pair from
 * there and calls that row's handler. Each handler starts from header(), then fills in only the
 * fields its format needs, using the same operations as ARM code, so a push becomes a
 * store-multiple on r13. No state is kept between calls, so the two halves of a long branch are
 * decoded separately and their consumer has to join them.
 */
#include "src/armv4t/cpu/thumb_decoder.h"

#include <array>

#include "src/armv4t/cpu/decode_table.h"

namespace armv4t {
namespace {

using detail::mark_pc_write;
using detail::single_op;

// Both ends are inclusive. Shifting 2u rather than 1u keeps a full 32-bit field defined: 2u << 31
// wraps to 0, and subtracting 1 gives all ones.
constexpr u32 bits(u32 h, unsigned hi, unsigned lo) { return (h >> lo) & ((2u << (hi - lo)) - 1u); }
constexpr bool bit(u32 h, unsigned n) { return ((h >> n) & 1u) != 0; }
constexpr u8 lo_reg(u32 h, unsigned lo) { return static_cast<u8>((h >> lo) & 7u); }

// Sign-extends the low `width` bits of v.
constexpr u32 sext(u32 v, unsigned width) {
    // Moves the field's top bit to bit 31 so the arithmetic right shift copies it down: 0xFE with
    // width 8 becomes 0xFE000000, then 0xFFFFFFFE, or -2. A width of 0 would shift by 32, which is
    // undefined.
    const unsigned s = 32 - width;
    return static_cast<u32>(static_cast<i32>(v << s) >> s);
}

// What every Thumb result carries.
inline Instr header(u16 h, u32 pc) {
    Instr in{};
    in.pc = pc;
    in.thumb = true;
    in.raw = h;
    in.cond = Cond::AL;
    return in;
}

// Leaves the shift fields at their defaults; the shift handlers fill them in afterwards.
inline Op2 reg_operand(u8 rm) {
    Op2 op2{};
    op2.is_reg = true;
    op2.rm = rm;
    return op2;
}

// Thumb immediates are never rotated, so there is no shifter carry-out and a flag-setting mov must
// leave C alone.
inline Op2 imm_operand(u32 imm) {
    Op2 op2{};
    op2.imm = imm;
    op2.imm_carry = kCarryUnchanged;
    return op2;
}

// Pre-indexed, adding, no write-back: every Thumb single transfer.
inline void offset_addressing(Instr& in, u8 rd, u8 base) {
    in.rd = rd;
    in.base = base;
    in.pre_index = true;
    in.add_offset = true;
}

using Handler = Instr (*)(u16, u32);
using Row = detail::DecodeRow<u16, Handler>;

// Formats in the order they are tested; the first match wins.
constexpr std::array<Row, 21> kThumbRows = {{
    {0xF800, 0x1800, &ThumbDecoder::fmt2_add_sub},            // 00011
    {0xE000, 0x0000, &ThumbDecoder::fmt1_shift_imm},          // 000
    {0xE000, 0x2000, &ThumbDecoder::fmt3_alu_imm},            // 001
    {0xFC00, 0x4000, &ThumbDecoder::fmt4_alu_reg},            // 010000
    {0xFC00, 0x4400, &ThumbDecoder::fmt5_hi_reg},             // 010001
    {0xF800, 0x4800, &ThumbDecoder::fmt6_pc_rel_load},        // 01001
    {0xF200, 0x5200, &ThumbDecoder::fmt8_ldst_sext_reg},      // 0101 with bit 9
    {0xF000, 0x5000, &ThumbDecoder::fmt7_ldst_reg},           // 0101
    {0xE000, 0x6000, &ThumbDecoder::fmt9_ldst_imm},           // 011
    {0xF000, 0x9000, &ThumbDecoder::fmt11_sp_rel},            // 1001
    {0xF000, 0x8000, &ThumbDecoder::fmt10_ldst_halfword_imm}, // 1000
    {0xF000, 0xA000, &ThumbDecoder::fmt12_load_address},      // 1010
    {0xF600, 0xB400, &ThumbDecoder::fmt14_pushpop},           // 1011 x10x
    {0xFF00, 0xB000, &ThumbDecoder::fmt13_add_sub_sp},        // 10110000
    {0xF000, 0xB000, &ThumbDecoder::undefined},               // rest of 1011
    {0xF000, 0xC000, &ThumbDecoder::fmt15_multi_ldst},        // 1100
    {0xFF00, 0xDF00, &ThumbDecoder::fmt17_swi},               // 11011111
    {0xF000, 0xD000, &ThumbDecoder::fmt16_cond_branch},       // 1101, condition 14 included
    {0xF800, 0xE000, &ThumbDecoder::fmt18_uncond_branch},     // 11100
    {0xF000, 0xF000, &ThumbDecoder::fmt19_long_branch},       // 1111x
    {0x0000, 0x0000, &ThumbDecoder::undefined},               // 11101
}};
static_assert(kThumbRows.back().mask == 0, "the last row catches every halfword");

// Every row is told apart by bits 15-8, so the first candidate always matches.
constexpr u16 kKeyMask = 0xFF00;
// Slot k holds the search start for halfwords whose top byte is k. A new row whose mask tests bits
// 7-0 would break this, since halfwords sharing a slot could then need different rows.
constexpr auto kThumbFirstRow = detail::first_candidates<256>(
    kThumbRows, kKeyMask, [](std::size_t k) { return static_cast<u16>(k << 8); });

}  // namespace

Instr ThumbDecoder::decode(u16 h, u32 pc) {
    // For 0xB510 the slot is 0xB5, and 0xB510 & 0xF600 is 0xB400, so fmt14_pushpop gets it ahead
    // of the broader 1011 row.
    return detail::select_row(kThumbRows, kThumbFirstRow[h >> 8], h)(h, pc);
}

Instr ThumbDecoder::fmt1_shift_imm(u16 h, u32 pc) {
    const u32 kind = bits(h, 12, 11);
    Instr in = header(h, pc);
    // decode() sends this kind to fmt2_add_sub, whose row is tested first; the check matters only
    // for a direct call.
    if (kind == 3) {  // the add/subtract space
        in.undefined = true;
        return in;
    }
    in.op = IrOp::mov;
    in.set_flags = true;
    in.rd = lo_reg(h, 0);
    in.op2 = reg_operand(lo_reg(h, 3));
    // The field's 0, 1 and 2 mean LSL, LSR and ASR and are stored unchanged, so the Instr shift
    // codes must use the same numbering.
    in.op2.shift = static_cast<u8>(kind);
    in.op2.shift_amount = static_cast<u8>(bits(h, 10, 6));  // LSR/ASR #0 mean 32
    return in;
}

Instr ThumbDecoder::fmt2_add_sub(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = bit(h, 9) ? IrOp::sub : IrOp::add;
    in.set_flags = true;
    in.rd = lo_reg(h, 0);
    in.rn = lo_reg(h, 3);
    // Bits 8-6 are either a value from 0 to 7 or a register number. 0x1C48 has bit 10 set and
    // gives add r0, r1, #1.
    in.op2 = bit(h, 10) ? imm_operand(bits(h, 8, 6)) : reg_operand(lo_reg(h, 6));
    return in;
}

Instr ThumbDecoder::fmt3_alu_imm(u16 h, u32 pc) {
    constexpr IrOp ops[4] = {IrOp::mov, IrOp::cmp, IrOp::add, IrOp::sub};
    Instr in = header(h, pc);
    in.op = ops[bits(h, 12, 11)];
    in.set_flags = true;
    in.rd = in.rn = lo_reg(h, 8);
    in.op2 = imm_operand(bits(h, 7, 0));
    return in;
}

Instr ThumbDecoder::fmt4_alu_reg(u16 h, u32 pc) {
    constexpr IrOp ops[16] = {IrOp::and_, IrOp::eor, IrOp::mov, IrOp::mov, IrOp::mov, IrOp::adc,
                              IrOp::sbc,  IrOp::mov, IrOp::tst, IrOp::rsb, IrOp::cmp, IrOp::cmn,
                              IrOp::orr,  IrOp::mul, IrOp::bic, IrOp::mvn};
    // Shift kinds of LSR, ASR, (ADC, SBC,) ROR, indexed by the operation minus 3.
    constexpr u8 shifts[5] = {kShiftLsr, kShiftAsr, 0, 0, kShiftRor};
    // The four shifts map to mov because the shift belongs to the second operand, not to an
    // operation of its own.
    const u32 alu = bits(h, 9, 6);
    const u8 rd = lo_reg(h, 0);
    const u8 rs = lo_reg(h, 3);
    Instr in = header(h, pc);
    in.op = ops[alu];
    in.set_flags = true;
    in.rd = in.rn = rd;
    switch (alu) {
    case 2: case 3: case 4: case 7:  // LSL, LSR, ASR, ROR Rd, Rs: mov Rd, Rd, <shift> Rs
        in.op2 = reg_operand(rd);
        // LSL is handled apart because 2 - 3 would wrap to a huge index. ROR is 7, so it reads
        // shifts[4]; the two zeros for ADC and SBC are never read.
        in.op2.shift = alu == 2 ? kShiftLsl : shifts[alu - 3];
        in.op2.shift_by_reg = true;
        // With shift_by_reg set, this field holds a register number, not a count.
        in.op2.shift_amount = rs;
        break;
    case 9:  // NEG Rd, Rs: rsb Rd, Rs, #0
        in.rn = rs;
        in.op2 = imm_operand(0);
        break;
    case 13:  // MUL Rd, Rs: Rd = Rd * Rs
        in.rm = rd;
        in.rs = rs;
        break;
    default:
        in.op2 = reg_operand(rs);
        break;
    }
    return in;
}

Instr ThumbDecoder::fmt5_hi_reg(u16 h, u32 pc) {
    const u32 kind = bits(h, 9, 8);
    // Bit 7 is the high bit of the destination, split from the low three. 0x46F7 gives d = 8 + 7 =
    // 15 and s = 14, which is mov pc, lr.
    const u8 d = static_cast<u8>((bit(h, 7) ? 8 : 0) + bits(h, 2, 0));
    const u8 s = static_cast<u8>(bits(h, 6, 3));
    Instr in = header(h, pc);
    if (kind == 3) {  // BX Rs; bit 7 is ignored
        in.op = IrOp::bx;
        in.rm = s;
        in.exchange = true;
        in.is_branch = true;
        in.is_indirect = true;
        in.is_return = s == 14;
        return in;
    }
    constexpr IrOp ops[3] = {IrOp::add, IrOp::cmp, IrOp::mov};
    in.op = ops[kind];
    // Only cmp sets flags here, unlike the low-register forms of add and mov.
    in.set_flags = kind == 1;
    in.rd = in.rn = d;
    in.op2 = reg_operand(s);
    // cmp writes no register, so naming r15 there does not redirect control flow.
    if (kind != 1 && d == 15) mark_pc_write(in);
    return in;
}

Instr ThumbDecoder::fmt6_pc_rel_load(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = IrOp::ldr;
    // Only the register number is recorded. Thumb defines this base as pc + 4 with bit 1 cleared,
    // so 0x4802 at 0x08000002 loads from 0x08000004 + 8 = 0x0800000C.
    offset_addressing(in, lo_reg(h, 8), 15);
    in.offset_imm = bits(h, 7, 0) * 4;
    return in;
}

Instr ThumbDecoder::fmt7_ldst_reg(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.byte = bit(h, 10);
    in.op = single_op(bit(h, 11), in.byte);
    offset_addressing(in, lo_reg(h, 0), lo_reg(h, 3));
    in.offset_is_reg = true;
    in.offset_rm = lo_reg(h, 6);
    return in;
}

Instr ThumbDecoder::fmt8_ldst_sext_reg(u16 h, u32 pc) {
    constexpr IrOp ops[4] = {IrOp::strh, IrOp::ldrh, IrOp::ldrsb, IrOp::ldrsh};  // by S * 2 + H
    Instr in = header(h, pc);
    // S is bit 10 and H is bit 11, the reverse of their weight in the index: 0x5600 has only S set
    // and gives 2, ldrsb.
    in.op = ops[(bit(h, 10) ? 2 : 0) + (bit(h, 11) ? 1 : 0)];
    offset_addressing(in, lo_reg(h, 0), lo_reg(h, 3));
    in.offset_is_reg = true;
    in.offset_rm = lo_reg(h, 6);
    return in;
}

Instr ThumbDecoder::fmt9_ldst_imm(u16 h, u32 pc) {
    const bool byte = bit(h, 12);
    Instr in = header(h, pc);
    in.op = single_op(bit(h, 11), byte);  // `byte` stays clear: the op carries the width
    offset_addressing(in, lo_reg(h, 0), lo_reg(h, 3));
    // The five-bit field counts transfer units, reaching 31 bytes or 124 for words.
    in.offset_imm = bits(h, 10, 6) * (byte ? 1 : 4);
    return in;
}

Instr ThumbDecoder::fmt10_ldst_halfword_imm(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = bit(h, 11) ? IrOp::ldrh : IrOp::strh;
    offset_addressing(in, lo_reg(h, 0), lo_reg(h, 3));
    in.offset_imm = bits(h, 10, 6) * 2;
    return in;
}

Instr ThumbDecoder::fmt11_sp_rel(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = bit(h, 11) ? IrOp::ldr : IrOp::str;
    offset_addressing(in, lo_reg(h, 8), 13);
    in.offset_imm = bits(h, 7, 0) * 4;
    return in;
}

Instr ThumbDecoder::fmt12_load_address(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = IrOp::add;
    in.rd = lo_reg(h, 8);
    // With r15 as base, the same word-aligned pc + 4 applies as for the pc-relative load. Flags
    // are left untouched.
    in.rn = bit(h, 11) ? 13 : 15;
    in.op2 = imm_operand(bits(h, 7, 0) * 4);
    return in;
}

Instr ThumbDecoder::fmt13_add_sub_sp(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = bit(h, 7) ? IrOp::sub : IrOp::add;
    in.rd = in.rn = 13;
    // The offset is a magnitude with its sign in bit 7: 0xB082 is sub sp, #8.
    in.op2 = imm_operand(bits(h, 6, 0) * 4);
    return in;
}

Instr ThumbDecoder::fmt14_pushpop(u16 h, u32 pc) {
    const bool pop = bit(h, 11);
    const bool extra = bit(h, 8);
    Instr in = header(h, pc);
    in.block_base = 13;
    in.block_writeback = true;
    in.reg_list = static_cast<u16>(bits(h, 7, 0));
    if (pop) {  // LDMIA sp!, {list[, pc]}
        in.op = IrOp::ldm;
        in.block_load = true;
        in.block_up = true;
        if (extra) {
            // The list byte covers only r0-r7, so bit 8 stands for r15 here and r14 in a push:
            // 0xBD10 gives 0x8010 and 0xB510 gives 0x4010.
            in.reg_list |= 0x8000;
            mark_pc_write(in);
            in.is_return = true;
        }
    } else {  // STMDB sp!, {list[, lr]}
        in.op = IrOp::stm;
        // block_up stays unset, so the stack grows downward and the pop above undoes it.
        in.block_pre = true;
        if (extra) in.reg_list |= 0x4000;
    }
    return in;
}

Instr ThumbDecoder::fmt15_multi_ldst(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.block_load = bit(h, 11);
    in.op = in.block_load ? IrOp::ldm : IrOp::stm;
    in.block_base = lo_reg(h, 8);
    in.block_up = true;
    in.block_writeback = true;
    // An empty list is passed on as 0, not marked undefined, so the consumer has to deal with it.
    in.reg_list = static_cast<u16>(bits(h, 7, 0));
    return in;
}

Instr ThumbDecoder::fmt16_cond_branch(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = IrOp::b;
    // Condition 15 does not arrive through decode(), because the SWI row is tested earlier.
    in.cond = static_cast<Cond>(bits(h, 11, 8));
    // The offset counts halfwords from pc + 4, and unsigned wraparound handles negative ones:
    // 0xD0FE gives -2 * 2 = -4, a branch to itself.
    in.target = pc + 4 + sext(bits(h, 7, 0), 8) * 2;
    in.is_branch = true;
    return in;
}

Instr ThumbDecoder::fmt17_swi(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = IrOp::swi;
    in.comment = bits(h, 7, 0);
    return in;
}

Instr ThumbDecoder::fmt18_uncond_branch(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.op = IrOp::b;
    in.target = pc + 4 + sext(bits(h, 10, 0), 11) * 2;
    in.is_branch = true;
    return in;
}

// The first half computes a partial address that is held in lr, not a place to jump to. The second
// half leaves target unset, since its destination is lr plus comment. For 0xF000 then 0xF802 at
// 0x8000, the halves yield 0x8004 and 4, so the call goes to 0x8008. Both halves carry the branch
// and call marks.
Instr ThumbDecoder::fmt19_long_branch(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.link = true;
    in.is_branch = true;
    in.is_call = true;
    if (!bit(h, 11)) {
        in.op = IrOp::bl_hi;
        in.target = pc + 4 + (sext(bits(h, 10, 0), 11) << 12);
    } else {
        in.op = IrOp::bl_lo;
        in.comment = bits(h, 10, 0) * 2;
    }
    return in;
}

// Keeps the address and raw halfword, so the consumer can still tell what was rejected and where.
Instr ThumbDecoder::undefined(u16 h, u32 pc) {
    Instr in = header(h, pc);
    in.undefined = true;
    return in;
}

}  // namespace armv4t
