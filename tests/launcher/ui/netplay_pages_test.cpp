// The netplay mode page, sign-in page, Player Name modal and lobby browser
// in headless frames, over the test client and its lobby server on
// 127.0.0.1, with a clock the test sets and a working folder of its own.
#include "launcher/ui/netplay_errors.h"
#include "launcher/ui/netplay_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/recomp_moderation.h"
#include "launcher/ui/launcher_pages.h"
#include "src/platform/sockets.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/netplay_test_client.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace platform = korvane::platform;

double g_npt_now = 100.0;

bool npt_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The pages over the test client, in a working folder of the test's.
struct NptPages {
    kvtest::TempDir dir;
    fs::path before = fs::current_path();
    kvtest::LauncherUi ui{1200, 900};
    kvtest::NetplayTestClient client;
    RecompLauncherCNetplayCallbacks table{};  // a copy the case may cut slots from
    float width = 700.0f;

    NptPages() {
        fs::current_path(dir.path());
        launcher_i18n_set_language("en");
        recomp_moderation_load(dir.path().c_str());
        np_reset_run_state();
        g_npt_now = 100.0;
        np_set_ui_clock([] { return g_npt_now; });
        table = *client.table();
        LauncherModel& m = *ui.model;
        m.netplay = &table;
        m.netplay_enabled = 1;
        m.netplay_state.selected_room = -1;
        safe_copy(m.settings.netplay_name, sizeof m.settings.netplay_name, "Ada");
    }
    ~NptPages() {
        np_set_ui_clock(nullptr);
        np_reset_run_state();
        fs::current_path(before);
    }
    LauncherModel& m() { return *ui.model; }

    // `body` in a window "probe" of `width` x 880 at the origin.
    void window(const std::function<void()>& body, const char* log_path = nullptr) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 880));
        ImGui::Begin("probe");
        if (log_path != nullptr) ImGui::LogToFile(-1, log_path);
        body();
        ImGui::End();
    }
    // One frame of the window; the text it rendered.
    std::string frame(const std::function<void()>& body) {
        const std::string path = dir.file("imgui-log.txt");
        ui.imgui.frame([&] { window(body, path.c_str()); });
        ImGui::LogFinish();
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(path);  // the log appends
        return text;
    }
    std::function<void()> mode_page() {
        return [this] { draw_netplay_mode_page(ui.model.get(), &ui.theme); };
    }
    std::function<void()> browser() {
        return [this] { draw_netplay(ui.model.get(), &ui.theme); };
    }
    std::function<void()> name_modal() {
        return [this] { draw_netplay_player_modal(ui.model.get(), &ui.theme); };
    }
    void click(const std::function<void()>& body, ImVec2 at) {
        ui.imgui.click([&] { window(body); }, at);
    }
    // The middle of the mode page's LAN (0) or online (1) card: below the
    // heading, the one-line question and 18 pixels.
    ImVec2 card_middle(int card) {
        frame(mode_page());
        const ImGuiWindow* w = kvtest::ImGuiFrame::window("probe");
        const float line = ImGui::GetTextLineHeightWithSpacing();
        const float top = w->DC.CursorStartPos.y + 2 * line + 18.0f + ImGui::GetStyle().ItemSpacing.y;
        const float card_w = (w->ContentRegionRect.GetWidth() - 30.0f) / 2.0f;
        return ImVec2(w->DC.CursorStartPos.x + card * (card_w + 24.0f) + card_w / 2, top + 75.0f);
    }
};

// The lobby table of the last frame: its top and the height of its rows.
struct NptTableRows {
    float x = 0, first = 0, height = 0;
    ImVec2 row(int i) const { return ImVec2(x, first + height * (static_cast<float>(i) + 0.5f)); }
};

NptTableRows npt_lobby_rows(int rows) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
        const ImGuiTable* t = g.Tables.TryGetMapData(n);
        if (t == nullptr || t->OuterWindow == nullptr || !npt_has(t->OuterWindow->Name, "netplay_lobbies")) continue;
        NptTableRows out;
        out.x = t->OuterRect.Min.x + 120.0f;
        out.first = t->OuterRect.Min.y + t->LastFirstRowHeight;
        out.height = (t->RowPosY2 - out.first) / static_cast<float>(rows);
        return out;
    }
    ADD_FAILURE() << "no lobby table drawn";
    return {};
}

