// Native re-render of the game's sound driver (the "MP2K shadow").
//
// Stand-in: holds no driver (hook_count 0), so the sound unit never arms it
// and always plays the hardware mix. It keeps the members the sound unit and
// its end-of-session summary read.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/audio/mem_view.h"
#include "machine/audio/mp2k_detect.h"

namespace gba {

struct Mp2kShadow {
    std::uint8_t hook_count = 0;  // signatures taken by init; 0 = no driver
    bool enabled = false;
    bool live = false;
    std::uint64_t driver_ticks = 0;
    std::uint64_t stale_ticks = 0;
    std::uint64_t unsupported_waves = 0;

    void init(const std::vector<Mp2kSig>& sigs) { (void)sigs; }
};

}  // namespace gba
