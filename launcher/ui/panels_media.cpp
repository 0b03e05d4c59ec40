// The views of save data kept beside the game image: the game card's
// battery-save and game-password rows, the SAVES panel (the battery-save row
// in a card, or one card per memory-card slot followed by the Quick Mods
// card) and the memory-card card. Every change goes to the model at once;
// pickers answer later, on the UI thread.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_password.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"
#include "src/runtime/mods/text_cells.h"

namespace {

constexpr char kSaveEllipsis[] = "\xE2\x80\xA6";  // U+2026

// The password row's edit in progress, kept from Edit to Save or Cancel.
bool s_pw_editing = false;
char s_pw_buf[128] = "";
// Why the last password entry was not stored; empty after a stored one.
char s_pw_note[128] = "";
// What the model said when the save row's last import or clear failed; empty
// once one succeeds.
char s_save_note[256] = "";



// The text after the last '/' or '\\'.
const char* media_base_name(const char* path) {
    if (path == nullptr) return "";
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') name = c + 1;
    }
    return name;
}

// Keeps the model's message of a failed import or clear for the row (the
// operation's own text when the model gave none); a success clears it.
void note_save_result(const LauncherModel* model, bool ok, const char* failed) {
    if (ok)
        s_save_note[0] = '\0';
    else
        copy_whole_chars(s_save_note, sizeof s_save_note, model->status_text[0] != '\0' ? model->status_text : failed);
}

// The host's card service offers the manager only at table version 1.
bool card_service_v1(const LauncherModel* model) {
    if (model->memcard_service == nullptr) return false;
    std::uint32_t version = 0;
    std::memcpy(&version, model->memcard_service, sizeof version);
    return version == 1;
}

void draw_password_row(LauncherModel* model, const LauncherTheme& theme) {
    const char* label = is_set(model->password_label)   ? model->password_label
                        : is_set(model->password_title) ? model->password_title
                                                           : "Password";
    ImGui::AlignTextToFramePadding();
    text_colored(theme.text_muted, label);
    ImGui::SameLine(0.0f, theme.spacing_lg);
    if (s_pw_editing) {
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * theme.spacing_sm));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0.0f, theme.spacing_sm);
        if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
            if (launcher_model_password_commit(model, s_pw_buf))
                s_pw_note[0] = '\0';
            else
                copy_whole_chars(s_pw_note, sizeof s_pw_note, tr(launcher_model_password_failure(model, s_pw_buf)));
            s_pw_editing = false;
        }
        ImGui::SameLine(0.0f, theme.spacing_sm);
        if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (model->password_text[0] == '\0')
        text_colored(theme.text_muted, tr("(Not set)"));
    else
        korvane_launcher_ui::text_plain(model->password_text);
    ImGui::SameLine();
    const float end = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), end - 84.0f));
    if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
        copy_whole_chars(s_pw_buf, sizeof s_pw_buf, model->password_text);
        s_pw_editing = true;
    }
    if (s_pw_note[0] != '\0') text_colored(theme.warn, s_pw_note);
}

void draw_battery_part(LauncherModel* model, const LauncherTheme& theme) {
    const char* path_or_null = launcher_model_native_save_path(model);
    const std::string path = path_or_null != nullptr ? path_or_null : "";
    const bool has_path = !path.empty();
    const bool has_file = has_path && launcher_native_save_size(path.c_str()) >= 0;

    const char* import_text = tr("Import");
    const char* clear_text = tr("Clear");
    const float w =
        std::max(84.0f, std::max(ImGui::CalcTextSize(import_text).x, ImGui::CalcTextSize(clear_text).x) + 20.0f);
    const float buttons_w = 2.0f * w + theme.spacing_sm;

    row_open("Save", theme);
    const float label_right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    ImGui::SameLine(std::max(76.0f, label_right + 12.0f));
    if (!has_file) {
        text_colored(theme.text_muted, tr("no save yet"));
    } else {
        char name[128];
        copy_whole_chars(name, sizeof name, media_base_name(path.c_str()));
        const float m = ImGui::GetContentRegionAvail().x - buttons_w - theme.spacing_md;
        char shown[128 + sizeof kSaveEllipsis];
        if (m > 0.0f)
            fit_with_end_ellipsis(name, m, shown, sizeof shown);
        else
            copy_whole_chars(shown, sizeof shown, name);
        korvane_launcher_ui::text_plain(shown);
    }

    ImGui::SameLine();
    const float end = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), end - buttons_w));
    ImGui::BeginDisabled(!has_path);
    if (ImGui::Button(import_text, ImVec2(w, 30)) && has_path) {
        ui_pick_file(model, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                     [model](const char* picked) {
                         if (picked == nullptr) return;  // cancelled
                         note_save_result(model, launcher_model_import_sram(model, picked),
                                          "The save could not be imported.");
                     });
    }
    ImGui::EndDisabled();
    ImGui::SameLine(0.0f, theme.spacing_sm);
    ImGui::BeginDisabled(!has_file);
    if (ImGui::Button(clear_text, ImVec2(w, 30)) && has_file)
        note_save_result(model, launcher_model_clear_sram(model), "The save could not be cleared.");
    ImGui::EndDisabled();

    if (s_save_note[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(theme.warn));
        ImGui::PushTextWrapPos(0.0f);
        korvane_launcher_ui::text_plain(tr(s_save_note));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}

