// A scripted front end in place of the window loop, installed when the test
// program starts.
#include "tests/launcher/launcher_backend_fake.h"

#include <utility>

#include "launcher/ui/launcher_backend.h"

namespace {

kvtest::LauncherBackendScript& backend_script() {
    static kvtest::LauncherBackendScript script;
    return script;
}
int g_backend_runs = 0;

}  // namespace

namespace kvtest {

void set_launcher_backend_script(LauncherBackendScript script) {
    backend_script() = std::move(script);
    g_backend_runs = 0;
}

int launcher_backend_runs() { return g_backend_runs; }

}  // namespace kvtest

namespace {

int scripted_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    ++g_backend_runs;
    if (backend_script()) return backend_script()(platform, model, theme);
    model->action = LAUNCHER_ACTION_PLAY;
    return model->action;
}

const bool scripted_backend_installed = (set_launcher_backend_run(scripted_backend_run), true);

}  // namespace
