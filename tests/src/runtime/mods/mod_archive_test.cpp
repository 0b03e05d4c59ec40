// Package archives: installs of ".gbamod" files written by libzip's own
// writer (stored and deflated entries), patched byte for byte where a case
// needs a structure the writer will not make; every refusal leaves the
// archive, packages/ and the mods folder as they were. Removal rules, and a
// bounded mutation run over damaged archives.
#include "src/runtime/mods/mod_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/mods/mod_selection.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace mods = korvane::mods;

const std::string kArcGame = "brindle";
const std::string kArcRom = "0123456789abcdef0123456789abcdef01234567";

struct ArcEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    bool directory = false;
};

std::string arc_manifest(const std::string& id = "demo", const std::string& version = "1.0",
                         const std::string& default_enabled = "false") {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Demo\"\n[[target]]\n"
           "game_id = \"" + kArcGame + "\"\nrom_sha1 = \"" + kArcRom + "\"\n[[feature]]\nid = \"speed\"\nname = "
           "\"Speed\"\ndefault_enabled = " + default_enabled + "\n";
}

// Writes the entries with libzip, in order.
void arc_write(const std::string& path, const std::vector<ArcEntry>& entries, const std::string& comment = "") {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr) << error;
    for (const ArcEntry& e : entries) {
        zip_int64_t index = -1;
        if (e.directory) {
            index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* source = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
            index = zip_file_add(z, e.name.c_str(), source, ZIP_FL_ENC_RAW);
            if (index < 0) zip_source_free(source);
            if (index >= 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(z);
    }
    if (!comment.empty()) zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

std::vector<ArcEntry> arc_package(const std::string& id = "demo", const std::string& version = "1.0") {
    return {{"manifest.toml", arc_manifest(id, version), true},
            {"data/", "", false, true},
            {"data/level.bin", std::string(3000, 'x') + "end", true},
            {"readme.txt", "stored text", false}};
}

u32 arc_u32(const std::vector<u8>& b, size_t at) {
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}
void arc_put_u32(std::vector<u8>& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}
void arc_put_u16(std::vector<u8>& b, size_t at, u16 v) {
    b[at] = static_cast<u8>(v);
    b[at + 1] = static_cast<u8>(v >> 8);
}

// Offsets of the local and central headers of the entry called `name`.
std::pair<size_t, size_t> arc_headers(const std::vector<u8>& b, const std::string& name) {
    size_t local = 0, central = 0;
    for (size_t at = 0; at + 46 <= b.size(); ++at) {
        const u32 sig = arc_u32(b, at);
        if (sig == 0x04034b50 && at + 30 + name.size() <= b.size() &&
            std::memcmp(&b[at + 30], name.data(), name.size()) == 0 && static_cast<size_t>(b[at + 26] | b[at + 27] << 8) == name.size()) {
            local = at;
        }
        if (sig == 0x02014b50 && std::memcmp(&b[at + 46], name.data(), name.size()) == 0 &&
            static_cast<size_t>(b[at + 28] | b[at + 29] << 8) == name.size()) {
            central = at;
        }
    }
    return {local, central};
}

// The files and folders below `root`, with file contents.
std::map<std::string, std::string> arc_tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? "<dir>" : kvtest::read_text(e.path().string());
    }
    return out;
}

bool arc_staging_left(const fs::path& mods_dir) {
    for (const auto& e : fs::directory_iterator(mods_dir)) {
        if (e.path().filename().string().rfind(".staging-", 0) == 0) return true;
    }
    return false;
}

// A scratch folder with an initialised, empty catalog.
class ModArchive : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(korvane::mod_runtime_initialize(mods_dir().string(), kArcGame, kArcRom, &error)) << error;
    }
    fs::path mods_dir() const { return fs::path(dir_.path()) / "mods"; }
    std::string archive(const std::string& name = "pkg.gbamod") const { return dir_.file(name); }

    // Installs `path` expecting a refusal with `text` (a prefix when it ends
    // in ": "), and checks that nothing changed.
    void expect_refused(const std::string& path, const std::string& text, const char* what) {
        const std::map<std::string, std::string> packages = arc_tree(mods_dir() / "packages");
        const bool readable = fs::is_regular_file(path);
        const std::vector<u8> before = readable ? kvtest::read_bytes(path) : std::vector<u8>{};
        EXPECT_EQ(mods::provider_install(nullptr, path.c_str()), 0) << what;
        const std::string& error = mods::state().last_error;
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, ": ") == 0) {
            EXPECT_EQ(error.rfind(text, 0), 0u) << what << ": " << error;
        } else {
            EXPECT_EQ(error, text) << what;
        }
        if (readable) {
            EXPECT_EQ(kvtest::read_bytes(path), before) << what;
        }
        EXPECT_FALSE(arc_staging_left(mods_dir())) << what;
        EXPECT_EQ(arc_tree(mods_dir() / "packages"), packages) << what;
    }

    kvtest::TempDir dir_;
};

