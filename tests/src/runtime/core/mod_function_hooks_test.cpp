// Function-entry hooks: what registration refuses and keeps once, the count
// of enabled hooks, the entry check (registration order, a declining hook
// leaving the registers as they were, the hit count, Thumb addresses with
// bit 0 set), a full table, and hooks taking over guest routines of a test
// image run through the interpreter bridge and the forced interpreter.
#include "src/runtime/core/mod_function_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

int hook_takes(u32, int, ArmCpuState*) { return 1; }
int hook_other_takes(u32, int, ArmCpuState*) { return 1; }

int active_hook_count() { return std::atomic_ref<int>(g_mod_function_hooks_registered).load(); }

TEST(ModFunctionHooks, RegistrationRefusesBadHooksAndKeepsARepeatOnce) {
    struct Case {
        const char* name;
        const char* hook;
        u32 address;
        u32 thumb;
        GbaModFunctionEntryCallback callback;
        int accepted;
    };
    const Case cases[] = {
        {"ARM, word aligned", "reg.arm", 0x08000100, 0, hook_takes, 1},
        {"ARM, 2 but not 4 aligned", "reg.arm-half", 0x08000102, 0, hook_takes, 0},
        {"ARM, odd", "reg.arm-odd", 0x08000101, 0, hook_takes, 0},
        {"Thumb, even", "reg.thumb", 0x08000102, 1, hook_takes, 1},
        {"Thumb, odd", "reg.thumb-odd", 0x08000103, 1, hook_takes, 0},
        {"Thumb flag 2", "reg.flag", 0x08000100, 2, hook_takes, 0},
        {"empty name", "", 0x08000100, 0, hook_takes, 0},
        {"null name", nullptr, 0x08000100, 0, hook_takes, 0},
        {"null callback", "reg.null", 0x08000100, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gba_mod_register_function_entry_plugin(c.hook, c.address, c.thumb, c.callback), c.accepted)
            << c.name;
    }
    // Refused hooks are not in the table.
    for (const char* refused : {"reg.arm-half", "reg.thumb-odd", "reg.flag", "reg.null"}) {
        EXPECT_EQ(gba_mod_set_function_hook_enabled(refused, 1), 0) << refused;
    }

    // The same four values again: accepted, no second record (enabling the
    // name then counts one hook). The name is compared as text.
    const std::string copy = "reg.arm";
    EXPECT_EQ(gba_mod_register_function_entry_plugin(copy.c_str(), 0x08000100, 0, hook_takes), 1);
    ASSERT_EQ(gba_mod_set_function_hook_enabled("reg.arm", 1), 1);
    EXPECT_EQ(active_hook_count(), 1);
    // Enabling again changes nothing; the hook then takes its calls.
    ASSERT_EQ(gba_mod_set_function_hook_enabled("reg.arm", 1), 1);
    EXPECT_EQ(active_hook_count(), 1);
    EXPECT_EQ(gba_mod_function_hook_enabled("reg.arm"), 1);
    EXPECT_EQ(gba_mod_function_hook_enabled("reg.thumb"), 0);
    EXPECT_EQ(gba_mod_function_hook_enabled(nullptr), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled(nullptr, 1), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("reg.unknown", 1), 0);

    // One name, two records: both follow it.
    ASSERT_EQ(gba_mod_register_function_entry_plugin("reg.arm", 0x08000200, 0, hook_other_takes), 1);
    ASSERT_EQ(gba_mod_set_function_hook_enabled("reg.arm", 1), 1);
    EXPECT_EQ(active_hook_count(), 2);
    ASSERT_EQ(gba_mod_set_function_hook_enabled("reg.arm", 0), 1);
    EXPECT_EQ(active_hook_count(), 0);
    EXPECT_EQ(gba_mod_function_hook_enabled("reg.arm"), 0);
}

// What the entry check's callbacks saw, in order.
struct HookSeen {
    std::string hook;
    u32 address;
    int thumb;
    u32 r0;
    bool operator==(const HookSeen&) const = default;
};
std::vector<HookSeen> g_hooks_seen;

// Changes every register, then declines.
int hook_scribbles(u32 address, int thumb, ArmCpuState* cpu) {
    g_hooks_seen.push_back({"scribbles", address, thumb, cpu->R[0]});
    std::memset(cpu, 0xA5, sizeof *cpu);
    return 0;
}

// Takes the call: the routine answers 77 and returns to its caller.
int hook_handles(u32 address, int thumb, ArmCpuState* cpu) {
    g_hooks_seen.push_back({"handles", address, thumb, cpu->R[0]});
    cpu->R[0] = 77;
    cpu->R[15] = cpu->R[14];
    return 1;
}

int hook_never(u32 address, int thumb, ArmCpuState* cpu) {
    g_hooks_seen.push_back({"never", address, thumb, cpu->R[0]});
    return 1;
}

