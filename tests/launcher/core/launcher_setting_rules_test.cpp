// The rules behind the launcher's settings controls: what each control
// offers, how its value changes and how it is shown. Cycles are listed
// through the label preview, as the front end lists them.
#include "launcher/core/launcher_setting_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "src/runtime/mods/text_cells.h"

namespace {

using Model = std::unique_ptr<LauncherModel>;
using Step = std::function<void(LauncherModel*)>;
using Field = int32_t RecompLauncherCSettings::*;
using S = RecompLauncherCSettings;

// A model as initialisation leaves it for a host that offers nothing: zero
// everywhere and the SNES profile (no screen kinds, no renderer names).
Model rules_model(const Step& arrange = {}) {
    auto m = std::make_unique<LauncherModel>();
    m->profile = &kSystemProfileSnes;
    if (arrange) arrange(m.get());
    return m;
}

// Every label the preview visits, in order.
std::vector<std::string> previewed(const LauncherModel& m, LauncherCycleFn cycle, LauncherLabelFn label) {
    std::vector<std::string> labels;
    const int count = launcher_model_each_cycle_label(
        &m, cycle, label,
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->emplace_back(text); },
        &labels);
    EXPECT_EQ(count, static_cast<int>(labels.size()));
    return labels;
}

struct CycleCase {
    const char* name;
    Step arrange;
    LauncherCycleFn cycle;
    LauncherLabelFn label;
    std::vector<std::string> labels;
};

void expect_cycles(const std::vector<CycleCase>& cases) {
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = rules_model(c.arrange);
        EXPECT_EQ(previewed(*m, c.cycle, c.label), c.labels);
    }
}

// (offers, profile and start value, operation) against (stored values, label).
struct RuleCase {
    const char* name;
    Step arrange;
    Step act;
    std::vector<std::pair<Field, int>> stored;
    LauncherLabelFn label = nullptr;
    const char* shown = nullptr;
};

void expect_rules(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = rules_model(c.arrange);
        if (c.act) c.act(m.get());
        for (const auto& [field, value] : c.stored) EXPECT_EQ(m->settings.*field, value);
        if (c.label != nullptr) {
            EXPECT_STREQ(c.label(m.get()), c.shown);
        }
    }
}

const Step kNoStep = [](LauncherModel*) {};

const char* const kThreeAspects[] = {"Native", "Wide", "Ultrawide"};
const char* const kLayouts[] = {"Single", "Stacked", "Side by side"};
const char* const kRendererIds[] = {"gl", "vk", "sw"};
const char* const kRendererNames[] = {"OpenGL", "", "Software"};
const char* const kTwoRendererNames[] = {"Software", "OpenGL"};
const char* const kThreeRendererNames[] = {"Software", "Direct3D", "OpenGL 3.3"};
const char* const kTextureFilterNames[] = {"Point", "Aniso 4x", "Aniso 16x"};
const int32_t kTextureFilterValues[] = {0, 4, 16};
const char* const kResolutionNames[] = {"Native", "2x", "4x"};
const int32_t kResolutionValues[] = {100, 200, 400};
const char* const kLanguages[] = {"English", "Fran\u00e7ais", "Deutsch"};

void give_aspect_list(LauncherModel* m) {
    m->aspect_labels = kThreeAspects;
    m->aspect_label_count = 3;
}

void give_renderer_ids(LauncherModel* m, int count) {
    m->renderer_offered = 1;
    m->renderer_ids = kRendererIds;
    m->renderer_count = count;
}

void give_resolutions(LauncherModel* m) {
    m->internal_resolution_labels = kResolutionNames;
    m->internal_resolution_values = kResolutionValues;
    m->internal_resolution_count = 3;
}

void set_renderer_id_text(LauncherModel* m, const char* id) {
    safe_copy(m->settings.renderer_id, sizeof m->settings.renderer_id, id);
}

// ---- Views and defaults ------------------------------------------------------

std::vector<std::pair<int, int>> g_rules_netplay_calls;

void record_netplay_view(int active, int view) { g_rules_netplay_calls.emplace_back(active, view); }

TEST(LauncherSettingRules, ViewSwitchingTellsTheHostAboutNetplayPages) {
    struct Case {
        const char* name;
        bool netplay;
        bool callback;
        std::vector<int> views;
        std::vector<std::pair<int, int>> calls;
        bool active_after;
        int view_after;
    };
    const std::vector<Case> cases = {
        {"netplay, settings, dashboard", true, true, {3, 1, 0}, {{1, 3}, {0, 0}}, false, 0},
        {"one entry for a walk between netplay pages", true, true, {7, 8, 9, 3}, {{1, 7}}, true, 3},
        {"other pages change nothing", true, true, {1, 2, 4, 5, 6, 0}, {}, false, 0},
        {"netplay not enabled", false, true, {3, 0}, {}, false, 0},
        {"no callback from the host", true, false, {8}, {}, true, 8},
        {"views outside 0..9 are ignored", true, true, {6, 10, -1}, {}, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_rules_netplay_calls.clear();
        const Model m = rules_model([&](LauncherModel* m) {
            m->netplay_enabled = c.netplay;
            m->netplay_view_fn = c.callback ? record_netplay_view : nullptr;
        });
        for (int view : c.views) launcher_model_set_view(m.get(), view);
        EXPECT_EQ(g_rules_netplay_calls, c.calls);
        EXPECT_EQ(m->netplay_view_active != 0, c.active_after);
        EXPECT_EQ(m->view, c.view_after);
    }
}

TEST(LauncherSettingRules, LeavingTheNetplayPageDropsItsLobbyRequestOnly) {
    g_rules_netplay_calls.clear();
    const Model m = rules_model([](LauncherModel* m) {
        m->netplay_enabled = 1;
        m->netplay_view_fn = record_netplay_view;
    });
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);
    m->netplay_state.netplay_lobby_requested = 1;
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);  // staying keeps the request
    EXPECT_EQ(m->netplay_state.netplay_lobby_requested, 1);

    launcher_model_set_view(m.get(), LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(m->netplay_state.netplay_lobby_requested, 0);
    EXPECT_EQ(m->netplay_view_active, 1);
    EXPECT_EQ(g_rules_netplay_calls, (std::vector<std::pair<int, int>>{{1, 3}}));

    launcher_model_set_view(m.get(), LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(m->netplay_view_active, 0);
    EXPECT_EQ(g_rules_netplay_calls, (std::vector<std::pair<int, int>>{{1, 3}, {0, 0}}));
}

TEST(LauncherSettingRules, ControllerPageAndViewNames) {
    const Model m = rules_model();
    for (const auto& [player, shown] : {std::pair{3, 3}, {-2, 0}, {11, 7}}) {
        launcher_model_open_config(m.get(), player);
        EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
        EXPECT_EQ(m->config_player, shown);
    }
    EXPECT_STREQ(launcher_view_name(0), "Dashboard");
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    EXPECT_STREQ(launcher_view_name(8), "?");
    EXPECT_STREQ(launcher_view_name(-1), "?");
}

TEST(LauncherSettingRules, RestoringDefaultsNormalisesWhatTheDefaultsHold) {
    struct Case {
        const char* name;
        int depth, interval, run_ahead;
        int depth_after, interval_after, run_ahead_after;
    };
    const std::vector<Case> cases = {
        {"values outside their lists", 75, 30, 9, 50, 15, 4},
        {"values inside their lists", 150, 12, 2, 150, 12, 2},
        {"negative run-ahead and zero rewind", 0, 0, -3, 50, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = rules_model([&](LauncherModel* m) {
            m->has_defaults = 1;
            m->defaults.scale = 4;
            m->defaults.rewind_depth = c.depth;
            m->defaults.rewind_interval = c.interval;
            m->defaults.run_ahead = c.run_ahead;
            m->settings.scale = 2;
        });
        EXPECT_TRUE(launcher_model_can_restore_defaults(m.get()));
        launcher_model_request_restore_defaults(m.get());
        EXPECT_EQ(m->restore_confirm, 1);
        launcher_model_restore_defaults(m.get());
        EXPECT_EQ(m->restore_confirm, 0);
        EXPECT_EQ(m->settings.scale, 4);
        EXPECT_EQ(m->settings.rewind_depth, c.depth_after);
        EXPECT_EQ(m->settings.rewind_interval, c.interval_after);
        EXPECT_EQ(m->settings.run_ahead, c.run_ahead_after);
        EXPECT_EQ(m->defaults.rewind_interval, c.interval) << "the snapshot never changes";
    }

    const Model m = rules_model([](LauncherModel* m) { m->restore_confirm = 1; });
    EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));
    launcher_model_cancel_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm, 0);
    EXPECT_FALSE(launcher_model_can_restore_defaults(nullptr));
}

