#include "src/platform/env.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace korvane::platform {

namespace {
// Raised by every change of the environment through env_set and env_unset;
// starts at 1 so that a slot's 0 means never read.
std::atomic<unsigned long long> g_env_changes{1};
}  // namespace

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
    const bool done = setenv(name, value.c_str(), 1) == 0;
    g_env_changes.fetch_add(1, std::memory_order_acq_rel);
    return done;
}

bool env_unset(const char* name) {
    const bool done = unsetenv(name) == 0;
    g_env_changes.fetch_add(1, std::memory_order_acq_rel);
    return done;
}

const char* env_raw(EnvSlot& slot) {
    const unsigned long long now = g_env_changes.load(std::memory_order_acquire);
    if (slot.read_at != now) {
        slot.value = env_raw(slot.name, slot.empty);
        slot.read_at = now;
    }
    return slot.value;
}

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
