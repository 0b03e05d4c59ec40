// The yield check: frame end once per VBlank in User or System mode (in any
// mode after two VBlanks or at the frame limit), present
// in place with its budgets, quit and unwind, the break address, forced
// interpretation, the BIOS prefetch latch and the halted CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "src/platform/env.h"
#include "src/platform/thread_stack.h"
#include "src/runtime/core/runtime_control.h"
#include "tests/src/runtime/core/control_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace rc = korvane::runtime_control;

class Yield : public ::testing::Test {
protected:
    void SetUp() override { kvtest::reset_yield_state(); }
    void TearDown() override { kvtest::reset_yield_state(); }

    static void new_vblank() { ++g_runtime_vblank_starts; }
};

TEST_F(Yield, ClassicFrameEndOncePerVblank) {
    for (u32 mode : {ARM_MODE_SYS, ARM_MODE_USR}) {
        g_cpu.cpsr = mode;
        EXPECT_FALSE(runtime_should_yield());
        new_vblank();
        EXPECT_TRUE(runtime_should_yield());
        EXPECT_EQ(g_runtime_yielded_vblank_start, g_runtime_vblank_starts);
        EXPECT_FALSE(runtime_should_yield());
        EXPECT_FALSE(runtime_should_yield());
    }
}

TEST_F(Yield, FrameEndWaitsForUserOrSystemModeOutsideHandlers) {
    new_vblank();
    for (u32 mode : {ARM_MODE_FIQ, ARM_MODE_IRQ, ARM_MODE_SVC, ARM_MODE_ABT, ARM_MODE_UND}) {
        SCOPED_TRACE(mode);
        g_cpu.cpsr = mode;
        EXPECT_FALSE(runtime_should_yield());
    }
    // Back in System mode, but the interrupt handler has not returned yet.
    g_cpu.cpsr = ARM_MODE_SYS;
    g_irq_nest_depth = 1;
    EXPECT_FALSE(runtime_should_yield());
    g_irq_nest_depth = 0;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_FALSE(runtime_should_yield());
}

// Outside User and System mode the frame still ends once two VBlanks have
// passed since the last frame end, or at once when the frame limit is
// reached, but never inside an interrupt handler the device step entered:
// a handler that has held the frame end back for two VBlanks unwinds to its
// interrupt entry instead, which ends the nest, and the frame ends after.
TEST_F(Yield, PrivilegedModesEndTheFrameAfterTwoVblanksOrAtTheFrameLimit) {
    kvtest::BoundMachine machine;
    g_cpu.cpsr = ARM_MODE_IRQ;
    new_vblank();
    g_irq_nest_depth = 1;
    EXPECT_FALSE(runtime_should_yield());
    g_irq_nest_depth = 0;
    EXPECT_FALSE(runtime_should_yield());
    new_vblank();
    g_irq_nest_depth = 1;
    const u64 yielded = g_runtime_yielded_vblank_start;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_EQ(g_runtime_yielded_vblank_start, yielded) << "no frame end inside the handler";
    g_irq_nest_depth = 0;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_FALSE(runtime_should_yield());

    // The frame limit: frame 5 ends at the start of its VBlank (line 160).
    runtime_set_frame_limit(5);
    machine.ppu->frame_counter = 5;
    machine.ppu->line = 159;
    new_vblank();
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_FALSE(runtime_frame_limit_reached());
    machine.ppu->line = 160;
    EXPECT_TRUE(runtime_frame_limit_reached());
    g_cpu.cpsr = ARM_MODE_SVC;
    EXPECT_TRUE(runtime_should_yield());
    runtime_clear_frame_limit();
    EXPECT_FALSE(runtime_frame_limit_reached());
}

TEST_F(Yield, HaltedCpuAlwaysYields) {
    kvtest::BoundMachine machine;
    machine.bus->io.halted = true;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_TRUE(runtime_should_yield());
    machine.bus->io.halted = false;
    EXPECT_FALSE(runtime_should_yield());
}

TEST_F(Yield, PresentInPlaceCallsTheHookOncePerVblankAndGoesOn) {
    kvtest::BoundMachine machine;
    int calls = 0;
    bool inside = false;
    runtime_set_frame_present_hook([&] {
        ++calls;
        inside = g_in_frame_present_hook;
        return false;
    });
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_EQ(calls, 0);
    new_vblank();
    // Presented in place: the guest goes on, even while halted.
    machine.bus->io.halted = true;
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(g_in_frame_present_hook);
    // The same VBlank is not presented twice; the halted CPU yields again.
    EXPECT_TRUE(runtime_should_yield());
    machine.bus->io.halted = false;
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_EQ(calls, 1);
    new_vblank();
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_EQ(calls, 2);
}

