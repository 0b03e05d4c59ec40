/* Preparation jobs: one long host callback at a time (prepare a disc image,
 * rebuild the game, install build tools, optimise or retime video playback,
 * prepare a BIOS, import a mod resource) run on a worker thread while the
 * launcher shows a title, a detail line and a progress bar; the per-frame
 * poll applies the result on the UI thread. The starter copies everything
 * the worker needs into the one job record, so the worker never reads the
 * model; the slot stays busy until the poll has applied the finished job.
 * All operations but prep_progress_cb run on the UI thread. Compiles as C11
 * and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_PREP_JOB_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_PREP_JOB_H

#include <stdbool.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Job kinds (any value above 6 runs as a disc preparation). */
enum {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
    LAUNCHER_JOB_MOD_IMPORT = 6
};

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
bool launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_begin_bios_prepare(LauncherModel* model);
/* Prepares the import; its thread starts at the next
 * launcher_model_start_pending_mod_import. */
void launcher_model_import_mod_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                                        const char* resource_id, const char* source_path);
void launcher_model_start_pending_mod_import(LauncherModel* model);

/* Once per frame while `job_running` is set: progress, and a finished job
 * applied. */
void launcher_model_poll_prepare_disc(LauncherModel* model);

/* The launcher is closing: a job of this model is asked to stop (its
 * progress callback answers 0 from now on) and its worker is waited for;
 * the slot is free afterwards and nothing of the job is applied. */
void launcher_model_stop_job(LauncherModel* model);

/* The progress callback handed to host callbacks (worker thread): a
 * negative fraction or an empty text leaves that part as it was. Returns 1
 * to go on, 0 once the job is asked to stop. */
int prep_progress_cb(void* job, float fraction, const char* text);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
