// The binding capture over a GBA model in a temporary folder: tables of SDL
// events offered to try_capture, checked against the capture state and the
// files the launcher bindings write (keybinds.ini, input.ini, [KeyMap]).
// Controllers are SDL virtual joysticks, so the rest and held-button checks
// read a real device.
#include "launcher/ui/binding_capture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/ui/launcher_backend.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

SDL_Event capture_key(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}
SDL_Event capture_key_up(SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_Event e = capture_key(sym, scancode);
    e.type = SDL_KEYUP;
    return e;
}
SDL_Event capture_mouse(Uint8 button, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    return e;
}
SDL_Event capture_button(SDL_JoystickID which, int button, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}
SDL_Event capture_axis(SDL_JoystickID which, int axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = value;
    return e;
}

class BindingCapture : public ::testing::Test {
protected:
    BindingCapture() {
        model->profile = &kSystemProfileGba;
        model->assist_count = 2;
        launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
    }
    ~BindingCapture() override {
        g_pad_count = 0;
        launcher_binds_load(nullptr, nullptr, nullptr);
    }

    // Offers each event in turn; every one must be consumed.
    void offer(const std::vector<SDL_Event>& events) {
        for (const SDL_Event& e : events) EXPECT_TRUE(try_capture(model.get(), e)) << "event type " << e.type;
    }
    bool capturing() const {
        return model->capture_active != 0 || model->hotkey_capture_active != 0 || model->camera_capture_active != 0;
    }

    kvtest::TempDir dir;
    std::string config = dir.file("config.ini");
    std::string keybinds = dir.file("keybinds.ini");
    std::string input = dir.file("input.ini");
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

TEST_F(BindingCapture, NothingIsConsumedWithoutACapture) {
    const std::string before = kvtest::read_text(keybinds);
    EXPECT_FALSE(try_capture(model.get(), capture_key(SDLK_s, SDL_SCANCODE_S)));
    EXPECT_FALSE(try_capture(model.get(), capture_mouse(1)));
    EXPECT_FALSE(try_capture(nullptr, capture_key(SDLK_s, SDL_SCANCODE_S)));
    EXPECT_EQ(kvtest::read_text(keybinds), before);
}

// GBA key captures of button A (index 4) for player 2.
TEST_F(BindingCapture, KeyCapturesWriteThePlayersKeyBinding) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        const char* line;   // expected in [player2]; null: the file keeps "a = X"
        bool still_waiting;
    };
    const Case cases[] = {
        {"S binds S", {capture_key(SDLK_s, SDL_SCANCODE_S)}, "a       = S", false},
        {"Backspace unbinds", {capture_key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)}, "a       = None", false},
        {"a repeated Backspace binds Backspace",
         {capture_key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 1)}, "a       = Backspace", false},
        {"Escape leaves the binding", {capture_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, nullptr, false},
        {"releases, unknown scancodes, mouse clicks and controllers are ignored",
         {capture_key_up(SDLK_s, SDL_SCANCODE_S), capture_key(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN),
          capture_key(0, static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 3)), capture_mouse(4), capture_mouse(9),
          capture_button(42, SDL_CONTROLLER_BUTTON_A), capture_axis(42, SDL_CONTROLLER_AXIS_LEFTX, 32767)},
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->config_player = 1;
        launcher_binds_set_button(model.get(), 2, 4, SDL_SCANCODE_X);
        launcher_model_begin_capture(model.get(), 4);
        launcher_model_begin_hk_capture(model.get(), 3);  // Escape ends this one too
        launcher_model_begin_capture(model.get(), 4);
        model->hotkey_capture_active = 1;
        offer(c.events);
        EXPECT_EQ(model->capture_active != 0, c.still_waiting);
        const std::string text = kvtest::read_text(keybinds);
        const size_t section = text.find("[player2]");
        ASSERT_NE(section, std::string::npos) << text;
        const std::string line = c.line != nullptr ? c.line : "a       = X";
        EXPECT_NE(text.find(line + "\n", section), std::string::npos) << text;
        if (!c.still_waiting && c.line == nullptr) {
            EXPECT_FALSE(capturing()) << "Escape ends every capture";
        }
        launcher_model_cancel_capture(model.get());
        launcher_model_cancel_hk_capture(model.get());
    }
}

