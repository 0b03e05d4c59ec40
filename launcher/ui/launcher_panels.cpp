#include "launcher/ui/launcher_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_launch_options.h"
#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launch_commit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_pages.h"

const LauncherPanelDesc kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"install", 1, 1, avail_install, panel_install_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

LauncherModPreparation* s_launch_commit = nullptr;
LauncherTexture g_brand{};
LauncherTexture g_wordmark{};
float g_game_visible_h = 0.0f;
bool g_game_fill_h = false;
bool g_save_fill_h = false;
bool g_settings_two_col = false;
int g_desc_view = -1;
char g_desc_title[96] = "";
const char* g_desc_help = nullptr;
float s_ul_x = -1.0f;
float s_ul_w = 0.0f;

namespace {

// The MODS page's tab: 0 features, 1 installed packages.
int s_mods_tab = 0;

void set_desc_title(const char* text) { std::snprintf(g_desc_title, sizeof g_desc_title, "%s", text); }

// The layout state's children: transparent, of a size or as tall as their content.
void begin_plain_child(const char* id, ImVec2 size, ImGuiWindowFlags flags = 0) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild(id, size, false, flags);
}
void end_plain_child() {
    ImGui::EndChild();
    ImGui::PopStyleColor();
}
void begin_sized_child(const char* id, float width) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    korvane_launcher_ui::begin_child_auto_height(id, width, false);
}
void end_sized_child() {
    korvane_launcher_ui::end_child_auto_height();
    ImGui::PopStyleColor();
}

void draw_panel(const LauncherPanelDesc* row, LauncherModel* model, const LauncherTheme* theme) {
    if (row != nullptr && row->draw != nullptr) row->draw(model, theme);
}

struct Tab {
    const char* label;
    int view;
    bool enabled;
};

// The views that show the page tabs, and the tabs the model offers.
bool tabbed_view(int view) { return view == 0 || view == 1 || view == 4 || view == 5 || view == 6; }
int navigation_tabs(const LauncherModel* model, Tab (&tabs)[5]) {
    int count = 0;
    tabs[count++] = {"PLAY", 0, true};
    tabs[count++] = {"SETTINGS", 1, true};
    if (model->mod_provider != nullptr) tabs[count++] = {"MODS", 4, launcher_model_can_open_mods(model)};
    if (model->assist_offered != 0) tabs[count++] = {"ASSIST TOOLS", 5, true};
    if (model->credits_text != nullptr && model->credits_text[0] != '\0') tabs[count++] = {"CREDITS", 6, true};
    return count;
}

// The width of the tabs' row with its gaps, each label measured in the bold
// font it is drawn in; `widths` gets each label's.
float navigation_width(const Tab* tabs, int count, float* widths) {
    ImFont* font = bold_font();
    const float size = ImGui::GetFontSize();
    float total = 30.0f * static_cast<float>(count - 1);
    for (int i = 0; i < count; ++i) {
        widths[i] = font->CalcTextSizeA(size, FLT_MAX, 0.0f, tr(tabs[i].label)).x;
        total += widths[i];
    }
    return total;
}

