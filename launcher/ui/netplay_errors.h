// The netplay client's error codes as texts for the user: the status line
// shared by the lobby browser and the lobby room, and the name errors of the
// Player Name and Host Lobby modals.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_netplay_table.h"

// Takes the client's pending error code (`last_error`), if any, and turns it
// into its text once: looked up exactly, in a fixed order; an unknown code
// reads "Lobby error: <code>". Then asks the client to forget it
// (`clear_error`). Nothing happens without a model, the slot or a code.
void np_ingest_last_error(LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks);

// Writes `text` (null: "") into the status line, cut to fit on a UTF-8
// character boundary.
void np_set_status(LauncherModel* model, const char* text);