TEST_F(Yield, QuitFromTheHookIsStickyUntilANewHook) {
    runtime_set_frame_present_hook([] { return true; });
    new_vblank();
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_TRUE(g_frame_present_quit);
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_TRUE(runtime_should_yield());
    runtime_set_frame_present_hook([] { return false; });
    EXPECT_FALSE(g_frame_present_quit);
    EXPECT_FALSE(runtime_should_yield());
}

TEST_F(Yield, UnwindRequestOnlyCountsInsideTheHook) {
    runtime_request_present_unwind();
    EXPECT_FALSE(g_frame_present_unwind);

    bool request = true;
    runtime_set_frame_present_hook([&] {
        if (request) runtime_request_present_unwind();
        return false;
    });
    new_vblank();
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_FALSE(g_frame_present_unwind);  // consumed
    EXPECT_FALSE(runtime_should_yield());
    request = false;
    new_vblank();
    EXPECT_FALSE(runtime_should_yield());
}

// Runs `f` with about `bytes` more of host stack in use than at the call.
template <typename F>
[[gnu::noinline]] bool with_stack_in_use(size_t bytes, F&& f) {
    if (bytes < 16 * 1024) return f();
    volatile char* block = static_cast<volatile char*>(__builtin_alloca(16 * 1024));
    block[0] = 1;
    const bool result = with_stack_in_use(bytes - 16 * 1024, f);
    block[1] = 2;  // keeps the frame (and its block) alive across the call
    return result;
}

