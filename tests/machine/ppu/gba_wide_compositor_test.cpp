// The widened view: margins, hooks, its equality with the native line, and
// the candidates it hands to a high-resolution frame.
#include "machine/ppu/gba_wide_compositor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_ppu.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "tests/machine/ppu/hires_fixture.h"
#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using namespace ppu_test;
using Frame = gba::GbaHighResolutionFrame;

// Every case starts and ends with the hooks as a session leaves them.
class WideView : public ::testing::Test {
protected:
    // The hooks are globals, so one left installed would be called by the next test. TearDown also
    // runs after a failed ASSERT has left the test body early.
    void SetUp() override { reset_wide_hooks(); }
    void TearDown() override { reset_wide_hooks(); }
};

// One row of a view `width` wide with the native picture at column `left`.
struct Row {
    unsigned width;
    std::vector<u8> rgb;
    // Filled in by the compositor. The tests expect true for a 240-column row that no hook has
    // changed, and false as soon as the view has margins.
    bool native = false;
    Rgb operator[](unsigned x) const { return at(rgb.data(), width, x, 0); }
};

// Draws a single line and returns only that row. `line` is a native line number and may be
// negative, down to -top; `left` and `top` place the native picture inside the view.
Row wide_row(const Video& v, int line, unsigned width, unsigned left, unsigned top = 0, Frame* hr = nullptr) {
    const size_t stride = size_t{width} * 3;
    std::vector<u8> frame(stride * static_cast<size_t>(static_cast<int>(top) + line + 1), 0x5A);
    Row r{width, {}};
    gba::render_scanline_wide_impl<false>(frame.data(), line, v.dispcnt(), v.io.data(), v.vram.data(), v.oam.data(),
                                          v.palette.data(), width, left, top, hr, &r.native);
    r.rgb.assign(frame.end() - static_cast<std::ptrdiff_t>(stride), frame.end());
    return r;
}

constexpr u16 kWideBackdrop = bgr(4, 8, 12);
constexpr u16 kRed = bgr(31, 0, 0);

// BG0: a 256 x 256 map of 16-colour tiles whose tile column tx shows colour
// entry 1 + tx % 15, so every map column tells where it was read.
struct MapScene : Video {
    MapScene() {
        hide_all_sprites();
        bg_color(0, kWideBackdrop);
        for (unsigned k = 1; k < 16; ++k) {
            bg_color(k, bgr(k * 2, 31 - k, k));
            solid_tile4(0, k, k);
        }
        // Entry 0 is transparent, so the cycle runs over 1 to 15. Tile columns 0, 15 and 30
        // therefore share a colour, and expected positions must be chosen with that in mind.
        for (unsigned ty = 0; ty < 32; ++ty)
            for (unsigned tx = 0; tx < 32; ++tx) map_entry(0x8000, tx, ty, static_cast<u16>(1 + tx % 15));
        reg(0x08, 16 << 8);
        reg(0x00, 0x0100);
        obj_color(3, kRed);
        obj_tile4(0, 3);
        for (unsigned t = 1; t < 8; ++t) obj_tile4(t, 3);
    }
    // The BG0 colour at native x (any integer) with scroll `hofs`.
    static Rgb bg0_at(int x, unsigned hofs = 0) {
        // The cast wraps a negative x modulo 2^32 and the mask then reduces it to the 256-pixel
        // map. For x = -16 and hofs 0 this gives 240, tile column 30, and so k = 1.
        const unsigned k = 1 + (((hofs + static_cast<unsigned>(x)) & 255) / 8) % 15;
        return rgb_of(bgr(k * 2, 31 - k, k));
    }
    // A 16 x 16 sprite (4bpp, one-dimensional tiles) at raw x, y 0.
    void sprite16(unsigned index, unsigned raw_x) {
        // Also switches on sprites and one-dimensional mapping while keeping the other DISPCNT
        // bits. A test that clears DISPCNT must do so before this call, or the sprite disappears
        // again.
        sprite(index, 0x0000, static_cast<u16>(0x4000 | raw_x), 0);
        reg(0x00, static_cast<u16>(dispcnt() | 0x1040));
    }
};

// ---------------------------------------------------------------------------
// Margins with no hook

TEST_F(WideView, MarginLinesAreBlackAndTheMapsWrapIntoTheSideMargins) {
    MapScene v;
    v.reg(0x10, 100);
    for (int line : {-8, -1, 160, 167}) {
        const Row r = wide_row(v, line, 272, 16, 8);
        for (unsigned x = 0; x < 272; ++x) ASSERT_EQ(r[x], (Rgb{0, 0, 0})) << line << " " << x;
        EXPECT_FALSE(r.native);
    }
    const Row r = wide_row(v, 10, 272, 16, 8);
    for (unsigned x = 0; x < 272; ++x) ASSERT_EQ(r[x], MapScene::bg0_at(static_cast<int>(x) - 16, 100)) << x;
    EXPECT_FALSE(r.native);
}

TEST_F(WideView, SpritesReachIntoTheMarginsUnlessClipped) {
    struct Case {
        unsigned raw_x, left, right;
        bool clip;
        int first, last;  // columns covered, or first > last for none
    };
    // Raw x is a 9-bit value, so 500 means 500 - 512 = -12. With a left margin of 16 the sprite
    // starts at column 4, and clipping leaves just columns 16 to 19, its part on the native
    // screen.
    const Case cases[] = {
        {250, 0, 32, false, 250, 265},
        {250, 0, 32, true, 1, 0},    // wholly right of the native screen
        {500, 16, 0, false, 4, 19},  // x = -12: 12 columns in a left margin of 16
        {500, 16, 0, true, 16, 19},
    };
    for (const Case& c : cases) {
        MapScene v;
        v.reg(0x00, 0);
        v.sprite16(0, c.raw_x);
        g_ws_obj_native_clip = c.clip;
        const unsigned width = 240 + c.left + c.right;
        const Row r = wide_row(v, 3, width, c.left);
        for (unsigned x = 0; x < width; ++x) {
            const bool in = static_cast<int>(x) >= c.first && static_cast<int>(x) <= c.last;
            ASSERT_EQ(r[x], in ? rgb_of(kRed) : rgb_of(kWideBackdrop)) << c.raw_x << " clip " << c.clip << " x " << x;
        }
    }
}

