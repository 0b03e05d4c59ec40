#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "bench/bench.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"

namespace {

// Pumps of an open window under the dummy video driver with a closed
// settings menu attached and touch emulation on, each after 32 pushed
// events: key downs and ups and the motion of a finger that is down.
// Figure: pumps per second; at the target a pump takes 0.6 % of a 60 Hz
// frame.
kvbench::Result event_pump() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const kvbench::Result failed{0, "pumps/s", 10000.0};
    korvane::HostWindow window;
    if (!window.open(3, 240, 160, "bench", nullptr, false, false, false, false)) return failed;
    window.configure_touch(false, 0, 0, true);
    window.present(std::vector<u8>(240 * 160 * 3).data());
    const RecompRuntimeUiItem items[] = {
        {"video.test", "Video", "Test", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}};
    RecompRuntimeUiSpec spec{};
    spec.title = "Bench";
    spec.items = items;
    spec.item_count = 1;
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&spec);
    window.set_runtime_ui(ui);

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.touchId = 1;
    finger.tfinger.fingerId = 1;
    finger.tfinger.x = finger.tfinger.y = 0.5f;
    SDL_PushEvent(&finger);
    window.pump();

    std::vector<SDL_Event> batch;
    for (int i = 0; i < 8; ++i) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_x;
        key.key.keysym.scancode = SDL_SCANCODE_X;
        batch.push_back(key);
        key.type = SDL_KEYUP;
        batch.push_back(key);
        finger.type = SDL_FINGERMOTION;
        for (int m = 0; m < 2; ++m) {
            finger.tfinger.x = 0.4f + 0.01f * static_cast<float>(i * 2 + m);
            batch.push_back(finger);
        }
    }
    const auto pumps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            for (SDL_Event& e : batch) SDL_PushEvent(&e);
            window.pump();
        }
    };
    pumps(200);
    constexpr int kPumps = 2000;
    const double s = kvbench::best_seconds(5, [&] { pumps(kPumps); });
    window.set_runtime_ui(nullptr);
    window.close();
    recomp_runtime_ui_destroy(ui);
    return {kPumps / s, "pumps/s", 10000.0};
}

}  // namespace

KV_BENCH(event_pump) { return event_pump(); }
