// The window's keyboard bindings, hotkeys and assist shortcuts: their
// defaults and load_input_config, which reads them from the files the
// launcher writes (keybinds.ini [player1], config.ini [KeyMap] and
// [Launcher]) together with the window's presentation switches, then loads
// the controller bindings and chooses the controller.
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "launcher/binds/hotkeys.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/key_names.h"
#include "src/runtime/host/window_settings_file.h"

namespace korvane {

// The window's hotkeys are eleven of the launcher's, named by the launcher's
// table so that the two cannot drift apart: the hotkey number in that table
// of each window hotkey, in window order. (That table is constant-initialised,
// so it is filled before this one reads it.)
constexpr int kLauncherHotkey[kHotkeyCount] = {0, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13};
const char* const kHotkeyNames[kHotkeyCount] = {
    kHotkeyKey[kLauncherHotkey[0]], kHotkeyKey[kLauncherHotkey[1]], kHotkeyKey[kLauncherHotkey[2]],
    kHotkeyKey[kLauncherHotkey[3]], kHotkeyKey[kLauncherHotkey[4]], kHotkeyKey[kLauncherHotkey[5]],
    kHotkeyKey[kLauncherHotkey[6]], kHotkeyKey[kLauncherHotkey[7]], kHotkeyKey[kLauncherHotkey[8]],
    kHotkeyKey[kLauncherHotkey[9]], kHotkeyKey[kLauncherHotkey[10]],
};

// The window's own defaults: the launcher's for all but the volume keys,
// which the window leaves unbound until the user sets them.
const char* const kHotkeyDefaults[kHotkeyCount] = {
    "Alt+Return", "Shift+P", "Tab", "", "", "", "", "F", "", "", "",
};

namespace {

// keybinds.ini [player1] key names and their KEYINPUT bits.
struct BindKey {
    const char* name;
    int bit;
};
constexpr BindKey kBindKeys[] = {
    {"a", 0}, {"b", 1}, {"select", 2}, {"start", 3}, {"right", 4},
    {"left", 5}, {"up", 6}, {"down", 7}, {"r", 8}, {"l", 9},
};

// Per KEYINPUT bit: A, B, Select, Start, Right, Left, Up, Down, R, L.
constexpr SDL_Scancode kDefaultKeys[kGbaKeyCount] = {
    SDL_SCANCODE_X,     SDL_SCANCODE_Z,    SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_LEFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,   SDL_SCANCODE_V,      SDL_SCANCODE_C,
};

struct HotkeyPrefix {
    std::string_view text;
    u16 modifiers;
};
constexpr HotkeyPrefix kHotkeyPrefixes[] = {
    {"Ctrl+", kHotkeyCtrl},
    {"Alt+", kHotkeyAlt},
    {"Shift+", kHotkeyShift},
};

Hotkey hotkey_from(u64 parsed) {
    return {static_cast<i32>(static_cast<u32>(parsed)), static_cast<u16>(parsed >> 32)};
}

bool flag(std::string_view value) { return ini_integer(value) != 0; }

// [Launcher] keys that belong to the presentation settings.
void read_presentation_switches(HostWindow::Backend& b) {
    read_launcher_settings(b.settings_path, [&b](std::string_view key, std::string_view value) {
        if (ini_name_equal(key, "lcd_grid")) b.lcd_grid = flag(value);
        if (ini_name_equal(key, "lcd_ghosting")) b.lcd_ghosting = flag(value);
        if (ini_name_equal(key, "pause_unfocused")) b.pause_unfocused = flag(value);
        if (ini_name_equal(key, "fast_boot")) b.fast_boot = flag(value);
        if (ini_name_equal(key, "ambient_bars")) b.ambient_bars_setting = flag(value) ? 1 : 0;
        if (ini_name_equal(key, "lcd_grid_strength")) b.lcd_grid_strength = std::clamp(ini_integer(value), 0, 100);
    });
}

// Values are read whole: SDL names keys "#" and "Keypad #".
void read_keyboard_bindings(HostInputState& in, const std::string& path) {
    read_ini_section(
        path, "player1",
        [&in](std::string_view key, std::string_view value) {
            for (const BindKey& bind : kBindKeys) {
                if (ini_name_equal(key, bind.name)) in.key_scancodes[bind.bit] = scancode_from_key_name(value);
            }
        },
        IniComments::kNone);
}

// Values are read whole, as the launcher writes them ("Keypad #").
void read_hotkeys(HostInputState& in, const std::string& path) {
    read_ini_section(
        path, "KeyMap",
        [&in](std::string_view key, std::string_view value) {
            for (int i = 0; i < kHotkeyCount; ++i) {
                if (ini_name_equal(key, kHotkeyNames[i])) {
                    in.hotkeys[i] = hotkey_from(parse_hotkey(std::string(value).c_str()));
                }
            }
        },
        IniComments::kNone);
}

void read_assist_settings(HostInputState& in, const std::string& path) {
    read_launcher_settings(path, [&in](std::string_view key, std::string_view value) {
        if (ini_name_equal(key, "assist_tools")) in.assist_tools = flag(value);
        if (ini_name_equal(key, "assist_fast_forward_multiplier")) {
            in.fast_forward_multiplier = std::clamp(ini_integer(value), 2, 10);
        }
        if (ini_name_equal(key, "assist_rewind_key")) in.assist_rewind_key = ini_integer(value);
        if (ini_name_equal(key, "assist_fast_key")) in.assist_fast_key = ini_integer(value);
        if (ini_name_equal(key, "assist_rewind_pad")) in.assist_rewind_pad = ini_integer(value);
        if (ini_name_equal(key, "assist_fast_pad")) in.assist_fast_pad = ini_integer(value);
        if (ini_name_equal(key, "player_guid")) in.player_guid = value;
    });
}

std::string file_in(const char* dir, const char* name, const char* fallback) {
    return (std::filesystem::path(dir) / ((name == nullptr || *name == '\0') ? fallback : name)).string();
}

}  // namespace

u64 parse_hotkey(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    std::string_view rest(text);
    u16 modifiers = 0;
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const HotkeyPrefix& prefix : kHotkeyPrefixes) {
            if (rest.starts_with(prefix.text)) {
                rest.remove_prefix(prefix.text.size());
                modifiers |= prefix.modifiers;
                stripped = true;
            }
        }
    }
    const SDL_Keycode key = SDL_GetKeyFromName(std::string(rest).c_str());
    if (key == SDLK_UNKNOWN) return 0;
    return static_cast<u32>(key) | (u64{modifiers} << 32);
}

