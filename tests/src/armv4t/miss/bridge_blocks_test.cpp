// Calm bridge runs through pre-decoded blocks: a caller's budget, code
// rewritten inside the running block and the stop where translated code
// begins come out as on the instruction-by-instruction path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/platform/process.h"
#include "src/runtime/overlay/overlay_service.h"
#include "tests/src/armv4t/miss/guest_fixture.h"

namespace {

using namespace misstest;

using misstest::kCode;
constexpr u32 kReturn = 0x03000200;
constexpr u32 kRomCode = 0x08000100;

void translated_stub() {}

// Which of the block loop's shortcuts are on.
struct BlockPaths {
    const char* name;
    bool blocks;
    bool trusted_words;
    bool kept_answers;
    bool unwatched_sequence;
    bool calm_branches;
    bool stores_in_span;
    bool loops_in_span;
    bool cartridge_words_by_run;
    bool rewritten_redecoded;
    bool constant_round_cycles;
    bool block_versions;
};

class BridgeBlocks : public GuestFixture, public ::testing::WithParamInterface<BlockPaths> {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Ticks wait (and runs turn calm) only on a machine with its picture processor.
        korvane::set_active_ppu(&ppu_);
        korvane::InterpFastPaths paths;
        paths.block_cache = GetParam().blocks;
        paths.trusted_words = GetParam().trusted_words;
        paths.kept_answers = GetParam().kept_answers;
        paths.unwatched_sequence = GetParam().unwatched_sequence;
        paths.calm_branches = GetParam().calm_branches;
        paths.stores_in_span = GetParam().stores_in_span;
        paths.loops_in_span = GetParam().loops_in_span;
        paths.cartridge_words_by_run = GetParam().cartridge_words_by_run;
        paths.rewritten_blocks_redecoded = GetParam().rewritten_redecoded;
        paths.constant_round_cycles = GetParam().constant_round_cycles;
        paths.block_versions = GetParam().block_versions;
        korvane::set_interp_fast_paths(paths);
        g_cpu.R[14] = kReturn;
    }
    void TearDown() override {
        korvane::OverlayService& overlays = korvane::overlay_service();
        overlays.healed.clear();
        overlays.active = false;
        bus_->rom = nullptr;
        bus_->rom_size = 0;
        korvane::set_interp_fast_paths({});
        korvane::set_active_ppu(nullptr);
        GuestFixture::TearDown();
    }

    // ARM code at kRomCode in a cartridge image of 1 KiB.
    void put_rom_arm(const std::vector<u32>& words) {
        rom_.assign(0x400, 0);
        u32 at = kRomCode & 0x1FFFFFF;
        for (const u32 w : words) {
            std::memcpy(&rom_[at], &w, 4);
            at += 4;
        }
        bus_->rom = rom_.data();
        bus_->rom_size = rom_.size();
    }

    void translated_at(u32 pc) {
        rows_ = {{pc, 0, 0, 0, translated_stub}};
        program_ = NativeProgram{rows_.data(), 1, nullptr, 0, nullptr, 0};
        runtime_select_native_program(&program_);
    }

    gba::GbaPpu ppu_;
    std::vector<u8> rom_;
    std::vector<DispatchEntry> rows_;
    NativeProgram program_{};
};

TEST_P(BridgeBlocks, ACallerGivenBudgetEndsAfterTheSameInstruction) {
    put_arm(kCode, {arm::add_imm(0, 0, 1), arm::add_imm(1, 1, 1), arm::add_imm(2, 2, 1), arm::branch(kCode + 12, kCode)});

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 25), 0);

    // 26 instructions: six turns of the loop, then two more.
    EXPECT_EQ(g_cpu.R[0], 7u);
    EXPECT_EQ(g_cpu.R[1], 7u);
    EXPECT_EQ(g_cpu.R[2], 6u);
    EXPECT_EQ(g_cpu.R[15], kCode + 8);
}

TEST_P(BridgeBlocks, ACallerGivenBudgetEndsAThumbLoopAfterTheSameInstruction) {
    // adds r0, #1; adds r1, #1; adds r2, #1; b (to the first).
    put_thumb(kCode, {0x3001, 0x3101, 0x3201, 0xE7FB});

    EXPECT_EQ(runtime_bridge_interpret(kCode, 1, 0, 25), 0);

    EXPECT_EQ(g_cpu.R[0], 7u);
    EXPECT_EQ(g_cpu.R[1], 7u);
    EXPECT_EQ(g_cpu.R[2], 6u);
    EXPECT_EQ(g_cpu.R[15], kCode + 4);
}

