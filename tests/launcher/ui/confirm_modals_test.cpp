// The launcher's confirmation modals in headless frames: each open exactly
// while its model flag is set, none while a launch job runs, and what their
// buttons answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_netplay_table.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/sockets.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/netplay_test_client.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::item_id;
using kvtest::popup_open;

bool contains_text(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string modals_frame(kvtest::LauncherUi& ui) {
    return kvtest::logged_probe_frame(ui.imgui, [&] { draw_confirmation_modals(ui.model.get(), &ui.theme); });
}

// Presses `label` in the popup titled `title` next frame; the text of the
// frame after.
std::string press_in(kvtest::LauncherUi& ui, const char* title, const char* label) {
    ImGuiWindow* popup = kvtest::window_with(std::string("###") + title);
    if (popup == nullptr) {
        ADD_FAILURE() << "no popup " << title;
        return "";
    }
    ImGui::ActivateItem(item_id(popup, {}, label));
    modals_frame(ui);
    return modals_frame(ui);
}

// Each modal with the flag that opens it.
struct Flagged {
    const char* title;
    uint8_t LauncherModel::*flag;
    uint8_t LauncherNetplayState::*netplay_flag;
};
const Flagged kFlagged[] = {
    {"Switch BIOS?", &LauncherModel::bios_confirm_open, nullptr},
    {"BIOS not ready to Play", &LauncherModel::bios_play_prompt_open, nullptr},
    {"Optimize FMV Playback?", &LauncherModel::pgo_confirm_open, nullptr},
    {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm_open, nullptr},
    {"Skip the launcher on boot?", &LauncherModel::skip_confirm_open, nullptr},
    {"Network Settings", nullptr, &LauncherNetplayState::network_settings_open},
    {"Join Lobby", nullptr, &LauncherNetplayState::join_lobby_open},
    {"Join Direct", nullptr, &LauncherNetplayState::join_direct_open},
    {"Ignored & Blocked", nullptr, &LauncherNetplayState::moderation_open},
    {"Restore default settings?", &LauncherModel::restore_confirm, nullptr},
};

uint8_t& flag_of(LauncherModel& m, const Flagged& f) {
    return f.flag != nullptr ? m.*f.flag : m.netplay_state.*f.netplay_flag;
}

TEST(ConfirmationModals, EachIsOpenExactlyWhileItsFlagIsSet) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel& m = *ui.model;
    for (const Flagged& f : kFlagged) {
        SCOPED_TRACE(f.title);
        modals_frame(ui);
        EXPECT_FALSE(popup_open(f.title));
        flag_of(m, f) = 1;
        modals_frame(ui);
        EXPECT_TRUE(popup_open(f.title));
        EXPECT_TRUE(kvtest::modal_active(f.title));
        modals_frame(ui);
        EXPECT_TRUE(popup_open(f.title)) << "still open on the next frame";
        // The first frame with the flag clear closes it from inside.
        flag_of(m, f) = 0;
        modals_frame(ui);
        EXPECT_FALSE(popup_open(f.title));
        modals_frame(ui);
        EXPECT_FALSE(kvtest::modal_active(f.title));
    }
}

TEST(ConfirmationModals, NoneIsDrawnWhileALaunchJobRuns) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel& m = *ui.model;
    for (const Flagged& f : kFlagged) flag_of(m, f) = 1;
    LauncherModPreparation preparation;
    preparation.running = true;
    s_launch_commit = &preparation;
    ui.frame();
    ui.frame();
    for (const Flagged& f : kFlagged) EXPECT_FALSE(popup_open(f.title)) << f.title;
    preparation.running = false;
    ui.frame();
    bool any = false;
    for (const Flagged& f : kFlagged) any = any || popup_open(f.title);
    EXPECT_TRUE(any) << "they open once the job ends";
    s_launch_commit = nullptr;
}

