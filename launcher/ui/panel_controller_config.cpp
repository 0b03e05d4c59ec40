// The controller page (the "controller_config" panel): the shown player's
// source and deadzone, the motion meter, the binding table with "Auto Map
// All" and "Reset to Defaults", the light-gun switches of the NES profile and
// the assist shortcuts with the fast-forward speed of hosts that count it in
// fine steps, and the N64 pak of the player's port; the other profiles'
// controller-profile buttons and the PlayStation tables are in
// panel_controller_profiles.cpp. Everything is read from the model each
// frame; only the automatic mapping's step and player live here.
#include "launcher/ui/panel_controller_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_password.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/panel_controller.h"
#include "launcher/ui/panel_controller_profiles.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"
#include "src/runtime/mods/mod_provider.h"

int s_automap_player = -1;

void controller_page_end_automap() {
    s_automap_i = -1;
    s_automap_player = -1;
}

namespace {

constexpr float kKeyButtonW = 160.0f;
constexpr float kPadButtonW = 118.0f;
constexpr float kAssistButtonW = 170.0f;
constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";


bool two_key_slots(const LauncherModel* m) { return profile_is(m, "gb") || profile_is(m, "gbc"); }

// One table for keyboard and controller ("INPUT BINDINGS").
bool input_form(const LauncherModel* m) { return profile_is(m, "gba") || model_bindings_mode(m); }

bool on_gamepad(const LauncherModel* m, int p) {
    return m->settings.player_source[p] == LAUNCHER_SOURCE_CONTROLLER;
}

// Whether the player's controller is known by its instance id (the slot
// holds id + 1, so id 0, the first controller SDL opens, counts) and that
// controller is not at rest.
bool pad_held(const LauncherModel* m, int p) {
    return m->settings.pad_index[p] != 0 && !launcher_input_gamepad_at_rest(m->settings.pad_index[p] - 1);
}

void muted_line(const LauncherTheme& th, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A binding button; the text is drawn on accent while it is being captured.
bool binding_button(const LauncherTheme& th, const char* id, const char* text, bool capturing, float w) {
    if (capturing) {
        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(th.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(th.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.accent_text));
    }
    char label[160];
    std::snprintf(label, sizeof label, "%s###%s", text, id);
    const bool clicked = ImGui::Button(label, ImVec2(w, 0.0f));
    if (capturing) ImGui::PopStyleColor(3);
    return clicked;
}

bool capturing_key(const LauncherModel* m, int b, int slot) {
    return m->capture_active != 0 && m->capture_pad == 0 && m->capture_assist == 0 && m->capture_button == b &&
           (!two_key_slots(m) || m->capture_slot == slot);
}

bool capturing_pad(const LauncherModel* m, int b, int slot) {
    return m->capture_active != 0 && m->capture_pad != 0 && m->capture_assist == 0 && m->capture_button == b &&
           m->capture_slot == slot;
}

// The key's SDL name, "(unbound)" below 1 or without a name.
void key_name(int code, char* out, std::size_t size) {
    const char* name = code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    copy_whole_chars(out, size, name != nullptr && name[0] != '\0' ? name : "(unbound)");
}

void source_section(LauncherModel* m, const LauncherTheme& th, int p) {
    korvane_launcher_ui::begin_child_auto_height("cfg_src", 0.0f, true);
    char text[64];
    std::snprintf(text, sizeof text, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    controller_section_header(th, text);
    row_label("Input source", th);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    row_flush();
    draw_controller_profile_buttons(m, th, p);
    row_label("Deadzone", th);
    int deadzone = m->settings.deadzone[p];
    ImGui::SetNextItemWidth(240.0f);
    if (ImGui::SliderInt("##dz", &deadzone, 0, deadzone > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp)) {
        launcher_model_set_deadzone(m, p, deadzone);
    }
    row_flush();
    korvane_launcher_ui::end_child_auto_height();
}

void motion_section(LauncherModel* m, const LauncherTheme& th) {
    korvane_launcher_ui::begin_child_auto_height("cfg_motion", 0.0f, true);
    controller_section_header(th, tr("MOTION"));
    row_label("Gyro sensitivity", th);
    float sensitivity = m->settings.gyro_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx")) {
        launcher_model_set_gyro_sensitivity(m, sensitivity);
    }
    row_flush();
    int at = -1;
    if (on_gamepad(m, 0)) {
        at = launcher_input_find_selected_pad(g_pads, g_pad_count, m->pad_device_index[0],
                                              m->settings.player_guid[0][0] != '\0' ? m->settings.player_guid[0]
                                                                                    : nullptr);
    }
    float rate = 0.0f;
    if (at < 0) {
        muted_line(th, tr("No gyro controller detected"));
    } else if (g_pads[at].gyro_valid == 0) {
        muted_line(th, tr("Selected controller has no gyro sensor"));
    } else {
        ImGui::TextUnformatted(g_pads[at].name);
        rate = g_pads[at].gyro_z;
    }
    const float output = std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    const float w = std::min(360.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + w, o.y + 26.0f), theme_color(th.control), th.radius_sm);
    const float centre = o.x + w * 0.5f;
    const float end = centre + (output / 1536.0f) * (w * 0.5f);
    draw->AddRectFilled(ImVec2(std::min(centre, end), o.y + 4.0f), ImVec2(std::max(centre, end), o.y + 22.0f),
                        theme_color(th.accent));
    for (int t = 0; t < 5; ++t) {
        const float x = o.x + w * static_cast<float>(t) / 4.0f;
        draw->AddLine(ImVec2(x, o.y), ImVec2(x, o.y + 26.0f), theme_color(th.text_muted), t == 2 ? 2.0f : 1.0f);
    }
    ImGui::Dummy(ImVec2(w, 26.0f));
    char line[96];
    std::snprintf(line, sizeof line, "Output %+.0f / 1536   Sensor %+.2f rad/s", static_cast<double>(output),
                  static_cast<double>(rate));
    ImGui::TextUnformatted(line);
    muted_line(th, tr("A compatible controller motion sensor is used automatically. Mouse drag remains available "
                      "as a fallback."));
    korvane_launcher_ui::end_child_auto_height();
}

// One step of "Auto Map All", before the table is drawn.
void automap_step(LauncherModel* m, int p, int n, bool pad_form) {
    if (s_automap_i < 0 || s_automap_player != p) return;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        controller_page_end_automap();
        return;
    }
    if (m->capture_active != 0) return;
    if (s_automap_i >= n) {
        controller_page_end_automap();
        return;
    }
    if (pad_form && pad_held(m, p)) return;
    if (pad_form) {
        launcher_model_begin_pad_capture(m, s_automap_i);
        m->capture_slot = 0;
    } else {
        launcher_model_begin_capture(m, s_automap_i);
    }
    ++s_automap_i;
}

