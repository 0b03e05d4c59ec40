// The settings menu for hosts that only have a pixel buffer, and the game
// picture's rectangle that the window hands the menu's renderers.
//
// The menu is drawn into 0xAARRGGBB pixels with a built-in 5 x 7 font; every
// pixel written gets alpha 0xFF, every other pixel keeps its value.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "launcher/core/launcher_theme.h"
#include "src/runtime/host/runtime_ui.h"

namespace {

using u32 = std::uint32_t;

// Glyphs for the codes 32..95, seven rows from the top; bit 4 is the leftmost
// pixel. Codes the font has no shape for share one question-mark glyph.
constexpr std::uint8_t kFont[64][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // "
    {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00},  // #
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // $
    {0x11, 0x02, 0x04, 0x04, 0x08, 0x10, 0x11},  // %
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // &
    {0x04, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x06, 0x06, 0x04},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06},  // .
    {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x10, 0x1E, 0x01, 0x01, 0x1E},  // 5
    {0x0E, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x0E},  // 9
    {0x00, 0x04, 0x04, 0x00, 0x04, 0x04, 0x00},  // :
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ?
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x12, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // [
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // ]
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // _
};

// Glyph cells are 5 x 7 font pixels. The advance of 6 adds one blank column between letters.
// draw_text and text_width both step by it, so measured and drawn text agree.
constexpr int kGlyphW = 5;
constexpr int kGlyphH = 7;
constexpr int kAdvance = 6;

// The glyph a byte below 128 draws: lower case as capitals, anything else
// outside the font as the shared question mark (the glyph of '"').
const std::uint8_t* glyph_for(unsigned char c) {
    // The fold must come before the range check, because lower-case codes lie above 95 and would
    // otherwise all turn into question marks: 'a' (97) becomes 65, 'A'.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    // This keeps the index below within 0..63. Control codes and '{' (123), for instance, end up
    // on the question-mark glyph.
    if (c < 32 || c > 95) c = '"';
    return kFont[c - 32];
}

// A buffer the menu is drawn into.
struct Canvas {
    // Borrowed from the caller for one render call; nothing here frees it.
    u32* pixels;
    // The stride is in bytes, while width and height are in pixels.
    int width, height, stride;
    // Dividing by 4 turns the byte stride into pixels. It loses nothing because
    // recomp_runtime_ui_render_argb8888 turns away strides that are not a multiple of 4.
    u32* row(int y) const { return pixels + std::size_t(y) * std::size_t(stride / 4); }
};

// Every shape and letter ends up here, so this is the one place that clips to the canvas. Callers
// may pass rectangles that are partly or wholly outside, or have no area.
void rect(const Canvas& c, int x, int y, int w, int h, u32 rgb, int alpha) {
    // Clipping works on the edges, not on the size: x = -3 with w = 10 fills columns 0 to 6.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, c.width), y1 = std::min(y + h, c.height);
    if (x0 >= x1 || y0 >= y1) return;
    alpha = std::clamp(alpha, 0, 255);
    const u32 r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // The two weights add up to 255, so a mixed channel never exceeds 255 and cannot spill into
    // its neighbour. Black at alpha 130 over a channel of 200 gives 200 * 125 / 255 = 98.
    const u32 a = u32(alpha), inv = 255 - a;
    for (int py = y0; py < y1; ++py) {
        u32* p = c.row(py);
        for (int px = x0; px < x1; ++px) {
            // An opaque fill does not need the old pixel, so it skips the read and the three
            // divisions.
            if (a == 255) {
                p[px] = 0xFF000000u | (rgb & 0xFFFFFFu);
                continue;
            }
            const u32 old = p[px];
            const u32 nr = (r * a + ((old >> 16) & 0xFF) * inv) / 255;
            const u32 ng = (g * a + ((old >> 8) & 0xFF) * inv) / 255;
            const u32 nb = (b * a + (old & 0xFF) * inv) / 255;
            p[px] = 0xFF000000u | (nr << 16) | (ng << 8) | nb;
        }
    }
}

// The frame lies inside the w x h box, so it covers the rim of a panel filled with the same
// numbers. The bars overlap in the corners, which does not show because they are opaque.
void outline(const Canvas& c, int x, int y, int w, int h, int thickness, u32 rgb) {
    rect(c, x, y, w, thickness, rgb, 255);
    rect(c, x, y + h - thickness, w, thickness, rgb, 255);
    rect(c, x, y, thickness, h, rgb, 255);
    rect(c, x + w - thickness, y, thickness, h, rgb, 255);
}

