// The event pump: every SDL event since the previous pump goes to Dear ImGui,
// the settings menu, the touch hub, the touch pad, the controller manager or
// the window's own reactions; then the held state of keyboard, controller,
// touch pad, mouse and gyro becomes one HostInputSnapshot. Also the two
// companions that keep the window alive during long work and while the
// program is in the background.
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "src/platform/env.h"
#include "src/runtime/host/host_audio.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_present_seams.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/host/touch_pad.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

std::atomic<bool> g_settings_menu_requested{false};

constexpr int kMenuBack = RECOMP_RUNTIME_UI_INPUT_BACK;
constexpr int kMenuUp = RECOMP_RUNTIME_UI_INPUT_UP;
constexpr int kMenuDown = RECOMP_RUNTIME_UI_INPUT_DOWN;
constexpr int kMenuLeft = RECOMP_RUNTIME_UI_INPUT_LEFT;
constexpr int kMenuRight = RECOMP_RUNTIME_UI_INPUT_RIGHT;
constexpr int kMenuAccept = RECOMP_RUNTIME_UI_INPUT_ACCEPT;
constexpr int kMenuPrevTab = RECOMP_RUNTIME_UI_INPUT_PREV_TAB;
constexpr int kMenuNextTab = RECOMP_RUNTIME_UI_INPUT_NEXT_TAB;

// Input families the menu labels its hints for.
enum InputFamily : int { kFamilyKeyboard = 0, kFamilyXbox = 1, kFamilyPlayStation = 2, kFamilyNintendo = 3 };

constexpr i32 kMenuStickThreshold = 16000;
constexpr u32 kMenuRepeatDelayMs = 380;
constexpr u32 kMenuRepeatEveryMs = 90;
constexpr u32 kRewindEveryMs = 500;
constexpr u16 kNoKeys = 0x3FF;
constexpr u16 kSelectStartBits = 0x00C;

bool any_touch_mode(const HostWindow::Backend& b) { return b.touch_controls || b.touch_policy || b.touch_emulation; }

bool menu_open(const HostWindow::Backend& b) {
    return b.runtime_ui != nullptr && recomp_runtime_ui_is_open(b.runtime_ui) != 0;
}

void toggle_menu(RecompRuntimeUi* ui) {
    if (recomp_runtime_ui_is_open(ui)) {
        recomp_runtime_ui_close(ui);
    } else {
        recomp_runtime_ui_open(ui);
    }
}

// KORVANE_UI_FAMILY, read once: -1 when not pinned.
int pinned_input_family() {
    static const int pinned = [] {
        const char* text = platform::env_raw("KORVANE_UI_FAMILY");
        if (text == nullptr || *text == '\0') return -1;
        const auto starts = [text](const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; };
        if (starts("key")) return int{kFamilyKeyboard};
        if (starts("ps") || starts("play")) return int{kFamilyPlayStation};
        if (starts("nin") || starts("switch")) return int{kFamilyNintendo};
        return int{kFamilyXbox};
    }();
    return pinned;
}

int controller_family(SDL_JoystickID instance_id) {
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(instance_id);
    if (controller == nullptr) return kFamilyXbox;
    switch (SDL_GameControllerGetType(controller)) {
        case SDL_CONTROLLER_TYPE_PS3:
        case SDL_CONTROLLER_TYPE_PS4:
        case SDL_CONTROLLER_TYPE_PS5:
            return kFamilyPlayStation;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
            return kFamilyNintendo;
        default:
            return kFamilyXbox;
    }
}

void note_input_family(RecompRuntimeUi* ui, const SDL_Event& e) {
    if (const int pinned = pinned_input_family(); pinned >= 0) {
        recomp_runtime_ui_set_input_family(ui, pinned);
        return;
    }
    if (e.type == SDL_KEYDOWN) {
        recomp_runtime_ui_set_input_family(ui, kFamilyKeyboard);
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        recomp_runtime_ui_set_input_family(ui, controller_family(e.cbutton.which));
    } else if (e.type == SDL_CONTROLLERAXISMOTION &&
               (e.caxis.value > kMenuStickThreshold || e.caxis.value < -kMenuStickThreshold)) {
        recomp_runtime_ui_set_input_family(ui, controller_family(e.caxis.which));
    }
}

