// The display panel, the hotkeys panel and the ASSIST TOOLS page in headless
// frames: which rows they show and in what order, what they show for stored
// values, what their controls change, and the shader preset list over small
// folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/panel_video.h"
#include "launcher/core/launcher_files.h"
#include "launcher/seam/launcher_exchange.h"
#include "src/platform/url_opener.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::item_id;
using kvtest::window_with;

std::string dp_upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Where each label first occurs in the logged text (upper-cased, as the
// rows draw their labels), -1 for a label that is not there.
std::vector<long> dp_positions(const std::string& log, const std::vector<std::string>& labels) {
    const std::string text = dp_upper(log);
    std::vector<long> at;
    for (const std::string& l : labels) {
        const std::size_t p = text.find(dp_upper(l));
        at.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
    }
    return at;
}

// This game's display offers, as its host configuration gives them.
struct GbaDisplay : kvtest::LauncherUi {
    GbaDisplay() : kvtest::LauncherUi(1100, 880) {
        launcher_i18n_set_language("en");
        LauncherModel* m = model.get();
        m->solar_offered = 0;
        m->integer_scale_offered = 1;
        m->sharp_filter_offered = 1;
        m->affine_filter_offered = 1;
        m->screen_kind_offered = 1;
        m->scanlines_offered = 1;
        m->settings.scale = 3;
    }
    // Two frames: the panel's region takes its content's height from the
    // frame before.
    std::string video() {
        panel_frame(panel_video_draw);
        return panel_frame(panel_video_draw);
    }
    ImGuiWindow* disp() { return window_with("/disp_"); }
};

TEST(DisplayPanel, GbaRowsInOrderWithTheAspectRowOnlyForViewWidthChoices) {
    static const char* const kAspects[] = {"Native", "Wide"};
    struct Case {
        const char* name;
        bool aspect;
        bool scanlines;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"plain", false, false,
         {"Window scale", "Integer scaling", "Fullscreen", "Scaling filter", "Affine background smoothing",
          "Screen model", "Scanlines"}},
        {"view widths, scanlines on", true, true,
         {"Window scale", "Integer scaling", "Fullscreen", "Aspect ratio", "Scaling filter",
          "Affine background smoothing", "Screen model", "Scanlines", "Scanline strength"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GbaDisplay ui;
        if (c.aspect) {
            ui.model->aspect_labels = kAspects;
            ui.model->aspect_label_count = 2;
        }
        ui.model->settings.scanlines = c.scanlines ? 1 : 0;
        const std::string log = ui.video();
        const std::vector<long> at = dp_positions(log, c.rows);
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_GE(at[i], 0) << c.rows[i] << " missing: [" << log << "]";
            if (i > 0) {
                EXPECT_GT(at[i], at[i - 1]) << c.rows[i] << " after " << c.rows[i - 1];
            }
        }
        for (const char* absent : {"Aspect ratio", "Scanline strength", "Renderer", "Shader", "VSync", "Run-ahead"}) {
            const bool expected = std::find(c.rows.begin(), c.rows.end(), absent) != c.rows.end();
            EXPECT_EQ(dp_positions(log, {absent})[0] >= 0, expected) << absent;
        }
    }
}

// Values a settings file can hold that the controls cannot show: each is
// shown as what it is clamped to and stored so.
TEST(DisplayPanel, OutOfRangeValuesShownAndWrittenBackClamped) {
    struct Case {
        const char* name;
        int RecompLauncherCSettings::*field;
        int stored;
        const char* shown;
        int kept;
    };
    const Case cases[] = {
        {"scale 0", &RecompLauncherCSettings::scale, 0, "1x", 1},
        {"scale -4", &RecompLauncherCSettings::scale, -4, "1x", 1},
        {"scale 9", &RecompLauncherCSettings::scale, 9, "6x", 6},
        {"scale 4", &RecompLauncherCSettings::scale, 4, "4x", 4},
        {"fullscreen 7", &RecompLauncherCSettings::fullscreen, 7, "Exclusive", 2},
        {"fullscreen -1", &RecompLauncherCSettings::fullscreen, -1, "Off", 0},
        {"strength 250", &RecompLauncherCSettings::scanline_strength, 250, "50%", 50},
        {"strength 0", &RecompLauncherCSettings::scanline_strength, 0, "50%", 50},
        {"strength 80", &RecompLauncherCSettings::scanline_strength, 80, "80%", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GbaDisplay ui;
        ui.model->settings.scanlines = 1;
        ui.model->settings.*c.field = c.stored;
        const std::string log = ui.video();
        EXPECT_TRUE(log.find(c.shown) != std::string::npos) << "[" << log << "]";
        EXPECT_EQ(ui.model->settings.*c.field, c.kept);
    }
}

TEST(DisplayPanel, ScalingFilterCyclesNearestLinearSharpFractional) {
    GbaDisplay ui;
    ui.video();
    const ImGuiID button = item_id(ui.disp(), {}, "###scaling_filter");
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(launcher_model_scaling_filter_label(ui.model.get()));
        EXPECT_TRUE(ui.video().find(seen.back()) != std::string::npos) << seen.back();
        ui.press(panel_video_draw, button);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
}

// ---- Shader presets --------------------------------------------------------

struct PresetFolder {
    kvtest::TempDir dir;
    fs::path saved = shader_preset_root();
    fs::path root = fs::path(dir.path()) / "shaders";
    PresetFolder() {
        shader_preset_root() = root;
        fs::create_directories(root);
    }
    ~PresetFolder() {
        shader_preset_root() = saved;
        refresh_shader_presets();
    }
    void add(const std::string& relative) {
        fs::create_directories((root / relative).parent_path());
        kvtest::write_text((root / relative).string(), "void main() {}\n");
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const ShaderPresetEntry& e : shader_presets()) out.push_back(e.name);
        return out;
    }
};

TEST(ShaderPresets, NamesFromPathsHiddenFoldersLinksAndBadNames) {
    PresetFolder f;
    for (const char* file : {"crt/royale-fast.glslp", "basic.glsl", "sharp_bilinear.GLSL", "_wip/draft.glsl",
                             ".git/hooks.glsl", "crt/_old.glsl", "crt/.swap.glsl", "notes.txt", "crt/readme.md"}) {
        f.add(file);
    }
    f.add(std::string("bad\xff") + "name.glsl");
    fs::create_symlink(f.root, f.root / "crt" / "loop");           // a folder loop: never followed
    fs::create_symlink(f.root / "basic.glsl", f.root / "alias.glsl");  // a link to a file is that file
    refresh_shader_presets();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Alias", "Basic", "Crt Royale Fast", "Sharp Bilinear"}));
    for (const ShaderPresetEntry& e : shader_presets()) {
        EXPECT_EQ(e.path.find('\\'), std::string::npos);
        EXPECT_TRUE(fs::exists(e.path)) << e.path;
    }
    const auto crt = std::find_if(shader_presets().begin(), shader_presets().end(),
                                  [](const ShaderPresetEntry& e) { return e.name == "Crt Royale Fast"; });
    ASSERT_NE(crt, shader_presets().end());
    EXPECT_EQ(fs::path(crt->path), f.root / "crt" / "royale-fast.glslp");

    // A file added to a sub-folder changes that folder: the next refresh
    // lists it; one removed is gone.
    f.add("crt/zfast.glsl");
    refresh_shader_presets();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Alias", "Basic", "Crt Royale Fast", "Crt Zfast", "Sharp Bilinear"}));
    fs::remove(f.root / "basic.glsl");
    refresh_shader_presets();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Crt Royale Fast", "Crt Zfast", "Sharp Bilinear"}));

    // A missing folder, or a file where it should be, lists nothing.
    fs::remove_all(f.root);
    refresh_shader_presets();
    EXPECT_TRUE(shader_presets().empty());
    kvtest::write_text(f.root.string(), "not a folder");
    refresh_shader_presets();
    EXPECT_TRUE(shader_presets().empty());
}

TEST(ShaderPresets, UnreadableSubFolderEndsTheWalkWithWhatItFound) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    PresetFolder f;
    f.add("a/first.glsl");
    f.add("m/locked.glsl");
    f.add("z/after.glsl");
    fs::permissions(f.root / "m", fs::perms::none);
    refresh_shader_presets();
    fs::permissions(f.root / "m", fs::perms::owner_all);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"A First"}));
}

