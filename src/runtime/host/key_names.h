// Keyboard key names as keybinds.ini holds them: SDL's own names of the
// scancodes, and the short names a person or an older launcher may write in
// their place. The game window's reader and the launcher's key-binding store
// both go through here, so a file line means the same key to each.
#pragma once

#include <SDL.h>

#include <string_view>

#include "src/platform/types.h"

namespace korvane {

// Short key names SDL does not know, matched without regard to case.
struct ExtraKeyName {
    const char* name;
    SDL_Scancode scancode;
};
inline constexpr ExtraKeyName kExtraKeyNames[] = {
    {"enter", SDL_SCANCODE_RETURN},  {"return", SDL_SCANCODE_RETURN},       {"tab", SDL_SCANCODE_TAB},
    {"space", SDL_SCANCODE_SPACE},   {"lshift", SDL_SCANCODE_LSHIFT},       {"rshift", SDL_SCANCODE_RSHIFT},
    {"lctrl", SDL_SCANCODE_LCTRL},   {"rctrl", SDL_SCANCODE_RCTRL},         {"lalt", SDL_SCANCODE_LALT},
    {"ralt", SDL_SCANCODE_RALT},     {"backslash", SDL_SCANCODE_BACKSLASH}, {"escape", SDL_SCANCODE_ESCAPE},
    {"esc", SDL_SCANCODE_ESCAPE},    {"backspace", SDL_SCANCODE_BACKSPACE},
};

// The scancode a key name names: SDL's lookup, then the short names. 0
// (unbound) for an empty name, a name holding a control character, and a
// name neither knows ("None" among them).
i32 scancode_from_key_name(std::string_view name);

}  // namespace korvane