// The menu input a key (by scancode) or controller button stands for; 0 none.
int key_menu_input(const SDL_Keysym& key) {
    if (key.sym == SDLK_AC_BACK) return kMenuBack;
    switch (key.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
            return kMenuAccept;
        case SDL_SCANCODE_BACKSPACE:
            return kMenuBack;
        case SDL_SCANCODE_Q:
        case SDL_SCANCODE_PAGEUP:
            return kMenuPrevTab;
        case SDL_SCANCODE_E:
        case SDL_SCANCODE_PAGEDOWN:
            return kMenuNextTab;
        case SDL_SCANCODE_UP:
            return kMenuUp;
        case SDL_SCANCODE_DOWN:
            return kMenuDown;
        case SDL_SCANCODE_LEFT:
            return kMenuLeft;
        case SDL_SCANCODE_RIGHT:
            return kMenuRight;
        default:
            return 0;
    }
}

int button_menu_input(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return kMenuAccept;
        case SDL_CONTROLLER_BUTTON_B:
            return kMenuBack;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return kMenuPrevTab;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return kMenuNextTab;
        default:
            return 0;
    }
}

int dpad_menu_input(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return kMenuUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return kMenuDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return kMenuLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return kMenuRight;
        default:
            return 0;
    }
}

// Events the menu keeps to itself while it edits text.
bool text_editing_event(Uint32 type) {
    switch (type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTEDITING:
        case SDL_TEXTINPUT:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            return true;
        default:
            return false;
    }
}

bool hotkey_matches(const Hotkey& hotkey, SDL_Keycode keycode, u16 modifiers) {
    if (hotkey.keycode == 0 || hotkey.keycode != keycode) return false;
    for (const u16 group : {kHotkeyCtrl, kHotkeyAlt, kHotkeyShift}) {
        if (((hotkey.modifiers & group) != 0) != ((modifiers & group) != 0)) return false;
    }
    return true;
}

// The snapshot flag each hotkey sets when it goes down; Turbo is sampled as
// held state instead.
constexpr bool HostInputSnapshot::* kHotkeyFlags[kHotkeyCount] = {
    &HostInputSnapshot::toggle_fullscreen, &HostInputSnapshot::toggle_pause,   nullptr,
    &HostInputSnapshot::window_bigger,     &HostInputSnapshot::window_smaller, &HostInputSnapshot::volume_up,
    &HostInputSnapshot::volume_down,       &HostInputSnapshot::display_perf,   &HostInputSnapshot::solar_brighter,
    &HostInputSnapshot::solar_dimmer,      &HostInputSnapshot::solar_live,
};

// One pump's work on one window.
class EventPump {
public:
    EventPump(HostWindow& window, HostWindow::Backend& b, HostInputSnapshot& s) : window_(window), b_(b), s_(s) {}

    void handle(const SDL_Event& e) {
        if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) reset_render(e.type);
        if (menu_touch_guard(e)) return;
        if (b_.imgui_ready) {
            ImGui::SetCurrentContext(b_.imgui_context);
            ImGui_ImplSDL2_ProcessEvent(&e);
        }
        if (b_.runtime_ui != nullptr && route_to_menu(e)) return;
        general(e);
    }

    void sample() {
        if (any_touch_mode(b_)) {
            TouchHub& hub = TouchHub::instance();
            hub.advance(touch_clock_ms());
            if (!hub.take_host_actions().empty()) open_runtime_menu_from_touch(&b_);
        }
        if (g_settings_menu_requested.exchange(false)) open_runtime_menu_from_touch(&b_);
        repeat_menu_input();
        sample_keys();
        sample_mouse();
        sample_gyro(b_, &s_.gyro_z);
        sample_fast_forward();
        sample_rewind();
    }

