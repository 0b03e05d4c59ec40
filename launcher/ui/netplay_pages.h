// The netplay pages' calls beyond the page entry points of launcher_pages.h:
// the lobby browser's join and block-list upkeep, the mode card and the
// display-size chooser the pages share, and the clock the sign-in timers
// read.
#pragma once

#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_theme.h"

// Netplay is on and the client's interface is there.
inline bool np_live(const LauncherModel* m) {
    return m != nullptr && m->netplay_enabled != 0 && m->netplay != nullptr;
}
// A yes from a truth slot of the client's interface; no when the slot is
// missing.
inline bool np_yes(const RecompLauncherCNetplayCallbacks* t, int (*slot)(void*)) {
    return slot != nullptr && slot(t->user_data) != 0;
}

// Joins the browser's selected lobby (or opens the password prompt for a
// locked one); failures leave their text in the status line.
void np_join_selected(LauncherModel* model);
// Joins `lobby` with `password` from the first free guest UDP port of
// 7778..7809 (the client's join_lobby must exist): false, without calling
// the client, when no port is free; else true with the client's answer in
// `result`. On 0 (joined) a "lan:" lobby marks the room as run without the
// lobby server and keeps its host's address as the lobby endpoint (any
// other lobby clears both), and the room takes the lobby's size.
bool np_join_lobby(LauncherModel* model, const NetplayLobbyInfo& lobby, const char* password, int* result);
// Sends the moderation list's blocked accounts to the client once per
// connection, and again whenever the list changes.
void np_push_blocks(LauncherModel* model);
// A clickable card of the mode page, 150 high; true when clicked.
bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* description, float width,
                  bool online);
// "Your display" over the host's display sizes, shown only with more than one.
void np_display_size_chooser(LauncherModel* model);

// The seconds the sign-in timers count in; null restores the steady clock.
using NpUiClock = double (*)();
void np_set_ui_clock(NpUiClock clock);
double np_ui_now();
// Forgets what the pages keep for the run: the sign-in timers, that the
// settings file was read and what block list was last sent.
void np_reset_run_state();
// The settings file's read on the browser's first frame, and the block
// list's sent mark (what np_reset_run_state clears of the browser).
void np_browser_reset_run_state();
void np_mode_pages_reset_run_state();

// Rebuilds the advertised-address candidates from the client and picks the
// preferred one (else the current one, else the first); "Unavailable" when
// the client offers none.
void np_refresh_host_ip(LauncherModel* model);
// Whether Create Lobby may be pressed: a port text of digits 1..65535, an
// advertised address and media fit for netplay.
bool np_host_can_create(const LauncherModel* model);
// Create Lobby: checks the name and the media, finds the UDP port (online:
// the first free one of 32 from the typed port; LAN: the typed port or
// nothing) and creates the lobby. False with the problem left in the name
// error or in np_host_create_status, the modal staying open.
bool np_host_create_lobby(LauncherModel* model);
const char* np_host_create_status();
// Joins an automatch queue; a refusal leaves the client's reason in the
// status line.
void np_automatch_queue(LauncherModel* model, const char* queue_id);

// The footer's Host Lobby action: names the lobby after the player, takes
// LAN or online from the mode, refreshes the addresses and opens the modal
// (or the Player Name modal first, or only a media note in the status line).
void np_host_lobby_action(LauncherModel* model);
// The footer's Automatch action: the queue list with more than one queue,
// else the server's default queue at once.
void np_automatch_action(LauncherModel* model);

// Opens the room's popup `id` unless another popup of the room is open:
// the room's popups take turns rather than close one another each frame.
void np_open_room_popup(const char* id);

// Keeps the view on the lobby room while the client is in a lobby (the
// in_lobby slot, else the model's LAN lobby flag): into the room when a
// lobby is joined or created, back to the lobby browser when it is left.
// Only with netplay enabled and a client.
void np_lobby_follow(LauncherModel* model);
// The room left: its popups closed, the match settings to be read again
// next time, and the lobby browser shown, listing afresh.
void np_lobby_back_to_browser(LauncherModel* model);
// The lobby's game-image picker: the model's own patterns, else the
// profile's.
void lobby_pick_game_rom(LauncherModel* model);

// The MATCH SETTINGS block of the Lobby Settings popup: a guest reads the
// host's values every frame, the host its own once per visit.
void draw_lobby_match_settings(LauncherModel* model, const LauncherTheme* theme, bool am_host);
// Forgets that the host's match settings were read (entering or leaving a
// lobby).
void np_lobby_settings_reset();
// A file of another game that an installed lobby mod needs and this player
// has not chosen yet.
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    RecompLauncherCModResource resource;
};
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* model);
// The labels of the files a member still needs, from its ";"-separated
// "<package>/<feature>" items (empty items and items without "/" are
// skipped), each label once, joined by ", ".
std::string lobby_files_labels(const LauncherModel* model, const char* list);
// "Mod files needed": opens again whenever a new missing file appears (not
// when the list only shrinks), closes when none is left.
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme* theme, bool am_host);
void np_lobby_files_reset();
bool np_lobby_files_popup_open();

// "Lobby Mods": the host switches the lobby's mod features through the
// provider; a guest sees the host's set and asks the client to download what
// is missing here. Open while the room's flag is set and a provider exists.
void draw_lobby_mods_popup(LauncherModel* model, const LauncherTheme* theme, bool am_host);

// Takes a pending lobby launch into the match: the launch record into the
// live settings and the action play, or a refusal in the status line.
void np_try_launch(LauncherModel* model);
