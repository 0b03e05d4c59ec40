// Cycle accounting and lazy device stepping.
//
// Translated code reports every instruction's cycles through runtime_tick.
// The devices are paid lazily: the clock runs ahead of them by the pending
// count, and they are stepped only when the event budget (cycles to the
// nearest device event) runs out, before an I/O access, or when DMA steals
// bus cycles. After each tick a pending, enabled interrupt is entered.
//
// Also here: the session runner's hooks, the host-service cadence, the
// saved clock state, the cycle probe log and the scanline profiler.
#include <cstdio>
#include <cstdlib>

#include "machine/core/gba_bus.h"
#include "src/platform/env.h"
#include "src/platform/log.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/runtime/core/runtime_work_samples.h"

extern "C" {

u64 g_runtime_cycles;
u64 g_pending_cycles;
i64 g_event_budget;
bool g_in_device_tick;
u64 g_runtime_vblank_starts;
u64 g_runtime_yielded_vblank_start;
u64 g_runtime_state_epoch;
int g_runtime_shadow_tick;
u64 g_runtime_shadow_cycles;
u32 g_service_tick_divider;
const char* g_tick_ctx = "gen";
bool g_phase_prof;
u64 g_prof_scanline_count;
u64 g_prof_scanline_ns;

}  // extern "C"

std::function<bool()> g_frame_present_hook;
std::function<void()> g_frame_start_hook;
std::function<void()> g_vblank_input_hook;
std::function<void()> g_host_service_hook;
bool g_frame_present_quit;
bool g_frame_present_unwind;

void runtime_set_frame_present_hook(std::function<bool()> hook) {
    g_frame_present_hook = std::move(hook);
    g_frame_present_quit = false;
    g_frame_present_unwind = false;
    runtime_attention_refresh();
}

void runtime_set_frame_start_hook(std::function<void()> hook) { g_frame_start_hook = std::move(hook); }

void runtime_set_vblank_input_hook(std::function<void()> hook) { g_vblank_input_hook = std::move(hook); }

void runtime_set_host_service_hook(std::function<void()> hook) {
    g_host_service_hook = std::move(hook);
    runtime_attention_refresh();
}

