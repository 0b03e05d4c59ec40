// The settings menu drawn into a plain pixel buffer: geometry, the built-in
// font, argument guards, header wrapping, scrolling, the toast and the status
// countdown, checked by pixel probes and by hashes of small buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_theme.h"
#include "src/runtime/host/runtime_ui.h"
#include "tests/src/runtime/host/menu_host.h"

namespace {

using menu_test::kFullscreenAndVolume;
using menu_test::make_item;
using menu_test::Menu;
using menu_test::MenuHost;

constexpr std::uint32_t kUntouched = 0x00406080;  // alpha 0: every written pixel gets alpha 0xFF

struct Buffer {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Buffer(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), kUntouched) {}
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    void render(RecompRuntimeUi* ui) { recomp_runtime_ui_render_argb8888(ui, pixels.data(), width, height, width * 4); }
    std::uint64_t hash() const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t p : pixels)
            for (int i = 0; i < 4; ++i) h = (h ^ ((p >> (8 * i)) & 0xFF)) * 1099511628211ull;
        return h;
    }
};

std::uint32_t opaque(const LauncherColor& c) {
    const auto ch = [](float v) { return std::uint32_t(int(255.0f * v)); };
    return 0xFF000000u | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

struct Colours {
    std::uint32_t panel, accent2, text, text_muted, control_hovered, border;
};
Colours colours() {
    LauncherTheme t{};
    launcher_theme_by_name(&t, nullptr);
    return {opaque(t.panel),      opaque(t.accent2),         opaque(t.text),
            opaque(t.text_muted), opaque(t.control_hovered), opaque(t.border)};
}

// The 5 x 7 cell at (x, y) as seven row values (bit 4 leftmost), a pixel
// counting when it has the colour `ink`.
std::vector<int> cell(const Buffer& b, int x, int y, std::uint32_t ink, int scale = 1) {
    std::vector<int> rows;
    for (int gy = 0; gy < 7; ++gy) {
        int bits = 0;
        for (int gx = 0; gx < 5; ++gx) bits = (bits << 1) | (b.at(x + gx * scale, y + gy * scale) == ink ? 1 : 0);
        rows.push_back(bits);
    }
    return rows;
}

const std::vector<RecompRuntimeUiItem> kSoftwareItems = {
    make_item("audio.volume", "Audio", "Volume", RECOMP_RUNTIME_UI_RANGE, 0, 100, 5),
    make_item("audio.enhanced", "Audio", "Enhanced audio", RECOMP_RUNTIME_UI_TOGGLE),
    make_item("audio.advanced.rate", "Audio/Advanced", "Sample rate", RECOMP_RUNTIME_UI_RANGE, 0, 48000),
    make_item("display.fullscreen", "Display", "Fullscreen", RECOMP_RUNTIME_UI_TOGGLE),
};

struct Fixture {
    MenuHost host;
    Menu ui;
    explicit Fixture(const std::vector<RecompRuntimeUiItem>& items, const char* subtitle = nullptr) {
        host.values = {{"audio.volume", 80}, {"audio.enhanced", 1}, {"display.fullscreen", 0}};
        RecompRuntimeUiSpec spec = host.spec(items.data(), items.size());
        spec.subtitle = subtitle;
        ui.reset(recomp_runtime_ui_create(&spec));
    }
};

// A closed menu that shows only a toast.
Buffer toast(const char* title, const char* body, int width = 240, int height = 160) {
    Fixture f(kSoftwareItems);
    recomp_runtime_ui_set_toast(f.ui.get(), title, body);
    Buffer b(width, height);
    b.render(f.ui.get());
    return b;
}

// A one-character toast title is drawn at (BX + 4, 8) with BX = (240 - 14) / 2.
constexpr int kToastGlyphX = 117;
constexpr int kToastGlyphY = 8;

TEST(SoftwareMenu, PanelGeometryFollowsTheBufferHeight) {
    struct Case {
        int width, height, panel_x, panel_y, panel_w, panel_h;
    };
    const Colours c = colours();
    for (const Case& k : {Case{240, 160, 6, 6, 228, 148}, Case{1920, 1080, 472, 24, 976, 1032}}) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
        Fixture f(kSoftwareItems);
        recomp_runtime_ui_open(f.ui.get());
        Buffer b(k.width, k.height);
        b.render(f.ui.get());
        const int mid_y = k.panel_y + k.panel_h / 2, mid_x = k.panel_x + k.panel_w / 2;
        EXPECT_EQ(b.at(k.panel_x, mid_y), c.accent2);
        EXPECT_EQ(b.at(k.panel_x + k.panel_w - 1, mid_y), c.accent2);
        EXPECT_EQ(b.at(mid_x, k.panel_y), c.accent2);
        EXPECT_EQ(b.at(mid_x, k.panel_y + k.panel_h - 1), c.accent2);
        // Outside the panel the picture is dimmed by black at 130 of 255.
        const std::uint32_t dimmed =
            0xFF000000u | ((0x40 * 125 / 255) << 16) | ((0x60 * 125 / 255) << 8) | (0x80 * 125 / 255);
        EXPECT_EQ(b.at(k.panel_x - 1, mid_y), dimmed);
        EXPECT_EQ(b.at(k.panel_x + k.panel_w, mid_y), dimmed);
        EXPECT_EQ(b.at(mid_x, k.panel_y - 1), dimmed);
        EXPECT_EQ(b.at(mid_x, k.panel_y + k.panel_h), dimmed);
    }
}