// ---- Display -----------------------------------------------------------------

TEST(LauncherSettingRules, DisplayCycles) {
    expect_cycles({
        {"scale",
         [](LauncherModel* m) { m->settings.scale = 1; },
         launcher_model_cycle_scale,
         launcher_model_scale_label,
         {"1x", "2x", "3x", "4x", "5x", "6x"}},
        {"scaling filter with the sharp filter",
         [](LauncherModel* m) { m->sharp_filter_offered = 1; },
         launcher_model_cycle_scaling_filter,
         launcher_model_scaling_filter_label,
         {"Nearest", "Linear", "Sharp fractional"}},
        {"scaling filter without it",
         {},
         launcher_model_cycle_scaling_filter,
         launcher_model_scaling_filter_label,
         {"Nearest"}},
        {"view modes of the host's list, then adaptive",
         [](LauncherModel* m) {
             give_aspect_list(m);
             m->adaptive_view_offered = 1;
         },
         launcher_model_cycle_view_mode,
         launcher_model_view_mode_label,
         {"Native", "Wide", "Ultrawide", "Adaptive"}},
        {"view modes of the host's list",
         give_aspect_list,
         launcher_model_cycle_view_mode,
         launcher_model_view_mode_label,
         {"Native", "Wide", "Ultrawide"}},
        {"view modes of the mask, then adaptive",
         [](LauncherModel* m) {
             m->aspect_mask = 6;
             m->adaptive_view_offered = 1;
         },
         launcher_model_cycle_view_mode,
         launcher_model_view_mode_label,
         {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive"}},
        {"view modes of a mask without 16:9",
         [](LauncherModel* m) { m->aspect_mask = 4; },
         launcher_model_cycle_view_mode,
         launcher_model_view_mode_label,
         {"4:3 (Native)", "21:9 (Ultrawide)"}},
        {"native, fixed and adaptive",
         [](LauncherModel* m) {
             m->widescreen_offered = 1;
             m->adaptive_view_offered = 1;
         },
         launcher_model_cycle_view_mode,
         launcher_model_view_mode_label,
         {"Native", "16:9 fixed", "Adaptive"}},
        {"native and adaptive",
         [](LauncherModel* m) { m->adaptive_view_offered = 1; },
         launcher_model_cycle_view_mode,
         launcher_model_view_mode_label,
         {"Native", "Adaptive"}},
        {"no view modes", {}, launcher_model_cycle_view_mode, launcher_model_view_mode_label, {"Native"}},
        {"aspects of a mask with 16:9",
         [](LauncherModel* m) { m->aspect_mask = 2; },
         launcher_model_cycle_aspect,
         launcher_model_aspect_label,
         {"4:3 (Native)", "16:9 (Widescreen)"}},
        {"window sizes",
         [](LauncherModel* m) { m->settings.window_width = 960; },
         [](LauncherModel* m) { launcher_model_cycle_window_size(m); },
         launcher_model_window_size_label,
         {"960 \u00d7 720", "1280 \u00d7 960", "1600 \u00d7 1200", "1920 \u00d7 1440"}},
        {"fullscreen",
         {},
         launcher_model_cycle_fullscreen,
         launcher_model_fullscreen_label,
         {"Off", "Borderless", "Exclusive"}},
        {"screen kinds of the GBA profile",
         [](LauncherModel* m) { m->profile = &kSystemProfileGba; },
         launcher_model_cycle_screen_kind,
         launcher_model_screen_kind_label,
         {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"}},
        {"screen kinds of a profile without any",
         {},
         launcher_model_cycle_screen_kind,
         launcher_model_screen_kind_label,
         {"Raw", "CRT", "Composite", "Trinitron"}},
        {"display layouts",
         [](LauncherModel* m) {
             m->display_layout_labels = kLayouts;
             m->display_layout_count = 3;
         },
         launcher_model_cycle_display_layout,
         launcher_model_display_layout_label,
         {"Single", "Stacked", "Side by side"}},
        {"no display layouts",
         {},
         launcher_model_cycle_display_layout,
         launcher_model_display_layout_label,
         {"Default"}},
    });
}

TEST(LauncherSettingRules, DisplayRules) {
    const auto scale = [](int v) { return [v](LauncherModel* m) { m->settings.scale = v; }; };
    expect_rules({
        {"scale 6 cycles to 1",
         scale(6),
         launcher_model_cycle_scale,
         {{&S::scale, 1}},
         launcher_model_scale_label,
         "1x"},
        {"scale 0 cycles to 1", scale(0), launcher_model_cycle_scale, {{&S::scale, 1}}},
        {"scale -4 cycles to 1", scale(-4), launcher_model_cycle_scale, {{&S::scale, 1}}},
        {"scale 0 shows as 1x", scale(0), kNoStep, {{&S::scale, 0}}, launcher_model_scale_label, "1x"},
        {"scale set above 6", scale(2), [](LauncherModel* m) { launcher_model_set_scale(m, 9); }, {{&S::scale, 6}}},
        {"scale set below 1", scale(2), [](LauncherModel* m) { launcher_model_set_scale(m, -2); }, {{&S::scale, 1}}},

        {"linear toggle clears the sharp filter",
         [](LauncherModel* m) {
             m->sharp_filter_offered = 1;
             m->settings.sharp_filter = 1;
         },
         launcher_model_toggle_filter,
         {{&S::linear_filter, 1}, {&S::sharp_filter, 0}},
         launcher_model_scaling_filter_label,
         "Linear"},
        {"linear toggle leaves a sharp filter that is not offered",
         [](LauncherModel* m) { m->settings.sharp_filter = 1; },
         launcher_model_toggle_filter,
         {{&S::linear_filter, 1}, {&S::sharp_filter, 1}},
         launcher_model_scaling_filter_label,
         "Sharp fractional"},
        {"linear toggle off",
         [](LauncherModel* m) { m->settings.linear_filter = 1; },
         launcher_model_toggle_filter,
         {{&S::linear_filter, 0}},
         launcher_model_scaling_filter_label,
         "Nearest"},

        {"view mode: adaptive left on without the offer flips widescreen",
         [](LauncherModel* m) {
             m->widescreen_offered = 1;
             m->settings.adaptive_view = 1;
         },
         launcher_model_cycle_view_mode,
         {{&S::widescreen, 1}, {&S::adaptive_view, 1}},
         launcher_model_view_mode_label,
         "16:9 fixed"},
        {"view mode: adaptive on, offered, goes back to native",
         [](LauncherModel* m) {
             m->widescreen_offered = 1;
             m->adaptive_view_offered = 1;
             m->settings.adaptive_view = 1;
             m->settings.widescreen = 1;
         },
         launcher_model_cycle_view_mode,
         {{&S::widescreen, 0}, {&S::adaptive_view, 0}},
         launcher_model_view_mode_label,
         "Native"},
        {"view mode: a negative index of the list turns adaptive on",
         [](LauncherModel* m) {
             give_aspect_list(m);
             m->adaptive_view_offered = 1;
             m->settings.aspect_index = -5;
         },
         launcher_model_cycle_view_mode,
         {{&S::adaptive_view, 1}, {&S::aspect_index, -5}},
         launcher_model_view_mode_label,
         "Adaptive"},
        {"view mode: the list's end without adaptive offered wraps",
         [](LauncherModel* m) {
             give_aspect_list(m);
             m->settings.adaptive_view = 1;
             m->settings.aspect_index = 2;
         },
         launcher_model_cycle_view_mode,
         {{&S::aspect_index, 0}},
         launcher_model_view_mode_label,
         "Native"},
        {"view mode: the mask's last aspect wraps",
         [](LauncherModel* m) {
             m->aspect_mask = 2;
             m->settings.aspect_index = 1;
         },
         launcher_model_cycle_view_mode,
         {{&S::aspect_index, 0}, {&S::adaptive_view, 0}}},
        {"view mode: a negative index of the mask goes to 4:3",
         [](LauncherModel* m) {
             m->aspect_mask = 6;
             m->settings.aspect_index = -3;
         },
         launcher_model_cycle_view_mode,
         {{&S::aspect_index, 0}}},

        {"aspect: past the list's end",
         [](LauncherModel* m) {
             give_aspect_list(m);
             m->settings.aspect_index = 7;
         },
         launcher_model_cycle_aspect,
         {{&S::aspect_index, 0}}},
        {"aspect: negative counts as the first",
         [](LauncherModel* m) {
             give_aspect_list(m);
             m->settings.aspect_index = -2;
         },
         launcher_model_cycle_aspect,
         {{&S::aspect_index, 1}},
         launcher_model_aspect_label,
         "Wide"},
        {"aspect: a mask with 21:9 only skips 16:9",
         [](LauncherModel* m) { m->aspect_mask = 4; },
         launcher_model_cycle_aspect,
         {{&S::aspect_index, 2}},
         launcher_model_aspect_label,
         "21:9 (Ultrawide)"},
        {"aspect: held while adaptive runs fullscreen",
         [](LauncherModel* m) {
             give_aspect_list(m);
             m->adaptive_view_offered = 1;
             m->settings.adaptive_view = 1;
             m->settings.fullscreen = 1;
         },
         launcher_model_cycle_aspect,
         {{&S::aspect_index, 0}}},
        {"aspect: nothing to choose",
         {},
         launcher_model_cycle_aspect,
         {{&S::aspect_index, 0}},
         launcher_model_aspect_label,
         "4:3 (Native)"},
        {"aspect: a negative index shows the list's first",
         [](LauncherModel* m) {
             give_aspect_list(m);
             m->settings.aspect_index = -3;
         },
         kNoStep,
         {},
         launcher_model_aspect_label,
         "Native"},

        {"window size 1280 at 21:9",
         [](LauncherModel* m) {
             m->settings.window_width = 1280;
             m->settings.aspect_index = 2;
         },
         kNoStep,
         {},
         launcher_model_window_size_label,
         "1280 \u00d7 548"},
        {"window size of an unknown width",
         [](LauncherModel* m) { m->settings.window_width = 1000; },
         [](LauncherModel* m) { launcher_model_cycle_window_size(m); },
         {{&S::window_width, 1280}}},
        {"window size without a width at 16:9",
         [](LauncherModel* m) { m->settings.aspect_index = 1; },
         kNoStep,
         {},
         launcher_model_window_size_label,
         "960 \u00d7 540"},

        {"fullscreen set above 2",
         {},
         [](LauncherModel* m) { launcher_model_set_fullscreen(m, 7); },
         {{&S::fullscreen, 2}},
         launcher_model_fullscreen_label,
         "Exclusive"},
        {"fullscreen cycle from a negative value",
         [](LauncherModel* m) { m->settings.fullscreen = -3; },
         launcher_model_cycle_fullscreen,
         {{&S::fullscreen, 1}},
         launcher_model_fullscreen_label,
         "Borderless"},
        {"fullscreen toggle from exclusive",
         [](LauncherModel* m) { m->settings.fullscreen = 2; },
         launcher_model_toggle_fullscreen,
         {{&S::fullscreen, 0}},
         launcher_model_fullscreen_label,
         "Off"},

        {"cells from the default, one more",
         [](LauncherModel* m) { m->profile = &kSystemProfileGenesis; },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_ws_cells_delta(m, 1), 9); },
         {{&S::ws_cells, 9}},
         launcher_model_ws_cells_label,
         "9 cells"},
        {"cells up to 16",
         [](LauncherModel* m) {
             m->profile = &kSystemProfileGenesis;
             m->settings.ws_cells = 15;
         },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_ws_cells_delta(m, INT_MAX), 16); },
         {{&S::ws_cells, 16}}},
        {"cells down to 1",
         [](LauncherModel* m) {
             m->profile = &kSystemProfileGenesis;
             m->settings.ws_cells = 2;
         },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_ws_cells_delta(m, -10), 1); },
         {{&S::ws_cells, 1}}},
        {"cells of a profile without them",
         [](LauncherModel* m) { m->settings.ws_cells = 4; },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_ws_cells_delta(m, 1), 0); },
         {{&S::ws_cells, 4}}},
        {"cells unset show 8", {}, kNoStep, {}, launcher_model_ws_cells_label, "8 cells"},

        {"screen kind set past the profile's list",
         [](LauncherModel* m) {
             m->profile = &kSystemProfileGba;
             m->screen_kind_offered = 1;
         },
         [](LauncherModel* m) { launcher_model_set_screen_kind(m, 9); },
         {{&S::screen, 4}},
         launcher_model_screen_kind_label,
         "Classic"},
        {"screen kind cycle from past the built-in list",
         [](LauncherModel* m) { m->settings.screen = 9; },
         launcher_model_cycle_screen_kind,
         {{&S::screen, 0}},
         launcher_model_screen_kind_label,
         "Raw"},
        {"screen kind negative shows the first",
         [](LauncherModel* m) {
             m->profile = &kSystemProfileGba;
             m->settings.screen = -1;
         },
         kNoStep,
         {},
         launcher_model_screen_kind_label,
         "Raw"},

        {"scanlines on give an unset strength 50",
         [](LauncherModel* m) { m->scanlines_offered = 1; },
         launcher_model_toggle_scanlines,
         {{&S::scanlines, 1}, {&S::scanline_strength, 50}}},
        {"scanlines on keep a set strength",
         [](LauncherModel* m) {
             m->scanlines_offered = 1;
             m->settings.scanline_strength = 30;
         },
         launcher_model_toggle_scanlines,
         {{&S::scanlines, 1}, {&S::scanline_strength, 30}}},
        {"scanlines off keep the strength",
         [](LauncherModel* m) {
             m->scanlines_offered = 1;
             m->settings.scanlines = 1;
         },
         launcher_model_toggle_scanlines,
         {{&S::scanlines, 0}, {&S::scanline_strength, 0}}},
        {"scanline strength below 1",
         [](LauncherModel* m) { m->scanlines_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 0); },
         {{&S::scanline_strength, 1}}},
        {"scanline strength above 100",
         [](LauncherModel* m) { m->scanlines_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 250); },
         {{&S::scanline_strength, 100}}},

        {"display layout past the list's end",
         [](LauncherModel* m) {
             m->display_layout_labels = kLayouts;
             m->display_layout_count = 3;
             m->settings.display_layout = 5;
         },
         launcher_model_cycle_display_layout,
         {{&S::display_layout, 0}},
         launcher_model_display_layout_label,
         "Single"},
    });

    const Model m = rules_model();
    for (const auto& [stored, shown] : {std::pair{0, 50}, {1, 1}, {100, 100}, {101, 50}, {-7, 50}}) {
        m->settings.scanline_strength = stored;
        EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), shown) << stored;
    }
    for (const auto& [choice, offered] : {std::pair{0, true}, {1, false}, {2, true}, {3, false}, {-1, false}}) {
        m->aspect_mask = 4;
        EXPECT_EQ(launcher_model_aspect_offered(m.get(), choice), offered) << choice;
    }
    EXPECT_EQ(launcher_model_screen_kind_count(m.get()), 4);
    m->profile = &kSystemProfileGba;
    EXPECT_EQ(launcher_model_screen_kind_count(m.get()), 5);
    EXPECT_STREQ(launcher_model_screen_kind_name(m.get(), 2), "Frontlit");
    EXPECT_STREQ(launcher_model_screen_kind_name(m.get(), 40), "Classic");
}

