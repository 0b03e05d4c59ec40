// The netplay mode page (LAN / Direct IP or online), the sign-in page that
// waits for the outside client's browser sign-in, and the Player Name modal
// with the name other players see.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_errors.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/widgets.h"

namespace {

using korvane_launcher_ui::text_plain;

constexpr double kQuietSigninSeconds = 5.0;
constexpr double kSigninRetrySeconds = 10.0;

NpUiClock s_clock = nullptr;
// Since when the mode page has seen a saved sign-in being checked (0: not).
double quiet_signin_since = 0.0;
// Since when the sign-in page has waited for the browser (0: not).
double s_signin_waiting_since = 0.0;


void nm_heading(const LauncherTheme& th, const char* english) { text_colored(th.accent2, tr(english)); }

bool nm_live(const LauncherModel* m) { return m->netplay_enabled != 0 && m->netplay != nullptr; }

const char* nm_text(const char* text) { return text != nullptr ? text : ""; }

// The client's sign-in state, 0 when it cannot tell.
int nm_signin_state(const LauncherModel* m) {
    if (!nm_live(m) || m->netplay->signin_state == nullptr) return 0;
    return m->netplay->signin_state(m->netplay->user_data);
}

// Whether the client can sign the player in: state, begin and availability.
bool nm_signin_usable(const LauncherModel* m) {
    if (!nm_live(m)) return false;
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    return t->signin_state != nullptr && t->begin_signin != nullptr && t->signin_available != nullptr &&
           t->signin_available(t->user_data) != 0;
}

// The signed-in account's name, or null when there is none to use.
const char* nm_account_name(const LauncherModel* m) {
    if (!nm_live(m)) return nullptr;
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    if (t->signin_state == nullptr || t->account_name == nullptr) return nullptr;
    if (t->signin_state(t->user_data) != 2) return nullptr;
    const char* name = t->account_name(t->user_data);
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

const char* nm_signin_error(const LauncherModel* m) {
    if (!nm_live(m) || m->netplay->signin_error == nullptr) return "";
    return nm_text(m->netplay->signin_error(m->netplay->user_data));
}

void nm_poll(LauncherModel* m) {
    if (nm_live(m) && m->netplay->poll != nullptr) m->netplay->poll(m->netplay->user_data);
}

// Online with the lobby server, listing again.
void nm_go_online(LauncherModel* m) {
    m->np_mode = 2;
    m->netplay_state.netplay_lobby_requested = 0;
    np_set_status(m, "Connecting to lobby server…");
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

// The account name in display form, translated, in the good colour.
void nm_account_line(const LauncherTheme& th, const char* name) {
    char shown[128];
    emoji_display(name, shown, sizeof shown);
    text_colored(th.good, tr(shown));
}

// The lobby name a player's name gives, as the model's start makes it.
void nm_lobby_name_for(const char* player, char* out, std::size_t size) {
    std::snprintf(out, size, "%.55s's Lobby", player);
}

}  // namespace

void np_set_ui_clock(NpUiClock clock) { s_clock = clock; }

double np_ui_now() {
    if (s_clock != nullptr) return s_clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void np_mode_pages_reset_run_state() {
    quiet_signin_since = 0.0;
    s_signin_waiting_since = 0.0;
}

void np_reset_run_state() {
    np_mode_pages_reset_run_state();
    np_browser_reset_run_state();
}

const char* np_effective_name(const LauncherModel* model) {
    if (model == nullptr) return "";
    const char* account = nm_account_name(model);
    return account != nullptr ? account : model->settings.netplay_name;
}

void np_open_name_modal(LauncherModel* model) {
    if (model == nullptr) return;
    safe_copy(model->np_name_edit, sizeof model->np_name_edit, np_effective_name(model));
    model->np_name_error[0] = '\0';
    model->np_name_modal_request = 1;
}

bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* description, float width,
                  bool online) {
    const LauncherTheme& th = *theme;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 150.0f);
    ImGui::PushID(id);
    const bool clicked = ImGui::InvisibleButton("##card", size);
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImGui::PopID();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + size.x, top.y + size.y);
    const float alpha = ImGui::GetStyle().Alpha;
    auto faded = [alpha](LauncherColor c) {
        c.a *= alpha;
        return ImGui::GetColorU32(theme_vec4(c));
    };
    draw->AddRectFilled(top, bottom, faded(lit ? th.panel_hovered : th.panel), 10.0f);
    if (lit) {
        draw->AddRect(top, bottom, faded(online ? th.accent : th.focus_ring), 10.0f, 0, 2.0f);
    } else {
        draw->AddRect(top, bottom, faded(th.border), 10.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(top.x + 20.0f, top.y + 18.0f));
    text_colored(online ? th.accent2 : th.text, title);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 20.0f, top.y + 50.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_muted));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() - 20.0f + width - 48.0f);
    text_plain(tr(description));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 164.0f));
    return clicked;
}

