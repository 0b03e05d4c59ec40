#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "machine/audio/gba_audio.h"
#include "tests/machine/snapshot_bytes.h"

namespace {

using gba::GbaAudio;
using snapshot_test::get;
using snapshot_test::payload_of;
using snapshot_test::put;
using snapshot_test::reader_over;

// A unit with every channel playing, both FIFOs fed and the ring part full.
void start_playing(GbaAudio& a) {
    a.tick(0);
    a.write_io8(0x84, 0x80);
    a.write_io16(0x80, 0xFF77);
    a.write_io16(0x82, 0x770E);
    a.write_io8(0x60, 0x27);
    a.write_io8(0x62, 0x80);
    a.write_io8(0x63, 0xF3);
    a.write_io16(0x64, 0x8600);
    a.write_io8(0x68, 0x40);
    a.write_io8(0x69, 0xA1);
    a.write_io16(0x6C, 0x8500);
    for (u32 i = 0; i < 16; i += 4) a.write_io32(0x90 + i, 0x01234567u * (i + 1));
    a.write_io8(0x70, 0x80);
    a.write_io8(0x73, 0x20);
    a.write_io16(0x74, 0x8700);
    a.write_io8(0x79, 0xF2);
    a.write_io16(0x7C, 0x8053);
    for (u32 i = 0; i < 5; ++i) {
        a.write_io32(0xA0, 0x10203040u + i);
        a.write_io32(0xA4, 0x7F01FF80u - i);
    }
}

void run(GbaAudio& a, int steps) {
    for (int i = 0; i < steps; ++i) {
        a.tick(277);
        a.timer_overflow(i & 1);
        if (a.fifo_needs_dma(0)) a.write_io32(0xA0, 0x01020304u * static_cast<u32>(i));
        if (a.fifo_needs_dma(1)) a.write_io32(0xA4, 0xF0E0D0C0u + static_cast<u32>(i));
    }
}

std::unique_ptr<GbaAudio> busy_unit() {
    auto a = std::make_unique<GbaAudio>();
    start_playing(*a);
    run(*a, 700);
    a->tick(300);  // leave the event part mixed
    return a;
}

TEST(AudioSnapshot, RoundTripContinuesIdentically) {
    auto source = busy_unit();
    const std::vector<u8> bytes = payload_of(*source);
    ASSERT_EQ(bytes.size(), GbaAudio::kSnapshotBytes);
    EXPECT_EQ(get(bytes, 0x126, 4), GbaAudio::kRingFrames);
    EXPECT_NE(get(bytes, 0x1012A, 8), 0u);  // frames were written

    auto copy = std::make_unique<GbaAudio>();
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(copy->deserialize(reader));
    EXPECT_EQ(payload_of(*copy), bytes);
    EXPECT_TRUE(std::all_of(copy->ring_tags.begin(), copy->ring_tags.end(), [](u8 t) { return t == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(copy->slot_tags), std::end(copy->slot_tags), [](u8 t) { return t == 0; }));

    run(*source, 400);
    run(*copy, 400);
    EXPECT_EQ(payload_of(*copy), payload_of(*source));
}

TEST(AudioSnapshot, AcceptsTheEdgesOfItsRanges) {
    std::vector<u8> bytes = payload_of(*busy_unit());
    put(bytes, 0x122, 1024, 4);      // cycle accumulator right after a reset
    put(bytes, 0x1012A, 0, 8);       // ring write 0, read 1: a full ring
    put(bytes, 0x10132, 1, 8);
    put(bytes, 0x10182, 16, 4);      // sixteen slots mixed
    EXPECT_TRUE(GbaAudio::validate_snapshot(reader_over(bytes)));
}

TEST(AudioSnapshot, RefusesDamagedPayloadsAndChangesNothing) {
    constexpr size_t kCh3 = 0x40, kCh4 = 0x58, kFifoA = 0x9C, kFifoB = 0xD8;
    const snapshot_test::Patch patches[] = {
        {"duty 4", 1, 4, 1},
        {"length 65", 2, 65, 1},
        {"volume 16", 7, 16, 1},
        {"frequency of 12 bits", 8, 0x800, 2},
        {"square timer past its longest period", 12, 0xFFFFFFFF, 4},
        {"phase 8", 16, 8, 1},
        {"sweep shift 8", 28, 8, 1},
        {"channel 2 envelope step 8", 0x24 + 6, 8, 1},
        {"wave bank 2", kCh3 + 3, 2, 1},
        {"wave length 257", kCh3 + 4, 257, 2},
        {"wave length negative", kCh3 + 4, 0xFFFF, 2},
        {"wave volume code 4", kCh3 + 7, 4, 1},
        {"wave position 64", kCh3 + 16, 64, 1},
        {"noise ratio 8", kCh4 + 7, 8, 1},
        {"noise shift 16", kCh4 + 9, 16, 1},
        {"noise register of 16 bits", kCh4 + 10, 0x8000, 2},
        {"PSG volume 8", 0x91, 8, 1},
        {"PSG ratio 4", 0x9B, 4, 1},
        {"FIFO A write index 8", kFifoA + 32, 8, 1},
        {"FIFO A count 9", kFifoA + 34, 9, 1},
        {"FIFO B read index off its queue", kFifoB + 33, 0xFF, 1},
        {"FIFO B bytes remaining 5", kFifoB + 40, 5, 1},
        {"cycles per sample of another SOUNDBIAS", 0x11C, 0x4200, 2},
        {"cycle accumulator 1025", 0x122, 1025, 4},
        {"ring length", 0x126, 16383, 4},
        {"ring write 16384", 0x1012A, 16384, 8},
        {"ring read far out", 0x10132, ~u64{0}, 8},
        {"slots mixed 17", 0x10182, 17, 4},
    };
    const std::vector<u8> good = payload_of(*busy_unit());
    ASSERT_EQ(get(good, 0x11C, 2) >> 14, 0u);
    ASSERT_EQ((get(good, kFifoA + 33, 1) + get(good, kFifoA + 34, 1)) % 8, get(good, kFifoA + 32, 1));

    auto target = std::make_unique<GbaAudio>();
    start_playing(*target);
    const std::vector<u8> before = payload_of(*target);
    auto check_refused = [&](const std::vector<u8>& bytes, const char* name) {
        EXPECT_FALSE(GbaAudio::validate_snapshot(reader_over(bytes))) << name;
        korvane::debug::SnapshotReader reader = reader_over(bytes);
        EXPECT_FALSE(target->deserialize(reader)) << name;
        EXPECT_FALSE(reader.ok) << name;
        EXPECT_EQ(payload_of(*target), before) << name;
    };
    for (const auto& p : patches) {
        std::vector<u8> bytes = good;
        put(bytes, p.offset, p.value, p.width);
        check_refused(bytes, p.name);
    }
    for (size_t length : {size_t{0}, size_t{0x129}, good.size() - 1, good.size() + 1}) {
        std::vector<u8> bytes = good;
        bytes.resize(length);
        check_refused(bytes, "cut short or overlong");
    }
}

}  // namespace
