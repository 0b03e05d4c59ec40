// Session execution over a whole bound machine: single steps and slices run
// through the interpreter bridge (whose yield check is the one translated
// code makes), interrupts at the start of a step, the RAM dispatch boundary,
// private-memory and native-region settlement, and the host's device steps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/core/gba_waitstates.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/runtime/core/runtime_arm_context.h"
#include "src/runtime/core/runtime_control.h"
#include "tests/src/runtime/core/runtime_machine.h"

namespace {

constexpr u32 kSessionCode = 0x03000000;
constexpr u32 kNeverReached = 0x03001000;  // where the bridge would stop on its own
constexpr u16 kAddsR0One = 0x3001;         // adds r0, #1
constexpr u16 kLdrhKeys = 0x8811;          // ldrh r1, [r2] with r2 = KEYINPUT
constexpr u16 kSwi = 0xDF00;               // swi 0
constexpr u32 kKeyinput = 0x04000130;

// Attached to a bus only to be present: the refusal tests need a non-null observer, not its
// answers.
struct NoWrites : gba::BusWriteObserver {
    bool on_bus_write(u8, u32, u32, u8, u32, u32) override { return false; }
};

// Adds session execution and return yielding to the bound machine, with a short Thumb program at
// kSessionCode. Tests begin an instruction or a slice first and then call run_step(), because it
// is the begin call that decides how far the step may go.
class Session : public rt_machine::Machine {
protected:
    void SetUp() override {
        // The base has to run first: it creates the bus whose memory put_thumb() writes.
        rt_machine::Machine::SetUp();
        // Four safe instructions, one that reads I/O, four safe ones again.
        put_thumb(kSessionCode, {kAddsR0One, kAddsR0One, kAddsR0One, kAddsR0One, kLdrhKeys, kAddsR0One, kAddsR0One,
                          kAddsR0One, kAddsR0One, kSwi});
        korvane::runtime_session_execution(true);
        korvane::runtime_set_return_yield(true);
    }
    void TearDown() override {
        // Undoes the session state before the base unbinds the machine. The resumable context goes
        // first because a test may have pointed it at one of its local variables.
        korvane::runtime_set_resumable_context(nullptr);
        korvane::runtime_set_return_yield(false);
        korvane::runtime_session_execution(false);
        rt_machine::Machine::TearDown();
    }

    void put_thumb(u32 address, std::initializer_list<u16> halves) {
        for (const u16 h : halves) {
            // Writes straight into the 32 KB array and not through the bus. The mask turns the
            // guest address into an offset, so 0x03000008 lands at 8.
            std::memcpy(&bus->iwram[address & 0x7FFF], &h, 2);
            address += 2;
        }
    }

