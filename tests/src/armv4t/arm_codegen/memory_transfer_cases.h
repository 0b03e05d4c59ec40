// The single transfer lowering's cases shared by the fast and the slow tests.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace kvtest {

inline void lower_memory(std::ostringstream& out, const armv4t::Instr& in, const armv4t::CodegenCtx& ctx,
                         const char* indent) {
    ASSERT_TRUE(armv4t::emit_memory(out, in, ctx, indent));
}

// A load into r15 costs the reference frame two more cycles.
inline void run_memory(korvane::HealBackend backend, const std::vector<CodegenCase>& cases) {
    run_codegen_cases(backend, cases, lower_memory, [](const armv4t::Instr& in) {
        const bool load = in.op == armv4t::IrOp::ldr || in.op == armv4t::IrOp::ldrb || in.op == armv4t::IrOp::ldrh ||
                          in.op == armv4t::IrOp::ldrsb || in.op == armv4t::IrOp::ldrsh;
        return load && in.rd == 15 ? 2u : 0u;
    });
}

// Loads and stores of every width at every alignment, each addressing form,
// the register offsets whose #0 encodes LSR #32, ASR #32 and RRX, base and
// destination overlaps, r15 as the loaded and the stored register, and Thumb's
// forms with its PC-relative base at both halfword positions; data in work
// RAM, palette RAM and the cartridge; each under two wait tables, prefetch
// off and on.
inline std::vector<CodegenCase> memory_transfer_cases() {
    struct Row {
        const char* source;
        bool thumb;
        std::vector<std::pair<u8, u32>> regs;
        u32 at = 0;
        u32 flags = 0;
    };
    constexpr u32 kEw = 0x02000100u;
    const std::vector<Row> rows = {
        // word rotations
        {"ldr r0, [r1]", false, {{1, kEw}}},
        {"ldr r0, [r1]", false, {{1, kEw + 1}}},
        {"ldr r0, [r1]", false, {{1, kEw + 2}}},
        {"ldr r0, [r1]", false, {{1, kEw + 3}}},
        // halfwords and signed loads at odd and even addresses
        {"ldrh r0, [r1]", false, {{1, kEw + 4}}},
        {"ldrh r0, [r1]", false, {{1, kEw + 5}}},
        {"ldrsh r0, [r1]", false, {{1, kEw + 6}}},
        {"ldrsh r0, [r1]", false, {{1, kEw + 7}}},
        {"ldrsb r0, [r1]", false, {{1, kEw + 7}}},
        {"ldrsb r0, [r1, #1]", false, {{1, kEw}}},
        {"ldrb r0, [r1, #-1]", false, {{1, kEw + 8}}},
        // indexing forms and write-back
        {"ldr r0, [r1, #4]", false, {{1, kEw}}},
        {"ldr r0, [r1, #-4]!", false, {{1, kEw + 8}}},
        {"ldr r0, [r1], #4", false, {{1, kEw}}},
        {"ldr r0, [r1], -r2", false, {{1, kEw + 8}, {2, 4}}},
        {"ldrh r0, [r1, #2]!", false, {{1, kEw}}},
        {"ldrsh r0, [r1], #-2", false, {{1, kEw + 4}}},
        {"ldr r1, [r1, #4]!", false, {{1, kEw}}},
        {"ldr r1, [r1], #4", false, {{1, kEw}}},
        {"str r1, [r1, #4]!", false, {{1, kEw}}},
        {"str r1, [r1], #4", false, {{1, kEw}}},
        // register offsets
        {"ldr r0, [r1, r2, lsl #2]", false, {{1, kEw}, {2, 1}}},
        {"ldr r0, [r1, -r2, asr #1]", false, {{1, kEw + 8}, {2, 8}}},
        {"ldr r0, [r1, r2, lsr #32]", false, {{1, kEw}, {2, 0xFFFFFFFFu}}},
        {"ldr r0, [r1, r2, asr #32]", false, {{1, kEw + 4}, {2, 0x80000000u}}},
        {"ldr r0, [r1, r2, asr #32]", false, {{1, kEw + 4}, {2, 0x7FFFFFFFu}}},
        {"ldr r0, [r1, r2, rrx]", false, {{1, kEw}, {2, 8}}, 0, CPSR_C_BIT},
        {"ldr r0, [r1, r2, rrx]", false, {{1, kEw - 0x7FFFFFFCu}, {2, 8}}, 0, CPSR_C_BIT},
        {"ldr r0, [r1, r2, ror #4]", false, {{1, kEw}, {2, 0x40}}},
        {"ldr r0, [r1, pc]", false, {{1, kEw - 0x08000000u}}},
        // stores: alignment of the address, the width of the value
        {"str r0, [r1]", false, {{0, 0xA1B2C3D4u}, {1, kEw + 3}}},
        {"strh r0, [r1]", false, {{0, 0xA1B2C3D4u}, {1, kEw + 5}}},
        {"strb r0, [r1, #1]", false, {{0, 0xA1B2C3D4u}, {1, kEw + 1}}},
        {"strh r0, [r1, #-2]!", false, {{0, 0xA1B2C3D4u}, {1, kEw + 8}}},
        {"str pc, [r1]", false, {{1, kEw}}},
        // r15 loaded: bits 1-0 cleared, then the jump
        {"ldr pc, [r1]", false, {{1, kEw + 12}}},
        {"ldr pc, [r1], #4", false, {{1, kEw + 12}}},
        // other memory: palette RAM's 16-bit bus, IWRAM, the cartridge itself
        {"ldr r0, [r1]", false, {{1, 0x05000000u}}},
        {"str r0, [r1]", false, {{1, 0x03000200u}}},
        {"ldr r0, [r1, #2]", false, {{1, 0x08000000u}}},
        {"ldr r0, [pc, #-8]", false, {}},
        // Thumb forms
        {"ldr r0, [pc, #8]", true, {}, 0x08000400u},
        {"ldr r0, [pc, #8]", true, {}, 0x08000402u},
        {"ldr r0, [r1, #4]", true, {{1, kEw}}},
        {"ldr r0, [r1, r2]", true, {{1, kEw}, {2, 2}}},
        {"ldrh r0, [r1, #2]", true, {{1, kEw + 1}}},
        {"ldrsh r0, [r1, r2]", true, {{1, kEw + 4}, {2, 3}}},
        {"ldrsb r0, [r1, r2]", true, {{1, kEw + 4}, {2, 3}}},
        {"ldrb r0, [r1, #31]", true, {{1, kEw - 24}}},
        {"ldr r0, [sp, #4]", true, {{13, kEw}}},
        {"str r0, [r1, r2]", true, {{1, kEw}, {2, 6}}},
        {"strh r0, [r1, #2]", true, {{1, kEw + 1}}},
        {"strb r0, [r1, #3]", true, {{1, kEw}}},
    };
    // Work RAM the loads read: a high bit set in every byte lane and halfword
    // somewhere, and a misaligned cartridge address for r15.
    const std::vector<std::pair<u32, u32>> memory = {
        {kEw, 0x11223344u}, {kEw + 4, 0x8899AABBu}, {kEw + 8, 0x7F80FF01u}, {kEw + 12, 0x08000123u}};

    // Encodings the assembler refuses or warns about (base overlaps, r15 as
    // the offset, an alignment it cannot see).
    const std::vector<std::pair<std::string, u32>> raw = {
        {"ldr r1, [r1, #4]!", 0xE5B11004u}, {"ldr r1, [r1], #4", 0xE4911004u}, {"str r1, [r1, #4]!", 0xE5A11004u},
        {"str r1, [r1], #4", 0xE4811004u},  {"ldr r0, [r1, pc]", 0xE791000Fu},  {"thumb ldr r0, [pc, #8]", 0x4802u}};
    const auto raw_word = [&](const Row& r) -> const u32* {
        const std::string key = std::string(r.thumb ? "thumb " : "") + r.source;
        for (const auto& [text, word] : raw) {
            if (text == key) return &word;
        }
        return nullptr;
    };
    std::vector<std::string> arm_sources, thumb_sources;
    for (const Row& r : rows) {
        if (raw_word(r) == nullptr) (r.thumb ? thumb_sources : arm_sources).push_back(r.source);
    }
    const std::vector<u32> arm = assemble_words(arm_sources, false);
    const std::vector<u32> thumb = assemble_words(thumb_sources, true);
    if (arm.size() != arm_sources.size() || thumb.size() != thumb_sources.size()) return {};

    std::vector<CodegenCase> cases;
    size_t next_arm = 0, next_thumb = 0;
    for (const Row& r : rows) {
        const u32* given = raw_word(r);
        const u32 word = given != nullptr ? *given : r.thumb ? thumb[next_thumb++] : arm[next_arm++];
        for (u16 waitcnt : kCaseWaitcnts) {
            CodegenCase c;
            char at[16] = "";
            if (r.at != 0) std::snprintf(at, sizeof at, " @%08X", r.at + (waitcnt != 0 ? 0x100u : 0u));
            c.name = std::string(r.thumb ? "thumb " : "") + r.source + at + " waitcnt=" + std::to_string(waitcnt);
            c.word = word;
            c.thumb = r.thumb;
            c.at = r.at != 0 ? r.at + (waitcnt != 0 ? 0x100u : 0u) : 0;
            c.cpu = codegen_start_state(ARM_MODE_SYS, r.flags | (r.thumb ? CPSR_T_BIT : 0u));
            for (const auto& [reg, value] : r.regs) c.cpu.R[reg] = value;
            c.memory = memory;
            c.waitcnt = waitcnt;
            if (!r.thumb && std::string(r.source).rfind("ldr pc", 0) == 0) c.ops = {"dispatch 0x08000120"};
            cases.push_back(c);
        }
    }
    return cases;
}

}  // namespace kvtest
