// The ALU lowering's cases shared by the fast and the slow tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace kvtest {

inline void lower_data_processing(std::ostringstream& out, const armv4t::Instr& in, const armv4t::CodegenCtx& ctx, const char* indent) {
    ASSERT_TRUE(armv4t::emit_data_processing(out, in, ctx, indent));
}

// What the reference frame adds beyond the base and the fetch: a shift by a
// register takes one cycle, writing r15 two more.
inline u32 data_processing_extra_cycles(const armv4t::Instr& in) {
    const bool test = in.op == armv4t::IrOp::tst || in.op == armv4t::IrOp::teq || in.op == armv4t::IrOp::cmp ||
                      in.op == armv4t::IrOp::cmn;
    return (in.op2.is_reg && in.op2.shift_by_reg ? 1u : 0u) + (in.rd == 15 && !test ? 2u : 0u);
}

inline void run_data_processing(korvane::HealBackend backend, const std::vector<CodegenCase>& cases) {
    kvtest::run_codegen_cases(backend, cases, lower_data_processing, data_processing_extra_cycles);
}

// Every operation with every form of its second operand, with and without S:
// immediates whose rotation sets the carry to 0, 1 or leaves it, each shift by
// an immediate (the #0 and #32 encodings included) and each shift by a
// register holding 0, 1, 31, 32, 33 or 255.
inline std::vector<CodegenCase> alu_table_cases() {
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
    if (words.size() != cases.size()) return {};
    for (size_t i = 0; i < cases.size(); ++i) cases[i].word = words[i];
        return cases;
}

}  // namespace kvtest
