#include "src/runtime/overlay/overlay_lean_body.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// "INDENT[uint32_t ]NAME;" or "INDENT[uint32_t ]NAME = EXPR;" of a generated
// local, split up (the name empty when the line is of neither shape; the
// value empty without " = ").
struct Definition {
    std::string_view name, value;
    bool declares = false;
    bool assigns = false;
};
Definition local_line(std::string_view line) {
    const size_t at = line.find_first_not_of(' ');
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
    if (rest.empty()) return {name, {}, declares, false};
    constexpr std::string_view kAssign = " = ";
    if (rest.substr(0, kAssign.size()) != kAssign) return {};
    return {name, rest.substr(kAssign.size()), declares, true};
}

// The local a whole line sets or declares, when the line is one of
// "uint32_t NAME;", "uint32_t NAME = EXPR;" or "NAME = EXPR;" with an EXPR
// without effect; "" otherwise.
std::string_view set_local(std::string_view line) {
    const Definition d = local_line(line);
    if (!d.assigns) return d.declares ? d.name : std::string_view{};
    return without_effect(d.value) ? d.name : std::string_view{};
}

// The lines of `body`, without their line ends.
std::vector<std::string_view> split_lines(const std::string& body) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < body.size();) {
        size_t eol = body.find('\n', at);
        if (eol == std::string::npos) eol = body.size();
        lines.emplace_back(body.data() + at, eol - at);
        at = eol + 1;
    }
    return lines;
}

// For each line, one past the last line of the block it stands in, by the
// braces of the code outside comments and literals (the whole body for a
// line outside every block), and where that block's first line is.
struct Blocks {
    std::vector<size_t> begin, end;
};
Blocks blocks_of(const std::vector<std::string_view>& lines) {
    std::vector<size_t> open;  // lines of the blocks open so far, innermost last
    std::vector<size_t> block_of(lines.size(), SIZE_MAX);
    std::vector<size_t> block_end(lines.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        block_of[i] = open.empty() ? SIZE_MAX : open.back();
        const std::string_view text = lines[i];
        for (size_t k = 0; k < text.size(); ++k) {
            const char c = text[k];
            if (c != '/' && c != '"' && c != '\'' && c != '{' && c != '}') continue;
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
    Blocks out;
    out.begin.resize(lines.size());
    out.end.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        out.begin[i] = block_of[i] == SIZE_MAX ? 0 : block_of[i];
        out.end[i] = block_of[i] == SIZE_MAX ? lines.size() : block_end[block_of[i]];
    }
    return out;
}

// The names in `text`, outside comments.
template <typename Each>
void each_name(std::string_view text, const Each& each) {
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) return;
            i = close + 2;
            continue;
        }
        if (!is_name_char(c)) {
            ++i;
            continue;
        }
        // A number is no name: skip it whole ("0x0300006Cu").
        if (c >= '0' && c <= '9') {
            while (i < text.size() && is_name_char(text[i])) ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_name_char(text[end])) ++end;
        each(text.substr(i, end - i), i, end);
        i = end;
    }
}

// Whether `text` may assign `name`: an assignment operator after it or an
// increment or decrement beside it.
bool may_assign(std::string_view text, std::string_view name) {
    bool assigns = false;
    each_name(text, [&](std::string_view found, size_t begin, size_t end) {
        if (found != name) return;
        size_t k = end;
        while (k < text.size() && text[k] == ' ') ++k;
        const std::string_view after = text.substr(k);
        if ((after.size() >= 2 && after[0] == '=' && after[1] != '=') || (after.size() == 1 && after[0] == '=')) {
            assigns = true;
        }
        for (std::string_view op : {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "++", "--"}) {
            if (after.substr(0, op.size()) == op) assigns = true;
        }
        if (begin >= 2 && (text.substr(begin - 2, 2) == "++" || text.substr(begin - 2, 2) == "--")) assigns = true;
    });
    return assigns;
}

