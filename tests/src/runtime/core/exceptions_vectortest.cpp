// SWI and IRQ entry, exception return, the SWI ledger and the execution
// context, run through the synthetic translated BIOS on a bound machine.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/runtime/core/runtime_arm_context.h"
#include "tests/src/runtime/core/runtime_machine.h"
#include "tests/src/runtime/core/synthetic_bios.h"
#include "tests/support/test_support.h"

namespace {

using synthetic_bios::log;
using Log = std::vector<std::string>;

constexpr u32 kSysStack = 0x03007F00;
constexpr u32 kIrqStack = 0x03007FA0;
constexpr u32 kSvcStack = 0x03007FE0;
constexpr u32 kGameCode = 0x08000200;

class Exceptions : public rt_machine::Machine {
protected:
    void SetUp() override {
        rt_machine::Machine::SetUp();
        synthetic_bios::reset();
        rom.assign(0x10000, 0);
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        g_cpu.R[13] = kSysStack;
        g_cpu.bank_r13[arm_bank_index(ARM_MODE_IRQ)] = kIrqStack;
        g_cpu.bank_r13[arm_bank_index(ARM_MODE_SVC)] = kSvcStack;
        g_cpu.R[15] = kGameCode;
        bus_write_u32(0x03007FFC, synthetic_bios::kIrqHandler);
    }
    void TearDown() override {
        korvane::runtime_set_resumable_context(nullptr);
        g_runtime_force_interp_hook = nullptr;
        rt_machine::Machine::TearDown();
    }

    std::vector<std::pair<u32, u32>> swi_entries() const override {
        return {{0x06, synthetic_bios::kSwiRoutineArm}, {0x0B, synthetic_bios::kSwiRoutineThumb}};
    }

    // Puts an instruction of `size` bytes into the cartridge at address.
    void put_code(u32 address, u32 insn, u32 size) {
        for (u32 i = 0; i < size; ++i) rom[(address & 0xFFFF) + i] = static_cast<u8>(insn >> (8 * i));
    }

