// The launcher front end's entry: the window's event-and-frame loop over an
// open launcher window, the model and the theme, run on the calling thread.
// It sets up Dear ImGui, loads the pictures and resolves the fonts, then
// draws a frame per pass until the model holds an action or the window is
// closed, and tears everything down again.
//
// Two switches, read once per run:
//   LNG_SMOKE_FRAMES  a whole number n > 0: after n frames the loop ends as
//                     if the window had been closed
//   LNG_NAV_ALWAYS    starting with "1": the keyboard-navigation highlight
//                     stays visible while the mouse moves
#pragma once

#include <string>

#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_theme.h"

extern "C" {

// Runs until the user plays, relaunches or closes the window and returns the
// model's final action: 1 play, 3 relaunch, 2 closed, or 0 when the loop
// ended while a model job was still busy. The window stays open.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);

// "Dear ImGui".
const char* launcher_backend_name(void);

}  // extern "C"

// Replaces launcher_backend_run() for the whole process (a test program runs
// a scripted front end); null restores the window loop.
void set_launcher_backend_run(int (*run)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme));

// ---- The loop's state that other parts of the front end read ----------------

// The controllers found by the last poll.
inline constexpr int kLauncherMaxPads = 8;
extern LauncherGamepadInfo g_pads[kLauncherMaxPads];
extern int g_pad_count;

// A controller button has reached the interface in this run: gamepad
// navigation may be on.
extern bool s_pad_nav_armed;

// The mod option widget's key-binding capture: while option_id is non-zero
// the loop turns the next key, mouse button or (when allowed) wheel turn into
// the token ("key:<scancode>", "mouse:<n>", "wheel:up", "wheel:down"); Escape
// ends the capture with an empty token, and so does a capture whose widget
// was not drawn in the last frame, or the window losing the keyboard.
struct ModBindingCapture {
    int option_id = 0;  // the capturing widget's ImGui id; 0: idle
    int slot = 0;
    int frame = 0;      // frame of the widget's last draw
    bool wheel_allowed = false;
    std::string token;
};
extern ModBindingCapture s_mod_binding_capture;

// The controller page's automatic-mapping step; -1 when idle.
extern int s_automap_i;

// The value of LNG_SMOKE_FRAMES: a whole number (leading blanks and a sign
// allowed) as the frame limit, 0 or less none; null none. Anything else is
// reported on stderr and gives no limit; an empty value counts as unset.
int launcher_smoke_frame_limit(const char* text);

// The display ImGui lays out in where window pixels and interface units
// differ (a mouse factor other than 1 and a known logical size; otherwise
// `apply` is false and the SDL back-end's own size stands): 0 x 0 for a
// minimized window, else the logical size drawn at the UI scale.
struct LauncherDisplaySize {
    bool apply = false;
    float width = 0.0f, height = 0.0f;
    float framebuffer_scale = 1.0f;
};
LauncherDisplaySize launcher_display_size(const LauncherPlatform& platform, bool minimized);
