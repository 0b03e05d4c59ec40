#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/core/gba_bus.h"
#include "tests/machine/core/device_test_env.h"
#include "tests/machine/snapshot_bytes.h"

namespace {

using gba::GbaBus;
using snapshot_test::get;
using snapshot_test::payload_of;
using snapshot_test::put;
using snapshot_test::reader_over;

constexpr size_t kClock = 0x6080D;
constexpr size_t kMapper = 0x60837;
constexpr size_t kTiming = 0x60898;
constexpr size_t kWithoutClock = 395277;
constexpr size_t kWithClock = 395319;
constexpr size_t kWithMapper = 395416;

void fill(u8* memory, size_t size, u8 seed) {
    for (size_t i = 0; i < size; ++i) memory[i] = static_cast<u8>(i * 13 + seed);
}

std::unique_ptr<GbaBus> busy_bus() {
    auto bus = std::make_unique<GbaBus>();
    fill(bus->ewram, sizeof bus->ewram, 1);
    fill(bus->iwram, sizeof bus->iwram, 2);
    fill(bus->palette, sizeof bus->palette, 3);
    fill(bus->vram, sizeof bus->vram, 4);
    fill(bus->oam, sizeof bus->oam, 5);
    bus->last_bios_word = 0xE3A02004;
    bus->bios_readable = false;
    bus->unmapped_accesses = 77;
    bus->rtc.present = true;
    bus->rtc.seeded = true;
    bus->rtc.base_seconds = 1'000'000'000;
    bus->rtc.steady_base = korvane::platform::steady_ns() / 1'000'000'000;
    bus->rtc.command = 0x65;
    bus->rtc.byte_index = 3;
    bus->write8(0x04000803, 0x0E);  // EWRAM wait 1
    bus->own_waits.prefetch_head = 0x08000124;
    return bus;
}

class BusSnapshot : public ::testing::Test {
protected:
    kvtest::FakeClock clock{1'700'000'000};
};

TEST_F(BusSnapshot, RoundTripRestoresMemoriesClockAndTiming) {
    auto source = busy_bus();
    const std::vector<u8> bytes = payload_of(*source);
    ASSERT_EQ(bytes.size(), GbaBus::kSnapshotBytes);
    EXPECT_EQ(get(bytes, kTiming, 4), 0x0E000020u);
    EXPECT_EQ(get(bytes, kTiming + 4, 4), 1u);
    EXPECT_EQ(get(bytes, kTiming + 8, 4), 0x08000124u);

    auto target = std::make_unique<GbaBus>();
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(target->deserialize(reader));
    EXPECT_EQ(payload_of(*target), bytes);
    EXPECT_EQ(0, std::memcmp(target->ewram, source->ewram, sizeof source->ewram));
    EXPECT_EQ(target->memctl, 0x0E000020u);
    EXPECT_EQ(target->own_waits.n16[2], 1u);
    EXPECT_EQ(target->own_waits.n32[2], 3u);
    EXPECT_EQ(target->rtc.command, 0x65);

    // The clock runs on from the stored moment.
    clock.advance_seconds(5);
    EXPECT_EQ(target->rtc.current_seconds(), 1'000'000'005);
}

TEST_F(BusSnapshot, OlderPayloadKeepsClockAndMapperAndResetsTiming) {
    std::vector<u8> bytes = payload_of(*busy_bus());
    bytes.resize(kWithoutClock);
    auto target = std::make_unique<GbaBus>();
    target->rtc.command = 0x12;
    target->memctl = 0x0E000020;
    target->io.store16(0x204, 0x4014);  // WAITCNT with prefetch
    target->own_waits.prefetch_head = 99;
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(target->deserialize(reader));
    EXPECT_EQ(target->unmapped_accesses, 77u);
    EXPECT_FALSE(target->bios_readable);
    EXPECT_EQ(target->rtc.command, 0x12);
    EXPECT_EQ(target->memctl, GbaBus::kMemctlReset);
    RuntimeWaitTable expected;
    gba::waits_reset(expected);
    gba::waits_apply_waitcnt(expected, 0x4014);
    EXPECT_EQ(0, std::memcmp(&target->own_waits, &expected, gba::kWaitTimingBytes));

    for (size_t length : {kWithClock, kWithMapper}) {
        bytes = payload_of(*busy_bus());
        bytes.resize(length);
        reader = reader_over(bytes);
        EXPECT_TRUE(target->deserialize(reader)) << length;
        EXPECT_EQ(target->rtc.command, 0x65);
    }
}

TEST_F(BusSnapshot, StoredEwramWaitDecidesTheEwramRow) {
    struct Case {
        u32 stored_wait;
        u8 n16, n32;
    };
    for (const Case c : {Case{0, 2, 5}, Case{1, 1, 3}, Case{16, 2, 5}, Case{15, 15, 31}}) {
        std::vector<u8> bytes = payload_of(*busy_bus());
        put(bytes, kTiming, 0x0D000020, 4);  // the stored memory control says 2
        put(bytes, kTiming + 4, c.stored_wait, 4);
        auto target = std::make_unique<GbaBus>();
        korvane::debug::SnapshotReader reader = reader_over(bytes);
        ASSERT_TRUE(target->deserialize(reader));
        EXPECT_EQ(target->own_waits.n16[2], c.n16) << c.stored_wait;
        EXPECT_EQ(target->own_waits.s16[2], c.n16) << c.stored_wait;
        EXPECT_EQ(target->own_waits.n32[2], c.n32) << c.stored_wait;
        EXPECT_EQ(target->own_waits.s32[2], c.n32) << c.stored_wait;
    }
}

TEST_F(BusSnapshot, ClockAndMapperPartsKeepTheirBounds) {
    std::vector<u8> bytes = payload_of(*busy_bus());
    put(bytes, kClock + 7, 9, 8);     // byte_index
    put(bytes, kClock + 15, 9, 8);    // length
    put(bytes, kMapper, 1, 1);        // active, saved for another image size
    put(bytes, kMapper + 1, 0x4000000, 8);
    put(bytes, kMapper + 33, 0x1234, 4);
    auto target = std::make_unique<GbaBus>();
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(target->deserialize(reader));
    EXPECT_EQ(target->rtc.byte_index, 7u);
    EXPECT_EQ(target->rtc.length, 7u);
    EXPECT_FALSE(target->matrix.active);
    EXPECT_EQ(target->matrix.pages[0], 0u);
    EXPECT_EQ(target->matrix.size, 0x1000u);
}

TEST_F(BusSnapshot, OtherLengthsAreRefusedAndChangeNothing) {
    const std::vector<u8> good = payload_of(*busy_bus());
    auto target = std::make_unique<GbaBus>();
    target->ewram[5] = 0xAB;
    target->memctl = 0x0E000020;
    const std::vector<u8> before = payload_of(*target);
    for (size_t length : {size_t{0}, size_t{0x40000}, kWithoutClock - 1, kWithoutClock + 1, kWithClock + 96,
                          good.size() - 1, good.size() + 1}) {
        std::vector<u8> bytes = good;
        bytes.resize(length);
        EXPECT_FALSE(GbaBus::validate_snapshot(reader_over(bytes))) << length;
        korvane::debug::SnapshotReader reader = reader_over(bytes);
        EXPECT_FALSE(target->deserialize(reader)) << length;
        EXPECT_FALSE(reader.ok);
        EXPECT_EQ(payload_of(*target), before) << length;
    }
}

}  // namespace
