// Files from the player's own copies of other games that a lobby's mods
// need: which are missing here, the labels of a member's missing files and
// the "Mod files needed" popup that asks for them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/mod_features.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/widgets.h"

namespace {

using korvane_launcher_ui::text_plain;

std::string s_lobby_files_seen;
bool s_lobby_files_open = false;


// Each non-empty item of `list` split at `separator`.
std::vector<std::string> nlf_items(const char* list, char separator) {
    std::vector<std::string> out;
    std::string item;
    for (const char* c = list; ; ++c) {
        if (*c == separator || *c == '\0') {
            if (!item.empty()) out.push_back(item);
            item.clear();
            if (*c == '\0') break;
        } else {
            item += *c;
        }
    }
    return out;
}

// The provider's resources of one feature.
std::vector<RecompLauncherCModResource> nlf_resources(const RecompLauncherCModProvider* p, const std::string& package,
                                                      const std::string& feature) {
    std::vector<RecompLauncherCModResource> out;
    if (p == nullptr || p->resource_count == nullptr || p->resource_get == nullptr) return out;
    const int count = p->resource_count(p->user_data, package.c_str(), feature.c_str());
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModResource r{};
        if (p->resource_get(p->user_data, package.c_str(), feature.c_str(), i, &r) == 0) continue;
        r.id[sizeof r.id - 1] = '\0';
        r.label[sizeof r.label - 1] = '\0';
        r.description[sizeof r.description - 1] = '\0';
        r.path[sizeof r.path - 1] = '\0';
        out.push_back(r);
    }
    return out;
}

}  // namespace

std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* model) {
    std::vector<LobbyMissingFile> out;
    if (model == nullptr || model->netplay == nullptr) return out;
    const RecompLauncherCModProvider* p = model->mod_provider;
    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    if (p == nullptr || t->lobby_mod_count == nullptr || t->lobby_mod_get == nullptr || p->resource_count == nullptr ||
        p->resource_get == nullptr) {
        return out;
    }
    const int mods = t->lobby_mod_count(t->user_data);
    for (int i = 0; i < mods; ++i) {
        NetplayLobbyMod mod{};
        if (np_read_lobby_mod(t, i, &mod) == 0 || mod.installed == 0) continue;
        for (const std::string& feature : nlf_items(mod.features, ',')) {
            for (const RecompLauncherCModResource& r : nlf_resources(p, mod.package_id, feature)) {
                if (r.required == 0 || r.path[0] != '\0') continue;
                bool listed = false;
                for (const LobbyMissingFile& f : out) listed = listed || std::strcmp(f.resource.label, r.label) == 0;
                if (!listed) out.push_back({mod.package_id, feature, mod.name, r});
            }
        }
    }
    return out;
}

std::string lobby_files_labels(const LauncherModel* model, const char* list) {
    std::vector<std::string> labels;
    const RecompLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    for (const std::string& item : nlf_items(list != nullptr ? list : "", ';')) {
        const std::size_t slash = item.find('/');
        if (slash == std::string::npos) continue;
        const std::string package = item.substr(0, slash);
        const std::string feature = item.substr(slash + 1);
        std::vector<std::string> found;
        for (const RecompLauncherCModResource& r : nlf_resources(p, package, feature)) {
            if (r.required != 0) found.push_back(r.label);
        }
        if (found.empty()) found.push_back(feature);
        for (const std::string& label : found) {
            bool listed = false;
            for (const std::string& l : labels) listed = listed || l == label;
            if (!listed) labels.push_back(label);
        }
    }
    std::string out;
    for (const std::string& l : labels) out += (out.empty() ? "" : ", ") + l;
    return out;
}

void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme* theme, bool am_host) {
    if (model == nullptr || theme == nullptr) return;
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(model);
    std::string key;
    for (const LobbyMissingFile& f : files) key += f.package_id + "," + f.resource.id + ";";
    if (files.empty()) {
        s_lobby_files_open = false;
    } else if (key != s_lobby_files_seen && key.size() > s_lobby_files_seen.size()) {
        s_lobby_files_open = true;
    }
    if (key != s_lobby_files_seen) s_lobby_files_seen = key;
    if (s_lobby_files_open) np_open_room_popup("Mod files needed");
    bool open = true;
    if (!ImGui::BeginPopupModal("Mod files needed", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) s_lobby_files_open = false;
        return;
    }
    if (!s_lobby_files_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    text_plain(tr(am_host ? "Mods enabled for this lobby use files from your own copy of other games. Select them "
                                "before you start the match."
                              : "The host enabled mods that use files from your own copy of other games. Select them "
                                "so the match can start."));
    ImGui::PopTextWrapPos();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const LobbyMissingFile& f = files[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Separator();
        text_plain(f.resource.label);
        ImGui::SameLine();
        char line[160];
        std::snprintf(line, sizeof line, tr("(%s)"), f.mod_name.c_str());
        text_colored(theme->text_muted, line);
        if (f.resource.description[0] != '\0') text_plain(f.resource.description);
        if (f.resource.path[0] != '\0') {
            text_plain(f.resource.path);
        } else {
            text_colored(theme->warn, tr("Not selected"));
        }
        if (ImGui::Button(tr(f.resource.path[0] != '\0' ? "Change file" : "Select file"))) {
            pick_mod_feature_resource(model, f.package_id.c_str(), f.feature_id.c_str(), f.resource, {});
        }
        ImGui::PopID();
    }
    if (ImGui::Button(tr("Later"), ImVec2(120.0f, 0.0f))) {
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void np_lobby_files_reset() {
    s_lobby_files_seen.clear();
    s_lobby_files_open = false;
}

bool np_lobby_files_popup_open() { return s_lobby_files_open; }
