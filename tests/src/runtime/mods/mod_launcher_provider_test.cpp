// The launcher's mod provider over catalogs installed in a scratch mods
// folder, driven only through the table the launcher gets: the package,
// feature, version, option and diagnostic lists and how their records are
// filled, the changing calls and what they refuse, catalog diagnostics of
// skipped packages, and bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "src/runtime/mods/mod_archive.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_provider.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/mods/mod_state_file.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace mods = korvane::mods;

const std::string kLpGame = "brindle";
const std::string kLpRom = "0123456789abcdef0123456789abcdef01234567";
const std::string kLpOtherRom = "fedcba9876543210fedcba9876543210fedcba98";

const RecompLauncherCModProvider& lp() { return *korvane::mod_runtime_launcher_provider(); }

struct LpScratch {
    kvtest::TempDir dir;
    fs::path mods() const { return fs::path(dir.path()) / "mods"; }
    fs::path state_file() const { return mods() / "state.toml"; }

    // Package `id` at `version` with `body` after its header and target.
    void install(const std::string& id, const std::string& version, const std::string& body,
                 const std::string& rom = kLpRom, const std::string& name = "", const std::string& header = "") const {
        const fs::path folder = mods() / "packages" / id / version;
        fs::create_directories(folder);
        kvtest::write_text((folder / "manifest.toml").string(),
                           "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" +
                               (name.empty() ? id : name) + "\"\nauthor = \"Ann\"\nlicense = \"MIT\"\n" + header +
                               "[[target]]\ngame_id = \"" + kLpGame + "\"\nrom_sha1 = \"" + rom + "\"\n" + body);
    }
    void open() const {
        std::string error;
        ASSERT_TRUE(korvane::mod_runtime_initialize(mods().string(), kLpGame, kLpRom, &error)) << error;
    }
    ~LpScratch() { mods::state() = mods::Runtime{}; }
};

std::string lp_feature(const std::string& id, const std::string& extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " name\"\n" + extra;
}

std::string lp_int_option(const std::string& feature, const std::string& id) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 2\ndefault = 4\n";
}

std::string lp_choice_option(const std::string& feature, const std::string& id) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
           "default = \"slow\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n"
           "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n";
}

RecompLauncherCModPackage lp_package(int index) {
    RecompLauncherCModPackage p;
    std::memset(&p, 0xA5, sizeof p);
    EXPECT_EQ(lp().package_get(nullptr, index, &p), 1) << index;
    return p;
}

RecompLauncherCModFeature lp_feature_record(int index) {
    RecompLauncherCModFeature f;
    std::memset(&f, 0xA5, sizeof f);
    EXPECT_EQ(lp().feature_get(nullptr, index, &f), 1) << index;
    return f;
}

RecompLauncherCModVersion lp_version(const char* package, int index) {
    RecompLauncherCModVersion v;
    std::memset(&v, 0xA5, sizeof v);
    EXPECT_EQ(lp().version_get(nullptr, package, index, &v), 1) << package << " " << index;
    return v;
}

// A text cell as a zero-filled record holds it: terminated, nothing after.
template <size_t N>
std::string lp_cell(const char (&cell)[N]) {
    const void* end = std::memchr(cell, '\0', N);
    if (end == nullptr) {
        ADD_FAILURE() << "unterminated cell";
        return std::string(cell, N);
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - cell);
    for (size_t i = length; i < N; ++i) {
        if (cell[i] != '\0') {
            ADD_FAILURE() << "byte " << i << " after the text is not zero";
            break;
        }
    }
    return std::string(cell, length);
}

