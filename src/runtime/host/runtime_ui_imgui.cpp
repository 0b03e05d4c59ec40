// The settings menu drawn with Dear ImGui inside the window's overlay pass: a
// dim layer, a panel with tabs, rows and a detail box, the hint bar, and the
// toast on top. The menu model is read each frame; the renderer keeps only a
// few animation values of its own.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_theme.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/runtime_ui_imgui_layout.h"

namespace korvane::menu_imgui {

MenuLayout menu_layout(const RecompRuntimeUi& ui, float display_w, float display_h, float appear) {
    float rx = 0.0f, ry = 0.0f, rw = display_w, rh = display_h;
    if (ui.viewport_w > 0.0f && ui.viewport_h > 0.0f) {
        rx = ui.viewport_x;
        ry = ui.viewport_y;
        rw = ui.viewport_w;
        rh = ui.viewport_h;
    }
    MenuLayout l{};
    l.s = std::clamp(std::min(rw / 1280.0f, rh / 800.0f), 0.42f, 3.0f);
    const float s = l.s;
    l.title_size = std::max(28.0f, 54.0f * s);
    l.body_size = std::max(15.0f, 26.0f * s);
    l.small_size = std::max(13.0f, 21.0f * s);
    l.badge_size = std::max(12.0f, 18.0f * s);
    l.row_height = 54.0f * s;
    const float mx = std::max(16.0f, 40.0f * s), my = std::max(12.0f, 30.0f * s);
    const float slide = (1.0f - appear) * 26.0f * s;
    l.min_x = rx + mx;
    l.min_y = ry + my + slide;
    l.max_x = rx + rw - mx;
    l.max_y = ry + rh - my + slide;
    l.tab_y = l.min_y + 112.0f * s;
    l.divider_y = l.tab_y + l.body_size + 30.0f * s;
    l.content_top = l.divider_y + 22.0f * s;
    l.rows_bottom = l.max_y - 86.0f * s;
    l.left = l.min_x + 30.0f * s;
    l.split = l.min_x + 0.56f * (l.max_x - l.min_x);
    return l;
}

namespace {

// Columns: accept, back, previous tab, next tab, menu; "\x01" + a letter is a
// drawn shape (X cross, O circle, S square, T triangle).
const char* const kPrompts[4][5] = {
    {"Enter", "Backspace", "Q", "E", "Esc"},
    {"A", "B", "LB", "RB", "Menu"},
    {"\x01X", "\x01O", "L1", "R1", "Options"},
    {"A", "B", "L", "R", "+"},
};

}  // namespace

HintPrompts hint_prompts(const RecompRuntimeUi& ui) {
    const int family = std::clamp(ui.input_family, 0, 3);
    HintPrompts p{};
    for (int i = 0; i < 5; ++i) p.text[i] = kPrompts[family][i];
    if (ui.spec.accept_glyph != nullptr && ui.spec.accept_glyph[0] != '\0') p.text[0] = ui.spec.accept_glyph;
    if (ui.spec.back_glyph != nullptr && ui.spec.back_glyph[0] != '\0') p.text[1] = ui.spec.back_glyph;
    return p;
}

std::string row_value_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) return "";
    if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
        char text[RECOMP_RUNTIME_UI_TEXT_SIZE];
        recomp_runtime_ui_current_text(ui, item, text, sizeof text);
        return text[0] != '\0' ? text : launcher_i18n_text("(not set)");
    }
    int value = 0;
    if (recomp_runtime_ui_current_value(ui, item, &value) == 0) return launcher_i18n_text("Unavailable");
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) return launcher_i18n_text(value != 0 ? "On" : "Off");
    if (item->kind == RECOMP_RUNTIME_UI_CHOICE && item->choices != nullptr && item->choice_count > 0) {
        long long index = -1;
        if (item->choice_values != nullptr) {
            for (std::size_t i = 0; i < item->choice_count; ++i)
                if (item->choice_values[i] == value) {
                    index = static_cast<long long>(i);
                    break;
                }
        } else if (value >= item->min) {
            index = static_cast<long long>(value) - item->min;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= item->choice_count)
            return launcher_i18n_text("Unavailable");
        return launcher_i18n_text(item->choices[index]);
    }
    char number[32];
    if (item->key != nullptr && std::strcmp(item->key, "input.gyro_sensitivity") == 0)
        std::snprintf(number, sizeof number, "%.2fx", value / 100.0);
    else
        std::snprintf(number, sizeof number, "%d", value);
    return number;
}

