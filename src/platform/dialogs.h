// Modal user dialogs: open-file, save-file and folder pickers and a message
// box with one OK button.
//
// The host's table runs the desktop's dialog program: zenity, else kdialog,
// found on PATH and started without a shell, the chosen path read from its
// standard output. With no display (neither DISPLAY nor WAYLAND_DISPLAY) or
// neither program, no dialog is available: pickers answer "no file" and a
// message box becomes one line on standard error. A run that must never wait
// on the user (headless, bounded, or driven over the debug port) forbids
// dialogs; then nothing is started at all. Tests install scripted tables
// with set_dialogs().
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

enum class MessageIcon { kWarning, kError };

struct FileFilter {
    std::string description;  // "GBA ROM (*.gba;*.GBA)"
    std::string patterns;     // "*.gba;*.GBA"
};

struct OpenFileRequest {
    std::string title;                // empty: the platform's default title
    std::vector<FileFilter> filters;  // the first one is selected
    std::string start_folder;         // empty: the program's own choice
    std::string file_name;            // preselected in the start folder
    // Added to a saved name that has no extension ("mcd", no dot).
    std::string default_extension;
    // Only existing files in existing folders can be chosen, and the current
    // working folder is left as it was.
};

// A file picker's answer: the chosen path (empty when nothing was chosen)
// and whether the picker itself failed (the program could not start, died
// or exited with something other than a choice or a cancel).
struct FileChoice {
    std::string path;
    bool failed = false;
};

struct Dialogs {
    // The chosen file's path; empty when the user cancelled or no picker can
    // be shown. Blocks while the picker is open.
    std::string (*open_file)(const OpenFileRequest& request);
    // Shows `text` under `caption` until the user dismisses it.
    void (*message_box)(const std::string& caption, const std::string& text, MessageIcon icon);
    // Where to save a file (it need not exist); empty when cancelled. Null:
    // the table has no such picker.
    std::string (*save_file)(const OpenFileRequest& request) = nullptr;
    // An existing folder, the picker opened at `start` (empty: anywhere);
    // empty when cancelled. Null: no such picker.
    std::string (*folder)(const std::string& title, const std::string& start) = nullptr;
    // Whether the pickers can be shown at all. Null: they can.
    bool (*available)() = nullptr;
    // An open (`save` false) or save picker that tells a cancel from a
    // failure. Null: open_file and save_file stand in, never failing.
    FileChoice (*choose_file)(const OpenFileRequest& request, bool save) = nullptr;
};

// The host's table: the desktop's dialog program.
const Dialogs& host_dialogs();

// Replaces the dialogs for the whole process; null restores the host's.
// The table must outlive its installation.
void set_dialogs(const Dialogs* dialogs);

// False: every picker answers "no file", message boxes show nothing and
// dialogs_available() is false, whatever table is installed. Set by a
// session before it resolves any file.
void set_dialogs_allowed(bool allowed);

bool dialogs_available();
std::string open_file_dialog(const OpenFileRequest& request);
std::string save_file_dialog(const OpenFileRequest& request);
FileChoice choose_file_dialog(const OpenFileRequest& request, bool save);
std::string folder_dialog(const std::string& title, const std::string& start);
void message_box(const std::string& caption, const std::string& text, MessageIcon icon);

}  // namespace korvane::platform
