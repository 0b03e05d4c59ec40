// The panel registry and the pages built from it, drawn in a headless ImGui
// frame over a model on the GBA profile: which panels are drawn, in which
// order and region, the navigation and the modals' gate.
#include "launcher/ui/launcher_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_setting_rules.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::call_names;
using kvtest::find_call;
using kvtest::PanelRegion;

bool window_is(const PanelRegion* call, const char* child) {
    return call != nullptr && call->window.find(child) != std::string::npos;
}

// The built panels' regions as call records (the window each sits in, its
// top-left and its width): the game card's child, the player card's
// container and the controller page's source section.
std::vector<PanelRegion> built_panels() {
    std::vector<PanelRegion> calls;
    const auto region = [](const char* part) -> ImGuiWindow* {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->ParentWindow != nullptr && w->Active && std::strstr(w->Name, part) != nullptr) return w;
        }
        return nullptr;
    };
    if (ImGuiWindow* w = region("/game_")) {
        calls.insert(calls.begin(), PanelRegion{"panel_game_draw", w->ParentWindow->Name, w->Pos, w->Size.x});
    }
    if (ImGuiWindow* w = region("/pc_")) {
        calls.push_back(PanelRegion{"panel_controller_draw", w->ParentWindow->Name, w->Pos, w->Size.x});
    }
    if (ImGuiWindow* w = region("/cfg_src_")) {
        calls.push_back(PanelRegion{"panel_controller_config_draw", w->ParentWindow->Name, w->Pos, w->Size.x});
    }
    return calls;
}

