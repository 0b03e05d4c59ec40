#include "launcher/ui/settings_rows.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "launcher/core/launcher_i18n.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/widgets.h"
#include "src/runtime/host/runtime_ui_imgui_layout.h"

SettingsRow g_row{};

namespace row_help {

const Entry kHelp[22] = {
    {"Window scale", "Size of the game window, in whole multiples of the GBA's 240x160 picture. You can also drag the "
                     "window to any size."},
    {"Integer scaling", "Keep every game pixel exactly the same size: the picture snaps to whole multiples and the "
                        "rest is letterboxed."},
    {"Fullscreen", "Play in a window, in a borderless fullscreen window, or in exclusive fullscreen."},
    {"Scaling filter", "Nearest keeps pixels crisp. Sharp bilinear keeps them crisp with even widths at any size, "
                       "which is best for fullscreen. Linear smooths the whole picture."},
    {"Linear filtering", "Smooth the picture when it is scaled up. Off keeps pixels crisp."},
    {"Affine background smoothing",
     "Smooth backgrounds the game rotates or scales, instead of showing their stair-stepped pixels."},
    {"Screen model", "Colour correction. GBA games were painted brighter than life to make up for the original "
                     "screen's dark panel. Pick a screen model to see the colours as intended; Raw shows the vivid "
                     "values."},
    {"Scanlines", "Darken every other line for a retro look. Needs the picture at 2x or larger."},
    {"Scanline strength", "How dark the scanlines are."},
    {"Volume", "Output volume. Game speed is unchanged."},
    {"Sample rate", "The audio output sample rate. Game speed is unchanged."},
    {"BIOS", "Your own GBA BIOS dump. Sunvault runs the real BIOS, so the boot and system calls behave exactly like "
             "the console."},
    {"Desktop shortcut", "Puts a shortcut to the game on your desktop. Turning this off removes it."},
    {"Add to Start menu", "Adds the game to the Start menu so you can search for it and pin it. Turning this off "
                          "removes the entry."},
    {"Add to Applications menu", "Adds the game to your applications menu so you can search for it. Turning this off "
                                 "removes the entry."},
    {"Region", "The release your ROM is from. Sunvault checks it against the copy it was built for."},
    {"File", "The ROM file Sunvault will play."},
    {"Save", "Your in-game save. Import copies a .sav or .srm in (the old one is backed up first); Clear backs it up "
             "and starts fresh."},
    {"Input", "What player 1 plays with: the keyboard or a connected controller. Configure changes the buttons."},
    {"Skip launcher on boot", "Start the game straight away next time. Hold the launcher shortcut or pass --launcher "
                              "to see this screen again."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Language", "The launcher's interface language."},
};

const Entry kRightTips[11] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

const char* find(const Entry* table, std::size_t count, const char* label) {
    if (label == nullptr) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].label, label) == 0) return table[i].text;
    }
    return nullptr;
}

}  // namespace row_help

namespace {

float text_width(const char* text) { return ImGui::CalcTextSize(text).x; }

void publish_description(const char* title, const char* help) {
    copy_whole_chars(g_desc_title, sizeof g_desc_title, title);
    g_desc_help = help;
}

float room_beside(const char* label, const LauncherTheme& theme) {
    return ImGui::GetContentRegionAvail().x - text_width(tr(label)) - theme.spacing_md;
}

float fit_rule(float wanted, float room) {
    if (wanted <= room) return wanted;
    return room > 150.0f ? room : 150.0f;
}

// A cycle's labels come translated: measured as they are.
void visit_label(const char* label, void* user) {
    float* widest = static_cast<float*>(user);
    *widest = std::max(*widest, ImGui::CalcTextSize(label != nullptr ? label : "").x);
}

}  // namespace

void ui_upper(const char* src, char* out, std::size_t size) { korvane::menu_imgui::upper(src, out, size); }

