#include "launcher/binds/keymap.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <string_view>

#include "launcher/binds/hotkeys.h"
#include "launcher/binds/launcher_binds.h"
#include "src/runtime/mods/text_cells.h"
#include "src/runtime/host/window_settings_file.h"

namespace {

constexpr char kKeyMap[] = "KeyMap";
constexpr char kUnbound[] = "(unbound)";

// The PlayStation assist keys share four [KeyMap] keys, with these defaults.
constexpr int kAssistKeys = 4;
constexpr const char* kAssistKeyNames[kAssistKeys] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
constexpr SDL_Scancode kAssistDefaults[kAssistKeys] = {SDL_SCANCODE_F8, SDL_SCANCODE_F7, SDL_SCANCODE_TAB,
                                                       SDL_SCANCODE_F9};

bool is_psx(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, "psx") == 0;
}

int assist_keys_of(const LauncherModel* m) {
    const int count = m->assist_count < kAssistKeys ? m->assist_count : kAssistKeys;
    return count > 0 ? count : 0;
}

bool unbound_text(std::string_view value) {
    return value.empty() || korvane::ini_name_equal(value, "None") || korvane::ini_name_equal(value, kUnbound);
}

// One setting of [KeyMap]. The value runs to the end of its line: SDL names
// keys "#" and "Keypad #".
void read_keymap_setting(LauncherModel* m, std::string_view key, std::string_view value) {
    const std::string text(value);
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) {
        if (korvane::ini_name_equal(key, kHotkeyKey[i])) {
            safe_copy(m->hotkey_text[i], sizeof m->hotkey_text[i], unbound_text(value) ? kUnbound : text.c_str());
            break;
        }
    }
    if (!is_psx(m)) return;
    for (int i = 0; i < assist_keys_of(m); ++i) {
        if (!korvane::ini_name_equal(key, kAssistKeyNames[i])) continue;
        const bool chord = value.find_first_of("+,") != value.npos;
        m->settings.assist_keys[i] = chord ? 0 : SDL_GetScancodeFromName(text.c_str());
    }
}

}  // namespace

extern "C" void launcher_hotkeys_load(LauncherModel* m) {
    if (m == nullptr) return;
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) safe_copy(m->hotkey_text[i], sizeof m->hotkey_text[i], kHotkeyDef[i]);
    if (is_psx(m)) {
        for (int i = 0; i < assist_keys_of(m); ++i) {
            m->settings.assist_keys[i] = kAssistDefaults[i];
            m->assist_default_keys[i] = kAssistDefaults[i];
        }
    }
    korvane::read_ini_section(
        launcher_binds_settings_path(), kKeyMap,
        [m](std::string_view key, std::string_view value) { read_keymap_setting(m, key, value); });
}

namespace {

// Sets one key of [KeyMap] by the rule of every config.ini write.
bool write_keymap_key(const char* key, const std::string& value) {
    return korvane::save_ini_keys(launcher_binds_settings_path(), {{kKeyMap, {{key, value}}}});
}

}  // namespace

extern "C" void launcher_binds_set_hotkey(LauncherModel* m, int hotkey, int keycode, int modifiers) {
    if (m == nullptr || hotkey < 0 || hotkey >= LAUNCHER_HOTKEY_COUNT) return;
    std::string value;
    if (keycode != 0) {
        const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
        if (name != nullptr && *name != '\0') {
            if ((modifiers & KMOD_CTRL) != 0) value += "Ctrl+";
            if ((modifiers & KMOD_ALT) != 0) value += "Alt+";
            if ((modifiers & KMOD_SHIFT) != 0) value += "Shift+";
            value += name;
            if (value.size() > 63) value.resize(63);
        }
    }
    const bool unbound = value.empty();
    launcher_binds_note_write(m, write_keymap_key(kHotkeyKey[hotkey], unbound ? "None" : value));
    safe_copy(m->hotkey_text[hotkey], sizeof m->hotkey_text[hotkey], unbound ? kUnbound : value.c_str());
}

extern "C" void launcher_binds_set_assist_key(LauncherModel* m, int index, int scancode) {
    if (m == nullptr || !is_psx(m) || index < 0 || index >= assist_keys_of(m)) return;
    const char* name = (scancode > 0 && scancode < SDL_NUM_SCANCODES)
                           ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode))
                           : nullptr;
    const char* value = (name != nullptr && *name != '\0') ? name : "None";
    launcher_binds_note_write(m, write_keymap_key(kAssistKeyNames[index], value));
    m->settings.assist_keys[index] = scancode;
}
