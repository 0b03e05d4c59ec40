#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "machine/core/gba_bus.h"
#include "src/runtime/core/runtime_arm.h"

// The multiplayer slice check as a session slice makes it before every
// instruction: a fixed mix of ARM and Thumb instructions (register
// operations, branches, loads and stores to work RAM, I/O and ROM, block
// transfers) in IWRAM and ROM, every one already in the decode caches.
namespace {

constexpr u32 kChecks = 1u << 23;
constexpr double kTargetMPerSecond = 50;

struct Site {
    u32 code;
    bool thumb;
};

constexpr Site kSites[] = {
    {0x2001, true},       {0x1C40, true},       {0x4288, true},       {0xD1FC, true},
    {0x6808, true},       {0x8811, true},       {0x6008, true},       {0xB500, true},
    {0xBD00, true},       {0x4800, true},       {0x5888, true},       {0x9801, true},
    {0xE2800001, false},  {0xE1500001, false},  {0x1AFFFFFC, false},  {0xE5910000, false},
    {0xE5810000, false},  {0xE7910202, false},  {0xE8BD4000, false},  {0xE92D4000, false},
    {0xE0000291, false},  {0xE12FFF1E, false},  {0xE1D100B2, false},  {0xE59F0010, false},
};

}  // namespace

KV_BENCH(slice_safety_check) {
    auto bus = std::make_unique<gba::GbaBus>();
    std::vector<u8> rom(0x10000, 0);
    bus->rom = rom.data();
    bus->rom_size = rom.size();

    // Each instruction at one IWRAM and one ROM address, with registers that
    // point its accesses at IWRAM, I/O or ROM in turn.
    std::vector<ArmCpuState> states;
    u32 offset = 0x100;
    for (const Site& site : kSites) {
        for (const u32 base : {0x03000000u, 0x08000000u}) {
            const u32 pc = base + offset;
            u8* at = base == 0x03000000u ? bus->iwram + offset : rom.data() + offset;
            std::memcpy(at, &site.code, site.thumb ? 2 : 4);
            for (const u32 target : {0x03007F00u, 0x04000130u, 0x08000400u}) {
                ArmCpuState cpu{};
                cpu.cpsr = ARM_MODE_SYS | (site.thumb ? CPSR_T_BIT : 0u);
                cpu.R[0] = cpu.R[1] = cpu.R[2] = target;
                cpu.R[13] = 0x03007F00;
                cpu.R[15] = pc;
                states.push_back(cpu);
            }
        }
        offset += 4;
    }
    for (const ArmCpuState& cpu : states) korvane::multiplayer_slice_safe(*bus, cpu);  // fill the caches

    const u32 n = static_cast<u32>(states.size());
    volatile u32 sink = 0;
    const double s = kvbench::best_seconds(3, [&] {
        u32 safe = 0;
        u32 i = 0;
        for (u32 k = 0; k < kChecks; ++k) {
            safe += korvane::multiplayer_slice_safe(*bus, states[i]) ? 1u : 0u;
            if (++i == n) i = 0;
        }
        sink = sink + safe;
    });
    return {kChecks / s / 1e6, "M checks/s", kTargetMPerSecond};
}
