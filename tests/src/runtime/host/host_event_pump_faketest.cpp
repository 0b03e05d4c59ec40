// The event pump under SDL's dummy video driver: events pushed into SDL's
// queue, keys held through the keyboard stand-in and time through the
// presentation's tick clock; what the snapshot, the settings menu, the touch
// hub and the touch pad make of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/touch_hub.h"
#include "tests/src/runtime/host/input_fakes.h"
#include "tests/src/runtime/host/keyboard_control.h"
#include "tests/src/runtime/host/menu_host.h"
#include "tests/src/runtime/host/present_seams_control.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostInputSnapshot;
using korvane::HostWindow;
using korvane::TouchHub;
using kvtest::VirtualPad;

using kvtest::kNothing;
using kvtest::pressed;

// The hotkey and slot flags of a snapshot, in one text for comparisons.
std::string edges(const HostInputSnapshot& s) {
    std::string out;
    const auto add = [&out](bool on, const char* name) {
        if (on) out += std::string(out.empty() ? "" : " ") + name;
    };
    if (s.save_slot) out += "save" + std::to_string(s.save_slot);
    if (s.load_slot) out += std::string(out.empty() ? "" : " ") + "load" + std::to_string(s.load_slot);
    add(s.toggle_fullscreen, "fullscreen");
    add(s.toggle_pause, "pause");
    add(s.window_bigger, "bigger");
    add(s.window_smaller, "smaller");
    add(s.volume_up, "volume_up");
    add(s.volume_down, "volume_down");
    add(s.display_perf, "perf");
    add(s.solar_brighter, "brighter");
    add(s.solar_dimmer, "dimmer");
    add(s.solar_live, "live");
    add(s.quit, "quit");
    add(s.terminating, "terminating");
    add(s.focus_lost, "focus_lost");
    add(s.focus_gained, "focus_gained");
    add(s.entered_background, "background");
    return out;
}

