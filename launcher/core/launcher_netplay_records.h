/* The records an outside netplay client fills for the launcher: listed
 * lobbies, players on the lobby server, members of the lobby room, chat
 * lines, the lobby's mods, automatch queues and opponents, and the host
 * address candidates. Their layouts are fixed: the client is built apart
 * from the launcher.
 *
 * The launcher zeroes a record before each get call and reads it only when
 * the call answers non-zero; the client writes every text field
 * NUL-terminated within its width. The launcher does not rely on that: the
 * readers in launcher_netplay_read.h force a NUL into each text field's last
 * byte after the call. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_RECORDS_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_NETPLAY_RECORDS_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "launcher/core/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One listed lobby. */
typedef struct NetplayLobbyInfo {
    char id[40]; /* "lan:<address>:<port>" for a lobby found without the lobby server */
    char name[160];
    int32_t players;
    int32_t max_players;
    int32_t locked;     /* the lobby has a password */
    int32_t latency_ms; /* below 0: unknown */
    int32_t kind;       /* 1 linked consoles, anything else standard */
    char country[4];    /* the host's two-letter region */
    int32_t spectators_allowed;
    int32_t max_spectators;
    int32_t spectators;
    int32_t latency_estimated; /* latency_ms is an estimate */
} NetplayLobbyInfo;

/* One player on the lobby server. */
typedef struct NetplayOnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64]; /* the lobby the player is in or hosts */
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
} NetplayOnlinePlayer;

/* One person in the lobby room. */
typedef struct NetplayMember {
    int32_t seat; /* players from 0; spectators from spectator_base up */
    char name[64];
    char account_id[40];
    int32_t ready; /* has selected a copy of the game */
    int32_t is_host;
    int32_t latency_ms; /* below 0: unknown */
    int32_t is_self;
    int32_t bios_known;
    int32_t has_bios_dump;
    int32_t uses_open_bios;
    int32_t spectator;
    int32_t memcard_capable;
    int32_t has_memcard;
    int32_t memcard_offered;
    char country[4];
    int32_t mods_known; /* the next three fields are valid */
    int32_t missing_mods;
    int32_t missing_files;
    char files[256]; /* "<package>/<feature>" items joined by ";" */
} NetplayMember;

/* One chat line, of the lobby room or the lobby server. */
typedef struct NetplayChatLine {
    char name[64]; /* the sender */
    char message_id[40];
    char account_id[40];
    char text[256];
    int32_t is_self;
    int32_t system;   /* a notice, shown without a sender */
    int32_t sequence; /* changes when a new line arrives */
} NetplayChatLine;

/* One mod the lobby uses. */
typedef struct NetplayLobbyMod {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char status[96]; /* a remark after the version; "image" in it: made for another dump */
    int32_t built_in;
    uint8_t unread[4];
    char host_runs[192]; /* lines joined by "\n" */
    char features[192];  /* feature ids joined by "," */
} NetplayLobbyMod;

/* One automatch queue. */
typedef struct NetplayQueue {
    char id[48];
    char label[64]; /* empty: the id is shown */
    char description[128];
    char release[52]; /* the game release the queue is for, or empty */
} NetplayQueue;

/* The opponent automatch found. */
typedef struct NetplayOpponent {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;   /* below 0: unknown */
    int32_t seconds_left; /* before the offer is declined by itself */
} NetplayOpponent;

/* One address the host may advertise. */
typedef struct NetplayHostAddress {
    char address[64];
    char label[64]; /* the network's name, or empty */
} NetplayHostAddress;

static_assert(sizeof(NetplayLobbyInfo) == 240, "NetplayLobbyInfo");
static_assert(offsetof(NetplayLobbyInfo, name) == 40, "NetplayLobbyInfo.name");
static_assert(offsetof(NetplayLobbyInfo, players) == 200, "NetplayLobbyInfo.players");
static_assert(offsetof(NetplayLobbyInfo, kind) == 216, "NetplayLobbyInfo.kind");
static_assert(offsetof(NetplayLobbyInfo, country) == 220, "NetplayLobbyInfo.country");
static_assert(offsetof(NetplayLobbyInfo, spectators_allowed) == 224, "NetplayLobbyInfo.spectators_allowed");
static_assert(offsetof(NetplayLobbyInfo, latency_estimated) == 236, "NetplayLobbyInfo.latency_estimated");

