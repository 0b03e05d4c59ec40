// Input sources, pad modes and the binding capture state machine, as tables
// over small models: the GBA profile (no pad-mode list), the PlayStation
// profile (24 buttons, map-all) and a PlayStation pad with a 12-button
// digital mode.
#include "launcher/core/launcher_input_sources.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/hotkeys.h"

namespace {

// A PlayStation pad whose digital mode binds only the first twelve buttons.
constexpr LauncherPadMode kSourcesTestModes[] = {{1, "Digital", 12}, {2, "Analog", 24}};

LauncherSystemProfile sources_two_mode_profile() {
    LauncherSystemProfile p = kSystemProfilePsx;
    p.pad_modes = kSourcesTestModes;
    p.pad_mode_count = 2;
    return p;
}
const LauncherSystemProfile kSourcesTwoModePsx = sources_two_mode_profile();

std::unique_ptr<LauncherModel> sources_model(const LauncherSystemProfile* profile) {
    auto m = std::make_unique<LauncherModel>();
    m->profile = profile;
    m->sources_offered = 1;
    m->pad_modes_offered = 1;
    m->mouse_offered = 1;
    m->gyro_offered = 1;
    m->assist_count = 2;
    m->assist_combo_index = 0;
    return m;
}

TEST(LauncherInputSources, CyclingSourcesFollowsWithThePadMode) {
    struct Case {
        const char* name;
        const LauncherSystemProfile* profile;
        bool pad_modes_offered;
        int source;
        int expect_source;
        int expect_mode;  // the pad mode starts at 7
    };
    const Case cases[] = {
        {"controller to none keeps the mode", &kSystemProfileGba, true, 2, 0, 7},
        {"none to keyboard plays the D-Pad", &kSystemProfileGba, true, 0, 1, 2},
        {"keyboard to controller plays analog", &kSystemProfileGba, true, 1, 2, 1},
        {"a profile list of modes is left alone", &kSystemProfilePsx, true, 0, 1, 7},
        {"no pad modes offered, no follow-up", &kSystemProfileGba, false, 0, 1, 7},
        {"a stored source above 2 counts as a controller", &kSystemProfileGba, true, 9, 0, 7},
        {"a negative stored source counts as none", &kSystemProfileGba, true, -4, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sources_model(c.profile);
        m->pad_modes_offered = c.pad_modes_offered ? 1 : 0;
        m->settings.player_source[1] = c.source;
        m->settings.pad_mode[1] = 7;
        EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 1), c.expect_source);
        EXPECT_EQ(m->settings.player_source[1], c.expect_source);
        EXPECT_EQ(m->settings.pad_mode[1], c.expect_mode);
        EXPECT_EQ(m->settings.player_source[0], 0) << "only the chosen player changes";
    }
}

