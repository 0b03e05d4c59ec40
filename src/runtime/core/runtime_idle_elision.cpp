// Idle-loop elision: skipping the iterations of a busy-wait loop that cannot
// change anything before the next device event.
//
// Translated code reports every taken backward branch with its target. Per
// target the runtime keeps the guest state of the previous visit. A loop that
// comes round with the same registers, status and prefetch state, the same
// iteration length, and an unchanged disturbance epoch (no write, no I/O or
// device read, no device step in between) is idle: the whole iterations that
// fit before the next device event are paid at once, leaving a budget of at
// least one cycle so that the event falls into the next real iteration. A
// loop that comes round from a disturbance in the state it had keeps the
// iteration length it was seen to take, so that after an interrupt handler
// the first undisturbed iteration of that length skips.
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
//
// Timer polls: a loop that reads a timer counter until a value comes
// (runtime_timer_poll.h) changes its value register and flags each
// iteration. When the one disturbance since the last visit was the read
// (and a catch-up that reached no event), from the read's clock the
// timer's own advance gives the value each coming iteration reads: the
// iterations that keep looping and fit before the next device event are
// paid at once, the value register and flags left as the last of them
// leaves them.
//
// The verdict: a site that comes round many times in a row neither
// skipping nor on its way to a skip (its registers change, it writes or
// reads devices) is not looked at for a while, or until the work-RAM pages
// under it are written; it costs a test per visit meanwhile.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/platform/env.h"
#include "src/platform/log.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/runtime_timer_poll.h"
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

// ---- The verdict ----

// Visits in a row without a skip or a step towards one that reject a site,
// and the visits it is then left alone for (a loop that idles only later
// is looked at again).
constexpr u32 kRejectAfter = 64;
constexpr u32 kRejectedVisits = 4096;

// The write counters of the work-RAM pages a loop at `site` lies on (its
// page and the next); 0 for code elsewhere, which does not change.
u64 code_writes_under(u32 site) {
    const u32 region = site >> 24;
    const gba::GbaBus* bus = g_active_bus;
    if ((region != 0x02 && region != 0x03) || bus == nullptr) return 0;
    return bus->ram_writes[gba::ram_write_page(site)] +
           bus->ram_writes[gba::ram_write_page(site + gba::kRamWritePageSize)];
}

// Whether a rejected site is still left alone (one visit counted); once not,
// it is learned from scratch.
bool still_rejected(RuntimeIdleSite& r, u32 site) {
    if (r.code_writes == code_writes_under(site) && --r.rejected_visits != 0) return true;
    r.rejected_visits = 0;
    r.valid = false;
    r.timer_iteration = 0;
    r.has_iteration = false;
    r.confirmations = 0;
    return false;
}

// After a visit: `promising` when it skipped or could lead to a skip.
void note_verdict(RuntimeIdleSite& r, u32 site, bool promising) {
    if (promising) {
        r.failures = 0;
        return;
    }
    if (++r.failures < kRejectAfter) return;
    r.failures = kRejectAfter - 1;  // rejected again at once if nothing changes
    r.rejected_visits = kRejectedVisits;
    r.code_writes = code_writes_under(site);
}

// ---- Timer polls ----

constexpr u32 kFlags = 0xF0000000u;

enum class TimerPoll { no, learning, skipped };

// A visit of a loop polling a timer counter (see the top of the file), with
// `d` cycles since the last one: the iterations skipped in `skipped`.
TimerPoll timer_poll_visit(const RuntimeIdleSite& r, u32 site, u64 d, u64* skipped) {
    if (!r.valid || d == 0 || g_idle_timer_polls - r.timer_polls != 1) return TimerPoll::no;
    const u64 disturbs = (g_idle_poll_disturbs - r.poll_disturbs) + 1;
    if (g_idle_disturb_epoch - r.epoch != disturbs || (r.cpsr & ~kFlags) != (g_cpu.cpsr & ~kFlags) ||
        r.prefetch_head != g_runtime_waits.prefetch_head) {
        return TimerPoll::no;
    }
    gba::GbaBus* const bus = g_active_bus;
    if (bus == nullptr) return TimerPoll::no;
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    const u32 length = thumb ? 6 : 12;
    const u32 region = site >> 24;
    const u8* code = region == 0x02 || region == 0x03 ? bus->native_code_view(site, length)
                                                      : bus->code_pointer(site, length);
    const std::optional<korvane::timer_poll::TimerPollLoop> loop = korvane::timer_poll::decode_timer_poll(code, thumb);
    if (!loop || g_cpu.R[loop->address_reg] + loop->offset != g_idle_timer_read_addr) return TimerPoll::no;
    const std::optional<int> timer = korvane::timer_poll::timer_counter_at(g_idle_timer_read_addr);
    if (!timer) return TimerPoll::no;
    for (u32 i = 0; i < 15; ++i) {
        if (i != loop->value_reg && r.regs[i] != g_cpu.R[i]) return TimerPoll::no;
    }
    // The devices stand where the read left them, the read as far back as
    // at the last visit, and the iteration as long.
    const u64 lag = g_runtime_cycles - g_idle_timer_read_cycles;
    if (g_pending_cycles != lag || r.timer_read_lag != lag) return TimerPoll::no;
    // Two undisturbed iterations of one length, not necessarily in a row: the
    // loop's length is its code's, and an event between them changes only
    // the state this visit has just checked.
    if (r.timer_iteration != d) return TimerPoll::learning;
    if (static_cast<i64>(d) >= g_event_budget) return TimerPoll::learning;

    // The coming reads fall d, 2d, ... after this one, short of the event
    // budget and of the timers' next overflow.
    u64 most = static_cast<u64>(g_event_budget - 1) / d;
    const u32 ahead = bus->io.cycles_until_next_timer_event();
    if (ahead != 0xFFFFFFFFu && (ahead - 1) / d < most) most = (ahead - 1) / d;
    const u32 operand = loop->compare_imm ? loop->compare : g_cpu.R[loop->compare];
    const gba::GbaIo& io = bus->io;
    const int t = *timer;
    const u64 n = korvane::timer_poll::looping_iterations(
        *loop, operand, most, [&io, t, d](u64 i) -> u32 { return io.timer_count_after(t, static_cast<u32>(i * d)).counter; });
    if (n == 0) return TimerPoll::learning;
    const u32 value = io.timer_count_after(t, static_cast<u32>(n * d)).counter;
    g_cpu.R[loop->value_reg] = value;
    g_cpu.cpsr = (g_cpu.cpsr & ~kFlags) | korvane::timer_poll::loop_flags(*loop, value, operand);
    // The read the last skipped iteration made, as it would have noted it.
    g_idle_timer_read_cycles += n * d;
    *skipped = n;
    return TimerPoll::skipped;
}