TEST_F(ModArchive, InstallUnpacksPublishesAndSelects) {
    arc_write(archive(), arc_package());
    ASSERT_EQ(mods::provider_install(nullptr, archive().c_str()), 1) << mods::state().last_error;
    EXPECT_EQ(mods::state().last_error, "");
    const std::map<std::string, std::string> expected = {
        {"manifest.toml", arc_manifest()},
        {"data", "<dir>"},
        {"data/level.bin", std::string(3000, 'x') + "end"},
        {"readme.txt", "stored text"},
    };
    EXPECT_EQ(arc_tree(mods_dir() / "packages" / "demo" / "1.0"), expected);
    EXPECT_FALSE(arc_staging_left(mods_dir()));
    ASSERT_EQ(mods::state().packages.count("demo"), 1u);

    // The second install of the same version is refused and leaves nothing.
    expect_refused(archive(), "demo 1.0 is already installed", "twice");

    // A new version that sorts before the installed one is selected anyway.
    arc_write(archive("old.gbamod"), arc_package("demo", "0.9"));
    ASSERT_EQ(mods::provider_install(nullptr, archive("old.gbamod").c_str()), 1) << mods::state().last_error;
    EXPECT_EQ(mods::selected_package(mods::state(), "demo")->version, "0.9");
    EXPECT_EQ(mods::state().packages.at("demo").size(), 2u);
}

TEST_F(ModArchive, EntryNames) {
    struct Case {
        std::string name;
        bool accepted;
        std::string unpacked;  // the file below the version folder
    };
    const Case cases[] = {
        {"/x", false, ""},
        {"\\x", false, ""},
        {"C:x", false, ""},
        {"a:b", false, ""},
        {"..", false, ""},
        {"a/../../b", false, ""},
        {"a/..", false, ""},
        {"./", false, ""},
        {"tab\there", false, ""},
        {"del\x7f", false, ""},
        {"bad\xc3(utf8", false, ""},
        {"overlong\xc0\xaf", false, ""},
        {"surrogate\xed\xa0\x80", false, ""},
        {"a/../b", true, "b"},
        {"a/./b", true, "a/b"},
        {"a//b", true, "a/b"},
        {"dir\\file.bin", true, "dir/file.bin"},
        {"caf\xc3\xa9.txt", true, "caf\xc3\xa9.txt"},
        {std::string(512, 'n'), true, std::string(255, 'n')},  // checked below by name alone
        {std::string(513, 'n'), false, ""},
    };
    for (const Case& c : cases) {
        std::string relative;
        bool directory = false;
        EXPECT_EQ(mods::archive_entry_name(c.name, &relative, &directory), c.accepted) << c.name;
        if (c.name.size() >= 512) continue;  // longer than a file name may be on disk
        std::vector<ArcEntry> entries = {{"manifest.toml", arc_manifest("names", "1.0"), false}, {c.name, "payload", true}};
        arc_write(archive(), entries);
        if (!c.accepted) {
            std::string shown = c.name;
            std::replace(shown.begin(), shown.end(), '\\', '/');
            expect_refused(archive(), "unsafe ZIP path: " + shown, c.name.c_str());
            continue;
        }
        ASSERT_EQ(mods::provider_install(nullptr, archive().c_str()), 1) << c.name << ": " << mods::state().last_error;
        const fs::path version = mods_dir() / "packages" / "names" / "1.0";
        EXPECT_EQ(kvtest::read_text((version / c.unpacked).string()), "payload") << c.name;
        ASSERT_EQ(mods::provider_remove(nullptr, "names", "1.0"), 1) << mods::state().last_error;
    }
    // A 512-byte name is accepted as a path of short parts.
    std::string long_name;
    while (long_name.size() < 512) long_name += "d/";
    long_name.resize(511);
    long_name += "f";
    ASSERT_EQ(long_name.size(), 512u);
    arc_write(archive(), {{"manifest.toml", arc_manifest("names", "1.0"), false}, {long_name, "deep", false}});
    EXPECT_EQ(mods::provider_install(nullptr, archive().c_str()), 1) << mods::state().last_error;
    arc_write(archive("longer.gbamod"), {{"manifest.toml", arc_manifest("names", "2.0"), false}, {long_name + "g", "", false}});
    expect_refused(archive("longer.gbamod"), "unsafe ZIP path: " + long_name + "g", "513 bytes");
}

