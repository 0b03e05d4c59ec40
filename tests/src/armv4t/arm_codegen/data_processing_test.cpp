// The ALU lowering, compiled by both overlay back ends and run against the
// interpreter stepping the same words from the same state.
#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_set>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/arm_codegen/data_processing_cases.h"

namespace {

using korvane::HealBackend;
using kvtest::CodegenCase;
using kvtest::run_data_processing;

std::string dispatch(u32 pc) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "dispatch 0x%08X", pc);
    return buf;
}

std::string should_return(u32 pc) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "should_return 0x%08X", pc);
    return buf;
}

class DataProcessing : public ::testing::TestWithParam<HealBackend> {};

// The whole ALU table through tcc; g++ takes seconds over it, so that run is
// among the slow tests.
TEST(DataProcessingTable, EveryOperationAndOperandFormUnderTcc) {
    run_data_processing(HealBackend::tcc, kvtest::alu_table_cases());
}

// r15 as an operand: pc + 12 where a register gives the shift, pc + 8
// otherwise, the word-aligned pc for Thumb's ADD Rd, PC, #imm.
TEST_P(DataProcessing, ProgramCounterOperands) {
    std::vector<CodegenCase> cases;
    const auto arm = [&](const char* name, u32 word) {
        CodegenCase c;
        c.name = name;
        c.word = word;
        c.cpu = kvtest::codegen_start_state(ARM_MODE_SYS, 0);
        c.cpu.R[2] = 3;
        cases.push_back(c);
    };
    arm("add r0, pc, r1, lsl r2", 0xE08F0211);
    arm("add r0, r1, pc, lsl r2", 0xE081021F);
    arm("mov r0, pc, ror r2", 0xE1A0027F);
    arm("add r0, r1, pc, lsl #2", 0xE081010F);
    arm("add r0, pc, #16", 0xE28F0010);
    arm("sub r0, pc, pc, lsr #4", 0xE04F022F);
    for (u32 at : {0x08000400u, 0x08000402u}) {
        CodegenCase c;
        c.name = "thumb add r0, pc, #8";
        c.word = 0xA002;
        c.thumb = true;
        c.at = at;
        c.cpu = kvtest::codegen_start_state(ARM_MODE_SYS, CPSR_T_BIT);
        cases.push_back(c);
    }
    run_data_processing(GetParam(), cases);
}

// r15 as the destination: an exception return in privileged modes, flags and
// a dispatch in User and System mode; a return-shaped move asks the
// call-return stack first.
TEST_P(DataProcessing, ProgramCounterDestinations) {
    struct Row {
        const char* name;
        u32 word;
        bool thumb;
        u32 mode;
        bool should_return;
        std::vector<std::string> ops;
    };
    const u32 lr = 0x08000120u;  // 0x08000123 with the low bits masked off (ARM)
    const std::vector<Row> rows = {
        {"movs pc, lr", 0xE1B0F00E, false, ARM_MODE_IRQ, false, {}},
        {"movs pc, lr", 0xE1B0F00E, false, ARM_MODE_SVC, false, {}},
        {"subs pc, lr, #4", 0xE25EF004, false, ARM_MODE_FIQ, false, {}},
        {"movs pc, lr", 0xE1B0F00E, false, ARM_MODE_USR, false, {should_return(lr), dispatch(lr)}},
        {"movs pc, lr", 0xE1B0F00E, false, ARM_MODE_SYS, true, {should_return(lr)}},
        {"mov pc, lr", 0xE1A0F00E, false, ARM_MODE_SYS, false, {should_return(lr), dispatch(lr)}},
        {"mov pc, lr (stack hit)", 0xE1A0F00E, false, ARM_MODE_SYS, true, {should_return(lr)}},
        {"mov pc, lr, rrx", 0xE1A0F06E, false, ARM_MODE_SYS, false, {dispatch(0x84000090u)}},
        {"mov pc, r1", 0xE1A0F001, false, ARM_MODE_SYS, false, {dispatch(0x08000060u)}},
        {"add pc, pc, r0", 0xE08FF000, false, ARM_MODE_SYS, false, {}},
        {"thumb mov pc, lr", 0x46F7, true, ARM_MODE_SYS, false, {should_return(0x08000122u), dispatch(0x08000122u)}},
        {"thumb add pc, r1", 0x448F, true, ARM_MODE_USR, false, {}},
    };
    std::vector<CodegenCase> cases;
    for (const Row& r : rows) {
        CodegenCase c;
        c.name = r.name + std::string(" mode ") + std::to_string(r.mode);
        c.word = r.word;
        c.thumb = r.thumb;
        c.cpu = kvtest::codegen_start_state(r.mode, CPSR_C_BIT | (r.thumb ? CPSR_T_BIT : 0));
        c.cpu.R[0] = 0x20;
        c.cpu.R[1] = 0x08000062u;
        c.should_return = r.should_return;
        c.ops = r.ops;
        cases.push_back(c);
    }
    // ADD PC, PC, R0 lands 8 + 0x20 past itself; ADD PC, R1 (Thumb) at R1 + pc + 4.
    for (CodegenCase& c : cases) {
        if (c.word == 0xE08FF000) c.ops = {dispatch(0x08000000u + 4 * 9 + 8 + 0x20)};
        if (c.word == 0x448F) c.ops = {dispatch((0x08000062u + 0x08000000u + 4 * 11 + 4) & ~1u)};
    }
    run_data_processing(GetParam(), cases);
}

