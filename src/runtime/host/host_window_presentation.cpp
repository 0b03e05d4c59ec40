// The presentation settings of the window: each setter applies its choice at
// once. The window stores nothing: the settings menu writes what it changes
// (settings_table.h), so a start-up that applies the session's options leaves
// config.ini as it is.
#include <algorithm>

#include "src/runtime/host/host_window_backend.h"

namespace korvane {
bool HostWindow::linear_filter() const { return is_open() && backend_->linear_filter; }
bool HostWindow::integer_scale() const { return is_open() && backend_->integer_scale; }
bool HostWindow::scanlines() const { return is_open() && backend_->scanlines; }
i32 HostWindow::scanline_strength() const { return is_open() ? backend_->scanline_strength : 35; }
bool HostWindow::sharp_filter() const { return is_open() && backend_->sharp_filter; }
i32 HostWindow::screen_kind() const { return is_open() ? backend_->screen_kind : 0; }
bool HostWindow::lcd_grid() const { return is_open() && backend_->lcd_grid; }
i32 HostWindow::lcd_grid_strength() const { return is_open() ? backend_->lcd_grid_strength : 40; }
bool HostWindow::lcd_ghosting() const { return is_open() && backend_->lcd_ghosting; }
bool HostWindow::pause_unfocused() const { return !is_open() || backend_->pause_unfocused; }
bool HostWindow::fast_boot() const { return !is_open() || backend_->fast_boot; }

bool HostWindow::ambient_bars() const {
    if (!is_open()) return false;
    const i32 stored = backend_->ambient_bars_setting;
    return (stored == 0 || stored == 1) ? stored == 1 : backend_->ambient_bars_default;
}

void HostWindow::set_settings_path(const char* path) {
    if (is_open()) backend_->settings_path = path ? path : "";
}

bool HostWindow::set_linear_filter(bool on) {
    if (!is_open()) return false;
    Backend& b = *backend_;
    if (on && b.sharp_filter) {
        b.sharp_filter = false;
        destroy_present_targets(b);
        apply_logical_size(b);
    }
    b.linear_filter = on;
    apply_texture_scale_mode(b, b.frame_texture);
    return true;
}

bool HostWindow::set_integer_scale(bool on) {
    if (!is_open()) return false;
    Backend& b = *backend_;
    b.integer_scale = on;
    apply_texture_scale_mode(b, b.frame_texture);
    apply_logical_size(b);
    return true;
}

bool HostWindow::set_scanlines(bool on, i32 strength) {
    if (!is_open()) return false;
    Backend& b = *backend_;
    b.scanlines = on;
    b.scanline_strength = std::clamp(strength, 0, 100);
    return true;
}

bool HostWindow::set_sharp_filter(bool on) {
    if (!is_open() || backend_->sharp_filter == on) return false;
    Backend& b = *backend_;
    b.sharp_filter = on;
    if (on) b.linear_filter = false;
    destroy_present_targets(b);
    apply_texture_scale_mode(b, b.frame_texture);
    apply_logical_size(b);
    return true;
}

bool HostWindow::set_lcd_grid(bool on, i32 strength) {
    if (!is_open()) return false;
    Backend& b = *backend_;
    b.lcd_grid = on;
    b.lcd_grid_strength = std::clamp(strength, 0, 100);
    return true;
}

bool HostWindow::set_ambient_bars(bool on) {
    if (!is_open()) return false;
    backend_->ambient_bars_setting = on ? 1 : 0;
    return true;
}

void HostWindow::set_ambient_bars_default(bool on) {
    if (is_open()) backend_->ambient_bars_default = on;
}

bool HostWindow::set_lcd_ghosting(bool on) {
    if (!is_open()) return false;
    backend_->lcd_ghosting = on;
    backend_->ghost_previous.clear();
    return true;
}

bool HostWindow::set_pause_unfocused(bool on) {
    if (!is_open()) return false;
    backend_->pause_unfocused = on;
    return true;
}

bool HostWindow::set_fast_boot(bool on) {
    if (!is_open()) return false;
    backend_->fast_boot = on;
    return true;
}

bool HostWindow::set_screen_kind(i32 kind) {
    if (!is_open()) return false;
    Backend& b = *backend_;
    kind = std::clamp(kind, 0, 4);
    const runtime::ColorSettings settings{static_cast<runtime::ScreenKind>(kind), -1.0, 0};
    b.color_lut = std::make_unique<runtime::ColorLut>(settings, upload_order(b.upload_format));
    b.enlarged_source.clear();  // packed through the previous table
    b.screen_kind = kind;
    size_lut_output(b, b.view_width, b.view_height);
    return true;
}

}  // namespace korvane
