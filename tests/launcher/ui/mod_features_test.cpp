// The MODS page's features view and the Quick Mods card in a headless Dear
// ImGui frame over a scripted provider with resources, concealed features
// and quick mods; pickers open the built-in browser, which the tests finish
// at once or later (a choice, or a cancel). And the view's rules apart from
// drawing: the list order, the search, the pattern split.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_features.h"
#include "src/platform/dialogs.h"
#include "src/platform/env.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

RecompLauncherCModFeature fv_feature(const char* package_id, const char* id, const char* name,
                                     const char* group = "", int enabled = 0) {
    RecompLauncherCModFeature f{};
    safe_copy(f.package_id, sizeof f.package_id, package_id);
    safe_copy(f.id, sizeof f.id, id);
    safe_copy(f.name, sizeof f.name, name);
    safe_copy(f.group, sizeof f.group, group);
    safe_copy(f.package_name, sizeof f.package_name, "Pack");
    f.enabled = enabled;
    return f;
}

RecompLauncherCModResource fv_resource(const char* id, const char* label, bool required, const char* path = "") {
    RecompLauncherCModResource r{};
    safe_copy(r.id, sizeof r.id, id);
    safe_copy(r.label, sizeof r.label, label);
    safe_copy(r.path, sizeof r.path, path);
    r.required = required ? 1 : 0;
    return r;
}

// A provider over a list of features and their resources. feature_enable
// and resource_set_path are recorded as "enable <feature> <0|1>" and
// "set <resource> <path>"; the call numbered `enable_fails_at` (from 1)
// fails, as do resource sets while `set_answer` is 0.
struct FeaturesFake {
    std::vector<RecompLauncherCModFeature> features;
    std::map<std::string, std::vector<RecompLauncherCModResource>> resources;  // by feature id
    std::vector<RecompLauncherCModOption> options;                              // of every feature
    std::vector<RecompLauncherCModDiagnostic> diagnostics;                      // of every feature
    std::vector<std::string> calls;
    int enable_calls = 0;
    int enable_fails_at = 0;
    int set_answer = 1;
    std::string error;
    RecompLauncherCModProvider table{};

    static FeaturesFake& of(void* user) { return *static_cast<FeaturesFake*>(user); }
    RecompLauncherCModFeature* find(const char* id) {
        for (RecompLauncherCModFeature& f : features) {
            if (std::strcmp(f.id, id) == 0) return &f;
        }
        return nullptr;
    }