void draw_navigation(LauncherModel* model, const LauncherTheme& th, float y0) {
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float row_y = y0 + 6.0f;
    const int view = model->view;
    if (tabbed_view(view)) {
        Tab tabs[5];
        const int count = navigation_tabs(model, tabs);
        ImFont* font = bold_font();
        const float size = ImGui::GetFontSize();
        float widths[5];
        const float total = navigation_width(tabs, count, widths);
        float x = right - total;
        float target_x = -1.0f, target_w = 0.0f;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int i = 0; i < count; ++i) {
            const char* label = tr(tabs[i].label);
            ImGui::SetCursorPos(ImVec2(x, row_y));
            ImGui::PushID(i);
            if (!tabs[i].enabled) ImGui::BeginDisabled();
            const bool pressed = ImGui::InvisibleButton("##navtab", ImVec2(std::max(widths[i], 1.0f), 34.0f));
            const bool hovered = ImGui::IsItemHovered();
            if (!tabs[i].enabled) ImGui::EndDisabled();
            ImGui::PopID();
            const ImVec2 cell = ImGui::GetItemRectMin();
            if (pressed && tabs[i].enabled) launcher_model_set_view(model, tabs[i].view);
            const bool current = tabs[i].view == view;
            const LauncherColor& c = current || hovered ? th.text : th.text_muted;
            dl->AddText(font, size, ImVec2(cell.x, cell.y + (34.0f - size) * 0.5f),
                        theme_color(c, tabs[i].enabled ? 1.0f : 0.45f), label);
            if (current) {
                target_x = cell.x;
                target_w = widths[i];
            }
            x += widths[i] + 30.0f;
        }
        if (target_x >= 0.0f) {
            if (s_ul_x < 0.0f) {
                s_ul_x = target_x;
                s_ul_w = target_w;
            } else {
                const float k = 1.0f - std::exp(-18.0f * ImGui::GetIO().DeltaTime);
                s_ul_x += (target_x - s_ul_x) * k;
                s_ul_w += (target_w - s_ul_w) * k;
            }
            const float top = ImGui::GetWindowPos().y + row_y - ImGui::GetScrollY();
            dl->AddRectFilled(ImVec2(s_ul_x - 3.0f, top + 36.0f), ImVec2(s_ul_x + s_ul_w + 3.0f, top + 40.0f),
                              theme_color(th.accent), 2.0f);
        }
        return;
    }
    if ((view == 3 || view == 8) && model->netplay_enabled != 0) {
        const char* name = np_effective_name(model);
        char shown[96];
        emoji_display(name != nullptr && name[0] != '\0' ? name : tr("Set player name"), shown, sizeof shown);
        ImGui::SetCursorPos(ImVec2(right - 110.0f - 170.0f - 6.0f, row_y));
        if (ImGui::Button(shown, ImVec2(170.0f, 34.0f))) np_open_name_modal(model);
    }
    if (view == 7) {
        char status[192];
        const RecompLauncherCModProvider* p = model->mod_provider;
        if (p == nullptr) {
            std::snprintf(status, sizeof status, "%s", tr("LOBBY"));
        } else {
            int enabled = 0;
            char first[128] = "";
            const int n = p->feature_count != nullptr ? p->feature_count(p->user_data) : 0;
            for (int i = 0; i < n && p->feature_get != nullptr; ++i) {
                RecompLauncherCModFeature f{};
                if (p->feature_get(p->user_data, i, &f) == 0 || f.enabled == 0) continue;
                if (enabled++ == 0) std::snprintf(first, sizeof first, "%s", f.name);
            }
            if (enabled == 0) {
                std::snprintf(status, sizeof status, "%s", "Mods: vanilla match");
            } else if (enabled == 1) {
                std::snprintf(status, sizeof status, "Mods: %s", first);
            } else {
                std::snprintf(status, sizeof status, "Mods: %s +%d more", first, enabled - 1);
            }
        }
        const float w = ImGui::CalcTextSize(status).x;
        ImGui::SetCursorPos(ImVec2(right - w, row_y + (34.0f - ImGui::GetTextLineHeight()) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.accent2));
        ImGui::TextUnformatted(status);
        ImGui::PopStyleColor();
        return;
    }
    ImGui::SetCursorPos(ImVec2(right - 110.0f, row_y));
    if (ImGui::Button(tr("< Back"), ImVec2(110.0f, 34.0f))) launcher_model_set_view(model, view == 3 || view == 9 ? 8 : 0);
}

