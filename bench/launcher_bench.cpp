#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench.h"
#include "game/sunvault_launch_record.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_i18n_table.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_rom_verdict.h"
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

// The controller page's refresh: the 20 labels of one controller from a
// loaded store of 16 profiles, as the page asks for them every frame.
KV_BENCH(pad_binds_label_refresh) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv_bench_pad_" + std::to_string(korvane::platform::current_pid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "input.ini").string();
    char key[40] = "";
    for (int i = 0; i < 16; ++i) {
        std::snprintf(key, sizeof key, "03000000de280000ff110000010000%02d", i);
        lyx_pad_binds_save_profile(&kLyxGbaPadSpec, path.c_str(), key, "Bench Pad", 0, 25);
    }
    constexpr int kRefreshes = 20000;
    char label[32];
    volatile char sink = 0;
    const double s = kvbench::best_seconds(5, [&] {
        for (int r = 0; r < kRefreshes; ++r) {
            for (int action = 0; action < 20; ++action) {
                lyx_pad_binds_label(&kLyxGbaPadSpec, path.c_str(), key, action, label, sizeof label);
                sink = sink + label[0];
            }
        }
    });
    std::filesystem::remove_all(folder);
    return {kRefreshes / s, "refreshes/s", 50000.0};
}
