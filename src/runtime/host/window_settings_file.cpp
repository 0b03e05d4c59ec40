#include "src/runtime/host/window_settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "launcher/core/config_sections.h"
#include "src/platform/files.h"

namespace korvane {

namespace {

// A settings file opened for reading: nullptr when it cannot be. Something
// other than a file at the path (a folder, a pipe) is never opened, so a pipe
// does not hold the program; the file's defaults apply. `*missing` tells that
// nothing is there.
std::FILE* open_settings(const std::string& path, bool* missing) {
    platform::ReadResult result = platform::ReadResult::kRead;
    std::FILE* f = platform::open_regular_stream(path, &result, nullptr);
    if (missing != nullptr) *missing = result == platform::ReadResult::kMissing;
    return f;
}

}  // namespace

std::string_view ini_trim_left(std::string_view s) {
    const size_t start = s.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

std::string_view ini_trim_right(std::string_view s, std::string_view chars) {
    const size_t end = s.find_last_not_of(chars);
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

namespace {

constexpr std::string_view kSettingsLauncher = "Launcher";

// The key of a key line (text before the first '=', trailing blanks removed);
// false for a line without '='. `line` starts at its first non-blank character.
bool key_of(std::string_view line, std::string_view* key) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = ini_trim_right(line.substr(0, eq));
    return true;
}

}  // namespace

bool ini_name_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool ini_section_header(std::string_view line, std::string_view* name) {
    if (line.empty() || line.front() != '[') return false;
    const size_t close = line.find(']');
    *name = {};
    if (close == std::string_view::npos) return true;
    const std::string_view rest = ini_trim_left(ini_trim_right(line.substr(close + 1), " \t\r"));
    if (rest.empty() || rest.front() == '#' || rest.front() == ';') *name = line.substr(1, close - 1);
    return true;
}

bool read_ini_lines(const std::string& path, std::vector<std::string>* lines, bool* missing) {
    if (missing != nullptr) *missing = false;
    bool absent = false;
    std::FILE* f = open_settings(path, &absent);
    if (f == nullptr) {
        if (!absent) return false;
        if (missing != nullptr) *missing = true;
        return true;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines->emplace_back(line);
        start = end + 1;
    }
    return true;
}

i32 ini_integer(std::string_view value) {
    size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) i = 1;
    i64 magnitude = 0;
    constexpr i64 kLimit = i64{1} << 31;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = std::min(magnitude * 10 + (value[i] - '0'), kLimit);
    }
    return static_cast<i32>(negative ? -magnitude : std::min(magnitude, kLimit - 1));
}

bool read_ini_section(const std::string& path, std::string_view section, const IniKeyHandler& apply) {
    std::FILE* f = open_settings(path, nullptr);
    if (f == nullptr) return false;
    // Lines are read in pieces of at most 511 characters; a longer line
    // reads as several.
    char buffer[512];
    bool in_section = false;
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        const std::string_view line = ini_trim_right(ini_trim_left(buffer), " \t\r\n");
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        std::string_view name;
        if (ini_section_header(line, &name)) {
            in_section = ini_name_equal(name, section);
            continue;
        }
        std::string_view key;
        if (!in_section || !key_of(line, &key)) continue;
        std::string_view value = ini_trim_left(line.substr(line.find('=') + 1));
        apply(key, value);
    }
    std::fclose(f);
    return true;
}

bool read_launcher_settings(const std::string& path, const IniKeyHandler& apply) {
    std::vector<std::string> lines;
    bool missing = false;
    if (path.empty() || !read_ini_lines(path, &lines, &missing) || missing) return false;
    korvane_seam::read_section_settings(lines, kSettingsLauncher, apply);
    return true;
}

bool host_launcher_flag(const char* config_dir, const char* ini_name, const char* key, bool default_value) {
    if (config_dir == nullptr || key == nullptr) return default_value;
    const char* name = (ini_name == nullptr || *ini_name == '\0') ? "config.ini" : ini_name;
    const std::string path = (std::filesystem::path(config_dir) / name).string();
    bool result = default_value;
    read_launcher_settings(path, [&](std::string_view k, std::string_view value) {
        if (ini_name_equal(k, key)) result = korvane_seam::setting_integer(value) != 0;
    });
    return result;
}

bool save_ini_keys(const std::string& path, const std::vector<IniSectionKeys>& sections) {
    if (path.empty()) return false;
    std::vector<std::string> lines;
    if (!read_ini_lines(path, &lines)) return false;

    auto listed = [](const IniSectionKeys& s) {
        std::string text;
        for (const auto& [key, value] : s.keys) text += key + " = " + value + "\n";
        return text;
    };
    std::vector<bool> written(sections.size(), false);
    const IniSectionKeys* current = nullptr;
    std::string out;
    for (const std::string& line : lines) {
        const std::string_view content = ini_trim_left(line);
        std::string_view name;
        if (ini_section_header(content, &name)) {
            current = nullptr;
            for (const IniSectionKeys& s : sections) {
                if (ini_name_equal(name, s.section)) current = &s;
            }
            out += line;
            out += '\n';
            if (current != nullptr && !written[current - sections.data()]) {
                out += listed(*current);
                written[current - sections.data()] = true;
            }
            continue;
        }
        if (std::string_view key; current != nullptr && key_of(content, &key)) {
            bool dropped = false;
            for (const auto& pair : current->keys) dropped = dropped || ini_name_equal(key, pair.first);
            if (dropped) continue;
        }
        out += line;
        out += '\n';
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (written[i]) continue;
        // An empty line before the section, unless the file ends with one.
        if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
        out += "[" + std::string(sections[i].section) + "]\n" + listed(sections[i]);
    }

    std::string error;
    return platform::write_file_atomic(path, out.data(), out.size(), &error);
}

}  // namespace korvane
