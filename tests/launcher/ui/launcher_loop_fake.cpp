// The scripted driver and the binding capture of the window loop, driven by
// the test: installed when the test program starts.
#include "tests/launcher/ui/launcher_loop_fake.h"

#include "launcher/ui/binding_capture.h"
#include "launcher/ui/launcher_debug.h"

namespace kvtest {

LauncherLoopDriver& launcher_loop_driver() {
    static LauncherLoopDriver driver;
    return driver;
}

}  // namespace kvtest

namespace {

void loop_fake_init() { ++kvtest::launcher_loop_driver().inits; }

void loop_fake_step(LauncherPlatform* platform, LauncherModel* model) {
    kvtest::LauncherLoopDriver& d = kvtest::launcher_loop_driver();
    ++d.frames;
    if (d.step) d.step(platform, model, d.frames);
}

bool loop_fake_step_pending(LauncherPlatform* platform) {
    kvtest::LauncherLoopDriver& d = kvtest::launcher_loop_driver();
    ++d.frames;
    return d.step_pending ? d.step_pending(platform, d.frames) : false;
}

void loop_fake_end(const LauncherModel*, int) {}
// The test acts once a frame: the loop keeps drawing as it does for a script.
bool loop_fake_active() { return true; }
void loop_fake_apply_mouse(float) {}

bool loop_fake_capture(LauncherModel*, const SDL_Event& event) {
    kvtest::launcher_loop_driver().offered.push_back(event);
    return false;
}

const LauncherDebugDriver kLoopFakeDriver{loop_fake_init, loop_fake_active,       loop_fake_apply_mouse,
                                          loop_fake_step, loop_fake_step_pending, loop_fake_end};
const bool loop_fake_installed = (set_launcher_debug_driver(&kLoopFakeDriver), set_binding_capture(loop_fake_capture), true);

}  // namespace
