// A session record over a fresh machine: bus, picture processor, options and
// launch record, with the runtime's machine binding and hooks undone after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_machine.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/session_state.h"
#include "tests/support/test_support.h"

namespace session_test {

class SessionFixture : public ::testing::Test {
protected:
    SessionFixture() : machine(gba::build_machine()), bus(std::move(machine.bus)), ppu(std::move(machine.ppu)) {
        session.bus = bus.get();
        session.ppu = ppu.get();
        session.args = &args;
        session.options = &options;
        session.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
        args.quiet = true;
    }

    ~SessionFixture() override {
        runtime_set_frame_start_hook({});
        runtime_set_vblank_input_hook({});
        runtime_set_host_service_hook({});
        runtime_set_frame_present_hook({});
        korvane::set_active_bus(nullptr);
        korvane::set_active_ppu(nullptr);
        korvane::runtime_restore_timing_values({});
        g_cpu = ArmCpuState{};
    }

    // Binds the machine to the runtime as the session runner does.
    void bind_runtime() {
        korvane::set_active_bus(bus.get());
        korvane::set_active_ppu(ppu.get());
        runtime_init(bus.get());
        korvane::runtime_restore_timing_values({});
    }

    kvtest::TempDir dir;
    gba::GbaMachine machine;  // emptied into bus and ppu
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    korvane::Args args;
    korvane::RunOptions options;
    korvane::SessionState session;
};

}  // namespace session_test
