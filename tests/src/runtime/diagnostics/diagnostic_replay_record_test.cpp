// The replay recorder over the toy machine: segments and their rotation,
// checkpoints after outside state changes, repeated boundaries, the
// checkpoint budget, gaps when the writer falls behind, overlay records, the
// capture folder and companion files, fingerprints and frame-state dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/platform/process.h"
#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/diagnostics/replay_hash.h"
#include "tests/src/runtime/diagnostics/replay_session_support.h"
#include "tests/src/runtime/diagnostics/replay_writer_support.h"

namespace {

using namespace replay_test;
using korvane::DiagnosticRegion;
using korvane::segment_path;
namespace fs = std::filesystem;

// Starts the stderr capture before the recorder does and reads it after record_toy returns, so the
// opening line and the closing "replay saved" line both land in the result. GoogleTest allows a
// single stderr capture at a time, so a caller must not have one open.
std::string stderr_of_recording(const DiagnosticReplayConfig& config, ToyMachine& m, int frames) {
    testing::internal::CaptureStderr();
    record_toy(config, m, frames);
    return testing::internal::GetCapturedStderr();
}

// The "S" records of a segment, checked against its ".state" file.
void expect_checkpoints_intact(const std::string& segment) {
    // The whole state file is read once, since every "S" record points into it by offset and
    // length. An ASSERT that fails below leaves this helper only; the calling test is marked
    // failed but runs on.
    const std::vector<u8> state = kvtest::read_bytes(segment + ".state");
    for (const std::string& line : segment_records(segment)) {
        if (line[0] != 'S') continue;
        unsigned long long offset = 0, length = 0, hash = 0;
        char kind = 0;
        // All four fields must parse: offset and length in decimal, the hash in hex, then the
        // one-letter kind. The space before %c skips the blank, so kind gets the letter itself.
        ASSERT_EQ(std::sscanf(line.c_str(), "S %llu %llu %llx %c", &offset, &length, &hash, &kind), 4) << line;
        // Has to come before the hash below, which reads length bytes from offset and would run
        // past the buffer if the record pointed beyond the end of the file.
        ASSERT_LE(offset + length, state.size()) << line;
        EXPECT_EQ(korvane::debug::replay_hash(state.data() + offset, length), hash) << line;
    }
}

TEST(DiagnosticReplayRecord, SegmentsRotateEvery600FramesWithCompanionFiles) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("config.ini"), "[Diagnostics]\nreplay_capture=1\n");
    kvtest::write_text(dir.file("game.toml"), "title = \"toy\"\n");
    DiagnosticReplayConfig config = toy_config(dir);
    // The third source is never created. A missing source must not stop the recording, and its
    // companion must simply not appear, which the loop at the end checks for each segment.
    config.copies = {{dir.file("config.ini"), ".config.ini"},
                     {dir.file("game.toml"), ".game.toml"},
                     {dir.file("missing.toml"), ".mods.toml"}};
    config.writes = {{"Sunvault\n--rom\ntoy.gba\n", ".args.txt"}};
    ToyMachine m;
    m.active_overlays = {0x10, 0x2a};
    m.save = {1, 2, 3, 4};

    // 1201 is two full segments of 600 frames plus one frame, so the last frame has to open a
    // third segment: 1..600, 601..1200, 1201.
    const std::string err = stderr_of_recording(config, m, 1201);

    const std::string stem = recording_stem(config.directory);
    ASSERT_FALSE(stem.empty());
    const std::string first = segment_path(stem, 1);
    // The opening message appears once for the whole recording and names segment 1; the two
    // rotations that follow must not print it again.
    EXPECT_EQ(count_text(err, "[korvane:diagnostics] recording "), 1u) << err;
    EXPECT_NE(err.find("recording " + first + " (background writer; up to one hour, 256 MiB checkpoint budget;"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("replay saved: " + stem + "-*.replay (segments 1..3, gaps=0)"), std::string::npos) << err;

    // The stem: folder, name, local time, process id.
    const std::string base = fs::path(stem).filename().string();
    EXPECT_EQ(base.rfind("toy-", 0), 0u) << base;
    // The process id is whatever follows the last '-', so nothing after it in the stem may contain
    // another dash.
    EXPECT_EQ(base.substr(base.rfind('-') + 1), std::to_string(korvane::platform::current_pid()));

    const std::vector<std::string> header = file_lines(first);
    ASSERT_GE(header.size(), 4u);
    EXPECT_EQ(header[0], "KORVANE-REPLAY 1");
    EXPECT_EQ(header[1], "BUILD abcdef012345 00112233445566778899 Toy Game");
    EXPECT_EQ(header[2], "ROM 0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(header[3].rfind("SEGMENT 1 ", 0), 0u);

    const std::vector<std::string> one = segment_records(first);
    ASSERT_GE(one.size(), 5u);
    EXPECT_EQ(one[0].rfind("S 0 ", 0), 0u);
    EXPECT_EQ(one[0].back(), 'C');
    EXPECT_EQ(one[1], "T 0 0 0 0 0");
    // Overlay keys are written in hex without a prefix: 0x10 and 0x2a become "10 2a".
    EXPECT_EQ(one[2], "N 10 2a");
    EXPECT_EQ(one[3], "I 0 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 l");
    EXPECT_EQ(one[4].rfind("H 1 ", 0), 0u);
    // A closed frame leaves either an H or an X, the latter when the state was replaced while it
    // ran, so the sum of both counts frames whichever way they ended.
    EXPECT_EQ(count_prefix(one, "H ") + count_prefix(one, "X "), 600u);
    EXPECT_EQ(count_prefix(one, "S "), 1u);
    EXPECT_EQ(one.back().rfind("H 600 ", 0), 0u);

    const std::vector<std::string> two = segment_records(segment_path(stem, 2));
    ASSERT_GE(two.size(), 4u);
    EXPECT_EQ(two[0].back(), 'C');
    // Numbering carries on across the rotation: segment 1 closed with "H 600", so the first input
    // here is "I 600". It sits at index 3, behind S, T and N.
    EXPECT_EQ(two[3].rfind("I 600 ", 0), 0u);
    EXPECT_EQ(count_prefix(two, "H ") + count_prefix(two, "X "), 600u);

    const std::vector<std::string> three = segment_records(segment_path(stem, 3));
    // Only frame 1201 is left for this segment. The E record repeats the number of the last frame
    // and comes after its H.
    EXPECT_EQ(count_prefix(three, "H "), 1u);
    EXPECT_EQ(three.back(), "E 1201");

    // Companions belong to a segment and not to the recording, so each of the three must carry its
    // own copy and still make sense when the others are deleted.
    for (u32 n = 1; n <= 3; ++n) {
        const std::string seg = segment_path(stem, n);
        SCOPED_TRACE(seg);
        expect_checkpoints_intact(seg);
        EXPECT_EQ(kvtest::read_text(seg + ".config.ini"), "[Diagnostics]\nreplay_capture=1\n");
        EXPECT_EQ(kvtest::read_text(seg + ".game.toml"), "title = \"toy\"\n");
        EXPECT_FALSE(kvtest::file_exists(seg + ".mods.toml"));
        EXPECT_EQ(kvtest::read_text(seg + ".args.txt"), "Sunvault\n--rom\ntoy.gba\n");
    }
}

// A state replaced from outside, between two frames or during one.
TEST(DiagnosticReplayRecord, OutsideStateChangesGiveResyncCheckpoints) {
    // One way of replacing the state. The entries of expected are prefixes, compared one by one
    // with the records that follow the first three frames.
    struct Case {
        const char* name;
        bool during_frame;
        std::vector<std::string> expected;  // the records from the fourth frame's on
    };
    const Case cases[] = {
        {"between frames", false, {"S", "T", "I 3 ", "H 4 ", "I 4 "}},
        {"during a frame", true, {"I 3 ", "X 4", "S", "T", "I 4 ", "H 5 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const DiagnosticReplayConfig config = toy_config(dir);
        ToyMachine m;
        DiagnosticReplay replay;
        ASSERT_TRUE(replay.start_recording(config, toy_replay_host(m)));
        // Each step closes the frame before it, begins a new one and runs the machine, so after
        // three steps the third frame is still open. The frame_end that follows closes it and
        // writes "H 3".
        for (int i = 0; i < 3; ++i) toy_step(replay, m);
        replay.frame_end();
        // Raising the epoch tells the recorder that the state was replaced. Here no frame is open,
        // so the checkpoint comes before "I 3" and the fourth frame still ends in a normal "H 4".
        if (!c.during_frame) ++m.epoch;
        replay.frame_begin('l');
        // Now "I 3" is already written. The frame cannot be fingerprinted as the result of its
        // input, so it closes with "X 4" and the checkpoint follows it, ahead of "I 4".
        if (c.during_frame) ++m.epoch;
        m.run_frame();
        toy_step(replay, m);
        replay.frame_end();
        testing::internal::CaptureStderr();
        replay.shutdown();
        testing::internal::GetCapturedStderr();

        const std::string stem = recording_stem(config.directory);
        EXPECT_EQ(segment_files(config.directory).size(), 1u);
        const std::vector<std::string> records = segment_records(segment_path(stem, 1));
        // S, T, N, then three frames of I and H.
        ASSERT_GE(records.size(), 9 + c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(records[9 + i].rfind(c.expected[i], 0), 0u) << records[9 + i] << " is not " << c.expected[i];
        }
        const size_t resync = c.during_frame ? 11 : 9;
        EXPECT_EQ(records[resync].back(), 'R');
        // The opening checkpoint and one resync; a single epoch change must not cause a second one
        // at the next boundary.
        EXPECT_EQ(count_prefix(records, "S "), 2u);
        // The guest goes back to the runner after each checkpoint, so the
        // recording resumes from it as a playback that loads it does.
        EXPECT_EQ(m.unwind_requests, 2);
        expect_checkpoints_intact(segment_path(stem, 1));
    }
}

// Resyncs go into the current segment while its checkpoints stay within
// 16 MiB (or the budget, when smaller); the one that does not fit opens a
// segment of its own.
TEST(DiagnosticReplayRecord, ResyncThatDoesNotFitOpensASegment) {
    kvtest::TempDir dir;
    const DiagnosticReplayConfig config = toy_config(dir);
    ToyMachine m;
    korvane::DiagnosticReplayHost host = toy_replay_host(m);
    // Pads every checkpoint to 3 MiB so that the size limit is reached after a few of them. The
    // lambda holds m by reference, so m has to outlive the recorder; being declared earlier, it is
    // destroyed later.
    host.serialize = [&m](std::vector<u8>& out, std::string&) {
        out = m.snapshot();
        out.resize(3u << 20, 0);
        return true;
    };
    DiagnosticReplay replay;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(replay.start_recording(config, std::move(host)));
    for (int i = 0; i < 7; ++i) {
        // The first step takes the opening checkpoint. The six after it each see a new epoch and
        // take a resync, which makes seven checkpoints in all.
        if (i > 0) ++m.epoch;
        toy_step(replay, m);
    }
    replay.frame_end();
    replay.shutdown();
    testing::internal::GetCapturedStderr();

    // One string per segment, with the kind letter of each checkpoint in file order. The
    // comparison below therefore checks how many checkpoints a segment holds as well as their
    // kinds.
    std::vector<std::string> kinds;
    for (const std::string& seg : segment_files(config.directory)) {
        std::string k;
        for (const std::string& r : segment_records(seg)) {
            if (r[0] == 'S') k += r.back();
        }
        kinds.push_back(k);
    }
    // 3 MiB each: five fit into 16 MiB.
    EXPECT_EQ(kinds, (std::vector<std::string>{"CRRRR", "RR"}));
}

TEST(DiagnosticReplayRecord, RepeatedBoundaryRecordsNothing) {
    kvtest::TempDir dir;
    const DiagnosticReplayConfig config = toy_config(dir);
    ToyMachine m;
    DiagnosticReplay replay;
    // The query must also work before any recording has started, and answers false.
    EXPECT_FALSE(replay.repeated_boundary());
    ASSERT_TRUE(replay.start_recording(config, toy_replay_host(m)));
    toy_step(replay, m);
    toy_step(replay, m);
    EXPECT_FALSE(replay.repeated_boundary());
    replay.frame_end();
    // This begin is a real one and records "I 2" with the tag 'h'. As the machine has not run
    // since, the boundary now counts as repeated.
    replay.frame_begin('h');
    // The present hook fires again before the machine reached a new frame.
    EXPECT_TRUE(replay.repeated_boundary());
    replay.frame_end();
    // This begin carries another tag, but the machine has not moved. It must neither add a second
    // "I 2" nor replace the 'h' already recorded.
    replay.frame_begin('l');
    EXPECT_TRUE(replay.repeated_boundary());
    m.run_frame();
    // Running the machine is what ends the repetition; no call to the recorder is needed.
    EXPECT_FALSE(replay.repeated_boundary());
    toy_step(replay, m);
    replay.frame_end();
    testing::internal::CaptureStderr();
    replay.shutdown();
    testing::internal::GetCapturedStderr();

    const std::vector<std::string> records = segment_records(segment_path(recording_stem(config.directory), 1));
    std::vector<std::string> frames;
    for (const std::string& r : records) {
        // Keeps the letter and the frame number only. The search for a blank starts at index 2,
        // past the one after the letter, so "I 2 03ff ..." is cut to "I 2".
        if (r[0] == 'I' || r[0] == 'H') frames.push_back(r.substr(0, r.find(' ', 2)));
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"I 0", "H 1", "I 1", "H 2", "I 2", "H 3", "I 3", "H 4"}));
    ASSERT_GE(records.size(), 8u);
    // Index 7 follows S, T, N and two full frames: 3 + 2 * 2 = 7.
    EXPECT_EQ(records[7].rfind("I 2 ", 0), 0u);
    EXPECT_EQ(records[7].back(), 'h');
}

// Old segments go to keep the checkpoints within the budget; the current one
// stays even when its checkpoint alone exceeds it.
TEST(DiagnosticReplayRecord, CheckpointBudgetEvictsOldestSegments) {
    // A checkpoint size and a frame count, with the segment numbers that must survive and those
    // that must be gone under the 8 MiB budget set below.
    struct Case {
        u64 checkpoint_mib;
        int frames;
        std::vector<u32> kept;
        std::vector<u32> gone;
    };
    // 1201 frames give three checkpoints of 3 MiB, 9 in all; dropping segment 1 leaves 6, which
    // fits. 601 frames give two of 9 MiB; segment 1 goes, and segment 2 stays although 9 exceeds
    // 8.
    const Case cases[] = {
        {3, 1201, {2, 3}, {1}},
        {9, 601, {2}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checkpoint_mib);
        kvtest::TempDir dir;
        DiagnosticReplayConfig config = toy_config(dir);
        config.checkpoint_budget = u64{8} << 20;
        config.copies = {{dir.file("config.ini"), ".config.ini"}};
        config.writes = {{"args\n", ".args.txt"}};
        kvtest::write_text(dir.file("config.ini"), "x\n");
        ToyMachine m;
        korvane::DiagnosticReplayHost host = toy_replay_host(m);
        const size_t size = static_cast<size_t>(c.checkpoint_mib << 20);
        host.serialize = [&m, size](std::vector<u8>& out, std::string&) {
            out = m.snapshot();
            out.resize(size, 0x5a);
            return true;
        };
        DiagnosticReplay replay;
        ASSERT_TRUE(replay.start_recording(config, std::move(host)));
        for (int i = 0; i < c.frames; ++i) toy_step(replay, m);
        replay.frame_end();
        testing::internal::CaptureStderr();
        replay.shutdown();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::vector<std::string> files = segment_files(config.directory);
        ASSERT_FALSE(files.empty());
        const std::string any = files.front();
        // The number in a segment name has a fixed width, so cutting the length of this sample
        // suffix gives the stem from any segment. Segment 1 is evicted in both cases, so the first
        // file left is a later one.
        const std::string stem_of_any = any.substr(0, any.size() - std::string("-000002.replay").size());
        for (u32 n : c.gone) {
            const std::string seg = segment_path(stem_of_any, n);
            // The empty suffix is the segment file itself. Eviction has to take the state file and
            // the companions along, or they would pile up outside the budget.
            for (const char* suffix : {"", ".state", ".config.ini", ".args.txt"}) {
                EXPECT_FALSE(kvtest::file_exists(seg + suffix)) << seg << suffix;
            }
        }
        for (u32 n : c.kept) {
            const std::string seg = segment_path(stem_of_any, n);
            EXPECT_TRUE(kvtest::file_exists(seg));
            EXPECT_EQ(kvtest::read_bytes(seg + ".state").size(), size);
            EXPECT_TRUE(kvtest::file_exists(seg + ".config.ini"));
        }
        // The range in the closing message starts at the oldest segment still on disk, not at 1.
        EXPECT_NE(err.find("(segments " + std::to_string(c.kept.front()) + ".."), std::string::npos) << err;
    }
}

// A writer too slow for the frames: each refusal leaves a gap; the message
// comes on gaps 1, 2, 4, ...; after a gap a new segment starts with 'C'.
TEST(DiagnosticReplayRecord, WriterFallingBehindLeavesGaps) {
    kvtest::TempDir dir;
    const DiagnosticReplayConfig config = toy_config(dir);
    ToyMachine m;
    // Large regions fill the 32 MiB queue in a few frames.
    std::vector<u8> big(4u << 20, 7);
    // Builds the same host for whichever machine is passed. The recording and the playback below
    // both use it, because fingerprints only match when both sides list the same regions in the
    // same order.
    auto host_of = [&big](ToyMachine& t) {
        korvane::DiagnosticReplayHost host = toy_replay_host(t);
        host.fingerprint_regions = [&t, &big](std::vector<DiagnosticRegion>& out) {
            out.clear();
            out.push_back({"RAM", t.ram.data(), t.ram.size(), false});
            out.push_back({"big", big.data(), big.size(), false});
        };
        return host;
    };
    korvane::DiagnosticReplayHost host = host_of(m);
    DiagnosticReplay replay;
    testing::internal::CaptureStderr();
    {
        // The variable is set only while start_recording runs, yet the delay must last for the
        // whole recording, so it has to be picked up there and not at each write.
        ScopedEnv delay("KORVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "3000");
        ASSERT_TRUE(replay.start_recording(config, std::move(host)));
    }
    // Every poll runs one more frame, so the number of frames depends on how fast the writer
    // drains the queue. The checks below therefore use gap counts and m.frame, never a fixed frame
    // number.
    const bool reached = wait_until([&] {
        toy_step(replay, m);
        return replay.gaps() >= 4;
    });
    replay.frame_end();
    replay.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reached) << err;

    EXPECT_EQ(count_text(err, "storage fell behind at frame "), 3u) << err;
    for (const char* gaps : {"(gaps=1)", "(gaps=2)", "(gaps=4)"}) EXPECT_NE(err.find(gaps), std::string::npos) << err;
    EXPECT_EQ(err.find("(gaps=3)"), std::string::npos) << err;
    // The fourth gap is still open at the end: its "G" goes in before "E".
    EXPECT_NE(err.find("segments 1..4, gaps=4)"), std::string::npos) << err;

    const std::string stem = recording_stem(config.directory);
    EXPECT_EQ(segment_files(config.directory).size(), 4u);
    for (u32 n = 1; n <= 4; ++n) {
        const std::vector<std::string> records = segment_records(segment_path(stem, n));
        SCOPED_TRACE(n);
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records.front().back(), 'C');
        EXPECT_EQ(count_prefix(records, "G"), 1u);
        // A gap ends its segment, so "G" is the last record of the first three. In the fourth no
        // later frame opened a new segment, and shutdown puts "E" behind the "G".
        if (n < 4) {
            EXPECT_EQ(records.back(), "G");
        } else {
            EXPECT_EQ(records[records.size() - 2], "G");
            EXPECT_EQ(records.back(), "E " + std::to_string(m.frame));
        }
    }

    // Played back, every segment after a gap starts from its own checkpoint:
    // the frames in between were never recorded.
    ToyMachine again;
    DiagnosticReplay player;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(player.start_playback(segment_path(stem, 1), config, host_of(again)));
    // The bound keeps a player that neither ends nor fails from hanging the test. Both states are
    // checked after each of the two calls, so the machine is not run once playback is over.
    for (int guard = 0; guard < 100000; ++guard) {
        player.frame_end();
        if (player.ended() || player.failed()) break;
        player.frame_begin('l');
        if (player.ended() || player.failed()) break;
        again.run_frame();
    }
    player.shutdown();
    const std::string played = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(player.ended()) << played;
    // One synchronization per segment: the first at the start of playback, the other three where
    // it jumps across a gap.
    EXPECT_EQ(count_text(played, "replay synchronized to checkpoint (segment "), 4u) << played;
    EXPECT_NE(played.find("the session ended normally"), std::string::npos) << played;
}