TEST_F(WideView, PillarboxBlacksTheSideMarginsOnlyWhileABackgroundIsOn) {
    struct Case {
        int left, right, all;  // pillarbox flags
        bool backgrounds;
        bool left_black, right_black;
    };
    // The second row is the exception: the flag for both sides is set, but with no background
    // enabled the margins keep their backdrop and sprites.
    const Case cases[] = {
        {0, 0, 1, true, true, true},  {0, 0, 1, false, false, false}, {1, 0, 0, true, true, false},
        {0, 1, 0, true, false, true}, {0, 0, 0, true, false, false},
    };
    for (const Case& c : cases) {
        MapScene v;
        if (!c.backgrounds) v.reg(0x00, 0);
        v.sprite16(0, 508);  // x = -4: columns 12..27 of a view with L = 16
        v.sprite16(1, 250);  // columns 266..281
        g_ws_pillarbox = c.all;
        g_ws_pillarbox_left = c.left;
        g_ws_pillarbox_right = c.right;
        Frame hr(2);
        hr.configure(272, 160);
        const Row r = wide_row(v, 5, 272, 16, 0, &hr);
        const Rgb black{0, 0, 0};
        // Comparing the equality with the flag checks both directions: black where it is expected
        // and some other colour where it is not. Column 13 holds a sprite pixel, so the bars must
        // cover sprites too.
        EXPECT_EQ(r[0] == black, c.left_black);
        EXPECT_EQ(r[13] == black, c.left_black);
        EXPECT_EQ(r[270] == black, c.right_black);
        EXPECT_EQ(r[13], c.left_black ? black : rgb_of(kRed));
        EXPECT_EQ(r[0], c.left_black ? black : c.backgrounds ? MapScene::bg0_at(-16) : rgb_of(kWideBackdrop));
        EXPECT_EQ(r[20], rgb_of(kRed));  // the native part of the sprite
        EXPECT_EQ(r[100], c.backgrounds ? MapScene::bg0_at(84) : rgb_of(kWideBackdrop));
    }
}

// The hooks are plain function pointers and can't capture anything, so the answer to give and the
// calls received are kept in globals. Each test sets or clears them before drawing.
u16 g_hook_entry = 0;
int g_hook_answer = 1;
std::vector<std::pair<int, int>> g_hook_calls;

// Answer 1 uses the entry written here, 2 reads the layer's own map and 0 leaves the pixel
// transparent. The entry is written whatever the answer, so the cases for 0 and 2 also prove that
// it is then ignored.
int tilemap_hook(unsigned layer, int x, int line, u16* entry) {
    EXPECT_EQ(layer, 0u);
    EXPECT_EQ(*entry, 0);
    g_hook_calls.emplace_back(x, line);
    *entry = g_hook_entry;
    return g_hook_answer;
}

TEST_F(WideView, TileMapHookFillsTheMarginsAndAWindowOnTheLineBlacksThem) {
    struct Case {
        bool win0;
        int answer;
        const char* margin;  // "hook", "map", "none", "black"
    };
    const Case cases[] = {
        {false, 1, "hook"},
        {false, 2, "map"},
        {false, 0, "none"},
        {true, 1, "black"},
    };
    for (const Case& c : cases) {
        MapScene v;
        // The window registers are set in every case, but only DISPCNT bit 13 puts WIN0 into use.
        // It covers native columns 40 to 199, so the later checks at native 50 and 20 fall inside
        // and outside it.
        v.reg(0x40, (40 << 8) | 200);
        v.reg(0x44, 160);
        v.reg(0x48, 0x3F);
        v.reg(0x4A, 0x00);
        if (c.win0) v.reg(0x00, 0x2100);
        g_hook_entry = 7;  // tile 7: colour entry 7
        g_hook_answer = c.answer;
        g_hook_calls.clear();
        g_ws_tilemap_provider = tilemap_hook;
        const Row r = wide_row(v, 20, 272, 16);
        const std::string m = c.margin;
        const Rgb want = m == "hook"   ? rgb_of(bgr(14, 24, 7))
                         : m == "map"  ? MapScene::bg0_at(-3)
                         : m == "none" ? rgb_of(kWideBackdrop)
                                       : Rgb{0, 0, 0};
        EXPECT_EQ(r[13], want) << m;
        EXPECT_EQ(r[16 + 50], MapScene::bg0_at(50)) << m;
        if (c.win0) {
            EXPECT_EQ(r[16 + 20], rgb_of(kWideBackdrop)) << "outside WIN0";
        } else {
            // 16 columns on each side make 32 calls, starting at the left edge of the view, native
            // x -16.
            EXPECT_EQ(g_hook_calls.size(), 32u) << "asked for the margin columns only";
            EXPECT_EQ(g_hook_calls.front(), std::make_pair(-16, 20));
        }
    }
}

