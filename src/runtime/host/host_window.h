// The game window: one SDL window and renderer, the streaming texture each
// finished frame is uploaded into, the Dear ImGui context of the in-game menu,
// the presentation settings read from config.ini, the host audio device, and
// event servicing while the guest runs. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "src/platform/types.h"

struct RecompRuntimeUi;

namespace korvane {

struct HostOverlay;

// What the user did since the previous pump: the physical GBA keys, the
// edges of the slot keys and hotkeys, and the held inputs the runner acts
// on. Every field starts at zero except `keys` (0x3FF: nothing held).
struct HostInputSnapshot {
    bool quit = false;  // leave the session (also alone for a closed window)
    u16 keys = 0x3FF;   // KEYINPUT, active-low: A, B, Select, Start, Right, Left, Up, Down, R, L
    i32 save_slot = 0;  // 1..9: Shift+F1..F9 went down
    i32 load_slot = 0;  // 1..9: F1..F9 went down without Shift
    bool solar_brighter = false;
    bool solar_dimmer = false;
    bool solar_live = false;
    bool fast_forward = false;  // held: Turbo hotkey, assist fast key or pad input
    bool rewind_step = false;   // assist rewind held: first pump, then every 500 ms
    bool toggle_fullscreen = false;
    bool toggle_pause = false;
    bool focus_lost = false;
    bool focus_gained = false;
    bool window_bigger = false;
    bool window_smaller = false;
    bool volume_up = false;
    bool volume_down = false;
    bool display_perf = false;
    i32 mouse_dx = 0;         // x motion while the left button drags (no touch mode on)
    bool mouse_drag = false;  // the left button is held and no touch mode is on
    float gyro_z = 0.0f;      // rad/s, 0 below the sensor's noise floor
    bool entered_background = false;  // once per background period
    bool terminating = false;         // the system ends the program (`quit` too)
};

class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Whether a session may choose a window on its own.
    static bool is_available();

    // Opens the window with a view of view_width x view_height (margins
    // included; below 1 means 240 x 160) at `scale` (at least 1), titled
    // `title` ("korvane" when null). True on success and when already open;
    // a failure prints one "host_window: " line and leaves nothing allocated.
    bool open(i32 scale, i32 view_width, i32 view_height, const char* title, const char* screen_name,
              bool linear_filter, bool sharp_filter, bool resize_driven_view, bool resizable);
    // Tears everything down; safe on a closed window.
    void close();
    bool is_open() const { return open_ && backend_ != nullptr; }

    void set_title(const char* text);
    // Changes the view size; false (old texture and size kept) when closed,
    // for a size that is not positive, or when the new texture cannot be made.
    bool set_surface_size(i32 w, i32 h);
    // The drawable size (KORVANE_FORCE_DRAWABLE "WxH" fixes it per process).
    bool drawable_size(int* w, int* h);
    // 0 windowed, 1 borderless desktop fullscreen, 2 exclusive (clamped).
    void set_fullscreen(i32 mode);
    i32 fullscreen() const;
    // Windowed size factor 1..8; ignored in fullscreen.
    void adjust_scale(i32 delta);
    i32 window_scale() const;
    void set_resize_driven_view(bool on);
    void set_view_margins(u32 left, u32 right, u32 top, u32 bottom);
    void set_host_overlay(void (*hook)(HostOverlay*));
    // Attaches the settings menu (null detaches); the window does not own it.
    void set_runtime_ui(RecompRuntimeUi* ui);
    // Drawable pixels per millimetre; 96 dpi while closed.
    float px_per_mm() const;
    // Safe-area insets of the drawable in pixels (KORVANE_SAFE_INSETS); zero
    // while closed.
    void safe_insets(i32* left, i32* top, i32* right, i32* bottom) const;
    void set_presentation_anchor_top(bool on);
    void set_fps_readout(bool on);
    bool fps_readout() const;

    // Presentation settings. Getters answer the documented defaults while
    // closed. Setters apply at once and answer whether they did (false on a
    // closed window, and for an unchanged sharp filter); the window writes
    // nothing: the settings menu writes what it changes (settings_table.h).
    bool linear_filter() const;
    bool integer_scale() const;
    bool scanlines() const;
    i32 scanline_strength() const;
    bool sharp_filter() const;
    i32 screen_kind() const;
    bool lcd_grid() const;
    i32 lcd_grid_strength() const;
    bool lcd_ghosting() const;
    bool pause_unfocused() const;
    bool fast_boot() const;
    bool ambient_bars() const;

    bool set_linear_filter(bool on);
    bool set_integer_scale(bool on);
    bool set_scanlines(bool on, i32 strength);
    bool set_sharp_filter(bool on);
    bool set_lcd_grid(bool on, i32 strength);
    bool set_ambient_bars(bool on);
    void set_ambient_bars_default(bool on);
    bool set_lcd_ghosting(bool on);
    bool set_pause_unfocused(bool on);
    bool set_fast_boot(bool on);
    bool set_screen_kind(i32 kind);
    // The config.ini the window reads its own keys from (load_input_config
    // sets it too).
    void set_settings_path(const char* path);

