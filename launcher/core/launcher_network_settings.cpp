// The netplay network settings file.
#include "launcher/core/launcher_network_settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/core/launcher_files.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/files.h"

namespace {

// A settings file is a few short lines; anything bigger is not one.
constexpr std::uint64_t kNetworkSettingsFileMax = 64 * 1024;

std::filesystem::path nss_path_in(const char* folder) {
    const std::filesystem::path base = folder != nullptr && folder[0] != '\0' ? folder : ".";
    return base / "saves" / "netplay" / "network settings";
}

void nss_set(char* cell, std::size_t size, std::string_view value) {
    const std::string text(value);
    safe_copy(cell, size, text.c_str());
}

void nss_apply_line(LauncherNetplayState& np, std::string_view line) {
    const std::size_t cr = line.find('\r');
    if (cr != std::string_view::npos) line = line.substr(0, cr);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (value.empty()) return;
    if (key == "lobby_url") {
        nss_set(np.server, sizeof np.server, value);
    } else if (key == "preferred_ip") {
        nss_set(np.host_address, sizeof np.host_address, value);
        nss_set(np.preferred_ip, sizeof np.preferred_ip, value);
    } else if (key == "preferred_port") {
        nss_set(np.host_port, sizeof np.host_port, value);
    }
}

}  // namespace

void np_apply_network_settings_text(LauncherModel* model, std::string_view text) {
    if (model == nullptr) return;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::string_view content = line;
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (content.size() > kNpSettingsLineMax) continue;
        nss_apply_line(model->netplay_state, line);
    }
}

std::string np_network_settings_text(const LauncherModel* model) {
    const LauncherNetplayState& np = model->netplay_state;
    const char* ip = np.preferred_ip[0] != '\0' ? np.preferred_ip : np.host_address;
    std::string text = "lobby_url=";
    text += std::string(np.server, strnlen(np.server, sizeof np.server));
    text += "\npreferred_ip=";
    text += std::string(ip, strnlen(ip, sizeof np.host_address));
    text += "\npreferred_port=";
    text += std::string(np.host_port, strnlen(np.host_port, sizeof np.host_port));
    text += "\n";
    return text;
}

bool np_load_network_settings_file(LauncherModel* model, const char* folder) {
    const std::filesystem::path where = nss_path_in(folder);
    std::error_code ec;
    const bool found = std::filesystem::symlink_status(where, ec).type() != std::filesystem::file_type::not_found;
    if (model == nullptr) return found;
    const std::string path = where.string();
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!lm_read_whole_file(path.c_str(), &data, &size, kNetworkSettingsFileMax)) return found;
    np_apply_network_settings_text(model, std::string_view(reinterpret_cast<const char*>(data), size));
    std::free(data);
    return true;
}

bool np_write_network_settings_file(const LauncherModel* model, const char* folder, std::string* error) {
    const std::filesystem::path path = nss_path_in(folder);
    std::error_code ec;
    for (const std::filesystem::path& dir : {path.parent_path().parent_path(), path.parent_path()}) {
        std::filesystem::create_directory(dir, ec);
        if (ec) {
            if (error != nullptr) *error = dir.string() + ": " + ec.message();
            return false;
        }
    }
    const std::string text = np_network_settings_text(model);
    return korvane::platform::write_file_atomic(path.string(), text.data(), text.size(), error);
}