class EventPump : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        // The dummy window never has focus, and SDL ignores pad presses
        // without it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        for (const char* name : {"KORVANE_TOUCH_CONTROLS", "KORVANE_SAFE_INSETS", "KORVANE_UI_FAMILY"}) {
            korvane::platform::env_unset(name);
        }
        korvane::platform::env_set("KORVANE_TOUCH_DPI", "254");  // 10 drawable pixels per millimetre
        kvtest::reset_present_seams();
        kvtest::present_seams().ticks_ms = 10000;
        kvtest::g_fake_keyboard = {};
        kvtest::g_fake_keyboard.active = true;
        kvtest::g_fake_gyro = {};
        TouchHub::instance().reset_for_tests();
    }
    void TearDown() override {
        window.close();
        if (ui != nullptr) recomp_runtime_ui_destroy(ui);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        korvane::platform::env_unset("KORVANE_TOUCH_DPI");
        kvtest::reset_present_seams();
        kvtest::g_fake_keyboard = {};
        TouchHub::instance().reset_for_tests();
    }

    // A 960 x 640 window with its layout laid by one present, and nothing
    // left in the queue.
    void open() {
        ASSERT_TRUE(window.open(4, 240, 160, "pump", nullptr, false, false, false, false));
        window.present(std::vector<u8>(240 * 160 * 3).data());
        window.pump();
    }

    void attach_menu() {
        static const RecompRuntimeUiItem items[] = {
            {"a.one", "Video", "One", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
            {"a.two", "Video", "Two", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
            {"a.three", "Video", "Three", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
            {"a.four", "Video", "Four", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
            {"a.five", "Video", "Five", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
            {"a.six", "Video", "Six", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        };
        spec = host.spec(items, std::size(items));
        ui = recomp_runtime_ui_create(&spec);
        ASSERT_NE(ui, nullptr);
        window.set_runtime_ui(ui);
    }
    // The open menu's selected row inside its one section.
    void open_menu_on_items() {
        recomp_runtime_ui_open(ui);
        if (recomp_runtime_ui_view_row_count(ui) < 6) recomp_runtime_ui_open_section(ui, "Video");
        ASSERT_EQ(recomp_runtime_ui_view_row_count(ui), 6u);
    }
    size_t row() { return recomp_runtime_ui_view_selected_row(ui); }

    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static void push_type(Uint32 type) {
        SDL_Event e{};
        e.type = type;
        push(e);
    }
    static void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool down = true, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        push(e);
    }
    static void window_event(Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = SDL_GetWindowID(kvtest::only_window());
        push(e);
    }
    // A finger at drawable pixel (x, y) of the 960 x 640 window.
    static void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 960.0f;
        e.tfinger.y = y / 640.0f;
        push(e);
    }
    // A right click of the mouse at window point (x, y).
    static void right_click(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.which = 0;
        e.button.button = SDL_BUTTON_RIGHT;
        e.button.state = SDL_PRESSED;
        e.button.x = x;
        e.button.y = y;
        push(e);
    }
    static void pad_button(SDL_JoystickID which, SDL_GameControllerButton button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = which;
        e.cbutton.button = static_cast<Uint8>(button);
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    }
    static void pad_axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = -1;
        e.caxis.axis = static_cast<Uint8>(axis);
        e.caxis.value = value;
        push(e);
    }
    static void at(u32 ticks) { kvtest::present_seams().ticks_ms = ticks; }

    HostWindow window;
    menu_test::MenuHost host;
    RecompRuntimeUiSpec spec{};
    RecompRuntimeUi* ui = nullptr;
    kvtest::TempDir dir;
};

TEST_F(EventPump, ClosedWindowAnswersQuitAlone) {
    const HostInputSnapshot s = window.pump();
    EXPECT_EQ(edges(s), "quit");
    EXPECT_EQ(s.keys, kNothing);
    EXPECT_FALSE(window.wait_for_foreground());
    window.service_events();  // nothing to keep alive
}

TEST_F(EventPump, SlotKeysAndHotkeysFireOnTheirModifiersOnly) {
    kvtest::write_text(dir.file("config.ini"), "[KeyMap]\nVolumeUp=F10\nSolarLive=F10\nWindowBigger=Ctrl+F11\n");
    open();
    window.load_input_config(dir.path().c_str(), true, 4);
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        Uint8 repeat;
        const char* expected;
    };
    const Case cases[] = {
        {SDLK_F3, KMOD_LSHIFT, 0, "save3"},
        {SDLK_F3, KMOD_NONE, 0, "load3"},
        {SDLK_F3, KMOD_LCTRL, 0, "load3"},
        {SDLK_F9, KMOD_RSHIFT | KMOD_LALT, 0, "save9"},
        {SDLK_F10, KMOD_NONE, 0, "volume_up live"},  // one key, two hotkeys
        {SDLK_F10, KMOD_NONE, 1, ""},                // a repeat is no edge
        {SDLK_F11, KMOD_NONE, 0, ""},
        {SDLK_F11, KMOD_RCTRL, 0, "bigger"},
        {SDLK_F12, KMOD_LSHIFT, 0, ""},
        {SDLK_p, KMOD_LSHIFT, 0, "pause"},
        {SDLK_p, KMOD_RSHIFT | KMOD_CAPS | KMOD_GUI, 0, "pause"},  // lock and GUI keys do not count
        {SDLK_p, KMOD_LCTRL | KMOD_LSHIFT, 0, ""},
        {SDLK_p, KMOD_NONE, 0, ""},
        {SDLK_RETURN, KMOD_RALT, 0, "fullscreen"},
        {SDLK_f, KMOD_NONE, 0, "perf"},
        {SDLK_TAB, KMOD_NONE, 0, ""},  // Turbo is held state, not an edge
        {SDLK_ESCAPE, KMOD_NONE, 0, "quit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetKeyName(c.sym)) + " mod " + std::to_string(c.mod));
        key(c.sym, c.mod, true, c.repeat);
        EXPECT_EQ(edges(window.pump()), c.expected);
    }
}

TEST_F(EventPump, LifecycleEventsAndOneBackgroundReportPerPeriod) {
    open();
    struct Case {
        std::vector<Uint32> types;
        Uint8 window_event;
        const char* expected;
    };
    const Case cases[] = {
        {{SDL_QUIT}, 0, "quit"},
        {{SDL_APP_TERMINATING}, 0, "quit terminating"},
        {{SDL_WINDOWEVENT}, SDL_WINDOWEVENT_CLOSE, "quit"},
        {{SDL_WINDOWEVENT}, SDL_WINDOWEVENT_FOCUS_LOST, "focus_lost"},
        {{SDL_WINDOWEVENT}, SDL_WINDOWEVENT_FOCUS_GAINED, "focus_gained"},
        {{SDL_WINDOWEVENT}, SDL_WINDOWEVENT_MOVED, ""},
        {{SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND}, 0, "background"},
        {{SDL_APP_DIDENTERBACKGROUND}, 0, ""},  // the same period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for (Uint32 type : c.types) type == SDL_WINDOWEVENT ? window_event(c.window_event) : push_type(type);
        EXPECT_EQ(edges(window.pump()), c.expected);
    }

    // Back in the foreground, the next period is reported again.
    push_type(SDL_MOUSEMOTION);
    push_type(SDL_APP_DIDENTERFOREGROUND);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(window.wait_for_foreground());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("host_window: background \xe2\x80\x94 emulation suspended\n"), std::string::npos) << log;
    EXPECT_NE(log.find("host_window: session_health (background) frames=1 "), std::string::npos) << log;
    EXPECT_NE(log.find("host_window: foreground \xe2\x80\x94 emulation resumed\n"), std::string::npos) << log;
    push_type(SDL_APP_DIDENTERBACKGROUND);
    EXPECT_EQ(edges(window.pump()), "background");

    for (Uint32 end : {Uint32{SDL_QUIT}, Uint32{SDL_APP_TERMINATING}}) {
        push_type(end);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(window.wait_for_foreground());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("host_window: terminated while suspended\n"),
                  std::string::npos);
    }
}

