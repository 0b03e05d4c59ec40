#include "launcher/binds/launcher_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/gb_binds.h"
#include "launcher/binds/keymap.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/n64_pad_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/binds/snes_pad_map.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/launcher_input_sources.h"
#include "src/runtime/mods/text_cells.h"

extern "C" {
const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;
}

namespace {

constexpr int kCell = LAUNCHER_BINDING_TEXT;
constexpr int kPathSize = 1024;

// The store behind each profile id.
enum class Store { kGba, kGeneric, kSnes, kPsx, kN64, kNes, kGenesis, kGb };

struct ProfileStore {
    const char* id;
    Store store;
    const char* default_file;  // of the key-binding file, when no path is given
};
constexpr ProfileStore kProfileStores[] = {
    {"gba", Store::kGba, "keybinds.ini"},           {"snes", Store::kSnes, "keybinds.ini"},
    {"psx", Store::kPsx, "keybinds.ini"},           {"n64", Store::kN64, "input.cfg"},
    {"nes", Store::kNes, "keybinds.ini"},           {"genesis", Store::kGenesis, "settings.ini"},
    {"gb", Store::kGb, "runtime_prefs.ini"},        {"gbc", Store::kGb, "runtime_prefs.ini"},
};
constexpr ProfileStore kGenericStore = {"", Store::kGeneric, "keybinds.ini"};

// The key-binding store's button for each of the profile's buttons.
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};   // Up Down Left Right A B L R Start Select
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};  // ... A B X Y L R Start Select

constexpr const char* kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
constexpr int kMouseFirst = 513;

// Buttons (or actions) of each store's rows.
constexpr int kPsxButtons = 24, kN64Inputs = 18, kNesButtons = 8, kGenesisButtons = 12, kGbButtons = 8;

const ProfileStore& profile_store(const LauncherModel* m) {
    if (m->profile != nullptr && m->profile->id != nullptr) {
        for (const ProfileStore& p : kProfileStores) {
            if (std::strcmp(p.id, m->profile->id) == 0) return p;
        }
    }
    return kGenericStore;
}
Store store_of(const LauncherModel* m) { return profile_store(m).store; }

bool keyboard_store(Store s) { return s == Store::kGba || s == Store::kGeneric || s == Store::kSnes; }
bool valid_player(int player) { return player >= 1 && player <= LAUNCHER_MAX_PLAYERS; }
bool below(int index, int count) { return static_cast<unsigned>(index) < static_cast<unsigned>(count); }

// The key-binding file of the profile's own store.
const char* keybinds_file(const LauncherModel* m) {
    const char* given = g_launcher_keybinds_path;
    return (given != nullptr && *given != '\0') ? given : profile_store(m).default_file;
}

// Points at `copy`, made from `path` (which may be `copy`'s own text); null
// for a null path.
const char* keep_path(std::string* copy, const char* path) {
    if (path == nullptr) return nullptr;
    std::string next(path);
    copy->swap(next);
    return copy->c_str();
}

// "input.ini" beside the key-binding path (the bare name without a folder).
std::string input_ini_beside(const char* reference) {
    char path[kPathSize];
    lyx_pad_binds_sibling_path(reference, "input.ini", path, sizeof path);
    return path;
}
std::string pad_file(const LauncherModel* m) {
    if (store_of(m) == Store::kN64) {
        char path[kPathSize];
        lyx_n64_pad_binds_path(keybinds_file(m), path, sizeof path);
        return path;
    }
    if (store_of(m) == Store::kPsx) return input_ini_beside(keybinds_file(m));
    return input_ini_beside(g_launcher_keybinds_path);
}

bool on_gamepad(const LauncherModel* m, int player) {
    return m->settings.player_source[player - 1] == LAUNCHER_SOURCE_CONTROLLER;
}
// The GUID text of the player's gamepad; empty when the player is not on one.
const char* identity(const LauncherModel* m, int player) {
    return on_gamepad(m, player) ? m->settings.player_guid[player - 1] : "";
}

char* key_cell(LauncherModel* m, int player, int button) { return m->key_text[player - 1][button]; }

void keyboard_rows(LauncherModel* m, int player, const int* index, int count) {
    for (int i = 0; i < count; ++i) {
        launcher_binds_key_label(latticeui_keybinds_get_button(player, index[i]), key_cell(m, player, i));
    }
}