    std::vector<u8> rom;
};

// ---- SWI ----

bool g_hle_answer;
std::vector<u32> g_hle_numbers;
bool record_hle(u32 number) {
    g_hle_numbers.push_back(number);
    return g_hle_answer;
}

TEST_F(Exceptions, TheHleHookServesASwiBeforeAnyException) {
    struct Case {
        bool thumb;
        u32 comment;
        u32 number;
    } cases[] = {{true, 0x06, 6}, {true, 0x1FF, 0xFF}, {false, 0x060000, 6}, {false, 0x0B1234, 0x0B}};
    bus_write_u16(0x04000204, 0x0014);  // WS0: 3 and 1 wait states
    g_bios_hle_hook = record_hle;
    g_hle_answer = true;
    for (const Case& c : cases) {
        g_hle_numbers.clear();
        g_cpu.cpsr = ARM_MODE_SYS | (c.thumb ? CPSR_T_BIT : 0u);
        g_cpu.R[14] = 0x1234;
        const u64 before = g_runtime_cycles;
        runtime_swi(c.comment);
        EXPECT_EQ(g_hle_numbers, std::vector<u32>{c.number});
        const u32 wait = c.thumb ? g_runtime_waits.s16[8] : g_runtime_waits.s32[8];
        EXPECT_EQ(g_runtime_cycles - before, 1u + wait);
        EXPECT_EQ(g_cpu.cpsr & CPSR_MODE_MASK, ARM_MODE_SYS);
        EXPECT_EQ(g_cpu.R[14], 0x1234u);
        EXPECT_EQ(g_cpu.R[15], kGameCode);
        EXPECT_EQ(korvane::runtime_arm::g_swi_ledger_depth, 0u);
        EXPECT_TRUE(log().empty());
    }
    EXPECT_EQ(g_runtime_waits.s16[8], 1u);
}

TEST_F(Exceptions, ThumbSwiRunsTheBiosRoutineFromTheJumpTableAndReturns) {
    put_code(kGameCode - 2, 0xDF06, 2);  // SWI 0x06
    g_cpu.cpsr = ARM_MODE_SYS | CPSR_T_BIT | CPSR_C_BIT;
    g_cpu.R[0] = 41;
    g_cpu.R[2] = 0x2222;
    g_cpu.R[11] = 0xBBBB;
    g_cpu.R[12] = 0xCCCC;
    g_cpu.R[14] = 0x08000777;
    g_bios_hle_hook = record_hle;
    g_hle_answer = false;  // declines: the BIOS runs
    g_hle_numbers.clear();

    runtime_swi(0x06);
    EXPECT_EQ(g_hle_numbers, std::vector<u32>{6});
    EXPECT_EQ(log(), (Log{"swi vector routine=300", "routine 300 r0=41", "swi complete"}));
    EXPECT_EQ(g_cpu.R[0], 42u);
    EXPECT_EQ(g_cpu.R[15], kGameCode);
    EXPECT_EQ(g_cpu.cpsr, ARM_MODE_SYS | CPSR_T_BIT | CPSR_C_BIT);
    EXPECT_EQ(g_cpu.R[2], 0x2222u);
    EXPECT_EQ(g_cpu.R[11], 0xBBBBu);
    EXPECT_EQ(g_cpu.R[12], 0xCCCCu);
    EXPECT_EQ(g_cpu.R[13], kSysStack);
    EXPECT_EQ(g_cpu.R[14], 0x08000777u);
    EXPECT_EQ(g_cpu.bank_r13[3], kSvcStack);
    EXPECT_EQ(korvane::runtime_arm::g_swi_ledger_depth, 0u);

    // The vector was entered in Supervisor mode with IRQs off and the caller's state saved.
    const ArmCpuState& entry = synthetic_bios::swi_entry;
    EXPECT_EQ(entry.cpsr, 0x93u | CPSR_C_BIT);
    EXPECT_EQ(entry.spsr[3], ARM_MODE_SYS | CPSR_T_BIT | CPSR_C_BIT);
    EXPECT_EQ(entry.R[14], kGameCode);
    EXPECT_EQ(entry.R[13], kSvcStack);
    EXPECT_EQ(entry.bank_r13[0], kSysStack);
    EXPECT_EQ(entry.bank_r14[0], 0x08000777u);
}

TEST_F(Exceptions, ArmSwiRunsAThumbRoutineWhenItsTableEntryHasBit0Set) {
    put_code(kGameCode - 4, 0xEF0B0000, 4);  // SWI 0x0B0000
    g_cpu.cpsr = ARM_MODE_SYS | CPSR_F_BIT;
    g_cpu.R[0] = 7;
    runtime_swi(0x0B0000);
    EXPECT_EQ(log(), (Log{"swi vector routine=311", "routine 310 r0=7 thumb=1", "swi complete"}));
    EXPECT_EQ(g_cpu.R[0], 8u);
    EXPECT_EQ(g_cpu.R[15], kGameCode);
    EXPECT_EQ(g_cpu.cpsr, ARM_MODE_SYS | CPSR_F_BIT);
    EXPECT_EQ(synthetic_bios::swi_entry.cpsr, 0x93u | CPSR_F_BIT);  // F is kept
}

TEST_F(Exceptions, SwiEntryTicksThreePlusTheWaitOfTheSwiFetch) {
    synthetic_bios::swi_vector_runs = false;
    bus_write_u16(0x04000204, 0x0014);
    struct Case {
        u32 cpsr;
        u32 pc;
        u32 cycles;
    } cases[] = {
        {ARM_MODE_SYS | CPSR_T_BIT, 0x08000102, 3 + 1},  // s16 of WS0
        {ARM_MODE_SYS, 0x08000104, 3 + 3},               // s32 of WS0
        {ARM_MODE_SYS, 0x02000104, 3 + 5},               // s32 of EWRAM
        {ARM_MODE_SYS | CPSR_T_BIT, 0x10000002, 3},      // beyond the map: no wait
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = c.cpsr;
        g_cpu.R[15] = c.pc;
        const u64 before = g_runtime_cycles;
        runtime_swi(0);
        EXPECT_EQ(g_runtime_cycles - before, c.cycles) << std::hex << c.pc;
    }
}

TEST_F(Exceptions, ASwiInSupervisorModeOverwritesR14WithoutBanking) {
    synthetic_bios::swi_vector_runs = false;
    g_cpu.cpsr = ARM_MODE_SVC;
    g_cpu.R[13] = 0x1234;
    g_cpu.R[14] = 0x5678;
    g_cpu.bank_r13[3] = 0xAAAA;
    g_cpu.bank_r14[3] = 0xBBBB;
    runtime_swi(0x050000);
    EXPECT_EQ(g_cpu.R[13], 0x1234u);
    EXPECT_EQ(g_cpu.R[14], kGameCode);
    EXPECT_EQ(g_cpu.bank_r13[3], 0xAAAAu);
    EXPECT_EQ(g_cpu.bank_r14[3], 0xBBBBu);
    EXPECT_EQ(g_cpu.spsr[3], ARM_MODE_SVC);
    EXPECT_EQ(g_cpu.cpsr, 0x93u);
    EXPECT_EQ(log(), Log{"swi entry"});
}

TEST_F(Exceptions, TheLedgerKeepsTheNewest64PendingSwis) {
    synthetic_bios::swi_vector_runs = false;
    for (u32 i = 1; i <= 65; ++i) {
        g_cpu.R[15] = 0x08000000 + 8 * i;
        runtime_swi(i << 16);
    }
    std::vector<RuntimeSwiContinuation> ledger;
    korvane::runtime_capture_swi_context(ledger);
    ASSERT_EQ(ledger.size(), 64u);
    EXPECT_EQ(ledger.front().continuation, 0x08000000u + 8 * 2);
    EXPECT_EQ(ledger.front().swi_pc, 0x08000000u + 8 * 2 - 4);
    EXPECT_EQ(ledger.back().continuation, 0x08000000u + 8 * 65);

    ledger.resize(3);
    korvane::runtime_restore_swi_context(ledger);
    EXPECT_EQ(korvane::runtime_arm::g_swi_ledger_depth, 3u);
    ledger.resize(65);
    EXPECT_THROW(
        {
            try {
                korvane::runtime_restore_swi_context(ledger);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "invalid SWI continuation depth");
                throw;
            }
        },
        std::invalid_argument);
    EXPECT_EQ(korvane::runtime_arm::g_swi_ledger_depth, 3u);
}

