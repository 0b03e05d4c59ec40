#include "tests/support/audio_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "src/platform/clock.h"

namespace kvtest {

namespace {

constexpr int kQuantumFrames = 1024;
constexpr int kFrameBytes = 4;
// Device time taken ahead of the first guest sound: the silence a device
// plays while the bridge primes.
constexpr double kLeadSeconds = 0.1;
// A sound unit silent this long has stopped: the session is ending, and the
// device is drained at once so that closing it does not wait.
constexpr i64 kStoppedNs = 1'000'000'000;

u64 file_frames(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<u64>(st.st_size) / kFrameBytes : 0;
}

}  // namespace

AudioCapture::AudioCapture(const std::string& folder, double guest_rate, double device_rate)
    : fifo_(folder + "/device.fifo"), raw_(folder + "/sound_unit.raw"), guest_rate_(guest_rate),
      device_rate_(device_rate) {}

AudioCapture::~AudioCapture() { stop(); }

bool AudioCapture::start(std::string* error) {
    ::unlink(fifo_.c_str());
    if (::mkfifo(fifo_.c_str(), 0600) != 0) {
        *error = "mkfifo " + fifo_ + ": " + std::strerror(errno);
        return false;
    }
    // Open for reading first, without waiting for a writer, so that the
    // driver's open for writing finds a reader.
    const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        *error = "open " + fifo_ + ": " + std::strerror(errno);
        return false;
    }
    ::fcntl(fd, F_SETPIPE_SZ, kQuantumFrames * kFrameBytes);  // one quantum in flight
    thread_ = std::thread([this, fd] { run(fd); });
    return true;
}

std::map<std::string, std::string> AudioCapture::env() const {
    return {{"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", fifo_},
            {"SDL_DISKAUDIODELAY", "0"},  // the FIFO paces the driver
            {"KORVANE_AUDIO_RAW", raw_}};
}

std::vector<i16> AudioCapture::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return samples_;
}

void AudioCapture::run(int fd) {
    namespace p = korvane::platform;
    std::vector<u8> quantum(kQuantumFrames * kFrameBytes);
    u64 taken = 0;
    u64 produced = 0;
    i64 produced_at = p::steady_ns();
    double anchor = 0.0;  // device frames taken freely beyond the machine's pace
    bool was_free = false;
    while (!stop_) {
        const u64 now_produced = file_frames(raw_);
        if (now_produced != produced) {
            produced = now_produced;
            produced_at = p::steady_ns();
        }
        const bool free_running = produced != 0 && p::steady_ns() - produced_at > kStoppedNs;
        const double paced =
            produced == 0 ? 0.0 : (static_cast<double>(produced) / guest_rate_ + kLeadSeconds) * device_rate_;
        // After a stop that was only a long stall the pace goes on from
        // where the free run left the device.
        if (was_free && !free_running) anchor = std::max(0.0, static_cast<double>(taken) - paced);
        was_free = free_running;
        if (!free_running && static_cast<double>(taken + kQuantumFrames) > paced + anchor) {
            p::sleep_ns(500'000);
            continue;
        }
        size_t got = 0;
        while (got < quantum.size() && !stop_) {
            pollfd waiting{fd, POLLIN, 0};
            ::poll(&waiting, 1, 5);
            const ssize_t n = ::read(fd, quantum.data() + got, quantum.size() - got);
            if (n > 0) {
                got += static_cast<size_t>(n);
            } else {
                p::sleep_ns(500'000);  // no writer yet, or nothing written yet
            }
        }
        if (got < quantum.size()) break;
        const size_t at = samples_.size();
        samples_.resize(at + quantum.size() / sizeof(i16));
        std::memcpy(samples_.data() + at, quantum.data(), quantum.size());
        taken += kQuantumFrames;
    }
    ::close(fd);
    ::unlink(fifo_.c_str());
}

namespace {

double goertzel_power(const std::vector<i16>& samples, int channels, size_t a, size_t b, double rate, double f) {
    const double w = 2.0 * std::numbers::pi * f / rate, k = 2.0 * std::cos(w);
    const double n = static_cast<double>(b - a);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - a) / n);
        const double v = samples[i * static_cast<size_t>(channels)] * hann + k * s1 - s2;
        s2 = s1;
        s1 = v;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace

double tone_frequency(const std::vector<i16>& samples, int channels, double rate, double from, double to,
                      double nominal) {
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    const size_t a = static_cast<size_t>(std::max(0.0, from * rate));
    const size_t b = std::min(frames, static_cast<size_t>(std::max(0.0, to * rate)));
    if (b <= a + 1) return 0.0;
    double best_f = nominal;
    struct Scan {
        double step, span;
    };
    for (const Scan scan : {Scan{0.001, 0.02}, Scan{0.00002, 0.001}}) {
        const double centre = best_f;
        double best = -1;
        for (double f = centre * (1 - scan.span); f <= centre * (1 + scan.span); f += nominal * scan.step) {
            const double power = goertzel_power(samples, channels, a, b, rate, f);
            if (power > best) {
                best = power;
                best_f = f;
            }
        }
    }
    return best_f;
}

}  // namespace kvtest
