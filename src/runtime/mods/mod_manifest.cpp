#include "src/runtime/mods/mod_manifest.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "src/runtime/mods/mod_options.h"
#include "src/runtime/mods/mod_provider.h"
#include "src/runtime/mods/mod_toml.h"
#include "src/platform/files.h"

namespace korvane::mods {

namespace {

// The longest texts the launcher's records hold whole. A longer id, version
// or choice value would reach the launcher cut, and the cut text it hands
// back would name nothing.
constexpr size_t kPackageIdLimit = sizeof(RecompLauncherCModPackage::id) - 1;
constexpr size_t kVersionLimit = sizeof(RecompLauncherCModPackage::version) - 1;
constexpr size_t kFeatureIdLimit = sizeof(RecompLauncherCModFeature::id) - 1;
constexpr size_t kOptionIdLimit = sizeof(RecompLauncherCModOption::id) - 1;
constexpr size_t kChoiceValueLimit = sizeof(RecompLauncherCModChoice::value) - 1;

// What a [[plugin]] section names; bound to its feature when the section ends.
struct PluginBinding {
    std::string feature;
    std::string id;
};

// The keys of one section: each reads its value into the section's record
// and answers false when the value has the wrong form or breaks its limit.
template <typename Record>
struct Field {
    std::string_view key;
    bool (*read)(std::string_view value, Record& record);
};

template <typename>
struct MemberOf;
template <typename Record, typename Type>
struct MemberOf<Type Record::*> {
    using Class = Record;
};

template <auto Member>
bool text(std::string_view value, typename MemberOf<decltype(Member)>::Class& record) {
    return parse_string(value, &(record.*Member));
}

template <auto Member>
bool boolean(std::string_view value, typename MemberOf<decltype(Member)>::Class& record) {
    return parse_bool(value, &(record.*Member));
}

template <auto Member>
bool integer(std::string_view value, typename MemberOf<decltype(Member)>::Class& record) {
    return parse_int(value, &(record.*Member));
}

const Field<Package> kPackageFields[] = {
    {"format_version",
     [](std::string_view value, Package& package) {
         i64 version = 0;
         if (!parse_int(value, &version) || version != 1) return false;
         package.format_version = 1;
         return true;
     }},
    {"id", text<&Package::id>},
    {"version", text<&Package::version>},
    {"name", text<&Package::name>},
    {"author", text<&Package::author>},
    {"description", text<&Package::description>},
    {"license", text<&Package::license>},
    {"resolver",
     [](std::string_view value, Package&) {
         std::string resolver;
         return parse_string(value, &resolver) && resolver == "declarative";
     }},
    {"save_compatibility",
     [](std::string_view value, Package&) {
         std::string ignored;
         return parse_string(value, &ignored);
     }},
};

const Field<Target> kTargetFields[] = {
    {"game_id", text<&Target::game_id>},
    {"rom_sha1", text<&Target::rom_sha1>},
};

const Field<Feature> kFeatureFields[] = {
    {"id", text<&Feature::id>},
    {"name", text<&Feature::name>},
    {"description", text<&Feature::description>},
    {"group", text<&Feature::group>},
    {"default_enabled", boolean<&Feature::default_enabled>},
};

const Field<Option> kOptionFields[] = {
    {"feature", text<&Option::feature>},
    {"id", text<&Option::id>},
    {"label", text<&Option::label>},
    {"description", text<&Option::description>},
    {"group", text<&Option::group>},
    {"type",
     [](std::string_view value, Option& option) {
         std::string type;
         if (!parse_string(value, &type)) return false;
         if (type == "boolean") {
             option.type = OptionType::boolean;
         } else if (type == "choice") {
             option.type = OptionType::choice;
         } else if (type == "integer") {
             option.type = OptionType::integer;
         } else {
             return false;
         }
         return true;
     }},
    {"default",
     [](std::string_view value, Option& option) {
         // A string is kept as written; a boolean or an integer becomes its
         // own text, so +7 and 007 both become "7".
         bool flag = false;
         i64 number = 0;
         if (parse_string(value, &option.default_value)) return true;
         if (parse_bool(value, &flag)) {
             option.default_value = flag ? "true" : "false";
         } else if (parse_int(value, &number)) {
             option.default_value = std::to_string(number);
         } else {
             return false;
         }
         return true;
     }},
    {"min", integer<&Option::min>},
    {"max", integer<&Option::max>},
    {"step", integer<&Option::step>},
};

const Field<Choice> kChoiceFields[] = {
    {"value", text<&Choice::value>},
    {"label", text<&Choice::label>},
};

const Field<PluginBinding> kPluginFields[] = {
    {"feature", text<&PluginBinding::feature>},
    {"id", text<&PluginBinding::id>},
};

const Field<RequiredAsset> kAssetFields[] = {
    {"feature", text<&RequiredAsset::feature>},
    {"id", text<&RequiredAsset::id>},
    {"name", text<&RequiredAsset::name>},
    {"sha1", text<&RequiredAsset::sha1>},
    {"size",
     [](std::string_view value, RequiredAsset& asset) {
         i64 size = 0;
         if (!parse_int(value, &size) || size <= 0) return false;
         asset.size = size;
         return true;
     }},
    {"extensions",
     [](std::string_view value, RequiredAsset& asset) { return parse_string_array(value, &asset.extensions); }},
    {"purpose", text<&RequiredAsset::purpose>},
};

const Field<Cheat> kCheatFields[] = {
    {"feature", text<&Cheat::feature>},
    {"format", text<&Cheat::format>},
    {"codes", [](std::string_view value, Cheat& cheat) { return parse_string_array(value, &cheat.codes); }},
};

template <typename Record, size_t N>
bool read_field(const Field<Record> (&fields)[N], std::string_view key, std::string_view value, Record& record) {
    for (const Field<Record>& field : fields) {
        if (field.key == key) return field.read(value, record);
    }
    return false;
}

enum class Section { package, target, feature, option, choice, plugin, asset, cheat };

struct SectionName {
    std::string_view name;
    Section section;
};

constexpr SectionName kSections[] = {
    {"target", Section::target},        {"feature", Section::feature}, {"option", Section::option},
    {"option.choice", Section::choice}, {"plugin", Section::plugin},   {"asset", Section::asset},
    {"cheat", Section::cheat},
};

bool is_sha1_text(std::string_view text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_extension(std::string_view text) {
    return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool valid_id_within(std::string_view id, size_t limit) { return valid_id(id) && id.size() <= limit; }

// One pass over the lines, filling a package of its own.
class ManifestReader {
public:
    bool line(std::string_view raw, size_t number) {
        const std::string_view text = trim(strip_comment(raw));
        if (text.empty()) return true;
        if (text.size() >= 4 && text.starts_with("[[") && text.ends_with("]]")) {
            return header(trim(text.substr(2, text.size() - 4)));
        }
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) return fail("invalid manifest line " + std::to_string(number));
        const std::string_view key = trim(text.substr(0, equals));
        if (!field(key, trim(text.substr(equals + 1)))) {
            return fail("invalid or unsupported manifest field '" + std::string(key) + "' on line " +
                        std::to_string(number));
        }
        return true;
    }

    bool finish_plugin() {
        if (plugin_.feature.empty() && plugin_.id.empty()) return true;
        Feature* feature = find_feature(package_, plugin_.feature);
        if (feature == nullptr || !valid_id(plugin_.id)) return fail("plugin has an invalid feature or id");
        feature->plugins.push_back(std::move(plugin_.id));
        plugin_ = {};
        return true;
    }

    Package& package() { return package_; }
    std::string& error() { return error_; }

private:
    bool fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    bool header(std::string_view name) {
        if (!finish_plugin()) return false;
        const auto known = std::find_if(std::begin(kSections), std::end(kSections),
                                        [&](const SectionName& entry) { return entry.name == name; });
        if (known == std::end(kSections)) return fail("unsupported manifest section [[" + std::string(name) + "]]");
        section_ = known->section;
        switch (section_) {
            case Section::package: break;
            case Section::target: package_.targets.emplace_back(); break;
            case Section::feature: package_.features.emplace_back(); break;
            case Section::option: package_.options.emplace_back(); break;
            case Section::choice:
                if (package_.options.empty()) return fail("option.choice appears before option");
                package_.options.back().choices.emplace_back();
                break;
            case Section::plugin: break;
            case Section::asset: package_.assets.emplace_back(); break;
            case Section::cheat: package_.cheats.emplace_back(); break;
        }
        return true;
    }

    bool field(std::string_view key, std::string_view value) {
        switch (section_) {
            case Section::package: return read_field(kPackageFields, key, value, package_);
            case Section::target: return read_field(kTargetFields, key, value, package_.targets.back());
            case Section::feature: return read_field(kFeatureFields, key, value, package_.features.back());
            case Section::option: return read_field(kOptionFields, key, value, package_.options.back());
            case Section::choice: return read_field(kChoiceFields, key, value, package_.options.back().choices.back());
            case Section::plugin: return read_field(kPluginFields, key, value, plugin_);
            case Section::asset: return read_field(kAssetFields, key, value, package_.assets.back());
            case Section::cheat: return read_field(kCheatFields, key, value, package_.cheats.back());
        }
        return false;
    }

    Package package_;
    Section section_ = Section::package;
    PluginBinding plugin_;
    std::string error_;
};

// The checks of a whole manifest once every line is read, in order; the
// first failure is the one reported. Parses the cheats' programs.
bool check_package(Package& package, std::string* error) {
    const auto fail = [&](std::string text) {
        *error = std::move(text);
        return false;
    };

    if (package.format_version != 1 || !valid_id_within(package.id, kPackageIdLimit) || package.version.empty() ||
        package.version.size() > kVersionLimit || package.name.empty() || package.targets.empty() ||
        package.features.empty()) {
        return fail("manifest is missing required package fields");
    }

    for (const Target& target : package.targets) {
        if (target.game_id.empty() || !is_sha1_text(target.rom_sha1)) return fail("manifest has an invalid target");
    }

    for (size_t i = 0; i < package.features.size(); ++i) {
        const Feature& feature = package.features[i];
        const bool repeated = std::any_of(package.features.begin(), package.features.begin() + i,
                                          [&](const Feature& earlier) { return earlier.id == feature.id; });
        if (!valid_id_within(feature.id, kFeatureIdLimit) || feature.name.empty() || repeated) {
            return fail("manifest has an invalid or duplicate feature");
        }
    }

    for (size_t i = 0; i < package.options.size(); ++i) {
        const Option& option = package.options[i];
        const bool repeated = std::any_of(
            package.options.begin(), package.options.begin() + i,
            [&](const Option& earlier) { return earlier.feature == option.feature && earlier.id == option.id; });
        if (find_feature(package, option.feature) == nullptr || !valid_id_within(option.id, kOptionIdLimit) ||
            option.label.empty() || repeated) {
            return fail("manifest has an invalid option");
        }
        if (!validate_option_value(option, option.default_value, error)) return false;
        if (option.type == OptionType::choice) {
            const bool choices_valid =
                !option.choices.empty() &&
                std::all_of(option.choices.begin(), option.choices.end(), [](const Choice& c) {
                    return !c.value.empty() && c.value.size() <= kChoiceValueLimit && !c.label.empty();
                });
            if (!choices_valid) return fail("choice option has no valid choices");
        }
    }

    for (size_t i = 0; i < package.assets.size(); ++i) {
        const RequiredAsset& asset = package.assets[i];
        const bool repeated = std::any_of(package.assets.begin(), package.assets.begin() + i,
                                          [&](const RequiredAsset& earlier) { return earlier.id == asset.id; });
        if (find_feature(package, asset.feature) == nullptr || !valid_id(asset.id) || asset.name.empty() ||
            !is_sha1_text(asset.sha1) || asset.size <= 0 || asset.extensions.empty() || asset.purpose.empty() ||
            repeated || !std::all_of(asset.extensions.begin(), asset.extensions.end(), is_extension)) {
            return fail("manifest has an invalid or duplicate required asset");
        }
    }

    for (Cheat& cheat : package.cheats) {
        const Feature* feature = find_feature(package, cheat.feature);
        if (feature == nullptr || cheat.format != "codebreaker") {
            return fail("cheat has an unknown feature or unsupported format");
        }
        if (feature->default_enabled)
            return fail("cheat feature '" + cheat.feature + "' must have default_enabled = false");
        std::string reason;
        if (!codebreaker::parse(cheat.codes, &cheat.program, &reason)) {
            return fail("cheat feature '" + cheat.feature + "': " + reason);
        }
    }
    return true;
}

}  // namespace

bool read_manifest(const std::filesystem::path& path, Package* package, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    const auto cannot_open = [&] {
        *error = "cannot open manifest: " + path.string();
        return false;
    };
    // A folder, a pipe or a device is refused without being waited on.
    std::string text, why;
    if (platform::read_regular_file(path.string(), &text, &why) != platform::ReadResult::kRead) return cannot_open();

    ManifestReader reader;
    std::istringstream in(text);
    std::string raw;
    for (size_t number = 1; std::getline(in, raw); ++number) {
        if (!reader.line(raw, number)) {
            *error = std::move(reader.error());
            return false;
        }
    }
    if (!reader.finish_plugin()) {
        *error = std::move(reader.error());
        return false;
    }
    if (!check_package(reader.package(), error)) return false;
    *package = std::move(reader.package());
    return true;
}

}  // namespace korvane::mods