TEST_F(Exceptions, ASupervisorReturnKeepsTheRecordedContinuation) {
    synthetic_bios::swi_vector_runs = false;
    g_cpu.cpsr = ARM_MODE_SYS | CPSR_T_BIT;
    struct Case {
        u32 return_pc;
        u32 r15;
        bool overridden;
    } cases[] = {{kGameCode, kGameCode, false}, {kGameCode + 1, kGameCode + 1, false}, {0x08000400, kGameCode, true}};
    for (const Case& c : cases) {
        g_cpu.R[15] = kGameCode;
        g_cpu.cpsr = ARM_MODE_SYS | CPSR_T_BIT;
        runtime_swi(0x04);
        ASSERT_EQ(g_cpu.cpsr & CPSR_MODE_MASK, ARM_MODE_SVC);
        testing::internal::CaptureStderr();
        runtime_exception_return(c.return_pc);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_cpu.R[15], c.r15);
        EXPECT_EQ(g_cpu.cpsr, ARM_MODE_SYS | CPSR_T_BIT);
        EXPECT_EQ(korvane::runtime_arm::g_swi_ledger_depth, 0u);
        if (c.overridden)
            EXPECT_EQ(err,
                      "runtime_arm: SWI-return ledger override: SVC return wants pc=0x08000400 but the SWI at "
                      "0x080001FE recorded continuation 0x08000200 — keeping the recorded continuation "
                      "(issue #30 R1)\n");
        else
            EXPECT_EQ(err, "");
    }
    // Without a pending SWI the return goes where it asks.
    g_cpu.cpsr = ARM_MODE_SVC;
    g_cpu.spsr[3] = ARM_MODE_USR;
    runtime_exception_return(0x08000500);
    EXPECT_EQ(g_cpu.R[15], 0x08000500u);
}

// ---- Exception return ----

TEST_F(Exceptions, ReturnInUserOrSystemModeOnlySetsR15) {
    for (u32 mode : {ARM_MODE_USR, ARM_MODE_SYS}) {
        g_cpu.cpsr = mode | CPSR_Z_BIT;
        g_cpu.R[13] = 0x1313;
        g_cpu.R[14] = 0x1414;
        g_cpu.spsr[0] = 0x12;
        const ArmCpuState before = g_cpu;
        runtime_exception_return(0x08000321);
        EXPECT_EQ(g_cpu.R[15], 0x08000321u);
        g_cpu.R[15] = before.R[15];
        EXPECT_EQ(std::memcmp(&g_cpu, &before, sizeof(before)), 0);
        runtime_restore_cpsr_from_spsr();
        EXPECT_EQ(std::memcmp(&g_cpu, &before, sizeof(before)), 0);
    }
}