TEST(LauncherInputSources, PadModesByProfileAndSource) {
    struct Case {
        const char* name;
        const LauncherSystemProfile* profile;
        int player;
        int source;
        int mode;
        int expect;  // the pad mode starts at 0
    };
    const Case cases[] = {
        {"keyboard ignores analog", &kSystemProfileGba, 0, 1, 1, 0},
        {"keyboard takes the D-Pad", &kSystemProfileGba, 0, 1, 2, 2},
        {"controller caps a high mode", &kSystemProfileGba, 0, 2, 7, 2},
        {"controller takes a negative mode as analog", &kSystemProfileGba, 0, 2, -1, 1},
        {"no source clamps like a controller", &kSystemProfileGba, 0, 0, 0, 1},
        {"a listed mode is stored", &kSourcesTwoModePsx, 0, 1, 2, 2},
        {"an unlisted mode is not", &kSourcesTwoModePsx, 0, 2, 3, 0},
        {"players above 2 set player 2", &kSystemProfileGba, 5, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sources_model(c.profile);
        const int slot = c.player > 1 ? 1 : c.player;
        m->settings.player_source[slot] = c.source;
        launcher_model_set_pad_mode(m.get(), c.player, c.mode);
        EXPECT_EQ(m->settings.pad_mode[slot], c.expect);
    }
    auto m = sources_model(&kSystemProfileGba);
    m->pad_modes_offered = 0;
    launcher_model_set_pad_mode(m.get(), 0, 2);
    EXPECT_EQ(m->settings.pad_mode[0], 0) << "pad modes not offered";
}

TEST(LauncherInputSources, SourceRecordsTheDeviceAndLabelsIt) {
    struct Case {
        const char* name;
        int player;
        int source;
        const char* pad_name;
        const char* guid;
        bool mouse;
        const char* label;
    };
    const Case cases[] = {
        {"no source", 1, 0, "Pad", "g", false, "None"},
        {"keyboard", 1, 1, nullptr, nullptr, true, "Keyboard"},
        {"player 1 with the mouse", 0, 1, nullptr, nullptr, true, "Keyboard + Mouse"},
        {"a named controller", 1, 2, "8BitDo Pro 2", "03000000c82d", false, "8BitDo Pro 2"},
        {"a generic name shows the GUID", 1, 2, "Gamepad", "03000000c82d", false, "03000000c82d"},
        {"no name, no GUID", 1, 2, nullptr, nullptr, false, "Gamepad"},
        {"a source above 2 is a controller", 1, 5, "Pad X", "", false, "Pad X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sources_model(&kSystemProfileGba);
        m->settings.mouse_source = c.mouse ? 1 : 0;
        launcher_model_set_source(m.get(), 1 - c.player, 2, 4, "Other", "other-guid");
        launcher_model_set_source(m.get(), c.player, 2, 3, "Earlier", "earlier-guid");
        launcher_model_set_source(m.get(), c.player, c.source, 3, c.pad_name, c.guid);
        EXPECT_STREQ(launcher_model_player_src_label(m.get(), c.player), c.label);
        const bool controller = c.source >= 2;
        EXPECT_EQ(m->settings.player_source[c.player], controller ? 2 : c.source);
        EXPECT_EQ(m->settings.pad_index[c.player], controller ? 4 : 0);
        EXPECT_EQ(m->pad_device_index[c.player], controller ? 3 : 0);
        if (!controller) {
            EXPECT_STREQ(m->settings.player_guid[c.player], "");
        }
        EXPECT_STREQ(m->settings.player_guid[1 - c.player], "other-guid") << "the other player keeps its pad";
    }
    auto m = sources_model(&kSystemProfileGba);
    launcher_model_set_source(m.get(), 0, -3, 0, "x", "y");
    EXPECT_EQ(m->settings.player_source[0], 0);
    const std::string long_name(100, 'n');
    launcher_model_set_source(m.get(), 0, 2, 0, long_name.c_str(), long_name.c_str());
    EXPECT_EQ(std::string(m->pad_name[0]), long_name.substr(0, 63));
    EXPECT_EQ(std::string(m->settings.player_guid[0]), long_name.substr(0, 39));
}

TEST(LauncherInputSources, MouseGyroDeadzoneAndSkipLimits) {
    auto m = sources_model(&kSystemProfileGba);
    struct Sensitivity {
        float given;
        float mouse;
        float gyro;
    };
    for (const Sensitivity& c : {Sensitivity{0.001f, 0.01f, 0.25f}, Sensitivity{3.0f, 0.5f, 3.0f},
                                 Sensitivity{0.2f, 0.2f, 0.25f}, Sensitivity{9.0f, 0.5f, 4.0f}}) {
        launcher_model_set_mouse_sensitivity(m.get(), c.given);
        launcher_model_set_gyro_sensitivity(m.get(), c.given);
        EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, c.mouse) << c.given;
        EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, c.gyro) << c.given;
    }
    m->gyro_offered = 0;
    launcher_model_set_gyro_sensitivity(m.get(), 1.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f) << "gyro not offered";

    launcher_model_set_mouse_bind(m.get(), 1, -7);
    launcher_model_set_mouse_bind(m.get(), 2, 5);
    launcher_model_set_mouse_bind(m.get(), 3, 9);
    EXPECT_EQ(m->settings.mouse_bind[1], -1);
    EXPECT_EQ(m->settings.mouse_bind[2], 5);
    launcher_model_toggle_mouse_invert_y(m.get());
    EXPECT_EQ(m->settings.mouse_invert_y, 1);

    launcher_model_set_source(m.get(), 0, 2, 1, "Pad", "guid");
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(m->settings.mouse_source, 1);
    EXPECT_EQ(m->settings.pad_index[0], 0);
    EXPECT_STREQ(m->settings.player_guid[0], "");
    EXPECT_EQ(m->settings.pad_mode[0], 2) << "a keyboard player plays the D-Pad";

    launcher_model_set_deadzone(m.get(), 9, 140);
    EXPECT_EQ(m->settings.deadzone[7], 100);
    launcher_model_deadzone_delta(m.get(), 7, -1000);
    EXPECT_EQ(m->settings.deadzone[7], 0);

    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_confirm_open, 1);
    EXPECT_EQ(m->settings.skip_launcher, 0) << "turning it on needs the confirmation";
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_EQ(m->skip_confirm_open, 0);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0) << "turning it off is immediate";
    EXPECT_EQ(m->skip_confirm_open, 0);
}

