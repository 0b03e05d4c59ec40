#include "src/platform/window_manager.h"

#include <SDL_syswm.h>

#include <cstring>
#include <string>

#include "src/platform/dynlib.h"

namespace korvane::platform {

namespace {

// The few Xlib calls the title and the check need, from the library SDL's X11 driver has
// already loaded.
using XAtom = unsigned long;
using XWindow = unsigned long;
struct Xlib {
    XWindow (*default_root_window)(Display*) = nullptr;
    XAtom (*intern_atom)(Display*, const char*, int) = nullptr;
    int (*get_window_property)(Display*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*, unsigned long*,
                               unsigned long*, unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
    int (*change_property)(Display*, XWindow, XAtom, XAtom, int, int, const unsigned char*, int) = nullptr;
    int (*flush)(Display*) = nullptr;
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
    x->change_property = reinterpret_cast<decltype(x->change_property)>(library_symbol(library, "XChangeProperty"));
    x->flush = reinterpret_cast<decltype(x->flush)>(library_symbol(library, "XFlush"));
    return x->default_root_window != nullptr && x->intern_atom != nullptr && x->get_window_property != nullptr &&
           x->free != nullptr && x->change_property != nullptr && x->flush != nullptr;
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

// The X display and window of an SDL window; false on another driver.
bool x11_of(SDL_Window* window, Display** display, XWindow* x_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x_window = info.info.x11.window;
    return *display != nullptr;
}

}  // namespace

std::string latin1_text(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                                 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        bool whole = length != 0 && i + length <= utf8.size();
        unsigned code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        for (std::size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3Fu);
        }
        if (!whole) {
            out += '?';
            ++i;
            continue;
        }
        if (code < 0x100) {
            out += static_cast<char>(code);
        } else {
            out += code >= 0x2010 && code <= 0x2015 ? '-' : '?';
        }
        i += length;
    }
    return out;
}

void set_window_title(SDL_Window* window, const char* title) {
    if (window == nullptr) return;
    const std::string text = title != nullptr ? title : "";
    SDL_SetWindowTitle(window, text.c_str());
    Display* display = nullptr;
    XWindow x_window = 0;
    Xlib x;
    if (!x11_of(window, &display, &x_window) || !load_xlib(&x)) return;
    constexpr XAtom kWmName = 39, kString = 31;  // XA_WM_NAME, XA_STRING
    constexpr int kReplace = 0;                  // PropModeReplace
    const std::string latin1 = latin1_text(text);
    x.change_property(display, x_window, kWmName, kString, 8, kReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    x.change_property(display, x_window, x.intern_atom(display, "_NET_WM_NAME", 0),
                      x.intern_atom(display, "UTF8_STRING", 0), 8, kReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    x.flush(display);
}

bool desktop_handles_fullscreen(SDL_Window* window) {
    Display* display = nullptr;
    XWindow x_window = 0;
    if (!x11_of(window, &display, &x_window)) return true;
    return x11_window_manager_running(display);
}

}  // namespace korvane::platform