// Counts the same bytes that draw_text draws, so right-aligned text lines up. The blank column
// after the last letter is included: "On" at scale 2 measures 24 although its ink ends at 22. Null
// measures 0.
int text_width(const char* text, int scale) {
    int chars = 0;
    if (text != nullptr)
        for (const char* p = text; *p != '\0'; ++p)
            if (static_cast<unsigned char>(*p) < 128) ++chars;
    return kAdvance * scale * chars;
}

// Draws `text` from (x, y) and cuts it at the last whole character that ends
// at or before `limit`. Bytes of 128 and above (UTF-8 beyond ASCII) vanish.
void draw_text(const Canvas& c, int x, int y, int scale, u32 rgb, const char* text, int limit) {
    // A null text draws nothing, matching the width of 0 that text_width reports for it.
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (ch >= 128) continue;
        // Tests the ink width, not the advance, so text placed at `limit` minus its text_width is
        // never cut. The return drops the whole rest, so no later character can appear after a
        // gap.
        if (x + kGlyphW * scale > limit) return;
        const std::uint8_t* glyph = glyph_for(ch);
        // Each set bit becomes a scale x scale block. Column 0 tests bit 4 and column 4 tests bit
        // 0.
        for (int gy = 0; gy < kGlyphH; ++gy)
            for (int gx = 0; gx < kGlyphW; ++gx)
                if ((glyph[gy] >> (kGlyphW - 1 - gx)) & 1)
                    rect(c, x + gx * scale, y + gy * scale, scale, scale, rgb, 255);
        x += kAdvance * scale;
    }
}

// Packs the colour as 0xRRGGBB without alpha. Channels are truncated, not rounded (0.5 becomes
// 127), and values outside 0..1 are clamped so they cannot run into the next channel.
u32 rgb_of(const LauncherColor& colour) {
    const auto channel = [](float v) { return u32(std::clamp(int(255.0f * v), 0, 255)); };
    return (channel(colour.r) << 16) | (channel(colour.g) << 8) | channel(colour.b);
}

// The colours carry no alpha; opacity is handed to rect separately.
struct Palette {
    u32 panel, accent2, text, text_muted, control_hovered, border;
};

// Reads the theme name on each call, so a changed name takes effect with the next render. The
// values are matched to Palette by position, so both lists must keep the same order.
Palette palette_of(const RecompRuntimeUi* ui) {
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, ui->spec.theme);
    return {rgb_of(theme.panel),      rgb_of(theme.accent2),         rgb_of(theme.text),
            rgb_of(theme.text_muted), rgb_of(theme.control_hovered), rgb_of(theme.border)};
}

// `base` is the alpha at factor 1. A panel base of 238 gives 119 at 0.5, and at 1.08 the result is
// held at 255.
int scaled_alpha(float base, float factor) { return std::clamp(int(base * factor), 0, 255); }

// The title counts as one of these lines, so a titled toast shows at most seven lines of body.
constexpr int kToastLines = 8;
constexpr std::size_t kToastBodyBytes = 319;

// Draws the toast near the top edge, centred and as wide as its longest line. It is used both over
// the open menu and alone over the game.
void render_toast_argb(const RecompRuntimeUi* ui, const Canvas& c, const Palette& pal, int s) {
    char body[kToastBodyBytes + 1];
    // The bounded length leaves room for the terminator. Working on a copy lets the split below
    // write NULs without changing the stored text, which is drawn again next frame.
    std::size_t body_len = strnlen(ui->toast_body, kToastBodyBytes);
    std::memcpy(body, ui->toast_body, body_len);
    body[body_len] = '\0';

    // These point into `body` and the stored title, so they are valid only during this call.
    const char* lines[kToastLines];
    int count = 0;
    const bool has_title = ui->toast_title[0] != '\0';
    if (has_title) lines[count++] = ui->toast_title;
    // Split at line breaks; a break ends a line only when more text follows.
    char* start = body;
    // "A\n\nB" gives three lines with an empty one in the middle, while "A\n" gives just one,
    // because the text after the break is empty. Lines beyond the limit are dropped.
    while (*start != '\0' && count < kToastLines) {
        char* brk = std::strchr(start, '\n');
        lines[count++] = start;
        if (brk == nullptr) break;
        *brk = '\0';
        start = brk + 1;
    }

    int widest = 0;
    for (int i = 0; i < count; ++i) widest = std::max(widest, text_width(lines[i], s));
    // Leaves 4 * s of padding on each side of the text. The cap keeps a margin of s to the canvas
    // edges, and draw_text then cuts lines that are too long.
    const int bw = std::min(widest + 8 * s, c.width - 2 * s);
    const int bx = (c.width - bw) / 2;
    rect(c, bx, 4 * s, bw, 9 * s * count + 6 * s, pal.panel, scaled_alpha(230.0f, ui->backdrop_opacity));
    // At scale 1, s / 2 would be 0 and no frame would appear, hence the separate case.
    outline(c, bx, 4 * s, bw, 9 * s * count + 6 * s, s == 1 ? 1 : s / 2, pal.accent2);
    for (int i = 0; i < count; ++i)
        draw_text(c, bx + 4 * s, 8 * s + 9 * s * i, s, (has_title && i == 0) ? pal.accent2 : pal.text, lines[i],
                  bx + bw - 4 * s);
}

