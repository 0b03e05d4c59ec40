// The lobby browser: the lobbies the netplay client lists (found on the
// local network, or from the lobby server with its players online and its
// chat), joining one, the block list kept current on the client, and the
// network settings file read on the first visit of the run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_network_settings.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/core/recomp_moderation.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_errors.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/netplay_widgets.h"
#include "launcher/ui/widgets.h"
#include "src/platform/log.h"

namespace {

using korvane_launcher_ui::text_plain;

// The block list's buffer: every blocked id with its separator.
constexpr std::size_t kBlockListSize = 10496;

bool network_settings_loaded = false;
bool s_was_connected = false;
char s_last[kBlockListSize] = "";


bool nb_starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The settings file's values, then the client told what they mean. A run
// without the file starts it, so the lobby server address the client
// reported is remembered.
void nb_load_network_settings(LauncherModel* m) {
    const bool found = np_load_network_settings_file(m, nullptr);
    if (np_live(m)) {
        const RecompLauncherCNetplayCallbacks* t = m->netplay;
        if (t->set_server_url != nullptr && m->netplay_state.server[0] != '\0') {
            t->set_server_url(t->user_data, m->netplay_state.server);
        }
        if (t->enable_on_browse_b != nullptr) t->enable_on_browse_b(t->user_data, 1);
        if (t->enable_on_browse_a != nullptr) t->enable_on_browse_a(t->user_data, 1);
    }
    np_refresh_host_ip(m);
    if (!found) np_save_network_settings(m);
}

// One lobby row; true when the player asked to join it.
bool nb_lobby_row(LauncherModel* m, const LauncherTheme& th, int index, const NetplayLobbyInfo& lobby) {
    LauncherNetplayState& np = m->netplay_state;
    bool join = false;
    ImGui::TableNextRow(0, 32.0f);
    ImGui::TableSetColumnIndex(0);
    ImGui::PushID(index);
    const bool selected = np.selected_room == index;
    if (ImGui::Selectable("##lobby_row", selected,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                              ImGuiSelectableFlags_AllowDoubleClick,
                          ImVec2(0.0f, 32.0f))) {
        np.selected_room = index;
        np_set_status(m, "");
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) join = true;
    }
    ImGui::SameLine(0.0f, 0.0f);
    np_draw_country_flag(&th, lobby.country);
    ImGui::SameLine();
    char label[96];
    const char* name = lobby.name[0] != '\0' ? lobby.name : tr("Unnamed lobby");
    const char* tags = lobby.kind == 1 ? (lobby.locked != 0 ? "  [PSX-Link] [locked]" : "  [PSX-Link]")
                                       : (lobby.locked != 0 ? "  [locked]" : "");
    safe_copy(label, sizeof label, (std::string(name) + tags).c_str());
    char shown[192];
    emoji_display(label, shown, sizeof shown);
    text_plain(shown);

    char cell[48];
    ImGui::TableSetColumnIndex(1);
    std::snprintf(cell, sizeof cell, tr("%d/%d"), lobby.players, lobby.max_players);
    text_plain(cell);
    ImGui::TableSetColumnIndex(2);
    if (lobby.spectators_allowed != 0 && lobby.max_spectators > 0) {
        std::snprintf(cell, sizeof cell, tr("%d/%d"), lobby.spectators, lobby.max_spectators);
        text_plain(cell);
    } else {
        text_colored(th.text_muted, tr("No"));
    }
    ImGui::TableSetColumnIndex(3);
    if (lobby.latency_ms < 0) {
        text_colored(th.text_muted, "—");
    } else if (lobby.latency_estimated != 0) {
        std::snprintf(cell, sizeof cell, tr("~%d ms"), lobby.latency_ms);
        text_colored(th.text_muted, cell);
    } else {
        std::snprintf(cell, sizeof cell, tr("%d ms"), lobby.latency_ms);
        text_plain(cell);
    }
    ImGui::TableSetColumnIndex(4);
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    if (!disc_ok) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Join"), ImVec2(64.0f, 24.0f))) {
        np.selected_room = index;
        np_set_status(m, "");
        join = true;
    }
    if (!disc_ok) ImGui::EndDisabled();
    // A disabled Join says what the game copy lacks.
    const char* disc =
        m->disc_info.message[0] != '\0' ? m->disc_info.message : "Mount the supported .cue dump before joining.";
    if (!disc_ok) item_tooltip(tr(disc));
    ImGui::PopID();
    if (join && !disc_ok) {
        np_set_status(m, disc);
        join = false;
    }
    return join;
}

void nb_lobby_table(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    const int count = t->lobby_count != nullptr ? std::max(0, t->lobby_count(t->user_data)) : 0;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82.0f);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80.0f);
        ImGui::TableHeadersRow();
        bool join = false;
        int shown = 0;
        for (int i = 0; i < count; ++i) {
            NetplayLobbyInfo lobby;
            if (np_read_lobby(t, i, &lobby) == 0) continue;
            ++shown;
            if (nb_lobby_row(m, th, i, lobby)) join = true;
        }
        if (shown == 0) {
            ImGui::TableNextRow(0, 32.0f);
            ImGui::TableSetColumnIndex(0);
            text_colored(th.text_muted, tr("No lobbies yet - host one."));
        }
        ImGui::EndTable();
        if (join) np_join_selected(m);
    }
    ImGui::PopStyleVar();
}