    // Runs the guest from pc in Thumb state until the yield check ends the
    // step; answers the number of instructions that ran.
    u64 run_step(u32 pc) {
        // Sets cpsr, R2 and the pc but leaves R0 alone, so that callers can let it add up over
        // several steps or clear it themselves.
        g_cpu.cpsr = ARM_MODE_SYS | CPSR_T_BIT;
        g_cpu.R[2] = kKeyinput;
        g_cpu.R[15] = pc;
        korvane::runtime_set_return_yield(true);  // also ends the last suspension
        const u64 before = g_interp_insns;
        EXPECT_EQ(runtime_bridge_interpret(pc, 1, kNeverReached, 0), 1);
        // The suspension shows that the yield check ended the run and not the bridge's own stop
        // address.
        EXPECT_TRUE(korvane::runtime_dispatch_suspended());
        return g_interp_insns - before;
    }
};

TEST_F(Session, ASingleStepRunsExactlyOneInstruction) {
    for (u32 step = 1; step <= 3; ++step) {
        // A step has to be begun again each time, as the previous one left its slice marked as
        // stopped. R0 is not cleared in between, so it equals the step number.
        korvane::runtime_session_begin_instruction();
        EXPECT_EQ(run_step(kSessionCode + 2 * (step - 1)), 1u);
        EXPECT_EQ(g_cpu.R[0], step);
        EXPECT_EQ(g_cpu.R[15], kSessionCode + 2 * step);
        EXPECT_TRUE(g_session_slice_stopped);
    }
    // An instruction unsafe for a slice is one step like any other.
    korvane::runtime_session_begin_instruction();
    g_cpu.R[0] = 0;
    // The ldrh is the fifth halfword, at offset 8. KEYINPUT has ten key bits that read 1 while
    // released, hence 0x3FF.
    EXPECT_EQ(run_step(kSessionCode + 8), 1u);
    EXPECT_EQ(g_cpu.R[1], 0x3FFu) << "no key held";
}

// The program has adds at offsets 0 to 6, the ldrh at 8, adds at 10 to 16 and the swi at 18. A
// slice from 0 thus stops with the pc at 8 after four instructions, and one from 10 stops with the
// pc at 18 after another four.
TEST_F(Session, SlicesEndAtTheirDeadlineAndNeverRunIntoAnUnsafeInstruction) {
    struct Case {
        const char* what;
        u32 start;
        u64 deadline;  // cycles from now; each safe instruction here takes 1
        u64 instructions;
        u32 r0;
    } cases[] = {
        {"a later unsafe instruction ends the slice before it", kSessionCode, 100, 4, 4},
        {"an unsafe first instruction runs alone", kSessionCode + 8, 100, 1, 0},
        {"the slice ends at the first instruction at or after the deadline", kSessionCode, 3, 3, 3},
        {"a deadline already passed still runs the first instruction", kSessionCode, 0, 1, 1},
        {"safe instructions after the unsafe one run on to the next", kSessionCode + 10, 100, 4, 4},
    };
    for (const Case& c : cases) {
        g_cpu.R[0] = 0;
        // The deadline is an absolute clock value, so the clock starts away from zero. With a
        // deadline of 3 the slice aims at 1003 and ends after the third instruction, when the
        // clock gets there.
        g_runtime_cycles = 1000;
        korvane::runtime_session_begin_slice(g_runtime_cycles + c.deadline);
        EXPECT_EQ(run_step(c.start), c.instructions) << c.what;
        EXPECT_EQ(g_cpu.R[0], c.r0) << c.what;
        EXPECT_EQ(g_cpu.R[15], c.start + 2 * c.instructions) << c.what;
    }
}

TEST_F(Session, ASliceWithoutABoundBusIsASingleStep) {
    korvane::set_active_bus(nullptr);
    korvane::runtime_session_begin_slice(~u64{0});
    g_cpu.R[15] = kSessionCode;
    // The first check lets an instruction start and the second ends the step, although the
    // deadline is the largest possible value. Without a bus nothing can be judged as fit for a
    // slice, so it shrinks to one instruction.
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_TRUE(runtime_should_yield());
    korvane::set_active_bus(bus.get());
}

TEST_F(Session, APendingInterruptIsTakenAtTheStartOfAStepOnlyWithCpsrIClear) {
    struct Case {
        bool slice;
        bool masked;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slice ? "slice" : "single step") + (c.masked ? ", I set" : ", I clear"));
        // The multiplayer context makes IRQ entry suspend dispatch at the vector.
        RuntimeArmContext context;
        korvane::runtime_set_resumable_context(&context);
        // Setting the yield again ends the suspension that the previous case's interrupt entry
        // left behind; otherwise this case would begin already suspended.
        korvane::runtime_set_return_yield(true);
        g_irq_nest_depth = 0;
        g_cpu = {};
        g_cpu.cpsr = ARM_MODE_SYS | CPSR_T_BIT | (c.masked ? CPSR_I_BIT : 0u);
        g_cpu.R[15] = kSessionCode;
        enable_irqs(gba::irq::kVBlank);
        bus->io.request_irq(gba::irq::kVBlank);
        if (c.slice) korvane::runtime_session_begin_slice(~u64{0});
        else korvane::runtime_session_begin_instruction();
        // The entry counter runs on across the cases, so only its increase is compared.
        const u64 entries = g_runtime_irq_entries.load();

        const bool yielded = runtime_should_yield();