// Overlay keys: the full set after each segment's checkpoint, the adopted
// ones at later boundaries; empty slots are skipped, and the end of the
// recording hands overlay control back once.
TEST(DiagnosticReplayRecord, OverlaySlots) {
    // Whether the host offers the overlay callbacks, and the N and O records expected over both
    // segments.
    struct Case {
        const char* name;
        bool slots;
        std::vector<std::string> expected;  // the overlay records in order
    };
    const Case cases[] = {
        {"slots set", true, {"N 10", "O 30 1f4", "N 10 30 1f4"}},
        {"slots empty", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const DiagnosticReplayConfig config = toy_config(dir);
        ToyMachine m;
        m.active_overlays = {0x10};
        korvane::DiagnosticReplayHost host = toy_replay_host(m);
        int ended = 0;
        host.end_overlay_control = [&ended] { ++ended; };
        // Set to null after the assignments above, so this case covers a host without overlay
        // support: no N or O record at all, and no hand-back at shutdown.
        if (!c.slots) {
            host.adopt_parked_overlays = nullptr;
            host.active_overlays = nullptr;
            host.end_overlay_control = nullptr;
        }
        DiagnosticReplay replay;
        ASSERT_TRUE(replay.start_recording(config, std::move(host)));
        for (int i = 0; i < 5; ++i) toy_step(replay, m);
        // Given out of order; the records list them in ascending order, "30 1f4". They are adopted
        // at the next boundary as an "O" record, which holds the new keys only.
        m.parked_overlays = {0x1f4, 0x30};
        // With the five frames before, this makes 605, enough to open a second segment. Its "N"
        // must hold the adopted keys too, since a playback may start from that segment.
        for (int i = 0; i < 600; ++i) toy_step(replay, m);
        replay.frame_end();
        testing::internal::CaptureStderr();
        replay.shutdown();
        // A second shutdown must do nothing; otherwise ended would reach 2.
        replay.shutdown();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ended, c.slots ? 1 : 0);

        std::vector<std::string> overlay_records;
        const std::string stem = recording_stem(config.directory);
        for (u32 n = 1; n <= 2; ++n) {
            for (const std::string& r : segment_records(segment_path(stem, n))) {
                if (r[0] == 'N' || r[0] == 'O') overlay_records.push_back(r);
            }
        }
        EXPECT_EQ(overlay_records, c.expected);
    }
}

