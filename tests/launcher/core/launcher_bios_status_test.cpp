// The BIOS choice and the rules built on it: this program's picks through
// the retail check (a synthetic image stands in for the retail one), the
// flows of a host whose BIOS must first be compiled into the build, and the
// PLAY, setup, Mods and netplay rules as truth tables over model facts.
#include "launcher/core/launcher_bios_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/seam/retail_bios_verify.h"
#include "machine/core/sha1.h"
#include "tests/support/test_support.h"

namespace {

std::string g_status_retail_sha1;
int g_status_checks = 0;

int status_retail_check(const char* path, RecompLauncherCBiosVerify* out) {
    ++g_status_checks;
    return korvane_seam::verify_gba_bios(path, g_status_retail_sha1, out);
}

// A host whose BIOS files other than "openbios" must first be compiled in.
int status_regen_check(const char* path, RecompLauncherCBiosVerify* out) {
    ++g_status_checks;
    if (path[0] == '\0') {
        out->ok = 1;
        return 1;
    }
    out->ok = 1;
    out->needs_regen = std::string(path).find("retail") != std::string::npos;
    return 1;
}

// The program folder (where the sidecars go) is a scratch folder.
class LauncherBiosStatus : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_set_program_dir(dir.path().c_str());
        const std::vector<u8> image = kvtest::synthetic_bios(11);
        kvtest::write_bytes(retail, image);
        g_status_retail_sha1 = gba::sha1(image.data(), image.size()).hex();
        kvtest::write_bytes(short_bios, std::vector<u8>(image.begin(), image.end() - 1));
        kvtest::write_bytes(rom, std::vector<u8>(1024, 0x42));
        const std::vector<u8> rom_bytes = kvtest::read_bytes(rom);
        rom_sha1 = gba::sha1(rom_bytes.data(), rom_bytes.size()).hex();
        sha1_list[0] = rom_sha1.c_str();
        model = std::make_unique<LauncherModel>();
        model->title = "Sunvault";
        model->profile = &kSystemProfileGba;
        model->disc_index = -1;
        model->bios_required = 1;
        model->bios_verify_fn = status_retail_check;
        model->rom_sha1_list = sha1_list;
        model->rom_sha1_count = 1;
        g_status_checks = 0;
    }
    void TearDown() override { launcher_set_program_dir(nullptr); }

    std::string bios_cfg() const {
        return kvtest::file_exists(dir.file("bios.cfg")) ? kvtest::read_text(dir.file("bios.cfg")) : "";
    }

    kvtest::TempDir dir;
    const std::string retail = dir.file("retail.bin");
    const std::string short_bios = dir.file("short.bin");
    const std::string rom = dir.file("game.gba");
    std::string rom_sha1;
    const char* sha1_list[1] = {};
    std::unique_ptr<LauncherModel> model;
};

