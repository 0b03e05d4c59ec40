// The MODS page's features view: the grouped, searchable list of mod
// features, the selected feature's detail (origin, links, options, required
// files, validation findings), "Disable all", and the Quick Mods card.
//
// Every record is fetched anew each frame; the view keeps only the selected
// row, the search and the message, all in the model. Texts from manifests
// are drawn as text, never as format strings or labels, and cut at whole
// UTF-8 characters.
#include "launcher/ui/mod_features.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_mod_visibility.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_packages.h"
#include "launcher/ui/mod_page_text.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {

constexpr float kFeatureListWidth = 330.0f;
constexpr float kFeatureRowHeight = 44.0f;
constexpr std::size_t kFeatureRowChars = 319;
constexpr float kSearchWidth = 300.0f;
constexpr float kFeatTipWrap = 30.0f;  // tooltip wrap, in font sizes

const char* const kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char* const kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";
const char* const kTexturePack = "HD texture pack";

// A provider's record with every text ending inside its cell, whatever the
// provider wrote.
void feat_terminate_record(RecompLauncherCModFeature& f) {
    end_text_cell(f.id);
    end_text_cell(f.package_id);
    end_text_cell(f.package_version);
    end_text_cell(f.package_name);
    end_text_cell(f.name);
    end_text_cell(f.package_author);
    for (RecompLauncherCModAuthorLink& link : f.author_links) {
        end_text_cell(link.name);
        end_text_cell(link.url);
    }
    end_text_cell(f.description);
    end_text_cell(f.source_label);
    end_text_cell(f.source_url);
    end_text_cell(f.group);
    end_text_cell(f.status);
}

bool feat_fetch(const RecompLauncherCModProvider* p, int index, RecompLauncherCModFeature* out) {
    std::memset(out, 0, sizeof *out);
    if (p->feature_get(p->user_data, index, out) == 0) return false;
    feat_terminate_record(*out);
    return true;
}

bool feat_fetch_resource(const RecompLauncherCModProvider* p, const char* package_id, const char* feature_id,
                         int index, RecompLauncherCModResource* out) {
    std::memset(out, 0, sizeof *out);
    if (p->resource_get(p->user_data, package_id, feature_id, index, out) == 0) return false;
    end_text_cell(out->id);
    end_text_cell(out->label);
    end_text_cell(out->description);
    end_text_cell(out->path);
    end_text_cell(out->status);
    end_text_cell(out->patterns);
    end_text_cell(out->type_label);
    end_text_cell(out->selection_kind);
    return true;
}

bool feat_slots(const RecompLauncherCModProvider* p) {
    return p != nullptr && p->feature_count != nullptr && p->feature_get != nullptr &&
           p->feature_option_get != nullptr && p->feature_enable != nullptr && p->feature_set_option != nullptr;
}

bool feat_resource_slots(const RecompLauncherCModProvider* p) {
    return p != nullptr && p->resource_count != nullptr && p->resource_get != nullptr &&
           p->resource_set_path != nullptr;
}

void feat_message(LauncherModel* model, const char* format, const char* label) {
    char text[512];
    std::snprintf(text, sizeof text, tr(format), label);
    copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text, text);
}

// `text` up to its last whole character, for texts joined from several
// fields (a field the provider cut inside a character must not break the
// next one).
std::string feat_whole(const char* text) { return std::string(text, mod_whole_chars(text)); }

std::string feat_package_title(const RecompLauncherCModFeature& f) {
    return feat_whole(f.package_name[0] != '\0' ? f.package_name : f.package_id);
}

// The list's rows this frame: the listed features the search finds, sorted.
struct FeatureRows {
    std::vector<ModFeatureListItem> items;  // every listed feature, provider order
    std::vector<const ModFeatureListItem*> rows;
    int listed = 0;
    int first_listed = -1;
    bool selection_listed = false;
};

