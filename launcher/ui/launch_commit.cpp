// The mod commit before play: the synchronous commit, the launch job and the
// preparation that arms it.
#include "launcher/ui/launch_commit.h"

#include <exception>
#include <system_error>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/settings_rows.h"

namespace {

constexpr const char* kModFailed = "The mod operation failed.";
constexpr const char* kJobRaised = "The mod operation raised an exception.";
constexpr const char* kPrepRaised = "The mod preparation callback raised an exception.";

const char* provider_error(const char* (*error)(void*), void* user) {
    const char* text = error != nullptr ? error(user) : nullptr;
    return text != nullptr && text[0] != '\0' ? text : kModFailed;
}

template <std::size_t N>
void note_exception(char (&out)[N], const std::exception& e) {
    const char* what = e.what();
    copy_whole_chars(out, N, what != nullptr && what[0] != '\0' ? what : kModFailed);
}

// Arms `job`; the caller has checked that it may.
bool arm_commit_job(LauncherModCommitJob& job, int (*commit_fn)(void*, const char*), const char* (*error_fn)(void*),
                    void* user_data, const char* rom,
                    int (*progress_fn)(void*, const char*, RecompLauncherCModProgressFn, void*)) {
    try {
        job.rom_path = rom != nullptr ? rom : "";
    } catch (const std::exception& e) {
        note_exception(job.error_text, e);
        return false;
    }
    job.commit = commit_fn;
    job.commit_with_progress = progress_fn;
    job.error = error_fn;
    job.user = user_data;
    job.cancel.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> hold(job.lock);
        job.progress = -1.0f;
        job.progress_text[0] = '\0';
    }
    job.error_text[0] = '\0';
    job.ok = 0;
    job.done.store(false, std::memory_order_release);
    job.running = 1;
    job.start_pending = 1;
    return true;
}

}  // namespace

bool LauncherModCommitJob::queue(int (*commit_fn)(void*, const char*), const char* (*error_fn)(void*),
                                 void* user_data, const char* rom,
                                 int (*progress_fn)(void*, const char*, RecompLauncherCModProgressFn, void*)) {
    if (commit_fn == nullptr || running != 0) return false;
    return arm_commit_job(*this, commit_fn, error_fn, user_data, rom, progress_fn);
}

void LauncherModCommitJob::start() {
    if (start_pending == 0) return;
    start_pending = 0;
    // A finished worker of an earlier job is joined before the next starts.
    if (thread.joinable()) thread.join();
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        ok = 0;
        note_exception(error_text, e);
        done.store(true, std::memory_order_release);
    }
}

void LauncherModCommitJob::run() {
    try {
        const int result = commit_with_progress != nullptr
                               ? commit_with_progress(user, rom_path.c_str(), &LauncherModCommitJob::report, this)
                               : commit(user, rom_path.c_str());
        ok = result != 0 ? 1 : 0;
        if (ok == 0) copy_whole_chars(error_text, sizeof error_text, provider_error(error, user));
    } catch (const std::exception& e) {
        ok = 0;
        note_exception(error_text, e);
    } catch (...) {
        ok = 0;
        copy_whole_chars(error_text, sizeof error_text, kJobRaised);
    }
    done.store(true, std::memory_order_release);
}

bool LauncherModCommitJob::request_cancel() {
    if (commit_with_progress == nullptr) return false;
    cancel.store(true, std::memory_order_release);
    return true;
}

int LauncherModCommitJob::report(void* context, float fraction, const char* text) {
    auto* job = static_cast<LauncherModCommitJob*>(context);
    if (job == nullptr || job->cancel.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> hold(job->lock);
    job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
    copy_whole_chars(job->progress_text, sizeof job->progress_text, text != nullptr ? text : "");
    return job->cancel.load(std::memory_order_acquire) ? 0 : 1;
}

bool LauncherModPreparation::read_revision(void* user_data, std::uint64_t (*revision)(void*), std::uint64_t* out) {
    try {
        *out = revision != nullptr ? revision(user_data) : 0;
        return true;
    } catch (const std::exception& e) {
        note_exception(prep_error, e);
    } catch (...) {
        copy_whole_chars(prep_error, sizeof prep_error, kPrepRaised);
    }
    raised = 1;
    return false;
}

bool LauncherModPreparation::observe(const RecompLauncherCModProvider* p, const char* path, std::uint64_t revision) {
    try {
        observed_path = path != nullptr ? path : "";
    } catch (const std::exception& e) {
        note_exception(prep_error, e);
        return false;
    }
    provider = p;
    observed_revision = revision;
    observing = 1;
    raised = 0;
    return true;
}

int LauncherModPreparation::request(const RecompLauncherCModProvider* p, const char* path, bool launch_after_success) {
    prep_error[0] = '\0';
    if (p == nullptr || p->prepare == nullptr) {
        copy_whole_chars(prep_error, sizeof prep_error, kModFailed);
        return 3;
    }
    int rc = 0;
    try {
        rc = p->prepare(p->user_data, path != nullptr ? path : "");
        if (rc == 1) return 1;
        if (rc != 0) {
            copy_whole_chars(prep_error, sizeof prep_error, provider_error(p->error, p->user_data));
            return 3;
        }
    } catch (const std::exception& e) {
        note_exception(prep_error, e);
        raised = 1;
        return 3;
    } catch (...) {
        copy_whole_chars(prep_error, sizeof prep_error, kPrepRaised);
        raised = 1;
        return 3;
    }
    launch_after = launch_after_success ? 1 : 0;
    if (running != 0 || p->commit == nullptr) {
        // Not reached from the window loop, which asks only when it could
        // arm; the failure still says something.
        copy_whole_chars(prep_error, sizeof prep_error, kModFailed);
        return 3;
    }
    return arm_commit_job(*this, p->commit, p->error, p->user_data, path, p->commit_with_progress) ? 2 : 3;
}

int mod_commit_now(const RecompLauncherCModProvider* p, const char* path, char* why, std::size_t why_size) {
    try {
        if (p->commit(p->user_data, path != nullptr ? path : "") != 0) return 1;
        copy_whole_chars(why, why_size, provider_error(p->error, p->user_data));
    } catch (const std::exception& e) {
        copy_whole_chars(why, why_size, e.what() != nullptr && e.what()[0] != '\0' ? e.what() : kModFailed);
    } catch (...) {
        copy_whole_chars(why, why_size, kJobRaised);
    }
    return 0;
}

bool mod_commit_bios_still_verified(LauncherModel* model) {
    if (model->bios_required == 0 || (model->bios_verify_fn == nullptr && model->bios_verify_ex_fn == nullptr)) {
        return true;
    }
    launcher_model_refresh_bios_status(model);
    return model->bios_ok != 0;
}

bool mod_commit_launch(LauncherModel* model) {
    if (model == nullptr) return true;
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p != nullptr && p->commit != nullptr) {
        try {
            if (p->commit(p->user_data, launcher_model_effective_rom_path(model)) == 0) {
                mod_note_error(model);
                return false;
            }
        } catch (const std::exception& e) {
            note_exception(model->mod_status_text, e);
            return false;
        } catch (...) {
            copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text, kJobRaised);
            return false;
        }
    }
    if (!mod_commit_bios_still_verified(model)) {
        copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text, model->bios_message);
        return false;
    }
    return true;
}
