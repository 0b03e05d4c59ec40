// The tuned compositors against a frozen copy of the compositors as they stood
// before tuning (tests/machine/ppu/frozen): every fixture and every fuzzed
// register state must give the same bytes, on the native line, the wide view
// and the layer split.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_sprite_lines.h"
#include "machine/ppu/gba_ui_layers.h"
#include "machine/ppu/gba_wide_compositor.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "tests/machine/ppu/frozen/scanline_compositor.h"
#include "tests/machine/ppu/frozen/wide_compositor.h"
#include "tests/machine/ppu/busy_scene.h"
#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using namespace ppu_test;
namespace fp = gba::foreign_presentation_internal;

constexpr int kFuzzRounds = 3000;

// Every OAM entry drawn from the whole attribute space, some hidden.
void random_oam(Video& v, Rng& r) {
    for (unsigned i = 0; i < 128; ++i) {
        u16 a0 = static_cast<u16>(r.next());
        if (r.chance(25)) a0 = static_cast<u16>((a0 & ~0x0300u) | 0x0200);  // hidden
        const u16 a1 = static_cast<u16>(r.next());
        const u16 a2 = static_cast<u16>(r.next());
        v.sprite(i, a0, a1, a2);
        // Affine parameters near the identity, sometimes anything.
        const u16 p = r.chance(80) ? static_cast<u16>(static_cast<i16>(r.below(512)) - 256) : static_cast<u16>(r.next());
        Video::put16(v.oam, i * 8 + 6, p);
    }
}

struct IdentityFrame {
    std::vector<u8> live, frozen;
};

// Lines first .. end - 1 of the native picture from both compositors.
void render_native_into(IdentityFrame& f, const Video& v, unsigned first, unsigned end) {
    for (unsigned l = first; l < end; ++l) {
        gba::render_scanline_impl<false, false, false>(f.live.data(), l, v.dispcnt(), v.io.data(), v.vram.data(),
                                                       v.oam.data(), v.palette.data());
        gba::frozen::render_scanline_impl<false, false, false>(f.frozen.data(), l, v.dispcnt(), v.io.data(),
                                                               v.vram.data(), v.oam.data(), v.palette.data());
    }
}

IdentityFrame render_native(const Video& v) {
    IdentityFrame f{std::vector<u8>(720 * 160, 0x11), std::vector<u8>(720 * 160, 0x11)};
    render_native_into(f, v, 0, 160);
    return f;
}

// Every row of a widened view (margins on all four sides) from both.
IdentityFrame render_wide(const Video& v, unsigned width, unsigned left, unsigned top, unsigned bottom) {
    const size_t bytes = size_t{width} * (160 + top + bottom) * 3;
    IdentityFrame f{std::vector<u8>(bytes, 0x11), std::vector<u8>(bytes, 0x11)};
    for (int l = -static_cast<int>(top); l < 160 + static_cast<int>(bottom); ++l) {
        gba::render_scanline_wide_impl<false>(f.live.data(), l, v.dispcnt(), v.io.data(), v.vram.data(),
                                              v.oam.data(), v.palette.data(), width, left, top, nullptr, nullptr);
        gba::frozen::render_scanline_wide_impl<false>(f.frozen.data(), l, v.dispcnt(), v.io.data(), v.vram.data(),
                                                      v.oam.data(), v.palette.data(), width, left, top, nullptr,
                                                      nullptr);
    }
    return f;
}

// Empty when equal, else where the first difference lies; bytes from `begin`
// to `end` (all when end is 0).
std::string first_difference(const IdentityFrame& f, unsigned width, size_t begin = 0, size_t end = 0) {
    if (end == 0) end = f.live.size();
    for (size_t i = begin; i < end; ++i) {
        if (f.live[i] == f.frozen[i]) continue;
        const size_t px = i / 3;
        return "row " + std::to_string(px / width) + " column " + std::to_string(px % width) + ": " +
               std::to_string(f.live[i]) + " instead of " + std::to_string(f.frozen[i]);
    }
    return {};
}

