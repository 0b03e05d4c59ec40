// The window on a real X display (run under xvfb-run): what the X server sees
// of its size, title, resizing and picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <vector>

#include "src/runtime/host/host_window.h"
#include "src/runtime/host/present_layout.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/gl_driver.h"

// Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// SDL's X11 driver talks to D-Bus, and libdbus keeps a buffer that it never
// frees; Mesa's software rasterizer leaves a few blocks behind each time a
// window's GL driver is loaded. The leak checker of sanitizer builds is told
// to ignore both.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:swrast_dri.so\n"; }

namespace {

struct XWindow {
    Display* display = nullptr;
    Window window = 0;
};

XWindow x_window_of(SDL_Window* sdl) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// The server's view after SDL has handled everything it was sent.
void settle(const XWindow& x) {
    SDL_PumpEvents();
    XSync(x.display, False);
    SDL_PumpEvents();
}

bool fixed_size(const XWindow& x) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(x.display, x.window, &hints, &supplied);
    return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
           hints.min_height == hints.max_height;
}

TEST(HostWindowDisplay, RealWindowOnTheXServer) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);

    korvane::HostWindow window;
    ASSERT_TRUE(window.open(2, 240, 160, "Sunvault display", nullptr, false, false, false, false));
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    SDL_Window* sdl = kvtest::only_window();
    ASSERT_NE(sdl, nullptr);
    const XWindow x = x_window_of(sdl);
    ASSERT_NE(x.display, nullptr);
    settle(x);

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x.display, x.window, &attributes));
    EXPECT_EQ(attributes.width, 480);
    EXPECT_EQ(attributes.height, 320);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(x.display, x.window, &name));
    EXPECT_STREQ(name, "Sunvault display");
    XFree(name);
    EXPECT_TRUE(fixed_size(x)) << "a native view is not resizable unless asked";

    window.adjust_scale(+1);
    settle(x);
    ASSERT_TRUE(XGetWindowAttributes(x.display, x.window, &attributes));
    EXPECT_EQ(attributes.width, 720);
    EXPECT_EQ(attributes.height, 480);

    ASSERT_TRUE(window.set_surface_size(284, 160));
    settle(x);
    EXPECT_FALSE(fixed_size(x)) << "a widened view follows the window";
    ASSERT_TRUE(window.set_surface_size(240, 160));
    settle(x);
    EXPECT_TRUE(fixed_size(x));

    // What the renderer draws reaches the window's picture.
    SDL_Renderer* renderer = SDL_GetRenderer(sdl);
    SDL_SetRenderDrawColor(renderer, 200, 40, 10, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    settle(x);
    XImage* image = XGetImage(x.display, x.window, 360, 240, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    EXPECT_EQ(pixel & 0xFFFFFF, 0xC8280Au);

    window.close();
    EXPECT_TRUE(kvtest::live_windows().empty());
}

// The launcher's window closes and the game's opens in one process, SDL shut
// down in between: each new connection to the X server must reach it. (A
// server whose queue of new connections is full refuses one for a moment,
// and SDL would then settle on its invisible "offscreen" driver; under Xvfb
// that happened about once in ten openings.)
TEST(HostWindowDisplay, EveryReopenedWindowReachesTheServer) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    kvtest::keep_gl_driver_loaded();  // from one round to the next
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        korvane::HostWindow window;
        ASSERT_TRUE(window.open(1, 240, 160, "Sunvault reopened", nullptr, false, false, false, false));
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        window.close();
        SDL_Quit();
    }
}

// A test pattern in which neighbouring pixels differ in every channel.
unsigned long pattern_pixel(int x, int y) {
    return (static_cast<unsigned long>((x * 5 + 17) & 0xFF) << 16) | (static_cast<unsigned long>((y * 3 + 40) & 0xFF) << 8) |
           static_cast<unsigned long>((x ^ y) & 0xFF);
}