// A long multiply whose low half goes to r15 (a result the hardware leaves
// unpredictable) in the middle of straight-line code: the run goes on where
// the multiply put r15, and nothing after it in sequence runs.
TEST_P(BridgeBlocks, AMultiplyWritingR15EndsTheSequenceThere) {
    put_arm(kCode, {0xE3A02403u,  // mov r2, #0x03000000
                    0xE2822C02u,  // add r2, r2, #0x200: the return address
                    arm::mov_imm(3, 1),
                    0xE081F293u,  // umull r15, r1, r3, r2
                    arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::kBxLr});
    g_cpu.R[0] = 0;

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 4), 0);

    EXPECT_EQ(g_cpu.R[0], 0u) << "nothing after the multiply ran";
    EXPECT_EQ(g_cpu.R[1], 0u);
    EXPECT_EQ(g_cpu.R[15], kReturn + 8) << "r15 as the multiply left it";
}

TEST_P(BridgeBlocks, AStoreIntoTheRunningBlockTakesEffectThere) {
    put_arm(kCode, {0xE3A02403u,  // mov r2, #0x03000000
                    0xE2822C01u,  // add r2, r2, #0x100
                    0xE5923040u,  // ldr r3, [r2, #0x40]
                    0xE5823018u,  // str r3, [r2, #0x18]: rewrites the instruction below
                    arm::add_imm(0, 0, 1), arm::kNop,
                    arm::mov_imm(1, 1),  // becomes mov r1, #9
                    arm::kBxLr});
    put32(kCode + 0x40, arm::mov_imm(1, 9));

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

    EXPECT_EQ(g_cpu.R[0], 1u);
    EXPECT_EQ(g_cpu.R[1], 9u) << "the rewritten instruction ran";
    EXPECT_EQ(g_cpu.R[15], kReturn);
}

// A store rewriting an instruction further down its own block, near it or
// past a long straight run: the new instruction runs, unless the CPU had
// fetched it already (pc + 8, with no instruction between).
TEST_P(BridgeBlocks, AStoreRewritesAnInstructionAnywhereDownTheRunningBlock) {
    struct Case {
        u32 gap;
        u32 r1;
    } const cases[] = {{0, 1}, {1, 9}, {12, 9}, {24, 9}};
    for (const auto& [gap, r1] : cases) {
        SCOPED_TRACE(gap);
        const u32 target = 4 * (5 + gap);  // the offset of mov r1, #1
        std::vector<u32> code = {0xE3A02403u,            // mov r2, #0x03000000
                                 0xE2822C01u,            // add r2, r2, #0x100
                                 0xE59230C0u,            // ldr r3, [r2, #0xC0]
                                 0xE5823000u | target,   // str r3, [r2, #target]
                                 arm::add_imm(0, 0, 1)};
        code.insert(code.end(), gap, arm::kNop);
        code.push_back(arm::mov_imm(1, 1));  // becomes mov r1, #9
        code.push_back(arm::kBxLr);
        for (u32 i = 0; i < code.size(); ++i) put32(kCode + 4 * i, code[i]);
        put32(kCode + 0xC0, arm::mov_imm(1, 9));
        g_cpu.R[0] = 0;
        g_cpu.R[14] = kReturn;

        EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

        EXPECT_EQ(g_cpu.R[0], 1u);
        EXPECT_EQ(g_cpu.R[1], r1) << "9: the rewritten instruction ran";
        EXPECT_EQ(g_cpu.R[15], kReturn);
    }
}

