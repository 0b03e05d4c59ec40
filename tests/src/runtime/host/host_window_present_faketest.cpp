// The presentation pipeline on SDL's software renderer under the dummy video
// driver, read back pixel by pixel: layout, scanlines, the LCD grid,
// ghosting, HQx, the texture limits, colour packing, the fallbacks, the
// frame-rate title and what the touch hub and the settings menu are handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/host/frame_upload.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/runtime_ui_imgui_layout.h"
#include "src/runtime/host/touch_hub.h"
#include "tests/src/runtime/host/menu_host.h"
#include "tests/src/runtime/host/present_seams_control.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr Rgb kClear{7, 11, 20};

// Every pixel differs from its neighbours in every channel.
Rgb pattern_at(int x, int y) { return {(x * 5 + 17) & 0xFF, (y * 3 + 40) & 0xFF, (x ^ y) & 0xFF}; }

std::vector<u8> pattern(int w, int h) {
    std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = pattern_at(x, y);
            u8* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<u8>(c.r);
            p[1] = static_cast<u8>(c.g);
            p[2] = static_cast<u8>(c.b);
        }
    }
    return rgb;
}

std::vector<u8> uniform(int w, int h, Rgb c) {
    std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = static_cast<u8>(c.r);
        rgb[i + 1] = static_cast<u8>(c.g);
        rgb[i + 2] = static_cast<u8>(c.b);
    }
    return rgb;
}

// Black at `alpha` blended over c, as the software renderer does it.
Rgb shaded(Rgb c, int alpha) {
    const int keep = 255 - alpha;
    return {c.r * keep / 255, c.g * keep / 255, c.b * keep / 255};
}

// The whole render target in drawable pixels, whatever logical size is set.
struct Drawable {
    int w = 0, h = 0;
    std::vector<u32> pixels;

    explicit Drawable(SDL_Renderer* r) {
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(r, &lw, &lh);
        SDL_RenderSetLogicalSize(r, 0, 0);
        SDL_RenderSetViewport(r, nullptr);
        SDL_GetRendererOutputSize(r, &w, &h);
        pixels.resize(static_cast<size_t>(w) * h);
        SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4);
        if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(r, lw, lh);
    }
    Rgb at(int x, int y) const {
        const u32 p = pixels[static_cast<size_t>(y) * w + x];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }
};

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PresentPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        kvtest::reset_present_seams();
        for (const char* name : {"KORVANE_SCREEN", "KORVANE_TOUCH_CONTROLS", "KORVANE_SAFE_INSETS",
                                 "KORVANE_PRESENT_CADENCE", "KORVANE_WINDOW_HIDDEN"}) {
            korvane::platform::env_unset(name);
        }
        korvane::set_hqx_scale(0);
    }
    void TearDown() override {
        window.close();
        kvtest::reset_present_seams();
        korvane::platform::env_unset("KORVANE_TOUCH_CONTROLS");
        korvane::platform::env_unset("KORVANE_SAFE_INSETS");
    }

    // A native 240 x 160 view in a drawable of w x h.
    void open_sized(int w, int h, bool integer_scale, bool sharp = false) {
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, sharp, false, false));
        window.set_settings_path(config.c_str());
        window.set_integer_scale(integer_scale);
        SDL_SetWindowSize(kvtest::only_window(), w, h);
        SDL_PumpEvents();
    }
    SDL_Renderer* renderer() { return SDL_GetRenderer(kvtest::only_window()); }
    Drawable drawable() { return Drawable(renderer()); }

    kvtest::TempDir dir;
    std::string config = dir.file("config.ini");
    HostWindow window;
};

