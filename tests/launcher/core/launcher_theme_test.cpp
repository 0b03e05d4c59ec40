// Theme strings: the family name that picks the palette, the overrides after
// it, and this game's own theme field by field.
#include "launcher/core/launcher_theme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "game/sunvault_launch_record.h"
#include "src/runtime/mods/run_options.h"

namespace {

void expect_colour(const LauncherColor& got, const LauncherColor& want, const char* field) {
    SCOPED_TRACE(field);
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
    EXPECT_FLOAT_EQ(got.a, want.a);
}
#define EXPECT_COLOUR(got, ...) expect_colour(got, LauncherColor{__VA_ARGS__}, #got)

// "#rrggbb" as the theme reads it.
LauncherColor hex(unsigned rgb, unsigned alpha = 255) {
    return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
            float(alpha) / 255.0f};
}

// The palettes' backgrounds tell them apart.
constexpr LauncherColor kDefaultBackground = {0.039f, 0.051f, 0.086f, 1.0f};
constexpr LauncherColor kGbaBackground = {0.047f, 0.043f, 0.09f, 1.0f};
constexpr LauncherColor kGbcBackground = {0.055f, 0.039f, 0.063f, 1.0f};
constexpr LauncherColor kGbBackground = {0.043f, 0.055f, 0.031f, 1.0f};
constexpr LauncherColor kGenesisBackground = {0.035f, 0.047f, 0.075f, 1.0f};
constexpr LauncherColor kNesBackground = {0.051f, 0.055f, 0.063f, 1.0f};
constexpr LauncherColor kN64Background = {0.075f, 0.078f, 0.086f, 1.0f};
constexpr LauncherColor kNdsBackground = {0.035f, 0.043f, 0.055f, 1.0f};
constexpr LauncherColor kPsBackground = {0.039f, 0.047f, 0.078f, 1.0f};
constexpr LauncherColor kCdiBackground = {0.025f, 0.043f, 0.059f, 1.0f};
constexpr LauncherColor kFocusRing = {0.22f, 0.882f, 0.902f, 1.0f};

LauncherTheme theme(const char* spec) {
    LauncherTheme t;
    std::memset(&t, 0xA5, sizeof t);  // every field must be written
    launcher_theme_by_name(&t, spec);
    return t;
}

void expect_default_metrics(const LauncherTheme& t) {
    EXPECT_EQ(t.spacing_xs, 4.0f);
    EXPECT_EQ(t.spacing_sm, 8.0f);
    EXPECT_EQ(t.spacing_md, 16.0f);
    EXPECT_EQ(t.spacing_lg, 24.0f);
    EXPECT_EQ(t.radius_sm, 6.0f);
    EXPECT_EQ(t.radius_lg, 14.0f);
    EXPECT_EQ(t.row_height, 44.0f);
    EXPECT_EQ(t.font_body, 18.0f);
    EXPECT_EQ(t.font_title, 34.0f);
    EXPECT_EQ(t.font_small, 13.0f);
    EXPECT_EQ(t.focus_ring_width, 2.5f);
}

TEST(LauncherTheme, FamilyNamePicksThePalette) {
    struct Case {
        const char* spec;
        LauncherColor background;
        int scanlines;
    };
    for (const Case& k : {Case{nullptr, kDefaultBackground, 1}, Case{"", kDefaultBackground, 1},
                          Case{"gba", kGbaBackground, 0}, Case{"GBA;", kGbaBackground, 0},
                          Case{"gbc", kGbcBackground, 0}, Case{"gb", kGbBackground, 0}, Case{"GBx", kGbBackground, 0},
                          Case{"genesis", kGenesisBackground, 1}, Case{"Ge", kGenesisBackground, 1},
                          Case{"nes", kNesBackground, 1}, Case{"N64", kN64Background, 0},
                          Case{"n64", kN64Background, 0}, Case{"N6", kDefaultBackground, 1},
                          Case{"nds", kNdsBackground, 0}, Case{"psx", kPsBackground, 0},
                          Case{"PS2", kPsBackground, 0}, Case{"ps", kPsBackground, 0}, Case{"p", kDefaultBackground, 1},
                          Case{"cdi", kCdiBackground, 0}, Case{"CDI", kCdiBackground, 0},
                          Case{"cdi;", kDefaultBackground, 1}, Case{"cdix", kDefaultBackground, 1},
                          Case{"snes", kDefaultBackground, 1}, Case{" gba", kDefaultBackground, 1}}) {
        SCOPED_TRACE(k.spec != nullptr ? k.spec : "(null)");
        const LauncherTheme t = theme(k.spec);
        EXPECT_COLOUR(t.background, k.background.r, k.background.g, k.background.b, 1.0f);
        EXPECT_EQ(t.scanlines, k.scanlines);
        expect_default_metrics(t);
        EXPECT_COLOUR(t.good, 0.275f, 0.89f, 0.608f, 1.0f);
        EXPECT_COLOUR(t.warn, 0.961f, 0.698f, 0.235f, 1.0f);
        EXPECT_COLOUR(t.scanline, 0.0f, 0.0f, 0.0f, 0.18f);
    }
}

