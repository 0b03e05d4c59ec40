// The overlay surfaces: view-to-drawable mapping, SdlOverlay's geometry as
// recorded at the SDL_RenderGeometry seam and as pixels on the software
// renderer, ImGuiOverlay's draw list against the Dear ImGui calls it stands
// for, and a game overlay hook drawn through the real window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/host/host_overlay_surfaces.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/src/runtime/host/present_seams_control.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;
using korvane::ImGuiOverlay;
using korvane::OverlayAlign;
using korvane::OverlayColor;
using korvane::OverlayPoint;
using korvane::OverlaySpace;
using korvane::SdlOverlay;

constexpr OverlaySpace kView = OverlaySpace::View;
constexpr OverlaySpace kDrawable = OverlaySpace::Drawable;
constexpr OverlayColor kOrange{200, 100, 50, 255};

// A 240 x 160 view laid out at (x, y) as w x h drawable pixels.
void lay_out(HostWindow::Backend& b, int x, int y, int w, int h) {
    b.view_width = 240;
    b.view_height = 160;
    b.layout_x = x;
    b.layout_y = y;
    b.layout_width = w;
    b.layout_height = h;
}

struct Mapped {
    float x, y;
};

TEST(OverlayMapping, ViewPointsFollowTheGameRectangleEachAxisOnItsOwn) {
    struct Case {
        const char* name;
        int rx, ry, rw, rh;
        float x, y;
        OverlaySpace space;
        Mapped expected;
    };
    const Case cases[] = {
        {"the view's origin is the rectangle's corner", 20, 30, 480, 480, 0, 0, kView, {20, 30}},
        {"the view's far corner is the rectangle's", 20, 30, 480, 480, 240, 160, kView, {500, 510}},
        {"x by two, y by three", 20, 30, 480, 480, 60, 40, kView, {140, 150}},
        {"any space but drawable is the view", 20, 30, 480, 480, 60, 40, static_cast<OverlaySpace>(7), {140, 150}},
        {"drawable points pass through", 20, 30, 480, 480, 60.5f, 40.25f, kDrawable, {60.5f, 40.25f}},
        {"before the first layout everything is the origin", 0, 0, 0, 0, 60, 40, kView, {0, 0}},
        {"a rectangle with no height is no mapping", 20, 30, 480, 0, 60, 40, kView, {0, 0}},
    };
    for (const Case& c : cases) {
        HostWindow::Backend b;
        lay_out(b, c.rx, c.ry, c.rw, c.rh);
        const SdlOverlay overlay(&b, nullptr, 0);
        float x = -1, y = -1;
        overlay.to_drawable(c.x, c.y, c.space, &x, &y);
        EXPECT_FLOAT_EQ(x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(y, c.expected.y) << c.name;
        overlay.to_drawable(c.x, c.y, c.space, nullptr, &y);
        overlay.to_drawable(c.x, c.y, c.space, &x, nullptr);
        EXPECT_FLOAT_EQ(y, c.expected.y) << c.name << ", one output at a time";
    }
}

// SdlOverlay on a software renderer over a plain surface.
class SdlSurface : public ::testing::Test {
protected:
    static constexpr int kSize = 200;
    void SetUp() override {
        kvtest::reset_present_seams();
        surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        lay_out(backend, 20, 30, 480, 480);
    }
    void TearDown() override {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
        kvtest::reset_present_seams();
    }
    std::vector<kvtest::GeometryCall>& calls() { return kvtest::present_seams().geometry; }
    // 0xRRGGBB of a surface pixel.
    u32 pixel(int x, int y) const {
        return static_cast<const u32*>(surface->pixels)[y * (surface->pitch / 4) + x] & 0xFFFFFF;
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    HostWindow::Backend backend;
};

// The calls in order: "8q" eight quads in a row, "d12" a disc of twelve
// triangles.
std::string shapes(const std::vector<kvtest::GeometryCall>& calls) {
    std::string out;
    size_t quads = 0;
    auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
    auto end_run = [&] {
        if (quads) add(std::to_string(quads) + "q");
        quads = 0;
    };
    for (const kvtest::GeometryCall& c : calls) {
        if (c.vertices.size() == 4 && c.indices == std::vector<int>{0, 1, 2, 0, 2, 3}) {
            ++quads;
            continue;
        }
        end_run();
        const bool disc = c.vertices.size() % 3 == 0 && c.indices.empty();
        add(disc ? "d" + std::to_string(c.vertices.size() / 3) : "?");
    }
    end_run();
    return out;
}

TEST_F(SdlSurface, SegmentAndTriangleCounts) {
    const OverlayPoint zigzag[] = {{10, 10}, {50, 10}, {50, 50}, {90, 10}};
    const OverlayPoint repeated[] = {{10, 10}, {10, 10}, {40, 10}};
    struct Case {
        const char* name;
        std::function<void(SdlOverlay&)> draw;
        const char* expected;
        bool before_layout = false;
    };
    const Case cases[] = {
        {"disc of radius 5: the fewest triangles", [](SdlOverlay& o) { o.fill_circle(50, 50, 5, kOrange, kDrawable); },
         "d12"},
        {"disc of radius 40: 0.8 x radius", [](SdlOverlay& o) { o.fill_circle(50, 50, 40, kOrange, kDrawable); },
         "d32"},
        {"disc of radius 100: the most", [](SdlOverlay& o) { o.fill_circle(50, 50, 100, kOrange, kDrawable); },
         "d64"},
        {"view radius 20 is 40 pixels", [](SdlOverlay& o) { o.fill_circle(50, 50, 20, kOrange, kView); }, "d32"},
        {"circle of radius 5: the fewest segments",
         [](SdlOverlay& o) { o.stroke_circle(50, 50, 5, 2, kOrange, kDrawable); }, "8q"},
        {"circle of radius 50.9", [](SdlOverlay& o) { o.stroke_circle(50, 50, 50.9f, 2, kOrange, kDrawable); },
         "50q"},
        {"circle of radius 200: the most", [](SdlOverlay& o) { o.stroke_circle(50, 50, 200, 2, kOrange, kDrawable); },
         "96q"},
        {"quarter arc of radius 100", [](SdlOverlay& o) { o.arc(50, 50, 100, 2, 0, 0.25f, kOrange, kDrawable); },
         "25q"},
        {"quarter arc of radius 20", [](SdlOverlay& o) { o.arc(50, 50, 20, 2, 0, 0.25f, kOrange, kDrawable); }, "8q"},
        {"anticlockwise arc", [](SdlOverlay& o) { o.arc(50, 50, 400, 2, 0.5f, 0, kOrange, kDrawable); }, "8q"},
        {"zero-length line", [](SdlOverlay& o) { o.line(5, 5, 5, 5, 3, kOrange, kDrawable); }, ""},
        {"view line before the first layout collapses",
         [](SdlOverlay& o) { o.line(10, 10, 100, 50, 2, kOrange, kView); }, "", true},
        {"two-point polyline: no join",
         [&](SdlOverlay& o) { o.polyline(zigzag, 2, 4, kOrange, kDrawable); }, "1q"},
        {"three points: one join disc", [&](SdlOverlay& o) { o.polyline(zigzag, 3, 4, kOrange, kDrawable); },
         "2q d12"},
        {"four points: segments first, then the joins",
         [&](SdlOverlay& o) { o.polyline(zigzag, 4, 4, kOrange, kDrawable); }, "3q d12 d12"},
        {"a repeated point draws no segment but keeps its join",
         [&](SdlOverlay& o) { o.polyline(repeated, 3, 4, kOrange, kDrawable); }, "1q d12"},
        {"one point", [&](SdlOverlay& o) { o.polyline(zigzag, 1, 4, kOrange, kDrawable); }, ""},
        {"rectangle outline", [](SdlOverlay& o) { o.stroke_rect(10, 10, 30, 20, 5, 2, kOrange, kDrawable); }, "4q"},
        {"filled rectangles and text use no geometry",
         [](SdlOverlay& o) {
             o.fill_rect(10, 10, 30, 20, 5, kOrange, kDrawable);
             o.text(10, 10, 12, kOrange, "no text", OverlayAlign::Left, kDrawable);
         },
         ""},
    };
    HostWindow::Backend unlaid;
    lay_out(unlaid, 0, 0, 0, 0);
    for (const Case& c : cases) {
        calls().clear();
        SdlOverlay overlay(c.before_layout ? &unlaid : &backend, renderer, 0);
        c.draw(overlay);
        EXPECT_EQ(shapes(calls()), c.expected) << c.name;
    }
}

// Drawable positions of a recorded quad: its start, its end and its width.
struct QuadShape {
    float x0, y0, x1, y1, width;
};

QuadShape quad_shape(const kvtest::GeometryCall& c) {
    const auto& v = c.vertices;
    const float wx = v[0].position.x - v[3].position.x, wy = v[0].position.y - v[3].position.y;
    return {(v[0].position.x + v[3].position.x) / 2, (v[0].position.y + v[3].position.y) / 2,
            (v[1].position.x + v[2].position.x) / 2, (v[1].position.y + v[2].position.y) / 2,
            std::sqrt(wx * wx + wy * wy)};
}

void expect_quad(const kvtest::GeometryCall& c, QuadShape want, const char* name) {
    ASSERT_EQ(c.vertices.size(), 4u) << name;
    const QuadShape got = quad_shape(c);
    EXPECT_NEAR(got.x0, want.x0, 1e-3) << name;
    EXPECT_NEAR(got.y0, want.y0, 1e-3) << name;
    EXPECT_NEAR(got.x1, want.x1, 1e-3) << name;
    EXPECT_NEAR(got.y1, want.y1, 1e-3) << name;
    EXPECT_NEAR(got.width, want.width, 1e-3) << name;
}

TEST_F(SdlSurface, QuadsRunFromEndToEndAtLeastOnePixelWide) {
    const OverlayColor colour{0x11, 0x22, 0x33, 0x44};
    struct Case {
        const char* name;
        std::function<void(SdlOverlay&)> draw;
        std::vector<QuadShape> quads;
    };
    const Case cases[] = {
        {"a thin line is one pixel wide", [&](SdlOverlay& o) { o.line(10, 20, 50, 20, 0.3f, colour, kDrawable); },
         {{10, 20, 50, 20, 1}}},
        {"view ends and the width by the horizontal factor",
         [&](SdlOverlay& o) { o.line(0, 0, 10, 10, 1.5f, colour, kView); }, {{20, 30, 40, 60, 3}}},
        {"rectangle edges clockwise from the top left",
         [&](SdlOverlay& o) { o.stroke_rect(10, 20, 30, 40, 6, 2, colour, kDrawable); },
         {{10, 20, 40, 20, 2}, {40, 20, 40, 60, 2}, {40, 60, 10, 60, 2}, {10, 60, 10, 20, 2}}},
    };
    for (const Case& c : cases) {
        calls().clear();
        SdlOverlay overlay(&backend, renderer, 0);
        c.draw(overlay);
        ASSERT_EQ(calls().size(), c.quads.size()) << c.name;
        for (size_t i = 0; i < c.quads.size(); ++i) expect_quad(calls()[i], c.quads[i], c.name);
    }
    // Every vertex carries the colour's bytes as they are, no texture and
    // texture position (0, 0); the renderer blends.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SdlOverlay overlay(&backend, renderer, 0);
    overlay.fill_circle(50, 50, 10, colour, kDrawable);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    for (const kvtest::GeometryCall& c : calls()) {
        EXPECT_FALSE(c.textured);
        for (const SDL_Vertex& v : c.vertices) {
            EXPECT_EQ((std::vector<int>{v.color.r, v.color.g, v.color.b, v.color.a}),
                      (std::vector<int>{0x11, 0x22, 0x33, 0x44}));
            EXPECT_EQ(v.tex_coord.x, 0.0f);
            EXPECT_EQ(v.tex_coord.y, 0.0f);
        }
    }
}

TEST_F(SdlSurface, ArcsStartAtTwelveOClockAndRunClockwise) {
    struct Case {
        const char* name;
        float start, end;
        size_t segments;
        QuadShape first_end_last;  // x0, y0 of the first segment; x1, y1 of the last
    };
    const Case cases[] = {
        {"twelve to three o'clock", 0, 0.25f, 10, {100, 60, 140, 100, 0}},
        {"three to six o'clock", 0.25f, 0.5f, 10, {140, 100, 100, 140, 0}},
        {"backwards from three to twelve o'clock", 0.25f, 0, 8, {140, 100, 100, 60, 0}},
    };
    for (const Case& c : cases) {
        calls().clear();
        SdlOverlay overlay(&backend, renderer, 0);
        overlay.arc(100, 100, 40, 2, c.start, c.end, kOrange, kDrawable);
        ASSERT_EQ(calls().size(), c.segments) << c.name;
        const QuadShape first = quad_shape(calls().front()), last = quad_shape(calls().back());
        EXPECT_NEAR(first.x0, c.first_end_last.x0, 1e-3) << c.name;
        EXPECT_NEAR(first.y0, c.first_end_last.y0, 1e-3) << c.name;
        EXPECT_NEAR(last.x1, c.first_end_last.x1, 1e-3) << c.name;
        EXPECT_NEAR(last.y1, c.first_end_last.y1, 1e-3) << c.name;
    }
    calls().clear();
    HostWindow::Backend unlaid;
    lay_out(unlaid, 0, 0, 0, 0);
    SdlOverlay before_layout(&unlaid, renderer, 0);
    before_layout.fill_circle(100, 100, 10, kOrange, kView);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].vertices[0].position.x, 0.0f) << "a view disc before the first layout sits at the origin";
    EXPECT_EQ(calls()[0].vertices[0].position.y, 0.0f);
}

