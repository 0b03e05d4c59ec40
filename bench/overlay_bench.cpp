#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/bench.h"
#include "src/armv4t/finder/function_finder.h"
#include "src/platform/process.h"
#include "src/runtime/overlay/overlay_callbacks_fill.h"
#include "src/runtime/overlay/overlay_compile.h"

// The cost of an overlay cache hit: what the warm load pays for every cached
// library at each start and a miss pays before its library is used. One
// function of the CPU-bound bench image (the largest the finder reaches from
// the cartridge entry) is built once into a scratch cache with the shipped
// tcc; then `overlay_compile_one` with compiling off finds, writes and
// checksums the unit again and binds the cached library.
namespace {

namespace fs = std::filesystem;
constexpr u32 kRomBase = 0x08000000;

std::vector<u8> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ARM function the cartridge's first branch leads to, and the largest
// one reached from there.
u32 largest_function(const std::vector<u8>& rom) {
    const u32 word = rom[0] | rom[1] << 8 | rom[2] << 16 | static_cast<u32>(rom[3]) << 24;
    const u32 entry = kRomBase + 8 + (static_cast<u32>(static_cast<i32>(word << 8) >> 6));
    korvane::FunctionFinder finder(rom.data(), rom.size(), kRomBase);
    finder.add_seed(korvane::FunctionSeed{entry, korvane::CpuMode::Arm, "", 0, false, false});
    finder.run(256);
    u32 best = entry;
    u32 best_size = 0;
    for (const korvane::Function& fn : finder.functions) {
        if (fn.mode == korvane::CpuMode::Arm && fn.end - fn.start > best_size) {
            best = fn.start;
            best_size = fn.end - fn.start;
        }
    }
    return best;
}

}  // namespace

KV_BENCH(overlay_cache_hit) {
    constexpr double kTarget = 200.0;
    const std::vector<u8> rom = read_all(KV_BENCH_CPU_ROM);
    if (rom.size() < 4) return {0, "hits/s", kTarget};
    const fs::path cache = fs::temp_directory_path() /
                           ("kv-overlay-bench-" + std::to_string(korvane::platform::current_pid()));
    GbaOverlayRuntime table{};
    korvane::fill_overlay_callbacks(&table);
    const korvane::OverlayWorkItem item{largest_function(rom), false, rom.data(), rom.size(), kRomBase, {}, {}};

    korvane::OverlayToolchain tools = korvane::default_overlay_toolchain();
    tools.exe_dir = fs::path(KV_BENCH_SUNVAULT).parent_path().string();
    korvane::OverlayCompiled out;
    std::string error;
    const bool primed = korvane::overlay_compile_one(item, cache.string(), &table, true, korvane::HealBackend::tcc,
                                                     &out, &error, tools);
    double hits_per_second = 0;
    if (primed) {
        constexpr int kHits = 200;
        bool all_hit = true;
        const double s = kvbench::best_seconds(3, [&] {
            for (int i = 0; i < kHits; ++i) {
                korvane::OverlayCompiled hit;
                all_hit = korvane::overlay_compile_one(item, cache.string(), &table, false,
                                                       korvane::HealBackend::tcc, &hit, &error, tools) &&
                          all_hit;
            }
        });
        if (all_hit) hits_per_second = kHits / s;
        std::printf("  overlay_cache_hit: function 0x%08X [0x%08X, 0x%08X)%s\n", item.pc, item.pc, out.end,
                    all_hit ? "" : ", a hit failed");
    } else {
        std::printf("  overlay_cache_hit: could not build the library: %s\n", error.c_str());
    }
    std::error_code ec;
    fs::remove_all(cache, ec);
    return {hits_per_second, "hits/s", kTarget};
}