TEST_F(WideView, ForcedBlankWhitensTheWholeRowButNotABlackMarginLine) {
    MapScene v;
    v.reg(0x00, 0x0180);
    const Row r = wide_row(v, 30, 272, 16, 4);
    for (unsigned x = 0; x < 272; ++x) ASSERT_EQ(r[x], (Rgb{255, 255, 255})) << x;
    // Line -2 lies above the native picture, and the black of a margin line takes precedence over
    // the white of forced blank.
    const Row margin = wide_row(v, -2, 272, 16, 4);
    for (unsigned x = 0; x < 272; ++x) ASSERT_EQ(margin[x], (Rgb{0, 0, 0})) << x;
}

// ---------------------------------------------------------------------------
// The native line and the native window of a wide row

void randomize(Video& v, std::mt19937& rng) {
    auto fill = [&rng](std::vector<u8>& m, size_t n) {
        for (size_t i = 0; i < n; ++i) m[i] = static_cast<u8>(rng());
    };
    fill(v.vram, v.vram.size());
    fill(v.oam, v.oam.size());
    fill(v.palette, v.palette.size());
    fill(v.io, 0x58);
    u16 d = v.dispcnt();
    // The bit survives only if this draw is a multiple of 8 and the random data had set it, about
    // one fixture in 16. Otherwise half of the lines would be plain white and test little.
    if (rng() % 8) d &= ~0x80;           // forced blank now and then
    if (rng() % 2) d &= ~0x0007;         // plenty of mode 0
    if (rng() % 3 == 0) v.reg(0x4C, 0);  // and some lines without mosaic
    v.reg(0x00, d);
}

// Compares two separate renderers on the same random state, using the native line as the
// reference. The fixed seed makes a failing fixture number repeatable, and the message adds the
// registers most useful for finding the cause.
TEST_F(WideView, WithoutMarginsOrHooksTheRowIsTheNativeLine) {
    std::mt19937 rng(40);
    for (int i = 0; i < 400; ++i) {
        Video v;
        randomize(v, rng);
        const unsigned line = rng() % 160;
        const Row r = wide_row(v, static_cast<int>(line), 240, 0);
        const auto native = v.line(line);
        ASSERT_TRUE(std::equal(native.begin(), native.end(), r.rgb.begin()))
            << "fixture " << i << " line " << line << " dispcnt " << std::hex << v.dispcnt() << " mosaic "
            << (v.io[0x4C] | v.io[0x4D] << 8);
        ASSERT_TRUE(r.native) << i;
    }
}

// Margins of up to 40 columns a side must not disturb the native picture. The comparison therefore
// starts `left` pixels, or left * 3 bytes, into the row and covers 240 pixels; what the margins
// show isn't checked here.
TEST_F(WideView, TheNativeWindowOfAWideRowIsTheNativeLine) {
    std::mt19937 rng(41);
    for (int i = 0; i < 200; ++i) {
        Video v;
        randomize(v, rng);
        const unsigned line = rng() % 160, left = rng() % 41, right = rng() % 41;
        const Row r = wide_row(v, static_cast<int>(line), 240 + left + right, left);
        const auto native = v.line(line);
        ASSERT_TRUE(std::equal(native.begin(), native.end(), r.rgb.begin() + left * 3))
            << "fixture " << i << " left " << left << " mosaic " << std::hex << (v.io[0x4C] | v.io[0x4D] << 8);
        ASSERT_FALSE(r.native);
    }
}

TEST_F(WideView, MosaicBlocksContinueIntoTheMarginsFromNativeColumnZero) {
    MapScene v;
    v.reg(0x08, (16 << 8) | 0x40);
    v.reg(0x4C, 0x0005);  // backgrounds: 6 columns, 1 line
    const Row r = wide_row(v, 12, 240 + 20 + 20, 20);
    for (int x = -20; x < 260; ++x) {
        // C++ remainders take the sign of the dividend, so adding 6 and reducing again rounds down
        // for negative x as well. For x = -20 the remainder is -2, the offset in the block becomes
        // 4 and the block starts at -24.
        const int block = x - ((x % 6) + 6) % 6;
        ASSERT_EQ(r[static_cast<unsigned>(x + 20)], MapScene::bg0_at(block)) << x;
    }
}

// ---------------------------------------------------------------------------
// Hooks

struct HookLog {
    // Holds both the replies the sample hooks will give and the calls they record. Assigning a
    // fresh HookLog clears the two together, so no reply leaks from one case into the next.
    std::vector<std::string> calls;
    int xy_answer = 0, x_answer = 0;
    int xy_x = 0, xy_line = 0, x_x = 0;
};
HookLog g_log;

// Both outputs arrive holding the natural position, and a hook that doesn't move the sample may
// leave them alone. They are overwritten only for a positive answer; zero passes the question on
// and a negative one makes the pixel transparent.
int xy_hook(unsigned layer, int x, int line, int* src_x, int* src_line) {
    EXPECT_EQ(*src_x, x);
    EXPECT_EQ(*src_line, line);
    g_log.calls.push_back("xy " + std::to_string(layer) + " " + std::to_string(x) + " " + std::to_string(line));
    if (g_log.xy_answer > 0) {
        *src_x = g_log.xy_x;
        *src_line = g_log.xy_line;
    }
    return g_log.xy_answer;
}

int x_hook(unsigned layer, unsigned column, int line, int* src_x) {
    // The incoming *src_x is logged before it can be overwritten, so the record shows the position
    // the compositor proposed.
    g_log.calls.push_back("x " + std::to_string(layer) + " " + std::to_string(column) + " " + std::to_string(line) +
                          " " + std::to_string(*src_x));
    if (g_log.x_answer > 0) *src_x = g_log.x_x;
    return g_log.x_answer;
}