template <typename Record>
bool lp_all_zero(const Record& record) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(LauncherModProvider, TheTableIsTheInstancesOwn) {
    const RecompLauncherCModProvider& p = lp();
    EXPECT_EQ(&p, korvane::mod_runtime_launcher_provider());
    EXPECT_EQ(p.user_data, nullptr);
    EXPECT_EQ(p.install, &mods::provider_install);
    EXPECT_EQ(p.remove, &mods::provider_remove);
    EXPECT_EQ(p.commit, &korvane::provider_commit);
    EXPECT_STREQ(p.archive_extension, ".gbamod");
    EXPECT_STREQ(p.archive_description, "GBA mod package");
    // Only the skipped packages' diagnostics among the optional members: no
    // lobby plan, no resources, nothing concealed, the commit at Play.
    EXPECT_NE(p.catalog_diagnostic_count, nullptr);
    EXPECT_NE(p.catalog_diagnostic_get, nullptr);
    EXPECT_EQ(p.lobby_apply, nullptr);
    EXPECT_EQ(p.resource_count, nullptr);
    EXPECT_EQ(p.resource_get, nullptr);
    EXPECT_EQ(p.resource_set_path, nullptr);
    EXPECT_EQ(p.hide_concealed_features, 0);
    EXPECT_EQ(p.background_commit, 0);
    EXPECT_EQ(p.prepare, nullptr);
    EXPECT_EQ(p.content_revision, nullptr);
    EXPECT_EQ(p.set_quick_mod, nullptr);
    EXPECT_EQ(p.commit_with_progress, nullptr);
    EXPECT_EQ(p.import_resource, nullptr);
}

TEST(LauncherModProvider, AnEmptyCatalogListsNothing) {
    const LpScratch s;
    s.open();
    const RecompLauncherCModProvider& p = lp();
    EXPECT_EQ(p.package_count(nullptr), 0);
    EXPECT_EQ(p.feature_count(nullptr), 0);
    EXPECT_EQ(p.catalog_diagnostic_count(nullptr), 0);
    EXPECT_EQ(p.version_count(nullptr, "any"), 0);
    RecompLauncherCModPackage package;
    RecompLauncherCModFeature feature;
    RecompLauncherCModVersion version;
    RecompLauncherCModOption option;
    RecompLauncherCModChoice choice;
    RecompLauncherCModDiagnostic diagnostic;
    for (const int index : {0, 1}) {
        EXPECT_EQ(p.package_get(nullptr, index, &package), 0);
        EXPECT_EQ(p.feature_get(nullptr, index, &feature), 0);
        EXPECT_EQ(p.version_get(nullptr, "any", index, &version), 0);
        EXPECT_EQ(p.feature_option_get(nullptr, "any", "f", index, &option), 0);
        EXPECT_EQ(p.feature_choice_get(nullptr, "any", "f", "o", index, &choice), 0);
        EXPECT_EQ(p.diagnostic_get(nullptr, "any", "f", index, &diagnostic), 0);
        EXPECT_EQ(p.catalog_diagnostic_get(nullptr, index, &diagnostic), 0);
    }
}

TEST(LauncherModProvider, VersionsSortAsTextAndTheLastIsInUse) {
    const LpScratch s;
    s.install("demo", "1.9.0", lp_feature("speed"));
    s.install("demo", "1.10.0", lp_feature("speed"));
    s.open();
    const RecompLauncherCModProvider& p = lp();
    ASSERT_EQ(p.package_count(nullptr), 1);
    const RecompLauncherCModPackage package = lp_package(0);
    EXPECT_EQ(lp_cell(package.id), "demo");
    EXPECT_EQ(lp_cell(package.version), "1.9.0");
    ASSERT_EQ(p.version_count(nullptr, "demo"), 2);
    struct Row {
        const char* version;
        int selected;
        int removable;
    };
    const Row rows[] = {{"1.10.0", 0, 1}, {"1.9.0", 1, 1}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RecompLauncherCModVersion v = lp_version("demo", i);
        EXPECT_EQ(lp_cell(v.version), rows[i].version);
        EXPECT_EQ(v.selected, rows[i].selected);
        EXPECT_EQ(v.removable, rows[i].removable);
    }
    EXPECT_EQ(p.version_count(nullptr, "dem"), 0);

    // A selection changes the version in use at once, and the disk only at a
    // commit.
    EXPECT_EQ(p.select(nullptr, "demo", "1.10.0"), 1);
    EXPECT_EQ(lp_cell(lp_package(0).version), "1.10.0");
    EXPECT_EQ(lp_cell(lp_feature_record(0).package_version), "1.10.0");
    EXPECT_EQ(lp_version("demo", 0).selected, 1);
    EXPECT_FALSE(fs::exists(s.state_file()));
    EXPECT_EQ(p.commit(nullptr, nullptr), 1) << p.error(nullptr);
    EXPECT_NE(kvtest::read_text(s.state_file().string()).find("version = \"1.10.0\""), std::string::npos);

    mods::state().last_error = "before";
    EXPECT_EQ(p.select(nullptr, "demo", "2.0"), 0);
    EXPECT_STREQ(p.error(nullptr), "Unknown package version.");
    EXPECT_EQ(p.select(nullptr, "other", "1.9.0"), 0);
    EXPECT_EQ(lp_cell(lp_package(0).version), "1.10.0");
}

