#include "src/runtime/overlay/overlay_unread_locals.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A local the code generator names after an instruction: "_" first, then
// "_" and eight upper-case hex digits last ("_co_0300006C").
bool is_generated_local(std::string_view name) {
    if (name.size() < 11 || name[0] != '_' || name[name.size() - 9] != '_') return false;
    for (char c : name.substr(name.size() - 8)) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Whether evaluating `expr` has no effect: no call but the flag readers, no
// assignment, increment or comma.
bool without_effect(std::string_view expr) {
    static constexpr std::string_view kReaders[] = {"cpsr_n()", "cpsr_z()", "cpsr_c()", "cpsr_v()"};
    for (size_t i = 0; i < expr.size(); ++i) {
        const char c = expr[i];
        if (c == ',' || c == ';' || c == '{' || c == '}' || c == '"' || c == '\'') return false;
        if ((c == '+' || c == '-') && i + 1 < expr.size() && expr[i + 1] == c) return false;
        if (c == '=') {
            const char before = i > 0 ? expr[i - 1] : ' ';
            const bool comparison = before == '=' || before == '!' || before == '<' || before == '>' ||
                                    (i + 1 < expr.size() && expr[i + 1] == '=');
            // "<<=" and ">>=" are assignments.
            const bool shift_assign = i >= 2 && (before == '<' || before == '>') && expr[i - 2] == before;
            if (!comparison || shift_assign) return false;
            if (i + 1 < expr.size() && expr[i + 1] == '=') ++i;
            continue;
        }
        if (c == '(' && i > 0 && is_name_char(expr[i - 1])) {
            bool reader = false;
            for (std::string_view r : kReaders) {
                if (i >= r.size() - 2 && expr.substr(i - (r.size() - 2), r.size()) == r) reader = true;
            }
            if (!reader) return false;
        }
    }
    return true;
}

// The local a whole line sets or declares, when the line is one of
// "uint32_t NAME;", "uint32_t NAME = EXPR;" or "NAME = EXPR;" with an EXPR
// without effect; "" otherwise.
std::string_view set_local(std::string_view line) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos || line.back() != ';') return {};
    std::string_view rest = line.substr(at, line.size() - at - 1);
    constexpr std::string_view kType = "uint32_t ";
    const bool declares = rest.substr(0, kType.size()) == kType;
    if (declares) rest.remove_prefix(kType.size());
    size_t end = 0;
    while (end < rest.size() && is_name_char(rest[end])) ++end;
    const std::string_view name = rest.substr(0, end);
    if (!is_generated_local(name)) return {};
    rest.remove_prefix(end);
    if (rest.empty()) return declares ? name : std::string_view{};
    constexpr std::string_view kAssign = " = ";
    if (rest.substr(0, kAssign.size()) != kAssign) return {};
    return without_effect(rest.substr(kAssign.size())) ? name : std::string_view{};
}

}  // namespace

std::string drop_unread_locals(const std::string& body) {
    struct Line {
        std::string_view text;
        std::string_view sets;                 // the local the line only sets, or ""
        bool declares = false;                 // ... and declares it there
        std::vector<std::string_view> names;  // the generated locals it mentions
        size_t scope_end = 0;                  // one past the last line of the block around it
        bool dropped = false;
    };
    std::vector<Line> lines;
    for (size_t at = 0; at < body.size();) {
        size_t eol = body.find('\n', at);
        if (eol == std::string::npos) eol = body.size();
        Line line;
        line.text = std::string_view(body.data() + at, eol - at);
        line.sets = set_local(line.text);
        line.declares = !line.sets.empty() && line.text.find("uint32_t ") == line.text.find_first_not_of(' ');
        for (size_t i = 0; i < line.text.size();) {
            if (!is_name_char(line.text[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < line.text.size() && is_name_char(line.text[end])) ++end;
            const std::string_view name = line.text.substr(i, end - i);
            if (is_generated_local(name)) line.names.push_back(name);
            i = end;
        }
        lines.push_back(std::move(line));
        at = eol + 1;
    }
    // The block each line stands in, by the braces of the code outside
    // comments and literals: a local declared in it is the one every mention
    // up to the block's end names (each copy of an instruction declares its
    // own, in its own block).
    std::vector<size_t> open;  // lines of the blocks open so far, innermost last
    std::vector<size_t> block_of(lines.size(), SIZE_MAX);
    std::vector<size_t> block_end;  // by the line that opened it
    block_end.assign(lines.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        block_of[i] = open.empty() ? SIZE_MAX : open.back();
        const std::string_view text = lines[i].text;
        for (size_t k = 0; k < text.size(); ++k) {
            const char c = text[k];
            if (c == '/' && k + 1 < text.size() && text[k + 1] == '/') break;
            if (c == '/' && k + 1 < text.size() && text[k + 1] == '*') {
                const size_t close = text.find("*/", k + 2);
                if (close == std::string_view::npos) break;
                k = close + 1;
            } else if (c == '"' || c == '\'') {
                for (++k; k < text.size() && text[k] != c; ++k) {
                    if (text[k] == '\\') ++k;
                }
            } else if (c == '{') {
                open.push_back(i);
            } else if (c == '}' && !open.empty()) {
                block_end[open.back()] = i + 1;
                open.pop_back();
            }
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].scope_end = block_of[i] == SIZE_MAX ? lines.size() : block_end[block_of[i]];
    }
    // A declared local every mention of which in its block only sets it goes
    // with those lines; that can leave a local they read unread in turn
    // ("_a = _b;" read _b): go again until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            Line& decl = lines[i];
            if (decl.dropped || !decl.declares) continue;
            const std::string_view name = decl.sets;
            bool unread = true;
            for (size_t k = i; k < decl.scope_end && unread; ++k) {
                const Line& line = lines[k];
                if (line.dropped) continue;
                for (std::string_view mentioned : line.names) {
                    if (mentioned == name && (line.sets != name || (k != i && line.declares))) unread = false;
                }
                if (line.sets == name) {
                    size_t count = 0;
                    for (std::string_view mentioned : line.names) count += mentioned == name ? 1 : 0;
                    if (count != 1) unread = false;
                }
            }
            if (!unread) continue;
            for (size_t k = i; k < decl.scope_end; ++k) {
                if (!lines[k].dropped && lines[k].sets == name) lines[k].dropped = true;
            }
            changed = true;
        }
    }
    std::string out;
    out.reserve(body.size());
    for (const Line& line : lines) {
        if (line.dropped) continue;
        out.append(line.text);
        if (line.text.data() + line.text.size() < body.data() + body.size()) out += '\n';
    }
    return out;
}

}  // namespace korvane
