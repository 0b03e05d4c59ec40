// The settings page's display panel: window size and mode, scaling and
// filtering, the screen model and scanlines, and for other console profiles
// renderer, resolution, vertical sync, rewind, run-ahead, shaders and
// texture packs. Every control is one setter or cycle step of the model;
// the panel stores nothing but the shader preset list.
#include "launcher/ui/panel_video.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"
#include "src/platform/files.h"

namespace {

namespace fs = std::filesystem;

struct VideoChoice {
    int value;
    const char* label;
};

constexpr VideoChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr VideoChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr VideoChoice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};
constexpr VideoChoice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};


// A button as wide as the cycle's widest label; a press steps it once.
void pv_cycle_row(LauncherModel* m, const LauncherTheme& th, const char* label, const char* id, LauncherCycleFn step,
                  LauncherLabelFn label_of, bool enabled = true) {
    const float w = settings_cycle_w(m, label, th, step, label_of);
    row_label_right(label, th, w);
    if (!enabled) ImGui::BeginDisabled();
    char text[160];
    std::snprintf(text, sizeof text, "%s###%s", label_of(m), id);  // the label comes translated
    if (ImGui::Button(text, ImVec2(w, 30.0f))) step(m);
    if (!enabled) ImGui::EndDisabled();
}

// A checkbox at the row's right end; true when it was toggled.
bool pv_switch_row(const LauncherTheme& th, const char* label, const char* id, bool on) {
    row_label_right(label, th, ImGui::GetFrameHeight());
    bool value = on;
    return ImGui::Checkbox(id, &value);
}

template <std::size_t N>
float pv_combo_w(const char* label, const LauncherTheme& th, const VideoChoice (&choices)[N], std::size_t shown = N) {
    float widest = 0.0f;
    for (std::size_t i = 0; i < shown; ++i) widest = std::max(widest, ImGui::CalcTextSize(tr(choices[i].label)).x);
    return settings_fit_w(label, th, widest, true);
}

// A combo over `choices` showing `current_label`; the chosen value, or
// `current` when nothing was chosen.
template <std::size_t N>
int pv_combo_row(const char* label, const char* id, const LauncherTheme& th, const VideoChoice (&choices)[N],
                 int current, const char* current_label, std::size_t shown = N) {
    const float w = pv_combo_w(label, th, choices, shown);
    row_label_right(label, th, w);
    ImGui::SetNextItemWidth(w);
    int chosen = current;
    if (ImGui::BeginCombo(id, current_label)) {
        for (std::size_t i = 0; i < shown; ++i) {
            const bool selected = choices[i].value == current;
            if (ImGui::Selectable(tr(choices[i].label), selected)) chosen = choices[i].value;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

const char* pv_choice_label(const VideoChoice* choices, std::size_t n, int value) {
    for (std::size_t i = 0; i < n; ++i) {
        if (choices[i].value == value) return tr(choices[i].label);
    }
    return "";
}

// ---- Shader presets ----------------------------------------------------

std::vector<ShaderPresetEntry> g_presets;
// Each preset's file identity, in list order; a preset whose file could not
// be asked has none and matches nothing.
std::vector<std::pair<bool, korvane::platform::FileIdentity>> g_preset_ids;

// The folders the last walk listed, with their stamps: while every one is
// unchanged (and the root is the same) the walk would list the same files.
struct PresetWalkMemo {
    fs::path root;
    std::vector<std::pair<std::string, korvane::platform::FolderStamp>> folders;
    bool complete = false;  // the walk ended without an error
};
PresetWalkMemo g_preset_memo;

bool pv_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        if (n == 2 && c < 0xC2) return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 0x2) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n;
    }
    return true;
}

bool pv_shader_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot));
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".glsl" || ext == ".glslp";
}

// "crt/royale-fast" -> "Crt Royale Fast".
std::string pv_preset_name(std::string_view relative_stem) {
    std::string out(relative_stem);
    bool word_start = true;
    for (char& ch : out) {
        if (ch == '-' || ch == '_' || ch == '/') ch = ' ';
        if (ch == ' ') {
            word_start = true;
        } else if (word_start) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            word_start = false;
        }
    }
    return out;
}