TEST(LauncherPanelRegistry, LookupsAndAvailability) {
    const LauncherPanelDesc* all = launcher_panels_all();
    ASSERT_EQ(all, kPanelRegistry);
    int rows = 0;
    while (all[rows].id != nullptr) ++rows;
    EXPECT_EQ(rows, 13);
    EXPECT_EQ(all[rows].draw, nullptr);

    const LauncherPanelDesc* video = launcher_panel_find("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->page, 1);
    EXPECT_EQ(video->column, 0);
    EXPECT_EQ(launcher_panel_find("controller_config")->page, 2);
    EXPECT_EQ(launcher_panel_find("hotkeys")->column, 2);
    EXPECT_EQ(launcher_panel_find("nope"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);

    kvtest::LauncherUi ui(800, 600);
    LauncherModel* m = ui.model.get();
    EXPECT_FALSE(launcher_panel_available(nullptr, m));
    EXPECT_TRUE(launcher_panel_available(video, m)) << "no test: always";

    const char* const list[] = {"video", "solar", "ghost", "save", nullptr};
    struct Case {
        const char* id;
        bool solar_offered;
        bool found;
    };
    const Case cases[] = {
        {"video", true, true},   {"solar", true, true},   {"solar", false, false},  // its test fails
        {"ghost", true, false},                                                     // listed, in no row
        {"audio", true, false},                                                     // a row, not listed
        {"save", true, false},                                                      // GBA: no memory cards
        {nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id != nullptr ? c.id : "(null)");
        m->solar_offered = c.solar_offered;
        const LauncherPanelDesc* row = find_composed(list, c.id, m);
        EXPECT_EQ(row != nullptr, c.found);
        if (row != nullptr) {
            EXPECT_STREQ(row->id, c.id);
        }
    }
    EXPECT_EQ(find_composed(nullptr, "video", m), nullptr);
}

TEST(LauncherPages, DashboardColumnsAtTheThreshold) {
    kvtest::LauncherUi ui(1100, 880);
    const float s = ui.theme.spacing_md;
    for (const float width : {1100.0f, 820.0f, 819.0f, 640.0f}) {
        SCOPED_TRACE(width);
        ui.resize(width, 880);
        ui.frame();  // child regions size themselves from the frame before
        ui.frame();
        const std::vector<PanelRegion> calls = built_panels();
        EXPECT_EQ(call_names(calls, "panel_"), (std::vector<std::string>{"panel_game_draw", "panel_controller_draw"}));
        const PanelRegion* game = find_call(calls, "panel_game_draw");
        const PanelRegion* pad = find_call(calls, "panel_controller_draw");
        ASSERT_TRUE(game && pad);
        if (width >= 820.0f) {
            EXPECT_TRUE(window_is(game, "dash_l")) << game->window;
            EXPECT_FLOAT_EQ(game->avail_width, 400.0f);
            EXPECT_TRUE(window_is(pad, "dash_r")) << pad->window;
            EXPECT_FLOAT_EQ(pad->cursor.x, game->cursor.x + 400.0f + s);
            EXPECT_FLOAT_EQ(pad->cursor.y, game->cursor.y);
            EXPECT_TRUE(g_game_fill_h);
        } else {
            EXPECT_FALSE(window_is(game, "dash_")) << game->window;
            EXPECT_GT(game->avail_width, 400.0f);
            EXPECT_FLOAT_EQ(pad->cursor.x, game->cursor.x);
            EXPECT_GT(pad->cursor.y, game->cursor.y);
            EXPECT_FALSE(g_game_fill_h);
        }
        EXPECT_FLOAT_EQ(g_game_visible_h, 880.0f);
        // The footer fits in what the body leaves: the window never scrolls.
        const ImGuiWindow* frame = kvtest::ImGuiFrame::window("##launcher");
        ASSERT_NE(frame, nullptr);
        EXPECT_FLOAT_EQ(frame->ScrollMax.y, 0.0f);
    }

    // A profile without a dashboard list draws an empty dashboard.
    LauncherSystemProfile bare = kSystemProfileGba;
    bare.dashboard_panels = nullptr;
    ui.model->profile = &bare;
    ui.frame();
    EXPECT_TRUE(call_names(built_panels(), "panel_").empty());
}

// The settings panels drawn for real, as call records in the order their
// regions began this frame: the window each sits in, its top-left, its width.
std::vector<PanelRegion> settings_regions() {
    std::vector<std::pair<short, PanelRegion>> found;
    const std::pair<const char*, const char*> panels[] = {{"disp", "video"},     {"hotkeys", "hotkeys"},
                                                          {"audio", "audio"},   {"system", "system"},
                                                          {"solar", "solar"},   {"install", "install"},
                                                          {"identity", "identity"}};
    for (const auto& [region, id] : panels) {
        const std::string part = std::string("/") + region + "_";
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->ParentWindow == nullptr || !w->WasActive || std::strstr(w->Name, part.c_str()) == nullptr) continue;
            found.push_back({w->BeginOrderWithinContext,
                             PanelRegion{std::string("panel_") + id + "_draw", w->ParentWindow->Name, w->Pos, w->Size.x}});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PanelRegion> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// Where the settings page put each panel at a given width: the stand-ins'
// calls, then the real panels' regions.
std::vector<PanelRegion> settings_at(kvtest::LauncherUi& ui, float width) {
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // Tall enough for every panel: no scroll bar takes from the width.
        ImGui::SetNextWindowSize(ImVec2(2400, 3200));
        ImGui::Begin("settings_probe");
        ImGui::BeginChild("cw", ImVec2(width, 3000));
        draw_settings(ui.model.get(), &ui.theme);
        ImGui::EndChild();
        ImGui::End();
    };
    ui.imgui.frame(draw);
    std::vector<PanelRegion> regions;
    ui.imgui.frame([&] {
        draw();
        regions = settings_regions();
    });
    return regions;
}

TEST(LauncherPages, SettingsColumnsAndOrder) {
    kvtest::LauncherUi ui(1100, 880);
    const float s = ui.theme.spacing_md;
    float need = 0.0f;
    ui.imgui.frame([&] { need = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * s; });
    const float threshold = 2.0f * need + s;  // half the width, less the gap, is exactly `need`

    for (const float width : {threshold + 0.5f, threshold - 0.5f}) {
        const bool two = width > threshold;
        SCOPED_TRACE(two ? "two columns" : "one column");
        const std::vector<PanelRegion> calls = settings_at(ui, width);
        EXPECT_EQ(g_settings_two_col, two);
        EXPECT_EQ(call_names(calls, "panel_"),
                  (std::vector<std::string>{"panel_video_draw", "panel_audio_draw", "panel_system_draw",
                                            "panel_solar_draw", "panel_install_draw", "panel_hotkeys_draw"}));
        const PanelRegion* video = find_call(calls, "panel_video_draw");
        const PanelRegion* audio = find_call(calls, "panel_audio_draw");
        const PanelRegion* system = find_call(calls, "panel_system_draw");
        const PanelRegion* install = find_call(calls, "panel_install_draw");
        const PanelRegion* hotkeys = find_call(calls, "panel_hotkeys_draw");
        ASSERT_TRUE(video && audio && system && install && hotkeys);
        EXPECT_TRUE(window_is(video, "set_l"));
        EXPECT_TRUE(window_is(audio, "set_r"));
        EXPECT_TRUE(window_is(system, "set_r_system"));
        EXPECT_TRUE(window_is(install, "set_r_install"));
        EXPECT_FALSE(window_is(hotkeys, "set_")) << "across the page, in no column";
        const float column = two ? (width - s) * 0.5f : width;
        EXPECT_NEAR(video->avail_width, column, 1.0f);
        EXPECT_NEAR(audio->avail_width, column, 1.0f);
        if (two) {
            EXPECT_NEAR(audio->cursor.x, video->cursor.x + column + s, 1.0f);
            EXPECT_FLOAT_EQ(audio->cursor.y, video->cursor.y);
        } else {
            EXPECT_FLOAT_EQ(audio->cursor.x, video->cursor.x);
            EXPECT_GT(audio->cursor.y, video->cursor.y);
        }
        EXPECT_FLOAT_EQ(system->cursor.x, audio->cursor.x) << "below the audio panel";
        EXPECT_GT(system->cursor.y, audio->cursor.y);
        EXPECT_GT(install->cursor.y, system->cursor.y);
        EXPECT_FLOAT_EQ(hotkeys->cursor.x, video->cursor.x);
        EXPECT_GT(hotkeys->cursor.y, install->cursor.y);
        EXPECT_NEAR(hotkeys->avail_width, width, 1.0f);
    }

    // Panels whose tests fail are left out.
    ui.model->solar_offered = 0;
    ui.model->bios_required = 0;
    EXPECT_EQ(call_names(settings_at(ui, 1000.0f), "panel_"),
              (std::vector<std::string>{"panel_video_draw", "panel_audio_draw", "panel_install_draw",
                                        "panel_hotkeys_draw"}));
}

// The x at which the first navigation tab starts, for tabs with these labels.
float first_tab_x(const kvtest::LauncherUi& ui, const std::vector<const char*>& labels) {
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    float total = 30.0f * static_cast<float>(labels.size() - 1);
    for (const char* l : labels) total += font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, l).x;
    return ui.width() - ui.theme.spacing_lg - total;
}

float tab_width(const char* label) {
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, label).x;
}

