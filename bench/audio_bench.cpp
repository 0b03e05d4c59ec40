#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "machine/audio/gba_audio.h"
#include "machine/audio/resample_bridge.h"
#include "machine/audio/shadow_self_check.h"

namespace {

// One emulated second of the sound unit at 65536 Hz: all four PSG channels
// sounding, both FIFOs fed by DMA-sized pushes on timer 0, the ring drained
// once a video frame. Figure: emulated seconds per host second.
kvbench::Result sound_unit_realtime() {
    auto a = std::make_unique<gba::GbaAudio>();
    a->write_io16(0x84, 0x0080);
    a->write_io16(0x80, 0xFF77);
    a->write_io16(0x82, 0x330E);
    a->write_io16(0x88, 0x4200);
    a->write_io16(0x62, 0xF080);
    a->write_io16(0x64, 0x8600);
    a->write_io16(0x68, 0xF040);
    a->write_io16(0x6C, 0x8500);
    a->write_io16(0x70, 0x0080);
    a->write_io16(0x72, 0x2000);
    a->write_io16(0x74, 0x8700);
    a->write_io16(0x78, 0xF000);
    a->write_io16(0x7C, 0x8021);
    std::vector<std::int16_t> drained(2 * 2048);
    volatile std::uint32_t sink = 0;
    const std::uint32_t timer_period = 16777216 / 13379;  // a driver at 13379 Hz
    double s = kvbench::best_seconds(3, [&] {
        std::uint32_t until_timer = timer_period;
        for (int frame = 0; frame < 60; ++frame) {
            for (std::uint32_t left = 280896; left > 0;) {
                std::uint32_t step = std::min({left, until_timer, a->cycles_until_next_shared_event()});
                a->tick(step);
                left -= step;
                until_timer -= step;
                if (until_timer == 0) {
                    until_timer = timer_period;
                    for (int f = 0; f < 2; ++f) {
                        if (a->fifo_needs_dma(f))
                            for (int w = 0; w < 4; ++w) a->write_io32(f ? 0xA4 : 0xA0, 0x40C020F0u + w);
                    }
                    a->timer_overflow(0);
                }
            }
            std::uint32_t rate = 0;
            sink = sink + static_cast<std::uint32_t>(a->drain_stereo_sample_block(drained.data(), 2048, rate));
        }
    });
    return {(60 * 280896.0 / 16777216.0) / s, "x realtime", 250.0};
}

// Pulling one second of 48 kHz stereo out of the bridge fed at 65536 Hz.
kvbench::Result bridge_realtime() {
    rab_config c;
    rab_config_defaults(&c);
    c.in_rate = 65536;
    c.target_ms = 60;
    rab_bridge b{};
    rab_init(&b, &c);
    std::vector<std::int16_t> in(2 * 1398, 1000), out(2 * 1024);
    double s = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < 47; ++i) {
            rab_push(&b, in.data(), 1398);
            rab_pull(&b, out.data(), 1024);
        }
    });
    rab_free(&b);
    return {(47 * 1024 / 48000.0) / s, "x realtime", 200.0};
}

// The re-render self-check over output at 65536 Hz: every sample pushed and
// judged, with the once-a-second lag search. Figure: seconds of output per
// host second.
kvbench::Result shadow_self_check_realtime() {
    gba::ShadowVerifier v;
    std::vector<float> level(65536);
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = 0.3f + 0.2f * static_cast<float>((i * 37) % 1000) / 1000.0f;
    volatile int sink = 0;
    constexpr int kSeconds = 4;
    double s = kvbench::best_seconds(3, [&] {
        for (int second = 0; second < kSeconds; ++second)
            for (float x : level) sink = sink + v.judge(x, x, 0.9f * x, 0.9f * x);
    });
    return {kSeconds / s, "x realtime", 200.0};
}

}  // namespace

KV_BENCH(sound_unit_second) { return sound_unit_realtime(); }
KV_BENCH(resample_bridge_second) { return bridge_realtime(); }
KV_BENCH(shadow_self_check_second) { return shadow_self_check_realtime(); }
