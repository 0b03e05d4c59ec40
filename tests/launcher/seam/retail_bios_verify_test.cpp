// The launcher's BIOS-verify callback over small files in a scratch folder:
// a synthetic BIOS stands in for the retail one, its digest handed in as the
// expected one.
#include "launcher/seam/retail_bios_verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "src/runtime/session/cli_args.h"
#include "tests/support/test_support.h"

namespace {

struct BiosVerifyCase {
    const char* name;
    std::vector<u8> bytes;  // written as "bios.bin" unless `path` says otherwise
    const char* path;       // null: the written file; "": none given; else a name in the folder
    int ok;
    std::string message;    // "{path}" stands for the file's full path
};

TEST(RetailBiosVerify, JudgesTheFileByItsSizeAndDigest) {
    const std::vector<u8> bios = kvtest::synthetic_bios(7);
    const std::string expected = gba::sha1(bios.data(), bios.size()).hex();
    std::vector<u8> other = bios;
    other[100] ^= 1;
    const std::string other_sha1 = gba::sha1(other.data(), other.size()).hex();
    std::vector<u8> short_image(bios.begin(), bios.end() - 1);
    std::vector<u8> long_image = bios;
    long_image.push_back(0);

    const BiosVerifyCase cases[] = {
        {"the expected image", bios, nullptr, 1, "Retail Game Boy Advance BIOS verified (16 KB)."},
        {"none chosen", {}, "", 0, "Retail Game Boy Advance BIOS required (16 KB)."},
        {"one byte short", short_image, nullptr, 0, "BIOS size mismatch: expected 16384 bytes, got 16383"},
        {"one byte long", long_image, nullptr, 0, "BIOS size mismatch: expected 16384 bytes, got 16385"},
        {"another image", other, nullptr, 0, "BIOS SHA-1 mismatch: got " + other_sha1 + " expected " + expected},
        {"a missing file", {}, "missing.bin", 0, "open failed: {path}"},
        {"a folder", {}, "folder", 0, "open failed: {path}"},
    };
    for (const BiosVerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        std::filesystem::create_directory(dir.file("folder"));
        std::string path = c.path == nullptr ? dir.file("bios.bin") : (c.path[0] == '\0' ? "" : dir.file(c.path));
        if (c.path == nullptr) kvtest::write_bytes(path, c.bytes);
        std::string message = c.message;
        if (const std::size_t at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, path);

        RecompLauncherCBiosVerify out;
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(korvane_seam::verify_gba_bios(path.c_str(), expected, &out), 1);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(std::string(out.message), message);
        EXPECT_EQ(out.warning, 0);
        EXPECT_EQ(out.needs_regen, 0);
        EXPECT_EQ(out.builtin, 0);
    }
}

TEST(RetailBiosVerify, NullPathAndRecordAndALongReason) {
    RecompLauncherCBiosVerify out{};
    EXPECT_EQ(korvane_seam::verify_retail_gba_bios(nullptr, &out), 1);
    EXPECT_EQ(out.ok, 0);
    EXPECT_STREQ(out.message, "Retail Game Boy Advance BIOS required (16 KB).");
    EXPECT_EQ(korvane_seam::verify_retail_gba_bios("/nonexistent/bios.bin", nullptr), 0);

    // A loader text naming a long path is cut to the record's 159 characters.
    kvtest::TempDir dir;
    const std::string path = dir.path() + "/" + std::string(200, 'b') + ".bin";
    EXPECT_EQ(korvane_seam::verify_retail_gba_bios(path.c_str(), &out), 1);
    EXPECT_EQ(out.ok, 0);
    EXPECT_EQ(std::strlen(out.message), 159u);
    EXPECT_EQ(std::string(out.message), ("open failed: " + path).substr(0, 159));

    // The program's own check expects the retail digest, which a synthetic
    // image never has.
    const std::string bios = dir.file("bios.bin");
    kvtest::write_bytes(bios, kvtest::synthetic_bios(3));
    EXPECT_EQ(korvane_seam::verify_retail_gba_bios(bios.c_str(), &out), 1);
    EXPECT_EQ(out.ok, 0);
    EXPECT_NE(std::string(out.message).find(std::string("expected ") + korvane::kRetailGbaBiosSha1), std::string::npos)
        << out.message;
}

}  // namespace
