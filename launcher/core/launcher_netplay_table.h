/* The table of an outside netplay client (lobby, relay and sign-in services)
 * that a netplay-capable host hands to the launcher: `user_data`, then 124
 * function slots in a fixed order, each taking `user_data` first. Any slot
 * may be null, meaning "not available": every caller tests it first. Texts
 * are NUL-terminated UTF-8; a text result may be null (read as "") and stays
 * owned by the client, so it is read at once. An "int" used as a truth value
 * is non-zero for yes. The records the get slots fill are in
 * launcher_netplay_records.h; read them through launcher_netplay_read.h.
 *
 * A slot the launcher never calls keeps its place as reserved_<index>, so
 * the later slots keep their positions. This program hands the launcher no
 * table. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_TABLE_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_TABLE_H

#include <assert.h>
#include <stddef.h>

#include "launcher/core/launcher_netplay_records.h"
#include "launcher/core/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A slot the launcher does not call. */
typedef void (*RecompLauncherCNetplaySlot)(void);

/* The client is built apart from the launcher, so both sides agree on a slot only by its position.
   A new slot can go only after the last one; inserting, removing or reordering earlier makes the
   launcher call the wrong function. Only the struct tag is completed here, while the checks below
   use the bare name, so C needs its typedef from an included header. */
struct RecompLauncherCNetplayCallbacks {
    /* Takes the first pointer-sized place, which is why slot numbers start at 1 and equal the
       slot's distance from the start in pointers. It is opaque to the launcher, which passes it
       back as the first argument of each slot call. */
    void* user_data;

    /* Connection and lobby list. */
    const char* (*server_url)(void* user);                                       /* 1 */
    void (*set_server_url)(void* user, const char* url);                         /* 2 */
    /* Returns nothing, so a caller learns how the attempt went by asking is_connected (4) and
       is_connecting (45) afterwards. */
    void (*connect)(void* user);                                                 /* 3 */
    int (*is_connected)(void* user);                                             /* 4 */
    /* Has no result; it gives the client a regular turn on the launcher's frame, so a caller that
       stops its frames also stops these turns. */
    void (*poll)(void* user);                                                    /* 5: every frame */
    void (*set_player_name)(void* user, const char* name);                       /* 6 */
    const char* (*player_name)(void* user);                                      /* 7: the default name */
    void (*refresh_lobbies)(void* user);                                         /* 8 */
    /* A count is only a snapshot: the list may shrink before the matching lobby_get call, so a
       loop over it still has to test each get result. */
    int (*lobby_count)(void* user);                                              /* 9 */
    /* Fills a 240-byte record through np_read_lobby. On 0 that entry is to be skipped rather than
       shown, since the lobby left the list after it was counted. */
    int (*lobby_get)(void* user, int index, NetplayLobbyInfo* out);              /* 10: 0 = gone */
    /* The text goes into the caller's buffer instead of coming back as a pointer, so it stays
       readable for as long as the caller keeps the buffer. np_read_local_address supplies the
       zeroing and the final NUL. */
    int (*local_address)(void* user, char* buffer, int size);                    /* 11 */
    int (*public_address)(void* user, char* buffer, int size);                   /* 12 */
    /* 13: 0 created, -4 port in use. */
    int (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password,
                        RecompLauncherCSettings* settings, int lan, int max_players);
    /* 14: 0 joined, -3 no LAN lobby there. */
    int (*join_lobby)(void* user, const NetplayLobbyInfo* lobby, const char* password, const char* bind_address);
    void (*leave_lobby)(void* user);                                             /* 15 */

