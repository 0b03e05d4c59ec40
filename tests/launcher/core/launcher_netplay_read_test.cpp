// Reading what a netplay client answers: every record comes back with each
// text field ended inside its width, whatever the client wrote; a missing
// slot or a refused index leaves the record zero; a launch record is taken
// only when its first word marks it valid. Then the test client against its
// lobby server over real loopback sockets, installed as a host installs it:
// connect, list, chat read back through the table, what the client sends,
// and a refused connection.
#include "launcher/core/launcher_netplay_read.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_model_init.h"
#include "launcher/ui/netplay_errors.h"
#include "tests/support/netplay_test_client.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::NetplayTestClient;
using kvtest::NetplayTestServer;
using kvtest::NetplayTestState;

// One text field of a record as a plain byte range, so a check can work on raw bytes without
// knowing the record's type. A field at offset 64 with size 32 must carry its terminator at byte
// 95.
struct NrtField {
    std::size_t offset;
    std::size_t size;
};
// The null pointer is never dereferenced: sizeof only looks at the type of its operand. T has to
// be a type offsetof accepts, and m an array inside the record itself, since a pointer member
// would give the pointer's size.
#define NRT_FIELD(T, m) NrtField{offsetof(T, m), sizeof(((T*)0)->m)}

// Fills one row of the client's state with 'x' in every byte (every text
// field to its full width, no NUL anywhere), reads it back through `reader`
// into a record full of other bytes, and returns what the launcher got.
template <typename Record>
std::vector<unsigned char> nrt_read_overfull(std::vector<Record> NetplayTestState::*rows,
                                             int (*reader)(const RecompLauncherCNetplayCallbacks*, int, Record*),
                                             int* result) {
    // Record is written and read as raw bytes here, so this works only for plain C structs.
    NetplayTestClient client;
    Record row;
    std::memset(&row, 'x', sizeof row);
    // Two rows make index 1 valid, so the read below goes past the first row.
    client.state.*rows = {row, row};
    Record out;
    // 0x55 is neither 'x' (0x78) nor zero, so a byte the reader leaves alone shows up in the
    // caller's comparison.
    std::memset(&out, 0x55, sizeof out);
    *result = reader(client.table(), 1, &out);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&out);
    // The bytes are copied out before the local record goes away. They cover the whole struct,
    // numbers and any padding included.
    return {bytes, bytes + sizeof out};
}

// The same reader on an index the client refuses, and on a table without
// the slot: 0, and a record of zeros, whatever it held before.
template <typename Record>
void nrt_expect_refusals_zero(std::vector<Record> NetplayTestState::*rows,
                              int (*reader)(const RecompLauncherCNetplayCallbacks*, int, Record*)) {
    NetplayTestClient client;
    Record row;
    std::memset(&row, 'x', sizeof row);
    // A single row, so index 5 below is out of range while index 0 is good.
    client.state.*rows = {row};
    const RecompLauncherCNetplayCallbacks none = kvtest::netplay_null_table(&client);
    // Three ways to get no record: a client that has no such row, a table without the slot, and no
    // table at all. The cast is needed because a braced list must have one element type, and a
    // bare nullptr has its own.
    for (const RecompLauncherCNetplayCallbacks* table : {client.table(), &none, static_cast<const RecompLauncherCNetplayCallbacks*>(nullptr)}) {
        Record out;
        std::memset(&out, 0x55, sizeof out);
        EXPECT_EQ(reader(table, 5, &out), 0);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&out);
        // Every byte has to be zero, not just the first of each text, so a caller that ignores the
        // result finds no stale numbers either.
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof out), std::vector<unsigned char>(sizeof out, 0));
    }
    // Row 0 exists and the slot is filled, so the missing output record is the only reason left
    // for the 0.
    EXPECT_EQ(reader(client.table(), 0, nullptr), 0);
}

// The two functions hide which record type a row is about: each lambda names its own template
// instance, and so eight rows with seven different structs fit in one array. A new text field in a
// record must be added to `texts`, or the comparison of whole records fails on its terminator.
struct NrtRecordCase {
    const char* record;
    std::function<std::vector<unsigned char>(int*)> read_overfull;
    std::function<void()> expect_refusals_zero;
    std::vector<NrtField> texts;
};