ArmCpuState hook_registers() {
    ArmCpuState cpu{};
    for (u32 i = 0; i < 16; ++i) cpu.R[i] = 0x1000 + i;
    cpu.cpsr = 0x6000001F;
    cpu.bank_r13[2] = 0x03007FA0;
    cpu.spsr[3] = 0x10;
    cpu.fiq_r8_12[4] = 0x55;
    return cpu;
}

TEST(ModFunctionHooks, EntryCheckTriesHooksInOrderAndADecliningOneLeavesNoTrace) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("entry.first", 0x08000400, 0, hook_scribbles), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("entry.second", 0x08000400, 0, hook_handles), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("entry.third", 0x08000400, 0, hook_never), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("entry.thumb", 0x08000602, 1, hook_handles), 1);
    gba_mod_disable_all_function_hooks();
    for (const char* name : {"entry.first", "entry.second", "entry.third", "entry.thumb"}) {
        ASSERT_EQ(gba_mod_set_function_hook_enabled(name, 1), 1);
    }
    const ArmCpuState start = hook_registers();
    ArmCpuState handled = start;
    handled.R[0] = 77;
    handled.R[15] = start.R[14];

    struct Case {
        const char* name;
        u32 pc;
        u32 thumb;
        bool null_cpu;
        int expect;
        std::vector<HookSeen> seen;
    };
    const Case cases[] = {
        {"the second of three takes the call", 0x08000400, 0, false, 1,
         {{"scribbles", 0x08000400, 0, 0x1000}, {"handles", 0x08000400, 0, 0x1000}}},
        {"an ARM hook is not a Thumb hook", 0x08000400, 1, false, 0, {}},
        {"a Thumb hook is not an ARM hook", 0x08000602, 0, false, 0, {}},
        {"a Thumb address with bit 0 set", 0x08000603, 1, false, 1, {{"handles", 0x08000602, 1, 0x1000}}},
        {"a Thumb flag above 1 means Thumb", 0x08000602, 5, false, 1, {{"handles", 0x08000602, 1, 0x1000}}},
        {"no hook there", 0x08000404, 0, false, 0, {}},
        {"no registers", 0x08000400, 0, true, 0, {}},
    };
    for (const Case& c : cases) {
        g_hooks_seen.clear();
        ArmCpuState cpu = start;
        const u64 hits = gba_mod_function_hook_hits();
        EXPECT_EQ(gba_mod_function_entry(c.pc, c.thumb, c.null_cpu ? nullptr : &cpu), c.expect) << c.name;
        EXPECT_EQ(g_hooks_seen, c.seen) << c.name;
        EXPECT_EQ(gba_mod_function_hook_hits() - hits, static_cast<u64>(c.expect)) << c.name;
        const ArmCpuState& expected = c.expect ? handled : start;
        EXPECT_EQ(std::memcmp(&cpu, &expected, sizeof cpu), 0) << c.name;
    }

    // Without the taker the declining hook's changes are undone and the
    // third one answers; with all disabled nothing is called at all.
    ASSERT_EQ(gba_mod_set_function_hook_enabled("entry.second", 0), 1);
    g_hooks_seen.clear();
    ArmCpuState cpu = start;
    EXPECT_EQ(gba_mod_function_entry(0x08000400, 0, &cpu), 1);
    EXPECT_EQ(g_hooks_seen, (std::vector<HookSeen>{{"scribbles", 0x08000400, 0, 0x1000},
                                                   {"never", 0x08000400, 0, 0x1000}}));
    EXPECT_EQ(std::memcmp(&cpu, &start, sizeof cpu), 0);

    gba_mod_disable_all_function_hooks();
    EXPECT_EQ(active_hook_count(), 0);
    EXPECT_FALSE(mod_function_hooks_enabled());
    g_hooks_seen.clear();
    const u64 hits = gba_mod_function_hook_hits();
    for (const u32 pc : {0x08000400u, 0x08000602u, 0x08000603u}) {
        EXPECT_EQ(gba_mod_function_entry(pc, pc & 2, &cpu), 0);
    }
    EXPECT_TRUE(g_hooks_seen.empty());
    EXPECT_EQ(gba_mod_function_hook_hits(), hits);
}

