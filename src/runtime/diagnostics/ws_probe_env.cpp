#include "src/runtime/diagnostics/ws_probe_env.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "src/platform/env.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

bool refuse(const char* tag, const char* name, const std::string& text) {
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "%signoring %s='%s' (expected a number)\n", tag, name, text.c_str());
    return false;
}

}  // namespace

bool read_probe_address(const char* tag, const char* name, u32* out) {
    *out = 0;
    const std::optional<std::string> text = platform::env_get(name);
    if (!text || text->empty()) return true;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &end, 0);
    const bool whole = end != text->c_str() && *end == '\0' && errno == 0 && text->find('-') == std::string::npos &&
                       value <= 0xFFFFFFFFull;
    if (!whole) return refuse(tag, name, *text);
    *out = static_cast<u32>(value);
    return true;
}

bool read_probe_offset(const char* tag, const char* name, int* out) {
    *out = 0;
    const std::optional<std::string> text = platform::env_get(name);
    if (!text || text->empty()) return true;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text->c_str(), &end, 0);
    const bool whole = end != text->c_str() && *end == '\0' && errno == 0 && value >= INT_MIN && value <= INT_MAX;
    if (!whole) return refuse(tag, name, *text);
    *out = static_cast<int>(value);
    return true;
}

void probe_appendf(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

}  // namespace korvane
