// The netplay screens' footers: the host's PLAY rules and the match's start
// frames as tables, then the lobby room's and the lobby browser's footers in
// headless frames over the test client.
#include "launcher/ui/footer_netplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/footer.h"
#include "launcher/ui/netplay_pages.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/netplay_test_client.h"

namespace {

constexpr float kFntFooterH = 92.0f;
constexpr float kFntRowMid = 1.5f + 22.25f + 23.0f;  // the button row's middle

NetplayMember fnt_member(int seat, const char* name, int latency, bool self = false, bool host = false) {
    NetplayMember m{};
    m.seat = seat;
    safe_copy(m.name, sizeof m.name, name);
    m.is_self = self ? 1 : 0;
    m.is_host = host ? 1 : 0;
    m.ready = 1;
    m.latency_ms = latency;
    return m;
}

bool fnt_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The calls of the client's log whose slot is one of `slots`, in order.
std::vector<std::string> fnt_calls(const kvtest::NetplayTestClient& client, const std::vector<std::string>& slots) {
    std::vector<std::string> out;
    for (const std::string& call : client.calls) {
        const std::string slot = call.substr(0, call.find('('));
        if (std::find(slots.begin(), slots.end(), slot) != slots.end()) out.push_back(call);
    }
    return out;
}

// A launcher model with the test client, in a lobby room or the browser,
// and the footer drawn alone in a window `width` wide.
struct FntFooter {
    kvtest::LauncherUi ui{1200, 900};
    kvtest::NetplayTestClient client;
    RecompLauncherCNetplayCallbacks table{};
    float width = 1000.0f;

    FntFooter() {
        launcher_i18n_set_language("en");
        np_reset_run_state();
        ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
        table = *client.table();
        LauncherModel& m = *ui.model;
        m.netplay = &table;
        m.netplay_enabled = 1;
        m.bios_required = 0;
        m.rom_selected = 1;
        safe_copy(m.rom_size_text, sizeof m.rom_size_text, "16 MB");
        m.rom_verdict = LAUNCHER_ROM_VERIFIED;
        m.np_rollback = 1;
        client.state.in_lobby = 1;
    }
    LauncherModel& m() { return *ui.model; }
    void room(bool host, std::vector<NetplayMember> members) {
        m().view = LAUNCHER_VIEW_LOBBY;
        client.state.is_host = host ? 1 : 0;
        client.state.room_size = 2;
        client.state.members = std::move(members);
    }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, kFntFooterH));
        ImGui::Begin("fnt_probe", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorPos(ImVec2(0, 0));
        draw_footer(ui.model.get(), &ui.theme, kFntFooterH);
        ImGui::End();
    }
    // One frame with the mouse at `at`; the text it rendered up to the
    // hovered item's tooltip (a tooltip window's end ends the log).
    std::string hover(ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        ui.imgui.frame([this] { draw(); });
        const std::string path = "/tmp/kvtest-fnt-" + std::to_string(::getpid()) + ".txt";
        ui.imgui.frame([&] {
            ImGui::LogToFile(-1, path.c_str());
            draw();
        });
        ImGui::LogFinish();
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        return text;
    }
    // Every label of a frame with the mouse off the buttons.
    std::string labels() { return hover(ImVec2(4.0f, kFntFooterH - 4.0f)); }
    void click(ImVec2 at) { ui.imgui.click([this] { draw(); }, at); }
    // The centre of the button whose left edge is `x`, `w` wide.
    static ImVec2 at(float x, float w) { return ImVec2(x + w * 0.5f, kFntRowMid); }
    ImVec2 play() const { return at(width - 210.0f, 210.0f); }
};

