// The binding capture. While the model waits for an input to bind, every
// event the window loop drains comes here first and none reaches the
// interface; the one that completes the capture is stored through the
// launcher bindings (or into the model when the host keeps the bindings in
// its settings block) and ends the capture or moves map-all to its next step.
#include "launcher/ui/binding_capture.h"

#include <cstring>

#include "launcher/binds/keymap.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/panel_controller_config.h"

namespace {

constexpr int kAxisPushed = 20000;  // an axis beyond this either way is a press
constexpr int kMouseCodeBase = 512; // mouse button n binds as 512 + n
constexpr int kChordBase = 1000;    // assist chords: 1000 + mask of held buttons
constexpr int kAxisCodeBase = 100;  // axis a: 100 + 2a, + 1 when pushed positive

// Profiles whose key bindings have a primary and a second slot.
constexpr const char* kTwoSlotProfiles[] = {"psx", "gb", "gbc", "n64"};
// Profiles whose controller capture answers only the player's own controller.
constexpr const char* kOwnPadProfiles[] = {"gba", "psx", "n64"};

template <std::size_t N>
bool profile_in(const LauncherModel* m, const char* const (&ids)[N]) {
    for (const char* id : ids) {
        if (profile_is(m, id)) return true;
    }
    return false;
}

int player_tab(const LauncherModel* m) {
    return m->config_player < 0 ? 0 : (m->config_player >= LAUNCHER_MAX_PLAYERS ? LAUNCHER_MAX_PLAYERS - 1 : m->config_player);
}

bool pushed(int value) { return value >= kAxisPushed || value <= -kAxisPushed; }
int axis_code(int axis, int value) { return kAxisCodeBase + 2 * axis + (value > 0 ? 1 : 0); }

// A finished button, pad or assist step: the next map-all step, or the end.
void finish_step(LauncherModel* m) {
    if (m->map_all_active != 0) {
        launcher_model_map_all_advance(m);
    } else {
        launcher_model_cancel_capture(m);
    }
}

// The instance id of the player's own controller when it is connected.
bool own_pad(const LauncherModel* m, std::int32_t* id) {
    const int tab = player_tab(m);
    if (m->settings.player_source[tab] != LAUNCHER_SOURCE_CONTROLLER) return false;
    const char* guid = m->settings.player_guid[tab];
    const std::int32_t instance = m->pad_device_index[tab];
    if (*guid == '\0' && instance == 0) return false;
    const int at = launcher_input_find_selected_pad(g_pads, g_pad_count, instance, *guid != '\0' ? guid : nullptr);
    if (at < 0) return false;
    *id = g_pads[at].instance_id;
    return true;
}

// Whether a controller capture takes input from controller `which`.
bool accepts_pad(const LauncherModel* m, std::int32_t which) {
    std::int32_t id = 0;
    if (profile_in(m, kOwnPadProfiles)) return own_pad(m, &id) && id == which;
    const int tab = player_tab(m);
    if (m->settings.player_source[tab] == LAUNCHER_SOURCE_CONTROLLER && m->pad_device_index[tab] != 0) {
        return m->pad_device_index[tab] == which;
    }
    const char* guid = m->settings.player_guid[tab];
    if (*guid != '\0') {
        const int at = launcher_input_find_selected_pad(g_pads, g_pad_count, 0, guid);
        if (at >= 0) return g_pads[at].instance_id == which;
    }
    return true;
}

// Map-all waits until the controller that answered the last step lets go.
void wait_for_release(LauncherModel* m, std::int32_t which) {
    if (m->map_all_pad == 0) return;
    std::int32_t id = 0;
    if (own_pad(m, &id)) {
        if (id != which) return;
    } else if (profile_in(m, kOwnPadProfiles)) {
        return;
    }
    if (launcher_input_gamepad_at_rest(which)) m->map_all_pad = 0;
}

void bind_key(LauncherModel* m, int code, int slot_kind) {
    const int player = player_tab(m) + 1;
    const int target = m->capture_button;
    const int slot = m->capture_slot;
    if (m->capture_assist != 0 || model_bindings_mode(m)) {
        launcher_model_set_captured_key(m, code);
        if (m->capture_assist != 0) launcher_binds_set_assist_key(m, target, code);
    } else if (!profile_in(m, kTwoSlotProfiles)) {
        launcher_binds_set_button(m, player, target, code);
    } else if (profile_is(m, "n64")) {
        launcher_binds_set_field(m, player, target, slot, slot_kind, code == 0 ? -1 : code);
    } else {
        launcher_binds_set_button_slot(m, player, target, slot, code);
    }
}

void bind_pad(LauncherModel* m, int kind, int value, int direction, int code) {
    if (model_bindings_mode(m)) {
        launcher_model_set_captured_pad(m, code);
    } else {
        launcher_binds_set_pad_button_slot(m, player_tab(m) + 1, m->capture_button, m->capture_slot, kind, value,
                                           direction);
    }
}

void key_down(LauncherModel* m, const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const int scancode = key.keysym.scancode;
    if (sym == SDLK_ESCAPE) {
        // Escape also ends an "Auto Map All" run, keeping what it bound.
        controller_page_end_automap();
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return;
    const bool unbind = sym == SDLK_BACKSPACE && key.repeat == 0;
    if (m->camera_capture_active != 0) {
        launcher_binds_set_camera(m, m->camera_capture_index, unbind ? 0 : scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->capture_active == 0) {
        if (m->hotkey_capture_active == 0) return;
        if (unbind) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
        } else if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) {
            return;  // a modifier on its own begins a chord
        } else {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, sym, key.keysym.mod);
        }
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (m->capture_pad != 0) {
        if (unbind) {
            if (m->capture_assist != 0 || model_bindings_mode(m)) {
                launcher_model_set_captured_pad(m, 0);
            } else {
                launcher_binds_set_pad_button_slot(m, player_tab(m) + 1, m->capture_button, m->capture_slot, 0, 0,
                                                   0);
            }
            finish_step(m);
        }
        return;
    }
    if (!unbind && key.repeat != 0 && m->map_all_active != 0) return;
    bind_key(m, unbind ? 0 : scancode, unbind ? 0 : 1);
    finish_step(m);
}

// Whether the running capture binds mouse buttons.
bool takes_mouse(const LauncherModel* m) {
    return m->capture_active != 0 && m->capture_pad == 0 && m->capture_assist == 0 &&
           profile_in(m, kTwoSlotProfiles) && m->capture_accepts_mouse != 0;
}

void mouse_down(LauncherModel* m, const SDL_MouseButtonEvent& button) {
    if (!takes_mouse(m)) return;
    if (button.button < 1 || button.button > 5) return;
    launcher_binds_set_button_slot(m, player_tab(m) + 1, m->capture_button, m->capture_slot,
                                   kMouseCodeBase + button.button);
    finish_step(m);
}

void assist_pad(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int b = e.cbutton.button;
        if (b < 0 || b >= SDL_CONTROLLER_BUTTON_MAX) return;
        const std::uint32_t mask = launcher_input_gamepad_button_mask(e.cbutton.which) | (1u << b);
        if ((mask & (mask - 1)) != 0) {
            launcher_model_set_captured_pad(m, kChordBase + static_cast<int>(mask));
        } else if (b == SDL_CONTROLLER_BUTTON_BACK) {
            return;  // Back alone waits for the rest of a chord
        } else {
            launcher_model_set_captured_pad(
                m, launcher_model_assist_pad_button_capture_binding(m, m->capture_button, b));
        }
        launcher_model_cancel_capture(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int axis = e.caxis.axis;
        if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX || !pushed(e.caxis.value)) return;
        launcher_model_set_captured_pad(m, axis_code(axis, e.caxis.value));
        launcher_model_cancel_capture(m);
    }
}

