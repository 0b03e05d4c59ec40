// What the recorder's and the player's tests share: a configuration over a
// scratch folder, the frame loop of a session over the toy machine, and the
// files a recording leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/diagnostics/replay_format.h"
#include "tests/src/runtime/diagnostics/toy_replay_host.h"
#include "tests/support/test_support.h"

namespace replay_test {

using korvane::DiagnosticReplay;
using korvane::DiagnosticReplayConfig;

inline DiagnosticReplayConfig toy_config(const kvtest::TempDir& dir) {
    DiagnosticReplayConfig c;
    c.directory = dir.file("replays");
    c.name = "toy";
    c.rom_id = "0123456789abcdef0123456789abcdef01234567";
    c.engine_revision = "abcdef012345";
    c.executable_hash = "00112233445566778899";
    c.title = "Toy Game";
    return c;
}

// One frame boundary as the runner takes it, then the frame itself.
inline void toy_step(DiagnosticReplay& replay, ToyMachine& m, char boundary = 'l') {
    replay.frame_end();
    replay.frame_begin(boundary);
    m.run_frame();
}

// The segment files of the recordings under `dir`, sorted by name.
inline std::vector<std::string> segment_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
        const std::string p = e.path().string();
        if (p.size() > 7 && p.compare(p.size() - 7, 7, ".replay") == 0) out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The stem of the one recording under `dir` (its first segment's path
// without "-000001.replay"), or "" when there is none.
inline std::string recording_stem(const std::string& dir) {
    for (const std::string& p : segment_files(dir)) {
        const std::string tail = "-000001.replay";
        if (p.size() > tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0) {
            return p.substr(0, p.size() - tail.size());
        }
    }
    return "";
}

inline std::vector<std::string> file_lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(kvtest::read_text(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The records of a segment: its lines after the four header lines.
inline std::vector<std::string> segment_records(const std::string& path) {
    std::vector<std::string> lines = file_lines(path);
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(4, lines.size()));
    return lines;
}

inline size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

inline size_t count_text(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// An environment variable set for one scope, then restored.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name), old_(korvane::platform::env_get(name)) {
        korvane::platform::env_set(name, value);
    }
    ~ScopedEnv() {
        if (old_) {
            korvane::platform::env_set(name_, *old_);
        } else {
            korvane::platform::env_unset(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The keys the toy "player" holds in frame `i` of a recording.
inline u16 toy_keys(int i) { return static_cast<u16>((0x3ff ^ (i * 37)) & 0x3ff); }

// Records `frames` frames of the toy machine under `config`, with the keys
// of toy_keys, and shuts down. `before_frame(i)` runs before boundary i.
template <class BeforeFrame>
void record_toy(const DiagnosticReplayConfig& config, ToyMachine& m, int frames, BeforeFrame before_frame) {
    DiagnosticReplay replay;
    ASSERT_TRUE(replay.start_recording(config, toy_replay_host(m)));
    for (int i = 0; i < frames; ++i) {
        before_frame(i);
        m.input.keys = toy_keys(i);
        toy_step(replay, m);
    }
    replay.frame_end();
    replay.shutdown();
}

inline void record_toy(const DiagnosticReplayConfig& config, ToyMachine& m, int frames) {
    record_toy(config, m, frames, [](int) {});
}

}  // namespace replay_test
