// The binding capture, until it is built: no event completes a capture.
#include "launcher/ui/binding_capture.h"

bool try_capture(LauncherModel*, const SDL_Event&) { return false; }
