// Hosting and starting netplay matches in headless frames over the test
// client: the Host Lobby modal with real UDP ports held by the test, the
// advertised address, automatch and the Match found popup, the room's match
// settings and the launch hand-over.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_network_settings.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_pages.h"
#include "src/platform/sockets.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_runtime.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/netplay_test_client.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace platform = korvane::platform;

bool nht_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A UDP port bound on 0.0.0.0 for the test's life.
struct NhtHeldPort {
    platform::Socket socket = platform::udp_socket();
    int port = 0;
    explicit NhtHeldPort(int wanted) {
        if (platform::socket_bind_any(socket, wanted)) port = platform::socket_local_port(socket);
    }
    ~NhtHeldPort() { platform::socket_close(socket); }
    NhtHeldPort(const NhtHeldPort&) = delete;
    NhtHeldPort& operator=(const NhtHeldPort&) = delete;
};

// The modals over the test client, in a working folder of the test's.
struct NhtHost {
    kvtest::TempDir dir;
    fs::path before = fs::current_path();
    kvtest::LauncherUi ui{1200, 900};
    kvtest::NetplayTestClient client;
    RecompLauncherCNetplayCallbacks table{};

    NhtHost() {
        fs::current_path(dir.path());
        launcher_i18n_set_language("en");
        np_reset_run_state();
        np_lobby_settings_reset();
        table = *client.table();
        LauncherModel& m = *ui.model;
        m.netplay = &table;
        m.netplay_enabled = 1;
        m.netplay_state.selected_room = -1;
        m.np_max_players = 2;
        m.np_rollback = 1;
        m.np_input_delay = 2;
        m.np_input_prediction = 6;
        safe_copy(m.settings.netplay_name, sizeof m.settings.netplay_name, "Ada");
        safe_copy(m.netplay_state.room_name, sizeof m.netplay_state.room_name, "Ada's Lobby");
        safe_copy(m.netplay_state.host_address, sizeof m.netplay_state.host_address, "192.168.1.5");
        safe_copy(m.netplay_state.host_port, sizeof m.netplay_state.host_port, "7777");
        frame(host_modal());  // closed: forgets the last case's problem line
    }
    ~NhtHost() {
        np_reset_run_state();
        fs::current_path(before);
    }
    LauncherModel& m() { return *ui.model; }
    void set_port(int port) {
        safe_copy(m().netplay_state.host_port, sizeof m().netplay_state.host_port, std::to_string(port).c_str());
    }

    std::function<void()> host_modal() {
        return [this] { draw_netplay_host_modal(ui.model.get(), &ui.theme); };
    }
    std::function<void()> automatch() {
        return [this] { draw_netplay_automatch_modal(ui.model.get(), &ui.theme); };
    }
    std::function<void()> match_settings(bool host) {
        return [this, host] { draw_lobby_match_settings(ui.model.get(), &ui.theme, host); };
    }
    std::string frame(const std::function<void()>& body) { return kvtest::logged_probe_frame(ui.imgui, body); }
    void click(const std::function<void()>& body, ImVec2 at) {
        ui.imgui.click([&] { kvtest::probe_window(body); }, at);
    }
    // The Host Lobby modal's Create Lobby button: the second of the last
    // row, drawn while the modal shows no problem line.
    ImVec2 create_button() {
        frame(host_modal());  // an auto-sized modal takes its place on its second frame
        frame(host_modal());
        const ImGuiWindow* w = kvtest::ImGuiFrame::window("Host Lobby");
        if (w == nullptr) {
            ADD_FAILURE() << "the Host Lobby modal is not open";
            return {};
        }
        const ImGuiStyle& style = ImGui::GetStyle();
        const float y = w->DC.CursorMaxPos.y - ImGui::GetFrameHeight() * 0.5f;
        return ImVec2(w->DC.CursorStartPos.x + 120.0f + style.ItemSpacing.x + 75.0f, y);
    }
    bool modal_open() {
        frame(host_modal());
        const ImGuiWindow* w = kvtest::ImGuiFrame::window("Host Lobby");
        return w != nullptr && w->Active;
    }
};

// A port the system hands out whose next port is free too.
int nht_port_with_free_next() {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const NhtHeldPort probe(0);
        if (probe.port > 0 && probe.port < 65535 && launcher_udp_port_available(probe.port + 1)) return probe.port;
    }
    return 0;
}

std::string nht_call(const kvtest::NetplayTestClient& client, const std::string& slot) {
    for (const std::string& call : client.calls) {
        if (call.rfind(slot + "(", 0) == 0) return call;
    }
    return "";
}

// Whether a vertex of the popup `name` was drawn in `colour`.
bool nht_drew_colour(const char* name, const LauncherColor& colour) {
    const ImGuiWindow* w = kvtest::ImGuiFrame::window(name);
    if (w == nullptr) return false;
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(colour.r, colour.g, colour.b, colour.a));
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col == want) return true;
    }
    return false;
}

TEST(NetplayHostModal, CreateLobbyWantsAPortNumberAndAnAdvertisedAddress) {
    struct Case {
        const char* port;
        const char* address;
        bool enabled;
    } const cases[] = {
        {"7777", "192.168.1.5", true},  {"1", "10.0.0.1", true},       {"65535", "10.0.0.1", true},
        {"0", "192.168.1.5", false},    {"65536", "192.168.1.5", false}, {"77a7", "192.168.1.5", false},
        {"", "192.168.1.5", false},     {"-1", "192.168.1.5", false},  {"7777", "Unavailable", false},
        {"7777", "Detecting...", false}, {"7777", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " at " + c.address);
        NhtHost h;
        safe_copy(h.m().netplay_state.host_port, sizeof h.m().netplay_state.host_port, c.port);
        safe_copy(h.m().netplay_state.host_address, sizeof h.m().netplay_state.host_address, c.address);
        EXPECT_EQ(np_host_can_create(h.ui.model.get()), c.enabled);
    }

    // Pressing the disabled button creates nothing and keeps the modal.
    NhtHost h;
    h.m().np_host_lobby_request = 1;
    safe_copy(h.m().netplay_state.host_port, sizeof h.m().netplay_state.host_port, "77a7");
    h.click(h.host_modal(), h.create_button());
    EXPECT_EQ(h.client.count("create_lobby"), 0);
    EXPECT_TRUE(h.modal_open());
}