        EXPECT_EQ(yielded, !c.masked);
        EXPECT_EQ(g_runtime_irq_entries.load() - entries, c.masked ? 0u : 1u);
        EXPECT_EQ(g_cpu.cpsr & CPSR_MODE_MASK, c.masked ? ARM_MODE_SYS : ARM_MODE_IRQ);
        EXPECT_EQ(g_cpu.R[15], c.masked ? kSessionCode : 0x18u);
        EXPECT_EQ(g_session_instruction_started, c.masked);
        // The context is a local of this loop body and must be detached before it goes out of
        // scope.
        korvane::runtime_set_resumable_context(nullptr);
        bus->io.store16(gba::io_reg::kIf, 0);
    }
}

TEST_F(Session, TheYieldCheckRefreshesTheBiosLatchWhenTheInstructionStarts) {
    korvane::runtime_session_begin_instruction();
    g_cpu.cpsr = ARM_MODE_SVC;
    g_cpu.R[15] = 0x100;
    // A planted value that the zero-filled BIOS image does not hold at 0x100, so a latch that was
    // not rewritten would show.
    bus->bios_latch = 0xDEADBEEF;
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_EQ(bus->bios_latch, bus->prefetch_word(0x100, false));
}

TEST_F(Session, RamDispatchBoundary) {
    // Before the step's instruction has begun, the step shrinks to one instruction.
    korvane::runtime_session_begin_slice(~u64{0});
    korvane::runtime_session_ram_dispatch_boundary(0x02000000);
    EXPECT_FALSE(g_session_slice);
    // Once it has begun, the guest unwinds to the host at that address.
    g_cpu.R[15] = kSessionCode;
    // This check starts the instruction, which moves the step from the state where the boundary
    // merely shortens it to the one where it throws.
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_THROW(korvane::runtime_session_ram_dispatch_boundary(0x02000100), RuntimeDispatchYield);
    EXPECT_EQ(g_cpu.R[15], 0x02000100u);
    // Outside session mode nothing happens.
    korvane::runtime_session_execution(false);
    // Leaving session mode cleared both flags. They are set again by hand so that the mode alone,
    // and not an idle step, is what keeps the boundary from acting.
    g_session_instruction_started = true;
    g_session_slice = true;
    EXPECT_NO_THROW(korvane::runtime_session_ram_dispatch_boundary(0x02000200));
    EXPECT_EQ(g_cpu.R[15], 0x02000100u);
    EXPECT_TRUE(g_session_slice);
}

TEST_F(Session, SwitchingSessionModeClearsTheStepAndTheGrant) {
    EXPECT_EQ(g_runtime_native_region_context, 0);
    korvane::runtime_session_begin_slice(500);
    // Both flags are raised by hand so that the switch has something to clear; beginning a slice
    // alone would leave them down.
    g_session_instruction_started = true;
    g_session_slice_stopped = true;
    int token = 0;
    // The address of a local serves as the owner; it is an identity to compare and nothing reads
    // through it here.
    korvane::runtime_session_private_memory_owner(&token, 900, [](void*, const gba::GbaBus&) { return true; });
    korvane::runtime_session_execution(false);
    EXPECT_FALSE(g_session_execution);
    EXPECT_EQ(g_runtime_native_region_context, 1);
    EXPECT_FALSE(g_session_slice || g_session_instruction_started || g_session_slice_stopped);
    EXPECT_EQ(g_session_private_memory_owner, nullptr);
    EXPECT_EQ(g_session_private_memory_owner_check, nullptr);
    EXPECT_EQ(g_session_private_memory_deadline, 0u);
}

TEST_F(Session, NoNativeRegionIsEverOpened) {
    RuntimeNativeRegion region{};
    region.limit = 8;
    // The answer is 0 whatever the count, the address or the instruction set, even for a null
    // region, and a region that is passed in keeps its null owner. Callers therefore need a path
    // that works without a region.
    for (const u32 count : {0u, 1u, 64u, 0xFFFFFFFFu})
        for (const u32 thumb : {0u, 1u}) {
            EXPECT_EQ(runtime_native_region_begin(&region, count, kSessionCode, thumb), 0);
            EXPECT_EQ(runtime_native_region_begin(nullptr, count, 0x08000000, thumb), 0);
        }
    EXPECT_EQ(region.owner, nullptr);
    EXPECT_EQ(runtime_native_region_instruction_count(), 0u);
    korvane::runtime_session_execution(false);
    EXPECT_EQ(runtime_native_region_begin(&region, 4, kSessionCode, 1), 0);
}