TEST_F(WideView, TextSampleHooksAnswerInOrder) {
    struct Case {
        int xy_answer, x_answer;
        int xy_layers;
        std::vector<std::string> calls;
        int shows;  // native x whose map column shows; -1000 = transparent
        bool native;
    };
    // The two-coordinate hook is asked first, and the x hook only if that one answers 0 or its
    // layer mask excludes BG0, as 14 (binary 1110) does. The native flag drops only when a sample
    // was moved; a transparent answer leaves it true.
    const Case cases[] = {
        {1, 1, 15, {"xy 0 16 7"}, 100, false},
        {0, 1, 15, {"xy 0 16 7", "x 0 16 7 16"}, 200, false},
        {-1, 1, 15, {"xy 0 16 7"}, -1000, true},
        {1, 1, 14, {"x 0 16 7 16"}, 200, false},
        {0, 0, 15, {"xy 0 16 7", "x 0 16 7 16"}, 16, true},
        {0, -1, 15, {"xy 0 16 7", "x 0 16 7 16"}, -1000, true},
    };
    for (const Case& c : cases) {
        MapScene v;
        g_log = HookLog{};
        g_log.xy_answer = c.xy_answer;
        g_log.x_answer = c.x_answer;
        g_log.xy_x = 100;
        g_log.xy_line = 7;
        g_log.x_x = 200;
        g_ws_bg_xy_provider = xy_hook;
        g_ws_bg_xy_provider_layers = c.xy_layers;
        g_ws_bg_x_provider = x_hook;
        const Row r = wide_row(v, 7, 240, 0);
        // The hooks are asked for many columns, so only the calls for BG0 at column 16 are kept.
        // Their order is preserved, which is what the comparison checks.
        std::vector<std::string> at16;
        for (const std::string& s : g_log.calls)
            if (s.rfind("xy 0 16 ", 0) == 0 || s.rfind("x 0 16 ", 0) == 0) at16.push_back(s);
        EXPECT_EQ(at16, c.calls);
        EXPECT_EQ(r[16], c.shows == -1000 ? rgb_of(kWideBackdrop) : MapScene::bg0_at(c.shows));
        EXPECT_EQ(r.native, c.native);
    }
}

TEST_F(WideView, AMovedSampleIsWindowTestedWhereItWasMovedTo) {
    struct Case {
        bool obj_window;
        int column, to_x, to_line;
        bool drawn;
    };
    // The destination decides, not the column being drawn. In the first case column 200 is outside
    // WIN0, yet its sample comes from x 50, inside the window, and is shown. A destination beyond
    // column 239 skips the test altogether.
    const Case cases[] = {
        {false, 200, 50, 9, true},   // outside WIN0, moved inside
        {false, 50, 200, 9, false},  // inside, moved outside
        {false, 50, 300, 9, true},   // moved off the native screen: no test
        {false, 50, 60, 200, true},  // a line WIN0 never covers, outside byte has BG0
        {true, 50, 200, 9, true},    // same line: the line's own byte (WINOUT)
        {true, 50, 200, 10, false},  // another line with the OBJ window on: byte 0
        {true, 50, 60, 10, true},    // another line, inside WIN0
    };
    for (const Case& c : cases) {
        MapScene v;
        v.reg(0x40, 120);  // WIN0: columns 0..119
        v.reg(0x44, 160);
        v.reg(0x48, 0x01);
        // With the OBJ window on, the low byte lets BG0 through outside the windows while the high
        // byte, for the OBJ window, stays 0.
        v.reg(0x4A, c.obj_window ? 0x0001 : 0x0000);
        v.reg(0x00, c.obj_window ? 0xA100 : 0x2100);
        if (!c.obj_window && c.to_line == 200) v.reg(0x4A, 0x0001);
        g_log = HookLog{};
        g_log.xy_answer = 1;
        g_log.xy_x = c.to_x;
        g_log.xy_line = c.to_line;
        // Only the two columns under test are moved; the others answer 0 and keep their natural
        // position. The unary plus turns the lambda into the function pointer the hook needs.
        g_ws_bg_xy_provider = +[](unsigned layer, int x, int line, int* sx, int* sl) {
            return x == 50 || x == 200 ? xy_hook(layer, x, line, sx, sl) : 0;
        };
        const Row r = wide_row(v, 9, 240, 0);
        EXPECT_EQ(r[static_cast<unsigned>(c.column)] == MapScene::bg0_at(c.to_x), c.drawn)
            << c.column << " -> " << c.to_x << "," << c.to_line << " objwin " << c.obj_window;
    }
}

int g_window_shift = 0;

// The hook changes only the position compared with the window edges, not the map position. After a
// shift of 20, column 5 is tested at -11 + 20 = 9 and becomes visible, but it still shows the map
// at native x -11.
TEST_F(WideView, WindowXHookMovesWhereAColumnMeetsTheWindowEdges) {
    MapScene v;
    v.reg(0x40, 120);  // WIN0: native 0..119 shows BG0, outside shows nothing
    v.reg(0x44, 160);
    v.reg(0x48, 0x01);
    v.reg(0x4A, 0x00);
    v.reg(0x00, 0x2100);
    Row plain = wide_row(v, 9, 272, 16);
    EXPECT_EQ(plain[5], rgb_of(kWideBackdrop));
    EXPECT_EQ(plain[16 + 119], MapScene::bg0_at(119));
    g_window_shift = 20;
    g_ws_window_x_provider = +[](int x, int, int* wx) {
        *wx = x + g_window_shift;
        return 1;
    };
    const Row moved = wide_row(v, 9, 272, 16);
    EXPECT_EQ(moved[5], MapScene::bg0_at(-11));     // tested at native 9: inside
    EXPECT_EQ(moved[16 + 119], rgb_of(kWideBackdrop));  // tested at 139: outside
    // Not in a view of the native width.
    const Row native = wide_row(v, 9, 240, 0);
    EXPECT_EQ(native[119], MapScene::bg0_at(119));
}

