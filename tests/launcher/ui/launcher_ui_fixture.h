// What the front end's tests share: a model on the GBA profile, this game's
// theme, a headless ImGui frame at a window size, and the stand-ins' calls.
#pragma once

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

inline const StandinCall* find_call(const std::vector<StandinCall>& calls, const std::string& name) {
    for (const StandinCall& c : calls) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Whether the popup titled `title` (its English text) was drawn in the last
// frame.
inline bool modal_active(const char* title) {
    const ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + title).c_str());
    return w != nullptr && w->Active;
}

}  // namespace kvtest
