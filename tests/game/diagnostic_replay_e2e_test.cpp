// Diagnostic replays through the program as users run it: a windowed session
// records its segments beside the program, and a playback of the first one,
// headless or in a window, reproduces it to the byte, on the bridge and
// through the forced interpreter; damaged, cut short, missing and refused
// playbacks give their exit codes; and whether a session records at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

using e2e::contains;
using e2e::Scratch;

// Keys for the key-echo image: A from frame 10, B from 50, UP from 120,
// nothing from 200.
constexpr const char* kReplayKeys =
    "# korvane-keyinput-v1\n# frame,keyinput_active_low\n10,0x03FE\n50,0x03FD\n120,0x03BF\n200,0x03FF\n";

// The recording's files in the replay folder, sorted by name.
std::vector<std::string> replay_files(const Scratch& s) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(s.replay_folder(), ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first segment of the one recording in the replay folder; empty when there is none.
std::string first_segment(const Scratch& s) {
    for (const std::string& name : replay_files(s)) {
        const std::string suffix = "-000001.replay";
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return s.replay_folder() + "/" + name;
        }
    }
    return {};
}

// The segment files of the one recording in the replay folder, in order.
std::vector<std::string> segments(const Scratch& s) {
    std::vector<std::string> out;
    for (const std::string& name : replay_files(s)) {
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".replay") == 0) out.push_back(s.replay_folder() + "/" + name);
    }
    return out;
}

// What a recording's segments hold: the number of fingerprinted frames and
// the frame of the last input, and for every segment its last two lines and
// the frame of its first input.
struct Shape {
    unsigned long long fingerprints = 0;
    std::vector<std::string> last_lines;
    std::vector<std::string> lines_before_last;
    std::vector<std::string> first_inputs;
    unsigned long long last_input = 0;
};

Shape shape_of(const Scratch& s) {
    Shape shape;
    for (const std::string& segment : segments(s)) {
        const std::string text = kvtest::read_text(segment);
        std::string before_last, last, first_input;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (line.rfind("H ", 0) == 0) ++shape.fingerprints;
            if (line.rfind("I ", 0) == 0) {
                const std::string frame = line.substr(2, line.find(' ', 2) - 2);
                if (first_input.empty()) first_input = frame;
                shape.last_input = std::stoull(frame);
            }
            before_last = last;
            last = line;
            at = end + 1;
        }
        shape.last_lines.push_back(last);
        shape.lines_before_last.push_back(before_last);
        shape.first_inputs.push_back(first_input);
    }
    return shape;
}

// A windowed recording of `rom` (the key-echo image unless named): 300
// frames, keys from an input replay file, the final picture and both work
// RAMs dumped. The window is paced, so that the replay writer keeps up even
// on a loaded host, and the writer runs at full speed unless
// `writer_delay_us` slows it down.
struct Recorded {
    kvtest::ChildResult run;
    std::string segment;
    std::vector<std::string> args;
};

Recorded record_key_echo(const Scratch& s, const char* forced, const std::string& rom = kvtest::rom_path("runner_key_echo"),
                         std::vector<std::string> window = {"--window"}, const char* writer_delay_us = "0") {
    kvtest::write_text(s.file("keys.txt"), kReplayKeys);
    Recorded r;
    window.insert(window.end(), {"--frames", "300", "--dump-png", s.file("rec.png")});
    r.args = s.boot(rom, window);
    r.run = s.run(r.args, e2e::dummy_with({{"KORVANE_FORCE_INTERP", forced},
                                           {"KORVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", writer_delay_us},
                                           {"KORVANE_INPUT_REPLAY", s.file("keys.txt")},
                                           {"KORVANE_EWRAM_DUMP", s.file("rec_ewram.bin")},
                                           {"KORVANE_IWRAM_DUMP", s.file("rec_iwram.bin")}}));
    r.segment = first_segment(s);
    return r;
}

