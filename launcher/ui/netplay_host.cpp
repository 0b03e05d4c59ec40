// Hosting a netplay lobby and automatch: the advertised address chosen from
// the client's candidates, the Host Lobby modal with its port search and
// player limits, the automatch queue list and the Match found popup.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_netplay_table.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_errors.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/netplay_widgets.h"
#include "launcher/ui/widgets.h"

namespace {

using korvane_launcher_ui::text_plain;

// The Host Lobby modal's own problem line; empty while the modal is closed.
char host_create_status[160] = "";


// Opens `title` centred on the frames its request is set.
bool nh_begin_modal(const char* title, bool request, float width) {
    if (request && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    if (!request) {  // cleared from elsewhere
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// The port text as typed: digits only, 1..65535; 0 otherwise.
int nh_port_number(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + (*c - '0');
        if (value > 65535) return 0;
    }
    return static_cast<int>(value);
}

bool nh_address_usable(const char* address) {
    return address[0] != '\0' && std::strcmp(address, "Unavailable") != 0 && std::strcmp(address, "Detecting...") != 0;
}

const char* nh_disc_text(const LauncherModel* m, const char* fallback) {
    return m->disc_info.message[0] != '\0' ? m->disc_info.message : fallback;
}

int nh_room_limit(const LauncherModel* m, bool lan) { return launcher_model_netplay_room_max_players(m, lan ? 1 : 0); }

void nh_clamp_players(LauncherModel* m) {
    const int room = nh_room_limit(m, m->np_host_lan != 0);
    m->np_max_players = std::min(std::clamp(m->np_max_players, 2, 8), std::max(2, room));
}

void nh_port_message(const LauncherModel* m, bool lan) {
    const char* port = m->netplay_state.host_port;
    if (lan) {
        std::snprintf(host_create_status, sizeof host_create_status,
                      "Port %s is already in use. Choose a different port for this LAN lobby.", port);
    } else {
        std::snprintf(host_create_status, sizeof host_create_status, "No free UDP port near %s. Try again.", port);
    }
}

// The lobby type row; true when it is shown.
bool nh_lobby_type_row(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    if (!np_yes(t, t->linked_lobby_supported)) return false;
    static const char* const kKinds[2] = {"Standard — 1 console, 2 players", "PSX-Link — 2 consoles, 4 players"};
    int type = t->lobby_type != nullptr ? t->lobby_type(t->user_data) : 0;
    text_plain(tr("Lobby Type"));
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", tr(kKinds[type == 1 ? 1 : 0]))) {
        for (int k = 0; k < 2; ++k) {
            if (ImGui::Selectable(tr(kKinds[k]), (type == 1 ? 1 : 0) == k)) {
                if (t->set_lobby_type != nullptr) t->set_lobby_type(t->user_data, k);
                type = t->lobby_type != nullptr ? t->lobby_type(t->user_data) : 0;
            }
        }
        ImGui::EndCombo();
    }
    if (type == 1) {
        ImGui::SameLine();
        text_plain(tr("P1/P2 on console A, P3/P4 on console B"));
    }
    m->np_max_players = type == 1 ? 4 : 2;
    return true;
}

void nh_max_players_row(LauncherModel* m, const LauncherTheme& th, bool type_row) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    const int room = nh_room_limit(m, m->np_host_lan != 0);
    const int online = nh_room_limit(m, false);
    const int top = std::min(8, room);
    m->np_max_players = std::min(std::clamp(m->np_max_players, 2, 8), room);
    text_plain(tr("Max Players"));
    const bool disabled = room <= 2 || type_row;
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->np_max_players);
    if (disabled) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= top; ++n) {
            std::snprintf(preview, sizeof preview, "%d", n);
            if (ImGui::Selectable(preview, n == m->np_max_players)) {
                m->np_max_players = n;
                if (t->set_max_players != nullptr) {
                    const int answer = t->set_max_players(t->user_data, n);
                    if (answer >= 0) m->np_rollback = answer != 0 ? 1 : 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    if (disabled) ImGui::EndDisabled();
    char note[128];
    if (m->np_host_lan != 0 && !type_row && top < online) {
        ImGui::SameLine();
        std::snprintf(note, sizeof note, tr("(LAN / Direct IP rooms are %d-player)"), top);
        text_colored(th.text_muted, note);
        std::snprintf(note, sizeof note, tr("Host online for up to %d players."), online);
        text_colored(th.text_muted, note);
    } else if (disabled) {
        ImGui::SameLine();
        const int type = t->lobby_type != nullptr ? t->lobby_type(t->user_data) : 0;
        const char* why = !type_row ? "(this game is 2-player)"
                          : type == 1 ? "(set by lobby type)"
                                      : "(one console seats 2)";
        text_colored(th.text_muted, tr(why));
    }
}

void nh_spectators_row(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    if (t->spectators_allowed == nullptr || t->set_spectators_allowed == nullptr || m->np_host_lan != 0) return;
    bool allowed = t->spectators_allowed(t->user_data) != 0;
    if (ImGui::Checkbox(tr("Allow Spectators"), &allowed)) t->set_spectators_allowed(t->user_data, allowed ? 1 : 0);
    ImGui::SameLine();
    char note[64];
    std::snprintf(note, sizeof note, tr("up to %d, on top of the players"), 4);
    text_plain(note);
}

void nh_connection_table(LauncherModel* m) {
    LauncherNetplayState& np = m->netplay_state;
    if (!ImGui::BeginTable("##host_lan_conn", 2)) return;
    ImGui::TableSetupColumn(tr("Advertised IP Address"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Port"), ImGuiTableColumnFlags_WidthFixed, 110.0f);
    ImGui::TableHeadersRow();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-1.0f);
    const int count = std::clamp(m->np_address_count, 0, 8);
    if (count < 2) {
        ImGui::InputText("##host_ip", np.host_address, sizeof np.host_address, ImGuiInputTextFlags_ReadOnly);
    } else if (ImGui::BeginCombo("##host_ip", np.host_address)) {
        for (int i = 0; i < count; ++i) {
            const NetplayHostAddress& a = m->np_addresses[i];
            char entry[140];
            if (a.label[0] != '\0') {
                std::snprintf(entry, sizeof entry, "%s (%s)", a.label, a.address);
            } else {
                std::snprintf(entry, sizeof entry, "%s", a.address);
            }
            ImGui::PushID(i);
            if (ImGui::Selectable(entry, std::strcmp(a.address, np.host_address) == 0)) {
                safe_copy(np.host_address, sizeof np.host_address, a.address);
                safe_copy(np.preferred_ip, sizeof np.preferred_ip, a.address);
                np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##host_port", np.host_port, sizeof np.host_port, ImGuiInputTextFlags_CharsDecimal);
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
}

}  // namespace

void np_refresh_host_ip(LauncherModel* model) {
    if (!np_live(model)) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    LauncherNetplayState& np = model->netplay_state;
    model->np_address_count = 0;
    std::memset(model->np_addresses, 0, sizeof model->np_addresses);
    if (t->host_address_get != nullptr) {
        for (int i = 0; i < 8; ++i) {
            NetplayHostAddress a{};
            if (np_read_host_address(t, i, &a) == 0) break;
            if (a.address[0] == '\0') continue;
            bool listed = false;
            for (int k = 0; k < model->np_address_count; ++k) {
                listed = listed || std::strcmp(model->np_addresses[k].address, a.address) == 0;
            }
            if (!listed) model->np_addresses[model->np_address_count++] = a;
        }
    }
    if (model->np_address_count == 0 && t->local_address != nullptr) {
        char local[64];
        np_read_local_address(t, local, sizeof local);
        if (local[0] != '\0') {
            NetplayHostAddress& a = model->np_addresses[model->np_address_count++];
            safe_copy(a.address, sizeof a.address, local);
            safe_copy(a.label, sizeof a.label, "Local network");
        }
    }
    if (model->np_address_count == 0) {
        safe_copy(np.host_address, sizeof np.host_address, "Unavailable");
        return;
    }
    const char* want = np.preferred_ip[0] != '\0' ? np.preferred_ip : np.host_address;
    int chosen = 0;
    for (int i = 0; i < model->np_address_count; ++i) {
        if (std::strcmp(model->np_addresses[i].address, want) == 0) {
            chosen = i;
            break;
        }
    }
    const char* address = model->np_addresses[chosen].address;
    safe_copy(np.host_address, sizeof np.host_address, address);
    safe_copy(np.preferred_ip, sizeof np.preferred_ip, address);
}

bool np_host_can_create(const LauncherModel* model) {
    if (model == nullptr) return false;
    const LauncherNetplayState& np = model->netplay_state;
    return nh_port_number(np.host_port) != 0 && nh_address_usable(np.host_address) &&
           launcher_model_netplay_disc_ok(model);
}

bool np_host_create_lobby(LauncherModel* m) {
    if (m == nullptr) return false;
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    LauncherNetplayState& np = m->netplay_state;
    if (np_live(m) && t->name_rejected != nullptr && np.room_name[0] != '\0' &&
        t->name_rejected(t->user_data, np.room_name) != 0) {
        safe_copy(m->np_lobby_name_error, sizeof m->np_lobby_name_error,
                  "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        safe_copy(host_create_status, sizeof host_create_status, nh_disc_text(m, "Disc TOC not valid for netplay."));
        return false;
    }
    if (!np_live(m) || t->create_lobby == nullptr) return false;
    const bool lan = m->np_host_lan != 0;
    if (!lan) np_connect_and_list(m);

    char endpoint[96];
    const char* address = np.host_address[0] != '\0' ? np.host_address : "127.0.0.1";
    const char* port_text = np.host_port[0] != '\0' ? np.host_port : "7777";
    const int written = std::snprintf(endpoint, sizeof endpoint, "%s:%s", address, port_text);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof endpoint) {
        nh_port_message(m, lan);  // a cut endpoint would name another host
        return false;
    }
    const int port = launcher_endpoint_port(endpoint);
    if (!lan) {
        const int free_port = launcher_udp_find_free_port(port, 32);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            nh_port_message(m, false);
            return false;
        }
    } else if (!launcher_udp_port_available(port)) {
        nh_port_message(m, true);
        return false;
    }

    const char* name = np.room_name[0] != '\0' ? np.room_name : "Netplay Lobby";
    nh_clamp_players(m);
    if (t->set_rollback_enabled != nullptr) t->set_rollback_enabled(t->user_data, m->np_rollback != 0 ? 1 : 0);
    if (t->set_input_prediction != nullptr) t->set_input_prediction(t->user_data, m->np_input_prediction);
    if (t->set_input_delay != nullptr) t->set_input_delay(t->user_data, m->np_input_delay);
    const int result =
        t->create_lobby(t->user_data, name, endpoint, m->np_host_password, &m->settings, lan ? 1 : 0, m->np_max_players);
    if (result == -4) {
        nh_port_message(m, lan);
        return false;
    }
    if (result != 0) {
        safe_copy(host_create_status, sizeof host_create_status, "Could not create lobby.");
        return false;
    }
    const char* colon = std::strrchr(endpoint, ':');
    safe_copy(np.host_port, sizeof np.host_port, colon != nullptr ? colon + 1 : endpoint);
    safe_copy(m->np_lobby_endpoint, sizeof m->np_lobby_endpoint, endpoint);
    safe_copy(np.preferred_ip, sizeof np.preferred_ip, np.host_address);
    np_save_network_settings(m);
    np.room_players = m->np_max_players;
    host_create_status[0] = '\0';
    m->np_lan_lobby = lan || t->is_connected == nullptr || t->is_connected(t->user_data) == 0 ? 1 : 0;
    m->np_host_lobby_request = 0;
    return true;
}

const char* np_host_create_status() { return host_create_status; }

void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    LauncherNetplayState& np = model->netplay_state;
    if (!nh_begin_modal("Host Lobby", model->np_host_lobby_request != 0, 520.0f)) {
        host_create_status[0] = '\0';
        return;
    }
    text_colored(th.text_muted, tr("Lobby name"));
    ImGui::SetNextItemWidth(430.0f);
    if (ImGui::InputText("##host_lobby_name", np.room_name, sizeof np.room_name)) model->np_lobby_name_error[0] = '\0';
    if (model->np_lobby_name_error[0] != '\0') text_colored(th.warn, tr(model->np_lobby_name_error), 430.0f);

    const bool type_row = np_live(model) && nh_lobby_type_row(model);
    if (np_live(model)) {
        nh_max_players_row(model, th, type_row);
        nh_spectators_row(model);
    }
    nh_connection_table(model);
    text_plain(tr("Password (optional)"));
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", model->np_host_password, sizeof model->np_host_password,
                     ImGuiInputTextFlags_Password);

    bool close = false;
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        model->np_host_lobby_request = 0;
        host_create_status[0] = '\0';
        close = true;
    }
    ImGui::SameLine();
    const bool can_create = np_host_can_create(model);
    if (!can_create) ImGui::BeginDisabled();
    const bool create = ImGui::Button(tr("Create Lobby"), ImVec2(150.0f, 0.0f));
    if (!can_create) ImGui::EndDisabled();
    if (!launcher_model_netplay_disc_ok(model)) {
        item_tooltip(tr(nh_disc_text(model, "Mount the supported .cue dump for netplay.")));
    }
    if (create && can_create && np_host_create_lobby(model)) close = true;
    if (host_create_status[0] != '\0') text_colored(th.warn, tr(host_create_status), 500.0f);
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void np_automatch_queue(LauncherModel* model, const char* queue_id) {
    if (!np_live(model) || model->netplay->join_queue == nullptr) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (t->join_queue(t->user_data, queue_id != nullptr ? queue_id : "") != 0) {
        const char* why = t->matchmaking_message != nullptr ? np_text(t->matchmaking_message(t->user_data)) : "";
        np_set_status(model, why[0] != '\0' ? why : "Could not join the automatch queue.");
        return;
    }
    np_set_status(model, "");
}

namespace {

void nh_queue_list(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 480.0f);
    text_plain(tr("Pick a queue. The server owns these settings for the whole match -- both players agreed to them "
                  "by queueing here, so neither side can change them once a pair is found."));
    ImGui::PopTextWrapPos();
    const int count = t->queue_count != nullptr ? t->queue_count(t->user_data) : 0;
    for (int i = 0; i < count; ++i) {
        NetplayQueue q{};
        if (np_read_queue(t, i, &q) == 0) continue;
        ImGui::PushID(i);
        if (ImGui::Button(q.label[0] != '\0' ? q.label : q.id, ImVec2(280.0f, 34.0f))) {
            np_automatch_queue(m, q.id);
            m->np_automatch_request = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
        if (q.description[0] != '\0') text_colored(th.text_muted, tr(q.description));
        if (q.release[0] != '\0') {
            char line[96];
            std::snprintf(line, sizeof line, tr("Release %s"), q.release);
            text_colored(th.text_muted, line);
        }
    }
    if (count <= 0) text_colored(th.warn, tr("This server has no automatch queues."));
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->np_automatch_request = 0;
        ImGui::CloseCurrentPopup();
    }
}

void nh_match_found(LauncherModel* m, const LauncherTheme& th, int state) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    NetplayOpponent o{};
    const bool known = t->opponent_get != nullptr && np_read_opponent(t, &o) != 0;
    char line[160];
    if (known) {
        np_draw_country_flag(&th, o.country);
        ImGui::SameLine();
        text_plain(o.name[0] != '\0' ? o.name : tr("Opponent"));
        if (o.handle[0] != '\0') {
            std::snprintf(line, sizeof line, tr("@%s"), o.handle);
            text_colored(th.text_muted, line);
        }
        if (o.queue[0] != '\0') {
            std::snprintf(line, sizeof line, tr("Queue: %s"), o.queue);
            text_plain(line);
        }
        if (o.latency_ms < 0) {
            text_plain(tr("Estimated latency: unknown"));
        } else {
            std::snprintf(line, sizeof line, tr("Estimated latency: ~%d ms"), o.latency_ms);
            text_plain(line);
        }
    } else {
        text_plain(tr("An opponent is ready."));
    }
    if (state == 3) {
        std::snprintf(line, sizeof line, tr("Waiting for %s to accept..."),
                      known && o.name[0] != '\0' ? o.name : tr("the other player"));
        text_colored(th.accent2, line);
        text_plain(tr("If they decline you go back to the front of the queue, not the back."));
        return;
    }
    if (known) {
        std::snprintf(line, sizeof line, tr("Auto-declines in %ds"), o.seconds_left);
        text_colored(o.seconds_left > 5 ? th.text : th.warn, line);
    }
    if (ImGui::Button(tr("Accept"), ImVec2(140.0f, 34.0f)) && t->answer_match != nullptr) {
        t->answer_match(t->user_data, 1);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Decline"), ImVec2(140.0f, 34.0f)) && t->answer_match != nullptr) {
        t->answer_match(t->user_data, 0);
    }
    text_plain(tr("Declining or letting this lapse puts you on a short queue cooldown."));
}

}  // namespace

