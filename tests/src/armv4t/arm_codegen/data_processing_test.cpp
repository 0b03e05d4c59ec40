// The ALU lowering, compiled by both overlay back ends and run against the
// interpreter stepping the same words from the same state.
#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_set>

#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace {

using korvane::HealBackend;
using kvtest::CodegenCase;

void lower(std::ostringstream& out, const armv4t::Instr& in, const armv4t::CodegenCtx& ctx, const char* indent) {
    ASSERT_TRUE(armv4t::emit_data_processing(out, in, ctx, indent));
}

// What the reference frame adds beyond the base and the fetch: a shift by a
// register takes one cycle, writing r15 two more.
u32 extra_cycles(const armv4t::Instr& in) {
    const bool test = in.op == armv4t::IrOp::tst || in.op == armv4t::IrOp::teq || in.op == armv4t::IrOp::cmp ||
                      in.op == armv4t::IrOp::cmn;
    return (in.op2.is_reg && in.op2.shift_by_reg ? 1u : 0u) + (in.rd == 15 && !test ? 2u : 0u);
}

void run(HealBackend backend, const std::vector<CodegenCase>& cases) {
    kvtest::run_codegen_cases(backend, cases, lower, extra_cycles);
}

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

// Every operation with every form of its second operand, with and without S:
// immediates whose rotation sets the carry to 0, 1 or leaves it, each shift by
// an immediate (the #0 and #32 encodings included) and each shift by a
// register holding 0, 1, 31, 32, 33 or 255.
TEST_P(DataProcessing, EveryOperationAndOperandForm) {
    const char* ops[] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                         "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};
    struct Form {
        const char* text;
        u32 r4 = 0;         // shift count register
        bool by_reg = false;
    };
    const std::vector<Form> forms = [] {
        std::vector<Form> f = {{"#5", 0},        {"#0x40000000", 0}, {"#0x80000000", 0}, {"r3", 0},
                               {"r3, lsl #1", 0}, {"r3, lsl #31", 0}, {"r3, lsr #1", 0}, {"r3, lsr #32", 0},
                               {"r3, asr #1", 0}, {"r3, asr #32", 0}, {"r3, ror #1", 0}, {"r3, ror #31", 0},
                               {"r3, rrx", 0}};
        for (const char* shift : {"lsl", "lsr", "asr", "ror"}) {
            for (u32 count : {0u, 1u, 31u, 32u, 33u, 255u}) f.push_back({shift, count, true});
        }
        return f;
    }();
    std::vector<std::string> sources;
    std::vector<CodegenCase> cases;
    for (const char* op : ops) {
        const std::string name = op;
        const bool test = name == "tst" || name == "teq" || name == "cmp" || name == "cmn";
        const bool move = name == "mov" || name == "mvn";
        for (const Form& form : forms) {
            for (bool s : {false, true}) {
                if (test && !s) continue;  // a compare always sets the flags
                const std::string operand =
                    form.by_reg ? std::string("r3, ") + form.text + " r4" : std::string(form.text);
                sources.push_back(name + (s && !test ? "s" : "") + " " + (test ? "r1, " : move ? "r2, " : "r2, r1, ") +
                                  operand);
                CodegenCase c;
                c.name = sources.back() + " (r4=" + std::to_string(form.r4) + ")";
                c.cpu = kvtest::codegen_start_state(ARM_MODE_SYS, CPSR_C_BIT | CPSR_V_BIT);
                c.cpu.R[1] = 0x7FFFFFF0u;
                c.cpu.R[3] = 0x80000011u;
                c.cpu.R[4] = 0xFFFFFF00u | form.r4;  // only the low byte counts
                cases.push_back(c);
            }
        }
    }
    const std::vector<u32> words = kvtest::assemble_words(sources, false);
    ASSERT_EQ(words.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) cases[i].word = words[i];
    run(GetParam(), cases);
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
    run(GetParam(), cases);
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
    run(GetParam(), cases);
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
    run(GetParam(), cases);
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
    run(GetParam(), cases);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataProcessing, ::testing::Values(HealBackend::tcc, HealBackend::gcc),
                         [](const auto& info) { return std::string(korvane::heal_backend_name(info.param)); });

}  // namespace