namespace {

// ---- Developer aids ----

// Cycle probe bounds from KORVANE_CYC_LO / KORVANE_CYC_HI; -1 until first use.
i64 g_probe_lo = -1;
using korvane::runtime_timing::g_probe_hi;

[[gnu::noinline]] void cycle_probe_slow(const char* label, u32 amount) {
    if (g_probe_hi < 0) {
        auto bound = [](const char* name) -> i64 {
            const char* text = korvane::platform::env_raw(name);
            return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
        };
        g_probe_lo = bound("KORVANE_CYC_LO");
        g_probe_hi = bound("KORVANE_CYC_HI");
    }
    if (g_probe_hi == 0) return;
    const i64 clock = static_cast<i64>(g_runtime_cycles);
    if (clock < g_probe_lo || clock > g_probe_hi) return;
    korvane::platform::log_line(korvane::platform::LogCategory::kCycleProbe, korvane::platform::LogLevel::kInfo,
                                "%-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", label, g_tick_ctx, amount,
                                static_cast<unsigned long long>(g_runtime_cycles),
                                static_cast<unsigned long long>(g_runtime_cycles + amount), g_cpu.R[15], g_cpu.cpsr);
}

// One test when the probe is off.
inline void cycle_probe(const char* label, u32 amount) {
    if (g_probe_hi != 0) [[unlikely]] cycle_probe_slow(label, amount);
}

void report_scanline_profile() {
    const double average =
        g_prof_scanline_count != 0 ? static_cast<double>(g_prof_scanline_ns) / static_cast<double>(g_prof_scanline_count)
                                   : 0.0;
    korvane::platform::log_line(korvane::platform::LogCategory::kPhase, korvane::platform::LogLevel::kInfo,
                                "render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n",
                                static_cast<unsigned long long>(g_prof_scanline_ns),
                                static_cast<unsigned long long>(g_prof_scanline_count), average);
}

// The device step's shortcuts in force (set_device_fast_paths).
using korvane::runtime_timing::DeviceFastPaths;
DeviceFastPaths g_device_fast_paths;
// Every shortcut on (as by default): the step's code with each of them in
// force is then taken, compiled without the tests of the switches.
bool g_all_fast_paths = true;

// Whether a shortcut is in force: always in the code of every shortcut on.
template <bool kAllFast>
inline bool fast_path(bool DeviceFastPaths::*shortcut) {
    return kAllFast || g_device_fast_paths.*shortcut;
}

// Static initialisation of the runtime's timing state (the wait table starts
// at its reset values where it is defined).
const bool kTimingInitialised = [] {
    g_phase_prof = korvane::platform::env_switch("KORVANE_PHASE_PROF", korvane::platform::env_rule::set_and_not_exactly_zero);
    if (g_phase_prof) std::atexit(report_scanline_profile);
    // The device step's shortcuts: "0" takes the plain step everywhere.
    if (!korvane::platform::env_switch("KORVANE_DEVICE_FAST_PATHS", true))
        korvane::runtime_timing::set_device_fast_paths(
            {false, false, false, false, false, false, false, false, false, false, false, false, false, false});
    return true;
}();

// ---- The machine as a device set of the step ----

// Whether the event budget stops at the sound unit's events. With the sound
// unit ticking inside every step it need not: nothing outside the unit sees
// its events, and whatever reads it (an I/O access, the runner at a frame's
// end) finds the devices brought to the clock first.
template <bool kAllFast = false>
inline bool budget_waits_for_sound() {
    return !(fast_path<kAllFast>(&DeviceFastPaths::sound_in_step) &&
             fast_path<kAllFast>(&DeviceFastPaths::sound_outside_budget));
}

// The budget's look-ahead given `left` cycles to the next event of the
// picture, timers and serial port.
template <bool kAllFast = false>
inline u32 budget_after(gba::GbaBus* bus, u32 left) {
    if (!budget_waits_for_sound<kAllFast>()) return left;
    const u32 sound = bus->audio.cycles_until_next_shared_event();
    return sound < left ? sound : left;
}

// The smallest look-ahead of the devices the budget waits for, at least 1.
// (The timers keep theirs, none for stopped ones, so they are always asked.)
template <bool kAllFast = false>
inline u32 horizon_of(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    // An idle serial port has nothing ahead.
    const bool every_device = !fast_path<kAllFast>(&DeviceFastPaths::idle_devices);
    u32 h = ppu->cycles_until_next_event();
    const u32 timers = bus->io.cycles_until_next_timer_event();
    if (timers < h) h = timers;
    if (every_device || !bus->io.serial_idle()) {
        const u32 serial = bus->io.cycles_until_next_sio_event();
        if (serial < h) h = serial;
    }
    h = budget_after<kAllFast>(bus, h);
    return h != 0 ? h : 1;
}

// With sound_in_step the step ends only at events of the picture, timers and
// serial port: the sound unit's sample events touch nothing outside it, and
// it ticks first in every step, so whatever the step's end does to it (a
// timer's FIFO step, a DMA write) finds it at the same time either way.
//
// The look-ahead of a step notes which devices run and how far the picture
// is from its event, for the ticks of the same step (the sound unit, which
// ticks first, changes none of them).
//
// The timers keep their look-ahead (none while they are stopped) and ticking
// stopped ones changes nothing, so they are always asked and ticked.
template <bool kAllFast>
struct MachineDevicesOf {
    gba::GbaBus& bus;
    gba::GbaPpu& ppu;
    bool serial_run = true;
    u32 picture_ahead = 0;

    static bool fast(bool DeviceFastPaths::*shortcut) { return fast_path<kAllFast>(shortcut); }

