// The replay player over the toy machine: recordings made by the recorder
// played back as recorded, with their files damaged, with a perturbed
// machine, across builds and games, and with the overlay set kept exact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/diagnostics/replay_hash.h"
#include "tests/src/runtime/diagnostics/replay_session_support.h"
#include "tests/src/runtime/diagnostics/replay_writer_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace replay_test;
using korvane::DiagnosticReplayHost;
using korvane::segment_path;
namespace fs = std::filesystem;

struct Played {
    bool started = false;
    bool ended = false;
    bool failed = false;
    u64 matched = 0;
    int loads = 0;
    std::string err;
};

// Plays `segment` on `m` the way the runner loop would, until the player
// ends or fails. `after_frame` runs after each frame the machine ran.
Played play_toy(const std::string& segment, const DiagnosticReplayConfig& config, ToyMachine& m,
                DiagnosticReplayHost host, const std::function<void(ToyMachine&)>& after_frame = {}) {
    Played out;
    auto load = host.load_checkpoint;
    host.load_checkpoint = [&out, load](const std::vector<u8>& bytes, std::string& error) {
        ++out.loads;
        return load(bytes, error);
    };
    testing::internal::CaptureStderr();
    {
        DiagnosticReplay replay;
        out.started = replay.start_playback(segment, config, std::move(host));
        for (int guard = 0; out.started && guard < 100000; ++guard) {
            replay.frame_end();
            if (replay.ended() || replay.failed()) break;
            replay.frame_begin('l');
            if (replay.ended() || replay.failed()) break;
            m.run_frame();
            if (after_frame) after_frame(m);
        }
        replay.shutdown();
        out.ended = replay.ended();
        out.failed = replay.failed();
        out.matched = replay.frames_matched();
    }
    out.err = testing::internal::GetCapturedStderr();
    return out;
}

Played play_toy(const std::string& segment, const DiagnosticReplayConfig& config, ToyMachine& m,
                const std::function<void(ToyMachine&)>& after_frame = {}) {
    return play_toy(segment, config, m, toy_replay_host(m), after_frame);
}

// The same cartridge in another state than the recording's start: only a
// loaded checkpoint makes it play the recording.
ToyMachine elsewhere() {
    ToyMachine m;
    m.ram.fill(0xee);
    m.save = {9, 9, 9, 9};
    m.frame = 77;
    return m;
}

// A recording of `frames` frames in a fresh scratch folder.
struct Recording {
    kvtest::TempDir dir;
    DiagnosticReplayConfig config;
    ToyMachine end_state;
    std::string stem;

    explicit Recording(int frames, const std::function<void(ToyMachine&, int)>& before_frame = {}) {
        config = toy_config(dir);
        ToyMachine& m = end_state;
        m.save = {5, 6, 7, 8};
        testing::internal::CaptureStderr();
        record_toy(config, m, frames, [&](int i) {
            if (before_frame) before_frame(m, i);
        });
        testing::internal::GetCapturedStderr();
        stem = recording_stem(config.directory);
    }
    std::string segment(u32 n) const { return segment_path(stem, n); }
};

// The lines of a file, changed by `edit` and written back.
void edit_lines(const std::string& path, const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> lines = file_lines(path);
    edit(lines);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    kvtest::write_text(path, text);
}

// The index of the first line of `lines` starting with `prefix`.
size_t line_index(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    ADD_FAILURE() << "no line starts with " << prefix;
    return 0;
}

std::string failed_at(u64 frame, const std::string& reason) {
    return "[korvane:diagnostics] replay FAILED at frame " + std::to_string(frame) + ": " + reason;
}

