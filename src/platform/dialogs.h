// Modal user dialogs: an open-file picker and a message box with one OK button.
//
// The host's own table shows nothing: its picker answers "no file" and its
// message box does nothing, which is what a run without a display needs. A
// front end that can draw (the launcher) installs interactive versions with
// set_dialogs(); tests install scripted ones the same way.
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
    // Only existing files in existing folders can be chosen, and the current
    // working folder is left as it was.
};

struct Dialogs {
    // The chosen file's path; empty when the user cancelled or no picker can
    // be shown. Blocks while the picker is open.
    std::string (*open_file)(const OpenFileRequest& request);
    // Shows `text` under `caption` until the user dismisses it.
    void (*message_box)(const std::string& caption, const std::string& text, MessageIcon icon);
};

// The host's table: no picker, no message box.
const Dialogs& host_dialogs();

// Replaces the dialogs for the whole process; null restores the host's.
// The table must outlive its installation.
void set_dialogs(const Dialogs* dialogs);

std::string open_file_dialog(const OpenFileRequest& request);
void message_box(const std::string& caption, const std::string& text, MessageIcon icon);

}  // namespace korvane::platform