// ---- Private memory ----

int g_owner_token;
int g_other_owner;

// Accepts one token and just the bus bound at that moment, so a grant made out to g_other_owner is
// refused although the function is the same.
bool owner_holds(void* owner, const gba::GbaBus& bus) { return owner == &g_owner_token && &bus == g_active_bus; }

// These hooks exist for their addresses: the refusal cases install them to make a pointer
// non-null, and no guest code runs while they are set.
int read_override(u32, u32, u32, u32, u32*) { return 0; }
int rom16_override(u32, u16, u16*) { return 0; }
int rom32_override(u32, u32, u32*) { return 0; }
int force_interp_hook(u32, int) { return 0; }
void entry_hook(u32) {}

// Starts every test with a valid grant, so that a test only has to break the one condition it is
// about. The switches are put back before the session is torn down.
class PrivateMemory : public Session {
protected:
    void SetUp() override {
        Session::SetUp();
        grant();
    }
    void TearDown() override {
        quiet();
        Session::TearDown();
    }

    // A grant the region fits in: masked interrupts, 100,000 cycles to go.
    void grant() {
        g_runtime_cycles = 5000;
        g_cpu.cpsr = ARM_MODE_SYS | CPSR_I_BIT;
        korvane::runtime_session_private_memory_owner(&g_owner_token, g_runtime_cycles + 100000, owner_holds);
    }

    // Every switch the region needs off, off again.
    void quiet() {
        // Does not restore session mode, the started-instruction flag or the grant; a test that
        // changes those has to put them back itself.
        g_runtime_force_interp_hook = nullptr;
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_insn_trace = 0;
        g_runtime_shadow_tick = 0;
        g_runtime_trace_enabled = 0;
        g_runtime_break_pc = 0;
        g_force_interp = 0;
        g_runtime_force_interp_step_active = 0;
        g_runtime_bus_read_override = nullptr;
        g_runtime_thumb_alu_imm_override = nullptr;
        g_rom_read16_override = nullptr;
        g_rom_read32_override = nullptr;
        g_sampling = false;
        bus->observer = nullptr;
        bus->matrix.active = false;
        bus->io.halted = false;
        bus->io.dma_steal_cycles = 0;
        // Stops timer 0, which one refusal case starts; left running, its overflow would limit the
        // regions of later cases.
        bus->write16(0x04000102, 0);
        korvane::set_active_bus(bus.get());
        korvane::set_active_ppu(ppu.get());
    }

    // A member and not a local, because the bus keeps a plain pointer to it until quiet() removes
    // it.
    NoWrites observer_;
};

