#include "src/runtime/session/host_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/guest_slice.h"
#include "src/runtime/session/host_platform.h"
#include "src/runtime/session/input_record.h"
#include "src/runtime/session/present_hook.h"
#include "src/runtime/session/rewind_history.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/runner_hooks.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "src/runtime/session/save_state.h"
#include "src/runtime/session/session_diagnostics.h"
#include "src/runtime/session/session_state.h"
#include "src/runtime/session/state_slots.h"
#include "src/runtime/session/suspend_marker.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

// Frames a rewind steps back.
constexpr u64 kRewindStepFrames = 60;
// Largest gyro offset handed to the sensor, either way.
constexpr float kGyroOffsetLimit = 1536.0f;

// What one call was asked to do with the state slots and the history.
struct SlotRequests {
    int save = 0;
    int load = 0;
    bool rewind = false;
};

void reset_pacer(SessionState& s) {
    if (s.pacer != nullptr) s.pacer->reset();
}

void capture_rewind_point(SessionState& s, u64 frame) {
    RewindHistory& h = s.rewind;
    h.next_capture = frame + h.interval;
    std::string error;
    if (!debug::save_state_bytes(&h.scratch, session_snapshot_context(s), &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "rewind capture failed: %s\n", error.c_str());
        return;
    }
    rewind_history_push(h, frame, h.scratch);
}

// The debug server's queued save or load, under its lock.
void serve_observe_request(SessionState& s) {
    ObserveRequests& o = s.observe;
    std::lock_guard<std::mutex> lock(o.mutex);
    ObserveRequest* r = o.pending;
    if (r == nullptr || r->done) return;
    std::string error;
    if (r->save) {
        r->ok = debug::save_state(r->path.c_str(), session_snapshot_context(s), &error);
    } else {
        r->ok = session_load_state_file(s, r->path, &error);
        if (r->ok) {
            runtime_request_present_unwind();
            s.last_presented_frame = s.ppu->frame_counter - 1;
            reset_pacer(s);
        }
    }
    r->error = error;
    std::printf("observer_savestate_%s path=\"%s\" ok=%d\n", r->save ? "saved" : "loaded", r->path.c_str(),
                r->ok ? 1 : 0);
    std::fflush(stdout);
    r->done = true;
    o.pending = nullptr;
    o.done.notify_all();
}

void run_assist_script(SessionState& s, SlotRequests& script, bool& script_rewind) {
    while (s.assist_cursor < s.assist_script.size() && s.assist_script[s.assist_cursor].pump <= s.pump_count) {
        const AssistScriptEvent& e = s.assist_script[s.assist_cursor++];
        switch (e.action) {
            case AssistScriptEvent::kFastOn: s.script_fast_forward = true; break;
            case AssistScriptEvent::kFastOff: s.script_fast_forward = false; break;
            case AssistScriptEvent::kSave: script.save = e.slot; break;
            case AssistScriptEvent::kLoad: script.load = e.slot; break;
            default: script_rewind = true; break;
        }
        std::printf("assist_script_event pump=%llu action=%s\n", static_cast<unsigned long long>(e.pump),
                    e.text.c_str());
        std::fflush(stdout);
    }
}

// KORVANE_UI_SHOWCASE "N[,M]": the menu opens on pump N, then steps to the
// next tab every M pumps.
void run_showcase(SessionState& s) {
    if (!s.showcase_read) {
        s.showcase_read = true;
        const std::string text = platform::env_get("KORVANE_UI_SHOWCASE").value_or("");
        if (!text.empty()) {
            char* end = nullptr;
            s.showcase_first = static_cast<int>(std::strtol(text.c_str(), &end, 10));
            int every = 0;
            if (end != nullptr && *end == ',') every = static_cast<int>(std::strtol(end + 1, nullptr, 10));
            s.showcase_every = every > 0 ? every : s.showcase_first;
        }
    }
    if (s.menu == nullptr || s.showcase_first <= 0) return;
    const u64 first = static_cast<u64>(s.showcase_first);
    if (s.pump_count == first) {
        recomp_runtime_ui_open(s.menu);
    } else if (s.pump_count > first && (s.pump_count - first) % static_cast<u64>(s.showcase_every) == 0) {
        recomp_runtime_ui_handle_input(s.menu, RECOMP_RUNTIME_UI_INPUT_NEXT_TAB, 1, 0);
    }
}

