// The interpreter bridge: runs guest code without a translation through the
// interpreter, and the single forced interpretation step.
#pragma once

#include "src/platform/types.h"

extern "C" {

// Non-zero: every guest instruction runs through the interpreter.
extern int g_force_interp;

// Interprets from pc (bit 0 clear) in the given state; a stop pc of 0 and a
// budget of 0 let the bridge stop on its own rules.
int runtime_bridge_interpret(u32 pc, u32 thumb, u32 stop_pc, u64 budget);

// Executes exactly one guest instruction at g_cpu.R[15].
void runtime_force_interp_step();

// Fatal stop for an instruction the code generator could not lower.
[[noreturn]] void runtime_unimplemented_op(const char* op, u32 pc);

}  // extern "C"