void draw_header(LauncherModel* model, const LauncherTheme& th) {
    const float y0 = ImGui::GetCursorPosY();
    const char* version = recomp_launcher_get_game_version();
    const bool has_version = version != nullptr && version[0] != '\0';
    if (g_brand.id != 0 && g_brand.width > 0) {
        const float pw = static_cast<float>(g_brand.width), ph = static_cast<float>(g_brand.height);
        const char* mark = model->profile != nullptr ? model->profile->brand_image : nullptr;
        float bw = 44.0f, bh = 33.0f;
        if (mark != nullptr && mark[0] != '\0' && g_brand.height > 0) {
            bw = std::min(130.0f, pw * 32.0f / ph);
            bh = 32.0f;
        }
        const float line = ImGui::GetTextLineHeight();
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        float text_h = 1.55f * line + spacing + line;
        if (has_version) text_h += line + spacing;
        const float drawn = ph < 1.0f ? bh : std::min(bw / pw, bh / ph) * ph;
        ImGui::SetCursorPosY(y0 + (text_h - drawn) * 0.5f);
        image_fit(g_brand, bw, bh);
        ImGui::SameLine(0.0f, 12.0f);
        ImGui::SetCursorPosY(y0);
    }
    ImGui::BeginGroup();
    const char* title = model->title != nullptr ? model->title : "(null)";
    // In a narrow window the title gives way to the tabs beside it: it is
    // drawn smaller (down to 60 %) rather than under them.
    float room = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX() - 24.0f;
    if (tabbed_view(model->view)) {
        Tab tabs[5];
        float widths[5];
        const int count = navigation_tabs(model, tabs);
        room -= navigation_width(tabs, count, widths);
    } else {
        // "< Back", and on the netplay pages the name or status beside it.
        const int view = model->view;
        room -= view == 3 || view == 7 || view == 8 ? 300.0f : 120.0f;
    }
    const float title_w = g_font_title != nullptr
                              ? g_font_title->CalcTextSizeA(g_font_title->FontSize, FLT_MAX, 0.0f, title).x
                              : ImGui::CalcTextSize(title).x * 1.55f;
    const float fit = title_w > room && title_w > 0.0f ? std::max(0.6f, room / title_w) : 1.0f;
    if (g_font_title != nullptr) {
        ImGui::PushFont(g_font_title);
        ImGui::SetWindowFontScale(fit);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 2.5f, at.y + 2.5f), theme_color(th.background, 0.85f), title);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.accent));
        ImGui::TextUnformatted(title);
        ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    } else {
        ImGui::SetWindowFontScale(1.55f * fit);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.accent));
        ImGui::TextUnformatted(title);
        ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
    }
    if (g_wordmark.id != 0 && g_wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        image_fit(g_wordmark, 240.0f, 20.0f);
    } else if (model->subtitle != nullptr && model->subtitle[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        ImGui::TextUnformatted(model->subtitle);
        ImGui::PopStyleColor();
    }
    if (has_version) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        ImGui::TextWrapped("Version %s", version);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    const ImVec2 after = ImGui::GetCursorPos();
    draw_navigation(model, th, y0);
    ImGui::SetCursorPos(after);
}

void draw_divider(const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int k = 3; k >= 1; --k) {
        const float g = 2.0f * static_cast<float>(k);
        dl->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(p.x + w * 0.5f + g, p.y + 2.0f + g),
                          theme_color(th.accent2, static_cast<float>(4 - k) * 0.05f / 3.0f), g);
    }
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), theme_color(th.accent2, 0.9f),
                                theme_color(th.accent2, 0.15f), theme_color(th.accent2, 0.15f),
                                theme_color(th.accent2, 0.9f));
    ImGui::Dummy(ImVec2(w, 2.0f));
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