// The layer split of every line through both compositors, all columns.
std::string split_difference(const Video& v, u8 layer_mask, u32 seed) {
    Rng r{seed};
    gba::GbaUiLayerJob job;
    job.layer_mask = layer_mask;
    for (bool& b : job.obj_selected) b = r.chance(30);
    bool columns[240];
    for (bool& c : columns) c = r.chance(90);
    std::vector<u8> planes[2][3];
    gba::GbaUiLayerOutput out[2];
    for (int i = 0; i < 2; ++i) {
        planes[i][0].assign(240 * 160 * 3, 0x22);
        planes[i][1].assign(240 * 160 * 3, 0x22);
        planes[i][2].assign(240 * 160, 0x22);
        out[i] = {planes[i][0].data(), planes[i][0].size(), planes[i][1].data(), planes[i][1].size(),
                  planes[i][2].data(), planes[i][2].size()};
    }
    for (unsigned l = 0; l < 160; ++l) {
        gba::render_scanline_impl<false, true, true>(nullptr, l, v.dispcnt(), v.io.data(), v.vram.data(),
                                                     v.oam.data(), v.palette.data(), &job, &out[0], columns);
        gba::frozen::render_scanline_impl<false, true, true>(nullptr, l, v.dispcnt(), v.io.data(), v.vram.data(),
                                                             v.oam.data(), v.palette.data(), &job, &out[1],
                                                             columns);
    }
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < planes[0][p].size(); ++i)
            if (planes[0][p][i] != planes[1][p][i])
                return "plane " + std::to_string(p) + " byte " + std::to_string(i);
    return {};
}

struct Fixture {
    const char* name;
    std::function<void(Video&)> setup;
};

// A line where nothing takes an effect, so that only each column's top
// candidate shows: no effect mode, no semi-transparent sprite, and a palette
// that holds every value of every channel, half the colours with bit 15 set.
void without_effects(Video& v) {
    v.reg(0x00, 0x1F40);
    v.reg(0x50, 0x0000);
    for (unsigned i = 0; i < 512; ++i)
        Video::put16(v.palette, i * 2,
                     static_cast<u16>((i & 31) | (((i * 7) & 31) << 5) | (((i * 13 + 3) & 31) << 10) |
                                      ((i & 1) << 15)));
    for (unsigned i = 0; i < 128; ++i)
        Video::put16(v.oam, i * 8, static_cast<u16>((v.oam[i * 8] | (v.oam[i * 8 + 1] << 8)) & ~0x0400u));
}

