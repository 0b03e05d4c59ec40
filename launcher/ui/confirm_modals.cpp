// The launcher's application-wide modal popups, drawn after the page in
// every frame without a launch job: each opens while its model flag is set
// and closes itself on the first frame the flag is clear; their buttons
// answer through the launcher core, which clears the flag.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/recomp_moderation.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {


// The popup of `title` (shown translated, keyed by the English text) while
// `open`: opened on every such frame, centred (and `width` wide, when given)
// as it appears; closed from inside once `open` is clear. True while the
// body is to be drawn; the caller then ends the popup.
bool cm_begin(const char* title, bool open, float width = 0.0f) {
    char label[160];
    std::snprintf(label, sizeof label, "%s###%s", tr(title), title);
    if (open) ImGui::OpenPopup(label);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize;
    if (width > 0.0f) {
        ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
        flags = 0;
    }
    if (!ImGui::BeginPopupModal(label, nullptr, flags)) return false;
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void cm_wrapped(const char* text, float wrap) {
    ImGui::PushTextWrapPos(wrap);
    korvane_launcher_ui::text_plain(text);
    ImGui::PopTextWrapPos();
}

void cm_colored(const LauncherColor& c, const char* text, float wrap = 0.0f) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
    if (wrap > 0.0f) {
        cm_wrapped(text, wrap);
    } else {
        korvane_launcher_ui::text_plain(text);
    }
    ImGui::PopStyleColor();
}

bool cm_button(const char* english, ImVec2 size, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(tr(english), size);
    if (!enabled) ImGui::EndDisabled();
    return pressed;
}

// ---- The disc profiles' BIOS and build confirmations -------------------

// Generating a BIOS's code needs a verified image and the build's paths.
struct GenerateState {
    bool enabled;
    const char* tip;
};
GenerateState cm_generate_state(const LauncherModel* m) {
    const bool paths = m->rebuild_fn != nullptr || m->bios_prepare_fn != nullptr;
    const bool image = launcher_model_can_launch(m);
    if (paths && image) return {true, ""};
    if (paths) return {false, tr(m->rom_selected != 0 ? "Generate is unavailable." : "Select a disc image first")};
    return {false, tr("Generate is unavailable (project/SDK not found).\nLaunch from Hearthgate, or run the game "
                      "from its source tree (src/current).")};
}

struct BiosPrompt {
    const char* title;
    float wrap;
    const char* fallback;
    const char* selected;  // "Selected:" or "Current selection:"
    const char* selected_openbios;
    void (*accept)(LauncherModel*);
    void (*use_openbios)(LauncherModel*);
    void (*cancel)(LauncherModel*);
};

void cm_bios_switch_openbios(LauncherModel* m) {
    launcher_model_bios_confirm_cancel(m);
    launcher_model_request_bios_path(m, "");
}

const BiosPrompt kSwitchPrompt{
    "Switch BIOS?", 420.0f,
    "This retail BIOS is not part of the current build yet. \"Generate & rebuild\" generates its BIOS code and "
    "rebuilds the game from the current game image with the same build tools. Switching to OpenBIOS never needs this.",
    "Selected:", "Selected: OpenBIOS", launcher_model_bios_confirm_accept, cm_bios_switch_openbios,
    launcher_model_bios_confirm_cancel};

const BiosPrompt kNotReadyPrompt{
    "BIOS not ready to Play", 440.0f,
    "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same game image and "
    "build tools), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
    "Current selection:", "Current selection: OpenBIOS", launcher_model_bios_play_generate,
    launcher_model_bios_play_use_openbios, launcher_model_bios_play_cancel};

void cm_bios_prompt(LauncherModel* m, const LauncherTheme& th, const BiosPrompt& p, bool open, const char* choice) {
    if (!cm_begin(p.title, open)) return;
    const bool prepare = launcher_model_bios_prepare_available(m);
    cm_wrapped(prepare ? tr(launcher_model_bios_prepare_note(m)) : tr(p.fallback), p.wrap);
    ImGui::Dummy(ImVec2(0, 8.0f));
    if (is_set(choice)) {
        cm_colored(th.text_muted, tr(p.selected));
        ImGui::SameLine();
        korvane_launcher_ui::text_plain(tr(choice));
    } else {
        cm_colored(th.text_muted, tr(p.selected_openbios));
    }
    if (m->bios_message[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 6.0f));
        cm_colored(th.warn, tr(m->bios_message), p.wrap);
    }
    ImGui::Dummy(ImVec2(0, 12.0f));
    if (prepare) {
        if (ImGui::Button(tr(launcher_model_bios_prepare_button(m)), ImVec2(200.0f, 32.0f))) p.accept(m);
    } else {
        const GenerateState g = cm_generate_state(m);
        if (cm_button("Generate & rebuild…", ImVec2(200.0f, 32.0f), g.enabled)) p.accept(m);
        if (!g.enabled) item_tooltip(g.tip);
    }
    ImGui::SameLine();
    if (cm_button("Use OpenBIOS", ImVec2(130.0f, 32.0f))) p.use_openbios(m);
    ImGui::SameLine();
    if (cm_button("Cancel", ImVec2(100.0f, 32.0f))) p.cancel(m);
    ImGui::EndPopup();
}

