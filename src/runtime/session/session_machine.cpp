// Building the machine of a session: the bus and picture processor, the
// execution back-ends, the view width and margins, the cartridge and its
// peripherals, the sound enhancement, the save memory with its battery file,
// the runtime registration, the CPU reset, the BIOS boot and the self-heal
// and probe services.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "machine/audio/mp2k_detect.h"
#include "src/runtime/session/sound_driver_search.h"
#include "machine/core/gba_bus.h"
#include "machine/core/gba_dma.h"
#include "machine/core/gba_machine.h"
#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/platform/env.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/ws_provenance.h"
#include "src/runtime/diagnostics/ws_sidecar.h"
#include "src/runtime/host/color_lut.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/runtime/mods/mod_view.h"
#include "src/runtime/overlay/overlay_cache.h"
#include "src/runtime/session/view_geometry.h"
#include "src/runtime/overlay/overlay_loader.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/dump_files.h"
#include "src/runtime/session/frame_traces.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/runner_hooks.h"
#include "src/runtime/session/session_runner.h"
#include "src/platform/log.h"

extern "C" {
u32 g_ws_view_width = 240;
u32 g_ws_extra_left = 0;
u32 g_ws_extra_right = 0;
u32 g_ws_extra = 0;
int g_ws_active = 0;
}

namespace korvane {

namespace {


constexpr u32 kCartridgeEntry = 0x08000000;

// A set switch replaces the option with its truth value.
void override_switch(const char* name, bool* option) {
    *option = platform::env_switch(name, *option);
}

// A whole-text unsigned number with any base prefix; false when it is not one.
bool parse_unsigned(const char* text, unsigned long long* out) {
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0') return false;
    *out = value;
    return true;
}

// Back-ends, step 1-5: the BIOS mode and the CPU back-end, with their report.
int select_backends(SessionRun& run) {
    Args& args = run.args;
    override_switch("KORVANE_BIOS_HLE", &args.bios_hle);
    override_switch("KORVANE_BIOS_HLE_KEEP_INTRO", &args.bios_hle_keep_intro);
    if (const char* value = platform::env_raw("KORVANE_BIOS_SKIP_INTRO")) {
        args.bios_skip_intro = platform::switch_text_on(value) ? 1 : 0;
    }
    gba::bios_hle_set_mode(args.bios_hle ? gba::BiosHleMode::kHle : gba::BiosHleMode::kLle);
    if (!args.quiet) {
        std::printf("bios_backend=%s\n", gba::bios_hle_mode_name(gba::bios_hle_mode()));
        std::printf("bios_math_backend=%s\n",
                    gba::bios_native_math_enabled() ? "HLE (Div/DivArm/ArcTan2)" : "LLE");
    }
    std::printf("scanline_backend=HLE (tile-span native-color composition)\n");
    std::printf("memory_backend=HLE (native ordinary RAM)\n");
    if (!args.quiet) std::printf("dma_ram_backend=%s\n", gba::dma_ram_implementation());
    std::printf("hd_sampler_backend=%s\n", gba::GbaHighResolutionFrame::sampler_implementation());
    std::printf("presentation_backend=%s\n", runtime::ColorLut::upload_implementation());
    std::fflush(stdout);

    const bool force_interp = platform::env_switch("KORVANE_FORCE_INTERP");
    g_force_interp = force_interp ? 1 : 0;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "cpu_backend=%s\n",
                                force_interp ? "interpreter (KORVANE_FORCE_INTERP)" : "static-recompiled");
    if (force_interp && platform::env_switch("KORVANE_STRICT_STATIC")) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "force_interp=REJECTED strict static mode requires the generated native backend\n");
        return 1;
    }
    if (!args.quiet) {
        std::printf("force_interp=%s\n", force_interp ? "ENABLED" : "DISABLED");
        if (force_interp) std::printf("force-interp: main-thread instructions interpreted (recomp backend disabled)\n");
        std::fflush(stdout);
    }

    // Switches of the later steps.
    if (!run.options.gate_view_requests) override_switch("KORVANE_RESIZE_VIEW", &args.resize_view);
    override_switch("KORVANE_TOUCH_EMULATION", &args.touch_emulation);
    override_switch("KORVANE_VIEW_DENSITY", &args.view_density);
    unsigned long long port = 0;
    if (parse_unsigned(platform::env_raw("KORVANE_TCP_OBSERVE"), &port) && port >= 1 && port <= 65535) {
        args.tcp_observe_port = static_cast<i32>(port);
    }
    if (const char* zoom = platform::env_raw("KORVANE_VIEW_ZOOM")) {
        char* end = nullptr;
        const float value = std::strtof(zoom, &end);
        if (end != zoom && *end == '\0' && value >= 0.25f && value <= 4.0f) args.view_zoom = value;
    }
    return kContinue;
}

