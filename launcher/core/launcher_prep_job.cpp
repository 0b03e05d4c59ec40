#include "launcher/core/launcher_prep_job.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "src/runtime/mods/text_cells.h"
#include "src/runtime/mods/mod_provider.h"

namespace {

using ImportFn = decltype(RecompLauncherCModProvider::import_resource);

// The one job. The UI thread fills it before the worker starts and reads the
// worker's results only after `done`; progress goes through `g_prep_lock`.
// Everything the worker calls is copied here, so it never reads the model.
struct LauncherPrepJob {
    LauncherModel* model = nullptr;  // owner; null when the slot is free
    char input[512] = {};
    char output[512] = {};
    char message[256] = {};
    char progress_text[256] = {};
    char toolchain_zip[512] = {};
    char package_id[96] = {};
    char feature_id[96] = {};
    char resource_id[96] = {};
    char source_path[1024] = {};
    float progress = -1.0f;
    int32_t kind = 0;
    int32_t toolchain_mode = 0;
    int32_t result = 0;
    int32_t pending_start = 0;
    std::atomic<int> done{0};
    std::atomic<int> progress_updated{0};
    std::atomic<int> cancel{0};

    RecompLauncherCPrepareDiscFn prepare_disc_fn = nullptr;
    RecompLauncherCJobFn prepare_disc_progress_fn = nullptr;
    RecompLauncherCJobFn rebuild_fn = nullptr;
    RecompLauncherCJobFn pgo_fn = nullptr;
    RecompLauncherCJobFn fmv_timing_fn = nullptr;
    RecompLauncherCToolchainEnsureFn toolchain_ensure_fn = nullptr;
    RecompLauncherCBiosPrepareFn bios_prepare_fn = nullptr;
    ImportFn import_resource = nullptr;
    void* provider_user = nullptr;

    std::thread worker;

    // At exit a worker still running is asked to stop and waited for.
    ~LauncherPrepJob() {
        cancel.store(1);
        if (worker.joinable()) worker.join();
    }
};

// Declared first so that it outlives the job's own clean-up at exit.
std::mutex g_prep_lock;
LauncherPrepJob g_prep_job;

const char* or_default(const char* text, const char* fallback) { return is_set(text) ? text : fallback; }

// The job belongs to `model` (the lock is held or the slot is settled).
bool owns_job(const LauncherModel* model) {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    return g_prep_job.model == model;
}

void run_job(LauncherPrepJob* job) {
    job->output[0] = '\0';
    job->message[0] = '\0';
    job->result = 0;
    const int kind = job->kind > LAUNCHER_JOB_MOD_IMPORT ? LAUNCHER_JOB_PREPARE_DISC : job->kind;
    int answer = 0;
    const char* missing = nullptr;
    char* const msg = job->message;
    const int msg_size = static_cast<int>(sizeof job->message);
    const auto with_progress = [&](RecompLauncherCJobFn fn, const char* absent) {
        if (fn == nullptr) {
            missing = absent;
        } else {
            answer = fn(job->input, job->output, static_cast<int>(sizeof job->output), msg, msg_size, prep_progress_cb,
                        job);
        }
    };
    switch (kind) {
        case LAUNCHER_JOB_PREPARE_DISC:
            if (job->prepare_disc_progress_fn != nullptr) {
                with_progress(job->prepare_disc_progress_fn, nullptr);
            } else if (job->prepare_disc_fn != nullptr) {
                answer = job->prepare_disc_fn(job->input, job->output, static_cast<int>(sizeof job->output), msg,
                                              msg_size);
            } else {
                missing = "No prepare callback.";
            }
            break;
        case LAUNCHER_JOB_REBUILD: with_progress(job->rebuild_fn, "No rebuild callback."); break;
        case LAUNCHER_JOB_PGO: with_progress(job->pgo_fn, "No PGO optimize callback."); break;
        case LAUNCHER_JOB_FMV_TIMING: with_progress(job->fmv_timing_fn, "No FMV timing optimize callback."); break;
        case LAUNCHER_JOB_TOOLCHAIN:
            if (job->toolchain_ensure_fn == nullptr) {
                missing = "No toolchain ensure callback.";
            } else {
                answer = job->toolchain_ensure_fn(job->toolchain_mode, is_set(job->toolchain_zip) ? job->toolchain_zip
                                                                                                  : nullptr,
                                                  msg, msg_size, prep_progress_cb, job);
                if (answer != 0) safe_copy(job->output, sizeof job->output, "ok");
            }
            break;
        case LAUNCHER_JOB_BIOS_PREPARE:
            if (job->bios_prepare_fn == nullptr) {
                missing = "No BIOS prepare callback.";
            } else {
                answer = job->bios_prepare_fn(job->input, msg, msg_size, prep_progress_cb, job);
            }
            break;
        default:
            if (job->import_resource != nullptr) {
                answer = job->import_resource(job->provider_user, job->package_id, job->feature_id, job->resource_id,
                                              job->source_path, job->input, prep_progress_cb, job, msg, msg_size);
            }
            break;
    }
    job->output[sizeof job->output - 1] = '\0';
    job->message[sizeof job->message - 1] = '\0';
    if (missing != nullptr) safe_copy(job->message, sizeof job->message, missing);
    job->result = answer != 0 && missing == nullptr ? 1 : 0;
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->done.store(1, std::memory_order_release);
}

void set_title_and_detail(LauncherModel* m, const char* title, const char* detail) {
    safe_copy(m->job_title, sizeof m->job_title, title);
    safe_copy(m->job_detail, sizeof m->job_detail, detail);
}

// Steps 1 and 2 of every start: the record filled for `kind` on `input`,
// the model showing the job. False when another model's job holds the slot.
bool prepare_job(LauncherModel* m, int kind, const char* input) {
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        if (g_prep_job.model != nullptr) return false;
        g_prep_job.model = m;
    }
    LauncherPrepJob& job = g_prep_job;
    if (job.worker.joinable()) job.worker.join();
    job.input[0] = job.output[0] = job.message[0] = job.progress_text[0] = job.toolchain_zip[0] = '\0';
    job.package_id[0] = job.feature_id[0] = job.resource_id[0] = job.source_path[0] = '\0';
    job.progress = -1.0f;
    job.kind = kind;
    job.toolchain_mode = 0;
    job.result = 0;
    job.pending_start = 0;
    job.done.store(0);
    job.progress_updated.store(0);
    job.cancel.store(0);
    safe_copy(job.input, sizeof job.input, input);
    job.prepare_disc_fn = m->prepare_disc_fn;
    job.prepare_disc_progress_fn = m->prepare_disc_progress_fn;
    job.rebuild_fn = m->rebuild_fn;
    job.pgo_fn = m->pgo_fn;
    job.fmv_timing_fn = m->fmv_timing_fn;
    job.toolchain_ensure_fn = m->toolchain_ensure_fn;
    job.bios_prepare_fn = m->bios_prepare_fn;
    job.import_resource = m->mod_provider != nullptr ? m->mod_provider->import_resource : nullptr;
    job.provider_user = m->mod_provider != nullptr ? m->mod_provider->user_data : nullptr;

