#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "src/runtime/mods/mod_archive.h"
#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/core/mod_function_hooks.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/platform/types.h"
#include "src/runtime/core/runtime_arm.h"

namespace {

// A manifest with 8 features of 4 integer options each.
std::string bench_manifest(const std::string& id, const std::string& version) {
    std::string m = "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + id +
                    "\"\nauthor = \"Bench\"\ndescription = \"A generated package\"\n[[target]]\n"
                    "game_id = \"brindle\"\nrom_sha1 = \"0123456789abcdef0123456789abcdef01234567\"\n";
    for (int f = 0; f < 8; ++f) {
        const std::string feature = "feature-" + std::to_string(f);
        m += "[[feature]]\nid = \"" + feature + "\"\nname = \"Feature " + std::to_string(f) +
             "\"\ndescription = \"Does something\"\ndefault_enabled = " + (f % 2 ? "true" : "false") + "\n";
        for (int o = 0; o < 4; ++o) {
            m += "[[option]]\nfeature = \"" + feature + "\"\nid = \"option-" + std::to_string(o) +
                 "\"\nlabel = \"Option\"\ntype = \"integer\"\nmin = 0\nmax = 100\nstep = 5\ndefault = 50\n";
        }
    }
    return m;
}

int bench_hook(u32, int, ArmCpuState*) { return 1; }

size_t bench_stream(void*, i16* buffer, size_t frames) {
    for (size_t i = 0; i < frames; ++i) buffer[i] = static_cast<i16>((i * 91) & 0x3FFF);
    return frames;
}

}  // namespace

// Opening a catalog of 500 package versions: the launcher scans again after
// every install and removal.
KV_BENCH(mod_catalog_scan) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kv-mods-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {0, "scans/s", 20.0};
    const fs::path mods_dir = pattern;
    for (int p = 0; p < 100; ++p) {
        const std::string id = "package-" + std::to_string(p);
        for (int v = 0; v < 5; ++v) {
            const std::string version = "1." + std::to_string(v);
            fs::create_directories(mods_dir / "packages" / id / version);
            std::ofstream(mods_dir / "packages" / id / version / "manifest.toml") << bench_manifest(id, version);
        }
    }
    bool ok = true;
    const double s = kvbench::best_seconds(5, [&] {
        std::string error;
        ok = korvane::mod_runtime_initialize(mods_dir.string(), "brindle", "0123456789abcdef0123456789abcdef01234567",
                                             &error) && ok;
    });
    std::error_code ec;
    fs::remove_all(mods_dir, ec);
    if (!ok) std::fprintf(stderr, "mod_catalog_scan: initialisation failed\n");
    return {ok ? 1.0 / s : 0.0, "scans/s", 20.0};
}

// Installing a 64 MiB archive of deflated entries (random and repetitive
// data, 200 files) and removing it again.
KV_BENCH(mod_archive_install) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kv-archive-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {0, "MiB/s", 100.0};
    const fs::path root = pattern;
    const std::string archive = (root / "bench.gbamod").string();
    std::vector<std::string> data;
    data.push_back("format_version = 1\nid = \"bench\"\nversion = \"1.0\"\nname = \"Bench\"\n[[target]]\n"
                   "game_id = \"brindle\"\nrom_sha1 = \"0123456789abcdef0123456789abcdef01234567\"\n"
                   "[[feature]]\nid = \"speed\"\nname = \"Speed\"\n");
    u32 seed = 104;
    for (int f = 0; f < 199; ++f) {
        std::string bytes;
        if (f % 2 == 0) {
            bytes.resize(670 * 1024);
            for (char& c : bytes) {
                seed = seed * 1664525u + 1013904223u;
                c = static_cast<char>(seed >> 24);
            }
        } else {
            bytes.assign(1 << 20, static_cast<char>('a' + f % 26));
        }
        data.push_back(std::move(bytes));
    }
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (size_t i = 0; z != nullptr && i < data.size(); ++i) {
        const std::string name = i == 0 ? "manifest.toml" : "data/file" + std::to_string(i) + ".bin";
        const zip_int64_t index = zip_file_add(z, name.c_str(), zip_source_buffer(z, data[i].data(), data[i].size(), 0), 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    const bool written = z != nullptr && zip_close(z) == 0;
    std::string failure;
    if (!written) failure = "cannot write the archive";
    if (failure.empty() && !korvane::mod_runtime_initialize((root / "mods").string(), "brindle",
                                                            "0123456789abcdef0123456789abcdef01234567", &failure)) {
        failure = "initialisation: " + failure;
    }
    const double mib = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    const double s = kvbench::best_seconds(3, [&] {
        if (!failure.empty()) return;
        if (korvane::mods::provider_install(nullptr, archive.c_str()) != 1 ||
            korvane::mods::provider_remove(nullptr, "bench", "1.0") != 1) {
            failure = korvane::mods::state().last_error;
        }
    });
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!failure.empty()) {
        std::fprintf(stderr, "mod_archive_install: %s\n", failure.c_str());
        return {0, "MiB/s", 100.0};
    }
    return {mib / s, "MiB/s", 100.0};
}

