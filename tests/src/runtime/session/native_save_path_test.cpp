#include "src/runtime/session/native_save_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

korvane::RunOptions game_record() {
    korvane::RunOptions options;
    options.title = "sunvault";
    options.expected_rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    options.default_save_path = "saves/sunvault_us.sav";
    return options;
}

// The save path answered for `args` (after the program name), or the error
// text prefixed with "error: ".
std::string resolve(const std::vector<std::string>& args, const korvane::RunOptions& options = game_record()) {
    std::vector<const char*> argv{"Sunvault"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    std::string path = "untouched";
    std::string error = "untouched";
    const int argc = static_cast<int>(argv.size()) - 1;
    if (!korvane::resolve_native_save_override(argc, argv.data(), options, &path, &error)) {
        EXPECT_EQ(path, "untouched") << "a refused call changed the save path";
        return "error: " + error;
    }
    EXPECT_EQ(error, "untouched") << "an answered call left a message";
    return path;
}

TEST(NativeSavePath, Layers) {
    ASSERT_FALSE(fs::exists("game.toml"));  // the build folder holds none
    kvtest::TempDir dir;
    const std::string config = dir.file("game.toml");
    kvtest::write_text(config, "[save]\npath = ../saves/./mine.sav\n");
    const std::string from_file = (fs::path(dir.path()).parent_path() / "saves/mine.sav").string();

    EXPECT_EQ(resolve({}), "saves/sunvault_us.sav");
    EXPECT_EQ(resolve({config}), from_file);
    EXPECT_EQ(resolve({"--config", config, "--no-window"}), from_file);
    EXPECT_EQ(resolve({config, "--save", "cli.sav"}), "cli.sav");
    EXPECT_EQ(resolve({"--save-path", "cli.sav", config}), "cli.sav");
    // A named configuration that does not exist is refused, as the session
    // refuses it.
    EXPECT_EQ(resolve({dir.file("absent.toml")}), "error: config file does not exist: " + dir.file("absent.toml"));

    korvane::RunOptions bare;
    EXPECT_EQ(resolve({}, bare), "");
    EXPECT_EQ(resolve({"--save", "x.sav"}, bare), "x.sav");
}

TEST(NativeSavePath, TitleSelectsTheGameOverlay) {
    kvtest::TempDir dir;
    fs::create_directories(dir.path() + "/config");
    kvtest::write_text(dir.file("game.toml"), "[game]\ndefault_region = USA\n");
    kvtest::write_text(dir.file("config/sunvault_USA.toml"), "[save]\npath = us.sav\n");
    EXPECT_EQ(resolve({dir.file("game.toml")}), dir.file("config/us.sav"));

    korvane::RunOptions other = game_record();
    other.title = "other";
    EXPECT_EQ(resolve({dir.file("game.toml")}, other), "saves/sunvault_us.sav");
}

TEST(NativeSavePath, Refusals) {
    kvtest::TempDir dir;
    const std::string config = dir.file("game.toml");
    kvtest::write_text(config, "[save]\ntype = tape\n");
    EXPECT_EQ(resolve({config, "--save", "cli.sav"}),
              "error: invalid [save].type value \"tape\" in " + config + " (expected sram|eeprom|flash512|flash1m)");
    EXPECT_EQ(resolve({"--volume", "101"}), "error: invalid --volume value (expected 0..100)");
    EXPECT_EQ(resolve({"--launcher"}), "error: unknown argument --launcher");
    EXPECT_EQ(resolve({"--save"}), "error: missing value for --save");

    const char* argv[] = {"Sunvault", nullptr};
    std::string error = "untouched";
    EXPECT_FALSE(korvane::resolve_native_save_override(1, argv, game_record(), nullptr, &error));
    EXPECT_EQ(error, "untouched");
}

}  // namespace
