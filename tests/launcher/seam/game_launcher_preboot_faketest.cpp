// The pre-boot over a scripted launcher window: which command lines show the
// launcher, what the window is handed, and what the argument list and the
// files beside the program hold afterwards. Each case runs in a fresh folder
// that is the working folder too, with the program's path inside it.
#include "launcher/seam/game_launcher_preboot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_entry.h"
#include "src/runtime/mods/text_cells.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/session/netplay_session.h"
#include "src/runtime/mods/run_options.h"
#include "tests/launcher/seam/launcher_window_fake.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The profile options a default profile adds for a plain launch record.
const Args kProfileOptions = {"--scale",         "3",  "--volume",   "100", "--audio-freq", "48000",
                              "--linear-filter", "0",  "--integer-scale", "0", "--scanlines", "0",
                              "--scanline-strength", "35", "--screen", "raw"};

Args with_profile(Args args) {
    args.insert(args.end(), kProfileOptions.begin(), kProfileOptions.end());
    return args;
}

// A fresh folder as the working folder, with KORVANE_NO_LAUNCHER as the
// case sets it; both restored afterwards.
class PrebootFolder {
public:
    explicit PrebootFolder(const std::optional<std::string>& no_launcher) : before_(fs::current_path()) {
        const char* saved = std::getenv("KORVANE_NO_LAUNCHER");
        if (saved != nullptr) saved_env_ = saved;
        if (no_launcher) {
            ::setenv("KORVANE_NO_LAUNCHER", no_launcher->c_str(), 1);
        } else {
            ::unsetenv("KORVANE_NO_LAUNCHER");
        }
        fs::current_path(dir_.path());
    }
    ~PrebootFolder() {
        fs::current_path(before_);
        if (saved_env_) {
            ::setenv("KORVANE_NO_LAUNCHER", saved_env_->c_str(), 1);
        } else {
            ::unsetenv("KORVANE_NO_LAUNCHER");
        }
        kvtest::set_launcher_window_script({});
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string program() const { return dir_.file("Sunvault"); }
    // "{dir}" in `text` stands for the folder.
    std::string expand(std::string text) const {
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_.path());
        return text;
    }

private:
    kvtest::TempDir dir_;
    fs::path before_;
    std::optional<std::string> saved_env_;
};

// What the scripted window does when the user leaves it.
struct WindowLeaves {
    int result = RECOMP_LAUNCHER_NOT_SHOWN;
    std::string rom;  // handed back as the image to play ("{dir}" expanded)
    std::string bios;
    std::string patch_sha1, patch_crc32, patch_source;
};

void script_window(const PrebootFolder& folder, const WindowLeaves& leaves) {
    kvtest::set_launcher_window_script([&folder, leaves](const kvtest::LauncherWindowCall& call) {
        safe_copy(call.rom_out, call.rom_out_size, folder.expand(leaves.rom).c_str());
        RecompLauncherCSettings& s = *call.settings;
        safe_copy(s.bios_path, sizeof s.bios_path, folder.expand(leaves.bios).c_str());
        if (!leaves.patch_sha1.empty()) {
            s.rom_patch_enabled = 1;
            safe_copy(s.rom_patch_path, sizeof s.rom_patch_path, folder.expand("{dir}/fix.ips").c_str());
            safe_copy(s.rom_patch_sha1, sizeof s.rom_patch_sha1, leaves.patch_sha1.c_str());
            safe_copy(s.rom_patch_crc32, sizeof s.rom_patch_crc32, leaves.patch_crc32.c_str());
            safe_copy(s.rom_patch_source, sizeof s.rom_patch_source, folder.expand(leaves.patch_source).c_str());
        }
        return leaves.result;
    });
}

struct PrebootRow {
    const char* name;
    Args args;  // after the program name
    std::optional<std::string> no_launcher;
    std::string config_ini;  // written first when not empty
    bool patches_offered;
    WindowLeaves window;
    int result;
    int window_runs;
    Args out;  // after the program name, "{dir}" expanded
    std::map<std::string, std::string> files;  // name -> first line ("*": any)
    std::vector<std::string> absent;
    bool rom_digest = true;  // game.toml in the working folder names the ROM's digest
};

const std::vector<std::string> kNothingWritten = {"config.ini", "rom.cfg", "bios.cfg"};