TEST(ConfirmationModals, SkipOnBootAndRestoreDefaultsAnswerThroughTheModel) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel& m = *ui.model;

    // Cancel only clears the flag; Skip on Boot also switches the setting on.
    m.skip_confirm_open = 1;
    std::string shown = modals_frame(ui);
    EXPECT_TRUE(contains_text(shown, "The launcher will no longer appear")) << shown;
    press_in(ui, "Skip the launcher on boot?", "Cancel");
    EXPECT_EQ(m.skip_confirm_open, 0);
    EXPECT_EQ(m.settings.skip_launcher, 0);
    EXPECT_FALSE(popup_open("Skip the launcher on boot?"));
    m.skip_confirm_open = 1;
    modals_frame(ui);
    press_in(ui, "Skip the launcher on boot?", "Skip on Boot");
    EXPECT_EQ(m.skip_confirm_open, 0);
    EXPECT_EQ(m.settings.skip_launcher, 1);
    EXPECT_FALSE(popup_open("Skip the launcher on boot?"));

    // Restore Defaults copies the defaults; Cancel keeps the live settings.
    m.has_defaults = 1;
    m.defaults = m.settings;
    m.defaults.volume = 100;
    m.settings.volume = 5;
    for (const auto& [button, volume] : {std::pair{"Cancel", 5}, std::pair{"Restore Defaults", 100}}) {
        SCOPED_TRACE(button);
        m.restore_confirm = 1;
        modals_frame(ui);
        press_in(ui, "Restore default settings?", button);
        EXPECT_EQ(m.restore_confirm, 0);
        EXPECT_EQ(m.settings.volume, volume);
        EXPECT_FALSE(popup_open("Restore default settings?"));
    }
}

// A netplay client table that reports a lobby server and records the new one.
std::string g_set_url;
const char* nm_server_url(void*) { return "wss://old.example.net"; }
void nm_set_server_url(void*, const char* url) { g_set_url = url; }

TEST(ConfirmationModals, NetworkSettingsSavesOnlyANonEmptyUrl) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    // The settings file goes to the working folder: one of the test's.
    kvtest::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    LauncherModel& m = *ui.model;
    LauncherNetplayState& np = m.netplay_state;
    RecompLauncherCNetplayCallbacks callbacks{};
    callbacks.server_url = nm_server_url;
    callbacks.set_server_url = nm_set_server_url;
    g_set_url.clear();

    np.network_settings_open = 1;
    modals_frame(ui);
    press_in(ui, "Network Settings", "Save");
    EXPECT_EQ(np.network_settings_open, 1) << "Save is disabled while the URL is empty";
    const ImGuiWindow* popup = kvtest::window_with("###Network Settings");
    ASSERT_NE(popup, nullptr);
    EXPECT_FLOAT_EQ(popup->Size.x, 520.0f);

    m.netplay = &callbacks;
    safe_copy(np.lobby_url, sizeof np.lobby_url, "wss://lobby.example.net");
    press_in(ui, "Network Settings", "Save");
    EXPECT_EQ(np.network_settings_open, 0);
    EXPECT_EQ(g_set_url, "wss://lobby.example.net");
    EXPECT_STREQ(np.server, "wss://lobby.example.net");
    std::ifstream saved(dir.file("saves/netplay/network settings"), std::ios::binary);
    std::string line;
    std::getline(saved, line);
    EXPECT_EQ(line, "lobby_url=wss://lobby.example.net");
    EXPECT_FALSE(popup_open("Network Settings"));
    std::filesystem::current_path(before);

    // Cancel puts back the client's URL (empty without a client).
    for (const bool client : {true, false}) {
        m.netplay = client ? &callbacks : nullptr;
        safe_copy(np.lobby_url, sizeof np.lobby_url, "typed but not saved");
        np.network_settings_open = 1;
        modals_frame(ui);
        press_in(ui, "Network Settings", "Cancel");
        EXPECT_EQ(np.network_settings_open, 0);
        EXPECT_STREQ(np.lobby_url, client ? "wss://old.example.net" : "");
    }
}

TEST(ConfirmationModals, ModerationListEmptyStateAndClose) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel& m = *ui.model;
    m.netplay_state.moderation_open = 1;
    modals_frame(ui);
    const std::string shown = modals_frame(ui);
    EXPECT_TRUE(contains_text(shown, "Nobody is ignored or blocked.")) << shown;
    EXPECT_TRUE(contains_text(shown, "Right-click a player's name to add one.")) << shown;
    EXPECT_FALSE(contains_text(shown, "Names are only labels") || contains_text(shown, "Player")) << shown;
    press_in(ui, "Ignored & Blocked", "Close");
    EXPECT_EQ(m.netplay_state.moderation_open, 0);
}

