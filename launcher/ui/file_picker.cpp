// The request record's dispatch (desktop dialog first, the built-in browser
// when there is none), the browser's state and its pattern test, and the
// game-image and BIOS requests.
#include "launcher/ui/file_picker.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_file_picker.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/ui/widgets.h"

namespace fs = std::filesystem;

char g_pick_buf[4096] = {};
bool g_native_picker_failed = false;
BuiltinPickerState g_picker;

namespace {

bool is_regular(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool is_folder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

std::string current_folder() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

std::string start_folder(LauncherModel* model, const PickRequest& request) {
    if (!request.start_path.empty()) {
        std::error_code ec;
        const fs::file_status st = fs::status(request.start_path, ec);
        if (!ec && (fs::is_regular_file(st) || fs::is_directory(st))) return request.start_path;
    }
    if (model != nullptr && is_regular(model->rom_path)) return model->rom_path;
    if (const char* app = std::getenv("RECOMP_APPIMAGE_PATH"); app != nullptr && app[0] != '\0') {
        const fs::path parent = fs::path(app).parent_path();
        std::error_code ec;
        if (!parent.empty() && fs::exists(parent, ec)) return parent.string();
    }
    if (const char* home = std::getenv("HOME"); home != nullptr) return home;
    return current_folder();
}

}  // namespace

void ui_pick(LauncherModel* model, PickRequest request) {
    if (launcher_native_file_picker_available() != 0) {
        std::vector<const char*> patterns;
        for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
        const char* const* list = patterns.empty() ? nullptr : patterns.data();
        const int count = static_cast<int>(patterns.size());
        const char* title = request.title.empty() ? nullptr : request.title.c_str();
        const char* label = request.filter_label.empty() ? nullptr : request.filter_label.c_str();
        int result = -1;
        switch (request.kind) {
            case pick_open_file:
                result = launcher_try_pick_file(title, list, count, label, g_pick_buf, sizeof g_pick_buf);
                break;
            case pick_save_file:
                result = launcher_try_pick_save_file(title, list, count, label, g_pick_buf, sizeof g_pick_buf);
                break;
            case pick_folder:
                result = launcher_try_pick_folder_in(title, request.start_path.empty() ? nullptr
                                                                                       : request.start_path.c_str(),
                                                     g_pick_buf, sizeof g_pick_buf);
                break;
            default: break;
        }
        if (result == 1 || result == 0) {
            if (request.on_pick) request.on_pick(result == 1 ? g_pick_buf : nullptr);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* filter_label, std::function<void(const char*)> on_pick) {
    PickRequest request;
    request.kind = pick_open_file;
    if (title != nullptr) request.title = title;
    request.patterns = std::move(patterns);
    if (filter_label != nullptr) request.filter_label = filter_label;
    request.on_pick = std::move(on_pick);
    ui_pick(model, std::move(request));
}

void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_pick) {
    PickRequest request;
    request.kind = pick_folder;
    if (title != nullptr) request.title = title;
    request.on_pick = std::move(on_pick);
    ui_pick(model, std::move(request));
}

void open_builtin_picker(LauncherModel* model, PickRequest&& request) {
    // A caller still waiting on an unfinished request hears a cancel first.
    if (g_picker.on_pick) builtin_picker_finish(nullptr);
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.embedded = request.embedded;
    g_picker.patterns = std::move(request.patterns);
    g_picker.filter_label = std::move(request.filter_label);
    g_picker.on_pick = std::move(request.on_pick);
    std::string title = request.title;
    if (title.empty())
        title = request.kind == pick_folder ? "Select folder" : request.kind == pick_save_file ? "Save file" : "Select file";
    copy_whole_chars(g_picker.title, sizeof g_picker.title, title.c_str());

    std::string start = start_folder(model, request);
    if (is_regular(start)) {
        if (request.kind != pick_folder) copy_whole_chars(g_picker.selected, sizeof g_picker.selected, start.c_str());
        start = fs::path(start).parent_path().string();
    }
    if (!is_folder(start)) start = current_folder();
    copy_whole_chars(g_picker.folder, sizeof g_picker.folder, start.c_str());
    g_picker.focus_file_field = true;
}

void builtin_picker_finish(const char* path) {
    std::function<void(const char*)> on_pick = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};
    if (on_pick) on_pick(path);
}

bool builtin_picker_name_matches(std::string_view name) {
    if (g_picker.patterns.empty()) return true;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Equal whatever the ASCII letter case, without copying either side.
    const auto same = [&](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    };
    for (const std::string& pattern : g_picker.patterns) {
        if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
        if (pattern[0] == '*') {
            const std::string_view rest = std::string_view(pattern).substr(1);
            if (rest.size() <= name.size() && same(name.substr(name.size() - rest.size()), rest)) return true;
        } else if (same(pattern, name)) {
            return true;
        }
    }
    return false;
}

bool builtin_picker_matches(const fs::path& p) {
    // The last component of the narrow path, without building a path for it.
    const std::string& native = p.native();
    const size_t slash = native.find_last_of('/');
    return builtin_picker_name_matches(slash == std::string::npos ? std::string_view(native)
                                                                  : std::string_view(native).substr(slash + 1));
}

PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* filter_label, bool embedded) {
    PickRequest request;
    request.kind = pick_open_file;
    request.title = title != nullptr && title[0] != '\0' ? title : "Select game file";
    if (patterns != nullptr)
        for (int i = 0; i < count; ++i)
            if (patterns[i] != nullptr) request.patterns.emplace_back(patterns[i]);
    if (filter_label != nullptr) request.filter_label = filter_label;
    if (model != nullptr && is_regular(model->rom_path)) {
        request.start_path = model->rom_path;
    } else if (const char* hint = std::getenv("RECOMP_DISC_HINT"); hint != nullptr && is_regular(hint)) {
        request.start_path = hint;
    }
    request.embedded = embedded;
    return request;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool embedded) {
    PickRequest request = rom_pick_request(model, title, patterns, count, filter_label, embedded);
    request.on_pick = [model](const char* path) {
        if (path != nullptr) launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(request));
}

void request_bios_picker(LauncherModel* model, const char* title, bool embedded) {
    PickRequest request;
    request.kind = pick_open_file;
    request.title = title != nullptr && title[0] != '\0' ? title : "Select BIOS file";
    if (model != nullptr && model->bios_patterns != nullptr && model->bios_pattern_count > 0) {
        for (int i = 0; i < model->bios_pattern_count; ++i)
            if (model->bios_patterns[i] != nullptr) request.patterns.emplace_back(model->bios_patterns[i]);
        request.filter_label = model->bios_filter_label != nullptr ? model->bios_filter_label : "BIOS image";
    } else {
        request.patterns = {"*.bin", "*.rom"};
        request.filter_label = "BIOS image (.bin .rom)";
    }
    if (model != nullptr && model->settings.bios_path[0] != '\0') request.start_path = model->settings.bios_path;
    request.embedded = embedded;
    request.on_pick = [model](const char* path) {
        if (path != nullptr) launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(request));
}