// A value that names only locals of the body and constants: generated
// locals, the straight run's "_sr_" locals, numbers and uint32_t casts.
bool only_locals(std::string_view expr) {
    bool ok = without_effect(expr);
    each_name(expr, [&](std::string_view name, size_t, size_t) {
        const bool number = name[0] >= '0' && name[0] <= '9';
        if (!(number || name == "uint32_t" || is_generated_local(name) || name.substr(0, 4) == "_sr_")) ok = false;
    });
    return ok;
}

// "INDENT[uint32_t ]NAME = EXPR;" split up: the local set and its value
// (both empty when the line is not of that shape).
Definition definition_of(std::string_view line) {
    const Definition d = local_line(line);
    return d.assigns ? d : Definition{};
}

// A plain assignment "INDENT[uint32_t ]NAME OP EXPR;" with one statement,
// an EXPR without effect, and no block.
bool plain_assignment(std::string_view line) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos || line.back() != ';' || line.find(';') != line.size() - 1) return false;
    std::string_view rest = line.substr(at, line.size() - at - 1);
    if (rest.find_first_of("{}") != std::string_view::npos) return false;
    constexpr std::string_view kType = "uint32_t ";
    if (rest.substr(0, kType.size()) == kType) rest.remove_prefix(kType.size());
    size_t end = 0;
    while (end < rest.size() && is_name_char(rest[end])) ++end;
    if (end == 0) return false;
    rest.remove_prefix(end);
    for (std::string_view op : {" = ", " += ", " -= ", " |= ", " &= ", " ^= "}) {
        if (rest.substr(0, op.size()) == op) return without_effect(rest.substr(op.size()));
    }
    return false;
}

// Whether control can arrive at `line` other than from the line before it.
bool is_label(std::string_view line) {
    const size_t last = line.find_last_not_of(' ');
    if (last == std::string_view::npos) return false;
    const std::string_view code = line.substr(0, last + 1);
    return code.back() == ':' || (code.size() >= 2 && code.substr(code.size() - 2) == ":;");
}

// Whether `line` holds a brace outside its comments.
bool has_brace(std::string_view line) {
    bool brace = false;
    for (size_t k = 0; k < line.size(); ++k) {
        if (line.compare(k, 2, "/*") == 0) {
            const size_t close = line.find("*/", k + 2);
            if (close == std::string_view::npos) break;
            k = close + 1;
        } else if (line[k] == '{' || line[k] == '}') {
            brace = true;
        }
    }
    return brace;
}

// Whether `text` is one number token ("0x000000FFu", "0u").
bool is_number(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    for (char c : text) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

// `value` without a trailing " + 0x00000000u" or " - 0x00000000u".
std::string_view without_zero_offset(std::string_view value) {
    for (std::string_view zero : {" + 0x00000000u", " - 0x00000000u"}) {
        if (value.size() > zero.size() && value.substr(value.size() - zero.size()) == zero) {
            return value.substr(0, value.size() - zero.size());
        }
    }
    return value;
}

// "INDENT" + `call` + "(ARGS, LAST);": ARGS and LAST split up (both empty
// when the line is not of that shape or ARGS leaves a parenthesis open).
struct FlagCall {
    std::string_view indent, args, last;
};
FlagCall flag_call_line(std::string_view line, std::string_view call) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos) return {};
    std::string_view rest = line.substr(at);
    if (rest.substr(0, call.size()) != call || rest.size() < call.size() + 3) return {};
    if (rest[call.size()] != '(' || rest.substr(rest.size() - 2) != ");") return {};
    const std::string_view inside = rest.substr(call.size() + 1, rest.size() - call.size() - 3);
    const size_t comma = inside.rfind(", ");
    if (comma == std::string_view::npos) return {};
    const std::string_view args = inside.substr(0, comma);
    int depth = 0;
    for (char c : args) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth < 0) return {};
    }
    if (depth != 0) return {};
    return {line.substr(0, at), args, inside.substr(comma + 2)};
}

// Whether every mention of `name` in `line` reads its value: none follows
// a type or other name (a declaration of it) or takes its address.
bool plain_mentions(std::string_view line, std::string_view name) {
    bool plain = true;
    each_name(line, [&](std::string_view found, size_t begin, size_t) {
        if (found != name) return;
        size_t k = begin;
        while (k > 0 && line[k - 1] == ' ') --k;
        if (k > 0 && (is_name_char(line[k - 1]) || line[k - 1] == '&')) plain = false;
    });
    return plain;
}

