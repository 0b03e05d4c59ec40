// The launcher's pages in its real window (run under xvfb-run, with Mesa's
// software GL): the window platform's SDL window and OpenGL 3.3 context,
// Dear ImGui's SDL2 and OpenGL 3 back-ends, this game's theme, frames of
// draw_ui driven by events pushed through SDL, each frame read back with
// glReadPixels before the swap.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <sys/stat.h>
#include <zip.h>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_system_profile.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/core/recomp_moderation.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_page_text.h"
#include "launcher/ui/netplay_pages.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_runtime.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/ui/launcher_backend.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "launcher/ui/launcher_pages.h"
#include "machine/core/sha1.h"
#include "src/platform/dynlib.h"
#include "tests/support/card_test_service.h"
#include "tests/support/netplay_test_client.h"
#include "tests/launcher/emoji_font_dir.h"
#include "tests/support/test_support.h"
#include "src/runtime/mods/text_cells.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <filesystem>

namespace {

void keep_ui_gl_driver_loaded() {
    static void* const driver = korvane::platform::library_open("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", nullptr);
    (void)driver;
}

struct Rgb {
    int r, g, b;
};

Rgb rgb_of(const LauncherColor& c) {
    return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
            static_cast<int>(std::lround(c.b * 255))};
}

bool near_rgb(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string rgb_text(Rgb c) { return std::to_string(c.r) + "/" + std::to_string(c.g) + "/" + std::to_string(c.b); }

class LauncherUiDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        keep_ui_gl_driver_loaded();
        unsetenv("SDL_VIDEODRIVER");
        launcher_platform_set_quit_sdl(true);
        ASSERT_TRUE(launcher_platform_open(&platform_, "Sunvault launcher", 1100, 880));
        ASSERT_TRUE(read_pixels_ = reinterpret_cast<decltype(read_pixels_)>(SDL_GL_GetProcAddress("glReadPixels")));
        viewport_ = reinterpret_cast<decltype(viewport_)>(SDL_GL_GetProcAddress("glViewport"));
        clear_color_ = reinterpret_cast<decltype(clear_color_)>(SDL_GL_GetProcAddress("glClearColor"));
        clear_ = reinterpret_cast<decltype(clear_)>(SDL_GL_GetProcAddress("glClear"));
        ASSERT_TRUE(viewport_ && clear_color_ && clear_);

        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(platform_.window, platform_.gl_context));
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));

        korvane::RunOptions record;
        sunvault_fill_launch_record(record);
        launcher_theme_by_name(&theme_, record.launcher_theme);
        g_th = &theme_;
        g_backdrop = LauncherTexture{};
        const std::string fonts = KV_LAUNCHER_FONT_DIR;
        g_font_bold_path = fonts + "/LatoLatin-Bold.ttf";
        g_font_title_path = fonts + "/LatoLatin-Bold.ttf";
        apply_scale(theme_, platform_.scale, (fonts + "/LatoLatin-Regular.ttf").c_str(), nullptr,
                    (fonts + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
        *model_ = LauncherModel{};
        model_->profile = &kSystemProfileGba;
        model_->title = "Brindle and the Sunken Vault";
        model_->subtitle = "Brindle and the Sunken Vault, recompiled for PC";
        s_ul_x = -1.0f;
        g_desc_view = -1;
    }

    void TearDown() override {
        if (context_ != nullptr) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext(context_);
        }
        g_th = nullptr;
        g_font_bold = g_font_title = nullptr;
        g_font_bold_path.clear();
        g_font_title_path.clear();
        launcher_platform_close(&platform_);
    }

    // One frame: events through the SDL back-end, draw_ui at the logical
    // width (or `draw` when given), the picture read back before the swap.
    void frame(const std::function<void()>& draw = {}) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        launcher_platform_refresh_metrics(&platform_);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        if (draw) {
            draw();
        } else {
            draw_ui(model_.get(), &theme_, static_cast<float>(platform_.logical_width));
        }
        ImGui::Render();
        viewport_(0, 0, platform_.drawable_width, platform_.drawable_height);
        clear_color_(0.0f, 0.0f, 0.0f, 1.0f);
        clear_(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        pixels_.assign(static_cast<size_t>(platform_.drawable_width) * platform_.drawable_height * 4, 0);
        read_pixels_(0, 0, platform_.drawable_width, platform_.drawable_height, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels_.data());
        launcher_platform_present(&platform_);
    }

    // The last frame's pixel at window coordinates (top-left origin).
    Rgb pixel(int x, int y) const {
        const int row = platform_.drawable_height - 1 - y;
        const unsigned char* p = pixels_.data() + (static_cast<size_t>(row) * platform_.drawable_width + x) * 4;
        return {p[0], p[1], p[2]};
    }

    // Dear ImGui 1.86's SDL back-end reads the pointer's position from the
    // X server and takes the buttons from the events it is given: the
    // pointer is moved there, then the button events are pushed.
    void push_click(int x, int y, const std::function<void()>& draw = {}) {
        SDL_WarpMouseInWindow(platform_.window, x, y);
        for (int i = 0; i < 3; ++i) frame(draw);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(platform_.window);
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
        frame(draw);
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event b{};
            b.type = type;
            b.button.windowID = SDL_GetWindowID(platform_.window);
            b.button.button = SDL_BUTTON_LEFT;
            b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            b.button.clicks = 1;
            b.button.x = x;
            b.button.y = y;
            SDL_PushEvent(&b);
            frame(draw);
        }
    }

    // The pointer moved to the window's top-left corner, over no control.
    void park_pointer(const std::function<void()>& draw = {}) {
        SDL_WarpMouseInWindow(platform_.window, 2, 2);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(platform_.window);
        e.motion.x = e.motion.y = 2;
        SDL_PushEvent(&e);
        frame(draw);
    }

    void resize(int w, int h) {
        SDL_SetWindowSize(platform_.window, w, h);
        for (int i = 0; i < 3; ++i) frame();  // the size reaches SDL, ImGui and the auto-sized regions
        ASSERT_EQ(platform_.logical_width, w);
    }

    LauncherPlatform platform_{};
    ImGuiContext* context_ = nullptr;
    LauncherTheme theme_{};
    std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
    std::vector<unsigned char> pixels_;
    void(APIENTRY* read_pixels_)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void(APIENTRY* viewport_)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* clear_color_)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* clear_)(GLbitfield) = nullptr;
};

TEST_F(LauncherUiDisplay, BackgroundTabsAndTheDashboardColumn) {
    ASSERT_FLOAT_EQ(platform_.scale, 1.0f) << "Xvfb's screen is at 96 DPI";
    for (int i = 0; i < 60; ++i) frame();  // the window's size settles, and the underline with it
    const int w = platform_.drawable_width, h = platform_.drawable_height;

    // The theme's background outside the panels: the bottom edge of the
    // lower gradient, and below the top glow on the upper one.
    const Rgb background = rgb_of(theme_.background);
    EXPECT_TRUE(near_rgb(pixel(5, h - 1), background, 3)) << rgb_text(pixel(5, h - 1));
    EXPECT_TRUE(near_rgb(pixel(w - 5, h - 1), background, 3)) << rgb_text(pixel(w - 5, h - 1));

    // The active tab's underline: under PLAY, then under SETTINGS once clicked.
    const Rgb accent = rgb_of(theme_.accent);
    const int underline_y = static_cast<int>(theme_.spacing_lg + 6.0f + 38.0f);
    const int play_mid = static_cast<int>(s_ul_x + s_ul_w * 0.5f);
    const int play_x = static_cast<int>(s_ul_x);
    EXPECT_TRUE(near_rgb(pixel(play_mid, underline_y), accent, 8)) << rgb_text(pixel(play_mid, underline_y));
    const int settings_mid = static_cast<int>(s_ul_x + s_ul_w + 30.0f + 20.0f);  // inside the next label
    EXPECT_FALSE(near_rgb(pixel(settings_mid, underline_y), accent, 40));
    push_click(settings_mid, underline_y - 20);
    EXPECT_EQ(model_->view, 1);
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_GT(s_ul_x, play_x + 20.0f);
    EXPECT_TRUE(near_rgb(pixel(static_cast<int>(s_ul_x + s_ul_w * 0.5f), underline_y), accent, 8));
    EXPECT_FALSE(near_rgb(pixel(play_mid, underline_y), accent, 40)) << "the underline left PLAY";

    // The dashboard: at 820 the game card's column ends 400 pixels in; at 819
    // the card spans the page.
    push_click(play_mid, underline_y - 20);
    ASSERT_EQ(model_->view, 0);
    const Rgb border = rgb_of(theme_.border);
    const int edge = static_cast<int>(theme_.spacing_lg) + 399;
    const int probe_y = h / 2;
    resize(820, 700);
    EXPECT_TRUE(near_rgb(pixel(edge, probe_y), border, 24)) << rgb_text(pixel(edge, probe_y));
    EXPECT_FALSE(near_rgb(pixel(edge + 4, probe_y), border, 24)) << rgb_text(pixel(edge + 4, probe_y));
    resize(819, 700);
    EXPECT_FALSE(near_rgb(pixel(edge, probe_y), border, 24)) << rgb_text(pixel(edge, probe_y));
}

// A provider that commits at once and counts its commits.
int g_display_commits = 0;
RecompLauncherCModProvider display_provider() {
    RecompLauncherCModProvider p{};
    p.commit = [](void*, const char*) {
        ++g_display_commits;
        return 1;
    };
    return p;
}

