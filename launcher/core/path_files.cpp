#include "launcher/core/path_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "src/platform/files.h"

namespace korvane_seam {

namespace fs = std::filesystem;

namespace {

std::string first_line(const std::string& file) {
    // Never a pipe: nothing at the path but a file is read.
    std::string text;
    if (korvane::platform::read_regular_file(file, &text, nullptr) != korvane::platform::ReadResult::kRead) return {};
    return text.substr(0, text.find('\n'));
}

// The text to store for `line` in `file`; `line` itself when a path operation
// fails on the way.
std::string stored_form(const std::string& file, const std::string& line) {
    std::string present = first_line(file);
    while (!present.empty() &&
           (present.back() == '\t' || present.back() == '\n' || present.back() == '\r' || present.back() == ' ')) {
        present.pop_back();
    }

    std::error_code ec;
    fs::path parent = fs::path(file).parent_path();
    if (parent.empty()) parent = ".";
    const fs::path absolute_parent = fs::absolute(parent, ec);
    if (ec) return line;
    const fs::path base = fs::weakly_canonical(absolute_parent, ec);
    if (ec) return line;

    fs::path target(line);
    if (!target.is_absolute()) target = base / target;

    // A relative line that still names the same file keeps its form.
    if (!present.empty() && !fs::path(present).is_absolute()) {
        const bool same = fs::equivalent(base / fs::path(present), target, ec);
        if (same && !ec) return present;
    }

    fs::path relative;
    const fs::path canonical_target = fs::weakly_canonical(target, ec);
    if (!ec) relative = canonical_target.lexically_relative(base);
    if (!relative.empty() && !relative.is_absolute() && *relative.begin() != "..") return relative.generic_string();
    return target.lexically_normal().string();
}

}  // namespace

void write_single_line(const std::string& file, const std::string& line) {
    if (line.empty()) return;
    const std::string text = stored_form(file, line) + "\n";
    // A file that already says it is left alone: every start remembers the
    // same paths, and a rewrite costs two flushes to the disk.
    std::string present;
    if (korvane::platform::read_regular_file(file, &present, nullptr) == korvane::platform::ReadResult::kRead &&
        present == text)
        return;
    // Through a temporary file and a rename: a crash never leaves half a path.
    korvane::platform::write_file_atomic(file, text.data(), text.size(), nullptr);
}

std::string read_single_line(const std::string& file) {
    std::string line = first_line(file);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace korvane_seam
