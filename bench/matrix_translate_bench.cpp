#include <vector>

#include "bench/bench.h"
#include "machine/core/gba_matrix_memory.h"

// Cartridge offset translation with the paging mapper active: every ROM read
// and fetch the bus serves goes through it. Offsets alternate between the
// aperture and the rest of the window.
KV_BENCH(matrix_translate) {
    std::vector<u8> header(0x100, 0);
    header[0xAC] = 'M';
    gba::GbaMatrixMemory mapper;
    mapper.configure(header.data(), 0x4000000);
    constexpr u64 kCount = 1u << 24;
    volatile u64 sink = 0;
    double s = kvbench::best_seconds(3, [&] {
        u64 sum = 0;
        for (u64 i = 0; i < kCount; ++i) {
            u64 physical = 0;
            const u64 offset = (i * 0x9E3779B1u) & (i & 1 ? 0x1FFE : 0x1FFFFFE);
            if (mapper.translate(offset, 2, &physical)) sum += physical;
        }
        sink = sink + sum;
    });
    return {kCount / s / 1e6, "M/s", 300.0};
}