void no_feature_provider_fill(RecompLauncherCModProvider* p) {
    *p = RecompLauncherCModProvider{};
    p->package_count = [](void*) { return 0; };
    p->package_get = [](void*, int, RecompLauncherCModPackage*) { return 0; };
}

TEST(LauncherPages, NavigationTabsAndBack) {
    // The controller page writes the input bindings into the working folder.
    const kvtest::InTempDir here;
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel* m = ui.model.get();
    const float row_mid = ui.theme.spacing_lg + 6.0f + 17.0f;

    // Only the offered tabs exist: the first starts where their widths put it.
    struct Offer {
        bool mods, assist, credits;
        std::vector<const char*> labels;
    };
    RecompLauncherCModProvider provider;
    no_feature_provider_fill(&provider);
    for (const Offer& o : {Offer{false, false, false, {"PLAY", "SETTINGS"}},
                           Offer{true, false, false, {"PLAY", "SETTINGS", "MODS"}},
                           Offer{false, true, true, {"PLAY", "SETTINGS", "ASSIST TOOLS", "CREDITS"}}}) {
        SCOPED_TRACE(o.labels.size());
        m->mod_provider = o.mods ? &provider : nullptr;
        m->assist_offered = o.assist;
        m->credits_text = o.credits ? "Made by people." : nullptr;
        s_ul_x = -1.0f;
        ui.frame();
        EXPECT_FLOAT_EQ(s_ul_x, first_tab_x(ui, o.labels)) << "the underline starts under PLAY";
        EXPECT_FLOAT_EQ(s_ul_w, tab_width("PLAY"));
    }

    // MODS is greyed and inert while the Mods page may not open.
    m->mod_provider = &provider;
    m->assist_offered = 0;
    m->credits_text = nullptr;
    const float mods_x = first_tab_x(ui, {"PLAY", "SETTINGS", "MODS"}) + tab_width("PLAY") + tab_width("SETTINGS") + 60.0f;
    m->job_running = 1;
    ui.click(ImVec2(mods_x + 5.0f, row_mid));
    EXPECT_EQ(m->view, 0);
    m->job_running = 0;
    ui.click(ImVec2(mods_x + 5.0f, row_mid));
    EXPECT_EQ(m->view, 4);
    // The MODS view: the packages when features cannot be listed.
    ui.frame();
    EXPECT_NE(kvtest::drawn_window("##mod_package_list"), nullptr);

    // SETTINGS: the view changes and the underline glides to its tab.
    const float settings_x = first_tab_x(ui, {"PLAY", "SETTINGS", "MODS"}) + tab_width("PLAY") + 30.0f;
    ui.click(ImVec2(settings_x + 5.0f, row_mid));
    EXPECT_EQ(m->view, 1);
    for (int i = 0; i < 120; ++i) ui.frame();
    EXPECT_NEAR(s_ul_x, settings_x, 0.01f);
    EXPECT_NEAR(s_ul_w, tab_width("SETTINGS"), 0.01f);
    EXPECT_EQ(g_desc_view, 1);
    EXPECT_STREQ(g_desc_title, "SETTINGS");

    // "< Back" on the controller page returns to the dashboard.
    launcher_model_set_view(m, 2);
    ui.frame();
    const std::vector<PanelRegion> pad_page = built_panels();
    EXPECT_EQ(call_names(pad_page, "panel_"), std::vector<std::string>{"panel_controller_config_draw"});
    ui.click(ImVec2(ui.width() - ui.theme.spacing_lg - 55.0f, row_mid));
    EXPECT_EQ(m->view, 0);
    EXPECT_EQ(g_desc_view, 0);
}