void binding_section(LauncherModel* m, const LauncherTheme& th, int p) {
    korvane_launcher_ui::begin_child_auto_height("cfg_binds", 0.0f, true);
    launcher_binds_refresh(m);
    const bool input = input_form(m);
    const bool pad_form = input && on_gamepad(m, p);
    char text[96];
    std::snprintf(text, sizeof text, tr(input ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                  p + 1);
    controller_section_header(th, text);

    const int n = std::min(launcher_model_active_button_count(m, p), LAUNCHER_MAX_PAD_BUTTONS);
    automap_step(m, p, n, pad_form);
    float widest = 0.0f;
    for (int b = 0; b < n; ++b) widest = std::max(widest, ImGui::CalcTextSize(tr(controller_action_name(m, b))).x);
    const float w = std::max(70.0f, widest + 20.0f);
    const bool gba = profile_is(m, "gba");
    const bool two_pad = pad_form && gba;
    const bool two_keys = !pad_form && two_key_slots(m);
    const float cell = two_pad || two_keys ? w + kPadButtonW + 6.0f + kPadButtonW + 16.0f : w + kKeyButtonW + 16.0f;
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / cell), 1, 4);
    const int family = launcher_pad_family(m);
    if (ImGui::BeginTable("binds", columns)) {
        for (int b = 0; b < n; ++b) {
            ImGui::TableNextColumn();
            ImGui::PushID(b);
            // The buttons start after the name column (inside a table the
            // line's own offset counts from the column, so the cell places
            // the cursor).
            controller_action_cell(m, th, b, w);
            if (pad_form) {
                for (int slot = 0; slot < (gba ? 2 : 1); ++slot) {
                    if (slot > 0) ImGui::SameLine(0.0f, 6.0f);
                    char label[LAUNCHER_BINDING_TEXT * 4];
                    if (model_bindings_mode(m)) {
                        settings_pad_label(m->settings.pad_binds[p][b], label, sizeof label);
                    } else {
                        const char* stored = slot == 0 ? m->pad_text[p][b] : m->pad_alt_text[p][b];
                        pad_pretty(stored[0] != '\0' ? stored : "(unbound)", family, label, sizeof label);
                    }
                    const bool capturing = capturing_pad(m, b, slot);
                    if (binding_button(th, slot == 0 ? "pad" : "alt",
                                       capturing ? tr("[ press a button... ]") : label, capturing,
                                       gba ? kPadButtonW : kKeyButtonW)) {
                        launcher_model_begin_pad_capture(m, b);
                        m->capture_slot = slot;
                    }
                    if (gba) {
                        char tip[96];
                        std::snprintf(tip, sizeof tip, tr("%s binding. Both inputs can be used independently."),
                                      tr(slot == 0 ? "Primary" : "Alternate"));
                        item_tooltip(tip);
                    }
                }
            } else if (two_keys) {
                for (int slot = 0; slot < 2; ++slot) {
                    if (slot > 0) ImGui::SameLine(0.0f, 6.0f);
                    const bool capturing = capturing_key(m, b, slot);
                    const char* label = slot == 0 ? m->key_text[p][b] : m->key_alt_text[p][b];
                    if (binding_button(th, slot == 0 ? "key" : "key2", capturing ? tr("[ press a key... ]") : label,
                                       capturing, kPadButtonW)) {
                        launcher_model_begin_capture_slot(m, b, slot);
                    }
                }
            } else {
                char label[LAUNCHER_BINDING_TEXT * 2];
                if (model_bindings_mode(m)) {
                    key_name(m->settings.key_binds[p][b], label, sizeof label);
                } else {
                    copy_whole_chars(label, sizeof label, m->key_text[p][b]);
                }
                const bool capturing = capturing_key(m, b, 0);
                if (binding_button(th, "key", capturing ? tr("[ press a key... ]") : label, capturing,
                                   kKeyButtonW)) {
                    launcher_model_begin_capture(m, b);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    const bool running = s_automap_i >= 0 && s_automap_player == p;
    if (!running) {
        if (ImGui::Button(tr("Auto Map All"))) {
            s_automap_i = 0;
            s_automap_player = p;
        }
    } else if (ImGui::Button(tr("Cancel Auto Map"))) {
        controller_page_end_automap();
    }
    ImGui::SameLine(0.0f, th.spacing_sm);
    if (ImGui::Button(tr("Reset to Defaults"))) {
        if (model_bindings_mode(m)) {
            launcher_model_reset_player_bindings(m, p);
        } else {
            launcher_binds_reset_player(m, p + 1);
        }
    }
    if (s_automap_i >= 0 && s_automap_player == p) {
        if (pad_form && m->capture_active == 0 && pad_held(m, p)) {
            text_colored(th.warn, tr("Auto Map - release the controller to continue"));
        } else if (s_automap_i >= 1) {
            char status[128];
            std::snprintf(status, sizeof status, tr("Auto Map %d/%d - press %s%s"), s_automap_i, n,
                          tr(controller_action_name(m, s_automap_i - 1)), pad_form ? tr(" on the controller") : "");
            text_colored(th.accent, status);
        }
    }
    if (m->capture_active != 0 && m->capture_assist == 0) text_colored(th.warn, tr(kListening));
    korvane_launcher_ui::end_child_auto_height();
}

// Whether an enabled mod feature asks for the 3D camera bindings.
bool camera_feature_enabled(const LauncherModel* m) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr) return false;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature feature{};
        if (p->feature_get(p->user_data, i, &feature) != 0 && feature.enabled != 0 && feature.camera_controls != 0) {
            return true;
        }
    }
    return false;
}