TEST_F(Yield, HostStackBudgetForcesAnUnwind) {
    runtime_set_frame_present_hook([] { return false; });
    runtime_mark_present_stack_base();
    ASSERT_NE(g_present_stack_base, nullptr);
    const u64 budget = present_in_place_stack_budget();
    ASSERT_EQ(budget, u64{1024 * 1024});  // the default, well inside the main stack

    new_vblank();
    EXPECT_FALSE(with_stack_in_use(64 * 1024, [] { return runtime_should_yield(); }));

    testing::internal::CaptureStderr();
    new_vblank();
    EXPECT_TRUE(with_stack_in_use(budget + 64 * 1024, [] {
        EXPECT_GT(present_in_place_stack_used(), u64{1024 * 1024});
        return runtime_should_yield();
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("runtime: present-in-place host-stack unwind used=", 0), 0u) << err;
    EXPECT_NE(err.find(" budget=1048576 guest_depth=0 count="), std::string::npos) << err;
    EXPECT_NE(err.find(" pc=0x08000100\n"), std::string::npos) << err;
}

TEST_F(Yield, BreakAddressStopsEveryCheckUntilCleared) {
    g_runtime_break_pc = 0x08000100;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(runtime_should_yield());
    g_cpu.R[15] = 0x08000104;
    EXPECT_FALSE(runtime_should_yield());
    g_cpu.R[15] = 0x08000100;
    g_runtime_break_pc = 0;
    EXPECT_FALSE(runtime_should_yield());
}

TEST_F(Yield, BreakAddressDumpsTheInstructionRingWhenAsked) {
    kvtest::TempDir dir;
    const std::string path = dir.file("ring.gfp");
    ASSERT_TRUE(korvane::platform::env_set("KORVANE_BREAK_FP", path));
    g_runtime_break_pc = 0x08000100;
    runtime_fp_reset();
    for (int i = 0; i < 3; ++i) runtime_insn_fp();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_should_yield());
    const std::string err = testing::internal::GetCapturedStderr();
    korvane::platform::env_unset("KORVANE_BREAK_FP");
    runtime_fp_reset();
    EXPECT_EQ(err, "runtime_break: pc=0x08000100 \u2014 instruction ring dumped to " + path + " (3 records)\n");
    const std::vector<u8> bytes = kvtest::read_bytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GFP1");
}

TEST_F(Yield, ForcedInterpretationHookAsksFirst) {
    static u32 asked_pc;
    static int asked_thumb;
    g_runtime_force_interp_hook = [](u32 pc, int thumb) {
        asked_pc = pc;
        asked_thumb = thumb;
        return pc == 0x08000200 ? 1 : 0;
    };
    g_cpu.cpsr = ARM_MODE_SYS | CPSR_T_BIT;
    g_cpu.R[15] = 0x08000201;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_EQ(asked_pc, 0x08000200u);
    EXPECT_EQ(asked_thumb, 1);
    g_cpu.R[15] = 0x08000204;
    EXPECT_FALSE(runtime_should_yield());
    // Not asked during the forced step itself.
    asked_pc = 0;
    g_cpu.R[15] = 0x08000200;
    g_runtime_force_interp_step_active = 1;
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_EQ(asked_pc, 0u);
}

TEST_F(Yield, RefreshesTheBiosLatchWhileInTheBios) {
    kvtest::BoundMachine machine;
    gba::GbaBios bios;
    const std::vector<u8> image = kvtest::synthetic_bios(7);
    ASSERT_TRUE(bios.load_from_bytes(image.data(), image.size(), "", nullptr));
    machine.bus->bios = &bios;
    machine.bus->bios_latch = 0;
    g_cpu.cpsr = ARM_MODE_SVC;
    g_cpu.R[15] = 0x100;
    runtime_should_yield();
    EXPECT_EQ(machine.bus->bios_latch, machine.bus->prefetch_word(0x100, false));
    EXPECT_NE(machine.bus->bios_latch, 0u);
    g_cpu.cpsr = ARM_MODE_SVC | CPSR_T_BIT;
    g_cpu.R[15] = 0x3FFA;
    runtime_should_yield();
    EXPECT_EQ(machine.bus->bios_latch, machine.bus->prefetch_word(0x3FFA, true));
    const u32 latched = machine.bus->bios_latch;
    g_cpu.R[15] = 0x4000;
    runtime_should_yield();
    EXPECT_EQ(machine.bus->bios_latch, latched);
    machine.bus->bios = nullptr;
}

TEST_F(Yield, NativeServiceWindow) {
    EXPECT_TRUE(korvane::native_service_window_allowed());
    g_runtime_shadow_tick = 1;
    EXPECT_FALSE(korvane::native_service_window_allowed());
    g_runtime_shadow_tick = 0;
    g_session_execution = true;
    EXPECT_FALSE(korvane::native_service_window_allowed());
    g_session_execution = false;
}

// ---- Settings ----

TEST(YieldSettings, TextToValue) {
    struct Case {
        const char* text;
        bool on;
        u32 depth;
        u64 stack;
    };
    constexpr u64 kMiB = 1024 * 1024;
    const Case cases[] = {
        {nullptr, true, 512, kMiB}, {"", true, 512, kMiB},         {"0", false, 512, kMiB},
        {"00", true, 512, kMiB},    {"1", true, 1, kMiB},           {"1023", true, 1023, 1023 * 1024},
        {"1024", true, 512, kMiB},  {"0x40", true, 64, 65536},      {"010", true, 8, kMiB},
        {"63", true, 63, kMiB},     {"64", true, 64, 65536},        {"65536", true, 512, 64 * kMiB},
        {"65537", true, 512, kMiB}, {"abc", true, 512, kMiB},       {"100kb", true, 100, 100 * 1024},
        {"-5", true, 512, kMiB},    {" 96", true, 96, 96 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(unset)" : c.text);
        EXPECT_EQ(rc::parse_yield_on_vblank(c.text), c.on);
        EXPECT_EQ(rc::parse_call_depth_limit(c.text), c.depth);
        EXPECT_EQ(rc::parse_stack_budget(c.text), c.stack);
    }
}

TEST(YieldSettings, StackBudgetClampedToTheRoomBelowTheBase) {
    constexpr u64 kMiB = 1024 * 1024;
    constexpr u64 kMargin = rc::kPresentStackMargin;
    struct Case {
        u64 budget;
        std::uintptr_t base, low;
        u64 expected;
    };
    const Case cases[] = {
        {kMiB, 0x10'0000'0000, 0x10'0000'0000 - 8 * kMiB, kMiB},                   // plenty of room
        {64 * kMiB, 0x10'0000'0000, 0x10'0000'0000 - 8 * kMiB, 8 * kMiB - kMargin},  // clamped
        {kMiB, 0x10'0000'0000, 0x10'0000'0000 - kMargin, 0},                       // only the margin left
        {kMiB, 0x10'0000'0000, 0x10'0000'0000 - 1000, 0},
        {kMiB, 0x1000, 0x2000, 0},                                                 // base outside the stack
    };
    for (const Case& c : cases) EXPECT_EQ(rc::clamp_stack_budget(c.budget, c.base, c.low), c.expected);
}

// Environment values decide the settings once per process.
TEST(YieldSettings, ReadFromTheEnvironment) {
    if (kvtest::in_child()) {
        kvtest::reset_yield_state();
        const bool yield = std::atoi(std::getenv("KV_EXPECT_YIELD")) != 0;
        EXPECT_EQ(present_in_place_call_depth_limit(), static_cast<u32>(std::atoi(std::getenv("KV_EXPECT_DEPTH"))));
        EXPECT_EQ(present_in_place_stack_budget(), static_cast<u64>(std::atoll(std::getenv("KV_EXPECT_STACK"))));
        ++g_runtime_vblank_starts;
        EXPECT_EQ(runtime_should_yield(), yield);
        // Changing the environment later changes nothing.
        korvane::platform::env_set("KORVANE_YIELD_ON_VBLANK", yield ? "0" : "1");
        ++g_runtime_vblank_starts;
        EXPECT_EQ(runtime_should_yield(), yield);
        return;
    }
    struct Case {
        std::map<std::string, std::string> env;
        const char *yield, *depth, *stack;
    };
    const Case cases[] = {
        {{}, "1", "512", "1048576"},
        {{{"KORVANE_YIELD_ON_VBLANK", "0"}}, "0", "512", "1048576"},
        {{{"KORVANE_YIELD_ON_VBLANK", "00"}}, "1", "512", "1048576"},
        {{{"KORVANE_YIELD_ON_VBLANK", ""}}, "1", "512", "1048576"},
        {{{"KORVANE_PRESENT_IN_PLACE_CALL_DEPTH", "0x40"}, {"KORVANE_PRESENT_IN_PLACE_STACK_KB", "64"}}, "1", "64",
         "65536"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> env = c.env;
        env["KV_EXPECT_YIELD"] = c.yield;
        env["KV_EXPECT_DEPTH"] = c.depth;
        env["KV_EXPECT_STACK"] = c.stack;
        const kvtest::ChildResult r = kvtest::run_test_in_child("YieldSettings.ReadFromTheEnvironment", env);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
}

// A guest call chain at least as deep as the limit unwinds after each frame
// presented in place; the log line is thinned to powers of two.
TEST(PresentInPlace, CallDepthUnwindLoggedAtPowersOfTwo) {
    if (kvtest::in_child()) {
        kvtest::reset_yield_state();
        runtime_set_frame_present_hook([] { return false; });
        for (u32 i = 0; i < 600; ++i) runtime_call_push_return(0x08001000 + 4 * i);
        for (int frame = 0; frame < 9; ++frame) {
            ++g_runtime_vblank_starts;
            EXPECT_TRUE(runtime_should_yield());
        }
        korvane::runtime_arm::call_stack_reset();
        ++g_runtime_vblank_starts;
        EXPECT_FALSE(runtime_should_yield());
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("PresentInPlace.CallDepthUnwindLoggedAtPowersOfTwo", {});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string expected;
    for (int count : {1, 2, 4, 8})
        expected += "runtime: present-in-place call-depth unwind depth=600 limit=512 count=" + std::to_string(count) +
                    " pc=0x08000100\n";
    EXPECT_EQ(r.err, expected);
}

// A budget above what the thread's stack holds is cut down to the room below
// the marked base, less the margin.
TEST(PresentInPlace, StackBudgetNeverExceedsTheThreadsStack) {
    if (kvtest::in_child()) {
        std::thread worker([] {
            runtime_mark_present_stack_base();
            korvane::platform::StackBounds stack{};
            ASSERT_TRUE(korvane::platform::current_thread_stack(&stack));
            const auto base = reinterpret_cast<std::uintptr_t>(g_present_stack_base);
            ASSERT_GT(base, stack.low);
            ASSERT_LE(base, stack.high);
            const u64 room = base - stack.low;
            const u64 budget = present_in_place_stack_budget();
            EXPECT_EQ(budget, std::min<u64>(u64{64} * 1024 * 1024, room - rc::kPresentStackMargin));
            EXPECT_LT(budget, stack.high - stack.low);
        });
        worker.join();
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("PresentInPlace.StackBudgetNeverExceedsTheThreadsStack",
                                                            {{"KORVANE_PRESENT_IN_PLACE_STACK_KB", "65536"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
