// Test helper: a register file laid out as the runtime's guest register file
// (registers `R` and a plain PSR word), for running the interpreter's
// templates on it.
#pragma once

#include "src/platform/types.h"

namespace armv4t::test {

struct WordRegisterFile {
    u32 R[16];
    u32 cpsr;
    u32 bank_r13[6];
    u32 bank_r14[6];
    u32 spsr[6];
    u32 usr_r8_12[5];
    u32 fiq_r8_12[5];
    bool operator==(const WordRegisterFile&) const = default;
};

}  // namespace armv4t::test
