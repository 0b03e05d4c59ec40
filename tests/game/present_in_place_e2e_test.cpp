// Windowed sessions presenting from inside the guest's VBlank wait, end to
// end on SDL's dummy drivers: the same frames as the frame loop's
// presentation, the switch that turns it off, the assist script's state
// changes without a forced unwind, fast-forward, the fast boot, the input
// record and the refusal of a bad assist script.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

const char* const kInPlaceOn =
    "[korvane:runtime] present-in-place ON (frame-boundary resume misses eliminated structurally; "
    "KORVANE_PRESENT_IN_PLACE=0 to disable)\n";

using e2e::dummy_with;

using e2e::contains;

using e2e::field;

void expect_no_forced_unwind(const std::string& err) {
    EXPECT_FALSE(contains(err, "present-in-place call-depth unwind")) << err;
    EXPECT_FALSE(contains(err, "host-stack unwind")) << err;
}

// A hundred frames presented in place and from the frame loop end on the
// same picture, on both execution paths.
TEST(PresentInPlaceE2e, SameFinalFrameWithAndWithoutPresentInPlace) {
    const Scratch s;
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        std::vector<std::string> pictures;
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE(in_place ? "present-in-place" : "KORVANE_PRESENT_IN_PLACE=0");
            std::map<std::string, std::string> env = dummy_with({{"KORVANE_FORCE_INTERP", forced}});
            if (!in_place) env["KORVANE_PRESENT_IN_PLACE"] = "0";
            const std::string png = s.file("final.png");
            const auto r = s.run(s.boot(rom, {"--window", "--uncapped", "--frames", "100", "--dump-png", png}), env);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(contains(r.err, kInPlaceOn), in_place) << r.err;
            EXPECT_EQ(field(r.out, "bounded_window start_frame="), 0u) << r.out;
            EXPECT_EQ(field(r.out, " presented="), 100u) << r.out;
            EXPECT_EQ(field(r.out, " end_frame="), 100u) << r.out;
            expect_no_forced_unwind(r.err);
            pictures.push_back(e2e::file_sha1(png));
        }
        EXPECT_EQ(pictures[1], pictures[0]);
    }
}

// Only a value starting with "0" turns present-in-place off.
TEST(PresentInPlaceE2e, SwitchValues) {
    const Scratch s;
    for (const auto& [value, in_place] : std::vector<std::pair<std::string, bool>>{
             {"", true}, {"1", true}, {"no", true}, {"0ff", false}}) {
        SCOPED_TRACE("KORVANE_PRESENT_IN_PLACE=" + value);
        const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"), {"--window", "--uncapped", "--frames", "2"}),
                             dummy_with({{"KORVANE_PRESENT_IN_PLACE", value}}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(contains(r.err, kInPlaceOn), in_place) << r.err;
        EXPECT_EQ(field(r.out, " presented="), 2u) << r.out;
    }
}

// A save, a load and a rewind in the middle of a run replace the machine
// under the guest's call chain without reaching either unwind budget. (The
// forced interpreter's frame loop also services the host between frames, so
// its pumps run ahead of the frames.)
TEST(PresentInPlaceE2e, AssistScriptSavesLoadsAndRewindsInPlace) {
    const Scratch s;
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"),
                                    {"--window", "--uncapped", "--frames", "700"}),
                             dummy_with({{"KORVANE_FORCE_INTERP", forced},
                                         {"KORVANE_ASSIST_SCRIPT", "60:save 1;90:load 1;600:rewind"}}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.err, kInPlaceOn));
        EXPECT_TRUE(contains(r.out, "assist_script_event pump=60 action=save 1\nsavestate_saved slot=1 path=\"" +
                                        s.file("state1") + "\"\n"))
            << r.out;
        const size_t load_line = r.out.find("savestate_loaded slot=1 path=\"" + s.file("state1") + "\" pc=0x");
        ASSERT_NE(load_line, std::string::npos) << r.out;
        const unsigned long long load_frame = field(r.out.substr(load_line), " frame=");
        EXPECT_LT(load_frame, 60u) << "the slot saved at pump 60 is back";
        const unsigned long long rewound = field(r.out, "rewind_loaded frame=");
        ASSERT_NE(rewound, ~0ull) << r.out << r.err;
        EXPECT_GE(rewound, load_frame) << "the history starts again at the loaded frame";
        EXPECT_EQ(field(r.out, " presented="), 700u) << r.out;
        expect_no_forced_unwind(r.err);
    }
}