// Each row runs both helpers: the overfull read is compared with an image built from the field
// list, then the refusals are checked for the same reader.
TEST(LauncherNetplayRead, EveryTextFieldEndsInsideItsRecordAndNothingElseChanges) {
    const NrtRecordCase cases[] = {
        {"NetplayLobbyInfo", [](int* r) { return nrt_read_overfull(&NetplayTestState::lobbies, np_read_lobby, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::lobbies, np_read_lobby); },
         {NRT_FIELD(NetplayLobbyInfo, id), NRT_FIELD(NetplayLobbyInfo, name), NRT_FIELD(NetplayLobbyInfo, country)}},
        {"NetplayOnlinePlayer",
         [](int* r) { return nrt_read_overfull(&NetplayTestState::online_players, np_read_online_player, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::online_players, np_read_online_player); },
         {NRT_FIELD(NetplayOnlinePlayer, name), NRT_FIELD(NetplayOnlinePlayer, account_id),
          NRT_FIELD(NetplayOnlinePlayer, country), NRT_FIELD(NetplayOnlinePlayer, lobby_name)}},
        {"NetplayMember", [](int* r) { return nrt_read_overfull(&NetplayTestState::members, np_read_member, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::members, np_read_member); },
         {NRT_FIELD(NetplayMember, name), NRT_FIELD(NetplayMember, account_id), NRT_FIELD(NetplayMember, country),
          NRT_FIELD(NetplayMember, files)}},
        {"NetplayChatLine (lobby)",
         [](int* r) { return nrt_read_overfull(&NetplayTestState::lobby_chat, np_read_lobby_chat, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::lobby_chat, np_read_lobby_chat); },
         {NRT_FIELD(NetplayChatLine, name), NRT_FIELD(NetplayChatLine, message_id),
          NRT_FIELD(NetplayChatLine, account_id), NRT_FIELD(NetplayChatLine, text)}},
        {"NetplayChatLine (server)",
         [](int* r) { return nrt_read_overfull(&NetplayTestState::server_chat, np_read_server_chat, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::server_chat, np_read_server_chat); },
         {NRT_FIELD(NetplayChatLine, name), NRT_FIELD(NetplayChatLine, message_id),
          NRT_FIELD(NetplayChatLine, account_id), NRT_FIELD(NetplayChatLine, text)}},
        {"NetplayLobbyMod",
         [](int* r) { return nrt_read_overfull(&NetplayTestState::lobby_mods, np_read_lobby_mod, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::lobby_mods, np_read_lobby_mod); },
         {NRT_FIELD(NetplayLobbyMod, package_id), NRT_FIELD(NetplayLobbyMod, version), NRT_FIELD(NetplayLobbyMod, name),
          NRT_FIELD(NetplayLobbyMod, status), NRT_FIELD(NetplayLobbyMod, host_runs),
          NRT_FIELD(NetplayLobbyMod, features)}},
        {"NetplayQueue", [](int* r) { return nrt_read_overfull(&NetplayTestState::queues, np_read_queue, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::queues, np_read_queue); },
         {NRT_FIELD(NetplayQueue, id), NRT_FIELD(NetplayQueue, label), NRT_FIELD(NetplayQueue, description),
          NRT_FIELD(NetplayQueue, release)}},
        {"NetplayHostAddress",
         [](int* r) { return nrt_read_overfull(&NetplayTestState::host_addresses, np_read_host_address, r); },
         [] { nrt_expect_refusals_zero(&NetplayTestState::host_addresses, np_read_host_address); },
         {NRT_FIELD(NetplayHostAddress, address), NRT_FIELD(NetplayHostAddress, label)}},
    };
    for (const NrtRecordCase& c : cases) {
        SCOPED_TRACE(c.record);
        int result = 0;
        const std::vector<unsigned char> got = c.read_overfull(&result);
        EXPECT_EQ(result, 1);
        // The expected image is the client's row unchanged, with one NUL in the last byte of each
        // listed field. For a 32-byte text that keeps 31 'x' and ends the field at index 31.
        // Numeric fields stay all 'x', which proves the reader touches nothing but the texts.
        std::vector<unsigned char> want(got.size(), 'x');
        for (const NrtField& field : c.texts) want[field.offset + field.size - 1] = '\0';
        EXPECT_EQ(got, want);
        for (const NrtField& field : c.texts) {
            // The same result seen as a C string: the text may use its full width less the
            // terminator, so the reader must not cut it any shorter.
            EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(got.data() + field.offset)), field.size - 1);
        }
        c.expect_refusals_zero();
    }
}

