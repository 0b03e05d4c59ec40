// The interpreter bridge and the forced step over hand-encoded programs in
// IWRAM: stop rules, call-return stack repair, SWIs, exception returns,
// frame boundaries and the fatal stops.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/miss_table.h"
#include "tests/src/armv4t/miss/guest_fixture.h"

namespace {

using namespace misstest;

using misstest::kCode;

void translated_stub() {}

std::vector<u32> g_swi_numbers;
bool record_swi(u32 number) {
    g_swi_numbers.push_back(number);
    return true;
}

class BridgeTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_swi_numbers.clear();
    }

    // Makes `rows` the only translated code.
    void translated_at(std::vector<DispatchEntry> rows) {
        rows_ = std::move(rows);
        program_ = NativeProgram{rows_.data(), static_cast<u32>(rows_.size()), nullptr, 0, nullptr, 0};
        runtime_select_native_program(&program_);
    }

    void set_call_stack(std::vector<u32> entries) {
        runtime_call_stack_restore(entries.data(), static_cast<u32>(entries.size()));
    }

    std::vector<u32> call_stack() const {
        const u32* d = runtime_call_stack_data();
        return std::vector<u32>(d, d + runtime_call_stack_depth());
    }

    std::vector<DispatchEntry> rows_;
    NativeProgram program_{};
};

TEST_F(BridgeTest, TopLevelRunStopsAtTheLinkRegisterAndRecordsTheAddress) {
    put_arm(kCode, {arm::mov_imm(0, 5), arm::add_imm(0, 0, 1), arm::kBxLr});
    g_cpu.R[14] = 0x03000200;

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

    EXPECT_EQ(g_cpu.R[0], 6u);
    EXPECT_EQ(g_cpu.R[15], 0x03000200u);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(g_interp_insns, 3u);
    ASSERT_EQ(g_misses.count(kCode), 1u);
    EXPECT_EQ(g_misses[kCode].count, 0u);
    EXPECT_EQ(g_misses[kCode].thumb, 0);
    EXPECT_EQ(g_misses[kCode].top_level_logged, 1);
}

TEST_F(BridgeTest, TopLevelRunStopsAtTheFirstOtherAddressWithTranslatedCode) {
    put_arm(kCode, {arm::mov_imm(0, 1), arm::mov_imm(1, 2), arm::mov_imm(2, 3)});
    translated_at({{kCode + 8, 0, 0, 0, translated_stub}});
    g_cpu.R[14] = 0x03000200;

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

    EXPECT_EQ(g_cpu.R[15], kCode + 8);
    EXPECT_EQ(g_cpu.R[1], 2u);
    EXPECT_EQ(g_cpu.R[2], 0u);
}

TEST_F(BridgeTest, ATransferBackToTheEntryIsNeverTestedForTranslatedCode) {
    // add r0,#1; cmp r0,#3; bne entry; bx lr, with translated code at entry.
    put_arm(kCode, {arm::add_imm(0, 0, 1), 0xE3500003u, 0x1AFFFFFCu, arm::kBxLr});
    translated_at({{kCode, 0, 0, 0, translated_stub}});
    g_cpu.R[14] = 0x03000200;

    runtime_bridge_interpret(kCode, 0, 0, 0);

    EXPECT_EQ(g_cpu.R[0], 3u);
    EXPECT_EQ(g_cpu.R[15], 0x03000200u);
}

TEST_F(BridgeTest, CallRunReturnsToTheInnermostFramePastTranslatedCodeAndDropsIt) {
    put_arm(kCode, {arm::mov_imm(0, 1), arm::mov_imm(1, 2), arm::kBxLr});
    translated_at({{kCode + 4, 0, 0, 0, translated_stub}});
    set_call_stack({0x03000400, 0x03000300});
    g_cpu.R[14] = 0x03000300;

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

    EXPECT_EQ(g_cpu.R[1], 2u);
    EXPECT_EQ(g_cpu.R[15], 0x03000300u);
    EXPECT_EQ(call_stack(), std::vector<u32>{0x03000400});
    EXPECT_EQ(g_misses.count(kCode), 0u) << "only top-level runs create records";
}

