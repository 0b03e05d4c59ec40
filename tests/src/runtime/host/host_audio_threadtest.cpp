// The window's audio output with SDL's audio thread running: the dummy driver
// (pulls in real time, keeps nothing) and the disk driver (writes what it
// plays to a file). Built also with ThreadSanitizer, which reports any access
// to the bridge outside the audio mutex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/host/host_audio.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;
using korvane::platform::env_set;
using korvane::platform::env_unset;

// Starts SDL audio afresh on `driver` (it reads the driver at start-up).
void use_audio_driver(const char* driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
}

// The window's audio state opened on its own, as open and close run it.
struct AudioOutput {
    std::unique_ptr<HostWindow::Backend> b = std::make_unique<HostWindow::Backend>();
    AudioOutput() { korvane::open_audio(*b); }
    ~AudioOutput() { close(); }
    void close() {
        korvane::close_audio_device(*b);
        korvane::release_audio(*b);
    }
    void push(const std::vector<i16>& block, u32 rate) { korvane::push_audio(*b, block.data(), block.size() / 2, rate); }
    u32 queued() const { return SDL_GetQueuedAudioSize(b->audio_device); }
    rab_bridge bridge() const {
        SDL_LockMutex(b->audio_mutex);
        const rab_bridge copy = b->audio_bridge;
        SDL_UnlockMutex(b->audio_mutex);
        return copy;
    }
    SDL_AudioStatus status() const { return SDL_GetAudioDeviceStatus(b->audio_device); }
    // Waits (at most two seconds) for the device to play out its queue.
    bool wait_for_empty_queue() const {
        for (int i = 0; i < 400 && queued() != 0; ++i) SDL_Delay(5);
        return queued() == 0;
    }
};

std::vector<i16> constant_block(u64 frames, i16 value) { return std::vector<i16>(frames * 2, value); }

class HostAudio : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        use_audio_driver("dummy");
        for (const char* name : {"KORVANE_AUDIO_DIRECT", "KORVANE_AUDIO_DEVICE"}) {
            env_unset(name);
        }
        korvane::host_set_audio_rate(48000);
    }
    void TearDown() override {
        env_unset("KORVANE_AUDIO_DIRECT");
        korvane::host_set_audio_rate(48000);
        use_audio_driver("dummy");
    }
};

// A block of 8192 frames at 65536 Hz fills exactly the direct queue's start
// threshold of a 65536 Hz device, so the disk driver plays it unconverted.
TEST_F(HostAudio, VolumeScalesWhatTheDevicePlays) {
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        int volume;
        u32 rate;
        u64 frames;
        std::vector<i16> played;  // one period of the non-silent output; empty: silence only
    };
    const std::vector<i16> pattern = {-3, 3, 1000, -1000, -32768, 32767, 7, -7};
    const Case cases[] = {
        {"volume 100", 100, 65536, 8192, pattern},
        {"volume 50", 50, 65536, 8192, {-1, 1, 500, -500, -16384, 16383, 3, -3}},
        {"volume 0", 0, 65536, 8192, {}},
        {"not a sound-unit rate", 100, 48000, 8192, {}},
        {"no frames", 100, 65536, 0, {}},
    };
    korvane::host_set_audio_rate(65536);
    env_set("KORVANE_AUDIO_DIRECT", "1");
    env_set("SDL_DISKAUDIODELAY", "2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string(c.name) + ".raw");
        env_set("SDL_DISKAUDIOFILE", file);
        use_audio_driver("disk");
        std::vector<i16> block(8192 * 2);
        for (size_t i = 0; i < block.size(); ++i) block[i] = pattern[i % pattern.size()];
        const std::vector<i16> caller = block;
        AudioOutput out;
        ASSERT_NE(out.b->audio_device, 0u);
        out.b->volume = c.volume;
        korvane::push_audio(*out.b, block.data(), c.frames, c.rate);
        EXPECT_EQ(block, caller) << "the caller's buffer is never written";
        const bool pushed = c.frames != 0 && c.rate == 65536;
        EXPECT_EQ(out.b->direct_started, pushed);
        EXPECT_EQ(out.b->direct_pushes, pushed ? 1u : 0u);
        ASSERT_TRUE(out.wait_for_empty_queue());
        out.close();

        const std::vector<u8> bytes = kvtest::read_bytes(file);
        ASSERT_EQ(bytes.size() % 4, 0u);
        std::vector<i16> samples(bytes.size() / 2);
        if (!bytes.empty()) std::memcpy(samples.data(), bytes.data(), bytes.size());
        const auto first = std::find_if(samples.begin(), samples.end(), [](i16 s) { return s != 0; });
        const auto last = std::find_if(samples.rbegin(), samples.rend(), [](i16 s) { return s != 0; }).base();
        if (c.played.empty()) {
            EXPECT_EQ(first, samples.end()) << "only silence was played";
            if (pushed) {
                EXPECT_GE(bytes.size(), 32768u) << "the silent block was played";
            }
            continue;
        }
        ASSERT_EQ(last - first, static_cast<std::ptrdiff_t>(block.size()));
        EXPECT_EQ((first - samples.begin()) % 2, 0) << "frames stay whole";
        for (size_t i = 0; i < block.size(); ++i) {
            ASSERT_EQ(first[i], c.played[i % c.played.size()]) << "sample " << i;
        }
    }
    env_unset("SDL_DISKAUDIOFILE");
    env_unset("SDL_DISKAUDIODELAY");
}

