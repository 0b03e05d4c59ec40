// The segment format: names, header, the record lines written through the
// replay writer and read back, checkpoints, and malformed input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/runtime/diagnostics/replay_format.h"
#include "src/runtime/diagnostics/replay_hash.h"
#include "src/runtime/diagnostics/replay_writer.h"
#include "tests/src/runtime/diagnostics/toy_replay_host.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane;
using debug::ReplayWriter;

struct FormatFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FormatFileCloser>;

File open_read(const std::string& path) { return File(std::fopen(path.c_str(), "rb")); }

// Every line of a file as replay_next_line gives them, up to the first false.
std::vector<std::string> lines_of(const std::string& path) {
    File f = open_read(path);
    std::vector<std::string> out;
    std::string line;
    while (f && replay_next_line(f.get(), &line)) out.push_back(line);
    return out;
}

ReplayRecord parsed(const std::string& line) {
    ReplayRecord r;
    std::string error;
    EXPECT_TRUE(parse_replay_record(line, &r, &error)) << line << ": " << error;
    return r;
}

TEST(ReplaySegmentFormat, NamesAndHeader) {
    EXPECT_EQ(segment_path("/d/korvane-20260101-120000-42", 7), "/d/korvane-20260101-120000-42-000007.replay");
    EXPECT_EQ(segment_state_path(segment_path("/d/s", 7)), "/d/s-000007.replay.state");
    EXPECT_EQ(segment_path("/d/s", 1234567), "/d/s-1234567.replay");
    EXPECT_EQ(segment_path("/d/s", 0xFFFFFFFFu), "/d/s-4294967295.replay");

    EXPECT_EQ(replay_segment_header(DiagnosticReplayConfig{}, 1, 0),
              "KORVANE-REPLAY 1\nBUILD unknown unknown unknown\nROM unknown\nSEGMENT 1 0\n");
    DiagnosticReplayConfig config;
    config.engine_revision = "0123456789ab";
    config.executable_hash = "00000000deadbeef";
    config.title = "Brindle and the Sunken Vault";
    config.rom_id = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    const std::string header = replay_segment_header(config, 12, -5);
    EXPECT_EQ(header,
              "KORVANE-REPLAY 1\nBUILD 0123456789ab 00000000deadbeef Brindle and the Sunken Vault\n"
              "ROM da39a3ee5e6b4b0d3255bfef95601890afd80709\nSEGMENT 12 -5\n");

    kvtest::TempDir dir;
    kvtest::write_text(dir.file("h.replay"), header + "E 0\n");
    File f = open_read(dir.file("h.replay"));
    ReplaySegmentHeader read;
    std::string error;
    ASSERT_TRUE(read_replay_header(f.get(), dir.file("h.replay"), &read, &error)) << error;
    EXPECT_EQ(read.build, "0123456789ab 00000000deadbeef Brindle and the Sunken Vault");
    EXPECT_EQ(read.rom, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(read.segment, "12 -5");
}

TEST(ReplaySegmentFormat, BadHeadersAreRefused) {
    const char* cases[] = {
        "",
        "KORVANE-REPLAY 1\nBUILD a b c\nROM x\n",
        "KORVANE-REPLAY 2\nBUILD a b c\nROM x\nSEGMENT 1 0\n",
        "KORVANE-REPLAY 1\nBUILDa b c\nROM x\nSEGMENT 1 0\n",
        "KORVANE-REPLAY 1\nBUILD a b c\n\nROM x\nSEGMENT 1 0\n",
        "KORVANE-REPLAY 1\nROM x\nBUILD a b c\nSEGMENT 1 0\n",
        "KORVANE-REPLAY 1 \nBUILD a b c\nROM x\nSEGMENT 1 0\n",
    };
    kvtest::TempDir dir;
    for (const char* text : cases) {
        kvtest::write_text(dir.file("bad.replay"), text);
        File f = open_read(dir.file("bad.replay"));
        ReplaySegmentHeader read;
        std::string error;
        EXPECT_FALSE(read_replay_header(f.get(), dir.file("bad.replay"), &read, &error)) << text;
        EXPECT_EQ(error, "invalid or truncated replay header in " + dir.file("bad.replay"));
    }
}

// The input records of a few machines, as the toy host samples them, written
// and read back and applied to a second machine.
TEST(ReplaySegmentFormat, InputRecordsRoundTrip) {
    EXPECT_EQ(replay_input_record(0, DiagnosticFrameInput{}, 'l'),
              "I 0 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 l\n");
    struct Case {
        const char* name;
        bool sensors, clock;
        DiagnosticFrameInput seen;
        u64 frame;
        char boundary;
        const char* line;
    };
    const Case cases[] = {
        {"no sensors, no clock, nothing pressed", false, false, {}, 3, 'l',
         "I 3 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 l"},
        {"keys and margins", false, false, {0x2f5, 0, -1, 0, 0, 0, 40, 40, 8, 0}, 1200, 'h',
         "I 1200 02f5 0 -1 -9223372036854775808 320 168 40 40 8 0 h"},
        {"sensors and a clock", true, true, {0x000, -1234, 255, -86400, 0, 0, 0, 0, 0, 0}, 18446744073709551615ull, 'l',
         "I 18446744073709551615 0000 -1234 255 -86400 240 160 0 0 0 0 l"},
        {"a clock at the least offset", false, true, {0x3ff, 0, -1, INT64_MIN, 0, 0, 0, 0, 0, 0}, 1, 'h',
         "I 1 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replay_test::ToyMachine recorded;
        recorded.has_sensors = c.sensors;
        recorded.has_clock = c.clock;
        recorded.input = c.seen;
        DiagnosticFrameInput sampled;
        replay_test::toy_replay_host(recorded).sample_input(sampled);
        const std::string line = replay_input_record(c.frame, sampled, c.boundary);
        EXPECT_EQ(line, std::string(c.line) + "\n");

        const ReplayRecord r = parsed(c.line);
        EXPECT_EQ(r.type, 'I');
        EXPECT_EQ(r.frame, c.frame);
        EXPECT_EQ(r.boundary, c.boundary);
        replay_test::ToyMachine played;
        replay_test::toy_replay_host(played).apply_input(r.input);
        EXPECT_EQ(replay_input_record(c.frame, played.input, c.boundary), line);
    }
}

// A segment as the recorder writes it, through the replay writer, read back
// record by record with its checkpoints.
TEST(ReplaySegmentFormat, WrittenSegmentsReadBack) {
    // A payload whose hash starts with a zero digit, so the "S" line shows
    // that leading zeros are written.
    std::vector<u8> small(4);
    for (u32 i = 0;; ++i) {
        std::memcpy(small.data(), &i, 4);
        if (debug::replay_hash(small.data(), 4) >> 60 == 0) break;
    }
    replay_test::ToyMachine m;
    m.save = {1, 2, 3};
    m.active_overlays = {0x1000, 0x80000c9};
    const DiagnosticReplayHost host = replay_test::toy_replay_host(m);
    std::vector<u8> start;
    std::string error;
    ASSERT_TRUE(host.serialize(start, error));
    const std::string scheduling = "280896 1 1 0 -12";

    kvtest::TempDir dir;
    const std::string seg = segment_path(dir.file("toy"), 1);
    DiagnosticReplayConfig config;
    config.title = "Toy";
    auto writer = ReplayWriter::create();
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->begin(seg, replay_segment_header(config, 1, 1700000000), {}, {}));
    ASSERT_TRUE(writer->snapshot(start.data(), start.size(), 'C'));
    ASSERT_TRUE(writer->line(replay_scheduling_record(scheduling)));
    ASSERT_TRUE(writer->line(replay_overlay_record('N', host.active_overlays())));
    ASSERT_TRUE(writer->line(replay_input_record(0, m.input, 'l')));
    const ReplayWriter::Part parts[] = {{m.ram.data(), m.ram.size(), false}, {m.save.data(), m.save.size(), false}};
    ASSERT_TRUE(writer->frame(1, parts, 2));
    ASSERT_TRUE(writer->snapshot(small.data(), small.size(), 'R'));
    ASSERT_TRUE(writer->line(replay_scheduling_record("")));
    ASSERT_TRUE(writer->line(replay_overlay_record('O', replay_overlay_keys({0x2a, 0x3}))));
    ASSERT_TRUE(writer->line(replay_input_record(1, m.input, 'h')));
    ASSERT_TRUE(writer->line(replay_unfingerprinted_record(2)));
    ASSERT_TRUE(writer->line(replay_overlay_record('N', "")));
    ASSERT_TRUE(writer->line(replay_gap_record()));
    ASSERT_TRUE(writer->line(replay_end_record(2)));
    ASSERT_TRUE(writer->end());
    ASSERT_EQ(writer->shutdown(), nullptr);

    File text = open_read(seg);
    File state = open_read(segment_state_path(seg));
    ReplaySegmentHeader header;
    ASSERT_TRUE(read_replay_header(text.get(), seg, &header, &error)) << error;
    EXPECT_EQ(header.build, "unknown unknown Toy");
    std::vector<ReplayRecord> records;
    std::vector<std::string> lines;
    for (std::string line; replay_next_line(text.get(), &line);) {
        lines.push_back(line);
        records.push_back(parsed(line));
    }
    ASSERT_EQ(records.size(), 13u);
    std::string types;
    for (const ReplayRecord& r : records) types += r.type;
    EXPECT_EQ(types, "STNIHSTOIXNGE");

    std::vector<u8> payload;
    EXPECT_EQ(records[0].offset, 0u);
    EXPECT_EQ(records[0].kind, 'C');
    ASSERT_TRUE(read_replay_checkpoint(state.get(), records[0], 1, &payload, &error)) << error;
    EXPECT_EQ(payload, start);
    EXPECT_EQ(records[1].text, scheduling);
    EXPECT_EQ(records[2].text, "1000 80000c9");
    EXPECT_EQ(records[3].frame, 0u);
    EXPECT_EQ(records[4].frame, 1u);
    EXPECT_EQ(records[4].hashes, (std::vector<u64>{debug::replay_hash(m.ram.data(), m.ram.size()),
                                                   debug::replay_hash(m.save.data(), m.save.size())}));
    char small_hash[17];
    std::snprintf(small_hash, sizeof small_hash, "%016llx",
                  static_cast<unsigned long long>(debug::replay_hash(small.data(), small.size())));
    EXPECT_EQ(small_hash[0], '0');
    EXPECT_EQ(lines[5], "S " + std::to_string(start.size()) + " 4 " + small_hash + " R");
    ASSERT_TRUE(read_replay_checkpoint(state.get(), records[5], 1, &payload, &error)) << error;
    EXPECT_EQ(payload, small);
    EXPECT_EQ(records[6].text, "");
    EXPECT_EQ(records[7].text, "3 2a");
    EXPECT_EQ(records[8].boundary, 'h');
    EXPECT_EQ(records[9].frame, 2u);
    EXPECT_EQ(records[10].text, "");
    EXPECT_EQ(records[12].frame, 2u);
}

TEST(ReplaySegmentFormat, LineEndingsAndEarlyEnd) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("crlf.replay"), "A 1\r\nB 2\r\n\r\nC 3\r\n");
    EXPECT_EQ(lines_of(dir.file("crlf.replay")), (std::vector<std::string>{"A 1", "B 2"}));
    kvtest::write_text(dir.file("lf.replay"), "A 1\nB 2\r\r\n" + std::string(100000, 'x') + "\nC");
    const std::vector<std::string> lf = lines_of(dir.file("lf.replay"));
    ASSERT_EQ(lf.size(), 4u);
    EXPECT_EQ(lf[1], "B 2");
    EXPECT_EQ(lf[2].size(), 100000u);
    EXPECT_EQ(lf[3], "C");
    kvtest::write_text(dir.file("blank.replay"), "A 1\n\nB 2\n");
    EXPECT_EQ(lines_of(dir.file("blank.replay")), (std::vector<std::string>{"A 1"}));
}