// ---- Video and renderer ------------------------------------------------------

TEST(LauncherSettingRules, RendererChoiceKeepsIndexAndId) {
    const auto ids = [](int count, int renderer, const char* id) {
        return [=](LauncherModel* m) {
            give_renderer_ids(m, count);
            m->shader_offered = 1;
            m->renderer_labels = kRendererNames;
            m->settings.renderer = renderer;
            set_renderer_id_text(m, id);
        };
    };
    const auto labels = [](const char* const* names, int count, int renderer) {
        return [=](LauncherModel* m) {
            m->renderer_offered = 1;
            m->renderer_labels = names;
            m->renderer_count = count;
            m->settings.renderer = renderer;
            set_renderer_id_text(m, "stale");
        };
    };
    const auto bare = [](int renderer) {
        return [=](LauncherModel* m) {
            m->renderer_offered = 1;
            m->shader_offered = 1;
            m->settings.renderer = renderer;
            set_renderer_id_text(m, "stale");
        };
    };
    const auto set = [](int i) { return [=](LauncherModel* m) { launcher_model_set_renderer(m, i); }; };
    const auto set_id = [](const char* id) { return [=](LauncherModel* m) { launcher_model_set_renderer_id(m, id); }; };
    const auto shader = [](const char* path) {
        return [=](LauncherModel* m) { launcher_model_set_shader_path(m, path); };
    };
    const Step apply = launcher_model_apply_renderer_settings;
    const Step toggle = launcher_model_toggle_renderer;
    expect_rules({
        {"saved second id", ids(2, 0, "vk"), apply, {{&S::renderer, 1}}, launcher_model_renderer_id, "vk"},
        {"unknown saved id", ids(2, 1, "dx"), apply, {{&S::renderer, 0}}, launcher_model_renderer_id, "gl"},
        {"no saved id", ids(2, 1, ""), apply, {{&S::renderer, 0}}, launcher_model_renderer_id, "gl"},
        {"an empty id list", ids(0, 3, "vk"), apply, {{&S::renderer, 0}}, launcher_model_renderer_id, ""},
        {"labels only, index in range", labels(kTwoRendererNames, 2, 1), apply, {{&S::renderer, 1}}},
        {"labels only, out of range finds OpenGL", labels(kThreeRendererNames, 3, 7), apply, {{&S::renderer, 2}}},
        {"labels only, no OpenGL", labels(kThreeAspects, 3, -1), apply, {{&S::renderer, 0}}},
        {"no lists", bare(7), apply, {{&S::renderer, 1}}},

        {"set past the id list", ids(2, 0, ""), set(9), {{&S::renderer, 1}}, launcher_model_renderer_id, "vk"},
        {"set negative", ids(2, 1, "vk"), set(-3), {{&S::renderer, 0}}, launcher_model_renderer_id, "gl"},
        {"set with an empty id list", ids(0, 1, "vk"), set(0), {{&S::renderer, 1}}, launcher_model_renderer_id, "vk"},
        {"set within labels",
         labels(kThreeRendererNames, 3, 0),
         set(2),
         {{&S::renderer, 2}},
         launcher_model_renderer_id,
         ""},
        {"set without lists", bare(0), set(5), {{&S::renderer, 1}}, launcher_model_renderer_id, ""},
        {"set by id", ids(3, 0, "gl"), set_id("sw"), {{&S::renderer, 2}}, launcher_model_renderer_id, "sw"},
        {"set by an unknown id", ids(3, 1, "vk"), set_id("dx"), {{&S::renderer, 1}}, launcher_model_renderer_id, "vk"},
        {"set by an empty id", ids(3, 1, "vk"), set_id(""), {{&S::renderer, 1}}, launcher_model_renderer_id, "vk"},

        {"toggle wraps the id list", ids(3, 2, "sw"), toggle, {{&S::renderer, 0}}, launcher_model_renderer_id, "gl"},
        {"toggle from a negative index", ids(3, -2, ""), toggle, {{&S::renderer, 0}}, launcher_model_renderer_id, "gl"},
        {"toggle over labels",
         labels(kTwoRendererNames, 2, 1),
         toggle,
         {{&S::renderer, 0}},
         launcher_model_renderer_label,
         "Software"},
        {"toggle without lists", bare(5), toggle, {{&S::renderer, 0}}, launcher_model_renderer_label, "Software"},

        {"shader with a single renderer",
         ids(1, 0, "gl"),
         shader("crt.glsl"),
         {{&S::output_method, 2}, {&S::renderer, 1}},
         launcher_model_renderer_id,
         ""},
        {"shader with two renderers",
         ids(2, 0, "gl"),
         shader("crt.glsl"),
         {{&S::output_method, 2}, {&S::renderer, 1}},
         launcher_model_renderer_id,
         "vk"},
        {"shader without lists",
         bare(0),
         shader("crt.glsl"),
         {{&S::output_method, 2}, {&S::renderer, 1}},
         launcher_model_renderer_id,
         ""},
        {"empty shader path",
         ids(2, 0, "gl"),
         shader(""),
         {{&S::output_method, 0}, {&S::renderer, 0}},
         launcher_model_renderer_id,
         "gl"},
    });
}

