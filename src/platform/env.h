// Environment variables and developer switches.
//
// A switch is an environment variable read as on or off. How its text maps to
// on or off is a rule passed by the caller: most switches follow the standard
// rule, and the few that differ name their rule where they are read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

// A rule maps the variable's text (null when unset) to on or off.
using EnvRule = bool (*)(const char* value);

namespace env_rule {
// Set, non-empty and not starting with '0'.
bool standard(const char* value);
// On unless exactly "0" (unset and empty count as on).
bool on_unless_exactly_zero(const char* value);
// Set and not exactly "0" (empty counts as on).
bool set_and_not_exactly_zero(const char* value);
// On when set to any value, "0" and empty included.
bool any_value(const char* value);
// Set and non-empty, whatever the text.
bool set_and_non_empty(const char* value);
// Off only when the text starts with '0' (unset and empty count as on).
bool off_only_when_zero_prefix(const char* value);
// On when the text starts with '1'.
bool on_when_one_prefix(const char* value);
}  // namespace env_rule

// Whether an empty value is passed to the rule as it is or as unset.
enum class EnvEmpty { kIsValue, kIsUnset };

// The variable's text, or null when it is unset (or empty and empty_is_unset).
const char* env_raw(const char* name, EnvEmpty empty = EnvEmpty::kIsValue);

// The switch named `name` under `rule`.
bool env_switch(const char* name, EnvRule rule = env_rule::standard,
                EnvEmpty empty = EnvEmpty::kIsValue);

// The variable's text as a string, or nothing when unset.
std::optional<std::string> env_get(const char* name);

bool env_set(const char* name, const std::string& value);
bool env_unset(const char* name);

// Every variable of this process as "NAME=VALUE".
std::vector<std::string> env_list();

// The character set of the user's locale (its LC_CTYPE from the environment,
// "UTF-8", "ANSI_X3.4-1968", ...), asked without changing this process's
// locale. A locale the system does not know counts as the C locale.
std::string user_code_set();

}  // namespace korvane::platform