void cm_fmv_optimise(LauncherModel* m, const LauncherTheme& th) {
    if (!cm_begin("Optimize FMV Playback?", m->pgo_confirm_open != 0)) return;
    cm_wrapped(tr("An instrumented build is made first. The intro video then plays in profile-training mode: "
                  "leave its video window open and untouched. The game is then rebuilt with the collected "
                  "profiles; the generated game code is reused and the setup wizard does not run."),
               460.0f);
    ImGui::Dummy(ImVec2(0, 8.0f));
    cm_colored(th.warn, tr("Expect several minutes. Keep this launcher open until training finishes, then the "
                           "optimized binary relaunches."),
               460.0f);
    ImGui::Dummy(ImVec2(0, 6.0f));
    cm_colored(th.text_muted, tr("Each peer may run this independently for rollback netplay. Digests must still match."),
               460.0f);
    ImGui::Dummy(ImVec2(0, 12.0f));
    if (cm_button("Start training", ImVec2(160.0f, 32.0f))) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (cm_button("Cancel", ImVec2(100.0f, 32.0f))) launcher_model_pgo_confirm_cancel(m);
    ImGui::EndPopup();
}

void cm_fmv_timing(LauncherModel* m, const LauncherTheme& th) {
    if (!cm_begin("Apply FMV Timing Opt?", m->fmv_timing_confirm_open != 0)) return;
    cm_wrapped(tr("The game code is regenerated from game.toml (including load_charge_batch for VLC leaves) and "
                  "rebuilt. Load-delay stays enabled and no profile training runs."),
               460.0f);
    ImGui::Dummy(ImVec2(0, 8.0f));
    cm_colored(th.warn, tr("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary "
                           "when done."),
               460.0f);
    ImGui::Dummy(ImVec2(0, 6.0f));
    cm_colored(th.text_muted, tr("Both peers need the same load_charge_batch setting for matching rollback digests."),
               460.0f);
    ImGui::Dummy(ImVec2(0, 12.0f));
    if (cm_button("Generate & rebuild", ImVec2(180.0f, 32.0f))) launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (cm_button("Cancel", ImVec2(100.0f, 32.0f))) launcher_model_fmv_timing_confirm_cancel(m);
    ImGui::EndPopup();
}

// ---- Skip launcher and restore defaults ---------------------------------

