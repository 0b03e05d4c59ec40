#include "launcher/seam/launcher_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "launcher/seam/config_sections.h"
#include "launcher/seam/screen_tokens.h"
#include "src/platform/files.h"
#include "src/runtime/host/window_settings_file.h"

namespace korvane_seam {
namespace {

constexpr std::string_view kSection = "Launcher";

// How a key's value is read into its field and written back.
enum class Form {
    kInteger,  // the leading decimal integer
    kSwitch,   // the same, stored as 0 or 1
    kPercent,  // the same, clamped to 0..100
    kSource,   // the same, clamped to 0..2
    kScreen,   // a kScreenTokens name
    kNumber,   // the leading floating-point number
    kText,     // the value as it stands
};

struct ProfileKey {
    const char* name;
    Form form;
    i32 SeamConfig::*integer = nullptr;
    std::string SeamConfig::*text = nullptr;
};

// The 27 keys in the order the section is written.
const ProfileKey kProfileKeys[] = {
    {"scale", Form::kInteger, &SeamConfig::scale},
    {"fullscreen", Form::kInteger, &SeamConfig::fullscreen},
    {"linear_filter", Form::kInteger, &SeamConfig::linear_filter},
    {"integer_scale", Form::kSwitch, &SeamConfig::integer_scale},
    {"scanlines", Form::kSwitch, &SeamConfig::scanlines},
    {"scanline_strength", Form::kPercent, &SeamConfig::scanline_strength},
    {"sharp_filter", Form::kInteger, &SeamConfig::sharp_filter},
    {"affine_filter", Form::kInteger, &SeamConfig::affine_filter},
    {"screen", Form::kScreen, &SeamConfig::screen},
    {"volume", Form::kInteger, &SeamConfig::volume},
    {"audio_freq", Form::kInteger, &SeamConfig::audio_freq},
    {"player_source", Form::kSource, &SeamConfig::player_source},
    {"player_guid", Form::kText, nullptr, &SeamConfig::player_guid},
    {"skip_launcher", Form::kInteger, &SeamConfig::skip_launcher},
    {"widescreen", Form::kInteger, &SeamConfig::widescreen},
    {"aspect_index", Form::kInteger, &SeamConfig::aspect_index},
    {"adaptive_view", Form::kInteger, &SeamConfig::adaptive_view},
    {"netplay_view", Form::kInteger, &SeamConfig::netplay_view},
    {"gyro_sensitivity", Form::kNumber},
    {"assist_tools", Form::kInteger, &SeamConfig::assist_tools},
    {"assist_fast_forward_multiplier", Form::kInteger, &SeamConfig::assist_fast_forward_multiplier},
    {"assist_rewind_key", Form::kInteger, &SeamConfig::assist_rewind_key},
    {"assist_fast_key", Form::kInteger, &SeamConfig::assist_fast_key},
    {"assist_rewind_pad", Form::kInteger, &SeamConfig::assist_rewind_pad},
    {"assist_fast_pad", Form::kInteger, &SeamConfig::assist_fast_pad},
    {"rom_patch_enabled", Form::kInteger, &SeamConfig::rom_patch_enabled},
    {"rom_patch_path", Form::kText, nullptr, &SeamConfig::rom_patch_path},
};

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

void read_key(const ProfileKey& key, std::string_view value, SeamConfig& config) {
    switch (key.form) {
        case Form::kInteger: config.*key.integer = setting_integer(value); break;
        case Form::kSwitch: config.*key.integer = setting_integer(value) != 0 ? 1 : 0; break;
        case Form::kPercent: config.*key.integer = std::clamp(setting_integer(value), 0, 100); break;
        case Form::kSource: config.*key.integer = std::clamp(setting_integer(value), 0, 2); break;
        case Form::kScreen: config.*key.integer = screen_index(value); break;
        case Form::kNumber: config.gyro_sensitivity = leading_number(value); break;
        case Form::kText: config.*key.text = std::string(value); break;
    }
}

// The ranges a loaded record is guaranteed to lie in.
void bring_into_range(SeamConfig& c) {
    c.scale = std::clamp(c.scale, 1, 8);
    c.volume = std::clamp(c.volume, 0, 100);
    if (c.audio_freq < 8000 || c.audio_freq > 96000) c.audio_freq = 48000;
    if (c.screen < 0 || c.screen >= static_cast<i32>(kScreenTokenCount)) c.screen = 0;
    if (c.fullscreen < 0 || c.fullscreen > 2) c.fullscreen = 0;
    c.gyro_sensitivity = std::isnan(c.gyro_sensitivity) ? 0.25f : std::clamp(c.gyro_sensitivity, 0.25f, 4.0f);
    c.assist_tools = std::clamp(c.assist_tools, -1, 1);
    c.rom_patch_enabled = (c.rom_patch_enabled != 0 && !c.rom_patch_path.empty()) ? 1 : 0;
}

std::string written_value(const ProfileKey& key, const SeamConfig& config) {
    switch (key.form) {
        case Form::kScreen: {
            // Only a name can stand here; a number from elsewhere that names no
            // model is written as the first.
            const i32 screen = config.screen;
            const bool named = screen >= 0 && screen < static_cast<i32>(kScreenTokenCount);
            return kScreenTokens[named ? screen : 0];
        }
        case Form::kNumber: {
            char text[32];
            std::snprintf(text, sizeof text, "%g", static_cast<double>(config.gyro_sensitivity));
            return text;
        }
        case Form::kText: return one_line_value(key.name, config.*key.text);
        default: return std::to_string(config.*key.integer);
    }
}

}  // namespace

void seam_config_load(const std::string& path, SeamConfig& config) {
    std::vector<std::string> lines;
    bool missing = false;
    const bool readable = korvane::read_ini_lines(path, &lines, &missing) && !missing;
    std::fprintf(stderr, "[korvane:launcher-profile] load path=\"%s\" readable=%d\n", path.c_str(), readable ? 1 : 0);
    std::fflush(stderr);
    if (!readable) return;
    read_section_settings(lines, kSection, [&](std::string_view name, std::string_view value) {
        for (const ProfileKey& key : kProfileKeys) {
            if (korvane::ini_name_equal(name, key.name)) read_key(key, value, config);
        }
    });
    bring_into_range(config);
}

void seam_config_save(const std::string& path, const SeamConfig& config) {
    std::vector<std::string> lines;
    if (!korvane::read_ini_lines(path, &lines)) {
        std::fprintf(stderr, "[korvane:launcher-profile] save path=\"%s\" written=0\n", path.c_str());
        std::fflush(stderr);
        return;
    }
    SectionSettings settings;
    for (const ProfileKey& key : kProfileKeys) settings.emplace_back(key.name, written_value(key, config));
    const std::string text = rebuilt_with_section(std::move(lines), kSection, settings);
    std::string error;
    const bool written = korvane::platform::write_file_atomic(path, text.data(), text.size(), &error);
    std::fprintf(stderr, "[korvane:launcher-profile] save path=\"%s\" written=%d volume=%d fullscreen=%d\n",
                 path.c_str(), written ? 1 : 0, config.volume, config.fullscreen);
    std::fflush(stderr);
}

}  // namespace korvane_seam
