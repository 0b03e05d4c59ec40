// The front end's loop: Dear ImGui over the launcher window's OpenGL
// context, one pass per frame. Each pass decides whether the loop goes on,
// drains the events, polls the controllers, draws the page (or, while a
// launch job runs, only the preparing window), starts an armed launch job,
// renders, runs the script step and presents.
#include "launcher/ui/launcher_backend.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/core/launcher_boot_timing.h"
#include "launcher/core/recomp_emoji.h"
#include "launcher/core/recomp_emoji_flags.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/recomp_moderation.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/binding_capture.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launch_commit.h"
#include "launcher/ui/launcher_debug.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/settings_rows.h"
#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

namespace {

// The event wait of a pass that draws (about 60 frames a second), the wait
// of an idle pass, which draws nothing when no event comes, and how long
// frames go on after the last event.
constexpr int kFrameWaitMs = 16;
constexpr int kIdleWaitMs = 250;
constexpr i64 kSettleNs = 3'000'000'000;

// SDL's quit event, and the quit a Windows host posts with its own number.
constexpr Uint32 kHostQuitEvent = 0x7FFFFFF0;

// Views of the netplay screens: no background preparation there.
bool netplay_view(int view) { return view == 3 || view == 7 || view == 8 || view == 9; }

// Video drivers whose global mouse position matches the window's.
constexpr const char* kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

// The d-pad buttons the PlayStation's first four actions expect.
constexpr int kExpect[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                            SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

bool memcard_profile(const LauncherModel* model) {
    return model->profile != nullptr && model->profile->save_kind == LAUNCHER_SAVE_MEMCARDS;
}

// The three GL calls of a frame, from the window's context.
struct FrameGl {
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Clear)(GLbitfield) = nullptr;

    void load() {
        Viewport = reinterpret_cast<decltype(Viewport)>(SDL_GL_GetProcAddress("glViewport"));
        ClearColor = reinterpret_cast<decltype(ClearColor)>(SDL_GL_GetProcAddress("glClearColor"));
        Clear = reinterpret_cast<decltype(Clear)>(SDL_GL_GetProcAddress("glClear"));
    }
};

class WindowLoop {
public:
    WindowLoop(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme)
        : platform_(platform), model_(model), theme_(theme), prep_(std::make_unique<LauncherModPreparation>()) {}

    int run() {
        start_up();
        while (pass()) {
        }
        return shut_down();
    }

private:
    LauncherModCommitJob& job() { return *prep_; }
    const LauncherModCommitJob& job() const { return *prep_; }
    bool busy() const { return model_->job_running != 0; }
    bool quit() const { return platform_->quit_requested != 0; }

    void start_up() {
        s_launch_commit = prep_.get();
        launcher_boot_timing_mark("lyx:backend_run:begin");

        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        s_mod_binding_capture = ModBindingCapture{};
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.IniFilename = nullptr;
        s_pad_nav_armed = false;
        nav_always_ = korvane::platform::env_switch("LNG_NAV_ALWAYS", korvane::platform::env_rule::on_when_one_prefix);

        g_th = theme_;
        ImGui_ImplSDL2_InitForOpenGL(platform_->window, platform_->gl_context);
        ImGui_ImplOpenGL3_Init("#version 330");
        gl_.load();
        launcher_boot_timing_mark("lyx:imgui_gl_ready");

        launcher_pictures_load(model_);
        if (recomp_emoji_flags_load(asset("assets/img/flags.png").c_str()) == 0) {
            korvane::platform::log_line(
                korvane::platform::LogCategory::kLyx, korvane::platform::LogLevel::kInfo,
                "no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
        }
        launcher_boot_timing_mark("lyx:textures_loaded");

        fonts_ = launcher_resolve_fonts();
        launcher_debug_init();
        recomp_moderation_load(asset("").c_str());
        smoke_limit_ = launcher_smoke_frame_limit(korvane::platform::env_raw("LNG_SMOKE_FRAMES", korvane::platform::EnvEmpty::kIsUnset));
    }

    // One pass; false once the loop ends.
    bool pass() {
        // Loop control: an action, a quit or a pending close ends the loop
        // unless a launch job or a model job is still running.
        if (model_->action == LAUNCHER_ACTION_NONE && !quit() && prep_->close_when_done == 0) {
            if (job().running != 0 && !check_job()) return !loop_may_end();
        } else if (job().running != 0) {
            if (!check_job()) return !loop_may_end();
        } else if (!busy()) {
            return !loop_may_end();
        }

        if (smoke_limit_ > 0 && ++smoke_frames_ > smoke_limit_) {
            if (job().running != 0) {
                prep_->close_when_done = 1;
            } else {
                platform_->quit_requested = 1;
                smoke_ended_ = true;
                if (!busy()) return !loop_may_end();
            }
        }

        // While nothing moves or runs the loop sleeps in the event wait and
        // draws no frame; an event, a job, an animation or a timer brings
        // the frames back.
        const bool drawing = needs_frames();
        std::vector<SDL_Event> late;
        late.swap(late_keyups_);
        down_this_frame_.clear();
        for (SDL_Event& e : late) drain(e);
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, drawing ? kFrameWaitMs : kIdleWaitMs) != 0) {
            drain(event);
            while (SDL_PollEvent(&event) != 0) drain(event);
            settle_until_ns_ = korvane::platform::steady_ns() + kSettleNs;
        } else if (!drawing && late.empty()) {
            return true;
        }