// Fast-forward from the script presents every fourth frame (the window's
// default speed), in place and from the frame loop.
TEST(PresentInPlaceE2e, FastForwardPresentsEveryFourthFrame) {
    const Scratch s;
    for (const char* in_place : {"1", "0"}) {
        SCOPED_TRACE(std::string("KORVANE_PRESENT_IN_PLACE=") + in_place);
        const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"), {"--window", "--frames", "10"}),
                             dummy_with({{"KORVANE_PRESENT_IN_PLACE", in_place},
                                         {"KORVANE_ASSIST_SCRIPT", "1:fast_on"}}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(field(r.out, " presented="), 10u) << r.out;
        EXPECT_EQ(field(r.out, " end_frame="), 40u) << r.out;
    }
}

// A windowed run that leaves the start to the launch record takes the fast
// boot: it says so and runs the record's 540 turbo frames; one bounded by a
// frame limit does not.
TEST(PresentInPlaceE2e, FastBootOnlyWithoutAFrameLimit) {
    const Scratch s;
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    // The boot without --bios-skip-intro, which leaves the fast boot out too.
    const auto boot = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = s.boot(rom, extra);
        args.erase(std::find(args.begin(), args.end(), "--bios-skip-intro"));
        return args;
    };
    const auto bounded = s.run(boot({"--window", "--frames", "60"}), dummy_with({}));
    ASSERT_EQ(bounded.exit_code, 0) << bounded.err;
    EXPECT_EQ(field(bounded.out, " end_frame="), 60u) << bounded.out;
    EXPECT_FALSE(contains(bounded.out, "fast_boot")) << bounded.out;

    // The session ends once the frame after the turbo frames is dumped.
    const auto open = s.run(boot({"--window", "--uncapped"}),
                            dummy_with({{"KORVANE_FRAMEDUMP_DIR", s.path()},
                                        {"KORVANE_FRAMEDUMP_START", "541"},
                                        {"KORVANE_FRAMEDUMP_COUNT", "1"}}));
    ASSERT_EQ(open.exit_code, 0) << open.err;
    EXPECT_TRUE(contains(open.out, "fast_boot: on (540 turbo frames)\n")) << open.out;
    EXPECT_TRUE(kvtest::file_exists(s.file("f_000541.png")));
}

TEST(PresentInPlaceE2e, InputRecordWritesEventLines) {
    const Scratch s;
    const std::string record = s.file("keys.txt");
    const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"), {"--window", "--uncapped", "--frames", "5"}),
                         dummy_with({{"KORVANE_INPUT_RECORD", record}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kvtest::read_text(record), "# korvane-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n");
}

TEST(PresentInPlaceE2e, BadAssistScriptEndsTheSessionBeforeAnyFrame) {
    const Scratch s;
    for (const char* script : {"0:fast_on", "1:fast_on;;2:fast_off", "5:save 11"}) {
        SCOPED_TRACE(script);
        const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"), {"--window", "--frames", "5"}),
                             dummy_with({{"KORVANE_ASSIST_SCRIPT", script}}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(contains(r.err, "[korvane:runtime] invalid Assist script event: ")) << r.err;
        EXPECT_FALSE(contains(r.out, "bounded_window")) << r.out;
        EXPECT_FALSE(contains(r.err, kInPlaceOn));
    }
}

}  // namespace
