// The copies between the runtime's register file and the interpreter's, and
// the pass-through bus.
#include <gtest/gtest.h>

#include <cstring>

#include "src/armv4t/miss/register_file_bridge.h"
#include "tests/src/armv4t/miss/guest_fixture.h"

namespace {

ArmCpuState numbered_cpu(u32 cpsr) {
    ArmCpuState cpu{};
    u32 n = 0x1000;
    for (u32& r : cpu.R) r = n++;
    for (u32& r : cpu.bank_r13) r = n++;
    for (u32& r : cpu.bank_r14) r = n++;
    for (u32& r : cpu.spsr) r = n++;
    for (u32& r : cpu.usr_r8_12) r = n++;
    for (u32& r : cpu.fiq_r8_12) r = n++;
    cpu.cpsr = cpsr;
    return cpu;
}

TEST(RegisterFileBridgeTest, RoundTripKeepsRegistersAndBanksAndDropsForeignPsrBits) {
    struct Case {
        u32 cpsr;
        u32 back;
    };
    const Case cases[] = {
        {0xF00000FFu, 0xF00000FFu},  // every defined bit, System mode
        {0x0FFFFF00u | 0x12u, 0x12u},  // reserved bits only: cleared
        {0x80000035u, 0x80000035u},  // Thumb, Supervisor
        {0x00000005u, 0x00000005u},  // not an ARM mode: its five bits both ways
    };
    for (const Case& c : cases) {
        const ArmCpuState in = numbered_cpu(c.cpsr);
        armv4t::CPUState st{};
        korvane::load_arm_cpu_into_interp(in, st);
        EXPECT_EQ(st.thumb, (c.cpsr >> 5) & 1u);
        EXPECT_EQ(st.cpsr.mode, c.cpsr & 0x1Fu);
        EXPECT_EQ(st.r[15], in.R[15]);

        ArmCpuState out{};
        korvane::store_interp_into_arm_cpu(st, out);
        EXPECT_EQ(out.cpsr, c.back) << std::hex << c.cpsr;
        EXPECT_EQ(std::memcmp(out.R, in.R, sizeof(in.R)), 0);
        EXPECT_EQ(std::memcmp(out.bank_r13, in.bank_r13, sizeof(ArmCpuState) - offsetof(ArmCpuState, bank_r13)), 0)
            << "bank arrays copied slot by slot, never re-banked";
    }
}

TEST(RegisterFileBridgeTest, StoredThumbStateIsTheCpsrBitNotTheCopy) {
    armv4t::CPUState st{};
    st.cpsr.mode = 0x1F;
    st.cpsr.t = 1;
    st.thumb = 0;
    ArmCpuState out{};
    korvane::store_interp_into_arm_cpu(st, out);
    EXPECT_EQ(out.cpsr, 0x3Fu);

    st.cpsr.t = 0;
    st.thumb = 1;
    korvane::store_interp_into_arm_cpu(st, out);
    EXPECT_EQ(out.cpsr, 0x1Fu);
}

using ForceInterpBusTest = misstest::GuestFixture;

TEST_F(ForceInterpBusTest, DataGoesThroughTheRuntimeAndTimingComesFromTheMachineBus) {
    ForceInterpBus pass(bus_.get());
    g_cpu.R[15] = 0x08000124;
    pass.write32(0x03000010, 0x11223344);
    pass.write16(0x03000014, 0x5566);
    pass.write8(0x03000016, 0x77);
    EXPECT_EQ(pass.read32(0x03000010), 0x11223344u);
    EXPECT_EQ(pass.read16(0x03000014), 0x5566u);
    EXPECT_EQ(pass.read8(0x03000016), 0x77u);
    EXPECT_EQ(bus_->access_pc, 0x08000124u);
    EXPECT_FALSE(bus_->bios_readable);

    for (const u32 address : {0x02000000u, 0x08000000u, 0x0E000000u, 0x10000000u}) {
        EXPECT_EQ(pass.access_cycles(address, 2, false), bus_->access_cycles(address, 2, false));
        EXPECT_EQ(pass.code_wait(address, true, true), bus_->code_wait(address, true, true));
    }
    EXPECT_EQ(pass.code_wait(0x10000000, false, false), 0u);
}

}  // namespace