    m->job_running = 1;
    m->job_pulse = 0.0f;
    m->job_progress = -1.0f;
    m->status_text[0] = '\0';
    switch (kind) {
        case LAUNCHER_JOB_REBUILD: set_title_and_detail(m, "", or_default(m->rebuild_status, "Building game…")); break;
        case LAUNCHER_JOB_PGO:
            set_title_and_detail(m, "Optimize FMV Playback",
                                 or_default(m->pgo_status, "Optimizing FMV (instrument → train → rebuild)…"));
            break;
        case LAUNCHER_JOB_FMV_TIMING:
            set_title_and_detail(m, "Apply FMV Timing Opt",
                                 or_default(m->fmv_timing_status, "Regenerating sources and rebuilding…"));
            break;
        case LAUNCHER_JOB_BIOS_PREPARE:
            set_title_and_detail(m, launcher_model_bios_prepare_title(m),
                                 or_default(m->bios_prepare_status, "Compiling your BIOS for this build…"));
            break;
        case LAUNCHER_JOB_MOD_IMPORT:
            set_title_and_detail(m, "Importing game content", "Checking your files and preparing content...");
            break;
        case LAUNCHER_JOB_TOOLCHAIN: break;  // the starter writes its own texts
        default:
            set_title_and_detail(m, "", or_default(m->prepare_disc_status, "Preparing disc image…"));
            break;
    }
    return true;
}

void free_slot() {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.model = nullptr;
}

// Step 3: the worker; step 4 when it cannot be started. False on failure.
bool launch_worker(LauncherModel* m) {
    try {
        g_prep_job.worker = std::thread(run_job, &g_prep_job);
        return true;
    } catch (const std::system_error&) {
        free_slot();
        m->job_running = 0;
        m->job_detail[0] = '\0';
        safe_copy(m->status_text, sizeof m->status_text, "Failed to start prepare thread.");
        return false;
    }
}