// A playback of `segment` with the same dumps under the name `tag`.
kvtest::ChildResult play(const Scratch& s, const std::string& segment, const char* forced, const std::string& tag,
                         std::vector<std::string> extra = {"--no-window"},
                         std::map<std::string, std::string> env = {},
                         const std::string& rom = kvtest::rom_path("runner_key_echo")) {
    extra.insert(extra.end(), {"--replay-diagnostic", segment, "--dump-png", s.file(tag + ".png")});
    env.insert({{"KORVANE_FORCE_INTERP", forced},
                {"KORVANE_EWRAM_DUMP", s.file(tag + "_ewram.bin")},
                {"KORVANE_IWRAM_DUMP", s.file(tag + "_iwram.bin")}});
    return s.run(s.boot(rom, extra), e2e::dummy_with(env));
}

void expect_same_dumps(const Scratch& s, const std::string& tag) {
    for (const char* dump : {".png", "_ewram.bin", "_iwram.bin"}) {
        const std::vector<u8> recorded = kvtest::read_bytes(s.file(std::string("rec") + dump));
        ASSERT_FALSE(recorded.empty()) << dump;
        EXPECT_TRUE(recorded == kvtest::read_bytes(s.file(tag + dump))) << tag << dump << " differs from the recording's";
    }
}

TEST(DiagnosticReplayE2e, WindowedRecordingPlaysBackBitExactly) {
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        Scratch s;
        s.with_replays();
        s.without_fast_boot();
        const Recorded rec = record_key_echo(s, forced);
        ASSERT_EQ(rec.run.exit_code, 0) << rec.run.err;
        ASSERT_FALSE(rec.segment.empty()) << rec.run.err;
        EXPECT_TRUE(contains(rec.run.err, "[korvane:diagnostics] recording " + rec.segment)) << rec.run.err;
        // The keys reached the guest: it logged B at its frame 100.
        EXPECT_EQ(e2e::word_at(kvtest::read_bytes(s.file("rec_ewram.bin")), 0x10 + 2 * 100) & 0xFFFF, 0x3FDu);

        // The program's name, the ROM and the companion files.
        const std::string name = rec.segment.substr(s.replay_folder().size() + 1);
        EXPECT_EQ(name.rfind("Sunvault-", 0), 0u) << name;
        const std::string text = kvtest::read_text(rec.segment);
        EXPECT_TRUE(contains(text, "\nROM " + e2e::file_sha1(kvtest::rom_path("runner_key_echo")) + "\n")) << text;
        EXPECT_EQ(kvtest::read_text(rec.segment + ".config.ini"), kvtest::read_text(s.file("config.ini")));
        // The session's own arguments: the launch seam took "--no-launcher"
        // and added the settings of config.ini that were not given.
        std::string args = s.program() + "\n";
        for (const std::string& a : rec.args) args += a == "--no-launcher" ? "" : a + "\n";
        for (const char* a : {"--scale", "3", "--volume", "100", "--audio-freq", "48000", "--linear-filter", "0",
                              "--integer-scale", "0", "--scanlines", "0", "--scanline-strength", "35", "--sharp-filter",
                              "0", "--affine-filter", "0", "--screen", "raw"}) {
            args += std::string(a) + "\n";
        }
        EXPECT_EQ(kvtest::read_text(rec.segment + ".args.txt"), args);
        EXPECT_TRUE(kvtest::file_exists(rec.segment + ".state"));

        ASSERT_FALSE(contains(rec.run.err, "storage fell behind")) << rec.run.err;

        const auto headless = play(s, rec.segment, forced, "headless");
        EXPECT_EQ(headless.exit_code, 0) << headless.err;
        EXPECT_TRUE(contains(headless.err, "[korvane:diagnostics] replay MATCHED: all 299 recorded frames")) << headless.err;
        expect_same_dumps(s, "headless");

        const auto windowed = play(s, rec.segment, forced, "windowed", {"--window", "--uncapped"});
        EXPECT_EQ(windowed.exit_code, 0) << windowed.err;
        EXPECT_TRUE(contains(windowed.err, "[korvane:diagnostics] replay MATCHED")) << windowed.err;
        expect_same_dumps(s, "windowed");
        EXPECT_EQ(first_segment(s), rec.segment) << "a playback records nothing";
    }
}

