#include "launcher/core/launcher_model_init.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_password.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/settings_table.h"
#include "src/platform/env.h"
#include "src/platform/log.h"
#include "src/platform/files.h"

namespace {

using Config = RecompLauncherCConfig;
using Settings = RecompLauncherCSettings;

// Player 1's default keys for the first twelve buttons, in button order.
constexpr const char* kP1Defaults[] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
constexpr const char* kInitUnbound = "(unbound)";

constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int32_t kInterpRates[] = {0, 90, 120, 144, 165, 240};

template <typename T, std::size_t N>
bool one_of(T value, const T (&list)[N]) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

uint8_t flag(int32_t value) { return value != 0 ? 1 : 0; }
// A clamp that tolerates an empty range (upper below lower gives lower).
int32_t clamp_range(int32_t value, int32_t lower, int32_t upper) {
    return std::max(lower, std::min(value, upper));
}

// The process's code set is asked once: paths reach the platform as bytes,
// so a locale that is not UTF-8 may fail to open names outside ASCII.
void warn_code_set_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string code_set = korvane::platform::user_code_set();
        if (code_set == "UTF-8") return;
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kError,
                                    "process code set is %s, not UTF-8; paths with non-ASCII characters may not open\n",
                                    code_set.empty() ? "unknown" : code_set.c_str());
    });
}

// A list and its count are kept only together.
template <typename T>
void copy_list(const T* list, int32_t count, const T*& out_list, int32_t& out_count) {
    const bool kept = list != nullptr && count >= 1;
    out_list = kept ? list : nullptr;
    out_count = kept ? count : 0;
}

