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
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_i18n_table.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_fonts.h"
#include "machine/core/crc32.h"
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
    char key[48] = "";  // room for any int the format could take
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

// Preparing a BPS patch over a 32 MiB image as PLAY does: the image and
// patch read from warm files, the source, patch and result hashed, the
// result written to a temporary cache folder. The figure is the time of one
// SHA-1 pass over 32 MiB it takes.
KV_BENCH(rom_patch_prepare_32mib) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("kv-patch-bench-" + std::to_string(korvane::platform::current_pid()));
    fs::create_directories(folder / "cache");
    std::vector<unsigned char> image(32u << 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 131u + (i >> 13));
    std::vector<unsigned char> target = image;
    for (size_t i = 0; i < 64; ++i) target[(1u << 20) + i] ^= 0x5A;

    // BPS: read the source up to 1 MiB, 64 new bytes, the rest of the source.
    std::vector<unsigned char> patch{'B', 'P', 'S', '1'};
    auto number = [&](unsigned long long value) {
        for (;;) {
            const unsigned char low = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                patch.push_back(0x80 | low);
                return;
            }
            patch.push_back(low);
            --value;
        }
    };
    auto le32 = [&](u32 value) {
        for (int i = 0; i < 4; ++i) patch.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    number(image.size());
    number(target.size());
    number(0);
    number(((1u << 20) - 1) << 2 | 0);
    number((64 - 1) << 2 | 1);
    patch.insert(patch.end(), target.begin() + (1u << 20), target.begin() + (1u << 20) + 64);
    number((target.size() - (1u << 20) - 64 - 1) << 2 | 0);
    le32(gba::crc32(image.data(), image.size()));
    le32(gba::crc32(target.data(), target.size()));
    le32(gba::crc32(patch.data(), patch.size()));

    const std::string rom = (folder / "game.gba").string();
    const std::string patch_file = (folder / "fix.bps").string();
    const std::string cache = (folder / "cache").string();
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               static_cast<std::streamsize>(image.size()));
    std::ofstream(patch_file, std::ios::binary).write(reinterpret_cast<const char*>(patch.data()),
                                                      static_cast<std::streamsize>(patch.size()));
    auto model = std::make_unique<LauncherModel>();
    model->profile = &kSystemProfileGba;
    model->rom_patch_offered = 1;
    model->rom_patch_cache_dir = cache.c_str();
    model->rom_selected = 1;
    model->rom_verdict = LAUNCHER_ROM_VERIFIED;
    std::snprintf(model->rom_path, sizeof model->rom_path, "%s", rom.c_str());
    std::snprintf(model->rom_sha1_hex, sizeof model->rom_sha1_hex, "%s",
                  gba::sha1(image.data(), image.size()).hex().c_str());
    launcher_model_set_rom_patch(model.get(), patch_file.c_str());

    bool prepared = launcher_model_prepare_rom_patch(model.get()) == 1;  // warms the files
    const double prepare = kvbench::best_seconds(3, [&] {
        prepared = launcher_model_prepare_rom_patch(model.get()) == 1 && prepared;
    });
    volatile unsigned char sink = 0;
    const double sha1 = kvbench::best_seconds(3, [&] { sink = sink + gba::sha1(image.data(), image.size()).bytes[0]; });
    std::error_code ec;
    fs::remove_all(folder, ec);
    return {prepared ? prepare / sha1 : 1e9, "x SHA-1 pass", 4.0, true};
}

// One frame's listing of the built-in browser's folder, filtered by "*.gba"
// and sorted, which it redoes every frame while it is shown: a folder of
// 5,000 files and 200 folders. Once the folder has settled a frame checks
// its stamp and copies the last listing; a frame after a change reads it
// afresh.
KV_BENCH(builtin_picker_list_frame) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv_bench_picker_" + std::to_string(korvane::platform::current_pid()));
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 200; ++i) std::filesystem::create_directories(dir / ("folder_" + std::to_string(i)));
    for (int i = 0; i < 5000; ++i)
        std::ofstream(dir / ("Game_" + std::to_string(i) + (i % 2 ? ".GBA" : ".sav")), std::ios::binary);
    g_picker = BuiltinPickerState{};
    g_picker.patterns = {"*.gba"};
    const std::string folder = dir.string();
    std::vector<PickerEntry> entries;
    constexpr int kFrames = 20;
    const double s = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kFrames; ++i) builtin_picker_list(folder.c_str(), entries);
    });
    g_picker = BuiltinPickerState{};
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return {kFrames / s, "listings/s", 200.0};
}

// A netplay chat log as its panel draws it every frame: 200 lines of 200
// bytes, three emoji each, through the display form with the sprites made
// (by the colour font beside the program) before the clock starts.
KV_BENCH(launcher_emoji_display) {
    const std::string fonts = KV_BENCH_FONT_DIR;
    launcher_set_program_dir(fonts.substr(0, fonts.size() - std::string("/assets/fonts").size()).c_str());
    const char* const emoji[] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xE2\x9D\xA4\xEF\xB8\x8F",
                                 "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", "\xF0\x9F\x8E\x89", "\xF0\x9F\x94\xA5",
                                 "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"};
    constexpr int kLines = 200;
    std::vector<std::string> log;
    for (int i = 0; i < kLines; ++i) {
        std::string line;
        for (int k = 0; k < 3; ++k) {
            line += "player " + std::to_string(i) + " says the vault door is open, bring the lamp ";
            line += emoji[(i + k * 3) % 7];
            line += ' ';
        }
        line.resize(200, '.');
        log.push_back(line);
    }
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_sprite_bytes = 0;
    g_emoji_px = 20;
    char out[640];
    for (const std::string& line : log) emoji_display(line.c_str(), out, sizeof out);
    int ok = 0;
    for (const EmojiSprite& sprite : g_emoji_sprites) ok += sprite.ok ? 1 : 0;
    if (ok != 7) std::fprintf(stderr, "launcher_emoji_display: %d of 7 sprites drawn\n", ok);

    constexpr int kRounds = 50;
    volatile char sink = 0;
    const double s = kvbench::best_seconds(5, [&] {
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string& line : log) {
                emoji_display(line.c_str(), out, sizeof out);
                sink = static_cast<char>(sink + out[0]);
            }
        }
    });
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_sprite_bytes = 0;
    g_emoji_px = 0;
    launcher_set_program_dir("");
    return {double(kRounds) * kLines / s, "lines/s", 200000.0};
}
