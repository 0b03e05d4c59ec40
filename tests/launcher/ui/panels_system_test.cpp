// The audio, system, solar, install and identity panels in headless frames
// over a model on the GBA profile: what they show (through Dear ImGui's log)
// and what their controls change (pressed as keyboard activation presses).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_desktop_entry.h"
#include "launcher/core/launcher_i18n.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::item_id;
using kvtest::window_with;

bool text_has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// ---- The audio-buffer slider -------------------------------------------

// The slider alone at (20, 20) of the probe window, 330 wide; `changed`
// collects its answers.
struct BufferSlider {
    kvtest::LauncherUi ui{800, 600};
    int ms = 0;
    bool changed = false;
    void draw() {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        ImGui::SetNextItemWidth(330.0f);
        changed |= draw_audio_buffer_slider("##buffer", &ms);
    }
    std::string frame() {
        return kvtest::logged_probe_frame(ui.imgui, [this] { draw(); });
    }
    // A click on the slider where position `p` of 0..32 lies.
    void click_position(int p) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float w = 330.0f, pad = 2.0f, slider = w - 2.0f * pad;
        const float grab = std::max(slider / 33.0f, style.GrabMinSize);
        const float x = 20.0f + pad + grab * 0.5f + (slider - grab) * static_cast<float>(p) / 32.0f;
        ui.imgui.click([this] { kvtest::probe_window([this] { draw(); }); },
                       ImVec2(x, 20.0f + ImGui::GetFrameHeight() * 0.5f));
    }
};

TEST(AudioBufferSlider, CaptionsPositionsAndReset) {
    launcher_i18n_set_language("en");
    struct Case {
        int stored;
        const char* text;
    };
    const Case captions[] = {
        {72, "72 ms - More reserve"},         {70, "70 ms - Recommended"},
        {65, "65 ms - Experimental"},         {20, "20 ms - Experimental / Unstable"},
        {10, "10 ms - Experimental"},         {200, "200 ms - More reserve"},
    };
    BufferSlider s;
    for (const Case& c : captions) {
        s.ms = c.stored;
        const std::string got = s.frame();
        EXPECT_TRUE(text_has(got, c.text)) << c.stored << " [" << got << "]";
    }

    // 72 ms sits at position 10: one step right is 75.
    s.ms = 72;
    s.changed = false;
    s.click_position(11);
    EXPECT_EQ(s.ms, 75);
    EXPECT_TRUE(s.changed);
    // A click on the grab's own position changes nothing: 72 stays 72.
    s.ms = 72;
    s.changed = false;
    s.click_position(10);
    EXPECT_EQ(s.ms, 72);
    EXPECT_FALSE(s.changed);
    // Below 20 ms the grab sits at the left end: position 0 is no change.
    s.ms = 10;
    s.click_position(0);
    EXPECT_EQ(s.ms, 10);
    s.click_position(32);
    EXPECT_EQ(s.ms, 180);

    // "Reset to Defaults" stores 70.
    s.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("probe");
    ASSERT_NE(w, nullptr);
    s.ms = 10;
    s.changed = false;
    ImGui::ActivateItem(item_id(w, {"##buffer"}, "Reset to Defaults"));
    s.frame();
    EXPECT_EQ(s.ms, 70);
    EXPECT_TRUE(s.changed);
}

// ---- Audio panel -------------------------------------------------------

TEST(AudioPanel, SampleRateCycleAndVolumeSteps) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel* m = ui.model.get();
    m->settings.audio_freq = 32000;
    m->settings.volume = 95;
    ui.panel_frame(panel_audio_draw);
    ImGuiWindow* audio = window_with("probe/audio_");
    ASSERT_NE(audio, nullptr);
    for (const int next : {44100, 48000, 32040, 32000}) {
        const std::string label = std::to_string(m->settings.audio_freq) + " Hz";
        ui.press(panel_audio_draw, item_id(audio, {}, label.c_str()));
        EXPECT_EQ(m->settings.audio_freq, next) << label;
    }

    struct Step {
        const char* button;
        int want;
    };
    for (const Step& s : {Step{"+", 100}, Step{"+", 100}, Step{"-", 95}}) {
        const std::string shown = ui.press(panel_audio_draw, item_id(audio, {"vol"}, s.button));
        EXPECT_EQ(m->settings.volume, s.want) << s.button;
        EXPECT_TRUE(text_has(shown, (std::to_string(s.want) + "%").c_str())) << shown;
    }
    m->settings.volume = 3;
    ui.press(panel_audio_draw, item_id(audio, {"vol"}, "-"));
    EXPECT_EQ(m->settings.volume, 0);

    // No optional rows on this profile: no device list, no language, no
    // buffer block.
    const std::string shown = ui.panel_frame(panel_audio_draw);
    EXPECT_TRUE(text_has(shown, "SAMPLE RATE") && text_has(shown, "VOLUME")) << shown;
    EXPECT_FALSE(text_has(shown, "OUTPUT DEVICE") || text_has(shown, "AUDIO BUFFER") || text_has(shown, "LOCALIZATION")) << shown;
}

