// Function-entry hooks of mod plug-ins: a plug-in takes over a guest routine
// by registering a callback for its entry address; while the hook is enabled
// and guest execution arrives there, the callback runs with the guest
// registers and may handle the call itself.
//
// The table holds at most 32 hooks, in registration order, and never forgets
// one. It takes no lock: registration and enabling belong to the main thread,
// the entry check runs on whichever thread runs guest code. A record is
// written whole before it is published, and the enabled flags, the count of
// enabled hooks and the hit count are atomics.
#pragma once

#include <atomic>

#include "src/platform/types.h"

struct ArmCpuState;

extern "C" {

// A hook's callback: the guest address (bit 0 clear), 1 for Thumb code, and
// the guest registers. Non-zero: the hook handled the call.
typedef int (*GbaModFunctionEntryCallback)(u32 address, int thumb, ArmCpuState* cpu);

// The number of enabled hooks. With 0 the guest-execution paths need not call
// gba_mod_function_entry; written only through atomic operations here, read
// relaxed (mod_function_hooks_enabled()).
extern int g_mod_function_hooks_registered;

// Adds a disabled hook for the guest code at `address` (ARM: a multiple of 4,
// `thumb` 0; Thumb: even, `thumb` 1). `name` is kept, not copied: it must
// live as long as the process. 1 when added, or again for a hook equal in all
// four values (the name compared as text); 0 for an empty or null name, a
// null callback, a Thumb flag above 1, a misaligned address or a full table.
int gba_mod_register_function_entry_plugin(const char* name, u32 address, u32 thumb,
                                           GbaModFunctionEntryCallback callback);

// Enables (non-zero) or disables every hook of that name. 1 when some hook
// has the name, else 0.
int gba_mod_set_function_hook_enabled(const char* name, int enabled);

// Disables every hook.
void gba_mod_disable_all_function_hooks();

// 1 when some hook of that name is enabled, else 0.
int gba_mod_function_hook_enabled(const char* name);

// Calls that hooks handled since the process started.
u64 gba_mod_function_hook_hits();

// Runs the enabled hooks registered for (pc with bit 0 cleared, thumb) on
// cpu, in registration order. 1: a hook handled the call (the guest code
// there is not run and the registers are as the hook left them); 0: run the
// guest code (a hook that declined left no trace in the registers).
int gba_mod_function_entry(u32 pc, u32 thumb, ArmCpuState* cpu);

}  // extern "C"

// Replaces gba_mod_function_entry() for the whole process (a test program
// records the calls); null restores the hook table. Installed before guest
// code runs.
void set_mod_function_entry(int (*entry)(u32 pc, u32 thumb, ArmCpuState* cpu));

// Whether any hook is enabled, as the guest-execution paths ask it: one
// relaxed load.
[[gnu::always_inline]] inline bool mod_function_hooks_enabled() {
    return std::atomic_ref<int>(g_mod_function_hooks_registered).load(std::memory_order_relaxed) != 0;
}
