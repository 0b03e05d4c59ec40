#include <vector>

#include "bench/bench.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_i18n_table.h"
#include "launcher/core/launcher_theme.h"

// Building this game's theme from its theme string: both menu renderers do
// it at every draw.
KV_BENCH(theme_build) {
    korvane::RunOptions record;
    sunvault_fill_launch_record(record);
    const char* const spec = record.launcher_theme;
    constexpr int kBuilds = 20000;
    LauncherTheme theme{};
    volatile float sink = 0.0f;
    const double s = kvbench::best_seconds(5, [&] {
        for (int i = 0; i < kBuilds; ++i) {
            launcher_theme_by_name(&theme, spec);
            sink = sink + theme.panel.r;
        }
    });
    return {kBuilds / s, "builds/s", 50000.0};
}

// Looking up every key of the row table in French, as the menus look up each
// label every frame.
KV_BENCH(i18n_lookup) {
    std::vector<const char*> keys;
    for (const LauncherI18nRow& row : launcher_i18n_rows()) keys.push_back(row.text[kLauncherEnglish]);
    launcher_i18n_set_language("fr");
    constexpr int kRounds = 2000;
    volatile const char* sink = nullptr;
    const double s = kvbench::best_seconds(5, [&] {
        for (int round = 0; round < kRounds; ++round)
            for (const char* key : keys) sink = launcher_i18n_text(key);
    });
    launcher_i18n_set_language(nullptr);
    return {double(kRounds) * double(keys.size()) / s, "lookups/s", 2e6};
}
