// The sound card of a windowed session, played by a test: SDL's disk audio
// driver writes the device's output into a FIFO, and a thread here takes it
// one 1024-frame quantum at a time. The device's clock is the machine's own
// sound: a quantum is taken only once the sound unit has produced the guest
// time it is worth (its raw dump, KORVANE_AUDIO_RAW, grows with it), so the
// device keeps pace with the session however late a loaded test machine
// wakes its pacer, as a sound card beside a punctual pacer would. Once the
// sound unit stops for a while (the session ends) the rest is taken at once,
// so that closing the device never waits for it.
//
// Also the measure of a tone's pitch in what was captured. Kept free of the
// test framework: the benchmarks use it too.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/types.h"

namespace kvtest {

class AudioCapture {
public:
    // The FIFO and the raw dump go into `folder`; `guest_rate` is the sound
    // unit's output rate, `device_rate` the rate the window asks for.
    AudioCapture(const std::string& folder, double guest_rate, double device_rate);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Makes the FIFO and starts taking from it; false (with `error`) when the
    // FIFO cannot be made or opened.
    bool start(std::string* error);
    // The variables that send a session's sound here.
    std::map<std::string, std::string> env() const;
    // Stops and answers the captured interleaved stereo frames.
    std::vector<i16> stop();

private:
    void run(int fd);

    std::string fifo_, raw_;
    double guest_rate_, device_rate_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<i16> samples_;
};

// The frequency of the strongest tone within 2 % of `nominal` Hz in channel 0
// of `samples` (`channels` interleaved, at `rate`) from `from` to `to`
// seconds: the peak of a Hann-windowed Goertzel scan, in steps of 0.1 % and
// then of 0.002 % around the first peak. 0 when the span holds no frames.
double tone_frequency(const std::vector<i16>& samples, int channels, double rate, double from, double to,
                      double nominal);

}  // namespace kvtest
