// The sprites that cover each line of the native picture, by priority, as
// the native line draws them: OAM entries that are drawn at all (not hidden,
// not shape 3, not OBJ-window sprites, in the bitmap modes only tiles from
// 512 up) whose rows reach the line where their attributes put them.
//
// A line's sprites are 128-bit sets, one per priority, so that walking a set
// from its lowest bit gives the entries in OAM order: their keys in
// ascending order. GbaSpriteLines keeps the sets of all 160 lines for as
// long as OAM and the display mode stay as they were when it built them:
// every line compares the live OAM with the copy it built from, so a write
// from any path (CPU, DMA, a state load, a debugger) is seen at the next
// line without the writers telling anyone.
#pragma once

#include "src/platform/types.h"

namespace gba {

// The sprites of one line.
struct GbaLineSprites {
    u64 by_priority[4][2] = {};  // bit i of word i / 64: OAM entry i
    bool semi_transparent = false;  // any of them in OBJ mode 1

    // Finds them by walking OAM, for a line of 0..159.
    void collect(const u8* oam, u16 dispcnt, unsigned line);

    // Calls draw(index) for every sprite of `priority`, in OAM order.
    template <class Draw>
    void each(unsigned priority, Draw&& draw) const {
        for (unsigned w = 0; w < 2; ++w)
            for (u64 m = by_priority[priority][w]; m; m &= m - 1)
                draw(64 * w + static_cast<unsigned>(__builtin_ctzll(m)));
    }
    bool any(unsigned priority) const { return (by_priority[priority][0] | by_priority[priority][1]) != 0; }
};

class GbaSpriteLines {
public:
    static constexpr unsigned kLines = 160;
    static constexpr unsigned kOamBytes = 1024;

    // The sprites of `line` (0..159) for this OAM and DISPCNT. Builds the
    // sets of every line when OAM or the display mode changed since the last
    // build, at most once a frame (a frame starts at a line not below the
    // previous call's); past that the line's sprites are found by walking
    // OAM, as if there were no table, until the next frame builds anew.
    void lookup(const u8* oam, u16 dispcnt, unsigned line, GbaLineSprites& out);

private:
    void build(const u8* oam, bool bitmap_mode);

    struct Line {
        u64 by_priority[4][2];
    };
    Line lines_[kLines] = {};
    u64 semi_[2] = {};
    u8 oam_[kOamBytes] = {};
    bool built_ = false;
    bool bitmap_mode_ = false;
    bool built_this_frame_ = false;
    unsigned last_line_ = kLines;
};

}  // namespace gba
