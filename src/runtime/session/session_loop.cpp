// From the machine to the frame loop: the runtime hooks, the mode set-up,
// the input record or replay, the present-in-place choice, the state restore,
// and the loop itself.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/ws_sidecar.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/mods/mod_view.h"
#include "src/runtime/overlay/overlay_adoption.h"
#include "src/runtime/session/assist_script.h"
#include "src/runtime/diagnostics/tcp_debug_server.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/debug_callbacks.h"
#include "src/runtime/session/dump_files.h"
#include "src/runtime/session/frame_traces.h"
#include "src/runtime/session/guest_slice.h"
#include "src/runtime/session/host_services.h"
#include "src/runtime/session/path_governor.h"
#include "src/runtime/session/present_hook.h"
#include "src/runtime/session/replay_capture.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/runner_hooks.h"
#include "src/runtime/session/session_diagnostics.h"
#include "src/runtime/session/session_runner.h"
#include "src/runtime/session/state_slots.h"
#include "src/runtime/session/suspend_marker.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

// Demo key tables (active-low KEYINPUT bit values).
constexpr u16 kA = 1, kB = 2, kRight = 16, kLeft = 32, kUp = 64, kDown = 128, kL = 512;
constexpr u16 kDirs[4] = {kRight, kDown, kLeft, kUp};
constexpr u16 kButtons[12] = {8, kA, kA, kDown, kA, kRight, kB, kA, kLeft, kA, kUp, kB};
constexpr u64 kCampaignStartFrame = 9000;

u16 released(u16 pressed) { return static_cast<u16>(0x3FF ^ pressed); }

// The runtime hooks of the session (frame start, VBlank input).
// The "--tcp" session: the server on this thread for the whole session, the
// guest on the executor thread, which starts parked.
int run_tcp_session(SessionRun& run) {
    SessionState& state = run.state;
    ExecutorControl control;
    control.parked = true;
    std::thread executor([&] { session_guest_executor(state, control); });
    bool served = false;
    {
        debug::TcpDebugServer server;
        served = server.run(run.args.tcp_port, session_executor_context(state, control));
    }
    session_stop_executor(control, executor);
    const int flushed = session_flush_battery_save(state);
    write_session_diagnostics(run.options, "exit", run.ppu->frame_counter);
    write_exit_dumps(state);
    session_stop_services();
    return served && flushed != kBatteryFailed ? 0 : 1;
}

void install_runtime_hooks(SessionRun& run) {
    const RunOptions& options = run.options;
    SessionState& state = run.state;
    run.hooks_installed = true;
    if (const std::string cheats = platform::env_get("KORVANE_CHEATS").value_or(""); !cheats.empty()) {
        state.cheats = session_parse_cheats(cheats, *run.bus);
    }
    if (run.mod_cheats_enabled) {
        std::string names;
        for (const std::string& name : mod_runtime_committed_cheat_names()) {
            if (!names.empty()) names += ", ";
            names += name;
        }
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "mod cheats ENABLED count=%zu: %s\n", mod_runtime_committed_cheat_count(),
                                    names.c_str());
    }
    if (options.frame_start_hook != nullptr || !state.cheats.empty() || run.mod_cheats_enabled) {
        runtime_set_frame_start_hook([&state] { session_frame_start_hook(state); });
        if (options.frame_start_hook != nullptr) session_game_frame_start(state);
    }
    if (options.input_policy != nullptr) {
        TouchHub::instance().set_claims(options.touch_claims);
        runtime_set_vblank_input_hook([&state] { session_vblank_input_hook(state); });
        if (!run.args.quiet) {
            const bool replaying = !platform::env_get("KORVANE_INPUT_REPLAY").value_or("").empty();
            std::printf("touch_policy=ENABLED claims=0x%x%s\n", options.touch_claims,
                        replaying ? " (suspended: input replay)" : "");
            std::fflush(stdout);
        }
    }
}

// What the diagnostic replay is told of this session: its folder and name,
// the game, the build and the files kept beside each segment.
DiagnosticReplayConfig replay_config(const SessionRun& run) {
    ReplayConfigInputs in;
    in.base_folder = run.program_folder;
    in.program_path = run.program_path;
    in.rom_sha1 = run.rom_sha1;
    in.title = run.options.title;
    in.game_config_path = run.args.config_path;
    in.save_path = run.args.save_path;
    for (int i = 0; i < run.argc; ++i) in.arguments.emplace_back(run.argv[i] != nullptr ? run.argv[i] : "");
    in.env_dir = platform::env_raw("KORVANE_DIAGNOSTICS_DIR");
    in.env_history = platform::env_raw("KORVANE_DIAGNOSTICS_HISTORY_MIB");
    return session_replay_config(in);
}