    FeaturesFake() {
        table.user_data = this;
        table.error = [](void* u) { return of(u).error.c_str(); };
        table.feature_count = [](void* u) { return static_cast<int>(of(u).features.size()); };
        table.feature_get = [](void* u, int i, RecompLauncherCModFeature* out) {
            const auto& list = of(u).features;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
        table.feature_option_get = [](void* u, const char*, const char*, int i, RecompLauncherCModOption* out) {
            const auto& list = of(u).options;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
        table.feature_enable = [](void* u, const char*, const char* id, int on) {
            FeaturesFake& f = of(u);
            f.calls.push_back(std::string("enable ") + id + " " + std::to_string(on));
            if (++f.enable_calls == f.enable_fails_at) return 0;
            if (RecompLauncherCModFeature* feature = f.find(id)) feature->enabled = on;
            return 1;
        };
        table.feature_set_option = [](void* u, const char*, const char*, const char* id, const char* value) {
            of(u).calls.push_back(std::string("option ") + id + " " + value);
            return 1;
        };
        table.resource_count = [](void* u, const char*, const char* feature) {
            return static_cast<int>(of(u).resources[feature].size());
        };
        table.resource_get = [](void* u, const char*, const char* feature, int i, RecompLauncherCModResource* out) {
            const auto& list = of(u).resources[feature];
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
        table.resource_set_path = [](void* u, const char*, const char* feature, const char* id, const char* path) {
            FeaturesFake& f = of(u);
            f.calls.push_back(std::string("set ") + id + " " + path);
            if (f.set_answer == 0) return 0;
            for (RecompLauncherCModResource& r : f.resources[feature]) {
                if (std::strcmp(r.id, id) == 0) safe_copy(r.path, sizeof r.path, path);
            }
            return 1;
        };
        table.set_quick_mod = [](void* u, const char*, const char* id, int on) {
            FeaturesFake& f = of(u);
            f.calls.push_back(std::string("quick ") + id + " " + std::to_string(on));
            if (RecompLauncherCModFeature* feature = f.find(id)) feature->quick_mod = on;
            return 1;
        };
        table.diagnostic_count = [](void* u, const char*, const char*) {
            return static_cast<int>(of(u).diagnostics.size());
        };
        table.diagnostic_get = [](void* u, const char*, const char*, int i, RecompLauncherCModDiagnostic* out) {
            const auto& list = of(u).diagnostics;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
    }
};

// The launcher's fixture with the view (or the card) drawn alone in a window
// filling the display.
struct FeaturesProbe : kvtest::LauncherUi {
    FeaturesFake fake;
    std::function<void()> body;

    FeaturesProbe() : kvtest::LauncherUi(1100, 760) {
        launcher_i18n_set_language("en");
        model->mod_provider = &fake.table;
        model->quick_mods_offered = 1;
        body = [this] { draw_mod_features(model.get(), &theme); };
        korvane::platform::set_dialogs_allowed(false);
        g_picker = BuiltinPickerState{};
    }
    ~FeaturesProbe() {
        korvane::platform::set_dialogs_allowed(true);
        g_picker = BuiltinPickerState{};
    }
    void window() {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("features_probe", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
    }
    // One frame with the mouse away (a tooltip's window would end the log);
    // the texts it rendered, in order.
    std::string shown() {
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        std::string text;
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("features_probe", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::LogToBuffer();
            body();
            const ImGuiTextBuffer& log = GImGui->LogBuffer;
            for (int i = 0; i < log.size(); ++i) {
                if (log.Buf[i] != '\0') text += log.Buf[i];
            }
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }
    // A click on the drawn text `what` (its first glyph's middle); false when
    // the last frame did not draw it.
    bool click_text(const char* what, float dx = 0.0f, int nth = 0) {
        const kvtest::DrawnText at = kvtest::find_drawn_text(what, nth);
        if (!at.found) return false;
        imgui.click([this] { window(); }, ImVec2(at.pos.x + 3.0f + dx, at.pos.y + ImGui::GetFontSize() * 0.5f));
        return true;
    }
};

bool fv_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t fv_at(const std::string& text, const std::string& part) { return text.find(part); }

TEST(ModFeaturesRules, ListOrderIsGroupNameThenIdsAsBytes) {
    // Provider order, then the expected order by index.
    const std::vector<ModFeatureListItem> items = {
        {0, fv_feature("p", "z", "Zoom", "Video")},  {1, fv_feature("q", "b", "Alpha", "Video")},
        {2, fv_feature("p", "c", "Alpha", "Video")}, {3, fv_feature("p", "a", "Alpha", "Video")},
        {4, fv_feature("p", "x", "beta", "Audio")},  {5, fv_feature("p", "y", "Zed", "")},
        {6, fv_feature("p", "w", "Beta", "Audio")},  {7, fv_feature("p", "v", "Mid", "audio")},
    };
    std::vector<ModFeatureListItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), mod_feature_less);
    std::vector<int> order;
    for (const ModFeatureListItem& i : sorted) order.push_back(i.index);
    // "" < "Audio" < "Video" < "audio"; "Beta" < "beta"; ids break ties last.
    EXPECT_EQ(order, (std::vector<int>{5, 6, 4, 3, 2, 1, 0, 7}));
    EXPECT_FALSE(mod_feature_less(items[0], items[0]));
}

TEST(ModFeaturesRules, SearchCoversEveryFieldAndTheStageWords) {
    RecompLauncherCModFeature f = fv_feature("brindle.hd", "sharp_tiles", "Sharp Tiles", "Video");
    safe_copy(f.package_author, sizeof f.package_author, "Ann Example");
    safe_copy(f.description, sizeof f.description, "Crisper vault walls");
    safe_copy(f.package_name, sizeof f.package_name, "HD Pack");
    safe_copy(f.status, sizeof f.status, "Needs the texture folder");
    struct Case {
        const char* query;
        int stage;
        bool found;
    } cases[] = {
        {"", 0, true},           {"SHARP tiles", 0, true},      {"sharp_tiles", 0, true},   {"video", 0, true},
        {"ann ex", 0, true},     {"vault walls", 0, true},      {"hd pack", 0, true},       {"brindle.hd", 0, true},
        {"texture folder", 0, true}, {"walls ann", 0, false}, {"experimental", 0, false}, {"experimental", 1, true},
        {"Developer", 2, true},  {"developer", 1, false},       {"folder experimental", 1, true},
    };
    for (const Case& c : cases) {
        f.stage = c.stage;
        EXPECT_EQ(mod_feature_matches(c.query, f), c.found) << c.query << " stage " << c.stage;
    }
}

TEST(ModFeaturesRules, PatternListsSplitAtCommas) {
    const std::string long_pattern = "*." + std::string(kModPatternMax, 'x');
    struct Case {
        std::string list;
        std::vector<std::string> patterns;
    } cases[] = {
        {"*.png,,*.jpg", {"*.png", "*.jpg"}},
        {" *.png , *.jpg ,", {"*.png", "*.jpg"}},
        {"", {}},
        {" , ,", {}},
        {"*.bin", {"*.bin"}},
        {"*.a," + long_pattern + ",*.b", {"*.a", "*.b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_resource_patterns(c.list.c_str()), c.patterns) << c.list;
    EXPECT_TRUE(mod_resource_patterns(nullptr).empty());
}

TEST(ModFeaturesView, GroupsFormHeadersInOrderWithTheUnnamedGroupFirst) {
    FeaturesProbe probe;
    probe.fake.features = {fv_feature("p", "fast", "Fast text", "Text"), fv_feature("p", "crt", "CRT look", "Video##2"),
                           fv_feature("p", "hud", "Clean HUD"), fv_feature("p", "big", "Big font", "Text"),
                           fv_feature("p", "gone", "Gone", "", 0)};
    // The selection is a feature no longer listed.
    probe.fake.table.hide_concealed_features = 1;
    probe.fake.features[4].concealed = 1;
    probe.model->mod_feature_index = 4;
    const std::string text = probe.shown();
    const std::size_t general = fv_at(text, "General");
    const std::size_t hud = fv_at(text, "Clean HUD");
    const std::size_t header_text = fv_at(text, "Text");
    const std::size_t big = fv_at(text, "Big font");
    const std::size_t fast = fv_at(text, "Fast text");
    const std::size_t video = fv_at(text, "Video");
    const std::size_t crt = fv_at(text, "CRT look");
    ASSERT_NE(crt, std::string::npos) << text;
    EXPECT_TRUE(general < hud && hud < header_text && header_text < big && big < fast && fast < video && video < crt)
        << text;
    EXPECT_TRUE(fv_has(text, "### Video##2 ###\n")) << text << "a group's name is drawn as it stands";
    // The selection repairs to the first sorted row: the unnamed group's.
    EXPECT_EQ(probe.model->mod_feature_index, 2);
    EXPECT_EQ(kvtest::find_drawn_text("Clean HUD", 1).col, theme_color(probe.theme.accent2)) << "the detail's title";
}

TEST(ModFeaturesView, SearchOpensClosedHeadersAndEmptyListsSayWhy) {
    FeaturesProbe probe;
    EXPECT_TRUE(fv_has(probe.shown(), "No mod features installed."));
    EXPECT_TRUE(fv_has(probe.shown(), "Install or select a feature to configure it."));

    probe.fake.features = {fv_feature("p", "crt", "CRT look", "Video"), fv_feature("p", "fast", "Fast text", "Text")};
    probe.model->mod_feature_index = 1;
    probe.shown();
    ASSERT_TRUE(probe.click_text("Video", 0.0f)) << "closes the Video header";
    std::string text = probe.shown();
    EXPECT_FALSE(fv_has(text, "CRT look")) << text;

    safe_copy(probe.model->mod_search, sizeof probe.model->mod_search, "look");
    text = probe.shown();
    EXPECT_TRUE(fv_has(text, "CRT look")) << "a search opens every header";
    EXPECT_FALSE(fv_has(text, "Fast text\nPack")) << "filtered out";

    safe_copy(probe.model->mod_search, sizeof probe.model->mod_search, "nothing like it");
    text = probe.shown();
    EXPECT_TRUE(fv_has(text, "No matching features.")) << text;
    EXPECT_EQ(probe.model->mod_feature_index, 1) << "the selection stays";
    EXPECT_TRUE(kvtest::find_drawn_text("Fast text").found) << "the detail still shows the selected feature";
}

TEST(ModFeaturesView, DisableAllRollsBackOnTheFirstRefusal) {
    FeaturesProbe probe;
    FeaturesFake& fake = probe.fake;
    fake.table.hide_concealed_features = 1;
    fake.features = {fv_feature("p", "a", "A", "", 1), fv_feature("p", "hidden", "H", "", 1),
                     fv_feature("p", "b", "B", "", 1), fv_feature("p", "off", "O", "", 0),
                     fv_feature("p", "c", "C", "", 1)};
    fake.features[1].concealed = 1;

    fake.enable_fails_at = 3;
    fake.error = "C is locked by its package.";
    mod_features_disable_all(probe.model.get());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"enable a 0", "enable b 0", "enable c 0", "enable b 1",
                                                   "enable a 1"}));
    EXPECT_STREQ(probe.model->mod_status_text, "C is locked by its package.");
    for (const RecompLauncherCModFeature& f : fake.features) EXPECT_EQ(f.enabled, f.id[0] == 'o' ? 0 : 1) << f.id;

    // Without a reason, the page's own text.
    fake.calls.clear();
    fake.enable_calls = 0;
    fake.enable_fails_at = 1;
    fake.error.clear();
    mod_features_disable_all(probe.model.get());
    EXPECT_EQ(fake.calls, std::vector<std::string>{"enable a 0"});
    EXPECT_STREQ(probe.model->mod_status_text, "The mod operation failed.");

    // Through the button; the concealed feature keeps its state.
    fake.calls.clear();
    fake.enable_fails_at = 0;
    probe.shown();
    ASSERT_TRUE(probe.click_text("Disable all"));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"enable a 0", "enable b 0", "enable c 0"}));
    EXPECT_EQ(fake.features[1].enabled, 1);
    EXPECT_STREQ(probe.model->mod_status_text, "All mod features disabled. Changes apply on PLAY.");
    const std::string after = probe.shown();
    EXPECT_TRUE(fv_has(after, "All mod features disabled.")) << after;
}

TEST(ModFeaturesView, SwitchingOnWalksThroughTheMissingRequiredFiles) {
    FeaturesProbe probe;
    FeaturesFake& fake = probe.fake;
    fake.features = {fv_feature("p", "music", "Music")};
    fake.resources["music"] = {fv_resource("opt", "Extra songs", false), fv_resource("bank", "Sound bank", true),
                               fv_resource("have", "Voices", true, "/x/voices.bin"),
                               fv_resource("rom", "Music ROM", true)};
    safe_copy(fake.resources["music"][1].patterns, 128, "*.sbk,,*.bin");
    LauncherModel* m = probe.model.get();

    // The feature's row switch: the first missing required file's picker.
    probe.shown();
    const ImGuiWindow* list = kvtest::drawn_window("##mod_feature_list");
    ASSERT_NE(list, nullptr);
    const kvtest::DrawnText row = kvtest::find_drawn_text("Music");
    ASSERT_TRUE(row.found);
    probe.imgui.click([&] { probe.window(); },
                      ImVec2(list->Pos.x + ImGui::GetStyle().WindowPadding.x + 6.0f, row.pos.y + 14.0f));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"enable music 1"});
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Sound bank");
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.sbk", "*.bin"}));
    EXPECT_EQ(g_picker.filter_label, "") << "no type label: no filter label";

    // A valid choice goes on to the next one.
    builtin_picker_finish("/y/bank.sbk");
    EXPECT_EQ(fake.calls.back(), "set bank /y/bank.sbk");
    EXPECT_STREQ(m->mod_status_text, "Sound bank verified. Changes apply on PLAY.");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Music ROM");

    // A cancel stops the chain and names the file.
    builtin_picker_finish(nullptr);
    EXPECT_FALSE(g_picker.open);
    EXPECT_STREQ(m->mod_status_text, "Music ROM not selected. Select it under Files before PLAY.");

    // A refusal keeps the provider's reason and sets nothing.
    fake.set_answer = 0;
    fake.error = "That file is not a music ROM.";
    prompt_missing_mod_resources(m, "p", "music", 0);
    EXPECT_STREQ(g_picker.title, "Music ROM");
    builtin_picker_finish("/y/wrong.bin");
    EXPECT_FALSE(g_picker.open) << "the chain stops";
    EXPECT_STREQ(m->mod_status_text, "That file is not a music ROM.");
    EXPECT_STREQ(fake.resources["music"][3].path, "");

    // A switch-off asks for nothing.
    fake.calls.clear();
    change_mod_feature(m, fake.features[0], false);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"enable music 0"});
    EXPECT_FALSE(g_picker.open);
}

