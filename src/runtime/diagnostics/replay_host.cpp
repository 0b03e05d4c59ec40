#include "src/runtime/diagnostics/replay_host.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "src/platform/files.h"
#include "src/runtime/diagnostics/replay_hash.h"
#include "src/runtime/host/window_settings_file.h"

namespace korvane {
namespace {

// The values that turn capture off; any other value turns it on.
bool is_off_value(std::string_view value) {
    for (std::string_view off : {"0", "false", "off", "no"}) {
        if (ini_name_equal(value, off)) return true;
    }
    return false;
}

}  // namespace

bool diagnostic_replay_setting(const std::string& path, bool default_value) {
    bool result = default_value;
    read_ini_section(path, "Diagnostics", [&](std::string_view key, std::string_view value) {
        if (ini_name_equal(key, "replay_capture")) result = !is_off_value(value);
    });
    return result;
}

std::string diagnostic_file_hash(const std::string& path) {
    if (path.empty()) return "unknown";
    std::FILE* f = platform::open_regular_stream(path, nullptr, nullptr);
    if (!f) return "unknown";
    std::vector<u8> piece(1u << 20);
    debug::ReplayHash hash;
    size_t n = 0;
    while ((n = std::fread(piece.data(), 1, piece.size(), f)) > 0) hash.update(piece.data(), n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return "unknown";
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash.finish());
    return text;
}

std::string diagnostic_executable_hash() {
    static const std::string hash = diagnostic_file_hash(diagnostic_executable_path());
    return hash;
}

}  // namespace korvane