void feat_collect(const LauncherModel* model, FeatureRows& out) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    const int count = p->feature_count(p->user_data);
    if (count > 0) out.items.reserve(static_cast<std::size_t>(count));
    RecompLauncherCModFeature f;
    for (int i = 0; i < count; ++i) {
        if (!feat_fetch(p, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
        ++out.listed;
        if (out.first_listed < 0) out.first_listed = i;
        if (i == model->mod_feature_index) out.selection_listed = true;
        out.items.push_back(ModFeatureListItem{i, f});
    }
    for (const ModFeatureListItem& item : out.items) {
        if (mod_feature_matches(model->mod_search, item.feature)) out.rows.push_back(&item);
    }
    std::stable_sort(out.rows.begin(), out.rows.end(),
                     [](const ModFeatureListItem* a, const ModFeatureListItem* b) { return mod_feature_less(*a, *b); });
}

void feat_badge(const RecompLauncherCModFeature& f, const LauncherTheme& th) {
    if (f.stage != 1 && f.stage != 2) return;
    ImGui::SameLine();
    const bool experimental = f.stage == 1;
    text_colored(experimental ? th.warn : th.accent2, experimental ? "EXP" : "DEV");
    item_tooltip((std::string(tr(experimental ? "EXPERIMENTAL" : "DEVELOPER")) + "\n" +
                  tr(experimental ? kExperimentalNote : kDeveloperNote)).c_str(),
                 kFeatTipWrap * ImGui::GetFontSize());
}

void feat_row(LauncherModel* model, const LauncherTheme& th, const ModFeatureListItem& item) {
    const RecompLauncherCModFeature& f = item.feature;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool enabled = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &enabled)) change_mod_feature(model, f, enabled);
    std::string tip = std::string(tr(f.enabled != 0 ? "Disable" : "Enable")) + " " + feat_whole(f.name) + "\n" +
                      feat_whole(f.description);
    if (f.status[0] != '\0') tip += "\n" + feat_whole(f.status);
    item_tooltip(tip.c_str(), kFeatTipWrap * ImGui::GetFontSize());
    if (f.needs_attention != 0) {
        ImGui::SameLine();
        text_colored(th.warn, "!");
        item_tooltip(f.status, kFeatTipWrap * ImGui::GetFontSize());
    }
    feat_badge(f, th);
    ImGui::SameLine();
    std::string label = feat_whole(f.name) + "\n" + feat_package_title(f);
    if (f.package_version[0] != '\0') label += "  " + feat_whole(f.package_version);
    char cut[kFeatureRowChars + 1];
    copy_whole_chars(cut, sizeof cut, label.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::Selectable("##row", item.index == model->mod_feature_index, 0, ImVec2(0.0f, kFeatureRowHeight))) {
        model->mod_feature_index = item.index;
    }
    const float text_h = ImGui::CalcTextSize(cut).y;
    const float top = kFeatureRowHeight > text_h ? (kFeatureRowHeight - text_h) * 0.5f : 0.0f;
    ImGui::RenderText(ImVec2(at.x + ImGui::GetStyle().FramePadding.x * 0.5f, at.y + top), cut, nullptr, false);
    ImGui::PopID();
    ImGui::PopID();
}

