#include "src/runtime/session/suspend_marker.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "machine/core/sha1.h"
#include "src/runtime/session/dump_files.h"

namespace korvane {

namespace fs = std::filesystem;

std::string suspend_battery_fingerprint(const std::string& battery_path) {
    if (battery_path.empty()) return "disabled";
    std::error_code ec;
    const fs::file_status status = fs::status(battery_path, ec);
    if (status.type() == fs::file_type::not_found) return "missing";
    if (ec) return "";
    const std::uintmax_t size = fs::file_size(battery_path, ec);
    if (ec || size > kSuspendFingerprintMaxBytes) return "";
    std::vector<u8> bytes;
    if (!read_file(battery_path, &bytes, nullptr)) return "";
    return gba::sha1(bytes.data(), bytes.size()).hex();
}

bool write_suspend_marker(const std::string& marker_path, const std::string& battery_path, u64 frame) {
    const std::string fingerprint = suspend_battery_fingerprint(battery_path);
    if (fingerprint.empty()) return false;
    std::ofstream out(marker_path, std::ios::out | std::ios::trunc);
    out << frame << '\n' << fingerprint << '\n';
    out.flush();
    return static_cast<bool>(out);
}

bool suspend_marker_matches_battery(const std::string& marker_path, const std::string& battery_path) {
    std::ifstream in(marker_path);
    unsigned long long frame = 0;
    std::string word;
    if (!(in >> frame >> word)) return false;
    const std::string fingerprint = suspend_battery_fingerprint(battery_path);
    return !fingerprint.empty() && fingerprint == word;
}

}  // namespace korvane
