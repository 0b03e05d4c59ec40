#include "src/runtime/host/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace korvane::json {

namespace {

constexpr u32 kReplacement = 0xFFFD;

bool is_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_byte(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, u32 cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether the run is exactly one decimal number: an optional sign, digits
// with an optional point (digits on at least one side), then an optional
// exponent with at least one digit.
bool is_decimal_number(std::string_view run) {
    size_t i = 0;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    size_t digits = 0;
    while (i < run.size() && is_digit(run[i])) ++i, ++digits;
    if (i < run.size() && run[i] == '.') {
        ++i;
        while (i < run.size() && is_digit(run[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
        ++i;
        if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < run.size() && is_digit(run[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == run.size();
}

// For a well-formed number too large or too small for a double: whether its
// magnitude is at least 1 (an overflow) rather than below it (an underflow).
bool magnitude_at_least_one(std::string_view run) {
    size_t i = (run[0] == '+' || run[0] == '-') ? 1 : 0;
    bool found = false, after_point = false;
    i64 integer_digits = 0, leading_fraction_zeros = 0;
    for (; i < run.size() && run[i] != 'e' && run[i] != 'E'; ++i) {
        if (run[i] == '.') {
            after_point = true;
        } else if (!found && run[i] != '0') {
            found = true;
            if (!after_point) integer_digits = 1;
        } else if (found && !after_point) {
            ++integer_digits;
        } else if (!found && after_point) {
            ++leading_fraction_zeros;
        }
    }
    if (!found) return false;
    // The power of ten of the first non-zero digit.
    const i64 scale = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
    i64 exponent = 0;
    bool negative = false;
    if (i < run.size()) {
        ++i;
        if (run[i] == '+' || run[i] == '-') negative = run[i++] == '-';
        for (; i < run.size(); ++i) exponent = std::min<i64>(exponent * 10 + (run[i] - '0'), i64{1} << 40);
    }
    return scale + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

// ---- Lookups ----

const Value* Value::get(const std::string& key) const {
    if (kind != Kind::object) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

double Value::num(const std::string& key, double fallback) const {
    const Value* member = get(key);
    return member != nullptr && member->kind == Kind::number ? member->number : fallback;
}

std::string Value::str(const std::string& key, const std::string& fallback) const {
    const Value* member = get(key);
    return member != nullptr && member->kind == Kind::string ? member->string : fallback;
}

i64 Value::integer(const std::string& key, i64 fallback) const {
    const Value* member = get(key);
    if (member == nullptr) return fallback;
    if (member->kind == Kind::number) {
        const double n = member->number;
        if (std::isnan(n)) return fallback;
        if (n >= 0x1p63) return std::numeric_limits<i64>::max();
        if (n < -0x1p63) return std::numeric_limits<i64>::min();
        return static_cast<i64>(n);
    }
    if (member->kind == Kind::string) {
        const char* start = member->string.c_str();
        char* end = nullptr;
        const long long read = std::strtoll(start, &end, 0);  // saturates on its own
        return end == start ? fallback : static_cast<i64>(read);
    }
    return fallback;
}

// ---- Parser ----

namespace detail {

bool Parser::fail(const char* message) {
    if (error.empty()) {
        char formatted[96];
        std::snprintf(formatted, sizeof formatted, "%s at offset %zu", message, pos);
        error = formatted;
    }
    return false;
}

void Parser::skip_whitespace() {
    while (!at_end() && is_whitespace(text[pos])) ++pos;
}

bool Parser::value(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skip_whitespace();
    if (at_end()) return fail("unexpected end");
    out = Value{};
    switch (text[pos]) {
        case '"':
            out.kind = Value::Kind::string;
            return string(out.string);
        case '[':
            return array(out, depth);
        case '{':
            return object(out, depth);
        case 't':
            out.kind = Value::Kind::boolean;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = Value::Kind::boolean;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(out);
    }
}

bool Parser::number(Value& out) {
    const size_t start = pos;
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    while (!at_end() && is_number_byte(text[pos])) ++pos;
    if (pos == start) return fail("expected value");
    out.kind = Value::Kind::number;
    const std::string_view run = text.substr(start, pos - start);
    if (!is_decimal_number(run)) return fail("bad number");
    const bool negative = run[0] == '-';
    const std::string_view body = run[0] == '+' || run[0] == '-' ? run.substr(1) : run;
    double magnitude = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (ec == std::errc::result_out_of_range) {
        magnitude = magnitude_at_least_one(run) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return fail("bad number");
    }
    out.number = negative ? -magnitude : magnitude;
    return true;
}

bool Parser::literal(std::string_view word) {
    if (text.size() - pos < word.size() || text.substr(pos, word.size()) != word) return fail("bad literal");
    pos += word.size();
    return true;
}

bool Parser::hex_unit(u32& unit) {
    if (text.size() - pos < 4) return fail("short unicode escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit(text[pos++]);
        if (digit < 0) return fail("bad unicode escape");
        unit = unit << 4 | static_cast<u32>(digit);
    }
    return true;
}

bool Parser::string(std::string& out) {
    ++pos;  // the opening quote
    out.clear();
    for (;;) {
        if (at_end()) return fail("unterminated string");
        const char c = text[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at_end()) return fail("unterminated string");
        const char letter = text[pos++];
        switch (letter) {
            case '"': case '/': case '\\': out += letter; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'u': break;
            default: return fail("bad escape");
        }
        u32 unit = 0;
        if (!hex_unit(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, kReplacement);  // a low half without its high half
            continue;
        }
        if (unit < 0xD800 || unit > 0xDBFF) {
            append_utf8(out, unit);
            continue;
        }
        // A high half joins only an escaped low half right after it; any
        // other escape there is read on its own by the next round.
        u32 low = 0;
        bool paired = text.size() - pos >= 6 && text[pos] == '\\' && text[pos + 1] == 'u';
        for (size_t i = 2; paired && i < 6; ++i) {
            const int digit = hex_digit(text[pos + i]);
            paired = digit >= 0;
            low = low << 4 | static_cast<u32>(digit);
        }
        if (paired && low >= 0xDC00 && low <= 0xDFFF) {
            pos += 6;
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            append_utf8(out, kReplacement);
        }
    }
}

bool Parser::array(Value& out, int depth) {
    ++pos;
    out.kind = Value::Kind::array;
    skip_whitespace();
    if (!at_end() && text[pos] == ']') {
        ++pos;
        return true;
    }
    for (;;) {
        out.array.emplace_back();
        if (!value(out.array.back(), depth + 1)) return false;
        skip_whitespace();
        if (at_end() || (text[pos] != ',' && text[pos] != ']')) return fail("expected , or ]");
        if (text[pos++] == ']') return true;
    }
}

bool Parser::object(Value& out, int depth) {
    ++pos;
    out.kind = Value::Kind::object;
    skip_whitespace();
    if (!at_end() && text[pos] == '}') {
        ++pos;
        return true;
    }
    for (;;) {
        skip_whitespace();
        if (at_end() || text[pos] != '"') return fail("expected key");
        std::string key;
        if (!string(key)) return false;
        skip_whitespace();
        if (at_end() || text[pos] != ':') return fail("expected :");
        ++pos;
        Value member;
        if (!value(member, depth + 1)) return false;
        out.object.insert_or_assign(std::move(key), std::move(member));
        skip_whitespace();
        if (at_end() || (text[pos] != ',' && text[pos] != '}')) return fail("expected , or }");
        if (text[pos++] == '}') return true;
    }
}

}  // namespace detail

// ---- Entry points ----

bool parse(std::string_view text, Value& root, std::string& error) {
    detail::Parser parser;
    parser.text = text;
    parser.skip_whitespace();
    if (!parser.value(root, 0)) {
        error = parser.error;
        return false;
    }
    parser.skip_whitespace();
    if (!parser.at_end()) {
        error = "trailing characters after JSON value";
        return false;
    }
    return true;
}

void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
}

std::string error_reply(const std::string& message) {
    std::string reply = "{\"ok\":false,\"error\":\"";
    append_escaped(reply, message);
    reply += "\"}";
    return reply;
}

}  // namespace korvane::json
