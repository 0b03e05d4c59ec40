// The launcher entry on a real X display (run under xvfb-run, with Mesa's
// software GL), over a scripted front end: what each way of leaving the
// launcher hands back to the host, the window-size file read before the
// window opens and written after it closes, the title and the theme on the
// screen, the boot-timing marks, and a preparation job still running when
// the front end returns.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_prep_job.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/env.h"
#include "src/platform/window_manager.h"
#include "tests/launcher/launcher_backend_fake.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_support.h"

// Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// SDL's X11 driver talks to D-Bus, and libdbus keeps a buffer that it never
// frees; the leak checker of sanitizer builds is told to ignore it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

class LauncherEntryDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        kvtest::keep_gl_driver_loaded();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("RECOMP_NETPLAY_LAUNCH");
        unsetenv("RECOMP_UI_PICKER_SELFTEST");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // xvfb-run's screen: every window size of these tests fits it whole,
        // so the window opens at the size asked for and on the screen.
        setenv("LNG_FORCE_USABLE_BOUNDS", "1280x1024", 1);
        launcher_set_program_dir(dir_.path().c_str());
        rom_ = dir_.file("vault.gba");
        kvtest::write_bytes(rom_, std::vector<u8>(512, 0x2E));
        config_path_ = dir_.file("config.ini");
        config_.system_name = "GAME BOY ADVANCE";
        config_.config_path = config_path_.c_str();
        keybinds_path_ = dir_.file("keybinds.ini");  // input.ini goes beside it
        config_.keybinds_path = keybinds_path_.c_str();
        std::memset(&settings_, 0, sizeof settings_);
        settings_.volume = 80;
    }
    void TearDown() override {
        kvtest::set_launcher_backend_script({});
        launcher_set_program_dir(nullptr);
    }

    kvtest::TempDir dir_;
    std::string rom_;
    std::string config_path_;
    std::string keybinds_path_;
    RecompLauncherCConfig config_{};
    RecompLauncherCSettings settings_{};
};

// ---- What each way out hands back ----------------------------------------------

struct EntryCase {
    const char* what;
    int front_end;         // what the front end returns
    bool rom_in;           // the host passes the image it knows
    const char* patched;   // the prepared image the model holds (relative to the folder); null: none
    bool clear_choice;     // the model ends with no image chosen
    const char* built;     // the program a build produced; null: none
    bool no_commit;
    int result;
    bool committed;        // the settings block holds the model's
    const char* rom_out;   // "=in": rom_in, "=patched", "": empty, null: untouched
    bool netplay_kept;     // the model's netplay record reaches the host
    const char* relaunch;  // what recomp_launcher_relaunch_exe gives afterwards; null: nothing
};

const EntryCase kEntryCases[] = {
    {"play", 1, true, nullptr, false, nullptr, false, 0, true, "=in", true, nullptr},
    {"play a prepared image", 1, true, "vault.patched.gba", false, nullptr, false, 0, true, "=patched", true, nullptr},
    {"play, nothing chosen", 1, true, nullptr, true, nullptr, false, 0, true, "=in", true, nullptr},
    {"play, nothing chosen or known", 1, false, nullptr, true, nullptr, false, 0, true, "", true, nullptr},
    {"relaunch into a new build", 3, true, nullptr, false, "/opt/vault/Sunvault-new", false, 3, true, "=in", true,
     "/opt/vault/Sunvault-new"},
    {"relaunch without a build", 3, true, nullptr, false, nullptr, false, 3, true, "=in", true, nullptr},
    {"closed", 2, true, nullptr, false, "/opt/vault/Sunvault-new", false, 1, true, nullptr, false, nullptr},
    {"closed while a job ran", 0, true, nullptr, false, nullptr, false, 1, true, nullptr, false, nullptr},
    {"play without committing", 1, true, nullptr, false, nullptr, true, 4, false, nullptr, false, nullptr},
    {"closed without committing", 2, true, nullptr, false, nullptr, true, 4, false, nullptr, false, nullptr},
};