void feat_list(LauncherModel* model, const LauncherTheme& th, const FeatureRows& rows) {
    korvane_launcher_ui::begin_child_bordered("##mod_feature_list", ImVec2(kFeatureListWidth, 0.0f));
    if (rows.rows.empty()) {
        text_colored(th.text_muted, tr(rows.listed == 0 ? "No mod features installed." : "No matching features."));
    }
    const bool searching = model->mod_search[0] != '\0';
    for (std::size_t i = 0; i < rows.rows.size();) {
        const char* group = rows.rows[i]->feature.group;
        std::size_t end = i + 1;
        while (end < rows.rows.size() && std::strcmp(rows.rows[end]->feature.group, group) == 0) ++end;
        // The header's label is only its id; the group is drawn over it as
        // text, so that a "##" in a group's name stays visible.
        const std::string id = std::string("###") + (group[0] != '\0' ? group : "##general");
        if (searching) ImGui::SetNextItemOpen(true);
        const bool open = ImGui::CollapsingHeader(id.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        const ImVec2 header = ImGui::GetItemRectMin();
        const ImGuiStyle& style = ImGui::GetStyle();
        const std::string caption = group[0] != '\0' ? feat_whole(group) : std::string(tr("General"));
        ImGui::RenderText(ImVec2(header.x + ImGui::GetFontSize() + style.FramePadding.x * 3.0f,
                                 header.y + style.FramePadding.y),
                          caption.c_str(), caption.c_str() + caption.size(), false);
        if (open) {
            for (std::size_t r = i; r < end; ++r) feat_row(model, th, *rows.rows[r]);
        }
        i = end;
    }
    ImGui::EndChild();
}

void feat_resource_row(LauncherModel* model, const LauncherTheme& th, const RecompLauncherCModFeature& f,
                       const RecompLauncherCModResource& r) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    const bool texture_pack = std::strcmp(r.type_label, kTexturePack) == 0;
    const bool folder = mod_resource_is_folder(r);
    const bool has_path = r.path[0] != '\0';
    ImGui::PushID(r.id);
    std::string title = feat_whole(r.label);
    if (r.required == 0) title += std::string(" ") + tr("(optional)");
    korvane_launcher_ui::text_plain(title.c_str());
    if (r.description[0] != '\0') text_wrapped_to_edge(r.description);

    const char* status = r.status[0] != '\0' ? r.status : tr("Not selected");
    LauncherColor color = th.warn;
    if (r.ready != 0) {
        color = texture_pack ? LauncherColor{0.25f, 0.80f, 0.35f, 1.0f} : th.accent2;
    } else if (std::strcmp(r.status, "Not installed") == 0 || std::strcmp(r.status, "No texture pack installed") == 0 ||
               (r.required == 0 && !has_path)) {
        color = th.text_muted;
    }
    text_colored(color, status);

    if (has_path) {
        const char* slash = std::strrchr(r.path, '/');
        const char* back = std::strrchr(r.path, '\\');
        const char* last = std::max(slash, back);
        text_colored(th.text_muted, last != nullptr ? last + 1 : r.path);
        item_tooltip(r.path, kFeatTipWrap * ImGui::GetFontSize());
    }

    const char* button = texture_pack ? "Select Texture Pack Folder"
                         : folder     ? (has_path ? "Change folder" : "Select folder")
                                      : (has_path ? "Change file" : "Select file");
    if (ImGui::Button(tr(button))) pick_mod_feature_resource(model, f.package_id, f.id, r, nullptr);
    if (r.required == 0 && has_path) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Clear selection"))) {
            if (p->resource_set_path(p->user_data, f.package_id, f.id, r.id, "") != 0) {
                feat_message(model, "%s selection cleared. Changes apply on PLAY.", r.label);
            } else {
                mod_note_error(model);
            }
        }
    }
    if (folder && has_path) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Open folder"))) mod_resource_open_folder(model, r);
    }
    ImGui::PopID();
}

void feat_options(LauncherModel* model, const LauncherTheme& th, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    ImGui::Spacing();
    ImGui::Separator();
    bool first = true;
    std::string group;
    for (int i = 0; i < f.option_count; ++i) {
        RecompLauncherCModOption option{};
        if (p->feature_option_get(p->user_data, f.package_id, f.id, i, &option) == 0) continue;
        end_text_cell(option.group);
        if (first || group != option.group) {
            first = false;
            group = option.group;
            ImGui::Spacing();
            text_colored(th.accent, group.empty() ? tr("Configuration") : group.c_str());
            ImGui::Separator();
        }
        ImGui::PushID(i);
        draw_mod_feature_option(model, &f, &option);
        ImGui::PopID();
    }
}

void feat_diagnostics(const LauncherModel* model, const LauncherTheme& th, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p->diagnostic_count == nullptr || p->diagnostic_get == nullptr) return;
    const int count = p->diagnostic_count(p->user_data, f.package_id, f.id);
    if (count < 1) return;
    ImGui::Spacing();
    text_colored(th.accent, tr("Validation"));
    ImGui::Separator();
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModDiagnostic d{};
        if (p->diagnostic_get(p->user_data, f.package_id, f.id, i, &d) == 0) continue;
        end_text_cell(d.subject);
        end_text_cell(d.message);
        end_text_cell(d.related_package_id);
        end_text_cell(d.related_feature_id);
        ImGui::PushID(i);
        text_wrapped_to_edge(d.message, d.severity == 2 ? &th.warn : &th.text_muted);
        char line[512];
        if (d.subject[0] != '\0') {
            std::snprintf(line, sizeof line, tr("Resource: %s"), d.subject);
            text_colored(th.text_muted, line);
        }
        if (d.related_feature_id[0] != '\0') {
            std::snprintf(line, sizeof line, tr("Also involved: %s%s%s"), d.related_package_id,
                          d.related_package_id[0] != '\0' ? " / " : "", d.related_feature_id);
            text_colored(th.text_muted, line);
        }
        ImGui::PopID();
    }
}

