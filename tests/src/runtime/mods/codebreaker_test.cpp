#include "src/runtime/mods/codebreaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/src/runtime/mods/guest_ram_fixture.h"

namespace {

using namespace korvane::codebreaker;
using cheat_test::Access;
using cheat_test::GuestRam;
using Lines = std::vector<std::string>;

Access b(u32 address, u16 value) { return {'b', address, value}; }
Access h(u32 address, u16 value) { return {'h', address, value}; }

struct ParseFailure {
    const char* name;
    Lines lines;
    const char* error;
};

TEST(CodeBreakerParse, RefusesWithTheLineAndReason) {
    const ParseFailure cases[] = {
        {"empty list", {}, "1: no codes"},
        {"odd halfword", {"82000001 1234"}, "1: address is outside EWRAM/IWRAM or misaligned"},
        {"halfword past IWRAM", {"83008000 0000"}, "1: address is outside EWRAM/IWRAM or misaligned"},
        {"halfword in ROM", {"08000000 0000", "28000000 0001"}, "2: address is outside EWRAM/IWRAM or misaligned"},
        {"byte past EWRAM", {"32040000 0001"}, "1: address is outside EWRAM/IWRAM"},
        {"only master and hook codes", {"00001234 000A", "1000ABCD 0007", "00000000 0000"}, "3: no code has an effect"},
        {"ends in a conditional", {"82000000 0001", "72000000 0001"}, "2: conditional is not followed by a code"},
        {"conditional then a master code", {"72000000 0001", "00000000 0000"},
         "2: conditional is not followed by a code"},
        {"encrypted", {"92000000 0001"}, "1: encrypted CodeBreaker codes are not supported; use the decrypted codes"},
        {"other button word", {"D0000030 0001", "82000000 0001"},
         "1: only the D0000020 button conditional is supported"},
        {"slide without continuation", {"82000000 0001", "42000000 0001"},
         "2: slide code is missing its continuation line"},
        {"slide continuation unreadable", {"42000000 0001", "0002 0003"}, "2: expected \"XXXXXXXX YYYY\" hex words"},
        {"slide with odd step", {"42000000 0001", "00000002 0003"}, "2: slide address step must be even"},
        {"odd step checked before the address", {"42000001 0001", "00000002 0003"},
         "2: slide address step must be even"},
        {"slide at an odd address", {"42000001 0001", "00000001 0002"},
         "1: address is outside EWRAM/IWRAM or misaligned"},
        {"slide past EWRAM", {"4203FFFC 0001", "00000003 0002"}, "1: slide leaves its EWRAM/IWRAM region"},
        {"slide step wider than the region", {"43000000 0001", "00000002 8000"},
         "1: slide leaves its EWRAM/IWRAM region"},
        {"fill of nothing", {"52000000 0000", "11223344 5566"}, "1: fill list has no halfwords"},
        {"fill at an odd address", {"52000001 0001", "11223344 5566"},
         "1: fill list leaves its EWRAM/IWRAM region or is misaligned"},
        {"fill past IWRAM", {"53007FFE 0002", "11223344 5566"},
         "1: fill list leaves its EWRAM/IWRAM region or is misaligned"},
        {"fill in I/O", {"54000000 0001", "11223344 5566"},
         "1: fill list leaves its EWRAM/IWRAM region or is misaligned"},
        {"fill short of data", {"52000000 0004", "11223344 5566"}, "1: fill list is missing data lines"},
        {"fill data unreadable", {"52000000 0004", "11223344 5566", "7788"},
         "3: expected \"XXXXXXXX YYYY\" hex words"},
        {"carriage return", {"82000000 1234\r"}, "1: expected \"XXXXXXXX YYYY\" hex words"},
        {"blank line", {"82000000 1234", ""}, "2: expected \"XXXXXXXX YYYY\" hex words"},
        {"value of five digits", {"82000000 12345"}, "1: expected \"XXXXXXXX YYYY\" hex words"},
        {"word of seven digits", {"8200000 01234"}, "1: expected \"XXXXXXXX YYYY\" hex words"},
        {"other separator", {"82000000-1234"}, "1: expected \"XXXXXXXX YYYY\" hex words"},
        {"stops at the first bad line", {"92000000 0001", "zz"},
         "1: encrypted CodeBreaker codes are not supported; use the decrypted codes"},
    };
    for (const ParseFailure& c : cases) {
        Program program;
        program.codes.resize(2);  // a failure empties what the program held
        std::string error;
        EXPECT_FALSE(parse(c.lines, &program, &error)) << c.name;
        EXPECT_EQ(error, std::string("CodeBreaker line ") + c.error) << c.name;
        EXPECT_TRUE(program.codes.empty()) << c.name;
        EXPECT_FALSE(parse(c.lines, nullptr, nullptr)) << c.name;
    }
}

struct Cheat {
    const char* name;
    Lines lines;
    std::vector<Access> writes;
};

// Each code kind's writes, in order, against memory holding 0x00F0 at
// 0x02000010, 0xFFF0 at 0x03000020 and zero elsewhere.
TEST(CodeBreakerRun, WritesOfEachCodeKind) {
    const Cheat cases[] = {
        {"write16", {"82000000 1234"}, {h(0x02000000, 0x1234)}},
        {"write16 without the blank", {"820000001234"}, {h(0x02000000, 0x1234)}},
        {"blanks, tabs and lower case", {" \t8203fffe\tabCD  "}, {h(0x0203FFFE, 0xABCD)}},
        {"last IWRAM halfword", {"83007FFE 0001"}, {h(0x03007FFE, 0x0001)}},
        {"write8 at an odd address", {"32000001 12FF"}, {b(0x02000001, 0xFF)}},
        {"write8 at the last IWRAM byte", {"33007FFF 0042"}, {b(0x03007FFF, 0x42)}},
        {"or16", {"22000010 0F01"}, {h(0x02000010, 0x0FF1)}},
        {"and16", {"62000010 0F3C"}, {h(0x02000010, 0x0030)}},
        {"add16 wraps", {"E3000020 0020"}, {h(0x03000020, 0x0010)}},
        {"master and hook codes are passed over", {"00001234 000A", "1000ABCD 0007", "82000000 0001"},
         {h(0x02000000, 0x0001)}},
        {"slide steps value and address", {"43000000 0001", "00020003 0004"},
         {h(0x03000000, 0x0001), h(0x03000004, 0x0003), h(0x03000008, 0x0005)}},
        {"slide value wraps at 16 bits", {"42000000 FFFF", "00020002 0002"},
         {h(0x02000000, 0xFFFF), h(0x02000002, 0x0001)}},
        {"slide ending at the region's last halfword", {"4203FFFC 0001", "00000002 0002"},
         {h(0x0203FFFC, 0x0001), h(0x0203FFFE, 0x0001)}},
        {"slide of count 0 writes nothing", {"42000000 1234", "00050000 0002", "82000000 0001"},
         {h(0x02000000, 0x0001)}},
        {"slide of count 1 with an odd step", {"42000000 1234", "00000001 0003"}, {h(0x02000000, 0x1234)}},
        {"fill of three halfwords", {"52000000 0003", "11223344 5566"},
         {h(0x02000000, 0x2211), h(0x02000002, 0x4433), h(0x02000004, 0x6655)}},
        {"fill ignores the rest of its last line", {"53000000 0004", "11223344 5566", "77889900 AABB",
                                                    "82000000 0001"},
         {h(0x03000000, 0x2211), h(0x03000002, 0x4433), h(0x03000004, 0x6655), h(0x03000006, 0x8877),
          h(0x02000000, 0x0001)}},
    };
    for (const Cheat& c : cases) {
        Program program;
        std::string error;
        ASSERT_TRUE(parse(c.lines, &program, &error)) << c.name << ": " << error;
        GuestRam ram;
        ram.set16(0x02000010, 0x00F0);
        ram.set16(0x03000020, 0xFFF0);
        run(program, ram.memory());
        EXPECT_EQ(ram.writes(), c.writes) << c.name;
        EXPECT_TRUE(ram.stray.empty()) << c.name;
    }
}

TEST(CodeBreakerRun, FillWritesItsBytesInTheOrderOfTheirDigits) {
    Program program;
    ASSERT_TRUE(parse({"52000000 0003", "11223344 5566"}, &program, nullptr));
    GuestRam ram;
    run(program, ram.memory());
    EXPECT_EQ(std::vector<u8>(ram.ewram.begin(), ram.ewram.begin() + 7),
              (std::vector<u8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00}));
}

