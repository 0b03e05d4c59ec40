// korvane::run_game and its first stages: the option layers, the mods'
// catalog, the BIOS and ROM checks and the mode choice. Every refusal prints
// one line on stderr and ends the session with exit code 1 before any guest
// code has run.
#include "src/runtime/session/run_game.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "src/runtime/mods/asset_spec.h"
#include "machine/core/gba_bus.h"
#include "machine/core/sha1.h"
#include "machine/ppu/gba_ppu.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "src/platform/beside.h"
#include "src/platform/clock.h"
#include "src/platform/dialogs.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/mods/mod_rom_data.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/mods/mod_view.h"
#include "src/runtime/session/build_bios.h"
#include "src/runtime/session/game_config.h"
#include "src/runtime/session/host_platform.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "src/runtime/session/session_runner.h"
#include "src/runtime/session/sound_driver_search.h"
#include "src/runtime/session/program_folder.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

constexpr u64 kBiosSize = 16384;
constexpr u64 kRomMinSize = 192;

bool is_set(const char* text) { return text != nullptr && text[0] != '\0'; }

// A program with no table and no templates: every address of the game goes
// to the miss path.
const NativeProgram kNoTranslatedGame = {nullptr, 0, nullptr, 0, nullptr, 0};

int refuse(korvane::platform::LogCategory category, const char* lead, const std::string& text) {
    korvane::platform::log_line(category, korvane::platform::LogLevel::kError, "%s%s\n", lead, text.c_str());
    return 1;
}

// A start that cannot go on: its line, and the same reason in a message box
// when the session may ask the user anything (never headless or bounded).
int refuse_on_screen(const std::string& text) {
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo, "%s\n",
                                text.c_str());
    korvane::platform::message_box("The game cannot start", text, korvane::platform::MessageIcon::kError);
    return 1;
}

// The runtime globals a session starts from; every session resets them.
void reset_runtime_globals() {
    runtime_select_native_program(nullptr);
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
    g_ws_affine_filter_enabled = 0;
    g_ws_tilemap_provider = nullptr;
    g_ws_obj_x_provider = nullptr;
    g_ws_obj_attr_x_provider = nullptr;
    g_ws_obj_native_clip = 0;
    g_ws_obj_x_period_provider = nullptr;
    g_ws_obj_window_x_provider = nullptr;
    g_ws_obj_margin_provider = nullptr;
    g_ws_bg_x_provider = nullptr;
    g_ws_bg_xy_provider = nullptr;
    g_ws_affine_filter_provider = nullptr;
    g_ws_authored_margin_layers = 0;
    g_ws_pillarbox = 0;
    g_ws_pillarbox_left = 0;
    g_ws_pillarbox_right = 0;
    g_ws_bg_x_provider_layers = 15;
    g_ws_bg_xy_provider_layers = 15;
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_thumb_alu_imm_override = nullptr;
    g_runtime_bus_read_override = nullptr;
}

// Clears what a session may have installed, on every way out of run_game.
struct ReturnGuard {
    ~ReturnGuard() {
        g_runtime_ram_dispatch_hook = nullptr;
        g_runtime_force_interp_hook = nullptr;
        runtime_select_native_program(nullptr);
    }
};

// The mods folder beside the program and the mod catalog. A catalog that
// cannot be opened only leaves the mods off.
void initialize_mods(SessionRun& run) {
    const RunOptions& options = run.options;
    Args& args = run.args;
    if (options.gate_view_requests) {
        const bool explicit_choice = args.resize_view_set && (args.resize_view ? options.offer_resize_view
                                                                               : options.offer_fixed_wide_view);
        if (!explicit_choice) {
            args.resize_view = false;
            run.mod_view_driven = true;
        }
    }
    // Without an expected ROM digest the session is refused a little later;
    // the catalog would only fail its identity check first.
    if (!is_set(options.game_id) || args.rom_sha1.empty()) return;
    const std::string folder = (std::filesystem::path(run.program_folder) / "mods").string();
    std::string error;
    if (!mod_runtime_initialize(folder, options.game_id, args.rom_sha1, &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "mods unavailable: %s\n", error.c_str());
        return;
    }
    run.mods_initialized = true;
}

// A run bounded on the command line, or one without a window, cannot ask
// the user for a file: a wrong explicit path ends it instead of another file
// running in its place.
bool cannot_ask_for_files(const Args& args) {
    if (args.frames_set || args.steps_set) return true;
    return args.window_set ? !args.window : !HostWindow::is_available();
}

}  // namespace

SessionRun::SessionRun(const RunOptions& record, int count, char** values)
    : options(record), argc(count), argv(values) {}

