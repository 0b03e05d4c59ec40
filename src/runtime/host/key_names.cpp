#include "src/runtime/host/key_names.h"

#include <algorithm>
#include <string>

#include "src/runtime/host/window_settings_file.h"

namespace korvane {

i32 scancode_from_key_name(std::string_view name) {
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (name.empty() || std::any_of(name.begin(), name.end(), control)) return 0;
    const std::string text(name);
    if (const SDL_Scancode code = SDL_GetScancodeFromName(text.c_str()); code != SDL_SCANCODE_UNKNOWN) return code;
    for (const ExtraKeyName& extra : kExtraKeyNames) {
        if (ini_name_equal(name, extra.name)) return extra.scancode;
    }
    return 0;
}

}  // namespace korvane