void gba_pad_rows(LauncherModel* m) {
    const std::string path = pad_file(m);
    const char* guid = identity(m, 1);
    for (int i = 0; i < 10; ++i) {
        lyx_pad_binds_label(&kLyxGbaPadSpec, path.c_str(), guid, i, m->pad_text[0][i], kCell);
        lyx_pad_binds_label(&kLyxGbaPadSpec, path.c_str(), guid, i + 10, m->pad_alt_text[0][i], kCell);
    }
}

void reload_other(LauncherModel* m, int player, Store s) {
    const std::string keys = keybinds_file(m);
    const std::string pads = pad_file(m);
    const int p = player - 1;
    switch (s) {
        case Store::kPsx:
            for (int i = 0; i < kPsxButtons; ++i) {
                launcher_binds_key_label(lyx_psx_binds_get_slot(keys.c_str(), p, i, 0), m->key_text[p][i]);
                launcher_binds_key_label(lyx_psx_binds_get_slot(keys.c_str(), p, i, 1), m->key_alt_text[p][i]);
                lyx_psx_pad_binds_label(pads.c_str(), identity(m, player), i, m->pad_text[p][i], kCell);
            }
            break;
        case Store::kN64:
            for (int i = 0; i < kN64Inputs; ++i) {
                int kind = 0, code = -1;
                lyx_n64_binds_get(keys.c_str(), 0, i, 0, &kind, &code);
                lyx_n64_binds_label(kind, code, m->key_text[p][i], kCell);
                lyx_n64_pad_binds_source(pads.c_str(), identity(m, player), i, m->pad_text[p][i], kCell);
            }
            break;
        case Store::kNes:
            for (int i = 0; i < kNesButtons; ++i) {
                launcher_binds_key_label(lyx_nes_binds_get(keys.c_str(), p, i), m->key_text[p][i]);
            }
            break;
        case Store::kGenesis:
            for (int i = 0; i < kGenesisButtons; ++i) {
                int kind = 0, code = 0, direction = 0;
                launcher_binds_key_label(lyx_genesis_binds_get_key(keys.c_str(), p, i), m->key_text[p][i]);
                lyx_genesis_binds_get_pad(keys.c_str(), p, i, &kind, &code, &direction);
                genesis_pad_label(kind, code, direction, m->pad_text[p][i]);
            }
            break;
        case Store::kGb:
            if (player != 1) break;
            for (int i = 0; i < kGbButtons; ++i) {
                launcher_binds_key_label(lyx_gb_binds_get_slot(keys.c_str(), i, 0), m->key_text[0][i]);
                launcher_binds_key_label(lyx_gb_binds_get_slot(keys.c_str(), i, 1), m->key_alt_text[0][i]);
            }
            break;
        default:
            break;
    }
}

void open_store(LauncherModel* m) {
    const Store s = store_of(m);
    const std::string keys = keybinds_file(m);
    if (keyboard_store(s)) {
        // The store starts from its defaults; the file applies over them.
        for (int p = 1; p <= LATTICEUI_KEYBINDS_PLAYERS; ++p) latticeui_keybinds_reset_player(p);
        latticeui_keybinds_init(g_launcher_keybinds_path);
        return;
    }
    switch (s) {
        case Store::kPsx:
            lyx_psx_binds_init(keys.c_str());
            lyx_psx_pad_binds_init(pad_file(m).c_str());
            break;
        case Store::kN64:
            lyx_n64_binds_init(keys.c_str());
            lyx_n64_pad_binds_init(pad_file(m).c_str());
            break;
        case Store::kNes:
            if (m->model_bindings == 0) {
                lyx_nes_binds_init(keys.c_str());
                int mouse = 1, crosshair = 1;
                lyx_nes_zapper_get(keys.c_str(), &mouse, &crosshair);
                m->zapper_mouse = mouse != 0;
                m->zapper_crosshair = crosshair != 0;
            }
            break;
        case Store::kGenesis:
            lyx_genesis_binds_init(keys.c_str());
            break;
        case Store::kGb:
            lyx_gb_binds_init(keys.c_str());
            break;
        default:
            break;
    }
}

void reload_all(LauncherModel* m) {
    for (int p = 1; p <= LAUNCHER_MAX_PLAYERS; ++p) reload_player_display(m, p);
}

