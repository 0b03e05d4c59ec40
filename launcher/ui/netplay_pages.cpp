// The netplay lobby room, the Host Lobby and Automatch modals and the
// lobby launch, until they are built: nothing. This program never enables
// netplay.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_lobby(LauncherModel*, const LauncherTheme*) { standin_record("draw_lobby"); }
void draw_netplay_host_modal(LauncherModel*, const LauncherTheme*) { standin_record("draw_netplay_host_modal"); }
void draw_netplay_automatch_modal(LauncherModel*, const LauncherTheme*) {
    standin_record("draw_netplay_automatch_modal");
}
void np_refresh_host_ip(LauncherModel*) { standin_record("np_refresh_host_ip"); }
void np_try_launch(LauncherModel*) { standin_record("np_try_launch"); }
