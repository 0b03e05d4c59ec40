// Selection resolution and validation over catalogs built in the test: which
// version is in use, which features are on, and the findings of targets,
// trusted plug-ins and required assets.
#include "src/runtime/mods/mod_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "src/runtime/mods/mod_plugins.h"
#include "tests/support/test_support.h"

namespace {

namespace mods = korvane::mods;

// Builds small package catalogs in memory, runs the mod selection and validation calls on them,
// and compares the results as plain strings. The helpers build from the inside out: features go
// into a package, packages into a runtime whose game id and ROM digest match the packages' default
// target. Validation writes into the runtime it is given, filling in selections, so the table
// tests build a new runtime for each row. Activation plug-ins must be registered before validation
// can resolve them. The asset test adds real files in a temporary folder, and the last test checks
// the texts and pointers of a file picker spec.
const std::string kSelGame = "brindle";
// Forty lowercase hex digits, the length of a SHA-1 digest. The letters matter: a row below
// changes only their case and expects a mismatch.
const std::string kSelRom = "0123456789abcdef0123456789abcdef01234567";

// The two functions stay separate because the tests tell the resolved plug-ins apart by function
// address.
void sel_plugin_a() {}
void sel_plugin_b() {}

// Plug-ins "sel.a" and "sel.b" are compiled in; "sel.missing" is not.
void register_sel_plugins() {
    gba_mod_register_activation_plugin("sel.a", sel_plugin_a);
    gba_mod_register_activation_plugin("sel.b", sel_plugin_b);
}

// The id doubles as the name, and `on` is only the default: a selection entry whose flag is set
// overrides it.
mods::Feature sel_feature(const std::string& id, bool on, std::vector<std::string> plugins = {}) {
    mods::Feature f;
    f.id = id;
    f.name = id;
    f.default_enabled = on;
    f.plugins = std::move(plugins);
    return f;
}

// Gives the package exactly one target. The defaults equal the values that sel_runtime puts in the
// runtime, so a package matches unless a test passes another game or ROM.
mods::Package sel_package(const std::string& id, const std::string& version, std::vector<mods::Feature> features,
                          const std::string& game = kSelGame, const std::string& rom = kSelRom) {
    mods::Package p;
    p.format_version = 1;
    p.id = id;
    p.version = version;
    p.name = id;
    p.targets.push_back({game, rom});
    p.features = std::move(features);
    return p;
}

mods::Runtime sel_runtime(const std::vector<mods::Package>& packages) {
    mods::Runtime r;
    r.game_id = kSelGame;
    r.rom_sha1 = kSelRom;
    // Keyed by id and then version, so several versions of one package sit side by side, while a
    // second package with the same id and version would replace the first. No selection is made
    // here.
    for (const mods::Package& p : packages) r.packages[p.id][p.version] = p;
    return r;
}

// A finding as "package/feature related-package/related-feature subject".
std::vector<std::string> sel_findings(const mods::Validation& v) {
    std::vector<std::string> out;
    for (const mods::Diagnostic& d : v.diagnostics) {
        // Empty fields leave their separators in place. A target finding on feature on1 of package
        // p has no related side and reads "p/on1 / target:brindle"; a collision fills both sides,
        // as in "q/f2 p/f1 plugin:sel.b".
        out.push_back(d.package_id + "/" + d.feature_id + " " + d.related_package_id + "/" + d.related_feature_id +
                      " " + d.subject);
    }
    return out;
}

// Keeps the order of the resolved list, so comparing the result checks the order of the plug-ins
// as well as who owns them.
std::vector<std::string> sel_claims(const mods::Validation& v) {
    std::vector<std::string> out;
    for (const mods::ResolvedPlugin& p : v.plugins) out.push_back(p.plugin_id + "=" + p.package_id + "/" + p.feature_id);
    return out;
}

TEST(ModSelection, VersionInUseSortsAsTextAndFillsAnEmptyChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> installed;
        const char* chosen;  // null: no selection entry
        std::string in_use;
    };
    // Text order decides the first row: "1.9.0" and "1.10.0" first differ at the third character,
    // where '9' sorts after '1', so 1.9.0 counts as last.
    const Case cases[] = {
        {"nothing chosen: last by text", {"1.9.0", "1.10.0"}, nullptr, "1.9.0"},
        {"a chosen version that is installed", {"1.0", "2.0"}, "1.0", "1.0"},
        {"a chosen version not installed", {"1.0", "2.0"}, "3.0", "2.0"},
        {"an empty choice", {"1.0", "2.0"}, "", "2.0"},
    };
    for (const Case& c : cases) {
        std::vector<mods::Package> packages;
        for (const std::string& v : c.installed) packages.push_back(sel_package("pkg", v, {sel_feature("f", false)}));
        mods::Runtime r = sel_runtime(packages);
        // Indexing creates the entry, so it must be skipped for null. The empty string does create
        // one, which keeps "no entry" and "an entry with no version" as separate cases.
        if (c.chosen != nullptr) r.selections["pkg"].version = c.chosen;
        const mods::Package* in_use = mods::selected_package(r, "pkg");
        ASSERT_NE(in_use, nullptr) << c.name;
        EXPECT_EQ(in_use->version, c.in_use) << c.name;
        EXPECT_EQ(mods::selected_package(r, "other"), nullptr) << c.name;

        // Validation gives an empty version the one in use; a chosen one that
        // is not installed stays as the user left it.
        mods::validate(r);
        // The null test comes first because building a std::string from a null pointer is
        // undefined. For the choice "3.0" this gives "3.0", although 2.0 is the version in use.
        const std::string kept = c.chosen == nullptr || std::string(c.chosen).empty() ? c.in_use : c.chosen;
        EXPECT_EQ(r.selections["pkg"].version, kept) << c.name;
        // Validation also adds an entry for each feature here, even one that is off by default and
        // was never selected.
        EXPECT_EQ(r.selections["pkg"].features.count("f"), 1u) << c.name;
    }
}

