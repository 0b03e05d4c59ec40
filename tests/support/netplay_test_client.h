// A netplay client for tests, and the lobby server it talks to.
//
// NetplayTestClient fills a RecompLauncherCNetplayCallbacks whose every slot
// reads or writes `state`, a record the test sets (lobbies, players,
// members, chat, match settings, lobby mods, queues, error codes...), and
// logs each call with its arguments. `connect` opens a real TCP connection
// to `state.server_url` ("127.0.0.1:<port>"): it stays pending until the
// next `poll`, which connects (or finds the connection refused) and then
// reads what the server sent. The lobby list, players, chat lines and error
// codes the server sends land in `state`; chat lines, joins, online lobbies
// created, leaving, match starts (with the match's rollback switch, delay
// and prediction), seat requests, block lists and reports go to the server.
//
// NetplayTestServer is that server: a listening socket on 127.0.0.1 at a
// port the system picks, one JSON object per line each way, served from a
// thread of its own. It answers {"op":"list"} with the lobbies and players
// the test gave it, echoes chat lines back as the server would, pushes the
// error codes the test sends, and records every line the client sent.
//
// A lobby created through the client seats the player alone, as its host,
// in a room of the size asked for.
//
// netplay_null_table gives the table with every slot but user_data null: a
// launcher that calls through a missing slot crashes the test there.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/launcher_netplay_table.h"
#include "src/runtime/mods/mod_provider.h"
#include "src/platform/sockets.h"
#include "src/runtime/host/json_reader.h"

namespace kvtest {

// What the test client answers; the test sets it before or between calls.
struct NetplayTestState {
    std::string server_url;
    std::string player_name;
    std::string account_name;
    std::string account_handle;
    std::string signin_error;
    std::string matchmaking_message;
    std::string local_address = "127.0.0.1";
    std::string public_address;
    std::string transfer_error;
    std::string match_relay_text;
    std::deque<std::string> errors; // last_error answers the front; clear_error drops it

    std::vector<NetplayLobbyInfo> lobbies;
    std::vector<NetplayOnlinePlayer> online_players;
    std::vector<NetplayMember> members;
    std::vector<NetplayChatLine> lobby_chat;
    std::vector<NetplayChatLine> server_chat;
    std::vector<NetplayLobbyMod> lobby_mods;
    std::vector<NetplayQueue> queues;
    std::vector<NetplayHostAddress> host_addresses;
    std::vector<std::pair<int, std::string>> connection_types; // id, label
    NetplayOpponent opponent{};
    bool has_opponent = false;
    NetplayLaunchRecord launch{};
    bool launch_pending = false;

    // Identity.
    int signin_available = 0;
    int signin_state = 3;
    int begin_signin_result = 0;
    int set_account_name_result = 0;
    std::vector<std::string> rejected_names;

    // The room and its match settings.
    int in_lobby = 0;
    int is_host = 0;
    int room_size = 2;
    int room_max_players = 4;
    int input_delay = 2;
    int input_prediction = 0;
    int rollback_enabled = 1;
    int multitap_analog = 0;
    int lobby_type = 0;
    int linked_lobby_supported = 0;
    int connection_type = 0;
    int spectators_allowed = 0;
    int spectators_enabled = 0;
    int spectator_slots = 0;
    int host_may_spectate = 0;
    int guest_memcard_in_use = 0;
    int relay_over_ice = 0;

    // Seats, swaps, downloads, automatch.
    int seat_result = 0;
    int swap_result = 0;
    std::string incoming_swap_name;
    int incoming_swap_seat = -1;
    int outgoing_swap_state = 0;
    int downloads_supported = 0;
    int download_result = 0;
    int download_progress = 0;
    int missing_mod_count = 0;
    // What a started download delivers: the archive the host "sent" for a
    // package id, handed to this provider's install as a real client would.
    // A package the provider then lists is installed (and one fewer is
    // missing); a refused install leaves the provider's reason as the
    // transfer error.
    const RecompLauncherCModProvider* mod_provider = nullptr;
    std::map<std::string, std::string> mod_archives;
    int automatch_available = 0;
    int join_queue_result = 0;
    int match_state = 0;
    int queue_seconds = 0;
    int queue_info = 0;
    int create_result = 0;
    int start_result = 0;  // start_match's answer
    int join_result = 0;
    int report_result = 0;
};

class NetplayTestClient {
public:
    NetplayTestClient();
    ~NetplayTestClient();
    NetplayTestClient(const NetplayTestClient&) = delete;
    NetplayTestClient& operator=(const NetplayTestClient&) = delete;

