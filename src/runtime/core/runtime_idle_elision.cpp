// Idle-loop elision: skipping the iterations of a busy-wait loop that cannot
// change anything before the next device event.
//
// Translated code reports every taken backward branch with its target. Per
// target the runtime keeps the guest state of the previous visit. A loop that
// comes round with the same registers, status and prefetch state, the same
// iteration length, and an unchanged disturbance epoch (no write, no I/O or
// device read, no device step in between) is idle: the whole iterations that
// fit before the next device event are paid at once, leaving a budget of at
// least one cycle so that the event falls into the next real iteration.
//
// VCOUNT polls: a loop that reads VCOUNT always moves the epoch (the read
// itself, and the device catch-up before it), so such loops run normally. The
// allowance below accepts an epoch one step ahead at a site whose own first
// instruction was the last I/O read and covered VCOUNT; with the catch-up
// counting as a disturbance it never applies, which keeps elision from ever
// skipping over a device step it cannot see into.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/runtime_timing.h"

// Defined before the switch, so that the exit report (registered by the
// switch's initialiser) runs before the map is destroyed.
std::unordered_map<u32, RuntimeIdleSite> g_idle_sites = [] {
    std::unordered_map<u32, RuntimeIdleSite> sites;
    sites.max_load_factor(1.0f);
    return sites;
}();

u64 g_idle_skipped_iters;
u64 g_idle_skipped_cycles;
u64 g_idle_confirmed_sites;
u64 g_vcount_spin_progress;

namespace {

void report_idle_elision() {
    if (g_idle_skipped_cycles == 0) return;
    std::fprintf(stderr, "[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
                 static_cast<unsigned long long>(g_idle_skipped_iters),
                 static_cast<unsigned long long>(g_idle_skipped_cycles),
                 static_cast<unsigned long long>(g_idle_confirmed_sites), g_idle_sites.size());
}

// The last site looked up: a tight loop visits the same one over and over.
// Map nodes stay put until the map is emptied, which also clears this.
u32 g_cached_site;
RuntimeIdleSite* g_cached_record;

RuntimeIdleSite& site_record(u32 site) {
    if (g_cached_record != nullptr && g_cached_site == site) return *g_cached_record;
    RuntimeIdleSite& record = g_idle_sites.try_emplace(site, RuntimeIdleSite{}).first->second;
    g_cached_site = site;
    g_cached_record = &record;
    return record;
}

// The last I/O read was made by the site's own instruction and covered VCOUNT.
bool polls_vcount(u32 site) {
    constexpr u32 kVcount = 0x04000006;
    return g_last_mmio_read_pc == site && g_last_mmio_read_width != 0 && g_last_mmio_read_addr <= kVcount &&
           kVcount < g_last_mmio_read_addr + g_last_mmio_read_width;
}

}  // namespace

bool g_idle_elision_on = [] {
    const bool on = korvane::platform::env_switch("KORVANE_IDLE_ELISION",
                                                  korvane::platform::env_rule::on_unless_exactly_zero);
    if (on) std::atexit(report_idle_elision);
    return on;
}();

namespace korvane::runtime_control {

bool vcount_spin_elision_on() {
    static const bool on = korvane::platform::env_switch("KORVANE_VCOUNT_SPIN_ELISION",
                                                         korvane::platform::env_rule::on_unless_exactly_zero);
    return on;
}

}  // namespace korvane::runtime_control

namespace korvane::runtime_timing {

void idle_elision_forget() {
    g_idle_sites.clear();
    g_cached_record = nullptr;
    g_vcount_spin_progress = 0;
}

}  // namespace korvane::runtime_timing

extern "C" void runtime_idle_backedge(u32 site) {
    // Nothing of the guest runs while code an interrupt handler left unwinds.
    if (g_session_execution || g_runtime_shadow_tick != 0 || !g_idle_elision_on || korvane::g_irq_nest_left) return;

    const u64 now = g_runtime_cycles;
    const u64 epoch = g_idle_disturb_epoch;
    RuntimeIdleSite& r = site_record(site);

    bool undisturbed = r.epoch == epoch;
    bool vcount_spin = false;
    if (!undisturbed && r.valid && epoch - r.epoch == 1 && korvane::runtime_control::vcount_spin_elision_on() &&
        polls_vcount(site)) {
        undisturbed = vcount_spin = true;
    }
    const u64 d = now - r.cycles;
    const bool unchanged = r.valid && undisturbed && d != 0 && r.cpsr == g_cpu.cpsr &&
                           r.prefetch_head == g_runtime_waits.prefetch_head &&
                           std::memcmp(r.regs, g_cpu.R, sizeof(r.regs)) == 0;

    if (unchanged) {
        if (r.has_iteration && r.iteration_cycles == d) {
            if (r.confirmations < INT32_MAX) ++r.confirmations;
            if (r.confirmations > 0 && static_cast<i64>(d) < g_event_budget) {
                const u64 n = static_cast<u64>(g_event_budget - 1) / d;
                const u64 k = n * d;
                ++g_idle_confirmed_sites;
                if (vcount_spin) ++g_vcount_spin_progress;
                g_idle_skipped_iters += n;
                g_idle_skipped_cycles += k;
                g_pending_cycles += k;
                g_runtime_cycles += k;
                g_event_budget -= static_cast<i64>(k);
            }
        } else {
            r.iteration_cycles = d;
            r.has_iteration = true;
            r.confirmations = 0;
        }
    } else {
        r.has_iteration = false;
        r.confirmations = 0;
    }

    std::memcpy(r.regs, g_cpu.R, sizeof(r.regs));
    r.cpsr = g_cpu.cpsr;
    r.prefetch_head = g_runtime_waits.prefetch_head;
    r.valid = true;
    r.cycles = g_runtime_cycles;
    r.epoch = g_idle_disturb_epoch;
}
