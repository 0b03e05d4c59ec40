// The pre-boot's two path services: a path value of game.toml (its section,
// key and quote rules, the join onto the file's folder, and agreement with
// the session's own configuration reader), and the save-path callback with
// a fake mod provider over features and profiles built per case.
#include "launcher/seam/game_config_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/runtime/mods/mod_native_program.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/game_config.h"
#include "src/runtime/session/native_save_path.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// "{dir}" in a case's expectation stands for the configuration's folder.
std::string gcp_expand(const std::string& text, const std::string& dir) {
    // The search restarts at the beginning after each replacement, so dir must not contain the
    // marker itself or the loop would not end. With dir "/tmp/t", "{dir}/a.gba" becomes
    // "/tmp/t/a.gba".
    std::string out = text;
    const std::string marker = "{dir}";
    for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker)) {
        out.replace(at, marker.size(), dir);
    }
    return out;
}

// text is the whole content of the file. expected may use the folder marker, and is empty where no
// value should be found; name only labels a failure.
struct TomlCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;
};

// A value runs from the first quote of the line to the last one, which is why a trailing comment
// with quotes ends up inside it while one without is dropped. Relative values are joined to the
// file's folder and normalised: in "roms/./x/../brindle.gba" the dot goes and x/.. cancels out.
// Absolute ones come back as written. Escapes are not interpreted, so two backslashes in the file
// stay two.
TEST(TomlPathValue, FindsTheQuotedValueOfTheSectionAndKey) {
    const TomlCase cases[] = {
        {"relative joined and normalised", "[rom]\npath = \"roms/./x/../brindle.gba\"\n", "rom", "path",
         "{dir}/roms/brindle.gba"},
        {"absolute unchanged", "[rom]\npath = \"/games/../roms/brindle.gba\"\n", "rom", "path",
         "/games/../roms/brindle.gba"},
        {"unquoted skipped, later quoted found", "[rom]\npath = roms/a.gba\npath = \"roms/b.gba\"\n", "rom", "path",
         "{dir}/roms/b.gba"},
        {"a comment holding quotes stays in the value", "[rom]\npath = \"a.gba\" # was \"old.gba\"\n", "rom",
         "path", "{dir}/a.gba\" # was \"old.gba"},
        {"a comment without quotes is dropped", "[rom]\npath = \"a.gba\" # the cart\n", "rom", "path", "{dir}/a.gba"},
        {"one quote only is no value", "[rom]\npath = \"a.gba\n", "rom", "path", ""},
        {"bios.extra is not bios", "[bios.extra]\npath = \"x.bin\"\n", "bios", "path", ""},
        {"bios after bios.extra", "[bios.extra]\npath = \"x.bin\"\n[bios]\npath = \"y.bin\"\n", "bios", "path",
         "{dir}/y.bin"},
        {"keys before the first header: empty section", "path = \"top.gba\"\n[rom]\n", "", "path", "{dir}/top.gba"},
        {"keys before the first header: not rom", "path = \"top.gba\"\n[rom]\n", "rom", "path", ""},
        {"blanks inside the brackets name another section", "[ rom ]\npath = \"a.gba\"\n", "rom", "path", ""},
        {"sections match case-sensitively", "[ROM]\npath = \"a.gba\"\n", "rom", "path", ""},
        {"a header without its bracket keeps the section", "[rom]\n[broken\npath = \"a.gba\"\n", "rom", "path",
         "{dir}/a.gba"},
        {"comment lines", "[rom]\n  # path = \"a.gba\"\n\t; path = \"b.gba\"\npath = \"c.gba\"\n", "rom", "path",
         "{dir}/c.gba"},
        {"blanks around the key", "[rom]\n  path \t= \"a.gba\"\n", "rom", "path", "{dir}/a.gba"},
        {"another key", "[rom]\npaths = \"a.gba\"\nsha1 = \"abc\"\n", "rom", "path", ""},
        {"the first value ends the search, an empty one too", "[rom]\npath = \"\"\npath = \"b.gba\"\n", "rom",
         "path", ""},
        {"backslashes kept", "[rom]\npath = \"roms\\\\b.gba\"\n", "rom", "path", "{dir}/roms\\\\b.gba"},
        {"CRLF lines", "[rom]\r\npath = \"a.gba\"\r\n", "rom", "path", "{dir}/a.gba"},
    };
    kvtest::TempDir dir;
    // The comparison is textual and the temporary folder may be reached through a symbolic link,
    // so the expectation uses the folder's resolved form.
    const std::string folder = fs::weakly_canonical(dir.path()).string();
    const std::string file = dir.file("game.toml");
    for (const TomlCase& c : cases) {
        // Every case rewrites the same file, so a value kept from an earlier call for the same
        // path would show up as a failure.
        kvtest::write_text(file, c.text);
        EXPECT_EQ(korvane_seam::toml_path_value(file, c.section, c.key), gcp_expand(c.expected, folder)) << c.name;
    }
}

