#include <SDL.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/launcher_frame.h"
#include "game/sunvault_launch_record.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_system_profile.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "tests/src/runtime/host/virtual_pad.h"

// The CPU cost of one frame of the controller page (NewFrame, draw_ui and
// Render at 1100 x 880, this game's theme and fonts, no renderer) with eight
// controllers connected and player 1 on the first: the source list, the
// family lookup and the binding labels are rebuilt every frame.
KV_BENCH(launcher_controller_page_frame) {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return {0.0, "frames/s", 1000.0, false, SDL_GetError()};
    std::vector<std::unique_ptr<kvtest::VirtualPad>> pads;
    for (int i = 0; i < 8; ++i) {
        pads.push_back(std::make_unique<kvtest::VirtualPad>(static_cast<Uint16>(0x0900 + i % 4), true,
                                                            i % 2 == 0 ? "Gamepad" : "Wireless Controller"));
    }
    g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, false);

    BenchLook look;
    const LauncherTheme& theme = look.theme;
    const korvane::RunOptions& record = look.record;

    static constexpr const char* kAssist[] = {"Rewind", "Fast-forward"};
    // The binding files in a folder of their own, removed at the end.
    char folder[] = "/tmp/kv-bench-pad-XXXXXX";
    if (mkdtemp(folder) == nullptr) return {0.0, "frames/s", 1000.0, false, "no temporary folder"};
    const std::string dir = folder;
    auto model = std::make_unique<LauncherModel>();
    *model = LauncherModel{};
    model->profile = &kSystemProfileGba;
    model->title = record.title;
    model->subtitle = record.subtitle;
    model->assist_offered = 1;
    model->assist_bindings = kAssist;
    model->assist_count = 2;
    model->players = 1;
    model->view = 2;
    const std::string config = dir + "/config.ini", keybinds = dir + "/keybinds.ini";  // borrowed by the store
    launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
    if (g_pad_count > 0) {
        launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, g_pads[0].instance_id, g_pads[0].name,
                                  g_pads[0].guid);
    }

    constexpr int kFrames = 2000;
    const double s = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kFrames; ++i) {
            ImGui::NewFrame();
            draw_ui(model.get(), &theme, 1100.0f);
            ImGui::Render();
        }
    });
    const int connected = g_pad_count;
    launcher_binds_load(nullptr, nullptr, nullptr);
    g_pad_count = 0;
    launcher_input_shutdown();
    pads.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    char note[64];
    std::snprintf(note, sizeof note, "%d controllers", connected);
    return {kFrames / s, "frames/s", 1000.0, false, note};
}