// Runs in a process of its own, so the table starts empty.
TEST(ModFunctionHooks, TheTableHoldsThirtyTwoHooks) {
    if (kvtest::in_child()) {
        for (u32 i = 0; i < 32; ++i) {
            ASSERT_EQ(gba_mod_register_function_entry_plugin("full.hook", 0x08000000 + 4 * i, 0, hook_takes), 1) << i;
        }
        EXPECT_EQ(gba_mod_register_function_entry_plugin("full.hook", 0x08000080, 0, hook_takes), 0);
        EXPECT_EQ(gba_mod_register_function_entry_plugin("full.other", 0x08000000, 0, hook_takes), 0);
        // A hook already there is still accepted again.
        EXPECT_EQ(gba_mod_register_function_entry_plugin("full.hook", 0x0800007C, 0, hook_takes), 1);
        ASSERT_EQ(gba_mod_set_function_hook_enabled("full.hook", 1), 1);
        EXPECT_EQ(active_hook_count(), 32);
        EXPECT_EQ(gba_mod_set_function_hook_enabled("full.other", 1), 0);
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("ModFunctionHooks.TheTableHoldsThirtyTwoHooks", {});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// The hooks of mod_hook_entry.s: the ARM routine at 0x08010100 and the
// Thumb routine at 0x08010200, both called from ARM code. A hook that takes a
// call answers in r0 and returns to the caller in ARM state.
constexpr u32 kHookArmRoutine = 0x08010100;
constexpr u32 kHookThumbRoutine = 0x08010200;
u32 g_rom_alternate_calls = 0;
u32 g_rom_thumb_calls = 0;

void hook_return_to_arm_caller(ArmCpuState* cpu) {
    cpu->R[15] = cpu->R[14];
    cpu->cpsr &= ~CPSR_T_BIT;
}

// Changes what the next hook and the routine would see, then declines.
int rom_hook_declines(u32, int, ArmCpuState* cpu) {
    cpu->R[0] = 0xBAD;
    cpu->R[1] = 0x02000000;  // the routine would count into the ARM sum
    return 0;
}

// Takes every other call; the others run the routine.
int rom_hook_alternates(u32, int, ArmCpuState* cpu) {
    const u32 call = g_rom_alternate_calls++;
    if (call % 2 != 0) {
        cpu->R[0] = 0xBAD;
        return 0;
    }
    cpu->R[0] = cpu->R[0] == 0xBAD ? 0xBAD : 0x5A5A0000 + call;
    hook_return_to_arm_caller(cpu);
    return 1;
}

int rom_hook_thumb(u32, int, ArmCpuState* cpu) {
    cpu->R[0] = 0x7000 + g_rom_thumb_calls++;
    hook_return_to_arm_caller(cpu);
    return 1;
}

u32 hook_ewram(gba::GbaBus& bus, u32 address) {
    u32 v;
    std::memcpy(&v, &bus.ewram[address & 0x3FFFF], 4);
    return v;
}

class ModFunctionHooksRom : public ::testing::Test {
protected:
    void TearDown() override {
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
        gba_mod_disable_all_function_hooks();
    }
};

TEST_F(ModFunctionHooksRom, HooksTakeOverGuestRoutinesOnTheBridgeAndTheForcedInterpreter) {
    const std::vector<u8> rom = kvtest::read_bytes(kvtest::rom_path("mod_hook_entry"));
    ASSERT_GT(rom.size(), 0x10200u);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("rom.declines", kHookArmRoutine, 0, rom_hook_declines), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("rom.alternates", kHookArmRoutine, 0, rom_hook_alternates), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("rom.thumb", kHookThumbRoutine, 1, rom_hook_thumb), 1);

    u32 alternating_sum = 4 * 0x11111111u;  // the four calls the routine ran
    for (u32 call = 0; call < 8; call += 2) alternating_sum += 0x5A5A0000 + call;
    u32 thumb_sum = 0;
    for (u32 call = 0; call < 8; ++call) thumb_sum += 0x7000 + call;

    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        if (forced) korvane::platform::env_set("KORVANE_FORCE_INTERP", "1");
        g_rom_alternate_calls = 0;
        g_rom_thumb_calls = 0;
        gba_mod_disable_all_function_hooks();
        for (const char* name : {"rom.declines", "rom.alternates", "rom.thumb"}) {
            ASSERT_EQ(gba_mod_set_function_hook_enabled(name, 1), 1);
        }
        const u64 hits = gba_mod_function_hook_hits();
        kvtest::GuestMachine m(rom, std::vector<u8>(16384, 0));
        m.run_frames(2);
        gba::GbaBus& bus = m.bus();
        EXPECT_EQ(hook_ewram(bus, 0x02000008), 0x600DF00Du);
        EXPECT_EQ(hook_ewram(bus, 0x02000010), 4u) << "runs of the ARM routine";
        EXPECT_EQ(hook_ewram(bus, 0x02000014), 0u) << "runs of the Thumb routine";
        EXPECT_EQ(hook_ewram(bus, 0x02000000), alternating_sum);
        EXPECT_EQ(hook_ewram(bus, 0x02000004), thumb_sum);
        EXPECT_EQ(g_rom_alternate_calls, 8u);
        EXPECT_EQ(g_rom_thumb_calls, 8u);
        EXPECT_EQ(gba_mod_function_hook_hits() - hits, 12u);
    }
}

}  // namespace