private:
    void reset_render(Uint32 type) {
        if (!b_.hd_renderer) return;
        b_.hd_renderer->reset(type == SDL_RENDER_DEVICE_RESET);
        b_.hd_renderer.reset();
    }

    // The fingers that opened the menu, and the mouse events SDL makes of
    // them, never reach it: swallowed while they are down and a short while
    // after the last one lifts.
    bool menu_touch_guard(const SDL_Event& e) {
        const u32 now = host_ticks_ms();
        const bool active = b_.menu_touch_hold > 0 ||
                            (b_.menu_touch_until != 0 && static_cast<i32>(b_.menu_touch_until - now) > 0);
        if (!active) return false;
        switch (e.type) {
            case SDL_FINGERDOWN:
                ++b_.menu_touch_hold;
                return true;
            case SDL_FINGERUP:
                if (--b_.menu_touch_hold <= 0) {
                    b_.menu_touch_hold = 0;
                    b_.menu_touch_until = now + 250;
                }
                return true;
            case SDL_FINGERMOTION:
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                return true;
            default:
                return false;
        }
    }

    // True when the menu took the event.
    bool route_to_menu(const SDL_Event& e) {
        RecompRuntimeUi* ui = b_.runtime_ui;
        note_input_family(ui, e);
        const bool open = recomp_runtime_ui_is_open(ui) != 0;
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
            if (menu_button(e.cbutton, open)) return true;
        }
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE && !open) {
            recomp_runtime_ui_open(ui);
            return true;
        }
        if (recomp_runtime_ui_wants_text_input(ui) && text_editing_event(e.type)) return true;
        if (!open) return false;  // closed: everything reaches the window's own handling
        return navigate(e);
    }

    // Stick clicks, Start+Back and Start: true when taken.
    bool menu_button(const SDL_ControllerButtonEvent& e, bool open) {
        RecompRuntimeUi* ui = b_.runtime_ui;
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        if (e.button == SDL_CONTROLLER_BUTTON_LEFTSTICK || e.button == SDL_CONTROLLER_BUTTON_RIGHTSTICK) {
            if (down) toggle_menu(ui);
            return true;
        }
        if (e.button != SDL_CONTROLLER_BUTTON_START && e.button != SDL_CONTROLLER_BUTTON_BACK) return false;
        if (down) {
            SDL_GameController* pad = SDL_GameControllerFromInstanceID(e.which);
            const auto other = e.button == SDL_CONTROLLER_BUTTON_START ? SDL_CONTROLLER_BUTTON_BACK
                                                                        : SDL_CONTROLLER_BUTTON_START;
            if (pad != nullptr && SDL_GameControllerGetButton(pad, other)) {
                // Both halves of a chord pressed within one pump see the
                // other held: the chord toggles once, until both are let go.
                if (!b_.menu_combo_latched) toggle_menu(ui);
                b_.menu_combo_latched = true;
                return true;
            }
        }
        if (e.button == SDL_CONTROLLER_BUTTON_START && open) {
            if (down && !b_.menu_combo_latched) recomp_runtime_ui_close(ui);
            return true;
        }
        return false;
    }

    // The open menu's navigation; true when the event was consumed.
    bool navigate(const SDL_Event& e) {
        RecompRuntimeUi* ui = b_.runtime_ui;
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = e.type == SDL_KEYDOWN;
                if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
                    if (down && !e.key.repeat) recomp_runtime_ui_close(ui);
                    return true;
                }
                if (const int input = key_menu_input(e.key.keysym)) {
                    recomp_runtime_ui_handle_input(ui, input, down ? 1 : 0, down && e.key.repeat ? 1 : 0);
                }
                return true;
            }
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
                if (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) {
                    if (down) toggle_menu(ui);
                } else if (const int input = button_menu_input(e.cbutton.button)) {
                    recomp_runtime_ui_handle_input(ui, input, down ? 1 : 0, 0);
                } else if (const int dpad = dpad_menu_input(e.cbutton.button)) {
                    down ? press_held(dpad) : release_held(dpad);
                }
                return true;
            }
            case SDL_CONTROLLERAXISMOTION:
                if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                    stick(b_.stick_x_state, e.caxis.value, kMenuRight, kMenuLeft);
                } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
                    stick(b_.stick_y_state, e.caxis.value, kMenuDown, kMenuUp);
                }
                return true;
            default:
                return false;
        }
    }

    void press_held(int input) {
        recomp_runtime_ui_handle_input(b_.runtime_ui, input, 1, 0);
        b_.held_menu_input = input;
        b_.menu_input_pressed_ms = b_.menu_input_repeat_ms = host_ticks_ms();
    }

    void release_held(int input) {
        recomp_runtime_ui_handle_input(b_.runtime_ui, input, 0, 0);
        if (b_.held_menu_input == input) b_.held_menu_input = -1;
    }

    void stick(i32& state, i32 value, int positive, int negative) {
        const i32 next = value > kMenuStickThreshold ? 1 : value < -kMenuStickThreshold ? -1 : 0;
        if (next == state) return;
        if (state != 0) release_held(state > 0 ? positive : negative);
        state = next;
        if (next != 0) press_held(next > 0 ? positive : negative);
    }

    void general(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                s_.quit = true;
                break;
            case SDL_APP_TERMINATING:
                s_.terminating = s_.quit = true;
                break;
            case SDL_APP_WILLENTERBACKGROUND:
            case SDL_APP_DIDENTERBACKGROUND:
                if (!b_.background_reported) b_.background_reported = s_.entered_background = true;
                break;
            case SDL_CONTROLLERDEVICEADDED:
                controller_added(b_, e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                controller_removed(b_, e.cdevice.which);
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) s_.quit = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) s_.focus_lost = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) s_.focus_gained = true;
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP:
                if (any_touch_mode(b_)) route_finger(e.tfinger);
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (b_.touch_emulation && e.button.which != SDL_TOUCH_MOUSEID &&
                    (e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_MIDDLE)) {
                    click_gesture(e.button);
                }
                break;
            case SDL_KEYDOWN:
                if (!e.key.repeat) key_down(e.key.keysym);
                break;
            default:
                break;
        }
    }

    void key_down(const SDL_Keysym& key) {
        if (key.sym == SDLK_AC_BACK || (key.sym == SDLK_BACKSPACE && b_.touch_emulation)) {
            Gesture back;
            back.kind = GestureKind::back;
            back.fingers = 1;
            back.t_ms = touch_clock_ms();
            TouchHub::instance().submit_gesture(back);
        }
        if (key.sym == SDLK_ESCAPE) {
            if (b_.runtime_ui != nullptr && !recomp_runtime_ui_is_open(b_.runtime_ui)) {
                recomp_runtime_ui_open(b_.runtime_ui);
            } else {
                s_.quit = true;
            }
            return;
        }
        if (key.sym >= SDLK_F1 && key.sym <= SDLK_F9) {
            const i32 slot = static_cast<i32>(key.sym - SDLK_F1) + 1;
            ((key.mod & KMOD_SHIFT) != 0 ? s_.save_slot : s_.load_slot) = slot;
            return;
        }
        for (int i = 0; i < kHotkeyCount; ++i) {
            if (kHotkeyFlags[i] != nullptr && hotkey_matches(b_.input.hotkeys[i], key.sym, key.mod)) {
                s_.*kHotkeyFlags[i] = true;
            }
        }
    }

    // ---- Pointers ----

    struct ViewPoint {
        float x = 0, y = 0;
        bool in_view = false;
    };

    ViewPoint view_point(float dx, float dy) const {
        ViewPoint p;
        if (b_.layout_width <= 0 || b_.layout_height <= 0 || b_.view_width <= 0 || b_.view_height <= 0) return p;
        p.x = (dx - static_cast<float>(b_.layout_x)) * static_cast<float>(b_.view_width) /
              static_cast<float>(b_.layout_width);
        p.y = (dy - static_cast<float>(b_.layout_y)) * static_cast<float>(b_.view_height) /
              static_cast<float>(b_.layout_height);
        p.in_view = p.x >= 0 && p.x < static_cast<float>(b_.view_width) && p.y >= 0 &&
                    p.y < static_cast<float>(b_.view_height);
        return p;
    }

    void forward(const SDL_TouchFingerEvent& e, TouchPhase phase, float x, float y) {
        TouchEvent event;
        event.t_ms = touch_clock_ms();
        event.pointer = static_cast<i32>(e.fingerId & 0x7FFFFFFF);
        event.phase = phase;
        event.source = e.touchId == SDL_MOUSE_TOUCHID ? TouchSource::mouse : TouchSource::finger;
        event.dx = x;
        event.dy = y;
        const ViewPoint v = view_point(x, y);
        event.vx = v.x;
        event.vy = v.y;
        event.in_view = v.in_view;
        TouchHub::instance().submit(event);
    }

    void click_gesture(const SDL_MouseButtonEvent& e) {
        const bool right = e.button == SDL_BUTTON_RIGHT;
        int window_w = 0, window_h = 0;
        SDL_GetWindowSize(b_.window, &window_w, &window_h);
        Gesture g;
        g.kind = right ? GestureKind::two_finger_tap : GestureKind::three_finger_tap;
        g.fingers = right ? 2 : 3;
        g.source = TouchSource::mouse;
        g.t_ms = touch_clock_ms();
        if (window_w > 0 && window_h > 0) {
            g.drawable_x = g.drawable_start_x = static_cast<float>(e.x) * static_cast<float>(b_.last_drawable_width) /
                                                static_cast<float>(window_w);
            g.drawable_y = g.drawable_start_y = static_cast<float>(e.y) *
                                                static_cast<float>(b_.last_drawable_height) /
                                                static_cast<float>(window_h);
        }
        const ViewPoint v = view_point(g.drawable_x, g.drawable_y);
        g.x = g.start_x = v.x;
        g.y = g.start_y = v.y;
        g.start_in_view = v.in_view;
        TouchHub::instance().submit_gesture(g);
    }

    TouchSlot* slot_of(SDL_FingerID finger) {
        for (TouchSlot& slot : b_.touch_slots) {
            if (slot.active && slot.finger_id == finger) return &slot;
        }
        return nullptr;
    }

    bool in_grown_toggle(float x, float y) const {
        const PadRect r = compute_pad_layout(&b_).toggle_rect;
        const float grow = 2 * b_.px_per_mm;
        return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
    }

    void route_finger(const SDL_TouchFingerEvent& e) {
        const float x = e.x * static_cast<float>(b_.last_drawable_width);
        const float y = e.y * static_cast<float>(b_.last_drawable_height);
        if (menu_open(b_)) {
            if (TouchSlot* slot = e.type == SDL_FINGERUP ? slot_of(e.fingerId) : nullptr) *slot = TouchSlot{};
            return;
        }
        if (e.type == SDL_FINGERDOWN) {
            finger_down(e, x, y);
            return;
        }
        TouchSlot* slot = slot_of(e.fingerId);
        if (slot == nullptr) return;
        const bool up = e.type == SDL_FINGERUP;
        slot->position[0] = x;
        slot->position[1] = y;
        if (slot->on_pad) {
            slot->pad_buttons = pad_buttons_at(compute_pad_layout(&b_), x, y, b_.px_per_mm);
        } else if (slot->forwarded) {
            forward(e, up ? TouchPhase::up : TouchPhase::move, x, y);
        } else if (slot->on_toggle) {
            toggle_finger(*slot, up, x, y);
            return;
        }
        if (up) *slot = TouchSlot{};
    }

    void finger_down(const SDL_TouchFingerEvent& e, float x, float y) {
        TouchSlot* slot = slot_of(e.fingerId);
        if (slot == nullptr) {
            for (TouchSlot& free : b_.touch_slots) {
                if (!free.active) {
                    slot = &free;
                    break;
                }
            }
            if (slot == nullptr) return;  // ten fingers are down already
            *slot = TouchSlot{};
            slot->active = true;
            slot->finger_id = e.fingerId;
        }
        slot->position[0] = slot->start[0] = x;
        slot->position[1] = slot->start[1] = y;
        if (b_.touch_policy && (b_.touch_controls || b_.touch_emulation) && in_grown_toggle(x, y)) {
            const PadRect r = compute_pad_layout(&b_).toggle_rect;
            slot->on_toggle = true;
            slot->drag_offset[0] = r.x + r.w / 2 - x;
            slot->drag_offset[1] = r.y + r.h / 2 - y;
            return;
        }
        if (pad_shown(&b_)) {
            if (const u16 keys = pad_buttons_at(compute_pad_layout(&b_), x, y, b_.px_per_mm)) {
                slot->on_pad = true;
                slot->pad_buttons = keys;
                return;
            }
        }
        slot->forwarded = true;
        forward(e, TouchPhase::down, x, y);
    }

    // A short touch on the toggle shows or hides the pad; one that moves
    // further than 2.5 mm drags the toggle and stores where it is left.
    void toggle_finger(TouchSlot& slot, bool up, float x, float y) {
        if (!slot.moved) {
            const float dx = x - slot.start[0], dy = y - slot.start[1];
            const float slop = 2.5f * b_.px_per_mm;
            if (dx * dx + dy * dy > slop * slop) {
                slot.moved = true;
            } else {
                if (up) {
                    const bool toggle = in_grown_toggle(x, y);
                    slot = TouchSlot{};
                    if (toggle) window_.set_touch_pad_visible(!b_.pad_visible);
                }
                return;
            }
        }
        const auto& in = b_.safe_insets;
        const float width = static_cast<float>(std::max(1, b_.last_drawable_width - in.left - in.right));
        const float height = static_cast<float>(std::max(1, b_.last_drawable_height - in.top - in.bottom));
        b_.toggle_x = std::clamp((x + slot.drag_offset[0] - static_cast<float>(in.left)) / width, 0.0f, 1.0f);
        b_.toggle_y = std::clamp((y + slot.drag_offset[1] - static_cast<float>(in.top)) / height, 0.0f, 1.0f);
        b_.toggle_custom = true;
        if (up) {
            save_touch_config(&b_);
            slot = TouchSlot{};
        }
    }

    // ---- Held state ----

    void repeat_menu_input() {
        RecompRuntimeUi* ui = b_.runtime_ui;
        if (ui == nullptr || !recomp_runtime_ui_is_open(ui) || recomp_runtime_ui_wants_text_input(ui)) {
            b_.held_menu_input = -1;
            b_.stick_x_state = b_.stick_y_state = 0;
            return;
        }
        if (b_.held_menu_input < 0) return;
        const u32 now = host_ticks_ms();
        if (now - b_.menu_input_pressed_ms >= kMenuRepeatDelayMs &&
            now - b_.menu_input_repeat_ms >= kMenuRepeatEveryMs) {
            b_.menu_input_repeat_ms = now;
            recomp_runtime_ui_handle_input(ui, b_.held_menu_input, 1, 1);
        }
    }

    bool scancode_held(i32 scancode) const {
        return scancode > 0 && scancode < keyboard_count_ && keyboard_[scancode] != 0;
    }

    void sample_keys() {
        keyboard_ = host_keyboard_state(&keyboard_count_);
        u16 keys = kNoKeys;
        for (int bit = 0; bit < kGbaKeyCount; ++bit) {
            if (scancode_held(b_.input.key_scancodes[bit])) keys &= static_cast<u16>(~(1u << bit));
        }
        keys = controller_keys(b_, keys);
        if (b_.touch_controls) {
            u16 pad = 0;
            for (const TouchSlot& slot : b_.touch_slots) {
                if (slot.active && slot.on_pad) pad |= slot.pad_buttons;
            }
            keys &= static_cast<u16>(~pad);
        }
        s_.keys = menu_open(b_) ? kNoKeys : keys;
        if (b_.menu_combo_latched) {
            SDL_GameController* pad = b_.input.controller;
            if (pad != nullptr && (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START) ||
                                   SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_BACK))) {
                s_.keys |= kSelectStartBits;
            } else {
                b_.menu_combo_latched = false;
            }
        }
    }

    void sample_mouse() {
        int dx = 0;
        const Uint32 buttons = SDL_GetRelativeMouseState(&dx, nullptr);
        if (!any_touch_mode(b_) && (buttons & SDL_BUTTON_LMASK) != 0) {
            s_.mouse_drag = true;
            s_.mouse_dx = dx;
        }
    }

    void sample_fast_forward() {
        const HostInputState& in = b_.input;
        const Hotkey& turbo = in.hotkeys[kHotkeyTurbo];
        bool held = false;
        if (turbo.keycode != 0) {
            const SDL_Scancode code = SDL_GetScancodeFromKey(turbo.keycode);
            const u16 mods = static_cast<u16>(host_mod_state());
            held = code != SDL_SCANCODE_UNKNOWN && scancode_held(code) && hotkey_matches(turbo, turbo.keycode, mods);
        }
        held = held || (assist_key_usable(in.assist_fast_key) && scancode_held(in.assist_fast_key));
        s_.fast_forward = held || assist_pad_down(in.controller, in.assist_fast_pad);
    }

    void sample_rewind() {
        const HostInputState& in = b_.input;
        const bool held = (assist_key_usable(in.assist_rewind_key) && scancode_held(in.assist_rewind_key)) ||
                          assist_pad_down(in.controller, in.assist_rewind_pad);
        if (!held) {
            b_.rewind_held = false;
            b_.rewind_next_ms = 0;
            return;
        }
        const u32 now = host_ticks_ms();
        if (!b_.rewind_held || static_cast<i32>(b_.rewind_next_ms - now) <= 0) {
            s_.rewind_step = true;
            b_.rewind_next_ms = now + kRewindEveryMs;
        }
        b_.rewind_held = true;
    }

    HostWindow& window_;
    HostWindow::Backend& b_;
    HostInputSnapshot& s_;
    const Uint8* keyboard_ = nullptr;
    int keyboard_count_ = 0;
};

}  // namespace

