// Stand-in until the console-family palettes land: every theme string gives
// the default palette with the default metrics.
#include "launcher/core/launcher_theme.h"

extern "C" void launcher_theme_by_name(LauncherTheme* out, const char* /*spec*/) {
    if (out == nullptr) return;
    LauncherTheme& t = *out;
    t.background = {0.039f, 0.051f, 0.086f, 1.0f};
    t.background2 = {0.071f, 0.09f, 0.145f, 1.0f};
    t.panel = {0.078f, 0.102f, 0.157f, 1.0f};
    t.panel_hovered = {0.125f, 0.165f, 0.243f, 1.0f};
    t.control = {0.106f, 0.137f, 0.208f, 1.0f};
    t.control_hovered = {0.145f, 0.188f, 0.278f, 1.0f};
    t.border = {0.169f, 0.208f, 0.314f, 1.0f};
    t.accent = {0.604f, 0.361f, 1.0f, 1.0f};
    t.accent_dim = {0.431f, 0.247f, 0.812f, 1.0f};
    t.accent_text = {1.0f, 1.0f, 1.0f, 1.0f};
    t.accent2 = {0.604f, 0.361f, 1.0f, 1.0f};
    t.text = {0.925f, 0.933f, 0.965f, 1.0f};
    t.text_muted = {0.529f, 0.565f, 0.659f, 1.0f};
    t.good = {0.275f, 0.89f, 0.608f, 1.0f};
    t.warn = {0.961f, 0.698f, 0.235f, 1.0f};
    t.focus_ring = {0.22f, 0.882f, 0.902f, 1.0f};
    t.scanline = {0.0f, 0.0f, 0.0f, 0.18f};
    t.spacing_xs = 4.0f;
    t.spacing_sm = 8.0f;
    t.spacing_md = 16.0f;
    t.spacing_lg = 24.0f;
    t.radius_sm = 6.0f;
    t.radius_lg = 14.0f;
    t.row_height = 44.0f;
    t.font_body = 18.0f;
    t.font_title = 34.0f;
    t.font_small = 13.0f;
    t.focus_ring_width = 2.5f;
    t.scanlines = 1;
}
