// The sample dequantizer: turns a range of the game's signed 8-bit sample
// bytes into a cleaned float copy that is smooth yet still rounds to the same
// bytes (every value within 0.5 of its byte), so that high-quality
// interpolation does not bring out the quantization noise.
//
// The cleaning runs on one worker thread, started by the first job and
// joined when the dequantizer is destroyed; the emulation thread only looks
// up, copies the bytes and queues. A voice takes a region only when it was
// finished before the voice started: the first notes of a new sample play
// the raw bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "machine/audio/mem_view.h"

namespace sunvault {

// The cleaned copy of the guest bytes [lo, hi). `samples[i]` belongs to guest
// address lo + i; it is complete once `ready` is set (release), and a reader
// loads `ready` (acquire) before it touches `samples`.
struct CleanRegion {
    CleanRegion(std::uint32_t lo, std::uint32_t hi) : lo(lo), hi(hi) {}
    const std::uint32_t lo;
    const std::uint32_t hi;
    std::vector<float> samples;
    std::atomic<bool> ready{false};
};

// The cleaned values of `bytes`: 24 rounds of a 31-tap low-pass filter (edges
// repeated), each projected back to within 0.5 of the bytes.
std::vector<float> dequantize(std::span<const std::int8_t> bytes);

// What the dequantizer keeps: cached regions, by count and by the bytes
// of their cleaned floats (a new region that would pass either empties
// the cache first), and source bytes waiting in jobs (a request past it
// is turned away, to be asked again later).
struct DequantizerLimits {
    std::size_t max_cached_regions = 2048;
    std::uint64_t cache_bytes = 64ull << 20;
    std::uint64_t queue_bytes = 16ull << 20;
};

class Dequantizer {
public:
    struct Job {
        std::shared_ptr<CleanRegion> region;
        std::vector<std::int8_t> raw;
    };

    Dequantizer() = default;
    explicit Dequantizer(DequantizerLimits limits) : limits_(limits) {}
    // Stops the worker after the job in hand; queued jobs are dropped.
    ~Dequantizer();
    Dequantizer(const Dequantizer&) = delete;
    Dequantizer& operator=(const Dequantizer&) = delete;

    // The finished region of [lo, hi), or null. A range not seen before is
    // read through `view` and queued for cleaning (null until it is done);
    // one that is not readable as a whole, or that would pass the queue's
    // budget, is neither cached nor queued. Emulation thread only.
    std::shared_ptr<const CleanRegion> get(const gba::MemView& view, std::uint32_t lo, std::uint32_t hi);

    // Fills the job's region and marks it ready.
    static void clean(Job& job);

    std::size_t cached_regions() const { return cache_.size(); }
    // The cached region of [lo, hi), finished or not; null when not cached.
    std::shared_ptr<const CleanRegion> cached(std::uint32_t lo, std::uint32_t hi) const;

    // Render consults it before asking for a region.
    bool enabled = true;

private:
    void run();

    const DequantizerLimits limits_{};
    std::map<std::uint64_t, std::shared_ptr<CleanRegion>> cache_;
    std::uint64_t cached_bytes_ = 0;  // cleaned floats of the cached regions

    std::mutex mutex_;  // guards jobs_, queued_bytes_ and stop_
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::uint64_t queued_bytes_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace sunvault
