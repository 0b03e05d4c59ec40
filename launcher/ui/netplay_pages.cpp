// The netplay lobby room: the seat tables, the room chat and the popups of
// a joined or hosted lobby, drawn from one snapshot of the client per frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_errors.h"
#include "launcher/ui/netplay_lobby.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/netplay_widgets.h"
#include "launcher/ui/widgets.h"

namespace {

double s_swap_decline_until = 0.0;
bool s_lobby_rom_dismissed = false;

constexpr double kDeclineSeconds = 30.0;
constexpr const char* kMemberPayload = "NETPLAY_MEMBER_SLOT";

// Appends `item` to the ", "-joined list in `out`, cut to its size.
void nl_join(char* out, std::size_t size, const char* item) {
    std::string joined = out;
    if (!joined.empty()) joined += ", ";
    joined += item;
    safe_copy(out, size, joined.c_str());
}

// The member of `seat` among the views, or null.
const NetplayMember* nl_find(const LobbySeatView* views, int view_count, int seat, const LobbySeatView** in_view,
                             int* row) {
    for (int v = 0; v < view_count; ++v) {
        const LobbySeatView& view = views[v];
        if (seat < view.first_seat || seat >= view.first_seat + view.count) continue;
        const int i = seat - view.first_seat;
        if (in_view != nullptr) *in_view = &view;
        if (row != nullptr) *row = i;
        return view.present[i] ? &view.members[i] : nullptr;
    }
    if (in_view != nullptr) *in_view = nullptr;
    return nullptr;
}

// The number a row shows after its prefix.
int nl_row_number(const LobbySeatView& view, int row) { return (view.spectator ? row : view.first_seat + row) + 1; }

bool nl_host_at(const LobbySeatView* views, int view_count, int seat) {
    const NetplayMember* m = nl_find(views, view_count, seat, nullptr, nullptr);
    return m != nullptr && m->is_host != 0;
}

}  // namespace

