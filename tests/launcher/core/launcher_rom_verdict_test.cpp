// The launcher's game-image verdict over small files in a scratch folder:
// synthetic images whose digests the tests work out and hand in as the
// host's expected fingerprints, archive starts, headers, the disc set; and
// the built program accepting the digest the verdict shows.
#include "launcher/core/launcher_rom_verdict.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_bios_check.h"
#include "src/runtime/mods/text_cells.h"
#include "machine/core/crc32.h"
#include "machine/core/sha1.h"
#include "tests/game/session_e2e.h"
#include "tests/support/test_support.h"

namespace {

std::vector<u8> verdict_image(size_t size, u32 seed = 1) {
    std::vector<u8> bytes(size);
    u32 x = seed * 2654435761u + 1;
    for (u8& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<u8>(x >> 24);
    }
    return bytes;
}

std::string verdict_sha1(const std::vector<u8>& bytes, size_t skip = 0) {
    return gba::sha1(bytes.data() + skip, bytes.size() - skip).hex();
}

std::string verdict_crc(const std::vector<u8>& bytes, size_t skip = 0) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", gba::crc32(bytes.data() + skip, bytes.size() - skip));
    return text;
}

std::string verdict_upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A model as this program's pre-boot describes the game: the GBA profile and
// one expected SHA-1.
std::unique_ptr<LauncherModel> verdict_model(const char* const* sha1_list, uint64_t sha1_count) {
    auto model = std::make_unique<LauncherModel>();
    model->title = "Sunvault";
    model->profile = &kSystemProfileGba;
    model->rom_sha1_list = sha1_list;
    model->rom_sha1_count = sha1_count;
    model->disc_index = -1;
    return model;
}

std::string verdict_headline(const LauncherModel* model) {
    char text[128];
    launcher_model_rom_headline(model, text, sizeof text);
    return text;
}

const std::string kVerdictNoKnownDump =
    "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad dump. ";

struct VerdictCase {
    const char* name;
    std::vector<u8> bytes;  // written as the chosen file unless `missing`
    bool missing;
    std::vector<std::string> sha1_list;                  // the host's expected SHA-1 texts
    std::vector<RecompLauncherCRomVariant> variants;     // and known variants
    int verdict;
    std::string headline;
    std::string message;  // "{R}": the requirement text
    std::string identified;
    bool hashed;  // the digest texts are the whole file's
};