TEST(LauncherModProvider, TheVersionInUseIsRemovableOnlyWithEveryFeatureOff) {
    const LpScratch s;
    s.install("demo", "1.0", lp_feature("speed") + lp_feature("money", "default_enabled = true\n"));
    s.install("demo", "0.9", lp_feature("speed"));
    s.open();
    const RecompLauncherCModProvider& p = lp();
    // money is on by default.
    EXPECT_EQ(lp_version("demo", 1).removable, 0);
    EXPECT_EQ(lp_version("demo", 0).removable, 1);
    EXPECT_EQ(lp_package(0).removable, 1);
    EXPECT_EQ(p.feature_enable(nullptr, "demo", "money", 0), 1);
    EXPECT_EQ(lp_version("demo", 1).removable, 1);
    EXPECT_EQ(p.feature_enable(nullptr, "demo", "speed", 1), 1);
    EXPECT_EQ(lp_version("demo", 1).removable, 0);
    EXPECT_EQ(p.enable(nullptr, "demo", 0), 1);
    EXPECT_EQ(lp_version("demo", 1).removable, 1);
    EXPECT_EQ(lp_package(0).enabled, 0);
    EXPECT_EQ(p.enable(nullptr, "demo", 1), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(lp_feature_record(i).enabled, 1) << i;
    EXPECT_EQ(lp_version("demo", 1).removable, 0);
    // The table's remove follows the same rule.
    EXPECT_EQ(p.remove(nullptr, "demo", "1.0"), 0);
    EXPECT_STREQ(p.error(nullptr), "Disable this package's features before removing it.");
    EXPECT_EQ(p.remove(nullptr, "demo", "0.9"), 1) << p.error(nullptr);
    EXPECT_EQ(p.version_count(nullptr, "demo"), 1);
}

TEST(LauncherModProvider, RecordsDescribeTheSelectionAsItIsNow) {
    const LpScratch s;
    s.install("alpha", "1.0",
              lp_feature("speed", "description = \"Runs\"\ngroup = \"Movement\"\n") + lp_feature("money") +
                  lp_int_option("speed", "factor") + lp_choice_option("speed", "mode") +
                  lp_int_option("money", "amount"));
    s.install("beta", "2.0", lp_feature("wide"), kLpOtherRom, "Beta pack");
    s.open();
    const RecompLauncherCModProvider& p = lp();
    ASSERT_EQ(p.package_count(nullptr), 2);
    ASSERT_EQ(p.feature_count(nullptr), 3);

    RecompLauncherCModPackage alpha = lp_package(0);
    EXPECT_EQ(lp_cell(alpha.name), "alpha");
    EXPECT_EQ(lp_cell(alpha.author), "Ann");
    EXPECT_EQ(lp_cell(alpha.license), "MIT");
    EXPECT_EQ(lp_cell(alpha.source_label), "");
    EXPECT_EQ(lp_cell(alpha.source_url), "");
    EXPECT_EQ(alpha.author_link_count, 0);
    EXPECT_TRUE(lp_all_zero(alpha.author_links));
    EXPECT_EQ(alpha.option_count, 3);

    RecompLauncherCModFeature speed = lp_feature_record(0);
    EXPECT_EQ(lp_cell(speed.id), "speed");
    EXPECT_EQ(lp_cell(speed.name), "speed name");
    EXPECT_EQ(lp_cell(speed.package_id), "alpha");
    EXPECT_EQ(lp_cell(speed.package_name), "alpha");
    EXPECT_EQ(lp_cell(speed.package_author), "Ann");
    EXPECT_EQ(lp_cell(speed.description), "Runs");
    EXPECT_EQ(lp_cell(speed.group), "Movement");
    EXPECT_EQ(lp_cell(lp_feature_record(1).group), "General");
    EXPECT_EQ(speed.option_count, 2);
    EXPECT_EQ(lp_feature_record(1).option_count, 1);
    EXPECT_EQ(speed.camera_controls | speed.concealed | speed.stage | speed.quick_mod | speed.forces_vsync_off, 0);

    // A feature of a package for another ROM is listed; enabled, it needs
    // attention (the target finding) and so does its package.
    struct Step {
        const char* what;
        int beta_wide;  // -1: leave as is
        int alpha_speed;
        const char* alpha_status;
        const char* speed_status;
        const char* beta_status;
        const char* wide_status;
        int wide_findings;
    };
    const Step steps[] = {
        {"nothing on", -1, -1, "Installed", "Disabled", "Installed", "Disabled", 0},
        {"speed on", -1, 1, "Enabled", "Enabled", "Installed", "Disabled", 0},
        {"wide on for another ROM", 1, -1, "Enabled", "Enabled", "Needs attention", "Needs attention", 1},
        {"both off", 0, 0, "Installed", "Disabled", "Installed", "Disabled", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.beta_wide >= 0) {
            ASSERT_EQ(p.feature_enable(nullptr, "beta", "wide", step.beta_wide), 1);
        }
        if (step.alpha_speed >= 0) {
            ASSERT_EQ(p.feature_enable(nullptr, "alpha", "speed", step.alpha_speed), 1);
        }
        alpha = lp_package(0);
        const RecompLauncherCModPackage beta = lp_package(1);
        const RecompLauncherCModFeature wide = lp_feature_record(2);
        EXPECT_EQ(lp_cell(alpha.status), step.alpha_status);
        EXPECT_EQ(alpha.enabled, std::string(step.alpha_status) == "Enabled" ? 1 : 0);
        EXPECT_EQ(lp_cell(lp_feature_record(0).status), step.speed_status);
        EXPECT_EQ(lp_cell(beta.status), step.beta_status);
        EXPECT_EQ(beta.needs_attention, step.wide_findings);
        EXPECT_EQ(lp_cell(wide.status), step.wide_status);
        EXPECT_EQ(wide.needs_attention, step.wide_findings);
        EXPECT_EQ(wide.enabled, step.beta_wide == 1 ? 1 : 0);
        ASSERT_EQ(p.diagnostic_count(nullptr, "beta", "wide"), step.wide_findings);
        EXPECT_EQ(p.diagnostic_count(nullptr, "alpha", "speed"), 0);
        if (step.wide_findings == 1) {
            RecompLauncherCModDiagnostic d;
            std::memset(&d, 0xA5, sizeof d);
            ASSERT_EQ(p.diagnostic_get(nullptr, "beta", "wide", 0, &d), 1);
            EXPECT_EQ(d.severity, 2);
            EXPECT_EQ(lp_cell(d.subject), "target:" + kLpGame);
            EXPECT_EQ(lp_cell(d.message), "This feature does not support the selected stock ROM.");
            EXPECT_EQ(lp_cell(d.related_package_id), "");
            EXPECT_EQ(p.diagnostic_get(nullptr, "beta", "wide", 1, &d), 0);
            EXPECT_TRUE(lp_all_zero(d));
        }
    }
}

TEST(LauncherModProvider, FeatureOptionsAreReadAndWrittenAsText) {
    const LpScratch s;
    s.install("alpha", "1.0",
              lp_feature("speed") + lp_feature("money") + lp_int_option("speed", "factor") +
                  lp_choice_option("speed", "mode") + lp_int_option("money", "amount"));
    s.open();
    const RecompLauncherCModProvider& p = lp();
    RecompLauncherCModOption o;
    std::memset(&o, 0xA5, sizeof o);
    ASSERT_EQ(p.feature_option_get(nullptr, "alpha", "speed", 0, &o), 1);
    EXPECT_EQ(lp_cell(o.id), "factor");
    EXPECT_EQ(lp_cell(o.label), "factor label");
    EXPECT_EQ(lp_cell(o.value), "4");
    EXPECT_EQ(lp_cell(o.default_value), "4");
    EXPECT_EQ(o.type, RECOMP_MOD_OPTION_INT);
    EXPECT_EQ(o.min, 0);
    EXPECT_EQ(o.max, 10);
    EXPECT_EQ(o.step, 2);
    EXPECT_EQ(o.choice_count, 0);
    EXPECT_EQ(o.read_only | static_cast<int32_t>(o.slider) | static_cast<int32_t>(o.wheel_allowed), 0);
    EXPECT_EQ(o.display_scale, 0);
    ASSERT_EQ(p.feature_option_get(nullptr, "alpha", "speed", 1, &o), 1);
    EXPECT_EQ(lp_cell(o.id), "mode");
    EXPECT_EQ(o.type, RECOMP_MOD_OPTION_CHOICE);
    EXPECT_EQ(o.choice_count, 2);
    EXPECT_EQ(p.feature_option_get(nullptr, "alpha", "speed", 2, &o), 0);
    EXPECT_TRUE(lp_all_zero(o));
    EXPECT_EQ(p.feature_option_get(nullptr, "alpha", "none", 0, &o), 0);
    ASSERT_EQ(p.feature_option_get(nullptr, "alpha", "money", 0, &o), 1);
    EXPECT_EQ(lp_cell(o.id), "amount");

    RecompLauncherCModChoice c;
    std::memset(&c, 0xA5, sizeof c);
    ASSERT_EQ(p.feature_choice_get(nullptr, "alpha", "speed", "mode", 1, &c), 1);
    EXPECT_EQ(lp_cell(c.value), "slow");
    EXPECT_EQ(lp_cell(c.label), "Slow");
    EXPECT_EQ(p.feature_choice_get(nullptr, "alpha", "speed", "mode", 2, &c), 0);
    EXPECT_EQ(p.feature_choice_get(nullptr, "alpha", "money", "mode", 0, &c), 0);

    struct Write {
        const char* feature;
        const char* option;
        const char* value;
        int result;
        const char* error;   // after the call
        const char* stored;  // the option's value afterwards, null: not read
    };
    const Write writes[] = {
        {"speed", "factor", " 8 ", 1, "", " 8 "},
        {"speed", "factor", "7", 0, "factor label is outside its allowed range", " 8 "},
        {"speed", "factor", "12", 0, "factor label is outside its allowed range", " 8 "},
        {"speed", "mode", "fast", 1, "", "fast"},
        {"speed", "mode", "Fast", 0, "Mode has an unknown choice", "fast"},
        {"money", "factor", "2", 0, "before", nullptr},  // another feature's option
        {"speed", "none", "2", 0, "before", nullptr},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(w.feature) + "/" + w.option + "=" + w.value);
        mods::state().last_error = "before";
        EXPECT_EQ(p.feature_set_option(nullptr, "alpha", w.feature, w.option, w.value), w.result);
        EXPECT_STREQ(p.error(nullptr), w.error);
        if (w.stored == nullptr) continue;
        const int index = std::string(w.option) == "factor" ? 0 : 1;
        ASSERT_EQ(p.feature_option_get(nullptr, "alpha", w.feature, index, &o), 1);
        EXPECT_EQ(lp_cell(o.value), w.stored);
    }
    EXPECT_FALSE(fs::exists(s.state_file()));

    // Package-level options do not exist here, whatever is asked.
    mods::state().last_error = "before";
    EXPECT_EQ(p.option_get(nullptr, "alpha", 0, &o), 0);
    EXPECT_EQ(p.choice_get(nullptr, "alpha", "mode", 0, &c), 0);
    EXPECT_STREQ(p.error(nullptr), "before");
    EXPECT_EQ(p.set_option(nullptr, "alpha", "factor", "2"), 0);
    EXPECT_STREQ(p.error(nullptr), "Package-level options are not used; edit the feature.");
}