void np_open_room_popup(const char* id) {
    if (ImGui::IsPopupOpen(id) || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
    ImGui::OpenPopup(id);
}

void np_lobby_reset_run_state() {
    s_swap_decline_until = 0.0;
    s_lobby_rom_dismissed = false;
}

void lobby_pick_game_rom(LauncherModel* model) {
    const char* noun = model->media_noun != nullptr && model->media_noun[0] != '\0' ? model->media_noun : "ROM";
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", noun);
    const char* const* patterns = nullptr;
    int count = 0;
    const char* label = nullptr;
    if (model->rom_patterns != nullptr && model->rom_pattern_count > 0) {
        patterns = model->rom_patterns;
        count = model->rom_pattern_count;
        label = model->rom_filter_label;
    } else if (model->profile != nullptr && model->profile->rom_patterns != nullptr) {
        patterns = model->profile->rom_patterns;
        count = model->profile->rom_pattern_count;
        label = model->profile->rom_filter_label;
    }
    request_rom_picker(model, title, patterns, count, label, false);
}

void np_lobby_snapshot(LauncherModel* model, const RecompLauncherCNetplayCallbacks* t, LobbySnapshot* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    out->room_size = 2;
    if (model == nullptr || t == nullptr) return;
    void* u = t->user_data;
    out->am_host = t->is_host != nullptr && t->is_host(u) != 0;
    const int count = t->member_count != nullptr ? t->member_count(u) : 0;

    int size = t->room_size != nullptr ? t->room_size(u) : 0;
    if (size > 1) {
        model->netplay_state.room_players = size;
    } else if (model->netplay_state.room_players > 0) {
        size = model->netplay_state.room_players;
    } else {
        size = launcher_model_netplay_room_max_players(model, model->np_lan_lobby);
    }
    out->room_size = size <= 1 ? 2 : (size > kLobbySeats ? kLobbySeats : size);

    if (t->spectators_enabled != nullptr && t->spectators_enabled(u) != 0) {
        int slots = t->spectator_slots != nullptr ? t->spectator_slots(u) : 0;
        out->spectator_slots = slots < 0 ? 0 : (slots > kLobbySpectators ? kLobbySpectators : slots);
        out->spectator_base = t->spectator_base != nullptr ? t->spectator_base(u, 0) : 0;
        if (out->spectator_base <= 0) out->spectator_slots = 0;
    }

    for (int i = 0; i < count && t->member_get != nullptr; ++i) {
        NetplayMember m;
        np_read_member(t, i, &m);
        if (m.spectator != 0) {
            const int s = m.seat - out->spectator_base;
            if (s >= 0 && s < out->spectator_slots) {
                out->spectators[s] = m;
                out->spectator_present[s] = m.name[0] != '\0';
            }
        } else if (m.seat >= 0 && m.seat < kLobbySeats) {
            out->seats[m.seat] = m;
            out->seat_present[m.seat] = m.name[0] != '\0';
        }
    }

    for (int s = 0; s < out->room_size; ++s) {
        if (!out->seat_present[s]) continue;
        ++out->seated;
        const NetplayMember& m = out->seats[s];
        if (m.is_host != 0) continue;
        if (m.mods_known != 0 && m.is_self == 0 && m.missing_mods <= 0 && m.missing_files > 0) {
            const std::string labels = lobby_files_labels(model, m.files);
            std::string text = out->files_missing_text;
            text += text.empty() ? "" : ", ";
            text += m.name;
            text += " (" + labels + ")";
            safe_copy(out->files_missing_text, sizeof out->files_missing_text, text.c_str());
            ++out->files_missing_count;
        }
        const bool ready = m.ready != 0 && (m.mods_known == 0 || m.missing_mods <= 0);
        if (!ready) {
            nl_join(out->not_ready_names, sizeof out->not_ready_names, m.name);
            ++out->not_ready_count;
        }
    }

    for (const LobbyMissingFile& f : lobby_local_missing_files(model)) {
        nl_join(out->local_missing_names, sizeof out->local_missing_names, np_text(f.resource.label));
        ++out->local_missing_count;
    }
    out->local_not_ready = !launcher_model_can_launch(model);
    if (out->room_size > 3) {
        out->linked_consoles = t->lobby_type != nullptr
                                   ? t->lobby_type(u) == 1
                                   : t->linked_lobby_supported != nullptr && t->linked_lobby_supported(u) != 0;
    }
}

bool np_lobby_payload_seat(const LobbySnapshot& snap, const void* data, int size, int* seat) {
    if (data == nullptr || size != 4) return false;
    int value = 0;
    std::memcpy(&value, data, 4);
    const bool player = value >= 0 && value < snap.room_size;
    const bool spectator = snap.spectator_slots > 0 && value >= snap.spectator_base &&
                           value < snap.spectator_base + snap.spectator_slots;
    if (!player && !spectator) return false;
    if (seat != nullptr) *seat = value;
    return true;
}

void np_lobby_drop(LauncherModel* model, const RecompLauncherCNetplayCallbacks* t, const LobbySnapshot& snap,
                   const LobbySeatView* views, int view_count, int from, int to) {
    if (model == nullptr || t == nullptr || from == to) return;
    void* u = t->user_data;
    const LobbySeatView* from_view = nullptr;
    const NetplayMember* mover = nl_find(views, view_count, from, &from_view, nullptr);
    const LobbySeatView* to_view = nullptr;
    int to_row = 0;
    const NetplayMember* occupant = nl_find(views, view_count, to, &to_view, &to_row);
    if (mover == nullptr || to_view == nullptr) return;
    const char* prefix = tr(to_view->prefix);
    const int number = nl_row_number(*to_view, to_row);
    char text[256];

    if (mover->is_self == 0) {
        if (!snap.am_host || t->move_member == nullptr) return;
        if (t->move_member(u, from, to) != 0) {
            std::snprintf(text, sizeof text, tr("Could not move %s to %s%d."), mover->name, prefix, number);
            np_set_status(model, text);
        }
        return;
    }

    const bool host_to_spectators = (snap.am_host && to_view->spectator) ||
                                    (from_view->spectator && nl_host_at(views, view_count, to));
    if (host_to_spectators && (t->host_may_spectate == nullptr || t->host_may_spectate(u) == 0)) {
        np_set_status(model, tr("This room cannot run the match with the host in the spectator table."));
        return;
    }
    if (snap.am_host && (to_view->spectator || from_view->spectator) && t->move_member != nullptr) {
        if (t->move_member(u, from, to) != 0) {
            std::snprintf(text, sizeof text, tr("Could not move %s to %s%d."), mover->name, prefix, number);
            np_set_status(model, text);
        }
        return;
    }
    if (occupant != nullptr) {
        if (t->request_swap == nullptr) {
            std::snprintf(text, sizeof text, tr("%s%d is taken."), prefix, number);
            np_set_status(model, text);
        } else if (t->request_swap(u, to) != 0) {
            std::snprintf(text, sizeof text, tr("Could not ask %s to swap seats."), occupant->name);
            np_set_status(model, text);
        }
        return;
    }
    if (t->request_seat == nullptr || t->request_seat(u, to) != 0) {
        std::snprintf(text, sizeof text, tr("Could not move to %s%d (seat refused by the host)."), prefix, number);
        np_set_status(model, text);
    }
}

const char* np_lobby_bios_note(const LobbySnapshot& snap, bool* warn) {
    const NetplayMember* host = nullptr;
    bool all_dump = true;
    for (int s = 0; s < snap.room_size; ++s) {
        if (!snap.seat_present[s]) continue;
        const NetplayMember& m = snap.seats[s];
        if (m.is_host != 0) host = &m;
        if (m.bios_known == 0 || m.has_bios_dump == 0) all_dump = false;
    }
    if (host == nullptr) return nullptr;
    if (warn != nullptr) *warn = false;
    if (host->uses_open_bios != 0 || host->bios_known == 0)
        return "Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible with "
               "SCPH1001 and OpenBIOS sessions";
    if (all_dump)
        return "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are not cross "
               "compatible with SCPH1001 and OpenBIOS sessions";
    if (warn != nullptr) *warn = true;
    return "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save states are "
           "not cross compatible with SCPH1001 and OpenBIOS sessions";
}

void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count,
                         const LobbySnapshot& snap, float line_height) {
    const LauncherTheme& th = *theme;
    void* u = t->user_data;
    const int seat = view.first_seat + row;
    const bool taken = view.present[row];
    const NetplayMember& m = view.members[row];
    const bool self = taken && m.is_self != 0;
    const int number = nl_row_number(view, row);
    char text[160];
    ImGui::PushID(seat);
    ImGui::TableNextRow(0, line_height);

    ImGui::TableSetColumnIndex(0);
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const bool may_drag = taken && ((!self && snap.am_host && t->move_member != nullptr) ||
                                    (self && ((snap.am_host && t->move_member != nullptr) ||
                                              t->request_seat != nullptr || t->request_swap != nullptr)));
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(30, line_height));
    {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImU32 colour = ImGui::GetColorU32(theme_vec4(may_drag ? th.text : th.text_muted));
        for (int i = -1; i <= 1; ++i) {
            const float y = row_min.y + line_height * 0.5f + static_cast<float>(i) * 5.0f;
            draw->AddLine(ImVec2(row_min.x + 8, y), ImVec2(row_min.x + 22, y), colour, 2.0f);
        }
    }
    if (may_drag && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        ImGui::SetDragDropPayload(kMemberPayload, &seat, sizeof seat);
        std::snprintf(text, sizeof text, tr("%s%d"), tr(view.prefix), number);
        ImGui::TextUnformatted(text);
        ImGui::SameLine();
        ImGui::TextUnformatted(m.name);
        ImGui::SameLine();
        text_colored(th.good, tr(m.is_host != 0 ? "Host" : (view.spectator ? "Watching" : "Connected")));
        ImGui::EndDragDropSource();
    }

    ImGui::TableSetColumnIndex(1);
    std::snprintf(text, sizeof text, tr("%s%d"), tr(view.prefix), number);
    ImGui::TextUnformatted(text);

    ImGui::TableSetColumnIndex(2);
    if (taken) {
        np_draw_country_flag(theme, m.country);
        ImGui::TextUnformatted(m.name);
        if (!self) np_player_menu(model, theme, m.account_id, m.name, nullptr);
        if (!view.spectator && seat == 1 && t->set_local_memcard != nullptr && np_local_memcard_has_card(model) >= 0) {
            ImGui::SameLine();
            draw_lobby_p2_card_button(model, theme, t, m, snap.am_host);
        }
    } else {
        text_colored(th.text_muted, tr(view.spectator ? "Open seat" : "Open slot"));
    }

    ImGui::TableSetColumnIndex(3);
    if (!taken) {
        text_colored(th.text_muted, tr("Waiting"));
    } else if (m.is_host != 0) {
        text_colored(th.good, tr("Host"));
    } else if (view.spectator) {
        ImGui::TextUnformatted(tr("Watching"));
        item_tooltip(tr("Runs the match in sync. Its controllers do not reach the game."));
    } else if (m.mods_known != 0 && m.missing_mods > 0) {
        text_colored(th.warn, tr("Needs mods"));
    } else if (m.mods_known != 0 && m.missing_files > 0) {
        text_colored(th.warn, tr("Needs files"));
        std::snprintf(text, sizeof text, tr("Has to select: %s"), lobby_files_labels(model, m.files).c_str());
        item_tooltip(text);
    } else if (m.ready != 0) {
        text_colored(th.good, tr("Connected"));
    } else {
        text_colored(th.warn, tr("Not ready"));
        item_tooltip(tr("Has not selected their copy of the game yet."));
    }
    if (taken && m.bios_known != 0) {
        std::snprintf(text, sizeof text, "BIOS: %s%s", m.uses_open_bios != 0 ? "OpenBIOS" : "SCPH-1001",
                      m.has_bios_dump != 0 ? "" : " (no SCPH dump)");
        item_tooltip(text);
    }

    ImGui::TableSetColumnIndex(4);
    if (!taken || self || m.latency_ms < 0) {
        text_colored(th.text_muted, "—");
    } else {
        std::snprintf(text, sizeof text, tr("%d ms"), m.latency_ms);
        ImGui::TextUnformatted(text);
    }

    ImGui::TableSetColumnIndex(5);
    if (taken && snap.am_host && !self && m.is_host == 0 && t->kick_member != nullptr) {
        if (ImGui::Button("🥾##kick", ImVec2(34, 34))) t->kick_member(u, seat);
        item_tooltip(tr("Kick player"));
    } else {
        ImGui::BeginDisabled();
        ImGui::Button("🥾##kick_off", ImVec2(34, 34));
        ImGui::EndDisabled();
        const char* why = !taken ? (view.spectator ? "Open seat" : "Open slot")
                          : !snap.am_host ? "Only the host can kick"
                          : m.is_host != 0 ? "Cannot kick the host"
                                           : "Kick unavailable";
        item_tooltip(tr(why));
    }

    // The whole row takes drops.
    const ImVec2 row_max(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x, row_min.y + line_height);
    const ImRect rect(ImVec2(ImGui::GetWindowPos().x, row_min.y), row_max);
    // The target's hover test is clipped to the current cell: widen the clip
    // to the row for it.
    ImGui::PushClipRect(rect.Min, rect.Max, false);
    int dropped = -1;
    if (ImGui::BeginDragDropTargetCustom(rect, ImGui::GetID("##member_row_drop"))) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kMemberPayload)) {
            if (!np_lobby_payload_seat(snap, p->Data, p->DataSize, &dropped)) dropped = -1;
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::PopClipRect();
    if (dropped >= 0) np_lobby_drop(model, t, snap, views, view_count, dropped, seat);
    ImGui::PopID();
}

