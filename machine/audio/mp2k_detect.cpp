#include "machine/audio/mp2k_detect.h"

namespace gba {

std::vector<Mp2kSig> mp2k_detect(const std::uint8_t* rom, std::uint64_t size) {
    (void)rom;
    (void)size;
    return {};
}

}  // namespace gba