void copy_description(LauncherModel& m, const Config& c) {
    m.title = c.title != nullptr ? c.title : "Unknown Game";
    m.subtitle = c.subtitle != nullptr ? c.subtitle : "";
    m.system_name = c.system_name;
    m.rom_cache_path = c.rom_cache_path;
    m.widescreen_offered = flag(c.widescreen_offered);
    m.msu1_offered = flag(c.msu1_offered);
    m.msu1_note = c.msu1_note;
    m.msu1_patch_path = c.msu1_patch_path;
    m.save_offered = flag(c.save_path != nullptr || c.save_path_fn != nullptr);
    m.save_path = c.save_path;
    m.app_id = c.app_id;
    m.app_name = c.app_name != nullptr ? c.app_name : m.title;
    m.app_description = c.app_description;
    m.icon_ico_path = c.icon_ico_path;
    m.icon_png_path = c.icon_png_path;
    m.install_dir = c.install_dir;
    m.save_path_fn = c.save_path_fn;
    m.save_path_user = c.save_path_user;
    m.solar_offered = flag(c.solar_offered);
    m.opened_in_game = flag(c.opened_in_game);
    m.launcher_hotkey_offered = flag(c.launcher_hotkey_offered);
    m.integer_scale_offered = flag(c.integer_scale_offered);
    m.hdpack_offered = flag(c.hdpack_offered);
    m.password_text_path = c.password_text_path;
    m.password_title = c.password_title;
    m.password_save_path = c.password_save_path;
    m.password_label = c.password_label;
    m.password_save_size = c.password_save_size;
    m.password_record_offset = c.password_record_offset;
    m.zapper_offered = flag(c.zapper_offered);
    m.disc_inspect_fn = c.disc_inspect_fn;
    m.sbi_fn = c.sbi_fn;
    m.memcard_service = c.memcard_service;
    m.memcard_fn = c.memcard_fn;
    m.bios_verify_fn = c.bios_verify_fn;
    m.bios_verify_ex_fn = c.bios_verify_ex_fn;
    m.bios_verify_user = c.bios_verify_user;
    m.setup_persist_by_host = flag(c.setup_persist_by_host);
    m.setup_persist_fn = c.setup_persist_fn;
    m.setup_persist_discs_fn = c.setup_persist_discs_fn;
    m.setup_persist_user = c.setup_persist_user;

    m.setup_offered = flag(c.setup_offered);
    if (m.setup_offered != 0) {
        m.prepare_disc_fn = c.prepare_disc_fn;
        m.prepare_disc_progress_fn = c.prepare_disc_progress_fn;
        m.bios_prepare_fn = c.bios_prepare_fn;
        m.bios_prepare_title = c.bios_prepare_title;
        m.bios_prepare_note = c.bios_prepare_note;
        m.bios_prepare_button = c.bios_prepare_button;
        m.bios_prepare_status = c.bios_prepare_status;
        m.bios_prepare_done_text = c.bios_prepare_done_text;
        m.rebuild_fn = c.rebuild_fn;
        m.pgo_fn = c.pgo_fn;
        m.fmv_timing_fn = c.fmv_timing_fn;
        m.prepare_disc_button = c.prepare_disc_button;
        m.prepare_disc_note = c.prepare_disc_note;
        m.prepare_disc_title = c.prepare_disc_title;
        m.prepare_disc_status = c.prepare_disc_status;
        m.prepare_disc_done_text = c.prepare_disc_done_text;
        m.rebuild_status = c.rebuild_status;
        m.rebuild_done_text = c.rebuild_done_text;
        m.pgo_status = c.pgo_status;
        m.pgo_done_text = c.pgo_done_text;
        m.fmv_timing_status = c.fmv_timing_status;
        m.fmv_timing_done_text = c.fmv_timing_done_text;
        m.prepare_uses_chosen_image = flag(c.prepare_uses_chosen_image);
        m.rebuild_after_prepare = flag(c.rebuild_after_prepare);
        m.relaunch_after_build = flag(c.relaunch_after_build);
        m.setup_requires_build = flag(c.setup_requires_build);
        m.toolchain_required = flag(c.toolchain_required);
    }
    m.toolchain_ready_fn = c.toolchain_ready_fn;
    m.toolchain_ensure_fn = c.toolchain_ensure_fn;
    m.toolchain_version_fn = c.toolchain_version_fn;
    m.toolchain_status_fn = c.toolchain_status_fn;

    m.boxart_path = c.boxart_path;
    m.tpak_ports = clamp_range(c.tpak_ports, 0, 4);
    m.tpak_inspect_fn = c.tpak_inspect_fn;
    m.audio_device_labels = c.audio_device_labels;
    m.audio_device_count = c.audio_device_count;
    m.renderer_labels = c.renderer_labels;
    m.renderer_count = c.renderer_count;
    m.renderer_ids = c.renderer_ids;
    m.renderer_note = c.renderer_note;
    m.internal_resolution_labels = c.internal_resolution_labels;
    m.internal_resolution_values = c.internal_resolution_values;
    m.internal_resolution_count = c.internal_resolution_count;
    m.internal_resolution_note = c.internal_resolution_note;
    m.render_pipeline_offered = flag(c.render_pipeline_offered);
    m.smooth_motion_hidden = flag(c.smooth_motion_hidden);
    m.linear_filter_hidden = flag(c.linear_filter_hidden);
    m.binds_section_hidden = flag(c.binds_section_hidden);
    m.mouse_offered = flag(c.mouse_offered);
    m.gyro_offered = flag(c.gyro_offered);
    m.sharp_filter_offered = flag(c.sharp_filter_offered);
    m.affine_filter_offered = flag(c.affine_filter_offered);
    m.frame_blend_offered = flag(c.frame_blend_offered);
    m.run_ahead_offered = flag(c.run_ahead_offered);
    m.shader_offered = flag(c.shader_offered);
    m.netplay = c.netplay;
    m.netplay_enabled = flag(c.netplay_enabled != 0 && c.netplay != nullptr);
    m.netplay_view_fn = c.netplay_view_fn;
    if (c.netplay != nullptr && c.netplay_view_labels != nullptr) {
        m.netplay_view_labels = c.netplay_view_labels;
        m.netplay_view_count = clamp_range(c.netplay_view_count, 0, 16);
    }
    m.mod_provider = c.mod_provider;
    m.mods_dir = c.mod_provider != nullptr ? c.mods_dir : nullptr;

    m.rom_patch_offered = flag(c.rom_patch_offered);
    m.rom_patch_note = c.rom_patch_note;
    m.rom_patch_cache_dir = c.rom_patch_cache_dir;
    m.rom_patch_expected_sha1 = c.rom_patch_expected_sha1;

    m.aspect_labels = c.aspect_labels;
    m.aspect_label_count = c.aspect_label_count;
    m.aspect_labels_offered = flag(c.aspect_labels_offered);
    m.aspect_row_label = c.aspect_row_label;
    m.aspect_row_badge = c.aspect_row_badge;
    m.adaptive_view_offered = flag(c.adaptive_view_offered);
    m.display_layout_labels = c.display_layout_labels;
    m.display_layout_count = c.display_layout_count;
    m.assist_offered = flag(c.assist_offered);
    m.assist_note = c.assist_note;
    m.virtual_stylus_offered = flag(c.virtual_stylus_offered);
    m.model_bindings = flag(c.model_bindings);
    m.assist_bindings = c.assist_bindings;
    m.assist_count = clamp_range(c.assist_count, 0, 16);
    m.assist_combo_index = c.assist_combo_index >= 1 && c.assist_combo_index <= m.assist_count ? c.assist_combo_index - 1 : -1;
    m.credits_text = c.credits_text;
    m.fast_forward_min = c.fast_forward_min < 1 ? 2 : c.fast_forward_min;
    m.fast_forward_max = std::max(c.fast_forward_max, m.fast_forward_min);
    m.assist_columns = c.assist_columns >= 1 && c.assist_columns <= 1000 ? c.assist_columns : 1;
    m.players = c.max_players == 0 ? 2 : clamp_range(c.max_players, 1, LAUNCHER_MAX_PLAYERS);
    m.memcard_slots = c.memcard_slots;

    m.rom_crc32 = c.rom_crc32;
    m.rom_crc32_set = c.rom_crc32_set;
    m.rom_sha256 = c.rom_sha256;
    m.rom_sha256_count = c.rom_sha256_count;
    m.rom_sha1_list = c.rom_sha1_list;
    m.rom_sha1_count = c.rom_sha1_count;
    copy_list(c.rom_variants, c.rom_variant_count, m.rom_variants, m.rom_variant_count);
    m.rom_requirement_note = c.rom_requirement_note;
    m.rom_unverifiable_note = c.rom_unverifiable_note;
    m.rom_identify_fn = c.rom_identify_fn;
    m.rom_identify_user = c.rom_identify_user;

    m.sources_offered = flag(c.sources_offered);
    m.pad_modes_offered = flag(c.pad_modes_offered);
    m.default_pad_mode = clamp_range(c.default_pad_mode, 0, 2);
    m.tpak_offered = flag(c.tpak_offered);
    m.aspect_mask = c.aspect_mask;
    m.window_size_offered = flag(c.window_size_offered);
    m.renderer_offered = flag(c.renderer_offered);
    m.supersampling_offered = flag(c.supersampling_offered);
    m.automatic_quality_offered = flag(c.automatic_quality_offered);
    m.antialiasing_offered = flag(c.antialiasing_offered);
    m.texture_filter_offered = flag(c.texture_filter_offered);
    if (c.texture_filter_count >= 1) {
        // The setting rules tell a counted list without values from no list.
        m.texture_filter_labels = c.texture_filter_labels;
        m.texture_filter_values = c.texture_filter_values;
        m.texture_filter_count = c.texture_filter_count;
    }
    m.fmv_filter_offered = flag(c.fmv_filter_offered);
    m.screen_kind_offered = flag(c.screen_kind_offered);
    m.scanlines_offered = flag(c.scanlines_offered);
    copy_list(c.rom_patterns, c.rom_pattern_count, m.rom_patterns, m.rom_pattern_count);
    m.rom_filter_label = c.rom_filter_label;
    m.frame_interp_offered = flag(c.frame_interp_offered);
    m.spu_hq_offered = flag(c.spu_hq_offered);
    m.rewind_offered = flag(c.rewind_offered);
    m.vsync_offered = flag(c.vsync_offered);
    m.vsync_mode4_offered = flag(c.vsync_mode4_offered);
    m.skip_fmv_offered = flag(c.skip_fmv_offered);
    m.bios_required = flag(c.bios_required);
    m.bios_name = c.bios_name;
    copy_list(c.bios_patterns, c.bios_pattern_count, m.bios_patterns, m.bios_pattern_count);
    m.bios_filter_label = c.bios_filter_label;
    m.deadzone_offered = flag(c.deadzone_offered);
    m.identity_offered = flag(c.identity_offered);
    m.identity_note = c.identity_note;
    m.media_noun = c.media_noun != nullptr ? c.media_noun : "ROM";
    m.language_labels = c.language_labels;
    m.language_count = c.language_count;

    if (c.discs != nullptr) {
        int32_t count = 0;
        const int32_t limit = clamp_range(c.disc_count, 0, 8);
        while (count < limit && is_set(c.discs[count].default_path)) ++count;
        m.discs = count > 0 ? c.discs : nullptr;
        m.disc_count = count;
    }

    m.rom_preselected = flag(c.rom_preselected);
    m.artwork_dir = c.artwork_dir;
    m.quick_mods_offered = flag(c.quick_mods_offered);
}

