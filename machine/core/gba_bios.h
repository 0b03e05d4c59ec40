// The 16 KiB GBA BIOS image the user supplies, checked by size and
// (optionally) SHA-1, and read by the bus at guest 0x00000000-0x00003FFF.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace gba {

struct GbaBios {
    static constexpr u32 kSize = 16384;

    // True only after the last load passed every check; until then (and after
    // a refused load) every read returns 0.
    bool loaded = false;
    u8 image[kSize] = {};
    // Lower-case SHA-1 hex of `image` as last hashed (also of a refused image).
    std::string sha1_hex;

    GbaBios() = default;
    GbaBios(const GbaBios&) = delete;
    GbaBios& operator=(const GbaBios&) = delete;

    // `expected_sha1` empty accepts any image of the right size; otherwise it
    // must name the image's digest (letter case does not matter). `error` may
    // be null; on success it is left as it was.
    bool load_from_bytes(const u8* data, u64 size, const std::string& expected_sha1, std::string* error);
    bool load_from_file(const std::string& path, const std::string& expected_sha1, std::string* error);
    // The digest step shared by both loads: hashes `image` and compares.
    bool finish_load(const std::string& expected_sha1, std::string* error);

    // Offsets are relative to the BIOS region; no alignment is applied. A read
    // that does not lie wholly inside the image, or of an image not loaded, is 0.
    u32 read8(u32 offset) const {
        return loaded && offset <= kSize - 1 ? image[offset] : 0;
    }
    u32 read16(u32 offset) const {
        return loaded && offset <= kSize - 2 ? u32{image[offset]} | (u32{image[offset + 1]} << 8) : 0;
    }
    u32 read32(u32 offset) const {
        if (!loaded || offset > kSize - 4) return 0;
        return u32{image[offset]} | (u32{image[offset + 1]} << 8) | (u32{image[offset + 2]} << 16) |
               (u32{image[offset + 3]} << 24);
    }
};

}  // namespace gba
