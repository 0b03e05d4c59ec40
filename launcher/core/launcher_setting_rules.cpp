#include "launcher/core/launcher_setting_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "launcher/core/launcher_i18n.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/settings_table.h"

namespace {

constexpr const char* kViewNames[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                      "Mods",      "Assist Tools", "Credits",    "Lobby"};
constexpr const char* kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
constexpr const char* kFullscreenNames[] = {"Off", "Borderless", "Exclusive"};
constexpr const char* kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
constexpr int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
// The 30-frame interval is reached only by cycling; defaults never keep it.
constexpr int kRestoredRewindIntervals[] = {1, 4, 8, 12, 15};
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRuleWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int kAudioRates[] = {32000, 44100, 48000, 32040};
constexpr int kAntialiasing[] = {0, 2, 4, 8};

// The last view a netplay page lives on, and the last one with a name.
constexpr int kLastView = LAUNCHER_VIEW_NETPLAY_NEXT;
constexpr int kNamedViews = static_cast<int>(std::size(kViewNames));

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

int clamp(std::int64_t value, int lo, int hi) { return static_cast<int>(std::clamp<std::int64_t>(value, lo, hi)); }

// `value`'s place in `table`, -1 when it is not there.
template <std::size_t N>
int index_in(const int (&table)[N], int value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == value) return static_cast<int>(i);
    }
    return -1;
}

template <std::size_t N>
bool listed(const int (&table)[N], int value) {
    return index_in(table, value) >= 0;
}

// The entry after `value` in `table`, wrapping; `otherwise` for a value the
// table does not hold.
template <std::size_t N>
int next_in(const int (&table)[N], int value, int otherwise) {
    const int i = index_in(table, value);
    return i < 0 ? otherwise : table[(static_cast<std::size_t>(i) + 1) % N];
}

// An index into a list of `count` entries as a list control shows it:
// negative shows the first, past the end the last.
int shown_index(int index, int count) { return clamp(index, 0, count - 1); }

// The next entry of a list of `count` after the one shown.
int next_shown(int index, int count) { return (shown_index(index, count) + 1) % count; }

const char* list_entry(const char* const* list, int count, int index) {
    return or_empty(list[shown_index(index, count)]);
}

void flip(int32_t& flag) { flag = flag != 0 ? 0 : 1; }

// Formats into one label buffer of an operation, cut to the buffer.
template <std::size_t N>
const char* format_label(char (&buffer)[N], const char* format, int value) {
    if (std::snprintf(buffer, N, format, value) < 0) buffer[0] = '\0';
    return buffer;
}

bool adaptive_on(const LauncherModel& m) { return m.settings.adaptive_view != 0; }

bool has_aspect_list(const LauncherModel& m) { return m.aspect_labels != nullptr && m.aspect_label_count > 0; }

bool has_display_layouts(const LauncherModel& m) {
    return m.display_layout_labels != nullptr && m.display_layout_count > 0;
}

bool has_profile_screen_kinds(const LauncherModel& m) {
    return m.profile != nullptr && m.profile->screen_kind_names != nullptr && m.profile->screen_kind_count > 0;
}

const char* const* screen_kinds(const LauncherModel& m) {
    return has_profile_screen_kinds(m) ? m.profile->screen_kind_names : kScreenKindNames;
}

int screen_kind_count(const LauncherModel& m) {
    return has_profile_screen_kinds(m) ? m.profile->screen_kind_count : static_cast<int>(std::size(kScreenKindNames));
}

bool has_renderer_ids(const LauncherModel& m) { return m.renderer_ids != nullptr; }

bool has_renderer_labels(const LauncherModel& m) { return m.renderer_labels != nullptr && m.renderer_count > 0; }

const char* renderer_id_at(const LauncherModel& m, int index) {
    return index >= 0 && index < m.renderer_count ? or_empty(m.renderer_ids[index]) : "";
}

void choose_renderer_id(LauncherModel& m, int index) {
    safe_copy(m.settings.renderer_id, sizeof m.settings.renderer_id, renderer_id_at(m, index));
}

// Renderer `index` without a host list of ids: the host's label, else the
// profile's pair, else the built-in pair.
const char* unlisted_renderer_label(const LauncherModel& m, int index) {
    if (has_renderer_labels(m)) return index >= 0 && index < m.renderer_count ? or_empty(m.renderer_labels[index]) : "";
    if (m.profile != nullptr && m.profile->renderer_labels != nullptr) {
        return tr(or_empty(m.profile->renderer_labels[index != 0 ? 1 : 0]));
    }
    return tr(index != 0 ? "OpenGL" : "Software");
}