// A writer slowed down well below the paced frame rate falls behind: the
// recording leaves a gap ("G") at the end of segment 1 and, once the queue
// has room again, goes on in segment 2 from a fresh checkpoint; the slow
// writer falls behind again only after the session's end. The playback
// loads that checkpoint, reproduces every recorded frame after it, and ends
// in the recording's final state.
TEST(DiagnosticReplayE2e, RecordingWithAGapResumesAtTheNextCheckpoint) {
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        Scratch s;
        s.with_replays();
        s.without_fast_boot();
        const Recorded rec =
            record_key_echo(s, forced, kvtest::rom_path("runner_key_echo"), {"--window"}, "33000");
        ASSERT_EQ(rec.run.exit_code, 0) << rec.run.err;
        EXPECT_TRUE(contains(rec.run.err, "[korvane:diagnostics] storage fell behind at frame ")) << rec.run.err;
        const Shape shape = shape_of(s);
        ASSERT_EQ(shape.last_lines.size(), 2u) << rec.run.err;
        EXPECT_EQ(shape.last_lines[0], "G");
        // Segment 2 ends with the session, not in another gap.
        EXPECT_EQ(shape.last_lines[1].rfind("E ", 0), 0u) << shape.last_lines[1];
        ASSERT_NE(shape.lines_before_last[1], "G") << "the writer fell behind again: " << rec.run.err;
        EXPECT_GT(std::stoull(shape.first_inputs[1]), std::stoull(shape.lines_before_last[0].substr(2)) + 1)
            << "frames are missing at the gap";

        const auto headless = play(s, rec.segment, forced, "headless");
        EXPECT_EQ(headless.exit_code, 0) << headless.err;
        EXPECT_TRUE(contains(headless.err, "[korvane:diagnostics] replay synchronized to checkpoint (segment 1, frame 1)\n"))
            << headless.err;
        EXPECT_TRUE(contains(headless.err, "[korvane:diagnostics] replay synchronized to checkpoint (segment 2, frame " +
                                               shape.first_inputs[1] + ")\n"))
            << headless.err;
        EXPECT_TRUE(contains(headless.err, "[korvane:diagnostics] replay MATCHED: all " +
                                               std::to_string(shape.fingerprints) +
                                               " recorded frames reproduced bit-identically; the session ended normally\n"))
            << headless.err;
        expect_same_dumps(s, "headless");
    }
}

// A writer far slower than the frames leaves the recording in a gap until the
// session ends: nothing after the gap was recorded, so the playback
// reproduces the frames before it and stops where the recorded input stops,
// the frame of the last recorded input run.
TEST(DiagnosticReplayE2e, RecordingEndingInAGapPlaysBackToItsLastRecordedFrame) {
    Scratch s;
    s.with_replays();
    s.without_fast_boot();
    const Recorded rec =
        record_key_echo(s, "0", kvtest::rom_path("runner_key_echo"), {"--window", "--uncapped"}, "40000");
    ASSERT_EQ(rec.run.exit_code, 0) << rec.run.err;
    const Shape shape = shape_of(s);
    ASSERT_EQ(shape.last_lines.size(), 1u) << rec.run.err;
    ASSERT_EQ(shape.lines_before_last[0], "G") << rec.run.err;
    ASSERT_EQ(shape.last_lines[0].rfind("E ", 0), 0u) << shape.last_lines[0];
    const unsigned long long end_frame = std::stoull(shape.last_lines[0].substr(2));
    ASSERT_LT(shape.last_input + 1, end_frame);

    const auto headless = play(s, rec.segment, "0", "headless");
    EXPECT_EQ(headless.exit_code, 0) << headless.err;
    EXPECT_TRUE(contains(headless.err, "[korvane:diagnostics] replay MATCHED: all " + std::to_string(shape.fingerprints) +
                                           " recorded frames reproduced bit-identically; the session ended normally\n"))
        << headless.err;
    EXPECT_FALSE(contains(headless.err, "checkpoint (segment 2")) << headless.err;
    // The image counts its frames in EWRAM word 0: the playback stopped as
    // many frames short of the recording as the gap left unrecorded.
    const u32 recorded_count = e2e::word_at(kvtest::read_bytes(s.file("rec_ewram.bin")), 0);
    const u32 played_count = e2e::word_at(kvtest::read_bytes(s.file("headless_ewram.bin")), 0);
    EXPECT_EQ(recorded_count - played_count, end_frame - (shape.last_input + 1));
}