HostInputSnapshot HostWindow::pump() {
    HostInputSnapshot snapshot;
    if (!is_open()) {
        snapshot.quit = true;
        return snapshot;
    }
    EventPump pump(*this, *backend_, snapshot);
    // One pass over the operating system and the devices, then the queue in
    // batches until it is empty: SDL_PollEvent would repeat that pass for
    // every event.
    SDL_PumpEvents();
    SDL_Event events[64];
    int count = 0;
    while ((count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (int i = 0; i < count; ++i) pump.handle(events[i]);
    }
    pump.sample();
    return snapshot;
}

void HostWindow::service_events() {
    if (is_open()) SDL_PumpEvents();
}

bool HostWindow::wait_for_foreground() {
    if (!is_open()) return false;
    Backend& b = *backend_;
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "background \xe2\x80\x94 emulation suspended\n");
    log_session_health(&b, "background");
    if (b.audio_device != 0) SDL_PauseAudioDevice(b.audio_device, 1);
    TouchHub::instance().cancel_all(touch_clock_ms());
    for (TouchSlot& slot : b.touch_slots) slot = TouchSlot{};

    const auto resume = [&b](const char* how) {
        b.background_reported = false;
        b.health.last_present_counter = 0;
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                    "%s\n", how);
    };
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_APP_DIDENTERFOREGROUND) {
            if (b.audio_device != 0) {
                korvane::reset_audio(b);
                if (!b.direct_queue) SDL_PauseAudioDevice(b.audio_device, 0);
            }
            resume("foreground \xe2\x80\x94 emulation resumed");
            return true;
        }
        if (event.type == SDL_QUIT || event.type == SDL_APP_TERMINATING) break;
    }
    resume("terminated while suspended");
    return false;
}

void host_request_settings_menu() { g_settings_menu_requested.store(true); }

}  // namespace korvane
