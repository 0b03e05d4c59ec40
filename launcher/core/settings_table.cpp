#include "launcher/core/settings_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "launcher/core/launcher_profile.h"
#include "launcher/core/screen_tokens.h"
#include "src/runtime/host/window_settings_file.h"

namespace korvane_seam {
namespace {

using F = SettingForm;
using R = SettingRange;
using C = SeamConfig;

constexpr i32 kNoLow = 0, kNoHigh = 0;

// [Launcher] first: the launcher profile's 27 keys in the order it writes
// them, then the game window's own keys (which the profile keeps as it finds
// them); then [Audio] and [Solar].
const SettingRow kRows[] = {
    {"Launcher", "scale", F::kInteger, R::kClamp, 1, 8, "3", "Window scale", "display.window_scale", "--scale", {}, &C::scale, nullptr, {1, 6, 1}},
    {"Launcher", "fullscreen", F::kInteger, R::kDefault, 0, 2, "0", "Fullscreen", "display.fullscreen", "--fullscreen", {}, &C::fullscreen},
    {"Launcher", "linear_filter", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", "Scaling filter", "graphics.linear_filter", "--linear-filter", "sharp_filter", &C::linear_filter},
    {"Launcher", "integer_scale", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "0", "Integer scaling", "graphics.integer_scale", "--integer-scale", {}, &C::integer_scale},
    {"Launcher", "scanlines", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "0", "Scanlines", "graphics.scanlines", "--scanlines", "scanline_strength", &C::scanlines},
    {"Launcher", "scanline_strength", F::kPercent, R::kAsRead, kNoLow, kNoHigh, "35", "Scanline strength", "graphics.scanline_strength", "--scanline-strength", "scanlines", &C::scanline_strength, nullptr, {1, 100, 50}},
    {"Launcher", "sharp_filter", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "-1", "Scaling filter", "graphics.sharp_filter", "--sharp-filter", "linear_filter", &C::sharp_filter},
    {"Launcher", "affine_filter", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "-1", "Affine background smoothing", {}, "--affine-filter", {}, &C::affine_filter},
    {"Launcher", "screen", F::kScreen, R::kDefault, 0, 4, "raw", "Screen model", "graphics.color_correction", "--screen", {}, &C::screen},
    {"Launcher", "volume", F::kInteger, R::kClamp, 0, 100, "100", "Volume", "audio.volume", "--volume", {}, &C::volume},
    {"Launcher", "audio_freq", F::kInteger, R::kDefault, 8000, 96000, "48000", "Sample rate", {}, "--audio-freq", {}, &C::audio_freq},
    {"Launcher", "player_source", F::kSource, R::kAsRead, kNoLow, kNoHigh, "1", "Input", {}, {}, {}, &C::player_source},
    {"Launcher", "player_guid", F::kText, R::kAsRead, kNoLow, kNoHigh, "", "Input", {}, {}, {}, nullptr, &C::player_guid},
    {"Launcher", "skip_launcher", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", "Skip launcher on boot", {}, {}, {}, &C::skip_launcher},
    {"Launcher", "widescreen", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", {}, {}, "--view-width", {}, &C::widescreen},
    {"Launcher", "aspect_index", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", "Aspect ratio", {}, "--view-width", {}, &C::aspect_index},
    {"Launcher", "adaptive_view", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", {}, {}, "--resize-view", {}, &C::adaptive_view},
    {"Launcher", "netplay_view", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", {}, {}, {}, {}, &C::netplay_view},
    {"Launcher", "gyro_sensitivity", F::kNumber, R::kClamp, 25, 400, "1", "Gyro sensitivity", "input.gyro_sensitivity", "--gyro-sensitivity"},
    {"Launcher", "assist_tools", F::kInteger, R::kClamp, -1, 1, "-1", "Enable Assist Tools / Cheats", "assist.enabled", {}, {}, &C::assist_tools},
    {"Launcher", "assist_fast_forward_multiplier", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", "FAST-FORWARD SPEED", "assist.fast_forward_speed", {}, {}, &C::assist_fast_forward_multiplier},
    {"Launcher", "assist_rewind_key", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "30", "Rewind", {}, {}, {}, &C::assist_rewind_key},
    {"Launcher", "assist_fast_key", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "31", "Fast-forward", {}, {}, {}, &C::assist_fast_key},
    {"Launcher", "assist_rewind_pad", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "109", "Rewind", {}, {}, {}, &C::assist_rewind_pad},
    {"Launcher", "assist_fast_pad", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "111", "Fast-forward", {}, {}, {}, &C::assist_fast_pad},
    {"Launcher", "rom_patch_enabled", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", "Enable ROM patch", {}, "--rom-sha1", {}, &C::rom_patch_enabled},
    {"Launcher", "rom_patch_path", F::kText, R::kAsRead, kNoLow, kNoHigh, "", "ROM PATCH", {}, {}, {}, nullptr, &C::rom_patch_path},

    {"Launcher", "lcd_grid", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "0", {}, "graphics.lcd_grid", {}, "lcd_grid_strength"},
    {"Launcher", "lcd_grid_strength", F::kPercent, R::kAsRead, kNoLow, kNoHigh, "40", {}, "graphics.lcd_grid_strength", {}, "lcd_grid"},
    {"Launcher", "lcd_ghosting", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "0", {}, "graphics.lcd_ghosting"},
    // Not stored: the game's default.
    {"Launcher", "ambient_bars", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "", {}, "graphics.side_bars"},
    {"Launcher", "pause_unfocused", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "1", {}, "system.pause_unfocused"},
    {"Launcher", "fast_boot", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "1", {}, "system.fast_boot"},
    // Not stored: the game's default.
    {"Launcher", "fps_readout", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "", {}, "display.fps_readout"},

    // Not stored: the mix the sound unit starts with.
    {"Audio", "enhanced", F::kSwitch, R::kAsRead, kNoLow, kNoHigh, "", {}, "audio.enhanced"},

    {"Solar", "zip", F::kText, R::kAsRead, kNoLow, kNoHigh, "", "Postal code"},
    {"Solar", "country", F::kText, R::kAsRead, kNoLow, kNoHigh, "us", "Country"},
    {"Solar", "source", F::kText, R::kAsRead, kNoLow, kNoHigh, "live", "Light source"},
    {"Solar", "manual_step", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "0", "Level"},
    {"Solar", "full_sun", F::kInteger, R::kAsRead, kNoLow, kNoHigh, "900", "Full sun"},
};

constexpr std::size_t kProfileRowCount = 27;

}  // namespace

std::span<const SettingRow> settings_table() { return kRows; }

std::span<const SettingRow> profile_settings() { return std::span<const SettingRow>(kRows, kProfileRowCount); }

const SettingRow* find_setting(std::string_view section, std::string_view key) {
    for (const SettingRow& row : kRows) {
        if (korvane::ini_name_equal(row.section, section) && korvane::ini_name_equal(row.key, key)) return &row;
    }
    return nullptr;
}

std::vector<const SettingRow*> settings_of_menu_item(std::string_view menu_item) {
    std::vector<const SettingRow*> rows;
    auto add = [&rows](const SettingRow* row) {
        if (row != nullptr && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
    };
    if (menu_item.empty()) return rows;
    for (const SettingRow& row : kRows) {
        if (row.menu_item != menu_item) continue;
        add(&row);
        if (!row.written_with.empty()) add(find_setting(row.section, row.written_with));
    }
    return rows;
}

i32 setting_in_range(const SettingRow& row, i32 value) {
    if (row.form == SettingForm::kSwitch) value = value != 0 ? 1 : 0;
    if (row.form == SettingForm::kPercent) value = std::clamp(value, 0, 100);
    if (row.form == SettingForm::kSource) value = std::clamp(value, 0, 2);
    if (row.range == SettingRange::kClamp) return std::clamp(value, row.low, row.high);
    if (row.range == SettingRange::kDefault && (value < row.low || value > row.high)) {
        return korvane::ini_integer(row.default_value);
    }
    return value;
}

i32 launcher_setting_in_range(std::string_view key, i32 value) {
    const SettingRow* row = find_setting("Launcher", key);
    return row != nullptr ? setting_in_range(*row, value) : value;
}

LauncherRange launcher_range(std::string_view key) {
    const SettingRow* row = find_setting("Launcher", key);
    if (row == nullptr) return {std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max(), 0};
    if (row->launcher.low < row->launcher.high) return row->launcher;
    const i32 otherwise = row->form == SettingForm::kNumber
                              ? static_cast<i32>(std::lround(std::strtod(std::string(row->default_value).c_str(), nullptr) * 100.0))
                              : korvane::ini_integer(row->default_value);
    return {row->low, row->high, otherwise};
}

std::string setting_text_of_menu_value(const SettingRow& row, int value) {
    switch (row.form) {
        case SettingForm::kSwitch: return value != 0 ? "1" : "0";
        case SettingForm::kScreen: {
            const bool named = value >= 0 && value < static_cast<int>(kScreenTokenCount);
            return kScreenTokens[named ? value : 0];
        }
        case SettingForm::kNumber: {
            char text[32];
            std::snprintf(text, sizeof text, "%g", static_cast<double>(value) / 100.0);
            return text;
        }
        default: return std::to_string(value);
    }
}

}  // namespace korvane_seam
