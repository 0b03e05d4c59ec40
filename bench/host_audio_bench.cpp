#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "bench/bench.h"
#include "src/runtime/host/host_window.h"

namespace {

// One emulated second of 65536 Hz stereo pushed into a window in callback
// mode at volume 50 (60 pushes of 1092 frames: the volume pass, the lock and
// the copy into the bridge), with SDL's dummy drivers and their audio thread
// pulling meanwhile. Figure: emulated seconds per host second.
kvbench::Result host_audio_push_second() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    unsetenv("KORVANE_AUDIO_DIRECT");
    korvane::HostWindow window;
    if (!window.open(1, 240, 160, "bench", nullptr, false, false, false, false)) return {0, "x realtime", 200.0};
    window.set_volume(50);
    std::vector<i16> block(2 * 1092);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<i16>((i * 2654435761u) >> 16);
    const double s = kvbench::best_seconds(5, [&] {
        for (int i = 0; i < 60; ++i) window.push_audio_stereo_block(block.data(), 1092, 65536);
    });
    window.close();
    return {(60 * 1092 / 65536.0) / s, "x realtime", 200.0};
}

}  // namespace

KV_BENCH(host_audio_push_second) { return host_audio_push_second(); }