TEST(LauncherSettingRules, ShaderPathIsKeptAndCut) {
    const Model m = rules_model([](LauncherModel* m) { m->shader_offered = 1; });
    const std::string long_path(600, 's');
    launcher_model_set_shader_path(m.get(), long_path.c_str());
    EXPECT_EQ(std::string(m->settings.shader_path), long_path.substr(0, 511));
    launcher_model_set_shader_path(m.get(), nullptr);
    EXPECT_STREQ(m->settings.shader_path, "");
    launcher_model_set_shader_path(m.get(), "crt.glsl");
    launcher_model_clear_shader_path(m.get());
    EXPECT_STREQ(m->settings.shader_path, "");
}

TEST(LauncherSettingRules, RendererLabelsAndCount) {
    struct Case {
        const char* name;
        Step arrange;
        int index;
        const char* label_at;
    };
    const std::vector<Case> cases = {
        {"id list: the host's label",
         [](LauncherModel* m) {
             give_renderer_ids(m, 3);
             m->renderer_labels = kRendererNames;
         },
         0, "OpenGL"},
        {"id list: an empty label shows the id",
         [](LauncherModel* m) {
             give_renderer_ids(m, 3);
             m->renderer_labels = kRendererNames;
         },
         1, "vk"},
        {"id list: no labels", [](LauncherModel* m) { give_renderer_ids(m, 3); }, 2, "sw"},
        {"id list: past the end", [](LauncherModel* m) { give_renderer_ids(m, 3); }, 3, ""},
        {"labels only: past the end",
         [](LauncherModel* m) {
             m->renderer_labels = kTwoRendererNames;
             m->renderer_count = 2;
         },
         2, ""},
        {"the profile's pair", [](LauncherModel* m) { m->profile = &kSystemProfileNes; }, 0, "Accelerated"},
        {"the profile's pair, any other index", [](LauncherModel* m) { m->profile = &kSystemProfileNes; }, 4,
         "Software"},
        {"the built-in pair", {}, 0, "Software"},
        {"the built-in pair, any other index", {}, -1, "OpenGL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = rules_model(c.arrange);
        EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), c.index), c.label_at);
    }

    // The current renderer of a label list is shown clamped to the list.
    const Model m = rules_model([](LauncherModel* m) {
        m->renderer_labels = kTwoRendererNames;
        m->renderer_count = 2;
        m->settings.renderer = 5;
    });
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");

    struct CountCase {
        const char* name;
        Step arrange;
        int count;
        bool offered;
    };
    const std::vector<CountCase> counts = {
        {"id list", [](LauncherModel* m) { give_renderer_ids(m, 3); }, 3, true},
        {"empty id list", [](LauncherModel* m) { give_renderer_ids(m, -1); }, 0, false},
        {"labels without a count",
         [](LauncherModel* m) {
             m->renderer_offered = 1;
             m->renderer_labels = kTwoRendererNames;
         },
         2, true},
        {"no lists", [](LauncherModel* m) { m->renderer_offered = 1; }, 2, true},
        {"not offered", {}, 2, false},
    };
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.name);
        const Model m = rules_model(c.arrange);
        EXPECT_EQ(launcher_model_renderer_count(m.get()), c.count);
        EXPECT_EQ(launcher_model_renderer_offered(m.get()), c.offered);
    }
    EXPECT_EQ(launcher_model_renderer_count(nullptr), 0);
}