TEST(ConfirmationModals, TheBiosSwitchPromptOfTheDiscProfiles) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfilePsx;
    m.bios_confirm_open = 1;
    safe_copy(m.bios_pending_path, sizeof m.bios_pending_path, "/bios/scph5501.bin");
    std::string shown = modals_frame(ui);
    EXPECT_TRUE(contains_text(shown, "not part of the current build yet")) << shown;
    EXPECT_TRUE(contains_text(shown, "Selected:") && contains_text(shown, "/bios/scph5501.bin")) << shown;
    press_in(ui, "Switch BIOS?", "Cancel");
    EXPECT_EQ(m.bios_confirm_open, 0);
    EXPECT_STREQ(m.bios_pending_path, "");

    // Use OpenBIOS drops the pending choice and the stored one.
    safe_copy(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/old.bin");
    m.bios_confirm_open = 1;
    safe_copy(m.bios_pending_path, sizeof m.bios_pending_path, "/bios/scph5501.bin");
    modals_frame(ui);
    press_in(ui, "Switch BIOS?", "Use OpenBIOS");
    EXPECT_EQ(m.bios_confirm_open, 0);
    EXPECT_STREQ(m.settings.bios_path, "");

    m.bios_confirm_open = 0;
    m.bios_play_prompt_open = 1;
    shown = modals_frame(ui);
    EXPECT_TRUE(contains_text(shown, "Current selection: OpenBIOS")) << shown;
}

TEST(ConfirmationModals, TheBuiltInBrowsersModalIs720WideAtTheCentre) {
    kvtest::LauncherUi ui(1100, 880);
    PickRequest request;
    request.title = "Select ROM";
    request.on_pick = [](const char*) {};
    open_builtin_picker(ui.model.get(), std::move(request));
    modals_frame(ui);
    modals_frame(ui);
    const ImGuiWindow* modal = ImGui::FindWindowByName("##builtin_picker_modal");
    ASSERT_TRUE(modal != nullptr && modal->Active);
    EXPECT_FLOAT_EQ(modal->Size.x, 720.0f);
    EXPECT_NEAR(modal->Pos.x + modal->Size.x * 0.5f, 550.0f, 0.5f);
    EXPECT_NEAR(modal->Pos.y + modal->Size.y * 0.5f, 440.0f, 0.5f);
    builtin_picker_finish(nullptr);
    modals_frame(ui);
    EXPECT_FALSE(ImGui::FindWindowByName("##builtin_picker_modal")->Active);
}

// ---- Joining from the password prompt and by address ------------------------

NetplayLobbyInfo cmj_lobby(const char* id, int max_players) {
    NetplayLobbyInfo l{};
    safe_copy(l.id, sizeof l.id, id);
    safe_copy(l.name, sizeof l.name, "Den");
    l.players = 1;
    l.max_players = max_players;
    l.locked = 1;
    return l;
}

// The join dialogs over the test client (no lobby server: its calls are
// only logged), whose largest room is 3.
struct CmjDialogs {
    kvtest::LauncherUi ui{1100, 880};
    kvtest::NetplayTestClient client;
    RecompLauncherCNetplayCallbacks table{};

    CmjDialogs() {
        launcher_i18n_set_language("en");
        table = *client.table();
        client.state.room_max_players = 3;
        ui.model->netplay = &table;
        ui.model->netplay_enabled = 1;
    }
    LauncherNetplayState& np() { return ui.model->netplay_state; }
    // The arguments of the client's only join_lobby call; "" when there were
    // none, a failure when more than one.
    std::string join_args() const {
        std::string args;
        int joins = 0;
        for (const std::string& call : client.calls) {
            if (call.rfind("join_lobby(", 0) != 0) continue;
            ++joins;
            args = call.substr(11, call.size() - 12);
        }
        EXPECT_LE(joins, 1);
        return args;
    }
};

// "id,password," and a guest bind address of 0.0.0.0:7778..7809.
void cmj_expect_join(const std::string& args, const std::string& id_and_password) {
    ASSERT_EQ(args.rfind(id_and_password + ",0.0.0.0:", 0), 0u) << args;
    const int port = std::atoi(args.c_str() + id_and_password.size() + 9);
    EXPECT_TRUE(port >= 7778 && port <= 7809) << args;
}

// What a dialog's join answers, for each answer of the client.
struct CmjOutcome {
    int result;
    const char* error;  // "" when joined
};

