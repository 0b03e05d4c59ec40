// Where the window's fonts come from and how dense the display is; a test
// program can point both elsewhere.
#include <SDL.h>

#include "src/runtime/host/host_window_backend.h"

namespace korvane {

namespace {

std::string sdl_font_dir() {
    std::string dir;
    if (char* base = SDL_GetBasePath()) {
        dir = base;
        SDL_free(base);
    }
    return dir + "assets/fonts/";
}

bool sdl_display_dpi(int display_index, float* ddpi) {
    return SDL_GetDisplayDPI(display_index, ddpi, nullptr, nullptr) == 0;
}

const HostWindowSeams kSdlWindowSeams{sdl_font_dir, sdl_display_dpi};
const HostWindowSeams* g_host_window_seams = &kSdlWindowSeams;

}  // namespace

void set_host_window_seams(const HostWindowSeams* seams) {
    g_host_window_seams = seams != nullptr ? seams : &kSdlWindowSeams;
}

std::string host_font_dir() { return g_host_window_seams->font_dir(); }

bool host_display_dpi(int display_index, float* ddpi) { return g_host_window_seams->display_dpi(display_index, ddpi); }

}  // namespace korvane