TEST_F(BridgeTest, ReturnToAnOuterFrameStopsAndKeepsTheEntriesBelowIt) {
    put_arm(kCode, {arm::mov_reg(15, 2)});
    set_call_stack({0x03000500, 0x03000400, 0x03000300});
    g_cpu.R[2] = 0x03000400;

    runtime_bridge_interpret(kCode, 0, 0, 0);

    EXPECT_EQ(g_cpu.R[15], 0x03000400u);
    EXPECT_EQ(call_stack(), std::vector<u32>{0x03000500});
}

TEST_F(BridgeTest, OuterFramesBelowTheFloorAreNotMatched) {
    put_arm(kCode, {arm::mov_reg(15, 2)});
    put_arm(0x03000400, {arm::mov_reg(15, 3)});
    set_call_stack({0x03000400, 0x03000300});
    korvane::runtime_arm::call_stack_set_floor(1);
    g_cpu.R[2] = 0x03000400;
    g_cpu.R[3] = 0x03000300;

    runtime_bridge_interpret(kCode, 0, 0, 0);

    EXPECT_EQ(g_cpu.R[15], 0x03000300u) << "ran through 0x03000400 to the innermost return";
}

TEST_F(BridgeTest, AReturnFromAnInterpretedCallPopsTheShadowAndCanEndAnOuterFrame) {
    // nop; bl sub (returns to kCode + 8, the outer frame); sub: bx lr.
    put_arm(kCode, {arm::kNop, arm::branch_link(kCode + 4, 0x03000200), arm::mov_imm(7, 7)});
    put_arm(0x03000200, {arm::kBxLr});
    set_call_stack({kCode + 8, 0x03000300});

    runtime_bridge_interpret(kCode, 0, 0, 0);

    EXPECT_EQ(g_cpu.R[15], kCode + 8);
    EXPECT_EQ(g_cpu.R[7], 0u);
    EXPECT_TRUE(call_stack().empty());
}

TEST_F(BridgeTest, AJumpDeeperIntoTheShadowNeverEndsAnOuterFrame) {
    // bl f1 (shadow kCode+4); f1: bl f2 (shadow f1+4); f2: jump to kCode+4,
    // which is also an outer frame's return but waits on the shadow.
    put_arm(kCode, {arm::branch_link(kCode, 0x03000200), arm::mov_imm(5, 9), arm::mov_reg(15, 4)});
    put_arm(0x03000200, {arm::branch_link(0x03000200, 0x03000280)});
    put_arm(0x03000280, {arm::mov_reg(15, 3)});
    set_call_stack({kCode + 4, 0x03000300});
    g_cpu.R[3] = kCode + 4;
    g_cpu.R[4] = 0x03000300;

    runtime_bridge_interpret(kCode, 0, 0, 0);

    EXPECT_EQ(g_cpu.R[5], 9u);
    EXPECT_EQ(g_cpu.R[15], 0x03000300u);
    EXPECT_EQ(call_stack(), std::vector<u32>{kCode + 4});
}

// Translated functions as the code generator writes their ends: r0 set,
// then a return through the call-return stack (falling back to dispatch),
// or a return straight to an outer frame's address.
constexpr u32 kNativeCode = 0x03000600;
constexpr u32 kOuterReturn = 0x03000400;
u32 g_native_entries = 0;
void native_returns() {
    ++g_native_entries;
    g_cpu.R[0] = 41;
    g_cpu.R[15] = g_cpu.R[14] & ~1u;
    if (runtime_call_should_return(g_cpu.R[15])) return;
    runtime_dispatch(g_cpu.R[15]);
}
void native_returns_past_its_caller() {
    ++g_native_entries;
    g_cpu.R[15] = kOuterReturn;
    if (runtime_call_should_return(g_cpu.R[15])) return;
}