TEST(ModSelection, FindingsOfTargetsAndPlugins) {
    // Has to run before the first validation; otherwise sel.a and sel.b would be reported just
    // like sel.missing.
    register_sel_plugins();
    struct Case {
        const char* name;
        std::vector<mods::Package> packages;
        std::vector<std::string> findings;
        std::vector<std::string> claims;
    };
    // In a collision the first claimant visited keeps the plug-in, and each later one adds two
    // findings, its own and the mirrored one. Three claimants thus give four findings: f2 with f1,
    // f1 with f2, f3 with f1, f1 with f3. The pair f2 and f3 is not reported.
    const Case cases[] = {
        {"no packages", {}, {}, {}},
        {"another game id: one target finding per enabled feature, nothing claimed",
         {sel_package("p", "1", {sel_feature("on1", true, {"sel.a"}), sel_feature("off", false, {"sel.b"}),
                                 sel_feature("on2", true)},
                      "other-game")},
         {"p/on1 / target:brindle", "p/on2 / target:brindle"},
         {}},
        {"the right game id with another ROM",
         {sel_package("p", "1", {sel_feature("on", true, {"sel.a"})}, kSelGame,
                      "ffffffffffffffffffffffffffffffffffffffff")},
         {"p/on / target:brindle"},
         {}},
        {"a ROM digest differing only in case", {sel_package("p", "1", {sel_feature("on", true)}, kSelGame,
                                                               "0123456789ABCDEF0123456789abcdef01234567")},
         {"p/on / target:brindle"},
         {}},
        {"a disabled feature draws nothing",
         {sel_package("p", "1", {sel_feature("off", false, {"sel.missing"})}, "other-game")},
         {},
         {}},
        {"a missing first plug-in, the second still claimed",
         {sel_package("p", "1", {sel_feature("f", true, {"sel.missing", "sel.a"})})},
         {"p/f / plugin:sel.missing"},
         {"sel.a=p/f"}},
        {"two claimants, mirrored",
         {sel_package("p", "1", {sel_feature("f1", true, {"sel.b"})}),
          sel_package("q", "1", {sel_feature("f2", true, {"sel.b"})})},
         {"q/f2 p/f1 plugin:sel.b", "p/f1 q/f2 plugin:sel.b"},
         {"sel.b=p/f1"}},
        {"three claimants, each paired with the first",
         {sel_package("p", "1", {sel_feature("f1", true, {"sel.a"}), sel_feature("f2", true, {"sel.a"})}),
          sel_package("q", "1", {sel_feature("f3", true, {"sel.a"})})},
         {"p/f2 p/f1 plugin:sel.a", "p/f1 p/f2 plugin:sel.a", "q/f3 p/f1 plugin:sel.a", "p/f1 q/f3 plugin:sel.a"},
         {"sel.a=p/f1"}},
        {"one feature naming a plug-in twice collides with itself",
         {sel_package("p", "1", {sel_feature("f", true, {"sel.a", "sel.a"})})},
         {"p/f p/f plugin:sel.a", "p/f p/f plugin:sel.a"},
         {"sel.a=p/f"}},
        {"plug-ins ordered by id, not by visit",
         {sel_package("p", "1", {sel_feature("f1", true, {"sel.b"})}),
          sel_package("q", "1", {sel_feature("f2", true, {"sel.a"})})},
         {},
         {"sel.a=q/f2", "sel.b=p/f1"}},
    };
    for (const Case& c : cases) {
        mods::Runtime r = sel_runtime(c.packages);
        const mods::Validation v = mods::validate(r);
        // The claims play no part in ok: a collision still lists the first claimant as resolved
        // while the validation as a whole fails.
        EXPECT_EQ(v.ok, c.findings.empty()) << c.name;
        EXPECT_EQ(sel_findings(v), c.findings) << c.name;
        EXPECT_EQ(sel_claims(v), c.claims) << c.name;
        for (const mods::ResolvedPlugin& p : v.plugins) {
            // Only two ids are told apart here: anything other than sel.a is compared with
            // sel_plugin_b, which relies on the claims check above to catch a wrong id.
            EXPECT_EQ(p.activate, p.plugin_id == "sel.a" ? &sel_plugin_a : &sel_plugin_b) << c.name;
        }
    }

    // An explicit flag overrides the default either way.
    mods::Runtime r = sel_runtime({sel_package("p", "1", {sel_feature("on", true), sel_feature("off", false)},
                                               "other-game")});
    // The fields are the enabled flag, whether that flag was set by choice, and the values. Both
    // defaults are turned round, and since the package is foreign, the one feature that ends up
    // enabled shows itself by its target finding.
    r.selections["p"].features["on"] = {false, true, {}};
    r.selections["p"].features["off"] = {true, true, {}};
    EXPECT_EQ(sel_findings(mods::validate(r)), std::vector<std::string>{"p/off / target:brindle"});
    // Copies the finding, since the validation it comes from is a temporary that ends with this
    // statement. at() throws on an empty list instead of reading past it.
    const mods::Diagnostic d = mods::validate(r).diagnostics.at(0);
    EXPECT_EQ(d.message, "This feature does not support the selected stock ROM.");
}