// The statements "NAME = EXPR;" inside `line` that follow "{ " or "; " and
// set `name` to a value without effect: how many there are, and (into
// `without`, when given) the line with them taken out.
size_t embedded_sets(std::string_view line, std::string_view name, std::string* without) {
    size_t count = 0, from = 0;
    std::string out;
    for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        if (at < 2 || (line[at - 2] != '{' && line[at - 2] != ';') || line[at - 1] != ' ') continue;
        const size_t end = at + name.size();
        if (end < line.size() && is_name_char(line[end])) continue;
        if (line.compare(end, 3, " = ") != 0) continue;
        const size_t semi = line.find(';', end);
        if (semi == std::string_view::npos) continue;
        const std::string_view value = line.substr(end + 3, semi - end - 3);
        if (value.find_first_of("{}") != std::string_view::npos || !without_effect(value)) continue;
        ++count;
        // "{ NAME = EXPR; }" keeps "{ }"; "; NAME = EXPR;" loses its space too.
        out.append(line.substr(from, at - 1 - from));
        from = semi + 1;
        at = semi;
    }
    if (without != nullptr) *without = out.append(line.substr(from));
    return count;
}

// The body as the passes share it: its lines, the blocks they stand in
// (braces never change), and what each line sets and names, worked out
// again only for a line a pass rewrites.
class LeanLines {
public:
    explicit LeanLines(const std::string& body) : body_(body) {
        const std::vector<std::string_view> views = split_lines(body);
        blocks_ = blocks_of(views);
        text_.reserve(views.size());
        for (std::string_view v : views) text_.emplace_back(v);
        info_.resize(text_.size());
        for (size_t i = 0; i < text_.size(); ++i) read_line(i);
    }

    // Takes out each assignment and declaration of a local that nothing in
    // its block reads.
    void drop_unread() {
        std::unordered_map<std::string_view, std::vector<size_t>> declared;
        for (size_t i = 0; i < text_.size(); ++i) {
            if (!info_[i].dropped && info_[i].declares) declared[info_[i].sets].push_back(i);
        }
        // The reads of each declaration: mentions in its block on lines it
        // may not lose.
        std::unordered_map<size_t, size_t> reads;
        std::vector<size_t> unread;
        for (const auto& [name, at] : declared) {
            for (size_t d : at) {
                size_t n = 0;
                for (size_t k = d; k < blocks_.end[d]; ++k) {
                    if (info_[k].dropped || only_sets(d, k)) continue;
                    for (std::string_view m : info_[k].names) n += m == name ? 1 : 0;
                }
                reads[d] = n;
                if (n == 0) unread.push_back(d);
            }
        }
        // Dropping a local's lines can leave a local they read unread in
        // turn ("_a = _b;" read _b).
        while (!unread.empty()) {
            const size_t d = unread.back();
            unread.pop_back();
            if (info_[d].dropped) continue;
            const std::string_view name = info_[d].sets;
            for (size_t k = d; k < blocks_.end[d]; ++k) {
                if (info_[k].dropped || !only_sets(d, k)) continue;
                info_[k].dropped = true;
                for (std::string_view m : info_[k].names) {
                    if (m == name) continue;
                    const auto it = declared.find(m);
                    if (it == declared.end()) continue;
                    for (size_t e : it->second) {
                        if (e > k || k >= blocks_.end[e] || info_[e].dropped) continue;
                        if (--reads[e] == 0) unread.push_back(e);
                    }
                }
            }
        }
    }