TEST(LauncherModProvider, LongTextsArriveCutToTheirFields) {
    const LpScratch s;
    const std::string name(300, 'n');
    const std::string description(700, 'd');
    const std::string group(150, 'g');
    const std::string label(200, 'l');
    s.install("long", "1.0",
              "[[feature]]\nid = \"" + std::string(95, 'f') + "\"\nname = \"" +
                  name + "\"\ndescription = \"" + description + "\"\ngroup = \"" + group + "\"\n"
                  "[[option]]\nfeature = \"" + std::string(95, 'f') + "\"\nid = \"o\"\nlabel = \"" + label +
                  "\"\ndescription = \"" + description + "\"\ngroup = \"" + group + "\"\n",
              kLpRom, name, "description = \"" + description + "\"\n");
    s.open();
    const RecompLauncherCModPackage package = lp_package(0);
    EXPECT_EQ(lp_cell(package.name), name.substr(0, 127));
    EXPECT_EQ(lp_cell(package.description), description.substr(0, 511));
    const RecompLauncherCModFeature feature = lp_feature_record(0);
    EXPECT_EQ(lp_cell(feature.id), std::string(95, 'f'));
    EXPECT_EQ(lp_cell(feature.name), name.substr(0, 127));
    EXPECT_EQ(lp_cell(feature.package_name), name.substr(0, 127));
    EXPECT_EQ(lp_cell(feature.description), description.substr(0, 511));
    EXPECT_EQ(lp_cell(feature.group), group.substr(0, 95));
    RecompLauncherCModOption o;
    std::memset(&o, 0xA5, sizeof o);
    ASSERT_EQ(lp().feature_option_get(nullptr, "long", std::string(95, 'f').c_str(), 0, &o), 1);
    EXPECT_EQ(lp_cell(o.label), label.substr(0, 127));
    EXPECT_EQ(lp_cell(o.description), description.substr(0, 511));
    EXPECT_EQ(lp_cell(o.group), group.substr(0, 95));
}