TEST(LauncherNetplayRead, TheOpponentAndTheLaunchRecord) {
    NetplayTestClient client;
    // The record is filled while has_opponent is still unset, so the first read shows that the
    // flag decides and not the contents.
    std::memset(&client.state.opponent, 'x', sizeof client.state.opponent);
    NetplayOpponent opponent;
    std::memset(&opponent, 0x55, sizeof opponent);
    EXPECT_EQ(np_read_opponent(client.table(), &opponent), 0) << "no opponent yet";
    EXPECT_EQ(opponent.name[0], '\0');
    client.state.has_opponent = true;
    ASSERT_EQ(np_read_opponent(client.table(), &opponent), 1);
    EXPECT_EQ(std::strlen(opponent.name), sizeof opponent.name - 1);
    EXPECT_EQ(std::strlen(opponent.handle), sizeof opponent.handle - 1);
    EXPECT_EQ(std::strlen(opponent.country), sizeof opponent.country - 1);
    EXPECT_EQ(std::strlen(opponent.queue), sizeof opponent.queue - 1);
    // 'x' is 0x78, so four of them make this number in either byte order. The reader passes a
    // numeric field on as it stands.
    EXPECT_EQ(opponent.seconds_left, 0x78787878);

    // The launch record is opaque but for its first word.
    struct Case {
        // `pending` is whether the client offers a record at all, `ready` is the record's first
        // word, and both must be set for a result of 1.
        const char* what;
        bool pending;
        int32_t ready;
        int result;
    } const cases[] = {
        {"a settled match", true, 1, 1},
        {"a record whose first word is 0", true, 0, 0},
        {"nothing pending", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.state.launch_pending = c.pending;
        // The fill has to come before `ready` is set, since it covers that word too. The 0xA5
        // bytes stand for contents the launcher can't interpret.
        std::memset(&client.state.launch, 0xA5, sizeof client.state.launch);
        client.state.launch.ready = c.ready;
        NetplayLaunchRecord record;
        std::memset(&record, 0x55, sizeof record);
        EXPECT_EQ(np_read_launch(client.table(), &record), c.result);
        // A refused record must come back all zero, even when the client did hand one over with
        // its first word 0. An accepted one must match the client's byte for byte, with no
        // terminators put in.
        NetplayLaunchRecord want{};
        if (c.result != 0) want = client.state.launch;
        EXPECT_EQ(std::memcmp(&record, &want, sizeof record), 0);
    }
    const RecompLauncherCNetplayCallbacks none = kvtest::netplay_null_table(&client);
    NetplayLaunchRecord record{};
    EXPECT_EQ(np_read_launch(&none, &record), 0);
    EXPECT_EQ(np_read_opponent(&none, &opponent), 0);
}

// A client that ignores the size it is given: fills the whole buffer.
int nrt_fill_whole(void*, char* buffer, int size) {
    // All `size` bytes are written and no NUL among them, so a terminator found later can only
    // come from the reader.
    std::memset(buffer, 'y', static_cast<std::size_t>(size));
    return 1;
}

// The same overfull answer for the swap slot, which also reports a seat beside the name.
int nrt_swap_fill_whole(void*, char* name, int size, int* from_seat) {
    std::memset(name, 'y', static_cast<std::size_t>(size));
    *from_seat = 3;
    return 1;
}

TEST(LauncherNetplayRead, BufferSlotsEndAtTheBufferEvenWhenTheClientFillsItAll) {
    struct Case {
        const char* slot;
        // A pointer to the table's member, so that one loop can install the same function in a
        // different slot for each row and call the reader that belongs to it.
        int (*RecompLauncherCNetplayCallbacks::*member)(void*, char*, int);
        int (*reader)(const RecompLauncherCNetplayCallbacks*, char*, int);
    } const cases[] = {
        {"local_address", &RecompLauncherCNetplayCallbacks::local_address, np_read_local_address},
        {"public_address", &RecompLauncherCNetplayCallbacks::public_address, np_read_public_address},
        {"transfer_error", &RecompLauncherCNetplayCallbacks::transfer_error, np_read_transfer_error},
        {"match_relay_text", &RecompLauncherCNetplayCallbacks::match_relay_text, np_read_match_relay_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // A fresh table for each row leaves only the slot under test filled. It needs no client
        // behind it, because the fill functions ignore their first argument.
        RecompLauncherCNetplayCallbacks table = kvtest::netplay_null_table(nullptr);
        // The reader is told 64; the 8 bytes behind that are a guard, and must still hold 'z' at
        // the end.
        char buffer[64 + 8];
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(c.reader(&table, buffer, 64), 0) << "without the slot";
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(buffer[64], 'z');
        table.*c.member = nrt_fill_whole;
        EXPECT_EQ(c.reader(&table, buffer, 64), 1);
        // Of the 64 bytes, 63 remain text and the last is the terminator.
        EXPECT_EQ(std::string(buffer), std::string(63, 'y'));
        EXPECT_EQ(std::string(buffer + 64, 8), std::string(8, 'z')) << "nothing written past the buffer";
        // The slot is installed and would answer 1, so these zeros come from the reader's own
        // checks. A size of 0 has no room even for a terminator.
        EXPECT_EQ(c.reader(&table, nullptr, 64), 0);
        EXPECT_EQ(c.reader(&table, buffer, 0), 0);
    }
    RecompLauncherCNetplayCallbacks table = kvtest::netplay_null_table(nullptr);
    char name[32];
    // Starts at 7 so that the -1 below is seen to be written by the reader: with no swap, the seat
    // must not look like a real one.
    int seat = 7;
    EXPECT_EQ(np_read_incoming_swap(&table, name, sizeof name, &seat), 0);
    EXPECT_EQ(seat, -1);
    table.incoming_swap = nrt_swap_fill_whole;
    EXPECT_EQ(np_read_incoming_swap(&table, name, sizeof name, &seat), 1);
    EXPECT_EQ(std::string(name), std::string(31, 'y'));
    EXPECT_EQ(seat, 3);
    EXPECT_STREQ(np_text(nullptr), "");
}

// ---- The test client against its server ----------------------------------------

kvtest::NetplayTestLobby nrt_lobby(const char* id, const char* name, int players, bool locked) {
    // The tests vary only the arguments; capacity, latency and country are the same for each
    // lobby, and "FR" is what the connect test expects to read back.
    kvtest::NetplayTestLobby lobby;
    lobby.id = id;
    lobby.name = name;
    lobby.players = players;
    lobby.max_players = 4;
    lobby.locked = locked;
    lobby.latency_ms = 12;
    lobby.country = "FR";
    return lobby;
}

// The steps build on each other: init takes the table from the config, connect needs the address
// that install put there, and the lists and chat need the finished connection. The locals are
// declared so that the model goes first, then the client it points into, then the server.
TEST(LauncherNetplayClient, ConnectsListsAndReadsItsChatBackThroughTheTable) {
    NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    // The percent sign and the control byte must survive the trip unchanged. The space after \x01
    // matters in the literal: without it the 'f' would be read as part of the hex escape.
    server.set_lobbies({nrt_lobby("l1", "Ada's Lobby", 1, false), nrt_lobby("l2", "100% \x01 fun", 3, true)});
    server.set_players({{"Bo", "acct-bo", "Ada's Lobby"}, {"Cy", "acct-cy", ""}});

    // Installed as a host installs its client: the model takes the table,
    // the server's address and the player's name from it.
    NetplayTestClient client;
    client.state.player_name = "Ada";
    RecompLauncherCConfig config{};
    config.system_name = "Game Boy Advance";
    client.install(config, server.url());
    kvtest::TempDir program_dir;
    // Set for the init call only and cleared right after, so no later test in this process
    // inherits this test's directory.
    launcher_set_program_dir(program_dir.path().c_str());
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &config, nullptr);
    launcher_set_program_dir(nullptr);
    // The model keeps the pointer to the client's own table and not a copy, so the client must
    // outlive every use of the model.
    EXPECT_EQ(model->netplay, client.table());
    EXPECT_EQ(model->netplay_enabled, 1);
    EXPECT_EQ(model->netplay_state.server, server.url());
    EXPECT_STREQ(model->settings.netplay_name, "Ada");

    const RecompLauncherCNetplayCallbacks* t = model->netplay;
    // Connecting takes two steps: connect only marks the attempt as pending, and poll settles it
    // one way or the other.
    t->connect(t->user_data);
    EXPECT_EQ(t->is_connecting(t->user_data), 1);
    EXPECT_EQ(t->is_connected(t->user_data), 0);
    t->poll(t->user_data);
    EXPECT_EQ(t->is_connecting(t->user_data), 0);
    ASSERT_EQ(t->is_connected(t->user_data), 1);
    // The greeting travels over a socket, so the server may get it after poll has returned; the
    // wait has to come before the look at what was received.
    ASSERT_TRUE(server.wait_for("hello"));
    EXPECT_EQ(server.received_op("hello").at(0).str("name", ""), "Ada");

    t->refresh_lobbies(t->user_data);
    // The answer also comes over the socket, so the count is pumped for and not read at once.
    ASSERT_TRUE(client.pump_until([&] { return t->lobby_count(t->user_data) == 2; }));
    NetplayLobbyInfo lobby;
    ASSERT_EQ(np_read_lobby(t, 1, &lobby), 1);
    EXPECT_STREQ(lobby.id, "l2");
    EXPECT_STREQ(lobby.name, "100% \x01 fun");
    EXPECT_EQ(lobby.players, 3);
    EXPECT_EQ(lobby.locked, 1);
    EXPECT_STREQ(lobby.country, "FR");
    // No separate request is made for the players: refreshing the lobbies is enough to bring both
    // lists.
    ASSERT_TRUE(client.pump_until([&] { return t->online_player_count(t->user_data) == 2; }));
    NetplayOnlinePlayer player;
    ASSERT_EQ(np_read_online_player(t, 0, &player), 1);
    EXPECT_STREQ(player.name, "Bo");
    EXPECT_STREQ(player.account_id, "acct-bo");
    // Bo was given a lobby name on the server, and that is what makes this 1.
    EXPECT_EQ(player.in_lobby, 1);

    // The 0 says only that the call was accepted. The line itself comes back from the server,
    // which is why the count is awaited; without a connection the same call returns 0 and adds no
    // line.
    EXPECT_EQ(t->server_chat_send(t->user_data, "hello, lobby"), 0);
    ASSERT_TRUE(client.pump_until([&] { return t->server_chat_count(t->user_data) == 1; }));
    NetplayChatLine line;
    ASSERT_EQ(np_read_server_chat(t, 0, &line), 1);
    EXPECT_STREQ(line.text, "hello, lobby");
    EXPECT_EQ(line.is_self, 1);
    EXPECT_EQ(line.sequence, 1);
    const auto chats = server.received_op("chat");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].str("scope", ""), "server");

    // An error the server raises reaches the status line once.
    server.push_error("not_host");
    // The wait looks at the client's queue directly, because asking through last_error would take
    // the error before the model could.
    ASSERT_TRUE(client.pump_until([&] { return !client.state.errors.empty(); }));
    np_ingest_last_error(model.get(), t);
    EXPECT_STREQ(model->np_status, "Only the host can start the match.");
    // Ingesting has already used the error up, so a second ask finds nothing and the status line
    // isn't set again.
    EXPECT_EQ(t->last_error(t->user_data), nullptr);
}

