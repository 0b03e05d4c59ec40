#include "src/platform/window_manager.h"

#include <SDL_syswm.h>

#include <cstring>
#include <string>

#include "src/platform/dynlib.h"

namespace korvane::platform {

namespace {

// The few Xlib calls the check needs, from the library SDL's X11 driver has
// already loaded.
using XAtom = unsigned long;
using XWindow = unsigned long;
struct Xlib {
    XWindow (*default_root_window)(Display*) = nullptr;
    XAtom (*intern_atom)(Display*, const char*, int) = nullptr;
    int (*get_window_property)(Display*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*, unsigned long*,
                               unsigned long*, unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
};

bool load_xlib(Xlib* x) {
    static void* const library = library_open("libX11.so.6", nullptr);
    if (library == nullptr) return false;
    x->default_root_window =
        reinterpret_cast<decltype(x->default_root_window)>(library_symbol(library, "XDefaultRootWindow"));
    x->intern_atom = reinterpret_cast<decltype(x->intern_atom)>(library_symbol(library, "XInternAtom"));
    x->get_window_property =
        reinterpret_cast<decltype(x->get_window_property)>(library_symbol(library, "XGetWindowProperty"));
    x->free = reinterpret_cast<decltype(x->free)>(library_symbol(library, "XFree"));
    return x->default_root_window != nullptr && x->intern_atom != nullptr && x->get_window_property != nullptr &&
           x->free != nullptr;
}

// A window manager that follows the desktop's window states names its check
// window on the root window.
bool x11_window_manager_running(Display* display) {
    Xlib x;
    if (display == nullptr || !load_xlib(&x)) return true;
    const XAtom check = x.intern_atom(display, "_NET_SUPPORTING_WM_CHECK", 1);
    if (check == 0) return false;  // never named on this server
    XAtom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    constexpr XAtom kAnyType = 0;
    const int status = x.get_window_property(display, x.default_root_window(display), check, 0, 1, 0, kAnyType,
                                             &type, &format, &items, &after, &value);
    if (value != nullptr) x.free(value);
    return status == 0 && items > 0;
}

}  // namespace

bool desktop_handles_fullscreen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    return x11_window_manager_running(info.info.x11.display);
}

}  // namespace korvane::platform