struct PresetListing {
    std::vector<std::pair<std::string, korvane::platform::ListedType>> entries;
};

void pv_collect(void* user, std::string_view name, korvane::platform::ListedType type) {
    static_cast<PresetListing*>(user)->entries.emplace_back(std::string(name), type);
}

// One folder of the walk (`relative` "" for the root, else "a/b/"); false
// when the walk must stop.
bool pv_walk(const std::string& folder, const std::string& relative) {
    using korvane::platform::ListedType;
    korvane::platform::FolderStamp stamp;
    if (!korvane::platform::folder_stamp(folder.c_str(), &stamp)) return false;
    g_preset_memo.folders.emplace_back(folder, stamp);
    PresetListing listing;
    std::error_code ec;
    const bool listed = korvane::platform::list_folder(folder.c_str(), pv_collect, &listing, &ec);
    // The system's order is not stable across file systems: sub-folders are
    // walked in name order so that an early stop lists the same files.
    std::sort(listing.entries.begin(), listing.entries.end());
    for (const auto& [name, listed_type] : listing.entries) {
        if (name.empty() || name[0] == '_' || name[0] == '.' || !pv_utf8(name)) continue;
        const std::string path = folder + "/" + name;
        ListedType type = listed_type;
        if (type == ListedType::kUnknown) {
            std::error_code sec;
            const fs::file_status st = fs::symlink_status(path, sec);
            if (sec) return false;
            type = fs::is_symlink(st) ? ListedType::kLink
                   : fs::is_directory(st) ? ListedType::kFolder
                   : fs::is_regular_file(st) ? ListedType::kFile
                                             : ListedType::kOther;
        }
        if (type == ListedType::kFolder) {
            if (!pv_walk(path, relative + name + "/")) return false;
            continue;
        }
        if (type == ListedType::kLink) {
            // A link to a file counts as the file; a link to a folder is
            // never followed.
            std::error_code sec;
            if (!fs::is_regular_file(fs::status(path, sec)) || sec) continue;
        } else if (type != ListedType::kFile) {
            continue;
        }
        if (!pv_shader_extension(name)) continue;
        const std::string rel = relative + name;
        g_presets.push_back({pv_preset_name(std::string_view(rel).substr(0, rel.rfind('.'))), path});
    }
    return listed;
}

bool pv_memo_holds(const fs::path& root) {
    if (!g_preset_memo.complete || g_preset_memo.root != root) return false;
    for (const auto& [folder, stamp] : g_preset_memo.folders) {
        korvane::platform::FolderStamp now;
        if (!korvane::platform::folder_stamp(folder.c_str(), &now) || !(now == stamp)) return false;
    }
    return !g_preset_memo.folders.empty();
}

fs::path pv_program_dir() { return fs::path(launcher_program_dir()); }

}  // namespace

const std::vector<ShaderPresetEntry>& shader_presets() { return g_presets; }

fs::path& shader_preset_root() {
    static fs::path root = pv_program_dir() / "assets" / "shaders";
    return root;
}

