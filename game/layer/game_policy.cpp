#include "game/layer/game_policy.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "game/layer/game_settings.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/session/touch_frame_info.h"
#include "src/platform/log.h"

namespace sunvault {

int g_settle = 0;
PolicyLast g_last;
RunTimer g_run;

namespace {

// Pressed-key bits (1 = pressed) in KEYINPUT order.
constexpr u16 kKeyA = 1u << 0;
constexpr u16 kKeyStart = 1u << 3;
constexpr u16 kKeyUp = 1u << 6;
constexpr u16 kKeyDown = 1u << 7;
constexpr u16 kAllKeys = 0x3FF;

constexpr int kSettleCalls = 20;
constexpr u64 kStartHeldFrames = 6;

struct Switches {
    long long press_start_at = -1;  // -1: off
    std::map<u64, u16> trace;       // frame to KEYINPUT image
    bool log = false;
};

// An environment number: white space, an optional sign, then digits up to the
// first other character; no digits is 0. Unset or empty is -1 (off), and so is
// a negative number.
long long press_start_frame() {
    const char* text = korvane::platform::env_raw("SUNVAULT_PRESS_START_AT", korvane::platform::EnvEmpty::kIsUnset);
    if (text == nullptr) return -1;
    const long long n = std::strtoll(text, nullptr, 10);
    return n < 0 ? -1 : n;
}

// "frame,keys" lines. A line without a comma, without digits before it or
// without a number after it is skipped, and so are empty and "#" lines.
std::map<u64, u16> read_trace() {
    std::map<u64, u16> trace;
    const char* path = korvane::platform::env_raw("SUNVAULT_POLICY_TRACE", korvane::platform::EnvEmpty::kIsUnset);
    if (path == nullptr) return trace;
    std::string text, why;
    if (korvane::platform::read_regular_file(path, &text, &why) == korvane::platform::ReadResult::kNotRegular) {
        korvane::platform::log_line(korvane::platform::LogCategory::kGame, korvane::platform::LogLevel::kError,
                                    "policy trace not read: %s\n", why.c_str());
    }
    std::istringstream file(text);
    std::string line;
    while (file && std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        size_t i = 0;
        while (i < comma && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i == comma || !std::isdigit(static_cast<unsigned char>(line[i]))) continue;
        u64 frame = 0;
        for (; i < comma && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
            frame = frame > ULLONG_MAX / 10 ? ULLONG_MAX : frame * 10 + static_cast<u64>(line[i] - '0');
        }
        const char* keys = line.c_str() + comma + 1;
        char* end = nullptr;
        const unsigned long value = std::strtoul(keys, &end, 0);
        if (end == keys) continue;
        trace[frame] = static_cast<u16>(value);
    }
    return trace;
}

const Switches& switches() {
    static const Switches read = [] {
        Switches s;
        s.press_start_at = press_start_frame();
        s.trace = read_trace();
        s.log = korvane::platform::env_switch("SUNVAULT_RUMBLE_LOG");
        return s;
    }();
    return read;
}

struct RumbleEvent {
    const char* name;
    int ms;
    float strength;
};

constexpr RumbleEvent kDeath{"death", 320, 0.85f};
constexpr RumbleEvent kOneUp{"1-up", 140, 0.5f};
constexpr RumbleEvent kElement{"element", 110, 0.45f};
constexpr RumbleEvent kCoin{"coin", 45, 0.22f};

// This frame's event against the previous one, in order of precedence; null
// for none.
const RumbleEvent* rumble_event(u8 lives, u16 coins, u8 elements) {
    if (lives < g_last.lives) return &kDeath;
    if (lives > g_last.lives) return &kOneUp;
    if (elements > g_last.elements) return &kElement;
    if (coins > g_last.coins) return &kCoin;
    return nullptr;
}

bool in_level(u8 mode) { return mode >= kFirstLevelMode && mode <= kLastLevelMode; }

void count_frame(u64 frame, bool level) {
    if (!g_run.started) {
        g_run.started = true;
        g_run.last_frame = frame;
        if (level) {
            g_run.in_level = true;
            g_run.level_frames = 0;
        }
        return;
    }
    const u64 previous = g_run.last_frame;
    g_run.last_frame = frame;
    if (level) {
        if (!g_run.in_level) {
            g_run.in_level = true;
            g_run.level_frames = 0;
        }
        if (frame == previous + 1) {
            ++g_run.level_frames;
            ++g_run.total_frames;
        }
    } else if (g_run.in_level) {
        ++g_run.levels_done;
        g_run.last_level_frames = g_run.level_frames;
        g_run.in_level = false;
    }
}

}  // namespace

u16 policy(const korvane::TouchFrameInfo* info) {
    if (info == nullptr || info->iwram == nullptr) return kAllKeys;
    const Switches& s = switches();
    const u64 frame = info->frame;
    const u8* iwram = info->iwram;

    u16 pressed = 0;
    if (s.press_start_at >= 0) {
        const u64 first = static_cast<u64>(s.press_start_at);
        if (frame >= first && frame - first < kStartHeldFrames) pressed |= kKeyStart;
    }
    if (!s.trace.empty()) {
        const auto after = s.trace.upper_bound(frame);
        if (after != s.trace.begin()) pressed |= static_cast<u16>(~std::prev(after)->second) & kAllKeys;
    }

    const u8 mode = iwram[kGameModeOffset];
    const u8 lives = iwram[kLivesOffset];
    const u16 coins = static_cast<u16>(iwram[kCoinsOffset] | iwram[kCoinsOffset + 1] << 8);
    const u8 elements = iwram[kElementsOffset];
    const int language = g_language.load();
    if (language != 0 && mode == kLanguagePromptMode) {
        if (g_settle < kSettleCalls) {
            ++g_settle;
        } else if ((frame & 7) == 0) {
            const int cursor = iwram[kLanguageCursorOffset];
            const int target = language - 1;
            if (cursor <= 4) pressed |= cursor < target ? kKeyDown : cursor > target ? kKeyUp : kKeyA;
        }
    } else {
        g_settle = 0;
        const bool log = s.log;
        const bool rumble = g_rumble.load() != 0;
        const bool comparable =
            g_last.valid && in_level(mode) && mode == g_last.mode && frame == g_last.frame + 1;
        if (comparable && (log || rumble)) {
            if (const RumbleEvent* event = rumble_event(lives, coins, elements)) {
                if (rumble) korvane::host_haptic_pulse(event->ms, event->strength);
                if (log) {
                    korvane::platform::log_line(
                        korvane::platform::LogCategory::kGame, korvane::platform::LogLevel::kInfo,
                        "rumble %s frame=%llu lives=%u coins=%u elements=%u\n", event->name,
                        static_cast<unsigned long long>(frame), unsigned{lives}, unsigned{coins}, unsigned{elements});
                }
            }
        }
    }

    g_last = PolicyLast{true, frame, mode, lives, coins, elements};
    count_frame(frame, in_level(mode));
    return static_cast<u16>(kAllKeys ^ pressed);
}

}  // namespace sunvault
