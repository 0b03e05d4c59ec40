// state.toml: the exact text a commit writes, a round trip through the
// tolerant reader, the reader's rules over hand-written and damaged files,
// and a failed write that keeps the previous file.
#include "src/runtime/mods/mod_state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace mods = korvane::mods;

// Writes a text to state.toml in a temporary folder, reads it back as package selections and
// returns them, expecting the read to succeed whatever the text holds. The tests combine this with
// the writer: selections turn into text through state_file_text, and hand-written or damaged text
// turns into selections here. Comparing the rewritten text shows what the reader kept and what it
// dropped. The other tests go through write_state_file and check the folder too, for leftover
// files and for a previous file that must survive a failed write.
mods::TextMap<mods::PackageSelection> state_read_text(const std::string& text) {
    const kvtest::TempDir dir;
    kvtest::write_text(dir.file("state.toml"), text);
    mods::TextMap<mods::PackageSelection> out;
    EXPECT_TRUE(mods::read_state_file(dir.file("state.toml"), &out));
    return out;
}

mods::TextMap<mods::PackageSelection> state_sample() {
    mods::TextMap<mods::PackageSelection> s;
    s["alpha"].version = "1.0";
    // The fields are enabled, enabled_set and values. The second value holds the characters the
    // writer has to escape: quote, backslash, tab, newline and carriage return.
    s["alpha"].features["on"] = {true, true, {{"level", "3"}, {"tricky", "q\" b\\ t\t n\n r\r"}}};
    // A default entry has no choice of its own, so it is written without an enabled line. That
    // differs from "off" below, which is written as enabled = false.
    s["alpha"].features["plain"] = {};
    s["alpha"].assets["music"] = "/music/pack.bin";
    s["alpha"].assets["unset"] = "";
    s["beta"].version = "";
    s["beta"].features["off"] = {false, true, {}};
    return s;
}

TEST(ModStateFile, TheTextOfACommit) {
    // The blocks are grouped by kind, not by package: all packages, then all features, then
    // assets. A feature's values follow directly after it, because the reader attaches them to the
    // feature before them. The asset with an empty path is left out.
    EXPECT_EQ(mods::state_file_text(state_sample()),
              "format_version = 1\n"
              "\n[[package]]\nid = \"alpha\"\nversion = \"1.0\"\n"
              "\n[[package]]\nid = \"beta\"\nversion = \"\"\n"
              "\n[[feature]]\npackage_id = \"alpha\"\nid = \"on\"\nenabled = true\n"
              "\n[feature.values]\nlevel = \"3\"\ntricky = \"q\\\" b\\\\ t\\t n\\n r\\r\"\n"
              "\n[[feature]]\npackage_id = \"alpha\"\nid = \"plain\"\n"
              "\n[[feature]]\npackage_id = \"beta\"\nid = \"off\"\nenabled = false\n"
              "\n[[asset]]\npackage_id = \"alpha\"\nid = \"music\"\npath = \"/music/pack.bin\"\n");
    EXPECT_EQ(mods::state_file_text({}), "format_version = 1\n");
}