// The ARM compares with rd 15 restore CPSR from the mode's SPSR in privileged
// modes and go on with the next instruction; Thumb's CMP PC, Rm only compares.
TEST_P(DataProcessing, ComparesWithProgramCounterDestination) {
    const u32 words[] = {0xE111F002, 0xE131F002, 0xE151F002, 0xE171F002};  // tst/teq/cmp/cmn r1, r2 with rd 15
    const u32 modes[] = {ARM_MODE_USR, ARM_MODE_SYS, ARM_MODE_IRQ, ARM_MODE_FIQ,
                         ARM_MODE_SVC, ARM_MODE_ABT, ARM_MODE_UND};
    std::vector<CodegenCase> cases;
    for (u32 word : words) {
        for (u32 mode : modes) {
            CodegenCase c;
            c.name = "compare word " + std::to_string(word) + " mode " + std::to_string(mode);
            c.word = word;
            c.cpu = kvtest::codegen_start_state(mode, CPSR_Z_BIT);
            cases.push_back(c);
        }
    }
    for (u32 mode : {ARM_MODE_USR, ARM_MODE_IRQ, ARM_MODE_SVC}) {
        CodegenCase c;
        c.name = "thumb cmp pc, r1 mode " + std::to_string(mode);
        c.word = 0x458F;
        c.thumb = true;
        c.cpu = kvtest::codegen_start_state(mode, CPSR_T_BIT | CPSR_Z_BIT);
        cases.push_back(c);
    }
    run_data_processing(GetParam(), cases);
}

// A Thumb immediate whose value is read at run time, with constant addresses
// and in a RAM template whose addresses are relative to its base.
TEST_P(DataProcessing, PatchedImmediates) {
    static const std::unordered_set<u32> patched = {0x08000000u, 0x08000004u, 0x03000010u};
    std::vector<CodegenCase> cases;
    for (bool relative : {false, true}) {
        for (u32 word : {0x2005u, 0x3107u}) {  // movs r0, #5; adds r1, #7
            CodegenCase c;
            c.name = std::string(relative ? "relative " : "") + std::to_string(word);
            c.word = word;
            c.thumb = true;
            c.cpu = kvtest::codegen_start_state(ARM_MODE_SYS, CPSR_T_BIT);
            c.ctx.patched_immediate_pcs = &patched;
            if (relative) {
                c.ctx.pc_base = "_ram_base";
                c.ctx.range_start = 0x08000000u;
                c.declarations = "    const uint32_t _ram_base = 0x08000000u;\n";
            }
            cases.push_back(c);
        }
    }
    run_data_processing(GetParam(), cases);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataProcessing, ::testing::Values(HealBackend::tcc, HealBackend::gcc),
                         [](const auto& info) { return std::string(korvane::heal_backend_name(info.param)); });

}  // namespace

namespace armv4t {
namespace {

// runtime_thumb_alu_immediate answers the immediate unchanged until a patch
// table is installed, so running cannot tell whether the prelude is there:
// which immediates go through it is checked on the text.
TEST(DataProcessingText, PatchedImmediateReachesOnlyListedAddresses) {
    const std::unordered_set<u32> patched = {0x08000010u, 0x08000004u, 0x03000010u};
    const auto emit = [&](u32 pc, const std::string& pc_base) {
        Instr in = ThumbDecoder::decode(0x2005, pc);  // movs r0, #5
        CodegenCtx ctx;
        ctx.patched_immediate_pcs = &patched;
        ctx.pc_base = pc_base;
        ctx.range_start = pc & 0xFF000000u;
        std::ostringstream out;
        EXPECT_TRUE(emit_data_processing(out, in, ctx, "    "));
        return out.str();
    };
    EXPECT_NE(emit(0x08000004, "").find("uint32_t _imm_08000004 = runtime_thumb_alu_immediate(0x08000004u, "
                                        "0x00000005u);\n"),
              std::string::npos);
    EXPECT_EQ(emit(0x08000006, "").find("_imm_"), std::string::npos);
    // Relative addresses: every listed address of the same kind of memory, in
    // ascending order, whether or not the instruction's own is among them.
    EXPECT_NE(emit(0x08000006, "_b").find("uint32_t _imm_08000006 = ((_b + 0x00000006u) == 0x08000004u || "
                                          "(_b + 0x00000006u) == 0x08000010u) ? runtime_thumb_alu_immediate("
                                          "(_b + 0x00000006u), 0x00000005u) : 0x00000005u;\n"),
              std::string::npos);
    EXPECT_NE(emit(0x02000000, "_b").find("(_b + 0x00000000u) == 0x03000010u) ?"), std::string::npos);
    const std::unordered_set<u32> elsewhere = {0x03000010u};
    Instr in = ThumbDecoder::decode(0x2005, 0x08000000);
    CodegenCtx ctx;
    ctx.patched_immediate_pcs = &elsewhere;
    ctx.pc_base = "_b";
    ctx.range_start = 0x08000000;
    std::ostringstream out;
    EXPECT_TRUE(emit_data_processing(out, in, ctx, "    "));
    EXPECT_EQ(out.str().find("_imm_"), std::string::npos);

    Instr branch = ArmDecoder::decode(0xEA000000, 0x08000000);
    std::ostringstream none;
    EXPECT_FALSE(emit_data_processing(none, branch, CodegenCtx{}, "    "));
    EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace armv4t