// Either text alone is enough to show the toast.
bool toast_present(const RecompRuntimeUi* ui) { return ui->toast_title[0] != '\0' || ui->toast_body[0] != '\0'; }

const char* const kNavigateHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
const char* const kFolderHint = "ENTER OPEN  ESC BACK";

// Paints from back to front: dimming, panel, heading, rows, hint, status line and finally the
// toast. There is no layering beyond this order, so a moved step can be painted over.
void render_menu(RecompRuntimeUi* ui, const Canvas& c, const Palette& pal) {
    // One scale step for each full 224 rows of height: 480 rows give 2, and anything below 448
    // gives 1. All the measures below are multiples of it.
    const int s = std::max(1, c.height / 224);
    const int W = c.width, H = c.height;

    // The default dim (150/255) lays black at 130 over the game.
    rect(c, 0, 0, W, H, 0, std::min(255, int(130.0f * ui->backdrop_dim * 255.0f / 150.0f + 1e-3f)));

    // The panel is 244 * s wide, or narrower so that 6 * s stays free on each side. At W = 320 and
    // s = 1 it starts at column 38.
    const int pw = std::min(244 * s, W - 12 * s);
    const int px = (W - pw) / 2;
    rect(c, px, 6 * s, pw, H - 12 * s, pal.panel, scaled_alpha(238.0f, ui->backdrop_opacity));
    outline(c, px, 6 * s, pw, H - 12 * s, s, pal.accent2);
    const int lx = px + 8 * s, rx = px + pw - 8 * s;

    const bool page_mode = ui->in_section != 0;
    const char* title = ui->spec.title != nullptr ? ui->spec.title : "Settings";
    const char* subtitle = ui->spec.subtitle;
    // Declared out here because `subtitle` may point into it until the heading has been drawn.
    char page_title[256];
    // Inside a folder the page's title replaces the host's subtitle. A page without a folder path
    // keeps the host's.
    if (page_mode && ui->folder_path[0] != '\0') {
        recomp_runtime_ui_page_title(ui, page_title, sizeof page_title);
        subtitle = page_title;
    }
    draw_text(c, lx, 14 * s, s, pal.accent2, title, rx);
    // Moves the subtitle to a second line when it does not fit beside the title, and pushes
    // everything below down with it. With s = 1 and pw = 244 there is room for 228: widths of 120
    // and 108 plus the gap of 4 make 232, so `grow` becomes 10.
    int grow = 0;
    if (subtitle != nullptr) {
        const int sub_w = text_width(subtitle, s);
        if (text_width(title, s) + sub_w + 4 * s > pw - 16 * s) grow = 10 * s;
        // Right-aligned, but a subtitle wider than the panel starts at the left edge and loses its
        // end rather than its beginning.
        if (subtitle[0] != '\0') draw_text(c, std::max(lx, rx - sub_w), 14 * s + grow, s, pal.text_muted, subtitle, rx);
    }
    const int line_x = std::max(lx, 0);
    rect(c, line_x, 30 * s + grow, pw - 16 * s, s, pal.border, 255);

    const int y0 = 38 * s + grow, pitch = 15 * s, bottom = H - 34 * s;
    // At least one row is drawn even on a tiny canvas. With H = 240, s = 1 and no second heading
    // line, (206 - 38) / 15 gives 11 rows.
    const int visible = std::max(1, (bottom - y0) / pitch);
    const std::size_t count = recomp_runtime_ui_view_row_count(ui);
    const std::size_t selected = recomp_runtime_ui_view_selected_row(ui);
    // The scroll position follows from the selection alone, with nothing stored between frames.
    // With 11 visible rows, selecting row 14 makes the list start at row 4, so the selection sits
    // at the bottom.
    const std::size_t first = selected < std::size_t(visible) ? 0 : selected - std::size_t(visible) + 1;
    RecompRuntimeUiRow row;
    bool folder_selected = false;
    const RecompRuntimeUiItem* selected_item = nullptr;
    for (std::size_t i = first; i < count && i < first + std::size_t(visible); ++i) {
        if (recomp_runtime_ui_view_row(ui, i, &row) == 0) break;
        const int y = y0 + int(i - first) * pitch;
        const bool sel = i == selected;
        if (sel) {
            // Drawn before the row's text, which has to lie on top. The bar is one pitch high and
            // starts 3 * s above the letters, so it does not reach into the next row's bar.
            rect(c, std::max(px + 4 * s, 0), y - 3 * s, pw - 8 * s, 15 * s, pal.control_hovered, 255);
            folder_selected = page_mode && row.item == nullptr;
            // Keeps the item pointer itself, because `row` is overwritten by the next pass while
            // the hint is chosen after the loop.
            selected_item = row.item;
        }
        // A row without an item gets an arrow in place of a value, and its label ends early enough
        // to leave the arrow free.
        if (row.item == nullptr) {
            draw_text(c, lx, y, s, sel ? pal.text : pal.text_muted, row.label, rx - 12 * s);
            draw_text(c, rx - 5 * s, y, s, sel ? pal.accent2 : pal.text_muted, ">", rx);
            continue;
        }
        // A disabled row stays muted even when selected; only the bar marks it then.
        const u32 label_colour = sel && row.enabled != 0 ? pal.text : pal.text_muted;
        // The value is placed first and the label gets what is left, so a long label is cut 8 * s
        // before the value. "On" at s = 1 starts at rx - 12, and the label must end by rx - 20.
        const int vx = rx - text_width(row.value, s);
        draw_text(c, lx, y, s, label_colour, row.label, vx - 8 * s);
        draw_text(c, vx, y, s, sel && row.enabled != 0 ? pal.accent2 : label_colour, row.value, rx);
    }

    rect(c, line_x, bottom - 4 * s, pw - 16 * s, s, pal.border, 255);
    const char* hint = kNavigateHint;
    // On a page the selected item's own hint wins, then the folder hint. An item without a hint
    // falls back to the key help, which is also what shows outside a page.
    if (page_mode) {
        if (selected_item != nullptr && selected_item->hint != nullptr && selected_item->hint[0] != '\0')
            hint = selected_item->hint;
        else if (folder_selected)
            hint = kFolderHint;
    }
    draw_text(c, lx, bottom + 3 * s, s, pal.text_muted, hint, rx);

    // Each rendered frame uses up one tick of the status line.
    if (ui->status_ticks > 0) {
        // Sits below the hint line, aligned to the right edge of the text area.
        draw_text(c, rx - text_width(ui->status_text, s), H - 18 * s, s, pal.accent2, ui->status_text, rx);
        // Counts only frames with the menu open, as the closed path never gets here.
        --ui->status_ticks;
    }

    if (toast_present(ui)) render_toast_argb(ui, c, pal, s);
}

}  // namespace