TEST(LobbyFooterRules, PlayWaitsForTheFirstMissingThingInOrder) {
    struct Case {
        const char* what;
        int seated;
        bool local_not_ready;
        int local_missing, not_ready, files_missing;
        LobbyPlayBlock block;
        const char* text;
    } const cases[] = {
        {"everyone ready", 2, false, 0, 0, 0, LobbyPlayBlock::None, ""},
        {"alone, and nothing else ready", 1, true, 1, 1, 1, LobbyPlayBlock::NoOpponent,
         "Waiting for another player to join"},
        {"no game, files and players missing", 3, true, 1, 1, 1, LobbyPlayBlock::NoGame,
         "Select your copy of the game first"},
        {"own files before the others'", 2, false, 1, 1, 1, LobbyPlayBlock::LocalFiles,
         "Select the files this lobby's mods need first"},
        {"a player not ready", 2, false, 0, 1, 1, LobbyPlayBlock::NotReady,
         "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {"a player's files", 4, false, 0, 0, 2, LobbyPlayBlock::FilesMissing,
         "Waiting for every player to select the files this lobby's mods need"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LobbySnapshot s{};
        s.seated = c.seated;
        s.local_not_ready = c.local_not_ready;
        s.local_missing_count = c.local_missing;
        s.not_ready_count = c.not_ready;
        s.files_missing_count = c.files_missing;
        EXPECT_EQ(lobby_play_block(s), c.block);
        EXPECT_STREQ(lobby_play_block_text(lobby_play_block(s)), c.text);
    }
}

TEST(LobbyFooterRules, TheStartDelayFollowsTheHighestPing) {
    struct Case {
        int ping;
        int with_prediction;
        int without;  // delay-sync: (ping + 32) / 33 + 3, at most 20
    } const cases[] = {
        {-1, 4, 4},  {0, 4, 4},     {1, 4, 4},      {49, 4, 5},    {50, 5, 5},       {79, 5, 6},
        {80, 7, 6},  {119, 7, 7},   {120, 8, 7},    {159, 8, 8},   {160, 9, 8},      {199, 9, 10},
        {200, 10, 10}, {560, 10, 20}, {600, 10, 20}, {5000, 10, 20}, {2147483647, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ping);
        EXPECT_EQ(np_auto_input_delay(c.ping, true), c.with_prediction);
        EXPECT_EQ(np_auto_input_delay(c.ping, false), c.without);
    }
    // Four frames past the delay, never past 16.
    for (const auto& [delay, prediction] : std::vector<std::pair<int, int>>{{0, 6}, {2, 6}, {4, 8}, {10, 14}, {12, 16},
                                                                             {20, 16}}) {
        EXPECT_EQ(np_auto_input_prediction(delay), prediction) << delay;
    }
}

TEST(LobbyFooterRules, TheHighestPingIsTheOtherMembersHighestKnownOne) {
    LobbySnapshot s{};
    s.room_size = 3;
    s.spectator_slots = 1;
    const NetplayMember seats[] = {fnt_member(0, "Me", 900, true, true), fnt_member(1, "Bo", 70),
                                   fnt_member(2, "Cy", -1)};
    for (int i = 0; i < 3; ++i) {
        s.seats[i] = seats[i];
        s.seat_present[i] = true;
    }
    s.seats[5] = fnt_member(5, "Out of the room", 700);  // not present
    EXPECT_EQ(np_lobby_highest_ping(s), 70);
    s.spectators[0] = fnt_member(4, "Watcher", 130);
    s.spectator_present[0] = true;
    EXPECT_EQ(np_lobby_highest_ping(s), 130);
    LobbySnapshot alone{};
    alone.room_size = 2;
    alone.seats[0] = seats[0];
    alone.seat_present[0] = true;
    EXPECT_EQ(np_lobby_highest_ping(alone), 0);
}

TEST(LobbyFooterStart, TheClientGetsTheFramesThenTheStart) {
    struct Case {
        const char* what;
        bool rollback, manual_delay, manual_prediction;
        int start_result;
        std::vector<std::string> calls;
        const char* status;
    } const cases[] = {
        {"rollback, auto", true, false, false, 0,
         {"set_rollback_enabled(1)", "set_input_delay(7)", "set_input_prediction(11)", "start_match"},
         "Starting match\xE2\x80\xA6"},
        {"rollback, prediction by hand", true, false, true, 0,
         {"set_rollback_enabled(1)", "set_input_delay(7)", "start_match"}, "Starting match\xE2\x80\xA6"},
        {"rollback, delay by hand", true, true, false, 0,
         {"set_rollback_enabled(1)", "set_input_delay(12)", "set_input_prediction(16)", "start_match"},
         "Starting match\xE2\x80\xA6"},
        {"delay-sync", false, false, false, 0, {"set_rollback_enabled(0)", "set_input_delay(7)", "start_match"},
         "Starting match\xE2\x80\xA6"},
        {"refused", true, false, false, 1,
         {"set_rollback_enabled(1)", "set_input_delay(7)", "set_input_prediction(11)", "start_match"},
         "Could not start lobby (need at least two players, or server rejected start)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FntFooter f;
        f.m().np_rollback = c.rollback ? 1 : 0;
        f.m().np_manual_delay = c.manual_delay ? 1 : 0;
        f.m().np_manual_prediction = c.manual_prediction ? 1 : 0;
        f.m().np_input_delay = 12;
        f.m().np_input_prediction = 9;
        f.client.state.start_result = c.start_result;
        LobbySnapshot s{};
        s.room_size = 2;
        s.seats[0] = fnt_member(0, "Me", -1, true, true);
        s.seats[1] = fnt_member(1, "Bo", 100);  // 100 ms: 7 frames either way
        s.seat_present[0] = s.seat_present[1] = true;
        EXPECT_EQ(np_lobby_start(f.ui.model.get(), s), c.start_result == 0);
        EXPECT_EQ(fnt_calls(f.client, {"set_rollback_enabled", "set_input_delay", "set_input_prediction",
                                       "start_match"}),
                  c.calls);
        EXPECT_STREQ(f.m().np_status, c.status);
        EXPECT_EQ(f.m().action, LAUNCHER_ACTION_NONE);
        EXPECT_EQ(f.client.count("launch_take"), 0);
    }
    // A client that settles the launch at once: the match is taken over in
    // the same press; one without a start slot refuses.
    FntFooter f;
    f.client.state.launch_pending = true;
    f.client.state.launch.ready = 1;
    LobbySnapshot s{};
    s.room_size = 2;
    EXPECT_TRUE(np_lobby_start(f.ui.model.get(), s));
    EXPECT_EQ(f.m().action, LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(f.client.count("launch_done"), 1);
    f.table.start_match = nullptr;
    f.m().action = LAUNCHER_ACTION_NONE;
    EXPECT_FALSE(np_lobby_start(f.ui.model.get(), s));
    EXPECT_STREQ(f.m().np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST(LobbyFooter, TheHostsButtonsOpenTheRoomsPopupsAndPlayStarts) {
    FntFooter f;
    f.room(true, {fnt_member(0, "Me", -1, true, true), fnt_member(1, "Bo", 30)});
    const std::string host = f.labels();
    EXPECT_TRUE(fnt_has(host, "[ Leave Lobby ] [ Settings ]")) << host;
    EXPECT_FALSE(fnt_has(host, "Mods")) << "no provider, no Mods button";
    EXPECT_TRUE(fnt_has(f.hover(f.at(162, 130)), "Room address, match settings, and the mod plan"));

    RecompLauncherCModProvider provider{};
    f.m().mod_provider = &provider;
    EXPECT_TRUE(fnt_has(f.hover(f.at(304, 130)), "Pick the mods everyone in this lobby will run"));
    f.click(f.at(162, 130));
    EXPECT_EQ(f.m().netplay_state.lobby_settings_open, 1);
    f.click(f.at(304, 130));
    EXPECT_EQ(f.m().netplay_state.lobby_mods_open, 1);

    EXPECT_EQ(f.client.count("start_match"), 0);
    f.click(f.play());
    EXPECT_EQ(f.client.count("start_match"), 1);
    EXPECT_EQ(fnt_calls(f.client, {"set_input_delay"}), std::vector<std::string>{"set_input_delay(4)"});
    EXPECT_EQ(f.m().view, LAUNCHER_VIEW_LOBBY);
}

TEST(LobbyFooter, ADisabledPlaySaysWhyAndStartsNothing) {
    FntFooter f;
    NetplayMember late = fnt_member(1, "Bo", 30);
    late.ready = 0;
    f.room(true, {fnt_member(0, "Me", -1, true, true), late});
    EXPECT_TRUE(fnt_has(f.hover(f.play()), "Waiting for every player to be ready")) << "a player without the game";
    f.click(f.play());
    f.room(true, {fnt_member(0, "Me", -1, true, true)});
    EXPECT_TRUE(fnt_has(f.hover(f.play()), "Waiting for another player to join"));
    f.click(f.play());
    EXPECT_EQ(f.client.count("start_match"), 0);
}

TEST(LobbyFooter, AGuestSeesTheRoomAndWaitsOrPicksTheGame) {
    FntFooter f;
    RecompLauncherCModProvider provider{};
    f.m().mod_provider = &provider;
    f.room(false, {fnt_member(0, "Rin", 30, false, true), fnt_member(1, "Me", -1, true)});
    const std::string waiting = f.labels();
    for (const char* label : {"[ Leave Lobby ] [ Room Info ] [ View Mods ]", "Waiting for the host to start\xE2\x80\xA6"}) {
        EXPECT_TRUE(fnt_has(waiting, label)) << label << "\n" << waiting;
    }
    EXPECT_TRUE(fnt_has(f.hover(f.at(162, 130)), "Room address and the settings the host chose"));
    EXPECT_TRUE(fnt_has(f.hover(f.at(304, 130)), "See the mods the host has enabled for this lobby"));

    f.m().rom_selected = 0;
    safe_copy(f.m().rom_size_text, sizeof f.m().rom_size_text, "--");
    const std::string no_game = f.hover(f.play());
    EXPECT_TRUE(fnt_has(no_game, "[ Select ROM\xE2\x80\xA6 ]")) << no_game;
    EXPECT_TRUE(fnt_has(no_game, "The match cannot start until you select your copy of the game.")) << no_game;
    EXPECT_FALSE(fnt_has(no_game, "Waiting for the host"));
    g_picker = BuiltinPickerState{};
    f.click(f.play());
    EXPECT_NE(g_picker.open, 0) << "the lobby's game-image picker";
    g_picker = BuiltinPickerState{};
    EXPECT_EQ(f.client.count("start_match"), 0);
}

TEST(LobbyFooter, LeaveLobbyLeavesThroughTheClientAndShowsTheBrowser) {
    FntFooter f;
    f.room(true, {fnt_member(0, "Me", -1, true, true)});
    f.m().netplay_state.lobby_settings_open = 1;
    f.m().netplay_state.netplay_lobby_requested = 1;
    f.m().np_lan_lobby = 1;
    f.click(FntFooter::at(0, 150));
    EXPECT_EQ(f.client.count("leave_lobby"), 1);
    EXPECT_EQ(f.m().view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(f.m().netplay_state.lobby_settings_open, 0);
    EXPECT_EQ(f.m().netplay_state.netplay_lobby_requested, 0) << "the browser lists again";
    EXPECT_EQ(f.m().np_lan_lobby, 0);
    // A client without the slot: the room is left on this side all the same.
    FntFooter g;
    g.room(false, {fnt_member(0, "Rin", 30, false, true)});
    g.table.leave_lobby = nullptr;
    g.click(FntFooter::at(0, 150));
    EXPECT_EQ(g.m().view, LAUNCHER_VIEW_NETPLAY);
}

TEST(NetplayFooter, TheWideFootersButtons) {
    FntFooter f;
    f.m().view = LAUNCHER_VIEW_NETPLAY;
    f.m().np_mode = 2;
    f.client.state.server_url = "lobby.example:7000";
    f.client.state.automatch_available = 1;
    const std::string text = f.labels();
    EXPECT_TRUE(fnt_has(text, "[ Host Lobby ] [ Network Settings ] [ Refresh ] [ \xE2\x9A\xA1 Automatch ]")) << text;
    EXPECT_FALSE(fnt_has(text, "Join Direct"));
    EXPECT_TRUE(fnt_has(f.hover(FntFooter::at(384, 120)), "Reload server lobbies and rescan LAN/Direct IP"));

    f.click(FntFooter::at(202, 170));
    EXPECT_EQ(f.m().netplay_state.network_settings_open, 1);
    EXPECT_STREQ(f.m().netplay_state.lobby_url, "lobby.example:7000");
    f.client.calls.clear();
    f.click(FntFooter::at(384, 120));
    EXPECT_EQ(f.client.count("connect") + f.client.count("refresh_lobbies"), 2) << "online: reconnects and lists";
    safe_copy(f.m().settings.netplay_name, sizeof f.m().settings.netplay_name, "Ada");
    f.click(FntFooter::at(0, 190));
    EXPECT_EQ(f.m().np_host_lobby_request, 1);
    f.client.calls.clear();
    f.click(FntFooter::at(f.width - 190.0f, 190));
    EXPECT_EQ(f.client.count("join_queue"), 1) << "the default queue";

    // LAN / Direct IP: Join Direct in the automatch's place; Refresh rescans.
    f.m().np_mode = 1;
    const std::string lan = f.labels();
    EXPECT_TRUE(fnt_has(lan, "[ Refresh ] [ Join Direct ]")) << lan;
    EXPECT_FALSE(fnt_has(lan, "Automatch"));
    f.click(FntFooter::at(f.width - 190.0f, 190));
    EXPECT_EQ(f.m().netplay_state.join_direct_open, 1);
    f.client.calls.clear();
    f.click(FntFooter::at(384, 120));
    EXPECT_EQ(fnt_calls(f.client, {"set_browse_mode", "refresh_lobbies", "connect"}),
              (std::vector<std::string>{"set_browse_mode(1)", "refresh_lobbies"}));
}

TEST(NetplayFooter, TheAutomatchButtonFollowsTheQueue) {
    struct Case {
        const char* what;
        bool slot;
        int available, state, seconds, waiting;
        const char* label;
        const char* tooltip;
        const char* caption;  // "" for none
        const char* press;    // the call a click makes; "" for none
    } const cases[] = {
        {"no automatch slots", false, 1, 0, 0, 0, "\xE2\x9A\xA1 Automatch", "This build has no automatch support yet",
         "", ""},
        {"server without automatch", true, 0, 0, 0, 0, "\xE2\x9A\xA1 Automatch",
         "This lobby server does not offer automatch", "", ""},
        {"idle", true, 1, 0, 0, 0, "\xE2\x9A\xA1 Automatch", "Queue for a match against anyone else waiting", "",
         "join_queue()"},
        {"queued alone", true, 1, 1, 65, 0, "\xE2\x9A\xA1 Queued 1:05", "Nobody else is waiting yet - click to leave",
         "0 waiting", "leave_queue"},
        {"queued with others", true, 1, 1, 7, 3, "\xE2\x9A\xA1 Queued 0:07",
         "Others are waiting in this queue - click to leave", "3 waiting", "leave_queue"},
        {"an offer to answer", true, 1, 2, 30, 3, "\xE2\x9A\xA1 Automatch", "Answer the match offer to continue", "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FntFooter f;
        f.m().view = LAUNCHER_VIEW_NETPLAY;
        f.m().np_mode = 2;
        auto& st = f.client.state;
        st.automatch_available = c.available;
        st.match_state = c.state;
        st.queue_seconds = c.seconds;
        st.queue_info = c.waiting;
        if (!c.slot) f.table.join_queue = nullptr;
        const std::string text = f.labels();
        EXPECT_TRUE(fnt_has(text, c.label)) << text;
        EXPECT_TRUE(fnt_has(f.hover(FntFooter::at(f.width - 190.0f, 190)), c.tooltip));
        if (c.caption[0] != '\0') {
            EXPECT_TRUE(fnt_has(text, c.caption)) << text;
        } else {
            EXPECT_FALSE(fnt_has(text, "0 waiting") || fnt_has(text, "3 waiting")) << text;
        }
        f.client.calls.clear();
        f.click(FntFooter::at(f.width - 190.0f, 190));
        EXPECT_EQ(fnt_calls(f.client, {"join_queue", "leave_queue"}),
                  c.press[0] != '\0' ? std::vector<std::string>{c.press} : std::vector<std::string>{});
    }
}

TEST(NetplayFooter, ANarrowFooterFoldsTheActionsIntoAMenu) {
    FntFooter f;
    f.width = 700.0f;
    f.m().view = LAUNCHER_VIEW_NETPLAY;
    f.m().np_mode = 1;
    const std::string closed = f.labels();
    EXPECT_TRUE(fnt_has(closed, "[ Actions ]")) << closed;
    EXPECT_FALSE(fnt_has(closed, "Host Lobby"));
    f.click(FntFooter::at(0, 160));
    EXPECT_TRUE(ImGui::IsPopupOpen(ImGui::FindWindowByName("fnt_probe")->GetID("##netplay_footer_menu"),
                                   ImGuiPopupFlags_None));
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) != 0) menu = w;
    }
    ASSERT_NE(menu, nullptr) << "the menu popup is open";
    // Its rows: Host Lobby, Network Settings, Refresh, Join Direct.
    const float row = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 first(menu->Pos.x + 20.0f, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + row * 0.5f);
    f.click(ImVec2(first.x, first.y + 3.0f * row));
    EXPECT_EQ(f.m().netplay_state.join_direct_open, 1);
}

}  // namespace
