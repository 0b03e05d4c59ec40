// Asset paths, the font atlas and style rebuilt from the theme, and the
// backdrop behind every window, in a headless ImGui frame.
#include "launcher/ui/launcher_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "launcher/core/launcher_files.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

TEST(LauncherAsset, JoinsRelativeNamesToTheProgramFolder) {
    struct Case {
        const char* folder;
        const char* name;
        std::string want;
    };
    const Case cases[] = {
        {"/opt/sv", "C:\\games\\x", "C:/games/x"},
        {"/opt/sv", "c:/games/x", "c:/games/x"},
        {"/opt/sv", "/srv/backdrop.tga", "/srv/backdrop.tga"},
        {"/opt/sv", "\\srv\\backdrop.tga", "/srv/backdrop.tga"},
        {"/opt/sv", "assets/img/backdrop.tga", "/opt/sv/assets/img/backdrop.tga"},
        {"/opt/sv/", "assets/img/backdrop.tga", "/opt/sv/assets/img/backdrop.tga"},
        {"/opt/sv", "assets\\fonts\\a.ttf", "/opt/sv/assets/fonts/a.ttf"},
        {"/opt/sv", "1:/x", "/opt/sv/1:/x"},  // not a drive letter
        {"/opt/sv", "C:", "/opt/sv/C:"},      // too short to be a drive path
        {"/opt/sv", "", "/opt/sv"},
        {"/opt/sv", nullptr, "/opt/sv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + (c.name != nullptr ? c.name : "(null)"));
        launcher_set_program_dir(c.folder);
        EXPECT_EQ(asset(c.name), c.want);
    }
    launcher_set_program_dir(nullptr);
}

bool fonts_vec_is(ImVec2 v, float x, float y) { return v.x == x && v.y == y; }

constexpr const char* kUiFontDir = KV_LAUNCHER_FONT_DIR;

TEST(LauncherFonts, BuiltInFontWithoutFontFiles) {
    kvtest::LauncherUi ui(1100, 880);
    g_font_bold_path = "";
    g_font_title_path = "/nonexistent/title.ttf";
    for (const float scale : {1.0f, 1.5f, 0.0f, -2.0f}) {
        SCOPED_TRACE(scale);
        apply_scale(ui.theme, scale, "", nullptr, "/nonexistent/symbols.ttf", nullptr);
        const float s = scale > 0.0f ? scale : 1.0f;
        const ImGuiIO& io = ImGui::GetIO();
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        EXPECT_EQ(io.FontDefault, io.Fonts->Fonts[0]);
        EXPECT_FLOAT_EQ(io.FontDefault->FontSize, ui.theme.font_body * s);
        EXPECT_FLOAT_EQ(io.FontGlobalScale, 1.0f / s);
        EXPECT_EQ(g_font_bold, nullptr);
        EXPECT_EQ(g_font_title, nullptr);
        EXPECT_TRUE(io.Fonts->IsBuilt());
    }
}

TEST(LauncherFonts, BuildFontsWithSymbolsMerged) {
    kvtest::LauncherUi ui(1100, 880);
    const std::string dir = kUiFontDir;
    g_font_bold_path = dir + "/LatoLatin-Bold.ttf";
    g_font_title_path = dir + "/LatoLatin-Bold.ttf";
    apply_scale(ui.theme, 2.0f, (dir + "/LatoLatin-Regular.ttf").c_str(), (dir + "/missing-japanese.otf").c_str(),
                (dir + "/NotoSansSymbols2-Regular.ttf").c_str(), (dir + "/missing-emoji.ttf").c_str());
    const ImGuiIO& io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->Fonts.Size, 3) << "body, bold, title; merged fonts add none";
    // Body, symbols, bold, symbols, title, symbols; the absent files are skipped.
    EXPECT_EQ(io.Fonts->ConfigData.Size, 6);
    ImFont* body = io.Fonts->Fonts[0];
    EXPECT_EQ(io.FontDefault, body);
    EXPECT_EQ(g_font_bold, io.Fonts->Fonts[1]);
    EXPECT_EQ(g_font_title, io.Fonts->Fonts[2]);
    EXPECT_FLOAT_EQ(body->FontSize, ui.theme.font_body * 2.0f);
    EXPECT_FLOAT_EQ(g_font_title->FontSize, ui.theme.font_title * 2.0f);
    EXPECT_FLOAT_EQ(io.FontGlobalScale, 0.5f);
    EXPECT_EQ(std::string(io.Fonts->ConfigData[0].Name),
              "LatoLatin-Regular.ttf, " + std::to_string(static_cast<int>(ui.theme.font_body * 2.0f)) + "px");
    EXPECT_EQ(io.Fonts->ConfigData[0].OversampleH, 2);
    EXPECT_EQ(io.Fonts->ConfigData[0].OversampleV, 2);
    for (ImFont* font : {body, g_font_bold, g_font_title}) {
        EXPECT_NE(font->FindGlyphNoFallback(U'é'), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x25A0), nullptr) << "a square from the merged symbol font";
        EXPECT_EQ(font->FindGlyphNoFallback(0x3042), nullptr) << "no Japanese font here";
    }
    g_font_bold_path.clear();
    g_font_title_path.clear();
}