TEST(LauncherRomVerdict, VerdictByFileAndExpectedFingerprints) {
    const std::vector<u8> rom = verdict_image(4096);
    const std::string rom_sha1 = verdict_sha1(rom);
    const std::vector<u8> other = verdict_image(4096, 2);
    const std::string other_sha1 = verdict_sha1(other);
    const std::string other_crc = verdict_crc(other);
    const std::string other_sha1_upper = verdict_upper(other_sha1);
    // Fingerprinted whole: the GBA profile has no copier header, so a GBA
    // image of 1024 + 512 bytes is hashed as the session hashes it.
    const std::vector<u8> odd = verdict_image(1536, 3);

    auto prefixed = [&](std::vector<u8> start) {
        std::vector<u8> bytes = other;
        std::copy(start.begin(), start.end(), bytes.begin());
        return bytes;
    };
    const VerdictCase cases[] = {
        {"expected SHA-1 in upper case", rom, false, {verdict_upper(rom_sha1)}, {}, LAUNCHER_ROM_VERIFIED, "ROM verified", "",
         "", true},
        {"1536 bytes hashed whole", odd, false, {verdict_sha1(odd)}, {}, LAUNCHER_ROM_VERIFIED, "ROM verified", "", "",
         true},
        {"one byte is no archive", {0x1F}, false, {rom_sha1}, {}, LAUNCHER_ROM_NOT_RECOGNIZED, "ROM not recognized",
         kVerdictNoKnownDump + "Sunvault needs {R}.", "", true},
        {"another image", other, false, {rom_sha1}, {}, LAUNCHER_ROM_NOT_RECOGNIZED, "ROM not recognized",
         kVerdictNoKnownDump + "Sunvault needs {R}.", "", true},
        {"ZIP", prefixed({'P', 'K', 3, 4}), false, {rom_sha1}, {}, LAUNCHER_ROM_ARCHIVE, "Archive, not a ROM",
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.", "", true},
        {"ZIP, spanned", prefixed({'P', 'K', 7, 8}), false, {rom_sha1}, {}, LAUNCHER_ROM_ARCHIVE, "Archive, not a ROM",
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.", "", true},
        {"PK without a ZIP record", prefixed({'P', 'K', 1, 2}), false, {rom_sha1}, {}, LAUNCHER_ROM_NOT_RECOGNIZED,
         "ROM not recognized", kVerdictNoKnownDump + "Sunvault needs {R}.", "", true},
        {"gzip of two bytes", {0x1F, 0x8B}, false, {rom_sha1}, {}, LAUNCHER_ROM_ARCHIVE, "Archive, not a ROM",
         "This is a gzip archive, not a ROM. Extract it first, then select the ROM file that was inside.", "", true},
        {"gzip", prefixed({0x1F, 0x8B, 8}), false, {rom_sha1}, {}, LAUNCHER_ROM_ARCHIVE, "Archive, not a ROM",
         "This is a gzip archive, not a ROM. Extract it first, then select the ROM file that was inside.", "", true},
        {"7-Zip", prefixed({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}), false, {rom_sha1}, {}, LAUNCHER_ROM_ARCHIVE,
         "Archive, not a ROM",
         "This is a 7-Zip archive, not a ROM. Extract it first, then select the ROM file that was inside.", "", true},
        {"RAR", prefixed({'R', 'a', 'r', '!', 0x1A, 0x07}), false, {rom_sha1}, {}, LAUNCHER_ROM_ARCHIVE,
         "Archive, not a ROM",
         "This is a RAR archive, not a ROM. Extract it first, then select the ROM file that was inside.", "", true},
        {"empty", {}, false, {rom_sha1}, {}, LAUNCHER_ROM_UNREADABLE, "ROM unreadable", "This file is empty.", "",
         false},
        {"missing", {}, true, {rom_sha1}, {}, LAUNCHER_ROM_UNREADABLE, "ROM unreadable",
         "This file could not be opened. It may have been moved or deleted.", "", false},
        {"nothing expected", other, false, {}, {}, LAUNCHER_ROM_NOT_VERIFIED, "ROM not verified", "", "", true},
        {"two variants, the accepted one wins",
         other,
         false,
         {},
         {{"Prototype", nullptr, other_sha1.c_str(), nullptr, 0, nullptr},
          {"Release", nullptr, other_sha1_upper.c_str(), other_crc.c_str(), 1, nullptr}},
         LAUNCHER_ROM_VERIFIED,
         "ROM verified",
         "",
         "Release",
         true},
        {"two accepted variants, the first wins",
         other,
         false,
         {},
         {{"Europe", nullptr, nullptr, other_crc.c_str(), 1, nullptr},
          {"USA", nullptr, other_sha1.c_str(), nullptr, 1, nullptr}},
         LAUNCHER_ROM_VERIFIED,
         "ROM verified",
         "",
         "Europe",
         true},
        {"a known image that may not be played",
         other,
         false,
         {rom_sha1},
         {{"Prototype", nullptr, other_sha1.c_str(), nullptr, 0, "Prototypes crash in the second act."},
          {"Release", nullptr, rom_sha1.c_str(), nullptr, 1, nullptr}},
         LAUNCHER_ROM_WRONG,
         "Wrong ROM",
         "This is Prototype. Sunvault needs {R}. Prototypes crash in the second act.",
         "Prototype",
         true},
        {"an accepted variant besides the expected digest",
         other,
         false,
         {rom_sha1},
         {{"Revision 1", nullptr, other_sha1.c_str(), nullptr, 1, nullptr}},
         LAUNCHER_ROM_VERIFIED,
         "ROM verified",
         "",
         "Revision 1",
         true},
        {"a variant whose digest differs in one place",
         other,
         false,
         {},
         {{"Release", nullptr, other_sha1.c_str(), "00000000", 1, nullptr}},
         LAUNCHER_ROM_NOT_RECOGNIZED,
         "ROM not recognized",
         kVerdictNoKnownDump + "Sunvault needs {R}.",
         "",
         true},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const std::string path = dir.file("game.gba");
        if (!c.missing) kvtest::write_bytes(path, c.bytes);
        std::vector<const char*> sha1_list;
        for (const std::string& text : c.sha1_list) sha1_list.push_back(text.c_str());
        auto model = verdict_model(sha1_list.data(), sha1_list.size());
        model->rom_variants = c.variants.data();
        model->rom_variant_count = static_cast<int32_t>(c.variants.size());
        launcher_model_set_rom(model.get(), path.c_str());

        char requirement[LM_ROM_REQUIREMENT_MAX];
        lm_rom_requirement(model.get(), requirement, sizeof requirement);
        std::string message = c.message;
        if (const size_t at = message.find("{R}"); at != std::string::npos) message.replace(at, 3, requirement);
        EXPECT_EQ(model->rom_verdict, c.verdict);
        EXPECT_EQ(verdict_headline(model.get()), c.headline);
        EXPECT_EQ(std::string(model->rom_message), message);
        EXPECT_EQ(std::string(model->rom_identified_as), c.identified);
        EXPECT_EQ(model->rom_selected, 1);
        EXPECT_STREQ(model->rom_file_name, "game.gba");
        EXPECT_EQ(launcher_model_rom_verified(model.get()), c.verdict == LAUNCHER_ROM_VERIFIED);
        if (c.hashed) {
            EXPECT_EQ(std::string(model->rom_sha1_hex), verdict_sha1(c.bytes));
            EXPECT_EQ(std::string(model->rom_crc32_hex), verdict_crc(c.bytes));
            EXPECT_EQ(std::strlen(model->rom_sha256_hex), 64u);
        } else {
            EXPECT_STREQ(model->rom_sha1_hex, "");
            EXPECT_STREQ(model->rom_size_text, "--");
        }
    }
}

TEST(LauncherRomVerdict, DigestTextsAndSizeOfAKnownInput) {
    kvtest::TempDir dir;
    const std::string path = dir.file("abc.gba");
    kvtest::write_text(path, "abc");
    auto model = verdict_model(nullptr, 0);
    launcher_model_set_rom(model.get(), path.c_str());
    EXPECT_STREQ(model->rom_sha1_hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_STREQ(model->rom_sha256_hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_STREQ(model->rom_crc32_hex, "352441C2");
    EXPECT_STREQ(model->rom_size_text, "0.00 MB (0 Mbit)");

    // 3 MiB + 1 byte: the Mbit figure is rounded down.
    kvtest::write_bytes(path, std::vector<u8>((3u << 20) + 1, 0xAB));
    launcher_model_set_rom(model.get(), path.c_str());
    EXPECT_STREQ(model->rom_size_text, "3.00 MB (24 Mbit)");
}

// A header that is not part of the image: an iNES header always, a copier
// header in every profile but the GBA's.
TEST(LauncherRomVerdict, HeadersSkippedByProfile) {
    std::vector<u8> nes = verdict_image(1536, 4);
    std::copy_n("NES\x1A", 4, nes.begin());
    const std::vector<u8> copier = verdict_image(1536, 5);
    struct {
        const char* name;
        const LauncherSystemProfile* profile;
        const std::vector<u8>& bytes;
        size_t skip;
    } cases[] = {
        {"iNES header, even at 1024 + 512 bytes", &kSystemProfileNes, nes, 16},
        {"iNES header in the GBA profile", &kSystemProfileGba, nes, 16},
        {"copier header", &kSystemProfileSnes, copier, 512},
        {"no copier header for the GBA", &kSystemProfileGba, copier, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        kvtest::write_bytes(dir.file("image"), c.bytes);
        const std::string expected = verdict_sha1(c.bytes, c.skip);
        const char* list[] = {expected.c_str()};
        auto model = verdict_model(list, 1);
        model->profile = c.profile;
        launcher_model_set_rom(model.get(), dir.file("image").c_str());
        EXPECT_EQ(model->rom_verdict, LAUNCHER_ROM_VERIFIED);
        EXPECT_EQ(std::string(model->rom_sha1_hex), expected);
        EXPECT_EQ(std::string(model->rom_crc32_hex), verdict_crc(c.bytes, c.skip));
    }
}

// Larger than the session's 64 MiB limit: measured, never read. A sparse
// file costs no disk.
TEST(LauncherRomVerdict, ImageAboveTheSessionLimitIsNotRead) {
    kvtest::TempDir dir;
    const std::string path = dir.file("huge.gba");
    kvtest::write_bytes(path, {});
    std::filesystem::resize_file(path, (65u << 20));
    auto model = verdict_model(nullptr, 0);
    launcher_model_set_rom(model.get(), path.c_str());
    EXPECT_EQ(model->rom_verdict, LAUNCHER_ROM_UNREADABLE);
    EXPECT_STREQ(model->rom_message, "This file could not be read.");
    EXPECT_STREQ(model->rom_size_text, "65.00 MB (520 Mbit)");
    EXPECT_STREQ(model->rom_sha1_hex, "");

    // A folder is no image.
    launcher_model_set_rom(model.get(), dir.path().c_str());
    EXPECT_EQ(model->rom_verdict, LAUNCHER_ROM_UNREADABLE);
    EXPECT_STREQ(model->rom_message, "This file could not be opened. It may have been moved or deleted.");
}

int verdict_identify(void*, const uint8_t* data, uint64_t size, char* name, int name_size) {
    if (size != 4095 || data[0] != 'x') return 0;
    safe_copy(name, static_cast<size_t>(name_size), "It looks like the demo disc.");
    return 1;
}

TEST(LauncherRomVerdict, ReportAndRequirementOfThisProgram) {
    kvtest::TempDir dir;
    const std::string path = dir.file("other.gba");
    std::vector<u8> bytes = verdict_image(4095, 9);
    bytes[0] = 'x';
    kvtest::write_bytes(path, bytes);
    const std::string expected(40, 'c');
    const char* list[] = {expected.c_str()};
    auto model = verdict_model(list, 1);
    model->rom_requirement_note = "Dump your own cartridge.";
    launcher_model_set_rom(model.get(), path.c_str());

    const std::string requirement = "the ROM it was built from (SHA-1 " + expected + ")";
    char text[LM_ROM_REQUIREMENT_MAX];
    EXPECT_EQ(lm_rom_requirement(model.get(), text, sizeof text), requirement.size());
    EXPECT_EQ(std::string(text), requirement);
    const std::string message = kVerdictNoKnownDump + "Sunvault needs " + requirement + ". Dump your own cartridge.";
    EXPECT_EQ(std::string(model->rom_message), message);

    char sha256[65];
    safe_copy(sha256, sizeof sha256, model->rom_sha256_hex);
    const std::string report = "Sunvault: ROM not recognized\nFile: " + path + "\nSHA-256: " + sha256 +
                               "\nSHA-1: " + verdict_sha1(bytes) + "\nCRC32: " + verdict_crc(bytes) +
                               "\nRequired: " + requirement + "\n" + message + "\n";
    char buffer[4096];
    EXPECT_EQ(launcher_model_rom_report(model.get(), buffer, sizeof buffer), report.size());
    EXPECT_EQ(std::string(buffer), report);
    // A short buffer holds whole lines while they fit and is cut, never overrun.
    char small[40];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(launcher_model_rom_report(model.get(), small, 30), 29u);
    EXPECT_EQ(std::string(small), report.substr(0, 29));
    EXPECT_EQ(small[31], 'z');
    EXPECT_EQ(launcher_model_rom_report(model.get(), nullptr, 10), 0u);

    // The host's identification names what it recognised.
    model->rom_identify_fn = verdict_identify;
    launcher_model_set_rom(model.get(), path.c_str());
    EXPECT_EQ(std::string(model->rom_message), "This file matches no known dump. It looks like the demo disc. Sunvault needs " +
                                                   requirement + ". Dump your own cartridge.");

    // No image: the empty choice.
    launcher_model_set_rom(model.get(), nullptr);
    EXPECT_EQ(model->rom_selected, 0);
    EXPECT_STREQ(model->rom_file_name, "(none)");
    EXPECT_STREQ(model->rom_size_text, "--");
    EXPECT_EQ(verdict_headline(model.get()), "No ROM loaded");
    const std::string empty_report = "Sunvault: No ROM loaded\nFile: (none)\nRequired: " + requirement + "\n";
    EXPECT_EQ(launcher_model_rom_report(model.get(), buffer, sizeof buffer), empty_report.size());
    EXPECT_EQ(std::string(buffer), "Sunvault: No ROM loaded\nFile: (none)\nRequired: " + requirement + "\n");
}

TEST(LauncherRomVerdict, PreselectedImageAndSubchannelFiles) {
    kvtest::TempDir dir;
    const std::vector<u8> rom = verdict_image(2048);
    const std::string expected = verdict_sha1(rom);
    const char* list[] = {expected.c_str()};
    auto model = verdict_model(list, 1);
    const std::string path = dir.file("game.gba");
    kvtest::write_bytes(path, rom);
    launcher_model_set_rom(model.get(), path.c_str());
    ASSERT_EQ(model->rom_verdict, LAUNCHER_ROM_VERIFIED);

    // A subchannel file without a disc changes nothing of the image.
    launcher_model_set_rom(model.get(), dir.file("track.SBI").c_str());
    EXPECT_STREQ(model->status_text, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_EQ(std::string(model->rom_path), path);
    EXPECT_EQ(model->rom_verdict, LAUNCHER_ROM_VERIFIED);

    model->rom_preselected = 1;
    const std::string other = dir.file("other.gba");
    kvtest::write_bytes(other, verdict_image(2048, 8));
    for (const char* ignored : {other.c_str(), static_cast<const char*>(nullptr)}) {
        launcher_model_set_rom(model.get(), ignored);
        EXPECT_EQ(std::string(model->rom_path), path);
        EXPECT_EQ(model->rom_verdict, LAUNCHER_ROM_VERIFIED);
    }
    // The same path again is judged again, from the model's own cell too.
    kvtest::write_bytes(path, verdict_image(2048, 8));
    launcher_model_set_rom(model.get(), model->rom_path);
    EXPECT_EQ(std::string(model->rom_path), path);
    EXPECT_EQ(model->rom_verdict, LAUNCHER_ROM_NOT_RECOGNIZED);
}

TEST(LauncherRomVerdict, DiscSetLabelsAndSiblingDiscs) {
    kvtest::TempDir dir;
    const std::string disc1 = dir.file("Game (Disc 1).bin");
    const std::string disc2 = dir.file("Game (Disc 2).bin");
    kvtest::write_bytes(disc1, verdict_image(64));
    kvtest::write_bytes(disc2, verdict_image(64, 2));
    kvtest::write_bytes(dir.file("Game (Disc 12).bin"), verdict_image(64, 3));

    const RecompLauncherCDisc discs[] = {{0, nullptr, nullptr}, {0, "Second disc", nullptr}, {0, nullptr, nullptr}};
    auto model = verdict_model(nullptr, 0);
    model->profile = &kSystemProfileCdi;
    model->discs = discs;
    model->disc_count = 3;
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 2), "Disc 3");
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 1), "Second disc");
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 3), "");
    EXPECT_EQ(launcher_model_disc_number(model.get(), 2), 3);

    struct {
        const char* chosen;
        int filled;
        const char* disc2_path;
    } cases[] = {
        {"Game (Disc 1).bin", 1, "Game (Disc 2).bin"},
        {"Game (Disc 12).bin", 0, ""},  // a digit follows the number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        model->disc_count = 2;
        model->disc_index = 0;
        std::memset(model->disc_paths, 0, sizeof model->disc_paths);
        launcher_model_set_rom(model.get(), dir.file(c.chosen).c_str());
        // A disc is measured, never judged.
        EXPECT_EQ(model->rom_verdict, LAUNCHER_ROM_NOT_JUDGED);
        EXPECT_STREQ(model->rom_sha1_hex, "");
        EXPECT_STREQ(model->rom_size_text, "0.00 MB (0 Mbit)");
        EXPECT_EQ(std::string(launcher_model_disc_path(model.get(), 0)), dir.file(c.chosen));
        EXPECT_EQ(model->settings.disc_number, 1);
        EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), c.filled);
        EXPECT_EQ(std::string(launcher_model_disc_path(model.get(), 1)), c.filled ? dir.file(c.disc2_path) : "");
        EXPECT_EQ(launcher_model_disc_ready(model.get(), 1), c.filled == 1);
    }

    // Choosing the second disc's file makes it current.
    launcher_model_select_disc(model.get(), 1);
    EXPECT_EQ(launcher_model_disc_selected(model.get()), 1);
    EXPECT_EQ(model->settings.disc_number, 2);
    EXPECT_EQ(std::string(model->rom_path), "");
    launcher_model_set_disc_path(model.get(), 1, disc2.c_str());
    EXPECT_EQ(std::string(model->rom_path), disc2);
    EXPECT_STREQ(model->disc_info.serial, "SCUS-94900");
    EXPECT_EQ(model->disc_info.status, 1);
    // Without a set nothing is current.
    auto cartridge = verdict_model(nullptr, 0);
    EXPECT_EQ(launcher_model_disc_selected(cartridge.get()), -1);
    EXPECT_EQ(launcher_model_autofill_sibling_discs(cartridge.get()), 0);
}