// How a recording's end reads back: "E", "E" right after an input (the
// session ended at that boundary, so the playback ends there without running
// the frame), the end of the last segment after a complete frame, an input
// that never got its fingerprint.
TEST(DiagnosticReplayPlayback, RecordingEnds) {
    struct Case {
        const char* name;
        int lines_cut;  // from the end of the last segment
        bool keep_end;  // the "E" stays after the cut
        std::string outcome;
        bool ended;
        u64 matched;
        int frames_run;  // where the machine stops
    };
    const std::string normal_end =
        "replay MATCHED: all 1201 recorded frames reproduced bit-identically; the session ended normally\n";
    const Case cases[] = {
        {"ended normally", 0, false, normal_end, true, 1201, 1201},
        {"ended at a boundary", 2, true,
         "replay MATCHED: all 1200 recorded frames reproduced bit-identically; the session ended normally\n", true,
         1200, 1200},
        {"stopped between frames", 1, false, "replay MATCHED: all 1201 recorded frames reproduced bit-identically (last "
                                             "segment 3)\n", true, 1201, 1201},
        {"stopped inside a frame", 2, false,
         failed_at(1201, "INCOMPLETE: the final recorded input has no fingerprint, so the recorded frame never "
                         "completed (hang, crash or kill). The replay executed that input; this frame is where to "
                         "look\n"),
         false, 1200, 1201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec(1201);
        edit_lines(rec.segment(3), [&](std::vector<std::string>& l) {
            const std::string end = l.back();
            l.resize(l.size() - c.lines_cut);
            if (c.keep_end) l.push_back(end);
        });
        ToyMachine m = elsewhere();
        const Played p = play_toy(rec.segment(1), rec.config, m);
        ASSERT_TRUE(p.started) << p.err;
        EXPECT_NE(p.err.find("[korvane:diagnostics] replaying " + rec.segment(1) + "\n"), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("[korvane:diagnostics] replay synchronized to checkpoint (segment 1, frame 0)\n"),
                  std::string::npos)
            << p.err;
        // The later segments' checkpoints are verified, not loaded.
        EXPECT_EQ(count_text(p.err, "checkpoint (segment"), 1u) << p.err;
        EXPECT_EQ(p.loads, 1);
        EXPECT_NE(p.err.find(c.outcome), std::string::npos) << p.err;
        EXPECT_EQ(count_text(p.err, "FAILED"), c.ended ? 0u : 1u) << p.err;
        EXPECT_EQ(p.ended, c.ended);
        EXPECT_EQ(p.failed, !c.ended);
        EXPECT_EQ(p.matched, c.matched);
        const ToyMachine expected = c.frames_run == 1201 ? rec.end_state : Recording(c.frames_run).end_state;
        EXPECT_EQ(m.ram, expected.ram);
        EXPECT_EQ(m.registers, expected.registers);
    }
}

// Checkpoints that are loaded: a recorded resync, and a segment's 'C' after
// a gap.
TEST(DiagnosticReplayPlayback, CheckpointsLoadedAfterResyncsAndGaps) {
    struct Case {
        const char* name;
        bool resync_at_300;
        bool gap_after_segment_1;
        std::string line;  // the second checkpoint line
    };
    const Case cases[] = {
        {"resync", true, false, "replay restored recorded checkpoint (segment 1, frame 300)\n"},
        {"gap", false, true, "replay synchronized to checkpoint (segment 2, frame 600)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A state load between frames 299 and 300: the machine jumps.
        Recording rec(700, [&](ToyMachine& m, int i) {
            if (c.resync_at_300 && i == 300) {
                m.ram.fill(0x42);
                ++m.epoch;
            }
        });
        if (c.gap_after_segment_1) {
            edit_lines(rec.segment(1), [](std::vector<std::string>& l) { l.push_back("G"); });
        }
        ToyMachine m = elsewhere();
        const Played p = play_toy(rec.segment(1), rec.config, m);
        EXPECT_TRUE(p.ended) << p.err;
        EXPECT_EQ(p.loads, 2);
        EXPECT_EQ(count_text(p.err, "checkpoint (segment"), 2u) << p.err;
        EXPECT_NE(p.err.find("[korvane:diagnostics] " + c.line), std::string::npos) << p.err;
        EXPECT_EQ(m.ram, rec.end_state.ram);
        EXPECT_GE(m.unwind_requests, 2);
    }
}

TEST(DiagnosticReplayPlayback, PathsThatNameNoSegment) {
    struct Case {
        const char* file;
        std::string err;
    };
    const Case cases[] = {
        {"x-12345.replay", failed_at(0, "replay path must name a <stem>-NNNNNN.replay segment\n")},
        {"x-000001.replay.state", failed_at(0, "replay path must name a <stem>-NNNNNN.replay segment\n")},
        {"x-000009.replay", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kvtest::TempDir dir;
        kvtest::write_text(dir.file("x-12345.replay"), "KORVANE-REPLAY 1\n");
        ToyMachine m;
        const Played p = play_toy(dir.file(c.file), toy_config(dir), m);
        EXPECT_FALSE(p.started);
        EXPECT_EQ(p.err, c.err);

        // A playback that did not start plays nothing at later boundaries.
        DiagnosticReplay replay;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(replay.start_playback(dir.file(c.file), toy_config(dir), toy_replay_host(m)));
        replay.frame_end();
        replay.frame_begin('l');
        replay.frame_end();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(replay.ended());
        EXPECT_FALSE(replay.repeated_boundary());
    }
}

// The build and the game named in each segment's header.
TEST(DiagnosticReplayPlayback, BuildAndGameIdentity) {
    struct Case {
        const char* name;
        std::string executable_hash;
        std::string rom_id;
        bool plays;
        size_t warnings;
        std::string line;
    };
    Recording rec(1201);
    const std::string recorded_rom = rec.config.rom_id;
    const Case cases[] = {
        {"same build", rec.config.executable_hash, recorded_rom, true, 0, "replay MATCHED"},
        {"no ROM identity to check", rec.config.executable_hash, "", true, 0, "replay MATCHED"},
        {"another executable", "ffffffffffffffff", recorded_rom, true, 3,
         "[korvane:diagnostics] WARNING: recorded BUILD abcdef012345 00112233445566778899 Toy Game; replaying with "
         "BUILD abcdef012345 ffffffffffffffff. A divergence may be a build difference.\n"},
        {"another ROM", rec.config.executable_hash, "1111111111111111111111111111111111111111", false, 0,
         failed_at(77, "recorded ROM " + recorded_rom +
                           " differs from the loaded ROM 1111111111111111111111111111111111111111\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticReplayConfig config = rec.config;
        config.executable_hash = c.executable_hash;
        config.rom_id = c.rom_id;
        ToyMachine m = elsewhere();
        const Played p = play_toy(rec.segment(1), config, m);
        EXPECT_EQ(p.started, c.plays);
        EXPECT_EQ(p.ended, c.plays) << p.err;
        EXPECT_EQ(count_text(p.err, "WARNING: recorded BUILD"), c.warnings) << p.err;
        EXPECT_NE(p.err.find(c.line), std::string::npos) << p.err;
    }
}

// Damaged files fail with the reason, never a crash.
TEST(DiagnosticReplayPlayback, DamagedSegmentsFail) {
    using Edit = std::function<void(const Recording&)>;
    auto edit_record = [](u32 segment, const std::string& prefix, std::function<void(std::string&)> change) {
        return [=](const Recording& rec) {
            edit_lines(rec.segment(segment), [&](std::vector<std::string>& l) { change(l[line_index(l, prefix)]); });
        };
    };
    auto replace = [](const std::string& from, const std::string& to) {
        return [=](std::string& line) { line.replace(line.find(from), from.size(), to); };
    };
    struct Case {
        const char* name;
        Edit edit;
        bool starts;
        std::string reason;
    };
    const Case cases[] = {
        {"a changed byte in a checkpoint",
         [](const Recording& rec) {
             std::vector<u8> state = kvtest::read_bytes(rec.segment(2) + ".state");
             state[5] ^= 0x01;
             kvtest::write_bytes(rec.segment(2) + ".state", state);
         },
         true, failed_at(600, "missing or damaged machine checkpoint in segment 2\n")},
        {"a checkpoint beyond its file", edit_record(1, "S ", replace("S 0 ", "S 4096 ")), true,
         failed_at(77, "missing or damaged machine checkpoint in segment 1\n")},
        {"a checkpoint record with a bad kind", edit_record(1, "S ", replace(" C", " Q")), true,
         "invalid checkpoint record: S 0 "},
        {"no checkpoint", [](const Recording& rec) {
             edit_lines(rec.segment(1), [](std::vector<std::string>& l) { l.erase(l.begin() + 4, l.begin() + 6); });
         },
         true, failed_at(77, "segment 1 does not begin with a machine checkpoint\n")},
        {"a cut input line", edit_record(1, "I 5 ", [](std::string& l) { l.resize(8); }), true,
         failed_at(5, "invalid input record: I 5 ")},
        {"a width that is not 240 plus the margins", edit_record(1, "I 5 ", replace(" 240 ", " 241 ")), true,
         "invalid input record: I 5 "},
        {"an input for another frame", edit_record(1, "I 5 ", replace("I 5 ", "I 7 ")), true,
         failed_at(5, "FIRST DIVERGENCE: recorded input for frame 7 but the machine reached frame 5\n")},
        {"another boundary", edit_record(1, "I 5 ", [](std::string& l) { l.back() = 'h'; }), true,
         failed_at(5, "FIRST DIVERGENCE: frame 5 reached at the runner loop but recorded at the present hook\n")},
        {"a changed fingerprint digit",
         edit_record(1, "H 9 ", [](std::string& l) { l[4] = l[4] == '0' ? '1' : '0'; }), true,
         failed_at(9, "checkpoint mismatch\n")},
        {"a fingerprint with a region less", edit_record(1, "H 9 ", [](std::string& l) { l.resize(l.rfind(' ')); }),
         true, failed_at(9, "fingerprint layout differs from this build (3 recorded regions, 4 here)\n")},
        {"a fingerprint without its frame", edit_record(1, "H 9 ", [](std::string& l) { l = "H x"; }), true,
         failed_at(9, "invalid fingerprint record: H x\n")},
        {"an unknown record", edit_record(1, "I 5 ", [](std::string& l) { l = "Z\x1b[2J"; }), true,
         failed_at(5, "unexpected record: Z?[2J\n")},
        {"a fingerprint where an input belongs", edit_record(1, "I 5 ", [](std::string& l) { l = "H 5 0"; }), true,
         failed_at(5, "unexpected record: H 5 0\n")},
        {"timing text that is not five numbers", edit_record(1, "T ", [](std::string& l) { l = "T 1 2"; }), true,
         failed_at(0, "invalid scheduling record for the checkpoint\n")},
        {"a cut header", [](const Recording& rec) {
             edit_lines(rec.segment(1), [](std::vector<std::string>& l) { l.resize(2); });
         },
         false, failed_at(77, "invalid or truncated replay header in ")},
        // Bytes that pass the hash but are no save state of this machine.
        {"a checkpoint that does not load",
         [](const Recording& rec) {
             const std::vector<u8> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
             kvtest::write_bytes(rec.segment(1) + ".state", junk);
             edit_lines(rec.segment(1), [&](std::vector<std::string>& l) {
                 l[line_index(l, "S ")] = "S 0 10 " + hash_text(junk.data(), junk.size()) + " C";
             });
         },
         true, failed_at(77, "checkpoint does not load in this build: toy snapshot of the wrong size\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec(605);
        c.edit(rec);
        // A failed playback leaves its divergence state in the working folder.
        const kvtest::WorkingDir in(rec.dir.path());
        ToyMachine m = elsewhere();
        const Played p = play_toy(rec.segment(1), rec.config, m);
        EXPECT_EQ(p.started, c.starts);
        EXPECT_TRUE(p.failed);
        EXPECT_FALSE(p.ended);
        EXPECT_NE(p.err.find(c.reason), std::string::npos) << p.err;
        EXPECT_EQ(count_text(p.err, "replay FAILED"), 1u) << p.err;
    }
}

// One byte of the machine changed by something the recording does not know.
TEST(DiagnosticReplayPlayback, PerturbedMachineDiverges) {
    struct Case {
        const char* name;
        bool folder_in_the_way;
    };
    const Case cases[] = {{"divergent machine saved", false}, {"a folder where it goes", true}};
    Recording rec(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir work;
        if (c.folder_in_the_way) fs::create_directories(work.file("replay-divergence.state"));
        ToyMachine m = elsewhere();
        Played p;
        {
            const kvtest::WorkingDir in(work.path());
            p = play_toy(rec.segment(1), rec.config, m, [](ToyMachine& t) {
                if (t.frame == 40) t.registers[3] ^= 0x10;
            });
        }
        EXPECT_TRUE(p.failed);
        EXPECT_EQ(p.matched, 39u);
        EXPECT_NE(p.err.find("[korvane:diagnostics] FIRST DIVERGENCE after recorded frame 40 (machine frame 40, 39 "
                             "frames matched; last checkpoint segment 1 frame 0): RAM=match CPU=DIFFERS "
                             "call-stack=match save=match\n"),
                  std::string::npos)
            << p.err;
        EXPECT_NE(p.err.find(failed_at(40, "checkpoint mismatch\n")), std::string::npos) << p.err;
        const std::string saved = "[korvane:diagnostics] saved the divergent machine to replay-divergence.state\n";
        EXPECT_EQ(count_text(p.err, saved), c.folder_in_the_way ? 0u : 1u) << p.err;
        if (!c.folder_in_the_way) {
            EXPECT_EQ(kvtest::read_bytes(work.file("replay-divergence.state")), m.snapshot());
        }
    }
}

// The active overlays made what the recording says: the full set after each
// segment's checkpoint, the adopted ones added at their frames.
TEST(DiagnosticReplayPlayback, OverlayCoverageFollowsTheRecording) {
    struct Case {
        const char* name;
        bool refuse;
        std::vector<std::string> sets;  // the lists handed to the host
    };
    // Refused, the machine keeps its own overlays and gets the adopted ones
    // added to them.
    const Case cases[] = {{"applied", false, {"10 2a", "10 2a 30", "10 2a 30"}},
                          {"refused", true, {"10 2a", "99 30", "10 2a 30"}}};
    Recording rec(700, [](ToyMachine& m, int i) {
        if (i == 0) m.active_overlays = {0x10, 0x2a};
        if (i == 5) m.parked_overlays = {0x30};
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToyMachine m = elsewhere();
        m.active_overlays = {0x99};
        DiagnosticReplayHost host = toy_replay_host(m);
        std::vector<std::string> sets;
        auto set = host.set_active_overlays;
        host.set_active_overlays = [&, set](const std::string& keys, std::string& error) {
            sets.push_back(keys);
            if (!c.refuse) return set(keys, error);
            error = "cannot make native here: 0x00000010(arm)";
            return false;
        };
        const Played p = play_toy(rec.segment(1), rec.config, m, std::move(host));
        EXPECT_TRUE(p.ended) << p.err;
        EXPECT_EQ(sets, c.sets);
        const std::string warning =
            "[korvane:diagnostics] WARNING: cannot make native here: 0x00000010(arm); native-code coverage differs "
            "from the recording\n";
        EXPECT_EQ(count_text(p.err, warning), c.refuse ? 3u : 0u) << p.err;
        if (!c.refuse) {
            EXPECT_EQ(m.active_overlays, (std::set<u64>{0x10, 0x2a, 0x30}));
        }
    }
}

// What the comparison leaves out: host bookkeeping (a note on the first
// three frames only), and host regions past the eleventh.
TEST(DiagnosticReplayPlayback, ComparisonIgnoresBookkeepingAndExtraRegions) {
    Recording rec(20);
    ToyMachine m = elsewhere();
    const Played p = play_toy(rec.segment(1), rec.config, m, [](ToyMachine& t) {
        if (t.frame >= 4) t.call_stack.assign(t.frame, 0x08000001u);
    });
    EXPECT_TRUE(p.ended) << p.err;
    EXPECT_EQ(p.matched, 20u);
    EXPECT_EQ(count_text(p.err, "host bookkeeping differs (call-stack), as expected after a resync"), 3u) << p.err;
    EXPECT_NE(p.err.find("[korvane:diagnostics] note: frame 4 matches; host bookkeeping differs (call-stack), as "
                         "expected after a resync\n"),
              std::string::npos)
        << p.err;
    EXPECT_NE(p.err.find("note: frame 6 matches"), std::string::npos) << p.err;

    // Thirteen regions: eleven are recorded and eleven compared.
    kvtest::TempDir dir;
    const DiagnosticReplayConfig config = toy_config(dir);
    auto thirteen = [](ToyMachine& t) {
        DiagnosticReplayHost host = toy_replay_host(t);
        host.fingerprint_regions = [&t](std::vector<korvane::DiagnosticRegion>& out) {
            out.clear();
            for (int i = 0; i < 13; ++i) out.push_back({"ram", t.ram.data() + i, 3, false});
        };
        return host;
    };
    ToyMachine recorded;
    recorded.save = {5, 6, 7, 8};
    {
        DiagnosticReplay replay;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(replay.start_recording(config, thirteen(recorded)));
        for (int i = 0; i < 10; ++i) toy_step(replay, recorded);
        replay.frame_end();
        replay.shutdown();
        testing::internal::GetCapturedStderr();
    }
    ToyMachine again = elsewhere();
    const Played q = play_toy(recording_stem(config.directory) + "-000001.replay", config, again, thirteen(again));
    EXPECT_TRUE(q.ended) << q.err;
    EXPECT_EQ(q.matched, 10u);
}

TEST(DiagnosticReplayPlayback, FrameStateDumpsWhilePlaying) {
    Recording rec(10);
    ToyMachine m = elsewhere();
    Played p;
    {
        ScopedEnv range("KORVANE_DIAGNOSTICS_DUMP_FRAMES", "3-4");
        p = play_toy(rec.segment(1), rec.config, m);
    }
    EXPECT_TRUE(p.ended) << p.err;
    for (u64 f : {3u, 4u}) {
        const std::string path = rec.stem + "-frame-" + std::to_string(f) + ".replay.state";
        ASSERT_TRUE(kvtest::file_exists(path)) << path;
        EXPECT_EQ(kvtest::read_bytes(path)[m.ram.size() + m.registers.size()], f);
    }
    EXPECT_FALSE(kvtest::file_exists(rec.stem + "-frame-5.replay.state"));
}

}  // namespace
