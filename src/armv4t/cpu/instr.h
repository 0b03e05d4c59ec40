// The decoded form of one ARMv4T instruction (ARM or Thumb), and the register
// file of the reference interpreter.
//
// Both decoders fill an `Instr`; the interpreter, the text and timing
// functions, the interpreter bridge, the run-time translator and the
// multiplayer slice check read it. Consumers copy it by value and test `IrOp`
// by numeric range, so the numbering and the field layout below are fixed.
#pragma once

#include <cstddef>
#include <type_traits>

#include "src/platform/types.h"

namespace armv4t {

// The ARM condition field, in encoding order. Thumb instructions other than
// the conditional branch carry AL.
enum class Cond : u8 {
    EQ = 0, NE = 1, CS = 2, CC = 3, MI = 4, PL = 5, VS = 6, VC = 7,
    HI = 8, LS = 9, GE = 10, LT = 11, GT = 12, LE = 13, AL = 14, NV = 15,
};

// Operations, named after their texts (`ir_op_name`). `and` is a C++
// alternative token, so its enumerator is `and_`; "bl.hi"/"bl.lo" are
// `bl_hi`/`bl_lo`. Values 1..16 are the ARM data-processing opcodes plus one.
enum class IrOp : u16 {
    UND = 0,     // nothing decoded
    and_ = 1,    // data processing (opcode + 1) ...
    eor = 2,
    sub = 3,
    rsb = 4,
    add = 5,
    adc = 6,
    sbc = 7,
    rsc = 8,
    tst = 9,     // ... compares ...
    teq = 10,
    cmp = 11,
    cmn = 12,
    orr = 13,
    mov = 14,
    bic = 15,
    mvn = 16,    // ... up to here
    b = 17,
    bl = 18,
    bx = 19,
    blx = 20,    // never produced by the decoders (ARMv5)
    bl_hi = 21,  // Thumb BL, first half
    bl_lo = 22,  // Thumb BL, second half
    ldr = 23,    // single transfers
    str = 24,
    ldrb = 25,
    strb = 26,
    ldrh = 27,   // halfword and signed transfers
    strh = 28,
    ldrsb = 29,
    ldrsh = 30,
    ldm = 31,    // block transfers
    stm = 32,
    swp = 33,
    swpb = 34,
    mul = 35,    // multiplies
    mla = 36,
    umull = 37,
    umlal = 38,
    smull = 39,
    smlal = 40,
    swi = 41,
    mrs = 42,
    msr = 43,
};

inline constexpr u16 kIrOpCount = 44;

constexpr u16 op_index(IrOp op) { return static_cast<u16>(op); }

// A single data transfer (ldr .. ldrsh), and one that writes memory.
constexpr bool is_single_transfer_op(IrOp op) {
    return op_index(op) >= op_index(IrOp::ldr) && op_index(op) <= op_index(IrOp::ldrsh);
}
constexpr bool is_single_store_op(IrOp op) { return op == IrOp::str || op == IrOp::strb || op == IrOp::strh; }
// A data-processing operation (and .. mvn), and one of its four compares.
constexpr bool is_data_processing_op(IrOp op) {
    return op_index(op) >= op_index(IrOp::and_) && op_index(op) <= op_index(IrOp::mvn);
}
constexpr bool is_compare_op(IrOp op) { return op == IrOp::tst || op == IrOp::teq || op == IrOp::cmp || op == IrOp::cmn; }

// Shift kinds of `Op2::shift` and `Instr::offset_shift`.
inline constexpr u8 kShiftLsl = 0;
inline constexpr u8 kShiftLsr = 1;
inline constexpr u8 kShiftAsr = 2;
inline constexpr u8 kShiftRor = 3;
inline constexpr u8 kShiftRrx = 4;  // rotate right by one through carry (encoded ROR #0)

// `Op2::imm_carry` of an immediate whose rotation is 0: the shifter leaves the
// carry flag alone.
inline constexpr u32 kCarryUnchanged = 2;

// The shifter operand of data processing and MSR.
struct Op2 {
    bool is_reg = false;    // register form; false for an immediate
    u32 imm = 0;            // immediate, already rotated
    u32 imm_carry = 0;      // carry-out of the immediate: 0, 1 or kCarryUnchanged
    u8 rm = 0;              // register operand
    u8 shift = 0;           // kShift*
    bool shift_by_reg = false;
    // Immediate amount 0..31, or the register holding the amount when
    // `shift_by_reg`. LSR/ASR #0 mean 32; ROR #0 is stored as RRX, amount 0.
    u8 shift_amount = 0;

