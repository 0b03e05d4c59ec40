#include "machine/ppu/gba_sprite_lines.h"

#include <algorithm>
#include <cstring>

#include "machine/ppu/gba_compositor_rules.h"

namespace gba {

using namespace video;

namespace {

bool bitmap_mode(u16 dispcnt) { return (dispcnt & 7) >= 3; }

// Rows first .. end - 1 (within 0..159) that an entry drawn on the native
// line reaches; false for an entry that is not drawn.
bool drawn_rows(const SpriteAttrs& s, u16 dispcnt, int& first, int& end) {
    if (!compose::sprite_drawable(s, dispcnt)) return false;
    const int h = sprite_size(s.a0, s.a1).h << ((s.a0 & 0x300) == 0x300 ? 1 : 0);
    const int y = sprite_y(s.a0);
    first = std::max(y, 0);
    end = std::min(y + h, static_cast<int>(kScreenHeight));
    return first < end;
}

void add(u64 (&by_priority)[4][2], const SpriteAttrs& s) {
    by_priority[(s.a2 >> 10) & 3][s.index / 64] |= u64{1} << (s.index % 64);
}

}  // namespace

void GbaLineSprites::collect(const u8* oam, u16 dispcnt, unsigned line) {
    *this = {};
    const int l = static_cast<int>(line);
    for (unsigned i = 0; i < 128; ++i) {
        const SpriteAttrs s = sprite_attrs(oam, i);
        int first, end;
        if (!drawn_rows(s, dispcnt, first, end) || l < first || l >= end) continue;
        add(by_priority, s);
        semi_transparent |= sprite_mode(s.a0) == 1;
    }
}

void GbaSpriteLines::build(const u8* oam, bool bitmap) {
    std::memcpy(oam_, oam, kOamBytes);
    bitmap_mode_ = bitmap;
    built_ = true;
    std::memset(lines_, 0, sizeof lines_);
    semi_[0] = semi_[1] = 0;
    const u16 dispcnt = bitmap ? 3 : 0;
    for (unsigned i = 0; i < 128; ++i) {
        const SpriteAttrs s = sprite_attrs(oam, i);
        int first, end;
        if (!drawn_rows(s, dispcnt, first, end)) continue;
        for (int l = first; l < end; ++l) add(lines_[l].by_priority, s);
        if (sprite_mode(s.a0) == 1) semi_[i / 64] |= u64{1} << (i % 64);
    }
}

void GbaSpriteLines::lookup(const u8* oam, u16 dispcnt, unsigned line, GbaLineSprites& out) {
    if (line >= kLines) {
        out = {};
        return;
    }
    if (line <= last_line_) built_this_frame_ = false;
    last_line_ = line;
    const bool bitmap = bitmap_mode(dispcnt);
    if (!built_ || bitmap != bitmap_mode_ || std::memcmp(oam, oam_, kOamBytes) != 0) {
        if (built_this_frame_) {
            out.collect(oam, dispcnt, line);
            return;
        }
        build(oam, bitmap);
        built_this_frame_ = true;
    }
    const Line& l = lines_[line];
    u64 semi = 0;
    for (unsigned p = 0; p < 4; ++p) {
        out.by_priority[p][0] = l.by_priority[p][0];
        out.by_priority[p][1] = l.by_priority[p][1];
        semi |= (l.by_priority[p][0] & semi_[0]) | (l.by_priority[p][1] & semi_[1]);
    }
    out.semi_transparent = semi != 0;
}

}  // namespace gba
