#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/launcher_frame.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_system_profile.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_panels.h"

// The CPU cost of one launcher frame: NewFrame, draw_ui and Render of the
// dashboard and of the settings page at 1100 x 880, with this game's theme
// and fonts, no renderer. The slower page's frames per second are the
// figure; one frame should take at most 1 ms of the 16 ms budget.
KV_BENCH(launcher_frame_cpu) {
    BenchLook look;
    const LauncherTheme& theme = look.theme;
    const korvane::RunOptions& record = look.record;

    auto model = std::make_unique<LauncherModel>();
    *model = LauncherModel{};
    model->profile = &kSystemProfileGba;
    model->title = record.title;
    model->subtitle = record.subtitle;
    model->assist_offered = 1;
    model->bios_required = 1;
    model->solar_offered = 1;

    constexpr int kFrames = 2000;
    double per_second[2] = {0, 0};
    for (const int view : {0, 1}) {
        model->view = view;
        const double s = kvbench::best_seconds(3, [&] {
            for (int i = 0; i < kFrames; ++i) {
                ImGui::NewFrame();
                draw_ui(model.get(), &theme, 1100.0f);
                ImGui::Render();
            }
        });
        per_second[view] = kFrames / s;
    }
    char paths[96];
    std::snprintf(paths, sizeof paths, "dashboard %.0f, settings %.0f frames/s", per_second[0], per_second[1]);
    return {std::min(per_second[0], per_second[1]), "frames/s", 1000.0, false, paths};
}

namespace {

// 300 packages served from memory, as a provider's records.
struct BenchPackages {
    std::vector<RecompLauncherCModPackage> list;
    RecompLauncherCModProvider table{};
    BenchPackages() {
        for (int i = 0; i < 300; ++i) {
            RecompLauncherCModPackage p{};
            std::snprintf(p.id, sizeof p.id, "author%d.pack%d", i % 17, i);
            std::snprintf(p.name, sizeof p.name, i % 10 == 0 ? "Texture pack %d" : "Music and sound %d", i);
            std::snprintf(p.version, sizeof p.version, "1.%d.0", i % 7);
            std::snprintf(p.author, sizeof p.author, "Author %d", i % 17);
            std::snprintf(p.description, sizeof p.description,
                          "Package %d: a description long enough to be searched through like a real one.", i);
            p.removable = 1;
            list.push_back(p);
        }
        table.user_data = this;
        table.package_count = [](void* u) { return static_cast<int>(static_cast<BenchPackages*>(u)->list.size()); };
        table.package_get = [](void* u, int i, RecompLauncherCModPackage* out) {
            const auto& list = static_cast<BenchPackages*>(u)->list;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
        table.archive_extension = ".gbamod";
        table.archive_description = "GBA mod package";
    }
};

}  // namespace

// The packages view over 300 packages filtered by a search every frame:
// NewFrame, draw_mod_packages and Render at 1100 x 880, no renderer.
KV_BENCH(launcher_mods_packages_frame) {
    BenchLook look("gba");

    BenchPackages packages;
    auto model = std::make_unique<LauncherModel>();
    *model = LauncherModel{};
    model->profile = &kSystemProfileGba;
    model->mod_provider = &packages.table;
    std::snprintf(model->mod_search, sizeof model->mod_search, "texture");
    constexpr int kFrames = 1000;
    const double s = bench_window_seconds(kFrames, ImVec2(1100, 880), ImGuiWindowFlags_NoDecoration,
                                          [&] { draw_mod_packages(model.get(), &look.theme); });
    return {kFrames / s, "frames/s", 1000.0, false, "300 packages, search \"texture\""};
}
