#include "src/runtime/host/host_chrome.h"

#include <algorithm>
#include <cstdio>

#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/host/touch_pad.h"

namespace korvane {
namespace {

constexpr OverlaySpace kDrawable = OverlaySpace::Drawable;
constexpr OverlayColor kFpsBox{0, 0, 0, 170};
constexpr OverlayColor kFpsText{255, 255, 255, 235};
constexpr OverlayColor kToggleHeld{80, 210, 255, 170};
constexpr OverlayColor kToggleShown{255, 214, 74, 120};
constexpr OverlayColor kTogglePlain{20, 26, 38, 110};
constexpr OverlayColor kToggleBorder{230, 238, 248, 150};
constexpr OverlayColor kToggleIcon{230, 238, 248, 190};
constexpr OverlayColor kLongPressRing{80, 210, 255, 200};
// A finger held this long before its ring appears.
constexpr u32 kRingDelayMs = 150;

// The rate in the top-left corner of the safe area, 1 mm of padding around
// the text and the box 2 mm inside the safe area.
void draw_fps_box(const HostWindow::Backend& b, HostOverlay& o) {
    if (!b.fps_readout || !(b.fps_value > 0.0) || !o.text_supported()) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f fps", b.fps_value);
    const float m = o.drawable_px_per_mm();
    const float size = 3 * m;
    const float w = o.text_width(text, size, kDrawable);
    const OverlayInsets insets = o.safe_insets();
    const float left = static_cast<float>(insets.left), top = static_cast<float>(insets.top);
    o.fill_rect(left + 2 * m, top + 2 * m, w + 2 * m, size + 2 * m, m, kFpsBox, kDrawable);
    o.text(left + 3 * m, top + 3 * m, size, kFpsText, text, OverlayAlign::Left, kDrawable);
}

void draw_toggle(const HostWindow::Backend& b, HostOverlay& o) {
    if (!b.touch_policy || !(b.touch_controls || b.touch_emulation)) return;
    const PadRect r = compute_pad_layout(&b).toggle_rect;
    bool held = false;
    for (const TouchSlot& slot : b.touch_slots) held = held || (slot.active && slot.on_toggle);
    const OverlayColor fill = held ? kToggleHeld : pad_shown(&b) ? kToggleShown : kTogglePlain;
    o.fill_rect(r.x, r.y, r.w, r.h, 0.3f * r.h, fill, kDrawable);
    o.stroke_rect(r.x, r.y, r.w, r.h, 0.3f * r.h, 1.5f, kToggleBorder, kDrawable);
    // A game pad: a cross on the left, two buttons on the right.
    const float u = 0.18f * r.h;
    const float cy = r.y + 0.5f * r.h;
    const float cx = r.x + 0.32f * r.w;
    o.fill_rect(cx - 0.4f * u, cy - 1.2f * u, 0.8f * u, 2.4f * u, 0, kToggleIcon, kDrawable);
    o.fill_rect(cx - 1.2f * u, cy - 0.4f * u, 2.4f * u, 0.8f * u, 0, kToggleIcon, kDrawable);
    o.fill_circle(r.x + 0.68f * r.w, cy - 0.5f * u, 0.55f * u, kToggleIcon, kDrawable);
    o.fill_circle(r.x + 0.8f * r.w, cy + 0.5f * u, 0.55f * u, kToggleIcon, kDrawable);
}

// A ring closing clockwise under each finger held still towards the long
// press that opens the settings menu.
void draw_long_press_rings(const HostWindow::Backend& b, HostOverlay& o) {
    if ((b.touch_claims & TouchHub::kClaimLongPress) != 0 || b.runtime_ui == nullptr) return;
    const TouchHub& hub = TouchHub::instance();
    const u32 long_press = hub.gesture_config().long_press_ms;
    const u32 now = touch_clock_ms();
    if (long_press == 0) return;
    const float m = b.px_per_mm;
    for (const TouchPointSnapshot& p : hub.points()) {
        if (p.moved || p.long_pressed) continue;
        const u32 held = now - p.down_ms;
        if (held < kRingDelayMs) continue;
        const float progress = std::min(1.0f, static_cast<float>(held) / static_cast<float>(long_press));
        o.arc(p.drawable_x, p.drawable_y, 7 * m, 1.2f * m, 0.0f, progress, kLongPressRing, kDrawable);
    }
}

}  // namespace

void draw_host_chrome(HostWindow::Backend* backend, HostOverlay& overlay, bool menu_open) {
    if (menu_open) return;
    draw_fps_box(*backend, overlay);
    if (backend->host_overlay) backend->host_overlay(&overlay);
    draw_touch_pad(backend, overlay);
    draw_toggle(*backend, overlay);
    draw_long_press_rings(*backend, overlay);
}

}  // namespace korvane
