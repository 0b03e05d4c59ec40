// The player card, its source list and the controller page, drawn in
// headless frames over a GBA model whose bindings live in a temporary folder;
// controllers are SDL virtual joysticks listed by the launcher's own poll.
#include "launcher/ui/panel_controller.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/n64_pad_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/binds/snes_pad_map.h"
#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/ui/binding_capture.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/panel_controller_config.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/netplay_test_client.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kAssistNames[] = {"Rewind", "Fast-forward"};

ImU32 colour_of(const LauncherColor& c) { return theme_color(c); }

class ControllerPages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        unsetenv("RECOMP_UI_PAD_FAMILY");
        LauncherModel& m = *ui.model;
        m.assist_offered = 1;
        m.assist_bindings = kAssistNames;
        m.assist_count = 2;
        m.players = 1;
        m.settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
        m.settings.assist_keys[0] = SDL_SCANCODE_BACKSPACE;
        m.settings.assist_keys[1] = SDL_SCANCODE_TAB;
        m.settings.assist_pads[0] = 109;
        m.settings.assist_pads[1] = 111;
        // The store borrows the paths: they live as long as the fixture.
        launcher_binds_load(&m, config.c_str(), keybinds.c_str());
        s_player_tab = 0;
        s_automap_i = -1;
        s_automap_player = -1;
        g_pad_count = 0;
    }
    void TearDown() override {
        pads.clear();
        g_pad_count = 0;
        launcher_input_shutdown();
        launcher_binds_load(nullptr, nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    void plug(Uint16 product, const char* name) {
        pads.push_back(std::make_unique<kvtest::VirtualPad>(product, true, name));
        ASSERT_TRUE(pads.back()->attached());
    }
    // The window loop's poll, then frames of the whole window until the
    // sections have measured their heights.
    void frame() {
        g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, false);
        for (int i = 0; i < 3; ++i) ui.frame();
    }
    void click_text(const char* text) {
        ui.frame();
        const kvtest::DrawnText at = kvtest::find_drawn_text(text);
        ASSERT_TRUE(at.found) << text;
        ui.click(ImVec2(at.pos.x + 2.0f, at.pos.y + 4.0f));
    }
    std::vector<std::string> listed(int player) {
        PadSourceEntry e[kPadSourceMax];
        const int n = pad_source_entries(ui.model.get(), player, e, kPadSourceMax);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(std::string(e[i].name) + (e[i].disabled ? " [off]" : ""));
        return out;
    }

    kvtest::TempDir dir;
    std::string config = dir.file("config.ini");
    std::string keybinds = dir.file("keybinds.ini");
    std::string unwritable = dir.file("missing/folder/keybinds.ini");
    kvtest::LauncherUi ui{1400, 2000};  // the whole page without scrolling
    std::vector<std::unique_ptr<kvtest::VirtualPad>> pads;
};

TEST_F(ControllerPages, SourceListNamesTellIdenticalControllersApart) {
    plug(0x0701, "Gamepad");
    plug(0x0701, "Gamepad");
    frame();
    EXPECT_EQ(listed(0), (std::vector<std::string>{"Controller", "Controller (2)"}));

    // A second visible player (a two-player profile) holding the second pad.
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfileSnes;
    m.players = 2;
    launcher_model_set_source(&m, 1, LAUNCHER_SOURCE_CONTROLLER, g_pads[1].instance_id, g_pads[1].name,
                              g_pads[1].guid);
    EXPECT_EQ(listed(0), (std::vector<std::string>{"Controller", "Controller (2) [off]"}));
    EXPECT_EQ(listed(1), (std::vector<std::string>{"Controller", "Controller (2)"}));

    // Plugged in between two frames: listed at the next.
    plug(0x0702, "Arcade Stick");
    frame();
    EXPECT_EQ(listed(0), (std::vector<std::string>{"Controller", "Controller (2) [off]", "Arcade Stick"}));
}