void upper(const char* text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    std::size_t n = 0;
    if (text != nullptr) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
            // A character is copied whole or not at all; a lead byte cut
            // short by the terminator counts as one byte.
            const std::size_t want = *p < 0xC0 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
            std::size_t len = 1;
            while (len < want && p[len] != 0) ++len;
            if (n + len > size - 1) break;
            for (std::size_t i = 0; i < len; ++i) out[n + i] = static_cast<char>(p[i]);
            unsigned char& first = reinterpret_cast<unsigned char&>(out[n]);
            if (len == 1 && first >= 'a' && first <= 'z') first = static_cast<unsigned char>(first - 32);
            if (len == 2 && first == 0xC3) {
                unsigned char& second = reinterpret_cast<unsigned char&>(out[n + 1]);
                if (second >= 0xA0 && second <= 0xBE && second != 0xB7) second = static_cast<unsigned char>(second - 0x20);
            }
            n += len;
            p += len;
        }
    }
    out[n] = '\0';
}

}  // namespace korvane::menu_imgui

namespace {

using korvane::menu_imgui::MenuLayout;
using korvane::menu_imgui::upper;

struct Fonts {
    ImFont* body;
    ImFont* bold;
    ImFont* title;
};

// Body, bold and title are the atlas's first three fonts as the window loads
// them; missing ones fall back to the one before.
Fonts fonts_of(ImGuiIO& io) {
    ImFontAtlas* atlas = io.Fonts;
    if (atlas == nullptr || atlas->Fonts.Size == 0 || atlas->Fonts[0] == nullptr) {
        ImFont* current = ImGui::GetFont();
        return {current, current, current};
    }
    Fonts f{};
    f.body = atlas->Fonts[0];
    f.bold = atlas->Fonts.Size > 1 && atlas->Fonts[1] != nullptr ? atlas->Fonts[1] : f.body;
    f.title = atlas->Fonts.Size > 2 && atlas->Fonts[2] != nullptr ? atlas->Fonts[2] : f.bold;
    return f;
}

// The renderer's own animation state; one menu is drawn at a time.
struct Motion {
    bool initialized = false;
    float open_progress = 0.0f;
    float underline_x = 0.0f, underline_w = 0.0f;
    bool underline_valid = false;
    float highlight_y = 0.0f;
    bool highlight_valid = false;
    std::size_t last_section = SIZE_MAX;
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};  // the pointer in the frame before
};
Motion g_motion;

ImU32 colour(const LauncherColor& c, float alpha = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alpha, 0.0f, 1.0f)));
}

float text_width(ImFont* font, float size, const char* text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
}

// Moves `value` toward `target`, keeping e^(-rate * dt) of the distance.
float approach(float value, float target, float rate, float dt) {
    return target + (value - target) * std::exp(-rate * dt);
}

// One hint-bar button: a pill with a text or a drawn shape, and an optional
// caption after it. Returns the x where the next button starts.
float badge(ImDrawList* dl, const Fonts& fonts, const LauncherTheme& theme, float x, float y, float h,
            const char* glyph, const char* caption, float font_size) {
    const bool shape = glyph[0] == '\x01' && glyph[1] != '\0';
    const float glyph_w = shape ? h / 2.0f : text_width(fonts.bold, font_size, glyph);
    const float m = std::max(h, 0.55f * h + glyph_w);
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + m, y + h), colour(theme.text), h / 2.0f);
    const ImU32 ink = colour(theme.background);
    if (shape) {
        const ImVec2 c(x + m / 2.0f, y + h / 2.0f);
        const float u = 0.22f * h, thick = std::max(1.5f, 0.11f * h);
        switch (glyph[1]) {
            case 'O': dl->AddCircle(c, 1.05f * u, ink, 24, thick); break;
            case 'S': dl->AddRect(ImVec2(c.x - u, c.y - u), ImVec2(c.x + u, c.y + u), ink, 0.0f, 0, thick); break;
            case 'T':
                dl->AddTriangle(ImVec2(c.x, c.y - 1.1f * u), ImVec2(c.x - 1.1f * u, c.y + 0.8f * u),
                                ImVec2(c.x + 1.1f * u, c.y + 0.8f * u), ink, thick);
                break;
            case 'X':
                dl->AddLine(ImVec2(c.x - u, c.y - u), ImVec2(c.x + u, c.y + u), ink, thick);
                dl->AddLine(ImVec2(c.x - u, c.y + u), ImVec2(c.x + u, c.y - u), ink, thick);
                break;
            default: break;
        }
    } else {
        dl->AddText(fonts.bold, font_size, ImVec2(x + (m - glyph_w) / 2.0f, y + (h - font_size) / 2.0f), ink, glyph);
    }
    if (caption == nullptr || caption[0] == '\0') return x + m + 0.25f * h;
    const float cx = x + m + 0.3f * h;
    dl->AddText(fonts.body, font_size, ImVec2(cx, y + (h - font_size) / 2.0f), colour(theme.text_muted), caption);
    return cx + text_width(fonts.body, font_size, caption) + 0.85f * h;
}

