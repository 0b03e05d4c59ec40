#include <vector>

#include "bench/bench.h"
#include "machine/core/sha1.h"

// SHA-1 over 32 MiB: whole ROM images are hashed at start-up.
KV_BENCH(sha1_32mib) {
    std::vector<unsigned char> data(32u << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131u);
    volatile unsigned char sink = 0;
    double s = kvbench::best_seconds(3, [&] { sink = sink + gba::sha1(data.data(), data.size()).bytes[0]; });
    return {32.0 / s, "MiB/s", 200.0};
}
