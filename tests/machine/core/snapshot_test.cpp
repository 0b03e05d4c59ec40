#include "machine/core/snapshot.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/platform/types.h"

namespace {

using korvane::debug::SnapshotReader;
using korvane::debug::SnapshotWriter;

TEST(SnapshotWriter, LittleEndianEncodings) {
    SnapshotWriter w;
    w.u32(0x12345678);
    w.u64(1);
    w.boolean(true);
    w.u16(0xBEEF);
    w.u8(0x7F);
    const u8 block[3] = {1, 2, 3};
    w.bytes(block, 3);
    w.bytes(nullptr, 0);
    const std::vector<u8> expected = {0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xEF, 0xBE, 0x7F, 1, 2, 3};
    EXPECT_EQ(w.buffer, expected);
}

TEST(SnapshotReader, RoundTripOfEveryKind) {
    SnapshotWriter w;
    w.u8(0xA5);
    w.u16(0x1234);
    w.u32(0xDEADBEEF);
    w.u64(0x0123456789ABCDEFull);
    w.boolean(false);
    w.u32(static_cast<u32>(-5));
    const u8 block[4] = {9, 8, 7, 6};
    w.bytes(block, 4);
    std::vector<u8> data = w.take();

    SnapshotReader r(data.data(), data.data() + data.size());
    EXPECT_EQ(r.u8(), 0xA5);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
    EXPECT_FALSE(r.boolean());
    EXPECT_EQ(static_cast<i32>(r.u32()), -5);
    u8 out[4] = {};
    r.bytes(out, 4);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[3], 6);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(SnapshotReader, ShortScalarKeepsBytesThatWereThere) {
    const u8 data[3] = {0xAA, 0xBB, 0xCC};
    SnapshotReader r(data, data + 3);
    EXPECT_EQ(r.u32(), 0x00CCBBAAu);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.u8(), 0);
}

TEST(SnapshotReader, ShortBlockZeroesDestinationAndKeepsCursor) {
    const u8 data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    SnapshotReader r(data, data + 9);
    u8 out[10];
    for (u8& b : out) b = 0xEE;
    r.bytes(out, 10);
    for (u8 b : out) EXPECT_EQ(b, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.remaining(), 9u);
    EXPECT_EQ(r.u32(), 0x04030201u);
    EXPECT_FALSE(r.ok);
}

TEST(SnapshotReader, EmptyReaderFailsFirstRead) {
    SnapshotReader r;
    EXPECT_EQ(r.u64(), 0u);
    EXPECT_FALSE(r.ok);
    SnapshotReader r2(nullptr, nullptr);
    EXPECT_FALSE(r2.boolean());
    EXPECT_FALSE(r2.ok);
}

TEST(SnapshotReader, BooleanIsAnyNonZeroAndTrailingByteIsLeft) {
    const u8 data[2] = {0x02, 0x00};
    SnapshotReader r(data, data + 2);
    EXPECT_TRUE(r.boolean());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 1u);  // a payload with one byte too many
}

}  // namespace