    u32 horizon() { return horizon_from(ppu.cycles_until_next_event()); }
    // The same with `picture` cycles to the picture's next event.
    u32 horizon_from(u32 picture) {
        picture_ahead = picture;
        u32 h = picture_ahead;
        if (!fast(&DeviceFastPaths::sound_in_step)) {
            const u32 sound = bus.audio.cycles_until_next_shared_event();
            if (sound < h) h = sound;
        }
        const u32 timers = bus.io.cycles_until_next_timer_event();
        if (timers < h) h = timers;
        // An idle serial port has nothing ahead.
        serial_run = !fast(&DeviceFastPaths::idle_devices) || !bus.io.serial_idle();
        if (serial_run) {
            const u32 serial = bus.io.cycles_until_next_sio_event();
            if (serial < h) h = serial;
        }
        return h != 0 ? h : 1;
    }
    void tick_sound(u32 s) {
        if (fast(&DeviceFastPaths::idle_devices)) return bus.audio.tick(s);
        bus.audio.tick_events(s);
    }
    void tick_timers(u32 s) { bus.io.tick_timers(s); }
    void tick_serial(u32 s) {
        if (serial_run) bus.io.tick_sio(s);
    }
    u32 tick_picture(u32 s, u16 vcount_setting) {
        if (fast(&DeviceFastPaths::quiet_picture) && s < picture_ahead) {
            ppu.advance_within_line(s);
            return 0;
        }
        return ppu.tick(s, vcount_setting);
    }
    u16 dispstat() const { return bus.io.dispstat(); }
    u32 line() const { return ppu.line; }
    void render_line(u32 line) {
        ppu.render_scanline(line, bus.io.reg16(gba::io_reg::kDispcnt), bus.io.regs, bus.vram, bus.oam, bus.palette);
    }
    void run_dma(int timing) {
        if (fast(&DeviceFastPaths::idle_devices) && (bus.io.dma_stopped() || !bus.io.dma_waits_for(timing))) return;
        if (timing == 3) return bus.io.run_capture_dma(ppu.line);
        bus.io.run_timed_dma(timing);
    }
    void latch_frame() { ppu.mark_framebuffer_latched(); }
    void request_irq(u16 mask) { bus.io.request_irq(mask); }
    bool dma_queue_ready() const { return bus.io.dma_queue_ready(); }
    // The transfer runs on the clock, whose steps of the devices nest in this
    // one: the step is left for it.
    void run_queued_dma() {
        const bool saved = g_in_device_tick;
        g_in_device_tick = false;
        bus.io.run_queued_dma();
        g_in_device_tick = saved;
    }
};
using MachineDevices = MachineDevicesOf<false>;

inline bool bound(gba::GbaBus* bus, gba::GbaPpu* ppu) { return bus != nullptr && ppu != nullptr; }

// Charges DMA-stolen bus cycles: deferred into the pending count while the
// device step runs, otherwise given to the devices at once.
inline void charge_dma_steal(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    const u32 stolen = bus->io.dma_steal_cycles;
    if (stolen == 0) return;
    bus->io.dma_steal_cycles = 0;
    cycle_probe("dma_steal", stolen);
    g_runtime_cycles += stolen;
    if (g_in_device_tick) {
        g_pending_cycles += stolen;
        g_event_budget -= stolen;
        return;
    }
    korvane::runtime_timing::give_pending_cycles(bus, ppu);
    korvane::runtime_timing::tick_devices(bus, ppu, stolen);
    g_event_budget = korvane::runtime_timing::budget_of(korvane::runtime_timing::device_horizon(bus, ppu));
}

// An enabled interrupt request ends HALT (7 cycles), whether or not the CPU
// then takes it: with IME clear or CPSR.I set the game resumes after its
// HALT and finds the request in IF.
void wake_from_halt(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    bus->io.halted = false;
    korvane::runtime_timing::give_pending_cycles(bus, ppu);
    cycle_probe("irq_wake", 7);
    g_runtime_cycles += 7;
    korvane::runtime_timing::tick_devices(bus, ppu, 7);
    g_event_budget = korvane::runtime_timing::budget_of(korvane::runtime_timing::device_horizon(bus, ppu));
}

// An enabled interrupt request: wakes the CPU from HALT and, when the CPU
// accepts interrupts, runs the handler. False when it did neither (a
// request held back by IME or CPSR.I on a running CPU, as while its own
// handler runs): nothing changed.
[[gnu::noinline]] bool service_interrupt_request(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    const bool accepted = bus->io.ime() != 0 && (g_cpu.cpsr & CPSR_I_BIT) == 0;
    const bool was_halted = bus->io.halted;
    if (!accepted && !was_halted) return false;
    // The handler runs guest code, which reads the attention word.
    if (g_device_fast_paths.single_refresh) runtime_attention_refresh();
    if (!accepted) {
        wake_from_halt(bus, ppu);
        return true;
    }
    g_runtime_irq_from_halt = was_halted ? 1 : 0;
    if (was_halted) wake_from_halt(bus, ppu);
    runtime_irq(g_cpu.R[15]);
    return true;
}

// The step of a spent budget while the timers are stopped and the serial
// port is idle (so no link partner), as the device step takes it: the cycles
// up to the picture's next event, when they reach it, in one pass of the
// sound unit and the picture and the picture's events; the cycles short of
// it in line (the sound unit, then the picture, advance), and the next
// budget is the look-ahead they are left with, as device_horizon would find
// it. False when the device step is to go on: nothing changed, or the pass
// to the event taken and the rest pending (the event charged cycles or
// started a timer or the serial port, or the rest reaches the next event).
template <bool kAllFast>
[[gnu::always_inline]] inline bool quiet_budget_spent(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    const u64 pending = g_pending_cycles;
    if (pending - 1 >= 0xFFFFFFFFu || !bus->io.timers_stopped() || !bus->io.serial_idle()) return false;
    u32 n = static_cast<u32>(pending);
    u32 ahead = ppu->cycles_until_next_event();
    g_pending_cycles = 0;
    ++g_idle_disturb_epoch;
    if (n >= ahead) {
        // The device step's first pass: only the sound unit and the picture tick.
        korvane::runtime_timing::DeviceTickScope scope;
        MachineDevicesOf<kAllFast> devices{*bus, *ppu};
        bus->audio.tick(ahead);
        const gba::GbaPpuEvents events =
            gba::GbaPpuEvents::from_word(ppu->tick(ahead, static_cast<u16>(bus->io.dispstat() >> 8)));
        // A transfer on the clock (in the events, or started by them) puts
        // its cycles on the clock and steps the devices itself.
        const u64 clock = g_runtime_cycles;
        korvane::runtime_timing::picture_events(devices, events);
        n -= ahead;
        if (devices.dma_queue_ready()) [[unlikely]] devices.run_queued_dma();
        const bool transferred = g_runtime_cycles != clock;
        ahead = ppu->cycles_until_next_event();
        if (transferred || n == 0 || n >= ahead || g_pending_cycles != 0 || !bus->io.timers_stopped() ||
            !bus->io.serial_idle()) {
            // The device step would have taken the rest in the same step
            // (cycles charged by the event come in a step of their own).
            if (n != 0 && g_pending_cycles == 0) --g_idle_disturb_epoch;
            g_pending_cycles += n;
            return false;
        }
    }
    {
        korvane::runtime_timing::DeviceTickScope scope;
        bus->audio.tick(n);
    }
    ppu->advance_within_line(n);
    g_event_budget = budget_after<kAllFast>(bus, ahead - n);
    return true;
}

// The devices reach the clock; the settle refreshes the attention word after.
template <bool kAllFast>
[[gnu::always_inline]] inline void budget_spent_with(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    auto fast = [](bool DeviceFastPaths::*shortcut) { return fast_path<kAllFast>(shortcut); };
    korvane::runtime_timing::take_device_lead();
    if (korvane::runtime_timing::g_device_lead.cycles != 0) [[unlikely]] {
        // Still short of the devices: they wait for the clock.
        g_event_budget = korvane::runtime_timing::budget_of(horizon_of<kAllFast>(bus, ppu));
        return;
    }
    if (fast(&DeviceFastPaths::quiet_settle) && quiet_budget_spent<kAllFast>(bus, ppu)) return;
    u32 left = 0;
    while (g_pending_cycles != 0) {
        const u32 n = g_pending_cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(g_pending_cycles);
        g_pending_cycles -= n;
        MachineDevicesOf<kAllFast> devices{*bus, *ppu};
        left = korvane::runtime_timing::step_devices(devices, n);
        if (!fast(&DeviceFastPaths::single_refresh)) runtime_attention_refresh();
    }
    // A link partner's look-ahead is its own: it is always asked. The look-ahead
    // a step left out is the sound unit's.
    const bool carry = fast(&DeviceFastPaths::carried_horizon) && left != 0 && bus->io.serial_device == nullptr;
    if (!carry) {
        g_event_budget = horizon_of<kAllFast>(bus, ppu);
    } else if (fast(&DeviceFastPaths::sound_in_step)) {
        g_event_budget = budget_after<kAllFast>(bus, left);
    } else {
        g_event_budget = left;
    }
}

// Some shortcut off (a test seam): the same step with each switch tested.
[[gnu::noinline]] void budget_spent_switched(gba::GbaBus* bus, gba::GbaPpu* ppu) { budget_spent_with<false>(bus, ppu); }

[[gnu::always_inline]] inline void budget_spent(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    if (g_all_fast_paths) [[likely]] {
        budget_spent_with<true>(bus, ppu);
    } else {
        budget_spent_switched(bus, ppu);
    }
}

// Refreshes the attention word's conditions of the machine (interrupt
// request, stolen cycles, HALT) and the break address; the others keep what
// the last whole refresh found, for a settle that changed none of them (every
// other condition is refreshed where it changes or at the next dispatch). A
// word with every bit set (the in-line frame off) stays so.
inline void refresh_device_attention(const gba::GbaBus* bus) {
    u32 a = g_runtime_attention;
    if (a == ~0u) [[unlikely]] return;
    a &= ~(kRuntimeAttentionIrq | kRuntimeAttentionDmaSteal | kRuntimeAttentionHalted | kRuntimeAttentionBreak);
    if (korvane::runtime_timing::irq_wants_tick(bus->io)) a |= kRuntimeAttentionIrq;
    if (bus->io.dma_steal_cycles != 0) a |= kRuntimeAttentionDmaSteal;
    if (bus->io.halted) a |= kRuntimeAttentionHalted;
    if (g_runtime_break_pc.load(std::memory_order_relaxed) != 0) a |= kRuntimeAttentionBreak;
    g_runtime_attention = a;
}

// The catch-up of an I/O access (and every other step given a few cycles)
// while the timers and the picture are short of their next events and the
// serial port is idle: the one pass the device step takes there (the sound
// unit, which passes its own events inside it, then the timers and the
// picture, with no picture event to run), without asking each device its
// look-ahead twice. Nothing but the machine's conditions can have changed
// for the attention word (no interrupt request, no stolen cycles, no hook).
// False, with nothing done, when the step is to be taken.
bool quiet_catch_up(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 n) {
    constexpr u32 kEndedUnseen =
        kRuntimeAttentionSession | kRuntimeAttentionShadow | kRuntimeAttentionUnbound | kRuntimeAttentionProbe;
    if (n == 0 || n >= ppu->cycles_until_next_event() || n >= bus->io.cycles_until_next_timer_event() ||
        !bus->io.serial_idle() || (g_runtime_attention & kEndedUnseen) != 0) {
        return false;
    }
    {
        korvane::runtime_timing::DeviceTickScope scope;
        ++g_idle_disturb_epoch;
        bus->audio.tick(n);
        bus->io.tick_timers(n);
        ppu->advance_within_line(n);
    }
    // Short of every device's next event in one step (see step_devices).
    ++g_idle_poll_disturbs;
    refresh_device_attention(bus);
    return true;
}

}  // namespace

