// The translator's configuration files: the tables it reads, the sections it
// skips, the refusals with their file and line, and a self-heal fragment
// read back as the miss path writes it.
#include <gtest/gtest.h>

#include <string>

#include "src/armv4t/miss/miss_table.h"
#include "src/armv4t/miss/self_heal.h"
#include "tests/support/test_support.h"
#include "tools/korvane_translate/translate_config.h"

namespace korvane::translate {
namespace {

TEST(TranslateConfig, ReadsEveryTableAndSkipsOtherSections) {
    const std::string text =
        "# a game.toml with the translator's tables beside the session's settings\n"
        "[rom]\n"
        "sha1 = \"0123\"   # not ours\n"
        "[[extra_func]]\n"
        "addr = 0x08000100\n"
        "mode = \"thumb\"\n"
        "name = \"IntrMain_iwram\"\n"
        "end = 0x08000120\n"
        "note = \"# a hash inside a string\"\n"
        "\n"
        "[[jump_table]]\n"
        "addr = 0x080002E4\n"
        "stride = 4\n"
        "count = 12\n"
        "format = \"abs32\"\n"
        "entries_mode = \"thumb\"\n"
        "[[jump_table]]\n"
        "addr = 0x1C8\n"
        "stride = 4\n"
        "count = 256\n"
        "entries_mode = \"interworking\"\n"
        "name = \"swi_branch_table\"\n"
        "[[data_range]]\n"
        "start = 0x08001000\n"
        "end = 0x08002000\n"
        "name = \"graphics\"\n"
        "[[code_copy]]\n"
        "dest = 0x03000000\n"
        "source = 0x08003000\n"
        "length = 1_024\n"
        "[[exclude]]\n"
        "addr = 0x08004000\n"
        "reason = \"data that decodes\"\n"
        "[[thumb_relative_table]]\n"
        "addr = 0x08005000\n"
        "entry_size = 2\n"
        "count = 6\n"
        "site = 0x08004FF0\n"
        "[[patched_immediate]]\n"
        "addr = 0x08003010\n"
        "note = \"its immediate is rewritten in the copy\"\n"
        "[[unknown_table]]\n"
        "whatever = 1\n"
        "[game]\n"
        "title = \"x\"\n";
    TranslateConfig c;
    std::string error;
    ASSERT_TRUE(parse_translate_config(text, "game.toml", &c, &error)) << error;
    ASSERT_EQ(c.extra_funcs.size(), 1u);
    EXPECT_EQ(c.extra_funcs[0].addr, 0x08000100u);
    EXPECT_EQ(c.extra_funcs[0].mode, CpuMode::Thumb);
    EXPECT_EQ(c.extra_funcs[0].name, "IntrMain_iwram");
    EXPECT_EQ(c.extra_funcs[0].end, 0x08000120u);
    EXPECT_EQ(c.extra_funcs[0].origin.line, 4u);
    ASSERT_EQ(c.jump_tables.size(), 2u);
    EXPECT_EQ(c.jump_tables[0].addr, 0x080002E4u);
    EXPECT_EQ(c.jump_tables[0].count, 12u);
    EXPECT_EQ(c.jump_tables[0].entries_mode, TableEntriesMode::Thumb);
    EXPECT_EQ(c.jump_tables[0].name, "");
    EXPECT_EQ(c.jump_tables[1].entries_mode, TableEntriesMode::Interworking);
    EXPECT_EQ(c.jump_tables[1].name, "swi_branch_table");
    ASSERT_EQ(c.data_ranges.size(), 1u);
    EXPECT_EQ(c.data_ranges[0].end, 0x08002000u);
    EXPECT_EQ(c.data_ranges[0].name, "graphics");
    ASSERT_EQ(c.code_copies.size(), 1u);
    EXPECT_EQ(c.code_copies[0].length, 1024u);
    ASSERT_EQ(c.excludes.size(), 1u);
    EXPECT_EQ(c.excludes[0].reason, "data that decodes");
    ASSERT_EQ(c.thumb_relative_tables.size(), 1u);
    EXPECT_EQ(c.thumb_relative_tables[0].site, 0x08004FF0u);
    ASSERT_EQ(c.patched_immediates.size(), 1u);
    EXPECT_EQ(c.patched_immediates[0].addr, 0x08003010u);
}

TEST(TranslateConfig, RefusesABadRecordNamingItsFileAndLine) {
    struct Case {
        const char* text;
        const char* message;  // after "bad.toml:"
    } const cases[] = {
        {"[[extra_func]]\naddr = 0x100\n", "1: [[extra_func]] needs mode"},
        {"[[extra_func]]\naddr = 0x100\nmode = \"mips\"\n", "3: mode must be \"arm\" or \"thumb\", not \"mips\""},
        {"[[extra_func]]\naddr = 0x10G\nmode = \"arm\"\n", "2: invalid number for addr: 0x10G"},
        {"[[extra_func]]\naddr = 0x100000000\nmode = \"arm\"\n", "2: invalid number for addr: 0x100000000"},
        {"[[extra_func]]\naddr = 0x102\nmode = \"arm\"\n", "1: [[extra_func]] addr is not aligned for its mode"},
        {"[[extra_func]]\naddr = 0x100\nmode = \"arm\"\nname = \"bad name\"\n",
         "1: [[extra_func]] name must be a C identifier"},
        {"[[extra_func]]\naddr = 0x100\nmode = \"arm\"\nend = 0x100\n", "1: [[extra_func]] end must lie above addr"},
        {"\n\n[[extra_func]]\naddr = 0x100\nmode = \"arm\"\nsize = 4\n", "6: unknown key 'size' in [[extra_func]]"},
        {"[[extra_func]]\naddr = 0x100\naddr = 0x104\n", "3: duplicate key 'addr'"},
        {"[[extra_func]]\naddr\n", "2: expected key = value"},
        {"[[extra_func]]\nname = \"open\n", "2: unterminated string for name"},
        {"[[jump_table]]\naddr = 0x08000100\nstride = 2\ncount = 3\n", "1: [[jump_table]] stride must be 4"},
        {"[[jump_table]]\naddr = 0x08000100\nstride = 4\ncount = 3\nformat = \"rel16\"\n",
         "1: [[jump_table]] format must be \"abs32\""},
        {"[[jump_table]]\naddr = 0x08000100\nstride = 4\ncount = 0\n", "1: [[jump_table]] count must not be 0"},
        {"[[jump_table]]\naddr = 0x08000100\nstride = 4\n", "1: [[jump_table]] needs count"},
        {"[[jump_table]]\naddr = 0x100\nstride = 4\ncount = 3\nentries_mode = \"bx\"\n",
         "1: [[jump_table]] entries_mode must be \"auto\", \"arm\", \"thumb\" or \"interworking\""},
        {"[[jump_table]]\naddr = 0x100\nstride = 4\ncount = 3\nname = \"9lives\"\n", "1: [[jump_table]] name must be a C identifier"},
        {"[[data_range]]\nstart = 0x200\nend = 0x100\n", "1: [[data_range]] end must lie above start"},
        {"[[thumb_relative_table]]\naddr = 1\nentry_size = 4\ncount = 1\nsite = 0\n",
         "1: [[thumb_relative_table]] entry_size must be 1 or 2"},
        {"[[patched_immediate]]\naddr = 0x08003012\n", "1: [[patched_immediate]] addr must be word-aligned"},
        {"[[patched_immediate]]\nnote = \"x\"\n", "1: [[patched_immediate]] needs addr"},
        {"[section\n", "1: malformed section header"},
    };
    for (const Case& k : cases) {
        TranslateConfig c;
        std::string error;
        EXPECT_FALSE(parse_translate_config(k.text, "bad.toml", &c, &error)) << k.text;
        EXPECT_EQ(error, std::string("bad.toml:") + k.message) << k.text;
    }
    TranslateConfig c;
    std::string error;
    EXPECT_FALSE(read_translate_config("/nonexistent/game.toml", &c, &error));
    EXPECT_EQ(error, "/nonexistent/game.toml: cannot read the configuration file");
}

// The fragment the miss path writes, merged as it is, is a configuration the
// translator reads: one extra function per missed address.
TEST(TranslateConfig, AcceptsASelfHealFragmentAsWritten) {
    kvtest::TempDir dir;
    korvane::self_heal_reset();
    // Three close Thumb misses make a jump-table candidate with its comment.
    g_misses[0x08000200] = MissRec{1, 3, 0};
    g_misses[0x08000210] = MissRec{1, 1, 0};
    g_misses[0x08000220] = MissRec{1, 1, 0};
    g_misses[0x00000300] = MissRec{0, 2, 0};
    korvane::self_heal_set_program_identity("TITLE \"quoted\"", "KTST", "00");
    const std::string fragment = dir.file("recomp_master_misses_KTST.toml.frag");
    testing::internal::CaptureStdout();
    korvane::self_heal_write_report(fragment.c_str());
    testing::internal::GetCapturedStdout();
    korvane::self_heal_reset();
    ASSERT_TRUE(kvtest::file_exists(fragment));

    TranslateConfig c;
    std::string error;
    ASSERT_TRUE(read_translate_config(fragment, &c, &error)) << error;
    ASSERT_EQ(c.extra_funcs.size(), 4u);
    EXPECT_EQ(c.extra_funcs[0].addr, 0x00000300u);
    EXPECT_EQ(c.extra_funcs[0].mode, CpuMode::Arm);
    EXPECT_EQ(c.extra_funcs[1].addr, 0x08000200u);
    EXPECT_EQ(c.extra_funcs[1].mode, CpuMode::Thumb);
    EXPECT_EQ(c.extra_funcs[3].addr, 0x08000220u);
    for (const ExtraFunc& e : c.extra_funcs) EXPECT_TRUE(e.name.empty());
    EXPECT_TRUE(c.jump_tables.empty()) << "the fragment proposes tables only in comments";
}

}  // namespace
}  // namespace korvane::translate
