// The windowed side of a session: the game window with its configuration and
// settings menu, the pacer and the frame-dump settings, and the window's
// teardown. Each new frame is presented by present_hook.h.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/runtime/session/program_folder.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/host_platform.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "src/runtime/session/session_runner.h"
#include "src/runtime/session/view_geometry.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

// 16,777,216 / 280,896: the GBA's frame rate.
constexpr double kGbaFrameHz = 59.72750056960583;

// One line on stderr; false for the caller to refuse the session.
bool refuse_frame_dumps(const std::string& why) {
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo, "%s\n",
                                why.c_str());
    return false;
}

// A decimal count from `name` within [lo, hi] into *out; unset or empty
// leaves it as it is.
bool frame_dump_count(const char* name, i64 lo, i64 hi, u64* out) {
    const std::string text = platform::env_get(name).value_or("");
    if (text.empty()) return true;
    i64 value = 0;
    if (!parse_decimal(text, lo, hi, &value)) {
        return refuse_frame_dumps("invalid " + std::string(name) + " value \"" + text + "\" (expected " +
                                  std::to_string(lo) + ".." + std::to_string(hi) + ")");
    }
    *out = static_cast<u64>(value);
    return true;
}

// KORVANE_FRAMEDUMP_DIR and its counts. The folder is made with its parents
// and must take a file, so that a run that cannot write its dumps stops at
// once instead of running for nothing. False after one line.
bool read_frame_dump_settings(SessionRun& run) {
    FrameDumps& dumps = run.state.frame_dumps;
    const std::optional<std::string> dir = platform::env_get("KORVANE_FRAMEDUMP_DIR");
    if (!dir) return true;
    constexpr i64 kMaxCount = 0xFFFFFFFF;
    if (!frame_dump_count("KORVANE_FRAMEDUMP_START", 0, kMaxCount, &dumps.first) ||
        !frame_dump_count("KORVANE_FRAMEDUMP_COUNT", 1, kMaxCount, &dumps.count)) {
        return false;
    }
    if (dir->empty()) return refuse_frame_dumps("invalid KORVANE_FRAMEDUMP_DIR value (expected a folder)");
    std::error_code ec;
    if (!std::filesystem::create_directories(*dir, ec) && ec) {
        return refuse_frame_dumps("cannot make the frame dump folder " + *dir + ": " + ec.message());
    }
    if (!std::filesystem::is_directory(*dir, ec)) {
        return refuse_frame_dumps("cannot write frame dumps into " + *dir + ": not a folder");
    }
    std::string reason;
    const std::string probe = *dir + "/.korvane-write-check";
    const char nothing = 0;
    if (!platform::write_file_synced(probe, &nothing, 0, &reason)) {
        return refuse_frame_dumps("cannot write frame dumps into " + *dir + ": " + reason);
    }
    std::filesystem::remove(probe, ec);
    dumps.dir = *dir;
    dumps.on = true;
    return true;
}

}  // namespace

int session_open_window(SessionRun& run) {
    const RunOptions& options = run.options;
    Args& args = run.args;
    SessionState& state = run.state;
    gba::GbaPpu& ppu = *run.ppu;
    if (!read_frame_dump_settings(run)) {
        session_stop_services();
        return 1;
    }
    if (!HostWindow::is_available()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "--window requested but there is no display to show it on\n");
        session_stop_services();
        return 1;
    }
    run.window_title = options.title != nullptr && options.title[0] != '\0' ? options.title : "korvane";
    host_set_audio_rate(args.audio_freq);
    run.window = std::make_unique<HostWindow>();
    HostWindow& window = *run.window;
    if (!window.open(args.scale, static_cast<i32>(ppu.view_width()), static_cast<i32>(ppu.view_height()),
                     run.window_title.c_str(), args.screen.empty() ? nullptr : args.screen.c_str(), args.linear_filter,
                     args.sharp_filter, state.resize_driven, options.resizable_window)) {
        run.window.reset();
        session_stop_services();
        return 1;
    }
    state.window = &window;
    // The session's options (config.ini's launcher profile with the command
    // line on top, as the pre-boot made them): applied, not written.
    window.set_integer_scale(args.integer_scale);
    window.set_scanlines(args.scanlines, args.scanline_strength);

    const char* folder = run.program_folder.c_str();
    const std::string settings_path = korvane_seam::base_file_path(run.program_folder, options.config_ini_path, "config.ini");
    window.set_ambient_bars_default(options.ambient_bars_default);
    window.load_input_config(folder, options.assist_tools_default, options.fast_forward_multiplier_default,
                             options.config_ini_path, options.keybinds_ini_path);
    window.configure_touch(options.input_policy != nullptr, options.touch_claims, options.touch_pad_default,
                           args.touch_emulation);
    window.set_touch_config_dir(folder);
    // The switch, when set, decided the mix at set-up and outranks the choice.
    bool enhanced = false;
    if (window.saved_audio_enhanced(enhanced) && platform::env_raw("KORVANE_AUDIO_SHADOW") == nullptr) {
        runtime_mmio_catch_up();
        run.bus->audio.set_shadow_enabled(enhanced);
        runtime_resync_horizon();
    }
    window.set_host_overlay(options.overlay_draw);
    window.set_view_margins(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
    if (args.fullscreen != 0) window.set_fullscreen(args.fullscreen);
    window.set_volume(args.volume);
    window.set_fps_readout(host_launcher_flag(folder, options.config_ini_path, "fps_readout", options.fps_readout_default));

    run.ui_context =
        std::make_unique<RuntimeUiContext>(runtime_ui_context(window, &run.bus->audio, args, options, settings_path));
    run.ui_context->view_mode = state.resize_driven ? 2 : ppu.view_width() > 240 ? 1 : 0;
    state.ui_context = run.ui_context.get();
    state.menu = runtime_ui_create_session_menu(*run.ui_context, run.window_title.c_str());
    window.set_runtime_ui(state.menu);

    session_resize_driven_view(state);
    state.frame_buffer.assign(size_t{ppu.view_width()} * ppu.view_height() * 3, 0);
    run.pacer = std::make_unique<FramePacer>(kGbaFrameHz);
    run.pacer->uncapped = args.uncapped;
    state.pacer = run.pacer.get();

    if (args.tcp_observe_port > 0) {
        session_observe_server_start(state, run.observer, args.tcp_observe_port);
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game commands, queued "
                                    "savestates, pause/resume; no step)\n",
                                    args.tcp_observe_port);
    }
    return kContinue;
}

void session_close_window(SessionRun& run) {
    SessionState& state = run.state;
    if (run.window == nullptr) return;
    run.window->set_runtime_ui(nullptr);
    if (state.menu != nullptr) recomp_runtime_ui_destroy(state.menu);
    state.menu = nullptr;
    state.ui_context = nullptr;
    run.ui_context.reset();
    // Its waiting request fails, and its thread is joined while the machine still stands.
    session_observe_server_stop(state, run.observer);
    run.window->close();
    state.window = nullptr;
    state.pacer = nullptr;
    run.window.reset();
}

}  // namespace korvane
