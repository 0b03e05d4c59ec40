// The window's game controller: which one is used, how its buttons and
// sticks are bound to the GBA keys through the pad-binding store, the assist
// pad codes, the gyro sensors and the rumble pulse.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/binds/pad_binds.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

// The window's own copy of the GBA pad record: the store keeps one set of
// bindings per pad record, apart from the launcher's.
constexpr const char* kLyxGbaPadKeys[kPadActionCount] = {
    "up",     "down",     "left",     "right",     "a",     "b",     "l",     "r",     "start",     "select",
    "up_alt", "down_alt", "left_alt", "right_alt", "a_alt", "b_alt", "l_alt", "r_alt", "start_alt", "select_alt",
};
constexpr const char* kLyxGbaPadDefaults[kPadActionCount] = {
    "dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder", "rightshoulder", "start", "back",
};
constexpr LyxPadBindsSpec kLyxGbaPadSpec = {
    kLyxGbaPadKeys, kLyxGbaPadDefaults, kPadActionCount, 4, 20, 0, nullptr, nullptr, 0,
};

// KEYINPUT bit of each action (modulo 10): up, down, left, right, a, b, l, r,
// start, select.
constexpr int kLyxGbaKeyBits[kGbaKeyCount] = {6, 7, 5, 4, 0, 1, 9, 8, 3, 2};

constexpr i32 kAssistAxisPush = 15999;
constexpr i32 kAssistChordBase = 1000;  // chord codes: 1000 + button mask
constexpr float kDeviceGyroFloor = 0.025f;
constexpr float kControllerGyroFloor = 0.035f;

bool attached(SDL_GameController* controller) {
    return controller != nullptr && SDL_GameControllerGetAttached(controller) == SDL_TRUE;
}

// The z rate of a reading, zero below the noise floor.
float above_floor(float z, float floor) { return (z >= floor || z <= -floor) ? z : 0.0f; }

}  // namespace

PadBinding pad_binding_from_label(const char* label) {
    PadBinding binding;
    if (label == nullptr) return binding;
    binding.button = SDL_GameControllerGetButtonFromString(label);
    const size_t length = std::strlen(label);
    if (length > 0 && (label[length - 1] == '+' || label[length - 1] == '-')) {
        binding.direction = label[length - 1] == '+' ? 1 : -1;
        const std::string axis(label, length - 1);
        binding.axis = SDL_GameControllerGetAxisFromString(axis.c_str());
    }
    return binding;
}

i32 stick_threshold_for_deadzone(i32 percent) {
    const i32 product = std::clamp(percent, 0, 100) * 32767;
    return product < 200 ? 1 : product / 100;
}

std::string controller_guid(SDL_GameController* controller) {
    char text[40] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(controller)), text, sizeof text);
    return text;
}

bool open_game_controller(HostWindow::Backend& b, int joystick_index) {
    HostInputState& in = b.input;
    SDL_GameController* controller = SDL_GameControllerOpen(joystick_index);
    if (controller == nullptr) return false;
    if (!in.player_guid.empty() && controller_guid(controller) != in.player_guid) {
        SDL_GameControllerClose(controller);
        return false;
    }
    in.controller = controller;
    in.controller_instance_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    load_controller_bindings(b);
    in.controller_gyro = host_enable_controller_gyro(controller);
    const char* name = SDL_GameControllerName(controller);
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "controller=%s id=%d gyro=%s\n", name ? name : "unknown", in.controller_instance_id,
                                in.controller_gyro ? "enabled" : "unavailable");
    return true;
}

void close_game_controller(HostWindow::Backend& b) {
    HostInputState& in = b.input;
    if (in.controller == nullptr) return;
    if (in.controller_gyro) host_disable_controller_gyro(in.controller);
    SDL_GameControllerClose(in.controller);
    in.controller_gyro = false;
    in.controller = nullptr;
    in.controller_instance_id = -1;
}

bool open_first_game_controller(HostWindow::Backend& b) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i) && open_game_controller(b, i)) return true;
    }
    return false;
}

void load_controller_bindings(HostWindow::Backend& b) {
    HostInputState& in = b.input;
    std::string folder = in.input_config_dir;
    if (folder.empty()) {
        if (char* base = SDL_GetBasePath()) {
            folder = base;
            SDL_free(base);
        }
    }
    const std::string path = folder + "/input.ini";
    const std::string guid = in.controller != nullptr ? controller_guid(in.controller) : std::string();

    lyx_pad_binds_init(&kLyxGbaPadSpec, path.c_str());
    in.stick_threshold = stick_threshold_for_deadzone(lyx_pad_binds_deadzone(&kLyxGbaPadSpec, path.c_str(), guid.c_str()));
    for (int i = 0; i < kPadActionCount; ++i) {
        char label[48];
        lyx_pad_binds_label(&kLyxGbaPadSpec, path.c_str(), guid.c_str(), i, label, sizeof label);
        const PadBinding binding = pad_binding_from_label(label);
        in.pad_button[i] = binding.button;
        in.pad_axis[i] = binding.axis;
        in.pad_axis_direction[i] = binding.direction;
    }
}

