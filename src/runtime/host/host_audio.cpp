// The window's audio output. Callback mode: blocks go into the resampling
// bridge under the audio mutex and SDL's audio thread pulls the device's
// quantum from it. Direct-queue mode (KORVANE_AUDIO_DIRECT): each block is
// converted to the device rate by an SDL audio stream and queued; playback
// starts once an eighth of a second is queued and pauses when the queue runs
// dry.
#include "src/runtime/host/host_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/platform/env.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/overlay/overlay_ready.h"
#include "src/platform/log.h"

namespace korvane {

i32 g_audio_rate_hz = 48000;

namespace {

constexpr u64 kMaxPushFrames = 0x1FFFFFFF;  // frames x 4 bytes still fits an int
constexpr int kDeviceQuantum = 1024;
constexpr u64 kProbeEvery = 120;
constexpr int kBytesPerFrame = 4;

// Process-wide probe state: the switch is read once per mode.
int s_probe = -1;
int s_direct_probe = -1;
u64 s_pushes = 0;
u64 s_samples = 0;
double s_seconds = 0.0;
u64 s_prev_cc_ns = 0;
bool s_reported_queue_failure = false;

bool probe_on(int& cached) {
    if (cached < 0) cached = platform::env_switch("KORVANE_AUDIO_PROBE") ? 1 : 0;
    return cached == 1;
}

bool is_sound_unit_rate(u32 rate) { return rate == 32768 || rate == 65536 || rate == 131072 || rate == 262144; }

// The bridge the window runs: 60 ms target, 250 ms of priming, stretching of
// up to 80 ms per underrun.
rab_config window_bridge_config(double out_rate) {
    rab_config c{};
    c.channels = 2;
    c.in_rate = 65536;
    c.out_rate = out_rate;
    c.taps = 32;
    c.phases = 512;
    c.target_ms = 60;
    c.headroom_ms = 150;
    c.gain = 0.02;
    c.max_correction = 0.005;
    c.smoothing = 75;
    c.slew_percent = 0.75;
    c.deadband_ms = 1;
    c.reserved_a = 12;
    c.reserved_b = 105;
    c.prime_ms = 250;
    c.stretch = 1;
    c.stretch_min_ms = 5;
    c.stretch_max_ms = 25;
    c.crossfade_ms = 4;
    c.stretch_limit_ms = 80;
    return c;
}

// The ring the bridge needs at `rate`: the largest of its buffering times,
// plus the filter's reach.
i64 ring_frames_at(const rab_config& c, double rate) {
    const double ms = std::max({c.headroom_ms, c.target_ms + 40.0, c.prime_ms + 40.0});
    return static_cast<i64>(std::floor(ms * rate / 1000.0)) + c.taps + 2;
}

void free_bridge_buffers(rab_bridge& bridge) {
    std::free(bridge.filter);
    std::free(bridge.ring);
    bridge.filter = nullptr;
    bridge.ring = nullptr;
}

// Builds the bridge again from `config` (a copy: initialising clears the
// bridge the configuration may live in); its buffered audio is dropped.
bool rebuild_bridge(rab_bridge& bridge, rab_config config) {
    free_bridge_buffers(bridge);
    return rab_init(&bridge, &config) == 0;
}

void free_stream(StereoAudioStream& s) {
    if (s.stream) SDL_FreeAudioStream(s.stream);
    s.stream = nullptr;
}

struct MutexLock {
    explicit MutexLock(SDL_mutex* m) : mutex(m) { SDL_LockMutex(mutex); }
    ~MutexLock() { SDL_UnlockMutex(mutex); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    SDL_mutex* mutex;
};

void callback_probe(HostWindow::Backend& b, u64 frames, u32 rate) {
    if (!probe_on(s_probe)) return;
    ++s_pushes;
    s_samples += frames;
    s_seconds += static_cast<double>(frames) / rate;
    if (s_pushes % kProbeEvery != 0) return;
    rab_bridge copy;
    {
        MutexLock lock(b.audio_mutex);
        copy = b.audio_bridge;
    }
    const rab_config& c = copy.config;
    const double fill = std::max(0.0, static_cast<double>(copy.write_pos) - copy.read_pos) * 1000.0 / c.in_rate;
    const u64 compile_ns = overlay_game_thread_compile_ns();
    korvane::platform::log_line(
        korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
        "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
        "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% gt_compile=%.1fms(+%.1fms)\n",
        static_cast<unsigned long long>(s_pushes), s_seconds, static_cast<unsigned long long>(copy.underruns),
        s_seconds > 0.0 ? static_cast<double>(copy.underruns) / s_seconds : 0.0,
        static_cast<double>(copy.stretched_frames) * 1000.0 / c.out_rate,
        static_cast<unsigned long long>(copy.stretch_events), static_cast<unsigned long long>(copy.overflow_drops),
        fill, copy.correction * 100.0, static_cast<double>(compile_ns) / 1e6,
        static_cast<double>(compile_ns - s_prev_cc_ns) / 1e6);
    s_prev_cc_ns = compile_ns;
}

void direct_probe(HostWindow::Backend& b, const i16* samples, u64 frames, u32 queued) {
    if (!probe_on(s_direct_probe)) return;
    const u64 count = frames * 2;
    for (u64 i = 0; i < count; ++i) {
        const i32 v = samples[i];
        if (v != 0) ++b.probe_nonzero;
        b.probe_sum_squares += static_cast<long double>(v) * v;
        b.probe_peak = std::max(b.probe_peak, std::abs(v));
    }
    b.probe_samples += count;
    if (b.direct_pushes % kProbeEvery != 0) return;
    const double bytes_per_ms = b.device_rate * kBytesPerFrame / 1000.0;
    const double rms =
        b.probe_samples > 0 ? std::sqrt(static_cast<double>(b.probe_sum_squares / b.probe_samples)) : 0.0;
    korvane::platform::log_line(
        korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
        "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
        "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
        static_cast<unsigned long long>(b.direct_pushes), b.direct_seconds, queued / bytes_per_ms,
        b.probe_min_queue / bytes_per_ms, b.probe_max_queue / bytes_per_ms,
        static_cast<unsigned long long>(b.direct_underruns), static_cast<size_t>(b.probe_nonzero),
        static_cast<size_t>(b.probe_samples), rms, b.probe_peak);
    b.probe_samples = 0;
    b.probe_nonzero = 0;
    b.probe_sum_squares = 0.0L;
    b.probe_peak = 0;
    b.probe_min_queue = queued;
    b.probe_max_queue = queued;
}

// Ends the stream of the old rates: its tail is flushed and, where the
// resampler gave back less than the frames put were worth, padded with
// silence. False when any step failed.
bool flush_old_stream(HostWindow::Backend& b) {
    StereoAudioStream& s = b.direct_stream;
    const i16 silent_frame[2] = {0, 0};
    if (SDL_AudioStreamPut(s.stream, silent_frame, sizeof silent_frame) != 0) return false;
    if (SDL_AudioStreamFlush(s.stream) != 0) return false;
    const u64 drained_before = s.frames_drained;
    if (!s.drain(b.converted)) return false;
    const u64 worth = (s.frames_put * static_cast<u64>(s.destination_rate) + static_cast<u64>(s.source_rate) - 1) /
                      static_cast<u64>(s.source_rate);
    const u64 expected = worth > drained_before ? worth - drained_before : 0;
    const u64 delivered = s.frames_drained - drained_before;
    if (delivered < expected) b.converted.resize(b.converted.size() + 2 * (expected - delivered), 0);
    s.flush_pending = true;
    free_stream(s);
    return true;
}

void push_direct(HostWindow::Backend& b, const i16* samples, u64 frames, u32 rate) {
    u32 queued = SDL_GetQueuedAudioSize(b.audio_device);
    if (b.direct_started && queued == 0) {
        ++b.direct_underruns;
        b.direct_started = false;
        SDL_PauseAudioDevice(b.audio_device, 1);
    }
    b.probe_min_queue = std::min(b.probe_min_queue, queued);
    b.converted.clear();
    if (b.device_rate <= 0) return;

    StereoAudioStream& s = b.direct_stream;
    if (s.stream && s.flush_pending) free_stream(s);
    if (s.stream && (s.source_rate != static_cast<i32>(rate) || s.destination_rate != b.device_rate)) {
        if (!flush_old_stream(b)) return;
    }
    if (s.stream == nullptr) {
        s.stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, static_cast<int>(rate), AUDIO_S16LSB, 2, b.device_rate);
        if (s.stream == nullptr) return;
        s.source_rate = static_cast<i32>(rate);
        s.destination_rate = b.device_rate;
        s.frames_put = 0;
        s.frames_drained = 0;
        s.flush_pending = false;
    }
    s.frames_put += frames;
    if (SDL_AudioStreamPut(s.stream, samples, static_cast<int>(frames * kBytesPerFrame)) != 0) return;
    if (!s.drain(b.converted)) return;
    if (!b.converted.empty() &&
        SDL_QueueAudio(b.audio_device, b.converted.data(), static_cast<Uint32>(b.converted.size() * sizeof(i16))) != 0) {
        if (!s_reported_queue_failure) {
            s_reported_queue_failure = true;
            korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow,
                                        korvane::platform::LogLevel::kError, "SDL_QueueAudio failed: %s\n",
                                        SDL_GetError());
        }
        return;
    }
    queued = SDL_GetQueuedAudioSize(b.audio_device);
    b.probe_max_queue = std::max(b.probe_max_queue, queued);
    ++b.direct_pushes;
    b.direct_frames += frames;
    b.direct_seconds += static_cast<double>(frames) / rate;
    if (!b.direct_started && queued >= static_cast<u32>(b.device_rate / 2)) {
        b.direct_started = true;
        SDL_PauseAudioDevice(b.audio_device, 0);
    }
    direct_probe(b, samples, frames, queued);
}

void push_callback(HostWindow::Backend& b, const i16* samples, u64 frames, u32 rate) {
    if (!b.audio_bridge_ready) return;
    rab_bridge& bridge = b.audio_bridge;
    const double old_rate = bridge.config.in_rate;
    if (static_cast<i64>(old_rate) != static_cast<i64>(rate)) {
        MutexLock lock(b.audio_mutex);
        // The filter's cutoff follows the input rate only while it is above
        // the output rate, and the ring was sized for the rate it was built
        // at; otherwise a new rate is just a new step.
        if (old_rate > bridge.config.out_rate || rate > bridge.config.out_rate ||
            bridge.capacity < ring_frames_at(bridge.config, rate)) {
            rab_config config = bridge.config;
            config.in_rate = rate;
            if (!rebuild_bridge(bridge, config)) {
                b.audio_bridge_ready = false;
                return;
            }
        } else {
            bridge.config.in_rate = rate;
        }
    }
    {
        MutexLock lock(b.audio_mutex);
        rab_push(&bridge, samples, static_cast<int>(frames));
    }
    callback_probe(b, frames, rate);
}

void print_output_devices() {
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                    "audio_device[%d]=%s\n", i, name ? name : "(null)");
    }
}

}  // namespace