// A device name that fills its 64-byte cell is cut before the character
// that does not fit whole, and its listed name ("%s (2)") too.
TEST_F(ControllerPages, LongControllerNamesAreCutAtWholeCharacters) {
    const std::string name = std::string(62, 'n') + "\xC3\xA9" + "tail";  // "é" at bytes 62..63
    plug(0x0705, name.c_str());
    plug(0x0705, name.c_str());
    frame();
    ASSERT_EQ(g_pad_count, 2);
    EXPECT_EQ(std::string(g_pads[0].name), std::string(62, 'n'));
    const std::vector<std::string> names = listed(0);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], std::string(62, 'n'));
    EXPECT_EQ(names[1].size(), 63u) << "the cell's 63 bytes: the suffix is cut";
    EXPECT_EQ(names[1].substr(0, 62), std::string(62, 'n'));

    // A name is text, never a format or an identifier: drawn whole in the
    // open list of the page's source combo.
    pads.clear();
    plug(0x0706, "Fight%s ##Stick");
    launcher_model_set_view(ui.model.get(), 2);
    frame();
    click_text("Keyboard");
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("Fight%s ##Stick").found);
}

TEST_F(ControllerPages, PlayerCardSourceComboAndConnectionMark) {
    LauncherModel& m = *ui.model;
    s_player_tab = 3;
    frame();
    frame();
    EXPECT_EQ(s_player_tab, 0) << "one visible player: no tabs, the first card";
    EXPECT_EQ(kvtest::find_drawn_text("PLAYER 2").found, false);
    const kvtest::DrawnText connected = kvtest::find_drawn_text("connected");
    ASSERT_TRUE(connected.found);
    EXPECT_EQ(connected.col, colour_of(ui.theme.good));

    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_NONE, 0, nullptr, nullptr);
    frame();
    const kvtest::DrawnText unassigned = kvtest::find_drawn_text("not assigned");
    ASSERT_TRUE(unassigned.found);
    EXPECT_EQ(unassigned.col, colour_of(ui.theme.text_muted));

    // No controller: "None", "Keyboard" and the disabled note.
    click_text("None");
    frame();
    frame();  // the popup sizes itself first
    for (const char* item : {"Keyboard", "(no gamepad connected)"}) {
        EXPECT_TRUE(kvtest::find_drawn_text(item).found) << item;
    }
    const kvtest::DrawnText note = kvtest::find_drawn_text("(no gamepad connected)");
    EXPECT_NE(note.col, kvtest::find_drawn_text("Keyboard").col) << "drawn disabled";
    click_text("(no gamepad connected)");
    EXPECT_EQ(m.settings.player_source[0], LAUNCHER_SOURCE_NONE) << "a disabled item chooses nothing";
}

TEST_F(ControllerPages, KeyboardPlayerBindsKeysAndAutoMapsInOrder) {
    LauncherModel& m = *ui.model;
    launcher_model_set_view(&m, 2);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("INPUT BINDINGS - PLAYER 1").found);
    for (const char* name : {"Up", "Down", "Left", "Right", "Start", "Select"}) {
        EXPECT_TRUE(kvtest::find_drawn_text(name).found) << name;
    }
    // The A key button: a key capture of button 4, shown on accent.
    launcher_binds_set_button(&m, 1, 4, SDL_SCANCODE_F7);
    click_text("F7");
    ASSERT_EQ(m.capture_active, 1);
    EXPECT_EQ(m.capture_pad, 0);
    const int button = m.capture_button;
    frame();
    const kvtest::DrawnText waiting = kvtest::find_drawn_text("[ press a key");
    ASSERT_TRUE(waiting.found);
    EXPECT_EQ(waiting.col, colour_of(ui.theme.accent_text));
    SDL_Event s{};
    s.type = SDL_KEYDOWN;
    s.key.keysym.scancode = SDL_SCANCODE_S;
    s.key.keysym.sym = SDLK_s;
    EXPECT_TRUE(try_capture(&m, s));
    frame();
    EXPECT_STREQ(m.key_text[0][button], "S");

    // Auto Map All asks for every button in order and ends after Select.
    click_text("Auto Map All");
    std::vector<int> asked;
    for (int i = 0; i < 12 && (s_automap_i >= 0 || m.capture_active != 0); ++i) {
        if (m.capture_active != 0) {
            asked.push_back(m.capture_button);
            const kvtest::DrawnText status = kvtest::find_drawn_text("Auto Map");
            EXPECT_TRUE(status.found);
            s.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + asked.size());
            EXPECT_TRUE(try_capture(&m, s));
        }
        frame();
    }
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(s_automap_i, -1);
    EXPECT_EQ(m.capture_active, 0);

    // Escape between two captures ends the run.
    click_text("Auto Map All");
    frame();
    ASSERT_EQ(m.capture_active, 1);
    launcher_model_cancel_capture(&m);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeysDown[SDL_SCANCODE_ESCAPE] = true;
    frame();
    io.KeysDown[SDL_SCANCODE_ESCAPE] = false;
    EXPECT_EQ(s_automap_i, -1);
    EXPECT_EQ(m.capture_active, 0);
}