// A call or branch the bridge interprets hands control to translated code at
// its target: a call runs it as translated code calls (its return address
// on the call-return stack) and the run goes on at its return; a branch
// ends the run there, and the code's own return ends the frame.
TEST_F(BridgeTest, TransfersToTranslatedCodeRunItNatively) {
    // mov r4,lr; bl native; add r0,r0,#1; mov pc,r4
    const u32 call_program[] = {arm::mov_reg(4, 14), arm::branch_link(kCode + 4, kNativeCode), arm::add_imm(0, 0, 1),
                                arm::mov_reg(15, 4)};
    // mov r1,#7; b native
    const u32 jump_program[] = {arm::mov_imm(1, 7), arm::branch(kCode + 4, kNativeCode), arm::kNop, arm::kNop};
    struct Case {
        const char* name;
        const u32* program;
        void (*native)();
        std::vector<u32> stack;  // the call-return stack at entry
        u32 r0, pc;
        std::vector<u32> stack_after;
        u64 interpreted;
    };
    const Case cases[] = {
        {"call at top level", call_program, native_returns, {}, 42, 0x03000200, {}, 4},
        {"call in a call run", call_program, native_returns, {0x03000500, 0x03000200}, 42, 0x03000200, {0x03000500}, 4},
        {"call that returns past its caller", call_program, native_returns_past_its_caller,
         {kOuterReturn, 0x03000200}, 0, kOuterReturn, {}, 2},
        {"branch in a call run", jump_program, native_returns, {0x03000500, 0x03000200}, 41, 0x03000200, {0x03000500},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put_arm(kCode, {c.program[0], c.program[1], c.program[2], c.program[3]});
        put_arm(kNativeCode, {arm::kBxLr});  // what the bridge would run without the translation
        translated_at({{kNativeCode, 0, 0, 0, c.native}});
        set_call_stack(c.stack);
        g_cpu.R[14] = 0x03000200;
        g_native_entries = 0;

        EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

        EXPECT_EQ(g_native_entries, 1u);
        EXPECT_EQ(g_cpu.R[0], c.r0);
        EXPECT_EQ(g_cpu.R[15], c.pc);
        EXPECT_EQ(call_stack(), c.stack_after);
        EXPECT_EQ(g_interp_insns, c.interpreted);
        TearDown();
    }
}

TEST_F(BridgeTest, ACallerGivenStopWins) {
    put_arm(kCode, {arm::mov_imm(0, 1), arm::mov_imm(1, 1), arm::mov_imm(2, 1)});
    set_call_stack({0x03000300});

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, kCode + 9, 0), 1);

    EXPECT_EQ(g_cpu.R[15], kCode + 8);
    EXPECT_EQ(g_cpu.R[2], 0u);
    EXPECT_TRUE(call_stack().empty()) << "the innermost frame counts as returned";
}

TEST_F(BridgeTest, ThumbSwiGoesThroughTheRuntimeWithItsComment) {
    put_thumb(kCode, {thumb::mov_imm(0, 7), thumb::swi(5), thumb::mov_imm(1, 3), thumb::kBxLr});
    g_bios_hle_hook = record_swi;
    g_cpu.cpsr |= CPSR_T_BIT;
    g_cpu.R[14] = 0x03000301;

    EXPECT_EQ(runtime_bridge_interpret(kCode, 1, 0, 0), 1);

    EXPECT_EQ(g_swi_numbers, std::vector<u32>{5});
    EXPECT_EQ(g_cpu.R[0], 7u);
    EXPECT_EQ(g_cpu.R[1], 3u);
    EXPECT_EQ(g_cpu.R[15], 0x03000300u);
    EXPECT_TRUE(g_cpu.cpsr & CPSR_T_BIT);
    EXPECT_EQ(g_interp_insns, 4u);
}

