// The sample dequantizer: what the cleaning keeps of the bytes, and how
// regions are cached, queued and finished by the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "game/layer/gax_dequantizer.h"

namespace {

using sunvault::CleanRegion;
using sunvault::Dequantizer;

constexpr std::uint32_t kRomBase = 0x08000000;

// Guest memory with `size` bytes of "ROM" holding a ramp with a few steps.
struct DequantRom {
    explicit DequantRom(std::size_t size) : bytes(size) {
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7) % 256 < 128 ? i % 40 : 200);
        view.rom = bytes.data();
        view.rom_size = bytes.size();
    }
    std::vector<std::uint8_t> bytes;
    gba::MemView view;
};

// Polls `ready` until it is set or ten seconds pass.
bool dequant_wait_ready(const CleanRegion& region) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!region.ready.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The region of [lo, hi) once the worker has finished it.
std::shared_ptr<const CleanRegion> dequant_finished(Dequantizer& d, const gba::MemView& view, std::uint32_t lo,
                                                    std::uint32_t hi) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (auto region = d.get(view, lo, hi)) return region;
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::yield();
    }
}

TEST(GaxDequantizer, CleanedValuesStayWithinHalfOfTheirBytes) {
    struct Case {
        const char* name;
        std::vector<std::int8_t> bytes;
    };
    std::vector<std::int8_t> noise(300);
    std::uint32_t seed = 12345;
    for (auto& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::int8_t>(seed >> 24);
    }
    std::vector<std::int8_t> sine(256);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<std::int8_t>(std::lround(100 * std::sin(i * 0.05)));
    const std::vector<Case> cases = {
        {"noise", noise},
        {"slow sine", sine},
        {"extremes", {-128, 127, -128, 127, -128, 127}},
        {"one byte", {-7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> cleaned = sunvault::dequantize(c.bytes);
        ASSERT_EQ(cleaned.size(), c.bytes.size());
        for (std::size_t i = 0; i < cleaned.size(); ++i) EXPECT_LE(std::fabs(cleaned[i] - c.bytes[i]), 0.5f) << i;
    }

    // A slow sine comes out smoother than its bytes: smaller second differences.
    const std::vector<float> cleaned = sunvault::dequantize(sine);
    double raw_roughness = 0, clean_roughness = 0;
    for (std::size_t i = 1; i + 1 < sine.size(); ++i) {
        raw_roughness += std::fabs(sine[i - 1] - 2.0 * sine[i] + sine[i + 1]);
        clean_roughness += std::fabs(cleaned[i - 1] - 2.0 * cleaned[i] + cleaned[i + 1]);
    }
    EXPECT_LT(clean_roughness, raw_roughness * 0.8);

    const std::vector<float> constant = sunvault::dequantize(std::vector<std::int8_t>(64, 42));
    for (float v : constant) EXPECT_NEAR(v, 42.0f, 1e-4f);
    EXPECT_TRUE(sunvault::dequantize({}).empty());
}

TEST(GaxDequantizer, FirstVoiceGetsNoRegionLaterOnesDo) {
    DequantRom rom(4096);
    Dequantizer d;
    // The first request queues the range: it comes back with the region
    // only when the worker was quick enough to finish it first.
    if (const auto first = d.get(rom.view, kRomBase, kRomBase + 1000)) {
        EXPECT_TRUE(first->ready.load(std::memory_order_acquire)) << "only a finished region is handed out";
    }
    const auto region = dequant_finished(d, rom.view, kRomBase, kRomBase + 1000);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->lo, kRomBase);
    EXPECT_EQ(region->hi, kRomBase + 1000);
    ASSERT_EQ(region->samples.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_LE(std::fabs(region->samples[i] - static_cast<std::int8_t>(rom.bytes[i])), 0.5f) << i;
    }
    EXPECT_EQ(d.get(rom.view, kRomBase, kRomBase + 1000), region) << "found again in the cache";
    EXPECT_EQ(d.cached_regions(), 1u);
}

TEST(GaxDequantizer, RangesAreKeyedByBothEnds) {
    DequantRom rom(4096);
    Dequantizer d;
    if (const auto first = d.get(rom.view, kRomBase + 16, kRomBase + 500)) {
        EXPECT_TRUE(first->ready.load(std::memory_order_acquire));
    }
    // The second request finds the same region: still being cleaned, or
    // already done when the worker was quick.
    const auto again = d.get(rom.view, kRomBase + 16, kRomBase + 500);
    if (again != nullptr) {
        EXPECT_EQ(again->lo, kRomBase + 16);
        EXPECT_EQ(again->hi, kRomBase + 500);
    }
    EXPECT_EQ(d.cached_regions(), 1u) << "two requests for one range: one region, one job";
    EXPECT_EQ(d.get(rom.view, kRomBase + 20, kRomBase + 500), nullptr) << "another start is another range";
    EXPECT_EQ(d.cached_regions(), 2u);

    const auto a = dequant_finished(d, rom.view, kRomBase + 16, kRomBase + 500);
    const auto b = dequant_finished(d, rom.view, kRomBase + 20, kRomBase + 500);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->samples.size(), 484u);
    EXPECT_EQ(b->samples.size(), 480u);
}

