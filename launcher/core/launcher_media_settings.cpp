#include "launcher/core/launcher_media_settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_netplay_table.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/memcard_format.h"
#include "src/platform/files.h"

namespace {

namespace fs = std::filesystem;

constexpr char kImportFailed[] = "The save could not be imported.";
constexpr char kClearFailed[] = "The save could not be cleared.";

// The preview a card page shows when nothing can inspect the card.
constexpr uint16_t kPreviewBlocks[2] = {37, 9};

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}

int clamped_players(const LauncherModel* m) { return std::clamp<int>(m->players, 1, LAUNCHER_MAX_PLAYERS); }

// Four players on the "psx" profile need the multitap for players 3 and up.
bool multitap_limits_players(const LauncherModel* m) {
    return m->players > 2 && profile_is(m, "psx") && m->settings.multitap == 0;
}

bool valid_port(const LauncherModel* m, int port) { return port >= 0 && port < launcher_model_pak_ports(m); }

void inspect_memcard_slot(LauncherModel* m, int slot) {
    if (m->memcard_fn == nullptr || m->settings.memcard_path[slot][0] == '\0') return;
    RecompLauncherCMemcardInfo info{};
    if (m->memcard_fn(m->settings.memcard_path[slot], &info) == 0) return;
    uint16_t used = 0;
    for (int block = 0; block < 15; ++block) {
        if (info.block_used[block] != 0) used = static_cast<uint16_t>(used | (1u << block));
    }
    m->memcard_used_blocks[slot] = used;
    m->memcard_probed[slot] = 1;
    m->memcard_formatted[slot] = info.formatted != 0 ? 1 : 0;
}

// `text` without leading and trailing blanks and tabs, cut to the cell
// before a UTF-8 character that does not fit. A text holding a line break
// is refused (config.ini keeps one value a line): the cell keeps its value.
void set_trimmed(char* cell, std::size_t size, const char* text) {
    if (text == nullptr) text = "";
    if (std::strpbrk(text, "\r\n") != nullptr) return;
    const char* begin = text;
    while (*begin == ' ' || *begin == '\t') ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    std::string trimmed(begin, end);
    if (size > 0 && trimmed.size() > size - 1) {
        std::size_t cut = size - 1;
        while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
        trimmed.resize(cut);
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    }
    safe_copy(cell, size, trimmed.c_str());
}

bool fail(LauncherModel* m, const char* message) {
    safe_copy(m->status_text, sizeof m->status_text, message);
    return false;
}

bool succeed(LauncherModel* m) {
    m->status_text[0] = '\0';
    return true;
}

struct RelayText {
    const char* code;
    const char* text;
};

constexpr RelayText kRelayTexts[] = {
    {"ice_not_connected",
     "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
     "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
    {"host_relay_unproven",
     "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
     "connected, then press Play again."},
    {"host_relay_spectators",
     "A match carried by the host can't include spectators. Remove them and press Play again."},
};

constexpr char kRelayUnavailableGuest[] =
    "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
    "and remove any spectators.";
constexpr char kRelayUnavailablePort[] =
    "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
    "forwarding/UPnP and remove any spectators.";

}  // namespace

// ---- Memory cards ----------------------------------------------------------

extern "C" void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (m == nullptr || !valid_slot(slot)) return;
    safe_copy(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[slot], path);
    m->memcard_created[slot] = 0;
    m->memcard_probed[slot] = 0;
    m->memcard_formatted[slot] = 0;
    lm_inspect_memcard(m, slot);
}

extern "C" void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (m == nullptr || !valid_slot(slot) || !is_set(path)) return;
    if (latticeui_memcard_format_file(path) != 0) return;
    launcher_model_set_memcard_path(m, slot, path);
    m->memcard_created[slot] = 1;
}

extern "C" uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
    if (m == nullptr || !valid_slot(slot)) return 0;
    if (m->memcard_probed[slot] != 0) return m->memcard_used_blocks[slot];
    if (m->memcard_created[slot] != 0 || m->memcard_fn != nullptr) return 0;
    if (m->profile != nullptr && m->profile->memcard_preview_fn != nullptr && m->profile->memcard_preview_fn(m, slot)) {
        return m->memcard_used_blocks[slot];
    }
    return kPreviewBlocks[slot];
}

extern "C" int launcher_model_memcard_slot_count(const LauncherModel* m, int n) {
    if (m == nullptr) return 0;
    return m->memcard_slots <= 0 ? n : std::min(n, static_cast<int>(m->memcard_slots));
}

extern "C" void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (m == nullptr || !valid_slot(slot)) return;
    m->settings.memcard_inserted[slot] = m->settings.memcard_inserted[slot] != 0 ? 0 : 1;
}