// A new input rate rebuilds the bridge (dropping what it held) only when the
// filter's cutoff depends on it or the ring is too short for it; otherwise
// only the step changes and the buffered input stays.
TEST_F(HostAudio, CallbackModeRebuildsTheBridgeOnlyWhenTheRateNeedsIt) {
    struct Case {
        int device_rate;
        u32 from, to;
        bool rebuilt;
    };
    const Case cases[] = {
        {48000, 32768, 65536, true},     {48000, 65536, 32768, true},    {48000, 65536, 65536, false},
        {192000, 32768, 65536, false},   {192000, 65536, 32768, false},  {192000, 131072, 262144, true},
        {192000, 262144, 131072, true},  {192000, 65536, 131072, true},  {96000, 32768, 65536, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device_rate << " Hz device, " << c.from << " -> " << c.to);
        korvane::host_set_audio_rate(c.device_rate);
        AudioOutput out;
        ASSERT_TRUE(out.b->audio_bridge_ready);
        out.push(constant_block(1000, 100), c.from);
        out.push(constant_block(700, 100), c.to);
        const rab_bridge bridge = out.bridge();
        EXPECT_TRUE(out.b->audio_bridge_ready);
        EXPECT_EQ(bridge.config.in_rate, c.to);
        EXPECT_EQ(bridge.config.out_rate, c.device_rate);
        EXPECT_EQ(bridge.frames_pushed, c.rebuilt ? 700u : 1700u);
        EXPECT_EQ(bridge.overflow_drops, 0u);
        EXPECT_GE(static_cast<double>(bridge.capacity), 0.29 * c.to) << "the ring holds the prime level and more";
    }
}

