// The front end's loop, until the window loop is built: the user presses
// PLAY at once, so the launcher road still reaches a session.
#include "launcher/ui/launcher_backend.h"

extern "C" int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    (void)platform;
    (void)theme;
    if (model == nullptr) return LAUNCHER_ACTION_CLOSE;
    model->action = LAUNCHER_ACTION_PLAY;
    return model->action;
}
