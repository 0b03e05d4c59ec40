// The OBJ-window marking as it stood before the compositor was tuned.
#pragma once

#include "tests/machine/ppu/frozen/video_memory.h"

namespace gba::frozen {

inline void mark_obj_window_scanline(bool* mask, unsigned line, u16 dispcnt, const u8* vram, const u8* oam,
                                     u16 mosaic = 0) {
    using namespace video;
    if (!mask || line >= kScreenHeight) return;
    const bool one_d = (dispcnt & 0x40) != 0;
    auto mark = [mask](int column, unsigned) { mask[column] = true; };
    for (int index = 127; index >= 0; --index) {
        const SpriteAttrs s = sprite_attrs(oam, static_cast<unsigned>(index));
        if (sprite_mode(s.a0) != 2 || !sprite_selected(s, dispcnt)) continue;
        const int x = sprite_x(s.a1), y = sprite_y(s.a0);
        const Mosaic m = sprite_mosaic(s.a0, mosaic);
        if (sprite_affine(s.a0))
            walk_affine_sprite(vram, oam, s, one_d, (s.a0 & 0x200) != 0, x, y, line, m, mark);
        else
            walk_regular_sprite(vram, s, one_d, x, y, 256, line, m, mark);
    }
}

}  // namespace gba::frozen