// This program: a retail BIOS is taken, any other file is refused while the
// good one stays, and the empty path drops the BIOS.
TEST_F(LauncherBiosStatus, PicksOfThisProgram) {
    LauncherModel* m = model.get();
    launcher_model_set_rom(m, rom.c_str());
    ASSERT_EQ(m->rom_verdict, LAUNCHER_ROM_VERIFIED);
    launcher_model_refresh_bios_status(m);
    EXPECT_FALSE(launcher_model_can_launch(m));

    struct {
        const char* name;
        std::string pick;
        std::string path;  // bios_path afterwards
        bool ok;
        bool rejected;
        std::string message;
        bool can_launch;
    } steps[] = {
        {"the retail image", retail, retail, true, false, "Retail Game Boy Advance BIOS verified (16 KB).", true},
        {"a short file", short_bios, retail, true, true, "BIOS size mismatch: expected 16384 bytes, got 16383", true},
        {"a missing file", dir.file("none.bin"), retail, true, true, "open failed: " + dir.file("none.bin"), true},
        // Another letter case names another file here.
        {"the retail image in capitals", dir.file("RETAIL.BIN"), retail, true, true,
         "open failed: " + dir.file("RETAIL.BIN"), true},
        {"none", "", "", false, false, "Retail Game Boy Advance BIOS required (16 KB).", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        launcher_model_request_bios_path(m, step.pick.c_str());
        EXPECT_EQ(std::string(m->settings.bios_path), step.path);
        EXPECT_EQ(m->bios_ok != 0, step.ok);
        EXPECT_EQ(m->bios_rejected != 0, step.rejected);
        EXPECT_EQ(std::string(m->bios_message), step.message);
        EXPECT_EQ(launcher_model_can_launch(m), step.can_launch);
        EXPECT_EQ(launcher_model_bios_missing(m), !step.ok);
        EXPECT_EQ(bios_cfg(), step.path.empty() ? "" : step.path + "\n");
        EXPECT_EQ(m->bios_confirm_open, 0);
    }
}

TEST_F(LauncherBiosStatus, SamePathAgainIsNotCheckedAndRelativePathsAreMadeAbsolute) {
    LauncherModel* m = model.get();
    launcher_model_request_bios_path(m, retail.c_str());
    ASSERT_EQ(g_status_checks, 2);  // the pick and the check after it
    kvtest::write_text(dir.file("bios.cfg"), "untouched\n");
    launcher_model_request_bios_path(m, retail.c_str());
    launcher_model_request_bios_path(m, (dir.path() + "/./retail.bin").c_str());
    EXPECT_EQ(g_status_checks, 2);
    EXPECT_EQ(bios_cfg(), "untouched\n");
    launcher_model_set_bios_path(m, nullptr);
    launcher_model_request_bios_path(m, "");
    EXPECT_EQ(g_status_checks, 3);  // set_bios_path's check only

    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    launcher_model_set_bios_path(m, "retail.bin");
    std::filesystem::current_path(previous);
    EXPECT_EQ(std::string(m->settings.bios_path), retail);
    EXPECT_EQ(m->bios_ok, 1);
}

TEST_F(LauncherBiosStatus, BlocksPlayOnlyOnceTheImageIsMeasured) {
    LauncherModel* m = model.get();
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, short_bios.c_str());
    launcher_model_refresh_bios_status(m);
    ASSERT_EQ(m->bios_ok, 0);
    launcher_model_set_rom(m, dir.file("missing.gba").c_str());
    EXPECT_STREQ(m->rom_size_text, "--");
    EXPECT_FALSE(launcher_model_bios_blocks_play(m));
    launcher_model_set_rom(m, rom.c_str());
    // A cartridge's refused BIOS has nothing to regenerate: PLAY stays
    // disabled instead of raising the prompt.
    EXPECT_FALSE(launcher_model_bios_blocks_play(m));
    EXPECT_FALSE(launcher_model_can_launch(m));
    m->bios_needs_regen = 1;
    EXPECT_TRUE(launcher_model_bios_blocks_play(m));
    m->bios_needs_regen = 0;
    // A disc profile's refused BIOS raises the prompt.
    m->profile = &kSystemProfileCdi;
    m->disc_info.status = 1;
    EXPECT_TRUE(launcher_model_bios_blocks_play(m));
    m->job_running = 1;
    EXPECT_FALSE(launcher_model_bios_blocks_play(m));
    m->job_running = 0;
    m->bios_name = "SCPH-1001";  // a named BIOS blocks only when it must be compiled in
    EXPECT_FALSE(launcher_model_bios_blocks_play(m));
    m->bios_needs_regen = 1;
    EXPECT_TRUE(launcher_model_bios_blocks_play(m));
}

