// The dashboard's "controller" panel: a card per player with the controller
// picture, the input source, "Configure" and the connection mark; and the
// source list, which the controller page's combo shows too.
#include "launcher/ui/panel_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/snes_pad_map.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/panel_controller_config.h"

int s_player_tab = 0;

namespace {


int pc_clamp_player(int p) { return std::clamp(p, 0, LAUNCHER_MAX_PLAYERS - 1); }

// Whether another visible player on a controller has this entry.
bool taken_by_other(const LauncherModel* m, int player, const PadSourceEntry& e) {
    const int visible = std::clamp(launcher_model_visible_player_count(m), 1, LAUNCHER_MAX_PLAYERS);
    for (int q = 0; q < visible; ++q) {
        if (q == player || m->settings.player_source[q] != LAUNCHER_SOURCE_CONTROLLER) continue;
        if (e.guid[0] != '\0' && std::strcmp(m->settings.player_guid[q], e.guid) == 0) {
            // One GUID for two identical controllers: the slot tells them apart.
            if (m->settings.pad_index[q] == 0 || !e.connected) return true;
        }
        if (e.connected && m->settings.pad_index[q] != 0 && m->settings.pad_index[q] == e.instance_id + 1) return true;
    }
    return false;
}

bool entry_selected(const LauncherModel* m, int player, const PadSourceEntry& e) {
    if (m->settings.player_source[player] != LAUNCHER_SOURCE_CONTROLLER) return false;
    const std::int32_t slot = m->settings.pad_index[player];
    if (e.connected && slot != 0) return slot == e.instance_id + 1;
    return e.guid[0] != '\0' && std::strcmp(m->settings.player_guid[player], e.guid) == 0;
}

void add_entry(PadSourceEntry* out, int* n, int max, const char* guid, const char* name, std::int32_t id,
               bool connected) {
    if (*n >= max) return;
    PadSourceEntry& e = out[(*n)++];
    e = PadSourceEntry{};
    copy_whole_chars(e.guid, sizeof e.guid, guid);
    copy_whole_chars(e.name, sizeof e.name, name);
    e.instance_id = id;
    e.connected = connected;
}

const char* plain_name(const char* name) {
    return name == nullptr || name[0] == '\0' || std::strcmp(name, "Gamepad") == 0 ? "Controller" : name;
}

// Whether a netplay match is being handed over: the lobby has a launch
// pending, or its record is already in the settings.
bool netplay_handoff_active(const LauncherModel* m) {
    if (m->netplay_enabled == 0 || m->netplay == nullptr) return false;
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    if (m->settings.netplay_launch.ready != 0) return true;
    return t->launch_pending != nullptr && t->launch_pending(t->user_data) != 0;
}

// This machine's seat in the lobby, counted from 1; 1 when the client
// does not say (no member marked as this one, or a spectator's seat).
int netplay_own_seat(const LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    const int members = t->member_count != nullptr ? t->member_count(t->user_data) : 0;
    for (int i = 0; i < members; ++i) {
        NetplayMember member;
        if (np_read_member(t, i, &member) == 0 || member.is_self == 0) continue;
        if (member.spectator != 0 || member.seat < 0 || member.seat >= LAUNCHER_MAX_PLAYERS) return 1;
        return member.seat + 1;
    }
    return 1;
}

int general_source_entries(PadSourceEntry* out, int max, int pads);
int psx_source_entries(const LauncherModel* m, int player, PadSourceEntry* out, int max, int pads);

}  // namespace

