// The block transfer lowering's cases shared by the fast and the slow tests.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace kvtest {

inline void lower_block_transfer(std::ostringstream& out, const armv4t::Instr& in, const armv4t::CodegenCtx& ctx,
                                 const char* indent) {
    ASSERT_TRUE(armv4t::emit_block_transfer(out, in, ctx, indent));
}

// An LDM that loads r15 (an empty list loads it too) costs the reference
// frame two more cycles.
inline void run_block_transfer(korvane::HealBackend backend, const std::vector<CodegenCase>& cases) {
    run_codegen_cases(backend, cases, lower_block_transfer, [](const armv4t::Instr& in) {
        const bool loads_pc = in.block_load && (in.reg_list == 0 || (in.reg_list & 0x8000u) != 0);
        return loads_pc ? 2u : 0u;
    });
}

// Work RAM around the base every case uses holds, at each address a, the
// odd word 0x08000001 + (a & 0xFFF): a Thumb-flagged cartridge address.
constexpr u32 kBlockBase = 0x02000100u;
constexpr u32 block_loaded_pc(u32 address) { return 0x08000000u + (address & 0xFFFu); }

inline std::string block_op(const char* what, u32 pc) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s 0x%08X", what, pc);
    return buf;
}

// Every addressing mode, the base inside the list for loads and stores, r15
// loaded (a jump, a return through the call-return stack, an exception
// return) and stored, the User-bank forms, empty lists, and Thumb's PUSH,
// POP, LDMIA and STMIA; each under two wait tables, prefetch off and on.
inline std::vector<CodegenCase> block_transfer_cases() {
    struct Row {
        const char* source;  // assembly, or a name for `word`
        u32 word;            // 0: assemble `source`
        bool thumb;
        u32 mode;
        std::vector<std::pair<u8, u32>> regs;
        std::vector<std::string> ops;
        bool should_return = false;
    };
    constexpr u32 B = kBlockBase;
    const auto jump = [](u32 at) { return std::vector<std::string>{block_op("dispatch", block_loaded_pc(at))}; };
    const auto ret = [](u32 at, bool hit) {
        std::vector<std::string> ops = {block_op("should_return", block_loaded_pc(at))};
        if (!hit) ops.push_back(block_op("dispatch", block_loaded_pc(at)));
        return ops;
    };
    const std::vector<Row> rows = {
        {"stmdb sp!, {r4-r7, lr}", 0, false, ARM_MODE_SYS, {{13, B}}, {}},
        {"stmia r0!, {r0, r1}", 0xE8A00003u, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"stmia r1!, {r0, r1}", 0xE8A10003u, false, ARM_MODE_SYS, {{1, B}}, {}},
        {"ldmia r0!, {r0, r1}", 0xE8B00003u, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"ldmia r1!, {r0, r1}", 0xE8B10003u, false, ARM_MODE_SYS, {{1, B}}, {}},
        {"ldmib r0, {r1, r2, r3}", 0, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"ldmda r0, {r1, r2, r3}", 0, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"ldmdb r0!, {r1-r3}", 0, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"stmib r0!, {r1, r2}", 0, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"stmda r0!, {r2, r3}", 0, false, ARM_MODE_SYS, {{0, B + 2}}, {}},  // unaligned base
        {"stmia r0, {r0, pc}", 0, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"ldmia r0, {r1, r2}", 0, false, ARM_MODE_SYS, {{0, 0x08000000u}}, {}},  // cartridge data
        {"ldmia r0, {pc}", 0, false, ARM_MODE_SYS, {{0, B}}, jump(B)},
        {"ldmia sp!, {r4, pc}", 0, false, ARM_MODE_SYS, {{13, B}}, ret(B + 4, false)},
        {"ldmia sp!, {r4, pc}", 0, false, ARM_MODE_SYS, {{13, B}}, ret(B + 4, true), true},
        // exception return: the IRQ stack pointer moves first
        {"ldmfd sp!, {r0, pc}^", 0, false, ARM_MODE_IRQ, {{13, B}}, {}},
        {"ldmfd sp!, {r0, pc}^", 0, false, ARM_MODE_SVC, {{13, B}}, {}},
        {"ldmfd sp!, {r0, pc}^", 0, false, ARM_MODE_SYS, {{13, B}}, ret(B + 4, false)},
        {"ldmfd sp!, {r0, pc}^", 0, false, ARM_MODE_USR, {{13, B}}, ret(B + 4, false)},
        // User-bank transfers
        {"ldmia r0, {r8-r14}^", 0, false, ARM_MODE_FIQ, {{0, B}}, {}},
        {"ldmia r0, {r8-r14}^", 0, false, ARM_MODE_IRQ, {{0, B}}, {}},
        {"stmia r0, {r8-r14}^", 0, false, ARM_MODE_FIQ, {{0, B}}, {}},
        {"stmia r0, {r8-r14}^", 0, false, ARM_MODE_IRQ, {{0, B}}, {}},
        {"stmia r0, {r8-r14}^", 0, false, ARM_MODE_SYS, {{0, B}}, {}},
        // empty lists: r15 alone, the base moved by 0x40
        {"stmia r0, {}", 0xE8800000u, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"stmda r0!, {}", 0xE8200000u, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"stmdb r0!, {}", 0xE9200000u, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"stmib r0!, {}", 0xE9A00000u, false, ARM_MODE_SYS, {{0, B}}, {}},
        {"ldmia r0!, {}", 0xE8B00000u, false, ARM_MODE_SYS, {{0, B}}, jump(B)},
        {"ldmdb r0!, {}", 0xE9300000u, false, ARM_MODE_SYS, {{0, B}}, jump(B - 0x40)},
        {"ldmda r0!, {}^", 0xE8700000u, false, ARM_MODE_IRQ, {{0, B}}, {}},
        {"ldmda r0!, {}^", 0xE8700000u, false, ARM_MODE_SYS, {{0, B}}, jump(B - 0x3C)},
        // Thumb
        {"push {r4, lr}", 0, true, ARM_MODE_SYS, {{13, B}}, {}},
        {"pop {r0-r3}", 0, true, ARM_MODE_SYS, {{13, B}}, {}},
        {"pop {r4, pc}", 0, true, ARM_MODE_SYS, {{13, B}}, ret(B + 4, false)},
        {"pop {r4, pc}", 0, true, ARM_MODE_SYS, {{13, B}}, ret(B + 4, true), true},
        {"stmia r0!, {r1, r2}", 0, true, ARM_MODE_SYS, {{0, B}}, {}},
        {"ldmia r1!, {r1, r2}", 0xC906u, true, ARM_MODE_SYS, {{1, B}}, {}},
    };
    std::vector<std::pair<u32, u32>> memory;
    for (u32 a = B - 0x40; a <= B + 0x40; a += 4) memory.emplace_back(a, 0x08000001u + (a & 0xFFFu));

    std::vector<std::string> arm_sources, thumb_sources;
    for (const Row& r : rows) {
        if (r.word == 0) (r.thumb ? thumb_sources : arm_sources).push_back(r.source);
    }
    const std::vector<u32> arm = assemble_words(arm_sources, false);
    const std::vector<u32> thumb = assemble_words(thumb_sources, true);
    if (arm.size() != arm_sources.size() || thumb.size() != thumb_sources.size()) return {};

    std::vector<CodegenCase> cases;
    size_t next_arm = 0, next_thumb = 0;
    for (const Row& r : rows) {
        const u32 word = r.word != 0 ? r.word : r.thumb ? thumb[next_thumb++] : arm[next_arm++];
        for (u16 waitcnt : kCaseWaitcnts) {
            CodegenCase c;
            c.name = std::string(r.thumb ? "thumb " : "") + r.source + " mode " + std::to_string(r.mode) +
                     " waitcnt=" + std::to_string(waitcnt);
            c.word = word;
            c.thumb = r.thumb;
            c.cpu = codegen_start_state(r.mode, r.thumb ? CPSR_T_BIT : 0u);
            for (const auto& [reg, value] : r.regs) c.cpu.R[reg] = value;
            c.memory = memory;
            c.waitcnt = waitcnt;
            c.ops = r.ops;
            c.should_return = r.should_return;
            cases.push_back(c);
        }
    }
    return cases;
}

}  // namespace kvtest