void np_display_size_chooser(LauncherModel* model) {
    const int count = model->netplay_view_labels != nullptr ? model->netplay_view_count : 0;
    if (count <= 1) return;
    int& chosen = model->settings.netplay_view;
    const char* current = chosen >= 0 && chosen < count ? nm_text(model->netplay_view_labels[chosen]) : "";
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo(tr("Your display##netplay_view"), current)) {
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(nm_text(model->netplay_view_labels[i]), i == chosen)) chosen = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    item_tooltip(tr("Only changes your view. Other players can use a different size."));
}

void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    np_display_size_chooser(model);
    nm_poll(model);

    nm_heading(th, "NETPLAY");
    const float width = ImGui::GetContentRegionAvail().x;
    text_colored(th.text_muted, tr("How do you want to play? You can change this any time by coming back here."),
               std::min(760.0f, width));
    ImGui::Dummy(ImVec2(0.0f, 18.0f));

    const float card_w = width > 900.0f ? 420.0f : (width - 30.0f) / 2.0f;
    const ImVec2 first = ImGui::GetCursorScreenPos();
    if (np_mode_card(theme, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No "
                     "account, no lobby server.",
                     card_w, false)) {
        model->netplay_state.netplay_lobby_requested = 0;
        np_set_status(model, "");
        model->np_mode = 1;
        launcher_model_set_view(model, LAUNCHER_VIEW_NETPLAY);
    }

    const int state = nm_signin_state(model);
    const bool usable = nm_signin_usable(model);
    const bool checking = usable && state == 1;
    const double now = np_ui_now();
    if (checking) {
        if (quiet_signin_since <= 0.0) quiet_signin_since = now;
    } else {
        quiet_signin_since = 0.0;
    }
    const bool still_checking = checking && now - quiet_signin_since > kQuietSigninSeconds;

    bool enabled = true;
    const char* description = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
    if (!nm_live(model) || model->netplay->connect == nullptr) {
        enabled = false;
        description = "Online play is not available in this build.";
    } else if (usable) {
        if (checking && !still_checking) {
            enabled = false;
            description = "Checking your saved sign-in…";
        } else {
            description =
                "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(first.x + card_w + 24.0f, first.y));
    if (!enabled) ImGui::BeginDisabled();
    const bool online = np_mode_card(theme, "online", "Online Netplay", description, card_w, true);
    if (!enabled) ImGui::EndDisabled();
    if (online && enabled) {
        if (state == 2) {
            nm_go_online(model);
        } else {
            launcher_model_set_view(model, LAUNCHER_VIEW_NETPLAY_NEXT);
        }
    }

    ImGui::SetCursorScreenPos(ImVec2(first.x, first.y + 190.0f));
    if (usable && state == 2) {
        text_colored(th.text_muted, tr("Signed in as"));
        ImGui::SameLine(0.0f, 6.0f);
        const char* account = nm_account_name(model);
        nm_account_line(th, account != nullptr ? account : "");
    } else if (checking) {
        text_colored(th.text_muted, tr(still_checking ? "Still checking your saved sign-in. Online play requires "
                                                         "sign-in."
                                                       : "Checking your saved sign-in…"));
    } else if (usable && state == 3) {
        const char* error = nm_signin_error(model);
        char line[512];
        std::snprintf(line, sizeof line, tr("Not signed in%s%s"), error[0] != '\0' ? " — " : "", error);
        text_colored(th.warn, line, 760.0f);
    }
}

void draw_netplay_signin_page(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    nm_poll(model);
    const int state = nm_signin_state(model);
    if (state == 2) {
        nm_go_online(model);
        return;
    }
    const RecompLauncherCNetplayCallbacks* t = nm_live(model) ? model->netplay : nullptr;
    auto begin_signin = [t] {
        if (t != nullptr && t->begin_signin != nullptr) t->begin_signin(t->user_data);
    };
    nm_heading(th, "SIGN IN");
    text_colored(th.text,
               tr("Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                  "server and any other that uses it."),
               640.0f);
    text_colored(th.text_muted,
               tr("Online play on this server needs an account. LAN and Direct IP do not — go back and pick those "
                  "to play without signing in."),
               640.0f);
    ImGui::Dummy(ImVec2(0.0f, 16.0f));
    const double now = np_ui_now();
    if (state == 1) {
        if (s_signin_waiting_since <= 0.0) s_signin_waiting_since = now;
        text_colored(th.accent2, tr("Waiting for Discord…"));
        text_colored(th.text_muted,
                   tr("Finish signing in on the page that opened in your browser. This screen will move on by "
                      "itself."),
                   640.0f);
        if (now - s_signin_waiting_since > kSigninRetrySeconds) {
            text_colored(th.text_muted,
                       tr("Still waiting. If the browser never opened, or you closed the page, start again:"),
                       640.0f);
            if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240.0f, 36.0f))) {
                s_signin_waiting_since = now;
                begin_signin();
            }
        }
    } else {
        s_signin_waiting_since = 0.0;
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240.0f, 40.0f))) begin_signin();
        if (state == 3) {
            const char* error = nm_signin_error(model);
            if (error[0] != '\0') text_colored(th.warn, tr(error), 640.0f);
        }
    }
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    if (ImGui::Button(tr("Back"), ImVec2(120.0f, 34.0f))) launcher_model_set_view(model, LAUNCHER_VIEW_NETPLAY_MODE);
}