int pad_source_entries(const LauncherModel* m, int player, PadSourceEntry* out, int max) {
    if (m == nullptr || out == nullptr || max <= 0) return 0;
    player = pc_clamp_player(player);
    max = std::min(max, kPadSourceMax);
    int n = 0;
    const int pads = std::clamp(g_pad_count, 0, kLauncherMaxPads);
    if (profile_is(m, "nes")) {
        // Every connected controller by its own name.
        for (int i = 0; i < pads; ++i) {
            add_entry(out, &n, max, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
            PadSourceEntry& e = out[n - 1];
            e.selected = std::strcmp(m->settings.player_guid[player], e.guid) == 0 ||
                         (m->settings.player_source[player] == LAUNCHER_SOURCE_CONTROLLER &&
                          m->settings.pad_index[player] != 0 && m->settings.pad_index[player] == e.instance_id + 1);
        }
        return n;
    }
    if (profile_is(m, "psx")) {
        n = psx_source_entries(m, player, out, max, pads);
    } else {
        n = general_source_entries(out, max, pads);
    }
    for (int i = 0; i < n; ++i) {
        out[i].disabled = taken_by_other(m, player, out[i]);
        out[i].selected = entry_selected(m, player, out[i]);
    }
    return n;
}

namespace {

// Every connected controller with a GUID; identical ones numbered.
int general_source_entries(PadSourceEntry* out, int max, int pads) {
    int n = 0;
    for (int i = 0; i < pads; ++i) {
        if (g_pads[i].guid[0] == '\0') continue;
        int earlier = 0;
        for (int j = 0; j < i; ++j) earlier += std::strcmp(g_pads[j].guid, g_pads[i].guid) == 0 ? 1 : 0;
        char name[96];
        if (earlier > 0) {
            std::snprintf(name, sizeof name, "%s (%d)", plain_name(g_pads[i].name), earlier + 1);
        } else {
            std::snprintf(name, sizeof name, "%s", plain_name(g_pads[i].name));
        }
        add_entry(out, &n, max, g_pads[i].guid, name, g_pads[i].instance_id, true);
    }
    return n;
}

int connected_with_guid(const char* guid, int pads) {
    if (guid == nullptr || guid[0] == '\0') return -1;
    for (int i = 0; i < pads; ++i) {
        if (std::strcmp(g_pads[i].guid, guid) == 0) return i;
    }
    return -1;
}

bool listed_guid(const PadSourceEntry* out, int n, const char* guid) {
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(out[i].guid, guid) == 0) return true;
    }
    return false;
}

// The remembered PlayStation controllers (connected or not), then the
// player's own when it is not among them, then the other connected ones.
int psx_source_entries(const LauncherModel* m, int player, PadSourceEntry* out, int max, int pads) {
    int n = 0;
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known; ++k) {
        char guid[40] = "";
        char name[64] = "";
        if (launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name) == 0 || guid[0] == '\0') continue;
        if (listed_guid(out, n, guid)) continue;
        const int at = connected_with_guid(guid, pads);
        const char* shown = name;
        if (at >= 0 && launcher_binds_psx_name_is_custom(guid) == 0 && g_pads[at].name[0] != '\0' &&
            std::strcmp(g_pads[at].name, "Gamepad") != 0) {
            shown = g_pads[at].name;
        }
        add_entry(out, &n, max, guid, plain_name(shown), at >= 0 ? g_pads[at].instance_id : 0, at >= 0);
    }
    const char* own = m->settings.player_guid[player];
    if (m->settings.player_source[player] == LAUNCHER_SOURCE_CONTROLLER && own[0] != '\0' &&
        !listed_guid(out, n, own)) {
        const int at = connected_with_guid(own, pads);
        add_entry(out, &n, max, own, plain_name(m->pad_name[player]), at >= 0 ? g_pads[at].instance_id : 0, at >= 0);
    }
    for (int i = 0; i < pads; ++i) {
        if (g_pads[i].guid[0] == '\0' || listed_guid(out, n, g_pads[i].guid)) continue;
        add_entry(out, &n, max, g_pads[i].guid, plain_name(g_pads[i].name), g_pads[i].instance_id, true);
    }
    return n;
}

}  // namespace

