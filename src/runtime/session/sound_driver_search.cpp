#include "src/runtime/session/sound_driver_search.h"

#include <algorithm>
#include <future>
#include <thread>

#include "src/platform/beside.h"

namespace korvane {

namespace {

// Below this size one stretch takes less time than starting a thread.
constexpr u64 kSplitFrom = u64{4} << 20;
constexpr unsigned kMostStretches = 8;

}  // namespace

std::vector<gba::Mp2kSig> search_sound_drivers(const u8* rom, u64 size, const gba::ImageArrival& arrival) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned stretches = size < kSplitFrom ? 1 : std::min(kMostStretches, cores);
    if (stretches == 1) return gba::image_has(arrival, size) ? gba::mp2k_detect(rom, size) : std::vector<gba::Mp2kSig>{};
    // Stretches of whole words; the last one takes what is left. Each waits
    // for its bytes, the reach past its end included.
    const u64 length = (size / stretches) & ~u64{3};
    const auto search = [rom, size, &arrival](u64 begin, u64 end, bool* read) {
        *read = gba::image_has(arrival, std::min(size, end + gba::kMp2kStretchReach));
        return *read ? gba::mp2k_search_stretch(rom, size, begin, end) : gba::Mp2kStretchFinds{};
    };
    std::vector<std::future<gba::Mp2kStretchFinds>> others;
    std::vector<gba::Mp2kStretchFinds> finds(stretches);
    bool read[kMostStretches] = {};
    for (unsigned i = 1; i < stretches; ++i) {
        const u64 begin = i * length;
        const u64 end = i + 1 == stretches ? size : begin + length;
        bool* flag = &read[i];
        others.push_back(platform::run_beside([&search, begin, end, flag] { return search(begin, end, flag); }));
    }
    finds[0] = search(0, length, &read[0]);
    for (unsigned i = 1; i < stretches; ++i) finds[i] = others[i - 1].get();
    // Combining reads anywhere: the whole image must be in.
    if (!std::all_of(read, read + stretches, [](bool r) { return r; }) || !gba::image_has(arrival, size)) return {};
    return gba::mp2k_combine(rom, size, finds);
}

}  // namespace korvane