std::vector<PrebootRow> preboot_rows() {
    const WindowLeaves plays_chosen{RECOMP_LAUNCHER_PLAY, "{dir}/chosen.gba", "", "", "", ""};
    const WindowLeaves closed{RECOMP_LAUNCHER_CLOSED, "{dir}/chosen.gba", "{dir}/bios.bin", "", "", ""};
    const WindowLeaves not_shown{};
    const std::string skip_profile = "[Launcher]\nskip_launcher = 1\n";
    const std::string skip_with_patch = skip_profile + "rom_patch_enabled = 1\nrom_patch_path = fix.ips\n";
    return {
        {"a ROM alone starts at once, with the profile's options", {"--rom", "x.gba"}, {}, "", false, plays_chosen,
         kPrebootRun, 0, with_profile({"--rom", "x.gba"}), {}, kNothingWritten},
        {"a direct start never reads the environment; the profile gives its options", {"--frames", "30"}, "1",
         skip_profile, false, plays_chosen, kPrebootRun, 0, with_profile({"--frames", "30"}), {},
         {"rom.cfg", "bios.cfg"}},
        {"a direct start takes the file's settings under the given ones", {"--rom", "x.gba", "--scale", "2"}, {},
         "[Launcher]\nscale = 5\nvolume = 40\n", false, plays_chosen, kPrebootRun, 0,
         {"--rom", "x.gba", "--scale", "2", "--volume", "40", "--audio-freq", "48000", "--linear-filter", "0",
          "--integer-scale", "0", "--scanlines", "0", "--scanline-strength", "35", "--screen", "raw"},
         {}, kNothingWritten},
        {"with --launcher the given ROM stays and the chosen one follows", {"--launcher", "--rom", "x.gba"}, {}, "",
         false, plays_chosen, kPrebootRun, 1, with_profile({"--rom", "x.gba", "--rom", "{dir}/chosen.gba"}),
         {{"rom.cfg", "chosen.gba"}, {"config.ini", "*"}}, {"bios.cfg"}},
        {"--launcher shows the launcher for a bounded run too", {"--frames", "30", "--launcher"}, {}, "", false,
         not_shown, kPrebootRun, 1, {"--frames", "30"}, {}, kNothingWritten},
        // Not a direct start: the skipped launcher adds the profile.
        {"a ROM after -- is not examined", {"--", "--rom", "x.gba"}, "1", "", false, closed, kPrebootRun, 0,
         with_profile({"--", "--rom", "x.gba"}), {}, kNothingWritten},
        {"KORVANE_NO_LAUNCHER=0 does not skip", {}, "0", "", false, not_shown, kPrebootRun, 1, {}, {},
         kNothingWritten},
        {"an empty KORVANE_NO_LAUNCHER does not skip", {}, "", "", false, not_shown, kPrebootRun, 1, {}, {},
         kNothingWritten},
        {"KORVANE_NO_LAUNCHER=1 skips with the profile", {}, "1", "", false, plays_chosen, kPrebootRun, 0,
         kProfileOptions, {}, kNothingWritten},
        {"KORVANE_NO_LAUNCHER=1 gives way to --launcher", {"--launcher"}, "1", "", false, not_shown, kPrebootRun, 1,
         {}, {}, kNothingWritten},
        {"--no-launcher skips with the profile", {"--no-launcher", "--scale", "2"}, {}, "", false, plays_chosen,
         kPrebootRun, 0, {"--scale", "2", "--volume", "100", "--audio-freq", "48000", "--linear-filter", "0",
                          "--integer-scale", "0", "--scanlines", "0", "--scanline-strength", "35", "--screen", "raw"},
         {}, {"rom.cfg", "bios.cfg"}},
        {"the profile's skip_launcher skips", {}, {}, skip_profile, false, plays_chosen, kPrebootRun, 0,
         {"--scale", "3", "--volume", "100", "--audio-freq", "48000", "--linear-filter", "0", "--integer-scale", "0",
          "--scanlines", "0", "--scanline-strength", "35", "--screen", "raw"},
         {}, {"rom.cfg", "bios.cfg"}},
        // No session could start: the launcher opens and says why.
        {"the profile's skip_launcher without a ROM digest opens the launcher", {}, {}, skip_profile, false,
         plays_chosen, kPrebootRun, 1, with_profile({"--rom", "{dir}/chosen.gba"}),
         {{"rom.cfg", "chosen.gba"}, {"config.ini", "[Launcher]"}}, {"bios.cfg"}, false},
        {"an enabled ROM patch overrules the skip when patches are offered", {}, {}, skip_with_patch, true,
         not_shown, kPrebootRun, 1, {}, {}, {"rom.cfg", "bios.cfg"}},
        {"an enabled ROM patch alone does not when they are not", {}, {}, skip_with_patch, false, not_shown,
         kPrebootRun, 0, with_profile({}), {}, {"rom.cfg", "bios.cfg"}},
        {"closing saves the profile only", {"--launcher", "--volume", "50"}, {}, "", false, closed, kPrebootExit, 1,
         {"--volume", "50"}, {{"config.ini", "*"}}, {"rom.cfg", "bios.cfg"}},
        {"a relaunch leaves the list as the scan left it", {"--launcher", "--volume", "50"}, {}, "", false,
         {RECOMP_LAUNCHER_RELAUNCH, "{dir}/chosen.gba", "{dir}/bios.bin", "", "", ""}, kPrebootRun, 1,
         {"--volume", "50"}, {}, kNothingWritten},
        {"a discarded run too", {"--launcher", "--volume", "50"}, {}, "", false,
         {RECOMP_LAUNCHER_DISCARDED, "{dir}/chosen.gba", "{dir}/bios.bin", "", "", ""}, kPrebootRun, 1,
         {"--volume", "50"}, {}, kNothingWritten},
        {"no ROM back but a BIOS", {}, {}, "", false, {RECOMP_LAUNCHER_PLAY, "", "{dir}/bios.bin", "", "", ""},
         kPrebootRun, 1, with_profile({"--bios", "{dir}/bios.bin"}), {{"bios.cfg", "bios.bin"}}, {"rom.cfg"}},
        {"a prepared patch names its digests and remembers its source", {}, {}, "", true,
         {RECOMP_LAUNCHER_PLAY, "{dir}/mods/rom-patches/game-fixed.gba", "", "0123456789abcdef0123456789abcdef01234567",
          "89abcdef", "{dir}/game.gba"},
         kPrebootRun, 1,
         with_profile({"--rom", "{dir}/mods/rom-patches/game-fixed.gba", "--rom-sha1",
                       "0123456789abcdef0123456789abcdef01234567", "--rom-crc32", "89abcdef"}),
         {{"rom.cfg", "game.gba"}}, {"bios.cfg"}},
        {"a save configuration that does not resolve ends the program", {"--volume", "loud"}, {}, "", false,
         plays_chosen, kPrebootRefused, 0, {"--volume", "loud"}, {}, kNothingWritten},
    };
}

