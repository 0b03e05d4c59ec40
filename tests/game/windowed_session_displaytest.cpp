// The program in a window on a real X display (run under xvfb-run): a
// bounded windowed run, the picture the X server shows where the layout puts
// it, a key typed on the server reaching the guest, the settings menu in the
// game's theme, a key bound in keybinds.ini by the launcher's store, the
// sound a device plays: in tune and on time from its second second, a
// recorded session played back in the window, and the launcher's window the
// program opens when started without options.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/keybinds.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/runtime/host/present_layout.h"
#include "tests/game/session_e2e.h"
#include "tests/support/audio_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x_display.h"

namespace {

namespace p = korvane::platform;
using e2e::Scratch;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Sunvault started in the scratch folder on the X display, with the software
// renderer (none named when `renderer` is empty) and the dummy audio driver,
// unless `env` says otherwise.
struct Running {
    p::ChildProcess child;
    const Scratch& s;

    Running(const Scratch& scratch, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {{"SDL_AUDIODRIVER", "dummy"}},
            const std::string& renderer = "software")
        : s(scratch) {
        std::vector<std::string> argv{s.program()};
        argv.insert(argv.end(), args.begin(), args.end());
        p::SpawnOptions options;
        options.working_dir = s.path();
        options.stdout_path = s.file("out.txt");
        options.stderr_path = s.file("err.txt");
        // SDL's X11 driver talks to D-Bus, and libdbus keeps a buffer that it
        // never frees; libX11 keeps a few bytes of the first typed keys'
        // lookup: the leak checker of sanitizer builds ignores both.
        options.env_overrides = {"SDL_VIDEODRIVER",
                                 renderer.empty() ? "SDL_RENDER_DRIVER" : "SDL_RENDER_DRIVER=" + renderer,
                                 "SUNVAULT_NO_BOXART=1",
                                 "LSAN_OPTIONS=" + kvtest::lsan_options()};
        if (!s.replays()) options.env_overrides.push_back("KORVANE_DIAGNOSTICS=0");
        for (const auto& [name, value] : env) options.env_overrides.push_back(name + "=" + value);
        std::string error;
        EXPECT_TRUE(p::spawn_process(argv, options, &child, &error)) << error;
    }
    ~Running() {
        if (child.running()) p::kill_process(&child);
    }
    // The X window of the program, once it has presented a frame; 0 when it
    // did not within ten seconds.
    unsigned long window() const {
        const i64 deadline = p::steady_ns() + 10'000'000'000;
        while (!contains(kvtest::read_text(s.file("err.txt")), "host_window: presentation")) {
            if (p::steady_ns() > deadline) return 0;
            p::sleep_ns(10'000'000);
        }
        const std::string id_file = s.file("window.txt");
        const std::string command = "timeout 10 xdotool search --sync --pid " + std::to_string(child.pid) +
                                    " > " + id_file;
        if (std::system(command.c_str()) != 0) return 0;
        return std::strtoul(kvtest::read_text(id_file).c_str(), nullptr, 10);
    }
    // SIGTERM, then the exit code (-1 when it did not exit within ten seconds).
    int terminate() {
        ::kill(child.pid, SIGTERM);
        const p::ExitStatus status = p::wait_process(&child, 10'000);
        return status.kind == p::ExitKind::kExited ? status.code : -1;
    }
};

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// Pixel (x, y) of a 240 x 160 bottom-up 24-bit BMP as 0xRRGGBB; 0xFF000000
// when the file is not one.
unsigned long bmp_pixel(const std::vector<u8>& bmp, int x, int y) {
    if (bmp.size() < 54 + 240 * 160 * 3) return 0xFF000000;
    const size_t data = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<size_t>(bmp[13]) << 24;
    const size_t at = data + (static_cast<size_t>(159 - y) * 240 + x) * 3;
    if (at + 3 > bmp.size()) return 0xFF000000;
    return static_cast<unsigned long>(bmp[at + 2]) << 16 | static_cast<unsigned long>(bmp[at + 1]) << 8 | bmp[at];
}

TEST(WindowedSessionDisplay, BoundedWindowOnTheXServer) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    const Scratch s;
    s.without_fast_boot();
    Running run(s, s.boot(kvtest::demo_rom_path(), {"--window", "--frames", "60"}));
    const p::ExitStatus status = p::wait_process(&run.child, 20'000);
    ASSERT_EQ(status.kind, p::ExitKind::kExited) << kvtest::read_text(s.file("err.txt"));
    EXPECT_EQ(status.code, 0);
    const std::string out = kvtest::read_text(s.file("out.txt"));
    EXPECT_TRUE(contains(out, "bounded_window start_frame=0 end_frame=60 presented=60 ")) << out;
    EXPECT_TRUE(contains(kvtest::read_text(s.file("err.txt")), "display=0")) << "a real display";
}

// Once drawn, the demo's gradient stands still under its 4 x 4 marker:
// nearly every sampled view pixel of the screenshot matches the final
// picture.
// The window's pixels read back from the X server at the centre of sampled
// view pixels of the picture's layout rectangle.
struct Sample {
    int vx, vy;
    unsigned long shown;
};
using Samples = std::vector<Sample>;

class Screen {
public:
    explicit Screen(unsigned long window, int view_width = 240)
        : display_(XOpenDisplay(nullptr)), window_(window), view_width_(view_width) {
        if (display_ == nullptr) return;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window_, &attributes)) return;
        width_ = attributes.width;
        height_ = attributes.height;
        rect_ = korvane::layout_picture(width_, height_, view_width_, 160, false, false);
    }
    ~Screen() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    bool ready() const { return display_ != nullptr && rect_.width > 0; }

