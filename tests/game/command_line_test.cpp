// What a new user's command lines do to the files around the program: each
// row runs the program from its own scratch folder (with its own program
// path there, so remembered paths stay inside the row) and checks the line it
// prints, its exit code and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "launcher/core/path_files.h"
#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

const std::string kCounter = kvtest::rom_path("runner_vblank_counter");
const std::string kSram = kvtest::rom_path("runner_sram_writer");

using Args = std::vector<std::string>;

// The value after `option` replaced, or the option and its value dropped.
Args with_value(Args args, const std::string& option, const std::string& value) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) args[i + 1] = value;
    }
    return args;
}
Args without(Args args, const std::string& option) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != option) continue;
        const auto at = args.begin() + static_cast<std::ptrdiff_t>(i);
        args.erase(at, at + 2);
    }
    return args;
}

struct Row {
    const char* name;
    // Writes the files present before the run and answers its arguments.
    std::function<Args(const Scratch&)> args;
    std::map<std::string, std::string> env;
    std::string line;         // a whole stderr line; "{dir}" stands for the scratch folder
    bool first;               // the line is the first one on stderr
    int exit_code;
    // Files left in the scratch folder: name -> first line ("*": any content).
    std::map<std::string, std::string> left;
    std::vector<std::string> absent;
};

// Remembered-path files naming the good images, as an earlier run left them.
void remember_good_images(const Scratch& s) {
    kvtest::write_text(s.file("rom.cfg"), kCounter + "\n");
    kvtest::write_text(s.file("bios.cfg"), kvtest::stand_in_bios_path() + "\n");
}

std::map<std::string, std::string> remembered_good() {
    return {{"rom.cfg", kCounter}, {"bios.cfg", kvtest::stand_in_bios_path()}};
}

const std::vector<std::string> kNothingRemembered = {"rom.cfg", "bios.cfg"};