int g_period = 240;

TEST_F(WideView, PeriodSpritesRepeatEvery240Columns) {
    struct Case {
        unsigned raw_x;
        int period;
        std::vector<int> starts;  // first column of each 8-wide copy (clipped at 240 + native 239)
    };
    const Case cases[] = {
        {10, 240, {10, 250, 490}},
        {10, 0, {250}},
        {500, 240, {240 - 12 + 0}},  // x = -12: only native x 0..3 is drawn, then repeated
    };
    for (const Case& c : cases) {
        MapScene v;
        v.reg(0x00, 0x1040);
        v.sprite(0, 0x0000, static_cast<u16>(0x4000 | c.raw_x), 0);
        g_period = c.period;
        g_ws_obj_x_period_provider = +[](unsigned, u16, u16, u16) { return g_period; };
        const Row r = wide_row(v, 2, 720, 240);
        std::vector<bool> want(720, false);
        // The expected columns are worked out from the raw x instead of being read from the
        // picture. The native screen begins at view column 240, so native x appears at x, x + 240
        // and x + 480 when the period is 240.
        const int x = c.raw_x >= 256 ? static_cast<int>(c.raw_x) - 512 : static_cast<int>(c.raw_x);
        for (int i = 0; i < 16; ++i) {
            const int nx = x + i;
            if (c.period == 240) {
                // Only the part on the native screen is repeated. For raw x 500 the sprite starts
                // at -12, and just its last four columns, native 0 to 3, come back in each copy.
                if (nx < 0 || nx > 239) continue;
                for (int col = nx; col < 720; col += 240) want[static_cast<size_t>(col)] = true;
            } else {
                want[static_cast<size_t>(240 + nx)] = true;
            }
        }
        for (unsigned col = 0; col < 720; ++col)
            ASSERT_EQ(r[col], want[col] ? rgb_of(kRed) : rgb_of(kWideBackdrop)) << c.raw_x << " " << col;
    }
}

// What margin_hook will report: the native x of the first record, the number of records and the
// records themselves, one per column. The default covers the 16 columns of the left margin.
struct MarginFeed {
    int start = -16, count = 16;
    bool null = false;
    std::vector<WsObjMarginRecord> records;
    int calls = 0;
};
MarginFeed g_margin;

// Both outputs must arrive as zero. The records stay owned by g_margin, so the vector must not be
// changed while a line is being drawn.
const u8* margin_hook(int, int* start, int* count) {
    EXPECT_EQ(*start, 0);
    EXPECT_EQ(*count, 0);
    ++g_margin.calls;
    *start = g_margin.start;
    *count = g_margin.count;
    return g_margin.null ? nullptr : reinterpret_cast<const u8*>(g_margin.records.data());
}

TEST_F(WideView, MarginSpriteRecordsWithinTheirBounds) {
    constexpr u16 kGreen = bgr(0, 31, 0);
    struct Case {
        int start, count;
        bool null;
        bool pillarbox;
        bool drawn;
    };
    // A count of 0 or 1281, a start of 1281 columns to either side, or a null pointer makes the
    // whole feed be ignored. The pillarbox case goes further: the hook isn't called at all.
    const Case cases[] = {
        {-16, 16, false, false, true},   {-16, 32, false, false, true},  // native columns take no record
        {-16, 0, false, false, false},   {-16, 1281, false, false, false}, {-1281, 16, false, false, false},
        {1281, 16, false, false, false}, {-16, 16, true, false, false},    {-16, 16, false, true, false},
    };
    for (const Case& c : cases) {
        MapScene v;
        v.reg(0x00, 0x1000);
        g_margin = MarginFeed{};
        g_margin.start = c.start;
        g_margin.count = c.count;
        g_margin.null = c.null;
        // 1400 records are more than the largest count tried, so even if 1281 were accepted by
        // mistake the read would stay inside the vector and the test would fail on colour.
        g_margin.records.assign(1400, WsObjMarginRecord{static_cast<i16>(kGreen), 0, 0, 0});
        g_margin.records[3].colour = -1;  // no pixel
        g_ws_pillarbox = c.pillarbox;
        g_ws_obj_margin_provider = margin_hook;
        const Row r = wide_row(v, 4, 272, 16);
        EXPECT_EQ(g_margin.calls, c.pillarbox ? 0 : 1);
        const bool first_drawn = c.drawn && c.start == -16;
        EXPECT_EQ(r[0], first_drawn ? rgb_of(kGreen) : rgb_of(kWideBackdrop)) << c.start << " " << c.count;
        EXPECT_EQ(r[3], rgb_of(kWideBackdrop));
        // With count 32, record 16 falls on this column, native x 0, and must be dropped.
        EXPECT_EQ(r[16], rgb_of(kWideBackdrop)) << "native column";
    }
}