TEST(LauncherPages, DescriptionCardWithAndWithoutTheBoldFont) {
    kvtest::LauncherUi ui(1100, 880);
    ui.model->view = 1;
    const ImU32 title_colour = theme_color(ui.theme.accent2);
    ImFont* second = ImGui::GetIO().Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (ImFont* bold : {static_cast<ImFont*>(nullptr), second}) {
        SCOPED_TRACE(bold != nullptr ? "bold font" : "no bold font");
        g_font_bold = bold;
        ui.frame();
        const ImGuiWindow* window = kvtest::ImGuiFrame::window("##launcher");
        ASSERT_NE(window, nullptr);
        int title_vertices = 0;
        for (const ImDrawVert& v : window->DrawList->VtxBuffer) title_vertices += v.col == title_colour ? 1 : 0;
        // "SETTINGS": eight glyphs of four vertices each.
        EXPECT_GE(title_vertices, 32);
    }
    g_font_bold = nullptr;
}

// The quad of the image command with texture `id` in the launcher window's
// draw list: its corners, or nothing.
bool header_image_rect(ImTextureID id, ImVec2* min, ImVec2* max) {
    const ImGuiWindow* window = kvtest::ImGuiFrame::window("##launcher");
    if (window == nullptr) return false;
    const ImDrawList* dl = window->DrawList;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        if (cmd.TextureId != id || cmd.ElemCount == 0) continue;
        *min = ImVec2(FLT_MAX, FLT_MAX);
        *max = ImVec2(-FLT_MAX, -FLT_MAX);
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            const ImVec2 p = dl->VtxBuffer[dl->IdxBuffer[cmd.IdxOffset + i]].pos;
            min->x = std::min(min->x, p.x);
            min->y = std::min(min->y, p.y);
            max->x = std::max(max->x, p.x);
            max->y = std::max(max->y, p.y);
        }
        return true;
    }
    return false;
}