        card_manager_ui::State& cards = card_manager_ui::state();
        if (job().running == 0 && quit() && memcard_profile(model_) && (cards.cards[0].dirty || cards.cards[1].dirty)) {
            platform_->quit_requested = 0;
            cards.open = true;
            cards.guard = card_manager_ui::Guard{card_manager_ui::kGuardExit, 0, {}, nullptr, false};
            card_manager_ui::continue_guard();
        }

        launcher_platform_refresh_metrics(platform_);
        if (!(platform_->scale == last_scale_) || g_emoji_atlas_dirty) {
            apply_scale(*theme_, platform_->scale, fonts_.body.c_str(), fonts_.japanese.c_str(),
                        fonts_.symbols.c_str(), fonts_.emoji.c_str());
            last_scale_ = platform_->scale;
            if (!presented_) launcher_boot_timing_mark("lyx:fonts_built");
        }

        if (job().running == 0) {
            g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, model_->gyro_offered != 0);
            launcher_binds_sync_psx_pad_sources(model_, g_pads, g_pad_count);
            launcher_binds_hydrate_snes_pad_names(model_, g_pads, g_pad_count);
            bind_dpad_directly();
        }

        ImGui_ImplOpenGL3_NewFrame();
        set_gamepad_navigation();
        ImGui_ImplSDL2_NewFrame();
        override_display();
        launcher_debug_apply_mouse(platform_->pointer_scale);
        ImGui::NewFrame();
        if (nav_always_) ImGui::GetCurrentContext()->NavDisableHighlight = false;

        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        if (job().running != 0) {
            if (prep_->close_when_done != 0 || quit()) job().request_cancel();
            draw_crt_background(viewport->Pos, viewport->Size);
            draw_preparing_window();
        } else if (busy()) {
            draw_setup_wizard_modal(model_, theme_);
        } else {
            draw_ui(model_, theme_, static_cast<float>(platform_->logical_width));
        }
        if (job().running == 0) card_manager_ui::draw(model_);
        ImGui::Render();

        if (job().running == 0 && model_->action == LAUNCHER_ACTION_NONE && !quit() &&
            launcher_model_rom_verified(model_) && !busy() && !netplay_view(model_->view) &&
            !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
            check_preparation();
        }
        start_armed_job();

        gl_.Viewport(0, 0, platform_->drawable_width, platform_->drawable_height);
        gl_.ClearColor(theme_->background.r, theme_->background.g, theme_->background.b, theme_->background.a);
        gl_.Clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

        if (job().running != 0) {
            if (launcher_debug_step_pending(platform_)) prep_->close_when_done = 1;
        } else if (busy()) {
            if (launcher_debug_step_pending(platform_)) platform_->quit_requested = 1;
        } else {
            launcher_debug_step(platform_, model_);
        }
        launcher_model_start_pending_mod_import(model_);
        launcher_platform_present(platform_);

