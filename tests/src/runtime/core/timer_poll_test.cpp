// The timer-polling loops the idle-loop elision works out ahead: which code
// is one, and the compare and condition it loops on (ARM ARM A3.2 condition
// codes; CMP sets N, Z, C as for a subtraction, V on signed overflow).
#include "src/runtime/core/runtime_timer_poll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using korvane::timer_poll::decode_timer_poll;
using korvane::timer_poll::TimerPollLoop;

std::vector<u8> bytes_of(std::initializer_list<u32> words, bool thumb) {
    std::vector<u8> out;
    for (u32 w : words) {
        const size_t at = out.size();
        out.resize(at + (thumb ? 2 : 4));
        std::memcpy(out.data() + at, &w, thumb ? 2 : 4);
    }
    return out;
}

TEST(TimerPollLoop, DecodesTheThreeInstructionLoopOnly) {
    struct Case {
        const char* name;
        bool thumb;
        std::initializer_list<u32> code;
        bool loop;
        TimerPollLoop expected;
    };
    const Case cases[] = {
        {"Thumb ldrh; cmp reg; bcc", true, {0x882B, 0x42A3, 0xD3FC}, true, {3, 5, 0, false, 4, false, 3}},
        {"Thumb ldrh #6; cmp #255; bhi", true, {0x88EB, 0x2BFF, 0xD8FC}, true, {3, 5, 6, true, 255, false, 8}},
        {"Thumb value second", true, {0x8812, 0x4293, 0xD1FC}, false, {}},  // ldrh r2,[r2]: address overwritten
        {"Thumb cmp r3,r2 value second", true, {0x882A, 0x4293, 0xD1FC}, true, {2, 5, 0, false, 3, true, 1}},
        {"Thumb high-register cmp r3,r8", true, {0x882B, 0x4543, 0xD3FC}, true, {3, 5, 0, false, 8, false, 3}},
        {"Thumb branch elsewhere", true, {0x882B, 0x42A3, 0xD3FA}, false, {}},
        {"Thumb always-branch condition", true, {0x882B, 0x42A3, 0xDEFC}, false, {}},
        {"Thumb cmp of another register", true, {0x882B, 0x42A2, 0xD3FC}, false, {}},
        {"Thumb ldr word", true, {0x682B, 0x42A3, 0xD3FC}, false, {}},
        {"ARM ldrh; cmp reg; bcc", false, {0xE1D230B8, 0xE1530001, 0x3AFFFFFC}, true, {3, 2, 8, false, 1, false, 3}},
        {"ARM cmp ip,r3; bhi", false, {0xE1D230B8, 0xE15C0003, 0x8AFFFFFC}, true, {3, 2, 8, false, 12, true, 8}},
        {"ARM cmp #0x100 (rotated)", false, {0xE1D030B0, 0xE3530C01, 0x1AFFFFFC}, true, {3, 0, 0, true, 0x100, false, 1}},
        {"ARM ldrh minus offset", false, {0xE15230B4, 0xE1530001, 0x3AFFFFFC}, true, {3, 2, 0u - 4u, false, 1, false, 3}},
        {"ARM ldrh with write-back", false, {0xE1F230B8, 0xE1530001, 0x3AFFFFFC}, false, {}},
        {"ARM conditional ldrh", false, {0x01D230B8, 0xE1530001, 0x3AFFFFFC}, false, {}},
        {"ARM cmp with a shift", false, {0xE1D230B8, 0xE1530081, 0x3AFFFFFC}, false, {}},
        {"ARM branch elsewhere", false, {0xE1D230B8, 0xE1530001, 0x3AFFFFFB}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u8> code = bytes_of(c.code, c.thumb);
        const auto loop = decode_timer_poll(code.data(), c.thumb);
        ASSERT_EQ(loop.has_value(), c.loop);
        if (!loop) continue;
        EXPECT_EQ(loop->value_reg, c.expected.value_reg);
        EXPECT_EQ(loop->address_reg, c.expected.address_reg);
        EXPECT_EQ(loop->offset, c.expected.offset);
        EXPECT_EQ(loop->compare_imm, c.expected.compare_imm);
        EXPECT_EQ(loop->compare, c.expected.compare);
        EXPECT_EQ(loop->value_second, c.expected.value_second);
        EXPECT_EQ(loop->cond, c.expected.cond);
    }
    EXPECT_FALSE(decode_timer_poll(nullptr, true));
}

TEST(TimerPollLoop, TimerCounterRegisters) {
    EXPECT_EQ(korvane::timer_poll::timer_counter_at(0x04000100), 0);
    EXPECT_EQ(korvane::timer_poll::timer_counter_at(0x0400010C), 3);
    EXPECT_FALSE(korvane::timer_poll::timer_counter_at(0x04000102));  // TM0CNT_H
    EXPECT_FALSE(korvane::timer_poll::timer_counter_at(0x04000110));
    EXPECT_FALSE(korvane::timer_poll::timer_counter_at(0x040000FC));
}

// Each condition over compares below, at and above the operand, signed
// overflow included.
TEST(TimerPollLoop, ConditionsOfACompare) {
    using korvane::timer_poll::compare_flags;
    using korvane::timer_poll::condition_holds;
    struct Case {
        u32 a, b;
        bool eq, ne, cs, cc, mi, pl, vs, vc, hi, ls, ge, lt, gt, le;
    };
    const Case cases[] = {
        {5, 5, true, false, true, false, false, true, false, true, false, true, true, false, false, true},
        {4, 5, false, true, false, true, true, false, false, true, false, true, false, true, false, true},
        {6, 5, false, true, true, false, false, true, false, true, true, false, true, false, true, false},
        {0x7FFFFFFF, 0xFFFFFFFF, false, true, false, true, true, false, true, false, false, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        const u32 f = compare_flags(c.a, c.b);
        const bool want[14] = {c.eq, c.ne, c.cs, c.cc, c.mi, c.pl, c.vs, c.vc, c.hi, c.ls, c.ge, c.lt, c.gt, c.le};
        for (u8 cond = 0; cond < 14; ++cond) EXPECT_EQ(condition_holds(cond, f), want[cond]) << "cond " << int{cond};
    }
}

// The iterations worked out by halving are those a loop reading the counter
// iteration by iteration runs: every condition, both compare orders,
// operands near, inside and far from the values read, counters at each
// prescaler.
TEST(TimerPollLoop, IterationsThatLoopAreThoseRunOneByOne) {
    u32 seed = 0x9E3779B9u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int round = 0; round < 20000; ++round) {
        TimerPollLoop loop{};
        loop.cond = static_cast<u8>(next() % 14);
        loop.value_second = (next() & 1) != 0;
        const u32 shift = next() % 11;
        const u32 start = next() & 0xFFFF;
        const u32 remainder = next() & ((1u << shift) - 1);
        const u32 period = next() % 40 + 1;
        // Short of the overflow: the counter never passes 0xFFFF.
        const u64 room = ((u64{0x10000} - start) << shift) - remainder;
        u64 most = next() % 300;
        if (most * period >= room) most = (room - 1) / period;
        auto value_at = [&](u64 i) -> u32 {
            return start + static_cast<u32>((remainder + i * period) >> shift);
        };
        u32 operand;
        switch (next() % 4) {
            case 0: operand = value_at(most == 0 ? 0 : next() % most + 1); break;
            case 1: operand = value_at(0) + next() % 64; break;
            case 2: operand = next(); break;
            default: operand = 0x80000000u + (next() & 0x1FFFF) - 0x10000; break;
        }
        u64 run = 0;
        while (run < most && korvane::timer_poll::loops_on(loop, value_at(run + 1), operand)) ++run;
        ASSERT_EQ(korvane::timer_poll::looping_iterations(loop, operand, most, value_at), run)
            << "round " << round << " cond " << int{loop.cond} << " value second " << loop.value_second
            << " operand " << operand << " from " << start << " most " << most;
    }
}

}  // namespace