TEST_F(PresentPipeline, IntegerScaledPictureWithScanlinesOverTheClearColour) {
    open_sized(1000, 700, true);
    window.set_scanlines(true, 35);
    const std::vector<u8> frame = pattern(240, 160);
    window.present(frame.data());
    const Drawable d = drawable();
    ASSERT_EQ(d.w, 1000);
    // Rectangle 960 x 640 at (20, 30); rows 4j + 2 and 4j + 3 of each view
    // line are darkened with alpha 35 x 255 / 100 = 89.
    for (auto [vx, vy] : {std::pair{0, 0}, {239, 159}, {17, 93}, {120, 1}}) {
        for (int dy = 0; dy < 4; ++dy) {
            const Rgb source = pattern_at(vx, vy);
            const Rgb expected = dy < 2 ? source : shaded(source, 89);
            EXPECT_EQ(d.at(20 + 4 * vx + 3, 30 + 4 * vy + dy), expected) << vx << "," << vy << " row " << dy;
        }
    }
    for (auto [x, y] : {std::pair{19, 100}, {980, 100}, {500, 29}, {500, 670}, {0, 0}}) {
        EXPECT_EQ(d.at(x, y), kClear) << x << "," << y;
    }
}

// Every drawable pixel: `frame` (w x h RGB) enlarged k times at (x0, y0),
// the clear colour around it. Reports the first pixel that differs.
void expect_enlarged(const Drawable& d, const std::vector<u8>& frame, int w, int h, int x0, int y0, int k,
                     const std::string& label) {
    for (int y = 0; y < d.h; ++y) {
        for (int x = 0; x < d.w; ++x) {
            const int fx = (x - x0) / k, fy = (y - y0) / k;
            Rgb want = kClear;
            if (x >= x0 && y >= y0 && fx < w && fy < h) {
                const u8* p = &frame[(static_cast<size_t>(fy) * w + fx) * 3];
                want = {p[0], p[1], p[2]};
            }
            if (d.at(x, y) != want) {
                ADD_FAILURE() << label << ": pixel " << x << "," << y << " is " << d.at(x, y) << ", want " << want;
                return;
            }
        }
    }
}

// The drawable is the window, so the frame has to be read from the window's
// texture pixels exactly as SDL's own nearest scaling would show them.
TEST_F(PresentPipeline, WholeNumberEnlargementShowsTheSamePixelsAsTheRendererScaling) {
    struct Case {
        const char* name;
        int dw, dh;
        bool integer_scale, sharp;
        int x0, y0, k;
        bool enlarged;  // a streaming texture of the picture's size is made
    };
    const Case cases[] = {
        {"native view letterboxed by the logical size", 720, 480, false, false, 0, 0, 3, true},
        {"integer-scaled rectangle inside clear bars", 1000, 700, true, false, 20, 30, 4, true},
        {"the view's own size: nothing to enlarge", 240, 160, false, false, 0, 0, 1, false},
        {"a scale that is no whole number", 600, 400, false, false, 0, 0, 0, false},
        {"the sharp scaler reads the frame texture", 720, 480, false, true, 0, 0, 3, false},
    };
    const std::vector<u8> frame = pattern(240, 160);
    for (const Case& c : cases) {
        kvtest::reset_present_seams();
        open_sized(c.dw, c.dh, c.integer_scale, c.sharp);
        window.present(frame.data());
        const auto& made = kvtest::present_seams().streaming_textures;
        const bool enlarged = std::any_of(made.begin(), made.end(), [&](const SDL_Point& p) {
            return p.x == 240 * c.k && p.y == 160 * c.k;
        });
        EXPECT_EQ(enlarged, c.enlarged) << c.name;
        if (c.k > 0) {
            expect_enlarged(drawable(), frame, 240, 160, c.x0, c.y0, c.k, c.name);
        } else {
            EXPECT_EQ(drawable().at(599, 399), pattern_at(239, 159)) << c.name;
        }
        window.close();
    }
}