// Lines the writer never produces but a reader must take: hashes of any
// digit count, and the short forms of the text records.
TEST(ReplaySegmentFormat, LenientForms) {
    EXPECT_EQ(parsed("S 10 4 abc C").hash, 0xabcu);
    EXPECT_EQ(parsed("S 0 1 00000000000000000000ffffffffffffffff R").hash, ~u64{0});
    EXPECT_EQ(parsed("H 5 1 ABCDEF 0").hashes, (std::vector<u64>{1, 0xabcdef, 0}));
    EXPECT_TRUE(parsed("H 5").hashes.empty());
    EXPECT_EQ(parsed("N").text, "");
    EXPECT_EQ(parsed("T ").text, "");
    EXPECT_EQ(parsed("E").frame, 0u);
    EXPECT_EQ(parsed("X 17").frame, 17u);
    EXPECT_EQ(parsed("G").type, 'G');
}

TEST(ReplaySegmentFormat, MalformedRecords) {
    struct Case {
        std::string line;
        const char* message;
    };
    const Case cases[] = {
        {"S 0 0 1 C", "invalid checkpoint record: "},
        {"S 0 67108865 1 C", "invalid checkpoint record: "},
        {"S 0 10 1 Q", "invalid checkpoint record: "},
        {"S 0 10 1 CR", "invalid checkpoint record: "},
        {"S 0 10 0x1 C", "invalid checkpoint record: "},
        {"S -1 10 1 C", "invalid checkpoint record: "},
        {"S 0 10 1", "invalid checkpoint record: "},
        {"S 0 10 1 C extra", "invalid checkpoint record: "},
        {"S 18446744073709551616 10 1 C", "invalid checkpoint record: "},
        {"S 0 10 10000000000000000 C", "invalid checkpoint record: "},
        {"I 0 03ff 0 -1 0 240 160 0 0 0 0 x", "invalid input record: "},
        {"I 0 0400 0 -1 0 240 160 0 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 256 0 240 160 0 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -2 0 240 160 0 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 2147483648 -1 0 240 160 0 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -1 9223372036854775808 240 160 0 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -1 0 239 160 0 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -1 0 240 160 1 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -1 0 65536 160 65296 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -1 0 240 160 4294967295 1 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -1 0 240 160 0 0 0 l", "invalid input record: "},
        {"I 0 03ff 0 -1 0 240 160 0 0 0 0  l", "invalid input record: "},
        {"I 0 03ff 0 -1 0 240 160 0 0 0 0 l ", "invalid input record: "},
        {"H", "invalid fingerprint record: "},
        {"H x 1", "invalid fingerprint record: "},
        {"H 1 12345678901234567", "invalid fingerprint record: "},
        {"H 1 abc g", "invalid fingerprint record: "},
        {"H 1 abc ", "invalid fingerprint record: "},
        {"Z 1", "unexpected record: "},
        {"", "unexpected record: "},
        {std::string("\x1b[2J\tI\r 1"), "unexpected record: "},
    };
    for (const Case& c : cases) {
        ReplayRecord r;
        std::string error;
        EXPECT_FALSE(parse_replay_record(c.line, &r, &error)) << c.line;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.line << " -> " << error;
        EXPECT_EQ(error.find_first_of("\r\n\t\x1b"), std::string::npos) << "one printable line: " << error;
    }
    // A long line is quoted short.
    std::string error;
    ReplayRecord r;
    EXPECT_FALSE(parse_replay_record("I " + std::string(100000, '9'), &r, &error));
    EXPECT_LT(error.size(), 300u);
}

