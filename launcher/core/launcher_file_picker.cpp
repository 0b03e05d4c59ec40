#include "launcher/core/launcher_file_picker.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_i18n.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/dialogs.h"
#include "src/platform/env.h"

namespace {

namespace dialogs = korvane::platform;

constexpr char kWrongType[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

const char* title_or(const char* title, const char* fallback) {
    return launcher_i18n_text(is_set(title) ? title : fallback);
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

dialogs::OpenFileRequest request_for(const char* title, const char* const* patterns, int count, const char* label,
                                     const char* default_title) {
    dialogs::OpenFileRequest request;
    request.title = title_or(title, default_title);
    std::string joined;
    for (int i = 0; patterns != nullptr && i < count; ++i) {
        if (!is_set(patterns[i])) continue;
        if (!joined.empty()) joined += ';';
        joined += patterns[i];
    }
    if (!joined.empty()) request.filters.push_back({is_set(label) ? label : joined, joined});
    return request;
}

// 1 with the path in the buffer, 0 with an empty buffer for a cancel or a
// path that does not fit.
int deliver(const std::string& path, char* buffer, size_t size) {
    if (path.empty() || path.size() + 1 > size) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

bool no_buffer(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return true;
    buffer[0] = '\0';
    return false;
}

}  // namespace

extern "C" int launcher_native_file_picker_available(void) { return dialogs::dialogs_available() ? 1 : 0; }

extern "C" bool launcher_picker_accepts(const char* path, const char* const* patterns, int count) {
    bool filtered = false;
    for (int i = 0; patterns != nullptr && i < count; ++i) {
        const char* pattern = patterns[i];
        if (!is_set(pattern)) continue;
        filtered = true;
        if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0) return true;
    }
    if (!filtered) return true;
    if (!is_set(path)) return false;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    const char* extension = std::strrchr(name, '.');
    if (extension == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        const char* pattern = patterns[i];
        if (is_set(pattern) && pattern[0] == '*' && pattern[1] == '.' && pattern[2] != '\0' &&
            same_ignoring_case(pattern + 1, extension)) {
            return true;
        }
    }
    return false;
}

extern "C" int launcher_pick_rom(char* buffer, size_t size) {
    if (no_buffer(buffer, size) || !dialogs::dialogs_available()) return 0;
    return deliver(dialogs::open_file_dialog(request_for(nullptr, nullptr, 0, nullptr, "Select game file")), buffer,
                   size);
}

extern "C" int launcher_try_pick_folder_in(const char* title, const char* start, char* buffer, size_t size) {
    if (no_buffer(buffer, size) || !dialogs::dialogs_available()) return -1;
    return deliver(dialogs::folder_dialog(title_or(title, "Select folder"), start != nullptr ? start : ""), buffer,
                   size);
}

extern "C" int launcher_try_pick_folder(const char* title, char* buffer, size_t size) {
    return launcher_try_pick_folder_in(title, nullptr, buffer, size);
}

extern "C" bool launcher_pick_folder(const char* title, char* buffer, size_t size) {
    return launcher_try_pick_folder(title, buffer, size) == 1;
}

extern "C" int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                                      const char* filter_label, char* buffer, size_t size) {
    if (no_buffer(buffer, size) || !dialogs::dialogs_available()) return -1;
    const dialogs::OpenFileRequest request = request_for(title, patterns, count, filter_label, "Select file");
    const std::string path = dialogs::open_file_dialog(request);
    if (path.empty()) return 0;
    if (!launcher_picker_accepts(path.c_str(), patterns, count)) {
        dialogs::message_box(request.title, launcher_i18n_text(kWrongType), dialogs::MessageIcon::kWarning);
        return 0;
    }
    return deliver(path, buffer, size);
}

extern "C" int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* filter_label,
                                  char* buffer, size_t size) {
    return launcher_try_pick_file(title, patterns, count, filter_label, buffer, size) == 1 ? 1 : 0;
}

extern "C" int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                           const char* filter_label, char* buffer, size_t size) {
    if (no_buffer(buffer, size) || !dialogs::dialogs_available()) return -1;
    return deliver(dialogs::save_file_dialog(request_for(title, patterns, count, filter_label, "Save file")), buffer,
                   size);
}

extern "C" int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                                       const char* filter_label, char* buffer, size_t size) {
    return launcher_try_pick_save_file(title, patterns, count, filter_label, buffer, size) == 1 ? 1 : 0;
}

extern "C" int launcher_file_picker_selftest(void) {
    const char* value = korvane::platform::env_raw("RECOMP_UI_PICKER_SELFTEST", korvane::platform::EnvEmpty::kIsUnset);
    if (value == nullptr || std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0) return 0;
    const int available = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available);
    char path[1024] = "";
    const int result = available != 0 ? launcher_pick_rom(path, sizeof path) : 0;
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, path);
    std::printf("[picker-selftest] builtin_fallback=%s\n", available != 0 ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}