void copy_default_description(LauncherModel& m) {
    m.title = "Unknown Game";
    m.subtitle = "";
    m.app_name = m.title;
    m.media_noun = "ROM";
    m.players = 2;
    m.assist_combo_index = -1;
    m.fast_forward_min = 2;
    m.fast_forward_max = 2;
    m.assist_columns = 1;
}

void repair_core_settings(LauncherModel& m) {
    Settings& s = m.settings;
    if (s.netplay_view < 0 || s.netplay_view >= m.netplay_view_count) s.netplay_view = 0;
    m.disc_index = m.disc_count > 0 ? clamp_range(s.disc_number - 1, 0, m.disc_count - 1) : -1;
    lm_repair_rewind_settings(&s);
    if (m.rom_patch_offered == 0) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    } else {
        s.rom_patch_enabled = flag(s.rom_patch_enabled != 0 && s.rom_patch_path[0] != '\0');
    }
    s.rom_patch_source[0] = '\0';
    s.rom_patch_sha1[0] = '\0';
    s.rom_patch_crc32[0] = '\0';
    s.fast_forward_mode = flag(s.fast_forward_mode);
    s.assist_fast_forward_multiplier = s.assist_fast_forward_multiplier < 1
                                           ? m.fast_forward_min
                                           : clamp_range(s.assist_fast_forward_multiplier, m.fast_forward_min,
                                                         m.fast_forward_max);
}

