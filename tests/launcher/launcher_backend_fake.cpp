// Linked ahead of the core library: its launcher_backend_run replaces the
// front end's.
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

extern "C" int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    ++g_backend_runs;
    if (backend_script()) return backend_script()(platform, model, theme);
    model->action = LAUNCHER_ACTION_PLAY;
    return model->action;
}
