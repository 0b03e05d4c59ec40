// What the game layer's tests share: the policy's process-wide state put
// back to its start, a frame record over a 32 KiB IWRAM written at the
// game's offsets, and the rumble pulses the recording fake took
// (haptic_recorder_fake.cpp, linked into game_fake_tests in place of the
// window's).
#pragma once

#include <functional>
#include <vector>

#include "game/layer/game_policy.h"
#include "game/layer/game_settings.h"
#include "src/runtime/session/touch_frame_info.h"

namespace kvtest {

struct HapticPulse {
    int ms;
    float strength;
    bool operator==(const HapticPulse&) const = default;
};

// Every pulse since the last clear, and a call made at each pulse (when set).
std::vector<HapticPulse>& haptic_pulses();
std::function<void()>& on_haptic_pulse();

inline void reset_policy_state() {
    sunvault::g_settle = 0;
    sunvault::g_last = {};
    sunvault::g_run = {};
    sunvault::g_language = 0;
    sunvault::g_rumble = 0;
    sunvault::g_timer = 0;
    haptic_pulses().clear();
    on_haptic_pulse() = nullptr;
}

// One frame's record over a game's IWRAM.
struct PolicyFrame {
    std::vector<u8> iwram = std::vector<u8>(32768);
    korvane::TouchFrameInfo info;

    PolicyFrame() { info.iwram = iwram.data(); }
    PolicyFrame& mode(u8 value) {
        iwram[sunvault::kGameModeOffset] = value;
        return *this;
    }
    PolicyFrame& cursor(u8 value) {
        iwram[sunvault::kLanguageCursorOffset] = value;
        return *this;
    }
    PolicyFrame& counters(u8 lives, u16 coins, u8 elements) {
        iwram[sunvault::kLivesOffset] = lives;
        iwram[sunvault::kCoinsOffset] = static_cast<u8>(coins);
        iwram[sunvault::kCoinsOffset + 1] = static_cast<u8>(coins >> 8);
        iwram[sunvault::kElementsOffset] = elements;
        return *this;
    }
    u8 cursor() const { return iwram[sunvault::kLanguageCursorOffset]; }
    // The policy's presses at `frame`, as a pressed mask (1 = pressed).
    u16 pressed_at(u64 frame) {
        info.frame = frame;
        return static_cast<u16>(sunvault::policy(&info) ^ 0x3FF);
    }
};

}  // namespace kvtest