// Pays `n` iterations of `d` cycles at once.
void skip_iterations(u64 n, u64 d) {
    const u64 k = n * d;
    ++g_idle_confirmed_sites;
    g_idle_skipped_iters += n;
    g_idle_skipped_cycles += k;
    g_pending_cycles += k;
    g_runtime_cycles += k;
    g_event_budget -= static_cast<i64>(k);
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
    if (r.rejected_visits != 0 && still_rejected(r, site)) return 0;

    bool undisturbed = r.epoch == epoch;
    bool vcount_spin = false;
    if (!undisturbed && r.valid && epoch - r.epoch == g_idle_poll_disturbs - r.poll_disturbs &&
        korvane::runtime_control::vcount_spin_elision_on()) {
        undisturbed = vcount_spin = true;
    }
    const u64 d = now - r.cycles;
    auto same_state = [&r, d] {
        return r.valid && d != 0 && r.cpsr == g_cpu.cpsr && r.prefetch_head == g_runtime_waits.prefetch_head &&
               std::memcmp(r.regs, g_cpu.R, sizeof(r.regs)) == 0;
    };
    const bool unchanged = undisturbed && same_state();

    u64 skipped = 0;
    bool promising = unchanged || !r.valid;
    if (unchanged) {
        if (r.has_iteration && r.iteration_cycles == d) {
            if (r.confirmations < INT32_MAX) ++r.confirmations;
            if (r.confirmations > 0 && static_cast<i64>(d) < g_event_budget) {
                const u64 n = static_cast<u64>(g_event_budget - 1) / d;
                if (vcount_spin) ++g_vcount_spin_progress;
                skip_iterations(n, d);
                skipped = n;
            }
        } else {
            r.iteration_cycles = d;
            r.has_iteration = true;
            r.confirmations = 0;
        }
    } else if (const TimerPoll poll = timer_poll_visit(r, site, d, &skipped); poll != TimerPoll::no) {
        promising = true;
        if (poll == TimerPoll::skipped) {
            ++g_vcount_spin_progress;
            skip_iterations(skipped, d);
        }
        r.timer_iteration = d;
        r.has_iteration = false;
        r.confirmations = 0;
    } else {
        // A disturbance the loop came round from in the state it had (an
        // interrupt handler that returned into it) keeps the candidate
        // length: the first undisturbed iteration after it confirms it when
        // it takes as long, as a second one in a row would.
        if (r.has_iteration && (undisturbed || !same_state())) r.has_iteration = false;
        r.confirmations = 0;
    }
    note_verdict(r, site, promising);

    std::memcpy(r.regs, g_cpu.R, sizeof(r.regs));
    r.cpsr = g_cpu.cpsr;
    r.prefetch_head = g_runtime_waits.prefetch_head;
    r.valid = true;
    r.cycles = g_runtime_cycles;
    r.epoch = g_idle_disturb_epoch;
    r.poll_disturbs = g_idle_poll_disturbs;
    r.timer_polls = g_idle_timer_polls;
    r.timer_read_lag = g_runtime_cycles - g_idle_timer_read_cycles;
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

bool idle_site_rejected(u32 site) {
    RuntimeIdleSite* r = g_cached_record != nullptr && g_cached_site == site ? g_cached_record : nullptr;
    if (r == nullptr) {
        const auto it = g_idle_sites.find(site);
        if (it == g_idle_sites.end()) return false;
        r = &it->second;
    }
    return r->rejected_visits != 0 && still_rejected(*r, site);
}

}  // namespace korvane::runtime_control