// The view width and its margins, applied to the picture processor and the
// wide-view globals.
void resolve_view(SessionRun& run) {
    const RunOptions& options = run.options;
    Args& args = run.args;
    const bool quiet = args.quiet;
    const bool ws_wip = platform::env_switch("KORVANE_WS_WIP");
    const bool resize_capable = options.resize_view_capable && options.resize_view_max_width > 240;
    const bool resize_driven = args.resize_view && resize_capable && run.windowed;
    if (args.resize_view && !quiet) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                                    options.resize_view_capable ? "yes" : "no", run.windowed ? "yes" : "no",
                                    unsigned{options.resize_view_max_width}, resize_driven ? "yes" : "no");
        if (!resize_driven) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                        options.resize_view_capable
                                            ? "resize-driven view requires a host window; rendering the configured "
                                              "fixed view\n"
                                            : "resize-driven view requested, but this game has not opted in; "
                                              "rendering faithful/fixed view\n");
        }
    }

    long long w = resize_driven && args.fullscreen != 0 ? 240 : args.view_width;
    const char* view_width = platform::env_raw("KORVANE_VIEW_WIDTH");
    unsigned long long value = 0;
    bool decided = false;
    if (view_width != nullptr) {
        if (parse_unsigned(view_width, &value) && value >= 240 && value <= INT_MAX) {
            w = static_cast<long long>(value);
            decided = true;
        } else if (!quiet) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "ignoring invalid KORVANE_VIEW_WIDTH='%s' (expected >= 240)\n", view_width);
        }
    }
    if (!decided && parse_unsigned(platform::env_raw("KORVANE_WIDESCREEN"), &value) && value <= 1073741703ull) {
        w = 240 + 2 * static_cast<long long>(value);
    }
    if (run.mod_view_driven) {
        if (gba_mod_view_width() > 0) {
            w = gba_mod_view_width();
        } else if (gba_mod_adaptive_view_enabled() == 0) {
            w = 240;
        }
    }
    u32 e = static_cast<u32>(w < 240 ? 240 : w > kMaxViewWidth ? kMaxViewWidth : w);
    u32 game_max = 240;
    if (!ws_wip) {
        game_max = resize_driven ? options.resize_view_max_width : options.fixed_view_max_width;
        if (game_max < 240) game_max = 240;
        if (e > game_max) e = game_max;
    }
    if (!quiet) {
        if (!ws_wip && e == 240 && w != 240 && game_max <= 240) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "extended view requested at %dx160, but this game has not opted in; "
                                        "rendering faithful 240x160\n",
                                        static_cast<int>(w));
        } else if (e < w) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                        "requested view %dx160 exceeds this game's validated maximum; clamping to "
                                        "%ux160\n",
                                        static_cast<int>(w), e);
        }
    }

    ViewGeometry geometry;
    geometry.margin_left = e / 2 - 120;
    geometry.margin_right = e - geometry.margin_left - 240;
    geometry.width = e;
    if (options.view_geometry_hook != nullptr) options.view_geometry_hook(&geometry, 0, 0);
    gba::GbaPpu& ppu = *run.ppu;
    ppu.set_view_margins(geometry.margin_left, geometry.margin_right, geometry.margin_top, geometry.margin_bottom);
    const bool any_margin = ppu.margin_left != 0 || ppu.margin_right != 0 || ppu.margin_top != 0 ||
                            ppu.margin_bottom != 0;
    g_ws_active = 0;
    if (any_margin) {
        g_ws_active = 1;
        if (options.view_margins_hook != nullptr) {
            options.view_margins_hook(ppu.margin_left, ppu.margin_right);
            run.state.margins_hook_called = true;
        }
        const bool still = ppu.margin_left != 0 || ppu.margin_right != 0 || ppu.margin_top != 0 ||
                           ppu.margin_bottom != 0;
        if (still && !quiet) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                        "extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; %s\n",
                                        static_cast<int>(w), ppu.view_width(), ppu.view_height(), ppu.margin_left,
                                        ppu.margin_right,
                                        run.mod_view_driven ? "disable the game's view mod for the faithful view"
                                                            : "set --view-width 240 for the faithful view");
        }
    }
    args.view_width = static_cast<i32>(ppu.view_width());
    g_ws_view_width = ppu.view_width();
    g_ws_extra_left = ppu.margin_left;
    g_ws_extra_right = ppu.margin_right;
    g_ws_extra = ppu.margin_left > ppu.margin_right ? ppu.margin_left : ppu.margin_right;
    run.requested_view_width = static_cast<int>(w);
    run.state.frame_buffer.assign(size_t{ppu.view_width()} * ppu.view_height() * 3, 0);
    run.state.resize_driven = resize_driven;
    run.state.density_mode = args.view_density || options.view_density_default == 1;
    // Without a window to lay the picture out, the touch model gets its own.
    if (!run.windowed && options.input_policy != nullptr) session_default_touch_presentation(ppu);
}

