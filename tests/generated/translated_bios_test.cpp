// The stand-in BIOS translated by korvane_translate and linked in place of
// the built-in BIOS table: its routines run as translated code, SWI and IRQ
// entry reach them through dispatch, and over any other image the table is
// switched off and the BIOS runs through the miss path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/core/gba_bus.h"
#include "launcher/seam/retail_bios_verify.h"
#include "machine/core/sha1.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/session/build_bios.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

extern "C" {
void bios_swi_vector(void);
void irq_vector(void);
void after_interrupt(void);
void swi_vector(void);
void swi_complete(void);
void swi_branch_table_02(void);  // Halt
void swi_branch_table_03(void);  // Stop
}

namespace {

constexpr u32 kDoneMark = 0x600DF00D;

std::vector<u8> stand_in_bios() { return kvtest::read_bytes(kvtest::stand_in_bios_path()); }

// The stand-in with one byte of its zero padding changed: the same code, but
// not the image the table was translated from.
std::vector<u8> altered_stand_in_bios() {
    std::vector<u8> image = stand_in_bios();
    EXPECT_EQ(image.back(), 0u) << "the last byte is padding";
    image.back() = 0x5A;
    return image;
}

// BIOS addresses that went through the miss path.
std::vector<u32> bios_misses() {
    std::vector<u32> out;
    for (const korvane::SelfHealMiss& m : sorted_misses()) {
        if (m.pc < 0x4000) out.push_back(m.pc);
    }
    return out;
}

// The guest-slice machine with a BIOS image, started past the intro (or at
// the reset vector), with the BIOS calls emulated or run from the image, on
// translated code or the forced interpreter.
struct Machine {
    Machine(const std::string& rom_name, const std::vector<u8>& bios, bool hle, bool interpret = false,
            bool boot = false)
        : guest(kvtest::read_bytes(kvtest::rom_path(rom_name)), bios), bus(&guest.bus()) {
        gba::bios_hle_set_mode(hle ? gba::BiosHleMode::kHle : gba::BiosHleMode::kLle);
        if (boot) {
            g_cpu.cpsr = ARM_MODE_SVC | 0xC0;
            g_cpu.R[15] = 0;
        } else {
            gba::bios_hle_boot_skip(0x08000000);
        }
        g_force_interp = interpret ? 1 : 0;
    }
    ~Machine() {
        gba::bios_hle_set_mode(gba::BiosHleMode::kLle);
        runtime_set_frame_start_hook(nullptr);
    }

    bool run_until_done(u32 done_address, u64 max_frames) {
        const u64 first = g_runtime_vblank_starts;
        while (bus->read32(done_address) != kDoneMark) {
            if (g_runtime_vblank_starts - first > max_frames) return false;
            guest.slice();
        }
        return true;
    }

    kvtest::GuestMachine guest;
    gba::GbaBus* bus;
};

const DispatchEntry* first_row(u32 pc, u8 thumb) {
    const DispatchEntry* end = kBiosDispatchTable + kBiosDispatchTableLen;
    const DispatchEntry* row =
        std::find_if(kBiosDispatchTable, end, [&](const DispatchEntry& e) { return e.pc == pc && e.thumb == thumb; });
    return row == end ? nullptr : row;
}

TEST(TranslatedBios, TableIsTheStandInsAndCoversItsFixedRoutines) {
    EXPECT_EQ(std::string(kBiosDispatchTableSha1), gba::sha1(stand_in_bios().data(), 0x4000).hex());
    // A lookup takes the first row of a key: an entry row before the
    // mid-function rows, which follow their functions' entries.
    struct Case {
        u32 pc;
        RuntimeGuestFn fn;
        u8 resumable;
    } const cases[] = {
        {0x008, bios_swi_vector, 0},     {0x128, irq_vector, 0},          {0x138, after_interrupt, 0},
        {0x140, swi_vector, 0},          {0x170, swi_complete, 0},        {0x1A0, swi_branch_table_02, 0},
        {0x1A4, swi_branch_table_02, 1}, {0x1A8, swi_branch_table_03, 0}, {0x1AC, swi_branch_table_02, 1},
        {0x1B0, swi_branch_table_02, 1}, {0x1B8, swi_branch_table_02, 1},
    };
    for (const Case& c : cases) {
        const DispatchEntry* row = first_row(c.pc, 0);
        ASSERT_NE(row, nullptr) << std::hex << c.pc;
        EXPECT_EQ(row->fn, c.fn) << std::hex << c.pc;
        EXPECT_EQ(row->resumable, c.resumable) << std::hex << c.pc;
    }
    // Halt and Stop overlap from Stop's entry to the end of their shared
    // tail: two rows for each of those keys, Halt's row second only at 0x1A8.
    for (u32 pc = 0x1A8; pc <= 0x1B8; pc += 4) {
        const DispatchEntry* row = first_row(pc, 0);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row[1].pc, pc) << std::hex << pc;
        EXPECT_EQ(row[1].fn, pc == 0x1A8 ? swi_branch_table_02 : swi_branch_table_03) << std::hex << pc;
        EXPECT_NE(row[2].pc, pc) << std::hex << pc;
    }
    EXPECT_EQ(first_row(0x1BC, 0), nullptr) << "nothing runs past the tail";
}