const Fixture kFixtures[] = {
    {"mode 0, four text layers", [](Video& v) { v.reg(0x00, 0x0F00); }},
    {"mode 0, layers and sprites, 1D mapping", [](Video& v) { v.reg(0x00, 0x1F40); }},
    {"mode 0, sprites only, 2D mapping", [](Video& v) { v.reg(0x00, 0x1000); }},
    {"mode 1, affine BG2 with wrap under two text layers",
     [](Video& v) {
         v.reg(0x00, 0x1741);
         v.reg(0x0C, 0x6881);
         v.reg(0x20, 0x00F0);
         v.reg(0x22, 0x0030);
         v.reg(0x24, static_cast<u16>(-0x20));
         v.reg(0x26, 0x0110);
         v.reg32(0x28, 0x0FFFF000);
         v.reg32(0x2C, 0x00001234);
     }},
    {"mode 2, two affine layers, one wrapping, one clipped",
     [](Video& v) {
         v.reg(0x00, 0x1C02);
         v.reg(0x0C, 0xE882);
         v.reg(0x0E, 0x4A01);
         v.reg(0x20, 0x0180);
         v.reg(0x24, 0x0040);
         v.reg32(0x28, 0x0FFFFF00);  // X0 = -1.0
         v.reg(0x30, static_cast<u16>(-0x100));
         v.reg(0x36, static_cast<u16>(-0x0C0));
         v.reg32(0x38, 0x00004000);
     }},
    {"mode 3, rotated bitmap and sprites from tile 512",
     [](Video& v) {
         v.reg(0x00, 0x1403);
         v.reg(0x20, 0x00E0);
         v.reg(0x22, 0x0020);
         v.reg(0x24, static_cast<u16>(-0x10));
         v.reg32(0x28, 0x00000800);
     }},
    {"mode 4, second page", [](Video& v) { v.reg(0x00, 0x1414); }},
    {"mode 5, scaled bitmap off its edges",
     [](Video& v) {
         v.reg(0x00, 0x1415);
         v.reg(0x20, 0x00C0);
         v.reg(0x26, 0x00C0);
         v.reg32(0x28, 0x0FFFF000);
     }},
    {"modes 6 and 7 draw only sprites and the backdrop", [](Video& v) { v.reg(0x00, 0x1F46); }},
    {"WIN0 only",
     [](Video& v) {
         v.reg(0x00, 0x3F40);
         v.reg(0x40, 0x1E90);
         v.reg(0x44, 0x2070);
         v.reg(0x48, 0x0035);
         v.reg(0x4A, 0x000A);
     }},
    {"WIN0 over WIN1, inverted edges",
     [](Video& v) {
         v.reg(0x00, 0x7F40);
         v.reg(0x40, 0x6432);  // left 100 > right 50: to the edge
         v.reg(0x42, 0x10C8);
         v.reg(0x44, 0x6428);  // top 100 > bottom 40: to the last line
         v.reg(0x46, 0x00A0);
         v.reg(0x48, 0x1B26);
         v.reg(0x4A, 0x0031);
         v.reg(0x50, 0x3F5F);
         v.reg(0x52, 0x0808);
     }},
    {"OBJ window with WIN0 and effects outside",
     [](Video& v) {
         v.reg(0x00, 0xBF40);
         for (unsigned i = 0; i < 128; i += 3)
             Video::put16(v.oam, i * 8, static_cast<u16>((v.oam[i * 8] | (v.oam[i * 8 + 1] << 8)) | 0x0800));
         v.reg(0x40, 0x2080);
         v.reg(0x44, 0x1090);
         v.reg(0x48, 0x0013);
         v.reg(0x4A, 0x2C33);
         v.reg(0x50, 0x00FF);
         v.reg(0x54, 0x000B);
     }},
    {"alpha blend of every layer over every layer",
     [](Video& v) {
         v.reg(0x00, 0x1F40);
         v.reg(0x50, 0x3F7F);
         v.reg(0x52, 0x0B07);
     }},
    {"brightness up on backgrounds and backdrop",
     [](Video& v) {
         v.reg(0x00, 0x1F40);
         v.reg(0x50, 0x00AF);
         v.reg(0x54, 0x0009);
     }},
    {"brightness down, sprites as first target, colours with bit 15",
     [](Video& v) {
         v.reg(0x00, 0x1F40);
         for (unsigned i = 0; i < 512; i += 2) v.palette[i * 2 + 1] |= 0x80;
         v.reg(0x50, 0x00F0);
         v.reg(0x54, 0x0013);
     }},
    {"no effect anywhere: every channel value, colours with bit 15, no semi-transparent sprite",
     [](Video& v) { without_effects(v); }},
    {"no effect anywhere, under WIN0 and WIN1 that keep layers and sprites out of some columns",
     [](Video& v) {
         without_effects(v);
         v.reg(0x00, 0x7F40);
         v.reg(0x40, 0x1E93);  // odd edges: windows change inside a tile row
         v.reg(0x42, 0x45B7);
         v.reg(0x44, 0x2070);
         v.reg(0x46, 0x00A0);
         v.reg(0x48, 0x1A15);
         v.reg(0x4A, 0x000E);
     }},
    {"sprite priorities over layers of every priority",
     [](Video& v) {
         v.reg(0x00, 0x1F00);
         for (unsigned n = 0; n < 4; ++n) v.reg(0x08 + 2 * n, static_cast<u16>((v.io[0x08 + 2 * n] & ~3u) | (n & 1)));
     }},
    {"mosaic on backgrounds and sprites",
     [](Video& v) {
         v.reg(0x00, 0x1F40);
         for (unsigned n = 0; n < 4; n += 2) v.reg(0x08 + 2 * n, static_cast<u16>(v.io[0x08 + 2 * n] | 0x40 | (v.io[0x09 + 2 * n] << 8)));
         for (unsigned i = 0; i < 128; i += 2)
             Video::put16(v.oam, i * 8, static_cast<u16>((v.oam[i * 8] | (v.oam[i * 8 + 1] << 8)) | 0x1000));
         v.reg(0x4C, 0x5024);  // sprites one column across: that rule changed since (see the mosaic tests)
     }},
    {"mosaic on affine layers",
     [](Video& v) {
         v.reg(0x00, 0x1C02);
         v.reg(0x0C, 0x68C2);
         v.reg(0x0E, 0xA841);
         v.reg(0x20, 0x00B0);
         v.reg(0x22, 0x0011);
         v.reg(0x4C, 0x0073);
     }},
    {"affine sprites, double size, wrapping round the screen edges",
     [](Video& v) {
         v.reg(0x00, 0x1040);
         for (unsigned i = 0; i < 128; ++i) {
             const u16 a0 = static_cast<u16>(((i * 37) % 256) | 0x0100 | (i % 2 ? 0x0200 : 0) | ((i % 3) << 14));
             const u16 a1 = static_cast<u16>(((i * 53) % 512) | ((i % 32) << 9) | ((i % 4) << 14));
             v.sprite(i, a0, a1, static_cast<u16>(i * 8));
         }
     }},
    {"forced blank", [](Video& v) { v.reg(0x00, 0x1FC0); }},
};

