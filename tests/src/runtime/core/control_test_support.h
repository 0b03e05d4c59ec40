// Shared fixtures of the runtime-control tests: a machine bound to the
// runtime, a clean yield-check state and a clock the test drives.
#pragma once

#include <atomic>
#include <memory>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_machine.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/clock.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"

namespace kvtest {

// A bus and a picture processor bound to the runtime for the object's life.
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
    BoundMachine(const BoundMachine&) = delete;
    BoundMachine& operator=(const BoundMachine&) = delete;
};

// The guest in System mode at a cartridge address, no frame end pending, no
// hook, no break address, an empty call-return stack.
inline void reset_yield_state() {
    g_cpu = {};
    g_cpu.cpsr = ARM_MODE_SYS;
    g_cpu.R[15] = 0x08000100;
    g_runtime_vblank_starts = 0;
    g_runtime_yielded_vblank_start = 0;
    g_irq_nest_depth = 0;
    korvane::g_irq_nest_left = false;
    g_runtime_break_pc = 0;
    g_runtime_force_interp_hook = nullptr;
    g_runtime_force_interp_step_active = 0;
    g_present_stack_base = nullptr;
    runtime_set_frame_present_hook({});
    runtime_clear_frame_limit();
    korvane::runtime_arm::call_stack_reset();
}

// A steady clock that moves only when told to (or by what sleeping asks for,
// times `sleep_scale`); sleeping also gives the host a short real pause.
struct ManualClock {
    static inline std::atomic<i64> now{0};
    static inline std::atomic<i64> sleep_scale{1};
    static i64 steady() { return now.load(); }
    static i64 wall() { return now.load(); }
    static void sleep(i64 ns) {
        now.fetch_add(ns * sleep_scale.load());
        korvane::platform::host_clocks().sleep_ns(20'000);
    }
    static void yield() { korvane::platform::host_clocks().yield(); }
    static const korvane::platform::Clocks& clocks() {
        static const korvane::platform::Clocks c{steady, wall, sleep, yield};
        return c;
    }
};

}  // namespace kvtest
