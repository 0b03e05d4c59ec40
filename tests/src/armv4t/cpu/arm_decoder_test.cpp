// The ARM decoder: each instruction class, its fields and classification
// flags, and the encodings that sit on the borders between classes.
#include <gtest/gtest.h>

#include "src/armv4t/cpu/arm_decoder.h"
#include "tests/src/armv4t/cpu/instr_describe.h"

namespace armv4t {
namespace {

struct Case {
    u32 word;
    const char* fields;  // describe() of the result
    u32 pc = 0x08000000;
};

void expect_cases(const char* what, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const Instr in = ArmDecoder::decode(c.word, c.pc);
        SCOPED_TRACE(testing::Message() << what << " word=0x" << std::hex << c.word);
        EXPECT_EQ(describe(in), c.fields);
        EXPECT_EQ(in.pc, c.pc);
        EXPECT_EQ(in.raw, c.word);
        EXPECT_FALSE(in.thumb);
        EXPECT_EQ(static_cast<u32>(in.cond), c.word >> 28);
    }
}

TEST(ArmDecoder, BranchAndExchange) {
    expect_cases("bx", {
        {0xE12FFF1E, "bx rm=14 exchange is_branch is_return is_indirect"},
        {0xE12FFF13, "bx rm=3 exchange is_branch is_indirect"},
        // Tested before every other class, whatever the condition.
        {0x012FFF10, "bx cond=eq exchange is_branch is_indirect"},
        {0xF12FFF1F, "bx cond=nv rm=15 exchange is_branch is_indirect"},
        // One bit off the BX pattern: an MSR with a register operand.
        {0xE12FFF20, "msr op2.is_reg psr_mask=15"},
    });
}

TEST(ArmDecoder, Branches) {
    expect_cases("b/bl", {
        {0xEA000000, "b target=0x8000008 is_branch"},
        {0xEB000010, "bl target=0x8000048 link is_branch is_call"},
        {0x1AFFFFFE, "b cond=ne target=0x8000000 is_branch"},
        {0xEBFFFFFF, "bl target=0x8000004 link is_branch is_call"},
        // Targets wrap at 32 bits.
        {0xEAFFFFFA, "b target=0xfffffff0 is_branch", 0},
        {0xEA000000, "b is_branch", 0xFFFFFFF8},
        {0xEA7FFFFF, "b target=0x2000004 is_branch", 0},
        {0xEA800000, "b target=0xfe000008 is_branch", 0},
    });
}

TEST(ArmDecoder, SoftwareInterrupt) {
    expect_cases("swi", {
        {0xEF000000, "swi"},
        {0xFF000000, "swi cond=nv"},
        {0xEF123456, "swi comment=0x123456"},
        {0x0FFFFFFF, "swi cond=eq comment=0xffffff"},
    });
}

TEST(ArmDecoder, BlockTransfer) {
    expect_cases("ldm/stm", {
        {0xE8BD8000, "ldm block_base=13 block_up block_writeback block_load reg_list=0x8000 "
                     "is_branch is_return is_indirect writes_pc"},
        // An empty list transfers r15 alone.
        {0xE8900000, "ldm block_up block_load is_branch is_return is_indirect writes_pc"},
        {0xE8BD0030, "ldm block_base=13 block_up block_writeback block_load reg_list=0x30"},
        {0xE9D58001, "ldm block_base=5 block_pre block_up block_user block_load reg_list=0x8001 "
                     "is_branch is_return is_indirect writes_pc"},
        // Stores never return, not even with r15 or an empty list.
        {0xE92D4000, "stm block_base=13 block_pre block_writeback reg_list=0x4000"},
        {0xE8008000, "stm reg_list=0x8000"},
        {0xE8000000, "stm"},
        {0xE8400003, "stm block_user reg_list=0x3"},
    });
}

TEST(ArmDecoder, SingleDataTransfer) {
    expect_cases("ldr/str", {
        {0xE5B10004, "ldr base=1 pre_index add_offset writeback offset_imm=0x4"},
        {0xE6110002, "ldr base=1 writeback offset_is_reg offset_rm=2"},
        {0xE5910000, "ldr base=1 pre_index add_offset"},
        {0xE4910000, "ldr base=1 add_offset writeback"},
        {0xE5012FFF, "str rd=2 base=1 pre_index offset_imm=0xfff"},
        {0xE5C32001, "strb rd=2 base=3 pre_index add_offset byte offset_imm=0x1"},
        {0xE4F32001, "ldrb rd=2 base=3 add_offset writeback byte offset_imm=0x1"},
        {0xE7910122, "ldr base=1 pre_index add_offset offset_is_reg offset_rm=2 offset_shift=1 "
                     "offset_shift_amount=2"},
        {0xE7910FC2, "ldr base=1 pre_index add_offset offset_is_reg offset_rm=2 offset_shift=2 "
                     "offset_shift_amount=31"},
        // ROR #0 is RRX.
        {0xE7D10062, "ldrb base=1 pre_index add_offset byte offset_is_reg offset_rm=2 offset_shift=4"},
        {0xE79100E2, "ldr base=1 pre_index add_offset offset_is_reg offset_rm=2 offset_shift=3 "
                     "offset_shift_amount=1"},
        // Loads into r15 are indirect branches; stores are not.
        {0xE59FF000, "ldr rd=15 base=15 pre_index add_offset is_branch is_indirect writes_pc"},
        {0xE5D1F000, "ldrb rd=15 base=1 pre_index add_offset byte is_branch is_indirect writes_pc"},
        {0xE581F000, "str rd=15 base=1 pre_index add_offset"},
        // Register offset with bit 4 set: undefined.
        {0xE7900010, "UND undefined"},
        {0x17F000F0, "UND cond=ne undefined"},
    });
}

TEST(ArmDecoder, HalfwordTransfer) {
    expect_cases("ldrh/strh/ldrsb/ldrsh", {
        {0xE1D100B4, "ldrh base=1 pre_index add_offset offset_imm=0x4"},
        {0xE1C100B4, "strh base=1 pre_index add_offset offset_imm=0x4"},
        {0xE1D1AFBF, "ldrh rd=10 base=1 pre_index add_offset offset_imm=0xff"},
        {0xE19100D2, "ldrsb base=1 pre_index add_offset offset_is_reg offset_rm=2"},
        {0xE13100F2, "ldrsh base=1 pre_index writeback offset_is_reg offset_rm=2"},
        {0xE0D100D1, "ldrsb base=1 add_offset writeback offset_imm=0x1"},
        // No classification flag, even for r15.
        {0xE0D1F0F2, "ldrsh rd=15 base=1 add_offset writeback offset_imm=0x2"},
        {0xE1D1F0B0, "ldrh rd=15 base=1 pre_index add_offset"},
        // Stores with SH 2 or 3, and SH 0, do not exist.
        {0xE00000D0, "UND undefined"},
        {0xE1C100F0, "UND undefined"},
        {0xE1D10090, "UND undefined"},
        {0xE1110092, "UND undefined"},
    });
}

TEST(ArmDecoder, MultiplyAndSwap) {
    expect_cases("mul/mla/long/swp", {
        {0xE0000291, "mul rs=2 rm=1"},
        {0xE0100291, "mul set_flags rs=2 rm=1"},
        {0xE0234192, "mla rd=3 rn=4 rs=1 rm=2"},
        {0xE0400291, "mul rs=2 rm=1"},  // bit 22 is not looked at
        {0xE0810392, "umull rd=1 rs=3 rm=2"},
        {0xE0A10392, "umlal rd=1 rs=3 rm=2"},
        {0xE0C10392, "smull rd=1 rs=3 rm=2"},
        {0xE0F54392, "smlal set_flags rd=5 rn=4 rs=3 rm=2"},
        {0xE1010092, "swp rn=1 rm=2"},
        {0xE1434092, "swpb rd=4 rn=3 rm=2"},
    });
}

TEST(ArmDecoder, PsrTransfer) {
    expect_cases("mrs/msr", {
        {0xE10F0000, "mrs"},
        {0xE14F1000, "mrs rd=1 use_spsr"},
        {0xE3000000, "mrs"},  // opcode 8 without S, immediate form
        {0xE129F000, "msr op2.is_reg psr_mask=9"},
        {0xE169F001, "msr op2.is_reg op2.rm=1 psr_mask=9 use_spsr"},
        {0xE128F0A1, "msr op2.is_reg op2.rm=1 psr_mask=8"},  // no shift is taken
        {0xE328F20F, "msr op2.imm=0xf0000000 op2.imm_carry=1 psr_mask=8"},
        {0xE321F013, "msr op2.imm=0x13 op2.imm_carry=2 psr_mask=1"},
        // With S set these are the compares.
        {0xE1100000, "tst set_flags op2.is_reg"},
        {0xE1500001, "cmp set_flags op2.is_reg op2.rm=1"},
    });
}

TEST(ArmDecoder, DataProcessing) {
    expect_cases("alu", {
        {0xE3A00001, "mov op2.imm=0x1 op2.imm_carry=2"},
        {0xE3A004FF, "mov op2.imm=0xff000000 op2.imm_carry=1"},
        {0xE3A00C01, "mov op2.imm=0x100"},
        {0xE3A00102, "mov op2.imm=0x80000000 op2.imm_carry=1"},
        {0xE3E00000, "mvn op2.imm_carry=2"},
        {0xE0021003, "and rd=1 rn=2 op2.is_reg op2.rm=3"},
        {0xE0900312, "add set_flags op2.is_reg op2.rm=2 op2.shift_by_reg op2.shift_amount=3"},
        {0xE1A00061, "mov op2.is_reg op2.rm=1 op2.shift=4"},  // ROR #0 is RRX
        {0xE1A00021, "mov op2.is_reg op2.rm=1 op2.shift=1"},  // LSR #0 means 32
        {0xE1A00041, "mov op2.is_reg op2.rm=1 op2.shift=2"},  // ASR #0 means 32
        {0xE1A00FE1, "mov op2.is_reg op2.rm=1 op2.shift=3 op2.shift_amount=31"},
        {0xE1A00771, "mov op2.is_reg op2.rm=1 op2.shift=3 op2.shift_by_reg op2.shift_amount=7"},
        {0xE2E1200F, "rsc rd=2 rn=1 op2.imm=0xf op2.imm_carry=2"},
        {0xE1D12003, "bic set_flags rd=2 rn=1 op2.is_reg op2.rm=3"},
        {0xE1300001, "teq set_flags op2.is_reg op2.rm=1"},
        // Writes to r15.
        {0xE1A0F00E, "mov rd=15 op2.is_reg op2.rm=14 is_branch is_indirect writes_pc"},
        {0xE1B0F00E, "mov set_flags rd=15 op2.is_reg op2.rm=14 is_branch is_indirect writes_pc"},
        {0xE28FF004, "add rd=15 rn=15 op2.imm=0x4 op2.imm_carry=2 is_branch is_indirect writes_pc"},
        // Compares never write rd, even when it is 15.
        {0xE15FF000, "cmp set_flags rd=15 rn=15 op2.is_reg"},
        {0xE37FF001, "cmn set_flags rd=15 rn=15 op2.imm=0x1 op2.imm_carry=2"},
    });
}

TEST(ArmDecoder, UndefinedSpaces) {
    expect_cases("undefined", {
        {0xEC000000, "UND undefined"},
        {0xED9F0000, "UND undefined"},
        {0xEE000000, "UND undefined"},
        {0xE6000010, "UND undefined"},
        {0x1C000000, "UND cond=ne undefined"},
    });
}

// decode gives what the class member chosen by the dispatch gives.
TEST(ArmDecoder, DecodeEqualsTheSelectedMember) {
    struct Pick {
        u32 word;
        Instr (*member)(u32, u32);
    } picks[] = {
        {0xE12FFF1E, &ArmDecoder::decode_branch_exchange},
        {0xEB000010, &ArmDecoder::decode_branch},
        {0xEF000001, &ArmDecoder::decode_software_interrupt},
        {0xE8BD8000, &ArmDecoder::decode_block_data_transfer},
        {0xE5B10004, &ArmDecoder::decode_single_data_transfer},
        {0xE1D100B4, &ArmDecoder::decode_halfword_transfer},
        {0xE1010092, &ArmDecoder::decode_swap},
        {0xE0234192, &ArmDecoder::decode_multiply},
        {0xE0F54392, &ArmDecoder::decode_multiply_long},
        {0xE129F000, &ArmDecoder::decode_psr_transfer},
        {0xE0900312, &ArmDecoder::decode_data_processing},
        {0xEC000000, &ArmDecoder::decode_undefined},
    };
    for (const Pick& p : picks) {
        EXPECT_EQ(ArmDecoder::decode(p.word, 0x1234), p.member(p.word, 0x1234)) << std::hex << p.word;
    }
    EXPECT_EQ(ArmDecoder::decode_op2(0xE3A004FF), ArmDecoder::decode(0xE3A004FF, 0).op2);
}

}  // namespace
}  // namespace armv4t
