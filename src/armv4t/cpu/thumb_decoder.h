// The Thumb (16-bit) instruction decoder: one halfword at a given address to
// one armv4t::Instr, expressed as the equivalent ARM operation. Stateless;
// never fails and never reads memory. BL comes back as its two halves,
// "bl.hi" and "bl.lo", which the interpreter joins through r14.
#pragma once

#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace armv4t {

class ThumbDecoder {
public:
    // Selects the format from the encoding table and decodes it.
    static Instr decode(u16 halfword, u32 pc);

    // One member per format; `decode` returns what the member its table
    // selects returns. Each sets thumb, pc, raw and cond AL (format 16 sets
    // its own condition).
    static Instr fmt1_shift_imm(u16 h, u32 pc);
    static Instr fmt2_add_sub(u16 h, u32 pc);
    static Instr fmt3_alu_imm(u16 h, u32 pc);
    static Instr fmt4_alu_reg(u16 h, u32 pc);
    static Instr fmt5_hi_reg(u16 h, u32 pc);
    static Instr fmt6_pc_rel_load(u16 h, u32 pc);
    static Instr fmt7_ldst_reg(u16 h, u32 pc);
    static Instr fmt8_ldst_sext_reg(u16 h, u32 pc);
    static Instr fmt9_ldst_imm(u16 h, u32 pc);
    static Instr fmt10_ldst_halfword_imm(u16 h, u32 pc);
    static Instr fmt11_sp_rel(u16 h, u32 pc);
    static Instr fmt12_load_address(u16 h, u32 pc);
    static Instr fmt13_add_sub_sp(u16 h, u32 pc);
    static Instr fmt14_pushpop(u16 h, u32 pc);
    static Instr fmt15_multi_ldst(u16 h, u32 pc);
    static Instr fmt16_cond_branch(u16 h, u32 pc);
    static Instr fmt17_swi(u16 h, u32 pc);
    static Instr fmt18_uncond_branch(u16 h, u32 pc);
    static Instr fmt19_long_branch(u16 h, u32 pc);
    static Instr undefined(u16 h, u32 pc);
};

}  // namespace armv4t