TEST(LauncherNetplayClient, WhatTheClientSendsReachesTheServer) {
    NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    NetplayTestClient client;
    // The address goes straight into the state here; no host config or model is involved, and the
    // slots are called on the client's own table.
    client.state.server_url = server.url();
    const RecompLauncherCNetplayCallbacks* t = client.table();
    t->connect(t->user_data);
    t->poll(t->user_data);
    ASSERT_TRUE(server.wait_for("hello"));

    struct Case {
        const char* op;
        std::function<void()> act;
        const char* key;
        std::string value;
    };
    NetplayLobbyInfo lobby{};
    std::strcpy(lobby.id, "lan:10.0.0.2:7777");
    const char* ids[] = {"m7", "m9"};
    // The lambdas hold `t`, `lobby` and `ids` by reference, so those must be declared before the
    // array and outlive it. "report" has to stay the last row, because the check after the loop
    // looks at the client's latest call.
    const Case cases[] = {
        {"join", [&] { t->join_lobby(t->user_data, &lobby, "pw", "0.0.0.0:7778"); }, "id", "lan:10.0.0.2:7777"},
        {"seat", [&] { t->request_seat(t->user_data, 2); }, "seat", "2"},
        {"block", [&] { t->set_blocked_accounts(t->user_data, "acct-a;acct-b"); }, "list", "acct-a;acct-b"},
        {"report", [&] { t->report_messages(t->user_data, ids, 2, "spam", "note \"quoted\""); }, "note",
         "note \"quoted\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        c.act();
        ASSERT_TRUE(server.wait_for(c.op));
        // Kept as a copy: `field` points into it, and the list received_op returns is gone at the
        // end of the statement.
        const korvane::json::Value sent = server.received_op(c.op).at(0);
        const korvane::json::Value* field = sent.get(c.key);
        ASSERT_NE(field, nullptr);
        // The seat is sent as a JSON number and the other values as strings. Going through an
        // integer gives "2", where to_string on a double would give "2.000000".
        const std::string got = field->kind == korvane::json::Value::Kind::number
                                    ? std::to_string(static_cast<long long>(field->number))
                                    : field->string;
        EXPECT_EQ(got, c.value);
    }
    const korvane::json::Value report = server.received_op("report").at(0);
    ASSERT_NE(report.get("ids"), nullptr);
    ASSERT_EQ(report.get("ids")->array.size(), 2u);
    EXPECT_EQ(report.get("ids")->array[1].string, "m9");
    // The client's own log shows the call as it was made: ids joined with commas, then their
    // count, the reason and the note with its quotes unescaped.
    EXPECT_EQ(client.calls.back(), "report_messages(m7,m9,2,spam,note \"quoted\")");
}

TEST(LauncherNetplayClient, ARefusedConnectionIsNeitherPendingNorStanding) {
    // Each element is spelled as a std::string because the braced list must have a single type.
    for (const std::string& url :
         {"127.0.0.1:" + std::to_string(kvtest::netplay_refused_port()), std::string("lobby.example:7777"),
          std::string("")}) {
        SCOPED_TRACE(url);
        NetplayTestClient client;
        client.state.server_url = url;
        const RecompLauncherCNetplayCallbacks* t = client.table();
        t->connect(t->user_data);
        // Even an attempt that can't succeed is pending until poll, so a caller has to poll before
        // it can tell failure from waiting.
        EXPECT_EQ(t->is_connecting(t->user_data), 1);
        t->poll(t->user_data);
        EXPECT_EQ(t->is_connecting(t->user_data), 0);
        EXPECT_EQ(t->is_connected(t->user_data), 0);
        // Nothing to send to: the slots still answer from the state.
        EXPECT_EQ(t->server_chat_send(t->user_data, "anyone?"), 0);
        EXPECT_EQ(t->server_chat_count(t->user_data), 0);
    }
}

#undef NRT_FIELD

}  // namespace
