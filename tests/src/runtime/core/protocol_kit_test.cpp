// The translated-code protocol against the interpreter: the protocol kit
// image runs through its hand-translated native program and, separately,
// through the forced interpreter, and both must leave the same machine at
// every frame boundary. The edge cases of the protocol run single kit
// functions on the same machine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/core/bios_hle.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/src/runtime/core/protocol_kit_program.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

constexpr u64 kFrames = 12;  // the kit's eight frames, then the parked loop

// The kit image on the guest-slice machine with the stand-in BIOS, run as a
// session runs it; the hand-translated program is selected or not.
struct KitMachine {
    explicit KitMachine(bool translated)
        : guest(kvtest::read_bytes(kvtest::rom_path("protocol_kit")),
                kvtest::read_bytes(kvtest::stand_in_bios_path())) {
        gba::bios_hle_boot_skip(0x08000000);
        runtime_select_native_program(translated ? &kvtest::protocol_kit_program() : nullptr);
    }
    ~KitMachine() { runtime_select_native_program(nullptr); }

    std::vector<kvtest::GuestSnapshot> run_by_frame(u64 frames) {
        std::vector<kvtest::GuestSnapshot> out;
        for (u64 f = 1; f <= frames; ++f) {
            guest.run_frames(f);
            out.push_back(kvtest::snapshot(guest));
        }
        return out;
    }

    u32 read32(u32 address) { return guest.bus().read32(address); }

    kvtest::GuestMachine guest;
};

u32 g_hook_calls = 0;
u32 g_hook_last = 0;
void count_hook(u32 entry) {
    ++g_hook_calls;
    g_hook_last = entry;
}

class ProtocolKit : public ::testing::Test {
protected:
    void TearDown() override {
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_resume_pc = 0;
    }
};

TEST_F(ProtocolKit, TranslatedAndInterpretedRunsAgreeAtEveryFrame) {
    ASSERT_EQ(kvtest::read_bytes(kvtest::rom_path("protocol_kit")).at(0x1000), 0x28)
        << "the kit's code has moved away from 0x08001000";

    std::vector<kvtest::GuestSnapshot> translated;
    {
        KitMachine m(true);
        g_runtime_fn_entry_hook = count_hook;
        g_hook_calls = 0;
        translated = m.run_by_frame(kFrames);
        g_runtime_fn_entry_hook = nullptr;
        EXPECT_GT(g_hook_calls, 8u * 10u) << "the translated functions ran";
        EXPECT_EQ(m.read32(0x02000000), 8u) << "frames done";
        EXPECT_GE(m.read32(0x02000004), kFrames - 2) << "VBlank interrupts";
        EXPECT_EQ(g_cpu.R[15], kvtest::kKitPark);
        // Only crt0, the BIOS and the untranslated switch case miss.
        bool case2_missed = false;
        for (const auto& [pc, rec] : g_misses) {
            case2_missed |= pc == kvtest::kKitCase2;
            EXPECT_TRUE(pc < 0x08001000 || pc == kvtest::kKitCase2) << std::hex << pc;
        }
        EXPECT_TRUE(case2_missed);
    }

    korvane::platform::env_set("KORVANE_FORCE_INTERP", "1");
    KitMachine forced(false);
    const std::vector<kvtest::GuestSnapshot> interpreted = forced.run_by_frame(kFrames);

    for (u64 f = 0; f < kFrames; ++f) {
        EXPECT_EQ(kvtest::snapshot_difference(translated[f], interpreted[f]), "") << "frame " << f + 1;
    }
    const kvtest::GuestSnapshot& last = interpreted.back();
    EXPECT_EQ(std::memcmp(&last.cpu, &translated.back().cpu, sizeof(ArmCpuState)), 0);
    EXPECT_EQ(last.cycles, translated.back().cycles);
}

}  // namespace