TEST_F(ControllerPages, GamepadPlayerSeesFamilyNamesAndTheDeadzoneRange) {
    plug(0x0703, "Sony Interactive Entertainment Wireless Controller");
    frame();
    LauncherModel& m = *ui.model;
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_CONTROLLER, g_pads[0].instance_id, g_pads[0].name,
                              g_pads[0].guid);
    launcher_binds_refresh(&m);
    launcher_model_set_view(&m, 2);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("Cross").found) << "token a on a PlayStation-style pad: " << m.pad_text[0][4];
    EXPECT_GE(kvtest::count_drawn_text("(unbound)"), 1) << "an unbound alternate";
    EXPECT_FALSE(kvtest::find_drawn_text("[ press a key... ]").found);

    // The deadzone slider: 0..100 above 50, 0..50 once at 40.
    launcher_model_set_deadzone(&m, 0, 60);
    frame();
    const kvtest::DrawnText sixty = kvtest::find_drawn_text("60%");
    ASSERT_TRUE(sixty.found);
    const float centre = sixty.pos.x + ImGui::CalcTextSize("60%").x * 0.5f;
    ui.click(ImVec2(centre + 118.0f, sixty.pos.y + 4.0f));
    EXPECT_GT(m.settings.deadzone[0], 90);
    launcher_model_set_deadzone(&m, 0, 40);
    frame();
    ui.click(ImVec2(centre + 118.0f, sixty.pos.y + 4.0f));
    EXPECT_EQ(m.settings.deadzone[0], 50) << "the range ends at 50 now";

    // Auto Map on the controller: a held button holds the next capture back
    // (the first controller SDL opens has instance id 0).
    pads[0]->set_button(SDL_CONTROLLER_BUTTON_A, true);
    click_text("Auto Map All");
    frame();
    EXPECT_EQ(m.capture_active, 0);
    EXPECT_TRUE(kvtest::find_drawn_text("Auto Map - release the controller to continue").found);
    pads[0]->release_all();
    frame();
    EXPECT_EQ(m.capture_active, 1);
    EXPECT_EQ(m.capture_pad, 1);
    EXPECT_EQ(m.capture_button, 0);
    EXPECT_TRUE(kvtest::find_drawn_text("[ press a").found);
    EXPECT_TRUE(kvtest::find_drawn_text("Auto Map 1/10 - press Up on the controller").found);
    click_text("Cancel Auto Map");
    EXPECT_EQ(s_automap_i, -1);
    launcher_model_cancel_capture(&m);
}

TEST_F(ControllerPages, AssistShortcutsShowKeysAndControllerLabels) {
    LauncherModel& m = *ui.model;
    launcher_model_set_view(&m, 2);
    frame();
    for (const char* text : {"ASSIST SHORTCUTS", "(global; requires Assist Tools)", "Rewind", "Fast-forward",
                             "Backspace", "Tab", "LT", "RT"}) {
        EXPECT_TRUE(kvtest::find_drawn_text(text).found) << text;
    }
    EXPECT_FALSE(kvtest::find_drawn_text("Single-button shortcuts fire with Select held;").found);
    click_text("Backspace");
    EXPECT_EQ(m.capture_active, 1);
    EXPECT_EQ(m.capture_assist, 1);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("[ key... ]").found);
    EXPECT_TRUE(kvtest::find_drawn_text("Listening... (Esc cancels, Backspace unbinds)").found);
    launcher_model_cancel_capture(&m);

    // PlayStation: the column needs player 1 on a connected controller, and
    // single inputs get the Select hint.
    m.profile = &kSystemProfilePsx;
    m.settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
    frame();
    EXPECT_FALSE(kvtest::find_drawn_text("LT").found);
    EXPECT_TRUE(kvtest::find_drawn_text("Controller shortcuts hidden: set Player 1's input source to a gamepad.").found);
    plug(0x0704, "Xbox Controller");
    frame();
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_CONTROLLER, g_pads[0].instance_id, g_pads[0].name,
                              g_pads[0].guid);
    m.settings.assist_pads[0] = 1;
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("View + A").found);
    EXPECT_TRUE(kvtest::find_drawn_text("Single-button shortcuts fire with Select held;").found);
}

}  // namespace