// The sensor's offset for this pump: mouse drag or the host's gyro, scaled by
// the user's sensitivity and the game's calibration, clamped before it
// becomes an integer.
i32 gyro_offset(const SessionState& s, const HostInputSnapshot& in) {
    float offset = in.mouse_drag ? static_cast<float>(in.mouse_dx) * 25.0f : in.gyro_z * -128.0f;
    offset *= s.args->gyro_sensitivity;
    const float calibration = s.options != nullptr ? s.options->gyro_calibration : 0.0f;
    if (std::isfinite(calibration) && calibration > 0.0f) offset *= calibration;
    if (std::isnan(offset)) return 0;
    return static_cast<i32>(std::clamp(offset, -kGyroOffsetLimit, kGyroOffsetLimit));
}

// Entering the background or the program being ended: the battery, the
// session diagnostics and the suspend state with its marker.
void suspend_for_host(SessionState& s, const HostInputSnapshot& in) {
    const char* reason = in.terminating ? "terminating" : "background";
    const Args& args = *s.args;
    const u64 frame = s.ppu->frame_counter;
    const bool battery_ok = session_flush_battery_save(s) != kBatteryFailed;
    s.bus->audio.log_shadow_summary(reason);
    if (s.options != nullptr) write_session_diagnostics(*s.options, reason, frame);

    const std::string path = session_suspend_state_path(args);
    std::string error;
    bool written = false;
    if (frame == 0) {
        error = "no frame run, previous state kept";
    } else {
        written = session_write_state_file(s, path, &error);
        if (written) write_suspend_marker(session_suspend_marker_path(args), args.save_path, frame);
    }
    const bool state_kept = written || frame == 0;
    if (in.terminating) s.suspended = state_kept;
    korvane::platform::log_line(
        korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
        "%s: save=%s suspend_state=%s%s%s\n", in.terminating ? "terminating" : "entering background",
        battery_ok ? "flushed" : "FAILED", written ? path.c_str() : "FAILED ", written ? "" : error.c_str(), "");
    if (in.terminating || s.window == nullptr) return;
    if (s.window->wait_for_foreground()) {
        session_clear_suspend_marker(args);
        reset_pacer(s);
    } else {
        s.quit = true;
        s.suspended = state_kept;
    }
}

void apply_solar_hotkeys(const SessionState& s, const HostInputSnapshot& in) {
    if (!s.bus->solar.active) return;
    if (in.solar_live) {
        g_solar_override_step = -1;
        std::printf("solar_override=off (%s)\n",
                    g_solar_game_provider != nullptr ? "game provider resumes" : "no provider, sensor dark");
        std::fflush(stdout);
        return;
    }
    if (in.solar_brighter == in.solar_dimmer) return;
    int& step = g_solar_override_step;
    if (in.solar_brighter) {
        step = step < 0 ? 0 : std::min(step + 1, 8);
    } else {
        step = step < 0 ? 8 : std::max(step - 1, 0);
    }
    std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", step + 1,
                static_cast<unsigned>(kSolarSteps[step]));
    std::fflush(stdout);
}

void resolve_fast_forward(SessionState& s, bool held, bool allowed) {
    const RuntimeUiContext* ui = s.ui_context;
    if (ui != nullptr) s.fast_forward_multiplier = std::clamp(ui->fast_forward_speed, 2, 10);
    s.fast_forward_multiplier = std::clamp(s.fast_forward_multiplier, 2, 10);
    s.fast_forward = allowed && (held || (ui != nullptr && ui->fast_forward));
    if (s.fast_boot_end == 0) return;
    if (s.ppu->frame_counter < s.fast_boot_end) {
        s.fast_forward = true;
        s.fast_forward_multiplier = 60;
    } else {
        s.fast_boot_end = 0;
    }
}

