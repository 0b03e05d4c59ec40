// The translated-code protocol against the interpreter: the protocol kit
// image runs through each translation linked into this executable (the hand
// translation, and the translator's output where that is linked in) and,
// separately, through the forced interpreter, and both must leave the same
// machine wherever the translated run stops at a frame's end. The edge cases of the protocol run single
// kit functions on the same machine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/platform/env.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/src/runtime/core/protocol_kit_program.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

// The break address, seen at once by translated functions called directly
// (a dispatch would refresh the attention word itself).
void set_break_pc(u32 pc) {
    g_runtime_break_pc.store(pc);
    runtime_attention_refresh();
}

constexpr u64 kFrames = 12;  // the kit's eight frames, then the parked loop

// The kit image on the guest-slice machine with the stand-in BIOS, run as a
// session runs it; a translated program is selected or not.
struct KitMachine {
    explicit KitMachine(const NativeProgram* program)
        : guest(kvtest::read_bytes(kvtest::rom_path("protocol_kit")),
                kvtest::read_bytes(kvtest::stand_in_bios_path())) {
        gba::bios_hle_boot_skip(0x08000000);
        runtime_select_native_program(program);
    }
    ~KitMachine() { runtime_select_native_program(nullptr); }

    std::vector<kvtest::GuestSnapshot> run_by_frame(u64 frames) {
        std::vector<kvtest::GuestSnapshot> out;
        for (u64 f = 1; f <= frames; ++f) {
            guest.run_frames(f);
            out.push_back(kvtest::snapshot(guest));
        }
        return out;
    }

    // Up to the cycle count of each of `stops`.
    std::vector<kvtest::GuestSnapshot> run_to(const std::vector<kvtest::GuestSnapshot>& stops) {
        std::vector<kvtest::GuestSnapshot> out;
        for (const kvtest::GuestSnapshot& stop : stops) {
            while (g_runtime_cycles < stop.cycles) guest.slice();
            out.push_back(kvtest::snapshot(guest));
        }
        return out;
    }

    u32 read32(u32 address) { return guest.bus().read32(address); }

    kvtest::GuestMachine guest;
};

u32 g_hook_calls = 0;
u32 g_hook_last = 0;
void count_hook(u32 entry) {
    ++g_hook_calls;
    g_hook_last = entry;
}

class ProtocolKit : public ::testing::TestWithParam<kvtest::KitTranslation> {
protected:
    void TearDown() override {
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_resume_pc = 0;
    }
};

TEST_P(ProtocolKit, TranslatedAndInterpretedRunsAgreeAtEveryFrame) {
    ASSERT_EQ(kvtest::read_bytes(kvtest::rom_path("protocol_kit")).at(0x1000), 0x28)
        << "the kit's code has moved away from 0x08001000";

    std::vector<kvtest::GuestSnapshot> translated;
    {
        KitMachine m(GetParam().program);
        g_runtime_fn_entry_hook = count_hook;
        g_hook_calls = 0;
        translated = m.run_by_frame(kFrames);
        g_runtime_fn_entry_hook = nullptr;
        EXPECT_GT(g_hook_calls, 8u * 10u) << "the translated functions ran";
        EXPECT_EQ(m.read32(0x02000000), 8u) << "frames done";
        EXPECT_GE(m.read32(0x02000004), kFrames - 2) << "VBlank interrupts";
        EXPECT_EQ(g_cpu.R[15], kvtest::kKitPark);
        EXPECT_EQ(m.read32(0x0200000C), CPSR_N_BIT | CPSR_V_BIT | ARM_MODE_SYS) << "Thumb MUL kept C clear, V set";
        EXPECT_EQ(m.read32(0x02000040), 0u) << "LSR #32";
        EXPECT_EQ(m.read32(0x02000044), 0xFFFFFFFFu) << "ASR #32 of the sign-extended odd byte 0x80";
        EXPECT_EQ(m.read32(0x02000048), 20u) << "frame 7 took table word 3, case 1";
        EXPECT_EQ(m.read32(0x02000028), 0x03007FA0u) << "the IRQ stack pointer, read in IRQ mode";
        // Only crt0, the BIOS and an untranslated switch case miss.
        bool case2_missed = false;
        for (const auto& [pc, rec] : g_misses) {
            case2_missed |= pc == kvtest::kKitCase2;
            EXPECT_TRUE(pc < 0x08001000 || pc == kvtest::kKitCase2) << std::hex << pc;
        }
        EXPECT_EQ(case2_missed, !GetParam().case2_translated);
    }

    // A translated loop runs on past a frame's start to its next yield (the
    // parked `b .` to the next VBlank): the interpreter stops where the
    // translated run stopped.
    korvane::platform::env_set("KORVANE_FORCE_INTERP", "1");
    KitMachine forced(nullptr);
    const std::vector<kvtest::GuestSnapshot> interpreted = forced.run_to(translated);

    for (u64 f = 0; f < kFrames; ++f) {
        EXPECT_EQ(kvtest::snapshot_difference(translated[f], interpreted[f]), "") << "frame " << f + 1;
    }
    const kvtest::GuestSnapshot& last = interpreted.back();
    EXPECT_EQ(std::memcmp(&last.cpu, &translated.back().cpu, sizeof(ArmCpuState)), 0);
    EXPECT_EQ(last.cycles, translated.back().cycles);
}

