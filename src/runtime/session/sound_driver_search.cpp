#include "src/runtime/session/sound_driver_search.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

namespace korvane {

namespace {

// Below this size one stretch takes less time than starting a thread.
constexpr u64 kSplitFrom = u64{4} << 20;
constexpr unsigned kMostStretches = 8;

}  // namespace

std::vector<gba::Mp2kSig> search_sound_drivers(const u8* rom, u64 size) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned stretches = size < kSplitFrom ? 1 : std::min(kMostStretches, cores);
    if (stretches == 1) return gba::mp2k_detect(rom, size);
    // Stretches of whole words; the last one takes what is left.
    const u64 length = (size / stretches) & ~u64{3};
    std::vector<std::future<gba::Mp2kStretchFinds>> others;
    std::vector<gba::Mp2kStretchFinds> finds(stretches);
    for (unsigned i = 1; i < stretches; ++i) {
        const u64 begin = i * length;
        const u64 end = i + 1 == stretches ? size : begin + length;
        try {
            others.push_back(std::async(std::launch::async,
                                        [rom, size, begin, end] { return gba::mp2k_search_stretch(rom, size, begin, end); }));
        } catch (const std::system_error&) {
            // No thread to be had: this stretch is searched here.
            std::promise<gba::Mp2kStretchFinds> here;
            here.set_value(gba::mp2k_search_stretch(rom, size, begin, end));
            others.push_back(here.get_future());
        }
    }
    finds[0] = gba::mp2k_search_stretch(rom, size, 0, length);
    for (unsigned i = 1; i < stretches; ++i) finds[i] = others[i - 1].get();
    return gba::mp2k_combine(rom, size, finds);
}

}  // namespace korvane