// What the capture fields say after a row's operations.
struct CaptureState {
    int active, button, slot, pad, assist, hotkey, hotkey_index, camera, camera_index;
    bool operator==(const CaptureState&) const = default;
};

CaptureState capture_state_of(const LauncherModel& m) {
    return {m.capture_active, m.capture_button,        m.capture_slot,
            m.capture_pad,    m.capture_assist,        m.hotkey_capture_active,
            m.hotkey_capture_index, m.camera_capture_active, m.camera_capture_index};
}

std::string describe(const CaptureState& s) {
    return "active " + std::to_string(s.active) + " button " + std::to_string(s.button) + " slot " +
           std::to_string(s.slot) + " pad " + std::to_string(s.pad) + " assist " + std::to_string(s.assist) +
           " hotkey " + std::to_string(s.hotkey) + "/" + std::to_string(s.hotkey_index) + " camera " +
           std::to_string(s.camera) + "/" + std::to_string(s.camera_index);
}

// Where the code 77 was stored, if anywhere.
enum class Stored { kNowhere, kKey, kPad, kAssistKey, kAssistPad };

struct Landing {
    Stored where;
    int row;
    int column;
    bool operator==(const Landing&) const = default;
};

Landing where_77_landed(const LauncherModel& m) {
    std::vector<Landing> found;
    for (int p = 0; p < 8; ++p) {
        for (int b = 0; b < 24; ++b) {
            if (m.settings.key_binds[p][b] == 77) found.push_back({Stored::kKey, p, b});
            if (m.settings.pad_binds[p][b] == 77) found.push_back({Stored::kPad, p, b});
        }
    }
    for (int e = 0; e < 16; ++e) {
        if (m.settings.assist_keys[e] == 77) found.push_back({Stored::kAssistKey, 0, e});
        if (m.settings.assist_pads[e] == 77) found.push_back({Stored::kAssistPad, 0, e});
    }
    if (found.size() > 1) return {Stored::kNowhere, -1, -1};  // stored twice: never expected
    return found.empty() ? Landing{Stored::kNowhere, 0, 0} : found[0];
}