namespace {

// A provider with one feature, enabled or not, that asks for the camera keys.
RecompLauncherCModFeature g_page_feature{};
RecompLauncherCModProvider camera_provider() {
    RecompLauncherCModProvider p{};
    p.feature_count = [](void*) { return 1; };
    p.feature_get = [](void*, int, RecompLauncherCModFeature* out) {
        *out = g_page_feature;
        return 1;
    };
    return p;
}

// The sections the host, the mods and the profile add to the page, and the
// failed-write notice.
TEST_F(ControllerPages, SectionsFollowTheHostTheModsAndTheProfile) {
    LauncherModel& m = *ui.model;
    launcher_model_set_view(&m, 2);
    const RecompLauncherCModProvider provider = camera_provider();
    m.mod_provider = &provider;
    struct Case {
        const char* name;
        bool camera_enabled, mouse_offered, gyro_offered;
        std::vector<const char*> shown, hidden;
    };
    const Case cases[] = {
        {"the GBA host alone", false, false, false, {"INPUT BINDINGS", "ASSIST SHORTCUTS"}, {"3D CAMERA", "MOUSE", "MOTION"}},
        {"an enabled 3D mod", true, false, false, {"3D CAMERA", "Right stick up", "Reset Camera Bindings"}, {"MOUSE"}},
        {"mouse and motion offered", false, true, true, {"MOUSE", "Invert X", "MOTION", "No gyro controller detected"},
         {"3D CAMERA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_page_feature = RecompLauncherCModFeature{};
        g_page_feature.enabled = c.camera_enabled ? 1 : 0;
        g_page_feature.camera_controls = 1;
        m.mouse_offered = c.mouse_offered ? 1 : 0;
        m.gyro_offered = c.gyro_offered ? 1 : 0;
        frame();
        for (const char* text : c.shown) EXPECT_TRUE(kvtest::find_drawn_text(text).found) << text;
        for (const char* text : c.hidden) EXPECT_FALSE(kvtest::find_drawn_text(text).found) << text;
    }
    m.mod_provider = nullptr;
    m.mouse_offered = m.gyro_offered = 0;

    // A binding the store could not write: the page says so, in warn.
    launcher_binds_load(&m, config.c_str(), unwritable.c_str());
    launcher_binds_set_button(&m, 1, 4, SDL_SCANCODE_F8);
    ASSERT_STREQ(m.status_text, LAUNCHER_BINDS_SAVE_FAILED);
    frame();
    const kvtest::DrawnText failed = kvtest::find_drawn_text(LAUNCHER_BINDS_SAVE_FAILED);
    ASSERT_TRUE(failed.found);
    EXPECT_EQ(failed.col, colour_of(ui.theme.warn));

    // The NES profile's light-gun switches.
    m.profile = &kSystemProfileNes;
    m.zapper_offered = 1;
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("ZAPPER (LIGHT GUN)").found);
    click_text("Mouse acts as the Zapper");
    EXPECT_EQ(m.zapper_mouse, 1);
    EXPECT_EQ(m.zapper_crosshair, 0);
}

}  // namespace

namespace {

// What a profile's controller-profile buttons read back from its store.
struct ProfileStoreView {
    std::string name;
    int custom = 0;
    int known = 0;
};

ProfileStoreView profile_store_view(const LauncherSystemProfile* profile, const std::string& pads, const char* guid) {
    ProfileStoreView v;
    char text[64] = "";
    if (profile == &kSystemProfileSnes) {
        v.known = snes_profile_get(guid, "Name", text, sizeof text);
        v.name = text;
        v.custom = snes_profile_get(guid, "NameCustom", text, sizeof text) != 0 && std::string(text) == "1";
    } else if (profile == &kSystemProfileN64) {
        lyx_n64_pad_binds_name(pads.c_str(), guid, text, sizeof text);
        v.name = text;
        v.custom = lyx_n64_pad_binds_name_is_custom(pads.c_str(), guid);
        v.known = lyx_n64_pad_binds_known_count(pads.c_str());
    } else {
        lyx_psx_pad_binds_name(pads.c_str(), guid, text, sizeof text);
        v.name = text;
        v.custom = lyx_psx_pad_binds_name_is_custom(pads.c_str(), guid);
        v.known = lyx_psx_pad_binds_known_count(pads.c_str());
    }
    return v;
}

// The SNES, N64 and PlayStation buttons of the source section: disabled
// without a controller; with one, Save Profile stores it under its device
// name, the rename modal gives it the user's name, and Delete forgets it
// (N64 and PlayStation players then go back to the keyboard).
TEST_F(ControllerPages, ProfileButtonsSaveRenameAndDeleteTheControllersProfile) {
    struct Case {
        const LauncherSystemProfile* profile;
        const char* rename;
        const char* modal;
        const char* remove;
        bool back_to_keyboard;
    };
    const Case cases[] = {
        {&kSystemProfileSnes, "Rename", "Rename Controller", "Delete Profile", false},
        {&kSystemProfileN64, "Rename Gamepad", "Rename Gamepad", "Delete Gamepad", true},
        {&kSystemProfilePsx, "Rename Gamepad", "Rename Gamepad", "Delete Gamepad", true},
    };
    plug(0x0711, "Virtual Pad");
    LauncherModel& m = *ui.model;
    launcher_model_set_view(&m, 2);
    // Each profile in a folder of its own; the stores borrow the paths, which
    // live to the end of the test.
    std::vector<kvtest::TempDir> folders(std::size(cases));
    std::vector<std::string> configs, keys;
    for (const kvtest::TempDir& f : folders) {
        configs.push_back(f.file("config.ini"));
        keys.push_back(f.file("keybinds.ini"));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.profile->id);
        const std::string pad_file = folders[i].file("input.ini");
        m.profile = c.profile;
        m.settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
        launcher_binds_load(&m, configs[i].c_str(), keys[i].c_str());
        frame();
        click_text(c.rename);
        frame();
        EXPECT_FALSE(kvtest::popup_open(c.modal)) << "disabled on the keyboard";

        launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_CONTROLLER, g_pads[0].instance_id, g_pads[0].name,
                                  g_pads[0].guid);
        launcher_model_set_deadzone(&m, 0, 30);
        const std::string guid = g_pads[0].guid;
        frame();
        click_text("Save Profile");
        ProfileStoreView saved = profile_store_view(c.profile, pad_file, guid.c_str());
        EXPECT_EQ(saved.name, "Virtual Pad");
        EXPECT_EQ(saved.custom, 0);
        if (c.profile == &kSystemProfileN64) {
            frame();
            const kvtest::DrawnText note = kvtest::find_drawn_text("Input Profile Saved!");
            ASSERT_TRUE(note.found);
            EXPECT_EQ(note.col, colour_of(ui.theme.accent2));
        }

