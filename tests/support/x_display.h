// X display helpers of the window tests (the *_displaytest.cpp files, which
// link Xlib). Include it after every other header: Xlib's macros (None, Bool,
// Status) would clash with them.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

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

// A window's pixels as the X server shows them, 0xRRGGBB each, row by row;
// empty when the window cannot be read.
struct WindowPixels {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const WindowPixels&) const = default;
};

inline WindowPixels window_pixels(unsigned long window) {
    WindowPixels shot;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return shot;
    XWindowAttributes attributes{};
    int root_x = 0, root_y = 0;
    Window child = 0;
    const Window root = DefaultRootWindow(display);
    if (XGetWindowAttributes(display, window, &attributes) &&
        XTranslateCoordinates(display, window, root, 0, 0, &root_x, &root_y, &child)) {
        if (XImage* image = XGetImage(display, root, root_x, root_y, attributes.width, attributes.height, AllPlanes,
                                      ZPixmap)) {
            shot.width = attributes.width;
            shot.height = attributes.height;
            shot.pixels.reserve(static_cast<size_t>(shot.width) * shot.height);
            for (int y = 0; y < shot.height; ++y) {
                for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return shot;
}

}  // namespace kvtest