// Frames that differ in a few rows, then a colour table change over the same
// frame, then no enlarged texture to be had: each present shows exactly its
// own frame.
TEST_F(PresentPipeline, EnlargedPictureFollowsChangedRowsTheColourTableAndTextureFailures) {
    open_sized(720, 480, false);
    const std::vector<u8> first = pattern(240, 160);
    std::vector<u8> second = first;
    for (int y : {0, 50, 52, 159}) {
        for (int x = 0; x < 240; x += 7) second[(static_cast<size_t>(y) * 240 + x) * 3 + 1] ^= 0xFF;
    }
    struct Step {
        const char* name;
        const std::vector<u8>* frame;
    };
    const Step steps[] = {
        {"the first frame", &first},
        {"rows 0, 50, 52 and 159 changed", &second},
        {"the same frame again", &second},
        {"back to the first frame", &first},
    };
    for (const Step& s : steps) {
        window.present(s.frame->data());
        expect_enlarged(drawable(), *s.frame, 240, 160, 0, 0, 3, s.name);
    }

    using korvane::runtime::ColorLut;
    const korvane::runtime::ColorSettings classic{korvane::runtime::ScreenKind::Classic, -1.0, 0};
    std::vector<u8> corrected(first.size());
    ColorLut(classic, korvane::runtime::UploadPixelOrder::None).map_rgb888(first.data(), corrected.data(), 240, 160);
    window.set_screen_kind(static_cast<i32>(korvane::runtime::ScreenKind::Classic));
    window.present(first.data());
    expect_enlarged(drawable(), corrected, 240, 160, 0, 0, 3, "the same frame through a new colour table");

    window.set_screen_kind(static_cast<i32>(korvane::runtime::ScreenKind::Raw));
    kvtest::present_seams().fail_streaming_textures = true;
    SDL_SetWindowSize(kvtest::only_window(), 960, 640);
    SDL_PumpEvents();
    window.present(second.data());
    expect_enlarged(drawable(), second, 240, 160, 0, 0, 4, "no enlarged texture: the renderer scales");
}

TEST_F(PresentPipeline, LcdGridNeedsThreeDrawablePixelsPerViewPixel) {
    struct Case {
        const char* name;
        int dw, dh;
        bool integer_scale;
        int cell, thickness;  // thickness 0: no grid
    };
    const Case cases[] = {
        {"one pixel short of three times the view", 719, 479, false, 3, 0},
        {"three times the view: one-pixel lines", 720, 480, false, 3, 1},
        {"eight-pixel cells: lines a quarter of a cell", 1920, 1280, true, 8, 2},
    };
    const Rgb colour{200, 100, 50};
    const std::vector<u8> frame = uniform(240, 160, colour);
    for (const Case& c : cases) {
        open_sized(c.dw, c.dh, c.integer_scale);
        window.set_lcd_grid(true, 40);
        window.present(frame.data());
        const Drawable d = drawable();
        const Rgb line = shaded(colour, 102);
        // A column between vertical lines: shaded exactly on the row lines,
        // none at the picture's top edge.
        const int x = c.thickness ? c.thickness : 1;
        for (int y = 0; y < 3 * c.cell + 1; ++y) {
            const bool on_line = c.thickness && y >= c.cell && y % c.cell < c.thickness;
            EXPECT_EQ(d.at(x, y), on_line ? line : colour) << c.name << " y=" << y;
        }
        EXPECT_EQ(d.at(c.cell, c.cell - 1), c.thickness ? line : colour) << c.name << ": a vertical line";
        EXPECT_EQ(d.at(0, c.cell - 1), colour) << c.name << ": no line at the left edge";
        window.close();
    }
}