SessionRun::~SessionRun() {
    session_close_window(*this);
    if (hooks_installed) {
        runtime_set_frame_present_hook({});
        runtime_set_host_service_hook({});
        runtime_set_vblank_input_hook({});
        runtime_set_frame_start_hook({});
    }
    if (runtime_bound) {
        set_active_ppu(nullptr);
        set_active_bus(nullptr);
    }
}

int session_resolve_options(SessionRun& run) {
    const RunOptions& options = run.options;
    Args& args = run.args;
    if (run.argc > 0 && run.argv[0] != nullptr) run.program_path = run.argv[0];
    run.program_folder = korvane_seam::base_folder(run.argc, run.argv);

    // Launch record layer.
    if (is_set(options.title)) args.short_name = options.title;
    if (is_set(options.expected_rom_sha1)) args.rom_sha1 = lower_ascii(options.expected_rom_sha1);
    if (options.expected_rom_crc32 != 0) args.rom_crc32 = options.expected_rom_crc32;

    // Game configuration layer: a file the command line names must be
    // there; one that cannot be read or holds a syntax error refuses the run.
    const char* const* argv = run.argv;
    find_config_arg(run.argc, argv, &args);
    std::string error;
    std::vector<std::string> warnings;
    const bool configured = load_config(&args, &error, &warnings);
    for (const std::string& warning : warnings)
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kWarning,
                                    "warning: %s\n", warning.c_str());
    if (!configured) return refuse(korvane::platform::LogCategory::kRuntime, "", error);
    // The launch record's ROM digest stands over the configuration's.
    if (is_set(options.expected_rom_sha1)) args.rom_sha1 = lower_ascii(options.expected_rom_sha1);

    // Command-line layer.
    if (!parse_cli(run.argc, argv, &args, &error)) return refuse(korvane::platform::LogCategory::kRuntime, "", error);

    if (args.save_path.empty() && is_set(options.default_save_path)) args.save_path = options.default_save_path;
    const float calibration = std::isfinite(options.gyro_calibration) && options.gyro_calibration > 0.0f
                                  ? options.gyro_calibration
                                  : 1.0f;
    if (options.offer_gyro_sensitivity && calibration != 1.0f) {
        korvane::platform::log_line(korvane::platform::LogCategory::kGyro, korvane::platform::LogLevel::kInfo,
                                    "user=%.2fx calibration=%.2f effective=%.2fx\n",
                                    static_cast<double>(args.gyro_sensitivity), static_cast<double>(calibration),
                                    static_cast<double>(args.gyro_sensitivity * calibration));
    }
    return kContinue;
}