TEST(LauncherSettingRules, VideoCycles) {
    const auto texture_list = [](LauncherModel* m) {
        m->texture_filter_labels = kTextureFilterNames;
        m->texture_filter_values = kTextureFilterValues;
        m->texture_filter_count = 3;
        m->settings.texture_filter = 4;
    };
    expect_cycles({
        {"renderers of an id list",
         [](LauncherModel* m) {
             give_renderer_ids(m, 3);
             m->renderer_labels = kRendererNames;
         },
         launcher_model_toggle_renderer,
         launcher_model_renderer_label,
         {"OpenGL", "vk", "Software"}},
        {"supersampling",
         [](LauncherModel* m) { m->settings.supersampling = 1; },
         [](LauncherModel* m) { launcher_model_cycle_supersampling(m); },
         launcher_model_supersampling_label,
         {"1x", "2x", "3x", "4x"}},
        {"antialiasing",
         {},
         [](LauncherModel* m) { launcher_model_cycle_aa(m); },
         launcher_model_aa_label,
         {"Off", "2x", "4x", "8x"}},
        {"the host's texture filters",
         texture_list,
         launcher_model_toggle_texture_filter,
         launcher_model_texture_filter_label,
         {"Aniso 4x", "Aniso 16x", "Point"}},
        {"the built-in texture filters",
         {},
         launcher_model_toggle_texture_filter,
         launcher_model_texture_filter_label,
         {"Nearest", "Bilinear"}},
        {"video filters",
         [](LauncherModel* m) {
             m->fmv_filter_offered = 1;
             m->settings.fmv_filter = 1;
         },
         launcher_model_cycle_fmv_filter,
         launcher_model_fmv_filter_label,
         {"Nearest", "Bilinear", "Sharp", "Bicubic"}},
        {"interpolation rates",
         {},
         launcher_model_cycle_interp_fps,
         launcher_model_interp_fps_label,
         {"Display refresh", "90 fps", "120 fps", "144 fps", "165 fps", "240 fps"}},
    });
}

TEST(LauncherSettingRules, VideoRules) {
    const auto value = [](Field field, int v) { return [=](LauncherModel* m) { m->settings.*field = v; }; };
    const auto texture_list = [](int filter) {
        return [=](LauncherModel* m) {
            m->texture_filter_labels = kTextureFilterNames;
            m->texture_filter_values = kTextureFilterValues;
            m->texture_filter_count = 3;
            m->settings.texture_filter = filter;
        };
    };
    const auto resolutions = [](int current) {
        return [=](LauncherModel* m) {
            m->supersampling_offered = 1;
            give_resolutions(m);
            m->settings.internal_resolution = current;
        };
    };
    const auto set_resolution = [](int i) {
        return [=](LauncherModel* m) { launcher_model_set_internal_resolution(m, i); };
    };
    const Step cycle_supersampling = [](LauncherModel* m) { launcher_model_cycle_supersampling(m); };
    const Step cycle_aa = [](LauncherModel* m) { launcher_model_cycle_aa(m); };
    expect_rules({
        {"supersampling from 0",
         value(&S::supersampling, 0),
         cycle_supersampling,
         {{&S::supersampling, 2}},
         launcher_model_supersampling_label,
         "2x"},
        {"supersampling above 4",
         value(&S::supersampling, 9),
         cycle_supersampling,
         {{&S::supersampling, 1}},
         launcher_model_supersampling_label,
         "1x"},
        {"supersampling shown at most 4x",
         value(&S::supersampling, 7),
         kNoStep,
         {},
         launcher_model_supersampling_label,
         "4x"},
        {"antialiasing of an unknown factor", value(&S::aa, 3), kNoStep, {}, launcher_model_aa_label, "On"},
        {"antialiasing cycle from it", value(&S::aa, 3), cycle_aa, {{&S::aa, 0}}, launcher_model_aa_label, "Off"},
        {"an unlisted texture filter shows the first",
         texture_list(7),
         kNoStep,
         {},
         launcher_model_texture_filter_label,
         "Point"},
        {"an unlisted texture filter toggles to the first",
         texture_list(7),
         launcher_model_toggle_texture_filter,
         {{&S::texture_filter, 0}}},
        {"a count without values offers no texture filter",
         [](LauncherModel* m) {
             m->texture_filter_labels = kTextureFilterNames;
             m->texture_filter_count = 3;
             m->settings.texture_filter = 1;
         },
         launcher_model_toggle_texture_filter,
         {{&S::texture_filter, 1}},
         launcher_model_texture_filter_label,
         "Nearest"},
        {"video filter outside 1..4",
         [](LauncherModel* m) {
             m->fmv_filter_offered = 1;
             m->settings.fmv_filter = 9;
         },
         launcher_model_cycle_fmv_filter,
         {{&S::fmv_filter, 1}},
         launcher_model_fmv_filter_label,
         "Nearest"},
        {"video filter shown for an unknown value",
         value(&S::fmv_filter, 0),
         kNoStep,
         {},
         launcher_model_fmv_filter_label,
         "Bicubic"},
        {"an unlisted interpolation rate",
         value(&S::interp_fps, 100),
         launcher_model_cycle_interp_fps,
         {{&S::interp_fps, 90}},
         launcher_model_interp_fps_label,
         "90 fps"},
        {"internal resolution set",
         resolutions(100),
         set_resolution(2),
         {{&S::internal_resolution, 400}},
         launcher_model_internal_resolution_label,
         "4x"},
        {"internal resolution set past the list",
         resolutions(200),
         set_resolution(3),
         {{&S::internal_resolution, 200}},
         launcher_model_internal_resolution_label,
         "2x"},
        {"internal resolution unlisted after loading",
         resolutions(300),
         launcher_model_apply_internal_resolution_settings,
         {{&S::internal_resolution, 100}},
         launcher_model_internal_resolution_label,
         "Native"},
        {"internal resolution listed after loading",
         resolutions(200),
         launcher_model_apply_internal_resolution_settings,
         {{&S::internal_resolution, 200}}},
        {"internal resolution unlisted shows nothing",
         resolutions(300),
         kNoStep,
         {},
         launcher_model_internal_resolution_label,
         ""},
    });

    struct NormalizeCase {
        const char* name;
        bool list;
        bool values;
        int value;
        int normalized;
    };
    const std::vector<NormalizeCase> normalized = {
        {"listed", true, true, 16, 16},
        {"unlisted", true, true, 5, 0},
        {"built-in on", false, false, 3, 1},
        {"built-in off", false, false, 0, 0},
        {"count without values", true, false, 5, 0},
    };
    for (const NormalizeCase& c : normalized) {
        SCOPED_TRACE(c.name);
        const Model m = rules_model([&](LauncherModel* m) {
            m->texture_filter_count = c.list ? 3 : 0;
            m->texture_filter_values = c.values ? kTextureFilterValues : nullptr;
        });
        EXPECT_EQ(launcher_model_normalize_texture_filter(m.get(), c.value), c.normalized);
    }
}

TEST(LauncherSettingRules, InternalResolutionNeedsSupersamplingAndBothLists) {
    const Model m = rules_model([](LauncherModel* m) {
        give_resolutions(m);
        m->internal_resolution_note = "needs a restart";
        m->settings.internal_resolution = 200;
    });
    EXPECT_FALSE(launcher_model_internal_resolution_offered(m.get()));
    EXPECT_EQ(launcher_model_internal_resolution_count(m.get()), 0);
    EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), -1);
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(m.get(), 0), "");
    EXPECT_EQ(launcher_model_internal_resolution_note(m.get()), nullptr);

    m->supersampling_offered = 1;
    EXPECT_TRUE(launcher_model_internal_resolution_offered(m.get()));
    EXPECT_EQ(launcher_model_internal_resolution_count(m.get()), 3);
    EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), 1);
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(m.get(), 2), "4x");
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(m.get(), -1), "");
    EXPECT_STREQ(launcher_model_internal_resolution_note(m.get()), "needs a restart");

    m->internal_resolution_labels = nullptr;
    EXPECT_FALSE(launcher_model_internal_resolution_offered(m.get()));
}

TEST(LauncherSettingRules, RenderPipelineNeedsTheSecondRenderer) {
    const Model m = rules_model([](LauncherModel* m) { m->render_pipeline_offered = 1; });
    EXPECT_FALSE(launcher_model_render_pipeline_offered(m.get()));
    m->settings.renderer = 1;
    EXPECT_TRUE(launcher_model_render_pipeline_offered(m.get()));
    EXPECT_FALSE(launcher_model_render_pipeline_children_enabled(m.get()));
    m->settings.render_pipeline = 1;
    EXPECT_TRUE(launcher_model_render_pipeline_children_enabled(m.get()));
    m->render_pipeline_offered = 0;
    EXPECT_FALSE(launcher_model_render_pipeline_children_enabled(m.get()));
}

// ---- Audio, rewind, vertical sync, language, deadzone ----------------------