TEST_F(PresentPipeline, GhostingBlendsWithThePreviousRawFrameOfTheSameSize) {
    open_sized(240, 160, true);
    window.set_lcd_ghosting(true);
    struct Step {
        const char* name;
        int w, h, value;
        int shown;
    };
    const Step steps[] = {
        {"the first frame is shown as it is", 240, 160, 10, 10},
        {"halves round up", 240, 160, 203, 107},
        {"blended with the previous raw frame, not the blend", 240, 160, 203, 203},
        {"a frame of another size is shown unblended", 120, 80, 50, 50},
        {"and becomes the previous frame", 120, 80, 0, 25},
    };
    for (const Step& s : steps) {
        const std::vector<u8> frame = uniform(s.w, s.h, {s.value, s.value, s.value});
        window.present(frame.data(), s.w, s.h);
        EXPECT_EQ(drawable().at(100, 100), (Rgb{s.shown, s.shown, s.shown})) << s.name;
    }
    window.set_lcd_ghosting(true);
    const std::vector<u8> frame = uniform(120, 80, {90, 90, 90});
    window.present(frame.data(), 120, 80);
    EXPECT_EQ(drawable().at(100, 100), (Rgb{90, 90, 90})) << "turning ghosting on forgets the previous frame";
}

// Child: the sharp scaler is on and every render target fails, so a
// view-sized frame would print its fallback line; the HQx frame must not.
TEST_F(PresentPipeline, HqxFrameReachesTheTextureEnlargedAndSkipsTheSharpScaler) {
    if (kvtest::in_child()) {
        open_sized(1000, 700, false, true);
        kvtest::present_seams().fail_render_targets = true;
        ASSERT_TRUE(korvane::set_hqx_scale(3));
        const std::vector<u8> frame = pattern(240, 160);
        window.present(frame.data());
        window.present(frame.data());
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child(
        "PresentPipeline.HqxFrameReachesTheTextureEnlargedAndSkipsTheSharpScaler",
        {{"KV_TEST_HQX_LIBRARY", KV_HQX_LIBRARY_FULL}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(occurrences(r.err, "host_window: render surface logical=240x160 internal=720x480 upload=720x480\n"), 1u)
        << r.err;
    EXPECT_EQ(occurrences(r.err, "sharp scaler"), 0u) << r.err;
}

TEST_F(PresentPipeline, FrameLargerThanTheRendererAllowsIsHalvedUntilItFits) {
    kvtest::present_seams().max_texture_width = 512;
    kvtest::present_seams().max_texture_height = 512;
    open_sized(720, 480, true);
    const std::vector<u8> frame = pattern(720, 480);
    testing::internal::CaptureStderr();
    window.present(frame.data(), 720, 480);
    window.present(frame.data(), 720, 480);
    EXPECT_EQ(occurrences(testing::internal::GetCapturedStderr(),
                       "host_window: render surface logical=240x160 internal=720x480 upload=360x240\n"),
              1u);
    // Texture pixel (i, j) holds frame pixel (2i, 2j), drawn twice as large.
    const Drawable d = drawable();
    for (auto [x, y] : {std::pair{0, 0}, {3, 5}, {719, 479}, {101, 333}}) {
        EXPECT_EQ(d.at(x, y), pattern_at(x / 2 * 2, y / 2 * 2)) << x << "," << y;
    }

    kvtest::present_seams().fail_streaming_textures = true;
    const std::vector<u8> other = pattern(100, 100);
    try {
        window.present(other.data(), 100, 100);
        ADD_FAILURE() << "no texture at all must stop the present";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot allocate presentation texture");
    }
}

TEST(FrameUpload, PacksAndCorrectsForEveryTextureFormat) {
    using korvane::runtime::ColorLut;
    using korvane::runtime::ColorSettings;
    using korvane::runtime::ScreenKind;
    struct Case {
        const char* name;
        Uint32 format;
        std::optional<ScreenKind> screen;  // none: the window has no colour table
    };
    const Case cases[] = {
        {"ARGB8888 uncorrected", SDL_PIXELFORMAT_ARGB8888, ScreenKind::Raw},
        {"ARGB8888 without a colour table", SDL_PIXELFORMAT_ARGB8888, std::nullopt},
        {"ARGB8888 corrected", SDL_PIXELFORMAT_ARGB8888, ScreenKind::Classic},
        {"ABGR8888 corrected", SDL_PIXELFORMAT_ABGR8888, ScreenKind::Frontlit},
        {"RGB24 uncorrected", SDL_PIXELFORMAT_RGB24, ScreenKind::Raw},
        {"RGB24 corrected", SDL_PIXELFORMAT_RGB24, ScreenKind::Backlit},
    };
    constexpr int kSize = 16;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    std::vector<u8> frame(kSize * kSize * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<u8>(i * 37 + i / 3);

    for (const Case& c : cases) {
        HostWindow::Backend b;
        b.renderer = renderer;
        b.upload_format = c.format;
        b.frame_texture = SDL_CreateTexture(renderer, c.format, SDL_TEXTUREACCESS_STREAMING, kSize, kSize);
        ASSERT_NE(b.frame_texture, nullptr) << c.name;
        SDL_SetTextureBlendMode(b.frame_texture, SDL_BLENDMODE_NONE);
        std::vector<u8> expected = frame;
        if (c.screen) {
            const ColorSettings settings{*c.screen, -1.0, 0};
            b.color_lut = std::make_unique<ColorLut>(settings, korvane::upload_order(c.format));
            ColorLut(settings, korvane::runtime::UploadPixelOrder::None)
                .map_rgb888(frame.data(), expected.data(), kSize, kSize);
        }
        korvane::upload_frame(b, frame.data(), kSize, kSize);
        SDL_RenderCopy(renderer, b.frame_texture, nullptr, nullptr);
        std::vector<u32> shown(kSize * kSize);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(), kSize * 4);
        for (int p = 0; p < kSize * kSize; ++p) {
            const u32 want = (u32{expected[p * 3]} << 16) | (u32{expected[p * 3 + 1]} << 8) | expected[p * 3 + 2];
            ASSERT_EQ(shown[p] & 0xFFFFFF, want) << c.name << " pixel " << p;
        }
        if (c.screen && *c.screen != ScreenKind::Raw) {
            EXPECT_NE(expected, frame) << c.name << " corrects nothing";
        }
        SDL_DestroyTexture(b.frame_texture);
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

// The glow side bars, which this renderer paints on the processor, show what
// the renderer's own stretch of the picture shrunk to 15 x 10 and a fill of
// black over it showed (within rounding), beside a letterboxed and an
// integer-scaled picture, and the picture over them is untouched.
TEST_F(PresentPipeline, GlowBarsShowTheRenderersOwnStretchAndShade) {
    // Four quadrants of strong colours, so that the blur has edges to smooth.
    std::vector<u8> frame(240 * 160 * 3);
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
            u8* p = &frame[(static_cast<size_t>(y) * 240 + x) * 3];
            p[0] = x < 120 ? 250 : 10;
            p[1] = y < 80 ? 200 : 30;
            p[2] = (x < 120) == (y < 80) ? 40 : 230;
        }
    }
    struct Case {
        const char* name;
        int w, h;
        bool integer_scale;
    };
    for (const Case& c : {Case{"letterboxed", 1200, 700, false}, Case{"integer scale", 900, 700, true},
                          Case{"portrait", 500, 900, false}}) {
        open_sized(c.w, c.h, c.integer_scale);
        window.set_ambient_bars(true);
        window.present(frame.data());
        const Drawable shown = drawable();
        ASSERT_EQ(shown.w, c.w) << c.name;

        // The same steps through the renderer itself, on a surface.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
        SDL_Texture* picture = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC, 240, 160);
        SDL_UpdateTexture(picture, nullptr, frame.data(), 240 * 3);
        SDL_Texture* small = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 60, 40);
        SDL_Texture* tiny = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 15, 10);
        for (SDL_Texture* t : {picture, small, tiny}) SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        SDL_SetRenderTarget(r, small);
        SDL_RenderCopy(r, picture, nullptr, nullptr);
        SDL_SetRenderTarget(r, tiny);
        SDL_RenderCopy(r, small, nullptr, nullptr);
        SDL_SetRenderTarget(r, nullptr);
        const float s = 1.08f * std::max(static_cast<float>(c.h) / 10.0f, static_cast<float>(c.w) / 15.0f);
        const int gw = static_cast<int>(15.0f * s), gh = static_cast<int>(10.0f * s);
        const SDL_Rect glow{(c.w - gw) / 2, (c.h - gh) / 2, gw, gh};
        SDL_RenderCopy(r, tiny, nullptr, &glow);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 150);
        SDL_RenderFillRect(r, nullptr);
        SDL_RenderPresent(r);
        const Drawable reference(r);

        // The picture's rectangle, from where the frame's corners landed.
        int left = c.w, right = -1, top = c.h, bottom = -1;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const Rgb p = shown.at(x, y);
                if (p == Rgb{250, 200, 40} || p == Rgb{10, 30, 40}) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_LT(left, right) << c.name;
        int worst = 0, bar_pixels = 0;
        int lowest_red = 255, highest_red = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                if (x >= left && x <= right && y >= top && y <= bottom) continue;
                const Rgb a = shown.at(x, y), b = reference.at(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                lowest_red = std::min(lowest_red, a.r), highest_red = std::max(highest_red, a.r);
                ++bar_pixels;
            }
        }
        EXPECT_GT(bar_pixels, 0) << c.name;
        EXPECT_LE(worst, 3) << c.name << ": the bars differ from the renderer's stretch and shade";
        EXPECT_GT(highest_red - lowest_red, 20) << c.name << ": the bars show the picture's colours, not one";
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(surface);
        window.close();
    }
}