// The settings page of this game's profile (a display panel with its
// optional rows beside the audio panel) at the width a fresh launcher opens
// with under a window manager, at its default size, at the smallest it fits
// itself to and narrower: the AUDIO panel holds its VOLUME row, and the
// SCANLINES checkbox stands in the control column with the other checkboxes;
// at every size the title keeps clear of the tabs.
TEST_F(LauncherUiDisplay, SettingsPageLaysOutAtTheLauncherSizes) {
    model_->view = 1;
    model_->scanlines_offered = 1;
    model_->integer_scale_offered = 1;
    model_->assist_offered = 1;
    const Rgb text = rgb_of(theme_.text), control = rgb_of(theme_.control);
    // The left end of the first control-coloured run on the row of `label`,
    // right of the label's start; -1 when none.
    const auto control_x = [&](const char* label) {
        const kvtest::DrawnText at = kvtest::find_drawn_text(label);
        if (!at.found) return -1;
        const int y = static_cast<int>(at.pos.y) + 6;
        for (int x = static_cast<int>(at.pos.x); x < platform_.drawable_width; ++x) {
            if (near_rgb(pixel(x, y), control, 6)) return x;
        }
        return -1;
    };
    const struct {
        int width, height;
        bool volume_shown;  // a narrow page shows the audio panel below, out of view
    } sizes[] = {{1600, 900, true}, {1100, 880, true}, {820, 600, false}, {640, 600, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        resize(size.width, size.height);
        park_pointer();
        for (int i = 0; i < 6; ++i) frame();  // the panels' heights settle
        if (size.volume_shown) {
            const kvtest::DrawnText volume = kvtest::find_drawn_text("VOLUME");
            ASSERT_TRUE(volume.found) << "the audio panel holds its VOLUME row";
            bool drawn = false;
            for (int dy = 0; dy < 16 && !drawn; ++dy)
                for (int dx = 0; dx < 40 && !drawn; ++dx)
                    drawn = near_rgb(pixel(static_cast<int>(volume.pos.x) + dx, static_cast<int>(volume.pos.y) + dy),
                                     text, 40);
            EXPECT_TRUE(drawn) << "VOLUME is on the screen";
            const int integer = control_x("INTEGER SCALING"), scanlines = control_x("SCANLINES");
            ASSERT_GT(integer, 0);
            EXPECT_NEAR(scanlines, integer, 2) << "SCANLINES' checkbox in the control column";
        }
        // No pixel of the title (in the accent colour) where the first tab's
        // label stands.
        const kvtest::DrawnText play = kvtest::find_drawn_text("PLAY");
        ASSERT_TRUE(play.found);
        int title_pixels = 0;
        for (int y = static_cast<int>(play.pos.y); y < static_cast<int>(play.pos.y) + 14; ++y)
            for (int x = static_cast<int>(play.pos.x) - 3; x < static_cast<int>(play.pos.x) + 40; ++x)
                title_pixels += near_rgb(pixel(x, y), rgb_of(theme_.accent), 30);
        EXPECT_EQ(title_pixels, 0) << "the title keeps clear of the tabs";
    }
}

TEST_F(LauncherUiDisplay, PlayGlowsInTheAccentWhenItCanStartAndFadesWhenItCannot) {
    ASSERT_FLOAT_EQ(platform_.scale, 1.0f);
    const RecompLauncherCModProvider provider = display_provider();
    model_->mod_provider = &provider;
    const Rgb accent = rgb_of(theme_.accent);
    Rgb lit{0, 0, 0};  // PLAY's body while it can start
    for (const bool verified : {true, false}) {
        SCOPED_TRACE(verified ? "verified ROM" : "no ROM");
        g_display_commits = 0;
        model_->action = LAUNCHER_ACTION_NONE;
        model_->rom_selected = verified ? 1 : 0;
        std::snprintf(model_->rom_path, sizeof model_->rom_path, "%s", verified ? "/games/brindle.gba" : "");
        std::snprintf(model_->rom_size_text, sizeof model_->rom_size_text, "%s", verified ? "8 MiB" : "--");
        model_->rom_verdict = verified ? LAUNCHER_ROM_VERIFIED : LAUNCHER_ROM_NOT_JUDGED;
        SDL_WarpMouseInWindow(platform_.window, 5, 5);  // no hover glow, no tooltip
        for (int i = 0; i < 10; ++i) frame();

        // PLAY ends at the window's right padding; the footer is the 92
        // pixels the frame leaves below the body (less the item spacing).
        const ImGuiStyle& style = ImGui::GetStyle();
        const int right = platform_.drawable_width - static_cast<int>(style.WindowPadding.x);
        const float footer_top = static_cast<float>(platform_.drawable_height) - style.WindowPadding.y - 92.0f +
                                 style.ItemSpacing.y;
        const int top = static_cast<int>(footer_top + 1.5f + 22.25f);
        const Rgb body = pixel(right - 200, top + 4);  // inside the body, above the label
        if (verified) {
            EXPECT_TRUE(near_rgb(body, accent, 24)) << rgb_text(body);
            lit = body;
        } else {
            // Faded by Dear ImGui's disabled alpha, layer by layer: clearly
            // darker than the lit button.
            EXPECT_FALSE(near_rgb(body, lit, 20)) << rgb_text(body) << " against " << rgb_text(lit);
            EXPECT_LE(body.r * 10, lit.r * 9) << rgb_text(body) << " against " << rgb_text(lit);
            EXPECT_LE(body.g * 10, lit.g * 9) << rgb_text(body) << " against " << rgb_text(lit);
        }
        // Outside the glow the footer shows the backdrop again.
        EXPECT_FALSE(near_rgb(pixel(right - 230, top + 23), accent, 60)) << rgb_text(pixel(right - 230, top + 23));

        push_click(right - 105, top + 23);
        EXPECT_EQ(g_display_commits, verified ? 1 : 0);
        EXPECT_EQ(model_->action, verified ? LAUNCHER_ACTION_PLAY : LAUNCHER_ACTION_NONE);
    }
    model_->mod_provider = nullptr;
}

}  // namespace

// The built-in browser in the launcher's modal: with no desktop dialog on
// PATH, the game-image request opens it on the chosen image's folder; a click
// on a listed file and one on the confirm button hand over that file.
TEST_F(LauncherUiDisplay, TheBuiltInBrowserPicksAListedGameImage) {
    kvtest::TempDir dir;
    for (const char* name : {"a_first.gba", "b_second.gba", "notes.txt"}) {
        std::FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", "/nonexistent", 1);  // no zenity, no kdialog
    setenv("RECOMP_DISC_HINT", dir.file("b_second.gba").c_str(), 1);
    std::string picked = "(none)";
    const char* patterns[] = {"*.gba"};
    PickRequest request = rom_pick_request(model_.get(), "", patterns, 1, "Game Boy Advance ROM (.gba)", false);
    request.on_pick = [&](const char* p) { picked = p != nullptr ? p : "(null)"; };
    ui_pick(model_.get(), std::move(request));
    unsetenv("RECOMP_DISC_HINT");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.folder, dir.path().c_str());
    EXPECT_STREQ(g_picker.selected, dir.file("b_second.gba").c_str());
    for (int i = 0; i < 30; ++i) frame();

    ImGuiWindow* modal = ImGui::FindWindowByName("##builtin_picker_modal");
    ImGuiWindow* entries = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, "##builtin_picker_entries") != nullptr) entries = w;
    ASSERT_TRUE(modal != nullptr && entries != nullptr);
    const float row_h = ImGui::GetTextLineHeightWithSpacing();
    const int row_x = static_cast<int>(entries->Pos.x + 60);
    const auto row_y = [&](int i) { return static_cast<int>(entries->Pos.y + entries->WindowPadding.y + row_h * (i + 0.5f)); };
    // The listing's read-back: two .gba rows, the hinted one highlighted, the
    // empty area below them plain.
    const Rgb empty = pixel(row_x + 200, row_y(6));
    const Rgb second = pixel(static_cast<int>(entries->Pos.x + entries->Size.x - 30), row_y(1));
    const Rgb first = pixel(static_cast<int>(entries->Pos.x + entries->Size.x - 30), row_y(0));
    EXPECT_FALSE(near_rgb(second, empty, 6)) << rgb_text(second) << " vs " << rgb_text(empty);
    EXPECT_TRUE(near_rgb(first, empty, 6)) << rgb_text(first);

    push_click(row_x, row_y(0));
    EXPECT_STREQ(g_picker.selected, dir.file("a_first.gba").c_str());
    for (int i = 0; i < 3; ++i) frame();
    const Rgb first_now = pixel(static_cast<int>(entries->Pos.x + entries->Size.x - 30), row_y(0));
    EXPECT_FALSE(near_rgb(first_now, empty, 6)) << rgb_text(first_now);

    // The confirm button is the first on the modal's last line.
    const ImGuiStyle& style = ImGui::GetStyle();
    push_click(static_cast<int>(modal->Pos.x + style.WindowPadding.x + 90),
               static_cast<int>(modal->Pos.y + modal->Size.y - style.WindowPadding.y - 17));
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(picked, dir.file("a_first.gba"));
    EXPECT_FALSE(g_picker.open);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(ImGui::FindWindowByName("##builtin_picker_modal")->Active, false);
}

namespace {
// A solid red uncompressed TGA, rows from the top.
void write_red_tga(const std::string& path, int w, int h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(w), 0,
                                      static_cast<unsigned char>(h), 0, 24, 0x20};
    std::fwrite(header, 1, sizeof header, f);
    for (int i = 0; i < w * h; ++i) std::fwrite("\x00\x00\xff", 1, 3, f);  // BGR
    std::fclose(f);
}
}  // namespace

TEST_F(LauncherUiDisplay, GameCardShowsTheBoxArtAndBrowsesWithTheBuiltInPicker) {
    kvtest::TempDir dir;
    write_red_tga(dir.file("boxart.tga"), 40, 60);
    ASSERT_NE(launcher_texture_load(&g_boxart, dir.file("boxart.tga").c_str()), nullptr);
    ASSERT_EQ(g_boxart.width, 40);
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", "/nonexistent", 1);  // no zenity, no kdialog
    g_native_picker_failed = false;
    std::strcpy(model_->rom_file_name, "(none)");
    resize(1100, 1000);  // tall enough for the capped picture and every button
    for (int i = 0; i < 30; ++i) frame();

    ImGuiWindow* card = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow != nullptr && w->WasActive && std::strstr(w->Name, "/game_") != nullptr) card = w;
    ASSERT_NE(card, nullptr);
    // The picture: 368 high (the window is tall), as wide as its shape gives,
    // centred at the card's top.
    const float top = card->Pos.y + card->WindowPadding.y;
    const float cx = card->Pos.x + card->Size.x * 0.5f;
    const Rgb red{255, 0, 0};
    const Rgb inside = pixel(static_cast<int>(cx), static_cast<int>(top + 184));
    EXPECT_TRUE(near_rgb(inside, red, 8)) << rgb_text(inside);
    const float half_w = 368.0f / 60.0f * 40.0f * 0.5f;
    const Rgb beside = pixel(static_cast<int>(cx + half_w + 6), static_cast<int>(top + 184));
    EXPECT_FALSE(near_rgb(beside, red, 60)) << rgb_text(beside);
    const Rgb below = pixel(static_cast<int>(cx), static_cast<int>(top + 368 + 4));
    EXPECT_FALSE(near_rgb(below, red, 60)) << rgb_text(below);

    // Without a desktop dialog the built-in browse button is the card's last
    // item; it opens the browser, whose pick becomes the chosen image.
    ASSERT_LE(card->DC.CursorMaxPos.y, card->InnerRect.Max.y);
    push_click(static_cast<int>(cx), static_cast<int>(card->DC.CursorMaxPos.y - 14));
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select ROM");
    std::FILE* f = std::fopen(dir.file("other.gba").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not this game", f);
    std::fclose(f);
    builtin_picker_finish(dir.file("other.gba").c_str());
    EXPECT_STREQ(model_->rom_file_name, "other.gba");
    EXPECT_EQ(std::string(launcher_model_rom_path(model_.get())), dir.file("other.gba"));
    for (int i = 0; i < 3; ++i) frame();
    launcher_texture_free(&g_boxart);
}