namespace korvane::runtime_timing {

i64 g_probe_hi = -1;
DeviceLead g_device_lead;

}  // namespace korvane::runtime_timing

namespace {

// The machine's devices for the halted wait's steps, which keep the
// look-ahead the last step's settle found: nothing runs between the two
// (no guest code, no hook, no host service), so the next step's look-ahead
// is the same, and is not asked again.
//
// With halted_past_flag a step's look-ahead leaves out the H-Blank flag's
// rise: a halted CPU reads nothing, and whatever reads DISPSTAT (a transfer
// the step runs, the CPU once it wakes) works the flag out from the line's
// cycle, so a step over it ends where two steps would. The event budget
// still stops there, as the tick's look-ahead does: a state taken, a hook
// or an interrupt handler run inside the settle find the budget they would.
struct KnownAheadDevices : MachineDevicesOf<true> {
    u32 known = 0;  // the look-ahead noted for the next step, 0 for none
    bool past_flag = g_device_fast_paths.halted_past_flag;

    u32 step_ahead() {
        return past_flag ? horizon_from(ppu.cycles_until_next_tick_event()) : MachineDevicesOf<true>::horizon();
    }
    u32 horizon() {
        if (known == 0) return step_ahead();
        const u32 h = known;
        known = 0;
        return h;
    }
    // The devices' look-ahead now (horizon_of's, with every shortcut on),
    // for the event budget; the next step's is noted.
    u32 note_ahead() {
        if (!past_flag) {
            known = MachineDevicesOf<true>::horizon();
            return known;
        }
        const u32 budget = MachineDevicesOf<true>::horizon();
        known = step_ahead();
        return budget;
    }
    // The cycles of the next step: the look-ahead noted, else `budget`.
    i64 next_step(i64 budget) const { return known != 0 ? i64{known} : budget; }
};

// budget_spent_with<true> for a budget spent with no lead, over `devices`.
[[gnu::always_inline]] inline void halted_budget_spent(gba::GbaBus* bus, gba::GbaPpu* ppu,
                                                       KnownAheadDevices& devices) {
    // The quiet settle changes the devices when it may run at all.
    if (bus->io.timers_stopped() && bus->io.serial_idle()) {
        devices.known = 0;
        if (quiet_budget_spent<true>(bus, ppu)) return;
    }
    u32 left = 0;
    while (g_pending_cycles != 0) {
        const u32 n = g_pending_cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(g_pending_cycles);
        g_pending_cycles -= n;
        left = korvane::runtime_timing::step_devices(devices, n);
    }
    if (left != 0 && bus->io.serial_device == nullptr && !devices.past_flag) {
        devices.known = 0;
        g_event_budget = budget_after<true>(bus, left);
    } else {
        g_event_budget = devices.note_ahead();
    }
}

// The settle with every shortcut in force but device_refresh's test: a settle
// that passes a VBlank or a frame's start (the runner's hooks run there),
// steps a link partner, charges stolen cycles or enters an interrupt (guest
// code runs) refreshes the attention word whole; any other changed at most
// the machine's conditions. Every other condition is refreshed where it is
// set, or at the next dispatch; so is one that ends, but the tick's own that
// only this settle may find ended (the cycle probe read off at the first
// tick, a switch the runner or a test turned off without a dispatch) are
// looked at whole while the word holds them, or every tick would stay out of
// line.
//
// Returns whether the word was refreshed whole; with kDeferDeviceRefresh a
// settle that changed at most the machine's conditions leaves their refresh
// to the caller.
// `spend` takes a spent budget (budget_spent or the halted wait's own).
template <bool kDeferDeviceRefresh, class Spend>
[[gnu::always_inline]] inline bool settle_refreshing(gba::GbaBus* bus, gba::GbaPpu* ppu, Spend spend) {
    constexpr u32 kEndedUnseen =
        kRuntimeAttentionSession | kRuntimeAttentionShadow | kRuntimeAttentionUnbound | kRuntimeAttentionProbe;
    const u64 vblanks = g_runtime_vblank_starts;
    const u64 frames = ppu->frame_counter;
    if (g_event_budget <= 0) spend();
    bool whole = g_runtime_vblank_starts != vblanks || ppu->frame_counter != frames ||
                 bus->io.serial_device != nullptr || (g_runtime_attention & kEndedUnseen) != 0;
    if (bus->io.dma_steal_cycles != 0) [[unlikely]] {
        charge_dma_steal(bus, ppu);
        whole = true;
    }
    if ((bus->io.ie() & bus->io.if_reg()) != 0) [[unlikely]] {
        if (service_interrupt_request(bus, ppu)) whole = true;
    }
    if (whole) {
        runtime_attention_refresh();
    } else if (!kDeferDeviceRefresh) {
        refresh_device_attention(bus);
    }
    return whole;
}

}  // namespace

