/*
 * Checks how a replacement background, a background capture record and a small screen overlay,
 * each published as a borrowed pointer, change the lines a Video scene draws. The slots outlive a
 * single test, so each test first makes a guard that empties them on exit. Drawing goes through
 * the pointer, so a test can edit its local record between two lines without publishing it again.
 */
#include "machine/ppu/gba_foreign_presentation.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using namespace ppu_test;
namespace fp = gba::foreign_presentation_internal;

// Without this, the next test would find pointers to the locals of a test that has ended, and the
// opening any_published check would depend on test order.
struct Cleared {
    ~Cleared() { fp::clear(); }
};

TEST(ForeignPresentation, SlotsStoreBorrowedPointersAndClear) {
    Cleared guard;
    static const u16 picture[240 * 160] = {};
    GbaForeignObjFocusTransform t{};
    GbaForeignScreenOverlay o{};
    EXPECT_FALSE(fp::any_published());
    fp::set_background(picture);
    fp::set_obj_focus(&t);
    fp::set_screen_overlay(&o);
    EXPECT_EQ(fp::background(), picture);
    EXPECT_EQ(fp::obj_focus(), &t);
    EXPECT_EQ(fp::screen_overlay(), &o);
    fp::set_obj_focus(nullptr);
    EXPECT_EQ(fp::obj_focus(), nullptr);
    // The background and overlay are still set, so emptying one slot must not count as clearing
    // them all.
    EXPECT_TRUE(fp::any_published());
    fp::clear();
    EXPECT_FALSE(fp::any_published());
    gba::publish_read_only_wide_bg_providers(nullptr, true);
    gba::clear_read_only_wide_bg_providers();
}

// BG0 solid blue at priority 0 over the backdrop, a red sprite on column 0..7.
struct ForeignScene : Video {
    ForeignScene() {
        hide_all_sprites();
        bg_color(0, bgr(0, 0, 0));
        bg_color(1, bgr(0, 0, 31));
        solid_tile4(0, 1, 1);
        fill_map(0x8000, 1);
        // Screen block 16 starts at 16 * 0x800 = 0x8000, where the map was just filled.
        reg(0x08, 16 << 8);
        obj_color(1, bgr(31, 0, 0));
        obj_tile4(0, 1);
        sprite(0, 0, 0, 0);
        reg(0x00, 0x1100);
    }
};

TEST(ForeignPresentation, BackgroundReplacesLayersBelowSprites) {
    Cleared guard;
    ForeignScene v;
    std::vector<u16> picture(240 * 160);
    // Red and green carry the coordinates, so a pixel fetched from the wrong place shows: column
    // 239 of row 3 holds (15, 3, 7).
    for (unsigned y = 0; y < 160; ++y)
        for (unsigned x = 0; x < 240; ++x) picture[y * 240 + x] = bgr(x % 32, y % 32, 7);
    fp::set_background(picture.data());
    auto row = v.line(3);
    EXPECT_EQ(at(row, 0), rgb5(31, 0, 0));  // the sprite stays on top
    EXPECT_EQ(at(row, 8), rgb5(8, 3, 7));
    EXPECT_EQ(at(row, 239), rgb5(239 % 32, 3, 7));

    // Its first target comes from BLDCNT bit 2: darkened with BG2 selected.
    v.reg(0x50, 0x0004 | 0x00C0);
    // EVY 16 is the full 16/16 step to black. BG0's own target bit is clear, so a picture treated
    // as BG0 would keep (8, 3, 7).
    v.reg(0x54, 16);
    EXPECT_EQ(at(v.line(3), 8), rgb5(0, 0, 0));
}

