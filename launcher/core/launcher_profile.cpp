#include "launcher/core/launcher_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "launcher/core/config_sections.h"
#include "launcher/core/screen_tokens.h"
#include "launcher/core/settings_table.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/platform/log.h"

namespace korvane_seam {
namespace {

constexpr std::string_view kProfileSection = "Launcher";

// The leading floating-point number; 0 without one (and for "nan", which no
// range can hold).
float leading_number(std::string_view value) {
    const std::string text(value);
    const float number = std::strtof(text.c_str(), nullptr);
    return std::isnan(number) ? 0.0f : number;
}

i32 screen_index(std::string_view name) {
    for (size_t i = 0; i < kScreenTokenCount; ++i) {
        if (name == kScreenTokens[i]) return static_cast<i32>(i);
    }
    return 0;
}

void read_key(const SettingRow& key, std::string_view value, SeamConfig& config) {
    switch (key.form) {
        case SettingForm::kInteger: config.*key.integer = setting_integer(value); break;
        case SettingForm::kSwitch: config.*key.integer = setting_integer(value) != 0 ? 1 : 0; break;
        case SettingForm::kPercent: config.*key.integer = std::clamp(setting_integer(value), 0, 100); break;
        case SettingForm::kSource: config.*key.integer = std::clamp(setting_integer(value), 0, 2); break;
        case SettingForm::kScreen: config.*key.integer = screen_index(value); break;
        case SettingForm::kNumber: config.gyro_sensitivity = leading_number(value); break;
        case SettingForm::kText: config.*key.text = std::string(value); break;
    }
}

// The ranges a loaded record is guaranteed to lie in: each row's, the one
// number's in hundredths, and a patch only with its path.
void bring_into_range(SeamConfig& c) {
    for (const SettingRow& row : profile_settings()) {
        if (row.integer != nullptr && row.range != SettingRange::kAsRead) c.*row.integer = setting_in_range(row, c.*row.integer);
    }
    const SettingRow* gyro = find_setting(kProfileSection, "gyro_sensitivity");
    const float low = static_cast<float>(gyro->low) / 100.0f, high = static_cast<float>(gyro->high) / 100.0f;
    c.gyro_sensitivity = std::isnan(c.gyro_sensitivity) ? low : std::clamp(c.gyro_sensitivity, low, high);
    c.rom_patch_enabled = (c.rom_patch_enabled != 0 && !c.rom_patch_path.empty()) ? 1 : 0;
}

std::string written_value(const SettingRow& key, const SeamConfig& config) {
    switch (key.form) {
        case SettingForm::kScreen: {
            // Only a name can stand here; a number from elsewhere that names no
            // model is written as the first.
            const i32 screen = config.screen;
            const bool named = screen >= 0 && screen < static_cast<i32>(kScreenTokenCount);
            return kScreenTokens[named ? screen : 0];
        }
        case SettingForm::kNumber: {
            char text[32];
            std::snprintf(text, sizeof text, "%g", static_cast<double>(config.gyro_sensitivity));
            return text;
        }
        case SettingForm::kText: return one_line_value(key.key, config.*key.text);
        default: return std::to_string(config.*key.integer);
    }
}

}  // namespace

void seam_config_load(const std::string& path, SeamConfig& config, bool log) {
    std::vector<std::string> lines;
    bool missing = false;
    const bool readable = korvane::read_ini_lines(path, &lines, &missing) && !missing;
    if (log) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherProfile,
                                    korvane::platform::LogLevel::kInfo, "load path=\"%s\" readable=%d\n", path.c_str(),
                                    readable ? 1 : 0);
    }
    if (!readable) return;
    read_section_settings(lines, kProfileSection, [&](std::string_view name, std::string_view value) {
        for (const SettingRow& key : profile_settings()) {
            if (korvane::ini_name_equal(name, key.key)) read_key(key, value, config);
        }
    });
    bring_into_range(config);
}

bool seam_config_save(const std::string& path, const SeamConfig& config) {
    korvane::LauncherKeys settings;
    for (const SettingRow& key : profile_settings()) settings.emplace_back(key.key, written_value(key, config));
    const bool written = korvane::save_ini_keys(path, {{kProfileSection, settings}});
    korvane::platform::log_line(korvane::platform::LogCategory::kLauncherProfile, korvane::platform::LogLevel::kInfo,
                                "save path=\"%s\" written=%d volume=%d fullscreen=%d\n", path.c_str(), written ? 1 : 0,
                                config.volume, config.fullscreen);
    return written;
}

}  // namespace korvane_seam
