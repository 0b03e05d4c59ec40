// The netplay lobby room in headless frames over the test client: the
// snapshot of what the client reports, the drop rules of the seat tables,
// seat swaps with their decline window, kicks, the BIOS note and a room
// drawn over a table without slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/core/launcher_system_profile.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/netplay_lobby.h"
#include "launcher/ui/netplay_pages.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/netplay_test_client.h"
#include "tests/support/test_support.h"

namespace {

double g_nlt_now = 100.0;

NetplayMember nlt_member(int seat, const char* name, bool self = false, bool host = false, bool spectator = false) {
    NetplayMember m{};
    m.seat = seat;
    safe_copy(m.name, sizeof m.name, name);
    m.is_self = self ? 1 : 0;
    m.is_host = host ? 1 : 0;
    m.spectator = spectator ? 1 : 0;
    m.ready = 1;
    m.latency_ms = 40;
    return m;
}

bool nlt_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct NltRoom {
    kvtest::LauncherUi ui{1200, 900};
    kvtest::NetplayTestClient client;
    RecompLauncherCNetplayCallbacks table{};

    NltRoom() {
        launcher_i18n_set_language("en");
        np_reset_run_state();
        np_lobby_reset_run_state();
        np_set_ui_clock([] { return g_nlt_now; });
        g_nlt_now = 100.0;
        table = *client.table();
        ui.model->netplay = &table;
        ui.model->netplay_enabled = 1;
        client.state.in_lobby = 1;
        client.state.room_size = 4;
        launchable(true);
    }
    // A verified game image chosen (the room then asks for none), or none.
    void launchable(bool yes) {
        LauncherModel& model = *ui.model;
        model.rom_selected = yes ? 1 : 0;
        safe_copy(model.rom_size_text, sizeof model.rom_size_text, yes ? "16 MB" : "--");
        model.rom_verdict = yes ? LAUNCHER_ROM_VERIFIED : LAUNCHER_ROM_NOT_JUDGED;
        model.bios_required = 0;
    }
    ~NltRoom() {
        np_set_ui_clock(nullptr);
        np_lobby_reset_run_state();
    }
    LauncherModel& m() { return *ui.model; }
    LobbySnapshot snap() {
        LobbySnapshot s;
        np_lobby_snapshot(ui.model.get(), &table, &s);
        return s;
    }
    std::string frame() {
        return kvtest::logged_probe_frame(ui.imgui, [this] { draw_lobby(ui.model.get(), &ui.theme); });
    }
};

TEST(NetplayLobbySnapshot, SeatsRoomSizeAndLists) {
    NltRoom r;
    auto& st = r.client.state;
    st.is_host = 1;
    st.spectators_enabled = 1;
    st.spectator_slots = 2;
    st.room_max_players = 4;  // the test client's spectator base
    NetplayMember late = nlt_member(2, "Cy");
    late.ready = 0;
    NetplayMember mods = nlt_member(3, "Di");
    mods.mods_known = 1;
    mods.missing_mods = 1;
    st.members = {nlt_member(0, "Ada", true, true), nlt_member(1, "Bo"), late, mods,
                  nlt_member(9, "Nine"),                 // no such seat
                  nlt_member(-1, "Neg"),                 // no such seat
                  nlt_member(5, "Sam", false, false, true),   // spectator 1
                  nlt_member(6, "Far", false, false, true)};  // past the slots
    LobbySnapshot s = r.snap();
    EXPECT_EQ(s.room_size, 4);
    EXPECT_EQ(s.seated, 4);
    EXPECT_EQ(s.spectator_base, 4);
    EXPECT_FALSE(s.spectator_present[0]);
    ASSERT_TRUE(s.spectator_present[1]);
    EXPECT_STREQ(s.spectators[1].name, "Sam");
    for (int i = 4; i < kLobbySeats; ++i) EXPECT_FALSE(s.seat_present[i]) << i;
    EXPECT_EQ(s.not_ready_count, 2);
    EXPECT_STREQ(s.not_ready_names, "Cy, Di");
    EXPECT_TRUE(s.am_host);

    struct Case { int answer; int want; };
    for (const Case c : {Case{1, 2}, Case{12, 8}, Case{0, 2}, Case{5, 5}}) {
        NltRoom room;
        room.client.state.room_size = c.answer;
        room.m().netplay_state.room_players = c.answer <= 1 ? 1 : 0;  // no larger fallback
        EXPECT_EQ(room.snap().room_size, c.want) << c.answer;
    }
}

TEST(NetplayLobbySnapshot, FilesMissingNamesTheMemberAndItsFiles) {
    NltRoom r;
    NetplayMember files = nlt_member(1, "Bo");
    files.mods_known = 1;
    files.missing_files = 1;
    safe_copy(files.files, sizeof files.files, "pack/music");
    NetplayMember self_files = files;
    self_files.seat = 2;
    self_files.is_self = 1;
    safe_copy(self_files.name, sizeof self_files.name, "Me");
    r.client.state.members = {nlt_member(0, "Ada", false, true), files, self_files};
    LobbySnapshot s = r.snap();
    EXPECT_EQ(s.files_missing_count, 1);
    EXPECT_TRUE(nlt_has(s.files_missing_text, "Bo (")) << s.files_missing_text;
    EXPECT_FALSE(nlt_has(s.files_missing_text, "Me")) << s.files_missing_text;
}

// The drop rules over a room of four with the local player on seat 1.
TEST(NetplayLobbyDrop, DecisionTable) {
    struct Case {
        const char* what;
        bool host;           // the local player hosts (seat 0 when so)
        int from, to;
        bool may_spectate;
        int seat_result;
        const char* call;    // the client call expected, "" none
        const char* status;  // a part of the status line, "" none
    };
    const Case cases[] = {
        {"own row onto a taken seat asks a swap", false, 1, 2, false, 0, "request_swap(2)", ""},
        {"own row onto a free seat asks the seat", false, 1, 3, false, 0, "request_seat(3)", ""},
        {"a refused seat says so", false, 1, 3, false, 1, "request_seat(3)", "Could not move to P4 (seat refused"},
        {"a guest cannot move others", false, 2, 3, false, 0, "", ""},
        {"the host moves others", true, 2, 3, false, 0, "move_member(2,3)", ""},
        {"a failed move says so", true, 2, 3, false, 1, "move_member(2,3)", "Could not move Cy to P4."},
        {"a spectator onto the host's seat is refused", false, 5, 0, false, 0, "",
         "cannot run the match with the host in the spectator table"},
        {"the host into the spectators, refused", true, 0, 4, false, 0, "",
         "cannot run the match with the host in the spectator table"},
        {"the host into the spectators, allowed", true, 0, 4, true, 0, "move_member(0,4)", ""},
        {"equal seats do nothing", false, 1, 1, false, 0, "", ""},
        {"an unknown mover does nothing", false, 3, 2, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NltRoom r;
        auto& st = r.client.state;
        st.is_host = c.host ? 1 : 0;
        st.host_may_spectate = c.may_spectate ? 1 : 0;
        st.seat_result = c.seat_result;
        st.spectators_enabled = 1;
        st.spectator_slots = 2;
        st.room_max_players = 4;
        st.members = {nlt_member(0, "Ada", c.host, true), nlt_member(1, "Me", !c.host), nlt_member(2, "Cy"),
                      nlt_member(5, "Sam", false, false, true)};
        if (c.from == 5) {  // the local player watches
            st.members[1].is_self = 0;
            st.members[3].is_self = 1;
        }
        LobbySnapshot s = r.snap();
        const LobbySeatView views[2] = {{s.seats, s.seat_present, s.room_size, 0, false, "P"},
                                        {s.spectators, s.spectator_present, s.spectator_slots, s.spectator_base, true,
                                         "S"}};
        r.client.calls.clear();
        r.m().np_status[0] = '\0';
        np_lobby_drop(r.ui.model.get(), &r.table, s, views, 2, c.from, c.to);
        std::vector<std::string> moves;
        for (const std::string& call : r.client.calls)
            if (call.rfind("move_member", 0) == 0 || call.rfind("request_", 0) == 0) moves.push_back(call);
        if (c.call[0] == '\0') {
            EXPECT_TRUE(moves.empty()) << moves.front();
        } else {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0], c.call);
        }
        if (c.status[0] == '\0') {
            EXPECT_STREQ(r.m().np_status, "");
        } else {
            EXPECT_TRUE(nlt_has(r.m().np_status, c.status)) << r.m().np_status;
        }
    }
}