// A host's netplay client puts NETPLAY beside PLAY and changes nothing else
// on the dashboard, whatever the client answers; NETPLAY opens the netplay
// mode page, and every netplay page draws over the table whose slots are all
// missing without calling through one.
TEST_F(LauncherUiDisplay, ANetplayClientAddsNetplayBesidePlayAndItsPagesNeedNoSlot) {
    ASSERT_FLOAT_EQ(platform_.scale, 1.0f);
    for (int i = 0; i < 30; ++i) frame();
    const std::vector<unsigned char> alone = pixels_;
    const int w = platform_.drawable_width, h = platform_.drawable_height;
    const auto differs = [&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int x, int y) {
        const size_t at = (static_cast<size_t>(h - 1 - y) * w + x) * 4;
        return std::memcmp(&a[at], &b[at], 3) != 0;
    };

    // The lobby browser keeps its settings file in the working folder: one
    // of the test's. A player with a name is not offered the name modal.
    kvtest::TempDir folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    safe_copy(model_->settings.netplay_name, sizeof model_->settings.netplay_name, "Tester");

    // With every slot missing: what changed is one box in the footer row.
    kvtest::NetplayTestClient client;
    const RecompLauncherCNetplayCallbacks none = kvtest::netplay_null_table(&client);
    model_->netplay = &none;
    model_->netplay_enabled = 1;
    for (int i = 0; i < 3; ++i) frame();
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!differs(pixels_, alone, x, y)) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, 0) << "no NETPLAY button";
    EXPECT_GT(top, h * 3 / 4) << top;
    EXPECT_GT(left, w / 2) << left;
    EXPECT_GE(right - left, 80);
    EXPECT_LE(bottom - top, 60);
    const std::vector<unsigned char> with_button = pixels_;

    for (const RecompLauncherCNetplayCallbacks* table : {&none, client.table()}) {
        SCOPED_TRACE(table == &none ? "every slot missing" : "the test client");
        launcher_model_set_view(model_.get(), 0);
        model_->netplay = table;
        park_pointer();
        for (int i = 0; i < 3; ++i) frame();
        int changed = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) changed += differs(pixels_, with_button, x, y) ? 1 : 0;
        }
        EXPECT_EQ(changed, 0) << "the client's answers do not change the button";

        push_click((left + right) / 2, (top + bottom) / 2);
        EXPECT_EQ(model_->view, 8) << "NETPLAY opens the mode page";
        for (const int view : {8, 3, 7, 9, 0}) {
            launcher_model_set_view(model_.get(), view);
            for (int i = 0; i < 2; ++i) frame();
        }
    }
    std::filesystem::current_path(before);
}

namespace {

// A package archive as the mod tool writes it: a ZIP file with the manifest.
void write_mods_archive(const std::string& path, const std::string& manifest) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr) << error;
    zip_source_t* source = zip_source_buffer(z, manifest.data(), manifest.size(), 0);
    ASSERT_GE(zip_file_add(z, "manifest.toml", source, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(z);
    ASSERT_EQ(zip_close(z), 0);
}

// The number of pixels of the last frame in the rectangle that are near
// `colour`.
int count_near(const std::function<Rgb(int, int)>& at, ImVec2 min, ImVec2 max, Rgb colour, int tolerance) {
    int n = 0;
    for (int y = static_cast<int>(min.y); y < static_cast<int>(max.y); ++y) {
        for (int x = static_cast<int>(min.x); x < static_cast<int>(max.x); ++x) n += near_rgb(at(x, y), colour, tolerance);
    }
    return n;
}

}  // namespace

namespace {

// The controller page's source combo in the window, with two controllers
// plugged in: choosing the second makes its GUID player 1's controller
// identity, the value the game window opens its controller by.
// During a netplay hand-off the dashboard's player card names the seat this
// machine plays from: "PLAYER 1" becomes "PLAYER 3 / NETPLAY" in the
// caption's accent colour, drawn longer on the screen.
TEST_F(LauncherUiDisplay, PlayerCardCaptionShowsTheNetplaySeatOnScreen) {
    kvtest::NetplayTestClient client;
    NetplayMember self{};
    self.seat = 2;
    self.is_self = 1;
    client.state.members = {NetplayMember{}, self};
    model_->netplay = client.table();
    model_->netplay_enabled = 1;
    model_->view = 0;
    park_pointer();
    for (int i = 0; i < 4; ++i) frame();
    const kvtest::DrawnText plain = kvtest::find_drawn_text("PLAYER 1");
    ASSERT_TRUE(plain.found) << "the card's caption";
    const Rgb accent = rgb_of(theme_.accent2);
    const auto at = [this](int x, int y) { return pixel(x, y); };
    frame();
    const float line = ImGui::GetFontSize();
    const ImVec2 lo(plain.pos.x, plain.pos.y), hi(plain.pos.x + 400.0f, plain.pos.y + line);
    const int before = count_near(at, lo, hi, accent, 30);

    model_->settings.netplay_launch.ready = 1;  // the match's record handed over
    for (int i = 0; i < 2; ++i) frame();
    EXPECT_TRUE(kvtest::find_drawn_text("PLAYER 3 / NETPLAY").found);
    EXPECT_FALSE(kvtest::find_drawn_text("PLAYER 1").found);
    const int after = count_near(at, lo, hi, accent, 30);
    EXPECT_GT(before, 20) << "the plain caption is drawn";
    EXPECT_GT(after, before * 3 / 2) << "the longer caption is drawn";

    model_->settings.netplay_launch = RecompLauncherCNetplayLaunch{};
    model_->netplay = nullptr;
    model_->netplay_enabled = 0;
}

TEST_F(LauncherUiDisplay, ChoosingTheSecondControllerStoresItsIdentity) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    kvtest::TempDir dir;
    const std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini");  // borrowed by the store
    model_->players = 1;
    model_->settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
    launcher_binds_load(model_.get(), config.c_str(), keybinds.c_str());
    {
        kvtest::VirtualPad first(0x0811, true, "Pad One");
        kvtest::VirtualPad second(0x0812, true, "Pad Two");
        ASSERT_TRUE(first.attached() && second.attached());
        model_->view = 2;
        const auto poll_and_draw = [&](int frames) {
            for (int i = 0; i < frames; ++i) {
                g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, false);
                frame();
            }
        };
        poll_and_draw(10);
        ASSERT_EQ(g_pad_count, 2);
        const kvtest::DrawnText combo = kvtest::find_drawn_text("Keyboard");
        ASSERT_TRUE(combo.found);
        push_click(static_cast<int>(combo.pos.x) + 4, static_cast<int>(combo.pos.y) + 6);
        poll_and_draw(3);
        const kvtest::DrawnText item = kvtest::find_drawn_text("Pad Two");
        ASSERT_TRUE(item.found) << "the open list shows both controllers";
        EXPECT_TRUE(kvtest::find_drawn_text("Pad One").found);
        // The listed name is drawn: text-coloured pixels where the list shows it.
        const Rgb text = rgb_of(theme_.text);
        bool drawn = false;
        for (int dy = 0; dy < 16 && !drawn; ++dy) {
            for (int dx = 0; dx < 40 && !drawn; ++dx) {
                drawn = near_rgb(pixel(static_cast<int>(item.pos.x) + dx, static_cast<int>(item.pos.y) + dy), text, 40);
            }
        }
        EXPECT_TRUE(drawn);
        push_click(static_cast<int>(item.pos.x) + 4, static_cast<int>(item.pos.y) + 6);
        poll_and_draw(3);
        EXPECT_EQ(model_->settings.player_source[0], LAUNCHER_SOURCE_CONTROLLER);
        EXPECT_EQ(std::string(model_->settings.player_guid[0]), second.guid());
        EXPECT_NE(second.guid(), first.guid());
        EXPECT_EQ(model_->settings.pad_index[0], second.id() + 1);
        EXPECT_TRUE(kvtest::find_drawn_text("Pad Two").found) << "the combo shows the choice";
    }
    g_pad_count = 0;
    launcher_input_shutdown();
    launcher_binds_load(nullptr, nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace

// The MODS page over this program's mod provider and a store in a scratch
// folder, with no desktop dialog and a fake "xdg-open" first on PATH:
// "Installed packages", Install, the archive's path typed into the built-in
// browser, the new package's row in the list, and its folder link handed to
// the opener as a "file:" URL.
TEST_F(LauncherUiDisplay, TheModsPageInstallsAPackageAndOpensItsFolder) {
    kvtest::TempDir dir;
    const std::string store = dir.file("mods");
    const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
    std::string error;
    ASSERT_TRUE(korvane::mod_runtime_initialize(store, "brindle-sunken-vault-us", sha1, &error)) << error;
    const std::string archive = dir.file("tiles.gbamod");
    write_mods_archive(archive, "format_version = 1\nid = \"sharp.tiles\"\nversion = \"2.5.0\"\nname = \"Sharp Tiles\"\n"
                                "[[target]]\ngame_id = \"brindle-sunken-vault-us\"\nrom_sha1 = \"" + sha1 +
                                    "\"\n[[feature]]\nid = \"tiles\"\nname = \"Tiles\"\n");
    kvtest::write_text(dir.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"${0%/*}/opened.log\"\n");
    ::chmod(dir.file("xdg-open").c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", dir.path().c_str(), 1);  // the fake opener; no zenity, no kdialog

    model_->mod_provider = korvane::mod_runtime_launcher_provider();
    model_->mods_dir = store.c_str();
    model_->view = 4;
    for (int i = 0; i < 5; ++i) frame();

    // The page opens on the features view, under the choice of views.
    ASSERT_NE(kvtest::drawn_window("##mod_feature_list"), nullptr) << "the features view";
    const kvtest::DrawnText installed = kvtest::find_drawn_text("Installed packages");
    ASSERT_TRUE(installed.found);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float frame_h = ImGui::GetFrameHeight();
    const float radio_y = installed.pos.y + ImGui::GetFontSize() * 0.5f;
    const float installed_x = installed.pos.x + 4.0f;
    push_click(static_cast<int>(installed_x), static_cast<int>(radio_y));
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && std::strstr(w->Name, "##mod_package_list") != nullptr) list = w;
    }
    ASSERT_NE(list, nullptr) << "the packages view";

    // Install sits on the line above the list, first.
    push_click(static_cast<int>(list->Pos.x + 30), static_cast<int>(list->Pos.y - style.ItemSpacing.y - frame_h * 0.5f));
    ASSERT_TRUE(g_picker.open) << "the built-in browser";
    EXPECT_STREQ(g_picker.title, "Install Mod Package");
    // The path typed into the file field (the line above the dummy gap and
    // the buttons at the modal's foot).
    for (int i = 0; i < 3; ++i) frame();
    ImGuiWindow* modal = ImGui::FindWindowByName("##builtin_picker_modal");
    ASSERT_NE(modal, nullptr);
    const float buttons_top = modal->Pos.y + modal->Size.y - style.WindowPadding.y - 34.0f;
    push_click(static_cast<int>(modal->Pos.x + modal->Size.x * 0.6f),
               static_cast<int>(buttons_top - 6.0f - 2.0f * style.ItemSpacing.y - frame_h * 0.5f));
    for (std::size_t at = 0; at < archive.size(); at += 20) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(platform_.window);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", archive.substr(at, 20).c_str());
        SDL_PushEvent(&e);
        frame();
    }
    frame();
    EXPECT_STREQ(g_picker.selected, archive.c_str());
    push_click(static_cast<int>(modal->Pos.x + style.WindowPadding.x + 90),
               static_cast<int>(modal->Pos.y + modal->Size.y - style.WindowPadding.y - 17));
    EXPECT_FALSE(g_picker.open);
    EXPECT_STREQ(model_->mod_status_text, "Package installed. Changes apply when you press PLAY.");
    const std::string folder = store + "/packages/sharp.tiles/2.5.0";
    EXPECT_TRUE(kvtest::file_exists(folder + "/manifest.toml"));
    for (int i = 0; i < 3; ++i) frame();

    // The picture: the first row is the selected package, highlighted, with
    // its name and version in the text colour; below it the list is empty.
    const auto at = [this](int x, int y) { return pixel(x, y); };
    const ImVec2 row_min(list->Pos.x + style.WindowPadding.x, list->Pos.y + style.WindowPadding.y);
    const ImVec2 row_max(list->Pos.x + list->Size.x - style.WindowPadding.x, row_min.y + 52.0f);
    const ImVec2 below_min(row_min.x, row_max.y + 20.0f), below_max(row_max.x, row_max.y + 72.0f);
    const Rgb text = rgb_of(theme_.text);
    const Rgb empty = pixel(static_cast<int>(below_min.x + 10), static_cast<int>(below_min.y + 10));
    EXPECT_FALSE(near_rgb(pixel(static_cast<int>(row_max.x - 8), static_cast<int>(row_min.y + 26)), empty, 6))
        << "the selected row is highlighted";
    EXPECT_GT(count_near(at, row_min, row_max, text, 40), 60) << "the row's name and version";
    EXPECT_EQ(count_near(at, below_min, below_max, text, 40), 0);
    // The two lines: "Sharp Tiles", then "2.5.0  [enabled]" (the feature is on by default).
    const float line_h = ImGui::GetTextLineHeight();
    const float row_top = row_min.y + (52.0f - 2.0f * line_h) * 0.5f;
    EXPECT_GT(count_near(at, ImVec2(row_min.x, row_top), ImVec2(row_max.x, row_top + line_h), text, 40), 20);
    EXPECT_GT(count_near(at, ImVec2(row_min.x, row_top + line_h), ImVec2(row_max.x, row_top + 2 * line_h), text, 40), 20);

    // The folder link: the second line of the detail pane, after "Folder: ".
    ImGuiWindow* detail = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && std::strstr(w->Name, "##mod_package_detail") != nullptr) detail = w;
    }
    ASSERT_NE(detail, nullptr);
    const float link_y = detail->Pos.y + style.WindowPadding.y + line_h + style.ItemSpacing.y + line_h * 0.5f;
    push_click(static_cast<int>(detail->Pos.x + style.WindowPadding.x + ImGui::CalcTextSize("Folder: ").x + 30),
               static_cast<int>(link_y));
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(kvtest::file_exists(dir.file("opened.log")) ? kvtest::read_text(dir.file("opened.log")) : "",
              launcher_directory_path_url(folder) + "\n")
        << model_->mod_status_text;
}