void row_open(const char* label, const LauncherTheme& theme) {
    row_flush();
    g_row.open = true;
    g_row.top_left = ImGui::GetCursorScreenPos();
    g_row.right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ui_upper(tr(label), g_row.label, sizeof g_row.label);
    g_row.help = row_help::find(row_help::kHelp, std::size(row_help::kHelp), label);
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(bold_font());
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text));
    ImGui::TextUnformatted(g_row.label);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void row_label(const char* label, const LauncherTheme& theme) {
    row_open(label, theme);
    ImGui::SameLine(0.0f, theme.spacing_md);
}

void row_label_right(const char* label, const LauncherTheme& theme, float w) {
    row_open(label, theme);
    const char* tip = row_help::find(row_help::kRightTips, std::size(row_help::kRightTips), label);
    if (tip != nullptr) item_tooltip(tr(tip));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.spacing_md, ImGui::GetContentRegionAvail().x - w));
}

void row_flush() {
    if (!g_row.open) return;
    g_row.open = false;
    if (ImGui::GetCurrentContext() == nullptr || ImGui::GetCurrentWindowRead() == nullptr) return;
    const ImVec2 min(g_row.top_left.x - 6.0f, g_row.top_left.y - 3.6f);
    const ImVec2 max(g_row.right + 6.0f, ImGui::GetItemRectMax().y + 3.6f);
    const bool focused = ImGui::IsItemFocused() || ImGui::IsItemActive();
    const bool hovered = ImGui::IsMouseHoveringRect(min, max, false);
    if (!focused && !hovered) return;
    const LauncherTheme* th = g_th;
    if (th != nullptr) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(min, max, theme_color(th->accent, 0.1f), 9.0f);
        dl->AddRect(min, max, theme_color(th->focus_ring, 0.95f), 9.0f, 0, 2.0f);
    }
    publish_description(g_row.label, g_row.help);
}

void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool ok) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    char upper[64];
    ui_upper(tr(key), upper, sizeof upper);
    ImGui::PushFont(bold_font());
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text));
    ImGui::TextUnformatted(upper);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (ImGui::IsItemHovered()) {
        char title[96];
        ui_upper(tr(key), title, sizeof title);
        publish_description(title, row_help::find(row_help::kHelp, std::size(row_help::kHelp), key));
    }
    ImGui::TableNextColumn();
    korvane_launcher_ui::text_plain(value);
    ImGui::TableNextColumn();
    if (show_mark) state_mark(ok, theme);
}

void state_mark(bool ok, const LauncherTheme& theme) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x, y = p.y, c = y + h * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 col = theme_color(theme.good);
        const ImVec2 knee(x + 0.4f * h, c + 0.26f * h);
        dl->AddLine(ImVec2(x + 0.16f * h, y + 0.5f * h), knee, col, 2.0f);
        dl->AddLine(knee, ImVec2(x + 0.84f * h, c - 0.26f * h), col, 2.0f);
    } else {
        const ImU32 col = theme_color(theme.warn);
        dl->AddLine(ImVec2(x + 0.22f * h, c - 0.24f * h), ImVec2(x + 0.78f * h, c + 0.24f * h), col, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * h, c - 0.24f * h), ImVec2(x + 0.22f * h, c + 0.24f * h), col, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

void eyebrow_tracked(const char* caption) {
    const LauncherTheme* th = g_th;
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = th != nullptr ? theme_color(th->accent2) : ImGui::GetColorU32(ImGuiCol_Text);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), col, 1.5f);
    ImFont* font = bold_font();
    const float size = ImGui::GetFontSize();
    float x = p.x + 10.0f;
    for (const char* c = caption != nullptr ? caption : ""; *c != '\0';) {
        const std::size_t len = utf8_char_len(c);
        dl->AddText(font, size, ImVec2(x, p.y), col, c, c + len);
        x += font->CalcTextSizeA(size, FLT_MAX, 0.0f, c, c + len).x + 2.2f;
        c += len;
    }
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

ImVec2 settings_measure_label(const char* label, float* max_w) {
    const ImVec2 size = ImGui::CalcTextSize(tr(label != nullptr ? label : ""));
    if (max_w != nullptr) *max_w = std::max(*max_w, size.x);
    return size;
}