// The verdict's digest of a test image is the one the session takes: the
// image as built, and the same image grown to 1024 + 512 bytes above a
// multiple of 1024, as a trimmed or patched image may be.
TEST(LauncherRomVerdict, TheSessionAcceptsTheDigestTheVerdictShows) {
    e2e::Scratch scratch;
    const std::vector<u8> built = kvtest::read_bytes(kvtest::rom_path("runner_vblank_counter"));
    std::vector<u8> grown = built;
    grown.resize((built.size() / 1024 + 1) * 1024 + 512, 0xFF);
    ASSERT_EQ(grown.size() % 1024, 512u);
    for (const std::vector<u8>* image : std::vector<const std::vector<u8>*>{&built, &grown}) {
        const std::string path = scratch.file(image == &built ? "built.gba" : "grown.gba");
        kvtest::write_bytes(path, *image);
        const std::string expected = verdict_sha1(*image);
        const char* list[] = {expected.c_str()};
        auto model = verdict_model(list, 1);
        launcher_model_set_rom(model.get(), path.c_str());
        ASSERT_EQ(model->rom_verdict, LAUNCHER_ROM_VERIFIED) << path;
        const kvtest::ChildResult run = scratch.run({"--no-launcher", "--rom", path, "--rom-sha1", model->rom_sha1_hex,
                                                     "--bios", kvtest::stand_in_bios_path(), "--bios-hle",
                                                     "--save", scratch.file("game.sav"), "--frames", "1"});
        EXPECT_EQ(run.exit_code, 0) << path << "\n" << run.err;
    }
}

}  // namespace
