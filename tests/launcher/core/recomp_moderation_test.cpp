// The moderation list and moderation.ini: what a hand-edited or hostile file
// loads as, what setting stores and writes, and that a failed write keeps
// the old file.
#include "launcher/core/recomp_moderation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const std::string kModHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

struct ModEntry {
    std::string id, label;
    int level;
    bool operator==(const ModEntry& o) const { return id == o.id && label == o.label && level == o.level; }
};

std::ostream& operator<<(std::ostream& os, const ModEntry& e) {
    return os << "{" << e.id << " = " << e.label << " @" << e.level << "}";
}

std::vector<ModEntry> mod_entries() {
    std::vector<ModEntry> out;
    for (int i = 0; i < recomp_moderation_count(); ++i) {
        char id[RECOMP_MODERATION_ID_SIZE], label[RECOMP_MODERATION_LABEL_SIZE];
        int level = 0;
        EXPECT_TRUE(recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level));
        out.push_back({id, label, level});
    }
    return out;
}

// The list loaded from a moderation.ini holding `text`.
std::vector<ModEntry> mod_load_text(const kvtest::TempDir& dir, const std::string& text) {
    kvtest::write_text(dir.file("moderation.ini"), text);
    recomp_moderation_load(dir.path().c_str());
    return mod_entries();
}

