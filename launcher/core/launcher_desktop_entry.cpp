#include "launcher/core/launcher_desktop_entry.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "launcher/core/launcher_files.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoFolder = "Could not find the folder.";
constexpr const char* kNoRemove = "Could not remove the shortcut.";
constexpr const char* kNoProgram = "Could not find the game's program file.";
constexpr const char* kNoCreate = "The shortcut could not be created.";

bool valid_app_id(const char* id) {
    if (id == nullptr || id[0] == '\0') return false;
    for (const char* c = id; *c != '\0'; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '.' || *c == '_';
        if (!ok) return false;
    }
    // "." and ".." would name folders, not files.
    return std::strcmp(id, ".") != 0 && std::strcmp(id, "..") != 0;
}

bool valid_app_name(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strpbrk(name, "\\/:*?\"<>|") == nullptr;
}

bool set(const char* text) { return text != nullptr && text[0] != '\0'; }

std::string home() {
    const std::optional<std::string> h = korvane::platform::env_get("HOME");
    return h && !h->empty() && (*h)[0] == '/' ? *h : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else
// the fallback under the home folder.
std::string xdg_base(const char* variable, const char* under_home) {
    const std::optional<std::string> v = korvane::platform::env_get(variable);
    if (v && !v->empty() && (*v)[0] == '/') return *v;
    const std::string h = home();
    return h.empty() ? std::string() : h + "/" + under_home;
}

// XDG_DESKTOP_DIR from user-dirs.dirs: a quoted value, absolute or starting
// with "$HOME", backslash escaping the next character.
std::string desktop_from_user_dirs() {
    const std::string config = xdg_base("XDG_CONFIG_HOME", ".config");
    if (config.empty()) return {};
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, 15, "XDG_DESKTOP_DIR") != 0) continue;
        i = line.find_first_not_of(" \t", i + 15);
        if (i == std::string::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line[i] != '"') continue;
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) continue;
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            const std::string h = home();
            if (h.empty()) return {};
            return h + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') return value;
    }
    return {};
}

// The general escapes of a desktop-entry value.
std::string escape_value(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ': out += i == 0 ? "\\s" : " "; break;  // a leading blank would be trimmed
            default: out += c;
        }
    }
    return out;
}

// One Exec argument: quoted, with the characters that quoting reserves
// escaped and "%" doubled so that it is no field code. The value's general
// escapes apply on top.
std::string exec_argument(const std::string& arg) {
    std::string quoted = "\"";
    for (const char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_value(quoted);
}

std::optional<std::string> entry_path(const LauncherDesktopEntry* entry, int location) {
    if (entry == nullptr || !valid_app_id(entry->app_id) || !valid_app_name(entry->app_name)) return std::nullopt;
    const std::string folder = korvane_launcher::desktop_entry_folder(location);
    if (folder.empty()) return std::nullopt;
    return folder + "/" + entry->app_id + ".desktop";
}

bool fail(char* err, size_t err_size, const char* text) {
    if (err != nullptr && err_size > 0) std::snprintf(err, err_size, "%s", text);
    return false;
}

}  // namespace

namespace korvane_launcher {

std::string desktop_entry_folder(int location) {
    if (location == LDE_DESKTOP) {
        std::string desktop = desktop_from_user_dirs();
        if (desktop.empty()) {
            const std::string h = home();
            if (!h.empty()) desktop = h + "/Desktop";
        }
        return desktop;
    }
    if (location == LDE_MENU) {
        const std::string data = xdg_base("XDG_DATA_HOME", ".local/share");
        return data.empty() ? std::string() : data + "/applications";
    }
    return {};
}

std::string desktop_entry_text(const LauncherDesktopEntry& entry, const std::string& program, const std::string& folder) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
    text += "Name=" + escape_value(entry.app_name != nullptr ? entry.app_name : "") + "\n";
    if (set(entry.app_description)) text += "Comment=" + escape_value(entry.app_description) + "\n";
    text += "Exec=" + exec_argument(program) + "\n";
    text += "Path=" + escape_value(folder) + "\n";
    if (set(entry.icon_png_path)) {
        std::string icon = entry.icon_png_path;
        if (icon[0] != '/' && !folder.empty()) icon = folder + "/" + icon;  // Icon takes a name or an absolute path
        text += "Icon=" + escape_value(icon) + "\n";
    }
    text += "Terminal=false\nCategories=Game;\n";
    return text;
}

}  // namespace korvane_launcher

extern "C" {

bool lde_supported(int location) { return location == LDE_DESKTOP || location == LDE_MENU; }

const char* lde_menu_label(void) { return "Applications menu"; }

bool lde_exists(const LauncherDesktopEntry* entry, int location) {
    const std::optional<std::string> path = entry_path(entry, location);
    std::error_code ec;
    return path && fs::is_regular_file(*path, ec);
}

bool lde_set(const LauncherDesktopEntry* entry, int location, bool on, char* err, size_t err_size) {
    const std::optional<std::string> path = entry_path(entry, location);
    if (!path) return fail(err, err_size, kNoFolder);
    std::error_code ec;
    if (!on) {
        if (!fs::exists(fs::symlink_status(*path, ec))) return true;
        return korvane::platform::remove_file(*path) ? true : fail(err, err_size, kNoRemove);
    }

    const std::string program = korvane::platform::executable_path();
    if (program.empty()) return fail(err, err_size, kNoProgram);
    const char* program_dir = launcher_program_dir();
    const std::string folder = set(entry->install_dir) ? entry->install_dir : program_dir != nullptr ? program_dir : "";

    // The menu's folder is ours to create; the desktop is the user's and
    // must be there already.
    const std::string parent = fs::path(*path).parent_path().string();
    if (location == LDE_MENU) fs::create_directories(parent, ec);
    if (!fs::is_directory(parent, ec)) return fail(err, err_size, kNoFolder);

    const std::string text = korvane_launcher::desktop_entry_text(*entry, program, folder);
    std::string error;
    if (!korvane::platform::write_file_atomic(*path, text.data(), text.size(), &error)) {
        return fail(err, err_size, kNoCreate);
    }
    // A desktop shows an entry as a launcher only when it is executable.
    if (location == LDE_DESKTOP) {
        fs::permissions(*path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
        if (ec) return fail(err, err_size, kNoCreate);
    }
    return true;
}

}  // extern "C"
