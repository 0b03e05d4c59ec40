#include "src/runtime/session/game_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using korvane::Args;
namespace fs = std::filesystem;

struct ConfigRow {
    const char* text;
    // Accepted files: the record expected, as changes to the defaults. `dir`
    // is the file's folder.
    std::function<void(Args&, const std::string& dir)> expect;
    // Refused files: the message; "$" stands for the file's path.
    std::string error;
};

ConfigRow reads(const char* text, std::function<void(Args&, const std::string&)> expect) {
    return {text, std::move(expect), {}};
}
ConfigRow fails(const char* text, std::string error) { return {text, nullptr, std::move(error)}; }

TEST(GameConfig, ReaderTable) {
    const ConfigRow rows[] = {
        reads("", [](Args&, const std::string&) {}),
        // Quotes removed, comment cut; "#" between quotes stays.
        reads("[bios]\nsha1 = \"0123\" # the digest\n", [](Args& a, const std::string&) { a.bios_sha1 = "0123"; }),
        reads("[bios]\nsha1 = \"ab#cd\"\n", [](Args& a, const std::string&) { a.bios_sha1 = "ab#cd"; }),
        reads("[bios]\nsha1 = ABCDEF\n", [](Args& a, const std::string&) { a.bios_sha1 = "abcdef"; }),
        // The ROM digest is 40 hex digits or nothing at all.
        reads("[rom]\nsha1 = \"0123456789ABCDEF0123456789abcdef01234567\" # the digest\n",
              [](Args& a, const std::string&) { a.rom_sha1 = "0123456789abcdef0123456789abcdef01234567"; }),
        reads("[rom]\nsha1 = TBD\n", [](Args&, const std::string&) {}),
        reads("[rom]\nsha1 = \"\"\n", [](Args&, const std::string&) {}),
        fails("[rom]\nsha1 = 0123\n", "invalid [rom].sha1 value in $ (expected 40 hex digits)"),
        fails("[rom]\nsha1 = 0123456789abcdef0123456789abcdef0123456g\n",
              "invalid [rom].sha1 value in $ (expected 40 hex digits)"),
        fails("[rom]\nsha1 = 0123456789abcdef0123456789abcdef012345678\n",
              "invalid [rom].sha1 value in $ (expected 40 hex digits)"),
        fails("[video]\nscreen = \"\n", "syntax error in $ line 2: a quoted value is not closed"),
        fails("[video]\nscreen = \"a\"b\"\n", "syntax error in $ line 2: a quoted value is not closed"),
        reads("[video]\nscreen = \"\"\n", [](Args&, const std::string&) {}),
        reads("[video]\nscreen = \"frontlit\"\n", [](Args& a, const std::string&) { a.screen = "frontlit"; }),
        fails("[video]\nscreen = \"plasma\"\n",
              "invalid [video].screen value in $ (expected raw, unlit, frontlit, backlit or classic)"),
        reads("[bios]\nsha1 = TBD\n", [](Args& a, const std::string&) { a.bios_sha1 = ""; }),
        reads("[bios]\nsha1 = \"TBD\"\n", [](Args& a, const std::string&) { a.bios_sha1 = ""; }),
        // Paths resolve against the file's folder and are normalised.
        reads("[bios]\npath = ../bios/gba.bin\n",
              [](Args& a, const std::string& dir) {
                  a.bios_path = (fs::path(dir).parent_path() / "bios/gba.bin").string();
              }),
        reads("[rom]\npath = /games/./x/../game.gba\n",
              [](Args& a, const std::string&) { a.rom_path = "/games/game.gba"; }),
        reads("[save]\npath = saves/a.sav\n[rom]\npath =\n",
              [](Args& a, const std::string& dir) { a.save_path = dir + "/saves/a.sav"; }),
        // CRC-32: empty means no check, anything else must be valid hex.
        reads("[rom]\ncrc32 = 0x1234abcd\n[bios]\ncrc32 = CBF43926\n",
              [](Args& a, const std::string&) {
                  a.rom_crc32 = 0x1234ABCD;
                  a.bios_crc32 = 0xCBF43926;
              }),
        reads("[rom]\ncrc32 = 5\ncrc32 = \n", [](Args&, const std::string&) {}),
        fails("[rom]\ncrc32 = zz\n", "invalid [rom].crc32 value in $"),
        fails("[bios]\ncrc32 = 1ffffffff\n", "invalid [bios].crc32 value in $"),
        // Booleans: exactly "true" or "1".
        reads("[bios]\nhle = true\nhle_keep_intro = 1\nskip_intro = yes\n",
              [](Args& a, const std::string&) {
                  a.bios_hle = true;
                  a.bios_hle_keep_intro = true;
                  a.bios_skip_intro = 0;
              }),
        reads("[bios]\nhle = TRUE\nskip_intro = true\n", [](Args& a, const std::string&) { a.bios_skip_intro = 1; }),
        // Keys belong to their section; keys before any header apply nowhere.
        reads("hle = true\n[video]\nhle = true\n[audio]\nshadow = 1\n",
              [](Args& a, const std::string&) { a.audio_shadow = true; }),
        reads("[Video]\nscreen = raw\n[video ]\nscreen = unlit\n", [](Args& a, const std::string&) { a.screen = "unlit"; }),
        reads("[video]\nunknown = 3\n[nowhere]\nscreen = frontlit\n", [](Args&, const std::string&) {}),
        // Syntax errors refuse the file, naming the line.
        fails("[video]\nscreen = backlit\nno equals sign here\n",
              "syntax error in $ line 3: expected \"[section]\" or \"key = value\""),
        fails("[video\nscreen = backlit\n", "syntax error in $ line 1: expected \"[section]\" or \"key = value\""),
        fails("[ ]\n", "syntax error in $ line 1: a section needs a name"),
        fails("[video]\n = 3\n", "syntax error in $ line 2: a key is missing before \"=\""),
        // The translator's tables may share the file: their keys are skipped.
        reads("[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\n[video]\nscreen = classic\n",
              [](Args& a, const std::string&) { a.screen = "classic"; }),
        reads("[game]\nshort_name = sunvault\n", [](Args& a, const std::string&) { a.short_name = "sunvault"; }),
        // View width: silently ignored unless valid; the later line wins.
        reads("[video]\nview_width = 200\n", [](Args&, const std::string&) {}),
        reads("[video]\nwidescreen = 22\nview_width = 300\n", [](Args& a, const std::string&) { a.view_width = 300; }),
        reads("[video]\nview_width = 300\nwidescreen = 22\n", [](Args& a, const std::string&) { a.view_width = 284; }),
        reads("[video]\nwidescreen = -1\n", [](Args&, const std::string&) {}),
        reads("[video]\nresize_view = true\nsharp_filter = 1\naffine_filter = true\ninternal_resolution = 0x80\n",
              [](Args& a, const std::string&) {
                  a.resize_view = true;  // the command-line "set" flags stay clear
                  a.sharp_filter = true;
                  a.affine_filter = true;
                  a.internal_resolution = 128;
              }),
        fails("[video]\ninternal_resolution = 0\n", "video.internal_resolution must be from 1 through 128"),
        fails("[video]\ninternal_resolution = 129\n", "video.internal_resolution must be from 1 through 128"),
        fails("[video]\ninternal_resolution = TBD\n", "video.internal_resolution must be from 1 through 128"),
        // Save kind and size.
        reads("[save]\ntype = FLASH1M\n", [](Args& a, const std::string&) { a.save_type = gba::SaveType::Flash128K; }),
        reads("[save]\ntype =\nsize = \"\"\n", [](Args&, const std::string&) {}),
        fails("[save]\ntype = flash\n",
              "invalid [save].type value \"flash\" in $ (expected sram|eeprom|flash512|flash1m)"),
        reads("[save]\nsize = 0x20000\n", [](Args& a, const std::string&) { a.save_size = 131072; }),
        reads("[save]\nsize = 01000\n", [](Args& a, const std::string&) { a.save_size = 512; }),
        reads("[save]\nsize = 8192\n", [](Args& a, const std::string&) { a.save_size = 8192; }),
        fails("[save]\nsize = 128k\n", "invalid [save].size value in $"),
        fails("[save]\nsize = 1000\n", "invalid [save].size value in $"),
        fails("[save]\nsize = 0\n", "invalid [save].size value in $"),
        fails("[save]\nsize = 99999999999999999999999\n", "invalid [save].size value in $"),
        // Windows line ends read the same.
        reads("[bios]\r\nsha1 = ab\r\n[video]\r\nscreen = frontlit\r\n",
              [](Args& a, const std::string&) {
                  a.bios_sha1 = "ab";
                  a.screen = "frontlit";
              }),
        // An editor's byte-order mark is skipped.
        reads("\xEF\xBB\xBF[bios]\nsha1 = ab\n", [](Args& a, const std::string&) { a.bios_sha1 = "ab"; }),
    };

    kvtest::TempDir dir;
    const std::string file = dir.file("game.toml");
    for (size_t i = 0; i < std::size(rows); ++i) {
        const ConfigRow& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + row.text);
        kvtest::write_text(file, row.text);
        Args args;
        std::string region = "untouched";
        std::string error = "untouched";
        const bool accepted = korvane::apply_toml_file(file, &args, &region, &error);
        if (row.expect) {
            ASSERT_TRUE(accepted) << error;
            Args expected;
            row.expect(expected, dir.path());
            EXPECT_TRUE(args == expected);
            EXPECT_EQ(region, "untouched");
        } else {
            ASSERT_FALSE(accepted);
            std::string message = row.error;
            if (const size_t at = message.find('$'); at != std::string::npos) message.replace(at, 1, file);
            EXPECT_EQ(error, message);
        }
    }
}