namespace korvane::runtime_timing {

void settle_tick(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    note_work_sample(g_runtime_cycles);
    if (!g_device_fast_paths.device_refresh) {
        if (g_event_budget <= 0) budget_spent(bus, ppu);
        if (bus->io.dma_steal_cycles != 0) [[unlikely]] charge_dma_steal(bus, ppu);
        if ((bus->io.ie() & bus->io.if_reg()) != 0) [[unlikely]] service_interrupt_request(bus, ppu);
        runtime_attention_refresh();
        return;
    }
    settle_refreshing<false>(bus, ppu, [bus, ppu] { budget_spent(bus, ppu); });
}

u32 wait_halted(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 budget) {
    constexpr u32 kEndedUnseen =
        kRuntimeAttentionSession | kRuntimeAttentionShadow | kRuntimeAttentionUnbound | kRuntimeAttentionProbe;
    if (!bound(bus, ppu)) return 0;
    const char* const caller = g_tick_ctx;
    g_tick_ctx = "halt";
    u32 waited = 0;
    // Whether the conditions of the loop are known to hold, and whether the
    // attention word owes the refresh of the machine's conditions.
    bool known = false;
    bool refresh_owed = false;
    KnownAheadDevices devices{{*bus, *ppu}};
    for (;;) {
        // The wait's step is the whole budget when no device is nearer
        // (halted_wait's cycles) and the slice reaches it: the tick spends
        // the budget and settles.
        const i64 wait = known ? devices.next_step(g_event_budget) : g_event_budget;
        const gba::GbaIo& io = bus->io;
        if (!io.halted || wait <= 0 || wait > static_cast<i64>(budget - waited)) break;
        // A settle that refreshed only the machine's conditions ran no hook
        // and no guest code, charged no stolen cycles and left nothing
        // pending, no lead and no request (one would have woken the CPU); its
        // budget is the devices' look-ahead. Any other is looked at whole.
        if (!known) {
            if (wait > static_cast<i64>(ppu->cycles_until_next_event()) ||
                wait > static_cast<i64>(io.cycles_until_next_timer_event()) || g_pending_cycles != 0 ||
                g_device_lead.cycles != 0 || io.dma_steal_cycles != 0 || (io.ie() & io.if_reg()) != 0 ||
                !g_all_fast_paths || g_session_execution || g_runtime_shadow_tick != 0 || g_probe_hi != 0 ||
                (g_runtime_attention & kEndedUnseen) != 0) {
                break;
            }
            known = true;
        }
        const u32 n = static_cast<u32>(wait);
        const u32 line = ppu->line;
        // tick(n), whose spent budget settles. (The host service may run
        // anything: the look-ahead is asked again after it.)
        if (g_host_service_hook) {
            if (g_service_tick_divider % 16384u == 16383u) devices.known = 0;
            account_host_service_instructions(1);
        }
        g_runtime_cycles += n;
        g_pending_cycles = n;
        g_event_budget = 0;
        // Nothing reads the machine's conditions of the word before the wait
        // ends or a whole refresh takes them again.
        const bool whole = settle_refreshing<true>(bus, ppu, [bus, ppu, &devices] {
            halted_budget_spent(bus, ppu, devices);
        });
        if (whole) devices.known = 0;
        known = !whole;
        refresh_owed = !whole;
        waited += n;
        if (waited == budget || (ppu->line != line && runtime_frame_limit_reached())) break;
    }
    if (refresh_owed) refresh_device_attention(bus);
    g_tick_ctx = caller;
    return waited;
}

void set_device_fast_paths(const DeviceFastPaths& paths) {
    g_device_fast_paths = paths;
    g_all_fast_paths = paths.idle_devices && paths.silent_sound && paths.carried_horizon && paths.single_refresh &&
                       paths.sound_in_step && paths.quiet_picture && paths.device_refresh && paths.quiet_settle &&
                       paths.silent_event && paths.sound_outside_budget && paths.direct_sound;
    gba::GbaAudio::set_silent_slot_fast_path(paths.silent_sound);
    gba::GbaAudio::set_silent_event_fast_path(paths.silent_event);
    gba::GbaAudio::set_direct_slot_fast_path(paths.direct_sound);
}

DeviceFastPaths device_fast_paths() { return g_device_fast_paths; }

bool calm_picture_writes() { return g_device_fast_paths.calm_picture_writes; }

bool quiet_irq_entry() { return g_device_fast_paths.quiet_irq_entry; }

u32 device_horizon(gba::GbaBus* bus, gba::GbaPpu* ppu) { return horizon_of(bus, ppu); }

void tick_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 cycles) {
    if (g_all_fast_paths && quiet_catch_up(bus, ppu, cycles)) return;
    MachineDevices devices{*bus, *ppu};
    step_devices(devices, cycles);
    // A VBlank, an interrupt request, stolen DMA cycles, or whatever a hook did.
    runtime_attention_refresh();
}