TEST(NetplayLobbyDrop, PayloadMustBeFourBytesNamingASeatInTheRoom) {
    LobbySnapshot s{};
    s.room_size = 4;
    s.spectator_slots = 2;
    s.spectator_base = 4;
    struct Case { int value; int size; bool ok; };
    for (const Case c : {Case{3, 4, true}, Case{5, 4, true}, Case{6, 4, false}, Case{-1, 4, false},
                         Case{2, 2, false}, Case{2, 8, false}}) {
        int buffer[2] = {c.value, 0};
        int seat = -7;
        EXPECT_EQ(np_lobby_payload_seat(s, buffer, c.size, &seat), c.ok) << c.value << "/" << c.size;
        if (c.ok) {
            EXPECT_EQ(seat, c.value);
        }
    }
    EXPECT_FALSE(np_lobby_payload_seat(s, nullptr, 4, nullptr));
}

TEST(NetplayLobbyRoom, KeepMySeatDeclinesSwapsForThirtySeconds) {
    NltRoom r;
    auto& st = r.client.state;
    st.members = {nlt_member(0, "Ada", false, true), nlt_member(1, "Me", true)};
    st.incoming_swap_name = "Ada";
    st.incoming_swap_seat = 0;
    std::string text = r.frame();
    text = r.frame();
    EXPECT_TRUE(nlt_has(text, "Ada wants to swap seats with you.")) << text;
    EXPECT_TRUE(nlt_has(text, "They are in P1; you would move there.")) << text;
    const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Swap seats?");
    ASSERT_NE(popup, nullptr);
    // "Keep my seat" is the second button of the popup's last row.
    const ImVec2 at(popup->DC.CursorStartPos.x + 120 + ImGui::GetStyle().ItemSpacing.x + 70,
                    popup->DC.CursorMaxPos.y - ImGui::GetFrameHeight() * 0.5f);
    r.ui.imgui.click([&] { kvtest::probe_window([&] { draw_lobby(r.ui.model.get(), &r.ui.theme); }); }, at);
    EXPECT_EQ(r.client.count("answer_swap(0)"), 1);
    g_nlt_now += 10.2;
    r.client.calls.clear();
    text = r.frame();
    EXPECT_TRUE(nlt_has(text, "Declining seat requests for another 20 s.")) << text;
    EXPECT_EQ(r.client.count("answer_swap(0)"), 1);  // answered at once, no popup
    EXPECT_FALSE(nlt_has(text, "wants to swap seats")) << text;
    g_nlt_now += 20.0;
    text = r.frame();
    text = r.frame();
    EXPECT_FALSE(nlt_has(text, "Declining seat requests")) << text;
    EXPECT_TRUE(nlt_has(text, "Ada wants to swap seats with you.")) << text;
}