TEST(ShaderPresets, PathMatches) {
    kvtest::TempDir dir;
    const fs::path file = fs::path(dir.path()) / "crt.glsl";
    const fs::path other = fs::path(dir.path()) / "other.glsl";
    kvtest::write_text(file.string(), "x");
    kvtest::write_text(other.string(), "y");
    launcher_set_program_dir(dir.path().c_str());
    struct Case {
        const char* name;
        std::string preset, stored;
        bool match;
    };
    const Case cases[] = {
        {"the same path", file.string(), file.string(), true},
        {"another spelling of it", file.string(), dir.path() + "/./crt.glsl", true},
        {"relative to the program folder", file.string(), "crt.glsl", true},
        {"relative to it, another file", file.string(), "other.glsl", false},
        {"another file", file.string(), other.string(), false},
        {"an empty stored path", file.string(), "", false},
        {"a missing stored file", file.string(), dir.path() + "/gone.glsl", false},
        {"a missing preset", dir.path() + "/gone.glsl", dir.path() + "/gone.glsl", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shader_path_matches(c.preset, c.stored), c.match) << c.name;
    launcher_set_program_dir("");
}

// The shader row of a profile that offers shaders, with the "Folder" button
// handed to a recording opener.
std::vector<std::string> g_dp_opened;
bool dp_record_url(const std::string& url, std::string* error, i64) {
    g_dp_opened.push_back(url);
    if (error != nullptr) error->clear();
    return true;
}
const korvane::platform::UrlOpener kDpRecordingOpener{dp_record_url};

TEST(ShaderRow, ShowsTheMatchingPresetCustomOrNoneAndOpensTheFolder) {
    PresetFolder f;
    f.add("crt/royale.glslp");
    GbaDisplay ui;
    ui.model->shader_offered = 1;
    struct Case {
        std::string stored;
        const char* shown;
    };
    const Case cases[] = {
        {(f.root / "crt" / "royale.glslp").string(), "Crt Royale"},
        {"shaders/crt/royale.glslp", "Crt Royale"},  // relative to the program folder
        {"crt/royale.glslp", "Custom"},              // relative to nothing
        {(f.root / "nowhere.glsl").string(), "Custom"},
        {"", "None"},
    };
    launcher_set_program_dir(f.dir.path().c_str());
    for (const Case& c : cases) {
        std::snprintf(ui.model->settings.shader_path, sizeof ui.model->settings.shader_path, "%s", c.stored.c_str());
        ui.video();
        EXPECT_TRUE(kvtest::find_drawn_text(c.shown).found) << c.stored << ": " << c.shown;
    }
    launcher_set_program_dir("");

    fs::remove_all(f.root);
    g_dp_opened.clear();
    korvane::platform::set_url_opener(&kDpRecordingOpener);
    ui.video();
    ui.press(panel_video_draw, item_id(ui.disp(), {}, "Folder"));
    korvane::platform::set_url_opener(nullptr);
    ASSERT_EQ(g_dp_opened.size(), 1u);
    EXPECT_EQ(g_dp_opened[0], "file://" + f.root.generic_string());
    EXPECT_TRUE(fs::is_directory(f.root)) << "the folder is made for the user to fill";
}

// The short list of a profile with none of the long list's rows.
TEST(DisplayPanel, ShortListOfAnotherProfile) {
    kvtest::LauncherUi ui(1100, 880);
    launcher_i18n_set_language("en");
    LauncherModel* m = ui.model.get();
    m->solar_offered = 0;
    m->run_ahead_offered = 1;
    m->vsync_offered = 1;
    m->frame_blend_offered = 1;
    m->settings.run_ahead = 9;
    m->settings.vsync = 2;
    ui.panel_frame(panel_video_draw);
    const std::string log = ui.panel_frame(panel_video_draw);
    const std::vector<std::string> rows{"Window scale", "Fullscreen", "Linear filtering", "Frame blending",
                                        "Run-ahead", "VSync"};
    const std::vector<long> at = dp_positions(log, rows);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_GE(at[i], 0) << rows[i] << " [" << log << "]";
        if (i > 0) {
            EXPECT_GT(at[i], at[i - 1]) << rows[i];
        }
    }
    EXPECT_EQ(m->settings.run_ahead, 4) << "written back within 0..4";
    ui.press(panel_video_draw, item_id(window_with("/disp_"), {}, "##vsync"));
    EXPECT_NE(m->settings.vsync, 2) << "the switch turns vertical sync on";
}