    // Presents the RGB888 frame (rows top to bottom, no padding) at the
    // window's current view size.
    void present(const u8* rgb888);
    // Presents an RGB888 frame of the given size; 0 means the view's width or
    // height. Nothing happens on a closed window or without pixels. Throws
    // std::runtime_error "cannot allocate presentation texture" when not
    // even a 1 x 1 texture can be made.
    void present(const u8* rgb888, u32 width, u32 height);

    // Audio output. Pushes take blocks at a sound-unit rate (32768, 65536,
    // 131072 or 262144 Hz) and do nothing without a device.
    // `count` interleaved stereo frames at `rate` Hz.
    void push_audio_stereo_block(const i16* interleaved, u64 count, u32 rate);
    // `count` mono samples, played on both channels.
    void push_audio_block(const i16* samples, u64 count, u32 rate);
    // Mono samples at 65536 Hz.
    void push_audio_samples(const i16* samples, u64 count);
    // Drops queued host audio and restarts the audio path.
    void reset_audio();
    // Output volume in percent, clamped to 0..100; 100 while closed.
    void set_volume(int percent);
    int volume() const;
    // Pauses or resumes the device; enabled means the device is playing.
    void set_audio_enabled(bool on);
    bool audio_enabled() const;
    // The stored enhanced-audio choice: false (out untouched) when none is
    // stored or the window is closed.
    bool saved_audio_enhanced(bool& out) const;
    // Stores the choice and writes config.ini; true when the file was written.
    bool save_audio_enhanced(bool on);

    // Reads the keyboard bindings (`keybinds_file`, "keybinds.ini" when null
    // or empty), the hotkeys, assist shortcuts, presentation switches and the
    // chosen controller (`settings_file`, "config.ini") from `config_dir`,
    // loads the controller bindings and chooses the controller. Nothing on a
    // closed window or without a folder.
    void load_input_config(const char* config_dir, bool assist_tools_default, int fast_forward_default,
                           const char* settings_file = nullptr, const char* keybinds_file = nullptr);
    // True while closed.
    bool assist_tools_enabled() const;
    // 2..10; 4 while closed.
    int fast_forward_multiplier() const;
    // One rumble pulse at `strength` (clamped to 0..1) on the controller,
    // else on the first haptic device; nothing for a duration of 0 or less.
    void haptic_pulse(int duration_ms, float strength);

    // Drains the window's events, feeds the settings menu, the touch hub and
    // the touch pad, and samples keyboard, controller, pad, mouse and gyro.
    // Once per host-services step; never blocks. A closed window answers
    // `quit` alone.
    HostInputSnapshot pump();
    // Lets the system see the window as responsive during long work; the
    // events stay queued for the next pump.
    void service_events();
    // After a snapshot with `entered_background`: blocks until the program is
    // in the foreground again (true) or is told to quit (false). False at
    // once on a closed window.
    bool wait_for_foreground();

    // The last GPU-composed high-resolution frame as RGB24 rows; false (and
    // `rgb` empty) without a GPU compositor or a frame.
    bool readback_hd(std::vector<u8>& rgb, u32& width, u32& height);

    // Touch settings. `game_policy`: the game runs a touch input policy;
    // `claims`: the gestures it handles itself (they reach the touch hub only
    // with a policy); `default_pad` > 0 shows the pad unless a choice is
    // stored; `touch_emulation` turns mouse input into touch and the touch
    // controls on.
    void configure_touch(bool game_policy, unsigned claims, int default_pad, bool touch_emulation);
    // Loads the stored [Touch] choices and [Audio] enhanced from
    // `dir`/config.ini and saves there from now on; null does nothing.
    void set_touch_config_dir(const char* dir);
    // Whether the pad is shown: the user's choice and touch controls on.
    bool touch_pad_visible() const;
    // Stores and saves the user's choice; the pad shows only with touch
    // controls on. Keys held on the pad are released when it changes.
    void set_touch_pad_visible(bool visible);

    struct Backend;

private:
    bool open_ = false;
    std::unique_ptr<Backend> backend_;
};

// Asks the next pump of any window to open the settings menu, as a touch
// gesture would. Safe from any thread.
void host_request_settings_menu();

// The device rate the next open asks for: 8000..192000 Hz, anything else is
// ignored (48000 until set).
void host_set_audio_rate(int hz);

// The open window that haptic pulses act on; null while none is open.
extern HostWindow* g_haptic_window;

// A rumble pulse on the open window; nothing while none is open.
void host_haptic_pulse(int duration_ms, float strength);

// Replaces host_haptic_pulse() for the whole process (a test program records
// the pulses); null restores the open window's.
void set_host_haptic_pulse(void (*pulse)(int duration_ms, float strength));

// Replaces HostWindow::is_available() for the whole process (a test program
// runs as on a host without a window system); null restores the display check.
void set_host_window_available(bool (*available)());

}  // namespace korvane