void cm_skip_launcher(LauncherModel* m) {
    if (!cm_begin("Skip the launcher on boot?", m->skip_confirm_open != 0)) return;
    cm_wrapped(tr("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to "
                  "bring it back."),
               440.0f);
    if (cm_button("Cancel", ImVec2(120.0f, 0.0f))) {
        launcher_model_skip_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (cm_button("Skip on Boot", ImVec2(140.0f, 0.0f))) {
        launcher_model_skip_confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void cm_restore_defaults(LauncherModel* m) {
    if (!cm_begin("Restore default settings?", m->restore_confirm != 0)) return;
    cm_wrapped(tr("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and "
                  "save states are not changed."),
               440.0f);
    if (cm_button("Cancel", ImVec2(120.0f, 0.0f))) {
        launcher_model_cancel_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (cm_button("Restore Defaults", ImVec2(150.0f, 0.0f))) {
        launcher_model_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ---- Netplay dialogs ----------------------------------------------------

void cm_network_settings(LauncherModel* m, const LauncherTheme& th) {
    LauncherNetplayState& np = m->netplay_state;
    if (!cm_begin("Network Settings", np.network_settings_open != 0, 520.0f)) return;
    cm_colored(th.text_muted, tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440.0f);
    const bool entered = ImGui::InputText("##lobby_server_url", np.lobby_url, sizeof np.lobby_url,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    const RecompLauncherCNetplayCallbacks* cb = m->netplay;
    if (cm_button("Cancel", ImVec2(120.0f, 0.0f))) {
        const char* reported = cb != nullptr && cb->server_url != nullptr ? cb->server_url(cb->user_data) : nullptr;
        safe_copy(np.lobby_url, sizeof np.lobby_url, reported);
        np.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool can_save = np.lobby_url[0] != '\0';
    if ((cm_button("Save", ImVec2(120.0f, 0.0f), can_save) || entered) && can_save) {
        if (cb != nullptr && cb->set_server_url != nullptr) cb->set_server_url(cb->user_data, np.lobby_url);
        safe_copy(np.server, sizeof np.server, np.lobby_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        np.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The port text is a decimal number from 1 to 65535.
bool cm_port_valid(const char* text) {
    if (text[0] == '\0' || std::strlen(text) > 5) return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    const long port = std::strtol(text, nullptr, 10);
    return port >= 1 && port <= 65535;
}

// Joining needs netplay and the client's join slot; without them Join stays
// disabled.
bool cm_can_join(const LauncherModel* m) {
    return m->netplay_enabled != 0 && m->netplay != nullptr && m->netplay->join_lobby != nullptr;
}

// The answers of one dialog's join: the client's -2 and -3, and any other
// refusal.
struct JoinTexts {
    const char* no_lobby;
    const char* refused;
};

// Joins `lobby` with the typed password; true once the room is joined, with
// the dialog's error cleared, else the problem is left in the error.
bool cm_join(LauncherModel* m, const NetplayLobbyInfo& lobby, const JoinTexts& texts) {
    LauncherNetplayState& np = m->netplay_state;
    int result = 0;
    const char* error = nullptr;
    if (!np_join_lobby(m, lobby, np.join_password, &result)) {
        error = "No free UDP port near 7778. Try again.";
    } else if (result == -2) {
        error = "Incorrect password.";
    } else if (result == -3) {
        error = texts.no_lobby;
    } else if (result != 0) {
        error = texts.refused;
    }
    safe_copy(np.join_error, sizeof np.join_error, error);
    return error == nullptr;
}

void cm_join_error(const LauncherTheme& th, const LauncherNetplayState& np) {
    if (np.join_error[0] != '\0') cm_colored(th.warn, tr(np.join_error));
}

// The lobby the password prompt was opened for, read again from the client:
// at the browser's selection, or wherever a new list has moved it. False
// when the client no longer lists it, so that the password never goes to
// another lobby.
bool cm_prompted_lobby(const LauncherModel* m, NetplayLobbyInfo* out) {
    const RecompLauncherCNetplayCallbacks* t = m->netplay;
    const LauncherNetplayState& np = m->netplay_state;
    const auto is_prompted = [&](int index) {
        return np_read_lobby(t, index, out) != 0 && std::strcmp(out->id, np.join_lobby_id) == 0;
    };
    if (is_prompted(np.selected_room)) return true;
    const int count = t->lobby_count != nullptr ? t->lobby_count(t->user_data) : 0;
    for (int i = 0; i < count; ++i) {
        if (i != np.selected_room && is_prompted(i)) return true;
    }
    return false;
}

// The password prompt of a locked lobby, joined with the typed password.
void cm_join_lobby(LauncherModel* m, const LauncherTheme& th) {
    LauncherNetplayState& np = m->netplay_state;
    if (!cm_begin("Join Lobby", np.join_lobby_open != 0)) return;
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText(tr("Password"), np.join_password, sizeof np.join_password, ImGuiInputTextFlags_Password);
    cm_join_error(th, np);
    if (cm_button("Cancel", ImVec2(120.0f, 0.0f))) np.join_lobby_open = 0;
    ImGui::SameLine();
    const bool can_join = cm_can_join(m);
    if (cm_button("Join", ImVec2(120.0f, 0.0f), can_join) && can_join) {
        NetplayLobbyInfo lobby;
        if (!cm_prompted_lobby(m, &lobby)) {
            safe_copy(np.join_error, sizeof np.join_error, "Selected lobby is no longer available.");
        } else if (cm_join(m, lobby, {"No LAN/Direct IP lobby at that address.", "Could not join lobby."})) {
            np.join_lobby_open = 0;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// A LAN / Direct IP lobby by its host's address: the lobby "lan:<host>:<port>".
void cm_join_direct(LauncherModel* m, const LauncherTheme& th) {
    LauncherNetplayState& np = m->netplay_state;
    if (!cm_begin("Join Direct", np.join_direct_open != 0)) return;
    cm_wrapped(tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
                  "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
                  "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                  "port-forwarded to the host PC. Online (Vorl) lobbies: join from the server list instead."),
               ImGui::GetFontSize() * 32.0f);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(tr("Host IP"), np.join_host_ip, sizeof np.join_host_ip);
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputText(tr("Port"), np.join_direct_port, sizeof np.join_direct_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(tr("Password (optional)"), np.join_password, sizeof np.join_password,
                     ImGuiInputTextFlags_Password);
    cm_join_error(th, np);
    if (cm_button("Cancel", ImVec2(120.0f, 0.0f))) np.join_direct_open = 0;
    ImGui::SameLine();
    const bool ready = np.join_host_ip[0] != '\0' && cm_port_valid(np.join_direct_port) && cm_can_join(m);
    if (cm_button("Join Direct", ImVec2(140.0f, 0.0f), ready) && ready) {
        NetplayLobbyInfo lobby{};
        const int length =
            std::snprintf(lobby.id, sizeof lobby.id, "lan:%s:%s", np.join_host_ip, np.join_direct_port);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof lobby.id) {
            // A cut address would reach another host.
            safe_copy(np.join_error, sizeof np.join_error, "That address is too long.");
        } else if (cm_join(m, lobby,
                           {"No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                            "forwarded, and the firewall allows the game port.",
                            "Could not join (lobby full, already started, or game/version mismatch)."})) {
            np.join_direct_open = 0;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void cm_moderation(LauncherModel* m, const LauncherTheme& th) {
    LauncherNetplayState& np = m->netplay_state;
    if (!cm_begin("Ignored & Blocked", np.moderation_open != 0, 520.0f)) return;
    if (recomp_moderation_count() < 1) {
        korvane_launcher_ui::text_plain(tr("Nobody is ignored or blocked."));
        cm_colored(th.text_muted, tr("Right-click a player's name to add one."));
    } else {
        cm_colored(th.text_muted, tr("Names are only labels -- the list follows the account, so renaming does not "
                                     "escape it."),
                   0.0f);
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90.0f);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            const int count = recomp_moderation_count();
            for (int i = 0; i < count; ++i) {
                char key[40] = "", name[64] = "";
                int level = 0;
                if (!recomp_moderation_get(i, key, sizeof key, name, sizeof name, &level)) continue;
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                char shown[256];
                emoji_display(name[0] != '\0' ? name : "(unknown)", shown, sizeof shown);
                korvane_launcher_ui::text_plain(shown);
                ImGui::TableNextColumn();
                if (level == 2) {
                    cm_colored(th.warn, tr("Blocked"));
                } else {
                    cm_colored(th.text_muted, tr("Ignored"));
                }
                ImGui::TableNextColumn();
                const bool removed = cm_button("Remove", ImVec2(84.0f, 0.0f));
                ImGui::PopID();
                if (removed) {
                    recomp_moderation_set(key, name, 0);
                    break;  // the list changed under the loop
                }
            }
            ImGui::EndTable();
        }
    }
    if (recomp_moderation_save_failed()) cm_colored(th.warn, tr("Could not save the moderation list."));
    if (cm_button("Close", ImVec2(120.0f, 0.0f))) np.moderation_open = 0;
    ImGui::EndPopup();
}

}  // namespace

void draw_confirmation_modals(LauncherModel* model, const LauncherTheme* theme) {
    const LauncherTheme& th = *theme;
    cm_bios_prompt(model, th, kSwitchPrompt, model->bios_confirm_open != 0, model->bios_pending_path);
    cm_bios_prompt(model, th, kNotReadyPrompt, model->bios_play_prompt_open != 0, model->settings.bios_path);
    cm_fmv_optimise(model, th);
    cm_fmv_timing(model, th);
    // Over the memory-card manager the browser is drawn inside its modal.
    if (!card_manager_ui::state().open) draw_builtin_picker_modal(model, th);
    cm_skip_launcher(model);
    draw_netplay_player_modal(model, theme);
    cm_network_settings(model, th);
    draw_netplay_host_modal(model, theme);
    cm_join_lobby(model, th);
    cm_join_direct(model, th);
    draw_netplay_automatch_modal(model, theme);
    cm_moderation(model, th);
    draw_netplay_report_modal(model, theme);
    cm_restore_defaults(model);
}