TEST_F(SdlSurface, PixelsOnTheSoftwareRenderer) {
    SdlOverlay overlay(&backend, renderer, 0);
    // A view rectangle (10, 5) 20 x 10 covers drawable (40, 45) 40 x 20: its
    // size by the horizontal factor alone; rounding is ignored.
    overlay.fill_rect(10, 5, 20, 10, 4, kOrange, kView);
    EXPECT_EQ(pixel(40, 45), 0xC86432u);
    EXPECT_EQ(pixel(79, 64), 0xC86432u) << "square corners";
    EXPECT_EQ(pixel(80, 55), 0u);
    EXPECT_EQ(pixel(60, 65), 0u);
    // Half-transparent red blends over black.
    overlay.fill_rect(100, 0, 20, 20, 0, {255, 0, 0, 128}, kDrawable);
    EXPECT_NEAR(static_cast<int>(pixel(110, 10) >> 16), 128, 1);
    // A 0.3-pixel line is exactly one pixel tall.
    overlay.line(100, 50.5f, 150, 50.5f, 0.3f, {255, 255, 255, 255}, kDrawable);
    int lit = 0;
    for (int y = 40; y < 60; ++y) lit += pixel(120, y) == 0xFFFFFFu;
    EXPECT_EQ(lit, 1);
    // A disc is filled; a circle is a ring.
    overlay.fill_circle(50, 150, 20, kOrange, kDrawable);
    overlay.stroke_circle(150, 150, 20, 4, kOrange, kDrawable);
    EXPECT_EQ(pixel(50, 150), 0xC86432u);
    EXPECT_EQ(pixel(50, 135), 0xC86432u);
    EXPECT_EQ(pixel(50, 125), 0u);
    EXPECT_EQ(pixel(150, 150), 0u);
    EXPECT_EQ(pixel(150, 130), 0xC86432u);
    EXPECT_EQ(pixel(169, 150), 0xC86432u);
    // A quarter arc from twelve to three o'clock lights the top-right of a
    // ring and nothing else.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    overlay.arc(100, 100, 40, 4, 0, 0.25f, kOrange, kDrawable);
    const int d = static_cast<int>(40 / std::numbers::sqrt2);
    EXPECT_EQ(pixel(100 + d, 100 - d), 0xC86432u);
    EXPECT_EQ(pixel(100 - d, 100 - d), 0u);
    EXPECT_EQ(pixel(100 + d, 100 + d), 0u);
    EXPECT_EQ(pixel(100 - d, 100 + d), 0u);
}

