// The launcher's window loop on a real X display (run under xvfb-run, with
// Mesa's software GL), through the launcher entry as the pre-boot calls it:
// the smoke-frame limit with its boot-timing marks and the picture the X
// server shows, when the loop ends and what it returns, the events it turns
// into mod binding tokens or passes on, gamepad navigation, the pad picture's
// transparency and the font files it falls back to. The test acts on the
// model once a frame through the scripted driver's step (see
// launcher_loop_fake.h).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model_init.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/launch_commit.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pictures.h"
#include "tests/launcher/launcher_png.h"
#include "tests/launcher/ui/launcher_loop_fake.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_support.h"

// Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/x_display.h"

// SDL's X11 driver talks to D-Bus, and libdbus keeps a buffer that it never
// frees; the leak checker of sanitizer builds is told to ignore it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// The pixel the X server shows for the window at x, y (0xRRGGBB), ~0 when
// the window is not on the screen.
unsigned long loop_window_pixel(SDL_Window* sdl, int x, int y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return ~0ul;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return ~0ul;
    }
    XImage* image = XGetImage(display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

unsigned long loop_rgb(const LauncherColor& c) {
    const auto byte = [](float v) { return static_cast<unsigned long>(std::lround(v * 255.0f)); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

bool loop_near(unsigned long a, unsigned long b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int da = static_cast<int>((a >> shift) & 0xFF), db = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(da - db) > tolerance) return false;
    }
    return true;
}

// An uncompressed true-colour TGA, rows top to bottom; `pixels` as RGB or
// RGBA by `bits`.
std::vector<u8> loop_tga(int width, int height, int bits, const std::vector<u8>& pixels) {
    std::vector<u8> file(18, 0);
    file[2] = 2;
    file[12] = static_cast<u8>(width);
    file[13] = static_cast<u8>(width >> 8);
    file[14] = static_cast<u8>(height);
    file[15] = static_cast<u8>(height >> 8);
    file[16] = static_cast<u8>(bits);
    file[17] = static_cast<u8>(0x20 | (bits == 32 ? 8 : 0));
    const int n = bits / 8;
    for (size_t i = 0; i + n <= pixels.size(); i += n) {
        file.push_back(pixels[i + 2]);
        file.push_back(pixels[i + 1]);
        file.push_back(pixels[i]);
        if (n == 4) file.push_back(pixels[i + 3]);
    }
    return file;
}

void push_event(SDL_Event e) { SDL_PushEvent(&e); }

// The kinds of event the mod binding capture looks at (the window's own
// events pass on regardless).
bool loop_input_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_TEXTINPUT:
            return true;
        default:
            return false;
    }
}

SDL_Event key_event(Uint32 type, SDL_Scancode code, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    return e;
}