TEST(TomlPathValue, AnUnreadableOrMissingFileGivesNothing) {
    kvtest::TempDir dir;
    EXPECT_EQ(korvane_seam::toml_path_value(dir.file("missing.toml"), "rom", "path"), "");
    // A folder named like the file exists but holds no text to read, so the reader cannot rely on
    // an existence check.
    fs::create_directory(dir.file("folder.toml"));
    EXPECT_EQ(korvane_seam::toml_path_value(dir.file("folder.toml"), "rom", "path"), "");
}

// The pre-boot and the session must find the same images for the forms a
// user writes.
TEST(TomlPathValue, NamesTheFilesTheSessionsReaderNames) {
    kvtest::TempDir dir;
    // A second folder supplies absolute paths that do not lie under the configuration's own; one
    // of the names contains a blank.
    kvtest::TempDir elsewhere;
    fs::create_directories(dir.file("roms"));
    fs::create_directories(dir.file("bios"));
    const std::string absolute_rom = elsewhere.file("brindle.gba");
    const std::string absolute_bios = elsewhere.file("gba bios.bin");
    // The files have to exist because fs::equivalent compares real files and throws for missing
    // ones. Their content plays no part.
    for (const std::string& p : {dir.file("roms/brindle.gba"), dir.file("bios/gba.bin"), absolute_rom, absolute_bios}) {
        kvtest::write_text(p, "x");
    }
    // The second body swaps the sections, adds dot segments and ends a line with a comment, forms
    // on which two separate readers could easily disagree.
    const std::string bodies[] = {
        "[rom]\npath = \"roms/brindle.gba\"\n[bios]\npath = \"bios/gba.bin\"\n",
        "[bios]\npath = \"./bios/../bios/gba.bin\"\n[rom]\npath = \"roms/brindle.gba\" # the cart\n",
        "[rom]\npath = \"" + absolute_rom + "\"\n[bios]\npath = \"" + absolute_bios + "\"\n",
    };
    const std::string file = dir.file("game.toml");
    for (const std::string& body : bodies) {
        kvtest::write_text(file, body);
        korvane::Args args;
        args.config_path = file;
        std::string error;
        ASSERT_TRUE(korvane::load_config(&args, &error)) << error;
        for (const auto& [section, session] : {std::pair{"rom", args.rom_path}, std::pair{"bios", args.bios_path}}) {
            const std::string seam = korvane_seam::toml_path_value(file, section, "path");
            // Stops before fs::equivalent, which would throw on an empty path and hide which body
            // failed.
            ASSERT_FALSE(seam.empty()) << body;
            // Compares the files themselves and not the spelling, since the two readers may write
            // the same path differently.
            EXPECT_TRUE(fs::equivalent(seam, session)) << seam << " vs " << session;
        }
    }
}

// A provider over a fixed feature list; `fail_at` makes feature_get refuse
// that index.
struct GcpFeatures {
    std::vector<RecompLauncherCModFeature> features;
    // The default of -1 matches no index, so nothing is refused unless a case asks for it.
    int fail_at = -1;
};

int gcp_feature_count(void* user) { return static_cast<int>(static_cast<GcpFeatures*>(user)->features.size()); }

// Follows the provider's C convention: 1 means out was filled, 0 means failure and leaves out
// untouched. With fail_at set, feature_count still reports the entry that cannot be fetched, so a
// caller must check each result.
int gcp_feature_get(void* user, int index, RecompLauncherCModFeature* out) {
    auto* list = static_cast<GcpFeatures*>(user);
    if (index == list->fail_at || index < 0 || index >= static_cast<int>(list->features.size())) return 0;
    *out = list->features[static_cast<std::size_t>(index)];
    return 1;
}

