#include "src/platform/dialogs.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

#include "src/platform/env.h"
#include "src/platform/process.h"
#include "src/platform/log.h"

namespace korvane::platform {

namespace {

namespace fs = std::filesystem;

enum class Program { kNone, kZenity, kKdialog };

bool on_path(const std::string& name) {
    const std::optional<std::string> path = env_get("PATH");
    if (!path) return false;
    std::stringstream entries(*path);
    for (std::string folder; std::getline(entries, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

bool has_display() {
    return env_raw("DISPLAY", EnvEmpty::kIsUnset) != nullptr || env_raw("WAYLAND_DISPLAY", EnvEmpty::kIsUnset) != nullptr;
}

// Looked up at every dialog: PATH and the display may change between them.
Program dialog_program() {
    if (!has_display()) return Program::kNone;
    if (on_path("zenity")) return Program::kZenity;
    if (on_path("kdialog")) return Program::kKdialog;
    return Program::kNone;
}

// Runs the dialog program and answers the first line it printed when it
// exited with 0; a cancel is exit 1, anything else a failure. The answer goes
// through a file in a folder of our own, so nobody else's file in the shared
// temporary folder can stand in its place.
FileChoice run_dialog_choice(const std::vector<std::string>& argv) {
    FileChoice choice;
    choice.failed = true;
    std::string folder = (fs::temp_directory_path() / "kv-dialog-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return choice;
    const std::string answer = folder + "/answer";
    SpawnOptions options;
    options.stdout_path = answer;
    options.search_path = true;
    ChildProcess child;
    if (spawn_process(argv, options, &child, nullptr)) {
        const ExitStatus status = wait_process(&child);
        if (status.kind == ExitKind::kExited && status.code == 0) {
            std::ifstream in(answer, std::ios::binary);
            std::getline(in, choice.path);
            choice.failed = false;
        } else if (status.kind == ExitKind::kExited && status.code == 1) {
            choice.failed = false;
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return choice;
}

std::string run_dialog(const std::vector<std::string>& argv) { return run_dialog_choice(argv).path; }

// zenity: "GBA ROM | *.gba *.agb"; kdialog: "*.gba *.agb|GBA ROM", one per line.
std::string spaced_patterns(const std::string& patterns) {
    std::string out = patterns;
    for (char& c : out) {
        if (c == ';') c = ' ';
    }
    return out;
}

std::string title_or(const std::string& title, const char* fallback) { return title.empty() ? fallback : title; }

// kdialog reads a leading "-" as an option: such a relative path is named
// from the current folder.
std::string kdialog_path(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// Where the picker starts: the folder and the preselected name, or "".
std::string start_path(const OpenFileRequest& request) {
    if (request.start_folder.empty()) return request.file_name;
    if (request.file_name.empty()) return request.start_folder + "/";
    return (fs::path(request.start_folder) / request.file_name).string();
}

FileChoice file_dialog_choice(const OpenFileRequest& request, bool save) {
    const Program program = dialog_program();
    std::vector<std::string> argv;
    const std::string start = start_path(request);
    if (program == Program::kZenity) {
        argv = {"zenity", "--file-selection", "--title=" + title_or(request.title, save ? "Save file" : "Open file")};
        if (save) argv.push_back("--save");
        if (!start.empty()) argv.push_back("--filename=" + start);
        for (const FileFilter& filter : request.filters) {
            argv.push_back("--file-filter=" + filter.description + " | " + spaced_patterns(filter.patterns));
        }
    } else if (program == Program::kKdialog) {
        std::string filters;
        for (const FileFilter& filter : request.filters) {
            if (!filters.empty()) filters += "\n";
            filters += spaced_patterns(filter.patterns) + "|" + filter.description;
        }
        argv = {"kdialog", "--title", title_or(request.title, save ? "Save file" : "Open file"),
                save ? "--getsavefilename" : "--getopenfilename", start.empty() ? "." : kdialog_path(start), filters};
    } else {
        return {};
    }
    FileChoice choice = run_dialog_choice(argv);
    if (save && !choice.path.empty() && !request.default_extension.empty() &&
        !fs::path(choice.path).has_extension()) {
        choice.path += "." + request.default_extension;
    }
    return choice;
}

std::string host_open_file(const OpenFileRequest& request) { return file_dialog_choice(request, false).path; }

std::string host_save_file(const OpenFileRequest& request) { return file_dialog_choice(request, true).path; }

std::string host_folder(const std::string& title, const std::string& start) {
    const Program program = dialog_program();
    const std::string shown = title_or(title, "Select folder");
    if (program == Program::kZenity) {
        std::vector<std::string> argv{"zenity", "--file-selection", "--directory", "--title=" + shown};
        if (!start.empty()) argv.push_back("--filename=" + start + "/");
        return run_dialog(argv);
    }
    if (program == Program::kKdialog) {
        return run_dialog({"kdialog", "--title", shown, "--getexistingdirectory", start.empty() ? "." : kdialog_path(start)});
    }
    return {};
}

void host_message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
    const Program program = dialog_program();
    const bool error = icon == MessageIcon::kError;
    if (program == Program::kZenity) {
        run_dialog({"zenity", error ? "--error" : "--warning", "--no-markup", "--title=" + caption, "--text=" + text});
    } else if (program == Program::kKdialog) {
        run_dialog({"kdialog", "--title", caption, error ? "--error" : "--sorry", text});
    } else {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "%s: %s\n", caption.c_str(), text.c_str());
    }
}

bool host_available() { return dialog_program() != Program::kNone; }

constexpr Dialogs kHostDialogs{host_open_file, host_message_box, host_save_file, host_folder, host_available,
                               file_dialog_choice};

std::atomic<const Dialogs*> g_dialogs{&kHostDialogs};
std::atomic<bool> g_allowed{true};

}  // namespace

const Dialogs& host_dialogs() { return kHostDialogs; }

void set_dialogs(const Dialogs* dialogs) { g_dialogs.store(dialogs != nullptr ? dialogs : &kHostDialogs); }

void set_dialogs_allowed(bool allowed) { g_allowed.store(allowed); }

bool dialogs_available() {
    if (!g_allowed.load()) return false;
    const Dialogs* table = g_dialogs.load();
    return table->available == nullptr || table->available();
}

std::string open_file_dialog(const OpenFileRequest& request) {
    return g_allowed.load() ? g_dialogs.load()->open_file(request) : std::string();
}

std::string save_file_dialog(const OpenFileRequest& request) {
    const Dialogs* table = g_dialogs.load();
    return g_allowed.load() && table->save_file != nullptr ? table->save_file(request) : std::string();
}

FileChoice choose_file_dialog(const OpenFileRequest& request, bool save) {
    if (!g_allowed.load()) return {};
    const Dialogs* table = g_dialogs.load();
    if (table->choose_file != nullptr) return table->choose_file(request, save);
    return {save ? save_file_dialog(request) : open_file_dialog(request), false};
}

std::string folder_dialog(const std::string& title, const std::string& start) {
    const Dialogs* table = g_dialogs.load();
    return g_allowed.load() && table->folder != nullptr ? table->folder(title, start) : std::string();
}

void message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
    if (g_allowed.load()) g_dialogs.load()->message_box(caption, text, icon);
}

}  // namespace korvane::platform