TEST_F(PrivateMemory, BeginRefusesUnlessEveryConditionHolds) {
    // Used as a region length: n must stay below the distance to the next picture event, so a
    // region that just reaches it is refused. The grant has the same kind of limit: with 9 cycles
    // left, the default n of 10 does not fit.
    const u32 to_picture_event = ppu->cycles_until_next_event();
    struct Case {
        const char* what;
        std::function<void()> apply;
        u32 n = 10;
    } cases[] = {
        {"n of 0", [] {}, 0},
        {"n of 65537", [] {}, 65537},
        {"interrupts unmasked", [] { g_cpu.cpsr &= ~CPSR_I_BIT; }},
        {"session mode off", [] { g_session_execution = false; }},
        {"no owner check", [] { g_session_private_memory_owner_check = nullptr; }},
        {"the instruction has started", [] { g_session_instruction_started = true; }},
        {"no bus bound", [] { korvane::set_active_bus(nullptr); }},
        {"no picture processor bound", [] { korvane::set_active_ppu(nullptr); }},
        {"the owner check refuses", [] { g_session_private_memory_owner = &g_other_owner; }},
        {"the clock past the grant", [] { g_runtime_cycles = g_session_private_memory_deadline + 1; }},
        {"less room in the grant than n", [] { g_runtime_cycles = g_session_private_memory_deadline - 9; }},
        {"a force-interpretation hook", [] { g_runtime_force_interp_hook = force_interp_hook; }},
        {"a function-entry hook", [] { g_runtime_fn_entry_hook = entry_hook; }},
        {"instruction fingerprinting", [] { g_runtime_insn_trace = 1; }},
        {"shadow ticking", [] { g_runtime_shadow_tick = 1; }},
        {"tracing", [] { g_runtime_trace_enabled = 1; }},
        {"a break address", [] { g_runtime_break_pc = 0x08000000; }},
        {"forced interpretation", [] { g_force_interp = 1; }},
        {"the forced interpretation step", [] { g_runtime_force_interp_step_active = 1; }},
        {"a bus read override", [] { g_runtime_bus_read_override = reinterpret_cast<void*>(read_override); }},
        {"a Thumb ALU immediate override",
         [] { g_runtime_thumb_alu_imm_override = reinterpret_cast<void*>(read_override); }},
        {"a 16-bit ROM read override", [] { g_rom_read16_override = rom16_override; }},
        {"a 32-bit ROM read override", [] { g_rom_read32_override = rom32_override; }},
        {"a write observer", [this] { bus->observer = &observer_; }},
        {"the ROM paging mapper active", [this] { bus->matrix.active = true; }},
        {"the CPU halted", [this] { bus->io.halted = true; }},
        {"DMA cycles waiting", [this] { bus->io.dma_steal_cycles = 4; }},
        {"the PC sampler running", [] { g_sampling = true; }},
        {"n at the picture processor's next event", [] {}, to_picture_event},
        {"n past the timers' next event",
         [this] {
             bus->write16(0x04000100, 0xFFF8);  // overflows 8 cycles after it starts
             // The enable bit with the fastest prescaler counts every cycle. From 0xFFF8 there are
             // 8 steps to the overflow, so a region of 10 would run across it.
             bus->write16(0x04000102, 0x0080);
         }},
    };
    // A byte pattern that a region would hardly hold by itself; comparing all the bytes proves
    // that a refusal leaves the caller's region as it was.
    const std::vector<u8> untouched(sizeof(RuntimeNativeRegion), 0xA5);
    for (const Case& c : cases) {
        RuntimeNativeRegion region;
        std::memcpy(&region, untouched.data(), sizeof region);
        // The grant comes before the case's change, since it would otherwise overwrite those that
        // touch the clock, the owner or cpsr.
        grant();
        c.apply();
        EXPECT_FALSE(korvane::runtime_session_private_memory_begin(region, c.n)) << c.what;
        EXPECT_EQ(std::memcmp(&region, untouched.data(), sizeof region), 0) << c.what << ": nothing recorded";
        quiet();
        // Turns the mode back on for the case that left it and clears the started-instruction
        // flag, which neither quiet() nor grant() touches. The next round then needs a new grant.
        korvane::runtime_session_execution(true);
    }
    // And with all of them put right, the region may run.
    grant();
    RuntimeNativeRegion region{};
    ASSERT_TRUE(korvane::runtime_session_private_memory_begin(region, 10));
    EXPECT_EQ(region.owner, bus.get());
    // The settlement later compares the clock with this start value, so the clock must not move
    // while the region runs.
    EXPECT_EQ(region.start_cycles, 5000u);
    EXPECT_EQ(region.limit, 10u);
}

