// The keyboard the event pump sees in the fake-test program
// (host_keyboard_seams_fake.cpp): SDL's event queue cannot hold a key down,
// so a test holds scancodes and modifiers here. Until a test holds
// anything, SDL's own state answers.
#pragma once

#include <SDL.h>

#include <array>

namespace kvtest {

struct FakeKeyboard {
    bool active = false;  // false: SDL's own state
    std::array<Uint8, SDL_NUM_SCANCODES> held{};
    SDL_Keymod mods = KMOD_NONE;

    void hold(SDL_Scancode code, bool down = true) {
        active = true;
        held[code] = down ? 1 : 0;
    }
    void set_mods(SDL_Keymod m) {
        active = true;
        mods = m;
    }
};
extern FakeKeyboard g_fake_keyboard;

}  // namespace kvtest
