// The drawing surface of everything drawn over the game picture: the host
// chrome, the game's own overlay hook and the touch pad. The window builds
// one for each overlay pass and hands it on; it must not be kept beyond the
// call it was handed to.
#pragma once

#include "src/platform/types.h"

namespace korvane {

// Straight (not premultiplied) colour; read as a little-endian u32 it is
// 0xAABBGGRR, the byte order of SDL and Dear ImGui colours.
struct OverlayColor {
    u8 r, g, b, a;
};

// Drawable: pixels of the render target. View (and any value but 1): pixels
// of the game's view, mapped through the game rectangle.
enum class OverlaySpace : u8 { View = 0, Drawable = 1 };

enum class OverlayAlign : u8 { Left = 0, Center = 1, Right = 2 };

struct OverlayPoint {
    float x, y;
};

// The game picture's rectangle in drawable pixels and the layout's
// whole-number factor (0 when the picture is not an exact multiple).
struct OverlayRect {
    i32 x, y, w, h, layout_scale;
};

struct OverlayInsets {
    i32 left, top, right, bottom;
};

struct HostOverlay {
    virtual ~HostOverlay() = default;
    virtual int drawable_width() const = 0;
    virtual int drawable_height() const = 0;
    virtual OverlayRect game_rect() const = 0;
    virtual int view_width() const = 0;
    virtual int view_height() const = 0;
    virtual float drawable_px_per_mm() const = 0;
    virtual OverlayInsets safe_insets() const = 0;
    virtual u32 host_ms() const = 0;
    virtual void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const = 0;
    virtual void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
                      OverlaySpace space) = 0;
    virtual void polyline(const OverlayPoint* points, u64 count, float thickness, OverlayColor color,
                          OverlaySpace space) = 0;
    virtual void fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                           OverlaySpace space) = 0;
    virtual void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, OverlayColor color,
                             OverlaySpace space) = 0;
    virtual void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) = 0;
    virtual void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                               OverlaySpace space) = 0;
    virtual void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
                     OverlaySpace space) = 0;
    virtual bool text_supported() const = 0;
    virtual void text(float x, float y, float size, OverlayColor color, const char* utf8, OverlayAlign align,
                      OverlaySpace space) = 0;
    virtual float text_width(const char* utf8, float size, OverlaySpace space) const = 0;
};

}  // namespace korvane