// The same cartridge code run three times: the stop follows the translated
// program of each run, although the blocks were decoded by the first.
TEST_P(BridgeBlocks, ARunInSequenceStopsWhereTranslatedCodeBeginsForTheProgramOfThatRun) {
    put_rom_arm({arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1),
                 arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::kBxLr});
    struct Step {
        u32 entry;  // translated code there; 0 none
        u32 r0;
        u32 pc;
    };
    const Step steps[] = {{kRomCode + 16, 4, kRomCode + 16}, {0, 6, kReturn}, {kRomCode + 8, 2, kRomCode + 8}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.entry);
        if (step.entry != 0) {
            translated_at(step.entry);
        } else {
            runtime_select_native_program(nullptr);
        }
        g_cpu.R[0] = 0;
        g_cpu.R[14] = kReturn;

        EXPECT_EQ(runtime_bridge_interpret(kRomCode, 0, 0, 0), 1);

        EXPECT_EQ(g_cpu.R[0], step.r0);
        EXPECT_EQ(g_cpu.R[15], step.pc);
    }
}

// Code rewritten by a store the block itself makes, into an instruction it
// already ran: the next pass through the loop runs the new instruction.
// With a caller's budget and without one (a loop to its own start may go
// round inside its span of steps then).
TEST_P(BridgeBlocks, AStoreIntoAnInstructionAlreadyRunTakesEffectOnTheNextPass) {
    for (const u64 budget : {100u, 0u}) {
        SCOPED_TRACE(budget);
        put_arm(kCode, {0xE3A02403u,             // mov r2, #0x03000000
                        0xE2822C01u,             // add r2, r2, #0x100
                        0xE5923040u,             // ldr r3, [r2, #0x40]
                        arm::add_imm(0, 0, 1),   // loop: becomes mov r1, #9
                        0xE582300Cu,             // str r3, [r2, #0x0C]: rewrites the loop's first instruction
                        0xE3510009u,             // cmp r1, #9
                        0x1AFFFFFBu,             // bne loop
                        arm::kBxLr});
        put32(kCode + 0x40, arm::mov_imm(1, 9));
        g_cpu.R[0] = 0;
        g_cpu.R[1] = 0;
        g_cpu.R[14] = kReturn;

        EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, budget), 1) << "the loop ends";

        EXPECT_EQ(g_cpu.R[0], 1u);
        EXPECT_EQ(g_cpu.R[1], 9u);
        EXPECT_EQ(g_cpu.R[15], kReturn);
    }
}

// A loop to its own start, in ARM and Thumb state, in work RAM and in the
// cartridge, run for more rounds than the run keeps records of and across
// the devices' events: it ends where its last round falls through, with
// every instruction and every cycle counted as the general loop counts them.
TEST_P(BridgeBlocks, ALoopToItsOwnStartCountsEveryInstructionAndCycleOfEveryRound) {
    constexpr u32 kRounds = 400;
    // loop: add r0, #1; add r1, r1, r0; cmp r0, r2; bne loop; bx lr.
    const std::vector<u32> arm_code = {arm::add_imm(0, 0, 1), 0xE0811000u, 0xE1500002u, 0x1AFFFFFBu, arm::kBxLr};
    // The same in Thumb, two halfwords a word: adds r0, #1; adds r1, r1, r0;
    // cmp r0, r2; bne loop; bx lr.
    const std::vector<u32> thumb_code = {0x18093001u, 0xD1FB4290u, 0x00004770u};
    struct Outcome {
        u32 r0, r1, pc;
        u64 interpreted, cycles;
    };
    const auto run = [&](bool in_thumb, u32 base) {
        g_cpu.R[0] = 0;
        g_cpu.R[1] = 0;
        g_cpu.R[2] = kRounds;
        g_cpu.R[14] = kReturn;
        const u64 interpreted_before = g_interp_insns;
        const u64 cycles_before = g_runtime_cycles;
        EXPECT_EQ(runtime_bridge_interpret(base, in_thumb ? 1 : 0, 0, 0), 1);
        return Outcome{g_cpu.R[0], g_cpu.R[1], g_cpu.R[15], g_interp_insns - interpreted_before,
                       g_runtime_cycles - cycles_before};
    };
    for (const bool in_thumb : {false, true}) {
        for (const bool in_rom : {false, true}) {
            SCOPED_TRACE(testing::Message() << "thumb " << in_thumb << " rom " << in_rom);
            const std::vector<u32>& code = in_thumb ? thumb_code : arm_code;
            const u32 base = in_rom ? kRomCode : kCode;
            if (in_rom) {
                put_rom_arm(code);
            } else {
                for (size_t i = 0; i < code.size(); ++i) put32(base + 4 * static_cast<u32>(i), code[i]);
            }
            const korvane::InterpFastPaths paths = korvane::interp_fast_paths();
            korvane::InterpFastPaths general = paths;
            general.block_cache = false;
            korvane::set_interp_fast_paths(general);
            const Outcome reference = run(in_thumb, base);
            korvane::set_interp_fast_paths(paths);

            const Outcome outcome = run(in_thumb, base);

            EXPECT_EQ(reference.r0, kRounds);
            EXPECT_EQ(reference.r1, kRounds * (kRounds + 1) / 2);
            EXPECT_EQ(reference.pc, kReturn);
            EXPECT_EQ(reference.interpreted, 4u * kRounds + 1);
            EXPECT_EQ(outcome.r0, reference.r0);
            EXPECT_EQ(outcome.r1, reference.r1);
            EXPECT_EQ(outcome.pc, reference.pc);
            EXPECT_EQ(outcome.interpreted, reference.interpreted);
            EXPECT_EQ(outcome.cycles, reference.cycles);
        }
    }
}