// The struct starts zeroed, and snprintf cuts an id that is too long for its array but still
// terminates it.
RecompLauncherCModFeature gcp_feature(const char* package, const char* id, bool enabled) {
    RecompLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    std::snprintf(f.id, sizeof f.id, "%s", id);
    f.enabled = enabled ? 1 : 0;
    return f;
}

// name_space and feature may be null, for a profile that lacks them. All profiles share one SHA-1,
// so in these tests only package, feature and namespace tell them apart.
korvane::ModNativeProgramProfile gcp_profile(const char* name_space, const char* package, const char* feature) {
    korvane::ModNativeProgramProfile p;
    p.sha1 = "0123456789abcdef0123456789abcdef01234567";
    p.save_namespace = name_space;
    p.package_id = package;
    p.feature_id = feature;
    return p;
}

struct SaveCase {
    const char* name;
    std::vector<RecompLauncherCModFeature> features;
    std::vector<korvane::ModNativeProgramProfile> profiles;
    int fail_at;
    const char* rom;
    const char* expected;  // null: no save path
};

// A profile is selected when an enabled feature matches both its package and its feature id. The
// image's extension is then replaced: "/roms/game.gba" with namespace "hard" gives
// "/roms/game.hard.sav". Selected profiles may share a namespace, but two different ones, a
// missing one or a feature that cannot be fetched give null, so no save is written under a
// doubtful name.
TEST(NativeSavePath, NamesTheSaveBesideTheImageInTheSelectedProgramsNamespace) {
    const auto hard = gcp_feature("vault-plus", "hard-mode", true);
    const auto easy = gcp_feature("vault-plus", "easy-mode", true);
    const auto hard_off = gcp_feature("vault-plus", "hard-mode", false);
    // In the last row the literal is split after \xff because a hexadecimal escape takes in every
    // hexadecimal digit that follows, and the "a" of "ame" is one.
    const SaveCase cases[] = {
        {"no features", {}, {gcp_profile("hard", "vault-plus", "hard-mode")}, -1, "/roms/game.gba", "/roms/game.sav"},
        {"no extension", {}, {}, -1, "/roms/game", "/roms/game.sav"},
        {"last dot only", {}, {}, -1, "/roms/game.v1.gba", "/roms/game.v1.sav"},
        {"a leading dot is no extension", {}, {}, -1, "/roms/.game", "/roms/.game.sav"},
        {"a dot in a folder is no extension", {}, {}, -1, "/roms.d/game", "/roms.d/game.sav"},
        {"one enabled match", {easy, hard}, {gcp_profile("hard", "vault-plus", "hard-mode")}, -1, "/roms/game.gba",
         "/roms/game.hard.sav"},
        {"a disabled feature selects nothing", {hard_off}, {gcp_profile("hard", "vault-plus", "hard-mode")}, -1,
         "/roms/game.gba", "/roms/game.sav"},
        {"another package", {gcp_feature("other", "hard-mode", true)}, {gcp_profile("hard", "vault-plus", "hard-mode")},
         -1, "/roms/game.gba", "/roms/game.sav"},
        {"two namespaces", {hard, easy},
         {gcp_profile("hard", "vault-plus", "hard-mode"), gcp_profile("easy", "vault-plus", "easy-mode")}, -1,
         "/roms/game.gba", nullptr},
        {"two profiles, one namespace", {hard, easy},
         {gcp_profile("hard", "vault-plus", "hard-mode"), gcp_profile("hard", "vault-plus", "easy-mode")}, -1,
         "/roms/game.gba", "/roms/game.hard.sav"},
        {"a match without a namespace", {hard}, {gcp_profile(nullptr, "vault-plus", "hard-mode")}, -1,
         "/roms/game.gba", nullptr},
        {"a match with an empty namespace", {hard}, {gcp_profile("", "vault-plus", "hard-mode")}, -1,
         "/roms/game.gba", nullptr},
        {"a profile without a feature is skipped", {hard},
         {gcp_profile(nullptr, "vault-plus", nullptr), gcp_profile("hard", "vault-plus", "hard-mode")}, -1,
         "/roms/game.gba", "/roms/game.hard.sav"},
        {"a feature the provider fails to deliver", {easy, hard}, {gcp_profile("hard", "vault-plus", "hard-mode")}, 1,
         "/roms/game.gba", nullptr},
        {"no image", {}, {}, -1, "", nullptr},
        {"an image path that is not UTF-8", {}, {}, -1, "/roms/g\xff" "ame.gba", nullptr},
    };
    for (const SaveCase& c : cases) {
        // Has to stay alive until native_save_path() has returned, because the provider holds only
        // a raw pointer to it.
        GcpFeatures list{c.features, c.fail_at};
        RecompLauncherCModProvider provider{};
        provider.user_data = &list;
        provider.feature_count = gcp_feature_count;
        provider.feature_get = gcp_feature_get;
        korvane::RunOptions options;
        // The options borrow the array as a pointer and a count. The vector belongs to the case
        // and outlives the call; an empty one gives a count of zero, so its pointer is not to be
        // read.
        options.native_programs = c.profiles.data();
        options.native_program_count = c.profiles.size();
        korvane_seam::SavePathContext context;
        context.options = &options;
        context.provider = &provider;
        const char* got = korvane_seam::native_save_path(&context, c.rom);
        if (c.expected == nullptr) {
            EXPECT_EQ(got, nullptr) << c.name << ": " << got;
        } else {
            // Ends the whole test, later cases included, since the string comparison below needs a
            // real pointer.
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.expected) << c.name;
        }
    }
}