// A host whose retail BIOS must first be compiled in: the confirmation, the
// switch inside the setup wizard, and the regeneration given up without a
// setup to run it.
TEST_F(LauncherBiosStatus, ConfirmationFlows) {
    LauncherModel* m = model.get();
    m->bios_verify_fn = status_regen_check;
    const std::string open_bios = dir.file("openbios.bin");
    const std::string retail_image = dir.file("retail_scph.bin");
    kvtest::write_bytes(open_bios, {1});
    kvtest::write_bytes(retail_image, {2});
    launcher_model_request_bios_path(m, open_bios.c_str());
    ASSERT_EQ(std::string(m->settings.bios_path), open_bios);

    struct {
        const char* name;
        bool setup_open;
        bool job_running;
        int answer;  // 1 accept, 0 cancel
        std::string path_after_pick;
        bool confirm_open;
        std::string path_after_answer;
        bool regen_pending;
        bool setup_open_after;
    } flows[] = {
        // Without a setup the accepted switch cannot be prepared: the previous BIOS comes back.
        {"accepted, nothing to prepare it", false, false, 1, open_bios, true, open_bios, false, false},
        {"cancelled", false, false, 0, open_bios, true, open_bios, false, false},
        {"accepted while a job runs", false, true, 1, open_bios, true, open_bios, false, false},
        {"picked inside the setup wizard", true, false, -1, retail_image, false, retail_image, true, true},
    };
    for (const auto& f : flows) {
        SCOPED_TRACE(f.name);
        m->setup_open = f.setup_open;
        m->bios_confirm_open = 0;
        m->bios_regen_pending = 0;
        m->bios_previous_path[0] = '\0';
        launcher_model_request_bios_path(m, retail_image.c_str());
        EXPECT_EQ(std::string(m->settings.bios_path), f.path_after_pick);
        EXPECT_EQ(m->bios_confirm_open != 0, f.confirm_open);
        EXPECT_EQ(std::string(m->bios_message),
                  "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                  "OpenBIOS).");
        m->job_running = f.job_running;
        if (f.answer == 1) launcher_model_bios_confirm_accept(m);
        if (f.answer == 0) launcher_model_bios_confirm_cancel(m);
        m->job_running = 0;
        EXPECT_EQ(std::string(m->settings.bios_path), f.path_after_answer);
        EXPECT_EQ(m->bios_regen_pending != 0, f.regen_pending);
        EXPECT_EQ(m->bios_confirm_open != 0, f.job_running);
        EXPECT_EQ(m->setup_open != 0, f.setup_open_after);
        if (f.regen_pending) {
            EXPECT_EQ(std::string(m->bios_previous_path), open_bios);
        }
        // Back to the first BIOS for the next flow.
        launcher_model_set_bios_path(m, open_bios.c_str());
    }
}

TEST_F(LauncherBiosStatus, PlayPromptAndRegenerationInTheSetupWizard) {
    LauncherModel* m = model.get();
    m->bios_verify_fn = status_regen_check;
    m->setup_offered = 1;
    const std::string retail_image = dir.file("retail_scph.bin");
    kvtest::write_bytes(retail_image, {2});
    launcher_model_set_bios_path(m, retail_image.c_str());
    ASSERT_EQ(m->bios_needs_regen, 1);
    launcher_model_set_rom(m, rom.c_str());
    EXPECT_TRUE(launcher_model_bios_blocks_play(m));

    // Without a way to prepare it, nothing can start.
    EXPECT_TRUE(launcher_model_setup_needs_bios_regen(m));
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Generate is unavailable (project/SDK not found)");
    EXPECT_FALSE(launcher_model_can_start_bios_regen(m));
    m->job_running = 1;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Wait for the current job to finish");
    launcher_model_bios_play_prompt(m);
    launcher_model_bios_play_generate(m);  // ignored while a job runs
    EXPECT_EQ(m->bios_play_prompt_open, 1);
    m->job_running = 0;

    // "Generate" with nothing to prepare it opens the wizard at its BIOS step.
    launcher_model_bios_play_generate(m);
    EXPECT_EQ(m->bios_play_prompt_open, 0);
    EXPECT_EQ(m->setup_open, 1);
    EXPECT_EQ(m->setup_step, 1);

    launcher_model_bios_play_prompt(m);
    launcher_model_bios_play_cancel(m);
    EXPECT_EQ(m->bios_play_prompt_open, 0);
    launcher_model_bios_play_prompt(m);
    launcher_model_bios_play_use_openbios(m);
    EXPECT_EQ(m->bios_play_prompt_open, 0);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(m->bios_ok, 1);
    EXPECT_FALSE(launcher_model_setup_needs_bios_regen(m));

    EXPECT_STREQ(launcher_model_bios_prepare_title(nullptr), "Prepare this BIOS");
    EXPECT_STREQ(launcher_model_bios_prepare_button(m), "Prepare BIOS");
    m->bios_prepare_button = "Compile";
    EXPECT_STREQ(launcher_model_bios_prepare_button(m), "Compile");
}