TEST_F(PrivateMemory, SettlementCommitsTheRegionAndEndsTheStep) {
    RuntimeNativeRegion region{};
    ASSERT_TRUE(korvane::runtime_session_private_memory_begin(region, 4));
    // A different value in each register, so that swapped or skipped ones would show.
    for (u32 i = 0; i < 16; ++i) region.cpu.R[i] = 0x100 + i;
    region.cpu.cpsr = ARM_MODE_SYS | CPSR_I_BIT | CPSR_T_BIT | CPSR_Z_BIT;
    region.waits = g_runtime_waits;
    region.waits.n16[8] = 7;
    gba::waits_restamp(region.waits);
    region.waits.prefetch_head = 3;
    // Equal to the 4 granted, as the settlement demands; 3 would abort.
    region.executed = 4;
    region.disturbances = 3;
    // Asks the settlement to pass the access state on to the bus: access_pc is copied, the BIOS
    // becomes unreadable, and access_thumb follows the T bit of the region's cpsr.
    region.access_context = true;
    region.access_pc = 0x03000040;
    const u64 epoch = g_idle_disturb_epoch;

    korvane::runtime_session_private_memory_end(region);

    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g_cpu.R[i], 0x100 + i);
    EXPECT_EQ(g_cpu.cpsr, region.cpu.cpsr);
    EXPECT_EQ(std::memcmp(&g_runtime_waits, &region.waits, sizeof g_runtime_waits), 0);
    EXPECT_EQ(g_idle_disturb_epoch, epoch + 3);
    EXPECT_FALSE(bus->bios_readable);
    EXPECT_EQ(bus->access_pc, 0x03000040u);
    EXPECT_TRUE(bus->access_thumb);
    EXPECT_EQ(g_runtime_cycles, 5004u) << "one cycle per instruction";
    // Both flags are up, so the region has used the whole step and no further instruction runs in
    // it.
    EXPECT_TRUE(g_session_instruction_started);
    EXPECT_TRUE(g_session_slice_stopped);
    // The cleared owner marks the region as settled; a second settlement is recognised by it and
    // aborts.
    EXPECT_EQ(region.owner, nullptr);
}

TEST_F(PrivateMemory, ASettlementThatDoesNotMatchAborts) {
    const char* const line = "^runtime: invalid private-memory settlement\n$";
    struct Case {
        const char* what;
        std::function<void(RuntimeNativeRegion&)> apply;
    } cases[] = {
        {"settled twice", [](RuntimeNativeRegion& r) { korvane::runtime_session_private_memory_end(r); }},
        {"fewer instructions than granted", [](RuntimeNativeRegion& r) { r.executed = 3; }},
        {"the clock moved", [](RuntimeNativeRegion&) { ++g_runtime_cycles; }},
        {"interrupts unmasked inside", [](RuntimeNativeRegion& r) { r.cpu.cpsr &= ~CPSR_I_BIT; }},
        {"session mode left", [](RuntimeNativeRegion&) { g_session_execution = false; }},
    };
    for (const Case& c : cases) {
        grant();
        // The case "settled twice" performs a real first settlement in this process, which leaves
        // the flag set, and the next begin would then be refused.
        g_session_instruction_started = false;
        RuntimeNativeRegion region{};
        ASSERT_TRUE(korvane::runtime_session_private_memory_begin(region, 4)) << c.what;
        region.cpu.cpsr = ARM_MODE_SYS | CPSR_I_BIT;
        region.executed = 4;
        c.apply(region);
        // Only the final settlement runs in the death test's child process. What apply() did stays
        // in effect here, which is why the grant is renewed for each case.
        EXPECT_DEATH(korvane::runtime_session_private_memory_end(region), line) << c.what;
    }
}

// ---- Native regions ----

class NativeRegion : public Session {
protected:
    // A region as region code leaves it: opened against the bound bus at the
    // current clock, 5 of 8 instructions run.
    RuntimeNativeRegion open_region() {
        // Filled in by hand because runtime_native_region_begin() opens none. The owner and the
        // start clock are read at the moment of the call, so a test sets the bus and the clock
        // first.
        RuntimeNativeRegion region{};
        for (u32 i = 0; i < 16; ++i) region.cpu.R[i] = 0x200 + i;
        region.cpu.cpsr = ARM_MODE_USR | CPSR_C_BIT;
        region.waits = g_runtime_waits;
        region.waits.s32[2] = 5;
        gba::waits_restamp(region.waits);
        region.executed = 5;
        region.limit = 8;
        region.disturbances = 2;
        region.service_count = 7;
        region.owner = bus.get();
        region.start_cycles = g_runtime_cycles;
        return region;
    }
};