bool StereoAudioStream::drain(std::vector<i16>& out) {
    const int bytes = SDL_AudioStreamAvailable(stream);
    if (bytes < 0 || bytes % kBytesPerFrame != 0) return false;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(bytes) / sizeof(i16), 0);
    if (bytes == 0) return true;
    if (SDL_AudioStreamGet(stream, out.data() + start, bytes) < bytes) return false;
    frames_drained += static_cast<u64>(bytes / kBytesPerFrame);
    return true;
}

void gba_audio_callback(void* userdata, Uint8* stream, int len) {
    std::memset(stream, 0, static_cast<size_t>(len));
    auto* b = static_cast<HostWindow::Backend*>(userdata);
    if (b == nullptr || b->audio_mutex == nullptr) return;
    SDL_LockMutex(b->audio_mutex);
    if (b->audio_bridge_ready) rab_pull(&b->audio_bridge, reinterpret_cast<i16*>(stream), len / kBytesPerFrame);
    SDL_UnlockMutex(b->audio_mutex);
}

void host_set_audio_rate(int hz) {
    if (hz >= 8000 && hz <= 192000) g_audio_rate_hz = hz;
}

void open_audio(HostWindow::Backend& b) {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
    b.direct_queue = platform::env_switch("KORVANE_AUDIO_DIRECT");
    // The mutex exists before the device's thread starts, and the bridge is
    // built under it, so the callback sees both complete.
    if (!b.direct_queue) {
        b.audio_mutex = SDL_CreateMutex();
        if (b.audio_mutex == nullptr) {
            korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow,
                                        korvane::platform::LogLevel::kError, "audio mutex unavailable: %s\n",
                                        SDL_GetError());
            return;
        }
    }
    SDL_AudioSpec desired{};
    desired.freq = g_audio_rate_hz;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = kDeviceQuantum;
    if (!b.direct_queue) {
        desired.callback = gba_audio_callback;
        desired.userdata = &b;
    }
    const char* name = platform::env_raw("KORVANE_AUDIO_DEVICE", platform::EnvEmpty::kIsUnset);
    SDL_AudioSpec obtained{};
    b.audio_device = SDL_OpenAudioDevice(name, 0, &desired, &obtained, 0);
    if (b.audio_device != 0 && (obtained.format != AUDIO_S16LSB || obtained.channels != 2 || obtained.freq <= 0)) {
        SDL_CloseAudioDevice(b.audio_device);
        b.audio_device = 0;
    }
    if (b.audio_device == 0) return;

    if (b.direct_queue) {
        b.device_rate = obtained.freq;
        const char* driver = SDL_GetCurrentAudioDriver();
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                    "audio=direct-queue driver=%s device=%s format=%dHz stereo S16 quantum=%u\n",
                                    driver ? driver : "(unknown)", name ? name : "(default)", obtained.freq,
                                    static_cast<unsigned>(obtained.samples));
        if (probe_on(s_direct_probe)) print_output_devices();
        return;
    }
    {
        MutexLock lock(b.audio_mutex);
        const rab_config config = window_bridge_config(obtained.freq);
        b.audio_bridge_ready = rab_init(&b.audio_bridge, &config) == 0;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "audio=callback rate=%dHz (asked %dHz) quantum=%u\n", obtained.freq, g_audio_rate_hz,
                                static_cast<unsigned>(obtained.samples));
    SDL_PauseAudioDevice(b.audio_device, 0);
}