TEST(NetplayLobbyRoom, SeatTablesShowPlayersSpectatorsAndKicks) {
    NltRoom r;
    auto& st = r.client.state;
    st.is_host = 1;
    st.spectators_enabled = 1;
    st.spectator_slots = 2;
    st.room_max_players = 4;
    NetplayMember late = nlt_member(2, "Cy");
    late.ready = 0;
    st.members = {nlt_member(0, "Ada", true, true), nlt_member(1, "Bo"), late,
                  nlt_member(4, "Sam", false, false, true)};
    const std::string text = r.frame();
    for (const char* part : {"PLAYERS", "3 / 4 seated", "Spectators", "Ada", "Bo", "Sam", "Not ready", "Open slot",
                             "Open seat", "Watching", "40 ms", "S1", "P4",
                             "drag between the tables to move somebody in or out of play"})
        EXPECT_TRUE(nlt_has(text, part)) << part << "\n" << text;
    EXPECT_EQ(r.client.count("set_local_ready"), 1);
}

TEST(NetplayLobbyRoom, BiosNoteFromTheMembersFacts) {
    struct Case { bool host_open; bool host_known; bool guest_dump; const char* part; bool warn; };
    const Case cases[] = {
        {true, true, true, "Host has selected OpenBIOS", false},
        {false, false, true, "Host has selected OpenBIOS", false},
        {false, true, true, "All users agree on proprietary BIOS SCPH1001.bin", false},
        {false, true, false, "1 or more users lacks proprietary BIOS", true},
    };
    for (const Case& c : cases) {
        LobbySnapshot s{};
        s.room_size = 2;
        s.seat_present[0] = s.seat_present[1] = true;
        s.seats[0] = nlt_member(0, "Ada", false, true);
        s.seats[0].bios_known = c.host_known ? 1 : 0;
        s.seats[0].uses_open_bios = c.host_open ? 1 : 0;
        s.seats[0].has_bios_dump = 1;
        s.seats[1] = nlt_member(1, "Bo");
        s.seats[1].bios_known = 1;
        s.seats[1].has_bios_dump = c.guest_dump ? 1 : 0;
        bool warn = !c.warn;
        const char* note = np_lobby_bios_note(s, &warn);
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(nlt_has(note, c.part)) << note;
        EXPECT_EQ(warn, c.warn) << note;
    }
    LobbySnapshot none{};
    none.room_size = 2;
    EXPECT_EQ(np_lobby_bios_note(none, nullptr), nullptr);
}