// Rows of other console profiles, each from its offer, in the long list's
// order among the rows every profile has.
TEST(DisplayPanel, OtherProfilesRowsFollowTheirOffers) {
    static const char* const kRenderers[] = {"Vulkan", "OpenGL"};
    struct Case {
        const char* name;
        void (*offer)(LauncherModel*);
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"renderer",
         [](LauncherModel* m) {
             m->renderer_offered = 1;
             m->renderer_labels = kRenderers;
             m->renderer_count = 2;
             m->settings.renderer = 1;
         },
         {"Window scale", "Renderer", "OpenGL", "Fullscreen"}},
        {"rewind, off",
         [](LauncherModel* m) {
             m->rewind_offered = 1;
             m->settings.rewind_depth = 150;
             m->settings.rewind_interval = 8;
         },
         {"Fullscreen", "Rewind", "Rewind buffer", "150", "Rewind interval", "8"}},
        {"HD textures without a folder",
         [](LauncherModel* m) {
             m->hdpack_offered = 1;
             m->rewind_offered = 1;
         },
         {"Rewind interval", "HD textures", "(none selected)"}},
        {"vsync and run-ahead",
         [](LauncherModel* m) {
             m->vsync_offered = 1;
             m->run_ahead_offered = 1;
             m->screen_kind_offered = 1;
             m->settings.vsync = 3;
             m->settings.run_ahead = 2;
         },
         {"Screen model", "VSync", "Adaptive", "Run-ahead", "2 frames"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LauncherUi ui(1100, 880);
        launcher_i18n_set_language("en");
        ui.model->solar_offered = 0;
        c.offer(ui.model.get());
        ui.panel_frame(panel_video_draw);
        const std::string log = ui.panel_frame(panel_video_draw);
        const std::vector<long> at = dp_positions(log, c.rows);
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_GE(at[i], 0) << c.rows[i] << " [" << log << "]";
            if (i > 0) {
                EXPECT_GT(at[i], at[i - 1]) << c.rows[i];
            }
        }
    }
}