// A loop in the cartridge run under two WAITCNT settings, its blocks kept
// from run to run: each round costs what the wait states of its run make
// it. GBATEK (ARM CPU instruction cycle times; GBA memory map: GamePak
// 16-bit bus, a 32-bit access two halfword accesses, the second
// sequential): data processing 1S, a taken branch 2S + 1N; with WS0 at
// 4 waits first and 2 second, S = 2 x 3 and N = 5 + 3, a round of add,
// cmp and bne 6 + 6 + (6 + 6 + 8) = 32 cycles; with the second access at 1
// wait (WAITCNT bit 4), S = 2 x 2 and N = 5 + 2, 4 + 4 + (4 + 4 + 7) = 23.
TEST_P(BridgeBlocks, ALoopsRoundsCostWhatTheWaitStatesOfItsRunMakeThem) {
    // loop: add r0, #1; cmp r0, r2; bne loop; bx lr.
    put_rom_arm({arm::add_imm(0, 0, 1), 0xE1500002u, 0x1AFFFFFCu, arm::kBxLr});
    const u16 waitcnt_before = bus_->read16(0x04000204);
    const auto cycles_of = [&](u32 rounds) {
        g_cpu.R[0] = 0;
        g_cpu.R[2] = rounds;
        g_cpu.R[14] = kReturn;
        const u64 before = g_runtime_cycles;
        EXPECT_EQ(runtime_bridge_interpret(kRomCode, 0, 0, 0), 1);
        EXPECT_EQ(g_cpu.R[0], rounds);
        return g_runtime_cycles - before;
    };
    struct Setting {
        u16 waitcnt;
        u64 round;
    } const settings[] = {{0x0000, 32}, {0x0010, 23}, {0x0000, 32}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.waitcnt);
        bus_->write16(0x04000204, setting.waitcnt);
        const u64 short_loop = cycles_of(10);
        const u64 long_loop = cycles_of(30);
        EXPECT_EQ(long_loop - short_loop, 20 * setting.round);
    }
    bus_->write16(0x04000204, waitcnt_before);
}

// A loop to its own start in work RAM while overlays run: its transfers
// count toward compiling the loop's target (here one the service may not
// compile, work-RAM overlays being off, which it then notes as failed) as
// every taken branch does.
TEST_P(BridgeBlocks, ALoopToItsOwnStartCountsItsTransfersTowardCompilingItsTarget) {
    // Transfer counts last for the process: each run of the test loops at
    // an address of its own.
    static u32 runs = 0;
    const u32 loop = 0x03001000 + 0x40 * (runs++ % 128);
    // loop: add r0, #1; cmp r0, r2; bne loop; bx lr.
    put_arm(loop, {arm::add_imm(0, 0, 1), 0xE1500002u, 0x1AFFFFFCu, arm::kBxLr});
    korvane::platform::env_set("KORVANE_RAM_OVERLAY_HEAL", "0");
    korvane::OverlayService& overlays = korvane::overlay_service();
    overlays.active = true;
    overlays.failed.clear();
    // The request may reach a compile: its files go to a folder of the test's own.
    const std::string cache_before = overlays.active_cache_dir;
    const std::filesystem::path cache =
        std::filesystem::temp_directory_path() /
        ("bridge_blocks_cache_" + std::to_string(korvane::platform::current_pid()));
    overlays.active_cache_dir = cache.string();
    g_cpu.R[0] = 0;
    g_cpu.R[2] = 1000;

    EXPECT_EQ(runtime_bridge_interpret(loop, 0, 0, 0), 1);
    overlays.active_cache_dir = cache_before;
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);

    EXPECT_EQ(g_cpu.R[0], 1000u);
    EXPECT_EQ(g_cpu.R[15], kReturn);
    EXPECT_EQ(overlays.failed.count(korvane::overlay_key(loop, false)), 1u) << "the loop's target was asked for";
    overlays.failed.clear();
    korvane::platform::env_unset("KORVANE_RAM_OVERLAY_HEAL");
}