void feat_detail(LauncherModel* model, const LauncherTheme& th, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    text_colored(th.accent2, f.name);
    if (model->quick_mods_offered != 0 && p->set_quick_mod != nullptr) {
        bool quick = f.quick_mod != 0;
        if (ImGui::Checkbox(tr("Show in Quick Mods"), &quick) &&
            p->set_quick_mod(p->user_data, f.package_id, f.id, quick ? 1 : 0) == 0) {
            mod_note_error(model);
        }
    }
    if (f.stage == 1 || f.stage == 2) {
        ImGui::SameLine();
        text_colored(f.stage == 1 ? th.warn : th.accent2, tr(f.stage == 1 ? "EXPERIMENTAL" : "DEVELOPER"));
    }
    if (f.group[0] != '\0') {
        ImGui::SameLine();
        text_colored(th.text_muted, f.group);
    }
    std::string origin = std::string(tr("From")) + " " + feat_package_title(f);
    if (f.package_version[0] != '\0') origin += " " + feat_whole(f.package_version);
    text_colored(th.text_muted, origin.c_str());
    if (f.package_author[0] != '\0') {
        draw_linkified_mod_author(f.package_author, f.author_links, f.author_link_count, &th);
    }
    draw_mod_source_line(f.source_label, f.source_url, th);
    if (f.stage == 1 || f.stage == 2) {
        text_wrapped_to_edge(tr(f.stage == 1 ? kExperimentalNote : kDeveloperNote), f.stage == 1 ? &th.warn : &th.accent2);
        ImGui::Spacing();
    }
    if (f.description[0] != '\0') text_wrapped_to_edge(f.description);
    ImGui::Spacing();
    if (f.camera_controls != 0) {
        ImGui::Separator();
        ImGui::Spacing();
        text_colored(th.accent, tr("3D camera controls"));
        if (f.enabled != 0) {
            text_wrapped_to_edge(tr("This mod adds live camera input. Review the current right-stick and keyboard bindings "
                            "before playing."));
            if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(model, 0);
        } else {
            text_wrapped_to_edge(tr("Enable this feature to expose its camera bindings on the Controller page."));
        }
        ImGui::Spacing();
    }
    if (f.option_count > 0) feat_options(model, th, f);
    if (feat_resource_slots(p) && p->resource_count(p->user_data, f.package_id, f.id) > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        text_colored(th.accent, tr("Files"));
        const int count = p->resource_count(p->user_data, f.package_id, f.id);
        for (int i = 0; i < count; ++i) {
            RecompLauncherCModResource r;
            if (!feat_fetch_resource(p, f.package_id, f.id, i, &r)) continue;
            feat_resource_row(model, th, f, r);
            ImGui::Spacing();
        }
    }
    if (f.status[0] != '\0') {
        ImGui::Spacing();
        text_wrapped_to_edge(f.status, f.needs_attention != 0 ? &th.warn : &th.text_muted);
    }
    feat_diagnostics(model, th, f);
}

std::string feat_lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const RecompLauncherCModFeature& x = a.feature;
    const RecompLauncherCModFeature& y = b.feature;
    if (int c = std::strcmp(x.group, y.group); c != 0) return c < 0;
    if (int c = std::strcmp(x.name, y.name); c != 0) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id); c != 0) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

bool mod_feature_matches(const char* query, const RecompLauncherCModFeature& f) {
    if (query == nullptr || query[0] == '\0') return true;
    std::string hay;
    hay.reserve(1024);
    for (const char* part : {f.name, f.id, f.group, f.package_author, f.description, f.package_name, f.package_id}) {
        hay += part;
        hay += ' ';
    }
    hay += f.status;
    if (f.stage == 1) hay += std::string(" ") + tr("EXPERIMENTAL");
    if (f.stage == 2) hay += std::string(" ") + tr("DEVELOPER");
    return feat_lowered(std::move(hay)).find(feat_lowered(query)) != std::string::npos;
}

std::vector<std::string> mod_resource_patterns(const char* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    const char* at = list;
    while (true) {
        const char* comma = std::strchr(at, ',');
        const char* end = comma != nullptr ? comma : at + std::strlen(at);
        const char* b = at;
        const char* e = end;
        while (b < e && std::isspace(static_cast<unsigned char>(*b)) != 0) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(e[-1])) != 0) --e;
        if (e > b && static_cast<std::size_t>(e - b) <= kModPatternMax) out.emplace_back(b, e);
        if (comma == nullptr) break;
        at = comma + 1;
    }
    return out;
}

