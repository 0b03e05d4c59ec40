#include "launcher/ui/footer_netplay.h"

#include <algorithm>
#include <cstdio>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_errors.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {

constexpr float kFnRowH = 46.0f, kFnGap = 12.0f;
// Below this width the lobby browser's actions fold into one menu.
constexpr float kFnWideMin = 708.0f;


// ---- The lobby room ---------------------------------------------------------

void fn_leave(LauncherModel* model) {
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (t->leave_lobby != nullptr) t->leave_lobby(t->user_data);
    np_lobby_back_to_browser(model);
}

bool fn_leave_button() {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    char label[96];
    std::snprintf(label, sizeof label, "%s##lobby_leave", tr("Leave Lobby"));
    const bool pressed = ImGui::Button(label, ImVec2(150.0f, kFnRowH));
    ImGui::PopStyleColor(4);
    return pressed;
}

// The host's PLAY, or what the guest waits for, at the row's right end.
void fn_lobby_play(LauncherModel* model, const LauncherTheme& th, const LobbySnapshot& snap, ImVec2 origin,
                   float width, float row_top) {
    if (snap.am_host) {
        const LobbyPlayBlock block = lobby_play_block(snap);
        ImGui::SetCursorScreenPos(ImVec2(origin.x + width - 210.0f, row_top));
        const bool enabled = block == LobbyPlayBlock::None;
        if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210.0f, kFnRowH), enabled, true)) {
            np_lobby_start(model, snap);
        } else if (!enabled) {
            item_tooltip(tr(lobby_play_block_text(block)));
        }
        return;
    }
    if (snap.local_not_ready) {
        char text[96], label[128];
        std::snprintf(text, sizeof text, tr("Select %s\xE2\x80\xA6"), media_noun(*model));
        std::snprintf(label, sizeof label, "%s##lobby_select_rom", text);
        ImGui::SetCursorScreenPos(ImVec2(origin.x + width - 210.0f, row_top));
        if (ImGui::Button(label, ImVec2(210.0f, kFnRowH))) lobby_pick_game_rom(model);
        item_tooltip(tr("The match cannot start until you select your copy of the game."));
        return;
    }
    const char* wait = tr("Waiting for the host to start\xE2\x80\xA6");
    const ImVec2 size = ImGui::CalcTextSize(wait);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + width - size.x, row_top + (kFnRowH - size.y) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
    korvane_launcher_ui::text_plain(wait);
    ImGui::PopStyleColor();
}

// ---- The lobby browser ------------------------------------------------------

// The automatch button's state this frame, from the client.
struct FnAutomatch {
    bool enabled = false;
    bool queued = false;
    int seconds = 0;
    int waiting = -1;  // others in the queue; below 0 unknown
    const char* tooltip = "";
};

FnAutomatch fn_automatch(const LauncherModel* model) {
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    void* u = t->user_data;
    FnAutomatch a;
    if (t->join_queue == nullptr) {
        a.tooltip = "This build has no automatch support yet";
        return a;
    }
    if (t->automatch_available != nullptr && t->automatch_available(u) == 0) {
        a.tooltip = "This lobby server does not offer automatch";
        return a;
    }
    const int state = t->match_state != nullptr ? t->match_state(u) : 0;
    if (state == 2 || state == 3) {
        a.tooltip = "Answer the match offer to continue";
        return a;
    }
    a.enabled = true;
    a.queued = state == 1;
    if (!a.queued) {
        a.tooltip = "Queue for a match against anyone else waiting";
        return a;
    }
    a.seconds = t->queue_seconds != nullptr ? std::max(0, t->queue_seconds(u)) : 0;
    a.waiting = t->queue_info != nullptr ? t->queue_info(u) : -1;
    a.tooltip = a.waiting > 0 ? "Others are waiting in this queue - click to leave"
                              : "Nobody else is waiting yet - click to leave";
    return a;
}

void fn_automatch_label(const FnAutomatch& a, char* out, std::size_t size) {
    if (a.queued) {
        std::snprintf(out, size, "\xE2\x9A\xA1 %s %d:%02d##np_automatch", tr("Queued"), a.seconds / 60, a.seconds % 60);
    } else {
        std::snprintf(out, size, "\xE2\x9A\xA1 %s##np_automatch", tr("Automatch"));
    }
}

void fn_automatch_press(LauncherModel* model, const FnAutomatch& a) {
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (a.queued) {
        if (t->leave_queue != nullptr) t->leave_queue(t->user_data);
    } else {
        np_automatch_action(model);
    }
}

void fn_open_network_settings(LauncherModel* model) {
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    LauncherNetplayState& np = model->netplay_state;
    const char* url = t->server_url != nullptr ? t->server_url(t->user_data) : nullptr;
    safe_copy(np.lobby_url, sizeof np.lobby_url, is_set(url) ? url : np.server);
    np.network_settings_open = 1;
}

