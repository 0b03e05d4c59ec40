// The controller page's parts for the SNES, N64 and PlayStation profiles.
// The profile buttons act on the shown player's controller (its identity,
// SDL's GUID text) through the launcher bindings; the rename modal keeps its
// text and player here between frames, the N64 "saved" note its end time.
#include "launcher/ui/panel_controller_profiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/snes_pad_map.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/panel_controller_config.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {

constexpr int kPsxActions = 24;
constexpr float kPsxPadButtonW = 160.0f;
constexpr float kPsxKeyButtonW = 118.0f;  // at most; narrower when the columns are
constexpr float kPsxKeyButtonMinW = 60.0f;

enum class ProfileKind { kNone, kSnes, kN64, kPsx };

// The rename modal: open for one player, its text edited in place.
char s_rename_text[64];
int s_rename_player = -1;
bool s_rename_focus = false;  // the field takes the keyboard when the modal opens
// When the N64 "Input Profile Saved!" note goes away (ImGui time).
double s_n64_saved_until = -1.0;


ProfileKind profile_kind(const LauncherModel* m) {
    if (m->profile == nullptr || m->profile->id == nullptr) return ProfileKind::kNone;
    const char* id = m->profile->id;
    if (std::strcmp(id, "snes") == 0) return ProfileKind::kSnes;
    if (std::strcmp(id, "n64") == 0) return ProfileKind::kN64;
    if (std::strcmp(id, "psx") == 0) return ProfileKind::kPsx;
    return ProfileKind::kNone;
}

// Whether player p is on a controller the stores can key a profile by.
bool on_identified_pad(const LauncherModel* m, int p) {
    return m->settings.player_source[p] == LAUNCHER_SOURCE_CONTROLLER && m->settings.player_guid[p][0] != '\0';
}

const char* rename_title(ProfileKind kind) {
    return kind == ProfileKind::kSnes ? "Rename Controller" : "Rename Gamepad";
}

// The modal's window name: the translated title, the English one as its id.
void rename_label(ProfileKind kind, char* out, std::size_t size) {
    std::snprintf(out, size, "%s###%s", tr(rename_title(kind)), rename_title(kind));
}