TEST_F(WideView, MarginSpriteRecordsTakeKeysAndTargets) {
    constexpr u16 kGreen = bgr(0, 31, 0);
    MapScene v;
    v.reg(0x00, 0x1100);
    v.reg(0x08, (16 << 8) | 1);    // BG0 at priority 1
    // Sprites are not a first target in BLDCNT here, so only the last field of a record can
    // request the blend. Records 0 and 2 differ in nothing but that field.
    v.reg(0x50, 0x0100 | 0x0040);  // alpha, BG0 second target
    v.reg(0x52, 0x0808);
    g_margin = MarginFeed{};
    g_margin.records = {
        {static_cast<i16>(kGreen), 0, 0, 1}, {static_cast<i16>(kGreen), 2, 0, 0}, {static_cast<i16>(kGreen), 0, 0, 0}};
    g_margin.count = 3;
    g_ws_obj_margin_provider = margin_hook;
    const Row r = wide_row(v, 4, 272, 16);
    // Native x -14 lies in the same map tile as -15 and -16, so this one colour serves for both
    // column 0 and column 1.
    const Rgb under = MapScene::bg0_at(-14);
    const u16 k = 1 + (((256u - 14) & 255) / 8) % 15;
    const u16 bg = bgr(k * 2, 31 - k, k);
    auto half = [](unsigned a, unsigned b) { return (a * 8 + b * 8 + 8) >> 4; };
    // Green is blended with six bits: 31 becomes 62 and the map's 30 becomes 60, so (496 + 480 +
    // 8) >> 4 = 61, which is 30 again in five bits.
    const unsigned g6 = half(62, ((bg >> 5) & 31) * 2);
    EXPECT_EQ(r[0], rgb5(half(0, bg & 31), g6 >> 1, half(0, bg >> 10)));  // first target: blended
    EXPECT_EQ(r[1], under);                                               // priority 2 below BG0
    EXPECT_EQ(r[2], rgb_of(kGreen));
}

// EVY 16 turns affected pixels fully white, so an interface pixel that took part in the effect
// would lose its colour. Column 5 also has a sprite beneath it, which shows that the interface
// pixel is placed in front.
TEST_F(WideView, InterfacePixelsGoOnTopWithoutEffects) {
    MapScene v;
    v.reg(0x00, 0x1140);
    v.sprite16(0, 0);
    v.reg(0x50, 0x00BF);  // brighten every layer and the backdrop
    v.reg(0x54, 16);
    g_ws_ui_pixel_provider = +[](int x, int line, u16* colour) {
        EXPECT_EQ(*colour, 0);
        EXPECT_EQ(line, 3);
        // Native x -10 exists only in the wider view, where a left margin of 16 puts it at column
        // 6; the 240-column row never asks for it.
        if (x != 5 && x != -10) return 0;
        *colour = 0x8000 | bgr(1, 2, 3);
        return 1;
    };
    Row r = wide_row(v, 3, 240, 0);
    EXPECT_EQ(r[5], rgb_of(bgr(1, 2, 3)));
    EXPECT_EQ(r[6], rgb_of(kRed));  // the sprite beside it, not a first target
    EXPECT_EQ(r[100], (Rgb{255, 255, 255}));
    EXPECT_FALSE(r.native);
    r = wide_row(v, 3, 272, 16);
    EXPECT_EQ(r[6], rgb_of(bgr(1, 2, 3)));  // native x -10
}

int g_filter_answer = 1;

TEST_F(WideView, AffineBilinearFilterMixesFourOpaqueTexels) {
    struct Case {
        bool enabled;
        int provider;
        unsigned corner_index;  // index of texel (1, 1)
        u32 x, y;               // BG2X, BG2Y (20.8)
        bool wrap;
        Rgb want;
    };
    const Rgb red = rgb5(31, 0, 0);
    // The fraction of the 20.8 coordinate gives the weights. At 0x80, 0x80 the red, green, blue
    // and white texels count a quarter each, so every channel is 62 / 4 = 15.5, rounded to 16. If
    // one of the four is transparent or off the map, the nearest texel is shown unmixed.
    const Case cases[] = {
        {true, 1, 4, 0x80, 0x80, false, rgb5(16, 16, 16)},
        {false, 1, 4, 0x80, 0x80, false, red},
        {true, 0, 4, 0x80, 0x80, false, red},
        {true, 1, 0, 0x80, 0x80, false, red},                         // a transparent neighbour
        {true, 1, 4, 0x40, 0x00, false, rgb5(23, 8, 0)},              // a quarter across
        {true, 1, 4, 127 * 256 + 0x80, 0x80, false, rgb5(0, 31, 0)},  // right neighbour off the map
        {true, 1, 4, 127 * 256 + 0x80, 0x80, true, rgb5(8, 8, 16)},   // wrapped to column 0
    };
    for (const Case& c : cases) {
        Video v;
        v.hide_all_sprites();
        v.bg_color(1, bgr(31, 0, 0));
        v.bg_color(2, bgr(0, 31, 0));
        v.bg_color(3, bgr(0, 0, 31));
        v.bg_color(4, bgr(31, 31, 31));
        v.tile8_pixel(0, 1, 0, 0, 1);
        v.tile8_pixel(0, 1, 1, 0, 2);
        v.tile8_pixel(0, 1, 0, 1, 3);
        v.tile8_pixel(0, 1, 1, 1, static_cast<u8>(c.corner_index));
        // Without wrap, x = 127.5 has no right neighbour and shows this green texel. With wrap,
        // column 0 supplies red and blue: one red, one green and two blue quarters give 8, 8, 16.
        v.tile8_pixel(0, 1, 7, 0, 2);  // column 127 of the map: texel 7 of its tile
        v.tile8_pixel(0, 1, 7, 1, 3);
        v.vram[0x4000] = 1;
        v.vram[0x4000 + 15] = 1;
        v.reg(0x0C, static_cast<u16>((8 << 8) | (c.wrap ? 0x2000 : 0)));
        v.reg32(0x28, c.x);
        v.reg32(0x2C, c.y);
        v.reg(0x00, 0x0401);
        // The filter needs both the global switch and a nonzero answer from the provider; either
        // one missing gives the plain texel.
        g_ws_affine_filter_enabled = c.enabled;
        g_filter_answer = c.provider;
        g_ws_affine_filter_provider = +[](unsigned layer, int line) {
            EXPECT_EQ(layer, 2u);
            EXPECT_EQ(line, 0);
            return g_filter_answer;
        };
        const Row r = wide_row(v, 0, 240, 0);
        EXPECT_EQ(r[0], c.want) << c.x << " " << c.y << " wrap " << c.wrap;
    }
}