// ---- Single kit functions ----
//
// The kit machine with the translated program selected, stopped before it
// ran anything: System mode, the System stack, WAITCNT 0x4014 (WS0 3/1,
// prefetch on). `run` dispatches a guest address and lets the guest go until
// the yield check stops it at `stop` (the break address).
class KitStep : public ProtocolKit {
protected:
    KitStep() {
        g_cpu.cpsr = ARM_MODE_SYS;
        g_cpu.R[13] = 0x03007F00;
        bus_write_u16(0x04000204, 0x4014);
        g_runtime_fn_entry_hook = count_hook;
        g_hook_calls = 0;
        g_hook_last = 0;
    }
    ~KitStep() override { set_break_pc(0); }

    // Guest cycles the run charged.
    u64 run(u32 pc, u32 stop, bool thumb = false) {
        set_break_pc(stop);
        g_cpu.cpsr = thumb ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
        const u64 before = g_runtime_cycles;
        runtime_dispatch(pc);
        return g_runtime_cycles - before;
    }

    static u32 s32() { return g_runtime_waits.s32[8]; }
    static u32 n32() { return g_runtime_waits.n32[8]; }
    static u32 s16() { return g_runtime_waits.s16[8]; }
    static u32 n16() { return g_runtime_waits.n16[8]; }

    KitMachine m{GetParam().program};
};

TEST_P(KitStep, ResumeAddressOnEntry) {
    // A one-instruction function neither reads nor clears it.
    g_runtime_resume_pc = 0x08001234;
    GetParam().park();
    EXPECT_EQ(g_runtime_resume_pc, 0x08001234u);
    EXPECT_EQ(g_hook_calls, 1u);

    // Its own entry is a fresh entry: cleared, hook called, first instruction run.
    g_hook_calls = 0;
    g_runtime_resume_pc = kvtest::kKitArmWork;
    set_break_pc(0x08001094);
    g_cpu.R[4] = 0x44;
    const u32 sp = g_cpu.R[13];
    GetParam().arm_work();
    EXPECT_EQ(g_runtime_resume_pc, 0u);
    EXPECT_EQ(g_hook_calls, 1u);
    EXPECT_EQ(g_hook_last, kvtest::kKitArmWork);
    EXPECT_EQ(g_cpu.R[13], sp - 24) << "the push ran";
    EXPECT_EQ(m.read32(sp - 24), 0x44u);

    // An address that is no label of the function also enters afresh.
    g_hook_calls = 0;
    g_runtime_resume_pc = 0x08001096;
    GetParam().arm_work();
    EXPECT_EQ(g_runtime_resume_pc, 0u);
    EXPECT_EQ(g_hook_calls, 1u);
}

