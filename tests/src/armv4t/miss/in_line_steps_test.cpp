// The steps chosen at decode time for the runtime's register file and the
// pass-through bus, and Interpreter::step on them, with their in-line
// transfers (work RAM, plain cartridge loads), multiply and branch steps
// switched on and off: every case ends in the same registers, memory, cycles, write
// counters, idle-loop epoch, access context and prefetch state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/core/gba_waitstates.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/interpreter_step.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/armv4t/miss/register_file_bridge.h"
#include "tests/src/armv4t/miss/guest_fixture.h"

namespace {

using Handler = armv4t::interp::StepHandler<ArmCpuState, ForceInterpBus>;

struct StepOutcome {
    int status = 0;
    unsigned cycles = 0;
    ArmCpuState cpu{};
    std::vector<u8> ewram, iwram;
    std::vector<u64> ram_writes;
    u64 epoch = 0;
    u32 access_pc = 0;
    bool bios_readable = false;
    bool access_thumb = false;
    u32 prefetch_head = 0;
};

std::string difference(const StepOutcome& a, const StepOutcome& b) {
    if (a.status != b.status) return "status";
    if (a.cycles != b.cycles) return "cycles " + std::to_string(a.cycles) + " vs " + std::to_string(b.cycles);
    for (u32 i = 0; i < 16; ++i) {
        if (a.cpu.R[i] != b.cpu.R[i]) return "r" + std::to_string(i);
    }
    if (std::memcmp(&a.cpu, &b.cpu, sizeof(ArmCpuState)) != 0) return "psr or banks";
    if (a.ewram != b.ewram || a.iwram != b.iwram) return "work RAM";
    if (a.ram_writes != b.ram_writes) return "write counters";
    if (a.epoch != b.epoch) return "idle-loop epoch";
    if (a.access_pc != b.access_pc || a.bios_readable != b.bios_readable || a.access_thumb != b.access_thumb)
        return "access context";
    if (a.prefetch_head != b.prefetch_head) return "prefetch head";
    return "";
}

struct StepCase {
    const char* text;
    bool thumb;
    u32 raw;
    u32 base;      // r1 (the base register of every transfer below)
    u32 offset;    // r2
    u16 waitcnt;   // bit 14: the prefetch buffer
    u32 pc;        // in the cartridge or in IWRAM
};

constexpr u16 kPrefetch = 0x4317;
constexpr u16 kNoPrefetch = 0x0317;
constexpr u32 kRom = 0x08000100;
constexpr u32 kIwramPc = 0x03000100;

// Each width and direction in EWRAM, IWRAM and their mirrors, misaligned
// words and halfwords, every addressing (pre- and post-indexed, the offset
// added and subtracted, written back), write-back into the base, and the
// accesses the in-line path leaves to the general one (I/O, the cartridge,
// r15 as base); from the cartridge with and without prefetch, and from IWRAM.
constexpr StepCase kCases[] = {
    {"ldr r0, [r1, #4]", false, 0xE5910004, 0x03000010, 0, kPrefetch, kRom},
    {"ldr r0, [r1, #4] misaligned", false, 0xE5910004, 0x03000013, 0, kPrefetch, kRom},
    {"ldr r0, [r1, #4] no prefetch", false, 0xE5910004, 0x02000010, 0, kNoPrefetch, kRom},
    {"ldr r0, [r1, #4] from IWRAM", false, 0xE5910004, 0x02000010, 0, kPrefetch, kIwramPc},
    {"str r0, [r1, -r2, lsl #2]!", false, 0xE7210102, 0x02000040, 3, kPrefetch, kRom},
    {"str r0, [r1] misaligned, EWRAM mirror", false, 0xE5810000, 0x02FC0013, 0, kPrefetch, kRom},
    {"str r1, [r1], #4 (its own base)", false, 0xE4811004, 0x03007F00, 0, kNoPrefetch, kRom},
    {"ldr r1, [r1, #4]! (into its own base)", false, 0xE5B11004, 0x03000020, 0, kPrefetch, kRom},
    {"ldrb r0, [r1], #1", false, 0xE4D10001, 0x03000011, 0, kPrefetch, kRom},
    {"strb r0, [r1, r2, lsl #1]", false, 0xE7C10082, 0x03FF8001, 5, kPrefetch, kRom},
    {"ldrh r0, [r1, #2]", false, 0xE1D100B2, 0x02000010, 0, kPrefetch, kRom},
    {"ldrh r0, [r1, #3] odd", false, 0xE1D100B3, 0x02000010, 0, kPrefetch, kRom},
    {"strh r0, [r1, -r2] odd", false, 0xE10100B2, 0x03000021, 0, kPrefetch, kRom},
    {"ldrsb r0, [r1, r2]!", false, 0xE1B100D2, 0x03000030, 1, kPrefetch, kRom},
    {"ldrsh r0, [r1], #-3", false, 0xE05100F3, 0x03000032, 0, kPrefetch, kRom},
    {"ldr r0, [r1, #-4]! (pre-indexed, subtracted, written back)", false, 0xE5310004, 0x03000024, 0, kPrefetch,
     kIwramPc},
    {"str r0, [r1], #-4 (post-indexed, subtracted)", false, 0xE4010004, 0x02000024, 0, kPrefetch, kIwramPc},
    {"ldrt r0, [r1], #4 (post-indexed with the W bit)", false, 0xE4B10004, 0x03000024, 0, kPrefetch, kRom},
    {"ldrb r0, [r1, -r2] (pre-indexed, subtracted)", false, 0xE7510002, 0x03000024, 3, kPrefetch, kRom},
    {"ldrsh r0, [r1], #-3 odd", false, 0xE05100F3, 0x03000033, 0, kPrefetch, kRom},
    {"ldrne r0, [r1] (condition)", false, 0x15910000, 0x03000010, 0, kPrefetch, kRom},
    {"ldr r0, [r1] from I/O", false, 0xE5910000, 0x04000004, 0, kPrefetch, kRom},
    {"str r0, [r1] to palette", false, 0xE5810000, 0x05000000, 0, kPrefetch, kRom},
    {"ldr r0, [r1] from the cartridge", false, 0xE5910000, 0x08000200, 0, kPrefetch, kRom},
    {"ldr r0, [r1, #2] from the cartridge, misaligned", false, 0xE5910002, 0x0A000201, 0, kNoPrefetch, kRom},
    {"ldrh r0, [r1, #1] from the cartridge, odd", false, 0xE1D100B1, 0x0C000210, 0, kPrefetch, kIwramPc},
    {"ldrsb r0, [r1, r2]! from the cartridge", false, 0xE1B100D2, 0x0D0003F0, 0xF, kPrefetch, kRom},
    {"ldrb r0, [r1] past the image", false, 0xE5D10000, 0x08000400, 0, kPrefetch, kRom},
    {"ldr r0, [r1] across the image's end", false, 0xE5910000, 0x080003FE, 0, kPrefetch, kRom},
    {"ldrh r0, [r1] at the GPIO port", false, 0xE1D100B0, 0x080000C4, 0, kPrefetch, kRom},
    {"ldr r0, [pc, #8]", false, 0xE59F0008, 0, 0, kPrefetch, kIwramPc},
    {"ldr r0, [pc, #-4] from the cartridge", false, 0xE51F0004, 0, 0, kPrefetch, kRom},
    {"ldr r0, [pc, r2, lsl #2]", false, 0xE79F0102, 0, 3, kPrefetch, kRom},
    {"ldr r0, [pc, #4]!", false, 0xE5BF0004, 0, 0, kPrefetch, kRom},
    {"ldr r0, [r1] run from past the cartridge", false, 0xE5910000, 0x03000010, 0, kPrefetch, 0x10000100},
    {"add r0, r1, #1 run from past the cartridge", false, 0xE2810001, 0, 0, kPrefetch, 0x10000100},
    {"ldr r0, [r1, r2]", true, 0x5888, 0x03000010, 8, kPrefetch, kRom + 2},
    {"strb r0, [r1, r2]", true, 0x5488, 0x02000011, 1, kPrefetch, kRom + 2},
    {"ldrsh r0, [r1, r2]", true, 0x5E88, 0x03000011, 0, kNoPrefetch, kRom + 2},
    {"str r0, [r1, #4]", true, 0x6048, 0x03000010, 0, kPrefetch, kIwramPc + 2},
    {"ldr r0, [pc, #4]", true, 0x4801, 0, 0, kPrefetch, kIwramPc + 2},
    {"ldr r0, [pc, #4] from the cartridge", true, 0x4801, 0, 0, kNoPrefetch, kRom + 2},
    {"ldrh r0, [r1, #2] from the cartridge", true, 0x8848, 0x08000300, 0, kPrefetch, kRom + 2},
    {"b .+0x108", false, 0xEA000040, 0, 0, kPrefetch, kRom},
    {"bl into IWRAM", false, 0xEBFFFFFE, 0, 0, kNoPrefetch, kIwramPc},
    {"bne (Thumb)", true, 0xD1FC, 0, 0, kPrefetch, kRom + 2},
    {"mul r0, r1, r2", false, 0xE0000291, 0xFFFFFF80, 0x00012345, kPrefetch, kRom},
    {"mla r0, r1, r2, r3", false, 0xE0203291, 0x7, 0xFF000000, kPrefetch, kRom},
    {"umull r0, r3, r1, r2", false, 0xE0830291, 0xFFFFFFFF, 0x00FFFFFF, kNoPrefetch, kRom},
    {"smlals r0, r3, r1, r2", false, 0xE0F30291, 0x80000000, 0xFFFF8000, kPrefetch, kRom},
    {"mulne r0, r1, r2 (condition)", false, 0x10000291, 3, 4, kPrefetch, kIwramPc},
    {"muls r0, r1 (Thumb)", true, 0x4348, 0x1234, 0xFFFFFFFF, kPrefetch, kRom + 2},
};

class InLineStepTest : public misstest::GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        for (u32 i = 0; i < sizeof rom_; ++i) rom_[i] = static_cast<u8>(i * 29 + 5);
        bus_->rom = rom_;
        bus_->rom_size = sizeof rom_;
    }

    void TearDown() override {
        armv4t::interp::set_in_line_steps(true);
        g_runtime_bus_read_override = nullptr;
        g_rom_read16_override = nullptr;
        bus_->observer = nullptr;
        bus_->rom = nullptr;
        bus_->rom_size = 0;
        GuestFixture::TearDown();
    }

    // Through the step chosen at decode time, or through Interpreter::step.
    StepOutcome run(const StepCase& c, bool in_line, bool timed, bool chosen) {
        armv4t::interp::set_in_line_steps(in_line);
        const armv4t::Instr in = c.thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(c.raw), c.pc)
                                         : armv4t::ArmDecoder::decode(c.raw, c.pc);
        const Handler step = chosen ? armv4t::interp::step_handler<ArmCpuState, ForceInterpBus>(in)
                                    : &armv4t::Interpreter::step<ArmCpuState, ForceInterpBus>;
        for (u32 i = 0; i < gba::GbaBus::kEwramSize; ++i) bus_->ewram[i] = static_cast<u8>(i * 7 + 3);
        for (u32 i = 0; i < gba::GbaBus::kIwramSize; ++i) bus_->iwram[i] = static_cast<u8>(i * 13 + 1);
        std::memset(bus_->ram_writes, 0, sizeof bus_->ram_writes);
        gba::waits_apply_waitcnt(*bus_->waits, c.waitcnt);
        bus_->waits->prefetch_head = c.pc + 6;
        bus_->access_pc = 0;
        g_idle_disturb_epoch = 0;
        std::memset(&g_cpu, 0, sizeof g_cpu);
        for (u32 i = 0; i < 15; ++i) g_cpu.R[i] = 0x11111111u * i;
        g_cpu.R[1] = c.base;
        g_cpu.R[2] = c.offset;
        g_cpu.R[15] = c.pc;
        g_cpu.cpsr = misstest::kModeSystem | 0x60000000u | (c.thumb ? CPSR_T_BIT : 0);

        StepOutcome o;
        ForceInterpBus pass(bus_.get());
        o.status = step(g_cpu, pass, in, timed ? &o.cycles : nullptr);
        o.cpu = g_cpu;
        o.ewram.assign(bus_->ewram, bus_->ewram + gba::GbaBus::kEwramSize);
        o.iwram.assign(bus_->iwram, bus_->iwram + gba::GbaBus::kIwramSize);
        o.ram_writes.assign(std::begin(bus_->ram_writes), std::end(bus_->ram_writes));
        o.epoch = g_idle_disturb_epoch;
        o.access_pc = bus_->access_pc;
        o.bios_readable = bus_->bios_readable;
        o.access_thumb = bus_->access_thumb;
        o.prefetch_head = bus_->waits->prefetch_head;
        return o;
    }

    u8 rom_[0x400];
};

