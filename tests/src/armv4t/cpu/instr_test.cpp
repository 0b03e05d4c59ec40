// The PSR word conversion, bank slots and the
// defaults of the CPU bus interface.
#include <gtest/gtest.h>

#include "src/armv4t/cpu/bus.h"
#include "src/armv4t/cpu/instr.h"

namespace armv4t {
namespace {

TEST(Cpsr, PsrWordKeepsOnlyItsBits) {
    struct Case {
        u32 word;
        u32 expected;
    } cases[] = {
        {0x00000000, 0x00000000}, {0xFFFFFFFF, 0xF00000FF}, {0x8000001F, 0x8000001F},
        {0x40000010, 0x40000010}, {0x200000D3, 0x200000D3}, {0x10000032, 0x10000032},
        {0x0F0FFF00, 0x00000000},
    };
    for (const auto& c : cases) {
        CPSR p = cpsr_from_word(c.word);
        EXPECT_EQ(psr_word(p), c.expected) << std::hex << c.word;
    }
    CPSR p = cpsr_from_word(0xA00000B2);
    EXPECT_EQ(p.n, 1u);
    EXPECT_EQ(p.z, 0u);
    EXPECT_EQ(p.c, 1u);
    EXPECT_EQ(p.v, 0u);
    EXPECT_EQ(p.i, 1u);
    EXPECT_EQ(p.f, 0u);
    EXPECT_EQ(p.t, 1u);
    EXPECT_EQ(p.mode, 0x12u);
}

TEST(Cpsr, BankIndexOfEveryModeValue) {
    for (u32 mode = 0; mode < 0x40; ++mode) {
        u32 expected = 0;
        switch (mode) {
        case kModeFiq: expected = 1; break;
        case kModeIrq: expected = 2; break;
        case kModeSupervisor: expected = 3; break;
        case kModeAbort: expected = 4; break;
        case kModeUndefined: expected = 5; break;
        default: break;
        }
        EXPECT_EQ(bank_index(mode), expected) << std::hex << mode;
    }
    EXPECT_EQ(bank_index(0xFFFFFFFF), 0u);
}

class FlatBus final : public Bus {
public:
    u8 read8(u32) override { return 0; }
    u16 read16(u32) override { return 0; }
    u32 read32(u32) override { return 0; }
    void write8(u32, u8) override {}
    void write16(u32, u16) override {}
    void write32(u32, u32) override {}
};

TEST(Bus, DefaultsDescribeABusWithoutWaitStates) {
    FlatBus flat;
    Bus& bus = flat;
    for (u8 width : {1, 2, 4}) {
        EXPECT_EQ(bus.access_cycles(0x08000000, width, false), 1u);
        EXPECT_EQ(bus.access_cycles(0x02000000, width, true), 1u);
    }
    EXPECT_EQ(bus.code_wait(0x08000000, true, false), 0u);
    EXPECT_EQ(bus.code_wait(0x08000000, false, true), 0u);
    EXPECT_EQ(bus.prefetch_stall(7, 0x08000000, false), 7);
    EXPECT_EQ(bus.prefetch_stall(-3, 0, true), -3);
}

}  // namespace
}  // namespace armv4t