void take_assist_defaults(LauncherModel& m, const Config* c) {
    Settings& s = m.settings;
    if (c != nullptr && c->assist_default_keys != nullptr && c->assist_default_pads != nullptr) {
        std::memcpy(m.assist_default_keys, c->assist_default_keys, sizeof m.assist_default_keys);
        std::memcpy(m.assist_default_pads, c->assist_default_pads, sizeof m.assist_default_pads);
        for (int32_t i = 0; i < m.assist_count; ++i) {
            if (s.assist_keys[i] == 0) s.assist_keys[i] = m.assist_default_keys[i];
            if (s.assist_pads[i] == 0) s.assist_pads[i] = m.assist_default_pads[i];
        }
    } else {
        std::memcpy(m.assist_default_keys, s.assist_keys, sizeof m.assist_default_keys);
        std::memcpy(m.assist_default_pads, s.assist_pads, sizeof m.assist_default_pads);
    }
}

void repair_filters(LauncherModel& m) {
    Settings& s = m.settings;
    if (m.sharp_filter_offered != 0) {
        s.linear_filter = flag(s.linear_filter);
        s.sharp_filter = s.linear_filter != 0 ? 0 : flag(s.sharp_filter);
    }
    if (m.frame_blend_offered != 0) s.frame_blend = flag(s.frame_blend);
    if (m.run_ahead_offered != 0) s.run_ahead = clamp_range(s.run_ahead, 0, 4);
}

void take_netplay_names(LauncherModel& m) {
    LauncherNetplayState& n = m.netplay_state;
    const RecompLauncherCNetplayCallbacks* table = m.netplay;
    if (table != nullptr) {
        if (m.settings.netplay_name[0] == '\0' && table->player_name != nullptr) {
            safe_copy(m.settings.netplay_name, sizeof m.settings.netplay_name, table->player_name(table->user_data));
        }
        if (table->server_url != nullptr) safe_copy(n.server, sizeof n.server, table->server_url(table->user_data));
    }
    safe_copy(n.host_port, sizeof n.host_port, "7777");
    safe_copy(n.join_port, sizeof n.join_port, "7777");
    safe_copy(n.public_address, sizeof n.public_address, "Detecting...");
    safe_copy(n.local_address, sizeof n.local_address, "127.0.0.1");
    if (m.settings.netplay_name[0] != '\0') {
        std::snprintf(n.room_name, sizeof n.room_name, "%.55s's Lobby", m.settings.netplay_name);
    }
    n.player_limit = 6;
    m.np_max_players = 2;
    m.np_rollback = 1;
    m.np_input_delay = 2;
    m.np_input_prediction = 6;
    n.room_count = 10;
    n.public_room = 1;
    n.selected_room = -1;
    n.selected_player = 0;
}

