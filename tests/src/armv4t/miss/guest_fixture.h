// A machine bus bound to the runtime, a clean register file and call-return
// stack, an empty miss table, and helpers that place hand-encoded ARM and
// Thumb code in IWRAM.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "machine/core/gba_bus.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "tests/support/test_support.h"

namespace misstest {

// Where the tests place their guest code in IWRAM.
inline constexpr u32 kCode = 0x03000100;

// A read override that gives the value read plus one.
inline int add_one(u32, u32, u32, u32 value, u32* replacement) {
    *replacement = value + 1;
    return 1;
}

// Takes every write it is told of.
struct SwallowingObserver final : gba::BusWriteObserver {
    u32 writes = 0;
    bool on_bus_write(u8, u32, u32, u8, u32, u32) override {
        ++writes;
        return true;
    }
};

// A few ARM encodings used by the programs below.
namespace arm {
constexpr u32 mov_imm(u32 rd, u32 imm8) { return 0xE3A00000u | (rd << 12) | imm8; }
constexpr u32 add_imm(u32 rd, u32 rn, u32 imm8) { return 0xE2800000u | (rn << 16) | (rd << 12) | imm8; }
constexpr u32 mov_reg(u32 rd, u32 rm) { return 0xE1A00000u | (rd << 12) | rm; }
constexpr u32 branch(u32 from, u32 to) { return 0xEA000000u | (((to - (from + 8)) >> 2) & 0xFFFFFFu); }
constexpr u32 branch_link(u32 from, u32 to) { return 0xEB000000u | (((to - (from + 8)) >> 2) & 0xFFFFFFu); }
constexpr u32 ldr(u32 rd, u32 rn) { return 0xE5900000u | (rn << 16) | (rd << 12); }
constexpr u32 strb(u32 rd, u32 rn, u32 off) { return 0xE5C00000u | (rn << 16) | (rd << 12) | off; }
constexpr u32 swi(u32 comment) { return 0xEF000000u | comment; }
constexpr u32 kBxLr = 0xE12FFF1Eu;
constexpr u32 kSubsPcLr4 = 0xE25EF004u;
constexpr u32 kMovR0Io = 0xE3A00301u;     // mov r0, #0x04000000
constexpr u32 kAddR0x300 = 0xE2800C03u;   // add r0, r0, #0x300
constexpr u32 kUndefined = 0xE7F000F0u;
constexpr u32 kNop = 0xE1A00000u;          // mov r0, r0
}  // namespace arm

namespace thumb {
constexpr u16 mov_imm(u32 rd, u32 imm8) { return static_cast<u16>(0x2000u | (rd << 8) | imm8); }
constexpr u16 swi(u32 comment) { return static_cast<u16>(0xDF00u | comment); }
constexpr u16 kBxLr = 0x4770;
}  // namespace thumb

inline constexpr u32 kModeSystem = 0x1F;

class GuestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::set_crash_log_path(scratch_.file("crash.log"));
        bus_ = std::make_unique<gba::GbaBus>();
        korvane::set_active_bus(bus_.get());
        std::memset(&g_cpu, 0, sizeof(g_cpu));
        g_cpu.cpsr = kModeSystem;
        g_cpu.R[13] = 0x03007F00;
        korvane::runtime_arm::call_stack_reset();
        korvane::runtime_arm::call_stack_set_floor(0);
        runtime_select_native_program(nullptr);
        korvane::self_heal_reset();
        // A clean clock: VBlanks counted by an earlier test would make the
        // bridge yield before the first instruction.
        korvane::runtime_restore_timing_context(korvane::RuntimeTimingContext{});
        g_irq_nest_depth = 0;
        g_irq_iret_depth = 0;
        g_bios_hle_hook = nullptr;
    }

    void TearDown() override {
        korvane::set_active_bus(nullptr);
        runtime_select_native_program(nullptr);
        korvane::runtime_arm::call_stack_reset();
        korvane::runtime_arm::call_stack_set_floor(0);
        g_bios_hle_hook = nullptr;
        g_irq_nest_depth = 0;
        g_irq_iret_depth = 0;
        for (const auto& name : set_vars_) korvane::platform::env_unset(name.c_str());
        refresh_strict_static();
        korvane::set_crash_log_path({});
    }

    void put32(u32 address, u32 word) { std::memcpy(&bus_->iwram[address & 0x7FFF], &word, 4); }
    void put16(u32 address, u16 half) { std::memcpy(&bus_->iwram[address & 0x7FFF], &half, 2); }
    void put_arm(u32 address, std::initializer_list<u32> words) {
        for (const u32 w : words) {
            put32(address, w);
            address += 4;
        }
    }
    void put_thumb(u32 address, std::initializer_list<u16> halves) {
        for (const u16 h : halves) {
            put16(address, h);
            address += 2;
        }
    }

    // Sets a variable for this test only.
    void set_env(const char* name, const std::string& value) {
        korvane::platform::env_set(name, value);
        set_vars_.push_back(name);
        refresh_strict_static();
    }

    kvtest::TempDir scratch_;
    std::unique_ptr<gba::GbaBus> bus_;
    std::vector<std::string> set_vars_;
};

}  // namespace misstest
