// Conditions, shifter, flag setters and status-register transfers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "src/runtime/core/runtime_arm.h"

namespace {

constexpr u32 N = CPSR_N_BIT, Z = CPSR_Z_BIT, C = CPSR_C_BIT, V = CPSR_V_BIT;

class Helpers : public ::testing::Test {
protected:
    void SetUp() override { g_cpu = {}; }
};

TEST_F(Helpers, ConditionsFollowTheArmTable) {
    for (u32 flags = 0; flags < 16; ++flags) {
        g_cpu.cpsr = (flags << 28) | 0x1F;
        const bool n = flags & 8, z = flags & 4, c = flags & 2, v = flags & 1;
        const bool expected[16] = {z, !z, c, !c, n, !n, v, !v, c && !z, !c || z, n == v, n != v,
                                   !z && n == v, z || n != v, true, false};
        for (u32 cond = 0; cond < 16; ++cond)
            EXPECT_EQ(arm_cond_passes(cond | 0xF0), expected[cond] ? 1 : 0) << "cond " << cond << " flags " << flags;
    }
}

struct ShiftCase {
    u32 (*fn)(u32, u32, int);
    const char* name;
    u32 value, amount, result;
    int carry;  // -1: C untouched
};

TEST_F(Helpers, ShifterResultsAndCarryOut) {
    const std::vector<ShiftCase> cases = {
        {arm_shift_lsl, "lsl", 1, 32, 0, 1},
        {arm_shift_lsl, "lsl", 1, 33, 0, 0},
        {arm_shift_lsl, "lsl", 0x80000001, 1, 2, 1},
        {arm_shift_lsl, "lsl", 0x40000000, 2, 0, 1},
        {arm_shift_lsl, "lsl", 0x12345678, 0, 0x12345678, -1},
        {arm_shift_lsr, "lsr", 0x80000000, 32, 0, 1},
        {arm_shift_lsr, "lsr", 0x80000000, 33, 0, 0},
        {arm_shift_lsr, "lsr", 0x00000003, 1, 1, 1},
        {arm_shift_lsr, "lsr", 0x12345678, 0, 0x12345678, -1},
        {arm_shift_asr, "asr", 0x80000000, 40, 0xFFFFFFFF, 1},
        {arm_shift_asr, "asr", 0x7FFFFFFF, 32, 0, 0},
        {arm_shift_asr, "asr", 0x80000004, 3, 0xF0000000, 1},
        {arm_shift_asr, "asr", 0x80000004, 2, 0xE0000001, 0},
        {arm_shift_asr, "asr", 0x80000000, 0, 0x80000000, -1},
        {arm_shift_ror, "ror", 0x80000001, 32, 0x80000001, 1},
        {arm_shift_ror, "ror", 0x00000001, 1, 0x80000000, 1},
        {arm_shift_ror, "ror", 0x00000002, 33, 0x00000001, 0},
        {arm_shift_ror, "ror", 0x00000001, 64, 0x00000001, 0},
        {arm_shift_ror, "ror", 0x80000000, 0, 0x80000000, -1},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << c.value << " by " << std::dec << c.amount);
        for (u32 carry_before : {0u, C}) {
            g_cpu.cpsr = carry_before | 0x1F;
            EXPECT_EQ(c.fn(c.value, c.amount, 1), c.result);
            const u32 expected_c = c.carry < 0 ? carry_before : (c.carry ? C : 0u);
            EXPECT_EQ(g_cpu.cpsr & C, expected_c);
            EXPECT_EQ(g_cpu.cpsr & ~C, 0x1Fu);
            g_cpu.cpsr = carry_before | 0x1F;
            EXPECT_EQ(c.fn(c.value, c.amount, 0), c.result);
            EXPECT_EQ(g_cpu.cpsr, carry_before | 0x1F) << "set_carry 0 must leave C alone";
        }
    }
}

// The flags of a + b + cin or a - b - (1 - cin), computed on 64 bits.
u32 reference_flags(u32 a, u32 b, u32 cin, bool subtract) {
    const u64 bb = subtract ? u64{~b} : u64{b};
    const u64 wide = u64{a} + bb + cin;
    const u32 r = static_cast<u32>(wide);
    const i64 sa = static_cast<i32>(a);
    const i64 sb = subtract ? ~i64{static_cast<i32>(b)} : i64{static_cast<i32>(b)};
    const i64 sr = sa + sb + cin;
    u32 f = 0;
    if (r & 0x80000000u) f |= N;
    if (r == 0) f |= Z;
    if (wide >> 32) f |= C;
    if (sr != static_cast<i32>(r)) f |= V;
    return f;
}

