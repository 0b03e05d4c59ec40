// Straight runs that read the cartridge, run beside the interpreter, shared
// by the fast and the slow tests: loads of every width and sign from a table
// in the image, misaligned ones (rotated, or a signed halfword at an odd
// address as its byte), across a 128K block of the image, in ARM and Thumb;
// and a timer's counter read in the loop, which leaves the run for its
// framed text (the devices catch up first) and comes back, also entered
// from a run before the loop's; a store to an I/O register read back in the
// loop; and block transfers in and out of work RAM.
#pragma once

#include <string>
#include <vector>

#include "tests/src/armv4t/arm_codegen/branch_cases.h"
#include "tests/src/armv4t/arm_codegen/codegen_harness.h"
#include "tests/src/armv4t/arm_codegen/function_body_cases.h"

namespace kvtest {

// `count` words of a table in the image from `at`, with bytes and halfwords
// of both signs.
inline std::vector<std::pair<u32, u32>> cartridge_table(u32 at, u32 count) {
    std::vector<std::pair<u32, u32>> words;
    for (u32 i = 0; i < count; ++i) words.emplace_back(at + 4 * i, (i * 0x9E3779B9u) ^ 0x80FF7F01u);
    return words;
}

inline std::vector<BodyCase> straight_run_cartridge_cases() {
    std::vector<BodyCase> cases;
    const ArmCpuState start = codegen_start_state(ARM_MODE_SYS, 0);
    const std::vector<std::string> arm_loop = {
        "ldr r3, [r0], #4",       "add r2, r2, r3",
        "ldrh r6, [r0, #1]",      "eor r2, r2, r6",          // misaligned: the halfword rotated
        "ldrsb r6, [r0, #3]",     "add r2, r2, r6",
        "ldrsh r6, [r0, #-1]",    "add r2, r2, r6",          // odd: the sign-extended byte
        "ldr r6, [r0, #1]",       "eor r2, r2, r6, ror #3",  // misaligned: the word rotated
        "ldrb r6, [r0]",          "add r2, r2, r6",
        "str r2, [r9], #4",  // a store into IWRAM, as a loop that makes something does
        "ldr r6, [pc, #4]",  "add r2, r2, r6",           // a literal: the word two instructions on
    };
    const auto arm_case = [&](const char* name, u32 s, bool io, u32 table, u32 iterations,
                              const std::vector<std::string>& prologue = {"mov r2, #0"}, bool io_store = false) {
        BodyCase c(name);
        std::vector<std::string> loop = arm_loop;
        if (io_store) {
            // WININ, read back in the same pass.
            loop.insert(loop.begin() + 2, {"strh r2, [r10]", "ldrh r6, [r10]", "add r2, r2, r6", "eor r2, r2, #5"});
        }
        if (io) {
            loop.push_back("ldrh r6, [r7]");  // KEYINPUT: the devices catch up first
            loop.push_back("add r2, r2, r6");
        }
        loop.push_back("subs r1, r1, #1");
        std::vector<u32> loop_words = assemble_words(loop, false);
        const u32 head = s + 4 * static_cast<u32>(prologue.size());
        loop_words.push_back(enc::arm_b(head + 4 * static_cast<u32>(loop_words.size()), head, 1));  // bne
        loop_words.push_back(enc::arm_bx(14));
        std::vector<u32> whole = assemble_words(prologue, false);
        whole.insert(whole.end(), loop_words.begin(), loop_words.end());
        c.functions = {BodyFunction(s, whole), BodyFunction(head, loop_words)};
        c.rom_words = cartridge_table(table, iterations + 2);
        c.cpu = start;
        c.cpu.R[0] = table;
        c.cpu.R[1] = iterations;
        c.cpu.R[7] = 0x04000130u;
        c.cpu.R[9] = 0x03000200u;
        c.cpu.R[10] = 0x04000048u;
        c.cpu.R[14] = s + 4 * static_cast<u32>(whole.size());
        c.steps = static_cast<u32>(prologue.size() + (loop_words.size() - 1) * iterations + 1);
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", c.cpu.R[14])};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    };
    // 160 words up to the 128K block's end and 2 past it.
    arm_case("ARM straight run over a cartridge table across a 128K block settles inside the loop", 0x08000C00u,
             false, 0x08020000u - 4 * 158, 160);
    arm_case("ARM straight run over a cartridge table leaves at an I/O register's read and comes back", 0x08000E00u,
             true, 0x0801FFC0u, 40);
    // A prologue of two instructions is a run of its own, which goes on in
    // the loop's quick copy.
    arm_case("ARM straight run goes on in the loop's run after it and leaves at an I/O register's read", 0x08001400u,
             true, 0x0801FF80u, 30, {"mov r2, #0", "add r8, r2, #3"});
    arm_case("ARM straight run stores to an I/O register, reads it back and goes on", 0x08001800u, true, 0x0801FE00u,
             50, {"mov r2, #0"}, true);
    {
        BodyCase c("Thumb straight run over a cartridge table through a mirror of the image");
        c.thumb = true;
        const u32 s = 0x08001000u;
        std::vector<u32> loop = assemble_words({"ldr r3, [r0]", "ldrh r6, [r0, #2]", "ldrsb r4, [r0, r5]",
                                                      "ldrsh r7, [r0, r5]", "adds r0, #4", "adds r2, r2, r3",
                                                      "eors r2, r6", "adds r2, r2, r4", "eors r2, r7",
                                                      "ldrb r4, [r0, #1]", "subs r2, r2, r4", "str r2, [sp, #4]"},
                                                     true);
        loop.push_back(0x4C01u);  // ldr r4, [pc, #4]: a literal
        for (const u32 w : assemble_words({"adds r2, r2, r4", "subs r1, #1"}, true)) loop.push_back(w);
        loop.push_back(0xD1EFu);  // bne the loop's head
        loop.push_back(0x4770u);  // bx lr
        std::vector<u32> whole = {0x2200u};  // movs r2, #0
        whole.insert(whole.end(), loop.begin(), loop.end());
        c.functions = {BodyFunction(s, whole), BodyFunction(s + 2, loop)};
        c.rom_words = cartridge_table(0x0801FF00u, 80);
        c.cpu = start;
        c.cpu.cpsr |= CPSR_T_BIT;
        c.cpu.R[0] = 0x0A01FF00u;  // the image's second mirror
        c.cpu.R[1] = 70;
        c.cpu.R[5] = 1;  // odd: ldrsh loads the sign-extended byte
        c.cpu.R[14] = (s + 2 * static_cast<u32>(whole.size())) | 1u;
        c.steps = 1 + 16 * 70 + 1;
        c.cpu.R[13] = 0x03007E00u;
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", s + 2 * static_cast<u32>(whole.size()))};
        c.emitter = finder_emitter(true);
        cases.push_back(c);
    }
    {
        // Block transfers in the loop: a push and a pop on the stack, a store
        // that walks up IWRAM from its first word, a load that lists its own
        // base, and loads that run from IWRAM's last mirror into DISPCNT,
        // from EWRAM's last mirror into IWRAM and over two I/O registers
        // (these leave for their framed text: the words lie in two regions,
        // or none in work RAM).
        BodyCase c("ARM straight run moves the words of block transfers in work RAM and leaves for the others");
        const u32 s = 0x08002000u;
        std::vector<u32> loop = assemble_words(
            {"stmdb sp!, {r2, r3, r6}", "ldmia sp!, {r4, r5, r6}", "add r2, r2, r4", "eor r3, r3, r5, ror #5",
             "stmia r9!, {r2, r3}", "ldmia r11, {r11, r12}", "add r2, r2, r12", "ldmib r8, {r6, r7}",
             "add r2, r2, r6", "eor r3, r3, r7", "ldmia r0, {r6, r7}", "add r2, r2, r7", "ldmia r10, {r6, r7}",
             "add r3, r3, r6", "mov r11, r12", "subs r1, r1, #1"},
            false);
        const u32 head = s + 4;
        loop.push_back(enc::arm_b(head + 4 * static_cast<u32>(loop.size()), head, 1));  // bne
        loop.push_back(enc::arm_bx(14));
        std::vector<u32> whole = assemble_words({"mov r2, #7"}, false);
        whole.insert(whole.end(), loop.begin(), loop.end());
        c.functions = {BodyFunction(s, whole), BodyFunction(head, loop)};
        c.cpu = start;
        c.cpu.R[0] = 0x02FFFFFCu;  // EWRAM's last word, then IWRAM
        c.cpu.R[1] = 24;
        c.cpu.R[3] = 0x1234u;
        c.cpu.R[8] = 0x03FFFFF8u;  // ldmib: IWRAM's last word, then DISPCNT
        c.cpu.R[9] = 0x03000000u;  // what IWRAM's mirror would read in place of DISPCNT
        c.cpu.R[10] = 0x04000048u;  // WININ, WINOUT
        c.cpu.R[11] = 0x02000100u;
        c.cpu.R[13] = 0x03007E00u;
        c.cpu.R[14] = s + 4 * static_cast<u32>(whole.size());
        c.steps = static_cast<u32>(1 + (loop.size() - 1) * 24 + 1);
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", c.cpu.R[14])};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    return cases;
}

}  // namespace kvtest
