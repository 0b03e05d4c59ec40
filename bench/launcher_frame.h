// What the launcher benchmarks share: a Dear ImGui context at the launcher's
// 1100 x 880 window, 60 frames a second, the pointer outside and no settings
// file, with this game's look (its theme as the front end's and its fonts at
// scale 1) or a named theme in Dear ImGui's default font; and the frame rate
// of a page drawn into that window.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <string>

#include "bench/bench.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launcher_fonts.h"
#include "src/runtime/mods/run_options.h"

inline ImGuiContext* bench_launcher_context() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return context;
}

// The context and the look for one benchmark; the destructor undoes both.
struct BenchLook {
    // This game's theme and fonts (from the program's font folder), or, with
    // `theme_name`, that theme in the default font.
    explicit BenchLook(const char* theme_name = nullptr) : context(bench_launcher_context()) {
        sunvault_fill_launch_record(record);
        g_th = &theme;
        if (theme_name != nullptr) {
            launcher_theme_by_name(&theme, theme_name);
            ImGuiIO& io = ImGui::GetIO();
            io.Fonts->AddFontDefault();
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
            return;
        }
        launcher_theme_by_name(&theme, record.launcher_theme);
        const std::string fonts = KV_BENCH_FONT_DIR;
        g_font_bold_path = fonts + "/LatoLatin-Bold.ttf";
        g_font_title_path = fonts + "/LatoLatin-Bold.ttf";
        apply_scale(theme, 1.0f, (fonts + "/LatoLatin-Regular.ttf").c_str(), nullptr,
                    (fonts + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
    }
    ~BenchLook() {
        ImGui::DestroyContext(context);
        g_th = nullptr;
        g_font_bold = g_font_title = nullptr;
        g_font_bold_path.clear();
        g_font_title_path.clear();
    }
    BenchLook(const BenchLook&) = delete;
    BenchLook& operator=(const BenchLook&) = delete;

    ImGuiContext* context;
    korvane::RunOptions record;
    LauncherTheme theme{};
};

// Seconds for `frames` frames of `draw` in a window of `size` at the top
// left (NewFrame, the window, Render; no renderer), the best of three runs
// after one unmeasured frame.
template <class Draw>
double bench_window_seconds(int frames, ImVec2 size, ImGuiWindowFlags flags, Draw&& draw) {
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("bench_page", nullptr, flags);
        draw();
        ImGui::End();
        ImGui::Render();
    };
    frame();
    return kvbench::best_seconds(3, [&] {
        for (int i = 0; i < frames; ++i) frame();
    });
}