TEST_F(LauncherEntryDisplay, EachWayOutHandsBack) {
    const std::string patched = dir_.file("vault.patched.gba");
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.what);
        kvtest::set_launcher_backend_script([&](LauncherPlatform*, LauncherModel* model, const LauncherTheme*) {
            if (c.rom_in) {
                EXPECT_STREQ(model->rom_path, rom_.c_str());
            }
            model->settings.volume = 37;
            model->settings.netplay_launch.ready = 1;
            model->settings.netplay_launch.session = 99;
            if (c.patched != nullptr) safe_copy(model->rom_patch_image_path, sizeof model->rom_patch_image_path,
                                                patched.c_str());
            if (c.clear_choice) model->rom_path[0] = '\0';
            safe_copy(model->built_game_path, sizeof model->built_game_path, c.built);
            model->no_commit = c.no_commit ? 1 : 0;
            model->action = c.front_end;
            return c.front_end;
        });
        const RecompLauncherCSettings before = settings_;
        RecompLauncherCSettings settings = settings_;
        char rom_out[512] = "untouched";
        const int result = recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr,
                                                      c.rom_in ? rom_.c_str() : nullptr, rom_out, sizeof rom_out);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(kvtest::launcher_backend_runs(), 1);
        if (c.committed) {
            EXPECT_EQ(settings.volume, 37);
            EXPECT_EQ(settings.netplay_launch.ready, c.netplay_kept ? 1 : 0);
            EXPECT_EQ(settings.netplay_launch.session, c.netplay_kept ? 99u : 0u);
        } else {
            EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
        }
        const std::string expected_rom = c.rom_out == nullptr                        ? "untouched"
                                         : std::strcmp(c.rom_out, "=in") == 0        ? rom_
                                         : std::strcmp(c.rom_out, "=patched") == 0   ? patched
                                                                                     : c.rom_out;
        EXPECT_EQ(rom_out, expected_rom);
        char exe[64] = "none";
        EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), c.relaunch != nullptr ? 1 : 0);
        EXPECT_STREQ(exe, c.relaunch != nullptr ? c.relaunch : "none");
    }
    // A relaunch path is cut to the caller's buffer and stays terminated.
    kvtest::set_launcher_backend_script([](LauncherPlatform*, LauncherModel* model, const LauncherTheme*) {
        safe_copy(model->built_game_path, sizeof model->built_game_path, "/opt/vault/Sunvault-new");
        return model->action = 3;
    });
    RecompLauncherCSettings settings = settings_;
    ASSERT_EQ(recomp_launcher_run_window(nullptr, &settings, &config_, nullptr, rom_.c_str(), nullptr, 0), 3);
    char small[6];
    EXPECT_EQ(recomp_launcher_relaunch_exe(small, sizeof small), 1);
    EXPECT_STREQ(small, "/opt/");
}

// An empty launch variable is no hand-off: the launcher opens as usual.
TEST_F(LauncherEntryDisplay, EmptyNetplayLaunchOpensTheLauncher) {
    setenv("RECOMP_NETPLAY_LAUNCH", "", 1);
    RecompLauncherCSettings settings = settings_;
    char rom_out[512] = "";
    EXPECT_EQ(recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, rom_.c_str(), rom_out,
                                         sizeof rom_out),
              0);
    EXPECT_EQ(kvtest::launcher_backend_runs(), 1);
    EXPECT_EQ(rom_out, rom_);
    unsetenv("RECOMP_NETPLAY_LAUNCH");
}

// ---- The window-size file ------------------------------------------------------

const char kSizeText[] = "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n";

std::string entry_size_text(int width, int height) {
    char text[128];
    std::snprintf(text, sizeof text, kSizeText, width, height);
    return text;
}

struct SizeCase {
    const char* what;
    std::string file;  // launcher-window.ini; "-": none
    int width, height;  // the window the front end finds
};

