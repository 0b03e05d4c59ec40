#include "src/runtime/host/host_overlay_surfaces.h"

#include "src/runtime/host/host_window_backend.h"

namespace korvane {

int OverlayBase::drawable_width() const { return backend_->last_drawable_width; }
int OverlayBase::drawable_height() const { return backend_->last_drawable_height; }

OverlayRect OverlayBase::game_rect() const {
    const HostWindow::Backend& b = *backend_;
    return {b.layout_x, b.layout_y, b.layout_width, b.layout_height, b.layout_scale};
}

int OverlayBase::view_width() const { return backend_->view_width; }
int OverlayBase::view_height() const { return backend_->view_height; }
float OverlayBase::drawable_px_per_mm() const { return backend_->px_per_mm; }

OverlayInsets OverlayBase::safe_insets() const {
    const auto& s = backend_->safe_insets;
    return {s.left, s.top, s.right, s.bottom};
}

// Each axis has its own factor; before the first layout (or with no view)
// every view point lands on the drawable origin.
OverlayPoint OverlayBase::map(float x, float y, OverlaySpace space) const {
    if (space == OverlaySpace::Drawable) return {x, y};
    const OverlayRect r = game_rect();
    const int vw = view_width(), vh = view_height();
    if (r.w <= 0 || r.h <= 0 || vw <= 0 || vh <= 0) return {0.0f, 0.0f};
    return {static_cast<float>(r.x) + x * static_cast<float>(r.w) / static_cast<float>(vw),
            static_cast<float>(r.y) + y * static_cast<float>(r.h) / static_cast<float>(vh)};
}

float OverlayBase::length(float value, OverlaySpace space) const {
    const int vw = view_width();
    if (space == OverlaySpace::Drawable || vw <= 0) return value;
    return value * static_cast<float>(game_rect().w) / static_cast<float>(vw);
}

void OverlayBase::to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const {
    const OverlayPoint p = map(x, y, space);
    if (out_x) *out_x = p.x;
    if (out_y) *out_y = p.y;
}

}  // namespace korvane