TEST(LauncherFonts, StyleFromTheTheme) {
    kvtest::LauncherUi ui(1100, 880);
    launcher_theme_by_name(&ui.theme,
                           "gba;spacing_lg=13;radius_lg=11;spacing_md=9;spacing_sm=5;radius_sm=3;text=#102030;"
                           "text_muted=#203040;background=#304050;panel=#405060;border=#506070;control=#607080;"
                           "control_hovered=#708090;accent=#8090a0;focus_ring=#90a0b0");
    ImGui::GetStyle().Alpha = 0.5f;  // replaced as a whole
    apply_scale(ui.theme, 1.0f, nullptr, nullptr, nullptr, nullptr);
    const ImGuiStyle& st = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(st.Alpha, 1.0f);
    EXPECT_TRUE(fonts_vec_is(st.WindowPadding, 13, 13));
    EXPECT_FLOAT_EQ(st.WindowRounding, 11);
    EXPECT_FLOAT_EQ(st.ChildRounding, 11);
    EXPECT_FLOAT_EQ(st.ChildBorderSize, 1);
    EXPECT_FLOAT_EQ(st.FrameBorderSize, 1);
    EXPECT_TRUE(fonts_vec_is(st.FramePadding, 9, 5));
    EXPECT_TRUE(fonts_vec_is(st.ItemSpacing, 9, 5));
    EXPECT_FLOAT_EQ(st.FrameRounding, 3);
    EXPECT_FLOAT_EQ(st.GrabRounding, 3);
    const auto rgb = [&](ImGuiCol col) {
        const ImVec4 c = st.Colors[col];
        return (static_cast<int>(std::lround(c.x * 255)) << 16) | (static_cast<int>(std::lround(c.y * 255)) << 8) |
               static_cast<int>(std::lround(c.z * 255));
    };
    const struct {
        ImGuiCol col;
        int want;
    } colours[] = {
        {ImGuiCol_Text, 0x102030},          {ImGuiCol_TextDisabled, 0x203040},  {ImGuiCol_WindowBg, 0x304050},
        {ImGuiCol_ChildBg, 0x405060},       {ImGuiCol_PopupBg, 0x405060},       {ImGuiCol_ScrollbarBg, 0x405060},
        {ImGuiCol_Border, 0x506070},        {ImGuiCol_ScrollbarGrab, 0x506070}, {ImGuiCol_Separator, 0x506070},
        {ImGuiCol_FrameBg, 0x607080},       {ImGuiCol_Button, 0x607080},        {ImGuiCol_FrameBgHovered, 0x708090},
        {ImGuiCol_FrameBgActive, 0x708090}, {ImGuiCol_ScrollbarGrabHovered, 0x708090},
        {ImGuiCol_ButtonHovered, 0x708090}, {ImGuiCol_Header, 0x708090},        {ImGuiCol_HeaderHovered, 0x708090},
        {ImGuiCol_CheckMark, 0x8090A0},     {ImGuiCol_ButtonActive, 0x8090A0},  {ImGuiCol_HeaderActive, 0x8090A0},
        {ImGuiCol_NavHighlight, 0x90A0B0},
    };
    for (const auto& c : colours) EXPECT_EQ(rgb(c.col), c.want) << ImGui::GetStyleColorName(c.col);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_TRUE(std::memcmp(&st.Colors[ImGuiCol_TitleBg], &dark.Colors[ImGuiCol_TitleBg], sizeof(ImVec4)) == 0) << "the rest keeps the dark colours";
}

