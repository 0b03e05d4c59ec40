// The netplay lobby room: one snapshot of the room per frame, the seat
// tables with their drag-and-drop reseating, kicks and swaps, and the room's
// popups. Everything shown comes from the outside netplay client.
#pragma once

#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_netplay_records.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_theme.h"

inline constexpr int kLobbySeats = 8;
inline constexpr int kLobbySpectators = 4;

// The room as the client reports it this frame.
struct LobbySnapshot {
    NetplayMember seats[kLobbySeats];
    bool seat_present[kLobbySeats];
    NetplayMember spectators[kLobbySpectators];  // by seat minus spectator_base
    bool spectator_present[kLobbySpectators];
    int room_size;        // 2..8
    int spectator_slots;  // 0..4
    int spectator_base;
    int seated;  // present seats below room_size
    int not_ready_count;
    char not_ready_names[160];
    int files_missing_count;
    char files_missing_text[256];
    int local_missing_count;
    char local_missing_names[160];
    bool local_not_ready;
    bool am_host;
    bool linked_consoles;
};

// One seat table: its member records and presence flags, the seat number of
// its first row and the prefix its rows are numbered with ("P" or "S").
struct LobbySeatView {
    const NetplayMember* members;
    const bool* present;
    int count;
    int first_seat;
    bool spectator;
    const char* prefix;
};

// Rebuilds `out` from zero from the client's answers. Members outside the
// room's seats or the spectator range are dropped.
void np_lobby_snapshot(LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks, LobbySnapshot* out);

// What dropping the member of seat `from_seat` on the row of seat `to_seat`
// does: a move, a seat or swap request, or a refusal in the status line.
// Equal seats and seats no view holds do nothing.
void np_lobby_drop(LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks, const LobbySnapshot& snap,
                   const LobbySeatView* views, int view_count, int from_seat, int to_seat);

// Whether a "NETPLAY_MEMBER_SLOT" payload of `size` bytes names a seat in
// the room; the seat into `seat`.
bool np_lobby_payload_seat(const LobbySnapshot& snap, const void* data, int size, int* seat);

void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* callbacks,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count,
                         const LobbySnapshot& snap, float line_height);

// The BIOS note of a PlayStation room and whether it is a warning; null
// without a present host among the seats.
const char* np_lobby_bios_note(const LobbySnapshot& snap, bool* warn);

// The local player's slot-1 memory card as the room reports it: -1 off the
// PlayStation profile; 0 while slot 1 is switched off, or when its card
// file was read and is not a usable (formatted) card; else 1.
int np_local_memcard_has_card(const LauncherModel* model);

// What a click on the P2 memory-card button does.
enum class LobbyCardClick { none, offer, withdraw, allow_guest_cards, refuse_guest_cards };

// The P2 memory-card button of a PlayStation room for this viewer: whether
// P2's card is in the match, its tooltip and what a click does.
struct LobbyCardButton {
    bool card_in = false;
    std::string tooltip;
    LobbyCardClick click = LobbyCardClick::none;
};
LobbyCardButton np_lobby_p2_card(const LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks,
                                 const NetplayMember& p2, bool am_host);

// The note that P2 brings their memory card to the match, or "" when the
// room does not use it (no P2, no card offered, guest cards turned off, or a
// local system without memory-card slots).
std::string np_lobby_p2_card_note(const LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks,
                                  const LobbySnapshot& snap);

// The P2 card button "##p2_memcard", 26 x 18, at the cursor.
void draw_lobby_p2_card_button(LauncherModel* model, const LauncherTheme* theme,
                               const RecompLauncherCNetplayCallbacks* callbacks, const NetplayMember& p2,
                               bool am_host);

// Forgets the seat-swap decline window and the Game ROM needed dismissal.
void np_lobby_reset_run_state();
