#include "machine/core/gba_waitstates.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Row {
    u8 n16, s16, n32, s32;
};

Row row(const RuntimeWaitTable& t, u32 region) { return {t.n16[region], t.s16[region], t.n32[region], t.s32[region]}; }

void expect_row(const RuntimeWaitTable& t, u32 region, Row want) {
    const Row got = row(t, region);
    EXPECT_EQ(got.n16, want.n16) << "region " << region;
    EXPECT_EQ(got.s16, want.s16) << "region " << region;
    EXPECT_EQ(got.n32, want.n32) << "region " << region;
    EXPECT_EQ(got.s32, want.s32) << "region " << region;
}

RuntimeWaitTable reset_table() {
    RuntimeWaitTable t;
    std::memset(&t, 0xCD, sizeof t);
    gba::waits_reset(t);
    return t;
}

TEST(WaitTable, ResetRows) {
    const RuntimeWaitTable t = reset_table();
    const Row zero{0, 0, 0, 0};
    for (u32 region : {0x0u, 0x1u, 0x3u, 0x4u, 0x7u}) expect_row(t, region, zero);
    expect_row(t, 0x2, {2, 2, 5, 5});
    expect_row(t, 0x5, {0, 0, 1, 1});
    expect_row(t, 0x6, {0, 0, 1, 1});
    expect_row(t, 0x8, {4, 2, 7, 5});
    expect_row(t, 0x9, {4, 2, 7, 5});
    expect_row(t, 0xA, {4, 4, 9, 9});
    expect_row(t, 0xB, {4, 4, 9, 9});
    expect_row(t, 0xC, {4, 8, 13, 17});
    expect_row(t, 0xD, {4, 8, 13, 17});
    expect_row(t, 0xE, {4, 4, 9, 9});
    expect_row(t, 0xF, {4, 4, 9, 9});
    EXPECT_EQ(t.prefetch_enabled, 0u);
    EXPECT_EQ(t.prefetch_head, 0u);
}

TEST(WaitTable, WaitcntDecoding) {
    RuntimeWaitTable zero = reset_table();
    zero.prefetch_head = 0x08000042;
    const RuntimeWaitTable before = zero;
    gba::waits_apply_waitcnt(zero, 0);
    EXPECT_EQ(std::memcmp(&zero, &before, gba::kWaitTimingBytes), 0) << "WAITCNT 0 is the reset timing";

    RuntimeWaitTable t = reset_table();
    t.prefetch_head = 0x08000042;
    gba::waits_apply_waitcnt(t, 0x4317);
    expect_row(t, 0x8, {3, 1, 5, 3});
    expect_row(t, 0x9, {3, 1, 5, 3});
    expect_row(t, 0xA, {4, 4, 9, 9});
    expect_row(t, 0xB, {4, 4, 9, 9});
    expect_row(t, 0xC, {8, 8, 17, 17});
    expect_row(t, 0xD, {8, 8, 17, 17});
    expect_row(t, 0xE, {8, 8, 17, 17});
    expect_row(t, 0xF, {8, 8, 17, 17});
    EXPECT_EQ(t.prefetch_enabled, 1u);
    EXPECT_EQ(t.prefetch_head, 0x08000042u) << "the prefetch head survives WAITCNT changes";
    expect_row(t, 0x2, {2, 2, 5, 5});

    // Every field at its other setting: WS0 N=2 S=1, WS1 N=8 S=1, WS2 N=3 S=1, SRAM 3.
    gba::waits_apply_waitcnt(t, u16(0x0001 | 2 << 2 | 1 << 4 | 3 << 5 | 1 << 7 | 1 << 8 | 1 << 10));
    expect_row(t, 0x8, {2, 1, 4, 3});
    expect_row(t, 0xA, {8, 1, 10, 3});
    expect_row(t, 0xC, {3, 1, 5, 3});
    expect_row(t, 0xE, {3, 3, 7, 7});
    EXPECT_EQ(t.prefetch_enabled, 0u);
}

