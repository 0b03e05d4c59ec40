// The Lobby Mods popup of the lobby room. The host picks the features the
// whole lobby runs through the mod provider; a guest sees the host's set,
// which of it is installed here, and can have the netplay client fetch the
// missing packages from the host (the client delivers them to the provider's
// archive install; nothing here unpacks or loads anything).
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_mod_visibility.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_features.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {

using korvane_launcher_ui::text_plain;


// The MODS page's message line, cut by whole characters (a peer's mod
// name may be in it).
void nlm_message(LauncherModel* model, const char* text) {
    copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text, text);
}

// The provider fills the record; its texts are read only up to their last
// byte.
void nlm_terminate(RecompLauncherCModFeature& f) {
    f.id[sizeof f.id - 1] = '\0';
    f.package_id[sizeof f.package_id - 1] = '\0';
    f.package_version[sizeof f.package_version - 1] = '\0';
    f.package_name[sizeof f.package_name - 1] = '\0';
    f.name[sizeof f.name - 1] = '\0';
    f.status[sizeof f.status - 1] = '\0';
}

// One feature of the host's list: its switch, its attention mark, its name
// and package, and, while it is on, its option rows.
void nlm_host_feature(LauncherModel* model, const LauncherTheme& th, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    bool enabled = f.enabled != 0;
    if (ImGui::Checkbox("##en", &enabled)) {
        if (p->feature_enable != nullptr && p->feature_enable(p->user_data, f.package_id, f.id, enabled ? 1 : 0) != 0) {
            if (t->lobby_mods_changed != nullptr) t->lobby_mods_changed(t->user_data);
            if (enabled) prompt_missing_mod_resources(model, f.package_id, f.id, 0);
        } else {
            mod_note_error(model);
        }
    }
    if (f.needs_attention != 0) {
        ImGui::SameLine();
        text_colored(th.warn, "!");
        item_tooltip(tr(f.status));
    }
    ImGui::SameLine();
    text_plain(tr(f.name));
    if (f.package_name[0] != '\0' || f.package_id[0] != '\0' || f.package_version[0] != '\0') {
        char line[256];
        std::snprintf(line, sizeof line, tr("(%s %s)"), f.package_name[0] != '\0' ? f.package_name : f.package_id,
                      f.package_version);
        ImGui::SameLine();
        text_colored(th.text_muted, line);
    }
    if (f.enabled == 0 || f.option_count <= 0 || p->feature_option_get == nullptr) return;
    ImGui::Indent(24.0f);
    for (int i = 0; i < f.option_count; ++i) {
        RecompLauncherCModOption option{};
        if (p->feature_option_get(p->user_data, f.package_id, f.id, i, &option) == 0) continue;
        ImGui::PushID(i);
        draw_mod_feature_option(model, &f, &option);
        ImGui::PopID();
    }
    ImGui::Unindent(24.0f);
}

void nlm_host(LauncherModel* model, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    text_plain_wrapped(tr("Everyone in this lobby runs the mods you pick here."), 520.0f);
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), true);
    int listed = 0;
    const int count = p->feature_count != nullptr && p->feature_get != nullptr ? p->feature_count(p->user_data) : 0;
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature f{};
        if (p->feature_get(p->user_data, i, &f) == 0) continue;
        nlm_terminate(f);
        if (!launcher_mod_feature_listed(p, &f)) continue;
        ++listed;
        ImGui::PushID(i);
        nlm_host_feature(model, th, f);
        ImGui::PopID();
    }
    if (listed == 0) {
        text_colored(th.text_muted, tr(launcher_mod_listed_feature_count(p) != 0 ? "No mods enabled — vanilla match."
                                                                                    : "No mod features installed."));
    }
    ImGui::EndChild();
}

// The row end of one lobby mod: its download's bar, or the arrow that asks
// the client for it.
void nlm_row_download(LauncherModel* model, const NetplayLobbyMod& mod, int index, int progress, bool supported) {
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    char text[320];
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 90.0f);
    if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(static_cast<float>(progress) / 100.0f, ImVec2(90.0f, 0.0f));
        std::snprintf(text, sizeof text, tr("Downloading… %d%%"), progress);
        item_tooltip(text);
        return;
    }
    if (!supported) {
        ImGui::BeginDisabled();
        ImGui::ArrowButton("##get_off", ImGuiDir_Down);
        ImGui::EndDisabled();
        std::snprintf(text, sizeof text, tr("%s %s cannot be downloaded from the host in this build"), mod.name,
                      mod.version);
        item_tooltip(text);
        return;
    }
    const bool clicked = ImGui::ArrowButton("##get", ImGuiDir_Down);
    if (mod.installed != 0) {
        std::snprintf(text, sizeof text,
                      tr("Get %s %s from the host again (replaces your copy — use this if the mod is not working)"),
                      mod.name, mod.version);
    } else {
        std::snprintf(text, sizeof text, tr("Download %s %s from the host"), mod.name, mod.version);
    }
    item_tooltip(text);
    if (!clicked) return;
    const int result = t->download_mod != nullptr ? t->download_mod(t->user_data, index) : -1;
    if (result == 0) {
        model->mod_status_text[0] = '\0';
        return;
    }
    std::snprintf(text, sizeof text,
                  tr(result == -2 ? "Already downloading — let it finish, then get %s." : "Could not start the download for %s."),
                  mod.name);
    nlm_message(model, text);
}