void close_audio_device(HostWindow::Backend& b) {
    if (b.audio_device != 0) SDL_CloseAudioDevice(b.audio_device);
    b.audio_device = 0;
}

void release_audio(HostWindow::Backend& b) {
    free_bridge_buffers(b.audio_bridge);
    b.audio_bridge_ready = false;
    if (b.audio_mutex) SDL_DestroyMutex(b.audio_mutex);
    b.audio_mutex = nullptr;
    free_stream(b.direct_stream);
}

void push_audio(HostWindow::Backend& b, const i16* samples, u64 frames, u32 rate) {
    if (samples == nullptr || frames == 0 || frames > kMaxPushFrames || !is_sound_unit_rate(rate) ||
        b.audio_device == 0) {
        return;
    }
    const i16* block = samples;
    if (b.volume != 100) {
        const size_t count = static_cast<size_t>(frames) * 2;
        if (b.volume_scratch.size() < count) b.volume_scratch.resize(count);
        for (size_t i = 0; i < count; ++i) b.volume_scratch[i] = static_cast<i16>(samples[i] * b.volume / 100);
        block = b.volume_scratch.data();
    }
    if (b.direct_queue) {
        push_direct(b, block, frames, rate);
    } else {
        push_callback(b, block, frames, rate);
    }
}

