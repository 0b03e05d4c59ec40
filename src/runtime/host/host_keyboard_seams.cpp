// The keyboard as SDL keeps it, for the event pump.
#include "src/runtime/host/host_input.h"

namespace korvane {

const Uint8* host_keyboard_state(int* count) { return SDL_GetKeyboardState(count); }

SDL_Keymod host_mod_state() { return SDL_GetModState(); }

}  // namespace korvane