void camera_section(LauncherModel* m, const LauncherTheme& th) {
    static constexpr const char* kCameraActions[LAUNCHER_CAMERA_BINDINGS] = {
        "Look up",  "Look down", "Look left",       "Look right",      "Roll left",  "Roll right",
        "Zoom in",  "Zoom out",  "Sprites smaller", "Sprites larger",  "Reset view", "Toggle 3D view"};
    static constexpr const char* kPadDefaults[4] = {"Right stick up", "Right stick down", "Right stick left",
                                                    "Right stick right"};
    launcher_binds_refresh_camera(m);
    korvane_launcher_ui::begin_child_auto_height("cfg_camera", 0.0f, true);
    controller_section_header(th, tr("3D CAMERA"));
    muted_line(th, tr("These controls act while the enabled 3D mod runs."));
    if (ImGui::BeginTable("camera_binds", 3)) {
        ImGui::TableSetupColumn(tr("Action"));
        ImGui::TableSetupColumn(tr("Keyboard"));
        ImGui::TableSetupColumn(tr("Gamepad default"));
        ImGui::TableHeadersRow();
        for (int i = 0; i < LAUNCHER_CAMERA_BINDINGS; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(kCameraActions[i]));
            ImGui::TableNextColumn();
            const bool capturing = m->camera_capture_active != 0 && m->camera_capture_index == i;
            if (binding_button(th, "ckey", capturing ? tr("[ press a key... ]") : m->camera_text[i], capturing,
                               kAssistButtonW)) {
                launcher_model_begin_camera_capture(m, i);
            }
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(i < 4 ? tr(kPadDefaults[i]) : "-");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
    if (m->camera_capture_active != 0) text_colored(th.warn, tr(kListening));
    korvane_launcher_ui::end_child_auto_height();
}

void mouse_section(LauncherModel* m, const LauncherTheme& th, int p) {
    static constexpr const char* kMouseButtons[3] = {"Left click", "Right click", "Middle click"};
    korvane_launcher_ui::begin_child_auto_height("cfg_mouse", 0.0f, true);
    controller_section_header(th, tr("MOUSE"));
    row_label("Sensitivity", th);
    float sensitivity = m->settings.mouse_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f")) {
        launcher_model_set_mouse_sensitivity(m, sensitivity);
    }
    row_flush();
    bool invert_x = m->settings.mouse_invert_x != 0;
    if (ImGui::Checkbox(tr("Invert X"), &invert_x)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine(0.0f, th.spacing_md);
    bool invert_y = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(tr("Invert Y"), &invert_y)) launcher_model_toggle_mouse_invert_y(m);
    const int n = std::min(launcher_model_active_button_count(m, p), LAUNCHER_MAX_PAD_BUTTONS);
    for (int slot = 0; slot < 3; ++slot) {
        ImGui::PushID(slot);
        row_label(kMouseButtons[slot], th);
        const int bound = m->settings.mouse_bind[slot];
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##mbind", bound >= 0 && bound < n ? tr(controller_action_name(m, bound)) : tr("None"))) {
            if (ImGui::Selectable(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, slot, -1);
            for (int b = 0; b < n; ++b) {
                ImGui::PushID(b);
                if (ImGui::Selectable(tr(controller_action_name(m, b)), bound == b)) launcher_model_set_mouse_bind(m, slot, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        row_flush();
        ImGui::PopID();
    }
    korvane_launcher_ui::end_child_auto_height();
}

void zapper_section(LauncherModel* m, const LauncherTheme& th) {
    korvane_launcher_ui::begin_child_auto_height("cfg_zapper", 0.0f, true);
    controller_section_header(th, tr("ZAPPER (LIGHT GUN)"));
    muted_line(th, tr("The mouse is the Zapper: move to aim, left-click to fire."));
    bool mouse = m->zapper_mouse != 0;
    if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    bool crosshair = m->zapper_crosshair != 0;
    if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair)) {
        launcher_model_toggle_zapper_crosshair(m);
    }
    korvane_launcher_ui::end_child_auto_height();
}

// The fast-forward speed of a host that counts it in steps finer than
// whole multipliers: the setting holds multiplier x scale.
void fast_forward_block(LauncherModel* m, const LauncherTheme& th) {
    const int scale = m->assist_columns;
    const int low = m->fast_forward_min;
    const int high = std::max(m->fast_forward_max, low);
    int& stored = m->settings.assist_fast_forward_multiplier;
    const auto store = [&](float multiplier) {
        stored = std::clamp(static_cast<int>(std::lround(static_cast<double>(multiplier) * scale)), low, high);
    };
    const float lo = static_cast<float>(low) / static_cast<float>(scale);
    const float hi = static_cast<float>(high) / static_cast<float>(scale);
    ImGui::Dummy(ImVec2(0.0f, th.spacing_sm));
    controller_section_header(th, tr("FAST FORWARD"));
    float value = static_cast<float>(stored) / static_cast<float>(scale);
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::SliderFloat("##ff_slider", &value, lo, hi, "%.1fx")) store(std::clamp(value, lo, hi));
    item_tooltip(tr("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
                    "original speed."));
    ImGui::SameLine(0.0f, th.spacing_md);
    value = static_cast<float>(stored) / static_cast<float>(scale);
    // The number field is 120 wide; its step buttons come beside it.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextItemWidth(120.0f + 2.0f * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x));
    if (ImGui::InputFloat(tr("Speed"), &value, 0.1f, 0.0f, "%.1f")) store(std::clamp(value, lo, hi));
    item_tooltip(tr("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
    static constexpr const char* kPresets[4] = {"2x", "3x", "4x", "5x"};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, th.spacing_sm);
        if (ImGui::Button(kPresets[i])) store(static_cast<float>(i + 2));
        item_tooltip(tr("Select this fast-forward speed preset."));
    }
    static constexpr const char* kModes[2] = {"Hold", "Toggle"};
    int& mode = m->settings.fast_forward_mode;
    row_label("Shortcut mode", th);
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::BeginCombo("##ff_mode", tr(kModes[mode != 0 ? 1 : 0]))) {
        for (int i = 0; i < 2; ++i) {
            if (ImGui::Selectable(tr(kModes[i]), (mode != 0 ? 1 : 0) == i)) mode = i;
        }
        ImGui::EndCombo();
    } else {
        item_tooltip(tr("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
    }
    row_flush();
    muted_line(th, tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
                      "Toggle always switches on/off independently."));
    ImGui::Dummy(ImVec2(0.0f, th.spacing_sm));
}