void controller_added(HostWindow::Backend& b, int joystick_index) {
    if (b.input.controller == nullptr && joystick_index >= 0 && SDL_IsGameController(joystick_index)) {
        open_game_controller(b, joystick_index);
    }
}

void controller_removed(HostWindow::Backend& b, SDL_JoystickID instance_id) {
    if (b.input.controller == nullptr || instance_id != b.input.controller_instance_id) return;
    close_game_controller(b);
    open_first_game_controller(b);
}

u16 controller_keys(const HostWindow::Backend& b, u16 keys) {
    const HostInputState& in = b.input;
    if (!attached(in.controller)) return keys;
    for (int i = 0; i < kPadActionCount; ++i) {
        bool pressed = in.pad_button[i] >= 0 &&
                       SDL_GameControllerGetButton(in.controller, static_cast<SDL_GameControllerButton>(in.pad_button[i]));
        if (!pressed && in.pad_axis[i] >= 0) {
            const i32 value = SDL_GameControllerGetAxis(in.controller, static_cast<SDL_GameControllerAxis>(in.pad_axis[i]));
            pressed = in.pad_axis_direction[i] > 0 ? value >= in.stick_threshold : value <= -in.stick_threshold;
        }
        if (pressed) keys &= static_cast<u16>(~(1u << kLyxGbaKeyBits[i % kGbaKeyCount]));
    }
    return keys;
}

bool assist_pad_down(SDL_GameController* controller, i32 code) {
    if (!attached(controller)) return false;
    if (code >= 1 && code <= SDL_CONTROLLER_BUTTON_MAX) {
        return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(code - 1)) != 0;
    }
    if (code >= 100 && code < 100 + 2 * SDL_CONTROLLER_AXIS_MAX) {
        const i32 value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>((code - 100) / 2));
        return (code % 2 != 0) ? value > kAssistAxisPush : value < -kAssistAxisPush;
    }
    if (code >= kAssistChordBase) {
        // A chord: every button of the mask held together. Bits past SDL's
        // last button name buttons no controller has, so such a chord never
        // completes.
        const u32 mask = static_cast<u32>(code - kAssistChordBase);
        if (mask == 0) return false;
        for (int button = 0; button < 32; ++button) {
            if ((mask & (1u << button)) == 0) continue;
            if (button >= SDL_CONTROLLER_BUTTON_MAX) return false;
            if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button)) == 0) {
                return false;
            }
        }
        return true;
    }
    return false;
}

void sample_gyro(HostWindow::Backend& b, float* gyro_z) {
    HostInputState& in = b.input;
    float values[3] = {};
    if (in.device_gyro != nullptr && host_read_device_gyro(in.device_gyro, values)) {
        *gyro_z = above_floor(values[2], kDeviceGyroFloor);
        if (*gyro_z != 0.0f && !in.gyro_logged) {
            in.gyro_logged = true;
            korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                        "device gyro input active z=%.3f rad/s\n", *gyro_z);
        }
    }
    if (in.controller_gyro && in.controller != nullptr && host_read_controller_gyro(in.controller, values)) {
        *gyro_z = above_floor(values[2], kControllerGyroFloor);
    }
}

void haptic_pulse(HostWindow::Backend& b, int duration_ms, float strength) {
    if (duration_ms <= 0) return;
    HostInputState& in = b.input;
    strength = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;
    if (in.controller != nullptr) {
        const auto low = static_cast<Uint16>(strength * 65535.0f);
        const auto high = static_cast<Uint16>(0.6f * strength * 65535.0f);
        if (SDL_GameControllerRumble(in.controller, low, high, static_cast<Uint32>(duration_ms)) == 0) return;
    }
    if (!in.haptic_probed) {
        in.haptic_probed = true;
        if (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
            if (SDL_NumHaptics() > 0) in.haptic = SDL_HapticOpen(0);
            if (in.haptic != nullptr && SDL_HapticRumbleInit(in.haptic) != 0) {
                SDL_HapticClose(in.haptic);
                in.haptic = nullptr;
            }
        }
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                    "haptics %s\n", in.haptic != nullptr ? "available" : "unavailable");
    }
    if (in.haptic != nullptr) SDL_HapticRumblePlay(in.haptic, strength, static_cast<Uint32>(duration_ms));
}

void open_controllers(HostWindow::Backend& b) {
    HostInputState& in = b.input;
    open_first_game_controller(b);
    if (in.device_gyro != nullptr) return;
    const char* name = nullptr;
    in.device_gyro = host_open_device_gyro(&name);
    if (in.device_gyro != nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                    "device gyro=%s\n", name != nullptr ? name : "available");
    }
}

void close_controllers(HostWindow::Backend& b) {
    HostInputState& in = b.input;
    close_game_controller(b);
    if (in.device_gyro != nullptr) host_close_device_gyro(in.device_gyro);
    in.device_gyro = nullptr;
    if (in.haptic != nullptr) SDL_HapticClose(in.haptic);
    in.haptic = nullptr;
}

void HostWindow::haptic_pulse(int duration_ms, float strength) {
    if (is_open()) korvane::haptic_pulse(*backend_, duration_ms, strength);
}

}  // namespace korvane