TEST(ModStateFile, RoundTripThroughTheDisk) {
    const kvtest::TempDir dir;
    // Neither "new" nor "mods" exists yet, so the write has to create both levels.
    const std::filesystem::path mods_dir = std::filesystem::path(dir.path()) / "new" / "mods";
    std::string error;
    ASSERT_TRUE(mods::write_state_file(mods_dir, state_sample(), &error)) << error;
    mods::TextMap<mods::PackageSelection> back;
    ASSERT_TRUE(mods::read_state_file(mods_dir / "state.toml", &back));

    mods::TextMap<mods::PackageSelection> expected = state_sample();
    expected["alpha"].assets.erase("unset");  // empty paths are not written
    // Equal sizes together with at() for each expected key prove that the key sets are the same;
    // at() throws on a missing key where indexing would add an empty entry.
    ASSERT_EQ(back.size(), expected.size());
    for (const auto& [id, want] : expected) {
        const mods::PackageSelection& got = back.at(id);
        EXPECT_EQ(got.version, want.version) << id;
        EXPECT_EQ(got.assets, want.assets) << id;
        ASSERT_EQ(got.features.size(), want.features.size()) << id;
        for (const auto& [feature, f] : want.features) {
            EXPECT_EQ(got.features.at(feature).enabled, f.enabled) << feature;
            // Compared separately from enabled so that "plain" must come back as not chosen, and
            // not as chosen and off.
            EXPECT_EQ(got.features.at(feature).enabled_set, f.enabled_set) << feature;
            EXPECT_EQ(got.features.at(feature).values, f.values) << feature;
        }
    }
    // Nothing but the file is left in the folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mods_dir)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(ModStateFile, TolerantReader) {
    struct Case {
        const char* name;
        std::string text;
        std::string written_back;  // what the selection read gives as a file
    };
    const std::string head = "format_version = 1\n";
    // A key counts only once the keys that say where it belongs have been read. In the keys row,
    // version "5" comes before the package id and is lost, and the unquoted 6 is no string, so the
    // version stays empty. In the asset row "/x" has no package and "/y" no asset id, so only "/z"
    // is kept. Features accept their two ids in either order. Naming a package in a feature or
    // asset is enough to create its entry, which is then written as a package block with an empty
    // version.
    const Case cases[] = {
        {"only a format version, any number", "format_version = 99\n", head},
        {"values right after a package block are ignored",
         "[[package]]\nid = \"p\"\nversion = \"1\"\n[feature.values]\nx = \"1\"\n",
         head + "\n[[package]]\nid = \"p\"\nversion = \"1\"\n"},
        {"an enabled value that is not a boolean is ignored",
         "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = yes\n",
         head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\n"},
        {"CRLF lines, comments and blanks",
         "# saved\r\n[[package]]\r\n  id = \"p\"   # the id\r\n\r\nversion = \"2\"\r\n",
         head + "\n[[package]]\nid = \"p\"\nversion = \"2\"\n"},
        {"an unknown header keeps the section before it",
         "[[package]]\nid = \"p\"\n[[unknown]]\nversion = \"3\"\n",
         head + "\n[[package]]\nid = \"p\"\nversion = \"3\"\n"},
        {"a header with blanks inside its brackets is not one",
         "[[package]]\nid = \"p\"\n[[ feature ]]\nversion = \"4\"\n",
         head + "\n[[package]]\nid = \"p\"\nversion = \"4\"\n"},
        {"keys before any header, unknown keys and wrong forms",
         "id = \"lost\"\n[[package]]\nname = \"x\"\nid = unquoted\nversion = \"5\"\nid = \"p\"\nversion = 6\n",
         head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n"},
        {"an asset needs its package before its id, and its id before its path",
         "[[asset]]\nid = \"early\"\npath = \"/x\"\npackage_id = \"p\"\npath = \"/y\"\nid = \"a\"\npath = \"/z\"\n",
         head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n\n[[asset]]\npackage_id = \"p\"\nid = \"a\"\npath = \"/z\"\n"},
        {"values of a feature of a package that is not installed are kept",
         "[[feature]]\nid = \"f\"\npackage_id = \"gone\"\n[feature.values]\nk = \"v\"\n",
         head + "\n[[package]]\nid = \"gone\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"gone\"\nid = \"f\"\n"
                "\n[feature.values]\nk = \"v\"\n"},
        {"a file cut inside a string", "[[package]]\nid = \"p\"\nversion = \"1.",
         head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n"},
    };
    // Comparing rewritten text checks the whole selection at once, including entries that should
    // not be there.
    for (const Case& c : cases) EXPECT_EQ(mods::state_file_text(state_read_text(c.text)), c.written_back) << c.name;
}

TEST(ModStateFile, DamagedFilesNeverFail) {
    // Every prefix of a written file, and random bytes (NULs and control
    // bytes included), read without a failure.
    const std::string text = mods::state_file_text(state_sample());
    // The lengths go up by 7 from 0. The results are dropped: the check is the expectation inside
    // the helper that the read succeeds.
    for (size_t cut = 0; cut <= text.size(); cut += 7) state_read_text(text.substr(0, cut));
    // The fixed seed makes every run use the same damage.
    std::mt19937 rng(102);
    for (int round = 0; round < 50; ++round) {
        std::string noise = text;
        // Positions can repeat, so a round changes at most 20 bytes. The sample text is never
        // empty, which keeps the modulo valid.
        for (int flips = 0; flips < 20; ++flips) noise[rng() % noise.size()] = static_cast<char>(rng() & 0xff);
        state_read_text(noise);
    }

    // A folder in the file's place cannot be read.
    const kvtest::TempDir dir;
    std::filesystem::create_directory(dir.file("state.toml"));
    mods::TextMap<mods::PackageSelection> out;
    EXPECT_FALSE(mods::read_state_file(dir.file("state.toml"), &out));
}

TEST(ModStateFile, AFailedWriteKeepsThePreviousFile) {
    const kvtest::TempDir dir;
    const std::filesystem::path mods_dir = dir.path();
    std::string error;
    ASSERT_TRUE(mods::write_state_file(mods_dir, state_sample(), &error)) << error;
    const std::string before = kvtest::read_text(dir.file("state.toml"));

    // A read-only folder refuses the temporary file (root may write anyway).
    std::filesystem::permissions(mods_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The empty selection would leave just the format line, so a write that got through would show
    // up as a changed file.
    const bool refused = !mods::write_state_file(mods_dir, {}, &error);
    // Write permission has to come back before any check: without it the entries of the folder
    // cannot be deleted.
    std::filesystem::permissions(mods_dir, std::filesystem::perms::owner_all);
    if (refused) {
        EXPECT_EQ(error, "cannot write mod state");
        EXPECT_EQ(kvtest::read_text(dir.file("state.toml")), before);
    }

    // A folder where the file should be is never removed to make room.
    const kvtest::TempDir other;
    // The inner folder makes state.toml a folder with contents, which a plain rename or remove
    // cannot replace.
    std::filesystem::create_directories(std::filesystem::path(other.path()) / "state.toml" / "inside");
    EXPECT_FALSE(mods::write_state_file(other.path(), state_sample(), &error));
    // Only the beginning is compared; what follows the colon is left open.
    EXPECT_EQ(error.rfind("cannot publish mod state: ", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(other.path()) / "state.toml" / "inside"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(other.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left
}

}  // namespace
