// The MODS page's packages view: the install button and the search, the
// list of packages, the selected package's detail (author line, links, its
// folder, the Enabled switch, the version choice, removal) and its
// package-level options; the block of packages whose manifest failed to
// load; the page's one error routine.
//
// Every text from the provider is drawn as text, never as a format string
// or an ImGui label (a "##" in a name must not change an id), and cut at
// whole UTF-8 characters. Links from manifests open only with http or https;
// "file:" URLs only for folders the page itself names.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_mod_visibility.h"
#include "launcher/core/launcher_model.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_option_controls.h"
#include "launcher/ui/mod_packages.h"
#include "launcher/ui/mod_page_text.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"
#include "src/runtime/mods/mod_provider.h"

namespace {

constexpr const char* kDefaultArchiveExtension = ".zip";
constexpr const char* kDefaultArchiveLabel = "Mod package";
constexpr float kListWidth = 300.0f;
constexpr float kRowHeight = 52.0f;
constexpr std::size_t kRowLabelChars = 195;


// A clickable text in the accent colour, underlined under the mouse.
bool pkg_link(const char* text, std::size_t length, const LauncherTheme& th) {
    const ImVec2 size = ImGui::CalcTextSize(text, text + length);
    if (size.x <= 0.0f) return false;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##link", size);
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 color = theme_color(th.accent);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::RenderText(at, text, text + length, false);
    ImGui::PopStyleColor();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), color,
                                            1.0f);
    }
    return clicked;
}

// A manifest's link: clickable only when it may be opened.
void pkg_web_link(const char* label, std::size_t length, const char* url, const LauncherTheme& th) {
    if (!mod_link_opens(url)) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
        ImGui::TextUnformatted(label, label + length);
        ImGui::PopStyleColor();
        return;
    }
    if (pkg_link(label, length, th)) korvane_launcher_ui::open_url(url);
    item_tooltip(url);
}

// A selectable row `height` high whose text is drawn as given; true when
// clicked.
bool pkg_selectable(const char* text, bool selected, float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##item", selected, 0, ImVec2(0.0f, height));
    const ImGuiStyle& style = ImGui::GetStyle();
    const float text_h = ImGui::CalcTextSize(text).y;
    const float top = height > text_h ? (height - text_h) * 0.5f : 0.0f;
    ImGui::RenderText(ImVec2(at.x + style.FramePadding.x * 0.5f, at.y + top), text, nullptr, false);
    return clicked;
}

const char* pkg_extension(const RecompLauncherCModProvider* p) {
    return p->archive_extension != nullptr && p->archive_extension[0] != '\0' ? p->archive_extension
                                                                              : kDefaultArchiveExtension;
}

bool pkg_feature_mode(const RecompLauncherCModProvider* p) {
    return p->feature_count != nullptr && p->feature_get != nullptr && p->feature_option_get != nullptr &&
           p->feature_enable != nullptr && p->feature_set_option != nullptr;
}

// After every attempt to change the mod selection: which BIOS the game takes
// may have changed with it.
void pkg_bios_refresh(LauncherModel* model) {
    if (model->bios_required != 0 && (model->bios_verify_fn != nullptr || model->bios_verify_ex_fn != nullptr)) {
        launcher_model_refresh_bios_status(model);
    }
}

std::string pkg_store_folder(const LauncherModel* model, const char* relative) {
    if (model->mods_dir == nullptr || model->mods_dir[0] == '\0' || relative == nullptr || relative[0] == '\0') return {};
    return (std::filesystem::path(model->mods_dir) / "packages" / relative).string();
}