TEST(Preboot, CommandLinesInAndOut) {
    for (const PrebootRow& row : preboot_rows()) {
        SCOPED_TRACE(row.name);
        const PrebootFolder folder(row.no_launcher);
        if (!row.config_ini.empty()) kvtest::write_text(folder.file("config.ini"), row.config_ini);
        for (const char* name : {"x.gba", "chosen.gba", "bios.bin", "game.gba"}) {
            kvtest::write_text(folder.file(name), "x");
        }
        if (row.rom_digest) {
            kvtest::write_text(folder.file("game.toml"), "[rom]\nsha1 = \"0123456789abcdef0123456789abcdef01234567\"\n");
        }
        korvane::RunOptions options{};
        options.title = "Vault";
        options.rom_patches = row.patches_offered;
        script_window(folder, row.window);

        Args args{folder.program()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        testing::internal::CaptureStderr();
        const int result = korvane_launcher_preboot(args, options);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, row.result);
        EXPECT_EQ(kvtest::launcher_window_runs(), row.window_runs);
        Args expected{folder.program()};
        for (const std::string& arg : row.out) expected.push_back(folder.expand(arg));
        EXPECT_EQ(args, expected);
        for (const auto& [name, line] : row.files) {
            ASSERT_TRUE(kvtest::file_exists(folder.file(name))) << name;
            const std::string text = kvtest::read_text(folder.file(name));
            if (line != "*") {
                EXPECT_EQ(text.substr(0, text.find('\n')), line) << name;
            }
        }
        for (const std::string& name : row.absent) {
            if (row.config_ini.empty() || name != "config.ini") {
                EXPECT_FALSE(kvtest::file_exists(folder.file(name))) << name;
            }
        }
        if (row.result == kPrebootRefused) {
            EXPECT_NE(err.find("[korvane:launcher] invalid save configuration: invalid --volume value"),
                      std::string::npos)
                << err;
        }
        // A profile the pre-boot did not save is left as it was.
        if (!row.config_ini.empty() && row.files.count("config.ini") == 0) {
            EXPECT_EQ(kvtest::read_text(folder.file("config.ini")), row.config_ini);
        }
    }
}

