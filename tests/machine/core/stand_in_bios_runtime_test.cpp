// The stand-in BIOS under the runtime, as a session runs it: the translated
// BIOS table is empty, so its code runs through the dispatch miss and the
// interpreter bridge, with the machine's devices stepped by runtime_tick.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bios.h"
#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

// The guest-slice machine with the stand-in BIOS, started past the intro,
// with the BIOS calls emulated or run from the image.
struct RuntimeMachine {
    RuntimeMachine(const std::string& rom_name, bool hle)
        : guest(kvtest::read_bytes(kvtest::rom_path(rom_name)), kvtest::read_bytes(kvtest::stand_in_bios_path())),
          bus(&guest.bus()) {
        gba::bios_hle_set_mode(hle ? gba::BiosHleMode::kHle : gba::BiosHleMode::kLle);
        gba::bios_hle_boot_skip(0x08000000);
    }
    ~RuntimeMachine() {
        gba::bios_hle_set_mode(gba::BiosHleMode::kLle);
        runtime_set_frame_start_hook(nullptr);
    }

    // Guest slices until `done` or a frame limit.
    template <typename Done>
    bool run(Done done, u64 max_frames) {
        const u64 first = g_runtime_vblank_starts;
        while (!done()) {
            if (g_runtime_vblank_starts - first > max_frames) return false;
            guest.slice();
        }
        return true;
    }

    kvtest::GuestMachine guest;
    gba::GbaBus* bus;
};

TEST(StandInBiosRuntime, VBlankIntrWaitLoopKeepsOneSwiContinuation) {
    RuntimeMachine m("bios_vblank_wait", true);
    size_t deepest = 0;
    runtime_set_frame_start_hook([&] {
        std::vector<RuntimeSwiContinuation> ledger;
        korvane::runtime_capture_swi_context(ledger);
        deepest = std::max(deepest, ledger.size());
    });
    ASSERT_TRUE(m.run([&] { return m.bus->read32(0x02000008) == 0x600DF00D; }, 120));
    EXPECT_EQ(m.bus->read32(0x02000000), 60u);
    // The slice that stores the done mark runs on to the next frame boundary,
    // where one more VBlank interrupt may be handled.
    EXPECT_GE(m.bus->read32(0x02000004), 60u);
    EXPECT_LE(m.bus->read32(0x02000004), 61u);
    EXPECT_LE(deepest, 1u);
}

TEST(StandInBiosRuntime, ServedCallsMatchWithAndWithoutEmulation) {
    std::vector<u32> results[2];
    for (int hle = 0; hle < 2; ++hle) {
        RuntimeMachine m("bios_calls", hle != 0);
        ASSERT_TRUE(m.run([&] { return m.bus->read32(0x0203FFF0) == 0x600DF00D; }, 600));
        const u32 count = m.bus->read32(0x0203FFEC);
        for (u32 i = 0; i < count; ++i) results[hle].push_back(m.bus->read32(0x02000000 + 4 * i));
    }
    // The approximate results are compared in stand_in_bios_test.cpp; under
    // the runtime the exact ones must agree word for word.
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
