/*
 * Turns the text of a configuration file into the records of a TranslateConfig. A section header
 * first closes the record before it and then opens its own, and the key lines below gather in that
 * record as raw text. Only on closing are the values converted and checked and the record
 * appended, so keys may come in any order within a table. The first error stops the reading with a
 * message that names the file, and the records appended before it stay in the config.
 */
#include "tools/korvane_translate/translate_config.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

namespace korvane::translate {

namespace {

// A value as written, without its outer quotes. The flag keeps "4" apart from 4, so that number()
// can refuse quoted text and string() bare text. The line lets a message point at the key instead
// of the record's header.
struct Value {
    std::string text;
    bool quoted = false;
    u32 line = 0;
};

// One "[[table]]" record while its keys are read.
struct Record {
    std::string table;  // empty: outside the translator's tables
    u32 line = 0;
    std::map<std::string, Value> keys;
};

// The result is a view into the caller's text and lasts no longer than that text. Dropping "\r"
// lets files with CR LF line ends read like the others, as getline splits at LF alone.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The line up to a "#" that lies outside double quotes.
std::string_view strip_comment(std::string_view line) {
    // The state starts afresh on each line, so a string cannot span lines, and a quote has no
    // escape. In name = "a#b" # x the first # is kept and the line is cut before the second.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

// Must name the same tables as table_keys(). A table listed only here would have its keys refused
// as unknown; one listed only there would be skipped.
bool is_table(std::string_view name) {
    return name == "extra_func" || name == "jump_table" || name == "data_range" || name == "code_copy" ||
           name == "exclude" || name == "thumb_relative_table" || name == "patched_immediate";
}

// The keys each table accepts; the first `required` of them must be given.
struct TableKeys {
    std::string_view table;
    std::vector<std::string_view> keys;
    std::size_t required;
};

// Every table accepts "note", but no record type has a field for it, so its text is dropped when
// the record closes.
const std::vector<TableKeys>& table_keys() {
    static const std::vector<TableKeys> keys = {
        {"extra_func", {"addr", "mode", "name", "end", "note"}, 2},
        {"jump_table", {"addr", "stride", "count", "format", "entries_mode", "name", "note"}, 3},
        {"data_range", {"start", "end", "name", "note"}, 2},
        {"code_copy", {"dest", "source", "length", "name", "note"}, 3},
        {"exclude", {"addr", "reason", "note"}, 1},
        {"thumb_relative_table", {"addr", "entry_size", "count", "site", "note"}, 4},
        {"patched_immediate", {"addr", "note"}, 1},
    };
    return keys;
}

// Reads one text. The path is held by reference and must outlive the reader; config must not be
// null, while error may be.
class Reader {
public:
    Reader(const std::string& path, TranslateConfig* config, std::string* error)
        : path_(path), config_(config), error_(error) {}

    bool parse(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        u32 line_no = 0;
        while (std::getline(in, raw)) {
            ++line_no;
            // This view points into raw, which the next getline overwrites, so key_line() and
            // open() copy what the record keeps.
            const std::string_view line = trim(strip_comment(raw));
            if (line.empty()) continue;
            if (line.front() == '[') {
                // Must come before open(), which overwrites record_; the other way round, the
                // completed record would be lost.
                if (!finish()) return false;
                if (!open(line, line_no)) return false;
                continue;
            }
            if (record_.table.empty()) continue;  // a section the translator does not read
            if (!key_line(line, line_no)) return false;
        }
        // No header follows the last record, so it is closed here; otherwise it would be dropped
        // unchecked.
        return finish();
    }

private:
    bool fail(u32 line, const std::string& what) {
        if (error_ != nullptr) *error_ = path_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    bool open(std::string_view line, u32 line_no) {
        // Cleared for every header, so that keys below a section the translator does not read
        // cannot land in the record before it. The table name then stays empty, which makes
        // parse() skip those lines.
        record_ = Record{};
        if (line.size() >= 4 && line.substr(0, 2) == "[[" && line.substr(line.size() - 2) == "]]") {
            const std::string name(trim(line.substr(2, line.size() - 4)));
            if (is_table(name)) {
                record_.table = name;
                record_.line = line_no;
            }
            return true;
        }
        if (line.back() != ']') return fail(line_no, "malformed section header");
        return true;
    }

    bool key_line(std::string_view line, u32 line_no) {
        // The first "=" splits the line, so a later one stays part of the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail(line_no, "expected key = value");
        const std::string key(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        Value v;
        v.line = line_no;
        if (!value.empty() && value.front() == '"') {
            // The size test catches a lone quote, which would otherwise count as both the opening
            // and the closing one.
            if (value.size() < 2 || value.back() != '"') return fail(line_no, "unterminated string for " + key);
            v.text = std::string(value.substr(1, value.size() - 2));
            v.quoted = true;
        } else {
            v.text = std::string(value);
        }
        bool known = false;
        for (const TableKeys& t : table_keys()) {
            if (t.table != record_.table) continue;
            for (const std::string_view k : t.keys) known |= k == key;
        }
        if (!known) return fail(line_no, "unknown key '" + key + "' in [[" + record_.table + "]]");
        if (record_.keys.contains(key)) return fail(line_no, "duplicate key '" + key + "'");
        record_.keys[key] = std::move(v);
        return true;
    }

    // A u32 key: decimal or 0x hexadecimal, nothing else on the line.
    bool number(const std::string& key, u32* out, bool required = true) {
        const auto it = record_.keys.find(key);
        if (it == record_.keys.end()) {
            if (required) return fail(record_.line, "[[" + record_.table + "]] needs " + key);
            // *out is left alone, so the caller's default stands: an extra_func without "end"
            // keeps 0, meaning none.
            return true;
        }
        const Value& v = it->second;
        std::string_view t = v.text;
        int base = 10;
        // A bare "0x" stays at base 10 and is refused at its "x". A leading zero does not mean
        // octal: 010 reads as 10.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            base = 16;
            t.remove_prefix(2);
        }
        u64 n = 0;
        bool digits = !t.empty() && !v.quoted;
        for (const char c : t) {
            // Underscores group digits and add nothing to the value: 0x0800_1090 reads as
            // 0x08001090.
            if (c == '_') continue;
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) {
                digits = false;
                break;
            }
            n = n * static_cast<u64>(base) + static_cast<u64>(d);
            // Tested after each digit, so n is at most 0xFFFFFFFF before the next step and the u64
            // cannot overflow. 4294967296 is refused at its last digit.
            if (n > 0xFFFFFFFFu) {
                digits = false;
                break;
            }
        }
        if (!digits) return fail(v.line, "invalid number for " + key + ": " + v.text);
        *out = static_cast<u32>(n);
        return true;
    }

    bool string(const std::string& key, std::string* out) {
        const auto it = record_.keys.find(key);
        // A missing key counts as success and leaves *out as it was, which is how defaults such as
        // "abs32" survive. A caller that needs the key must test for it first.
        if (it == record_.keys.end()) return true;
        if (!it->second.quoted) return fail(it->second.line, key + " must be a quoted string");
        *out = it->second.text;
        return true;
    }

    bool mode(const std::string& key, CpuMode* out) {
        const auto it = record_.keys.find(key);
        // Tested before string(), which accepts a missing key; the message for a bad mode below
        // also needs a valid iterator for its line.
        if (it == record_.keys.end()) return fail(record_.line, "[[" + record_.table + "]] needs " + key);
        std::string text;
        if (!string(key, &text)) return false;
        if (text == "arm") {
            *out = CpuMode::Arm;
        } else if (text == "thumb") {
            *out = CpuMode::Thumb;
        } else {
            return fail(it->second.line, "mode must be \"arm\" or \"thumb\", not \"" + text + "\"");
        }
        return true;
    }

    ConfigOrigin origin() const { return {path_, record_.line}; }

    // Each branch appends only after all its checks have passed, so a refused record never reaches
    // the config in part.
    bool finish() {
        if (record_.table.empty()) return true;
        const std::string table = record_.table;
        if (table == "extra_func") return extra_func();
        if (table == "jump_table") return jump_table();
        if (table == "data_range") {
            DataRangeDecl d;
            if (!number("start", &d.start) || !number("end", &d.end) || !string("name", &d.name)) return false;
            if (d.end <= d.start) return fail(record_.line, "[[data_range]] end must lie above start");
            config_->data_ranges.push_back(std::move(d));
            return true;
        }
        if (table == "code_copy") {
            CodeCopyDecl c;
            if (!number("dest", &c.dest) || !number("source", &c.source) || !number("length", &c.length) ||
                !string("name", &c.name)) {
                return false;
            }
            if (c.length == 0) return fail(record_.line, "[[code_copy]] length must not be 0");
            config_->code_copies.push_back(std::move(c));
            return true;
        }
        if (table == "patched_immediate") {
            PatchedImmediateDecl p;
            if (!number("addr", &p.addr)) return false;
            // ARM instructions are 4 bytes long and word-aligned, so an address such as 0x08001092
            // cannot be the start of one.
            if ((p.addr & 3u) != 0) return fail(record_.line, "[[patched_immediate]] addr must be word-aligned");
            config_->patched_immediates.push_back(p);
            return true;
        }
        if (table == "exclude") {
            ExcludeDecl e;
            if (!number("addr", &e.addr) || !string("reason", &e.reason)) return false;
            config_->excludes.push_back(std::move(e));
            return true;
        }
        // The one table left, since open() keeps only names that is_table() knows. A table added
        // there needs its own branch above, or its record would be read as this one.
        ThumbRelativeTableDecl t;
        if (!number("addr", &t.table) || !number("entry_size", &t.entry_size) || !number("count", &t.count) ||
            !number("site", &t.site)) {
            return false;
        }
        if (t.entry_size != 1 && t.entry_size != 2) {
            return fail(record_.line, "[[thumb_relative_table]] entry_size must be 1 or 2");
        }
        if (t.count == 0) return fail(record_.line, "[[thumb_relative_table]] count must not be 0");
        config_->thumb_relative_tables.push_back(t);
        return true;
    }

    // Empty (no name given) or a C identifier.
    static bool identifier(const std::string& name) {
        // Names end up as function symbols, so only ASCII letters, digits and underscores pass,
        // with no digit in front. The first character is looked at only when the name is not
        // empty.
        for (const char c : name) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            if (!ok) return false;
        }
        return name.empty() || name[0] < '0' || name[0] > '9';
    }

    bool extra_func() {
        ExtraFunc f;
        f.origin = origin();
        if (!number("addr", &f.addr) || !mode("mode", &f.mode) || !string("name", &f.name) ||
            !number("end", &f.end, false)) {
            return false;
        }
        // The size is a power of two, so size - 1 masks the low bits that must be clear. An odd
        // Thumb address, as BX would take it, is refused: the mode key alone gives the instruction
        // set.
        if ((f.addr & (instruction_size(f.mode) - 1)) != 0) {
            return fail(record_.line, "[[extra_func]] addr is not aligned for its mode");
        }
        if (f.end != 0 && f.end <= f.addr) return fail(record_.line, "[[extra_func]] end must lie above addr");
        if (!identifier(f.name)) return fail(record_.line, "[[extra_func]] name must be a C identifier");
        config_->extra_funcs.push_back(std::move(f));
        return true;
    }

    bool jump_table() {
        JumpTableDecl t;
        t.origin = origin();
        // Stride and format are checked but not stored, as discovery reads these tables as 4-byte
        // words. Stride must still be given, while format and entries_mode may fall back on the
        // values here.
        u32 stride = 4;
        std::string format = "abs32";
        std::string entries = "auto";
        if (!number("addr", &t.addr) || !number("stride", &stride) || !number("count", &t.count) ||
            !string("format", &format) || !string("entries_mode", &entries) || !string("name", &t.name)) {
            return false;
        }
        if (!identifier(t.name)) return fail(record_.line, "[[jump_table]] name must be a C identifier");
        if (stride != 4) return fail(record_.line, "[[jump_table]] stride must be 4");
        if (format != "abs32") return fail(record_.line, "[[jump_table]] format must be \"abs32\"");
        if (t.count == 0) return fail(record_.line, "[[jump_table]] count must not be 0");
        if ((t.addr & 3u) != 0) return fail(record_.line, "[[jump_table]] addr must be word aligned");
        if (entries == "auto") {
            t.entries_mode = TableEntriesMode::Auto;
        } else if (entries == "arm") {
            t.entries_mode = TableEntriesMode::Arm;
        } else if (entries == "thumb") {
            t.entries_mode = TableEntriesMode::Thumb;
        } else if (entries == "interworking") {
            t.entries_mode = TableEntriesMode::Interworking;
        } else {
            return fail(record_.line,
                        "[[jump_table]] entries_mode must be \"auto\", \"arm\", \"thumb\" or \"interworking\"");
        }
        config_->jump_tables.push_back(t);
        return true;
    }

    const std::string& path_;
    TranslateConfig* config_;
    std::string* error_;
    Record record_;
};

}  // namespace

bool parse_translate_config(const std::string& text, const std::string& path, TranslateConfig* config,
                            std::string* error) {
    // Records are appended to what config already holds, so several files can be read into it in
    // turn, each with a reader of its own.
    Reader reader(path, config, error);
    return reader.parse(text);
}

bool read_translate_config(const std::string& path, TranslateConfig* config, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr) *error = path + ": cannot read the configuration file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a real read error counts. An empty file sets the fail bit of text, not the bad bit of
    // in, and goes on to parse as an empty string with no records.
    if (in.bad()) {
        if (error != nullptr) *error = path + ": cannot read the configuration file";
        return false;
    }
    return parse_translate_config(text.str(), path, config, error);
}

}  // namespace korvane::translate