// A netplay host that starts the game itself: in every launcher mode the
// pre-boot returns at once, with the switches taken out and nothing read,
// shown, added or written. Without its direct start the launcher shows.
TEST(Preboot, ANetplayDirectStartSkipsEverything) {
    const Args after_switches = {"--volume", "50"};
    const struct {
        const char* name;
        Args args;
        std::optional<std::string> no_launcher;
        u8 direct_start;
        int window_runs;
        Args out;
    } cases[] = {
        {"no switch", {"--volume", "50"}, {}, 1, 0, after_switches},
        {"--launcher", {"--launcher", "--volume", "50"}, {}, 1, 0, after_switches},
        {"--no-launcher adds no profile", {"--no-launcher", "--volume", "50"}, {}, 1, 0, after_switches},
        {"KORVANE_NO_LAUNCHER=1 adds no profile", {"--volume", "50"}, "1", 1, 0, after_switches},
        {"a session without direct start", {"--launcher", "--volume", "50"}, {}, 0, 1, after_switches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrebootFolder folder(c.no_launcher);
        kvtest::write_text(folder.file("config.ini"), "[Launcher]\nscale = 2\n");
        korvane::RunOptions options{};
        sunvault_fill_launch_record(options);
        auto session = std::make_shared<korvane::NetplaySession>();
        session->direct_start = c.direct_start;
        options.netplay_session = session;
        script_window(folder, WindowLeaves{});

        Args args{folder.program()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testing::internal::CaptureStderr();
        EXPECT_EQ(korvane_launcher_preboot(args, options), kPrebootRun);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kvtest::launcher_window_runs(), c.window_runs);
        Args expected{folder.program()};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(args, expected);
        if (c.direct_start != 0) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(kvtest::read_text(folder.file("config.ini")), "[Launcher]\nscale = 2\n");
            for (const char* name : {"rom.cfg", "bios.cfg", "mods"}) {
                EXPECT_FALSE(fs::exists(folder.file(name))) << name;
            }
        }
    }
}