// Dispatching into the shared tail runs the translated tail (the first row
// of its key, Halt's): with r2 = 0 it halts the CPU.
TEST(TranslatedBios, DispatchIntoTheSharedTailHalts) {
    Machine m("bios_odd_handler", stand_in_bios(), false);
    g_cpu.R[2] = 0;
    g_cpu.R[14] = 0x08000000;
    runtime_dispatch(0x1B0);
    EXPECT_TRUE(m.bus->io.halted);
    EXPECT_EQ(bios_misses(), std::vector<u32>{});
}

TEST(TranslatedBios, CallsAndInterruptsRunTranslatedWithAndWithoutEmulation) {
    for (const bool hle : {false, true}) {
        SCOPED_TRACE(hle ? "HLE" : "LLE");
        {
            Machine m("bios_vblank_wait", stand_in_bios(), hle);
            EXPECT_TRUE(korvane::runtime_bios_table_active());
            size_t deepest = 0;
            runtime_set_frame_start_hook([&] {
                std::vector<RuntimeSwiContinuation> ledger;
                korvane::runtime_capture_swi_context(ledger);
                deepest = std::max(deepest, ledger.size());
            });
            ASSERT_TRUE(m.run_until_done(0x02000008, 120));
            EXPECT_EQ(m.bus->read32(0x02000000), 60u);
            EXPECT_GE(m.bus->read32(0x02000004), 60u);
            EXPECT_LE(m.bus->read32(0x02000004), 61u);
            EXPECT_LE(deepest, 1u);
            EXPECT_EQ(bios_misses(), std::vector<u32>{});
        }
        {
            Machine m("bios_calls", stand_in_bios(), hle);
            ASSERT_TRUE(m.run_until_done(0x0203FFF0, 600));
            EXPECT_EQ(bios_misses(), std::vector<u32>{});
        }
    }
}