TEST_F(Helpers, ArithmeticFlagsMatchA64BitReference) {
    std::vector<u32> values = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 5};
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) values.push_back(rng());
    for (u32 a : values) {
        for (u32 b : values) {
            for (u32 cin : {0u, 1u}) {
                const u32 low_bits = 0x0ABCDEFu & 0x0FFFFFFF;
                g_cpu.cpsr = 0xF0000000u | low_bits;
                arm_set_nzcv_adc(a, b, cin, a + b + cin);
                EXPECT_EQ(g_cpu.cpsr, reference_flags(a, b, cin, false) | low_bits) << a << " adc " << b;
                g_cpu.cpsr = low_bits;
                arm_set_nzcv_sbc(a, b, cin, a - b - (1 - cin));
                EXPECT_EQ(g_cpu.cpsr, reference_flags(a, b, cin, true) | low_bits) << a << " sbc " << b;
            }
            g_cpu.cpsr = 0xF0000000u;
            arm_set_nzcv_add(a, b, a + b);
            EXPECT_EQ(g_cpu.cpsr, reference_flags(a, b, 0, false)) << a << " add " << b;
            g_cpu.cpsr = 0;
            arm_set_nzcv_sub(a, b, a - b);
            EXPECT_EQ(g_cpu.cpsr, reference_flags(a, b, 1, true)) << a << " sub " << b;
        }
    }
}

TEST_F(Helpers, NamedFlagCases) {
    arm_set_nzcv_add(0xFFFFFFFF, 1, 0);
    EXPECT_EQ(g_cpu.cpsr, Z | C);
    arm_set_nzcv_add(0x7FFFFFFF, 1, 0x80000000);
    EXPECT_EQ(g_cpu.cpsr, N | V);
    arm_set_nzcv_sub(5, 5, 0);
    EXPECT_EQ(g_cpu.cpsr, Z | C);
    arm_set_nzcv_sbc(5, 5, 0, 0xFFFFFFFF);
    EXPECT_EQ(g_cpu.cpsr, N);
}

TEST_F(Helpers, LogicFlagsKeepWhatTheyDoNotWrite) {
    g_cpu.cpsr = V | C | 0x13;
    arm_set_nz(0);
    EXPECT_EQ(g_cpu.cpsr, Z | C | V | 0x13);
    arm_set_nzc_logic(0x80000000, 0);
    EXPECT_EQ(g_cpu.cpsr, N | V | 0x13);
    arm_set_nzc_logic(1, 5);
    EXPECT_EQ(g_cpu.cpsr, C | V | 0x13);
}

// A register file with a recognisable value in every slot.
ArmCpuState marked_state(u32 cpsr) {
    ArmCpuState s{};
    for (u32 i = 0; i < 16; ++i) s.R[i] = 0x100 + i;
    for (u32 i = 0; i < 6; ++i) {
        s.bank_r13[i] = 0xD00 + i;
        s.bank_r14[i] = 0xE00 + i;
        s.spsr[i] = 0x500 + i;
    }
    for (u32 i = 0; i < 5; ++i) {
        s.usr_r8_12[i] = 0x800 + i;
        s.fiq_r8_12[i] = 0xF00 + i;
    }
    s.cpsr = cpsr;
    return s;
}

TEST_F(Helpers, MsrFromUserModeChangesOnlyTheFlags) {
    g_cpu = marked_state(0x10);
    runtime_msr_cpsr(0xF00000FF, 0xF);
    EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);
    runtime_msr_cpsr(0x00000013, 0x7);  // no f field: nothing at all
    EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);
}

TEST_F(Helpers, MsrModeSwitchesBankRegisters) {
    g_cpu = marked_state(0x1F);  // System
    runtime_msr_cpsr(0x12, 1);   // to IRQ
    EXPECT_EQ(g_cpu.cpsr, 0x12u);
    EXPECT_EQ(g_cpu.bank_r13[0], 0x10Du);
    EXPECT_EQ(g_cpu.bank_r14[0], 0x10Eu);
    EXPECT_EQ(g_cpu.R[13], 0xD02u);
    EXPECT_EQ(g_cpu.R[14], 0xE02u);
    EXPECT_EQ(g_cpu.R[8], 0x108u);  // R8..R12 go to usr_r8_12 and come back from it
    EXPECT_EQ(g_cpu.usr_r8_12[0], 0x108u);

    runtime_msr_cpsr(0x11, 1);  // IRQ to FIQ
    EXPECT_EQ(g_cpu.bank_r13[2], 0xD02u);
    EXPECT_EQ(g_cpu.R[13], 0xD01u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(g_cpu.usr_r8_12[i], 0x108u + i);
        EXPECT_EQ(g_cpu.R[8 + i], 0xF00u + i);
    }
    runtime_msr_cpsr(0x13, 1);  // FIQ to Supervisor: FIQ's R8..R12 saved, User's back
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(g_cpu.fiq_r8_12[i], 0xF00u + i);
        EXPECT_EQ(g_cpu.R[8 + i], 0x108u + i);
    }
    EXPECT_EQ(g_cpu.R[13], 0xD03u);
}