TEST_F(EventPump, HeldKeysTurboAndRewindCadence) {
    open();
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_X);     // A
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_DOWN);  // Down
    EXPECT_EQ(window.pump().keys, pressed(0) & pressed(7));
    kvtest::g_fake_keyboard = {};
    kvtest::g_fake_keyboard.active = true;

    // Turbo ("Tab") counts only with exactly its modifiers; the assist fast key always.
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_TAB);
    EXPECT_TRUE(window.pump().fast_forward);
    kvtest::g_fake_keyboard.set_mods(KMOD_LSHIFT);
    EXPECT_FALSE(window.pump().fast_forward);
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_TAB, false);
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_2);
    EXPECT_TRUE(window.pump().fast_forward);
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_2, false);
    EXPECT_FALSE(window.pump().fast_forward);

    // The assist rewind key held 1.2 s: a step at once, then every 500 ms.
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_1);
    std::vector<u32> steps;
    for (u32 t = 0; t <= 1200; t += 100) {
        at(20000 + t);
        if (window.pump().rewind_step) steps.push_back(t);
    }
    EXPECT_EQ(steps, (std::vector<u32>{0, 500, 1000}));
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_1, false);
    at(21300);
    EXPECT_FALSE(window.pump().rewind_step);
    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_1);
    at(21350);
    EXPECT_TRUE(window.pump().rewind_step) << "a new hold steps at once";
}

TEST_F(EventPump, OpenMenuTakesTheKeysAndNavigatesWithRepeat) {
    open();
    attach_menu();
    key(SDLK_ESCAPE);
    HostInputSnapshot s = window.pump();
    EXPECT_FALSE(s.quit) << "Escape opens an attached menu";
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui));
    open_menu_on_items();

    kvtest::g_fake_keyboard.hold(SDL_SCANCODE_X);
    EXPECT_EQ(window.pump().keys, kNothing) << "the game sees nothing while the menu is open";

    const size_t first = row();
    key(SDLK_DOWN);
    key(SDLK_DOWN, KMOD_NONE, false);
    window.pump();
    EXPECT_EQ(row(), first + 1);

    // A held D-pad direction repeats after 380 ms, then every 90 ms.
    at(30000);
    pad_button(-1, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    window.pump();
    const size_t pressed_row = row();
    EXPECT_EQ(pressed_row, first + 2);
    struct Step {
        u32 t;
        size_t moved;
    };
    for (const Step& step : {Step{379, 0}, Step{380, 1}, Step{400, 1}, Step{469, 1}, Step{470, 2}}) {
        at(30000 + step.t);
        window.pump();
        EXPECT_EQ(row() - pressed_row, step.moved) << "at " << step.t << " ms";
    }
    pad_button(-1, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    at(31000);
    window.pump();
    EXPECT_EQ(row() - pressed_row, 2u) << "released: no more repeats";

    // The stick counts past 16000 only.
    pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -16000);
    window.pump();
    EXPECT_EQ(row() - pressed_row, 2u);
    pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -16001);
    window.pump();
    EXPECT_EQ(row() - pressed_row, 1u);
    pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 0);

    key(SDLK_ESCAPE);
    window.pump();
    EXPECT_FALSE(recomp_runtime_ui_is_open(ui));
    EXPECT_EQ(window.pump().keys, pressed(0));
}

