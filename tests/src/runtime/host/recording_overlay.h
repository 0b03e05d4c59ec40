// A drawing surface that writes down every primitive it is asked to draw,
// with the layout answers a test sets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "src/runtime/host/host_overlay.h"

namespace kvtest {

struct OverlayCall {
    std::string op;          // "fill_rect", "text", ...
    std::vector<float> args;  // the numbers in the call's order, space left out
    korvane::OverlayColor color{};
    std::string text;
    korvane::OverlaySpace space = korvane::OverlaySpace::Drawable;
};

// "op r,g,b,a" and, for text, the text: enough to compare an order of calls.
inline std::string summary(const OverlayCall& c) {
    char colour[32];
    std::snprintf(colour, sizeof colour, " %d,%d,%d,%d", c.color.r, c.color.g, c.color.b, c.color.a);
    return c.op + colour + (c.text.empty() ? "" : " " + c.text);
}

struct RecordingOverlay : korvane::HostOverlay {
    bool has_text = true;
    float px_per_mm = 4.0f;
    korvane::OverlayInsets insets{};
    float text_px_per_size = 0.5f;  // text width per pixel of size and character
    std::vector<OverlayCall> calls;

    std::vector<std::string> summaries() const {
        std::vector<std::string> out;
        for (const OverlayCall& c : calls) out.push_back(summary(c));
        return out;
    }

    int drawable_width() const override { return 800; }
    int drawable_height() const override { return 600; }
    korvane::OverlayRect game_rect() const override { return {40, 0, 720, 480, 3}; }
    int view_width() const override { return 240; }
    int view_height() const override { return 160; }
    float drawable_px_per_mm() const override { return px_per_mm; }
    korvane::OverlayInsets safe_insets() const override { return insets; }
    u32 host_ms() const override { return 0; }
    void to_drawable(float x, float y, korvane::OverlaySpace, float* ox, float* oy) const override {
        *ox = x;
        *oy = y;
    }
    void line(float x0, float y0, float x1, float y1, float t, korvane::OverlayColor c,
              korvane::OverlaySpace s) override {
        calls.push_back({"line", {x0, y0, x1, y1, t}, c, {}, s});
    }
    void polyline(const korvane::OverlayPoint*, u64 count, float t, korvane::OverlayColor c,
                  korvane::OverlaySpace s) override {
        calls.push_back({"polyline", {static_cast<float>(count), t}, c, {}, s});
    }
    void fill_rect(float x, float y, float w, float h, float r, korvane::OverlayColor c,
                   korvane::OverlaySpace s) override {
        calls.push_back({"fill_rect", {x, y, w, h, r}, c, {}, s});
    }
    void stroke_rect(float x, float y, float w, float h, float r, float t, korvane::OverlayColor c,
                     korvane::OverlaySpace s) override {
        calls.push_back({"stroke_rect", {x, y, w, h, r, t}, c, {}, s});
    }
    void fill_circle(float cx, float cy, float r, korvane::OverlayColor c, korvane::OverlaySpace s) override {
        calls.push_back({"fill_circle", {cx, cy, r}, c, {}, s});
    }
    void stroke_circle(float cx, float cy, float r, float t, korvane::OverlayColor c,
                       korvane::OverlaySpace s) override {
        calls.push_back({"stroke_circle", {cx, cy, r, t}, c, {}, s});
    }
    void arc(float cx, float cy, float r, float t, float a0, float a1, korvane::OverlayColor c,
             korvane::OverlaySpace s) override {
        calls.push_back({"arc", {cx, cy, r, t, a0, a1}, c, {}, s});
    }
    bool text_supported() const override { return has_text; }
    void text(float x, float y, float size, korvane::OverlayColor c, const char* utf8, korvane::OverlayAlign align,
              korvane::OverlaySpace s) override {
        if (!has_text) return;
        calls.push_back({"text", {x, y, size, static_cast<float>(align)}, c, utf8, s});
    }
    float text_width(const char* utf8, float size, korvane::OverlaySpace) const override {
        return has_text ? static_cast<float>(std::string(utf8).size()) * size * text_px_per_size : 0.0f;
    }
};

}  // namespace kvtest