TEST_F(ModArchive, StructureAndLimits) {
    // The end record behind a comment of 65535 bytes is found.
    arc_write(archive(), arc_package(), std::string(65535, 'c'));
    EXPECT_EQ(mods::provider_install(nullptr, archive().c_str()), 1) << mods::state().last_error;

    // 4096 entries, then 4097.
    std::vector<ArcEntry> many = {{"manifest.toml", arc_manifest("many", "1.0"), false}};
    for (int i = 1; i < 4096; ++i) many.push_back({"f" + std::to_string(i), "", false});
    arc_write(archive("many.gbamod"), many);
    EXPECT_EQ(mods::provider_install(nullptr, archive("many.gbamod").c_str()), 1) << mods::state().last_error;
    many[0].data = arc_manifest("many", "2.0");
    many.push_back({"f4096", "", false});
    arc_write(archive("more.gbamod"), many);
    expect_refused(archive("more.gbamod"), "ZIP central directory is invalid", "4097 entries");

    // manifest.toml only in a sub-folder.
    arc_write(archive("sub.gbamod"), {{"pkg/manifest.toml", arc_manifest("sub", "1.0"), true}});
    expect_refused(archive("sub.gbamod"), "archive has no root manifest.toml", "sub-folder manifest");
}

TEST_F(ModArchive, DamagedEntries) {
    const std::string payload = std::string(5000, 'r') + "tail";
    struct Case {
        const char* what;
        bool deflate;
        int size_change;  // added to the declared size in both headers
        bool wrong_crc;
        std::string text;
    };
    const Case cases[] = {
        {"deflated, declared one byte longer", true, 1, false, "cannot inflate ZIP entry: data.bin"},
        {"deflated, declared one byte shorter", true, -1, false, "cannot inflate ZIP entry: data.bin"},
        {"stored, wrong checksum", false, 0, true, "ZIP entry checksum failed: data.bin"},
        {"deflated, wrong checksum", true, 0, true, "ZIP entry checksum failed: data.bin"},
        {"stored, declared longer than its data", false, 1, false, "stored ZIP entry has inconsistent size"},
    };
    for (const Case& c : cases) {
        arc_write(archive(), {{"manifest.toml", arc_manifest(), false}, {"data.bin", payload, c.deflate}});
        std::vector<u8> b = kvtest::read_bytes(archive());
        const auto [local, central] = arc_headers(b, "data.bin");
        ASSERT_NE(central, 0u) << c.what;
        const u32 size = arc_u32(b, central + 24);
        arc_put_u32(b, local + 22, size + static_cast<u32>(c.size_change));
        arc_put_u32(b, central + 24, size + static_cast<u32>(c.size_change));
        if (c.wrong_crc) {
            arc_put_u32(b, local + 14, arc_u32(b, central + 16) ^ 1);
            arc_put_u32(b, central + 16, arc_u32(b, central + 16) ^ 1);
        }
        kvtest::write_bytes(archive(), b);
        expect_refused(archive(), c.text, c.what);
    }
}