// ---- Hotkeys -----------------------------------------------------------

// The hotkeys panel in a region that leaves it `width` pixels inside.
// Two frames, as the region takes its height from the frame before.
std::string dp_hotkeys_frame(kvtest::LauncherUi& ui, float width) {
    const auto draw = [&] {
        const float pad = ImGui::GetStyle().WindowPadding.x;
        // A region without a border has no padding; the panel's has.
        ImGui::BeginChild("hk_host", ImVec2(width + 2.0f * pad, 0.0f), false);
        panel_hotkeys_draw(ui.model.get(), &ui.theme);
        ImGui::EndChild();
    };
    kvtest::logged_probe_frame(ui.imgui, draw);
    return kvtest::logged_probe_frame(ui.imgui, draw);
}

TEST(HotkeysPanel, GbaPanelAt600InTwoColumns) {
    GbaDisplay ui;
    for (int n = 0; n < LAUNCHER_HOTKEYS; ++n) std::snprintf(ui.model->hotkey_text[n], LAUNCHER_BINDING_TEXT, "K%d", n);
    const std::string log = dp_hotkeys_frame(ui, 600.0f);
    const std::vector<std::string> names{"Fullscreen",    "Pause",     "Fast-forward", "Window bigger",
                                         "Window smaller", "Volume up", "Volume down",  "FPS readout"};
    const std::vector<long> at = dp_positions(log, names);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_GE(at[i], 0) << names[i];
        if (i > 0) {
            EXPECT_GT(at[i], at[i - 1]) << names[i];
        }
    }
    for (const char* absent : {"Reset", "Pause (dimmed)", "Solar", "Open launcher", "Quick save"}) {
        EXPECT_EQ(log.find(absent), std::string::npos) << absent;
    }
    // Two to a row: Pause beside Fullscreen, Fast-forward under Fullscreen.
    const kvtest::DrawnText full = kvtest::find_drawn_text("Fullscreen");
    const kvtest::DrawnText pause = kvtest::find_drawn_text("Pause");
    const kvtest::DrawnText ff = kvtest::find_drawn_text("Fast-forward");
    const kvtest::DrawnText perf = kvtest::find_drawn_text("FPS readout");
    ASSERT_TRUE(full.found && pause.found && ff.found && perf.found);
    EXPECT_FLOAT_EQ(pause.pos.y, full.pos.y) << "every name on its row's text line";
    EXPECT_NEAR(pause.pos.x - full.pos.x, 300.0f, 10.0f);
    EXPECT_GT(ff.pos.y, full.pos.y);
    EXPECT_FLOAT_EQ(ff.pos.x, full.pos.x);
    EXPECT_FLOAT_EQ(perf.pos.x, pause.pos.x);
    // One column below 560.
    dp_hotkeys_frame(ui, 500.0f);
    EXPECT_FLOAT_EQ(kvtest::find_drawn_text("Pause").pos.x, kvtest::find_drawn_text("Fullscreen").pos.x);
}