// Entry and return move the PC across the BIOS boundary without a fetch:
// the bus's BIOS access flag follows the new PC, as after an interpreted
// instruction, so a read of the BIOS before the next access (a DMA's) sees
// the readable BIOS exactly while the CPU is in it.
TEST_F(Exceptions, EntryAndReturnLeaveTheBiosAccessFlagOnTheNewPc) {
    struct Case {
        u32 mode;
        u32 target;
    } cases[] = {{ARM_MODE_USR, 0x08000320}, {ARM_MODE_SYS, 0x00000138}, {ARM_MODE_SVC, 0x08000320},
                 {ARM_MODE_SVC, 0x00003FFC}, {ARM_MODE_IRQ, 0x03000100}, {ARM_MODE_IRQ, 0x00000004}};
    for (const Case& c : cases) {
        const bool in_bios = c.target <= 0x3FFF;
        g_cpu.cpsr = c.mode;
        g_cpu.spsr[arm_bank_index(c.mode)] = ARM_MODE_SYS;
        bus->bios_readable = !in_bios;
        runtime_exception_return(c.target);
        EXPECT_EQ(bus->bios_readable, in_bios) << std::hex << c.mode << " " << c.target;
    }
    synthetic_bios::swi_vector_runs = false;
    g_cpu.cpsr = ARM_MODE_SYS;
    g_cpu.R[15] = kGameCode;
    bus->bios_readable = false;
    runtime_swi(0x040000);
    EXPECT_TRUE(bus->bios_readable) << "SWI entry";
    runtime_exception_return(kGameCode);
    EXPECT_FALSE(bus->bios_readable) << "SWI return";
}

TEST_F(Exceptions, RestoringCpsrRebanksTheRegistersButLeavesR15) {
    g_cpu.cpsr = ARM_MODE_FIQ;
    for (u32 i = 0; i < 5; ++i) {
        g_cpu.R[8 + i] = 0xF0 + i;
        g_cpu.usr_r8_12[i] = 0x80 + i;
    }
    g_cpu.R[13] = 0xF13;
    g_cpu.R[14] = 0xF14;
    g_cpu.spsr[1] = ARM_MODE_USR | CPSR_T_BIT;
    g_cpu.bank_r13[0] = 0x013;
    g_cpu.bank_r14[0] = 0x014;
    g_cpu.R[15] = 0x44;
    runtime_restore_cpsr_from_spsr();
    EXPECT_EQ(g_cpu.cpsr, ARM_MODE_USR | CPSR_T_BIT);
    EXPECT_EQ(g_cpu.R[15], 0x44u);
    EXPECT_EQ(g_cpu.R[8], 0x80u);
    EXPECT_EQ(g_cpu.R[12], 0x84u);
    EXPECT_EQ(g_cpu.fiq_r8_12[4], 0xF4u);
    EXPECT_EQ(g_cpu.R[13], 0x013u);
    EXPECT_EQ(g_cpu.R[14], 0x014u);
    EXPECT_EQ(g_cpu.bank_r13[1], 0xF13u);
    EXPECT_EQ(g_cpu.bank_r14[1], 0xF14u);
}

TEST_F(Exceptions, RefillCyclesFollowTheReturnStateAndRegion) {
    bus_write_u16(0x04000204, 0x0014);  // WS0: 16-bit N 3, S 1; 32-bit N 5, S 3
    struct Case {
        u32 cpsr;
        u32 spsr;
        u32 pc;
        u32 cycles;
    } cases[] = {
        {ARM_MODE_IRQ, ARM_MODE_SYS, 0x08000000, 5 + 3},
        {ARM_MODE_IRQ, ARM_MODE_SYS | CPSR_T_BIT, 0x08000000, 3 + 1},
        {ARM_MODE_SVC, ARM_MODE_USR | CPSR_T_BIT, 0x02000000, 2 + 2},
        {ARM_MODE_SVC, ARM_MODE_USR, 0x02000000, 5 + 5},
        {ARM_MODE_SVC, ARM_MODE_USR, 0x03000000, 0},
        {ARM_MODE_SYS | CPSR_T_BIT, ARM_MODE_SYS, 0x02000000, 2 + 2},  // no SPSR: the CPSR's state
        {ARM_MODE_IRQ, ARM_MODE_SYS, 0x10000000, 0},
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = c.cpsr;
        g_cpu.spsr[arm_bank_index(c.cpsr & CPSR_MODE_MASK)] = c.spsr;
        EXPECT_EQ(runtime_exception_return_refill(c.pc), c.cycles) << std::hex << c.cpsr << " " << c.pc;
    }
}

TEST_F(Exceptions, TheInterpreterReportsItsOwnReturns) {
    g_irq_nest_depth = 2;
    g_irq_iret_depth = 0;
    runtime_note_interpreted_exception_return(ARM_MODE_IRQ);
    EXPECT_EQ(g_irq_iret_depth, 2u);
    g_irq_nest_depth = 0;
    g_irq_iret_depth = 0;

    synthetic_bios::swi_vector_runs = false;
    runtime_swi(0x02);
    g_cpu.R[15] = 0x08000999;  // interpreter's target disagrees with the ledger
    g_cpu.cpsr = ARM_MODE_SYS;
    testing::internal::CaptureStderr();
    runtime_note_interpreted_exception_return(ARM_MODE_SVC);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("SWI-return ledger override"), std::string::npos);
    EXPECT_EQ(g_cpu.R[15], kGameCode);
    runtime_note_interpreted_exception_return(ARM_MODE_SYS);
    EXPECT_EQ(g_cpu.R[15], kGameCode);
}

