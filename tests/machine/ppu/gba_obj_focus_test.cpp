/*
 * Tests a published record that moves, shrinks or hides sprites, and the mask that window sprites
 * leave on a scanline. The record is checked by valid_foreign_obj_focus, applied to one sprite's
 * coordinates by apply_foreign_obj_focus, and finally seen through the compositor's own output. It
 * is published by pointer in shared state and read again at each use, so tests edit it in place
 * between calls, and an edit that makes it invalid switches the effect off. The mask test calls
 * its scanline function directly on video and sprite memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_obj_window.h"
#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using namespace ppu_test;
namespace fp = gba::foreign_presentation_internal;

// A valid base record without flags: sprites near (120, 80) move by (60 - 120, 40 - 80) = (-60,
// -40). The half sizes of 16 set how far from the source point a sprite may be. Zoom is left at 0,
// which counts as full size.
GbaForeignObjFocusTransform focus() {
    GbaForeignObjFocusTransform t{};
    t.version = 9;
    t.source_x = 120;
    t.source_y = 80;
    t.target_x = 60;
    t.target_y = 40;
    t.half_width = 16;
    t.half_height = 16;
    return t;
}

// Publishes a record for the scope of one test.
struct Published {
    // The pointer is kept, not the contents, so the record must outlive this object: declare it
    // first, since locals are destroyed in reverse order. Clearing in the destructor stops the
    // record from reaching the next test, even after a failed assertion.
    explicit Published(const GbaForeignObjFocusTransform* t) { fp::set_obj_focus(t); }
    ~Published() { fp::clear(); }
};

TEST(ObjFocusValidity, Rules) {
    struct Case {
        const char* what;
        void (*edit)(GbaForeignObjFocusTransform&);
        bool valid;
    };
    // Each edit is applied to a fresh base record, so the verdict depends on that edit alone. Zoom
    // values go from 128 to 256 and need flag 0x04, which in turn needs a nonzero tile count. A
    // range may end at 1024 at most: 1000 + 25 = 1025 fails.
    const Case cases[] = {
        {"plain record", [](GbaForeignObjFocusTransform&) {}, true},
        {"version 8", [](GbaForeignObjFocusTransform& t) { t.version = 8; }, false},
        {"half width 241", [](GbaForeignObjFocusTransform& t) { t.half_width = 241; }, false},
        {"half height 161", [](GbaForeignObjFocusTransform& t) { t.half_height = 161; }, false},
        {"zoom without filter", [](GbaForeignObjFocusTransform& t) { t.zoom = 200; }, false},
        {"zoom 127", [](GbaForeignObjFocusTransform& t) { t.flags = 4; t.tile_count = 1; t.zoom = 127; }, false},
        {"zoom 257", [](GbaForeignObjFocusTransform& t) { t.flags = 4; t.tile_count = 1; t.zoom = 257; }, false},
        {"zoom 128", [](GbaForeignObjFocusTransform& t) { t.flags = 4; t.tile_count = 1; t.zoom = 128; }, true},
        {"zoom 256", [](GbaForeignObjFocusTransform& t) { t.flags = 4; t.tile_count = 1; t.zoom = 256; }, true},
        {"flags 0x20 alone", [](GbaForeignObjFocusTransform& t) { t.flags = 0x20; }, false},
        {"flags 64", [](GbaForeignObjFocusTransform& t) { t.flags = 64; }, false},
        {"filter without tiles", [](GbaForeignObjFocusTransform& t) { t.flags = 4; }, false},
        {"tile range past 1024", [](GbaForeignObjFocusTransform& t) { t.flags = 4; t.tile_first = 1000; t.tile_count = 25; }, false},
        {"zoom range past 1024", [](GbaForeignObjFocusTransform& t) {
             t.flags = 4; t.tile_count = 1; t.zoom_tile_first = 1023; t.zoom_tile_count = 2; }, false},
        {"tile fields unchecked without filter", [](GbaForeignObjFocusTransform& t) { t.tile_first = 5000; }, true},
        {"reserved0", [](GbaForeignObjFocusTransform& t) { t.reserved0 = 1; }, false},
        {"reserved1", [](GbaForeignObjFocusTransform& t) { t.reserved1 = 1; }, false},
        {"capture off with map x", [](GbaForeignObjFocusTransform& t) { t.capture_map_x = 1; }, false},
        {"capture enabled 2", [](GbaForeignObjFocusTransform& t) { t.capture_enabled = 2; }, false},
        {"capture ok", [](GbaForeignObjFocusTransform& t) {
             // Reaches three limits exactly: map columns 60 + 4 = 64, screen columns 200 + 40 =
             // 240 and a height of 160 rows.
             t.capture_enabled = 1; t.capture_layers = 1; t.capture_map_x = 60; t.capture_map_width = 4;
             t.capture_map_height = 64; t.capture_screen_x = 200; t.capture_screen_width = 40;
             t.capture_screen_height = 160; }, true},
        {"capture map too wide", [](GbaForeignObjFocusTransform& t) {
             // 60 + 5 = 65 runs one column past the map.
             t.capture_enabled = 1; t.capture_layers = 1; t.capture_map_x = 60; t.capture_map_width = 5;
             t.capture_map_height = 1; t.capture_screen_width = 1; t.capture_screen_height = 1; }, false},
        {"capture without layers", [](GbaForeignObjFocusTransform& t) {
             t.capture_enabled = 1; t.capture_map_width = 1; t.capture_map_height = 1;
             t.capture_screen_width = 1; t.capture_screen_height = 1; }, false},
        {"capture screen past 160", [](GbaForeignObjFocusTransform& t) {
             t.capture_enabled = 1; t.capture_layers = 2; t.capture_map_width = 1; t.capture_map_height = 1;
             // 100 + 61 = 161 runs one row past the screen.
             t.capture_screen_y = 100; t.capture_screen_width = 1; t.capture_screen_height = 61; }, false},
    };
    EXPECT_FALSE(gba::valid_foreign_obj_focus(nullptr));
    for (const Case& c : cases) {
        GbaForeignObjFocusTransform t = focus();
        c.edit(t);
        EXPECT_EQ(gba::valid_foreign_obj_focus(&t), c.valid) << c.what;
    }
}

TEST(ObjFocusApply, MovesNearSpritesAboutTheSourcePoint) {
    GbaForeignObjFocusTransform t = focus();
    Published pub(&t);
    // The centre of this 8 x 8 sprite is (114, 74), 6 away from the source point on both axes. The
    // call writes the new position through the pointers, so the tests set x and y again before a
    // case that depends on them.
    int x = 110, y = 70;
    auto r = gba::apply_foreign_obj_focus(&x, &y, 8, 8, 0, true, 0);
    EXPECT_EQ(r.status, gba::kObjFocusMoved);
    EXPECT_EQ(r.zoom, 256);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 30);

    // The centre (14, 14) is far outside the rectangle, so the coordinates must come back
    // unchanged.
    x = 10, y = 10;
    r = gba::apply_foreign_obj_focus(&x, &y, 8, 8, 0, true, 0);
    EXPECT_EQ(r.status, gba::kObjFocusKeep);
    EXPECT_EQ(x, 10);

    // Centre inside, origin outside: moved unless flag 0x02 asks for the origin.
    x = 100, y = 60;
    // The centre (108, 68) is 12 from the source point on both axes, within 16, while the origin
    // (100, 60) is 20 away.
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 16, 16, 0, true, 0).status, gba::kObjFocusMoved);
    t.flags = 0x02;
    x = 100, y = 60;
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 16, 16, 0, true, 0).status, gba::kObjFocusKeep);

    // Bad arguments keep the sprite.
    EXPECT_EQ(gba::apply_foreign_obj_focus(nullptr, &y, 8, 8, 0, true, 0).status, gba::kObjFocusKeep);
    // A sprite without width is refused before its position is considered.
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 0, 8, 0, true, 0).status, gba::kObjFocusKeep);

    // An invalid record is ignored.
    t.version = 8;
    x = 110, y = 70;
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 0, true, 0).status, gba::kObjFocusKeep);
}

TEST(ObjFocusApply, ZoomRoundingAndTileRanges) {
    GbaForeignObjFocusTransform t = focus();
    // With the target equal to the source there is no shift, so a change of position comes from
    // the zoom alone.
    t.target_x = 120;
    t.target_y = 80;
    t.flags = 0x04;
    t.tile_first = 500;
    t.tile_count = 10;
    t.zoom_tile_first = 40;
    t.zoom_tile_count = 4;
    t.zoom = 128;
    Published pub(&t);

    int x = 136, y = 96;
    // Tile 41 is in the zoom range 40 to 43, though not in 500 to 509. The offset of 16 from the
    // source point is halved to 8, giving (128, 88). The sprite's centre is 24 away, beyond the
    // half sizes of 16, so a matching tile is moved without regard to the rectangle.
    auto r = gba::apply_foreign_obj_focus(&x, &y, 16, 16, 41, true, 0);
    EXPECT_EQ(r.status, gba::kObjFocusMoved);
    EXPECT_EQ(r.zoom, 128);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 88);
    x = 136, y = 96;  // affine: no zoom allowed
    // The sixth argument says whether zoom is allowed. At full size and with no shift the position
    // stays at 136.
    r = gba::apply_foreign_obj_focus(&x, &y, 16, 16, 41, false, 0);
    EXPECT_EQ(r.zoom, 256);
    EXPECT_EQ(x, 136);

    // Halves round away from zero: -1 x 128 -> -128 -> -1.
    x = 119, y = 81;
    gba::apply_foreign_obj_focus(&x, &y, 8, 8, 505, true, 0);
    EXPECT_EQ(x, 119);
    EXPECT_EQ(y, 81);

    // Outside both ranges with flag 0x10: hidden inside the rectangle, kept outside.
    t.flags = 0x14;
    x = 118, y = 78;
    // Tile 7 is in neither range. The centre (122, 82) is 2 from the source point, hence inside.
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 7, true, 0).status, gba::kObjFocusHide);
    x = 0, y = 0;
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 7, true, 0).status, gba::kObjFocusKeep);
    // Flag 0x08 hides only large filtered-out sprites.
    t.flags = 0x0C;
    x = 118, y = 78;
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 7, true, 0).status, gba::kObjFocusKeep);
    // At 32 x 8 the centre is (134, 82), still inside the rectangle, so size is what separates
    // this case from the 8 x 8 one.
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 32, 8, 7, true, 0).status, gba::kObjFocusHide);

    // Flag 0x24 with empty keep masks hides every filtered-out sprite anywhere;
    // a mask bit keeps its entry.
    t.flags = 0x24;
    // The far corner shows that flag 0x20 does not look at the rectangle.
    x = 0, y = 0;
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 7, true, 3).status, gba::kObjFocusHide);
    // The two masks cover the 128 sprite entries: low holds 0 to 63 and high holds 64 to 127. Bit
    // 63 of high is therefore entry 127, and entry 126 remains hidden.
    t.keep_mask_low = u64{1} << 3;
    t.keep_mask_high = u64{1} << 63;
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 7, true, 3).status, gba::kObjFocusKeep);
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 7, true, 127).status, gba::kObjFocusKeep);
    EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 7, true, 126).status, gba::kObjFocusHide);
}

TEST(ObjFocusApply, CompositorDrawsZoomedAndHiddenSprites) {
    Video v;
    v.hide_all_sprites();
    v.bg_color(0, bgr(1, 1, 1));
    v.obj_color(1, bgr(31, 0, 0));
    for (unsigned t = 40; t < 48; ++t) v.obj_tile4(t, 1);
    // Sprites on with one-dimensional tile mapping and no backgrounds. The 16 x 16 sprite then
    // uses tiles 40 to 43, exactly the zoom range set below.
    v.reg(0x00, 0x1040);
    v.sprite(0, 96, 0x4000 | 136, 40);  // 16x16 at (136, 96)

    GbaForeignObjFocusTransform t = focus();
    t.target_x = 120;
    t.target_y = 80;
    t.flags = 0x04;
    // Flag 0x04 needs a nonzero count for the record to be valid. Tile 0, the only one in this
    // range, is not used by the sprite.
    t.tile_count = 1;
    t.zoom_tile_first = 40;
    t.zoom_tile_count = 4;
    t.zoom = 128;
    Published pub(&t);
    // Moved to (128, 88) and drawn 8x8.
    auto row = v.line(88);
    EXPECT_EQ(at(row, 127), rgb5(1, 1, 1));
    EXPECT_EQ(at(row, 128), rgb5(31, 0, 0));
    EXPECT_EQ(at(row, 135), rgb5(31, 0, 0));
    EXPECT_EQ(at(row, 136), rgb5(1, 1, 1));
    EXPECT_EQ(at(v.line(95), 130), rgb5(31, 0, 0));
    EXPECT_EQ(at(v.line(96), 130), rgb5(1, 1, 1));

    // A record made invalid later is ignored: the sprite is where the game put it.
    t.zoom = 100;
    EXPECT_EQ(at(v.line(96), 136), rgb5(31, 0, 0));
    EXPECT_EQ(at(v.line(88), 128), rgb5(1, 1, 1));

    // Hidden by flag 0x24 with no keep bits.
    t.zoom = 0;
    t.zoom_tile_count = 0;
    t.tile_first = 900;
    t.flags = 0x24;
    EXPECT_EQ(at(v.line(96), 136), rgb5(1, 1, 1));
}

TEST(ObjWindowMask, MarksOpaqueTexelsOfWindowSpritesOnly) {
    Video v;
    v.hide_all_sprites();
    // Tile 2: columns 0..3 opaque on every row.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 4; ++x) v.tile4_pixel(0x10000, 2, x, y, 3);
    v.sprite(0, 0x0800 | 10, 0x1FC, 2);  // window sprite at x = -4
    v.sprite(1, 0x0400 | 10, 50, 2);     // semi-transparent: never marks
    v.sprite(2, 0x0000 | 10, 60, 2);     // normal: never marks
    bool mask[240] = {};
    gba::mark_obj_window_scanline(mask, 12, 0x0000, v.vram.data(), v.oam.data());
    // x = -4 covers columns 0..3 with texels 4..7, which are transparent.
    for (unsigned x = 0; x < 240; ++x) EXPECT_FALSE(mask[x]) << x;

    v.sprite(0, 0x0800 | 10, 0x1FC | 0x1000, 2);  // hflip: texels 7..0 -> opaque 3..0 at columns 0..3
    gba::mark_obj_window_scanline(mask, 12, 0x0000, v.vram.data(), v.oam.data());
    for (unsigned x = 0; x < 240; ++x) EXPECT_EQ(mask[x], x < 4) << x;

    // In the bitmap modes a window sprite below tile 512 marks nothing.
    bool bitmap_mask[240] = {};
    // In these modes the bitmap takes up the memory of sprite tiles 0 to 511, so tile 2 is not
    // available to sprites.
    for (u16 mode : {u16{3}, u16{4}, u16{5}}) {
        gba::mark_obj_window_scanline(bitmap_mask, 12, mode, v.vram.data(), v.oam.data());
        for (bool b : bitmap_mask) ASSERT_FALSE(b);
    }
    // Lines outside the sprite mark nothing; entries are only ever set.
    bool other[240] = {};
    // Set beforehand to show that the call does not clear the mask; a caller starting a new line
    // has to do that.
    other[200] = true;
    gba::mark_obj_window_scanline(other, 30, 0, v.vram.data(), v.oam.data());
    for (unsigned x = 0; x < 240; ++x) EXPECT_EQ(other[x], x == 200);
}

}  // namespace
