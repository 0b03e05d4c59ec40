// The model's BIOS check with this program's callback, with none, and with
// host callbacks that answer in each of the ways a host may.
#include "launcher/core/launcher_bios_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/core/launcher_rom_verdict.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/seam/retail_bios_verify.h"
#include "machine/core/sha1.h"
#include "tests/support/test_support.h"

namespace {

// The synthetic image the "retail" check of these tests expects.
std::string g_bios_check_expected;

int bios_check_synthetic_retail(const char* path, RecompLauncherCBiosVerify* out) {
    return korvane_seam::verify_gba_bios(path, g_bios_check_expected, out);
}
int bios_check_ok_silent(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = 1;
    return 1;
}
int bios_check_builtin(const char*, RecompLauncherCBiosVerify* out) {
    out->builtin = 1;
    out->needs_regen = 1;
    safe_copy(out->message, sizeof out->message, "Built-in BIOS in use.");
    return 1;
}
int bios_check_refuses(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = 1;  // ignored: the callback failed
    return 0;
}
int bios_check_warns(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = 1;
    out->warning = 1;
    out->needs_regen = 1;
    std::memset(out->message, 'w', sizeof out->message);  // unterminated
    return 1;
}

struct BiosCheckCase {
    const char* name;
    RecompLauncherCBiosVerifyFn callback;
    const char* path;       // "{bios}": the synthetic image, "{other}": another 16 KiB file
    const char* bios_name;  // a named BIOS the host requires
    bool ok;
    bool builtin;
    bool needs_regen;
    bool warning;
    std::string message;
};

TEST(LauncherBiosCheck, OutcomeByCallbackAndPath) {
    kvtest::TempDir dir;
    const std::string bios = dir.file("bios.bin");
    const std::string other = dir.file("other.bin");
    kvtest::write_bytes(bios, kvtest::synthetic_bios(5));
    kvtest::write_bytes(other, kvtest::synthetic_bios(6));
    const std::vector<u8> image = kvtest::read_bytes(bios);
    g_bios_check_expected = gba::sha1(image.data(), image.size()).hex();
    const std::vector<u8> other_image = kvtest::read_bytes(other);
    const std::string other_sha1 = gba::sha1(other_image.data(), other_image.size()).hex();
    const std::string folder = dir.path();

    const BiosCheckCase cases[] = {
        // This program: the retail check, with the synthetic image as the retail one.
        {"required, none chosen", bios_check_synthetic_retail, "", nullptr, false, false, false, false,
         "Retail Game Boy Advance BIOS required (16 KB)."},
        {"the retail image", bios_check_synthetic_retail, "{bios}", nullptr, true, false, false, false,
         "Retail Game Boy Advance BIOS verified (16 KB)."},
        {"another image", bios_check_synthetic_retail, "{other}", nullptr, false, false, false, false,
         "BIOS SHA-1 mismatch: got " + other_sha1 + " expected " + g_bios_check_expected},
        {"the real retail check", korvane_seam::verify_retail_gba_bios, "", nullptr, false, false, false, false,
         "Retail Game Boy Advance BIOS required (16 KB)."},
        // No host callback: the file's existence is all that is checked.
        {"no callback, none chosen", nullptr, "", nullptr, true, false, false, false, "Using OpenBIOS."},
        {"no callback, a file", nullptr, "{other}", nullptr, true, false, false, false, ""},
        {"no callback, a missing file", nullptr, "{folder}/missing.bin", nullptr, false, false, false, false,
         "BIOS file not found."},
        {"no callback, a folder", nullptr, "{folder}", nullptr, false, false, false, false, "BIOS file not found."},
        // Other hosts' answers.
        {"ok without a message, named BIOS", bios_check_ok_silent, "", "SCPH-1001", true, false, false, false, ""},
        {"ok without a message, no name", bios_check_ok_silent, "", nullptr, true, false, false, false,
         "Using OpenBIOS."},
        {"builtin without ok", bios_check_builtin, "{bios}", nullptr, true, true, true, false,
         "Built-in BIOS in use."},
        {"builtin, none chosen: no regeneration", bios_check_builtin, "", nullptr, true, true, false, false,
         "Built-in BIOS in use."},
        {"callback failed", bios_check_refuses, "{bios}", nullptr, false, false, false, false,
         "BIOS verification failed."},
        {"warning, unterminated message", bios_check_warns, "{bios}", nullptr, true, false, true, true,
         std::string(159, 'w')},
    };
    for (const BiosCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_unique<LauncherModel>();
        model->bios_required = 1;
        model->bios_verify_fn = c.callback;
        model->bios_name = c.bios_name;
        model->bios_rejected = 1;
        std::string path = c.path;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{bios}", bios}, {"{other}", other},
                                         {"{folder}", folder}}) {
            if (const std::size_t at = path.find(key); at != std::string::npos) path.replace(at, key.size(), value);
        }
        safe_copy(model->settings.bios_path, sizeof model->settings.bios_path, path.c_str());
        launcher_model_refresh_bios_status(model.get());
        EXPECT_EQ(model->bios_ok != 0, c.ok);
        EXPECT_EQ(model->bios_builtin != 0, c.builtin);
        EXPECT_EQ(model->bios_needs_regen != 0, c.needs_regen);
        EXPECT_EQ(model->bios_warning != 0, c.warning);
        EXPECT_EQ(model->bios_rejected, 0);
        EXPECT_EQ(std::string(model->bios_message), c.message);
        EXPECT_EQ(launcher_model_bios_applies(model.get()), !c.builtin);
        EXPECT_EQ(launcher_model_bios_missing(model.get()), !c.builtin && !c.ok);
    }
}