TEST(NetplayLobbyRoom, NullTableDrawsWithoutCallingASlot) {
    kvtest::LauncherUi ui{1200, 900};
    kvtest::NetplayTestClient client;
    RecompLauncherCNetplayCallbacks table = kvtest::netplay_null_table(&client);
    ui.model->netplay = &table;
    ui.model->netplay_enabled = 1;
    ui.model->np_lan_lobby = 1;  // in the room without an in_lobby slot
    ui.model->netplay_state.lobby_settings_open = 1;
    std::string text;
    for (int i = 0; i < 2; ++i)
        text = kvtest::logged_probe_frame(ui.imgui, [&] { draw_lobby(ui.model.get(), &ui.theme); });
    EXPECT_TRUE(nlt_has(text, "This build does not have lobby chat.")) << text;
    EXPECT_TRUE(nlt_has(text, "Open slot")) << text;
    EXPECT_FALSE(nlt_has(text, "Drag a row")) << text;
    EXPECT_TRUE(client.calls.empty());
}


// A drag of the player's own row onto the free seat, through Dear ImGui's
// drag and drop in the room's table, reaches the lobby server as a seat
// request; the room's line from the server shows in the chat.
TEST(NetplayLobbyRoom, DraggingTheOwnRowOntoTheFreeSeatReachesTheServer) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    NltRoom r;
    r.client.state.server_url = server.url();
    r.table.connect(r.table.user_data);
    ASSERT_TRUE(r.client.pump_until([&] { return r.client.connected(); }));
    ASSERT_TRUE(server.wait_for("hello"));  // the server holds the connection
    server.push_room(4, {{0, "Rin", false, true}, {1, "Me", true, false}, {2, "Kai", false, false}});
    server.push_chat("Rin", "welcome to the room", "lobby");
    ASSERT_TRUE(r.client.pump_until([&] { return !r.client.state.members.empty() && !r.client.state.lobby_chat.empty(); }));

    auto draw = [&] { kvtest::probe_window([&] { draw_lobby(r.ui.model.get(), &r.ui.theme); }); };
    const std::string text = r.frame();
    EXPECT_TRUE(nlt_has(text, "welcome to the room")) << text;
    r.ui.imgui.frame(draw);
    // The players table: its rows are 42 high and end at its bottom.
    const ImGuiTable* table = nullptr;
    for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i) {
        const ImGuiTable* t = GImGui->Tables.TryGetMapData(i);
        if (t != nullptr && t->InnerWindow != nullptr && nlt_has(t->InnerWindow->Name, "lobby_seats")) table = t;
    }
    ASSERT_NE(table, nullptr);
    const float x = table->OuterRect.Min.x + 15.0f;
    auto row_y = [&](int row) { return table->OuterRect.Max.y - static_cast<float>(4 - row) * 42.0f + 21.0f; };

    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, row_y(1));
    r.ui.imgui.frame(draw);
    io.MouseDown[0] = true;
    r.ui.imgui.frame(draw);
    for (int step = 1; step <= 8; ++step) {
        io.MousePos = ImVec2(x + 40.0f, row_y(1) + (row_y(3) - row_y(1)) * static_cast<float>(step) / 8.0f);
        r.ui.imgui.frame(draw);
    }
    io.MouseDown[0] = false;
    r.ui.imgui.frame(draw);
    r.ui.imgui.frame(draw);

    EXPECT_EQ(r.client.count("request_seat(3)"), 1);
    ASSERT_TRUE(server.wait_for("seat"));
    const std::vector<korvane::json::Value> seats = server.received_op("seat");
    ASSERT_EQ(seats.size(), 1u);
    EXPECT_EQ(seats[0].integer("seat", -1), 3);
    EXPECT_STREQ(r.m().np_status, "");
}