void fill_input_defaults(HostWindow::Backend& b) {
    HostInputState& in = b.input;
    std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), in.key_scancodes);
    for (int i = 0; i < kHotkeyCount; ++i) in.hotkeys[i] = hotkey_from(parse_hotkey(kHotkeyDefaults[i]));
    in.assist_rewind_key = SDL_SCANCODE_1;
    in.assist_fast_key = SDL_SCANCODE_2;
    in.assist_rewind_pad = 100 + 2 * SDL_CONTROLLER_AXIS_TRIGGERLEFT + 1;
    in.assist_fast_pad = 100 + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1;
    in.assist_tools = true;
    in.fast_forward_multiplier = 4;
    in.stick_threshold = stick_threshold_for_deadzone(20);
}

void load_input_config(HostWindow::Backend& b, const char* config_dir, bool assist_tools_default,
                       int fast_forward_default, const char* settings_file, const char* keybinds_file) {
    if (config_dir == nullptr) return;
    HostInputState& in = b.input;
    in.assist_tools = assist_tools_default;
    in.fast_forward_multiplier = std::clamp(fast_forward_default, 2, 10);

    b.settings_path = file_in(config_dir, settings_file, "config.ini");
    read_presentation_switches(b);

    const std::string keybinds_path = file_in(config_dir, keybinds_file, "keybinds.ini");
    in.input_config_dir = config_dir;
    load_controller_bindings(b);

    read_keyboard_bindings(in, keybinds_path);
    read_hotkeys(in, b.settings_path);
    read_assist_settings(in, b.settings_path);

    if (!in.player_guid.empty() && in.controller != nullptr && controller_guid(in.controller) != in.player_guid) {
        close_game_controller(b);
    }
    if (in.controller == nullptr) open_first_game_controller(b);
}

void HostWindow::load_input_config(const char* config_dir, bool assist_tools_default, int fast_forward_default,
                                   const char* settings_file, const char* keybinds_file) {
    if (is_open()) {
        korvane::load_input_config(*backend_, config_dir, assist_tools_default, fast_forward_default, settings_file,
                                   keybinds_file);
    }
}

bool HostWindow::assist_tools_enabled() const { return !is_open() || backend_->input.assist_tools; }

int HostWindow::fast_forward_multiplier() const { return is_open() ? backend_->input.fast_forward_multiplier : 4; }

}  // namespace korvane
