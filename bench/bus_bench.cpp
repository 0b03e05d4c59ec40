#include <memory>
#include <vector>

#include "bench/bench.h"
#include "machine/core/gba_bus.h"

// Accesses through the CPU's memory interface (one virtual call each), the
// way the runtime reaches everything it does not serve from its RAM fast
// paths. Addresses mix cartridge ROM, work RAM, palette, VRAM and OAM;
// widths cycle through 8, 16 and 32 bits.
namespace {

constexpr u32 kAccesses = 1u << 22;
constexpr u32 kTargetMPerSecond = 150;

std::vector<u32> mixed_addresses() {
    static constexpr u32 kBases[] = {0x08000000, 0x08000000, 0x02000000, 0x03000000,
                                     0x05000000, 0x06000000, 0x07000000, 0x0A000000};
    static constexpr u32 kSpans[] = {0x100000, 0x100000, 0x40000, 0x8000, 0x400, 0x18000, 0x400, 0x100000};
    std::vector<u32> addresses(4096);
    u32 x = 0x9E3779B9;
    for (u32& a : addresses) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const u32 kind = x & 7;
        a = kBases[kind] + ((x >> 3) % kSpans[kind]);
    }
    return addresses;
}

struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::vector<u8> rom = std::vector<u8>(0x100000, 0x5A);
    Machine() {
        bus->rom = rom.data();
        bus->rom_size = rom.size();
    }
};

}  // namespace

KV_BENCH(bus_read) {
    Machine m;
    armv4t::Bus& cpu = *m.bus;
    const std::vector<u32> addresses = mixed_addresses();
    volatile u32 sink = 0;
    double s = kvbench::best_seconds(3, [&] {
        u32 sum = 0;
        for (u32 i = 0; i < kAccesses; i += 3) {
            const u32 a = addresses[i & 4095];
            sum += cpu.read8(a) + cpu.read16(a) + cpu.read32(a);
        }
        sink = sink + sum;
    });
    return {kAccesses / s / 1e6, "M/s", double(kTargetMPerSecond)};
}

KV_BENCH(bus_write) {
    Machine m;
    armv4t::Bus& cpu = *m.bus;
    std::vector<u32> addresses = mixed_addresses();
    for (u32& a : addresses) {
        if ((a >> 24) >= 0x08) a = 0x02000000 | (a & 0x3FFFF);  // stores go to memory, not the cartridge
    }
    double s = kvbench::best_seconds(3, [&] {
        for (u32 i = 0; i < kAccesses; i += 3) {
            const u32 a = addresses[i & 4095];
            cpu.write8(a, u8(i));
            cpu.write16(a, u16(i));
            cpu.write32(a, i);
        }
    });
    volatile u8 sink = m.bus->ewram[0x100];
    (void)sink;
    return {kAccesses / s / 1e6, "M/s", double(kTargetMPerSecond)};
}