TEST(NetplayHostModal, OnlineHostingMovesToTheNextFreePort) {
    const int port = nht_port_with_free_next();
    ASSERT_NE(port, 0);
    const NhtHeldPort held(port);
    ASSERT_EQ(held.port, port);
    NhtHost h;
    h.m().np_host_lobby_request = 1;
    h.m().np_max_players = 6;  // above the room's 4
    h.set_port(port);
    safe_copy(h.m().np_host_password, sizeof h.m().np_host_password, "pw");
    h.click(h.host_modal(), h.create_button());

    const std::string next = std::to_string(port + 1);
    EXPECT_EQ(nht_call(h.client, "create_lobby"), "create_lobby(Ada's Lobby,192.168.1.5:" + next + ",pw,0,4)");
    EXPECT_EQ(h.m().netplay_state.host_port, next) << "the port field shows the port taken";
    EXPECT_EQ(std::string(h.m().np_lobby_endpoint), "192.168.1.5:" + next);
    EXPECT_EQ(h.m().netplay_state.room_players, 4);
    EXPECT_EQ(h.m().np_lan_lobby, 1) << "online without a server connection";
    EXPECT_STREQ(h.m().netplay_state.preferred_ip, "192.168.1.5");
    EXPECT_EQ(h.m().np_host_lobby_request, 0);
    EXPECT_FALSE(h.modal_open());
    EXPECT_EQ(nht_call(h.client, "set_input_delay"), "set_input_delay(2)");
    std::ifstream saved(kNpNetworkSettingsPath);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(nht_has(text, next)) << text;
}

TEST(NetplayHostModal, ALanLobbyOnAHeldPortStaysInTheModal) {
    const NhtHeldPort held(0);
    ASSERT_GT(held.port, 0);
    NhtHost h;
    h.m().np_host_lobby_request = 1;
    h.m().np_host_lan = 1;
    h.set_port(held.port);
    h.click(h.host_modal(), h.create_button());
    const std::string expected =
        "Port " + std::to_string(held.port) + " is already in use. Choose a different port for this LAN lobby.";
    EXPECT_EQ(np_host_create_status(), expected);
    EXPECT_EQ(h.client.count("create_lobby"), 0) << "no search past the typed port";
    EXPECT_EQ(h.m().netplay_state.host_port, std::to_string(held.port));
    EXPECT_TRUE(h.modal_open());
    EXPECT_TRUE(nht_has(h.frame(h.host_modal()), expected));

    // Cancel clears the problem line with the request.
    h.m().np_host_lobby_request = 0;
    h.frame(h.host_modal());
    h.frame(h.host_modal());
    EXPECT_STREQ(np_host_create_status(), "");
}

