// The multiply and swap lowerings' cases shared by the fast and the slow tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace kvtest {

inline void lower_multiply_or_swap(std::ostringstream& out, const armv4t::Instr& in, const armv4t::CodegenCtx& ctx,
                                   const char* indent) {
    ASSERT_TRUE(armv4t::emit_multiply(out, in, ctx, indent) || armv4t::emit_swap(out, in, ctx, indent));
}

inline void run_multiply_swap(korvane::HealBackend backend, const std::vector<CodegenCase>& cases) {
    run_codegen_cases(backend, cases, lower_multiply_or_swap, [](const armv4t::Instr&) { return 0u; });
}

// Every multiply with operands that stop the multiplier after one to four
// bytes (by the signed and the unsigned rule), results that set and clear N
// and Z, register overlaps, and swaps of words and bytes at every alignment
// in work RAM and the cartridge; each under two wait tables, prefetch off and
// on.
inline std::vector<CodegenCase> multiply_swap_cases() {
    struct Row {
        const char* source;  // assembly, or empty with `word` given
        u32 word;
        bool thumb;
        u32 flags;
        std::vector<std::pair<u8, u32>> regs;
        std::vector<std::pair<u32, u32>> memory;
    };
    constexpr u32 CV = CPSR_C_BIT | CPSR_V_BIT;
    constexpr u32 NZ = CPSR_N_BIT | CPSR_Z_BIT;
    const std::vector<Row> rows = {
        // C and V survive every flag-setting multiply.
        {"muls r0, r1, r2", 0, false, CV, {{1, 0x12345678u}, {2, 0x9ABCDEF1u}}, {}},
        {"muls r0, r1, r2", 0, false, NZ | CV, {{1, 3u}, {2, 0x7Fu}}, {}},
        {"muls r0, r1, r2", 0, false, CV, {{1, 0x10000u}, {2, 0x10000u}}, {}},
        {"mul r0, r1, r2", 0, false, 0, {{1, 5u}, {2, 0xFFFFFF80u}}, {}},
        {"mul r0, r1, r2", 0, false, 0, {{1, 5u}, {2, 0xFFFF8000u}}, {}},
        {"mul r0, r1, r2", 0, false, 0, {{1, 5u}, {2, 0x00FFFFFFu}}, {}},
        {"mla r0, r1, r2, r3", 0, false, 0, {{1, 7u}, {2, 0x1234u}, {3, 0xFFFFFFF0u}}, {}},
        {"mlas r0, r1, r2, r3", 0, false, CV, {{1, 2u}, {2, 0x80000000u}, {3, 0u}}, {}},
        {"umull r3, r4, r1, r2", 0, false, 0, {{1, 0xFFFFFFFFu}, {2, 0xFFFFFFFFu}}, {}},
        {"umull r3, r4, r1, r2", 0, false, 0, {{1, 3u}, {2, 0xFFFFFF80u}}, {}},  // four bytes unsigned
        {"umulls r3, r4, r1, r2", 0, false, CV, {{1, 0u}, {2, 0x100u}}, {}},
        // umull r0, r0, r1, r2: the high word wins the shared register
        {"", 0xE0800291u, false, 0, {{1, 0x89ABCDEFu}, {2, 0x12345u}}, {}},
        {"smulls r3, r4, r1, r2", 0, false, CV, {{1, 0xFFFFFFFFu}, {2, 1u}}, {}},
        {"smulls r3, r4, r1, r2", 0, false, NZ, {{1, 0x40000000u}, {2, 2u}}, {}},
        {"smull r3, r4, r1, r2", 0, false, 0, {{1, 0x80000000u}, {2, 0xFFFF8000u}}, {}},
        // sum zero from a non-zero product; sum negative from a positive one
        {"umlals r3, r4, r1, r2", 0, false, CV, {{1, 1u}, {2, 1u}, {3, 0xFFFFFFFFu}, {4, 0xFFFFFFFFu}}, {}},
        {"umlals r3, r4, r1, r2", 0, false, 0, {{1, 2u}, {2, 3u}, {3, 0u}, {4, 0x80000000u}}, {}},
        {"smlals r3, r4, r1, r2", 0, false, CV, {{1, 0xFFFFFFFFu}, {2, 1u}, {3, 1u}, {4, 0u}}, {}},
        {"smlal r3, r4, r1, r2", 0, false, 0, {{1, 0x7FFFFFFFu}, {2, 0xFFFF0000u}, {3, 5u}, {4, 6u}}, {}},
        // Thumb MUL times over its destination (rm), not over rs.
        {"muls r0, r1", 0, true, CV, {{0, 0xFFu}, {1, 0x00FFFFFFu}}, {}},
        {"muls r0, r1", 0, true, NZ, {{0, 0x01000000u}, {1, 0xFFu}}, {}},
        // Swaps: rd = rm, rotation of an unaligned word, byte zero-extension.
        {"swp r0, r0, [r1]", 0, false, 0, {{1, 0x02000100u}}, {{0x02000100u, 0xCAFEF00Du}}},
        {"swp r2, r3, [r1]", 0, false, 0, {{1, 0x02000102u}}, {{0x02000100u, 0x11223344u}}},
        {"swp r2, r3, [r1]", 0, false, 0, {{1, 0x03000203u}}, {{0x03000200u, 0x11223344u}}},
        {"swp r2, r3, [r1]", 0, false, 0, {{1, 0x08001001u}}, {}},  // read-only memory
        {"swpb r2, r3, [r1]", 0, false, 0, {{1, 0x02000101u}, {3, 0x123456ABu}}, {{0x02000100u, 0x00F08000u}}},
        {"swpb r2, r2, [r1]", 0, false, 0, {{1, 0x03000302u}}, {{0x03000300u, 0x00F08000u}}},
    };
    std::vector<std::string> arm_sources, thumb_sources;
    for (const Row& r : rows) {
        if (r.source[0] != '\0') (r.thumb ? thumb_sources : arm_sources).push_back(r.source);
    }
    const std::vector<u32> arm = assemble_words(arm_sources, false);
    const std::vector<u32> thumb = thumb_sources.empty() ? std::vector<u32>{} : assemble_words(thumb_sources, true);
    if (arm.size() != arm_sources.size() || thumb.size() != thumb_sources.size()) return {};

    std::vector<CodegenCase> cases;
    size_t next_arm = 0, next_thumb = 0;
    for (const Row& r : rows) {
        u32 word = r.word;
        if (r.source[0] != '\0') word = r.thumb ? thumb[next_thumb++] : arm[next_arm++];
        for (u16 waitcnt : kCaseWaitcnts) {
            CodegenCase c;
            c.name = std::string(r.source[0] != '\0' ? r.source : "raw word") + " waitcnt=" + std::to_string(waitcnt);
            c.word = word;
            c.thumb = r.thumb;
            c.cpu = codegen_start_state(ARM_MODE_SYS, r.flags | (r.thumb ? CPSR_T_BIT : 0u));
            for (const auto& [reg, value] : r.regs) c.cpu.R[reg] = value;
            c.memory = r.memory;
            c.waitcnt = waitcnt;
            cases.push_back(c);
        }
    }
    return cases;
}

}  // namespace kvtest