int session_resolve_images(SessionRun& run) {
    Args& args = run.args;
    initialize_mods(run);
    g_ws_affine_filter_enabled = args.affine_filter ? 1 : 0;

    // BIOS: permissive (a digest mismatch only warns) and remembered.
    const std::string bios_sha1 = args.bios_sha1.empty() ? build_bios_sha1() : args.bios_sha1;
    // A session that cannot wait on the user (bounded, headless, or driven
    // over the debug port) never starts a dialog program.
    korvane::platform::set_dialogs_allowed(!cannot_ask_for_files(args) && args.tcp_port == 0);
    AssetSpec bios_spec;
    bios_spec.name = "GBA BIOS";
    bios_spec.filter = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0\0";
    bios_spec.title = "Select your GBA BIOS dump (gba_bios.bin)";
    bios_spec.cache_file = "bios.cfg";
    bios_spec.expected_size = kBiosSize;
    bios_spec.expected_sha1 = bios_sha1.c_str();
    bios_spec.expected_crc32 = args.bios_crc32;
    bios_spec.strict = false;
    bios_spec.print_warning = args.bios_sha1_given || args.bios_crc32 != 0;
    bios_spec.use_cache = true;
    bios_spec.given_path_final = cannot_ask_for_files(args);
    bios_spec.caller_remembers = true;
    AssetResult bios = resolve_asset(args.bios_path, bios_spec, run.program_path);
    // A refused given path has printed its one line already.
    if (!bios.ok && bios.reported) return 1;
    if (!bios.ok) return refuse_on_screen("BIOS resolution failed: " + bios.error);
    args.bios_path = bios.path;
    std::string error;
    // The resolver has compared the digest already and only warned.
    if (!run.bios.load_from_bytes(bios.bytes.data(), bios.bytes.size(), "", &error)) return refuse_on_screen(error);

    if (args.rom_sha1.empty()) {
        return refuse_on_screen(
            "missing expected ROM SHA-1: pass --rom-sha1 <40 hex digits> or set [rom].sha1 in the game's TOML");
    }

    // ROM: any size up to the limit, permissive and remembered; a given path
    // refused only for its size is not replaced by another file.
    AssetSpec rom_spec;
    // The prompts and refusals name the game (from the launch record or the
    // game configuration).
    rom_spec.name = args.short_name.empty() ? "game ROM" : args.short_name.c_str();
    rom_spec.filter = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0\0";
    rom_spec.title = "Select the game ROM (.gba)";
    rom_spec.cache_file = "rom.cfg";
    rom_spec.expected_sha1 = args.rom_sha1.c_str();
    rom_spec.expected_crc32 = args.rom_crc32;
    rom_spec.strict = false;
    rom_spec.print_warning = args.rom_crc32 != 0;
    rom_spec.use_cache = true;
    rom_spec.max_size = kRomMaxSize;
    rom_spec.given_path_final = bios_spec.given_path_final;
    rom_spec.caller_remembers = true;
    // The image's scans (its header with the save type, and the sound-driver
    // search) go through it beside its digests. The image stays as it is
    // until the cartridge is connected unless a mod prepares its data first:
    // only then is the driver search left till then.
    struct ImageScans {
        const u8* bytes = nullptr;
        size_t size = 0;
        gba::RomHeader header;
        bool drivers_searched = false;
        std::vector<gba::Mp2kSig> drivers;
    } scans;
    // A game that brings its own mixer has no use for the built-in driver's
    // re-render, so it is not searched for.
    const bool search_drivers = run.options.rom_data_hook == nullptr && run.options.sound_source == nullptr;
    rom_spec.beside_read = [&scans, search_drivers](const platform::FileBytes& bytes,
                                                   const gba::ImageArrival& arrival) {
        scans.bytes = bytes.data();
        scans.size = bytes.size();
        std::future<std::vector<gba::Mp2kSig>> drivers;
        if (search_drivers) {
            drivers = korvane::platform::run_beside(
                [&bytes, &arrival] { return search_sound_drivers(bytes.data(), bytes.size(), arrival); });
        }
        scans.header = gba::parse_rom(bytes.data(), bytes.size(), arrival);
        scans.drivers_searched = search_drivers;
        scans.drivers = search_drivers ? drivers.get() : std::vector<gba::Mp2kSig>{};
    };
    // A file that has not changed since before the search holds the bytes
    // the search read.
    const i64 search_began_ns = korvane::platform::wall_unix_ns();
    AssetResult rom = resolve_asset(args.rom_path, rom_spec, run.program_path);
    if (rom.too_large) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "invalid ROM size: %zu bytes\n", static_cast<size_t>(rom.file_size));
        return 1;
    }
    if (!rom.ok && rom.reported) return 1;
    if (!rom.ok) return refuse_on_screen("ROM resolution failed: " + rom.error);
    args.rom_path = rom.path;
    run.rom = std::move(rom.bytes);
    run.rom_sha1 = rom.sha1.empty() ? gba::sha1(run.rom.data(), run.rom.size()).hex() : lower_ascii(rom.sha1);
    run.rom_file = KnownRomFile{};
    if (korvane::platform::file_stamp(rom.path.c_str(), &run.rom_file.stamp) &&
        korvane::platform::file_settled_before(run.rom_file.stamp, search_began_ns) &&
        run.rom_file.stamp.size == run.rom.size()) {
        run.rom_file.path = rom.path;
        run.rom_file.sha1 = run.rom_sha1;
    }

    // Mode choice: without a bound on the run, a window when one can be
    // shown, else exactly one headless frame.
    if (!args.steps_set && !args.frames_set && args.tcp_port <= 0) {
        if (!args.window_set && HostWindow::is_available()) {
            args.window = true;
            args.quiet = true;
        } else if (!args.window && args.replay_diagnostic.empty()) {
            args.frames = 1;
            args.frames_set = true;
        }
    }
    run.windowed = args.window && args.tcp_port <= 0;
    // The observing server watches a window's frame loop: a headless run has
    // none, and a switch that would do nothing is refused rather than ignored.
    if (!run.windowed && args.tcp_observe_port > 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "--tcp-observe needs a window session\n");
        return 1;
    }

    if (run.rom.size() < kRomMinSize || run.rom.size() > kRomMaxSize) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "invalid ROM size: %zu bytes\n", run.rom.size());
        return 1;
    }
    if (run.rom_sha1 != lower_ascii(args.rom_sha1)) {
        return refuse_on_screen("ROM SHA-1 mismatch: got " + run.rom_sha1 + " expected " + lower_ascii(args.rom_sha1));
    }
    if (run.options.native_program_count != 0 && is_set(run.options.expected_rom_sha1) &&
        run.rom_sha1 != lower_ascii(run.options.expected_rom_sha1)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "compiled mod profiles require the original cartridge; select the exact "
                                    "patch in Mods instead of overriding its ROM identity\n");
        return 1;
    }
    // Translated game code runs only over the bytes it was translated from;
    // any other image the command line names runs through the miss path.
    if (is_set(kTranslatedRomSha1) && run.rom_sha1 != kTranslatedRomSha1) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "translated code is for ROM SHA-1 %s, not %s: running this ROM through the "
                                    "interpreter\n",
                                    kTranslatedRomSha1, run.rom_sha1.c_str());
        runtime_select_native_program(&kNoTranslatedGame);
    }
    // The accepted file's bytes are the ones the scans saw last; an image
    // that came another way is scanned now, its driver search beside the
    // rest of the start-up.
    const bool scanned = scans.bytes != nullptr && scans.bytes == run.rom.data() && scans.size == run.rom.size();
    if (scanned && scans.drivers_searched) {
        std::promise<std::vector<gba::Mp2kSig>> found;
        found.set_value(std::move(scans.drivers));
        run.sound_driver_search = found.get_future();
    } else if (search_drivers) {
        const u8* image = run.rom.data();
        const u64 size = run.rom.size();
        run.sound_driver_search =
            korvane::platform::run_beside([image, size] { return search_sound_drivers(image, size); });
    }
    run.header = scanned ? std::move(scans.header) : gba::parse_rom(run.rom.data(), run.rom.size());
    if (!run.header.valid)
        return refuse(korvane::platform::LogCategory::kRuntime, "invalid ROM header: ", run.header.error);
    // Only files the whole start-up accepted are remembered for the next run.
    if (bios.remember) remember_asset_path(bios_spec, run.program_path, args.bios_path);
    if (rom.remember) remember_asset_path(rom_spec, run.program_path, args.rom_path);
    return kContinue;
}

