// ROM patch preparation over a small synthetic image the model holds as
// verified, with IPS and BPS patches built here: the cache file's name and
// bytes and the digests handed to the session, every refusal leaving the
// earlier outputs and the cache folder as they were, the plain-image road,
// the patch choice, and the MSU-1 offer's file beside the image.
#include "launcher/core/launcher_rom_patch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_rom_verdict.h"
#include "machine/core/crc32.h"
#include "machine/core/sha1.h"
#include "tests/src/runtime/mods/patch_bytes.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using patch_test::Bytes;

Bytes lrp_image() {
    Bytes image(4096);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 37 + (i >> 7));
    return image;
}

std::string lrp_sha1(const Bytes& bytes) { return gba::sha1(bytes.data(), bytes.size()).hex(); }

// The image with three bytes at 0x100 changed, and patches that make it.
Bytes lrp_target() {
    Bytes target = lrp_image();
    target[0x100] = 0xAA;
    target[0x101] = 0xBB;
    target[0x102] = 0xCC;
    return target;
}

Bytes lrp_ips(bool end_marker = true) {
    using namespace patch_test;
    return text("PATCH") + ips_record(0x100, {0xAA, 0xBB, 0xCC}) + (end_marker ? text("EOF") : Bytes{});
}

Bytes lrp_bps(const Bytes& source) {
    using namespace patch_test;
    const Bytes target = lrp_target();
    const Bytes actions = bps_action(source_read, 0x100) + bps_action(target_read, 3) + Bytes{0xAA, 0xBB, 0xCC} +
                          bps_action(source_read, target.size() - 0x103);
    return bps_patch(source, target, actions);
}

class LauncherRomPatch : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directory(cache);
        choose_image("Game.gba");
        model->rom_patch_offered = 1;
        model->rom_patch_cache_dir = cache_dir.c_str();
    }

    // A verified game image of this name in the scratch folder.
    void choose_image(const std::string& name) {
        rom = dir.file(name);
        kvtest::write_bytes(rom, lrp_image());
        std::snprintf(model->rom_path, sizeof model->rom_path, "%s", rom.c_str());
        std::snprintf(model->rom_sha1_hex, sizeof model->rom_sha1_hex, "%s", lrp_sha1(lrp_image()).c_str());
        model->rom_selected = 1;
        model->rom_verdict = LAUNCHER_ROM_VERIFIED;
    }

    void choose_patch(const Bytes& bytes) {
        kvtest::write_bytes(patch, bytes);
        launcher_model_set_rom_patch(model.get(), patch.c_str());
    }

    std::vector<std::string> cache_names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(cache)) out.push_back(entry.path().filename().string());
        return out;
    }

    kvtest::TempDir dir;
    std::string cache = dir.file("cache");
    std::string cache_dir = cache;
    std::string rom;
    std::string patch = dir.file("fix.patch");
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

TEST_F(LauncherRomPatch, PreparesTheCacheFileAndItsDigests) {
    const Bytes target = lrp_target();
    const std::string target_sha1 = lrp_sha1(target);
    char target_crc[9];
    std::snprintf(target_crc, sizeof target_crc, "%08x", gba::crc32(target.data(), target.size()));
    struct Case {
        const char* name;
        const char* image;
        bool bps;
        bool expect_sha1;
        bool slash_ended_folder;
        const char* ext;
        const char* status;
    } const cases[] = {
        {"IPS, nothing expected", "Game.gba", false, false, false, ".gba", "Patch prepared."},
        {"IPS with the expected SHA-1", "Game.gba", false, true, false, ".gba",
         "Patch prepared and checksum-verified."},
        {"BPS", "Game.sfc", true, false, true, ".sfc", "Patch prepared and checksum-verified."},
        {"no extension", "game", true, false, false, ".rom", "Patch prepared and checksum-verified."},
        {"a long extension", "game.extensionlonger", true, false, false, ".rom",
         "Patch prepared and checksum-verified."},
        {"a dot in a folder only", "v1.2/game", false, false, false, ".rom", "Patch prepared."},
    };
    fs::create_directory(dir.file("v1.2"));
    for (const Case& c : cases) {
        choose_image(c.image);
        cache_dir = c.slash_ended_folder ? cache + "/" : cache;
        model->rom_patch_cache_dir = cache_dir.c_str();
        model->rom_patch_expected_sha1 = c.expect_sha1 ? target_sha1.c_str() : nullptr;
        const Bytes patch_bytes = c.bps ? lrp_bps(lrp_image()) : lrp_ips();
        choose_patch(patch_bytes);

        ASSERT_EQ(launcher_model_prepare_rom_patch(model.get()), 1) << c.name << ": " << model->rom_patch_status;
        const std::string name = lrp_sha1(lrp_image()) + "-" + lrp_sha1(patch_bytes) + c.ext;
        EXPECT_EQ(std::string(model->rom_patch_image_path), cache + "/" + name) << c.name;
        EXPECT_EQ(kvtest::read_bytes(cache + "/" + name), target) << c.name;
        EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), model->rom_patch_image_path) << c.name;
        EXPECT_EQ(model->settings.rom_patch_sha1, target_sha1) << c.name;
        EXPECT_EQ(model->rom_patch_image_sha1, target_sha1) << c.name;
        EXPECT_STREQ(model->settings.rom_patch_crc32, target_crc) << c.name;
        EXPECT_EQ(model->settings.rom_patch_source, rom) << c.name;
        EXPECT_STREQ(model->rom_patch_status, c.status) << c.name;
        fs::remove(cache + "/" + name);
        EXPECT_TRUE(cache_names().empty()) << c.name << ": nothing but the cache file";
    }

    // Every PLAY builds the file again over the old one.
    choose_image("Game.gba");
    choose_patch(lrp_ips());
    kvtest::write_text(cache + "/" + lrp_sha1(lrp_image()) + "-" + lrp_sha1(lrp_ips()) + ".gba", "stale");
    ASSERT_EQ(launcher_model_prepare_rom_patch(model.get()), 1);
    EXPECT_EQ(kvtest::read_bytes(model->rom_patch_image_path), target);
}

