// The scripted launcher driver (LNG_SCRIPT): one command per frame, run by
// the window loop after the frame is rendered and before it is presented.
// Commands go through the same paths as a person: model functions and SDL
// events the loop drains on the next frame. Output lines start "[dbg] ".
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"

// Reads the script, once per window loop.
void launcher_debug_init();
// Whether a script with at least one command is loaded.
bool launcher_debug_active();
// While a "press:" holds the left button, tells Dear ImGui it is held at the
// pressed or moved point (window pixels over pointer_scale); called after the
// SDL back-end's frame and before ImGui::NewFrame.
void launcher_debug_apply_mouse(float pointer_scale);
// One step with the model; sets the model's action to 2 when the script ends.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// One step of the commands that need no model, while a job runs; true when
// the script has ended and the launcher is to close.
bool launcher_debug_step_pending(LauncherPlatform* platform);
// When a script ran: prints the action the window loop ends with and the
// mod message, so a scripted run shows why it played or closed.
void launcher_debug_end(const LauncherModel* model, int action);

// The six entries above, one each: a test program installs its own to drive
// the window loop itself; null restores the script's. The table must outlive
// its installation.
struct LauncherDebugDriver {
    void (*init)();
    bool (*active)();
    void (*apply_mouse)(float pointer_scale);
    void (*step)(LauncherPlatform* platform, LauncherModel* model);
    bool (*step_pending)(LauncherPlatform* platform);
    void (*end)(const LauncherModel* model, int action);
};
void set_launcher_debug_driver(const LauncherDebugDriver* driver);

// Runs the next command (model may be null); true when the script is over.
bool launcher_debug_step_impl(LauncherPlatform* platform, LauncherModel* model);
// Writes the current GL read buffer, width x height, as an upright RGB PNG.
bool launcher_capture_png(const char* path, int width, int height);