TEST(LauncherFonts, EmojiBackendLineOncePerProcess) {
    if (kvtest::in_child()) {
        kvtest::LauncherUi ui(800, 600);
        apply_scale(ui.theme, 1.0f, nullptr, nullptr, nullptr, nullptr);
        apply_scale(ui.theme, 2.0f, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("LauncherFonts.EmojiBackendLineOncePerProcess", {});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string line = "[lyx] color emoji backend: none; flags: provider\n";
    const size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[lyx] color emoji", at + 1), std::string::npos) << r.err;
}

// The draw commands of `list` that use texture `id`.
std::vector<const ImDrawCmd*> crt_commands_with(const ImDrawList* list, ImTextureID id) {
    std::vector<const ImDrawCmd*> found;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.TextureId == id && cmd.ElemCount > 0) found.push_back(&cmd);
    }
    return found;
}

TEST(LauncherBackground, BackdropCoversAndScanlinesOverEverything) {
    kvtest::LauncherUi ui(800, 600);
    const ImVec2 pos(50, 40), size(300, 300);
    struct Case {
        int scanlines;
        bool backdrop;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(std::to_string(c.scanlines) + (c.backdrop ? " with backdrop" : ""));
        ui.theme.scanlines = c.scanlines;
        g_backdrop = c.backdrop ? LauncherTexture{7, 200, 100} : LauncherTexture{};
        ui.imgui.frame([&] {
            draw_crt_background(pos, size);
            const ImDrawList* fg = ImGui::GetForegroundDrawList();
            // One line per three pixels, from the top: 100 lines of 300.
            EXPECT_EQ(fg->VtxBuffer.Size, c.scanlines != 0 ? 100 * 4 : 0);
            const ImDrawList* bg = ImGui::GetBackgroundDrawList();
            const std::vector<const ImDrawCmd*> image = crt_commands_with(bg, reinterpret_cast<ImTextureID>(7));
            ASSERT_EQ(image.size(), c.backdrop ? 1u : 0u);
            if (!c.backdrop) return;
            // 200 x 100 scaled by 3 to 600 x 300: centred, its sides cut at the rectangle.
            const ImVec4 clip = image[0]->ClipRect;
            EXPECT_TRUE(fonts_vec_is(ImVec2(clip.x, clip.y), 50, 40) && fonts_vec_is(ImVec2(clip.z, clip.w), 350, 340));
            float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
            for (unsigned i = 0; i < image[0]->ElemCount; ++i) {
                const ImDrawVert& v = bg->VtxBuffer[bg->IdxBuffer[image[0]->IdxOffset + i]];
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
                top = std::min(top, v.pos.y);
                bottom = std::max(bottom, v.pos.y);
                EXPECT_EQ(v.col, IM_COL32(255, 255, 255, 0x6E));
            }
            EXPECT_FLOAT_EQ(left, -100.0f);
            EXPECT_FLOAT_EQ(right, 500.0f);
            EXPECT_FLOAT_EQ(top, 40.0f);
            EXPECT_FLOAT_EQ(bottom, 340.0f);
        });
    }
    g_backdrop = LauncherTexture{};
}

}  // namespace
