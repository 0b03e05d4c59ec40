// Runtime control: the yield check with present-in-place, idle-loop elision,
// the hang watchdog and the guest-PC sampler. Not for translated code, which
// sees only runtime_should_yield, runtime_idle_backedge and the break address
// through runtime_arm.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <unordered_map>

#include "src/platform/types.h"
#include "src/runtime/core/runtime_arm.h"

// ---- Idle-loop elision ----

// What a backward-branch target saw at its last visit.
struct RuntimeIdleSite {
    u32 regs[15];            // R0..R14 (R15 is the site itself)
    u32 cpsr;
    u32 prefetch_head;       // of g_runtime_waits
    u64 cycles;              // g_runtime_cycles when the visit ended (after any skip)
    u64 epoch;               // g_idle_disturb_epoch when the visit ended
    u64 iteration_cycles;    // candidate length of one iteration
    i32 confirmations;       // times the candidate length was seen again in a row
    bool has_iteration;
    bool valid;
    u64 poll_disturbs;       // g_idle_poll_disturbs when the visit ended
    u64 insns;               // interpreted instructions when the visit ended (after any skip), for the interpreter paths
    u64 timer_polls;         // g_idle_timer_polls when the visit ended
    u64 timer_read_lag;      // cycles from the last timer counter read to the end of the visit
    u64 timer_iteration;     // length of the last undisturbed iteration of a timer poll (kept across events)
    // The verdict: visits in a row that neither skipped nor could lead to a
    // skip; once there are enough, the site is not looked at for
    // `rejected_visits` visits, or until the code under it is written
    // (`code_writes`, the write counters of its work-RAM pages then).
    u32 failures;
    u32 rejected_visits;
    u64 code_writes;
};

// One record per site; emptied only by the timing restore.
extern std::unordered_map<u32, RuntimeIdleSite> g_idle_sites;
extern bool g_idle_elision_on;           // KORVANE_IDLE_ELISION, decided before main
extern u64 g_idle_skipped_iters;
extern u64 g_idle_skipped_cycles;
extern u64 g_idle_confirmed_sites;       // skips performed
extern u64 g_vcount_spin_progress;       // skips at polling sites

// ---- PC sampler ----

extern std::atomic<bool> g_sampling;
extern std::thread g_sampler;
// Written only by the sampler thread while it runs.
extern std::unordered_map<u32, u64> g_pc_hist;

namespace korvane {

// Writes the hang report (stderr, "hang_dump.log", "hang_fp_tail.csv",
// "hang_trace.csv" in the working directory); nothing without a bound bus.
void dump_hang_state(const char* reason);

// Starts the sampler thread when KORVANE_SAMPLE is set and it is not running
// yet; its stop handler (join, then the "exit" histogram) runs at exit.
void start_sampler();
void sampler_loop();
// Prints the 30 hottest sampled addresses under `label`.
void dump_sample_hist(const char* label);

}  // namespace korvane

namespace korvane::runtime_control {

// ---- The yield check's common path ----

// Hang watchdog switch as last seen: 0 not read yet, 1 off, 2 on.
extern int g_watchdog_state;

// ---- Session execution ----

// The yield check while g_session_execution is set: the step's first
// instruction runs (after a pending interrupt it accepts); a single step then
// ends, a slice runs on to its deadline but never into an instruction unsafe
// for a linked peer.
bool session_yield_check();

// ---- Settings of the yield check (pure parsers; null = unset) ----

bool parse_yield_on_vblank(const char* text);
u32 parse_call_depth_limit(const char* text);
u64 parse_stack_budget(const char* text);

// Host stack kept free below the budget for the hook's own calls.
inline constexpr u64 kPresentStackMargin = 256 * 1024;

// The budget a base at `base` may use on a stack whose lowest address is
// `low`: the configured budget, at most the room below the base minus the
// margin (0 when there is no such room).
constexpr u64 clamp_stack_budget(u64 budget, std::uintptr_t base, std::uintptr_t low) {
    if (base <= low) return 0;
    const u64 room = base - low;
    const u64 usable = room > kPresentStackMargin ? room - kPresentStackMargin : 0;
    return budget < usable ? budget : usable;
}

// ---- Hang watchdog ----

// KORVANE_HANG_WATCHDOG: set, non-empty and not starting with '0'.
bool parse_watchdog_switch(const char* text);
// KORVANE_HANG_SECONDS: decimal; unset, 0 or negative gives 4.
i64 parse_hang_seconds(const char* text);

// One watchdog step of a yield check that did not take the frame-end branch.
// The switch is read at the first call; off, the step does nothing.
void watchdog_step(bool halted);

// ---- Idle-loop elision ----

// KORVANE_VCOUNT_SPIN_ELISION, read at the first backedge.
bool vcount_spin_elision_on();
// runtime_idle_backedge for the interpreter paths, `insns` instructions
// interpreted so far: the instructions the iterations it skipped would have
// run (those of one visit to the next, as many times as skipped).
u64 idle_backedge_interpreted(u32 site, u64 insns);
// A visit of `site` for the interpreter paths, counted as runtime_idle_backedge
// counts one: true when the site has been found not to be an idle or polling
// loop and is not looked at now (they then need not settle their clock for it).
bool idle_site_rejected(u32 site);

}  // namespace korvane::runtime_control
