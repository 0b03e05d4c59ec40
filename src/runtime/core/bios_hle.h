// BIOS call emulation: the BIOS's arithmetic, copy, affine and decompression
// calls served natively in place of the BIOS routines, and the machine state
// the BIOS leaves when its start-up intro is skipped.
//
// In the high-level mode the SWI entry asks `bios_hle_call` first (through
// g_bios_hle_hook). A served call has done everything the BIOS routine would:
// results in the registers, memory written, cycles charged. A call it does not
// serve answers false before touching anything, and the BIOS code runs it.
// Guest memory is reached only through the runtime's bus_read_/bus_write_
// functions and time through runtime_tick; registers are g_cpu.R.
#pragma once

#include "src/platform/types.h"

namespace gba {

enum class BiosHleMode : u32 {
    kLle = 0,  // the BIOS code serves every SWI
    kHle = 1,  // served natively where possible, the BIOS code otherwise
};

// Stores the mode and installs the handler in g_bios_hle_hook (kHle) or
// clears the hook (every other value). Called once per session.
void bios_hle_set_mode(BiosHleMode mode);
BiosHleMode bios_hle_mode();
// "LLE (recompiled BIOS)", "HLE (with LLE fallback)", otherwise "unknown".
const char* bios_hle_mode_name(BiosHleMode mode);
// Whether the native math calls replace the BIOS in LLE mode: never.
bool bios_native_math_enabled();

// The handler: serves SWI `number` (0-255) and answers true, or answers
// false without changing anything.
bool bios_hle_call(u32 number);

// The CPU and I/O state after the BIOS intro, starting at `entry`: System
// mode, the BIOS's stacks, no IRQ handler, identity BG2/BG3 matrices.
void bios_hle_boot_skip(u32 entry);

}  // namespace gba