TEST_F(EventPump, StartAndBackToggleTheMenuAndStayReleasedUntilBothAreUp) {
    VirtualPad pad(0x0651);
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    open();
    attach_menu();
    // SDL's virtual joystick changes the state the pump samples; the events
    // a real pad sends with it are pushed by hand.
    const auto button = [&pad](SDL_GameControllerButton b, bool down) {
        pad.set_button(b, down);
        pad_button(pad.id(), b, down);
    };
    const auto release_all = [&] {
        button(SDL_CONTROLLER_BUTTON_START, false);
        button(SDL_CONTROLLER_BUTTON_BACK, false);
        button(SDL_CONTROLLER_BUTTON_A, false);
    };
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(window.pump().keys, kNothing);
    ASSERT_TRUE(recomp_runtime_ui_is_open(ui));
    release_all();
    window.pump();
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui)) << "letting go of the chord keeps the menu";

    button(SDL_CONTROLLER_BUTTON_START, true);
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_EQ(window.pump().keys, kNothing);
    EXPECT_FALSE(recomp_runtime_ui_is_open(ui));
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(window.pump().keys, pressed(0)) << "Start stays released while the chord is let go";
    release_all();
    window.pump();
    button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(window.pump().keys, pressed(3)) << "a fresh Start reaches the game";
    EXPECT_FALSE(recomp_runtime_ui_is_open(ui));
}

// While the menu edits text it keeps keys, text and mouse to itself; the
// program can still be closed, terminated or sent to the background.
TEST_F(EventPump, TextEditingKeepsInputButNotLifecycleEvents) {
    open();
    attach_menu();
    open_menu_on_items();
    ui->text_editing = 1;
    ASSERT_TRUE(recomp_runtime_ui_wants_text_input(ui));
    const size_t first = row();
    key(SDLK_DOWN);
    key(SDLK_ESCAPE);
    push_type(SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(edges(window.pump()), "");
    EXPECT_EQ(row(), first);
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui));

    window_event(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(edges(window.pump()), "quit");
    push_type(SDL_APP_TERMINATING);
    push_type(SDL_APP_DIDENTERBACKGROUND);
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(edges(window.pump()), "quit terminating focus_lost background");
}

// With a menu attached but closed, navigation keys act as on a window
// without one.
TEST_F(EventPump, ClosedMenuLetsNavigationKeysReachHotkeysAndGestures) {
    open();
    window.configure_touch(false, 0, 0, true);
    attach_menu();
    key(SDLK_RETURN, KMOD_LALT);
    EXPECT_EQ(edges(window.pump()), "fullscreen");
    TouchHub::instance().drain(1, korvane::touch_clock_ms());
    key(SDLK_BACKSPACE);
    window.pump();
    const auto batch = TouchHub::instance().drain(2, korvane::touch_clock_ms());
    ASSERT_EQ(batch.gestures.size(), 1u);
    EXPECT_EQ(batch.gestures[0].kind, korvane::GestureKind::back);
    EXPECT_EQ(batch.gestures[0].fingers, 1);
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui)) << "an unclaimed back gesture opens the menu";
}

TEST_F(EventPump, FingersThatOpenedTheMenuClickNothingUntilQuietFor250ms) {
    open();
    window.configure_touch(false, 0, 0, true);
    attach_menu();
    for (int f = 1; f <= 3; ++f) finger(SDL_FINGERDOWN, f, 100.0f * f, 100);
    window.pump();
    korvane::host_request_settings_menu();
    window.pump();
    ASSERT_TRUE(recomp_runtime_ui_is_open(ui));
    recomp_runtime_ui_close(ui);
    TouchHub::instance().drain(1, korvane::touch_clock_ms());

    at(40000);
    for (int f = 1; f <= 3; ++f) {
        finger(SDL_FINGERMOTION, f, 100.0f * f, 200);
        finger(SDL_FINGERUP, f, 100.0f * f, 200);
    }
    right_click(300, 300);
    window.pump();
    at(40249);
    right_click(300, 300);
    window.pump();
    auto batch = TouchHub::instance().drain(2, korvane::touch_clock_ms());
    EXPECT_TRUE(batch.events.empty());
    EXPECT_TRUE(batch.gestures.empty());
    at(40250);
    finger(SDL_FINGERDOWN, 8, 300, 300);
    right_click(300, 300);
    window.pump();
    batch = TouchHub::instance().drain(3, korvane::touch_clock_ms());
    ASSERT_EQ(batch.events.size(), 1u);
    ASSERT_EQ(batch.gestures.size(), 1u);
    EXPECT_EQ(batch.gestures[0].kind, korvane::GestureKind::two_finger_tap);
    EXPECT_EQ(batch.events[0].pointer, 8);
    EXPECT_FLOAT_EQ(batch.events[0].dx, 300.0f);
    EXPECT_FLOAT_EQ(batch.events[0].vx, 75.0f);  // the picture fills the 960 x 640 window
    EXPECT_TRUE(batch.events[0].in_view);
}

