#include "launcher/core/launcher_bios_check.h"

#include <filesystem>
#include <system_error>

#include "src/runtime/mods/text_cells.h"

namespace {

}  // namespace

extern "C" void launcher_model_refresh_bios_status(LauncherModel* model) {
    if (model == nullptr) return;
    model->bios_ok = 0;
    model->bios_warning = 0;
    model->bios_needs_regen = 0;
    model->bios_message[0] = '\0';
    model->bios_builtin = 0;
    model->bios_rejected = 0;
    if (model->bios_required == 0) {
        model->bios_ok = 1;
        return;
    }

    const char* bios_path = model->settings.bios_path;
    RecompLauncherCBiosVerify verdict{};
    int answer = 0;
    if (model->bios_verify_ex_fn != nullptr) {
        const char* rom = model->rom_selected != 0 ? model->rom_path : "";
        answer = model->bios_verify_ex_fn(model->bios_verify_user, bios_path, rom, &verdict);
    } else if (model->bios_verify_fn != nullptr) {
        answer = model->bios_verify_fn(bios_path, &verdict);
    } else {
        // No host check: the file's existence is all that is known. A folder
        // is not a BIOS file, although the C library opens one for reading.
        std::error_code ec;
        if (!is_set(bios_path)) {
            model->bios_ok = 1;
            safe_copy(model->bios_message, sizeof model->bios_message, "Using OpenBIOS.");
        } else if (std::filesystem::is_regular_file(bios_path, ec)) {
            model->bios_ok = 1;
        } else {
            safe_copy(model->bios_message, sizeof model->bios_message, "BIOS file not found.");
        }
        return;
    }

    if (answer == 0) {
        safe_copy(model->bios_message, sizeof model->bios_message, "BIOS verification failed.");
        return;
    }
    // The host's text is used only up to its cell, terminated or not.
    verdict.message[sizeof verdict.message - 1] = '\0';
    model->bios_builtin = verdict.builtin != 0;
    model->bios_ok = verdict.ok != 0 || verdict.builtin != 0;
    model->bios_warning = verdict.warning != 0;
    if (is_set(bios_path)) {
        model->bios_needs_regen = verdict.needs_regen != 0;
        safe_copy(model->bios_message, sizeof model->bios_message, verdict.message);
    } else if (verdict.message[0] != '\0') {
        safe_copy(model->bios_message, sizeof model->bios_message, verdict.message);
    } else if (model->bios_ok != 0 && !is_set(model->bios_name)) {
        safe_copy(model->bios_message, sizeof model->bios_message, "Using OpenBIOS.");
    }
}

extern "C" bool launcher_model_bios_applies(const LauncherModel* model) {
    return model != nullptr && model->bios_required != 0 && model->bios_builtin == 0;
}

extern "C" bool launcher_model_bios_missing(const LauncherModel* model) {
    return launcher_model_bios_applies(model) && model->bios_ok == 0;
}