bool mod_resource_is_folder(const RecompLauncherCModResource& r) {
    return std::strcmp(r.selection_kind, "directory") == 0 || std::strcmp(r.selection_kind, "folder") == 0;
}

bool change_mod_feature(LauncherModel* model, const RecompLauncherCModFeature& feature, bool enable) {
    if (model == nullptr) return false;
    const RecompLauncherCModProvider* p = model->mod_provider;
    bool ok = p != nullptr && p->feature_enable != nullptr && launcher_model_can_open_mods(model) &&
              launcher_mod_feature_listed(p, &feature) &&
              p->feature_enable(p->user_data, feature.package_id, feature.id, enable ? 1 : 0) != 0;
    if (!ok) {
        mod_note_error(model);
    } else if (enable) {
        prompt_missing_mod_resources(model, feature.package_id, feature.id, 0);
    }
    mod_bios_refresh(model);
    return ok;
}

void mod_features_disable_all(LauncherModel* model) {
    const RecompLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr || p->feature_enable == nullptr) {
        return;
    }
    const int count = p->feature_count(p->user_data);
    std::vector<RecompLauncherCModFeature> features(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        if (!feat_fetch(p, i, &features[static_cast<std::size_t>(i)])) {
            mod_note_error(model);
            return;
        }
    }
    std::vector<const RecompLauncherCModFeature*> switched;
    for (const RecompLauncherCModFeature& f : features) {
        if (launcher_mod_feature_concealed(p, &f) || f.enabled == 0) continue;
        if (p->feature_enable(p->user_data, f.package_id, f.id, 0) != 0) {
            switched.push_back(&f);
            continue;
        }
        // Take the reason before the rollback's calls can replace it.
        const char* error = p->error != nullptr ? p->error(p->user_data) : nullptr;
        const std::string reason = error != nullptr ? error : "";
        for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
            p->feature_enable(p->user_data, (*it)->package_id, (*it)->id, 1);
        }
        if (reason.empty()) {
            mod_note_error(model);
        } else {
            copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text, reason.c_str());
        }
        return;
    }
    mod_bios_refresh(model);
    copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text,
                     tr("All mod features disabled. Changes apply on PLAY."));
}

void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& resource,
                               std::function<void(const char* path, bool ok)> done) {
    const RecompLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr || p->resource_set_path == nullptr) return;
    const std::string package = package_id != nullptr ? package_id : "";
    const std::string feature = feature_id != nullptr ? feature_id : "";
    const std::string id = resource.id;
    const std::string label = resource.label;
    const bool import = resource.import_job != 0;
    auto chosen = [model, package, feature, id, label, import, done](const char* path) {
        const RecompLauncherCModProvider* provider = model->mod_provider;
        if (path == nullptr || provider == nullptr) {
            if (done) done(nullptr, false);
            return;
        }
        if (import && provider->import_resource != nullptr) {
            launcher_model_import_mod_resource(model, package.c_str(), feature.c_str(), id.c_str(), path);
            if (done) done(path, false);
            return;
        }
        const bool ok = provider->resource_set_path != nullptr &&
                        provider->resource_set_path(provider->user_data, package.c_str(), feature.c_str(), id.c_str(),
                                                    path) != 0;
        if (ok) {
            feat_message(model, "%s verified. Changes apply on PLAY.", label.c_str());
        } else {
            mod_note_error(model);
        }
        if (done) done(path, ok);
    };
    if (mod_resource_is_folder(resource)) {
        ui_pick_folder(model, resource.label, chosen);
    } else {
        ui_pick_file(model, resource.label, mod_resource_patterns(resource.patterns),
                     resource.type_label[0] != '\0' ? resource.type_label : nullptr, chosen);
    }
}

void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id, int first) {
    const RecompLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (!feat_resource_slots(p) || package_id == nullptr || feature_id == nullptr) return;
    const int count = p->resource_count(p->user_data, package_id, feature_id);
    for (int i = first < 0 ? 0 : first; i < count; ++i) {
        RecompLauncherCModResource r;
        if (!feat_fetch_resource(p, package_id, feature_id, i, &r) || r.required == 0 || r.path[0] != '\0') continue;
        const std::string package = package_id;
        const std::string feature = feature_id;
        const std::string label = r.label;
        pick_mod_feature_resource(model, package_id, feature_id, r,
                                  [model, package, feature, label, i](const char* path, bool ok) {
                                      if (ok) {
                                          prompt_missing_mod_resources(model, package.c_str(), feature.c_str(), i + 1);
                                      } else if (path == nullptr) {
                                          feat_message(model, "%s not selected. Select it under Files before PLAY.",
                                                       label.c_str());
                                      }
                                  });
        return;
    }
}