    // Takes out a declared local that is only ever set, where some of its
    // settings are statements inside a line of several ("{ _op2 = x; _co =
    // y; }", a shift by a register's cases): those statements go from their
    // lines, and its own lines go.
    void drop_unread_statements() {
        for (size_t d = 0; d < text_.size(); ++d) {
            if (info_[d].dropped || !info_[d].declares) continue;
            const Definition decl = local_line(text_[d]);
            if (decl.assigns) continue;
            const std::string name(info_[d].sets);
            std::vector<size_t> lines, inner;
            bool read = false;
            for (size_t k = d + 1; k < blocks_.end[d] && !read; ++k) {
                if (info_[k].dropped || mentions_of(k, name) == 0) continue;
                if (only_sets(d, k)) {
                    lines.push_back(k);
                } else if (mentions_of(k, name) == embedded_sets(text_[k], name, nullptr)) {
                    inner.push_back(k);
                } else {
                    read = true;
                }
            }
            if (read || inner.empty()) continue;
            for (size_t k : inner) {
                std::string out;
                embedded_sets(text_[k], name, &out);
                text_[k] = std::move(out);
                read_line(k);
            }
            for (size_t k : lines) info_[k].dropped = true;
            info_[d].dropped = true;
        }
    }

    // Writes the value of a local set once and read once by a plain
    // assignment later in the same straight-line stretch of its block into
    // that read.
    void forward_single_use() {
        for (size_t i = 0; i < text_.size(); ++i) {
            if (info_[i].dropped) continue;
            const Definition def = definition_of(text_[i]);
            if (def.name.empty() || !only_locals(def.value)) continue;
            const std::string name(def.name), value(def.value);
            // The names of the value, which nothing may assign before the read.
            std::vector<std::string> reads;
            each_name(value, [&](std::string_view n, size_t, size_t) {
                if (n[0] == '_') reads.emplace_back(n);
            });
            // The one read: the next line that names the local.
            size_t use = SIZE_MAX;
            for (size_t k = i + 1; k < blocks_.end[i]; ++k) {
                if (info_[k].dropped) continue;
                if (mentions_of(k, name) != 0) {
                    use = k;
                    break;
                }
                bool blocked = has_brace(text_[k]) || is_label(text_[k]);
                for (const std::string& r : reads) blocked = blocked || may_assign(text_[k], r);
                if (blocked) break;
            }
            if (use == SIZE_MAX || blocks_.end[use] != blocks_.end[i] || mentions_of(use, name) != 1 ||
                !plain_assignment(text_[use]) || may_assign(text_[use], name)) {
                continue;
            }
            // No other mention in the block but declarations of the local alone.
            std::vector<size_t> declarations;
            bool other = false;
            const std::string alone = "uint32_t " + name + ";";
            for (size_t k = blocks_.begin[i]; k < blocks_.end[i] && !other; ++k) {
                if (info_[k].dropped || k == i || k == use || mentions_of(k, name) == 0) continue;
                const size_t at = text_[k].find_first_not_of(' ');
                if (at != std::string::npos && text_[k].compare(at, std::string::npos, alone) == 0) {
                    declarations.push_back(k);
                } else {
                    other = true;
                }
            }
            if (other || (!def.declares && declarations.empty())) continue;
            const bool single = value.find_first_of(" ()") == std::string::npos;
            const std::string with = single ? value : "(" + value + ")";
            size_t from = 0, to = 0;
            each_name(std::string_view(text_[use]), [&](std::string_view n, size_t begin, size_t end) {
                if (n == name) from = begin, to = end;
            });
            text_[use].replace(from, to - from, with);
            read_line(use);
            info_[i].dropped = true;
            for (size_t k : declarations) info_[k].dropped = true;
        }
    }