// Without a provider no feature can be enabled, so the profile in the options selects nothing and
// the name stays plain. A null context, or a null image without an override, gives null.
TEST(NativeSavePath, AnImposedSaveWinsAndWithoutAProviderTheNameIsPlain) {
    const std::vector<korvane::ModNativeProgramProfile> profiles{gcp_profile("hard", "vault-plus", "hard-mode")};
    korvane::RunOptions options;
    options.native_programs = profiles.data();
    options.native_program_count = profiles.size();
    korvane_seam::SavePathContext context;
    context.options = &options;
    EXPECT_STREQ(korvane_seam::native_save_path(&context, "/roms/game.gba"), "/roms/game.sav");
    EXPECT_EQ(korvane_seam::native_save_path(&context, nullptr), nullptr);

    context.override_path = "saves/sunvault_us.sav";
    // An override is returned unchanged whatever the image path is, even null. The cast gives all
    // entries of the braced list the same type.
    for (const char* rom : {"/roms/game.gba", "", static_cast<const char*>(nullptr)}) {
        EXPECT_STREQ(korvane_seam::native_save_path(&context, rom), "saves/sunvault_us.sav");
    }
    EXPECT_EQ(korvane_seam::native_save_path(nullptr, "/roms/game.gba"), nullptr);
}

}  // namespace

namespace {

// The override the pre-boot hands the callback is the session's own save
// path: the configuration's [save] path, or "--save" on the command line.
TEST(NativeSavePath, TheSessionsSavePathIsTheOverride) {
    kvtest::TempDir dir;
    const std::string config = dir.file("game.toml");
    kvtest::write_text(config, "[rom]\nsha1 = \"0123456789abcdef0123456789abcdef01234567\"\n[save]\npath = \"saves/x.sav\"\n");
    korvane::RunOptions options;
    // Only the pointer is stored, so config has to outlive options.
    options.default_config = config.c_str();
    // argv is laid out as for main: the program name first, then the configuration's path. A
    // relative [save] path is joined to the configuration's folder, and "--save" wins over it.
    struct Case {
        std::vector<const char*> argv;
        const char* expected;
    } const cases[] = {
        {{"Sunvault", config.c_str()}, "{dir}/saves/x.sav"},
        {{"Sunvault", config.c_str(), "--save", "/elsewhere/y.sav"}, "/elsewhere/y.sav"},
    };
    for (const Case& c : cases) {
        korvane_seam::SavePathContext context;
        context.options = &options;
        std::string error;
        // Fills context.override_path, so the calls below show the value passing from the
        // session's parser through to the callback.
        ASSERT_TRUE(korvane::resolve_native_save_override(static_cast<int>(c.argv.size()), c.argv.data(), options,
                                                          &context.override_path, &error))
            << error;
        // The next line compares a C string with a std::string, which is undefined for a null
        // pointer, so null has to stop the test here.
        ASSERT_NE(korvane_seam::native_save_path(&context, "/roms/game.gba"), nullptr);
        EXPECT_EQ(korvane_seam::native_save_path(&context, "/roms/game.gba"), gcp_expand(c.expected, dir.path()));
        // With no image at all the answer is the same, which shows that it comes from the override
        // and not from the image's name.
        EXPECT_EQ(korvane_seam::native_save_path(&context, nullptr), gcp_expand(c.expected, dir.path()));
    }
}

}  // namespace
