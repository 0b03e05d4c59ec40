#include "src/runtime/session/path_governor.h"

#include <algorithm>
#include <string>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/log.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_service.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/present_hook.h"
#include "src/runtime/session/session_runner.h"
#include "src/runtime/session/session_state.h"

namespace korvane {

namespace {

using Phase = PathGovernor::Phase;

void open_window(PathGovernor& g, const PathSample& s) {
    g.window_open = true;
    g.window_settled = true;
    g.first = s;
}

// Whether the window under way has its frames; without one, a window opens
// here once the path asked for runs.
bool window_full(PathGovernor& g, const PathSample& s) {
    if (!g.window_open) {
        if (s.forced == g.want_forced) open_window(g, s);
        return false;
    }
    return s.frame - g.first.frame >= kPathWindowFrames;
}

double ns_per_frame(const PathSample& from, const PathSample& to) {
    return static_cast<double>(to.cpu_ns - from.cpu_ns) / static_cast<double>(to.frame - from.frame);
}

// Whether the default path stayed settled over the window that ends at `to`.
bool settled_over(const PathGovernor& g, const PathSample& to) {
    return g.window_settled && to.activations == g.first.activations;
}

// Whether the window that ends at `to` on the default path puts it to the
// trial: settled all along and interpreting much of the guest.
bool default_worth_a_trial(const PathGovernor& g, const PathSample& to) {
    const u64 frames = to.frame - g.first.frame;
    return settled_over(g, to) && (to.interpreted - g.first.interpreted >= kPathInterpretedPerFrame * frames ||
                                   to.bridge_runs - g.first.bridge_runs >= kPathBridgeRunsPerFrame * frames);
}

void rest(PathGovernor& g, u64 frame) {
    g.phase = Phase::idle;
    g.window_open = false;
    g.next_frame = frame + g.review;
}

}  // namespace

void path_governor_start(PathGovernor& g, u64 frame, bool alternate) {
    g = PathGovernor{};
    g.phase = alternate ? Phase::alternate : Phase::warm;
    g.next_frame = frame + (alternate ? kPathAlternateFrames : kPathWarmFrames);
}

bool path_governor_frame(PathGovernor& g, const PathSample& s) {
    if (g.phase == Phase::off) return false;
    // A window is measured on one path over frames that follow one another
    // (a state load may move the frame counter back).
    if (g.window_open && (s.forced != g.first.forced || s.frame < g.first.frame ||
                          s.interpreted < g.first.interpreted || s.bridge_runs < g.first.bridge_runs ||
                          s.cpu_ns < g.first.cpu_ns)) {
        g.window_open = false;
    }
    if (g.window_open && !s.settled) g.window_settled = false;
    switch (g.phase) {
        case Phase::off: break;
        case Phase::alternate:
            if (s.frame >= g.next_frame) {
                g.want_forced = !g.want_forced;
                g.next_frame = s.frame + kPathAlternateFrames;
            }
            break;
        case Phase::warm:
        case Phase::idle:
            if (s.frame >= g.next_frame && s.forced == g.want_forced) {
                g.phase = Phase::measure;
                open_window(g, s);
            }
            break;
        case Phase::measure:
            if (!window_full(g, s)) break;
            if (s.forced || default_worth_a_trial(g, s)) {
                g.kept_ns_per_frame = ns_per_frame(g.first, s);
                g.want_forced = !s.forced;
                g.phase = Phase::trial;
                g.window_open = false;
                g.unsettled_windows = 0;
            } else {
                open_window(g, s);  // the default path measured again, window after window
            }
            break;
        case Phase::trial:
            if (!window_full(g, s)) break;
            if (!s.forced && !settled_over(g, s) && ++g.unsettled_windows < kPathSettleWindows) {
                open_window(g, s);
                break;
            }
            if (ns_per_frame(g.first, s) < g.kept_ns_per_frame * (1.0 - kPathMargin)) {
                g.review = kPathReviewFrames;
            } else {
                g.want_forced = !g.want_forced;
                g.review = std::min(2 * g.review, kPathReviewLimit);
            }
            rest(g, s.frame);
            break;
    }
    return g.want_forced;
}

void session_path_governor_begin(const SessionRun& run, SessionState& state) {
    state.path_governor = PathGovernor{};
    state.path_frame_seen = ~u64{0};
    const std::string setting = platform::env_get("KORVANE_PATH_GOVERNOR").value_or("");
    const Args& args = run.args;
    const bool allowed = setting != "0" && g_force_interp == 0 && overlay_service().active && args.tcp_port <= 0 &&
                         !args.steps_set && !session_replay_recording(state) && !session_replay_playing(state) &&
                         !state.input_replay_active && state.input_record == nullptr && !run.demo_input &&
                         !platform::env_switch("KORVANE_STRICT_STATIC") && g_runtime_insn_trace == 0 &&
                         g_runtime_force_interp_hook == nullptr && g_runtime_fn_entry_hook == nullptr;
    if (allowed) path_governor_start(state.path_governor, state.ppu->frame_counter, setting == "alternate");
}

namespace {

// The frame boundary the governor has not seen yet, if any; true when it
// asks for the other path than the one running.
bool feed_frame(SessionState& state) {
    PathGovernor& g = state.path_governor;
    if (g.phase == Phase::off) return false;
    const u64 frame = state.ppu->frame_counter;
    if (frame == state.path_frame_seen) return g.want_forced != (g_force_interp != 0);
    state.path_frame_seen = frame;
    const OverlayService& overlays = overlay_service();
    PathSample s;
    s.frame = frame;
    s.cpu_ns = platform::thread_cpu_ns();
    s.interpreted = self_heal_interpreted_insns();
    s.bridge_runs = interp_bridge_runs();
    s.activations = overlays.compiled_installs;
    s.forced = g_force_interp != 0;
    s.settled = overlays.inflight.empty() && overlays.parked.empty() && overlays.ram_wanted.empty();
    return path_governor_frame(g, s) != s.forced;
}

}  // namespace

void session_path_frame_in_hook(SessionState& state) {
    if (feed_frame(state)) runtime_request_present_unwind();
}

void session_path_after_slice(SessionState& state) {
    if (!feed_frame(state)) return;
    const u32 mode = g_cpu.cpsr & CPSR_MODE_MASK;
    if ((mode != ARM_MODE_USR && mode != ARM_MODE_SYS) || g_irq_nest_depth != 0 || state.bus->io.halted) return;
    g_force_interp = state.path_governor.want_forced ? 1 : 0;
    runtime_attention_refresh();
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                "cpu_path=%s from frame %llu\n",
                                g_force_interp != 0 ? "interpreter" : "static-recompiled",
                                static_cast<unsigned long long>(state.ppu->frame_counter));
}

}  // namespace korvane