TEST(LauncherSettingRules, AudioAndSyncCycles) {
    const auto rewind = [](int depth, int interval) {
        return [=](LauncherModel* m) {
            m->rewind_offered = 1;
            m->settings.rewind_depth = depth;
            m->settings.rewind_interval = interval;
        };
    };
    const auto vsync = [](bool mode4) {
        return [=](LauncherModel* m) {
            m->vsync_offered = 1;
            m->vsync_mode4_offered = mode4;
            m->settings.vsync = 1;
        };
    };
    expect_cycles({
        {"sample rates",
         [](LauncherModel* m) { m->settings.audio_freq = 32000; },
         [](LauncherModel* m) { launcher_model_cycle_freq(m); },
         launcher_model_freq_label,
         {"32000 Hz", "44100 Hz", "48000 Hz", "32040 Hz"}},
        {"rewind depths",
         rewind(50, 15),
         launcher_model_cycle_rewind_depth,
         launcher_model_rewind_depth_label,
         {"50", "100", "150", "200"}},
        {"rewind intervals",
         rewind(50, 15),
         launcher_model_cycle_rewind_interval,
         launcher_model_rewind_interval_label,
         {"15", "30", "1", "4", "8", "12"}},
        {"vsync without mode 4",
         vsync(false),
         launcher_model_cycle_vsync,
         launcher_model_vsync_label,
         {"On", "Off", "Adaptive"}},
        {"vsync with mode 4",
         vsync(true),
         launcher_model_cycle_vsync,
         launcher_model_vsync_label,
         {"On", "Off", "Adaptive", "VRR"}},
        {"languages",
         [](LauncherModel* m) {
             m->language_labels = kLanguages;
             m->language_count = 3;
         },
         launcher_model_cycle_language,
         launcher_model_language_label,
         {"English", "Fran\u00e7ais", "Deutsch"}},
        {"deadzone from 47",
         [](LauncherModel* m) { m->settings.deadzone[0] = 47; },
         launcher_model_cycle_deadzone_pct,
         launcher_model_deadzone_pct_label,
         {"47%", "50%", "0%", "5%", "10%", "15%", "20%", "25%", "30%", "35%", "40%", "45%"}},
    });
}

TEST(LauncherSettingRules, AudioAndSyncRules) {
    const auto value = [](Field field, int v) { return [=](LauncherModel* m) { m->settings.*field = v; }; };
    const auto volume = [](int delta) { return [=](LauncherModel* m) { launcher_model_volume_delta(m, delta); }; };
    const auto rewind = [](int depth, int interval) {
        return [=](LauncherModel* m) {
            m->rewind_offered = 1;
            m->settings.rewind_depth = depth;
            m->settings.rewind_interval = interval;
        };
    };
    const auto vsync = [](bool mode4, int current) {
        return [=](LauncherModel* m) {
            m->vsync_offered = 1;
            m->vsync_mode4_offered = mode4;
            m->settings.vsync = current;
        };
    };
    const auto set_vsync = [](int mode) { return [=](LauncherModel* m) { launcher_model_set_vsync(m, mode); }; };
    const auto languages = [](int current) {
        return [=](LauncherModel* m) {
            m->language_labels = kLanguages;
            m->language_count = 3;
            m->settings.language = current;
        };
    };
    expect_rules({
        {"an unknown sample rate",
         value(&S::audio_freq, 22050),
         [](LauncherModel* m) { launcher_model_cycle_freq(m); },
         {{&S::audio_freq, 32000}},
         launcher_model_freq_label,
         "32000 Hz"},
        {"volume up past 100", value(&S::volume, 95), volume(10), {{&S::volume, 100}}},
        {"volume down past 0", value(&S::volume, 5), volume(-10), {{&S::volume, 0}}},
        {"volume by the smallest step", value(&S::volume, 50), volume(INT_MIN), {{&S::volume, 0}}},

        {"an unlisted rewind depth cycles to 100",
         rewind(75, 15),
         launcher_model_cycle_rewind_depth,
         {{&S::rewind_depth, 100}}},
        {"an unlisted rewind depth shows 50", rewind(75, 15), kNoStep, {}, launcher_model_rewind_depth_label, "50"},
        {"an unlisted rewind interval cycles to 30",
         rewind(50, 7),
         launcher_model_cycle_rewind_interval,
         {{&S::rewind_interval, 30}},
         launcher_model_rewind_interval_label,
         "30"},
        {"an unset rewind interval shows 15", rewind(50, 0), kNoStep, {}, launcher_model_rewind_interval_label, "15"},

        {"vsync 4 without mode 4", vsync(false, 1), set_vsync(4), {{&S::vsync, 1}}, launcher_model_vsync_label, "On"},
        {"vsync 4 with mode 4", vsync(true, 1), set_vsync(4), {{&S::vsync, 4}}, launcher_model_vsync_label, "VRR"},
        {"vsync 0", vsync(true, 3), set_vsync(0), {{&S::vsync, 3}}},
        {"vsync cycle from 4 without mode 4", vsync(false, 4), launcher_model_cycle_vsync, {{&S::vsync, 2}}},
        {"vsync cycle from an unknown mode", vsync(true, 9), launcher_model_cycle_vsync, {{&S::vsync, 2}}},
        {"vsync toggle from off", vsync(false, 2), launcher_model_toggle_vsync, {{&S::vsync, 1}}},
        {"vsync toggle from adaptive",
         vsync(false, 3),
         launcher_model_toggle_vsync,
         {{&S::vsync, 2}},
         launcher_model_vsync_label,
         "Off"},
        {"vsync shown for an unknown mode", vsync(false, 7), kNoStep, {}, launcher_model_vsync_label, "On"},

        {"language past the list's end", languages(9), kNoStep, {}, launcher_model_language_label, "Deutsch"},
        {"language cycle from past the end", languages(9), launcher_model_cycle_language, {{&S::language, 1}}},
        {"a negative language counts as the first",
         languages(-4),
         launcher_model_cycle_language,
         {{&S::language, 1}},
         launcher_model_language_label,
         "Fran\u00e7ais"},
        {"languages without labels",
         [](LauncherModel* m) { m->language_count = 2; },
         launcher_model_cycle_language,
         {{&S::language, 1}},
         launcher_model_language_label,
         ""},
        {"no languages", {}, launcher_model_cycle_language, {{&S::language, 0}}, launcher_model_language_label, ""},
    });

    // The deadzone cycle writes players 1 and 2 from player 1's value.
    for (const auto& [from, to] : {std::pair{47, 50}, {50, 0}, {-8, 5}, {90, 0}, {12, 15}}) {
        const Model m = rules_model([&](LauncherModel* m) {
            m->settings.deadzone[0] = from;
            m->settings.deadzone[1] = 33;
            m->settings.deadzone[2] = 33;
        });
        launcher_model_cycle_deadzone_pct(m.get());
        EXPECT_EQ(m->settings.deadzone[0], to) << from;
        EXPECT_EQ(m->settings.deadzone[1], to) << from;
        EXPECT_EQ(m->settings.deadzone[2], 33) << from;
    }
}

TEST(LauncherSettingRules, RewindIntervalThirtyIsOnlyChosenByCycling) {
    const Model m = rules_model([](LauncherModel* m) {
        m->rewind_offered = 1;
        m->settings.rewind_depth = 100;
        m->settings.rewind_interval = 15;
    });
    launcher_model_cycle_rewind_interval(m.get());
    EXPECT_EQ(m->settings.rewind_interval, 30);
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "30");

    // Defaults taken while it was chosen restore 15.
    m->defaults = m->settings;
    m->has_defaults = 1;
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.rewind_interval, 15);
    EXPECT_EQ(m->settings.rewind_depth, 100);

    // So do settings saved with it and loaded again.
    RecompLauncherCSettings saved = m->defaults;
    lm_repair_rewind_settings(&saved);
    EXPECT_EQ(saved.rewind_interval, 15);
    EXPECT_EQ(saved.rewind_depth, 100);
    saved.rewind_depth = 75;
    lm_repair_rewind_settings(&saved);
    EXPECT_EQ(saved.rewind_depth, 50);
    lm_repair_rewind_settings(nullptr);
}

// A mod provider reporting a fixed list of features.
struct RulesFeatureList {
    std::vector<RecompLauncherCModFeature> features;
};

RecompLauncherCModFeature rules_feature(const char* id, const char* name, bool enabled, bool forces_off) {
    RecompLauncherCModFeature f{};
    safe_copy(f.id, sizeof f.id, id);
    safe_copy(f.name, sizeof f.name, name);
    f.enabled = enabled;
    f.forces_vsync_off = forces_off;
    return f;
}