TEST_F(BridgeTest, IrqContinuationEndsAtTheHandlersReturn) {
    put_arm(kCode, {arm::mov_imm(0, 1), arm::kSubsPcLr4, arm::mov_imm(0, 2)});
    put_arm(0x03000500, {arm::mov_imm(0, 3)});
    g_irq_nest_depth = 1;
    g_cpu.cpsr = 0x92;  // IRQ mode, IRQs off
    g_cpu.spsr[2] = kModeSystem;
    g_cpu.R[14] = 0x03000504;
    g_cpu.bank_r14[0] = 0x0300ABCD;

    runtime_bridge_interpret(kCode, 0, 0, 0);

    EXPECT_EQ(g_cpu.R[15], 0x03000500u);
    EXPECT_EQ(g_cpu.R[0], 1u);
    EXPECT_EQ(g_cpu.cpsr, kModeSystem);
    EXPECT_EQ(g_cpu.R[14], 0x0300ABCDu);
    EXPECT_EQ(g_irq_iret_depth, 1u);
}

TEST_F(BridgeTest, AHaltedCpuEndsTheRunAndLeavesTheCallStack) {
    put_arm(kCode, {arm::kMovR0Io, arm::kAddR0x300, arm::mov_imm(1, 0), arm::strb(1, 0, 1), arm::mov_imm(2, 9),
                    arm::kBxLr});
    set_call_stack({0x03000300});

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);

    EXPECT_TRUE(bus_->io.halted);
    EXPECT_EQ(g_cpu.R[15], kCode + 16);
    EXPECT_EQ(g_cpu.R[2], 0u);
    EXPECT_EQ(call_stack(), std::vector<u32>{0x03000300});
    EXPECT_EQ(g_interp_insns, 4u);
}

TEST_F(BridgeTest, DataAccessesGoThroughTheRuntimeBusFunctions) {
    put_arm(kCode, {arm::ldr(0, 1), arm::kBxLr});
    put32(0x03000600, 0xCAFEBABE);
    g_cpu.R[1] = 0x03000600;
    g_cpu.R[14] = 0x03000200;
    bus_->access_pc = 0;

    runtime_bridge_interpret(kCode, 0, 0, 0);

    EXPECT_EQ(g_cpu.R[0], 0xCAFEBABEu);
    EXPECT_EQ(bus_->access_pc, kCode) << "the access context comes from the runtime's read";
}

TEST_F(BridgeTest, ACallerGivenBudgetRunningOutReturnsZero) {
    put_arm(kCode, {arm::branch(kCode, kCode)});
    set_call_stack({0x03000300});

    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 10), 0);

    EXPECT_EQ(g_cpu.R[15], kCode);
    EXPECT_EQ(call_stack(), std::vector<u32>{0x03000300});
}

TEST_F(BridgeTest, VerboseTopLevelNoticeComesOncePerAddress) {
    put_arm(kCode, {arm::kBxLr});
    g_cpu.R[14] = 0x03000200;
    set_env("KORVANE_SELFHEAL_VERBOSE", "1");

    testing::internal::CaptureStderr();
    runtime_bridge_interpret(kCode, 0, 0, 0);
    runtime_bridge_interpret(kCode, 0, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string notice = "SELF-HEAL bridge entered at top level (empty call-return stack) for pc=0x03000100;";
    EXPECT_NE(err.find(notice), std::string::npos);
    EXPECT_EQ(err.find(notice), err.rfind(notice));
    EXPECT_NE(err.find("runtime_arm: bridge entry pc=0x03000100 thumb=0 stop=0x03000200 lr=0x03000200 "
                       "sp=0x03007F00 cpsr=0x0000001F depth=0 top_level=1\n"),
              std::string::npos);
}

TEST_F(BridgeTest, NoActiveBusIsFatal) {
    korvane::set_active_bus(nullptr);
    EXPECT_DEATH(runtime_bridge_interpret(kCode, 0, 0, 0),
                 "bridge interpret for pc=0x03000100 with no active bus");
}

TEST_F(BridgeTest, StrictStaticModeForbidsTheBridge) {
    set_env("KORVANE_STRICT_STATIC", "1");
    EXPECT_DEATH(runtime_bridge_interpret(kCode, 0, 0, 0),
                 "STRICT_STATIC bridge interpreter execution for pc=0x03000100 is forbidden");
}

using ForceStepTest = BridgeTest;

TEST_F(ForceStepTest, RunsExactlyOneInstruction) {
    put_arm(kCode, {arm::mov_imm(0, 5), arm::mov_imm(1, 6)});
    g_cpu.R[15] = kCode;

    runtime_force_interp_step();

    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_cpu.R[1], 0u);
    EXPECT_EQ(g_cpu.R[15], kCode + 4);
    EXPECT_EQ(g_interp_insns, 1u);
    EXPECT_STREQ(g_tick_ctx, "gen");
    EXPECT_EQ(g_runtime_force_interp_step_active, 0);
}