void repair_pad_modes(LauncherModel& m) {
    if (m.sources_offered == 0) return;
    Settings& s = m.settings;
    const LauncherSystemProfile* p = m.profile;
    const bool listed = p->pad_modes != nullptr && p->pad_mode_count > 0;
    for (int player = 0; player < LAUNCHER_MAX_PLAYERS; ++player) {
        int32_t& mode = s.pad_mode[player];
        if (m.pad_modes_offered == 0) {
            mode = m.default_pad_mode;
        } else if (listed) {
            bool known = false;
            for (int32_t i = 0; i < p->pad_mode_count; ++i) known = known || p->pad_modes[i].id == mode;
            if (!known) mode = p->pad_modes[0].id;
        } else {
            if (mode == 0) mode = 1;
            if (s.player_source[player] == 1) mode = 2;
        }
    }
}

void repair_aspect(LauncherModel& m) {
    int32_t& index = m.settings.aspect_index;
    if (m.aspect_labels != nullptr && m.aspect_label_count > 0) {
        index = clamp_range(index, 0, m.aspect_label_count - 1);
        return;
    }
    if (m.aspect_mask == 0) return;
    index = clamp_range(index, 0, 2);
    if ((m.aspect_mask & (1 << index)) == 0) index = (m.aspect_mask & 2) != 0 && index != 1 ? 1 : 0;
}

