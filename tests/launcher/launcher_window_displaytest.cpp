// The launcher's window on a real X display (run under xvfb-run, with Mesa's
// software GL): its OpenGL 3.3 core context, its icon and its picture as the
// X server holds them, closing with and without shutting SDL down (the game
// window opens afterwards all the same), and images loaded into textures.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_platform.h"
#include "src/runtime/host/host_window.h"
#include "tests/launcher/launcher_png.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_support.h"

// Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// SDL's X11 driver talks to D-Bus, and libdbus keeps a buffer that it never
// frees; the leak checker of sanitizer builds is told to ignore it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

struct LauncherX {
    Display* display = nullptr;
    Window window = 0;
};

LauncherX launcher_x_window(SDL_Window* sdl) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

void launcher_settle(const LauncherX& x) {
    SDL_PumpEvents();
    XSync(x.display, False);
    SDL_PumpEvents();
}

// The window's _NET_WM_ICON: width, height, then ARGB pixels; empty when
// no icon was set.
std::vector<unsigned long> launcher_icon_property(const LauncherX& x) {
    const Atom icon = XInternAtom(x.display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x.display, x.window, icon, 0, 1 << 16, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

unsigned long launcher_pixel_at(const LauncherX& x, int px, int py) {
    XImage* image = XGetImage(x.display, x.window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

template <typename Fn>
Fn launcher_gl(const char* name) {
    return reinterpret_cast<Fn>(SDL_GL_GetProcAddress(name));
}

class LauncherWindowDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        kvtest::keep_gl_driver_loaded();
        unsetenv("SDL_VIDEODRIVER");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        launcher_platform_set_quit_sdl(true);
    }
    void TearDown() override {
        launcher_platform_close(&platform_);
        launcher_platform_set_quit_sdl(true);
        SDL_Quit();
    }

    // The game window opens in the same process after the launcher's closed.
    static void expect_game_window_opens() {
        korvane::HostWindow game;
        ASSERT_TRUE(game.open(2, 240, 160, "Sunvault game", nullptr, false, false, false, false));
        game.close();
    }

    LauncherPlatform platform_{};
    kvtest::TempDir dir_;
};

TEST_F(LauncherWindowDisplay, CoreContextIconAndClearedFrame) {
    testing::internal::CaptureStderr();
    const bool opened = launcher_platform_open(&platform_, "Sunvault launcher", 640, 480);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << log;
    EXPECT_NE(log.find("[launcher] SDL runtime 2."), std::string::npos) << log;
    ASSERT_NE(platform_.window, nullptr);
    ASSERT_NE(platform_.gl_context, nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");

    // An OpenGL 3.3 (or later) core profile.
    auto get_integer = launcher_gl<void(APIENTRY*)(GLenum, GLint*)>("glGetIntegerv");
    ASSERT_NE(get_integer, nullptr);
    GLint major = 0, minor = 0, profile = 0;
    get_integer(GL_MAJOR_VERSION, &major);
    get_integer(GL_MINOR_VERSION, &minor);
    get_integer(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

    // X's window is the window's size, and the metrics agree with it.
    const LauncherX x = launcher_x_window(platform_.window);
    ASSERT_NE(x.display, nullptr);
    launcher_settle(x);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x.display, x.window, &attributes));
    EXPECT_EQ(attributes.width, platform_.drawable_width);
    EXPECT_EQ(attributes.height, platform_.drawable_height);
    EXPECT_NEAR(platform_.logical_width * platform_.pointer_scale, attributes.width, 1.0f);
    EXPECT_GE(platform_.scale, 1.0f);

    // A missing file (the launch record's "assets/img/icon.png" is not in
    // this tree) and a file that is no picture leave the icon as it was.
    launcher_platform_set_icon(&platform_, "assets/img/icon.png");
    launcher_settle(x);
    EXPECT_TRUE(launcher_icon_property(x).empty());
    std::vector<std::uint8_t> rgba(4 * 3 * 4);
    for (size_t i = 0; i < 12; ++i) {
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(20 * i);
        rgba[i * 4 + 1] = 0x80;
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(255 - 20 * i);
        rgba[i * 4 + 3] = 0xFF;
    }
    kvtest::write_png(dir_.file("icon.png"), kvtest::png_rgba(4, 3, rgba));
    launcher_platform_set_icon(&platform_, dir_.file("icon.png").c_str());
    launcher_settle(x);
    const std::vector<unsigned long> icon = launcher_icon_property(x);
    ASSERT_EQ(icon.size(), 2u + 12u);
    EXPECT_EQ(icon[0], 4u);
    EXPECT_EQ(icon[1], 3u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(icon[2 + i] & 0xFFFFFFFF, 0xFF000000ul | (20ul * i) << 16 | 0x8000ul | (255ul - 20 * i)) << i;
    }
    kvtest::write_text(dir_.file("text.png"), "not a picture\n");
    launcher_platform_set_icon(&platform_, dir_.file("text.png").c_str());
    launcher_settle(x);
    EXPECT_EQ(launcher_icon_property(x), icon);

    // A cleared frame reaches the window's picture.
    auto clear_color = launcher_gl<void(APIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
    auto clear = launcher_gl<void(APIENTRY*)(GLbitfield)>("glClear");
    auto finish = launcher_gl<void(APIENTRY*)()>("glFinish");
    ASSERT_TRUE(clear_color && clear && finish);
    for (int frame = 0; frame < 2; ++frame) {  // both buffers of the swap chain
        clear_color(0.2f, 0.4f, 0.6f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT);
        launcher_platform_present(&platform_);
    }
    finish();
    launcher_settle(x);
    EXPECT_EQ(launcher_pixel_at(x, attributes.width / 2, attributes.height / 2), 0x336699u);
    EXPECT_EQ(launcher_pixel_at(x, 0, attributes.height - 1), 0x336699u);

    launcher_platform_close(&platform_);
    EXPECT_EQ(platform_.window, nullptr);
    EXPECT_EQ(platform_.gl_context, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the quit flag is set by default";
    expect_game_window_opens();
}

TEST_F(LauncherWindowDisplay, ClosingKeepsSdlForTheHostWhenAsked) {
    launcher_platform_set_quit_sdl(false);
    ASSERT_TRUE(launcher_platform_open(&platform_, "Sunvault launcher", 0, 0));
    ASSERT_NE(platform_.window, nullptr);
    EXPECT_GT(platform_.logical_width, 0);
    launcher_platform_close(&platform_);
    EXPECT_EQ(platform_.window, nullptr);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    launcher_platform_close(&platform_);  // closing twice is harmless
    expect_game_window_opens();
    // And the launcher opens again over SDL as the game left it.
    ASSERT_TRUE(launcher_platform_open(&platform_, "Sunvault launcher", 320, 240));
    launcher_platform_close(&platform_);
}

// The child's part: the window opened under the switches of the case, its
// size as X holds it.
TEST_F(LauncherWindowDisplay, FittedToTheForcedUsableArea) {
    if (kvtest::in_child()) {
        ASSERT_TRUE(launcher_platform_open(&platform_, "Sunvault launcher", 1100, 880));
        const LauncherX x = launcher_x_window(platform_.window);
        launcher_settle(x);
        XWindowAttributes attributes{};
        XGetWindowAttributes(x.display, x.window, &attributes);
        std::printf("window=%dx%d logical=%dx%d scale=%.2f pointer=%.2f\n", attributes.width, attributes.height,
                    platform_.logical_width, platform_.logical_height, platform_.scale, platform_.pointer_scale);
        return;
    }
    struct Case {
        const char* scale;
        const char* bounds;
        const char* report;
    };
    // Once created, the window is sized for its real scale and clamped to
    // the area less a 16-pixel margin each side (maximising does nothing
    // without a window manager).
    const Case cases[] = {
        {"", "1366x768", "window=1100x736 logical=1100x736 scale=1.00 pointer=1.00\n"},
        {"", "1366x600", "window=1100x568 logical=1100x568 scale=1.00 pointer=1.00\n"},
        {"", "1920x1200", "window=1100x880 logical=1100x880 scale=1.00 pointer=1.00\n"},
        // 1650 x 1320, then the logical 1100 x 880 at 1.5 fitted into
        // 1366 x 768 less (16 x 1.5) x 2.
        {"1.5", "1366x768", "window=1318x720 logical=878x480 scale=1.50 pointer=1.50\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LNG_FORCE_SCALE=") + c.scale + " LNG_FORCE_USABLE_BOUNDS=" + c.bounds);
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "LauncherWindowDisplay.FittedToTheForcedUsableArea",
            {{"LNG_FORCE_SCALE", c.scale}, {"LNG_FORCE_USABLE_BOUNDS", c.bounds}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
    }
}

TEST_F(LauncherWindowDisplay, ImagesIntoTextures) {
    setenv("LNG_SCRIPT", "1", 1);
    setenv("LNG_TEST_HIDDEN", "1", 1);
    const bool opened = launcher_platform_open(&platform_, "Sunvault textures", 64, 64);
    unsetenv("LNG_SCRIPT");
    unsetenv("LNG_TEST_HIDDEN");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(SDL_GetWindowFlags(platform_.window) & SDL_WINDOW_HIDDEN);

    auto get_integer = launcher_gl<void(APIENTRY*)(GLenum, GLint*)>("glGetIntegerv");
    auto bind = launcher_gl<void(APIENTRY*)(GLenum, GLuint)>("glBindTexture");
    auto get_image = launcher_gl<void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage");
    auto is_texture = launcher_gl<GLboolean(APIENTRY*)(GLuint)>("glIsTexture");
    ASSERT_TRUE(get_integer && bind && get_image && is_texture);
    GLint max_side = 0;
    get_integer(GL_MAX_TEXTURE_SIZE, &max_side);
    ASSERT_GE(max_side, 8192) << "Mesa's software GL allows 16384";

    // The pixel limit: 16,777,216 pixels, whatever GL would take.
    struct Size {
        int w, h;
        bool loads;
    };
    for (const Size& s : {Size{4096, 4096, true}, Size{4097, 4097, false}, Size{8192, 2048, true},
                          Size{4096, 4097, false}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        kvtest::write_png(dir_.file("big.png"), kvtest::png_white_bits(static_cast<std::uint32_t>(s.w),
                                                                       static_cast<std::uint32_t>(s.h)));
        LauncherTexture t{};
        launcher_texture_load(&t, dir_.file("big.png").c_str());
        EXPECT_EQ(t.id != 0, s.loads);
        EXPECT_EQ(t.width, s.loads ? s.w : 0);
        EXPECT_EQ(t.height, s.loads ? s.h : 0);
        launcher_texture_free(&t);
    }

    // The colour key, read back from the texture: the first pixel is the key,
    // then one 16 away in a channel, then one 17 away.
    const std::vector<std::uint8_t> keyed = {100, 150, 200, 255, 116, 140, 200, 255, 100, 150, 217, 255, 1, 2, 3, 128};
    kvtest::write_png(dir_.file("keyed.png"), kvtest::png_rgba(4, 1, keyed));
    struct Key {
        int tolerance;  // -1: no key
        std::vector<std::uint8_t> alpha;
    };
    for (const Key& k : {Key{-1, {255, 255, 255, 128}}, Key{0, {0, 255, 255, 128}}, Key{16, {0, 0, 255, 128}},
                         Key{17, {0, 0, 0, 128}}}) {
        SCOPED_TRACE("tolerance " + std::to_string(k.tolerance));
        LauncherTexture t{};
        if (k.tolerance < 0) {
            launcher_texture_load(&t, dir_.file("keyed.png").c_str());
        } else {
            launcher_texture_load_colorkey(&t, dir_.file("keyed.png").c_str(), k.tolerance);
        }
        ASSERT_NE(t.id, 0u);
        EXPECT_EQ(t.width, 4);
        EXPECT_EQ(t.height, 1);
        std::vector<std::uint8_t> back(16, 0xEE);
        bind(GL_TEXTURE_2D, t.id);
        get_image(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        bind(GL_TEXTURE_2D, 0);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 4 * i, back.begin() + 4 * i + 3),
                      std::vector<std::uint8_t>(keyed.begin() + 4 * i, keyed.begin() + 4 * i + 3));
            EXPECT_EQ(back[4 * i + 3], k.alpha[i]) << "pixel " << i;
        }
        const unsigned int id = t.id;
        launcher_texture_free(&t);
        EXPECT_EQ(t.id, 0u);
        EXPECT_EQ(t.width, 4) << "the size stays";
        EXPECT_FALSE(is_texture(id));
    }

    // Files that are no picture give an empty texture.
    const std::vector<std::uint8_t> png = kvtest::png_rgba(4, 1, keyed);
    kvtest::write_text(dir_.file("text.png"), "this is not a picture\n");
    kvtest::write_bytes(dir_.file("cut.png"), std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2));
    kvtest::write_bytes(dir_.file("empty.png"), {});
    for (const char* name : {"text.png", "cut.png", "empty.png", "missing.png"}) {
        SCOPED_TRACE(name);
        LauncherTexture t{5, 5, 5};
        launcher_texture_load_colorkey(&t, dir_.file(name).c_str(), 8);
        EXPECT_EQ(t.id, 0u);
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
    }
}

}  // namespace
