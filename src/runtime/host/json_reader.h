// A small JSON reader for the debug protocol's request lines: a document is
// parsed into a tree of Values, and a few lookups read members of an object
// with defaults. A little more lenient than the standard: numbers may carry
// a leading "+", leading zeros and a bare decimal point on one side ("1.",
// ".5"); control bytes inside strings are kept as they are. The first error
// is reported with its byte offset.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/types.h"

namespace korvane::json {

struct Value {
    enum class Kind : u8 { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value> object;  // byte-wise key order

    // The member with exactly this key; null when this is not an object or
    // has no such member.
    const Value* get(const std::string& key) const;
    // The member's number (or string) when it exists and has that kind.
    double num(const std::string& key, double fallback) const;
    std::string str(const std::string& key, const std::string& fallback) const;
    // A number member truncated toward zero, saturated to the 64-bit range
    // (not a number: the fallback); a string member read as a C integer with
    // automatic base (0x.. hexadecimal, 0.. octal), saturated, trailing text
    // ignored, when at least one character reads; the fallback otherwise.
    i64 integer(const std::string& key, i64 fallback) const;
};

// Parses one whole document; on failure `error` holds the first error.
bool parse(std::string_view text, Value& root, std::string& error);

// Appends `text` as the inside of a JSON string: quote and backslash escaped,
// and every byte below 0x20, so the reply stays one line.
void append_escaped(std::string& out, std::string_view text);

// {"ok":false,"error":"<message>"} on one line, the message escaped.
std::string error_reply(const std::string& message);

namespace detail {

// The state of one parse over bytes it never copies or changes.
struct Parser {
    static constexpr int kMaxDepth = 64;

    std::string_view text;
    size_t pos = 0;
    std::string error;  // the first error; empty while none occurred

    bool value(Value& out, int depth);
    bool object(Value& out, int depth);
    bool array(Value& out, int depth);
    bool string(std::string& out);
    bool literal(std::string_view word);
    bool fail(const char* message);

    void skip_whitespace();
    bool at_end() const { return pos >= text.size(); }

private:
    bool number(Value& out);
    bool hex_unit(u32& unit);
};

}  // namespace detail

}  // namespace korvane::json