// A provider with the low-latency audio feature: its "target_ms" option and
// whether writes are refused.
struct BufferProvider {
    RecompLauncherCModProvider table{};
    std::string value = "72";
    bool refuse = false;
    bool feature_enabled = true;
    std::vector<std::string> writes;
};
BufferProvider* g_buffer_provider = nullptr;

int bp_count(void*) { return 2; }
int bp_get(void*, int index, RecompLauncherCModFeature* out) {
    *out = RecompLauncherCModFeature{};
    safe_copy(out->package_id, sizeof out->package_id, index == 0 ? "other.pkg" : "psx.audio.low-latency");
    safe_copy(out->id, sizeof out->id, index == 0 ? "low-latency-audio" : "low-latency-audio");
    out->enabled = g_buffer_provider->feature_enabled ? 1 : 0;
    out->option_count = 1;
    return 1;
}
int bp_option(void*, const char*, const char*, int, RecompLauncherCModOption* out) {
    *out = RecompLauncherCModOption{};
    safe_copy(out->id, sizeof out->id, "target_ms");
    safe_copy(out->value, sizeof out->value, g_buffer_provider->value.c_str());
    out->min = 20;
    out->max = 180;
    out->step = 5;
    return 1;
}
int bp_set(void*, const char* package, const char*, const char* option, const char* value) {
    g_buffer_provider->writes.push_back(std::string(package) + ":" + option + "=" + value);
    if (g_buffer_provider->refuse) return 0;
    g_buffer_provider->value = value;
    return 1;
}
const char* bp_error(void*) { return "The option is locked while a session runs."; }

TEST(AudioPanel, TheModAudioBufferBlockWritesThroughTheProvider) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel* m = ui.model.get();
    BufferProvider provider;
    g_buffer_provider = &provider;
    provider.table.feature_count = bp_count;
    provider.table.feature_get = bp_get;
    provider.table.feature_option_get = bp_option;
    provider.table.feature_set_option = bp_set;
    provider.table.error = bp_error;
    m->mod_provider = &provider.table;

    std::string shown = ui.panel_frame(panel_audio_draw);
    EXPECT_TRUE(text_has(shown, "AUDIO BUFFER")) << shown;
    EXPECT_TRUE(text_has(shown, "72 ms - More reserve")) << shown;
    EXPECT_TRUE(text_has(shown, "Applies at next game start.")) << shown;

    ImGuiWindow* audio = window_with("probe/audio_");
    ASSERT_NE(audio, nullptr);
    const ImGuiID reset = item_id(audio, {"audio_buffer_settings", "##buffer"}, "Reset to Defaults");
    shown = ui.press(panel_audio_draw, reset);
    ASSERT_EQ(provider.writes, std::vector<std::string>{"psx.audio.low-latency:target_ms=70"});
    EXPECT_TRUE(text_has(shown, "70 ms - Recommended")) << shown;

    // A refused write: the provider's text in the mod message, the stored
    // value on the slider.
    provider.refuse = true;
    provider.value = "90";
    shown = ui.press(panel_audio_draw, reset);
    EXPECT_EQ(provider.writes.size(), 2u);
    EXPECT_STREQ(m->mod_status_text, "The option is locked while a session runs.");
    EXPECT_TRUE(text_has(shown, "90 ms - More reserve")) << shown;

    // A disabled feature's block is drawn but writes nothing.
    provider.feature_enabled = false;
    provider.refuse = false;
    ui.panel_frame(panel_audio_draw);
    ui.press(panel_audio_draw, reset);
    EXPECT_EQ(provider.writes.size(), 2u);

    // Without the feature slots there is no block.
    provider.table.feature_set_option = nullptr;
    EXPECT_FALSE(text_has(ui.panel_frame(panel_audio_draw), "AUDIO BUFFER"));
    g_buffer_provider = nullptr;
}

// ---- System panel ------------------------------------------------------

