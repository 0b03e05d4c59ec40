// What guest programs observe of the machine the session runner builds:
// raster status, DMA, mode changes, the memory map, the save area and code
// that rewrites itself, each test image run end to end on the interpreter
// bridge and forced through the interpreter, and the end point of bounded and
// resumed runs.
#include <gtest/gtest.h>

#include <functional>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;
using kvtest::rom_path;

// A fixed real-time clock, so that two runs write the same machine state.
using e2e::kRtc;
using e2e::word_at;

using e2e::contains;

struct PathResult {
    std::vector<u8> ewram;
    std::vector<u8> picture;  // the last frame, 240 x 160 RGB rows from the top
    std::map<std::string, std::vector<u8>> state;  // META left out
    std::vector<u8> save;
};

// Runs `rom` for `frames` frames in `s`, on the bridge or forced through the
// interpreter, and collects its EWRAM, final state and battery save.
PathResult run_image(const Scratch& s, const std::string& rom, u32 frames, bool forced) {
    const std::string tag = forced ? "f" : "b";
    std::map<std::string, std::string> env = kRtc;
    env["KORVANE_EWRAM_DUMP"] = s.file(tag + ".ewram");
    if (forced) env["KORVANE_FORCE_INTERP"] = "1";
    const auto r = s.run(s.boot(rom_path(rom), {"--frames", std::to_string(frames), "--dump-state", tag + ".state",
                                                "--save", s.file(tag + ".sav"), "--dump-bmp", tag + ".bmp"}),
                         env);
    EXPECT_EQ(r.exit_code, 0) << rom << (forced ? " forced" : " bridge") << "\n" << r.err;
    EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=" + std::to_string(frames) + " ")) << r.out;
    PathResult run;
    run.ewram = kvtest::read_bytes(s.file(tag + ".ewram"));
    run.state = e2e::state_sections(s.file(tag + ".state"));
    run.state.erase("META");
    if (kvtest::file_exists(s.file(tag + ".sav"))) run.save = kvtest::read_bytes(s.file(tag + ".sav"));
    // The BMP holds rows from the bottom, each pixel blue first.
    const std::vector<u8> bmp = kvtest::read_bytes(s.file(tag + ".bmp"));
    if (bmp.size() == 54 + 240 * 160 * 3) {
        for (u32 y = 0; y < 160; ++y) {
            const u8* row = bmp.data() + 54 + (159 - y) * 240 * 3;
            for (u32 x = 0; x < 240; ++x)
                run.picture.insert(run.picture.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    return run;
}

// An EWRAM word the test image leaves, and what it must hold.
struct Word {
    u32 index;
    u32 value;
    const char* what;
    bool at_least = false;  // a count that only has to reach `value`
};

struct GuestCase {
    const char* rom;
    u32 frames;
    std::vector<Word> words;
    std::function<void(const PathResult&)> more;  // further checks, or null
};

void PrintTo(const GuestCase& c, std::ostream* os) { *os << c.rom; }

class GuestView : public ::testing::TestWithParam<GuestCase> {};

void check_path(const GuestCase& c, const PathResult& r) {
    ASSERT_GE(r.ewram.size(), 0x100u);
    for (const Word& w : c.words) {
        const u32 value = word_at(r.ewram, 4 * w.index);
        if (w.at_least) {
            EXPECT_GE(value, w.value) << w.what;
        } else {
            EXPECT_EQ(value, w.value) << w.what;
        }
    }
    if (c.more) c.more(r);
}

// Both paths see what the hardware shows, and end in the same state.
TEST_P(GuestView, BridgeAndForcedInterpreterSeeTheHardware) {
    const GuestCase& c = GetParam();
    Scratch s;
    const PathResult bridge = run_image(s, c.rom, c.frames, false);
    const PathResult forced = run_image(s, c.rom, c.frames, true);
    {
        SCOPED_TRACE("bridge");
        check_path(c, bridge);
    }
    {
        SCOPED_TRACE("forced interpreter");
        check_path(c, forced);
    }
    // TIME is the runtime's own clock bookkeeping: the bridge passes one more
    // yield check (the one that ends it) than the forced steps do.
    EXPECT_EQ(bridge.state.size(), forced.state.size());
    for (const auto& [tag, bytes] : bridge.state) {
        if (tag == "TIME") continue;
        EXPECT_TRUE(bytes == forced.state.at(tag)) << tag;
    }
    EXPECT_EQ(bridge.save, forced.save);
    EXPECT_TRUE(bridge.picture == forced.picture) << "last frames differ";
}

// The immediate fill and the VBlank row, in VRAM (BUS0 after EWRAM, IWRAM
// and the palette).
void dma_pictures(const PathResult& r) {
    const std::vector<u8>& bus = r.state.at("BUS0");
    constexpr size_t kVram = 0x40000 + 0x8000 + 0x400;
    constexpr u32 kFill = (4u | 8u << 5 | 20u << 10) * 0x10001u;
    EXPECT_EQ(word_at(bus, kVram), kFill) << "immediate fill";
    EXPECT_EQ(word_at(bus, kVram + 2 * (159 * 240 + 238)), kFill) << "immediate fill, last pixels";
    EXPECT_EQ(u32{bus.at(kVram + 150 * 480 + 2)} | u32{bus.at(kVram + 150 * 480 + 3)} << 8, 1u | 31u << 5 | 16u << 10)
        << "VBlank row, pixel 1";
}

void sram_contents(const PathResult& r) {
    ASSERT_EQ(r.save.size(), 32768u);
    EXPECT_EQ(std::vector<u8>(r.save.begin(), r.save.begin() + 8),
              (std::vector<u8>{0xBB, 0xAA, 0x22, 0x00, 0x88, 0x00, 0x00, 0x11}));
}

// System mode's SPSR transfers give back the CPSR written, and the flags
// field alone changes only the top byte.
void spsr_round_trip(const PathResult& r) {
    const u32 cpsr = word_at(r.ewram, 8);
    EXPECT_EQ(cpsr & 0x1Fu, 0x1Fu) << "written in System mode";
    EXPECT_EQ(word_at(r.ewram, 4), cpsr) << "read back in System mode";
    EXPECT_EQ(word_at(r.ewram, 12), 0xA0000000u | (cpsr & 0x00FFFFFFu)) << "flags field only";
}

void no_battery_file(const PathResult& r) { EXPECT_TRUE(r.save.empty()) << "no save memory, no battery file"; }

// Forced blank shows white on every pixel.
void white_picture(const PathResult& r) {
    ASSERT_EQ(r.picture.size(), 240u * 160 * 3);
    size_t other = 0;
    for (u8 channel : r.picture) other += channel < 0xF8;
    EXPECT_EQ(other, 0u) << "channels that are not white";
}

// BG0 shows (in its one colour) on lines 83-119 only.
void background_band(const PathResult& r) {
    ASSERT_EQ(r.picture.size(), 240u * 160 * 3);
    for (u32 y = 0; y < 160; ++y) {
        const u8* row = r.picture.data() + y * 240 * 3;
        const bool shown = row[0] > 0xF0 && row[2] < 0x10;  // rgb(31, 24, 0)
        EXPECT_EQ(shown, y >= 83 && y < 120) << "line " << y;
    }
}

// Line 40 of the sprite mosaic image: each block of a mosaic sprite shows
// the sprite's own pixel on the block's first column (GBATEK, MOSAIC: a
// mosaic pixel takes the colour of the upper-left pixel the block covers),
// transparent ones included, and never a neighbouring sprite's.
void sprite_mosaic_blocks(const PathResult& r) {
    ASSERT_EQ(r.picture.size(), 240u * 160 * 3);
    auto at = [&](u32 x) {
        const u8* p = r.picture.data() + (40 * 240 + x) * 3;
        return u32{p[0]} << 16 | u32{p[1]} << 8 | p[2];
    };
    const u32 backdrop = at(10);
    for (u32 x = 40; x < 45; ++x) EXPECT_EQ(at(x), backdrop) << "a transparent first pixel keeps its block clear, column " << x;
    for (u32 x = 45; x < 50; ++x) EXPECT_EQ(at(x), at(45)) << "one colour a block, column " << x;
    EXPECT_NE(at(45), backdrop);
    EXPECT_NE(at(85), backdrop) << "the plain sprite's last column";
    for (u32 x = 86; x < 90; ++x) EXPECT_EQ(at(x), backdrop) << "a block begun in the plain sprite, column " << x;
    for (u32 x = 90; x < 95; ++x) EXPECT_EQ(at(x), at(90)) << "one colour a block, column " << x;
    EXPECT_NE(at(90), backdrop);
    EXPECT_NE(at(90), at(85));
}

// The cycle counts of runner_cycle_table, case by case, from GBATEK's
// instruction cycle times (ALU 1S, +1I for a shift by a register; MUL 1S+mI,
// MLA and MULL 1S+(m+1)I, MLAL 1S+(m+2)I, m the multiplier's significant
// bytes, signed for SMULL and MUL; LDR 1S+1N+1I, STR 2N, LDM nS+1N+1I, STM
// (n-1)S+2N, SWP 1S+2N+1I, B 2S+1N; THUMB PUSH/POP as STM/LDM; the S of a
// load, swap or multiply is the fetch after its internal cycle, the second N
// of a store the fetch after its write) and memory
// timings (BIOS, IWRAM, I/O and OAM 1 cycle for any width; palette and VRAM
// 1 for 8 and 16 bits, 2 for 32; EWRAM 3 and 6; cartridge and save area:
// WAITCNT's waits plus 1, a 32-bit cartridge access one 16-bit N or S access
// and one S; the save area 8 bits wide). Code in IWRAM fetches in 1 cycle;
// WAITCNT 0 gives WS0 4 and 2 waits, WS1 4 and 4, WS2 4 and 8, the save
// area 4; EWRAM runs at 2 waits. The cartridge's first access of each 128K
// block is non-sequential.
std::vector<Word> cycle_table_words() {
    struct Count {
        const char* what;
        u32 cycles;
    };
    const Count counts[] = {
        {"ARM IWRAM: 8 movs, 1S", 8},
        {"4 MUL, m = 1: 1S+1I", 8},
        {"4 MUL, m = 2", 12},
        {"4 MUL, m = 3", 16},
        {"4 MUL, m = 4", 20},
        {"4 MUL, negative, m = 1", 8},
        {"4 MLA, m = 1: 1S+2I", 12},
        {"4 UMULL, m = 1: 1S+2I", 12},
        {"4 UMULL, top bytes set, m = 4: 1S+5I", 24},
        {"4 SMULL, negative, m = 1", 12},
        {"4 UMLAL, m = 1: 1S+3I", 16},
        {"4 movs shifted by a register: 1S+1I", 8},
        {"4 branches: 2S+1N", 12},
        {"4 LDR from IWRAM: 1S+1N+1I", 12},
        {"4 STR to IWRAM: 2N", 8},
        {"4 SWP in IWRAM: 1S+2N+1I", 16},
        {"2 LDM of 4 from IWRAM: 4S+1N+1I", 12},
        {"2 STM of 4 to IWRAM: 3S+2N", 10},
        {"4 LDR from EWRAM: 1 + 6 + 1", 32},
        {"4 LDRH from EWRAM: 1 + 3 + 1", 20},
        {"4 STR to EWRAM: 1 + 6", 28},
        {"4 STRH to EWRAM: 1 + 3", 16},
        {"2 LDM of 4 from EWRAM: 1 + 4 x 6 + 1", 52},
        {"2 STM of 4 to EWRAM: 1 + 4 x 6", 50},
        {"4 LDR from WS0: 1 + (5 + 3) + 1", 40},
        {"4 LDRH from WS0: 1 + 5 + 1", 28},
        {"2 LDM of 4 from WS0: 1 + 8 + 3 x 6 + 1", 56},
        {"2 LDM of 4 across 0x08020000, non-sequential at each 128K block's start: 1 + 2 x (8 + 6) + 1", 60},
        {"4 LDR from WS0, 3 and 1 waits: 1 + (4 + 2) + 1", 32},
        {"4 LDR from WS0, 2 and 2 waits: 1 + (3 + 3) + 1", 32},
        {"4 LDR from WS0, 8 and 2 waits: 1 + (9 + 3) + 1", 56},
        {"4 LDRH from WS1: 1 + 5 + 1", 28},
        {"4 LDR from WS1: 1 + (5 + 5) + 1", 48},
        {"4 LDR from WS1, 3 and 1 waits: 1 + (4 + 2) + 1", 32},
        {"4 LDRH from WS2: 1 + 5 + 1", 28},
        {"4 LDR from WS2: 1 + (5 + 9) + 1", 64},
        {"4 LDR from WS2, 8 and 1 waits: 1 + (9 + 2) + 1", 52},
        {"4 LDRB from the save area: 1 + 5 + 1", 28},
        {"4 LDRB from the save area, 8 waits: 1 + 9 + 1", 44},
        {"4 LDRB from the save area, 3 waits: 1 + 4 + 1", 24},
        {"4 LDR from I/O: 1 + 1 + 1", 12},
        {"4 LDR from the palette: 1 + 2 + 1", 16},
        {"4 LDRH from the palette: 1 + 1 + 1", 12},
        {"4 LDR from VRAM: 1 + 2 + 1", 16},
        {"4 LDR from OAM: 1 + 1 + 1", 12},
        {"THUMB IWRAM: 8 movs", 8},
        {"THUMB: 4 branches", 12},
        {"THUMB: 4 LDR from IWRAM", 12},
        {"THUMB: 4 STR to IWRAM", 8},
        {"THUMB: 4 LDR from EWRAM", 32},
        {"THUMB: 4 LDRH from WS0", 28},
        {"THUMB: 2 PUSH and POP of 4: (3S+2N) + (4S+1N+1I)", 22},
        {"ARM WS0: 8 movs, S = 3 + 3", 48},
        {"ARM WS0, second access 1 wait: 8 movs, S = 2 + 2", 32},
        {"ARM WS0: 4 branches: 2 x 6 + (5 + 3)", 80},
        {"ARM WS0, 3 and 1 waits: 4 branches: 2 x 4 + (4 + 2)", 56},
        {"ARM WS0: 4 STR to IWRAM: 1 + (5 + 3)", 36},
        {"ARM WS0: 4 LDR from IWRAM, the fetch sequential: (3 + 3) + 1 + 1", 32},
        {"ARM WS0, 3 and 1 waits: 4 LDR from IWRAM: (2 + 2) + 1 + 1", 24},
        {"ARM WS0: 4 MUL, m = 1: (3 + 3) + 1", 28},
        {"ARM WS0: 4 SWP in IWRAM: (3 + 3) + 1 + 1 + 1", 36},
        {"ARM WS0: 2 LDM of 4 from IWRAM: (3 + 3) + 4 + 1", 22},
        {"ARM WS0: 2 STM of 4 to IWRAM, the fetch non-sequential: (5 + 3) + 4", 24},
        {"THUMB WS0: 4 LDR from IWRAM: 3 + 1 + 1", 20},
        {"THUMB WS0: 4 STR to IWRAM: 5 + 1", 24},
    };
    std::vector<Word> words{{0, 0x600DF00D, "done"}};
    for (u32 i = 0; i < std::size(counts); ++i) words.push_back({0x40 + i, counts[i].cycles, counts[i].what});
    return words;
}

const GuestCase kCases[] = {
    {"runner_raster",
     30,
     {{0, 30, "one polled VBlank per frame"},
      {4, 15, "word loads of DISPSTAT return VCOUNT 160 in the upper half"},
      {2, 160, "VCOUNT at the VBlank"},
      {1, 31, "VCOUNT-match interrupts (line 100 of frames 0-30)"},
      {3, 100, "VCOUNT in the match handler"},
      {5, 30, "HBlank flag seen on line 40"},
      {6, 1, "POSTFLG after the boot"}},
     nullptr},
    {"runner_dma",
     30,
     {{0, 29, "frames"},
      {1, 1000, "sound FIFO DMA interrupts", true},
      {2, 2, "capture runs the guest saw end"},
      {3, 2, "capture interrupts, one per run"},
      {4, 160, "repeating capture units: one per line 2-161"},
      {7, 1, "capture units without repeat: one at line 2"},
      {5, 1, "DMA 0 with timing 3 moved nothing and stayed enabled"},
      {6, 160, "HBlank DMA units: one per visible line"}},
     dma_pictures},
    {"runner_irq_spin",
     30,
     {{0, 0x6000001F, "CPSR from the SPSR: System mode, Z and C"},
      {1, 0x03007F00, "the System-mode stack"},
      {2, 0x600DF00D, "reached the IRQ-mode spin"},
      {3, 1000, "the IRQ-mode spin ran", true}},
     nullptr},
    {"runner_bank_transfers",
     10,
     {{0, 0x03007E00, "System SP from the User-bank load"},
      {1, 0x0BADC0DE, "System LR from the User-bank load"},
      {2, 0x8000001F, "SPSR_svc read back"},
      {3, 0x88888888, "System r8 apart from FIQ's"},
      {4, 0xF1F1F1F1, "FIQ r8 kept across visits"},
      {5, 0x600DF00D, "done"},
      {6, 1000, "the count ran", true}},
     nullptr},
    {"runner_memory_map",
     10,
     {{0, 6, "VRAM mirror checks passed"},
      {1, 0xFFFFFFFF, "save area word without save memory"},
      {2, 0xFFFF, "save area halfword"},
      {3, 0xFF, "save area byte"},
      {4, 0x600DF00D, "done"}},
     no_battery_file},
    {"runner_video_bus", 10, {{0, 0x7FFFF, "video bus checks passed, one bit each"}, {1, 0x600DF00D, "done"}}, nullptr},
    {"runner_power_regs",
     10,
     {{0, 0x0080, "DISPCNT after the boot: forced blank"},
      {2, 160, "a halfword store to POSTFLG and HALTCNT halts until VBlank"},
      {3, 1, "POSTFLG keeps its 1"},
      {4, 160, "a word store halts too"},
      {5, 1, "POSTFLG still 1"},
      {6, 0x600DF00D, "done"},
      {1, 8, "VBlank interrupts", true}},
     white_picture},
    {"runner_sprite_mosaic", 10, {{0, 0x600DF00D, "sprites set"}}, sprite_mosaic_blocks},
    // Both paths take the interrupt at the same instruction: the one after
    // the store that made it pending.
    {"runner_irq_point",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 0, "IME made it pending, ARM in ROM: bytes past the store"},
      {2, 0, "IE made it pending, ARM in ROM"},
      {5, 0, "IME made it pending, Thumb in ROM"},
      {6, 0, "IME made it pending, ARM in IWRAM"},
      // ARM7TDMI data sheet: an IRQ is taken at the end of the instruction
      // during which the I bit is found clear.
      {7, 0, "an MSR clearing CPSR.I made it pending, ARM in ROM"},
      {3, 5, "interrupts handled"}},
     nullptr},
    {"runner_bg_enable", 10, {{0, 8, "frames", true}, {2, 0x600DF00D, "done"}}, background_band},
    {"runner_sram_lanes",
     10,
     {{0, 0x2222, "halfword read repeats the aligned byte"}, {1, 0x600DF00D, "done"}},
     sram_contents},
    {"runner_spsr_user", 10, {{0, 0x600DF00D, "done"}, {4, 0x12345678, "read back in User mode"}}, spsr_round_trip},
    {"runner_bx_halfword",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 8, "r15 in ROM: the aligned word plus 8"},
      {2, 8, "r15 in IWRAM: the aligned word plus 8"},
      {3, 1, "the word after the bx ran in ROM"},
      {4, 1, "the word after the bx ran in IWRAM"}},
     nullptr},
    {"runner_undefined",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 0, "ARM: R14_und is the next instruction"},
      {2, 0xF000001F, "ARM: SPSR_und is the CPSR met"},
      {3, 0, "Thumb: R14_und is the next instruction"},
      {4, 0x6000003F, "Thumb: SPSR_und is the CPSR met"},
      {5, 0, "a failed condition takes no exception"},
      {6, 3, "the program ran on after each"}},
     nullptr},
    // A loop in IWRAM through four functions that never return: made native
    // (translated or overlays), it must not nest host frames until it dies.
    {"runner_iwram_cycle",
     602,
     {{0, 0x600DF00D, "done"}, {1, 600, "frames counted by the loop"}, {2, 1000, "passes through the cycle", true}},
     nullptr},
    // Stores to I/O registers inside loops of register work. GBATEK, Timers:
    // a timer's reload value is copied into its counter when its start bit
    // goes from 0 to 1 (at F/1024 it has not counted yet); WININ reads back
    // what was written (bits 0-5 and 8-13). An interrupt enabled by a store
    // to IE while IME is on and its request waits in IF is taken before the
    // next instruction; GBATEK, Halt: a store to HALTCNT halts until
    // (IE AND IF) is not zero, and the program goes on after the store.
    {"runner_io_store_run",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 2000, "the timer started from the last reload stored in the loop"},
      {2, 0x1515, "WININ holds the loop's last value"},
      {3, 0x015F22A0, "the loop's sum"},
      {5, 50, "the interrupt came at the pass whose store enabled it"},
      {6, 49 * 3, "the instruction after the store had not run"},
      {7, 41, "interrupts taken in all"},
      {8, 100, "the second loop ran to its end"},
      {9, 40 * 41 / 2, "the halting loop's sum of its passes"},
      {10, 40, "each of its Halts ended at timer 1's interrupt"}},
     nullptr},
    // Interrupt acknowledgements by halfword stores to IF. GBATEK, interrupt
    // control: reading IF gives the requests, writing a 1 bit clears that
    // request and a 0 bit leaves it; a timer requests its interrupt on each
    // overflow (TM1CNT_H bit 6), here every 256 x 64 cycles.
    {"runner_irq_ack_run",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 64, "interrupts handled"},
      {2, 0x10, "the handler found timer 1's request"},
      {3, 0, "none was left after its acknowledgement"},
      {4, 0x01, "a store of a bit not requested left VBlank's request"},
      {5, 0, "a store of VBlank's bit cleared it"}},
     nullptr},
    // ARM's call through a register (`mov lr, pc` then `bx rN`), or through
    // a loaded word (`add lr, pc, #0` or `mov lr, pc`, then `ldr pc, ...`).
    // GBATEK, ARM opcodes: reading r15 gives the instruction's address plus
    // 8, so lr is the address after the jump; BX takes the Thumb state from
    // bit 0 of the register, and a write to r15 refills the pipeline from the
    // new address, so an instruction stored at the return address before the
    // return is the one that runs.
    {"runner_hand_calls",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 200, "passes run"},
      {2, 1800, "the ARM function's sum, called three ways"},
      {3, 1000, "the Thumb function's sum"},
      {4, 200, "the early return skipped the instruction at its return address"},
      {5, 0 * 64 + 1 * 64 + 2 * 64 + 3 * 8, "the rewritten instruction ran, k = pass / 64"}},
     nullptr},
    // Loads of I/O registers among register work in a cartridge loop. GBATEK,
    // LCD and interrupt I/O: DISPCNT, BG2CNT, IE, IME and WAITCNT read back
    // what was written (WAITCNT bit 15, the Game Pak type, reads 0 on a GBA);
    // WININ keeps bits 0-5 and 8-13; a timer whose interrupt is enabled in
    // its control register sets its IF bit on overflow whatever IE and IME
    // say; KEYINPUT reads 0x3FF with no key pressed.
    {"runner_io_load_run",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 0x0403, "DISPCNT"},
      {2, 0x04, "DISPCNT's second byte"},
      {3, 0x4306, "BG2CNT"},
      {4, 0x3F3F, "WININ, its unused bits clear"},
      {5, 0x0011, "IE"},
      {6, 0x0010, "IF: timer 1's request"},
      {7, 0, "IME"},
      {8, 0x4317, "WAITCNT"},
      {9, 0x00100011, "the word at IE: IE, then IF"},
      {10, 0x03FF, "KEYINPUT"},
      {11, 32, "the passes"},
      {12, 32 * (0x0403 + 0x04 + 0x4306 + 0x3F3F + 0x11 + 0x10 + 0x4317 + 0x00100011 + 0x03FF),
       "the sum of every value read"}},
     nullptr},
    // LDM and STM among register work in a cartridge loop. GBATEK, memory
    // map: EWRAM is mirrored every 256 KiB and IWRAM every 32 KiB, so a
    // block's words run from a region's last mirror into the next region;
    // BGxCNT, WININ and WINOUT read back what was written (WININ/WINOUT bits
    // 0-5 and 8-13); GBATEK, LDM: with the base in the list (no write-back)
    // the base takes the loaded word.
    {"runner_block_regions",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 0x1234ABCD, "IWRAM's last word through its last mirror"},
      {2, 0x00000403, "then DISPCNT"},
      {3, 0xCAFE0001, "EWRAM's last word through its last mirror"},
      {4, 0xCAFE0002, "then IWRAM's first word"},
      {5, 0x02050104, "BG0CNT and BG1CNT"},
      {6, 0x84074306, "BG2CNT and BG3CNT"},
      {7, 0x00300010, "WININ and WINOUT of the last pass"},
      {8, 16, "the passes"},
      {9, 4 * (16 * 17 / 2), "the words popped: each pass's i and 3i"},
      {10, 16, "the last pass's first word in IWRAM"},
      {11, 0x33, "the load that lists its base"},
      {12, 0xCAFE0001, "EWRAM's last word through a mirror inside EWRAM"},
      {13, 0, "then EWRAM's first word, still 0"},
      {14, 48, "the last pass's second word in IWRAM"}},
     nullptr},
    // Handlers that never return: one goes back into the program in System
    // mode (whose Halt then waits inside it), one runs on from the cartridge
    // in IRQ mode with IME clear.
    {"runner_irq_leave",
     30,
     {{0, 0x600DF00D, "the cartridge code counted its VBlanks"},
      {1, 8, "entries of the System-mode handler"},
      {2, 9, "passes through the loop"},
      {3, 0x92, "IRQ mode, interrupts off, in the cartridge code"},
      {4, 4, "VBlanks counted there"},
      {5, 1000, "the spin ran", true}},
     nullptr},
    {"runner_cycle_table", 10, cycle_table_words(), nullptr},
    // GBATEK, DMA transfer time: 2N+2(n-1)S+xI, half of the N and S cycles
    // reads and half writes; I/O 1 cycle, EWRAM 3 (16 bits) and 6 (32),
    // IWRAM 1; a line 1232 cycles.
    {"runner_dma_units",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 7 * (1 + 3), "timer to EWRAM, halfwords: each unit 1S read + 1S write later"},
      {2, 7 * (1 + 1), "timer to IWRAM, halfwords"},
      {3, 7 * (1 + 6), "timer to EWRAM, words"},
      {4, 1, "VCOUNT over 2462 cycles of units: the lines moved on", true}},
     nullptr},
    // GBATEK, DMA transfer time: 2N+2(n-1)S+xI with x = 2 internal cycles,
    // each unit one read and one write (I/O 1 cycle, IWRAM 1, EWRAM 6 for a
    // word); a channel's next unit is read after the unit before it. The
    // AGB programming manual: DMA 0 has the highest priority, then 1, 2 and
    // 3; a higher channel that starts while a lower one runs halts it, runs,
    // and the lower one resumes where it was halted.
    {"runner_timed_dma",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 7 * (1 + 1), "HBlank DMA 0, 8 halfwords to IWRAM: 7 units after the first"},
      {2, 7 * (1 + 6), "HBlank DMA 1, 8 words to EWRAM"},
      {3, (1 + 1) + 2, "DMA 2 after DMA 1's 8 units: DMA 1's last unit, then DMA 2's 2I"},
      {4, (1 + 1) + 2, "DMA 1 before DMA 2 whatever was armed first"},
      {5, (1 + 1) + 2 + (1 + 1), "DMA 0 inside DMA 3: 2I and its unit between two DMA 3 units"},
      {6, 1, "DMA 3 halted once"},
      {7, 1, "DMA 0 read the timer while DMA 3 was halted"},
      {8, 0, "IF copied by an HBlank DMA: no VCOUNT request at its start"},
      {9, 4, "the request registered while the DMA held the CPU, seen by a later unit"}},
     nullptr},
    // GBATEK, GamePak ROM: the first access of each 128K block is
    // non-sequential, so a run of code that crosses one costs N - S more
    // than the same run elsewhere (ARM: N+S+1 in place of 2S+1; Thumb: N in
    // place of S). WS0's first access 4, 8 and 2 waits, second 2, 2 and 1.
    {"runner_code_blocks",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 4 - 2, "ARM across a block, WAITCNT 0"},
      {2, 4 - 2, "Thumb across a block, WAITCNT 0"},
      {3, 8 - 2, "ARM, WS0 8,2"},
      {4, 8 - 2, "Thumb, WS0 8,2"},
      {5, 2 - 1, "ARM, WS0 2,1"},
      {6, 2 - 1, "Thumb, WS0 2,1"}},
     nullptr},
    {"runner_halt_masked", 10, {{0, 0x600DF00D, "halted"}, {1, 0, "no Halt ended"}}, nullptr},
    // GBATEK, Halt: the CPU goes on when (IE AND IF) is not zero, whatever
    // IME says; the request stays in IF.
    {"runner_halt_pending",
     10,
     {{0, 0x600DF00D, "halted"},
      {1, 80, "the first Halt ends at the VCOUNT match"},
      {2, 2, "later Halts end at once while IF holds the request", true},
      {3, 1000, "the Halts went on through the frames", true}},
     nullptr},
    {"runner_self_modify",
     10,
     {{4, 1000, "passes"},
      {5, 0x600DF00D, "done"},
      {0, 1, "the instruction right after the store ran as it was fetched"},
      {1, 7000, "the patched add further down ran in every pass"},
      {2, 124716, "the CPU-patched function: sum of pass & 0xFF"},
      {3, 62252, "the DMA-patched function: sum of pass & 0x7F"}},
     nullptr},
    // Code in VRAM: its loads and stores there leave the interpreter's
    // steps calm, yet a store that rewrites code ahead is seen as in IWRAM.
    {"runner_vram_code",
     10,
     {{4, 1000, "passes"},
      {5, 0x600DF00D, "done"},
      {0, 1, "the instruction right after the store ran as it was fetched"},
      {1, 7000, "the patched add further down ran in every pass"},
      {2, 124716, "the patched function: sum of pass & 0xFF"},
      {3, 499500, "the VRAM word read back: sum of the passes"}},
     nullptr},
    // A store into the two instructions fetched after it leaves them as
    // they were; one further ahead, or behind a branch, is seen.
    {"runner_prefetch",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 1, "ARM, pc + 4: the old instruction"},
      {2, 2, "ARM, pc + 4, called again: the new one"},
      {3, 1, "ARM, pc + 8"},
      {4, 2, "ARM, pc + 12: the new one"},
      {5, 0x43, "ARM STM over pc + 4 .. pc + 12: old, old, new"},
      {6, 1, "ARM STRB into pc + 4"},
      {7, 2, "ARM, pc + 8 behind a branch to it: the new one"},
      {8, 1, "ARM, pc + 4 through a mirror of IWRAM"},
      {9, 1, "ARM, pc + 8 written again by the store at pc + 4: the word fetched before both"},
      {10, 1, "Thumb, pc + 2"},
      {11, 1, "Thumb, pc + 4"},
      {12, 1, "Thumb word store over pc + 2 and pc + 4: both old"},
      {13, 1, "ARM, pc + 4, in EWRAM"},
      {14, 2, "ARM, pc + 4, in EWRAM, called again"}},
     nullptr},
    // The same runs in ROM timed under two WAITCNT settings: every count
    // follows the wait states of its own setting.
    {"runner_wait_change",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 192, "ARM movs, WS0 second access 2 waits"},
      {2, 128, "the same, 1 wait"},
      {3, 320, "ARM branches, 2 waits"},
      {4, 240, "the same, 1 wait"},
      {5, 96, "Thumb movs, 2 waits"},
      {6, 64, "the same, 1 wait"},
      {7, 176, "Thumb branches, 2 waits"},
      {8, 144, "the same, 1 wait"}},
     nullptr},
    {"runner_halt_wake",
     10,
     {{0, 2000, "HBlank wakes from Halt", true},
      {1, 0, "wakes that were not one line after the one before"},
      {2, 0, "the first such interval"}},
     nullptr},
    // GBATEK, ARM and THUMB instruction cycle times: B is 2S+1N; GamePak
    // waitstates at WAITCNT 0: 4 for the first access and 2 for the second,
    // on a 16-bit bus (a 32-bit fetch is N+S, or S+S); IWRAM none. A `b .`
    // round is so 2 * 6 + 8 = 20 cycles in ARM from the cartridge, 2 * 3 + 5
    // = 11 in Thumb and 3 from IWRAM; the CPU takes an interrupt between two
    // instructions, so the wakes of waits entered 1 cycle apart spread over
    // one round, every cycle of it.
    {"runner_spin_wake",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 19, "ARM in the cartridge: the wakes spread over one round less a cycle"},
      {2, 20, "ARM in the cartridge: one wake for each cycle of the round"},
      {4, 10, "Thumb in the cartridge: spread"},
      {5, 11, "Thumb in the cartridge: different wakes"},
      {7, 2, "ARM in IWRAM: spread"},
      {8, 3, "ARM in IWRAM: different wakes"}},
     nullptr},
    // The handler moves the return address the BIOS saved to the loop's
    // exit: every run of each loop ends there, wherever it was interrupted.
    {"runner_irq_redirect",
     10,
     {{0, 0x600DF00D, "done"},
      {1, 16, "ARM in the cartridge, registers only: every run ended by the handler"},
      {3, 16, "ARM in the cartridge, loads from the cartridge: every run ended"},
      {5, 16, "Thumb in the cartridge: every run ended"},
      {7, 16, "ARM in IWRAM: every run ended"}},
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(TestImages, GuestView, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GuestCase>& info) { return std::string(info.param.rom); });

