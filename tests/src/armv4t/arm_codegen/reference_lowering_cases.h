// Whole instructions from the code generator's entry under every condition
// and flag state, shared by the fast and the slow tests.
#pragma once

#include <iterator>
#include <vector>

#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace kvtest {

// Flag values under which every condition both passes and fails, with each
// flag alone and the pairs that HI, GE and GT tell apart.
inline constexpr u32 kConditionFlags[] = {0x0, 0x1, 0x2, 0x4, 0x6, 0x8, 0x9, 0xF};

// Every condition over those flags, on an ADD (taken: the full cost; not
// taken: one sequential fetch), and a few operations whose cost the frame
// adjusts: r15 written, a register-specified shift, a test with rd 15.
inline std::vector<CodegenCase> reference_cases() {
    std::vector<CodegenCase> cases;
    for (u32 cond = 0; cond < 16; ++cond) {
        for (const u32 nzcv : kConditionFlags) {
            CodegenCase c;
            c.name = "add cond " + std::to_string(cond) + " nzcv " + std::to_string(nzcv);
            c.word = (cond << 28) | 0x02800001u;  // addCC r0, r0, #1
            c.cpu = codegen_start_state(ARM_MODE_SYS, nzcv << 28);
            cases.push_back(c);
        }
    }
    struct Row {
        const char* name;
        u32 word;
        std::vector<std::string> ops;
    };
    const std::vector<Row> rows = {
        {"mov pc, r0", 0xE1A0F000u, {"dispatch 0x08000300"}},
        {"ldr pc, [r1]", 0xE591F000u, {"dispatch 0x08000400"}},
        {"ldmia r1, {r2, pc}", 0xE8918004u, {"dispatch 0x08000400"}},
        {"add r0, r1, r2, lsl r3", 0xE0810312u, {}},
        {"addne r0, r1, r2, lsl r3", 0x10810312u, {}},
        {"teq r0, #0 with rd 15", 0xE330F000u, {}},
        {"mrs r4, cpsr", 0xE10F4000u, {}},
        {"msr cpsr_f, #0xF0000000", 0xE328F4F0u, {}},
    };
    for (const Row& r : rows) {
        CodegenCase c;
        c.name = r.name;
        c.word = r.word;
        c.cpu = codegen_start_state(ARM_MODE_SYS, 0);
        c.cpu.R[0] = 0x08000300u;
        c.cpu.R[1] = 0x02000100u;
        c.cpu.R[3] = 4;
        c.memory = {{0x02000100u, 0x08000400u}, {0x02000104u, 0x08000400u}};
        c.ops = r.ops;
        cases.push_back(c);
    }
    return cases;
}

// The conditions under the second wait table, the cost rows under both.
inline void run_reference_cases(korvane::HealBackend backend) {
    std::vector<CodegenCase> cases = reference_cases();
    for (CodegenCase& c : cases) c.waitcnt = kCaseWaitcnts[1];
    std::vector<CodegenCase> rows(cases.begin() + 16 * std::size(kConditionFlags), cases.end());
    for (CodegenCase& c : rows) c.waitcnt = kCaseWaitcnts[0];
    cases.insert(cases.end(), rows.begin(), rows.end());
    run_codegen_cases(backend, cases, nullptr, nullptr);
}

}  // namespace kvtest