    /* The lobby room. */
    int (*in_lobby)(void* user);                                                 /* 16 */
    int (*is_host)(void* user);                                                  /* 17 */
    int (*member_count)(void* user);                                             /* 18 */
    /* The index is a place in the member list, not a seat. The seat is in the filled record, and
       that is the number the seat-taking slots such as move_member and kick_member want. */
    int (*member_get)(void* user, int index, NetplayMember* out);                /* 19 */
    /* The result is the reverse of a truth value: 0 means the move was made, so a plain "if" on
       the call enters the failure branch. start_match, request_seat, request_swap and the chat
       send slots follow the same rule. */
    int (*move_member)(void* user, int from_seat, int to_seat);                  /* 20: non-zero fails */
    int (*start_match)(void* user);                                              /* 21: non-zero fails */
    /* A reserved slot still takes one pointer. With 8-byte pointers, launch_pending lies at 25 * 8
       = 200; dropping this line would pull it and each later slot back by 8 bytes. The type has no
       user_data parameter, so it must not be called through as it stands. */
    RecompLauncherCNetplaySlot reserved_22;
    RecompLauncherCNetplaySlot reserved_23;
    RecompLauncherCNetplaySlot reserved_24;
    /* The three launch slots stand in table order, not in call order: this one tells that a launch
       waits, launch_take fetches its record, and launch_done reports that the match has started. */
    int (*launch_pending)(void* user);                                           /* 25: a lobby launch is pending */
    void (*launch_done)(void* user);                                             /* 26: the handed-over match started */
    /* Read it through np_read_launch, which needs two signs of success: a non-zero result and a
       non-zero first word (ready) in the 248-byte record. If either is missing the caller gets a
       zeroed record, so a half-filled one is not acted on. */
    int (*launch_take)(void* user, NetplayLaunchRecord* record);                 /* 27: settle the match into a record */
    /* The table has no count slot for these addresses, so the end of the list shows only in the
       get result: count the index up from 0 and stop when np_read_host_address answers 0. */
    int (*host_address_get)(void* user, int index, NetplayHostAddress* out);     /* 28 */
    /* Takes a seat as found in NetplayMember.seat, not a member_get index. Spectator seats start
       at spectator_base, so the two numbers can differ. */
    void (*kick_member)(void* user, int seat);                                   /* 29 */
    /* The returned code belongs to the client and may be null. Pass it through np_text and use or
       copy it before calling clear_error or other slots, as the table promises no lifetime for it. */
    const char* (*last_error)(void* user);                                       /* 30: an error code */
    void (*clear_error)(void* user);                                             /* 31 */

    /* Match settings. */
    int (*input_delay)(void* user);                                              /* 32 */
    void (*set_input_delay)(void* user, int frames);                             /* 33 */
    RecompLauncherCNetplaySlot reserved_34;
    RecompLauncherCNetplaySlot reserved_35;
    int (*room_size)(void* user);                                                /* 36: the player limit */
    RecompLauncherCNetplaySlot reserved_37;
    RecompLauncherCNetplaySlot reserved_38;
    int (*rollback_enabled)(void* user);                                         /* 39 */
    void (*set_rollback_enabled)(void* user, int enabled);                       /* 40 */
    int (*input_prediction)(void* user);                                         /* 41 */
    void (*set_input_prediction)(void* user, int frames);                        /* 42 */
    int (*multitap_analog)(void* user);                                          /* 43 */
    void (*set_multitap_analog)(void* user, int enabled);                        /* 44 */
    /* Belongs with connect and is_connected in use, but stays among the match settings because
       slot 45 is its fixed place. */
    int (*is_connecting)(void* user);                                            /* 45 */
    RecompLauncherCNetplaySlot reserved_46;
    RecompLauncherCNetplaySlot reserved_47;
    RecompLauncherCNetplaySlot reserved_48;
    RecompLauncherCNetplaySlot reserved_49;