TEST_F(SdlSurface, DrawsNoText) {
    SdlOverlay overlay(&backend, renderer, 0);
    EXPECT_FALSE(overlay.text_supported());
    EXPECT_EQ(overlay.text_width("Speed-run 12:34", 20, kDrawable), 0.0f);
    overlay.text(10, 10, 40, kOrange, "Speed-run 12:34", OverlayAlign::Left, kDrawable);
    for (int y = 0; y < kSize; y += 3) {
        for (int x = 0; x < kSize; x += 3) ASSERT_EQ(pixel(x, y), 0u) << x << "," << y;
    }
}

// A Dear ImGui context of its own with the built-in font; each draw runs on
// the background list of a fresh frame.
class ImGuiList : public ::testing::Test {
protected:
    void SetUp() override {
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        lay_out(backend, 20, 30, 480, 480);
    }
    void TearDown() override {
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }

    struct Drawn {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        size_t path_left = 0;
    };
    Drawn in_frame(const std::function<void(ImDrawList*)>& draw) {
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        draw(list);
        Drawn d{{list->VtxBuffer.begin(), list->VtxBuffer.end()},
                {list->IdxBuffer.begin(), list->IdxBuffer.end()},
                static_cast<size_t>(list->_Path.Size)};
        ImGui::EndFrame();
        return d;
    }
    Drawn through_overlay(const std::function<void(ImGuiOverlay&)>& draw) {
        return in_frame([&](ImDrawList* list) {
            ImGuiOverlay overlay(&backend, list, 0);
            draw(overlay);
        });
    }

    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
    HostWindow::Backend backend;
};

