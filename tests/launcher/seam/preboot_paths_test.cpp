// Where the pre-boot finds its files: the base folder, the four files beside
// the program with their overrides, the remembered ROM and BIOS paths with
// the game configuration's fallback, the patch cache and the save shown.
#include "launcher/seam/preboot_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "src/platform/paths.h"
#include "src/runtime/mods/run_options.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using korvane_seam::PrebootPaths;

// A program in "<tmp>/bin" with an image and a BIOS beside it and in "data".
struct PrebootTree {
    kvtest::TempDir dir;
    std::string bin = dir.file("bin");
    std::string program = bin + "/Sunvault";
    PrebootTree() {
        fs::create_directories(bin);
        fs::create_directories(dir.file("data"));
        for (const char* name : {"bin/game.gba", "bin/bios.bin", "data/game.gba", "data/bios.bin"}) {
            kvtest::write_text(dir.file(name), "x");
        }
    }
    std::string canonical(const std::string& name) const { return fs::weakly_canonical(dir.file(name)).string(); }
};

TEST(PrebootPaths, BaseFolderIsTheProgramsFolderElseTheExecutables) {
    const std::string executable_dir = korvane::platform::executable_dir();
    const struct {
        std::vector<std::string> args;
        std::string base;
    } cases[] = {
        {{"Sunvault"}, executable_dir},  // started through PATH
        {{""}, executable_dir},
        {{}, executable_dir},
        {{"games/Sunvault", "--rom", "x.gba"}, "games"},
        {{"/opt/sunvault/Sunvault"}, "/opt/sunvault"},
    };
    const korvane::RunOptions options{};
    for (const auto& c : cases) {
        const PrebootPaths paths = korvane_seam::preboot_paths(c.args, options);
        EXPECT_EQ(paths.base, c.base) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(paths.config_ini, c.base + "/config.ini");
        EXPECT_EQ(paths.bios_cfg, c.base + "/bios.cfg");
    }
}

TEST(PrebootPaths, OverridesAbsoluteAsTheyStandRelativeInsideTheBaseFolder) {
    korvane::RunOptions options{};
    options.config_ini_path = "/etc/sunvault/settings.ini";
    options.keybinds_ini_path = "profiles/keys.ini";
    options.rom_cfg_path = "";  // empty: the default name
    const PrebootPaths paths = korvane_seam::preboot_paths({"/opt/sv/Sunvault"}, options);
    EXPECT_EQ(paths.config_ini, "/etc/sunvault/settings.ini");
    EXPECT_EQ(paths.keybinds_ini, "/opt/sv/profiles/keys.ini");
    EXPECT_EQ(paths.rom_cfg, "/opt/sv/rom.cfg");
    EXPECT_EQ(paths.bios_cfg, "/opt/sv/bios.cfg");
}