SDL_Event button_event(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event wheel_event(int y, Uint32 direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
}

class LauncherLoopDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        kvtest::keep_gl_driver_loaded();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("RECOMP_NETPLAY_LAUNCH");
        unsetenv("RECOMP_UI_PICKER_SELFTEST");
        if (!kvtest::in_child()) unsetenv("LNG_SMOKE_FRAMES");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LNG_FORCE_USABLE_BOUNDS", "1280x1024", 1);
        launcher_set_program_dir(dir_.path().c_str());
        config_path_ = dir_.file("config.ini");
        config_.system_name = "GAME BOY ADVANCE";
        config_.config_path = config_path_.c_str();
        keybinds_path_ = dir_.file("keybinds.ini");  // input.ini goes beside it
        config_.keybinds_path = keybinds_path_.c_str();
        config_.theme = "gba";
        std::memset(&settings_, 0, sizeof settings_);
        kvtest::launcher_loop_driver() = kvtest::LauncherLoopDriver{};
    }
    void TearDown() override {
        kvtest::launcher_loop_driver() = kvtest::LauncherLoopDriver{};
        launcher_set_program_dir(nullptr);
    }

    // One launcher run through the entry; its result.
    int run_launcher() {
        RecompLauncherCSettings settings = settings_;
        return recomp_launcher_run_window("Sunvault", &settings, &config_, nullptr, nullptr, nullptr, 0);
    }

    // Places a file of the build's fonts into the program folder's fonts.
    void place_font(const char* from, const char* as) {
        std::filesystem::create_directories(dir_.file("assets/fonts"));
        std::filesystem::copy_file(std::string(KV_LAUNCHER_FONT_DIR) + "/" + from, dir_.file("assets/fonts/") + as,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    kvtest::TempDir dir_;
    std::string config_path_;
    std::string keybinds_path_;
    RecompLauncherCConfig config_{};
    RecompLauncherCSettings settings_{};
};

// ---- The smoke-frame limit -------------------------------------------------------

TEST_F(LauncherLoopDisplay, SmokeFramesEndTheLoopAsIfClosed) {
    if (kvtest::in_child()) {
        unsigned long pixel = ~0ul, expected = 0;
        kvtest::launcher_loop_driver().step = [&](LauncherPlatform* platform, LauncherModel* model, int frame) {
            // The frames before this one are on the screen: the theme's
            // background at the bottom edge, below every panel.
            if (frame == 3) {
                expected = loop_rgb(g_th->background);
                pixel = loop_window_pixel(platform->window, 5, platform->drawable_height - 1);
            }
            if (frame == 6) model->action = LAUNCHER_ACTION_CLOSE;  // only without a limit
        };
        // The pixel is read back from the screen: the window must fit on it.
        const std::string screen = kvtest::x_screen_size();
        setenv("LNG_FORCE_USABLE_BOUNDS", screen.c_str(), 1);
        const int result = run_launcher();
        std::printf("result=%d frames=%d inits=%d pixel=%06lx expected=%06lx\n", result,
                    kvtest::launcher_loop_driver().frames, kvtest::launcher_loop_driver().inits, pixel, expected);
        return;
    }
    const struct {
        const char* value;
        int frames;
        bool reported;
    } cases[] = {{"3", 3, false}, {"3x", 6, true}, {"-2", 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const kvtest::ChildResult r = kvtest::run_test_in_child("LauncherLoopDisplay.SmokeFramesEndTheLoopAsIfClosed",
                                                                {{"LNG_SMOKE_FRAMES", c.value}, {"LNG_BOOT_TIMING", "1"}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("result=1 frames=" + std::to_string(c.frames) + " inits=1"), std::string::npos) << r.out;
        unsigned long pixel = 0, expected = 1;
        const std::size_t at = r.out.find("pixel=");
        ASSERT_NE(at, std::string::npos);
        std::sscanf(r.out.c_str() + at, "pixel=%lx expected=%lx", &pixel, &expected);
        EXPECT_TRUE(loop_near(pixel, expected, 3)) << std::hex << pixel << " " << expected;
        const std::string report = std::string("[launcher] LNG_SMOKE_FRAMES=") + c.value + " is not a number; ignored\n";
        EXPECT_EQ(r.err.find(report) != std::string::npos, c.reported) << r.err;
        EXPECT_NE(r.err.find("[lyx] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n"),
                  std::string::npos);

        std::vector<std::string> labels;
        for (std::size_t mark = r.err.find("[boot-timing]"); mark != std::string::npos;
             mark = r.err.find("[boot-timing]", mark + 1)) {
            const std::string line = r.err.substr(mark, r.err.find('\n', mark) - mark);
            const std::string label = line.substr(line.rfind("  ") + 2);
            if (label.rfind("lyx:platform_open:", 0) != 0) labels.push_back(label);
        }
        EXPECT_EQ(labels, (std::vector<std::string>{
                              "lyx:run_window:enter", "lyx:model+binds_ready", "lyx:backend_run:begin",
                              "lyx:imgui_gl_ready", "lyx:textures_loaded", "lyx:fonts_built", "lyx:first_swap",
                              "lyx:action_requested", "lyx:input_closed", "lyx:backend_closed", "lyx:platform_closed"}))
            << r.err;
    }
}

// ---- When the loop ends --------------------------------------------------------

// The loop over a window and a model set up as the entry sets them up, with
// the result launcher_backend_run itself returns.
class LauncherLoopControl : public LauncherLoopDisplay {
protected:
    int run_loop() {
        LauncherPlatform platform{};
        if (!launcher_platform_open(&platform, "Sunvault", 1100, 880)) return -1;
        const auto model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &settings_, &config_, nullptr);
        model_ = model.get();
        LauncherTheme theme{};
        launcher_theme_by_name(&theme, "gba");
        const int result = launcher_backend_run(&platform, model.get(), &theme);
        model_ = nullptr;
        final_busy_ = model->job_running != 0;
        model->job_running = 0;
        launcher_platform_close(&platform);
        return result;
    }
    LauncherModel* model_ = nullptr;
    bool final_busy_ = false;
};

TEST_F(LauncherLoopControl, ActionsQuitsAndModelJobs) {
    const struct {
        const char* what;
        int action;      // set at frame 1
        bool close;      // a quit event pushed at frame 1
        int busy_until;  // a model job runs from frame 1 to this frame (0: none)
        int result;
        int frames;
    } cases[] = {
        {"play", LAUNCHER_ACTION_PLAY, false, 0, 1, 1},
        {"relaunch", LAUNCHER_ACTION_RELAUNCH, false, 0, 3, 1},
        {"close through the model", LAUNCHER_ACTION_CLOSE, false, 0, 2, 1},
        // The quit event reaches the loop in frame 2; that frame is drawn.
        {"window closed", 0, true, 0, 2, 2},
        // A busy model keeps the loop however it was asked to end.
        {"closed while busy", 0, true, 6, 2, 6},
        {"play while busy", LAUNCHER_ACTION_PLAY, false, 4, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
        driver = kvtest::LauncherLoopDriver{};
        int model_steps = 0;
        driver.step = [&](LauncherPlatform*, LauncherModel* model, int frame) {
            ++model_steps;
            if (frame != 1) return;
            model->action = c.action;
            if (c.close) push_event(SDL_Event{SDL_QUIT});
            if (c.busy_until > 0) model->job_running = 1;
        };
        driver.step_pending = [&](LauncherPlatform*, int frame) {
            if (frame >= c.busy_until) model_->job_running = 0;
            return false;
        };
        EXPECT_EQ(run_loop(), c.result);
        EXPECT_EQ(driver.frames, c.frames);
        // While the model job ran the script stepped without the model.
        EXPECT_EQ(model_steps, c.busy_until > 0 ? 1 : c.frames);
    }
}

// The smoke limit during a model job that never ends: the loop keeps
// drawing the setup modal until the job is over; a loop that ends while the
// model is busy (the script ends during the job) returns 0.
TEST_F(LauncherLoopControl, EndingWhileBusyReturnsZero) {
    kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
    driver.step = [&](LauncherPlatform*, LauncherModel* model, int) { model->job_running = 1; };
    driver.step_pending = [&](LauncherPlatform*, int frame) {
        // The script's end while a job runs arms the launch job's close; it
        // is the launch job that lets the loop end, still busy.
        if (frame == 3) {
            s_launch_commit->commit = [](void*, const char*) { return 1; };
            s_launch_commit->running = 1;
            s_launch_commit->start_pending = 1;
        }
        return frame >= 3;
    };
    EXPECT_EQ(run_loop(), 0);
    EXPECT_TRUE(final_busy_);
    EXPECT_EQ(s_launch_commit, nullptr);
}

// A provider whose commit answers as the test says.
struct LoopProvider {
    static inline int commits = 0;
    static inline int answer = 1;
    static inline std::atomic<bool> release{true};  // a plain commit waits for it
    static inline std::atomic<bool> returned{false};
    static int commit(void*, const char*) {
        ++commits;
        while (!release.load()) std::this_thread::yield();
        returned = true;
        return answer;
    }
    static const char* error(void*) { return "the cheat file is missing"; }
    // Reports until the loop cancels, then fails.
    static int commit_until_cancelled(void*, const char*, RecompLauncherCModProgressFn report, void* context) {
        while (report(context, 0.5f, "Patching") != 0) std::this_thread::yield();
        returned = true;
        return 0;
    }
};

// A BIOS check that refuses every BIOS.
int loop_bios_refused(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = 0;
    safe_copy(out->message, sizeof out->message, "This BIOS does not fit the mods.");
    return 1;
}

// In resume mode a close commits the mod selection: the game resumes only
// when the commit worked; otherwise the launcher stays open on the mods
// page with the reason, unless the smoke-frame limit ended the run.
TEST_F(LauncherLoopControl, ClosingInResumeModeCommitsFirst) {
    RecompLauncherCModProvider provider{};
    provider.commit = &LoopProvider::commit;
    provider.error = &LoopProvider::error;
    config_.mod_provider = &provider;
    config_.opened_in_game = 1;
    const struct {
        const char* what;
        int answer;
        const char* smoke;  // LNG_SMOKE_FRAMES; null: the window is closed at frame 1
        int result;
        int frames;
    } cases[] = {
        {"the commit works", 1, nullptr, LAUNCHER_ACTION_PLAY, 2},
        {"the commit fails", 0, nullptr, LAUNCHER_ACTION_CLOSE, 3},
        {"the commit fails past the smoke limit", 0, "2", LAUNCHER_ACTION_CLOSE, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.smoke != nullptr) setenv("LNG_SMOKE_FRAMES", c.smoke, 1);
        LoopProvider::commits = 0;
        LoopProvider::answer = c.answer;
        int view_after = -1;
        std::string message;
        kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
        driver = kvtest::LauncherLoopDriver{};
        driver.step = [&](LauncherPlatform* platform, LauncherModel* model, int frame) {
            if (frame == 1 && c.smoke == nullptr) push_event(SDL_Event{SDL_QUIT});
            if (frame == 3) {
                view_after = model->view;
                message = model->mod_status_text;
                EXPECT_EQ(platform->quit_requested, 0);
                model->action = LAUNCHER_ACTION_CLOSE;
            }
        };
        EXPECT_EQ(run_loop(), c.result);
        unsetenv("LNG_SMOKE_FRAMES");
        EXPECT_EQ(LoopProvider::commits, 1);
        EXPECT_EQ(driver.frames, c.frames);
        if (c.frames == 3) {
            EXPECT_EQ(view_after, 4);
            EXPECT_EQ(message, "the cheat file is missing");
        }
    }
}

// The launch job as the loop runs it, armed through the published
// preparation object as the footer arms it: started after the frame that
// armed it, only the preparing window while it runs, then play, the failure
// on the mods page, a cancel, or a close that waits for the worker (and
// cancels a commit that can stop) and plays nothing.
TEST_F(LauncherLoopControl, LaunchJobRunsBehindThePreparingWindow) {
    const struct {
        const char* what;
        bool progress;   // a cancellable commit
        int answer;
        int close_at;    // the window is closed at this pending step (0: never)
        int cancel_at;   // Cancel is pressed at this pending step (0: never)
        int release_at;  // a plain commit waits until this pending step (0: it does not wait)
        bool bios_refused;  // the host's BIOS check refuses the BIOS once the commit is done
        int result;
        const char* message;
        int view;
    } cases[] = {
        {"succeeds and plays", false, 1, 0, 0, 0, false, LAUNCHER_ACTION_PLAY, "", 0},
        {"succeeds, the BIOS no longer fits", false, 1, 0, 0, 0, true, LAUNCHER_ACTION_CLOSE,
         "This BIOS does not fit the mods.", 4},
        {"fails", false, 0, 0, 0, 0, false, LAUNCHER_ACTION_CLOSE, "the cheat file is missing", 4},
        {"canceled", true, 0, 0, 1, 0, false, LAUNCHER_ACTION_CLOSE, "Preparation canceled.", 4},
        {"closed while running", true, 0, 1, 0, 0, false, LAUNCHER_ACTION_CLOSE, "untouched", 0},
        {"closed while a plain commit runs", false, 1, 1, 0, 3, false, LAUNCHER_ACTION_CLOSE, "untouched", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopProvider::answer = c.answer;
        LoopProvider::release = c.release_at == 0;
        LoopProvider::returned = false;
        kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
        driver = kvtest::LauncherLoopDriver{};
        int pending_steps = 0;
        bool preparing_shown = false, model_step_during_job = false, started_after_render = false;
        bool waited_for_worker = false;
        std::string message;
        int view = -1;
        driver.step = [&](LauncherPlatform*, LauncherModel* model, int frame) {
            if (frame == 1) {
                safe_copy(model->mod_status_text, sizeof model->mod_status_text, "untouched");
                if (c.bios_refused) {
                    model->bios_required = 1;
                    model->bios_ok = 1;
                    model->bios_verify_fn = &loop_bios_refused;
                    safe_copy(model->settings.bios_path, sizeof model->settings.bios_path, "/bios/gba_bios.bin");
                }
                LauncherModPreparation* job = s_launch_commit;
                ASSERT_NE(job, nullptr);
                job->launch_after = 1;
                ASSERT_TRUE(job->queue(&LoopProvider::commit, &LoopProvider::error, nullptr, "/g.gba",
                                       c.progress ? &LoopProvider::commit_until_cancelled : nullptr));
                return;
            }
            if (pending_steps > 0 && view < 0) {
                message = model->mod_status_text;
                view = model->view;
                model->action = LAUNCHER_ACTION_CLOSE;
            }
            model_step_during_job = model_step_during_job || s_launch_commit->running != 0;
        };
        driver.step_pending = [&](LauncherPlatform*, int) {
            LauncherModPreparation* job = s_launch_commit;
            ++pending_steps;
            const ImGuiWindow* w = ImGui::FindWindowByName("Preparing game##launch_commit");
            const bool shown = w != nullptr && w->Active;
            preparing_shown = preparing_shown || shown;
            // The frame after the one that armed the job drew the preparing
            // window, then started the worker.
            if (pending_steps == 1) started_after_render = shown && job->start_pending == 0 && job->thread.joinable();
            if (pending_steps == c.close_at) push_event(SDL_Event{SDL_QUIT});
            if (pending_steps == c.cancel_at) job->request_cancel();
            if (c.release_at > 0 && pending_steps > c.close_at && pending_steps < c.release_at) {
                // Closing while the worker is still busy: the loop goes on.
                waited_for_worker = job->close_when_done != 0 && !LoopProvider::returned.load() &&
                                    job->cancel.load() == c.progress;
            }
            if (pending_steps == c.release_at) LoopProvider::release = true;
            return false;
        };
        EXPECT_EQ(run_loop(), c.result);
        EXPECT_TRUE(LoopProvider::returned.load());
        EXPECT_GE(pending_steps, 1);
        EXPECT_TRUE(preparing_shown);
        EXPECT_TRUE(started_after_render);
        EXPECT_FALSE(model_step_during_job);
        if (c.release_at > 0) {
            EXPECT_TRUE(waited_for_worker);
            EXPECT_GE(pending_steps, c.release_at);
        }
        if (c.close_at == 0 && c.result == LAUNCHER_ACTION_CLOSE) {
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(view, c.view);
        }
    }
    LoopProvider::release = true;
}

// A provider with background commits whose prepare answers as the test says.
struct IdleProvider {
    static inline int prepares = 0;
    static inline std::string path;
    static inline std::uint64_t revision = 1;
    static inline int answer = 1;
    static inline bool throws = false;
    static int prepare(void*, const char* rom) {
        ++prepares;
        path = rom;
        if (throws) throw 1;
        return answer;
    }
    static std::uint64_t content_revision(void*) { return revision; }
    static const char* error(void*) { return "The selection needs a newer game image."; }
};

// The idle preparation, once a frame after the frame is drawn: once per
// provider, path and revision; again when the revision or the path changes;
// a failure lands on the mods page, and one that threw is not retried until
// the path changes.
TEST_F(LauncherLoopControl, IdlePreparationRunsOncePerPathAndRevision) {
    RecompLauncherCModProvider provider{};
    provider.background_commit = 1;
    provider.commit = &LoopProvider::commit;
    provider.error = &IdleProvider::error;
    provider.prepare = &IdleProvider::prepare;
    provider.content_revision = &IdleProvider::content_revision;
    config_.mod_provider = &provider;
    IdleProvider::prepares = 0;
    LoopProvider::commits = 0;
    IdleProvider::revision = 1;
    IdleProvider::answer = 1;
    IdleProvider::throws = false;
    struct Seen {
        int prepares;
        std::string path, message;
        int view;
    };
    std::vector<Seen> seen;
    kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
    driver.step = [&](LauncherPlatform*, LauncherModel* model, int frame) {
        seen.push_back({IdleProvider::prepares, IdleProvider::path, model->mod_status_text, model->view});
        switch (frame) {
            case 1:
                model->rom_selected = 1;
                model->rom_verdict = LAUNCHER_ROM_VERIFIED;
                safe_copy(model->rom_path, sizeof model->rom_path, "/games/a.gba");
                safe_copy(model->mod_status_text, sizeof model->mod_status_text, "an old message");
                break;
            case 3: ++IdleProvider::revision; break;
            case 5: safe_copy(model->rom_path, sizeof model->rom_path, "/games/b.gba"); break;
            case 7:
                IdleProvider::answer = 5;
                ++IdleProvider::revision;
                break;
            case 9:
                IdleProvider::throws = true;
                ++IdleProvider::revision;
                break;
            case 11: ++IdleProvider::revision; break;
            case 13:
                IdleProvider::throws = false;
                IdleProvider::answer = 1;
                safe_copy(model->rom_path, sizeof model->rom_path, "/games/c.gba");
                break;
            case 15: model->action = LAUNCHER_ACTION_CLOSE; break;
            default: break;
        }
    };
    EXPECT_EQ(run_loop(), LAUNCHER_ACTION_CLOSE);
    ASSERT_EQ(seen.size(), 15u);
    const struct {
        int frame, prepares;
        const char* path;
        const char* message;
        int view;
    } expected[] = {
        {3, 1, "/games/a.gba", "", 0},
        {5, 2, "/games/a.gba", "", 0},
        {7, 3, "/games/b.gba", "", 0},
        {9, 4, "/games/b.gba", "The selection needs a newer game image.", 4},
        {11, 5, "/games/b.gba", "The mod preparation callback raised an exception.", 4},
        {13, 5, "/games/b.gba", "The mod preparation callback raised an exception.", 4},
        {15, 6, "/games/c.gba", "", 4},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.frame);
        const Seen& s = seen[e.frame - 1];
        EXPECT_EQ(s.prepares, e.prepares);
        EXPECT_EQ(s.path, e.path);
        EXPECT_EQ(s.message, e.message);
        EXPECT_EQ(s.view, e.view);
    }
    EXPECT_EQ(LoopProvider::commits, 0);
}

// ---- Events --------------------------------------------------------------------

// The mod binding widget's capture, frame by frame: each case's capture
// state is set and its events are pushed in one frame's step, and the next
// frame sees the token and the events that were passed on. A capture whose
// widget was last drawn two frames back (its page was left) or whose window
// lost the keyboard has ended, and the events go on as usual.
TEST_F(LauncherLoopDisplay, ModBindingCaptureTurnsInputIntoTokens) {
    struct Case {
        const char* what;
        bool wheel_allowed;
        std::vector<SDL_Event> events;
        const char* token;
        int passed_on;  // events that reached the binding capture
        bool still_active;
        int age = 0;  // frames since the widget was drawn
    };
    SDL_Event focus_lost{};
    focus_lost.type = SDL_WINDOWEVENT;
    focus_lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    const std::vector<Case> cases = {
        {"a key", false, {key_event(SDL_KEYDOWN, SDL_SCANCODE_A)}, "key:4", 0, true},
        {"a key's release", false, {key_event(SDL_KEYUP, SDL_SCANCODE_A)}, "", 0, true},
        {"a held key's repeats", false, {key_event(SDL_KEYDOWN, SDL_SCANCODE_B, 1)}, "", 1, true},
        {"Escape", false, {key_event(SDL_KEYDOWN, SDL_SCANCODE_A), key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE)}, "", 0,
         false},
        {"mouse button 1", false, {button_event(SDL_MOUSEBUTTONDOWN, 1, 10, 10)}, "mouse:1", 0, true},
        {"mouse button 5 and its release", false,
         {button_event(SDL_MOUSEBUTTONDOWN, 5, 10, 10), button_event(SDL_MOUSEBUTTONUP, 5, 10, 10)}, "mouse:5", 0,
         true},
        {"mouse button 6", false, {button_event(SDL_MOUSEBUTTONDOWN, 6, 10, 10)}, "", 0, true},
        {"the wheel, not allowed", false, {wheel_event(1, SDL_MOUSEWHEEL_NORMAL)}, "", 0, true},
        {"the wheel up", true, {wheel_event(2, SDL_MOUSEWHEEL_NORMAL)}, "wheel:up", 0, true},
        {"the wheel down", true, {wheel_event(-1, SDL_MOUSEWHEEL_NORMAL)}, "wheel:down", 0, true},
        {"a flipped wheel", true, {wheel_event(1, SDL_MOUSEWHEEL_FLIPPED)}, "wheel:down", 0, true},
        {"a sideways wheel", true, {wheel_event(0, SDL_MOUSEWHEEL_NORMAL)}, "", 0, true},
        {"text input", false, {SDL_Event{SDL_TEXTINPUT}}, "", 1, true},
        {"a key after the page was left", false, {key_event(SDL_KEYDOWN, SDL_SCANCODE_A)}, "", 1, false, 2},
        {"a key a frame after the last draw", false, {key_event(SDL_KEYDOWN, SDL_SCANCODE_A)}, "key:4", 0, true, 1},
        {"the window losing the keyboard", false, {focus_lost}, "", 0, false},
    };
    size_t next = 0;
    size_t offered_before = 0;
    kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
    driver.step = [&](LauncherPlatform*, LauncherModel* model, int) {
        if (next > 0) {
            const Case& c = cases[next - 1];
            SCOPED_TRACE(c.what);
            EXPECT_EQ(s_mod_binding_capture.token, c.token);
            EXPECT_EQ(s_mod_binding_capture.option_id != 0, c.still_active);
            int passed_on = 0;
            for (size_t i = offered_before; i < driver.offered.size(); ++i) passed_on += loop_input_event(driver.offered[i]);
            EXPECT_EQ(passed_on, c.passed_on);
        }
        if (next == cases.size()) {
            model->action = LAUNCHER_ACTION_CLOSE;
            return;
        }
        const Case& c = cases[next++];
        // Events pushed now are drained before the next frame starts, while
        // the frame count is still this frame's.
        s_mod_binding_capture = ModBindingCapture{7, 1, ImGui::GetFrameCount() - c.age, c.wheel_allowed, ""};
        offered_before = driver.offered.size();
        for (const SDL_Event& e : c.events) push_event(e);
    };
    EXPECT_EQ(run_launcher(), RECOMP_LAUNCHER_CLOSED);
    EXPECT_EQ(next, cases.size());
}

// Where window pixels are twice the interface's units, mouse coordinates
// reach the interface divided by two, truncated toward zero, and the
// interface is laid out at the logical size.
TEST_F(LauncherLoopDisplay, MouseCoordinatesDividedByTheFactor) {
    if (kvtest::in_child()) {
        float factor = 0.0f;
        std::vector<SDL_Event> seen;
        size_t before = 0;
        kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
        driver.step = [&](LauncherPlatform* platform, LauncherModel* model, int frame) {
            if (frame == 1) {
                factor = platform->pointer_scale;
                SDL_Event motion{};
                motion.type = SDL_MOUSEMOTION;
                motion.motion.x = 101;
                motion.motion.y = 51;
                motion.motion.xrel = -3;
                motion.motion.yrel = 5;
                push_event(motion);
                push_event(button_event(SDL_MOUSEBUTTONDOWN, 1, 7, -9));
                push_event(button_event(SDL_MOUSEBUTTONUP, 1, 9, 3));
                before = driver.offered.size();
            } else if (frame == 2) {
                for (size_t i = before; i < driver.offered.size(); ++i) {
                    const SDL_Event& e = driver.offered[i];
                    if (e.type == SDL_MOUSEMOTION) {
                        std::printf("motion %d %d %d %d\n", e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel);
                    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                        std::printf("button %d %d\n", e.button.x, e.button.y);
                    }
                }
                // The interface is laid out in logical units, not in the
                // window's pixels.
                const ImGuiIO& io = ImGui::GetIO();
                int window_w = 0, window_h = 0;
                SDL_GetWindowSize(platform->window, &window_w, &window_h);
                std::printf("display %.0fx%.0f logical %dx%d window %dx%d scale %.1f\n", io.DisplaySize.x,
                            io.DisplaySize.y, platform->logical_width, platform->logical_height, window_w, window_h,
                            io.DisplayFramebufferScale.x);
                model->action = LAUNCHER_ACTION_CLOSE;
            }
        };
        run_launcher();
        std::printf("factor=%.2f\n", factor);
        return;
    }
    const kvtest::ChildResult r =
        kvtest::run_test_in_child("LauncherLoopDisplay.MouseCoordinatesDividedByTheFactor", {{"LNG_FORCE_SCALE", "2"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("factor=2.00"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("motion 50 25 -1 2\nbutton 3 -4\nbutton 4 1\n"), std::string::npos) << r.out;
    int dw = 0, dh = 0, lw = 0, lh = 0, ww = 0, wh = 0;
    float scale = 0.0f;
    const std::size_t at = r.out.find("display ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "display %dx%d logical %dx%d window %dx%d scale %f", &dw, &dh, &lw, &lh,
                          &ww, &wh, &scale),
              7);
    EXPECT_EQ(dw, lw);
    EXPECT_EQ(dh, lh);
    EXPECT_EQ(ww, 2 * lw);
    EXPECT_FLOAT_EQ(scale, 2.0f);
}

// A controller button turns gamepad navigation on from the next frame and
// for the rest of the run; any binding capture turns it off while it runs.
TEST_F(LauncherLoopDisplay, ControllerButtonArmsGamepadNavigation) {
    std::optional<kvtest::VirtualPad> pad;
    std::vector<bool> navigation;
    kvtest::LauncherLoopDriver& driver = kvtest::launcher_loop_driver();
    driver.step = [&](LauncherPlatform*, LauncherModel* model, int frame) {
        navigation.push_back((ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) != 0);
        switch (frame) {
            case 1: pad.emplace(0x5101); break;  // the poll of frame 2 opens it
            case 3:
                ASSERT_TRUE(pad->attached());
                pad->set_button(SDL_CONTROLLER_BUTTON_A, true);
                break;
            case 4: pad->set_button(SDL_CONTROLLER_BUTTON_A, false); break;
            case 5: model->capture_active = 1; break;
            case 6:
                model->capture_active = 0;
                model->hotkey_capture_active = 1;
                break;
            case 7:
                model->hotkey_capture_active = 0;
                model->camera_capture_active = 1;
                break;
            case 8:
                model->camera_capture_active = 0;
                s_automap_i = 2;
                break;
            case 9: s_automap_i = -1; break;
            case 10:
                pad.reset();
                model->action = LAUNCHER_ACTION_CLOSE;
                break;
        }
    };
    EXPECT_EQ(run_launcher(), RECOMP_LAUNCHER_CLOSED);
    EXPECT_EQ(navigation, (std::vector<bool>{false, false, false, true, true, false, false, false, false, true}));
}

// LNG_NAV_ALWAYS starting with "1" keeps the navigation highlight shown:
// Dear ImGui's flag that hides it (set from the start, and whenever the
// mouse moves) is cleared every frame.
TEST_F(LauncherLoopDisplay, NavAlwaysKeepsTheHighlight) {
    const struct {
        const char* value;  // null: unset
        bool hidden;
    } cases[] = {{nullptr, true}, {"1", false}, {"10", false}, {"0", true}, {"yes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr) setenv("LNG_NAV_ALWAYS", c.value, 1);
        std::vector<bool> hidden;
        kvtest::launcher_loop_driver() = kvtest::LauncherLoopDriver{};
        kvtest::launcher_loop_driver().step = [&](LauncherPlatform* platform, LauncherModel* model, int frame) {
            hidden.push_back(ImGui::GetCurrentContext()->NavDisableHighlight);
            if (frame == 1) {
                SDL_WarpMouseInWindow(platform->window, 40 + frame, 40);
            } else if (frame == 3) {
                model->action = LAUNCHER_ACTION_CLOSE;
            }
        };
        EXPECT_EQ(run_launcher(), RECOMP_LAUNCHER_CLOSED);
        unsetenv("LNG_NAV_ALWAYS");
        EXPECT_EQ(hidden, std::vector<bool>(3, c.hidden));
    }
}

// ---- Pictures and fonts ----------------------------------------------------------

// The pad picture's pixels as the loop loaded them (RGBA), read back from
// its texture; empty when it has none.
std::vector<u8> loop_pad_pixels() {
    if (g_pad.id == 0) return {};
    const auto bind = reinterpret_cast<void(APIENTRY*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindTexture"));
    const auto get = reinterpret_cast<void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, void*)>(
        SDL_GL_GetProcAddress("glGetTexImage"));
    const auto store = reinterpret_cast<void(APIENTRY*)(GLenum, GLint)>(SDL_GL_GetProcAddress("glPixelStorei"));
    std::vector<u8> pixels(static_cast<size_t>(g_pad.width) * g_pad.height * 4);
    bind(GL_TEXTURE_2D, g_pad.id);
    store(GL_PACK_ALIGNMENT, 1);
    get(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST_F(LauncherLoopDisplay, PadPictureAlphaOrColourKey) {
    // Top-left (10,20,30); the second pixel lies within 24 of it in every
    // channel, the third is 30 away in red.
    const std::vector<u8> rgb = {10, 20, 30, 34, 44, 6, 40, 20, 30};
    const std::vector<u8> rgba = {10, 20, 30, 255, 34, 44, 6, 128, 40, 20, 30, 0};
    const std::vector<u8> full = loop_tga(3, 1, 32, rgba);
    const struct {
        const char* what;
        std::vector<u8> file;  // empty: no file
        std::vector<u8> alpha; // empty: no texture
    } cases[] = {
        {"32-bit keeps its alpha", loop_tga(3, 1, 32, rgba), {255, 128, 0}},
        {"24-bit keyed within 24", loop_tga(3, 1, 24, rgb), {0, 0, 255}},
        // The decoder makes a picture of what it could not read; keyed, its
        // top-left pixel is transparent whatever it holds.
        {"short header", std::vector<u8>(full.begin(), full.begin() + 17), {0}},
        {"missing", {}, {}},
    };
    std::filesystem::create_directories(dir_.file("assets/img"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.file("assets/img/pad_gba.tga");  // the GBA profile's pad picture
        std::filesystem::remove(path);
        if (!c.file.empty()) kvtest::write_bytes(path, c.file);
        std::vector<u8> pixels;
        kvtest::launcher_loop_driver() = kvtest::LauncherLoopDriver{};
        kvtest::launcher_loop_driver().step = [&](LauncherPlatform*, LauncherModel* model, int) {
            pixels = loop_pad_pixels();
            model->action = LAUNCHER_ACTION_CLOSE;
        };
        EXPECT_EQ(run_launcher(), RECOMP_LAUNCHER_CLOSED);
        std::vector<u8> alpha;
        for (size_t i = 3; i < pixels.size() && alpha.size() < c.alpha.size(); i += 4) alpha.push_back(pixels[i]);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(pixels.size(), c.alpha.empty() ? 0u : 12u);
        if (c.alpha.size() == 3) {
            EXPECT_EQ(std::vector<u8>(pixels.begin(), pixels.begin() + 3), (std::vector<u8>{10, 20, 30}));
        }
    }
}

TEST_F(LauncherLoopDisplay, FontFilesAndTheirFallbacks) {
    const std::string fonts = dir_.file("assets/fonts/");
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> placed;  // build font, name in the program folder
        const char* body_font;  // the atlas's first font ("ProggyClean" for the built-in one)
        const char* bold;
        const char* title;
    } cases[] = {
        {"none of the files", {}, "ProggyClean.ttf", "LatoLatin-Bold.ttf", "LatoLatin-Bold.ttf"},
        {"the Lato fallbacks",
         {{"LatoLatin-Regular.ttf", "LatoLatin-Regular.ttf"}, {"LatoLatin-Bold.ttf", "LatoLatin-Bold.ttf"}},
         "LatoLatin-Regular.ttf", "LatoLatin-Bold.ttf", "LatoLatin-Bold.ttf"},
        {"the interface's own files",
         {{"LatoLatin-Bold.ttf", "ui_body.ttf"}, {"LatoLatin-Regular.ttf", "ui_bold.ttf"},
          {"LatoLatin-Regular.ttf", "ui_title.ttf"}},
         "ui_body.ttf", "ui_bold.ttf", "ui_title.ttf"},
        {"no title file: the bold one", {{"LatoLatin-Regular.ttf", "ui_bold.ttf"}}, "ProggyClean.ttf", "ui_bold.ttf",
         "ui_bold.ttf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_.file("assets/fonts"));
        for (const auto& [from, as] : c.placed) place_font(from, as);
        std::string body, bold, title;
        bool bold_loaded = false;
        kvtest::launcher_loop_driver() = kvtest::LauncherLoopDriver{};
        kvtest::launcher_loop_driver().step = [&](LauncherPlatform*, LauncherModel* model, int) {
            body = ImGui::GetIO().Fonts->ConfigData[0].Name;
            bold = g_font_bold_path;
            title = g_font_title_path;
            bold_loaded = g_font_bold != nullptr;
            model->action = LAUNCHER_ACTION_CLOSE;
        };
        EXPECT_EQ(run_launcher(), RECOMP_LAUNCHER_CLOSED);
        EXPECT_EQ(body.rfind(c.body_font, 0), 0u) << body;
        EXPECT_EQ(bold, fonts + c.bold);
        EXPECT_EQ(title, fonts + c.title);
        EXPECT_EQ(bold_loaded, !c.placed.empty());
    }
}

// The colour font and a flag sheet beside the program, as the build and a
// user place them: the loop's log line names both, a text with an emoji
// makes its sprite, and the loop rebuilds the atlas with its glyph on the
// next frame; the flag comes from the sheet.
TEST_F(LauncherLoopDisplay, EmojiFontAndFlagSheetBesideTheProgram) {
    if (kvtest::in_child()) {
        place_font("NotoColorEmoji.ttf", "NotoColorEmoji.ttf");
        std::filesystem::create_directories(dir_.file("assets/img"));
        std::vector<std::uint8_t> sheet(26 * 4 * 26 * 4 * 4, 0);
        for (int y = 20 * 4; y < 21 * 4; ++y) {    // row U
            for (int x = 18 * 4; x < 19 * 4; ++x) {  // column S
                std::uint8_t* p = &sheet[(static_cast<size_t>(y) * 26 * 4 + x) * 4];
                p[0] = 0x10, p[1] = 0xE0, p[2] = 0x30, p[3] = 0xFF;
            }
        }
        kvtest::write_png(dir_.file("assets/img/flags.png"), kvtest::png_rgba(26 * 4, 26 * 4, sheet));
        std::string shown;
        bool glyphs = false, dirty_after = true;
        int flag_g = -1;
        kvtest::launcher_loop_driver().step = [&](LauncherPlatform*, LauncherModel* model, int frame) {
            if (frame == 1) {
                char out[64];
                emoji_display("gg \xF0\x9F\x98\x80 \xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", out, sizeof out);
                shown = out;
            }
            if (frame == 3) {
                ImFont* body = ImGui::GetIO().FontDefault;
                glyphs = body->FindGlyphNoFallback(0xE000) != nullptr && body->FindGlyphNoFallback(0xE001) != nullptr;
                dirty_after = g_emoji_atlas_dirty;
                if (g_emoji_sprites.size() == 2 && g_emoji_sprites[1].ok) flag_g = g_emoji_sprites[1].pixels[1];
                model->action = LAUNCHER_ACTION_CLOSE;
            }
        };
        EXPECT_EQ(run_launcher(), RECOMP_LAUNCHER_CLOSED);
        std::printf("shown=%s glyphs=%d dirty=%d flag_g=%d\n", shown == "gg \xEE\x80\x80 \xEE\x80\x81" ? "display" : "raw",
                    glyphs ? 1 : 0, dirty_after ? 1 : 0, flag_g);
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("LauncherLoopDisplay.EmojiFontAndFlagSheetBesideTheProgram", {});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("shown=display glyphs=1 dirty=0 flag_g=224"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[lyx] color emoji backend: freetype; flags: bundled sheet\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[lyx] no flag sheet"), std::string::npos) << r.err;
}

}  // namespace