bool same_vertices(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(ImDrawVert)) == 0);
}

// Against the view laid out at (20, 30) as 480 x 480: x by two, y by three,
// lengths by two.
TEST_F(ImGuiList, EachPrimitiveIsTheOneDrawListCall) {
    const OverlayColor colour{0x11, 0x22, 0x33, 0xF0};
    const ImU32 packed = IM_COL32(0x11, 0x22, 0x33, 0xF0);
    const OverlayPoint points[] = {{0, 0}, {30, 10}, {60, 0}};
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* name;
        std::function<void(ImGuiOverlay&)> draw;
        std::function<void(ImDrawList*)> expected;
    };
    const Case cases[] = {
        {"a thin line is one pixel wide", [&](ImGuiOverlay& o) { o.line(10, 20, 50, 70, 0.3f, colour, kDrawable); },
         [&](ImDrawList* l) { l->AddLine({10, 20}, {50, 70}, packed, 1.0f); }},
        {"a view line", [&](ImGuiOverlay& o) { o.line(10, 20, 50, 70, 1.5f, colour, kView); },
         [&](ImDrawList* l) { l->AddLine({40, 90}, {120, 240}, packed, 3.0f); }},
        {"an open polyline", [&](ImGuiOverlay& o) { o.polyline(points, 3, 2, colour, kView); },
         [&](ImDrawList* l) {
             const ImVec2 mapped[] = {{20, 30}, {80, 60}, {140, 30}};
             l->AddPolyline(mapped, 3, packed, ImDrawFlags_None, 4.0f);
         }},
        {"a polyline of one point", [&](ImGuiOverlay& o) { o.polyline(points, 1, 2, colour, kView); },
         [](ImDrawList*) {}},
        {"a filled rectangle with rounded corners",
         [&](ImGuiOverlay& o) { o.fill_rect(10, 10, 30, 20, 3, colour, kView); },
         [&](ImDrawList* l) { l->AddRectFilled({40, 60}, {100, 100}, packed, 6.0f, ImDrawFlags_RoundCornersAll); }},
        {"a rectangle outline", [&](ImGuiOverlay& o) { o.stroke_rect(10, 10, 30, 20, 3, 0.5f, colour, kView); },
         [&](ImDrawList* l) {
             l->AddRect({40, 60}, {100, 100}, packed, 6.0f, ImDrawFlags_RoundCornersAll, 1.0f);
         }},
        {"a disc", [&](ImGuiOverlay& o) { o.fill_circle(100, 50, 12, colour, kView); },
         [&](ImDrawList* l) { l->AddCircleFilled({220, 180}, 24, packed); }},
        {"a circle", [&](ImGuiOverlay& o) { o.stroke_circle(100, 50, 12, 2, colour, kView); },
         [&](ImDrawList* l) { l->AddCircle({220, 180}, 24, packed, 0, 4.0f); }},
        {"a quarter arc from twelve o'clock",
         [&](ImGuiOverlay& o) { o.arc(300, 200, 50, 3, 0, 0.25f, colour, kDrawable); },
         [&](ImDrawList* l) {
             l->PathArcTo({300, 200}, 50, -pi / 2, 0.0f);
             l->PathStroke(packed, ImDrawFlags_None, 3.0f);
         }},
        {"centred text",
         [&](ImGuiOverlay& o) { o.text(200, 100, 13, colour, "Timer 0:42", OverlayAlign::Center, kDrawable); },
         [&](ImDrawList* l) {
             const float w = ImGui::GetFont()->CalcTextSizeA(13, FLT_MAX, 0, "Timer 0:42").x;
             l->AddText(ImGui::GetFont(), 13, {200 - w / 2, 100}, packed, "Timer 0:42");
         }},
        {"right-aligned view text",
         [&](ImGuiOverlay& o) { o.text(100, 10, 10, colour, "Timer", OverlayAlign::Right, kView); },
         [&](ImDrawList* l) {
             const float w = ImGui::GetFont()->CalcTextSizeA(20, FLT_MAX, 0, "Timer").x;
             l->AddText(ImGui::GetFont(), 20, {220 - w, 60}, packed, "Timer");
         }},
        {"an unknown alignment is left",
         [&](ImGuiOverlay& o) {
             o.text(200, 100, 13, colour, "Timer", static_cast<OverlayAlign>(9), kDrawable);
         },
         [&](ImDrawList* l) { l->AddText(ImGui::GetFont(), 13, {200, 100}, packed, "Timer"); }},
        {"empty and missing text",
         [&](ImGuiOverlay& o) {
             o.text(200, 100, 13, colour, "", OverlayAlign::Left, kDrawable);
             o.text(200, 100, 13, colour, nullptr, OverlayAlign::Left, kDrawable);
         },
         [](ImDrawList*) {}},
    };
    for (const Case& c : cases) {
        const Drawn got = through_overlay(c.draw);
        const Drawn want = in_frame(c.expected);
        EXPECT_TRUE(same_vertices(got.vertices, want.vertices)) << c.name;
        EXPECT_EQ(got.indices, want.indices) << c.name;
        EXPECT_EQ(got.path_left, 0u) << c.name << ": the path is left empty";
    }
    // The colour's bytes reach the list as they are: the opaque body of a
    // filled rectangle is 0xAABBGGRR.
    const Drawn rect = through_overlay([&](ImGuiOverlay& o) { o.fill_rect(10, 10, 30, 20, 0, colour, kDrawable); });
    ASSERT_FALSE(rect.vertices.empty());
    EXPECT_EQ(rect.vertices[0].col, 0xF0332211u);
}