void draw_settings_view(LauncherModel* model, const LauncherTheme& th) {
    if (g_desc_view != 1) {
        g_desc_view = 1;
        set_desc_title(tr("SETTINGS"));
        g_desc_help = "Point at a setting, or move to it with the arrow keys or a controller, to see what it does.";
    }
    const ImVec2 a = ImGui::GetContentRegionAvail();
    const float d = std::max(220.0f, 0.34f * a.x);
    begin_plain_child("##settings_rows", ImVec2(a.x - d - th.spacing_md, a.y));
    draw_settings(model, &th);
    row_flush();
    end_plain_child();
    ImGui::SameLine(0.0f, th.spacing_md);

    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + d, p.y + a.y), theme_color(th.background, 0.92f), 14.0f);
    dl->AddRect(p, ImVec2(p.x + d, p.y + a.y), theme_color(th.border), 14.0f, 0, 2.0f);
    ImFont* font = bold_font();
    const float size = ImGui::GetFontSize();
    const float wrap = d - 40.0f;
    const ImVec2 title_at(p.x + 20.0f, p.y + 20.0f);
    dl->AddText(font, size, title_at, theme_color(th.accent2), g_desc_title, nullptr, wrap);
    if (g_desc_help != nullptr) {
        const float title_h = font->CalcTextSizeA(size, FLT_MAX, wrap, g_desc_title).y;
        dl->AddText(ImGui::GetFont(), size, ImVec2(title_at.x, title_at.y + title_h + 10.0f),
                    theme_color(th.text_muted), tr(g_desc_help), nullptr, wrap);
    }
    ImGui::Dummy(ImVec2(d, a.y));
}

void draw_mods_view(LauncherModel* model, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (model->rom_patch_offered != 0) {
        draw_rom_patch(model, &th);
        if (p != nullptr) ImGui::Dummy(ImVec2(0.0f, 8.0f));
    }
    if (p == nullptr) return;
    draw_mod_catalog_diagnostics(model, &th);
    const bool features = p->feature_count != nullptr && p->feature_get != nullptr &&
                          p->feature_option_get != nullptr && p->feature_enable != nullptr &&
                          p->feature_set_option != nullptr;
    if (!features) {
        s_mods_tab = 1;
        draw_mod_packages(model, &th);
        return;
    }
    if (ImGui::RadioButton(tr("Features"), s_mods_tab == 0)) s_mods_tab = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), s_mods_tab == 1)) s_mods_tab = 1;
    ImGui::Spacing();
    if (s_mods_tab == 0) {
        draw_mod_features(model, &th);
    } else {
        draw_mod_packages(model, &th);
    }
}

void draw_credits_view(LauncherModel* model, const LauncherTheme& th) {
    korvane_launcher_ui::begin_child_auto_height("credits_page", 0.0f, true);
    eyebrow_tracked(tr("CREDITS"));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text));
    ImGui::PushTextWrapPos(0.0f);
    const bool has = model->credits_text != nullptr && model->credits_text[0] != '\0';
    ImGui::TextUnformatted(has ? model->credits_text : tr("Credits have not been supplied for this title."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    row_flush();
    korvane_launcher_ui::end_child_auto_height();
}

void draw_body(LauncherModel* model, const LauncherTheme& th, float logical_width) {
    switch (model->view) {
        case 0:
            if (g_desc_view != 0) {
                g_desc_view = 0;
                g_desc_title[0] = '\0';
                g_desc_help = nullptr;
            }
            draw_dashboard(model, &th, logical_width);
            break;
        case 1: draw_settings_view(model, th); break;
        case 2:
            draw_panel(find_composed(model->profile != nullptr ? model->profile->controller_panels : nullptr,
                                     "controller_config", model),
                       model, &th);
            break;
        case 3: draw_netplay(model, &th); break;
        case 4: draw_mods_view(model, th); break;
        case 5: draw_assist_tools(model, &th); break;
        case 6: draw_credits_view(model, th); break;
        case 7: draw_lobby(model, &th); break;
        case 8: draw_netplay_mode_page(model, &th); break;
        case 9: draw_netplay_signin_page(model, &th); break;
        default: break;
    }
}

}  // namespace

extern "C" const LauncherPanelDesc* launcher_panels_all(void) { return kPanelRegistry; }

extern "C" const LauncherPanelDesc* launcher_panel_find(const char* id) {
    if (id == nullptr) return nullptr;
    for (const LauncherPanelDesc* row = kPanelRegistry; row->id != nullptr; ++row) {
        if (std::strcmp(row->id, id) == 0) return row;
    }
    return nullptr;
}