TEST_F(LauncherRomPatch, ARefusalSaysWhyAndChangesNothing) {
    const std::string name = lrp_sha1(lrp_image()) + "-" + lrp_sha1(lrp_ips()) + ".gba";
    const std::string a_file = dir.file("not-a-folder");
    kvtest::write_text(a_file, "x");
    const std::string long_folder = dir.file(std::string(470, 'c'));
    const std::string missing_folder = dir.file("no-such-folder");
    struct Case {
        const char* name;
        const char* status;
        void (*arrange)(LauncherRomPatch& t);
    };
    static std::string s_name, s_file, s_long, s_missing;
    s_name = name;
    s_file = a_file;
    s_long = long_folder;
    s_missing = missing_folder;
    const Case cases[] = {
        {"an unverified source", "The source ROM must verify before applying a patch.",
         [](LauncherRomPatch& t) { t.model->rom_verdict = LAUNCHER_ROM_NOT_VERIFIED; }},
        {"a source changed since it verified", "The source ROM must verify before applying a patch.",
         [](LauncherRomPatch& t) { kvtest::write_bytes(t.rom, lrp_target()); }},
        {"no patch path", "Patch file or cache directory is unavailable.",
         [](LauncherRomPatch& t) { t.model->settings.rom_patch_path[0] = '\0'; }},
        {"no cache folder", "Patch file or cache directory is unavailable.",
         [](LauncherRomPatch& t) { t.model->rom_patch_cache_dir = nullptr; }},
        {"an unreadable patch", "Could not read the source ROM or patch file.",
         [](LauncherRomPatch& t) { fs::remove(t.patch); }},
        {"a patch for another image", "Patch rejected: wrong source, invalid data, or checksum failure.",
         [](LauncherRomPatch& t) { kvtest::write_bytes(t.patch, lrp_bps(lrp_target())); }},
        {"an IPS patch cut before its end marker", "Patch rejected: wrong source, invalid data, or checksum failure.",
         [](LauncherRomPatch& t) { kvtest::write_bytes(t.patch, lrp_ips(false)); }},
        {"another release", "This executable was built for a different patch release.",
         [](LauncherRomPatch& t) { t.model->rom_patch_expected_sha1 = "0000000000000000000000000000000000000000"; }},
        {"too long a cache path", "The patched-ROM cache path is too long.",
         [](LauncherRomPatch& t) { t.model->rom_patch_cache_dir = s_long.c_str(); }},
        {"a missing cache folder", "Could not write the patched-ROM cache.",
         [](LauncherRomPatch& t) { t.model->rom_patch_cache_dir = s_missing.c_str(); }},
        {"a file where the cache folder should be", "Could not write the patched-ROM cache.",
         [](LauncherRomPatch& t) { t.model->rom_patch_cache_dir = s_file.c_str(); }},
        {"a folder at the cache name", "Could not publish the patched-ROM cache.",
         [](LauncherRomPatch& t) { fs::create_directory(t.cache + "/" + s_name); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(cache);
        fs::create_directory(cache);
        choose_image("Game.gba");
        model->rom_patch_cache_dir = cache_dir.c_str();
        model->rom_patch_expected_sha1 = nullptr;
        choose_patch(lrp_ips());
        // What an earlier PLAY left.
        std::snprintf(model->rom_patch_image_path, sizeof model->rom_patch_image_path, "earlier.gba");
        std::snprintf(model->rom_patch_image_sha1, sizeof model->rom_patch_image_sha1, "e1");
        std::snprintf(model->settings.rom_patch_sha1, sizeof model->settings.rom_patch_sha1, "e1");
        std::snprintf(model->settings.rom_patch_crc32, sizeof model->settings.rom_patch_crc32, "e2");
        std::snprintf(model->settings.rom_patch_source, sizeof model->settings.rom_patch_source, "earlier-source");
        c.arrange(*this);
        const std::vector<std::string> before = cache_names();

        EXPECT_EQ(launcher_model_prepare_rom_patch(model.get()), 0) << c.name;
        EXPECT_STREQ(model->rom_patch_status, c.status) << c.name;
        EXPECT_STREQ(model->rom_patch_image_path, "earlier.gba") << c.name;
        EXPECT_STREQ(model->rom_patch_image_sha1, "e1") << c.name;
        EXPECT_STREQ(model->settings.rom_patch_sha1, "e1") << c.name;
        EXPECT_STREQ(model->settings.rom_patch_crc32, "e2") << c.name;
        EXPECT_STREQ(model->settings.rom_patch_source, "earlier-source") << c.name;
        EXPECT_EQ(cache_names(), before) << c.name;
    }
    EXPECT_FALSE(kvtest::file_exists(missing_folder));
    EXPECT_EQ(kvtest::read_text(a_file), "x");
}

TEST_F(LauncherRomPatch, WithoutAnEnabledPatchThePlainImageStarts) {
    kvtest::write_bytes(patch, lrp_ips());
    for (const auto& [offered, enabled] : {std::pair{1, 0}, std::pair{0, 1}}) {
        model->rom_patch_offered = offered;
        model->settings.rom_patch_enabled = enabled;
        std::snprintf(model->settings.rom_patch_path, sizeof model->settings.rom_patch_path, "%s", patch.c_str());
        std::snprintf(model->settings.rom_patch_sha1, sizeof model->settings.rom_patch_sha1, "old");
        std::snprintf(model->settings.rom_patch_crc32, sizeof model->settings.rom_patch_crc32, "old");
        std::snprintf(model->rom_patch_image_path, sizeof model->rom_patch_image_path, "old.gba");
        model->rom_verdict = LAUNCHER_ROM_NOT_VERIFIED;  // no check without a patch
        EXPECT_EQ(launcher_model_prepare_rom_patch(model.get()), 1);
        EXPECT_EQ(model->settings.rom_patch_source, rom);
        EXPECT_STREQ(model->settings.rom_patch_sha1, "");
        EXPECT_STREQ(model->settings.rom_patch_crc32, "");
        EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), rom.c_str());
        EXPECT_TRUE(cache_names().empty());
    }
    EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

TEST_F(LauncherRomPatch, ChoosingTogglingAndClearingThePatch) {
    launcher_model_toggle_rom_patch(model.get());
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(model->rom_patch_status, "Select a patch file first.");

    choose_patch(lrp_ips());
    EXPECT_EQ(model->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(model->rom_patch_status, "");
    ASSERT_EQ(launcher_model_prepare_rom_patch(model.get()), 1);
    launcher_model_toggle_rom_patch(model.get());
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(model->rom_patch_image_path, "");  // the plain image again
    launcher_model_toggle_rom_patch(model.get());
    EXPECT_EQ(model->settings.rom_patch_enabled, 1);

    launcher_model_set_rom_patch(model.get(), nullptr);
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);

    model->rom_patch_offered = 0;
    launcher_model_set_rom_patch(model.get(), patch.c_str());
    EXPECT_STREQ(model->settings.rom_patch_path, "");
    std::snprintf(model->settings.rom_patch_crc32, sizeof model->settings.rom_patch_crc32, "12345678");
    launcher_model_clear_rom_patch(model.get());  // also when not offered
    EXPECT_STREQ(model->settings.rom_patch_crc32, "");
}

TEST_F(LauncherRomPatch, TheMsu1OfferWritesThePatchedImageBesideTheGame) {
    model->profile = &kSystemProfileSnes;
    choose_image("Game.sfc");
    const std::string msu1_patch = dir.file("msu1.ips");
    kvtest::write_bytes(msu1_patch, lrp_ips());
    model->msu1_offered = 1;
    model->msu1_patch_path = msu1_patch.c_str();
    model->msu1_offer_visible = 1;
    launcher_model_apply_msu1_patch(model.get());
    EXPECT_EQ(kvtest::read_bytes(dir.file("Game.msu1.sfc")), lrp_target());
    EXPECT_EQ(kvtest::read_bytes(rom), lrp_image());
    EXPECT_EQ(model->msu1_applied, 1);
    EXPECT_EQ(std::string(model->rom_path), dir.file("Game.msu1.sfc"));

    auto declined = std::make_unique<LauncherModel>();
    declined->msu1_offer_visible = 1;
    launcher_model_skip_msu1_patch(declined.get());
    EXPECT_EQ(declined->msu1_offer_visible, 0);
    EXPECT_EQ(declined->msu1_applied, 1);
}

}  // namespace
