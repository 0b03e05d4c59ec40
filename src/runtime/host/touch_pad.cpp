/*
 * Turns the window's current layout into a touch pad: where the controls lie, which keys a point
 * presses and what is painted. Geometry is computed from the backend's drawable size, safe insets
 * and density, and hit testing and drawing both work on a PadLayout, so a change to it affects
 * both. Pressed keys live in the backend's touch slots, which drawing only reads. Opening the
 * settings menu counts the fingers still down, then clears the slots and cancels the hub's
 * pointers.
 */
#include "src/runtime/host/touch_pad.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "src/runtime/host/host_overlay.h"
#include "src/runtime/host/host_present_seams.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/touch_hub.h"

namespace korvane {
namespace {

// Width of the screen in millimetres that gives the portrait pad its full
// size, and the half width of the A/B cluster in landscape.
constexpr float kPortraitFullWidthMm = 63.95f;
// Follows from the button geometry below: centre offset 1.15 * 6.5 mm plus radius 6.5 mm gives
// 7.475 + 6.5 = 13.975, so it must change together with either.
constexpr float kClusterHalfMm = 13.975f;
constexpr float kToggleWidthMm = 8.0f;
constexpr float kToggleHeightMm = 0.72f * kToggleWidthMm;
constexpr u32 kMenuTouchQuietMs = 250;

// A value below `low` takes `low`; otherwise at most `high` (which may lie
// below `low`: then the lower bound wins).
float limit(float value, float low, float high) { return value < low ? low : std::min(value, std::max(high, low)); }

bool in_rect(const PadRect& r, float x, float y, float grow) {
    return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
}

bool within(float x, float y, float cx, float cy, float radius) {
    const float dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

constexpr OverlayColor kPadFill{12, 16, 28, 150};
constexpr OverlayColor kOutline{240, 244, 252, 210};
constexpr OverlayColor kPressed{255, 214, 74, 230};
constexpr OverlayColor kLabel{255, 255, 255, 235};
constexpr OverlayColor kARest{196, 52, 64, 190};
constexpr OverlayColor kBRest{40, 120, 200, 190};
constexpr OverlaySpace kPadDrawable = OverlaySpace::Drawable;

void draw_round_button(HostOverlay& o, float cx, float cy, float radius, bool held, OverlayColor rest,
                       const char* label, float thickness, float ppm) {
    o.fill_circle(cx, cy, radius, held ? kPressed : rest, kPadDrawable);
    o.stroke_circle(cx, cy, radius, thickness, kOutline, kPadDrawable);
    if (o.text_supported()) o.text(cx, cy - 2.6f * ppm, 5.2f * ppm, kLabel, label, OverlayAlign::Center, kPadDrawable);
}

void draw_rect_button(HostOverlay& o, const PadRect& r, float rounding, bool held, const char* label, float thickness,
                      float ppm) {
    o.fill_rect(r.x, r.y, r.w, r.h, rounding, held ? kPressed : kPadFill, kPadDrawable);
    o.stroke_rect(r.x, r.y, r.w, r.h, rounding, thickness, kOutline, kPadDrawable);
    if (o.text_supported()) {
        // A shoulder button 7.5 mm high gets the full 3.4 mm text; SELECT and START at 4.5 mm are
        // limited to 0.62 * 4.5 = 2.79 mm.
        const float size = std::min(3.4f * ppm, 0.62f * r.h);
        o.text(r.x + r.w / 2, r.y + (r.h - size) / 2, size, kLabel, label, OverlayAlign::Center, kPadDrawable);
    }
}

}  // namespace

PadLayout compute_pad_layout(const HostWindow::Backend* b) {
    // The floor keeps the divisions by mm below defined when the density is zero or negative.
    const float mm = std::max(b->px_per_mm, 1.0f);
    const float left = static_cast<float>(b->safe_insets.left);
    const float top = static_cast<float>(b->safe_insets.top);
    const float right = static_cast<float>(b->last_drawable_width - b->safe_insets.right);
    const float bottom = static_cast<float>(b->last_drawable_height - b->safe_insets.bottom);
    const float width = right - left;
    const float picture_left = static_cast<float>(b->layout_x);
    const float picture_right = static_cast<float>(b->layout_x + b->layout_width);
    const float picture_bottom = static_cast<float>(b->layout_y + b->layout_height);
    const bool portrait = b->last_drawable_height > b->last_drawable_width;

    float s = 1.0f;
    if (portrait) {
        const float below = (bottom - picture_bottom) / mm;
        // At the full 63.95 mm the cross ends 27 mm from the left and B starts 31.95 mm from the
        // right, leaving 5 mm between them. Narrower screens shrink the pad in proportion, down to
        // 0.65.
        const float s0 = std::clamp(width / mm / kPortraitFullWidthMm, 0.65f, 1.0f);
        // The pad needs 50 units of height. From 32.5 mm (0.65 * 50) of room under the picture it
        // shrinks to fit: 40 mm gives at most 0.8. With less room it keeps the width's scale and
        // overlaps the picture.
        s = below >= 32.5f ? std::min(below / 50.0f, s0) : s0;
    }
    // u is the scaled millimetre for the controls, mm the true one for the toggle and the gap in
    // the middle. In landscape s stays 1 and both are equal.
    const float u = s * mm;
    const float m = 4 * u;
    PadLayout p{};
    p.dpad_half = 11.5f * u;
    p.dpad_arm = 9 * u;
    const float r = 6.5f * u;
    p.a_radius = p.b_radius = r;
    const float shoulder_w = 18 * u, shoulder_h = 7.5f * u;
    const float small_w = 11 * u, small_h = 4.5f * u;

    float small_y = 0;
    if (!portrait) {
        const float left_space = std::max(0.0f, picture_left - left);
        // Centre the cross in the strip beside the picture if it fits with a margin on both sides,
        // 2 * (4 + 11.5) = 31 mm; otherwise keep it near the safe edge, where it may cover the
        // picture.
        p.dpad_x = left_space >= 2 * (m + p.dpad_half) ? left + left_space / 2 : left + m + p.dpad_half;
        const float right_space = std::max(0.0f, right - picture_right);
        // The same choice for the A/B pair, which needs 2 * (13.975 + 4) = 35.95 mm.
        const float cx = right_space >= 2 * (kClusterHalfMm * mm + m) ? right - right_space / 2
                                                                       : right - m - kClusterHalfMm * mm;
        // The extra 6 mm puts the cross's lower end 10 mm above the safe bottom, clear of SELECT
        // and START, whose tops are at 8.5 mm.
        p.dpad_y = bottom - m - p.dpad_half - 6 * mm;
        // The centres of A and B are about 2.92 r apart, more than twice the 1.3 r touch radius,
        // so no point presses both. The portrait offsets keep the same distance.
        p.a_x = cx + 1.15f * r;
        p.a_y = p.dpad_y - 0.9f * r;
        p.b_x = cx - 1.15f * r;
        p.b_y = p.dpad_y + 0.9f * r;
        p.l_rect = {left + m, top + m, shoulder_w, shoulder_h};
        p.r_rect = {right - m - shoulder_w, top + m, shoulder_w, shoulder_h};
        small_y = bottom - m - small_h;
    } else {
        const float pad_top = bottom - picture_bottom < 50 * u ? bottom - 50 * u : picture_bottom;
        p.l_rect = {left + m, pad_top, shoulder_w, shoulder_h};
        p.r_rect = {right - m - shoulder_w, pad_top, shoulder_w, shoulder_h};
        small_y = bottom - 0.75f * m - small_h;
        const float my = (pad_top + shoulder_h + small_y) / 2;
        p.dpad_x = left + m + p.dpad_half;
        p.dpad_y = my;
        p.a_x = right - m - r;
        p.a_y = my - 0.9f * r;
        p.b_x = right - m - 3.3f * r;
        p.b_y = my + 0.9f * r;
    }
    const float mid = (left + right) / 2;
    p.start_rect = {mid + 3 * mm, small_y, small_w, small_h};
    p.select_rect = {mid - small_w - 3 * mm, small_y, small_w, small_h};

    const float half_w = kToggleWidthMm / 2 * mm, half_h = kToggleHeightMm / 2 * mm;
    // Half the toggle is 4 by 2.88 mm, so the default centre leaves 3 mm to the right and bottom
    // safe edges.
    float cx = right - 7 * mm, cy = bottom - 5.88f * mm;
    if (b->toggle_custom) {
        cx = left + width * b->toggle_x;
        cy = top + (bottom - top) * b->toggle_y;
    }
    // Keeps the whole toggle in the safe area. If the area is smaller than the toggle, the upper
    // bound falls below the lower one, which std::clamp does not allow; limit() then takes the
    // lower one.
    cx = limit(cx, left + half_w, right - half_w);
    cy = limit(cy, top + half_h, bottom - half_h);
    p.toggle_rect = {cx - half_w, cy - half_h, 2 * half_w, 2 * half_h};
    return p;
}

u16 pad_buttons_at(const PadLayout& p, float x, float y, float slop) {
    u16 keys = 0;
    const float dx = x - p.dpad_x, dy = y - p.dpad_y;
    const float reach = 1.35f * p.dpad_half;
    if (std::fabs(dx) <= reach && std::fabs(dy) <= reach) {
        const float dead = 0.18f * p.dpad_half;
        // Only the longer axis counts, so one finger never yields a diagonal: 5 mm right and 4 mm
        // up is Right. A tie goes to up or down.
        if (std::fabs(dx) > std::fabs(dy)) {
            if (dx > dead) keys |= kPadRight;
            if (dx < -dead) keys |= kPadLeft;
        } else {
            if (dy < -dead) keys |= kPadUp;
            if (dy > dead) keys |= kPadDown;
        }
    }
    if (within(x, y, p.a_x, p.a_y, 1.3f * p.a_radius)) keys |= kPadA;
    if (within(x, y, p.b_x, p.b_y, 1.3f * p.b_radius)) keys |= kPadB;
    const float grow = 2 * slop;
    if (in_rect(p.select_rect, x, y, grow)) keys |= kPadSelect;
    if (in_rect(p.start_rect, x, y, grow)) keys |= kPadStart;
    if (in_rect(p.r_rect, x, y, grow)) keys |= kPadR;
    if (in_rect(p.l_rect, x, y, grow)) keys |= kPadL;
    return keys;
}

bool pad_shown(const HostWindow::Backend* b) { return b->pad_visible && b->touch_controls; }

void draw_touch_pad(HostWindow::Backend* b, HostOverlay& o) {
    if (!pad_shown(b)) return;
    const PadLayout p = compute_pad_layout(b);
    u16 held = 0;
    for (const TouchSlot& slot : b->touch_slots) {
        // Several fingers may press the same key; merging with OR keeps it lit until the last of
        // them leaves it.
        if (slot.active && slot.on_pad) held |= slot.pad_buttons;
    }
    const float ppm = b->px_per_mm;
    const float t = std::max(0.45f * ppm, 2.0f);
    const float a = p.dpad_arm, h = p.dpad_half;
    const float rounding = 0.2f * a;
    const PadRect vertical{p.dpad_x - a / 2, p.dpad_y - h, a, 2 * h};
    const PadRect horizontal{p.dpad_x - h, p.dpad_y - a / 2, 2 * h, a};

    for (const PadRect& bar : {vertical, horizontal}) {
        o.fill_rect(bar.x, bar.y, bar.w, bar.h, rounding, kPadFill, kPadDrawable);
    }
    // The part of each arm outside the central square, h - a/2 long: 11.5 - 4.5 = 7 mm at full
    // size. The square itself never lights.
    const struct {
        u16 key;
        PadRect rect;
    } arms[] = {
        {kPadUp, {p.dpad_x - a / 2, p.dpad_y - h, a, h - a / 2}},
        {kPadDown, {p.dpad_x - a / 2, p.dpad_y + a / 2, a, h - a / 2}},
        {kPadLeft, {p.dpad_x - h, p.dpad_y - a / 2, h - a / 2, a}},
        {kPadRight, {p.dpad_x + a / 2, p.dpad_y - a / 2, h - a / 2, a}},
    };
    for (const auto& arm : arms) {
        if (held & arm.key) o.fill_rect(arm.rect.x, arm.rect.y, arm.rect.w, arm.rect.h, rounding, kPressed, kPadDrawable);
    }
    // Outlines come after the lit arms, which would otherwise paint over them.
    for (const PadRect& bar : {vertical, horizontal}) {
        o.stroke_rect(bar.x, bar.y, bar.w, bar.h, rounding, t, kOutline, kPadDrawable);
    }

    draw_round_button(o, p.a_x, p.a_y, p.a_radius, (held & kPadA) != 0, kARest, "A", t, ppm);
    draw_round_button(o, p.b_x, p.b_y, p.b_radius, (held & kPadB) != 0, kBRest, "B", t, ppm);
    draw_rect_button(o, p.l_rect, 2 * ppm, (held & kPadL) != 0, "L", t, ppm);
    draw_rect_button(o, p.r_rect, 2 * ppm, (held & kPadR) != 0, "R", t, ppm);
    draw_rect_button(o, p.select_rect, p.select_rect.h / 2, (held & kPadSelect) != 0, "SELECT", t, ppm);
    draw_rect_button(o, p.start_rect, p.start_rect.h / 2, (held & kPadStart) != 0, "START", t, ppm);
}

void open_runtime_menu_from_touch(HostWindow::Backend* b) {
    // With the menu already open nothing is touched, so the finger count set at its opening is not
    // overwritten.
    if (b->runtime_ui == nullptr || recomp_runtime_ui_is_open(b->runtime_ui)) return;
    int down = 0;
    // Must be counted before the slots are cleared at the end; afterwards the number would be 0.
    for (const TouchSlot& slot : b->touch_slots) down += slot.active ? 1 : 0;
    recomp_runtime_ui_open(b->runtime_ui);
    b->menu_touch_hold = down;
    // While fingers are down the end time stays 0, as the quiet period cannot start yet; with none
    // down it starts at once.
    b->menu_touch_until = down != 0 ? 0 : host_ticks_ms() + kMenuTouchQuietMs;
    if (b->imgui_ready) {
        // This Dear ImGui has no call that forgets the mouse: release every
        // button and move the pointer off the window by hand, so the finger
        // that opened the menu does not click in it.
        ImGui::SetCurrentContext(b->imgui_context);
        ImGuiIO& io = ImGui::GetIO();
        for (bool& button : io.MouseDown) button = false;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    TouchHub::instance().cancel_all(touch_clock_ms());
    for (TouchSlot& slot : b->touch_slots) slot = TouchSlot{};
}

}  // namespace korvane