        click_text(c.rename);
        frame();
        ASSERT_TRUE(kvtest::popup_open(c.modal));
        EXPECT_TRUE(kvtest::find_drawn_text(c.profile == &kSystemProfileSnes ? "Display name for this controller:"
                                                                              : "Display name for this gamepad:")
                        .found);
        ImGui::GetIO().AddInputCharactersUTF8("Blue Pad");  // replaces the selected name
        frame();
        click_text("OK");
        frame();
        EXPECT_FALSE(kvtest::popup_open(c.modal));
        EXPECT_STREQ(m.pad_name[0], "Blue Pad");
        const ProfileStoreView renamed = profile_store_view(c.profile, pad_file, guid.c_str());
        EXPECT_EQ(renamed.name, "Blue Pad");
        EXPECT_EQ(renamed.custom, 1);

        click_text(c.remove);
        const ProfileStoreView removed = profile_store_view(c.profile, pad_file, guid.c_str());
        EXPECT_EQ(removed.known, 0);
        EXPECT_EQ(removed.custom, 0);
        EXPECT_EQ(m.settings.player_source[0], c.back_to_keyboard ? LAUNCHER_SOURCE_KEYBOARD
                                                                  : LAUNCHER_SOURCE_CONTROLLER);
    }
    launcher_binds_load(&m, config.c_str(), keybinds.c_str());
}