void draw_toast(const RecompRuntimeUi* ui, const LauncherTheme& theme, const Fonts& fonts) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float s2 = std::max(0.5f, display.y / 800.0f);
    const float size = 24.0f * s2, p = 16.0f * s2, line = 1.25f * size;
    const bool has_title = ui->toast_title[0] != '\0', has_body = ui->toast_body[0] != '\0';
    float width = 0.0f;
    if (has_title) width = std::max(width, text_width(fonts.bold, size, ui->toast_title));
    if (has_body) width = std::max(width, text_width(fonts.body, size, ui->toast_body));
    width += 2.0f * p;
    const float height = 2.0f * p + line * float(int(has_title) + int(has_body));
    const ImVec2 box_min((display.x - width) / 2.0f, size), box_max(box_min.x + width, box_min.y + height);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(box_min, box_max, colour(theme.panel, 0.95f * ui->backdrop_opacity), 12.0f * s2);
    dl->AddRect(box_min, box_max, colour(theme.accent, 0.9f), 12.0f * s2, 0, 2.0f * s2);
    ImVec2 at(box_min.x + p, box_min.y + p);
    if (has_title) {
        dl->AddText(fonts.bold, size, at, colour(theme.accent2), ui->toast_title);
        at.y += line;
    }
    if (has_body) dl->AddText(fonts.body, size, at, colour(theme.text), ui->toast_body);
}

bool is_range(int kind) {
    return kind != RECOMP_RUNTIME_UI_TOGGLE && kind != RECOMP_RUNTIME_UI_CHOICE && kind != RECOMP_RUNTIME_UI_ACTION &&
           kind != RECOMP_RUNTIME_UI_TEXT;
}
bool adjustable(int kind) { return kind != RECOMP_RUNTIME_UI_ACTION && kind != RECOMP_RUNTIME_UI_TEXT; }

// The edit box over the selected text item: Enter commits, Escape (repeats
// included) or another item taking the keyboard drops the edit.
void edit_box(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const MenuLayout& l, float centre) {
    const float width = 0.42f * (l.split - l.left);
    ImGui::SetCursorScreenPos(ImVec2(l.split - 20.0f * l.s - width, centre - ImGui::GetFrameHeight() / 2.0f));
    ImGui::SetNextItemWidth(width);
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    if (entered) {
        recomp_runtime_ui_commit_text(ui, item, ui->text_buffer);
        ui->text_editing = 0;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        ui->text_editing = 0;
    } else if (ImGui::IsAnyItemActive() && !ImGui::IsItemActive()) {
        ui->text_editing = 0;
    }
}