TEST(SystemPanel, TheBiosRowOnTheGbaProfileAndWithARequirementLabel) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel* m = ui.model.get();

    // The empty choice is the bundled BIOS: named when the check found it.
    m->bios_ok = 0;
    std::string shown = ui.panel_frame(panel_system_draw);
    EXPECT_TRUE(text_has(shown, "GBA BIOS required")) << shown;
    EXPECT_TRUE(text_has(shown, "Browse")) << shown;
    EXPECT_FALSE(text_has(shown, "Clear")) << shown;
    m->bios_ok = 1;
    shown = ui.panel_frame(panel_system_draw);
    EXPECT_TRUE(text_has(shown, "Bundled open BIOS")) << shown;

    // A chosen file: Use OpenBIOS goes back to the bundled BIOS.
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, "/games/gba_bios.bin");
    safe_copy(m->bios_message, sizeof m->bios_message, "BIOS SHA-1 mismatch");
    shown = ui.panel_frame(panel_system_draw);
    EXPECT_TRUE(text_has(shown, "/games/gba_bios.bin") && text_has(shown, "Use OpenBIOS")) << shown;
    EXPECT_TRUE(text_has(shown, "BIOS SHA-1 mismatch")) << shown;
    ImGuiWindow* system = window_with("probe/system_");
    ASSERT_NE(system, nullptr);
    ui.press(panel_system_draw, item_id(system, {}, "Use OpenBIOS"));
    EXPECT_STREQ(m->settings.bios_path, "");

    // Browse without a desktop dialog: the built-in browser with the GBA title.
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", "/nonexistent", 1);
    ui.press(panel_system_draw, item_id(system, {}, "Browse"));
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select Game Boy Advance BIOS (gba_bios.bin)");
    builtin_picker_finish(nullptr);

    // A host that names its BIOS file.
    m->bios_name = "SCPH1001.BIN";
    m->bios_message[0] = '\0';
    m->bios_ok = 0;
    shown = ui.panel_frame(panel_system_draw);
    EXPECT_TRUE(text_has(shown, "Not selected") && text_has(shown, "Select BIOS...") && text_has(shown, "SCPH1001.BIN required"))
        << shown;
    m->bios_ok = 1;
    shown = ui.panel_frame(panel_system_draw);
    EXPECT_TRUE(text_has(shown, "Found automatically") && text_has(shown, "SCPH1001.BIN OK")) << shown;
}

// ---- Solar panel -------------------------------------------------------

TEST(SolarPanel, LiveRowsEditsAndTheFixedLevel) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel* m = ui.model.get();
    g_solar_edit = SolarEditState{};
    m->settings.solar_source = 0;

    std::string shown = ui.panel_frame(panel_solar_draw);
    EXPECT_TRUE(text_has(shown, "(not set — sensor stays dark)")) << shown;
    EXPECT_TRUE(text_has(shown, "900 W/m²")) << shown;
    EXPECT_TRUE(text_has(shown, "Live ✓") && !text_has(shown, "Fixed ✓")) << shown;
    ImGuiWindow* solar = window_with("probe/solar_");
    ASSERT_NE(solar, nullptr);

    // Edit copies the stored code into the buffer; a source switch keeps
    // the edit; Save stores the typed text trimmed and ends it.
    safe_copy(m->settings.solar_zip, sizeof m->settings.solar_zip, "10115");
    ui.press(panel_solar_draw, item_id(solar, {}, "Edit"));
    EXPECT_TRUE(g_solar_edit.zip_editing);
    EXPECT_STREQ(g_solar_edit.zip, "10115");
    ui.press(panel_solar_draw, item_id(solar, {}, "###Fixed"));
    EXPECT_EQ(m->settings.solar_source, 1);
    shown = ui.panel_frame(panel_solar_draw);
    EXPECT_TRUE(text_has(shown, "1 / 8") || text_has(shown, "0 / 8")) << shown;
    ui.press(panel_solar_draw, item_id(solar, {}, "###Live"));
    EXPECT_EQ(m->settings.solar_source, 0);
    EXPECT_TRUE(g_solar_edit.zip_editing);
    safe_copy(g_solar_edit.zip, sizeof g_solar_edit.zip, "  SW1A 1AA ");
    ui.press(panel_solar_draw, item_id(solar, {}, "Save"));
    EXPECT_FALSE(g_solar_edit.zip_editing);
    EXPECT_STREQ(m->settings.solar_zip, "SW1A 1AA");

    // Cancel ends the country's edit without storing.
    shown = ui.panel_frame(panel_solar_draw);
    EXPECT_TRUE(text_has(shown, "us")) << shown;
    ui.press(panel_solar_draw, item_id(solar, {}, "Edit##cc"));
    EXPECT_TRUE(g_solar_edit.country_editing);
    safe_copy(g_solar_edit.country, sizeof g_solar_edit.country, "gb");
    ui.press(panel_solar_draw, item_id(solar, {}, "Cancel##cc"));
    EXPECT_FALSE(g_solar_edit.country_editing);
    EXPECT_STREQ(m->settings.solar_country, "");
    ui.press(panel_solar_draw, item_id(solar, {}, "Edit##cc"));
    safe_copy(g_solar_edit.country, sizeof g_solar_edit.country, " de ");
    ui.press(panel_solar_draw, item_id(solar, {}, "Save##cc"));
    EXPECT_STREQ(m->settings.solar_country, "de");

    m->settings.solar_full_sun = 640;
    EXPECT_TRUE(text_has(ui.panel_frame(panel_solar_draw), "640 W/m²"));
    g_solar_edit = SolarEditState{};
}

