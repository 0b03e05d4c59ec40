// What the front end's tests share: a model on the GBA profile, this game's
// theme, a headless ImGui frame at a window size, and the stand-ins' calls.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launch_commit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/standin_calls.h"
#include "tests/support/imgui_frame.h"

namespace kvtest {

struct LauncherUi {
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherTheme theme{};
    ImGuiFrame imgui;

    LauncherUi(float width, float height) : imgui(width, height) {
        launcher_theme_by_name(&theme, "gba");
        *model = LauncherModel{};
        model->profile = &kSystemProfileGba;
        model->title = "Brindle and the Sunken Vault";
        model->subtitle = "recompiled for PC";
        model->bios_required = 1;  // the system panel's test
        model->solar_offered = 1;
        g_th = &theme;
        g_backdrop = g_brand = g_wordmark = LauncherTexture{};
        g_font_bold = g_font_title = nullptr;
        g_desc_view = -1;
        s_ul_x = -1.0f;
        s_launch_commit = nullptr;
        standin_calls().clear();
        // The built-in font at the theme's body size and the theme's style.
        g_font_bold_path.clear();
        g_font_title_path.clear();
        apply_scale(theme, 1.0f, nullptr, nullptr, nullptr, nullptr);
    }
    ~LauncherUi() { g_th = nullptr; }

    float width() const { return ImGui::GetIO().DisplaySize.x; }
    void resize(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }
    // One frame of the whole window; the stand-ins' calls of that frame.
    std::vector<StandinCall> frame() {
        standin_calls().clear();
        imgui.frame([this] { draw_ui(model.get(), &theme, width()); });
        return standin_calls();
    }
    void click(ImVec2 at) {
        imgui.click([this] { draw_ui(model.get(), &theme, width()); }, at);
    }
};

// The names in `calls`, in order, that start with `prefix`.
inline std::vector<std::string> call_names(const std::vector<StandinCall>& calls, const std::string& prefix) {
    std::vector<std::string> names;
    for (const StandinCall& c : calls) {
        if (c.name.rfind(prefix, 0) == 0) names.push_back(c.name);
    }
    return names;
}

// Where the last frame drew `text` (its first glyph's top-left, colour and
// the window's name), found from the glyph quads in the draw lists; spaces
// draw nothing and are skipped. `nth` picks a later occurrence.
struct DrawnText {
    bool found = false;
    ImVec2 pos{};
    ImU32 col = 0;
    std::string window;
};
inline DrawnText find_drawn_text(const char* text, int nth = 0) {
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        std::vector<const ImFontGlyph*> glyphs;
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c != ' ') glyphs.push_back(font->FindGlyph(static_cast<ImWchar>(static_cast<unsigned char>(*c))));
        }
        if (glyphs.empty()) return {};
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || w->DrawList == nullptr) continue;
            const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
            for (int i = 0; i + 4 * static_cast<int>(glyphs.size()) <= v.Size; ++i) {
                bool match = true;
                for (std::size_t g = 0; g < glyphs.size() && match; ++g) {
                    const ImDrawVert& a = v[i + 4 * static_cast<int>(g)];
                    const ImDrawVert& b = v[i + 4 * static_cast<int>(g) + 2];
                    match = a.uv.x == glyphs[g]->U0 && a.uv.y == glyphs[g]->V0 && b.uv.x == glyphs[g]->U1 &&
                            b.uv.y == glyphs[g]->V1;
                }
                if (match && nth-- == 0) return {true, v[i].pos, v[i].col, w->Name};
            }
        }
    }
    return {};
}
// How often the last frame drew `text`.
inline int count_drawn_text(const char* text) {
    int n = 0;
    while (find_drawn_text(text, n).found) ++n;
    return n;
}

inline const StandinCall* find_call(const std::vector<StandinCall>& calls, const std::string& name) {
    for (const StandinCall& c : calls) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace kvtest
