#include "game/layer/gax_dequantizer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sunvault {

namespace {

constexpr int kHalfTaps = 15;
constexpr int kRounds = 24;

// The filter's taps by distance from the centre; symmetric, summing to 1.
constexpr std::array<float, kHalfTaps + 1> kTapByDistance = {
    0.720001936f,  0.242906302f,    -0.15038608f,    0.0468085036f,   0.0250044186f,   -0.0470920093f,
    0.0309673417f, -0.00340557308f, -0.0136186676f,  0.0142058777f,   -0.00577494502f, -0.00159915234f,
    0.0035149157f, -0.00186690281f, 0.000215205233f, 0.000119834738f,
};

constexpr std::array<float, 2 * kHalfTaps + 1> make_taps() {
    std::array<float, 2 * kHalfTaps + 1> taps{};
    for (int k = 0; k < 2 * kHalfTaps + 1; ++k) taps[k] = kTapByDistance[k < kHalfTaps ? kHalfTaps - k : k - kHalfTaps];
    return taps;
}
constexpr auto kTaps = make_taps();

}  // namespace

std::vector<float> dequantize(std::span<const std::int8_t> bytes) {
    const std::size_t n = bytes.size();
    std::vector<float> x(bytes.begin(), bytes.end());
    if (n == 0) return x;
    // The signal with its edge values repeated kHalfTaps times on each side,
    // so that every output sums its taps in order over one straight run.
    std::vector<float> padded(n + 2 * kHalfTaps);
    for (int round = 0; round < kRounds; ++round) {
        std::fill_n(padded.begin(), kHalfTaps, x.front());
        std::copy(x.begin(), x.end(), padded.begin() + kHalfTaps);
        std::fill_n(padded.end() - kHalfTaps, kHalfTaps, x.back());
        for (std::size_t j = 0; j < n; ++j) {
            const float* window = padded.data() + j;
            float y = 0.0f;
            for (std::size_t k = 0; k < kTaps.size(); ++k) y += kTaps[k] * window[k];
            const float q = bytes[j];
            x[j] = std::min(std::max(y, q - 0.5f), q + 0.5f);
        }
    }
    return x;
}

Dequantizer::~Dequantizer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

namespace {
std::uint64_t region_key(std::uint32_t lo, std::uint32_t hi) { return std::uint64_t{lo} << 32 | hi; }
}  // namespace

std::shared_ptr<const CleanRegion> Dequantizer::cached(std::uint32_t lo, std::uint32_t hi) const {
    const auto found = cache_.find(region_key(lo, hi));
    return found != cache_.end() ? found->second : nullptr;
}

std::shared_ptr<const CleanRegion> Dequantizer::get(const gba::MemView& view, std::uint32_t lo, std::uint32_t hi) {
    const std::uint64_t key = region_key(lo, hi);
    if (const auto found = cache_.find(key); found != cache_.end()) {
        if (found->second->ready.load(std::memory_order_acquire)) return found->second;
        return nullptr;
    }
    if (hi < lo) return nullptr;
    const std::uint64_t length = hi - lo;
    const std::uint8_t* bytes = view.slice(lo, length);
    if (bytes == nullptr) return nullptr;
    {
        // A burst of new ranges waits for the worker to catch up; the voice
        // asks again on its next note.
        std::lock_guard lock(mutex_);
        if (queued_bytes_ + length > limits_.queue_bytes) return nullptr;
    }

    auto region = std::make_shared<CleanRegion>(lo, hi);
    const std::uint64_t cleaned_bytes = length * sizeof(float);
    if (cache_.size() > limits_.max_cached_regions || cached_bytes_ + cleaned_bytes > limits_.cache_bytes) {
        cache_.clear();  // voices and jobs keep the regions they hold
        cached_bytes_ = 0;
    }
    cache_.emplace(key, region);
    cached_bytes_ += cleaned_bytes;

    Job job{region, std::vector<std::int8_t>(reinterpret_cast<const std::int8_t*>(bytes),
                                             reinterpret_cast<const std::int8_t*>(bytes) + length)};
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        queued_bytes_ += length;
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    cv_.notify_one();
    if (region->ready.load(std::memory_order_acquire)) return region;
    return nullptr;
}

void Dequantizer::clean(Job& job) {
    job.region->samples = dequantize(job.raw);
    job.region->ready.store(true, std::memory_order_release);
}

void Dequantizer::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_bytes_ -= job.raw.size();
        }
        clean(job);
    }
}

}  // namespace sunvault
