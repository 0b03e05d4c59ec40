#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_i18n_table.h"
#include "launcher/core/launcher_theme.h"
#include "machine/core/sha1.h"
#include "src/platform/process.h"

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

// Judging a 32 MiB image as the launcher does each time one is picked: read
// whole from a warm file, CRC-32, SHA-256 and SHA-1, against one expected
// SHA-1 that it matches.
KV_BENCH(image_verdict_32mib) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() /
                          ("kv-verdict-bench-" + std::to_string(korvane::platform::current_pid()) + ".gba");
    std::vector<unsigned char> image(32u << 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 131u + (i >> 13));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    const std::string expected = gba::sha1(image.data(), image.size()).hex();
    const char* const list[] = {expected.c_str()};
    auto model = std::make_unique<LauncherModel>();
    model->title = "Sunvault";
    model->profile = &kSystemProfileGba;
    model->rom_sha1_list = list;
    model->rom_sha1_count = 1;
    model->disc_index = -1;
    const std::string file = path.string();
    launcher_model_set_rom(model.get(), file.c_str());  // warms the file
    const bool verified = model->rom_verdict == LAUNCHER_ROM_VERIFIED;
    const double s = kvbench::best_seconds(3, [&] { launcher_model_set_rom(model.get(), file.c_str()); });
    std::error_code ec;
    fs::remove(path, ec);
    return {verified ? 32.0 / s : 0.0, "MiB/s", 150.0};
}
