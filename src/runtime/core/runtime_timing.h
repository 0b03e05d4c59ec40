// Internals of cycle accounting and device stepping, shared by the timing,
// memory-access and exception units (and the session execution code). Not
// for translated code.
//
// The device step is written once over a device set so that the machine's
// real devices and a recording stand-in in the tests run the same code:
//
//   u32  horizon()                         smallest look-ahead of sound,
//                                          timers, serial and picture, >= 1
//   void tick_sound(u32), tick_timers(u32), tick_serial(u32)
//   u32  tick_picture(u32 cycles, u16 vcount_setting)   GbaPpuEvents word
//   u16  dispstat()                        DISPSTAT as stored
//   u32  line()                            the picture processor's line
//   void render_line(u32 line)
//   void run_dma(int timing)               1 VBlank, 2 HBlank, 3 capture
//                                          (HBlank of lines 2-161)
//   void latch_frame()
//   void request_irq(u16 mask)
//   bool dma_queue_ready()                 a DMA start the step queued may
//   void run_queued_dma()                  take the bus now; run it there
#pragma once

#include "machine/core/gba_bus.h"
#include "machine/core/gba_io.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/clock.h"
#include "src/runtime/core/runtime_arm.h"

namespace korvane::runtime_timing {

// Restores g_in_device_tick on every way out of the step.
struct DeviceTickScope {
    bool saved = g_in_device_tick;
    DeviceTickScope() { g_in_device_tick = true; }
    ~DeviceTickScope() { g_in_device_tick = saved; }
    DeviceTickScope(const DeviceTickScope&) = delete;
    DeviceTickScope& operator=(const DeviceTickScope&) = delete;
};

template <class Devices>
inline void render_line_timed(Devices& d, u32 line) {
    if (!g_phase_prof) {
        d.render_line(line);
        return;
    }
    const i64 t0 = korvane::platform::steady_ns();
    d.render_line(line);
    g_prof_scanline_ns += static_cast<u64>(korvane::platform::steady_ns() - t0);
    ++g_prof_scanline_count;
}

// What a step that reached the picture's event does after the ticks: line
// render and HBlank DMA; frame latch, VBlank count, VBlank DMA, vblank-input
// hook, frame-start hook; the VBlank, HBlank and VCOUNT interrupts.
template <class Devices>
[[gnu::always_inline]] inline void picture_events(Devices& d, gba::GbaPpuEvents events) {
    const u16 dispstat = d.dispstat();
    if (events.hblank_entered) {
        const u32 line = d.line();
        if (line <= 159) {
            render_line_timed(d, line);
            d.run_dma(2);
        }
        if (line >= 2 && line <= 161) d.run_dma(3);
    }
    if (events.vblank_entered) {
        d.latch_frame();
        ++g_runtime_vblank_starts;
        d.run_dma(1);
        // The hooks below (cheats, the runner's frame start, which may take a
        // state) find every transfer started so far done, as between two
        // instructions.
        if (d.dma_queue_ready()) [[unlikely]] d.run_queued_dma();
        if (!g_session_execution && g_vblank_input_hook) g_vblank_input_hook();
        if (!g_session_execution && events.new_frame && g_frame_start_hook) g_frame_start_hook();
        if (dispstat & (1u << 3)) d.request_irq(gba::irq::kVBlank);
    } else if (!g_session_execution && events.new_frame && g_frame_start_hook) {
        if (d.dma_queue_ready()) [[unlikely]] d.run_queued_dma();
        g_frame_start_hook();
    }
    if (events.hblank_entered && (dispstat & (1u << 4))) d.request_irq(gba::irq::kHBlank);
    if (events.vcount_match && (dispstat & (1u << 5))) d.request_irq(gba::irq::kVCount);
}

// Advances the devices by n cycles, event by event. Within one step: sound,
// timers, serial, picture; then the picture's events (above). Interrupts are
// only requested here.
//
// Returns the look-ahead left when the last step ended short of it (no
// device reached an event there, so each one's look-ahead only shrank by
// the cycles given), 0 when the step ended at an event or gave nothing.
template <class Devices>
[[gnu::always_inline]] inline u32 step_devices(Devices& d, u32 n) {
    DeviceTickScope scope;
    ++g_idle_disturb_epoch;
    const bool given = n != 0;
    u32 steps = 0;
    u32 left = 0;
    bool transferred = false;
    while (n != 0) {
        ++steps;
        const u32 h = d.horizon();
        u32 s = h;
        if (n < s) s = n;
        if (s == 0) s = 1;
        left = h > s ? h - s : 0;

        d.tick_sound(s);
        d.tick_timers(s);
        d.tick_serial(s);
        const gba::GbaPpuEvents events =
            gba::GbaPpuEvents::from_word(d.tick_picture(s, static_cast<u16>(d.dispstat() >> 8)));
        picture_events(d, events);
        n -= s;
        // A VBlank, HBlank or FIFO start found in this step runs here, at its
        // moment, unit by unit on the clock, before the rest of the cycles
        // (the CPU waits while the transfer holds the bus).
        if (d.dma_queue_ready()) [[unlikely]] {
            d.run_queued_dma();
            transferred = true;
        }
    }
    // The transfer moved the devices on: the look-ahead is to be asked again.
    if (transferred) left = 0;
    // Short of every device's next event in one step, nothing a polling loop
    // could read changed (see g_idle_poll_disturbs).
    if (!given || (steps == 1 && left != 0)) ++g_idle_poll_disturbs;
    return left;
}

// Shortcuts of the device step, each of which can be switched off (a test
// seam: the machine ends in the same state either way).
struct DeviceFastPaths {
    bool idle_devices = true;  // stopped timers and DMA, an idle serial port and a sound event not yet due cost no call
    bool silent_sound = true;  // a switched-off sound unit writes its silent slots without running the channels
    bool carried_horizon = true;  // a spent budget's step that ends short of an event sets the next budget from
                                  // the look-ahead it had, without asking the devices again
    bool single_refresh = true;   // a spent budget refreshes the attention word once, at the end of the settle
    bool sound_in_step = true;    // the sound unit runs the sample events a step crosses inside the step: only
                                  // the picture, timers and serial port end a step (the budget still stops at
                                  // the sound unit's next event)
    bool quiet_picture = true;    // a step that ends short of the picture's next event advances it in line
    bool device_refresh = true;   // a settle that passes no VBlank or frame start, has no link partner,
                                  // charges no stolen cycles and enters no interrupt refreshes only the
                                  // attention word's device conditions and break address
    bool quiet_settle = true;     // with the timers stopped and the serial port idle, a spent budget's cycles
                                  // short of the picture's next event (all of them, or those after the step
                                  // to it) go to the sound unit and the picture in line, and the next budget
                                  // comes from their look-ahead
    bool silent_event = true;     // an event of a switched-off sound unit with no slot mixed yet writes and
                                  // pushes its silent slots in one pass
    bool sound_outside_budget = true;  // with sound_in_step, the budget leaves the sound unit's events out: they
                                       // touch nothing outside it, and every step brings it to the step's end
    bool direct_sound = true;     // a slot of a switched-on sound unit whose PSG is silent mixes the FIFOs alone
    bool halted_past_flag = true;  // the halted wait's steps do not stop at the H-Blank flag's rise, which only a
                                   // read of DISPSTAT sees (the event budget still does)
    bool calm_picture_writes = true;  // a write of the background, window and blend registers whose catch-up
                                      // reaches no device's event leaves the devices where they are
    bool quiet_irq_entry = true;  // the interrupt entry takes IE and IF for its log from the registers, not by
                                  // two bus reads with their catch-up and lead
};
void set_device_fast_paths(const DeviceFastPaths& paths);
DeviceFastPaths device_fast_paths();
// Whether calm_picture_writes, quiet_irq_entry are in force.
bool calm_picture_writes();
bool quiet_irq_entry();

// The device step over the bound machine, and the smallest look-ahead of its
// devices (at least 1).
void tick_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 cycles);
u32 device_horizon(gba::GbaBus* bus, gba::GbaPpu* ppu);

