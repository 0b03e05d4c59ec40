// Linked ahead of the core library: the scripted driver and the binding
// capture of the window loop, driven by the test.
#include "tests/launcher/ui/launcher_loop_fake.h"

#include "launcher/ui/binding_capture.h"
#include "launcher/ui/launcher_debug.h"

namespace kvtest {

LauncherLoopDriver& launcher_loop_driver() {
    static LauncherLoopDriver driver;
    return driver;
}

}  // namespace kvtest

void launcher_debug_init() { ++kvtest::launcher_loop_driver().inits; }

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
    kvtest::LauncherLoopDriver& d = kvtest::launcher_loop_driver();
    ++d.frames;
    if (d.step) d.step(platform, model, d.frames);
}

bool launcher_debug_step_pending(LauncherPlatform* platform) {
    kvtest::LauncherLoopDriver& d = kvtest::launcher_loop_driver();
    ++d.frames;
    return d.step_pending ? d.step_pending(platform, d.frames) : false;
}

void launcher_debug_end(const LauncherModel*, int) {}
// The test acts once a frame: the loop keeps drawing as it does for a script.
bool launcher_debug_active() { return true; }
void launcher_debug_apply_mouse(float) {}

bool try_capture(LauncherModel*, const SDL_Event& event) {
    kvtest::launcher_loop_driver().offered.push_back(event);
    return false;
}