void fn_refresh(LauncherModel* model) {
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (model->np_mode == 1) {
        if (t->set_browse_mode != nullptr) t->set_browse_mode(t->user_data, 1);
        if (t->refresh_lobbies != nullptr) t->refresh_lobbies(t->user_data);
        model->netplay_state.netplay_lobby_requested = 1;
    } else {
        np_connect_and_list(model);
    }
}

void fn_open_join_direct(LauncherModel* model) {
    LauncherNetplayState& np = model->netplay_state;
    if (np.join_direct_port[0] == '\0') safe_copy(np.join_direct_port, sizeof np.join_direct_port, np.join_port);
    np.join_error[0] = '\0';
    np.join_direct_open = 1;
}

void fn_tr_label(char* out, std::size_t size, const char* english, const char* id) {
    std::snprintf(out, size, "%s##%s", tr(english), id);
}

void fn_netplay_wide(LauncherModel* model, const LauncherTheme& th, ImVec2 origin, float width, float row_top) {
    char label[128];
    float x = origin.x;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    fn_tr_label(label, sizeof label, "Host Lobby", "np_host");
    if (ImGui::Button(label, ImVec2(190.0f, kFnRowH))) np_host_lobby_action(model);
    x += 190.0f + kFnGap;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    fn_tr_label(label, sizeof label, "Network Settings", "np_network");
    if (ImGui::Button(label, ImVec2(170.0f, kFnRowH))) fn_open_network_settings(model);
    x += 170.0f + kFnGap;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    fn_tr_label(label, sizeof label, "Refresh", "np_refresh");
    if (ImGui::Button(label, ImVec2(120.0f, kFnRowH))) fn_refresh(model);
    item_tooltip(tr("Reload server lobbies and rescan LAN/Direct IP"));

    const float right = origin.x + width - 190.0f;
    ImGui::SetCursorScreenPos(ImVec2(right, row_top));
    if (model->np_mode == 1) {
        fn_tr_label(label, sizeof label, "Join Direct", "np_join_direct");
        if (ImGui::Button(label, ImVec2(190.0f, kFnRowH))) fn_open_join_direct(model);
        return;
    }
    const FnAutomatch a = fn_automatch(model);
    fn_automatch_label(a, label, sizeof label);
    if (!a.enabled) ImGui::BeginDisabled();
    if (ImGui::Button(label, ImVec2(190.0f, kFnRowH))) fn_automatch_press(model, a);
    if (!a.enabled) ImGui::EndDisabled();
    item_tooltip(tr(a.tooltip));
    if (a.queued && a.waiting >= 0) {
        char caption[48];
        std::snprintf(caption, sizeof caption, tr("%d waiting"), a.waiting);
        const ImVec2 size = ImGui::CalcTextSize(caption);
        ImGui::SetCursorScreenPos(ImVec2(right - kFnGap - size.x, row_top + (kFnRowH - size.y) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        korvane_launcher_ui::text_plain(caption);
        ImGui::PopStyleColor();
    }
}

void fn_netplay_narrow(LauncherModel* model, ImVec2 origin, float row_top) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top));
    if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160.0f, kFnRowH))) ImGui::OpenPopup("##netplay_footer_menu");
    if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
    char label[128];
    fn_tr_label(label, sizeof label, "Host Lobby", "np_menu_host");
    if (ImGui::Selectable(label)) np_host_lobby_action(model);
    fn_tr_label(label, sizeof label, "Network Settings", "np_menu_network");
    if (ImGui::Selectable(label)) fn_open_network_settings(model);
    fn_tr_label(label, sizeof label, "Refresh", "np_menu_refresh");
    if (ImGui::Selectable(label)) fn_refresh(model);
    item_tooltip(tr("Reload server lobbies and rescan LAN/Direct IP"));
    if (model->np_mode == 1) {
        fn_tr_label(label, sizeof label, "Join Direct", "np_menu_join_direct");
        if (ImGui::Selectable(label)) fn_open_join_direct(model);
    } else {
        const FnAutomatch a = fn_automatch(model);
        fn_automatch_label(a, label, sizeof label);
        const ImGuiSelectableFlags flags = a.enabled ? 0 : ImGuiSelectableFlags_Disabled;
        if (ImGui::Selectable(label, false, flags)) fn_automatch_press(model, a);
        item_tooltip(tr(a.tooltip));
    }
    ImGui::EndPopup();
}

}  // namespace

LobbyPlayBlock lobby_play_block(const LobbySnapshot& snap) {
    if (snap.seated < 2) return LobbyPlayBlock::NoOpponent;
    if (snap.local_not_ready) return LobbyPlayBlock::NoGame;
    if (snap.local_missing_count > 0) return LobbyPlayBlock::LocalFiles;
    if (snap.not_ready_count > 0) return LobbyPlayBlock::NotReady;
    if (snap.files_missing_count > 0) return LobbyPlayBlock::FilesMissing;
    return LobbyPlayBlock::None;
}