std::vector<Row> rows() {
    return {
        {"GoodRunRemembersItsPaths", [](const Scratch& s) { return s.boot(kCounter, {"--frames", "1"}); }, {}, "",
         false, 0, remembered_good(), {}},

        // Bounds and digests are checked before any file is read.
        {"FramesZero", [](const Scratch& s) { return s.boot(kCounter, {"--frames", "0"}); }, {},
         "[korvane:runtime] invalid --frames value (expected 1..2147483647)", true, 1, {}, kNothingRemembered},
        {"FramesNegative", [](const Scratch& s) { return s.boot(kCounter, {"--frames", "-3"}); }, {},
         "[korvane:runtime] invalid --frames value (expected 1..2147483647)", true, 1, {}, kNothingRemembered},
        {"FramesBeyondTheirRange",
         [](const Scratch& s) { return s.boot(kCounter, {"--frames", "99999999999"}); }, {},
         "[korvane:runtime] invalid --frames value (expected 1..2147483647)", true, 1, {}, kNothingRemembered},
        {"FramesNotADecimalNumber", [](const Scratch& s) { return s.boot(kCounter, {"--frames", "0x10"}); }, {},
         "[korvane:runtime] invalid --frames value (expected 1..2147483647)", true, 1, {}, kNothingRemembered},
        {"StepsZero", [](const Scratch& s) { return s.boot(kCounter, {"--steps", "0"}); }, {},
         "[korvane:runtime] invalid --steps value (expected 1..2147483647)", true, 1, {}, kNothingRemembered},
        {"ShortRomDigest",
         [](const Scratch& s) { return with_value(s.boot(kCounter, {"--frames", "1"}), "--rom-sha1", "e7c715cf"); },
         {}, "[korvane:runtime] invalid --rom-sha1 value (expected 40 hex digits)", true, 1, {}, kNothingRemembered},
        {"TomlDigestNotHex",
         [](const Scratch& s) {
             kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"the digest goes here\"\n");
             return without(s.boot(kCounter, {"--frames", "1"}), "--rom-sha1");
         },
         {}, "[korvane:runtime] invalid [rom].sha1 value in {dir}/game.toml (expected 40 hex digits)", true, 1, {},
         kNothingRemembered},
        {"MissingDigestNamesBothWays",
         [](const Scratch& s) { return without(s.boot(kCounter, {"--frames", "1"}), "--rom-sha1"); }, {},
         "[korvane:runtime] missing expected ROM SHA-1: pass --rom-sha1 <40 hex digits> or set [rom].sha1 in the "
         "game's TOML",
         true, 1, {}, kNothingRemembered},

        // A configuration file named on the command line must be there and
        // readable; a syntax error refuses the run before any file is
        // written, an unknown key only warns.
        {"ConfigNamedButMissing",
         [](const Scratch& s) { return s.boot(kCounter, {"--frames", "1", "--config", "none.toml"}); }, {},
         "[korvane:runtime] config file does not exist: none.toml", true, 1, {}, kNothingRemembered},
        {"ConfigSyntaxError",
         [](const Scratch& s) {
             kvtest::write_text(s.file("bad.toml"), "[video]\nscreen = \"backlit\"\nsharp filter\n");
             return s.boot(kCounter, {"--frames", "1", "--config", "bad.toml"});
         },
         {},
         "[korvane:runtime] syntax error in {dir}/bad.toml line 3: expected \"[section]\" or \"key = value\"", true, 1,
         {}, kNothingRemembered},
        {"ConfigUnknownKeyWarns",
         [](const Scratch& s) {
             kvtest::write_text(s.file("game.toml"), "[video]\nsharp_filtre = 1\n");
             return s.boot(kCounter, {"--frames", "1"});
         },
         {}, "[korvane:runtime] warning: ignoring unknown key video.sharp_filtre in {dir}/game.toml line 2", true, 0,
         remembered_good(), {}},

        // A wrong explicit path stops a run that cannot ask; the remembered
        // files are neither used nor changed.
        {"MissingRomStopsAFramesRun",
         [](const Scratch& s) {
             remember_good_images(s);
             return with_value(s.boot(kCounter, {"--frames", "1"}), "--rom", "none.gba");
         },
         {}, "[korvane:launcher] ignoring given Brindle and the Sunken Vault path: file not found: none.gba", true, 1,
         remembered_good(), {}},
        {"RomFolderStopsANoWindowRun",
         [](const Scratch& s) {
             remember_good_images(s);
             std::filesystem::create_directories(s.file("roms"));
             return with_value(s.boot(kCounter, {"--no-window"}), "--rom", "roms");
         },
         {}, "[korvane:launcher] ignoring given Brindle and the Sunken Vault path: is a folder: roms", true, 1, remembered_good(), {}},
        {"EmptyRom",
         [](const Scratch& s) {
             kvtest::write_bytes(s.file("empty.gba"), {});
             return with_value(s.boot(kCounter, {"--frames", "1"}), "--rom", "empty.gba");
         },
         {}, "[korvane:launcher] ignoring given Brindle and the Sunken Vault path: is empty: empty.gba", true, 1, {}, kNothingRemembered},
        {"BiosFolder",
         [](const Scratch& s) {
             std::filesystem::create_directories(s.file("bios"));
             return with_value(s.boot(kCounter, {"--frames", "1"}), "--bios", "bios");
         },
         {}, "[korvane:launcher] ignoring given GBA BIOS path: is a folder: bios", true, 1, {}, kNothingRemembered},
        {"MissingBiosStopsAStepsRun",
         [](const Scratch& s) {
             remember_good_images(s);
             return with_value(s.boot(kCounter, {"--steps", "5"}), "--bios", "none.bin");
         },
         {}, "[korvane:launcher] ignoring given GBA BIOS path: file not found: none.bin", true, 1, remembered_good(),
         {}},
        {"BiosOfTheWrongSize",
         [](const Scratch& s) {
             kvtest::write_bytes(s.file("small.bin"), std::vector<u8>(100, 0));
             return with_value(s.boot(kCounter, {"--frames", "1"}), "--bios", "small.bin");
         },
         {}, "[korvane:launcher] ignoring given GBA BIOS path: GBA BIOS size mismatch or unavailable file: small.bin",
         true, 1, {}, kNothingRemembered},
        {"RefusedRomIsNotRemembered",
         [](const Scratch& s) {
             return with_value(s.boot(kCounter, {"--frames", "1"}), "--rom-sha1", std::string(40, 'a'));
         },
         {}, "[korvane:runtime] ROM SHA-1 mismatch: got " + e2e::file_sha1(kCounter) + " expected " +
                 std::string(40, 'a'),
         true, 1, {}, kNothingRemembered},

        // A dump asked for that cannot be written fails the run after the
        // whole shutdown: the other files are still written.
        {"PngIntoAMissingFolder",
         [](const Scratch& s) {
             return s.boot(kCounter, {"--frames", "1", "--dump-png", "no/dir/x.png", "--dump-state", "last.state"});
         },
         {}, "[korvane:runtime] failed to write no/dir/x.png", false, 1, {{"last.state", "*"}, {"rom.cfg", "*"}}, {}},
        {"PngOntoAFolder",
         [](const Scratch& s) {
             std::filesystem::create_directories(s.file("shot.png"));
             return s.boot(kCounter, {"--frames", "1", "--dump-png", "shot.png"});
         },
         {}, "[korvane:runtime] failed to write shot.png: is a folder", false, 1, {}, {}},
        {"BmpIntoAMissingFolderKeepsThePng",
         [](const Scratch& s) {
             return s.boot(kCounter, {"--frames", "1", "--dump-bmp", "no/dir/x.bmp", "--dump-png", "ok.png"});
         },
         {}, "[korvane:runtime] failed to write no/dir/x.bmp", false, 1, {{"ok.png", "*"}}, {}},
        {"StateIntoAMissingFolderKeepsThePng",
         [](const Scratch& s) {
             return s.boot(kCounter, {"--frames", "1", "--dump-state", "no/dir/x.state", "--dump-png", "ok.png"});
         },
         {}, "[korvane:runtime] failed to write no/dir/x.state", false, 1, {{"ok.png", "*"}, {"rom.cfg", "*"}}, {}},
        {"MemoryDumpIntoAMissingFolder",
         [](const Scratch& s) { return s.boot(kCounter, {"--frames", "1"}); },
         {{"KORVANE_IWRAM_DUMP", "no/dir/iwram.bin"}, {"KORVANE_EWRAM_DUMP", "ewram.bin"}},
         "[korvane:runtime] could not write IWRAM dump \"no/dir/iwram.bin\"", false, 1, {{"ewram.bin", "*"}}, {}},
        {"MmioDumpIntoAMissingFolder", [](const Scratch& s) { return s.boot(kCounter, {"--frames", "1"}); },
         {{"KORVANE_MMIO_DUMP", "no/dir/mmio.csv"}}, "[korvane:runtime] could not write MMIO dump \"no/dir/mmio.csv\"",
         false, 1, {}, {}},
    };
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class CommandLine : public ::testing::TestWithParam<Row> {};