TEST(ConfirmationModals, JoinLobbyJoinsTheSelectedLobbyWithTheTypedPassword) {
    struct Case {
        const char* id;
        int max_players;
        CmjOutcome outcome;
        int lan;
        const char* endpoint;
        int room_players;
    } const cases[] = {
        {"lan:10.0.0.5:7000", 4, {0, ""}, 1, "10.0.0.5:7000", 4},
        {"srv-1", 1, {0, ""}, 0, "", 3},  // no size of its own: the client's largest room
        {"srv-1", 4, {-2, "Incorrect password."}, 1, "old", 0},
        {"srv-1", 4, {-3, "No LAN/Direct IP lobby at that address."}, 1, "old", 0},
        {"srv-1", 4, {-7, "Could not join lobby."}, 1, "old", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " answering " + std::to_string(c.outcome.result));
        CmjDialogs d;
        LauncherModel& m = *d.ui.model;
        d.client.state.lobbies = {cmj_lobby("srv-0", 2), cmj_lobby(c.id, c.max_players)};
        d.client.state.join_result = c.outcome.result;
        m.np_lan_lobby = 1;
        safe_copy(m.np_lobby_endpoint, sizeof m.np_lobby_endpoint, "old");
        d.np().selected_room = 1;
        safe_copy(d.np().join_lobby_id, sizeof d.np().join_lobby_id, c.id);
        d.np().join_lobby_open = 1;
        safe_copy(d.np().join_error, sizeof d.np().join_error, "Incorrect password.");
        modals_frame(d.ui);
        safe_copy(d.np().join_password, sizeof d.np().join_password, "s3cret");
        const std::string shown = press_in(d.ui, "Join Lobby", "Join");
        cmj_expect_join(d.join_args(), std::string(c.id) + ",s3cret");
        EXPECT_STREQ(d.np().join_error, c.outcome.error);
        EXPECT_EQ(m.np_lan_lobby, c.lan);
        EXPECT_STREQ(m.np_lobby_endpoint, c.endpoint);
        EXPECT_EQ(d.np().room_players, c.room_players);
        const bool joined = c.outcome.error[0] == '\0';
        EXPECT_EQ(d.np().join_lobby_open, joined ? 0 : 1);
        EXPECT_EQ(popup_open("Join Lobby"), !joined);
        if (!joined) {
            EXPECT_TRUE(contains_text(shown, c.outcome.error)) << shown;
        }
    }
}

TEST(ConfirmationModals, JoinLobbyRefusesWithoutTheLobbyAPortOrTheJoinSlot) {
    // The prompt's lobby looked for again: moved by a new list it is still
    // joined; gone, or another lobby at its row, it is not.
    struct Listed {
        const char* what;
        std::vector<const char*> ids;
        const char* joined;  // null: none
    } const listed[] = {
        {"still at its row", {"srv-0", "srv-k"}, "srv-k"},
        {"moved up", {"srv-k", "srv-0"}, "srv-k"},
        {"gone", {"srv-0"}, nullptr},
        {"another lobby at its row", {"srv-0", "srv-x"}, nullptr},
    };
    for (const Listed& l : listed) {
        SCOPED_TRACE(l.what);
        CmjDialogs d;
        for (const char* id : l.ids) d.client.state.lobbies.push_back(cmj_lobby(id, 2));
        d.np().selected_room = 1;
        safe_copy(d.np().join_lobby_id, sizeof d.np().join_lobby_id, "srv-k");
        d.np().join_lobby_open = 1;
        modals_frame(d.ui);
        safe_copy(d.np().join_password, sizeof d.np().join_password, "pw");
        const std::string shown = press_in(d.ui, "Join Lobby", "Join");
        if (l.joined != nullptr) {
            cmj_expect_join(d.join_args(), std::string(l.joined) + ",pw");
            EXPECT_EQ(d.np().join_lobby_open, 0);
        } else {
            EXPECT_EQ(d.join_args(), "");
            EXPECT_TRUE(contains_text(shown, "Selected lobby is no longer available.")) << shown;
            EXPECT_EQ(d.np().join_lobby_open, 1);
        }
    }
    // Every guest port taken: the client is not asked.
    {
        CmjDialogs d;
        d.client.state.lobbies = {cmj_lobby("srv-0", 2)};
        d.np().selected_room = 0;
        safe_copy(d.np().join_lobby_id, sizeof d.np().join_lobby_id, "srv-0");
        d.np().join_lobby_open = 1;
        modals_frame(d.ui);
        std::vector<korvane::platform::Socket> held;
        for (int port = 7778; port <= 7809; ++port) {
            const korvane::platform::Socket s = korvane::platform::udp_socket();
            if (korvane::platform::socket_bind_any(s, port)) {
                held.push_back(s);
            } else {
                korvane::platform::socket_close(s);  // another program holds it already
            }
        }
        const std::string shown = press_in(d.ui, "Join Lobby", "Join");
        for (const korvane::platform::Socket s : held) korvane::platform::socket_close(s);
        EXPECT_EQ(d.join_args(), "");
        EXPECT_TRUE(contains_text(shown, "No free UDP port near 7778. Try again.")) << shown;
        EXPECT_EQ(d.np().join_lobby_open, 1);
    }
    // A client without the join slot, and netplay switched off: Join is
    // disabled and does nothing.
    for (const bool slot : {false, true}) {
        CmjDialogs d;
        d.client.state.lobbies = {cmj_lobby("srv-0", 2)};
        if (!slot) d.table.join_lobby = nullptr;
        d.ui.model->netplay_enabled = slot ? 0 : 1;
        d.np().selected_room = 0;
        safe_copy(d.np().join_lobby_id, sizeof d.np().join_lobby_id, "srv-0");
        d.np().join_lobby_open = 1;
        modals_frame(d.ui);
        press_in(d.ui, "Join Lobby", "Join");
        EXPECT_EQ(d.client.count("join_lobby"), 0);
        EXPECT_EQ(d.np().join_lobby_open, 1);
        EXPECT_STREQ(d.np().join_error, "");
    }
}