        serve_card_file_request();
        if (cards.exit_ready) platform_->quit_requested = 1;
        if (!presented_) {
            presented_ = true;
            launcher_boot_timing_mark("lyx:first_swap");
        }
        return true;
    }

    // Whether the next pass draws a frame whatever the events: a running
    // job or script, a capture polling the controllers, a page that polls
    // the network, an item being edited, or the short time after an event in
    // which hover, focus and the interface's animations and timed notes
    // settle.
    bool needs_frames() const {
        if (!presented_ || smoke_limit_ > 0 || !late_keyups_.empty()) return true;
        if (job().running != 0 || busy() || model_->mod_import_pending != 0 || launcher_debug_active()) return true;
        if (model_->capture_active != 0 || model_->map_all_active != 0 || model_->hotkey_capture_active != 0 ||
            model_->camera_capture_active != 0 || s_automap_i >= 0 || s_mod_binding_capture.option_id != 0) {
            return true;
        }
        if (netplay_view(model_->view) || card_manager_ui::state().open || g_picker.open) return true;
        if (ImGui::IsAnyItemActive()) return true;
        return korvane::platform::steady_ns() < settle_until_ns_;
    }

    // A loop about to end on a close in resume mode commits the mod
    // selection first and resumes the game only when that worked; a failed
    // commit keeps the launcher open on the mods page with the reason
    // (except past the smoke-frame limit, which always ends the run).
    bool loop_may_end() {
        if (model_->action != LAUNCHER_ACTION_NONE || model_->opened_in_game == 0 || busy()) return true;
        if (mod_commit_launch(model_)) {
            model_->action = LAUNCHER_ACTION_PLAY;
            return true;
        }
        if (smoke_ended_) return true;
        platform_->quit_requested = 0;
        prep_->close_when_done = 0;
        launcher_model_set_view(model_, 4);
        return false;
    }

    // The launch job's result once its worker is done; false when the loop
    // is to end now.
    bool check_job() {
        if (!job().done.load(std::memory_order_acquire)) return true;
        if (job().thread.joinable()) job().thread.join();
        job().running = 0;
        if (prep_->close_when_done != 0 || quit()) {
            platform_->quit_requested = 1;
            return false;
        }
        const bool canceled = job().cancel.load(std::memory_order_acquire);
        if (canceled) safe_copy(prep_->prep_error, sizeof prep_->prep_error, "Preparation canceled.");
        if (canceled || job().ok == 0) {
            report_failure();
        } else if (!mod_commit_bios_still_verified(model_) && prep_->launch_after != 0) {
            // The committed mods leave a BIOS the game does not accept.
            copy_whole_chars(model_->mod_status_text, sizeof model_->mod_status_text, model_->bios_message);
            launcher_model_set_view(model_, 4);
        } else {
            model_->mod_status_text[0] = '\0';
            if (prep_->launch_after != 0) {
                model_->action = LAUNCHER_ACTION_PLAY;
                return false;
            }
        }
        return !(quit() || model_->action != LAUNCHER_ACTION_NONE);
    }

    void report_failure() {
        const char* text = prep_->prep_error[0] != '\0' ? prep_->prep_error : job().error_text;
        copy_whole_chars(model_->mod_status_text, sizeof model_->mod_status_text, text);
        launcher_model_set_view(model_, 4);
    }

    // The provider's preparation for the chosen image, ahead of PLAY (only
    // for a provider that offers it; this program's does not).
    void check_preparation() {
        const RecompLauncherCModProvider* p = model_->mod_provider;
        if (model_->opened_in_game != 0 || p == nullptr || p->background_commit == 0 || p->commit == nullptr ||
            p->prepare == nullptr || p->content_revision == nullptr) {
            return;
        }
        const char* path = launcher_model_effective_rom_path(model_);
        if (path[0] == '\0') return;
        const bool same_pair = prep_->observing != 0 && prep_->provider == p && prep_->observed_path == path;
        if (same_pair && prep_->raised != 0) return;
        std::uint64_t revision = 0;
        if (!prep_->read_revision(p->user_data, p->content_revision, &revision)) {
            prep_->observe(p, path, 0);
            prep_->raised = 1;
            report_failure();
            return;
        }
        if (same_pair && prep_->observed_revision == revision) return;
        if (!prep_->observe(p, path, revision)) {
            report_failure();
            return;
        }
        switch (prep_->request(p, path, false)) {
            case 1: model_->mod_status_text[0] = '\0'; break;
            case 2: break;  // armed: started below in this pass
            default: report_failure(); break;
        }
    }

    void start_armed_job() {
        if (job().start_pending == 0) return;
        if (quit()) prep_->close_when_done = 1;
        job().start();
    }

    // Dear ImGui 1.86 reads each key's state once a frame, so a key pressed
    // and released between two frames would never be seen down: such a
    // release is handled at the start of the next frame.
    void drain(SDL_Event& e) {
        if (e.type == SDL_KEYDOWN) {
            down_this_frame_.push_back(e.key.keysym.scancode);
        } else if (e.type == SDL_KEYUP && std::find(down_this_frame_.begin(), down_this_frame_.end(),
                                                    e.key.keysym.scancode) != down_this_frame_.end()) {
            late_keyups_.push_back(e);
            return;
        }
        handle(e);
    }

    void handle(SDL_Event& e) {
        const float factor = platform_->pointer_scale;
        if (factor != 1.0f) {
            if (e.type == SDL_MOUSEMOTION) {
                e.motion.x = static_cast<Sint32>(static_cast<float>(e.motion.x) / factor);
                e.motion.y = static_cast<Sint32>(static_cast<float>(e.motion.y) / factor);
                e.motion.xrel = static_cast<Sint32>(static_cast<float>(e.motion.xrel) / factor);
                e.motion.yrel = static_cast<Sint32>(static_cast<float>(e.motion.yrel) / factor);
            } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                e.button.x = static_cast<Sint32>(static_cast<float>(e.button.x) / factor);
                e.button.y = static_cast<Sint32>(static_cast<float>(e.button.y) / factor);
            }
        }
        if (e.type == SDL_QUIT || e.type == kHostQuitEvent) {
            if (job().running != 0) {
                prep_->close_when_done = 1;
                ImGui_ImplSDL2_ProcessEvent(&e);
                return;
            }
            platform_->quit_requested = 1;
        } else if (job().running != 0) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            return;
        } else if (s_mod_binding_capture.option_id != 0 && capture_mod_binding(e)) {
            return;
        }
        // Losing the keyboard ends a binding capture without a result.
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            s_mod_binding_capture = ModBindingCapture{};
        }
        if (try_capture(model_, e)) return;
        if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) s_pad_nav_armed = true;
        ImGui_ImplSDL2_ProcessEvent(&e);
    }

    // The mod key-binding widget's capture; true when the event is consumed.
    static bool capture_mod_binding(const SDL_Event& e) {
        ModBindingCapture& cap = s_mod_binding_capture;
        // A capture whose control was not drawn in the last frame (its page
        // was left) has ended: the event goes on as usual.
        if (ImGui::GetFrameCount() - cap.frame > 1) {
            cap = ModBindingCapture{};
            return false;
        }
        switch (e.type) {
            case SDL_KEYDOWN: {
                if (e.key.repeat != 0) return false;
                const int code = e.key.keysym.scancode;
                if (code == SDL_SCANCODE_ESCAPE) {
                    cap = ModBindingCapture{};
                } else if (code >= 1 && code <= 511) {
                    cap.token = "key:" + std::to_string(code);
                }
                return true;
            }
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button >= 1 && e.button.button <= 5) cap.token = "mouse:" + std::to_string(e.button.button);
                return true;
            case SDL_MOUSEWHEEL:
                if (cap.wheel_allowed && e.wheel.y != 0) {
                    const int amount = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                    cap.token = amount > 0 ? "wheel:up" : "wheel:down";
                }
                return true;
            case SDL_KEYUP:
            case SDL_MOUSEBUTTONUP:
                return true;
            default:
                return false;
        }
    }

    void set_gamepad_navigation() {
        ImGuiIO& io = ImGui::GetIO();
        const bool capturing = model_->capture_active != 0 || model_->hotkey_capture_active != 0 ||
                               model_->camera_capture_active != 0 || s_automap_i >= 0;
        if (s_pad_nav_armed && job().running == 0 && !capturing) {
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        } else {
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        }
    }

    // Where window pixels and interface units differ, ImGui lays out in
    // logical units: the display is the logical size, and the pointer comes
    // from the global mouse position divided by the factor.
    void override_display() {
        SDL_Window* window = platform_->window;
        const bool minimized = window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
        const LauncherDisplaySize size = launcher_display_size(*platform_, minimized);
        if (!size.apply) return;
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(size.width, size.height);
        if (minimized) return;
        io.DisplayFramebufferScale = ImVec2(size.framebuffer_scale, size.framebuffer_scale);
        const float factor = platform_->pointer_scale;
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool listed = driver != nullptr && std::any_of(std::begin(kWhitelist), std::end(kWhitelist), [&](const char* w) {
                                return std::strncmp(driver, w, std::strlen(w)) == 0;
                            });
        if (listed && SDL_GetKeyboardFocus() == window) {
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(window, &wx, &wy);
            io.MousePos = ImVec2(static_cast<float>(gx - wx) / factor, static_cast<float>(gy - wy) / factor);
        }
    }

    // The PlayStation's d-pad actions bind the d-pad button straight from
    // the controller's state, which its capture cannot tell apart otherwise.
    void bind_dpad_directly() {
        const LauncherSystemProfile* profile = model_->profile;
        if (profile == nullptr || profile->id == nullptr || std::strcmp(profile->id, "psx") != 0) return;
        if (model_->capture_active == 0 || model_->capture_pad == 0) return;
        const int tab = std::clamp<int>(model_->config_player, 0, LAUNCHER_MAX_PLAYERS - 1);
        const std::int32_t pad = model_->pad_device_index[tab];
        if (pad == 0) return;
        if (model_->map_all_pad != 0) {  // waiting for the controller to come to rest
            if (launcher_input_gamepad_at_rest(pad)) model_->map_all_pad = 0;
            return;
        }
        const int slot = model_->capture_button;
        if (slot < 0 || slot > 3) return;
        const int button = kExpect[slot];
        if ((launcher_input_gamepad_button_mask(pad) & (1u << button)) == 0) return;
        launcher_binds_set_pad_button(model_, tab + 1, slot, 1, button, 0);
        if (model_->map_all_active != 0) {
            launcher_model_map_all_advance(model_);
        } else {
            launcher_model_cancel_capture(model_);
        }
    }

    void draw_preparing_window() {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_color(theme_->background));
        constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
        if (ImGui::Begin("Preparing game##launch_commit", nullptr, kFlags)) {
            float progress = -1.0f;
            std::string text;
            {
                std::lock_guard<std::mutex> hold(job().lock);
                progress = job().progress;
                text = job().progress_text;
            }
            korvane_launcher_ui::text_plain(tr("Preparing your game..."));
            korvane_launcher_ui::progress_bar(progress, ImVec2(-1.0f, 12.0f));
            if (!text.empty()) {
                ImGui::PushTextWrapPos(0.0f);
                korvane_launcher_ui::text_plain(text.c_str());
                ImGui::PopTextWrapPos();
            }
            ImGui::PushTextWrapPos(0.0f);
            korvane_launcher_ui::text_plain(prep_->close_when_done != 0
                                                ? tr("Closing when preparation finishes.")
                                                : tr("Checking and preparing your selected content. Please wait."));
            ImGui::PopTextWrapPos();
            if (job().commit_with_progress != nullptr) {
                if (!job().cancel.load(std::memory_order_acquire)) {
                    if (ImGui::Button(tr("Cancel"))) job().request_cancel();
                } else {
                    korvane_launcher_ui::text_plain(tr("Canceling preparation..."));
                }
            }
        }
        ImGui::End();
        ImGui::PopStyleColor();
    }

    // The memory-card manager's file dialog, shown between frames.
    void serve_card_file_request() {
        if (job().running != 0 || !memcard_profile(model_)) return;
        card_manager_ui::serve_pick(model_);
    }

    int shut_down() {
        launcher_boot_timing_mark("lyx:action_requested");
        card_manager_ui::shutdown();
        launcher_input_shutdown();
        launcher_boot_timing_mark("lyx:input_closed");
        artwork_gallery_release(g_artwork, kGlCoverTextures);
        launcher_pictures_free();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(context_);
        g_font_bold = g_font_title = nullptr;
        g_th = nullptr;
        launcher_boot_timing_mark("lyx:backend_closed");

        if (model_->action == LAUNCHER_ACTION_NONE && !busy()) model_->action = LAUNCHER_ACTION_CLOSE;
        int result = model_->action;
        if (busy()) {
            model_->action = LAUNCHER_ACTION_NONE;
            result = 0;
        } else if (result == LAUNCHER_ACTION_PLAY || result == LAUNCHER_ACTION_RELAUNCH) {
            launcher_binds_prepare_psx_launch(model_, g_pads, g_pad_count);
        }

        launcher_debug_end(model_, result);
        s_launch_commit = nullptr;
        job().request_cancel();
        if (job().thread.joinable()) job().thread.join();
        prep_.reset();
        return result;
    }

    LauncherPlatform* platform_;
    LauncherModel* model_;
    const LauncherTheme* theme_;
    std::unique_ptr<LauncherModPreparation> prep_;
    ImGuiContext* context_ = nullptr;
    FrameGl gl_;
    LauncherFontFiles fonts_;
    bool nav_always_ = false;
    bool presented_ = false;
    float last_scale_ = 0.0f;
    int smoke_limit_ = 0;
    int smoke_frames_ = 0;
    bool smoke_ended_ = false;
    std::vector<SDL_Event> late_keyups_;
    std::vector<SDL_Scancode> down_this_frame_;
    i64 settle_until_ns_ = 0;
};

int (*g_launcher_backend_run_seam)(LauncherPlatform*, LauncherModel*, const LauncherTheme*) = nullptr;

}  // namespace

void set_launcher_backend_run(int (*run)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme)) {
    g_launcher_backend_run_seam = run;
}

extern "C" int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    if (g_launcher_backend_run_seam != nullptr) return g_launcher_backend_run_seam(platform, model, theme);
    if (platform == nullptr || model == nullptr || theme == nullptr) return LAUNCHER_ACTION_CLOSE;
    return WindowLoop(platform, model, theme).run();
}

extern "C" const char* launcher_backend_name(void) { return "Dear ImGui"; }