TEST(WaitTable, MemoryControlSetsEwram) {
    RuntimeWaitTable t = reset_table();
    EXPECT_FALSE(gba::waits_apply_memctl(t, 0x0F000020));
    expect_row(t, 0x2, {2, 2, 5, 5});
    EXPECT_TRUE(gba::waits_apply_memctl(t, 0x0E000020));
    expect_row(t, 0x2, {1, 1, 3, 3});
    EXPECT_TRUE(gba::waits_apply_memctl(t, 0x00000000));
    expect_row(t, 0x2, {15, 15, 31, 31});
    EXPECT_TRUE(gba::waits_apply_memctl(t, 0xFD000000)) << "only bits 24-27 count";
    expect_row(t, 0x2, {2, 2, 5, 5});
}

TEST(WaitTable, AccessCycles) {
    const RuntimeWaitTable t = reset_table();
    struct Case {
        u32 address;
        u8 width;
        bool sequential;
        u32 cycles;
    };
    const Case cases[] = {
        {0x10000000, 4, false, 1}, {0xFFFFFFFF, 2, true, 1},   {0x03000000, 4, false, 1},
        {0x02000000, 2, false, 3}, {0x02000000, 4, true, 6},   {0x06000000, 4, false, 2},
        {0x06000000, 2, false, 1}, {0x08000000, 2, false, 5},  {0x08000002, 2, true, 3},
        {0x08000000, 4, false, 8}, {0x08000004, 4, true, 6},   {0x0C000004, 4, true, 18},
        {0x0E000000, 4, true, 5},  {0x0F000000, 1, false, 5},
        // GBATEK, WAITCNT: the GBA uses non-sequential timing at the start of
        // every 128K block of cartridge ROM, even within a burst.
        {0x08020000, 2, true, 5},  {0x0A040000, 4, true, 10},  {0x0801FFFE, 2, true, 3},
        {0x0D000000, 4, true, 14}, {0x02020000, 4, true, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gba::waits_access_cycles(t, c.address, c.width, c.sequential), c.cycles)
            << std::hex << c.address << " width " << int(c.width) << " seq " << c.sequential;
}

TEST(WaitTable, CodeFetchWaits) {
    const RuntimeWaitTable t = reset_table();
    EXPECT_EQ(gba::waits_code(t, 0x10000000, false, false), 0u);
    EXPECT_EQ(gba::waits_code(t, 0x08000000, true, false), 4u);
    EXPECT_EQ(gba::waits_code(t, 0x08000100, true, true), 2u);
    EXPECT_EQ(gba::waits_code(t, 0x08000000, false, false), 7u);
    EXPECT_EQ(gba::waits_code(t, 0x08000100, false, true), 5u);
    // GBATEK, WAITCNT: non-sequential timing at the start of every 128K
    // block of cartridge ROM, for code as for data.
    EXPECT_EQ(gba::waits_code(t, 0x08000000, true, true), 4u);
    EXPECT_EQ(gba::waits_code(t, 0x0C020000, false, true), 13u) << "WS2: N+S+1, not 2S+1";
    EXPECT_EQ(gba::waits_code(t, 0x0801FFFC, false, true), 5u);
    EXPECT_EQ(gba::waits_code(t, 0x0E000000, false, true), 9u) << "no special case for SRAM fetches";
}

RuntimeWaitTable prefetching() {
    RuntimeWaitTable t = reset_table();
    t.prefetch_enabled = 1;
    return t;
}

TEST(GamePakPrefetch, LeavesOtherCodeAlone) {
    RuntimeWaitTable off = reset_table();
    off.prefetch_head = 0x1234;
    EXPECT_EQ(gba::waits_prefetch_stall(off, 7, 0x08000100, false), 7);
    EXPECT_EQ(off.prefetch_head, 0x1234u);

    for (u32 pc : {0x03000000u, 0x0E000000u, 0x0F000000u, 0x00000100u, 0x07FFFFFEu}) {
        RuntimeWaitTable t = prefetching();
        t.prefetch_head = 0x1234;
        EXPECT_EQ(gba::waits_prefetch_stall(t, 7, pc, true), 7) << std::hex << pc;
        EXPECT_EQ(t.prefetch_head, 0x1234u);
    }
}

TEST(GamePakPrefetch, WorkedExamples) {
    RuntimeWaitTable t = prefetching();
    EXPECT_EQ(gba::waits_prefetch_stall(t, 1, 0x08000100, false), 0);
    EXPECT_EQ(t.prefetch_head, 0x08000108u);

    t = prefetching();
    EXPECT_EQ(gba::waits_prefetch_stall(t, 20, 0x08000100, false), 3);
    EXPECT_EQ(t.prefetch_head, 0x08000116u);
}

TEST(GamePakPrefetch, BufferOccupancy) {
    struct Case {
        u32 head;  // prefetch_head before the instruction
        i32 cycles;
        i32 result;
        u32 head_after;
    };
    // ARM at 0x08000100 (fetch 0x08000108), WS0 N=4 S=2: result = max(c - (2g + 1), 0).
    const Case cases[] = {
        {0x08000100, 20, 3, 0x08000116},  // head behind the fetch: empty, g = 8
        {0x08000118, 20, 3, 0x08000116},  // 16 bytes ahead: empty, g = 8
        {0x08000108, 20, 3, 0x08000116},  // head at the fetch: nothing buffered yet
        {0x0800010A, 20, 5, 0x08000116},  // one halfword buffered: room 7, g = 7
        {0x08000116, 20, 17, 0x08000116}, // seven buffered: always g = 1
        {0x08000116, 1, 0, 0x08000116},
        {0x0800010C, 5, 0, 0x0800010E},  // two buffered, cycles 5 = 2*2 + 1: g = 2
        {0x0800010C, 6, 0, 0x08000110},  // cycles 6 needs g = 3 (7 cycles)
        {0x08000108, -4, 0, 0x08000108}, // negative cycles: g = 1
    };
    for (const Case& c : cases) {
        RuntimeWaitTable t = prefetching();
        t.prefetch_head = c.head;
        EXPECT_EQ(gba::waits_prefetch_stall(t, c.cycles, 0x08000100, false), c.result)
            << std::hex << c.head << std::dec << " cycles " << c.cycles;
        EXPECT_EQ(t.prefetch_head, c.head_after) << std::hex << c.head << std::dec << " cycles " << c.cycles;
    }
}

TEST(GamePakPrefetch, ThumbAndOtherAreas) {
    // Thumb in WS2 (N=4, S=8), fetch = pc + 4: 30 cycles need g = 4 (33 cycles).
    RuntimeWaitTable t = prefetching();
    EXPECT_EQ(gba::waits_prefetch_stall(t, 30, 0x0C000200, true), 0);
    EXPECT_EQ(t.prefetch_head, 0x0C00020Au);

    // A restored table may hold any second-access wait, not only 1, 2, 4 or 8.
    struct Case {
        u8 n, s;
        i32 cycles, result;
        u32 head_after;
    };
    const Case cases[] = {
        {5, 3, 11, 0, 0x0900000A},  // g = 4 (13 cycles)
        {5, 3, 10, 0, 0x09000008},  // g = 3 exactly (10 cycles)
        {5, 3, 30, 30 - 25, 0x09000012},  // clamped to g = 8
        {0, 0, 5, 4, 0x09000012},    // s = 0: nothing ever covers more than one cycle, g = room
    };
    for (const Case& c : cases) {
        t = prefetching();
        t.n16[0x9] = c.n;
        t.s16[0x9] = c.s;
        EXPECT_EQ(gba::waits_prefetch_stall(t, c.cycles, 0x09000000, true), c.result) << int(c.s) << " " << c.cycles;
        EXPECT_EQ(t.prefetch_head, c.head_after) << int(c.s) << " " << c.cycles;
    }
}

}  // namespace