// Between two runs the host rewrites the code, in work RAM and in the
// cartridge image, without the bus (no write counter moves): the second run
// runs the new code all the same.
TEST_P(BridgeBlocks, CodeTheHostRewroteBetweenRunsRunsAsRewritten) {
    for (const u32 base : {kCode, kRomCode}) {
        for (const u32 add : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << std::hex << base << " " << add);
            const std::vector<u32> code = {arm::add_imm(0, 0, add), arm::add_imm(0, 0, add), arm::kNop, arm::kBxLr};
            if (base == kRomCode) {
                put_rom_arm(code);
            } else {
                put_arm(kCode, {code[0], code[1], code[2], code[3]});
            }
            g_cpu.R[0] = 0;
            g_cpu.R[14] = kReturn;

            EXPECT_EQ(runtime_bridge_interpret(base, 0, 0, 0), 1);

            EXPECT_EQ(g_cpu.R[0], 2 * add);
            EXPECT_EQ(g_cpu.R[15], kReturn);
        }
    }
}

// A routine the guest copies into work RAM before every call, one of two
// that differ from their second word on, with its count patched into the
// first (the stores move the pages' write counters): every call runs the
// routine as it was written for it, its loop included.
TEST_P(BridgeBlocks, ARoutineRewrittenBeforeEveryCallRunsAsWritten) {
    const std::vector<u32> adds_one = {arm::mov_imm(1, 0), arm::add_imm(0, 0, 1), 0xE2511001u,  // subs r1, r1, #1
                                       0x1AFFFFFCu,                                           // bne (to the add)
                                       arm::kBxLr, arm::kNop};
    const std::vector<u32> adds_three = {arm::mov_imm(1, 0), arm::add_imm(0, 0, 3), arm::kNop,
                                         0xE2511001u,  // subs r1, r1, #1
                                         0x1AFFFFFBu,  // bne (to the add)
                                         arm::kBxLr};
    for (u32 call = 0; call < 8; ++call) {
        SCOPED_TRACE(call);
        const std::vector<u32>& routine = call % 2 == 0 ? adds_one : adds_three;
        const u32 count = 1 + call % 3;
        for (u32 i = 0; i < routine.size(); ++i) bus_->write32(kCode + 4 * i, routine[i]);
        bus_->write32(kCode, arm::mov_imm(1, count));
        g_cpu.R[0] = 0;
        g_cpu.R[14] = kReturn;

        EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

        EXPECT_EQ(g_cpu.R[0], (call % 2 == 0 ? 1 : 3) * count);
        EXPECT_EQ(g_cpu.R[1], 0u);
        EXPECT_EQ(g_cpu.R[15], kReturn);
    }
}

