#include "src/runtime/diagnostics/debug_json.h"

#include "src/runtime/host/json_reader.h"

namespace korvane::debug {
namespace {

// The digit's value in `base` (10 or 16), or -1 when the byte is none.
int digit_value(char c, unsigned base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16) {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

// The position just after the colon that follows `key`, or npos.
size_t value_start(std::string_view line, std::string_view key) {
    const size_t at = line.find(key);
    if (at == std::string_view::npos) return at;
    const size_t colon = line.find(':', at);
    return colon == std::string_view::npos ? colon : colon + 1;
}

// Reads a decimal or "0x" hexadecimal number at `i` and moves `i` past its
// digits. Returns the count of digits read; `overflow` says the number did
// not fit in 64 bits (its digits are still passed over).
size_t read_number(std::string_view line, size_t& i, u64& number, bool& overflow) {
    unsigned base = 10;
    if (i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    number = 0;
    overflow = false;
    size_t digits = 0;
    for (; i < line.size(); ++i, ++digits) {
        const int digit = digit_value(line[i], base);
        if (digit < 0) break;
        if (number > (~u64{0} - static_cast<unsigned>(digit)) / base) overflow = true;
        number = number * base + static_cast<unsigned>(digit);
    }
    return digits;
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

bool extract_uint(std::string_view line, std::string_view key, u64& value) {
    size_t i = value_start(line, key);
    if (i == std::string_view::npos) return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '"')) ++i;
    u64 number = 0;
    bool overflow = false;
    if (read_number(line, i, number, overflow) == 0 || overflow) return false;
    value = number;
    return true;
}

CountArgument read_count(std::string_view line, std::string_view key, u64& value) {
    size_t i = value_start(line, key);
    if (i == std::string_view::npos) return CountArgument::kAbsent;
    while (i < line.size() && line[i] == ' ') ++i;
    const bool quoted = i < line.size() && line[i] == '"';
    if (quoted) ++i;
    u64 number = 0;
    bool overflow = false;
    if (read_number(line, i, number, overflow) == 0 || overflow) return CountArgument::kInvalid;
    if (quoted) {
        if (i >= line.size() || line[i] != '"') return CountArgument::kInvalid;
        ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] != ',' && line[i] != '}') return CountArgument::kInvalid;
    value = number;
    return CountArgument::kValid;
}

bool extract_string(std::string_view line, std::string_view key, std::string& value) {
    size_t i = value_start(line, key);
    if (i == std::string_view::npos) return false;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '"') return false;
    value.clear();
    for (++i; i < line.size(); ++i) {
        if (line[i] == '"') return true;
        if (line[i] == '\\') {
            if (++i >= line.size()) break;
        }
        value += line[i];
    }
    return false;
}

void json_emit_hex(std::string& reply, const u8* bytes, u64 count) {
    reply.reserve(reply.size() + 2 * count + 2);
    reply += '"';
    for (u64 i = 0; i < count; ++i) {
        reply += kHexDigits[bytes[i] >> 4];
        reply += kHexDigits[bytes[i] & 15];
    }
    reply += '"';
}

void append_json_escaped(std::string& reply, std::string_view text) { json::append_escaped(reply, text); }

void emit_error(std::string& reply, std::string_view message) {
    reply.assign("{\"ok\":false,\"error\":\"");
    append_json_escaped(reply, message);
    reply += "\"}";
}

}  // namespace korvane::debug