TEST(LauncherInputSources, CaptureTransitions) {
    using Ops = std::function<void(LauncherModel*)>;
    struct Case {
        const char* name;
        Ops ops;
        CaptureState expect;
        Landing stored;
    };
    constexpr Landing kNone{Stored::kNowhere, 0, 0};
    const auto hk = [](LauncherModel* m) { launcher_model_begin_hk_capture(m, 4); };
    const auto cam = [](LauncherModel* m) { launcher_model_begin_camera_capture(m, 11); };
    const Case cases[] = {
        {"key capture", [](LauncherModel* m) { launcher_model_begin_capture(m, 3); },
         {1, 3, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"alternate slot", [](LauncherModel* m) { launcher_model_begin_capture_slot(m, 3, 1); },
         {1, 3, 1, 0, 0, 0, 0, 0, 0}, kNone},
        {"a slot other than 1 is the primary", [](LauncherModel* m) { launcher_model_begin_capture_slot(m, 3, 7); },
         {1, 3, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"button past the profile ignored", [](LauncherModel* m) { launcher_model_begin_capture(m, 24); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"controller capture", [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 5); },
         {1, 5, 0, 1, 0, 0, 0, 0, 0}, kNone},
        {"out-of-range pad capture switches a waiting key capture",
         [](LauncherModel* m) {
             launcher_model_begin_capture_slot(m, 6, 1);
             launcher_model_begin_pad_capture(m, 99);
         },
         {1, 6, 1, 1, 0, 0, 0, 0, 0}, kNone},
        {"out-of-range pad capture while idle", [](LauncherModel* m) { launcher_model_begin_pad_capture(m, -1); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"hotkey capture ends a waiting key capture",
         [hk](LauncherModel* m) {
             launcher_model_begin_capture(m, 3);
             hk(m);
         },
         {0, 3, 0, 0, 0, 1, 4, 0, 0}, kNone},
        {"camera capture ends a controller capture",
         [cam](LauncherModel* m) {
             launcher_model_begin_pad_capture(m, 2);
             cam(m);
         },
         {0, 2, 0, 0, 0, 0, 0, 1, 11}, kNone},
        {"key capture ends a waiting hotkey capture",
         [hk](LauncherModel* m) {
             hk(m);
             launcher_model_begin_capture(m, 1);
         },
         {1, 1, 0, 0, 0, 0, 4, 0, 0}, kNone},
        {"key capture ends a waiting camera capture",
         [cam](LauncherModel* m) {
             cam(m);
             launcher_model_begin_capture(m, 1);
         },
         {1, 1, 0, 0, 0, 0, 0, 0, 11}, kNone},
        {"camera capture ends a hotkey capture",
         [hk, cam](LauncherModel* m) {
             hk(m);
             cam(m);
         },
         {0, 0, 0, 0, 0, 0, 4, 1, 11}, kNone},
        {"hotkey 20 and camera 12 do not exist",
         [](LauncherModel* m) {
             launcher_model_begin_hk_capture(m, 20);
             launcher_model_begin_camera_capture(m, 12);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"cancelling the hotkey capture",
         [hk](LauncherModel* m) {
             hk(m);
             launcher_model_cancel_hk_capture(m);
         },
         {0, 0, 0, 0, 0, 0, 4, 0, 0}, kNone},
        {"a key stored for the waiting key capture",
         [](LauncherModel* m) {
             m->config_player = 1;
             launcher_model_begin_capture(m, 7);
             launcher_model_set_captured_key(m, 77);
         },
         {1, 7, 0, 0, 0, 0, 0, 0, 0}, {Stored::kKey, 1, 7}},
        {"a key captured while a controller capture waits is not stored",
         [](LauncherModel* m) {
             launcher_model_begin_pad_capture(m, 7);
             launcher_model_set_captured_key(m, 77);
         },
         {1, 7, 0, 1, 0, 0, 0, 0, 0}, kNone},
        {"a controller code for the controller capture",
         [](LauncherModel* m) {
             launcher_model_begin_pad_capture(m, 7);
             launcher_model_set_captured_pad(m, 77);
         },
         {1, 7, 0, 1, 0, 0, 0, 0, 0}, {Stored::kPad, 0, 7}},
        {"a controller code with no capture waiting",
         [](LauncherModel* m) {
             launcher_model_begin_pad_capture(m, 7);
             launcher_model_cancel_capture(m);
             launcher_model_set_captured_pad(m, 77);
         },
         {0, 7, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"button 20 of the 12-button digital pad is not stored",
         [](LauncherModel* m) {
             m->settings.pad_mode[0] = 1;
             launcher_model_begin_capture(m, 20);
             launcher_model_set_captured_key(m, 77);
         },
         {1, 20, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"button 20 of the analog pad is",
         [](LauncherModel* m) {
             m->settings.pad_mode[0] = 2;
             launcher_model_begin_capture(m, 20);
             launcher_model_set_captured_key(m, 77);
         },
         {1, 20, 0, 0, 0, 0, 0, 0, 0}, {Stored::kKey, 0, 20}},
        {"an assist key",
         [hk](LauncherModel* m) {
             hk(m);
             launcher_model_begin_assist_capture(m, 1, 0);
             launcher_model_set_captured_key(m, 77);
         },
         {1, 1, 0, 0, 1, 0, 4, 0, 0}, {Stored::kAssistKey, 0, 1}},
        {"an assist controller button",
         [](LauncherModel* m) {
             launcher_model_begin_assist_capture(m, 0, 1);
             launcher_model_set_captured_pad(m, 77);
         },
         {1, 0, 0, 1, 1, 0, 0, 0, 0}, {Stored::kAssistPad, 0, 0}},
        {"assist entry past the count ignored", [](LauncherModel* m) { launcher_model_begin_assist_capture(m, 2, 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone},
        {"a key capture after an assist one binds the button",
         [](LauncherModel* m) {
             launcher_model_begin_assist_capture(m, 1, 1);
             launcher_model_begin_capture(m, 1);
             launcher_model_set_captured_key(m, 77);
         },
         {1, 1, 0, 0, 0, 0, 0, 0, 0}, {Stored::kKey, 0, 1}},
        {"cancel ends an assist capture",
         [](LauncherModel* m) {
             launcher_model_begin_assist_capture(m, 1, 1);
             launcher_model_cancel_capture(m);
             launcher_model_set_captured_pad(m, 77);
         },
         {0, 1, 0, 0, 0, 0, 0, 0, 0}, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sources_model(&kSourcesTwoModePsx);
        c.ops(m.get());
        EXPECT_EQ(describe(capture_state_of(*m)), describe(c.expect));
        const Landing landed = where_77_landed(*m);
        EXPECT_EQ(static_cast<int>(landed.where), static_cast<int>(c.stored.where));
        EXPECT_EQ(landed.row, c.stored.row);
        EXPECT_EQ(landed.column, c.stored.column);
    }
}

TEST(LauncherInputSources, MapAllVisitsTheOrderAndEndsItself) {
    struct Case {
        const char* name;
        int source;
        const char* guid;
        int expect_pad;
    };
    const Case cases[] = {
        {"keyboard", 1, "", 0},
        {"controller with a GUID", 2, "03000000c82d", 1},
        {"controller without a GUID binds keys", 2, "", 0},
    };
    const std::vector<int> order = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sources_model(&kSystemProfilePsx);
        m->config_player = 2;
        launcher_model_set_source(m.get(), 2, c.source, 0, "Pad", c.guid);
        launcher_model_begin_hk_capture(m.get(), 3);
        launcher_model_begin_map_all(m.get());
        EXPECT_EQ(m->hotkey_capture_active, 0);
        std::vector<int> visited;
        for (int step = 0; step < 24; ++step) {
            ASSERT_EQ(m->map_all_active, 1) << step;
            ASSERT_EQ(m->capture_active, 1) << step;
            EXPECT_EQ(m->capture_pad, c.expect_pad) << step;
            visited.push_back(m->capture_button);
            if (c.expect_pad != 0) {
                launcher_model_set_captured_pad(m.get(), 100 + step);
            } else {
                launcher_model_set_captured_key(m.get(), 100 + step);
            }
            launcher_model_map_all_advance(m.get());
        }
        EXPECT_EQ(visited, order);
        EXPECT_EQ(describe(capture_state_of(*m)), describe({0, 13, 0, 0, 0, 0, 3, 0, 0}));
        EXPECT_EQ(m->map_all_active, 0);
        EXPECT_EQ(m->map_all_pad, 0);
        EXPECT_EQ(m->map_all_step, 0);
        const auto& row = c.expect_pad != 0 ? m->settings.pad_binds[2] : m->settings.key_binds[2];
        for (int step = 0; step < 24; ++step) EXPECT_EQ(row[order[step]], 100 + step) << step;
        launcher_model_map_all_advance(m.get());
        EXPECT_EQ(m->capture_active, 0) << "advancing an ended sequence does nothing";
    }
    auto gba = sources_model(&kSystemProfileGba);
    launcher_model_begin_map_all(gba.get());
    EXPECT_EQ(gba->map_all_active, 0) << "only the PlayStation pad maps all";
    EXPECT_EQ(gba->capture_active, 0);

    auto cancelled = sources_model(&kSystemProfilePsx);
    launcher_model_begin_map_all(cancelled.get());
    launcher_model_map_all_advance(cancelled.get());
    launcher_model_cancel_capture(cancelled.get());
    EXPECT_EQ(cancelled->map_all_active, 0);
    EXPECT_EQ(cancelled->map_all_step, 0);
    EXPECT_EQ(cancelled->capture_active, 0);
}

TEST(LauncherInputSources, AssistControllerBindingValues) {
    struct Case {
        int combo;  // the model's 0-based combination entry
        int entry;
        int button;
        int expect;
    };
    const Case cases[] = {
        {0, 0, 3, 1008},  {0, 1, 3, 4},      {0, 0, 0, 1001}, {0, 0, 30, 1000 + (1 << 30)},
        {0, 0, 31, 0},    {0, 1, 31, 32},    {0, 1, 32, 0},   {0, 0, -1, 0},
        {-1, 0, 3, 4},    {-1, -1, 3, 4},
    };
    for (const Case& c : cases) {
        auto m = sources_model(&kSystemProfileGba);
        m->assist_combo_index = c.combo;
        EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), c.entry, c.button), c.expect)
            << "combo " << c.combo << " entry " << c.entry << " button " << c.button;
    }
}

TEST(LauncherInputSources, ResetsComeFromTheDefaults) {
    auto m = sources_model(&kSystemProfilePsx);
    m->defaults.key_binds[3][5] = 41;
    m->defaults.pad_binds[3][23] = 42;
    m->settings.key_binds[3][5] = 1;
    m->settings.key_binds[2][5] = 9;
    m->assist_default_keys[15] = 43;
    m->assist_default_pads[0] = 44;
    m->settings.assist_keys[15] = 2;

    m->model_bindings = 1;
    launcher_model_reset_player_bindings(m.get(), 3);
    EXPECT_EQ(m->settings.key_binds[3][5], 1) << "no defaults snapshot";
    m->has_defaults = 1;
    launcher_model_reset_player_bindings(m.get(), 3);
    EXPECT_EQ(m->settings.key_binds[3][5], 41);
    EXPECT_EQ(m->settings.pad_binds[3][23], 42);
    EXPECT_EQ(m->settings.key_binds[2][5], 9) << "other players keep theirs";

    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.assist_keys[15], 43);
    EXPECT_EQ(m->settings.assist_pads[0], 44);
}

TEST(LauncherInputSources, NameTables) {
    struct Case {
        int index;
        const char* button;
        const char* hotkey;
    };
    for (const Case& c : {Case{0, "Up", "Fullscreen"}, Case{4, "A", "Fast-forward"}, Case{11, "Select", "Solar level up"},
                          Case{12, "?", "Solar level down"}, Case{19, "?", "Quick load"}, Case{20, "?", "?"},
                          Case{-1, "?", "?"}}) {
        EXPECT_STREQ(launcher_button_name(c.index), c.button) << c.index;
        EXPECT_STREQ(launcher_hotkey_name(c.index), c.hotkey) << c.index;
    }
}

}  // namespace