    /* Lobby mods and their downloads. */
    void (*cancel_downloads)(void* user);                                        /* 50 */
    /* 0 is a running download that has just begun, so test for the range 0 to 99 rather than for
       non-zero. A value outside it means that no download is running. */
    int (*download_progress)(void* user);                                        /* 51: 0..99 while running */
    int (*transfer_error)(void* user, char* buffer, int size);                   /* 52 */
    int (*linked_lobby_supported)(void* user);                                   /* 53 */
    int (*lobby_type)(void* user);                                               /* 54 */
    void (*set_lobby_type)(void* user, int type);                                /* 55 */
    void (*lobby_mods_changed)(void* user);                                      /* 56 */
    int (*lobby_mod_count)(void* user);                                          /* 57 */
    int (*lobby_mod_get)(void* user, int index, NetplayLobbyMod* out);           /* 58 */
    int (*missing_mod_count)(void* user);                                        /* 59 */
    /* Success is 0 here and busy is -2, so neither this result nor that of download_mod can be
       read as a yes or no. */
    int (*download_missing_mods)(void* user);                                    /* 60: 0 started, -2 busy */
    int (*downloads_supported)(void* user);                                      /* 61 */
    int (*download_mod)(void* user, int index);                                  /* 62: 0 started, -2 busy */
    int (*mod_download_progress)(void* user, int index);                         /* 63 */

    /* Seats, swaps, spectators and memory cards. */
    int (*request_seat)(void* user, int seat);                                   /* 64: non-zero fails */
    int (*request_swap)(void* user, int seat);                                   /* 65: non-zero fails */
    /* Gives two outputs, the asker's name and seat. Since player seats count from 0, seat 0 is a
       real answer; np_read_incoming_swap therefore uses -1 for no seat. */
    int (*incoming_swap)(void* user, char* name, int size, int* from_seat);      /* 66 */
    /* Names no seat and no asker, so the answer can only apply to the one request that
       incoming_swap reports. Read that request first, so that the user answers the one shown. */
    void (*answer_swap)(void* user, int accept);                                 /* 67 */
    /* Compare with the exact values: waiting, refused and settled are all non-zero, so a truth
       test cannot tell them apart. clear_swap_result dismisses a finished outcome once it has been
       shown. */
    int (*outgoing_swap_state)(void* user);                                      /* 68: 1 waiting, -1 refused, 2 settled */
    void (*clear_swap_result)(void* user);                                       /* 69 */
    int (*spectators_allowed)(void* user);                                       /* 70 */
    void (*set_spectators_allowed)(void* user, int allowed);                     /* 71 */
    int (*spectators_enabled)(void* user);                                       /* 72 */
    int (*spectator_slots)(void* user);                                          /* 73 */
    RecompLauncherCNetplaySlot reserved_74;
    RecompLauncherCNetplaySlot reserved_75;
    /* Marks where spectator seats begin in NetplayMember.seat. If it answers 8, a member in seat 9
       is in the second spectator seat, 9 - 8 = 1 counting from 0. The extra argument is passed as
       0. */
    int (*spectator_base)(void* user, int always_zero);                          /* 76 */
    /* offer has three values. To report a change of has_card alone, pass -1; passing 0 would also
       withdraw an offer made earlier. */
    void (*set_local_memcard)(void* user, int has_card, int offer);              /* 77: offer 1, 0 or -1 unchanged */
    int (*guest_memcard_in_use)(void* user);                                     /* 78 */
    void (*set_guest_memcard_allowed)(void* user, int allowed);                  /* 79 */

    /* Chat and the lobby server. */
    int (*lobby_chat_send)(void* user, const char* text);                        /* 80: non-zero fails */
    int (*lobby_chat_count)(void* user);                                         /* 81 */
    /* To notice new lines, compare the sequence field of the filled NetplayChatLine instead of the
       count, which need not change if the client drops old lines as new ones come in. */
    int (*lobby_chat_get)(void* user, int index, NetplayChatLine* out);          /* 82 */
    int (*host_may_spectate)(void* user);                                        /* 83 */
    int (*online_player_count)(void* user);                                      /* 84 */
    int (*online_player_get)(void* user, int index, NetplayOnlinePlayer* out);   /* 85 */
    int (*server_chat_send)(void* user, const char* text);                       /* 86: non-zero fails */
    int (*server_chat_count)(void* user);                                        /* 87 */
    int (*server_chat_get)(void* user, int index, NetplayChatLine* out);         /* 88 */

