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
// Polling loops: a loop that waits by reading DISPSTAT or VCOUNT moves the
// epoch (the read itself, and the device catch-up before it), but neither
// register changes before the picture's next event, and a catch-up that
// reaches no device's next event changes nothing such a read returns. With
// the VCOUNT-spin switch on, a loop whose every disturbance since the last
// visit was one of these (g_idle_poll_disturbs moved with the epoch) counts
// as undisturbed too: its iterations up to the next device event are paid
// at once like any idle loop's, and the cycles owed to the devices reach
// them at the next catch-up in one step instead of one per iteration. Each
// such skip is progress for the hang watchdog.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/platform/env.h"
#include "src/platform/log.h"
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
    korvane::platform::log_line(korvane::platform::LogCategory::kIdle, korvane::platform::LogLevel::kInfo,
                                "elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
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

namespace {

// One visit of `site` (see runtime_idle_backedge), `insns` instructions
// interpreted so far (0 from translated code): the iterations skipped.
// Nothing of the guest runs while code an interrupt handler left unwinds.
u64 visit_site(u32 site, u64 insns, u64* skipped_insns) {
    if (g_session_execution || g_runtime_shadow_tick != 0 || !g_idle_elision_on || korvane::g_irq_nest_left) return 0;

    const u64 now = g_runtime_cycles;
    const u64 epoch = g_idle_disturb_epoch;
    RuntimeIdleSite& r = site_record(site);

    bool undisturbed = r.epoch == epoch;
    bool vcount_spin = false;
    if (!undisturbed && r.valid && epoch - r.epoch == g_idle_poll_disturbs - r.poll_disturbs &&
        korvane::runtime_control::vcount_spin_elision_on()) {
        undisturbed = vcount_spin = true;
    }
    const u64 d = now - r.cycles;
    const bool unchanged = r.valid && undisturbed && d != 0 && r.cpsr == g_cpu.cpsr &&
                           r.prefetch_head == g_runtime_waits.prefetch_head &&
                           std::memcmp(r.regs, g_cpu.R, sizeof(r.regs)) == 0;

    u64 skipped = 0;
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
                skipped = n;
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
    r.poll_disturbs = g_idle_poll_disturbs;
    // The instructions of one unit since the last visit, as many times as skipped.
    *skipped_insns = skipped * (insns - r.insns);
    r.insns = insns + *skipped_insns;
    return skipped;
}

}  // namespace

extern "C" void runtime_idle_backedge(u32 site) {
    u64 skipped_insns = 0;
    visit_site(site, 0, &skipped_insns);
}

namespace korvane::runtime_control {

u64 idle_backedge_interpreted(u32 site, u64 insns) {
    u64 skipped_insns = 0;
    visit_site(site, insns, &skipped_insns);
    return skipped_insns;
}

}  // namespace korvane::runtime_control