TEST_F(ModArchive, RefusalTexts) {
    const fs::path base = dir_.path();
    kvtest::write_text(archive("short.gbamod"), "PK\x05\x06 too short");
    kvtest::write_text(archive("text.gbamod"), std::string(100, 'z'));
    fs::create_directory(base / "folder.gbamod");

    // Archives patched in one header field.
    const auto patched = [&](const std::string& name, size_t field, u32 value, bool in_local, int width) {
        arc_write(archive(name), {{"manifest.toml", arc_manifest(), false}, {"data.bin", "data data data", true}});
        std::vector<u8> b = kvtest::read_bytes(archive(name));
        const auto [local, central] = arc_headers(b, "data.bin");
        for (size_t at : {central + field, in_local ? local + field - 2 : size_t{0}}) {
            if (at == 0) continue;
            if (width == 2) arc_put_u16(b, at, static_cast<u16>(value));
            if (width == 4) arc_put_u32(b, at, value);
        }
        kvtest::write_bytes(archive(name), b);
    };
    patched("encrypted.gbamod", 8, 1, true, 2);  // general-purpose flag bit 0
    patched("bzip.gbamod", 10, 12, true, 2);     // method 12
    patched("huge.gbamod", 24, (256u << 20) + 1, true, 4);
    {
        arc_write(archive("offset.gbamod"), arc_package());
        std::vector<u8> b = kvtest::read_bytes(archive("offset.gbamod"));
        arc_put_u32(b, b.size() - 6, static_cast<u32>(b.size()));  // directory offset past the end
        kvtest::write_bytes(archive("offset.gbamod"), b);
    }
    arc_write(archive("manifest-bad.gbamod"), {{"manifest.toml", "format_version = 2\n", false}});
    arc_write(archive("version-dots.gbamod"), {{"manifest.toml", arc_manifest("demo", ".."), false}});
    arc_write(archive("version-slash.gbamod"), {{"manifest.toml", arc_manifest("demo", "1/2"), false}});
    arc_write(archive("dir-over-file.gbamod"),
              {{"manifest.toml", arc_manifest(), false}, {"a", "file", false}, {"a/b/", "", false, true}});
    arc_write(archive("file-under-file.gbamod"),
              {{"manifest.toml", arc_manifest(), false}, {"a", "file", false}, {"a/b", "file", false}});
    arc_write(archive("file-over-dir.gbamod"),
              {{"manifest.toml", arc_manifest(), false}, {"d/", "", false, true}, {"d/x", "x", false}, {"d/x/..", "", false}});

    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {dir_.file("pkg.zip"), "GBA mod archives must use the .gbamod extension"},
        {dir_.file("pkg.GBAMOD"), "GBA mod archives must use the .gbamod extension"},
        {dir_.file("missing.gbamod"), "cannot open " + dir_.file("missing.gbamod")},
        {(base / "folder.gbamod").string(), "cannot open " + (base / "folder.gbamod").string()},
        {archive("short.gbamod"), "not a ZIP archive"},
        {archive("text.gbamod"), "ZIP end record is missing"},
        {archive("offset.gbamod"), "ZIP central directory is invalid"},
        {archive("encrypted.gbamod"), "encrypted ZIP entries are not supported"},
        {archive("bzip.gbamod"), "ZIP compression method is not supported"},
        {archive("huge.gbamod"), "expanded archive exceeds the size limit"},
        {archive("manifest-bad.gbamod"), "invalid or unsupported manifest field 'format_version' on line 1"},
        {archive("version-dots.gbamod"), "manifest is missing required package fields"},
        {archive("version-slash.gbamod"), "manifest is missing required package fields"},
        {archive("dir-over-file.gbamod"), "cannot create archive directory: "},
        {archive("file-under-file.gbamod"), "cannot create archive parent directory: "},
        {archive("file-over-dir.gbamod"), "cannot extract archive entry: d/x/.."},
    };
    for (const Case& c : cases) expect_refused(c.path, c.text, c.path.c_str());

    // The folder a package would be published in is blocked by a file.
    arc_write(archive(), arc_package("blocked", "1.0"));
    kvtest::write_text((mods_dir() / "packages" / "blocked").string(), "in the way");
    expect_refused(archive(), "cannot publish installed package: ", "blocked publish");

    // No staging folder can be made.
    mods::state().mods_dir = mods_dir() / "packages" / "blocked" / "mods";
    expect_refused(archive(), "cannot create staging directory: ", "blocked staging");

    // A null path changes nothing.
    mods::state().last_error = "earlier";
    EXPECT_EQ(mods::provider_install(nullptr, nullptr), 0);
    EXPECT_EQ(mods::provider_remove(nullptr, nullptr, "1.0"), 0);
    EXPECT_EQ(mods::state().last_error, "earlier");
}