    /* Identity. */
    int (*name_rejected)(void* user, const char* name);                          /* 89 */
    int (*signin_available)(void* user);                                         /* 90 */
    /* A result of 0 means only that the sign-in has begun. Whether it succeeded shows later, when
       signin_state leaves 1 for 2 (in) or 3 (out). */
    int (*begin_signin)(void* user);                                             /* 91: non-zero fails */
    int (*signin_state)(void* user);                                             /* 92: 1 waiting, 2 in, 3 out */
    const char* (*account_name)(void* user);                                     /* 93 */
    const char* (*account_handle)(void* user, const char* account_name);         /* 94 */
    const char* (*signin_error)(void* user);                                     /* 95 */
    void (*sign_out)(void* user);                                                /* 96 */
    /* Shares the reversed sense of the request slots: 0 is acceptance, so a non-zero result must
       not be taken as the name being set. */
    int (*set_account_name)(void* user, const char* name);                       /* 97: non-zero refused */
    /* 98: 0 = sent. */
    int (*report_messages)(void* user, const char** message_ids, int count, const char* reason, const char* note);
    void (*set_blocked_accounts)(void* user, const char* list);                  /* 99 */
    /* The modes count from 1, so a zeroed variable does not name either mode. */
    void (*set_browse_mode)(void* user, int mode);                               /* 100: 1 LAN, 2 server */

    /* Automatch. */
    int (*automatch_available)(void* user);                                      /* 101 */
    int (*queue_count)(void* user);                                              /* 102 */
    int (*queue_get)(void* user, int index, NetplayQueue* out);                  /* 103 */
    /* Takes the text id from NetplayQueue.id, not the queue_get index, so the choice still names
       the same queue if the list is reordered in between. */
    int (*join_queue)(void* user, const char* queue_id);                         /* 104: non-zero fails */
    void (*leave_queue)(void* user);                                             /* 105 */
    /* Drives the automatch steps: in state 2 the opponent can be read with opponent_get and
       answered with answer_match, and after accepting, state 3 lasts until the other side answers
       too. */
    int (*match_state)(void* user);                                              /* 106: 1 queued, 2 found, 3 waiting for the other */
    int (*queue_seconds)(void* user);                                            /* 107: seconds spent queued */
    /* 0 and a negative value differ: 0 says nobody else is waiting, while below 0 the number is
       not known and should not be shown as a count. */
    int (*queue_info)(void* user);                                               /* 108: others waiting, below 0 unknown */
    /* Takes no index, as there is one opponent at a time. The record's seconds_left runs down
       until the offer lapses, so it has to be read again to show a current countdown. */
    int (*opponent_get)(void* user, NetplayOpponent* out);                       /* 109 */
    void (*answer_match)(void* user, int accept);                                /* 110 */
    const char* (*matchmaking_message)(void* user);                              /* 111 */

    /* Connection types, room limits, launch records, relays. */
    int (*connection_type_count)(void* user);                                    /* 112 */
    /* Answers twice: the label as the result and the type's id through the pointer.
       connection_type and set_connection_type deal in that id, not in the list index.
       launcher_netplay_read.h has no reader for this slot, so the caller sets id to a known value
       first and passes the label through np_text. */
    const char* (*connection_type_get)(void* user, int index, int* id);          /* 113: the label */
    int (*connection_type)(void* user);                                          /* 114 */
    void (*set_connection_type)(void* user, int id);                             /* 115 */
    int (*room_max_players)(void* user, int players);                            /* 116: the largest room */
    /* Three outcomes share one int: -1, 0 for no rollback and another value for rollback. Test for
       -1 first, because as a truth value it would read as yes. */
    int (*set_max_players)(void* user, int players);                             /* 117: -1, or whether rollback applies */
    /* 118: checks a launch record's text; non-zero refuses it, with the
     * reason written into `reason` (NUL-terminated within `reason_size`). */
    int (*accept_launch_record)(void* user, const char* text, char* reason, int reason_size);
    RecompLauncherCNetplaySlot reserved_119;
    /* The parameter's name gives the value to pass, 1. It has to stay in the signature because the
       client's function expects two arguments, and the offset checks below would not notice a
       changed parameter list. */
    void (*enable_on_browse_a)(void* user, int always_one);                      /* 120 */
    int (*match_relay_text)(void* user, char* buffer, int size);                 /* 121 */
    void (*set_local_ready)(void* user, int ready);                              /* 122 */
    int (*relay_over_ice)(void* user, int always_zero);                          /* 123 */
    void (*enable_on_browse_b)(void* user, int always_one);                      /* 124 */
};