// The entry check with 32 hooks registered and 8 of them enabled, asked at
// addresses none of them has: while any hook is enabled the interpreter asks
// it before every guest instruction.
KV_BENCH(mod_hook_miss) {
    static std::vector<std::string> names;
    for (u32 i = names.size(); i < 32; ++i) names.push_back("bench.hook-" + std::to_string(i));
    for (u32 i = 0; i < 32; ++i) {
        gba_mod_register_function_entry_plugin(names[i].c_str(), 0x08000000 + 0x100 * i, i % 2, bench_hook);
        if (i % 4 == 0) gba_mod_set_function_hook_enabled(names[i].c_str(), 1);
    }
    ArmCpuState cpu{};
    constexpr u32 kCalls = 20'000'000;
    u32 handled = 0;
    const double s = kvbench::best_seconds(3, [&] {
        for (u32 n = 0; n < kCalls; ++n) {
            const u32 pc = 0x08000004 + 8 * (n & 0x3FF);  // never a multiple of 0x100
            handled += static_cast<u32>(gba_mod_function_entry(pc, n & 1, &cpu));
        }
    });
    gba_mod_disable_all_function_hooks();
    if (handled != 0) std::fprintf(stderr, "mod_hook_miss: %u calls handled\n", handled);
    return {kCalls / s, "calls/s", 50e6};
}

// One second of 32768 Hz stereo output in 2048-frame blocks (the session's
// audio pump at the sound unit's default rate) with 8 looping voices and a
// playing stream, in seconds of output per host second.
KV_BENCH(mod_audio_mix_second) {
    gba_mod_audio_reset();
    static std::vector<i16> clip;
    static u32 id = 0;
    if (id == 0) {
        clip.resize(12000);
        for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<i16>((i * 37) % 16000 - 8000);
        id = gba_mod_audio_register_pcm_s16_mono(clip.data(), static_cast<u32>(clip.size()), 65536);
    }
    gba_mod_audio_set_enabled(id, 1);
    korvane::mod_audio_engine_private::begin_stream_activation();
    const u64 token = gba_mod_audio_stream_register_s16_mono(bench_stream, nullptr);
    korvane::mod_audio_engine_private::end_stream_activation();
    gba_mod_audio_stream_set_enabled(token, 1);
    gba_mod_audio_stream_play(token, 90);
    gba_mod_audio_stream_set_native_gain_percent(token, 70);
    for (int v = 0; v < 8; ++v) gba_mod_audio_play(id, 30 + 10 * v, 1);
    std::vector<i16> block(2048 * 2);
    constexpr int kSeconds = 20;
    const double s = kvbench::best_seconds(3, [&] {
        for (int second = 0; second < kSeconds; ++second) {
            for (u32 done = 0; done < 32768; done += 2048) {
                std::fill(block.begin(), block.end(), static_cast<i16>(done & 0x7FF));
                gba_mod_audio_mix_stereo_at_rate(block.data(), 2048, 32768);
            }
        }
    });
    gba_mod_audio_reset();
    if (token == 0) std::fprintf(stderr, "mod_audio_mix_second: no stream\n");
    return {token == 0 ? 0.0 : kSeconds / s, "s/s", 300.0};
}
