// Box art made by the real program on a first start: a copy of the built
// executable (the step finds its files beside the executable's real path)
// with rom.cfg, bios.cfg and game.toml beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "game/layer/boxart.h"
#include "tests/game/session_e2e.h"

namespace {

namespace fs = std::filesystem;

u16 tga_side(const std::vector<u8>& tga, size_t at) { return static_cast<u16>(tga.at(at) | tga.at(at + 1) << 8); }

TEST(BoxartE2e, AFirstStartMakesBothPicturesFromTheTitleFrame) {
    kvtest::TempDir dir;
    const std::string program = dir.file("Sunvault");
    fs::copy_file(kvtest::sunvault_exe(), program);
    fs::create_directories(dir.file("tmp"));
    const std::string rom = kvtest::demo_rom_path();
    kvtest::write_text(dir.file("rom.cfg"), rom + "\n");
    kvtest::write_text(dir.file("bios.cfg"), kvtest::stand_in_bios_path() + "\n");
    kvtest::write_text(dir.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom) + "\"\n");
    // Box art is made only with SUNVAULT_NO_BOXART unset.
    const std::map<std::string, std::string> env{
        {"KORVANE_SELFHEAL_RECOMPILE", "0"}, {"TMPDIR", dir.file("tmp")}, {"SUNVAULT_NO_BOXART", kvtest::kUnset}};

    const kvtest::ChildResult first = kvtest::run_program({program, "--no-launcher", "--frames", "1"}, dir.path(), env);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    const std::string boxart = dir.file("assets/img/boxart.tga");
    EXPECT_TRUE(e2e::contains(first.err, "[sunvault] box art created from your ROM's title screen: " + boxart + "\n"))
        << first.err;
    EXPECT_TRUE(fs::is_empty(dir.file("tmp"))) << "the work folder is removed";

    // The frame a run of the same files dumps after 900 frames.
    std::map<std::string, std::string> reference_env = env;
    reference_env["SUNVAULT_NO_BOXART"] = "1";
    const kvtest::ChildResult reference = kvtest::run_program(
        {program, "--no-window", "--frames", "900", "--dump-bmp", dir.file("title.bmp"), "--rom", rom, "--bios",
         kvtest::stand_in_bios_path(), "--save-path", dir.file("scratch.sav"), dir.file("game.toml")},
        dir.path(), reference_env);
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    sunvault::Rgb title;
    ASSERT_TRUE(sunvault::read_bmp(dir.file("title.bmp"), title));
    ASSERT_EQ(title.width, 240);
    ASSERT_EQ(title.height, 160);

    const std::vector<u8> art = kvtest::read_bytes(boxart);
    const std::vector<u8> backdrop = kvtest::read_bytes(dir.file("assets/img/backdrop.tga"));
    ASSERT_EQ(art.size(), 18u + 960 * 640 * 3);
    ASSERT_EQ(backdrop.size(), 18u + 480 * 320 * 3);
    EXPECT_EQ(tga_side(art, 12), 960);
    EXPECT_EQ(tga_side(art, 14), 640);
    EXPECT_EQ(tga_side(backdrop, 12), 480);
    EXPECT_EQ(tga_side(backdrop, 14), 320);
    size_t differing = 0;
    for (int y = 0; y < 640; ++y) {
        for (int x = 0; x < 960; ++x) {
            const u8* want = &title.pixels[(static_cast<size_t>(y / 4) * 240 + x / 4) * 3];
            const u8* got = &art[18 + (static_cast<size_t>(y) * 960 + x) * 3];
            differing += got[0] != want[2] || got[1] != want[1] || got[2] != want[0];
        }
    }
    EXPECT_EQ(differing, 0u) << "box art pixels that are not the title frame scaled four times";
    std::set<u32> colours;
    for (size_t i = 0; i < title.pixels.size(); i += 3) {
        colours.insert(u32{title.pixels[i]} << 16 | u32{title.pixels[i + 1]} << 8 | title.pixels[i + 2]);
    }
    EXPECT_GT(colours.size(), 16u) << "the title frame is the demo's picture, not a blank screen";

    // A second start finds both and leaves them alone.
    const fs::file_time_type made = fs::last_write_time(boxart);
    const kvtest::ChildResult second = kvtest::run_program({program, "--no-launcher", "--frames", "1"}, dir.path(), env);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_FALSE(e2e::contains(second.err, "box art created")) << second.err;
    EXPECT_EQ(fs::last_write_time(boxart), made);
}

}  // namespace
