// Fingerprint ring with its GFP1 and CSV files, IRQ log and SWI log.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "src/runtime/core/runtime_arm.h"
#include "tests/support/test_support.h"

namespace {

// getline drops the newline and yields nothing after a final one, so a CSV with a header and two
// records counts as three lines, not four.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Does no bounds check, so callers assert the size first. The top byte is widened to u32 before
// its shift because a byte of 0x80 or more moved up 24 bits would not fit a signed int.
u32 le32(const std::vector<u8>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (u32{b[at + 3]} << 24);
}

TEST(Fingerprints, FilesAndQueries) {
    kvtest::TempDir dir;
    runtime_fp_reset();
    EXPECT_EQ(runtime_fp_save_file(dir.file("never.gfp").c_str()), 0u);  // empty ring
    EXPECT_FALSE(kvtest::file_exists(dir.file("never.gfp")));

    g_cpu = {};
    g_runtime_insn_trace = 1;
    for (u32 i = 0; i < 3; ++i) {
        g_runtime_cycles = 100 * i;
        // Records 0 and 2 share a pc and record 1 differs, so the pc query further down has two
        // matches, at cycles 0 and 200.
        g_cpu.R[15] = i == 1 ? 0x08000010 : 0x08000000;
        g_cpu.R[0] = i;
        g_cpu.cpsr = 0x1F;
        runtime_insn_fp();
    }
    g_runtime_cycles = 0;
    ASSERT_EQ(g_runtime_insn_trace, 1);
    EXPECT_EQ(runtime_fp_count(), 3u);

    EXPECT_EQ(runtime_fp_save_file(nullptr), 0u);
    ASSERT_EQ(runtime_fp_save_file(dir.file("ring.gfp").c_str()), 3u);
    const std::vector<u8> bytes = kvtest::read_bytes(dir.file("ring.gfp"));
    // A 16-byte header (magic, record size, count, a zero word) is followed by 80-byte records: 8
    // bytes of cycles, 4 of pc, 4 of cpsr and 16 registers of 4. Three records make 256 bytes.
    ASSERT_EQ(bytes.size(), 16u + 3 * 80);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GFP1");
    EXPECT_EQ(le32(bytes, 4), 80u);
    EXPECT_EQ(le32(bytes, 8), 3u);
    EXPECT_EQ(le32(bytes, 12), 0u);
    EXPECT_EQ(le32(bytes, 16 + 80), 100u);             // second record: cycles
    EXPECT_EQ(le32(bytes, 16 + 80 + 8), 0x08000010u);  // pc
    EXPECT_EQ(le32(bytes, 16 + 80 + 12), 0x1Fu);       // cpsr
    EXPECT_EQ(le32(bytes, 16 + 80 + 16), 1u);          // R0

    // The tail holds the newest records, oldest first, and its idx restarts at 0: asking for 2 of
    // 3 puts the record of cycle 100 at idx 0.
    ASSERT_EQ(runtime_fp_save_tail_csv(dir.file("tail.csv").c_str(), 2), 2u);
    const std::vector<std::string> tail = lines_of(kvtest::read_text(dir.file("tail.csv")));
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail[0], "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
    EXPECT_EQ(tail[1],
              "0,100,0x08000010,0x0000001F,0x00000001,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,"
              "0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,"
              "0x00000000,0x08000010");
    EXPECT_EQ(tail[2].rfind("1,200,0x08000000,", 0), 0u);
    // Both 0 and a number above the ring's content write the whole ring: three records plus the
    // header give four lines.
    for (u32 n : {0u, 50u}) {
        EXPECT_EQ(runtime_fp_save_tail_csv(dir.file("all.csv").c_str(), n), 3u);
        EXPECT_EQ(lines_of(kvtest::read_text(dir.file("all.csv"))).size(), 4u);
    }
    // The directory does not exist and is not created; the failed open is reported as 0 records.
    EXPECT_EQ(runtime_fp_save_file(dir.file("missing/ring.gfp").c_str()), 0u);

    u64 stamps[4];
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 4, stamps), 2u);
    EXPECT_EQ(stamps[0], 0u);
    EXPECT_EQ(stamps[1], 200u);
    // The capacity caps the answer too: one stamp is reported although two records match.
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 1, stamps), 1u);
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 0, stamps), 0u);
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 4, nullptr), 0u);

    runtime_fp_reset();
    EXPECT_EQ(runtime_fp_count(), 0u);
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 4, stamps), 0u);
    g_runtime_insn_trace = 0;
}

