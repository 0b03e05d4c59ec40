#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "machine/audio/gba_audio.h"
#include "machine/audio/mp2k_shadow.h"
#include "machine/audio/resample_bridge.h"
#include "machine/audio/shadow_self_check.h"

namespace {

// Registers for all four PSG channels sounding and both FIFOs on timer 0, at
// 65536 Hz.
void sound_registers(gba::GbaAudio& a) {
    static constexpr std::uint16_t kWrites[][2] = {
        {0x84, 0x0080}, {0x80, 0xFF77}, {0x82, 0x330E}, {0x88, 0x4200}, {0x62, 0xF080}, {0x64, 0x8600}, {0x68, 0xF040},
        {0x6C, 0x8500}, {0x70, 0x0080}, {0x72, 0x2000}, {0x74, 0x8700}, {0x78, 0xF000}, {0x7C, 0x8021}};
    for (const auto& w : kWrites) a.write_io16(w[0], w[1]);
}

// One emulated second of the sound unit: both FIFOs fed by DMA-sized pushes
// on timer 0, `per_frame` at the start of every video frame and the ring
// drained at its end. Answers the best host time in seconds.
template <typename PerFrame>
double sound_unit_second(gba::GbaAudio& a, PerFrame per_frame) {
    std::vector<std::int16_t> drained(2 * 2048);
    volatile std::uint32_t sink = 0;
    const std::uint32_t timer_period = 16777216 / 13379;  // a driver at 13379 Hz
    return kvbench::best_seconds(3, [&] {
        std::uint32_t until_timer = timer_period;
        for (int frame = 0; frame < 60; ++frame) {
            per_frame();
            for (std::uint32_t left = 280896; left > 0;) {
                std::uint32_t step = std::min({left, until_timer, a.cycles_until_next_shared_event()});
                a.tick(step);
                left -= step;
                until_timer -= step;
                if (until_timer == 0) {
                    until_timer = timer_period;
                    for (int f = 0; f < 2; ++f) {
                        if (a.fifo_needs_dma(f))
                            for (int w = 0; w < 4; ++w) a.write_io32(f ? 0xA4 : 0xA0, 0x40C020F0u + w);
                    }
                    a.timer_overflow(0);
                }
            }
            std::uint32_t rate = 0;
            sink = sink + static_cast<std::uint32_t>(a.drain_stereo_sample_block(drained.data(), 2048, rate));
        }
    });
}

constexpr double kEmulatedSecond = 60 * 280896.0 / 16777216.0;

// The plain hardware mix, all four PSG channels sounding. Figure: emulated
// seconds per host second.
kvbench::Result sound_unit_realtime() {
    auto a = std::make_unique<gba::GbaAudio>();
    sound_registers(*a);
    return {kEmulatedSecond / sound_unit_second(*a, [] {}), "x realtime", 250.0};
}

// A sound driver's state in guest memory: `voices` sounding channels on
// looping 4096-sample waves, every other one compressed, at the driver rate
// of 13379 Hz; the work area at 0x03001000.
struct SyntheticDriver {
    static constexpr std::uint32_t kInfo = 0x03001000, kWaves = 0x08000100, kWaveSpan = 0x1200, kSamples = 4096;
    std::vector<std::uint8_t> rom, ewram = std::vector<std::uint8_t>(0x40000), iwram = std::vector<std::uint8_t>(0x8000);