void apply_window_hotkeys(SessionState& s, const HostInputSnapshot& in) {
    HostWindow* w = s.window;
    if (w == nullptr) return;
    if (in.toggle_fullscreen) w->set_fullscreen(w->fullscreen() != 0 ? 0 : s.args->fullscreen != 0 ? s.args->fullscreen : 1);
    if (in.window_bigger) w->adjust_scale(+1);
    if (in.window_smaller) w->adjust_scale(-1);
    if (in.volume_up) w->set_volume(w->volume() + 10);
    if (in.volume_down) w->set_volume(w->volume() - 10);
    if (in.display_perf) w->set_fps_readout(!w->fps_readout());
}

void apply_pause(SessionState& s, const HostInputSnapshot& in) {
    if (in.toggle_pause) {
        s.paused = !s.paused;
        s.paused_by_focus = false;
        if (s.paused) return;  // just paused: the focus checks wait for the next call
        reset_pacer(s);
    }
    if (in.focus_lost && !s.paused) {
        const bool pause_unfocused = s.window != nullptr && s.window->pause_unfocused();
        if (pause_unfocused && s.args->frames < 0 && !s.input_replay_active) {
            s.paused = true;
            s.paused_by_focus = true;
            korvane::platform::log_line(korvane::platform::LogCategory::kHost, korvane::platform::LogLevel::kInfo,
                                        "paused: window lost focus\n");
        }
    }
    if (in.focus_gained && s.paused_by_focus) {
        s.paused = false;
        s.paused_by_focus = false;
        korvane::platform::log_line(korvane::platform::LogCategory::kHost, korvane::platform::LogLevel::kInfo,
                                    "resumed: window focused\n");
        reset_pacer(s);
    }
}

void save_slot(SessionState& s, int slot) {
    const std::string path = session_state_slot_path(*s.args, slot);
    std::string error;
    if (session_write_state_file(s, path, &error)) {
        std::printf("savestate_saved slot=%d path=\"%s\"\n", slot, path.c_str());
        std::fflush(stdout);
    } else {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "savestate save (slot %d) failed: %s\n", slot, error.c_str());
    }
}

void load_slot(SessionState& s, int slot) {
    const std::string path = session_state_slot_path(*s.args, slot);
    std::string error;
    if (!session_load_state_file(s, path, &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "savestate load (slot %d) failed: %s\n", slot, error.c_str());
        return;
    }
    runtime_request_present_unwind();
    const u64 frame = s.ppu->frame_counter;
    std::printf("savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", slot, path.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(frame));
    std::fflush(stdout);
    s.last_presented_frame = frame - 1;
    reset_pacer(s);
    s.rewind.points.clear();
    s.rewind.next_capture = frame;
}

void rewind_one_step(SessionState& s) {
    RewindHistory& h = s.rewind;
    const u64 now = s.ppu->frame_counter;
    const u64 target = now < kRewindStepFrames ? 0 : now - kRewindStepFrames;
    auto chosen = h.points.end();
    for (auto it = h.points.begin(); it != h.points.end() && it->frame <= target; ++it) chosen = it;
    if (chosen == h.points.end()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "rewind history is not ready yet\n");
        return;
    }
    const size_t index = static_cast<size_t>(chosen - h.points.begin());
    rewind_history_state(h, index, &h.scratch);
    std::string error;
    if (!debug::load_state_bytes(h.scratch.data(), h.scratch.size(), session_snapshot_context(s), &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "rewind failed: %s\n", error.c_str());
        return;
    }
    // The same steps as any state load, mod audio included.
    session_after_state_load(s);
    gba::GbaAudio& audio = s.bus->audio;
    audio.ring_read = audio.ring_write;
    runtime_request_present_unwind();
    rewind_history_cut(h, index, h.scratch);
    const u64 frame = s.ppu->frame_counter;
    s.last_presented_frame = frame - 1;
    h.next_capture = frame + h.interval;
    reset_pacer(s);
    std::printf("rewind_loaded frame=%llu\n", static_cast<unsigned long long>(frame));
    std::fflush(stdout);
}

}  // namespace

