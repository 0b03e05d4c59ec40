// The launcher's entry: the picker self-test, the netplay hand-off, the
// window-size file, and one run of the window over the model.
#include "launcher/core/launcher_entry.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/core/launcher_boot_timing.h"
#include "launcher/core/launcher_file_picker.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model_init.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_settings_file.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launcher_backend.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/platform/log.h"

namespace {

// The program a relaunch asked for; emptied at the start of every run.
char g_last_relaunch_exe[512];

constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 880;
constexpr int kDimensionMin = 200;
constexpr int kDimensionMax = 16384;
constexpr std::size_t kSizeLineMax = 255;
constexpr const char* kSizeFileName = "launcher-window.ini";

bool dimension_ok(int value) { return value >= kDimensionMin && value <= kDimensionMax; }

// ---- The window-size file ----------------------------------------------------

// "launcher-window.ini" in config_path's folder (the working folder when the
// path has none); empty without a config path or when the name is too long.
std::string window_size_path(const RecompLauncherCConfig* config) {
    if (config == nullptr || config->config_path == nullptr || config->config_path[0] == '\0') return {};
    const std::string config_path = config->config_path;
    const std::size_t separator = config_path.find_last_of("/\\");
    const std::string folder = separator == std::string::npos ? std::string() : config_path.substr(0, separator + 1);
    if (folder.size() + 21 > 1024) return {};
    return folder + kSizeFileName;
}

struct WindowSize {
    int width = kDefaultWidth;
    int height = kDefaultHeight;
};

// The size the file holds; both dimensions fall back together when either
// is missing or invalid. A line longer than the file's lines may be counts
// as neither key, so its tail cannot pass for one.
WindowSize read_window_size(const std::string& path) {
    WindowSize size;
    if (path.empty()) return size;
    // Only a regular file: a pipe put there never holds the launcher's start.
    std::FILE* file = korvane::platform::open_regular_stream(path, nullptr, nullptr);
    if (file == nullptr) return size;
    int width = 0, height = 0;
    std::string line;
    bool too_long = false;
    const auto take_line = [&]() {
        if (!too_long) {
            if (line.rfind("logical_width=", 0) == 0) width = launcher_window_dimension(line.c_str() + 14);
            if (line.rfind("logical_height=", 0) == 0) height = launcher_window_dimension(line.c_str() + 15);
        }
        line.clear();
        too_long = false;
    };
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\0') c = 0x01;  // a stray byte like any other, so that it cannot end a value early
        if (line.size() < kSizeLineMax) {
            line.push_back(static_cast<char>(c));
        } else if (c != '\n') {
            too_long = true;
        }
        if (c == '\n') take_line();
    }
    take_line();
    std::fclose(file);
    if (dimension_ok(width) && dimension_ok(height)) {
        size.width = width;
        size.height = height;
    }
    return size;
}

// Replaces the file with the window's logical size; a failure stays silent.
void write_window_size(const std::string& path, const LauncherPlatform& platform) {
    if (path.empty() || !dimension_ok(platform.logical_width) || !dimension_ok(platform.logical_height)) return;
    char text[128];
    const int length = std::snprintf(text, sizeof text,
                                     "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                     platform.logical_width, platform.logical_height);
    korvane::platform::write_file_atomic(path, text, static_cast<u64>(length), nullptr);
}

// ---- The netplay hand-off ------------------------------------------------------

constexpr long kLaunchRecordMax = 4L * 1024 * 1024;

void fill_rom_out(char* rom_out, std::size_t rom_out_size, const char* path) {
    if (rom_out != nullptr && rom_out_size != 0) safe_copy(rom_out, rom_out_size, path);
}

// The record file's text; false (with the reason) when it cannot be used.
bool read_launch_record(const std::string& path, std::string* text, std::string* reason) {
    const std::string cannot_read = "cannot read the launch record " + path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *reason = cannot_read;
        return false;
    }
    std::FILE* file = korvane::platform::open_regular_stream(path, nullptr, nullptr);
    if (file == nullptr) {
        *reason = cannot_read;
        return false;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 1 || size > kLaunchRecordMax) {
        std::fclose(file);
        *reason = "the launch record " + path + " is empty or too large";
        return false;
    }
    text->assign(static_cast<std::size_t>(size), '\0');
    std::rewind(file);
    const bool whole = std::fread(text->data(), 1, text->size(), file) == text->size();
    std::fclose(file);
    if (!whole) *reason = cannot_read;
    return whole;
}