namespace {

void nl_seat_table(LauncherModel* model, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t,
                   const char* id, const LobbySeatView& view, const LobbySeatView* views, int view_count,
                   const LobbySnapshot& snap) {
    if (view.count <= 0) return;
    // No vertical cell padding: the drag handle fills its row, 42 high.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 0.0f));
    const bool open = ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH);
    ImGui::PopStyleVar();
    if (!open) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(tr(view.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int row = 0; row < view.count; ++row)
        draw_lobby_seat_row(model, theme, t, view, row, views, view_count, snap, 42.0f);
    ImGui::EndTable();
}

void nl_swap_popups(const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t,
                    const LobbySnapshot& snap) {
    void* u = t->user_data;
    if (t->outgoing_swap_state != nullptr) {
        const int state = t->outgoing_swap_state(u);
        if (state == 1) {
            ImGui::TextUnformatted(tr("Waiting for the other player to accept the seat swap…"));
        } else if (state == -1) {
            text_colored(th.warn, tr("That player kept their seat."));
            ImGui::SameLine();
            if (ImGui::SmallButton(tr("OK##swapres")) && t->clear_swap_result != nullptr) t->clear_swap_result(u);
        } else if (state == 2 && t->clear_swap_result != nullptr) {
            t->clear_swap_result(u);
        }
    }
    const double now = np_ui_now();
    if (now < s_swap_decline_until) {
        char text[96];
        std::snprintf(text, sizeof text, tr("Declining seat requests for another %d s."),
                      static_cast<int>(s_swap_decline_until - now) + 1);
        text_colored(th.text_muted, text);
    }

    char name[64];
    int from = -1;
    if (np_read_incoming_swap(t, name, sizeof name, &from) == 0) return;
    if (now < s_swap_decline_until) {
        if (t->answer_swap != nullptr) t->answer_swap(u, 0);
        return;
    }
    np_open_room_popup("Swap seats?");
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char text[160];
    std::snprintf(text, sizeof text, tr("%s wants to swap seats with you."), name[0] != '\0' ? name : tr("Another player"));
    ImGui::TextUnformatted(text);
    if (from >= 0) {
        if (snap.spectator_slots <= 0 || from < snap.spectator_base)
            std::snprintf(text, sizeof text, tr("They are in P%d; you would move there."), from + 1);
        else
            std::snprintf(text, sizeof text,
                          tr("They are watching from S%d; you would move there and they would take your seat."),
                          from - snap.spectator_base + 1);
        ImGui::TextUnformatted(text);
    }
    if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
        if (t->answer_swap != nullptr) t->answer_swap(u, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
        if (t->answer_swap != nullptr) t->answer_swap(u, 0);
        s_swap_decline_until = now + kDeclineSeconds;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void nl_settings_popup(LauncherModel* model, const LauncherTheme* theme, const LobbySnapshot& snap) {
    LauncherNetplayState& np = model->netplay_state;
    if (np.lobby_settings_open == 0) return;
    np_open_room_popup("Lobby Settings");
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Settings", &open)) {
        if (!open) np.lobby_settings_open = 0;
        return;
    }
    ImGui::TextUnformatted(tr("ROOM"));
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (model->np_lan_lobby != 0) {
        std::string endpoint = model->np_lobby_endpoint;
        std::string ip = endpoint, port = "7777";
        const std::size_t colon = endpoint.rfind(':');
        if (colon != std::string::npos) {
            ip = endpoint.substr(0, colon);
            port = endpoint.substr(colon + 1);
        }
        if (np.lobby_public_fetched == 0) {
            np_read_public_address(t, np.lobby_public_address, sizeof np.lobby_public_address);
            if (np.lobby_public_address[0] == '\0')
                safe_copy(np.lobby_public_address, sizeof np.lobby_public_address, "Unavailable");
            np.lobby_public_fetched = 1;
        }
        char ip_text[96], port_text[16];
        safe_copy(ip_text, sizeof ip_text, ip.c_str());
        safe_copy(port_text, sizeof port_text, port.c_str());
        ImGui::TextUnformatted(tr("LAN IP Address"));
        np_copyable_readonly_input("##lobby_ip", ip_text, sizeof ip_text, theme);
        ImGui::TextUnformatted(tr("Port"));
        np_copyable_readonly_input("##lobby_port", port_text, sizeof port_text, theme);
        ImGui::TextUnformatted(tr("Public IP Address"));
        np_copyable_readonly_input("##lobby_public_ip", np.lobby_public_address, sizeof np.lobby_public_address, theme);
    } else {
        const char* url = t->server_url != nullptr ? np_text(t->server_url(t->user_data)) : "";
        if (url[0] == '\0') url = np.lobby_url[0] != '\0' ? np.lobby_url : "lobby server";
        char server[256];
        safe_copy(server, sizeof server, url);
        ImGui::TextUnformatted(tr("Lobby Server"));
        np_copyable_readonly_input("##lobby_server", server, sizeof server, theme);
        if (np_read_match_relay_text(t, np.lobby_relay_text, sizeof np.lobby_relay_text) != 0 &&
            np.lobby_relay_text[0] != '\0') {
            ImGui::TextUnformatted(tr("Match Relay"));
            ImGui::TextWrapped("%s", np.lobby_relay_text);
        }
    }
    ImGui::Dummy(ImVec2(0, 14));
    draw_lobby_match_settings(model, theme, snap.am_host);
    if (ImGui::Button(tr("Close"), ImVec2(120, 0)) || !open) {
        np.lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}


void nl_rom_needed_popup(LauncherModel* model, const LauncherTheme& th, const LobbySnapshot& snap) {
    constexpr const char* kId = "Game ROM needed";
    if (!snap.local_not_ready) {
        s_lobby_rom_dismissed = false;
        if (ImGui::BeginPopupModal(kId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (s_lobby_rom_dismissed || g_picker.open) return;
    np_open_room_popup(kId);
    if (!ImGui::BeginPopupModal(kId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* game = model->title != nullptr && model->title[0] != '\0' ? model->title : "this game";
    const char* noun = model->media_noun != nullptr && model->media_noun[0] != '\0' ? model->media_noun : "ROM";
    char text[512];
    std::snprintf(text, sizeof text,
                  tr("Every player runs the match from their own copy of %s. Select your %s so the match can start."),
                  game, noun);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    ImGui::TextUnformatted(text);
    if (model->rom_verdict == LAUNCHER_ROM_NOT_RECOGNIZED) {
        std::snprintf(text, sizeof text, tr("%s is not a recognized copy of %s."), model->rom_file_name, game);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.warn));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    std::snprintf(text, sizeof text, tr("Select %s…"), noun);
    if (ImGui::Button(text, ImVec2(180, 0))) {
        ImGui::CloseCurrentPopup();
        lobby_pick_game_rom(model);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Later"), ImVec2(120, 0))) {
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

void np_lobby_follow(LauncherModel* model) {
    if (model == nullptr || model->netplay_enabled == 0 || model->netplay == nullptr) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    const bool in_lobby = t->in_lobby != nullptr ? t->in_lobby(t->user_data) != 0 : model->np_lan_lobby != 0;
    if (in_lobby && model->view != LAUNCHER_VIEW_LOBBY) {
        launcher_model_set_view(model, LAUNCHER_VIEW_LOBBY);
        np_lobby_settings_reset();
    } else if (!in_lobby && model->view == LAUNCHER_VIEW_LOBBY) {
        np_lobby_back_to_browser(model);
    }
}

void np_lobby_back_to_browser(LauncherModel* model) {
    LauncherNetplayState& np = model->netplay_state;
    model->np_lan_lobby = 0;
    np.lobby_settings_open = 0;
    np.lobby_mods_open = 0;
    np_lobby_settings_reset();
    launcher_model_set_view(model, LAUNCHER_VIEW_NETPLAY);
    np.netplay_lobby_requested = 0;
}

void draw_lobby(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr || model->netplay_enabled == 0 || model->netplay == nullptr) return;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    const LauncherTheme& th = *theme;
    void* u = t->user_data;
    np_display_size_chooser(model);
    if (t->poll != nullptr) t->poll(u);
    np_ingest_last_error(model, t);
    // The local slot-1 card, as far as it can be brought (the offer kept).
    const int local_card = np_local_memcard_has_card(model);
    if (local_card >= 0 && t->set_local_memcard != nullptr) t->set_local_memcard(u, local_card, -1);
    const bool can_launch = launcher_model_can_launch(model);
    if (t->set_local_ready != nullptr) t->set_local_ready(u, can_launch ? 1 : 0);
    if (t->launch_pending != nullptr && t->launch_pending(u) != 0) np_try_launch(model);
    const bool in_room = t->in_lobby != nullptr ? t->in_lobby(u) != 0 : model->np_lan_lobby != 0;
    if (!in_room) {
        text_colored(th.text_muted, tr("Leaving lobby…"));
        return;
    }

    LobbySnapshot snap;
    np_lobby_snapshot(model, t, &snap);
    const float width = ImGui::GetContentRegionAvail().x;
    const bool beside = width >= 920.0f;
    const float seat_width = beside ? width - 380.0f - 20.0f : width;

    ImGui::BeginChild("lobby_seats", ImVec2(seat_width, beside ? 0.0f : ImGui::GetContentRegionAvail().y - 332.0f));
    ImGui::TextUnformatted(tr("PLAYERS"));
    ImGui::SameLine();
    char text[160];
    std::snprintf(text, sizeof text, tr("  %d / %d seated"), snap.seated, snap.room_size);
    text_colored(th.text_muted, text);
    if (model->np_status[0] != '\0') text_colored(th.warn, tr(model->np_status));

    LobbySeatView views[3];
    int view_count = 0;
    if (snap.linked_consoles) {
        views[view_count++] = {snap.seats, snap.seat_present, 2, 0, false, "P"};
        const int b = (snap.room_size < 4 ? snap.room_size : 4) - 2;
        views[view_count++] = {snap.seats + 2, snap.seat_present + 2, b, 2, false, "P"};
    } else {
        views[view_count++] = {snap.seats, snap.seat_present, snap.room_size, 0, false, "P"};
    }
    if (snap.spectator_slots > 0)
        views[view_count++] = {snap.spectators, snap.spectator_present, snap.spectator_slots, snap.spectator_base, true,
                               "S"};

    if (snap.linked_consoles) {
        text_colored(th.accent, "PSX-Link lobby");
        ImGui::SameLine(0, 0);
        ImGui::TextUnformatted(" — two linked consoles, 2 players each");
        ImGui::TextUnformatted(tr("Console A — Players 1 & 2"));
        nl_seat_table(model, theme, t, "lobby_players_a", views[0], views, view_count, snap);
        ImGui::TextUnformatted(tr("Console B — Players 3 & 4"));
        nl_seat_table(model, theme, t, "lobby_players_b", views[1], views, view_count, snap);
        if (!snap.seat_present[2] && !(snap.room_size >= 4 && snap.seat_present[3]))
            text_colored(th.text_muted, "Console B is empty — the match will start as a standard 2-player race.");
    } else {
        if (snap.spectator_slots > 0) ImGui::TextUnformatted(tr("Players"));
        nl_seat_table(model, theme, t, "lobby_players", views[0], views, view_count, snap);
    }
    const std::string card_note = np_lobby_p2_card_note(model, t, snap);
    if (!card_note.empty()) ImGui::TextWrapped("%s", card_note.c_str());
    if (snap.spectator_slots > 0) {
        ImGui::TextUnformatted(tr("Spectators"));
        nl_seat_table(model, theme, t, "lobby_spectators", views[view_count - 1], views, view_count, snap);
        for (int s = 0; s < snap.spectator_slots; ++s) {
            if (!snap.spectator_present[s] || snap.spectators[s].is_host == 0) continue;
            ImGui::TextWrapped("%s", snap.am_host ? "You are hosting from the spectator table: you keep save states "
                                                    "and the host controls; your controller is not in the game."
                                                  : "The host is spectating and still runs the match.");
            break;
        }
    }
    if (model->profile != nullptr && std::strcmp(np_text(model->profile->id), "psx") == 0) {
        bool warn = false;
        if (const char* note = np_lobby_bios_note(snap, &warn)) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(warn ? th.warn : th.good));
            ImGui::TextWrapped("%s", note);
            ImGui::PopStyleColor();
        }
    }
    nl_swap_popups(th, t, snap);
    if (snap.am_host && (t->move_member != nullptr || t->kick_member != nullptr))
        text_colored(th.text_muted,
                   snap.spectator_slots > 0
                       ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                       : "Drag a row to move a player to another seat.");
    ImGui::EndChild();

    if (beside) {
        ImGui::SameLine(0, 20);
    } else {
        ImGui::Dummy(ImVec2(0, 12));
    }
    ImGui::BeginChild("lobby_side", ImVec2(beside ? 380.0f : width, beside ? 0.0f : 320.0f));
    LauncherNetplayState& np = model->netplay_state;
    if (t->lobby_chat_send != nullptr && t->lobby_chat_count != nullptr && t->lobby_chat_get != nullptr) {
        const ChatPanelIo io{u, t->lobby_chat_send, t->lobby_chat_count, t->lobby_chat_get};
        bool focus = np.room_chat_focus != 0;
        draw_chat_panel(model, theme, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                        "Message the lobby…", "Chat is not available in this room.", np.room_chat_input,
                        &np.room_chat_sequence, &focus);
        np.room_chat_focus = focus ? 1 : 0;
    } else {
        ImGui::TextUnformatted(tr("CHAT"));
        text_colored(th.text_muted, tr("This build does not have lobby chat."));
    }
    ImGui::EndChild();

    nl_settings_popup(model, theme, snap);
    nl_rom_needed_popup(model, th, snap);
    draw_lobby_mods_popup(model, theme, snap.am_host);
    if (can_launch) draw_lobby_mod_files_popup(model, theme, snap.am_host);
}
