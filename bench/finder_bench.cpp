#include <cstdio>
#include <vector>

#include "bench/bench.h"
#include "bench/finder_image.h"
#include "src/armv4t/finder/function_finder.h"

// Function discovery as the overlay writer runs it: one seed, `run`, over
// the image of finder_image.h. The walker, its register facts and the
// jump-table recognition all run.
namespace {

using namespace kvbench::finder_image;

// Runs discovery from the ARM root, best of five; with `window` the callback
// window spans the whole image, as the offline translator sets it over the
// cartridge code, and the callback analyses run too.
kvbench::Result run_finder(const char* name, bool window, double target) {
    const Image image = generate();
    korvane::FinderStats stats;
    const double s = kvbench::best_seconds(5, [&] {
        korvane::FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
        if (window) finder.set_callback_window(kBase, kBase + static_cast<u32>(image.bytes.size()));
        finder.add_seed(korvane::FunctionSeed{kBase, korvane::CpuMode::Arm, "", 0, false, false});
        finder.run(256);
        stats = finder.stats;
    });
    std::printf("  %s: %llu functions (%llu ARM, %llu Thumb), %llu jump tables, %llu callback seeds\n", name,
                static_cast<unsigned long long>(stats.functions), static_cast<unsigned long long>(stats.arm_functions),
                static_cast<unsigned long long>(stats.thumb_functions),
                static_cast<unsigned long long>(stats.relative_jump_tables + stats.word_jump_tables),
                static_cast<unsigned long long>(stats.callback_seeds));
    // Every routine must be found, or the figure measures something else.
    if (stats.arm_functions < kPerTree || stats.thumb_functions < kPerTree) return {0, "functions/s", target};
    return {double(stats.functions) / s, "functions/s", target};
}

}  // namespace

KV_BENCH(finder_run_image) { return run_finder("finder_run_image", false, 20000.0); }

// The same run with the callback window open: half the windowless figure.
KV_BENCH(finder_run_window) { return run_finder("finder_run_window", true, 10000.0); }