TEST(HotkeysPanel, RepeatedChordsInWarnAndUnboundNeverRepeated) {
    GbaDisplay ui;
    LauncherModel* m = ui.model.get();
    const char* labels[LAUNCHER_HOTKEYS] = {};
    labels[0] = "Alt+Return";
    labels[2] = "F";           // Pause: the user's chord
    labels[9] = "F";           // FPS readout: its default
    labels[4] = "";            // Fast-forward: none
    labels[7] = "";            // Volume up: none
    labels[5] = "(unbound)";   // stored as the text itself, twice
    labels[6] = "(unbound)";
    labels[8] = "Minus";
    for (int n = 0; n < LAUNCHER_HOTKEYS; ++n) {
        std::snprintf(m->hotkey_text[n], LAUNCHER_BINDING_TEXT, "%s", labels[n] != nullptr ? labels[n] : "");
    }
    m->hotkey_text[1][0] = 'F';  // Reset is not listed: its chord repeats nothing
    m->hotkey_text[1][1] = '\0';
    const ImU32 warn = theme_color(ui.theme.warn);
    const ImU32 text = theme_color(ui.theme.text);

    dp_hotkeys_frame(ui, 600.0f);
    std::vector<kvtest::DrawnText> fs_in_warn;
    for (int i = 0; kvtest::find_drawn_text("F", i).found; ++i) {
        if (kvtest::find_drawn_text("F", i).col == warn) fs_in_warn.push_back(kvtest::find_drawn_text("F", i));
    }
    ASSERT_EQ(fs_in_warn.size(), 2u) << "the two buttons labelled F";
    EXPECT_EQ(kvtest::count_drawn_text("(unbound)"), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kvtest::find_drawn_text("(unbound)", i).col, text) << i;
    EXPECT_EQ(kvtest::find_drawn_text("Minus").col, text);

    // Hovering Pause's button names the other hotkey.
    ImGui::GetIO().MousePos = ImVec2(fs_in_warn[0].pos.x + 2.0f, fs_in_warn[0].pos.y + 4.0f);
    dp_hotkeys_frame(ui, 600.0f);
    dp_hotkeys_frame(ui, 600.0f);
    EXPECT_TRUE(kvtest::find_drawn_text("Also assigned to FPS readout").found);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

TEST(HotkeysPanel, ButtonStartsCaptureAndShowsIt) {
    GbaDisplay ui;
    dp_hotkeys_frame(ui, 600.0f);
    // Pause's button: the second "(unbound)", beside Fullscreen's.
    const kvtest::DrawnText pause = kvtest::find_drawn_text("(unbound)", 1);
    ASSERT_TRUE(pause.found);
    ui.imgui.click([&] {
        kvtest::probe_window([&] {
            const float pad = ImGui::GetStyle().WindowPadding.x;
            ImGui::BeginChild("hk_host", ImVec2(600.0f + 2.0f * pad, 0.0f), false);
            panel_hotkeys_draw(ui.model.get(), &ui.theme);
            ImGui::EndChild();
        });
    }, ImVec2(pause.pos.x + 4.0f, pause.pos.y + 4.0f));
    EXPECT_EQ(ui.model->hotkey_capture_active, 1);
    EXPECT_EQ(ui.model->hotkey_capture_index, 2);
    dp_hotkeys_frame(ui, 600.0f);
    const kvtest::DrawnText pressing = kvtest::find_drawn_text("[ press... ]");
    EXPECT_TRUE(pressing.found);
    EXPECT_NEAR(pressing.pos.y, pause.pos.y, 2.0f) << "in Pause's cell";
    EXPECT_NEAR(pressing.pos.x, pause.pos.x, 40.0f);
}

// ---- ASSIST TOOLS --------------------------------------------------------

struct AssistPage : GbaDisplay {
    static constexpr const char* kNames[2] = {"Rewind", "Fast-forward"};
    AssistPage() {
        LauncherModel* m = model.get();
        m->assist_offered = 1;
        m->assist_note = korvane_seam::kAssistNote;  // this game's
        m->fast_forward_min = 2;
        m->fast_forward_max = 10;
        m->assist_columns = 1;
        m->assist_bindings = kNames;
        m->assist_count = 2;
        m->settings.assist_fast_forward_multiplier = 4;
    }
    std::string page() { return panel_frame(draw_assist_tools); }
    // A click on the speed slider where `speed` lies.
    void click_speed(int speed) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float pad = 2.0f, inner = 360.0f - 2.0f * pad;
        const float grab = std::max(inner / 9.0f, style.GrabMinSize);
        const float x0 = slider_left + pad + grab * 0.5f;
        const float x = x0 + (inner - grab) * static_cast<float>(speed - 2) / 8.0f;
        imgui.click([this] { kvtest::probe_window([this] { draw_assist_tools(model.get(), &theme); }); },
                    ImVec2(x, slider_top + ImGui::GetFrameHeight() * 0.5f));
    }
    float slider_left = 0.0f, slider_top = 0.0f;
};