TEST(CompositorIdentity, FixturesGiveTheBytesOfTheUntunedCompositor) {
    for (const Fixture& fx : kFixtures) {
        Video v = busy_scene(0xC0FFEE);
        fx.setup(v);
        EXPECT_EQ(first_difference(render_native(v), 240), "") << fx.name;
        EXPECT_EQ(first_difference(render_wide(v, 300, 24, 4, 4), 300), "") << fx.name << " (wide view)";
    }
}

TEST(CompositorIdentity, LayerSplitGivesTheBytesOfTheUntunedCompositor) {
    const u8 masks[] = {0x00, 0x01, 0x10, 0x1E, 0x1F};
    for (u8 mask : masks) {
        Video v = busy_scene(0xBEEF + mask);
        v.reg(0x00, static_cast<u16>(mask & 1 ? 0x1E40 : 0x1F00));
        v.reg(0x50, 0x3F5F);
        v.reg(0x52, 0x0A06);
        EXPECT_EQ(split_difference(v, mask, mask), "") << "mask " << int(mask);
    }
}

TEST(CompositorIdentity, PublishedFocusRecordAndOverlayGiveTheSameBytes) {
    GbaForeignObjFocusTransform focus{};
    focus.version = 9;
    focus.source_x = 120;
    focus.source_y = 80;
    focus.target_x = 100;
    focus.target_y = 70;
    focus.half_width = 60;
    focus.half_height = 50;
    focus.flags = 0x0C;
    focus.tile_first = 0;
    focus.tile_count = 600;
    focus.zoom = 160;
    focus.capture_layers = 0x3;
    focus.capture_enabled = 1;
    focus.capture_map_x = 2;
    focus.capture_map_y = 1;
    focus.capture_map_width = 20;
    focus.capture_map_height = 30;
    focus.capture_screen_x = 10;
    focus.capture_screen_y = 5;
    focus.capture_screen_width = 200;
    focus.capture_screen_height = 120;
    std::vector<u16> background(240 * 160);
    for (size_t i = 0; i < background.size(); ++i) background[i] = static_cast<u16>(i * 2654435761u >> 7);
    u16 colors[16 * 16];
    u8 alpha[16 * 16];
    for (unsigned i = 0; i < 256; ++i) {
        colors[i] = static_cast<u16>(i * 977);
        alpha[i] = static_cast<u8>(i % 19);
    }
    const GbaForeignScreenOverlay overlay{1, colors, alpha, 230, 150, 16, 16, 16, 0, 0};

    Video v = busy_scene(77);
    v.reg(0x00, 0x1F40);
    v.reg(0x50, 0x3F5F);
    v.reg(0x52, 0x0A06);
    fp::set_obj_focus(&focus);
    EXPECT_EQ(first_difference(render_native(v), 240), "") << "focus";
    EXPECT_EQ(first_difference(render_wide(v, 280, 20, 0, 0), 280), "") << "focus, wide";
    fp::set_background(background.data());
    EXPECT_EQ(first_difference(render_native(v), 240), "") << "focus and background with capture";
    fp::clear();
    fp::set_screen_overlay(&overlay);
    EXPECT_EQ(first_difference(render_native(v), 240), "") << "overlay";
    EXPECT_EQ(first_difference(render_wide(v, 280, 20, 0, 0), 280), "") << "overlay, wide";
    fp::clear();
}