void draw_rows(RecompRuntimeUi* ui, const LauncherTheme& theme, const Fonts& fonts, const MenuLayout& l, float a,
               float row_top, float dt, bool pointer_moved) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = l.s, h = l.row_height, body = l.body_size;
    const std::size_t n = recomp_runtime_ui_page_entry_count(ui);
    const std::size_t visible = std::size_t(std::max(1.0f, std::floor((l.rows_bottom - row_top) / h)));
    const std::size_t first = ui->row < visible ? 0 : ui->row - visible + 1;
    bool selected_drawn = false;
    float selected_top = 0.0f;

    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    float y = row_top;
    for (std::size_t i = first; i < n && y + h <= l.rows_bottom + 1.0f; ++i, y += h) {
        char name[160];
        const RecompRuntimeUiItem* item = recomp_runtime_ui_page_entry(ui, i, name, sizeof name);
        ImGui::PushID(int(i));
        ImGui::SetCursorScreenPos(ImVec2(l.left, y));
        const bool clicked = ImGui::InvisibleButton("##row", ImVec2(l.split - l.left, h - 6.0f * s));
        // The pointer picks the row it moves over; a pointer resting over the
        // rows leaves the keys' and the pad's selection alone.
        if (pointer_moved && ImGui::IsItemHovered()) {
            ui->row = i;
            ui->in_section = 1;
        }
        if (clicked) {
            ui->row = i;
            if (item == nullptr) {
                recomp_runtime_ui_enter_folder(ui, i);
                ImGui::PopID();
                break;
            }
            int direction = 1;
            if (adjustable(item->kind)) {
                const float mouse_x = ImGui::GetIO().MousePos.x;
                if (mouse_x >= l.split - 0.33f * (l.split - l.left))
                    direction = 1;
                else if (mouse_x > l.left + 0.5f * (l.split - l.left))
                    direction = -1;
            }
            recomp_runtime_ui_adjust_current(ui, direction, is_range(item->kind) ? 0 : 1, 0);
        }
        const bool selected = i == ui->row;
        if (selected) {
            selected_drawn = true;
            selected_top = y;
        }
        const float centre = y + (h - 6.0f * s) / 2.0f;
        const float fade = item != nullptr && recomp_runtime_ui_item_enabled(ui, item) == 0 ? 0.45f : 1.0f;
        char label[160];
        upper(tr(item != nullptr ? (item->label != nullptr ? item->label : "") : name), label, sizeof label);
        dl->AddText(selected ? fonts.bold : fonts.body, body, ImVec2(l.left + 20.0f * s, centre - body / 2.0f),
                    colour(theme.text, a * fade), label);

        std::string value;
        if (item == nullptr) value = tr("\xE2\x96\xB6");  // a right-pointing triangle
        const bool editing =
            item != nullptr && item->kind == RECOMP_RUNTIME_UI_TEXT && selected && ui->text_editing != 0;
        if (item != nullptr && !editing) value = korvane::menu_imgui::row_value_text(ui, item);
        const bool arrows = item != nullptr && adjustable(item->kind);
        const float right = arrows ? l.split - 40.0f * s : l.split - 22.0f * s;
        const float value_x = right - text_width(fonts.body, body, value.c_str());
        if (!value.empty())
            dl->AddText(fonts.body, body, ImVec2(value_x, centre - body / 2.0f),
                        colour(selected ? theme.text : theme.text_muted, a * fade), value.c_str());
        if (arrows) {
            const ImU32 ink = colour(selected ? theme.accent : theme.border, a * fade);
            dl->AddTriangleFilled(ImVec2(value_x - 29.0f * s, centre), ImVec2(value_x - 17.1f * s, centre - 7.0f * s),
                                  ImVec2(value_x - 17.1f * s, centre + 7.0f * s), ink);
            dl->AddTriangleFilled(ImVec2(l.split - 15.0f * s, centre), ImVec2(l.split - 26.9f * s, centre + 7.0f * s),
                                  ImVec2(l.split - 26.9f * s, centre - 7.0f * s), ink);
        }
        if (editing) edit_box(ui, item, l, centre);
        ImGui::PopID();
    }

    dl->ChannelsSetCurrent(0);
    if (selected_drawn) {
        g_motion.highlight_y =
            g_motion.highlight_valid ? approach(g_motion.highlight_y, selected_top, 22.0f, dt) : selected_top;
        g_motion.highlight_valid = true;
        const auto mix = [](float from, float to) { return from + (to - from) * 0.16f; };
        const LauncherColor fill{mix(theme.panel.r, theme.accent.r), mix(theme.panel.g, theme.accent.g),
                                 mix(theme.panel.b, theme.accent.b), mix(theme.panel.a, theme.accent.a)};
        const ImVec2 hmin(l.left, g_motion.highlight_y), hmax(l.split, g_motion.highlight_y + h - 6.0f * s);
        dl->AddRectFilled(hmin, hmax, colour(fill, a), 10.0f * s);
        dl->AddRect(hmin, hmax, colour(theme.focus_ring, a), 10.0f * s, 0, std::max(1.5f, 3.0f * s));
    }
    dl->ChannelsMerge();
}

