// The commit of the pending selection over packages installed in a scratch
// mods folder: the ROM check, required files checked or asked for, conflicts
// refused before anything is written, and the published options, asset paths
// and cheats, which then run once per call in commit order.
#include "src/runtime/mods/mod_runtime.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "launcher/seam/asset_picker.h"
#include "machine/core/sha1.h"
#include "src/platform/dialogs.h"
#include "src/platform/files.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_plugins.h"
#include "src/runtime/mods/mod_selection.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace mods = korvane::mods;

const std::string kCommitGame = "brindle-sunken-vault-us";

std::vector<u8> commit_random_bytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<u8> bytes(count);
    for (u8& b : bytes) b = static_cast<u8>(random());
    return bytes;
}

// A scratch folder with a synthetic "ROM" of random bytes, its mods folder
// and the packages the test installs there, all targeting that ROM.
struct CommitScratch {
    kvtest::TempDir dir;
    std::string rom;
    std::string rom_sha1;

    CommitScratch() {
        const std::vector<u8> bytes = commit_random_bytes(4096, 103);
        rom = dir.file("game.gba");
        kvtest::write_bytes(rom, bytes);
        rom_sha1 = gba::sha1(bytes.data(), bytes.size()).hex();
    }
    fs::path mods() const { return fs::path(dir.path()) / "mods"; }
    fs::path state_file() const { return mods() / "state.toml"; }

    // Package `id` 1.0 with `sections` after its target.
    void install(const std::string& id, const std::string& sections) const {
        const fs::path folder = mods() / "packages" / id / "1.0";
        fs::create_directories(folder);
        kvtest::write_text((folder / "manifest.toml").string(),
                           "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"" + id +
                               "\"\n[[target]]\ngame_id = \"" + kCommitGame + "\"\nrom_sha1 = \"" + rom_sha1 +
                               "\"\n" + sections);
    }
    void open() const {
        std::string error;
        ASSERT_TRUE(korvane::mod_runtime_initialize(mods().string(), kCommitGame, rom_sha1, &error)) << error;
    }
};

std::string commit_feature(const std::string& id, const std::string& extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + extra;
}

std::string commit_cheat(const std::string& feature, const std::string& code) {
    return "[[cheat]]\nfeature = \"" + feature + "\"\nformat = \"codebreaker\"\ncodes = [\"" + code + "\"]\n";
}

void commit_switch(const std::string& package, const std::string& feature, bool on,
                   mods::TextMap<std::string> values = {}) {
    mods::state().selections[package].features[feature] = {on, true, std::move(values)};
}

bool commit_now(std::string* error, const std::string& rom = "", bool interactive = false) {
    return korvane::mod_runtime_commit_impl(rom, interactive, error);
}

void expect_nothing_published() {
    EXPECT_TRUE(mods::state().asset_paths.empty());
    EXPECT_TRUE(mods::state().option_values.empty());
    EXPECT_TRUE(mods::state().cheats.empty());
}

