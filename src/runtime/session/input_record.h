// Input record and replay files: the key input the game sees, one line per
// change, in a small text format.
//
//   # korvane-keyinput-v1
//   # frame,keyinput_active_low
//   <frame>,0x<KEYS>        (decimal frame, four upper-case hex digits)
//
// Keys are the 10-bit active-low KEYINPUT (0x03FF: nothing pressed). When
// read back, empty lines and lines starting with "#" are skipped; every other
// line must read as "%llu,0x%x" with keys at most 0x3FF, and frames must not
// go back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

struct InputTraceEvent;
struct SessionState;

// An open input record.
struct InputRecord {
    std::FILE* file = nullptr;  // null: not recording
    bool wrote_event = false;
    u16 last_keys = 0x3FF;

    InputRecord() = default;
    InputRecord(const InputRecord&) = delete;
    InputRecord& operator=(const InputRecord&) = delete;
    ~InputRecord();
};

// Creates (truncates) the record file and writes its two header lines.
// False when the file cannot be created.
bool input_record_open(InputRecord& record, const std::string& path);

// Appends "<frame>,0x<KEYS>" when nothing was written yet or the keys
// changed since the last line, and flushes. Write errors are not checked.
void input_record_step(InputRecord& record, u64 frame, u16 keys);

enum class InputTraceReadResult { kOk, kCannotOpen, kNotRegular, kInvalidLine, kNoEvents };

// Reads a trace file. On kInvalidLine, *bad_line holds the line as read
// (without its line end); on kNotRegular (a folder, a pipe: never opened),
// "<path>: is a folder" or "<path>: not a regular file".
InputTraceReadResult read_input_trace(const std::string& path, std::vector<InputTraceEvent>* events,
                                      std::string* bad_line);

// The session's set-up of KORVANE_INPUT_RECORD and KORVANE_INPUT_REPLAY: the
// exclusion check, the record file or the replay events, and the status line
// (unless quiet). Errors print their line on stderr and answer false; the
// caller ends the session with exit code 1.
bool session_input_trace_setup(SessionState& session, InputRecord& record, bool quiet);

}  // namespace korvane