TEST(NetplayHostModal, CreationProblemsNameTheirCause) {
    struct Case {
        const char* what;
        bool lan;
        int create_result;
        bool rejected_name;
        const char* status;  // with %d for the port
        bool name_error;
    } const cases[] = {
        {"LAN port refused by the client", true, -4, false,
         "Port %d is already in use. Choose a different port for this LAN lobby.", false},
        {"online port refused by the client", false, -4, false, "No free UDP port near %d. Try again.", false},
        {"another failure", true, -1, false, "Could not create lobby.", false},
        {"a refused lobby name", true, 0, true, "", true},
        {"created", true, 0, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int port = nht_port_with_free_next();
        ASSERT_NE(port, 0);
        NhtHost h;
        h.m().np_host_lobby_request = 1;
        h.m().np_host_lan = c.lan ? 1 : 0;
        h.set_port(port);
        h.client.state.create_result = c.create_result;
        if (c.rejected_name) h.client.state.rejected_names = {"Ada's Lobby"};
        const bool created = np_host_create_lobby(h.ui.model.get());
        char status[200];
        std::snprintf(status, sizeof status, c.status, port);
        EXPECT_STREQ(np_host_create_status(), status);
        EXPECT_EQ(h.m().np_lobby_name_error[0] != '\0', c.name_error) << h.m().np_lobby_name_error;
        EXPECT_EQ(created, c.create_result == 0 && !c.rejected_name);
        EXPECT_EQ(h.m().np_host_lobby_request, created ? 0 : 1);
        EXPECT_EQ(h.client.count("create_lobby"), c.rejected_name ? 0 : 1);
    }
}

TEST(NetplayHostModal, LobbyTypesFixThePlayerCount) {
    struct Case {
        int type;
        int players;
        const char* note;
    } const cases[] = {
        {1, 4, "(set by lobby type)"},
        {0, 2, "(one console seats 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        NhtHost h;
        h.m().np_host_lobby_request = 1;
        h.m().np_max_players = 3;
        h.client.state.linked_lobby_supported = 1;
        h.client.state.lobby_type = c.type;
        h.client.state.room_max_players = 8;
        const std::string text = h.frame(h.host_modal());
        EXPECT_EQ(h.m().np_max_players, c.players);
        EXPECT_TRUE(nht_has(text, c.note)) << text;
        EXPECT_EQ(nht_has(text, "P1/P2 on console A, P3/P4 on console B"), c.type == 1) << text;
    }
    // Without lobby types a two-player room says so.
    NhtHost h;
    h.m().np_host_lobby_request = 1;
    h.client.state.room_max_players = 2;
    EXPECT_TRUE(nht_has(h.frame(h.host_modal()), "(this game is 2-player)"));
}

TEST(NetplayHostModal, TheFootersHostActionPreparesTheModal) {
    struct Case {
        const char* what;
        int mode;
        const char* name;
        bool lan;
        bool request;
        bool name_modal;
        int connects;
    } const cases[] = {
        {"LAN", 1, "Ada", true, true, false, 0},
        {"online", 2, "Ada", false, true, false, 1},
        {"no player name", 1, "", false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::NetplayTestServer server;
        NhtHost h;
        h.client.state.server_url = server.url();
        h.client.state.player_name.clear();
        h.m().np_mode = c.mode;
        h.m().netplay_state.room_name[0] = '\0';
        safe_copy(h.m().np_host_password, sizeof h.m().np_host_password, "old");
        safe_copy(h.m().settings.netplay_name, sizeof h.m().settings.netplay_name, c.name);
        NetplayHostAddress a{};
        safe_copy(a.address, sizeof a.address, "10.1.2.3");
        h.client.state.host_addresses = {a};
        np_host_lobby_action(h.ui.model.get());
        EXPECT_EQ(h.m().np_host_lobby_request, c.request ? 1 : 0);
        EXPECT_EQ(h.m().np_name_modal_request, c.name_modal ? 1 : 0);
        EXPECT_EQ(h.client.count("connect"), c.connects);
        if (c.request) {
            EXPECT_EQ(h.m().np_host_lan, c.lan ? 1 : 0);
            EXPECT_STREQ(h.m().netplay_state.room_name, "Ada's Lobby");
            EXPECT_STREQ(h.m().np_host_password, "");
            EXPECT_STREQ(h.m().netplay_state.host_address, "10.1.2.3");
        }
    }
}

TEST(NetplayHostAddress, TheCandidatesAreListedOnceAndThePreferredOneWins) {
    auto address = [](const char* a, const char* label) {
        NetplayHostAddress out{};
        safe_copy(out.address, sizeof out.address, a);
        safe_copy(out.label, sizeof out.label, label);
        return out;
    };
    struct Case {
        const char* what;
        std::vector<NetplayHostAddress> candidates;
        const char* local;
        const char* preferred;
        const char* current;
        int count;
        const char* chosen;
    } const cases[] = {
        {"duplicates and empty ones skipped",
         {address("10.0.0.2", "Wi-Fi"), address("", "gone"), address("10.0.0.2", "again"), address("10.0.0.3", "")},
         "",
         "",
         "",
         2,
         "10.0.0.2"},
        {"the preferred one", {address("10.0.0.2", "Wi-Fi"), address("10.0.0.3", "Cable")}, "", "10.0.0.3", "", 2,
         "10.0.0.3"},
        {"the current one without a preference",
         {address("10.0.0.2", "Wi-Fi"), address("10.0.0.3", "Cable")},
         "",
         "",
         "10.0.0.3",
         2,
         "10.0.0.3"},
        {"a preference no longer offered", {address("10.0.0.2", "Wi-Fi")}, "", "10.9.9.9", "", 1, "10.0.0.2"},
        {"the local address alone", {}, "172.16.0.4", "", "", 1, "172.16.0.4"},
        {"nothing", {}, "", "10.0.0.2", "10.0.0.2", 0, "Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NhtHost h;
        h.client.state.host_addresses = c.candidates;
        h.client.state.local_address = c.local;
        LauncherNetplayState& np = h.m().netplay_state;
        safe_copy(np.preferred_ip, sizeof np.preferred_ip, c.preferred);
        safe_copy(np.host_address, sizeof np.host_address, c.current);
        np_refresh_host_ip(h.ui.model.get());
        EXPECT_EQ(h.m().np_address_count, c.count);
        EXPECT_STREQ(np.host_address, c.chosen);
        if (c.count > 0) {
            EXPECT_STREQ(np.preferred_ip, c.chosen);
        }
        if (c.candidates.empty() && c.count == 1) {
            EXPECT_STREQ(h.m().np_addresses[0].label, "Local network");
        }
    }
}

TEST(NetplayHostAddress, OverLongCandidatesAreCutInsideTheirFields) {
    NhtHost h;
    NetplayHostAddress wide{};
    std::memset(wide.address, '7', sizeof wide.address);  // no terminator
    std::memset(wide.label, 'L', sizeof wide.label);
    h.client.state.host_addresses = {wide};
    np_refresh_host_ip(h.ui.model.get());
    ASSERT_EQ(h.m().np_address_count, 1);
    EXPECT_EQ(std::string(h.m().netplay_state.host_address), std::string(63, '7'));
    EXPECT_EQ(std::strlen(h.m().np_addresses[0].label), 63u);
}

TEST(NetplayAutomatch, AQueueRefusalGivesTheClientsReason) {
    struct Case {
        int result;
        const char* message;
        const char* status;
    } const cases[] = {
        {0, "", ""},
        {-1, "Queue closed for maintenance.", "Queue closed for maintenance."},
        {-1, "", "Could not join the automatch queue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        NhtHost h;
        safe_copy(h.m().np_status, sizeof h.m().np_status, "old");
        h.client.state.join_queue_result = c.result;
        h.client.state.matchmaking_message = c.message;
        np_automatch_queue(h.ui.model.get(), "ranked");
        EXPECT_EQ(nht_call(h.client, "join_queue"), "join_queue(ranked)");
        EXPECT_STREQ(h.m().np_status, c.status);
    }
}

TEST(NetplayAutomatch, TheFootersActionListsQueuesOnlyWhenThereIsAChoice) {
    for (const int queues : {0, 1, 2}) {
        SCOPED_TRACE(queues);
        NhtHost h;
        h.client.state.queues.resize(static_cast<std::size_t>(queues));
        np_automatch_action(h.ui.model.get());
        EXPECT_EQ(h.m().np_automatch_request, queues > 1 ? 1 : 0);
        EXPECT_EQ(nht_call(h.client, "join_queue"), queues > 1 ? "" : "join_queue()");
    }
}

TEST(NetplayAutomatch, TheQueueListAndTheMatchFoundPopup) {
    NhtHost h;
    h.m().np_automatch_request = 1;
    std::string text = h.frame(h.automatch());
    EXPECT_TRUE(nht_has(text, "This server has no automatch queues.")) << text;

    NetplayQueue q{};
    safe_copy(q.id, sizeof q.id, "casual");
    safe_copy(q.description, sizeof q.description, "Best of three");
    safe_copy(q.release, sizeof q.release, "1.1");
    h.client.state.queues = {q};
    text = h.frame(h.automatch());
    EXPECT_TRUE(nht_has(text, "casual") && nht_has(text, "Best of three") && nht_has(text, "Release 1.1")) << text;
    h.m().np_automatch_request = 0;
    h.frame(h.automatch());
    h.frame(h.automatch());

    // An offer: the countdown turns to the warn colour at five seconds.
    h.client.state.match_state = 2;
    h.client.state.has_opponent = true;
    safe_copy(h.client.state.opponent.name, sizeof h.client.state.opponent.name, "Bea");
    h.client.state.opponent.latency_ms = -1;
    for (const int seconds : {6, 5, 1}) {
        SCOPED_TRACE(seconds);
        h.client.state.opponent.seconds_left = seconds;
        h.frame(h.automatch());
        text = h.frame(h.automatch());
        EXPECT_TRUE(nht_has(text, "Auto-declines in " + std::to_string(seconds) + "s")) << text;
        EXPECT_TRUE(nht_has(text, "Estimated latency: unknown")) << text;
        EXPECT_EQ(nht_drew_colour("Match found", h.ui.theme.warn), seconds <= 5);
    }
    EXPECT_EQ(h.m().np_match_found_opened, 1);
    h.client.state.match_state = 3;
    text = h.frame(h.automatch());
    EXPECT_TRUE(nht_has(text, "Waiting for Bea to accept...")) << text;
    h.client.state.match_state = 0;
    h.frame(h.automatch());
    h.frame(h.automatch());
    EXPECT_EQ(h.m().np_match_found_opened, 0);
    const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Match found");
    EXPECT_TRUE(popup == nullptr || !popup->Active) << "closed once the offer is gone";
}

TEST(NetplayMatchSettings, TheHostReadsItsOwnOnceAndAGuestAlways) {
    struct Case {
        int delay, prediction;
        int want_delay, want_prediction;
    } const cases[] = {{1, 17, 2, 16}, {25, 1, 20, 2}, {7, 11, 7, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        NhtHost h;
        h.client.state.input_delay = c.delay;
        h.client.state.input_prediction = c.prediction;
        const std::string text = h.frame(h.match_settings(false));
        EXPECT_TRUE(nht_has(text, "(set by the host)")) << text;
        EXPECT_EQ(h.m().np_input_delay, c.want_delay);
        EXPECT_EQ(h.m().np_input_prediction, c.want_prediction);
    }

    NhtHost h;
    h.client.state.input_delay = 5;
    h.frame(h.match_settings(true));
    EXPECT_EQ(h.m().np_input_delay, 5);
    h.client.state.input_delay = 9;
    h.client.state.rollback_enabled = 0;
    h.frame(h.match_settings(true));
    EXPECT_EQ(h.m().np_input_delay, 5) << "the host's own value, read once per visit";
    EXPECT_EQ(h.m().np_rollback, 1);
    h.frame(h.match_settings(false));
    EXPECT_EQ(h.m().np_input_delay, 9);
    EXPECT_EQ(h.m().np_rollback, 0);
    np_lobby_settings_reset();
    h.client.state.input_delay = 12;
    h.frame(h.match_settings(true));
    EXPECT_EQ(h.m().np_input_delay, 12) << "read again on the next visit";
}

TEST(NetplayMatchSettings, RollbackOffLocksThePredictionControls) {
    for (const int rollback : {1, 0}) {
        SCOPED_TRACE(rollback);
        NhtHost h;
        h.client.state.rollback_enabled = rollback;
        h.frame(h.match_settings(true));
        // The prediction checkbox: under the heading, the delay's caption and
        // row, and the prediction's caption.
        const ImGuiWindow* w = kvtest::ImGuiFrame::window("probe");
        ASSERT_NE(w, nullptr);
        const float text_line = ImGui::GetTextLineHeightWithSpacing();
        const float row = ImGui::GetFrameHeightWithSpacing();
        const ImVec2 box(w->DC.CursorStartPos.x + ImGui::GetFrameHeight() * 0.5f,
                         w->DC.CursorStartPos.y + 3 * text_line + row + ImGui::GetFrameHeight() * 0.5f);
        h.click(h.match_settings(true), box);
        EXPECT_EQ(h.m().np_manual_prediction, rollback);
        EXPECT_EQ(h.m().np_manual_delay, 0) << "the click landed on the prediction row";
    }
}

TEST(NetplayLaunch, APendingLaunchStartsOnlyWithAValidRecordAndAGame) {
    struct Case {
        const char* what;
        int ready;
        bool game;
        int action;
        int done;
        const char* status;
    } const cases[] = {
        {"a record not yet valid", 0, true, LAUNCHER_ACTION_NONE, 0, ""},
        {"no game chosen", 1, false, LAUNCHER_ACTION_NONE, 1, "Cannot start: select your ROM first."},
        {"started", 1, true, LAUNCHER_ACTION_PLAY, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NhtHost h;
        h.client.state.launch_pending = true;
        h.client.state.launch.ready = c.ready;
        h.client.state.launch.session = 0xC0FFEEu;
        if (c.game) {
            h.m().rom_selected = 1;
            h.m().rom_verdict = LAUNCHER_ROM_VERIFIED;
            h.m().bios_ok = 1;
            safe_copy(h.m().rom_size_text, sizeof h.m().rom_size_text, "16 MiB");
        }
        np_try_launch(h.ui.model.get());
        EXPECT_EQ(h.m().action, c.action);
        EXPECT_EQ(h.client.count("launch_done"), c.done);
        EXPECT_STREQ(h.m().np_status, c.status);
        EXPECT_EQ(h.client.state.launch_pending, c.done == 0) << "an invalid record leaves the launch pending";
        EXPECT_EQ(h.m().settings.netplay_launch.session, c.action == LAUNCHER_ACTION_PLAY ? 0xC0FFEEu : 0u);
    }
}

// A provider whose lobby_apply answers `apply`, with `error` as its reason.
struct NhtLobbyMods {
    int apply = 1;
    std::string error;
    std::string rom;
    RecompLauncherCModProvider provider{};
    NhtLobbyMods() {
        provider.user_data = this;
        provider.lobby_apply = [](void* u, const char* rom) {
            auto& self = *static_cast<NhtLobbyMods*>(u);
            self.rom = rom != nullptr ? rom : "(null)";
            return self.apply;
        };
        provider.error = [](void* u) { return static_cast<NhtLobbyMods*>(u)->error.c_str(); };
    }
};

TEST(NetplayLaunch, LobbyModsThatCannotBeAppliedKeepTheLaunchPending) {
    struct Case {
        int apply;
        const char* error;
        const char* status;
    } const cases[] = {
        {1, "", ""},
        {0, "Mod 'Sky' needs version 2.", "Cannot start: Mod 'Sky' needs version 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        NhtHost h;
        NhtLobbyMods mods;
        mods.apply = c.apply;
        mods.error = c.error;
        h.m().mod_provider = &mods.provider;
        h.client.state.launch_pending = true;
        h.client.state.launch.ready = 1;
        h.m().rom_selected = 1;
        h.m().rom_verdict = LAUNCHER_ROM_VERIFIED;
        h.m().bios_ok = 1;
        safe_copy(h.m().rom_size_text, sizeof h.m().rom_size_text, "16 MiB");
        safe_copy(h.m().rom_path, sizeof h.m().rom_path, "/games/vault.gba");
        np_try_launch(h.ui.model.get());
        EXPECT_EQ(mods.rom, "/games/vault.gba");
        EXPECT_STREQ(h.m().np_status, c.status);
        EXPECT_EQ(h.m().action, c.apply != 0 ? LAUNCHER_ACTION_PLAY : LAUNCHER_ACTION_NONE);
        EXPECT_EQ(h.client.state.launch_pending, c.apply == 0);
    }
}

// A provider with the files its features need: `files[feature]`.
struct NhtModFiles {
    std::vector<std::pair<std::string, RecompLauncherCModResource>> files;
    RecompLauncherCModProvider provider{};
    NhtModFiles() {
        provider.user_data = this;
        provider.resource_count = [](void* u, const char*, const char* feature) {
            int n = 0;
            for (const auto& f : static_cast<NhtModFiles*>(u)->files) n += f.first == feature ? 1 : 0;
            return n;
        };
        provider.resource_get = [](void* u, const char*, const char* feature, int index, RecompLauncherCModResource* out) {
            for (const auto& f : static_cast<NhtModFiles*>(u)->files) {
                if (f.first == feature && index-- == 0) return (*out = f.second), 1;
            }
            return 0;
        };
    }
    void add(const char* feature, const char* id, const char* label, bool required, const char* path = "") {
        RecompLauncherCModResource r{};
        safe_copy(r.id, sizeof r.id, id);
        safe_copy(r.label, sizeof r.label, label);
        safe_copy(r.path, sizeof r.path, path);
        r.required = required ? 1 : 0;
        files.emplace_back(feature, r);
    }
};

NetplayLobbyMod nht_lobby_mod(const char* package, const char* features, int installed = 1) {
    NetplayLobbyMod mod{};
    safe_copy(mod.package_id, sizeof mod.package_id, package);
    safe_copy(mod.name, sizeof mod.name, "Sky Pack");
    safe_copy(mod.features, sizeof mod.features, features);
    mod.installed = installed;
    return mod;
}

TEST(NetplayLobbyFiles, AMembersFilesAreReadItemByItem) {
    NhtHost h;
    NhtModFiles mods;
    mods.add("music", "ost", "Soundtrack disc", true);
    mods.add("music", "notes", "Liner notes", false);
    mods.add("maps", "ost2", "Soundtrack disc", true);
    h.m().mod_provider = &mods.provider;
    struct Case {
        const char* list;
        const char* labels;
    } const cases[] = {
        {"sky/music", "Soundtrack disc"},
        {";;sky/music;;nosep;sky/maps;sky/extra;", "Soundtrack disc, extra"},
        {"", ""},
        {"nosep;also-none", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lobby_files_labels(h.ui.model.get(), c.list), c.labels) << c.list;

    // The record's 256 bytes filled without an end: only what fits is read.
    NetplayMember member{};
    std::string list = "sky/music;";
    while (list.size() < sizeof member.files) list += "x";
    std::memcpy(member.files, list.data(), sizeof member.files);
    h.client.state.members = {member};
    NetplayMember read{};
    ASSERT_EQ(np_read_member(h.m().netplay, 0, &read), 1);
    EXPECT_EQ(lobby_files_labels(h.ui.model.get(), read.files), "Soundtrack disc") << "the cut item has no \"/\"";
    EXPECT_EQ(lobby_files_labels(nullptr, "sky/music;b/c"), "music, c") << "without a provider: the feature ids";
}

TEST(NetplayLobbyFiles, ANewMissingFileReopensThePopupAndAShrinkingListDoesNot) {
    NhtHost h;
    np_lobby_files_reset();
    NhtModFiles mods;
    mods.add("music", "ost", "Soundtrack disc", true);
    mods.add("music", "art", "Art book", true);
    mods.add("music", "notes", "Liner notes", false);
    h.m().mod_provider = &mods.provider;
    h.client.state.lobby_mods = {nht_lobby_mod("sky", "music,,"), nht_lobby_mod("gone", "music", 0)};
    auto popup = [&] { draw_lobby_mod_files_popup(h.ui.model.get(), &h.ui.theme, false); };
    ASSERT_EQ(lobby_local_missing_files(h.ui.model.get()).size(), 2u);
    std::string text = h.frame(popup);
    text = h.frame(popup);
    EXPECT_TRUE(np_lobby_files_popup_open());
    EXPECT_TRUE(nht_has(text, "Soundtrack disc") && nht_has(text, "Art book") && nht_has(text, "Not selected")) << text;
    EXPECT_FALSE(nht_has(text, "Liner notes")) << text;

    // "Later" closes it; one file chosen (the list shrinks) keeps it closed.
    const ImGuiWindow* w = kvtest::ImGuiFrame::window("Mod files needed");
    ASSERT_NE(w, nullptr);
    const ImVec2 later(w->DC.CursorStartPos.x + 60.0f, w->DC.CursorMaxPos.y - ImGui::GetFrameHeight() * 0.5f);
    h.click(popup, later);
    EXPECT_FALSE(np_lobby_files_popup_open());
    mods.files[1].second.path[0] = '/';
    h.frame(popup);
    EXPECT_FALSE(np_lobby_files_popup_open()) << "a shrinking list does not reopen it";
    mods.files[0].second.path[0] = '/';
    h.frame(popup);
    EXPECT_FALSE(np_lobby_files_popup_open()) << "nothing left to ask for";
    // A new missing file opens it again.
    mods.add("music", "voice", "Voice pack", true);
    h.frame(popup);
    EXPECT_TRUE(np_lobby_files_popup_open());
}

// --- The Lobby Mods popup -------------------------------------------------

// The ID of `label` in `window`, under an int ID when `under` is 0 or more.
ImGuiID nlmt_id(const ImGuiWindow* window, const char* label, int under = -1) {
    ImGuiID seed = window->ID;
    if (under >= 0) seed = ImHashData(&under, sizeof under, seed);
    return ImHashStr(label, 0, seed);
}

// The popup's list child ("##lobby_plan_list" or "##lobby_mod_list").
const ImGuiWindow* nlmt_list(const char* id) { return kvtest::drawn_window(id); }

NetplayLobbyMod nlmt_mod(const char* package, const char* name, const char* version, int installed) {
    NetplayLobbyMod mod{};
    safe_copy(mod.package_id, sizeof mod.package_id, package);
    safe_copy(mod.name, sizeof mod.name, name);
    safe_copy(mod.version, sizeof mod.version, version);
    mod.installed = installed;
    return mod;
}

// A provider that lists every package and feature: the popup asks it only
// whether a package is listed.
struct NlmtListAll {
    RecompLauncherCModProvider provider{};
};

struct NlmtPopup {
    NhtHost h;
    NlmtListAll mods;
    bool host = false;
    NlmtPopup() {
        h.m().mod_provider = &mods.provider;
        h.m().netplay_state.lobby_mods_open = 1;
        h.m().mod_status_text[0] = '\0';
    }
    std::function<void()> popup() {
        return [this] { draw_lobby_mods_popup(h.ui.model.get(), &h.ui.theme, host); };
    }
    std::string frame() { return h.frame(popup()); }
    // Presses the item `id` in the next frame (as keyboard activation does);
    // the text of the frame after.
    std::string press(ImGuiID id) {
        ImGui::ActivateItem(id);
        frame();
        return frame();
    }
};

TEST(NetplayLobbyMods, AGuestSeesTheHostsSetAndWhatIsMissingHere) {
    NlmtPopup p;
    auto& st = p.h.client.state;
    NetplayLobbyMod other = nlmt_mod("hd", "HD Tiles", "2.1", 0);
    safe_copy(other.status, sizeof other.status, "made for another image");
    NetplayLobbyMod failed = nlmt_mod("fx", "Sound FX", "0.3", 0);
    NetplayLobbyMod built_in = nlmt_mod("core", "Core Fixes", "1.0", 1);
    built_in.built_in = 1;
    safe_copy(built_in.host_runs, sizeof built_in.host_runs, "speed\nmusic");
    st.lobby_mods = {nlmt_mod("sky", "Sky Pack", "1.4", 0), other, failed, built_in};
    st.missing_mod_count = 3;
    struct Case {
        int supported;
        const char* present;
        const char* absent;
    } const cases[] = {
        {1, "Download All fetches the 3 missing mod(s)", "This build cannot download mods"},
        {0, "This build cannot download mods from the host yet.", "Download All"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        st.downloads_supported = c.supported;
        // Sound FX's last download failed; the others are idle.
        p.h.table.mod_download_progress = [](void* u, int i) {
            return static_cast<kvtest::NetplayTestClient*>(u)->log("mod_download_progress"), i == 2 ? -2 : -1;
        };
        p.frame();
        const std::string text = p.frame();
        for (const char* part :
             {"The host picks this lobby's mods.", "--", "Sky Pack", "1.4  — not installed", "HD Tiles",
              "2.1  — made for another image", "0.3  — download failed", "OK", "Core Fixes", "1.0  [built-in]",
              "host runs: speed", "host runs: music", "3 mod(s) unavailable. The match cannot start until they are.",
              "One or more mods target a different dump of this game than yours.", c.present}) {
            EXPECT_TRUE(nht_has(text, part)) << part << "\n" << text;
        }
        EXPECT_FALSE(nht_has(text, c.absent)) << text;
        EXPECT_FALSE(nht_has(text, "You have every mod")) << text;
    }

    // Everything here: the good line, and nothing about downloads.
    for (NetplayLobbyMod& mod : st.lobby_mods) mod.installed = 1;
    st.lobby_mods[1].status[0] = '\0';
    st.missing_mod_count = 0;
    const std::string text = p.frame();
    EXPECT_TRUE(nht_has(text, "You have every mod this lobby needs.")) << text;
    EXPECT_FALSE(nht_has(text, "unavailable") || nht_has(text, "Download All")) << text;
    // No lobby mods at all: a vanilla match.
    st.lobby_mods.clear();
    const std::string vanilla = p.frame();
    EXPECT_TRUE(nht_has(vanilla, "The host has not enabled any mods — vanilla match.")) << vanilla;
    EXPECT_FALSE(nht_has(vanilla, "You have every mod")) << vanilla;
}

// A lobby mod record whose texts fill their fields without an end is read
// up to each field's last byte: nothing past a field is drawn.
TEST(NetplayLobbyMods, UnterminatedRecordTextsStayInsideTheirFields) {
    NlmtPopup p;
    NetplayLobbyMod mod{};
    std::memset(mod.package_id, 'p', sizeof mod.package_id);
    std::memset(mod.version, 'v', sizeof mod.version);
    std::memset(mod.name, 'n', sizeof mod.name);
    std::memset(mod.status, 's', sizeof mod.status);
    std::memset(mod.host_runs, 'h', sizeof mod.host_runs);
    std::memset(mod.features, 'f', sizeof mod.features);
    mod.installed = 0;
    p.h.client.state.lobby_mods = {mod};
    p.h.client.state.missing_mod_count = 1;
    p.h.client.state.downloads_supported = 1;
    p.h.client.state.download_progress = -1;
    p.frame();
    const std::string text = p.frame();
    for (const auto& [c, width] : {std::pair{'v', sizeof mod.version}, std::pair{'n', sizeof mod.name},
                                   std::pair{'s', sizeof mod.status}, std::pair{'h', sizeof mod.host_runs}}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(nht_has(text, std::string(width - 1, c))) << text;
        EXPECT_FALSE(nht_has(text, std::string(width, c))) << text;
    }
}

TEST(NetplayLobbyMods, TheDownloadButtonsReportWhatTheClientAnswers) {
    struct Case {
        const char* what;
        bool all;         // Download All, else the first row's arrow
        bool slot;        // the client has the download slot
        int answer;
        const char* message;
        const char* call;
    } const cases[] = {
        {"all started", true, true, 0, "", "download_missing_mods"},
        {"all refused", true, true, -1,
         "The download did not start. Leave and re-join to be offered these mods, or install them yourself.",
         "download_missing_mods"},
        {"all without the slot", true, false, 0,
         "The download did not start. Leave and re-join to be offered these mods, or install them yourself.", ""},
        {"row started", false, true, 0, "", "download_mod(0)"},
        {"row busy", false, true, -2, "Already downloading — let it finish, then get Sky Pack.", "download_mod(0)"},
        {"row refused", false, true, 5, "Could not start the download for Sky Pack.", "download_mod(0)"},
        {"row without the slot", false, false, 0, "Could not start the download for Sky Pack.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NlmtPopup p;
        auto& st = p.h.client.state;
        st.lobby_mods = {nlmt_mod("sky", "Sky Pack", "1.4", 0), nlmt_mod("hd", "HD Tiles", "2.1", 0)};
        st.missing_mod_count = 2;
        st.downloads_supported = 1;
        st.download_progress = -1;
        st.download_result = c.answer;
        if (!c.slot) p.h.table.download_missing_mods = nullptr;
        if (!c.slot) p.h.table.download_mod = nullptr;
        safe_copy(p.h.m().mod_status_text, sizeof p.h.m().mod_status_text, "an older note");
        p.frame();
        std::string text = p.frame();
        ASSERT_TRUE(nht_has(text, "Download All")) << text;
        const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Lobby Mods");
        const ImGuiWindow* list = nlmt_list("lobby_plan_list");
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(list, nullptr);
        text = p.press(c.all ? nlmt_id(popup, "Download All") : nlmt_id(list, "##get", 0));
        const char* expected = c.message[0] != '\0' || !c.all ? c.message : "an older note";
        EXPECT_STREQ(p.h.m().mod_status_text, expected);
        if (expected[0] != '\0') {
            EXPECT_TRUE(nht_has(text, expected)) << text;
        }
        if (c.call[0] != '\0') {
            EXPECT_EQ(p.h.client.count(c.call), 1) << c.call;
        }
    }

    // While a download runs: its bar and Cancel in place of the button, a
    // row's bar in place of its arrow; the client's failure text below.
    NlmtPopup p;
    auto& st = p.h.client.state;
    st.lobby_mods = {nlmt_mod("sky", "Sky Pack", "1.4", 0)};
    st.missing_mod_count = 1;
    st.downloads_supported = 1;
    st.download_progress = 40;
    st.transfer_error = "host closed the stream";
    p.frame();
    const std::string text = p.frame();
    EXPECT_TRUE(nht_has(text, "Cancel")) << text;
    EXPECT_TRUE(nht_has(text, "Transfer failed: host closed the stream")) << text;
    const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Lobby Mods");
    ASSERT_NE(popup, nullptr);
    p.press(nlmt_id(popup, "Cancel"));
    EXPECT_EQ(p.h.client.count("cancel_downloads"), 1);
}

// Archives written with libzip into the test's folder, as the host would
// send them.
struct NlmtEntry {
    std::string name;
    std::string data;
};
void nlmt_zip(const std::string& path, const std::vector<NlmtEntry>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr) << error;
    for (const NlmtEntry& e : entries) {
        zip_source_t* source = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        ASSERT_GE(zip_file_add(z, e.name.c_str(), source, ZIP_FL_ENC_RAW), 0) << e.name << ": " << zip_strerror(z);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

const char kNlmtGame[] = "brindle";
const char kNlmtRom[] = "0123456789abcdef0123456789abcdef01234567";

std::string nlmt_manifest(const std::string& id) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"Sky Pack\"\n[[target]]\ngame_id = \"" +
           std::string(kNlmtGame) + "\"\nrom_sha1 = \"" + kNlmtRom +
           "\"\n[[feature]]\nid = \"speed\"\nname = \"Speed\"\ndefault_enabled = false\n";
}

// The files and folders below `root`.
std::vector<std::string> nlmt_tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// This program's mod provider over an empty mods folder in the test's own
// folder.
struct NlmtCatalog {
    fs::path mods;
    explicit NlmtCatalog(const fs::path& root) : mods(root / "mods") {
        fs::create_directories(mods);
        std::string error;
        EXPECT_TRUE(korvane::mod_runtime_initialize(mods.string(), kNlmtGame, kNlmtRom, &error)) << error;
    }
    ~NlmtCatalog() { korvane::mods::state() = korvane::mods::Runtime{}; }
    const RecompLauncherCModProvider* provider() const { return korvane::mod_runtime_launcher_provider(); }
};

// A package the client "downloads" is installed through the archive
// install with all its checks: a good one shows as installed, one with a
// path that leaves its folder is refused with the install's reason as the
// transfer failure, and nothing of it is unpacked.
TEST(NetplayLobbyMods, ADownloadedPackageGoesThroughTheArchiveInstall) {
    struct Case {
        const char* what;
        std::vector<NlmtEntry> entries;
        bool installed;
        const char* line;
    } const cases[] = {
        {"a good package", {{"manifest.toml", nlmt_manifest("sky")}, {"data/sky.bin", "tiles"}}, true,
         "You have every mod this lobby needs."},
        {"a path outside the package",
         {{"manifest.toml", nlmt_manifest("sky")}, {"../escaped.txt", "out"}}, false,
         "Transfer failed: unsafe ZIP path: ../escaped.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NlmtPopup p;
        const fs::path root = p.h.dir.path();
        NlmtCatalog catalog(root);
        p.h.m().mod_provider = catalog.provider();
        const std::string archive = (root / "from-host" / "sky.gbamod").string();
        fs::create_directories(root / "from-host");
        nlmt_zip(archive, c.entries);
        auto& st = p.h.client.state;
        st.lobby_mods = {nlmt_mod("sky", "Sky Pack", "1.0", 0)};
        st.missing_mod_count = 1;
        st.downloads_supported = 1;
        st.download_progress = -1;
        st.mod_provider = catalog.provider();
        st.mod_archives = {{"sky", archive}};
        const std::vector<std::string> before = nlmt_tree(root);

        p.frame();
        std::string text = p.frame();
        ASSERT_TRUE(nht_has(text, "1.0  — not installed")) << text;
        const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Lobby Mods");
        ASSERT_NE(popup, nullptr);
        text = p.press(nlmt_id(popup, "Download"));
        EXPECT_EQ(p.h.client.count("download_missing_mods"), 1);
        EXPECT_TRUE(nht_has(text, c.line)) << text;
        EXPECT_EQ(st.lobby_mods[0].installed != 0, c.installed);
        EXPECT_EQ(nht_has(text, "1.0  — not installed"), !c.installed) << text;
        EXPECT_EQ(nht_has(text, "OK"), c.installed) << text;
        const std::vector<std::string> after = nlmt_tree(root);
        if (c.installed) {
            EXPECT_TRUE(fs::is_regular_file(catalog.mods / "packages" / "sky" / "1.0" / "data" / "sky.bin"));
        } else {
            EXPECT_EQ(after, before) << "nothing unpacked, no staging left";
            EXPECT_FALSE(fs::exists(catalog.mods / "escaped.txt"));
            EXPECT_FALSE(fs::exists(root / "escaped.txt"));
        }
    }
}

// The host's list: the provider's features with their packages; a switch
// that the provider takes tells the client the lobby's mods changed, one it
// refuses leaves its reason in the popup.
TEST(NetplayLobbyMods, TheHostSwitchesTheLobbysFeaturesThroughTheProvider) {
    struct Case {
        const char* what;
        bool refuse;
        int changed;
        const char* message;
    } const cases[] = {
        {"taken", false, 1, ""},
        {"refused", true, 0, "Mods are locked while the match starts."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NlmtPopup p;
        p.host = true;
        const fs::path root = p.h.dir.path();
        NlmtCatalog catalog(root);
        nlmt_zip((root / "sky.gbamod").string(), {{"manifest.toml", nlmt_manifest("sky")}});
        ASSERT_EQ(catalog.provider()->install(nullptr, (root / "sky.gbamod").string().c_str()), 1);
        RecompLauncherCModProvider provider = *catalog.provider();
        if (c.refuse) {
            provider.feature_enable = [](void*, const char*, const char*, int) { return 0; };
            provider.error = [](void*) { return "Mods are locked while the match starts."; };
        }
        p.h.m().mod_provider = &provider;
        p.frame();
        std::string text = p.frame();
        for (const char* part : {"Everyone in this lobby runs the mods you pick here.", "Speed", "(Sky Pack 1.0)"})
            EXPECT_TRUE(nht_has(text, part)) << part << "\n" << text;
        const ImGuiWindow* list = nlmt_list("lobby_mod_list");
        ASSERT_NE(list, nullptr);
        text = p.press(nlmt_id(list, "##en", 0));
        EXPECT_EQ(p.h.client.count("lobby_mods_changed"), c.changed);
        EXPECT_STREQ(p.h.m().mod_status_text, c.message);
        if (c.message[0] != '\0') {
            EXPECT_TRUE(nht_has(text, c.message)) << text;
        }
        RecompLauncherCModFeature f{};
        ASSERT_EQ(catalog.provider()->feature_get(nullptr, 0, &f), 1);
        EXPECT_EQ(f.enabled != 0, !c.refuse);
    }

    // Nothing installed: the host is told so.
    NlmtPopup p;
    p.host = true;
    NlmtCatalog catalog(p.h.dir.path());
    p.h.m().mod_provider = catalog.provider();
    p.frame();
    EXPECT_TRUE(nht_has(p.frame(), "No mod features installed."));
}

}  // namespace
