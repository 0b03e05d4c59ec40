// The copies between the runtime's register file and the interpreter's, and
// the pass-through bus.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

int g_flushes = 0;
void count_flush(korvane::DeferredTicks& deferred) {
    ++g_flushes;
    deferred.cycles = 0;
}
int keep_halfword(u32, u16, u16*) { return 0; }
int keep_word(u32, u32, u32*) { return 0; }

struct SettleCase {
    const char* what;
    u32 address;
    u32 width;
    bool override16;
    bool override32;
    bool settles;  // the deferred ticks are ticked (and the access noted) first
    bool store = false;
    bool observed = false;  // a bus write observer installed
};

// The image is 0x400 bytes.
const SettleCase kSettleCases[] = {
    {"plain ROM word", 0x08000100, 4, false, false, false},
    {"plain ROM halfword", 0x08000102, 2, false, false, false},
    {"plain ROM byte", 0x08000103, 1, false, false, false},
    {"plain ROM in wait state 2", 0x0C000100, 4, false, false, false},
    {"last halfword of the image", 0x080003FE, 2, false, false, false},
    {"halfword under a halfword override", 0x08000102, 2, true, false, true},
    {"byte under a halfword override", 0x08000101, 1, true, false, true},
    {"word under a halfword override", 0x08000100, 4, true, false, false},
    {"word under a word override", 0x08000100, 4, false, true, true},
    {"halfword under a word override", 0x08000102, 2, false, true, true},
    {"byte under a word override", 0x08000103, 1, false, true, true},
    {"GPIO port", 0x080000C4, 2, false, false, true},
    {"past the image", 0x08000400, 4, false, false, true},
    {"past the image in its upper mirror", 0x0D000100, 2, false, false, true},
    {"EWRAM", 0x02000010, 2, false, false, false},
    {"IWRAM", 0x03000011, 1, false, false, false},
    {"I/O", 0x04000006, 2, false, false, true},
    {"I/O store", 0x04000010, 2, false, false, true, true},
    // Video memory is plain memory to the CPU between device steps.
    {"palette", 0x05000000, 4, false, false, false},
    {"VRAM halfword", 0x06010002, 2, false, false, false},
    {"OAM byte", 0x07000001, 1, false, false, false},
    {"palette store", 0x05000010, 2, false, false, false, true},
    {"VRAM store", 0x06000000, 4, false, false, false, true},
    {"VRAM byte store", 0x06000003, 1, false, false, false, true},
    {"OAM store", 0x07000008, 4, false, false, false, true},
    // An observer of bus writes is host code that may read the clock.
    {"VRAM read with an observer", 0x06000000, 4, false, false, true, false, true},
    {"VRAM store with an observer", 0x06000000, 2, false, false, true, true, true},
    {"palette store with an observer", 0x05000000, 4, false, false, true, true, true},
};

TEST_F(ForceInterpBusTest, OnlyAccessesADeviceMayAnswerTickTheDeferredCyclesFirst) {
    std::vector<u8> image(0x400, 0x5A);
    bus_->rom = image.data();
    bus_->rom_size = image.size();
    for (const SettleCase& c : kSettleCases) {
        SCOPED_TRACE(c.what);
        g_rom_read16_override = c.override16 ? keep_halfword : nullptr;
        g_rom_read32_override = c.override32 ? keep_word : nullptr;
        i64 budget = 100;  // a run's budget, which an access that settles the clock ends
        korvane::DeferredTicks deferred{5, false, count_flush, &budget};
        ForceInterpBus pass(bus_.get(), &deferred);
        misstest::SwallowingObserver observer;
        bus_->observer = c.observed ? &observer : nullptr;
        g_flushes = 0;
        if (c.store) {
            if (c.width == 4) pass.write32(c.address & ~3u, 0x12345678u);
            if (c.width == 2) pass.write16(c.address & ~1u, 0x1234u);
            if (c.width == 1) pass.write8(c.address, 0x12u);
        } else {
            if (c.width == 4) pass.read32(c.address & ~3u);
            if (c.width == 2) pass.read16(c.address & ~1u);
            if (c.width == 1) pass.read8(c.address);
        }
        bus_->observer = nullptr;
        EXPECT_EQ(g_flushes, c.settles ? 1 : 0);
        EXPECT_EQ(deferred.device_access, c.settles);
        EXPECT_EQ(budget, c.settles ? 0 : 100);
    }
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
    bus_->rom = nullptr;
    bus_->rom_size = 0;
}

using misstest::SwallowingObserver;

using misstest::add_one;

