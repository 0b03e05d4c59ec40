#include "launcher/binds/key_store_file.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "launcher/core/launcher_files.h"
#include "src/platform/files.h"
#include "src/platform/log.h"
#include "src/runtime/host/key_names.h"
#include "src/runtime/mods/text_cells.h"

namespace lyx_key_store {

namespace {
// A binding file is a few kilobytes; anything past this is not one.
constexpr uint64_t kMaxStoreFile = 4u << 20;
}  // namespace

bool read(const char* path, std::string* text, bool* exists) {
    text->clear();
    struct stat st {};
    *exists = path != nullptr && ::stat(path, &st) == 0;
    if (!*exists) return path != nullptr;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(path, &data, &size, kMaxStoreFile)) return false;
    text->assign(reinterpret_cast<const char*>(data), size);
    std::free(data);
    return true;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool publish(const char* store, const char* path, const std::string& text) {
    std::string reason;
    if (path != nullptr && korvane::platform::write_file_atomic(path, text.data(), text.size(), &reason)) return true;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError,
                                "[%s] Could not write %s: %s\n", store, path != nullptr ? path : "(none)",
                                reason.c_str());
    return false;
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) { return text_equal_ci(a, b); }

int scancode_of(std::string_view name) { return korvane::scancode_from_key_name(name.substr(0, 31)); }

std::string name_of(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "None";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name != nullptr && name[0] != '\0' ? name : "None";
}

}  // namespace lyx_key_store
