#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "bench/launcher_frame.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_system_profile.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "src/runtime/mods/mod_provider.h"

namespace {

// 500 features in 20 groups, every fourth one's name holding "glow".
struct BenchFeatures {
    std::vector<RecompLauncherCModFeature> features;
    RecompLauncherCModProvider table{};

    BenchFeatures() {
        for (int i = 0; i < 500; ++i) {
            RecompLauncherCModFeature f{};
            std::snprintf(f.id, sizeof f.id, "feature_%03d", i);
            std::snprintf(f.package_id, sizeof f.package_id, "pack.%02d", i % 37);
            std::snprintf(f.package_name, sizeof f.package_name, "Package %02d", i % 37);
            safe_copy(f.package_version, sizeof f.package_version, "1.0.0");
            std::snprintf(f.name, sizeof f.name, "%s %03d", i % 4 == 0 ? "Lantern glow" : "Vault tweak", 499 - i);
            std::snprintf(f.group, sizeof f.group, "Group %02d", i % 20);
            safe_copy(f.description, sizeof f.description, "Changes how the vault looks and plays.");
            f.enabled = i % 3 == 0 ? 1 : 0;
            features.push_back(f);
        }
        table.user_data = this;
        table.feature_count = [](void* u) { return static_cast<int>(static_cast<BenchFeatures*>(u)->features.size()); };
        table.feature_get = [](void* u, int i, RecompLauncherCModFeature* out) {
            const auto& list = static_cast<BenchFeatures*>(u)->features;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
        table.feature_option_get = [](void*, const char*, const char*, int, RecompLauncherCModOption*) { return 0; };
        table.feature_enable = [](void*, const char*, const char*, int) { return 1; };
        table.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
    }
};

}  // namespace

// The features view over 500 features in 20 groups, grouped, sorted and
// filtered by a search every frame: NewFrame, draw_mod_features and Render
// at 1100 x 880, no renderer.
KV_BENCH(launcher_mod_features_frame) {
    BenchLook look("gba");

    BenchFeatures features;
    auto model = std::make_unique<LauncherModel>();
    *model = LauncherModel{};
    model->profile = &kSystemProfileGba;
    model->mod_provider = &features.table;
    std::snprintf(model->mod_search, sizeof model->mod_search, "glow");
    constexpr int kFrames = 1000;
    const double s = bench_window_seconds(kFrames, ImVec2(1100, 880), ImGuiWindowFlags_NoDecoration,
                                          [&] { draw_mod_features(model.get(), &look.theme); });
    return {kFrames / s, "frames/s", 1000.0, false, "500 features in 20 groups, search \"glow\""};
}
