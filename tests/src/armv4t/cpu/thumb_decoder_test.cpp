// The Thumb decoder: every format as its ARM equivalent, the classification
// flags, and the undefined spaces.
#include <gtest/gtest.h>

#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/cpu/instr_describe.h"

namespace armv4t {
namespace {

// Decodes single Thumb halfwords and compares the result with a text of its fields, so a change in
// how a format maps to its ARM equivalent shows up as a text difference. The format tables pass
// rows to one shared check, which also confirms the address, the raw halfword and the Thumb flag.
// A field left at its default does not appear in the text, so a missing rd means r0. Separate
// tests cover the undefined encodings and the agreement between decode and the per-format members.
struct Case {
    u16 half;
    const char* fields;  // describe() of the result
    // Matters mainly to branch rows, whose targets are pc + 4 + offset; rows that test wraparound
    // replace it with 0 or 2.
    u32 pc = 0x08000100;
};

// The expectations are non-fatal, so one bad row does not hide those after it. The trace names the
// format group and the halfword, because the rows share these lines and a failure's location alone
// would not tell them apart.
void expect_cases(const char* what, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const Instr in = ThumbDecoder::decode(c.half, c.pc);
        SCOPED_TRACE(testing::Message() << what << " half=0x" << std::hex << c.half);
        EXPECT_EQ(describe(in), c.fields);
        EXPECT_EQ(in.pc, c.pc);
        EXPECT_EQ(in.raw, c.half);
        EXPECT_TRUE(in.thumb);
    }
}

// Shifts by an immediate become a mov with a shifted register operand. LSR #32 is encoded with an
// amount of 0, and the decoder keeps that 0, so 0x0811 shows shift=1 and no shift_amount. The
// immediate rows carry imm_carry=2 even when the immediate is 0 and goes unprinted, as in 0x1E0A.
TEST(ThumbDecoder, ShiftsAddSubAndImmediates) {
    expect_cases("formats 1-3", {
        {0x0000, "mov set_flags op2.is_reg"},  // LSL r0, r0, #0
        {0x00D1, "mov set_flags rd=1 op2.is_reg op2.rm=2 op2.shift_amount=3"},
        {0x0811, "mov set_flags rd=1 op2.is_reg op2.rm=2 op2.shift=1"},  // LSR #32
        {0x17D1, "mov set_flags rd=1 op2.is_reg op2.rm=2 op2.shift=2 op2.shift_amount=31"},
        {0x1888, "add set_flags rn=1 op2.is_reg op2.rm=2"},
        {0x1A51, "sub set_flags rd=1 rn=2 op2.is_reg op2.rm=1"},
        {0x1DCA, "add set_flags rd=2 rn=1 op2.imm=0x7 op2.imm_carry=2"},
        {0x1E0A, "sub set_flags rd=2 rn=1 op2.imm_carry=2"},
        {0x20FF, "mov set_flags op2.imm=0xff op2.imm_carry=2"},
        {0x2901, "cmp set_flags rd=1 rn=1 op2.imm=0x1 op2.imm_carry=2"},
        {0x3210, "add set_flags rd=2 rn=2 op2.imm=0x10 op2.imm_carry=2"},
        {0x3F80, "sub set_flags rd=7 rn=7 op2.imm=0x80 op2.imm_carry=2"},
    });
}

// Shifts by a register also become mov, but there shift_amount holds the number of the register
// with the count, not the count itself: 0x40CA shifts r2 right by r1, giving rm=2 and
// shift_amount=1. NEG has no ARM opcode of its own and becomes rsb from an immediate 0.
TEST(ThumbDecoder, AluOperations) {
    expect_cases("format 4", {
        {0x4008, "and set_flags op2.is_reg op2.rm=1"},
        {0x4051, "eor set_flags rd=1 rn=1 op2.is_reg op2.rm=2"},
        {0x4088, "mov set_flags op2.is_reg op2.shift_by_reg op2.shift_amount=1"},
        {0x40CA, "mov set_flags rd=2 rn=2 op2.is_reg op2.rm=2 op2.shift=1 op2.shift_by_reg op2.shift_amount=1"},
        {0x410A, "mov set_flags rd=2 rn=2 op2.is_reg op2.rm=2 op2.shift=2 op2.shift_by_reg op2.shift_amount=1"},
        {0x4148, "adc set_flags op2.is_reg op2.rm=1"},
        {0x4188, "sbc set_flags op2.is_reg op2.rm=1"},
        {0x41CA, "mov set_flags rd=2 rn=2 op2.is_reg op2.rm=2 op2.shift=3 op2.shift_by_reg op2.shift_amount=1"},
        {0x4208, "tst set_flags op2.is_reg op2.rm=1"},
        {0x424A, "rsb set_flags rd=2 rn=1 op2.imm_carry=2"},  // NEG r2, r1
        {0x4288, "cmp set_flags op2.is_reg op2.rm=1"},
        {0x42C8, "cmn set_flags op2.is_reg op2.rm=1"},
        {0x4308, "orr set_flags op2.is_reg op2.rm=1"},
        {0x434A, "mul set_flags rd=2 rn=2 rs=1 rm=2"},  // MUL r2, r1
        {0x4388, "bic set_flags op2.is_reg op2.rm=1"},
        {0x43C8, "mvn set_flags op2.is_reg op2.rm=1"},
    });
}

// Bits 7 and 6 extend the two 3-bit register numbers to r8-r15, so 0x44E8 gives rd=8 and rm=13.
// Writing r15 with mov or add sets the branch flags, while cmp with rd=15 writes nothing and sets
// none. Only the bx rows through r14 count as a return; mov pc, lr does not.
TEST(ThumbDecoder, HiRegisterOperationsAndBx) {
    expect_cases("format 5", {
        {0x4770, "bx rm=14 exchange is_branch is_return is_indirect"},
        {0x4718, "bx rm=3 exchange is_branch is_indirect"},
        {0x47F0, "bx rm=14 exchange is_branch is_return is_indirect"},  // bit 7 ignored
        {0x46F7, "mov rd=15 rn=15 op2.is_reg op2.rm=14 is_branch is_indirect writes_pc"},
        {0x45F7, "cmp set_flags rd=15 rn=15 op2.is_reg op2.rm=14"},
        {0x4487, "add rd=15 rn=15 op2.is_reg is_branch is_indirect writes_pc"},
        {0x44E8, "add rd=8 rn=8 op2.is_reg op2.rm=13"},
        {0x4640, "mov op2.is_reg op2.rm=8"},
        {0x4500, "cmp set_flags op2.is_reg"},
    });
}

// Immediate offsets are scaled by the access size: a 5-bit field of 31 gives 0x7c for words, 0x3e
// for halfwords and 0x1f for bytes. The register-offset strb and ldrb set the byte flag but the
// immediate forms do not, so that flag alone cannot tell the access size.
TEST(ThumbDecoder, LoadsAndStores) {
    expect_cases("formats 6-11", {
        {0x4801, "ldr base=15 pre_index add_offset offset_imm=0x4"},
        {0x4FFF, "ldr rd=7 base=15 pre_index add_offset offset_imm=0x3fc"},
        {0x5088, "str base=1 pre_index add_offset offset_is_reg offset_rm=2"},
        {0x5488, "strb base=1 pre_index add_offset byte offset_is_reg offset_rm=2"},
        {0x5888, "ldr base=1 pre_index add_offset offset_is_reg offset_rm=2"},
        {0x5C88, "ldrb base=1 pre_index add_offset byte offset_is_reg offset_rm=2"},
        {0x5288, "strh base=1 pre_index add_offset offset_is_reg offset_rm=2"},
        {0x5A88, "ldrh base=1 pre_index add_offset offset_is_reg offset_rm=2"},
        {0x5688, "ldrsb base=1 pre_index add_offset offset_is_reg offset_rm=2"},
        {0x5E88, "ldrsh base=1 pre_index add_offset offset_is_reg offset_rm=2"},
        {0x6048, "str base=1 pre_index add_offset offset_imm=0x4"},
        {0x6FC8, "ldr base=1 pre_index add_offset offset_imm=0x7c"},
        {0x7048, "strb base=1 pre_index add_offset offset_imm=0x1"},  // byte stays clear
        {0x7FC8, "ldrb base=1 pre_index add_offset offset_imm=0x1f"},
        {0x8048, "strh base=1 pre_index add_offset offset_imm=0x2"},
        {0x8FC8, "ldrh base=1 pre_index add_offset offset_imm=0x3e"},
        {0x9201, "str rd=2 base=13 pre_index add_offset offset_imm=0x4"},
        {0x9FFF, "ldr rd=7 base=13 pre_index add_offset offset_imm=0x3fc"},
    });
}

// Push is a stm that steps down before storing, and pop is a ldm that steps up after loading. The
// extra register bit means r14 for a push (0x4000) and r15 for a pop (0x8000); only the pop that
// loads r15 gets the branch and return flags.
TEST(ThumbDecoder, AddressesStackAndBlocks) {
    expect_cases("formats 12-15", {
        {0xA201, "add rd=2 rn=15 op2.imm=0x4 op2.imm_carry=2"},
        {0xAAFF, "add rd=2 rn=13 op2.imm=0x3fc op2.imm_carry=2"},
        {0xB07F, "add rd=13 rn=13 op2.imm=0x1fc op2.imm_carry=2"},
        {0xB080, "sub rd=13 rn=13 op2.imm_carry=2"},  // sub sp, #0
        {0xB500, "stm block_base=13 block_pre block_writeback reg_list=0x4000"},
        {0xB4F0, "stm block_base=13 block_pre block_writeback reg_list=0xf0"},
        {0xBD00, "ldm block_base=13 block_up block_writeback block_load reg_list=0x8000 "
                 "is_branch is_return is_indirect writes_pc"},
        {0xBCF0, "ldm block_base=13 block_up block_writeback block_load reg_list=0xf0"},
        {0xC30E, "stm block_base=3 block_up block_writeback reg_list=0xe"},
        {0xCF00, "ldm block_base=7 block_up block_writeback block_load"},  // empty list: no flags
    });
}

// Offsets are signed and count halfwords from pc + 4: 0xD17F gives 0x08000100 + 4 + 0x7F * 2 =
// 0x08000202. A long call is two separate instructions. The first adds its signed field times
// 4096, so 0xF7FF yields 0x08000104 - 0x1000 = 0x07FFF104; the second only keeps its field times 2
// in comment, 0xFFC for 0xFFFE, because its final target depends on the link register left by the
// first.
TEST(ThumbDecoder, BranchesAndSwi) {
    expect_cases("formats 16-19", {
        {0xD0FE, "b cond=eq target=0x8000100 is_branch"},
        {0xD17F, "b cond=ne target=0x8000202 is_branch"},
        {0xDE00, "b target=0x8000104 is_branch"},  // condition 14: always taken
        {0xDF05, "swi comment=0x5"},
        {0xDFFF, "swi comment=0xff"},
        {0xE7FE, "b target=0x8000100 is_branch"},
        {0xE400, "b target=0x7fff904 is_branch"},
        {0xF7FF, "bl.hi target=0x7fff104 link is_branch is_call"},
        {0xFFFE, "bl.lo link comment=0xffc is_branch is_call"},
        {0xF000, "bl.hi target=0x8000104 link is_branch is_call"},
        {0xF800, "bl.lo link is_branch is_call"},
        {0xE000, "b target=0x4 is_branch", 0},
        {0xE7FC, "b target=0xfffffffe is_branch", 2},  // 2 + 4 - 8 wraps
        {0xD080, "b cond=eq target=0xffffff04 is_branch", 0},
    });
}

TEST(ThumbDecoder, UndefinedSpaces) {
    // Several of these encodings gained a meaning in later architectures, such as BKPT at 0xBE00
    // and the BLX suffix at 0xE800, but on ARMv4T they must stay undefined.
    for (u16 h : {0xE800, 0xE801, 0xEFFF, 0xB100, 0xB200, 0xB300, 0xB600, 0xB700, 0xB800, 0xBA00, 0xBB00,
                  0xBE00, 0xBF00}) {
        const Instr in = ThumbDecoder::decode(h, 0x08000100);
        EXPECT_EQ(describe(in), "UND undefined") << std::hex << h;
        EXPECT_TRUE(in.thumb);
        EXPECT_EQ(in.raw, h);
        // Ties decode to the undefined member for the whole Instr, so both ways of producing an
        // undefined instruction stay identical.
        EXPECT_EQ(in, ThumbDecoder::undefined(h, 0x08000100));
    }
    // Format 1's member on the format-2 encoding space.
    EXPECT_TRUE(ThumbDecoder::fmt1_shift_imm(0x1800, 0).undefined);
}

// decode gives what the format member chosen by the dispatch gives.
TEST(ThumbDecoder, DecodeEqualsTheSelectedMember) {
    // Pairs a halfword with the static member expected to handle it, one for each of the 19
    // formats plus the undefined case. A new format needs a row here to have its dispatch checked.
    struct Pick {
        u16 half;
        Instr (*member)(u16, u32);
    } picks[] = {
        {0x00D1, &ThumbDecoder::fmt1_shift_imm},     {0x1888, &ThumbDecoder::fmt2_add_sub},
        {0x20FF, &ThumbDecoder::fmt3_alu_imm},       {0x434A, &ThumbDecoder::fmt4_alu_reg},
        {0x4770, &ThumbDecoder::fmt5_hi_reg},        {0x4801, &ThumbDecoder::fmt6_pc_rel_load},
        {0x5888, &ThumbDecoder::fmt7_ldst_reg},      {0x5E88, &ThumbDecoder::fmt8_ldst_sext_reg},
        {0x6FC8, &ThumbDecoder::fmt9_ldst_imm},      {0x8FC8, &ThumbDecoder::fmt10_ldst_halfword_imm},
        {0x9FFF, &ThumbDecoder::fmt11_sp_rel},       {0xAAFF, &ThumbDecoder::fmt12_load_address},
        {0xB080, &ThumbDecoder::fmt13_add_sub_sp},   {0xBD00, &ThumbDecoder::fmt14_pushpop},
        {0xC30E, &ThumbDecoder::fmt15_multi_ldst},   {0xD17F, &ThumbDecoder::fmt16_cond_branch},
        {0xDF05, &ThumbDecoder::fmt17_swi},          {0xE7FE, &ThumbDecoder::fmt18_uncond_branch},
        {0xF7FF, &ThumbDecoder::fmt19_long_branch},  {0xE800, &ThumbDecoder::undefined},
    };
    for (const Pick& p : picks) {
        // Comparing whole Instr values means a halfword sent to the wrong member fails here
        // without any expected text to maintain.
        EXPECT_EQ(ThumbDecoder::decode(p.half, 0x1234), p.member(p.half, 0x1234)) << std::hex << p.half;
    }
}

}  // namespace
}  // namespace armv4t
