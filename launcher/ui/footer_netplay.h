// The footers of the netplay screens: the lobby browser's (Host Lobby,
// Network Settings, Refresh, and Join Direct or Automatch; one Actions menu
// when the window is narrow) and the lobby room's (Leave Lobby, the room's
// Settings and Mods popups, and the host's PLAY or the guest's wait).
#pragma once

#include "imgui.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/netplay_lobby.h"

// Why the host's PLAY cannot start the match yet, the first rule that
// applies.
enum class LobbyPlayBlock {
    None,
    NoOpponent,     // fewer than two players seated
    NoGame,         // the host has no verified copy of the game
    LocalFiles,     // the host has files of the lobby's mods to choose
    NotReady,       // a player has no game, or misses the lobby's mods
    FilesMissing,   // a player has files of the lobby's mods to choose
};
LobbyPlayBlock lobby_play_block(const LobbySnapshot& snap);
// The English tooltip of a block; "" for None.
const char* lobby_play_block_text(LobbyPlayBlock block);

// The highest latency in milliseconds the room's other members report
// (seated players and spectators; unknown latencies left out), 0 for none.
int np_lobby_highest_ping(const LobbySnapshot& snap);
// The frame delay a match starts with when the host did not set it by
// hand: with input prediction a step table over the ping, without it enough
// frames to cover the ping plus a jitter pad, at most 20.
int np_auto_input_delay(int highest_ping_ms, bool prediction);
// The prediction window that goes with a delay: four frames past it, at
// most 16.
int np_auto_input_prediction(int delay);

// The host's start: the rollback switch, the frame delay (and with
// rollback, unless set by hand, the prediction) handed to the client, then
// the client's start. A refusal leaves its text in the status line; a
// start whose launch is already settled is taken into the match at once.
// True when the client started.
bool np_lobby_start(LauncherModel* model, const LobbySnapshot& snap);

// The two footers, their button row `row_top` high on the screen and
// starting at `origin.x`, `width` wide.
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, ImVec2 origin, float width, float row_top);
void draw_netplay_footer(LauncherModel* model, const LauncherTheme& theme, ImVec2 origin, float width,
                         float row_top);
