#include "launcher/binds/pad_profiles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/binds/n64_pad_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/core/launcher_input_sources.h"
#include "src/runtime/mods/text_cells.h"

namespace {

constexpr int kProfilePathSize = 1024;
constexpr size_t kProfileNameSize = 64;

enum class PadProfile { kN64, kPsx };

bool profile_is_id(const LauncherModel* m, const char* id) {
    return m != nullptr && m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
bool profile_matches(const LauncherModel* m, PadProfile p) { return profile_is_id(m, p == PadProfile::kN64 ? "n64" : "psx"); }

const char* profile_keybinds(PadProfile p) {
    const char* given = g_launcher_keybinds_path;
    if (given != nullptr && *given != '\0') return given;
    return p == PadProfile::kN64 ? "input.cfg" : "keybinds.ini";
}

std::string profile_pad_file(PadProfile p) {
    char path[kProfilePathSize];
    if (p == PadProfile::kN64) {
        lyx_n64_pad_binds_path(profile_keybinds(p), path, sizeof path);
    } else {
        lyx_pad_binds_sibling_path(profile_keybinds(p), "input.ini", path, sizeof path);
    }
    return path;
}

// The player's identity when the command applies to the player, else null.
const char* command_identity(const LauncherModel* m, PadProfile p, int player, bool needs_pad) {
    if (!profile_matches(m, p) || player < 1 || player > LAUNCHER_MAX_PLAYERS) return nullptr;
    const char* identity = m->settings.player_guid[player - 1];
    if (identity[0] == '\0') return nullptr;
    if (needs_pad && m->settings.player_source[player - 1] != LAUNCHER_SOURCE_CONTROLLER) return nullptr;
    return identity;
}

void refresh_labels(LauncherModel* m, PadProfile p, int player) {
    if (p == PadProfile::kN64) {
        launcher_binds_refresh(m);
    } else {
        reload_player_display(m, player);
    }
}

void save_gamepad(LauncherModel* m, PadProfile p, int player) {
    const char* identity = command_identity(m, p, player, true);
    if (identity == nullptr) return;
    const std::string file = profile_pad_file(p);
    char* shown = m->pad_name[player - 1];
    char name[kProfileNameSize];
    if (shown[0] != '\0' && std::strcmp(shown, "Gamepad") != 0) {
        launcher_binds_clean_pad_name(shown, name, sizeof name);
    } else {
        launcher_binds_pad_fallback_name(identity, name, sizeof name);
    }
    const int deadzone = std::clamp(m->settings.deadzone[player - 1], 0, 100);
    const bool ok = p == PadProfile::kN64
                        ? lyx_n64_pad_binds_save_profile(file.c_str(), identity, name,
                                                         lyx_n64_pad_binds_name_is_custom(file.c_str(), identity),
                                                         deadzone)
                        : lyx_psx_pad_binds_save_profile(file.c_str(), identity, name,
                                                         lyx_psx_pad_binds_name_is_custom(file.c_str(), identity),
                                                         deadzone);
    launcher_binds_note_write(m, ok);
    safe_copy(shown, kProfileNameSize, name);
    refresh_labels(m, p, player);
}

void rename_gamepad(LauncherModel* m, PadProfile p, int player, const char* new_name) {
    const char* identity = command_identity(m, p, player, false);
    if (identity == nullptr || new_name == nullptr || new_name[0] == '\0') return;
    char name[kProfileNameSize];
    launcher_binds_clean_pad_name(new_name, name, sizeof name);
    const std::string file = profile_pad_file(p);
    launcher_binds_note_write(m, p == PadProfile::kN64 ? lyx_n64_pad_binds_rename(file.c_str(), identity, name)
                                                       : lyx_psx_pad_binds_rename(file.c_str(), identity, name));
    safe_copy(m->pad_name[player - 1], kProfileNameSize, name);
}

void delete_gamepad(LauncherModel* m, PadProfile p, int player) {
    const char* found = command_identity(m, p, player, false);
    if (found == nullptr) return;
    const std::string identity = found;  // the player's own cell changes below
    const std::string file = profile_pad_file(p);
    if (p == PadProfile::kN64) {
        lyx_n64_pad_binds_delete(file.c_str(), identity.c_str());
    } else {
        lyx_psx_pad_binds_delete(file.c_str(), identity.c_str());
    }
    for (int i = 0; i < LAUNCHER_MAX_PLAYERS; ++i) {
        if (m->settings.player_source[i] == LAUNCHER_SOURCE_CONTROLLER && identity == m->settings.player_guid[i]) {
            launcher_model_set_source(m, i, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
        }
    }
    launcher_binds_refresh(m);
}

}  // namespace

extern "C" {

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) { save_gamepad(m, PadProfile::kN64, player); }
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) { save_gamepad(m, PadProfile::kPsx, player); }
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
    rename_gamepad(m, PadProfile::kN64, player, name);
}
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    rename_gamepad(m, PadProfile::kPsx, player, name);
}
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) { delete_gamepad(m, PadProfile::kN64, player); }
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) { delete_gamepad(m, PadProfile::kPsx, player); }

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player) {
    const int index = std::clamp(player, 0, LAUNCHER_MAX_PLAYERS - 1);
    const char* identity = command_identity(m, PadProfile::kPsx, index + 1, true);
    if (identity == nullptr) return;
    const std::string file = profile_pad_file(PadProfile::kPsx);
    char name[kProfileNameSize] = "";
    lyx_psx_pad_binds_name(file.c_str(), identity, name, sizeof name);
    if (name[0] != '\0' && std::strcmp(name, "Gamepad") != 0) safe_copy(m->pad_name[index], kProfileNameSize, name);
    m->settings.deadzone[index] = lyx_psx_pad_binds_deadzone(file.c_str(), identity);
    reload_player_display(m, index + 1);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
    if (!profile_matches(m, PadProfile::kPsx) || player < 1 || player > LAUNCHER_MAX_PLAYERS) return;
    launcher_binds_note_write(m, lyx_psx_binds_save(profile_keybinds(PadProfile::kPsx)));
    reload_player_display(m, player);
}

}  // extern "C"
