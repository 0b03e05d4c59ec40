#include "launcher/core/launcher_input_sources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "src/runtime/mods/text_cells.h"
#include "launcher/core/settings_table.h"

extern "C" const int32_t kPsxGamepadBindOrder[LAUNCHER_MAP_ALL_STEPS] = {
    0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13,
};

namespace {

constexpr const char* kSourceButtonNames[] = {"Up", "Down", "Left", "Right", "A", "B",
                                        "X",  "Y",    "L",    "R",     "Start", "Select"};

constexpr int kButtonsWithoutProfile = 12;
constexpr int kCameraActions = LAUNCHER_CAMERA_BINDINGS;
constexpr int kAssistEntries = 16;
constexpr int kComboBase = 1000;

int clamp_player(int player) { return std::clamp(player, 0, LAUNCHER_MAX_PLAYERS - 1); }

bool profile_lists_pad_modes(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->pad_modes != nullptr && m->profile->pad_mode_count > 0;
}

// The buttons a capture may begin on: the profile's, capped at the binding row.
int profile_button_count(const LauncherModel* m) {
    if (m->profile == nullptr) return kButtonsWithoutProfile;
    return std::clamp<int>(m->profile->pad_button_count, 0, LAUNCHER_MAX_PAD_BUTTONS);
}

bool uses_controller_with_guid(const LauncherModel* m, int player) {
    return m->settings.player_source[player] == LAUNCHER_SOURCE_CONTROLLER && m->settings.player_guid[player][0] != '\0';
}

// After a source change: without a profile list of pad modes, a keyboard
// player plays the D-Pad and a controller player the analog stick.
void pad_mode_follow_up(LauncherModel* m, int player) {
    if (m->sources_offered == 0 || m->pad_modes_offered == 0 || profile_lists_pad_modes(m)) return;
    const int32_t source = m->settings.player_source[player];
    if (source == LAUNCHER_SOURCE_KEYBOARD) m->settings.pad_mode[player] = 2;
    if (source == LAUNCHER_SOURCE_CONTROLLER) m->settings.pad_mode[player] = 1;
}

void forget_device(LauncherModel* m, int player) {
    m->pad_device_index[player] = 0;
    m->settings.pad_index[player] = 0;
    m->pad_name[player][0] = '\0';
    m->settings.player_guid[player][0] = '\0';
}

// A key (or controller) capture of a button known to be in range.
void start_button_capture(LauncherModel* m, int button, int slot, bool pad) {
    m->capture_active = 1;
    m->capture_button = button;
    m->capture_slot = slot;
    m->capture_pad = pad ? 1 : 0;
    m->capture_assist = 0;
    m->capture_accepts_mouse = 1;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 0;
}

// A waiting capture switches to the controller; nothing else changes.
void switch_waiting_capture_to_pad(LauncherModel* m) {
    if (m->capture_active != 0) m->capture_pad = 1;
}

// Begins the capture of `button` for a map-all step, on the controller or
// the keyboard as the player's source says.
void map_all_capture(LauncherModel* m, int button) {
    const int player = clamp_player(m->config_player);
    const bool pad = uses_controller_with_guid(m, player);
    m->map_all_pad = pad ? 1 : 0;
    if (button < profile_button_count(m)) {
        start_button_capture(m, button, 0, pad);
    } else if (pad) {
        switch_waiting_capture_to_pad(m);
    }
}

// Where a captured code goes: the assist entry, or the player's binding row.
int32_t* capture_target(LauncherModel* m, bool pad) {
    const int button = m->capture_button;
    if (m->capture_assist != 0) {
        if (button < 0 || button >= std::min(m->assist_count, kAssistEntries)) return nullptr;
        return pad ? &m->settings.assist_pads[button] : &m->settings.assist_keys[button];
    }
    const int player = clamp_player(m->config_player);
    if (button < 0 || button >= launcher_model_active_button_count(m, player)) return nullptr;
    return pad ? &m->settings.pad_binds[player][button] : &m->settings.key_binds[player][button];
}

}  // namespace

extern "C" {

/* ---- Sources and pad modes --------------------------------------------- */

int launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (m == nullptr) return 0;
    player = clamp_player(player);
    const int32_t current = std::clamp<int32_t>(m->settings.player_source[player], 0, 2);
    m->settings.player_source[player] = (current + 1) % 3;
    pad_mode_follow_up(m, player);
    return m->settings.player_source[player];
}