// "--replay-diagnostic": the playback starts, or the session ends with 2.
// The player names every reason it cannot start but one: a segment that does
// not exist ends the session without a line.
int start_replay_playback(SessionRun& run) {
    const std::string& path = run.args.replay_diagnostic;
    if (!run.present_in_place) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
                                    "--replay-diagnostic needs present-in-place and no --tcp\n");
    } else if (run.replay.start_playback(path, replay_config(run), session_replay_host(run.state))) {
        overlay_set_adoption_mode(OverlayAdoptionMode::replay_controlled);
        run.state.replay = &run.replay;
        return kContinue;
    }
    session_stop_services();
    return 2;
}

// Whether this session records a diagnostic replay, and the recording's start.
void start_replay_capture(SessionRun& run) {
    ReplayCaptureInputs in;
    in.setting = diagnostic_replay_setting(
        (std::filesystem::path(run.program_folder) / "config.ini").string(), run.options.replay_capture_default);
    in.mod_preference = run.mods_initialized ? gba_mod_diagnostic_replay_enabled() : -1;
    in.env_diagnostics = platform::env_raw("KORVANE_DIAGNOSTICS");
    in.env_cheats = !run.state.cheats.empty();
    in.mod_cheats = run.mod_cheats_enabled;
    in.headless = !run.windowed;
    in.tcp = run.args.tcp_port > 0;
    in.present_in_place = run.present_in_place;
    const ReplayCaptureDecision decision = replay_capture_decision(in);
    if (decision.line != nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo, "%s",
                                    decision.line);
    }
    if (!decision.record) return;
    if (!run.replay.start_recording(replay_config(run), session_replay_host(run.state))) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kError,
                                    "replay capture needs present-in-place; not recording\n");
        return;
    }
    overlay_set_adoption_mode(OverlayAdoptionMode::parked);
    run.state.replay = &run.replay;
}

}  // namespace

u16 session_demo_keys(const std::string& mode, const std::string& strategy, u64 f) {
    if (mode == "walk") {
        u16 pressed = kDirs[(f / 180) % 4];
        if (f % 60 < 2) pressed |= kA;
        return released(pressed);
    }
    if (mode == "campaign-clear" && f >= kDemoStrategyStartFrame) {
        return session_demo_strategy_keys(f - kDemoStrategyStartFrame, strategy);
    }
    const bool campaign = mode == "campaign" || mode == "campaign-combat" || mode == "campaign-traverse" ||
                          mode == "campaign-safe" || mode == "campaign-clear";
    if (!campaign || f < kCampaignStartFrame) {
        return (f / 6) % 2 == 1 ? u16{0x3FF} : released(kButtons[(f / 12) % 12]);
    }
    const u64 g = f - kCampaignStartFrame;
    u16 pressed = 0;
    if (mode == "campaign-clear" || mode == "campaign-safe") {
        pressed = kRight;
        if (g % 10 < 3) pressed |= kB;
        if (g % 120 >= 18 && g % 120 < 50) pressed |= kA;
    } else if (mode == "campaign-traverse") {
        pressed = g % 120 > 74 ? kRight : static_cast<u16>(kL | kRight);
        if (g % 10 < 3) pressed |= kB;
        if (g % 120 <= 74 && g % 120 >= 18 && g % 120 < 50) pressed |= kA;
    } else if (mode == "campaign-combat") {
        pressed = g % 180 > 49 ? kRight : static_cast<u16>(kL | kRight);
        if (g % 12 < 3) pressed |= kB;
        if (g % 180 <= 49 && g % 180 >= 30 && g % 180 < 40) pressed |= kA;
    } else {
        pressed = kDirs[(g / 180) % 4];
        if (g % 60 < 2) pressed |= kA;
    }
    return released(pressed);
}