TEST(IrqLog, RecordsAlwaysAndWritesItsCsv) {
    kvtest::TempDir dir;
    // The log is shared by the whole process and is not reset here, so the counts and line
    // positions below are relative to what it already held.
    const u32 before = runtime_irq_log_count();
    if (before == 0) {
        EXPECT_EQ(runtime_irq_log_save_file(dir.file("irq.csv").c_str()), 0u);
    }
    // The clock and the from-halt flag are not arguments: the log takes both from the globals, so
    // they must be set before the call.
    g_runtime_cycles = 280896;
    g_runtime_irq_from_halt = 1;
    runtime_irq_log_record(0x0001, 0x08000124, 0x6000001F);
    g_runtime_cycles = 300000;
    g_runtime_irq_from_halt = 0;
    runtime_irq_log_record(0x2008, 0x030000A0, 0x00000030);
    g_runtime_cycles = 0;
    EXPECT_EQ(runtime_irq_log_count(), before + 2);

    RuntimeIrqLogEntry e[2];
    ASSERT_EQ(runtime_irq_log_copy_recent(e, 2), 2u);
    EXPECT_EQ(e[0].cycles, 280896u);
    EXPECT_EQ(e[0].from_halt, 1u);
    EXPECT_EQ(e[1].src, 0x2008u);
    EXPECT_EQ(runtime_irq_log_copy_recent(nullptr, 2), 0u);

    ASSERT_EQ(runtime_irq_log_save_file(dir.file("irq.csv").c_str()), before + 2);
    const std::vector<std::string> lines = lines_of(kvtest::read_text(dir.file("irq.csv")));
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(lines[0], "seq,cycles,src,ret,cpsr,from_halt");
    EXPECT_EQ(lines[before + 1], std::to_string(before) + ",280896,0x0001,0x08000124,0x6000001f,1");
    EXPECT_EQ(lines[before + 2], std::to_string(before + 1) + ",300000,0x2008,0x030000a0,0x00000030,0");
    EXPECT_EQ(runtime_irq_log_save_file(nullptr), 0u);
}

TEST(SwiLog, RecordsOnlyUnderItsSwitch) {
    // The test runs itself again in a child process. This branch is the child's part and prints
    // what the parent then searches for in its output.
    if (kvtest::in_child()) {
        kvtest::TempDir dir;
        g_runtime_cycles = 12;
        runtime_swi_log_record(6, 0x080001F2, 1, 2, 3, 0x080001F1, 0x0000ABCD);
        const u32 n = runtime_swi_log_save_file(dir.file("swi.csv").c_str());
        std::printf("records=%u\n", n);
        if (n != 0) std::printf("%s", kvtest::read_text(dir.file("swi.csv")).c_str());
        return;
    }
    // The value is "0" and a record is still expected: the presence of the variable turns the log
    // on, not its value.
    const kvtest::ChildResult on = kvtest::run_test_in_child("SwiLog.RecordsOnlyUnderItsSwitch", {{"KORVANE_SWI_LOG", "0"}});
    EXPECT_EQ(on.exit_code, 0) << on.err;
    EXPECT_NE(on.out.find("records=1\nseq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n"
                          "0,12,6,0x080001f2,0x00000001,0x00000002,0x00000003,0x080001f1,0x0000abcd\n"),
              std::string::npos)
        << on.out;
    const kvtest::ChildResult off = kvtest::run_test_in_child("SwiLog.RecordsOnlyUnderItsSwitch", {});
    EXPECT_EQ(off.exit_code, 0) << off.err;
    EXPECT_NE(off.out.find("records=0\n"), std::string::npos) << off.out;
}

}  // namespace
