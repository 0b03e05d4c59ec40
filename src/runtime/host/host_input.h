// The window's input tables and its game controller: keyboard bindings,
// hotkeys and assist shortcuts read from the launcher's files, the one
// controller the window drives with its button and stick bindings, the gyro
// sensors and rumble. The event pump is the only reader of the tables.
#pragma once

#include <SDL.h>

#include <string>

#include "src/platform/types.h"
#include "src/runtime/host/host_window.h"

namespace korvane {

// The window hotkeys, in table order.
enum HotkeyIndex : int {
    kHotkeyFullscreen,
    kHotkeyPause,
    kHotkeyTurbo,
    kHotkeyWindowBigger,
    kHotkeyWindowSmaller,
    kHotkeyVolumeUp,
    kHotkeyVolumeDown,
    kHotkeyDisplayPerf,
    kHotkeySolarBrighter,
    kHotkeySolarDimmer,
    kHotkeySolarLive,
    kHotkeyCount
};

// Names as config.ini [KeyMap] spells them, and the built-in defaults
// ("" for unbound).
extern const char* const kHotkeyNames[kHotkeyCount];
extern const char* const kHotkeyDefaults[kHotkeyCount];

// SDL modifier groups a hotkey can require (either side of each).
inline constexpr u16 kHotkeyCtrl = KMOD_CTRL;
inline constexpr u16 kHotkeyAlt = KMOD_ALT;
inline constexpr u16 kHotkeyShift = KMOD_SHIFT;

struct Hotkey {
    i32 keycode = 0;  // SDL keycode; 0 = unbound
    u16 modifiers = 0;
};

// The ten KEYINPUT bits in order: A, B, Select, Start, Right, Left, Up, Down, R, L.
inline constexpr int kGbaKeyCount = 10;
// Controller actions: up, down, left, right, a, b, l, r, start, select, then
// a second binding of each.
inline constexpr int kPadActionCount = 20;

// Assist shortcut keys are SDL scancodes, used only in this range.
inline constexpr bool assist_key_usable(i32 scancode) { return scancode >= 1 && scancode <= 511; }

struct HostInputState {
    // Keyboard and hotkeys (filled by fill_input_defaults, read from the
    // launcher's files by load_input_config).
    i32 key_scancodes[kGbaKeyCount] = {};  // per KEYINPUT bit; 0 = unbound
    Hotkey hotkeys[kHotkeyCount] = {};
    i32 assist_rewind_key = 0;  // scancode
    i32 assist_fast_key = 0;    // scancode
    i32 assist_rewind_pad = 0;  // assist pad code
    i32 assist_fast_pad = 0;    // assist pad code
    bool assist_tools = true;
    i32 fast_forward_multiplier = 4;  // 2..10

