// The window loop's test driver: linked ahead of the core library, it takes
// the place of the scripted driver's steps (run once a frame, after the frame
// is rendered and before it is presented) and of the binding capture (which
// sees every event the loop passes on), so a test acts on the model and the
// window frame by frame and sees which events came through.
#pragma once

#include <SDL.h>

#include <functional>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"

namespace kvtest {

struct LauncherLoopDriver {
    // Once a frame with the model (no launch job, no model job), and with
    // none while a model job runs; `frame` counts from 1. A pending step
    // returns whether the script is over.
    std::function<void(LauncherPlatform*, LauncherModel*, int frame)> step;
    std::function<bool(LauncherPlatform*, int frame)> step_pending;
    int frames = 0;
    int inits = 0;
    // Every event offered to the binding capture, after the loop's own
    // handling; the capture consumes none.
    std::vector<SDL_Event> offered;
};

// Cleared for each test.
LauncherLoopDriver& launcher_loop_driver();

}  // namespace kvtest