// Replies for the sprite position hooks, plus the raw x values that reached the second one. An
// empty raw_seen proves that the first hook settled the position alone.
struct SpriteHooks {
    int attr_x_answer = 0, x_answer = 0, y_answer = 0;
    int attr_x = 0, x = 0, y = 0;
    std::vector<int> raw_seen;
};
SpriteHooks g_sprite;

TEST_F(WideView, SpritePositionHooks) {
    struct Case {
        int attr_x_answer, x_answer;
        int first;  // first covered column
        bool native;
        bool raw_asked;
    };
    const Case cases[] = {
        {1, 1, 60, false, false},
        {0, 1, 70, false, true},
        {0, 0, 20, true, true},
        {1, 0, 20, true, false},  // a hook that writes the natural x moves nothing
    };
    for (const Case& c : cases) {
        MapScene v;
        v.reg(0x00, 0x1040);
        v.sprite16(0, 20);
        g_sprite = SpriteHooks{};
        g_sprite.attr_x_answer = c.attr_x_answer;
        g_sprite.x_answer = c.x_answer;
        // For the cases expecting column 20 the hook writes the sprite's own x, so the last case
        // answers 1 without moving anything and the row must still count as native.
        g_sprite.attr_x = c.first == 20 ? 20 : 60;
        g_sprite.x = 70;
        g_ws_obj_attr_x_provider = +[](unsigned index, u16, u16 a1, u16, int* x) {
            if (index != 0) return 0;
            EXPECT_EQ(a1 & 0x1FF, 20);
            if (g_sprite.attr_x_answer) *x = g_sprite.attr_x;
            return g_sprite.attr_x_answer;
        };
        g_ws_obj_x_provider = +[](int raw, int* x) {
            if (raw != 20) return 0;
            g_sprite.raw_seen.push_back(raw);
            if (g_sprite.x_answer) *x = g_sprite.x;
            return g_sprite.x_answer;
        };
        const Row r = wide_row(v, 1, 240, 0);
        EXPECT_EQ(r[static_cast<unsigned>(c.first)], rgb_of(kRed));
        EXPECT_EQ(r[static_cast<unsigned>(c.first + 15)], rgb_of(kRed));
        // With no background enabled the column after the sprite must be backdrop, so the three
        // checks fix both edges of its 16 columns.
        EXPECT_EQ(r[static_cast<unsigned>(c.first + 16)], rgb_of(kWideBackdrop));
        EXPECT_EQ(r.native, c.native);
        EXPECT_EQ(!g_sprite.raw_seen.empty(), c.raw_asked);
    }
}

// Margin lines are normally black. Here BG0 is marked as authored for them and the sprite receives
// y = -8 from its hook, so line -4 shows the sprite's row 4 together with the map. Setting the
// pillarbox flag afterwards blacks the whole line, sprite included.
TEST_F(WideView, AuthoredMarginLinesShowTheMapsAndSpritesGivenAY) {
    MapScene v;
    v.reg(0x00, 0x3140);  // WIN0 on: margins could only pass by authorship
    v.reg(0x40, 120);
    v.reg(0x44, 160);
    v.reg(0x48, 0x11);
    v.reg(0x4A, 0x00);
    v.sprite16(0, 40);
    g_ws_authored_margin_layers = 1;
    g_hook_answer = 2;
    g_hook_calls.clear();
    g_ws_tilemap_provider = tilemap_hook;
    g_ws_obj_attr_y_provider = +[](unsigned index, u16, u16, u16, int* y) {
        if (index != 0) return 0;
        *y = -8;
        return 1;
    };
    const Row r = wide_row(v, -4, 272, 16, 8);
    EXPECT_EQ(r[16 + 40], rgb_of(kRed));        // the sprite, its y from the hook
    EXPECT_EQ(r[5], MapScene::bg0_at(-11));     // a margin column passes the window
    EXPECT_EQ(r[16 + 200], rgb_of(kWideBackdrop));  // a native column of a margin line does not
    EXPECT_EQ(g_hook_calls.size(), 32u);        // asked only where a pixel may show
    g_ws_pillarbox = 1;
    const Row black = wide_row(v, -4, 272, 16, 8);
    EXPECT_EQ(black[16 + 40], (Rgb{0, 0, 0}));
}

TEST_F(WideView, NativeViewLeftOverridesTheMargin) {
    MapScene v;
    // Each pair is the hook value and the margin it should give. -1 keeps the argument, 16, while
    // 500 is limited to 272 - 240 = 32, the largest margin that still leaves room for the native
    // picture.
    for (const auto& [hook, l] : {std::pair{-1, 16}, std::pair{0, 0}, std::pair{10, 10}, std::pair{500, 32}}) {
        g_ws_native_view_left = hook;
        const Row r = wide_row(v, 5, 272, 16);
        // Steps of 7 are shorter than a tile's 8 pixels, so no tile column is skipped.
        for (unsigned x = 0; x < 272; x += 7) ASSERT_EQ(r[x], MapScene::bg0_at(static_cast<int>(x) - l)) << hook;
    }
}

// ---------------------------------------------------------------------------
// The hand-off to a high-resolution frame