TEST(HostWindowDisplay, PresentedPictureLandsInTheLayoutRectangle) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);

    korvane::HostWindow window;
    ASSERT_TRUE(window.open(1, 240, 160, "Sunvault present", nullptr, false, false, false, false));
    window.set_integer_scale(true);
    SDL_Window* sdl = kvtest::only_window();
    ASSERT_NE(sdl, nullptr);
    const XWindow x = x_window_of(sdl);
    ASSERT_NE(x.display, nullptr);
    constexpr int kWidth = 1000, kHeight = 700;
    SDL_SetWindowSize(sdl, kWidth, kHeight);
    SDL_SetWindowPosition(sdl, 10, 10);  // wholly on the screen
    settle(x);

    std::vector<u8> frame(240 * 160 * 3);
    for (int y = 0; y < 160; ++y) {
        for (int px = 0; px < 240; ++px) {
            const unsigned long c = pattern_pixel(px, y);
            u8* p = &frame[(static_cast<size_t>(y) * 240 + px) * 3];
            p[0] = static_cast<u8>(c >> 16);
            p[1] = static_cast<u8>(c >> 8);
            p[2] = static_cast<u8>(c);
        }
    }
    for (int i = 0; i < 60; ++i) {
        window.present(frame.data());
        SDL_PumpEvents();
    }
    settle(x);

    // What the X server shows, taken from the root window where the game
    // window lies.
    int root_x = 0, root_y = 0;
    Window child = 0;
    const Window root = DefaultRootWindow(x.display);
    ASSERT_TRUE(XTranslateCoordinates(x.display, x.window, root, 0, 0, &root_x, &root_y, &child));
    XImage* shot = XGetImage(x.display, root, root_x, root_y, kWidth, kHeight, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    const korvane::PictureLayout rect = korvane::layout_picture(kWidth, kHeight, 240, 160, false, true);
    ASSERT_EQ(rect.scale, 4);
    for (auto [vx, vy] : {std::pair{0, 0}, {239, 159}, {100, 37}, {5, 150}}) {
        const int sx = rect.x + vx * rect.scale + 1, sy = rect.y + vy * rect.scale + 1;
        EXPECT_EQ(XGetPixel(shot, sx, sy) & 0xFFFFFF, pattern_pixel(vx, vy)) << vx << "," << vy;
    }
    for (auto [sx, sy] : {std::pair{rect.x - 1, 300}, {rect.x + rect.width, 300}, {500, rect.y - 1},
                          {500, rect.y + rect.height}}) {
        EXPECT_EQ(XGetPixel(shot, sx, sy) & 0xFFFFFF, 0x070B14u) << "side bar at " << sx << "," << sy;
    }
    XDestroyImage(shot);
    window.close();
}

// Keys typed on the X server (xdotool's fake key presses) reach the pump's
// held-key sampling and its key events, as a user's keyboard would.
TEST(HostWindowDisplay, KeysPressedOnTheServerReachThePump) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);

    korvane::HostWindow window;
    ASSERT_TRUE(window.open(2, 240, 160, "Sunvault keys", nullptr, false, false, false, false));
    SDL_Window* sdl = kvtest::only_window();
    ASSERT_NE(sdl, nullptr);
    const XWindow x = x_window_of(sdl);
    ASSERT_NE(x.display, nullptr);
    settle(x);
    const std::string target = "xdotool windowfocus --sync " + std::to_string(x.window) + " ";
    ASSERT_EQ(std::system((target + "keydown x").c_str()), 0);

    // The server delivers asynchronously: pump until the key shows, within a second.
    const auto pump_until = [&](auto done) {
        korvane::HostInputSnapshot s;
        for (int i = 0; i < 200; ++i) {
            XSync(x.display, False);
            s = window.pump();
            if (done(s)) break;
            SDL_Delay(5);
        }
        return s;
    };
    EXPECT_EQ(pump_until([](const auto& s) { return s.keys != 0x3FF; }).keys, 0x3FE) << "X is the A button";
    ASSERT_EQ(std::system((target + "keyup x").c_str()), 0);
    EXPECT_EQ(pump_until([](const auto& s) { return s.keys == 0x3FF; }).keys, 0x3FF);
    ASSERT_EQ(std::system((target + "key shift+F3").c_str()), 0);
    EXPECT_EQ(pump_until([](const auto& s) { return s.save_slot != 0; }).save_slot, 3);
    ASSERT_EQ(std::system((target + "key Escape").c_str()), 0);
    EXPECT_TRUE(pump_until([](const auto& s) { return s.quit; }).quit) << "Escape without a menu leaves";
    window.close();
}

}  // namespace