// A chat line with U+1F600 through the display form, in the menu's fonts:
// the first frame makes the sprite, the rebuild the front end does on the
// next frame gives it its glyph, and the face's yellow is on the screen
// where the glyph stands, and nowhere else on the line.
TEST_F(LauncherUiDisplay, EmojiInATextLineShowTheirColourSprite) {
    kvtest::EmojiProgramDir emoji_font;
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    const std::string fonts = KV_LAUNCHER_FONT_DIR;
    const auto rebuild = [&] {
        apply_scale(theme_, platform_.scale, (fonts + "/LatoLatin-Regular.ttf").c_str(), nullptr,
                    (fonts + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
    };
    g_emoji_px = 0;
    rebuild();
    ASSERT_GT(g_emoji_px, 0);

    const ImVec2 at(120.0f, 140.0f);
    const char* line = "Brindle: found it \xF0\x9F\x98\x80 down here";
    char shown[128] = "";
    float before_w = 0.0f, line_w = 0.0f, line_h = 0.0f;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(platform_.logical_width), 400.0f));
        ImGui::Begin("emoji line", nullptr, ImGuiWindowFlags_NoDecoration);
        emoji_display(line, shown, sizeof shown);
        ImGui::SetCursorScreenPos(at);
        ImGui::TextUnformatted(shown);
        before_w = ImGui::CalcTextSize("Brindle: found it ").x;
        line_w = ImGui::CalcTextSize(shown).x;
        line_h = ImGui::GetTextLineHeight();
        ImGui::End();
    };
    frame(draw);
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    ASSERT_TRUE(g_emoji_sprites[0].ok) << "the colour font renders";
    ASSERT_TRUE(g_emoji_atlas_dirty);
    rebuild();  // what the window loop does when the atlas is dirty
    for (int i = 0; i < 3; ++i) frame(draw);
    EXPECT_EQ(std::string(shown), "Brindle: found it \xEE\x80\x80 down here");

    const int glyph_x0 = static_cast<int>(at.x + before_w), glyph_x1 = glyph_x0 + g_emoji_px + 1;
    int yellow_in = 0, yellow_out = 0;
    for (int y = static_cast<int>(at.y) - 4; y < static_cast<int>(at.y + line_h) + 4; ++y) {
        for (int x = static_cast<int>(at.x) - 4; x < static_cast<int>(at.x + line_w) + 4; ++x) {
            const Rgb p = pixel(x, y);
            const bool yellow = p.r > 200 && p.g > 150 && p.b < 90;
            if (!yellow) continue;
            if (x >= glyph_x0 && x < glyph_x1) {
                ++yellow_in;
            } else {
                ++yellow_out;
            }
        }
    }
    EXPECT_GT(yellow_in, g_emoji_px * g_emoji_px / 4) << "the face's colour where the glyph stands";
    EXPECT_EQ(yellow_out, 0);
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 0;
}
namespace {

// The dashboard's player card in the window: the filled green mark of a
// keyboard player and the muted ring of a player without a source, left of
// their texts, and "Configure" opening the controller page for the player.
TEST_F(LauncherUiDisplay, PlayerCardShowsTheConnectionAndOpensTheControllerPage) {
    // The controller page writes the input bindings into the working folder.
    const kvtest::InTempDir here;
    model_->players = 1;
    SDL_WarpMouseInWindow(platform_.window, 5, 5);
    // The pixels of `colour` in the 24 x 24 box left of a text, and whether
    // the box's middle among them is one.
    struct Mark {
        int count = 0;
        bool centre_set = false;
    };
    const auto mark_left_of = [&](const char* text, const LauncherColor& colour) {
        const kvtest::DrawnText at = kvtest::find_drawn_text(text);
        EXPECT_TRUE(at.found) << text;
        int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
        Mark m;
        for (int y = static_cast<int>(at.pos.y) - 12; y < static_cast<int>(at.pos.y) + 12; ++y) {
            for (int x = static_cast<int>(at.pos.x) - 24; x < static_cast<int>(at.pos.x) - 2; ++x) {
                if (!near_rgb(pixel(x, y), rgb_of(colour), 40)) continue;
                ++m.count;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
        if (m.count > 0) m.centre_set = near_rgb(pixel((x0 + x1) / 2, (y0 + y1) / 2), rgb_of(colour), 40);
        return m;
    };
    model_->settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
    for (int i = 0; i < 10; ++i) frame();
    const Mark dot = mark_left_of("connected", theme_.good);
    EXPECT_GE(dot.count, 40) << "a filled dot of radius 5";
    EXPECT_TRUE(dot.centre_set);

    model_->settings.player_source[0] = LAUNCHER_SOURCE_NONE;
    for (int i = 0; i < 3; ++i) frame();
    const Mark ring = mark_left_of("not assigned", theme_.text_muted);
    EXPECT_GE(ring.count, 12) << "an outlined circle";
    EXPECT_FALSE(ring.centre_set) << "its middle is empty";

    const kvtest::DrawnText configure = kvtest::find_drawn_text("Configure");
    ASSERT_TRUE(configure.found);
    push_click(static_cast<int>(configure.pos.x) + 8, static_cast<int>(configure.pos.y) + 6);
    EXPECT_EQ(model_->view, 2);
    EXPECT_EQ(model_->config_player, 0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(kvtest::find_drawn_text("CONTROLLER - PLAYER 1").found);
}

}  // namespace
namespace {

// A solid PNG of one colour.
void write_solid_png(const std::string& path, int w, int h, Rgb c) {
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = static_cast<unsigned char>(c.r);
        rgb[i + 1] = static_cast<unsigned char>(c.g);
        rgb[i + 2] = static_cast<unsigned char>(c.b);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3), 0);
}

ImGuiWindow* game_card_window() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow != nullptr && w->WasActive && std::strstr(w->Name, "/game_") != nullptr) return w;
    return nullptr;
}

}  // namespace

// A disc profile's card: the covers of the chosen disc's serial, from the
// program folder's "artwork" folder. One cover stands alone; two get arrows
// and a caption, and the left arrow on the first shows the second.
TEST_F(LauncherUiDisplay, DiscCardShowsTheCoversOfTheDiscsSerial) {
    kvtest::TempDir dir;
    const Rgb red{230, 20, 20}, blue{20, 40, 230};
    write_solid_png(dir.file("artwork/SLUS-00001/front.png"), 60, 80, red);
    write_solid_png(dir.file("artwork/SLUS-00002/front.png"), 60, 80, red);
    write_solid_png(dir.file("artwork/SLUS-00002/back.png"), 60, 80, blue);
    kvtest::write_text(dir.file("artwork/SLUS-00002/notes.txt"), "not a cover");
    launcher_set_program_dir(dir.path().c_str());
    g_boxart = LauncherTexture{};
    model_->profile = &kSystemProfilePsx;
    model_->rom_selected = 1;
    model_->disc_info.status = 1;
    std::strcpy(model_->rom_file_name, "game.cue");
    resize(1100, 1000);

    struct Look {
        Rgb centre, left_edge;
        bool caption;  // something drawn in the line below the picture
    };
    const auto look = [&]() {
        for (int i = 0; i < 5; ++i) frame();
        ImGuiWindow* card = game_card_window();
        EXPECT_NE(card, nullptr);
        if (card == nullptr) return Look{};
        const float top = card->Pos.y + card->WindowPadding.y;
        const int cx = static_cast<int>(card->Pos.x + card->Size.x * 0.5f);
        const int mid = static_cast<int>(top + 184);
        const int left = static_cast<int>(card->Pos.x + card->WindowPadding.x + 6);
        // The caption's line: any pixel there unlike the card's background.
        const Rgb background = pixel(cx + 150, static_cast<int>(top + 368 + 10));
        bool caption = false;
        for (int x = cx - 20; x <= cx + 20; ++x)
            for (int y = static_cast<int>(top + 368 + 4); y < static_cast<int>(top + 368 + 20); ++y)
                caption = caption || !near_rgb(pixel(x, y), background, 40);
        return Look{pixel(cx, mid), pixel(left, mid), caption};
    };

    // No serial: the drawn placeholder (no cover loads), and nothing scanned.
    const Look none = look();
    EXPECT_TRUE(g_artwork.paths.empty());
    EXPECT_TRUE(near_rgb(none.centre, rgb_of(theme_.accent_dim), 12) ||
                near_rgb(none.centre, rgb_of(theme_.panel), 12))
        << rgb_text(none.centre);

    // Covers that do not decode (cut short, empty, another kind of file
    // under a picture's name): listed, none loaded, the placeholder again.
    write_solid_png(dir.file("artwork/SLUS-00003/front.png"), 60, 80, red);
    {
        std::vector<u8> png = kvtest::read_bytes(dir.file("artwork/SLUS-00003/front.png"));
        png.resize(png.size() / 2);
        kvtest::write_bytes(dir.file("artwork/SLUS-00003/front.png"), png);
    }
    kvtest::write_text(dir.file("artwork/SLUS-00003/back.png"), "");
    kvtest::write_text(dir.file("artwork/SLUS-00003/disc.jpg"), "plain text, not a picture");
    std::strcpy(model_->disc_info.serial, "SLUS-00003");
    const Look broken = look();
    EXPECT_EQ(g_artwork.paths.size(), 3u);
    EXPECT_TRUE(g_artwork.textures.empty());
    EXPECT_TRUE(near_rgb(broken.centre, none.centre, 4)) << rgb_text(broken.centre);

    std::strcpy(model_->disc_info.serial, "SLUS-00001");
    const Look one = look();
    EXPECT_EQ(g_artwork.textures.size(), 1u);
    EXPECT_TRUE(near_rgb(one.centre, red, 8)) << rgb_text(one.centre);
    EXPECT_FALSE(one.caption) << "one cover: no caption";

    std::strcpy(model_->disc_info.serial, "SLUS-00002");
    const Look two = look();
    ASSERT_EQ(g_artwork.textures.size(), 2u);
    EXPECT_TRUE(near_rgb(two.centre, red, 8)) << "the front cover first: " << rgb_text(two.centre);
    EXPECT_TRUE(two.caption) << "two covers: the \"1 / 2\" caption";
    EXPECT_FALSE(near_rgb(two.left_edge, one.left_edge, 10)) << "the left arrow: " << rgb_text(two.left_edge);

    ImGuiWindow* card = game_card_window();
    ASSERT_NE(card, nullptr);
    push_click(static_cast<int>(card->Pos.x + card->WindowPadding.x + 6),
               static_cast<int>(card->Pos.y + card->WindowPadding.y + 184));
    EXPECT_EQ(g_artwork.index, 1u);
    const Look after = look();
    EXPECT_TRUE(near_rgb(after.centre, blue, 8)) << "the left arrow on the first shows the second: "
                                                 << rgb_text(after.centre);

    // A click on the cover opens the enlarged gallery.
    push_click(static_cast<int>(card->Pos.x + card->Size.x * 0.5f),
               static_cast<int>(card->Pos.y + card->WindowPadding.y + 184));
    EXPECT_TRUE(g_artwork.open);
    for (int i = 0; i < 3; ++i) frame();
    ImGuiWindow* popup = ImGui::FindWindowByName("Cover gallery");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Active);
    const Rgb enlarged = pixel(static_cast<int>(popup->Pos.x + popup->Size.x * 0.5f),
                               static_cast<int>(popup->Pos.y + popup->Size.y * 0.4f));
    EXPECT_TRUE(near_rgb(enlarged, blue, 8)) << rgb_text(enlarged);

    artwork_gallery_release(g_artwork, kGlCoverTextures);
    launcher_set_program_dir(nullptr);
}