void launcher_model_set_source(LauncherModel* m, int player, int source, int index, const char* name,
                               const char* guid) {
    if (m == nullptr) return;
    player = clamp_player(player);
    source = std::clamp(source, 0, 2);
    m->settings.player_source[player] = source;
    if (source == LAUNCHER_SOURCE_CONTROLLER) {
        m->pad_device_index[player] = index;
        m->settings.pad_index[player] = index + 1;
        safe_copy(m->pad_name[player], sizeof m->pad_name[player], name != nullptr ? name : "Gamepad");
        safe_copy(m->settings.player_guid[player], sizeof m->settings.player_guid[player], guid != nullptr ? guid : "");
    } else {
        forget_device(m, player);
    }
    pad_mode_follow_up(m, player);
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    if (m == nullptr || m->sources_offered == 0 || m->pad_modes_offered == 0) return;
    player = std::clamp(player, 0, 1);
    int32_t& stored = m->settings.pad_mode[player];
    if (profile_lists_pad_modes(m)) {
        for (int32_t i = 0; i < m->profile->pad_mode_count; ++i) {
            if (m->profile->pad_modes[i].id == mode) stored = mode;
        }
    } else if (m->settings.player_source[player] == LAUNCHER_SOURCE_KEYBOARD) {
        if (mode == 2) stored = 2;
    } else {
        stored = mode < 0 ? 1 : std::clamp(mode, 1, 2);
    }
}

int launcher_model_active_button_count(const LauncherModel* m, int player) {
    if (m == nullptr) return 0;
    if (m->profile == nullptr) return kButtonsWithoutProfile;
    int count = m->profile->pad_button_count;
    if (profile_lists_pad_modes(m)) {
        const int32_t mode = m->settings.pad_mode[std::clamp(player, 0, 1)];
        for (int32_t i = 0; i < m->profile->pad_mode_count; ++i) {
            if (m->profile->pad_modes[i].id == mode) {
                count = m->profile->pad_modes[i].button_count;
                break;
            }
        }
    }
    return std::clamp(count, 0, LAUNCHER_MAX_PAD_BUTTONS);
}

const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
    if (m == nullptr) return "?";
    player = clamp_player(player);
    const int32_t source = m->settings.player_source[player];
    if (source < LAUNCHER_SOURCE_KEYBOARD) return "None";
    if (source == LAUNCHER_SOURCE_KEYBOARD) {
        const bool mouse = player == 0 && m->mouse_offered != 0 && m->settings.mouse_source != 0;
        return mouse ? "Keyboard + Mouse" : "Keyboard";
    }
    if (m->pad_name[player][0] != '\0' && std::strcmp(m->pad_name[player], "Gamepad") != 0) return m->pad_name[player];
    if (m->settings.player_guid[player][0] != '\0') return m->settings.player_guid[player];
    return "Gamepad";
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int percent) {
    if (m == nullptr) return;
    m->settings.deadzone[clamp_player(player)] = std::clamp(percent, 0, 100);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
    if (m == nullptr) return;
    int32_t& deadzone = m->settings.deadzone[clamp_player(player)];
    const int64_t changed = static_cast<int64_t>(deadzone) + delta;
    deadzone = static_cast<int32_t>(std::clamp<int64_t>(changed, 0, 100));
}

/* ---- Mouse, gyro, launcher skip ---------------------------------------- */

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (m == nullptr || m->mouse_offered == 0) return;
    m->settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
    forget_device(m, 0);
    pad_mode_follow_up(m, 0);
    m->settings.mouse_source = on != 0 ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    if (m == nullptr) return;
    m->settings.mouse_sensitivity = value != value ? 0.01f : std::clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m != nullptr) m->settings.mouse_invert_x = m->settings.mouse_invert_x != 0 ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m != nullptr) m->settings.mouse_invert_y = m->settings.mouse_invert_y != 0 ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int slot, int value) {
    if (m == nullptr || slot < 0 || slot > 2) return;
    m->settings.mouse_bind[slot] = value < 0 ? -1 : value;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m == nullptr || m->gyro_offered == 0) return;
    // The table counts the sensitivity in hundredths.
    const korvane_seam::LauncherRange range = korvane_seam::launcher_range("gyro_sensitivity");
    m->settings.gyro_sensitivity = value != value ? static_cast<float>(range.otherwise) / 100.0f
                                                  : std::clamp(value, static_cast<float>(range.low) / 100.0f,
                                                               static_cast<float>(range.high) / 100.0f);
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (m == nullptr) return;
    if (m->settings.skip_launcher != 0) {
        m->settings.skip_launcher = 0;
    } else {
        m->skip_confirm_open = 1;
    }
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (m == nullptr) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m != nullptr) m->skip_confirm_open = 0;
}