TEST_F(PresentPipeline, RenderTargetFallbacksAreLoggedOnceUntilATargetIsMade) {
    const std::vector<u8> bright = uniform(240, 160, {240, 240, 240});

    // Glow side bars: plain bars while no target can be made.
    open_sized(1000, 700, false);
    window.set_ambient_bars(true);
    kvtest::present_seams().fail_render_targets = true;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) window.present(bright.data());
    EXPECT_EQ(occurrences(testing::internal::GetCapturedStderr(), "host_window: side-bar glow targets unavailable"), 1u);
    EXPECT_EQ(drawable().at(500, 5), kClear);
    kvtest::present_seams().fail_render_targets = false;
    window.present(bright.data());
    EXPECT_NE(drawable().at(500, 5), kClear) << "the glow fills the bars once its targets exist";
    window.close();

    // The sharp scaler: a target over the renderer's limit, then one that
    // cannot be made after a target was made in between.
    open_sized(1000, 700, false, true);
    kvtest::present_seams().max_texture_width = 512;
    kvtest::present_seams().max_texture_height = 512;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) window.present(bright.data());
    kvtest::present_seams().max_texture_width.reset();
    kvtest::present_seams().max_texture_height.reset();
    window.present(bright.data());
    kvtest::present_seams().fail_render_targets = true;
    SDL_SetWindowSize(kvtest::only_window(), 1300, 900);
    SDL_PumpEvents();
    for (int i = 0; i < 3; ++i) window.present(bright.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(err, "host_window: sharp scaler target 960x640 exceeds renderer limit 512x512; using nearest "
                            "fallback\n"),
              1u)
        << err;
    EXPECT_EQ(occurrences(err, "host_window: sharp scaler target creation failed: "), 1u) << err;
    EXPECT_EQ(drawable().at(650, 450), (Rgb{240, 240, 240})) << "the fallback still draws the picture";
}

