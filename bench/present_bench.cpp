#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "bench/bench.h"
#include "src/runtime/host/host_window.h"

namespace {

// Presents of a 240 x 160 frame through a non-identity colour table, integer
// scaling and scanlines into a hidden 720 x 480 window on SDL's software
// renderer under the dummy video driver. Figure: presents per second; the
// target is five times the GBA's 59.7275 Hz.
kvbench::Result present_software_720x480() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("KORVANE_WINDOW_HIDDEN", "1", 1);
    unsetenv("KORVANE_SCREEN");
    const kvbench::Result failed{0, "presents/s", 300.0};
    korvane::HostWindow window;
    if (!window.open(3, 240, 160, "bench", "classic", false, false, false, false)) return failed;
    window.set_integer_scale(true);
    window.set_scanlines(true, 35);
    std::vector<u8> frame(240 * 160 * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<u8>((i * 2654435761u) >> 13);
    for (int i = 0; i < 30; ++i) window.present(frame.data());
    constexpr int kPresents = 300;
    const double s = kvbench::best_seconds(5, [&] {
        for (int i = 0; i < kPresents; ++i) window.present(frame.data());
    });
    window.close();
    unsetenv("KORVANE_WINDOW_HIDDEN");
    return {kPresents / s, "presents/s", 300.0};
}

}  // namespace

KV_BENCH(present_software_720x480) { return present_software_720x480(); }
