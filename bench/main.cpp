// Runs the registered benchmarks (all, or those named on the command line)
// and prints one line each: name, figure, unit, target and ratio.
#include <cstring>

#include "bench/bench.h"

namespace kvbench {
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}
}  // namespace kvbench

int main(int argc, char** argv) {
    bool any = false;
    for (const kvbench::Entry& e : kvbench::registry()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], e.name) == 0;
        if (!wanted) continue;
        any = true;
        kvbench::Result r = e.fn();
        double ratio = r.target > 0 ? r.value / r.target : 0;
        if (r.lower_is_better) ratio = r.value > 0 ? r.target / r.value : 0;
        std::printf("%-24s %12.1f %-10s target %10.1f  ratio %.2f%s%s\n", e.name, r.value, r.unit, r.target, ratio,
                    r.paths.empty() ? "" : "  ", r.paths.c_str());
    }
    if (!any) {
        std::fprintf(stderr, "kv_bench: no benchmark matches\n");
        return 2;
    }
    return 0;
}