// Work RAM through the pass-through bus, mirrors and misaligned addresses
// included: the bytes land where the machine bus puts them, the write counter
// of the page and the idle-loop epoch move on, and an observer or a read
// override still takes part.
TEST_F(ForceInterpBusTest, WorkRamAccessesKeepEveryEffectOfTheRuntimeFunctions) {
    struct Case {
        u32 address;  // as the CPU drives it
        u32 width;
        u32 lands;    // the aligned address in the first mirror
    };
    const Case cases[] = {{0x03000013, 4, 0x03000010}, {0x03FF8016, 2, 0x03000016}, {0x02040021, 1, 0x02000021},
                          {0x02FFFFFE, 2, 0x0203FFFE}, {0x03007FFC, 4, 0x03007FFC}};
    g_cpu.R[15] = 0x03000200;
    g_cpu.cpsr |= CPSR_T_BIT;
    ForceInterpBus pass(bus_.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const u32 page = gba::ram_write_page(c.lands);
        const u64 writes = bus_->ram_writes[page];
        const u64 epoch = g_idle_disturb_epoch;
        const u32 value = 0xA1B2C3D4u & (c.width == 4 ? ~0u : (1u << (8 * c.width)) - 1);
        if (c.width == 4) pass.write32(c.address, value);
        if (c.width == 2) pass.write16(c.address, static_cast<u16>(value));
        if (c.width == 1) pass.write8(c.address, static_cast<u8>(value));
        EXPECT_EQ(bus_->ram_writes[page], writes + 1);
        EXPECT_EQ(g_idle_disturb_epoch, epoch + 1);
        const u32 read_back = c.width == 4   ? pass.read32(c.address & ~3u)
                              : c.width == 2 ? pass.read16(c.address & ~1u)
                                             : pass.read8(c.address);
        EXPECT_EQ(read_back, value);
        EXPECT_EQ(c.width == 4 ? bus_->read32(c.lands) : c.width == 2 ? bus_->read16(c.lands) : bus_->read8(c.lands),
                  value);
        EXPECT_EQ(bus_->access_pc, 0x03000200u);
        EXPECT_TRUE(bus_->access_thumb);

        SwallowingObserver observer;
        bus_->observer = &observer;
        pass.write8(c.lands, 0xEE);
        bus_->observer = nullptr;
        EXPECT_EQ(observer.writes, 1u);
        EXPECT_EQ(bus_->read8(c.lands), static_cast<u8>(value)) << "the observer swallowed the write";

        g_runtime_bus_read_override = reinterpret_cast<void*>(add_one);
        EXPECT_EQ(pass.read8(c.lands), static_cast<u8>(value) + 1u);
        g_runtime_bus_read_override = nullptr;
    }
}

// Whether a store writes into the two instructions fetched after it, as the
// pass-through bus answers it (a quick answer for bytes far apart first,
// which never calls a store that touches them apart):
// the prefetched pair's own answer, for stores at every distance from the
// pair, into mirrors of its region and into other regions, from code in
// each writable region and at a region's end.
TEST(ForceInterpBusCodeStores, TouchIsThePrefetchedPairsAnswer) {
    ForceInterpBus pass(nullptr);
    const u32 pcs[] = {0x02000100, 0x0203FFF8, 0x02FFFFFC, 0x03000400, 0x03007FFA, 0x03FFFFFC,
                       0x05000020, 0x06000000, 0x0601FFFC, 0x07000300, 0x070003FC};
    const u32 mirrors[] = {0, 0x400, 0x8000, 0x20000, 0x40000, 0x01000000, 0xFE000000};
    u32 touched = 0;
    for (const u32 pc : pcs) {
        for (const bool thumb : {false, true}) {
            for (const u32 mirror : mirrors) {
                for (u32 size : {1u, 2u, 4u, 12u, 64u}) {
                    for (i32 offset = -80; offset <= 80; ++offset) {
                        const u32 begin = pc + mirror + static_cast<u32>(offset);
                        armv4t::Instr in;
                        in.pc = pc;
                        in.thumb = thumb;
                        const bool expected = korvane::prefetched_pair_touched(pc, thumb, begin, size);
                        ASSERT_EQ(pass.code_store_touches(in, begin, size), expected)
                            << std::hex << "pc 0x" << pc << (thumb ? " Thumb" : " ARM") << " store 0x" << begin
                            << " size " << std::dec << size;
                        if (expected) {
                            ASSERT_FALSE(ForceInterpBus::code_store_apart(in, begin, size))
                                << std::hex << "pc 0x" << pc << " store 0x" << begin << ": apart, yet it touches";
                        }
                        touched += expected ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(touched, 0u) << "some stores write into the pair";
}

}  // namespace