// The demo image keeps the CPU busy through its VBlank waits, so on the
// bridge its frame boundaries are taken inside the guest by the present
// hook, where the checkpoint is written and loaded.
TEST(DiagnosticReplayE2e, PresentHookBoundariesPlayBackBitExactly) {
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        Scratch s;
        s.with_replays();
        s.without_fast_boot();
        const Recorded rec = record_key_echo(s, forced, kvtest::demo_rom_path());
        ASSERT_EQ(rec.run.exit_code, 0) << rec.run.err;
        ASSERT_FALSE(rec.segment.empty()) << rec.run.err;
        // The forced interpreter returns to the frame loop at every frame.
        EXPECT_EQ(contains(kvtest::read_text(rec.segment), " h\nH "), forced[0] == '0') << "boundaries in the present hook";
        const auto headless = play(s, rec.segment, forced, "headless", {"--no-window"}, {}, kvtest::demo_rom_path());
        EXPECT_EQ(headless.exit_code, 0) << headless.err;
        EXPECT_TRUE(contains(headless.err, "[korvane:diagnostics] replay MATCHED: all 299 recorded frames")) << headless.err;
        expect_same_dumps(s, "headless");
    }
}

// Playbacks that cannot reproduce the recording, or may not run, and their
// exit codes.
TEST(DiagnosticReplayE2e, PlaybackOutcomesAndTheirExitCodes) {
    Scratch s;
    s.with_replays();
    s.without_fast_boot();
    const Recorded rec = record_key_echo(s, "0");
    ASSERT_EQ(rec.run.exit_code, 0) << rec.run.err;
    ASSERT_FALSE(rec.segment.empty()) << rec.run.err;
    const std::string damaged = s.file("damaged/" + rec.segment.substr(s.replay_folder().size() + 1));
    std::filesystem::create_directory(s.file("damaged"));
    for (const std::string& name : replay_files(s)) {
        std::filesystem::copy_file(s.replay_folder() + "/" + name, s.file("damaged/" + name));
    }
    std::vector<u8> checkpoint = kvtest::read_bytes(damaged + ".state");
    ASSERT_GT(checkpoint.size(), 4096u);
    checkpoint[4096] ^= 0x01;
    kvtest::write_bytes(damaged + ".state", checkpoint);

    // Copies of the recording whose segment text is damaged by `change`.
    const auto damaged_copy = [&](const std::string& folder, std::string (*change)(const std::string&)) {
        std::filesystem::create_directory(s.file(folder));
        for (const std::string& name : replay_files(s)) {
            std::filesystem::copy_file(s.replay_folder() + "/" + name, s.file(folder + "/" + name));
        }
        const std::string segment = s.file(folder + "/" + rec.segment.substr(s.replay_folder().size() + 1));
        kvtest::write_text(segment, change(kvtest::read_text(segment)));
        return segment;
    };
    const std::string cut = damaged_copy("cut", [](const std::string& text) {
        size_t at = 0;
        for (int line = 0; line < 4; ++line) at = text.find('\n', at) + 1;
        return text.substr(0, at);
    });
    const std::string reversed = damaged_copy("reversed", [](const std::string& text) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at + 1));
            at = end + 1;
        }
        std::string out;
        for (size_t i = 0; i < 4; ++i) out += lines[i];
        for (size_t i = lines.size(); i-- > 4;) out += lines[i];
        return out;
    });
    const std::string bad_input = damaged_copy("bad-input", [](const std::string& text) {
        std::string out = text;
        const size_t at = out.find("\nI ");
        return at == std::string::npos ? out : out.insert(at + 3, "x");
    });

    const struct Case {
        const char* name;
        std::string segment;
        std::vector<std::string> extra;
        std::map<std::string, std::string> env;
        int exit_code;
        std::string line;
        bool ran;  // frames ran: the summary line is printed
    } cases[] = {
        // A recording that cannot be read is told apart from a divergence (3).
        {"a changed checkpoint byte", damaged, {"--no-window"}, {}, 2,
         "[korvane:diagnostics] replay FAILED at frame 0: missing or damaged machine checkpoint in segment 1\n", true},
        {"cut to its header", cut, {"--no-window"}, {}, 2,
         "[korvane:diagnostics] replay FAILED at frame 0: the recording holds no complete frame to compare\n", true},
        {"records reversed", reversed, {"--no-window"}, {}, 2, "[korvane:diagnostics] replay FAILED at frame 0: ", true},
        {"a bad input record", bad_input, {"--no-window"}, {}, 2,
         "[korvane:diagnostics] replay FAILED at frame 0: invalid input record: ", true},
        {"stopped by --frames", rec.segment, {"--no-window", "--frames", "100"}, {}, 4,
         "[korvane:diagnostics] replay stopped early after 99 matched frames\n", true},
        // A well-formed path to nothing ends without a replay line; one that
        // names no segment is refused for its form, present or not.
        {"a missing segment", s.replay_folder() + "/Sunvault-none-000001.replay", {"--no-window"}, {}, 2, "", false},
        {"a path that names no segment", s.replay_folder() + "/Sunvault-none-12345.replay", {"--no-window"}, {}, 2,
         ": replay path must name a <stem>-NNNNNN.replay segment\n", false},
        {"with --tcp", rec.segment, {"--no-window", "--tcp", "1"}, {}, 2,
         "[korvane:diagnostics] --replay-diagnostic needs present-in-place and no --tcp\n", false},
        {"without present-in-place", rec.segment, {"--no-window"}, {{"KORVANE_PRESENT_IN_PLACE", "0"}}, 2,
         "[korvane:diagnostics] --replay-diagnostic needs present-in-place and no --tcp\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = play(s, c.segment, "0", "case", c.extra, c.env);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.line.empty()) {
            EXPECT_FALSE(contains(r.err, "[korvane:diagnostics]")) << r.err;
        } else {
            EXPECT_TRUE(contains(r.err, c.line)) << r.err;
        }
        EXPECT_EQ(contains(r.out, "final_pc="), c.ran) << r.out;
    }
}

