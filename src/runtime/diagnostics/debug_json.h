// The debug protocol's request reading and reply writing. A request line is
// not parsed as JSON here: an argument is found by its quoted key anywhere in
// the line and read from the bytes after the colon that follows it. Replies
// are single-line JSON objects; every text they carry is escaped so that a
// path or a system message with control bytes keeps the reply on one line.
#pragma once

#include <string>
#include <string_view>

#include "src/platform/types.h"

namespace korvane::debug {

// The number after the first occurrence of `key` (with its quotes, as in
// "\"addr\"") and the colon after it. Spaces and double quotes before the
// number are skipped, so "5" reads as 5; "0x" or "0X" makes it hexadecimal,
// otherwise it is decimal, and it ends at the first byte that is not a digit.
// A longer number wraps in 64 bits. False when the key, the colon or a digit
// is missing.
bool extract_uint(std::string_view line, std::string_view key, u64& value);

// A count argument read strictly: kInvalid when the key is there but what
// follows is not a whole number that fits in 64 bits (a sign, a fraction, an
// exponent, letters, too many digits), so such a request gets an error reply
// rather than a reading of its leading digits.
enum class CountArgument { kAbsent, kValid, kInvalid };
CountArgument read_count(std::string_view line, std::string_view key, u64& value);

// The string after `key` and its colon (spaces skipped, then a double quote).
// A backslash takes the next byte as it is (no escape is translated). False
// when the key, the colon, the opening or the closing quote is missing; an
// empty string gives true and an empty value, which callers treat as missing.
bool extract_string(std::string_view line, std::string_view key, std::string& value);

// Appends `count` bytes as one JSON string of lower-case hex digit pairs.
void json_emit_hex(std::string& reply, const u8* bytes, u64 count);

// Appends `text` for the inside of a JSON string: '"' and '\' get a
// backslash, control bytes become \n, \r, \t or \u00XX, other bytes stay.
void append_json_escaped(std::string& reply, std::string_view text);

// Replaces the reply with {"ok":false,"error":"<message>"}, the message escaped.
void emit_error(std::string& reply, std::string_view message);

// Appends ,"<name>":<value> to a reply object.
inline void append_member(std::string& reply, std::string_view name, u64 value) {
    reply += ",\"";
    reply += name;
    reply += "\":";
    reply += std::to_string(value);
}

}  // namespace korvane::debug
