#include "game/layer/game_settings.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/layer/game_policy.h"
#include "game/layer/speedrun_timer.h"
#include "game/layer/sunvault_game.h"
#include "launcher/core/launcher_i18n.h"
#include "src/platform/files.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/runtime/mods/run_options.h"

namespace sunvault {

std::atomic<int> g_language{0};
std::atomic<int> g_rumble{0};
std::atomic<int> g_timer{0};
std::string g_ini_path;

namespace {

// Indexed by g_language - 1.
constexpr const char* kCodes[] = {"en", "fr", "de", "es", "it"};

constexpr const char* kLanguageChoices[] = {"Ask every time", "English", "Français", "Deutsch", "Español",
                                            "Italiano"};

// A file this large is no settings file of ours: it is neither read nor
// rewritten.
constexpr std::uintmax_t kLargestSettingsFile = 1u << 20;

// The three keys as their lines begin, in g_language, g_rumble, g_timer order.
constexpr std::string_view kKeyPrefixes[] = {"language=", "rumble=", "speedrun_timer="};
constexpr int kKeyCount = 3;

std::atomic<int>& setting(int key) {
    switch (key) {
        case 0: return g_language;
        case 1: return g_rumble;
        default: return g_timer;
    }
}

bool starts_with_ignoring_case(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
    }
    return true;
}

// Which key a line sets (0 to 2), tested at its first character; -1 for none.
int key_of_line(std::string_view line) {
    for (int key = 0; key < kKeyCount; ++key) {
        if (starts_with_ignoring_case(line, kKeyPrefixes[key])) return key;
    }
    return -1;
}

// The decimal number a value text starts with: white space skipped, an
// optional sign, the digits up to the first other character, 0 without
// digits; saturated at the long long range.
long long leading_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude > ULLONG_MAX / 10 ? ULLONG_MAX : magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    }
    constexpr auto kLargest = static_cast<unsigned long long>(LLONG_MAX);
    if (negative) return magnitude > kLargest ? LLONG_MIN : -static_cast<long long>(magnitude);
    return magnitude > kLargest ? LLONG_MAX : static_cast<long long>(magnitude);
}

// The lines of the settings file. False when it exists but cannot be read or
// is too large; a missing file is an empty list.
bool read_settings_lines(const std::string& path, std::vector<std::string>* lines) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > kLargestSettingsFile) return false;
    return korvane::read_ini_lines(path, lines);
}

bool is_settings_header(std::string_view line) {
    std::string_view name;
    return korvane::ini_section_header(korvane::ini_trim_left(line), &name) &&
           korvane::ini_name_equal(name, "Sunvault");
}

bool is_header(std::string_view line) {
    std::string_view name;
    return korvane::ini_section_header(korvane::ini_trim_left(line), &name);
}

std::string key_line(int key) { return std::string(kKeyPrefixes[key]) + std::to_string(setting(key).load()); }

}  // namespace

const RecompRuntimeUiItem g_items[3] = {
    {"sunvault.language", "Game", "Language",
     "The game asks for a language each time you press Start. Pick one here and Sunvault answers for you. The "
     "menus follow this language too.",
     RECOMP_RUNTIME_UI_CHOICE, 0, 5, 1, kLanguageChoices, 6, nullptr},
    {"sunvault.rumble", "Game", "Rumble",
     "Controller rumble when Brindle loses a life, gets a 1-up, or picks up an element or a coin.",
     RECOMP_RUNTIME_UI_TOGGLE, 0, 0, 0, nullptr, 0, nullptr},
    {"sunvault.speedrun_timer", "Game", "Speedrun timer",
     "Shows the current level's time, the total time spent in levels, and the last level's split. Counts game "
     "frames, so pausing never adds time.",
     RECOMP_RUNTIME_UI_TOGGLE, 0, 0, 0, nullptr, 0, nullptr},
};

void load_settings(const std::string& path) {
    std::vector<std::string> lines;
    if (!read_settings_lines(path, &lines)) return;
    for (const std::string& line : lines) {
        const int key = key_of_line(line);
        if (key < 0) continue;
        const long long value = leading_number(std::string_view(line).substr(kKeyPrefixes[key].size()));
        if (key == 0) {
            if (value >= 0 && value <= 5) g_language.store(static_cast<int>(value));
        } else {
            setting(key).store(value != 0 ? 1 : 0);
        }
    }
}

bool save_settings() {
    if (g_ini_path.empty()) return false;
    std::vector<std::string> lines;
    if (!read_settings_lines(g_ini_path, &lines)) return false;

    bool present[kKeyCount] = {};
    size_t section_end = lines.size();  // after the last non-empty line of the first [Sunvault] section
    bool in_section = false, has_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        if (is_header(line)) {
            in_section = !has_section && is_settings_header(line);
            if (in_section) {
                has_section = true;
                section_end = i + 1;
            }
            continue;
        }
        const int key = key_of_line(line);
        if (key >= 0) {
            line = key_line(key);
            present[key] = true;
        }
        if (in_section && !korvane::ini_trim_left(line).empty()) section_end = i + 1;
    }

    std::vector<std::string> missing;
    for (int key = 0; key < kKeyCount; ++key) {
        if (!present[key]) missing.push_back(key_line(key));
    }
    if (has_section) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), missing.begin(), missing.end());
    } else {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back("[Sunvault]");
        lines.insert(lines.end(), missing.begin(), missing.end());
    }

    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    std::string error;
    return korvane::platform::write_file_atomic(g_ini_path, text.data(), text.size(), &error);
}

void apply_ui_language() {
    const int language = g_language.load();
    launcher_i18n_set_language(language >= 1 && language <= 5 ? kCodes[language - 1]
                                                              : launcher_i18n_system_language());
}

bool ui_get(const char* key, int* value) {
    if (key == nullptr || value == nullptr) return false;
    const std::string_view name = key;
    if (name == "sunvault.language") {
        *value = g_language.load();
    } else if (name == "sunvault.rumble") {
        *value = g_rumble.load();
    } else if (name == "sunvault.speedrun_timer") {
        *value = g_timer.load();
    } else {
        return false;
    }
    return true;
}

int ui_set(const char* key, int value) {
    if (key == nullptr) return 0;
    const std::string_view name = key;
    bool saved = true;
    if (name == "sunvault.language") {
        if (value >= 0 && value <= 5) {
            g_language.store(value);
            saved = save_settings();
            apply_ui_language();
        }
    } else if (name == "sunvault.rumble") {
        g_rumble.store(value != 0 ? 1 : 0);
        saved = save_settings();
        if (value != 0) korvane::host_haptic_pulse(140, 0.5f);
    } else if (name == "sunvault.speedrun_timer") {
        g_timer.store(value != 0 ? 1 : 0);
        saved = save_settings();
    } else {
        return 0;
    }
    return saved ? 1 : -1;
}

}  // namespace sunvault

void sunvault_policy_install(korvane::RunOptions& options, const std::string& exe_dir) {
    sunvault::g_ini_path = (std::filesystem::path(exe_dir) / "sunvault.ini").string();
    sunvault::load_settings(sunvault::g_ini_path);
    sunvault::apply_ui_language();
    options.settings_items = sunvault::g_items;
    options.settings_item_count = std::size(sunvault::g_items);
    options.input_policy = sunvault::policy;
    options.overlay_draw = sunvault::draw_timer;
    options.settings_get = sunvault::ui_get;
    options.settings_set = sunvault::ui_set;
}