// The cartridge's devices, the sound enhancement and the solar provider.
void connect_cartridge(SessionRun& run) {
    const RunOptions& options = run.options;
    gba::GbaBus& bus = *run.bus;
    const bool solar = options.solar_cartridge || platform::env_switch("KORVANE_SOLAR");
    const u8* rom = run.rom.data();
    const u64 size = run.rom.size();
    bus.bios = &run.bios;
    bus.rom = rom;
    bus.rom_size = size;
    bus.solar_enabled = solar;
    bus.matrix.configure(rom, size);
    bus.rtc.configure(run.header.clock_marker);
    bus.gpio.attach(&bus.rtc);
    bus.gyro.configure(rom, size);
    bus.gpio.attach(&bus.gyro);
    bus.solar.configure(solar);
    bus.gpio.attach(&bus.solar);

    bus.audio_shadow = run.args.audio_shadow;
    // A game that brings its own mixer has no use for the re-render of a
    // detected sound driver: nothing is searched for then.
    bus.audio.external_source = options.sound_source;
    std::vector<gba::Mp2kSig> drivers;
    if (run.sound_driver_search.valid()) {
        drivers = run.sound_driver_search.get();
    } else if (options.sound_source == nullptr) {
        drivers = search_sound_drivers(rom, size);
    }
    bus.audio.configure_shadow(drivers, rom, size, bus.ewram, sizeof bus.ewram, bus.iwram,
                               sizeof bus.iwram, run.args.audio_shadow);
    // A sound driver's routine in the cartridge lies inside the image: an
    // address past its end holds no code, so it is not watched (watching an
    // address keeps the interpreter bridge off its fast paths).
    u32 hook_pcs[4] = {};
    const size_t hooks = bus.audio.shadow_hook_pcs(hook_pcs, 4);
    g_runtime_observed_pc_count = 0;
    for (size_t i = 0; i < hooks; ++i) {
        const u32 pc = hook_pcs[i];
        const bool in_cartridge = pc >= 0x08000000u && pc < 0x0E000000u;
        if (in_cartridge && (pc & 0x01FFFFFFu) >= size) continue;
        g_runtime_observed_pcs[g_runtime_observed_pc_count++] = pc;
    }
    g_runtime_dispatch_observer = g_runtime_observed_pc_count != 0 ? session_dispatch_observer : nullptr;

    if (bus.matrix.active && !run.args.quiet) {
        std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n", run.rom.size(),
                    size_t{8192}, size_t{512});
        std::fflush(stdout);
    }
    g_solar_override_step = -1;
    if (solar) {
        g_solar_game_provider = options.solar_brightness;
        bus.solar.brightness_provider = [] { return static_cast<int>(solar_host_brightness()); };
    } else {
        g_solar_game_provider = nullptr;
    }
}