// "Folder: " and a link to the store's folder `relative` ("<id>/<version>"
// under packages/), shortened at its start to fit; nothing when the store's
// place is unknown.
void pkg_folder_row(LauncherModel* model, const LauncherTheme& th, const char* relative) {
    const std::string folder = pkg_store_folder(model, relative);
    if (folder.empty()) return;
    text_colored(th.text_muted, tr("Folder: "));
    ImGui::SameLine(0.0f, 0.0f);
    char shown[384];
    elide_left(folder.c_str(), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::PushID("folder");
    if (pkg_link(shown, std::strlen(shown), th)) mod_open_store_folder(model, relative);
    item_tooltip(folder.c_str());
    ImGui::PopID();
}

// Step 7: the package's own options, grouped, filtered by the search.
void pkg_options(LauncherModel* model, const LauncherTheme& th, const RecompLauncherCModPackage& package) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p->option_get == nullptr) return;
    bool first = true;
    std::string group;
    for (int i = 0; i < package.option_count; ++i) {
        RecompLauncherCModOption option{};
        if (p->option_get(p->user_data, package.id, i, &option) == 0) continue;
        if (model->mod_search[0] != '\0') {
            RecompLauncherCModPackage probe = package;
            safe_copy(probe.name, sizeof probe.name, option.label);
            const std::string about = std::string(option.description) + " " + option.group;
            safe_copy(probe.description, sizeof probe.description, about.c_str());
            if (!mod_text_matches(model->mod_search, probe)) continue;
        }
        if (first || group != option.group) {
            first = false;
            group = option.group;
            ImGui::Spacing();
            text_colored(th.accent, group.empty() ? tr("General") : tr(group.c_str()));
            ImGui::Separator();
        }
        ImGui::PushID(i);
        ImGui::PushID(option.id);
        char value[sizeof option.value];
        if (draw_mod_option_row(model, package.id, nullptr, &option, value)) {
            mod_package_set_option(model, package, option.id, value);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
}

// The version choice and the Remove button with its modal, on the line of
// the Enabled switch.
void pkg_version_and_remove(LauncherModel* model, const RecompLauncherCModPackage& package, bool same_line) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p->version_count != nullptr && p->version_get != nullptr && p->select != nullptr &&
        p->version_count(p->user_data, package.id) > 1) {
        if (same_line) ImGui::SameLine();
        same_line = true;
        ImGui::SetNextItemWidth(170.0f);
        if (ImGui::BeginCombo("##mod_version", package.version)) {
            const int count = p->version_count(p->user_data, package.id);
            for (int i = 0; i < count; ++i) {
                RecompLauncherCModVersion version{};
                if (p->version_get(p->user_data, package.id, i, &version) == 0) continue;
                ImGui::PushID(i);
                if (pkg_selectable(version.version, version.selected != 0, ImGui::GetTextLineHeight())) {
                    mod_package_select(model, package, version.version);
                }
                if (version.selected != 0) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        item_tooltip(tr("Select an installed version (rollback)"));
    }
    if (package.removable == 0) return;
    if (same_line) ImGui::SameLine();
    const char* popup = tr("Remove mod package?");
    if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup(popup);
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char question[512];
    std::snprintf(question, sizeof question, tr("Remove %s %s from this installation?"), package.name,
                  package.version);
    question[mod_whole_chars(question)] = '\0';
    korvane_launcher_ui::text_plain(question);
    if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove##confirm"), ImVec2(110.0f, 0.0f))) {
        mod_package_remove(model, package);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void pkg_detail(LauncherModel* model, const LauncherTheme& th, const RecompLauncherCModPackage& package,
                bool feature_mode) {
    text_colored(th.accent2, tr(package.name));
    ImGui::SameLine();
    text_colored(th.text_muted, package.version);
    if (package.author[0] != '\0') {
        draw_linkified_mod_author(package.author, package.author_links, package.author_link_count, &th);
    }
    if (package.description[0] != '\0') text_wrapped_to_edge(tr(package.description));
    draw_mod_source_line(package.source_label, package.source_url, th);
    if (package.license[0] != '\0') {
        char license[128];
        std::snprintf(license, sizeof license, tr("License: %s"), package.license);
        license[mod_whole_chars(license)] = '\0';
        text_colored(th.text_muted, license);
    }
    const std::string relative = std::string(package.id) + "/" + package.version;
    pkg_folder_row(model, th, relative.c_str());
    ImGui::Spacing();
    bool same_line = false;
    if (!feature_mode) {
        bool enabled = package.enabled != 0;
        if (ImGui::Checkbox(tr("Enabled"), &enabled)) mod_package_enable(model, package, enabled);
        same_line = true;
    }
    pkg_version_and_remove(model, package, same_line);
    ImGui::Separator();
    if (!feature_mode) pkg_options(model, th, package);
}

}  // namespace

void mod_bios_refresh(LauncherModel* model) { pkg_bios_refresh(model); }

void mod_package_install(LauncherModel* model) {
    const RecompLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr) return;
    const char* kind = p->archive_description != nullptr && p->archive_description[0] != '\0'
                           ? p->archive_description
                           : kDefaultArchiveLabel;
    ui_pick_file(model, tr("Install Mod Package"), {std::string("*") + pkg_extension(p)}, tr(kind),
                 [model](const char* path) {
                     if (path == nullptr) return;
                     const RecompLauncherCModProvider* provider = model->mod_provider;
                     if (provider != nullptr && provider->install != nullptr &&
                         provider->install(provider->user_data, path) != 0) {
                         safe_copy(model->mod_status_text, sizeof model->mod_status_text,
                                   tr("Package installed. Changes apply when you press PLAY."));
                     } else {
                         mod_note_error(model);
                     }
                     pkg_bios_refresh(model);
                 });
}