void assist_section(LauncherModel* m, const LauncherTheme& th) {
    korvane_launcher_ui::begin_child_auto_height("cfg_assist_binds", 0.0f, true);
    const bool tools = m->assist_offered != 0;
    controller_section_header(th, tr(tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    muted_line(th, tr(tools ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    if (m->assist_columns > 1) fast_forward_block(m, th);
    const bool pad_column = assist_pad_column_available(m);
    const int count = std::min(m->assist_count, 16);
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2)) {
        ImGui::TableSetupColumn(tr("Action"));
        ImGui::TableSetupColumn(tr("Keyboard"));
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"));
        ImGui::TableHeadersRow();
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(m->assist_bindings[i] != nullptr ? m->assist_bindings[i] : ""));
            ImGui::TableNextColumn();
            const bool key_capture = m->capture_active != 0 && m->capture_assist != 0 && m->capture_pad == 0 &&
                                     m->capture_button == i;
            char label[kAssistPadLabelSize];
            key_name(m->settings.assist_keys[i], label, sizeof label);
            if (binding_button(th, "akey", key_capture ? tr("[ key... ]") : label, key_capture, kAssistButtonW)) {
                launcher_model_begin_assist_capture(m, i, 0);
            }
            if (pad_column) {
                ImGui::TableNextColumn();
                const bool pad_capture = m->capture_active != 0 && m->capture_assist != 0 && m->capture_pad != 0 &&
                                         m->capture_button == i;
                assist_pad_label(m, m->settings.assist_pads[i], label);
                if (binding_button(th, "apad", pad_capture ? tr("[ button... ]") : label, pad_capture,
                                   kAssistButtonW)) {
                    launcher_model_begin_assist_capture(m, i, 1);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    draw_assist_pad_chord_hint(m, &th);
    if (!pad_column) {
        muted_line(th, tr(on_gamepad(m, 0) ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                              : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    }
    if (m->capture_active != 0 && m->capture_assist != 0) text_colored(th.warn, tr(kListening));
    korvane_launcher_ui::end_child_auto_height();
}

}  // namespace

const char* controller_action_name(const LauncherModel* m, int b) {
    if (m->profile != nullptr && m->profile->pad_buttons != nullptr && b < m->profile->pad_button_count) {
        return m->profile->pad_buttons[b].name;
    }
    return launcher_button_name(b);
}

void controller_section_header(const LauncherTheme& th, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.accent2));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void draw_controller_config_view(LauncherModel* m, const LauncherTheme* theme) {
    if (m == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    const int p = std::clamp(m->config_player, 0, LAUNCHER_MAX_PLAYERS - 1);
    const float gap = th.spacing_md;
    // A PlayStation controller known only by its identity gets the store's
    // name (or one made from the identity) before the page shows it.
    if (profile_is(m, "psx") && on_gamepad(m, p) && m->settings.player_guid[p][0] != '\0' &&
        m->pad_name[p][0] == '\0') {
        launcher_binds_hydrate_psx_pad_names(m);
    }
    source_section(m, th, p);
    // A binding write that failed (the binding still holds for this run).
    if (std::strcmp(m->status_text, LAUNCHER_BINDS_SAVE_FAILED) == 0) text_colored(th.warn, tr(m->status_text));
    if (p < launcher_model_pak_ports(m)) {
        // The pak in this player's port: its kind, and its card when the
        // kind has one.
        ImGui::Dummy(ImVec2(0.0f, gap));
        korvane_launcher_ui::begin_child_auto_height("cfg_pak", 0.0f, true);
        pak_kind_picker(m, p, 240.0f);
        if (kPakKinds[launcher_model_tpak_enabled(m, p) ? 1 : 0].body != nullptr) {
            ImGui::Dummy(ImVec2(0.0f, th.spacing_sm));
            draw_pak_card(m, theme, p, ImGui::GetContentRegionAvail().x);
        }
        korvane_launcher_ui::end_child_auto_height();
    }
    if (m->mouse_offered != 0 && m->settings.player_source[p] == LAUNCHER_SOURCE_KEYBOARD) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        mouse_section(m, th, p);
    }
    if (p == 0 && m->gyro_offered != 0) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        motion_section(m, th);
    }
    if (p == 0 && camera_feature_enabled(m)) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        camera_section(m, th);
    }
    if (m->binds_section_hidden == 0) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        if (profile_is(m, "psx")) {
            draw_psx_binding_section(m, th, p);
        } else {
            binding_section(m, th, p);
        }
    }
    if (profile_is(m, "nes")) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        zapper_section(m, th);
    }
    if (m->assist_count > 0 && m->assist_bindings != nullptr) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        assist_section(m, th);
    }
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme) { draw_controller_config_view(m, theme); }