TEST(AssistToolsPage, GbaShowsSwitchDescriptionAndSpeedSliderButNoControls) {
    AssistPage ui;
    const std::string log = ui.page();
    // The page's note sends the player where the shortcuts are set, not
    // below it, where nothing is.
    for (const char* part : {"Enable Assist Tools / Cheats", "Rewind returns to a recent point",
                             "on the controller page, under Assist shortcuts",
                             "FAST-FORWARD SPEED", "Target emulation speed while Fast-forward is held or latched.",
                             "4x"}) {
        EXPECT_NE(log.find(part), std::string::npos) << part << " [" << log << "]";
    }
    for (const char* absent :
         {"ASSIST CONTROLS", "Action", "Controller\n", "Reset Assist Controls", "Listening", "below"}) {
        EXPECT_EQ(log.find(absent), std::string::npos) << absent;
    }
    // The switch writes the setting.
    ui.model->settings.assist_tools = 0;
    ui.press(draw_assist_tools, item_id(window_with("/assist_tools_page_"), {}, "Enable Assist Tools / Cheats"));
    EXPECT_EQ(ui.model->settings.assist_tools, 1);

    // A host without a description gets the general one; a scaled
    // fast-forward, or a range of one speed, no slider.
    ui.model->assist_note = nullptr;
    EXPECT_NE(ui.page().find("This optional host mode enables game-specific convenience features."), std::string::npos);
    ui.model->assist_columns = 4;
    EXPECT_EQ(ui.page().find("FAST-FORWARD SPEED"), std::string::npos);
    ui.model->assist_columns = 1;
    ui.model->fast_forward_max = 2;
    EXPECT_EQ(ui.page().find("FAST-FORWARD SPEED"), std::string::npos);
}

