// The steps chosen at decode time (step_handler of a whole instruction)
// against the general Interpreter::step: every operand form, flag state and
// edge value gives the same registers, PSR, banks, status, cycles and bus
// accesses; forms with r15 in a special role keep the general step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/interpreter_step.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/cpu/interp_test_bus.h"
#include "tests/src/armv4t/cpu/word_register_file.h"

namespace armv4t {
namespace {

using test::TestBus;

using Regs = test::WordRegisterFile;  // the runtime's layout

using Handler = interp::StepHandler<Regs, Bus>;

// User and System share one set of registers and have no SPSR, IRQ and Supervisor bank r13 and
// r14, and FIQ also banks r8 to r12, so each kind of banking is drawn.
constexpr u32 kModes[] = {kModeUser, kModeSystem, kModeIrq, kModeSupervisor, kModeFiq};
constexpr u32 kDataBase = 0x03000000;
// Shift amounts and operands at the shifter's and the adder's edges.
constexpr u32 kEdges[] = {0,          1,          2,          7,          31,         32,         33,
                          64,         255,        256,        0x100 | 4,  0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                          0xFFFFFFFE, 0x80000001, kDataBase,  kDataBase + 6};

// Draws a state weighted towards trouble: about two registers in three take a value from kEdges,
// so shift amounts such as 32 or 256 and sums that just overflow turn up often, where uniform
// draws would almost never produce them.
Regs random_regs(std::mt19937& rng, bool thumb, u32 pc) {
    Regs s{};
    for (u32 i = 0; i < 15; ++i) s.R[i] = (rng() % 3) ? kEdges[rng() % std::size(kEdges)] : rng();
    // Must be the address the instruction was decoded at, so callers pass the same pc to the
    // decoder and to this function.
    s.R[15] = pc;
    for (u32 i = 0; i < 6; ++i) {
        s.bank_r13[i] = rng();
        s.bank_r14[i] = rng();
        // Keeps only the defined PSR bits, so an instruction that copies an SPSR into CPSR does
        // not bring undefined bits into the compared state.
        s.spsr[i] = rng() & interp::kPsrDefinedBits;
    }
    for (u32 i = 0; i < 5; ++i) {
        s.usr_r8_12[i] = rng();
        s.fiq_r8_12[i] = rng();
    }
    s.cpsr = (rng() & 0xF00000C0u) | kModes[rng() % std::size(kModes)] | (thumb ? kPsrT : 0);
    return s;
}

// Fills 16 words from kDataBase, the area the two address-like entries of kEdges point into. Each
// call draws new contents from the generator, so two buses meant to be equal must be copied, not
// made twice.
TestBus make_bus(std::mt19937& rng) {
    TestBus bus;
    for (u32 a = kDataBase; a < kDataBase + 0x40; a += 4) bus.poke32(a, rng());
    bus.regions[3] = {1, 0, 0, 0, 0};
    bus.regions[8] = {3, 1, 1, 3, 1};
    bus.prefetch_delta = -1;
    return bus;
}

// Runs `in` from `start` through the general step and through `chosen`, with
// and without a cycle count, and reports the first difference.
std::string compare(const Instr& in, Handler chosen, const Regs& start, std::mt19937& rng) {
    // The untimed pass hands both steps a null cycle pointer, which they must accept. Both
    // counters then stay at 0 and the cycle check holds trivially.
    for (const bool timed : {true, false}) {
        // Both files restart from `start` in each pass, since a step changes registers, PSR and
        // possibly the banks.
        Regs general = start;
        Regs special = start;
        TestBus general_bus = make_bus(rng);
        // A copy taken before either step, so a load reads the same data on both sides.
        TestBus special_bus = general_bus;
        unsigned general_cycles = 0, special_cycles = 0;
        const int gs = Interpreter::step<Regs, Bus>(general, general_bus, in, timed ? &general_cycles : nullptr);
        const int ss = chosen(special, special_bus, in, timed ? &special_cycles : nullptr);
        // Status comes first because a different outcome makes the later mismatches mere
        // consequences of it.
        if (gs != ss) return "status " + std::to_string(gs) + " vs " + std::to_string(ss);
        if (general_cycles != special_cycles) {
            return "cycles " + std::to_string(general_cycles) + " vs " + std::to_string(special_cycles);
        }
        for (u32 i = 0; i < 16; ++i) {
            if (general.R[i] != special.R[i]) return "r" + std::to_string(i);
        }
        if (general.cpsr != special.cpsr) return "cpsr";
        // r0 to r15 and cpsr have already matched, so a difference in the whole structure can only
        // lie in the banked registers or SPSRs.
        if (!(general == special)) return "banks";
        if (general_bus.log != special_bus.log) return "bus accesses";
        if (general_bus.prefetch_calls != special_bus.prefetch_calls) return "prefetch corrections";
    }
    return "";
}

// One encoding with the handler it should get. `raw` is the instruction itself; `text` only labels
// a failure and is not assembled, so the two have to be kept in step by hand.
struct FormCase {
    const char* text;
    bool thumb;
    u32 raw;
    // True when step_handler of the decoded instruction must differ from step_handler of its op.
    // "add r1, r2, #3" expects true; "add pc, r2, #4" expects false, as r15 is its destination.
    bool specialised;  // a step of its own, not the op's general one
};

// Each operand form in both instruction sets, with the encodings whose
// shifter or r15 rules are special.
constexpr FormCase kForms[] = {
    {"add r1, r2, #3", false, 0xE2821003, true},
    {"adds r1, r2, #0xFF000000 (rotated: carry from bit 31)", false, 0xE29214FF, true},
    {"movs r0, #0 (unrotated: carry kept)", false, 0xE3B00000, true},
    {"mvns r0, #0x80000000", false, 0xE3F00102, true},
    {"ands r1, r2, r3 (lsl #0)", false, 0xE0121003, true},
    {"orrs r1, r2, r3, lsl #31", false, 0xE1921F83, true},
    {"eors r1, r2, r3, lsr #32", false, 0xE0321023, true},
    {"subs r1, r2, r3, asr #32", false, 0xE0521043, true},
    {"rsbs r1, r2, r3, ror #7", false, 0xE07213E3, true},
    {"adcs r1, r2, r3, rrx", false, 0xE0B21063, true},
    {"sbcs r1, r2, r3, lsl r4", false, 0xE0D21413, true},
    {"rscs r1, r2, r3, lsr r4", false, 0xE0F21433, true},
    {"movs r1, r3, asr r4", false, 0xE1B01453, true},
    {"bics r1, r2, r3, ror r4", false, 0xE1D21473, true},
    {"cmp r2, r3, lsl #1", false, 0xE1520083, true},
    {"cmp r2, r3 (the plain register)", false, 0xE1520003, true},
    {"adc r1, r2, r3 (the plain register, carry in)", false, 0xE0A21003, true},
    {"cmn r2, #1", false, 0xE3720001, true},
    {"tst r2, r3, rrx", false, 0xE1120063, true},
    {"teq r2, r3, lsr r4", false, 0xE1320433, true},
    {"addne r1, r2, #1", false, 0x12821001, true},
    {"movgt r1, r2", false, 0xC1A01002, true},
    {"add pc, r2, #4 (rd 15)", false, 0xE282F004, false},
    {"movs pc, lr (S with rd 15)", false, 0xE1B0F00E, false},
    {"teqp r2, #0 (compare with rd 15)", false, 0xE332F000, false},
    {"add r1, pc, #4 (rn 15)", false, 0xE28F1004, false},
    {"add r1, r2, pc (rm 15)", false, 0xE082100F, false},
    {"add r1, r2, r3, lsl pc (rs 15)", false, 0xE0821F13, false},
    {"mov r1, pc, lsl r2 (rm 15, shifted by a register)", false, 0xE1A0121F, false},
    {"mov r1, #1 with rn 15 (ignored)", false, 0xE3AF1001, true},
    {"ldr r0, [r1, #4]", false, 0xE5910004, true},
    {"str r0, [r1, -r2, lsl #2]!", false, 0xE7210102, true},
    {"ldrb r0, [r1], #1", false, 0xE4D10001, true},
    {"strb r0, [r1, r2, lsl #31]", false, 0xE7C10F82, true},
    {"ldrh r0, [r1, #2]", false, 0xE1D100B2, true},
    {"strh r0, [r1, -r2]", false, 0xE10100B2, true},
    {"ldrsb r0, [r1, r2]!", false, 0xE1B100D2, true},
    {"ldrsh r0, [r1], #-3", false, 0xE05100F3, true},
    {"ldr r1, [r1, #4]! (into its own base)", false, 0xE5B11004, true},
    {"str r1, [r1], #4 (its own base)", false, 0xE4811004, true},
    {"ldrne r0, [r1]", false, 0x15910000, true},
    {"ldr r0, [pc, #8]", false, 0xE59F0008, true},
    {"ldr pc, [r1] (rd 15)", false, 0xE591F000, false},
    {"str pc, [r1] (rd 15)", false, 0xE581F000, false},
    {"ldr r0, [r1, r2, lsr #2] (not lsl)", false, 0xE7910122, false},
    {"ldr r0, [r1, pc] (offset r15)", false, 0xE791000F, false},
    {"b .+0x108", false, 0xEA000040, true},
    {"blne .-0x100", false, 0x1BFFFFBE, true},
    {"b .+8 (Thumb)", true, 0xE002, true},
    {"beq .-4 (Thumb)", true, 0xD0FC, true},
    {"mul r0, r1, r2", false, 0xE0000291, true},
    {"mlas r0, r1, r2, r3", false, 0xE0303291, true},
    {"umull r0, r3, r1, r2", false, 0xE0830291, true},
    {"umlal r0, r3, r1, r2", false, 0xE0A30291, true},
    {"smulls r0, r3, r1, r2", false, 0xE0D30291, true},
    {"smlalne r0, r3, r1, r2", false, 0x10E30291, true},
    {"mul pc, r1, r2 (rd 15)", false, 0xE00F0291, true},
    {"ldr r0, [pc, #4]", true, 0x4801, true},
    {"ldr r0, [r1, r2]", true, 0x5888, true},
    {"strb r0, [r1, r2]", true, 0x5488, true},
    {"ldrsb r0, [r1, r2]", true, 0x5688, true},
    {"ldrsh r0, [r1, r2]", true, 0x5E88, true},
    {"ldr r0, [sp, #4]", true, 0x9801, true},
    {"ldrh r0, [r1, #2]", true, 0x8848, true},
    {"str r0, [r1, #4]", true, 0x6048, true},
    {"muls r0, r1", true, 0x4348, true},
    {"lsls r0, r1, #5", true, 0x0148, true},
    {"lsrs r0, r1, #32", true, 0x0808, true},
    {"asrs r0, r1, #32", true, 0x1008, true},
    {"adds r0, r1, r2", true, 0x1888, true},
    {"subs r0, r1, #3", true, 0x1EC8, true},
    {"movs r0, #200", true, 0x20C8, true},
    {"cmp r0, #5", true, 0x2805, true},
    {"adds r0, #1", true, 0x3001, true},
    {"ands r0, r1", true, 0x4008, true},
    {"lsls r0, r1 (by a register)", true, 0x4088, true},
    {"lsrs r0, r1", true, 0x40C8, true},
    {"asrs r0, r1", true, 0x4108, true},
    {"adcs r0, r1", true, 0x4148, true},
    {"sbcs r0, r1", true, 0x4188, true},
    {"rors r0, r1", true, 0x41C8, true},
    {"tst r0, r1", true, 0x4208, true},
    {"negs r0, r1", true, 0x4248, true},
    {"cmn r0, r1", true, 0x42C8, true},
    {"bics r0, r1", true, 0x4388, true},
    {"mvns r0, r1", true, 0x43C8, true},
    {"add r8, r1", true, 0x4488, true},
    {"mov r8, r9", true, 0x46C8, true},
    {"cmp r8, r9", true, 0x45C8, true},
    {"add r0, sp, #8", true, 0xA802, true},
    {"add r0, pc (rm 15)", true, 0x4478, false},
    {"mov pc, r1 (rd 15)", true, 0x468F, false},
    {"cmp pc, r1 (rd 15)", true, 0x458F, false},
    {"add r0, pc, #8 (word-aligned pc)", true, 0xA002, false},
};

// The range test needs the multiply enumerators from mul to smlal to stay contiguous in IrOp;
// another op placed between them would be taken for one with an in-line step.
bool has_in_line_step(const Instr& in) {
    return (in.op >= IrOp::mul && in.op <= IrOp::smlal) || in.op == IrOp::b || in.op == IrOp::bl;
}

class SpecialisedStep : public ::testing::TestWithParam<FormCase> {
protected:
    // The two switches are global to the process. A failed ASSERT leaves the test body early, but
    // TearDown still runs, so a later test does not inherit a switched-off setting.
    void TearDown() override {
        interp::set_specialised_steps(true);
        interp::set_in_line_steps(true);
    }
};

// Checks two separate things for each form: which handler the decoder's result selects, and that
// running it changes the machine exactly as the general step does. A form that silently lost its
// own step would still pass the second check, so the first is needed.
TEST_P(SpecialisedStep, GivesWhatTheGeneralStepGives) {
    const FormCase& c = GetParam();
    // The Thumb address is deliberately not a multiple of 4, so forms that align the pc have a bit
    // to clear. For "ldr r0, [pc, #4]" the pc reads as 0x08000106, is aligned to 0x08000104, and
    // the load goes to 0x08000108.
    const u32 pc = c.thumb ? 0x08000102 : 0x08000100;
    const Instr in = c.thumb ? ThumbDecoder::decode(static_cast<u16>(c.raw), pc) : ArmDecoder::decode(c.raw, pc);
    // The overload that takes an op returns the general step for it; the one below takes the whole
    // instruction and may pick a narrower one.
    const Handler general = interp::step_handler<Regs, Bus>(in.op);
    const Handler chosen = interp::step_handler<Regs, Bus>(in);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(chosen != general, c.specialised);

    // Seeding with the encoding gives each form its own repeatable states, whatever order or
    // selection of tests is run.
    std::mt19937 rng(c.raw);
    for (u32 n = 0; n < 400; ++n) {
        const Regs start = random_regs(rng, c.thumb, pc);
        const std::string diff = compare(in, chosen, start, rng);
        ASSERT_EQ(diff, "") << "state " << n;
    }

    // From here only the choice of handler is checked, with nothing executed. With in-line steps
    // off, "mul r0, r1, r2" must fall back to its general step, while "ldr r0, [r1, #4]" keeps its
    // own.
    interp::set_in_line_steps(false);
    EXPECT_EQ((interp::step_handler<Regs, Bus>(in)) != general, c.specialised && !has_in_line_step(in))
        << "in-line steps switched off: multiplies and branches take the op's general step";
    // Switched back on first, so the fallback checked next is caused by set_specialised_steps
    // alone.
    interp::set_in_line_steps(true);
    interp::set_specialised_steps(false);
    EXPECT_EQ((interp::step_handler<Regs, Bus>(in)), general) << "switched off: the op's general step";
}

INSTANTIATE_TEST_SUITE_P(Forms, SpecialisedStep, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                             // Named by index because the texts hold spaces, commas and brackets,
                             // which GoogleTest does not accept in test names.
                             return "case" + std::to_string(info.index);
                         });

// Any ARM word or Thumb halfword, from random states.
TEST(SpecialisedStepSweep, AnyEncodingGivesWhatTheGeneralStepGives) {
    // The fixed seed makes the 20000 ARM words and 20000 Thumb halfwords the same in each run.
    std::mt19937 rng(0x5EC1A1);
    for (const bool thumb : {false, true}) {
        for (u32 n = 0; n < 20000; ++n) {
            const u32 pc = thumb ? 0x08000102 : 0x08000100;
            // A third of the ARM words from the data-processing space, a
            // third from the single-transfer space.
            u32 raw = rng();
            // Clearing bits 27 and 26 selects class 00, which also holds the multiplies, swaps and
            // halfword transfers, so those get more cases too.
            if (!thumb && n % 3 == 1) raw &= ~0x0C000000u;
            // Sets the same two bits to 01: 0xE2821003, for instance, becomes 0xE6821003.
            // Condition, register and offset fields stay random.
            if (!thumb && n % 3 == 2) raw = (raw & ~0x0C000000u) | 0x04000000u;
            const Instr in =
                thumb ? ThumbDecoder::decode(static_cast<u16>(raw), pc) : ArmDecoder::decode(raw, pc);
            const Regs start = random_regs(rng, thumb, pc);
            const std::string diff = compare(in, interp::step_handler<Regs, Bus>(in), start, rng);
            // Thumb decoding used only the low 16 bits, so the message masks the rest away and
            // prints the halfword that was really run.
            ASSERT_EQ(diff, "") << std::hex << (thumb ? "thumb 0x" : "arm 0x") << (thumb ? raw & 0xFFFF : raw);
        }
    }
}

// Instructions whose cycles are a constant of the fetch wait states, and some
// whose cycles are not (`constant` false).
struct ConstantCyclesCase {
    const char* text;
    bool thumb;
    u32 raw;
    // Whether constant_step_cycles must return a count. Zero is its answer for "no constant", so
    // the tests can check this with a plain comparison against 0.
    bool constant;
};

// Conditional forms tell the rows apart. "addne" costs the same run or skipped, so it has a
// constant. "movgt r1, r3, asr r4" does not, because shifting by a register takes an extra cycle
// that a skipped instruction does not spend, and a "blne" that is taken must refill the pipeline.
constexpr ConstantCyclesCase kConstantCycleCases[] = {
    {"add r1, r2, #3", false, 0xE2821003, true},
    {"addne r1, r2, #1 (skipped or not: the same)", false, 0x12821001, true},
    {"orrs r1, r2, r3, lsl #31", false, 0xE1921F83, true},
    {"sbcs r1, r2, r3, lsl r4 (shift by a register, always run)", false, 0xE0D21413, true},
    {"movgt r1, r3, asr r4 (shift by a register, conditional)", false, 0xC1A01453, false},
    {"b .+0x108", false, 0xEA000040, true},
    {"bl .+0x108", false, 0xEB000040, true},
    {"blne .-0x100", false, 0x1BFFFFBE, false},
    {"add pc, r2, #4 (rd 15)", false, 0xE282F004, false},
    {"teqp r2, #0 (compare with rd 15)", false, 0xE332F000, false},
    {"msr cpsr_f, #0xF0000000", false, 0xE328F20F, false},
    {"mul r0, r1, r2", false, 0xE0000291, false},
    {"ldr r0, [r1, #4]", false, 0xE5910004, false},
    {"bx r1", false, 0xE12FFF11, false},
    {"swi 5", false, 0xEF000005, false},
    {"b .+8 (Thumb)", true, 0xE002, true},
    {"beq .-4 (Thumb)", true, 0xD0FC, false},
    {"bl, first half (Thumb)", true, 0xF000, true},
    {"bl, second half (Thumb)", true, 0xF800, false},
    {"lsls r0, r1 (Thumb, by a register)", true, 0x4088, true},
    {"mov r8, r9 (Thumb)", true, 0x46C8, true},
    {"mov pc, r1 (Thumb, rd 15)", true, 0x468F, false},
    {"str r0, [r1, #4] (Thumb)", true, 0x6048, false},
};

// A constant that every step of the instruction reports, from any state
// (the condition passing or not), through its chosen step and the general
// one; at the top of the address space, where no fetch waits are known, none.
TEST(ConstantStepCycles, AreWhatEveryStepOfTheInstructionReports) {
    std::mt19937 rng(0xC0C1E5);
    for (const ConstantCyclesCase& c : kConstantCycleCases) {
        SCOPED_TRACE(c.text);
        const u32 pc = c.thumb ? 0x08000102 : 0x08000100;
        const Instr in = c.thumb ? ThumbDecoder::decode(static_cast<u16>(c.raw), pc) : ArmDecoder::decode(c.raw, pc);
        // One set of waits serves both the prediction and the runs. It is const, and each step
        // gets its own copy, so neither the log nor the memory of one run reaches the next.
        const TestBus waits = make_bus(rng);
        const u32 constant = interp::constant_step_cycles(in, waits);
        EXPECT_EQ(constant != 0, c.constant);
        // Rows without a constant end here; there is no figure to compare a step with.
        if (constant == 0) continue;
        for (u32 n = 0; n < 200; ++n) {
            const Regs start = random_regs(rng, c.thumb, pc);
            // Runs the chosen and the general handler from the same state, because a caller
            // relying on the constant must be right whichever of the two would have run.
            for (const Handler step : {interp::step_handler<Regs, Bus>(in), interp::step_handler<Regs, Bus>(in.op)}) {
                Regs s = start;
                TestBus bus = waits;
                unsigned cycles = 0;
                // The returned status is not looked at: a skipped, a finished and a branching step
                // all have to report the same count.
                step(s, bus, in, &cycles);
                ASSERT_EQ(cycles, constant) << "state " << n << " cpsr 0x" << std::hex << start.cpsr;
            }
        }
        const Instr high = c.thumb ? ThumbDecoder::decode(static_cast<u16>(c.raw), 0xFFFFFF00u)
                                   : ArmDecoder::decode(c.raw, 0xFFFFFF00u);
        // The same encoding decoded at 0xFFFFFF00 must report 0, so the answer depends on the
        // instruction's address and not on its form alone.
        EXPECT_EQ(interp::constant_step_cycles(high, waits), 0u);
    }
}

// Any ARM word or Thumb halfword that has a constant reports it.
TEST(ConstantStepCycles, AnyEncodingThatHasThemReportsThem) {
    std::mt19937 rng(0xC0C1E6);
    u32 constants = 0;
    for (const bool thumb : {false, true}) {
        for (u32 n = 0; n < 20000; ++n) {
            // Code is placed in region 3 here, unlike in the table test, and its fetch figures are
            // changed below to match.
            const u32 pc = thumb ? 0x03000102 : 0x03000100;
            const u32 raw = rng();
            const Instr in =
                thumb ? ThumbDecoder::decode(static_cast<u16>(raw), pc) : ArmDecoder::decode(raw, pc);
            TestBus bus = make_bus(rng);
            // Set before the constant is asked for, and to two different values, so a formula that
            // swaps code_s and code_n or reads another region gives a wrong count.
            bus.regions[3].code_s = 2;
            bus.regions[3].code_n = 5;
            const u32 constant = interp::constant_step_cycles(in, bus);
            if (constant == 0) continue;
            ++constants;
            Regs s = random_regs(rng, thumb, pc);
            unsigned cycles = 0;
            // Only the chosen handler is run here; the table test above covers the general one as
            // well.
            interp::step_handler<Regs, Bus>(in)(s, bus, in, &cycles);
            ASSERT_EQ(cycles, constant) << std::hex << (thumb ? "thumb 0x" : "arm 0x") << (thumb ? raw & 0xFFFF : raw);
        }
    }
    // Without this the loop could skip each encoding through the `continue` above and still pass.
    EXPECT_GT(constants, 1000u) << "the sweep reaches instructions with a constant";
}

// Conditional branches, whose cycles are a constant for each outcome, and
// instructions that have no such pair (`pair` false).
struct BranchCyclesCase {
    const char* text;
    bool thumb;
    // Given per row because the fetches after a taken branch depend on the region of its target as
    // well as on that of the branch.
    u32 pc;
    u32 raw;
    // True when both counts must be non-zero. Unconditional branches are false because a single
    // constant describes them, and the other conditional instructions here are false because they
    // are not plain branches.
    bool pair;
};

// Two rows cross regions. For 0x3A3FFFBE at 0x02000100 the offset is 0x3FFFBE * 4 = 0xFFFEF8, and
// 0x02000108 + 0xFFFEF8 = 0x03000000. For 0x9AC00000 at 0x03000100 the offset is negative,
// -0x01000000, and the target is 0x02000108.
constexpr BranchCyclesCase kBranchCycleCases[] = {
    {"bne .-0x20 (cartridge)", false, 0x08000100, 0x1AFFFFF6, true},
    {"blgt .+0x108 (cartridge)", false, 0x08000100, 0xCB000040, true},
    {"bcc from EWRAM into IWRAM", false, 0x02000100, 0x3A3FFFBE, true},
    {"bls from IWRAM into EWRAM", false, 0x03000100, 0x9AC00000, true},
    {"bnv (never runs)", false, 0x08000100, 0xFA000040, true},
    {"beq .-4 (Thumb, cartridge)", true, 0x08000102, 0xD0FC, true},
    {"bhi .+8 (Thumb, IWRAM)", true, 0x03000102, 0xD802, true},
    {"b .+0x108 (always: one constant)", false, 0x08000100, 0xEA000040, false},
    {"b .+8 (Thumb, always)", true, 0x08000102, 0xE002, false},
    {"bxne r1", false, 0x08000100, 0x112FFF11, false},
    {"addne r1, r2, #1", false, 0x08000100, 0x12821001, false},
    {"ldrne r0, [r1, #4]", false, 0x08000100, 0x15910004, false},
};

// The constants of both outcomes are what every step of the instruction
// reports, through its chosen step and the general one: the skipped count
// when it goes on in sequence, the taken one when it branched; at the top of
// the address space, where no fetch waits are known, none.
TEST(ConstantBranchCycles, AreWhatEachOutcomeOfTheBranchReports) {
    std::mt19937 rng(0xB2A7C4);
    for (const BranchCyclesCase& c : kBranchCycleCases) {
        SCOPED_TRACE(c.text);
        const Instr in =
            c.thumb ? ThumbDecoder::decode(static_cast<u16>(c.raw), c.pc) : ArmDecoder::decode(c.raw, c.pc);
        TestBus waits = make_bus(rng);
        // make_bus sets regions 3 and 8 only, while two rows branch out of or into region 2. Its
        // figures differ from the others, so mixing up source and target region can be noticed.
        waits.regions[2] = {2, 1, 2, 5, 4};
        const interp::BranchCycles constant = interp::constant_branch_cycles(in, waits);
        // Both counts are set or both are zero; a caller may test either one to learn whether the
        // pair exists.
        EXPECT_EQ(constant.taken != 0, c.pair);
        EXPECT_EQ(constant.skipped != 0, c.pair);
        if (!c.pair) continue;
        // The two queries must not overlap: an instruction with a pair gets 0 from
        // constant_step_cycles.
        EXPECT_EQ(interp::constant_step_cycles(in, waits), 0u) << "one constant would have been enough";
        // Index 0 records that some state skipped the branch, index 1 that some state took it.
        bool seen[2] = {false, false};
        for (u32 n = 0; n < 200; ++n) {
            const Regs start = random_regs(rng, c.thumb, c.pc);
            for (const Handler step : {interp::step_handler<Regs, Bus>(in), interp::step_handler<Regs, Bus>(in.op)}) {
                Regs s = start;
                TestBus bus = waits;
                unsigned cycles = 0;
                const int status = step(s, bus, in, &cycles);
                // A plain branch can only go on in sequence or branch. Any other status would be
                // counted as skipped below and hide the real problem.
                ASSERT_TRUE(status == kStepContinue || status == kStepBranched) << status;
                const bool branched = status == kStepBranched;
                seen[branched ? 1 : 0] = true;
                ASSERT_EQ(cycles, branched ? constant.taken : constant.skipped)
                    << "state " << n << " cpsr 0x" << std::hex << start.cpsr;
            }
        }
        // With the NV condition no state may take the branch, so seen[1] has to stay false. For
        // the other conditions 200 random flag settings are expected to reach both outcomes, which
        // proves that both counts were compared.
        const bool never = in.cond == Cond::NV;
        EXPECT_TRUE(seen[0]) << "the condition failed in some state";
        EXPECT_EQ(seen[1], !never) << "the condition passed in some state";
        const Instr high = c.thumb ? ThumbDecoder::decode(static_cast<u16>(c.raw), 0xFFFFFF00u)
                                   : ArmDecoder::decode(c.raw, 0xFFFFFF00u);
        EXPECT_EQ(interp::constant_branch_cycles(high, waits).taken, 0u);
    }
}

// The adder's result, carry and overflow for the operations without a carry
// in, against the 33-bit sums that define them.
TEST(SpecialisedStepAlu, CarryAndOverflowFollowTheWideSums) {
    // A zeroed register file is enough, since none of the five operations checked here uses the
    // carry flag it holds.
    const Regs s{};
    // Goes through all ordered pairs of the 18 edge values, 324 in all, including each value with
    // itself, where sub must give 0 with carry set.
    for (const u32 a : kEdges) {
        for (const u32 b : kEdges) {
            // The low 32 bits of `sum` are the expected result and bit 32 is the expected carry.
            // Overflow cannot be read from the sum, so it is passed in separately.
            const auto check = [&](const char* name, interp::AluResult x, u64 sum, u32 overflow) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(a) + ", " + std::to_string(b));
                EXPECT_EQ(x.value, static_cast<u32>(sum));
                EXPECT_EQ(x.carry, static_cast<u32>(sum >> 32) & 1);
                EXPECT_EQ(x.overflow, overflow);
            };
            const interp::Shifted op2{b, 0};
            const u64 add = u64{a} + u64{b};
            // Subtraction is written as adding the complement plus one, which makes carry mean "no
            // borrow": 2 - 1 gives 0x100000001, value 1 and carry 1, while 1 - 2 gives 0xFFFFFFFF
            // and carry 0. The complement is taken in 32 bits before widening; done in 64 bits it
            // would spoil bit 32.
            const u64 sub = u64{a} + u64{~b} + 1;
            const u64 rsb = u64{b} + u64{~a} + 1;
            // An addition overflows when both operands have the same sign and the result has the
            // other: 0x7FFFFFFF + 1 = 0x80000000 sets it.
            const u32 add_v = ((a ^ static_cast<u32>(add)) & ~(a ^ b)) >> 31;
            // A subtraction overflows when the operands differ in sign and the result's sign
            // differs from that of a: 0x80000000 - 1 = 0x7FFFFFFF sets it.
            const u32 sub_v = ((a ^ static_cast<u32>(sub)) & (a ^ b)) >> 31;
            // The same rule with the operands exchanged, since rsb computes b - a and the sign to
            // compare with is that of b.
            const u32 rsb_v = ((b ^ a) & (b ^ static_cast<u32>(rsb))) >> 31;
            check("add", interp::alu<IrOp::add>(s, a, op2), add, add_v);
            // cmn and cmp write no register, but alu still returns their value, so they are held
            // to the same three results as add and sub.
            check("cmn", interp::alu<IrOp::cmn>(s, a, op2), add, add_v);
            check("sub", interp::alu<IrOp::sub>(s, a, op2), sub, sub_v);
            check("cmp", interp::alu<IrOp::cmp>(s, a, op2), sub, sub_v);
            check("rsb", interp::alu<IrOp::rsb>(s, a, op2), rsb, rsb_v);
        }
    }
}

}  // namespace
}  // namespace armv4t