TEST_F(PresentPipeline, FrameRateReadoutCountsPresentsOverHalfASecond) {
    open_sized(240, 160, false);
    window.set_fps_readout(true);
    SDL_Window* sdl = kvtest::only_window();
    const std::vector<u8> frame = pattern(240, 160);
    for (int i = 0; i < 30; ++i) {
        kvtest::present_seams().ticks_ms = 1000 + 16 * i;
        window.present(frame.data());
    }
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "t") << "464 ms are not a measuring window yet";
    kvtest::present_seams().ticks_ms = 1520;
    window.present(frame.data());
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "t \xE2\x80\x94 59.6 fps");
    window.set_fps_readout(false);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "t");
}

TEST_F(PresentPipeline, TouchHubAndSettingsMenuAreHandedTheLayout) {
    korvane::platform::env_set("KORVANE_TOUCH_CONTROLS", "1");
    korvane::platform::env_set("KORVANE_SAFE_INSETS", "3,4,5,6");
    open_sized(1000, 700, true);
    window.set_view_margins(1, 2, 3, 4);
    const std::vector<u8> frame = pattern(240, 160);
    testing::internal::CaptureStderr();
    window.present(frame.data());
    window.present(frame.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(err, "host_window: presentation drawable=1000x700 output=1000x700 window=1000x700 "), 1u)
        << "the layout is logged when it changes only: " << err;
    EXPECT_EQ(occurrences(err, " layout=20,30 960x640\n"), 1u) << err;
    EXPECT_EQ(occurrences(err, "host_window: pad insets=3,4,5,6 "), 1u) << err;

    const korvane::TouchPresentation p = korvane::TouchHub::instance().presentation();
    EXPECT_EQ(p.drawable_width, 1000);
    EXPECT_EQ(p.drawable_height, 700);
    EXPECT_EQ(p.layout_x, 20);
    EXPECT_EQ(p.layout_y, 30);
    EXPECT_EQ(p.layout_width, 960);
    EXPECT_EQ(p.layout_height, 640);
    EXPECT_EQ(p.layout_scale, 4);
    EXPECT_EQ(p.view_width, 240);
    EXPECT_EQ(p.view_height, 160);
    EXPECT_EQ(std::vector<u32>(p.margins, p.margins + 4), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(p.px_per_mm, window.px_per_mm());
    EXPECT_EQ(std::vector<i32>(p.safe_insets, p.safe_insets + 4), (std::vector<i32>{3, 4, 5, 6}));

    menu_test::MenuHost host;
    const RecompRuntimeUiItem items[] = {{"video.test", "Video", "Test", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1,
                                          nullptr, 0, nullptr}};
    const RecompRuntimeUiSpec spec = host.spec(items, 1);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&spec);
    ASSERT_NE(ui, nullptr);
    window.set_runtime_ui(ui);
    recomp_runtime_ui_set_viewport(ui, -1, -1, -1, -1);
    window.present(frame.data());
    EXPECT_EQ(ui->viewport_w, -1.0f) << "a closed menu is not told where the picture is";
    recomp_runtime_ui_open(ui);
    window.present(frame.data());
    EXPECT_EQ(ui->viewport_x, 20.0f);
    EXPECT_EQ(ui->viewport_y, 30.0f);
    EXPECT_EQ(ui->viewport_w, 960.0f);
    EXPECT_EQ(ui->viewport_h, 640.0f);
    window.set_runtime_ui(nullptr);
    recomp_runtime_ui_destroy(ui);
}