// A routine in work RAM rewritten in turn to five versions and back, more
// than the blocks kept for one address, some of them differing from another
// in a single word past the start of the block and one of them Thumb code:
// every call runs the version written for it, whichever block an earlier
// call of it or of another version left there.
TEST_P(BridgeBlocks, ARoutineRewrittenInTurnToSeveralVersionsRunsTheOneWritten) {
    // mov r1, #3; loop: add r0, #imm; subs r1, r1, #1; bne loop; bx lr.
    const auto counting = [](u32 imm) {
        return std::vector<u32>{arm::mov_imm(1, 3), arm::add_imm(0, 0, imm), 0xE2511001u, 0x1AFFFFFCu, arm::kBxLr};
    };
    // mov r1, #3; add r0, #imm; add r0, #imm2; subs r1, r1, #1; bne (to the first add); bx lr.
    const auto twice = [](u32 imm, u32 imm2) {
        return std::vector<u32>{arm::mov_imm(1, 3), arm::add_imm(0, 0, imm), arm::add_imm(0, 0, imm2), 0xE2511001u,
                                0x1AFFFFFBu, arm::kBxLr};
    };
    // Thumb: movs r1, #3; loop: adds r0, #7; subs r1, #1; bne loop; bx lr.
    const std::vector<u32> thumb_words = {0x30072103u, 0xD1FC3901u, 0x00004770u};
    struct Version {
        std::vector<u32> words;
        bool thumb;
        u32 r0;
    };
    const Version versions[] = {
        {counting(1), false, 3}, {counting(2), false, 6}, {twice(1, 1), false, 6},
        {twice(1, 4), false, 15}, {thumb_words, true, 21},
    };
    const u32 order[] = {0, 1, 2, 3, 4, 0, 3, 2, 1, 0, 4, 4, 2, 3, 0, 1, 1, 3};
    for (const u32 v : order) {
        SCOPED_TRACE(v);
        const Version& version = versions[v];
        for (u32 i = 0; i < version.words.size(); ++i) bus_->write32(kCode + 4 * i, version.words[i]);
        g_cpu.R[0] = 0;
        g_cpu.R[14] = kReturn;

        EXPECT_EQ(runtime_bridge_interpret(kCode, version.thumb ? 1 : 0, 0, 0), 1);

        EXPECT_EQ(g_cpu.R[0], version.r0);
        EXPECT_EQ(g_cpu.R[1], 0u);
        EXPECT_EQ(g_cpu.R[15], kReturn);
    }
}

// The same code run under three sets of active overlays, in work RAM and
// in the cartridge: a run in sequence stops where the set of that run has
// an overlay.
TEST_P(BridgeBlocks, ARunInSequenceStopsWhereAnOverlayOfThatRunIsActive) {
    put_arm(kCode, {arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1),
                    arm::kBxLr});
    put_rom_arm({arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1),
                 arm::kBxLr});
    korvane::OverlayService& overlays = korvane::overlay_service();
    overlays.active = true;
    struct Step {
        u32 overlay;  // an active overlay there; 0 none
        u32 r0;
    };
    const Step steps[] = {{12, 3}, {0, 4}, {4, 1}};
    for (const u32 base : {kCode, kRomCode}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.overlay);
            overlays.healed.clear();
            if (step.overlay != 0) {
                korvane::install_healed(korvane::overlay_key(base + step.overlay, false), korvane::OverlayCompiled{});
            }
            g_cpu.R[0] = 0;
            g_cpu.R[14] = kReturn;

            EXPECT_EQ(runtime_bridge_interpret(base, 0, 0, 0), 1);

            EXPECT_EQ(g_cpu.R[0], step.r0);
            EXPECT_EQ(g_cpu.R[15], step.overlay != 0 ? base + step.overlay : kReturn);
        }
    }
}

// A loop, in work RAM and in the cartridge, entered after its first
// instruction and run under three programs: its branch stops where the
// program of that run has translated code, although the run before took
// the same branch from the same block without stopping.
TEST_P(BridgeBlocks, ABranchStopsWhereTranslatedCodeBeginsForTheProgramOfThatRun) {
    // loop: add r0, #1; (entry) cmp r0, #5; bne loop; bx lr.
    const u32 words[] = {arm::add_imm(0, 0, 1), 0xE3500005u, 0x1AFFFFFCu, arm::kBxLr};
    struct Step {
        bool translated;  // translated code at the loop
        u32 r0;
    };
    const Step steps[] = {{false, 5}, {true, 0}, {false, 5}};
    for (const u32 base : {kCode, kRomCode}) {
        if (base == kCode) {
            put_arm(base, {words[0], words[1], words[2], words[3]});
        } else {
            put_rom_arm({words[0], words[1], words[2], words[3]});
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << std::hex << base << " " << step.translated);
            if (step.translated) {
                translated_at(base);
            } else {
                runtime_select_native_program(nullptr);
            }
            g_cpu.R[0] = 0;
            g_cpu.R[14] = kReturn;

            EXPECT_EQ(runtime_bridge_interpret(base + 4, 0, 0, 0), 1);

            EXPECT_EQ(g_cpu.R[0], step.r0);
            EXPECT_EQ(g_cpu.R[15], step.translated ? base : kReturn);
        }
    }
}