int session_prepare_loop(SessionRun& run) {
    Args& args = run.args;
    SessionState& state = run.state;
    install_runtime_hooks(run);

    if (args.tcp_port > 0) {
        if (!args.replay_diagnostic.empty()) {
            korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics,
                                        korvane::platform::LogLevel::kInfo,
                                        "--replay-diagnostic needs present-in-place and no --tcp\n");
            session_stop_services();
            return 2;
        }
        return run_tcp_session(run);
    }
    state.frame_phase.path = platform::env_get("KORVANE_FRAME_PHASE").value_or("");
    if (run.windowed) {
        if (const int code = session_open_window(run); code != kContinue) return code;
    }

    // Loop preparations: the rewind history, the fast-forward multiplier and
    // the fast boot, the input record or replay, the assist script.
    const RunOptions& options = run.options;
    session_rewind_begin(state, options.rewind_interval_frames, options.rewind_seconds, run.ppu->frame_counter);
    if (run.window != nullptr) {
        state.fast_forward_multiplier = std::clamp(run.window->fast_forward_multiplier(), 2, 10);
        state.fast_boot_end = run.fast_boot_frames;
    }
    if (!session_input_trace_setup(state, run.input_record, args.quiet)) {
        runtime_shutdown();
        return 1;
    }
    if (run.input_record.file != nullptr) state.input_record = &run.input_record;
    if (!session_assist_script_setup(state, args.quiet)) {
        runtime_shutdown();
        return 1;
    }
    const bool may_autosave = run.windowed && !state.input_replay_active && args.load_state.empty() &&
                              args.replay_diagnostic.empty();
    session_autosave_begin(state, may_autosave, run.ppu->frame_counter);
    // The window stays responsive while translated code spins.
    if (run.windowed) runtime_set_host_service_hook([&state] { session_host_service_hook(state); });

    // The sidecar's fill runs between frames, which needs the guest to
    // unwind at each of them.
    run.present_in_place = platform::env_switch("KORVANE_PRESENT_IN_PLACE", true) && !ws_sidecar_enabled();
    if (!args.replay_diagnostic.empty()) {
        if (const int code = start_replay_playback(run); code != kContinue) return code;
    } else {
        start_replay_capture(run);
    }
    if (run.windowed && run.present_in_place) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "present-in-place ON (frame-boundary resume misses eliminated structurally; "
                                    "KORVANE_PRESENT_IN_PLACE=0 to disable)\n");
        runtime_set_frame_present_hook([&state] { return session_present_hook(state); });
    }
    run.step_limit = args.steps_set ? (args.steps < 0 ? 0 : args.steps) : -1;
    run.join_forced_slices = platform::env_switch("KORVANE_JOIN_FORCED_SLICES", true);
    return kContinue;
}

int session_restore_state(SessionRun& run) {
    Args& args = run.args;
    SessionState& state = run.state;
    state.last_presented_frame = run.ppu->frame_counter;
    std::string error;
    if (!args.load_state.empty()) {
        std::error_code ec;
        if (std::filesystem::is_directory(args.load_state, ec)) {
            error = "is a folder";
        } else if (std::filesystem::is_regular_file(args.load_state, ec) &&
                   std::filesystem::file_size(args.load_state, ec) == 0 && !ec) {
            error = "is empty";
        }
        if (!error.empty() || !session_load_state_file(state, args.load_state, &error)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "--load-state \"%s\" failed: %s\n", args.load_state.c_str(), error.c_str());
            session_stop_services();
            return 1;
        }
        std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", args.load_state.c_str(), g_cpu.R[15],
                    static_cast<unsigned long long>(run.ppu->frame_counter));
        std::fflush(stdout);
    } else if (run.options.suspend_resume) {
        const std::string marker = session_suspend_marker_path(args);
        const std::string suspend_state = session_suspend_state_path(args);
        std::error_code ec;
        if (suspend_marker_matches_battery(marker, args.save_path) && std::filesystem::exists(suspend_state, ec)) {
            if (session_load_state_file(state, suspend_state, &error)) {
                std::printf("suspend_resumed path=\"%s\" frame=%llu\n", suspend_state.c_str(),
                            static_cast<unsigned long long>(run.ppu->frame_counter));
                std::fflush(stdout);
                state.last_presented_frame = run.ppu->frame_counter - 1;
            } else {
                korvane::platform::log_line(korvane::platform::LogCategory::kRuntime,
                                            korvane::platform::LogLevel::kError,
                                            "suspend resume failed: %s (booting normally)\n", error.c_str());
            }
            session_clear_suspend_marker(args);
        }
    }
    state.start_frame = run.ppu->frame_counter;
    session_battery_begin(state, run.ppu->frame_counter);

    const std::string demo = platform::env_get("KORVANE_DEMO_INPUT").value_or("");
    run.demo_input = !demo.empty();
    run.demo_mode = demo;
    run.boss_strategy = platform::env_get("KORVANE_BOSS_STRATEGY").value_or("");
    return kContinue;
}