TEST_F(ImGuiList, TextWidthIsInTheUnitsOfItsSpace) {
    auto measure = [](float size, const char* text) {
        return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text).x;
    };
    in_frame([&](ImDrawList* list) {
        ImGuiOverlay o(&backend, list, 0);
        EXPECT_TRUE(o.text_supported());
        EXPECT_EQ(o.text_width("", 13, kDrawable), 0.0f);
        EXPECT_EQ(o.text_width(nullptr, 13, kView), 0.0f);
        EXPECT_GT(o.text_width("Timer 0:42", 13, kDrawable), 0.0f);
        EXPECT_FLOAT_EQ(o.text_width("Timer 0:42", 13, kDrawable), measure(13, "Timer 0:42"));
        // The view is laid out four times as wide: measured at four times the
        // size, a quarter of the drawable width.
        backend.layout_width = 960;
        EXPECT_FLOAT_EQ(o.text_width("Timer 0:42", 5, kView), measure(20, "Timer 0:42") / 4);
        backend.layout_width = 0;
        backend.view_width = 0;
        EXPECT_FLOAT_EQ(o.text_width("Timer", 13, kView), measure(13, "Timer")) << "no view: drawable pixels";
    });
}

// A game overlay hook drawn through the real window on the software renderer.
struct HookSaw {
    int drawable_w = 0, drawable_h = 0;
    korvane::OverlayRect rect{};
    int view_w = 0, view_h = 0;
    korvane::OverlayInsets insets{};
    float px_per_mm = 0;
    bool text = false;
    int calls = 0;
};
HookSaw g_saw;