void mod_resource_open_folder(LauncherModel* model, const RecompLauncherCModResource& resource) {
    std::string url;
    std::string error;
    if (launcher_directory_url(resource.path, &url, &error)) {
        if (korvane_launcher_ui::open_url(url.c_str(), &error)) {
            feat_message(model, "%s opened.", resource.label);
            return;
        }
        if (error.empty()) error = tr("The system folder opener failed.");
    }
    feat_message(model, "Could not open folder: %s", error.c_str());
}

void draw_mod_features(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr || model->job_running != 0 || !feat_slots(model->mod_provider)) return;
    const RecompLauncherCModProvider* p = model->mod_provider;
    const LauncherTheme& th = *theme;
    const int count = p->feature_count(p->user_data);

    char install[96];
    std::snprintf(install, sizeof install, "%s %s", tr("Install"),
                  p->archive_extension != nullptr && p->archive_extension[0] != '\0' ? p->archive_extension : ".zip");
    if (ImGui::Button(install)) mod_package_install(model);
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all"))) mod_features_disable_all(model);
    item_tooltip(tr("Disable every installed mod feature"), kFeatTipWrap * ImGui::GetFontSize());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSearchWidth);
    ImGui::InputTextWithHint("##mod_feature_search", tr("Search features, groups, packages..."), model->mod_search,
                             sizeof model->mod_search);
    if (model->mod_status_text[0] != '\0') {
        text_wrapped_to_edge(model->mod_status_text, &th.warn);
        ImGui::Spacing();
    }

    if (count < 1) {
        model->mod_feature_index = 0;
    } else if (model->mod_feature_index >= count) {
        model->mod_feature_index = count - 1;
    }
    FeatureRows rows;
    feat_collect(model, rows);
    if (!rows.selection_listed && rows.listed > 0) {
        model->mod_feature_index = !rows.rows.empty() ? rows.rows.front()->index : rows.first_listed;
    }

    feat_list(model, th, rows);
    ImGui::SameLine();
    korvane_launcher_ui::begin_child_bordered("##mod_feature_detail", ImVec2(0.0f, 0.0f));
    RecompLauncherCModFeature selected;
    if (rows.listed == 0 || !feat_fetch(p, model->mod_feature_index, &selected) ||
        !launcher_mod_feature_listed(p, &selected)) {
        text_colored(th.text_muted, tr("Install or select a feature to configure it."));
    } else {
        feat_detail(model, th, selected);
    }
    ImGui::EndChild();
}

void draw_quick_mods(LauncherModel* model) {
    eyebrow_tracked(tr("Quick Mods"));
    const RecompLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr || p->feature_enable == nullptr) {
        return;
    }
    std::vector<ModFeatureListItem> quick;
    const int count = p->feature_count(p->user_data);
    RecompLauncherCModFeature f;
    for (int i = 0; i < count; ++i) {
        if (feat_fetch(p, i, &f) && launcher_mod_feature_listed(p, &f) && f.quick_mod != 0) {
            quick.push_back(ModFeatureListItem{i, f});
        }
    }
    std::stable_sort(quick.begin(), quick.end(), mod_feature_less);
    const bool locked = !launcher_model_can_open_mods(model);
    if (locked) ImGui::BeginDisabled();
    ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false);
    for (const ModFeatureListItem& item : quick) {
        const RecompLauncherCModFeature& q = item.feature;
        ImGui::PushID(q.package_id);
        ImGui::PushID(q.id);
        bool enabled = q.enabled != 0;
        ImGui::BeginGroup();
        bool toggled = ImGui::Checkbox("##enabled", &enabled);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(q.name, q.name + mod_whole_chars(q.name));
        ImGui::PopTextWrapPos();
        if (ImGui::IsItemClicked()) {
            enabled = q.enabled == 0;
            toggled = true;
        }
        ImGui::EndGroup();
        if (toggled) change_mod_feature(model, q, enabled);
        // The row's tooltip tells of the feature's state; a locked list shows none.
        if (!locked) {
            item_tooltip(q.needs_attention != 0 ? q.status : model->mod_status_text,
                         kFeatTipWrap * ImGui::GetFontSize());
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (locked) ImGui::EndDisabled();
}
