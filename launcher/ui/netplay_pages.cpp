// The netplay lobby room, until it is built: nothing. This program never
// enables netplay.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_lobby(LauncherModel*, const LauncherTheme*) { standin_record("draw_lobby"); }
