// The window's two overlay surfaces: ImGuiOverlay draws into a Dear ImGui
// draw list and can draw text; SdlOverlay draws with the SDL renderer alone.
// Both answer the layout queries from the window's last presentation layout.
// Shared by the units of the window and nothing else.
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

    // Nothing is drawn yet: every primitive is accepted and nothing appears.
    void line(float, float, float, float, float, OverlayColor, OverlaySpace) override {}
    void polyline(const OverlayPoint*, u64, float, OverlayColor, OverlaySpace) override {}
    void fill_rect(float, float, float, float, float, OverlayColor, OverlaySpace) override {}
    void stroke_rect(float, float, float, float, float, float, OverlayColor, OverlaySpace) override {}
    void fill_circle(float, float, float, OverlayColor, OverlaySpace) override {}
    void stroke_circle(float, float, float, float, OverlayColor, OverlaySpace) override {}
    void arc(float, float, float, float, float, float, OverlayColor, OverlaySpace) override {}
    void text(float, float, float, OverlayColor, const char*, OverlayAlign, OverlaySpace) override {}
    float text_width(const char*, float, OverlaySpace) const override { return 0.0f; }

protected:
    const HostWindow::Backend* backend_;
    u32 host_ms_;
};

// Draws with the SDL renderer alone; no text.
class SdlOverlay : public OverlayBase {
public:
    SdlOverlay(const HostWindow::Backend* backend, SDL_Renderer* renderer, u32 host_ms)
        : OverlayBase(backend, host_ms), renderer_(renderer) {}
    bool text_supported() const override { return false; }

private:
    [[maybe_unused]] SDL_Renderer* renderer_;
};

// Draws into a Dear ImGui draw list of the current frame.
class ImGuiOverlay : public OverlayBase {
public:
    ImGuiOverlay(const HostWindow::Backend* backend, ImDrawList* list, u32 host_ms)
        : OverlayBase(backend, host_ms), list_(list) {}
    bool text_supported() const override { return true; }

private:
    [[maybe_unused]] ImDrawList* list_;
};

}  // namespace korvane