struct Gate {
    const char* line;  // a conditional on 0x02000000, which holds 0x0005
    bool runs;
};

TEST(CodeBreakerRun, ConditionalGatesTheNextCodeOnly) {
    const Gate cases[] = {
        {"72000000 0005", true},  {"72000000 0006", false},  // if_equal
        {"A2000000 0006", true},  {"A2000000 0005", false},  // if_not_equal
        {"B2000000 0004", true},  {"B2000000 0005", false},  // if_greater, unsigned
        {"C2000000 0006", true},  {"C2000000 0005", false},  // if_less, unsigned
        {"C2000000 8000", true},                              // 0x0005 < 0x8000 unsigned
        {"F2000000 0004", true},  {"F2000000 000A", false},  // if_and_nonzero
    };
    for (const Gate& c : cases) {
        Program program;
        ASSERT_TRUE(parse({c.line, "83000000 0001", "83000002 0002"}, &program, nullptr)) << c.line;
        GuestRam ram;
        ram.set16(0x02000000, 0x0005);
        run(program, ram.memory());
        std::vector<Access> expected;
        if (c.runs) expected.push_back(h(0x03000000, 0x0001));
        expected.push_back(h(0x03000002, 0x0002));
        EXPECT_EQ(ram.writes(), expected) << c.line;
    }
}