TEST(LauncherModProvider, SkippedPackagesAreNamedAndCanBeRemoved) {
    const LpScratch s;
    s.install("good", "1.0", lp_feature("speed"));
    const fs::path broken = s.mods() / "packages" / "broken" / "2.0";
    fs::create_directories(broken);
    kvtest::write_text((broken / "manifest.toml").string(), "format_version = 1\nid = \"broken\"\n[[nonsense]]\n");
    s.open();
    const RecompLauncherCModProvider& p = lp();
    EXPECT_EQ(p.package_count(nullptr), 1);
    ASSERT_EQ(p.catalog_diagnostic_count(nullptr), 1);
    RecompLauncherCModDiagnostic d;
    std::memset(&d, 0xA5, sizeof d);
    ASSERT_EQ(p.catalog_diagnostic_get(nullptr, 0, &d), 1);
    EXPECT_EQ(d.severity, 2);
    EXPECT_EQ(lp_cell(d.subject), "broken/2.0");
    EXPECT_EQ(lp_cell(d.message), (broken / "manifest.toml").string() + ": unsupported manifest section [[nonsense]]");
    EXPECT_EQ(lp_cell(d.related_package_id), "broken");
    EXPECT_EQ(lp_cell(d.related_feature_id), "");
    EXPECT_EQ(p.catalog_diagnostic_get(nullptr, 1, &d), 0);
    EXPECT_TRUE(lp_all_zero(d));
    EXPECT_EQ(p.catalog_diagnostic_get(nullptr, -1, &d), 0);

    EXPECT_EQ(p.remove(nullptr, "broken", "1.0"), 0);
    EXPECT_STREQ(p.error(nullptr), "Cannot remove package version.");
    EXPECT_EQ(p.remove(nullptr, "broken", "2.0"), 1) << p.error(nullptr);
    EXPECT_FALSE(fs::exists(broken));
    EXPECT_EQ(p.catalog_diagnostic_count(nullptr), 0);
    EXPECT_EQ(p.package_count(nullptr), 1);
}

