// The memory-card manager's file dialogs: opening and saving card images,
// importing and exporting single saves, through the desktop's dialog program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "src/platform/dialogs.h"

namespace cardpicker {

enum class Kind : int { open_card = 0, save_card_as = 1, export_save = 2, import_save = 3 };

struct Request {
    Kind kind = Kind::open_card;
    std::filesystem::path initial;  // a file to preselect, or a folder to start in
};

struct Result {
    std::filesystem::path path;  // the chosen file; empty when nothing was chosen
    std::string error;           // non-empty when the dialog failed
};

// What a dialog shows, as choose() hands it to the dialog function, and the
// file chosen, which that function writes back into `file_name`.
struct Dialog {
    bool save = false;
    std::string title;
    std::vector<korvane::platform::FileFilter> filters;
    std::string default_extension;  // without the dot
    std::string start_folder;       // empty: the dialog's own default
    std::string file_name;          // preselected; the choice on return
    bool failed = false;            // set by the dialog function when it failed
};

// A dialog function answers non-zero when the user chose a file; after zero,
// the error function answers non-zero when the dialog failed rather than
// being cancelled.
using DialogFn = int (*)(Dialog& dialog);
using ErrorFn = int (*)(const Dialog& dialog);

// The initial paths at most this many bytes long are preselected.
inline constexpr std::size_t kMaxInitialBytes = 32767;

// The dialog a kind shows, with its start folder and preselected name worked
// out from `request.initial`; a kind out of range is open_card.
Dialog describe(const Request& request);

// Shows the kind's dialog. Null `dialog`: the platform's open or save
// picker; null `error_code`: the dialog's own `failed` flag.
Result choose(const Request& request, DialogFn dialog = nullptr, ErrorFn error_code = nullptr);

}  // namespace cardpicker