// ---- IRQ ----

TEST_F(Exceptions, AVBlankInterruptRunsTheGameHandlerThroughTheBios) {
    enable_irqs(gba::irq::kVBlank, 1u << 3);
    g_cpu.cpsr = ARM_MODE_SYS | CPSR_T_BIT;
    const u32 regs[5] = {0x10, 0x11, 0x12, 0x13, 0x1C};
    for (u32 i = 0; i < 4; ++i) g_cpu.R[i] = regs[i];
    g_cpu.R[12] = regs[4];
    runtime_call_push_return(0x08000010);
    runtime_call_push_return(0x08000020);

    const u64 vblank = u64{gba::GbaPpu::kCyclesPerLine} * 160;
    while (g_runtime_cycles < vblank + 64) {
        g_cpu.R[15] = kGameCode;
        runtime_tick(2);
        ASSERT_EQ(g_cpu.R[15], kGameCode);
    }
    EXPECT_EQ(log(), (Log{"irq vector handler=8000100", "handler pending=1 mode=12", "after interrupt"}));
    EXPECT_EQ(g_cpu.cpsr, ARM_MODE_SYS | CPSR_T_BIT);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g_cpu.R[i], regs[i]);
    EXPECT_EQ(g_cpu.R[12], regs[4]);
    EXPECT_EQ(g_cpu.R[13], kSysStack);
    EXPECT_EQ(g_cpu.bank_r13[2], kIrqStack);
    EXPECT_EQ(bus->io.if_reg(), 0u);
    EXPECT_EQ(g_irq_nest_depth, 0u);
    EXPECT_EQ(g_irq_iret_depth, 0u);
    EXPECT_EQ(synthetic_bios::handler_floor, 2u);  // the handler cannot pop the interrupted frames
    EXPECT_EQ(runtime_call_stack_floor(), 0u);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);

    const ArmCpuState& entry = synthetic_bios::irq_entry;
    EXPECT_EQ(entry.cpsr, 0x92u);
    EXPECT_EQ(entry.spsr[2], ARM_MODE_SYS | CPSR_T_BIT);
    EXPECT_EQ(entry.R[14], kGameCode + 4);
    EXPECT_EQ(entry.R[13], kIrqStack);

    RuntimeIrqLogEntry last{};
    ASSERT_EQ(runtime_irq_log_copy_recent(&last, 1), 1u);
    EXPECT_EQ(last.src, 1u);
    EXPECT_EQ(last.ret, kGameCode);
    EXPECT_EQ(last.from_halt, 0u);
}

TEST_F(Exceptions, AnInterruptWaitsWhileCpsrIMasksIt) {
    enable_irqs(gba::irq::kTimer0);
    bus->io.request_irq(gba::irq::kTimer0);
    g_cpu.cpsr = ARM_MODE_SYS | CPSR_I_BIT;
    runtime_tick(1);
    runtime_tick(1);
    EXPECT_TRUE(log().empty());
    g_cpu.cpsr = ARM_MODE_SYS;
    runtime_tick(1);
    EXPECT_EQ(log().size(), 3u);
    EXPECT_EQ(log()[1], "handler pending=8 mode=12");
    log().clear();
    runtime_tick(1);
    EXPECT_TRUE(log().empty());  // acknowledged
}

TEST_F(Exceptions, WakingFromHaltCostsExactlySevenCycles) {
    enable_irqs(gba::irq::kKeypad);
    bus_write_u8(0x04000301, 0);  // HALTCNT
    ASSERT_TRUE(bus->io.halted);
    g_event_budget = 1'000'000;
    runtime_tick(100);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(g_pending_cycles, 100u);

    bus->io.request_irq(gba::irq::kKeypad);
    runtime_tick(4);
    EXPECT_FALSE(bus->io.halted);
    EXPECT_EQ(synthetic_bios::handler_from_halt, 1u);
    // The handler's own instructions tick too; count the clock at entry.
    EXPECT_EQ(synthetic_bios::irq_entry.R[15], 0x18u);
    RuntimeIrqLogEntry entry{};
    ASSERT_EQ(runtime_irq_log_copy_recent(&entry, 1), 1u);
    EXPECT_EQ(entry.cycles, 100u + 4 + 7);
    EXPECT_EQ(entry.from_halt, 1u);
    // GBATEK, instruction cycle times: SWI and traps 2S+1N; the IRQ's entry
    // refills the pipeline from the BIOS vector the same way.
    EXPECT_EQ(synthetic_bios::irq_entry_cycles, entry.cycles + 3);

    bus->io.request_irq(gba::irq::kKeypad);
    runtime_tick(4);
    EXPECT_EQ(synthetic_bios::handler_from_halt, 0u);
}