/* Slot n lies n pointers after the table's start. */
#define RECOMP_NETPLAY_SLOT_OFFSET(n) ((n) * sizeof(void*))
/* Ties a slot's name to its number at compile time. For lobby_get, 10, the offset must be 10 * 8 =
   80 with 8-byte pointers or 10 * 4 = 40 with 4-byte ones. This also demands that function
   pointers be as wide as void*. A failure prints the slot's name through #slot. Only positions are
   checked, so a changed parameter or result type passes unseen. */
#define RECOMP_NETPLAY_SLOT_AT(slot, n) \
    static_assert(offsetof(RecompLauncherCNetplayCallbacks, slot) == RECOMP_NETPLAY_SLOT_OFFSET(n), #slot)
/* Also proves that user_data takes exactly one pointer with no padding after it, which the
   n-pointers rule rests on. */
RECOMP_NETPLAY_SLOT_AT(server_url, 1);
RECOMP_NETPLAY_SLOT_AT(set_server_url, 2);
RECOMP_NETPLAY_SLOT_AT(connect, 3);
RECOMP_NETPLAY_SLOT_AT(is_connected, 4);
RECOMP_NETPLAY_SLOT_AT(poll, 5);
RECOMP_NETPLAY_SLOT_AT(set_player_name, 6);
RECOMP_NETPLAY_SLOT_AT(player_name, 7);
RECOMP_NETPLAY_SLOT_AT(refresh_lobbies, 8);
RECOMP_NETPLAY_SLOT_AT(lobby_count, 9);
RECOMP_NETPLAY_SLOT_AT(lobby_get, 10);
RECOMP_NETPLAY_SLOT_AT(local_address, 11);
RECOMP_NETPLAY_SLOT_AT(public_address, 12);
RECOMP_NETPLAY_SLOT_AT(create_lobby, 13);
RECOMP_NETPLAY_SLOT_AT(join_lobby, 14);
RECOMP_NETPLAY_SLOT_AT(leave_lobby, 15);
RECOMP_NETPLAY_SLOT_AT(in_lobby, 16);
RECOMP_NETPLAY_SLOT_AT(is_host, 17);
RECOMP_NETPLAY_SLOT_AT(member_count, 18);
RECOMP_NETPLAY_SLOT_AT(member_get, 19);
RECOMP_NETPLAY_SLOT_AT(move_member, 20);
RECOMP_NETPLAY_SLOT_AT(start_match, 21);
/* Reserved places are checked like the named ones, so when one is put to use, its field and its
   line here must be renamed together while the number stays. */
RECOMP_NETPLAY_SLOT_AT(reserved_22, 22);
RECOMP_NETPLAY_SLOT_AT(reserved_23, 23);
RECOMP_NETPLAY_SLOT_AT(reserved_24, 24);
RECOMP_NETPLAY_SLOT_AT(launch_pending, 25);
/* Because names are tied to numbers, swapping two neighbours with alike types, such as this slot
   and clear_error, fails to compile, although the struct's size would stay the same. */
RECOMP_NETPLAY_SLOT_AT(launch_done, 26);
RECOMP_NETPLAY_SLOT_AT(launch_take, 27);
RECOMP_NETPLAY_SLOT_AT(host_address_get, 28);
RECOMP_NETPLAY_SLOT_AT(kick_member, 29);
RECOMP_NETPLAY_SLOT_AT(last_error, 30);
RECOMP_NETPLAY_SLOT_AT(clear_error, 31);
RECOMP_NETPLAY_SLOT_AT(input_delay, 32);
RECOMP_NETPLAY_SLOT_AT(set_input_delay, 33);
RECOMP_NETPLAY_SLOT_AT(reserved_34, 34);
RECOMP_NETPLAY_SLOT_AT(reserved_35, 35);
RECOMP_NETPLAY_SLOT_AT(room_size, 36);
RECOMP_NETPLAY_SLOT_AT(reserved_37, 37);
RECOMP_NETPLAY_SLOT_AT(reserved_38, 38);
RECOMP_NETPLAY_SLOT_AT(rollback_enabled, 39);
RECOMP_NETPLAY_SLOT_AT(set_rollback_enabled, 40);
RECOMP_NETPLAY_SLOT_AT(input_prediction, 41);
RECOMP_NETPLAY_SLOT_AT(set_input_prediction, 42);
RECOMP_NETPLAY_SLOT_AT(multitap_analog, 43);
RECOMP_NETPLAY_SLOT_AT(set_multitap_analog, 44);
RECOMP_NETPLAY_SLOT_AT(is_connecting, 45);
RECOMP_NETPLAY_SLOT_AT(reserved_46, 46);
RECOMP_NETPLAY_SLOT_AT(reserved_47, 47);
RECOMP_NETPLAY_SLOT_AT(reserved_48, 48);
RECOMP_NETPLAY_SLOT_AT(reserved_49, 49);
RECOMP_NETPLAY_SLOT_AT(cancel_downloads, 50);
RECOMP_NETPLAY_SLOT_AT(download_progress, 51);
RECOMP_NETPLAY_SLOT_AT(transfer_error, 52);
RECOMP_NETPLAY_SLOT_AT(linked_lobby_supported, 53);
RECOMP_NETPLAY_SLOT_AT(lobby_type, 54);
RECOMP_NETPLAY_SLOT_AT(set_lobby_type, 55);
RECOMP_NETPLAY_SLOT_AT(lobby_mods_changed, 56);
RECOMP_NETPLAY_SLOT_AT(lobby_mod_count, 57);
RECOMP_NETPLAY_SLOT_AT(lobby_mod_get, 58);
RECOMP_NETPLAY_SLOT_AT(missing_mod_count, 59);
RECOMP_NETPLAY_SLOT_AT(download_missing_mods, 60);
RECOMP_NETPLAY_SLOT_AT(downloads_supported, 61);
RECOMP_NETPLAY_SLOT_AT(download_mod, 62);
RECOMP_NETPLAY_SLOT_AT(mod_download_progress, 63);
RECOMP_NETPLAY_SLOT_AT(request_seat, 64);
RECOMP_NETPLAY_SLOT_AT(request_swap, 65);
RECOMP_NETPLAY_SLOT_AT(incoming_swap, 66);
RECOMP_NETPLAY_SLOT_AT(answer_swap, 67);
RECOMP_NETPLAY_SLOT_AT(outgoing_swap_state, 68);
RECOMP_NETPLAY_SLOT_AT(clear_swap_result, 69);
RECOMP_NETPLAY_SLOT_AT(spectators_allowed, 70);
RECOMP_NETPLAY_SLOT_AT(set_spectators_allowed, 71);
RECOMP_NETPLAY_SLOT_AT(spectators_enabled, 72);
RECOMP_NETPLAY_SLOT_AT(spectator_slots, 73);
RECOMP_NETPLAY_SLOT_AT(reserved_74, 74);
RECOMP_NETPLAY_SLOT_AT(reserved_75, 75);
RECOMP_NETPLAY_SLOT_AT(spectator_base, 76);
RECOMP_NETPLAY_SLOT_AT(set_local_memcard, 77);
RECOMP_NETPLAY_SLOT_AT(guest_memcard_in_use, 78);
RECOMP_NETPLAY_SLOT_AT(set_guest_memcard_allowed, 79);
RECOMP_NETPLAY_SLOT_AT(lobby_chat_send, 80);
RECOMP_NETPLAY_SLOT_AT(lobby_chat_count, 81);
RECOMP_NETPLAY_SLOT_AT(lobby_chat_get, 82);
RECOMP_NETPLAY_SLOT_AT(host_may_spectate, 83);
RECOMP_NETPLAY_SLOT_AT(online_player_count, 84);
RECOMP_NETPLAY_SLOT_AT(online_player_get, 85);
RECOMP_NETPLAY_SLOT_AT(server_chat_send, 86);
RECOMP_NETPLAY_SLOT_AT(server_chat_count, 87);
RECOMP_NETPLAY_SLOT_AT(server_chat_get, 88);
RECOMP_NETPLAY_SLOT_AT(name_rejected, 89);
RECOMP_NETPLAY_SLOT_AT(signin_available, 90);
RECOMP_NETPLAY_SLOT_AT(begin_signin, 91);
RECOMP_NETPLAY_SLOT_AT(signin_state, 92);
RECOMP_NETPLAY_SLOT_AT(account_name, 93);
RECOMP_NETPLAY_SLOT_AT(account_handle, 94);
RECOMP_NETPLAY_SLOT_AT(signin_error, 95);
RECOMP_NETPLAY_SLOT_AT(sign_out, 96);
RECOMP_NETPLAY_SLOT_AT(set_account_name, 97);
RECOMP_NETPLAY_SLOT_AT(report_messages, 98);
RECOMP_NETPLAY_SLOT_AT(set_blocked_accounts, 99);
RECOMP_NETPLAY_SLOT_AT(set_browse_mode, 100);
RECOMP_NETPLAY_SLOT_AT(automatch_available, 101);
RECOMP_NETPLAY_SLOT_AT(queue_count, 102);
RECOMP_NETPLAY_SLOT_AT(queue_get, 103);
RECOMP_NETPLAY_SLOT_AT(join_queue, 104);
RECOMP_NETPLAY_SLOT_AT(leave_queue, 105);
RECOMP_NETPLAY_SLOT_AT(match_state, 106);
RECOMP_NETPLAY_SLOT_AT(queue_seconds, 107);
RECOMP_NETPLAY_SLOT_AT(queue_info, 108);
RECOMP_NETPLAY_SLOT_AT(opponent_get, 109);
RECOMP_NETPLAY_SLOT_AT(answer_match, 110);
RECOMP_NETPLAY_SLOT_AT(matchmaking_message, 111);
RECOMP_NETPLAY_SLOT_AT(connection_type_count, 112);
RECOMP_NETPLAY_SLOT_AT(connection_type_get, 113);
RECOMP_NETPLAY_SLOT_AT(connection_type, 114);
RECOMP_NETPLAY_SLOT_AT(set_connection_type, 115);
RECOMP_NETPLAY_SLOT_AT(room_max_players, 116);
RECOMP_NETPLAY_SLOT_AT(set_max_players, 117);
RECOMP_NETPLAY_SLOT_AT(accept_launch_record, 118);
/* The gap is pinned here so that the slots after it keep 120 to 124. */
RECOMP_NETPLAY_SLOT_AT(reserved_119, 119);
RECOMP_NETPLAY_SLOT_AT(enable_on_browse_a, 120);
RECOMP_NETPLAY_SLOT_AT(match_relay_text, 121);
RECOMP_NETPLAY_SLOT_AT(set_local_ready, 122);
RECOMP_NETPLAY_SLOT_AT(relay_over_ice, 123);
RECOMP_NETPLAY_SLOT_AT(enable_on_browse_b, 124);
#undef RECOMP_NETPLAY_SLOT_AT
/* Completes the offset checks, which cannot see a field added after slot 124. One user_data
   pointer and 124 slots make 125 pointers, or 1000 bytes with 8-byte pointers. Appending a slot
   means adding its field and its check above, and raising this count to 126. */
static_assert(sizeof(RecompLauncherCNetplayCallbacks) == RECOMP_NETPLAY_SLOT_OFFSET(125), "user data and 124 slots");

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
