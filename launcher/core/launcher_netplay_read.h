/* Reading what an outside netplay client answers. Everything a client
 * returns is outside input: each reader zeroes the record (or buffer), calls
 * the slot when the table has it, then forces a NUL into the last byte of
 * every text field, so a field the client filled to its width still ends
 * inside the record. A reader answers the slot's result, or 0 without a
 * table or slot (the record then stays zero). Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_READ_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_READ_H

#include "launcher/core/launcher_netplay_table.h"

#ifdef __cplusplus
extern "C" {
#endif

int np_read_lobby(const RecompLauncherCNetplayCallbacks* table, int index, NetplayLobbyInfo* out);
int np_read_online_player(const RecompLauncherCNetplayCallbacks* table, int index, NetplayOnlinePlayer* out);
int np_read_member(const RecompLauncherCNetplayCallbacks* table, int index, NetplayMember* out);
int np_read_lobby_chat(const RecompLauncherCNetplayCallbacks* table, int index, NetplayChatLine* out);
int np_read_server_chat(const RecompLauncherCNetplayCallbacks* table, int index, NetplayChatLine* out);
int np_read_lobby_mod(const RecompLauncherCNetplayCallbacks* table, int index, NetplayLobbyMod* out);
int np_read_queue(const RecompLauncherCNetplayCallbacks* table, int index, NetplayQueue* out);
int np_read_opponent(const RecompLauncherCNetplayCallbacks* table, NetplayOpponent* out);
/* An address candidate: the address and its label each cut at their last
 * byte. */
int np_read_host_address(const RecompLauncherCNetplayCallbacks* table, int index, NetplayHostAddress* out);
/* The settled match: non-zero only when `launch_take` answers non-zero and
 * the record's first word marks it valid; otherwise the record is zero. */
int np_read_launch(const RecompLauncherCNetplayCallbacks* table, NetplayLaunchRecord* out);

/* The slots that write a text into the caller's buffer (`local_address`,
 * `public_address`, `transfer_error`, `match_relay_text`): the buffer is
 * zeroed, handed over with its size and terminated at its last byte. A null
 * buffer or a size below 1 calls nothing. */
int np_read_local_address(const RecompLauncherCNetplayCallbacks* table, char* buffer, int size);
int np_read_public_address(const RecompLauncherCNetplayCallbacks* table, char* buffer, int size);
int np_read_transfer_error(const RecompLauncherCNetplayCallbacks* table, char* buffer, int size);
int np_read_match_relay_text(const RecompLauncherCNetplayCallbacks* table, char* buffer, int size);
/* A pending seat swap: the asker's name into `name` (terminated the same
 * way) and the seat asked from into `from_seat` (-1 when there is none). */
int np_read_incoming_swap(const RecompLauncherCNetplayCallbacks* table, char* name, int size, int* from_seat);

/* A text result as it may be read: "" for null. */
const char* np_text(const char* text);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