TEST(LauncherPages, HeaderLogoAndWordmark) {
    kvtest::LauncherUi ui(1100, 880);
    LauncherSystemProfile marked = kSystemProfileGba;
    marked.brand_image = "brand_gba.tga";
    struct Case {
        const LauncherSystemProfile* profile;
        float w, h;  // the logo as drawn: fitted into 64 x 32 with a brand mark, else 44 x 33
    };
    for (const Case& c : {Case{&kSystemProfileGba, 44.0f, 22.0f}, Case{&marked, 64.0f, 32.0f}}) {
        SCOPED_TRACE(c.profile->brand_image != nullptr ? "brand mark" : "no brand mark");
        ui.model->profile = c.profile;
        g_brand = LauncherTexture{9, 200, 100};
        g_wordmark = LauncherTexture{10, 480, 40};
        ui.frame();
        ImVec2 min, max;
        ASSERT_TRUE(header_image_rect(reinterpret_cast<ImTextureID>(9), &min, &max));
        EXPECT_FLOAT_EQ(max.x - min.x, c.w);
        EXPECT_FLOAT_EQ(max.y - min.y, c.h);
        EXPECT_FLOAT_EQ(min.x, ui.theme.spacing_lg);
        ImVec2 wmin, wmax;
        ASSERT_TRUE(header_image_rect(reinterpret_cast<ImTextureID>(10), &wmin, &wmax));
        EXPECT_FLOAT_EQ(wmax.x - wmin.x, 240.0f);
        EXPECT_FLOAT_EQ(wmax.y - wmin.y, 20.0f);
        EXPECT_FLOAT_EQ(wmin.x, max.x + 12.0f) << "the title's group starts 12 pixels right of the logo";
        // The logo is centred on the header's text block.
        const float line = ImGui::GetTextLineHeight();
        const float text_h = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
        EXPECT_NEAR((min.y + max.y) * 0.5f, ui.theme.spacing_lg + text_h * 0.5f, 1.0f);
    }
    g_brand = g_wordmark = LauncherTexture{};
    ui.frame();
    ImVec2 min, max;
    EXPECT_FALSE(header_image_rect(reinterpret_cast<ImTextureID>(9), &min, &max));
}

TEST(LauncherPages, ModalsWaitWhileALaunchJobRuns) {
    kvtest::LauncherUi ui(1100, 880);
    LauncherModPreparation preparation;
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        preparation.running = running;
        s_launch_commit = &preparation;
        ui.model->setup_offered = 1;
        ui.model->setup_open = 1;
        ui.model->skip_confirm_open = 1;
        ui.frame();
        EXPECT_EQ(kvtest::modal_active("First-run setup"), !running);
        EXPECT_EQ(kvtest::modal_active("Skip the launcher on boot?"), !running);
    }
    s_launch_commit = nullptr;
    ui.model->skip_confirm_open = 0;
    ui.frame();
    ui.frame();
    EXPECT_TRUE(kvtest::modal_active("First-run setup")) << "no launch job";
}

}  // namespace