// Whether a windowed session records: the switch over config.ini, the cheat
// list, and the default. A recording parks the overlays compiled in the
// background until a frame boundary adopts them, and names them then ("O");
// the compiles of the image's first misses finish long after its first
// frame, which comes at once.
TEST(DiagnosticReplayE2e, CaptureDecisionThroughTheProgram) {
    const struct Case {
        const char* name;
        const char* config;
        std::map<std::string, std::string> env;
        bool records;
        const char* line;
        std::vector<std::string> window;
    } cases[] = {
        {"KORVANE_DIAGNOSTICS=0 over replay_capture = 1", "[Diagnostics]\nreplay_capture = 1\n",
         {{"KORVANE_DIAGNOSTICS", "0"}}, false, nullptr, {"--window", "--uncapped", "--frames", "30"}},
        {"a KORVANE_CHEATS list", "", {{"KORVANE_CHEATS", "2001000:8:5a"}}, false,
         "[korvane:diagnostics] replay capture disabled while KORVANE_CHEATS is active\n",
         {"--window", "--uncapped", "--frames", "30"}},
        // Paced: four seconds for the compiles to finish, with room for a
        // loaded machine.
        {"the default", "", {}, true, nullptr, {"--window", "--frames", "240"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.with_replays().with_overlays();
        kvtest::write_text(s.file("config.ini"), std::string("[Launcher]\nfast_boot=0\n") + c.config);
        const auto r = s.run(s.boot(kvtest::rom_path("runner_key_echo"), c.window), e2e::dummy_with(c.env));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string segment = first_segment(s);
        EXPECT_EQ(!segment.empty(), c.records) << r.err;
        if (c.line != nullptr) {
            EXPECT_TRUE(contains(r.err, c.line)) << r.err;
        }
        if (!c.records) {
            EXPECT_FALSE(contains(r.err, "[korvane:diagnostics] recording ")) << r.err;
            continue;
        }
        const std::string text = kvtest::read_text(segment);
        EXPECT_TRUE(contains(text, "\nO ")) << "overlays compiled during the recording were parked, then adopted:\n"
                                            << text.substr(0, 2000);
    }
}

// Whether the overlay records ("N", "O") of a recording's segment name a
// function in IWRAM (keys are the entry shifted left by one, Thumb in bit 0).
bool names_iwram_code(const std::string& segment) {
    const std::string text = kvtest::read_text(segment);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end - at > 2 && (text[at] == 'N' || text[at] == 'O') && text[at + 1] == ' ') {
            std::istringstream keys(text.substr(at + 2, end - at - 2));
            unsigned long long key = 0;
            while (keys >> std::hex >> key) {
                if ((key >> 1) >= 0x03000000 && (key >> 1) < 0x03008000) return true;
            }
        }
        at = end + 1;
    }
    return false;
}

