// The sound-driver search as start-up runs it: a large image in stretches
// searched side by side, each as soon as the read has passed it.
#include "src/runtime/session/sound_driver_search.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/arriving_image.h"

namespace {

using Hits = std::vector<std::pair<u64, u32>>;

Hits hits_of(const std::vector<gba::Mp2kSig>& sigs) {
    Hits out;
    for (const gba::Mp2kSig& s : sigs) out.push_back({s.sound_main_off, s.sound_main_ram});
    return out;
}

std::vector<u8> noise(size_t size, u32 seed) {
    std::vector<u8> b(size);
    for (u8& x : b) x = static_cast<u8>((seed = seed * 1103515245u + 12345u) >> 16);
    return b;
}

// The driver's literal pool: SoundInfo's address, "Smsh", the routine in
// work RAM, a DMA control address and the work area's size.
void put_pool(std::vector<u8>& b, size_t at, u32 routine) {
    const u32 words[5] = {0x03007FF0, 0x68736D53, routine, 0x04000006, 0x350};
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 4; ++k) b[at + 4 * i + k] = static_cast<u8>(words[i] >> (8 * k));
    }
}

// Pools on either side of where stretches part (the image is large enough
// to be split), searched whole, split, and split following a read, find
// the same; a read that fails anywhere finds nothing.
TEST(SoundDriverSearch, FollowingTheReadFindsWhatOneSearchFinds) {
    constexpr size_t kSize = (size_t{9} << 20) + 12;
    std::vector<std::vector<u8>> images;
    images.push_back(noise(kSize, 7));
    for (const size_t at : {(kSize / 8 & ~size_t{3}) - 8, kSize / 2 & ~size_t{3}, kSize - 20}) {
        std::vector<u8> b = noise(kSize, static_cast<u32>(at));
        put_pool(b, at, 0x03001001);
        put_pool(b, 0x4000, 0x03002000);
        images.push_back(std::move(b));
    }
    for (const std::vector<u8>& image : images) {
        const Hits whole = hits_of(gba::mp2k_detect(image.data(), image.size()));
        EXPECT_EQ(hits_of(korvane::search_sound_drivers(image.data(), image.size())), whole);
        kvtest::ArrivingImage arriving(image);
        EXPECT_EQ(hits_of(korvane::search_sound_drivers(arriving.bytes().data(), kSize, arriving.arrival())), whole);
        for (const u64 fails_at : {u64{0}, u64{kSize / 2}, u64{kSize - 1}}) {
            kvtest::ArrivingImage failing(image, fails_at);
            EXPECT_TRUE(korvane::search_sound_drivers(failing.bytes().data(), kSize, failing.arrival()).empty());
        }
    }
}

}  // namespace