namespace {

// Save or Enter with a name in the buffer.
void nm_save_name(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* t = nm_live(m) ? m->netplay : nullptr;
    const char* name = m->np_name_edit;
    constexpr const char* kRefused = "That name can't be used. Please pick another one.";
    if (t != nullptr && t->name_rejected != nullptr && t->name_rejected(t->user_data, name) != 0) {
        safe_copy(m->np_name_error, sizeof m->np_name_error, kRefused);
        return;
    }
    if (t != nullptr && nm_signin_state(m) == 2) {
        if (t->set_account_name != nullptr && t->set_account_name(t->user_data, name) != 0) {
            safe_copy(m->np_name_error, sizeof m->np_name_error, kRefused);
            return;
        }
        if (t->set_player_name != nullptr) t->set_player_name(t->user_data, name);
    } else {
        char old_lobby[sizeof m->netplay_state.room_name];
        nm_lobby_name_for(m->settings.netplay_name, old_lobby, sizeof old_lobby);
        const bool renamed = m->netplay_state.room_name[0] == '\0' || std::strcmp(m->netplay_state.room_name, old_lobby) == 0;
        safe_copy(m->settings.netplay_name, sizeof m->settings.netplay_name, name);
        if (renamed) {
            nm_lobby_name_for(np_effective_name(m), m->netplay_state.room_name, sizeof m->netplay_state.room_name);
        }
        if (t != nullptr && t->set_player_name != nullptr) t->set_player_name(t->user_data, m->settings.netplay_name);
    }
    m->np_name_modal_request = 0;
    m->np_name_error[0] = '\0';
    ImGui::CloseCurrentPopup();
}

// The sign-in block at the top of the modal; the name field's label.
const char* nm_modal_identity(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    if (!nm_live(m) || t->signin_state == nullptr || t->signin_available == nullptr ||
        t->signin_available(t->user_data) == 0) {
        return "Player name";
    }
    const int state = t->signin_state(t->user_data);
    if (state == 2) {
        text_colored(th.text_muted, tr("Signed in as"));
        ImGui::SameLine(0.0f, 6.0f);
        const char* account = t->account_name != nullptr ? nm_text(t->account_name(t->user_data)) : "";
        nm_account_line(th, account[0] != '\0' ? account : "Signed in");
        if (t->account_handle != nullptr && account[0] != '\0') {
            const char* handle = nm_text(t->account_handle(t->user_data, account));
            if (handle[0] != '\0') {
                char line[160];
                std::snprintf(line, sizeof line, tr("@%s"), handle);
                text_colored(th.text_muted, line);
            }
        }
        if (ImGui::Button(tr("Sign out"), ImVec2(120.0f, 0.0f))) {
            if (t->sign_out != nullptr) t->sign_out(t->user_data);
            m->np_name_error[0] = '\0';
        }
        ImGui::Separator();
        return "Display name (other players see this)";
    }
    if (state == 1) {
        text_colored(th.accent2, tr("Waiting for Discord…"));
        text_colored(th.text_muted,
                   tr("Finish signing in on the page that opened in your browser, then come back here."), 360.0f);
        return "Player name";
    }
    text_colored(th.text,
               tr("Sign in with Discord so your name is yours across sessions. Online play requires sign-in; LAN "
                  "does not."),
               360.0f);
    if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200.0f, 0.0f)) && t->begin_signin != nullptr) {
        if (t->begin_signin(t->user_data) != 0) {
            const char* error = nm_signin_error(m);
            safe_copy(m->np_name_error, sizeof m->np_name_error,
                      error[0] != '\0' ? error : "Could not start the sign-in.");
        } else {
            m->np_name_error[0] = '\0';
        }
    }
    if (state == 3) {
        const char* error = nm_signin_error(m);
        if (error[0] != '\0') text_colored(th.warn, error, 360.0f);
    }
    return "Player name";
}

}  // namespace

void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    constexpr const char* kTitle = "Player Name";
    if (model->np_name_modal_request != 0 && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

    const char* label = nm_modal_identity(model, th);
    text_plain(tr(label));
    ImGui::SetNextItemWidth(320.0f);
    const bool entered = ImGui::InputText("##player_name", model->np_name_edit, sizeof model->np_name_edit,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) {
        model->np_name_error[0] = '\0';
    } else if (model->np_name_error[0] != '\0') {
        text_colored(th.warn, tr(model->np_name_error), 360.0f);
    }

    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        const char* effective = np_effective_name(model);
        if (effective[0] != '\0') {
            safe_copy(model->np_name_edit, sizeof model->np_name_edit, effective);
        } else {
            model->np_name_edit[0] = '\0';
            model->np_name_modal_offered = 0;
            launcher_model_set_view(model, LAUNCHER_VIEW_DASHBOARD);
        }
        model->np_name_modal_request = 0;
        model->np_name_error[0] = '\0';
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    const bool empty = model->np_name_edit[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    const bool save = ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f));
    if (empty) ImGui::EndDisabled();
    if ((save || entered) && !empty) nm_save_name(model);
    ImGui::EndPopup();
}