// The PlayStation d-pad actions take only their own d-pad button, and the
// others never a d-pad button; the sticks bind only the stick directions.
bool psx_takes_button(const LauncherModel* m, int b) {
    if (!profile_is(m, "psx")) return true;
    const int target = m->capture_button;
    const bool dpad = b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    if (target >= 0 && target <= 3) return b == SDL_CONTROLLER_BUTTON_DPAD_UP + target;
    return !dpad;
}
bool psx_takes_axis(const LauncherModel* m, int axis) {
    if (!profile_is(m, "psx") || axis > SDL_CONTROLLER_AXIS_RIGHTY) return true;
    return m->capture_button >= 16 && m->capture_button <= 23;
}

void controller_pad(LauncherModel* m, const SDL_Event& e) {
    std::int32_t which = 0;
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        which = e.cbutton.which;
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        which = e.caxis.which;
    } else {
        return;
    }
    if (e.type == SDL_CONTROLLERBUTTONUP) {
        wait_for_release(m, which);
        return;
    }
    if (!accepts_pad(m, which)) return;
    if (m->map_all_pad != 0) {
        wait_for_release(m, which);
        return;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int b = e.cbutton.button;
        if (b < 0 || b >= SDL_CONTROLLER_BUTTON_MAX || !psx_takes_button(m, b)) return;
        bind_pad(m, 1, b, 0, b + 1);
    } else {
        const int axis = e.caxis.axis;
        const int value = e.caxis.value;
        if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX || !pushed(value) || !psx_takes_axis(m, axis)) return;
        bind_pad(m, 2, axis, value < 0 ? -1 : 1, axis_code(axis, value));
    }
    finish_step(m);
}

bool model_capture(LauncherModel* model, const SDL_Event& event) {
    if (model == nullptr) return false;
    LauncherModel* m = model;
    if (m->capture_active == 0 && m->hotkey_capture_active == 0 && m->camera_capture_active == 0) return false;
    switch (event.type) {
        case SDL_KEYDOWN:
            key_down(m, event.key);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // During "Auto Map All" a click that binds nothing ends the run,
            // keeping what it bound, and reaches the page: PLAY, "< Back"
            // and the other buttons work.
            if (s_automap_i >= 0 && !takes_mouse(m)) {
                launcher_model_cancel_capture(m);
                controller_page_end_automap();
                return false;
            }
            if (event.type == SDL_MOUSEBUTTONDOWN && m->camera_capture_active == 0) mouse_down(m, event.button);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            if (m->camera_capture_active != 0 || m->capture_active == 0) break;
            if (m->capture_assist != 0) {
                if (m->capture_pad != 0) assist_pad(m, event);
            } else if (m->capture_pad != 0) {
                controller_pad(m, event);
            }
            break;
        default:
            break;
    }
    return true;
}

bool (*g_binding_capture_seam)(LauncherModel*, const SDL_Event&) = nullptr;

}  // namespace

void set_binding_capture(bool (*capture)(LauncherModel* model, const SDL_Event& event)) {
    g_binding_capture_seam = capture;
}

bool try_capture(LauncherModel* model, const SDL_Event& event) {
    return g_binding_capture_seam != nullptr ? g_binding_capture_seam(model, event) : model_capture(model, event);
}
