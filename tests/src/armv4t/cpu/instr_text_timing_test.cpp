// Instruction text (mnemonics, conditions, one-line text) and the timing
// rules shared by the interpreter and the code generator.
#include <gtest/gtest.h>

#include <string>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/instr_text.h"
#include "src/armv4t/cpu/instr_timing.h"
#include "src/armv4t/cpu/thumb_decoder.h"

namespace armv4t {
namespace {

TEST(InstrText, OperationNames) {
    const char* expected[] = {
        "UND", "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq",
        "cmp", "cmn", "orr", "mov", "bic", "mvn", "b", "bl", "bx", "blx", "bl.hi",
        "bl.lo", "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldm", "stm",
        "swp", "swpb", "mul", "mla", "umull", "umlal", "smull", "smlal", "swi", "mrs", "msr",
    };
    static_assert(std::size(expected) == kIrOpCount);
    for (u16 v = 0; v < kIrOpCount; ++v) EXPECT_STREQ(ir_op_name(static_cast<IrOp>(v)), expected[v]) << v;
    EXPECT_STREQ(ir_op_name(static_cast<IrOp>(44)), "?");
    EXPECT_STREQ(ir_op_name(static_cast<IrOp>(0xFFFF)), "?");
}

TEST(InstrText, ConditionTexts) {
    const char* expected[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                              "hi", "ls", "ge", "lt", "gt", "le", "",   "nv"};
    for (u8 v = 0; v < 16; ++v) EXPECT_STREQ(cond_text(static_cast<Cond>(v)), expected[v]) << int(v);
    EXPECT_STREQ(cond_text(static_cast<Cond>(16)), "??");
    EXPECT_STREQ(cond_text(static_cast<Cond>(255)), "??");
}

struct TextCase {
    bool thumb;
    u32 word;
    u32 pc;
    const char* text;
};

std::string text_of(const TextCase& c) {
    return format_ir(c.thumb ? ThumbDecoder::decode(static_cast<u16>(c.word), c.pc)
                             : ArmDecoder::decode(c.word, c.pc));
}

TEST(InstrText, FormatIrExamples) {
    const TextCase cases[] = {
        {false, 0xE3A00001, 0x08000120, "08000120 A mov r0,#0x1"},
        {true, 0x00D1, 0x080004A2, "080004a2 T movs r1,r2,lsl #3"},
        {false, 0xE5B10004, 0x08000200, "08000200 A ldr r0,[r1,#0x4]!"},
        {false, 0xE6110002, 0x08000204, "08000204 A ldr r0,[r1],-r2"},
        {false, 0xE8BD8030, 0x080001F0, "080001f0 A ldm r13!,{r4,r5,r15}"},
        {false, 0xE129F000, 0x08000300, "08000300 A msr cpsr_cf,r0"},
        {false, 0x1C000000, 0x08000400, "08000400 A UNDne raw=0x1c000000"},
        {true, 0xE800, 0x08000100, "08000100 T UND raw=0x0000e800"},
        // A zero offset prints nothing, pre- or post-indexed.
        {false, 0xE5910000, 0, "00000000 A ldr r0,[r1]"},
        {false, 0xE4910000, 0, "00000000 A ldr r0,[r1]"},
        {true, 0xF800, 0x08000002, "08000002 T bl.lo 0x00000000"},
        {true, 0xF7FF, 0x08000000, "08000000 T bl.hi 0x07fff004"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c), c.text) << std::hex << c.word;
}

TEST(InstrText, FormatIrOperandForms) {
    const TextCase cases[] = {
        // Data processing, compares, moves, operand-2 shifts.
        {false, 0x10900312, 0x100, "00000100 A addnes r0,r0,r2,lsl r3"},
        {false, 0xE1A00061, 0x100, "00000100 A mov r0,r1,rrx"},
        {false, 0xE1A00021, 0x100, "00000100 A mov r0,r1,lsr #0"},
        {false, 0xE1A00FE1, 0x100, "00000100 A mov r0,r1,ror #31"},
        {false, 0xE1A00771, 0x100, "00000100 A mov r0,r1,ror r7"},
        {false, 0xE1500001, 0x100, "00000100 A cmps r0,r1"},
        {false, 0xE3E004FF, 0x100, "00000100 A mvn r0,#0xff000000"},
        {false, 0xE2E1200F, 0x100, "00000100 A rsc r2,r1,#0xf"},
        {true, 0x424A, 0x100, "00000100 T rsbs r2,r1,#0x0"},
        {true, 0x4088, 0x100, "00000100 T movs r0,r0,lsl r1"},
        {true, 0x46F7, 0x100, "00000100 T mov r15,r14"},
        // Branches.
        {false, 0xEB000010, 0x08000000, "08000000 A bl 0x08000048"},
        {false, 0x0AFFFFFE, 0x08000000, "08000000 A beq 0x08000000"},
        {true, 0xDE00, 0x08000000, "08000000 T b 0x08000004"},
        {false, 0xE12FFF1E, 0x100, "00000100 A bx r14"},
        {true, 0x4718, 0x100, "00000100 T bx r3"},
        // Transfers.
        {false, 0xE5012FFF, 0x100, "00000100 A str r2,[r1,#-0xfff]"},
        {false, 0xE4F32001, 0x100, "00000100 A ldrb r2,[r3],#0x1"},
        {false, 0xE7910122, 0x100, "00000100 A ldr r0,[r1,+r2]"},  // offset shift not shown
        {false, 0xE13100F2, 0x100, "00000100 A ldrsh r0,[r1,-r2]!"},
        {false, 0xE1D1AFBF, 0x100, "00000100 A ldrh r10,[r1,#0xff]"},
        {true, 0x5E88, 0x100, "00000100 T ldrsh r0,[r1,+r2]"},
        {true, 0x9FFF, 0x100, "00000100 T ldr r7,[r13,#0x3fc]"},
        // Blocks.
        {false, 0xE9D58001, 0x100, "00000100 A ldm r5^,{r0,r15}"},
        {false, 0xE8000000, 0x100, "00000100 A stm r0,{}"},
        {true, 0xB500, 0x100, "00000100 T stm r13!,{r14}"},
        {true, 0xBD00, 0x100, "00000100 T ldm r13!,{r15}"},
        // Multiplies, SWI, status registers.
        {false, 0xE0100291, 0x100, "00000100 A muls r0,r1,r2"},
        {false, 0xE0234192, 0x100, "00000100 A mla r3,r2,r1,r4"},
        {true, 0x434A, 0x100, "00000100 T muls r2,r2,r1"},
        {false, 0xEF123456, 0x100, "00000100 A swi #0x123456"},
        {true, 0xDF05, 0x100, "00000100 T swi #0x5"},
        {false, 0xE14F1000, 0x100, "00000100 A mrs r1,spsr"},
        {false, 0xE10F0000, 0x100, "00000100 A mrs r0,cpsr"},
        {false, 0xE368F20F, 0x100, "00000100 A msr spsr_f,#0xf0000000"},
        {false, 0xE12FF000, 0x100, "00000100 A msr cpsr_cxsf,r0"},
        {false, 0xE320F000, 0x100, "00000100 A msr cpsr_,#0x0"},
        // Forms shown by their raw word.
        {false, 0xE1010092, 0x100, "00000100 A swp raw=0xe1010092"},
        {false, 0xE1434092, 0x100, "00000100 A swpb raw=0xe1434092"},
        {false, 0xE0F54392, 0x100, "00000100 A smlals raw=0xe0f54392"},
        {false, 0xE0810392, 0x100, "00000100 A umull raw=0xe0810392"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c), c.text) << std::hex << c.word;
}

TEST(InstrText, FormatIrOfHandBuiltForms) {
    Instr in{};
    in.pc = 0x10;
    in.raw = 0xAB;
    in.cond = Cond::AL;
    EXPECT_EQ(format_ir(in), "00000010 A UND raw=0x000000ab");  // UND without the flag
    in.op = static_cast<IrOp>(50);
    EXPECT_EQ(format_ir(in), "00000010 A ? raw=0x000000ab");
    in.op = IrOp::blx;
    in.rm = 3;
    EXPECT_EQ(format_ir(in), "00000010 A blx r3");
    in.op = IrOp::mov;
    in.op2.is_reg = true;
    in.op2.rm = 1;
    in.op2.shift = 7;
    in.op2.shift_amount = 2;
    EXPECT_EQ(format_ir(in), "00000010 A mov r0,r1,? #2");
    in.cond = static_cast<Cond>(16);
    in.op2 = {};
    EXPECT_EQ(format_ir(in), "00000010 A mov?? r0,#0x0");
}

TEST(InstrTiming, CycleBaseAndFetchKindOfEveryOperation) {
    //                         U  and eor sub rsb add adc sbc rsc tst teq cmp cmn orr mov bic mvn
    const u32 base[kIrOpCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                  // b bl bx blx hi lo ldr str ldrb strb ldrh strh sb sh ldm stm swp swpb
                                  3, 3, 3, 3, 1, 3, 2, 1, 2, 1, 2, 1, 2, 2, 2, 1, 2, 2,
                                  // mul mla umull umlal smull smlal swi mrs msr
                                  1, 1, 1, 1, 1, 1, 3, 1, 1};
    for (u16 v = 0; v < kIrOpCount; ++v) {
        const IrOp op = static_cast<IrOp>(v);
        EXPECT_EQ(instr_cycle_base(op), base[v]) << ir_op_name(op);
        // Only a write to memory ends non-sequential: the fetch after a load,
        // a swap or a multiply follows its internal cycle as a sequential one.
        const bool nonseq = v == 24 || v == 26 || v == 28 || v == 32;
        EXPECT_EQ(next_fetch_nonsequential(op), nonseq) << ir_op_name(op);
    }
    for (u16 v : {44, 100, 0xFFFF}) {
        EXPECT_EQ(instr_cycle_base(static_cast<IrOp>(v)), 1u);
        EXPECT_FALSE(next_fetch_nonsequential(static_cast<IrOp>(v)));
    }
}

TEST(InstrTiming, MultiplierEarlyTermination) {
    struct Case {
        u32 operand;
        bool signed_rule;
        u32 base;
        u32 cycles;
    } cases[] = {
        {0x00000000, false, 0, 1}, {0x000000FF, false, 0, 1}, {0x00000100, false, 0, 2},
        {0x0000FFFF, false, 1, 3}, {0x00010000, false, 1, 4}, {0x00FFFFFF, false, 1, 4},
        {0x01000000, false, 2, 6}, {0xFFFFFFFF, false, 0, 4}, {0xFFFFFF80, false, 0, 4},
        {0xFFFFFF80, true, 0, 1},  {0xFFFFFFFF, true, 0, 1},  {0xFFFF8000, true, 1, 3},
        {0xFF000000, true, 2, 5},  {0x80000000, true, 0, 4},  {0x7FFFFFFF, true, 0, 4},
        {0x000000FF, true, 0, 1},  {0x00FF0000, true, 0, 3},  {0xFF00FFFF, true, 0, 3},
        {0xFEFFFFFF, true, 0, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mul_wait_cycles(c.operand, c.signed_rule, c.base), c.cycles)
            << std::hex << c.operand << " signed=" << c.signed_rule;
    }
}

// The early-termination rule byte by byte: the multiplier stops after byte m
// when the bits above it are all zeros (or, under the signed rule, all ones).
TEST(InstrTiming, MultiplierTimingFollowsTheByteRuleForEveryByteBoundary) {
    const auto by_bytes = [](u32 operand, bool signed_rule) {
        for (u32 m = 1; m < 4; ++m) {
            const u32 top = operand >> (8 * m);
            if (top == 0 || (signed_rule && top == (0xFFFFFFFFu >> (8 * m)))) return m;
        }
        return 4u;
    };
    for (u32 bit = 0; bit < 32; ++bit) {
        for (const u32 low : {0u, 1u, 0x7Fu, 0x80u, 0xFFu}) {
            for (const u32 v : {(1u << bit) | low, (1u << bit) - 1, ~((1u << bit) | low), ~((1u << bit) - 1)}) {
                for (const bool signed_rule : {false, true}) {
                    EXPECT_EQ(mul_wait_cycles(v, signed_rule, 2), 2 + by_bytes(v, signed_rule))
                        << std::hex << v << " signed=" << signed_rule;
                }
            }
        }
    }
}

}  // namespace
}  // namespace armv4t