TEST(LauncherModProvider, BadArgumentsChangeNothing) {
    const LpScratch s;
    s.install("alpha", "1.0", lp_feature("speed") + lp_int_option("speed", "factor"));
    s.open();
    const RecompLauncherCModProvider& p = lp();
    mods::state().last_error = "before";
    const std::string selections = mods::state_file_text(mods::state().selections);
    RecompLauncherCModPackage package;
    RecompLauncherCModFeature feature;
    RecompLauncherCModVersion version;
    RecompLauncherCModOption option;
    RecompLauncherCModChoice choice;
    struct Call {
        const char* what;
        int result;
    };
    const Call calls[] = {
        {"package_get null", p.package_get(nullptr, 0, nullptr)},
        {"package_get -1", p.package_get(nullptr, -1, &package)},
        {"feature_get null", p.feature_get(nullptr, 0, nullptr)},
        {"feature_get -1", p.feature_get(nullptr, -1, &feature)},
        {"version_count null", p.version_count(nullptr, nullptr)},
        {"version_get null id", p.version_get(nullptr, nullptr, 0, &version)},
        {"version_get null out", p.version_get(nullptr, "alpha", 0, nullptr)},
        {"version_get -1", p.version_get(nullptr, "alpha", -1, &version)},
        {"feature_option_get null feature", p.feature_option_get(nullptr, "alpha", nullptr, 0, &option)},
        {"feature_option_get -1", p.feature_option_get(nullptr, "alpha", "speed", -1, &option)},
        {"feature_choice_get null option", p.feature_choice_get(nullptr, "alpha", "speed", nullptr, 0, &choice)},
        {"diagnostic_count null", p.diagnostic_count(nullptr, nullptr, "speed")},
        {"diagnostic_get null out", p.diagnostic_get(nullptr, "alpha", "speed", 0, nullptr)},
        {"catalog_diagnostic_get null", p.catalog_diagnostic_get(nullptr, 0, nullptr)},
        {"enable null", p.enable(nullptr, nullptr, 1)},
        {"enable unknown", p.enable(nullptr, "beta", 1)},
        {"feature_enable null", p.feature_enable(nullptr, "alpha", nullptr, 1)},
        {"feature_enable unknown", p.feature_enable(nullptr, "alpha", "jump", 1)},
        {"select null", p.select(nullptr, "alpha", nullptr)},
        {"set_option null", p.set_option(nullptr, "alpha", "factor", nullptr)},
        {"feature_set_option null", p.feature_set_option(nullptr, "alpha", "speed", "factor", nullptr)},
        {"feature_set_option unknown package", p.feature_set_option(nullptr, "beta", "speed", "factor", "2")},
        {"install null", p.install(nullptr, nullptr)},
        {"remove null", p.remove(nullptr, "alpha", nullptr)},
    };
    for (const Call& c : calls) EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_STREQ(p.error(nullptr), "before");
    EXPECT_EQ(mods::state_file_text(mods::state().selections), selections);
    EXPECT_TRUE(mods::state().validation.ok);
    // A refused get leaves the record cleared.
    std::memset(&package, 0xA5, sizeof package);
    EXPECT_EQ(p.package_get(nullptr, 1, &package), 0);
    EXPECT_TRUE(lp_all_zero(package));
    std::memset(&feature, 0xA5, sizeof feature);
    EXPECT_EQ(p.feature_get(nullptr, 7, &feature), 0);
    EXPECT_TRUE(lp_all_zero(feature));
    std::memset(&version, 0xA5, sizeof version);
    EXPECT_EQ(p.version_get(nullptr, "alpha", 1, &version), 0);
    EXPECT_TRUE(lp_all_zero(version));
}

}  // namespace