TEST(PrebootPaths, RememberedPathsAndTheConfigurationFallback) {
    const struct {
        const char* name;
        // Writes rom.cfg, bios.cfg and game.toml as the case needs.
        std::function<void(const PrebootTree&)> files;
        std::string rom;  // tree-relative file expected, "" for none
        std::string bios;
    } cases[] = {
        {"relative lines with trailing blanks and CR",
         [](const PrebootTree& t) {
             kvtest::write_text(t.bin + "/rom.cfg", "game.gba  \t\r\n");
             kvtest::write_text(t.bin + "/bios.cfg", "../data/bios.bin\r\n");
         },
         "bin/game.gba", "data/bios.bin"},
        {"absolute lines",
         [](const PrebootTree& t) {
             kvtest::write_text(t.bin + "/rom.cfg", t.dir.file("data/game.gba") + "\n");
             kvtest::write_text(t.bin + "/bios.cfg", t.dir.file("bin/bios.bin"));
         },
         "data/game.gba", "bin/bios.bin"},
        {"a missing file falls back to the configuration beside the program",
         [](const PrebootTree& t) {
             kvtest::write_text(t.bin + "/rom.cfg", "gone.gba\n");
             kvtest::write_text(t.bin + "/bios.cfg", "bios.bin\n");
             kvtest::write_text(t.bin + "/pp-game.toml",
                                "[rom]\npath = \"../data/game.gba\"\n[bios]\npath = \"../data/bios.bin\"\n");
         },
         "data/game.gba", "bin/bios.bin"},
        {"the configuration above the base folder, relative to its own folder",
         [](const PrebootTree& t) {
             kvtest::write_text(t.dir.file("pp-game.toml"), "[rom]\npath = \"data/game.gba\"\n");
         },
         "data/game.gba", ""},
        {"nothing remembered and no configuration", [](const PrebootTree&) {}, "", ""},
        {"leading blanks stay part of the name",
         [](const PrebootTree& t) { kvtest::write_text(t.bin + "/rom.cfg", " game.gba\n"); }, "", ""},
    };
    for (const auto& c : cases) {
        const PrebootTree tree;
        c.files(tree);
        korvane::RunOptions options{};
        options.default_config = "pp-game.toml";  // a name no working folder holds
        PrebootPaths paths = korvane_seam::preboot_paths({tree.program}, options);
        korvane_seam::preboot_launcher_paths(paths, options);
        EXPECT_EQ(paths.rom, c.rom.empty() ? "" : tree.canonical(c.rom)) << c.name;
        EXPECT_EQ(paths.bios, c.bios.empty() ? "" : tree.canonical(c.bios)) << c.name;
        EXPECT_TRUE(paths.icon_ico.empty() && paths.install_dir.empty()) << c.name;  // no desktop entry
    }
}

TEST(PrebootPaths, DesktopEntryIconsAndInstallationFolder) {
    const PrebootTree tree;
    fs::create_directories(tree.bin + "/assets/img");
    kvtest::write_text(tree.bin + "/assets/img/icon.png", "png");
    kvtest::write_text(tree.bin + "/pp-game.toml", "");
    korvane::RunOptions options{};
    options.short_name = "sunvault";
    options.icon_ico = "assets/img/icon.ico";
    options.icon_png = "assets/img/icon.png";
    options.default_config = "pp-game.toml";
    PrebootPaths paths = korvane_seam::preboot_paths({tree.program}, options);
    korvane_seam::preboot_launcher_paths(paths, options);
    EXPECT_EQ(paths.icon_ico, "");
    EXPECT_EQ(paths.icon_png, tree.bin + "/assets/img/icon.png");
    EXPECT_EQ(paths.install_dir, tree.bin);

    fs::remove(tree.bin + "/pp-game.toml");
    EXPECT_EQ(korvane_seam::installation_folder(tree.bin, "pp-game.toml"), "");
}

TEST(PrebootPaths, PatchCacheFolderIsMadeWithItsParents) {
    const PrebootTree tree;
    std::string error;
    EXPECT_EQ(korvane_seam::make_patch_cache_folder(tree.bin, &error), tree.bin + "/mods/rom-patches");
    EXPECT_TRUE(fs::is_directory(tree.bin + "/mods/rom-patches"));
    EXPECT_EQ(korvane_seam::make_patch_cache_folder(tree.bin, &error), tree.bin + "/mods/rom-patches");  // it exists
    EXPECT_EQ(error, "");

    // A file standing where the folder "mods" should be.
    kvtest::write_text(tree.dir.file("data/mods"), "");
    EXPECT_EQ(korvane_seam::make_patch_cache_folder(tree.dir.file("data"), &error), "");
    EXPECT_FALSE(error.empty());
}

TEST(PrebootPaths, DisplayedSavePath) {
    const struct {
        const char* override_path;
        const char* rom;
        const char* shown;
    } cases[] = {
        {"", "/games/game.gba", "/games/game.sav"},
        {"", "/games/game", "/games/game.sav"},
        {"", "/games/game.v1.gba", "/games/game.v1.sav"},
        {"saves/mine.sav", "/games/game.gba", "saves/mine.sav"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(korvane_seam::displayed_save_path(c.override_path, c.rom), c.shown) << c.rom;
    }
}

}  // namespace