TEST(LauncherTheme, PalettesDifferBeyondTheirBackgrounds) {
    const LauncherTheme fallback = theme(nullptr);
    EXPECT_COLOUR(fallback.accent, 0.604f, 0.361f, 1.0f, 1.0f);
    EXPECT_COLOUR(fallback.text_muted, 0.529f, 0.565f, 0.659f, 1.0f);
    EXPECT_COLOUR(fallback.focus_ring, kFocusRing.r, kFocusRing.g, kFocusRing.b, 1.0f);
    const LauncherTheme gb = theme("gb");
    EXPECT_COLOUR(gb.accent_text, 0.043f, 0.055f, 0.031f, 1.0f);
    EXPECT_COLOUR(gb.accent2, 0.604f, 0.361f, 1.0f, 1.0f);
    const LauncherTheme n64 = theme("n64");
    EXPECT_COLOUR(n64.accent, 0.878f, 0.227f, 0.184f, 1.0f);
    EXPECT_COLOUR(n64.accent2, 0.204f, 0.451f, 0.878f, 1.0f);
    const LauncherTheme nds = theme("nds");
    EXPECT_COLOUR(nds.border, 0.204f, 0.235f, 0.267f, 1.0f);
    EXPECT_COLOUR(nds.focus_ring, kFocusRing.r, kFocusRing.g, kFocusRing.b, 1.0f);
    // CD-i's focus ring is its own accent2.
    const LauncherTheme cdi = theme("cdi");
    EXPECT_COLOUR(cdi.accent2, 0.941f, 0.757f, 0.388f, 1.0f);
    EXPECT_COLOUR(cdi.focus_ring, 0.941f, 0.757f, 0.388f, 1.0f);
    EXPECT_COLOUR(cdi.text_muted, 0.58f, 0.694f, 0.706f, 1.0f);
}