// Mode 1: the rotated BG2 of the frame tests, BG0 text at priority 0 over
// the left half, a sprite on top.
struct HandOffScene : hires_test::AffineScene {
    HandOffScene() {
        for (unsigned k = 1; k < 4; ++k) solid_tile4(0x8000, k, k);
        for (unsigned ty = 0; ty < 32; ++ty)
            for (unsigned tx = 0; tx < 15; ++tx) map_entry(0xC000, tx, ty, static_cast<u16>(1 + tx % 3));
        reg(0x08, (24 << 8) | (2 << 2));
        obj_color(3, kRed);
        obj_tile4(0, 3);
        for (unsigned t = 1; t < 8; ++t) obj_tile4(t, 3);
        sprite(0, 0x0000, 0x4000 | 200, 0);
        reg(0x0A, 0);
        reg(0x00, 0x1541);
    }
};

TEST_F(WideView, EveryCandidateReachesTheFrameAndItsLineMatchesTheNativeRow) {
    HandOffScene v;
    Frame hr(2);
    hr.configure(240, 160);
    hr.begin_frame();
    for (u32 line : {0u, 7u}) {
        // The frame must have begun the line before the compositor runs, with the same line,
        // margins and registers; wide_row then hands its candidates to it through `hr`.
        ASSERT_TRUE(hr.begin_line(static_cast<int>(line), 0, 0, v.dispcnt(), v.io.data(), v.vram.data(),
                                  v.palette.data(), hires_test::all_lines, false));
        const Row r = wide_row(v, static_cast<int>(line), 240, 0, 0, &hr);
        const auto native = v.line(line);
        EXPECT_TRUE(std::equal(native.begin(), native.end(), r.rgb.begin()));
        EXPECT_TRUE(r.native);
        EXPECT_EQ(hr.top_row[10].layer, 0);                     // BG0
        EXPECT_EQ(hr.second_row[10].key, Frame::kBackdropKey);  // BG2 is the frame's own
        EXPECT_EQ(hr.top_row[205].layer, 4);
        // Where BG0 or the sprite is in front, the supersampled row is the
        // native pixel replicated.
        const size_t stride = size_t{2} * 240 * 3;
        // At scale 2, native line n begins at output row 2n and column x at 2x. For each column
        // the checks cover the pixel, its right neighbour and the one below, all of which must
        // equal the native pixel.
        for (unsigned x : {10u, 60u, 205u}) {
            const u8* sub = hr.rgb_work.data() + size_t{2} * line * stride + x * 2 * 3;
            for (unsigned k = 0; k < 3; ++k) {
                EXPECT_EQ(sub[k], native[x * 3 + k]) << x;
                EXPECT_EQ(sub[3 + k], native[x * 3 + k]) << x;
                EXPECT_EQ(sub[stride + k], native[x * 3 + k]) << x;
            }
        }
    }
}

TEST_F(WideView, BlankedColumnsAndWindowBytesReachTheFrame) {
    HandOffScene v;
    v.reg(0x40, 100);
    v.reg(0x44, 160);
    v.reg(0x48, 0x3F);
    // 0x3B clears bit 2 alone, so BG2 is the one layer hidden outside WIN0. That gives inside and
    // outside columns different bytes to tell apart in the mask.
    v.reg(0x4A, 0x3B);  // outside WIN0: no BG3... and no BG2
    v.reg(0x00, static_cast<u16>(v.dispcnt() | 0x2000));
    g_ws_pillarbox = 1;
    Frame hr(2);
    hr.configure(272, 160);
    hr.begin_frame();
    ASSERT_TRUE(hr.begin_line(3, 16, 0, v.dispcnt(), v.io.data(), v.vram.data(), v.palette.data(),
                              hires_test::all_lines, false));
    wide_row(v, 3, 272, 16, 0, &hr);
    // The margins are expected to carry the outside byte even though they are blanked, because
    // they lie beyond native columns 0 to 99. The two arrays are indexed by view column, hence the
    // x - 16.
    for (unsigned x = 0; x < 272; ++x) {
        const bool margin = x < 16 || x >= 256;
        ASSERT_EQ(hr.blank_columns[x], margin ? 1 : 0) << x;
        ASSERT_EQ(hr.window_mask[x], margin ? 0x3B : (x - 16 < 100 ? 0x3F : 0x3B)) << x;
    }
    const size_t stride = size_t{2} * 272 * 3;
    const u8* row = hr.rgb_work.data() + size_t{2} * 3 * stride;
    for (unsigned k = 0; k < 2 * 16 * 3; ++k) ASSERT_EQ(row[k], 0) << k;
}

// Deferred native lines keep every layer, and a BG2 in mosaic is left to the
// native line instead of being supersampled without its blocks.
TEST_F(WideView, DeferredNativeLinesKeepEveryLayer) {
    // BG2 has its mosaic bit set in both rounds, so only the block size differs: 0x0000 means 1 x
    // 1 blocks, which change nothing, and 0x0033 means 4 x 4.
    for (const u16 mosaic : {0x0000, 0x0033}) {
        HandOffScene v;
        v.reg(0x0C, static_cast<u16>((v.io[0x0C] | v.io[0x0D] << 8) | 0x40));
        v.reg(0x4C, mosaic);
        gba::GbaPpu deferred, plain;
        // Requested before the resolution is set, since that call creates the high-resolution
        // frame; the ASSERT then confirms that the frame really is deferred.
        deferred.deferred_requested = true;
        deferred.set_internal_resolution(2, hires_test::all_lines);
        ASSERT_TRUE(deferred.high_resolution && deferred.high_resolution->deferred());
        hires_test::run_frame(deferred, v);
        hires_test::run_frame(plain, v);
        EXPECT_EQ(deferred.latched_buffer, plain.latched_buffer);
        // The picture must match the plain one in both rounds. The counter shows how it was made:
        // lines are shared with the high-resolution frame only while the mosaic has no effect.
        EXPECT_EQ(deferred.high_resolution->canonical_shared_lines > 0, mosaic == 0) << mosaic;
    }
}

}  // namespace