    const RecompLauncherCNetplayCallbacks* table() const { return &table_; }
    // Hands the client to a launcher run: the config's table and its switch,
    // and the lobby server it is to connect to when one is given.
    void install(RecompLauncherCConfig& config, const std::string& server_url = {});

    NetplayTestState state;
    // Every call, in order: the slot's name, with its arguments in brackets.
    std::vector<std::string> calls;
    // The calls of one slot (with or without arguments).
    int count(const std::string& slot) const;

    bool connecting() const { return connect_pending_; }
    bool connected() const { return socket_ != korvane::platform::kNoSocket; }
    // Polls until `done` holds or the time-out passes, waiting on the socket
    // in between; whether `done` held.
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 2000);

    void log(std::string call) { calls.push_back(std::move(call)); }
    // Asks the server for its lists now, or once the pending connection is up.
    void request_list();
    // Slot bodies that talk to the server.
    void open_connection();
    void poll_network();
    void send(const std::string& json_line);

private:
    void take_line(const std::string& line);

    RecompLauncherCNetplayCallbacks table_{};
    korvane::platform::Socket socket_ = korvane::platform::kNoSocket;
    bool connect_pending_ = false;
    bool list_pending_ = false;  // a list asked for while connecting
    std::string pending_;
};

RecompLauncherCNetplayCallbacks netplay_null_table(void* user_data);

// A lobby as the server lists it.
struct NetplayTestLobby {
    std::string id;
    std::string name;
    int players = 1;
    int max_players = 2;
    bool locked = false;
    int latency_ms = -1;
    std::string country;
};

// A member of the room the server puts the client in.
struct NetplayTestMember {
    int seat = 0;
    std::string name;
    bool self = false;
    bool host = false;
    bool card = false;  // brings a slot-1 memory card: able to, has one, offers it
    int latency_ms = -1;
};

// A player on the server.
struct NetplayTestPlayer {
    std::string name;
    std::string account_id;
    std::string lobby_name;
};

class NetplayTestServer {
public:
    NetplayTestServer();
    ~NetplayTestServer();
    NetplayTestServer(const NetplayTestServer&) = delete;
    NetplayTestServer& operator=(const NetplayTestServer&) = delete;

    bool listening() const { return listener_ != korvane::platform::kNoSocket; }
    int port() const { return port_; }
    std::string url() const { return "127.0.0.1:" + std::to_string(port_); }

    void set_lobbies(std::vector<NetplayTestLobby> lobbies);
    void set_players(std::vector<NetplayTestPlayer> players);
    // Sends {"op":"error","code":...} to the connected client.
    void push_error(const std::string& code);
    // Sends a chat line from another player: the server chat's, or with
    // `scope` "lobby" the room's.
    void push_chat(const std::string& name, const std::string& text, const std::string& scope = "server");
    // Puts the client in a room of `room_size` seats with these members (the
    // self member's host flag says whether the client hosts it);
    // `guest_cards`: the room uses guest memory cards.
    void push_room(int room_size, const std::vector<NetplayTestMember>& members, bool guest_cards = false);
    // Closes the client's connection (the server stays listening).
    void drop_connection();

    // The lines the client sent, and those among them with this "op".
    std::vector<std::string> received() const;
    std::vector<korvane::json::Value> received_op(const std::string& op) const;
    // Waits until a line with this op arrives (or the time-out passes).
    bool wait_for(const std::string& op, int timeout_ms = 2000);

private:
    void serve();
    void answer(const std::string& line);
    void send_locked(const std::string& json_line);

    korvane::platform::Socket listener_ = korvane::platform::kNoSocket;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    korvane::platform::Socket connection_ = korvane::platform::kNoSocket;
    std::vector<NetplayTestLobby> lobbies_;
    std::vector<NetplayTestPlayer> players_;
    std::vector<std::string> received_;
    int chat_sequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// A port that refuses connections: bound by the test, then closed.
int netplay_refused_port();

}  // namespace kvtest
