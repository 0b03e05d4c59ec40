// Option values: which texts an option accepts and which text is its current
// value. A value is always a text and is stored as given (an integer with
// blanks around it or a leading '+' stays so).
#pragma once

#include <string>
#include <string_view>

#include "src/runtime/mods/mod_catalog.h"

namespace korvane::mods {

// True when `value` is valid for `option`: "true" or "false" for a boolean,
// the value of one of its choices for a choice, and for an integer a decimal
// number within min..max on the grid min + k * step (step above 0). On
// failure `*error` (when given) is the option's label and the reason.
bool validate_option_value(const Option& option, std::string_view value, std::string* error);

// The value stored in the pending selection, as stored (even when it no longer
// fits the option), else the option's default. Makes the package's and the
// feature's selection entries when missing.
std::string option_value(Runtime& runtime, const Package& package, const Feature& feature, const Option& option);

}  // namespace korvane::mods