// "Copy details" under a verdict note puts the image's report on the
// desktop's clipboard.
TEST_F(LauncherUiDisplay, CopyDetailsPutsTheReportOnTheClipboard) {
    model_->rom_selected = 1;
    std::strcpy(model_->rom_path, "/games/other.gba");
    std::strcpy(model_->rom_file_name, "other.gba");
    std::strcpy(model_->rom_sha1_hex, "0123456789abcdef0123456789abcdef01234567");
    model_->rom_verdict = LAUNCHER_ROM_WRONG;
    std::strcpy(model_->rom_message, "This is not the game's ROM.");
    SDL_SetClipboardText("");
    resize(1100, 1000);
    for (int i = 0; i < 5; ++i) frame();
    ImGuiWindow* card = game_card_window();
    ASSERT_NE(card, nullptr);
    // The button sits under the picture, the verdict line and the note; the
    // pointer walks down the card's left side from the picture's foot until
    // Dear ImGui says it is over it.
    const float w = card->ContentRegionRect.GetWidth();
    const float note_h = ImGui::CalcTextSize(model_->rom_message, nullptr, false, w).y;
    const float pic_h = game_card_picture_h(g_game_visible_h, ImGui::GetStyle().WindowPadding.y,
                                            game_card_reserve(model_.get(), 0).base, note_h);
    ASSERT_GT(pic_h, 0.0f);
    const ImGuiID button = card->GetID("Copy details");
    const int x = static_cast<int>(card->Pos.x + card->WindowPadding.x + 12);
    int found = -1;
    for (int y = static_cast<int>(card->Pos.y + pic_h); y < static_cast<int>(card->Pos.y + card->Size.y) && found < 0;
         y += 4) {
        SDL_WarpMouseInWindow(platform_.window, x, y);
        frame();
        if (GImGui->HoveredId == button) found = y;
    }
    ASSERT_GE(found, 0) << "no \"Copy details\" button under the note";
    push_click(x, found);
    char report[2048];
    launcher_model_rom_report(model_.get(), report, sizeof report);
    char* clip = SDL_GetClipboardText();
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, report);
    EXPECT_NE(std::strstr(clip, "other.gba"), nullptr) << clip;
    SDL_free(clip);
}