TEST(ModSelection, RequiredAssets) {
    const kvtest::TempDir dir;
    // The zero byte in the middle means the file has to be written and hashed by length, not as a
    // C string.
    const std::vector<u8> bytes = {'m', 'u', 's', 'i', 'c', 0, 1, 2};
    const std::string good = dir.file("music.bin");
    const std::string other = dir.file("other.bin");
    kvtest::write_bytes(good, bytes);
    // Same eight bytes but for the last one, so the size check cannot tell the files apart and
    // only the digest can.
    kvtest::write_bytes(other, {'m', 'u', 's', 'i', 'c', 0, 1, 3});

    mods::RequiredAsset asset;
    asset.feature = "f";
    asset.id = "music";
    asset.name = "Music pack";
    asset.sha1 = gba::sha1(bytes.data(), bytes.size()).hex();
    asset.size = static_cast<i64>(bytes.size());
    asset.extensions = {"gba", "bin"};
    asset.purpose = "Plays the music.";

    struct Case {
        const char* name;
        bool matching_target;
        bool enabled;
        const char* path;  // null: no entry
        std::string message_start;  // empty: no finding
    };
    // Only this beginning is compared; the reason after the colon is left open.
    const std::string unavailable = "Required asset 'Music pack' is unavailable or invalid: ";
    const Case cases[] = {
        {"not chosen", true, true, nullptr, "Required asset 'Music pack' has not been selected. Plays the music."},
        {"an empty path counts as not chosen", true, true, "", "Required asset 'Music pack' has not been selected. "},
        {"the right file", true, true, good.c_str(), ""},
        {"another file of the same size", true, true, other.c_str(), unavailable},
        {"a missing file", true, true, "/nonexistent/music.bin", unavailable},
        {"a folder", true, true, dir.path().c_str(), unavailable},
        {"a disabled feature is not checked", true, false, nullptr, ""},
    };
    for (const Case& c : cases) {
        mods::Package p = sel_package("p", "1", {sel_feature("f", c.enabled)});
        // The asset is tied to feature f by its feature id, so switching f off also switches off
        // the check.
        p.assets = {asset};
        mods::Runtime r = sel_runtime({p});
        if (c.path != nullptr) r.selections["p"].assets["music"] = c.path;
        const mods::Validation v = mods::validate(r);
        if (c.message_start.empty()) {
            EXPECT_TRUE(v.ok) << c.name << ": " << (v.diagnostics.empty() ? "" : v.diagnostics[0].message);
            continue;
        }
        // Must stop the test here, since the lines below index the first finding.
        ASSERT_EQ(v.diagnostics.size(), 1u) << c.name;
        EXPECT_EQ(v.diagnostics[0].subject, "asset:music") << c.name;
        EXPECT_EQ(v.diagnostics[0].feature_id, "f") << c.name;
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // "starts with" test.
        EXPECT_EQ(v.diagnostics[0].message.rfind(c.message_start, 0), 0u) << c.name << ": " << v.diagnostics[0].message;
    }

    // A package that does not match its target draws its target finding, and
    // its assets are not looked at.
    mods::Package foreign = sel_package("p", "1", {sel_feature("f", true)}, "other-game");
    // No path is selected for this asset, so if assets were checked here a second finding, for
    // asset:music, would appear.
    foreign.assets = {asset};
    mods::Runtime r = sel_runtime({foreign});
    EXPECT_EQ(sel_findings(mods::validate(r)), std::vector<std::string>{"p/f / target:brindle"});
}

