// Environment variables and developer switches.
//
// A switch is an environment variable read as on or off, by one rule
// (`switch_text_on`): set to a text that starts with '0' it is off, set to any
// other text it is on, and unset or empty it keeps its default (off unless the
// caller names another). The few switches with a rule of their own pass it
// where they are read; docs/environment.md lists every switch with its rule.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

// The one rule over a variable's text (null when unset).
bool switch_text_on(const char* value, bool default_on = false);

// A rule of its own maps the variable's text (null when unset) to on or off.
using EnvRule = bool (*)(const char* value);

namespace env_rule {
// On unless exactly "0" (unset and empty count as on).
bool on_unless_exactly_zero(const char* value);
// Set and not exactly "0" (empty counts as on).
bool set_and_not_exactly_zero(const char* value);
// On when set to any value, "0" and empty included.
bool any_value(const char* value);
// On when the text starts with '1'.
bool on_when_one_prefix(const char* value);
}  // namespace env_rule

// Whether an empty value is passed to the rule as it is or as unset.
enum class EnvEmpty { kIsValue, kIsUnset };

// The variable's text, or null when it is unset (or empty and empty_is_unset).
const char* env_raw(const char* name, EnvEmpty empty = EnvEmpty::kIsValue);

// The switch named `name` by the one rule, with its default.
bool env_switch(const char* name, bool default_on = false);
// A switch with a rule of its own.
bool env_switch(const char* name, EnvRule rule, EnvEmpty empty = EnvEmpty::kIsValue);

// The variable's text as a string, or nothing when unset.
std::optional<std::string> env_get(const char* name);

bool env_set(const char* name, const std::string& value);
bool env_unset(const char* name);

// A variable read on a hot path (each dispatch miss, each bridge entry): its
// text kept from the last read until env_set or env_unset changes the
// environment, so that the lookup costs a comparison instead of a scan of
// every variable. One slot per variable and thread.
struct EnvSlot {
    const char* name;
    EnvEmpty empty = EnvEmpty::kIsValue;
    unsigned long long read_at = 0;  // the environment's change count at the read; 0 before it
    const char* value = nullptr;
};
// The slot's variable as env_raw reads it.
const char* env_raw(EnvSlot& slot);

// Every variable of this process as "NAME=VALUE".
std::vector<std::string> env_list();

// The character set of the user's locale (its LC_CTYPE from the environment,
// "UTF-8", "ANSI_X3.4-1968", ...), asked without changing this process's
// locale. A locale the system does not know counts as the C locale.
std::string user_code_set();

}  // namespace korvane::platform