void repair_display(LauncherModel& m) {
    Settings& s = m.settings;
    repair_aspect(m);
    s.display_layout = m.display_layout_labels != nullptr && m.display_layout_count > 0
                           ? clamp_range(s.display_layout, 0, m.display_layout_count - 1)
                           : 0;
    if (m.window_size_offered != 0 && !one_of(s.window_width, kWindowWidths)) s.window_width = 960;
    if (m.supersampling_offered != 0) {
        s.supersampling = clamp_range(s.supersampling, 1, 4);
        if (m.internal_resolution_values != nullptr && m.internal_resolution_count > 0) {
            const int32_t* begin = m.internal_resolution_values;
            const int32_t* end = begin + m.internal_resolution_count;
            if (std::find(begin, end, s.internal_resolution) == end) s.internal_resolution = begin[0];
        }
    }
    if (m.screen_kind_offered != 0) {
        const int32_t kinds = m.profile->screen_kind_count > 0 ? m.profile->screen_kind_count : 4;
        s.screen = clamp_range(s.screen, 0, kinds - 1);
    }
    if (m.texture_filter_offered != 0) s.texture_filter = launcher_model_normalize_texture_filter(&m, s.texture_filter);
    if (m.fmv_filter_offered != 0 && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
}

void repair_timing_and_input(LauncherModel& m) {
    Settings& s = m.settings;
    if (m.frame_interp_offered != 0 && !one_of(s.interp_fps, kInterpRates)) s.interp_fps = 0;
    if (m.vsync_offered != 0) {
        const int32_t top = m.vsync_mode4_offered != 0 ? 4 : 3;
        if (s.vsync < 1 || s.vsync > top) s.vsync = 1;
    }
    if (m.language_labels != nullptr && m.language_count > 0) s.language = clamp_range(s.language, 0, m.language_count - 1);
    if (m.deadzone_offered != 0) {
        const int32_t deadzone = clamp_range(s.deadzone[0], 0, 50);
        s.deadzone[0] = deadzone - deadzone % 5;
        s.deadzone[1] = s.deadzone[0];
    }
    if (m.mouse_offered != 0) {
        if (!(s.mouse_sensitivity > 0.0f)) {
            s.player_source[0] = 1;
            s.mouse_source = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (m.gyro_offered != 0) {
        // The table counts the sensitivity in hundredths.
        const korvane_seam::LauncherRange range = korvane_seam::launcher_range("gyro_sensitivity");
        s.gyro_sensitivity = s.gyro_sensitivity > 0.0f
                                 ? std::clamp(s.gyro_sensitivity, static_cast<float>(range.low) / 100.0f,
                                              static_cast<float>(range.high) / 100.0f)
                                 : static_cast<float>(range.otherwise) / 100.0f;
    }
    if (m.profile->ws_cells_offered != 0) s.ws_cells = s.ws_cells == 0 ? 8 : clamp_range(s.ws_cells, 1, 16);
}

bool opens_for_reading(const char* path) {
    if (!is_set(path)) return false;
    // A pipe or a device is no image: refused, never waited on.
    korvane::platform::ReadResult result;
    std::FILE* file = korvane::platform::open_regular_stream(path, &result, nullptr);
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// The given image when it opens, else the one the cache files remember,
// else the given one (judged unreadable).
void select_game_image(LauncherModel& m, const char* rom_in) {
    if (m.rom_preselected != 0 || opens_for_reading(rom_in)) {
        launcher_model_set_rom(&m, rom_in);
        return;
    }
    const char* cache = is_set(m.rom_cache_path) ? m.rom_cache_path : "rom.cfg";
    char remembered[sizeof m.rom_path];
    const bool found = lm_try_cached_rom_name(cache, remembered, sizeof remembered) ||
                       (!lm_same_cache_name(cache, "rom.cfg") &&
                        lm_try_cached_rom_name("rom.cfg", remembered, sizeof remembered)) ||
                       (!lm_same_cache_name(cache, "disc.cfg") &&
                        lm_try_cached_rom_name("disc.cfg", remembered, sizeof remembered));
    launcher_model_set_rom(&m, found ? remembered : rom_in);
}

// A match the lobby already settled: the launcher opens on the netplay page
// with the host's text and the client's player limit.
void open_pending_launch(LauncherModel& m, const RecompLauncherCConfig* config) {
    const RecompLauncherCNetplayCallbacks* table = m.netplay;
    if (config == nullptr || config->netplay_launch_pending == 0 || m.netplay_enabled == 0 || table == nullptr ||
        table->launch_pending == nullptr || table->launch_pending(table->user_data) == 0) {
        return;
    }
    if (m.netplay_view_active == 0) {
        m.netplay_view_active = 1;
        if (m.netplay_view_fn != nullptr) m.netplay_view_fn(1, LAUNCHER_VIEW_NETPLAY);
    }
    m.view = LAUNCHER_VIEW_NETPLAY;
    LauncherNetplayState& n = m.netplay_state;
    safe_copy(n.launch_text, sizeof n.launch_text, config->netplay_launch_text);
    if (table->room_size != nullptr) {
        const int limit = table->room_size(table->user_data);
        n.player_limit = limit < 2 ? 6 : limit;
    }
}

void reset_screen_state(LauncherModel& m) {
    m.view = 0;
    m.config_player = 0;
    m.setup_open = 0;
    m.setup_step = 1;
    m.setup_marks = 0;
    m.toolchain_ready = 0;
    m.toolchain_update_available = 0;
    m.toolchain_update_skipped = 0;
    m.toolchain_download = 0;
    m.toolchain_zip_path[0] = '\0';
    m.toolchain_installed_version[0] = '\0';
    m.toolchain_latest_version[0] = '\0';
    m.bios_confirm_open = 0;
    m.bios_confirm_from_setup = 0;
    m.bios_play_prompt_open = 0;
    m.pgo_confirm_open = 0;
    m.fmv_timing_confirm_open = 0;
    m.job_pulse = 0.0f;
    m.job_progress = -1.0f;
    m.job_title[0] = '\0';
    m.job_detail[0] = '\0';
    m.status_text[0] = '\0';
}

void clear_tool_callbacks(LauncherModel& m) {
    m.toolchain_ready_fn = nullptr;
    m.toolchain_ensure_fn = nullptr;
    m.toolchain_version_fn = nullptr;
    m.toolchain_status_fn = nullptr;
}

void check_toolchain(LauncherModel& m) {
    m.toolchain_ready = flag(m.toolchain_ready_fn != nullptr && m.toolchain_ready_fn() != 0);
    if (m.toolchain_ready == 0 && m.toolchain_status_fn != nullptr) {
        safe_copy(m.job_detail, sizeof m.job_detail, m.toolchain_status_fn());
    }
    if (m.toolchain_version_fn != nullptr) {
        m.toolchain_version_fn(m.toolchain_installed_version, sizeof m.toolchain_installed_version,
                               m.toolchain_latest_version, sizeof m.toolchain_latest_version);
        m.toolchain_installed_version[sizeof m.toolchain_installed_version - 1] = '\0';
        m.toolchain_latest_version[sizeof m.toolchain_latest_version - 1] = '\0';
    }
    const bool newer = m.toolchain_installed_version[0] != '\0' && m.toolchain_latest_version[0] != '\0' &&
                       std::strcmp(m.toolchain_installed_version, m.toolchain_latest_version) != 0;
    m.toolchain_update_available = flag(m.toolchain_ready != 0 && newer);
    // Step 0 installs or updates the tools; step 1 is the BIOS and disc.
    m.setup_step = m.toolchain_ready == 0 || m.toolchain_update_available != 0 ? 0 : 1;
}

void fill_binding_texts(LauncherModel& m) {
    const int32_t buttons = clamp_range(m.profile != nullptr ? m.profile->pad_button_count : 12, 0, LAUNCHER_MAX_PAD_BUTTONS);
    for (int32_t b = 0; b < buttons; ++b) {
        safe_copy(m.key_text[0][b], LAUNCHER_BINDING_TEXT, b < 12 ? kP1Defaults[b] : kInitUnbound);
        safe_copy(m.key_text[1][b], LAUNCHER_BINDING_TEXT, kInitUnbound);
        safe_copy(m.pad_text[0][b], LAUNCHER_BINDING_TEXT, kInitUnbound);
        safe_copy(m.pad_text[1][b], LAUNCHER_BINDING_TEXT, kInitUnbound);
    }
    for (auto& text : m.hotkey_text) text[0] = '\0';
}

}  // namespace

extern "C" void launcher_model_init(LauncherModel* model, const RecompLauncherCSettings* settings,
                                    const RecompLauncherCConfig* config, const char* rom_in) {
    if (model == nullptr) return;
    LauncherModel& m = *model;
    std::memset(&m, 0, sizeof m);
    warn_code_set_once();

    if (config != nullptr) {
        copy_description(m, *config);
    } else {
        copy_default_description(m);
    }
    if (settings != nullptr) m.settings = *settings;

    repair_core_settings(m);
    take_assist_defaults(m, config);
    repair_filters(m);
    std::memset(&m.settings.netplay_launch, 0, sizeof m.settings.netplay_launch);
    take_netplay_names(m);
    if (config != nullptr && config->defaults != nullptr) {
        m.defaults = *config->defaults;
        m.has_defaults = 1;
    }
    m.settings.adaptive_view = m.adaptive_view_offered != 0 ? flag(m.settings.adaptive_view) : 0;
    for (int32_t& inserted : m.settings.memcard_inserted) inserted = inserted >= 0 ? 1 : 0;

    m.profile = launcher_system_profile_for(config);
    m.players = launcher_system_profile_players(m.profile, m.players);
    repair_pad_modes(m);
    for (int port = 0; port < 4; ++port) lm_inspect_tpak(&m, port);
    repair_display(m);
    launcher_model_apply_renderer_settings(&m);
    repair_timing_and_input(m);

    select_game_image(m, rom_in);
    launcher_model_password_reload(&m);
    if (m.memcard_fn != nullptr) {
        for (int slot = 0; slot < 2; ++slot) lm_inspect_memcard(&m, slot);
    }

    reset_screen_state(m);
    if (m.toolchain_required == 0) clear_tool_callbacks(m);
    launcher_model_refresh_bios_status(&m);
    open_pending_launch(m, config);

    if (m.setup_offered != 0) {
        const bool bios_unusable = launcher_model_bios_missing(&m) && !launcher_model_bios_prepare_available(&m);
        const bool forced = config != nullptr && config->setup_forced != 0;
        if (m.rom_selected == 0 || std::strcmp(m.rom_size_text, "--") == 0 || bios_unusable || forced) m.setup_open = 1;
    }
    if (m.toolchain_required != 0) check_toolchain(m);
    fill_binding_texts(m);
}

extern "C" void launcher_model_commit(LauncherModel* model, RecompLauncherCSettings* out) {
    if (model == nullptr) return;
    if (out != nullptr) *out = model->settings;
    lm_persist_cart_rom(model);
}