TEST(NetplayLobbyRoom, GameRomNeededUntilDismissedOrLaunchable) {
    NltRoom r;
    r.client.state.members = {nlt_member(0, "Ada", false, true), nlt_member(1, "Me", true)};
    r.launchable(false);
    r.m().rom_verdict = LAUNCHER_ROM_NOT_RECOGNIZED;
    safe_copy(r.m().rom_file_name, sizeof r.m().rom_file_name, "odd.gba");
    r.m().media_noun = "ROM";
    r.frame();
    std::string text = r.frame();
    EXPECT_TRUE(nlt_has(text, "Every player runs the match from their own copy of Brindle and the Sunken Vault. "
                              "Select your ROM so the match can start."))
        << text;
    EXPECT_TRUE(nlt_has(text, "odd.gba is not a recognized copy of Brindle and the Sunken Vault.")) << text;
    EXPECT_EQ(r.client.count("set_local_ready(0)"), 2);
    // "Later", the second button of the popup's last row, dismisses it for good.
    const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Game ROM needed");
    ASSERT_NE(popup, nullptr);
    const ImVec2 at(popup->DC.CursorStartPos.x + 180 + ImGui::GetStyle().ItemSpacing.x + 60,
                    popup->DC.CursorMaxPos.y - ImGui::GetFrameHeight() * 0.5f);
    r.ui.imgui.click([&] { kvtest::probe_window([&] { draw_lobby(r.ui.model.get(), &r.ui.theme); }); }, at);
    text = r.frame();
    EXPECT_FALSE(nlt_has(text, "Every player runs the match")) << text;
    // Launchable again, the dismissal is forgotten: a later loss asks again.
    r.launchable(true);
    r.frame();
    r.launchable(false);
    r.frame();
    text = r.frame();
    EXPECT_TRUE(nlt_has(text, "Every player runs the match")) << text;
}

// The Kick column: the host's button on another player's row kicks that
// seat; a guest's and the host's own row only show the disabled look.
TEST(NetplayLobbyRoom, KickButtonsReachTheClientOnlyForTheHost) {
    struct Case { bool host; int row; const char* call; };
    for (const Case c : {Case{true, 2, "kick_member(2)"}, Case{true, 0, ""}, Case{false, 2, ""}}) {
        SCOPED_TRACE(std::to_string(c.host) + "/" + std::to_string(c.row));
        NltRoom r;
        r.client.state.is_host = c.host ? 1 : 0;
        r.client.state.members = {nlt_member(0, "Ada", c.host, true), nlt_member(1, "Bo", !c.host),
                                  nlt_member(2, "Cy")};
        auto draw = [&] { kvtest::probe_window([&] { draw_lobby(r.ui.model.get(), &r.ui.theme); }); };
        r.ui.imgui.frame(draw);
        r.ui.imgui.frame(draw);
        const ImGuiTable* table = nullptr;
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i) {
            const ImGuiTable* t = GImGui->Tables.TryGetMapData(i);
            if (t != nullptr && t->InnerWindow != nullptr && nlt_has(t->InnerWindow->Name, "lobby_seats")) table = t;
        }
        ASSERT_NE(table, nullptr);
        const float y = table->OuterRect.Max.y - static_cast<float>(4 - c.row) * 42.0f + 21.0f;
        const float x = table->OuterRect.Max.x - 56.0f + 17.0f + ImGui::GetStyle().CellPadding.x;
        r.client.calls.clear();
        r.ui.imgui.click(draw, ImVec2(x, y));
        if (c.call[0] != '\0') {
            EXPECT_EQ(r.client.count(c.call), 1);
        } else {
            EXPECT_EQ(r.client.count("kick_member"), 0);
        }
    }
}

