#include "src/runtime/session/guest_slice.h"

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/overlay/overlay_ready.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/path_governor.h"
#include "src/runtime/session/session_state.h"
#include "src/runtime/session/state_slots.h"

namespace korvane {

namespace {

// Advances a halted CPU to the next device event, repeatedly, until it wakes,
// a frame's worth of cycles has passed or the run's last frame has reached
// VBlank.
void run_halted(SessionState& session, gba::GbaBus& bus, gba::GbaPpu& ppu) {
    ++session.halt_steps;
    u32 budget = kHaltedSliceBudget;
    for (;;) {
        // The steps that spend a whole event budget, in one loop.
        const u32 waited = runtime_timing::wait_halted(&bus, &ppu, budget);
        if (waited != 0) {
            session.halt_cycles += waited;
            session.last_step_cycles += waited;
            if (!bus.io.halted || waited == budget || runtime_frame_limit_reached()) return;
            budget -= waited;
        }
        const u32 d = runtime_timing::halted_wait(bus, ppu);
        const u32 n = d < budget ? d : budget;
        const char* caller = g_tick_ctx;
        g_tick_ctx = "halt";
        // The tick's common path in line: the settle runs only when the wait
        // reaches the budget or something is pending.
        runtime_timing::tick(n);
        g_tick_ctx = caller;
        session.halt_cycles += n;
        session.last_step_cycles += n;
        if (!bus.io.halted || n == budget || runtime_frame_limit_reached()) return;
        budget -= n;
    }
}

// The cycles a slice that began at `before` in state epoch `epoch_before`
// advanced: a state load inside the slice restarts the cycle clock at 0.
u64 slice_cycles(u64 before, u64 epoch_before) {
    return g_runtime_state_epoch == epoch_before && g_runtime_cycles >= before ? g_runtime_cycles - before
                                                                               : g_runtime_cycles;
}

}  // namespace

bool session_guest_slice(SessionState& session) {
    session.last_step_cycles = 0;
    overlay_drain_ready();
    gba::GbaBus& bus = *session.bus;
    // One dispatch may run the whole session (present-in-place), so the
    // counters take what the slice did, not that it ran.
    const u64 instructions_before = self_heal_interpreted_insns();
    const u64 cycles_before = g_runtime_cycles;
    const u64 epoch_before = g_runtime_state_epoch;
    const bool halted = bus.io.halted;
    if (halted) {
        run_halted(session, bus, *session.ppu);
    } else if (g_force_interp != 0) {
        runtime_force_interp_step();
    } else if (g_runtime_force_interp_hook != nullptr &&
               g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0) != 0) {
        runtime_force_interp_step();
    } else {
        try {
            runtime_dispatch_from_host(g_cpu.R[15]);
        } catch (const RuntimeDispatchYield&) {
            // Dispatch was suspended; the slice ends where the guest stopped.
        }
    }
    // An interrupt taken while halted may have left its nest.
    runtime_irq_resume_left_handler();
    session.guest_steps += self_heal_interpreted_insns() - instructions_before + (halted ? 1 : 0);
    session.guest_cycles += slice_cycles(cycles_before, epoch_before);
    session.sync_frames = session.ppu->frame_counter;
    return true;
}

u64 session_forced_slices(SessionState& session, u64 max_slices) {
    gba::GbaBus& bus = *session.bus;
    const gba::GbaPpu& ppu = *session.ppu;
    if (g_force_interp == 0 || bus.io.halted || max_slices <= 1 || runtime_frame_limit_reached()) {
        session_guest_slice(session);
        return 1;
    }
    if (max_slices > kMaxJoinedSlices) max_slices = kMaxJoinedSlices;
    session.last_step_cycles = 0;
    overlay_drain_ready();
    const u64 instructions_before = self_heal_interpreted_insns();
    const u64 cycles_before = g_runtime_cycles;
    const u64 epoch = g_runtime_state_epoch;
    const u64 frame = ppu.frame_counter;
    const u32 line = ppu.line;
    const u64 save_writes = bus.save.write_count;
    // Between two of these slices the frame loop would only count them: its
    // key, trace, save and frame-limit steps all wait for one of the changes
    // tested here, which a calm step (see runtime_force_interp_run) never
    // makes, so they are tested after each run of them. The cycle clock runs
    // on unbroken until the last slice, the only one that may load a state.
    // (The path changes only between slices: path_governor.h.)
    u64 slices = 0;
    u64 last_before = cycles_before;
    do {
        slices += runtime_force_interp_run(max_slices - slices, &last_before);
    } while (slices < max_slices && !bus.io.halted && ppu.line == line && ppu.frame_counter == frame &&
             g_runtime_state_epoch == epoch && bus.save.write_count == save_writes && !session.quit);
    session.guest_steps += self_heal_interpreted_insns() - instructions_before;
    session.guest_cycles += (last_before - cycles_before) + slice_cycles(last_before, epoch);
    session.sync_frames = ppu.frame_counter;
    return slices;
}

void session_after_state_load(SessionState& session) {
    gba::GbaBus& bus = *session.bus;
    gba_mod_audio_on_savestate_load();
    bus.io.set_keyinput(bus.io.physical_keyinput);
    session.sync_frames = session.ppu->frame_counter;
    g_runtime_cycles = 0;
    runtime_fp_reset();
    ++g_runtime_state_epoch;
}

bool session_load_state_file(SessionState& session, const std::string& path, std::string* error) {
    if (!debug::load_state(path.c_str(), session_snapshot_context(session), error)) return false;
    session_after_state_load(session);
    return true;
}

bool session_headless_present_hook(SessionState& session) {
    // The guest may run the whole session in one slice: overlays compiled in
    // the background become active here, once a frame.
    overlay_drain_ready();
    overlay_second_tier_frame(true);  // headless: as fast as it goes
    session_path_frame_in_hook(session);
    const u64 limit = static_cast<u64>(static_cast<i64>(session.args->frames));
    return session.ppu->frame_counter - session.start_frame >= limit;
}

}  // namespace korvane