void nlm_host_runs(const char* lines) {
    ImGui::Indent(24.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    for (const char* line = lines; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const int length = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        ImGui::TextWrapped("host runs: %.*s", length, line);
        if (end == nullptr) break;
        line = end + 1;
    }
    ImGui::PopTextWrapPos();
    ImGui::Unindent(24.0f);
}

void nlm_guest(LauncherModel* model, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    void* u = t->user_data;
    text_plain_wrapped(tr("The host picks this lobby's mods. You will run this set when the match starts."), 520.0f);
    const bool supported = t->downloads_supported != nullptr && t->downloads_supported(u) != 0;
    const int count = t->lobby_mod_count != nullptr ? t->lobby_mod_count(u) : 0;
    int shown = 0;
    bool other_image = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), true);
    for (int i = 0; i < count; ++i) {
        NetplayLobbyMod mod{};
        if (np_read_lobby_mod(t, i, &mod) == 0) continue;
        if (mod.installed != 0 && !launcher_mod_package_listed(p, mod.package_id)) continue;
        ++shown;
        if (mod.installed == 0 && std::strstr(mod.status, "image") != nullptr) other_image = true;
        const int progress = t->mod_download_progress != nullptr ? t->mod_download_progress(u, i) : -1;
        ImGui::PushID(i);
        if (mod.installed != 0) {
            text_colored(th.good, tr("OK"));
        } else {
            text_colored(th.text_muted, "--");
        }
        ImGui::SameLine();
        text_plain(mod.name);
        const char* separator = "";
        const char* note = "";
        if (progress == -2) {
            separator = "  — ";
            note = tr("download failed");
        } else if (mod.status[0] != '\0') {
            separator = "  — ";
            note = mod.status;
        } else if (mod.installed == 0) {
            separator = "  — ";
            note = tr("not installed");
        }
        char line[320];
        std::snprintf(line, sizeof line, tr("%s%s%s%s"), mod.version, separator, note,
                      mod.built_in != 0 ? "  [built-in]" : "");
        ImGui::SameLine();
        text_colored(th.text_muted, line);
        nlm_row_download(model, mod, i, progress, supported);
        if (mod.host_runs[0] != '\0') nlm_host_runs(mod.host_runs);
        ImGui::PopID();
    }
    if (shown == 0) text_colored(th.text_muted, tr("The host has not enabled any mods — vanilla match."));
    ImGui::EndChild();

    const int missing = t->missing_mod_count != nullptr ? t->missing_mod_count(u) : 0;
    char text[512];
    if (missing > 0) {
        std::snprintf(text, sizeof text, tr("%d mod(s) unavailable. The match cannot start until they are."), missing);
        text_colored(th.warn, text, 520.0f);
        if (other_image) {
            text_plain_wrapped(tr("One or more mods target a different dump of this game than yours. Downloading will not "
                           "help — the host and you need the same disc image."), 520.0f);
        }
        if (supported) {
            std::snprintf(text, sizeof text,
                          tr("Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                             "fetches just that one. Downloading runs the host's code on your machine — only accept "
                             "mods from a host you trust."),
                          missing);
            text_plain_wrapped(text, 520.0f);
            const int running = t->download_progress != nullptr ? t->download_progress(u) : -1;
            if (running >= 0 && running <= 99) {
                ImGui::ProgressBar(static_cast<float>(running) / 100.0f, ImVec2(320.0f, 0.0f));
                ImGui::SameLine();
                if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, 0.0f)) && t->cancel_downloads != nullptr) {
                    t->cancel_downloads(u);
                }
            } else if (ImGui::Button(tr(missing == 1 ? "Download" : "Download All"), ImVec2(200.0f, 0.0f))) {
                if (t->download_missing_mods == nullptr || t->download_missing_mods(u) != 0) {
                    nlm_message(model, tr("The download did not start. Leave and re-join to be offered these mods, "
                                          "or install them yourself."));
                }
            }
        } else {
            text_plain_wrapped(tr("This build cannot download mods from the host yet. Install them yourself to play. You "
                           "can stay in the lobby — the match simply will not start until every player has them."), 520.0f);
        }
    } else if (count > 0) {
        text_colored(th.good, tr("You have every mod this lobby needs."));
    }
    char failure[256];
    if (np_read_transfer_error(t, failure, sizeof failure) != 0 && failure[0] != '\0') {
        std::snprintf(text, sizeof text, tr("Transfer failed: %s"), failure);
        text_colored(th.warn, text, 520.0f);
    }
}

}  // namespace

void draw_lobby_mods_popup(LauncherModel* model, const LauncherTheme* theme, bool am_host) {
    if (model == nullptr || theme == nullptr || model->netplay == nullptr) return;
    LauncherNetplayState& np = model->netplay_state;
    constexpr const char* kId = "Lobby Mods";
    if (np.lobby_mods_open == 0 || model->mod_provider == nullptr || g_picker.open) {
        if (ImGui::BeginPopupModal(kId, nullptr)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    np_open_room_popup(kId);
    bool open = true;
    if (!ImGui::BeginPopupModal(kId, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) np.lobby_mods_open = 0;
        return;
    }
    const LauncherTheme& th = *theme;
    if (am_host) {
        nlm_host(model, th);
    } else {
        nlm_guest(model, th);
    }
    if (model->mod_status_text[0] != '\0') text_colored(th.warn, tr(model->mod_status_text), 520.0f);
    if (ImGui::Button(tr("Close"), ImVec2(120.0f, 0.0f)) || !open) {
        np.lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
