// The game-image picker as the built program reaches it: a run that cannot
// wait on the user never starts the desktop's dialog program, even with a
// display and a picker on PATH. (The windowed run that asks is a display
// test.)
#include <gtest/gtest.h>

#include "tests/game/session_e2e.h"

namespace {

TEST(AssetPickerE2e, ABoundedRunWithoutARomNeverStartsThePicker) {
    e2e::Scratch s;
    const std::string bin = s.file("bin");
    e2e::fake_zenity(bin, kvtest::demo_rom_path());
    for (const std::vector<std::string>& bound :
         {std::vector<std::string>{"--frames", "1"}, std::vector<std::string>{"--no-window"}}) {
        std::vector<std::string> args{"--no-launcher", "--rom-sha1", e2e::file_sha1(kvtest::demo_rom_path()),
                                      "--bios", kvtest::stand_in_bios_path(), "--bios-hle"};
        args.insert(args.end(), bound.begin(), bound.end());
        const kvtest::ChildResult r = s.run(args, {{"PATH", bin}, {"DISPLAY", ":99"}});
        EXPECT_EQ(r.exit_code, 1) << bound[0] << "\n" << r.out << r.err;
        // The refusal names the game, as the picker's prompts do, and says
        // that no file was given: no dialog opened, so none was cancelled.
        EXPECT_TRUE(e2e::contains(r.err, "[korvane:runtime] ROM resolution failed: Brindle and the Sunken Vault: "
                                         "no file given.\n"))
            << r.err;
        EXPECT_FALSE(kvtest::file_exists(bin + "/zenity.log")) << bound[0];
        EXPECT_FALSE(kvtest::file_exists(s.file("rom.cfg"))) << bound[0];
    }
}

}  // namespace