void rename_modal(LauncherModel* m, ProfileKind kind) {
    char title[128];
    rename_label(kind, title, sizeof title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr(kind == ProfileKind::kSnes ? "Display name for this controller:"
                                                            : "Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320.0f);
    if (s_rename_focus) {
        ImGui::SetKeyboardFocusHere();
        s_rename_focus = false;
    }
    ImGui::InputText("##rename_name", s_rename_text, sizeof s_rename_text, ImGuiInputTextFlags_AutoSelectAll);
    if (ImGui::Button(tr("Cancel"))) {
        s_rename_player = -1;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool named = s_rename_text[0] != '\0';
    ImGui::BeginDisabled(!named);
    if (ImGui::Button(tr("OK")) && named && s_rename_player >= 0) {
        const int player = s_rename_player + 1;
        if (kind == ProfileKind::kSnes) {
            launcher_binds_rename_snes_gamepad(m, player, s_rename_text);
        } else if (kind == ProfileKind::kN64) {
            launcher_binds_rename_n64_gamepad(m, player, s_rename_text);
        } else {
            launcher_binds_rename_psx_gamepad(m, player, s_rename_text);
        }
        s_rename_player = -1;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

void open_rename(const LauncherModel* m, ProfileKind kind, int p) {
    s_rename_player = p;
    s_rename_focus = true;
    copy_whole_chars(s_rename_text, sizeof s_rename_text, m->pad_name[p]);
    char title[128];
    rename_label(kind, title, sizeof title);
    ImGui::OpenPopup(title);
}

}  // namespace

void draw_controller_profile_buttons(LauncherModel* m, const LauncherTheme& th, int p) {
    const ProfileKind kind = profile_kind(m);
    if (kind == ProfileKind::kNone) return;
    const bool usable = on_identified_pad(m, p);
    ImGui::BeginDisabled(!usable);
    if (kind != ProfileKind::kPsx) {
        if (ImGui::Button(tr("Save Profile"))) {
            if (kind == ProfileKind::kSnes) {
                launcher_binds_save_snes_gamepad(m, p + 1);
            } else {
                launcher_binds_save_n64_gamepad(m, p + 1);
                s_n64_saved_until = ImGui::GetTime() + 2.5;
            }
        }
        if (kind == ProfileKind::kSnes) {
            item_tooltip(tr("Store this controller's mapping, name and deadzone so it comes back next time it is "
                            "selected"));
        }
        ImGui::SameLine(0.0f, th.spacing_sm);
    }
    if (ImGui::Button(tr(kind == ProfileKind::kSnes ? "Rename" : "Rename Gamepad"))) open_rename(m, kind, p);
    ImGui::SameLine(0.0f, th.spacing_sm);
    if (ImGui::Button(tr(kind == ProfileKind::kSnes ? "Delete Profile" : "Delete Gamepad"))) {
        if (kind == ProfileKind::kSnes) {
            launcher_binds_delete_snes_gamepad(m, p + 1);
        } else if (kind == ProfileKind::kN64) {
            launcher_binds_delete_n64_gamepad(m, p + 1);
        } else {
            launcher_binds_delete_psx_gamepad(m, p + 1);
        }
    }
    if (kind == ProfileKind::kSnes) {
        item_tooltip(tr("Forget this controller's saved profile. The mapping in use is not changed."));
    } else if (kind == ProfileKind::kN64) {
        item_tooltip(tr("Forget this controller's saved mapping, name and deadzone."));
    }
    ImGui::EndDisabled();
    if (kind == ProfileKind::kN64 && ImGui::GetTime() < s_n64_saved_until) {
        ImGui::SameLine(0.0f, th.spacing_md);
        text_colored(th.accent2, tr("Input Profile Saved!"));
    }
    rename_modal(m, kind);
}

namespace {

bool key_bound(const char* label) {
    return label[0] != '\0' && std::strcmp(label, "(unbound)") != 0 && std::strcmp(label, "None") != 0;
}

// The other actions of the player whose primary or alternate key shows the
// same key as action `b`'s slot; empty when there is none.
std::string also_bound_to(const LauncherModel* m, int p, int n, int b, int slot) {
    const char* mine = slot == 0 ? m->key_text[p][b] : m->key_alt_text[p][b];
    std::string others;
    if (!key_bound(mine)) return others;
    for (int i = 0; i < n; ++i) {
        for (int s = 0; s < 2; ++s) {
            if (i == b && s == slot) continue;
            const char* other = s == 0 ? m->key_text[p][i] : m->key_alt_text[p][i];
            if (std::strcmp(other, mine) != 0) continue;
            if (others.find(tr(controller_action_name(m, i))) != std::string::npos) continue;
            if (!others.empty()) others += ", ";
            others += tr(controller_action_name(m, i));
        }
    }
    return others;
}

// A binding button; on accent while it is being captured, its text in warn
// when `warn`.
bool pf_binding_button(const LauncherTheme& th, const char* id, const char* text, bool capturing, bool warn,
                       float w) {
    int colours = 0;
    if (capturing) {
        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(th.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(th.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.accent_text));
        colours = 3;
    } else if (warn) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.warn));
        colours = 1;
    }
    char label[160];
    std::snprintf(label, sizeof label, "%s###%s", text, id);
    const bool clicked = ImGui::Button(label, ImVec2(w, 0.0f));
    ImGui::PopStyleColor(colours);
    return clicked;
}

float name_column(const LauncherModel* m, int n) {
    float widest = 0.0f;
    for (int b = 0; b < n; ++b) widest = std::max(widest, ImGui::CalcTextSize(tr(controller_action_name(m, b))).x);
    return std::max(70.0f, widest + 20.0f);
}

bool button_capture_running(const LauncherModel* m) { return m->capture_active != 0 && m->capture_assist == 0; }

void psx_pad_table(LauncherModel* m, const LauncherTheme& th, int p) {
    const int n = std::min(kPsxActions, m->profile->pad_button_count);
    const float w = name_column(m, n);
    const int family = launcher_pad_family(m);
    if (ImGui::BeginTable("psx_pad_binds", 3)) {
        for (int b = 0; b < n; ++b) {
            ImGui::TableNextColumn();
            ImGui::PushID(b);
            controller_action_cell(m, th, b, w);
            const bool capturing = button_capture_running(m) && m->capture_pad != 0 && m->capture_button == b;
            char label[LAUNCHER_BINDING_TEXT * 4];
            const char* stored = m->pad_text[p][b];
            pad_pretty(stored[0] != '\0' ? stored : "(unbound)", family, label, sizeof label);
            const char* text = !capturing               ? label
                               : m->map_all_pad != 0 ? tr("[ release button... ]")
                                                      : tr("[ press a button... ]");
            if (pf_binding_button(th, "pad", text, capturing, false, kPsxPadButtonW)) {
                launcher_model_begin_pad_capture(m, b);
                m->capture_slot = 0;
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

void psx_key_table(LauncherModel* m, const LauncherTheme& th, int p, int n) {
    const float w = name_column(m, n);
    // Two key buttons after the name in each of the three columns.
    const float column = ImGui::GetContentRegionAvail().x / 3.0f;
    const float key_w = std::clamp((column - w - 6.0f - 12.0f) / 2.0f, kPsxKeyButtonMinW, kPsxKeyButtonW);
    if (ImGui::BeginTable("psx_key_binds", 3)) {
        for (int b = 0; b < n; ++b) {
            ImGui::TableNextColumn();
            ImGui::PushID(b);
            controller_action_cell(m, th, b, w);
            for (int slot = 0; slot < 2; ++slot) {
                if (slot > 0) ImGui::SameLine(0.0f, 6.0f);
                const char* stored = slot == 0 ? m->key_text[p][b] : m->key_alt_text[p][b];
                const bool bound = key_bound(stored);
                const bool capturing = button_capture_running(m) && m->capture_pad == 0 && m->capture_button == b &&
                                       m->capture_slot == slot;
                const std::string others = also_bound_to(m, p, n, b, slot);
                const char* text = capturing                 ? tr("[ press a key... ]")
                                   : slot == 1 && !bound ? "-"
                                                          : stored;
                if (pf_binding_button(th, slot == 0 ? "key" : "alt", text, capturing, !others.empty(), key_w)) {
                    launcher_model_begin_capture_slot(m, b, slot);
                }
                if (bound && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                    launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
                }
                char tip[320];
                const char* which = tr(slot == 0 ? "Primary" : "Alternate");
                if (!others.empty()) {
                    std::snprintf(tip, sizeof tip,
                                  tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                     "right-click to clear"),
                                  which, stored, others.c_str());
                } else {
                    std::snprintf(tip, sizeof tip,
                                  tr("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"),
                                  which, stored);
                }
                item_tooltip(tip);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

}  // namespace

void draw_psx_binding_section(LauncherModel* m, const LauncherTheme& th, int p) {
    korvane_launcher_ui::begin_child_auto_height("cfg_binds", 0.0f, true);
    launcher_binds_refresh(m);
    const bool pad = on_identified_pad(m, p);
    const int n = std::min(launcher_model_active_button_count(m, p), LAUNCHER_MAX_PAD_BUTTONS);
    char text[96];
    std::snprintf(text, sizeof text, tr(pad ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                  p + 1);
    controller_section_header(th, text);
    if (pad) {
        psx_pad_table(m, th, p);
    } else {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        psx_key_table(m, th, p, n);
    }
    if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
    ImGui::SameLine(0.0f, th.spacing_sm);
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine(0.0f, th.spacing_sm);
    if (ImGui::Button(tr("Save Profile"))) {
        if (pad) {
            launcher_binds_save_psx_gamepad(m, p + 1);
        } else {
            launcher_binds_save_psx_keyboard(m, p + 1);
        }
    }
    if (button_capture_running(m)) {
        const char* suffix = m->map_all_active != 0 ? tr(" \xE2\x80\x94 Map All") : "";
        const int b = m->capture_button;
        const char* action = b >= 0 && b < m->profile->pad_button_count ? tr(controller_action_name(m, b)) : "";
        char prompt[256];
        if (m->capture_pad != 0 && m->map_all_pad != 0) {
            std::snprintf(prompt, sizeof prompt, tr("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
        } else if (m->capture_pad != 0) {
            std::snprintf(prompt, sizeof prompt, tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          action, suffix);
        } else {
            std::snprintf(prompt, sizeof prompt, tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                          tr(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"), action, suffix);
        }
        text_colored(th.warn, prompt);
    }
    korvane_launcher_ui::end_child_auto_height();
}

// The action's name in text_muted, then the cursor placed after the name
// column of width `w`.
void controller_action_cell(const LauncherModel* m, const LauncherTheme& th, int b, float w) {
    const float x0 = ImGui::GetCursorPosX();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr(controller_action_name(m, b)));
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x0 + w));
}