TEST_F(Exceptions, AnEnabledRequestEndsHaltEvenWhenInterruptsAreMasked) {
    struct Case {
        const char* name;
        bool ime;
        bool cpsr_i;
    };
    const Case cases[] = {{"IME clear", false, false}, {"CPSR.I set", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enable_irqs(gba::irq::kKeypad);
        if (!c.ime) bus_write_u16(0x04000208, 0);
        if (c.cpsr_i) g_cpu.cpsr |= CPSR_I_BIT;
        bus_write_u8(0x04000301, 0);  // HALTCNT
        ASSERT_TRUE(bus->io.halted);
        g_event_budget = 1'000'000;
        log().clear();
        const u64 before = g_runtime_cycles;
        bus->io.request_irq(gba::irq::kKeypad);
        runtime_tick(4);
        EXPECT_FALSE(bus->io.halted);
        EXPECT_EQ(g_runtime_cycles, before + 4 + 7);
        EXPECT_TRUE(log().empty());  // no handler ran
        bus_write_u16(0x04000202, gba::irq::kKeypad);  // acknowledge
        g_cpu.cpsr &= ~CPSR_I_BIT;
    }
}

TEST_F(Exceptions, AnIrqInFiqModeRunsTheHandlerWithTheUserR8ToR12) {
    g_cpu.cpsr = ARM_MODE_FIQ | CPSR_F_BIT;
    for (u32 i = 0; i < 5; ++i) {
        g_cpu.R[8 + i] = 0xF8 + i;
        g_cpu.usr_r8_12[i] = 0x58 + i;
    }
    g_cpu.R[13] = 0xF13;
    runtime_irq(kGameCode);
    const ArmCpuState& entry = synthetic_bios::irq_entry;
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(entry.R[8 + i], 0x58u + i);
        EXPECT_EQ(entry.fiq_r8_12[i], 0xF8u + i);
    }
    EXPECT_EQ(entry.bank_r13[1], 0xF13u);
    EXPECT_EQ(entry.cpsr, 0x92u | CPSR_F_BIT);
    // Back in FIQ mode with its own registers.
    EXPECT_EQ(g_cpu.cpsr, ARM_MODE_FIQ | CPSR_F_BIT);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g_cpu.R[8 + i], 0xF8u + i);
    EXPECT_EQ(g_cpu.R[13], 0xF13u);
    EXPECT_EQ(g_cpu.R[15], kGameCode);
}

std::vector<std::pair<u32, int>> g_interp_queries;
int record_interp_query(u32 pc, int thumb) {
    g_interp_queries.emplace_back(pc, thumb);
    return 0;
}

TEST_F(Exceptions, TheIrqLoopAsksTheForceInterpretHookBeforeEachStep) {
    g_runtime_force_interp_hook = record_interp_query;
    g_interp_queries.clear();
    g_cpu.cpsr = ARM_MODE_SYS;
    runtime_irq(kGameCode);
    ASSERT_FALSE(g_interp_queries.empty());
    EXPECT_EQ(g_interp_queries.front(), std::make_pair(0x18u, 0));
    EXPECT_EQ(log().back(), "after interrupt");
}

