#include "launcher/core/ini_key_writer.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/files.h"
#include "src/platform/log.h"
#include "src/runtime/host/window_settings_file.h"

namespace {

// The line and header widths the file format has always had.
constexpr size_t kLongestLine = 767;
constexpr size_t kLongestHeader = 95;

bool writable_text(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == line.npos; }

// The name of a header line ('[' first after blanks): up to the first ']',
// or to the end of the line.
bool header_name(std::string_view line, std::string_view* name) {
    const std::string_view content = korvane::ini_trim_left(line);
    if (content.empty() || content.front() != '[') return false;
    const std::string_view rest = content.substr(1);
    *name = rest.substr(0, rest.find(']'));
    return true;
}

// Whether `line` sets `key`: the key (any case) at its start after blanks,
// then blanks and '='. A commented line matches after its '#' and the
// blanks behind it.
bool sets_key(std::string_view line, std::string_view key, bool commented) {
    std::string_view s = korvane::ini_trim_left(line);
    if (!s.empty() && s.front() == '#') {
        if (!commented) return false;
        s = korvane::ini_trim_left(s.substr(1));
    } else if (commented) {
        return false;
    }
    if (s.size() < key.size() || !korvane::ini_name_equal(s.substr(0, key.size()), key)) return false;
    const std::string_view after = korvane::ini_trim_left(s.substr(key.size()));
    return !after.empty() && after.front() == '=';
}

void place_line(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                const std::string& line) {
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size() && head == lines.size(); ++i) {
        std::string_view name;
        if (header_name(lines[i], &name) && korvane::ini_name_equal(name, section)) head = i;
    }
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back("[" + std::string(section).substr(0, kLongestHeader - 2) + "]");
        lines.push_back(line);
        return;
    }
    size_t end = head + 1;
    std::string_view ignored;
    while (end < lines.size() && !header_name(lines[end], &ignored)) ++end;
    for (const bool commented : {false, true}) {
        for (size_t i = head + 1; i < end; ++i) {
            if (sets_key(lines[i], key, commented)) {
                lines[i] = line;
                return;
            }
        }
    }
    // After the body's last non-blank line, so that blank lines separating
    // the section from the next stay after it.
    size_t at = head + 1;
    for (size_t i = head + 1; i < end; ++i) {
        if (!blank(lines[i])) at = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

}  // namespace

extern "C" bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (path == nullptr || *path == '\0' || section == nullptr || *section == '\0' || key == nullptr || *key == '\0') {
        return false;
    }
    const std::string_view section_name(section), key_name(key), value_text(value != nullptr ? value : "");
    if (!writable_text(section_name) || section_name.find(']') != section_name.npos || !writable_text(key_name) ||
        !writable_text(value_text)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLyx, korvane::platform::LogLevel::kError,
                                    "Refused to write a line break into %s\n", path);
        return false;
    }
    std::vector<std::string> lines;
    if (!korvane::read_ini_lines(path, &lines)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLyx, korvane::platform::LogLevel::kError,
                                    "Could not read %s; it is left as it was\n", path);
        return false;
    }
    std::string line = std::string(key_name) + " = " + std::string(value_text);
    if (line.size() > kLongestLine) line.resize(kLongestLine);
    place_line(lines, section_name, key_name, line);

    std::string text;
    for (const std::string& l : lines) text += l + '\n';
    std::string error;
    if (!korvane::platform::write_file_atomic(path, text.data(), text.size(), &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLyx, korvane::platform::LogLevel::kError,
                                    "Could not write %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}
