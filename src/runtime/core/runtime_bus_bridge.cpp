// Stand-in until cycle accounting lands: the guest clock and VBlank count,
// a tick that only advances the clock, and a yield check that never yields.
#include "src/runtime/core/runtime_arm.h"

extern "C" {

u64 g_runtime_cycles;
u64 g_runtime_vblank_starts;

void runtime_tick(u32 cycles) { g_runtime_cycles += cycles; }

bool runtime_should_yield() { return false; }

}  // extern "C"