TEST_F(Exceptions, AnIrqWithAResumableContextSuspendsAndItsReturnResumes) {
    RuntimeArmContext context;
    korvane::runtime_set_resumable_context(&context);
    korvane::runtime_set_return_yield(true);
    g_cpu.cpsr = ARM_MODE_SYS;
    g_cpu.R[0] = 0xA0;
    g_cpu.R[12] = 0xAC;
    runtime_call_push_return(0x08000010);
    g_irq_iret_depth = 9;

    runtime_irq(kGameCode);
    EXPECT_TRUE(log().empty());  // the handler runs as a later slice
    EXPECT_TRUE(korvane::runtime_dispatch_suspended());
    EXPECT_EQ(g_cpu.R[15], 0x18u);
    EXPECT_EQ(g_irq_nest_depth, 1u);
    ASSERT_EQ(context.irq_continuations.size(), 1u);
    EXPECT_EQ(context.irq_continuations[0].r0, 0xA0u);
    EXPECT_EQ(context.irq_continuations[0].depth, 1u);
    EXPECT_EQ(context.irq_continuations[0].iret_depth, 9u);
    EXPECT_EQ(runtime_call_stack_floor(), 1u);

    // The handler's slice: it clobbers registers, then returns from the exception.
    korvane::runtime_set_return_yield(true);
    g_cpu.R[0] = 0xFFFF;
    g_cpu.R[12] = 0xFFFF;
    runtime_exception_return(kGameCode);
    EXPECT_TRUE(korvane::runtime_dispatch_suspended());
    EXPECT_EQ(g_cpu.R[15], kGameCode);
    EXPECT_EQ(g_cpu.cpsr, ARM_MODE_SYS);
    EXPECT_EQ(g_cpu.R[0], 0xA0u);
    EXPECT_EQ(g_cpu.R[12], 0xACu);
    EXPECT_EQ(g_irq_nest_depth, 0u);
    EXPECT_EQ(g_irq_iret_depth, 9u);
    EXPECT_EQ(runtime_call_stack_floor(), 0u);
    EXPECT_TRUE(context.irq_continuations.empty());

    // Without the return-yield flag the suspension unwinds by exception.
    korvane::runtime_set_return_yield(false);
    EXPECT_THROW(runtime_irq(kGameCode), RuntimeDispatchYield);
    g_cpu.cpsr = ARM_MODE_IRQ;
    context.irq_continuations.clear();
    EXPECT_THROW(
        {
            try {
                runtime_exception_return(kGameCode);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "IRQ return without continuation");
                throw;
            }
        },
        std::logic_error);
    g_irq_iret_depth = 0;
}

// ---- Fatal paths, in child processes ----

TEST_F(Exceptions, TheDepthGateAbortsAtItsNestingDepth) {
    if (kvtest::in_child()) {
        g_cpu.cpsr = ARM_MODE_SYS;
        runtime_irq(kGameCode);
        std::printf("first returned\n");
        std::fflush(stdout);
        g_irq_nest_depth = 1;  // as inside a handler that re-enabled IRQs
        g_cpu.cpsr = ARM_MODE_SYS;
        runtime_irq(kGameCode);
        std::printf("second returned\n");
        return;
    }
    struct Case {
        const char* gate;
        const char* printed;
        const char* first_line;
    } cases[] = {
        {"1", "", "runtime_irq: nesting depth 1 reached (entries=1) ret=0x08000200 cpsr=0x0000001F\n"},
        {"2", "first returned\n", "runtime_irq: nesting depth 2 reached (entries=2) ret=0x08000200 cpsr=0x0000001F\n"},
    };
    for (const Case& c : cases) {
        const kvtest::ChildResult r = kvtest::run_test_in_child("Exceptions.TheDepthGateAbortsAtItsNestingDepth",
                                                                {{"KORVANE_ABORT_ON_IRQ_DEPTH", c.gate}});
        EXPECT_EQ(r.signal, SIGABRT) << r.err;
        EXPECT_NE(r.out.find(c.printed), std::string::npos);
        EXPECT_EQ(r.out.find("second returned"), std::string::npos);
        EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << r.err;
    }
    const kvtest::ChildResult off =
        kvtest::run_test_in_child("Exceptions.TheDepthGateAbortsAtItsNestingDepth", {{"KORVANE_ABORT_ON_IRQ_DEPTH", "0"}});
    EXPECT_EQ(off.exit_code, 0) << off.err;
    EXPECT_NE(off.out.find("second returned"), std::string::npos);
}

// A handler that never returns is left: the interrupted code gets back the
// state it was interrupted on and unwinds at its next yield check, and the
// host entry then goes on with the handler where it was. A CPU halted in the
// nest leaves it at once, and the host entry waits out the Halt.
TEST_F(Exceptions, AHandlerThatNeverReturnsGoesOnFromTheHostEntry) {
    const struct {
        bool halted;
        u32 resumed_at;
    } cases[] = {{false, synthetic_bios::kIrqHandlerSpinning}, {true, 0x18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.halted ? "halted in the nest" : "the handler spins");
        bus_write_u32(0x03007FFC, synthetic_bios::kIrqHandlerSpinning);
        g_cpu.cpsr = ARM_MODE_SYS;
        g_cpu.R[15] = kGameCode;
        g_cpu.R[0] = 0x1234;
        bus->io.halted = c.halted;
        runtime_irq(kGameCode);
        EXPECT_EQ(g_irq_nest_depth, 0u);
        EXPECT_EQ(g_cpu.R[15], kGameCode);
        EXPECT_EQ(g_cpu.cpsr, u32{ARM_MODE_SYS});
        EXPECT_EQ(g_cpu.R[0], 0x1234u);
        EXPECT_FALSE(bus->io.halted);
        EXPECT_TRUE(runtime_should_yield()) << "the interrupted code unwinds";

        korvane::runtime_irq_resume_left_handler();
        EXPECT_FALSE(korvane::g_irq_nest_left);
        EXPECT_EQ(g_cpu.R[15], c.resumed_at);
        EXPECT_EQ(g_cpu.cpsr & 0xFFu, 0x92u);
        EXPECT_EQ(g_cpu.spsr[arm_bank_index(ARM_MODE_IRQ)], u32{ARM_MODE_SYS});
        EXPECT_EQ(bus->io.halted, c.halted);
        bus->io.halted = false;
        g_cpu.R[15] = 0;
        korvane::runtime_irq_resume_left_handler();
        EXPECT_EQ(g_cpu.R[15], 0u) << "resumed once";
    }
}