// Pushing what the pump drains each video frame, while the device takes its
// 1024-frame quantum as device time passes: once primed, nothing runs dry,
// at every sound-unit rate, and the only input dropped is the primed queue's
// excess over its 60 ms target, at once.
TEST_F(HostAudio, EverySoundUnitRateSettlesAtTheTargetWithoutRunningDry) {
    for (int device_rate : {48000, 192000}) {
        korvane::host_set_audio_rate(device_rate);
        AudioOutput out;
        SDL_PauseAudioDevice(out.b->audio_device, 1);  // the test pulls, in device time
        for (u32 rate : {32768u, 65536u, 131072u, 262144u, 32768u}) {
            SCOPED_TRACE(testing::Message() << device_rate << " Hz device at " << rate << " Hz");
            korvane::reset_audio(*out.b);
            constexpr double kFrameCycles = 280896.0 / 16777216.0;
            std::vector<i16> block(2048 * 2);
            std::vector<u8> quantum(1024 * 4);
            double produced = 0, device_time = 0;
            u64 pushed = 0;
            for (int frame = 0; frame < 45; ++frame) {
                produced += rate * kFrameCycles;
                while (pushed + 1 <= produced) {
                    const u64 n = std::min<u64>(2048, static_cast<u64>(produced) - pushed);
                    for (u64 i = 0; i < 2 * n; ++i) block[i] = static_cast<i16>(((pushed + i / 2) % 97) * 200 - 9600);
                    korvane::push_audio(*out.b, block.data(), n, rate);
                    pushed += n;
                }
                device_time += device_rate * kFrameCycles;
                for (; device_time >= 1024; device_time -= 1024) {
                    korvane::gba_audio_callback(out.b.get(), quantum.data(), static_cast<int>(quantum.size()));
                }
            }
            const rab_bridge bridge = out.bridge();
            EXPECT_EQ(bridge.frames_pushed, pushed);
            EXPECT_EQ(bridge.trims, 1u);
            EXPECT_NEAR(static_cast<double>(bridge.overflow_drops), 0.19 * rate, 0.02 * rate);
            EXPECT_NEAR(bridge.fill_ms, 60.0, 20.0);
            EXPECT_EQ(bridge.underruns, 0u);
            EXPECT_EQ(bridge.primed, 1);
        }
    }
}