void timer_hook(korvane::HostOverlay* o) {
    g_saw.drawable_w = o->drawable_width();
    g_saw.drawable_h = o->drawable_height();
    g_saw.rect = o->game_rect();
    g_saw.view_w = o->view_width();
    g_saw.view_h = o->view_height();
    g_saw.insets = o->safe_insets();
    g_saw.px_per_mm = o->drawable_px_per_mm();
    g_saw.text = o->text_supported();
    ++g_saw.calls;
    o->fill_rect(10, 20, 30, 5, 0, kOrange, OverlaySpace::View);
    o->fill_rect(0, 0, 8, 8, 0, {0, 0, 255, 255}, OverlaySpace::Drawable);
}

TEST(OverlayHook, DrawsOverThePictureOfEachPresentedFrame) {
    kvtest::use_dummy_sdl_drivers();
    kvtest::reset_present_seams();
    for (const char* name : {"KORVANE_SCREEN", "KORVANE_TOUCH_CONTROLS", "KORVANE_PRESENT_CADENCE"}) {
        korvane::platform::env_unset(name);
    }
    korvane::platform::env_set("KORVANE_SAFE_INSETS", "3,4,5,6");
    kvtest::TempDir dir;
    HostWindow window;
    ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
    korvane::platform::env_unset("KORVANE_SAFE_INSETS");
    window.set_settings_path(dir.file("config.ini").c_str());
    window.set_integer_scale(true);
    SDL_SetWindowSize(kvtest::only_window(), 1000, 700);
    SDL_PumpEvents();
    window.set_host_overlay(timer_hook);
    g_saw = HookSaw{};
    const std::vector<u8> grey(240 * 160 * 3, 90);
    window.present(grey.data());
    window.present(grey.data());

    EXPECT_EQ(g_saw.calls, 2);
    EXPECT_EQ(g_saw.drawable_w, 1000);
    EXPECT_EQ(g_saw.drawable_h, 700);
    EXPECT_EQ((std::vector<int>{g_saw.rect.x, g_saw.rect.y, g_saw.rect.w, g_saw.rect.h, g_saw.rect.layout_scale}),
              (std::vector<int>{20, 30, 960, 640, 4}));
    EXPECT_EQ(g_saw.view_w, 240);
    EXPECT_EQ(g_saw.view_h, 160);
    EXPECT_EQ((std::vector<int>{g_saw.insets.left, g_saw.insets.top, g_saw.insets.right, g_saw.insets.bottom}),
              (std::vector<int>{3, 4, 5, 6}));
    EXPECT_FLOAT_EQ(g_saw.px_per_mm, window.px_per_mm());
    EXPECT_TRUE(g_saw.text) << "the window draws its overlay through Dear ImGui";

    SDL_Renderer* r = SDL_GetRenderer(kvtest::only_window());
    std::vector<u32> pixels(1000 * 700);
    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), 1000 * 4);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 1000 + x] & 0xFFFFFF; };
    // View (10, 20) 30 x 5 is drawable (60, 110) 120 x 20.
    EXPECT_EQ(at(62, 112), 0xC86432u);
    EXPECT_EQ(at(177, 127), 0xC86432u);
    EXPECT_EQ(at(62, 108), 0x5A5A5Au);
    EXPECT_EQ(at(182, 112), 0x5A5A5Au);
    EXPECT_EQ(at(3, 3), 0x0000FFu) << "drawable pixels over the side bar";
    window.close();
}

}  // namespace