TEST_F(NativeRegion, SettlementCommitsTheRegionAndAccountsItsInstructionsInEachMode) {
    struct Case {
        const char* what;
        bool session;
        int shadow;
        u64 cycles, shadow_cycles, pending;
        u32 service;  // instructions reported to the host-service cadence
    } cases[] = {
        {"session mode: the clock only", true, 0, 5, 0, 0, 6},
        {"shadow ticking: the shadow clock", false, 1, 0, 5, 0, 6},
        {"normal: a full tick", false, 0, 5, 0, 5, 7},
    };
    for (const Case& c : cases) {
        korvane::runtime_session_execution(c.session);
        g_runtime_shadow_tick = c.shadow;
        g_runtime_cycles = 100;
        g_runtime_shadow_cycles = 0;
        g_pending_cycles = 0;
        // Must be above the region's 5 instructions, as a settlement that uses up the event budget
        // aborts.
        g_event_budget = 50;
        g_service_tick_divider = 0;
        runtime_set_host_service_hook([] {});
        g_cpu = {};
        const u64 epoch = g_idle_disturb_epoch;
        // Opened after the clock was set to 100, because the settlement requires the start clock
        // to match the current one.
        RuntimeNativeRegion region = open_region();

        runtime_native_region_end(&region);

        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g_cpu.R[i], 0x200 + i) << c.what;
        EXPECT_EQ(g_cpu.cpsr, ARM_MODE_USR | CPSR_C_BIT) << c.what;
        EXPECT_EQ(g_runtime_waits.s32[2], 5) << c.what;
        EXPECT_EQ(g_idle_disturb_epoch - epoch, 2u) << c.what;
        EXPECT_EQ(region.owner, nullptr) << c.what;
        EXPECT_EQ(g_runtime_cycles - 100, c.cycles) << c.what;
        EXPECT_EQ(g_runtime_shadow_cycles, c.shadow_cycles) << c.what;
        EXPECT_EQ(g_pending_cycles, c.pending) << c.what;
        // The region carries a service_count of 7. From a divider of 0, a full tick ends at 7 and
        // the other two modes end at 6.
        EXPECT_EQ(g_service_tick_divider, c.service) << c.what;
        g_runtime_shadow_tick = 0;
        runtime_set_host_service_hook({});
    }
}

TEST_F(NativeRegion, StoresTheAccessContextOnlyWhenAsked) {
    // The fixture's reset leaves the budget at 0, which would make even a correct settlement
    // abort.
    g_event_budget = 50;
    bus->access_pc = 0x1234;
    bus->bios_readable = true;
    RuntimeNativeRegion region = open_region();
    region.access_pc = 0x08000400;
    runtime_native_region_end(&region);
    EXPECT_EQ(bus->access_pc, 0x1234u);
    EXPECT_TRUE(bus->bios_readable);

    // A fresh region is needed, since settling the first one cleared its owner. This one sets
    // access_context, and its cpsr has no T bit, so access_thumb ends up false.
    region = open_region();
    region.access_pc = 0x08000400;
    region.access_context = true;
    runtime_native_region_end(&region);
    EXPECT_EQ(bus->access_pc, 0x08000400u);
    EXPECT_FALSE(bus->bios_readable);
    EXPECT_FALSE(bus->access_thumb);
}

// Unlike a private-memory region, this one may stop early: 5 of 8 instructions is valid, 9 is not.
// The event budget must be strictly greater than the number executed, so a budget of 5 aborts as
// well.
TEST_F(NativeRegion, ASettlementThatDoesNotMatchAborts) {
    const char* const line = "^runtime: invalid native-region settlement\n$";
    g_event_budget = 50;
    struct Case {
        const char* what;
        std::function<void(RuntimeNativeRegion&)> apply;
    } cases[] = {
        {"settled twice", [](RuntimeNativeRegion& r) { runtime_native_region_end(&r); }},
        {"another bus", [](RuntimeNativeRegion& r) { r.owner = &r; }},
        {"no bus bound", [](RuntimeNativeRegion&) { korvane::set_active_bus(nullptr); }},
        {"the clock moved", [](RuntimeNativeRegion&) { ++g_runtime_cycles; }},
        {"more instructions than the limit", [](RuntimeNativeRegion& r) { r.executed = 9; }},
        {"as many instructions as the event budget", [](RuntimeNativeRegion&) { g_event_budget = 5; }},
    };
    for (const Case& c : cases) {
        // Opened anew for each case with the current clock, so the cases that advance the clock
        // need no reset.
        RuntimeNativeRegion region = open_region();
        c.apply(region);
        EXPECT_DEATH(runtime_native_region_end(&region), line) << c.what;
        // The changes were made in this process and not in the dying child, so the bus and the
        // budget have to be put back.
        korvane::set_active_bus(bus.get());
        g_event_budget = 50;
    }
    EXPECT_DEATH(runtime_native_region_end(nullptr), line);
}