// A run continued from a state ends exactly where a straight run ends: at
// the start of VBlank of its last frame, with every section but the run's
// identity and the restarted clock byte-identical, on the bridge and with
// present-in-place both on and off. The guest never halts.
TEST(BoundedRuns, ResumedRunReachesTheStateOfAStraightRun) {
    for (const char* pip : {"1", "0"}) {
        SCOPED_TRACE(std::string("KORVANE_PRESENT_IN_PLACE=") + pip);
        Scratch s;
        std::map<std::string, std::string> env = kRtc;
        env["KORVANE_PRESENT_IN_PLACE"] = pip;
        const std::string rom = rom_path("runner_raster");
        ASSERT_EQ(s.run(s.boot(rom, {"--frames", "10", "--dump-state", "a.state"}), env).exit_code, 0);
        const auto resumed = s.run(s.boot(rom, {"--load-state", "a.state", "--frames", "10", "--dump-state", "b.state"}),
                                   env);
        ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
        const auto straight = s.run(s.boot(rom, {"--frames", "20", "--dump-state", "c.state"}), env);
        ASSERT_EQ(straight.exit_code, 0) << straight.err;
        EXPECT_TRUE(contains(straight.out, " ppu_vcount=160 ppu_frames=20 ")) << straight.out;
        EXPECT_TRUE(contains(resumed.out, " ppu_vcount=160 ppu_frames=20 ")) << resumed.out;

        auto b = e2e::state_sections(s.file("b.state"));
        auto c = e2e::state_sections(s.file("c.state"));
        ASSERT_EQ(b.size(), c.size());
        for (const auto& [tag, bytes] : c) {
            if (tag == "META" || tag == "TIME") continue;
            EXPECT_TRUE(bytes == b[tag]) << tag;
        }
    }
}

}  // namespace