TEST_F(LauncherEntryDisplay, WindowSizeFileReadBeforeAndWrittenAfter) {
    const SizeCase cases[] = {
        {"no file", "-", 1100, 880},
        {"as written", entry_size_text(900, 640), 900, 640},
        {"CRLF and blanks, other lines", "[x]\r\nlogical_height=600 \t\r\nnote=1\r\nlogical_width=820\r\n", 820, 600},
        {"the last line without its end", "logical_width=830\nlogical_height=610", 830, 610},
        {"width 199", "logical_width=199\nlogical_height=640\n", 1100, 880},
        {"width 1280x", "logical_width=1280x\nlogical_height=640\n", 1100, 880},
        {"only one number", "logical_width=900\n", 1100, 880},
        {"binary bytes", std::string("logical_width=9\0\xff" "00\nlogical_height=\x01\x80\n", 31), 1100, 880},
        {"an over-long line", "logical_width=900" + std::string(300, ' ') + "\nlogical_height=640\n", 1100, 880},
        {"a key in an over-long line's tail",
         "x" + std::string(254, ' ') + "logical_width=900\nlogical_height=640\n", 1100, 880},
    };
    const std::string size_file = dir_.file("launcher-window.ini");
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(size_file);
        if (c.file != "-") kvtest::write_text(size_file, c.file);
        int seen_width = 0, seen_height = 0;
        kvtest::set_launcher_backend_script([&](LauncherPlatform* platform, LauncherModel* model,
                                                const LauncherTheme*) {
            seen_width = platform->logical_width;
            seen_height = platform->logical_height;
            platform->logical_width = 1000;  // as the user left it
            platform->logical_height = 720;
            return model->action = 2;
        });
        RecompLauncherCSettings settings = settings_;
        ASSERT_EQ(recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(seen_width, c.width);
        EXPECT_EQ(seen_height, c.height);
        EXPECT_EQ(kvtest::read_text(size_file), entry_size_text(1000, 720));
    }

    // A size outside 200..16384 is not written back.
    kvtest::write_text(size_file, entry_size_text(900, 640));
    kvtest::set_launcher_backend_script([](LauncherPlatform* platform, LauncherModel* model, const LauncherTheme*) {
        platform->logical_width = 150;
        return model->action = 2;
    });
    RecompLauncherCSettings settings = settings_;
    ASSERT_EQ(recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(kvtest::read_text(size_file), entry_size_text(900, 640));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("launcher-window.ini", 0) == 0; }),
              1)
        << "no temporary file is left behind";

    // A size file that cannot be replaced (a folder stands there) is skipped
    // without a word, and the run ends as it would otherwise.
    std::filesystem::remove(size_file);
    std::filesystem::create_directory(size_file);
    kvtest::set_launcher_backend_script([](LauncherPlatform*, LauncherModel* model, const LauncherTheme*) {
        model->settings.volume = 12;
        return model->action = 2;
    });
    testing::internal::CaptureStderr();
    ASSERT_EQ(recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, nullptr, nullptr, 0), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("launcher-window"), std::string::npos) << err;
    EXPECT_EQ(settings.volume, 12);
    EXPECT_TRUE(std::filesystem::is_directory(size_file));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(names.size()))
        << "no temporary file is left behind";
}

