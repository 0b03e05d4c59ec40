#include "src/platform/env.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace korvane::platform {

bool switch_text_on(const char* v, bool default_on) {
    if (v == nullptr || v[0] == '\0') return default_on;
    return v[0] != '0';
}

namespace env_rule {
bool on_unless_exactly_zero(const char* v) { return v == nullptr || std::strcmp(v, "0") != 0; }
bool set_and_not_exactly_zero(const char* v) { return v != nullptr && std::strcmp(v, "0") != 0; }
bool any_value(const char* v) { return v != nullptr; }
bool on_when_one_prefix(const char* v) { return v != nullptr && v[0] == '1'; }
}  // namespace env_rule

const char* env_raw(const char* name, EnvEmpty empty) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '\0' && empty == EnvEmpty::kIsUnset) return nullptr;
    return v;
}

bool env_switch(const char* name, bool default_on) { return switch_text_on(std::getenv(name), default_on); }

bool env_switch(const char* name, EnvRule rule, EnvEmpty empty) {
    return rule(env_raw(name, empty));
}

std::optional<std::string> env_get(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool env_set(const char* name, const std::string& value) {
    return setenv(name, value.c_str(), 1) == 0;
}

bool env_unset(const char* name) { return unsetenv(name) == 0; }

std::vector<std::string> env_list() {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
    return out;
}

std::string user_code_set() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return {};
    const char* code_set = nl_langinfo_l(CODESET, locale);
    std::string text = code_set != nullptr ? code_set : "";
    freelocale(locale);
    return text;
}

}  // namespace korvane::platform
