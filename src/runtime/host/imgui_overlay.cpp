// The overlay surface over a Dear ImGui draw list: each primitive is one
// draw-list call in drawable pixels, with Dear ImGui's own segment counts and
// anti-aliasing, and text in the context's current font.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <numbers>
#include <vector>

#include "src/runtime/host/host_overlay_surfaces.h"

namespace korvane {
namespace {

// The bytes R, G, B, A as Dear ImGui packs them: 0xAABBGGRR.
ImU32 packed(OverlayColor c) {
    return static_cast<ImU32>(c.r) | static_cast<ImU32>(c.g) << 8 | static_cast<ImU32>(c.b) << 16 |
           static_cast<ImU32>(c.a) << 24;
}

ImVec2 vec(OverlayPoint p) { return {p.x, p.y}; }

float stroke(float thickness) { return std::max(1.0f, thickness); }

// Radians from a fraction of a turn: 0 at twelve o'clock, clockwise on screen.
float angle(float turn) { return turn * 2.0f * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 2.0f; }

bool empty(const char* utf8) { return utf8 == nullptr || utf8[0] == '\0'; }

float measured(const ImFont* font, float size, const char* utf8) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, utf8).x;
}

}  // namespace

void ImGuiOverlay::line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
                        OverlaySpace space) {
    list_->AddLine(vec(map(x0, y0, space)), vec(map(x1, y1, space)), packed(color),
                   stroke(length(thickness, space)));
}

void ImGuiOverlay::polyline(const OverlayPoint* points, u64 count, float thickness, OverlayColor color,
                            OverlaySpace space) {
    if (points == nullptr || count < 2) return;
    const size_t n = static_cast<size_t>(std::min<u64>(count, INT_MAX));
    std::vector<ImVec2> mapped(n);
    for (size_t i = 0; i < n; ++i) mapped[i] = vec(map(points[i].x, points[i].y, space));
    list_->AddPolyline(mapped.data(), static_cast<int>(n), packed(color), ImDrawFlags_None,
                       stroke(length(thickness, space)));
}

void ImGuiOverlay::fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                             OverlaySpace space) {
    const ImVec2 p = vec(map(x, y, space));
    const ImVec2 q{p.x + length(w, space), p.y + length(h, space)};
    list_->AddRectFilled(p, q, packed(color), length(rounding, space), ImDrawFlags_RoundCornersAll);
}

void ImGuiOverlay::stroke_rect(float x, float y, float w, float h, float rounding, float thickness,
                               OverlayColor color, OverlaySpace space) {
    const ImVec2 p = vec(map(x, y, space));
    const ImVec2 q{p.x + length(w, space), p.y + length(h, space)};
    list_->AddRect(p, q, packed(color), length(rounding, space), ImDrawFlags_RoundCornersAll,
                   stroke(length(thickness, space)));
}

void ImGuiOverlay::fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) {
    list_->AddCircleFilled(vec(map(cx, cy, space)), length(radius, space), packed(color));
}

void ImGuiOverlay::stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                                 OverlaySpace space) {
    list_->AddCircle(vec(map(cx, cy, space)), length(radius, space), packed(color), 0,
                     stroke(length(thickness, space)));
}

// The path is the draw list's own scratch list, left empty as it was found.
void ImGuiOverlay::arc(float cx, float cy, float radius, float thickness, float start, float end,
                       OverlayColor color, OverlaySpace space) {
    list_->PathClear();
    list_->PathArcTo(vec(map(cx, cy, space)), length(radius, space), angle(start), angle(end));
    list_->AddPolyline(list_->_Path.Data, list_->_Path.Size, packed(color), ImDrawFlags_None,
                       stroke(length(thickness, space)));
    list_->PathClear();
}

void ImGuiOverlay::text(float x, float y, float size, OverlayColor color, const char* utf8, OverlayAlign align,
                        OverlaySpace space) {
    ImFont* font = ImGui::GetFont();
    if (empty(utf8) || font == nullptr) return;
    const float px = length(size, space);
    ImVec2 at = vec(map(x, y, space));
    if (align == OverlayAlign::Center) at.x -= measured(font, px, utf8) / 2.0f;
    if (align == OverlayAlign::Right) at.x -= measured(font, px, utf8);
    list_->AddText(font, px, at, packed(color), utf8);
}

// In view space the text is measured at its drawable size and the width
// brought back to view pixels.
float ImGuiOverlay::text_width(const char* utf8, float size, OverlaySpace space) const {
    const ImFont* font = ImGui::GetFont();
    if (empty(utf8) || font == nullptr) return 0.0f;
    if (space == OverlaySpace::Drawable) return measured(font, size, utf8);
    const int vw = view_width();
    const float s = vw > 0 ? std::max(static_cast<float>(game_rect().w) / static_cast<float>(vw), 0.0001f) : 1.0f;
    return measured(font, size * s, utf8) / s;
}

}  // namespace korvane