TEST(GameConfig, RefusedLineKeepsEarlierKeysAndStopsReading) {
    kvtest::TempDir dir;
    const std::string file = dir.file("g.toml");
    kvtest::write_text(file, "[bios]\nsha1 = aa\n[save]\nsize = 3\n[rom]\ncrc32 = 1\n");
    Args args;
    EXPECT_FALSE(korvane::apply_toml_file(file, &args, nullptr, nullptr));
    EXPECT_EQ(args.bios_sha1, "aa");
    EXPECT_EQ(args.rom_crc32, 0u);
}

TEST(GameConfig, RegionComesFromTheMainFileOnly) {
    kvtest::TempDir dir;
    const std::string file = dir.file("g.toml");
    kvtest::write_text(file, "[game]\ndefault_region = \"USA\"\n");
    Args args;
    std::string region;
    ASSERT_TRUE(korvane::apply_toml_file(file, &args, &region, nullptr));
    EXPECT_EQ(region, "USA");
    EXPECT_TRUE(args == Args{});
    EXPECT_TRUE(korvane::apply_toml_file(file, &args, nullptr, nullptr));
}

TEST(GameConfig, UnopenableFiles) {
    kvtest::TempDir dir;
    Args args;
    std::string error;
    EXPECT_FALSE(korvane::apply_toml_file(dir.file("missing.toml"), &args, nullptr, &error));
    EXPECT_EQ(error, "could not open config " + dir.file("missing.toml"));
    EXPECT_FALSE(korvane::apply_toml_file(dir.path(), &args, nullptr, &error));
    EXPECT_EQ(error, "could not open config " + dir.path() + ": is a folder");
    // A pipe is refused by what it is, without waiting for a writer.
    kvtest::make_fifo(dir.file("pipe.toml"));
    EXPECT_FALSE(korvane::apply_toml_file(dir.file("pipe.toml"), &args, nullptr, &error));
    EXPECT_EQ(error, "could not open config " + dir.file("pipe.toml") + ": not a regular file");
}

