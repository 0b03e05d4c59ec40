// The table of environment variables in docs/environment.md against the
// program's sources: every variable the code reads has its row, and every
// row of the program's own switches names one the code still reads.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool own_switch(const std::string& name) {
    for (const char* prefix : {"KORVANE_", "SUNVAULT_", "RECOMP_", "LNG_", "PSX_LAUNCHER_"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

bool name_char(char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; }

// The name in the string literal that opens at `text[at]`, or "" when the
// literal is not a whole variable name.
std::string literal_name(const std::string& text, size_t at) {
    if (at >= text.size() || text[at] != '"') return {};
    size_t end = at + 1;
    while (end < text.size() && name_char(text[end])) ++end;
    if (end == at + 1 || end >= text.size() || text[end] != '"') return {};
    return text.substr(at + 1, end - at - 1);
}

// The variables one source file reads: the program's own switches named
// anywhere in it, and any name handed straight to a function that reads the
// environment.
void names_in(const std::string& text, std::set<std::string>& names) {
    for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const std::string name = literal_name(text, at);
        if (own_switch(name)) names.insert(name);
    }
    for (const char* reader : {"getenv(", "env_raw(", "env_get(", "env_switch("}) {
        const std::string call = reader;
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            size_t open = at + call.size();
            while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
            const std::string name = literal_name(text, open);
            if (!name.empty()) names.insert(name);
        }
    }
}

std::set<std::string> names_the_code_reads() {
    std::set<std::string> names;
    for (const char* folder : {"src", "machine", "launcher", "game", "tools", "libs"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kvtest::source_path(folder))) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".c")) {
                names_in(kvtest::read_text(entry.path().string()), names);
            }
        }
    }
    return names;
}

// The names of the table's rows: lines that start "| `NAME` |".
std::set<std::string> names_the_table_lists(const std::string& doc) {
    std::set<std::string> names;
    for (size_t line = 0; line < doc.size();) {
        size_t end = doc.find('\n', line);
        if (end == std::string::npos) end = doc.size();
        const std::string row = doc.substr(line, end - line);
        if (row.rfind("| `", 0) == 0) {
            const size_t close = row.find('`', 3);
            if (close != std::string::npos) names.insert(row.substr(3, close - 3));
        }
        line = end + 1;
    }
    return names;
}

TEST(EnvironmentTable, ListsEveryVariableTheCodeReads) {
    const std::set<std::string> read = names_the_code_reads();
    const std::set<std::string> listed = names_the_table_lists(kvtest::read_text(kvtest::source_path("docs/environment.md")));
    ASSERT_FALSE(read.empty()) << "the sources were not found";
    for (const std::string& name : read) EXPECT_TRUE(listed.count(name)) << name << " is read but not in docs/environment.md";
    for (const std::string& name : listed) {
        if (own_switch(name)) {
            EXPECT_TRUE(read.count(name)) << name << " is in docs/environment.md but nothing reads it";
        }
    }
}

}  // namespace
