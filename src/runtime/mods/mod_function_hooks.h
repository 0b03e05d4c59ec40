// Function-entry hooks of mod plug-ins, as the guest-execution paths see them.
#pragma once

#include "src/platform/types.h"

struct ArmCpuState;

extern "C" {

// Non-zero while any hook is registered: with none, the guest-execution
// paths need not call gba_mod_function_entry.
extern int g_mod_function_hooks_registered;

// Runs the enabled hooks registered for (pc with bit 0 cleared, thumb) on
// cpu. 1: a hook handled the call (the guest code there is not run and the
// registers are as the hook left them); 0: run the guest code.
int gba_mod_function_entry(u32 pc, u32 thumb, ArmCpuState* cpu);

}  // extern "C"