RecompLauncherCModProvider rules_provider(RulesFeatureList* list) {
    RecompLauncherCModProvider p{};
    p.user_data = list;
    p.feature_count = [](void* user) {
        return static_cast<int>(static_cast<RulesFeatureList*>(user)->features.size());
    };
    p.feature_get = [](void* user, int index, RecompLauncherCModFeature* out) {
        const auto& features = static_cast<RulesFeatureList*>(user)->features;
        if (out == nullptr || index < 0 || index >= static_cast<int>(features.size())) return 0;
        *out = features[static_cast<std::size_t>(index)];
        return 1;
    };
    return p;
}

TEST(LauncherSettingRules, VsyncForcedOffByTheFirstEnabledFeature) {
    struct Case {
        const char* name;
        std::vector<RecompLauncherCModFeature> features;
        std::optional<std::string> shown;  // none: not forced
    };
    const std::string long_name(200, 'n');
    const std::vector<Case> cases = {
        {"named feature",
         {rules_feature("a", "Off but forcing", false, true), rules_feature("b", "On, not forcing", true, false),
          rules_feature("c", "Frame pacing fix", true, true), rules_feature("d", "Later", true, true)},
         "Frame pacing fix"},
        {"unnamed feature shows its id", {rules_feature("no-vsync", "", true, true)}, "no-vsync"},
        {"none forcing", {rules_feature("a", "A", true, false), rules_feature("b", "B", false, true)}, std::nullopt},
        {"a long name is cut", {rules_feature("x", long_name.c_str(), true, true)}, long_name.substr(0, 127)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesFeatureList list{c.features};
        const RecompLauncherCModProvider provider = rules_provider(&list);
        const Model m = rules_model([&](LauncherModel* m) { m->mod_provider = &provider; });
        const char* forced = launcher_model_vsync_forced_off_by(m.get());
        EXPECT_EQ(forced != nullptr ? std::optional<std::string>(forced) : std::nullopt, c.shown);
    }

    RulesFeatureList list{{rules_feature("a", "A", true, true)}};
    RecompLauncherCModProvider provider = rules_provider(&list);
    provider.feature_get = nullptr;
    const Model m = rules_model([&](LauncherModel* m) { m->mod_provider = &provider; });
    EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
    m->mod_provider = nullptr;
    EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
}

// ---- Label preview -----------------------------------------------------------

const char* rules_volume_label(const LauncherModel* m) {
    static std::string text;
    text = "v" + std::to_string(m->settings.volume);
    return text.c_str();
}

const char* rules_long_label(const LauncherModel* m) {
    static std::string text;
    text = std::string(63, 'a') + std::to_string(m->settings.volume);
    return text.c_str();
}

void rules_count_up(LauncherModel* m) { ++m->settings.volume; }

TEST(LauncherSettingRules, LabelPreviewWorksOnACopyAndStops) {
    const Model m = rules_model();
    std::vector<std::string> labels = previewed(*m, rules_count_up, rules_volume_label);
    ASSERT_EQ(labels.size(), 64u) << "a cycle that never repeats stops at 64";
    EXPECT_EQ(labels.front(), "v0");
    EXPECT_EQ(labels.back(), "v63");
    EXPECT_EQ(m->settings.volume, 0) << "the live model is never cycled";

    EXPECT_EQ(previewed(*m, rules_count_up, rules_long_label).size(), 1u) << "labels compare by 63 characters";
    EXPECT_EQ(previewed(*m, rules_count_up, [](const LauncherModel*) -> const char* { return nullptr; }),
              std::vector<std::string>{""});

    const Model fresh = rules_model();
    int visits = 0;
    const LauncherVisitFn count_visit = [](const char*, void* user) { ++*static_cast<int*>(user); };
    EXPECT_EQ(launcher_model_each_cycle_label(fresh.get(), launcher_model_cycle_fullscreen,
                                              launcher_model_fullscreen_label, count_visit, &visits),
              3);
    EXPECT_EQ(visits, 3);
    visits = 0;
    EXPECT_EQ(launcher_model_each_cycle_label(nullptr, launcher_model_cycle_fullscreen, launcher_model_fullscreen_label,
                                              count_visit, &visits),
              0);
    EXPECT_EQ(
        launcher_model_each_cycle_label(fresh.get(), nullptr, launcher_model_fullscreen_label, count_visit, &visits),
        0);
    EXPECT_EQ(
        launcher_model_each_cycle_label(fresh.get(), launcher_model_cycle_fullscreen, nullptr, count_visit, &visits),
        0);
    EXPECT_EQ(launcher_model_each_cycle_label(fresh.get(), launcher_model_cycle_fullscreen,
                                              launcher_model_fullscreen_label, nullptr, &visits),
              0);
    EXPECT_EQ(visits, 0);
}

// ---- Offers ------------------------------------------------------------------

// Every setter gated by an offer, with what grants the offer and whether this
// program's launch record grants it.
struct GatedSetter {
    const char* name;
    Step grant;
    Step act;
    bool gba_offers;
};

const std::vector<GatedSetter>& gated_setters() {
    static const std::vector<GatedSetter> setters = {
        {"scaling filter", [](LauncherModel* m) { m->sharp_filter_offered = 1; }, launcher_model_cycle_scaling_filter,
         true},
        {"affine filter", [](LauncherModel* m) { m->affine_filter_offered = 1; }, launcher_model_toggle_affine_filter,
         true},
        {"screen kind", [](LauncherModel* m) { m->screen_kind_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_screen_kind(m, 2); }, true},
        {"scanlines", [](LauncherModel* m) { m->scanlines_offered = 1; }, launcher_model_toggle_scanlines, true},
        {"scanline strength", [](LauncherModel* m) { m->scanlines_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 70); }, true},
        {"frame blend", [](LauncherModel* m) { m->frame_blend_offered = 1; }, launcher_model_toggle_frame_blend, false},
        {"run-ahead", [](LauncherModel* m) { m->run_ahead_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_run_ahead(m, 3); }, false},
        {"widescreen", [](LauncherModel* m) { m->widescreen_offered = 1; }, launcher_model_toggle_widescreen, false},
        {"adaptive view", [](LauncherModel* m) { m->adaptive_view_offered = 1; }, launcher_model_toggle_adaptive_view,
         false},
        {"display layout",
         [](LauncherModel* m) {
             m->display_layout_labels = kLayouts;
             m->display_layout_count = 3;
         },
         launcher_model_cycle_display_layout, false},
        {"widened-view cells", [](LauncherModel* m) { m->profile = &kSystemProfileGenesis; },
         [](LauncherModel* m) { launcher_model_ws_cells_delta(m, 1); }, false},
        {"renderer", [](LauncherModel* m) { m->renderer_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_renderer(m, 1); }, false},
        {"renderer id", [](LauncherModel* m) { m->renderer_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_renderer_id(m, "sw"); }, false},
        {"renderer after loading", [](LauncherModel* m) { m->renderer_offered = 1; },
         launcher_model_apply_renderer_settings, false},
        {"shader path", [](LauncherModel* m) { m->shader_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_shader_path(m, "lcd.glsl"); }, false},
        {"shader path cleared", [](LauncherModel* m) { m->shader_offered = 1; }, launcher_model_clear_shader_path,
         false},
        {"automatic quality", [](LauncherModel* m) { m->automatic_quality_offered = 1; },
         launcher_model_toggle_automatic_quality, false},
        {"internal resolution", [](LauncherModel* m) { m->supersampling_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_internal_resolution(m, 1); }, false},
        {"internal resolution after loading", [](LauncherModel* m) { m->supersampling_offered = 1; },
         launcher_model_apply_internal_resolution_settings, false},
        {"video filter", [](LauncherModel* m) { m->fmv_filter_offered = 1; }, launcher_model_cycle_fmv_filter, false},
        {"rewind", [](LauncherModel* m) { m->rewind_offered = 1; }, launcher_model_toggle_rewind_enabled, false},
        {"rewind depth", [](LauncherModel* m) { m->rewind_offered = 1; }, launcher_model_cycle_rewind_depth, false},
        {"rewind interval", [](LauncherModel* m) { m->rewind_offered = 1; }, launcher_model_cycle_rewind_interval,
         false},
        {"vsync set", [](LauncherModel* m) { m->vsync_offered = 1; },
         [](LauncherModel* m) { launcher_model_set_vsync(m, 4); }, false},
        {"vsync cycle", [](LauncherModel* m) { m->vsync_offered = 1; }, launcher_model_cycle_vsync, false},
        {"vsync toggle", [](LauncherModel* m) { m->vsync_offered = 1; }, launcher_model_toggle_vsync, false},
        {"language",
         [](LauncherModel* m) {
             m->language_labels = kLanguages;
             m->language_count = 3;
         },
         launcher_model_cycle_language, false},
        {"restore confirmation", [](LauncherModel* m) { m->has_defaults = 1; }, launcher_model_request_restore_defaults,
         false},
        {"restore", [](LauncherModel* m) { m->has_defaults = 1; }, launcher_model_restore_defaults, false},
    };
    return setters;
}