TEST_F(ForceStepTest, ArmSwiSetsTheReturnAddressAndPassesTheCommentField) {
    put_arm(kCode, {arm::swi(0x060000)});
    g_bios_hle_hook = record_swi;
    g_cpu.R[15] = kCode;

    runtime_force_interp_step();

    EXPECT_EQ(g_swi_numbers, std::vector<u32>{6});
    EXPECT_EQ(g_cpu.R[15], kCode + 4);
}

TEST_F(ForceStepTest, ReportsAnExceptionReturnFromIrqMode) {
    put_arm(kCode, {arm::kSubsPcLr4});
    g_irq_nest_depth = 2;
    g_cpu.cpsr = 0x92;
    g_cpu.spsr[2] = kModeSystem;
    g_cpu.R[14] = 0x03000504;
    g_cpu.R[15] = kCode;

    runtime_force_interp_step();

    EXPECT_EQ(g_cpu.R[15], 0x03000500u);
    EXPECT_EQ(g_irq_iret_depth, 2u);
}

// A forced step reads its instruction as the bus answers it now, even where
// the step before ran code from the same cartridge window: each case changes
// the answer for the second instruction between the two steps.
int seven_at_0x104(u32 address, u32 /*value*/, u32* replacement) {
    if (address != 0x08000104) return 0;
    *replacement = arm::mov_imm(0, 7);
    return 1;
}

// A cartridge image of 512 bytes with `words` at 0x08000100.
std::vector<u8> cartridge_code(std::initializer_list<u32> words) {
    std::vector<u8> rom(0x200, 0);
    u32 at = 0x100;
    for (const u32 w : words) {
        std::memcpy(&rom[at], &w, 4);
        at += 4;
    }
    return rom;
}

struct CartridgeChange {
    const char* name;
    void (*change)(std::unique_ptr<gba::GbaBus>& bus, std::unique_ptr<gba::GbaBus>& other,
                   std::vector<u8>& other_rom);
};

const CartridgeChange kCartridgeChanges[] = {
    {"a read override", [](auto&, auto&, auto&) { g_rom_read32_override = seven_at_0x104; }},
    {"another image", [](auto& bus, auto&, auto& other_rom) { bus->rom = other_rom.data(); }},
    {"another bus",
     [](auto& bus, auto& other, auto& other_rom) {
         other->rom = other_rom.data();
         other->rom_size = other_rom.size();
         std::swap(bus, other);
         korvane::set_active_bus(bus.get());
     }},
};

TEST_F(ForceStepTest, ReadsTheCartridgeAsTheBusAnswersNow) {
    for (const CartridgeChange& c : kCartridgeChanges) {
        SCOPED_TRACE(c.name);
        std::vector<u8> rom = cartridge_code({arm::mov_imm(0, 5), arm::mov_imm(0, 6)});
        std::vector<u8> other_rom = cartridge_code({arm::mov_imm(0, 5), arm::mov_imm(0, 7)});
        auto other = std::make_unique<gba::GbaBus>();
        bus_->rom = rom.data();
        bus_->rom_size = rom.size();
        g_cpu.R[15] = 0x08000100;

        runtime_force_interp_step();
        EXPECT_EQ(g_cpu.R[0], 5u);
        c.change(bus_, other, other_rom);
        runtime_force_interp_step();
        g_rom_read32_override = nullptr;

        EXPECT_EQ(g_cpu.R[0], 7u);
        EXPECT_EQ(g_cpu.R[15], 0x08000108u);
    }
}

