// Self-heal outputs: clustering, the TOML fragment, the JSON document, the
// exit report and the atomic writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/armv4t/miss/self_heal.h"
#include "src/platform/process.h"
#include "tests/support/test_support.h"

namespace {

using korvane::SelfHealMiss;

class SelfHealTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::self_heal_reset();
        korvane::self_heal_set_program_identity(nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        korvane::self_heal_set_persist_paths(nullptr, nullptr);
        korvane::self_heal_set_program_identity(nullptr, nullptr, nullptr);
        korvane::self_heal_reset();
    }
    static void miss(u32 pc, u8 thumb, u64 count) { g_misses[pc] = MissRec{thumb, count, 0}; }

    kvtest::TempDir dir_;
};

struct ClusterRun {
    u64 first, end;
    bool flagged;
    bool operator==(const ClusterRun&) const = default;
};

std::vector<ClusterRun> runs_of(const std::vector<SelfHealMiss>& misses) {
    std::vector<ClusterRun> out;
    for (const auto& c : korvane::self_heal_cluster_misses(misses, 128, 3)) {
        out.push_back({c.first, c.end, c.jump_table_candidate});
    }
    return out;
}

TEST(SelfHealClusterTest, RunsFollowGapModeAndMinimum) {
    const u32 a = 0x08001000;
    struct Case {
        const char* name;
        std::vector<SelfHealMiss> misses;
        std::vector<ClusterRun> runs;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"gaps 64 and 128 flag a run of three",
         {{a, 1, 1}, {a + 64, 1, 1}, {a + 192, 1, 1}},
         {{0, 3, true}}},
        {"gap 128 extends, gap 132 starts a new run",
         {{a, 1, 1}, {a + 64, 1, 1}, {a + 192, 1, 1}, {a + 320, 1, 1}, {a + 452, 1, 1}},
         {{0, 4, true}, {4, 5, false}}},
        {"other mode 4 bytes on", {{a, 1, 1}, {a + 4, 0, 1}}, {{0, 1, false}, {1, 2, false}}},
        {"two are never flagged", {{a, 0, 1}, {a + 4, 0, 1}}, {{0, 2, false}}},
        {"the mode of the run's first miss decides",
         {{a, 0, 1}, {a + 4, 0, 1}, {a + 8, 1, 1}, {a + 12, 0, 1}},
         {{0, 2, false}, {2, 3, false}, {3, 4, false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(runs_of(c.misses), c.runs) << c.name;
}

TEST_F(SelfHealTest, FragmentProposesEveryMissAndFlagsJumpTableRuns) {
    miss(0x08000100, 1, 2);
    miss(0x08000140, 1, 1);
    miss(0x08000180, 1, 1);
    miss(0x09000000, 0, 5);
    korvane::self_heal_set_program_identity("BRINDLE", "\nBSVE", "");
    const std::string path = dir_.file("f.toml.frag");
    testing::internal::CaptureStdout();
    korvane::self_heal_write_report(path.c_str());
    testing::internal::GetCapturedStdout();
    const std::string text = kvtest::read_text(path);

    EXPECT_EQ(text.rfind("# recomp_master_misses.toml.frag \u2014 AUTO-GENERATED proposal.\n", 0), 0u);
    EXPECT_NE(text.find("# game's game.toml.\n#\n# game:  BRINDLE\n# code:  BSVE\n# sha1:  (unknown)\n\n"
                        "# \u2500\u2500 JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x08000100, 0x08000180] "
                        "\u2500\u2500\n"),
              std::string::npos);
    EXPECT_NE(text.find("PREFER one sized [[jump_table]] over the 3\n"), std::string::npos);
    EXPECT_NE(text.find("[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\nnote = \"proposed from self-heal "
                        "miss-log; bridged x2; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])\"\n\n"),
              std::string::npos);
    const std::string last =
        "[[extra_func]]\naddr = 0x09000000\nmode = \"arm\"\nnote = \"proposed from self-heal miss-log; "
        "bridged x5\"\n\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST_F(SelfHealTest, JsonDocumentListsCountersAndMissesInAddressOrder) {
    miss(0x08000200, 0, 3);
    miss(0x000001A0, 0, 1);
    g_interp_insns = 77;
    korvane::self_heal_set_program_identity("BRINDLE", "BSVE", "ab12");
    EXPECT_EQ(korvane::self_heal_misses_json(),
              "{\"ok\":true,\"program\":\"BRINDLE\",\"code\":\"BSVE\",\"sha1\":\"ab12\",\"coverage\":\"NOT_STATIC\","
              "\"enabled\":false,\"distinct_misses\":2,\"interpreted_insns\":77,\"healed_native\":0,"
              "\"native_calls\":0,\"inflight\":0,\"failed\":0,\"jump_table_candidate_regions\":0,\"misses\":["
              "{\"pc\":\"0x000001A0\",\"mode\":\"arm\",\"bridged\":1,\"healed\":false,\"native_calls\":0,"
              "\"jump_table_candidate\":false},"
              "{\"pc\":\"0x08000200\",\"mode\":\"arm\",\"bridged\":3,\"healed\":false,\"native_calls\":0,"
              "\"jump_table_candidate\":false}]}");
}

TEST_F(SelfHealTest, OutsideTextIsEscapedInJsonAndKeptOnOneCommentLine) {
    korvane::self_heal_set_program_identity("A\"B\\C\nD\x01", "\xFFZ", "caf\xC3\xA9");
    const std::string json = korvane::self_heal_misses_json();
    EXPECT_NE(json.find("\"program\":\"A\\\"B\\\\C\\nD\\u0001\",\"code\":\"\\u00ffZ\",\"sha1\":\"caf\xC3\xA9\""),
              std::string::npos)
        << json;

    const std::string frag = dir_.file("x.frag");
    const std::string cov = dir_.file("x.json");
    korvane::self_heal_set_persist_paths(frag.c_str(), cov.c_str());
    EXPECT_NE(kvtest::read_text(frag).find("\n# game:  A\"B\\CD\x01\n# code:  \xFFZ\n"), std::string::npos);
}

TEST_F(SelfHealTest, PersistWritesBothFilesWithThePhase) {
    const std::string frag = dir_.file("m.toml.frag");
    const std::string cov = dir_.file("c.json");
    korvane::self_heal_set_persist_paths(frag.c_str(), cov.c_str());
    const std::string empty_json = kvtest::read_text(cov);
    EXPECT_TRUE(empty_json.ends_with("\"phase\":\"running\",\"misses\":[]}\n")) << empty_json;
    EXPECT_NE(empty_json.find("\"program\":\"\""), std::string::npos);
    EXPECT_NE(kvtest::read_text(frag).find("# game:  (unknown)\n"), std::string::npos);
    EXPECT_EQ(korvane::self_heal_misses_json().find("phase"), std::string::npos);

    miss(0x03000000, 0, 1);
    korvane::self_heal_persist("abort");
    EXPECT_NE(kvtest::read_text(cov).find("\"coverage\":\"NOT_STATIC\""), std::string::npos);
    EXPECT_NE(kvtest::read_text(cov).find("\"phase\":\"abort\",\"misses\":[{\"pc\":\"0x03000000\""), std::string::npos);

    EXPECT_TRUE(korvane::self_heal_write_coverage_json(cov.c_str()));
    EXPECT_NE(kvtest::read_text(cov).find("\"phase\":\"exit\""), std::string::npos);
    EXPECT_FALSE(korvane::self_heal_write_coverage_json(nullptr));

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 2u) << "no temporary file is left behind";
}

TEST_F(SelfHealTest, ReportSaysFullyStaticOnlyWhenNothingRanInTheInterpreter) {
    testing::internal::CaptureStdout();
    korvane::self_heal_write_report(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");

    g_interp_insns = 12;
    testing::internal::CaptureStdout();
    korvane::self_heal_write_report(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "self_heal_coverage=NOT_STATIC dispatch_misses=0 interpreted_insns=12 healed_native=0 native_calls=0 "
              "inflight=0 failed=0\n");
}

TEST_F(SelfHealTest, ReportListsEveryMissAndWritesTheFragment) {
    for (const u32 pc : {0x08000100u, 0x08000110u, 0x08000120u}) miss(pc, 1, 1);
    miss(0x02000000, 0, 4);
    const std::string frag = dir_.file("r.frag");
    testing::internal::CaptureStdout();
    korvane::self_heal_write_report(frag.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "self_heal_coverage=NOT_STATIC dispatch_misses=4 interpreted_insns=0 healed_native=0 native_calls=0 "
              "inflight=0 failed=0\n"
              "  (the interpreter bridged 4 distinct PC(s) this session; see " +
                  frag +
                  " for [[extra_func]] / [[jump_table]] proposals \u2014 human-review + merge, never auto-merged)\n"
                  "  1 jump-table candidate region(s) flagged \u2014 prefer a sized [[jump_table]] over the per-PC "
                  "[[extra_func]] runs.\n"
                  "    bridged 0x02000000 (arm) x4\n"
                  "    bridged 0x08000100 (thumb) x1\n"
                  "    bridged 0x08000110 (thumb) x1\n"
                  "    bridged 0x08000120 (thumb) x1\n");
    EXPECT_TRUE(kvtest::file_exists(frag));
}

TEST_F(SelfHealTest, FailedWritesReportAndLeaveTheTargetAlone) {
    miss(0x08000100, 0, 1);
    const std::string missing = dir_.file("nowhere/c.json");
    const std::string pid = std::to_string(korvane::platform::current_pid());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(korvane::self_heal_write_coverage_json(missing.c_str()));
    EXPECT_FALSE(korvane::self_heal_write_coverage_json(missing.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string prefix = "self_heal: could not open " + missing + "." + pid + ".";
    const size_t first = err.find(prefix);
    const size_t second = err.find(prefix, first + 1);
    ASSERT_NE(first, std::string::npos) << err;
    ASSERT_NE(second, std::string::npos) << err;
    EXPECT_NE(err.substr(first, err.find('\n', first) - first), err.substr(second, err.find('\n', second) - second))
        << "each write has its own temporary name";
    EXPECT_NE(err.find(".tmp for the coverage summary\n"), std::string::npos);

    // A folder in the target's place: the rename fails and the temporary goes.
    const std::string blocked = dir_.file("blocked.json");
    std::filesystem::create_directories(blocked + "/inside");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(korvane::self_heal_write_coverage_json(blocked.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  "self_heal: could not write " + blocked + " for the coverage summary: ", 0),
              0u);
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

TEST_F(SelfHealTest, ResetEmptiesTheTableAndTheCounter) {
    miss(0x08000100, 0, 1);
    g_interp_insns = 5;
    EXPECT_TRUE(korvane::self_heal_any_misses());
    EXPECT_EQ(korvane::self_heal_distinct_misses(), 1u);
    EXPECT_EQ(korvane::self_heal_interpreted_insns(), 5u);
    korvane::self_heal_reset();
    EXPECT_FALSE(korvane::self_heal_any_misses());
    EXPECT_EQ(korvane::self_heal_interpreted_insns(), 0u);
}

}  // namespace
