// What the machine reads of the code that runs its CPU: the master clock and
// the address of the instruction being run, for the lines it logs and the
// writes it records. The runtime defines both.
#pragma once

#include "src/platform/types.h"

extern "C" {
extern u64 g_runtime_cycles;  // master clock, CPU cycles
u32 runtime_current_pc();
}