TEST_F(LauncherEntryDisplay, SizeFileInTheWorkingFolderOrNone) {
    kvtest::TempDir work;
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    kvtest::write_text(work.file("launcher-window.ini"), entry_size_text(860, 620));
    int seen_width = 0;
    kvtest::set_launcher_backend_script([&](LauncherPlatform* platform, LauncherModel* model, const LauncherTheme*) {
        seen_width = platform->logical_width;
        platform->logical_width = 880;
        return model->action = 2;
    });
    RecompLauncherCSettings settings = settings_;
    config_.config_path = "config.ini";  // no folder: the working one
    EXPECT_EQ(recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(seen_width, 860);
    EXPECT_EQ(kvtest::read_text(work.file("launcher-window.ini")), entry_size_text(880, 620));

    // Without a config there is no size file at all.
    std::filesystem::remove(work.file("launcher-window.ini"));
    EXPECT_EQ(recomp_launcher_run_window("Sunvault", &settings, nullptr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(seen_width, 1100);
    EXPECT_FALSE(kvtest::file_exists(work.file("launcher-window.ini")));
    std::filesystem::current_path(old_cwd);
}

// ---- What the screen shows ----------------------------------------------------

// The window's title and the pixel the X server shows at x, y once the
// window is on the screen; ~0 when it never gets there.
unsigned long entry_window_pixel(SDL_Window* sdl, int x, int y, std::string* title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return ~0ul;
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    XWindowAttributes attributes{};
    for (int round = 0; round < 1000; ++round) {  // the server maps the window in its own time
        SDL_PumpEvents();
        XSync(display, False);
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) break;
    }
    if (attributes.map_state != IsViewable) return ~0ul;
    // The title as the window manager reads it: the UTF-8 name, then the
    // plain (Latin-1) one, which XFetchName reads.
    const auto property = [&](Atom name, bool utf8_only) {
        std::string text;
        XTextProperty value{};
        if (XGetTextProperty(display, window, &value, name) != 0 && value.value != nullptr) {
            if (!utf8_only || value.encoding == XInternAtom(display, "UTF8_STRING", False)) {
                text.assign(reinterpret_cast<char*>(value.value), value.nitems);
            }
            XFree(value.value);
        }
        return text;
    };
    const std::string utf8_name = property(XInternAtom(display, "_NET_WM_NAME", False), true);
    char* plain = nullptr;
    const std::string plain_name = XFetchName(display, window, &plain) != 0 && plain != nullptr ? plain : "(none)";
    if (plain != nullptr) XFree(plain);
    *title = utf8_name + " | " + plain_name;
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

template <typename Fn>
Fn entry_gl(const char* name) {
    return reinterpret_cast<Fn>(SDL_GL_GetProcAddress(name));
}

// The title the host gave (or "Launcher"), UTF-8 as it is given, and the
// host's theme reach the window the front end draws in: it clears to the
// theme's background.
TEST_F(LauncherEntryDisplay, TitleAndThemeOnTheScreen) {
    const struct {
        const char* title;
        const char* theme;
        const char* shown_title;
        unsigned long background;
    } cases[] = {
        {"Sunvault Launcher", "gba;background=#336699", "Sunvault Launcher", 0x336699},
        {"Brindle and the Sunken Vault \xE2\x80\x94 Launcher", "gba;background=#336699",
         "Brindle and the Sunken Vault \xE2\x80\x94 Launcher", 0x336699},
        {"Caf\xC3\xA9 \xE2\x98\x95", "gba;background=#336699", "Caf\xC3\xA9 \xE2\x98\x95", 0x336699},
        {nullptr, "gba;background=#c08040", "Launcher", 0xC08040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown_title);
        config_.theme = c.theme;
        unsigned long pixel = 0;
        std::string title;
        kvtest::set_launcher_backend_script([&](LauncherPlatform* platform, LauncherModel* model,
                                                const LauncherTheme* theme) {
            const auto viewport = entry_gl<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
            const auto clear_color = entry_gl<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
            const auto clear = entry_gl<void (*)(GLbitfield)>("glClear");
            const auto finish = entry_gl<void (*)()>("glFinish");
            viewport(0, 0, platform->drawable_width, platform->drawable_height);
            for (int frame = 0; frame < 2; ++frame) {  // both buffers of the swap chain
                clear_color(theme->background.r, theme->background.g, theme->background.b, 1.0f);
                clear(GL_COLOR_BUFFER_BIT);
                launcher_platform_present(platform);
            }
            finish();
            pixel = entry_window_pixel(platform->window, platform->drawable_width / 2, platform->drawable_height / 2,
                                       &title);
            return model->action = 2;
        });
        RecompLauncherCSettings settings = settings_;
        ASSERT_EQ(recomp_launcher_run_window(c.title, &settings, &config_, nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(title, std::string(c.shown_title) + " | " + korvane::platform::latin1_text(c.shown_title));
        EXPECT_EQ(pixel, c.background) << std::hex << pixel;
    }
}

// ---- Boot timing ---------------------------------------------------------------

TEST_F(LauncherEntryDisplay, BootTimingMarksInOrder) {
    if (kvtest::in_child()) {
        RecompLauncherCSettings settings = settings_;
        const int result = recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, nullptr, nullptr, 0);
        std::printf("result=%d\n", result);
        return;
    }
    const kvtest::ChildResult r =
        kvtest::run_test_in_child("LauncherEntryDisplay.BootTimingMarksInOrder", {{"LNG_BOOT_TIMING", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=0"), std::string::npos) << r.out;
    std::vector<std::string> labels;
    for (std::size_t at = r.err.find("[boot-timing]"); at != std::string::npos; at = r.err.find("[boot-timing]", at + 1)) {
        const std::size_t end = r.err.find('\n', at);
        const std::string line = r.err.substr(at, end - at);
        const std::string label = line.substr(line.rfind("  ") + 2);
        // The window platform marks its own steps in between.
        if (label.rfind("lyx:platform_open:", 0) != 0) labels.push_back(label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"lyx:run_window:enter", "lyx:model+binds_ready",
                                                "lyx:platform_closed"}))
        << r.err;
}

// ---- A job still running -------------------------------------------------------

std::atomic<bool> g_entry_job_started{false};
std::atomic<bool> g_entry_job_finished{false};

// A rebuild that runs until the launcher asks it to stop.
int entry_endless_rebuild(const char*, char* output, int, char*, int, RecompLauncherCJobProgressFn progress,
                          void* job) {
    g_entry_job_started = true;
    while (progress(job, 0.5f, "building") != 0) std::this_thread::yield();
    output[0] = '\0';
    g_entry_job_finished = true;
    return 0;
}

// The front end returns 0 while the rebuild still runs: the entry stops the
// job and waits for its worker before the model goes away.
TEST_F(LauncherEntryDisplay, JobStillRunningIsStoppedBeforeTheEntryReturns) {
    g_entry_job_started = false;
    g_entry_job_finished = false;
    kvtest::set_launcher_backend_script([](LauncherPlatform*, LauncherModel* model, const LauncherTheme*) {
        model->rebuild_fn = entry_endless_rebuild;
        launcher_model_start_rebuild(model);
        EXPECT_NE(model->job_running, 0);
        while (!g_entry_job_started) std::this_thread::yield();
        return model->action = 0;
    });
    RecompLauncherCSettings settings = settings_;
    EXPECT_EQ(recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, rom_.c_str(), nullptr, 0), 1);
    EXPECT_TRUE(g_entry_job_finished);
}

}  // namespace
