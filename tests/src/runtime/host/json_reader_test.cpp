// The JSON reader: errors and their offsets, its leniencies, string escapes
// (surrogates included), nesting depth, the member lookups and error replies.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "src/runtime/host/json_reader.h"

namespace {

using korvane::json::parse;
using korvane::json::Value;
using Kind = Value::Kind;

std::string nested_arrays(int depth, const std::string& inside) {
    return std::string(static_cast<size_t>(depth), '[') + inside + std::string(static_cast<size_t>(depth), ']');
}

TEST(JsonReader, FailuresNameTheFirstErrorAndItsOffset) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "unexpected end at offset 0"},
        {" \t\r\n", "unexpected end at offset 4"},
        {"[1,]", "expected value at offset 3"},
        {"{\"a\":1,}", "expected key at offset 7"},
        {"-", "bad number at offset 1"},
        {"1-2", "bad number at offset 3"},
        {"[1.2.3]", "bad number at offset 6"},
        {"[e5]", "bad number at offset 3"},
        {"+e5", "bad number at offset 3"},
        {"truex", "trailing characters after JSON value"},
        {"[truex]", "expected , or ] at offset 5"},
        {"[1 2]", "expected , or ] at offset 3"},
        {"[1", "expected , or ] at offset 2"},
        {"{\"a\" 1}", "expected : at offset 5"},
        {"{\"a\":1 \"b\"}", "expected , or } at offset 7"},
        {"{1:2}", "expected key at offset 1"},
        {"nul", "bad literal at offset 0"},
        {"\"abc", "unterminated string at offset 4"},
        {"\"abc\\", "unterminated string at offset 5"},
        {"\"\\x\"", "bad escape at offset 3"},
        {"\"\\u12\"", "short unicode escape at offset 3"},
        {"\"\\u12g4\"", "bad unicode escape at offset 6"},
        {"\"\\ud83d\\u00zz\"", "bad unicode escape at offset 12"},  // the second escape read on its own
        {"{} {}", "trailing characters after JSON value"},
    };
    for (const Case& c : cases) {
        Value v;
        std::string error;
        EXPECT_FALSE(parse(c.text, v, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(JsonReader, ValuesAndLeniencies) {
    struct Case {
        std::string text;
        double number;
    };
    const Case numbers[] = {{"+5", 5},     {"1.", 1},       {".5", 0.5},      {"007", 7},      {"1e3", 1000},
                            {"-2.5E-1", -0.25}, {" 42 ", 42}, {"1e-400", 0}, {"-0.0000e999999999999999999999", 0}};
    for (const Case& c : numbers) {
        Value v;
        std::string error;
        ASSERT_TRUE(parse(c.text, v, error)) << c.text << ": " << error;
        EXPECT_EQ(v.kind, Kind::number) << c.text;
        EXPECT_EQ(v.number, c.number) << c.text;
    }
    Value big;
    std::string error;
    ASSERT_TRUE(parse("[1e400,-" + std::string(400, '9') + "]", big, error)) << error;
    EXPECT_EQ(big.array[0].number, std::numeric_limits<double>::infinity());
    EXPECT_EQ(big.array[1].number, -std::numeric_limits<double>::infinity());

    Value doc;
    ASSERT_TRUE(parse("{\"a\":1,\"b\":[true,false,null],\"a\":2,\"ab\":\"x\",\"\":{}}", doc, error)) << error;
    ASSERT_EQ(doc.kind, Kind::object);
    EXPECT_EQ(doc.object.size(), 4u);  // the repeated key keeps its last value
    EXPECT_EQ(doc.num("a", 0), 2);
    std::string keys;
    for (const auto& [key, value] : doc.object) keys += key + "|";
    EXPECT_EQ(keys, "|a|ab|b|");  // byte order, a prefix first
    const Value* b = doc.get("b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->array.size(), 3u);
    EXPECT_TRUE(b->array[0].kind == Kind::boolean && b->array[0].boolean);
    EXPECT_TRUE(b->array[1].kind == Kind::boolean && !b->array[1].boolean);
    EXPECT_EQ(b->array[2].kind, Kind::null);
    EXPECT_EQ(doc.str("ab", "-"), "x");
    EXPECT_EQ(doc.str("a", "-"), "-");  // not a string
    EXPECT_EQ(doc.num("ab", 9), 9);     // not a number
    EXPECT_EQ(doc.get("missing"), nullptr);
    EXPECT_EQ(b->get("a"), nullptr);  // not an object
}

TEST(JsonReader, StringEscapesGiveUtf8) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u0041\u20ac")", "A\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\ud83d")", "\xEF\xBF\xBD"},                    // a lone high half
        {R"("\ud83dx")", "\xEF\xBF\xBDx"},
        {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},                // followed by another escape
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},          // followed by a unit that is no low half
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // the second high half pairs
        {R"("\ude00")", "\xEF\xBF\xBD"},                    // a lone low half
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {"\"a\tb\nc\xC3\xA9\"", "a\tb\nc\xC3\xA9"},        // raw control bytes and UTF-8 kept
    };
    for (const Case& c : cases) {
        Value v;
        std::string error;
        ASSERT_TRUE(parse(c.text, v, error)) << c.text << ": " << error;
        EXPECT_EQ(v.kind, Kind::string);
        EXPECT_EQ(v.string, c.bytes) << c.text;
    }
}