void draw_source_selectables(LauncherModel* m, int player) {
    if (m == nullptr) return;
    player = pc_clamp_player(player);
    const int source = m->settings.player_source[player];
    const bool psx = profile_is(m, "psx");
    if (ImGui::Selectable(tr("None"), source == LAUNCHER_SOURCE_NONE)) {
        launcher_model_set_source(m, player, LAUNCHER_SOURCE_NONE, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    if (player == 0 && m->mouse_offered != 0) {
        const bool keyboard = source == LAUNCHER_SOURCE_KEYBOARD;
        if (ImGui::Selectable(tr("Keyboard + Mouse"), keyboard && m->settings.mouse_source != 0)) {
            launcher_model_set_mouse_source(m, 1);
        }
        if (ImGui::Selectable(tr("Keyboard"), keyboard && m->settings.mouse_source == 0)) {
            launcher_model_set_mouse_source(m, 0);
        }
    } else if (ImGui::Selectable(tr("Keyboard"), source == LAUNCHER_SOURCE_KEYBOARD)) {
        launcher_model_set_source(m, player, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    PadSourceEntry entries[kPadSourceMax];
    const int n = pad_source_entries(m, player, entries, kPadSourceMax);
    for (int i = 0; i < n; ++i) {
        const PadSourceEntry& e = entries[i];
        char label[96];
        if (e.connected) {
            std::snprintf(label, sizeof label, "%s", e.name);
        } else {
            std::snprintf(label, sizeof label, "%s %s", e.name, tr("(disconnected)"));
        }
        // Controller names come from the device: drawn as they are, the
        // widget's identity kept apart from the text.
        ImGui::PushID(i);
        const float x = ImGui::GetCursorPosX();
        const ImGuiSelectableFlags flags =
            ImGuiSelectableFlags_AllowItemOverlap | (e.disabled ? ImGuiSelectableFlags_Disabled : 0);
        const bool chosen = ImGui::Selectable("##pad", e.selected, flags, ImVec2(0.0f, ImGui::GetTextLineHeight()));
        ImGui::SameLine(x, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(e.disabled ? ImGuiCol_TextDisabled : ImGuiCol_Text));
        ImGui::TextUnformatted(label);
        ImGui::PopStyleColor();
        ImGui::PopID();
        if (chosen && !e.disabled) {
            launcher_model_set_source(m, player, LAUNCHER_SOURCE_CONTROLLER, e.instance_id, e.name, e.guid);
            // The controller's saved profile comes with it.
            if (psx) launcher_binds_apply_psx_pad_profile(m, player);
            if (profile_is(m, "snes")) launcher_binds_apply_snes_pad_profile(m, player + 1);
            if (psx || profile_is(m, "snes") || profile_is(m, "n64")) launcher_binds_refresh(m);
        }
    }
    if (n == 0) ImGui::Selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

void pak_kind_picker(LauncherModel* m, int player, float width) {
    if (m == nullptr) return;
    static constexpr const char* kPakKindNames[] = {"None", "Transfer Pak"};
    const bool tpak = launcher_model_tpak_enabled(m, player);
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(kPakKindNames[tpak ? 1 : 0]))) {
        for (int kind = 0; kind < 2; ++kind) {
            const bool current = (kind == 1) == tpak;
            if (ImGui::Selectable(tr(kPakKindNames[kind]), current) && !current) {
                launcher_model_toggle_tpak(m, player);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void draw_player_panel(LauncherModel* m, const LauncherTheme* theme, int p, float width) {
    if (m == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    p = pc_clamp_player(p);
    char id[16];
    std::snprintf(id, sizeof id, "player%d", p);
    korvane_launcher_ui::begin_child_auto_height(id, width, false);
    char caption[96];
    if (p == 0 && netplay_handoff_active(m)) {
        std::snprintf(caption, sizeof caption, "%s %d / %s", tr("PLAYER"), netplay_own_seat(m), tr("NETPLAY"));
    } else {
        std::snprintf(caption, sizeof caption, "%s %d", tr("PLAYER"), p + 1);
    }
    eyebrow_tracked(caption);

    // The controller picture, fitted into 120 x 78 and centred.
    const LauncherSystemProfile* profile = m->profile;
    const bool keyboard = m->settings.player_source[p] == LAUNCHER_SOURCE_KEYBOARD;
    const LauncherTexture* picture = &g_pad;
    if (profile != nullptr && profile->pad_image_analog != nullptr && profile->pad_image_analog[0] != '\0') {
        if (keyboard && profile->pad_mode_count == 0) {
            picture = &g_pad_digital;
        } else {
            picture = m->settings.pad_mode[p] == 2 ? &g_pad_digital : &g_pad_analog;
        }
    }
    const float card_w = ImGui::GetContentRegionAvail().x;
    const ImVec2 fitted = image_fit_size(*picture, 120.0f, 78.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (card_w - fitted.x) * 0.5f));
    image_fit(*picture, 120.0f, 78.0f);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    if (m->pad_modes_offered != 0) {
        struct Mode {
            int id;
            const char* name;
        } modes[8];
        int count = 0;
        if (profile != nullptr && profile->pad_mode_count > 0) {
            for (int i = 0; i < profile->pad_mode_count && count < 8; ++i) {
                modes[count++] = {profile->pad_modes[i].id, profile->pad_modes[i].label};
            }
        } else {
            modes[count++] = {1, "Analog"};
            modes[count++] = {2, "D-Pad"};
        }
        const float bw = (card_w - 4.0f * static_cast<float>(count - 1)) / static_cast<float>(count);
        for (int i = 0; i < count; ++i) {
            if (i > 0) ImGui::SameLine(0.0f, 4.0f);
            const bool current = m->settings.pad_mode[p] == modes[i].id;
            const bool off = keyboard && modes[i].id == 1;
            if (current) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(th.accent));
            ImGui::PushID(i);
            ImGui::BeginDisabled(off);
            if (ImGui::Button(tr(modes[i].name), ImVec2(bw, 28.0f))) launcher_model_set_pad_mode(m, p, modes[i].id);
            ImGui::EndDisabled();
            ImGui::PopID();
            if (current) ImGui::PopStyleColor();
        }
    }

    row_label("Input", th);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    row_flush();

    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const float half = (card_w - th.spacing_sm) * 0.5f;
    if (ImGui::Button(tr("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(m, p);
    ImGui::SameLine(0.0f, th.spacing_sm);
    const bool assigned = m->settings.player_source[p] != LAUNCHER_SOURCE_NONE;
    const char* state = tr(assigned ? "connected" : "not assigned");
    const ImU32 colour = theme_color(assigned ? th.good : th.text_muted);
    const float text_w = ImGui::CalcTextSize(state).x;
    const float mark_w = 10.0f + 6.0f + text_w;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float left = origin.x + std::max(0.0f, (half - mark_w) * 0.5f);
    const float mid = origin.y + 16.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (assigned) {
        draw->AddCircleFilled(ImVec2(left + 5.0f, mid), 5.0f, colour, 16);
    } else {
        draw->AddCircle(ImVec2(left + 5.0f, mid), 5.0f, colour, 16, 1.5f);
    }
    draw->AddText(ImVec2(left + 16.0f, mid - ImGui::GetTextLineHeight() * 0.5f), colour, state);
    ImGui::Dummy(ImVec2(half, 32.0f));

    if (p < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        pak_kind_picker(m, p, card_w);
    }
    korvane_launcher_ui::end_child_auto_height();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (m == nullptr || theme == nullptr) return;
    // The host shows the pak panel in this one's place.
    if (m->tpak_offered != 0) return;
    const LauncherTheme& th = *theme;
    const int count = std::clamp(launcher_model_visible_player_count(m), 1, LAUNCHER_MAX_PLAYERS);
    if (s_player_tab >= count || s_player_tab < 0) s_player_tab = 0;
    if (count > 1) {
        const float avail = ImGui::GetContentRegionAvail().x;
        const float w = std::min(120.0f, (avail - 4.0f * static_cast<float>(count - 1)) / static_cast<float>(count));
        for (int p = 0; p < count; ++p) {
            if (p > 0) ImGui::SameLine(0.0f, 4.0f);
            char label[48];
            std::snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), p + 1, p);
            const bool active = p == s_player_tab;
            const bool has_source = m->settings.player_source[p] != LAUNCHER_SOURCE_NONE;
            ImGui::PushStyleColor(ImGuiCol_Button, theme_color(active ? th.accent : th.control));
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  theme_color(active ? th.accent_text : (has_source ? th.text : th.text_muted)));
            if (ImGui::Button(label, ImVec2(w, 30.0f))) s_player_tab = p;
            ImGui::PopStyleColor(2);
        }
        ImGui::Dummy(ImVec2(0.0f, th.spacing_sm));
    }
    const int p = s_player_tab;
    if (p < launcher_model_pak_ports(m)) {
        // The card and its port's pak card: side by side when both fit,
        // else one above the other.
        const float avail = ImGui::GetContentRegionAvail().x;
        const bool pak_card = kPakKinds[launcher_model_tpak_enabled(m, p) ? 1 : 0].body != nullptr;
        if (avail >= 600.0f + th.spacing_md) {
            const float half = (avail - th.spacing_md) * 0.5f;
            draw_player_panel(m, theme, p, half);
            if (pak_card) {
                ImGui::SameLine(0.0f, th.spacing_md);
                draw_pak_card(m, theme, p, half);
            }
        } else {
            draw_player_panel(m, theme, p, avail);
            if (pak_card) {
                ImGui::Dummy(ImVec2(0.0f, th.spacing_md));
                draw_pak_card(m, theme, p, avail);
            }
        }
        return;
    }
    // The card over the whole width, as tall as it is, so that the panels
    // below it keep their place.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    korvane_launcher_ui::begin_child_auto_height("pc", 0.0f, false);
    draw_player_panel(m, theme, p, ImGui::GetContentRegionAvail().x);
    korvane_launcher_ui::end_child_auto_height();
    ImGui::PopStyleColor();
}