    Samples take() const {
        Samples samples;
        int root_x = 0, root_y = 0;
        Window child = 0;
        const Window root = DefaultRootWindow(display_);
        if (!XTranslateCoordinates(display_, window_, root, 0, 0, &root_x, &root_y, &child)) return samples;
        XImage* shot = XGetImage(display_, root, root_x, root_y, width_, height_, AllPlanes, ZPixmap);
        if (shot == nullptr) return samples;
        for (int vy = 2; vy < 160; vy += 7) {
            for (int vx = 3; vx < view_width_; vx += 11) {
                const int sx = rect_.x + (vx * rect_.width + rect_.width / 2) / view_width_;
                const int sy = rect_.y + (vy * rect_.height + rect_.height / 2) / 160;
                samples.push_back({vx, vy, XGetPixel(shot, sx, sy) & 0xFFFFFF});
            }
        }
        XDestroyImage(shot);
        return samples;
    }
    // The demo draws its gradient over its first frames: waits until the
    // picture holds still (only the marker moves) and answers it.
    Samples still() const {
        Samples shot = take();
        for (int i = 0; i < 50; ++i) {
            p::sleep_ns(200'000'000);
            Samples next = take();
            const bool held = !next.empty() && same(shot, next) * 100 >= next.size() * 99;
            shot = std::move(next);
            if (held) break;
        }
        return shot;
    }
    // The demo's picture once it holds still: a window still showing one
    // colour has not drawn the game's first frames yet (on a busy machine
    // that can outlast a sampling pause), so it is waited past.
    Samples still_picture() const {
        Samples shot = still();
        for (int i = 0; i < 25 && distinct(shot) <= 1; ++i) {
            p::sleep_ns(200'000'000);
            shot = still();
        }
        return shot;
    }
    static size_t same(const Samples& a, const Samples& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i].shown == b[i].shown;
        return n;
    }
    static size_t distinct(const Samples& a) {
        std::set<unsigned long> colours;
        for (const Sample& sample : a) colours.insert(sample.shown);
        return colours.size();
    }

private:
    Display* display_;
    unsigned long window_;
    int view_width_;
    int width_ = 0, height_ = 0;
    korvane::PictureLayout rect_{};
};

// Once drawn, the demo's gradient stands still under its 4 x 4 marker:
// nearly every sampled view pixel of the screenshot matches the final
// picture.
TEST(WindowedSessionDisplay, ScreenshotShowsThePictureAtTheLayoutRectangle) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    const Scratch s;
    s.without_fast_boot();
    Running run(s, s.boot(kvtest::demo_rom_path(), {"--window", "--dump-bmp", s.file("final.bmp")}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    Samples shot;
    {
        const Screen screen(id);
        ASSERT_TRUE(screen.ready());
        shot = screen.still_picture();
    }
    EXPECT_EQ(run.terminate(), 0);

    const std::vector<u8> final_picture = kvtest::read_bytes(s.file("final.bmp"));
    size_t matching = 0;
    for (const Sample& sample : shot) matching += sample.shown == bmp_pixel(final_picture, sample.vx, sample.vy);
    ASSERT_FALSE(shot.empty());
    EXPECT_GE(matching * 100, shot.size() * 98) << matching << " of " << shot.size();
}

// The wide-view sidecar in a window: the tile-draw image at 304 pixels, its
// margins filled by the sidecar's active fill between frames (present-in-place
// off), on the screen as in the reviewed picture of the headless run.
TEST(WindowedSessionDisplay, SidecarMarginsOnTheScreen) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    const e2e::Image golden = e2e::read_png(kvtest::source_path("tests/game/golden/ws_sidecar_304x160.png"));
    ASSERT_EQ(golden.width, 304);
    const Scratch s;
    s.without_fast_boot();
    const std::map<std::string, std::string> env = {{"SDL_AUDIODRIVER", "dummy"},
                                                    {"KORVANE_WS_WIP", "1"},
                                                    {"KORVANE_WS_SIDECAR", "1"},
                                                    {"KORVANE_WS_SC_TILE_DRAW", "0x08000801"},
                                                    {"KORVANE_WS_SC_TILEMAP_PTRS", "0x03001000"},
                                                    {"KORVANE_WS_SC_MAP_RECORD", "0x03001010"},
                                                    {"KORVANE_WS_SC_MAIN_STATE", "0x03001030"},
                                                    {"KORVANE_WS_SC_FIELD_CALLBACK", "0x08000901"},
                                                    {"KORVANE_WS_SC_CURCOORDS", "0x03001040"},
                                                    {"KORVANE_WS_SC_C2X", "32"},
                                                    {"KORVANE_WS_SC_C2Y", "32"},
                                                    {"KORVANE_WS_SC_ACTIVE", "1"}};
    Running run(s, s.boot(kvtest::rom_path("ws_tile_draw"), {"--window", "--view-width", "304"}), env);
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    Samples shot;
    {
        const Screen screen(id, 304);
        ASSERT_TRUE(screen.ready());
        shot = screen.still();
    }
    EXPECT_EQ(run.terminate(), 0);
    const std::string err = kvtest::read_text(s.file("err.txt"));
    EXPECT_TRUE(contains(err, "[ws-sidecar] armed: ")) << err;
    EXPECT_FALSE(contains(err, "present-in-place ON")) << err;

    ASSERT_FALSE(shot.empty());
    size_t matching = 0, margin = 0, coloured_margin = 0;
    for (const Sample& sample : shot) {
        const u8* g = golden.rgb.data() + (size_t(sample.vy) * 304 + sample.vx) * 3;
        const unsigned long expected = static_cast<unsigned long>(g[0]) << 16 | g[1] << 8 | g[2];
        matching += sample.shown == expected;
        if (sample.vx < 32 || sample.vx >= 272) {
            ++margin;
            coloured_margin += sample.shown != 0;
        }
    }
    EXPECT_GE(matching * 100, shot.size() * 98) << matching << " of " << shot.size();
    // The margins are drawn, not black.
    EXPECT_GE(coloured_margin * 2, margin) << coloured_margin << " of " << margin;
}

