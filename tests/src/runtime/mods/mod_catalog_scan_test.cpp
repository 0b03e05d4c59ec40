// The catalog initialisation over mods folders in scratch folders: the store
// created when missing, what the scan ignores or skips, the target identity,
// state.toml and stale install folders, and read_file's size limit.
#include "src/runtime/mods/mod_catalog_scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "src/runtime/mods/mod_runtime.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace mods = korvane::mods;

const std::string kScanGame = "brindle";
const std::string kScanRom = "0123456789abcdef0123456789abcdef01234567";

std::string scan_manifest(const std::string& id, const std::string& version, const std::string& extra = "") {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"" + kScanGame + "\"\nrom_sha1 = \"" + kScanRom +
           "\"\n[[feature]]\nid = \"speed\"\nname = \"Speed\"\n" + extra;
}

void scan_install(const fs::path& mods_dir, const std::string& id, const std::string& version,
                  const std::string& manifest) {
    fs::create_directories(mods_dir / "packages" / id / version);
    kvtest::write_text((mods_dir / "packages" / id / version / "manifest.toml").string(), manifest);
}

bool scan_init(const fs::path& mods_dir, std::string* error, const std::string& rom = kScanRom) {
    return korvane::mod_runtime_initialize(mods_dir.string(), kScanGame, rom, error);
}

TEST(ModCatalogScan, AMissingFolderIsCreatedEmptyAndValid) {
    const kvtest::TempDir dir;
    const fs::path mods_dir = fs::path(dir.path()) / "deep" / "mods";
    std::string error;
    ASSERT_TRUE(scan_init(mods_dir, &error)) << error;
    EXPECT_TRUE(fs::is_directory(mods_dir / "packages"));
    const mods::Runtime& r = mods::state();
    EXPECT_TRUE(r.initialized);
    EXPECT_TRUE(r.packages.empty());
    EXPECT_TRUE(r.catalog_diagnostics.empty());
    EXPECT_TRUE(r.validation.ok);
    EXPECT_TRUE(r.validation.diagnostics.empty());
    EXPECT_FALSE(fs::exists(mods_dir / "state.toml"));
}

TEST(ModCatalogScan, BrokenPackagesAreSkippedAndNamed) {
    const kvtest::TempDir dir;
    const fs::path mods_dir = dir.path();
    scan_install(mods_dir, "good", "1.0", scan_manifest("good", "1.0"));
    scan_install(mods_dir, "good", "2.0", scan_manifest("good", "2.0"));
    scan_install(mods_dir, "broken", "1.0", "format_version = 1\nthis is not toml\n");
    scan_install(mods_dir, "demo", "1.0", scan_manifest("demo", "1.0.0"));
    scan_install(mods_dir, "named", "1.0", scan_manifest("other", "1.0"));
    // Ignored: a version folder without a manifest, a file named like a
    // package, a manifest that is a folder.
    fs::create_directories(mods_dir / "packages" / "empty" / "1.0");
    kvtest::write_text((mods_dir / "packages" / "empty" / "1.0" / "readme.txt").string(), "hi");
    kvtest::write_text((mods_dir / "packages" / "loose").string(), scan_manifest("loose", "1.0"));
    fs::create_directories(mods_dir / "packages" / "dirs" / "1.0" / "manifest.toml");

    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = scan_init(mods_dir, &error);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    const mods::Runtime& r = mods::state();
    ASSERT_EQ(r.packages.size(), 1u);
    EXPECT_EQ(r.packages.at("good").size(), 2u);
    EXPECT_EQ(r.packages.at("good").at("2.0").directory, mods_dir / "packages" / "good" / "2.0");

    const std::string broken = (mods_dir / "packages" / "broken" / "1.0" / "manifest.toml").string();
    const std::string demo = (mods_dir / "packages" / "demo" / "1.0" / "manifest.toml").string();
    const std::string named = (mods_dir / "packages" / "named" / "1.0" / "manifest.toml").string();
    const std::string texts[] = {broken + ": invalid manifest line 2",
                                 "package directory does not match manifest: " + demo,
                                 "package directory does not match manifest: " + named};
    ASSERT_EQ(r.catalog_diagnostics.size(), 3u);
    std::string expected_err;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.catalog_diagnostics[i].message, texts[i]);
        expected_err += "[korvane:mods] package skipped: " + texts[i] + "\n";
    }
    EXPECT_EQ(r.catalog_diagnostics[0].package_id, "broken");
    EXPECT_EQ(r.catalog_diagnostics[1].version, "1.0");
    EXPECT_EQ(r.catalog_diagnostics[1].manifest, fs::path(demo));
    EXPECT_EQ(err, expected_err);
}