void mod_package_enable(LauncherModel* model, const RecompLauncherCModPackage& package, bool enabled) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->enable == nullptr || p->enable(p->user_data, package.id, enabled ? 1 : 0) == 0) {
        mod_note_error(model);
    }
    pkg_bios_refresh(model);
}

void mod_package_select(LauncherModel* model, const RecompLauncherCModPackage& package, const char* version) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->select == nullptr || p->select(p->user_data, package.id, version) == 0) {
        mod_note_error(model);
    }
    pkg_bios_refresh(model);
}

void mod_package_remove(LauncherModel* model, const RecompLauncherCModPackage& package) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p != nullptr && p->remove != nullptr && p->remove(p->user_data, package.id, package.version) != 0) {
        if (model->mod_package_index > 0) --model->mod_package_index;
    } else {
        mod_note_error(model);
    }
    pkg_bios_refresh(model);
}

void mod_package_set_option(LauncherModel* model, const RecompLauncherCModPackage& package, const char* option_id,
                            const char* value) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->set_option == nullptr || p->set_option(p->user_data, package.id, option_id, value) == 0) {
        mod_note_error(model);
    }
    pkg_bios_refresh(model);
}

void mod_open_store_folder(LauncherModel* model, const char* relative) {
    const std::string folder = pkg_store_folder(model, relative);
    std::string url;
    std::string error;
    if (!folder.empty() && launcher_directory_url(folder.c_str(), &url, &error) &&
        korvane_launcher_ui::open_url(url.c_str(), &error)) {
        return;
    }
    if (folder.empty()) error = tr("No folder selected.");
    if (error.empty()) error = tr("The system folder opener failed.");
    char text[256];
    std::snprintf(text, sizeof text, tr("Could not open folder: %s"), error.c_str());
    copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text, text);
}

void mod_note_error(LauncherModel* model) {
    if (model == nullptr) return;
    const RecompLauncherCModProvider* p = model->mod_provider;
    const char* text = p != nullptr && p->error != nullptr ? p->error(p->user_data) : nullptr;
    copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text,
                     text != nullptr && text[0] != '\0' ? text : tr("The mod operation failed."));
}

void draw_mod_web_link(const char* label, std::size_t length, const char* url, const LauncherTheme& theme) {
    pkg_web_link(label, length, url, theme);
}

void draw_mod_source_line(const char* label, const char* url, const LauncherTheme& theme) {
    if (url[0] == '\0') return;
    text_colored(theme.text_muted, tr("Source: "));
    ImGui::SameLine(0.0f, 0.0f);
    const char* shown = label[0] != '\0' ? label : tr("Project page");
    ImGui::PushID("source");
    pkg_web_link(shown, mod_whole_chars(shown), url, theme);
    ImGui::PopID();
}

void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* theme) {
    if (author == nullptr || author[0] == '\0' || theme == nullptr) return;
    text_colored(theme->text_muted, tr("by: "));
    const std::size_t whole = mod_whole_chars(author);
    const std::vector<ModAuthorSegment> segments = mod_author_segments(author, links, count);
    ImGui::PushID("author");
    int id = 0;
    for (const ModAuthorSegment& s : segments) {
        if (s.begin >= whole) break;
        const std::size_t length = s.begin + s.length > whole ? whole - s.begin : s.length;
        ImGui::SameLine(0.0f, 0.0f);
        if (s.link < 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->text_muted));
            ImGui::TextUnformatted(author + s.begin, author + s.begin + length);
            ImGui::PopStyleColor();
            continue;
        }
        ImGui::PushID(id++);
        pkg_web_link(author + s.begin, length, links[s.link].url, *theme);
        ImGui::PopID();
    }
    ImGui::PopID();
}