// ---- The execution context ----

TEST_F(Exceptions, TheExecutionContextRoundTrips) {
    g_cpu.R[4] = 0x44;
    g_cpu.cpsr = ARM_MODE_IRQ;
    runtime_call_push_return(0x100);
    runtime_call_push_return(0x200);
    korvane::runtime_arm::call_stack_set_floor(1);
    g_irq_nest_depth = 1;
    g_irq_iret_depth = 0;
    g_runtime_irq_from_halt = 1;
    g_runtime_irq_entries = 12;
    g_bios_hle_hook = record_hle;
    g_hle_answer = false;
    synthetic_bios::swi_vector_runs = false;
    runtime_swi(0x01);
    g_runtime_resume_pc = 0x08000124;

    RuntimeArmContext saved;
    korvane::runtime_capture_arm_context(saved);
    EXPECT_EQ(saved.call_stack, (std::vector<u32>{0x100, 0x200}));
    EXPECT_EQ(saved.swi_continuations.size(), 1u);
    saved.irq_continuations.push_back({1, 2, 3, 4, 12, 1, 2, 0});

    rt_machine::reset_runtime();
    g_runtime_force_interp_step_active = 1;
    korvane::runtime_restore_arm_context(saved);
    EXPECT_EQ(std::memcmp(&g_cpu, &saved.cpu, sizeof(g_cpu)), 0);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);
    EXPECT_EQ(korvane::runtime_arm::call_stack_hostless(), 2u);
    EXPECT_EQ(runtime_call_stack_floor(), 1u);
    EXPECT_EQ(g_irq_nest_depth, 1u);
    EXPECT_EQ(g_runtime_resume_pc, 0x08000124u);
    EXPECT_EQ(g_runtime_irq_from_halt, 1u);
    EXPECT_EQ(g_runtime_irq_entries.load(), 12u);
    EXPECT_EQ(g_bios_hle_hook, &record_hle);
    EXPECT_EQ(g_runtime_force_interp_step_active, 0);
    EXPECT_EQ(korvane::runtime_arm::g_swi_ledger_depth, 1u);
    g_runtime_irq_entries = 0;
    g_runtime_resume_pc = 0;
}

TEST_F(Exceptions, AnInvalidContextIsRefusedAndChangesNothing) {
    RuntimeArmContext good;
    good.call_stack = {1, 2, 3};
    good.call_return_floor = 1;
    good.irq_nest_depth = 1;
    good.irq_continuations = {{0, 0, 0, 0, 0, 1, 2, 0}};

    struct Case {
        const char* what;
        void (*spoil)(RuntimeArmContext&);
    } cases[] = {
        {"invalid SWI continuation depth", [](RuntimeArmContext& c) { c.swi_continuations.resize(65); }},
        {"invalid runtime execution context", [](RuntimeArmContext& c) { c.call_stack.resize(1025); }},
        {"invalid runtime execution context", [](RuntimeArmContext& c) { c.call_return_floor = 4; }},
        {"invalid runtime execution context", [](RuntimeArmContext& c) { c.irq_nest_depth = 2; }},
        {"invalid IRQ continuation", [](RuntimeArmContext& c) { c.irq_continuations[0].depth = 0; }},
        {"invalid IRQ continuation", [](RuntimeArmContext& c) { c.irq_continuations[0].depth = 4; }},
    };
    g_cpu.R[0] = 0x1234;
    runtime_call_push_return(0x500);
    for (const Case& c : cases) {
        RuntimeArmContext bad = good;
        c.spoil(bad);
        try {
            korvane::runtime_restore_arm_context(bad);
            ADD_FAILURE() << c.what;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        EXPECT_EQ(g_cpu.R[0], 0x1234u);
        EXPECT_EQ(runtime_call_stack_depth(), 1u);
        EXPECT_EQ(g_irq_nest_depth, 0u);
    }
    korvane::runtime_restore_arm_context(good);
    EXPECT_EQ(runtime_call_stack_depth(), 3u);
    g_irq_nest_depth = 0;
}

}  // namespace
