#include "machine/core/gba_gyro.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "src/platform/env.h"

namespace gba {
namespace {

constexpr u64 kGameCodeOffset = 0xAC;
constexpr u64 kMinImageSize = 176;

bool is_gyro_game_code(const u8* code) {
    static constexpr const char* kCodes[] = {"RZWJ", "RZWE", "RZWP"};
    for (const char* known : kCodes) {
        if (std::memcmp(code, known, 4) == 0) return true;
    }
    return false;
}

i32 clamp_offset(long long offset) {
    return static_cast<i32>(std::clamp<long long>(offset, GbaGyro::kMinOffset, GbaGyro::kMaxOffset));
}

}  // namespace

void GbaGyro::configure(const u8* rom, u64 size) {
    *this = GbaGyro{};
    if (rom == nullptr || size < kMinImageSize) return;
    active = is_gyro_game_code(rom + kGameCodeOffset);
    if (!active) return;

    const char* test = korvane::platform::env_raw("KORVANE_GYRO_TEST");
    if (test == nullptr || test[0] == '\0') return;
    if (std::strcmp(test, "sweep") == 0) {
        sweep = true;
    } else {
        sample_offset = clamp_offset(std::strtoll(test, nullptr, 0));
    }
}

void GbaGyro::set_sample_offset(i32 offset) { sample_offset = clamp_offset(offset); }

u16 GbaGyro::next_sample() {
    if (!sweep) return static_cast<u16>(kCentre + sample_offset);
    // 240 samples from 512 up to 3072 and back.
    const u32 k = sweep_counter % 240;
    const i32 t = static_cast<i32>(k < 120 ? k : 239 - k);
    ++sweep_counter;
    return static_cast<u16>(kCentre + (2560 * t) / 119 - 1280);
}

void GbaGyro::capture_sample() { shift = next_sample(); }

void GbaGyro::gpio_write(u8 pins) {
    const bool latch = (pins & 1) != 0;
    const bool clock = (pins & 2) != 0;
    if (latch) {
        const u16 value = next_sample();
        sample_valid = true;
        drive_bit = static_cast<u8>(value >> 15);
        shift = static_cast<u16>(value << 1);
    } else if (clock_prev && !clock) {
        sample_valid = true;
        drive_bit = static_cast<u8>(shift >> 15);
        shift = static_cast<u16>(shift << 1);
    }
    clock_prev = clock;
    motor = (pins >> 3) & 1;
}

}  // namespace gba
