#include "launcher/binds/launcher_binds_pads.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/binds/snes_pad_map.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_media_settings.h"
#include "src/runtime/mods/text_cells.h"

namespace {

constexpr int kPadPathSize = 1024;
constexpr size_t kPadNameSize = 64;
constexpr size_t kPadIdentitySize = 40;

bool psx_profile_active(const LauncherModel* m) {
    return m != nullptr && m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, "psx") == 0;
}

// "input.ini" beside the key-binding file the bindings were loaded with.
std::string psx_store_path() {
    const char* keys = g_launcher_keybinds_path;
    char path[kPadPathSize];
    lyx_pad_binds_sibling_path(is_set(keys) ? keys : "keybinds.ini", "input.ini", path, sizeof path);
    return path;
}

bool pad_name_usable(const char* name) { return is_set(name) && std::strcmp(name, "Gamepad") != 0; }

bool psx_player_on_pad(const LauncherModel* m, int player) {
    return m->settings.player_source[player] == LAUNCHER_SOURCE_CONTROLLER;
}

// Whether a player other than `self`, among players 0..end-1, holds that identity.
bool psx_identity_taken(const LauncherModel* m, const char* identity, int self, int end) {
    for (int j = 0; j < end; ++j) {
        if (j == self || !psx_player_on_pad(m, j)) continue;
        const char* theirs = m->settings.player_guid[j];
        if (is_set(theirs) && std::strcmp(theirs, identity) == 0) return true;
    }
    return false;
}

// A pad record's texts as they may be stored.
struct CleanPadRecord {
    char name[kPadNameSize];
    char identity[kPadIdentitySize];
};
CleanPadRecord clean_pad_record(const LauncherGamepadInfo& pad) {
    CleanPadRecord c{};
    launcher_binds_clean_pad_name(pad.name, c.name, sizeof c.name);
    launcher_binds_clean_pad_name(pad.guid, c.identity, sizeof c.identity);
    return c;
}

void psx_set_pad_name(LauncherModel* m, int player, const char* name) {
    launcher_binds_clean_pad_name(name, m->pad_name[player], sizeof m->pad_name[player]);
}

void psx_give_pad(LauncherModel* m, int player, const LauncherGamepadInfo& pad) {
    const CleanPadRecord c = clean_pad_record(pad);
    launcher_model_set_source(m, player, LAUNCHER_SOURCE_CONTROLLER, pad.instance_id, c.name, c.identity);
}

// The first pad whose identity no other player (of 0..end-1) holds, else the first pad.
const LauncherGamepadInfo& psx_free_pad(const LauncherModel* m, const LauncherGamepadInfo* pads, int count, int self,
                                    int end) {
    for (int k = 0; k < count; ++k) {
        const CleanPadRecord c = clean_pad_record(pads[k]);
        if (is_set(c.identity) && !psx_identity_taken(m, c.identity, self, end)) return pads[k];
    }
    return pads[0];
}

const LauncherGamepadInfo* psx_pad_with_identity(const LauncherGamepadInfo* pads, int count, const char* identity) {
    for (int k = 0; k < count; ++k) {
        const CleanPadRecord c = clean_pad_record(pads[k]);
        if (is_set(c.identity) && std::strcmp(c.identity, identity) == 0) return &pads[k];
    }
    return nullptr;
}

void psx_assign_remembered(LauncherModel* m, int player, const std::string& store) {
    const int known = lyx_psx_pad_binds_known_count(store.c_str());
    for (int k = 0; k < known; ++k) {
        char identity[kPadIdentitySize] = "", name[kPadNameSize] = "";
        if (!lyx_psx_pad_binds_known_at(store.c_str(), k, identity, sizeof identity, name, sizeof name)) continue;
        if (is_set(identity) && psx_identity_taken(m, identity, player, LAUNCHER_MAX_PLAYERS)) continue;
        if (!pad_name_usable(name)) launcher_binds_pad_fallback_name(identity, name, sizeof name);
        launcher_model_set_source(m, player, LAUNCHER_SOURCE_CONTROLLER, 0, name, identity);
        return;
    }
}

