// A machine bus bound to the runtime for the BIOS call tests: guest memory
// through bus_read_/bus_write_, ticks counted on the runtime clock, and a
// record of the width of every write the bus sees.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/core/gba_bus.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"

namespace kvtest {

struct WriteRecord {
    u8 memory;
    u32 address;
    u8 width;
};

class RecordingObserver final : public gba::BusWriteObserver {
public:
    bool on_bus_write(u8 memory, u32 /*offset*/, u32 address, u8 width, u32 /*old_value*/,
                      u32 /*new_value*/) override {
        writes.push_back({memory, address, width});
        return false;
    }
    std::vector<WriteRecord> writes;
};

class BiosHleTest : public ::testing::Test {
public:
    BiosHleTest() : bus(std::make_unique<gba::GbaBus>()) {
        korvane::set_active_bus(bus.get());
        // Ticks go straight onto the clock without device stepping.
        g_session_execution = true;
        g_cpu = {};
        g_cpu.cpsr = ARM_MODE_SYS;
    }
    ~BiosHleTest() override {
        gba::bios_hle_set_mode(gba::BiosHleMode::kLle);
        g_session_execution = false;
        bus->observer = nullptr;
        korvane::set_active_bus(nullptr);
    }

    // Runs call `number` with r0-r3; false when it was not served. `ticks`
    // receives the cycles it charged.
    bool call(u32 number, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        g_cpu.R[0] = r0, g_cpu.R[1] = r1, g_cpu.R[2] = r2, g_cpu.R[3] = r3;
        const u64 before = g_runtime_cycles;
        const bool served = gba::bios_hle_call(number);
        ticks = g_runtime_cycles - before;
        return served;
    }

    void poke(u32 address, const std::vector<u8>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) bus_write_u8(address + static_cast<u32>(i), bytes[i]);
    }
    std::vector<u8> peek(u32 address, size_t size) {
        std::vector<u8> out(size);
        for (size_t i = 0; i < size; ++i) out[i] = static_cast<u8>(bus_read_u8(address + static_cast<u32>(i)));
        return out;
    }

    std::unique_ptr<gba::GbaBus> bus;
    u64 ticks = 0;
};

}  // namespace kvtest