TEST(ModSelection, RequiredAssetSpecTexts) {
    mods::RequiredAsset asset;
    asset.name = "Stock ROM";
    asset.sha1 = kSelRom;
    asset.size = 4096;
    asset.extensions = {"gba", "bin"};
    const mods::RequiredAssetPickerSpec made = mods::required_asset_spec(asset);
    // Each extension appears in lower and upper case, in the order given, joined by semicolons.
    const std::string patterns = "*.gba;*.GBA;*.bin;*.BIN";
    // The zero bytes are added as counted strings because a literal would end at the first one.
    // Label and patterns each end in a zero, and the string's own terminator supplies the closing
    // second zero that Windows file dialog filters need.
    EXPECT_EQ(made.filter, "Stock ROM (" + patterns + ")" + std::string(1, '\0') + patterns + std::string(1, '\0'));
    EXPECT_EQ(made.title, "Select Stock ROM");

    // A copy points at its own texts, which outlive the original.
    const auto* copy = new mods::RequiredAssetPickerSpec(made);
    mods::RequiredAssetPickerSpec assigned;
    assigned = *copy;
    // Deleted before the checks, so a pointer still aimed at the copy's strings would no longer
    // match those of the assigned object.
    delete copy;
    // The cast gives both list elements the same type: made is const and assigned is not, and the
    // loop's list cannot mix the two pointer types.
    for (const mods::RequiredAssetPickerSpec* s : {&made, static_cast<const mods::RequiredAssetPickerSpec*>(&assigned)}) {
        EXPECT_EQ(s->spec.name, s->name.c_str());
        EXPECT_EQ(s->spec.title, s->title.c_str());
        // Reads one byte beyond the filter's size to take in the terminator, hence two zeros at
        // the end of the expected text.
        EXPECT_EQ(std::string(s->spec.filter, s->filter.size() + 1),
                  "Stock ROM (" + patterns + ")" + std::string(1, '\0') + patterns + std::string(2, '\0'));
        EXPECT_EQ(s->spec.expected_sha1, asset.sha1.c_str());
        EXPECT_EQ(s->spec.expected_size, 4096u);
        EXPECT_EQ(s->spec.expected_crc32, 0u);
        EXPECT_TRUE(s->spec.strict);
        EXPECT_FALSE(s->spec.use_cache);
    }

    asset.extensions.clear();
    // The length is passed because the text holds zeros: "Stock ROM ()" is 12 characters, and the
    // two zeros around the empty pattern list make 14.
    EXPECT_EQ(mods::required_asset_spec(asset).filter, std::string("Stock ROM ()\0\0", 14));
}

}  // namespace