// "<record>.status": {"ok":true}, or {"ok":false,"why":"..."} with control
// bytes as spaces and quotes and backslashes escaped.
void write_launch_status(const std::string& record_path, bool ok, const std::string& reason) {
    std::string line = "{\"ok\":true}\n";
    if (!ok) {
        line = "{\"ok\":false,\"why\":\"";
        for (const char ch : reason) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte >= 0x01 && byte <= 0x1F) {
                line.push_back(' ');
                continue;
            }
            if (ch == '"' || ch == '\\') line.push_back('\\');
            line.push_back(ch);
        }
        line += "\"}\n";
    }
    korvane::platform::write_file_atomic(record_path + ".status", line.data(), line.size(), nullptr);
}

// Settles the match a lobby negotiated, without a window; "" on success,
// else why it could not.
std::string settle_launch_record(const std::string& record_path, const RecompLauncherCConfig* config,
                                 const char* rom_in, NetplayLaunchRecord* record) {
    const RecompLauncherCNetplayCallbacks* table = config != nullptr ? config->netplay : nullptr;
    if (table == nullptr || table->accept_launch_record == nullptr || table->launch_take == nullptr) {
        return "this build of the game cannot start a match it did not negotiate itself; update the game";
    }
    std::string text, reason;
    if (!read_launch_record(record_path, &text, &reason)) return reason;

    char refusal[512] = "";
    if (table->accept_launch_record(table->user_data, text.c_str(), refusal, static_cast<int>(sizeof refusal)) != 0) {
        refusal[sizeof refusal - 1] = '\0';
        return refusal[0] != '\0' ? std::string(refusal) : std::string("the game refused the launch record");
    }
    std::memset(record, 0, sizeof *record);
    if (table->launch_take(table->user_data, record) == 0 || record->ready == 0) {
        const char* error = table->last_error != nullptr ? table->last_error(table->user_data) : nullptr;
        std::string why = "the game could not settle the match";
        if (error != nullptr && error[0] != '\0') why += std::string(": ") + error;
        return why;
    }
    const RecompLauncherCModProvider* mods = config->mod_provider;
    if (mods != nullptr && mods->lobby_apply != nullptr &&
        mods->lobby_apply(mods->user_data, rom_in != nullptr ? rom_in : "") == 0) {
        return "the game's mods could not be cleared for the match";
    }
    return {};
}

int netplay_handoff(const std::string& record_path, RecompLauncherCSettings* settings,
                    const RecompLauncherCConfig* config, const char* rom_in, char* rom_out, std::size_t rom_out_size) {
    NetplayLaunchRecord record{};
    const std::string reason = settle_launch_record(record_path, config, rom_in, &record);
    if (!reason.empty()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "netplay handoff: %s\n", reason.c_str());
        write_launch_status(record_path, false, reason);
        return RECOMP_LAUNCHER_CLOSED;
    }
    if (config->netplay->launch_done != nullptr) config->netplay->launch_done(config->netplay->user_data);
    if (settings != nullptr) settings->netplay_launch = record;
    fill_rom_out(rom_out, rom_out_size, rom_in);
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "netplay handoff: %s -> session %u, slot %d\n", record_path.c_str(), record.session,
                                record.slot);
    write_launch_status(record_path, true, {});
    return RECOMP_LAUNCHER_PLAY;
}

// ---- One window run ------------------------------------------------------------

// Loads the model and its bindings for the config (or a bare launcher).
void load_model(LauncherModel* model, LauncherPlatform* platform, RecompLauncherCSettings* settings,
                const RecompLauncherCConfig* config, const char* rom_in) {
    if (config == nullptr) {
        launcher_settings_load(settings, nullptr);
        launcher_model_init(model, settings, nullptr, rom_in);
        model->profile_is_snes = 0;
        launcher_binds_load(model, nullptr, nullptr);
        return;
    }
    launcher_platform_set_icon(platform, config->icon_path);
    if (config->opened_in_game == 0) launcher_settings_load(settings, config);
    launcher_model_init(model, settings, config, rom_in);
    model->profile_is_snes = lps_streq_ci(config->system_name, "SUPER NINTENDO") ? 1 : 0;
    launcher_binds_load(model, config->config_path, config->keybinds_path);
}

