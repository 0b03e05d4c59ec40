#include "launcher/ui/card_picker.h"

#include <system_error>

#include "launcher/core/launcher_i18n.h"

namespace cardpicker {

namespace {

namespace fs = std::filesystem;

struct CardKindText {
    bool save;
    const char* title;
    bool card_images;  // else single saves
};

constexpr CardKindText kCardKinds[] = {
    {false, "Open Card", true},
    {true, "Save Card As", true},
    {true, "Export PS1 save", false},
    {false, "Import PS1 save", false},
};

std::vector<korvane::platform::FileFilter> card_kind_filters(bool card_images) {
    if (card_images) return {{"PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"}, {"All files", "*"}};
    return {{"PS1 single saves", "*.mcs"}, {"All files", "*"}};
}

int card_platform_dialog(Dialog& dialog) {
    korvane::platform::OpenFileRequest request;
    request.title = dialog.title;
    request.filters = dialog.filters;
    request.start_folder = dialog.start_folder;
    request.file_name = dialog.file_name;
    request.default_extension = dialog.default_extension;
    const korvane::platform::FileChoice choice = korvane::platform::choose_file_dialog(request, dialog.save);
    dialog.failed = choice.failed;
    dialog.file_name = choice.path;
    return choice.path.empty() ? 0 : 1;
}

int card_dialog_failed(const Dialog& dialog) { return dialog.failed ? 1 : 0; }

}  // namespace

Dialog describe(const Request& request) {
    const int index = static_cast<int>(request.kind);
    const CardKindText& kind = kCardKinds[index >= 0 && index < 4 ? index : 0];
    Dialog dialog;
    dialog.save = kind.save;
    dialog.title = kind.title;
    dialog.filters = card_kind_filters(kind.card_images);
    dialog.default_extension = kind.card_images ? "mcd" : "mcs";

    const std::string& initial = request.initial.native();
    std::error_code ec;
    if (!initial.empty() && fs::is_directory(request.initial, ec)) {
        dialog.start_folder = initial;
    } else {
        dialog.start_folder = request.initial.parent_path().native();
        // A path too long for the dialog is not preselected; its folder still
        // is where the dialog starts.
        if (initial.size() <= kMaxInitialBytes) dialog.file_name = request.initial.filename().native();
    }
    if (dialog.start_folder.size() > kMaxInitialBytes) dialog.start_folder.clear();
    return dialog;
}

Result choose(const Request& request, DialogFn dialog, ErrorFn error_code) {
    Dialog shown = describe(request);
    if (dialog == nullptr) dialog = card_platform_dialog;
    if (error_code == nullptr) error_code = card_dialog_failed;
    Result result;
    if (dialog(shown) != 0) {
        result.path = fs::path(shown.file_name);
    } else if (error_code(shown) != 0) {
        result.error = tr("The file dialog failed. No card was changed.");
    }
    return result;
}

}  // namespace cardpicker