// Hooks of the widened view that act on the margins only, and two that move
// sprites into the native columns, over the busy scene with margins on all
// four sides.
const Fixture kMarginHooks[] = {
    {"tile-map hook: entries of its own left, VRAM's right, none on some lines",
     [](Video&) {
         g_ws_tilemap_provider = [](unsigned layer, int x, int line, u16* entry) {
             if (line % 5 == 3) return 0;
             if (x >= 240) return 2;
             *entry = static_cast<u16>((x * 7 + line * 3 + static_cast<int>(layer)) & 0xF5FF);
             return 1;
         };
     }},
    {"tile-map hook with authored margin lines",
     [](Video&) {
         g_ws_tilemap_provider = [](unsigned, int, int, u16*) { return 2; };
         g_ws_authored_margin_layers = 1;
     }},
    {"tile-map hook under WIN0: margins black",
     [](Video& v) {
         g_ws_tilemap_provider = [](unsigned, int, int, u16*) { return 2; };
         v.reg(0x00, 0x3F40);
         v.reg(0x40, 0x28C8);
         v.reg(0x44, 0x10A0);
         v.reg(0x48, 0x003F);
         v.reg(0x4A, 0x0015);
     }},
    {"pillarbox on the left, sprites clipped to the native columns",
     [](Video&) {
         g_ws_pillarbox_left = 1;
         g_ws_obj_native_clip = 1;
     }},
    {"margin sprites from the provider",
     [](Video& v) {
         v.reg(0x50, 0x3F5F);
         v.reg(0x52, 0x0A06);
         g_ws_obj_margin_provider = [](int line, int* start_x, int* count) -> const u8* {
             static u8 records[320 * sizeof(WsObjMarginRecord)];
             for (int i = 0; i < 320; ++i) {
                 const WsObjMarginRecord r{static_cast<i16>((i + line) % 9 == 0 ? -1 : (i * 977 + line) & 0x7FFF),
                                           static_cast<u8>(i % 4), static_cast<u8>(i), static_cast<u8>(i % 3 == 0)};
                 std::memcpy(records + i * sizeof r, &r, sizeof r);
             }
             *start_x = -40;
             *count = 320;
             return records;
         };
     }},
    {"sprites moved and repeated every 240 columns",
     [](Video&) {
         g_ws_obj_x_provider = [](int raw_x, int* x) {
             *x = raw_x - 300;
             return raw_x >= 400 ? 1 : 0;
         };
         g_ws_obj_x_period_provider = [](unsigned index, u16, u16, u16) { return index % 3 == 0 ? 240 : 0; };
     }},
};

TEST(CompositorIdentity, MarginHooksGiveTheBytesOfTheUntunedCompositor) {
    for (const Fixture& fx : kMarginHooks) {
        reset_wide_hooks();
        Video v = busy_scene(0xFACADE);
        v.reg(0x00, 0x1F40);
        fx.setup(v);
        EXPECT_EQ(first_difference(render_wide(v, 296, 32, 6, 6), 296), "") << fx.name;
    }
    reset_wide_hooks();
}

