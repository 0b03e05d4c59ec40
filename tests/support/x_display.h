// X display helpers of the window tests (the *_displaytest.cpp files, which
// link Xlib). Include it after every other header: Xlib's macros (None, Bool,
// Status) would clash with them.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace kvtest {

// The X pointer in the screen's top-left corner (or another place) while
// this lives: the connection stays open, since the server puts the pointer
// back in the middle when its last client leaves.
class ParkedPointer {
public:
    ParkedPointer() : ParkedPointer(0.0, 0.0) {}
    // At the share (fx, fy) of the screen's width and height.
    ParkedPointer(double fx, double fy) : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        const int screen = DefaultScreen(display_);
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0,
                     static_cast<int>(fx * DisplayWidth(display_, screen)),
                     static_cast<int>(fy * DisplayHeight(display_, screen)));
        XSync(display_, False);
    }
    ~ParkedPointer() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    ParkedPointer(const ParkedPointer&) = delete;
    ParkedPointer& operator=(const ParkedPointer&) = delete;
    bool parked() const { return display_ != nullptr; }

private:
    Display* display_;
};

// The X screen's size as "WxH" (the form LNG_FORCE_USABLE_BOUNDS takes), so
// that a window a test reads back from the screen lies wholly on it.
inline std::string x_screen_size() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return "1280x1024";
    const int screen = DefaultScreen(display);
    const std::string size =
        std::to_string(DisplayWidth(display, screen)) + "x" + std::to_string(DisplayHeight(display, screen));
    XCloseDisplay(display);
    return size;
}

}  // namespace kvtest