void psx_refresh_player(LauncherModel* m, int player, const LauncherGamepadInfo* pads, int count,
                    const std::string& store) {
    const char* identity = m->settings.player_guid[player];
    const LauncherGamepadInfo* pad = psx_pad_with_identity(pads, count, identity);
    char stored[kPadNameSize] = "";
    if (pad != nullptr) {
        m->pad_device_index[player] = pad->instance_id;
        if (lyx_psx_pad_binds_name_is_custom(store.c_str(), identity)) {
            lyx_psx_pad_binds_name(store.c_str(), identity, stored, sizeof stored);
            if (is_set(stored)) psx_set_pad_name(m, player, stored);
            return;
        }
        const CleanPadRecord c = clean_pad_record(*pad);
        if (!pad_name_usable(c.name)) return;
        if (std::strcmp(c.name, m->pad_name[player]) != 0) {
            psx_set_pad_name(m, player, c.name);
            lyx_psx_pad_binds_remember(store.c_str(), identity, c.name, -1);
        }
        return;
    }
    lyx_psx_pad_binds_name(store.c_str(), identity, stored, sizeof stored);
    if (pad_name_usable(stored)) {
        psx_set_pad_name(m, player, stored);
    } else if (!pad_name_usable(m->pad_name[player])) {
        launcher_binds_pad_fallback_name(identity, m->pad_name[player], sizeof m->pad_name[player]);
    }
    m->pad_device_index[player] = 0;
}

// How many of the first `length` bytes of a UTF-8 text to keep so that at
// most `limit` remain and no character is split (a sequence the source had
// already cut short is dropped too).
size_t pad_name_utf8_cut(const char* text, size_t length, size_t limit) {
    size_t cut = std::min(length, limit);
    size_t lead = cut;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return cut;
    const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
    const size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return cut - (lead - 1) < need ? lead - 1 : cut;
}

}  // namespace

extern "C" {

void launcher_binds_clean_pad_name(const char* name, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    const char* text = name != nullptr ? name : "";
    const size_t n = pad_name_utf8_cut(text, std::strlen(text), size - 1);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        out[i] = (ch < 0x20 || ch == 0x7F) ? ' ' : static_cast<char>(ch);
    }
    out[n] = '\0';
}

void launcher_binds_pad_fallback_name(const char* identity, char* out, size_t size) {
    const std::string id = identity != nullptr ? identity : "";
    std::string name = "Controller";
    if (id.size() >= 8) {
        name += " \xE2\x80\xA6" + id.substr(id.size() - 8);
    } else if (!id.empty()) {
        name += " " + id;
    }
    launcher_binds_clean_pad_name(name.c_str(), out, size);
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!psx_profile_active(m)) return;
    const std::string store = psx_store_path();
    const int visible = std::min(launcher_model_visible_player_count(m), LAUNCHER_MAX_PLAYERS);
    if (visible < 1) return;
    const bool connected = pads != nullptr && count >= 1;
    if (!connected) count = 0;
    for (int i = 0; i < visible; ++i) {
        if (!psx_player_on_pad(m, i)) continue;
        if (!is_set(m->settings.player_guid[i])) {
            if (connected) {
                psx_give_pad(m, i, psx_free_pad(m, pads, count, i, LAUNCHER_MAX_PLAYERS));
            } else {
                psx_assign_remembered(m, i, store);
            }
        }
        if (is_set(m->settings.player_guid[i])) psx_refresh_player(m, i, pads, count, store);
    }
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!psx_profile_active(m)) return;
    const std::string store = psx_store_path();
    const bool connected = pads != nullptr && count >= 1;
    if (!connected) count = 0;
    for (int i = 0; i < LAUNCHER_MAX_PLAYERS; ++i) {
        if (!psx_player_on_pad(m, i)) continue;
        if (!is_set(m->settings.player_guid[i]) && connected) {
            // Only earlier players count here: later ones are matched after.
            const LauncherGamepadInfo* chosen = &pads[0];
            for (int k = 0; k < count; ++k) {
                const CleanPadRecord c = clean_pad_record(pads[k]);
                if (!psx_identity_taken(m, c.identity, i, i)) {
                    chosen = &pads[k];
                    break;
                }
            }
            psx_give_pad(m, i, *chosen);
        }
        const char* identity = m->settings.player_guid[i];
        if (!is_set(identity)) continue;
        const int custom = lyx_psx_pad_binds_name_is_custom(store.c_str(), identity);
        char name[kPadNameSize] = "";
        if (custom) {
            lyx_psx_pad_binds_name(store.c_str(), identity, name, sizeof name);
            if (!is_set(name)) launcher_binds_pad_fallback_name(identity, name, sizeof name);
        } else {
            if (pad_name_usable(m->pad_name[i])) {
                psx_set_pad_name(m, i, m->pad_name[i]);
                safe_copy(name, sizeof name, m->pad_name[i]);
            } else {
                launcher_binds_pad_fallback_name(identity, name, sizeof name);
            }
            for (int k = 0; k < count; ++k) {
                const CleanPadRecord c = clean_pad_record(pads[k]);
                if (!is_set(c.identity) || std::strcmp(c.identity, identity) != 0 || !is_set(c.name)) continue;
                safe_copy(name, sizeof name, c.name);
                psx_set_pad_name(m, i, c.name);
                m->pad_device_index[i] = pads[k].instance_id;
                break;
            }
        }
        lyx_psx_pad_binds_save_profile(store.c_str(), identity, name, custom, std::clamp(m->settings.deadzone[i], 0, 100));
    }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!psx_profile_active(m)) return;
    const std::string store = psx_store_path();
    for (int i = 0; i < LAUNCHER_MAX_PLAYERS; ++i) {
        const char* identity = m->settings.player_guid[i];
        if (!psx_player_on_pad(m, i) || !is_set(identity) || pad_name_usable(m->pad_name[i])) continue;
        lyx_psx_pad_binds_name(store.c_str(), identity, m->pad_name[i], sizeof m->pad_name[i]);
        if (!pad_name_usable(m->pad_name[i])) {
            launcher_binds_pad_fallback_name(identity, m->pad_name[i], sizeof m->pad_name[i]);
        }
    }
}

