#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <memory>
#include <string>

#include "bench/bench.h"
#include "bench/launcher_frame.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/core/launcher_system_profile.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/netplay_pages.h"
#include "tests/support/netplay_test_client.h"

// The CPU cost of one frame of the online lobby browser (NewFrame, the page
// in a 1100 x 880 window and Render, this game's theme and fonts, no
// renderer) over the test client holding 500 lobbies, 500 players online
// and 200 server chat lines: every row, player and line is drawn each frame.
KV_BENCH(launcher_lobby_browser_frame) {
    kvtest::NetplayTestClient client;
    kvtest::NetplayTestState& state = client.state;
    state.signin_state = 2;
    state.account_name = "Bench";
    const char* countries[] = {"de", "fr", "jp", "us", "br", "??"};
    for (int i = 0; i < 500; ++i) {
        NetplayLobbyInfo lobby{};
        std::snprintf(lobby.id, sizeof lobby.id, "lobby-%d", i);
        std::snprintf(lobby.name, sizeof lobby.name, "Lobby number %d of the evening", i);
        lobby.players = 1 + i % 3;
        lobby.max_players = 4;
        lobby.locked = i % 7 == 0;
        lobby.latency_ms = i % 5 == 0 ? -1 : 20 + i % 90;
        safe_copy(lobby.country, sizeof lobby.country, countries[i % 6]);
        state.lobbies.push_back(lobby);
        NetplayOnlinePlayer player{};
        std::snprintf(player.name, sizeof player.name, "Player %d", i);
        std::snprintf(player.account_id, sizeof player.account_id, "acct-%d", i);
        safe_copy(player.country, sizeof player.country, countries[(i + 1) % 6]);
        player.in_lobby = i % 2;
        player.hosting = i % 4 == 0;
        state.online_players.push_back(player);
    }
    for (int i = 0; i < 200; ++i) {
        NetplayChatLine line{};
        std::snprintf(line.name, sizeof line.name, "Player %d", i);
        std::snprintf(line.text, sizeof line.text, "Chat line %d: anyone up for a match?", i);
        std::snprintf(line.message_id, sizeof line.message_id, "m%d", i);
        line.sequence = i + 1;
        state.server_chat.push_back(line);
    }
    // Connected as far as the page asks; the records come from the client.
    RecompLauncherCNetplayCallbacks table = *client.table();
    table.is_connected = [](void*) { return 1; };
    table.connect = [](void*) {};
    table.poll = [](void*) {};
    table.refresh_lobbies = [](void*) {};

    BenchLook look;
    const LauncherTheme& theme = look.theme;

    auto model = std::make_unique<LauncherModel>();
    *model = LauncherModel{};
    model->profile = &kSystemProfileGba;
    model->netplay = &table;
    model->netplay_enabled = 1;
    model->np_mode = 2;
    model->view = LAUNCHER_VIEW_NETPLAY;
    model->netplay_state.selected_room = -1;
    safe_copy(model->settings.netplay_name, sizeof model->settings.netplay_name, "Bench");
    np_reset_run_state();
    // The browser keeps its settings file in the working folder: a
    // temporary one, removed at the end.
    char folder[] = "/tmp/kv-bench-lobby-XXXXXX";
    if (mkdtemp(folder) == nullptr) return {0.0, "frames/s", 500.0, false, "no temporary folder"};
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("browser");
        draw_netplay(model.get(), &theme);
        ImGui::End();
        ImGui::Render();
    };
    frame();  // the first frame reads the settings file
    constexpr int kFrames = 1000;
    const double s = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kFrames; ++i) frame();
    });
    np_reset_run_state();
    std::filesystem::current_path(before);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return {kFrames / s, "frames/s", 500.0, false, "500 lobbies, 500 players, 200 chat lines"};
}