void nb_players_panel(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    const int count = std::max(0, t->online_player_count(t->user_data));
    text_colored(th.accent2, tr("PLAYERS ONLINE"));
    ImGui::SameLine();
    char number[24];
    std::snprintf(number, sizeof number, tr("%d"), count);
    text_colored(th.text_muted, number);
    item_tooltip(tr("Players on the lobby server for this game."));
    if (count == 0) {
        text_colored(th.text_muted, tr("Nobody else is online for this game."));
        return;
    }
    if (!ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) return;
    ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
    for (int i = 0; i < count; ++i) {
        NetplayOnlinePlayer player;
        if (np_read_online_player(t, i, &player) == 0) continue;
        if (player.is_self == 0 && recomp_moderation_is_blocked(player.account_id)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 26.0f);
        ImGui::TableSetColumnIndex(0);
        np_draw_country_flag(&th, player.country);
        ImGui::SameLine();
        char name[96];
        emoji_display(player.name[0] != '\0' ? player.name : tr("Player"), name, sizeof name);
        if (player.is_self != 0) {
            text_colored(th.accent2, tr(name));
            ImGui::SameLine();
            text_colored(th.text_muted, tr("(you)"));
        } else {
            text_plain(name);
            np_player_menu(m, &th, player.account_id, player.name, nullptr);
            if (recomp_moderation_is_ignored(player.account_id)) {
                ImGui::SameLine();
                text_colored(th.text_muted, tr("(ignored)"));
            }
        }
        ImGui::TableSetColumnIndex(1);
        if (player.in_lobby != 0) {
            if (player.hosting != 0) {
                text_colored(th.good, tr("Hosting"));
            } else {
                text_colored(th.text, tr("In lobby"));
            }
            if (player.lobby_name[0] != '\0') {
                char lobby[128];
                emoji_display(player.lobby_name, lobby, sizeof lobby);
                item_tooltip(tr(lobby));
            }
        } else {
            text_colored(th.text_muted, tr("Browsing"));
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void nb_server_chat(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    LauncherNetplayState& np = m->netplay_state;
    const ChatPanelIo io{t->user_data, t->server_chat_send, t->server_chat_count, t->server_chat_get};
    bool focus = np.server_chat_focus != 0;
    draw_chat_panel(m, &th, io, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this — no history, only what is said while you are here.",
                    "Message everyone playing this game…", "Server chat is not available right now.",
                    np.server_chat_input, &np.server_chat_sequence, &focus);
    np.server_chat_focus = focus ? 1 : 0;
}

}  // namespace

void np_browser_reset_run_state() {
    network_settings_loaded = false;
    s_was_connected = false;
    s_last[0] = '\0';
}

void np_save_network_settings(LauncherModel* model) {
    if (model == nullptr) return;
    std::string error;
    if (!np_write_network_settings_file(model, nullptr, &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLyx, korvane::platform::LogLevel::kError,
                                    "could not write %s: %s\n", kNpNetworkSettingsPath, error.c_str());
    }
}

void np_connect_and_list(LauncherModel* model) {
    if (!np_live(model)) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    LauncherNetplayState& np = model->netplay_state;
    if (t->set_player_name != nullptr && model->settings.netplay_name[0] != '\0') {
        t->set_player_name(t->user_data, model->settings.netplay_name);
    }
    if (np_yes(t, t->is_connected)) {
        if (t->refresh_lobbies != nullptr) t->refresh_lobbies(t->user_data);
        np.netplay_lobby_requested = 1;
        return;
    }
    if (t->connect != nullptr && !np_yes(t, t->is_connecting)) t->connect(t->user_data);
    if (t->refresh_lobbies != nullptr) t->refresh_lobbies(t->user_data);
    np.netplay_lobby_requested = 1;
    np_set_status(model, "Connecting to lobby server…");
}

void np_join_selected(LauncherModel* model) {
    if (!np_live(model)) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    LauncherNetplayState& np = model->netplay_state;
    if (np.selected_room < 0) {
        np_set_status(model, "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyInfo lobby;
    if (t->lobby_get == nullptr || np_read_lobby(t, np.selected_room, &lobby) == 0) {
        np_set_status(model, "Selected lobby is no longer available.");
        return;
    }
    if (lobby.locked != 0) {
        np.join_password[0] = '\0';
        np.join_error[0] = '\0';
        safe_copy(np.join_lobby_id, sizeof np.join_lobby_id, lobby.id);
        np.join_lobby_open = 1;
        return;
    }
    if (t->join_lobby == nullptr) return;
    int result = 0;
    if (!np_join_lobby(model, lobby, "", &result)) {
        np_set_status(model, "No free UDP port near 7778. Try again.");
    } else if (result == -3) {
        np_set_status(model, "No LAN/Direct IP lobby at that address. If the host is online, join from the server "
                             "list.");
    } else if (result != 0) {
        np_set_status(model, "Could not join lobby.");
    }
}

bool np_join_lobby(LauncherModel* model, const NetplayLobbyInfo& lobby, const char* password, int* result) {
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    char bind[32];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) return false;
    *result = t->join_lobby(t->user_data, &lobby, password, bind);
    if (*result != 0) return true;
    // A lobby reached without the lobby server is "lan:" and its host's
    // address: the room runs without the server and shows that address.
    const bool lan = nb_starts_with(lobby.id, "lan:");
    model->np_lan_lobby = lan ? 1 : 0;
    safe_copy(model->np_lobby_endpoint, sizeof model->np_lobby_endpoint, lan ? lobby.id + 4 : "");
    model->netplay_state.room_players =
        lobby.max_players > 1 ? lobby.max_players : launcher_model_netplay_room_max_players(model, lan ? 1 : 0);
    return true;
}

void np_push_blocks(LauncherModel* model) {
    if (!np_live(model) || model->netplay->set_blocked_accounts == nullptr) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (!np_yes(t, t->is_connected)) {
        s_was_connected = false;
        return;
    }
    char list[kBlockListSize];
    recomp_moderation_blocked_list(list, sizeof list);
    if (s_was_connected && std::strcmp(list, s_last) == 0) return;
    t->set_blocked_accounts(t->user_data, list);
    safe_copy(s_last, sizeof s_last, list);
    s_was_connected = true;
}

void draw_netplay(LauncherModel* model, const LauncherTheme* theme) {
    if (!np_live(model) || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    LauncherNetplayState& np = model->netplay_state;
    const bool online = model->np_mode == 2;
    if (online && (t->signin_state == nullptr || t->signin_state(t->user_data) != 2)) {
        launcher_model_set_view(model, LAUNCHER_VIEW_NETPLAY_NEXT);
        return;
    }
    np_display_size_chooser(model);
    if (!network_settings_loaded) {
        network_settings_loaded = true;
        nb_load_network_settings(model);
    }
    if (np_effective_name(model)[0] == '\0' && model->np_name_modal_request == 0 &&
        model->np_name_modal_offered == 0) {
        model->np_name_modal_offered = 1;
        model->np_name_edit[0] = '\0';
        model->np_name_error[0] = '\0';
        model->np_name_modal_request = 1;
    }
    if (np.netplay_lobby_requested == 0) {
        if (online) {
            np_connect_and_list(model);
        } else {
            if (t->set_browse_mode != nullptr) t->set_browse_mode(t->user_data, 1);
            if (t->refresh_lobbies != nullptr) t->refresh_lobbies(t->user_data);
            np.netplay_lobby_requested = 1;
            np_set_status(model, "");
        }
        np.selected_room = -1;
    }
    if (t->poll != nullptr) t->poll(t->user_data);
    np_ingest_last_error(model, t);
    if (np_yes(t, t->launch_pending)) np_try_launch(model);

    const bool connected = np_yes(t, t->is_connected);
    if (nb_starts_with(model->np_status, "Connecting")) {
        if (connected) {
            np_set_status(model, "");
        } else if (!np_yes(t, t->is_connecting) && np.netplay_lobby_requested != 0) {
            np_set_status(model, "Could not reach lobby server.");
        }
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    float list_w = avail.x;
    float list_h = avail.y;
    const bool players = online && t->online_player_count != nullptr && t->online_player_get != nullptr &&
                         avail.x >= 880.0f;
    if (players) list_w -= 300.0f + 20.0f;
    const bool chat = online && t->server_chat_send != nullptr && t->server_chat_count != nullptr &&
                      t->server_chat_get != nullptr && connected && avail.y > 430.0f;
    if (chat) list_h = avail.y - 230.0f - std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y) - 2.0f;
    const float top_h = chat ? list_h : 0.0f;

    if (korvane_launcher_ui::begin_child_bordered("netplay_lobbies", ImVec2(list_w, top_h))) {
        text_colored(th.accent2, tr("LOBBIES"));
        if (model->np_status[0] != '\0') text_colored(th.warn, tr(model->np_status));
        np_push_blocks(model);
        if (t->set_browse_mode != nullptr) t->set_browse_mode(t->user_data, online ? 2 : 1);
        nb_lobby_table(model, th);
    }
    ImGui::EndChild();
    if (players) {
        ImGui::SameLine(0.0f, 20.0f);
        if (korvane_launcher_ui::begin_child_bordered("netplay_online", ImVec2(300.0f, top_h))) {
            nb_players_panel(model, th);
        }
        ImGui::EndChild();
    }
    if (chat) {
        if (korvane_launcher_ui::begin_child_bordered("netplay_server_chat", ImVec2(0.0f, 230.0f))) {
            nb_server_chat(model, th);
        }
        ImGui::EndChild();
    }
}
