// The in-line frame of translated instructions (runtime_yield_check and
// runtime_tick_fast, which test the attention word first) against the calls
// it stands for: the same answers and the same machine afterwards, whatever
// the guest does between two instructions; and the BIOS fetch that
// translated BIOS code notes for the latch instead of latching it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/core/gba_io.h"
#include "machine/core/snapshot.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/runtime_timing.h"
#include "tests/src/runtime/core/runtime_machine.h"

namespace {

// What a run leaves behind.
struct Outcome {
    std::vector<int> yields;  // instructions whose yield check said yes
    u64 cycles = 0;
    u64 pending = 0;
    i64 budget = 0;
    u64 vblanks = 0;
    u64 yielded = 0;
    u64 position = 0;
    u16 if_reg = 0;
    bool halted = false;
    u64 shadow_cycles = 0;
    bool operator==(const Outcome&) const = default;
};

class InlineFrame : public rt_machine::Machine {
protected:
    struct Case {
        const char* name;
        int instructions;
        std::function<void(InlineFrame&)> setup;
        // The guest's own work in instruction i (between check and tick).
        std::function<void(InlineFrame&, int)> effect;
    };

    // A fresh machine, then `c` as translated code runs it: R15, the yield
    // check (a yield only ends the call chain; the runner goes on at once),
    // the instruction, R15 of the next one, the tick.
    Outcome run(const Case& c, bool inline_forms) {
        TearDown();
        SetUp();
        g_cpu.cpsr = ARM_MODE_SYS | CPSR_I_BIT;
        if (c.setup) c.setup(*this);
        Outcome out;
        for (int i = 0; i < c.instructions; ++i) {
            g_cpu.R[15] = 0x08000000u + 4u * static_cast<u32>(i);
            const bool yield = inline_forms ? runtime_yield_check() : runtime_should_yield();
            if (yield) out.yields.push_back(i);
            if (c.effect) c.effect(*this, i);
            g_cpu.R[15] += 4;
            if (inline_forms) {
                runtime_tick_fast(3);
            } else {
                runtime_tick(3);
            }
        }
        out.cycles = g_runtime_cycles;
        out.pending = g_pending_cycles;
        out.budget = g_event_budget;
        out.vblanks = g_runtime_vblank_starts;
        out.yielded = g_runtime_yielded_vblank_start;
        out.position = ppu_position();
        out.if_reg = bus->io.if_reg();
        out.halted = bus->io.halted;
        out.shadow_cycles = g_runtime_shadow_cycles;
        runtime_set_frame_present_hook({});
        g_runtime_break_pc = 0;
        g_runtime_shadow_tick = 0;
        return out;
    }
};

// Timer 0 counting from 0xFF00 at the full clock with its interrupt on.
void start_timer_irq() {
    bus_write_u16(0x04000200, gba::irq::kTimer0);  // IE
    bus_write_u16(0x04000208, 1);                  // IME
    bus_write_u16(0x04000100, 0xFF00);             // TM0 reload
    bus_write_u16(0x04000102, 0x00C0);             // enable, interrupt
}

TEST_F(InlineFrame, GivesWhatTheCallsGive) {
    const int kFrame = static_cast<int>(gba::GbaPpu::kCyclesPerFrame / 3) + 100;
    const std::vector<Case> cases = {
        {"plain instructions through two frame ends", 2 * kFrame, {}, {}},
        {"VCOUNT polled: the devices catch up inside reads", kFrame + 50, {},
         [](InlineFrame&, int) { bus_read_u16(0x04000006); }},
        {"the guest halts; a timer interrupt wakes it", 3000,
         [](InlineFrame&) { start_timer_irq(); },
         [](InlineFrame&, int i) {
             if (i == 40) bus_write_u8(0x04000301, 0);  // HALTCNT
         }},
        {"an interrupt enabled by the guest after its request", 3000,
         [](InlineFrame&) {
             start_timer_irq();
             bus_write_u16(0x04000200, 0);
         },
         [](InlineFrame&, int i) {
             if (i == 500) bus_write_u16(0x04000200, gba::irq::kTimer0);
             if (i == 501) bus_write_u8(0x04000301, 0);
         }},
        {"a DMA started by the guest steals cycles", 400, {},
         [](InlineFrame&, int i) {
             if (i != 100) return;
             bus_write_u32(0x040000D4, 0x03000000);
             bus_write_u32(0x040000D8, 0x02000000);
             bus_write_u16(0x040000DC, 64);
             bus_write_u16(0x040000DE, 0x8400);
         }},
        {"the shadow clock, as the next dispatch finds it", 400,
         [](InlineFrame&) {
             g_runtime_shadow_tick = 1;
             runtime_attention_refresh();
         },
         {}},
        {"a break address, as the next dispatch finds it", 400,
         [](InlineFrame&) {
             g_runtime_break_pc = 0x08000000u + 4u * 123u;
             runtime_attention_refresh();
         },
         {}},
        {"the frame-present hook quits at the first frame end", kFrame + 20,
         [](InlineFrame&) { runtime_set_frame_present_hook([] { return true; }); }, {}},
        {"the frame-present hook goes on in place", 2 * kFrame,
         [](InlineFrame&) { runtime_set_frame_present_hook([] { return false; }); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome called = run(c, false);
        const Outcome in_line = run(c, true);
        EXPECT_EQ(in_line.yields, called.yields);
        EXPECT_TRUE(in_line == called);
    }
}

// Switched off, the in-line forms make the calls: BIOS code latches at once.
TEST_F(InlineFrame, TheSeamSwitchesItOff) {
    g_cpu.R[15] = 0x1C8;
    g_cpu.cpsr = ARM_MODE_SVC;
    korvane::runtime_timing::set_inline_frame(false);
    EXPECT_EQ(g_runtime_attention, ~0u);
    runtime_yield_check_bios(kRuntimeBiosFetchPending | 0x1C8);
    EXPECT_EQ(g_runtime_bios_fetch[0], 0u);
    EXPECT_EQ(bus->bios_latch, bus->prefetch_word(0x1C8, false));
    korvane::runtime_timing::set_inline_frame(true);
    EXPECT_EQ(g_runtime_attention & kRuntimeAttentionYield, 0u);
    runtime_yield_check_bios(kRuntimeBiosFetchPending | 0x1CC);
    EXPECT_NE(g_runtime_bios_fetch[0], 0u);
}

// The cases above mean something only if they reach the conditions.
TEST_F(InlineFrame, TheCasesReachWhatTheyName) {
    Case halt{"halt", 3000, [](InlineFrame&) { start_timer_irq(); },
              [](InlineFrame&, int i) {
                  if (i == 40) bus_write_u8(0x04000301, 0);
              }};
    const Outcome halted = run(halt, true);
    ASSERT_FALSE(halted.yields.empty());
    EXPECT_EQ(halted.yields.front(), 41);
    EXPECT_GT(halted.yields.size(), 2u);
    EXPECT_LT(halted.yields.back(), 2999) << "the timer interrupt ends the halt";
    EXPECT_FALSE(halted.halted);

    Case frames{"frames", static_cast<int>(gba::GbaPpu::kCyclesPerFrame / 3) * 2 + 200, {}, {}};
    const Outcome two = run(frames, true);
    EXPECT_EQ(two.vblanks, 2u);
    EXPECT_EQ(two.yields.size(), 2u);
}

// ---- The noted BIOS fetch ----

class NotedBiosFetch : public rt_machine::Machine {
protected:
    std::vector<std::pair<u32, u32>> swi_entries() const override {
        // Some distinct words to latch.
        std::vector<std::pair<u32, u32>> entries;
        for (u32 n = 0; n < 40; ++n) entries.emplace_back(n, 0x01010101u * (n + 1) + 0x00030507u * n);
        return entries;
    }

    // Where each way of latching leaves the bus: the protected read from
    // outside the BIOS, the last BIOS word a state holds.
    struct Seen {
        u32 protected_read;
        u32 state_word;
        bool operator==(const Seen&) const = default;
    };
    Seen seen() {
        // The last BIOS word follows the five memories in the bus's section.
        constexpr size_t kLastBiosWord = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400;
        korvane::debug::SnapshotWriter writer;
        bus->serialize(writer);
        const std::vector<u8>& b = writer.buffer;
        Seen s{};
        s.state_word = b[kLastBiosWord] | u32{b[kLastBiosWord + 1]} << 8 | u32{b[kLastBiosWord + 2]} << 16 |
                       u32{b[kLastBiosWord + 3]} << 24;
        g_cpu.R[15] = 0x08000000;
        korvane::sync_bios_access();
        s.protected_read = bus_read_u32(0x00000010);
        return s;
    }
};

TEST_F(NotedBiosFetch, LatchesWhatTheYieldCheckLatched) {
    struct Step {
        u32 pc;
        bool thumb;
    };
    const std::vector<std::vector<Step>> runs = {
        {{0x1C8, false}},
        {{0x1D0, true}},
        {{0x1C8, false}, {0x1E2, true}},
        {{0x1E2, true}, {0x1CC, false}},
        {{0x3FF8, false}},
        {{0x3FFC, true}},
    };
    for (const auto& steps : runs) {
        SCOPED_TRACE(steps.front().pc);
        // The check latches at once.
        bus->bios_latch = 0;
        bus->last_bios_word = 0;
        for (const Step& s : steps) {
            g_cpu.R[15] = s.pc;
            g_cpu.cpsr = ARM_MODE_SVC | (s.thumb ? CPSR_T_BIT : 0u);
            runtime_should_yield();
        }
        const Seen eager = seen();
        // Translated BIOS code notes the fetch; the bus latches it when seen.
        bus->bios_latch = 0;
        bus->last_bios_word = 0;
        for (const Step& s : steps) {
            g_cpu.R[15] = s.pc;
            g_cpu.cpsr = ARM_MODE_SVC | (s.thumb ? CPSR_T_BIT : 0u);
            runtime_yield_check_bios(kRuntimeBiosFetchPending | s.pc | (s.thumb ? 1u : 0u));
        }
        const Seen noted = seen();
        EXPECT_EQ(noted.protected_read, eager.protected_read);
        EXPECT_EQ(noted.state_word, eager.state_word);
        EXPECT_EQ(g_runtime_bios_fetch[0], 0u);
    }
}

TEST_F(NotedBiosFetch, LaterLatchesAndReadsComeAfterTheNotedOne) {
    // A noted fetch, then the check latching another instruction.
    runtime_yield_check_bios(kRuntimeBiosFetchPending | 0x1C8);
    g_cpu.R[15] = 0x1D4;
    g_cpu.cpsr = ARM_MODE_SVC;
    runtime_should_yield();
    EXPECT_EQ(bus->bios_latch, bus->prefetch_word(0x1D4, false));

    // A noted fetch, then a word read of the readable BIOS by BIOS code.
    runtime_yield_check_bios(kRuntimeBiosFetchPending | 0x1C8);
    g_cpu.R[15] = 0x1C8;
    korvane::sync_bios_access();
    const u32 table_word = bus_read_u32(0x1E0);
    EXPECT_EQ(bus->last_bios_word, table_word);
    EXPECT_EQ(bus->bios_latch, bus->prefetch_word(0x1C8, false));

    // A state load keeps the latch the noted fetch gives and takes the last
    // BIOS word from the state.
    korvane::debug::SnapshotWriter writer;
    bus->serialize(writer);
    runtime_yield_check_bios(kRuntimeBiosFetchPending | 0x1F0 | 1u);
    korvane::debug::SnapshotReader reader(writer.buffer.data(), writer.buffer.data() + writer.buffer.size());
    ASSERT_TRUE(bus->deserialize(reader));
    EXPECT_EQ(bus->bios_latch, bus->prefetch_word(0x1F0, true));
    EXPECT_EQ(bus->last_bios_word, table_word);

    // Binding another bus latches the noted fetch into the bus it belonged to.
    runtime_yield_check_bios(kRuntimeBiosFetchPending | 0x200);
    gba::GbaMachine other = gba::build_machine();
    korvane::set_active_bus(other.bus.get());
    EXPECT_EQ(bus->bios_latch, bus->prefetch_word(0x200, false));
    EXPECT_EQ(other.bus->bios_fetch, g_runtime_bios_fetch);
    EXPECT_EQ(bus->bios_fetch, nullptr);
    korvane::set_active_bus(bus.get());
}

}  // namespace