    // The game controller and its bindings.
    SDL_GameController* controller = nullptr;
    i32 controller_instance_id = -1;
    bool controller_gyro = false;  // its gyro was enabled by this window
    SDL_Sensor* device_gyro = nullptr;
    bool gyro_logged = false;
    i32 pad_button[kPadActionCount] = {};          // SDL controller button; -1 none
    i32 pad_axis[kPadActionCount] = {};            // SDL controller axis; -1 none
    i32 pad_axis_direction[kPadActionCount] = {};  // +1, -1, or 0 without an axis
    i32 stick_threshold = 6553;
    SDL_Haptic* haptic = nullptr;
    bool haptic_probed = false;
    std::string input_config_dir;  // where input.ini is read; empty: the program's folder
    std::string player_guid;       // the one controller to use; empty: any
};

// A hotkey text ("Ctrl+Shift+F", "Alt+Return", "Tab"): the SDL keycode in
// the low 32 bits and the modifier groups in bits 32..47. The prefixes are
// case-sensitive; the key name is SDL's, in any case. A text that names no
// key gives 0.
u64 parse_hotkey(const char* text);

// The defaults a window opens with: keyboard bindings, hotkeys, assist keys,
// pads and tools, the fast-forward multiplier and the stick threshold.
void fill_input_defaults(HostWindow::Backend& b);

// What HostWindow::load_input_config does on an open window.
void load_input_config(HostWindow::Backend& b, const char* config_dir, bool assist_tools_default,
                       int fast_forward_default, const char* settings_file, const char* keybinds_file);

// One controller binding as the store labels it: "a" is a button, "leftx-"
// the negative half of an axis; an axis needs its sign, and a label SDL does
// not know binds nothing.
struct PadBinding {
    i32 button = -1;
    i32 axis = -1;
    i32 direction = 0;
};
PadBinding pad_binding_from_label(const char* label);

// The axis magnitude at which a binding counts as pressed for a deadzone in
// percent (0..100): percent of 32767, at least 1.
i32 stick_threshold_for_deadzone(i32 percent);

// The controller's identity: SDL's GUID text of its joystick.
std::string controller_guid(SDL_GameController* controller);

// Opens the controller at a joystick index and binds it; false when it does
// not open or is not the chosen one.
bool open_game_controller(HostWindow::Backend& b, int joystick_index);
void close_game_controller(HostWindow::Backend& b);
// Opens the first game controller, from index 0 up, that opens.
bool open_first_game_controller(HostWindow::Backend& b);
// Rereads the 20 bindings and the threshold for the open controller (the
// default mapping without one).
void load_controller_bindings(HostWindow::Backend& b);

// Controllers connecting and disconnecting: an added one is opened while
// none is open; when the open one goes, the first other takes its place.
void controller_added(HostWindow::Backend& b, int joystick_index);
void controller_removed(HostWindow::Backend& b, SDL_JoystickID instance_id);

// The open controller's held buttons and sticks cleared from an active-low
// KEYINPUT word; the word as it is without an attached controller.
u16 controller_keys(const HostWindow::Backend& b, u16 keys);

// An assist pad code: 1..21 a controller button (code - 1); 100..111 an axis
// ((code - 100) / 2) past 15999, an odd code to its positive end, an even one
// to its negative end; 1000 and above a chord, down while every button of its
// mask (code - 1000, bit n button n) is held, never for an empty mask. Anything
// else, and no attached controller, is never down.
bool assist_pad_down(SDL_GameController* controller, i32 code);

// The rotation rate about z in rad/s from the device gyro, then the
// controller's gyro (whose reading wins), each zero below its noise floor.
// A sensor that cannot be read leaves `gyro_z` as it was.
void sample_gyro(HostWindow::Backend& b, float* gyro_z);

// What HostWindow::haptic_pulse does on an open window.
void haptic_pulse(HostWindow::Backend& b, int duration_ms, float strength);

// The window's controller hooks: at open, the first game controller and the
// device gyro; at close, the controller, the gyro and the haptic device.
void open_controllers(HostWindow::Backend& b);
void close_controllers(HostWindow::Backend& b);

// What the event pump reads of the keyboard: the held-key table indexed by
// scancode (with its length) and the modifier state.
const Uint8* host_keyboard_state(int* count);
SDL_Keymod host_mod_state();

struct HostKeyboardSeams {
    const Uint8* (*keyboard_state)(int* count);
    SDL_Keymod (*mod_state)();
};

// Replaces both for the whole process (a test program holds keys that SDL's
// event queue cannot); null restores SDL's. The table must outlive its
// installation.
void set_host_keyboard_seams(const HostKeyboardSeams* seams);

// The gyro sensors, a unit of their own so a test program can stand in for
// them. The machine's own first gyro sensor, opened, with its name (null
// when it has none); null when there is none.
SDL_Sensor* host_open_device_gyro(const char** name);
void host_close_device_gyro(SDL_Sensor* sensor);
bool host_read_device_gyro(SDL_Sensor* sensor, float values[3]);
// A controller's gyro: enabled when it has one and it turns on.
bool host_enable_controller_gyro(SDL_GameController* controller);
void host_disable_controller_gyro(SDL_GameController* controller);
bool host_read_controller_gyro(SDL_GameController* controller, float values[3]);

// The gyro functions above, one entry each.
struct HostGyroSensors {
    SDL_Sensor* (*open_device)(const char** name);
    void (*close_device)(SDL_Sensor* sensor);
    bool (*read_device)(SDL_Sensor* sensor, float values[3]);
    bool (*enable_controller)(SDL_GameController* controller);
    void (*disable_controller)(SDL_GameController* controller);
    bool (*read_controller)(SDL_GameController* controller, float values[3]);
};

// Replaces the gyro sensors for the whole process; null restores SDL's. The
// table must outlive its installation.
void set_host_gyro_sensors(const HostGyroSensors* sensors);

}  // namespace korvane
