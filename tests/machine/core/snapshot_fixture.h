// A whole machine for save-state container tests: bus, picture processor and
// the runtime's globals in a fixed state, with the host clocks pinned so that
// the clock's time field is the same in every save.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_machine.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/session/save_state.h"
#include "tests/machine/core/device_test_env.h"
#include "tests/machine/snapshot_bytes.h"

namespace snapshot_test {

inline constexpr const char* kRomSha1 = "0123456789abcdef0123456789abcdef01234567";

// One section of a container.
struct Section {
    std::string tag;
    std::vector<u8> payload;
};

// The sections of a well-formed container, in file order.
inline std::vector<Section> sections_of(const std::vector<u8>& container) {
    std::vector<Section> out;
    size_t at = 52;
    while (at + 8 <= container.size()) {
        const size_t length = static_cast<size_t>(get(container, at + 4, 4));
        out.push_back({std::string(container.begin() + at, container.begin() + at + 4),
                       std::vector<u8>(container.begin() + at + 8, container.begin() + at + 8 + length)});
        at += 8 + length;
    }
    return out;
}

// A container with the given header fields and sections (count = their number).
inline std::vector<u8> container_of(const std::vector<Section>& sections, const char* digest = kRomSha1,
                                    u32 version = 6) {
    korvane::debug::SnapshotWriter w;
    w.bytes("GBAS", 4);
    w.u32(version);
    u8 field[40] = {};
    for (size_t i = 0; digest != nullptr && i < 40 && digest[i] != '\0'; ++i) field[i] = static_cast<u8>(digest[i]);
    w.bytes(field, 40);
    w.u32(static_cast<u32>(sections.size()));
    for (const Section& s : sections) {
        w.bytes(s.tag.data(), 4);
        w.u32(static_cast<u32>(s.payload.size()));
        w.bytes(s.payload.data(), s.payload.size());
    }
    return w.take();
}

inline Section* find(std::vector<Section>& sections, const std::string& tag) {
    for (Section& s : sections) {
        if (s.tag == tag) return &s;
    }
    return nullptr;
}

class SnapshotMachine : public ::testing::Test {
protected:
    SnapshotMachine() : machine(gba::build_machine()), bus(std::move(machine.bus)), ppu(std::move(machine.ppu)) {
        context.bus = bus.get();
        context.ppu = ppu.get();
        context.rom_sha1 = kRomSha1;
        context.steps = &steps;
        context.cycles = &cycles;
        context.frame = &frame;
        set_fixed_state();
    }

    ~SnapshotMachine() override {
        runtime_call_stack_restore(nullptr, 0);
        korvane::runtime_restore_swi_context({});
        korvane::runtime_restore_timing_values({});
        g_cpu = ArmCpuState{};
    }

    // Every part of the machine away from its power-on state.
    void set_fixed_state() {
        for (u32 i = 0; i < 16; ++i) g_cpu.R[i] = 0x1000 + i;
        g_cpu.R[15] = 0x08000200;
        g_cpu.cpsr = 0x6000001F;
        g_cpu.bank_r13[2] = 0x03007FA0;
        g_cpu.spsr[3] = 0x10;
        g_cpu.fiq_r8_12[4] = 0xF1F1;
        const u32 stack[] = {0x08000101, 0x08000234, 0x03000010};
        runtime_call_stack_restore(stack, 3);
        korvane::runtime_restore_swi_context({{0x08000300, 0x080002FC}, {0x08000404, 0x08000400}});
        korvane::runtime_restore_timing_values({123456789, 440, 439, 1200, 800});

        for (u32 i = 0; i < gba::GbaBus::kEwramSize; i += 97) bus->ewram[i] = static_cast<u8>(i >> 3);
        bus->iwram[0x7FF0] = 0x5A;
        bus->vram[0x100] = 0x77;
        bus->unmapped_accesses = 5;
        bus->rtc.present = true;
        bus->rtc.seeded = true;
        bus->rtc.base_seconds = 1'000'000'000;
        bus->rtc.steady_base = korvane::platform::steady_ns() / 1'000'000'000;
        bus->io.write16(0x200, 0x0001);
        bus->io.write16(0x204, 0x4317);
        bus->refresh_waitstates();
        bus->audio.write_io8(0x84, 0x80);
        bus->audio.write_io32(0xA0, 0x11223344);
        bus->save.configure_flash(65536);
        bus->save.flash[0x10] = 0x42;
        ppu->line = 100;
        ppu->dot = 12;
        ppu->frame_counter = 440;
        ppu->latched_buffer[3] = 0xEE;
        steps = 1000;
        cycles = 123456789;
        frame = 440;
    }

    std::vector<u8> saved() {
        std::vector<u8> out;
        std::string error;
        EXPECT_TRUE(korvane::debug::save_state_bytes(&out, context, &error)) << error;
        return out;
    }

    // Loads and expects a refusal with `message` that leaves the machine as
    // it was.
    void expect_refused(const std::vector<u8>& bytes, const std::string& message) {
        const std::vector<u8> before = saved();
        const u64 steps_before = steps;
        std::string error = "old text";
        EXPECT_FALSE(korvane::debug::load_state_bytes(bytes.data(), bytes.size(), context, &error));
        EXPECT_EQ(error, message);
        EXPECT_EQ(steps, steps_before);
        EXPECT_TRUE(saved() == before) << "the machine changed on: " << message;
    }

    kvtest::FakeClock clock{1'700'000'000};
    gba::GbaMachine machine;  // emptied into bus and ppu
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    u64 steps = 0;
    u64 cycles = 0;
    u64 frame = 0;
    korvane::debug::SnapshotContext context;
};

}  // namespace snapshot_test