/* ---- Binding capture --------------------------------------------------- */

void launcher_model_begin_capture(LauncherModel* m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
    if (m == nullptr || button < 0 || button >= profile_button_count(m)) return;
    start_button_capture(m, button, slot == 1 ? 1 : 0, false);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
    if (m == nullptr) return;
    if (button >= 0 && button < profile_button_count(m)) {
        start_button_capture(m, button, 0, true);
    } else {
        switch_waiting_capture_to_pad(m);
    }
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (m == nullptr || m->profile == nullptr || m->profile->id == nullptr || std::strcmp(m->profile->id, "psx") != 0) {
        return;
    }
    m->map_all_active = 1;
    m->map_all_pad = 0;
    m->map_all_step = 0;
    const bool pad = uses_controller_with_guid(m, clamp_player(m->config_player));
    if (profile_button_count(m) > 0) {
        start_button_capture(m, kPsxGamepadBindOrder[0], 0, pad);
    } else if (pad) {
        switch_waiting_capture_to_pad(m);
    }
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (m == nullptr || m->map_all_active == 0) return;
    m->map_all_step += 1;
    if (m->map_all_step < 0 || m->map_all_step >= LAUNCHER_MAP_ALL_STEPS) {
        m->map_all_active = 0;
        m->map_all_pad = 0;
        m->capture_active = 0;
        m->capture_pad = 0;
        m->map_all_step = 0;
        return;
    }
    map_all_capture(m, kPsxGamepadBindOrder[m->map_all_step]);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int entry, int pad) {
    if (m == nullptr || entry < 0 || entry >= std::min(m->assist_count, kAssistEntries)) return;
    m->capture_active = 1;
    m->capture_assist = 1;
    m->capture_pad = pad != 0 ? 1 : 0;
    m->capture_button = entry;
    m->capture_slot = 0;
    m->hotkey_capture_active = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int code) {
    if (m == nullptr || m->capture_active == 0 || m->capture_pad != 0) return;
    if (int32_t* target = capture_target(m, false)) *target = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
    if (m == nullptr || m->capture_active == 0 || m->capture_pad == 0) return;
    if (int32_t* target = capture_target(m, true)) *target = code;
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int entry, int button) {
    if (m == nullptr || button < 0 || button > 31) return 0;
    if (m->assist_combo_index >= 0 && entry == m->assist_combo_index) {
        // The entry keeps a mask of buttons held together above 1000; the
        // mask of button 31 does not fit a signed binding.
        const uint32_t value = kComboBase + (uint32_t{1} << button);
        return value > static_cast<uint32_t>(INT32_MAX) ? 0 : static_cast<int>(value);
    }
    return button + 1;
}

void launcher_model_cancel_capture(LauncherModel* m) {
    if (m == nullptr) return;
    m->capture_active = 0;
    m->capture_assist = 0;
    m->capture_pad = 0;
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
    if (m == nullptr || index < 0 || index >= LAUNCHER_HOTKEYS) return;
    m->capture_active = 0;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m != nullptr) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int index) {
    if (m == nullptr || index < 0 || index >= kCameraActions) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m != nullptr) m->camera_capture_active = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    if (m == nullptr || m->model_bindings == 0 || m->has_defaults == 0) return;
    player = clamp_player(player);
    std::memcpy(m->settings.key_binds[player], m->defaults.key_binds[player], sizeof m->settings.key_binds[player]);
    std::memcpy(m->settings.pad_binds[player], m->defaults.pad_binds[player], sizeof m->settings.pad_binds[player]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (m == nullptr) return;
    std::memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
    std::memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}

const char* launcher_button_name(int index) {
    if (index < 0 || index >= static_cast<int>(sizeof kSourceButtonNames / sizeof kSourceButtonNames[0])) return "?";
    return kSourceButtonNames[index];
}

}  // extern "C"