TEST_F(HostAudio, CallbackOutputsSilenceUnlessTheBridgeIsReady) {
    AudioOutput out;
    SDL_PauseAudioDevice(out.b->audio_device, 1);
    out.push(constant_block(20000, 8000), 65536);  // past the 250 ms prime level
    struct Case {
        const char* name;
        bool ready;
        void* userdata;
        bool sound;
    };
    const Case cases[] = {
        {"no window", true, nullptr, false},
        {"ready flag cleared", false, out.b.get(), false},
        {"ready", true, out.b.get(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_LockMutex(out.b->audio_mutex);
        out.b->audio_bridge_ready = c.ready;
        SDL_UnlockMutex(out.b->audio_mutex);
        std::vector<u8> stream(4096, 0x5A);
        korvane::gba_audio_callback(c.userdata, stream.data(), static_cast<int>(stream.size()));
        const bool any = std::any_of(stream.begin(), stream.end(), [](u8 v) { return v != 0; });
        EXPECT_EQ(any, c.sound);
    }
}

TEST_F(HostAudio, DirectQueueStartsAtAnEighthOfASecondAndPausesWhenDry) {
    env_set("KORVANE_AUDIO_DIRECT", "1");
    AudioOutput out;
    ASSERT_TRUE(out.b->direct_queue);
    ASSERT_EQ(out.b->device_rate, 48000);
    EXPECT_EQ(out.status(), SDL_AUDIO_PAUSED);
    u32 before = 0;
    int pushes = 0;
    while (!out.b->direct_started && pushes < 20) {
        before = out.queued();
        out.push(constant_block(1092, 500), 65536);
        ++pushes;
        EXPECT_EQ(out.b->direct_underruns, 0u);
    }
    ASSERT_TRUE(out.b->direct_started);
    EXPECT_LT(before, 24000u);
    EXPECT_GE(out.queued(), 24000u);
    EXPECT_EQ(out.status(), SDL_AUDIO_PLAYING);
    EXPECT_EQ(out.b->direct_pushes, static_cast<u64>(pushes));

    ASSERT_TRUE(out.wait_for_empty_queue());
    out.push(constant_block(100, 500), 65536);
    EXPECT_EQ(out.b->direct_underruns, 1u);
    EXPECT_FALSE(out.b->direct_started);
    EXPECT_EQ(out.status(), SDL_AUDIO_PAUSED);
    out.push(constant_block(100, 500), 65536);
    EXPECT_EQ(out.b->direct_underruns, 1u) << "a paused queue is not an underrun";

    // A reset drops the queue; playback waits for the refill.
    korvane::reset_audio(*out.b);
    EXPECT_EQ(out.queued(), 0u);
    EXPECT_EQ(out.b->direct_stream.stream, nullptr);
    EXPECT_EQ(out.b->direct_stream.frames_put, 0u);
    EXPECT_EQ(out.status(), SDL_AUDIO_PAUSED);
    out.push(constant_block(1092, 500), 65536);
    EXPECT_FALSE(out.b->direct_started);
    EXPECT_EQ(out.b->direct_underruns, 1u);
}

// A rate change ends the old stream with everything its frames were worth at
// the device rate, padded with silence where the resampler held some back,
// before the first frames of the new rate.
TEST_F(HostAudio, DirectQueueRateChangeFlushesTheOldTail) {
    env_set("KORVANE_AUDIO_DIRECT", "1");
    struct Case {
        u64 first_frames;
        u32 first_rate, second_rate;
    };
    for (const Case& c : {Case{1000, 65536, 32768}, Case{333, 32768, 262144}, Case{2048, 131072, 65536}}) {
        SCOPED_TRACE(testing::Message() << c.first_frames << " frames at " << c.first_rate << " then "
                                        << c.second_rate);
        AudioOutput out;
        out.push(constant_block(c.first_frames, 3000), c.first_rate);
        const u64 worth = (c.first_frames * 48000 + c.first_rate - 1) / c.first_rate;
        EXPECT_LT(out.queued(), worth * 4) << "the resampler holds some frames back";
        out.push(constant_block(500, 3000), c.second_rate);
        // At least what the frames were worth, at most the silent frame put
        // behind them to push the tail out more.
        const u64 fresh = out.b->direct_stream.frames_drained;
        const u64 silent_frame_worth = (48000 + c.first_rate - 1) / c.first_rate;
        EXPECT_GE(out.queued(), (worth + fresh) * 4);
        EXPECT_LE(out.queued(), (worth + silent_frame_worth + fresh) * 4);
        EXPECT_EQ(out.b->direct_stream.source_rate, static_cast<i32>(c.second_rate));
        EXPECT_EQ(out.b->direct_stream.frames_put, 500u);
        EXPECT_FALSE(out.b->direct_started);
    }
}

TEST_F(HostAudio, ResetInCallbackModeDropsTheBufferedAudio) {
    AudioOutput out;
    out.push(constant_block(5000, 100), 32768);
    ASSERT_EQ(out.bridge().frames_pushed, 5000u);
    korvane::reset_audio(*out.b);
    const rab_bridge bridge = out.bridge();
    EXPECT_TRUE(out.b->audio_bridge_ready);
    EXPECT_EQ(bridge.frames_pushed, 0u);
    EXPECT_EQ(bridge.write_pos, 0u);
    EXPECT_EQ(bridge.primed, 0);
    EXPECT_EQ(bridge.config.in_rate, 32768) << "the configuration stays";
}

TEST_F(HostAudio, RequestedDeviceRateStaysInRange) {
    struct Case {
        int asked;
        int opened;
    };
    const Case cases[] = {{7999, 48000}, {192001, 48000}, {8000, 8000}, {192000, 192000}, {-5, 192000},
                          {44100, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        korvane::host_set_audio_rate(c.asked);
        testing::internal::CaptureStderr();
        AudioOutput out;
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = "host_window: audio=callback rate=" + std::to_string(c.opened) + "Hz (asked " +
                                 std::to_string(c.opened) + "Hz) quantum=1024\n";
        EXPECT_EQ(log, line);
        EXPECT_EQ(out.bridge().config.out_rate, c.opened);
    }
}

// The probe switch is read once per process, so each value runs in a child.
TEST_F(HostAudio, ProbeLinesEvery120Pushes) {
    if (kvtest::in_child()) {
        {
            AudioOutput out;
            for (int i = 0; i < 240; ++i) out.push(constant_block(1092, 1000), 65536);
        }
        env_set("KORVANE_AUDIO_DIRECT", "1");
        AudioOutput out;
        for (int i = 0; i < 120; ++i) out.push(constant_block(100, i % 2 ? 1000 : -1000), 65536);
        return;
    }
    const kvtest::ChildResult on =
        kvtest::run_test_in_child("HostAudio.ProbeLinesEvery120Pushes", {{"KORVANE_AUDIO_PROBE", "1"}});
    ASSERT_EQ(on.exit_code, 0) << on.out << on.err;
    EXPECT_NE(on.err.find("[gba-audio-probe] pushes=120 audio=2.0s bridge_underrun="), std::string::npos) << on.err;
    EXPECT_NE(on.err.find("[gba-audio-probe] pushes=240 audio=4.0s bridge_underrun="), std::string::npos) << on.err;
    EXPECT_NE(on.err.find("gt_compile=0.0ms(+0.0ms)\n"), std::string::npos) << on.err;
    EXPECT_NE(on.err.find("host_window: audio=direct-queue driver=dummy device=(default) format=48000Hz stereo S16 "
                          "quantum=1024\nhost_window: audio_device[0]="),
              std::string::npos)
        << on.err;
    EXPECT_NE(on.err.find("[gba-audio-probe] direct pushes=120 audio=0.2s queue="), std::string::npos) << on.err;
    EXPECT_NE(on.err.find("underrun=0 block_nonzero=24000/24000 rms=1000.0 peak=1000\n"), std::string::npos)
        << on.err;
    size_t lines = 0;
    for (size_t at = on.err.find("[gba-audio-probe]"); at != std::string::npos;
         at = on.err.find("[gba-audio-probe]", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3u);

    for (const char* off : {"0", ""}) {
        const kvtest::ChildResult r =
            kvtest::run_test_in_child("HostAudio.ProbeLinesEvery120Pushes", {{"KORVANE_AUDIO_PROBE", off}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("[gba-audio-probe]"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("audio_device["), std::string::npos) << r.err;
    }
}

// The window's own audio calls, with a device and without one.
TEST_F(HostAudio, WindowControlsAndTheStoredEnhancedChoice) {
    HostWindow closed;
    bool choice = true;
    EXPECT_FALSE(closed.saved_audio_enhanced(choice));
    EXPECT_FALSE(closed.save_audio_enhanced(false));
    EXPECT_EQ(closed.volume(), 100);
    EXPECT_FALSE(closed.audio_enabled());
    closed.reset_audio();

    HostWindow window;
    ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
    EXPECT_TRUE(window.audio_enabled());
    window.set_audio_enabled(false);
    EXPECT_FALSE(window.audio_enabled());
    window.set_audio_enabled(true);
    EXPECT_TRUE(window.audio_enabled());
    for (auto [asked, kept] : {std::pair{150, 100}, {-5, 0}, {35, 35}}) {
        window.set_volume(asked);
        EXPECT_EQ(window.volume(), kept);
    }
    const std::vector<i16> mono(500, 7);
    window.push_audio_samples(mono.data(), mono.size());
    window.push_audio_block(mono.data(), mono.size(), 32768);
    window.push_audio_stereo_block(mono.data(), mono.size() / 2, 131072);

    EXPECT_FALSE(window.saved_audio_enhanced(choice));
    EXPECT_TRUE(choice) << "untouched while nothing is stored";
    EXPECT_FALSE(window.save_audio_enhanced(false)) << "no folder to save in yet";
    EXPECT_TRUE(window.saved_audio_enhanced(choice));
    EXPECT_FALSE(choice);
    window.close();
    EXPECT_FALSE(window.saved_audio_enhanced(choice));
}

TEST_F(HostAudio, WithoutAnAudioDeviceTheWindowOpensAndStaysSilent) {
    struct Case {
        const char* name;
        const char* driver;
        const char* device;
    };
    for (const Case& c : {Case{"no driver", "no-such-driver", nullptr}, Case{"no such device", "dummy", "nowhere"}}) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        use_audio_driver(c.driver);
        if (c.device) env_set("KORVANE_AUDIO_DEVICE", c.device);
        HostWindow window;
        const bool opened = window.open(1, 240, 160, "t", nullptr, false, false, false, false);
        env_unset("KORVANE_AUDIO_DEVICE");
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened) << log;
        EXPECT_EQ(log.find("audio=callback"), std::string::npos) << log;
        EXPECT_FALSE(window.audio_enabled());
        window.set_volume(10);
        EXPECT_EQ(window.volume(), 100);
        const std::vector<i16> block(2048, 1);
        window.push_audio_stereo_block(block.data(), 1024, 65536);
        window.reset_audio();
    }
}

}  // namespace
