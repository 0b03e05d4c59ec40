// The keyboard as SDL keeps it, for the event pump.
#include "src/runtime/host/host_input.h"

namespace korvane {

namespace {

const Uint8* sdl_keyboard_state(int* count) { return SDL_GetKeyboardState(count); }

SDL_Keymod sdl_mod_state() { return SDL_GetModState(); }

const HostKeyboardSeams kSdlKeyboardSeams{sdl_keyboard_state, sdl_mod_state};
const HostKeyboardSeams* g_host_keyboard_seams = &kSdlKeyboardSeams;

}  // namespace

void set_host_keyboard_seams(const HostKeyboardSeams* seams) {
    g_host_keyboard_seams = seams != nullptr ? seams : &kSdlKeyboardSeams;
}

const Uint8* host_keyboard_state(int* count) { return g_host_keyboard_seams->keyboard_state(count); }

SDL_Keymod host_mod_state() { return g_host_keyboard_seams->mod_state(); }

}  // namespace korvane
