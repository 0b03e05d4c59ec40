#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench.h"
#include "bench/launcher_frame.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_system_profile.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/panel_video.h"

// The CPU cost of one frame of the display panel alone (NewFrame, the panel
// in a 560-pixel window and Render, this game's theme and fonts, no
// renderer) with the shader row on over a preset folder of 200 files in 20
// sub-folders: the row lists the folder again every frame it is drawn.
KV_BENCH(launcher_display_panel_frame) {
    char folder[] = "/tmp/kv-bench-shaders-XXXXXX";
    if (mkdtemp(folder) == nullptr) return {0.0, "frames/s", 1000.0, false, "no temporary folder"};
    const std::filesystem::path root = std::filesystem::path(folder) / "shaders";
    for (int d = 0; d < 20; ++d) {
        const std::filesystem::path sub = root / ("family-" + std::to_string(d));
        std::filesystem::create_directories(sub);
        for (int f = 0; f < 10; ++f) std::ofstream(sub / ("preset_" + std::to_string(f) + ".glslp")) << "shaders = 1\n";
    }
    const std::filesystem::path saved_root = shader_preset_root();
    shader_preset_root() = root;

    BenchLook look;
    const LauncherTheme& theme = look.theme;

    auto model = std::make_unique<LauncherModel>();
    *model = LauncherModel{};
    model->profile = &kSystemProfileGba;
    model->integer_scale_offered = 1;
    model->sharp_filter_offered = 1;
    model->affine_filter_offered = 1;
    model->screen_kind_offered = 1;
    model->scanlines_offered = 1;
    model->shader_offered = 1;
    model->settings.scale = 3;
    const std::string stored = (root / "family-19" / "preset_9.glslp").string();
    std::snprintf(model->settings.shader_path, sizeof model->settings.shader_path, "%s", stored.c_str());

    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 880));
        ImGui::Begin("display_bench");
        panel_video_draw(model.get(), &theme);
        ImGui::End();
        ImGui::Render();
    };
    frame();
    const std::size_t listed = shader_presets().size();
    constexpr int kFrames = 2000;
    const double s = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kFrames; ++i) frame();
    });
    shader_preset_root() = saved_root;
    refresh_shader_presets();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    char note[64];
    std::snprintf(note, sizeof note, "%zu presets listed", listed);
    return {kFrames / s, "frames/s", 1000.0, false, note};
}