void session_rewind_begin(SessionState& session, u32 interval_frames, u32 seconds, u64 frame) {
    RewindHistory& h = session.rewind;
    h.points.clear();
    h.interval = interval_frames == 0 ? 1 : interval_frames;
    h.capacity = seconds == 0 ? 0 : static_cast<size_t>((h.interval + 60 * u64{seconds} - 1) / h.interval + 1);
    h.next_capture = frame;
}

bool session_assist_allowed(const SessionState& session) {
    if (session.options == nullptr || !session.options->assist_tools) return true;
    return session.ui_context != nullptr && session.ui_context->assist_enabled;
}

void session_host_services(SessionState& s, bool no_new_frame) {
    if (s.window == nullptr && !s.input_source) return;
    gba::GbaBus& bus = *s.bus;
    const gba::GbaPpu& ppu = *s.ppu;
    const bool allowed = session_assist_allowed(s);

    if (s.rewind.capacity != 0 && allowed && ppu.frame_counter >= s.rewind.next_capture) {
        capture_rewind_point(s, ppu.frame_counter);
    }

    const HostInputSnapshot in = s.input_source ? s.input_source() : s.window->pump();

    if (s.observe.server_running) serve_observe_request(s);

    ++s.pump_count;
    SlotRequests script;
    bool script_rewind = false;
    run_assist_script(s, script, script_rewind);
    SlotRequests call;
    call.rewind = in.rewind_step || script_rewind;
    call.save = script.save != 0 ? script.save : in.save_slot;
    call.load = script.load != 0 ? script.load : in.load_slot;
    const bool fast_forward_held = in.fast_forward || s.script_fast_forward;

    run_showcase(s);

    // The keys come from the input replay, or from the diagnostic replay
    // when it plays back; a recording keeps the recorded keys on a boundary
    // that repeats the last one.
    const bool playing = session_replay_playing(s);
    const bool host_keys = !s.input_replay_active && !playing && !(no_new_frame && session_replay_recording(s));
    if (host_keys) {
        bus.io.set_keyinput(in.keys);
        if (bus.gyro.active) bus.gyro.set_sample_offset(gyro_offset(s, in));
    }
    // Keys the observing debug server set stand for the window's in the frame
    // now starting.
    const u32 posted_keys = s.observe.keys.exchange(ObserveRequests::kNoKeys);
    if (posted_keys != ObserveRequests::kNoKeys && host_keys) bus.io.set_keyinput(static_cast<u16>(posted_keys));
    if (s.input_record != nullptr) {
        input_record_step(*s.input_record, ppu.frame_counter,
                          static_cast<u16>(bus.io.physical_keyinput & bus.io.synthesized_keyinput & 0x3FF));
    }
    if (in.quit) s.quit = true;
    if (in.entered_background || in.terminating) suspend_for_host(s, in);
    if (!playing) apply_solar_hotkeys(s, in);
    resolve_fast_forward(s, fast_forward_held, allowed);
    apply_window_hotkeys(s, in);
    apply_pause(s, in);

    RuntimeUiContext* ui = s.ui_context;
    bool menu_rewind = false;
    if (ui != nullptr) {
        if (ui->save_request != 0) call.save = std::exchange(ui->save_request, 0);
        if (ui->load_request != 0) call.load = std::exchange(ui->load_request, 0);
        menu_rewind = std::exchange(ui->rewind_request, false);
        if (std::exchange(ui->quit_request, false)) s.quit = true;
    }
    if (!allowed) return;  // no slot saved or loaded, the rewind consumed
    if (call.save != 0) save_slot(s, call.save);
    // A playback keeps the machine on the recording: no load, no rewind.
    if (playing) return;
    if (call.load != 0) load_slot(s, call.load);
    if (call.rewind || menu_rewind) rewind_one_step(s);
}

}  // namespace korvane