extern "C" void lm_inspect_memcard(LauncherModel* m, int slot) {
    if (m == nullptr || !valid_slot(slot)) return;
    inspect_memcard_slot(m, slot);
}

// ---- Players, multitap, stylus, netplay --------------------------------------

extern "C" bool launcher_model_multitap_available(const LauncherModel* m) {
    return m != nullptr && m->players > 2 && profile_is(m, "psx");
}

extern "C" bool launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap != 0;
}

extern "C" void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap != 0 ? 0 : 1;
    const int limit = m->settings.multitap != 0 ? std::min<int>(m->players, LAUNCHER_MAX_PLAYERS) : 2;
    if (m->config_player >= limit) m->config_player = limit - 1;
}

extern "C" int launcher_model_visible_player_count(const LauncherModel* m) {
    if (m == nullptr) return 1;
    return multitap_limits_players(m) ? 2 : clamped_players(m);
}

extern "C" bool launcher_model_multitap_analog_available(const LauncherModel* m) {
    return m != nullptr && m->players > 2 && profile_is(m, "psx") &&
           (m->pad_modes_offered != 0 || m->default_pad_mode != 2);
}

extern "C" bool launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog != 0;
}

extern "C" void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (!launcher_model_multitap_analog_available(m)) return;
    m->settings.multitap_analog = m->settings.multitap_analog != 0 ? 0 : 1;
}

extern "C" bool launcher_model_virtual_stylus_available(const LauncherModel* m) {
    return m != nullptr && m->virtual_stylus_offered != 0;
}

extern "C" bool launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

extern "C" void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (!launcher_model_virtual_stylus_available(m)) return;
    m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

// The netplay client's own answer for the model's player count, when it
// gives one; otherwise the room holds the model's players. The client's slot
// takes the player count alone, so whether this player hosts is not passed.
extern "C" int launcher_model_netplay_room_max_players(const LauncherModel* m, int host) {
    (void)host;
    if (m == nullptr) return 2;
    const RecompLauncherCNetplayCallbacks* table = m->netplay;
    if (m->netplay_enabled != 0 && table != nullptr && table->room_max_players != nullptr) {
        const int room = table->room_max_players(table->user_data, m->players);
        if (room > 1) return std::min(room, LAUNCHER_MAX_PLAYERS);
    }
    return m->players >= 2 ? std::min<int>(m->players, LAUNCHER_MAX_PLAYERS) : 2;
}

extern "C" const char* launcher_model_relay_error_text(const LauncherModel* m, const char* code, int guest) {
    (void)m;
    if (!is_set(code)) return nullptr;
    if (std::strcmp(code, "relay_unavailable") == 0) return guest != 0 ? kRelayUnavailableGuest : kRelayUnavailablePort;
    for (const RelayText& row : kRelayTexts) {
        if (std::strcmp(code, row.code) == 0) return row.text;
    }
    return nullptr;
}

// ---- Transfer Pak ------------------------------------------------------------

extern "C" int launcher_model_pak_ports(const LauncherModel* m) {
    if (m == nullptr) return 0;
    int ports = clamped_players(m);
    if (m->profile != nullptr && multitap_limits_players(m)) ports = 2;
    if (m->profile == nullptr || m->profile->tpak == 0) ports = std::min<int>(ports, m->tpak_ports);
    return std::clamp(ports, 0, 4);
}

extern "C" void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
    if (m == nullptr || !valid_port(m, port)) return;
    safe_copy(m->settings.tpak_rom_path[port], sizeof m->settings.tpak_rom_path[port], path);
    if (is_set(path)) m->settings.tpak_state[port] = 1;
    lm_inspect_tpak(m, port);
}

extern "C" void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
    if (m == nullptr || !valid_port(m, port)) return;
    safe_copy(m->settings.tpak_save_path[port], sizeof m->settings.tpak_save_path[port], path);
    lm_inspect_tpak(m, port);
}

extern "C" void launcher_model_clear_tpak(LauncherModel* m, int port) {
    if (m == nullptr || !valid_port(m, port)) return;
    m->settings.tpak_rom_path[port][0] = '\0';
    m->settings.tpak_save_path[port][0] = '\0';
    m->settings.tpak_state[port] = 0;
    lm_inspect_tpak(m, port);
}

extern "C" bool launcher_model_tpak_enabled(const LauncherModel* m, int port) {
    if (m == nullptr || !valid_port(m, port)) return false;
    const int32_t state = m->settings.tpak_state[port];
    if (state == 0) return m->settings.tpak_rom_path[port][0] != '\0';
    return state == 1;
}

