// Runs of forced steps over small programs in IWRAM, with the calm steps'
// step functions on and off and one step per call: the same steps, the same
// clock before each run's last step, and the same machine afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "tests/src/armv4t/miss/guest_fixture.h"

namespace {

using namespace misstest;

using misstest::kCode;

struct Program {
    const char* name;
    std::vector<std::pair<u32, u32>> arm;   // (address, word)
    std::vector<std::pair<u32, u16>> thumb;  // (address, halfword)
    u32 break_pc;                            // 0: none
    u64 steps;                               // steps to run in all
    bool stays_in_work_ram;                  // so that calm steps run on
};

// A counting loop that calls into Thumb code and back, storing and loading
// in IWRAM; it ends in a branch to itself.
const Program kInterworking{"interworking",
                            {{0x100, 0xE3A03028},   // mov r3, #40
                             {0x104, 0xE3A01403},   // mov r1, #0x03000000
                             {0x108, 0xE2811A02},   // add r1, r1, #0x2000
                             {0x10C, 0xE2800001},   // loop: add r0, r0, #1
                             {0x110, 0xE5810000},   // str r0, [r1]
                             {0x114, 0xE5912000},   // ldr r2, [r1]
                             {0x118, 0xE28F4011},   // add r4, pc, #0x11 (0x131: Thumb)
                             {0x11C, 0xE28F5018},   // add r5, pc, #0x18 (0x13C: ARM)
                             {0x120, 0xE12FFF14},   // bx r4
                             {0x13C, 0xE2533001},   // subs r3, r3, #1
                             {0x140, 0x1AFFFFF1},   // bne loop
                             {0x144, 0xEAFFFFFE}},  // b .
                            {{0x130, 0x3001},       // adds r0, #1
                             {0x132, 0x3001},       // adds r0, #1
                             {0x134, 0x4728}},      // bx r5
                            0,
                            900,
                            true};

// Each pass rewrites the instruction right after its store, alternating
// between adding 2 and adding 1.
const Program kRewritesNext{"rewrites_the_next_instruction",
                            {{0x100, 0xE3A03050},   // mov r3, #80
                             {0x104, 0xE59F6034},   // ldr r6, [pc, #0x34] (the word at 0x140)
                             {0x108, 0xE28F7000},   // add r7, pc, #0 (0x110)
                             {0x10C, 0xE5876000},   // loop: str r6, [r7]
                             {0x110, 0xE2800001},   // add r0, r0, #1 (rewritten)
                             {0x114, 0xE2266003},   // eor r6, r6, #3
                             {0x118, 0xE2533001},   // subs r3, r3, #1
                             {0x11C, 0x1AFFFFFA},   // bne loop
                             {0x120, 0xEAFFFFFE},   // b .
                             {0x140, 0xE2800002}},  // add r0, r0, #2
                            {},
                            0,
                            600,
                            true};

// Each pass rewrites the instruction right after its store in turn to five
// versions (adding 1 to 5), more than the slots kept for one address.
const Program kRewritesInTurn{"rewrites_in_turn_to_five_versions",
                              {{0x100, 0xE3A0305A},   // mov r3, #90
                               {0x104, 0xE59F6034},   // ldr r6, [pc, #0x34] (the word at 0x140)
                               {0x108, 0xE28F7004},   // add r7, pc, #4 (0x114)
                               {0x10C, 0xE59F8030},   // ldr r8, [pc, #0x30] (the word at 0x144)
                               {0x110, 0xE5876000},   // loop: str r6, [r7]
                               {0x114, 0xE2800001},   // add r0, r0, #1 (rewritten)
                               {0x118, 0xE2866001},   // add r6, r6, #1
                               {0x11C, 0xE1560008},   // cmp r6, r8
                               {0x120, 0xA2466005},   // subge r6, r6, #5
                               {0x124, 0xE2533001},   // subs r3, r3, #1
                               {0x128, 0x1AFFFFF8},   // bne loop
                               {0x12C, 0xEAFFFFFE},   // b .
                               {0x140, 0xE2800001},   // add r0, r0, #1
                               {0x144, 0xE2800006}},  // add r0, r0, #6 (one past the last version)
                              {},
                              0,
                              700,
                              true};

// Stores a word at a time over the bytes 1 KiB past the instructions
// fetched after its store: the same bytes modulo 1 KiB, other bytes of IWRAM.
const Program kStoresNearItsCode{"stores_1k_past_its_code",
                                 {{0x100, 0xE3A03018},   // mov r3, #24
                                  {0x104, 0xE3A07403},   // mov r7, #0x03000000
                                  {0x108, 0xE2877C05},   // add r7, r7, #0x500
                                  {0x10C, 0xE2477010},   // sub r7, r7, #0x10
                                  {0x110, 0xE4870004},   // loop: str r0, [r7], #4
                                  {0x114, 0xE2800001},   // add r0, r0, #1
                                  {0x118, 0xE2533001},   // subs r3, r3, #1
                                  {0x11C, 0x1AFFFFFB},   // bne loop
                                  {0x120, 0xEAFFFFFE}},  // b .
                                 {},
                                 0,
                                 300,
                                 true};

// Reads VCOUNT (a device access), then jumps into the BIOS region.
const Program kDeviceThenBios{"device_read_then_bios",
                              {{0x100, 0xE3A01301},   // mov r1, #0x04000000
                               {0x104, 0xE5912006},   // ldr r2, [r1, #6]
                               {0x108, 0xE2800001},   // add r0, r0, #1
                               {0x10C, 0xE3A04C01},   // mov r4, #0x100
                               {0x110, 0xE12FFF14}},  // bx r4
                              {},
                              0,
                              400,
                              false};

// The same, ending right after the branch into the BIOS.
const Program kEntersBios{"enters_the_bios", kDeviceThenBios.arm, {}, 0, 5, false};

// The interworking loop with a break address inside it: every run stops
// there.
const Program kBreak{"break_address",
                     kInterworking.arm,
                     kInterworking.thumb,
                     kCode + 0x3C,
                     300,
                     true};

enum class Mode { kStepFunctions, kWithoutStepFunctions, kOneStepPerCall };

struct Outcome {
    std::vector<std::pair<u64, u64>> runs;  // (steps, clock before the last) of each call
    ArmCpuState cpu{};
    u64 cycles = 0;
    u64 pending = 0;
    i64 budget = 0;
    u64 interpreted = 0;
    bool bios_readable = false;
    std::vector<u8> iwram;
};

class ForcedRuns : public GuestFixture, public ::testing::WithParamInterface<Program> {
protected:
    void TearDown() override {
        korvane::set_forced_fast_paths({});
        g_runtime_break_pc.store(0);
        korvane::set_active_ppu(nullptr);
        GuestFixture::TearDown();
    }