// The whole pick as a person makes it: the card's built-in browse button, the
// image's path typed into the browser's file field, the confirm button. The
// game's image turns the headline to "ROM verified", in the good colour,
// under the box art.
TEST_F(LauncherUiDisplay, TypedPathInTheCardsBrowserVerifiesTheGame) {
    kvtest::TempDir dir;
    write_red_tga(dir.file("boxart.tga"), 40, 60);
    ASSERT_NE(launcher_texture_load(&g_boxart, dir.file("boxart.tga").c_str()), nullptr);
    const std::string rom = kvtest::rom_path("runner_mode3");
    const std::vector<u8> bytes = kvtest::read_bytes(rom);
    const std::string sha1 = gba::sha1(bytes.data(), bytes.size()).hex();
    const char* const expected[] = {sha1.c_str()};
    model_->rom_sha1_list = expected;
    model_->rom_sha1_count = 1;
    std::strcpy(model_->rom_file_name, "(none)");
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", "/nonexistent", 1);  // no zenity, no kdialog
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home != nullptr ? old_home : "";
    setenv("HOME", dir.path().c_str(), 1);  // the browser opens there
    g_native_picker_failed = false;
    resize(1100, 1000);
    for (int i = 0; i < 10; ++i) frame();

    ImGuiWindow* card = game_card_window();
    ASSERT_NE(card, nullptr);
    const float top = card->Pos.y + card->WindowPadding.y;
    const int cx = static_cast<int>(card->Pos.x + card->Size.x * 0.5f);
    const int below_picture = static_cast<int>(top + 368 + 4);
    const Rgb good = rgb_of(theme_.good);
    const auto good_pixels = [&]() {
        int n = 0;
        for (int y = below_picture; y < below_picture + 40; ++y)
            for (int x = static_cast<int>(card->Pos.x); x < static_cast<int>(card->Pos.x + card->Size.x); ++x)
                n += near_rgb(pixel(x, y), good, 24) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(good_pixels(), 0) << "\"No ROM loaded\" is not in the good colour";

    push_click(cx, static_cast<int>(card->DC.CursorMaxPos.y - 14));
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.folder, dir.path().c_str());
    for (int i = 0; i < 3; ++i) frame();  // the file field takes the keyboard
    // SDL's text events hold 31 bytes: the path goes in pieces.
    for (size_t at = 0; at < rom.size(); at += 24) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(platform_.window);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", rom.substr(at, 24).c_str());
        SDL_PushEvent(&e);
        frame();
    }
    EXPECT_STREQ(g_picker.selected, rom.c_str());
    ImGuiWindow* modal = ImGui::FindWindowByName("##builtin_picker_modal");
    ASSERT_NE(modal, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    push_click(static_cast<int>(modal->Pos.x + style.WindowPadding.x + 90),
               static_cast<int>(modal->Pos.y + modal->Size.y - style.WindowPadding.y - 17));
    setenv("PATH", saved_path.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
    EXPECT_FALSE(g_picker.open);
    EXPECT_TRUE(launcher_model_rom_verified(model_.get()));
    char headline[64];
    launcher_model_rom_headline(model_.get(), headline, sizeof headline);
    EXPECT_STREQ(headline, "ROM verified");
    SDL_WarpMouseInWindow(platform_.window, 5, 5);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_GT(good_pixels(), 20) << "the headline and its tick in the good colour";
    const Rgb art = pixel(cx, static_cast<int>(top + 184));
    EXPECT_TRUE(near_rgb(art, Rgb{255, 0, 0}, 8)) << "the box art above it: " << rgb_text(art);
    model_->rom_sha1_list = nullptr;
    model_->rom_sha1_count = 0;
    launcher_texture_free(&g_boxart);
}


// The moderation dialog over a moderation.ini of one ignored and one blocked
// account: both rows are drawn (the state column in text_muted and in the
// warn colour), and Remove on the blocked one rewrites the file with only
// the ignored one.
TEST_F(LauncherUiDisplay, TheModerationDialogListsTheFileAndRemovesAnAccount) {
    kvtest::TempDir dir;
    const std::string ini = dir.file("moderation.ini");
    kvtest::write_text(ini, "[ignored]\nacct-quiet = Quietly\n\n[blocked]\nacct-rude = Rudely\n");
    recomp_moderation_load(dir.path().c_str());
    ASSERT_EQ(recomp_moderation_count(), 2);
    model_->netplay_state.moderation_open = 1;
    park_pointer();
    for (int i = 0; i < 4; ++i) frame();
    const ImGuiWindow* modal = ImGui::FindWindowByName("Ignored & Blocked###Ignored & Blocked");
    ASSERT_NE(modal, nullptr);
    ASSERT_TRUE(modal->Active);
    const ImVec2 min = modal->Pos, max(modal->Pos.x + modal->Size.x, modal->Pos.y + modal->Size.y);
    const auto at = [this](int x, int y) { return pixel(x, y); };
    const Rgb warn = rgb_of(theme_.warn), muted = rgb_of(theme_.text_muted);
    // The rows of the state column's two words.
    const auto rows_of = [&](Rgb colour) {
        int top = -1, bottom = -1;
        for (int y = static_cast<int>(min.y); y < static_cast<int>(max.y); ++y) {
            for (int x = static_cast<int>(min.x); x < static_cast<int>(max.x); ++x) {
                if (!near_rgb(pixel(x, y), colour, 12)) continue;
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
        return std::make_pair(top, bottom);
    };
    EXPECT_GT(count_near(at, min, max, warn, 12), 20) << "\"Blocked\" in the warn colour";
    EXPECT_GT(count_near(at, min, max, muted, 12), 20) << "\"Ignored\" in text_muted";
    const auto [blocked_top, blocked_bottom] = rows_of(warn);
    ASSERT_GE(blocked_top, 0);

    // Remove in the blocked row: the last column's button.
    const float right = max.x - ImGui::GetStyle().WindowPadding.x;
    push_click(static_cast<int>(right - 50.0f), (blocked_top + blocked_bottom) / 2);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(recomp_moderation_count(), 1);
    EXPECT_EQ(recomp_moderation_level("acct-quiet"), 1);
    EXPECT_EQ(recomp_moderation_level("acct-rude"), 0);
    const std::string written = kvtest::read_text(ini);
    EXPECT_NE(written.find("\n[ignored]\nacct-quiet = Quietly\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("acct-rude"), std::string::npos) << written;
    EXPECT_EQ(written.find("[blocked]\n"), std::string::npos) << written;
    EXPECT_EQ(count_near(at, min, max, warn, 12), 0) << "no blocked row is left";
    EXPECT_GT(count_near(at, min, max, muted, 12), 20);
    model_->netplay_state.moderation_open = 0;
    for (int i = 0; i < 2; ++i) frame();
}


namespace {

// A feature's options as a provider keeps them; every write is recorded as
// "option=value" and kept.
std::vector<RecompLauncherCModOption> g_ui_options;
std::vector<std::string> g_ui_option_writes;

int ui_option_write(void*, const char*, const char*, const char* id, const char* value) {
    g_ui_option_writes.push_back(std::string(id) + "=" + value);
    for (RecompLauncherCModOption& o : g_ui_options) {
        if (std::strcmp(o.id, id) == 0) std::snprintf(o.value, sizeof o.value, "%s", value);
    }
    return 1;
}

RecompLauncherCModOption ui_option(const char* id, int type, const char* value) {
    RecompLauncherCModOption o{};
    std::snprintf(o.id, sizeof o.id, "%s", id);
    std::snprintf(o.label, sizeof o.label, "%s", id);
    std::snprintf(o.value, sizeof o.value, "%s", value);
    o.type = type;
    return o;
}

}  // namespace

// A feature's option rows in the window: a click ticks the toggle and its
// check mark appears, a number typed into the step field is stored on the
// step grid, and a binding slot clicked shows "Press..." until the capture
// ends.
TEST_F(LauncherUiDisplay, ModOptionRowsTickTypeAndCapture) {
    g_ui_option_writes.clear();
    g_ui_options = {ui_option("shiny", RECOMP_MOD_OPTION_BOOL, "false"),
                    ui_option("volume", RECOMP_MOD_OPTION_INT, "42"),
                    ui_option("dash", RECOMP_MOD_OPTION_BINDING, "key:4")};
    g_ui_options[1].max = 100;
    g_ui_options[1].step = 5;
    RecompLauncherCModProvider provider{};
    provider.feature_set_option = ui_option_write;
    model_->mod_provider = &provider;
    RecompLauncherCModFeature feature{};
    std::snprintf(feature.id, sizeof feature.id, "%s", "vault");
    std::snprintf(feature.package_id, sizeof feature.package_id, "%s", "brindle.tweaks");
    s_mod_binding_capture = ModBindingCapture{};

    std::vector<ImRect> rows;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("option_rows", nullptr, ImGuiWindowFlags_NoDecoration);
        rows.clear();
        for (const RecompLauncherCModOption& o : g_ui_options) {
            const RecompLauncherCModOption copy = o;
            draw_mod_feature_option(model_.get(), &feature, &copy);
            rows.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) frame(draw);
    ASSERT_EQ(rows.size(), 3u);
    const auto at = [this](int x, int y) { return pixel(x, y); };
    const float frame_h = ImGui::GetFrameHeight();
    const ImVec4 mark = ImGui::GetStyle().Colors[ImGuiCol_CheckMark];
    const Rgb check = {static_cast<int>(std::lround(mark.x * 255)), static_cast<int>(std::lround(mark.y * 255)),
                       static_cast<int>(std::lround(mark.z * 255))};
    const ImVec2 box = rows[0].Min;
    const ImVec2 box_max(box.x + frame_h, box.y + frame_h);
    EXPECT_EQ(count_near(at, box, box_max, check, 30), 0) << "unticked";
    push_click(static_cast<int>(box.x + frame_h * 0.5f), static_cast<int>(box.y + frame_h * 0.5f), draw);
    for (int i = 0; i < 2; ++i) frame(draw);
    EXPECT_GT(count_near(at, box, box_max, check, 30), 10) << "the check mark";

    // 43 typed into the field and Enter: stored as 40.
    const ImRect field = rows[1];
    push_click(static_cast<int>(field.Min.x + 280.0f), static_cast<int>((field.Min.y + field.Max.y) * 0.5f), draw);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = SDL_GetWindowID(platform_.window);
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "43");
    SDL_PushEvent(&text);
    frame(draw);
    EXPECT_EQ(g_ui_option_writes, std::vector<std::string>{"shiny=true"}) << "nothing while typing";
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event key{};
        key.type = type;
        key.key.windowID = SDL_GetWindowID(platform_.window);
        key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        key.key.keysym.scancode = SDL_SCANCODE_RETURN;
        key.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&key);
        frame(draw);
    }
    EXPECT_EQ(g_ui_option_writes, (std::vector<std::string>{"shiny=true", "volume=40"}));

    // The first slot shows the key's name, then "Press..." while it captures:
    // a longer text in the button's text colour.
    const ImRect binding = rows[2];
    const ImVec2 slot_min(binding.Min.x + 260.0f, binding.Min.y);
    const ImVec2 slot_max(slot_min.x + 120.0f, binding.Min.y + frame_h);
    const Rgb ink = rgb_of(theme_.text);
    park_pointer(draw);
    frame(draw);
    const int key_name = count_near(at, slot_min, slot_max, ink, 60);
    push_click(static_cast<int>(slot_min.x + 60.0f), static_cast<int>(slot_min.y + frame_h * 0.5f), draw);
    EXPECT_NE(s_mod_binding_capture.option_id, 0);
    frame(draw);
    const int press = count_near(at, slot_min, slot_max, ink, 60);
    EXPECT_GT(key_name, 0);
    EXPECT_GT(press, key_name * 2) << key_name << " " << press;
    // Left for a frame, the capture ends.
    frame([] {});
    frame(draw);
    EXPECT_EQ(s_mod_binding_capture.option_id, 0);
    model_->mod_provider = nullptr;
    s_mod_binding_capture = ModBindingCapture{};
}

// The lobby room's Lobby Mods popup for a guest, in the window: the host's
// package is missing here ("--" and the warn line); a click on Download has
// the test client fetch it, which hands the archive the test wrote to this
// program's provider; the package is installed and the popup shows its row
// as installed and the good line, with no warn text left.
TEST_F(LauncherUiDisplay, TheLobbyModsPopupInstallsWhatTheClientDownloads) {
    kvtest::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string store = dir.file("mods");
    const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
    std::string error;
    ASSERT_TRUE(korvane::mod_runtime_initialize(store, "brindle-sunken-vault-us", sha1, &error)) << error;
    const std::string archive = dir.file("sky.gbamod");
    write_mods_archive(archive, "format_version = 1\nid = \"sky\"\nversion = \"1.0\"\nname = \"Sky Pack\"\n"
                                "[[target]]\ngame_id = \"brindle-sunken-vault-us\"\nrom_sha1 = \"" + sha1 +
                                    "\"\n[[feature]]\nid = \"clouds\"\nname = \"Clouds\"\n");

    kvtest::NetplayTestClient client;
    auto& st = client.state;
    st.in_lobby = 1;
    st.room_size = 2;
    NetplayMember host{}, self{};
    host.seat = 0;
    safe_copy(host.name, sizeof host.name, "Ada");
    host.is_host = host.ready = 1;
    self.seat = 1;
    safe_copy(self.name, sizeof self.name, "Me");
    self.is_self = self.ready = 1;
    st.members = {host, self};
    NetplayLobbyMod mod{};
    safe_copy(mod.package_id, sizeof mod.package_id, "sky");
    safe_copy(mod.name, sizeof mod.name, "Sky Pack");
    safe_copy(mod.version, sizeof mod.version, "1.0");
    st.lobby_mods = {mod};
    st.missing_mod_count = 1;
    st.downloads_supported = 1;
    st.download_progress = -1;
    st.mod_provider = korvane::mod_runtime_launcher_provider();
    st.mod_archives = {{"sky", archive}};

    model_->netplay = client.table();
    model_->netplay_enabled = 1;
    model_->mod_provider = korvane::mod_runtime_launcher_provider();
    model_->mods_dir = store.c_str();
    model_->rom_selected = 1;
    model_->rom_verdict = LAUNCHER_ROM_VERIFIED;
    model_->bios_required = 0;
    safe_copy(model_->rom_size_text, sizeof model_->rom_size_text, "16 MB");
    model_->netplay_state.lobby_mods_open = 1;
    launcher_model_set_view(model_.get(), LAUNCHER_VIEW_LOBBY);
    park_pointer();
    for (int i = 0; i < 5; ++i) frame();

    ImGuiWindow* popup = ImGui::FindWindowByName("Lobby Mods");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active);
    const ImVec2 lo = popup->Pos, hi(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y);
    const auto at = [this](int x, int y) { return pixel(x, y); };
    const Rgb good = rgb_of(theme_.good), warn = rgb_of(theme_.warn);
    EXPECT_GT(count_near(at, lo, hi, warn, 16), 40) << "the missing line";
    const int good_before = count_near(at, lo, hi, good, 40);

    // Download sits right above Close, the popup's last row.
    const kvtest::DrawnText close = kvtest::find_drawn_text("Close");
    ASSERT_TRUE(close.found);
    const float close_y = close.pos.y + ImGui::GetFontSize() * 0.5f;
    const float download_y = close_y - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.y;
    push_click(static_cast<int>(popup->DC.CursorStartPos.x + 100.0f), static_cast<int>(download_y));
    park_pointer();
    for (int i = 0; i < 3; ++i) frame();

    EXPECT_EQ(client.count("download_missing_mods"), 1);
    EXPECT_TRUE(kvtest::file_exists(store + "/packages/sky/1.0/manifest.toml"));
    EXPECT_EQ(st.lobby_mods[0].installed, 1);
    EXPECT_STREQ(model_->mod_status_text, "");
    popup = ImGui::FindWindowByName("Lobby Mods");
    ASSERT_NE(popup, nullptr);
    const ImVec2 lo2 = popup->Pos, hi2(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y);
    EXPECT_EQ(count_near(at, lo2, hi2, warn, 16), 0) << "no missing line left";
    EXPECT_GT(count_near(at, lo2, hi2, good, 40), good_before + 40) << "OK and the good line";

    model_->netplay = nullptr;
    model_->mod_provider = nullptr;
    korvane::mods::state() = korvane::mods::Runtime{};
    std::filesystem::current_path(before);
}

namespace {

// Joining by address in the window: the LAN lobby browser's footer opens the
// Join Direct dialog, the host's address and port typed into its fields, and its
// Join Direct button: the join reaches the lobby server as the LAN lobby
// "lan:<host>:<port>", the dialog closes and the window goes into the room.
TEST_F(LauncherUiDisplay, JoinDirectJoinsTheTypedAddressAndOpensTheRoom) {
    kvtest::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the network settings file goes here
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    kvtest::NetplayTestClient client;
    client.state.server_url = server.url();
    client.table()->connect(client.table()->user_data);
    ASSERT_TRUE(client.pump_until([&] { return client.connected(); }));

    model_->netplay = client.table();
    model_->netplay_enabled = 1;
    model_->np_mode = 1;
    model_->rom_selected = 1;
    model_->rom_verdict = LAUNCHER_ROM_VERIFIED;
    model_->bios_required = 0;
    safe_copy(model_->settings.netplay_name, sizeof model_->settings.netplay_name, "Tester");
    launcher_model_set_view(model_.get(), LAUNCHER_VIEW_NETPLAY);
    park_pointer();
    for (int i = 0; i < 4; ++i) frame();
    // The LAN browser's footer opens the dialog.
    const kvtest::DrawnText footer_button = kvtest::find_drawn_text("Join Direct");
    ASSERT_TRUE(footer_button.found) << "the footer's Join Direct";
    push_click(static_cast<int>(footer_button.pos.x + 20.0f),
               static_cast<int>(footer_button.pos.y + ImGui::GetFontSize() * 0.5f));
    park_pointer();
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(model_->netplay_state.join_direct_open, 1);
    const ImGuiWindow* modal = ImGui::FindWindowByName("Join Direct###Join Direct");
    ASSERT_TRUE(modal != nullptr && modal->Active);
    const ImVec2 lo = modal->Pos, hi(modal->Pos.x + modal->Size.x, modal->Pos.y + modal->Size.y);
    const auto at = [this](int x, int y) { return pixel(x, y); };
    const Rgb text = rgb_of(theme_.text);
    const int closed_text = count_near(at, lo, hi, text, 40);
    const ImVec4 title = ImGui::GetStyleColorVec4(ImGuiCol_TitleBgActive);
    const Rgb title_bar{static_cast<int>(std::lround(title.x * 255)), static_cast<int>(std::lround(title.y * 255)),
                        static_cast<int>(std::lround(title.z * 255))};
    const auto title_pixels = [&] {
        return count_near(at, ImVec2(lo.x + 4.0f, lo.y + 4.0f), ImVec2(hi.x - 4.0f, lo.y + 20.0f), title_bar, 6);
    };
    EXPECT_GT(title_pixels(), 1000) << "the dialog's title bar";

    // The fields stand left of their labels; the button is the dialog's
    // second "Join Direct", below its title.
    const auto field = [&](const char* label, float width) {
        const kvtest::DrawnText found = kvtest::find_drawn_text(label);
        EXPECT_TRUE(found.found) << label;
        return ImVec2(found.pos.x - ImGui::GetStyle().ItemInnerSpacing.x - width * 0.5f,
                      found.pos.y + ImGui::GetFontSize() * 0.5f);
    };
    const auto type = [&](const char* typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(platform_.window);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", typed);
        SDL_PushEvent(&e);
        frame();
    };
    const ImVec2 host_field = field("Host IP", 280.0f);
    const ImVec2 port_field = field("Port", 160.0f);
    push_click(static_cast<int>(host_field.x), static_cast<int>(host_field.y));
    type("192.168.7.20");
    push_click(static_cast<int>(port_field.x), static_cast<int>(port_field.y));
    type("7001");
    frame();
    EXPECT_STREQ(model_->netplay_state.join_host_ip, "192.168.7.20");
    EXPECT_STREQ(model_->netplay_state.join_direct_port, "7001");
    EXPECT_GT(count_near(at, lo, hi, text, 40), closed_text + 40) << "the typed address";

    // The dialog's button: the "Join Direct" inside the dialog below its
    // title (the browser's footer has one of its own in LAN mode).
    kvtest::DrawnText button;
    for (int n = 0;; ++n) {
        const kvtest::DrawnText found = kvtest::find_drawn_text("Join Direct", n);
        if (!found.found) break;
        if (found.pos.x > lo.x && found.pos.x < hi.x && found.pos.y > lo.y + 60.0f && found.pos.y < hi.y) button = found;
    }
    ASSERT_TRUE(button.found) << "the dialog's button";
    push_click(static_cast<int>(button.pos.x + 20.0f), static_cast<int>(button.pos.y + ImGui::GetFontSize() * 0.5f));
    park_pointer();
    for (int i = 0; i < 4; ++i) frame();

    ASSERT_TRUE(server.wait_for("join"));
    const std::vector<korvane::json::Value> joins = server.received_op("join");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].str("id", ""), "lan:192.168.7.20:7001");
    EXPECT_EQ(joins[0].str("password", "?"), "");
    EXPECT_EQ(model_->netplay_state.join_direct_open, 0);
    EXPECT_EQ(model_->np_lan_lobby, 1);
    EXPECT_STREQ(model_->np_lobby_endpoint, "192.168.7.20:7001");
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_LOBBY);
    // The picture: the dialog's title bar gone, the room's open seats drawn
    // where the lobby list was.
    const ImGuiWindow* gone = ImGui::FindWindowByName("Join Direct###Join Direct");
    EXPECT_TRUE(gone == nullptr || !gone->Active);
    EXPECT_EQ(title_pixels(), 0) << "the dialog's title bar";
    for (int seat = 0; seat < 2; ++seat) {
        SCOPED_TRACE(seat);
        const kvtest::DrawnText open = kvtest::find_drawn_text("Open slot", seat);
        ASSERT_TRUE(open.found);
        EXPECT_GT(count_near(at, open.pos, ImVec2(open.pos.x + 60.0f, open.pos.y + ImGui::GetFontSize()),
                             rgb_of(theme_.text_muted), 40),
                  20);
    }

    model_->netplay = nullptr;
    std::filesystem::current_path(before);
}

}  // namespace