    // Writes what a local is set to, a number or another local, into every
    // later mention of it in its block, when nothing else sets the local (or,
    // for a copy, the local it copies) up to its last mention and no label
    // lies between (no jump can reach a mention past the setting), and takes
    // out the local's own lines: tcc then folds what a number makes constant
    // and keeps no second copy of a register.
    void forward_plain_values() {
        for (size_t i = 0; i < text_.size(); ++i) {
            if (info_[i].dropped) continue;
            const Definition def = definition_of(text_[i]);
            if (def.name.empty()) continue;
            // An address with a zero offset ("_sr_r3 + 0x00000000u") is a copy too.
            const std::string_view copied = without_zero_offset(def.value);
            const bool copy = is_generated_local(copied) || copied.substr(0, 4) == "_sr_";
            if (!is_number(copied) && !(copy && copied.find_first_not_of(
                                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                                                    std::string_view::npos)) {
                continue;
            }
            const std::string name(def.name), value(copied);
            const std::string alone = "uint32_t " + name + ";";
            std::vector<size_t> declarations, uses;
            bool unsafe = name == value;
            for (size_t k = blocks_.begin[i]; k < blocks_.end[i] && !unsafe; ++k) {
                if (info_[k].dropped || k == i || mentions_of(k, name) == 0) continue;
                const size_t at = text_[k].find_first_not_of(' ');
                if (k < i) {
                    const bool lone = at != std::string::npos && text_[k].compare(at, std::string::npos, alone) == 0;
                    if (lone && !def.declares) {
                        declarations.push_back(k);
                    } else {
                        unsafe = true;
                    }
                } else if (may_assign(text_[k], name) || !plain_mentions(text_[k], name)) {
                    unsafe = true;
                } else {
                    uses.push_back(k);
                }
            }
            if (unsafe || (!def.declares && declarations.size() != 1)) continue;
            const size_t last = uses.empty() ? i : uses.back();
            for (size_t k = i + 1; k <= last && !unsafe; ++k) {
                if (info_[k].dropped) continue;
                unsafe = is_label(text_[k]) ||
                         (copy && (may_assign(text_[k], value) || !plain_mentions(text_[k], value)));
            }
            if (unsafe) continue;
            for (size_t k : uses) {
                std::string out;
                size_t from = 0;
                each_name(std::string_view(text_[k]), [&](std::string_view n, size_t begin, size_t end) {
                    if (n != name) return;
                    out.append(text_[k], from, begin - from);
                    out += value;
                    from = end;
                });
                out.append(text_[k], from, std::string::npos);
                text_[k] = std::move(out);
                read_line(k);
            }
            info_[i].dropped = true;
            for (size_t k : declarations) info_[k].dropped = true;
        }
    }

    // A logical operation's flags with the carry it found: the call that
    // writes C back as it was ("cpsr_set_nzc_logic(R, cpsr_c())", or through
    // a local set to cpsr_c() with nothing between that may change the flags)
    // sets N and Z alone. The local's own lines are then unread.
    void keep_carry() {
        static constexpr std::string_view kLogic = "cpsr_set_nzc_logic";
        for (size_t i = 0; i < text_.size(); ++i) {
            if (info_[i].dropped) continue;
            const FlagCall call = flag_call_line(text_[i], kLogic);
            if (call.args.empty()) continue;
            bool keeps = call.last == "cpsr_c()";
            if (!keeps && is_generated_local(call.last) && mentions_of(i, call.last) == 1) {
                const std::string name(call.last);
                // The local's one setting: "NAME = cpsr_c();" earlier in the
                // stretch, every line between an assignment of another local
                // that leaves the flags alone; no other mention in the block
                // but its lone declaration.
                size_t set = SIZE_MAX;
                for (size_t k = i; k-- > blocks_.begin[i];) {
                    if (info_[k].dropped) continue;
                    const Definition d = definition_of(text_[k]);
                    if (d.name == call.last) {
                        if (d.value == "cpsr_c()") set = k;
                        break;
                    }
                    const Definition lone = local_line(text_[k]);
                    const bool declaration = lone.declares && !lone.assigns;
                    if ((!declaration && !plain_assignment(text_[k])) || text_[k].find("cpsr") != std::string::npos ||
                        mentions_of(k, name) != 0 || is_label(text_[k])) {
                        break;
                    }
                }
                if (set != SIZE_MAX && blocks_.end[set] == blocks_.end[i]) {
                    const std::string alone = "uint32_t " + name + ";";
                    keeps = true;
                    for (size_t k = blocks_.begin[i]; k < blocks_.end[i] && keeps; ++k) {
                        if (info_[k].dropped || k == i || k == set || mentions_of(k, name) == 0) continue;
                        const size_t at = text_[k].find_first_not_of(' ');
                        keeps = at != std::string::npos && text_[k].compare(at, std::string::npos, alone) == 0;
                    }
                }
            }
            if (!keeps) continue;
            text_[i] = std::string(call.indent) + "cpsr_set_nz(" + std::string(call.args) + ");";
            read_line(i);
        }
    }

    std::string text() const {
        std::string out;
        out.reserve(body_.size());
        bool any = false;
        for (size_t i = 0; i < text_.size(); ++i) {
            if (info_[i].dropped) continue;
            out += text_[i];
            out += '\n';
            any = true;
        }
        if (any && !body_.empty() && body_.back() != '\n') out.pop_back();
        return out;
    }

private:
    struct Info {
        std::string_view sets;                 // the local the line only sets, or ""
        bool declares = false;                 // ... and declares it there
        std::vector<std::string_view> names;  // the generated locals it mentions
        bool dropped = false;
    };

    void read_line(size_t i) {
        Info& info = info_[i];
        const std::string_view line = text_[i];
        info.sets = set_local(line);
        info.declares = !info.sets.empty() && line.find("uint32_t ") == line.find_first_not_of(' ');
        info.names.clear();
        each_name(line, [&](std::string_view name, size_t, size_t) {
            if (is_generated_local(name)) info.names.push_back(name);
        });
    }

    size_t mentions_of(size_t k, std::string_view name) const {
        size_t n = 0;
        for (std::string_view m : info_[k].names) n += m == name ? 1 : 0;
        return n;
    }

    // Whether line `k` is one the declaration at `d` may lose: it only sets
    // the local, once, and declares no second one.
    bool only_sets(size_t d, size_t k) const {
        const Info& line = info_[k];
        if (line.sets != info_[d].sets || (k != d && line.declares)) return false;
        return mentions_of(k, line.sets) == 1;
    }

    const std::string& body_;
    Blocks blocks_;
    std::vector<std::string> text_;  // never reallocated once filled: the views point into it
    std::vector<Info> info_;
};

// `text` with each `from` replaced by `to`.
std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::string set_run_context_in_place(const std::string& body) {
    const std::string declared = replaced_all(body, "RuntimeRunContext _sr = runtime_run_context();",
                                              "RuntimeRunContext _sr; runtime_run_context_set(_sr);");
    const std::string set = replaced_all(declared, " _sr = runtime_run_context();", " runtime_run_context_set(_sr);");
    // The store's test of the running code reads the span from the context:
    // "runtime_run_in_ram(NAME, _sr.store_regions)" becomes
    // "runtime_run_in_ram_of(NAME, _sr)".
    constexpr std::string_view kTest = "runtime_run_in_ram(";
    constexpr std::string_view kRegions = ", _sr.store_regions)";
    std::string out;
    out.reserve(set.size());
    size_t last = 0;
    for (size_t at = set.find(kTest); at != std::string::npos; at = set.find(kTest, at + 1)) {
        size_t end = at + kTest.size();
        while (end < set.size() && is_name_char(set[end])) ++end;
        if (end == at + kTest.size() || set.compare(end, kRegions.size(), kRegions) != 0) continue;
        out.append(set, last, at - last);
        out += "runtime_run_in_ram_of(";
        out.append(set, at + kTest.size(), end - at - kTest.size());
        out += ", _sr)";
        last = end + kRegions.size();
    }
    out.append(set, last, std::string::npos);
    return out;
}

std::string drop_unread_locals(const std::string& body) {
    LeanLines lines(body);
    lines.drop_unread();
    return lines.text();
}

std::string forward_single_use_locals(const std::string& body) {
    LeanLines lines(body);
    lines.forward_single_use();
    return lines.text();
}

std::string forward_plain_locals(const std::string& body) {
    LeanLines lines(body);
    lines.forward_plain_values();
    return lines.text();
}

std::string keep_carry_flags(const std::string& body) {
    LeanLines lines(body);
    lines.keep_carry();
    return lines.text();
}

std::string lean_overlay_body(const std::string& body) {
    // Unread locals first: a carry out nothing reads still names the operand
    // it was worked out from. A carry kept as it was leaves its local unread
    // for the last pass.
    LeanLines lines(body);
    lines.drop_unread();
    lines.forward_plain_values();
    lines.keep_carry();
    lines.forward_single_use();
    lines.drop_unread_statements();
    lines.drop_unread();
    return set_run_context_in_place(lines.text());
}

}  // namespace korvane