void reset_audio(HostWindow::Backend& b) {
    if (b.direct_queue) {
        if (b.audio_device != 0) {
            SDL_PauseAudioDevice(b.audio_device, 1);
            SDL_ClearQueuedAudio(b.audio_device);
        }
        free_stream(b.direct_stream);
        b.direct_stream = StereoAudioStream{};
        b.direct_started = false;
    } else if (b.audio_bridge_ready) {
        MutexLock lock(b.audio_mutex);
        b.audio_bridge_ready = rebuild_bridge(b.audio_bridge, b.audio_bridge.config);
    }
}

void HostWindow::push_audio_stereo_block(const i16* interleaved, u64 count, u32 rate) {
    if (is_open()) push_audio(*backend_, interleaved, count, rate);
}

void HostWindow::push_audio_block(const i16* samples, u64 count, u32 rate) {
    if (!backend_ || samples == nullptr || count == 0 || count > kMaxPushFrames) return;
    std::vector<i16>& stereo = backend_->mono_scratch;
    if (stereo.size() < 2 * count) stereo.resize(2 * count);
    for (u64 i = 0; i < count; ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[i];
    push_audio_stereo_block(stereo.data(), count, rate);
}

void HostWindow::push_audio_samples(const i16* samples, u64 count) { push_audio_block(samples, count, 65536); }

void HostWindow::reset_audio() {
    if (backend_) korvane::reset_audio(*backend_);
}

void HostWindow::set_volume(int percent) {
    if (is_open() && backend_->audio_device != 0) backend_->volume = std::clamp(percent, 0, 100);
}

int HostWindow::volume() const { return is_open() ? backend_->volume : 100; }

void HostWindow::set_audio_enabled(bool on) {
    if (is_open() && backend_->audio_device != 0) SDL_PauseAudioDevice(backend_->audio_device, on ? 0 : 1);
}

bool HostWindow::audio_enabled() const {
    return is_open() && backend_->audio_device != 0 &&
           SDL_GetAudioDeviceStatus(backend_->audio_device) == SDL_AUDIO_PLAYING;
}

bool HostWindow::saved_audio_enhanced(bool& out) const {
    if (!is_open() || !backend_->audio_enhanced_saved) return false;
    out = backend_->audio_enhanced;
    return true;
}

bool HostWindow::save_audio_enhanced(bool on) {
    if (!is_open()) return false;
    backend_->audio_enhanced = on;
    backend_->audio_enhanced_saved = true;
    return save_touch_config(backend_.get());
}

}  // namespace korvane