namespace {

// The tooltip Dear ImGui drew in the last frame, null when none.
ImGuiWindow* drawn_tooltip() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip) != 0) return w;
    }
    return nullptr;
}

// Whether `text` was drawn inside the window `w` in the last frame.
bool drawn_in(const char* text, const ImGuiWindow* w) {
    for (int n = 0;; ++n) {
        const kvtest::DrawnText found = kvtest::find_drawn_text(text, n);
        if (!found.found) return false;
        if (found.window == w->Name) return true;
    }
}

// The lowest of the places the last frame drew `text`.
kvtest::DrawnText lowest_drawn(const char* text) {
    kvtest::DrawnText lowest;
    for (int n = 0;; ++n) {
        const kvtest::DrawnText found = kvtest::find_drawn_text(text, n);
        if (!found.found) return lowest;
        if (!lowest.found || found.pos.y > lowest.pos.y) lowest = found;
    }
}

// A point `dx` right of the start of cell `column` of the last frame's
// table with `columns` columns, on the line of the first `row_text` drawn
// in it, `dy` below that text's top.
ImVec2 table_cell_point(int columns, int column, const char* row_text, float dx, float dy) {
    const kvtest::DrawnText row = kvtest::find_drawn_text(row_text);
    EXPECT_TRUE(row.found) << row_text;
    ImGuiTable* best = nullptr;
    ImPool<ImGuiTable>& tables = GImGui->Tables;
    for (int n = 0; n < tables.GetMapSize(); ++n) {
        ImGuiTable* t = tables.TryGetMapData(n);
        if (t == nullptr || t->ColumnsCount != columns || t->LastFrameActive != GImGui->FrameCount) continue;
        if (t->OuterRect.Min.y > row.pos.y || t->OuterRect.Max.y < row.pos.y) continue;
        if (best == nullptr || t->OuterRect.Min.y > best->OuterRect.Min.y) best = t;
    }
    EXPECT_NE(best, nullptr) << "no table holds " << row_text;
    if (best == nullptr) return ImVec2(0, 0);
    return ImVec2(best->Columns[column].WorkMinX + dx, row.pos.y + dy);
}