using misstest::add_one;

int rom_add_one(u32, u16 value, u16* replacement) {
    *replacement = static_cast<u16>(value + 1);
    return 1;
}

using misstest::SwallowingObserver;

TEST_F(InLineStepTest, SwitchedOnAndOffGiveTheSameResults) {
    SwallowingObserver observer;
    for (const StepCase& c : kCases) {
        SCOPED_TRACE(c.text);
        for (const bool timed : {true, false}) {
            // Plain, then with read overrides and an observer, which the
            // in-line path leaves to the general one.
            for (const bool hooked : {false, true}) {
                for (const bool chosen : {true, false}) {
                    g_runtime_bus_read_override = hooked ? reinterpret_cast<void*>(add_one) : nullptr;
                    g_rom_read16_override = hooked ? rom_add_one : nullptr;
                    bus_->observer = hooked ? &observer : nullptr;
                    const StepOutcome on = run(c, true, timed, chosen);
                    const StepOutcome off = run(c, false, timed, chosen);
                    EXPECT_EQ(difference(on, off), "")
                        << (timed ? "timed" : "untimed") << (hooked ? ", hooked" : "")
                        << (chosen ? ", chosen step" : ", Interpreter::step");
                }
            }
        }
    }
}

TEST_F(InLineStepTest, TransfersMultipliesAndBranchesGetStepsOfTheirOwnOnlyWhileSwitchedOn) {
    for (const StepCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const armv4t::Instr in = c.thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(c.raw), c.pc)
                                         : armv4t::ArmDecoder::decode(c.raw, c.pc);
        armv4t::interp::set_in_line_steps(true);
        const Handler on = armv4t::interp::step_handler<ArmCpuState, ForceInterpBus>(in);
        armv4t::interp::set_in_line_steps(false);
        const Handler off = armv4t::interp::step_handler<ArmCpuState, ForceInterpBus>(in);
        // r15 written back, or code past the cartridge: the general step.
        EXPECT_EQ(on != off, c.raw != 0xE5BF0004 && c.pc < 0x10000000);
        if (c.pc >= 0x10000000) {
            EXPECT_EQ(on, (armv4t::interp::step_handler<ArmCpuState, ForceInterpBus>(in.op)));
        }
    }
}

}  // namespace
