// Choosing a file or a folder: one request record, the desktop dialog first
// and the launcher's own browser when there is none, the browser's state and
// drawing, the game-image and BIOS requests. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "src/platform/files.h"

enum PickKind : int { pick_open_file = 0, pick_save_file = 1, pick_folder = 2 };

struct PickRequest {
    int kind = pick_open_file;
    std::string title;                  // empty: the kind's default
    std::vector<std::string> patterns;  // such as "*.gba"; empty: any file
    std::string filter_label;
    std::string start_path;  // where the built-in browser starts
    bool embedded = false;   // drawn inside the setup wizard
    std::function<void(const char*)> on_pick;  // the path, or null on cancel
};

// One listed entry of the browser's folder: its path as on disk (the folder
// joined with the name) and the name alone.
struct PickerEntry {
    std::string path;
    std::string name;
    bool is_dir = false;
};

// The browser's last listing, kept while the folder's stamp says nothing in
// it changed (the browser lists its folder every frame).
struct PickerListingCache {
    bool valid = false;
    std::string folder;
    int kind = pick_open_file;
    std::vector<std::string> patterns;
    korvane::platform::FolderStamp stamp;
    std::vector<PickerEntry> entries;
};

struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_file_field = false;
    int kind = pick_open_file;
    char title[96] = "Select file";
    char folder[1024] = {};
    char selected[1024] = {};
    char error[256] = {};
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string filter_label;
    std::function<void(const char*)> on_pick;
    PickerListingCache listing;
};

// The desktop dialog's answer; the callable's argument points here.
extern char g_pick_buf[4096];
// Set once a desktop dialog failed to run; never cleared.
extern bool g_native_picker_failed;
extern BuiltinPickerState g_picker;

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* filter_label, std::function<void(const char*)> on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_pick);

// Opens the built-in browser; an unfinished earlier request hears a cancel
// first. `model` may be null.
void open_builtin_picker(LauncherModel* model, PickRequest&& request);
// Closes the browser and reports `path` (null: cancelled).
void builtin_picker_finish(const char* path);
// Whether `p`'s file name passes the browser's patterns.
bool builtin_picker_matches(const std::filesystem::path& p);
// The same for a bare file name.
bool builtin_picker_name_matches(std::string_view name);

// Whether a folder whose listing failed with `ec` lists as empty (it exists
// but may not be read) rather than as a failure.
bool builtin_picker_lists_empty(std::error_code ec);
// The browser's listing of `folder` for `g_picker`'s kind and patterns,
// sorted: folders first, then by lower-cased name. False when the folder
// cannot be listed.
bool builtin_picker_list(const char* folder, std::vector<PickerEntry>& out);
// The name as shown: bytes that are not UTF-8 become U+FFFD.
std::string builtin_picker_label(const std::string& bytes);
// The confirm button: finishes with a path, or sets the error line.
void builtin_picker_confirm(bool in_popup);
// Enter in the folder field.
void builtin_picker_folder_entered();

// The browser's body at the cursor; hosted by the launcher's modal
// (`in_popup`) or by the setup wizard.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool in_popup);
// The launcher page's modal "##builtin_picker_modal", while the browser is
// open and not embedded.
void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme);

// The game-image and BIOS requests.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* filter_label, bool embedded);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool embedded);
void request_bios_picker(LauncherModel* model, const char* title, bool embedded);