void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme) {
    if (!np_live(model) || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (nh_begin_modal("Automatch", model->np_automatch_request != 0, 0.0f)) {
        nh_queue_list(model, th);
        ImGui::EndPopup();
    }
    const int state = t->match_state != nullptr ? t->match_state(t->user_data) : 0;
    const bool offer = state == 2 || state == 3;
    if (offer && model->np_match_found_opened == 0) {
        ImGui::OpenPopup("Match found");
        model->np_match_found_opened = 1;
    }
    if (!offer) model->np_match_found_opened = 0;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (offer) {
            nh_match_found(model, th, state);
        } else {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void np_host_lobby_action(LauncherModel* model) {
    if (!np_live(model)) return;
    if (!launcher_model_netplay_disc_ok(model)) {
        np_set_status(model, nh_disc_text(model, "Mount the supported .cue dump before hosting."));
        return;
    }
    const char* name = np_effective_name(model);
    if (name == nullptr || name[0] == '\0') {
        np_open_name_modal(model);
        return;
    }
    LauncherNetplayState& np = model->netplay_state;
    if (np.room_name[0] == '\0') std::snprintf(np.room_name, sizeof np.room_name, "%.55s's Lobby", name);
    model->np_host_password[0] = '\0';
    if (model->np_mode == 1) {
        model->np_host_lan = 1;
    } else {
        model->np_host_lan = 0;
        np_connect_and_list(model);
    }
    np_refresh_host_ip(model);
    model->np_host_lobby_request = 1;
}

void np_automatch_action(LauncherModel* model) {
    if (!np_live(model)) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    const int queues = t->queue_count != nullptr ? t->queue_count(t->user_data) : 0;
    if (queues > 1) {
        model->np_automatch_request = 1;
    } else {
        np_automatch_queue(model, "");
    }
}