const char* lobby_play_block_text(LobbyPlayBlock block) {
    switch (block) {
        case LobbyPlayBlock::NoOpponent: return "Waiting for another player to join";
        case LobbyPlayBlock::NoGame: return "Select your copy of the game first";
        case LobbyPlayBlock::LocalFiles: return "Select the files this lobby's mods need first";
        case LobbyPlayBlock::NotReady:
            return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
        case LobbyPlayBlock::FilesMissing: return "Waiting for every player to select the files this lobby's mods need";
        case LobbyPlayBlock::None: break;
    }
    return "";
}

int np_lobby_highest_ping(const LobbySnapshot& snap) {
    int highest = 0;
    const auto take = [&highest](const NetplayMember& m) {
        if (m.is_self == 0 && m.latency_ms > highest) highest = m.latency_ms;
    };
    for (int i = 0; i < std::min(snap.room_size, kLobbySeats); ++i) {
        if (snap.seat_present[i]) take(snap.seats[i]);
    }
    for (int i = 0; i < std::min(snap.spectator_slots, kLobbySpectators); ++i) {
        if (snap.spectator_present[i]) take(snap.spectators[i]);
    }
    return highest;
}

int np_auto_input_delay(int ping, bool prediction) {
    if (prediction) {
        struct Step {
            int below;
            int delay;
        };
        static constexpr Step kSteps[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
        for (const Step& s : kSteps) {
            if (ping < s.below) return s.delay;
        }
        return 10;
    }
    if (ping <= 0) return 4;
    // One frame of 60 Hz per 33 ms of round trip, rounded up, and three
    // frames against jitter; a ping too large for the sum is as good as 20.
    if (ping > 33 * 20) return 20;
    return std::min(20, (ping + 32) / 33 + 3);
}

int np_auto_input_prediction(int delay) { return std::min(16, std::max(delay, 2) + 4); }

bool np_lobby_start(LauncherModel* model, const LobbySnapshot& snap) {
    if (!np_live(model)) return false;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    void* u = t->user_data;
    const bool prediction = model->np_rollback != 0;
    if (t->set_rollback_enabled != nullptr) t->set_rollback_enabled(u, prediction ? 1 : 0);
    // A delay set by hand stands; otherwise the room's highest ping sets it.
    const int delay = model->np_manual_delay != 0 ? std::clamp(model->np_input_delay, 2, 20)
                                                  : np_auto_input_delay(np_lobby_highest_ping(snap), prediction);
    model->np_input_delay = delay;
    if (t->set_input_delay != nullptr) t->set_input_delay(u, delay);
    if (prediction && model->np_manual_prediction == 0) {
        model->np_input_prediction = np_auto_input_prediction(delay);
        if (t->set_input_prediction != nullptr) t->set_input_prediction(u, model->np_input_prediction);
    }
    if (t->start_match == nullptr || t->start_match(u) != 0) {
        np_set_status(model, "Could not start lobby (need at least two players, or server rejected start).");
        return false;
    }
    if (t->launch_pending != nullptr && t->launch_pending(u) != 0) {
        np_try_launch(model);
    } else {
        np_set_status(model, "Starting match\xE2\x80\xA6");
    }
    return true;
}

void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, ImVec2 origin, float width, float row_top) {
    if (!np_live(model)) return;
    LobbySnapshot snap;
    np_lobby_snapshot(model, model->netplay, &snap);
    LauncherNetplayState& np = model->netplay_state;
    float x = origin.x;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    if (fn_leave_button()) {
        fn_leave(model);
        return;
    }
    x += 150.0f + kFnGap;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    char label[96];
    fn_tr_label(label, sizeof label, snap.am_host ? "Settings" : "Room Info", "lobby_settings");
    if (ImGui::Button(label, ImVec2(130.0f, kFnRowH))) np.lobby_settings_open = 1;
    item_tooltip(tr(snap.am_host ? "Room address, match settings, and the mod plan"
                                 : "Room address and the settings the host chose"));
    if (model->mod_provider != nullptr) {
        x += 130.0f + kFnGap;
        ImGui::SetCursorScreenPos(ImVec2(x, row_top));
        fn_tr_label(label, sizeof label, snap.am_host ? "Mods" : "View Mods", "lobby_mods");
        if (ImGui::Button(label, ImVec2(130.0f, kFnRowH))) np.lobby_mods_open = 1;
        item_tooltip(tr(snap.am_host ? "Pick the mods everyone in this lobby will run"
                                     : "See the mods the host has enabled for this lobby"));
    }
    fn_lobby_play(model, theme, snap, origin, width, row_top);
}

void draw_netplay_footer(LauncherModel* model, const LauncherTheme& theme, ImVec2 origin, float width,
                         float row_top) {
    if (!np_live(model)) return;
    if (width >= kFnWideMin) {
        fn_netplay_wide(model, theme, origin, width, row_top);
    } else {
        fn_netplay_narrow(model, origin, row_top);
    }
}
