// A whole machine bound to the runtime for the memory-access, timing and
// exception tests: bus (with a BIOS image), picture processor, DMA wired to
// the bus, and the runtime's clock, hooks and exception state reset around
// each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_machine.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"

namespace rt_machine {

// Clears every piece of runtime state these tests touch.
inline void reset_runtime() {
    g_cpu = {};
    g_cpu.cpsr = ARM_MODE_SYS;
    runtime_init(nullptr);
    korvane::runtime_arm::call_stack_set_floor(0);
    g_irq_nest_depth = 0;
    korvane::g_irq_nest_left = false;
    g_irq_iret_depth = 0;
    g_runtime_irq_from_halt = 0;
    g_runtime_cycles = 0;
    g_pending_cycles = 0;
    g_event_budget = 0;
    g_runtime_vblank_starts = 0;
    g_runtime_yielded_vblank_start = 0;
    g_session_execution = false;
    g_runtime_shadow_tick = 0;
    g_runtime_shadow_cycles = 0;
    g_bios_hle_hook = nullptr;
    g_runtime_bus_read_override = nullptr;
    g_runtime_trace_enabled = 0;
    runtime_set_frame_present_hook({});
    runtime_set_frame_start_hook({});
    runtime_set_vblank_input_hook({});
    runtime_set_host_service_hook({});
    korvane::set_active_bus(nullptr);
    korvane::set_active_ppu(nullptr);
}

// A BIOS image of zeros with SWI jump-table entries at 0x1C8 + 4n.
inline std::vector<u8> bios_image(const std::vector<std::pair<u32, u32>>& swi_entries) {
    std::vector<u8> image(gba::GbaBios::kSize, 0);
    for (const auto& [number, address] : swi_entries)
        for (u32 i = 0; i < 4; ++i) image[0x1C8 + 4 * number + i] = static_cast<u8>(address >> (8 * i));
    return image;
}

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        reset_runtime();
        gba::GbaMachine machine = gba::build_machine();
        bus = std::move(machine.bus);
        ppu = std::move(machine.ppu);
        bus->bios = &bios;
        const std::vector<u8> image = bios_image(swi_entries());
        ASSERT_TRUE(bios.load_from_bytes(image.data(), image.size(), "", nullptr));
        korvane::set_active_bus(bus.get());
        korvane::set_active_ppu(ppu.get());
    }
    void TearDown() override { reset_runtime(); }

    // SWI jump-table entries of the BIOS image (number, routine address).
    virtual std::vector<std::pair<u32, u32>> swi_entries() const { return {}; }

    // Enables interrupt sources: IE, IME, and the DISPSTAT enables of
    // `dispstat_enables` (bits 3-5).
    void enable_irqs(u16 ie, u16 dispstat_enables = 0) {
        bus->io.store16(gba::io_reg::kIe, ie);
        bus->io.store16(gba::io_reg::kIme, 1);
        bus->io.store16(gba::io_reg::kDispstat, dispstat_enables);
    }

    // Absolute picture-processor position in cycles since line 0, dot 0.
    u64 ppu_position() const {
        return u64{ppu->frame_counter} * gba::GbaPpu::kCyclesPerFrame + u64{ppu->line} * gba::GbaPpu::kCyclesPerLine +
               u64{ppu->dot} * gba::GbaPpu::kCyclesPerDot + ppu->cycle_remainder;
    }

    gba::GbaBios bios;
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
};

}  // namespace rt_machine
