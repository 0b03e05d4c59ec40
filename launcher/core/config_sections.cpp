#include "launcher/core/config_sections.h"

#include <cstdio>

#include "src/runtime/host/window_settings_file.h"
#include "src/platform/log.h"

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

std::string one_line_value(std::string_view key, const std::string& value) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return value;
    korvane::platform::log_line(korvane::platform::LogCategory::kLauncherProfile, korvane::platform::LogLevel::kInfo,
                                "%.*s holds a line break or a NUL byte: written empty\n", static_cast<int>(key.size()),
                                key.data());
    return {};
}

}  // namespace korvane_seam