// Calls, a loop and a jump to an outer frame's return that an interpreted
// call still waits for: the jump goes on, and the run ends at the innermost
// return, with the entries below it kept.
TEST_P(BridgeBlocks, AJumpToAnOuterFrameAnInterpretedCallWaitsForGoesOn) {
    constexpr u32 kF1 = 0x03000200, kF2 = 0x03000280, kInner = 0x03000300;
    // bl f1; mov r5, #9; mov pc, r4.
    put_arm(kCode, {arm::branch_link(kCode, kF1), arm::mov_imm(5, 9), arm::mov_reg(15, 4)});
    // f1: add r0, #1; cmp r0, #3; bne f1; bl f2.
    put_arm(kF1, {arm::add_imm(0, 0, 1), 0xE3500003u, 0x1AFFFFFCu, arm::branch_link(kF1 + 12, kF2)});
    // f2: mov pc, r3 (kCode + 4, an outer frame's return, waiting on the shadow).
    put_arm(kF2, {arm::mov_reg(15, 3)});
    std::vector<u32> frames = {kCode + 4, kInner};
    runtime_call_stack_restore(frames.data(), 2);
    g_cpu.R[0] = 0;
    g_cpu.R[3] = kCode + 4;
    g_cpu.R[4] = kInner;
    g_cpu.R[14] = kInner;

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

    EXPECT_EQ(g_cpu.R[0], 3u);
    EXPECT_EQ(g_cpu.R[5], 9u);
    EXPECT_EQ(g_cpu.R[15], kInner);
    ASSERT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_EQ(runtime_call_stack_data()[0], kCode + 4);
}
// The same cartridge code run by runs that stop at different addresses (a
// caller's stop, then none): each stops at its own, although the blocks
// keep the stops a run of another kind found in them.
TEST_P(BridgeBlocks, ARunInSequenceStopsAtItsOwnStopAddress) {
    put_rom_arm({arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1),
                 arm::add_imm(0, 0, 1), arm::add_imm(0, 0, 1), arm::kBxLr});
    runtime_select_native_program(nullptr);
    struct Step {
        u32 stop;  // the caller's; 0 none
        u32 r0;
        u32 pc;
    };
    const Step steps[] = {{kRomCode + 8, 2, kRomCode + 8},
                          {kRomCode + 16, 4, kRomCode + 16},
                          {kRomCode + 8, 2, kRomCode + 8},
                          {0, 6, kReturn},
                          {kRomCode + 20, 5, kRomCode + 20}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.stop);
        g_cpu.R[0] = 0;
        g_cpu.R[14] = kReturn;

        EXPECT_EQ(runtime_bridge_interpret(kRomCode, 0, step.stop, 0), 1);

        EXPECT_EQ(g_cpu.R[0], step.r0);
        EXPECT_EQ(g_cpu.R[15], step.pc);
    }
}

const BlockPaths kBlockPaths[] = {
    {"Off", false, false, false, false, false, false, false, false, false, false, false},
    {"On", true, true, true, true, true, true, true, true, true, true, true},
    {"WordsComparedEachTime", true, false, true, true, true, true, true, true, true, true, true},
    {"AnswersAskedEachTime", true, true, false, true, true, true, true, true, true, true, true},
    {"EveryInstructionChecked", true, true, true, false, true, true, true, true, true, true, true},
    {"BranchesThroughTheGeneralEnd", true, true, true, true, false, true, true, true, true, true, true},
    {"StoresWatched", true, true, true, true, true, false, true, true, true, true, true},
    {"LoopsThroughTheGeneralEnd", true, true, true, true, true, true, false, true, true, true, true},
    {"CartridgeWordsComparedEachGeneration", true, true, true, true, true, true, true, false, true, true, true},
    {"RewrittenBlocksThroughTheGeneralLoop", true, true, true, true, true, true, true, true, false, true, true},
    {"EveryRoundStepTimed", true, true, true, true, true, true, true, true, true, false, true},
    {"RewrittenBlocksDropped", true, true, true, true, true, true, true, true, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(BlockCache, BridgeBlocks, ::testing::ValuesIn(kBlockPaths),
                         [](const ::testing::TestParamInfo<BlockPaths>& info) { return std::string(info.param.name); });

}  // namespace