// Start values every gated setter would change, and the lists and data a
// host may give beside its offers (an offer, not the data, opens a setter).
void rules_start_values(LauncherModel* m) {
    S& s = m->settings;
    s.scale = 2;
    s.screen = 1;
    s.run_ahead = 1;
    s.renderer = 0;
    safe_copy(s.renderer_id, sizeof s.renderer_id, "vk");
    safe_copy(s.shader_path, sizeof s.shader_path, "crt.glsl");
    s.internal_resolution = 150;
    s.fmv_filter = 1;
    s.rewind_depth = 50;
    s.rewind_interval = 15;
    s.vsync = 1;
    m->defaults = s;
    m->defaults.scale = 5;
    m->vsync_mode4_offered = 1;
    m->renderer_ids = kRendererIds;
    m->renderer_count = 3;
    give_resolutions(m);
}

// The model as a block of bytes, to tell that nothing at all changed.
std::vector<unsigned char> rules_bytes(const LauncherModel& m) {
    const auto* p = reinterpret_cast<const unsigned char*>(&m);
    return {p, p + sizeof m};
}

TEST(LauncherSettingRules, SettersOfWhatIsNotOfferedChangeNothing) {
    for (const GatedSetter& setter : gated_setters()) {
        SCOPED_TRACE(setter.name);
        const Model closed = rules_model(rules_start_values);
        const std::vector<unsigned char> before = rules_bytes(*closed);
        setter.act(closed.get());
        EXPECT_TRUE(rules_bytes(*closed) == before) << "changed without the offer";

        const Model open = rules_model([&](LauncherModel* m) {
            rules_start_values(m);
            setter.grant(m);
        });
        const std::vector<unsigned char> granted = rules_bytes(*open);
        setter.act(open.get());
        EXPECT_FALSE(rules_bytes(*open) == granted) << "no change with the offer";
    }
}

// What this program's pre-boot hands the launcher: the GBA profile, whose
// launcher profile offers screen kinds, integer scale and scanlines, and the
// sharp and affine filters of the launch record; no view choices,
// widescreen, adaptive view, rewind, vsync, language, renderer, shader or
// gyro.
Model sunvault_launcher_model() {
    return rules_model([](LauncherModel* m) {
        m->profile = &kSystemProfileGba;
        m->screen_kind_offered = 1;
        m->integer_scale_offered = 1;
        m->scanlines_offered = 1;
        m->bios_required = 1;
        m->sharp_filter_offered = 1;
        m->affine_filter_offered = 1;
        m->settings.output_method = 2;
        m->settings.enable_audio = 1;
        m->settings.scale = 3;
        m->settings.audio_freq = 48000;
        m->settings.volume = 80;
        m->settings.scanline_strength = 40;
    });
}

TEST(LauncherSettingRules, ThisProgramsLauncherOffersOnlyItsOwnSettings) {
    const Model gba = sunvault_launcher_model();
    EXPECT_EQ(previewed(*gba, launcher_model_cycle_screen_kind, launcher_model_screen_kind_label),
              (std::vector<std::string>{"Raw", "Unlit", "Frontlit", "Backlit", "Classic"}));
    EXPECT_EQ(previewed(*gba, launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label),
              (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional"}));
    EXPECT_EQ(previewed(*gba, launcher_model_cycle_view_mode, launcher_model_view_mode_label),
              std::vector<std::string>{"Native"});
    EXPECT_FALSE(launcher_model_renderer_offered(gba.get()));
    EXPECT_FALSE(launcher_model_internal_resolution_offered(gba.get()));
    EXPECT_FALSE(launcher_model_can_restore_defaults(gba.get()));

    for (const GatedSetter& setter : gated_setters()) {
        SCOPED_TRACE(setter.name);
        const Model m = sunvault_launcher_model();
        rules_start_values(m.get());
        m->renderer_ids = nullptr;  // this program lists no renderers or resolutions
        m->renderer_count = 0;
        m->internal_resolution_count = 0;
        const std::vector<unsigned char> before = rules_bytes(*m);
        setter.act(m.get());
        EXPECT_EQ(rules_bytes(*m) != before, setter.gba_offers);
    }
}

// ---- Languages ---------------------------------------------------------------

TEST(LauncherSettingRules, LabelsFollowTheLauncherLanguage) {
    struct Case {
        const char* name;
        const char* language;
        Step arrange;
        LauncherLabelFn label;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"fullscreen name", "fr", [](LauncherModel* m) { m->settings.fullscreen = 1; }, launcher_model_fullscreen_label,
         "Sans bordure"},
        {"scaling filter", "fr", [](LauncherModel* m) { m->settings.sharp_filter = 1; },
         launcher_model_scaling_filter_label, "Fractionnaire net"},
        {"view mode", "fr",
         [](LauncherModel* m) {
             m->adaptive_view_offered = 1;
             m->settings.adaptive_view = 1;
         },
         launcher_model_view_mode_label, "Adaptative"},
        {"screen kind of the profile", "fr",
         [](LauncherModel* m) {
             m->profile = &kSystemProfileGba;
             m->settings.screen = 1;
         },
         launcher_model_screen_kind_label, "Sans \u00e9clairage"},
        {"vsync", "fr", [](LauncherModel* m) { m->settings.vsync = 2; }, launcher_model_vsync_label,
         "D\u00e9sactiv\u00e9"},
        {"video filter", "fr", [](LauncherModel* m) { m->settings.fmv_filter = 4; }, launcher_model_fmv_filter_label,
         "Bicubique"},
        {"texture filter", "fr", [](LauncherModel* m) { m->settings.texture_filter = 1; },
         launcher_model_texture_filter_label, "Bilin\u00e9aire"},
        {"a formatted label keeps its number", "fr", [](LauncherModel* m) { m->settings.scale = 2; },
         launcher_model_scale_label, "2x"},
        {"the host's own labels stay as given", "fr", give_aspect_list, launcher_model_aspect_label, "Native"},
        {"interpolation at the display's rate", "it", {}, launcher_model_interp_fps_label, "Frequenza dello schermo"},
        {"built-in renderer name", "it", [](LauncherModel* m) { m->settings.renderer = 0; },
         launcher_model_renderer_label, "Software"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_i18n_set_language(c.language);
        const Model m = rules_model(c.arrange);
        EXPECT_STREQ(c.label(m.get()), c.shown);
    }
    launcher_i18n_set_language("fr");
    EXPECT_STREQ(launcher_view_name(LAUNCHER_VIEW_SETTINGS), "Param\u00e8tres");
    launcher_i18n_set_language(nullptr);
}

TEST(LauncherSettingRules, NullModelIsIgnored) {
    for (const GatedSetter& setter : gated_setters()) setter.act(nullptr);
    for (const Step& step : std::vector<Step>{launcher_model_cycle_scale, launcher_model_toggle_filter,
                                              launcher_model_cycle_fullscreen, launcher_model_toggle_renderer,
                                              launcher_model_toggle_texture_filter, launcher_model_cycle_deadzone_pct,
                                              [](LauncherModel* m) { launcher_model_set_view(m, 3); }}) {
        step(nullptr);
    }
    EXPECT_EQ(launcher_model_cycle_window_size(nullptr), 0);
    EXPECT_EQ(launcher_model_ws_cells_delta(nullptr, 1), 0);
    EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
    EXPECT_STREQ(launcher_model_fullscreen_label(nullptr), "Off");
    EXPECT_STREQ(launcher_model_rewind_depth_label(nullptr), "50");
    EXPECT_STREQ(launcher_model_rewind_interval_label(nullptr), "15");
    EXPECT_STREQ(launcher_model_renderer_id(nullptr), "");
    EXPECT_EQ(launcher_model_vsync_forced_off_by(nullptr), nullptr);
}

}  // namespace