TEST(ForeignPresentation, CaptureKeepsGameBackgroundPixelsOverTheModBackground) {
    Cleared guard;
    ForeignScene v;
    std::vector<u16> picture(240 * 160, bgr(0, 31, 0));
    fp::set_background(picture.data());
    GbaForeignObjFocusTransform t{};
    t.version = 9;
    t.capture_enabled = 1;
    t.capture_layers = 1;
    t.capture_map_x = 2;        // map columns 16..23
    t.capture_map_width = 1;
    t.capture_map_y = 0;
    t.capture_map_height = 2;   // map rows 0..15
    t.capture_screen_x = 0;
    // Screen columns 0..19 cut the captured map columns 16..23 down to 16..19.
    t.capture_screen_width = 20;
    t.capture_screen_y = 0;
    t.capture_screen_height = 160;
    fp::set_obj_focus(&t);
    auto row = v.line(3);
    EXPECT_EQ(at(row, 15), rgb5(0, 31, 0));
    EXPECT_EQ(at(row, 16), rgb5(0, 0, 31));   // captured
    EXPECT_EQ(at(row, 19), rgb5(0, 0, 31));
    EXPECT_EQ(at(row, 20), rgb5(0, 31, 0));   // outside the screen rectangle
    EXPECT_EQ(at(v.line(16), 16), rgb5(0, 31, 0));  // map row 2 is outside
    // A capture layer that is not in the mask captures nothing.
    t.capture_layers = 2;
    EXPECT_EQ(at(v.line(3), 16), rgb5(0, 31, 0));
}

TEST(ForeignPresentation, ScreenOverlayBlendsByCoverage) {
    Cleared guard;
    ForeignScene v;
    const u16 colors[4] = {bgr(31, 31, 31), bgr(31, 31, 31), bgr(31, 31, 31), bgr(31, 31, 31)};
    const u8 alpha[4] = {16, 8, 17, 0};
    GbaForeignScreenOverlay o{};
    o.version = 1;
    o.colors = colors;
    o.alpha = alpha;
    o.x = 100;
    o.y = 10;
    o.width = 4;
    o.height = 1;
    o.stride = 4;
    fp::set_screen_overlay(&o);
    auto row = v.line(10);
    EXPECT_EQ(at(row, 100), rgb5(31, 31, 31));   // alpha 16 replaces
    EXPECT_EQ(at(row, 101), rgb5(16, 15, 31));   // red (31*8+8)>>4 = 16, green6 (62*8+8)>>4 = 31 -> 15
    EXPECT_EQ(at(row, 102), rgb5(0, 0, 31));     // alpha 17 leaves it alone
    EXPECT_EQ(at(row, 103), rgb5(0, 0, 31));
    EXPECT_EQ(at(v.line(11), 100), rgb5(0, 0, 31));

    // Sprites go above the overlay.
    o.x = 0;
    EXPECT_EQ(at(v.line(0), 0), rgb5(31, 0, 0));
    o.x = 100;

    // Malformed records are never drawn.
    for (auto edit : {+[](GbaForeignScreenOverlay& r) { r.stride = 3; },
                      +[](GbaForeignScreenOverlay& r) { r.width = 65; r.stride = 64; },
                      +[](GbaForeignScreenOverlay& r) { r.version = 2; },
                      +[](GbaForeignScreenOverlay& r) { r.reserved1 = 1; },
                      +[](GbaForeignScreenOverlay& r) { r.alpha = nullptr; }}) {
        GbaForeignScreenOverlay bad = o;
        edit(bad);
        // The slot borrows a pointer to bad, which dies with this iteration, so the line is drawn
        // before then and the good record is published again after the loop.
        fp::set_screen_overlay(&bad);
        EXPECT_EQ(at(v.line(10), 100), rgb5(0, 0, 31));
    }

    // Not applied on a line that shows a mod background.
    fp::set_screen_overlay(&o);
    std::vector<u16> picture(240 * 160, bgr(0, 31, 0));
    fp::set_background(picture.data());
    // The good record has weight 16 at this pixel and would give white, so green shows that the
    // overlay was skipped.
    EXPECT_EQ(at(v.line(10), 100), rgb5(0, 31, 0));
}

}  // namespace