void start_job(LauncherModel* m, int kind, const char* input) {
    if (!prepare_job(m, kind, input)) {
        safe_copy(m->status_text, sizeof m->status_text, "Failed to start prepare thread.");
        return;
    }
    launch_worker(m);
}

void reopen_rule(LauncherModel* m) {
    if (m->bios_confirm_from_setup != 0 || m->setup_requires_build != 0) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
    m->bios_confirm_from_setup = 0;
}

void fail_with(LauncherModel* m, const char* message, const char* fallback) {
    safe_copy(m->status_text, sizeof m->status_text, or_default(message, fallback));
}

void apply_build(LauncherModel* m, int kind, bool ok, const char* output, const char* message) {
    static constexpr const char* kDone[] = {"", "Build complete.", "", "FMV optimize complete.", "FMV timing applied."};
    static constexpr const char* kRelaunch[] = {"", "Build complete — restarting…", "",
                                                "FMV optimize complete — restarting…",
                                                "FMV timing applied — restarting…"};
    static constexpr const char* kFailed[] = {"", "Rebuild failed.", "", "FMV optimize failed.",
                                              "FMV timing apply failed."};
    if (!ok) {
        lm_abandon_bios_regen(m);
        m->job_detail[0] = '\0';
        fail_with(m, message, kFailed[kind]);
        reopen_rule(m);
        return;
    }
    safe_copy(m->built_game_path, sizeof m->built_game_path, output);
    lm_finish_bios_regen(m);
    m->bios_confirm_from_setup = 0;
    lm_persist_setup_sidecars(m);
    m->setup_media_ready = 1;
    const char* done = kind == LAUNCHER_JOB_REBUILD ? m->rebuild_done_text
                       : kind == LAUNCHER_JOB_PGO   ? m->pgo_done_text
                                                    : m->fmv_timing_done_text;
    safe_copy(m->job_detail, sizeof m->job_detail, or_default(done, kDone[kind]));
    m->status_text[0] = '\0';
    if (m->relaunch_after_build != 0) {
        safe_copy(m->job_detail, sizeof m->job_detail, kRelaunch[kind]);
        m->action = LAUNCHER_ACTION_RELAUNCH;
    }
}

void apply_job(LauncherModel* m, int kind, bool result, const char* output, const char* message) {
    if (kind > LAUNCHER_JOB_MOD_IMPORT) kind = LAUNCHER_JOB_PREPARE_DISC;
    switch (kind) {
        case LAUNCHER_JOB_PREPARE_DISC:
            if (!result || output[0] == '\0') {
                lm_abandon_bios_regen(m);
                m->job_detail[0] = '\0';
                fail_with(m, message, "Disc prepare failed.");
                reopen_rule(m);
                return;
            }
            launcher_model_set_rom(m, output);
            m->status_text[0] = '\0';
            if (m->rebuild_after_prepare != 0 && m->rebuild_fn != nullptr) {
                safe_copy(m->job_detail, sizeof m->job_detail,
                          or_default(m->prepare_disc_done_text, "Sources ready — starting build…"));
                launcher_model_start_rebuild(m);
                return;
            }
            lm_finish_bios_regen(m);
            m->bios_confirm_from_setup = 0;
            m->setup_media_ready = 1;
            safe_copy(m->job_detail, sizeof m->job_detail, or_default(m->prepare_disc_done_text, "Disc ready."));
            return;
        case LAUNCHER_JOB_REBUILD:
        case LAUNCHER_JOB_PGO:
        case LAUNCHER_JOB_FMV_TIMING: apply_build(m, kind, result && output[0] != '\0', output, message); return;
        case LAUNCHER_JOB_TOOLCHAIN:
            m->job_title[0] = '\0';
            if (!result) {
                m->job_detail[0] = '\0';
                fail_with(m, message, "Toolchain install failed.");
                return;
            }
            m->toolchain_ready = 1;
            m->toolchain_update_available = 0;
            m->toolchain_update_skipped = 0;
            m->setup_step = 1;
            m->status_text[0] = '\0';
            safe_copy(m->job_detail, sizeof m->job_detail, "Build tools ready — continue with BIOS and disc.");
            return;
        case LAUNCHER_JOB_BIOS_PREPARE:
            m->job_title[0] = '\0';
            if (!result) {
                lm_abandon_bios_regen(m);
                m->job_detail[0] = '\0';
                fail_with(m, message, "BIOS prepare failed.");
                reopen_rule(m);
                return;
            }
            lm_finish_bios_regen(m);
            launcher_model_refresh_bios_status(m);
            m->status_text[0] = '\0';
            safe_copy(m->job_detail, sizeof m->job_detail, or_default(m->bios_prepare_done_text, "BIOS ready."));
            reopen_rule(m);
            return;
        default:
            m->job_title[0] = '\0';
            m->job_detail[0] = '\0';
            safe_copy(m->mod_status_text, sizeof m->mod_status_text,
                      result ? "Content imported. Changes apply on PLAY."
                             : or_default(message, "Content import failed; previous selection retained."));
            return;
    }
}

