// The dispatch miss: the last resort of dispatch for a guest address that has
// no translated code, no native RAM template and no overlay.
#pragma once

#include "src/platform/types.h"

extern "C" {

// pc may carry bit 0 (dispatch passes its target unmasked). Dispatch ignores
// the result: the address counts as handled.
int runtime_dispatch_miss(u32 pc);

}  // extern "C"

// Replaces runtime_dispatch_miss() for the whole process (a test program
// records the misses); null restores the miss path. Installed before guest
// code runs.
void set_runtime_dispatch_miss(int (*miss)(u32 pc));