TEST(GaxDequantizer, UnreadableRangesAreNeitherCachedNorQueued) {
    DequantRom rom(256);
    Dequantizer d;
    struct Case {
        const char* name;
        std::uint32_t lo, hi;
    };
    for (const Case& c :
         {Case{"past the end of ROM", kRomBase + 200, kRomBase + 300}, Case{"outside the view", 0x0E000000, 0x0E000010},
          Case{"reversed", kRomBase + 50, kRomBase + 10}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.get(rom.view, c.lo, c.hi), nullptr);
        EXPECT_EQ(d.cached_regions(), 0u);
    }
    // An empty range is readable and becomes an empty finished region.
    const auto empty = dequant_finished(d, rom.view, kRomBase + 8, kRomBase + 8);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->samples.empty());
}

TEST(GaxDequantizer, CacheIsEmptiedWhenFullAndPlayingVoicesKeepTheirs) {
    DequantRom rom(8192);
    Dequantizer d;
    const auto kept = dequant_finished(d, rom.view, kRomBase, kRomBase + 64);
    ASSERT_NE(kept, nullptr);
    // Fill the cache to 2049 entries with one-byte ranges.
    for (std::uint32_t i = 1; d.cached_regions() < 2049; ++i) d.get(rom.view, kRomBase + i, kRomBase + i + 1);
    const auto queued = d.cached(kRomBase + 2048, kRomBase + 2049);
    ASSERT_NE(queued, nullptr);
    d.get(rom.view, kRomBase + 4000, kRomBase + 4100);
    EXPECT_EQ(d.cached_regions(), 1u) << "emptied before the new region was stored";
    EXPECT_NE(d.cached(kRomBase + 4000, kRomBase + 4100), nullptr);
    EXPECT_EQ(kept->samples.size(), 64u) << "a voice's region outlives its cache entry";
    EXPECT_TRUE(dequant_wait_ready(*queued)) << "a region still queued is finished all the same";
    EXPECT_EQ(d.cached(kRomBase + 2048, kRomBase + 2049), nullptr) << "but no longer found";
    d.get(rom.view, kRomBase, kRomBase + 64);
    const auto again = d.cached(kRomBase, kRomBase + 64);
    EXPECT_TRUE(again != nullptr && again != kept) << "asked again, it is cleaned again";
}

TEST(GaxDequantizer, CacheAndQueueKeepToTheirByteBudgets) {
    // A cache of 1 KiB of floats holds four 64-byte ranges (256 bytes each).
    {
        DequantRom rom(1024);
        Dequantizer d({.max_cached_regions = 2048, .cache_bytes = 1024, .queue_bytes = 1 << 20});
        for (std::uint32_t i = 0; i < 4; ++i)
            ASSERT_NE(dequant_finished(d, rom.view, kRomBase + 64 * i, kRomBase + 64 * (i + 1)), nullptr);
        EXPECT_EQ(d.cached_regions(), 4u);
        d.get(rom.view, kRomBase + 256, kRomBase + 257);
        EXPECT_EQ(d.cached_regions(), 1u) << "the region that would pass the budget empties the cache first";
    }
    // A queue of 1000 source bytes turns away what would pass it until the
    // worker has taken enough out.
    {
        DequantRom rom(64 * 1024);
        Dequantizer d({.max_cached_regions = 2048, .cache_bytes = 64ull << 20, .queue_bytes = 1000});
        EXPECT_EQ(d.get(rom.view, kRomBase, kRomBase + 1001), nullptr);
        EXPECT_EQ(d.cached_regions(), 0u) << "a request past the budget is neither cached nor queued";
        const auto region = dequant_finished(d, rom.view, kRomBase, kRomBase + 1000);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->samples.size(), 1000u);
    }
}

TEST(GaxDequantizer, DestructionDropsQueuedJobsAfterTheOneInHand) {
    constexpr std::uint32_t kRange = 64 * 1024;
    constexpr std::uint32_t kJobs = 32;
    DequantRom rom(kJobs * kRange);
    std::vector<std::shared_ptr<const CleanRegion>> regions;
    {
        Dequantizer d;
        for (std::uint32_t i = 0; i < kJobs; ++i) {
            d.get(rom.view, kRomBase + i * kRange, kRomBase + (i + 1) * kRange);
            regions.push_back(d.cached(kRomBase + i * kRange, kRomBase + (i + 1) * kRange));
            ASSERT_NE(regions.back(), nullptr);
        }
    }
    // The worker is joined: what it finished is whole, the rest was dropped.
    std::uint32_t finished = 0;
    for (const auto& region : regions) {
        if (!region->ready.load(std::memory_order_acquire)) continue;
        ++finished;
        EXPECT_EQ(region->samples.size(), kRange);
    }
    EXPECT_LT(finished, kJobs);
    EXPECT_FALSE(regions.back()->ready.load(std::memory_order_acquire));
}

}  // namespace
