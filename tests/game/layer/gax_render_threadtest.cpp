// The native mix reading the dequantizer's cleaned copy of a sample: a note
// started after its region was finished plays the cleaned values, which
// stay within half a step of the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "game/layer/gax_hq.h"

namespace {

constexpr std::uint32_t kCleanState = 0x03001000;
constexpr std::uint32_t kCleanRecord = 0x03001300;
constexpr std::uint32_t kCleanSample = 0x08000100;  // a 0x200-byte looping square

struct CleanRig {
    std::vector<std::uint8_t> iwram = std::vector<std::uint8_t>(0x8000);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(0x1000);
    gba::MemView view;

    CleanRig() {
        put32(0x65E0, kCleanState);
        iwram[kCleanState & 0x7FFF] = 1;
        put32((kCleanState & 0x7FFF) + 0xC4, 0x03001200);
        put32(0x1200, kCleanRecord);
        const std::uint32_t r = kCleanRecord & 0x7FFF;
        put32(r + 0x04, kCleanSample);
        put32(r + 0x08, kCleanSample + 0x200);
        put32(r + 0x0C, kCleanSample);
        put32(r + 0x10, 0x200);
        iwram[r + 0x15] = 0x10;  // step 0x1000
        iwram[r + 0x18] = 255;
        for (std::uint32_t i = 0; i < 0x200; ++i)
            rom[0x100 + i] = static_cast<std::uint8_t>((i / 16) % 2 == 0 ? 90 : -90);
        view.iwram = iwram.data(), view.iwram_size = iwram.size();
        view.rom = rom.data(), view.rom_size = rom.size();
    }
    void put32(std::uint32_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) iwram[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::vector<float> play(sunvault::GaxHq& hq) const {
        hq.on_hook(sunvault::kGaxChunkRoutine, false, view);
        hq.on_hook(sunvault::kGaxChunkRoutine, false, view);
        std::vector<float> out;
        for (int i = 0; i < 512; ++i) {
            float l = 0, r = 0;
            hq.render(32768, l, r);
            out.push_back(l);
        }
        return out;
    }
};

TEST(GaxRenderClean, LaterNotesPlayTheCleanedCopy) {
    CleanRig rig;
    sunvault::GaxHq raw({.dequant = false});
    const std::vector<float> from_bytes = rig.play(raw);
    ASSERT_EQ(raw.voices().size(), 1u);
    EXPECT_EQ(raw.voices()[0].region, nullptr) << "the dequantizer is off";

    sunvault::GaxHq hq({.dequant = true});
    rig.play(hq);
    ASSERT_EQ(hq.voices().size(), 1u);
    // The first note asks for its region; whether it already plays the
    // cleaned copy depends on how soon the worker finishes, so only the notes
    // after the region is ready are checked.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hq.dequantizer().get(rig.view, kCleanSample, kCleanSample + 0x200)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker never finished";
        std::this_thread::yield();
    }

    hq.reset();
    const std::vector<float> cleaned = rig.play(hq);
    ASSERT_EQ(hq.voices().size(), 1u);
    ASSERT_NE(hq.voices()[0].region, nullptr);
    float largest = 0;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        ASSERT_TRUE(std::isfinite(cleaned[i]));
        largest = std::max(largest, std::fabs(cleaned[i] - from_bytes[i]));
    }
    EXPECT_GT(largest, 0.0f) << "the cleaned copy is what plays";
    EXPECT_LT(largest, 2.0f) << "and it stays near the bytes";
}

}  // namespace
