// manifest.toml: the value forms of the TOML subset, each manifest rule over
// small texts written to a scratch folder, and damaged manifests (binary
// bytes, NULs, huge lines, files cut anywhere), which must fail with exactly
// one of the reader's texts and leave the caller's package untouched.
#include "src/runtime/mods/mod_manifest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "src/runtime/mods/mod_toml.h"
#include "tests/support/test_support.h"

namespace {

namespace mods = korvane::mods;

// ---- Value forms ----------------------------------------------------------

TEST(ModToml, StringsKeepTheirBytesAndOnlyFiveEscapes) {
    struct Case {
        std::string value;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"\"\"", true, ""},
        {"  \"padded\"\t", true, "padded"},
        {"\"a = b\"", true, "a = b"},
        {"\"say \"hi\" now\"", true, "say \"hi\" now"},
        {R"("\" \\ \n \r \t")", true, "\" \\ \n \r \t"},
        {std::string("\"nul\0byte\"", 10), true, std::string("nul\0byte", 8)},
        {"\"caf\xc3\xa9\"", true, "caf\xc3\xa9"},
        {R"("\u0041")", false, ""},
        {R"("\x")", false, ""},
        {R"("ends in \")", false, ""},  // the backslash would take the closing quote
        {"\"", false, ""},
        {"'single'", false, ""},
        {"bare", false, ""},
        {"\"open", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(mods::parse_string(c.value, &out), c.ok) << c.value;
        EXPECT_EQ(out, c.ok ? c.text : "untouched") << c.value;
    }
}

TEST(ModToml, BooleansAndIntegers) {
    bool flag = false;
    EXPECT_TRUE(mods::parse_bool(" true ", &flag) && flag);
    EXPECT_TRUE(mods::parse_bool("false", &flag) && !flag);
    for (const char* bad : {"True", "TRUE", "1", "yes", "\"true\"", ""})
        EXPECT_FALSE(mods::parse_bool(bad, &flag)) << bad;

    struct Case {
        const char* value;
        bool ok;
        i64 number;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"+7", true, 7},
        {"007", true, 7},
        {" -12\t", true, -12},
        {"9223372036854775807", true, std::numeric_limits<i64>::max()},
        {"-9223372036854775808", true, std::numeric_limits<i64>::min()},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"1_000", false, 0},
        {"0x10", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        i64 out = 42;
        EXPECT_EQ(mods::parse_int(c.value, &out), c.ok) << c.value;
        EXPECT_EQ(out, c.ok ? c.number : 42) << c.value;
    }
}

TEST(ModToml, StringArraysSplitOnlyAtCommasOutsideStrings) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char* value;
        bool ok;
        Strings elements;
    };
    const Case cases[] = {
        {"[]", true, {}},
        {"[   ]", true, {}},
        {R"(["bin"])", true, {"bin"}},
        {R"( [ "a" , "b,c", "d\"]" ] )", true, {"a", "b,c", "d\"]"}},
        {R"(["a",])", false, {}},
        {R"(["a",,"b"])", false, {}},
        {R"([,"a"])", false, {}},
        {R"(["a", 1])", false, {}},
        {R"(["a" "b"])", true, {"a\" \"b"}},  // one string with two inner quotes
        {R"("a")", false, {}},
        {R"(["a")", false, {}},
    };
    for (const Case& c : cases) {
        Strings out = {"stale"};
        EXPECT_EQ(mods::parse_string_array(c.value, &out), c.ok) << c.value;
        EXPECT_EQ(out, c.elements) << c.value;
    }
}