TEST(ModFeaturesView, ResourceRowsTextsColoursAndPickers) {
    FeaturesProbe probe;
    FeaturesFake& fake = probe.fake;
    fake.features = {fv_feature("p", "gfx", "Graphics", "", 1)};
    const LauncherTheme& th = probe.theme;
    const ImU32 green = theme_color(LauncherColor{0.25f, 0.80f, 0.35f, 1.0f});
    struct Case {
        const char* label;
        bool required;
        const char* path;
        const char* status;
        const char* type_label;
        const char* kind;
        bool ready;
        const char* shown_status;
        ImU32 colour;
        const char* button;
    } cases[] = {
        {"Tiles", true, "/a/tiles", "Installed", "HD texture pack", "directory", true, "Installed", green,
         "Select Texture Pack Folder"},
        {"Folder pack", true, "", "No texture pack installed", "HD texture pack", "folder", false,
         "No texture pack installed", theme_color(th.text_muted), "Select Texture Pack Folder"},
        {"Bank", true, "/b/bank.sbk", "Verified", "Sound bank", "", true, "Verified", theme_color(th.accent2),
         "Change file"},
        {"Songs", false, "", "", "", "", false, "Not selected", theme_color(th.text_muted), "Select file"},
        {"Voices", true, "", "", "", "", false, "Not selected", theme_color(th.warn), "Select file"},
        {"Art", true, "/c/art", "Wrong size", "", "folder", false, "Wrong size", theme_color(th.warn),
         "Change folder"},
        {"Maps", true, "", "Not installed", "", "directory", false, "Not installed", theme_color(th.text_muted),
         "Select folder"},
    };
    std::vector<RecompLauncherCModResource>& list = fake.resources["gfx"];
    for (const Case& c : cases) {
        RecompLauncherCModResource r = fv_resource(c.label, c.label, c.required, c.path);
        safe_copy(r.status, sizeof r.status, c.status);
        safe_copy(r.type_label, sizeof r.type_label, c.type_label);
        safe_copy(r.selection_kind, sizeof r.selection_kind, c.kind);
        r.ready = c.ready ? 1 : 0;
        list.push_back(r);
    }
    probe.resize(1100, 2400);
    const std::string text = probe.shown();
    EXPECT_TRUE(fv_has(text, "Files"));
    EXPECT_TRUE(fv_has(text, "Songs (optional)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t at = fv_at(text, std::string(c.label) + (c.required ? "\n" : " (optional)\n"));
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t button = text.find(c.button, at);
        EXPECT_NE(button, std::string::npos);
        EXPECT_LT(text.find(c.shown_status, at), button);
    }
    // Each status in its colour (the statuses are unique but "Not selected").
    for (const Case& c : cases) {
        if (std::strcmp(c.shown_status, "Not selected") == 0) continue;
        const kvtest::DrawnText drawn = kvtest::find_drawn_text(c.shown_status);
        ASSERT_TRUE(drawn.found) << c.shown_status;
        EXPECT_EQ(drawn.col, c.colour) << c.shown_status;
    }
    EXPECT_EQ(kvtest::find_drawn_text("Not selected", 0).col, theme_color(th.text_muted)) << "optional, no path";
    EXPECT_EQ(kvtest::find_drawn_text("Not selected", 1).col, theme_color(th.warn)) << "required, no path";
    EXPECT_TRUE(fv_has(text, "bank.sbk")) << "the path's last component";

    // The texture pack's button opens a folder picker; a typed label goes
    // to the file picker.
    ASSERT_TRUE(probe.click_text("Select Texture Pack Folder"));
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, pick_folder);
    EXPECT_STREQ(g_picker.title, "Tiles");
    builtin_picker_finish("/new/tiles");
    EXPECT_EQ(fake.calls.back(), "set Tiles /new/tiles");
    probe.shown();
    ASSERT_TRUE(probe.click_text("Change file"));
    EXPECT_EQ(g_picker.kind, pick_open_file);
    EXPECT_EQ(g_picker.filter_label, "Sound bank");
    builtin_picker_finish(nullptr);
    EXPECT_EQ(fake.calls.back(), "set Tiles /new/tiles") << "a cancel sets nothing";
}