extern "C" void launcher_model_toggle_tpak(LauncherModel* m, int port) {
    if (m == nullptr || !valid_port(m, port)) return;
    m->settings.tpak_state[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// ---- Audio device ------------------------------------------------------------

extern "C" void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m == nullptr) return;
    safe_copy(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

extern "C" const char* launcher_model_audio_device_label(const LauncherModel* m) {
    if (m == nullptr) return nullptr;
    return m->settings.audio_device[0] != '\0' ? m->settings.audio_device : "(system default)";
}

// ---- Battery save ------------------------------------------------------------

extern "C" int launcher_native_save_size(const char* path) {
    if (!is_set(path)) return -1;
    uint16_t* wide = lm_native_save_path_wide(path);
    if (wide == nullptr) return -1;
    std::free(wide);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return -1;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    return size >= 0 && size <= INT_MAX ? static_cast<int>(size) : -1;
}

extern "C" const char* launcher_model_native_save_path(const LauncherModel* m) {
    if (m == nullptr) return nullptr;
    if (m->save_path_fn != nullptr) return m->save_path_fn(m->save_path_user, m->rom_path);
    return m->save_path;
}

extern "C" bool launcher_model_import_sram(LauncherModel* m, const char* source) {
    if (m == nullptr) return false;
    const char* target = launcher_model_native_save_path(m);
    if (!is_set(target) || !is_set(source)) return fail(m, kImportFailed);
    if (std::strcmp(source, target) == 0) return succeed(m);  // already the save
    // The save's folder (the default one too) may not exist before the first
    // game start: it is made, with its parents, for a source that can be read.
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return fail(m, kImportFailed);
    const fs::path folder = fs::path(target).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) return fail(m, kImportFailed);
    }
    return lm_import_file_atomic(source, target) ? succeed(m) : fail(m, kImportFailed);
}

// The save is copied to "<save>.bak" and flushed to disk before it goes, so
// a crash in between leaves one of the two.
extern "C" bool launcher_model_clear_sram(LauncherModel* m) {
    if (m == nullptr) return false;
    const char* target = launcher_model_native_save_path(m);
    if (!is_set(target)) return fail(m, kClearFailed);
    const std::string backup = std::string(target) + ".bak";
    if (backup.size() + 1 > LM_IMPORT_PATH_MAX) return fail(m, kClearFailed);
    uint16_t* wide = lm_native_save_path_wide(target);
    if (wide == nullptr) return fail(m, kClearFailed);
    std::free(wide);

    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (status.type() == fs::file_type::not_found) return succeed(m);  // no save yet
    if (!fs::is_regular_file(fs::status(target, ec))) return fail(m, kClearFailed);

    uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (!lm_read_whole_file(target, &bytes, &size, 0)) return fail(m, kClearFailed);
    const bool backed_up = korvane::platform::write_file_atomic(backup, bytes, size, nullptr);
    std::free(bytes);
    if (!backed_up) return fail(m, kClearFailed);
    korvane::platform::sync_parent_dir(backup);
    return lm_remove_utf8(target) ? succeed(m) : fail(m, kClearFailed);
}

// ---- MSU-1, solar sensor, scaling, HD pack -----------------------------------

extern "C" void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m == nullptr || m->msu1_offered == 0) return;
    m->settings.msu1_enabled = m->settings.msu1_enabled != 0 ? 0 : 1;
}

extern "C" void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    safe_copy(m->settings.msu1_dir, sizeof m->settings.msu1_dir, path);
}

extern "C" void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m == nullptr || m->solar_offered == 0) return;
    set_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

extern "C" void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m == nullptr || m->solar_offered == 0) return;
    set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

extern "C" void launcher_model_set_solar_source(LauncherModel* m, int value) {
    if (m == nullptr || m->solar_offered == 0) return;
    m->settings.solar_source = value != 0 ? 1 : 0;
}

extern "C" void launcher_model_set_solar_manual_step(LauncherModel* m, int step) {
    if (m == nullptr || m->solar_offered == 0) return;
    m->settings.solar_manual_step = std::clamp(step, 0, 8);
}

extern "C" void launcher_model_set_solar_full_sun(LauncherModel* m, int reading) {
    if (m == nullptr || m->solar_offered == 0) return;
    m->settings.solar_full_sun = std::clamp(reading, 300, 1200);
}

extern "C" void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m == nullptr || m->integer_scale_offered == 0) return;
    m->settings.integer_scale = m->settings.integer_scale != 0 ? 0 : 1;
}

extern "C" void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m == nullptr || m->hdpack_offered == 0) return;
    m->settings.hdpack = m->settings.hdpack != 0 ? 0 : 1;
}

extern "C" void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    safe_copy(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, path);
}