void draw_detail(RecompRuntimeUi* ui, const LauncherTheme& theme, const Fonts& fonts, const MenuLayout& l, float a) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = l.s;
    const ImVec2 pmin(l.split + 30.0f * s, l.content_top), pmax(l.max_x - 30.0f * s, l.rows_bottom);
    dl->AddRectFilled(pmin, pmax, colour(theme.background, a * 0.92f), 14.0f * s);
    dl->AddRect(pmin, pmax, colour(theme.border, a), 14.0f * s, 0, std::max(1.0f, 2.0f * s));
    if (ui->row >= recomp_runtime_ui_page_entry_count(ui)) return;
    char name[160];
    const RecompRuntimeUiItem* item = recomp_runtime_ui_page_entry(ui, ui->row, name, sizeof name);
    char heading[160];
    upper(tr(item != nullptr ? (item->label != nullptr ? item->label : "") : name), heading, sizeof heading);
    const float wrap = pmax.x - pmin.x - 48.0f * s;
    const ImVec2 at(pmin.x + 24.0f * s, pmin.y + 24.0f * s);
    dl->AddText(fonts.bold, l.body_size, at, colour(theme.accent2, a), heading, nullptr, wrap);
    const float heading_h = fonts.bold->CalcTextSizeA(l.body_size, FLT_MAX, wrap, heading).y;
    const char* hint = item != nullptr ? (item->hint != nullptr ? item->hint : "") : "Opens more settings.";
    dl->AddText(fonts.body, l.small_size, ImVec2(at.x, at.y + heading_h + 12.0f * s), colour(theme.text_muted, a),
                tr(hint), nullptr, wrap);
    if (item != nullptr && recomp_runtime_ui_item_enabled(ui, item) == 0)
        dl->AddText(fonts.bold, l.small_size, ImVec2(pmin.x + 24.0f * s, pmax.y - 24.0f * s - l.small_size),
                    colour(theme.warn, a), tr("Not available right now."));
}

