// Native RAM templates: the cut at 64 bytes, the masks of live immediates and
// the order of the template index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/korvane_translate/translate_templates.h"

namespace korvane::translate {
namespace {

// Each word is stored low byte first, as ARM code lies in little-endian memory, so word n starts
// at byte 4n: 0xE3A02001 becomes 01 20 A0 E3.
std::vector<u8> arm_code(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (u32 w : words) {
        for (u32 i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(w >> (8 * i)));
    }
    return bytes;
}

// Each instruction has its index as the low byte, so neighbouring halfwords differ: two halves
// give 00 20 01 20, the instructions 0x2000 and 0x2001.
std::vector<u8> thumb_code(u32 halves) {
    std::vector<u8> bytes;
    for (u32 i = 0; i < halves; ++i) {
        bytes.push_back(static_cast<u8>(i));
        bytes.push_back(0x20);  // MOV R0, #i
    }
    return bytes;
}

TEST(RamTemplateCut, CutsAtSixtyFourBytesOnInstructionBoundaries) {
    struct Case {
        std::string what;
        CpuMode mode;
        u32 length;
        std::vector<u32> sizes;
    };
    // Sizes are in bytes, in code order. A remainder too short for one instruction is dropped: 66
    // bytes of ARM leave 2 after the 64-byte piece, and 5 bytes of Thumb leave 1 after two
    // instructions.
    const Case cases[] = {
        {"arm under the limit", CpuMode::Arm, 28, {28}},
        {"arm at the limit", CpuMode::Arm, 64, {64}},
        {"arm over the limit", CpuMode::Arm, 80, {64, 16}},
        {"arm three pieces", CpuMode::Arm, 132, {64, 64, 4}},
        {"thumb over the limit", CpuMode::Thumb, 70, {64, 6}},
        {"arm with a stray tail", CpuMode::Arm, 66, {64}},
        {"thumb with a stray byte", CpuMode::Thumb, 5, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> code(c.length + 4);
        // Multiples of 7 taken modulo 256 do not repeat within 256 bytes, and the buffer holds at
        // most 136, so a piece copied from a wrong offset cannot match.
        for (u32 i = 0; i < code.size(); ++i) code[i] = static_cast<u8>(i * 7);
        const auto templates = cut_ram_templates(code.data(), c.length, 0x08000100, c.mode, {});
        ASSERT_EQ(templates.size(), c.sizes.size());
        // Offset of the current piece; with 132 bytes the sources are 0x08000100, 0x08000140 and
        // 0x08000180.
        u32 at = 0;
        for (std::size_t i = 0; i < templates.size(); ++i) {
            EXPECT_EQ(templates[i].bytes.size(), c.sizes[i]);
            EXPECT_EQ(templates[i].source, 0x08000100 + at);
            EXPECT_EQ(templates[i].mode, c.mode);
            EXPECT_TRUE(std::equal(templates[i].bytes.begin(), templates[i].bytes.end(), code.begin() + at));
            EXPECT_TRUE(templates[i].mask.empty());
            at += c.sizes[i];
        }
    }
}

TEST(RamTemplateCut, MasksOnlyPatchedImmediatesOfTheAllowedShapes) {
    struct Case {
        std::string what;
        u32 word;
        bool masked;
    };
    const Case cases[] = {
        {"mov immediate", 0xE3A02001, true},       // MOV R2, #1
        {"add immediate", 0xE2811003, true},       // ADD R1, R1, #3
        {"rotated immediate", 0xE3833C01, false},  // ORR R3, R3, #0x100: not MOV or ADD
        {"movs", 0xE3B02001, false},               // sets flags
        {"conditional mov", 0x03A02001, false},    // MOVEQ
        {"add from pc", 0xE28F3008, false},        // ADD R3, PC, #8
        {"mov to pc", 0xE3A0F000, false},          // MOV PC, #0
        {"add register", 0xE0811002, false},       // no immediate
        {"load", 0xE59FC004, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The patched word sits second, beside an unpatched MOV immediate.
        const std::vector<u8> code = arm_code({0xE3A00005, c.word, 0xE12FFF1E});
        // Patched places are given as image addresses, not offsets: 0x08000204 is the source plus
        // 4, the second word. The MOV at +0 has a maskable shape too but is not in the set, so its
        // mask bytes stay 0xFF.
        const auto templates = cut_ram_templates(code.data(), 12, 0x08000200, CpuMode::Arm, {0x08000204});
        ASSERT_EQ(templates.size(), 1u);
        const RamTemplate& t = templates[0];
        if (!c.masked) {
            EXPECT_TRUE(t.mask.empty());
            EXPECT_TRUE(t.live_offsets.empty());
            continue;
        }
        EXPECT_EQ(t.live_offsets, std::set<u32>{4});
        // The mask clears the 12 low bits, rotation and immediate, of the word at +4. 0xFFFFF000
        // stored low byte first is 00 F0 FF FF, which keeps the destination register in the high
        // half of the second byte.
        const std::vector<u8> mask = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(t.mask, mask);
    }
}

TEST(RamTemplateCut, PatchedInstructionInALaterPieceMasksThatPieceAlone) {
    std::vector<u32> words(20, 0xE1A00000);  // NOP
    // Word 17 lies at 17 * 4 = 68, past the cut at 64, so its live offset is 68 - 64 = 4, counted
    // from the start of its own piece.
    words[17] = 0xE2811003;                  // ADD R1, R1, #3 at +68
    const std::vector<u8> code = arm_code(words);
    const auto templates = cut_ram_templates(code.data(), 80, 0x08000000, CpuMode::Arm, {0x08000044});
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_TRUE(templates[0].mask.empty());
    EXPECT_EQ(templates[1].live_offsets, std::set<u32>{4});
}

TEST(RamTemplateIndex, SortsByKeyThenLongestThenRecordThenOffset) {
    // Template 0 is the tail of template 1's code, so both index the same
    // STR and BX; template 2 is Thumb.
    const std::vector<u8> sum = arm_code({0xE0813002, 0xE0233081, 0xE5803000, 0xE12FFF1E});
    const std::vector<u8> tail(sum.begin() + 8, sum.end());
    const std::vector<u8> mix = thumb_code(2);
    std::vector<RamTemplate> templates;
    templates.push_back(cut_ram_templates(tail.data(), 8, 0x08000108, CpuMode::Arm, {})[0]);
    templates.push_back(cut_ram_templates(sum.data(), 16, 0x08000100, CpuMode::Arm, {})[0]);
    templates.push_back(cut_ram_templates(mix.data(), 4, 0x08000180, CpuMode::Thumb, {})[0]);
    const auto rows = ram_template_index(templates);
    // One row per instruction: 2 + 4 + 2.
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].key, rows[i].key);
    // The shared STR: the longer template's row first.
    const u64 str = ram_index_key(0xE5803000, false, false);
    std::vector<std::pair<u32, u32>> str_rows;
    for (const RamIndexRow& r : rows) {
        if (r.key == str) str_rows.push_back({r.template_index, r.offset});
    }
    EXPECT_EQ(str_rows, (std::vector<std::pair<u32, u32>>{{1, 8}, {0, 0}}));
    // The lowest bit of a key marks Thumb: 0x2000 * 2 + 1 = 0x4001, so an ARM and a Thumb
    // instruction cannot share a key.
    EXPECT_EQ(ram_index_key(0x2000, true, false), 0x4001u);
}

TEST(RamTemplateIndex, LiveImmediateKeyIgnoresTheImmediate) {
    const std::vector<u8> code = arm_code({0xE3A02001, 0xE12FFF1E});
    const auto templates = cut_ram_templates(code.data(), 8, 0x08000000, CpuMode::Arm, {0x08000000});
    const auto rows = ram_template_index(templates);
    ASSERT_EQ(rows.size(), 2u);
    // BX LR's key sorts below the MOV's.
    EXPECT_EQ(rows[1].key, static_cast<u64>(0xE3A02000) * 2);
    EXPECT_EQ(rows[1].offset, 0u);
    // The low 12 bits are dropped before doubling, so immediates 0x01 and 0xFF both give
    // 0x1C7404000. That needs 33 bits, hence the u64 key.
    EXPECT_EQ(ram_index_key(0xE3A020FF, false, true), rows[1].key);
}

}  // namespace
}  // namespace korvane::translate