    SyntheticDriver(std::uint32_t voices, std::uint8_t reverb) : rom(0x100 + voices * kWaveSpan) {
        w32(0x03007FF0, kInfo);
        w32(kInfo, gba::kMp2kLiveIdent);
        w8(kInfo + 0x05, reverb);
        w8(kInfo + 0x06, static_cast<std::uint8_t>(voices));
        w8(kInfo + 0x07, 15);
        w8(kInfo + 0x0B, 7);
        w32(kInfo + 0x10, 224);
        w32(kInfo + 0x14, 13379);
        for (std::uint32_t i = 0; i < voices; ++i) {
            const std::uint32_t wav = kWaves + i * kWaveSpan, ch = kInfo + 0x50 + 64 * i;
            w8(wav + 3, 0x40);  // loops from sample 0
            w32(wav + 12, kSamples);
            for (std::uint32_t b = 0; b < kSamples; ++b) w8(wav + 16 + b, static_cast<std::uint8_t>(b * (i + 3) * 7));
            const std::uint8_t channel[] = {0x80, static_cast<std::uint8_t>(i % 2 ? 0x20 : 0), 200, 180, 255, 250, 120, 200};
            for (std::uint32_t b = 0; b < 8; ++b) w8(ch + b, channel[b]);
            w32(ch + 0x20, 8000 + 3000 * i);
            w32(ch + 0x24, wav);
        }
    }
    // The driver has started the notes: they decay from here on.
    void notes_started(std::uint32_t voices) {
        for (std::uint32_t i = 0; i < voices; ++i) {
            w8(kInfo + 0x50 + 64 * i, 0x02);
            w8(kInfo + 0x50 + 64 * i + 9, 240);
        }
    }
    gba::MemView view() const {
        return {rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};
    }
    void w8(std::uint32_t a, std::uint8_t v) { ((a >> 24) == 3 ? iwram[a & 0x7FFF] : rom[a & 0xFFFFFF]) = v; }
    void w32(std::uint32_t a, std::uint32_t v) {
        for (std::uint32_t i = 0; i < 4; ++i) w8(a + i, static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

// The same second with the re-render armed and trusted over eight voices of
// a driver, one driver tick a video frame: every slot rendered natively and
// mixed behind the PSG low-pass. Figure: emulated seconds per host second.
kvbench::Result sound_unit_shadow_realtime() {
    constexpr std::uint32_t kVoices = 8, kRoutine = 0x03002001;
    SyntheticDriver driver(kVoices, 0);
    auto a = std::make_unique<gba::GbaAudio>();
    sound_registers(*a);
    a->configure_shadow({gba::Mp2kSig{0x100, kRoutine}}, driver.rom.data(), driver.rom.size(), driver.ewram.data(),
                        driver.ewram.size(), driver.iwram.data(), driver.iwram.size(), false);
    a->enhanced_enabled = true;  // armed without the message
    a->shadow_driver_tick(kRoutine & ~1u, true);
    driver.notes_started(kVoices);
    // The FIFOs play something else: the self-check is kept trusting.
    gba::ShadowVerifier& verifier = a->shadow.verifier;
    const double s = sound_unit_second(*a, [&] {
        verifier.trusted = true;
        verifier.fail_streak = 0;
        a->shadow_driver_tick(kRoutine & ~1u, true);
    });
    return {kEmulatedSecond / s, "x realtime", 40.0};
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


// One emulated second of the sound driver's re-render: 65536 renders over
// twelve sounding voices, every other one compressed, reverb 127, a driver
// tick every 1097 renders with the envelope work, and the FIFOs playing
// something so the self-check analyses its window. Figure: emulated seconds
// per host second.
kvbench::Result mp2k_shadow_realtime() {
    SyntheticDriver driver(12, 0xFF);  // reverb 127
    const gba::MemView view = driver.view();

    auto shadow = std::make_unique<gba::Mp2kShadow>();
    shadow->init({gba::Mp2kSig{}});
    std::uint64_t stamp = 0;
    shadow->frame_hook(view, stamp, 0);
    driver.notes_started(12);
    std::string status;
    float sum = 0;
    double s = kvbench::best_seconds(3, [&] {
        for (std::uint32_t n = 0; n < 65536; ++n) {
            if (n % 1097 == 0) shadow->frame_hook(view, stamp, 0);
            const auto fifo = static_cast<std::int8_t>((n >> 5) % 90 - 45);
            float l = 0, r = 0;
            shadow->render(view, fifo, fifo, l, r, status);
            sum += l + r;
            ++stamp;
        }
    });
    volatile float sink = sum;
    (void)sink;
    return {1.0 / s, "x realtime", 50.0};
}

}  // namespace

KV_BENCH(sound_unit_second) { return sound_unit_realtime(); }
KV_BENCH(sound_unit_second_shadow) { return sound_unit_shadow_realtime(); }
KV_BENCH(resample_bridge_second) { return bridge_realtime(); }
KV_BENCH(shadow_self_check_second) { return shadow_self_check_realtime(); }
KV_BENCH(mp2k_shadow_second) { return mp2k_shadow_realtime(); }
