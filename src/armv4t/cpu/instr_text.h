// Assembler-style text of decoded instructions, for comments in generated code
// and for diagnostics.
#pragma once

#include <string>

#include "src/armv4t/cpu/instr.h"

namespace armv4t {

// "UND", "and", ..., "bl.hi", ..., "msr"; "?" for values above 43.
const char* ir_op_name(IrOp op);

// "eq" .. "le", "" for AL, "nv" for NV; "??" for values above 15.
const char* cond_text(Cond cond);

// One line, no line break: "%08x T|A <mnemonic><cond><s> <operands>", e.g.
// "080004a2 T movs r1,r2,lsl #3". Forms without operand text (undefined
// words, swaps, long multiplies) show "raw=0x%08x".
std::string format_ir(const Instr& in);

}  // namespace armv4t