TEST(ModCatalogScan, FailuresOfTheIdentityAndTheFolder) {
    const kvtest::TempDir dir;
    kvtest::write_text(dir.file("file"), "not a folder");
    fs::create_directories(fs::path(dir.path()) / "with-state" / "state.toml");
    fs::create_directories(fs::path(dir.path()) / "with-pipe");
    kvtest::make_fifo((fs::path(dir.path()) / "with-pipe" / "state.toml").string());
    struct Case {
        const char* name;
        std::string game;
        std::string rom;
        fs::path mods_dir;
        std::string error_start;
        std::string last_error_start;
    };
    const Case cases[] = {
        {"an upper-case ROM digest", kScanGame, "0123456789ABCDEF0123456789abcdef01234567", dir.path(),
         "invalid GBA mod target identity", ""},
        {"a short ROM digest", kScanGame, kScanRom.substr(1), dir.path(), "invalid GBA mod target identity", ""},
        {"an empty game id", "", kScanRom, dir.path(), "invalid GBA mod target identity", ""},
        {"a file in the folder's way", kScanGame, kScanRom, dir.file("file"), "cannot create mods directory: ",
         "cannot create mods directory: "},
        {"a folder in state.toml's place", kScanGame, kScanRom, fs::path(dir.path()) / "with-state",
         "cannot read mod state", "cannot read mod state"},
        // Refused at once: a pipe with no writer never holds the start.
        {"a pipe in state.toml's place", kScanGame, kScanRom, fs::path(dir.path()) / "with-pipe",
         "cannot read mod state", "cannot read mod state"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(korvane::mod_runtime_initialize(c.mods_dir.string(), c.game, c.rom, &error)) << c.name;
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.name << ": " << error;
        EXPECT_GT(error.size(), 0u) << c.name;
        const mods::Runtime& r = mods::state();
        EXPECT_EQ(r.last_error.rfind(c.last_error_start, 0), 0u) << c.name << ": " << r.last_error;
        if (c.last_error_start.empty()) {
            EXPECT_TRUE(r.last_error.empty()) << c.name;
        }
        EXPECT_FALSE(r.initialized) << c.name;
    }
}

TEST(ModCatalogScan, StateIsReadAndASecondInitialisationStartsAfresh) {
    const kvtest::TempDir dir;
    const fs::path mods_dir = dir.path();
    scan_install(mods_dir, "good", "1.0", scan_manifest("good", "1.0", "[[plugin]]\nfeature = \"speed\"\nid = \"scan.none\"\n"));
    scan_install(mods_dir, "good", "2.0", scan_manifest("good", "2.0"));
    kvtest::write_text((mods_dir / "state.toml").string(),
                       "format_version = 1\n[[package]]\nid = \"good\"\nversion = \"1.0\"\n"
                       "[[feature]]\npackage_id = \"good\"\nid = \"speed\"\nenabled = true\n");
    std::string error;
    ASSERT_TRUE(scan_init(mods_dir, &error)) << error;
    mods::Runtime& r = mods::state();
    EXPECT_EQ(r.selections.at("good").version, "1.0");
    ASSERT_EQ(r.validation.diagnostics.size(), 1u);  // the chosen version's plug-in is not compiled in
    EXPECT_EQ(r.validation.diagnostics[0].subject, "plugin:scan.none");

    // What a commit and its plug-ins left is dropped.
    r.committed.plugins.push_back({"scan.none", "good", "speed", nullptr});
    r.option_values["good"]["speed"]["x"] = "1";
    r.asset_paths["good"]["a"] = "/a";
    r.cheats.push_back({"good", "speed", {}});
    r.adaptive_view = true;
    r.view_width = 300;
    ASSERT_TRUE(scan_init(mods_dir, &error)) << error;
    EXPECT_TRUE(r.committed.plugins.empty());
    EXPECT_TRUE(r.option_values.empty());
    EXPECT_TRUE(r.asset_paths.empty());
    EXPECT_TRUE(r.cheats.empty());
    EXPECT_FALSE(r.adaptive_view);
    EXPECT_EQ(r.view_width, 0);
    EXPECT_EQ(r.selections.at("good").version, "1.0");
}

TEST(ModCatalogScan, OnlyStaleStagingFoldersAreRemoved) {
    const kvtest::TempDir dir;
    const fs::path mods_dir = dir.path();
    const auto now = fs::file_time_type::clock::now();
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool kept;
    };
    const Case cases[] = {
        {".staging-1", std::chrono::hours(2), false},
        {".staging-2", std::chrono::minutes(50), true},
        {"keep.staging-3", std::chrono::hours(2), true},
    };
    for (const Case& c : cases) {
        fs::create_directories(mods_dir / c.name / "sub");
        kvtest::write_text((mods_dir / c.name / "sub" / "big.bin").string(), "data");
        fs::last_write_time(mods_dir / c.name, now - c.age);
    }
    kvtest::write_text((mods_dir / ".staging-file").string(), "a file, not a folder");
    fs::last_write_time(mods_dir / ".staging-file", now - std::chrono::hours(2));
    std::string error;
    ASSERT_TRUE(scan_init(mods_dir, &error)) << error;
    for (const Case& c : cases) EXPECT_EQ(fs::exists(mods_dir / c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(mods_dir / ".staging-file"));
}

TEST(ModCatalogScan, ReadFileLimit) {
    const kvtest::TempDir dir;
    const std::string at_limit = dir.file("at-limit");
    const std::string above = dir.file("above");
    for (const auto& [path, size] : {std::pair{at_limit, mods::kReadFileLimit}, std::pair{above, mods::kReadFileLimit + 1}}) {
        kvtest::write_text(path, "");
        fs::resize_file(path, size);  // sparse
    }
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(mods::read_file(at_limit, &bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), mods::kReadFileLimit);
    bytes.clear();
    EXPECT_FALSE(mods::read_file(above, &bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_TRUE(bytes.empty());

    // A pipe with no writer is refused at once, as a folder is.
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {dir.file("missing"), dir.path(), pipe}) {
        EXPECT_FALSE(mods::read_file(path, &bytes, &error));
        EXPECT_EQ(error, "cannot open " + path);
    }
    kvtest::write_bytes(dir.file("small"), {1, 2, 3});
    EXPECT_TRUE(mods::read_file(dir.file("small"), &bytes, &error));
    EXPECT_EQ(bytes, (std::vector<u8>{1, 2, 3}));
}

}  // namespace