// A checkpoint whose record promises more than the ".state" file holds is
// refused before a buffer of that size is made; a changed byte fails the hash.
TEST(ReplaySegmentFormat, CheckpointsAreChecked) {
    kvtest::TempDir dir;
    std::vector<u8> state(1000);
    for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<u8>(i);
    kvtest::write_bytes(dir.file("s.state"), state);
    const u64 good = debug::replay_hash(state.data() + 100, 900);
    struct Case {
        const char* name;
        u64 offset, length, hash;
        bool ok;
    };
    const Case cases[] = {
        {"the payload", 100, 900, good, true},
        {"a changed hash", 100, 900, good ^ 1, false},
        {"one byte past the end", 101, 900, good, false},
        {"an offset past the end", 5000, 1, 0, false},
        {"an offset that wraps", ~u64{0} - 10, 64, 0, false},
        {"the largest length, not in the file", 0, kReplayCheckpointMaxBytes, 0, false},
        {"no bytes", 0, 0, debug::replay_hash(nullptr, 0), false},
    };
    File f = open_read(dir.file("s.state"));
    for (const Case& c : cases) {
        ReplayRecord r;
        r.type = 'S';
        r.offset = c.offset;
        r.length = c.length;
        r.hash = c.hash;
        r.kind = 'C';
        std::vector<u8> out;
        std::string error;
        EXPECT_EQ(read_replay_checkpoint(f.get(), r, 3, &out, &error), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(error, "missing or damaged machine checkpoint in segment 3") << c.name;
            EXPECT_LE(out.capacity(), 900u) << c.name << ": a buffer sized from the record";
        }
    }
}

}  // namespace
