#include <memory>

#include "bench/bench.h"
#include "machine/core/gba_bus.h"
#include "machine/core/gba_machine.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"

// The path of every load and store of translated code: a tight copy loop of
// LDR from IWRAM and STR to EWRAM through the runtime's memory functions,
// each instruction followed by runtime_tick, on a bound machine whose devices
// (picture processor included) are stepped as the budget runs out.
namespace {

constexpr u32 kInstructions = 1u << 24;
constexpr u32 kTargetMPerSecond = 150;

struct BoundMachine {
    gba::GbaMachine machine = gba::build_machine();
    std::unique_ptr<gba::GbaBus> bus = std::move(machine.bus);
    std::unique_ptr<gba::GbaPpu> ppu = std::move(machine.ppu);
    BoundMachine() {
        korvane::set_active_bus(bus.get());
        korvane::set_active_ppu(ppu.get());
    }
    ~BoundMachine() {
        korvane::set_active_ppu(nullptr);
        korvane::set_active_bus(nullptr);
    }
};

}  // namespace

KV_BENCH(runtime_load_store) {
    BoundMachine m;
    g_cpu.cpsr = ARM_MODE_SYS;
    double s = kvbench::best_seconds(3, [&] {
        u32 src = 0x03000000, dst = 0x02000000;
        for (u32 i = 0; i < kInstructions; i += 2) {
            g_cpu.R[15] = 0x08000100;
            g_cpu.R[0] = bus_read_u32(src);
            g_cpu.R[15] = 0x08000104;
            runtime_tick(3);
            bus_write_u32(dst, g_cpu.R[0] + i);
            g_cpu.R[15] = 0x08000108;
            runtime_tick(2);
            src = 0x03000000 | ((src + 4) & 0x7FFC);
            dst = 0x02000000 | ((dst + 4) & 0x3FFFC);
        }
    });
    return {kInstructions / s / 1e6, "M insn/s", double(kTargetMPerSecond)};
}
