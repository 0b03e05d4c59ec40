// The mod commit before play. The launch job's body and progress report are
// here for the window loop; arming a job waits for the background commit,
// which this program's provider does not offer.
#include "launcher/ui/launch_commit.h"

#include <exception>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_text.h"
#include "launcher/ui/launcher_pages.h"

namespace {

constexpr const char* kModFailed = "The mod operation failed.";

const char* provider_error(const char* (*error)(void*), void* user) {
    const char* text = error != nullptr ? error(user) : nullptr;
    return text != nullptr && text[0] != '\0' ? text : kModFailed;
}

}  // namespace

bool LauncherModCommitJob::queue(int (*)(void*, const char*), const char* (*)(void*), void*, const char*,
                                 int (*)(void*, const char*, RecompLauncherCModProgressFn, void*)) {
    return false;
}

void LauncherModCommitJob::start() {
    try {
        const int result = commit_with_progress != nullptr
                               ? commit_with_progress(user, rom_path.c_str(), &LauncherModCommitJob::report, this)
                               : (commit != nullptr ? commit(user, rom_path.c_str()) : 0);
        ok = result != 0 ? 1 : 0;
        if (ok == 0) safe_copy(error_text, sizeof error_text, provider_error(error, user));
    } catch (const std::exception& e) {
        ok = 0;
        safe_copy(error_text, sizeof error_text, e.what()[0] != '\0' ? e.what() : kModFailed);
    } catch (...) {
        ok = 0;
        safe_copy(error_text, sizeof error_text, "The mod operation raised an exception.");
    }
    done.store(true, std::memory_order_release);
}

int LauncherModCommitJob::report(void* context, float fraction, const char* text) {
    auto* job = static_cast<LauncherModCommitJob*>(context);
    if (job->cancel.load()) return 0;
    std::lock_guard<std::mutex> hold(job->lock);
    job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
    safe_copy(job->progress_text, sizeof job->progress_text, text != nullptr ? text : "");
    return job->cancel.load() ? 0 : 1;
}

bool LauncherModPreparation::read_revision(void* user_data, std::uint64_t (*revision)(void*), std::uint64_t* out) {
    try {
        *out = revision != nullptr ? revision(user_data) : 0;
        return true;
    } catch (const std::exception& e) {
        safe_copy(prep_error, sizeof prep_error, e.what()[0] != '\0' ? e.what() : kModFailed);
    } catch (...) {
        safe_copy(prep_error, sizeof prep_error, "The mod preparation callback raised an exception.");
    }
    raised = 1;
    return false;
}

bool LauncherModPreparation::observe(const RecompLauncherCModProvider* p, const char* path, std::uint64_t revision) {
    try {
        observed_path = path != nullptr ? path : "";
    } catch (const std::exception& e) {
        safe_copy(prep_error, sizeof prep_error, e.what()[0] != '\0' ? e.what() : kModFailed);
        return false;
    }
    provider = p;
    observed_revision = revision;
    observing = 1;
    raised = 0;
    return true;
}

int LauncherModPreparation::request(const RecompLauncherCModProvider*, const char*, bool) {
    prep_error[0] = '\0';
    return 1;
}

bool mod_commit_launch(LauncherModel* model) {
    if (model == nullptr) return true;
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p != nullptr && p->commit != nullptr &&
        p->commit(p->user_data, launcher_model_effective_rom_path(model)) == 0) {
        mod_note_error(model);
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
