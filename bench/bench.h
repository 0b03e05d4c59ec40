// Micro-benchmarks of the project. Each benchmark registers itself with
// KV_BENCH(name) and reports one throughput figure and its ratio to a target.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvbench {

struct Result {
    Result(double value_, const char* unit_, double target_, bool lower_is_better_ = false, std::string paths_ = {})
        : value(value_), unit(unit_), target(target_), lower_is_better(lower_is_better_), paths(std::move(paths_)) {}

    double value = 0;        // measured figure
    const char* unit = "";   // e.g. "MiB/s", "frames/s"
    double target = 0;       // the figure the project aims at; ratio = value / target
    bool lower_is_better = false;  // a cost: ratio = target / value
    std::string paths;             // a comparison's two figures, printed at the end of its line
};

using BenchFn = Result (*)();

struct Entry {
    const char* name;
    BenchFn fn;
};

std::vector<Entry>& registry();

struct Registrar {
    Registrar(const char* name, BenchFn fn) { registry().push_back({name, fn}); }
};

// Seconds taken by `body`, best of `repeats` runs.
inline double best_seconds(int repeats, const std::function<void()>& body) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace kvbench

#define KV_BENCH(name)                                                      \
    static kvbench::Result kv_bench_##name();                               \
    static kvbench::Registrar kv_bench_registrar_##name(#name, kv_bench_##name); \
    static kvbench::Result kv_bench_##name()
