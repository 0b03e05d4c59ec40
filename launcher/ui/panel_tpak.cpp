// The pak panel: one card per controller port holding a Transfer Pak (the
// first four), each with its Game Boy cartridge image, what the host's
// inspection read from it, and its battery save.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

const PakKind kPakKinds[2] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", pak_body_transfer},
};

TpakReport tpak_report(const RecompLauncherCTpakInfo& info) {
    TpakReport report;
    std::memcpy(&report, info.bytes, sizeof report);
    // The host's bytes: every text ends inside its cell.
    report.title[sizeof report.title - 1] = '\0';
    report.save_summary[sizeof report.save_summary - 1] = '\0';
    report.id_text[sizeof report.id_text - 1] = '\0';
    return report;
}

namespace {


const PakKind& pak_kind_of(const LauncherModel* model, int port) {
    return kPakKinds[launcher_model_tpak_enabled(model, port) ? 1 : 0];
}

const char* pak_base_name(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') name = c + 1;
    }
    return name;
}

// `text` shortened from the left to `max_w`, in `colour`.
void pak_line(const char* text, float max_w, const LauncherColor& colour) {
    char shown[640];
    elide_left(text, max_w, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(colour));
    korvane_launcher_ui::text_plain(shown);
    ImGui::PopStyleColor();
}

// The ports shown, in port order: those whose pak kind has a body.
int pak_ports_shown(const LauncherModel* model, int out[4]) {
    int n = 0;
    const int ports = launcher_model_pak_ports(model);
    for (int port = 0; port < ports && n < 4; ++port) {
        if (pak_kind_of(model, port).body != nullptr) out[n++] = port;
    }
    return n;
}

}  // namespace

SaveCardGrid pak_card_grid(float avail_w, int cards, float spacing) {
    SaveCardGrid grid;
    if (cards <= 0) return grid;
    grid.columns = std::clamp(static_cast<int>((avail_w + spacing) / (300.0f + spacing)), 1, cards);
    grid.width = (avail_w - static_cast<float>(grid.columns - 1) * spacing) / static_cast<float>(grid.columns);
    if (grid.width < 1.0f) grid.width = avail_w;
    return grid;
}

bool avail_tpak(const LauncherModel* model) {
    if (model->tpak_offered == 0) return false;
    int ports[4];
    return pak_ports_shown(model, ports) > 0;
}

void pak_body_transfer(LauncherModel* model, const LauncherTheme* theme_ptr, int port) {
    const LauncherTheme& theme = *theme_ptr;
    const ImVec2 start = ImGui::GetCursorPos();
    const float a = std::min(420.0f, ImGui::GetContentRegionAvail().x);
    const float u = std::max(80.0f, a - 100.0f);
    const char* cart = model->settings.tpak_rom_path[port];
    const char* save = model->settings.tpak_save_path[port];
    const bool has_cart = cart[0] != '\0';
    const bool valid = model->tpak_info_valid[port] != 0;
    const TpakReport report = tpak_report(model->tpak_info[port]);

    image_fit(g_tpak, 88.0f, 112.0f);

    const float text_x = start.x + 100.0f;
    ImGui::SetCursorPos(ImVec2(text_x, start.y));
    const int icon = has_cart && valid && report.kind >= 1 && report.kind <= 4 ? report.kind : 0;
    image_fit(g_cart[icon], 28.0f, 28.0f);

    const float line_w = u - 32.0f;
    ImGui::SetCursorPos(ImVec2(text_x + 32.0f, start.y + 2.0f));
    if (!has_cart)
        pak_line("Empty", line_w, theme.text_muted);
    else
        pak_line(valid && report.title[0] != '\0' ? report.title : pak_base_name(cart), line_w, theme.text);
    ImGui::SetCursorPos(ImVec2(text_x + 32.0f, start.y + 2.0f + ImGui::GetTextLineHeight() + 4.0f));
    if (!has_cart) {
        pak_line("No cartridge", line_w, theme.text_muted);
    } else if (valid && report.save_summary[0] != '\0') {
        char summary[96];
        if (report.id_text[0] != '\0')
            std::snprintf(summary, sizeof summary, "%s  \xC2\xB7  ID %s", report.save_summary, report.id_text);
        else
            std::snprintf(summary, sizeof summary, "%s", report.save_summary);
        pak_line(summary, line_w, theme.text_muted);
    } else {
        pak_line("No save data", line_w, theme.text_muted);
    }

    ImGui::SetCursorPos(ImVec2(text_x, start.y + 48.0f));
    if (ImGui::Button(has_cart ? tr("Change cartridge...") : tr("Insert cartridge..."), ImVec2(u, 28))) {
        ui_pick_file(model, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [model, port](const char* picked) {
                         if (picked != nullptr) launcher_model_set_tpak_rom(model, port, picked);
                     });
    }
    if (!has_cart) {
        ImGui::SetCursorPos(ImVec2(start.x, start.y + 122.0f));
        return;
    }

    ImGui::SetCursorPos(ImVec2(text_x, start.y + 80.0f));
    if (ImGui::Button(tr("Remove"), ImVec2(u, 26))) {
        launcher_model_clear_tpak(model, port);
        // The pak stays in: only its cartridge goes, so the card stays shown.
        if (!launcher_model_tpak_enabled(model, port)) launcher_model_toggle_tpak(model, port);
    }
    ImGui::SetCursorPos(ImVec2(start.x, start.y + 122.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(theme.text_muted));
    korvane_launcher_ui::text_plain(tr("Battery save"));
    ImGui::PopStyleColor();
    pak_line(save[0] != '\0' ? pak_base_name(save) : "Default (runtime chooses)", a, theme.text);
    const float bw = (a - theme.spacing_sm) / 2.0f;
    if (ImGui::Button(tr("Browse save..."), ImVec2(bw, 26))) {
        ui_pick_file(model, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                     [model, port](const char* picked) {
                         if (picked != nullptr) launcher_model_set_tpak_save(model, port, picked);
                     });
    }
    ImGui::SameLine(0.0f, theme.spacing_sm);
    if (ImGui::Button(tr("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(model, port, "");
}

void draw_pak_card(LauncherModel* model, const LauncherTheme* theme, int port, float width) {
    const PakKind& kind = pak_kind_of(model, port);
    char outer[16];
    char inner[16];
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    korvane_launcher_ui::begin_child_auto_height(outer, width, false);
    ImGui::PopStyleColor();
    if (korvane_launcher_ui::begin_child_auto_height(inner, width, true)) {
        ImGui::PushID(port);
        char caption[128];
        std::snprintf(caption, sizeof caption, "%s %d - %s", tr("PLAYER"), port + 1, tr(kind.label));
        for (char* c = caption; *c != '\0'; ++c) {
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        }
        eyebrow_tracked(caption);
        if (kind.body != nullptr) kind.body(model, theme, port);
        ImGui::PopID();
    }
    row_flush();
    korvane_launcher_ui::end_child_auto_height();
    korvane_launcher_ui::end_child_auto_height();
}

void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme) {
    int ports[4];
    const int n = pak_ports_shown(model, ports);
    if (n == 0) return;
    const SaveCardGrid grid = pak_card_grid(ImGui::GetContentRegionAvail().x, n, theme->spacing_md);
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            if (i % grid.columns != 0)
                ImGui::SameLine(0.0f, theme->spacing_md);
            else
                ImGui::Dummy(ImVec2(0, theme->spacing_md));
        }
        draw_pak_card(model, theme, ports[i], grid.width);
    }
}