void set_gba_pad(LauncherModel* m, int player, int action, int slot, int kind, int value, int direction) {
    const char* guid = identity(m, 1);
    if (player != 1 || !below(action, 10) || *guid == '\0') return;
    const std::string path = pad_file(m);
    const bool bound =
        lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), guid, slot == 1 ? action + 10 : action, kind, value, direction);
    const bool remembered = lyx_pad_binds_remember(&kLyxGbaPadSpec, path.c_str(), guid, m->pad_name[0], -1);
    launcher_binds_note_write(m, bound && remembered);
    reload_all(m);
}

void set_other_pad(LauncherModel* m, int player, int action, int kind, int value, int direction) {
    const Store s = store_of(m);
    const char* guid = identity(m, player);
    const std::string pads = pad_file(m);
    const std::string keys = keybinds_file(m);
    switch (s) {
        case Store::kSnes:
            snes_gamepad_set_button(m, player - 1, action, kind, value, direction);
            break;
        case Store::kPsx: {
            if (!below(action, kPsxButtons) || *guid == '\0') return;
            const bool ok = lyx_psx_pad_binds_set(pads.c_str(), guid, action, kind, value, direction) &&
                            lyx_psx_pad_binds_remember(pads.c_str(), guid, m->pad_name[player - 1], -1);
            launcher_binds_note_write(m, ok);
            lyx_psx_pad_binds_label(pads.c_str(), guid, action, m->pad_text[player - 1][action], kCell);
            break;
        }
        case Store::kN64: {
            if (!below(action, kN64Inputs) || *guid == '\0') return;
            // The controller device of the keyboard store follows: 2 a button,
            // 3 and 4 an axis pushed to its positive or negative end.
            const int device_kind = kind == 1 ? 2 : (kind == 2 ? (direction < 0 ? 4 : 3) : 0);
            const bool ok = lyx_n64_pad_binds_set(pads.c_str(), guid, action, kind, value, direction) &&
                            lyx_n64_pad_binds_remember(pads.c_str(), guid, m->pad_name[player - 1], -1) &&
                            lyx_n64_binds_set(keys.c_str(), 1, action, 0, device_kind, device_kind == 0 ? -1 : value);
            launcher_binds_note_write(m, ok);
            reload_all(m);
            break;
        }
        case Store::kGenesis:
            if (player > 2 || !below(action, kGenesisButtons)) return;
            launcher_binds_note_write(m, lyx_genesis_binds_set_pad(keys.c_str(), player - 1, action, kind, value,
                                                                   direction));
            reload_player_display(m, player);
            break;
        default:
            break;
    }
}

// Stores a flipped light-gun switch where the host keeps its bindings.
void zapper_store(LauncherModel* m) {
    if (m->model_bindings != 0) {
        m->settings.zapper_mouse = m->zapper_mouse != 0 ? 1 : -1;
        m->settings.zapper_crosshair = m->zapper_crosshair != 0 ? 1 : -1;
    } else {
        launcher_binds_set_zapper(m, m->zapper_mouse, m->zapper_crosshair);
    }
}

}  // namespace