TEST(JsonReader, NestingStopsBelowSixtySixLevels) {
    Value v;
    std::string error;
    EXPECT_TRUE(parse(nested_arrays(65, ""), v, error)) << error;
    EXPECT_FALSE(parse(nested_arrays(65, "1"), v, error));
    EXPECT_EQ(error, "nesting too deep at offset 65");
    EXPECT_FALSE(parse(nested_arrays(64, "{\"a\": 1}"), v, error));
    EXPECT_EQ(error, "nesting too deep at offset 69");  // before the member value's white space
    EXPECT_FALSE(parse(std::string(100000, '['), v, error));
    EXPECT_EQ(error, "nesting too deep at offset 65");
}

TEST(JsonReader, IntegerReadsNumbersAndNumericStrings) {
    Value doc;
    std::string error;
    ASSERT_TRUE(parse(R"({"hex":"0x10","oct":"010","tail":"12abc","word":"abc","neg":" -0X1f","huge":"99999999999999999999",
        "pos":2.9,"negf":-2.9,"big":1e300,"small":-1e300,"inf":1e999,"edge":-9223372036854775808,"t":true})",
                      doc, error))
        << error;
    constexpr i64 kMax = std::numeric_limits<i64>::max();
    constexpr i64 kMin = std::numeric_limits<i64>::min();
    const std::pair<const char*, i64> cases[] = {
        {"hex", 16},   {"oct", 8},   {"tail", 12},    {"word", -7},   {"neg", -31},   {"huge", kMax},  {"pos", 2},
        {"negf", -2},  {"big", kMax}, {"small", kMin}, {"inf", kMax},  {"edge", kMin}, {"t", -7},       {"none", -7},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(doc.integer(key, -7), expected) << key;

    Value nan;
    nan.kind = Kind::object;
    nan.object["n"].kind = Kind::number;
    nan.object["n"].number = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(nan.integer("n", 5), 5);
}

TEST(JsonReader, ErrorReplyEscapesTheMessage) {
    EXPECT_EQ(korvane::json::error_reply("say \"hi\"\x01\\\t\n\r\x7F\xC3\xA9"),
              "{\"ok\":false,\"error\":\"say \\\"hi\\\"\\u0001\\\\\\t\\n\\r\x7F\xC3\xA9\"}");
    Value v;
    std::string error;
    ASSERT_TRUE(parse(korvane::json::error_reply(std::string("a\x1f\"b", 4)), v, error)) << error;
    EXPECT_EQ(v.str("error", ""), std::string("a\x1f\"b", 4));
}

}  // namespace
