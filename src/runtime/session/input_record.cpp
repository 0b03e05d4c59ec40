#include "src/runtime/session/input_record.h"

#include <sstream>

#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/session/session_state.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

// "%llu,0x%x" at the start of the line.
bool parse_event_line(const std::string& line, InputTraceEvent* event) {
    unsigned long long frame = 0;
    unsigned keys = 0;
    if (std::sscanf(line.c_str(), "%llu,0x%x", &frame, &keys) != 2) return false;
    if (keys > 0x3FF) return false;
    event->frame = frame;
    event->keys = static_cast<u16>(keys);
    return true;
}

}  // namespace

InputRecord::~InputRecord() {
    if (file != nullptr) std::fclose(file);
}

bool input_record_open(InputRecord& record, const std::string& path) {
    if (record.file != nullptr) std::fclose(record.file);
    // A pipe or a device named here is refused, never opened for writing.
    record.file = platform::regular_or_absent(path, nullptr) ? std::fopen(path.c_str(), "w") : nullptr;
    record.wrote_event = false;
    record.last_keys = 0x3FF;
    if (record.file == nullptr) return false;
    std::fputs("# korvane-keyinput-v1\n# frame,keyinput_active_low\n", record.file);
    std::fflush(record.file);
    return true;
}

void input_record_step(InputRecord& record, u64 frame, u16 keys) {
    if (record.file == nullptr) return;
    keys &= 0x3FF;
    if (record.wrote_event && keys == record.last_keys) return;
    std::fprintf(record.file, "%llu,0x%04X\n", static_cast<unsigned long long>(frame), keys);
    std::fflush(record.file);
    record.wrote_event = true;
    record.last_keys = keys;
}

InputTraceReadResult read_input_trace(const std::string& path, std::vector<InputTraceEvent>* events,
                                      std::string* bad_line) {
    std::string text, why;
    switch (platform::read_regular_file(path, &text, &why)) {
        case platform::ReadResult::kRead: break;
        case platform::ReadResult::kNotRegular: *bad_line = why; return InputTraceReadResult::kNotRegular;
        default: return InputTraceReadResult::kCannotOpen;
    }
    std::istringstream in(text);
    events->clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        InputTraceEvent event;
        if (!parse_event_line(line, &event) || (!events->empty() && event.frame < events->back().frame)) {
            *bad_line = line;
            return InputTraceReadResult::kInvalidLine;
        }
        events->push_back(event);
    }
    return events->empty() ? InputTraceReadResult::kNoEvents : InputTraceReadResult::kOk;
}

bool session_input_trace_setup(SessionState& session, InputRecord& record, bool quiet) {
    const std::string record_path = platform::env_get("KORVANE_INPUT_RECORD").value_or("");
    const std::string replay_path = platform::env_get("KORVANE_INPUT_REPLAY").value_or("");
    if (!record_path.empty() && !replay_path.empty()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "KORVANE_INPUT_RECORD and KORVANE_INPUT_REPLAY are mutually exclusive\n");
        return false;
    }
    if (!record_path.empty()) {
        if (!input_record_open(record, record_path)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "could not create input trace %s\n", record_path.c_str());
            return false;
        }
        if (!quiet) std::printf("input_record=ENABLED path=\"%s\"\n", record_path.c_str());
    }
    if (!replay_path.empty()) {
        std::string bad_line;
        switch (read_input_trace(replay_path, &session.input_replay, &bad_line)) {
            case InputTraceReadResult::kCannotOpen:
                korvane::platform::log_line(korvane::platform::LogCategory::kRuntime,
                                            korvane::platform::LogLevel::kError, "could not open input trace %s\n",
                                            replay_path.c_str());
                return false;
            case InputTraceReadResult::kNotRegular:
                korvane::platform::log_line(korvane::platform::LogCategory::kRuntime,
                                            korvane::platform::LogLevel::kError, "could not open input trace %s\n",
                                            bad_line.c_str());
                return false;
            case InputTraceReadResult::kInvalidLine:
                korvane::platform::log_line(korvane::platform::LogCategory::kRuntime,
                                            korvane::platform::LogLevel::kError, "invalid input trace line: %s\n",
                                            bad_line.c_str());
                return false;
            case InputTraceReadResult::kNoEvents:
                korvane::platform::log_line(korvane::platform::LogCategory::kRuntime,
                                            korvane::platform::LogLevel::kInfo, "input trace has no events: %s\n",
                                            replay_path.c_str());
                return false;
            case InputTraceReadResult::kOk:
                break;
        }
        session.input_replay_active = true;
        session.input_replay_index = 0;
        if (!quiet) {
            std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", replay_path.c_str(),
                        session.input_replay.size());
        }
    } else if (record_path.empty() && !quiet) {
        std::printf("input_replay=DISABLED\n");
    }
    std::fflush(stdout);
    return true;
}

}  // namespace korvane
