// The link-register scan on assembled ARM and Thumb snippets: what writes
// r14, what reads it, what the scan cannot follow, its paths and its budget.
#include <gtest/gtest.h>

#include <string>

#include "src/armv4t/finder/link_register_liveness.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;

// Labelled snippets in one assembled image are put to link_register_dead_at, which should answer
// true when nothing it can follow reads r14 before r14 is overwritten. This helper supplies the
// fixture's bytes, size and base, so a table row needs just an address and an instruction set. The
// first test runs through the snippets. The second calls the function directly, because it varies
// the base, the image pointer and the length. False is the cautious answer, expected for reads,
// for instructions the scan cannot follow and for a spent budget.
bool dead_at(const FinderFixture& x, u32 pc, bool thumb) {
    return link_register_dead_at(x.bytes.data(), x.bytes.size(), x.base, pc, thumb);
}

TEST(LinkRegisterLiveness, Snippets) {
    const FinderFixture& x = finder_fixture("link_liveness");
    struct Case {
        const char* entry;
        bool thumb;
        bool dead;
        // Streamed into the failure message next to the label; it takes no part in the check.
        const char* what;
    };
    // Many rows work in groups. The two MOVNE rows differ in what follows, a call or a read, and
    // so show that a conditional write settles nothing by itself. The last two ARM rows fix the
    // budget at 256 instructions: a call in place 256 still counts, one in place 257 is not
    // reached.
    const Case cases[] = {
        // ARM.
        {"arm_push_lr", false, false, "a push of lr reads it"},
        {"arm_bl", false, true, "an unconditional BL writes it"},
        {"arm_blne", false, false, "a conditional BL may not"},
        {"arm_mov_lr_pc", false, true, "MOV lr, pc under AL"},
        {"arm_movne_then_bl", false, true, "MOVNE lr, r0 lets the scan go on to the call"},
        {"arm_movne_then_read", false, false, "MOVNE lr, r0 is not a write: the later read counts"},
        {"arm_loop", false, true, "the branch back to scanned code, then a call"},
        {"arm_self", false, true, "an endless loop that never touches lr"},
        {"arm_cond_reads", false, false, "the taken way reads lr, whatever the other does"},
        {"arm_cond_both", false, true, "both ways call"},
        {"arm_teq_pc", false, false, "TEQ with rd 15 may switch the bank of lr"},
        {"arm_cmp", false, true, "a plain compare leaves lr alone"},
        {"arm_tst_lr", false, false, "TST of lr"},
        {"arm_cmp_lr_operand", false, false, "lr as the second operand"},
        {"arm_shift_by_lr", false, false, "lr as a shift amount"},
        {"arm_add_lr", false, true, "ADD into lr"},
        {"arm_add_from_lr", false, false, "ADD from lr"},
        {"arm_ldr_lr", false, true, "LDR into lr"},
        {"arm_ldr_through_lr", false, false, "LDR with lr as the base"},
        {"arm_ldrne_lr", false, false, "LDRNE into lr, then a read"},
        {"arm_ldr_offset_lr", false, false, "LDR with lr as the offset"},
        {"arm_str_lr", false, false, "STR of lr"},
        {"arm_ldm_lr", false, true, "LDM into lr"},
        {"arm_ldm_user", false, false, "LDM of the user bank"},
        {"arm_swp_into_lr", false, true, "SWP into lr"},
        {"arm_swp_from_lr", false, false, "SWP from lr"},
        {"arm_mul_lr", false, false, "a multiply naming lr"},
        {"arm_mrs_lr", false, true, "MRS into lr"},
        {"arm_msr", false, false, "MSR may change the mode"},
        {"arm_swi", false, false, "SWI"},
        {"arm_bx", false, false, "an indirect branch"},
        {"arm_undefined", false, false, "an undefined instruction"},
        {"arm_255", false, true, "the call is the 256th instruction"},
        {"arm_256", false, false, "the budget runs out before the 257th"},
        // Thumb.
        {"thumb_push_lr", true, false, "a push of lr"},
        {"thumb_bl", true, true, "a BL pair"},
        {"thumb_bl_first_half", true, true, "the first half alone already writes lr"},
        {"thumb_mov_lr_pc", true, true, "MOV lr, pc"},
        {"thumb_cmp_pc", true, true, "the compare with rd 15 changes no mode"},
        {"thumb_cmp_lr", true, false, "a compare of lr"},
        {"thumb_b_over", true, true, "B over an undefined halfword to a call"},
        {"thumb_cond_reads", true, false, "the taken way reads lr"},
        {"thumb_loop", true, true, "a loop, then a call"},
        {"thumb_swi", true, false, "SWI"},
        {"thumb_pop_pc", true, false, "POP {pc}"},
        {"thumb_bx_lr", true, false, "BX lr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dead_at(x, x.at(c.entry), c.thumb), c.dead) << c.entry << ": " << c.what;
    }
    // Bit 0 of a Thumb address is ignored.
    EXPECT_TRUE(dead_at(x, x.at("thumb_bl") | 1, true));
}

// The same call instruction is placed at different addresses and then at the edges of an image, so
// a change of answer comes from the address or the bounds and not from the code.
TEST(LinkRegisterLiveness, OnlyCodeThatStaysWhereItLies) {
    const FinderFixture& x = finder_fixture("link_liveness");
    // Kept relative to the image so that the call can be found again under another base.
    const u32 offset = x.at("arm_bl") - x.base;
    struct Case {
        u32 base;
        bool dead;
        const char* what;
    };
    const Case cases[] = {
        {0x00000000, true, "BIOS"},
        {0x08000000, true, "cartridge ROM"},
        {0x0C000000, true, "the ROM's last mirror"},
        {0x02000000, false, "EWRAM"},
        {0x03000000, false, "IWRAM"},
        {0x0E000000, false, "save memory"},
    };
    for (const Case& c : cases) {
        // Base and pc move together, so pc minus base stays equal to offset and the same bytes are
        // decoded in each row.
        EXPECT_EQ(link_register_dead_at(x.bytes.data(), x.bytes.size(), c.base, c.base + offset, false), c.dead)
            << c.what;
    }
    EXPECT_FALSE(link_register_dead_at(nullptr, x.bytes.size(), x.base, x.at("arm_bl"), false)) << "no image";
    EXPECT_FALSE(dead_at(x, x.end(), false)) << "past the image";
    const u8* bl = x.bytes.data() + offset;
    const u32 pc = x.at("arm_bl");
    // The image shrinks to the four bytes of the BL, with its base at the BL itself. The scan must
    // accept an instruction that ends exactly at the image's end, while three bytes, as in the
    // next check, are too few.
    EXPECT_TRUE(link_register_dead_at(bl, 4, pc, pc, false)) << "the call alone";
    EXPECT_FALSE(link_register_dead_at(bl, 3, pc, pc, false)) << "the call cut off by the image's end";
    // Here pc lies four bytes below the base, so an unsigned pc minus base wraps to 0xFFFFFFFC.
    // The bounds check has to refuse it rather than index with it.
    EXPECT_FALSE(link_register_dead_at(bl + 4, 4, pc + 4, pc, false)) << "the call below the image";
}

}  // namespace
}  // namespace korvane