// The machine's clock an immediate DMA transfer of the active bus runs on
// (gba::GbaIo::DmaClock): the devices' look-ahead, 0 while the devices are
// being stepped or not by this runtime; and the cycles put on the clock and
// given to the devices.
u32 dma_clock_ahead(const gba::GbaIo& io);
void dma_clock_advance(gba::GbaIo& io, u32 cycles);
// Whether a DMA start found now, in this runtime's device step of the active
// bus, waits for the step to run it on the clock.
bool dma_clock_queues(const gba::GbaIo& io);

// Gives the devices every pending cycle (pending is cleared first, so a hook
// that touches I/O from inside the step does not give them twice).
void give_pending_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu);

// The cycles the devices stand ahead of the clock, and the instruction whose
// I/O access came last. A later access of an instruction that makes several
// (LDM, STM, SWP) brings the devices to its own cycle (lead_devices), while
// the clock stays at the instruction's start until the instruction's tick;
// the next step of the devices takes the lead off the pending cycles first
// (take_device_lead), and an event budget found from the devices counts it
// in (budget_of). `cycles` is 0 but from such an access to the next device
// step.
struct DeviceLead {
    u32 cycles = 0;
    u64 access_clock = ~u64{0};  // the clock and pc of that instruction,
    u32 access_pc = 0;
    u32 next_access = 0;         // and the cycle of its next access, after its start
};
extern DeviceLead g_device_lead;

// No lead and no instruction noted (a machine bound, a clock restored).
inline void forget_device_lead() { g_device_lead = DeviceLead{}; }