NetplayLobbyInfo npt_lobby(const char* id, const char* name, int players, int max_players, int locked = 0) {
    NetplayLobbyInfo l{};
    safe_copy(l.id, sizeof l.id, id);
    safe_copy(l.name, sizeof l.name, name);
    l.players = players;
    l.max_players = max_players;
    l.locked = locked;
    l.latency_ms = 40;
    safe_copy(l.country, sizeof l.country, "de");
    return l;
}

// ---- Mode page ---------------------------------------------------------------

TEST(NetplayModePage, TheOnlineCardFollowsTheClientAndTheSavedSignInCheck) {
    struct Case {
        const char* what;
        void (*setup)(kvtest::NetplayTestClient&, RecompLauncherCNetplayCallbacks&);
        int state;
        double seconds;     // between the first frame and the click
        int view_after;     // the click's view; 8: the card was disabled
        const char* shown;  // the description and the line below the cards
        const char* line;
    } const cases[] = {
        {"no connect slot", [](auto&, auto& t) { t.connect = nullptr; }, 2, 0.0, 8,
         "Online play is not available in this build.", "Signed in as"},
        {"no sign-in", [](auto& c, auto&) { c.state.signin_available = 0; }, 3, 0.0, 9,
         "Online play requires Discord sign-in. Sign-in is currently unavailable.", nullptr},
        {"checking, at 5.0 s", [](auto& c, auto&) { c.state.signin_available = 1; }, 1, 5.0, 8,
         "Checking your saved sign-in…", nullptr},
        {"checking, past 5 s", [](auto& c, auto&) { c.state.signin_available = 1; }, 1, 5.0 + 1.0 / 60, 9,
         "Find players on the lobby server.", "Still checking your saved sign-in. Online play requires sign-in."},
        {"signed in", [](auto& c, auto&) { c.state.signin_available = 1; }, 2, 0.0, 3,
         "Find players on the lobby server.", "Signed in as"},
        {"signed out with an error",
         [](auto& c, auto&) { c.state.signin_available = 1, c.state.signin_error = "token expired"; }, 3, 0.0, 9,
         "Find players", "Not signed in — token expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NptPages p;
        p.client.state.account_name = "Bea";
        p.client.state.signin_state = c.state;
        c.setup(p.client, p.table);
        p.m().view = LAUNCHER_VIEW_NETPLAY_MODE;
        const ImVec2 online = p.card_middle(1);  // the first frame: the check starts
        g_npt_now += c.seconds;
        const std::string text = p.frame(p.mode_page());
        EXPECT_TRUE(npt_has(text, c.shown)) << text;
        if (c.line != nullptr) {
            EXPECT_EQ(npt_has(text, c.line), c.state != 2 || c.view_after != 8) << text;
        }
        p.click(p.mode_page(), online);
        EXPECT_EQ(p.m().view, c.view_after);
        if (c.view_after == LAUNCHER_VIEW_NETPLAY) {
            EXPECT_EQ(p.m().np_mode, 2);
            EXPECT_STREQ(p.m().np_status, "Connecting to lobby server…");
            EXPECT_TRUE(npt_has(text, "Bea"));
        }
    }
}

TEST(NetplayModePage, TheLanCardListsAgainAndTheDisplayChooserNeedsTwoSizes) {
    NptPages p;
    p.m().view = LAUNCHER_VIEW_NETPLAY_MODE;
    p.m().netplay_state.netplay_lobby_requested = 1;
    np_set_status(p.ui.model.get(), "Could not join lobby.");
    const char* one[] = {"1x"};
    p.m().netplay_view_labels = one;
    p.m().netplay_view_count = 1;
    EXPECT_FALSE(npt_has(p.frame(p.mode_page()), "Your display"));
    const char* two[] = {"1x", "2x"};
    p.m().netplay_view_labels = two;
    p.m().netplay_view_count = 2;
    EXPECT_TRUE(npt_has(p.frame(p.mode_page()), "Your display"));

    p.click(p.mode_page(), p.card_middle(0));
    EXPECT_EQ(p.m().view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(p.m().np_mode, 1);
    EXPECT_EQ(p.m().netplay_state.netplay_lobby_requested, 0);
    EXPECT_STREQ(p.m().np_status, "");
}

TEST(NetplaySignInPage, WaitingOffersARetryAfterTenSecondsAndSigningInGoesOnline) {
    NptPages p;
    p.client.state.signin_available = 1;
    p.client.state.signin_state = 1;
    p.m().view = LAUNCHER_VIEW_NETPLAY_NEXT;
    const auto page = [&] { draw_netplay_signin_page(p.ui.model.get(), &p.ui.theme); };
    EXPECT_TRUE(npt_has(p.frame(page), "Waiting for Discord…"));
    g_npt_now += 10.0;
    EXPECT_FALSE(npt_has(p.frame(page), "Retry Discord Sign In"));
    g_npt_now += 0.5;
    EXPECT_TRUE(npt_has(p.frame(page), "Retry Discord Sign In"));

    p.client.state.signin_state = 2;
    p.frame(page);
    EXPECT_EQ(p.m().view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(p.m().np_mode, 2);
    EXPECT_EQ(p.m().netplay_state.netplay_lobby_requested, 0);
    EXPECT_STREQ(p.m().np_status, "Connecting to lobby server…");

    // Signed out: the error under the button, and the timer starts again.
    p.client.state.signin_state = 3;
    p.client.state.signin_error = "The browser page was closed.";
    EXPECT_TRUE(npt_has(p.frame(page), "The browser page was closed."));
    p.client.state.signin_state = 1;
    EXPECT_FALSE(npt_has(p.frame(page), "Retry Discord Sign In"));
}

// ---- Player Name modal -------------------------------------------------------

// The modal's buttons on its last line: Cancel, then Save.
ImVec2 npt_modal_button(int which) {
    const ImGuiWindow* w = kvtest::ImGuiFrame::window("Player Name");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float y = w->Pos.y + w->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
    return ImVec2(w->Pos.x + style.WindowPadding.x + 60.0f + which * (120.0f + style.ItemSpacing.x), y);
}

TEST(NetplayPlayerModal, CancelAndSaveKeepTheNamesTheyShould) {
    struct Case {
        const char* what;
        const char* local;     // the local name before
        const char* lobby;     // the lobby name before
        const char* typed;     // null: Cancel
        bool rejected;
        int view_after;
        const char* local_after;
        const char* lobby_after;
        bool open_after;
    } const cases[] = {
        {"cancel without a name", "", "", nullptr, false, LAUNCHER_VIEW_DASHBOARD, "", "", false},
        {"cancel with a name", "Ada", "Ada's Lobby", nullptr, false, LAUNCHER_VIEW_NETPLAY, "Ada", "Ada's Lobby",
         false},
        {"a lobby still named after the player", "Ada", "Ada's Lobby", "Bea", false, LAUNCHER_VIEW_NETPLAY, "Bea",
         "Bea's Lobby", false},
        {"an empty lobby name", "", "", "Bea", false, LAUNCHER_VIEW_NETPLAY, "Bea", "Bea's Lobby", false},
        {"a lobby name the player chose", "Ada", "Friday games", "Bea", false, LAUNCHER_VIEW_NETPLAY, "Bea",
         "Friday games", false},
        {"a refused name", "Ada", "Ada's Lobby", "Bad", true, LAUNCHER_VIEW_NETPLAY, "Ada", "Ada's Lobby", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NptPages p;
        if (c.rejected) p.client.state.rejected_names = {c.typed};
        safe_copy(p.m().settings.netplay_name, sizeof p.m().settings.netplay_name, c.local);
        safe_copy(p.m().netplay_state.room_name, sizeof p.m().netplay_state.room_name, c.lobby);
        p.m().view = LAUNCHER_VIEW_NETPLAY;
        p.m().np_name_modal_offered = 1;
        np_open_name_modal(p.ui.model.get());
        EXPECT_STREQ(p.m().np_name_edit, c.local);
        p.frame(p.name_modal());
        p.frame(p.name_modal());
        ASSERT_NE(kvtest::ImGuiFrame::window("Player Name"), nullptr);
        if (c.typed != nullptr) safe_copy(p.m().np_name_edit, sizeof p.m().np_name_edit, c.typed);
        p.click(p.name_modal(), npt_modal_button(c.typed != nullptr ? 1 : 0));
        const std::string text = p.frame(p.name_modal());
        EXPECT_EQ(p.m().view, c.view_after);
        EXPECT_STREQ(p.m().settings.netplay_name, c.local_after);
        EXPECT_STREQ(p.m().netplay_state.room_name, c.lobby_after);
        EXPECT_EQ(ImGui::IsPopupOpen("Player Name", ImGuiPopupFlags_AnyPopupId) ||
                      kvtest::ImGuiFrame::window("Player Name") != nullptr,
                  c.open_after);
        EXPECT_EQ(p.m().np_name_modal_request != 0, c.open_after);
        if (c.rejected) {
            EXPECT_TRUE(npt_has(text, "That name can't be used. Please pick another one.")) << text;
        } else if (c.typed != nullptr) {
            EXPECT_EQ(p.client.calls.back(), std::string("set_player_name(") + c.typed + ")");
        }
        if (c.typed == nullptr && c.local[0] == '\0') {
            EXPECT_EQ(p.m().np_name_modal_offered, 0);
        }
    }
}

TEST(NetplayPlayerModal, SignedInTheAccountNameIsShownAndSet) {
    NptPages p;
    p.client.state.signin_available = 1;
    p.client.state.signin_state = 2;
    p.client.state.account_name = "Cleo";
    p.client.state.account_handle = "cleo_99";
    EXPECT_STREQ(np_effective_name(p.ui.model.get()), "Cleo");
    np_open_name_modal(p.ui.model.get());
    EXPECT_STREQ(p.m().np_name_edit, "Cleo");
    p.frame(p.name_modal());
    const std::string text = p.frame(p.name_modal());
    EXPECT_TRUE(npt_has(text, "@cleo_99")) << text;
    EXPECT_TRUE(npt_has(text, "Display name (other players see this)")) << text;
    safe_copy(p.m().np_name_edit, sizeof p.m().np_name_edit, "Cleo2");
    p.click(p.name_modal(), npt_modal_button(1));
    EXPECT_EQ(p.client.count("set_account_name(Cleo2)"), 1);
    EXPECT_EQ(p.client.count("set_player_name(Cleo2)"), 1);
    EXPECT_STREQ(p.m().settings.netplay_name, "Ada");  // the local name stays
    EXPECT_EQ(p.m().np_name_modal_request, 0);

    p.client.state.signin_state = 3;
    EXPECT_STREQ(np_effective_name(p.ui.model.get()), "Ada");
}

// ---- Lobby browser -----------------------------------------------------------

TEST(NetplayBrowser, ARefusedConnectionReadsCouldNotReach) {
    NptPages p;
    p.client.state.signin_state = 2;
    p.client.state.server_url = "127.0.0.1:" + std::to_string(kvtest::netplay_refused_port());
    p.m().np_mode = 2;
    p.m().view = LAUNCHER_VIEW_NETPLAY;
    np_set_status(p.ui.model.get(), "Connecting to lobby server…");
    p.frame(p.browser());
    EXPECT_EQ(p.client.count("connect"), 1);
    EXPECT_FALSE(p.client.connected());
    EXPECT_STREQ(p.m().np_status, "Could not reach lobby server.");
}

TEST(NetplayBrowser, ListsTheServersLobbiesAndSendsTheBlockListOncePerConnection) {
    NptPages p;
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    server.set_lobbies({{"l1", "Alpha", 1, 2, false, 30, "fr"},
                        {"l2", "Beta", 2, 4, true, -1, "jp"},
                        {"l3", "%s%n%x", -5, -1, false, 10, "\x01Z"}});
    p.client.state.signin_state = 2;
    p.client.state.server_url = server.url();
    recomp_moderation_set("acct-blocked", "Mallory", 2);
    p.m().np_mode = 2;
    p.m().view = LAUNCHER_VIEW_NETPLAY;
    p.width = 1200;

    const auto blocks = [&] { return server.received_op("block").size(); };
    const auto frames_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            p.frame(p.browser());
            platform::socket_wait_readable(platform::kNoSocket, 5);
            server.wait_for("block", 5);
        }
        return done();
    };
    ASSERT_TRUE(frames_until([&] { return p.client.state.lobbies.size() == 3 && blocks() == 1; }));
    const std::string text = p.frame(p.browser());
    EXPECT_STREQ(p.m().np_status, "");
    for (const char* shown : {"Alpha", "Beta  [locked]", "%s%n%x", "1/2", "-5/-1", "30 ms", "PLAYERS ONLINE"}) {
        EXPECT_TRUE(npt_has(text, shown)) << shown << "\n" << text;
    }
    EXPECT_EQ(server.received_op("block")[0].str("list", ""), "acct-blocked");

    // Unchanged while the connection lasts: a later list request arrives
    // after anything the frames sent.
    for (int i = 0; i < 5; ++i) p.frame(p.browser());
    p.table.refresh_lobbies(p.table.user_data);
    ASSERT_TRUE(server.wait_for("list") && frames_until([&] { return server.received_op("list").size() >= 2; }));
    EXPECT_EQ(blocks(), 1u);

    // A changed list goes at once; after the server drops the connection and
    // the client connects again, the list goes again.
    recomp_moderation_set("acct-two", "Trent", 2);
    ASSERT_TRUE(frames_until([&] { return blocks() == 2; }));
    EXPECT_EQ(server.received_op("block")[1].str("list", ""), "acct-blocked;acct-two");
    server.drop_connection();
    ASSERT_TRUE(frames_until([&] { return !p.client.connected(); }));
    np_connect_and_list(p.ui.model.get());
    ASSERT_TRUE(frames_until([&] { return blocks() == 3; }));
    EXPECT_EQ(p.client.count("connect"), 2);
}

TEST(NetplayBrowser, ASingleClickSelectsAndADoubleClickJoins) {
    NptPages p;
    p.m().np_mode = 1;
    p.m().view = LAUNCHER_VIEW_NETPLAY;
    p.client.state.lobbies = {npt_lobby("lan:10.0.0.2:7777", "Home", 1, 2), npt_lobby("lan:10.0.0.3:7777", "Den", 1, 4)};
    p.frame(p.browser());
    const NptTableRows rows = npt_lobby_rows(2);
    p.click(p.browser(), rows.row(1));
    EXPECT_EQ(p.m().netplay_state.selected_room, 1);
    EXPECT_EQ(p.client.count("join_lobby"), 0);
    for (int i = 0; i < 30; ++i) p.frame(p.browser());  // past the double-click time

    p.click(p.browser(), rows.row(0));
    p.click(p.browser(), rows.row(0));
    EXPECT_EQ(p.m().netplay_state.selected_room, 0);
    ASSERT_EQ(p.client.count("join_lobby"), 1);
    EXPECT_EQ(p.m().np_lan_lobby, 1);
    EXPECT_STREQ(p.m().np_lobby_endpoint, "10.0.0.2:7777");
    EXPECT_EQ(p.m().netplay_state.room_players, 2);
}

TEST(NetplayBrowser, AnOverLongLobbyNameIsCutWithItsTags) {
    NptPages p;
    p.m().np_mode = 1;
    NetplayLobbyInfo lobby = npt_lobby("l1", "", 1, 2, 1);
    std::memset(lobby.name, 'W', sizeof lobby.name);  // no terminator: the reader ends it
    p.client.state.lobbies = {lobby};
    const std::string text = p.frame(p.browser());
    EXPECT_TRUE(npt_has(text, std::string(95, 'W'))) << text;
    EXPECT_FALSE(npt_has(text, std::string(96, 'W'))) << text;
    EXPECT_FALSE(npt_has(text, "[locked]")) << "cut away with the rest";
}

TEST(NetplayBrowser, JoiningTheSelectionReportsEveryFailure) {
    struct Case {
        const char* what;
        int selected;
        int join_result;
        const char* status;
        int joins;
    } const cases[] = {
        {"nothing selected", -1, 0, "Select a lobby from the server list.", 0},
        {"a lobby gone", 7, 0, "Selected lobby is no longer available.", 0},
        {"no LAN lobby there", 0, -3,
         "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", 1},
        {"another failure", 0, -1, "Could not join lobby.", 1},
        {"joined", 1, 0, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NptPages p;
        p.client.state.lobbies = {npt_lobby("lan:10.0.0.2:7777", "Home", 1, 4), npt_lobby("srv-9", "Online", 1, 1)};
        p.client.state.room_max_players = 3;
        p.client.state.join_result = c.join_result;
        p.m().netplay_state.selected_room = c.selected;
        p.m().np_lan_lobby = 1;
        safe_copy(p.m().np_lobby_endpoint, sizeof p.m().np_lobby_endpoint, "old");
        np_join_selected(p.ui.model.get());
        EXPECT_STREQ(p.m().np_status, c.status);
        EXPECT_EQ(p.client.count("join_lobby"), c.joins);
        if (c.joins == 1) {
            const auto join = std::find_if(p.client.calls.begin(), p.client.calls.end(),
                                           [](const std::string& s) { return s.rfind("join_lobby(", 0) == 0; });
            const std::string call = *join;
            EXPECT_TRUE(npt_has(call, ",,0.0.0.0:78") || npt_has(call, ",,0.0.0.0:77")) << call;
        }
        if (c.join_result == 0 && c.joins == 1) {
            EXPECT_EQ(p.m().np_lan_lobby, 0);
            EXPECT_STREQ(p.m().np_lobby_endpoint, "");
            EXPECT_EQ(p.m().netplay_state.room_players, 3);  // the client's largest room
        }
    }
}

TEST(NetplayBrowser, ALockedLobbyAsksForThePasswordAndNoFreePortIsReported) {
    NptPages p;
    p.client.state.lobbies = {npt_lobby("l1", "Locked", 1, 2, 1), npt_lobby("l2", "Open", 1, 2)};
    safe_copy(p.m().netplay_state.join_password, sizeof p.m().netplay_state.join_password, "stale");
    safe_copy(p.m().netplay_state.join_error, sizeof p.m().netplay_state.join_error, "Incorrect password.");
    p.m().netplay_state.selected_room = 0;
    np_join_selected(p.ui.model.get());
    EXPECT_EQ(p.m().netplay_state.join_lobby_open, 1);
    EXPECT_STREQ(p.m().netplay_state.join_lobby_id, "l1") << "the lobby the prompt is for";
    EXPECT_STREQ(p.m().netplay_state.join_password, "");
    EXPECT_STREQ(p.m().netplay_state.join_error, "") << "no error from an earlier prompt";
    EXPECT_EQ(p.client.count("join_lobby"), 0);

    std::vector<platform::Socket> held;
    for (int port = 7778; port <= 7809; ++port) {
        const platform::Socket s = platform::udp_socket();
        if (platform::socket_bind_any(s, port)) {
            held.push_back(s);
        } else {
            platform::socket_close(s);  // another program holds it already
        }
    }
    p.m().netplay_state.selected_room = 1;
    np_join_selected(p.ui.model.get());
    for (const platform::Socket s : held) platform::socket_close(s);
    EXPECT_STREQ(p.m().np_status, "No free UDP port near 7778. Try again.");
    EXPECT_EQ(p.client.count("join_lobby"), 0);
}

TEST(NetplayBrowser, TheSettingsFileIsReadOnceAndAFailedWriteSaysSo) {
    NptPages p;
    fs::create_directories("saves/netplay");
    std::ofstream("saves/netplay/network settings", std::ios::binary)
        << "lobby_url=127.0.0.1:9\r\npreferred_ip=\r\npreferred_port=7790\r\n";
    p.m().np_mode = 1;
    p.frame(p.browser());
    EXPECT_STREQ(p.m().netplay_state.server, "127.0.0.1:9");
    EXPECT_STREQ(p.m().netplay_state.host_port, "7790");
    EXPECT_EQ(p.client.count("set_server_url(127.0.0.1:9)"), 1);
    EXPECT_EQ(p.client.count("enable_on_browse_a(1)"), 1);
    EXPECT_EQ(p.client.count("enable_on_browse_b(1)"), 1);
    // A player with a name is not offered the name modal.
    EXPECT_EQ(p.m().np_name_modal_request, 0);
    std::ofstream("saves/netplay/network settings", std::ios::binary) << "lobby_url=elsewhere\n";
    p.frame(p.browser());
    EXPECT_STREQ(p.m().netplay_state.server, "127.0.0.1:9");

    fs::remove_all("saves/netplay");
    std::ofstream("saves/netplay") << "a file where the folder goes";
    testing::internal::CaptureStderr();
    np_save_network_settings(p.ui.model.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[lyx] could not write saves/netplay/network settings: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(NetplayBrowser, AFirstRunOffersTheNameModalOnceAndStartsTheSettingsFile) {
    NptPages p;
    p.m().settings.netplay_name[0] = '\0';
    safe_copy(p.m().netplay_state.server, sizeof p.m().netplay_state.server, "127.0.0.1:4000");
    p.m().np_mode = 1;
    p.frame(p.browser());
    std::ifstream saved("saves/netplay/network settings", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The advertised address is picked before the file starts: the client's
    // local address, its only candidate.
    EXPECT_EQ(text, "lobby_url=127.0.0.1:4000\npreferred_ip=127.0.0.1\npreferred_port=\n");
    EXPECT_EQ(p.m().np_name_modal_request, 1);
    EXPECT_EQ(p.m().np_name_modal_offered, 1);
    p.m().np_name_modal_request = 0;
    p.frame(p.browser());
    EXPECT_EQ(p.m().np_name_modal_request, 0);
}

// ---- The all-null table ---------------------------------------------------

TEST(NetplayPages, EveryPageDrawsOverATableWithNoSlots) {
    NptPages p;
    p.table = kvtest::netplay_null_table(p.client.table()->user_data);
    p.width = 1200;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        p.m().np_mode = mode;
        p.m().view = LAUNCHER_VIEW_NETPLAY;
        p.m().netplay_state.netplay_lobby_requested = 0;
        const std::string text = p.frame(p.browser());
        EXPECT_EQ(p.m().view, mode == 2 ? LAUNCHER_VIEW_NETPLAY_NEXT : LAUNCHER_VIEW_NETPLAY);
        if (mode == 1) {
            EXPECT_TRUE(npt_has(text, "No lobbies yet - host one.")) << text;
        }
    }
    p.m().view = LAUNCHER_VIEW_NETPLAY_MODE;
    const std::string mode_text = p.frame(p.mode_page());
    EXPECT_TRUE(npt_has(mode_text, "Online play is not available in this build.")) << mode_text;
    p.click(p.mode_page(), p.card_middle(1));
    EXPECT_EQ(p.m().view, LAUNCHER_VIEW_NETPLAY_MODE);
    p.frame([&] { draw_netplay_signin_page(p.ui.model.get(), &p.ui.theme); });
    np_open_name_modal(p.ui.model.get());
    p.frame(p.name_modal());
    const std::string modal = p.frame(p.name_modal());
    EXPECT_TRUE(npt_has(modal, "Player name")) << modal;
    p.click(p.name_modal(), npt_modal_button(1));
    EXPECT_EQ(p.m().np_name_modal_request, 0);
    np_join_selected(p.ui.model.get());
    np_push_blocks(p.ui.model.get());
    np_connect_and_list(p.ui.model.get());
    EXPECT_TRUE(p.client.calls.empty());
}

}  // namespace
