#include <gtest/gtest.h>

#include "src/runtime/session/input_record.h"
#include "src/runtime/session/session_state.h"
#include "tests/support/test_support.h"

namespace {

using korvane::InputTraceEvent;
using korvane::InputTraceReadResult;

TEST(InputRecord, WritesTheHeaderThenOneLinePerChange) {
    kvtest::TempDir dir;
    {
        korvane::InputRecord record;
        ASSERT_TRUE(korvane::input_record_open(record, dir.file("rec.txt")));
        korvane::input_record_step(record, 3, 0x3FF);
        korvane::input_record_step(record, 4, 0x3FF);
        korvane::input_record_step(record, 9, 0x3FE);
        korvane::input_record_step(record, 10, 0xFFFE);  // masked to 10 bits: no change
        korvane::input_record_step(record, 12, 0x03F);
    }
    EXPECT_EQ(kvtest::read_text(dir.file("rec.txt")),
              "# korvane-keyinput-v1\n# frame,keyinput_active_low\n3,0x03FF\n9,0x03FE\n12,0x003F\n");
    korvane::InputRecord none;
    EXPECT_FALSE(korvane::input_record_open(none, dir.file("no/such/rec.txt")));
}

TEST(InputRecord, ReadsWhatItWritesAndRefusesBadLines) {
    kvtest::TempDir dir;
    const struct {
        const char* text;
        InputTraceReadResult result;
        size_t events;
        const char* bad_line;
    } cases[] = {
        {"# korvane-keyinput-v1\n\n12,0x3ff\r\n12,0x3FE\n40,0x0000\n", InputTraceReadResult::kOk, 3, ""},
        {"# korvane-keyinput-v1\n# frame,keyinput_active_low\n", InputTraceReadResult::kNoEvents, 0, ""},
        {"12,0x400\n", InputTraceReadResult::kInvalidLine, 0, "12,0x400"},
        {"5,0x3FF\n4,0x3FF\n", InputTraceReadResult::kInvalidLine, 1, "4,0x3FF"},
        {"5;0x3FF\n", InputTraceReadResult::kInvalidLine, 0, "5;0x3FF"},
        {"x,0x3FF\n", InputTraceReadResult::kInvalidLine, 0, "x,0x3FF"},
    };
    for (const auto& c : cases) {
        kvtest::write_text(dir.file("t.txt"), c.text);
        std::vector<InputTraceEvent> events;
        std::string bad;
        EXPECT_EQ(korvane::read_input_trace(dir.file("t.txt"), &events, &bad), c.result) << c.text;
        EXPECT_EQ(events.size(), c.events) << c.text;
        EXPECT_EQ(bad, c.bad_line) << c.text;
    }
    std::vector<InputTraceEvent> events;
    std::string bad;
    kvtest::write_text(dir.file("t.txt"), "12,0x3ff\n12,0x3FE\n");
    ASSERT_EQ(korvane::read_input_trace(dir.file("t.txt"), &events, &bad), InputTraceReadResult::kOk);
    EXPECT_EQ(events[0].keys, 0x3FF);
    EXPECT_EQ(events[1].frame, 12u);
    EXPECT_EQ(events[1].keys, 0x3FE);
    EXPECT_EQ(korvane::read_input_trace(dir.file("missing.txt"), &events, &bad), InputTraceReadResult::kCannotOpen);
}

}  // namespace