u32 dma_clock_ahead(const gba::GbaIo& io) {
    gba::GbaBus* const bus = g_active_bus;
    if (g_in_device_tick || g_session_execution || g_runtime_shadow_tick || !bound(bus, g_active_ppu) ||
        &bus->io != &io)
        return 0;
    return horizon_of(bus, g_active_ppu);
}

bool dma_clock_queues(const gba::GbaIo& io) {
    gba::GbaBus* const bus = g_active_bus;
    return g_in_device_tick && !g_session_execution && !g_runtime_shadow_tick && bound(bus, g_active_ppu) &&
           &bus->io == &io;
}

void dma_clock_advance(gba::GbaIo& io, u32 cycles) {
    gba::GbaBus* const bus = g_active_bus;
    if (bus == nullptr || &bus->io != &io || cycles == 0) return;
    cycle_probe("dma_steal", cycles);
    g_runtime_cycles += cycles;
    give_pending_cycles(bus, g_active_ppu);
    tick_devices(bus, g_active_ppu, cycles);
    g_event_budget = budget_of(horizon_of(bus, g_active_ppu));
}

void give_pending_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    take_device_lead();
    while (g_pending_cycles != 0) {
        const u32 n = g_pending_cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(g_pending_cycles);
        g_pending_cycles -= n;
        tick_devices(bus, ppu, n);
    }
}