TEST_P(KitStep, YieldAtAResumedInstructionResumesThereAgain) {
    bus_write_u32(0x03000100, 0x80F08182);
    g_cpu.R[0] = 0x03000000;
    run(0x08001098, 0x08001098);  // dispatch resumes at the load and yields before it
    EXPECT_EQ(g_cpu.R[15], 0x08001098u);
    EXPECT_EQ(g_hook_calls, 0u);
    EXPECT_EQ(g_cpu.R[1], 0u) << "nothing of the instruction happened";

    run(0x08001098, 0x0800109C);
    EXPECT_EQ(g_cpu.R[15], 0x0800109Cu);
    EXPECT_EQ(g_hook_calls, 0u);
    EXPECT_EQ(g_cpu.R[1], 0x8280F081u) << "the word at 0x03000100 rotated right by 8";
}

TEST_P(KitStep, LoopBackRerunsTheFrameButNotTheHook) {
    runtime_fp_reset();
    g_runtime_insn_trace = 1;
    g_cpu.R[0] = 3;
    const u64 cycles = run(kvtest::kKitDelay, 0x080010F8);
    g_runtime_insn_trace = 0;
    EXPECT_EQ(g_hook_calls, 1u);
    EXPECT_EQ(g_cpu.R[0], 0u);
    u64 seen[8];
    EXPECT_EQ(runtime_fp_query_pc(kvtest::kKitDelay, 8, seen), 3u) << "the first instruction's frame ran three times";
    // Three SUBS (S + 1), two taken branches back (S + N + S + 3), one failed (S + 1).
    EXPECT_EQ(cycles, 3 * (s32() + 1) + 2 * (2 * s32() + n32() + 3) + (s32() + 1));
}

// A branch to itself loops in place until its yield check ends it, here at
// the frame end of the next VBlank: whole passes, each with its refill.
TEST_P(KitStep, BranchToItselfLoopsInPlaceChargingARefillOnEveryPass) {
    const u32 pass = n32() + 2 * s32() + 3;
    for (int call = 0; call < 3; ++call) {
        const u64 before = g_runtime_cycles;
        const u64 vblanks = g_runtime_vblank_starts;
        GetParam().park();
        const u64 spent = g_runtime_cycles - before;
        EXPECT_GT(spent, u64{pass});
        EXPECT_EQ(spent % pass, 0u) << "whole passes";
        EXPECT_EQ(g_runtime_vblank_starts, vblanks + 1) << "the passes ran up to the next VBlank";
        EXPECT_EQ(g_cpu.R[15], kvtest::kKitPark);
    }
    EXPECT_EQ(g_hook_calls, 3u);
}

TEST_P(KitStep, FailedConditionRunsTheFrameAndChargesSPlusOne) {
    runtime_fp_reset();
    g_runtime_insn_trace = 1;
    g_cpu.cpsr &= ~(CPSR_C_BIT | CPSR_Z_BIT);  // HI fails
    g_cpu.R[1] = 7;
    const u64 cycles = run(0x080010CC, 0x080010D0);
    g_runtime_insn_trace = 0;
    EXPECT_EQ(cycles, s32() + 1u);
    EXPECT_EQ(g_cpu.R[1], 7u);
    u64 seen[2];
    EXPECT_EQ(runtime_fp_query_pc(0x080010CC, 2, seen), 1u);
}

TEST_P(KitStep, BlWhoseCalleeYieldsCancelsItsEntry) {
    const u32 depth = runtime_call_stack_depth();
    run(kvtest::kKitFrame, 0x08001094);
    EXPECT_EQ(g_cpu.R[15], 0x08001094u);
    EXPECT_EQ(g_cpu.R[14], 0x08001054u);
    EXPECT_EQ(runtime_call_stack_depth(), depth) << "the BL site cancelled its return entry";

    // The callee runs on later and returns through dispatch of the return address.
    g_cpu.R[7] = 0;
    run(0x08001094, 0x08001058);
    EXPECT_EQ(g_cpu.R[15], 0x08001058u);
    EXPECT_EQ(g_cpu.R[0], kvtest::kKitThumbWork + 1) << "the return address's function ran";
}

TEST_P(KitStep, BxToThumbChargesTheHalfwordRefillWithTSet) {
    g_cpu.R[0] = kvtest::kKitThumbWork + 1;
    const u64 cycles = run(0x0800105C, kvtest::kKitThumbWork);
    EXPECT_EQ(cycles, s32() + n16() + s16() + 3);
    EXPECT_NE(g_cpu.cpsr & CPSR_T_BIT, 0u);
    EXPECT_EQ(g_cpu.R[15], kvtest::kKitThumbWork);
}