TEST(ConfirmationModals, JoinDirectJoinsTheTypedAddressAsALanLobby) {
    // Join Direct is pressed only with a host and a port of 1..65535.
    struct Typed {
        const char* host;
        const char* port;
        bool joins;
    } const typed[] = {
        {"", "7777", false},         {"10.0.0.9", "", false},      {"10.0.0.9", "0", false},
        {"10.0.0.9", "65536", false}, {"10.0.0.9", "+7777", false}, {"10.0.0.9", "65535", true},
        {"10.0.0.9", "1", true},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::string(t.host) + " port " + t.port);
        CmjDialogs d;
        safe_copy(d.np().join_host_ip, sizeof d.np().join_host_ip, t.host);
        safe_copy(d.np().join_direct_port, sizeof d.np().join_direct_port, t.port);
        d.np().join_direct_open = 1;
        modals_frame(d.ui);
        press_in(d.ui, "Join Direct", "Join Direct");
        EXPECT_EQ(d.client.count("join_lobby"), t.joins ? 1 : 0);
    }

    const CmjOutcome outcomes[] = {
        {0, ""},
        {-2, "Incorrect password."},
        {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
             "firewall allows the game port."},
        {1, "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    for (const CmjOutcome& o : outcomes) {
        SCOPED_TRACE(o.result);
        CmjDialogs d;
        LauncherModel& m = *d.ui.model;
        d.client.state.join_result = o.result;
        safe_copy(d.np().join_host_ip, sizeof d.np().join_host_ip, "192.168.1.20");
        safe_copy(d.np().join_direct_port, sizeof d.np().join_direct_port, "7001");
        safe_copy(d.np().join_password, sizeof d.np().join_password, "pw");
        d.np().join_direct_open = 1;
        modals_frame(d.ui);
        const std::string shown = press_in(d.ui, "Join Direct", "Join Direct");
        cmj_expect_join(d.join_args(), "lan:192.168.1.20:7001,pw");
        EXPECT_STREQ(d.np().join_error, o.error);
        const bool joined = o.error[0] == '\0';
        EXPECT_EQ(d.np().join_direct_open, joined ? 0 : 1);
        EXPECT_EQ(popup_open("Join Direct"), !joined);
        EXPECT_EQ(m.np_lan_lobby, joined ? 1 : 0);
        EXPECT_STREQ(m.np_lobby_endpoint, joined ? "192.168.1.20:7001" : "");
        EXPECT_EQ(d.np().room_players, joined ? 3 : 0);
        if (!joined) {
            EXPECT_TRUE(contains_text(shown, o.error)) << shown;
        }
    }

    // A host name too long for a lobby id is refused, not cut to another
    // host's name.
    CmjDialogs d;
    const std::string host(40, 'h');
    safe_copy(d.np().join_host_ip, sizeof d.np().join_host_ip, host.c_str());
    safe_copy(d.np().join_direct_port, sizeof d.np().join_direct_port, "7001");
    d.np().join_direct_open = 1;
    modals_frame(d.ui);
    const std::string shown = press_in(d.ui, "Join Direct", "Join Direct");
    EXPECT_EQ(d.client.count("join_lobby"), 0);
    EXPECT_TRUE(contains_text(shown, "That address is too long.")) << shown;
}

}  // namespace
