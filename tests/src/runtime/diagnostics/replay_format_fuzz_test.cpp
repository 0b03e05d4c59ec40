// Damaged segments: lines cut, bytes changed, numbers made huge, line ends
// doubled or dropped, in a segment and its checkpoint file written as the
// recorder writes them. The reader must take every record or refuse it with
// one of its messages on one printable line; the sanitizer builds catch any
// read or write out of bounds on the way.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/runtime/diagnostics/replay_format.h"
#include "src/runtime/diagnostics/replay_hash.h"

namespace {

using namespace korvane;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A segment of two frames with a checkpoint each, and its ".state" bytes.
void reference_segment(std::string* text, std::vector<u8>* state) {
    state->resize(600);
    for (size_t i = 0; i < state->size(); ++i) (*state)[i] = static_cast<u8>(i * 37);
    char s_lines[2][80];
    std::snprintf(s_lines[0], sizeof s_lines[0], "S 0 400 %016llx C\n",
                  static_cast<unsigned long long>(debug::replay_hash(state->data(), 400)));
    std::snprintf(s_lines[1], sizeof s_lines[1], "S 400 200 %016llx R\n",
                  static_cast<unsigned long long>(debug::replay_hash(state->data() + 400, 200)));
    DiagnosticReplayConfig config;
    config.title = "Fuzz";
    DiagnosticFrameInput margins;
    margins.keys = 0x1f0;
    margins.left = margins.right = 40;
    margins.width = 320;
    *text = replay_segment_header(config, 1, 1700000000) + s_lines[0] + replay_scheduling_record("1 2 3 4 -5") +
            replay_overlay_record('N', "1000 80000c9") + replay_input_record(0, DiagnosticFrameInput{}, 'l') +
            "H 1 0123456789abcdef 00000000000000ff 8000000000000000\n" + s_lines[1] +
            replay_scheduling_record("9 9 9 9 9") + replay_overlay_record('O', "2a") +
            replay_input_record(1, margins, 'h') + replay_unfingerprinted_record(2) + replay_gap_record() +
            replay_end_record(2);
}

TEST(ReplayFormatFuzz, DamagedSegmentsAreReadOrRefused) {
    std::string reference;
    std::vector<u8> reference_state;
    reference_segment(&reference, &reference_state);
    const std::string seg = "fuzz-000001.replay";
    std::mt19937 rng(133);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const char* const huge[] = {"18446744073709551615", "18446744073709551616", "99999999999999999999999999",
                                "-9223372036854775809", "ffffffffffffffffff", "4294967296", "-0", "+1"};
    const char* const messages[] = {"invalid checkpoint record: ", "invalid input record: ",
                                    "invalid fingerprint record: ", "unexpected record: "};

    int accepted = 0, refused = 0, checkpoints = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text = reference;
        std::vector<u8> state = reference_state;
        const size_t changes = 1 + pick(5);
        for (size_t c = 0; c < changes; ++c) {
            const size_t at = pick(text.size());
            switch (pick(6)) {
                case 0: text[at] = static_cast<char>(pick(256)); break;
                case 1: text.erase(at, 1 + pick(12)); break;  // cut inside a line or across lines
                case 2: {
                    // A number made huge: the run of digits at `at` replaced.
                    size_t end = at;
                    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
                    text.replace(at, end - at, huge[pick(std::size(huge))]);
                    break;
                }
                case 3: text.insert(at, pick(2) ? "\r" : "\n"); break;
                case 4: text.insert(at, 1, ' '); break;
                default: state[pick(state.size())] ^= static_cast<u8>(1u << pick(8)); break;
            }
        }
        if (pick(5) == 0) text.resize(pick(text.size() + 1));
        if (pick(5) == 0) state.resize(pick(state.size() + 1));
        // Read from memory; an empty file is /dev/null.
        std::unique_ptr<std::FILE, FileCloser> file(text.empty() ? std::fopen("/dev/null", "rb")
                                                                 : fmemopen(text.data(), text.size(), "rb"));
        std::unique_ptr<std::FILE, FileCloser> state_file(state.empty() ? std::fopen("/dev/null", "rb")
                                                                        : fmemopen(state.data(), state.size(), "rb"));
        ASSERT_TRUE(file && state_file);
        ReplaySegmentHeader header;
        std::string error;
        if (!read_replay_header(file.get(), seg, &header, &error)) {
            ASSERT_EQ(error, "invalid or truncated replay header in " + seg);
            ++refused;
            continue;
        }
        for (std::string line; replay_next_line(file.get(), &line);) {
            ReplayRecord r;
            if (!parse_replay_record(line, &r, &error)) {
                bool known = false;
                for (const char* m : messages) known = known || error.rfind(m, 0) == 0;
                ASSERT_TRUE(known) << error;
                for (char ch : error) ASSERT_TRUE(ch >= 0x20 && ch < 0x7f) << "round " << round << ": " << error;
                ++refused;
                continue;
            }
            ++accepted;
            if (r.type == 'S') {
                std::vector<u8> payload;
                if (read_replay_checkpoint(state_file.get(), r, 1, &payload, &error)) {
                    ++checkpoints;
                    ASSERT_EQ(payload.size(), r.length);
                } else {
                    ASSERT_EQ(error, "missing or damaged machine checkpoint in segment 1");
                    ASSERT_LE(payload.capacity(), reference_state.size());
                }
            }
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(checkpoints, 0);
}

}  // namespace