void lead_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 lead) {
    take_device_lead();
    const u32 ahead = g_device_lead.cycles;
    if (ahead > lead || (ahead == lead && g_pending_cycles == 0)) return;
    g_pending_cycles += lead - ahead;
    g_device_lead.cycles = 0;
    give_pending_cycles(bus, ppu);
    g_device_lead.cycles = lead;
}

void account_host_service_instructions(u32 k) {
    const u32 old = g_service_tick_divider;
    g_service_tick_divider = old + k;
    if (!g_host_service_hook || (old % 16384u) + k <= 16383u) return;
    static i64 last_service = korvane::platform::steady_ns();
    const i64 now = korvane::platform::steady_ns();
    if (now - last_service <= 7999999) return;
    g_host_service_hook();
    last_service = now;
}

}  // namespace korvane::runtime_timing

extern "C" {

void runtime_tick(u32 n) {
    if (g_session_execution) {
        g_runtime_cycles += n;
        return;
    }
    if (g_runtime_shadow_tick) {
        g_runtime_shadow_cycles += n;
        return;
    }
    gba::GbaBus* const bus = g_active_bus;
    gba::GbaPpu* const ppu = g_active_ppu;
    if (!bound(bus, ppu) || n == 0) return;
    if (g_host_service_hook) korvane::runtime_timing::account_host_service_instructions(1);
    cycle_probe("tick", n);
    g_runtime_cycles += n;
    g_pending_cycles += n;
    g_event_budget -= n;
    korvane::runtime_timing::settle_tick(bus, ppu);
}

void runtime_mmio_catch_up() {
    if (g_session_execution || g_runtime_shadow_tick || !bound(g_active_bus, g_active_ppu)) return;
    korvane::runtime_timing::give_pending_cycles(g_active_bus, g_active_ppu);
}

void runtime_resync_horizon() {
    if (g_session_execution || g_runtime_shadow_tick || !bound(g_active_bus, g_active_ppu)) return;
    cycle_probe("resync", 0);
    charge_dma_steal(g_active_bus, g_active_ppu);
    g_event_budget =
        korvane::runtime_timing::budget_of(korvane::runtime_timing::device_horizon(g_active_bus, g_active_ppu));
    // The write may have halted the CPU or changed an interrupt enable.
    runtime_attention_refresh();
}

void runtime_tick_settle(u32 cycles) {
    // runtime_tick(0) changes nothing, not even when the budget is spent.
    if (cycles == 0) return;
    korvane::runtime_timing::settle_tick(g_active_bus, g_active_ppu);
}

}  // extern "C"