    bool operator==(const Op2&) const = default;
};

// A register operand used as it is: no shift, no rotation.
constexpr bool is_plain_register(const Op2& op2) {
    return op2.is_reg && !op2.shift_by_reg && op2.shift == kShiftLsl && op2.shift_amount == 0;
}

// One decoded instruction. Every field a decoder does not set is zero.
struct Instr {
    u32 pc = 0;             // address of the instruction
    bool thumb = false;
    u32 raw = 0;            // the word; a Thumb halfword zero-extended
    Cond cond = Cond::EQ;
    IrOp op = IrOp::UND;
    bool set_flags = false; // S bit (Thumb: formats 1-4 and hi-register CMP)

    // Data processing: rd destination, rn first operand.
    // MUL/MLA: rd destination, rn accumulator, rs, rm.
    // Long multiplies: rd = RdHi, rn = RdLo, rs, rm.
    // SWP: rd destination, rn address, rm source. BX: rm. MRS: rd.
    // Single and halfword transfers: rd is the transferred register.
    u8 rd = 0;
    u8 rn = 0;
    u8 rs = 0;
    u8 rm = 0;

    Op2 op2;                // data processing and MSR

    // Single and halfword transfers.
    u8 base = 0;
    bool pre_index = false;   // P
    bool add_offset = false;  // U
    bool writeback = false;   // post-indexed, or W
    bool byte = false;        // B of ARM LDR/STR
    bool offset_is_reg = false;
    u32 offset_imm = 0;       // bytes
    u8 offset_rm = 0;
    u8 offset_shift = 0;      // kShift*
    u8 offset_shift_amount = 0;

    // Block transfers.
    u8 block_base = 0;
    bool block_pre = false;       // P
    bool block_up = false;        // U
    bool block_user = false;      // S: user bank, or SPSR restore when r15 is loaded
    bool block_writeback = false; // W
    bool block_load = false;      // L
    u16 reg_list = 0;             // bit n = register n

    u32 target = 0;         // B, BL, Thumb branches; "bl.hi": pc + 4 + (hi offset << 12)
    bool link = false;      // BL and both Thumb BL halves
    bool exchange = false;  // BX
    u32 comment = 0;        // SWI comment; "bl.lo": the low offset in bytes
    u8 psr_mask = 0;        // MSR fields: bit 0 c, 1 x, 2 s, 3 f
    bool use_spsr = false;  // R bit of MRS/MSR

    // Classification for the translator's discovery and the bridge.
    bool is_branch = false;
    bool is_call = false;
    bool is_return = false;
    bool is_indirect = false;
    bool writes_pc = false;
    bool undefined = false;