// The memory card's picture height: fixed, or in fill mode what the card
// leaves, kept between 92 and 200.
float memcard_picture_h(bool fill, ImVec2 avail) {
    if (!fill) return 108.0f;
    const float h = std::min(avail.x * 0.5f * 41.0f / 37.0f, avail.y - 110.0f);
    return std::min(std::max(h, 92.0f), 200.0f);
}

}  // namespace

std::size_t fit_with_end_ellipsis(const char* text, float max_w, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    const char* src = text != nullptr ? text : "";
    if (ImGui::CalcTextSize(src).x <= max_w) return copy_whole_chars(out, size, src);
    // The longest run of whole characters that still fits before "…".
    std::size_t best = 0;
    for (std::size_t len = utf8_char_len(src); len <= std::strlen(src); len += utf8_char_len(src + len)) {
        const std::string candidate = std::string(src, len) + kSaveEllipsis;
        if (candidate.size() + 1 > size || ImGui::CalcTextSize(candidate.c_str()).x > max_w) break;
        best = len;
        if (src[len] == '\0') break;
    }
    const std::string shown = std::string(src, best) + kSaveEllipsis;
    return copy_whole_chars(out, size, shown.c_str());
}

SaveCardGrid save_card_grid(float avail_w, int cards, float spacing) {
    SaveCardGrid grid;
    if (cards <= 0) return grid;
    const int columns0 = std::clamp(static_cast<int>((avail_w + spacing) / (300.0f + spacing)), 1, cards);
    grid.width = columns0 == 1 ? std::min(avail_w, 300.0f) : 300.0f;
    grid.columns = std::clamp(static_cast<int>((avail_w + spacing) / (grid.width + spacing)), 1, cards);
    return grid;
}

bool avail_save(const LauncherModel* model) {
    if (model->profile == nullptr) return false;
    if (model->profile->save_kind == LAUNCHER_SAVE_MEMCARDS) return true;
    return model->profile->save_kind == LAUNCHER_SAVE_CARTRIDGE && model->save_offered != 0;
}

void draw_save_row(LauncherModel* model, const LauncherTheme& theme) {
    if (model->password_text_path != nullptr || model->password_save_path != nullptr) {
        draw_password_row(model, theme);
        if (model->save_offered == 0) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    draw_battery_part(model, theme);
}

void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot) {
    if (slot != 0 && slot != 1) return;
    ImGui::PushID(slot);
    const bool fill = g_save_fill_h;
    const int used = std::popcount(static_cast<unsigned>(launcher_model_memcard_blocks_used(model, slot) & 0x7FFFu));
    const bool enabled = model->settings.memcard_inserted[slot] != 0;

    const ImVec2 top = ImGui::GetCursorPos();
    const float h = memcard_picture_h(fill, ImGui::GetContentRegionAvail());
    const bool picture = g_memcard.id != 0 && g_memcard.width > 0 && g_memcard.height > 0;
    const float picture_w = picture ? h * static_cast<float>(g_memcard.width) / static_cast<float>(g_memcard.height)
                                    : h * 37.0f / 41.0f;
    image_fit(g_memcard, picture_w, h);

    const float text_x = top.x + picture_w + 14.0f;
    ImGui::SetCursorPos(ImVec2(text_x, top.y));
    bool checked = enabled;
    if (ImGui::Checkbox(tr("Enabled"), &checked)) launcher_model_toggle_memcard(model, slot);
    const float label_y = top.y + ImGui::GetFrameHeight() + 10.0f;
    ImGui::SetCursorPos(ImVec2(text_x, label_y));
    char label[64];
    const char* name = media_base_name(model->settings.memcard_path[slot]);
    if (name[0] != '\0')
        copy_whole_chars(label, 40, name);
    else
        std::snprintf(label, sizeof label, "%s %d", tr("Memory Card"), slot + 1);
    text_colored(enabled ? theme.accent : theme.text_muted, label);
    ImGui::SetCursorPos(ImVec2(text_x, label_y + ImGui::GetTextLineHeight() + 6.0f));
    char blocks[24];
    std::snprintf(blocks, sizeof blocks, "%d / 15", used);
    text_colored(theme.text_muted, blocks);

    ImGui::SetCursorPos(ImVec2(top.x, top.y + h + 14.0f));
    if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    const std::uint16_t bits = launcher_model_memcard_blocks_used(model, slot);
    const float s = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int block = 0; block < 15 && s > 0.0f; ++block) {
        const ImVec2 a(origin.x + static_cast<float>(block) * (s + 4.0f), origin.y);
        const ImVec2 b(a.x + s, a.y + s);
        const bool in_use = ((bits >> block) & 1u) != 0;
        dl->AddRectFilled(a, b, ImGui::GetColorU32(theme_vec4(in_use ? theme.accent : theme.control)), 3.0f);
        dl->AddRect(a, b, ImGui::GetColorU32(theme_vec4(theme.border)), 3.0f, 0, 1.0f);
    }
    ImGui::Dummy(ImVec2(std::max(0.0f, 15.0f * s + 56.0f), std::max(0.0f, s)));
    ImGui::Dummy(ImVec2(0, fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));

    const float bw = (ImGui::GetContentRegionAvail().x - theme.spacing_sm) / 2.0f;
    if (ImGui::Button(tr("Browse"), ImVec2(bw, 32))) {
        ui_pick_file(model, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                     [model, slot](const char* picked) {
                         if (picked != nullptr) launcher_model_set_memcard_path(model, slot, picked);
                     });
    }
    ImGui::SameLine(0.0f, theme.spacing_sm);
    if (ImGui::Button(tr("New"), ImVec2(bw, 32))) {
        PickRequest request;
        request.kind = pick_save_file;
        request.title = "Create new memory card";
        request.patterns = {"*.mcd", "*.mcr", "*.mc"};
        request.filter_label = "PS1 memory card (.mcd)";
        request.on_pick = [model, slot](const char* picked) {
            if (picked != nullptr) launcher_model_new_memcard(model, slot, picked);
        };
        ui_pick(model, std::move(request));
    }
    if (!enabled) ImGui::PopStyleVar();
    ImGui::PopID();
}

