// The interpreter bridge: runs guest code that has no translation through the
// reference interpreter until translated code can take over again, and the
// single forced interpretation step.
//
// Guest thread only.
#pragma once

#include "src/platform/types.h"

extern "C" {

// Non-zero: every guest instruction runs through the interpreter. 0 at start;
// the session runner sets it from KORVANE_FORCE_INTERP.
extern int g_force_interp;

// Interprets from pc (bit 0 clear) in the given state (thumb 0 or 1) until a
// stop point: the innermost return address, an outer frame's return, an
// address with translated code, the end of an interrupt handler, a yield
// request or a halted CPU. A stop pc of 0 lets the bridge choose; a budget of
// 0 is the built-in runaway limit. 1: g_cpu holds the state to continue
// from; 0 only when a caller-given budget ran out.
int runtime_bridge_interpret(u32 pc, u32 thumb, u32 stop_pc, u64 budget);

// Executes the one guest instruction at g_cpu.R[15] (unless a yield is due or
// a mod hook takes the address) and ticks its cycles.
void runtime_force_interp_step();

// Runs forced steps back to back, each exactly as runtime_force_interp_step,
// at most `max_steps` (at least 1) of them, and past a step only while that
// step was calm: it ran an instruction that touched nothing but work RAM and
// plain cartridge memory, was no SWI or exception return, and its yield
// check and tick stayed on their common paths (no device stepped, no
// interrupt, no host code ran), so nothing but registers, work RAM and the
// cycle count changed. Returns the steps run; `cycles_before_last` (may be
// null) receives g_runtime_cycles as it was before the last of them.
u64 runtime_force_interp_run(u64 max_steps, u64* cycles_before_last);

// An instruction the code generator has no lowering for: "undefined" (an
// undefined encoding) takes the undefined-instruction exception and runs the
// handler; any other op is a fatal stop.
void runtime_unimplemented_op(const char* op, u32 pc);

}  // extern "C"

namespace korvane {

// The bridge, the forced step and the unlowered-op stop, one entry each: a
// test program installs its own to record what dispatch asks of them; null
// restores the interpreter's. Installed before guest code runs; the table
// must outlive its installation.
struct InterpBridgeSeams {
    int (*bridge_interpret)(u32 pc, u32 thumb, u32 stop_pc, u64 budget);
    void (*force_interp_step)();
    void (*unimplemented_op)(const char* op, u32 pc);
};
void set_interp_bridge_seams(const InterpBridgeSeams* seams);
// Whether a test program's table is installed.
bool interp_bridge_seams_installed();

// Bridge runs started in this process so far (each a miss the bridge took,
// or code handed to it).
u64 interp_bridge_runs();

// The interpreter paths' caches, each of which can be switched off (a test
// seam: results are the same either way).
struct InterpFastPaths {
    bool decode_memo = true;         // decoded instructions by (pc, Thumb), checked against the raw word
    bool static_entry_cache = true;  // "has translated code" answers by (pc, Thumb) per program epoch
    bool direct_fetch = true;        // instruction words read straight out of work RAM and plain ROM
    bool inline_checks = true;       // mod-hook flag, yield check and tick: their common paths in line
    bool deferred_ticks = true;      // a bridge run ticks the cycles of work-RAM-only instructions in sums
    bool fetch_window = true;        // instruction words read through the last window of plain memory (forced: the cartridge's)
    bool calm_runs = true;           // a bridge run skips the checks before an instruction while nothing could change them
    bool block_cache = true;         // a calm bridge run steps through pre-decoded blocks, a step function per instruction
    bool trusted_words = true;       // a block's words compared once a generation and after writes into their pages
    bool kept_answers = true;        // "translated code here" kept per address (and in blocks, also in work RAM and
                                     // with overlays) while no overlay, program or state changes
    bool forced_runs = true;         // forced steps run on back to back while each one is calm
    bool rom_stores_unwatched = true;  // a bridge block outside work RAM, which no guest store rewrites, is not
                                       // compared again after its stores
    bool unwatched_sequence = true;  // inside a bridge block, only watched instructions are checked for going
                                     // on in sequence (no other one can write r15)
    bool stores_in_span = true;  // with trusted words, a store inside a bridge block is not watched: the span of
                                 // steps compares the words again after one that wrote into their pages
    bool calm_branches = true;  // a bridge block's last instruction that branches and needs no more than its
                                // cycles summed goes on to the block at its target there (which the block keeps
                                // linked; a loop to its own start passes through it again in place), with the
                                // stop rule's answer for the target kept for the visit
    bool loops_in_span = true;  // with trusted words and calm branches, a block whose last instruction loops
                                // back to its own start (the stop rule's answer for it kept) goes round again
                                // from one span of steps to the next, each round checking only what its steps
                                // can change, its counts and records made when the rounds end
    bool cartridge_words_by_run = true;  // with trusted words, a block's words in the cartridge compared once per
                                         // bridge run while the cartridge stays mapped as it was
    bool calm_polls = true;  // with deferred ticks, a read of DISPSTAT or VCOUNT whose device catch-up reaches
                             // no device's next event leaves a bridge run calm (and its block running)
    bool calm_picture_writes = true;  // with deferred ticks, so does a halfword or word write of a background,
                                      // window or blend register that leaves the device horizon where it was
    bool rewritten_blocks_redecoded = true;  // a bridge block whose words were rewritten is decoded afresh where the
                                             // run reached it (the general loop takes its instruction without)
    bool constant_round_cycles = true;  // a loop's plain rounds take the cycles of an instruction whose cycles
                                        // depend only on the fetch wait states from its block, found again when
                                        // the wait states change (its step then times nothing)
    bool block_versions = true;  // a bridge block in work RAM found rewritten is put aside, not dropped, and taken
                                 // again when its words come back (a few kept for each address)
};

void set_interp_fast_paths(const InterpFastPaths& paths);
InterpFastPaths interp_fast_paths();

// The forced step's own fast paths, each of which can be switched off (a
// test seam, as above).
struct ForcedFastPaths {
    bool step_functions = true;  // forced steps run their instruction through its step function, kept with it
                                 // (with the decode memo; calm steps in a loop of their own)
    bool constant_cycles = true;  // a calm step of an instruction whose cycles depend only on the fetch wait
                                  // states takes them from its slot (found again when the wait states change)
    bool versions = true;  // an instruction of work RAM rewritten in its slot is kept in another one and taken
                           // back when its word comes back (a few kept for each address)
};

void set_forced_fast_paths(const ForcedFastPaths& paths);
ForcedFastPaths forced_fast_paths();

}  // namespace korvane
