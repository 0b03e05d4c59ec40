#include "src/runtime/mods/mod_options.h"

#include <algorithm>

#include "src/runtime/mods/mod_toml.h"

namespace korvane::mods {

namespace {

bool on_integer_grid(const Option& option, std::string_view value) {
    i64 v = 0;
    if (!parse_int(value, &v) || option.step <= 0 || v < option.min || v > option.max) return false;
    // v >= min, so the unsigned difference is the true distance, even across
    // the whole signed range.
    const u64 distance = static_cast<u64>(v) - static_cast<u64>(option.min);
    return distance % static_cast<u64>(option.step) == 0;
}

}  // namespace

bool validate_option_value(const Option& option, std::string_view value, std::string* error) {
    bool valid = false;
    const char* reason = "";
    switch (option.type) {
        case OptionType::boolean:
            valid = value == "true" || value == "false";
            reason = " must be true or false";
            break;
        case OptionType::choice:
            valid = std::any_of(option.choices.begin(), option.choices.end(),
                                [&](const Choice& choice) { return choice.value == value; });
            reason = " has an unknown choice";
            break;
        case OptionType::integer:
            valid = on_integer_grid(option, value);
            reason = " is outside its allowed range";
            break;
    }
    if (!valid && error != nullptr) *error = option.label + reason;
    return valid;
}

std::string option_value(Runtime& runtime, const Package& package, const Feature& feature, const Option& option) {
    const FeatureSelection& selection = feature_selection(runtime, package, feature);
    const auto stored = selection.values.find(option.id);
    return stored != selection.values.end() ? stored->second : option.default_value;
}

}  // namespace korvane::mods