// The PlayStation source list: remembered controllers first, an unplugged
// one marked, a connected one under its device name unless the user named
// it; choosing a controller brings its profile's name and deadzone.
TEST_F(ControllerPages, PlayStationListOffersRememberedControllersWithTheirProfiles) {
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfilePsx;
    launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    const std::string pad_file = dir.file("input.ini");
    const char* gone = "03000000aaaa0000bbbb000000000000";
    ASSERT_TRUE(lyx_psx_pad_binds_save_profile(pad_file.c_str(), gone, "Old Pad", 1, 35));
    plug(0x0712, "Virtual Pad");
    frame();
    ASSERT_TRUE(lyx_psx_pad_binds_save_profile(pad_file.c_str(), g_pads[0].guid, "Stale Name", 0, 20));
    EXPECT_EQ(listed(0), (std::vector<std::string>{"Old Pad", "Virtual Pad"}));
    PadSourceEntry e[kPadSourceMax];
    ASSERT_EQ(pad_source_entries(&m, 0, e, kPadSourceMax), 2);
    EXPECT_FALSE(e[0].connected);
    EXPECT_TRUE(e[1].connected);

    launcher_model_set_view(&m, 2);
    frame();
    click_text("Keyboard");  // the open combo of the page's source row
    frame();
    click_text("Old Pad (disconnected)");
    EXPECT_STREQ(m.settings.player_guid[0], gone);
    EXPECT_EQ(m.settings.deadzone[0], 35);
    EXPECT_STREQ(m.pad_name[0], "Old Pad");
}

// The PlayStation binding tables: a key bound twice in warn, a right-click
// clearing it, the capture prompts; on a controller the 24 actions' buttons.
TEST_F(ControllerPages, PlayStationTablesFlagRepeatedKeysAndPrompt) {
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfilePsx;
    launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    launcher_model_set_view(&m, 2);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("KEYBOARD BINDINGS - PLAYER 1").found);
    // The defaults bind Up to both Up and L-Stick Up; Return only to Start.
    const kvtest::DrawnText up = kvtest::find_drawn_text("Up", 1);
    ASSERT_TRUE(up.found);
    EXPECT_EQ(up.col, colour_of(ui.theme.warn));
    EXPECT_EQ(kvtest::find_drawn_text("Return").col, colour_of(ui.theme.text));
    const auto draw = [this] { draw_ui(ui.model.get(), &ui.theme, ui.width()); };
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(up.pos.x + 2.0f, up.pos.y + 4.0f);
    ui.imgui.frame(draw);
    io.MouseDown[1] = true;
    ui.imgui.frame(draw);
    io.MouseDown[1] = false;
    ui.imgui.frame(draw);
    EXPECT_EQ(std::string(m.key_text[0][0]).find("Up"), std::string::npos) << m.key_text[0][0];
    EXPECT_EQ(m.capture_active, 0) << "a right-click starts no capture";
    frame();
    EXPECT_EQ(kvtest::find_drawn_text("Up", 2).col, colour_of(ui.theme.text)) << "L-Stick Up's key is alone now";

    click_text("Return");
    ASSERT_EQ(m.capture_active, 1);
    EXPECT_EQ(m.capture_button, 14);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("Map a key to Start (Esc cancels, Backspace unbinds)").found);
    launcher_model_cancel_capture(&m);
    click_text("Map All Bindings");
    frame();
    EXPECT_EQ(m.map_all_active, 1);
    EXPECT_TRUE(kvtest::find_drawn_text("Map a key to Up (Esc cancels, Backspace unbinds)").found);
    EXPECT_EQ(kvtest::count_drawn_text("Map All"), 2) << "the button and the prompt's suffix";
    launcher_model_cancel_capture(&m);

    plug(0x0713, "Virtual Pad");
    frame();
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_CONTROLLER, g_pads[0].instance_id, g_pads[0].name,
                              g_pads[0].guid);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("GAMEPAD BINDINGS - PLAYER 1").found);
    for (const char* label : {"D-Pad Up", "LS Right", "RS Right", "Menu", "View"}) {
        EXPECT_TRUE(kvtest::find_drawn_text(label).found) << label;
    }
    launcher_model_begin_pad_capture(&m, 6);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("[ press a").found);
    EXPECT_TRUE(kvtest::find_drawn_text("Map an input to Cross (Esc cancels, Backspace unbinds)").found);
    launcher_model_cancel_capture(&m);
}

}  // namespace