TEST_F(ModArchive, RemovalRules) {
    arc_write(archive("a.gbamod"), {{"manifest.toml", arc_manifest("demo", "1.0", "true"), false}});
    arc_write(archive("b.gbamod"), {{"manifest.toml", arc_manifest("demo", "2.0", "true"), false}});
    ASSERT_EQ(mods::provider_install(nullptr, archive("a.gbamod").c_str()), 1) << mods::state().last_error;
    ASSERT_EQ(mods::provider_install(nullptr, archive("b.gbamod").c_str()), 1) << mods::state().last_error;
    mods::Runtime& r = mods::state();
    ASSERT_EQ(mods::selected_package(r, "demo")->version, "2.0");

    // The version in use, with a feature on only by default: refused.
    EXPECT_EQ(mods::provider_remove(nullptr, "demo", "2.0"), 0);
    EXPECT_EQ(r.last_error, "Disable this package's features before removing it.");
    EXPECT_TRUE(fs::is_directory(mods_dir() / "packages" / "demo" / "2.0"));

    // Another version goes whatever the features of the one in use.
    EXPECT_EQ(mods::provider_remove(nullptr, "demo", "1.0"), 1) << r.last_error;
    EXPECT_FALSE(fs::exists(mods_dir() / "packages" / "demo" / "1.0"));
    EXPECT_EQ(r.packages.at("demo").count("1.0"), 0u);

    // Not installed, or already gone from the disk.
    EXPECT_EQ(mods::provider_remove(nullptr, "demo", "1.0"), 0);
    EXPECT_EQ(r.last_error, "Cannot remove package version.");
    EXPECT_EQ(mods::provider_remove(nullptr, "other", "1.0"), 0);
    EXPECT_EQ(r.last_error, "Cannot remove package version.");

    // With every feature off the version in use goes; the selection stays.
    r.selections["demo"].features["speed"] = {false, true, {}};
    EXPECT_EQ(mods::provider_remove(nullptr, "demo", "2.0"), 1) << r.last_error;
    EXPECT_TRUE(r.packages.empty());
    EXPECT_EQ(r.selections.at("demo").version, "2.0");
    EXPECT_TRUE(fs::is_directory(mods_dir() / "packages" / "demo"));
}

// Archives with bytes flipped, cut or inserted in the end record, the central
// directory, the local headers and the deflated data: each install either
// refuses with one text, leaving nothing behind, or installs the entries'
// exact bytes.
TEST_F(ModArchive, MutatedArchivesRefuseCleanlyOrInstallTheirEntries) {
    const std::vector<ArcEntry> entries = {{"manifest.toml", arc_manifest("mutant", "1.0"), true},
                                           {"a.bin", std::string(700, 'a') + "zz", true},
                                           {"b.txt", "stored", false}};
    arc_write(archive("clean.gbamod"), entries);
    const std::vector<u8> clean = kvtest::read_bytes(archive("clean.gbamod"));
    const auto [local_a, central_a] = arc_headers(clean, "a.bin");
    const size_t central_start = arc_headers(clean, "manifest.toml").second;
    const size_t end_record = clean.size() - 22;
    // Regions: [start, end) of each structure.
    const std::pair<size_t, size_t> regions[] = {
        {end_record, clean.size()}, {central_start, end_record}, {0, 30}, {local_a, local_a + 35},
        {local_a + 35, central_start}};
    const std::map<std::string, std::string> expected = {
        {"manifest.toml", entries[0].data}, {"a.bin", entries[1].data}, {"b.txt", entries[2].data}};

    std::mt19937 rng(104);
    int installed = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<u8> b = clean;
        const auto [from, to] = regions[round % 5];
        const size_t at = from + rng() % (to - from);
        switch (rng() % 3) {
        case 0:
            b[at] ^= static_cast<u8>(1u << (rng() % 8));
            break;
        case 1:
            b.resize(at);
            break;
        default:
            b.insert(b.begin() + static_cast<long>(at), static_cast<u8>(rng()));
            break;
        }
        kvtest::write_bytes(archive("mutant.gbamod"), b);
        mods::state().last_error.clear();
        const int result = mods::provider_install(nullptr, archive("mutant.gbamod").c_str());
        ASSERT_FALSE(arc_staging_left(mods_dir())) << round;
        if (result == 0) {
            ASSERT_FALSE(mods::state().last_error.empty()) << round;
            ASSERT_FALSE(fs::exists(mods_dir() / "packages" / "mutant")) << round;
            continue;
        }
        ++installed;
        ASSERT_EQ(arc_tree(mods_dir() / "packages" / "mutant" / "1.0"), expected) << round;
        ASSERT_EQ(mods::provider_remove(nullptr, "mutant", "1.0"), 1) << mods::state().last_error;
        fs::remove(mods_dir() / "packages" / "mutant");
    }
    EXPECT_GT(installed, 0);  // some damage (the archive's comment length, spare bits) is harmless
}

}  // namespace