extern "C" bool launcher_panel_available(const LauncherPanelDesc* row, const LauncherModel* model) {
    if (row == nullptr) return false;
    return row->available == nullptr || row->available(model);
}

const LauncherPanelDesc* find_composed(const char* const* list, const char* id, const LauncherModel* model) {
    if (list == nullptr || id == nullptr) return nullptr;
    bool listed = false;
    for (const char* const* entry = list; *entry != nullptr; ++entry) {
        if (std::strcmp(*entry, id) == 0) {
            listed = true;
            break;
        }
    }
    if (!listed) return nullptr;
    const LauncherPanelDesc* row = launcher_panel_find(id);
    return launcher_panel_available(row, model) ? row : nullptr;
}

void draw_ui(LauncherModel* model, const LauncherTheme* theme, float logical_width) {
    if (model == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    np_lobby_follow(model);

    draw_header(model, th);
    draw_divider(th);

    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    begin_container("body", ImVec2(0.0f, body_h), false);
    draw_body(model, th, logical_width);
    ImGui::EndChild();
    ImGui::PopStyleColor();

    draw_footer(model, &th, 92.0f);
    if (s_launch_commit == nullptr || !s_launch_commit->running) {
        draw_setup_wizard_modal(model, &th);
        draw_confirmation_modals(model, &th);
    }
    ImGui::End();
}

void draw_dashboard(LauncherModel* model, const LauncherTheme* theme, float width) {
    const char* const* list = model->profile != nullptr ? model->profile->dashboard_panels : nullptr;
    if (list == nullptr) return;
    g_game_visible_h = ImGui::GetIO().DisplaySize.y;
    const LauncherPanelDesc* game = find_composed(list, "game", model);
    const LauncherPanelDesc* controller = find_composed(list, "controller", model);
    const LauncherPanelDesc* save = find_composed(list, "save", model);
    const LauncherPanelDesc* tpak = find_composed(list, "tpak", model);
    const LauncherPanelDesc* identity = find_composed(list, "identity", model);
    const float s = theme->spacing_md;

    if (width <= 819.0f) {
        g_game_fill_h = false;
        bool first = true;
        for (const LauncherPanelDesc* row : {game, controller, tpak, identity, save}) {
            if (row == nullptr) continue;
            if (!first) ImGui::Spacing();
            first = false;
            draw_panel(row, model, theme);
        }
        return;
    }

    const auto side_panels = [&](bool with_save) {
        for (const LauncherPanelDesc* row : {tpak, identity}) {
            if (row == nullptr) continue;
            ImGui::Dummy(ImVec2(0.0f, s));
            draw_panel(row, model, theme);
        }
        if (with_save) {
            ImGui::Dummy(ImVec2(0.0f, s));
            draw_panel(save, model, theme);
        }
    };

    if (save != nullptr) {
        const float avail_h = ImGui::GetContentRegionAvail().y;
        const int players = launcher_model_visible_player_count(model);
        if (game != nullptr) {
            g_game_fill_h = false;
            begin_sized_child("dash_l", 400.0f);
            draw_panel(game, model, theme);
            end_sized_child();
            if (controller == nullptr) return;
            ImGui::SameLine(0.0f, s);
        }
        if (controller == nullptr) return;
        if (players <= 2) {
            begin_sized_child("dash_r", 0.0f);
            draw_panel(controller, model, theme);
            side_panels(true);
            end_sized_child();
        } else {
            begin_plain_child("dash_r", ImVec2(0.0f, std::max(80.0f, avail_h)), ImGuiWindowFlags_NoScrollbar);
            begin_plain_child("dash_ctrl", ImVec2(0.0f, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - s)));
            draw_panel(controller, model, theme);
            end_plain_child();
            for (const LauncherPanelDesc* row : {tpak, identity}) {
                if (row == nullptr) continue;
                ImGui::Dummy(ImVec2(0.0f, s));
                draw_panel(row, model, theme);
            }
            ImGui::Dummy(ImVec2(0.0f, s));
            g_save_fill_h = true;
            draw_panel(save, model, theme);
            g_save_fill_h = false;
            end_plain_child();
        }
        return;
    }

    if (game != nullptr) {
        g_game_fill_h = true;
        begin_plain_child("dash_l", ImVec2(400.0f, 0.0f));
        draw_panel(game, model, theme);
        end_plain_child();
    }
    if (controller == nullptr) return;
    if (game != nullptr) ImGui::SameLine(0.0f, s);
    begin_plain_child("dash_r", ImVec2(0.0f, 0.0f));
    draw_panel(controller, model, theme);
    side_panels(false);
    end_plain_child();
}