// The menu's text keeps its thin strokes at every window scale: in the tab
// "HHHH" some line of pixels runs through the crossbar of an H from stem to
// stem. Sampling glyphs made for a much larger size drops the crossbars.
TEST_F(PresentPipeline, MenuTextKeepsItsThinStrokesAtEveryScale) {
    open_sized(240, 160, false);
    menu_test::MenuHost host;
    host.values["hhhh.test"] = 1;
    const RecompRuntimeUiItem items[] = {{"hhhh.test", "HHHH", "Test", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1,
                                          nullptr, 0, nullptr}};
    const RecompRuntimeUiSpec spec = host.spec(items, 1);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&spec);
    ASSERT_NE(ui, nullptr);
    window.set_runtime_ui(ui);
    recomp_runtime_ui_open(ui);
    const std::vector<u8> frame = uniform(240, 160, {40, 90, 60});
    // The menu slides in over its first few tenths of a second.
    for (int i = 0; i < 40; ++i) {
        window.present(frame.data());
        SDL_Delay(10);
    }
    auto luma = [](Rgb c) { return c.r * 299 + c.g * 587 + c.b * 114; };
    for (int scale = 1; scale <= 8; ++scale) {
        SCOPED_TRACE(scale);
        SDL_SetWindowSize(kvtest::only_window(), 240 * scale, 160 * scale);
        SDL_PumpEvents();
        window.present(frame.data());
        window.present(frame.data());
        const Drawable d = drawable();
        ASSERT_EQ(d.w, 240 * scale);
        const korvane::menu_imgui::MenuLayout l =
            korvane::menu_imgui::menu_layout(*ui, static_cast<float>(d.w), static_cast<float>(d.h), 1.0f);
        const int left = static_cast<int>(l.min_x + 34.0f * l.s), top = static_cast<int>(l.tab_y);
        const int height = static_cast<int>(l.body_size), width = static_cast<int>(2.5f * l.body_size);
        ASSERT_LE(left + width, d.w);
        // Ink: at least half as far from the tab's background as the
        // farthest pixel of the text.
        const int background = luma(d.at(left - static_cast<int>(7.0f * l.s), top + height / 2));
        int farthest = 0;
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) farthest = std::max(farthest, std::abs(luma(d.at(x, y)) - background));
        }
        ASSERT_GT(farthest, 100000) << "the tab's text is drawn";
        int longest = 0;
        for (int y = top; y < top + height; ++y) {
            for (int x = left, run = 0; x < left + width; ++x) {
                run = 2 * std::abs(luma(d.at(x, y)) - background) >= farthest ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        // An H is about 0.7 of the text size wide, its stems under 0.2.
        EXPECT_GE(longest, static_cast<int>(0.45f * l.body_size)) << "body size " << l.body_size;
    }
    window.set_runtime_ui(nullptr);
    recomp_runtime_ui_destroy(ui);
}

