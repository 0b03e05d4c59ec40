// What the replay writer's tests share: waiting for the worker, and the text
// of the records the writer formats itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

#include "src/runtime/diagnostics/replay_hash.h"
#include "src/runtime/diagnostics/replay_writer.h"

namespace replay_test {

using korvane::debug::ReplayWriter;

constexpr u64 kHeader = ReplayWriter::kRecordHeaderBytes;

// Waits up to ten seconds for `done`; false when it never came.
template <class Done>
bool wait_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Waits for the worker to report a write failure.
inline bool wait_for_io_error(const ReplayWriter& w) {
    return wait_until([&] { return w.status() == 3; });
}

// Waits until a record of `payload` bytes fits, then pushes it.
template <class Push>
void push_with_room(const ReplayWriter& w, u64 payload, Push push) {
    ASSERT_TRUE(wait_until([&] { return w.free_bytes() >= kHeader + payload; })) << "the worker never made room";
    ASSERT_TRUE(push());
}

inline std::string hex16(u64 v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

inline std::string hash_text(const void* data, u64 size) {
    return hex16(korvane::debug::replay_hash(data, size));
}

inline std::string s_line(u64 offset, u64 length, u64 hash, char kind) {
    return "S " + std::to_string(offset) + " " + std::to_string(length) + " " + hex16(hash) + " " + kind + "\n";
}

}  // namespace replay_test
