// The ROM PATCH block of the MODS page: the patch switch, the file choice
// and its clearing, the chosen path and the model's note and message. It
// only edits the model's patch settings; PLAY applies the patch.
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {

constexpr float kBrowseWidth = 95.0f;
constexpr float kClearWidth = 70.0f;
constexpr float kButtonGap = 8.0f;
constexpr float kButtonHeight = 28.0f;


}  // namespace

void draw_rom_patch(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr || model->rom_patch_offered == 0) return;
    const char* path = model->settings.rom_patch_path;
    korvane_launcher_ui::begin_child_bordered("##rom_patch", ImVec2(0.0f, 170.0f));
    eyebrow_tracked(tr("ROM PATCH"));

    const float line_x = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    bool enabled = model->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &enabled)) launcher_model_toggle_rom_patch(model);
    ImGui::SameLine(line_x + avail - (kBrowseWidth + kClearWidth + kButtonGap));
    if (ImGui::Button(tr("Browse..."), ImVec2(kBrowseWidth, kButtonHeight))) {
        ui_pick_file(model, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, tr("ROM patches"),
                     [model](const char* chosen) {
                         if (chosen != nullptr) launcher_model_set_rom_patch(model, chosen);
                     });
    }
    ImGui::SameLine(0.0f, kButtonGap);
    ImGui::BeginDisabled(path[0] == '\0');
    if (ImGui::Button(tr("Clear"), ImVec2(kClearWidth, kButtonHeight))) launcher_model_clear_rom_patch(model);
    ImGui::EndDisabled();

    char shown[384];
    elide_left(path[0] != '\0' ? path : tr("No patch selected"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->text_muted));
    korvane_launcher_ui::text_plain(shown);
    ImGui::PopStyleColor();
    item_tooltip(path);
    if (model->rom_patch_note != nullptr && model->rom_patch_note[0] != '\0') {
        ImGui::PushTextWrapPos(0.0f);
        korvane_launcher_ui::text_plain(tr(model->rom_patch_note));
        ImGui::PopTextWrapPos();
    }
    if (model->rom_patch_status[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->accent));
        korvane_launcher_ui::text_plain(tr(model->rom_patch_status));
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}
