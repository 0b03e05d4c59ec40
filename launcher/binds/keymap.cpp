#include "launcher/binds/keymap.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/binds/hotkeys.h"
#include "launcher/binds/ini_key_writer.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/core/launcher_text.h"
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

// One line of [KeyMap], trimmed: "key = value # comment".
void read_keymap_line(LauncherModel* m, std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == line.npos) return;
    const std::string_view key = korvane::ini_trim_right(line.substr(0, eq));
    std::string_view value = korvane::ini_trim_left(line.substr(eq + 1));
    value = korvane::ini_trim_right(value.substr(0, value.find('#')));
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
    std::vector<std::string> lines;
    bool missing = false;
    if (!korvane::read_ini_lines(launcher_binds_settings_path(), &lines, &missing) || missing) return;
    bool in_keymap = false;  // lines before the first header are outside every section
    for (const std::string& raw : lines) {
        const std::string_view line = korvane::ini_trim_right(korvane::ini_trim_left(raw), " \t\r");
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::string_view rest = line.substr(1);
            in_keymap = korvane::ini_name_equal(rest.substr(0, rest.find(']')), kKeyMap);
        } else if (in_keymap) {
            read_keymap_line(m, line);
        }
    }
}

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
    launcher_binds_note_write(m, launcher_ini_kv_write(launcher_binds_settings_path(), kKeyMap, kHotkeyKey[hotkey],
                                                       unbound ? "None" : value.c_str()));
    safe_copy(m->hotkey_text[hotkey], sizeof m->hotkey_text[hotkey], unbound ? kUnbound : value.c_str());
}

extern "C" void launcher_binds_set_assist_key(LauncherModel* m, int index, int scancode) {
    if (m == nullptr || !is_psx(m) || index < 0 || index >= assist_keys_of(m)) return;
    const char* name = (scancode > 0 && scancode < SDL_NUM_SCANCODES)
                           ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode))
                           : nullptr;
    const char* value = (name != nullptr && *name != '\0') ? name : "None";
    launcher_binds_note_write(m, launcher_ini_kv_write(launcher_binds_settings_path(), kKeyMap, kAssistKeyNames[index],
                                                       value));
    m->settings.assist_keys[index] = scancode;
}
