// The settings file of the "SUPER NINTENDO" profile: config.ini's keys in the
// SNES host's own names and value words.
#include "launcher/core/launcher_settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/core/ini_key_writer.h"
#include "launcher/core/launcher_files.h"
#include "src/runtime/mods/text_cells.h"

namespace {

enum class SnesValue { kInteger, kBoolean, kOutputMethod, kAspect, kVsync, kText };

struct SnesKey {
    const char* section;
    const char* key;
    size_t offset;                        // of the field in the settings block
    size_t size;                          // text rows: the field's size
    int32_t RecompLauncherCConfig::*gate;  // null: always read and written
    SnesValue type;
    int minimum;
    int maximum;
};

#define SNES_FIELD(f) offsetof(RecompLauncherCSettings, f)
#define SNES_TEXT(f) offsetof(RecompLauncherCSettings, f), sizeof(RecompLauncherCSettings::f)

constexpr SnesKey kSnesKeys[] = {
    {"Graphics", "WindowScale", SNES_FIELD(scale), 4, nullptr, SnesValue::kInteger, 1, 8},
    {"Graphics", "Fullscreen", SNES_FIELD(fullscreen), 4, nullptr, SnesValue::kInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", SNES_FIELD(ignore_aspect_ratio), 4, nullptr, SnesValue::kBoolean, 0, 1},
    {"Graphics", "LinearFiltering", SNES_FIELD(linear_filter), 4, nullptr, SnesValue::kBoolean, 0, 1},
    {"Graphics", "OutputMethod", SNES_FIELD(output_method), 4, nullptr, SnesValue::kOutputMethod, 0, 2},
    {"Graphics", "Shader", SNES_TEXT(shader_path), &RecompLauncherCConfig::shader_offered, SnesValue::kText, 0, 0},
    {"Graphics", "DisplayAspect", SNES_FIELD(aspect_index), 4, &RecompLauncherCConfig::display_aspect_offered,
     SnesValue::kAspect, 0, 2},
    {"Graphics", "FrameBlend", SNES_FIELD(frame_blend), 4, &RecompLauncherCConfig::frame_blend_offered,
     SnesValue::kBoolean, 0, 1},
    {"Graphics", "VSync", SNES_FIELD(vsync), 4, &RecompLauncherCConfig::vsync_offered, SnesValue::kVsync, 1, 3},
    {"Graphics", "Renderer", SNES_TEXT(renderer_id), &RecompLauncherCConfig::renderer_offered, SnesValue::kText, 0,
     0},
    {"Sound", "EnableAudio", SNES_FIELD(enable_audio), 4, nullptr, SnesValue::kBoolean, 0, 1},
    {"Sound", "AudioFreq", SNES_FIELD(audio_freq), 4, nullptr, SnesValue::kInteger, 8000, 96000},
    {"Sound", "Volume", SNES_FIELD(volume), 4, nullptr, SnesValue::kInteger, 0, 100},
    {"Sound", "Msu1Enabled", SNES_FIELD(msu1_enabled), 4, &RecompLauncherCConfig::msu1_offered, SnesValue::kBoolean,
     0, 1},
    {"Sound", "Msu1Dir", SNES_TEXT(msu1_dir), &RecompLauncherCConfig::msu1_offered, SnesValue::kText, 0, 0},
    {"General", "SkipLauncher", SNES_FIELD(skip_launcher), 4, nullptr, SnesValue::kBoolean, 0, 1},
    {"General", "RunAhead", SNES_FIELD(run_ahead), 4, &RecompLauncherCConfig::run_ahead_offered, SnesValue::kInteger,
     0, 4},
    {"Rewind", "Enabled", SNES_FIELD(rewind_enabled), 4, &RecompLauncherCConfig::rewind_offered, SnesValue::kBoolean,
     0, 1},
    {"Rewind", "Depth", SNES_FIELD(rewind_depth), 4, &RecompLauncherCConfig::rewind_offered, SnesValue::kInteger, 1,
     600},
    {"Rewind", "Interval", SNES_FIELD(rewind_interval), 4, &RecompLauncherCConfig::rewind_offered,
     SnesValue::kInteger, 1, 60},
    {"Controller", "SourceP1", SNES_FIELD(player_source[0]), 4, nullptr, SnesValue::kInteger, 0, 2},
    {"Controller", "SourceP2", SNES_FIELD(player_source[1]), 4, nullptr, SnesValue::kInteger, 0, 2},
    {"GamepadMap", "Deadzone", SNES_FIELD(deadzone[0]), 4, nullptr, SnesValue::kInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", SNES_FIELD(deadzone[1]), 4, nullptr, SnesValue::kInteger, 0, 100},
    {"Controller", "GuidP1", SNES_TEXT(player_guid[0]), nullptr, SnesValue::kText, 0, 0},
    {"Controller", "GuidP2", SNES_TEXT(player_guid[1]), nullptr, SnesValue::kText, 0, 0},
};

#undef SNES_FIELD
#undef SNES_TEXT

constexpr size_t kSnesLineLimit = 2047;
constexpr uint64_t kSnesFileLimit = 16u << 20;

std::string_view snes_trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool snes_integer(std::string_view s, long* out) {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) i = 1;
    if (i == s.size() || s.size() - i > 9) return false;
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = negative ? -v : v;
    return true;
}

// The value word of a non-text row as a number; false when it has no meaning.
bool snes_read_value(const SnesKey& row, std::string_view word, long* out) {
    switch (row.type) {
        case SnesValue::kOutputMethod: {
            static constexpr const char* kWords[] = {"SDL", "SDL-Software", "OpenGL"};
            for (long i = 0; i < 3; ++i) {
                if (text_equal_ci(word, kWords[i])) return *out = i, true;
            }
            return false;
        }
        case SnesValue::kAspect: {
            static constexpr const char* kWords[3][3] = {
                {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
            for (long i = 0; i < 3; ++i) {
                for (const char* w : kWords[i]) {
                    if (text_equal_ci(word, w)) return *out = i, true;
                }
            }
            return false;
        }
        case SnesValue::kVsync:
            if (text_equal_ci(word, "1") || text_equal_ci(word, "true")) return *out = 1, true;
            if (text_equal_ci(word, "0") || text_equal_ci(word, "false")) return *out = 2, true;
            if (text_equal_ci(word, "adaptive")) return *out = 3, true;
            return false;
        case SnesValue::kBoolean:
            if (text_equal_ci(word, "true")) return *out = 1, true;
            if (text_equal_ci(word, "false")) return *out = 0, true;
            [[fallthrough]];
        case SnesValue::kInteger:
            return snes_integer(word, out) && *out >= row.minimum && *out <= row.maximum;
        case SnesValue::kText:
            break;
    }
    return false;
}

std::string snes_write_value(const SnesKey& row, int32_t v) {
    switch (row.type) {
        case SnesValue::kOutputMethod: {
            static constexpr const char* kWords[] = {"SDL", "SDL-Software", "OpenGL"};
            return kWords[v];
        }
        case SnesValue::kAspect: {
            static constexpr const char* kWords[] = {"4:3", "8:7", "1:1"};
            return kWords[v];
        }
        case SnesValue::kVsync: {
            static constexpr const char* kWords[] = {"", "1", "0", "adaptive"};
            return kWords[v];
        }
        default:
            return std::to_string(v);
    }
}

bool snes_row_open(const SnesKey& row, const RecompLauncherCConfig* config) {
    return row.gate == nullptr || config->*row.gate != 0;
}

void snes_apply_line(RecompLauncherCSettings* settings, const RecompLauncherCConfig* config,
                     std::string_view section, std::string_view key, std::string_view value) {
    auto* base = reinterpret_cast<unsigned char*>(settings);
    for (const SnesKey& row : kSnesKeys) {
        if (!text_equal_ci(section, row.section) || !text_equal_ci(key, row.key) || !snes_row_open(row, config)) {
            continue;
        }
        if (row.type == SnesValue::kText) {
            // A path may hold ";" or "#": text values are taken whole.
            if (value.size() >= row.size) return;
            char* cell = reinterpret_cast<char*>(base + row.offset);
            std::memcpy(cell, value.data(), value.size());
            cell[value.size()] = '\0';
            return;
        }
        const size_t comment = value.find_first_of("#;");
        long v = 0;
        if (!snes_read_value(row, snes_trim(value.substr(0, comment)), &v)) return;
        const auto stored = static_cast<int32_t>(v);
        std::memcpy(base + row.offset, &stored, sizeof stored);
        return;
    }
}

const char* snes_config_path(const RecompLauncherCConfig* config) {
    return config->config_path != nullptr && config->config_path[0] != '\0' ? config->config_path : "config.ini";
}

int32_t snes_int_at(const RecompLauncherCSettings* s, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(s) + offset, sizeof v);
    return v;
}

}  // namespace

extern "C" int launcher_settings_supported(const RecompLauncherCConfig* config) {
    return config != nullptr && config->system_name != nullptr &&
           text_equal_ci(config->system_name, "SUPER NINTENDO");
}

extern "C" void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCConfig* config) {
    if (settings == nullptr || !launcher_settings_supported(config)) return;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(snes_config_path(config), &data, &size, kSnesFileLimit)) return;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::free(data);

