/* The table of an outside netplay client (lobby, relay and sign-in services)
 * that a netplay-capable host hands to the launcher: `user_data`, then 124
 * function slots in a fixed order, each taking `user_data` first. A null
 * slot means "not available". Texts returned stay owned by the client and
 * are read at once; null and "" are alike.
 *
 * The slots the launcher core calls are named here; the others keep their
 * places as reserved runs, named after the slots they span, until the
 * netplay pages name them. This program hands the launcher no table.
 * Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_TABLE_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_TABLE_H

#include <assert.h>
#include <stddef.h>

#include "launcher/core/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A slot the launcher core does not call. */
typedef void (*RecompLauncherCNetplaySlot)(void);

struct RecompLauncherCNetplayCallbacks {
    void* user_data;
    const char* (*server_url)(void* user);                        /* 1 */
    void (*set_server_url)(void* user, const char* url);          /* 2 */
    RecompLauncherCNetplaySlot reserved_3_6[4];
    const char* (*player_name)(void* user);                       /* 7: the default player name */
    RecompLauncherCNetplaySlot reserved_8_15[8];
    int (*in_lobby)(void* user);                                  /* 16 */
    RecompLauncherCNetplaySlot reserved_17_24[8];
    int (*launch_pending)(void* user);                            /* 25: a lobby launch is pending */
    void (*launch_done)(void* user);                              /* 26: the handed-over match started */
    int (*launch_take)(void* user, NetplayLaunchRecord* record);  /* 27: settle the match into a record */
    RecompLauncherCNetplaySlot reserved_28_29[2];
    const char* (*last_error)(void* user);                        /* 30 */
    RecompLauncherCNetplaySlot reserved_31[1];
    int (*input_delay)(void* user);                               /* 32 */
    RecompLauncherCNetplaySlot reserved_33_35[3];
    int (*room_size)(void* user);                                 /* 36: the player limit */
    RecompLauncherCNetplaySlot reserved_37_38[2];
    int (*rollback_enabled)(void* user);                          /* 39 */
    RecompLauncherCNetplaySlot reserved_40_115[76];
    int (*room_max_players)(void* user, int players);             /* 116: the largest room */
    int (*set_max_players)(void* user, int players);              /* 117 */
    /* 118: checks a launch record's text; non-zero refuses it, with the
     * reason written into `reason` (NUL-terminated within `reason_size`). */
    int (*accept_launch_record)(void* user, const char* text, char* reason, int reason_size);
    RecompLauncherCNetplaySlot reserved_119_124[6];
};

/* Slot n lies n pointers after the table's start. */
#define RECOMP_NETPLAY_SLOT_OFFSET(n) ((n) * sizeof(void*))
static_assert(offsetof(RecompLauncherCNetplayCallbacks, server_url) == RECOMP_NETPLAY_SLOT_OFFSET(1), "slot 1");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, set_server_url) == RECOMP_NETPLAY_SLOT_OFFSET(2), "slot 2");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, player_name) == RECOMP_NETPLAY_SLOT_OFFSET(7), "slot 7");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, in_lobby) == RECOMP_NETPLAY_SLOT_OFFSET(16), "slot 16");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, launch_pending) == RECOMP_NETPLAY_SLOT_OFFSET(25), "slot 25");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, launch_take) == RECOMP_NETPLAY_SLOT_OFFSET(27), "slot 27");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, last_error) == RECOMP_NETPLAY_SLOT_OFFSET(30), "slot 30");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, input_delay) == RECOMP_NETPLAY_SLOT_OFFSET(32), "slot 32");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, room_size) == RECOMP_NETPLAY_SLOT_OFFSET(36), "slot 36");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, rollback_enabled) == RECOMP_NETPLAY_SLOT_OFFSET(39),
              "slot 39");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, room_max_players) == RECOMP_NETPLAY_SLOT_OFFSET(116),
              "slot 116");
static_assert(offsetof(RecompLauncherCNetplayCallbacks, accept_launch_record) == RECOMP_NETPLAY_SLOT_OFFSET(118),
              "slot 118");
static_assert(sizeof(RecompLauncherCNetplayCallbacks) == RECOMP_NETPLAY_SLOT_OFFSET(125), "user data and 124 slots");

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