struct BiosCheckExSeen {
    std::string bios;
    std::string rom;
    int calls = 0;
};

int bios_check_ex(void* user, const char* bios, const char* rom, RecompLauncherCBiosVerify* out) {
    auto* seen = static_cast<BiosCheckExSeen*>(user);
    seen->bios = bios;
    seen->rom = rom;
    ++seen->calls;
    out->ok = rom[0] != '\0';
    return 1;
}

TEST(LauncherBiosCheck, ExtendedCallbackIsPreferredAndSeesTheChosenImage) {
    auto model = std::make_unique<LauncherModel>();
    BiosCheckExSeen seen;
    model->bios_required = 1;
    model->bios_verify_fn = bios_check_refuses;
    model->bios_verify_ex_fn = bios_check_ex;
    model->bios_verify_user = &seen;
    safe_copy(model->settings.bios_path, sizeof model->settings.bios_path, "b.bin");
    safe_copy(model->rom_path, sizeof model->rom_path, "kept.gba");  // not selected: not passed
    launcher_model_refresh_bios_status(model.get());
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.bios, "b.bin");
    EXPECT_EQ(seen.rom, "");
    EXPECT_EQ(model->bios_ok, 0);
    model->rom_selected = 1;
    launcher_model_refresh_bios_status(model.get());
    EXPECT_EQ(seen.rom, "kept.gba");
    EXPECT_EQ(model->bios_ok, 1);

    // Its answer depends on the image, so choosing one checks the BIOS again;
    // the two-argument check of this program is not asked again.
    kvtest::TempDir dir;
    kvtest::write_bytes(dir.file("game.gba"), {1, 2, 3});
    model->profile = &kSystemProfileGba;
    launcher_model_set_rom(model.get(), dir.file("game.gba").c_str());
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(seen.rom, dir.file("game.gba"));
    model->bios_verify_ex_fn = nullptr;
    model->bios_verify_fn = bios_check_ok_silent;
    model->bios_ok = 0;
    launcher_model_set_rom(model.get(), nullptr);
    EXPECT_EQ(model->bios_ok, 0);
}

TEST(LauncherBiosCheck, NotRequiredIsUsableAndNullModelsAreRefused) {
    auto model = std::make_unique<LauncherModel>();
    model->bios_verify_fn = bios_check_refuses;
    safe_copy(model->bios_message, sizeof model->bios_message, "old");
    launcher_model_refresh_bios_status(model.get());
    EXPECT_EQ(model->bios_ok, 1);
    EXPECT_STREQ(model->bios_message, "");
    EXPECT_FALSE(launcher_model_bios_applies(model.get()));
    EXPECT_FALSE(launcher_model_bios_missing(model.get()));
    launcher_model_refresh_bios_status(nullptr);
    EXPECT_FALSE(launcher_model_bios_applies(nullptr));
    EXPECT_FALSE(launcher_model_bios_missing(nullptr));
}

}  // namespace
