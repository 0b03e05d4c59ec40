// A game controller made with SDL's virtual joystick: buttons and axes the
// test sets, and a rumble callback that records what the window asked for.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace kvtest {

class VirtualPad {
public:
    struct Rumble {
        Uint16 low, high;
    };

    // `product` tells pads apart (it is part of the GUID); pads of one
    // product share a GUID whatever their names.
    explicit VirtualPad(Uint16 product, bool rumble_works = true, const char* name = "Test Pad")
        : rumble_works_(rumble_works) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1209;
        desc.product_id = product;
        desc.name = name;
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            auto* pad = static_cast<VirtualPad*>(self);
            pad->rumbles.push_back({low, high});
            return pad->rumble_works_ ? 0 : -1;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) joystick_ = SDL_JoystickOpen(index);
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool attached() const { return joystick_ != nullptr; }
    SDL_JoystickID id() const { return joystick_ ? SDL_JoystickInstanceID(joystick_) : -1; }
    // The joystick index the pad has now.
    int index() const {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id()) return i;
        }
        return -1;
    }
    std::string guid() const {
        char text[40] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick_), text, sizeof text);
        return text;
    }

    void set_button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    void set_axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis, value);
        SDL_JoystickUpdate();
    }
    void release_all() {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(joystick_, b, 0);
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) SDL_JoystickSetVirtualAxis(joystick_, a, at_rest(a));
        SDL_JoystickUpdate();
    }
    void detach() {
        if (joystick_ == nullptr) return;
        const int index = this->index();
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_JoystickUpdate();
    }

    std::vector<Rumble> rumbles;

    // Triggers rest at the low end of their raw range, sticks in the middle.
    static Sint16 at_rest(int axis) {
        return (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) ? -32768 : 0;
    }

private:
    bool rumble_works_;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace kvtest