static_assert(sizeof(NetplayOnlinePlayer) == 184, "NetplayOnlinePlayer");
static_assert(offsetof(NetplayOnlinePlayer, account_id) == 64, "NetplayOnlinePlayer.account_id");
static_assert(offsetof(NetplayOnlinePlayer, country) == 104, "NetplayOnlinePlayer.country");
static_assert(offsetof(NetplayOnlinePlayer, lobby_name) == 108, "NetplayOnlinePlayer.lobby_name");
static_assert(offsetof(NetplayOnlinePlayer, in_lobby) == 172, "NetplayOnlinePlayer.in_lobby");
static_assert(offsetof(NetplayOnlinePlayer, is_self) == 180, "NetplayOnlinePlayer.is_self");

static_assert(sizeof(NetplayMember) == 424, "NetplayMember");
static_assert(offsetof(NetplayMember, name) == 4, "NetplayMember.name");
static_assert(offsetof(NetplayMember, account_id) == 68, "NetplayMember.account_id");
static_assert(offsetof(NetplayMember, ready) == 108, "NetplayMember.ready");
static_assert(offsetof(NetplayMember, is_self) == 120, "NetplayMember.is_self");
static_assert(offsetof(NetplayMember, bios_known) == 124, "NetplayMember.bios_known");
static_assert(offsetof(NetplayMember, spectator) == 136, "NetplayMember.spectator");
static_assert(offsetof(NetplayMember, memcard_capable) == 140, "NetplayMember.memcard_capable");
static_assert(offsetof(NetplayMember, country) == 152, "NetplayMember.country");
static_assert(offsetof(NetplayMember, mods_known) == 156, "NetplayMember.mods_known");
static_assert(offsetof(NetplayMember, missing_files) == 164, "NetplayMember.missing_files");
static_assert(offsetof(NetplayMember, files) == 168, "NetplayMember.files");

static_assert(sizeof(NetplayChatLine) == 412, "NetplayChatLine");
static_assert(offsetof(NetplayChatLine, message_id) == 64, "NetplayChatLine.message_id");
static_assert(offsetof(NetplayChatLine, account_id) == 104, "NetplayChatLine.account_id");
static_assert(offsetof(NetplayChatLine, text) == 144, "NetplayChatLine.text");
static_assert(offsetof(NetplayChatLine, is_self) == 400, "NetplayChatLine.is_self");
static_assert(offsetof(NetplayChatLine, sequence) == 408, "NetplayChatLine.sequence");

static_assert(sizeof(NetplayLobbyMod) == 684, "NetplayLobbyMod");
static_assert(offsetof(NetplayLobbyMod, version) == 96, "NetplayLobbyMod.version");
static_assert(offsetof(NetplayLobbyMod, name) == 128, "NetplayLobbyMod.name");
static_assert(offsetof(NetplayLobbyMod, installed) == 192, "NetplayLobbyMod.installed");
static_assert(offsetof(NetplayLobbyMod, status) == 196, "NetplayLobbyMod.status");
static_assert(offsetof(NetplayLobbyMod, built_in) == 292, "NetplayLobbyMod.built_in");
static_assert(offsetof(NetplayLobbyMod, host_runs) == 300, "NetplayLobbyMod.host_runs");
static_assert(offsetof(NetplayLobbyMod, features) == 492, "NetplayLobbyMod.features");

static_assert(sizeof(NetplayQueue) == 292, "NetplayQueue");
static_assert(offsetof(NetplayQueue, label) == 48, "NetplayQueue.label");
static_assert(offsetof(NetplayQueue, description) == 112, "NetplayQueue.description");
static_assert(offsetof(NetplayQueue, release) == 240, "NetplayQueue.release");

static_assert(sizeof(NetplayOpponent) == 204, "NetplayOpponent");
static_assert(offsetof(NetplayOpponent, handle) == 64, "NetplayOpponent.handle");
static_assert(offsetof(NetplayOpponent, country) == 128, "NetplayOpponent.country");
static_assert(offsetof(NetplayOpponent, queue) == 132, "NetplayOpponent.queue");
static_assert(offsetof(NetplayOpponent, latency_ms) == 196, "NetplayOpponent.latency_ms");
static_assert(offsetof(NetplayOpponent, seconds_left) == 200, "NetplayOpponent.seconds_left");

static_assert(sizeof(NetplayHostAddress) == 128, "NetplayHostAddress");
static_assert(offsetof(NetplayHostAddress, label) == 64, "NetplayHostAddress.label");

static_assert(sizeof(NetplayLaunchRecord) == 248, "NetplayLaunchRecord");
static_assert(offsetof(NetplayLaunchRecord, ready) == 0, "NetplayLaunchRecord: its first word marks a valid record");

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
