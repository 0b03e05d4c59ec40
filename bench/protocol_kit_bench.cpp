#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/src/runtime/core/protocol_kit_program.h"
#include "tests/src/runtime/core/ram_template_program.h"

// Guest instructions per second of the protocol kit's hot loop (the counting
// loop SUBS / BNE back to its own entry) through its hand-translated
// functions, every instruction in the full frame of translated code. The
// target is three times the same loop through the forced interpreter,
// measured in the same run on the same machine.
//
// The same loop copied to IWRAM runs through its native RAM template, where
// every pass also compares both instructions with the live code. Its target
// is 0.7 times the static translated loop, measured in the same run.
namespace {

constexpr u32 kIterations = 1u << 21;  // two guest instructions each

struct KitMachine {
    std::vector<u8> rom;
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    KitMachine() {
        std::ifstream in(KV_BENCH_KIT_ROM, std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->io.ppu = ppu.get();
        bus->io.dma_bus = bus.get();
        runtime_init(bus.get());
        korvane::set_active_bus(bus.get());
        korvane::set_active_ppu(ppu.get());
        runtime_select_native_program(&kvtest::protocol_kit_program());
        g_cpu.cpsr = ARM_MODE_SYS;
        bus_write_u16(0x04000204, 0x4014);  // the kit's WAITCNT
    }
    ~KitMachine() {
        runtime_select_native_program(nullptr);
        korvane::set_active_ppu(nullptr);
        korvane::set_active_bus(nullptr);
        runtime_shutdown();
    }
};

// Seconds for the whole loop from `start` to the instruction after it, best
// of three; `step` advances the guest.
template <typename Step>
double time_loop(Step step, u32 start = kvtest::kKitDelay) {
    const u32 end = start + 8;
    return kvbench::best_seconds(3, [&] {
        g_cpu.R[0] = kIterations;
        g_cpu.R[15] = start;
        g_runtime_break_pc.store(end);
        while (g_cpu.R[15] != end) step();
        g_runtime_break_pc.store(0);
    });
}

void dispatch_pc() { runtime_dispatch(g_cpu.R[15]); }

}  // namespace

KV_BENCH(protocol_kit_loop) {
    KitMachine m;
    const double translated = time_loop(dispatch_pc);
    g_force_interp = 1;
    const double interpreted = time_loop([] { runtime_force_interp_step(); });
    g_force_interp = 0;
    const double insns = 2.0 * kIterations;
    return {insns / translated / 1e6, "M guest instructions/s", 3.0 * insns / interpreted / 1e6};
}

KV_BENCH(native_ram_template_loop) {
    KitMachine m;
    const double translated = time_loop(dispatch_pc);
    // The image's delay routine in IWRAM; its loop is the template at +8.
    constexpr u32 kCopy = 0x03000100;
    for (u32 i = 0; i < 5; ++i) bus_write_u32(kCopy + 4 * i, kvtest::kDelayWords[i]);
    runtime_select_native_program(&kvtest::ram_template_program());
    const double templated = time_loop(dispatch_pc, kCopy + 8);
    const double insns = 2.0 * kIterations;
    return {insns / templated / 1e6, "M guest instructions/s", 0.7 * insns / translated / 1e6};
}
