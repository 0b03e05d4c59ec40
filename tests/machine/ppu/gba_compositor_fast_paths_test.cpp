// The picture shortcuts (lines of the backdrop alone and their kept colours,
// the latch by buffer swap, the reference points only stepped on lines that
// show no affine layer, the affine layers' 32-bit walk) switched on and off over the same scenes:
// every latched frame, every snapshot and every line must be the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "machine/ppu/gba_ppu.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "tests/machine/ppu/busy_scene.h"
#include "tests/machine/ppu/ppu_fixture.h"
#include "tests/machine/snapshot_bytes.h"

namespace {

using namespace ppu_test;
using gba::CompositorFastPaths;

constexpr CompositorFastPaths kAllOff{false, false, false, false, false};

struct FastPathsScope {
    CompositorFastPaths saved = gba::compositor_fast_paths();
    explicit FastPathsScope(const CompositorFastPaths& p) { gba::set_compositor_fast_paths(p); }
    ~FastPathsScope() { gba::set_compositor_fast_paths(saved); }
};

// The busy scene with every sprite moved to start on lines 40 to 79, so
// that the lines above hold no sprite.
Video scene_base() {
    Video v = busy_scene(0xA11CE);
    for (unsigned i = 0; i < 128; ++i) v.oam[i * 8] = static_cast<u8>(40 + v.oam[i * 8] % 40);
    return v;
}

// Turns every sprite into an OBJ-window sprite: they shape the window but
// are never drawn.
void obj_window_sprites_only(Video& v) {
    for (unsigned i = 0; i < 128; ++i) v.oam[i * 8 + 1] = static_cast<u8>((v.oam[i * 8 + 1] & 0xF3) | 0x08);
}

struct Scene {
    const char* name;
    std::function<void(Video&)> setup;
    // Called before each line (may change registers mid-frame); may be empty.
    std::function<void(Video&, unsigned frame, unsigned line)> per_line;
    u32 margins = 0;  // left and right margins of the view
    // Register writes the picture processor is told of, before each line; may be empty.
    std::function<void(gba::GbaPpu&, Video&, unsigned frame, unsigned line)> cpu_writes = {};
};

// BG2 and BG3 in mode 2 with every affine parameter set, the reference
// points far from the origin.
void affine_layers(Video& v) {
    v.reg(0x0C, 0xE882);
    v.reg(0x0E, 0x4A01);
    v.reg(0x20, 0x00F0);
    v.reg(0x22, 0x0031);
    v.reg(0x24, 0xFFE9);
    v.reg(0x26, 0x0107);
    v.reg32(0x28, 0x00001234);
    v.reg32(0x2C, 0x0FFFF800);
    v.reg(0x30, 0x0110);
    v.reg(0x32, 0xFFD3);
    v.reg(0x34, 0x0021);
    v.reg(0x36, 0x00E0);
    v.reg32(0x38, 0x0FFFE400);
    v.reg32(0x3C, 0x00000C80);
}

const Scene kScenes[] = {
    {"mode 0, layers and sprites", [](Video& v) { v.reg(0x00, 0x1F40); }, {}},
    {"mode 1, affine BG2 under text layers", [](Video& v) {
         v.reg(0x00, 0x1741);
         v.reg(0x0C, 0x6881);
         v.reg(0x20, 0x00F0);
         v.reg(0x22, 0x0030);
     }, {}},
    {"mode 2, two affine layers", [](Video& v) {
         v.reg(0x00, 0x1C02);
         v.reg(0x0C, 0xE882);
         v.reg(0x0E, 0x4A01);
     }, {}},
    {"mode 2, mosaic on both affine layers (down only, then both ways) inside WIN0", [](Video& v) {
         affine_layers(v);
         v.reg(0x00, 0x3C02);
         v.reg(0x0C, 0xE8C2);
         v.reg(0x0E, 0x4A41);
         v.reg(0x40, 0x1CB4);
         v.reg(0x44, 0x0890);
         v.reg(0x48, 0x003C);
         v.reg(0x4A, 0x0018);
     }, [](Video& v, unsigned, unsigned line) { v.reg(0x4C, line < 80 ? 0x0030 : 0x0023); }},
    {"mode 3 bitmap with sprites", [](Video& v) { v.reg(0x00, 0x1403); }, {}},
    {"mode 4, second page", [](Video& v) { v.reg(0x00, 0x1414); }, {}},
    {"mode 5, scaled", [](Video& v) {
         v.reg(0x00, 0x1415);
         v.reg(0x20, 0x00C0);
         v.reg(0x26, 0x00C0);
     }, {}},
    {"modes 6 and 7: sprites on the backdrop", [](Video& v) { v.reg(0x00, 0x1F46); },
     [](Video& v, unsigned, unsigned line) { v.reg(0x00, line < 80 ? 0x1F46 : 0x1F47); }},
    {"WIN0 and WIN1 over layers", [](Video& v) {
         v.reg(0x00, 0x7F40);
         v.reg(0x40, 0x6432);
         v.reg(0x42, 0x10C8);
         v.reg(0x44, 0x6428);
         v.reg(0x46, 0x00A0);
         v.reg(0x48, 0x1B26);
         v.reg(0x4A, 0x0031);
         v.reg(0x50, 0x3F5F);
         v.reg(0x52, 0x0808);
     }, {}},
    {"OBJ window over layers", [](Video& v) {
         v.reg(0x00, 0x9F40);
         for (unsigned i = 0; i < 128; i += 3) v.oam[i * 8 + 1] = static_cast<u8>((v.oam[i * 8 + 1] & 0xF3) | 0x08);
         v.reg(0x4A, 0x2C33);
         v.reg(0x50, 0x00FF);
         v.reg(0x54, 0x000B);
     }, {}},
    {"alpha blend of every layer", [](Video& v) {
         v.reg(0x00, 0x1F40);
         v.reg(0x50, 0x3F7F);
         v.reg(0x52, 0x0B07);
     }, {}},
    {"brightness up, then down, on layers", [](Video& v) {
         v.reg(0x00, 0x1F40);
         v.reg(0x50, 0x00AF);
         v.reg(0x54, 0x0009);
     }, [](Video& v, unsigned, unsigned line) { v.reg(0x50, line < 80 ? 0x00AF : 0x00EF); }},
    {"mosaic on backgrounds and sprites", [](Video& v) {
         v.reg(0x00, 0x1F40);
         v.reg(0x08, static_cast<u16>(v.io[0x08] | 0x40 | (v.io[0x09] << 8)));
         for (unsigned i = 0; i < 128; i += 2) v.oam[i * 8 + 1] |= 0x10;
         v.reg(0x4C, 0x5324);
     }, {}},
    {"forced blank on some lines", [](Video& v) { v.reg(0x00, 0x1F40); },
     [](Video& v, unsigned, unsigned line) { v.reg(0x00, line % 7 == 3 ? 0x1FC0 : 0x1F40); }},
    {"backdrop alone, no effect", [](Video& v) { v.reg(0x00, 0x0000); }, {}},
    {"backdrop alone, bit 15 set", [](Video& v) {
         v.reg(0x00, 0x0000);
         v.bg_color(0, 0x8000 | bgr(3, 17, 29));
     }, {}},
    {"backdrop alone, brightness up and down by line", [](Video& v) {
         v.reg(0x00, 0x0000);
         v.reg(0x54, 0x000B);
     }, [](Video& v, unsigned, unsigned line) { v.reg(0x50, line < 80 ? 0x00A0 : 0x00E0); }},
    {"backdrop alone, its colour and every effect register changed by line", [](Video& v) { v.reg(0x00, 0x0000); },
     [](Video& v, unsigned, unsigned line) {
         static constexpr u16 kBldcnt[] = {0x00A0, 0x00E0, 0x2060, 0x0020, 0x00E1, 0x0000, 0x2020};
         if (line % 5 == 0) v.bg_color(0, static_cast<u16>(bgr(line % 32, 31 - line % 32, 9) | ((line & 8) << 12)));
         v.reg(0x50, kBldcnt[(line / 3) % std::size(kBldcnt)]);
         v.reg(0x52, static_cast<u16>(((line / 4) % 20) | (((line / 6) % 19) << 8)));
         v.reg(0x54, static_cast<u16>((line / 2) % 21));
     }},
    {"backdrop alone, alpha mode with the backdrop as first target", [](Video& v) {
         v.reg(0x00, 0x0000);
         v.reg(0x50, 0x3F60);
         v.reg(0x52, 0x1010);
     }, {}},
    {"backdrop alone, brightness inside WIN0 only", [](Video& v) {
         v.reg(0x00, 0x2000);
         v.reg(0x40, 0x2090);
         v.reg(0x44, 0x1080);
         v.reg(0x48, 0x003F);
         v.reg(0x4A, 0x001F);
         v.reg(0x50, 0x00E0);
         v.reg(0x54, 0x000C);
     }, {}},
    {"backdrop alone under the sprite window: effects where OBJ-window sprites are", [](Video& v) {
         obj_window_sprites_only(v);
         v.reg(0x00, 0x9040);
         v.reg(0x4A, 0x201F);
         v.reg(0x50, 0x00A0);
         v.reg(0x54, 0x0010);
     }, {}},
    {"sprites on the backdrop only on some lines, semi-transparent ones blended", [](Video& v) {
         v.reg(0x00, 0x1040);
         v.reg(0x50, 0x3F60);
         v.reg(0x52, 0x0A06);
     }, {}},
    {"layers enabled that the mode does not show", [](Video& v) { v.reg(0x00, 0x0302); }, {}},
    {"layers kept out by the windows", [](Video& v) {
         v.reg(0x00, 0x2F00);
         v.reg(0x40, 0x00F0);
         v.reg(0x44, 0x00A0);
         v.reg(0x48, 0x0020);
         v.reg(0x4A, 0x0020);
         v.reg(0x50, 0x00E0);
         v.reg(0x54, 0x0004);
     }, {}},
    {"layers switched on and off mid-frame", [](Video& v) { v.reg(0x00, 0x1F40); },
     [](Video& v, unsigned frame, unsigned line) {
         v.reg(0x00, ((line + 13 * frame) / 20) % 2 ? 0x0040 : 0x1F40);
     }},
    {"affine layers on some bands only, reference points written between", affine_layers,
     [](Video& v, unsigned frame, unsigned line) {
         static constexpr u16 kBands[] = {0x1C02, 0x0000, 0x1441, 0x1F40, 0x1C82, 0x0403, 0x0C02, 0x1C07};
         v.reg(0x00, kBands[(line / 12 + frame) % std::size(kBands)]);
         if (line == 70) v.reg(0x26, static_cast<u16>(0x0107 + 0x40 * frame));
         if (line == 71) v.reg(0x34, static_cast<u16>(0x0021 - 0x10 * frame));
     }, 0,
     [](gba::GbaPpu& ppu, Video& v, unsigned frame, unsigned line) {
         if (line == 30 + 7 * frame) {
             v.reg32(0x28, 0x0000A000 + 0x300 * frame);
             ppu.note_affine_reference_write(2, false);
         }
         if (line == 95) {
             v.reg32(0x3C, 0x0FFF0000 - 0x800 * frame);
             ppu.note_affine_reference_write(3, true);
         }
     }},
    {"mode 2, a wrapping and a bounded affine layer and sprites inside WIN0 and WIN1, blended where the windows let",
     [](Video& v) {
         affine_layers(v);
         v.reg(0x00, 0x7C02);
         v.reg(0x40, 0x1CB4);
         v.reg(0x42, 0x50E0);
         v.reg(0x44, 0x0890);
         v.reg(0x46, 0x3C9B);
         v.reg(0x48, 0x1F2D);
         v.reg(0x4A, 0x001A);
         v.reg(0x50, 0x3C4C);
         v.reg(0x52, 0x0A07);
     }, [](Video& v, unsigned, unsigned line) { v.reg(0x20, static_cast<u16>(0x00F0 + 3 * line)); }},
    {"widened view: backdrop and layers", [](Video& v) { v.reg(0x00, 0x1F40); },
     [](Video& v, unsigned, unsigned line) { v.reg(0x00, line < 60 ? 0x0040 : 0x1F40); }, 16},
};

// Three frames of a scene through a picture processor, the backdrop colour
// and a scroll changing every frame; each latched frame, snapshot payload and
// every native row as drawn.
struct SceneRun {
    std::vector<std::vector<u8>> latched, snapshots, rows;
};

SceneRun run_scene(const Scene& s, const CompositorFastPaths& paths) {
    FastPathsScope scope(paths);
    Video v = scene_base();
    s.setup(v);
    auto ppu = std::make_unique<gba::GbaPpu>();
    ppu->set_view_margins(s.margins, s.margins, 0, 0);
    SceneRun out;
    const u32 w = ppu->view_width();
    for (unsigned frame = 0; frame < 3; ++frame) {
        v.bg_color(0, static_cast<u16>((v.palette[0] | (v.palette[1] << 8)) + 0x0421 * (frame + 1)));
        v.reg(0x10, static_cast<u16>(frame * 3));
        for (unsigned line = 0; line < 160; ++line) {
            if (s.per_line) s.per_line(v, frame, line);
            if (s.cpu_writes) s.cpu_writes(*ppu, v, frame, line);
            ppu->render_scanline(line, v.dispcnt(), v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
            const u8* row = ppu->work_buffer.data() + size_t{line} * w * 3;
            out.rows.emplace_back(row, row + w * 3);
        }
        ppu->mark_framebuffer_latched();
        const u8* l = ppu->latched_framebuffer();
        out.latched.emplace_back(l, l + size_t{w} * 160 * 3);
        out.snapshots.push_back(snapshot_test::payload_of(*ppu));
    }
    return out;
}

std::string first_difference(const std::vector<std::vector<u8>>& a, const std::vector<std::vector<u8>>& b) {
    if (a.size() != b.size()) return "counts differ";
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t k = 0; k < a[i].size(); ++k)
            if (a[i][k] != b[i][k]) return "entry " + std::to_string(i) + " byte " + std::to_string(k);
    return {};
}

TEST(CompositorFastPaths, EveryShortcutOnOrOffGivesTheSameFrames) {
    const CompositorFastPaths each_alone[] = {{true, false, false, false, false},
                                              {false, true, false, false, false},
                                              {true, false, true, false, false},
                                              {false, false, false, true, false},
                                              {false, false, false, false, true},
                                              CompositorFastPaths{}};
    for (const Scene& s : kScenes) {
        const SceneRun reference = run_scene(s, kAllOff);
        for (const CompositorFastPaths& p : each_alone) {
            const SceneRun r = run_scene(s, p);
            const std::string on = std::to_string(p.uniform_lines) + std::to_string(p.latch_by_swap) +
                                   std::to_string(p.kept_backdrop) + std::to_string(p.affine_steps) +
                                   std::to_string(p.affine_rows);
            EXPECT_EQ(first_difference(r.rows, reference.rows), "") << s.name << ", rows, paths " << on;
            EXPECT_EQ(first_difference(r.latched, reference.latched), "") << s.name << ", frames, paths " << on;
            EXPECT_EQ(first_difference(r.snapshots, reference.snapshots), "") << s.name << ", PPU0, paths " << on;
        }
    }
}

// A backdrop-only line is one colour, the backdrop's with its effect, and a
// window that keeps effects out of some columns splits it exactly there.
TEST(CompositorFastPaths, BackdropLineTakesItsEffectWhereTheWindowLetsIt) {
    Video v;
    v.bg_color(0, bgr(10, 20, 30));
    v.reg(0x00, 0x2000);        // WIN0 on, nothing else
    v.reg(0x40, (50 << 8) | 90);  // columns 50 .. 89
    v.reg(0x44, 160);             // lines 0 .. 159
    v.reg(0x48, 0x0020);          // inside: effects
    v.reg(0x4A, 0x0000);          // outside: none
    v.reg(0x50, 0x00E0);          // brightness down, backdrop first target
    v.reg(0x54, 16);
    const auto row = v.line(7);
    EXPECT_EQ(at(row, 49), rgb5(10, 20, 30));
    EXPECT_EQ(at(row, 50), rgb5(0, 0, 0));
    EXPECT_EQ(at(row, 89), rgb5(0, 0, 0));
    EXPECT_EQ(at(row, 90), rgb5(10, 20, 30));
}

}  // namespace
