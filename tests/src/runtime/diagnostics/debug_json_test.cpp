#include "src/runtime/diagnostics/debug_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/runtime/host/json_reader.h"

namespace {

using namespace korvane;
using namespace korvane::debug;
using namespace std::string_literals;

std::optional<u64> uint_of(const std::string& line, const char* key = "\"n\"") {
    u64 value = 0xDEAD;
    if (!extract_uint(line, key, value)) {
        EXPECT_EQ(value, 0xDEADu) << "a missing number leaves the value alone: " << line;
        return std::nullopt;
    }
    return value;
}

TEST(DebugJson, ExtractUintReadsDecimalAndHexNumbers) {
    struct Case {
        const char* line;
        std::optional<u64> value;
    };
    const Case cases[] = {
        {R"({"n":"12"})", 12},
        {R"({"n": 0x1F})", 31},
        {R"({"n":0X1f})", 31},
        {R"({"n":0x})", std::nullopt},
        {R"({"n":0x)", std::nullopt},  // the line ends after the prefix
        {R"({"n":-5})", std::nullopt},
        {R"({"n":12abc})", 12},
        {R"({"n":0})", 0},
        {R"({"n":007})", 7},
        {R"({"n":18446744073709551615})", 18446744073709551615ull},
        {R"({"n":18446744073709551616})", std::nullopt},  // does not fit in 64 bits
        {R"({"n":0x123456789abcdef01})", std::nullopt},
        {R"({"n":   )", std::nullopt},
        {R"({"n"})", std::nullopt},
        {R"({"m":1})", std::nullopt},
        {R"({"n":1,"n":2})", 1},           // the first occurrence
        {R"({"cmd":"x","n" :"5"})", 5},    // the colon after the key, wherever it is
        {R"({"nn":3,"n":4})", 4},          // the quotes belong to the key
        {R"({"path":"a","next":7})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(uint_of(c.line), c.value) << c.line;
    // Searched from the key's start: the first colon may belong to a later member.
    EXPECT_EQ(uint_of(R"({"n","m":9})"), 9u);
    EXPECT_EQ(uint_of("{\"n\":\0 5}"s), std::nullopt);  // a NUL byte is no digit
}

TEST(DebugJson, ExtractStringTakesBackslashedBytesAsTheyAre) {
    struct Case {
        const char* line;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {R"({"path":"a/b.state"})", "a/b.state"},
        {R"({"path":  "x"})", "x"},
        {R"({"path":""})", ""},
        {R"({"path":"say \"hi\" \\ there"})", R"(say "hi" \ there)"},
        {R"({"path":"C:\\dir\nname"})", R"(C:\dirnname)"},  // no escape is translated
        {R"({"path":"cut)", std::nullopt},
        {R"({"path":"ends in \)", std::nullopt},
        {R"({"path":5})", std::nullopt},
        {"{\"path\":\t\"tab\"}", std::nullopt},  // only spaces are skipped
        {R"({"path"})", std::nullopt},
        {R"({"other":"x"})", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string value = "untouched";
        const bool found = extract_string(c.line, "\"path\"", value);
        EXPECT_EQ(found, c.value.has_value()) << c.line;
        if (found) {
            EXPECT_EQ(value, *c.value) << c.line;
        }
    }
}

TEST(DebugJson, HexAppendsLowerCaseDigitPairs) {
    std::string reply = "{\"data\":";
    const u8 bytes[] = {0x00, 0x0F, 0xA5, 0xFF, 0x10};
    json_emit_hex(reply, bytes, sizeof bytes);
    EXPECT_EQ(reply, "{\"data\":\"000fa5ff10\"");
    json_emit_hex(reply, nullptr, 0);
    EXPECT_EQ(reply, "{\"data\":\"000fa5ff10\"\"\"");
}

// A message with quotes, backslashes and control bytes (a path, a system
// error text) stays one line that parses back to the same text.
TEST(DebugJson, ErrorRepliesStayOneParsableLine) {
    const std::string messages[] = {
        "unknown command",
        R"(cannot open "C:\saves\a.state")",
        "line one\nline two\r\n\ttabbed",
        "nul \0 and \x01\x1f bell \x07 escape \x1b"s,
        "",
    };
    for (const std::string& message : messages) {
        std::string reply = "previous text";
        emit_error(reply, message);
        EXPECT_EQ(reply.find('\n'), std::string::npos);
        json::Value value;
        std::string error;
        ASSERT_TRUE(json::parse(reply, value, error)) << reply << ": " << error;
        ASSERT_NE(value.get("ok"), nullptr);
        EXPECT_FALSE(value.get("ok")->boolean);
        EXPECT_EQ(value.str("error", "?"), message);
        EXPECT_TRUE(reply.starts_with("{\"ok\":false,\"error\":\""));
    }
    std::string reply;
    emit_error(reply, "a\x01\"\\");
    EXPECT_EQ(reply, R"({"ok":false,"error":"a\u0001\"\\"})");
}

}  // namespace