TEST(AssistToolsPage, SpeedSliderRunsTwoToTenTimes) {
    AssistPage ui;
    ui.page();
    const kvtest::DrawnText shown = kvtest::find_drawn_text("4x");
    ASSERT_TRUE(shown.found);
    // The slider's frame: 360 wide, its text centred; its top a frame
    // padding above the text.
    const ImGuiStyle& style = ImGui::GetStyle();
    ui.slider_left = shown.pos.x + ImGui::CalcTextSize("4x").x * 0.5f - 180.0f;
    ui.slider_top = shown.pos.y - style.FramePadding.y;
    struct Case {
        int at;
        int speed;
    };
    for (const Case c : {Case{6, 6}, Case{10, 10}, Case{2, 2}, Case{7, 7}}) {
        ui.click_speed(c.at);
        EXPECT_EQ(ui.model->settings.assist_fast_forward_multiplier, c.speed) << c.at;
    }
}

// A host that keeps its assist bindings in the settings block lists them.
TEST(AssistToolsPage, ControlsTableOfAHostWithBindingsInTheSettings) {
    AssistPage ui;
    LauncherModel* m = ui.model.get();
    m->model_bindings = 1;
    m->settings.assist_keys[0] = SDL_SCANCODE_F8;
    m->settings.assist_keys[1] = 0;
    m->settings.assist_pads[0] = 0;
    m->settings.assist_pads[1] = 1;  // button a
    m->assist_default_keys[0] = SDL_SCANCODE_BACKSPACE;
    m->assist_default_keys[1] = SDL_SCANCODE_TAB;
    m->has_defaults = 1;
    std::string log = ui.page();
    for (const char* part : {"ASSIST CONTROLS", "Global controls; they only operate while Assist Tools is enabled.",
                             "Action", "Keyboard", "Controller", "Rewind", "Fast-forward", "F8", "(unbound)", "A",
                             "Reset Assist Controls"}) {
        EXPECT_NE(log.find(part), std::string::npos) << part << " [" << log << "]";
    }
    // The key button of the second binding (the second "(unbound)", after
    // the first binding's controller button) starts its key capture, which
    // the button then shows.
    const kvtest::DrawnText unbound = kvtest::find_drawn_text("(unbound)", 1);
    ASSERT_TRUE(unbound.found);
    ui.imgui.click([&] { kvtest::probe_window([&] { draw_assist_tools(m, &ui.theme); }); },
                   ImVec2(unbound.pos.x + 4.0f, unbound.pos.y + 4.0f));
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_assist, 1);
    EXPECT_EQ(m->capture_button, 1);
    EXPECT_EQ(m->capture_pad, 0);
    log = ui.page();
    EXPECT_NE(log.find("[ press a key... ]"), std::string::npos);
    EXPECT_NE(log.find("Listening... (Esc cancels, Backspace unbinds)"), std::string::npos);
    launcher_model_cancel_capture(m);

    // Without assist tools the same table is the host's shortcuts.
    m->assist_offered = 0;
    log = ui.page();
    EXPECT_NE(log.find("HOST SHORTCUTS"), std::string::npos);
    EXPECT_NE(log.find("Reset Host Shortcuts"), std::string::npos);
}

TEST(InputPanel, NotAvailableOnTheGbaProfile) {
    GbaDisplay ui;
    EXPECT_FALSE(avail_input(ui.model.get()));
}

}  // namespace