bool idle(const LauncherModel* m) { return m != nullptr && m->job_running == 0; }

}  // namespace

extern "C" int prep_progress_cb(void* job_pointer, float fraction, const char* text) {
    if (job_pointer == nullptr) return 1;
    auto* job = static_cast<LauncherPrepJob*>(job_pointer);
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->progress = fraction;
    if (is_set(text)) safe_copy(job->progress_text, sizeof job->progress_text, text);
    job->progress_updated.store(1);
    return job->cancel.load() != 0 ? 0 : 1;
}

extern "C" void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (m == nullptr || m->job_running == 0) return;
    m->job_pulse += 0.02f;
    if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;

    int kind = 0;
    bool result = false;
    char output[512];
    char message[256];
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        LauncherPrepJob& job = g_prep_job;
        if (job.model != m) return;
        if (job.progress_updated.load() != 0) {
            if (job.progress >= 0.0f) m->job_progress = job.progress;
            if (job.progress_text[0] != '\0') safe_copy(m->job_detail, sizeof m->job_detail, job.progress_text);
            job.progress_updated.store(0);
        }
        if (job.done.load(std::memory_order_acquire) == 0) return;
        kind = job.kind;
        result = job.result != 0;
        safe_copy(output, sizeof output, job.output);
        safe_copy(message, sizeof message, job.message);
    }
    // The worker has set `done` as its last act: it ends at once.
    if (g_prep_job.worker.joinable()) g_prep_job.worker.join();
    free_slot();
    m->job_running = 0;
    m->job_progress = -1.0f;
    apply_job(m, kind, result, output, message);
}

extern "C" void launcher_model_stop_job(LauncherModel* m) {
    if (m == nullptr || !owns_job(m)) return;
    g_prep_job.cancel.store(1);
    if (g_prep_job.worker.joinable()) g_prep_job.worker.join();
    free_slot();
    m->job_running = 0;
    m->job_progress = -1.0f;
}

extern "C" void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!idle(m) || (m->prepare_disc_fn == nullptr && m->prepare_disc_progress_fn == nullptr) || !is_set(path)) return;
    const std::string image = path;
    if (m->rom_path[0] == '\0' || image != m->rom_path) launcher_model_set_rom(m, image.c_str());
    lm_persist_setup_sidecars(m);
    start_job(m, LAUNCHER_JOB_PREPARE_DISC, image.c_str());
}

extern "C" void launcher_model_start_rebuild(LauncherModel* m) {
    if (!idle(m) || m->rebuild_fn == nullptr) return;
    if (m->rom_path[0] == '\0') {
        safe_copy(m->status_text, sizeof m->status_text, "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = '\0';
    start_job(m, LAUNCHER_JOB_REBUILD, m->rom_path);
}

extern "C" void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (idle(m) && m->pgo_fn != nullptr) m->pgo_confirm_open = 1;
}

extern "C" void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m != nullptr) m->pgo_confirm_open = 0;
}

extern "C" void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (!idle(m) || m->pgo_fn == nullptr) return;
    m->pgo_confirm_open = 0;
    if (m->rom_path[0] == '\0') {
        safe_copy(m->status_text, sizeof m->status_text, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(m, LAUNCHER_JOB_PGO, m->rom_path);
}

extern "C" void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (idle(m) && m->fmv_timing_fn != nullptr) m->fmv_timing_confirm_open = 1;
}

extern "C" void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m != nullptr) m->fmv_timing_confirm_open = 0;
}

extern "C" void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!idle(m) || m->fmv_timing_fn == nullptr) return;
    m->fmv_timing_confirm_open = 0;
    if (m->rom_path[0] == '\0') {
        safe_copy(m->status_text, sizeof m->status_text, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(m, LAUNCHER_JOB_FMV_TIMING, m->rom_path);
}

extern "C" bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (m == nullptr || m->toolchain_required == 0) return true;
    if (m->job_running != 0) return false;
    const bool update_wanted = m->toolchain_update_available != 0 && m->toolchain_update_skipped == 0;
    if (!update_wanted && m->toolchain_ready != 0) return true;
    return m->toolchain_download != 0 || m->toolchain_zip_path[0] != '\0';
}

