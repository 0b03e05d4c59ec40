// The netplay client's error codes as the user reads them: every code of the
// table with the slots the client has, the calls each one makes, the name
// and lobby-name errors with the modals they raise, unknown and hostile
// codes, and codes shown once.
#include "launcher/ui/netplay_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "src/runtime/mods/text_cells.h"
#include "tests/support/netplay_test_client.h"

namespace {

using kvtest::NetplayTestClient;

constexpr char kRelayGuest[] =
    "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
    "and remove any spectators.";
constexpr char kRelayPort[] =
    "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
    "forwarding/UPnP and remove any spectators.";

struct NetErrCase {
    const char* code;
    std::function<void(NetplayTestClient&, RecompLauncherCNetplayCallbacks&)> setup; // null: the full client
    const char* status;           // "" when the status line stays empty
    const char* name_error;       // ""
    const char* lobby_name_error; // ""
    int relay_asks;               // calls of relay_over_ice
    int matchmaking_asks;         // calls of matchmaking_message
};

std::unique_ptr<LauncherModel> neterr_model() {
    auto model = std::make_unique<LauncherModel>();
    safe_copy(model->settings.netplay_name, sizeof model->settings.netplay_name, "Ada");
    safe_copy(model->np_name_edit, sizeof model->np_name_edit, "Ada");
    return model;
}

TEST(NetplayErrors, EveryCodeGivesItsTextAndMakesOnlyItsCalls) {
    const auto over_ice = [](NetplayTestClient& c, RecompLauncherCNetplayCallbacks&) { c.state.relay_over_ice = 1; };
    const auto no_relay_slot = [](NetplayTestClient&, RecompLauncherCNetplayCallbacks& t) { t.relay_over_ice = nullptr; };
    const NetErrCase cases[] = {
        {"name_rejected", nullptr, "", "That name can't be used. Please pick another one.", "", 0, 0},
        {"lobby_name_rejected", nullptr, "", "", "That lobby name can't be used. Please rename the lobby.", 0, 0},
        {"password_invalid", nullptr, "That password can't be used. Use a shorter one without control characters.", "",
         "", 0, 0},
        {"need_players", over_ice, "Need two players before starting.", "", "", 0, 0},
        {"missing_endpoints", over_ice, "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play.",
         "", "", 0, 0},
        {"relay_unavailable", over_ice, kRelayGuest, "", "", 1, 0},
        {"relay_unavailable", nullptr, kRelayPort, "", "", 1, 0},
        {"relay_unavailable", no_relay_slot, kRelayPort, "", "", 0, 0},
        {"ice_not_connected", nullptr,
         "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
         "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.",
         "", "", 1, 0},
        {"host_relay_unproven", over_ice,
         "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
         "connected, then press Play again.",
         "", "", 1, 0},
        {"host_relay_spectators", nullptr,
         "A match carried by the host can't include spectators. Remove them and press Play again.", "", "", 1, 0},
        {"host_slot_fixed", over_ice, "Host stays in seat 1. Rearrange guests among the other seats.", "", "", 0, 0},
        {"not_host", nullptr, "Only the host can start the match.", "", "", 0, 0},
        {"not_all_ready", nullptr,
         "Lobby server is outdated (ready gate). Retry Play, or redeploy hollow-net-server main.", "", "", 0, 0},
        {"connect_timeout_ice", nullptr,
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry.", "", "", 0, 0},
        {"connect_timeout_lan", nullptr,
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby.", "", "",
         0, 0},
        {"peer_disconnected", nullptr, "The other player stopped responding. Rejoin to retry.", "", "", 0, 0},
        {"transport_unavailable", nullptr,
         "Online transport could not start. This build must include ICE/NAT traversal.", "", "", 0, 0},
        {"netplay_start_failed", nullptr, "Netplay could not start. Check the log and retry.", "", "", 0, 0},
        {"disc_mismatch", nullptr,
         "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump.", "", "", 0, 0},
        {"version_mismatch", nullptr, "Game version does not match the lobby.", "", "", 0, 0},
        {"game_mismatch", nullptr, "This lobby is for a different game.", "", "", 0, 0},
        {"peer_needs_mods", nullptr,
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off.", "",
         "", 0, 0},
        {"peer_not_ready", nullptr, "Cannot start yet: a player has not selected their copy of the game.", "", "", 0,
         0},
        {"local_not_ready", nullptr, "Cannot start yet: select your copy of the game first.", "", "", 0, 0},
        {"peer_needs_files", nullptr,
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game).", "",
         "", 0, 0},
        {"need_mods", nullptr,
         "This lobby needs mods you do not have. Open Mods to see which, install them, then join again.", "", "", 0,
         0},
        {"mod_offer_too_large", nullptr,
         "Too many mods installed to announce to the lobby. Remove some and try again.", "", "", 0, 0},
        {"cooldown", [](NetplayTestClient& c, RecompLauncherCNetplayCallbacks&) { c.state.matchmaking_message = "5 min"; },
         "Matchmaking: 5 min", "", "", 0, 1},
        {"cooldown", nullptr, "Matchmaking: Cooldown For Declining", "", "", 0, 1},
        {"cooldown", [](NetplayTestClient&, RecompLauncherCNetplayCallbacks& t) { t.matchmaking_message = nullptr; },
         "Matchmaking: Cooldown For Declining", "", "", 0, 0},
        {"Not_Host", nullptr, "Lobby error: Not_Host", "", "", 0, 0},
        {"relay_down", over_ice, "Lobby error: relay_down", "", "", 0, 0},
        {"%s%n%x \x01\x1b[2J", nullptr, "Lobby error: %s%n%x \x01\x1b[2J", "", "", 0, 0},
    };
    for (const NetErrCase& c : cases) {
        SCOPED_TRACE(c.code);
        NetplayTestClient client;
        RecompLauncherCNetplayCallbacks table = *client.table();
        if (c.setup) c.setup(client, table);
        client.state.errors = {c.code};
        auto m = neterr_model();
        np_ingest_last_error(m.get(), &table);

        EXPECT_STREQ(m->np_status, c.status);
        EXPECT_STREQ(m->np_name_error, c.name_error);
        EXPECT_STREQ(m->np_lobby_name_error, c.lobby_name_error);
        const bool name = c.name_error[0] != '\0';
        EXPECT_STREQ(m->settings.netplay_name, name ? "" : "Ada");
        EXPECT_STREQ(m->np_name_edit, name ? "" : "Ada");
        EXPECT_EQ(m->np_name_modal_request, name ? 1 : 0);
        EXPECT_EQ(m->np_name_modal_offered, name ? 1 : 0);
        EXPECT_EQ(m->np_host_lobby_request, c.lobby_name_error[0] != '\0' ? 1 : 0);
        EXPECT_EQ(client.count("relay_over_ice(0)"), c.relay_asks);
        EXPECT_EQ(client.count("matchmaking_message"), c.matchmaking_asks);
        EXPECT_EQ(client.count("last_error"), 1);
        EXPECT_EQ(client.count("clear_error"), 1);
        EXPECT_TRUE(client.state.errors.empty()) << "the code is cleared in the client";
        EXPECT_EQ(client.calls.size(), static_cast<std::size_t>(2 + c.relay_asks + c.matchmaking_asks))
            << "no other slot is called";
    }
}

// Whether `text` is whole UTF-8 (lead bytes followed by all their
// continuation bytes).
bool neterr_whole_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

TEST(NetplayErrors, ACodeOfAnyLengthIsCutToTheStatusLineOnACharacterBoundary) {
    // "Lobby error: " is 13 bytes; after it, with no, one or two "a"s and
    // then three-byte characters, the line's last byte falls at each place
    // inside a character once.
    constexpr std::size_t kLine = sizeof(LauncherModel::np_status) - 1;
    for (const std::string lead : {"", "a", "aa"}) {
        std::string code = lead;
        for (int i = 0; i < 400; ++i) code += "\xE2\x82\xAC";  // the euro sign
        SCOPED_TRACE(lead.size());
        NetplayTestClient client;
        client.state.errors = {code};
        auto m = neterr_model();
        np_ingest_last_error(m.get(), client.table());
        const std::string status = m->np_status;
        const std::string full = "Lobby error: " + code;
        EXPECT_LE(status.size(), kLine);
        EXPECT_GE(status.size(), kLine - 2);
        EXPECT_EQ(full.compare(0, status.size(), status), 0);
        EXPECT_TRUE(neterr_whole_utf8(status));
    }
    // np_set_status on its own: a fitting text whole, a null one empty.
    auto m = neterr_model();
    np_set_status(m.get(), "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_STREQ(m->np_status, "Connecting to lobby server\xE2\x80\xA6");
    np_set_status(m.get(), nullptr);
    EXPECT_STREQ(m->np_status, "");
    np_set_status(nullptr, "nothing to write into");
}

TEST(NetplayErrors, NothingPendingMeansNoTextAndNoClear) {
    struct Case {
        const char* what;
        std::function<void(NetplayTestClient&, RecompLauncherCNetplayCallbacks&)> setup;
        bool model;
        int last_error_calls;
    } const cases[] = {
        {"no code", [](NetplayTestClient&, RecompLauncherCNetplayCallbacks&) {}, true, 1},
        {"an empty code", [](NetplayTestClient& c, RecompLauncherCNetplayCallbacks&) { c.state.errors = {""}; }, true, 1},
        {"no last_error slot",
         [](NetplayTestClient& c, RecompLauncherCNetplayCallbacks& t) {
             c.state.errors = {"not_host"};
             t.last_error = nullptr;
         },
         true, 0},
        {"no model", [](NetplayTestClient& c, RecompLauncherCNetplayCallbacks&) { c.state.errors = {"not_host"}; }, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetplayTestClient client;
        RecompLauncherCNetplayCallbacks table = *client.table();
        c.setup(client, table);
        auto m = neterr_model();
        np_ingest_last_error(c.model ? m.get() : nullptr, &table);
        EXPECT_STREQ(m->np_status, "");
        EXPECT_EQ(client.count("last_error"), c.last_error_calls);
        EXPECT_EQ(client.count("clear_error"), 0);
    }
    // The table with every slot but user_data null, and no table at all.
    auto m = neterr_model();
    const RecompLauncherCNetplayCallbacks none = kvtest::netplay_null_table(nullptr);
    np_ingest_last_error(m.get(), &none);
    np_ingest_last_error(m.get(), nullptr);
    EXPECT_STREQ(m->np_status, "");
}

TEST(NetplayErrors, EachCodeIsShownOnceAndAClientWithoutClearStillShowsIt) {
    NetplayTestClient client;
    client.state.errors = {"not_host", "need_players"};
    auto m = neterr_model();
    np_ingest_last_error(m.get(), client.table());
    EXPECT_STREQ(m->np_status, "Only the host can start the match.");
    np_ingest_last_error(m.get(), client.table());
    EXPECT_STREQ(m->np_status, "Need two players before starting.");
    m->np_status[0] = '\0';
    np_ingest_last_error(m.get(), client.table());
    EXPECT_STREQ(m->np_status, "") << "nothing is left to show";
    EXPECT_EQ(client.count("clear_error"), 2);

    RecompLauncherCNetplayCallbacks table = *client.table();
    table.clear_error = nullptr;
    client.state.errors = {"game_mismatch"};
    np_ingest_last_error(m.get(), &table);
    EXPECT_STREQ(m->np_status, "This lobby is for a different game.");
}

}  // namespace
