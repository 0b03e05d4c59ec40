// The index image of an affine map, kept in step with VRAM tile by tile.
#include <cstring>

#include "machine/ppu/gba_high_resolution_frame.h"

namespace gba {

// Does nothing when the map's registers, characters and entries are unchanged; otherwise redraws
// only the tiles that differ, or all of them after a key change.
void GbaHighResolutionFrame::Surface::update(u16 control, const u8* vram) {
    const i32 new_key = control & 0xDF0C;  // character base, screen base, size
    const u32 new_size = 128u << (control >> 14);
    const u32 tiles = new_size / 8;
    const size_t map_bytes = size_t{tiles} * tiles;
    const u8* char_src = vram + ((control >> 2) & 3) * kCharBytes;
    const u8* map_src = vram + ((control >> 8) & 31) * 2048;
    const bool same_key = new_key == key;
    // The key is compared first because under another key the stored map may have a different
    // length.
    if (same_key && std::memcmp(chars.data(), char_src, kCharBytes) == 0 &&
        std::memcmp(map.data(), map_src, map_bytes) == 0)
        return;

    // Drops only this reference: holders of the published surface keep their old picture.
    published.reset();
    bool changed[256];
    for (unsigned n = 0; n < 256; ++n)
        changed[n] = !same_key || std::memcmp(chars.data() + n * 64, char_src + n * 64, 64) != 0;
    map.resize(map_bytes, 0);
    image.resize(size_t{new_size} * new_size, 0);
    for (size_t i = 0; i < map_bytes; ++i) {
        const u8 n = map_src[i];
        if (same_key && n == map[i] && !changed[n]) continue;
        const u8* tile = char_src + size_t{n} * 64;
        // For a 128-pixel map (16 tiles a side), entry 17 is row 1, column 1, and starts at byte 1
        // * 8 * 128 + 8 = 1032.
        u8* dst = image.data() + (i / tiles) * 8 * new_size + (i % tiles) * 8;
        for (unsigned row = 0; row < 8; ++row) std::memcpy(dst + row * new_size, tile + row * 8, 8);
    }
    // The copies are refreshed after the loop, which still needs the old map for comparison.
    chars.assign(char_src, char_src + kCharBytes);
    std::memcpy(map.data(), map_src, map_bytes);
    key = new_key;
    size = new_size;
}

std::shared_ptr<const GbaHighResolutionFrame::IndexedSurface> GbaHighResolutionFrame::Surface::publish() {
    if (!published) {
        auto surface = std::make_shared<IndexedSurface>();
        surface->size = size;
        surface->index = image;
        published = std::move(surface);
    }
    return published;
}

}  // namespace gba