// An unknown section or key is skipped with one warning naming it and its
// line; the keys around it still apply.
TEST(GameConfig, UnknownSectionsAndKeysAreNamedInWarnings) {
    kvtest::TempDir dir;
    const std::string file = dir.file("g.toml");
    kvtest::write_text(file, "[video]\nscreen = backlit\nbogus = 1\n[nowhere]\nx = 1\ny = 2\n[[jump_table]]\naddr = 4\n"
                             "[audio]\nshadow = 1\n");
    Args args;
    std::vector<std::string> warnings;
    ASSERT_TRUE(korvane::apply_toml_file(file, &args, nullptr, nullptr, &warnings));
    EXPECT_EQ(args.screen, "backlit");
    EXPECT_TRUE(args.audio_shadow);
    EXPECT_EQ(warnings, (std::vector<std::string>{"ignoring unknown key video.bogus in " + file + " line 3",
                                                  "ignoring unknown section [nowhere] in " + file + " line 4"}));
}

TEST(GameConfig, ResolveConfigPath) {
    EXPECT_EQ(korvane::resolve_config_path("/games/x", "../bios/gba.bin"), "/games/bios/gba.bin");
    EXPECT_EQ(korvane::resolve_config_path("/games/x", "/abs/./y/../z.gba"), "/abs/z.gba");
    EXPECT_EQ(korvane::resolve_config_path("/games/x", "rom.gba"), "/games/x/rom.gba");
}