void panel_save_draw(LauncherModel* model, const LauncherTheme* theme_ptr) {
    const LauncherTheme& theme = *theme_ptr;
    if (card_service_v1(model)) {
        const bool resumed = model->opened_in_game != 0;
        ImGui::BeginDisabled(resumed);
        const bool pressed = ImGui::Button("Open Memory Card Manager");
        ImGui::EndDisabled();
        if (resumed) item_tooltip("Close the game before editing memory cards.");
        if (pressed && !resumed && !card_manager_ui::state().open && card_service_v1(model))
            card_manager_ui::open_manager(model);
        ImGui::Spacing();
    }

    const int mode = model->profile != nullptr ? model->profile->save_kind : LAUNCHER_SAVE_NONE;
    if (mode != LAUNCHER_SAVE_MEMCARDS) {
        if (korvane_launcher_ui::begin_child_auto_height("save", 0.0f, true)) {
            eyebrow_tracked(tr("SAVES"));
            draw_save_row(model, theme);
        }
        row_flush();
        korvane_launcher_ui::end_child_auto_height();
        g_save_fill_h = false;
        return;
    }

    const int slots = launcher_model_memcard_slot_count(model, 2);
    const int cards = slots + (model->quick_mods_offered != 0 ? 1 : 0);
    if (cards <= 0) {
        g_save_fill_h = false;
        return;
    }
    const SaveCardGrid grid = save_card_grid(ImGui::GetContentRegionAvail().x, cards, theme.spacing_sm);
    const float remaining_h = ImGui::GetContentRegionAvail().y;
    const bool fill = g_save_fill_h && remaining_h > 180.0f;
    g_save_fill_h = fill;

    for (int i = 0; i < cards; ++i) {
        if (i > 0) {
            if (i % grid.columns != 0)
                ImGui::SameLine(0.0f, theme.spacing_sm);
            else
                ImGui::Dummy(ImVec2(0, theme.spacing_sm));
        }
        char outer[16];
        char inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        const bool quick = i >= slots;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        if (quick) {
            ImGui::BeginChild(outer, ImVec2(grid.width, 250.0f), false);
            ImGui::PopStyleColor();
            if (korvane_launcher_ui::begin_child_bordered(inner, ImVec2(0, 0))) draw_quick_mods(model);
            row_flush();
            ImGui::EndChild();
            ImGui::EndChild();
        } else if (fill) {
            ImGui::BeginChild(outer, ImVec2(grid.width, remaining_h), false);
            ImGui::PopStyleColor();
            if (korvane_launcher_ui::begin_child_bordered(
                    inner, ImVec2(0, 0), ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
                draw_memcard_slot(model, theme, i);
            row_flush();
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            korvane_launcher_ui::begin_child_auto_height(outer, grid.width, false);
            ImGui::PopStyleColor();
            if (korvane_launcher_ui::begin_child_auto_height(inner, 0.0f, true)) draw_memcard_slot(model, theme, i);
            row_flush();
            korvane_launcher_ui::end_child_auto_height();
            korvane_launcher_ui::end_child_auto_height();
        }
    }
    g_save_fill_h = false;
}