TEST_F(EventPump, ToggleTapShowsThePadAndADragMovesIt) {
    // The toggle sits centred: 80 x 57.6 px around (480, 320), grown by 20 px.
    kvtest::write_text(dir.file("config.ini"), "[Touch]\ntoggle_x=0.5\ntoggle_y=0.5\n");
    open();
    window.configure_touch(true, 0, 0, true);
    window.set_touch_config_dir(dir.path().c_str());
    ASSERT_FALSE(window.touch_pad_visible());

    struct Case {
        float down_x, down_y, up_x, up_y;
        bool toggles;
    };
    const Case cases[] = {
        {480, 320, 504, 320, true},   // moved 2.4 mm
        {535, 365, 539, 367, true},   // in the grown edge, up just inside it
        {430, 320, 410, 320, false},  // up 2 mm outside the grown rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down_x);
        const bool before = window.touch_pad_visible();
        finger(SDL_FINGERDOWN, 1, c.down_x, c.down_y);
        finger(SDL_FINGERUP, 1, c.up_x, c.up_y);
        window.pump();
        EXPECT_EQ(window.touch_pad_visible(), c.toggles ? !before : before);
    }
    EXPECT_TRUE(TouchHub::instance().drain(1, korvane::touch_clock_ms()).events.empty()) << "toggle touches stay home";

    const bool shown = window.touch_pad_visible();
    finger(SDL_FINGERDOWN, 2, 490, 330);
    finger(SDL_FINGERMOTION, 2, 516, 330);  // 2.6 mm: now a drag
    finger(SDL_FINGERUP, 2, 730, 490);
    window.pump();
    EXPECT_EQ(window.touch_pad_visible(), shown);
    const std::string ini = kvtest::read_text(dir.file("config.ini"));
    EXPECT_NE(ini.find("toggle_x = 0.75\n"), std::string::npos) << ini;  // (730 - 10) / 960
    EXPECT_NE(ini.find("toggle_y = 0.75\n"), std::string::npos) << ini;  // (490 - 10) / 640
}

TEST_F(EventPump, TheEleventhFingerIsIgnored) {
    open();
    window.configure_touch(false, 0, 0, true);
    for (int f = 1; f <= 11; ++f) finger(SDL_FINGERDOWN, f, 40.0f * f, 100);
    finger(SDL_FINGERMOTION, 11, 500, 100);
    finger(SDL_FINGERUP, 11, 500, 100);
    finger(SDL_FINGERUP, 1, 40, 100);
    finger(SDL_FINGERDOWN, 12, 600, 100);
    window.pump();
    std::vector<std::string> seen;
    for (const auto& e : TouchHub::instance().drain(1, korvane::touch_clock_ms()).events) {
        seen.push_back(std::to_string(e.pointer) + korvane::touch_phase_name(e.phase));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1down", "2down", "3down", "4down", "5down", "6down", "7down", "8down",
                                              "9down", "10down", "1up", "12down"}));
}

TEST_F(EventPump, GyroBelowItsNoiseFloorReadsZero) {
    struct Case {
        bool device;
        float device_z;
        bool controller;
        float controller_z;
        float expected;
    };
    const Case cases[] = {
        {true, 0.02f, false, 0, 0.0f},
        {true, 0.03f, false, 0, 0.03f},
        {true, -0.03f, false, 0, -0.03f},
        {true, 0.5f, true, 0.03f, 0.0f},  // the controller's reading replaces the device's
        {true, 0.5f, true, 0.04f, 0.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        kvtest::g_fake_gyro = {};
        kvtest::g_fake_gyro.device_present = c.device;
        kvtest::g_fake_gyro.device_z = c.device_z;
        kvtest::g_fake_gyro.controller_has_gyro = c.controller;
        kvtest::g_fake_gyro.controller_z = c.controller_z;
        std::optional<VirtualPad> pad;
        if (c.controller) pad.emplace(0x0652);
        testing::internal::CaptureStderr();
        open();
        EXPECT_FLOAT_EQ(window.pump().gyro_z, c.expected);
        window.close();
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