TEST(Preboot, TheWindowIsHandedTheGameTheProfileAndTheRememberedFiles) {
    const PrebootFolder folder(std::nullopt);
    kvtest::write_text(folder.file("game.gba"), "x");
    kvtest::write_text(folder.file("bios.bin"), "x");
    kvtest::write_text(folder.file("rom.cfg"), "game.gba\n");
    kvtest::write_text(folder.file("bios.cfg"), "bios.bin \r\n");
    kvtest::write_text(folder.file("config.ini"),
                       "[Launcher]\nlcd_grid = 1\nassist_rewind_key = 0\nvolume = 70\n[Other]\nkeep = yes\n");
    korvane::RunOptions options{};
    sunvault_fill_launch_record(options);

    std::string title, rom_in, bios, theme, config_path, assist;
    i32 rewind_key = 0, fast_forward = 0, assist_tools = 0, preserve_sdl = 0;
    kvtest::set_launcher_window_script([&](const kvtest::LauncherWindowCall& call) {
        title = call.title;
        preserve_sdl = call.preserve_sdl;
        rom_in = call.rom_in;
        bios = call.settings->bios_path;
        theme = call.config->theme;
        config_path = call.config->config_path;
        assist = call.config->assist_bindings[0];
        rewind_key = call.settings->assist_keys[0];
        fast_forward = call.settings->assist_fast_forward_multiplier;
        assist_tools = call.settings->assist_tools;
        call.settings->volume = 55;
        call.settings->assist_keys[0] = -1;
        return RECOMP_LAUNCHER_CLOSED;
    });
    Args args{folder.program()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(korvane_launcher_preboot(args, options), kPrebootExit);
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(title, "Brindle and the Sunken Vault \xE2\x80\x94 Launcher");
    EXPECT_EQ(rom_in, fs::weakly_canonical(folder.file("game.gba")).string());
    EXPECT_EQ(bios, fs::weakly_canonical(folder.file("bios.bin")).string());
    EXPECT_EQ(theme, options.launcher_theme);
    EXPECT_EQ(config_path, folder.file("config.ini"));
    EXPECT_EQ(assist, "Rewind");
    EXPECT_EQ(rewind_key, -1);   // unbound in the profile
    EXPECT_EQ(fast_forward, 4);  // the game's default where the profile stores none
    EXPECT_EQ(assist_tools, 1);
    EXPECT_EQ(preserve_sdl, 1) << "the session goes on with the launcher's SDL";

    // The profile saved with what the window left; the game window's key and
    // the other section kept.
    const std::string saved = kvtest::read_text(folder.file("config.ini"));
    EXPECT_NE(saved.find("[Other]\nkeep = yes\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("lcd_grid = 1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("volume = 55"), std::string::npos) << saved;
    EXPECT_NE(saved.find("assist_rewind_key = 0"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("[Solar]"), std::string::npos) << saved;
}

TEST(Preboot, SolarSettingsOnlyForASolarCartridge) {
    const std::string before = "[Solar]\nzip = 10115\ncountry = de\nsource = manual\n[Launcher]\nscale = 2\n";
    for (const bool solar : {false, true}) {
        SCOPED_TRACE(solar ? "solar sensor" : "no solar sensor");
        const PrebootFolder folder(std::nullopt);
        kvtest::write_text(folder.file("config.ini"), before);
        korvane::RunOptions options{};
        options.solar_cartridge = solar;
        std::string zip;
        i32 source = -1;
        kvtest::set_launcher_window_script([&](const kvtest::LauncherWindowCall& call) {
            zip = call.settings->solar_zip;
            source = call.settings->solar_source;
            safe_copy(call.settings->solar_zip, sizeof call.settings->solar_zip, "75001");
            safe_copy(call.settings->solar_country, sizeof call.settings->solar_country, "fr");
            return RECOMP_LAUNCHER_CLOSED;
        });
        Args args{folder.program()};
        testing::internal::CaptureStderr();
        EXPECT_EQ(korvane_launcher_preboot(args, options), kPrebootExit);
        testing::internal::GetCapturedStderr();
        const std::string saved = kvtest::read_text(folder.file("config.ini"));
        EXPECT_EQ(zip, solar ? "10115" : "");
        EXPECT_EQ(source, solar ? 1 : 0);
        EXPECT_EQ(saved.rfind("[Solar]\nzip = 10115\ncountry = de\nsource = manual\n", 0) == 0, !solar) << saved;
        EXPECT_EQ(saved.find("zip = 75001") != std::string::npos, solar) << saved;
        EXPECT_EQ(saved.find("country = fr") != std::string::npos, solar) << saved;
    }
}

TEST(Preboot, ModsAndThePatchCacheBesideTheProgram) {
    const std::string sha1 = "0123456789ABCDEF0123456789ABCDEF01234567";  // the catalog takes it in lower case
    const struct {
        const char* name;
        const char* game_id;
        bool mods_folder_is_a_file;
        bool patches;
        bool provider;
        bool patch_offered;
        const char* line;  // a stderr line expected, "" for none
    } cases[] = {
        {"no game id: no mods and no line", nullptr, false, false, false, false, ""},
        {"mods and patches", "vault", false, true, true, true, ""},
        {"a file where the mods folder goes", "vault", true, true, false, false,
         "[korvane:launcher] mods unavailable: "},
        {"the same without a game id still tells of the patch cache", nullptr, true, true, false, false,
         "[korvane:launcher] patch cache unavailable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrebootFolder folder(std::nullopt);
        if (c.mods_folder_is_a_file) kvtest::write_text(folder.file("mods"), "");
        korvane::RunOptions options{};
        options.game_id = c.game_id;
        options.expected_rom_sha1 = sha1.c_str();
        options.rom_patches = c.patches;
        const RecompLauncherCModProvider* provider = nullptr;
        int patch_offered = -1;
        std::string cache;
        std::string mods_dir = "(unset)";
        kvtest::set_launcher_window_script([&](const kvtest::LauncherWindowCall& call) {
            provider = call.config->mod_provider;
            mods_dir = call.config->mods_dir != nullptr ? call.config->mods_dir : "(null)";
            patch_offered = call.config->rom_patch_offered;
            cache = call.config->rom_patch_cache_dir;
            return RECOMP_LAUNCHER_NOT_SHOWN;
        });
        Args args{folder.program()};
        testing::internal::CaptureStderr();
        EXPECT_EQ(korvane_launcher_preboot(args, options), kPrebootRun);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(provider, c.provider ? korvane::mod_runtime_launcher_provider() : nullptr);
        // The store's folder comes with the provider: the MODS page links its packages' folders.
        EXPECT_EQ(mods_dir, c.provider ? folder.file("mods") : "(null)");
        EXPECT_EQ(patch_offered, c.patch_offered ? 1 : 0);
        EXPECT_EQ(cache, c.patch_offered ? folder.file("mods/rom-patches") : "");
        EXPECT_EQ(fs::is_directory(folder.file("mods/rom-patches")), c.patch_offered);
        const std::string expected_line = c.line[0] != '\0' ? c.line : "[korvane:launcher]";
        EXPECT_EQ(err.find(expected_line) != std::string::npos, c.line[0] != '\0') << err;
    }
}

}  // namespace
