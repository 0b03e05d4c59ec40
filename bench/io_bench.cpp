// I/O register file: the accesses a game's main loop and interrupt handler
// make most (DISPSTAT and VCOUNT polls, IE/IME/IF traffic, plain register
// stores), with MMIO capture off. Target: 10 ns an access at most.
#include "bench/bench.h"
#include "machine/core/gba_io.h"
#include "machine/ppu/gba_ppu.h"

KV_BENCH(io_register_access) {
    gba::GbaPpu ppu;
    gba::GbaIo io;
    io.ppu = &ppu;
    constexpr int kRounds = 2'000'000;
    constexpr int kAccessesPerRound = 8;
    volatile u32 sink = 0;
    const double s = kvbench::best_seconds(5, [&] {
        u32 acc = 0;
        for (int r = 0; r < kRounds; ++r) {
            ppu.line = static_cast<u32>(r) % 228;
            ppu.vcount = static_cast<u16>(ppu.line);
            acc += io.read16(0x004);
            acc += io.read16(0x006);
            io.write16(0x208, 0);
            io.request_irq(1);
            acc += io.read16(0x202);
            io.write16(0x202, 1);
            io.write16(0x208, 1);
            io.write32(0x010, static_cast<u32>(r));
        }
        sink = sink + acc;
    });
    return {double(kRounds) * kAccessesPerRound / s / 1e6, "M accesses/s", 100.0};
}
