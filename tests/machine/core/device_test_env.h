// Test scaffolding for the cartridge devices: environment variables set for
// one scope, and a host clock that moves only when a test moves it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/types.h"

namespace kvtest {

// Sets (or with nullopt unsets) variables and restores their old values.
class ScopedEnv {
public:
    ScopedEnv() = default;
    explicit ScopedEnv(const std::vector<std::pair<std::string, std::optional<std::string>>>& vars) {
        for (const auto& [name, value] : vars) set(name, value);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                korvane::platform::env_set(it->first.c_str(), *it->second);
            } else {
                korvane::platform::env_unset(it->first.c_str());
            }
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, korvane::platform::env_get(name.c_str()));
        if (value) {
            korvane::platform::env_set(name.c_str(), *value);
        } else {
            korvane::platform::env_unset(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Replaces the host clocks for its lifetime: wall and monotonic time stand
// still until `advance` moves both; sleeping advances them instead of waiting.
class FakeClock {
public:
    explicit FakeClock(i64 wall_seconds, i64 steady_seconds = 1000) {
        wall_ns_ = wall_seconds * kNs;
        steady_ns_ = steady_seconds * kNs;
        korvane::platform::set_clocks(&kTable);
    }
    ~FakeClock() { korvane::platform::set_clocks(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance_seconds(i64 seconds) { advance_ns(seconds * kNs); }
    static void advance_ns(i64 ns) {
        wall_ns_ += ns;
        steady_ns_ += ns;
    }
    static i64 wall_seconds() { return wall_ns_ / kNs; }

private:
    static constexpr i64 kNs = 1'000'000'000;
    static i64 steady() { return steady_ns_; }
    static i64 wall() { return wall_ns_; }
    static void sleep(i64 ns) { advance_ns(ns); }
    static void yield() {}

    static inline i64 wall_ns_ = 0;
    static inline i64 steady_ns_ = 0;
    static constexpr korvane::platform::Clocks kTable{steady, wall, sleep, yield};
};

}  // namespace kvtest
