// Sunvault end to end: headless runs of the test images through the stand-in
// BIOS, their frames, save files, states and status lines, and the same runs
// forced through the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;
using kvtest::rom_path;

using e2e::kRtc;

std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                        const std::map<std::string, std::string>& more) {
    env.insert(more.begin(), more.end());
    return env;
}

using e2e::contains;
using e2e::word_at;

// The PNG's width and height from its header.
using e2e::png_size;

TEST(SessionE2e, DemoRunsHeadlessAndWritesItsLastFrameAndState) {
    Scratch s;
    const auto r = s.run(s.boot(kvtest::demo_rom_path(), {"--frames", "60", "--dump-png", "out.png", "--dump-state",
                                                           "out.state"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=60 presented=0 view_width=240 uncapped=0"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "bios_boot=HLE (intro skipped)"));
    EXPECT_TRUE(contains(r.out, "\npresentation_backend=HLE (fused native texture packing; RGB24 capability fallback)\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\nfinal_pc=0x"));
    EXPECT_EQ(png_size(s.file("out.png")), std::make_pair(240u, 160u));
    const auto sections = e2e::state_sections(s.file("out.state"));
    for (const char* tag : {"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META", "TIME"}) {
        EXPECT_EQ(sections.count(tag), 1u) << tag;
    }
}

// Developer switches over the options they replace: KORVANE_BIOS_HLE=0
// over --bios-hle, and a KORVANE_VIEW_WIDTH below 240, which is reported and
// leaves the width to KORVANE_WIDESCREEN.
TEST(SessionE2e, DeveloperSwitchesOverTheirOptions) {
    const struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* out;
        const char* err;  // null: none of the view width's line
        std::pair<u32, u32> picture;
    } cases[] = {
        {"KORVANE_BIOS_HLE=0 over --bios-hle", {{"KORVANE_BIOS_HLE", "0"}}, "\nbios_backend=LLE (recompiled BIOS)\n", nullptr, {240, 160}},
        {"--bios-hle alone", {}, "\nbios_backend=HLE (with LLE fallback)\n", nullptr, {240, 160}},
        {"KORVANE_VIEW_WIDTH=200 falls through to KORVANE_WIDESCREEN",
         {{"KORVANE_VIEW_WIDTH", "200"}, {"KORVANE_WIDESCREEN", "22"}, {"SUNVAULT_WS_EXPERIMENT", "1"}}, "view_width=284",
         "[korvane:runtime] ignoring invalid KORVANE_VIEW_WIDTH='200' (expected >= 240)\n", {284, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const auto r = s.run(s.boot(rom_path("runner_mode0"), {"--frames", "2", "--dump-png", "out.png"}), c.env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.out)) << r.out;
        EXPECT_EQ(contains(r.err, "KORVANE_VIEW_WIDTH"), c.err != nullptr) << r.err;
        if (c.err != nullptr) {
            EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        }
        EXPECT_EQ(png_size(s.file("out.png")), c.picture);
    }
}

TEST(SessionE2e, VBlankCounterSeesOneInterruptPerFrame) {
    Scratch s;
    const auto r = s.run(s.boot(rom_path("runner_vblank_counter"), {"--frames", "60"}),
                         {{"KORVANE_EWRAM_DUMP", s.file("ewram.bin")}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "ewram_dump_saved path=")) << r.out;
    const std::vector<u8> ewram = kvtest::read_bytes(s.file("ewram.bin"));
    ASSERT_EQ(ewram.size(), 0x40000u);
    // The main loop wakes once per VBlank; the handler also took the VBlank
    // that ended the last frame.
    EXPECT_EQ(word_at(ewram, 0), 60u);
    EXPECT_EQ(word_at(ewram, 4), 61u);
}

TEST(SessionE2e, BatterySaveIsWrittenAndLoadedByTheNextRun) {
    Scratch s;
    const std::vector<std::string> args = s.boot(rom_path("runner_sram_writer"), {"--frames", "30"});
    const auto first = s.run(args);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_FALSE(contains(first.out, "save_loaded"));
    std::vector<u8> save = kvtest::read_bytes(s.file("game.sav"));
    ASSERT_EQ(save.size(), 32768u);
    EXPECT_EQ(save[0], 1);
    EXPECT_EQ(std::string(save.begin() + 1, save.begin() + 5), "KVSR");
    EXPECT_FALSE(kvtest::file_exists(s.file("game.sav.tmp")));

    const auto second = s.run(args);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(contains(second.out, "save_loaded path=\"" + s.file("game.sav") + "\" size=32768/32768")) << second.out;
    save = kvtest::read_bytes(s.file("game.sav"));
    EXPECT_EQ(save[0], 2);
}

TEST(SessionE2e, LoadStateContinuesWhereTheStateWasTaken) {
    Scratch s;
    const std::string rom = rom_path("runner_vblank_counter");
    ASSERT_EQ(s.run(s.boot(rom, {"--frames", "60", "--dump-state", "a.state"}), kRtc).exit_code, 0);
    const auto resumed = s.run(
        s.boot(rom, {"--load-state", "a.state", "--frames", "30", "--dump-state", "b.state", "--dump-png", "b.png"}),
        kRtc);
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "savestate_loaded path=\"a.state\" pc=0x")) << resumed.out;
    EXPECT_TRUE(contains(resumed.out, " frame=60\n"));
    EXPECT_TRUE(contains(resumed.out, "bounded_run start_frame=60 end_frame=90 "));
    EXPECT_FALSE(contains(resumed.out, "bios_boot="));
    ASSERT_EQ(s.run(s.boot(rom, {"--frames", "90", "--dump-state", "c.state", "--dump-png", "c.png"}), kRtc).exit_code,
              0);

    EXPECT_EQ(kvtest::read_bytes(s.file("b.png")), kvtest::read_bytes(s.file("c.png")));
    auto b = e2e::state_sections(s.file("b.state"));
    auto c = e2e::state_sections(s.file("c.state"));
    // A load restarts the cycle clock (TIME, and the clock's cycle-based
    // count inside BUS0); everything else continues exactly.
    for (const char* tag : {"CPU0", "IO_0", "AUD0", "SAV0", "PPU0"}) EXPECT_EQ(b[tag], c[tag]) << tag;
    constexpr size_t kMemories = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400;
    b["BUS0"].resize(kMemories);
    c["BUS0"].resize(kMemories);
    EXPECT_EQ(b["BUS0"], c["BUS0"]);
}

TEST(SessionE2e, InputReplayFeedsTheRecordedKeys) {
    Scratch s;
    kvtest::write_text(s.file("keys.txt"),
                       "# korvane-keyinput-v1\n# frame,keyinput_active_low\n10,0x03FE\n20,0x3ef\n25,0x03FF\n");
    const auto r = s.run(s.boot(rom_path("runner_key_echo"), {"--frames", "40"}),
                         {{"KORVANE_INPUT_REPLAY", s.file("keys.txt")}, {"KORVANE_EWRAM_DUMP", s.file("ewram.bin")}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "input_replay=ENABLED path=\"" + s.file("keys.txt") + "\" events=3")) << r.out;
    const std::vector<u8> ewram = kvtest::read_bytes(s.file("ewram.bin"));
    auto keys_at = [&](u32 frame) { return u32{ewram.at(0x10 + 2 * frame)} | u32{ewram.at(0x11 + 2 * frame)} << 8; };
    EXPECT_EQ(keys_at(5), 0x3FFu);
    EXPECT_EQ(keys_at(15), 0x3FEu);
    EXPECT_EQ(keys_at(22), 0x3EFu);
    EXPECT_EQ(keys_at(35), 0x3FFu);
}

TEST(SessionE2e, DemoInputWalksRightAndPressesA) {
    Scratch s;
    const auto r = s.run(s.boot(rom_path("runner_key_echo"), {"--frames", "70"}),
                         {{"KORVANE_DEMO_INPUT", "walk"}, {"KORVANE_EWRAM_DUMP", s.file("ewram.bin")}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "headless present-in-place ON"));
    const std::vector<u8> ewram = kvtest::read_bytes(s.file("ewram.bin"));
    auto keys_at = [&](u32 frame) { return u32{ewram.at(0x10 + 2 * frame)} | u32{ewram.at(0x11 + 2 * frame)} << 8; };
    EXPECT_EQ(keys_at(30), 0x3EFu);  // RIGHT
    EXPECT_EQ(keys_at(61), 0x3EEu);  // RIGHT + A (frames 60 and 61)
}

TEST(SessionE2e, InputRecordWritesItsHeaderOnlyWithoutAWindow) {
    Scratch s;
    const auto r = s.run(s.boot(rom_path("runner_key_echo"), {"--frames", "5"}),
                         {{"KORVANE_INPUT_RECORD", s.file("rec.txt")}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "input_record=ENABLED path=\"" + s.file("rec.txt") + "\""));
    EXPECT_FALSE(contains(r.out, "input_replay=DISABLED"));
    EXPECT_EQ(kvtest::read_text(s.file("rec.txt")), "# korvane-keyinput-v1\n# frame,keyinput_active_low\n");
}

TEST(SessionE2e, StepsOneRunsOneSlice) {
    Scratch s;
    const auto r = s.run(s.boot(rom_path("runner_vblank_counter"), {"--steps", "1"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nfinal_pc=0x")) << r.out;
    EXPECT_FALSE(contains(r.out, "bounded_run"));
}

// The program's BIOS table was translated from the stand-in: over any other
// image (here the stand-in with one padding byte changed) one line says the
// table is off, the BIOS runs from that image through the miss path, and the
// guest sees the same machine.
TEST(SessionE2e, AnotherBiosImageRunsThroughTheMissPath) {
    Scratch s;
    std::vector<u8> altered = kvtest::read_bytes(kvtest::stand_in_bios_path());
    ASSERT_EQ(altered.back(), 0u);
    altered.back() = 0x5A;
    kvtest::write_bytes(s.file("altered.bin"), altered);
    const std::string rom = rom_path("bios_odd_handler");
    const auto own = s.run(s.boot(rom, {"--frames", "8", "--dump-png", "own.png"}));
    std::vector<std::string> args = s.boot(rom, {"--frames", "8", "--dump-png", "altered.png"});
    *std::find(args.begin(), args.end(), kvtest::stand_in_bios_path()) = s.file("altered.bin");
    const auto other = s.run(args);
    ASSERT_EQ(own.exit_code, 0) << own.err;
    ASSERT_EQ(other.exit_code, 0) << other.err;
    const std::string line = "[korvane:runtime] BIOS image sha1=" + e2e::file_sha1(s.file("altered.bin")) +
                             " is not the translated BIOS (sha1=" + e2e::file_sha1(kvtest::stand_in_bios_path()) +
                             "): BIOS code runs through the interpreter\n";
    EXPECT_TRUE(contains(other.err, line)) << other.err;
    EXPECT_FALSE(contains(own.err, "is not the translated BIOS")) << own.err;
    // The game's code is interpreted in both runs, the BIOS's only over the
    // other image.
    const auto interpreted = [](const std::string& out) {
        const size_t at = out.find(" interpreted=");
        return at == std::string::npos ? 0 : std::strtoull(out.c_str() + at + 13, nullptr, 10);
    };
    EXPECT_GT(interpreted(own.out), 0u) << own.out;
    EXPECT_GT(interpreted(other.out), interpreted(own.out)) << other.out;
    EXPECT_EQ(kvtest::read_bytes(s.file("own.png")), kvtest::read_bytes(s.file("altered.png")));
}

// A BIOS image of random bytes whose reset vector is an undefined
// instruction: the CPU takes the exception and runs on through whatever the
// image holds, on the bridge and forced through the interpreter; the bounded
// run ends with its summary, writes no crash log and remembers the BIOS.
TEST(SessionE2e, AGarbageBiosRunsToTheEndOfABoundedRun) {
    std::vector<u8> garbage(16384);
    u32 seed = 82;
    for (u8& byte : garbage) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<u8>(seed >> 24);
    }
    const u32 undefined = 0xE7F000F0u;
    std::memcpy(garbage.data(), &undefined, sizeof undefined);
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        Scratch s;
        kvtest::write_bytes(s.file("garbage.bin"), garbage);
        std::vector<std::string> args = s.boot(rom_path("runner_mode3"), {"--frames", "60"});
        *std::find(args.begin(), args.end(), kvtest::stand_in_bios_path()) = s.file("garbage.bin");
        std::erase(args, std::string("--bios-hle"));
        std::erase(args, std::string("--bios-skip-intro"));
        std::map<std::string, std::string> env;
        if (forced) env["KORVANE_FORCE_INTERP"] = "1";
        const auto r = s.run(args, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=60 ")) << r.out;
        EXPECT_FALSE(kvtest::file_exists(s.file("crash.log")));
        EXPECT_TRUE(contains(kvtest::read_text(s.file("bios.cfg")), "garbage.bin"));
    }
}

TEST(SessionE2e, PresentInPlaceOffCountsFramesInTheLoop) {
    Scratch s;
    const auto r = s.run(s.boot(rom_path("runner_vblank_counter"), {"--frames", "20"}),
                         {{"KORVANE_PRESENT_IN_PLACE", "0"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "present-in-place ON"));
    EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=20 "));
}

// The summary's whole-run counters: guest steps and CPU cycles.
std::pair<u64, u64> summary_counters(const std::string& out) {
    const size_t steps = out.find(" steps=");
    const size_t cycles = out.find(" cycles=");
    if (steps == std::string::npos || cycles == std::string::npos) return {0, 0};
    return {std::stoull(out.substr(steps + 7)), std::stoull(out.substr(cycles + 8))};
}

// Each image run normally and forced through the interpreter ends in the
// same frame and the same machine state (the snapshot's counters aside), and
// its summary counts the same cycles.
struct InterpCase {
    const char* rom;
    const char* golden_png_sha1;  // reviewed final frame; null: compared between the two runs only
};

void PrintTo(const InterpCase& c, std::ostream* os) { *os << c.rom; }

class ForcedInterpreter : public ::testing::TestWithParam<InterpCase> {};

TEST_P(ForcedInterpreter, MatchesTheNormalRun) {
    const InterpCase& c = GetParam();
    Scratch s;
    const std::string rom = rom_path(c.rom);
    const auto normal = s.run(s.boot(rom, {"--frames", "45", "--dump-png", "n.png", "--dump-state", "n.state", "--save", "n.sav"}), kRtc);
    ASSERT_EQ(normal.exit_code, 0) << normal.err;
    const auto forced =
        s.run(s.boot(rom, {"--frames", "45", "--dump-png", "f.png", "--dump-state", "f.state", "--save", "f.sav"}),
              with(kRtc, {{"KORVANE_FORCE_INTERP", "1"}}));
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_TRUE(contains(forced.err, "cpu_backend=interpreter (KORVANE_FORCE_INTERP)"));
    EXPECT_TRUE(contains(forced.out, "force_interp=ENABLED"));

    EXPECT_EQ(kvtest::read_bytes(s.file("n.png")), kvtest::read_bytes(s.file("f.png")));
    // The steps count what the interpreter ran: every instruction when forced,
    // less the translated BIOS's otherwise.
    const auto [steps, cycles] = summary_counters(normal.out);
    EXPECT_EQ(summary_counters(forced.out).second, cycles);
    EXPECT_GE(summary_counters(forced.out).first, steps);
    EXPECT_GT(steps, 45u);
    EXPECT_GE(cycles, 44u * 280896);  // the run starts inside its first frame
    EXPECT_LE(cycles, 46u * 280896);
    auto n = e2e::state_sections(s.file("n.state"));
    auto f = e2e::state_sections(s.file("f.state"));
    n.erase("META");
    f.erase("META");
    EXPECT_EQ(n.size(), f.size());
    for (const auto& [tag, bytes] : n) EXPECT_TRUE(bytes == f[tag]) << tag;
    if (c.golden_png_sha1 != nullptr) {
        EXPECT_EQ(e2e::file_sha1(s.file("n.png")), c.golden_png_sha1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TestImages, ForcedInterpreter,
    ::testing::Values(InterpCase{"runner_vblank_counter", nullptr}, InterpCase{"runner_sram_writer", nullptr},
                      InterpCase{"runner_key_echo", nullptr}, InterpCase{"runner_psg_tone", nullptr},
                      InterpCase{"runner_mode0", "995b9f7f684b945e7106faab9a0516c8080feefe"},
                      InterpCase{"runner_mode1", "4f876c84420e7f3bce2ce7e8eb92cfe02a74d63f"},
                      InterpCase{"runner_mode2", "ac00a5423657e7c940d545ac97dca267f76d7345"},
                      InterpCase{"runner_mode3", "39e51c8ff989ed04df8c51df843985b9f311cf28"},
                      InterpCase{"runner_mode4", "7ebf01e7c0114c72aa9c6bb91c35ca6865587a04"},
                      InterpCase{"runner_mode5", "3aa38fb5b274977655d219c4f8de52ecebf78637"},
                      InterpCase{"runner_mosaic", "6df1cf53cbbb27dc5e4d8934f209d655ae4f39c7"},
                      InterpCase{"runner_sprite_mosaic", "2bf125d06aea98854a16728b77d9fb1f0f63385f"},
                      InterpCase{"runner_sprite_raster", "a95cec1be671d5a355db0ddc7d524938dea7e491"}),
    [](const ::testing::TestParamInfo<InterpCase>& info) { return std::string(info.param.rom); });

// A run forced through the interpreter lets the frame loop take its steps
// back to back while it has nothing to do between them; with that off
// (KORVANE_JOIN_FORCED_SLICES=0) every step is a slice of its own. Both end
// in the same state, counters included, the same frame, summary and save.
struct JoinCase {
    const char* name;
    const char* rom;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* replay;  // input trace written beside the run, or null
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinedForcedSlices : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinedForcedSlices, EndLikeOneSliceAtATime) {
    const JoinCase& c = GetParam();
    Scratch s;
    std::map<std::string, std::string> env = with(kRtc, c.env);
    env["KORVANE_FORCE_INTERP"] = "1";
    if (c.replay != nullptr) {
        kvtest::write_text(s.file("keys.txt"), c.replay);
        env["KORVANE_INPUT_REPLAY"] = s.file("keys.txt");
    }
    const auto run = [&](const std::string& name, const char* join) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dump-png", name + ".png", "--dump-state", name + ".state", "--save", name + ".sav"});
        std::map<std::string, std::string> run_env = env;
        run_env["KORVANE_JOIN_FORCED_SLICES"] = join;
        return s.run(s.boot(rom_path(c.rom), args), run_env);
    };
    const auto joined = run("j", "1");
    ASSERT_EQ(joined.exit_code, 0) << joined.err;
    const auto single = run("s", "0");
    ASSERT_EQ(single.exit_code, 0) << single.err;

    EXPECT_EQ(summary_counters(joined.out), summary_counters(single.out));
    EXPECT_GT(summary_counters(joined.out).first, 0u);
    EXPECT_EQ(kvtest::read_bytes(s.file("j.png")), kvtest::read_bytes(s.file("s.png")));
    EXPECT_EQ(kvtest::read_bytes(s.file("j.sav")), kvtest::read_bytes(s.file("s.sav")));
    const auto j = e2e::state_sections(s.file("j.state"));
    const auto single_state = e2e::state_sections(s.file("s.state"));
    EXPECT_FALSE(j.empty());
    EXPECT_EQ(j.size(), single_state.size());
    for (const auto& [tag, bytes] : j) EXPECT_TRUE(single_state.count(tag) != 0 && bytes == single_state.at(tag)) << tag;
}

// sram_writer: save memory written and flushed; steps: a step limit that
// ends the run inside a frame; demo_keys and replay: keys set when the frame
// changes; raster: a guest polling the line it is on.
INSTANTIATE_TEST_SUITE_P(
    Loops, JoinedForcedSlices,
    ::testing::Values(JoinCase{"sram_writer", "runner_sram_writer", {"--frames", "45"}, {}, nullptr},
                      JoinCase{"steps", "runner_vblank_counter", {"--steps", "54321"}, {}, nullptr},
                      JoinCase{"demo_keys", "runner_key_echo", {"--frames", "70"}, {{"KORVANE_DEMO_INPUT", "walk"}},
                               nullptr},
                      JoinCase{"replay", "runner_key_echo", {"--frames", "30"}, {},
                               "# korvane-keyinput-v1\n# frame,keyinput_active_low\n10,0x03FE\n20,0x3ef\n"},
                      JoinCase{"raster", "runner_raster", {"--frames", "6"}, {}, nullptr}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

}  // namespace
