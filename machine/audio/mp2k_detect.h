// Detection of the game's sample-mixing sound driver in the ROM image.
//
// Stand-in: finds nothing and describes no driver until the driver
// detection is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {

class GbaBus;

// One detected sound driver.
struct Mp2kSig {
    std::uint64_t sound_main_off = 0;  // ROM offset where the match starts
    std::uint32_t sound_main_ram = 0;  // guest address of the RAM mixing routine, bit 0 = Thumb
};

std::vector<Mp2kSig> mp2k_detect(const std::uint8_t* rom, std::uint64_t size);

// Appends one JSON document describing the driver's live state in guest
// memory to `out` (which it does not clear). Stand-in: appends "{}".
void mp2k_dump_live(GbaBus& bus, std::string& out);

}  // namespace gba
