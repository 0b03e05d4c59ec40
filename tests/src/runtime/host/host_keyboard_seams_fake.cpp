// The pump's keyboard as kvtest::g_fake_keyboard holds it.
#include "src/runtime/host/host_input.h"
#include "tests/src/runtime/host/keyboard_control.h"

namespace kvtest {
FakeKeyboard g_fake_keyboard;
}  // namespace kvtest

namespace {

const Uint8* test_keyboard_state(int* count) {
    if (!kvtest::g_fake_keyboard.active) return SDL_GetKeyboardState(count);
    *count = SDL_NUM_SCANCODES;
    return kvtest::g_fake_keyboard.held.data();
}

SDL_Keymod test_mod_state() { return kvtest::g_fake_keyboard.active ? kvtest::g_fake_keyboard.mods : SDL_GetModState(); }

const korvane::HostKeyboardSeams kTestKeyboardSeams{test_keyboard_state, test_mod_state};
const bool keyboard_seams_installed = (korvane::set_host_keyboard_seams(&kTestKeyboardSeams), true);

}  // namespace
