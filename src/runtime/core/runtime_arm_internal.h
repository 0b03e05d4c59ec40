// State shared between the runtime_arm units (state, dispatch, call-return
// stack, exceptions, rings). Not for translated code.
#pragma once

#include "src/runtime/core/runtime_arm.h"

namespace korvane::runtime_arm {

// SWI ledger: pending SWI continuations, oldest first.
inline constexpr u32 kSwiLedgerCapacity = 64;
extern RuntimeSwiContinuation g_swi_ledger[kSwiLedgerCapacity];
extern u32 g_swi_ledger_depth;

// Call-return stack internals beyond the flat accessors.
inline constexpr u32 kCallStackCapacity = 1024;
void call_stack_reset();                 // depth and host-less mark to 0
void call_stack_set_floor(u32 floor);
u32 call_stack_hostless();
void call_stack_truncate(u32 depth);     // pops down to depth (mark lowered)

// Whether the interrupt nest guest code runs in must end without the
// handler's return: the CPU halted in it (the host entry waits out a Halt),
// or it has held back frame ends for two VBlanks (with frame ends at VBlank
// on, or once the run's last frame is reached).
bool irq_nest_must_end();

// The multiplayer context, or null.
RuntimeArmContext* resumable_context();

// The start-up rule of the trace switch, from the environment.
int trace_switch_from_environment();

}  // namespace korvane::runtime_arm

namespace korvane {

// An interrupt handler left its nest without returning: the interrupted host
// code unwinds to the host entry, which resumes the guest where the handler
// went (runtime_irq_resume_left_handler).
extern bool g_irq_nest_left;
// Called by the host entries once the guest code they ran has returned: when
// an interrupt handler left its nest, the guest goes on where it went.
void runtime_irq_resume_left_handler();

// runtime_has_static_entry through a cache that holds while the program epoch
// (native program, RAM templates, the bound bus) and the state epoch stay
// unchanged.
int runtime_has_static_entry_cached(u32 pc, int thumb);

// Whether the active program has any entry (a native RAM entry or a static
// table row): 0 none, 1 some, -1 not known since the program changed (the
// cached lookup finds out).
extern int g_program_entries;

// runtime_has_static_entry_cached, answered in line while the program is
// known to have no entry at all.
inline int runtime_has_static_entry_quick(u32 pc, int thumb) {
    return g_program_entries == 0 ? 0 : runtime_has_static_entry_cached(pc, thumb);
}

// Whether the active program has native RAM entries: then the static-entry
// answers in work RAM and the cartridge follow the live code, which no epoch
// tracks.
bool runtime_has_native_ram_entries();

// The program epoch: moves on whenever cached static-entry answers drop.
u64 runtime_program_epoch();

// Starts a new program epoch: every cached static-entry answer is dropped.
void runtime_bump_program_epoch();

// The write counters of the active bus's work RAM pages (gba::ram_write_page),
// or null without a bus. They describe the code view installed at the time:
// while that view stays installed, a native RAM template matched on a copy
// is trusted again without a compare as long as its pages saw no write.
// Drops every trust given so far.
void runtime_bind_ram_writes(const u64* counters);

// Points g_runtime_work_ram at the bus's work RAM (null: no bus).
void runtime_bind_work_ram(gba::GbaBus* bus);

// Switches the BIOS table back on until the next runtime_bind_bios_image.
void runtime_bios_table_reset();

}  // namespace korvane