TEST(SoftwareMenu, BadBufferArgumentsLeaveTheBufferUntouched) {
    Fixture f(kSoftwareItems);
    recomp_runtime_ui_open(f.ui.get());
    recomp_runtime_ui_set_toast(f.ui.get(), "Toast", "");
    struct Case {
        const char* name;
        RecompRuntimeUi* ui;
        bool pixels;
        int width, height, stride;
    };
    for (const Case& k :
         {Case{"null menu", nullptr, true, 16, 16, 64}, Case{"null pixels", f.ui.get(), false, 16, 16, 64},
          Case{"zero width", f.ui.get(), true, 0, 16, 64}, Case{"negative height", f.ui.get(), true, 16, -1, 64},
          Case{"stride below a row", f.ui.get(), true, 16, 16, 60},
          Case{"stride between pixels", f.ui.get(), true, 16, 16, 66}}) {
        SCOPED_TRACE(k.name);
        std::vector<std::uint32_t> pixels(16 * 17, kUntouched);
        recomp_runtime_ui_render_argb8888(k.ui, k.pixels ? pixels.data() : nullptr, k.width, k.height, k.stride);
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(16 * 17, kUntouched));
    }
    // A stride wider than a row leaves the gap between rows alone.
    std::vector<std::uint32_t> pixels(20 * 16, kUntouched);
    recomp_runtime_ui_render_argb8888(f.ui.get(), pixels.data(), 16, 16, 20 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 20; ++x) EXPECT_EQ(pixels[std::size_t(y * 20 + x)], kUntouched);
    EXPECT_NE(pixels[0], kUntouched);
}