// Draws one frame into the caller's buffer: the whole menu when open, otherwise just a pending
// toast. `ui` is not const because drawing uses up status ticks. Unusable arguments leave the
// buffer untouched.
extern "C" void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, std::uint32_t* pixels, int width, int height,
                                                  int stride) {
    if (ui == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
    // Rows must hold `width` pixels and start on a pixel boundary.
    if (std::int64_t(stride) < std::int64_t(width) * 4 || stride % 4 != 0) return;
    // Past the checks above the stride is positive and divisible by 4, which Canvas::row relies
    // on.
    const Canvas canvas{pixels, width, height, stride};
    if (ui->open == 0) {
        // With the menu closed the game is not dimmed. The scale uses the same formula as
        // render_menu, so a toast keeps its size when the menu opens.
        if (toast_present(ui)) render_toast_argb(ui, canvas, palette_of(ui), std::max(1, height / 224));
        return;
    }
    render_menu(ui, canvas, palette_of(ui));
}

// Stores the rectangle exactly as given, without a range check. The pixel-buffer drawing above
// does not use it and always works on the full canvas.
extern "C" void recomp_runtime_ui_set_viewport(RecompRuntimeUi* ui, float x, float y, float w, float h) {
    if (ui == nullptr) return;
    ui->viewport_x = x;
    ui->viewport_y = y;
    ui->viewport_w = w;
    ui->viewport_h = h;
}