// The frame-rate readout is drawn over the picture: with it on, and after it
// is off again, the window shows the same picture as before, apart from the
// readout's corner, on the software and the opengl renderer.
TEST(WindowedSessionDisplay, FpsReadoutKeepsThePicture) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    for (const char* renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        const Scratch s;
        s.without_fast_boot();
        Running run(s, s.boot(kvtest::demo_rom_path(), {"--window"}), {{"SDL_AUDIODRIVER", "dummy"}}, renderer);
        const unsigned long id = run.window();
        ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
        const Screen screen(id);
        ASSERT_TRUE(screen.ready());
        const std::string key = "xdotool windowfocus --sync " + std::to_string(id) + " key f";
        const Samples before = screen.still_picture();
        ASSERT_GT(Screen::distinct(before), 20u) << "the gradient is on the screen";
        ASSERT_EQ(std::system(key.c_str()), 0);
        p::sleep_ns(1'200'000'000);  // the readout shows its first rate after 500 ms
        const Samples during = screen.still();
        ASSERT_EQ(std::system(key.c_str()), 0);
        p::sleep_ns(300'000'000);
        const Samples after = screen.still();
        EXPECT_EQ(run.terminate(), 0) << kvtest::read_text(s.file("err.txt"));
        // The readout covers a corner of a few millimetres, the marker a few
        // pixels: nearly all samples stay as they were.
        EXPECT_GE(Screen::same(before, during) * 100, before.size() * 90)
            << Screen::same(before, during) << " of " << before.size();
        EXPECT_NE(Screen::same(before, during), before.size()) << "the readout shows";
        EXPECT_GE(Screen::same(before, after) * 100, before.size() * 98)
            << Screen::same(before, after) << " of " << before.size();
    }
}

// With no renderer named, a window whose OpenGL is drawn in software (as on
// this virtual X server) draws with the software renderer instead, and shows
// what the opengl renderer shows, at the default whole-number scale.
TEST(WindowedSessionDisplay, UnnamedRendererShowsWhatOpenGlShows) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    std::map<std::string, Samples> shots;
    std::map<std::string, std::string> logs;
    for (const char* renderer : {"opengl", ""}) {
        SCOPED_TRACE(renderer);
        const Scratch s;
        s.without_fast_boot();
        Running run(s, s.boot(kvtest::demo_rom_path(), {"--window"}), {{"SDL_AUDIODRIVER", "dummy"}}, renderer);
        const unsigned long id = run.window();
        ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
        {
            const Screen screen(id);
            ASSERT_TRUE(screen.ready());
            shots[renderer] = screen.still_picture();
        }
        EXPECT_EQ(run.terminate(), 0);
        logs[renderer] = kvtest::read_text(s.file("err.txt"));
        ASSERT_GT(Screen::distinct(shots[renderer]), 20u) << "the gradient is on the screen";
    }
    EXPECT_TRUE(contains(logs["opengl"], "host_window: renderer=opengl ")) << logs["opengl"];
    if (contains(logs[""], "the software renderer draws instead")) {
        EXPECT_TRUE(contains(logs[""], "host_window: renderer=software ")) << logs[""];
    }
    // Only the demo's moving marker may differ.
    EXPECT_GE(Screen::same(shots["opengl"], shots[""]) * 100, shots["opengl"].size() * 98)
        << Screen::same(shots["opengl"], shots[""]) << " of " << shots["opengl"].size();
}