void refresh_shader_presets() {
    const fs::path root = shader_preset_root();
    if (pv_memo_holds(root)) return;
    g_presets.clear();
    g_preset_memo = PresetWalkMemo{};
    g_preset_memo.root = root;
    std::string top = root.generic_string();
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    bool readable = false;
    if (korvane::platform::is_folder_following_links(top.c_str(), &readable)) {
        g_preset_memo.complete = pv_walk(top, "");
    }
    std::sort(g_presets.begin(), g_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
    g_preset_ids.clear();
    for (const ShaderPresetEntry& p : g_presets) {
        korvane::platform::FileIdentity id;
        const bool known = korvane::platform::file_identity(p.path.c_str(), &id);
        g_preset_ids.emplace_back(known, id);
    }
}

namespace {

// What the stored shader path names, as given or taken relative to the
// program folder, as shader_path_matches reads it: which presets it matches
// is then a comparison of identities, without asking the file system for
// every preset every frame.
struct StoredShader {
    bool given = false, as_given = false, in_program = false;
    korvane::platform::FileIdentity given_id, program_id;
};

StoredShader pv_stored_shader(const std::string& stored) {
    StoredShader out;
    if (stored.empty()) return out;
    out.given = true;
    out.as_given = korvane::platform::file_identity(stored.c_str(), &out.given_id);
    out.in_program = korvane::platform::file_identity((pv_program_dir() / stored).c_str(), &out.program_id);
    return out;
}

bool pv_preset_matches(std::size_t index, const StoredShader& s) {
    if (!s.given || index >= g_preset_ids.size() || !g_preset_ids[index].first) return false;
    const korvane::platform::FileIdentity& id = g_preset_ids[index].second;
    return (s.as_given && id == s.given_id) || (s.in_program && id == s.program_id);
}

}  // namespace

bool shader_path_matches(const std::string& preset, const std::string& stored) {
    if (stored.empty() || preset.empty()) return false;
    std::error_code ec;
    if (fs::equivalent(preset, stored, ec) && !ec) return true;
    ec.clear();
    const fs::path relative = pv_program_dir() / stored;
    return fs::equivalent(preset, relative, ec) && !ec;
}

// ---- Rows ----------------------------------------------------------------

void row_window_scale(LauncherModel* m, const LauncherTheme& th) {
    // A stored scale out of range is shown as the scale it is clamped to,
    // and stored so.
    const int current = std::clamp(m->settings.scale, 1, 6);
    const char* shown = pv_choice_label(kScaleChoices, 6, current);
    launcher_model_set_scale(m, pv_combo_row("Window scale", "##window_scale", th, kScaleChoices, current, shown));
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& th) {
    const int current = std::clamp(m->settings.fullscreen, 0, 2);
    const int chosen = pv_combo_row("Fullscreen", "##fullscreen", th, kFullscreenChoices, current,
                                    launcher_model_fullscreen_label(m));
    if (chosen != m->settings.fullscreen) launcher_model_set_fullscreen(m, chosen);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& th) {
    const int current = std::clamp(m->settings.run_ahead, 0, 4);
    const int chosen = pv_combo_row("Run-ahead", "##run_ahead", th, kRunAheadChoices, current,
                                    pv_choice_label(kRunAheadChoices, 5, current));
    item_tooltip(tr("Emulate ahead and show a frame from the future, hiding the game's own input delay.\n"
                    "Costs extra CPU per frame."));
    launcher_model_set_run_ahead(m, chosen);
}

namespace {

void pv_visit_width(const char* label, void* user) {
    float* widest = static_cast<float*>(user);
    *widest = std::max(*widest, ImGui::CalcTextSize(tr(label)).x);
}

bool pv_aspect_shown(const LauncherModel* m) {
    return (m->aspect_labels != nullptr && m->aspect_label_count > 0) || m->aspect_labels_offered != 0;
}

}  // namespace

void draw_aspect_row(LauncherModel* m, const LauncherTheme& th) {
    if (!pv_aspect_shown(m)) return;
    const char* label = m->aspect_row_label != nullptr && m->aspect_row_label[0] != '\0' ? m->aspect_row_label
                                                                                        : "Aspect ratio";
    const bool experimental = m->aspect_row_badge != nullptr && m->aspect_row_badge[0] != '\0';
    float widest = 0.0f;
    launcher_model_each_cycle_label(m, launcher_model_cycle_aspect, launcher_model_aspect_label, pv_visit_width,
                                    &widest);
    // The configuration's badge marks the row experimental and is its word.
    const char* word = experimental ? tr(m->aspect_row_badge) : "";
    const float badge = experimental ? ImGui::CalcTextSize(word).x + 8.0f : 0.0f;
    const float w = settings_fit_w(label, th, widest, false);
    row_label_right(label, th, w + badge);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(w, 30.0f))) launcher_model_cycle_aspect(m);
    ImGui::PopID();
    if (experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::TextColored(theme_vec4(th.warn), "%s", word);
    }
}

bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& th) {
    const char* feature = launcher_model_vsync_forced_off_by(m);
    if (feature == nullptr) return false;
    const std::size_t shown = m->vsync_mode4_offered != 0 ? 4 : 3;
    const float w = pv_combo_w("VSync", th, kVsyncChoices, shown);
    row_label_right("VSync", th, w);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_muted));
    ImGui::TextWrapped("%s %s", tr("Off while this mod is on:"), feature);
    ImGui::PopStyleColor();
    return true;
}

void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme& th) {
    if (!launcher_model_render_pipeline_offered(m)) return;
    RecompLauncherCSettings& s = m->settings;
    if (pv_switch_row(th, "Render thread", "##render_thread", s.render_pipeline != 0)) {
        s.render_pipeline = s.render_pipeline != 0 ? 0 : 1;
    }
    item_tooltip(tr("Draws on a separate thread so the game keeps running while a frame renders.\n"
                    "Turn off if you see stutter or glitches. Applies at next launch."));
    const bool children = launcher_model_render_pipeline_children_enabled(m);
    if (!children) ImGui::BeginDisabled();
    if (pv_switch_row(th, "Present thread", "##present_thread", s.present_thread != 0)) {
        s.present_thread = s.present_thread != 0 ? 0 : 1;
    }
    item_tooltip(tr("Shows finished frames from another thread so waiting for the display never stalls drawing.\n"
                    "Needs Render thread. Applies at next launch."));
    if (m->smooth_motion_hidden == 0) {
        if (pv_switch_row(th, "Smooth motion", "##frame_generation", s.smooth_motion != 0)) {
            s.smooth_motion = s.smooth_motion != 0 ? 0 : 1;
        }
        item_tooltip(tr("Adds extra in-between frames up to your display's refresh rate, made from the camera.\n"
                        "Adds up to one frame of delay. Needs Render thread. Applies at next launch."));
    }
    if (!children) ImGui::EndDisabled();
}

namespace {

void pv_shader_picked(LauncherModel* m, const char* path) {
    if (path != nullptr && path[0] != '\0') launcher_model_set_shader_path(m, path);
}

std::string pv_stored_form(const LauncherModel* m, const std::string& preset) {
    std::error_code ec;
    if (m->profile_is_snes != 0) {
        const fs::path rel = fs::relative(preset, shader_preset_root(), ec);
        if (!ec && !rel.empty()) return (fs::path("assets/shaders") / rel).generic_string();
        return preset;
    }
    const fs::path rel = fs::relative(preset, fs::current_path(ec), ec);
    if (ec || rel.empty()) return preset;
    return rel.generic_string();
}

}  // namespace