// A binding that cannot be written still ends the capture, and says so.
TEST_F(BindingCapture, AFailedWriteEndsTheCaptureWithTheStatus) {
    std::remove(keybinds.c_str());
    ASSERT_TRUE(std::filesystem::create_directory(keybinds));
    launcher_model_begin_capture(model.get(), 4);
    offer({capture_key(SDLK_s, SDL_SCANCODE_S)});
    EXPECT_EQ(model->capture_active, 0);
    EXPECT_STREQ(model->status_text, LAUNCHER_BINDS_SAVE_FAILED);
    EXPECT_STREQ(model->key_text[0][4], "S") << "the binding holds for this run";
}

TEST_F(BindingCapture, HotkeyChordsWaitForTheirKey) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        const char* line;  // in [KeyMap]; null: none written
    };
    const Case cases[] = {
        {"Ctrl alone waits", {capture_key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL)}, nullptr},
        {"Ctrl, Shift, F1",
         {capture_key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL),
          capture_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LCTRL | KMOD_LSHIFT),
          capture_key(SDLK_F1, SDL_SCANCODE_F1, KMOD_LCTRL | KMOD_LSHIFT)},
         "Reset = Ctrl+Shift+F1"},
        {"Backspace writes None", {capture_key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)}, "Reset = None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_model_begin_hk_capture(model.get(), 1);
        offer(c.events);
        EXPECT_EQ(model->hotkey_capture_active != 0, c.line == nullptr);
        if (c.line != nullptr) {
            EXPECT_NE(kvtest::read_text(config).find(std::string(c.line) + "\n"), std::string::npos)
                << kvtest::read_text(config);
        } else {
            EXPECT_FALSE(kvtest::file_exists(config));
        }
        launcher_model_cancel_hk_capture(model.get());
    }
}

// A two-slot profile (Game Boy) takes mouse buttons 1..5 (as 513..517) and
// keys in the captured slot; the GBA's one-slot keys never take a click.
// The Game Boy's own store keeps nothing yet, so only the capture's course
// is visible here.
TEST_F(BindingCapture, OnlyTwoSlotProfilesTakeMouseButtons) {
    struct Case {
        const char* name;
        const LauncherSystemProfile* profile;
        std::vector<SDL_Event> events;
        bool still_waiting;
    };
    const Case cases[] = {
        {"releases and buttons above 5 wait", &kSystemProfileGb, {capture_mouse(4, false), capture_mouse(6)}, true},
        {"mouse button 4 binds", &kSystemProfileGb, {capture_mouse(6), capture_mouse(4)}, false},
        {"Backspace clears the slot", &kSystemProfileGb, {capture_key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)}, false},
        {"the GBA ignores clicks", &kSystemProfileGba, {capture_mouse(1), capture_mouse(5)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->profile = c.profile;
        launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
        const std::string file_before = kvtest::read_text(keybinds);
        model->config_player = 0;
        launcher_model_begin_capture_slot(model.get(), 0, 1);
        offer(c.events);
        EXPECT_EQ(model->capture_active != 0, c.still_waiting);
        if (c.profile == &kSystemProfileGba) {
            EXPECT_EQ(kvtest::read_text(keybinds), file_before);
        }
        launcher_model_cancel_capture(model.get());
    }
}

class BindingCapturePad : public BindingCapture {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        pad = std::make_unique<kvtest::VirtualPad>(0x0515);
        ASSERT_TRUE(pad->attached()) << SDL_GetError();
        g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, false);
        ASSERT_EQ(g_pad_count, 1);
    }
    void TearDown() override {
        launcher_input_shutdown();
        pad.reset();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void player1_on_pad() {
        launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, pad->id(), "Test Pad",
                                  pad->guid().c_str());
        launcher_binds_refresh(model.get());
    }
    // Pumps SDL so the controller's state follows the virtual pad.
    static void settle() { SDL_GameControllerUpdate(); }

    std::unique_ptr<kvtest::VirtualPad> pad;
};