int run_window(const char* title, RecompLauncherCSettings* settings, const RecompLauncherCConfig* config,
               const char* rom_in, char* rom_out, std::size_t rom_out_size) {
    launcher_boot_timing_mark("lyx:run_window:enter");
    const std::string size_path = window_size_path(config);
    const WindowSize size = read_window_size(size_path);

    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title != nullptr ? title : "Launcher", size.width, size.height)) {
        return RECOMP_LAUNCHER_NOT_SHOWN;
    }
    const auto model = std::make_unique<LauncherModel>();
    load_model(model.get(), &platform, settings, config, rom_in);
    const RecompLauncherCSettings before = model->settings;
    launcher_boot_timing_mark("lyx:model+binds_ready");

    LauncherTheme theme{};
    launcher_theme_by_name(&theme, config != nullptr ? config->theme : nullptr);
    const int action = launcher_backend_run(&platform, model.get(), &theme);
    // A preparation job still running when the front end returns is stopped
    // and waited for: its worker must not outlive the model it reports to.
    launcher_model_stop_job(model.get());

    write_window_size(size_path, platform);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("lyx:platform_closed");

    if (model->no_commit != 0) return RECOMP_LAUNCHER_DISCARDED;
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, &before, config);

    if (action == LAUNCHER_ACTION_PLAY || action == LAUNCHER_ACTION_RELAUNCH) {
        const char* image = launcher_model_effective_rom_path(model.get());
        fill_rom_out(rom_out, rom_out_size, image[0] != '\0' ? image : rom_in);
        if (action == LAUNCHER_ACTION_PLAY) return RECOMP_LAUNCHER_PLAY;
        safe_copy(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->built_game_path);
        return RECOMP_LAUNCHER_RELAUNCH;
    }
    if (settings != nullptr) std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
    return RECOMP_LAUNCHER_CLOSED;
}

}  // namespace

extern "C" int launcher_window_dimension(const char* text) {
    if (text == nullptr) return 0;
    int value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (value > kDimensionMax) return 0;  // already too large; stops before it can overflow
        value = value * 10 + (*at - '0');
    }
    if (at == text) return 0;
    for (; *at != '\0'; ++at) {
        if (*at != ' ' && *at != '\t' && *at != '\r' && *at != '\n') return 0;
    }
    return dimension_ok(value) ? value : 0;
}

namespace {

int window_run(const char* title, RecompLauncherCSettings* settings, const RecompLauncherCConfig* config,
               void* reserved, const char* rom_in, char* rom_out, size_t rom_out_size) {
    (void)reserved;
    g_last_relaunch_exe[0] = '\0';
    if (launcher_file_picker_selftest() != 0) return RECOMP_LAUNCHER_NOT_SHOWN;

    const char* launch = korvane::platform::env_raw("RECOMP_NETPLAY_LAUNCH", korvane::platform::EnvEmpty::kIsUnset);
    if (launch != nullptr) {
        const std::string record_path = launch;
        // Programs started from here must not take the record up again.
        korvane::platform::env_unset("RECOMP_NETPLAY_LAUNCH");
        return netplay_handoff(record_path, settings, config, rom_in, rom_out, rom_out_size);
    }
    return run_window(title, settings, config, rom_in, rom_out, rom_out_size);
}

void window_set_preserve_sdl(int preserve_sdl) { launcher_platform_set_quit_sdl(preserve_sdl == 0); }

const RecompLauncherWindow kLauncherWindow{window_run, window_set_preserve_sdl};
const RecompLauncherWindow* g_launcher_window = &kLauncherWindow;

}  // namespace

extern "C" void recomp_launcher_set_window(const RecompLauncherWindow* window) {
    g_launcher_window = window != nullptr ? window : &kLauncherWindow;
}

extern "C" int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                                          const RecompLauncherCConfig* config, void* reserved, const char* rom_in,
                                          char* rom_out, size_t rom_out_size) {
    return g_launcher_window->run_window(title, settings, config, reserved, rom_in, rom_out, rom_out_size);
}

extern "C" void recomp_launcher_set_preserve_sdl(int preserve_sdl) { g_launcher_window->set_preserve_sdl(preserve_sdl); }

extern "C" int recomp_launcher_relaunch_exe(char* buf, size_t size) {
    if (buf == nullptr || size == 0 || g_last_relaunch_exe[0] == '\0') return 0;
    safe_copy(buf, size, g_last_relaunch_exe);
    return 1;
}
