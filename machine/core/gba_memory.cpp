#include "machine/core/gba_memory.h"

namespace gba {

const char* region_name(Region region) {
    static constexpr const char* kNames[] = {"BIOS", "EWRAM", "IWRAM", "IO",      "PAL",    "VRAM",
                                             "OAM",  "ROM",   "SAVE",  "OPENBUS", "UNKNOWN"};
    const auto index = static_cast<u8>(region);
    return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : "??";
}

}  // namespace gba
