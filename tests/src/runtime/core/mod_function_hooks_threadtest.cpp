// The hook table shared between a plug-in's thread, which registers, enables
// and disables hooks, and the thread that runs guest code and asks the entry
// check before each instruction: every answer must be one that some order of
// the two threads' calls could give, and the hit count must match.
#include "src/runtime/core/mod_function_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "src/runtime/core/runtime_arm.h"

namespace {

constexpr u32 kSharedEntry = 0x08000000;
constexpr u32 kLateEntry = 0x08000100;  // the late hooks at kLateEntry + 4 k
constexpr u32 kLateHooks = 8;
const char* const kLateNames[kLateHooks] = {"late.0", "late.1", "late.2", "late.3",
                                            "late.4", "late.5", "late.6", "late.7"};

int thread_hook_declines(u32, int, ArmCpuState* cpu) {
    for (u32 i = 0; i < 16; ++i) cpu->R[i] = 0xDEAD0000 + i;
    cpu->cpsr ^= 0xF0000000;
    return 0;
}

// Takes the call, keeping in R1 the R0 it was given.
int thread_hook_takes(u32 address, int, ArmCpuState* cpu) {
    cpu->R[1] = cpu->R[0];
    cpu->R[0] = 0xC0DE0000 | (address & 0xFFFF);
    return 1;
}

ArmCpuState thread_registers() {
    ArmCpuState cpu{};
    for (u32 i = 0; i < 16; ++i) cpu.R[i] = 0x100 + i;
    cpu.cpsr = 0x1F;
    return cpu;
}

TEST(ModFunctionHooksThreads, EntryChecksWhileAnotherThreadTogglesAndRegistersHooks) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("shared.declines", kSharedEntry, 0, thread_hook_declines), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("shared.takes", kSharedEntry, 0, thread_hook_takes), 1);
    gba_mod_disable_all_function_hooks();
    const u64 hits_before = gba_mod_function_hook_hits();

    // The plug-in's thread starts toggling once the guest thread has seen a
    // hook take a call and goes on until that thread has asked often enough,
    // so the two overlap however they are scheduled. A broken entry check
    // that never takes a call gives up after many asks instead of leaving
    // the plug-in's thread waiting.
    std::atomic<bool> done{false}, gave_up{false};
    std::atomic<u64> asked_so_far{0}, taken_so_far{0};
    std::thread plugin([&] {
        gba_mod_set_function_hook_enabled("shared.takes", 1);
        while (taken_so_far.load() == 0 && !gave_up.load()) std::this_thread::yield();
        for (u32 round = 0; (round < 20000 || asked_so_far.load() < 20000) && !gave_up.load(); ++round) {
            gba_mod_set_function_hook_enabled("shared.declines", 1);
            gba_mod_set_function_hook_enabled("shared.takes", 1);
            gba_mod_set_function_hook_enabled("shared.takes", 0);
            if (round % 2500 == 0 && round / 2500 < kLateHooks) {
                const u32 k = round / 2500;
                gba_mod_register_function_entry_plugin(kLateNames[k], kLateEntry + 4 * k, 0, thread_hook_takes);
                gba_mod_set_function_hook_enabled(kLateNames[k], 1);
            }
            gba_mod_set_function_hook_enabled("shared.declines", round % 3 == 0 ? 0 : 1);
            if (round % 1000 == 500) gba_mod_disable_all_function_hooks();
        }
        done.store(true);
    });

    const ArmCpuState start = thread_registers();
    u64 taken = 0, asked = 0;
    std::string wrong;
    while (!done.load()) {
        if (asked == 50'000'000 && taken == 0) gave_up.store(true);
        const u32 k = static_cast<u32>(asked % (kLateHooks + 1));
        const u32 pc = k == kLateHooks ? kSharedEntry : kLateEntry + 4 * k;
        ArmCpuState cpu = start;
        const int active = std::atomic_ref<int>(g_mod_function_hooks_registered).load(std::memory_order_relaxed);
        const int answer = gba_mod_function_entry(pc, 0, &cpu);
        asked_so_far.store(++asked);
        ArmCpuState expected = start;
        if (answer == 1) {
            taken_so_far.store(++taken);
            expected.R[0] = 0xC0DE0000 | (pc & 0xFFFF);
            expected.R[1] = start.R[0];
        } else if (answer != 0) {
            if (wrong.empty()) wrong = "answer " + std::to_string(answer);
        }
        if (std::memcmp(&cpu, &expected, sizeof cpu) != 0 && wrong.empty()) {
            wrong = "registers after answer " + std::to_string(answer) + " at " + std::to_string(pc);
        }
        if ((active < 0 || active > static_cast<int>(2 + kLateHooks)) && wrong.empty()) {
            wrong = "active count " + std::to_string(active);
        }
    }
    plugin.join();

    EXPECT_EQ(wrong, "");
    EXPECT_EQ(gba_mod_function_hook_hits() - hits_before, taken);
    EXPECT_GT(taken, 0u);
    EXPECT_GE(asked, 20000u);
    // However the rounds ended, every change of the count was made once.
    int enabled = 0;
    for (const char* name : {"shared.declines", "shared.takes"}) enabled += gba_mod_function_hook_enabled(name);
    for (const char* name : kLateNames) enabled += gba_mod_function_hook_enabled(name);
    EXPECT_EQ(std::atomic_ref<int>(g_mod_function_hooks_registered).load(), enabled);
    gba_mod_disable_all_function_hooks();
    ArmCpuState cpu = start;
    EXPECT_EQ(gba_mod_function_entry(kSharedEntry, 0, &cpu), 0);
}

}  // namespace