TEST_P(CommandLine, LineExitCodeAndFilesLeft) {
    const Row& row = GetParam();
    Scratch s;
    const auto r = s.run(row.args(s), row.env);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;

    if (!row.line.empty()) {
        std::string line = row.line;
        for (size_t at; (at = line.find("{dir}")) != std::string::npos;) line.replace(at, 5, s.path());
        const std::vector<std::string> err = lines_of(r.err);
        if (row.first) {
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.front(), line) << r.err;
            // A refusal is one line.
            if (row.exit_code != 0) {
                EXPECT_EQ(err.size(), 1u) << r.err;
            }
        } else {
            EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << r.err;
            // The teardown ran to its end.
            EXPECT_NE(r.out.find("\nfinal_pc=0x"), std::string::npos) << r.out;
        }
    }
    for (const auto& [name, first_line] : row.left) {
        ASSERT_TRUE(kvtest::file_exists(s.file(name))) << name;
        if (first_line != "*") {
            EXPECT_EQ(korvane_seam::read_single_line(s.file(name)), first_line) << name;
        }
    }
    for (const std::string& name : row.absent) EXPECT_FALSE(kvtest::file_exists(s.file(name))) << name;
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLine, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A save file of another size (another game's, or a damaged one) loads as
// far as it fits, is kept whole beside the save, and the save file takes the
// save memory's size.
TEST(CommandLine, ForeignSaveFileIsKeptBesideTheSave) {
    for (const size_t size : {size_t{8192}, size_t{40000}}) {
        SCOPED_TRACE(size);
        Scratch s;
        std::vector<u8> foreign(size);
        for (size_t i = 0; i < size; ++i) foreign[i] = static_cast<u8>(i * 7 + 1);
        kvtest::write_bytes(s.file("game.sav"), foreign);
        const auto r = s.run(s.boot(kSram, {"--frames", "2"}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("save_loaded path=\"" + s.file("game.sav") + "\" size=" + std::to_string(size) +
                             "/32768 size_mismatch\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("[korvane:runtime] save file size does not match: " + s.file("game.sav") + " (" +
                             std::to_string(size) + " bytes, SRAM is 32768 bytes); the file is copied to " +
                             s.file("game.sav") + ".prev-size.bak before the first write\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(kvtest::read_bytes(s.file("game.sav.prev-size.bak")), foreign);
        const std::vector<u8> save = kvtest::read_bytes(s.file("game.sav"));
        ASSERT_EQ(save.size(), 32768u);
        EXPECT_EQ(save[0], static_cast<u8>(foreign[0] + 1));  // the boot count went on from the loaded byte
        EXPECT_EQ(std::string(save.begin() + 1, save.begin() + 5), "KVSR");
        // Past a short file the memory is blank.
        if (size < save.size()) {
            EXPECT_EQ(save[size + 1], 0xFF);
        }
    }
}

// Counts are decimal: a leading zero does not make "010" octal or "08"
// invalid.
TEST(CommandLine, LeadingZerosInCountsAreDecimal) {
    for (const auto& [value, frames] : {std::pair{"010", 10}, {"08", 8}}) {
        SCOPED_TRACE(value);
        Scratch s;
        const auto r = s.run(s.boot(kCounter, {"--frames", value}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=" + std::to_string(frames) + " "), std::string::npos)
            << r.out;
    }
}

// A backup is never replaced: a second foreign save gets the next free name,
// the line names it, and the earlier backups keep their bytes.
TEST(CommandLine, ForeignSaveBackupsAreNeverOverwritten) {
    Scratch s;
    const std::vector<u8> first(8192, 0x11), second(4096, 0x22), foreign(40000, 0x33);
    kvtest::write_bytes(s.file("game.sav.prev-size.bak"), first);
    kvtest::write_bytes(s.file("game.sav.prev-size.1.bak"), second);
    kvtest::write_bytes(s.file("game.sav"), foreign);
    const auto r = s.run(s.boot(kSram, {"--frames", "2"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("; the file is copied to " + s.file("game.sav.prev-size.2.bak") + " before the first write\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(kvtest::read_bytes(s.file("game.sav.prev-size.bak")), first);
    EXPECT_EQ(kvtest::read_bytes(s.file("game.sav.prev-size.1.bak")), second);
    EXPECT_EQ(kvtest::read_bytes(s.file("game.sav.prev-size.2.bak")), foreign);
    EXPECT_EQ(kvtest::read_bytes(s.file("game.sav")).size(), 32768u);
}

}  // namespace