TEST(SoftwareMenu, FontDrawsCapitalsForLowerCaseAndQuestionMarksOutsideItsRange) {
    const Colours c = colours();
    struct Case {
        const char* text;
        std::vector<int> rows;
    };
    for (const Case& k :
         {Case{"A", {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, Case{"q", {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
          Case{"%", {0x11, 0x02, 0x04, 0x04, 0x08, 0x10, 0x11}}, Case{"~", {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}},
          Case{"?", {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, Case{"@", {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}},
          Case{"\t", {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}}}) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(cell(toast(k.text, ""), kToastGlyphX, kToastGlyphY, c.accent2), k.rows);
    }
    // Lower case draws exactly as upper case; bytes beyond ASCII vanish and
    // take no room.
    EXPECT_EQ(toast("abc", "").hash(), toast("ABC", "").hash());
    EXPECT_EQ(toast("Caf\xC3\xA9!", "").hash(), toast("Caf!", "").hash());
}

TEST(SoftwareMenu, TextIsCutAtTheLastWholeCharacterThatFits) {
    // 60 characters in a 240-wide toast: the box is 238 wide from x 1, text
    // runs from 5 and must end by 235, so 38 characters fit (the last at 227).
    const Colours c = colours();
    const Buffer b = toast(std::string(60, 'H').c_str(), "");
    EXPECT_EQ(b.at(227, 8 + 3), c.accent2);
    EXPECT_EQ(b.at(227 + 4, 8 + 3), c.accent2);
    EXPECT_EQ(b.at(233, 8 + 3), b.at(233, 5));  // the box's plain inside
}

TEST(SoftwareMenu, ToastShowsTitleAndBodyLinesUpToEight) {
    const Colours c = colours();
    struct Case {
        const char* title;
        const char* body;
        int lines;
    };
    for (const Case& k : {Case{"T", "word\n\nword2\n", 4}, Case{"", "one\ntwo", 2}, Case{"T", "", 1},
                          Case{"T", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", 8}, Case{"", "1\n2\n3\n4\n5\n6\n7\n8\n9", 8}}) {
        SCOPED_TRACE(std::string(k.title) + "|" + k.body);
        const Buffer b = toast(k.title, k.body);
        const int bottom = 4 + 9 * k.lines + 6 - 1;  // the outline's last row
        EXPECT_EQ(b.at(120, bottom), c.accent2);
        EXPECT_EQ(b.at(120, bottom + 1), kUntouched);
    }
    // Title in accent2, body lines in text; the empty line stays empty.
    const Buffer b = toast("T", "word\n\nword2\n");
    const int x = (240 - (30 + 8)) / 2 + 4;
    EXPECT_EQ(cell(b, x, 8 + 9, c.text), cell(b, x, 8 + 27, c.text));
    EXPECT_EQ(cell(b, x, 8 + 9, c.text), (std::vector<int>{0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}));
    EXPECT_EQ(cell(b, x, 8 + 18, c.text), std::vector<int>(7, 0));
    // Nothing to show: the buffer stays as it was.
    EXPECT_EQ(toast("", "").pixels, Buffer(240, 160).pixels);
}

TEST(SoftwareMenu, LongHeaderMovesTheSubtitleAndRowsDownALine) {
    const Colours c = colours();
    struct Case {
        const char* subtitle;
        int separator_y;
    };
    // "Test" is 24 wide; the header holds 212 at 240 x 160, so a subtitle of
    // 30 characters (180) still fits beside it and one of 31 does not.
    for (const Case& k : {Case{nullptr, 30}, Case{"", 30}, Case{"Game Boy Advance runtime setti", 30},
                          Case{"Game Boy Advance runtime settings", 40}}) {
        SCOPED_TRACE(k.subtitle != nullptr ? k.subtitle : "(null)");
        Fixture f(kSoftwareItems, k.subtitle);
        recomp_runtime_ui_open(f.ui.get());
        Buffer b(240, 160);
        b.render(f.ui.get());
        EXPECT_EQ(b.at(100, k.separator_y), c.border);
        EXPECT_NE(b.at(100, 30 + 40 - k.separator_y), c.border);
        // The selected first row's bar starts 3 above its text.
        EXPECT_EQ(b.at(11, k.separator_y + 5), c.control_hovered);
        EXPECT_NE(b.at(11, k.separator_y + 4), c.control_hovered);
    }
}

TEST(SoftwareMenu, ScrollingKeepsTheSelectionOnTheLastVisibleRow) {
    // 240 x 200: rows from 38 every 15 down to 166, so 8 are visible.
    const Colours c = colours();
    std::vector<std::string> labels;
    std::vector<RecompRuntimeUiItem> items;
    for (int i = 0; i < 20; ++i) labels.push_back(std::string(1, char('A' + i)));
    for (const std::string& label : labels)
        items.push_back(make_item("", "List", label.c_str(), RECOMP_RUNTIME_UI_ACTION));
    Fixture f(items);
    recomp_runtime_ui_open(f.ui.get());
    f.ui->row = 12;
    Buffer b(240, 200);
    b.render(f.ui.get());
    for (int k = 0; k < 8; ++k) {
        const char label = char('A' + 5 + k);
        SCOPED_TRACE(std::string(1, label));
        const std::uint32_t ink = k == 7 ? c.text : c.text_muted;
        EXPECT_EQ(cell(b, 14, 38 + 15 * k, ink),
                  cell(toast(std::string(1, label).c_str(), ""), kToastGlyphX, kToastGlyphY, c.accent2));
        EXPECT_EQ(b.at(11, 38 + 15 * k - 3) == c.control_hovered, k == 7);
    }
    // Section-list mode scrolls the section names the same way.
    recomp_runtime_ui_leave_section(f.ui.get());
    Buffer list(240, 200);
    list.render(f.ui.get());
    EXPECT_EQ(list.at(11, 38 - 3), c.control_hovered);
}

TEST(SoftwareMenu, StatusLineLastsExactlyItsTicks) {
    const Colours c = colours();
    Fixture f(kSoftwareItems);
    recomp_runtime_ui_open(f.ui.get());
    recomp_runtime_ui_set_status(f.ui.get(), "SAVED");
    f.ui->status_ticks = 2;
    // "SAVED" ends at the text's right edge, 8 inside the panel: x 196..225.
    const auto status_drawn = [&] {
        Buffer b(240, 160);
        b.render(f.ui.get());
        return cell(b, 196, 160 - 18, c.accent2) == cell(toast("S", ""), kToastGlyphX, kToastGlyphY, c.accent2);
    };
    EXPECT_TRUE(status_drawn());
    EXPECT_EQ(f.ui->status_ticks, 1);
    EXPECT_TRUE(status_drawn());
    EXPECT_EQ(f.ui->status_ticks, 0);
    EXPECT_FALSE(status_drawn());
    EXPECT_EQ(f.ui->status_ticks, 0);
}

// The menu in this game's theme (from its launch record): over a black
// picture the panel is the theme's panel at 238 of 255, and the selected row
// is drawn in the theme's text colour; nothing is in the default palette's.
TEST(SoftwareMenu, GameThemeColoursThePanelAndText) {
    korvane::RunOptions record;
    sunvault_fill_launch_record(record);
    LauncherTheme game{}, fallback{};
    launcher_theme_by_name(&game, record.launcher_theme);
    launcher_theme_by_name(&fallback, nullptr);
    const auto over_black = [](const LauncherColor& c) {
        const auto ch = [](float v) { return std::uint32_t(int(255.0f * v)) * 238 / 255; };
        return 0xFF000000u | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
    };
    EXPECT_EQ(over_black(game.panel), 0xFF2C1D0Eu);  // #302010
    EXPECT_EQ(opaque(game.text), 0xFFF0F0C0u);

    MenuHost host;
    host.values = {{"audio.volume", 80}, {"audio.enhanced", 1}, {"display.fullscreen", 0}};
    RecompRuntimeUiSpec spec = host.spec(kFullscreenAndVolume.data(), kFullscreenAndVolume.size());
    spec.theme = record.launcher_theme;
    Menu ui(recomp_runtime_ui_create(&spec));
    recomp_runtime_ui_open(ui.get());
    Buffer b(240, 160);
    std::fill(b.pixels.begin(), b.pixels.end(), 0xFF000000u);
    b.render(ui.get());
    const auto count = [&](std::uint32_t colour) { return std::count(b.pixels.begin(), b.pixels.end(), colour); };
    EXPECT_EQ(b.at(120, 150), over_black(game.panel));  // below the rows, inside the outline
    EXPECT_GT(count(over_black(game.panel)), 200 * 100);
    EXPECT_GT(count(opaque(game.text)), 20);
    EXPECT_EQ(count(over_black(fallback.panel)), 0);
    EXPECT_EQ(count(opaque(fallback.text)), 0);
}

TEST(SoftwareMenu, WholeFramesMatchTheirReviewedPictures) {
    // Reviewed once as pictures (KV_MENU_PICTURES=<folder> writes them as PPM
    // files): the Audio page (a range, a toggle, a folder row, the hint cut at
    // the panel), the folder row selected, and the Advanced folder with the
    // page title as subtitle under a toast.
    Fixture f(kSoftwareItems, "Game Boy Advance");
    recomp_runtime_ui_open(f.ui.get());
    Buffer page(240, 160);
    page.render(f.ui.get());
    recomp_runtime_ui_handle_input(f.ui.get(), RECOMP_RUNTIME_UI_INPUT_DOWN, 1, 0);
    recomp_runtime_ui_handle_input(f.ui.get(), RECOMP_RUNTIME_UI_INPUT_DOWN, 1, 0);
    Buffer folder_row(240, 160);
    folder_row.render(f.ui.get());
    recomp_runtime_ui_handle_input(f.ui.get(), RECOMP_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    recomp_runtime_ui_set_toast(f.ui.get(), "Saved state", "Slot 1");
    Buffer folder(240, 160);
    folder.render(f.ui.get());
    EXPECT_EQ(page.hash(), 11353746844369491680ull);
    EXPECT_EQ(folder_row.hash(), 4330834778060028278ull);
    EXPECT_EQ(folder.hash(), 10331114372072514113ull);
    if (const char* dir = std::getenv("KV_MENU_PICTURES")) {
        for (const auto& [name, b] :
             {std::pair<const char*, const Buffer*>{"page", &page}, {"folder_row", &folder_row}, {"folder", &folder}}) {
            std::FILE* out = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
            std::fprintf(out, "P6 %d %d 255\n", b->width, b->height);
            for (std::uint32_t p : b->pixels) {
                const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                              static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, out);
            }
            std::fclose(out);
        }
    }
}

}  // namespace
