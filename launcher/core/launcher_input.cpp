#include "launcher/core/launcher_input.h"
#include "src/platform/log.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr int kSlots = 8;
constexpr int kInputButtons = 21;  // SDL game-controller buttons 0..20
constexpr int kAxes = 6;
constexpr Sint16 kRestLimit = 7999;

struct Slot {
    SDL_JoystickID instance_id = -1;
    SDL_GameController* controller = nullptr;  // null: the slot is free
    bool gyro_enabled = false;
};
Slot g_slots[kSlots];

SDL_GameController* open_controller(SDL_JoystickID id) {
    for (const Slot& slot : g_slots) {
        if (slot.controller != nullptr && slot.instance_id == id) return slot.controller;
    }
    return nullptr;
}

void close_slot(Slot* slot) {
    if (slot->gyro_enabled) SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(slot->controller);
    *slot = Slot{};
}

// A device's name into its cell, cut before a UTF-8 character that does not
// fit whole.
void copy_text(char* out, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The slot of a listed controller, opened into the first free slot when it
// has none; null when it is not open (every slot taken, or the open failed).
Slot* slot_for(int device, const LauncherGamepadInfo& pad) {
    for (Slot& slot : g_slots) {
        if (slot.controller != nullptr && slot.instance_id == pad.instance_id) return &slot;
    }
    Slot* const spare = std::find_if(std::begin(g_slots), std::end(g_slots),
                                    [](const Slot& slot) { return slot.controller == nullptr; });
    if (spare == std::end(g_slots)) return nullptr;
    SDL_GameController* const controller = SDL_GameControllerOpen(device);
    if (controller == nullptr) return nullptr;
    *spare = Slot{pad.instance_id, controller, false};
    char* const mapping = SDL_GameControllerMapping(controller);
    korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kInfo,
                                "gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                static_cast<unsigned>(pad.instance_id), pad.name,
                                pad.guid[0] != '\0' ? pad.guid : "unknown", mapping != nullptr ? mapping : "");
    SDL_free(mapping);
    return spare;
}

void update_gyro(Slot* slot, bool sensors, LauncherGamepadInfo* pad) {
    if (!sensors) {
        if (slot->gyro_enabled) SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_FALSE);
        slot->gyro_enabled = false;
        return;
    }
    if (!slot->gyro_enabled && SDL_GameControllerHasSensor(slot->controller, SDL_SENSOR_GYRO)) {
        slot->gyro_enabled = SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    }
    float gyro[3] = {};
    if (slot->gyro_enabled && SDL_GameControllerGetSensorData(slot->controller, SDL_SENSOR_GYRO, gyro, 3) == 0) {
        pad->gyro_valid = 1;
        pad->gyro_z = gyro[2];
    }
}

}  // namespace

extern "C" {

int launcher_input_poll(LauncherGamepadInfo* pads, int count, bool sensors) {
    if (pads == nullptr || count < 1) return 0;
    count = std::min(count, kSlots);
    std::fill(pads, pads + count, LauncherGamepadInfo{});
    int written = 0;
    for (int device = 0; device < SDL_NumJoysticks() && written < count; ++device) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        if (!SDL_IsGameController(device) || id < 0) continue;
        LauncherGamepadInfo& pad = pads[written++];
        pad.instance_id = id;
        const char* const name = SDL_GameControllerNameForIndex(device);
        copy_text(pad.name, sizeof pad.name, (name != nullptr && *name != '\0') ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), pad.guid, sizeof pad.guid);
        if (Slot* const slot = slot_for(device, pad)) update_gyro(slot, sensors, &pad);
    }
    for (Slot& slot : g_slots) {
        if (slot.controller == nullptr) continue;
        const bool listed = std::any_of(pads, pads + written, [&slot](const LauncherGamepadInfo& pad) {
            return pad.instance_id == slot.instance_id;
        });
        if (!listed) close_slot(&slot);
    }
    return written;
}

void launcher_input_shutdown(void) {
    for (Slot& slot : g_slots) {
        if (slot.controller != nullptr) close_slot(&slot);
    }
}

int launcher_input_find_selected_pad(const LauncherGamepadInfo* pads, int count, std::int32_t instance_id,
                                     const char* guid) {
    if (pads == nullptr || count <= 0) return -1;
    const bool by_guid = guid != nullptr && *guid != '\0';
    if (by_guid) {
        for (int i = 0; i < count; ++i) {
            if (pads[i].instance_id == instance_id && std::strcmp(pads[i].guid, guid) == 0) return i;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (by_guid ? std::strcmp(pads[i].guid, guid) == 0 : pads[i].instance_id == instance_id) return i;
    }
    return -1;
}

bool launcher_input_gamepad_at_rest(std::int32_t instance_id) {
    SDL_GameController* const controller = open_controller(instance_id);
    if (controller == nullptr) return true;
    for (int b = 0; b < kInputButtons; ++b) {
        if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)) != 0) return false;
    }
    for (int a = 0; a < kAxes; ++a) {
        const Sint16 value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(a));
        if (value < -kRestLimit || value > kRestLimit) return false;
    }
    return true;
}

std::uint32_t launcher_input_gamepad_button_mask(std::int32_t instance_id) {
    SDL_GameController* const controller = open_controller(instance_id);
    if (controller == nullptr) return 0;
    std::uint32_t mask = 0;
    for (int b = 0; b < kInputButtons; ++b) {
        if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)) != 0) mask |= 1u << b;
    }
    return mask;
}

}  // extern "C"