int session_commit_mods(SessionRun& run) {
    Args& args = run.args;
    if (!args.quiet) {
        std::printf("bios_loaded sha1=%s size=%zu\n", run.bios.sha1_hex.c_str(), static_cast<size_t>(kBiosSize));
        std::printf("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                    run.rom_sha1.c_str(), run.rom.size(), run.header.title.c_str(), run.header.game_code.c_str(),
                    run.header.entry_target, gba::save_type_name(run.header.save_type),
                    run.header.save_signature.c_str());
        std::fflush(stdout);
    }
    if (run.mods_initialized) {
        std::string error;
        const KnownRomFile* known = run.rom_file.sha1.empty() ? nullptr : &run.rom_file;
        if (!mod_runtime_commit(args.rom_path, &error, known)) {
            return refuse(korvane::platform::LogCategory::kRuntime, "cannot launch with selected mods: ", error);
        }
        mod_runtime_activate_plugins();
        // Mods that change the ROM data run over the image before it boots.
        const ModNativeProgramProfile* profile = nullptr;
        const std::string stock_sha1 = run.rom_sha1;
        if (run.options.rom_data_hook != nullptr) {
            std::vector<u8> data(run.rom.begin(), run.rom.end());
            if (!mod_rom_data_internal::prepare(run.options, data, &run.rom_sha1, &error, &profile)) {
                return refuse(korvane::platform::LogCategory::kMods, "ROM data preparation failed: ", error);
            }
            run.rom = korvane::platform::FileBytes(std::move(data));
        }
        if (run.rom_sha1 != stock_sha1) {
            // The clock is there when the image that boots holds its marker.
            run.header.clock_marker = gba::has_clock_marker(run.rom.data(), run.rom.size());
            korvane::platform::log_line(korvane::platform::LogCategory::kMods, korvane::platform::LogLevel::kInfo,
                                        "prepared ROM data sha1=%s\n", run.rom_sha1.c_str());
        }
        if (!args.internal_resolution_set && gba_mod_internal_resolution() > 0) {
            args.internal_resolution = gba_mod_internal_resolution();
        }
        if (run.mod_view_driven) args.resize_view = gba_mod_adaptive_view_enabled() != 0;
        if (profile != nullptr) {
            runtime_select_native_program(profile->program);
            if (args.save_path.empty()) {
                args.save_path = std::filesystem::path(args.rom_path)
                                     .replace_extension(std::string(".") + profile->save_namespace + ".sav")
                                     .string();
            }
            korvane::platform::log_line(korvane::platform::LogCategory::kMods, korvane::platform::LogLevel::kInfo,
                                        "compiled native program=%s save=%s\n", profile->sha1, args.save_path.c_str());
        }
    }
    run.mod_cheats_enabled = mod_runtime_committed_cheat_count() != 0 && args.replay_diagnostic.empty();
    return kContinue;
}

int run_game(int argc, char** argv, const RunOptions& options) {
    ReturnGuard guard;
    reset_runtime_globals();
    SessionRun run(options, argc, argv);
    for (int (*stage)(SessionRun&) : {session_resolve_options, session_resolve_images, session_commit_mods,
                                      session_build_machine, session_prepare_loop, session_restore_state}) {
        const int code = stage(run);
        if (code != kContinue) return code;
    }
    session_run_loop(run);
    return session_shutdown(run);
}

}  // namespace korvane
