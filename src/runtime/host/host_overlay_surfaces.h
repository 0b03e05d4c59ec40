// The window's two overlay surfaces: ImGuiOverlay draws into a Dear ImGui
// draw list and can draw text; SdlOverlay draws with the SDL renderer alone.
// Both answer the layout queries from the window's last presentation layout
// and map view-space coordinates through the game rectangle. Shared by the
// units of the window (and their tests) and nothing else.
#pragma once

#include <SDL.h>

#include "src/runtime/host/host_overlay.h"
#include "src/runtime/host/host_window.h"

struct ImDrawList;

namespace korvane {

class OverlayBase : public HostOverlay {
public:
    OverlayBase(const HostWindow::Backend* backend, u32 host_ms) : backend_(backend), host_ms_(host_ms) {}
    int drawable_width() const override;
    int drawable_height() const override;
    OverlayRect game_rect() const override;
    int view_width() const override;
    int view_height() const override;
    float drawable_px_per_mm() const override;
    OverlayInsets safe_insets() const override;
    u32 host_ms() const override { return host_ms_; }
    void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const override;

protected:
    OverlayPoint map(float x, float y, OverlaySpace space) const;
    // A length in drawable pixels: view lengths take the horizontal factor
    // alone, and are scaled whenever the view has a width.
    float length(float value, OverlaySpace space) const;

    const HostWindow::Backend* backend_;
    u32 host_ms_;
};

// Draws with the SDL renderer alone, every shape as triangles with alpha
// blending; no text.
class SdlOverlay : public OverlayBase {
public:
    SdlOverlay(const HostWindow::Backend* backend, SDL_Renderer* renderer, u32 host_ms)
        : OverlayBase(backend, host_ms), renderer_(renderer) {}

    void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
              OverlaySpace space) override;
    void polyline(const OverlayPoint* points, u64 count, float thickness, OverlayColor color,
                  OverlaySpace space) override;
    void fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                   OverlaySpace space) override;
    void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, OverlayColor color,
                     OverlaySpace space) override;
    void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) override;
    void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                       OverlaySpace space) override;
    void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
             OverlaySpace space) override;
    bool text_supported() const override { return false; }
    void text(float, float, float, OverlayColor, const char*, OverlayAlign, OverlaySpace) override {}
    float text_width(const char*, float, OverlaySpace) const override { return 0.0f; }

private:
    // One quad of `width` drawable pixels along p0 -> p1; nothing when the
    // segment has no length.
    void segment(OverlayPoint p0, OverlayPoint p1, float width, OverlayColor color);
    // Segments through `n` + 1 points on a circle, from turn `start` over
    // `span` turns.
    void ring(OverlayPoint centre, float radius, float width, float start, float span, int n, OverlayColor color);

    SDL_Renderer* renderer_;
};

// Draws into a Dear ImGui draw list of the current frame, text with the
// context's current font.
class ImGuiOverlay : public OverlayBase {
public:
    ImGuiOverlay(const HostWindow::Backend* backend, ImDrawList* list, u32 host_ms)
        : OverlayBase(backend, host_ms), list_(list) {}

    void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
              OverlaySpace space) override;
    void polyline(const OverlayPoint* points, u64 count, float thickness, OverlayColor color,
                  OverlaySpace space) override;
    void fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                   OverlaySpace space) override;
    void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, OverlayColor color,
                     OverlaySpace space) override;
    void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) override;
    void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                       OverlaySpace space) override;
    void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
             OverlaySpace space) override;
    bool text_supported() const override { return true; }
    void text(float x, float y, float size, OverlayColor color, const char* utf8, OverlayAlign align,
              OverlaySpace space) override;
    float text_width(const char* utf8, float size, OverlaySpace space) const override;

private:
    ImDrawList* list_;
};

}  // namespace korvane
