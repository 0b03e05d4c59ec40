// Detection of the game's sample-mixing sound driver in the ROM image.
//
// Stand-in: finds nothing until the driver detection is built.
#pragma once

#include <cstdint>
#include <vector>

namespace gba {

// One detected sound driver.
struct Mp2kSig {
    std::uint64_t sound_main_off = 0;  // ROM offset where the match starts
    std::uint32_t sound_main_ram = 0;  // guest address of the RAM mixing routine, bit 0 = Thumb
};

std::vector<Mp2kSig> mp2k_detect(const std::uint8_t* rom, std::uint64_t size);

}  // namespace gba
