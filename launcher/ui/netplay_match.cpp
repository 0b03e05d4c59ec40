// What a lobby's match runs with and how it starts: the MATCH SETTINGS block
// (connection type, input delay and prediction, multitap analog) and the
// hand-over of a settled launch from the netplay client to the host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_errors.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/widgets.h"
#include "src/platform/log.h"

namespace {

using korvane_launcher_ui::text_plain;

// Set once the host's own match settings were read from the client.
bool g_lobby_settings_synced = false;


void nms_read_from_client(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    if (t->input_delay != nullptr) m->np_input_delay = t->input_delay(t->user_data);
    m->np_input_delay = std::clamp(m->np_input_delay, 2, 20);
    if (t->input_prediction != nullptr) m->np_input_prediction = t->input_prediction(t->user_data);
    m->np_input_prediction = std::clamp(m->np_input_prediction, 2, 16);
    if (t->rollback_enabled != nullptr) m->np_rollback = t->rollback_enabled(t->user_data) != 0 ? 1 : 0;
}

void nms_connection_type(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    if (t->connection_type_count == nullptr || t->connection_type_get == nullptr || t->connection_type == nullptr) return;
    const int count = t->connection_type_count(t->user_data);
    if (count <= 0) return;
    const int current = t->connection_type(t->user_data);
    char preview[128];
    safe_copy(preview, sizeof preview, tr("Unsupported connection type"));
    for (int i = 0; i < count; ++i) {
        int id = 0;
        const char* label = t->connection_type_get(t->user_data, i, &id);
        if (id == current && label != nullptr) safe_copy(preview, sizeof preview, label);
    }
    if (!ImGui::BeginCombo(tr("Connection type"), preview)) return;
    for (int i = 0; i < count; ++i) {
        int id = 0;
        const char* label = t->connection_type_get(t->user_data, i, &id);
        if (label == nullptr || label[0] == '\0') continue;
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s##conn%d", label, i);
        if (ImGui::Selectable(entry, id == current) && t->set_connection_type != nullptr) {
            t->set_connection_type(t->user_data, id);
        }
    }
    ImGui::EndCombo();
}

// An integer field that clamps each change and the end of an edit to
// lo..hi, stores it and hands it to the client.
void nms_frames_field(const char* id, int* value, int lo, int hi, void (*set)(void*, int), void* user) {
    ImGui::SetNextItemWidth(140.0f);
    const bool changed = ImGui::InputInt(id, value, 1);
    const bool finished = ImGui::IsItemDeactivatedAfterEdit();
    if (changed || finished) {
        *value = std::clamp(*value, lo, hi);
        if (set != nullptr) set(user, *value);
    }
}

}  // namespace

void np_lobby_settings_reset() { g_lobby_settings_synced = false; }

void draw_lobby_match_settings(LauncherModel* model, const LauncherTheme* theme, bool am_host) {
    if (!np_live(model) || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    text_colored(th.accent2, tr("MATCH SETTINGS"));
    if (!am_host) {
        ImGui::SameLine();
        text_colored(th.text_muted, tr(" (set by the host)"));
    }
    if (!am_host || !g_lobby_settings_synced) {
        nms_read_from_client(model);
        if (am_host) g_lobby_settings_synced = true;
    }
    if (!am_host) ImGui::BeginDisabled();
    nms_connection_type(model);

    text_plain(tr("Manual Input Delay"));
    ImGui::SameLine();
    text_colored(th.text_muted, tr("(frames)"));
    bool manual = model->np_manual_delay != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual)) model->np_manual_delay = manual ? 1 : 0;
    item_tooltip(tr("Off (default): at match start the host sets input delay from the highest peer latency in the "
                    "lobby.\n\nOn: use the frame value to the right for every player."), 360.0f);
    ImGui::SameLine();
    if (!manual) ImGui::BeginDisabled();
    nms_frames_field("##lobby_input_delay", &model->np_input_delay, 2, 20, t->set_input_delay, t->user_data);
    if (!manual) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SmallButton("?##input_delay_help");
    item_tooltip(tr(
        "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
        "RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → "
        "10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback "
        "on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, "
        "max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone."), 360.0f);

    text_plain(tr("Manual Input Prediction"));
    ImGui::SameLine();
    text_colored(th.text_muted, tr("(frames)"));
    const bool rollback = model->np_rollback != 0;
    bool manual_p = model->np_manual_prediction != 0;
    if (!rollback) ImGui::BeginDisabled();
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) model->np_manual_prediction = manual_p ? 1 : 0;
    if (!rollback) ImGui::EndDisabled();
    item_tooltip(tr("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the "
                    "frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."), 360.0f);
    ImGui::SameLine();
    const bool field_on = rollback && manual_p;
    if (!field_on) ImGui::BeginDisabled();
    nms_frames_field("##lobby_input_prediction", &model->np_input_prediction, 2, 16, t->set_input_prediction,
                    t->user_data);
    if (!field_on) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SmallButton("?##input_prediction_help");
    item_tooltip(tr("How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
                    "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D "
                    "(clamped 6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\n"
                    "Outside this window the fast peer freezes until the buffer refills; sustained freezes raise "
                    "delay."), 360.0f);

    if (launcher_model_multitap_analog_available(model)) {
        bool analog = t->multitap_analog != nullptr ? t->multitap_analog(t->user_data) != 0
                                                    : launcher_model_multitap_analog_enabled(model);
        if (ImGui::Checkbox(tr("Multitap analog (hack)"), &analog)) {
            if (analog != launcher_model_multitap_analog_enabled(model)) launcher_model_toggle_multitap_analog(model);
            if (t->set_multitap_analog != nullptr) t->set_multitap_analog(t->user_data, analog ? 1 : 0);
        }
        item_tooltip(tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                        "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting "
                        "at launch."), 360.0f);
    }
    if (!am_host) ImGui::EndDisabled();
}

void np_try_launch(LauncherModel* model) {
    if (!np_live(model)) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (t->launch_pending == nullptr || t->launch_pending(t->user_data) == 0 || t->launch_take == nullptr) return;
    NetplayLaunchRecord record{};
    if (np_read_launch(t, &record) == 0) return;
    const char* noun = model->media_noun != nullptr && model->media_noun[0] != '\0' ? model->media_noun : "ROM";
    if (!launcher_model_can_launch(model)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kNetplay, korvane::platform::LogLevel::kWarning,
                                    "launch refused: no verified %s selected\n", noun);
        char line[128];
        std::snprintf(line, sizeof line, "Cannot start: select your %s first.", noun);
        np_set_status(model, line);
        if (t->launch_done != nullptr) t->launch_done(t->user_data);
        return;
    }
    const RecompLauncherCModProvider* mods = model->mod_provider;
    if (mods != nullptr && mods->lobby_apply != nullptr &&
        mods->lobby_apply(mods->user_data, launcher_model_rom_path(model)) == 0) {
        // The launch stays pending: the player may fix the mods and start again.
        mod_note_error(model);
        char line[300];
        std::snprintf(line, sizeof line, "Cannot start: %s",
                      model->mod_status_text[0] != '\0' ? model->mod_status_text
                                                        : "this lobby's mods could not be applied on this machine.");
        np_set_status(model, line);
        return;
    }
    model->settings.netplay_launch = record;
    if (t->launch_done != nullptr) t->launch_done(t->user_data);
    model->action = LAUNCHER_ACTION_PLAY;
}