TEST(ModCommit, TheRomMustBeTheCatalogTarget) {
    const CommitScratch s;
    const std::string other = s.dir.file("other.gba");
    kvtest::write_bytes(other, commit_random_bytes(4096, 7));
    struct Case {
        const char* name;
        std::string rom;
        std::string error;  // empty: committed
    };
    const Case cases[] = {
        {"empty path: no check", "", ""},
        {"the target ROM", s.rom, ""},
        {"other bytes", other, "The selected ROM does not match this mod catalog target."},
        {"missing file", s.dir.file("none.gba"), "cannot open " + s.dir.file("none.gba")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(s.state_file());
        s.open();
        std::string error;
        EXPECT_EQ(commit_now(&error, c.rom), c.error.empty());
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(mods::state().last_error, error);
        // Nothing is selected, so there is nothing to commit and no file is written.
        EXPECT_FALSE(fs::exists(s.state_file()));
    }

    // A catalog that was never opened commits and touches nothing.
    fs::remove(s.state_file());
    mods::state() = mods::Runtime{};
    mods::state().mods_dir = s.mods();
    mods::state().last_error = "kept";
    std::string error = "untouched";
    EXPECT_TRUE(commit_now(&error, other));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(mods::state().last_error, "kept");
    EXPECT_FALSE(fs::exists(s.state_file()));
    EXPECT_EQ(gba_mod_runtime_commit_c(other.c_str()), 1);
}

// A commit handed the digest its caller took of the ROM file uses it while
// the file still shows the stamp it had: the file is not read again. Any
// change to the file since (its bytes, even with its times put back, or
// another file in its place) makes the commit read and hash the file itself.
TEST(ModCommit, AKnownDigestStandsOnlyWhileTheRomFileIsUnchanged) {
    const CommitScratch s;
    const std::vector<u8> target = commit_random_bytes(4096, 103);
    const std::vector<u8> other = commit_random_bytes(4096, 7);
    const auto stamp_of = [](const std::string& path) {
        korvane::platform::FileStamp stamp;
        EXPECT_TRUE(korvane::platform::file_stamp(path.c_str(), &stamp)) << path;
        return stamp;
    };
    const auto commit_known = [&](const korvane::KnownRomFile& known, std::string* error) {
        s.open();
        return korvane::mod_runtime_commit(s.rom, error, &known);
    };
    const std::string mismatch = "The selected ROM does not match this mod catalog target.";

    // The file holds other bytes than the digest says: a commit that passes
    // has not hashed the file.
    kvtest::write_bytes(s.rom, other);
    std::string error;
    EXPECT_TRUE(commit_known({s.rom, stamp_of(s.rom), s.rom_sha1}, &error)) << error;
    // The same digest for another path, or with no stamp match, is not taken.
    EXPECT_FALSE(commit_known({s.dir.file("elsewhere.gba"), stamp_of(s.rom), s.rom_sha1}, &error));
    EXPECT_EQ(error, mismatch);
    korvane::platform::FileStamp shifted = stamp_of(s.rom);
    shifted.changed_ns -= 1;
    EXPECT_FALSE(commit_known({s.rom, shifted, s.rom_sha1}, &error));
    EXPECT_EQ(error, mismatch);

    struct Change {
        const char* name;
        void (*apply)(const std::string& rom, const std::string& scratch, const std::vector<u8>& bytes);
        std::string error;
    };
    const Change changes[] = {
        {"rewritten in place, same size, times put back",
         [](const std::string& rom, const std::string&, const std::vector<u8>& bytes) {
             struct stat before {};
             ASSERT_EQ(::stat(rom.c_str(), &before), 0);
             // A change in the same step of the file system's clock shows
             // in no time (start-up trusts only files settled before it
             // read them): this one comes a step later.
             struct stat after {};
             do {
                 kvtest::write_bytes(rom, bytes);
                 const struct timespec times[2] = {before.st_atim, before.st_mtim};
                 ASSERT_EQ(::utimensat(AT_FDCWD, rom.c_str(), times, 0), 0);
                 ASSERT_EQ(::stat(rom.c_str(), &after), 0);
             } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
             ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
             ASSERT_EQ(after.st_size, before.st_size);
         },
         mismatch},
        {"another file renamed over it",
         [](const std::string& rom, const std::string& scratch, const std::vector<u8>& bytes) {
             kvtest::write_bytes(scratch, bytes);
             fs::rename(scratch, rom);
         },
         mismatch},
        {"removed",
         [](const std::string& rom, const std::string&, const std::vector<u8>&) { fs::remove(rom); },
         "cannot open " + s.rom},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Picked up as the target, then changed to other bytes before the commit.
        kvtest::write_bytes(s.rom, target);
        const korvane::KnownRomFile known{s.rom, stamp_of(s.rom), s.rom_sha1};
        c.apply(s.rom, s.dir.file("replacement.gba"), other);
        EXPECT_FALSE(commit_known(known, &error));
        EXPECT_EQ(error, c.error);
        expect_nothing_published();
    }
    // Unchanged, the target passes with its known digest as it does without.
    kvtest::write_bytes(s.rom, target);
    EXPECT_TRUE(commit_known({s.rom, stamp_of(s.rom), s.rom_sha1}, &error)) << error;
    s.open();
    EXPECT_TRUE(korvane::mod_runtime_commit(s.rom, &error, nullptr)) << error;
}

// A state file that cannot be written (a full disk) refuses the commit only
// when a mod is selected: with none, the session does not depend on it, and
// the refusal is a warning. A file that already says what the commit would
// write is left alone.
TEST(ModCommit, StateThatCannotBeWrittenOnlyWarnsWithoutASelectedMod) {
    const CommitScratch s;
    fs::create_directories(s.mods());
    // A package that is no longer installed, in a hand-edited file.
    const std::string stale = "format_version = 1\n# kept by hand\n\n[[package]]\nid = \"gone\"\nversion = \"1.0\"\n";
    kvtest::write_text(s.state_file().string(), stale);
    s.open();
    std::string error;
    bool committed = false;
    // The temporary file cannot be made where a folder stands (a message on
    // stderr could not be written under a file size limit either).
    const fs::path blocker = s.mods() / ("state.toml." + std::to_string(::getpid()) + ".tmp");
    fs::create_directories(blocker / "inside");
    testing::internal::CaptureStderr();
    committed = commit_now(&error);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(committed) << error;
    EXPECT_EQ(err, "[korvane:mods] warning: cannot write mod state (no mod is selected)\n");
    EXPECT_TRUE(fs::is_directory(blocker / "inside"));
    EXPECT_EQ(kvtest::read_text(s.state_file().string()), stale) << "the old file is whole";

    const CommitScratch selected;
    selected.install("art", commit_feature("on"));
    kvtest::write_text(selected.state_file().string(), stale);
    selected.open();
    commit_switch("art", "on", true);
    kvtest::with_file_size_limit(0, [&] { committed = commit_now(&error); });
    EXPECT_FALSE(committed);
    EXPECT_EQ(error, "cannot finish writing mod state");
    EXPECT_EQ(kvtest::read_text(selected.state_file().string()), stale);

    // Written once, the same commit again writes nothing (the file keeps its identity).
    ASSERT_TRUE(commit_now(&error)) << error;
    const auto written = fs::last_write_time(selected.state_file());
    korvane::platform::FileIdentity first, second;
    ASSERT_TRUE(korvane::platform::file_identity(selected.state_file().c_str(), &first));
    ASSERT_TRUE(commit_now(&error)) << error;
    ASSERT_TRUE(korvane::platform::file_identity(selected.state_file().c_str(), &second));
    EXPECT_TRUE(first == second);
    EXPECT_EQ(fs::last_write_time(selected.state_file()), written);
    for (const auto& entry : fs::directory_iterator(selected.mods())) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

// Package "art": feature "on" needs "Pack" (asset "pack"), feature "off"
// needs "Unused"; both features start off and the test switches "on" on.
struct AssetScratch : CommitScratch {
    std::vector<u8> pack = commit_random_bytes(300, 11);
    std::string pack_path = dir.file("pack.bin");

    AssetScratch() {
        kvtest::write_bytes(pack_path, pack);
        const std::string sha1 = gba::sha1(pack.data(), pack.size()).hex();
        install("art", commit_feature("on") + commit_feature("off") +
                           "[[asset]]\nfeature = \"on\"\nid = \"pack\"\nname = \"Pack\"\nsha1 = \"" + sha1 +
                           "\"\nsize = 300\nextensions = [\"bin\"]\npurpose = \"Art\"\n"
                           "[[asset]]\nfeature = \"off\"\nid = \"unused\"\nname = \"Unused\"\nsha1 = \"" +
                           std::string(40, 'e') + "\"\nsize = 1\nextensions = [\"bin\"]\npurpose = \"Nothing\"\n");
    }
    // The checker's own text for `path`.
    std::string refusal(const std::string& path) const {
        const mods::RequiredAssetPickerSpec spec = mods::required_asset_spec(mods::state().packages.at("art").at("1.0").assets[0]);
        return korvane::validate_asset_path(path, spec.spec).error;
    }
};

TEST(ModCommit, RequiredAssetsOfEnabledFeaturesAreCheckedWithoutDialogs) {
    const AssetScratch s;
    const std::string short_file = s.dir.file("short.bin");
    kvtest::write_bytes(short_file, commit_random_bytes(299, 11));
    const std::string same_size = s.dir.file("same_size.bin");
    kvtest::write_bytes(same_size, commit_random_bytes(300, 12));
    struct Case {
        const char* name;
        const char* stored;  // null: no path stored
        bool ok;
    };
    const Case cases[] = {
        {"the right file", s.pack_path.c_str(), true}, {"nothing stored", nullptr, false},
        {"a missing file", "/no/such/pack.bin", false}, {"wrong size", short_file.c_str(), false},
        {"wrong digest", same_size.c_str(), false},    {"a folder", s.dir.path().c_str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(s.state_file());
        s.open();
        ASSERT_EQ(mods::state().packages.count("art"), 1u);
        // An asset whose feature the package does not have is ignored.
        mods::RequiredAsset ghost = mods::state().packages["art"]["1.0"].assets[0];
        ghost.feature = "ghost";
        ghost.id = "ghost";
        mods::state().packages["art"]["1.0"].assets.push_back(ghost);
        commit_switch("art", "on", true);
        if (c.stored) mods::state().selections["art"].assets["pack"] = c.stored;

        std::string error;
        ASSERT_EQ(commit_now(&error, s.rom), c.ok) << error;
        if (c.ok) {
            EXPECT_STREQ(korvane::mod_runtime_required_asset_path("art", "pack"), s.pack_path.c_str());
            EXPECT_EQ(korvane::mod_runtime_required_asset_path("art", "unused"), nullptr);
            EXPECT_EQ(korvane::mod_runtime_required_asset_path("art", "ghost"), nullptr);
            EXPECT_NE(kvtest::read_text(s.state_file().string()).find("path = \"" + s.pack_path + "\""),
                      std::string::npos);
        } else {
            EXPECT_EQ(error, "Required asset 'Pack' was not accepted: " + s.refusal(c.stored ? c.stored : ""));
            EXPECT_FALSE(fs::exists(s.state_file()));
            expect_nothing_published();
        }
    }
}

std::vector<std::string>* g_commit_picks = nullptr;
int g_commit_opened = 0;

std::string commit_scripted_open(const korvane::platform::OpenFileRequest&) {
    const size_t i = static_cast<size_t>(g_commit_opened++);
    return i < g_commit_picks->size() ? (*g_commit_picks)[i] : "";
}
void commit_scripted_box(const std::string&, const std::string&, korvane::platform::MessageIcon) {}
constexpr korvane::platform::Dialogs kCommitDialogs{commit_scripted_open, commit_scripted_box};

TEST(ModCommit, TheInteractiveCommitAsksForAMissingAssetAndACancelRefuses) {
    const AssetScratch s;
    std::vector<std::string> picks = {s.pack_path, ""};
    g_commit_picks = &picks;
    g_commit_opened = 0;
    korvane::platform::set_dialogs(&kCommitDialogs);

    s.open();
    commit_switch("art", "on", true);
    std::string error;
    EXPECT_TRUE(commit_now(&error, s.rom, true)) << error;
    EXPECT_EQ(g_commit_opened, 1);
    EXPECT_STREQ(korvane::mod_runtime_required_asset_path("art", "pack"), s.pack_path.c_str());

    // The launcher's commit at Play: the cancel's reason is its last error.
    fs::remove(s.state_file());
    s.open();
    commit_switch("art", "on", true);
    EXPECT_EQ(korvane::provider_commit(nullptr, s.rom.c_str()), 0);
    EXPECT_EQ(g_commit_opened, 2);
    EXPECT_EQ(mods::state().last_error,
              "Required asset 'Pack' was not accepted: Pack: no file selected (dialog cancelled).");
    EXPECT_FALSE(fs::exists(s.state_file()));
    expect_nothing_published();

    // A null path skips the ROM check; the file chosen now is stored.
    mods::state().selections["art"].assets["pack"] = s.pack_path;
    EXPECT_EQ(korvane::provider_commit(nullptr, nullptr), 1);
    EXPECT_EQ(g_commit_opened, 2);
    EXPECT_EQ(mods::state().last_error, "");
    EXPECT_TRUE(fs::exists(s.state_file()));

    korvane::platform::set_dialogs(nullptr);
    g_commit_picks = nullptr;
}

void commit_plugin() {}

TEST(ModCommit, AConflictRefusesBeforeAnythingIsWrittenOrPublished) {
    ASSERT_EQ(gba_mod_register_activation_plugin("commit.shared", commit_plugin), 1);
    const CommitScratch s;
    const std::string claim = "[[plugin]]\nfeature = \"f\"\nid = \"commit.shared\"\n";
    s.install("a", commit_feature("f") + claim + commit_cheat("f", "82000000 0001"));
    s.install("b", commit_feature("f") + claim);

    s.open();
    commit_switch("a", "f", true);
    std::string error;
    ASSERT_TRUE(commit_now(&error, s.rom)) << error;
    ASSERT_EQ(korvane::mod_runtime_committed_cheat_count(), 1u);
    ASSERT_EQ(mods::state().committed.plugins.size(), 1u);

    fs::remove(s.state_file());
    commit_switch("b", "f", true);
    EXPECT_FALSE(commit_now(&error, s.rom));
    EXPECT_EQ(error, "Resolve the highlighted mod conflicts before Play.");
    EXPECT_FALSE(fs::exists(s.state_file()));
    expect_nothing_published();
    EXPECT_EQ(korvane::mod_runtime_committed_cheat_count(), 0u);
    // The plug-ins to activate stay those of the last commit that passed.
    EXPECT_EQ(mods::state().committed.plugins.size(), 1u);
    EXPECT_EQ(gba_mod_runtime_commit_c(s.rom.c_str()), 0);
    EXPECT_EQ(mods::state().last_error, "Resolve the highlighted mod conflicts before Play.");
}

struct CommitWrite {
    u32 address;
    u16 value;
    bool operator==(const CommitWrite&) const = default;
};

TEST(ModCommit, PublishedOptionsAndCheatsFollowPackageThenManifestOrder) {
    const CommitScratch s;
    // Installed as "zeta" then "alpha": the commit goes by id.
    s.install("zeta", commit_feature("z") + commit_cheat("z", "82000010 0005"));
    s.install("alpha",
              commit_feature("two") + commit_feature("one") + commit_feature("off") +
                  "[[option]]\nfeature = \"two\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                  "min = 0\nmax = 8\nstep = 2\ndefault = 2\n"
                  "[[option]]\nfeature = \"two\"\nid = \"stale\"\nlabel = \"Stale\"\ntype = \"choice\"\n"
                  "default = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
                  "[[option]]\nfeature = \"one\"\nid = \"plain\"\nlabel = \"Plain\"\n"
                  "[[option]]\nfeature = \"off\"\nid = \"hidden\"\nlabel = \"Hidden\"\n" +
                  commit_cheat("two", "82000000 0001") + commit_cheat("one", "82000002 0002") +
                  commit_cheat("off", "82000004 0003") + commit_cheat("two", "82000006 0004"));
    s.open();
    commit_switch("alpha", "two", true, {{"level", "6"}, {"stale", "gone"}});
    commit_switch("alpha", "one", true);
    commit_switch("zeta", "z", true);

    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(commit_now(&error, s.rom)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:mods] option alpha/two/stale: stored value ignored: Stale has an unknown choice\n");

    const mods::TextMap<mods::TextMap<mods::TextMap<std::string>>> options = {
        {"alpha", {{"one", {{"plain", "false"}}}, {"two", {{"level", "6"}, {"stale", "a"}}}}}};
    EXPECT_EQ(mods::state().option_values, options);
    // What an activated plug-in reads of them: the committed text, or null.
    struct Lookup {
        const char* package;
        const char* feature;
        const char* option;
        const char* value;
    };
    const Lookup lookups[] = {
        {"alpha", "two", "level", "6"},      {"alpha", "two", "stale", "a"},   {"alpha", "one", "plain", "false"},
        {"alpha", "off", "hidden", nullptr}, {"alpha", "two", "plain", nullptr}, {"zeta", "z", "level", nullptr},
        {"beta", "two", "level", nullptr},   {nullptr, "two", "level", nullptr}, {"alpha", nullptr, "level", nullptr},
        {"alpha", "two", nullptr, nullptr},
    };
    for (const Lookup& l : lookups) {
        const char* value = gba_mod_option_value(l.package, l.feature, l.option);
        SCOPED_TRACE(std::string(l.package ? l.package : "(null)") + "/" + (l.feature ? l.feature : "(null)") + "/" +
                     (l.option ? l.option : "(null)"));
        if (l.value == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, l.value);
        }
    }
    EXPECT_EQ(korvane::mod_runtime_committed_cheat_names(),
              (std::vector<std::string>{"alpha/two", "alpha/one", "alpha/two", "zeta/z"}));
    EXPECT_EQ(korvane::mod_runtime_committed_cheat_count(), 4u);

    // Each run applies every cheat once, in that order.
    std::vector<CommitWrite> writes;
    korvane::codebreaker::Memory memory;
    memory.user = &writes;
    memory.read16 = [](void*, u32) -> u16 { return 0; };
    memory.write8 = [](void* user, u32 address, u8 value) {
        static_cast<std::vector<CommitWrite>*>(user)->push_back({address, value});
    };
    memory.write16 = [](void* user, u32 address, u16 value) {
        static_cast<std::vector<CommitWrite>*>(user)->push_back({address, value});
    };
    korvane::mod_runtime_run_cheats(memory);
    korvane::mod_runtime_run_cheats(memory);
    const std::vector<CommitWrite> frame = {
        {0x02000000, 1}, {0x02000002, 2}, {0x02000006, 4}, {0x02000010, 5}};
    std::vector<CommitWrite> two_frames = frame;
    two_frames.insert(two_frames.end(), frame.begin(), frame.end());
    EXPECT_EQ(writes, two_frames);
}

}  // namespace