// Folder kinds pick a folder; a resource the provider imports goes to the
// model's import job (which wants the game image first) instead of a set.
TEST(ModFeaturesView, PickerKindsAndImportedResources) {
    FeaturesProbe probe;
    FeaturesFake& fake = probe.fake;
    LauncherModel* m = probe.model.get();
    struct Kind {
        const char* kind;
        int picker;
    } kinds[] = {{"directory", pick_folder}, {"folder", pick_folder}, {"file", pick_open_file},
                 {"", pick_open_file}, {"Folder", pick_open_file}};
    for (const Kind& k : kinds) {
        RecompLauncherCModResource r = fv_resource("r", "Res", true);
        safe_copy(r.selection_kind, sizeof r.selection_kind, k.kind);
        pick_mod_feature_resource(m, "p", "f", r, nullptr);
        ASSERT_TRUE(g_picker.open) << k.kind;
        EXPECT_EQ(g_picker.kind, k.picker) << k.kind;
        builtin_picker_finish(nullptr);
    }

    RecompLauncherCModResource r = fv_resource("pack", "Texture pack", true);
    r.import_job = 1;
    struct Case {
        bool provider_imports;
        const char* call;
        const char* message;
        bool ok;
    } cases[] = {
        {true, nullptr, "Select your game image before importing content.", false},
        {false, "set pack /a/pack.zip", "Texture pack verified. Changes apply on PLAY.", true},
    };
    for (const Case& c : cases) {
        fake.calls.clear();
        fake.table.import_resource = nullptr;
        if (c.provider_imports) {
            fake.table.import_resource = [](void*, const char*, const char*, const char*, const char*, const char*,
                                            int (*)(void*, float, const char*), void*, char*, int) { return 1; };
        }
        std::optional<bool> heard;
        pick_mod_feature_resource(m, "p", "f", r, [&](const char* path, bool ok) {
            EXPECT_STREQ(path, "/a/pack.zip");
            heard = ok;
        });
        builtin_picker_finish("/a/pack.zip");
        EXPECT_EQ(heard, std::optional<bool>(c.ok));
        EXPECT_EQ(fake.calls, c.call != nullptr ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_STREQ(m->mod_status_text, c.message);
        EXPECT_EQ(m->job_running, 0);
    }
}

TEST(ModFeaturesView, ClearSelectionAndOpenFolder) {
    FeaturesProbe probe;
    FeaturesFake& fake = probe.fake;
    kvtest::TempDir dir;
    const std::string art = dir.file("art");
    ASSERT_EQ(::mkdir(art.c_str(), 0755), 0);
    kvtest::write_text(dir.file("xdg-open"),
                       "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"${0%/*}/opened.log\"\n"
                       "[ -f \"${0%/*}/fail\" ] && { echo 'no file manager' >&2; exit 3; }\nexit 0\n");
    ::chmod(dir.file("xdg-open").c_str(), 0755);
    const std::optional<std::string> saved_path = korvane::platform::env_get("PATH");
    korvane::platform::env_set("PATH", dir.path());

    fake.features = {fv_feature("p", "gfx", "Graphics", "", 1)};
    RecompLauncherCModResource r = fv_resource("art", "Artwork", false, art.c_str());
    safe_copy(r.selection_kind, sizeof r.selection_kind, "folder");
    fake.resources["gfx"] = {r};
    LauncherModel* m = probe.model.get();

    struct Case {
        std::string path;
        bool fail;
        std::string message;
        bool opened;
    } cases[] = {
        {art, false, "Artwork opened.", true},
        {art, true, "Could not open folder: ", true},  // the opener's reason follows
        {dir.file("gone"), false, "Could not open folder: The selected folder does not exist.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::remove(dir.file("opened.log").c_str());
        if (c.fail) kvtest::write_text(dir.file("fail"), "1");
        safe_copy(fake.resources["gfx"][0].path, 1024, c.path.c_str());
        m->mod_status_text[0] = '\0';
        probe.shown();
        ASSERT_TRUE(probe.click_text("Open folder"));
        if (c.fail) {
            EXPECT_EQ(std::string(m->mod_status_text).rfind(c.message, 0), 0u) << m->mod_status_text;
            EXPECT_GT(std::strlen(m->mod_status_text), c.message.size()) << "with the opener's reason";
        } else {
            EXPECT_EQ(m->mod_status_text, c.message);
        }
        const bool logged = kvtest::file_exists(dir.file("opened.log"));
        EXPECT_EQ(logged, c.opened);
        if (logged && !c.fail) {
            EXPECT_EQ(kvtest::read_text(dir.file("opened.log")), "file://" + art + "\n");
        }
        std::remove(dir.file("fail").c_str());
    }
    if (saved_path) {
        korvane::platform::env_set("PATH", *saved_path);
    } else {
        korvane::platform::env_unset("PATH");
    }

    // Clear selection on an optional file with a path.
    safe_copy(fake.resources["gfx"][0].path, 1024, art.c_str());
    probe.shown();
    ASSERT_TRUE(probe.click_text("Clear selection"));
    EXPECT_EQ(fake.calls.back(), "set art ");
    EXPECT_STREQ(m->mod_status_text, "Artwork selection cleared. Changes apply on PLAY.");
    EXPECT_FALSE(kvtest::find_drawn_text("Clear selection").found && fv_has(probe.shown(), "Clear selection"));
}

TEST(ModFeaturesView, DetailPaneShowsOriginStageOptionsStatusAndFindings) {
    FeaturesProbe probe;
    FeaturesFake& fake = probe.fake;
    RecompLauncherCModFeature f = fv_feature("brindle.fx", "bloom", "Bloom %s%n", "Video", 1);
    safe_copy(f.package_version, sizeof f.package_version, "1.2");
    safe_copy(f.package_author, sizeof f.package_author, "Ann");
    safe_copy(f.description, sizeof f.description, "Soft glow.");
    safe_copy(f.source_url, sizeof f.source_url, "javascript:alert(1)");
    safe_copy(f.status, sizeof f.status, "Check the shader");
    f.stage = 1;
    f.needs_attention = 1;
    f.option_count = 1;
    f.camera_controls = 1;
    fake.features = {f};
    RecompLauncherCModOption o{};
    safe_copy(o.id, sizeof o.id, "strength");
    safe_copy(o.label, sizeof o.label, "Strength");
    safe_copy(o.value, sizeof o.value, "50");
    o.type = RECOMP_MOD_OPTION_INT;
    o.max = 100;
    o.step = 5;
    fake.options = {o};
    RecompLauncherCModDiagnostic d{};
    d.severity = 2;
    safe_copy(d.message, sizeof d.message, "Conflicts with another feature");
    safe_copy(d.related_package_id, sizeof d.related_package_id, "other.pack");
    safe_copy(d.related_feature_id, sizeof d.related_feature_id, "glow");
    fake.diagnostics = {d};

    const std::string text = probe.shown();
    for (const char* part : {"Bloom %s%n", "Show in Quick Mods", "EXPERIMENTAL", "From Pack 1.2", "by: ", "Ann",
                             "Source: ", "Project page", "Soft glow.", "3D camera controls", "Review Camera Bindings",
                             "Configuration", "Strength", "Check the shader", "Validation",
                             "Conflicts with another feature", "Also involved: other.pack / glow"}) {
        EXPECT_TRUE(fv_has(text, part)) << part << "\n" << text;
    }
    EXPECT_LT(fv_at(text, "Configuration"), fv_at(text, "Check the shader"));
    EXPECT_LT(fv_at(text, "Check the shader"), fv_at(text, "Validation"));
    EXPECT_EQ(kvtest::find_drawn_text("Project page").col, theme_color(probe.theme.text_muted))
        << "a javascript: link is plain text";
    EXPECT_EQ(kvtest::find_drawn_text("Check the shader").col, theme_color(probe.theme.warn));
    // The row's attention mark and stage badge.
    const ImGuiWindow* list = kvtest::drawn_window("##mod_feature_list");
    ASSERT_NE(list, nullptr);
    for (const char* mark : {"!", "EXP"}) {
        const kvtest::DrawnText drawn = kvtest::find_drawn_text(mark);
        EXPECT_EQ(drawn.window, list->Name) << mark;
        EXPECT_EQ(drawn.col, theme_color(probe.theme.warn)) << mark;
    }

    ASSERT_TRUE(probe.click_text("Review Camera Bindings"));
    EXPECT_EQ(probe.model->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(probe.model->config_player, 0);
    // The Quick Mods switch goes to the provider; without the host's card it
    // is not offered.
    ASSERT_TRUE(probe.click_text("Show in Quick Mods", -20.0f));
    EXPECT_EQ(fake.calls.back(), "quick bloom 1");
    probe.model->quick_mods_offered = 0;
    EXPECT_FALSE(fv_has(probe.shown(), "Show in Quick Mods"));
    // While a job runs the view draws nothing.
    probe.model->job_running = 1;
    EXPECT_EQ(probe.shown(), "");
}

TEST(ModFeaturesView, QuickModsCardListsMarkedFeaturesAndTogglesThem) {
    FeaturesProbe probe;
    FeaturesFake& fake = probe.fake;
    fake.table.hide_concealed_features = 1;
    fake.features = {fv_feature("p", "z", "Zoom"), fv_feature("p", "a", "Always run"), fv_feature("p", "n", "Not quick"),
                     fv_feature("p", "h", "Hidden", "", 1)};
    fake.features[0].quick_mod = fake.features[1].quick_mod = fake.features[3].quick_mod = 1;
    fake.features[3].concealed = 1;
    probe.body = [&] { draw_quick_mods(probe.model.get()); };

    std::string text = probe.shown();
    EXPECT_LT(fv_at(text, "Always run"), fv_at(text, "Zoom"));
    EXPECT_FALSE(fv_has(text, "Not quick"));
    EXPECT_FALSE(fv_has(text, "Hidden"));

    // The name toggles like the checkbox.
    ASSERT_TRUE(probe.click_text("Zoom"));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"enable z 1"});
    probe.shown();
    ASSERT_TRUE(probe.click_text("Zoom"));
    EXPECT_EQ(fake.calls.back(), "enable z 0");

    // Locked while a job runs.
    probe.model->job_running = 1;
    probe.shown();
    ASSERT_TRUE(probe.click_text("Zoom"));
    EXPECT_EQ(fake.calls.size(), 2u);
}

}  // namespace