// The page title with each " > " piece translated, behind a back arrow.
void breadcrumb(RecompRuntimeUi* ui, char* out, std::size_t size) {
    char title[256];
    recomp_runtime_ui_page_title(ui, title, sizeof title);
    std::string joined;
    const std::string_view all(title);
    std::size_t start = 0;
    while (true) {
        const std::size_t cut = all.find(" > ", start);
        const std::string piece(
            all.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        joined += tr(piece.c_str());
        if (cut == std::string_view::npos) break;
        joined += " > ";
        start = cut + 3;
    }
    char line[256];
    std::snprintf(line, sizeof line, "\xE2\x97\x80  %s", joined.c_str());
    upper(line, out, size);
}

void render_open(RecompRuntimeUi* ui, const LauncherTheme& theme, const Fonts& fonts, float dt) {
    ImGuiIO& io = ImGui::GetIO();
    if (!g_motion.initialized) g_motion = Motion{.initialized = true, .mouse = io.MousePos};
    // Only a pointer that moved since the frame before (or since the menu
    // opened) picks the row under it.
    const bool pointer_moved = io.MousePos.x != g_motion.mouse.x || io.MousePos.y != g_motion.mouse.y;
    g_motion.mouse = io.MousePos;
    if (ui->in_section == 0 && ui->section_count > 0) recomp_runtime_ui_enter_section(ui, ui->section);

    g_motion.open_progress = 1.0f + (g_motion.open_progress - 1.0f) * std::exp(-18.0f * dt);
    const float t = std::clamp(g_motion.open_progress, 0.0f, 1.0f);
    const float appear = t * t * (3.0f - 2.0f * t);

    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), io.DisplaySize,
                                                  IM_COL32(0, 0, 0, int(255.0f * ui->backdrop_dim * appear + 0.5f)));

    const MenuLayout l = korvane::menu_imgui::menu_layout(*ui, io.DisplaySize.x, io.DisplaySize.y, appear);
    const float s = l.s, a = appear * ui->backdrop_opacity;
    const ImVec2 pmin(l.min_x, l.min_y), pmax(l.max_x, l.max_y);
    ImGui::SetNextWindowPos(pmin);
    ImGui::SetNextWindowSize(ImVec2(pmax.x - pmin.x, pmax.y - pmin.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 18.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(theme.text.r, theme.text.g, theme.text.b, theme.text.a));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(theme.control.r, theme.control.g, theme.control.b, theme.control.a));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(theme.border.r, theme.border.g, theme.border.b, theme.border.a));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ui->text_editing == 0) flags |= ImGuiWindowFlags_NoNavInputs;
    ImGui::Begin("##recomp-runtime-ui", nullptr, flags);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    dl->AddRectFilled(pmin, pmax, colour(theme.panel, a * 0.95f), 18.0f * s);
    dl->AddRect(pmin, pmax, colour(theme.border, a), 18.0f * s, 0, std::max(1.0f, 2.0f * s));
    dl->AddRectFilled(ImVec2(pmin.x + 18.0f * s, pmin.y + 10.0f * s), ImVec2(pmax.x - 18.0f * s, pmin.y + 13.0f * s),
                      colour(theme.accent, a), 2.0f * s);

    // Header.
    const char* paused = tr("Paused");
    const ImVec2 title_at(pmin.x + 34.0f * s, pmin.y + 26.0f * s);
    dl->AddText(fonts.title, l.title_size, ImVec2(title_at.x + 3.0f * s, title_at.y + 3.0f * s),
                colour(theme.background, a), paused);
    dl->AddText(fonts.title, l.title_size, title_at, colour(theme.accent, a), paused);
    if (ui->spec.title != nullptr && ui->spec.title[0] != '\0')
        dl->AddText(
            fonts.body, l.small_size,
            ImVec2(pmax.x - 34.0f * s - text_width(fonts.body, l.small_size, ui->spec.title), pmin.y + 50.0f * s),
            colour(theme.text_muted, a), ui->spec.title);

    // Tabs, one per section, and the underline that glides between them.
    float x = pmin.x + 34.0f * s, current_x = 0.0f, current_w = 0.0f;
    bool has_current = false;
    const float body = l.body_size;
    for (std::size_t i = 0; i < ui->section_count; ++i) {
        char name[96];
        upper(tr(ui->sections[i]), name, sizeof name);
        const bool current = i == ui->section;
        const float w = text_width(current ? fonts.bold : fonts.body, body, name);
        ImGui::PushID(int(i));
        ImGui::SetCursorScreenPos(ImVec2(x - 14.0f * s, l.tab_y - 8.0f * s));
        if (ImGui::InvisibleButton("##tab", ImVec2(w + 28.0f * s, body + 18.0f * s)))
            recomp_runtime_ui_enter_section(ui, i);
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (current || hovered)
            dl->AddRectFilled(ImVec2(x - 14.0f * s, l.tab_y - 8.0f * s),
                              ImVec2(x + w + 14.0f * s, l.tab_y + body + 12.0f * s),
                              colour(theme.panel_hovered, a * (current ? 1.0f : 0.6f)), 10.0f * s);
        dl->AddText(current ? fonts.bold : fonts.body, body, ImVec2(x, l.tab_y),
                    colour(current ? theme.text : theme.text_muted, a), name);
        if (current) {
            has_current = true;
            current_x = x;
            current_w = w;
        }
        x += w + 46.0f * s;
    }
    if (g_motion.last_section != ui->section) {
        g_motion.highlight_valid = false;
        g_motion.last_section = ui->section;
    }
    if (has_current) {
        if (!g_motion.underline_valid) {
            g_motion.underline_x = current_x;
            g_motion.underline_w = current_w;
            g_motion.underline_valid = true;
        } else {
            g_motion.underline_x = approach(g_motion.underline_x, current_x, 18.0f, dt);
            g_motion.underline_w = approach(g_motion.underline_w, current_w, 18.0f, dt);
        }
        dl->AddRectFilled(ImVec2(g_motion.underline_x - 4.0f * s, l.tab_y + body + 15.0f * s),
                          ImVec2(g_motion.underline_x + g_motion.underline_w + 4.0f * s, l.tab_y + body + 20.0f * s),
                          colour(theme.accent, a), 3.0f * s);
    }

    const float line = std::max(1.0f, 2.0f * s);
    dl->AddLine(ImVec2(pmin.x + 24.0f * s, l.divider_y), ImVec2(pmax.x - 24.0f * s, l.divider_y),
                colour(theme.border, a), line);
    const float lower = pmax.y - 72.0f * s;
    dl->AddLine(ImVec2(pmin.x + 24.0f * s, lower), ImVec2(pmax.x - 24.0f * s, lower), colour(theme.border, a), line);

    // Hint bar: the buttons at their own alpha, the status line, and a
    // resume zone under the last button.
    const float bar_y = pmax.y - 58.0f * s, bar_h = 32.0f * s;
    const korvane::menu_imgui::HintPrompts prompts = korvane::menu_imgui::hint_prompts(*ui);
    float bx = pmin.x + 40.0f * s;
    bx = badge(dl, fonts, theme, bx, bar_y, bar_h, prompts.text[0], tr("Select"), l.badge_size);
    bx = badge(dl, fonts, theme, bx, bar_y, bar_h, prompts.text[1], tr("Back"), l.badge_size);
    bx = badge(dl, fonts, theme, bx, bar_y, bar_h, prompts.text[2], nullptr, l.badge_size);
    bx = badge(dl, fonts, theme, bx, bar_y, bar_h, prompts.text[3], tr("Tabs"), l.badge_size);
    bx = badge(dl, fonts, theme, bx, bar_y, bar_h, prompts.text[4], tr("Resume"), l.badge_size);
    if (ui->status_ticks > 0 && ui->status_text[0] != '\0') {
        const char* status = tr(ui->status_text);
        dl->AddText(fonts.bold, l.small_size,
                    ImVec2(pmax.x - 40.0f * s - text_width(fonts.bold, l.small_size, status),
                           bar_y + (bar_h - l.small_size) / 2.0f),
                    colour(theme.warn, a), status);
        // 60 ticks a second of frame time, whatever the frame rate.
        if (dt > 0.0f) {
            const float acc = dt * 60.0f + ui->status_age;
            if (acc >= float(ui->status_ticks)) {
                ui->status_ticks = 0;
                ui->status_age = 0.0f;
            } else {
                const int whole = int(acc);
                ui->status_ticks -= whole;
                ui->status_age = acc - float(whole);
            }
        }
    }
    bool resume = false;
    ImGui::SetCursorScreenPos(ImVec2(bx - 140.0f * s, bar_y));
    if (ImGui::InvisibleButton("##resume", ImVec2(140.0f * s, bar_h))) resume = true;

    // Content: breadcrumb, rows and the detail box.
    float row_top = l.content_top;
    if (ui->folder_path[0] != '\0') {
        char crumb[256];
        breadcrumb(ui, crumb, sizeof crumb);
        dl->AddText(fonts.bold, l.small_size, ImVec2(l.left + 6.0f * s, l.content_top), colour(theme.accent2, a),
                    crumb);
        ImGui::SetCursorScreenPos(ImVec2(l.left, l.content_top));
        if (ImGui::InvisibleButton("##up", ImVec2(l.split - l.left, 1.4f * l.small_size)))
            recomp_runtime_ui_leave_folder(ui);
        row_top += 1.7f * l.small_size;
    }
    if (!resume) draw_rows(ui, theme, fonts, l, a, row_top, dt, pointer_moved);
    draw_detail(ui, theme, fonts, l, a);

    ImGui::End();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(3);
    if (resume) recomp_runtime_ui_close(ui);
    if (recomp_runtime_ui_toast_visible(ui) != 0) draw_toast(ui, theme, fonts);
}

}  // namespace

extern "C" void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui) {
    if (ui == nullptr || ImGui::GetCurrentContext() == nullptr) return;
    ImGuiIO& io = ImGui::GetIO();
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, ui->spec.theme);
    const Fonts fonts = fonts_of(io);
    if (ui->open == 0) {
        g_motion.initialized = false;
        if (recomp_runtime_ui_toast_visible(ui) != 0) draw_toast(ui, theme, fonts);
        return;
    }
    if (io.DisplaySize.x <= 0.0f || io.DisplaySize.y <= 0.0f) return;
    render_open(ui, theme, fonts, std::clamp(io.DeltaTime, 0.0f, 0.1f));
}