TEST(LauncherTheme, OverridesReplaceOnlyTheFieldsTheyNameWithValidValues) {
    const LauncherColor gba_accent = {0.463f, 0.427f, 0.945f, 1.0f};
    struct Case {
        const char* spec;
        std::function<void(const LauncherTheme&)> check;
    };
    const Case cases[] = {
        {"CDI;accent=#ff0000",
         [](const LauncherTheme& t) {
             EXPECT_COLOUR(t.background, kDefaultBackground.r, kDefaultBackground.g, kDefaultBackground.b, 1.0f);
             EXPECT_COLOUR(t.accent, 1.0f, 0.0f, 0.0f, 1.0f);
         }},
        {"gba;accent=#A0E01080", [](const LauncherTheme& t) { expect_colour(t.accent, hex(0xA0E010, 128), "accent"); }},
        {"gba;accent=#a0e010", [](const LauncherTheme& t) { expect_colour(t.accent, hex(0xA0E010), "accent"); }},
        {"gba;accent=#A0E01", [&](const LauncherTheme& t) { expect_colour(t.accent, gba_accent, "accent"); }},
        {"gba;accent=#A0E0100", [&](const LauncherTheme& t) { expect_colour(t.accent, gba_accent, "accent"); }},
        {"gba;accent=#A0G010", [&](const LauncherTheme& t) { expect_colour(t.accent, gba_accent, "accent"); }},
        {"gba;accent=A0E01080", [&](const LauncherTheme& t) { expect_colour(t.accent, gba_accent, "accent"); }},
        {"gba;Accent=#ff0000", [&](const LauncherTheme& t) { expect_colour(t.accent, gba_accent, "accent"); }},
        {"gba;accent", [&](const LauncherTheme& t) { expect_colour(t.accent, gba_accent, "accent"); }},
        {"gba; row_height=52", [](const LauncherTheme& t) { EXPECT_EQ(t.row_height, 52.0f); }},
        {"gba;\t row_height=52", [](const LauncherTheme& t) { EXPECT_EQ(t.row_height, 52.0f); }},
        {"gba;row_height =52", [](const LauncherTheme& t) { EXPECT_EQ(t.row_height, 44.0f); }},
        {"gba;font_title=1.2.3", [](const LauncherTheme& t) { EXPECT_EQ(t.font_title, 34.0f); }},
        {"gba;font_title=", [](const LauncherTheme& t) { EXPECT_EQ(t.font_title, 34.0f); }},
        {"gba;font_title=-5", [](const LauncherTheme& t) { EXPECT_EQ(t.font_title, 34.0f); }},
        {"gba;font_title=2.5", [](const LauncherTheme& t) { EXPECT_EQ(t.font_title, 2.5f); }},
        {"gba;font_title=.5", [](const LauncherTheme& t) { EXPECT_EQ(t.font_title, 0.5f); }},
        {"gba;font_title=12.", [](const LauncherTheme& t) { EXPECT_EQ(t.font_title, 12.0f); }},
        {"gba;focus_ring_width=0.25", [](const LauncherTheme& t) { EXPECT_FLOAT_EQ(t.focus_ring_width, 0.25f); }},
        {"nes;scanlines=0", [](const LauncherTheme& t) { EXPECT_EQ(t.scanlines, 0); }},
        {"gba;scanlines=0.5", [](const LauncherTheme& t) { EXPECT_EQ(t.scanlines, 1); }},
        {"nes;scanlines=0.0", [](const LauncherTheme& t) { EXPECT_EQ(t.scanlines, 0); }},
        {"nes;scanlines=off", [](const LauncherTheme& t) { EXPECT_EQ(t.scanlines, 1); }},
        // A bad or unknown segment is skipped and the rest still apply; the
        // last segment for a field wins.
        {"gba;font_title=x;unknown=1;;row_height=50;accent=#000000;accent=#FFFFFF",
         [](const LauncherTheme& t) {
             EXPECT_EQ(t.font_title, 34.0f);
             EXPECT_EQ(t.row_height, 50.0f);
             EXPECT_COLOUR(t.accent, 1.0f, 1.0f, 1.0f, 1.0f);
         }},
        {"gba;scanline=#10203040;focus_ring=#010203",
         [](const LauncherTheme& t) {
             expect_colour(t.scanline, hex(0x102030, 0x40), "scanline");
             expect_colour(t.focus_ring, hex(0x010203), "focus_ring");
             EXPECT_EQ(t.scanlines, 0);
         }},
        // Overrides without a family name apply to the default palette.
        {";text=#808080",
         [](const LauncherTheme& t) {
             EXPECT_COLOUR(t.background, kDefaultBackground.r, kDefaultBackground.g, kDefaultBackground.b, 1.0f);
             expect_colour(t.text, hex(0x808080), "text");
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.spec);
        k.check(theme(k.spec));
    }
}

// This game's theme, as its launch record passes it to the settings menu.
TEST(LauncherTheme, GameThemeFieldByField) {
    korvane::RunOptions record;
    sunvault_fill_launch_record(record);
    ASSERT_NE(record.launcher_theme, nullptr);
    const LauncherTheme t = theme(record.launcher_theme);
    const struct {
        const char* name;
        LauncherColor got;
        unsigned rgb;
    } colours[] = {
        {"background", t.background, 0x201010},     {"background2", t.background2, 0x302010},
        {"panel", t.panel, 0x302010},               {"panel_hovered", t.panel_hovered, 0x3A2410},
        {"control", t.control, 0x402010},           {"control_hovered", t.control_hovered, 0x503018},
        {"border", t.border, 0x4E7A14},             {"accent", t.accent, 0xA0E010},
        {"accent_dim", t.accent_dim, 0x60B000},     {"accent_text", t.accent_text, 0x201010},
        {"accent2", t.accent2, 0xA0F090},           {"text", t.text, 0xF0F0C0},
        {"text_muted", t.text_muted, 0xC8B088},     {"good", t.good, 0x90F0D0},
        {"warn", t.warn, 0xE0A080},                 {"focus_ring", t.focus_ring, 0xD0F080},
    };
    for (const auto& c : colours) expect_colour(c.got, hex(c.rgb), c.name);
    EXPECT_COLOUR(t.scanline, 0.0f, 0.0f, 0.0f, 0.18f);
    EXPECT_EQ(t.scanlines, 0);
    EXPECT_EQ(t.row_height, 52.0f);
    EXPECT_EQ(t.font_body, 20.0f);
    EXPECT_EQ(t.font_title, 40.0f);
    EXPECT_EQ(t.font_small, 14.0f);
    EXPECT_EQ(t.spacing_xs, 4.0f);
    EXPECT_EQ(t.spacing_sm, 8.0f);
    EXPECT_EQ(t.spacing_md, 16.0f);
    EXPECT_EQ(t.spacing_lg, 24.0f);
    EXPECT_EQ(t.radius_sm, 6.0f);
    EXPECT_EQ(t.radius_lg, 14.0f);
    EXPECT_EQ(t.focus_ring_width, 2.5f);
}

TEST(LauncherTheme, NullRecordIsIgnored) { launcher_theme_by_name(nullptr, "gba"); }

}  // namespace
