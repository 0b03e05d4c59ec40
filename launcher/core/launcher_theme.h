// The launcher's look: colours, size metrics and the scanline switch, built
// from a theme string (a console-family name, then ";key=value" overrides).
// Every launcher screen and the in-game settings menu draw from one record.
#pragma once

#include <cstdint>

// Straight red, green, blue, alpha, each 0..1.
struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor background, background2, panel, panel_hovered, control, control_hovered, border, accent, accent_dim,
        accent_text, accent2, text, text_muted, good, warn, focus_ring, scanline;
    float spacing_xs, spacing_sm, spacing_md, spacing_lg, radius_sm, radius_lg, row_height, font_body, font_title,
        font_small, focus_ring_width;
    std::int32_t scanlines;  // 1: the front end darkens alternate lines with `scanline`
};

extern "C" {

// Fills `out` for the theme string `spec`: a family name ("gba", "gbc", "gb",
// "genesis", "nes", "n64", "nds", "ps", "cdi"; letters in any case, only the
// first characters count, "cdi" must stand alone) picks the palette, and each
// ";key=value" after it replaces one field: a colour "#rrggbb" or "#rrggbbaa",
// a metric or "scanlines" as a decimal number ("12", "2.5"). A value that does
// not fit its field is skipped. Null, empty or unknown names give the default
// palette. Every palette has the same metrics. Never fails.
void launcher_theme_by_name(LauncherTheme* out, const char* spec);

}  // extern "C"