// The rules as truth tables: each row changes a few facts of a model that
// may otherwise launch.
struct RuleRow {
    const char* name;
    void (*change)(LauncherModel*);
    bool can_launch;
    bool can_finish_setup;
    bool can_open_mods;
    bool netplay_disc_ok;
};

void status_make_disc(LauncherModel* m) {
    m->profile = &kSystemProfileCdi;
    m->disc_info.status = 1;
    m->disc_info.netplay_ok = 1;
    safe_copy(m->disc_info.disc_hash, sizeof m->disc_info.disc_hash, "abc");
}

TEST_F(LauncherBiosStatus, RulesOverModelFacts) {
    const RuleRow rows[] = {
        {"ready", [](LauncherModel*) {}, true, true, true, true},
        {"a job runs", [](LauncherModel* m) { m->job_running = 1; }, false, false, false, true},
        {"no image", [](LauncherModel* m) { launcher_model_set_rom(m, nullptr); }, false, false, true, true},
        {"image not measured", [](LauncherModel* m) { safe_copy(m->rom_size_text, 48, "--"); }, false, true, true,
         true},
        {"image not verified", [](LauncherModel* m) { m->rom_verdict = LAUNCHER_ROM_NOT_RECOGNIZED; }, false, true,
         true, true},
        {"nothing to verify against",
         [](LauncherModel* m) {
             m->rom_sha1_count = 0;
             m->rom_verdict = LAUNCHER_ROM_NOT_VERIFIED;
         },
         true, true, true, true},
        {"BIOS not usable", [](LauncherModel* m) { m->bios_ok = 0; }, false, false, true, true},
        {"patch switched on without a file", [](LauncherModel* m) {
             m->rom_patch_offered = 1;
             m->settings.rom_patch_enabled = 1;
         }, false, true, true, true},
        {"build required, media not ready", [](LauncherModel* m) { m->setup_requires_build = 1; }, true, false, true,
         true},
        {"no commit", [](LauncherModel* m) { m->no_commit = 1; }, true, true, false, true},
        {"netplay off", [](LauncherModel* m) { m->netplay_enabled = 0; }, true, true, true, false},
        {"disc accepted", status_make_disc, true, true, true, true},
        {"disc rejected",
         [](LauncherModel* m) {
             status_make_disc(m);
             m->disc_info.status = 3;
         },
         false, false, false, false},
        {"disc not for netplay",
         [](LauncherModel* m) {
             status_make_disc(m);
             m->disc_info.netplay_ok = 0;
         },
         true, false, true, false},
        {"disc without a hash",
         [](LauncherModel* m) {
             status_make_disc(m);
             m->disc_info.disc_hash[0] = '\0';
         },
         true, true, true, false},
    };
    for (const RuleRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto m = std::make_unique<LauncherModel>();
        m->title = "Sunvault";
        m->profile = &kSystemProfileGba;
        m->disc_index = -1;
        m->rom_sha1_list = sha1_list;
        m->rom_sha1_count = 1;
        m->bios_required = 1;
        m->netplay_enabled = 1;
        launcher_model_set_rom(m.get(), rom.c_str());
        m->bios_ok = 1;
        ASSERT_EQ(m->rom_verdict, LAUNCHER_ROM_VERIFIED);
        row.change(m.get());
        EXPECT_EQ(launcher_model_can_launch(m.get()), row.can_launch);
        EXPECT_EQ(launcher_model_can_finish_setup(m.get()), row.can_finish_setup);
        EXPECT_EQ(launcher_model_can_open_mods(m.get()), row.can_open_mods);
        EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), row.netplay_disc_ok);
    }
    EXPECT_FALSE(launcher_model_can_launch(nullptr));
    EXPECT_FALSE(launcher_model_can_open_mods(nullptr));
}

}  // namespace