TEST_F(PresentPipeline, ClosingWritesTheCadenceFileThenTheHealthLine) {
    const std::string csv = dir.file("cadence.csv");
    korvane::platform::env_set("KORVANE_PRESENT_CADENCE", "1");
    korvane::platform::env_set("KORVANE_PRESENT_CADENCE_DUMP", csv);
    open_sized(240, 160, false);
    korvane::platform::env_unset("KORVANE_PRESENT_CADENCE");
    korvane::platform::env_unset("KORVANE_PRESENT_CADENCE_DUMP");
    const std::vector<u8> frame = pattern(240, 160);
    for (int i = 0; i < 3; ++i) window.present(frame.data());
    testing::internal::CaptureStderr();
    window.close();
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t dumped = err.find("[present-cadence] dumped 3 presents -> " + csv + "\n");
    const size_t health = err.find("host_window: session_health (exit) frames=3 ");
    ASSERT_NE(dumped, std::string::npos) << err;
    ASSERT_NE(health, std::string::npos) << err;
    EXPECT_LT(dumped, health);
    const std::string text = kvtest::read_text(csv);
    EXPECT_EQ(occurrences(text, "\n"), 4u) << text;
    EXPECT_EQ(text.rfind("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n0,0.000,0,", 0), 0u) << text;
}

TEST_F(PresentPipeline, PortraitPictureAnchoredBelowTheTopSafeInset) {
    korvane::platform::env_set("KORVANE_SAFE_INSETS", "0,40,0,0");
    open_sized(480, 900, true);
    window.set_presentation_anchor_top(true);
    const std::vector<u8> frame = pattern(240, 160);
    window.present(frame.data());
    const Drawable d = drawable();
    EXPECT_EQ(d.at(10, 39), kClear);
    EXPECT_EQ(d.at(10, 40), pattern_at(5, 0));
    EXPECT_EQ(d.at(10, 359), pattern_at(5, 159));
    EXPECT_EQ(d.at(10, 360), kClear);
}

}  // namespace