extern "C" void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (m == nullptr || m->toolchain_required == 0 || m->toolchain_ready == 0 || m->toolchain_update_available == 0) {
        return;
    }
    m->toolchain_update_skipped = 1;
    m->setup_step = 1;
    m->status_text[0] = '\0';
    safe_copy(m->job_detail, sizeof m->job_detail, "Keeping current toolchain — continue with BIOS and disc.");
}

extern "C" void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!idle(m)) return;
    if (m->toolchain_required == 0) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        return;
    }
    const bool update_wanted = m->toolchain_update_available != 0 && m->toolchain_update_skipped == 0;
    const bool ready = m->toolchain_ready != 0;
    const bool host_ready = m->toolchain_ready_fn != nullptr && m->toolchain_ready_fn() != 0;
    if (!update_wanted && (ready || host_ready)) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        m->status_text[0] = '\0';
        safe_copy(m->job_detail, sizeof m->job_detail, "Using existing portable toolchain.");
        return;
    }
    if (m->toolchain_ensure_fn == nullptr) {
        safe_copy(m->status_text, sizeof m->status_text, "Toolchain install is not available in this build.");
        return;
    }
    const bool download = m->toolchain_download != 0;
    if (!(update_wanted && ready) && !download && m->toolchain_zip_path[0] == '\0') {
        safe_copy(m->status_text, sizeof m->status_text,
                  "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    if (!prepare_job(m, LAUNCHER_JOB_TOOLCHAIN, "")) {
        safe_copy(m->status_text, sizeof m->status_text, "Failed to start prepare thread.");
        return;
    }
    g_prep_job.toolchain_mode = download ? (update_wanted ? 2 : 1) : 0;
    if (g_prep_job.toolchain_mode == 0) {
        safe_copy(g_prep_job.toolchain_zip, sizeof g_prep_job.toolchain_zip, m->toolchain_zip_path);
    }
    set_title_and_detail(m, update_wanted ? "Updating build tools…" : "Installing build tools…",
                         !download        ? "Installing toolchain from zip…"
                         : update_wanted ? "Downloading toolchain update…"
                                         : "Downloading portable cmake/clang…");
    launch_worker(m);
}

extern "C" void launcher_model_begin_bios_prepare(LauncherModel* m) {
    if (!idle(m) || m->bios_prepare_fn == nullptr || m->settings.bios_path[0] == '\0') return;
    start_job(m, LAUNCHER_JOB_BIOS_PREPARE, m->settings.bios_path);
}

extern "C" void launcher_model_import_mod_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                                                   const char* resource_id, const char* source_path) {
    if (!idle(m) || m->mod_provider == nullptr || m->mod_provider->import_resource == nullptr) return;
    const char* image = launcher_model_effective_rom_path(m);
    if (!is_set(image)) {
        safe_copy(m->mod_status_text, sizeof m->mod_status_text, "Select your game image before importing content.");
        return;
    }
    const auto fits = [](const char* text, std::size_t limit) {
        return text != nullptr && std::strlen(text) < limit;
    };
    if (!fits(package_id, 96) || !fits(feature_id, 96) || !fits(resource_id, 96) || !is_set(source_path) ||
        !fits(source_path, 1024) || !fits(image, 512)) {
        safe_copy(m->mod_status_text, sizeof m->mod_status_text, "The selected resource path is too long or invalid.");
        return;
    }
    if (!prepare_job(m, LAUNCHER_JOB_MOD_IMPORT, image)) {
        safe_copy(m->mod_status_text, sizeof m->mod_status_text, "Failed to start prepare thread.");
        return;
    }
    safe_copy(g_prep_job.package_id, sizeof g_prep_job.package_id, package_id);
    safe_copy(g_prep_job.feature_id, sizeof g_prep_job.feature_id, feature_id);
    safe_copy(g_prep_job.resource_id, sizeof g_prep_job.resource_id, resource_id);
    safe_copy(g_prep_job.source_path, sizeof g_prep_job.source_path, source_path);
    g_prep_job.pending_start = 1;
}

extern "C" void launcher_model_start_pending_mod_import(LauncherModel* m) {
    if (m == nullptr || m->job_running == 0 || !owns_job(m) || g_prep_job.pending_start == 0) return;
    g_prep_job.pending_start = 0;
    if (!launch_worker(m)) {
        safe_copy(m->mod_status_text, sizeof m->mod_status_text, "Failed to start prepare thread.");
    }
}