TEST_F(Helpers, MsrBetweenUserAndSystemOrIntoAnInvalidModeMovesNothing) {
    g_cpu = marked_state(0x1F);
    runtime_msr_cpsr(0x10, 1);
    EXPECT_EQ(g_cpu.R[13], 0x10Du);
    EXPECT_EQ(g_cpu.bank_r13[0], 0xD00u);
    g_cpu = marked_state(0x1F);
    runtime_msr_cpsr(0x15, 1);  // invalid mode: bank 0 like System
    EXPECT_EQ(g_cpu.cpsr, 0x15u);
    EXPECT_EQ(g_cpu.R[13], 0x10Du);
}

TEST_F(Helpers, MsrFieldMaskSelectsBytes) {
    g_cpu = marked_state(0x1F);
    runtime_msr_cpsr(0xAABBCC3F, 0x8);  // f only
    EXPECT_EQ(g_cpu.cpsr, 0xAA00001Fu);
    runtime_msr_cpsr(0x11223344, 0x6);  // x and s
    EXPECT_EQ(g_cpu.cpsr, 0xAA22331Fu);
}

TEST_F(Helpers, SpsrBelongsToTheCurrentMode) {
    g_cpu = marked_state(0x1F);
    runtime_msr_spsr(0xFFFFFFFF, 0xF);
    EXPECT_EQ(g_cpu.spsr[0], 0xFFFFFFFFu);  // System: slot 0, as the interpreter has it
    EXPECT_EQ(runtime_mrs_spsr(), 0xFFFFFFFFu);
    EXPECT_EQ(g_cpu.spsr[2], 0x502u) << "no other mode's";
    g_cpu.cpsr = 0x12;
    runtime_msr_spsr(0xF00000D3, 0x9);
    EXPECT_EQ(g_cpu.spsr[2], 0xF00005D3u);  // byte 1 kept from before
    runtime_msr_spsr(0x0000FF00, 0x2);
    EXPECT_EQ(g_cpu.spsr[2], 0xF000FFD3u);
    EXPECT_EQ(runtime_mrs_spsr(), 0xF000FFD3u);
    EXPECT_EQ(runtime_mrs_cpsr(), 0x12u);
}

TEST_F(Helpers, UserBankRegisterAccess) {
    g_cpu = marked_state(0x1F);
    EXPECT_EQ(runtime_read_user_reg(13), 0x10Du);
    EXPECT_EQ(runtime_read_user_reg(0x1F), 0x10Fu);  // bits 0-3 only: R15
    g_cpu.cpsr = 0x12;
    EXPECT_EQ(runtime_read_user_reg(13), 0xD00u);
    EXPECT_EQ(runtime_read_user_reg(14), 0xE00u);
    EXPECT_EQ(runtime_read_user_reg(8), 0x108u);
    g_cpu.cpsr = 0x11;
    EXPECT_EQ(runtime_read_user_reg(8), 0x800u);
    EXPECT_EQ(runtime_read_user_reg(12), 0x804u);
    runtime_write_user_reg(9, 0xABC);
    EXPECT_EQ(g_cpu.usr_r8_12[1], 0xABCu);
    EXPECT_EQ(g_cpu.R[9], 0x109u);
    runtime_write_user_reg(14, 0x1234);
    EXPECT_EQ(g_cpu.bank_r14[0], 0x1234u);
    EXPECT_EQ(runtime_read_user_reg(7), 0x107u);
}

TEST(BankIndex, ModeTable) {
    for (u32 mode = 0; mode < 32; ++mode) {
        u32 want = 0;
        if (mode == 0x11) want = 1;
        if (mode == 0x12) want = 2;
        if (mode == 0x13) want = 3;
        if (mode == 0x17) want = 4;
        if (mode == 0x1B) want = 5;
        EXPECT_EQ(arm_bank_index(mode), want) << std::hex << mode;
    }
}

}  // namespace