void session_run_loop(SessionRun& run) {
    SessionState& state = run.state;
    gba::GbaBus& bus = *run.bus;
    gba::GbaPpu& ppu = *run.ppu;
    const Args& args = run.args;
    const bool replaying = state.input_replay_active && !state.input_replay.empty();
    const bool bounded = args.frames >= 0;
    const bool windowed = run.window != nullptr;
    const bool playing = session_replay_playing(state);
    // A windowed recording takes the input replay's keys at its frame
    // boundaries only, so that each recorded frame saw one key state.
    const bool replay_after_slices = replaying && !(windowed && session_replay_recording(state));

    runtime_mark_present_stack_base();
    if (replaying) session_input_replay_step(state);
    if (windowed) session_host_services(state, false);
    // Headless present-in-place: the guest runs its frames without unwinding,
    // and the hook ends it at the final one; a headless playback takes its
    // frame boundaries there. A windowed session presents each new frame from
    // inside the guest (present_hook.h), or from the loop without
    // present-in-place.
    if (!windowed && playing) {
        runtime_set_frame_present_hook([&state] { return session_replay_present_hook(state); });
    } else if (!windowed && run.present_in_place && bounded && !run.demo_input && !replaying) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "headless present-in-place ON (unwind at final frame only; "
                                    "KORVANE_PRESENT_IN_PLACE=0 to disable)\n");
        runtime_set_frame_present_hook([&state] { return session_headless_present_hook(state); });
    }

    session_path_governor_begin(run, state);
    run.loop_start_ns = platform::steady_ns();
    u64 last_demo_frame = ~u64{0};
    u64 last_traced_frame = ~u64{0};
    u64 last_sidecar_frame = ~u64{0};
    const bool sidecar = ws_sidecar_enabled();
    const u64 start = state.start_frame;
    // Every path (translated code, the bridge, the forced interpreter, a
    // halted CPU) ends a bounded run at the start of VBlank of its last frame.
    // A window counts its presented frames instead.
    // A playback ends at the replay's boundaries instead, which see the
    // final frame's fingerprint first.
    if (bounded && !windowed && !playing) runtime_set_frame_limit(start + static_cast<u64>(args.frames));
    // Without a window, forced interpretation steps run back to back while
    // none of the loop's steps below has anything to do.
    const bool join_forced = !windowed && run.join_forced_slices;
    if (run.step_limit != 0) {
        for (;;) {
            if (state.quit || session_pause_wait(state)) break;
            u64 slices = 1;
            if (join_forced) {
                const u64 room = run.step_limit > 0 ? static_cast<u64>(run.step_limit) - run.slice_count
                                                    : kMaxJoinedSlices;
                slices = session_forced_slices(state, room);
            } else {
                session_guest_slice(state);
            }
            session_path_after_slice(state);
            const u64 frame = ppu.frame_counter;
            if (run.demo_input && !state.input_replay_active && !playing && frame != last_demo_frame) {
                bus.io.set_keyinput(session_demo_keys(run.demo_mode, run.boss_strategy, frame));
                last_demo_frame = frame;
            }
            if (replay_after_slices) session_input_replay_step(state);
            if (sidecar && frame != last_sidecar_frame) {
                last_sidecar_frame = frame;
                if (!ws_sidecar_active_mode()) ws_sidecar_sync_frame();
                else if (ppu.view_width() > 240) ws_sidecar_active_fill();
            }
            if (!windowed && playing) session_replay_boundary(state, 'l');
            if (windowed) {
                // A guest that makes no frames (a hang, a long load) still
                // has its window serviced every 512 slices.
                if (++state.service_counter > 511) {
                    session_host_services(state, true);
                    state.service_counter = 0;
                }
                if (ppu.frame_counter != state.last_presented_frame) session_present_from_loop(state);
            }
            if (state.wram_trace.file != nullptr && frame != last_traced_frame) {
                session_wram_trace_step(state);
                last_traced_frame = frame;
            }
            session_save_flush_tick(state, frame);
            if (bounded && !windowed && !playing && runtime_frame_limit_reached()) break;
            run.slice_count += slices;
            if (run.step_limit > 0 && run.slice_count == static_cast<u64>(run.step_limit)) break;
        }
    }
    runtime_clear_frame_limit();
    run.loop_end_ns = platform::steady_ns();
    run.end_frame = ppu.frame_counter;
}

}  // namespace korvane
