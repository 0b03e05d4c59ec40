#include "launcher/seam/config_sections.h"

#include <cstdio>

#include "src/runtime/host/window_settings_file.h"

namespace korvane_seam {
namespace {

using korvane::ini_trim_left;
using korvane::ini_trim_right;

bool opens_section(std::string_view content, std::string_view section, bool* is_header) {
    std::string_view name;
    *is_header = korvane::ini_section_header(content, &name);
    return *is_header && korvane::ini_name_equal(name, section);
}

}  // namespace

void read_section_settings(const std::vector<std::string>& lines, std::string_view section,
                           const SectionSettingHandler& apply) {
    bool inside = false;
    for (const std::string& line : lines) {
        const std::string_view content = ini_trim_right(ini_trim_left(line), " \t\r\n");
        if (content.empty() || content.front() == '#' || content.front() == ';') continue;
        bool is_header = false;
        const bool opens = opens_section(content, section, &is_header);
        if (is_header) {
            inside = opens;
            continue;
        }
        const size_t eq = content.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        apply(ini_trim_right(content.substr(0, eq)), ini_trim_left(content.substr(eq + 1)));
    }
}

int setting_integer(std::string_view value) {
    const size_t start = value.find_first_not_of(" \t\n\v\f\r");
    return start == std::string_view::npos ? 0 : korvane::ini_integer(value.substr(start));
}

std::string rebuilt_with_section(std::vector<std::string> lines, std::string_view section,
                                 const SectionSettings& settings) {
    std::vector<std::string> outside;
    std::vector<std::string> extra;
    std::string header;
    bool inside = false;
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view content = ini_trim_left(line);
        bool is_header = false;
        const bool opens = opens_section(content, section, &is_header);
        if (is_header) {
            inside = opens;
            if (!opens) outside.push_back(std::move(line));
            else if (header.empty()) header = ini_trim_right(content);
            continue;
        }
        if (!inside) {
            outside.push_back(std::move(line));
            continue;
        }
        // Inside the section: blank lines and comments go, settings of the
        // section's own keys are written anew, any other setting stays.
        const size_t eq = content.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = ini_trim_right(content.substr(0, eq));
        bool owned = false;
        for (const auto& setting : settings) owned = owned || korvane::ini_name_equal(key, setting.first);
        if (!owned) extra.push_back(std::move(line));
    }
    while (!outside.empty() && outside.back().empty()) outside.pop_back();

    std::string text;
    for (const std::string& line : outside) text += line + '\n';
    if (!outside.empty()) text += '\n';
    text += header.empty() ? "[" + std::string(section) + "]" : header;
    text += '\n';
    for (const auto& [key, value] : settings) {
        text += key;
        text += " = ";
        text += value;
        text += '\n';
    }
    for (const std::string& line : extra) text += line + '\n';
    return text;
}

std::string one_line_value(std::string_view key, const std::string& value) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return value;
    std::fprintf(stderr, "[korvane:launcher-profile] %.*s holds a line break or a NUL byte: written empty\n",
                 static_cast<int>(key.size()), key.data());
    std::fflush(stderr);
    return {};
}

}  // namespace korvane_seam