extern "C" {

const char* launcher_binds_settings_path(void) {
    return (g_launcher_config_path != nullptr && *g_launcher_config_path != '\0') ? g_launcher_config_path
                                                                                  : "config.ini";
}

void launcher_binds_name_label(const char* name, char* out) {
    if (out == nullptr) return;
    safe_copy(out, kCell, (name != nullptr && *name != '\0') ? name : "(unbound)");
}

void launcher_binds_key_label(int code, char* out) {
    if (code >= kMouseFirst && code < kMouseFirst + 5) {
        launcher_binds_name_label(kMouseNames[code - kMouseFirst], out);
    } else if (code > 0 && code < SDL_NUM_SCANCODES) {
        launcher_binds_name_label(SDL_GetScancodeName(static_cast<SDL_Scancode>(code)), out);
    } else {
        launcher_binds_name_label(nullptr, out);
    }
}

void launcher_binds_note_write(LauncherModel* m, bool written) {
    if (m == nullptr) return;
    if (!written) {
        safe_copy(m->status_text, sizeof m->status_text, LAUNCHER_BINDS_SAVE_FAILED);
    } else if (std::strcmp(m->status_text, LAUNCHER_BINDS_SAVE_FAILED) == 0) {
        m->status_text[0] = '\0';
    }
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
    // The bindings keep copies of both paths: a caller's string may end
    // before the last operation that reads them.
    static std::string config_copy, keybinds_copy;
    g_launcher_config_path = keep_path(&config_copy, config_path);
    g_launcher_keybinds_path = keep_path(&keybinds_copy, keybinds_path);
    if (m == nullptr) return;
    open_store(m);
    launcher_binds_hydrate_psx_pad_names(m);
    reload_all(m);
    if (store_of(m) == Store::kNes && m->model_bindings == 0) launcher_binds_refresh_camera(m);
    launcher_hotkeys_load(m);
}

void launcher_binds_refresh(LauncherModel* m) {
    if (m != nullptr) reload_all(m);
}

void reload_player_display(LauncherModel* m, int player) {
    if (m == nullptr || !valid_player(player)) return;
    switch (const Store s = store_of(m)) {
        case Store::kGba:
            keyboard_rows(m, player, kGbaKbIndex, 10);
            if (player == 1) gba_pad_rows(m);
            break;
        case Store::kGeneric:
            keyboard_rows(m, player, kKbIndexSnes, 12);
            break;
        case Store::kSnes:
            keyboard_rows(m, player, kKbIndexSnes, 12);
            snes_gamepad_player_labels(m, player - 1);
            break;
        default:
            reload_other(m, player, s);
    }
}

void launcher_binds_set_button(LauncherModel* m, int player, int button, int code) {
    if (m == nullptr || !valid_player(player)) return;
    const Store s = store_of(m);
    const std::string keys = keybinds_file(m);
    switch (s) {
        case Store::kGba:
        case Store::kGeneric:
        case Store::kSnes: {
            const bool gba = s == Store::kGba;
            if (!below(button, gba ? 10 : 12)) return;
            latticeui_keybinds_set_button(player, (gba ? kGbaKbIndex : kKbIndexSnes)[button], code);
            launcher_binds_note_write(m, latticeui_keybinds_save());
            launcher_binds_key_label(code, key_cell(m, player, button));
            break;
        }
        case Store::kPsx:
        case Store::kGb:
            launcher_binds_set_button_slot(m, player, button, 0, code);
            break;
        case Store::kN64:
            if (!below(button, kN64Inputs)) return;
            launcher_binds_note_write(m, lyx_n64_binds_set(keys.c_str(), 0, button, 0, 1, code));
            reload_all(m);
            break;
        case Store::kNes:
            if (!below(button, kNesButtons)) return;
            launcher_binds_note_write(m, lyx_nes_binds_set(keys.c_str(), player - 1, button, code));
            launcher_binds_key_label(code, key_cell(m, player, button));
            break;
        case Store::kGenesis:
            if (player > 2 || !below(button, kGenesisButtons)) return;
            launcher_binds_note_write(m, lyx_genesis_binds_set_key(keys.c_str(), player - 1, button, code));
            launcher_binds_key_label(code, key_cell(m, player, button));
            break;
    }
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int code) {
    if (m == nullptr || !valid_player(player) || !below(slot, 2)) return;
    const std::string keys = keybinds_file(m);
    switch (store_of(m)) {
        case Store::kPsx:
            if (!below(button, kPsxButtons)) return;
            launcher_binds_note_write(m, lyx_psx_binds_set_slot(keys.c_str(), player - 1, button, slot, code));
            reload_player_display(m, player);
            break;
        case Store::kGb:
            if (player != 1 || !below(button, kGbButtons)) return;
            launcher_binds_note_write(m, lyx_gb_binds_set_slot(keys.c_str(), button, slot, code));
            reload_player_display(m, 1);
            break;
        default:
            break;
    }
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int action, int kind, int value, int direction) {
    if (m == nullptr || !valid_player(player)) return;
    if (store_of(m) == Store::kGba) {
        launcher_binds_set_pad_button_slot(m, player, action, 0, kind, value, direction);
        return;
    }
    set_other_pad(m, player, action, kind, value, direction);
}

void launcher_binds_set_pad_button_slot(LauncherModel* m, int player, int action, int slot, int kind, int value,
                                        int direction) {
    if (m == nullptr || !valid_player(player) || !below(slot, 2)) return;
    if (store_of(m) == Store::kGba) {
        set_gba_pad(m, player, action, slot, kind, value, direction);
    } else if (slot == 0) {
        set_other_pad(m, player, action, kind, value, direction);
    }
}

void launcher_binds_set_field(LauncherModel* m, int player, int index, int sub_field, int kind, int value) {
    if (m == nullptr || !valid_player(player) || store_of(m) != Store::kN64 || !below(index, kN64Inputs)) return;
    const int device = (kind != 1 && on_gamepad(m, player)) ? 1 : 0;
    launcher_binds_note_write(m, lyx_n64_binds_set(keybinds_file(m), device, index, sub_field, kind, value));
    reload_all(m);
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (m == nullptr || !valid_player(player)) return;
    const Store s = store_of(m);
    const std::string keys = keybinds_file(m);
    const std::string pads = pad_file(m);
    const char* guid = identity(m, player);
    switch (s) {
        case Store::kGba:
            if (player == 1 && on_gamepad(m, 1)) {
                if (*guid != '\0') launcher_binds_note_write(m, lyx_pad_binds_reset(&kLyxGbaPadSpec, pads.c_str(), guid));
                reload_all(m);
                return;
            }
            [[fallthrough]];
        case Store::kGeneric:
        case Store::kSnes: {
            latticeui_keybinds_reset_player(player);
            const bool keys_saved = latticeui_keybinds_save();
            const bool pad_saved = s != Store::kSnes || snes_gamepad_reset_player(player - 1);
            launcher_binds_note_write(m, keys_saved && pad_saved);
            reload_player_display(m, player);
            break;
        }
        case Store::kPsx:
            launcher_binds_note_write(m, *guid != '\0' ? lyx_psx_pad_binds_reset(pads.c_str(), guid)
                                                       : lyx_psx_binds_reset(keys.c_str(), player - 1));
            reload_player_display(m, player);
            break;
        case Store::kN64:
            if (*guid != '\0') {
                launcher_binds_note_write(m, lyx_n64_pad_binds_reset(pads.c_str(), guid) &&
                                                 lyx_n64_binds_reset_device(keys.c_str(), 1));
            } else {
                launcher_binds_note_write(m, lyx_n64_binds_reset_device(keys.c_str(), 0));
            }
            reload_all(m);
            break;
        case Store::kNes:
            launcher_binds_note_write(m, lyx_nes_binds_reset(keys.c_str(), player - 1));
            reload_player_display(m, player);
            break;
        case Store::kGenesis:
            if (player > 2) return;
            launcher_binds_note_write(m, lyx_genesis_binds_reset(keys.c_str(), player - 1));
            reload_player_display(m, player);
            break;
        case Store::kGb:
            launcher_binds_note_write(m, lyx_gb_binds_reset(keys.c_str()));
            reload_player_display(m, 1);
            break;
    }
}

void launcher_binds_set_camera(LauncherModel* m, int key, int code) {
    if (m == nullptr || store_of(m) != Store::kNes || m->model_bindings != 0 || !below(key, LAUNCHER_CAMERA_BINDINGS)) {
        return;
    }
    launcher_binds_note_write(m, lyx_nes_camera_bind_set(keybinds_file(m), key, code));
    launcher_binds_key_label(code, m->camera_text[key]);
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (m == nullptr || store_of(m) != Store::kNes || m->model_bindings != 0) return;
    launcher_binds_note_write(m, lyx_nes_camera_bind_reset(keybinds_file(m)));
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
    if (m == nullptr || store_of(m) != Store::kNes || m->model_bindings != 0) return;
    for (int i = 0; i < LAUNCHER_CAMERA_BINDINGS; ++i) {
        launcher_binds_key_label(lyx_nes_camera_bind_get(keybinds_file(m), i), m->camera_text[i]);
    }
}

void launcher_binds_set_zapper(LauncherModel* m, int mouse, int crosshair) {
    if (m == nullptr || store_of(m) != Store::kNes) return;
    launcher_binds_note_write(m, lyx_nes_zapper_set(keybinds_file(m), mouse != 0, crosshair != 0));
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (m == nullptr || m->zapper_offered == 0) return;
    m->zapper_mouse = m->zapper_mouse != 0 ? 0 : 1;
    zapper_store(m);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (m == nullptr || m->zapper_offered == 0) return;
    m->zapper_crosshair = m->zapper_crosshair != 0 ? 0 : 1;
    zapper_store(m);
}

}  // extern "C"
