// The settings page's hotkeys and input panels and the ASSIST TOOLS page:
// the global controls, shown with what they are bound to, each button
// starting a capture that the binding capture ends.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "launcher/binds/hotkeys.h"
#include "launcher/binds/keymap.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {


void pi_muted(const LauncherTheme& th, const char* text, bool wrapped = false) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_muted));
    if (wrapped) {
        ImGui::PushTextWrapPos(0.0f);
        korvane_launcher_ui::text_plain(text);
        ImGui::PopTextWrapPos();
    } else {
        korvane_launcher_ui::text_plain(text);
    }
    ImGui::PopStyleColor();
}

}  // namespace

// Which hotkeys the panel lists: the profile's, the solar sensor's when the
// game has one, and reopening the launcher when the host offers it.
static std::uint32_t hotkey_panel_mask(const LauncherModel* m) {
    std::uint32_t mask = m->profile != nullptr ? m->profile->hotkey_mask : 0x7FFu;
    if (m->solar_offered != 0) mask |= 0x3800u;
    if (m->launcher_hotkey_offered != 0) mask |= 0x10000u;
    return mask & ((1u << LAUNCHER_HOTKEY_COUNT) - 1u);
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (m == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    korvane_launcher_ui::begin_child_auto_height("hotkeys", 0.0f, true);
    eyebrow_tracked(tr("HOTKEYS"));
    const std::uint32_t mask = hotkey_panel_mask(m);
    float name_w = 0.0f;
    for (int n = 0; n < LAUNCHER_HOTKEY_COUNT; ++n) {
        if ((mask >> n) & 1u) name_w = std::max(name_w, ImGui::CalcTextSize(tr(launcher_hotkey_name(n))).x);
    }
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
    if (ImGui::BeginTable("hk", columns)) {
        for (int n = 0; n < LAUNCHER_HOTKEY_COUNT; ++n) {
            if (((mask >> n) & 1u) == 0) continue;
            ImGui::TableNextColumn();
            const char* name = tr(launcher_hotkey_name(n));
            // On the button's text line, in every cell alike.
            ImGui::AlignTextToFramePadding();
            pi_muted(th, name);
            ImGui::SameLine(0.0f, name_w + 16.0f - ImGui::CalcTextSize(name).x);
            ImGui::PushID(n);
            const char* label = m->hotkey_text[n];
            if (m->hotkey_capture_active != 0 && m->hotkey_capture_index == n) {
                ImGui::PushStyleColor(ImGuiCol_Button, theme_vec4(th.accent));
                if (ImGui::Button(tr("[ press... ]"), ImVec2(130.0f, 0.0f))) launcher_model_begin_hk_capture(m, n);
                ImGui::PopStyleColor();
            } else {
                const char* shown = label[0] != '\0' ? label : tr("(unbound)");
                // The first other listed hotkey with the same chord.
                int twin = -1;
                if (label[0] != '\0' && std::strcmp(label, "(unbound)") != 0) {
                    for (int o = 0; o < LAUNCHER_HOTKEY_COUNT && twin < 0; ++o) {
                        if (o != n && ((mask >> o) & 1u) && std::strcmp(m->hotkey_text[o], label) == 0) twin = o;
                    }
                }
                if (twin >= 0) ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.warn));
                if (ImGui::Button(shown, ImVec2(130.0f, 0.0f))) launcher_model_begin_hk_capture(m, n);
                if (twin >= 0) {
                    ImGui::PopStyleColor();
                    char tip[256];
                    std::snprintf(tip, sizeof tip, tr("Also assigned to %s"), tr(launcher_hotkey_name(twin)));
                    item_tooltip(tip);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    korvane_launcher_ui::end_child_auto_height();
}

bool avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (m == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    korvane_launcher_ui::begin_child_auto_height("input", 0.0f, true);
    eyebrow_tracked(tr("INPUT"));
    bool gap = false;
    const auto spaced = [&] {
        if (gap) ImGui::Dummy(ImVec2(0.0f, th.spacing_sm));
        gap = true;
    };
    if (launcher_model_multitap_available(m)) {
        spaced();
        bool on = launcher_model_multitap_enabled(m);
        if (ImGui::Checkbox(tr("Multitap"), &on)) launcher_model_toggle_multitap(m);
        item_tooltip(tr("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                        "controller ports. Netplay lobbies with 3 or more players always use multitap."), 320.0f);
    }
    if (launcher_model_multitap_analog_available(m)) {
        spaced();
        bool on = launcher_model_multitap_analog_enabled(m);
        if (ImGui::Checkbox(tr("Multitap analog (hack)"), &on)) launcher_model_toggle_multitap_analog(m);
        item_tooltip(tr("Allow DualShock sticks on multitap tap seats (not faithful — many titles expect digital "
                        "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby."), 320.0f);
    }
    if (launcher_model_virtual_stylus_available(m)) {
        spaced();
        bool on = launcher_model_virtual_stylus_enabled(m);
        if (ImGui::Checkbox(tr("Virtual Stylus"), &on)) launcher_model_toggle_virtual_stylus(m);
    }
    korvane_launcher_ui::end_child_auto_height();
}

namespace {

void pi_assist_controls(LauncherModel* m, const LauncherTheme& th) {
    const int count = std::min(m->assist_count, 16);
    if (count > 0 && m->assist_bindings != nullptr) {
        const bool tools = m->assist_offered != 0;
        ImGui::TextColored(theme_vec4(th.accent2), "%s", tr(tools ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
        pi_muted(th, tr(tools ? "Global controls; they only operate while Assist Tools is enabled."
                              : "Press a controller button or chord."));
        const bool pad_column = assist_pad_column_available(m);
        if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2)) {
            ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
            ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
            if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; ++i) {
                ImGui::PushID(i);
                ImGui::TableNextColumn();
                korvane_launcher_ui::text_plain(tr(m->assist_bindings[i] != nullptr ? m->assist_bindings[i] : ""));
                ImGui::TableNextColumn();
                const bool capturing = m->capture_active != 0 && m->capture_assist != 0 && m->capture_button == i;
                char label[kAssistPadLabelSize];
                if (capturing && m->capture_pad == 0) {
                    copy_whole_chars(label, sizeof label, tr("[ press a key... ]"));
                } else {
                    const int key = m->settings.assist_keys[i];
                    const char* name = key >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : nullptr;
                    copy_whole_chars(label, sizeof label, name != nullptr && name[0] != '\0' ? name : tr("(unbound)"));
                }
                char id[kAssistPadLabelSize + 8];
                std::snprintf(id, sizeof id, "%s##key", label);
                if (ImGui::Button(id, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 0);
                if (pad_column) {
                    ImGui::TableNextColumn();
                    if (capturing && m->capture_pad != 0) {
                        copy_whole_chars(label, sizeof label, tr("[ press a button... ]"));
                    } else {
                        assist_pad_label(m, m->settings.assist_pads[i], label);
                    }
                    std::snprintf(id, sizeof id, "%s##pad", label);
                    if (ImGui::Button(id, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 1);
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        draw_assist_pad_chord_hint(m, &th);
        if (!pad_column) {
            pi_muted(th, tr(m->settings.player_source[0] == 2
                                ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
        }
    }
    if (ImGui::Button(tr(m->assist_offered != 0 ? "Reset Assist Controls" : "Reset Host Shortcuts"))) {
        launcher_model_reset_assist_bindings(m);
        for (int i = 0; i < count; ++i) launcher_binds_set_assist_key(m, i, m->settings.assist_keys[i]);
    }
    if (m->capture_active != 0 && m->capture_assist != 0) {
        ImGui::TextColored(theme_vec4(th.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
}

}  // namespace

void draw_assist_tools(LauncherModel* m, const LauncherTheme* theme) {
    if (m == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    if (ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), false)) {
        eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
        bool on = m->settings.assist_tools != 0;
        if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools = on ? 1 : 0;
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        const char* note = m->assist_note != nullptr && m->assist_note[0] != '\0'
                               ? tr(m->assist_note)
                               : tr("This optional host mode enables game-specific convenience features. The game "
                                    "window should disclose when it is active.");
        pi_muted(th, note, true);
        if (m->assist_columns < 2 && m->fast_forward_min < m->fast_forward_max) {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            ImGui::TextColored(theme_vec4(th.accent2), "%s", tr("FAST-FORWARD SPEED"));
            pi_muted(th, tr("Target emulation speed while Fast-forward is held or latched."));
            ImGui::SetNextItemWidth(360.0f);
            int speed = std::clamp(m->settings.assist_fast_forward_multiplier, m->fast_forward_min, m->fast_forward_max);
            if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max,
                                 "%dx", ImGuiSliderFlags_AlwaysClamp)) {
                m->settings.assist_fast_forward_multiplier = speed;
            }
        }
        if (m->model_bindings != 0) {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            pi_assist_controls(m, th);
        }
    }
    ImGui::EndChild();
}