TEST(ModToml, CommentsEndAtTheFirstHashOutsideAString) {
    EXPECT_EQ(mods::strip_comment(R"(name = "Demo #1" # the first)"), R"(name = "Demo #1" )");
    EXPECT_EQ(mods::strip_comment(R"(a = "x\"#y" #z)"), R"(a = "x\"#y" )");
    EXPECT_EQ(mods::strip_comment("# all comment"), "");
    EXPECT_EQ(mods::strip_comment("a = 'it#s'"), "a = 'it");  // single quotes mean nothing
    EXPECT_EQ(mods::trim(" \t\v\f\r\nx y\r\n"), "x y");
}

TEST(ModToml, QuotedTextsReadBackUnchanged) {
    const std::string texts[] = {
        "", "plain", "quote \" backslash \\ tab \t lf \n cr \r", "#not a comment", "\\\"", std::string("n\0l", 3)};
    for (const std::string& text : texts) {
        const std::string quoted = mods::quote_toml(text);
        std::string back;
        ASSERT_TRUE(mods::parse_string(quoted, &back)) << quoted;
        EXPECT_EQ(back, text);
        EXPECT_EQ(quoted.find_first_of("\t\n\r"), std::string::npos) << quoted;
        EXPECT_EQ(std::string(mods::strip_comment("k = " + quoted)), "k = " + quoted);
    }
    EXPECT_EQ(mods::quote_toml("a\"b\\c"), R"("a\"b\\c")");
}

// ---- Manifests --------------------------------------------------------------

const std::string kManifestSha1 = "0123456789abcdef0123456789abcdef01234567";

// The package keys, then one target and one feature: the least a manifest needs.
const std::string kManifestHead = R"(format_version = 1
id = "brindle.demo"
version = "1.0"
name = "Demo"
)";
const std::string kTargetAndFeature = R"([[target]]
game_id = "sunvault"
rom_sha1 = "0123456789abcdef0123456789abcdef01234567"
[[feature]]
id = "speed"
name = "Speed"
)";
const std::string kMinimalManifest = kManifestHead + kTargetAndFeature;

// Everything a manifest can hold.
const std::string kFullManifest = "# A package with every section\n" + kManifestHead + R"(author = "Brindle "the" Dev"
description = "a = b"
license = "MIT #1"  # a comment after the string
resolver = "declarative"
save_compatibility = "whatever"
)" + kTargetAndFeature + R"(default_enabled = true
[[feature]]
id = "money"
name = "Money"
group = "Cheats"
[[option]]
feature = "speed"
id = "factor"
label = "Factor"
type = "integer"
min = -3
max = 9
step = 3
default = +06
[[option]]
feature = "speed"
id = "mode"
label = "Mode"
type = "choice"
default = "slow"
[[option.choice]]
value = "fast"
label = "Fast"
[[option.choice]]
value = "slow"
label = "Slow"
# The same option id under another feature.
[[option]]
feature = "money"
id = "mode"
label = "Money mode"
default = true
[[plugin]]
feature = "speed"
id = "brindle.speed"
[[plugin]]
[[plugin]]
id = "brindle.speed-extra"
feature = "speed"
# Asset ids are not feature ids.
[[asset]]
feature = "speed"
id = "speed"
name = "Music pack"
sha1 = "0123456789abcdef0123456789abcdef01234567"
size = 1024
extensions = ["bin", "DAT2"]
purpose = "Plays faster music"
[[cheat]]
feature = "money"
format = "codebreaker"
codes = ["82000000 1234", "32000002 00FF"]
)";

std::string with_option(const std::string& keys) {
    return kMinimalManifest + "[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\n" + keys;
}

std::string with_asset(const std::string& keys) {
    return kMinimalManifest + "[[asset]]\nfeature = \"speed\"\nid = \"music\"\nname = \"Music\"\nsha1 = \"" +
           kManifestSha1 + "\"\npurpose = \"Music\"\n" + keys;
}

std::string with_cheat(const std::string& feature_keys, const std::string& cheat_keys) {
    return kMinimalManifest + feature_keys + "[[cheat]]\nfeature = \"speed\"\n" + cheat_keys;
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

struct ManifestCase {
    const char* name;
    std::string text;
    std::string error;  // empty: the read succeeds
    std::function<void(const mods::Package&)> check = nullptr;
};

class ModManifest : public ::testing::Test {
protected:
    // Writes `text` as a manifest and reads it into a package that starts
    // with a marker, so that a failed read can be seen to leave it alone.
    bool read(const std::string& text, mods::Package* package, std::string* error) {
        // A new file each time: ext4 flushes a file that was truncated and
        // written again as it is closed, which costs milliseconds.
        const std::string path = dir_.file("manifest-" + std::to_string(++files_) + ".toml");
        std::ofstream(path, std::ios::binary) << text;
        package->name = "untouched";
        const bool ok = mods::read_manifest(path, package, error);
        std::filesystem::remove(path);
        return ok;
    }

    void expect_cases(const std::vector<ManifestCase>& cases) {
        for (const ManifestCase& c : cases) {
            mods::Package package;
            std::string error = "no error";
            const bool ok = read(c.text, &package, &error);
            if (c.error.empty()) {
                EXPECT_TRUE(ok) << c.name << ": " << error;
                EXPECT_EQ(error, "no error") << c.name;
                if (ok && c.check) c.check(package);
            } else {
                EXPECT_FALSE(ok) << c.name;
                EXPECT_EQ(error, c.error) << c.name;
                EXPECT_EQ(package.name, "untouched") << c.name;
                EXPECT_TRUE(package.features.empty()) << c.name;
            }
        }
    }

    kvtest::TempDir dir_;
    int files_ = 0;
};

TEST_F(ModManifest, ReadsEveryFieldAsWritten) {
    expect_cases({
        {"the least a manifest holds", kMinimalManifest, "",
         [](const mods::Package& p) {
             EXPECT_EQ(p.format_version, 1);
             EXPECT_EQ(p.id, "brindle.demo");
             EXPECT_EQ(p.version, "1.0");
             EXPECT_EQ(p.name, "Demo");
             ASSERT_EQ(p.targets.size(), 1u);
             EXPECT_EQ(p.targets[0].game_id, "sunvault");
             ASSERT_EQ(p.features.size(), 1u);
             EXPECT_EQ(p.features[0].group, "General");
             EXPECT_FALSE(p.features[0].default_enabled);
             EXPECT_TRUE(p.directory.empty());
         }},
        {"every section", kFullManifest, "",
         [](const mods::Package& p) {
             EXPECT_EQ(p.author, "Brindle \"the\" Dev");
             EXPECT_EQ(p.description, "a = b");
             EXPECT_EQ(p.license, "MIT #1");
             ASSERT_EQ(p.features.size(), 2u);
             EXPECT_TRUE(p.features[0].default_enabled);
             EXPECT_EQ(p.features[0].plugins, (std::vector<std::string>{"brindle.speed", "brindle.speed-extra"}));
             EXPECT_EQ(p.features[1].group, "Cheats");
             EXPECT_TRUE(p.features[1].plugins.empty());
             ASSERT_EQ(p.options.size(), 3u);
             EXPECT_EQ(p.options[0].type, mods::OptionType::integer);
             EXPECT_EQ(p.options[0].default_value, "6");
             EXPECT_EQ(p.options[0].min, -3);
             EXPECT_EQ(p.options[0].step, 3);
             ASSERT_EQ(p.options[1].choices.size(), 2u);
             EXPECT_EQ(p.options[1].choices[1].value, "slow");
             EXPECT_EQ(p.options[1].choices[1].label, "Slow");
             EXPECT_EQ(p.options[2].type, mods::OptionType::boolean);
             EXPECT_EQ(p.options[2].default_value, "true");
             ASSERT_EQ(p.assets.size(), 1u);
             EXPECT_EQ(p.assets[0].size, 1024);
             EXPECT_EQ(p.assets[0].extensions, (std::vector<std::string>{"bin", "DAT2"}));
             ASSERT_EQ(p.cheats.size(), 1u);
             EXPECT_EQ(p.cheats[0].codes.size(), 2u);
             EXPECT_EQ(p.cheats[0].program.codes.size(), 2u);
         }},
        {"carriage returns before every line feed", with_crlf(kFullManifest), "",
         [](const mods::Package& p) {
             EXPECT_EQ(p.license, "MIT #1");
             EXPECT_EQ(p.cheats[0].codes[1], "32000002 00FF");
         }},
        {"a key given twice keeps the last", "name = \"First\"\n" + kMinimalManifest + "name = \"Speedy\"\n", "",
         [](const mods::Package& p) {
             EXPECT_EQ(p.name, "Demo");
             EXPECT_EQ(p.features[0].name, "Speedy");
         }},
        {"a quoted integer default keeps its text", with_option("type = \"integer\"\nmax = 10\ndefault = \"007\"\n"),
         "", [](const mods::Package& p) { EXPECT_EQ(p.options[0].default_value, "007"); }},
        {"an option without a default", with_option(""), "",
         [](const mods::Package& p) { EXPECT_EQ(p.options[0].default_value, "false"); }},
        {"a choice attaches to the last option, wherever that was",
         with_option("type = \"choice\"\ndefault = \"b\"\n") +
             "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[feature]]\nid = \"other\"\nname = \"Other\"\n"
             "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n",
         "", [](const mods::Package& p) { EXPECT_EQ(p.options[0].choices.size(), 2u); }},
        {"a description of two megabytes", kMinimalManifest + "description = \"" + std::string(2 << 20, 'd') + "\"\n",
         "", [](const mods::Package& p) { EXPECT_EQ(p.features[0].description.size(), size_t{2} << 20); }},
        {"ids and a version as long as the launcher holds",
         "format_version = 1\nid = \"" + std::string(95, 'p') + "\"\nversion = \"" + std::string(31, '1') +
             "\"\nname = \"N\"\n[[target]]\ngame_id = \"g\"\nrom_sha1 = \"" + kManifestSha1 +
             "\"\n[[feature]]\nid = \"" + std::string(95, 'f') + "\"\nname = \"F\"\n[[option]]\nfeature = \"" +
             std::string(95, 'f') + "\"\nid = \"" + std::string(95, 'o') +
             "\"\nlabel = \"L\"\ntype = \"choice\"\ndefault = \"" + std::string(127, 'c') +
             "\"\n[[option.choice]]\nvalue = \"" + std::string(127, 'c') + "\"\nlabel = \"C\"\n",
         "", [](const mods::Package& p) { EXPECT_EQ(p.options[0].choices[0].value.size(), 127u); }},
    });
}

TEST_F(ModManifest, RefusesBrokenLinesAndFieldsWithTheirLine) {
    expect_cases({
        {"a byte-order mark before a comment", "\xEF\xBB\xBF# Demo\n" + kMinimalManifest, "invalid manifest line 1"},
        {"a single-bracket table", kMinimalManifest + "\n\n[feature]\n", "invalid manifest line 13"},
        {"a NUL line", kManifestHead + std::string("\0\n", 2) + kTargetAndFeature, "invalid manifest line 5"},
        {"a line of megabytes", kMinimalManifest + std::string(3 << 20, 'x') + "\n", "invalid manifest line 11"},
        {"a package key after a header", kMinimalManifest + "version = \"2.0\"\n",
         "invalid or unsupported manifest field 'version' on line 11"},
        {"an unknown key", kManifestHead + "homepage = \"x\"\n" + kTargetAndFeature,
         "invalid or unsupported manifest field 'homepage' on line 5"},
        {"keys are case-sensitive", kManifestHead + "Author = \"x\"\n" + kTargetAndFeature,
         "invalid or unsupported manifest field 'Author' on line 5"},
        {"format_version 2", "format_version = 2\n" + kMinimalManifest,
         "invalid or unsupported manifest field 'format_version' on line 1"},
        {"another resolver", kManifestHead + "resolver = \"solver\"\n" + kTargetAndFeature,
         "invalid or unsupported manifest field 'resolver' on line 5"},
        {"an unquoted name", kManifestHead + "name = Demo\n" + kTargetAndFeature,
         "invalid or unsupported manifest field 'name' on line 5"},
        {"an unknown escape", kManifestHead + "name = \"\\q\"\n" + kTargetAndFeature,
         "invalid or unsupported manifest field 'name' on line 5"},
        {"a quoted boolean", kMinimalManifest + "default_enabled = \"true\"\n",
         "invalid or unsupported manifest field 'default_enabled' on line 11"},
        {"an option type of its own", with_option("type = \"float\"\n"),
         "invalid or unsupported manifest field 'type' on line 15"},
        {"a default that is no value", with_option("default = 1.5\n"),
         "invalid or unsupported manifest field 'default' on line 15"},
        {"a trailing comma", with_asset("size = 1\nextensions = [\"bin\",]\n"),
         "invalid or unsupported manifest field 'extensions' on line 18"},
        {"an asset of size 0", with_asset("size = 0\n"), "invalid or unsupported manifest field 'size' on line 17"},
        {"an unsupported section", kMinimalManifest + "[[ table ]]\n", "unsupported manifest section [[table]]"},
        {"a package section", "[[package]]\n" + kMinimalManifest, "unsupported manifest section [[package]]"},
        {"a choice before any option", kMinimalManifest + "[[option.choice]]\nvalue = \"a\"\n",
         "option.choice appears before option"},
    });
}

TEST_F(ModManifest, BindsPluginsOnlyToFeaturesDeclaredBefore) {
    const std::string later_feature = kManifestHead + "[[target]]\ngame_id = \"g\"\nrom_sha1 = \"" + kManifestSha1 +
                                      "\"\n"
                                      "[[plugin]]\nfeature = \"speed\"\nid = \"brindle.speed\"\n"
                                      "[[feature]]\nid = \"speed\"\nname = \"Speed\"\n";
    expect_cases({
        {"a feature declared later", later_feature, "plugin has an invalid feature or id"},
        {"an unknown feature at the end of the file", kMinimalManifest + "[[plugin]]\nfeature = \"fast\"\nid = \"p\"\n",
         "plugin has an invalid feature or id"},
        {"an invalid plug-in id", kMinimalManifest + "[[plugin]]\nfeature = \"speed\"\nid = \"Brindle\"\n[[feature]]\n",
         "plugin has an invalid feature or id"},
        {"a plug-in id alone", kMinimalManifest + "[[plugin]]\nid = \"p\"\n", "plugin has an invalid feature or id"},
        {"a binding fails before an unknown section", kMinimalManifest + "[[plugin]]\nid = \"p\"\n[[other]]\n",
         "plugin has an invalid feature or id"},
        {"an empty plug-in section", kMinimalManifest + "[[plugin]]\n", "",
         [](const mods::Package& p) { EXPECT_TRUE(p.features[0].plugins.empty()); }},
    });
}

TEST_F(ModManifest, ChecksTheWholePackageInOrder) {
    const std::string no_format = kMinimalManifest.substr(kMinimalManifest.find('\n') + 1);
    const auto head_with = [](const std::string& id, const std::string& version) {
        return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"N\"\n" +
               kTargetAndFeature;
    };
    const std::string target_only =
        kManifestHead + "[[target]]\ngame_id = \"g\"\nrom_sha1 = \"" + kManifestSha1 + "\"\n";
    const std::string two_features = kMinimalManifest + "[[feature]]\nid = \"speed\"\nname = \"Again\"\n";
    std::string upper_sha1 = kMinimalManifest;
    upper_sha1.replace(upper_sha1.find("abcdef"), 1, "A");
    expect_cases({
        // The package.
        {"no format_version", no_format, "manifest is missing required package fields"},
        {"no feature", target_only, "manifest is missing required package fields"},
        {"an id the launcher cannot hold", head_with(std::string(96, 'p'), "1"),
         "manifest is missing required package fields"},
        {"a version the launcher cannot hold", head_with("p", std::string(32, '1')),
         "manifest is missing required package fields"},
        {"a NUL in the id", head_with(std::string("p\0q", 3), "1"), "manifest is missing required package fields"},
        // Targets.
        {"an upper-case ROM digest", upper_sha1, "manifest has an invalid target"},
        {"a target without a game",
         kManifestHead + "[[target]]\nrom_sha1 = \"" + kManifestSha1 + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest has an invalid target"},
        // Features.
        {"a feature id twice", two_features, "manifest has an invalid or duplicate feature"},
        {"a feature id the launcher cannot hold",
         kMinimalManifest + "[[feature]]\nid = \"" + std::string(96, 'f') + "\"\nname = \"F\"\n",
         "manifest has an invalid or duplicate feature"},
        {"a feature without a name", kMinimalManifest + "[[feature]]\nid = \"f\"\n",
         "manifest has an invalid or duplicate feature"},
        // Options.
        {"an option of no feature", kMinimalManifest + "[[option]]\nfeature = \"fast\"\nid = \"o\"\nlabel = \"O\"\n",
         "manifest has an invalid option"},
        {"an option id the launcher cannot hold",
         kMinimalManifest + "[[option]]\nfeature = \"speed\"\nid = \"" + std::string(96, 'o') + "\"\nlabel = \"O\"\n",
         "manifest has an invalid option"},
        {"an option id twice in one feature", with_option("") + with_option("").substr(kMinimalManifest.size()),
         "manifest has an invalid option"},
        {"an option without a label", kMinimalManifest + "[[option]]\nfeature = \"speed\"\nid = \"o\"\n",
         "manifest has an invalid option"},
        {"a boolean default that is no boolean", with_option("default = \"yes\"\n"), "Level must be true or false"},
        {"an integer default off its grid", with_option("type = \"integer\"\nmax = 9\nstep = 2\ndefault = 3\n"),
         "Level is outside its allowed range"},
        {"a quoted integer default out of range", with_option("type = \"integer\"\ndefault = \"2\"\n"),
         "Level is outside its allowed range"},
        {"a choice option without choices", with_option("type = \"choice\"\ndefault = \"a\"\n"),
         "Level has an unknown choice"},
        {"a choice without a label",
         with_option("type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n"),
         "choice option has no valid choices"},
        {"a choice value the launcher cannot hold",
         with_option("type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
                     "[[option.choice]]\nvalue = \"" +
                     std::string(128, 'c') + "\"\nlabel = \"C\"\n"),
         "choice option has no valid choices"},
        // Required assets.
        {"an empty extension list", with_asset("size = 1\nextensions = []\n"),
         "manifest has an invalid or duplicate required asset"},
        {"an asset without a size", with_asset("extensions = [\"bin\"]\n"),
         "manifest has an invalid or duplicate required asset"},
        {"a dotted extension", with_asset("size = 1\nextensions = [\"tar.gz\"]\n"),
         "manifest has an invalid or duplicate required asset"},
        {"an extension of 17 letters", with_asset("size = 1\nextensions = [\"" + std::string(17, 'e') + "\"]\n"),
         "manifest has an invalid or duplicate required asset"},
        {"an asset id twice",
         with_asset("size = 1\nextensions = [\"bin\"]\n") +
             with_asset("size = 1\nextensions = [\"bin\"]\n").substr(kMinimalManifest.size()),
         "manifest has an invalid or duplicate required asset"},
        // Cheats.
        {"a cheat in another format", with_cheat("", "format = \"gameshark\"\ncodes = [\"82000000 1234\"]\n"),
         "cheat has an unknown feature or unsupported format"},
        {"a cheat on a feature that is on by default",
         with_cheat("default_enabled = true\n", "format = \"codebreaker\"\ncodes = [\"82000000 1234\"]\n"),
         "cheat feature 'speed' must have default_enabled = false"},
        {"a cheat whose codes do not parse", with_cheat("", "format = \"codebreaker\"\ncodes = [\"82000001 1234\"]\n"),
         "cheat feature 'speed': CodeBreaker line 1: address is outside EWRAM/IWRAM or misaligned"},
        {"a cheat without codes", with_cheat("", "format = \"codebreaker\"\n"),
         "cheat feature 'speed': CodeBreaker line 1: no codes"},
    });
}

TEST_F(ModManifest, ReportsWhatCannotBeOpened) {
    mods::Package package;
    std::string error;
    EXPECT_FALSE(mods::read_manifest(dir_.file("missing.toml"), &package, &error));
    EXPECT_EQ(error, "cannot open manifest: " + dir_.file("missing.toml"));
    EXPECT_FALSE(mods::read_manifest(dir_.path(), &package, &error));
    EXPECT_EQ(error, "cannot open manifest: " + dir_.path());
    // A pipe with no writer is refused at once.
    const std::string pipe = dir_.file("pipe.toml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(mods::read_manifest(pipe, &package, &error));
    EXPECT_EQ(error, "cannot open manifest: " + pipe);
    // Nowhere to put the error is fine.
    EXPECT_FALSE(read("name\n", &package, nullptr));
    EXPECT_TRUE(read(kMinimalManifest, &package, nullptr));
}

// Every text a failed read may give, as a prefix, or as the end of an
// option's label and reason.
bool is_reader_text(const std::string& error) {
    const char* prefixes[] = {
        "invalid manifest line ",
        "invalid or unsupported manifest field '",
        "unsupported manifest section [[",
        "option.choice appears before option",
        "plugin has an invalid feature or id",
        "manifest is missing required package fields",
        "manifest has an invalid target",
        "manifest has an invalid or duplicate feature",
        "manifest has an invalid option",
        "choice option has no valid choices",
        "manifest has an invalid or duplicate required asset",
        "cheat has an unknown feature or unsupported format",
        "cheat feature '",
    };
    for (const char* prefix : prefixes) {
        if (error.starts_with(prefix)) return true;
    }
    for (const char* reason : {" must be true or false", " has an unknown choice", " is outside its allowed range"}) {
        if (error.ends_with(reason)) return true;
    }
    return false;
}

TEST_F(ModManifest, DamagedFilesFailWithOneTextAndKeepNothing) {
    const auto expect_clean = [&](const std::string& text, const std::string& what) {
        mods::Package package;
        std::string error;
        if (read(text, &package, &error)) {
            EXPECT_TRUE(error.empty()) << what;
            EXPECT_FALSE(package.features.empty()) << what;
            return true;
        }
        EXPECT_TRUE(is_reader_text(error)) << what << ": " << error;
        EXPECT_EQ(package.name, "untouched") << what;
        return false;
    };

    // Cut at every byte: a cut that ends a section early can still leave a
    // manifest that reads, but never a half-read one.
    for (size_t size = 0; size < kFullManifest.size(); ++size) {
        expect_clean(kFullManifest.substr(0, size), "cut to " + std::to_string(size));
    }

    // Random bytes changed, inserted and removed, and files of noise.
    std::mt19937 rng(1303);
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 400; ++round) {
        std::string text = kFullManifest;
        for (size_t change = 1 + pick(6); change > 0; --change) {
            const size_t at = pick(text.size());
            switch (pick(3)) {
                case 0: text[at] = static_cast<char>(pick(256)); break;
                case 1: text.insert(at, 1, "\"=#[],\\\n\0 "[pick(10)]); break;
                default: text.erase(at, 1 + pick(8)); break;
            }
        }
        expect_clean(text, "damaged round " + std::to_string(round));
    }
    for (int round = 0; round < 20; ++round) {
        std::string noise(1 + pick(4096), '\0');
        for (char& c : noise) c = static_cast<char>(pick(256));
        EXPECT_FALSE(expect_clean(noise, "noise round " + std::to_string(round)));
    }
}

}  // namespace
