/*
 * Draws one small scene through gba::render_ui_layers and checks its three outputs: the full
 * picture, the picture without the chosen layers and sprites, and a map of where BG0 is opaque.
 * UiScene owns the video memory and the output buffers, while its job and out members only hold
 * pointers and sizes, so a test can edit registers or the rectangle after construction and the
 * call sees the change. Buffers start as 0xAA, which lets the tests prove that refused jobs and
 * pixels outside the rectangle leave them untouched.
 */
#include "machine/ppu/gba_ui_layers.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/ppu/gba_foreign_presentation.h"
#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using namespace ppu_test;

// BG0 blue over BG1 green, one sprite (OAM 3) red at (0, 0).
struct UiScene : Video {
    // 115200 is 240 x 160 x 3 bytes for an RGB plane; the opacity map below has one byte per
    // pixel, 38400.
    std::vector<u8> full = std::vector<u8>(115200, 0xAA);
    std::vector<u8> without = std::vector<u8>(115200, 0xAA);
    std::vector<u8> opaque = std::vector<u8>(38400, 0xAA);
    gba::GbaUiLayerRect rect{0, 0, 16, 2};
    gba::GbaUiLayerJob job;
    gba::GbaUiLayerOutput out;

    UiScene() {
        hide_all_sprites();
        bg_color(0, bgr(0, 0, 0));
        bg_color(1, bgr(0, 0, 31));
        bg_color(2, bgr(0, 31, 0));
        solid_tile4(0, 1, 1);
        solid_tile4(0, 2, 2);
        fill_map(0x8000, 1);
        fill_map(0x8800, 2);
        map_entry(0x8000, 1, 0, 0);  // BG0 transparent over columns 8..15
        reg(0x08, 16 << 8);
        reg(0x0A, (17 << 8) | 1);
        obj_color(1, bgr(31, 0, 0));
        obj_tile4(0, 1);
        sprite(3, 0, 0, 0);
        reg(0x00, 0x1300);
        job.io = io.data();
        job.io_size = io.size();
        job.vram = vram.data();
        job.vram_size = vram.size();
        job.oam = oam.data();
        job.oam_size = oam.size();
        job.palette = palette.data();
        job.palette_size = palette.size();
        // Points into this object, so a copied UiScene would still draw from the original's
        // rectangle and buffers.
        job.rects = &rect;
        job.rect_count = 1;
        out = {full.data(), full.size(), without.data(), without.size(), opaque.data(), opaque.size()};
    }
};

TEST(UiLayers, SplitsMaskedLayersAndSelectedSpritesInsideTheRectangles) {
    UiScene s;
    s.job.layer_mask = 0x01;  // BG0 left out of the second plane
    s.job.obj_selected[3] = true;
    ASSERT_TRUE(gba::render_ui_layers(s.job, s.out));
    EXPECT_EQ(at(s.full.data(), 240, 0, 0), rgb5(31, 0, 0));
    EXPECT_EQ(at(s.full.data(), 240, 8, 0), rgb5(0, 31, 0));
    EXPECT_EQ(at(s.full.data(), 240, 0, 1), rgb5(31, 0, 0));
    EXPECT_EQ(at(s.without.data(), 240, 0, 0), rgb5(0, 31, 0));  // no BG0, no selected sprite
    EXPECT_EQ(at(s.without.data(), 240, 9, 1), rgb5(0, 31, 0));
    // The map describes BG0 itself: it is 1 here although the red sprite covers the pixel in the
    // full plane.
    EXPECT_EQ(s.opaque[0], 1);
    EXPECT_EQ(s.opaque[8], 0);
    EXPECT_EQ(s.opaque[240 + 15], 0);
    // Outside the rectangle nothing is written.
    EXPECT_EQ(s.full[16 * 3], 0xAA);
    EXPECT_EQ(s.full[2 * 720], 0xAA);
    EXPECT_EQ(s.opaque[16], 0xAA);
}

TEST(UiLayers, RefusesJobsItCannotDraw) {
    struct Case {
        const char* what;
        void (*edit)(UiScene&);
    };
    // Static storage lets the captureless lambda below name the array and still convert to a plain
    // function pointer.
    static u16 picture[240 * 160];
    const Case cases[] = {
        {"short io", [](UiScene& s) { s.job.io_size = 95; }},
        {"vram size", [](UiScene& s) { s.job.vram_size = 0x10000; }},
        {"null palette", [](UiScene& s) { s.job.palette = nullptr; }},
        {"too many rects", [](UiScene& s) { s.job.rect_count = 33; }},
        {"small plane", [](UiScene& s) { s.out.bg0_opaque_size = 38399; }},
        {"layer mask", [](UiScene& s) { s.job.layer_mask = 32; }},
        {"mode 1", [](UiScene& s) { s.reg(0x00, 0x1301); }},
        {"forced blank", [](UiScene& s) { s.reg(0x00, 0x1380); }},
        {"256-colour BG0", [](UiScene& s) { s.reg(0x08, (16 << 8) | 0x80); }},
        {"wide rect", [](UiScene& s) { s.rect.width = 241; }},
        {"selected OBJ-window sprite", [](UiScene& s) {
             s.job.check_obj_selection = true;
             s.job.obj_selected[3] = true;
             s.sprite(3, 0x0800, 0, 0); }},
        {"published background", [](UiScene&) { gba::foreign_presentation_internal::set_background(picture); }},
    };
    for (const Case& c : cases) {
        UiScene s;
        c.edit(s);
        EXPECT_FALSE(gba::render_ui_layers(s.job, s.out)) << c.what;
        EXPECT_EQ(s.full[0], 0xAA) << c.what;
        // The published background outlives the scene, so it is cleared after each case; left set,
        // it could make later jobs fail for the wrong reason.
        gba::foreign_presentation_internal::clear();
    }
}

}  // namespace