    std::string section;
    bool in_section = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view raw(text.data() + at, end - at);
        at = end + 1;
        if (raw.size() > kSnesLineLimit) continue;  // skipped whole, never read in pieces
        const std::string_view line = snes_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            in_section = close != std::string_view::npos;
            section = in_section ? std::string(snes_trim(line.substr(1, close - 1)).substr(0, 63)) : std::string();
            continue;
        }
        if (!in_section) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        snes_apply_line(settings, config, section, snes_trim(line.substr(0, eq)), snes_trim(line.substr(eq + 1)));
    }
}

extern "C" void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* before,
                                       const RecompLauncherCConfig* config) {
    if (current == nullptr || before == nullptr || !launcher_settings_supported(config)) return;
    const char* path = snes_config_path(config);
    const auto* now = reinterpret_cast<const char*>(current);
    const auto* was = reinterpret_cast<const char*>(before);
    for (const SnesKey& row : kSnesKeys) {
        if (!snes_row_open(row, config)) continue;
        if (row.type == SnesValue::kText) {
            const char* a = now + row.offset;
            const char* b = was + row.offset;
            if (std::memchr(a, '\0', row.size) == nullptr || std::memchr(b, '\0', row.size) == nullptr) continue;
            if (std::strcmp(a, b) == 0 || std::strpbrk(a, "\r\n") != nullptr) continue;
            launcher_ini_kv_write(path, row.section, row.key, a);
            continue;
        }
        const int32_t v = snes_int_at(current, row.offset);
        if (v == snes_int_at(before, row.offset) || v < row.minimum || v > row.maximum) continue;
        launcher_ini_kv_write(path, row.section, row.key, snes_write_value(row, v).c_str());
    }
    static constexpr const char* kEnableKeys[] = {"EnableGamepad1", "EnableGamepad2"};
    for (int p = 0; p < 2; ++p) {
        if (current->player_source[p] == before->player_source[p]) continue;
        launcher_ini_kv_write(path, "GamepadMap", kEnableKeys[p], current->player_source[p] == 2 ? "true" : "false");
    }
}