TEST(ModerationList, SectionsGiveLevelsAndTheFirstEntryOfAnIdAnswers) {
    kvtest::TempDir dir;
    const std::vector<ModEntry> loaded = mod_load_text(dir,
                                                       "# comment\n"
                                                       "stray = outside any section\n"
                                                       "[blocked]\n"
                                                       "acct1 = Brindle\r\n"
                                                       "\t acct2   \n"
                                                       "[Ignored]\n"
                                                       "acct1 = Brindle again\n"
                                                       "; also a comment\n"
                                                       "acct3=a=b\n"
                                                       "[friends]\n"
                                                       "acct4 = skipped with its section\n"
                                                       "[IGNORED]\n"
                                                       "acct5 = Lorn");
    const std::vector<ModEntry> expected{{"acct1", "Brindle", 2},
                                         {"acct2", "", 2},
                                         {"acct1", "Brindle again", 1},
                                         {"acct3", "a=b", 1},
                                         {"acct5", "Lorn", 1}};
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(recomp_moderation_level("acct1"), 2);
    EXPECT_TRUE(recomp_moderation_is_blocked("acct1"));
    EXPECT_TRUE(recomp_moderation_is_ignored("acct1"));
    EXPECT_TRUE(recomp_moderation_is_ignored("acct5"));
    EXPECT_FALSE(recomp_moderation_is_blocked("acct5"));
    EXPECT_EQ(recomp_moderation_level("ACCT1"), 0) << "ids are exact";
    EXPECT_EQ(recomp_moderation_level("acct4"), 0);
    EXPECT_EQ(recomp_moderation_level(""), 0);
    EXPECT_EQ(recomp_moderation_level(nullptr), 0);
    EXPECT_FALSE(recomp_moderation_get(5, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_FALSE(recomp_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr));

    // A missing file is an empty list.
    kvtest::TempDir empty;
    recomp_moderation_load(empty.path().c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
}

TEST(ModerationList, BadLinesAreSkippedAndTheRestLoads) {
    const std::string id39(39, 'x'), id40(40, 'y');
    struct Case {
        const char* what;
        std::string line;
    } const cases[] = {
        {"an id of 40 characters", id40 + " = Long"},
        {"a line over 511 characters", "long = " + std::string(505, 'b')},
        {"an empty id", " = Nobody"},
        {"an id with a control character", std::string("ev\x01il = x")},
        {"an id with a NUL", std::string("ev\0il = x", 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const std::vector<ModEntry> loaded =
            mod_load_text(dir, "[ignored]\nfirst = A\n" + c.line + "\n" + id39 + " = B\n");
        EXPECT_EQ(loaded, (std::vector<ModEntry>{{"first", "A", 1}, {id39, "B", 1}}));
    }

    kvtest::TempDir dir;
    // A long line whose 512th character starts "[blocked]": read in pieces of
    // 511 it would move "last" into the blocked section.
    std::vector<ModEntry> loaded =
        mod_load_text(dir, "[ignored]\nfirst = A\n" + std::string(511, 'z') + "[blocked]\nlast = B\n");
    EXPECT_EQ(loaded, (std::vector<ModEntry>{{"first", "A", 1}, {"last", "B", 1}}));

    // A label's control characters become spaces; it is cut to 63.
    loaded = mod_load_text(dir, std::string("[blocked]\nid = a\x01z\x7f") + std::string(80, 'L') + "\n");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].label, "a z " + std::string(59, 'L'));

    // Junk loads as an empty list.
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xff);
    EXPECT_TRUE(mod_load_text(dir, junk).empty());

    // No more than 512 entries.
    std::string many = "[ignored]\n";
    for (int i = 0; i < 520; ++i) many += "id" + std::to_string(i) + "\n";
    loaded = mod_load_text(dir, many);
    ASSERT_EQ(loaded.size(), 512u);
    EXPECT_EQ(loaded.back().id, "id511");
}

TEST(ModerationList, SettingStoresSafeEntriesAndRewritesTheFile) {
    kvtest::TempDir dir;
    recomp_moderation_load(dir.path().c_str());
    recomp_moderation_set("one", "First", 2);
    recomp_moderation_set("two", "Second", 1);
    recomp_moderation_set("three", "Third", 1);
    recomp_moderation_set("two", "", 2);  // an empty label keeps the old one
    recomp_moderation_set("one", nullptr, 0);
    EXPECT_EQ(mod_entries(), (std::vector<ModEntry>{{"three", "Third", 1}, {"two", "Second", 2}}))
        << "the last entry takes the removed one's place";
    EXPECT_EQ(kvtest::read_text(dir.file("moderation.ini")),
              kModHeader + "\n[ignored]\nthree = Third\n\n[blocked]\ntwo = Second\n");
    EXPECT_FALSE(recomp_moderation_save_failed());

    // Ids are cut to 39 characters; one that could add a line, a section or
    // an account is refused; a label's line breaks become spaces.
    const std::string before = kvtest::read_text(dir.file("moderation.ini"));
    for (const char* refused : {"a=b", "[blocked]", "#x", ";x", "a\nb", "tab\there", "", "unknown level"}) {
        SCOPED_TRACE(refused);
        recomp_moderation_set(refused, "x", std::string(refused) == "unknown level" ? 3 : 1);
        EXPECT_EQ(recomp_moderation_count(), 2);
    }
    recomp_moderation_set(nullptr, "x", 1);
    recomp_moderation_set("absent", "x", 0);
    EXPECT_EQ(recomp_moderation_count(), 2);
    EXPECT_EQ(kvtest::read_text(dir.file("moderation.ini")), before);

    recomp_moderation_set(std::string(40, 'k').c_str(), "Long", 1);
    EXPECT_EQ(recomp_moderation_level(std::string(39, 'k').c_str()), 1);
    recomp_moderation_set("peer", "Nice\n[blocked]\nvictim = x", 1);
    recomp_moderation_load(dir.path().c_str());
    EXPECT_EQ(mod_entries(), (std::vector<ModEntry>{{"three", "Third", 1},
                                                    {std::string(39, 'k'), "Long", 1},
                                                    {"peer", "Nice [blocked] victim = x", 1},
                                                    {"two", "Second", 2}}))
        << "read back ignored before blocked";
}

TEST(ModerationList, AFailedWriteKeepsTheOldFileAndTheChange) {
    kvtest::TempDir dir;
    mod_load_text(dir, "[ignored]\nkept = Kept\n");
    const std::string before = kvtest::read_text(dir.file("moderation.ini"));
    // The temporary file's name taken by a folder: the write cannot start.
    const std::string blocker = dir.file("moderation.ini.tmp." + std::to_string(getpid()));
    ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
    recomp_moderation_set("new", "New", 2);
    EXPECT_TRUE(recomp_moderation_save_failed());
    EXPECT_EQ(recomp_moderation_save(), -1);
    EXPECT_EQ(kvtest::read_text(dir.file("moderation.ini")), before);
    EXPECT_EQ(recomp_moderation_level("new"), 2) << "the change holds for this run";

    ASSERT_EQ(rmdir(blocker.c_str()), 0);
    EXPECT_EQ(recomp_moderation_save(), 0);
    EXPECT_FALSE(recomp_moderation_save_failed());
    EXPECT_EQ(kvtest::read_text(dir.file("moderation.ini")),
              kModHeader + "\n[ignored]\nkept = Kept\n\n[blocked]\nnew = New\n");
}

TEST(ModerationList, BlockedIdsJoinIntoWhatFits) {
    kvtest::TempDir dir;
    EXPECT_EQ(mod_load_text(dir, "").size(), 0u);
    char buf[16] = "stale";
    EXPECT_EQ(recomp_moderation_blocked_list(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    mod_load_text(dir, "[blocked]\nab\n[ignored]\nzz\n[blocked]\ncde\n");
    struct Case {
        size_t size;
        const char* text;
    } const cases[] = {{4, "ab"}, {6, "ab"}, {7, "ab;cde"}, {16, "ab;cde"}, {2, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char out[17];
        std::fill(std::begin(out), std::end(out), '#');
        EXPECT_EQ(recomp_moderation_blocked_list(out, c.size), 6);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(out[c.size], '#') << "nothing past the size";
    }
    EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 16), 6);
}

}  // namespace
