#include "machine/core/zeroed_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "machine/audio/gba_audio.h"
#include "machine/ppu/gba_ppu.h"

namespace gba {
namespace {

// The picture's surfaces and the sound capture start as zero bytes, as the
// value-initialised vectors they replaced did, and copies are deep: the
// picture's snapshots and tests copy them and write the copy.
TEST(ZeroedBuffer, StartsZeroAndCopiesAreTheirOwn) {
    ZeroedBuffer<u8> a(3 * 1024 * 1024);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](u8 v) { return v == 0; }));
    a[17] = 5;

    ZeroedBuffer<u8> b = a;
    ASSERT_EQ(b.size(), a.size());
    EXPECT_TRUE(b == a);
    b[17] = 6;
    EXPECT_EQ(a[17], 5);
    EXPECT_FALSE(b == a);

    b = a;
    EXPECT_TRUE(b == a);
    const ZeroedBuffer<u8>& same = b;
    b = same;  // assigning a buffer to itself keeps it
    EXPECT_EQ(b[17], 5);

    ZeroedBuffer<u8> c(16);
    c.swap(b);
    EXPECT_EQ(c.size(), a.size());
    EXPECT_EQ(b.size(), 16u);
    EXPECT_EQ(c[17], 5);

    const ZeroedBuffer<GbaAudio::CapSample> samples(GbaAudio::kCaptureEntries);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](const GbaAudio::CapSample& s) {
        return s.mono == 0 && s.ch1 == 0 && s.ch4 == 0 && s.fifo_a == 0 && s.fifo_b == 0;
    }));
    const GbaPpu ppu;
    EXPECT_EQ(ppu.latched_buffer.size(), GbaPpu::kBufferBytes);
    EXPECT_TRUE(std::all_of(ppu.latched_buffer.begin(), ppu.latched_buffer.end(), [](u8 v) { return v == 0; }));
}

}  // namespace
}  // namespace gba
