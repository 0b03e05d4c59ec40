// A Sunvault built with the translation of one image (runner_mode3), run end
// to end: that image runs its translated code with no miss in cartridge
// code; any other image the command line names, with its own digest, runs
// through the miss path after one line naming both digests. The default
// Sunvault carries no translated game and says nothing about it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;
using kvtest::rom_path;

// Cartridge and work RAM addresses in the miss list of a coverage file.
std::vector<std::string> code_misses(const std::string& coverage) {
    const std::string text = kvtest::read_text(coverage);
    std::vector<std::string> out;
    const std::regex miss("\"pc\":\"0x0([2389A-Da-d][0-9A-Fa-f]{6})\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), miss); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
}

TEST(TranslatedBuild, RunsItsImageTranslatedAndAnyOtherThroughTheMissPath) {
    const std::string translated_rom = rom_path("runner_mode3");
    const std::string other_rom = rom_path("runner_vblank_counter");
    const std::string mismatch = "[korvane:runtime] translated code is for ROM SHA-1 " +
                                 e2e::file_sha1(translated_rom) + ", not " + e2e::file_sha1(other_rom) +
                                 ": running this ROM through the interpreter\n";
    struct Case {
        const char* what;
        std::string program;
        std::string rom;
        bool line;              // the mismatch line on stderr
        bool cartridge_misses;  // the coverage file lists cartridge code
    } const cases[] = {
        {"translated image", KV_TRANSLATED_SUNVAULT, translated_rom, false, false},
        {"another image", KV_TRANSLATED_SUNVAULT, other_rom, true, true},
        {"default program", kvtest::sunvault_exe(), translated_rom, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s(c.program);
        const kvtest::ChildResult r =
            s.run(s.boot(c.rom, {"--frames", "30"}), {{"KORVANE_COVERAGE_JSON", s.file("coverage.json")}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const size_t line = r.err.find("translated code is for");
        if (c.line) {
            EXPECT_NE(r.err.find(mismatch), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("translated code is for", line + 1), std::string::npos) << "one line";
        } else {
            EXPECT_EQ(line, std::string::npos) << r.err;
        }
        const std::vector<std::string> misses = code_misses(s.file("coverage.json"));
        EXPECT_EQ(!misses.empty(), c.cartridge_misses) << (misses.empty() ? "" : "first miss 0x0" + misses[0]);
    }
}

}  // namespace