// The save type, the save memory and the battery file.
int load_battery_save(SessionRun& run) {
    Args& args = run.args;
    gba::GbaSave& save = run.bus->save;
    SaveConfiguration config;
    std::string error;
    if (!resolve_save_configuration(run.header.save_type, args.save_type, args.save_size,
                                    save_type_environment_value(), &config, &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "%s\n", error.c_str());
        return 1;
    }
    if (config.source != SaveTypeSource::RomSignature) {
        std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                    save_type_source_name(config.source), gba::save_type_name(config.type),
                    static_cast<size_t>(config.size), gba::save_type_name(run.header.save_type),
                    run.header.save_signature.c_str(), run.header.save_signature_offset);
        std::fflush(stdout);
    }
    args.save_type = config.type;
    args.save_size = config.size;

    const char* kind = nullptr;
    const char* capacity_name = nullptr;
    u64 capacity = 0;
    switch (config.type) {
        case gba::SaveType::Sram:
            save.configure_sram(config.size != 0 ? config.size : 0x8000);
            kind = "SRAM";
            capacity_name = "SRAM is";
            capacity = save.sram_size;
            break;
        case gba::SaveType::Eeprom:
            save.configure_eeprom(config.size != 0 ? config.size : 8192);
            kind = "EEPROM";
            capacity_name = "EEPROM is";
            capacity = save.eeprom_size;
            break;
        case gba::SaveType::Flash64K:
        case gba::SaveType::Flash128K:
            save.configure_flash(config.size != 0 ? config.size
                                                  : config.type == gba::SaveType::Flash128K ? 0x20000 : 0x10000);
            kind = "flash";
            capacity_name = "flash is";
            capacity = save.flash_size;
            break;
        default:
            break;
    }
    if (args.save_path.empty()) args.save_path = std::filesystem::path(args.rom_path).replace_extension(".sav").string();
    if (kind == nullptr) return kContinue;

    std::error_code ec;
    if (!std::filesystem::exists(args.save_path, ec)) return kContinue;
    std::vector<u8> bytes;
    if (!read_file(args.save_path, &bytes, &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "%s\n", error.c_str());
        return 1;
    }
    // A file of another size (another game's save, or a damaged one) loads
    // as far as it fits; the battery flush keeps the whole file beside the
    // save before its first write.
    const size_t usable = bytes.size() < capacity ? bytes.size() : static_cast<size_t>(capacity);
    const bool loaded = config.type == gba::SaveType::Sram     ? save.load_sram_bytes(bytes.data(), usable)
                        : config.type == gba::SaveType::Eeprom ? save.load_eeprom_bytes(bytes.data(), usable)
                                                               : save.load_flash_bytes(bytes.data(), usable);
    if (!loaded) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "failed to load %s save %s\n", kind, args.save_path.c_str());
        return 1;
    }
    if (bytes.size() != capacity) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "save file size does not match: %s (%zu bytes, %s %zu bytes); the file "
                                    "is copied to %s before the first write\n",
                                    args.save_path.c_str(), bytes.size(), capacity_name, static_cast<size_t>(capacity),
                                    size_backup_path(args.save_path).c_str());
    }
    if (!args.quiet) {
        std::printf("save_loaded path=\"%s\" size=%zu/%zu%s\n", args.save_path.c_str(), bytes.size(),
                    static_cast<size_t>(capacity), bytes.size() != capacity ? " size_mismatch" : "");
        std::fflush(stdout);
    }
    return kContinue;
}

// The guest register file as the console leaves reset.
void reset_cpu() {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.R[13] = 0x03007FE0;
    g_cpu.cpsr = 0xD3;
    g_cpu.bank_r13[0] = 0x03007F00;
    g_cpu.bank_r13[arm_bank_index(ARM_MODE_IRQ)] = 0x03007FA0;
    g_cpu.bank_r13[arm_bank_index(ARM_MODE_SVC)] = 0x03007FE0;
}

// The turbo frames of a fast boot: only in a windowed session whose launch
// record asks for them, when no intro choice, frame limit, loaded state or
// input replay says how the run starts, and the launcher's "fast_boot" key
// (on by default) allows.
u32 fast_boot_frames(const SessionRun& run) {
    const Args& args = run.args;
    if (!run.windowed || run.options.fast_boot_frames == 0 || args.bios_skip_intro >= 0 || args.frames >= 0 ||
        !args.load_state.empty() || platform::env_raw("KORVANE_INPUT_REPLAY") != nullptr)
        return 0;
    if (!host_launcher_flag(run.program_folder.c_str(), run.options.config_ini_path, "fast_boot", true)) return 0;
    return run.options.fast_boot_frames;
}

