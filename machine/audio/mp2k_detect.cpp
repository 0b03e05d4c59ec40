#include "machine/audio/mp2k_detect.h"

namespace gba {

std::vector<Mp2kSig> mp2k_detect(const std::uint8_t* rom, std::uint64_t size) {
    (void)rom;
    (void)size;
    return {};
}

void mp2k_dump_live(GbaBus& bus, std::string& out) {
    (void)bus;
    out += "{}";
}

}  // namespace gba