void draw_mod_catalog_diagnostics(LauncherModel* model, const LauncherTheme* theme) {
    const RecompLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr || theme == nullptr || p->catalog_diagnostic_count == nullptr ||
        p->catalog_diagnostic_get == nullptr) {
        return;
    }
    const int count = p->catalog_diagnostic_count(p->user_data);
    if (count < 1) return;
    char header[128];
    mod_diagnostics_header(count, header, sizeof header);
    ImGui::PushID("mod_catalog_diagnostics");
    if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::PushTextWrapPos(0.0f);
        // There is no separate mod tool to check a package with: the advice
        // names the file to fix and the folder to remove.
        text_colored(theme->text_muted, tr("These packages are not installed. Fix the manifest.toml in each folder below and "
                    "restart, or remove the folder."));
        ImGui::PopTextWrapPos();
        for (int i = 0; i < count; ++i) {
            RecompLauncherCModDiagnostic d{};
            if (p->catalog_diagnostic_get(p->user_data, i, &d) == 0) continue;
            ImGui::PushID(i);
            ImGui::PushTextWrapPos(0.0f);
            text_colored(theme->warn, tr(d.message));
            ImGui::PopTextWrapPos();
            if (d.subject[0] != '\0') {
                text_wrapped_to_edge(d.subject);
                pkg_folder_row(model, *theme, d.subject);
            }
            ImGui::Spacing();
            ImGui::PopID();
        }
    }
    ImGui::PopID();
    ImGui::Separator();
    ImGui::Spacing();
}

void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr || model->job_running != 0) return;
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->package_count == nullptr || p->package_get == nullptr) return;
    const LauncherTheme& th = *theme;
    const bool feature_mode = pkg_feature_mode(p);

    // 1-3: install, search, message.
    char install[96];
    std::snprintf(install, sizeof install, "%s %s", tr("Install"), pkg_extension(p));
    if (ImGui::Button(install)) mod_package_install(model);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), model->mod_search,
                             sizeof model->mod_search);
    if (model->mod_status_text[0] != '\0') {
        ImGui::SameLine();
        text_colored(th.warn, model->mod_status_text);
    }

    // 4-5: the list.
    const int count = p->package_count(p->user_data);
    int first_listed = -1;
    bool selection_listed = false;
    korvane_launcher_ui::begin_child_bordered("##mod_package_list", ImVec2(kListWidth, 0.0f));
    if (count < 1) {
        text_colored(th.text_muted, tr("No matching packages."));
    } else {
        bool drawn = false;
        RecompLauncherCModPackage package;
        for (int j = 0; j < count; ++j) {
            std::memset(&package, 0, sizeof package);
            if (p->package_get(p->user_data, j, &package) == 0 || !launcher_mod_package_listed(p, package.id)) continue;
            if (first_listed < 0) first_listed = j;
            if (j == model->mod_package_index) selection_listed = true;
            if (!mod_text_matches(model->mod_search, package)) continue;
            drawn = true;
            std::string label = tr(package.name);
            label += '\n';
            label += package.version;
            if (!feature_mode) label += package.enabled != 0 ? "  [enabled]" : "  [disabled]";
            char cut[kRowLabelChars + 1];
            copy_whole_chars(cut, sizeof cut, label.c_str());
            ImGui::PushID(j);
            if (pkg_selectable(cut, j == model->mod_package_index, kRowHeight)) model->mod_package_index = j;
            if (package.needs_attention != 0) text_colored(th.warn, tr(package.status));
            ImGui::PopID();
        }
        if (!drawn) text_colored(th.text_muted, tr("No matching packages."));
    }
    ImGui::EndChild();
    if (!selection_listed && first_listed >= 0) model->mod_package_index = first_listed;

    // 6: the selected package.
    ImGui::SameLine();
    korvane_launcher_ui::begin_child_bordered("##mod_package_detail", ImVec2(0.0f, 0.0f));
    RecompLauncherCModPackage selected{};
    if (count < 1 || p->package_get(p->user_data, model->mod_package_index, &selected) == 0 ||
        !launcher_mod_package_listed(p, selected.id)) {
        text_colored(th.text_muted, tr("Install or select a package to configure it."));
    } else {
        pkg_detail(model, th, selected, feature_mode);
    }
    ImGui::EndChild();
}