// Where the BIOS starts: past its intro or at its reset vector.
void boot_bios(SessionRun& run) {
    const Args& args = run.args;
    // Every windowed run is quiet, so the fast boot's line does not ask.
    run.fast_boot_frames = fast_boot_frames(run);
    if (run.fast_boot_frames != 0) {
        std::printf("fast_boot: on (%u turbo frames)\n", run.fast_boot_frames);
        std::fflush(stdout);
    }
    const bool skip = run.fast_boot_frames != 0 || args.bios_skip_intro > 0 ||
                      (args.bios_hle && !args.bios_hle_keep_intro && args.bios_skip_intro < 0);
    if (!args.load_state.empty()) return;
    if (skip) gba::bios_hle_boot_skip(kCartridgeEntry);
    if (!args.quiet) {
        std::printf("bios_boot=%s (%s)\n", args.bios_hle ? "HLE" : "LLE", skip ? "intro skipped" : "real intro");
        std::fflush(stdout);
    }
}

// Self-heal identity and report files, the overlay service and the probes.
void start_services(SessionRun& run) {
    self_heal_set_program_identity(run.header.title.c_str(), run.header.game_code.c_str(), run.rom_sha1.c_str());
    std::string id;
    for (char c : run.header.game_code) {
        if (std::isalnum(static_cast<unsigned char>(c))) id += c;
    }
    if (id.empty()) id = "unknown";
    const std::string misses =
        platform::env_get("KORVANE_MISS_FRAG").value_or("recomp_master_misses_" + id + ".toml.frag");
    const std::string coverage = platform::env_get("KORVANE_COVERAGE_JSON").value_or("recomp_coverage_" + id + ".json");
    self_heal_set_persist_paths(misses.c_str(), coverage.c_str());
    overlay_loader_init(default_overlay_cache_root().c_str(), run.rom_sha1.c_str(), &run.bios);
    // After the session cleared the function-entry hook, which the probe sets.
    ws_provenance_init_from_env();
    if (platform::env_switch("KORVANE_WS_WIP")) ws_sidecar_init_from_env();

    if (const char* trace = platform::env_raw("KORVANE_WRAM_TRACE")) {
        unsigned long long low = 0, high = 0xFFFFFFFFull;
        parse_unsigned(platform::env_raw("KORVANE_WRAM_TRACE_LO"), &low);
        parse_unsigned(platform::env_raw("KORVANE_WRAM_TRACE_HI"), &high);
        session_wram_trace_open(run.state, trace[0] != '\0' ? trace : "korvane_trace.jsonl",
                                static_cast<u32>(low), static_cast<u32>(high > 0xFFFFFFFFull ? 0xFFFFFFFFull : high));
    }
}

}  // namespace

void session_stop_services() {
    overlay_loader_shutdown();
    // The coverage document at exit, with what the final drain adopted.
    if (!g_misses.empty()) self_heal_persist("exit");
    runtime_shutdown();
}

int session_build_machine(SessionRun& run) {
    Args& args = run.args;
    gba::GbaMachine machine = gba::build_machine();
    run.bus = std::move(machine.bus);
    run.ppu = std::move(machine.ppu);
    if (args.internal_resolution >= 2 && run.options.internal_resolution_filter == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kWarning,
                                    "This game has not enabled higher internal resolution.\n");
        return 1;
    }
    run.ppu->set_internal_resolution(static_cast<u32>(args.internal_resolution), run.options.internal_resolution_filter);

    SessionState& state = run.state;
    state.options = &run.options;
    state.args = &args;
    state.bus = run.bus.get();
    state.ppu = run.ppu.get();
    state.rom_sha1 = run.rom_sha1;
    state.mod_cheats_enabled = run.mod_cheats_enabled;

    if (const int code = select_backends(run); code != kContinue) return code;
    resolve_view(run);
    connect_cartridge(run);
    if (const int code = load_battery_save(run); code != kContinue) {
        runtime_shutdown();
        return code;
    }

    set_active_bus(run.bus.get());
    set_active_ppu(run.ppu.get());
    run.runtime_bound = true;
    runtime_init(run.bus.get());
    runtime_bind_bios_image(run.bios.sha1_hex);
    runtime_restore_timing_context(RuntimeTimingContext{});
    runtime_trace_reset();
    reset_cpu();
    self_heal_reset();
    boot_bios(run);
    start_services(run);
    session_battery_begin(state, run.ppu->frame_counter);
    return kContinue;
}

}  // namespace korvane