namespace {

// What a page shows for a host or profile that offers more than this game's:
// the pak of an N64 port, the fast-forward speed in fine steps; and what this
// game's GBA profile keeps hidden.
TEST_F(ControllerPages, PakAndFastForwardPartsAppearOnlyWhereOffered) {
    LauncherModel& m = *ui.model;
    struct Case {
        const char* name;
        const LauncherSystemProfile* profile;
        int tpak_state;  // player 1's port
        int ff_scale;
        int view;
        std::vector<const char*> shown, hidden;
    };
    const Case cases[] = {
        {"GBA page", &kSystemProfileGba, 0, 1, 2, {"ASSIST SHORTCUTS", "Rewind"},
         {"FAST FORWARD", "Shortcut mode", "Transfer Pak", "TRANSFER PAK"}},
        {"GBA dashboard", &kSystemProfileGba, 0, 1, 0, {"Configure"}, {"Transfer Pak", "TRANSFER PAK"}},
        {"fast-forward in tenths", &kSystemProfileGba, 0, 10, 2,
         {"FAST FORWARD", "2x", "5x", "Speed", "SHORTCUT MODE", "Hold", "Target speed: 1.0x to 5.0x"}, {}},
        {"N64 page, no pak", &kSystemProfileN64, -1, 1, 2, {"None"}, {"TRANSFER PAK", "Insert cartridge..."}},
        {"N64 page, Transfer Pak", &kSystemProfileN64, 1, 1, 2,
         {"Transfer Pak", "PLAYER 1 - TRANSFER PAK", "Insert cartridge...", "No cartridge"}, {"FAST FORWARD"}},
        {"N64 dashboard, Transfer Pak", &kSystemProfileN64, 1, 1, 0,
         {"Configure", "PLAYER 1 - TRANSFER PAK", "Insert cartridge..."}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.profile = c.profile;
        m.settings.tpak_state[0] = c.tpak_state;
        m.assist_columns = c.ff_scale;
        m.fast_forward_min = c.ff_scale > 1 ? c.ff_scale : 2;
        m.fast_forward_max = c.ff_scale > 1 ? 5 * c.ff_scale : 10;
        m.settings.assist_fast_forward_multiplier = m.fast_forward_min;
        launcher_model_set_view(&m, c.view);
        frame();
        frame();
        frame();
        for (const char* text : c.shown) EXPECT_TRUE(kvtest::find_drawn_text(text).found) << text;
        for (const char* text : c.hidden) EXPECT_FALSE(kvtest::find_drawn_text(text).found) << text;
    }
}

// The fast-forward block stores multiplier x scale: presets, the slider and
// the step buttons all kept inside the host's range; the shortcut mode combo.
TEST_F(ControllerPages, FastForwardBlockStoresScaledSpeedsInsideTheRange) {
    LauncherModel& m = *ui.model;
    m.assist_columns = 10;
    m.fast_forward_min = 10;
    m.fast_forward_max = 40;  // 1.0x .. 4.0x
    m.settings.assist_fast_forward_multiplier = 20;
    launcher_model_set_view(&m, 2);
    frame();
    int& stored = m.settings.assist_fast_forward_multiplier;
    click_text("3x");
    EXPECT_EQ(stored, 30);
    click_text("5x");
    EXPECT_EQ(stored, 40) << "a preset past the host's maximum stops at it";
    frame();
    // The slider's far left is the minimum.
    const kvtest::DrawnText shown = kvtest::find_drawn_text("4.0x");
    ASSERT_TRUE(shown.found);
    const float centre = shown.pos.x + ImGui::CalcTextSize("4.0x").x * 0.5f;
    ui.click(ImVec2(centre - 108.0f, shown.pos.y + 4.0f));
    EXPECT_EQ(stored, 10);
    // The input's "+" adds a tenth.
    frame();
    const kvtest::DrawnText speed = kvtest::find_drawn_text("Speed");
    ASSERT_TRUE(speed.found);
    const float h = ImGui::GetFrameHeight();
    ui.click(ImVec2(speed.pos.x - ImGui::GetStyle().ItemInnerSpacing.x - h * 0.5f, speed.pos.y + 4.0f));
    EXPECT_EQ(stored, 11);

    EXPECT_EQ(m.settings.fast_forward_mode, 0);
    click_text("Hold");
    frame();
    // "Toggle" of the open list (the note below the block says it too).
    kvtest::DrawnText item;
    for (int nth = 0; nth < 4; ++nth) {
        item = kvtest::find_drawn_text("Toggle", nth);
        if (!item.found || item.window.find("##Combo") != std::string::npos) break;
    }
    ASSERT_TRUE(item.found);
    ASSERT_NE(item.window.find("##Combo"), std::string::npos) << item.window;
    ui.click(ImVec2(item.pos.x + 2.0f, item.pos.y + 4.0f));
    EXPECT_EQ(m.settings.fast_forward_mode, 1);
    frame();
    EXPECT_TRUE(kvtest::find_drawn_text("Toggle").found) << "the combo shows the mode chosen";
}

// Player 1's card during a netplay hand-off names this machine's seat;
// other cards and other times keep "PLAYER n".
TEST_F(ControllerPages, PlayerCardCaptionNamesTheNetplaySeatDuringAHandOff) {
    LauncherModel& m = *ui.model;
    kvtest::NetplayTestClient client;
    m.netplay = client.table();
    m.netplay_enabled = 1;
    struct Case {
        const char* name;
        bool pending, record;
        int self_seat;  // -1: no member marked as this machine
        bool spectator;
        int player;
        const char* caption;
        const char* absent;
    };
    const Case cases[] = {
        {"no hand-off", false, false, 2, false, 0, "PLAYER 1", "NETPLAY"},
        {"launch pending, seat 3", true, false, 2, false, 0, "PLAYER 3 / NETPLAY", nullptr},
        {"record handed over", false, true, 1, false, 0, "PLAYER 2 / NETPLAY", nullptr},
        {"no own member", true, false, -1, false, 0, "PLAYER 1 / NETPLAY", nullptr},
        {"a spectator's seat", true, false, 9, true, 0, "PLAYER 1 / NETPLAY", nullptr},
        {"player 2's card", true, false, 2, false, 1, "PLAYER 2", "NETPLAY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.state.launch_pending = c.pending;
        m.settings.netplay_launch = RecompLauncherCNetplayLaunch{};
        m.settings.netplay_launch.ready = c.record ? 1 : 0;
        client.state.members.clear();
        NetplayMember other{};
        other.seat = 0;
        client.state.members.push_back(other);
        if (c.self_seat >= 0) {
            NetplayMember self{};
            self.seat = c.self_seat;
            self.is_self = 1;
            self.spectator = c.spectator ? 1 : 0;
            client.state.members.push_back(self);
        }
        ui.imgui.frame([&] {
            kvtest::probe_window([&] { draw_player_panel(&m, &ui.theme, c.player, 400.0f); });
        });
        EXPECT_TRUE(kvtest::find_drawn_text(c.caption).found) << c.caption;
        if (c.absent != nullptr) {
            EXPECT_FALSE(kvtest::find_drawn_text(c.absent).found);
        }
    }
    m.netplay = nullptr;
    m.netplay_enabled = 0;
}

// The dashboard's N64 card with its pak card: side by side when the panel
// is wide enough for both, else the pak card below.
TEST_F(ControllerPages, DashboardPakCardBesideOrBelowThePlayerCard) {
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfileN64;
    m.settings.tpak_state[0] = 1;
    for (const float width : {680.0f, 420.0f}) {
        SCOPED_TRACE(width);
        for (int i = 0; i < 3; ++i) {
            ui.imgui.frame([&] {
                kvtest::probe_window([&] {
                    ImGui::BeginChild("narrow", ImVec2(width, 800.0f));
                    panel_controller_draw(&m, &ui.theme);
                    ImGui::EndChild();
                });
            });
        }
        const ImGuiWindow* card = kvtest::drawn_window("player0");
        const ImGuiWindow* pak = kvtest::drawn_window("pk0");
        ASSERT_NE(card, nullptr);
        ASSERT_NE(pak, nullptr);
        if (width >= 600.0f + ui.theme.spacing_md) {
            EXPECT_GT(pak->Pos.x, card->Pos.x + card->Size.x - 1.0f);
            EXPECT_EQ(pak->Pos.y, card->Pos.y);
            EXPECT_NEAR(pak->Size.x, card->Size.x, 1.0f);
        } else {
            EXPECT_GE(pak->Pos.y, card->Pos.y + card->Size.y);
            EXPECT_NEAR(pak->Pos.x, card->Pos.x, 1.0f);
        }
    }
}

}  // namespace