void draw_settings(LauncherModel* model, const LauncherTheme* theme) {
    const char* const* list = model->profile != nullptr ? model->profile->settings_panels : nullptr;
    const float s = theme->spacing_md;
    const float w = ImGui::GetContentRegionAvail().x;
    const float half = (w - s) * 0.5f;
    const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * s;
    const bool two = half >= need;
    g_settings_two_col = two;
    const float cw = two ? half : w;
    const bool display_tall = display_panel_is_tall(model);
    const bool audio_tall = audio_panel_is_tall(model);

    const LauncherPanelDesc* video = find_composed(list, "video", model);
    const LauncherPanelDesc* audio = find_composed(list, "audio", model);
    const LauncherPanelDesc* hotkeys = find_composed(list, "hotkeys", model);
    const bool psx = model->profile != nullptr && model->profile->id != nullptr && std::strcmp(model->profile->id, "psx") == 0;
    const ImVec2 start = ImGui::GetCursorScreenPos();

    float video_bottom = start.y;
    if (video != nullptr) {
        if (two && !display_tall) {
            begin_plain_child("set_l", ImVec2(cw, 240.0f));
            draw_panel(video, model, theme);
            end_plain_child();
        } else {
            begin_sized_child("set_l", cw);
            draw_panel(video, model, theme);
            end_sized_child();
        }
        video_bottom = ImGui::GetItemRectMax().y;
    }

    float right_x = start.x, right_bottom = video_bottom;
    if (audio != nullptr) {
        if (two) {
            if (video != nullptr) ImGui::SameLine(0.0f, s);
        } else {
            ImGui::SetCursorScreenPos(ImVec2(start.x, video_bottom + s));
        }
        right_x = ImGui::GetCursorScreenPos().x;
        if (two && (video == nullptr || !display_tall) && !audio_tall) {
            begin_plain_child("set_r", ImVec2(cw, 240.0f));
            draw_panel(audio, model, theme);
            end_plain_child();
        } else {
            begin_sized_child("set_r", cw);
            draw_panel(audio, model, theme);
            end_sized_child();
        }
        right_bottom = ImGui::GetItemRectMax().y;
    }

    bool hotkeys_drawn = false, further = false;
    for (const char* const* entry = list; entry != nullptr && *entry != nullptr; ++entry) {
        const char* id = *entry;
        if (id[0] == '\0' || std::strcmp(id, "video") == 0 || std::strcmp(id, "audio") == 0) continue;
        const LauncherPanelDesc* row = find_composed(list, id, model);
        if (row == nullptr) continue;
        const bool is_hotkeys = std::strcmp(id, "hotkeys") == 0;
        if (is_hotkeys && !psx) continue;
        if (!is_hotkeys && row->column != 1) continue;
        further = true;
        if (is_hotkeys) hotkeys_drawn = true;
        if (audio == nullptr) {
            draw_panel(row, model, theme);
            continue;
        }
        ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + s));
        char name[48];
        std::snprintf(name, sizeof name, "set_r_%s", id);
        begin_sized_child(name, cw);
        draw_panel(row, model, theme);
        end_sized_child();
        right_bottom = ImGui::GetItemRectMax().y;
    }
    if (further && audio != nullptr) ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(video_bottom, right_bottom) + s));
    if (hotkeys != nullptr && !hotkeys_drawn) draw_panel(hotkeys, model, theme);
}