// ---- Install panel -----------------------------------------------------

// HOME and XDG_DATA_HOME pointed into a temporary folder for one test.
struct InstallHome {
    kvtest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> saved;
    InstallHome() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            saved.push_back({name, v != nullptr ? v : std::string("\x01")});
        }
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("cfg").c_str(), 1);
    }
    ~InstallHome() {
        for (const auto& [name, value] : saved) {
            if (value == "\x01") {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
    }
};

TEST(InstallPanel, TheTwoSwitchesOverTheDesktopEntries) {
    launcher_i18n_set_language("en");
    InstallHome home;
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel* m = ui.model.get();
    m->app_id = "sunvault";
    m->app_name = "Brindle and the Sunken Vault";
    g_install_status = InstallStatus{};

    std::string shown = ui.panel_frame(panel_install_draw);
    EXPECT_TRUE(text_has(shown, "DESKTOP SHORTCUT") && text_has(shown, "ADD TO APPLICATIONS MENU")) << shown;
    ImGuiWindow* install = window_with("probe/install_");
    ASSERT_NE(install, nullptr);

    const std::string menu_file = home.dir.file("data/applications/sunvault.desktop");
    shown = ui.press(panel_install_draw, item_id(install, 1, "##lde"));
    EXPECT_TRUE(std::filesystem::is_regular_file(menu_file));
    EXPECT_TRUE(text_has(shown, "Add to Applications menu added.")) << shown;
    EXPECT_TRUE(g_install_status.good);
    // The status stays until the next change.
    EXPECT_TRUE(text_has(ui.panel_frame(panel_install_draw), "Add to Applications menu added."));
    shown = ui.press(panel_install_draw, item_id(install, 1, "##lde"));
    EXPECT_FALSE(std::filesystem::exists(menu_file));
    EXPECT_TRUE(text_has(shown, "Add to Applications menu removed.")) << shown;

    // No desktop folder: the service's error, and the switch stays off.
    shown = ui.press(panel_install_draw, item_id(install, 0, "##lde"));
    EXPECT_TRUE(text_has(shown, "Could not find the folder.")) << shown;
    EXPECT_FALSE(g_install_status.good);
    LauncherDesktopEntry entry{};
    entry.app_id = "sunvault";
    entry.app_name = m->app_name;
    EXPECT_FALSE(lde_exists(&entry, LDE_DESKTOP));

    struct Note {
        bool on, ok;
        const char* error;
        const char* text;
    };
    for (const Note& n : {Note{true, true, "", "Desktop shortcut added."}, Note{false, true, nullptr, "Desktop shortcut removed."},
                          Note{true, false, "", "That didn't work."}, Note{true, false, nullptr, "That didn't work."},
                          Note{false, false, "Could not remove the shortcut.", "Could not remove the shortcut."}}) {
        install_note_result("Desktop shortcut", n.on, n.ok, n.error);
        EXPECT_STREQ(g_install_status.text, n.text);
        EXPECT_EQ(g_install_status.good, n.ok);
    }
    g_install_status = InstallStatus{};
}

// ---- Identity panel ----------------------------------------------------

TEST(IdentityPanel, PlayerNameAndNote) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel* m = ui.model.get();
    EXPECT_FALSE(avail_identity(m));
    m->identity_offered = 1;
    m->identity_note = "Shown to other players in the lobby.";
    safe_copy(m->settings.identity_name, sizeof m->settings.identity_name, "Brindle");
    EXPECT_TRUE(avail_identity(m));
    const std::string shown = ui.panel_frame(panel_identity_draw);
    EXPECT_TRUE(text_has(shown, "Player name") && text_has(shown, "Brindle")) << shown;
    EXPECT_TRUE(text_has(shown, "Shown to other players in the lobby.")) << shown;
}

}  // namespace