    Outcome run(Mode mode) {
        GuestFixture::SetUp();
        ppu_ = std::make_unique<gba::GbaPpu>();
        korvane::set_active_ppu(ppu_.get());
        korvane::set_forced_fast_paths({mode != Mode::kWithoutStepFunctions});
        const Program& p = GetParam();
        for (const auto& [offset, word] : p.arm) put32(0x03000000 + offset, word);
        for (const auto& [offset, half] : p.thumb) put16(0x03000000 + offset, half);
        g_runtime_break_pc.store(p.break_pc);
        g_cpu.R[15] = kCode;

        Outcome out;
        for (u64 done = 0; done < p.steps;) {
            if (mode == Mode::kOneStepPerCall) {
                runtime_force_interp_step();
                ++done;
                continue;
            }
            u64 before = 0;
            const u64 n = runtime_force_interp_run(p.steps - done, &before);
            out.runs.emplace_back(n, before);
            done += n;
        }
        out.cpu = g_cpu;
        out.cycles = g_runtime_cycles;
        out.pending = g_pending_cycles;
        out.budget = g_event_budget;
        out.interpreted = g_interp_insns;
        out.bios_readable = bus_->bios_readable;
        out.iwram.assign(bus_->iwram, bus_->iwram + sizeof(bus_->iwram));
        return out;
    }

    std::unique_ptr<gba::GbaPpu> ppu_;
};

void expect_same_machine(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu), 0) << "r0=" << a.cpu.R[0] << "/" << b.cpu.R[0]
                                                             << " pc=" << a.cpu.R[15] << "/" << b.cpu.R[15];
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.pending, b.pending);
    EXPECT_EQ(a.budget, b.budget);
    EXPECT_EQ(a.interpreted, b.interpreted);
    EXPECT_EQ(a.bios_readable, b.bios_readable);
    EXPECT_TRUE(a.iwram == b.iwram);
}

TEST_P(ForcedRuns, EndAlikeWithAndWithoutStepFunctions) {
    const Outcome fast = run(Mode::kStepFunctions);
    const Outcome plain = run(Mode::kWithoutStepFunctions);
    const Outcome single = run(Mode::kOneStepPerCall);
    EXPECT_EQ(fast.runs, plain.runs);
    expect_same_machine(fast, plain);
    expect_same_machine(fast, single);
    u64 longest = 0;
    for (const auto& [steps, before] : fast.runs) longest = std::max(longest, steps);
    if (GetParam().break_pc == 0) {
        EXPECT_EQ(fast.interpreted, GetParam().steps);
        if (GetParam().stays_in_work_ram) {
            EXPECT_GT(longest, 8u) << "calm steps run on";
        }
    } else {
        EXPECT_EQ(fast.cpu.R[15], GetParam().break_pc) << "the break address is never passed";
        EXPECT_LT(fast.interpreted, GetParam().steps);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ForcedRuns,
                         ::testing::Values(kInterworking, kRewritesNext, kRewritesInTurn, kStoresNearItsCode,
                                           kDeviceThenBios, kEntersBios, kBreak),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
