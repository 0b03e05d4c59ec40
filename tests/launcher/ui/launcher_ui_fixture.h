// What the front end's tests share: a model on the GBA profile, this game's
// theme, a headless ImGui frame at a window size, and the stand-ins' calls.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launch_commit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "tests/support/imgui_frame.h"

namespace kvtest {

// `body` in a 700 x 900 window "probe" at the origin; with `log_path`,
// what it renders (labels, texts, slider captions, popups' contents up to the
// first popup's end) goes to that file through Dear ImGui's log.
inline void probe_window(const std::function<void()>& body, const char* log_path = nullptr) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 900));
    ImGui::Begin("probe");
    if (log_path != nullptr) ImGui::LogToFile(-1, log_path);
    body();
    ImGui::End();
}

// One frame of `body` in the probe window; the text it rendered.
inline std::string logged_probe_frame(ImGuiFrame& imgui, const std::function<void()>& body) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kvtest-imgui-log-" + std::to_string(::getpid()) + ".txt"))
                                 .string();
    imgui.frame([&] { probe_window(body, path.c_str()); });
    ImGui::LogFinish();
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return text;
}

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
        // The built-in font at the theme's body size and the theme's style.
        g_font_bold_path.clear();
        g_font_title_path.clear();
        apply_scale(theme, 1.0f, nullptr, nullptr, nullptr, nullptr);
    }
    ~LauncherUi() { g_th = nullptr; }

    float width() const { return ImGui::GetIO().DisplaySize.x; }
    void resize(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }
    // One frame of the whole window.
    void frame() {
        imgui.frame([this] { draw_ui(model.get(), &theme, width()); });
    }
    void click(ImVec2 at) {
        imgui.click([this] { draw_ui(model.get(), &theme, width()); }, at);
    }
    // One frame of `panel` alone in the probe window; the text it rendered.
    std::string panel_frame(void (*panel)(LauncherModel*, const LauncherTheme*)) {
        return logged_probe_frame(imgui, [&] { panel(model.get(), &theme); });
    }
    // Presses the item `id` (as keyboard activation does) in the next frame
    // of `panel`, then draws one more; the text of that last frame.
    std::string press(void (*panel)(LauncherModel*, const LauncherTheme*), ImGuiID id) {
        ImGui::ActivateItem(id);
        panel_frame(panel);
        return panel_frame(panel);
    }
};

// A part of the last frame's window found by the child region it draws
// into: the part's draw function, the window holding the region, the
// region's top-left and its width.
struct PanelRegion {
    std::string name;
    std::string window;
    ImVec2 cursor;
    float avail_width;
};

// The names in `calls`, in order, that start with `prefix`.
inline std::vector<std::string> call_names(const std::vector<PanelRegion>& calls, const std::string& prefix) {
    std::vector<std::string> names;
    for (const PanelRegion& c : calls) {
        if (c.name.rfind(prefix, 0) == 0) names.push_back(c.name);
    }
    return names;
}

// A window of the last frame whose name holds `part` (a child region's
// name is its parent's, "/", its id and a hash), null when none was drawn.
inline ImGuiWindow* drawn_window(const std::string& part) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
    }
    return nullptr;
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

inline const PanelRegion* find_call(const std::vector<PanelRegion>& calls, const std::string& name) {
    for (const PanelRegion& c : calls) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// The active window of the last frame whose name holds `part` (a child
// region "parent/<id>_<hash>" for "/<id>_", a popup for "###<title>").
inline ImGuiWindow* window_with(const std::string& part) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && std::strstr(w->Name, part.c_str()) != nullptr) return w;
    }
    return nullptr;
}

// The id an item labelled `label` has in `w` under the pushed string ids.
inline ImGuiID item_id(const ImGuiWindow* w, std::initializer_list<const char*> pushed, const char* label) {
    ImGuiID seed = w->ID;
    for (const char* p : pushed) seed = ImHashStr(p, 0, seed);
    return ImHashStr(label, 0, seed);
}
inline ImGuiID item_id(const ImGuiWindow* w, int pushed, const char* label) {
    return ImHashStr(label, 0, ImHashData(&pushed, sizeof pushed, w->ID));
}

// Whether the popup titled `title` (its English text) is open.
inline bool popup_open(const char* title) {
    const std::string part = std::string("###") + title;
    for (const ImGuiPopupData& p : GImGui->OpenPopupStack) {
        if (p.Window != nullptr && std::strstr(p.Window->Name, part.c_str()) != nullptr) return true;
    }
    return false;
}

// Whether the popup titled `title` (its English text) was drawn in the last
// frame.
inline bool modal_active(const char* title) {
    const ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + title).c_str());
    return w != nullptr && w->Active;
}

}  // namespace kvtest