void draw_shader_row(LauncherModel* m, const LauncherTheme& th) {
    row_label("Shader", th);
    refresh_shader_presets();
    const std::string stored = m->settings.shader_path;
    const float sp = th.spacing_sm;
    const float w = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * sp);
    const StoredShader stored_file = pv_stored_shader(stored);
    const char* shown = stored.empty() ? tr("None") : tr("Custom");
    for (std::size_t i = 0; i < g_presets.size(); ++i) {
        if (pv_preset_matches(i, stored_file)) {
            shown = g_presets[i].name.c_str();
            break;
        }
    }
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##shader_preset", shown)) {
        refresh_shader_presets();
        if (ImGui::Selectable(tr("None"), stored.empty())) launcher_model_clear_shader_path(m);
        bool matched = false;
        const StoredShader listed_file = pv_stored_shader(stored);
        for (std::size_t i = 0; i < g_presets.size(); ++i) {
            const ShaderPresetEntry& p = g_presets[i];
            const bool selected = pv_preset_matches(i, listed_file);
            matched |= selected;
            // Two files can read as one name ("a/b-c", "a-b/c").
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(p.name.c_str(), selected)) {
                launcher_model_set_shader_path(m, pv_stored_form(m, p.path).c_str());
            }
            item_tooltip(p.path.c_str());
            ImGui::PopID();
        }
        if (!stored.empty() && !matched) {
            ImGui::BeginDisabled();
            ImGui::Selectable(tr("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    item_tooltip(stored.c_str());
    ImGui::SameLine(0.0f, sp);
    if (ImGui::Button(tr("Browse"), ImVec2(korvane_launcher_ui::button_width(tr("Browse"), 78.0f), 30.0f))) {
        ui_pick_file(m, tr("Select GLSL shader"), {"*.glsl", "*.glslp"}, tr("GLSL shader (.glsl .glslp)"),
                     [m](const char* path) { pv_shader_picked(m, path); });
    }
    ImGui::SameLine(0.0f, sp);
    if (ImGui::Button(tr("Folder"), ImVec2(72.0f, 30.0f))) {
        std::error_code ec;
        fs::create_directories(shader_preset_root(), ec);
        const fs::path folder = fs::absolute(shader_preset_root(), ec);
        korvane_launcher_ui::open_url(("file://" + folder.generic_string()).c_str());
    }
    item_tooltip(tr("Open assets/shaders to add presets."));
    ImGui::SameLine(0.0f, sp);
    if (stored.empty()) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Clear"), ImVec2(64.0f, 30.0f))) launcher_model_clear_shader_path(m);
    if (stored.empty()) ImGui::EndDisabled();
}

namespace {

bool pv_offers_full_list(const LauncherModel* m) {
    return m->window_size_offered || m->renderer_offered || m->supersampling_offered ||
           m->automatic_quality_offered || m->antialiasing_offered || m->texture_filter_offered ||
           m->screen_kind_offered || m->scanlines_offered || m->fmv_filter_offered || m->frame_interp_offered ||
           m->skip_fmv_offered || m->rewind_offered;
}

void pv_scaling_filter_rows(LauncherModel* m, const LauncherTheme& th) {
    if (m->sharp_filter_offered != 0) {
        pv_cycle_row(m, th, "Scaling filter", "scaling_filter", launcher_model_cycle_scaling_filter,
                     launcher_model_scaling_filter_label);
    } else if (m->texture_filter_offered != 0) {
        pv_cycle_row(m, th, "Texture filtering", "texture_filter", launcher_model_toggle_texture_filter,
                     launcher_model_texture_filter_label);
    } else if (m->linear_filter_hidden == 0) {
        if (pv_switch_row(th, "Linear filtering", "##filter", m->settings.linear_filter != 0)) {
            launcher_model_toggle_filter(m);
        }
    }
}

void pv_frame_blend_row(LauncherModel* m, const LauncherTheme& th) {
    if (m->frame_blend_offered == 0) return;
    if (pv_switch_row(th, "Frame blending", "##frame_blend", m->settings.frame_blend != 0)) {
        launcher_model_toggle_frame_blend(m);
    }
    item_tooltip(tr("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                    "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting."));
}

void pv_affine_row(LauncherModel* m, const LauncherTheme& th) {
    if (m->affine_filter_offered == 0) return;
    if (pv_switch_row(th, "Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0)) {
        launcher_model_toggle_affine_filter(m);
    }
}

void pv_integer_scale_row(LauncherModel* m, const LauncherTheme& th) {
    if (m->integer_scale_offered == 0) return;
    if (pv_switch_row(th, "Integer scaling", "##intscale", m->settings.integer_scale != 0)) {
        launcher_model_toggle_integer_scale(m);
    }
}

void pv_layout_row(LauncherModel* m, const LauncherTheme& th) {
    if (m->display_layout_count <= 0) return;
    pv_cycle_row(m, th, "Screen layout", "display_layout", launcher_model_cycle_display_layout,
                 launcher_model_display_layout_label);
}

void pv_vsync_combo(LauncherModel* m, const LauncherTheme& th) {
    if (m->vsync_offered == 0 || draw_vsync_overridden_row(m, th)) return;
    const std::size_t shown = m->vsync_mode4_offered != 0 ? 4 : 3;
    const int current = m->settings.vsync;
    const int chosen =
        pv_combo_row("VSync", "##vsync_mode", th, kVsyncChoices, current, launcher_model_vsync_label(m), shown);
    item_tooltip(tr("VRR: software-paced presentation for variable-refresh displays."));
    if (chosen != current) launcher_model_set_vsync(m, chosen);
}

void pv_scanline_rows(LauncherModel* m, const LauncherTheme& th) {
    if (m->scanlines_offered == 0) return;
    if (pv_switch_row(th, "Scanlines", "##scanlines", m->settings.scanlines != 0)) launcher_model_toggle_scanlines(m);
    item_tooltip(tr("Darkens the gaps between display lines for a CRT look.\n"
                    "Applied at the console's own scanline pitch; cleanest when the\n"
                    "window is at least twice the console's line count tall."));
    if (m->settings.scanlines == 0) return;
    row_label_right("Scanline strength", th, 150.0f);
    // The shown strength is the one stored, an unset or out-of-range one
    // replaced by what the rules read it as.
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150.0f);
    ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
    if (pct != m->settings.scanline_strength) launcher_model_set_scanline_strength_pct(m, pct);
}

void pv_hdpack_checkbox(LauncherModel* m, const char* label) {
    bool on = m->settings.hdpack != 0;
    if (ImGui::Checkbox(tr(label), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
}

void pv_muted_elided(const LauncherTheme& th, const char* text, float w, const char* tip) {
    char shown[512];
    elide_left(text, std::max(0.0f, w), shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_muted));
    korvane_launcher_ui::text_plain(shown);
    ImGui::PopStyleColor();
    item_tooltip(tip);
}

void pv_hdpack_row(LauncherModel* m, const LauncherTheme& th) {
    if (m->hdpack_offered == 0) return;
    row_open("HD textures", th);
    pv_hdpack_checkbox(m, "HD textures");
    const std::string dir = m->settings.hdpack_dir;
    const std::string last = dir.empty() ? std::string(tr("(none selected)"))
                                         : fs::path(dir).filename().empty() ? fs::path(dir).parent_path().filename().string()
                                                                            : fs::path(dir).filename().string();
    pv_muted_elided(th, last.c_str(), ImGui::GetContentRegionAvail().x, dir.c_str());
}

void pv_hdpack_short_row(LauncherModel* m, const LauncherTheme& th) {
    if (m->hdpack_offered == 0) return;
    row_open("HD texture pack", th);
    pv_hdpack_checkbox(m, "HD texture pack");
    const std::string dir = m->settings.hdpack_dir;
    const float browse_w = korvane_launcher_ui::button_width(tr("Browse"), 78.0f);
    const float w = ImGui::GetContentRegionAvail().x - browse_w - th.spacing_sm;
    pv_muted_elided(th, dir.empty() ? tr("(not set)") : dir.c_str(), w, dir.c_str());
    ImGui::SameLine(0.0f, th.spacing_sm);
    if (ImGui::Button(tr("Browse"), ImVec2(browse_w, 30.0f))) {
        ui_pick_folder(m, tr("Select HD pack folder (contains hires.txt)"),
                       [m](const char* path) {
                           if (path != nullptr && path[0] != '\0') launcher_model_set_hdpack_dir(m, path);
                       });
    }
}

void pv_full_list(LauncherModel* m, const LauncherTheme& th) {
    RecompLauncherCSettings& s = m->settings;
    if (m->window_size_offered != 0) {
        pv_cycle_row(m, th, "Window size", "window_size",
                     [](LauncherModel* x) { launcher_model_cycle_window_size(x); }, launcher_model_window_size_label);
    } else {
        row_window_scale(m, th);
    }
    pv_integer_scale_row(m, th);
    if (launcher_model_renderer_offered(m)) {
        float widest = 0.0f;
        const int count = launcher_model_renderer_count(m);
        for (int i = 0; i < count; ++i) {
            const char* l = launcher_model_renderer_label_at(m, i);
            if (l != nullptr && l[0] != '\0') widest = std::max(widest, ImGui::CalcTextSize(l).x);
        }
        const float w = settings_fit_w("Renderer", th, widest, true);
        row_label_right("Renderer", th, w);
        ImGui::SetNextItemWidth(w);
        if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
            for (int i = 0; i < count; ++i) {
                const char* l = launcher_model_renderer_label_at(m, i);
                if (l == nullptr || l[0] == '\0') continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(l, i == s.renderer)) launcher_model_set_renderer(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        item_tooltip(launcher_model_renderer_label(m));
        const char* note = launcher_model_renderer_note(m);
        if (note != nullptr && note[0] != '\0') ImGui::TextColored(theme_vec4(th.text_muted), "%s", note);
    }
    draw_render_pipeline_controls(m, th);
    if (m->automatic_quality_offered != 0) {
        if (pv_switch_row(th, "Automatic quality", "##automatic_quality", s.automatic_quality != 0)) {
            launcher_model_toggle_automatic_quality(m);
        }
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_muted));
        ImGui::TextWrapped("%s", tr("When enabled, resolution and SSAA are targets. The game may lower them to keep "
                                    "up. Gameplay Graphics settings show the current quality."));
        ImGui::PopStyleColor();
    }
    if (launcher_model_internal_resolution_offered(m)) {
        float widest = 0.0f;
        const int count = launcher_model_internal_resolution_count(m);
        for (int i = 0; i < count; ++i) {
            widest = std::max(widest, ImGui::CalcTextSize(launcher_model_internal_resolution_label_at(m, i)).x);
        }
        const float w = settings_fit_w("Internal resolution", th, widest, true);
        row_label_right("Internal resolution", th, w);
        ImGui::SetNextItemWidth(w);
        const int current = launcher_model_internal_resolution_index(m);
        if (ImGui::BeginCombo("##internal_resolution", launcher_model_internal_resolution_label(m))) {
            for (int i = 0; i < count; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_model_internal_resolution_label_at(m, i), i == current)) {
                    launcher_model_set_internal_resolution(m, i);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        item_tooltip(tr("Renders the game at this height, not an upscale."));
        const char* note = launcher_model_internal_resolution_note(m);
        if (note != nullptr && note[0] != '\0') ImGui::TextColored(theme_vec4(th.text_muted), "%s", note);
    } else if (m->supersampling_offered != 0) {
        pv_cycle_row(m, th, "Supersampling", "supersampling",
                     [](LauncherModel* x) { launcher_model_cycle_supersampling(x); },
                     launcher_model_supersampling_label);
        item_tooltip(tr("Internal-resolution SSAA."));
    }
    row_fullscreen(m, th);
    pv_layout_row(m, th);
    draw_aspect_row(m, th);
    pv_scaling_filter_rows(m, th);
    pv_frame_blend_row(m, th);
    if (m->antialiasing_offered != 0) {
        pv_cycle_row(m, th, "Antialiasing", "aa", [](LauncherModel* x) { launcher_model_cycle_aa(x); },
                     launcher_model_aa_label);
    }
    if (m->fmv_filter_offered != 0) {
        const bool forced = m->antialiasing_offered != 0 && s.aa == 0;
        if (forced) {
            const float w = settings_cycle_w(m, "FMV filtering", th, launcher_model_cycle_fmv_filter,
                                             launcher_model_fmv_filter_label);
            row_label_right("FMV filtering", th, w);
            ImGui::BeginDisabled();
            ImGui::Button(tr("Nearest"), ImVec2(w, 30.0f));
            ImGui::EndDisabled();
            item_tooltip(tr("Antialiasing is off, so video is presented with hard pixels."));
        } else {
            pv_cycle_row(m, th, "FMV filtering", "fmv_filter", launcher_model_cycle_fmv_filter,
                         launcher_model_fmv_filter_label);
        }
    }
    pv_affine_row(m, th);
    if (m->shader_offered != 0) draw_shader_row(m, th);
    if (m->screen_kind_offered != 0) {
        pv_cycle_row(m, th, "Screen model", "screen_kind", launcher_model_cycle_screen_kind,
                     launcher_model_screen_kind_label);
    }
    pv_scanline_rows(m, th);
    if (m->frame_interp_offered != 0 && s.renderer != 0) {
        if (pv_switch_row(th, "Frame interpolation", "##fi", s.frame_interp != 0)) launcher_model_toggle_frame_interp(m);
        if (s.frame_interp != 0) {
            pv_cycle_row(m, th, "Presentation target", "interp_fps", launcher_model_cycle_interp_fps,
                         launcher_model_interp_fps_label);
        }
    }
    pv_vsync_combo(m, th);
    if (m->skip_fmv_offered != 0) {
        if (pv_switch_row(th, "Skip FMVs", "##skipfmv", s.skip_fmv != 0)) launcher_model_toggle_skip_fmv(m);
    }
    if (m->rewind_offered != 0) {
        if (pv_switch_row(th, "Rewind", "##rewind_enabled", s.rewind_enabled != 0)) {
            launcher_model_toggle_rewind_enabled(m);
        }
        item_tooltip(tr("Preview earlier moments and continue from one (F8, or Select+R3).\n"
                        "Turning rewind off clears the stored history."));
        const bool on = s.rewind_enabled != 0;
        pv_cycle_row(m, th, "Rewind buffer", "rewind_depth", launcher_model_cycle_rewind_depth,
                     launcher_model_rewind_depth_label, on);
        item_tooltip(tr("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\n"
                        "Keeping more history uses more memory.\nTakes effect on the next launch."));
        pv_cycle_row(m, th, "Rewind interval", "rewind_interval", launcher_model_cycle_rewind_interval,
                     launcher_model_rewind_interval_label, on);
        item_tooltip(tr("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\n"
                        "Smaller intervals give finer control when choosing a moment.\nTakes effect on the next launch."));
    }
    if (m->run_ahead_offered != 0) row_run_ahead(m, th);
    pv_hdpack_row(m, th);
}

bool pv_has_optional_rows(const LauncherModel* m) {
    return pv_offers_full_list(m) || m->aspect_labels_offered || m->aspect_label_count > 0 || m->shader_offered ||
           m->sharp_filter_offered || m->affine_filter_offered || m->frame_blend_offered || m->vsync_offered ||
           m->run_ahead_offered || m->display_layout_count > 0 || m->integer_scale_offered || m->hdpack_offered;
}

void pv_short_list(LauncherModel* m, const LauncherTheme& th) {
    row_window_scale(m, th);
    draw_render_pipeline_controls(m, th);
    row_fullscreen(m, th);
    pv_layout_row(m, th);
    draw_aspect_row(m, th);
    pv_integer_scale_row(m, th);
    pv_scaling_filter_rows(m, th);
    pv_affine_row(m, th);
    pv_frame_blend_row(m, th);
    if (m->run_ahead_offered != 0) row_run_ahead(m, th);
    if (m->vsync_offered != 0 && !draw_vsync_overridden_row(m, th)) {
        if (pv_switch_row(th, "VSync", "##vsync", m->settings.vsync != 2)) launcher_model_toggle_vsync(m);
        item_tooltip(tr("On: the swap waits for the panel — no tearing."));
    }
    if (m->shader_offered != 0) draw_shader_row(m, th);
    pv_hdpack_short_row(m, th);
}

}  // namespace

void draw_display_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow_tracked(tr("DISPLAY"));
    if (pv_offers_full_list(m)) {
        pv_full_list(m, th);
    } else {
        pv_short_list(m, th);
    }
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (m == nullptr || theme == nullptr) return;
    // A region of the column's fixed height only for a panel without any of
    // the optional rows, beside the audio panel.
    const bool fixed = g_settings_two_col && !pv_has_optional_rows(m);
    bool open;
    if (fixed) {
        open = ImGui::BeginChild("disp", ImVec2(0, 0), true,
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    } else {
        open = korvane_launcher_ui::begin_child_auto_height("disp", 0.0f, true);
    }
    if (open) draw_display_controls(m, *theme);
    row_flush();
    if (fixed) {
        ImGui::EndChild();
    } else {
        korvane_launcher_ui::end_child_auto_height();
    }
}

bool display_panel_is_tall(const LauncherModel* m) {
    return m->renderer_offered || m->supersampling_offered || m->automatic_quality_offered || m->screen_kind_offered ||
           m->scanlines_offered || m->fmv_filter_offered || m->rewind_offered || m->aspect_labels_offered ||
           m->adaptive_view_offered || m->texture_filter_offered || m->frame_interp_offered || m->vsync_offered ||
           m->display_layout_count > 0 || m->integer_scale_offered || m->hdpack_offered || m->widescreen_offered;
}