TEST(CodeBreakerRun, SkippedConditionalIsNotEvaluated) {
    // The first test fails, so the second conditional is skipped without a
    // read, and the write after it runs although that conditional would fail.
    Program program;
    ASSERT_TRUE(parse({"72000000 0006", "73000000 0007", "82000002 0001"}, &program, nullptr));
    GuestRam ram;
    ram.set16(0x02000000, 0x0005);
    run(program, ram.memory());
    EXPECT_EQ(ram.log, (std::vector<Access>{{'r', 0x02000000, 0x0005}, h(0x02000002, 0x0001)}));
}

TEST(CodeBreakerRun, SkippedSlideWritesNothing) {
    Program program;
    ASSERT_TRUE(parse({"72000000 0001", "43000000 0001", "00010004 0002", "83000100 0009"}, &program, nullptr));
    GuestRam ram;
    run(program, ram.memory());
    EXPECT_EQ(ram.writes(), (std::vector<Access>{h(0x03000100, 0x0009)}));
}

TEST(CodeBreakerRun, ButtonConditionalReadsKeyInput) {
    Program program;
    ASSERT_TRUE(parse({"D0000020 0009", "82000000 0001"}, &program, nullptr));
    ASSERT_EQ(program.codes.front().address, 0x04000130u);
    struct Keys {
        u16 keyinput;
        bool runs;
    };
    // Bits read 0 while pressed; 0x0009 asks for A and Start together.
    for (const Keys k : {Keys{0x03FF, false}, Keys{0x03FE, false}, Keys{0x03F6, true}, Keys{0x0000, true}}) {
        GuestRam ram;
        ram.keyinput = k.keyinput;
        run(program, ram.memory());
        EXPECT_EQ(ram.log.front(), (Access{'r', 0x04000130, k.keyinput}));
        EXPECT_EQ(ram.writes().size(), k.runs ? 1u : 0u) << std::hex << k.keyinput;
    }
}

TEST(CodeBreakerParse, SuccessReplacesTheProgram) {
    Program program;
    ASSERT_TRUE(parse({"82000000 0001", "83000000 0002"}, &program, nullptr));
    ASSERT_TRUE(parse({"32000001 00FF"}, &program, nullptr));
    ASSERT_EQ(program.codes.size(), 1u);
    EXPECT_EQ(program.codes[0].kind, CodeKind::write8);
    EXPECT_EQ(program.codes[0].address, 0x02000001u);
    EXPECT_EQ(program.codes[0].count, 1u);
    EXPECT_TRUE(parse({"82000000 0001"}, nullptr, nullptr));
}

}  // namespace