// A game folder with a main file and overlays; each file names itself in
// [video] screen and sets one key of its own.
class Overlays : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir.path() + "/config"); }
    std::string main_file() const { return dir.file("game_a.toml"); }
    void overlay(const std::string& name, const std::string& text) {
        kvtest::write_text(dir.path() + "/config/" + name, text);
    }

    kvtest::TempDir dir;
};

TEST_F(Overlays, AppliedInOrderAfterTheMainFile) {
    kvtest::write_text(main_file(), "[game]\ndefault_region = USA\nshort_name = a_b_c\n[video]\nscreen = raw\n"
                                    "[rom]\ncrc32 = 1\n");
    overlay("USA.toml", "[video]\nscreen = unlit\n[save]\npath = region.sav\n[bios]\nhle = true\n");
    overlay("a_b_c_USA.toml", "[video]\nscreen = frontlit\n[game]\ndefault_region = JPN\n[bios]\nsha1 = game\n");
    overlay("abc_USA.toml", "[video]\nscreen = backlit\n[audio]\nshadow = true\n");
    overlay("JPN.toml", "[video]\nscreen = classic\n");

    Args args;
    args.config_path = main_file();
    std::string error;
    ASSERT_TRUE(korvane::load_config(&args, &error)) << error;
    EXPECT_EQ(args.screen, "backlit");
    EXPECT_EQ(args.rom_crc32, 1u);
    EXPECT_EQ(args.save_path, dir.path() + "/config/region.sav");  // relative to the overlay's folder
    EXPECT_TRUE(args.bios_hle);
    EXPECT_EQ(args.bios_sha1, "game");
    EXPECT_TRUE(args.audio_shadow);
}

TEST_F(Overlays, ShortNameWithoutUnderscoresTriesTwoFiles) {
    kvtest::write_text(main_file(), "[game]\ndefault_region = EUR\n");
    overlay("EUR.toml", "[video]\nscreen = unlit\n");
    overlay("sunvault_EUR.toml", "[rom]\ncrc32 = 2\n");
    overlay("sunvault_EUR.toml.bak", "[rom]\ncrc32 = 3\n");

    Args args;
    args.config_path = main_file();
    args.short_name = "sunvault";  // from the launch record
    ASSERT_TRUE(korvane::load_config(&args, nullptr));
    EXPECT_EQ(args.screen, "unlit");
    EXPECT_EQ(args.rom_crc32, 2u);
}

