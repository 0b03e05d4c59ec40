// The touch settings of the window and their place in config.ini: [Touch]
// pad_visible, toggle_x and toggle_y, with [Audio] enhanced beside them.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

constexpr u32 kTapMs = 350;
constexpr u32 kLongPressClaimedMs = 450;
constexpr u32 kLongPressMs = 650;

std::string config_path(const HostWindow::Backend& b) { return b.touch_config_dir + "/config.ini"; }

// A decimal number clamped to 0..1; text that is no number reads as 0.
float fraction(std::string_view value) {
    const std::string text(value);
    const float v = std::strtof(text.c_str(), nullptr);
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN reads as 0 too
}

std::string general(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

}  // namespace

bool save_touch_config(const HostWindow::Backend* b) {
    if (b->touch_config_dir.empty()) return false;
    IniSectionKeys touch{"Touch", {}};
    if (b->pad_visible_saved) touch.keys.emplace_back("pad_visible", b->pad_visible ? "1" : "0");
    if (b->toggle_custom) {
        touch.keys.emplace_back("toggle_x", general(b->toggle_x));
        touch.keys.emplace_back("toggle_y", general(b->toggle_y));
    }
    std::vector<IniSectionKeys> sections{touch};
    if (b->audio_enhanced_saved) sections.push_back({"Audio", {{"enhanced", b->audio_enhanced ? "1" : "0"}}});
    const std::string path = config_path(*b);
    if (save_ini_keys(path, sections)) return true;
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                "cannot save the touch settings to %s\n", path.c_str());
    return false;
}

void HostWindow::configure_touch(bool game_policy, unsigned claims, int default_pad, bool touch_emulation) {
    if (!is_open()) return;
    Backend& b = *backend_;
    b.touch_policy = game_policy;
    b.touch_claims = claims;
    b.touch_emulation = touch_emulation;
    if (touch_emulation) {
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
        b.touch_controls = true;
    }
    if (!b.pad_visible_saved) b.pad_visible = default_pad > 0 && b.touch_controls;
    TouchHub& hub = TouchHub::instance();
    hub.set_claims(game_policy ? claims : 0);
    const bool long_press_claimed = game_policy && (claims & TouchHub::kClaimLongPress) != 0;
    hub.set_timing(kTapMs, long_press_claimed ? kLongPressClaimedMs : kLongPressMs);
    const auto& s = b.safe_insets;
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "touch policy=%s claims=0x%x pad=%s(%s) emulation=%s px_per_mm=%.2f "
                                "insets=%d,%d,%d,%d\n",
                                game_policy ? "game" : "none", claims, pad_shown(&b) ? "visible" : "hidden",
                                b.pad_visible_saved ? "saved" : "default", touch_emulation ? "on" : "off",
                                static_cast<double>(b.px_per_mm), s.left, s.top, s.right, s.bottom);
}

void HostWindow::set_touch_config_dir(const char* dir) {
    if (!is_open() || dir == nullptr) return;
    Backend& b = *backend_;
    b.touch_config_dir = dir;
    const std::string path = config_path(b);
    read_ini_section(path, "Touch", [&b](std::string_view key, std::string_view value) {
        if (ini_name_equal(key, "pad_visible")) {
            b.pad_visible = ini_integer(value) != 0;
            b.pad_visible_saved = true;
        } else if (ini_name_equal(key, "toggle_x")) {
            b.toggle_x = fraction(value);
            b.toggle_custom = true;
        } else if (ini_name_equal(key, "toggle_y")) {
            b.toggle_y = fraction(value);
            b.toggle_custom = true;
        }
    });
    read_ini_section(path, "Audio", [&b](std::string_view key, std::string_view value) {
        if (!ini_name_equal(key, "enhanced")) return;
        b.audio_enhanced = ini_integer(value) != 0;
        b.audio_enhanced_saved = true;
    });
}

bool HostWindow::touch_pad_visible() const { return is_open() && pad_shown(backend_.get()); }

void HostWindow::set_touch_pad_visible(bool visible) {
    if (!is_open()) return;
    Backend& b = *backend_;
    if (visible == b.pad_visible && b.pad_visible_saved) return;
    const bool was_shown = pad_shown(&b);
    b.pad_visible = visible;
    b.pad_visible_saved = true;
    if (pad_shown(&b) != was_shown) {
        for (TouchSlot& slot : b.touch_slots) {
            if (slot.active && slot.on_pad) slot.pad_buttons = 0;
        }
    }
    save_touch_config(&b);
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "touch pad %s\n", pad_shown(&b) ? "shown" : "hidden");
}

}  // namespace korvane