// So does a bridge run's: a 32-bit read override of the cartridge reaches
// ARM code run from there.
TEST_F(BridgeTest, CartridgeCodeReadsThroughA32BitOverride) {
    std::vector<u8> rom = cartridge_code({arm::mov_imm(0, 5), arm::mov_imm(0, 6), arm::kBxLr});
    bus_->rom = rom.data();
    bus_->rom_size = rom.size();
    g_rom_read32_override = seven_at_0x104;
    g_cpu.R[14] = 0x03000200;

    EXPECT_EQ(runtime_bridge_interpret(0x08000100, 0, 0, 0), 1);
    g_rom_read32_override = nullptr;

    EXPECT_EQ(g_cpu.R[0], 7u);
    EXPECT_EQ(g_cpu.R[15], 0x03000200u);
}

TEST_F(ForceStepTest, DoesNothingWithoutABus) {
    put_arm(kCode, {arm::mov_imm(0, 5)});
    g_cpu.R[15] = kCode;
    korvane::set_active_bus(nullptr);

    runtime_force_interp_step();

    EXPECT_EQ(g_cpu.R[15], kCode);
    EXPECT_EQ(g_interp_insns, 0u);
}

// An undefined instruction takes the exception as the ARM7TDMI does, from
// either state and whatever mode it was met in; one whose condition fails
// is skipped.
TEST_F(ForceStepTest, UndefinedInstructionTakesTheException) {
    struct Case {
        const char* what;
        bool thumb;
        u32 cpsr;  // before
        u32 expected_pc;
    };
    const Case cases[] = {
        {"ARM in System mode", false, 0xF000001Fu, 0x04},
        {"ARM in IRQ mode, FIQ masked", false, 0x20000052u, 0x04},
        {"Thumb in System mode", true, 0x6000003Fu, 0x04},
        {"ARM, EQ with Z clear: skipped", false, 0x0000001Fu, kCode + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.thumb) {
            put_thumb(kCode, {0xE800});
        } else {
            put_arm(kCode, {c.expected_pc == 0x04 ? arm::kUndefined : (arm::kUndefined & 0x0FFFFFFFu)});
        }
        g_cpu.cpsr = c.cpsr;
        g_cpu.R[13] = 0x03007F00;
        g_cpu.R[15] = kCode;
        g_cpu.spsr[5] = 0;
        g_cpu.bank_r13[5] = 0x03007FF0;
        runtime_force_interp_step();
        EXPECT_EQ(g_cpu.R[15], c.expected_pc);
        if (c.expected_pc != 0x04) {
            EXPECT_EQ(g_cpu.cpsr, c.cpsr);
            continue;
        }
        EXPECT_EQ(g_cpu.cpsr, (c.cpsr & 0xF0000040u) | 0x9Bu) << "Undefined mode, I set, T clear";
        EXPECT_EQ(g_cpu.spsr[5], c.cpsr);
        EXPECT_EQ(g_cpu.R[14], kCode + (c.thumb ? 2u : 4u)) << "the next instruction";
        EXPECT_EQ(g_cpu.R[13], 0x03007FF0u) << "the Undefined bank's stack";
    }
}

TEST_F(ForceStepTest, StrictStaticModeForbidsTheForcedStep) {
    g_cpu.R[15] = kCode;
    set_env("KORVANE_STRICT_STATIC", "1");
    EXPECT_DEATH(runtime_force_interp_step(), "STRICT_STATIC forced interpreter execution for pc=0x03000100");
}

using UnimplementedOpTest = BridgeTest;

TEST_F(UnimplementedOpTest, NamesTheOperationOrNull) {
    EXPECT_DEATH(runtime_unimplemented_op("native immediate view", 0x08000120),
                 "unimplemented op native immediate view at pc=0x08000120 \\(a CODEGEN gap");
    EXPECT_DEATH(runtime_unimplemented_op(nullptr, 0x10), "unimplemented op \\(null\\) at pc=0x00000010");
}

}  // namespace