TEST_F(Overlays, NoRegionNoOverlays) {
    kvtest::write_text(main_file(), "[video]\nscreen = raw\n");
    overlay(".toml", "[video]\nscreen = classic\n");
    Args args;
    args.config_path = main_file();
    ASSERT_TRUE(korvane::load_config(&args, nullptr));
    EXPECT_EQ(args.screen, "raw");
}

TEST_F(Overlays, FailingOverlayFailsTheLoad) {
    kvtest::write_text(main_file(), "[game]\ndefault_region = USA\n");
    overlay("USA.toml", "[save]\ntype = tape\n");
    Args args;
    args.config_path = main_file();
    std::string error;
    EXPECT_FALSE(korvane::load_config(&args, &error));
    EXPECT_EQ(error, "invalid [save].type value \"tape\" in " + dir.path() + "/config/USA.toml" +
                         " (expected sram|eeprom|flash512|flash1m)");
}

TEST_F(Overlays, NamesThatAreNoPlainFileNamePartsAreRefused) {
    struct Case {
        const char* region;
        const char* short_name;
    };
    const Case cases[] = {{"../USA", ""}, {"US A", ""}, {"USA", "../../x"}, {"USA", "Brindle and the Sunken Vault"},
                          {"U/S", "sv"}, {"USA", "sv.x"}};
    for (const Case& c : cases) {
        kvtest::write_text(main_file(), std::string("[game]\ndefault_region = \"") + c.region + "\"\n");
        Args args;
        args.config_path = main_file();
        args.short_name = c.short_name;
        std::string error;
        EXPECT_FALSE(korvane::load_config(&args, &error)) << c.region << " / " << c.short_name;
        EXPECT_EQ(error, "invalid region or short name in " + main_file());
    }
    // Letters, digits, '_' and '-' pass.
    kvtest::write_text(main_file(), "[game]\ndefault_region = US-1_b\nshort_name = sun-vault_2\n");
    Args args;
    args.config_path = main_file();
    EXPECT_TRUE(korvane::load_config(&args, nullptr));
}

TEST(LoadConfig, MissingFiles) {
    // The tests run in the build folder, which holds no game.toml.
    ASSERT_FALSE(fs::exists("game.toml"));
    Args args;
    std::string error = "untouched";
    EXPECT_TRUE(korvane::load_config(&args, &error));
    EXPECT_TRUE(args == Args{});
    EXPECT_EQ(error, "untouched");

    args.config_path.clear();
    EXPECT_TRUE(korvane::load_config(&args, &error));

    kvtest::TempDir dir;
    args.config_path = dir.file("game.toml");
    EXPECT_TRUE(korvane::load_config(&args, &error)) << "a file the command line did not name may be missing";
    args.config_path_set = true;
    EXPECT_FALSE(korvane::load_config(&args, &error));
    EXPECT_EQ(error, "config file does not exist: " + dir.file("game.toml"));
    EXPECT_FALSE(korvane::config_file_exists(args.config_path));
    EXPECT_TRUE(korvane::config_file_exists(dir.path()));
}

TEST(LoadConfig, RelativeConfigPathIsMadeAbsolute) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("g.toml"), "[rom]\npath = r.gba\n[save]\nsize = 7\n");
    const std::string relative = fs::relative(dir.file("g.toml")).string();
    Args args;
    args.config_path = relative;
    std::string error;
    EXPECT_FALSE(korvane::load_config(&args, &error));
    EXPECT_EQ(args.rom_path, fs::weakly_canonical(dir.file("r.gba")).string());
    EXPECT_EQ(error, "invalid [save].size value in " + fs::absolute(relative).lexically_normal().string());
}

}  // namespace