// Player 1's alternate binding of A (action 4, stored at 14 "a_alt").
TEST_F(BindingCapturePad, ControllerCapturesTakeOnlyTheirPlayersController) {
    struct Case {
        const char* name;
        bool on_pad;
        std::vector<SDL_Event> (*events)(SDL_JoystickID own);
        const char* alt_label;  // null: the label stays as it was
        bool still_waiting;
    };
    const Case cases[] = {
        {"a half-pressed trigger is ignored", true,
         [](SDL_JoystickID id) { return std::vector<SDL_Event>{capture_axis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 15000)}; },
         nullptr, true},
        {"the full trigger binds", true,
         [](SDL_JoystickID id) {
             return std::vector<SDL_Event>{capture_axis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 15000),
                                           capture_axis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767)};
         },
         "lefttrigger+", false},
        {"exactly 20000 counts", true,
         [](SDL_JoystickID id) { return std::vector<SDL_Event>{capture_axis(id, SDL_CONTROLLER_AXIS_LEFTY, -20000)}; },
         "lefty-", false},
        {"a button binds", true,
         [](SDL_JoystickID id) { return std::vector<SDL_Event>{capture_button(id, SDL_CONTROLLER_BUTTON_Y)}; }, "y",
         false},
        {"another controller, out-of-range buttons and axes, releases and keys", true,
         [](SDL_JoystickID id) {
             return std::vector<SDL_Event>{capture_button(42, SDL_CONTROLLER_BUTTON_A),
                                           capture_axis(42, SDL_CONTROLLER_AXIS_LEFTX, 32767),
                                           capture_button(id, SDL_CONTROLLER_BUTTON_MAX),
                                           capture_button(id, 200),
                                           capture_axis(id, SDL_CONTROLLER_AXIS_MAX, 32767),
                                           capture_button(id, SDL_CONTROLLER_BUTTON_A, false),
                                           capture_key(SDLK_s, SDL_SCANCODE_S),
                                           capture_mouse(1)};
         },
         nullptr, true},
        {"player 1 on the keyboard", false,
         [](SDL_JoystickID id) {
             return std::vector<SDL_Event>{capture_button(id, SDL_CONTROLLER_BUTTON_A),
                                           capture_axis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767)};
         },
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(input.c_str());
        std::remove(keybinds.c_str());
        if (c.on_pad) {
            player1_on_pad();
        } else {
            launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
        }
        launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
        const std::string before = kvtest::file_exists(input) ? kvtest::read_text(input) : "";
        const std::string label_before = model->pad_alt_text[0][4];
        model->config_player = 0;
        launcher_model_begin_capture_slot(model.get(), 4, 1);
        launcher_model_begin_pad_capture(model.get(), -1);
        ASSERT_EQ(model->capture_pad, 1);
        offer(c.events(pad->id()));
        EXPECT_EQ(model->capture_active != 0, c.still_waiting);
        if (c.on_pad) {
            EXPECT_EQ(model->pad_alt_text[0][4], c.alt_label != nullptr ? c.alt_label : label_before);
            if (c.alt_label != nullptr) {
                const std::string text = kvtest::read_text(input);
                EXPECT_NE(text.find(std::string("= ") + c.alt_label + "\n"), std::string::npos) << text;
            }
        }
        if (c.still_waiting) {
            const std::string after = kvtest::file_exists(input) ? kvtest::read_text(input) : "";
            EXPECT_EQ(after, before) << "ignored input writes nothing";
        }
        launcher_model_cancel_capture(model.get());
    }
}

TEST_F(BindingCapturePad, AssistCapturesTakeChordsButtonsAndTriggers) {
    player1_on_pad();
    struct Case {
        const char* name;
        bool hold_back;
        SDL_Event event;
        int code;  // 0: still waiting, nothing stored
    };
    const Case cases[] = {
        {"Back alone waits", false, capture_button(pad->id(), SDL_CONTROLLER_BUTTON_BACK), 0},
        {"Back held, then A", true, capture_button(pad->id(), SDL_CONTROLLER_BUTTON_A),
         1000 + (1 << SDL_CONTROLLER_BUTTON_BACK) + (1 << SDL_CONTROLLER_BUTTON_A)},
        {"the right trigger", false, capture_axis(pad->id(), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), 111},
        {"a small push waits", false, capture_axis(pad->id(), SDL_CONTROLLER_AXIS_RIGHTX, -19999), 0},
        {"B alone", false, capture_button(pad->id(), SDL_CONTROLLER_BUTTON_B), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->settings.assist_pads[1] = 0;
        pad->set_button(SDL_CONTROLLER_BUTTON_BACK, c.hold_back);
        settle();
        launcher_model_begin_assist_capture(model.get(), 1, 1);
        offer({c.event});
        const int expected = c.code == -1
                                 ? launcher_model_assist_pad_button_capture_binding(model.get(), 1,
                                                                                    SDL_CONTROLLER_BUTTON_B)
                                 : c.code;
        EXPECT_EQ(model->settings.assist_pads[1], expected);
        EXPECT_EQ(model->capture_active != 0, c.code == 0);
        launcher_model_cancel_capture(model.get());
        pad->release_all();
        settle();
    }
}

}  // namespace
