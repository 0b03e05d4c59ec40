// The replay segment format, for the recorder and the player alike.
//
// A recording is a chain of numbered segments "<stem>-NNNNNN.replay". Each is
// a text file of a four-line header and one record per line, with the
// checkpoint payloads of its "S" records back to back in "<segment>.state"
// and copies of the session's files beside it. The replay writer formats the
// "S" and "H" records itself; the recorder writes the others as text built
// here. Segments are shared between users: the reader checks every field and
// answers a malformed line with one message, never with a crash.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/diagnostics/replay_host.h"

namespace korvane {

// Checkpoint payloads a reader accepts, in bytes.
constexpr u64 kReplayCheckpointMaxBytes = u64{64} << 20;

// "<stem>-NNNNNN.replay": six digits with leading zeros, more from a million.
std::string segment_path(const std::string& stem, u32 n);

// The checkpoint file beside a segment.
std::string segment_state_path(const std::string& segment);

// The four header lines of a segment, each ended by "\n". An empty engine
// revision, executable hash, title or ROM identity reads "unknown".
std::string replay_segment_header(const DiagnosticReplayConfig& config, u32 segment, i64 opened_unix_seconds);

// The record lines the recorder writes, each ended by "\n".
std::string replay_scheduling_record(const std::string& scheduling_text);  // "T ..."
std::string replay_overlay_record(char type, const std::string& keys);       // "N ..." or "O ..."
std::string replay_input_record(u64 frame, const DiagnosticFrameInput& input, char boundary);  // "I ..."
// The "I" record into a caller's buffer, for a frame loop that allocates
// nothing: its length (cut short, still NUL-terminated, when `size` is too
// small; kReplayInputRecordBytes always suffices).
constexpr size_t kReplayInputRecordBytes = 192;
size_t format_replay_input_record(char* out, size_t size, u64 frame, const DiagnosticFrameInput& input,
                                  char boundary);
std::string replay_unfingerprinted_record(u64 frame);  // "X frame"
std::string replay_gap_record();                        // "G"
std::string replay_end_record(u64 frame);               // "E frame"

// Overlay keys as a record lists them: ascending, "%llx", single spaces.
std::string replay_overlay_keys(std::vector<u64> keys);

// Reads the next line of a segment: any length, trailing "\r" and "\n"
// removed. False at the end of the file and at an empty line, which ends a
// segment early.
bool replay_next_line(std::FILE* file, std::string* line);

// The header fields a player checks.
struct ReplaySegmentHeader {
    std::string build;  // the text after "BUILD "
    std::string rom;    // the text after "ROM "
    std::string segment;  // the text after "SEGMENT "
};

// Reads and checks the four header lines; false with "invalid or truncated
// replay header in <path>" when one is missing or wrong.
bool read_replay_header(std::FILE* file, const std::string& path, ReplaySegmentHeader* out, std::string* error);

// A line as a message quotes it: printable characters only, cut short.
std::string replay_line_for_message(const std::string& line);

// One record line, read.
struct ReplayRecord {
    char type = 0;  // 'S', 'T', 'N', 'O', 'I', 'H', 'X', 'G' or 'E'
    // "S": where the payload lies in the ".state" file, its hash and kind.
    u64 offset = 0;
    u64 length = 0;
    u64 hash = 0;
    char kind = 0;
    // "T", "N", "O": the text after the type and its space (empty for a line
    // of two characters or fewer).
    std::string text;
    // "I", "H", "X", "E": the frame.
    u64 frame = 0;
    // "I"
    DiagnosticFrameInput input;
    char boundary = 0;
    // "H": the hash of each region, in order.
    std::vector<u64> hashes;
};

// Reads one record line. A malformed line fails with the player's message:
// "invalid checkpoint record: ", "invalid input record: ", "invalid
// fingerprint record: " or "unexpected record: ", followed by the line.
bool parse_replay_record(const std::string& line, ReplayRecord* out, std::string* error);

// Reads the payload of an "S" record from the segment's open ".state" file
// and checks its hash. The length is checked against the file's size before
// any buffer is sized. Fails with "missing or damaged machine checkpoint in
// segment <n>".
bool read_replay_checkpoint(std::FILE* state_file, const ReplayRecord& record, u32 segment, std::vector<u8>* out,
                            std::string* error);

}  // namespace korvane
