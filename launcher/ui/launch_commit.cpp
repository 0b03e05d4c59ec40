#include "launcher/ui/launch_commit.h"

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_text.h"

namespace {

void note_provider_error(LauncherModel* model) {
    const RecompLauncherCModProvider* p = model->mod_provider;
    const char* text = p != nullptr && p->error != nullptr ? p->error(p->user_data) : nullptr;
    safe_copy(model->mod_status_text, sizeof model->mod_status_text,
              text != nullptr && text[0] != '\0' ? text : "The mod operation failed.");
}

}  // namespace

bool LauncherModCommitJob::queue(int (*)(void*, const char*), const char* (*)(void*), void*, const char*,
                                 int (*)(void*, const char*, RecompLauncherCModProgressFn, void*)) {
    safe_copy(error_text, sizeof error_text, "Background mod commits are not available.");
    return false;
}

bool LauncherModPreparation::read_revision(void* user_data, std::uint64_t (*revision)(void*), std::uint64_t* out) {
    if (revision == nullptr || out == nullptr) return false;
    *out = revision(user_data);
    return true;
}

bool LauncherModPreparation::observe(const RecompLauncherCModProvider*, const char*, std::uint64_t) { return true; }

int LauncherModPreparation::request(const RecompLauncherCModProvider*, const char*, bool) {
    safe_copy(prep_error, sizeof prep_error, "Background mod preparation is not available.");
    return 3;
}

bool mod_commit_launch(LauncherModel* model) {
    if (model == nullptr) return true;
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p != nullptr && p->commit != nullptr && p->commit(p->user_data, launcher_model_effective_rom_path(model)) == 0) {
        note_provider_error(model);
        return false;
    }
    if (model->bios_required != 0 && (model->bios_verify_fn != nullptr || model->bios_verify_ex_fn != nullptr)) {
        launcher_model_refresh_bios_status(model);
        if (model->bios_ok == 0) {
            safe_copy(model->mod_status_text, sizeof model->mod_status_text, model->bios_message);
            return false;
        }
    }
    return true;
}
