#include "src/runtime/mods/mod_toml.h"

#include <limits>
#include <utility>

namespace korvane::mods {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Walks `text` keeping track of double-quoted strings and calls
// `outside(index)` for each byte that is not inside one (the quotes
// themselves are inside); stops early when it returns false.
template <typename Visit>
void walk_outside_strings(std::string_view text, Visit outside) {
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped byte cannot end the string
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (!outside(i)) {
            return;
        }
    }
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view strip_comment(std::string_view line) {
    size_t end = line.size();
    walk_outside_strings(line, [&](size_t i) {
        if (line[i] != '#') return true;
        end = i;
        return false;
    });
    return line.substr(0, end);
}

bool parse_string(std::string_view value, std::string* out) {
    value = trim(value);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    const std::string_view body = value.substr(1, value.size() - 2);
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (++i == body.size()) return false;  // it would escape the closing quote
        switch (body[i]) {
            case '"': text.push_back('"'); break;
            case '\\': text.push_back('\\'); break;
            case 'n': text.push_back('\n'); break;
            case 'r': text.push_back('\r'); break;
            case 't': text.push_back('\t'); break;
            default: return false;
        }
    }
    *out = std::move(text);
    return true;
}

bool parse_bool(std::string_view value, bool* out) {
    value = trim(value);
    if (value == "true") {
        *out = true;
    } else if (value == "false") {
        *out = false;
    } else {
        return false;
    }
    return true;
}

bool parse_int(std::string_view value, i64* out) {
    value = trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty()) return false;
    // The magnitude in unsigned arithmetic: the most negative value has no
    // positive counterpart.
    const u64 limit = negative ? u64{1} << 63 : static_cast<u64>(std::numeric_limits<i64>::max());
    u64 magnitude = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        const u64 digit = static_cast<u64>(c - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    *out = negative ? static_cast<i64>(u64{0} - magnitude) : static_cast<i64>(magnitude);
    return true;
}

bool parse_string_array(std::string_view value, std::vector<std::string>* out) {
    out->clear();
    value = trim(value);
    if (value.size() < 2 || value.front() != '[' || value.back() != ']') return false;
    const std::string_view body = trim(value.substr(1, value.size() - 2));
    if (body.empty()) return true;
    std::vector<std::string> elements;
    size_t start = 0;
    bool ok = true;
    const auto take = [&](size_t end) {
        std::string element;
        ok = parse_string(body.substr(start, end - start), &element);
        if (ok) elements.push_back(std::move(element));
        start = end + 1;
        return ok;
    };
    walk_outside_strings(body, [&](size_t i) { return body[i] != ',' || take(i); });
    if (!ok || !take(body.size())) return false;
    *out = std::move(elements);
    return true;
}

std::string quote_toml(std::string_view text) {
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
            case '\\': quoted += "\\\\"; break;
            case '"': quoted += "\\\""; break;
            case '\t': quoted += "\\t"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            default: quoted.push_back(c); break;
        }
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace korvane::mods
