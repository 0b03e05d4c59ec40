#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/core/gba_io.h"
#include "tests/machine/snapshot_bytes.h"

namespace {

using gba::GbaIo;
using snapshot_test::get;
using snapshot_test::payload_of;
using snapshot_test::put;
using snapshot_test::reader_over;

constexpr size_t kTimerAcc = 1121;

TEST(IoSnapshot, FreshRegisterFile) {
    GbaIo io;
    const std::vector<u8> bytes = payload_of(io);
    ASSERT_EQ(bytes.size(), GbaIo::kSnapshotBytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const u8 expected = i == 0x130 ? 0xFF : i == 0x131 ? 0x03 : i == 0x089 ? 0x02 : 0;
        ASSERT_EQ(bytes[i], expected) << i;
    }
}

TEST(IoSnapshot, RoundTripRestoresEveryStoredField) {
    GbaIo io;
    io.write16(0x200, 0x0081);       // IE
    io.write16(0x102, 0x00C1);       // timer 0 on, prescaler 64, IRQ
    io.tick_timers(1000);
    io.halted = true;
    io.io_unhandled = 3;
    io.dma_runs[2] = 4;
    io.dma_words[3] = 5;
    io.dma_next_source[1] = 0x02000010;
    io.dma_next_dest[0] = 0x03000020;
    io.physical_keyinput = 0x3FE;
    const std::vector<u8> bytes = payload_of(io);
    const u64 hash = io.cosim_hash();
    const u32 timer_ahead = io.cycles_until_next_timer_event();

    io.write16(0x200, 0);
    io.write16(0x102, 0);
    io.halted = false;
    io.timer_acc[0] = 1;
    io.dma_next_source[1] = 0;
    io.physical_keyinput = 0x3FD;
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(io.deserialize(reader));
    EXPECT_EQ(payload_of(io), bytes);
    EXPECT_EQ(io.cosim_hash(), hash);
    EXPECT_EQ(io.cycles_until_next_timer_event(), timer_ahead);  // follows the restored timers
    EXPECT_EQ(io.physical_keyinput, 0x3FD);  // not part of the state
}

// The DMA read latches come last; a payload written before they were kept
// ends before them and restores them as 0.
TEST(IoSnapshot, DmaLatchesRoundTripAndOlderPayloadsLoadWithout) {
    GbaIo io;
    io.dma_latch[0] = 0x11112222;
    io.dma_latch[3] = 0x33334444;
    const std::vector<u8> bytes = payload_of(io);
    EXPECT_EQ(get(bytes, GbaIo::kSnapshotBytesBeforeDmaLatch, 4), 0x11112222u);
    EXPECT_EQ(get(bytes, GbaIo::kSnapshotBytesBeforeDmaLatch + 12, 4), 0x33334444u);

    GbaIo restored;
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(restored.deserialize(reader));
    EXPECT_EQ(restored.dma_latch[3], 0x33334444u);

    const std::vector<u8> older(bytes.begin(), bytes.begin() + GbaIo::kSnapshotBytesBeforeDmaLatch);
    EXPECT_TRUE(GbaIo::validate_snapshot(reader_over(older)));
    korvane::debug::SnapshotReader old_reader = reader_over(older);
    ASSERT_TRUE(restored.deserialize(old_reader));
    EXPECT_EQ(restored.dma_latch[0], 0u);
    EXPECT_EQ(restored.dma_latch[3], 0u);
    EXPECT_EQ(payload_of(restored).size(), GbaIo::kSnapshotBytes);

    for (size_t cut : {GbaIo::kSnapshotBytesBeforeDmaLatch - 1, GbaIo::kSnapshotBytesBeforeDmaLatch + 4,
                       GbaIo::kSnapshotBytes + 1}) {
        std::vector<u8> other = bytes;
        other.resize(cut);
        EXPECT_FALSE(GbaIo::validate_snapshot(reader_over(other))) << cut;
    }
}

TEST(IoSnapshot, SerialTransferStateFollowsSiocnt) {
    // Saved while an internal-clock transfer ran: the start bit is set.
    GbaIo source;
    source.write16(0x128, 0x4081);  // 8-bit, internal clock, IRQ, start
    ASSERT_TRUE(source.sio_busy);
    const std::vector<u8> in_flight = payload_of(source);

    GbaIo target;
    korvane::debug::SnapshotReader reader = reader_over(in_flight);
    ASSERT_TRUE(target.deserialize(reader));
    EXPECT_TRUE(target.sio_busy);
    target.tick_sio(target.cycles_until_next_sio_event());
    EXPECT_EQ(target.reg16(0x128) & 0x80, 0);  // the transfer ended
    EXPECT_NE(target.if_reg() & 0x80, 0);

    // A state without a transfer stops the one that was running.
    GbaIo busy;
    busy.write16(0x128, 0x0081);
    const std::vector<u8> idle = payload_of(GbaIo{});
    reader = reader_over(idle);
    ASSERT_TRUE(busy.deserialize(reader));
    EXPECT_FALSE(busy.sio_busy);
    EXPECT_EQ(busy.sio_remaining, 0u);
}

TEST(IoSnapshot, RefusesShortOverlongAndOutOfRangePayloads) {
    const std::vector<u8> good = payload_of(GbaIo{});
    GbaIo target;
    target.write16(0x200, 0x1234);
    const std::vector<u8> before = payload_of(target);
    auto check_refused = [&](const std::vector<u8>& bytes, const char* name) {
        EXPECT_FALSE(GbaIo::validate_snapshot(reader_over(bytes))) << name;
        korvane::debug::SnapshotReader reader = reader_over(bytes);
        EXPECT_FALSE(target.deserialize(reader)) << name;
        EXPECT_EQ(payload_of(target), before) << name;
    };
    for (size_t length : {size_t{0}, size_t{1024}, good.size() - 1, good.size() + 1}) {
        std::vector<u8> bytes = good;
        bytes.resize(length);
        check_refused(bytes, "length");
    }
    std::vector<u8> bytes = good;
    put(bytes, kTimerAcc + 12, 1024, 4);
    check_refused(bytes, "prescaler remainder 1024");
    put(bytes, kTimerAcc + 12, 1023, 4);
    EXPECT_TRUE(GbaIo::validate_snapshot(reader_over(bytes)));
    EXPECT_EQ(get(bytes, kTimerAcc + 12, 4), 1023u);
}

}  // namespace