// A disabled control's tooltip says why it is disabled, and shows while
// the mouse is over it: on the lobby browser (Join without a usable copy
// of the game, Automatch on a server without it) and in the lobby room
// (the guest's Kick, the host's PLAY before everyone is ready; in the
// room's settings Manual Input Prediction under delay-sync and, for a guest
// of a four-player disc game, Multitap analog; P2's memory card button
// without a card to bring); the memory card manager's button while the game
// runs; a controller's profile buttons on the keyboard; a read-only mod
// option's row. An enabled control (the host's Kick) keeps its tooltip. For each, the pointer over the
// control draws a tooltip with the text, and the picture over the tooltip's
// box differs from the same page with the pointer parked.
TEST_F(LauncherUiDisplay, HoveringADisabledControlShowsWhyItIsDisabled) {
    kvtest::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the lobby browser's settings file goes here
    safe_copy(model_->settings.netplay_name, sizeof model_->settings.netplay_name, "Tester");

    const auto member = [](int seat, const char* name, bool is_self, bool is_host, bool ready) {
        NetplayMember m{};
        m.seat = seat;
        safe_copy(m.name, sizeof m.name, name);
        m.is_self = is_self ? 1 : 0;
        m.is_host = is_host ? 1 : 0;
        m.ready = ready ? 1 : 0;
        return m;
    };
    const auto in_room = [&](kvtest::NetplayTestState& st, bool host) {
        st.in_lobby = 1;
        st.room_size = 2;
        st.is_host = host ? 1 : 0;
        st.members = host ? std::vector<NetplayMember>{member(0, "Me", true, true, true),
                                                        member(1, "Bob", false, false, false)}
                          : std::vector<NetplayMember>{member(0, "Ada", false, true, true),
                                                        member(1, "Me", true, false, true)};
    };
    const auto lobby_listed = [](kvtest::NetplayTestState& st) {
        NetplayLobbyInfo lobby{};
        safe_copy(lobby.id, sizeof lobby.id, "room-1");
        safe_copy(lobby.name, sizeof lobby.name, "Adas room");
        lobby.players = 1;
        lobby.max_players = 2;
        lobby.latency_ms = 30;
        st.lobbies = {lobby};
    };
    // A mod's read-only toggle, drawn alone in a window of its own.
    RecompLauncherCModProvider option_provider{};
    RecompLauncherCModOption read_only = ui_option("Sharper Tiles", RECOMP_MOD_OPTION_BOOL, "true");
    read_only.read_only = 1;
    std::snprintf(read_only.description, sizeof read_only.description, "%s",
                  "Set by the package; it cannot be changed here.");
    RecompLauncherCModFeature feature{};
    std::snprintf(feature.id, sizeof feature.id, "%s", "vault");
    std::snprintf(feature.package_id, sizeof feature.package_id, "%s", "brindle.tweaks");
    const std::function<void()> draw_option = [&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("option_rows", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_mod_feature_option(model_.get(), &feature, &read_only);
        ImGui::End();
    };
    frame();
    const float line = ImGui::GetFontSize();
    struct Case {
        const char* name;
        std::function<void(kvtest::NetplayTestState&, LauncherModel&)> setup;
        std::function<ImVec2()> control;  // where the pointer goes, found on the parked page
        const char* tooltip;               // the tooltip's first words
        std::function<void()> draw = {};   // the frame's drawing; the launcher when empty
    };
    const Case cases[] = {
        {"Join without a usable copy of the game",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             lobby_listed(st);
             m.profile = &kSystemProfilePsx;  // a disc game: Join waits for a netplay-ready disc
             launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY);
         },
         [&] { return table_cell_point(5, 4, "Adas room", 20.0f, line * 0.5f); }, "Mount the supported"},
        {"Automatch on a server without it",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             st.automatch_available = 0;
             launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY);
         },
         [&] {
             const kvtest::DrawnText at = kvtest::find_drawn_text("Automatch");
             EXPECT_TRUE(at.found);
             return ImVec2(at.pos.x + 10.0f, at.pos.y + line * 0.5f);
         },
         "This lobby server does not offer"},
        {"a guest's Kick",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             in_room(st, false);
             launcher_model_set_view(&m, LAUNCHER_VIEW_LOBBY);
         },
         [&] { return table_cell_point(6, 5, "Ada", 17.0f, line * 0.5f); }, "Only the host can kick"},
        {"the host's PLAY before every player is ready",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             in_room(st, true);
             launcher_model_set_view(&m, LAUNCHER_VIEW_LOBBY);
         },
         [&] {
             const kvtest::DrawnText at = lowest_drawn("PLAY");  // the footer's, below PLAYERS
             EXPECT_TRUE(at.found);
             return ImVec2(at.pos.x + 10.0f, at.pos.y + line * 0.5f);
         },
         "Waiting for every player to be ready"},
        {"Manual Input Prediction under delay-sync",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             in_room(st, true);
             st.rollback_enabled = 0;
             np_lobby_settings_reset();
             m.netplay_state.lobby_settings_open = 1;
             launcher_model_set_view(&m, LAUNCHER_VIEW_LOBBY);
         },
         [&] {
             // The checkbox starts the line below its caption.
             const kvtest::DrawnText at = kvtest::find_drawn_text("Manual Input Prediction");
             EXPECT_TRUE(at.found);
             const float frame_h = ImGui::GetFrameHeight();
             return ImVec2(at.pos.x + frame_h * 0.5f,
                           at.pos.y + line + ImGui::GetStyle().ItemSpacing.y + frame_h * 0.5f);
         },
         "Rollback invent runway"},
        {"a guest's Multitap analog",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             in_room(st, false);
             m.profile = &kSystemProfilePsx;  // a four-player disc game offers the multitap
             m.players = 4;
             m.disc_info.status = 1;
             m.netplay_state.lobby_settings_open = 1;
             launcher_model_set_view(&m, LAUNCHER_VIEW_LOBBY);
         },
         [&] {
             const kvtest::DrawnText at = kvtest::find_drawn_text("Multitap analog (hack)");
             EXPECT_TRUE(at.found);
             return ImVec2(at.pos.x + 10.0f, at.pos.y + line * 0.5f);
         },
         "Host-enforced DualShock sticks"},
        {"P2's memory card button without a card in slot 1",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             in_room(st, false);
             NetplayMember& self = st.members[1];
             safe_copy(self.name, sizeof self.name, "Zed");
             self.memcard_capable = 1;
             st.guest_memcard_in_use = 1;
             m.profile = &kSystemProfilePsx;  // a memory-card game
             m.disc_info.status = 1;
             m.settings.memcard_inserted[0] = 0;
             launcher_model_set_view(&m, LAUNCHER_VIEW_LOBBY);
         },
         [&] {
             // The button follows P2's name on its line: 26 x 18.
             const kvtest::DrawnText at = kvtest::find_drawn_text("Zed");
             EXPECT_TRUE(at.found);
             return ImVec2(at.pos.x + ImGui::CalcTextSize("Zed").x + ImGui::GetStyle().ItemSpacing.x + 13.0f,
                           at.pos.y + 6.0f);
         },
         "No memory card enabled in your slot 1"},
        {"the host's Kick (enabled)",
         [&](kvtest::NetplayTestState& st, LauncherModel& m) {
             in_room(st, true);
             launcher_model_set_view(&m, LAUNCHER_VIEW_LOBBY);
         },
         [&] { return table_cell_point(6, 5, "Bob", 17.0f, line * 0.5f); }, "Kick player"},
    };
    const auto pointer_on = [&](const char* text) {
        const kvtest::DrawnText at = kvtest::find_drawn_text(text);
        EXPECT_TRUE(at.found) << text;
        return ImVec2(at.pos.x + 10.0f, at.pos.y + line * 0.5f);
    };
    const Case more[] = {
        {"the memory card manager while the game runs",
         [&](kvtest::NetplayTestState&, LauncherModel& m) {
             m.netplay_enabled = 0;
             m.profile = &kSystemProfilePsx;
             m.memcard_service = kvtest::card_test_service_table();
             m.opened_in_game = 1;
             launcher_model_set_view(&m, 0);
         },
         [&] { return pointer_on("Open Memory Card Manager"); }, "Close the game before editing memory cards."},
        {"Save Profile on the keyboard",
         [&](kvtest::NetplayTestState&, LauncherModel& m) {
             m.netplay_enabled = 0;
             m.profile = &kSystemProfileSnes;
             m.settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
             launcher_model_set_view(&m, 2);
         },
         [&] { return pointer_on("Save Profile"); }, "Store this controller's mapping"},
        {"Delete Gamepad on the keyboard",
         [&](kvtest::NetplayTestState&, LauncherModel& m) {
             m.netplay_enabled = 0;
             m.profile = &kSystemProfileN64;
             m.settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
             launcher_model_set_view(&m, 2);
         },
         [&] { return pointer_on("Delete Gamepad"); }, "Forget this controller's saved mapping"},
        {"a read-only mod option",
         [&](kvtest::NetplayTestState&, LauncherModel& m) {
             m.netplay_enabled = 0;
             m.mod_provider = &option_provider;
         },
         [&] { return pointer_on("Sharper Tiles"); }, "Set by the package; it cannot be changed here.",
         draw_option},
    };
    std::vector<const Case*> all;
    for (const Case& c : cases) all.push_back(&c);
    for (const Case& c : more) all.push_back(&c);
    const int w = platform_.drawable_width;
    const int32_t players = model_->players;
    for (const Case* each : all) {
        const Case& c = *each;
        SCOPED_TRACE(c.name);
        kvtest::NetplayTestClient client;
        model_->profile = &kSystemProfileGba;
        model_->netplay = client.table();
        model_->netplay_enabled = 1;
        model_->np_mode = 0;
        model_->rom_selected = 1;
        model_->rom_verdict = LAUNCHER_ROM_VERIFIED;
        model_->bios_required = 0;
        safe_copy(model_->rom_size_text, sizeof model_->rom_size_text, "16 MB");
        model_->players = players;
        model_->disc_info = {};
        model_->netplay_state.lobby_settings_open = 0;
        c.setup(client.state, *model_);
        park_pointer(c.draw);
        for (int i = 0; i < 4; ++i) frame(c.draw);
        EXPECT_EQ(drawn_tooltip(), nullptr) << "a tooltip with the pointer parked";
        const std::vector<unsigned char> parked = pixels_;
        const ImVec2 at = c.control();

        SDL_WarpMouseInWindow(platform_.window, static_cast<int>(at.x), static_cast<int>(at.y));
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(platform_.window);
        e.motion.x = static_cast<int>(at.x);
        e.motion.y = static_cast<int>(at.y);
        SDL_PushEvent(&e);
        for (int i = 0; i < 4; ++i) frame(c.draw);

        const ImGuiWindow* tip = drawn_tooltip();
        EXPECT_NE(tip, nullptr) << "no tooltip over the control at " << at.x << "," << at.y;
        if (tip != nullptr) {
            EXPECT_TRUE(drawn_in(c.tooltip, tip)) << c.tooltip;
            int changed = 0, area = 0;
            const int x0 = static_cast<int>(tip->Pos.x), y0 = static_cast<int>(tip->Pos.y);
            const int x1 = std::min(w, static_cast<int>(tip->Pos.x + tip->Size.x));
            const int y1 = std::min(platform_.drawable_height, static_cast<int>(tip->Pos.y + tip->Size.y));
            for (int y = std::max(0, y0); y < y1; ++y) {
                for (int x = std::max(0, x0); x < x1; ++x) {
                    const size_t i = (static_cast<size_t>(platform_.drawable_height - 1 - y) * w + x) * 4;
                    changed += std::memcmp(&parked[i], &pixels_[i], 3) != 0 ? 1 : 0;
                    ++area;
                }
            }
            EXPECT_GT(area, 200) << "the tooltip's box";
            EXPECT_GT(changed, area / 3) << "the tooltip in the picture";
        }
        model_->netplay = nullptr;
        model_->netplay_state.lobby_settings_open = 0;
        model_->memcard_service = nullptr;
        model_->opened_in_game = 0;
        model_->mod_provider = nullptr;
        launcher_model_set_view(model_.get(), 0);
        park_pointer();
    }
    model_->netplay_enabled = 0;
    model_->profile = &kSystemProfileGba;
    model_->players = players;
    model_->disc_info = {};
    std::filesystem::current_path(before);
}

// The host's PLAY before every player is ready is drawn disabled with the
// Lobby Settings popup open as with it closed, and a click on it starts no
// match. Its fill is measured as its contrast with the page beside it
// (the popup's dimming lightens both), against the enabled PLAY's in the
// same state: the same share of it with the popup open and closed, well
// below the whole.
TEST_F(LauncherUiDisplay, TheHostsPlayStaysDisabledUnderTheLobbySettings) {
    kvtest::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the lobby browser's settings file goes here
    safe_copy(model_->settings.netplay_name, sizeof model_->settings.netplay_name, "Tester");
    struct Shown {
        int contrast = 0;
        int starts = 0;
    };
    const auto show = [&](bool ready, bool settings_open) {
        kvtest::NetplayTestClient client;
        model_->netplay = client.table();
        model_->netplay_enabled = 1;
        model_->np_mode = 0;
        model_->rom_selected = 1;
        model_->rom_verdict = LAUNCHER_ROM_VERIFIED;
        model_->bios_required = 0;
        safe_copy(model_->rom_size_text, sizeof model_->rom_size_text, "16 MB");
        kvtest::NetplayTestState& st = client.state;
        st.in_lobby = 1;
        st.room_size = 2;
        st.is_host = 1;
        NetplayMember host{}, guest{};
        host.seat = 0;
        safe_copy(host.name, sizeof host.name, "Me");
        host.is_self = host.is_host = host.ready = 1;
        guest.seat = 1;
        safe_copy(guest.name, sizeof guest.name, "Bob");
        guest.ready = ready ? 1 : 0;
        st.members = {host, guest};
        np_lobby_settings_reset();
        model_->netplay_state.lobby_settings_open = settings_open ? 1 : 0;
        launcher_model_set_view(model_.get(), LAUNCHER_VIEW_LOBBY);
        park_pointer();
        for (int i = 0; i < 30; ++i) frame();  // the popup's dimming fades in over a few frames
        Shown shown;
        const kvtest::DrawnText label = lowest_drawn("PLAY");  // the footer's, below PLAYERS
        EXPECT_TRUE(label.found);
        if (!label.found) return shown;
        // Left of the arrow inside the 210-pixel button, and the page 40
        // pixels left of its glow.
        const int y = static_cast<int>(label.pos.y + ImGui::GetFontSize() * 0.5f);
        const Rgb fill = pixel(static_cast<int>(label.pos.x) - 50, y);
        const Rgb page = pixel(static_cast<int>(label.pos.x) - 120, y);
        shown.contrast = std::abs(fill.r - page.r) + std::abs(fill.g - page.g) + std::abs(fill.b - page.b);
        push_click(static_cast<int>(label.pos.x) + 10, y);
        for (int i = 0; i < 2; ++i) frame();
        shown.starts = client.count("start_match");
        EXPECT_EQ(model_->netplay_state.lobby_settings_open, settings_open ? 1 : 0);
        model_->netplay = nullptr;
        model_->netplay_state.lobby_settings_open = 0;
        launcher_model_set_view(model_.get(), 0);
        park_pointer();
        return shown;
    };
    float share[2] = {0.0f, 0.0f};
    for (const bool settings_open : {false, true}) {
        SCOPED_TRACE(settings_open ? "Lobby Settings open" : "Lobby Settings closed");
        const Shown waiting = show(false, settings_open);
        const Shown ready = show(true, settings_open);
        EXPECT_EQ(waiting.starts, 0) << "PLAY started a match with a player not ready";
        if (!settings_open) {
            EXPECT_EQ(ready.starts, 1) << "the click reaches PLAY";
        }
        ASSERT_GT(ready.contrast, 60) << "the enabled fill against the page";
        share[settings_open ? 1 : 0] = static_cast<float>(waiting.contrast) / static_cast<float>(ready.contrast);
        EXPECT_LT(share[settings_open ? 1 : 0], 0.93f) << waiting.contrast << " of " << ready.contrast;
    }
    EXPECT_NEAR(share[1], share[0], 0.04f) << "the disabled fill with the popup open and closed";
    model_->netplay_enabled = 0;
    std::filesystem::current_path(before);
}

}  // namespace
