/*
 * Handles sprites in two independent ways. For the OBJ window it scans OAM and hands the chosen
 * sprites to the shared sprite walkers, which call back to set mask columns. For the focus
 * transform it reads the record through a global pointer on each call and validates it whole
 * before using a field. Tile number, position and flags then decide whether the sprite is kept,
 * hidden or moved, and the caller's coordinates change only when it is moved.
 */
#include "machine/ppu/gba_obj_window.h"

#include "machine/ppu/gba_video_memory.h"

namespace gba {

using namespace video;

void mark_obj_window_scanline(bool* mask, unsigned line, u16 dispcnt, const u8* vram, const u8* oam, u16 mosaic) {
    if (!mask || line >= kScreenHeight) return;
    const bool one_d = (dispcnt & 0x40) != 0;
    auto mark = [mask](int column, unsigned) { mask[column] = true; };
    // Entries are only ever set to true, so overlapping sprites give the same mask in whatever
    // order they are walked.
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

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* t) {
    if (!t) return false;
    if (t->version != 9 || t->half_width > 240 || t->half_height > 160) return false;
    // Zoom 0 means none; otherwise it must lie in 128..256 (half to full size) and needs flag
    // 0x04.
    if (t->zoom != 0 && !(t->zoom >= 128 && t->zoom <= 256 && (t->flags & 0x04))) return false;
    if (t->reserved0 != 0 || t->capture_layers > 15 || t->capture_enabled > 1 || t->reserved1 != 0) return false;
    if (t->capture_enabled == 1) {
        if (t->capture_layers == 0 || t->capture_map_width == 0 || t->capture_map_height == 0) return false;
        if (t->capture_map_x > 63 || t->capture_map_y > 63) return false;
        // The captured area must end inside the 64 x 64 map: x = 60 with width 4 passes, width 5
        // does not.
        if (t->capture_map_x + t->capture_map_width > 64 || t->capture_map_y + t->capture_map_height > 64) return false;
        if (t->capture_screen_width == 0 || t->capture_screen_height == 0) return false;
        if (t->capture_screen_x > 239 || t->capture_screen_y > 159) return false;
        if (t->capture_screen_x + t->capture_screen_width > 240 || t->capture_screen_y + t->capture_screen_height > 160)
            return false;
    } else if (t->capture_layers != 0 || t->capture_map_x != 0 || t->capture_map_y != 0 || t->capture_map_width != 0 ||
               t->capture_map_height != 0 || t->capture_screen_x != 0 || t->capture_screen_y != 0 ||
               t->capture_screen_width != 0 || t->capture_screen_height != 0) {
        return false;
    }
    if (t->flags > 63 || ((t->flags & 0x20) && !(t->flags & 0x04))) return false;
    if (t->flags & 0x04) {
        if (t->tile_count == 0 || t->tile_first > 1023 || t->tile_first + t->tile_count > 1024) return false;
        if (t->zoom_tile_count != 0 &&
            (t->zoom_tile_first > 1023 || t->zoom_tile_first + t->zoom_tile_count > 1024))
            return false;
    }
    return true;
}

namespace {

// Division by 256 rounding halves away from zero.
int round_256(i64 d) { return static_cast<int>(d >= 0 ? (d + 128) >> 8 : -((128 - d) >> 8)); }

bool in_range(unsigned tile, unsigned first, unsigned count) { return tile >= first && tile < first + count; }

}  // namespace

ObjFocusResult apply_foreign_obj_focus(int* x, int* y, int width, int height, unsigned tile, bool zoom_allowed,
                                       unsigned oam_index) {
    constexpr ObjFocusResult keep{kObjFocusKeep, 256};
    constexpr ObjFocusResult hide{kObjFocusHide, 256};
    if (!x || !y || width <= 0 || height <= 0) return keep;
    const GbaForeignObjFocusTransform* t = foreign_presentation_internal::g_foreign_obj_focus;
    if (!valid_foreign_obj_focus(t)) return keep;

    // Both edges count as inside: source_x 100 with half_width 8 accepts 92 through 108.
    const int left = t->source_x - t->half_width, right = t->source_x + t->half_width;
    const int top = t->source_y - t->half_height, bottom = t->source_y + t->half_height;
    auto inside = [&](int px, int py) { return px >= left && px <= right && py >= top && py <= bottom; };
    const bool origin_inside = inside(*x, *y);
    const bool centre_inside = inside(*x + width / 2, *y + height / 2);
    const bool near = origin_inside || (centre_inside && !(t->flags & 0x02));
    const bool filter = (t->flags & 0x04) != 0;

    int z;
    // The zoom tile range is tested before the filter flag, so its tiles can move even when the
    // other range does not hold them.
    if (t->zoom_tile_count != 0 && in_range(tile, t->zoom_tile_first, t->zoom_tile_count)) {
        if (!near) return keep;
        z = (filter && zoom_allowed && t->zoom != 0) ? t->zoom : 256;
    } else if (!filter) {
        if (!near) return keep;
        z = 256;
    } else if (in_range(tile, t->tile_first, t->tile_count)) {
        if (!near) return keep;
        z = (zoom_allowed && t->zoom != 0) ? t->zoom : 256;
    } else if (t->flags & 0x20) {
        // The keep masks cover 128 sprites, 64 each: index 70 tests bit 6 of the high mask. A
        // larger index is hidden.
        const bool kept = oam_index < 64 ? ((t->keep_mask_low >> oam_index) & 1)
                                         : (oam_index < 128 && ((t->keep_mask_high >> (oam_index - 64)) & 1));
        return kept ? keep : hide;
    } else {
        const bool within = origin_inside || centre_inside;
        // Here the centre counts even when flag 0x02 is set. Flag 0x10 hides a sprite of any size,
        // 0x08 only one with a side of at least 32.
        if (within && ((t->flags & 0x10) || ((t->flags & 0x08) && (width >= 32 || height >= 32)))) return hide;
        return keep;
    }

    // Scales the distance from the source point and lays it off from the target: x = 120, source
    // 100, target 50 and z = 128 give 2560, rounded to 10, so x becomes 60.
    const i64 dx = i64{*x - t->source_x} * z;
    const i64 dy = i64{*y - t->source_y} * z;
    *x = t->target_x + round_256(dx);
    *y = t->target_y + round_256(dy);
    return {kObjFocusMoved, z};
}

}  // namespace gba
