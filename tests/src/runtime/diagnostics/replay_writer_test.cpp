// The replay writer's files: the segment text and checkpoints it writes, the
// companion files, removals, refused records and write failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/src/runtime/diagnostics/replay_writer_support.h"

namespace {

using korvane::debug::replay_hash;
using korvane::debug::ReplayWriter;
using namespace replay_test;
using Part = ReplayWriter::Part;

// Goes to `begin` as one string and is expected back verbatim at the top of the file. Other tests
// pass "h\n" or an empty string, so nothing here relies on the writer checking the header's form.
const std::string kSegmentHeader = "KORVANE-REPLAY 1\nBUILD 0123456789ab 00000000000000ff Brindle\nROM unknown\n"
                                   "SEGMENT 1 1700000000\n";

std::vector<u8> bytes_of(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Uses EXPECT because gtest's ASSERT macros need a function returning void.
std::unique_ptr<ReplayWriter> make_writer() {
    auto w = ReplayWriter::create();
    EXPECT_NE(w, nullptr);
    return w;
}

// Pushes every record kind a segment holds into one file and compares the whole text. This pins
// the order as well as the format: records must appear in push order, whichever of them the writer
// formats itself.
TEST(ReplayWriterFiles, SegmentTextAndCheckpoints) {
    kvtest::TempDir dir;
    const std::string seg = dir.file("run-000001.replay");
    const std::string start = "machine state at the segment start";
    const std::string resync = "the state after a load";
    const std::string ewram = "ewram bytes", cpu = "registers";
    auto w = make_writer();
    ASSERT_TRUE(w->begin(seg, kSegmentHeader, {}, {}));
    // This state is 34 bytes long, so the 'R' checkpoint further down must be listed at offset 34
    // with length 22. An S line carries only offset, length, hash and kind; the bytes themselves
    // go to the `.state` file.
    ASSERT_TRUE(w->snapshot(start.data(), start.size(), 'C'));
    ASSERT_TRUE(w->line("T 1 2 3 4 -5\n"));
    ASSERT_TRUE(w->line("I 0 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 l\n"));
    const Part parts[] = {{ewram.data(), ewram.size(), false}, {cpu.data(), cpu.size(), false}};
    ASSERT_TRUE(w->frame(1, parts, 2));
    ASSERT_TRUE(w->snapshot(resync.data(), resync.size(), 'R'));
    // Part 0 is marked unchanged and needs no data: its column repeats the hash from frame 1. Part
    // 1 passes only the first 3 bytes of the registers, so its hash must differ from the one in
    // frame 1.
    const Part second[] = {{nullptr, 0, true}, {cpu.data(), 3, false}};
    // The largest 64-bit value shows that the frame number is printed unsigned and in full.
    ASSERT_TRUE(w->frame(18446744073709551615ull, second, 2));
    ASSERT_TRUE(w->end());
    // The worker thread writes the files, so they can be compared only once `shutdown` has
    // returned. A null result means no error was recorded.
    EXPECT_EQ(w->shutdown(), nullptr);

    const std::string expected =
        kSegmentHeader + s_line(0, start.size(), replay_hash(start.data(), start.size()), 'C') +
        "T 1 2 3 4 -5\nI 0 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 l\n" + "H 1 " +
        hash_text(ewram.data(), ewram.size()) + " " + hash_text(cpu.data(), cpu.size()) + "\n" +
        s_line(start.size(), resync.size(), replay_hash(resync.data(), resync.size()), 'R') +
        "H 18446744073709551615 " + hash_text(ewram.data(), ewram.size()) + " " + hash_text(cpu.data(), 3) + "\n";
    EXPECT_EQ(kvtest::read_text(seg), expected);
    // The `.state` file is the plain concatenation of both checkpoints, with no header or
    // separator, which is why the S lines must give offset and length.
    EXPECT_EQ(kvtest::read_bytes(seg + ".state"), bytes_of(start + resync));
}

// Each case is a segment of its own (a segment start forgets the hashes of
// the one before) with one frame record, or two in a row.
TEST(ReplayWriterFiles, FingerprintLines) {
    const std::string a = "part a", b = "part b bytes";
    // Hashing no bytes still gives a hash of its own. It must stay distinct from `zero_hash`,
    // which fills the column of an unchanged part whose index has had no hash since `begin`.
    const std::string empty_hash = "b8cb396de59eab6a";
    const std::string zero_hash = "0000000000000000";
    struct Case {
        const char* name;
        // One inner vector is one frame record, and its position is used as the frame number, so
        // the expected lines count from H 0.
        std::vector<std::vector<Part>> frames;
        std::string lines;
    };
    // The third case gives four indexes their own hashes in frame 0, then marks 1 and 3 unchanged
    // in frame 1. Index 3 must repeat the hash of the first 4 bytes of `a`, not that of all of
    // `a`, which index 0 has just received: the memory is per index, not per buffer or last hash.
    const Case cases[] = {
        {"no parts", {{}}, "H 0\n"},
        {"unchanged right after begin", {{{nullptr, 0, true}, {a.data(), a.size(), false}}},
         "H 0 " + zero_hash + " " + hash_text(a.data(), a.size()) + "\n"},
        {"unchanged repeats the last hash of its index",
         {{{b.data(), b.size(), false}, {a.data(), a.size(), false}, {b.data(), 2, false}, {a.data(), 4, false}},
          {{a.data(), a.size(), false}, {nullptr, 0, true}, {b.data(), b.size(), false}, {nullptr, 0, true}}},
         "H 0 " + hash_text(b.data(), b.size()) + " " + hash_text(a.data(), a.size()) + " " + hash_text(b.data(), 2) +
             " " + hash_text(a.data(), 4) + "\nH 1 " + hash_text(a.data(), a.size()) + " " +
             hash_text(a.data(), a.size()) + " " + hash_text(b.data(), b.size()) + " " + hash_text(a.data(), 4) + "\n"},
        {"a part of size 0 hashes no bytes",
         {{{nullptr, 0, false}, {a.data(), 0, false}}, {{nullptr, 0, true}, {nullptr, 0, true}}},
         "H 0 " + empty_hash + " " + empty_hash + "\nH 1 " + empty_hash + " " + empty_hash + "\n"},
        {"twelve parts", {std::vector<Part>(12, Part{a.data(), 1, false})},
         "H 0" + [&] {
             // Twelve is the largest part count accepted in these tests; `InvalidRecords` shows
             // thirteen refused.
             std::string twelve;
             for (int i = 0; i < 12; ++i) twelve += " " + hash_text(a.data(), 1);
             return twelve;
         }() + "\n"},
    };
    kvtest::TempDir dir;
    auto w = make_writer();
    for (const Case& c : cases) {
        // One writer serves all the cases, without any `end` between them. The empty header leaves
        // only the H lines in the file, so the comparison below needs no prefix.
        ASSERT_TRUE(w->begin(dir.file(std::string(c.name) + ".replay"), "", {}, {}));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            ASSERT_TRUE(w->frame(i, c.frames[i].data(), static_cast<unsigned>(c.frames[i].size())));
        }
    }
    EXPECT_EQ(w->shutdown(), nullptr);
    // Checked in a second loop because the worker may still be writing a case's file until
    // `shutdown` returns.
    for (const Case& c : cases) {
        EXPECT_EQ(kvtest::read_text(dir.file(std::string(c.name) + ".replay")), c.lines) << c.name;
    }
}

// A new segment starts its checkpoint offsets at 0 and forgets the hashes of
// the previous one.
TEST(ReplayWriterFiles, EachSegmentStartsAfresh) {
    kvtest::TempDir dir;
    const std::string one = dir.file("s-000001.replay"), two = dir.file("s-000002.replay");
    const std::string state = "0123456789";
    const Part hashed[] = {{state.data(), state.size(), false}};
    const Part unchanged[] = {{nullptr, 0, true}};
    auto w = make_writer();
    ASSERT_TRUE(w->begin(one, "one\n", {}, {}));
    // The two checkpoints split the ten bytes 4 and 6. If offsets ran on between segments, the
    // second would be listed at 4 instead of 0.
    ASSERT_TRUE(w->snapshot(state.data(), 4, 'C'));
    ASSERT_TRUE(w->frame(7, hashed, 1));
    // The next begin closes the open segment itself.
    ASSERT_TRUE(w->begin(two, "two\n", {}, {}));
    ASSERT_TRUE(w->snapshot(state.data() + 4, 6, 'C'));
    // Index 0 was hashed in the first segment, so a hash carried over would show here in place of
    // the zeros.
    ASSERT_TRUE(w->frame(8, unchanged, 1));
    ASSERT_TRUE(w->end());
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_EQ(kvtest::read_text(one), "one\n" + s_line(0, 4, replay_hash(state.data(), 4), 'C') + "H 7 " +
                                          hash_text(state.data(), state.size()) + "\n");
    EXPECT_EQ(kvtest::read_text(two),
              "two\n" + s_line(0, 6, replay_hash(state.data() + 4, 6), 'C') + "H 8 0000000000000000\n");
    EXPECT_EQ(kvtest::read_text(one + ".state"), "0123");
    EXPECT_EQ(kvtest::read_text(two + ".state"), "456789");
}

// `begin` takes two lists: files to copy, as source and destination, and texts to write, as
// content and destination. The test mixes ordinary entries with ones that have nothing to copy,
// write or remove, none of which may count as a failure.
TEST(ReplayWriterFiles, CompanionFilesAndRemovals) {
    kvtest::TempDir dir;
    const std::string seg = dir.file("c-000001.replay");
    kvtest::write_text(dir.file("config.ini"), "[Diagnostics]\nreplay_capture = 1\n");
    std::string save(70000, '\0');  // several copy chunks, zero bytes included
    // Multiplying by 7, an odd number, runs through all 256 byte values before repeating, so zero
    // bytes come up at 0, 256, 512 and so on. A copy that treated the data as a C string would
    // stop at the first byte.
    for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<char>(i * 7);
    kvtest::write_text(dir.file("game.sav"), save);
    kvtest::write_text(dir.file("old-000001.replay"), "old");
    auto w = make_writer();
    ASSERT_TRUE(w->begin(seg, "h\n",
                         {{dir.file("config.ini"), seg + ".config.ini"},
                          {dir.file("missing.toml"), seg + ".mods.toml"},
                          {dir.file("game.sav"), seg + ".sav"}},
                         {{"Sunvault\n--no-launcher\n", seg + ".args.txt"}, {"", seg + ".empty"}}));
    ASSERT_TRUE(w->remove(dir.file("old-000001.replay")));
    // Removing a file that does not exist is accepted and leaves the writer working, as the line
    // pushed next shows.
    ASSERT_TRUE(w->remove(dir.file("never-written.replay")));
    ASSERT_TRUE(w->line("E 3\n"));
    ASSERT_TRUE(w->end());
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_EQ(kvtest::read_text(seg + ".config.ini"), "[Diagnostics]\nreplay_capture = 1\n");
    EXPECT_EQ(kvtest::read_text(seg + ".sav"), save);
    // A missing source is skipped and no empty destination is left behind.
    EXPECT_FALSE(kvtest::file_exists(seg + ".mods.toml"));
    EXPECT_EQ(kvtest::read_text(seg + ".args.txt"), "Sunvault\n--no-launcher\n");
    // Empty content still creates its file.
    EXPECT_TRUE(kvtest::file_exists(seg + ".empty"));
    EXPECT_EQ(kvtest::read_text(seg + ".empty"), "");
    EXPECT_FALSE(kvtest::file_exists(dir.file("old-000001.replay")));
    EXPECT_EQ(kvtest::read_text(seg), "h\nE 3\n");
}

// Records the writer refuses at the push: the status turns invalid for good.
TEST(ReplayWriterRefusals, InvalidRecords) {
    // One byte more than the largest payload: with the record header added, the record is one byte
    // over `kMaxRecordBytes`.
    const u64 too_big = ReplayWriter::kMaxRecordBytes - kHeader + 1;
    std::vector<u8> big(too_big);
    const Part thirteen[13] = {};
    using Push = std::function<bool(ReplayWriter&)>;
    struct Case {
        const char* name;
        Push push;
    };
    const Case cases[] = {
        {"13 parts", [&](ReplayWriter& w) { return w.frame(1, thirteen, 13); }},
        {"oversized checkpoint", [&](ReplayWriter& w) { return w.snapshot(big.data(), big.size(), 'C'); }},
        {"oversized line", [&](ReplayWriter& w) { return w.line(std::string(too_big, 'x')); }},
        {"parts adding up past the ring",
         [&](ReplayWriter& w) {
             // The first part alone would just fit and the second adds a single byte, so only a
             // check of the sum can refuse this frame.
             const Part parts[] = {{big.data(), too_big - 1, false}, {big.data(), 1, false}};
             return w.frame(1, parts, 2);
         }},
        {"part sizes that wrap around 64 bits",
         [&](ReplayWriter& w) {
             // The second size is 2^64 - 8, so a plain 64-bit sum with 16 wraps to 8 and would
             // look like a tiny record. The refusal has to come before any byte is read, since the
             // buffer is nowhere near that long.
             const Part parts[] = {{big.data(), 16, false}, {big.data(), ~u64{0} - 7, false}};
             return w.frame(1, parts, 2);
         }},
        {"null checkpoint bytes", [](ReplayWriter& w) { return w.snapshot(nullptr, 4, 'C'); }},
        {"a null part with a size",
         [&](ReplayWriter& w) {
             // The first part is valid, so the check must cover each part, and one bad part
             // refuses the whole frame.
             const Part parts[] = {{big.data(), 4, false}, {nullptr, 4, false}};
             return w.frame(1, parts, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        // A refusal is permanent, so each case needs a new writer.
        auto w = make_writer();
        ASSERT_TRUE(w->begin(dir.file("r.replay"), "h\n", {}, {}));
        const u64 free_before = w->free_bytes();
        EXPECT_FALSE(c.push(*w));
        // No waiting is needed: the refusal is decided in the push itself, on the calling thread.
        EXPECT_EQ(w->status(), 2);
        EXPECT_STREQ(w->error(), "invalid or oversized replay write");
        // Not an equality, because the worker may take the `begin` record out of the ring between
        // the two readings, which only adds room.
        EXPECT_GE(w->free_bytes(), free_before) << "nothing of the refused record is queued";
        // This line is valid in itself; it is refused because of the earlier record.
        EXPECT_FALSE(w->line("after\n"));
        EXPECT_STREQ(w->shutdown(), "invalid or oversized replay write");
        // Records queued before the refusal are still written.
        EXPECT_EQ(kvtest::read_text(dir.file("r.replay")), "h\n");
    }
}

// Failures on the worker: the status turns to an I/O error for good, every
// later push is refused at once, and what was written before stays readable.
TEST(ReplayWriterFailures, WriteFailuresEndTheWorker) {
    struct Case {
        const char* name;
        // The results of these pushes are ignored on purpose. The push only queues a record, and
        // the failure arises later, when the worker handles it.
        std::function<void(ReplayWriter&, const kvtest::TempDir&)> fail;
        std::string segment;  // the first segment's text after the failure ("" none written)
        bool opens_segment = true;
    };
    // What the shared setup below leaves in `a.replay`: the header, one line, and a frame without
    // parts, written as "H 1".
    const std::string one = "h\nI 0 03ff\nH 1\n";
    const Case cases[] = {
        {"a line before begin", [](ReplayWriter& w, const kvtest::TempDir&) { w.line("I 0\n"); }, "", false},
        {"a frame after end",
         [](ReplayWriter& w, const kvtest::TempDir&) {
             w.end();
             w.frame(2, nullptr, 0);
         },
         one},
        {"a checkpoint after end",
         [](ReplayWriter& w, const kvtest::TempDir&) {
             w.end();
             w.snapshot("x", 1, 'R');
         },
         one},
        {"a folder where the next .state goes",
         [](ReplayWriter& w, const kvtest::TempDir& d) {
             // The folder takes the path that the second segment's checkpoint file needs. The
             // first segment has ended by then and must keep its full text.
             std::filesystem::create_directory(d.file("b.replay.state"));
             w.end();
             w.begin(d.file("b.replay"), "h\n", {}, {});
         },
         one},
        {"a folder as copy source",
         [](ReplayWriter& w, const kvtest::TempDir& d) {
             // Unlike a missing source, which is skipped, a source that exists but cannot be read
             // as a file is a failure.
             std::filesystem::create_directory(d.file("src.ini"));
             w.begin(d.file("b.replay"), "h\n", {{d.file("src.ini"), d.file("b.replay.config.ini")}}, {});
         },
         one},
        {"a folder as copy destination",
         [](ReplayWriter& w, const kvtest::TempDir& d) {
             // The source is a proper file here, so only the destination can cause the failure.
             kvtest::write_text(d.file("src.ini"), "x");
             std::filesystem::create_directory(d.file("b.replay.config.ini"));
             w.begin(d.file("b.replay"), "h\n", {{d.file("src.ini"), d.file("b.replay.config.ini")}}, {});
         },
         one},
        {"a folder as written file",
         [](ReplayWriter& w, const kvtest::TempDir& d) {
             std::filesystem::create_directory(d.file("b.replay.args.txt"));
             w.begin(d.file("b.replay"), "h\n", {}, {{"args\n", d.file("b.replay.args.txt")}});
         },
         one},
        {"removing a folder that holds files",
         [](ReplayWriter& w, const kvtest::TempDir& d) {
             // The inner folder keeps `full` from being empty, so a plain remove fails.
             std::filesystem::create_directories(d.file("full/inner"));
             // Queued before the failing removal, so it must still reach the segment; the expected
             // text has this extra line.
             w.line("I 1 03ff\n");
             w.remove(d.file("full"));
         },
         one + "I 1 03ff\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const std::string seg = dir.file("a.replay");
        auto w = make_writer();
        if (c.opens_segment) {
            ASSERT_TRUE(w->begin(seg, "h\n", {}, {}));
            ASSERT_TRUE(w->line("I 0 03ff\n"));
            ASSERT_TRUE(w->frame(1, nullptr, 0));
        }
        c.fail(*w, dir);
        // The status changes on the worker thread, some time after the push returned, so it has to
        // be polled before the checks below.
        ASSERT_TRUE(wait_for_io_error(*w));
        EXPECT_STREQ(w->error(), "replay file write failed");
        EXPECT_FALSE(w->line("later\n"));
        EXPECT_FALSE(w->end());
        // The two refused pushes must not replace the I/O error with another status.
        EXPECT_EQ(w->status(), 3);
        EXPECT_STREQ(w->shutdown(), "replay file write failed");
        if (c.opens_segment) {
            EXPECT_EQ(kvtest::read_text(seg), c.segment);
        }
    }
}

// Shutting down writes every queued record and closes both files before it
// returns; the destructor does the same for a writer never shut down.
TEST(ReplayWriterLifecycle, ShutdownDrainsTheQueue) {
    kvtest::TempDir dir;
    std::string expected = "h\n";
    std::string state;
    {
        auto w = make_writer();
        ASSERT_TRUE(w->begin(dir.file("q.replay"), "h\n", {}, {}));
        // Pushed without waiting for room: these short lines and the checkpoint after them are
        // small next to the 32 MiB ring. The loop can outrun the worker, which leaves a queue for
        // `shutdown` to drain.
        for (int i = 0; i < 2000; ++i) {
            const std::string text = "I " + std::to_string(i) + " 03ff\n";
            ASSERT_TRUE(w->line(text));
            expected += text;
        }
        const std::string payload(100000, 'c');
        ASSERT_TRUE(w->snapshot(payload.data(), payload.size(), 'R'));
        expected += s_line(0, payload.size(), replay_hash(payload.data(), payload.size()), 'R');
        state = payload;
        // No `end` was pushed, so `shutdown` itself has to close the open segment.
        EXPECT_EQ(w->shutdown(), nullptr);
        EXPECT_EQ(kvtest::read_text(dir.file("q.replay")), expected);
        EXPECT_EQ(kvtest::read_text(dir.file("q.replay.state")), state);
        // A second call is allowed and gives the same result as the first.
        EXPECT_EQ(w->shutdown(), nullptr);
        EXPECT_FALSE(w->line("after shutdown\n"));
        EXPECT_EQ(w->status(), 0) << "a push after shutdown changes no status";
    }
    {
        // This writer is neither ended nor shut down; leaving the scope destroys it, and the file
        // is read only after that.
        auto w = make_writer();
        ASSERT_TRUE(w->begin(dir.file("d.replay"), "h\n", {}, {}));
        ASSERT_TRUE(w->line("E 9\n"));
    }
    EXPECT_EQ(kvtest::read_text(dir.file("d.replay")), "h\nE 9\n");

    auto failed = make_writer();
    // The push succeeds because it does not check for an open segment; the worker finds that out
    // when it takes the record. `shutdown` waits for the worker, so no polling is needed here.
    ASSERT_TRUE(failed->line("no segment\n"));
    const char* first = failed->shutdown();
    EXPECT_STREQ(first, "replay file write failed");
    // Compares the pointers, not the text: a repeated `shutdown` returns the very same message.
    EXPECT_EQ(failed->shutdown(), first);
}

}  // namespace
