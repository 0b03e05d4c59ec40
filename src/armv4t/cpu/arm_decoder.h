// The ARM (32-bit) instruction decoder: one word at a given address to one
// armv4t::Instr. Stateless; never fails (unknown encodings come back with
// `undefined` set) and never reads memory.
#pragma once

#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace armv4t {

class ArmDecoder {
public:
    // Selects the instruction class from the encoding table and decodes it.
    static Instr decode(u32 word, u32 pc);

    // One member per instruction class; `decode` returns what the member its
    // table selects returns. Each fills pc, raw and cond and leaves thumb clear.
    static Instr decode_data_processing(u32 word, u32 pc);
    static Instr decode_branch(u32 word, u32 pc);
    static Instr decode_branch_exchange(u32 word, u32 pc);
    static Instr decode_single_data_transfer(u32 word, u32 pc);
    static Instr decode_halfword_transfer(u32 word, u32 pc);
    static Instr decode_block_data_transfer(u32 word, u32 pc);
    static Instr decode_swap(u32 word, u32 pc);
    static Instr decode_multiply(u32 word, u32 pc);
    static Instr decode_multiply_long(u32 word, u32 pc);
    static Instr decode_psr_transfer(u32 word, u32 pc);
    static Instr decode_software_interrupt(u32 word, u32 pc);
    static Instr decode_undefined(u32 word, u32 pc);

    // The shifter operand of a data-processing word (bit 25: immediate).
    static Op2 decode_op2(u32 word);
};

}  // namespace armv4t