bool has_internal_resolutions(const LauncherModel& m) {
    return m.supersampling_offered && m.internal_resolution_labels != nullptr &&
           m.internal_resolution_values != nullptr && m.internal_resolution_count > 0;
}

// A host list of texture filters needs its values; a count without them
// offers no filter at all.
bool texture_filters_counted(const LauncherModel& m) { return m.texture_filter_count > 0; }

bool has_texture_filter_list(const LauncherModel& m) {
    return texture_filters_counted(m) && m.texture_filter_values != nullptr;
}

int texture_filter_index(const LauncherModel& m, int value) {
    for (int i = 0; i < m.texture_filter_count; ++i) {
        if (m.texture_filter_values[i] == value) return i;
    }
    return -1;
}

int vsync_modes(const LauncherModel& m) { return m.vsync_mode4_offered ? 4 : 3; }

// A full-screen mode brought into the settings table's range, each mode of
// which has a name.
int fullscreen_mode(std::int64_t mode) {
    const korvane_seam::LauncherRange range = korvane_seam::launcher_range("fullscreen");
    return clamp(mode, std::max(range.low, 0), std::min<int>(range.high, std::size(kFullscreenNames) - 1));
}

}  // namespace

extern "C" {

// ---- Views and defaults ----------------------------------------------------

void lm_repair_rewind_settings(RecompLauncherCSettings* settings) {
    if (settings == nullptr) return;
    if (!listed(kRewindDepths, settings->rewind_depth)) settings->rewind_depth = 50;
    if (!listed(kRestoredRewindIntervals, settings->rewind_interval)) settings->rewind_interval = 15;
}

void launcher_model_set_view(LauncherModel* model, int view) {
    if (model == nullptr || view < 0 || view > kLastView) return;
    LauncherModel& m = *model;
    const bool netplay_page = view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_LOBBY ||
                              view == LAUNCHER_VIEW_NETPLAY_MODE || view == LAUNCHER_VIEW_NETPLAY_NEXT;
    if (view == LAUNCHER_VIEW_DASHBOARD) {
        if (m.netplay_view_active) {
            m.netplay_view_active = 0;
            if (m.netplay_view_fn != nullptr) m.netplay_view_fn(0, 0);
        }
    } else if (netplay_page && m.netplay_enabled && !m.netplay_view_active) {
        m.netplay_view_active = 1;
        if (m.netplay_view_fn != nullptr) m.netplay_view_fn(1, view);
    }
    if (m.view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) {
        m.netplay_state.netplay_lobby_requested = 0;
    }
    m.view = view;
}

void launcher_model_open_config(LauncherModel* model, int player) {
    if (model == nullptr) return;
    model->view = LAUNCHER_VIEW_CONTROLLER;
    model->config_player = clamp(player, 0, LAUNCHER_MAX_PLAYERS - 1);
}

bool launcher_model_can_restore_defaults(const LauncherModel* model) { return model != nullptr && model->has_defaults; }

void launcher_model_request_restore_defaults(LauncherModel* model) {
    if (model == nullptr || !model->has_defaults) return;
    model->restore_confirm = 1;
}

void launcher_model_restore_defaults(LauncherModel* model) {
    if (model == nullptr || !model->has_defaults) return;
    RecompLauncherCSettings& s = model->settings;
    s = model->defaults;
    lm_repair_rewind_settings(&s);
    s.run_ahead = clamp(s.run_ahead, 0, 4);
    model->restore_confirm = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* model) {
    if (model == nullptr) return;
    model->restore_confirm = 0;
}

const char* launcher_view_name(int view) { return view >= 0 && view < kNamedViews ? tr(kViewNames[view]) : "?"; }

// ---- Display -----------------------------------------------------------------

void launcher_model_cycle_scale(LauncherModel* model) {
    if (model == nullptr) return;
    const korvane_seam::LauncherRange range = korvane_seam::launcher_range("scale");
    int32_t& scale = model->settings.scale;
    scale = scale >= range.low - 1 && scale < range.high ? scale + 1 : range.low;
}

void launcher_model_set_scale(LauncherModel* model, int scale) {
    if (model == nullptr) return;
    const korvane_seam::LauncherRange range = korvane_seam::launcher_range("scale");
    model->settings.scale = clamp(scale, range.low, range.high);
}

const char* launcher_model_scale_label(const LauncherModel* model) {
    static char label[8];
    const int low = korvane_seam::launcher_range("scale").low;
    return format_label(label, "%dx", model != nullptr ? std::max(model->settings.scale, low) : low);
}

void launcher_model_toggle_filter(LauncherModel* model) {
    if (model == nullptr) return;
    RecompLauncherCSettings& s = model->settings;
    flip(s.linear_filter);
    if (s.linear_filter && model->sharp_filter_offered) s.sharp_filter = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel* model) {
    if (model == nullptr || !model->sharp_filter_offered) return;
    RecompLauncherCSettings& s = model->settings;
    if (s.sharp_filter) {
        s.sharp_filter = 0, s.linear_filter = 0;  // Sharp fractional -> Nearest
    } else if (s.linear_filter) {
        s.sharp_filter = 1, s.linear_filter = 0;  // Linear -> Sharp fractional
    } else {
        s.linear_filter = 1;  // Nearest -> Linear
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* model) {
    if (model == nullptr) return tr("Nearest");
    if (model->settings.sharp_filter) return tr("Sharp fractional");
    return tr(model->settings.linear_filter ? "Linear" : "Nearest");
}

void launcher_model_toggle_affine_filter(LauncherModel* model) {
    if (model == nullptr || !model->affine_filter_offered) return;
    flip(model->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* model) {
    if (model == nullptr || !model->frame_blend_offered) return;
    flip(model->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* model, int frames) {
    if (model == nullptr || !model->run_ahead_offered) return;
    model->settings.run_ahead = clamp(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel* model) {
    if (model == nullptr || !model->widescreen_offered) return;
    flip(model->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* model) {
    if (model == nullptr || !model->adaptive_view_offered) return;
    flip(model->settings.adaptive_view);
}

void launcher_model_cycle_view_mode(LauncherModel* model) {
    if (model == nullptr) return;
    LauncherModel& m = *model;
    RecompLauncherCSettings& s = m.settings;
    const bool adaptive_offered = m.adaptive_view_offered != 0;
    if (adaptive_offered && adaptive_on(m)) {
        // Adaptive is the last stop of every cycle: back to the first.
        s.adaptive_view = 0;
        if (has_aspect_list(m) || m.aspect_mask != 0) {
            s.aspect_index = 0;
        } else {
            s.widescreen = 0;
        }
        return;
    }
    if (has_aspect_list(m)) {
        const std::int64_t next = std::int64_t{s.aspect_index} + 1;
        if (next >= 0 && next < m.aspect_label_count) {
            s.aspect_index = static_cast<int32_t>(next);
        } else if (adaptive_offered) {
            s.adaptive_view = 1;
        } else {
            s.aspect_index = 0;
        }
    } else if (m.aspect_mask != 0) {
        int next = s.aspect_index < 0 ? 0 : -1;
        for (int choice = 1; choice <= 2 && next < 0; ++choice) {
            if (choice > s.aspect_index && launcher_model_aspect_offered(model, choice)) next = choice;
        }
        if (next >= 0) {
            s.aspect_index = next;
        } else if (adaptive_offered) {
            s.adaptive_view = 1;
        } else {
            s.aspect_index = 0;
        }
    } else if (adaptive_on(m)) {
        // Adaptive left on by a host that no longer offers it.
        if (m.widescreen_offered) {
            flip(s.widescreen);
        } else {
            s.widescreen = 0;
        }
    } else if (m.widescreen_offered && s.widescreen == 0) {
        s.widescreen = 1;
    } else {
        s.widescreen = 0;
        if (adaptive_offered) s.adaptive_view = 1;
    }
}

const char* launcher_model_view_mode_label(const LauncherModel* model) {
    if (model == nullptr) return tr("Native");
    const LauncherModel& m = *model;
    if (m.adaptive_view_offered && adaptive_on(m)) return tr("Adaptive");
    if (has_aspect_list(m)) return list_entry(m.aspect_labels, m.aspect_label_count, m.settings.aspect_index);
    if (m.aspect_mask != 0) return tr(kAspectLabels[shown_index(m.settings.aspect_index, 3)]);
    return tr(m.settings.widescreen ? "16:9 fixed" : "Native");
}

bool launcher_model_aspect_offered(const LauncherModel* model, int choice) {
    if (model == nullptr) return false;
    switch (choice) {
        case 0:
            return true;
        case 1:
            return (model->aspect_mask & 2) != 0;
        case 2:
            return (model->aspect_mask & 4) != 0;
        default:
            return false;
    }
}

void launcher_model_cycle_aspect(LauncherModel* model) {
    if (model == nullptr) return;
    LauncherModel& m = *model;
    int32_t& index = m.settings.aspect_index;
    // The live window aspect in fullscreen leaves no aspect to choose.
    if (m.adaptive_view_offered && adaptive_on(m) && m.settings.fullscreen != 0) return;
    if (has_aspect_list(m)) {
        index = next_shown(index, m.aspect_label_count);
    } else if (m.aspect_mask != 0) {
        const int next = next_shown(index, 3);
        if (next == 1) {
            index = launcher_model_aspect_offered(model, 1) ? 1 : launcher_model_aspect_offered(model, 2) ? 2 : 0;
        } else if (next == 2) {
            index = launcher_model_aspect_offered(model, 2) ? 2 : 0;
        } else {
            index = 0;
        }
    }
}

const char* launcher_model_aspect_label(const LauncherModel* model) {
    if (model == nullptr) return tr(kAspectLabels[0]);
    if (has_aspect_list(*model)) {
        return list_entry(model->aspect_labels, model->aspect_label_count, model->settings.aspect_index);
    }
    return tr(kAspectLabels[shown_index(model->settings.aspect_index, 3)]);
}

void launcher_model_cycle_display_layout(LauncherModel* model) {
    if (model == nullptr || !has_display_layouts(*model)) return;
    model->settings.display_layout = next_shown(model->settings.display_layout, model->display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* model) {
    if (model == nullptr || !has_display_layouts(*model)) return tr("Default");
    return list_entry(model->display_layout_labels, model->display_layout_count, model->settings.display_layout);
}

int launcher_model_ws_cells_delta(LauncherModel* model, int delta) {
    if (model == nullptr || model->profile == nullptr || !model->profile->ws_cells_offered) return 0;
    int32_t& cells = model->settings.ws_cells;
    cells = clamp(std::int64_t{cells == 0 ? 8 : cells} + delta, 1, 16);
    return cells;
}

const char* launcher_model_ws_cells_label(const LauncherModel* model) {
    static char label[16];
    const int cells = model == nullptr || model->settings.ws_cells == 0 ? 8 : clamp(model->settings.ws_cells, 1, 16);
    return format_label(label, tr("%d cells"), cells);
}

int launcher_model_cycle_window_size(LauncherModel* model) {
    if (model == nullptr) return 0;
    int32_t& width = model->settings.window_width;
    width = next_in(kRuleWindowWidths, width, 1280);
    return width;
}

const char* launcher_model_window_size_label(const LauncherModel* model) {
    static char label[32];
    const int width = model == nullptr || model->settings.window_width <= 0 ? 960 : model->settings.window_width;
    const int aspect = model == nullptr ? 0 : model->settings.aspect_index;
    const std::int64_t height = aspect <= 0   ? std::int64_t{width} * 3 / 4
                                : aspect == 1 ? std::int64_t{width} * 9 / 16
                                              : std::int64_t{width} * 9 / 21;
    if (std::snprintf(label, sizeof label, "%d \u00d7 %d", width, static_cast<int>(height)) < 0) label[0] = '\0';
    return label;
}

void launcher_model_cycle_fullscreen(LauncherModel* model) {
    if (model == nullptr) return;
    const int mode = fullscreen_mode(model->settings.fullscreen);
    const int next = fullscreen_mode(std::int64_t{mode} + 1);
    model->settings.fullscreen = next != mode ? next : fullscreen_mode(std::numeric_limits<int>::min());
}

void launcher_model_set_fullscreen(LauncherModel* model, int mode) {
    if (model == nullptr) return;
    model->settings.fullscreen = fullscreen_mode(mode);
}

void launcher_model_toggle_fullscreen(LauncherModel* model) {
    if (model == nullptr) return;
    model->settings.fullscreen = model->settings.fullscreen == 0 ? 1 : 0;
}

const char* launcher_model_fullscreen_label(const LauncherModel* model) {
    return tr(kFullscreenNames[fullscreen_mode(model == nullptr ? 0 : model->settings.fullscreen)]);
}

int launcher_model_screen_kind_count(const LauncherModel* model) {
    return model == nullptr ? 0 : screen_kind_count(*model);
}

const char* launcher_model_screen_kind_name(const LauncherModel* model, int index) {
    if (model == nullptr) return tr(kScreenKindNames[0]);
    return tr(list_entry(screen_kinds(*model), screen_kind_count(*model), index));
}

void launcher_model_cycle_screen_kind(LauncherModel* model) {
    if (model == nullptr) return;
    model->settings.screen = next_shown(model->settings.screen, screen_kind_count(*model));
}

void launcher_model_set_screen_kind(LauncherModel* model, int index) {
    if (model == nullptr || !model->screen_kind_offered) return;
    model->settings.screen = shown_index(index, screen_kind_count(*model));
}

const char* launcher_model_screen_kind_label(const LauncherModel* model) {
    return launcher_model_screen_kind_name(model, model == nullptr ? 0 : model->settings.screen);
}

void launcher_model_toggle_scanlines(LauncherModel* model) {
    if (model == nullptr || !model->scanlines_offered) return;
    RecompLauncherCSettings& s = model->settings;
    flip(s.scanlines);
    if (s.scanlines && s.scanline_strength == 0) s.scanline_strength = korvane_seam::launcher_range("scanline_strength").otherwise;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* model, int percent) {
    if (model == nullptr || !model->scanlines_offered) return;
    const korvane_seam::LauncherRange range = korvane_seam::launcher_range("scanline_strength");
    model->settings.scanline_strength = clamp(percent, range.low, range.high);
}

int launcher_model_scanline_strength_pct(const LauncherModel* model) {
    const korvane_seam::LauncherRange range = korvane_seam::launcher_range("scanline_strength");
    if (model == nullptr) return range.otherwise;
    const int strength = model->settings.scanline_strength;
    return strength >= range.low && strength <= range.high ? strength : range.otherwise;
}

// ---- Video and renderer ----------------------------------------------------

bool launcher_model_renderer_offered(const LauncherModel* model) {
    if (model == nullptr || !model->renderer_offered) return false;
    return !has_renderer_ids(*model) || model->renderer_count > 0;
}

int launcher_model_renderer_count(const LauncherModel* model) {
    if (model == nullptr) return 0;
    if (has_renderer_ids(*model)) return std::max(model->renderer_count, 0);
    if (model->renderer_labels != nullptr) return model->renderer_count > 0 ? model->renderer_count : 2;
    return 2;
}

const char* launcher_model_renderer_label_at(const LauncherModel* model, int index) {
    if (model == nullptr) return tr("Software");
    const LauncherModel& m = *model;
    if (!has_renderer_ids(m)) return unlisted_renderer_label(m, index);
    if (index < 0 || index >= m.renderer_count) return "";
    if (m.renderer_labels != nullptr && is_set(m.renderer_labels[index])) return m.renderer_labels[index];
    return or_empty(m.renderer_ids[index]);
}

const char* launcher_model_renderer_label(const LauncherModel* model) {
    if (model == nullptr) return tr("Software");
    const LauncherModel& m = *model;
    const int renderer = m.settings.renderer;
    if (!has_renderer_ids(m) && has_renderer_labels(m)) {
        return or_empty(m.renderer_labels[shown_index(renderer, m.renderer_count)]);
    }
    return launcher_model_renderer_label_at(model, renderer);
}

const char* launcher_model_renderer_note(const LauncherModel* model) {
    return model == nullptr ? nullptr : model->renderer_note;
}

const char* launcher_model_renderer_id(const LauncherModel* model) {
    return model == nullptr ? "" : model->settings.renderer_id;
}

void launcher_model_set_renderer(LauncherModel* model, int index) {
    if (model == nullptr || !model->renderer_offered) return;
    LauncherModel& m = *model;
    RecompLauncherCSettings& s = m.settings;
    if (has_renderer_ids(m)) {
        if (m.renderer_count <= 0) return;
        s.renderer = shown_index(index, m.renderer_count);
        choose_renderer_id(m, s.renderer);
        return;
    }
    s.renderer = has_renderer_labels(m) ? shown_index(index, m.renderer_count) : clamp(index, 0, 1);
    s.renderer_id[0] = '\0';
}

void launcher_model_set_renderer_id(LauncherModel* model, const char* id) {
    if (model == nullptr || !model->renderer_offered || !has_renderer_ids(*model) || !is_set(id)) return;
    LauncherModel& m = *model;
    for (int i = 0; i < m.renderer_count; ++i) {
        if (m.renderer_ids[i] != nullptr && std::strcmp(m.renderer_ids[i], id) == 0) {
            m.settings.renderer = i;
            choose_renderer_id(m, i);
            return;
        }
    }
}

void launcher_model_toggle_renderer(LauncherModel* model) {
    if (model == nullptr) return;
    LauncherModel& m = *model;
    int32_t& renderer = m.settings.renderer;
    // A negative index counts as the one before the first, so the next
    // renderer is always one of the list.
    const auto next_of = [&](int count) {
        return static_cast<int>((std::max<std::int64_t>(renderer, -1) + 1) % count);
    };
    if (has_renderer_ids(m)) {
        if (m.renderer_count <= 0) return;
        renderer = next_of(m.renderer_count);
        choose_renderer_id(m, renderer);
    } else if (has_renderer_labels(m)) {
        renderer = next_of(m.renderer_count);
    } else {
        renderer = renderer != 0 ? 0 : 1;
    }
}

void launcher_model_apply_renderer_settings(LauncherModel* model) {
    if (model == nullptr || !model->renderer_offered) return;
    LauncherModel& m = *model;
    RecompLauncherCSettings& s = m.settings;
    if (has_renderer_ids(m)) {
        if (m.renderer_count <= 0) {
            s.renderer = 0;
            s.renderer_id[0] = '\0';
            return;
        }
        int found = 0;
        for (int i = 0; is_set(s.renderer_id) && i < m.renderer_count; ++i) {
            if (m.renderer_ids[i] != nullptr && std::strcmp(m.renderer_ids[i], s.renderer_id) == 0) {
                found = i;
                break;
            }
        }
        s.renderer = found;
        choose_renderer_id(m, found);
    } else if (has_renderer_labels(m)) {
        if (s.renderer >= 0 && s.renderer < m.renderer_count) return;
        s.renderer = 0;
        for (int i = 0; i < m.renderer_count; ++i) {
            if (m.renderer_labels[i] != nullptr && std::strstr(m.renderer_labels[i], "OpenGL") != nullptr) {
                s.renderer = i;
                break;
            }
        }
    } else {
        s.renderer = s.renderer != 0 ? 1 : 0;
    }
}

void launcher_model_set_shader_path(LauncherModel* model, const char* path) {
    if (model == nullptr || !model->shader_offered) return;
    LauncherModel& m = *model;
    RecompLauncherCSettings& s = m.settings;
    safe_copy(s.shader_path, sizeof s.shader_path, path);
    if (s.shader_path[0] == '\0') return;
    // Shaders run on the OpenGL presentation: the second renderer.
    s.output_method = 2;
    s.renderer = 1;
    safe_copy(s.renderer_id, sizeof s.renderer_id,
              has_renderer_ids(m) && m.renderer_count > 1 ? m.renderer_ids[1] : nullptr);
}

void launcher_model_clear_shader_path(LauncherModel* model) {
    if (model == nullptr || !model->shader_offered) return;
    model->settings.shader_path[0] = '\0';
}

int launcher_model_cycle_supersampling(LauncherModel* model) {
    if (model == nullptr) return 0;
    int32_t& factor = model->settings.supersampling;
    factor = factor <= 0 ? 2 : factor >= 4 ? 1 : factor + 1;
    return factor;
}

const char* launcher_model_supersampling_label(const LauncherModel* model) {
    static char label[24];
    const int factor = model == nullptr ? 1 : model->settings.supersampling;
    return format_label(label, "%dx", factor <= 1 ? 1 : std::min(factor, 4));
}

void launcher_model_toggle_automatic_quality(LauncherModel* model) {
    if (model == nullptr || !model->automatic_quality_offered) return;
    flip(model->settings.automatic_quality);
}

bool launcher_model_render_pipeline_offered(const LauncherModel* model) {
    return model != nullptr && model->render_pipeline_offered && model->settings.renderer == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel* model) {
    return launcher_model_render_pipeline_offered(model) && model->settings.render_pipeline != 0;
}

bool launcher_model_internal_resolution_offered(const LauncherModel* model) {
    return model != nullptr && has_internal_resolutions(*model);
}

int launcher_model_internal_resolution_count(const LauncherModel* model) {
    return launcher_model_internal_resolution_offered(model) ? model->internal_resolution_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int index) {
    if (index < 0 || index >= launcher_model_internal_resolution_count(model)) return "";
    return or_empty(model->internal_resolution_labels[index]);
}

int launcher_model_internal_resolution_index(const LauncherModel* model) {
    const int count = launcher_model_internal_resolution_count(model);
    for (int i = 0; i < count; ++i) {
        if (model->internal_resolution_values[i] == model->settings.internal_resolution) return i;
    }
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* model) {
    return launcher_model_internal_resolution_label_at(model, launcher_model_internal_resolution_index(model));
}

void launcher_model_set_internal_resolution(LauncherModel* model, int index) {
    if (index < 0 || index >= launcher_model_internal_resolution_count(model)) return;
    model->settings.internal_resolution = model->internal_resolution_values[index];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* model) {
    return launcher_model_internal_resolution_offered(model) ? model->internal_resolution_note : nullptr;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* model) {
    if (!launcher_model_internal_resolution_offered(model)) return;
    if (launcher_model_internal_resolution_index(model) < 0) {
        model->settings.internal_resolution = model->internal_resolution_values[0];
    }
}

int launcher_model_cycle_aa(LauncherModel* model) {
    if (model == nullptr) return 0;
    int32_t& aa = model->settings.aa;
    aa = next_in(kAntialiasing, aa, 0);
    return aa;
}

const char* launcher_model_aa_label(const LauncherModel* model) {
    switch (model == nullptr ? 0 : model->settings.aa) {
        case 0:
            return tr("Off");
        case 2:
            return tr("2x");
        case 4:
            return tr("4x");
        case 8:
            return tr("8x");
        default:
            return tr("On");
    }
}

int launcher_model_normalize_texture_filter(const LauncherModel* model, int value) {
    if (model == nullptr) return 0;
    const LauncherModel& m = *model;
    if (has_texture_filter_list(m)) return texture_filter_index(m, value) >= 0 ? value : m.texture_filter_values[0];
    if (texture_filters_counted(m)) return 0;
    return value != 0 ? 1 : 0;
}

void launcher_model_toggle_texture_filter(LauncherModel* model) {
    if (model == nullptr) return;
    LauncherModel& m = *model;
    int32_t& filter = m.settings.texture_filter;
    if (has_texture_filter_list(m)) {
        const int i = texture_filter_index(m, filter);
        filter = m.texture_filter_values[i < 0 ? 0 : (i + 1) % m.texture_filter_count];
    } else if (!texture_filters_counted(m)) {
        flip(filter);
    }
}

const char* launcher_model_texture_filter_label(const LauncherModel* model) {
    if (model == nullptr) return tr("Nearest");
    const LauncherModel& m = *model;
    if (has_texture_filter_list(m)) {
        if (m.texture_filter_labels == nullptr) return "";
        const int i = texture_filter_index(m, m.settings.texture_filter);
        return or_empty(m.texture_filter_labels[i < 0 ? 0 : i]);
    }
    if (texture_filters_counted(m)) return tr("Nearest");
    return tr(m.settings.texture_filter != 0 ? "Bilinear" : "Nearest");
}

void launcher_model_cycle_fmv_filter(LauncherModel* model) {
    if (model == nullptr || !model->fmv_filter_offered) return;
    int32_t& filter = model->settings.fmv_filter;
    filter = filter >= 1 && filter <= 3 ? filter + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* model) {
    switch (model == nullptr ? 1 : model->settings.fmv_filter) {
        case 1:
            return tr("Nearest");
        case 2:
            return tr("Bilinear");
        case 3:
            return tr("Sharp");
        default:
            return tr("Bicubic");
    }
}

void launcher_model_toggle_frame_interp(LauncherModel* model) {
    if (model == nullptr) return;
    flip(model->settings.frame_interp);
}

void launcher_model_cycle_interp_fps(LauncherModel* model) {
    if (model == nullptr) return;
    model->settings.interp_fps = next_in(kInterpFpsTable, model->settings.interp_fps, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* model) {
    static char label[24];
    const int fps = model == nullptr ? 0 : model->settings.interp_fps;
    return fps == 0 ? tr("Display refresh") : format_label(label, tr("%d fps"), fps);
}

void launcher_model_toggle_skip_fmv(LauncherModel* model) {
    if (model == nullptr) return;
    flip(model->settings.skip_fmv);
}

void launcher_model_toggle_turbo_loads(LauncherModel* model) {
    if (model == nullptr) return;
    flip(model->settings.turbo_loads);
}

// ---- Audio, rewind, vertical sync, language, deadzone ----------------------

int launcher_model_cycle_freq(LauncherModel* model) {
    if (model == nullptr) return 0;
    int32_t& rate = model->settings.audio_freq;
    rate = next_in(kAudioRates, rate, kAudioRates[0]);
    return rate;
}

const char* launcher_model_freq_label(const LauncherModel* model) {
    static char label[16];
    return format_label(label, "%d Hz", model == nullptr ? kAudioRates[0] : model->settings.audio_freq);
}

void launcher_model_volume_delta(LauncherModel* model, int delta) {
    if (model == nullptr) return;
    const korvane_seam::LauncherRange range = korvane_seam::launcher_range("volume");
    model->settings.volume = clamp(std::int64_t{model->settings.volume} + delta, range.low, range.high);
}

void launcher_model_toggle_spu_hq(LauncherModel* model) {
    if (model == nullptr) return;
    flip(model->settings.spu_hq);
}

void launcher_model_toggle_rewind_enabled(LauncherModel* model) {
    if (model == nullptr || !model->rewind_offered) return;
    flip(model->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* model) {
    if (model == nullptr || !model->rewind_offered) return;
    model->settings.rewind_depth = next_in(kRewindDepths, model->settings.rewind_depth, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* model) {
    static char label[16];
    const int depth = model == nullptr ? 0 : model->settings.rewind_depth;
    return format_label(label, "%d", listed(kRewindDepths, depth) ? depth : 50);
}

void launcher_model_cycle_rewind_interval(LauncherModel* model) {
    if (model == nullptr || !model->rewind_offered) return;
    model->settings.rewind_interval = next_in(kRewindIntervals, model->settings.rewind_interval, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* model) {
    static char label[16];
    const int interval = model == nullptr ? 0 : model->settings.rewind_interval;
    return format_label(label, "%d", listed(kRewindIntervals, interval) ? interval : 15);
}

void launcher_model_set_vsync(LauncherModel* model, int mode) {
    if (model == nullptr || !model->vsync_offered) return;
    if (mode >= 1 && mode <= vsync_modes(*model)) model->settings.vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel* model) {
    if (model == nullptr || !model->vsync_offered) return;
    const int modes = vsync_modes(*model);
    int32_t& vsync = model->settings.vsync;
    const int current = vsync >= 1 && vsync <= modes ? vsync : 1;
    vsync = current % modes + 1;
}

void launcher_model_toggle_vsync(LauncherModel* model) {
    if (model == nullptr || !model->vsync_offered) return;
    model->settings.vsync = model->settings.vsync == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* model) {
    switch (model == nullptr ? 1 : model->settings.vsync) {
        case 2:
            return tr("Off");
        case 3:
            return tr("Adaptive");
        case 4:
            return tr("VRR");
        default:
            return tr("On");
    }
}

const char* launcher_model_vsync_forced_off_by(const LauncherModel* model) {
    static char label[128];
    if (model == nullptr) return nullptr;
    const RecompLauncherCModProvider* provider = model->mod_provider;
    if (provider == nullptr || provider->feature_count == nullptr || provider->feature_get == nullptr) return nullptr;
    const int count = provider->feature_count(provider->user_data);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature feature{};
        if (!provider->feature_get(provider->user_data, i, &feature)) continue;
        if (!feature.enabled || !feature.forces_vsync_off) continue;
        // The record's texts may come back unterminated; read them as cells.
        feature.name[sizeof feature.name - 1] = '\0';
        feature.id[sizeof feature.id - 1] = '\0';
        safe_copy(label, sizeof label, feature.name[0] != '\0' ? feature.name : feature.id);
        return label;
    }
    return nullptr;
}

void launcher_model_cycle_language(LauncherModel* model) {
    if (model == nullptr || model->language_count <= 0) return;
    // A negative index is shown as the first language; the next is the second.
    int32_t& language = model->settings.language;
    language = static_cast<int32_t>((std::max<std::int64_t>(language, 0) + 1) % model->language_count);
}

const char* launcher_model_language_label(const LauncherModel* model) {
    if (model == nullptr || model->language_labels == nullptr || model->language_count <= 0) return "";
    return list_entry(model->language_labels, model->language_count, model->settings.language);
}

void launcher_model_cycle_deadzone_pct(LauncherModel* model) {
    if (model == nullptr) return;
    int32_t* deadzone = model->settings.deadzone;
    const int current = clamp(deadzone[0], 0, 50);
    int next = current / 5 * 5 + 5;
    if (next > 50) next = 0;
    deadzone[0] = next;
    deadzone[1] = next;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* model) {
    static char label[8];
    return format_label(label, "%d%%", model == nullptr ? 0 : clamp(model->settings.deadzone[0], 0, 50));
}

// ---- Label preview -----------------------------------------------------------

int launcher_model_each_cycle_label(const LauncherModel* model, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherVisitFn visit, void* user) {
    constexpr int kSlots = 64;
    constexpr std::size_t kSlotSize = 64;
    if (model == nullptr || cycle == nullptr || label == nullptr || visit == nullptr) return 0;
    // The cycle runs on a copy; the live model never changes.
    static LauncherModel scratch;
    static char seen[kSlots][kSlotSize];
    scratch = *model;
    int visited = 0;
    while (visited < kSlots) {
        char current[kSlotSize];
        safe_copy(current, sizeof current, label(&scratch));
        for (int i = 0; i < visited; ++i) {
            if (std::strcmp(seen[i], current) == 0) return visited;
        }
        std::memcpy(seen[visited], current, kSlotSize);
        visit(seen[visited], user);
        ++visited;
        if (visited < kSlots) cycle(&scratch);
    }
    return visited;
}

}  // extern "C"