int launcher_binds_psx_known_count(void) { return lyx_psx_pad_binds_known_count(psx_store_path().c_str()); }

int launcher_binds_psx_known_at(int index, char* identity, int identity_size, char* name, int name_size) {
    return lyx_psx_pad_binds_known_at(psx_store_path().c_str(), index, identity, identity_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char* identity) {
    if (!is_set(identity)) return 0;
    return lyx_psx_pad_binds_name_is_custom(psx_store_path().c_str(), identity);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (m == nullptr || m->profile == nullptr || m->profile->id == nullptr || std::strcmp(m->profile->id, "snes") != 0) {
        return;
    }
    const int players = std::clamp<int>(m->players, 0, LAUNCHER_MAX_PLAYERS);
    if (pads == nullptr || count < 1) count = 0;
    // Whether a player other than `self` on a controller holds slot `slot`.
    const auto slot_taken = [&](int slot, int self) {
        for (int j = 0; j < players; ++j) {
            if (j != self && psx_player_on_pad(m, j) && m->settings.pad_index[j] == slot) return true;
        }
        return false;
    };
    for (int i = 0; i < players && count > 0; ++i) {
        if (!psx_player_on_pad(m, i) || is_set(m->settings.player_guid[i])) continue;
        for (int k = 0; k < count; ++k) {
            const CleanPadRecord c = clean_pad_record(pads[k]);
            if (!is_set(c.identity) || slot_taken(pads[k].instance_id + 1, i)) continue;
            psx_give_pad(m, i, pads[k]);
            launcher_binds_apply_snes_pad_profile(m, i + 1);
            break;
        }
    }
    for (int i = 0; i < players; ++i) {
        const char* identity = m->settings.player_guid[i];
        if (!psx_player_on_pad(m, i) || !is_set(identity)) continue;
        const int slot = m->settings.pad_index[i];
        const bool still = slot > 0 && std::any_of(pads, pads + count, [&](const LauncherGamepadInfo& p) {
            return p.instance_id == slot - 1;
        });
        if (still) continue;
        m->settings.pad_index[i] = 0;
        for (int k = 0; k < count; ++k) {
            const CleanPadRecord c = clean_pad_record(pads[k]);
            if (std::strcmp(c.identity, identity) != 0 || slot_taken(pads[k].instance_id + 1, i)) continue;
            m->settings.pad_index[i] = pads[k].instance_id + 1;
            m->pad_device_index[i] = pads[k].instance_id;
            break;
        }
    }
    for (int i = 0; i < players; ++i) {
        const char* identity = m->settings.player_guid[i];
        if (!psx_player_on_pad(m, i) || !is_set(identity)) continue;
        char stored[kPadNameSize] = "";
        if (snes_profile_get(identity, "Name", stored, sizeof stored)) {
            psx_set_pad_name(m, i, stored);
        } else if (const LauncherGamepadInfo* pad = psx_pad_with_identity(pads, count, identity)) {
            psx_set_pad_name(m, i, pad->name);
            m->pad_device_index[i] = pad->instance_id;
        }
    }
}

}  // extern "C"