// A store to WAITCNT charges the fetch after it under the new setting, as
// the interpreter does: N is read after the access.
TEST_P(KitStep, WaitcntStoreChargesTheNewFetchWaits) {
    bus_write_u16(0x04000204, 0);
    g_cpu.R[0] = 0x4014;
    g_cpu.R[5] = 0x04000200;
    const u64 cycles = run(0x08001034, 0x08001038);
    EXPECT_EQ(g_runtime_waits.n32[8], 5u);
    EXPECT_EQ(cycles, 5u + 1u + 1u) << "new N + one I/O cycle + 1";
}

TEST_P(KitStep, JumpTableWords) {
    struct Case {
        u32 index;
        u32 entered;  // the function whose entry the hook sees; 0 = none (miss path)
    } const cases[] = {
        {0, kvtest::kKitCase0},
        {1, kvtest::kKitCase1},  // table word with bit 0 set
        {3, kvtest::kKitCase1},  // the same case, bit 0 clear
        // Without a translated entry the miss path runs it.
        {2, GetParam().case2_translated ? kvtest::kKitCase2 : 0},
    };
    for (const Case& k : cases) {
        g_hook_calls = 0;
        g_hook_last = 0;
        g_cpu.R[7] = k.index;
        // Runs the switch idiom up to the hook of the case (or of join).
        g_runtime_fn_entry_hook = [](u32 entry) {
            if (g_hook_last == 0 && entry != kvtest::kKitSwitch) g_hook_last = entry;
            ++g_hook_calls;
        };
        run(kvtest::kKitSwitch, kvtest::kKitJoin, true);
        EXPECT_EQ(g_cpu.R[15], kvtest::kKitJoin) << "index " << k.index;
        EXPECT_EQ(g_runtime_resume_pc, 0u);
        if (k.entered != 0) {
            EXPECT_EQ(g_hook_last, k.entered) << "index " << k.index;
        } else {
            EXPECT_TRUE(g_misses.count(kvtest::kKitCase2)) << "index 2 went through the miss path";
        }
        if (k.index == 2) {
            EXPECT_EQ(g_cpu.R[4], 30u);
        }
    }
}

// Kept last: a compare with Rd = 15 in IRQ mode returns the status from
// SPSR_irq. Translated and interpreted code must leave the same registers.
TEST_P(KitStep, PrivilegedCompareWithRd15RestoresTheStatus) {
    const auto enter = [] {
        g_cpu.cpsr = ARM_MODE_SYS;
        g_cpu.R[13] = 0x03007F00;
        g_cpu.R[1] = 0;
        runtime_msr_cpsr(ARM_MODE_IRQ | CPSR_I_BIT, 1);
        g_cpu.R[13] = 0x03007FA0;
        runtime_msr_spsr(CPSR_N_BIT | CPSR_V_BIT | ARM_MODE_SYS, 0x9);
        g_cpu.R[15] = kvtest::kKitPrivCompare;
    };
    enter();
    run(kvtest::kKitPrivCompare, kvtest::kKitPrivCompare + 8);
    const ArmCpuState translated = g_cpu;
    EXPECT_EQ(translated.cpsr, CPSR_N_BIT | CPSR_V_BIT | ARM_MODE_SYS);
    EXPECT_EQ(translated.R[13], 0x03007F00u) << "System mode's stack is back";
    EXPECT_EQ(translated.R[1], 1u);

    enter();
    g_force_interp = 1;
    runtime_force_interp_step();
    runtime_force_interp_step();
    g_force_interp = 0;
    EXPECT_EQ(g_cpu.cpsr, translated.cpsr);
    EXPECT_EQ(g_cpu.R[13], translated.R[13]);
    EXPECT_EQ(g_cpu.R[15], translated.R[15]);
}

std::string translation_name(const ::testing::TestParamInfo<kvtest::KitTranslation>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, ProtocolKit, ::testing::ValuesIn(kvtest::kit_translations()), translation_name);
INSTANTIATE_TEST_SUITE_P(Kit, KitStep, ::testing::ValuesIn(kvtest::kit_translations()), translation_name);

}  // namespace