// Frames composed through a sprite table kept from line to line, as the
// picture processor composes them, while OAM and the display mode change
// between frames, once in a frame, or on every line of it.
TEST(CompositorIdentity, SpriteTableFollowsEveryChangeOfOamAndMode) {
    struct Change {
        const char* name;
        std::function<bool(unsigned frame, unsigned line)> when;  // change OAM before this line
    };
    const Change changes[] = {
        {"never", [](unsigned, unsigned) { return false; }},
        {"before every frame", [](unsigned, unsigned line) { return line == 0; }},
        {"once in the middle of each frame", [](unsigned frame, unsigned line) { return line == 40 + 30 * frame; }},
        {"on every line", [](unsigned, unsigned) { return true; }},
        {"on every fifth line", [](unsigned, unsigned line) { return line % 5 == 2; }},
    };
    for (const Change& ch : changes) {
        Rng r{0x5EED};
        Video v = busy_scene(0xD15C0);
        v.reg(0x00, 0x1F40);
        v.reg(0x50, 0x3F5F);
        v.reg(0x52, 0x0A06);
        gba::GbaSpriteLines table;
        std::vector<u8> live(720), frozen(720);
        for (unsigned frame = 0; frame < 4; ++frame) {
            // The third frame switches to bitmap mode 3, where tiles below
            // 512 are not drawn.
            v.reg(0x00, frame == 2 ? 0x1403 : 0x1F40);
            for (unsigned line = 0; line < 160; ++line) {
                if (ch.when(frame, line)) {
                    const unsigned i = r.below(128);
                    Video::put16(v.oam, i * 8 + 2 * r.below(4), static_cast<u16>(r.next()));
                }
                gba::render_native_row(live.data(), line, v.dispcnt(), v.io.data(), v.vram.data(), v.oam.data(),
                                       v.palette.data(), &table);
                gba::frozen::render_native_row(frozen.data(), line, v.dispcnt(), v.io.data(), v.vram.data(),
                                               v.oam.data(), v.palette.data());
                ASSERT_EQ(live, frozen) << ch.name << ", frame " << frame << ", line " << line;
            }
        }
    }
}

// Registers drawn at random over the whole space, on four kinds of VRAM, a
// new OAM and palette every round; each round composes a handful of lines.
TEST(CompositorIdentity, RandomRegistersGiveTheBytesOfTheUntunedCompositor) {
    Rng r{20240611};
    Video bank[4];
    const unsigned opacity[4] = {95, 60, 25, 3};
    for (int i = 0; i < 4; ++i) fill_memories(bank[i], r, opacity[i]);

    IdentityFrame native{std::vector<u8>(720 * 160, 0x11), std::vector<u8>(720 * 160, 0x11)};
    int failures = 0;
    for (int round = 0; round < kFuzzRounds && failures < 5; ++round) {
        Video& v = bank[r.below(4)];
        random_oam(v, r);
        for (unsigned i = 0; i < 64; ++i) Video::put16(v.palette, r.below(512) * 2, static_cast<u16>(r.next()));
        for (unsigned off = 0; off < 0x60; off += 2) v.reg(off, static_cast<u16>(r.next()));
        u16 dispcnt = static_cast<u16>(r.next());
        if (r.chance(70)) dispcnt &= static_cast<u16>(~0x80u);  // mostly not blanked
        if (r.chance(50)) dispcnt = static_cast<u16>((dispcnt & ~7u) | r.below(3));
        v.reg(0x00, dispcnt);
        if (r.chance(50)) {  // tame affine steps, the kind games use
            for (unsigned base : {0x20u, 0x30u})
                for (unsigned k = 0; k < 4; ++k)
                    v.reg(base + 2 * k, static_cast<u16>(static_cast<i16>(r.below(768)) - 384));
        }
        if (r.chance(30)) v.reg(0x4C, 0);  // no mosaic
        // Sprites across in blocks of one: their horizontal mosaic works on
        // the line's sprite pixels since, which the mosaic tests cover.
        v.reg(0x4C, static_cast<u16>((v.io[0x4C] | v.io[0x4D] << 8) & ~0x0F00u));
        const unsigned first = r.below(156);
        const unsigned end = std::min(160u, first + 1 + r.below(8));
        render_native_into(native, v, first, end);
        const std::string d = first_difference(native, 240, first * 720, end * 720);
        if (!d.empty()) {
            ++failures;
            ADD_FAILURE() << "round " << round << " dispcnt " << std::hex << dispcnt << ": " << d;
        }
        if (round % 24 == 0) {
            const unsigned left = r.below(40), width = 240 + left + r.below(40);
            const std::string w = first_difference(render_wide(v, width, left, 0, 0), width);
            if (!w.empty()) {
                ++failures;
                ADD_FAILURE() << "round " << round << " (wide " << width << ") dispcnt " << std::hex << dispcnt
                              << ": " << w;
            }
        }
    }
}

}  // namespace
