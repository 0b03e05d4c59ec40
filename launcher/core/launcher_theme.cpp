// Theme strings: a console-family name picks a palette, then ";key=value"
// overrides replace single colours, metrics or the scanline switch.
#include "launcher/core/launcher_theme.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

namespace {

struct Rgb {
    float r, g, b;
};

// The colours that differ between palettes, in the record's order, and the
// palette's scanline switch.
struct Palette {
    Rgb background, background2, panel, panel_hovered, control, control_hovered, border, accent, accent_dim,
        accent_text, accent2, text, text_muted;
    std::int32_t scanlines;
};

enum Family { kDefault, kGba, kGbc, kGb, kGenesis, kNes, kN64, kNds, kPs, kCdi };

constexpr Palette kPalettes[] = {
    // default
    {{0.039f, 0.051f, 0.086f},  // background
     {0.071f, 0.09f, 0.145f},   // background2
     {0.078f, 0.102f, 0.157f},  // panel
     {0.125f, 0.165f, 0.243f},  // panel_hovered
     {0.106f, 0.137f, 0.208f},  // control
     {0.145f, 0.188f, 0.278f},  // control_hovered
     {0.169f, 0.208f, 0.314f},  // border
     {0.604f, 0.361f, 1.0f},    // accent
     {0.431f, 0.247f, 0.812f},  // accent_dim
     {1.0f, 1.0f, 1.0f},        // accent_text
     {0.604f, 0.361f, 1.0f},    // accent2
     {0.925f, 0.933f, 0.965f},  // text
     {0.529f, 0.565f, 0.659f},  // text_muted
     1},
    // GBA
    {{0.047f, 0.043f, 0.09f},   // background
     {0.082f, 0.075f, 0.145f},  // background2
     {0.094f, 0.086f, 0.165f},  // panel
     {0.145f, 0.133f, 0.247f},  // panel_hovered
     {0.118f, 0.11f, 0.2f},     // control
     {0.161f, 0.149f, 0.271f},  // control_hovered
     {0.204f, 0.188f, 0.325f},  // border
     {0.463f, 0.427f, 0.945f},  // accent
     {0.325f, 0.29f, 0.741f},   // accent_dim
     {1.0f, 1.0f, 1.0f},        // accent_text
     {0.463f, 0.427f, 0.945f},  // accent2
     {0.922f, 0.918f, 0.957f},  // text
     {0.525f, 0.51f, 0.647f},   // text_muted
     0},
    // GBC
    {{0.055f, 0.039f, 0.063f},  // background
     {0.09f, 0.063f, 0.102f},   // background2
     {0.102f, 0.071f, 0.114f},  // panel
     {0.157f, 0.106f, 0.176f},  // panel_hovered
     {0.129f, 0.09f, 0.145f},   // control
     {0.18f, 0.125f, 0.204f},   // control_hovered
     {0.235f, 0.161f, 0.263f},  // border
     {0.859f, 0.239f, 0.616f},  // accent
     {0.643f, 0.157f, 0.451f},  // accent_dim
     {1.0f, 1.0f, 1.0f},        // accent_text
     {0.604f, 0.361f, 1.0f},    // accent2
     {0.937f, 0.918f, 0.945f},  // text
     {0.596f, 0.541f, 0.62f},   // text_muted
     0},
    // GB
    {{0.043f, 0.055f, 0.031f},  // background
     {0.071f, 0.09f, 0.051f},   // background2
     {0.082f, 0.102f, 0.059f},  // panel
     {0.122f, 0.153f, 0.086f},  // panel_hovered
     {0.098f, 0.125f, 0.071f},  // control
     {0.141f, 0.176f, 0.098f},  // control_hovered
     {0.18f, 0.22f, 0.125f},    // border
     {0.545f, 0.675f, 0.059f},  // accent
     {0.376f, 0.51f, 0.098f},   // accent_dim
     {0.043f, 0.055f, 0.031f},  // accent_text
     {0.604f, 0.361f, 1.0f},    // accent2
     {0.914f, 0.929f, 0.878f},  // text
     {0.545f, 0.573f, 0.475f},  // text_muted
     0},
    // Genesis
    {{0.035f, 0.047f, 0.075f},  // background
     {0.059f, 0.082f, 0.129f},  // background2
     {0.067f, 0.094f, 0.149f},  // panel
     {0.106f, 0.153f, 0.235f},  // panel_hovered
     {0.082f, 0.114f, 0.176f},  // control
     {0.122f, 0.173f, 0.263f},  // control_hovered
     {0.149f, 0.204f, 0.298f},  // border
     {0.09f, 0.635f, 0.902f},   // accent
     {0.055f, 0.451f, 0.702f},  // accent_dim
     {1.0f, 1.0f, 1.0f},        // accent_text
     {0.09f, 0.635f, 0.902f},   // accent2
     {0.914f, 0.929f, 0.961f},  // text
     {0.498f, 0.545f, 0.643f},  // text_muted
     1},
    // NES
    {{0.051f, 0.055f, 0.063f},  // background
     {0.086f, 0.094f, 0.106f},  // background2
     {0.098f, 0.106f, 0.118f},  // panel
     {0.149f, 0.161f, 0.18f},   // panel_hovered
     {0.125f, 0.137f, 0.153f},  // control
     {0.173f, 0.188f, 0.212f},  // control_hovered
     {0.2f, 0.216f, 0.239f},    // border
     {0.898f, 0.196f, 0.153f},  // accent
     {0.659f, 0.118f, 0.09f},   // accent_dim
     {1.0f, 1.0f, 1.0f},        // accent_text
     {0.898f, 0.196f, 0.153f},  // accent2
     {0.925f, 0.925f, 0.933f},  // text
     {0.541f, 0.557f, 0.588f},  // text_muted
     1},
    // N64
    {{0.075f, 0.078f, 0.086f},  // background
     {0.106f, 0.11f, 0.122f},   // background2
     {0.098f, 0.102f, 0.114f},  // panel
     {0.145f, 0.153f, 0.169f},  // panel_hovered
     {0.125f, 0.129f, 0.145f},  // control
     {0.176f, 0.184f, 0.204f},  // control_hovered
     {0.204f, 0.212f, 0.235f},  // border
     {0.878f, 0.227f, 0.184f},  // accent
     {0.686f, 0.145f, 0.114f},  // accent_dim
     {1.0f, 1.0f, 1.0f},        // accent_text
     {0.204f, 0.451f, 0.878f},  // accent2
     {0.929f, 0.933f, 0.945f},  // text
     {0.541f, 0.557f, 0.596f},  // text_muted
     0},
    // NDS
    {{0.035f, 0.043f, 0.055f},  // background
     {0.059f, 0.071f, 0.086f},  // background2
     {0.075f, 0.086f, 0.102f},  // panel
     {0.114f, 0.133f, 0.157f},  // panel_hovered
     {0.094f, 0.11f, 0.129f},   // control
     {0.133f, 0.165f, 0.192f},  // control_hovered
     {0.204f, 0.235f, 0.267f},  // border
     {0.078f, 0.788f, 0.886f},  // accent
     {0.047f, 0.553f, 0.667f},  // accent_dim
     {0.02f, 0.043f, 0.055f},   // accent_text
     {0.329f, 0.573f, 0.929f},  // accent2
     {0.925f, 0.941f, 0.957f},  // text
     {0.557f, 0.596f, 0.639f},  // text_muted
     0},
    // PS
    {{0.039f, 0.047f, 0.078f},  // background
     {0.063f, 0.078f, 0.122f},  // background2
     {0.071f, 0.094f, 0.149f},  // panel
     {0.11f, 0.153f, 0.251f},   // panel_hovered
     {0.086f, 0.114f, 0.18f},   // control
     {0.129f, 0.176f, 0.271f},  // control_hovered
     {0.157f, 0.196f, 0.282f},  // border
     {0.18f, 0.49f, 1.0f},      // accent
     {0.102f, 0.353f, 0.839f},  // accent_dim
     {1.0f, 1.0f, 1.0f},        // accent_text
     {0.18f, 0.49f, 1.0f},      // accent2
     {0.91f, 0.925f, 0.961f},   // text
     {0.494f, 0.541f, 0.639f},  // text_muted
     0},
    // CD-i
    {{0.025f, 0.043f, 0.059f},  // background
     {0.043f, 0.086f, 0.106f},  // background2
     {0.055f, 0.098f, 0.122f},  // panel
     {0.075f, 0.149f, 0.176f},  // panel_hovered
     {0.075f, 0.133f, 0.157f},  // control
     {0.102f, 0.192f, 0.22f},   // control_hovered
     {0.153f, 0.267f, 0.298f},  // border
     {0.29f, 0.855f, 0.784f},   // accent
     {0.161f, 0.647f, 0.592f},  // accent_dim
     {0.02f, 0.082f, 0.086f},   // accent_text
     {0.941f, 0.757f, 0.388f},  // accent2
     {0.937f, 0.957f, 0.949f},  // text
     {0.58f, 0.694f, 0.706f},   // text_muted
     0},
};

// Shared by every palette (focus_ring but for CD-i, whose ring is its accent2).
constexpr LauncherColor kGood = {0.275f, 0.89f, 0.608f, 1.0f};
constexpr LauncherColor kWarn = {0.961f, 0.698f, 0.235f, 1.0f};
constexpr LauncherColor kFocusRing = {0.22f, 0.882f, 0.902f, 1.0f};
constexpr LauncherColor kScanline = {0.0f, 0.0f, 0.0f, 0.18f};

bool letter_is(char c, char upper) { return std::toupper(static_cast<unsigned char>(c)) == upper; }

// The family named at the start of `spec`: letters in any case, digits exact.
Family family_of(std::string_view spec) {
    const auto at = [&](std::size_t i) { return i < spec.size() ? spec[i] : '\0'; };
    if (letter_is(at(0), 'C') && letter_is(at(1), 'D') && letter_is(at(2), 'I') && spec.size() == 3) return kCdi;
    if (letter_is(at(0), 'P') && letter_is(at(1), 'S')) return kPs;
    if (letter_is(at(0), 'G') && letter_is(at(1), 'B')) {
        if (letter_is(at(2), 'A')) return kGba;
        if (letter_is(at(2), 'C')) return kGbc;
        return kGb;
    }
    if (letter_is(at(0), 'G') && letter_is(at(1), 'E')) return kGenesis;
    if (letter_is(at(0), 'N')) {
        if (letter_is(at(1), 'D') && letter_is(at(2), 'S')) return kNds;
        if (at(1) == '6' && at(2) == '4') return kN64;
        if (letter_is(at(1), 'E') && letter_is(at(2), 'S')) return kNes;
    }
    return kDefault;
}

LauncherColor opaque(Rgb c) { return {c.r, c.g, c.b, 1.0f}; }

void apply_palette(LauncherTheme& t, Family family) {
    const Palette& p = kPalettes[family];
    t.background = opaque(p.background);
    t.background2 = opaque(p.background2);
    t.panel = opaque(p.panel);
    t.panel_hovered = opaque(p.panel_hovered);
    t.control = opaque(p.control);
    t.control_hovered = opaque(p.control_hovered);
    t.border = opaque(p.border);
    t.accent = opaque(p.accent);
    t.accent_dim = opaque(p.accent_dim);
    t.accent_text = opaque(p.accent_text);
    t.accent2 = opaque(p.accent2);
    t.text = opaque(p.text);
    t.text_muted = opaque(p.text_muted);
    t.good = kGood;
    t.warn = kWarn;
    t.focus_ring = family == kCdi ? opaque(p.accent2) : kFocusRing;
    t.scanline = kScanline;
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
    t.scanlines = p.scanlines;
}

// The fields an override may name, in the order keys are compared.
struct ColourKey {
    const char* name;
    LauncherColor LauncherTheme::*field;
};
constexpr ColourKey kColourKeys[] = {
    {"background", &LauncherTheme::background},   {"background2", &LauncherTheme::background2},
    {"panel", &LauncherTheme::panel},             {"panel_hovered", &LauncherTheme::panel_hovered},
    {"control", &LauncherTheme::control},         {"control_hovered", &LauncherTheme::control_hovered},
    {"border", &LauncherTheme::border},           {"accent", &LauncherTheme::accent},
    {"accent_dim", &LauncherTheme::accent_dim},   {"accent_text", &LauncherTheme::accent_text},
    {"accent2", &LauncherTheme::accent2},         {"text", &LauncherTheme::text},
    {"text_muted", &LauncherTheme::text_muted},   {"good", &LauncherTheme::good},
    {"warn", &LauncherTheme::warn},               {"focus_ring", &LauncherTheme::focus_ring},
    {"scanline", &LauncherTheme::scanline},
};

struct MetricKey {
    const char* name;
    float LauncherTheme::*field;
};
constexpr MetricKey kMetricKeys[] = {
    {"spacing_xs", &LauncherTheme::spacing_xs}, {"spacing_sm", &LauncherTheme::spacing_sm},
    {"spacing_md", &LauncherTheme::spacing_md}, {"spacing_lg", &LauncherTheme::spacing_lg},
    {"radius_sm", &LauncherTheme::radius_sm},   {"radius_lg", &LauncherTheme::radius_lg},
    {"row_height", &LauncherTheme::row_height}, {"font_body", &LauncherTheme::font_body},
    {"font_title", &LauncherTheme::font_title}, {"font_small", &LauncherTheme::font_small},
    {"focus_ring_width", &LauncherTheme::focus_ring_width},
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "#rrggbbaa", either case; false leaves `out` alone.
bool parse_colour(std::string_view value, LauncherColor& out) {
    if ((value.size() != 7 && value.size() != 9) || value[0] != '#') return false;
    float channels[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; 1 + 2 * i < value.size(); ++i) {
        const int high = hex_digit(value[1 + 2 * i]), low = hex_digit(value[2 + 2 * i]);
        if (high < 0 || low < 0) return false;
        channels[i] = float(high * 16 + low) / 255.0f;
    }
    out = {channels[0], channels[1], channels[2], channels[3]};
    return true;
}

// Decimal digits with at most one '.' ("12", "2.5", ".5"): the integer part
// plus each fraction digit at its weight, in single precision.
bool parse_metric(std::string_view value, float& out) {
    if (value.empty()) return false;
    float whole = 0.0f, fraction = 0.0f, weight = 0.1f;
    bool point = false;
    for (const char c : value) {
        if (c == '.') {
            if (point) return false;
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (point) {
                fraction += float(c - '0') * weight;
                weight *= 0.1f;
            } else {
                whole = whole * 10.0f + float(c - '0');
            }
        } else {
            return false;
        }
    }
    out = whole + fraction;
    return true;
}

void apply_override(LauncherTheme& t, std::string_view key, std::string_view value) {
    for (const ColourKey& k : kColourKeys)
        if (key == k.name) {
            parse_colour(value, t.*k.field);
            return;
        }
    for (const MetricKey& k : kMetricKeys)
        if (key == k.name) {
            parse_metric(value, t.*k.field);
            return;
        }
    if (key == "scanlines") {
        float flag = 0.0f;
        if (parse_metric(value, flag)) t.scanlines = flag != 0.0f ? 1 : 0;
    }
}

}  // namespace

extern "C" void launcher_theme_by_name(LauncherTheme* out, const char* spec) {
    if (out == nullptr) return;
    const std::string_view text = spec != nullptr ? spec : "";
    apply_palette(*out, family_of(text));

    // Each segment after a ';' is one "key=value". Blanks before the key are
    // dropped; blanks after it stay and make the key match nothing.
    std::size_t start = text.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = text.find(';', start + 1);
        const std::size_t length = end == std::string_view::npos ? text.npos : end - start - 1;
        const std::string_view segment = text.substr(start + 1, length);
        const std::size_t equals = segment.find('=');
        if (equals != std::string_view::npos) {
            std::string_view key = segment.substr(0, equals);
            key.remove_prefix(std::min(key.find_first_not_of(" \t"), key.size()));
            apply_override(*out, key, segment.substr(equals + 1));
        }
        start = end;
    }
}