TEST(DiagnosticReplayRecord, ShutdownBeforeTheFirstFrameWritesNothing) {
    kvtest::TempDir dir;
    const DiagnosticReplayConfig config = toy_config(dir);
    ToyMachine m;
    korvane::DiagnosticReplayHost host = toy_replay_host(m);
    int ended = 0;
    host.end_overlay_control = [&ended] { ++ended; };
    testing::internal::CaptureStderr();
    {
        DiagnosticReplay replay;
        ASSERT_TRUE(replay.start_recording(config, std::move(host)));
        // No frame has begun, so no file is created and no message printed, but overlay control is
        // still handed back. The block then runs the destructor before ended is checked, so the
        // destructor must not hand it back again.
        replay.shutdown();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(segment_files(dir.path()).empty());
    EXPECT_EQ(ended, 1);
}

// A file where the capture folder should be: the recording goes to
// "<name>/replays" under the system's temporary folder.
TEST(DiagnosticReplayRecord, UnwritableFolderFallsBackToTheTemporaryFolder) {
    kvtest::TempDir dir;
    DiagnosticReplayConfig config = toy_config(dir);
    // A regular file at this path makes it impossible to create the folder or anything below it.
    kvtest::write_text(config.directory, "not a folder");
    ToyMachine m;
    std::string err;
    {
        ScopedEnv tmp("TMPDIR", dir.file("tmp"));
        fs::create_directories(dir.file("tmp"));
        err = stderr_of_recording(config, m, 3);
    }
    const std::string fallback = dir.file("tmp") + "/toy/replays";
    const std::string stem = recording_stem(fallback);
    ASSERT_FALSE(stem.empty()) << err;
    EXPECT_EQ(fs::path(stem).parent_path(), fs::path(fallback));
    EXPECT_NE(err.find("recording " + segment_path(stem, 1)), std::string::npos) << err;
    EXPECT_EQ(segment_records(segment_path(stem, 1)).back(), "E 3");
    // No probe file stays behind.
    for (const auto& e : fs::directory_iterator(fallback)) {
        EXPECT_EQ(e.path().filename().string().rfind(".probe-", 0), std::string::npos) << e.path();
    }

    // Without a usable fallback either, recording does not start.
    kvtest::write_text(dir.file("tmp2"), "not a folder either");
    // With TMPDIR naming a regular file, the second choice fails as well. start_recording must
    // then return false and print just the one message compared below.
    ScopedEnv tmp("TMPDIR", dir.file("tmp2"));
    DiagnosticReplay replay;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(replay.start_recording(config, toy_replay_host(m)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:diagnostics] replay capture disabled: no writable diagnostics directory\n");
}

// At most 11 host regions, then the save memory: hashed again only when its
// counter moved or a checkpoint came in between, repeated otherwise.
TEST(DiagnosticReplayRecord, FingerprintHoldsElevenRegionsAndTheSave) {
    kvtest::TempDir dir;
    const DiagnosticReplayConfig config = toy_config(dir);
    ToyMachine m;
    m.save = {9, 9, 9};
    korvane::DiagnosticReplayHost host = toy_replay_host(m);
    std::vector<std::vector<u8>> extra(13);
    // Region i holds i + 1 bytes of value i, so the hashes can be told apart and a region that is
    // dropped, added or out of order shows up in the text. Of the 13, the last two must be left
    // out.
    for (size_t i = 0; i < extra.size(); ++i) extra[i] = std::vector<u8>(i + 1, static_cast<u8>(i));
    host.fingerprint_regions = [&extra](std::vector<DiagnosticRegion>& out) {
        out.clear();
        for (const auto& r : extra) out.push_back({"r", r.data(), r.size(), false});
    };
    int save_copies = 0;
    host.save_memory = [&m, &save_copies](std::vector<u8>& out) {
        ++save_copies;
        out = m.save;
    };
    DiagnosticReplay replay;
    ASSERT_TRUE(replay.start_recording(config, std::move(host)));
    for (int i = 0; i < 3; ++i) toy_step(replay, m);
    m.save = {1, 2, 3};
    // The counter tells the recorder that the save changed; new bytes alone would not be noticed.
    // Frame 3 is still open here and is closed by the next step, so the new save already shows in
    // "H 3".
    ++m.save_counter;
    toy_step(replay, m);
    replay.frame_end();
    testing::internal::CaptureStderr();
    replay.shutdown();
    testing::internal::GetCapturedStderr();
    // One copy for "H 1", the first after the checkpoint, and one for "H 3", after the counter
    // moved. "H 2" and "H 4" repeat the hash they follow.
    EXPECT_EQ(save_copies, 2);

    std::vector<std::string> fingerprints;
    for (const std::string& r : segment_records(segment_path(recording_stem(config.directory), 1))) {
        if (r[0] == 'H') fingerprints.push_back(r);
    }
    ASSERT_EQ(fingerprints.size(), 4u);
    std::string regions;
    for (int i = 0; i < 11; ++i) regions += " " + hash_text(extra[i].data(), extra[i].size());
    const u8 old_save[] = {9, 9, 9};
    const u8 new_save[] = {1, 2, 3};
    EXPECT_EQ(fingerprints[0], "H 1" + regions + " " + hash_text(old_save, 3));
    EXPECT_EQ(fingerprints[1], "H 2" + regions + " " + hash_text(old_save, 3));
    EXPECT_EQ(fingerprints[2], "H 3" + regions + " " + hash_text(new_save, 3));  // copied again
    EXPECT_EQ(fingerprints[3], "H 4" + regions + " " + hash_text(new_save, 3));
}

TEST(DiagnosticReplayRecord, FrameStateDumps) {
    // A value for the variable, the frames it should dump, and whether it should be rejected with
    // a message. An empty value counts as unset: no dump and no message.
    struct Case {
        const char* range;
        std::vector<u64> dumped;
        bool ignored;
    };
    const Case cases[] = {
        {"3-5", {3, 4, 5}, false},
        {"4-4", {4}, false},
        {"", {}, false},
        {"4", {}, true},
        {"5-", {}, true},
        {"9-3", {}, true},
        {"abc", {}, true},
        {"-3-5", {}, true},
        {"3-5x", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        kvtest::TempDir dir;
        const DiagnosticReplayConfig config = toy_config(dir);
        ToyMachine m;
        std::string err;
        {
            // Has to stay set for the recording made inside this block, where the range is read.
            ScopedEnv range("KORVANE_DIAGNOSTICS_DUMP_FRAMES", c.range);
            err = stderr_of_recording(config, m, 8);
        }
        const std::string stem = recording_stem(config.directory);
        std::vector<u64> dumped;
        // Looks beyond the eight recorded frames on both sides, so a dump outside the range is
        // caught too. Both ends of a range are included: "3-5" gives 3, 4 and 5.
        for (u64 f = 0; f <= 9; ++f) {
            const std::string path = stem + "-frame-" + std::to_string(f) + ".record.state";
            if (!kvtest::file_exists(path)) continue;
            dumped.push_back(f);
            // The machine as it was at the end of that frame.
            EXPECT_EQ(kvtest::read_bytes(path)[m.ram.size() + m.registers.size()], f);
        }
        EXPECT_EQ(dumped, c.dumped);
        const std::string message =
            "[korvane:diagnostics] ignoring KORVANE_DIAGNOSTICS_DUMP_FRAMES='" + std::string(c.range) +
            "' (expected FIRST-LAST)\n";
        EXPECT_EQ(count_text(err, message), c.ignored ? 1u : 0u) << err;
        // The recording goes on either way.
        EXPECT_EQ(count_prefix(segment_records(segment_path(stem, 1)), "H "), 8u);
    }
}

}  // namespace