// The window follows the client: into the room when a lobby is joined or
// created (the host then reads its match settings again), back to the lobby
// browser with the room's popups closed once it is left; other pages, and a
// launcher without netplay, are left alone.
TEST(NetplayLobbyRoom, TheViewFollowsTheClientIntoAndOutOfTheLobby) {
    // Leaving a lobby writes the network settings below the working folder.
    const kvtest::InTempDir here;
    struct Case {
        const char* what;
        bool enabled;
        bool slot;      // the client has in_lobby
        int in_lobby;   // its answer, or without the slot the LAN lobby flag
        int view;
        int want;
    } const cases[] = {
        {"joined from the browser", true, true, 1, LAUNCHER_VIEW_NETPLAY, LAUNCHER_VIEW_LOBBY},
        {"joined from the dashboard", true, true, 1, 0, LAUNCHER_VIEW_LOBBY},
        {"left", true, true, 0, LAUNCHER_VIEW_LOBBY, LAUNCHER_VIEW_NETPLAY},
        {"not in one, elsewhere", true, true, 0, 0, 0},
        {"a LAN lobby without the slot", true, false, 1, LAUNCHER_VIEW_NETPLAY, LAUNCHER_VIEW_LOBBY},
        {"left a LAN lobby without the slot", true, false, 0, LAUNCHER_VIEW_LOBBY, LAUNCHER_VIEW_NETPLAY},
        {"netplay off", false, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NltRoom r;
        r.m().netplay_enabled = c.enabled ? 1 : 0;
        r.client.state.in_lobby = c.in_lobby;
        if (!c.slot) r.table.in_lobby = nullptr;
        r.m().np_lan_lobby = c.slot ? 0 : c.in_lobby;
        r.m().view = c.view;
        LauncherNetplayState& np = r.m().netplay_state;
        np.lobby_settings_open = np.lobby_mods_open = 1;
        r.ui.frame();
        EXPECT_EQ(r.m().view, c.want);
        const bool left = c.view == LAUNCHER_VIEW_LOBBY && c.want == LAUNCHER_VIEW_NETPLAY;
        EXPECT_EQ(np.lobby_settings_open == 0 && np.lobby_mods_open == 0, left);
        if (left) {
            EXPECT_EQ(r.m().np_lan_lobby, 0);
        }
    }

    // The host reads its own match settings once per visit: again after
    // leaving and coming back.
    NltRoom r;
    r.client.state.is_host = 1;
    r.client.state.input_delay = 7;
    r.m().view = LAUNCHER_VIEW_LOBBY;
    auto settings = [&] { draw_lobby_match_settings(r.ui.model.get(), &r.ui.theme, true); };
    kvtest::logged_probe_frame(r.ui.imgui, settings);
    EXPECT_EQ(r.m().np_input_delay, 7);
    r.client.state.input_delay = 9;
    kvtest::logged_probe_frame(r.ui.imgui, settings);
    EXPECT_EQ(r.m().np_input_delay, 7) << "read once";
    r.client.state.in_lobby = 0;
    r.ui.frame();
    r.client.state.in_lobby = 1;
    r.ui.frame();
    ASSERT_EQ(r.m().view, LAUNCHER_VIEW_LOBBY);
    kvtest::logged_probe_frame(r.ui.imgui, settings);
    EXPECT_EQ(r.m().np_input_delay, 9) << "read again in the new visit";
}

// "Select ROM…" of the Game ROM needed popup opens the lobby's game-image
// picker (here the built-in browser: no desktop dialog on PATH) titled with
// the media noun, over the model's own patterns when it has them, else the
// profile's; while it is open the popup stays away.
TEST(NetplayLobbyRoom, TheLobbysRomPickerTakesTheModelsPatternsElseTheProfiles) {
    static const char* const kOwn[] = {"*.vault", "*.bin"};
    struct Case {
        const char* noun;
        bool own;
        const char* button;
        const char* title;
    } const cases[] = {
        {nullptr, false, "Select ROM…", "Select ROM"},
        {"cartridge", true, "Select cartridge…", "Select cartridge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NltRoom r;
        r.launchable(false);
        r.m().media_noun = c.noun;
        if (c.own) {
            r.m().rom_patterns = kOwn;
            r.m().rom_pattern_count = 2;
            r.m().rom_filter_label = "Vault images";
        }
        r.frame();
        r.frame();
        const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Game ROM needed");
        ASSERT_NE(popup, nullptr);
        const char* old_path = std::getenv("PATH");
        const std::string saved_path = old_path != nullptr ? old_path : "";
        setenv("PATH", "/nonexistent", 1);
        ImGui::ActivateItem(ImHashStr(c.button, 0, popup->ID));
        r.frame();
        setenv("PATH", saved_path.c_str(), 1);
        ASSERT_TRUE(g_picker.open);
        EXPECT_STREQ(g_picker.title, c.title);
        std::vector<std::string> want;
        const LauncherSystemProfile& gba = kSystemProfileGba;
        if (c.own) {
            want = {"*.vault", "*.bin"};
        } else {
            for (int i = 0; i < gba.rom_pattern_count; ++i) want.emplace_back(gba.rom_patterns[i]);
        }
        EXPECT_EQ(g_picker.patterns, want);
        EXPECT_EQ(g_picker.filter_label, c.own ? "Vault images" : np_text(gba.rom_filter_label));
        EXPECT_FALSE(nlt_has(r.frame(), "Every player runs the match")) << "the picker is up";
        builtin_picker_finish(nullptr);
    }
}

// The room's popups take turns: with Lobby Mods open, a lost game image
// does not push the Game ROM needed popup over it (nor does it flicker
// between the two); once Lobby Mods closes, Game ROM needed opens.
TEST(NetplayLobbyRoom, ThePopupsTakeTurns) {
    NltRoom r;
    RecompLauncherCModProvider provider{};
    r.m().mod_provider = &provider;
    r.client.state.members = {nlt_member(0, "Ada", false, true), nlt_member(1, "Me", true)};
    r.m().netplay_state.lobby_mods_open = 1;
    r.frame();
    r.launchable(false);
    for (int i = 0; i < 3; ++i) {
        const std::string text = r.frame();
        SCOPED_TRACE(i);
        EXPECT_TRUE(nlt_has(text, "The host picks this lobby's mods.")) << text;
        EXPECT_FALSE(nlt_has(text, "Every player runs the match")) << text;
    }
    const ImGuiWindow* mods = kvtest::ImGuiFrame::window("Lobby Mods");
    ASSERT_NE(mods, nullptr);
    ImGui::ActivateItem(ImHashStr("Close", 0, mods->ID));
    r.frame();
    EXPECT_EQ(r.m().netplay_state.lobby_mods_open, 0);
    r.frame();
    const std::string text = r.frame();
    EXPECT_TRUE(nlt_has(text, "Every player runs the match")) << text;
    EXPECT_FALSE(nlt_has(text, "The host picks this lobby's mods.")) << text;
}

// --- PlayStation memory cards in the room ---------------------------------

// The slot-1 card the local player can bring: none off the PlayStation
// profile, none while slot 1 is off, and a card file that was read counts
// only when it is a usable (formatted) card.
TEST(NetplayLobbyCards, TheLocalCardFollowsSlotOneOfTheSettings) {
    struct Case {
        const char* what;
        bool psx;
        int inserted;
        const char* path;
        int probed;
        int formatted;
        int want;
    } const cases[] = {
        {"another console", false, 1, "/cards/a.mcd", 1, 1, -1},
        {"slot 1 switched off", true, 0, "/cards/a.mcd", 1, 1, 0},
        {"on, no file chosen", true, 1, "", 0, 0, 1},
        {"a file not read yet", true, 1, "/cards/a.mcd", 0, 0, 1},
        {"a formatted card", true, 1, "/cards/a.mcd", 1, 1, 1},
        {"a file that is no card", true, 1, "/cards/a.mcd", 1, 0, 0},
    };
    for (const Case& c : cases) {
        LauncherModel m{};
        m.profile = c.psx ? &kSystemProfilePsx : &kSystemProfileGba;
        m.settings.memcard_inserted[0] = c.inserted;
        safe_copy(m.settings.memcard_path[0], sizeof m.settings.memcard_path[0], c.path);
        m.memcard_probed[0] = static_cast<uint8_t>(c.probed);
        m.memcard_formatted[0] = static_cast<uint8_t>(c.formatted);
        EXPECT_EQ(np_local_memcard_has_card(&m), c.want) << c.what;
    }
}

NetplayMember nlt_p2(const char* name, bool self, int capable, int has, int offered) {
    NetplayMember m = nlt_member(1, name, self);
    m.memcard_capable = capable;
    m.has_memcard = has;
    m.memcard_offered = offered;
    return m;
}

// The P2 card button for each viewer and each state of P2's card.
TEST(NetplayLobbyCards, TheP2CardButtonsTooltipAndClick) {
    kvtest::NetplayTestClient client;
    RecompLauncherCNetplayCallbacks full = *client.table();
    RecompLauncherCNetplayCallbacks no_in_use = full;
    no_in_use.guest_memcard_in_use = nullptr;  // missing: guest cards are used
    struct Case {
        const char* what;
        const RecompLauncherCNetplayCallbacks* table;
        int in_use;
        NetplayMember p2;
        bool host;       // the viewer hosts
        bool local_card; // the viewer's slot 1 holds a card
        bool card_in;
        const char* tooltip;
        LobbyCardClick click;
    } const cases[] = {
        {"P2 brings it, seen by the host", &full, 1, nlt_p2("Bo", false, 1, 1, 1), true, true, true,
         "P2's memory card is in: Bo brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
         "The host's slot-2 card is not used.\nClick to turn it off.",
         LobbyCardClick::refuse_guest_cards},
        {"P2 brings it, seen by another guest", &full, 1, nlt_p2("Bo", false, 1, 1, 1), false, true, true,
         "P2's memory card is in: Bo brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
         "The host's slot-2 card is not used.",
         LobbyCardClick::none},
        {"my own card in", &no_in_use, 0, nlt_p2("Me", true, 1, 1, 1), false, true, true,
         "P2's memory card is in: Me brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
         "The host's slot-2 card is not used.\nClick to turn it off.",
         LobbyCardClick::withdraw},
        {"an older launcher", &full, 1, nlt_p2("Bo", false, 0, 1, 1), true, true, false,
         "Bo's launcher cannot bring a memory card (older build).", LobbyCardClick::none},
        {"a card not offered", &full, 1, nlt_p2("Bo", false, 1, 1, 0), true, true, false,
         "Bo has a memory card but has not offered it. Only Bo can turn\nthat on.", LobbyCardClick::none},
        {"no card to bring", &full, 1, nlt_p2("Bo", false, 1, 0, 0), true, true, false,
         "Bo has no slot-1 memory card to bring.", LobbyCardClick::none},
        {"my slot 1 is empty", &full, 1, nlt_p2("Me", true, 1, 0, 0), false, false, false,
         "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.",
         LobbyCardClick::none},
        {"I can offer mine", &full, 1, nlt_p2("Me", true, 1, 1, 0), false, true, false,
         "Your slot-1 memory card would become slot 2 for everyone this match.\nClick to turn it on.",
         LobbyCardClick::offer},
        {"guest cards off, seen by the host", &full, 0, nlt_p2("Bo", false, 1, 1, 1), true, true, false,
         "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.\n"
         "Click to allow P2's card.",
         LobbyCardClick::allow_guest_cards},
        {"guest cards off, seen by P2", &full, 0, nlt_p2("Me", true, 1, 1, 1), false, true, false,
         "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.",
         LobbyCardClick::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.state.guest_memcard_in_use = c.in_use;
        LauncherModel m{};
        m.profile = &kSystemProfilePsx;
        m.settings.memcard_inserted[0] = c.local_card ? 1 : 0;
        const LobbyCardButton card = np_lobby_p2_card(&m, c.table, c.p2, c.host);
        EXPECT_EQ(card.card_in, c.card_in);
        EXPECT_EQ(card.tooltip, c.tooltip);
        EXPECT_EQ(card.click, c.click);
    }
}

// A PlayStation room: the local card is reported every frame with the offer
// kept, P2's card note shows while P2 brings one, and the P2 button's click
// reaches the client (P2 offering their card; the host turning guest cards
// off). Off the PlayStation profile none of it is there.
TEST(NetplayLobbyCards, ThePlayStationRoomReportsOffersAndNotesP2sCard) {
    struct Case {
        const char* what;
        bool psx;
        bool host;
        int offered;
        const char* call;
    } const cases[] = {
        {"P2 offers their card", true, false, 0, "set_local_memcard(1,1)"},
        {"the host turns guest cards off", true, true, 1, "set_guest_memcard_allowed(0)"},
        {"another console", false, true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NltRoom r;
        r.m().profile = c.psx ? &kSystemProfilePsx : &kSystemProfileGba;
        r.m().settings.memcard_inserted[0] = 1;
        r.m().memcard_probed[0] = 1;
        r.m().memcard_formatted[0] = 1;
        safe_copy(r.m().settings.memcard_path[0], sizeof r.m().settings.memcard_path[0], "/cards/me.mcd");
        auto& st = r.client.state;
        st.is_host = c.host ? 1 : 0;
        st.guest_memcard_in_use = 1;
        st.members = {nlt_member(0, "Ada", c.host, true), nlt_p2(c.host ? "Bo" : "Me", !c.host, 1, 1, c.offered)};
        r.frame();
        const std::string text = r.frame();
        const bool note = nlt_has(text, "brings their memory card — it is slot 2 for everyone this match.");
        EXPECT_EQ(note, c.psx && c.offered != 0) << text;
        EXPECT_EQ(r.client.count("set_local_memcard(1,-1)"), c.psx ? 2 : 0);

        const ImGuiTable* table = nullptr;
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i) {
            const ImGuiTable* candidate = GImGui->Tables.TryGetMapData(i);
            if (candidate != nullptr && candidate->InnerWindow != nullptr &&
                nlt_has(candidate->InnerWindow->Name, "lobby_seats"))
                table = candidate;
        }
        ASSERT_NE(table, nullptr);
        const int seat = 1;
        r.client.calls.clear();
        ImGui::ActivateItem(ImHashStr("##p2_memcard", 0, ImHashData(&seat, sizeof seat, table->ID)));
        r.frame();
        if (c.call[0] != '\0') {
            EXPECT_EQ(r.client.count(c.call), 1) << c.call;
        } else {
            EXPECT_EQ(r.client.count("set_local_memcard") + r.client.count("set_guest_memcard_allowed"), 0);
        }
    }
}

}  // namespace