// Pending cycles less the devices' lead: the cycles the devices are owed
// (what is left of a lead longer than the pending cycles stays a lead).
inline void take_device_lead() {
    const u32 lead = g_device_lead.cycles;
    if (lead == 0) [[likely]] return;
    if (g_pending_cycles >= lead) {
        g_pending_cycles -= lead;
        g_device_lead.cycles = 0;
    } else {
        g_device_lead.cycles = lead - static_cast<u32>(g_pending_cycles);
        g_pending_cycles = 0;
    }
}

// The event budget, counted from the clock, of devices whose look-ahead is
// `horizon`.
inline i64 budget_of(u32 horizon) { return static_cast<i64>(horizon) + g_device_lead.cycles; }

// Brings the devices to `lead` cycles past the clock, the cycle at which the
// instruction the clock stands at makes an I/O access (devices already there
// or past it stay), and notes the lead (0: the devices reach the clock).
void lead_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 lead);

// Counts k guest instructions towards the host-service cadence.
void account_host_service_instructions(u32 k);

// The cycle probe's upper bound (KORVANE_CYC_HI): -1 until first read, 0 off.
extern i64 g_probe_hi;

// Whether an interrupt request is the tick's concern (the attention word's
// interrupt bit): IE AND IF non-zero while the CPU is halted (the request
// ends HALT) or accepts interrupts (IME set, CPSR.I clear). A request held
// back, as while its own handler runs, changes nothing at a tick; it is
// looked at again wherever IME, IE, IF, HALT or CPSR.I change (an I/O
// write, the device step, MSR, an exception return, a state load).
inline bool irq_wants_tick(const gba::GbaIo& io) {
    return (io.ie() & io.if_reg()) != 0 && (io.halted || (io.ime() != 0 && (g_cpu.cpsr & CPSR_I_BIT) == 0));
}

// The end of a tick once its cycles are counted: the device step when the
// event budget is spent, DMA-stolen cycles, an enabled interrupt request.
void settle_tick(gba::GbaBus* bus, gba::GbaPpu* ppu);

// runtime_tick(n) with its common path in line: a bound machine, no session
// execution or shadow clock, the cycle probe off, n > 0; everything else,
// and whatever the cycles make due, goes out of line.
inline void tick(u32 n) {
    gba::GbaBus* const bus = g_active_bus;
    gba::GbaPpu* const ppu = g_active_ppu;
    if (g_session_execution || g_runtime_shadow_tick != 0 || bus == nullptr || ppu == nullptr || n == 0 ||
        g_probe_hi != 0) [[unlikely]] {
        runtime_tick(n);
        return;
    }
    if (g_host_service_hook) account_host_service_instructions(1);
    g_runtime_cycles += n;
    g_pending_cycles += n;
    g_event_budget -= n;
    if (g_event_budget <= 0 || bus->io.dma_steal_cycles != 0 || irq_wants_tick(bus->io)) [[unlikely]] {
        settle_tick(bus, ppu);
    }
}

// The cycles a halted CPU waits in one step: to the next event of the
// picture or the timers (the sound unit's wake nothing), and no further than
// the event budget, which counts from the clock while the devices may still
// lag it by pending cycles.
inline u32 halted_wait(const gba::GbaBus& bus, const gba::GbaPpu& ppu) {
    u32 d = ppu.cycles_until_next_event();
    const u32 timers = bus.io.cycles_until_next_timer_event();
    if (timers < d) d = timers;
    if (g_event_budget > 0 && static_cast<u64>(g_event_budget) < d) d = static_cast<u32>(g_event_budget);
    return d == 0 || d == 0xFFFFFFFFu ? 1 : d;
}

// The halted CPU's wait in a slice of `budget` cycles, step by step as
// run_halted takes it (halted_wait's cycles, then tick), for as long as each
// step is a whole event budget that settles: no device nearer than the
// budget, nothing pending, no lead, no stolen cycles, no request, every
// shortcut on and the tick's common path open. Ends with the CPU awake, the
// slice spent, the run's last frame at VBlank or the first step the general
// wait is to take; returns the cycles waited.
u32 wait_halted(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 budget);

// ---- Seams of the runtime-control unit (yield, idle-loop elision, sampler) ----

// Forgets every learned idle-loop site and the VCOUNT-spin progress.
void idle_elision_forget();
// Starts the guest-PC sampler once when KORVANE_SAMPLE asks for it.
void sampler_start_if_requested();
// Test seam: with the in-line frame off, every yield check and tick of
// translated code makes the out-of-line call (and BIOS code latches each
// fetch at once), as before the attention word.
void set_inline_frame(bool on);
// Points the bus being bound at the BIOS fetch translated code notes, after
// the bus bound until now has latched what it had noted.
void bind_bios_fetch(gba::GbaBus* previous, gba::GbaBus* bus);

}  // namespace korvane::runtime_timing