// The translated BIOS and the interpreted one leave the same machine: every
// memory, register, bank and clock, compared at a frame start while the
// guest halts in VBlankIntrWait.
TEST(TranslatedBios, MachineMatchesTheInterpretedBios) {
    struct Case {
        const char* what;
        bool hle;
        bool boot;
    } const cases[] = {
        {"LLE", false, false},
        {"HLE", true, false},
        {"LLE from the reset vector", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::GuestSnapshot runs[2];
        for (int interpret = 0; interpret < 2; ++interpret) {
            Machine m("bios_odd_handler", stand_in_bios(), c.hle, interpret != 0, c.boot);
            m.guest.run_frames(8);
            EXPECT_EQ(m.bus->read32(0x02000018), kDoneMark);
            runs[interpret] = kvtest::snapshot(m.guest);
            if (interpret == 0) {
                EXPECT_EQ(bios_misses(), std::vector<u32>{});
            }
        }
        EXPECT_EQ(kvtest::snapshot_difference(runs[0], runs[1]), "");
    }
}

// Every call of the image, from ARM and from Thumb: the same results word for
// word from the translated and the interpreted BIOS.
TEST(TranslatedBios, CallResultsMatchTheInterpretedBios) {
    std::vector<u32> results[2];
    for (int interpret = 0; interpret < 2; ++interpret) {
        Machine m("bios_calls", stand_in_bios(), false, interpret != 0);
        ASSERT_TRUE(m.run_until_done(0x0203FFF0, 600));
        const u32 count = m.bus->read32(0x0203FFEC);
        for (u32 i = 0; i < count; ++i) results[interpret].push_back(m.bus->read32(0x02000000 + 4 * i));
        for (u32 i = 0; i < 64; ++i) results[interpret].push_back(m.bus->read32(0x02030000 + 4 * i));
    }
    EXPECT_GT(results[0].size(), 64u);
    EXPECT_EQ(results[0], results[1]);
}

// From the reset vector in Supervisor mode, without the intro skipped: the
// BIOS's own reset code boots the machine and hands over to the cartridge.
TEST(TranslatedBios, BootsFromTheResetVector) {
    Machine m("bios_odd_handler", stand_in_bios(), false, false, true);
    ASSERT_TRUE(m.run_until_done(0x02000018, 60));
    EXPECT_EQ(m.bus->read8(0x04000300), 1u) << "POSTFLG";
    EXPECT_EQ(bios_misses(), std::vector<u32>{});
}

// The IRQ dispatcher enters the handler with LDR pc: bit 0 of the stored
// address is dropped and the handler runs in ARM state.
TEST(TranslatedBios, OddHandlerAddressRunsInArmState) {
    Machine m("bios_odd_handler", stand_in_bios(), false);
    ASSERT_TRUE(m.run_until_done(0x02000018, 60));
    EXPECT_GE(m.bus->read32(0x02000000), 2u);
    const u32 cpsr = m.bus->read32(0x02000004);
    EXPECT_EQ(cpsr & 0x1F, ARM_MODE_IRQ);
    EXPECT_EQ(cpsr & 0x20, 0u) << "ARM state";
    EXPECT_EQ(m.bus->read32(0x02000008) & 3u, 0u);
    EXPECT_EQ(bios_misses(), std::vector<u32>{});
}

// The SWI dispatcher reads its jump table from the machine's BIOS bytes at
// run time: a word patched after start-up sends the call elsewhere, and its
// bit 0 picks the instruction set.
TEST(TranslatedBios, SwiRoutineFollowsTheLoadedJumpTable) {
    struct Case {
        const char* what;
        int source;  // the call whose word replaces Div's, or -1
        u32 r0;
    } const cases[] = {
        {"Div", -1, 14},
        {"BiosChecksum (Thumb)", 0x0D, 0xBAAE187F},
        {"a plain return (ARM)", 0x1A, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m("bios_odd_handler", stand_in_bios(), false);
        u8* table = m.bus->bios->image + 0x1C8;
        if (c.source >= 0) std::memcpy(table + 4 * 6, table + 4 * c.source, 4);
        ASSERT_TRUE(m.run_until_done(0x02000018, 60));
        EXPECT_EQ(m.bus->read32(0x0200000C), c.r0);
        EXPECT_EQ(bios_misses(), std::vector<u32>{});
    }
}

// Over another image the table is switched off with one line, and the BIOS
// runs from that image through the miss path.
TEST(TranslatedBios, AnotherImageRunsThroughTheMissPath) {
    struct Case {
        const char* what;
        std::vector<u8> image;
        bool table;
    } const cases[] = {
        {"the stand-in", stand_in_bios(), true},
        {"one padding byte changed", altered_stand_in_bios(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        Machine m("bios_vblank_wait", c.image, false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(korvane::runtime_bios_table_active(), c.table);
        const std::string line = "BIOS image sha1=" + gba::sha1(c.image.data(), c.image.size()).hex() +
                                 " is not the translated BIOS (sha1=" + kBiosDispatchTableSha1 + ")";
        EXPECT_EQ(err.find(line) != std::string::npos, !c.table) << err;
        ASSERT_TRUE(m.run_until_done(0x02000008, 120));
        EXPECT_EQ(m.bus->read32(0x02000000), 60u);
        EXPECT_EQ(bios_misses().empty(), c.table);
    }
}

// The BIOS this build translated is the one its checks expect: the
// launcher's check accepts the stand-in image, and its empty choice is the
// bundled copy beside the program, which runs only when it is the same image.
TEST(TranslatedBios, TheBuildsBiosIsTheOneTheLauncherAccepts) {
    const std::vector<u8> image = stand_in_bios();
    const std::string stand_in_sha1 = gba::sha1(image.data(), image.size()).hex();
    EXPECT_EQ(korvane::build_bios_sha1(), stand_in_sha1);
    const std::vector<u8> altered = altered_stand_in_bios();
    const std::string altered_sha1 = gba::sha1(altered.data(), altered.size()).hex();

    kvtest::TempDir dir;
    const std::string copy = dir.file("copy.bin");
    kvtest::write_bytes(copy, image);
    const std::string other = dir.file("other.bin");
    kvtest::write_bytes(other, altered);
    struct Case {
        const char* name;
        std::string bundled;  // the file put beside the program as stand_in_bios.bin; empty: none
        std::string chosen;
        int ok;
        std::string message;
    };
    const std::string bundled_path = dir.file("stand_in_bios.bin");
    const Case cases[] = {
        {"nothing chosen, the bundled BIOS there", copy, "", 1,
         "Open BIOS bundled with this build will run (stand_in_bios.bin)."},
        {"nothing chosen, no bundled BIOS", "", "", 0,
         "The bundled open BIOS (stand_in_bios.bin) cannot run: open failed: " + bundled_path},
        {"nothing chosen, another image bundled", other, "", 0,
         "The bundled open BIOS (stand_in_bios.bin) cannot run: BIOS SHA-1 mismatch: got " + altered_sha1 +
             " expected " + stand_in_sha1},
        {"the stand-in chosen", "", copy, 1,
         "Game Boy Advance BIOS verified (16 KB): the image compiled into this build."},
        {"another image chosen", copy, other, 0,
         "BIOS SHA-1 mismatch: got " + altered_sha1 + " expected " + stand_in_sha1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(bundled_path);
        if (!c.bundled.empty()) kvtest::write_bytes(bundled_path, kvtest::read_bytes(c.bundled));
        korvane_seam::BundledBios bundled{bundled_path};
        RecompLauncherCBiosVerify out{};
        EXPECT_EQ(korvane_seam::verify_build_gba_bios(&bundled, c.chosen.c_str(), "", &out), 1);
        EXPECT_EQ(out.ok, c.ok);
        // The record's message is cut at its 159 characters.
        EXPECT_EQ(std::string(out.message), c.message.substr(0, 159));
    }
}

}  // namespace
