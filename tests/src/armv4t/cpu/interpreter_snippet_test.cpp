// Short assembled programs run on the interpreter until the sentinel SWI;
// registers, flags and memory are compared afterwards. One table per
// encoding, covering every instruction class.
#include <gtest/gtest.h>

#include "tests/src/armv4t/cpu/snippet_runner.h"

namespace armv4t {
namespace {

using test::SnippetCase;

// Expected addresses are written as offsets from this base, but the assembly text spells out
// 0x02000000 and 0x02000100 literally. Moving the base means changing both.
constexpr u32 kRam = 0x02000000;

// Each row runs from its own starting registers, flags, memory and mode. In the flag strings a
// capital letter is a set flag and a small one a clear flag. In the first row adds leaves C set,
// so sbcs computes 6 - 7 = -1 and clears C, and rsc then subtracts one more: 10 - 6 - 1 = 3. The
// closing teq sets N from r3 and leaves C and V as sbcs left them, which gives "Nzcv".
TEST(InterpreterSnippets, ArmPrograms) {
    // A row holds name, program, starting registers, expected registers, starting flags, expected
    // flags, starting memory, expected memory and mode; trailing fields may be left out. In
    // "single transfers" the last load reads kRam + 7: the word 0xAABBCCDD at kRam + 4 is rotated
    // right by 24 bits and gives 0xBBCCDDAA. In "block transfers" four registers go down from kRam
    // + 0x100 to kRam + 0xF0; popping three leaves sp at kRam + 0xFC, where the saved lr still
    // lies.
    const std::vector<SnippetCase> cases = {
        {"data processing and flags",
         "mov r0, #0x80000000\n"
         "adds r1, r0, r0\n"     // 0, C and V
         "adc r2, r1, #5\n"      // 6
         "sbcs r3, r2, #7\n"     // 6 - 7 - 0 = -1, borrow
         "rsc r4, r2, #10\n"     // 10 - 6 - 1 = 3
         "teq r3, #0\n",
         {}, {{1, 0}, {2, 6}, {3, 0xFFFFFFFF}, {4, 3}}, "nzcv", "Nzcv"},
        {"loop with conditional execution",
         "mov r0, #0\nmov r1, #10\n"
         "1: add r0, r0, r1\nsubs r1, r1, #1\nbne 1b\n"
         "movne r2, #1\nmoveq r2, #2\n",
         {}, {{0, 55}, {1, 0}, {2, 2}}, "nzcv", "nZCv"},
        {"shifts by register",
         "mov r1, #33\nmov r2, #1\n"
         "movs r0, r2, lsl r1\n"     // 0, C = 0
         "mov r3, #0xF0\n"
         "mov r4, r3, ror r1\n",     // ror 1
         {}, {{0, 0}, {4, 0x78}}, "nzCv", "nZcv"},
        {"multiplies",
         "ldr r0, =0x12345678\nldr r1, =0x9ABCDEF0\n"
         "mul r2, r0, r1\n"
         "mla r3, r0, r1, r0\n"
         "umull r4, r5, r0, r1\n"
         "smull r6, r7, r0, r1\n"
         "mov r8, #1\nmov r9, #0\n"
         "smlal r8, r9, r0, r1\n",
         {}, {{2, 0x242D2080}, {3, 0x366176F8}, {4, 0x242D2080}, {5, 0x0B00EA4E},
              {6, 0x242D2080}, {7, 0xF8CC93D6}, {8, 0x242D2081}, {9, 0xF8CC93D6}}},
        {"single transfers",
         "ldr r0, =0x02000000\nldr r1, =0xAABBCCDD\n"
         "str r1, [r0, #4]!\n"
         "ldrb r2, [r0, #1]\n"
         "ldrh r3, [r0, #2]\n"
         "ldrsb r4, [r0, #3]\n"
         "ldrsh r5, [r0]\n"
         "strb r2, [r0, #-4]\n"
         "strh r1, [r0], #8\n"
         "ldr r6, [r0, #-5]\n",   // kRam + 7: rotated
         {}, {{0, kRam + 12}, {2, 0xCC}, {3, 0xAABB}, {4, 0xFFFFFFAA}, {5, 0xFFFFCCDD}, {6, 0xBBCCDDAA}},
         "nzcv", nullptr, {}, {{kRam, 0xCC}, {kRam + 4, 0xAABBCCDD}}},
        {"block transfers and the stack",
         "ldr sp, =0x02000100\n"
         "mov r0, #1\nmov r1, #2\nmov r2, #3\n"
         "stmfd sp!, {r0-r2, lr}\n"
         "mov r0, #0\nmov r1, #0\nmov r2, #0\n"
         "ldmfd sp!, {r0-r2}\n"
         "ldmia sp, {r3}\n",
         {{14, 0x0800ABCD}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0x0800ABCD}, {13, kRam + 0xFC}},
         "nzcv", nullptr, {}, {{kRam + 0xF0, 1}, {kRam + 0xFC, 0x0800ABCD}}},
        {"swap",
         "ldr r0, =0x02000000\nmov r1, #7\n"
         "swp r2, r1, [r0]\n"
         "swpb r3, r2, [r0]\n",
         {}, {{2, 0x11223344}, {3, 7}}, "nzcv", nullptr, {{kRam, 0x11223344}}, {{kRam, 0x44}}},
        {"call and return, interworking",
         "bl 1f\n"
         "b 2f\n"
         "1: mov r0, #5\n"
         "adr r1, 3f + 1\n"
         "bx r1\n"
         ".thumb\n3: movs r2, #9\nbx lr\n.arm\n"
         "2: add r0, r0, r2\n",
         {}, {{0, 14}, {2, 9}}},
        {"status registers and banking",
         "mrs r0, cpsr\n"
         "bic r1, r0, #0x1F\norr r1, r1, #0x12\n"
         "msr cpsr_c, r1\n"           // IRQ mode
         "ldr sp, =0x03007FA0\n"
         "msr spsr_fsxc, r0\n"
         "mrs r2, spsr\n"
         "msr cpsr_c, r0\n"           // back to System
         "mov r3, sp\n",
         {{13, 0x03007F00}}, {{2, 0x6000001F}, {3, 0x03007F00}}, "nZCv", "nZCv"},
        {"exception return from an interrupt handler",
         "ldr r0, =0x60000010\n"      // SPSR: User mode, Z and C
         "msr spsr_fsxc, r0\n"
         "adr lr, 1f + 4\n"
         "subs pc, lr, #4\n"
         "mov r1, #1\n"
         "1: mov r2, #2\n"
         "mrs r3, cpsr\n",
         {}, {{1, 0}, {2, 2}, {3, 0x60000010}}, "nzcv", "nZCv", {}, {}, kModeIrq},
    };
    // The flag false selects ARM code, true Thumb. The last two rows depend on banked state: sp
    // written in IRQ mode must not disturb the System sp of 0x03007F00, and subs pc, lr, #4 must
    // both jump to label 1 and load CPSR from SPSR. That jump skips mov r1, #1, so r1 stays 0, and
    // r3 reads back 0x60000010.
    test::run_snippet_table(cases, false);
}

// The Thumb rows lean on flags carried from one instruction to the next, because most Thumb ALU
// forms set them. In "adc, sbc, mul", 0 - 1 borrows and clears C, the movs leave C alone, adcs
// gives 3 + 5 + 0 = 8, and sbcs gives 5 - 8 - 1 = -4. An instruction inserted between these must
// not touch C, or the expected values change.
TEST(InterpreterSnippets, ThumbPrograms) {
    // In "loads and stores" the halfword 0xAABB goes to kRam + 2 and the byte 0xBB to kRam + 1, so
    // the little-endian word at kRam becomes 0xAABBBB00, its lowest byte still zero. In "branches,
    // bl and bx" bit 0 of the bx target picks the instruction set: the even address of label 4
    // enters ARM code, and label 5 plus 1 returns to Thumb.
    const std::vector<SnippetCase> cases = {
        {"shifts, add and subtract",
         "movs r0, #1\n"
         "lsls r1, r0, #31\n"
         "lsrs r2, r1, #31\n"
         "asrs r3, r1, #4\n"
         "adds r4, r0, #7\n"
         "subs r5, r4, r0\n"
         "adds r6, r1, r1\n",     // 0 with C and V
         {}, {{1, 0x80000000}, {2, 1}, {3, 0xF8000000}, {4, 8}, {5, 7}, {6, 0}}, "nzcv", "nZCV"},
        {"alu operations",
         "movs r0, #0xF0\nmovs r1, #0x3C\n"
         "adds r2, r0, #0\nands r2, r1\n"
         "adds r3, r0, #0\neors r3, r1\n"
         "adds r4, r0, #0\norrs r4, r1\n"
         "adds r5, r0, #0\nbics r5, r1\n"
         "mvns r6, r0\n"
         "negs r7, r1\n"
         "movs r2, #4\nmov r8, r0\nmov r0, r8\nrors r0, r2\n"
         "cmp r1, #0x3C\n",
         {}, {{2, 4}, {3, 0xCC}, {4, 0xFC}, {5, 0xC0}, {6, 0xFFFFFF0F}, {7, 0xFFFFFFC4}, {0, 0x0F}},
         "nzcv", "nZCv"},
        {"adc, sbc, mul",
         "movs r0, #0\nsubs r0, r0, #1\n"    // 0xFFFFFFFF, no carry
         "movs r1, #3\nmovs r2, #5\n"
         "adcs r1, r2\n"                     // 3 + 5 + 0
         "sbcs r2, r1\n"                     // 5 - 8 - 1 = -4
         "muls r1, r2\n",                    // 8 * -4
         {}, {{0, 0xFFFFFFFF}, {1, 0xFFFFFFE0}, {2, 0xFFFFFFFC}}, "nzcv", "Nzcv"},
        {"loads and stores",
         "ldr r0, =0x02000000\nldr r1, =0x8899AABB\n"
         "str r1, [r0, #4]\n"
         "movs r2, #5\n"
         "ldrb r3, [r0, r2]\n"
         "ldrh r4, [r0, #6]\n"
         "movs r2, #7\n"
         "ldrsb r5, [r0, r2]\n"
         "movs r2, #4\n"
         "ldrsh r6, [r0, r2]\n"
         "strh r1, [r0, #2]\n"
         "strb r1, [r0, #1]\n",
         {}, {{3, 0xAA}, {4, 0x8899}, {5, 0xFFFFFF88}, {6, 0xFFFFAABB}},
         "nzcv", nullptr, {}, {{kRam, 0xAABBBB00}, {kRam + 4, 0x8899AABB}}},
        {"pc and sp relative",
         "ldr r0, 1f\n"
         "add r1, pc, #4\n"
         "ldr r2, =0x02000100\nmov sp, r2\n"
         "sub sp, #8\n"
         "str r0, [sp, #4]\n"
         "ldr r3, [sp, #4]\n"
         "add r4, sp, #8\n"
         "b 2f\n"
         ".align 2\n1: .word 0x13572468\n"
         "2:\n",
         {}, {{0, 0x13572468}, {3, 0x13572468}, {4, kRam + 0x100}, {13, kRam + 0xF8}},
         "nzcv", nullptr, {}, {{kRam + 0xFC, 0x13572468}}},
        {"push, pop and multiple transfers",
         "ldr r0, =0x02000100\nmov sp, r0\n"
         "movs r1, #1\nmovs r2, #2\n"
         "push {r1, r2, lr}\n"
         "movs r1, #0\nmovs r2, #0\n"
         "pop {r1, r2}\n"
         "ldr r3, =0x02000000\n"
         "stmia r3!, {r1, r2}\n"
         "ldr r4, =0x02000000\n"
         "ldmia r4!, {r5, r6}\n",
         {{14, 0x0800ABCD}}, {{1, 1}, {2, 2}, {3, kRam + 8}, {4, kRam + 8}, {5, 1}, {6, 2}, {13, kRam + 0xFC}},
         "nzcv", nullptr, {}, {{kRam + 0xFC, 0x0800ABCD}}},
        {"branches, bl and bx",
         "movs r0, #0\n"
         "1: adds r0, #3\ncmp r0, #9\nblt 1b\n"
         "bl 2f\n"
         "b 3f\n"
         "2: movs r1, #7\nbx lr\n"
         "3: adr r2, 4f\nbx r2\n"
         ".arm\n.align 2\n4: mov r3, #1\nadr r2, 5f + 1\nbx r2\n.thumb\n"
         "5: movs r4, #2\n",
         {}, {{0, 9}, {1, 7}, {3, 1}, {4, 2}}},
        {"hi registers",
         "movs r0, #200\nmov r9, r0\nadd r9, r9\nmov r1, r9\ncmp r9, r1\n",
         {}, {{1, 400}, {9, 400}}, "nzcv", "nZCv"},
    };
    // Run with true, so the programs start in Thumb state. A row that switches to ARM does so
    // through bx and its own .arm directive, and has to come back to Thumb before its text ends,
    // as "branches, bl and bx" does.
    test::run_snippet_table(cases, true);
}

}  // namespace
}  // namespace armv4t