namespace korvane {

void runtime_capture_timing_context(RuntimeTimingContext& out) {
    // A lead the devices hold is taken off the pending cycles first, so that
    // the values say all there is (the clock's tick after an access gives
    // pending cycles past any lead it set).
    runtime_timing::take_device_lead();
    out = {g_runtime_cycles, g_runtime_vblank_starts, g_runtime_yielded_vblank_start, g_pending_cycles,
           g_event_budget};
}

void runtime_capture_state_timing(RuntimeTimingContext& out) {
    gba::GbaBus* const bus = g_active_bus;
    const bool settled = !g_in_device_tick && !g_session_execution && g_runtime_shadow_tick == 0 &&
                         bound(bus, g_active_ppu);
    if (settled) runtime_timing::give_pending_cycles(bus, g_active_ppu);
    runtime_capture_timing_context(out);
    if (!settled || out.pending_cycles != 0 || budget_waits_for_sound()) return;
    const i64 sound = bus->audio.cycles_until_next_shared_event();
    if (sound < out.event_budget) out.event_budget = sound;
}

void runtime_restore_timing_values(const RuntimeTimingContext& in) {
    g_runtime_cycles = in.cycles;
    g_runtime_vblank_starts = in.vblank_starts;
    g_runtime_yielded_vblank_start = in.yielded_vblank_start;
    g_pending_cycles = in.pending_cycles;
    g_event_budget = in.event_budget;
    runtime_timing::forget_device_lead();
    runtime_attention_refresh();
}

void runtime_restore_timing_context(const RuntimeTimingContext& in) {
    runtime_restore_timing_values(in);
    runtime_timing::idle_elision_forget();
    ++g_idle_disturb_epoch;
    ++g_runtime_state_epoch;
    g_last_mmio_read_pc = 0;
    g_last_mmio_read_width = 0;
    g_last_mmio_read_addr = 0;
}

}  // namespace korvane