float settings_fit_w(const char* label, const LauncherTheme& theme, float content, bool with_frame) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float wanted =
        std::max(150.0f, content + 2.0f * style.FramePadding.x + (with_frame ? ImGui::GetFrameHeight() : 0.0f));
    return fit_rule(wanted, room_beside(label, theme));
}

float settings_cycle_w(const LauncherModel* model, const char* label, const LauncherTheme& theme, LauncherCycleFn step,
                       LauncherLabelFn label_of) {
    float widest = 0.0f;
    launcher_model_each_cycle_label(model, step, label_of, visit_label, &widest);
    const float wanted = std::max(150.0f, 2.0f * ImGui::GetStyle().FramePadding.x + widest);
    return fit_rule(wanted, room_beside(label, theme));
}

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow) {
    static const LauncherTheme kNoTheme{};
    const LauncherTheme& th = g_th != nullptr ? *g_th : kNoTheme;
    if (!enabled) ImGui::BeginDisabled();
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, false);
    const bool pressed = ImGui::InvisibleButton(id, size);
    ImGui::PopItemFlag();
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Dear ImGui's disabled state fades what follows by the style's alpha.
    const float fade = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;

    const float f = hovered ? 0.16f : 0.1f;
    for (int n = 6; n >= 1; --n) {
        const float g = 2.0f * static_cast<float>(n);
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g),
                          theme_color(th.accent, static_cast<float>(7 - n) * f / 6.0f * fade), th.radius_sm + g);
    }
    dl->AddRectFilled(a, b, theme_color(th.accent_dim, fade), th.radius_sm);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, theme_color(th.accent, fade), theme_color(th.accent, fade),
                                theme_color(th.accent_dim, fade), theme_color(th.accent_dim, fade));
    dl->PopClipRect();
    dl->AddRect(a, b, theme_color(th.accent, (hovered ? 0.9f : 0.5f) * fade), th.radius_sm, 0, 1.0f);
    if (focused) {
        dl->AddRect(ImVec2(a.x - 2.0f, a.y - 2.0f), ImVec2(b.x + 2.0f, b.y + 2.0f), theme_color(th.focus_ring, fade),
                    th.radius_sm + 2.0f, 0, th.focus_ring_width);
    }

    ImFont* font = g_font_title != nullptr ? g_font_title : ImGui::GetFont();
    const float fs = font == ImGui::GetFont() ? ImGui::GetFontSize() : font->FontSize;
    const char* text = label != nullptr ? label : "";
    const float label_w = font->CalcTextSizeA(fs, FLT_MAX, 0.0f, text).x;
    const float content_w = arrow ? label_w + 21.0f : label_w;
    const float mid_y = (a.y + b.y) * 0.5f;
    float x = (a.x + b.x) * 0.5f - content_w * 0.5f;
    const ImU32 ink = theme_color(th.accent_text, fade);
    if (arrow) {
        dl->AddTriangleFilled(ImVec2(x, mid_y - 6.05f), ImVec2(x + 11.0f, mid_y), ImVec2(x, mid_y + 6.05f), ink);
        x += 21.0f;
    }
    dl->AddText(font, fs, ImVec2(x, mid_y - fs * 0.5f), ink, text);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

bool begin_container(const char* name, ImVec2 size, bool border) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    return ImGui::BeginChild(name, size, border);
}

std::size_t elide_left(const char* text, float max_w, char* out, std::size_t size) {
    static constexpr char kEllipsis[] = "\xE2\x80\xA6";
    if (out == nullptr || size == 0) return 0;
    const char* src = text != nullptr ? text : "";
    if (text_width(src) <= max_w) return copy_whole_chars(out, size, src);
    // Whole characters leave the front until "…" and the rest fit.
    char candidate[320];
    for (const char* rest = src + utf8_char_len(src); *rest != '\0'; rest += utf8_char_len(rest)) {
        std::memcpy(candidate, kEllipsis, 3);
        copy_whole_chars(candidate + 3, sizeof candidate - 3, rest);
        if (text_width(candidate) <= max_w) return copy_whole_chars(out, size, candidate);
    }
    return copy_whole_chars(out, size, kEllipsis);
}
