// The netplay pages, modals and the player name, until they are built:
// nothing and an empty name. This program never enables netplay.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_netplay(LauncherModel*, const LauncherTheme*) { standin_record("draw_netplay"); }
void draw_lobby(LauncherModel*, const LauncherTheme*) { standin_record("draw_lobby"); }
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) { standin_record("draw_netplay_mode_page"); }
void draw_netplay_signin_page(LauncherModel*, const LauncherTheme*) { standin_record("draw_netplay_signin_page"); }
const char* np_effective_name(const LauncherModel*) { return ""; }
void np_open_name_modal(LauncherModel*) { standin_record("np_open_name_modal"); }
void draw_netplay_player_modal(LauncherModel*, const LauncherTheme*) { standin_record("draw_netplay_player_modal"); }
void draw_netplay_host_modal(LauncherModel*, const LauncherTheme*) { standin_record("draw_netplay_host_modal"); }
void draw_netplay_automatch_modal(LauncherModel*, const LauncherTheme*) {
    standin_record("draw_netplay_automatch_modal");
}
void np_save_network_settings(LauncherModel*) { standin_record("np_save_network_settings"); }
void np_connect_and_list(LauncherModel*) { standin_record("np_connect_and_list"); }