    bool operator==(const Instr&) const = default;  // field by field
};

// ARM's call through a register or a loaded word, which ARMv4T has no BLX
// for: `mov lr, pc` or `add lr, pc, #0` (lr is then the address after the
// next instruction), then `bx rN` or `ldr pc, [rN, ...]`, all unconditional.
// The jump comes back, when its callee returns, to the word after it. (The
// BIOS enters the interrupt handler so: `add lr, pc, #0`, `ldr pc, [r0, #-4]`.)
constexpr bool sets_lr_past_next(const Instr& in) {
    if (in.thumb || in.cond != Cond::AL || in.set_flags || in.rd != 14) return false;
    if (in.op == IrOp::mov) return is_plain_register(in.op2) && in.op2.rm == 15;
    return in.op == IrOp::add && in.rn == 15 && !in.op2.is_reg && in.op2.imm == 0;
}
constexpr bool jumps_through_register_or_word(const Instr& in) {
    if (in.thumb || in.cond != Cond::AL) return false;
    if (in.op == IrOp::bx) return in.rm < 14;
    return in.op == IrOp::ldr && in.rd == 15 && in.base != 14 && !(in.base == 15 && in.writeback) &&
           !(in.offset_is_reg && in.offset_rm >= 14);
}
constexpr bool is_hand_made_call(const Instr& set_lr, const Instr& jump) {
    return sets_lr_past_next(set_lr) && jumps_through_register_or_word(jump) && set_lr.pc + 4 == jump.pc;
}

// The interpreter's status register. Converting to and from the PSR word goes
// through `psr_word` / `cpsr_from_word`; the bit-field order says nothing
// about the PSR word's bit positions.
struct CPSR {
    u32 n : 1 = 0;
    u32 z : 1 = 0;
    u32 c : 1 = 0;
    u32 v : 1 = 0;
    u32 i : 1 = 0;   // IRQ disable
    u32 f : 1 = 0;   // FIQ disable
    u32 t : 1 = 0;   // Thumb state
    u32 mode : 5 = 0;
};

// PSR word bits (SPSRs, MRS results, the runtime's register file).
inline constexpr u32 kPsrN = 1u << 31;
inline constexpr u32 kPsrZ = 1u << 30;
inline constexpr u32 kPsrC = 1u << 29;
inline constexpr u32 kPsrV = 1u << 28;
inline constexpr u32 kPsrI = 1u << 7;
inline constexpr u32 kPsrF = 1u << 6;
inline constexpr u32 kPsrT = 1u << 5;
inline constexpr u32 kPsrModeMask = 0x1F;

// Processor modes.
inline constexpr u32 kModeUser = 0x10;
inline constexpr u32 kModeFiq = 0x11;
inline constexpr u32 kModeIrq = 0x12;
inline constexpr u32 kModeSupervisor = 0x13;
inline constexpr u32 kModeAbort = 0x17;
inline constexpr u32 kModeUndefined = 0x1B;
inline constexpr u32 kModeSystem = 0x1F;

// Only the N, Z, C, V, I, F, T and mode bits; all others are 0.
constexpr u32 psr_word(const CPSR& p) {
    return (p.n ? kPsrN : 0) | (p.z ? kPsrZ : 0) | (p.c ? kPsrC : 0) | (p.v ? kPsrV : 0) |
           (p.i ? kPsrI : 0) | (p.f ? kPsrF : 0) | (p.t ? kPsrT : 0) | (p.mode & kPsrModeMask);
}

// Takes only the N, Z, C, V, I, F, T and mode bits of `word`.
constexpr CPSR cpsr_from_word(u32 word) {
    CPSR p;
    p.n = (word & kPsrN) ? 1 : 0;
    p.z = (word & kPsrZ) ? 1 : 0;
    p.c = (word & kPsrC) ? 1 : 0;
    p.v = (word & kPsrV) ? 1 : 0;
    p.i = (word & kPsrI) ? 1 : 0;
    p.f = (word & kPsrF) ? 1 : 0;
    p.t = (word & kPsrT) ? 1 : 0;
    p.mode = word & kPsrModeMask;
    return p;
}

// Bank slot of a mode: FIQ 1, IRQ 2, Supervisor 3, Abort 4, Undefined 5, any
// other value 0 (User and System share slot 0).
constexpr u32 bank_index(u32 mode) {
    constexpr u8 kBanks[11] = {1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5};
    const u32 k = mode - kModeFiq;
    return k < 11 ? kBanks[k] : 0;
}

// The interpreter's register file. The arrays after `cpsr` have the same
// order and offsets as the runtime's guest register file.
struct CPUState {
    u32 r[16] = {};          // r15 = address of the executing instruction
    CPSR cpsr;
    u32 bank_r13[6] = {};    // by bank index, while that mode is not current
    u32 bank_r14[6] = {};
    u32 spsr[6] = {};        // PSR words; slot 0 is never a real SPSR
    u32 usr_r8_12[5] = {};   // r8-r12 of the non-FIQ modes while FIQ runs
    u32 fiq_r8_12[5] = {};   // FIQ's r8-r12 while another mode runs
    u8 thumb = 0;            // copy of cpsr.t
};

// ---- Layout checks: consumers rely on these. ----
static_assert(sizeof(Cond) == 1 && sizeof(IrOp) == 2);
static_assert(op_index(IrOp::and_) == 1 && op_index(IrOp::mvn) == 16 && op_index(IrOp::b) == 17 &&
              op_index(IrOp::blx) == 20 && op_index(IrOp::bl_lo) == 22 && op_index(IrOp::ldr) == 23 &&
              op_index(IrOp::stm) == 32 && op_index(IrOp::mul) == 35 && op_index(IrOp::smlal) == 40 &&
              op_index(IrOp::msr) == kIrOpCount - 1);

static_assert(std::is_trivially_copyable_v<Op2> && std::is_standard_layout_v<Op2>);
static_assert(sizeof(Op2) == 16);
static_assert(offsetof(Op2, imm) == 4 && offsetof(Op2, imm_carry) == 8 && offsetof(Op2, rm) == 12 &&
              offsetof(Op2, shift) == 13 && offsetof(Op2, shift_by_reg) == 14 &&
              offsetof(Op2, shift_amount) == 15);

static_assert(std::is_trivially_copyable_v<Instr> && std::is_standard_layout_v<Instr>);
static_assert(offsetof(Instr, pc) == 0 && offsetof(Instr, thumb) == 4 && offsetof(Instr, raw) == 8 &&
              offsetof(Instr, cond) == 12 && offsetof(Instr, op) == 14 && offsetof(Instr, set_flags) == 16 &&
              offsetof(Instr, rd) == 17 && offsetof(Instr, rn) == 18 && offsetof(Instr, rs) == 19 &&
              offsetof(Instr, rm) == 20 && offsetof(Instr, op2) == 24);
static_assert(offsetof(Instr, base) == 40 && offsetof(Instr, offset_is_reg) == 45 &&
              offsetof(Instr, offset_imm) == 48 && offsetof(Instr, offset_shift_amount) == 54 &&
              offsetof(Instr, block_base) == 55 && offsetof(Instr, block_load) == 60 &&
              offsetof(Instr, reg_list) == 62);
static_assert(offsetof(Instr, target) == 64 && offsetof(Instr, link) == 68 && offsetof(Instr, exchange) == 69 &&
              offsetof(Instr, comment) == 72 && offsetof(Instr, psr_mask) == 76 &&
              offsetof(Instr, use_spsr) == 77 && offsetof(Instr, is_branch) == 78 &&
              offsetof(Instr, undefined) == 83);
static_assert(sizeof(Instr) == 84);

static_assert(sizeof(CPSR) == 4 && std::is_trivially_copyable_v<CPSR>);
static_assert(std::is_trivially_copyable_v<CPUState> && std::is_standard_layout_v<CPUState>);
static_assert(offsetof(CPUState, cpsr) == 64 && offsetof(CPUState, bank_r13) == 68 &&
              offsetof(CPUState, bank_r14) == 92 && offsetof(CPUState, spsr) == 116 &&
              offsetof(CPUState, usr_r8_12) == 140 && offsetof(CPUState, fiq_r8_12) == 160 &&
              offsetof(CPUState, thumb) == 180);

static_assert(psr_word(cpsr_from_word(0xF00000FFu)) == 0xF00000FFu);
static_assert(psr_word(cpsr_from_word(0x0FFFFF00u)) == 0);
static_assert(bank_index(kModeFiq) == 1 && bank_index(kModeIrq) == 2 && bank_index(kModeSupervisor) == 3 &&
              bank_index(kModeAbort) == 4 && bank_index(kModeUndefined) == 5 && bank_index(kModeUser) == 0 &&
              bank_index(kModeSystem) == 0 && bank_index(0) == 0 && bank_index(0x1C) == 0);

}  // namespace armv4t