// Work RAM code the bridge finds hot runs native in a recorded window as it
// does headless: the recording makes it active at a frame boundary and names
// it in its overlay records there, and the playback makes it active at the
// same boundaries and reproduces every frame, headless and in a window.
// runner_ram_rewrite's routine is copied over and rewritten while it runs,
// so it leaves the active set and comes back again and again. A recording
// that names no work RAM code (as every one made while recordings kept that
// code on the interpreter) plays back with the code interpreted: a playback
// compiles nothing its recording does not name.
TEST(DiagnosticReplayE2e, RamCodeNativeInARecordingPlaysBackExactly) {
    const std::string rom = kvtest::rom_path("runner_ram_rewrite");
    const struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool names_ram;
    } cases[] = {
        {"recorded with overlays", {}, true},
        {"recorded without overlays", {{"KORVANE_SELFHEAL_RECOMPILE", "0"}}, false},
    };
    // Instructions interpreted (the "steps" of the exit line) by each
    // recording and its playback.
    unsigned long long recorded[2] = {};
    unsigned long long replayed[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Scratch s;
        s.with_replays().with_overlays();
        s.without_fast_boot();
        std::map<std::string, std::string> env = c.env;
        env.insert({{"KORVANE_EWRAM_DUMP", s.file("rec_ewram.bin")}, {"KORVANE_IWRAM_DUMP", s.file("rec_iwram.bin")}});
        const auto rec = s.run(s.boot(rom, {"--window", "--frames", "40", "--dump-png", s.file("rec.png")}),
                               e2e::dummy_with(env));
        ASSERT_EQ(rec.exit_code, 0) << rec.err;
        EXPECT_EQ(e2e::word_at(kvtest::read_bytes(s.file("rec_ewram.bin")), 0x0C), 0x600DF00Du) << "all passes ran";
        const std::string segment = first_segment(s);
        ASSERT_FALSE(segment.empty()) << rec.err;
        EXPECT_EQ(names_iwram_code(segment), c.names_ram) << kvtest::read_text(segment).substr(0, 3000);
        recorded[i] = e2e::field(rec.out, " steps=");

        const auto headless = play(s, segment, "0", "headless", {"--no-window"}, {}, rom);
        EXPECT_EQ(headless.exit_code, 0) << headless.err;
        EXPECT_TRUE(contains(headless.err, "[korvane:diagnostics] replay MATCHED: all 39 recorded frames")) << headless.err;
        expect_same_dumps(s, "headless");
        replayed[i] = e2e::field(headless.out, " steps=");

        const auto windowed = play(s, segment, "0", "windowed", {"--window", "--uncapped"}, {}, rom);
        EXPECT_EQ(windowed.exit_code, 0) << windowed.err;
        EXPECT_TRUE(contains(windowed.err, "[korvane:diagnostics] replay MATCHED: all 39 recorded frames")) << windowed.err;
        expect_same_dumps(s, "windowed");
    }
    // How much of the run is native depends on when the background compile
    // ends, which a loaded host delays: fewer interpreted steps at all shows
    // that the code the recording names ran native, there and in playback.
    EXPECT_LT(recorded[0], recorded[1]) << "the work RAM code ran native in the recorded window";
    EXPECT_LT(replayed[0], replayed[1]) << "and in its playback";
}

}  // namespace
