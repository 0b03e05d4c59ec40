// The binding capture: while the model waits for a key or controller input
// to bind, the window loop offers it every event first.
#pragma once

#include <SDL.h>

#include "launcher/core/launcher_model.h"

// True when the event completed or advanced the capture and is consumed.
bool try_capture(LauncherModel* model, const SDL_Event& event);

// Replaces try_capture() for the whole process (a test program watches the
// events offered); null restores the model's capture.
void set_binding_capture(bool (*capture)(LauncherModel* model, const SDL_Event& event));
