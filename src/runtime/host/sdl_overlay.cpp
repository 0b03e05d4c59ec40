// The overlay surface over the SDL renderer alone: every shape becomes
// triangles (one geometry call per segment, one per disc) drawn with alpha
// blending, and rectangles are filled by the renderer. No text.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "src/runtime/host/host_overlay_surfaces.h"
#include "src/runtime/host/host_present_seams.h"

namespace korvane {
namespace {

constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;

// clamp(truncate(v), lo, hi); a value that is not a number counts as lo.
int segment_count(float v, int lo, int hi) {
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

SDL_Vertex vertex(float x, float y, OverlayColor c) { return {{x, y}, {c.r, c.g, c.b, c.a}, {0.0f, 0.0f}}; }

// The point `turn` of a full turn round a circle: 0 at twelve o'clock,
// growing clockwise with y pointing down.
OverlayPoint on_circle(OverlayPoint centre, float radius, float turn) {
    const float angle = turn * kTurn - std::numbers::pi_v<float> / 2.0f;
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

}  // namespace

void SdlOverlay::segment(OverlayPoint p0, OverlayPoint p1, float width, OverlayColor color) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0f)) return;
    const float half = std::max(1.0f, width) / 2.0f;
    const float ox = -dy / len * half, oy = dx / len * half;
    const SDL_Vertex quad[4] = {vertex(p0.x + ox, p0.y + oy, color), vertex(p1.x + ox, p1.y + oy, color),
                                vertex(p1.x - ox, p1.y - oy, color), vertex(p0.x - ox, p0.y - oy, color)};
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    host_render_geometry(renderer_, nullptr, quad, 4, kIndices, 6);
}

void SdlOverlay::ring(OverlayPoint centre, float radius, float width, float start, float span, int n,
                      OverlayColor color) {
    OverlayPoint previous = on_circle(centre, radius, start);
    for (int i = 1; i <= n; ++i) {
        const OverlayPoint next =
            on_circle(centre, radius, start + span * static_cast<float>(i) / static_cast<float>(n));
        segment(previous, next, width, color);
        previous = next;
    }
}

void SdlOverlay::line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
                      OverlaySpace space) {
    segment(map(x0, y0, space), map(x1, y1, space), length(thickness, space), color);
}

// Segments drawn one by one, the joins rounded with discs.
void SdlOverlay::polyline(const OverlayPoint* points, u64 count, float thickness, OverlayColor color,
                          OverlaySpace space) {
    if (points == nullptr || count < 2) return;
    for (u64 i = 0; i + 1 < count; ++i) {
        line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, thickness, color, space);
    }
    for (u64 i = 1; i + 1 < count; ++i) fill_circle(points[i].x, points[i].y, thickness / 2.0f, color, space);
}

// Square corners whatever the rounding.
void SdlOverlay::fill_rect(float x, float y, float w, float h, float, OverlayColor color, OverlaySpace space) {
    const OverlayPoint p = map(x, y, space);
    const SDL_FRect rect{p.x, p.y, length(w, space), length(h, space)};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
    SDL_RenderFillRectF(renderer_, &rect);
}

// Each edge centred on the border: top, right, bottom, left, clockwise.
void SdlOverlay::stroke_rect(float x, float y, float w, float h, float, float thickness, OverlayColor color,
                             OverlaySpace space) {
    line(x, y, x + w, y, thickness, color, space);
    line(x + w, y, x + w, y + h, thickness, color, space);
    line(x + w, y + h, x, y + h, thickness, color, space);
    line(x, y + h, x, y, thickness, color, space);
}

void SdlOverlay::fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) {
    const OverlayPoint c = map(cx, cy, space);
    const float r = length(radius, space);
    const int n = segment_count(0.8f * r, 12, 64);
    std::vector<SDL_Vertex> triangles;
    triangles.reserve(static_cast<size_t>(3 * n));
    auto rim = [&](int k) {
        const float angle = kTurn * static_cast<float>(k) / static_cast<float>(n);
        return vertex(c.x + r * std::cos(angle), c.y + r * std::sin(angle), color);
    };
    for (int i = 0; i < n; ++i) {
        triangles.push_back(vertex(c.x, c.y, color));
        triangles.push_back(rim(i));
        triangles.push_back(rim(i + 1));
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    host_render_geometry(renderer_, nullptr, triangles.data(), static_cast<int>(triangles.size()), nullptr, 0);
}

void SdlOverlay::stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                               OverlaySpace space) {
    const float r = length(radius, space);
    ring(map(cx, cy, space), r, length(thickness, space), 0.0f, 1.0f, segment_count(r, 8, 96), color);
}

// A negative span runs anticlockwise with the fewest segments.
void SdlOverlay::arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
                     OverlaySpace space) {
    const float r = length(radius, space);
    const float span = end - start;
    ring(map(cx, cy, space), r, length(thickness, space), start, span, segment_count(r * span, 8, 96), color);
}

}  // namespace korvane
