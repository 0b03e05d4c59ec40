// Where the window's fonts come from and how dense the display is: a unit of
// its own, so a test program can point both elsewhere.
#include <SDL.h>

#include "src/runtime/host/host_window_backend.h"

namespace korvane {

std::string host_font_dir() {
    std::string dir;
    if (char* base = SDL_GetBasePath()) {
        dir = base;
        SDL_free(base);
    }
    return dir + "assets/fonts/";
}

bool host_display_dpi(int display_index, float* ddpi) {
    return SDL_GetDisplayDPI(display_index, ddpi, nullptr, nullptr) == 0;
}

}  // namespace korvane