// ---- Device steps driven by the host ----

TEST_F(Session, TickDevicesStepsTheBoundMachine) {
    const u64 before = ppu_position();
    korvane::runtime_session_tick_devices(100);
    EXPECT_EQ(ppu_position() - before, 100u);
    korvane::set_active_ppu(nullptr);
    korvane::runtime_session_tick_devices(100);  // nothing bound: nothing happens
    korvane::set_active_ppu(ppu.get());
    // Still 100 from the start and not 200: the call without a bound processor moved nothing.
    EXPECT_EQ(ppu_position() - before, 100u);
}

TEST_F(Session, TickOwnedDevicesStepsAMachineOnItsOwnClock) {
    gba::GbaMachine other = gba::build_machine();
    // Leaves out the frame counter, which is enough for a move of 10 cycles that stays short of
    // the next picture event.
    auto position = [&] {
        const gba::GbaPpu& p = *other.ppu;
        return u64{p.line} * gba::GbaPpu::kCyclesPerLine + u64{p.dot} * gba::GbaPpu::kCyclesPerDot +
               p.cycle_remainder;
    };
    const u64 start = position();
    korvane::RuntimeTimingContext context{777, 3, 3, 0, 40};
    const korvane::RuntimeTimingContext original = context;
    g_cpu.R[15] = 0x08000100;
    // A refusal must have no side effects: the other machine's position, the timing context byte
    // for byte and the bound bus are all compared with their state before the call.
    auto refused = [&](const char* what, u32 n) {
        EXPECT_FALSE(korvane::runtime_session_tick_owned_devices(*other.bus, *other.ppu, context, kSessionCode, n)) << what;
        EXPECT_EQ(position(), start) << what;
        EXPECT_EQ(std::memcmp(&context, &original, sizeof context), 0) << what;
        EXPECT_EQ(g_active_bus, bus.get()) << what;
    };
    refused("no cycles", 0);
    refused("up to the picture processor's next event", other.ppu->cycles_until_next_event());
    NoWrites observer;
    other.bus->observer = &observer;
    refused("a write observer", 10);
    other.bus->observer = nullptr;
    g_rom_read16_override = [](u32, u16, u16*) { return 0; };
    refused("a 16-bit ROM read override", 10);
    g_rom_read16_override = nullptr;
    g_rom_read32_override = [](u32, u32, u32*) { return 0; };
    refused("a 32-bit ROM read override", 10);
    g_rom_read32_override = nullptr;
    g_runtime_shadow_tick = 1;
    refused("shadow ticking", 10);
    g_runtime_shadow_tick = 0;
    korvane::runtime_session_execution(false);
    refused("session mode off", 10);
    korvane::runtime_session_execution(true);

    // On success the other machine becomes the bound one and its devices move 10 cycles, yet the
    // clock stays at 777 and the budget at 40. Accounting for those cycles is left to the caller.
    // The guest's pc keeps its value although another address was passed.
    ASSERT_TRUE(korvane::runtime_session_tick_owned_devices(*other.bus, *other.ppu, context, kSessionCode, 10));
    EXPECT_EQ(position() - start, 10u);
    EXPECT_EQ(g_active_bus, other.bus.get());
    EXPECT_EQ(g_active_ppu, other.ppu.get());
    EXPECT_EQ(g_runtime_cycles, 777u) << "the host's clock is in force";
    EXPECT_EQ(context.cycles, 777u);
    EXPECT_EQ(context.event_budget, 40);
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    // The other machine is a local and is destroyed at the end of this test, so the globals must
    // point back to the fixture's machine before the teardown uses them.
    korvane::set_active_bus(bus.get());
    korvane::set_active_ppu(ppu.get());
}

}  // namespace
