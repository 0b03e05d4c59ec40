// The overlay header's writer, run as the build runs it (it starts Python).
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// A name added to the vocabulary without a member of the table stops the
// header from being written, naming it.
TEST(OverlayHeaderGenerator, RefusesAVocabularyNameWithoutAMember) {
    kvtest::TempDir dir;
    std::string vocab = kvtest::read_text(kvtest::source_path("src/runtime/core/runtime_arm_vocab.h"));
    const std::string anchor = "void runtime_tick(u32 cycles);\n";
    ASSERT_NE(vocab.find(anchor), std::string::npos);
    vocab.insert(vocab.find(anchor), "u32 runtime_new_helper(u32 a,\n                        u32 b);\n");
    kvtest::write_text(dir.file("vocab.h"), vocab);
    const kvtest::ChildResult r = kvtest::run_program(
        {"/usr/bin/env", "python3", kvtest::source_path("tools/overlay_runtime_header.py"), "--vocab",
         dir.file("vocab.h"), "--wait-table", kvtest::source_path("machine/core/gba_wait_table.h"), "--callbacks",
         kvtest::source_path("src/runtime/overlay/overlay_callbacks.h"), "--out", dir.file("out.h"), "--version-out",
         dir.file("version.h")},
        dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "overlay_runtime_header: vocabulary names with no table member: runtime_new_helper\n");
    EXPECT_FALSE(kvtest::file_exists(dir.file("out.h")));
}

}  // namespace