// The window's size and place on the X screen, and the screen's size.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0, screen_width = 0, screen_height = 0;
};
Placement placement(unsigned long window) {
    Placement p;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return p;
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &p.x, &p.y, &child)) {
        p.width = attributes.width;
        p.height = attributes.height;
    }
    p.screen_width = DisplayWidth(display, DefaultScreen(display));
    p.screen_height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    return p;
}

// Full screen on an X server without a window manager: the window covers
// the screen and shows the whole picture where the layout puts it at that
// size (not a cut of it); back in a window, it has its place and size again
// and shows the picture as before.
TEST(WindowedSessionDisplay, FullScreenWithoutAWindowManagerFillsTheScreen) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    const kvtest::ParkedPointer pointer;
    ASSERT_TRUE(pointer.parked());
    Running run(s, s.boot(kvtest::demo_rom_path(), {"--window"}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    const std::string keys = "xdotool windowfocus --sync " + std::to_string(id) + " key ";
    const Placement windowed = placement(id);
    ASSERT_GT(windowed.width, 0);
    ASSERT_LT(windowed.width, windowed.screen_width) << "the window starts smaller than the screen";
    Samples before;
    {
        const Screen screen(id);
        ASSERT_TRUE(screen.ready());
        before = screen.still_picture();
    }
    ASSERT_GT(Screen::distinct(before), 20u) << "the gradient is on the screen";

    ASSERT_EQ(std::system((keys + "alt+Return").c_str()), 0);
    p::sleep_ns(700'000'000);
    const Placement full = placement(id);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    EXPECT_EQ(full.width, full.screen_width);
    EXPECT_EQ(full.height, full.screen_height);
    Samples during;
    {
        const Screen screen(id);
        ASSERT_TRUE(screen.ready());
        during = screen.still();
    }
    EXPECT_GE(Screen::same(before, during) * 100, before.size() * 97)
        << Screen::same(before, during) << " of " << before.size();

    ASSERT_EQ(std::system((keys + "alt+Return").c_str()), 0);
    p::sleep_ns(700'000'000);
    const Placement back = placement(id);
    EXPECT_EQ(back.x, windowed.x);
    EXPECT_EQ(back.y, windowed.y);
    EXPECT_EQ(back.width, windowed.width);
    EXPECT_EQ(back.height, windowed.height);
    Samples after;
    {
        const Screen screen(id);
        ASSERT_TRUE(screen.ready());
        after = screen.still();
    }
    EXPECT_GE(Screen::same(before, after) * 100, before.size() * 97)
        << Screen::same(before, after) << " of " << before.size();
    EXPECT_EQ(run.terminate(), 0) << kvtest::read_text(s.file("err.txt"));
}

// Escape opens the settings menu, and its "Quit game" on the System tab ends
// the session when pressed twice: a player without a close button can leave
// by keyboard.
TEST(WindowedSessionDisplay, MenuQuitEndsTheSessionOnTheSecondPress) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    // The pointer rests in a corner, where it selects no row. It is put in
    // the screen's corner before the window opens as well: SDL keeps the
    // pointer's place from its first look at it until the X server reports
    // device motion, and a pointer that xdotool warps reports none.
    const kvtest::ParkedPointer pointer;
    ASSERT_TRUE(pointer.parked());
    Running run(s, s.boot(kvtest::demo_rom_path(), {"--window"}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    ASSERT_EQ(std::system(("xdotool mousemove --window " + std::to_string(id) + " 5 5").c_str()), 0);
    const std::string keys = "xdotool windowfocus --sync " + std::to_string(id) + " key --delay 80 ";
    // The menu opens on its first tab; System is the fourth, Quit its second row.
    ASSERT_EQ(std::system((keys + "Escape e e e Down Return").c_str()), 0);
    EXPECT_EQ(p::wait_process(&run.child, 1'000).kind, p::ExitKind::kTimedOut) << "one press only asks";
    ASSERT_EQ(std::system((keys + "Return").c_str()), 0);
    const p::ExitStatus status = p::wait_process(&run.child, 10'000);
    ASSERT_EQ(status.kind, p::ExitKind::kExited) << kvtest::read_text(s.file("err.txt"));
    EXPECT_EQ(status.code, 0) << kvtest::read_text(s.file("err.txt"));
    EXPECT_TRUE(contains(kvtest::read_text(s.file("out.txt")), "final_pc=")) << "the teardown ran";
}

// Every pixel of the window as the X server shows it, empty when it cannot
// be read.
std::vector<unsigned long> window_shot(unsigned long window) { return kvtest::window_pixels(window).pixels; }

size_t differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

u64 number_after(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
}

// While the settings menu is open the game holds, as it does for the pause
// key: the window shows the same picture through the panel the whole time
// (the demo's marker stops), and once the menu closes the game goes on at
// its own pace without making up for the time the menu was open.
TEST(WindowedSessionDisplay, TheGameHoldsWhileTheMenuIsOpen) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    const kvtest::ParkedPointer pointer;
    ASSERT_TRUE(pointer.parked());
    const i64 started = p::steady_ns();
    Running run(s, s.boot(kvtest::demo_rom_path(), {"--window"}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    const std::string keys = "xdotool windowfocus --sync " + std::to_string(id) + " key ";
    p::sleep_ns(1'000'000'000);
    const std::vector<unsigned long> running = window_shot(id);
    p::sleep_ns(500'000'000);
    EXPECT_GT(differing(running, window_shot(id)), 0u) << "the marker moves while the game runs";

    ASSERT_EQ(std::system((keys + "Escape").c_str()), 0);
    const i64 opened = p::steady_ns();
    p::sleep_ns(700'000'000);  // the panel has faded in
    const std::vector<unsigned long> menu = window_shot(id);
    p::sleep_ns(1'500'000'000);
    const std::vector<unsigned long> later = window_shot(id);
    p::sleep_ns(1'000'000'000);
    ASSERT_EQ(std::system((keys + "Escape").c_str()), 0);
    const double open_s = double(p::steady_ns() - opened) / 1e9;
    p::sleep_ns(1'500'000'000);
    const std::vector<unsigned long> closed = window_shot(id);
    EXPECT_EQ(run.terminate(), 0);
    const double total_s = double(p::steady_ns() - started) / 1e9;

    ASSERT_FALSE(menu.empty());
    EXPECT_GT(differing(running, menu), menu.size() / 4) << "the menu covers the picture";
    EXPECT_EQ(differing(menu, later), 0u) << "nothing moves behind the open menu";
    EXPECT_GT(differing(menu, closed), menu.size() / 4) << "the menu has closed";
    const u64 frames = number_after(kvtest::read_text(s.file("out.txt")), " ppu_frames=");
    // The game ran at most while the menu was closed (60 frames a second,
    // half a second to spare), and it did run then.
    EXPECT_LE(double(frames), 60.0 * (total_s - open_s + 0.5)) << "open " << open_s << " s of " << total_s << " s";
    EXPECT_GE(double(frames), 60.0 * 2.0);
}

// A pointer that rests over the menu's rows from before the window opens
// leaves the selection to the keys: on a tab of many rows each Down moves
// the highlight.
TEST(WindowedSessionDisplay, DownMovesTheSelectionUnderARestingPointer) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    // The window opens in the middle of the screen: the pointer rests in its
    // rows' column, a little left of the middle.
    const kvtest::ParkedPointer pointer(0.45, 0.5);
    ASSERT_TRUE(pointer.parked());
    Running run(s, s.boot(kvtest::demo_rom_path(), {"--window"}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    const std::string keys = "xdotool windowfocus --sync " + std::to_string(id) + " key ";
    // The second tab, the graphics settings, holds more rows than fit.
    ASSERT_EQ(std::system((keys + "Escape e").c_str()), 0);
    p::sleep_ns(800'000'000);
    std::vector<unsigned long> before = window_shot(id);
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        ASSERT_EQ(std::system((keys + "Down").c_str()), 0);
        p::sleep_ns(600'000'000);
        std::vector<unsigned long> after = window_shot(id);
        ASSERT_FALSE(after.empty());
        EXPECT_GT(differing(before, after), after.size() / 200) << "the highlight moved";
        before = std::move(after);
    }
    EXPECT_EQ(run.terminate(), 0) << kvtest::read_text(s.file("err.txt"));
}

// A key held on the X server is what the guest reads as KEYINPUT, and a
// SIGTERM ends the session normally, without a bounded line.
TEST(WindowedSessionDisplay, KeyTypedOnTheServerReachesTheGuest) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    Running run(s, s.boot(kvtest::rom_path("runner_key_echo"), {"--window", "--dump-state", s.file("end.state")}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    const std::string target = "xdotool windowfocus --sync " + std::to_string(id) + " ";
    ASSERT_EQ(std::system((target + "keydown x").c_str()), 0);
    p::sleep_ns(300'000'000);
    ASSERT_EQ(std::system((target + "keyup x").c_str()), 0);
    p::sleep_ns(100'000'000);
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_FALSE(contains(kvtest::read_text(s.file("out.txt")), "bounded_window"));

    // The guest's key log of its last 256 frames (a ring from EWRAM halfword
    // 8): a slow start-up must not push the key out of it.
    const std::vector<u8> bus = e2e::state_sections(s.file("end.state"))["BUS0"];
    ASSERT_GE(bus.size(), 0x210u);
    int held = 0;
    for (size_t f = 0; f < 256; ++f) {
        const u16 keys = static_cast<u16>(bus[0x10 + 2 * f] | bus[0x11 + 2 * f] << 8);
        held += keys == 0x3FE;
    }
    EXPECT_GT(held, 0) << "X is the A button";
}

// A key bound in the launcher plays the game: the scripted launcher (the
// program started without options) captures S for the A button, and the
// game window started in the same folder reads S held on the X server as A.
TEST(WindowedSessionDisplay, KeyBoundInTheLauncherPlaysTheGame) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    const kvtest::ChildResult launcher = s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                                    {"SDL_AUDIODRIVER", "dummy"},
                                                    {"PATH", "/nonexistent"},
                                                    {"LNG_SCRIPT", "view:controller;capbtn:4;key:S;quit"}});
    ASSERT_EQ(launcher.exit_code, 0) << launcher.out << launcher.err;
    EXPECT_FALSE(contains(launcher.out, "rom_loaded")) << "no session after the launcher closes";
    const std::string keybinds = kvtest::read_text(s.file("keybinds.ini"));
    const size_t section = keybinds.find("[player1]");
    ASSERT_NE(section, std::string::npos) << keybinds;
    ASSERT_NE(keybinds.find("a       = S\n", section), std::string::npos) << keybinds;

    Running run(s, s.boot(kvtest::rom_path("runner_key_echo"), {"--window", "--dump-state", s.file("end.state")}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    const std::string target = "xdotool windowfocus --sync " + std::to_string(id) + " ";
    ASSERT_EQ(std::system((target + "keydown s").c_str()), 0);
    p::sleep_ns(300'000'000);
    ASSERT_EQ(std::system((target + "keyup s").c_str()), 0);
    p::sleep_ns(100'000'000);
    EXPECT_EQ(run.terminate(), 0);
    const std::vector<u8> bus = e2e::state_sections(s.file("end.state"))["BUS0"];
    ASSERT_GE(bus.size(), 0x210u);
    int held = 0;
    for (size_t f = 0; f < 256; ++f) {
        const u16 keys = static_cast<u16>(bus[0x10 + 2 * f] | bus[0x11 + 2 * f] << 8);
        held += keys == 0x3FE;
    }
    EXPECT_GT(held, 0) << "S is the A button now";
}

// A diagnostic replay played back in the window shows the recorded session:
// the key-echo image's backdrop lit by the recorded RIGHT key while nobody
// types, as in the recording's final picture. Ended by the window's
// SIGTERM before the recording's end, the playback stopped early.
TEST(WindowedSessionDisplay, ReplayPlaybackShowsTheRecordedSession) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    s.with_replays();
    s.without_fast_boot();
    const std::string rom = kvtest::rom_path("runner_key_echo");
    kvtest::write_text(s.file("keys.txt"), "# korvane-keyinput-v1\n# frame,keyinput_active_low\n30,0x03EF\n");
    const auto recorded = s.run(s.boot(rom, {"--window", "--uncapped", "--frames", "600", "--dump-bmp", s.file("rec.bmp")}),
                                {{"KORVANE_INPUT_REPLAY", s.file("keys.txt")}, {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
    std::string segment;
    for (const auto& entry : std::filesystem::directory_iterator(s.replay_folder())) {
        const std::string name = entry.path().string();
        if (name.size() > 14 && name.compare(name.size() - 14, 14, "-000001.replay") == 0) segment = name;
    }
    ASSERT_FALSE(segment.empty()) << recorded.err;
    const std::vector<u8> final_picture = kvtest::read_bytes(s.file("rec.bmp"));
    ASSERT_NE(bmp_pixel(final_picture, 120, 80), 0u) << "RIGHT lights the backdrop";

    Running run(s, s.boot(rom, {"--window", "--replay-diagnostic", segment}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    Samples shot;
    {
        const Screen screen(id);
        ASSERT_TRUE(screen.ready());
        // The backdrop is lit from the recording's frame 30 on.
        for (int i = 0; i < 50; ++i) {
            shot = screen.still();
            if (!shot.empty() && shot[0].shown == bmp_pixel(final_picture, shot[0].vx, shot[0].vy)) break;
            p::sleep_ns(100'000'000);
        }
    }
    EXPECT_EQ(run.terminate(), 4);
    size_t matching = 0;
    for (const Sample& sample : shot) matching += sample.shown == bmp_pixel(final_picture, sample.vx, sample.vy);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(matching, shot.size());
    const std::string err = kvtest::read_text(s.file("err.txt"));
    EXPECT_TRUE(contains(err, "[korvane:diagnostics] replay synchronized to checkpoint")) << err;
    EXPECT_TRUE(contains(err, "[korvane:diagnostics] replay stopped early after ")) << err;
    EXPECT_FALSE(contains(err, "FIRST DIVERGENCE")) << err;
}

// keybinds.ini as the launcher's key-binding store writes it is what the
// game window binds: with A on S, holding S on the server presses A.
TEST(WindowedSessionDisplay, KeyBoundByTheLauncherStoreReachesTheGuest) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    latticeui_keybinds_init(s.file("config.ini").c_str());
    latticeui_keybinds_set_button(1, 0, SDL_SCANCODE_S);
    ASSERT_TRUE(latticeui_keybinds_save());
    ASSERT_TRUE(contains(kvtest::read_text(s.file("keybinds.ini")), "\na       = S\n"));

    Running run(s, s.boot(kvtest::rom_path("runner_key_echo"), {"--window", "--dump-state", s.file("end.state")}));
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    const std::string target = "xdotool windowfocus --sync " + std::to_string(id) + " ";
    ASSERT_EQ(std::system((target + "keydown s").c_str()), 0);
    p::sleep_ns(300'000'000);
    ASSERT_EQ(std::system((target + "keyup s").c_str()), 0);
    p::sleep_ns(100'000'000);
    EXPECT_EQ(run.terminate(), 0);

    const std::vector<u8> bus = e2e::state_sections(s.file("end.state"))["BUS0"];
    ASSERT_GE(bus.size(), 0x210u);
    int held = 0;
    for (size_t f = 0; f < 256; ++f) held += (bus[0x10 + 2 * f] | bus[0x11 + 2 * f] << 8) == 0x3FE;
    EXPECT_GT(held, 0) << "S is the A button";
}

// runner_two_tone plays a 439.83 Hz square (PSG channel 2) and a 512 Hz
// sawtooth (Direct Sound A from a table in ROM) through the window's audio
// device, SDL's disk driver at 48000 Hz, taken by the test at the machine's
// pace. From the second second of sound on both tones are within 0.1 % of
// their pitch, and the probe sees the queue within 20 ms of its 60 ms target:
// the primed queue went to its target at once, not by a change of pitch.
TEST(WindowedSessionDisplay, TwoTonesInTuneAndOnTimeFromTheSecondSecond) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    const Scratch s;
    s.without_fast_boot();
    kvtest::AudioCapture device(s.path(), 65536, 48000);
    std::string error;
    ASSERT_TRUE(device.start(&error)) << error;
    std::map<std::string, std::string> env = device.env();
    env["KORVANE_AUDIO_PROBE"] = "1";
    Running run(s, s.boot(kvtest::rom_path("runner_two_tone"), {"--window", "--frames", "180"}), env);
    const p::ExitStatus status = p::wait_process(&run.child, 30'000);
    const std::vector<i16> sound = device.stop();
    const std::string err = kvtest::read_text(s.file("err.txt"));
    ASSERT_EQ(status.kind, p::ExitKind::kExited) << err;
    ASSERT_EQ(status.code, 0) << err;
    ASSERT_TRUE(contains(err, "host_window: audio=callback rate=48000Hz (asked 48000Hz) quantum=1024")) << err;

    // The probe's line at 2 seconds of pushed sound.
    std::vector<double> fills;
    for (size_t at = err.find(" fill_ms="); at != std::string::npos; at = err.find(" fill_ms=", at + 1)) {
        fills.push_back(std::strtod(err.c_str() + at + 9, nullptr));
    }
    ASSERT_EQ(fills.size(), 1u) << err;
    for (double fill : fills) EXPECT_NEAR(fill, 60.0, 20.0) << err;

    // Sound from the end of priming to the session's end, less the last
    // 100 ms (the bridge stretches the end of its input when the pushes stop).
    const auto first = std::find_if(sound.begin(), sound.end(), [](i16 v) { return v != 0; });
    ASSERT_NE(first, sound.end()) << "the device played sound";
    const auto last = std::find_if(sound.rbegin(), sound.rend(), [](i16 v) { return v != 0; }).base();
    const double start = static_cast<double>((first - sound.begin()) / 2) / 48000.0;
    const double end = static_cast<double>((last - sound.begin()) / 2) / 48000.0 - 0.1;
    ASSERT_GE(end - start, 2.0) << "sound from " << start << " s to " << end << " s";
    for (double tone : {131072.0 / 298.0, 512.0}) {
        const double heard = kvtest::tone_frequency(sound, 2, 48000, start + 1.0, end, tone);
        EXPECT_NEAR(heard / tone, 1.0, 0.001) << tone << " Hz played at " << heard << " Hz";
    }
}

// The settings menu opened on the first pump: its panel, laid at 0.95 over
// the dimmed picture, shows in the game's panel colour (#302010), and nowhere
// in the default palette's.
TEST(WindowedSessionDisplay, MenuPanelInTheGamesTheme) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    const Scratch s;
    s.without_fast_boot();
    Running run(s, s.boot(kvtest::demo_rom_path(), {"--window", "--frames", "3000"}),
                {{"SDL_AUDIODRIVER", "dummy"}, {"KORVANE_UI_SHOWCASE", "1,1000000"}});
    const unsigned long id = run.window();
    ASSERT_NE(id, 0u) << kvtest::read_text(s.file("err.txt"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, id, &attributes));
    int root_x = 0, root_y = 0;
    Window child = 0;
    const Window root = DefaultRootWindow(display);
    ASSERT_TRUE(XTranslateCoordinates(display, id, root, 0, 0, &root_x, &root_y, &child));

    // The shares of the window, in thousandths, near the game's panel colour
    // and near the default palette's: 0.95 of the colour, within 12 per
    // channel for the picture that shows through.
    struct Shares {
        int game = 0, fallback = 0;
    };
    const auto near = [](unsigned long pixel, int r, int g, int b) {
        const int pr = int(pixel >> 16 & 0xFF), pg = int(pixel >> 8 & 0xFF), pb = int(pixel & 0xFF);
        const auto close = [](int got, int full) { return std::abs(got - full * 95 / 100) <= 12; };
        return close(pr, r) && close(pg, g) && close(pb, b);
    };
    const auto take = [&] {
        Shares shares;
        XImage* shot = XGetImage(display, root, root_x, root_y, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (shot == nullptr) return shares;
        int game = 0, fallback = 0, all = 0;
        for (int y = 0; y < attributes.height; y += 2) {
            for (int x = 0; x < attributes.width; x += 2) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                game += near(pixel, 0x30, 0x20, 0x10);
                fallback += near(pixel, 20, 26, 40);  // the default palette's panel, 0.078 0.102 0.157
                ++all;
            }
        }
        XDestroyImage(shot);
        return Shares{game * 1000 / all, fallback * 1000 / all};
    };
    // The menu opens over a few frames: wait for its panel to cover a
    // quarter of the window.
    Shares shares = take();
    for (int i = 0; i < 50 && shares.game < 250; ++i) {
        p::sleep_ns(200'000'000);
        shares = take();
    }
    XCloseDisplay(display);
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_GE(shares.game, 250) << kvtest::read_text(s.file("err.txt"));
    EXPECT_LE(shares.fallback, 5);
}

}  // namespace

namespace {

// A windowed run without a game image asks the desktop's picker once, runs
// the file it answers and remembers it; its first frame is dumped and ends
// the run.
TEST(WindowedSessionDisplay, AWindowedRunWithoutARomAsksThePicker) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    const std::string bin = s.file("bin");
    const std::string rom = kvtest::demo_rom_path();
    e2e::fake_zenity(bin, rom);
    // The leak checker of sanitizer builds ignores what SDL's X11 driver
    // leaves in libdbus and libX11, as for every window test here.
    const kvtest::ChildResult r = s.run({"--no-launcher", "--rom-sha1", e2e::file_sha1(rom), "--bios",
                                         kvtest::stand_in_bios_path(), "--bios-hle", "--save", s.file("game.sav")},
                                        {{"PATH", bin},
                                         {"LSAN_OPTIONS", kvtest::lsan_options()},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"SDL_RENDER_DRIVER", "software"},
                                         {"KORVANE_FRAMEDUMP_DIR", s.file("dumps")},
                                         {"KORVANE_FRAMEDUMP_COUNT", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string log = kvtest::read_text(bin + "/zenity.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(contains(log, "--file-selection")) << log;
    EXPECT_TRUE(std::filesystem::equivalent(kvtest::read_text(s.file("rom.cfg")).substr(0, rom.size()), rom))
        << kvtest::read_text(s.file("rom.cfg"));
    EXPECT_FALSE(std::filesystem::is_empty(s.file("dumps")));

    // Driven over the debug port, the same run must not wait on anyone.
    Scratch driven;
    const std::string driven_bin = driven.file("bin");
    e2e::fake_zenity(driven_bin, rom);
    const std::string port = std::to_string(41000 + p::current_pid() % 20000);
    const kvtest::ChildResult t = driven.run({"--no-launcher", "--rom-sha1", e2e::file_sha1(rom), "--bios",
                                              kvtest::stand_in_bios_path(), "--bios-hle", "--tcp", port},
                                             {{"PATH", driven_bin}, {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(t.exit_code, 1) << t.out << t.err;
    EXPECT_FALSE(kvtest::file_exists(driven_bin + "/zenity.log"));
}

}  // namespace

namespace {

// The _NET_WM_PID of a window; 0 when it has none or is already gone.
long window_pid(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        pid = *reinterpret_cast<const long*>(data);
    }
    if (data != nullptr) XFree(data);
    return pid;
}

// A window that is destroyed while its properties are read is no error here.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Started without options, the program opens the launcher: its window is
// mapped on the X server, and past three frames (LNG_SMOKE_FRAMES) the
// launcher ends as if closed, the program exits 0 and no session starts. The
// window lives a few frames only, so the root window's notifications tell
// when the program maps it.
TEST(WindowedSessionDisplay, WithoutOptionsTheLauncherOpens) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto previous_handler = XSetErrorHandler(ignore_x_errors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const Scratch s;
    Running run(s, {}, {{"SDL_AUDIODRIVER", "dummy"}, {"LNG_SMOKE_FRAMES", "3"}});
    const int pid = run.child.pid;
    bool mapped = false;
    p::ExitStatus status;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && window_pid(display, event.xmap.window) == pid) mapped = true;
        }
        status = p::wait_process(&run.child, 10);
        if (status.kind != p::ExitKind::kTimedOut) break;
    }
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && window_pid(display, event.xmap.window) == pid) mapped = true;
    }
    XSetErrorHandler(previous_handler);
    XCloseDisplay(display);

    const std::string err = kvtest::read_text(s.file("err.txt"));
    ASSERT_EQ(status.kind, p::ExitKind::kExited) << err;
    EXPECT_EQ(status.code, 0) << err;
    EXPECT_TRUE(mapped) << "the launcher's window appeared\n" << err;
    EXPECT_FALSE(contains(kvtest::read_text(s.file("out.txt")), "rom_loaded")) << "no session started";
    EXPECT_TRUE(kvtest::file_exists(s.file("launcher-window.ini"))) << "the launcher window closed normally";
}
