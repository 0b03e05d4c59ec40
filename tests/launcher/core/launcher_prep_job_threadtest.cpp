// Preparation jobs with fake host callbacks on the real worker thread. The
// tests wait on gates the callbacks open or block on, and on the job's own
// state through the poll; never on a clock.
#include "launcher/core/launcher_prep_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_files.h"
#include "src/runtime/mods/text_cells.h"
#include "src/runtime/mods/mod_provider.h"
#include "tests/support/test_support.h"

namespace {

// A one-shot signal between the test and a callback.
class JobGate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What the fake callbacks answer, set by each test before it starts a job.
struct JobPlan {
    int result = 1;
    std::string output = "out.bin";
    std::string message;
    bool block = false;  // wait for `release` before answering
};
JobPlan g_job_plan;
JobGate g_job_entered;
JobGate g_job_release;
std::atomic<int> g_job_calls{0};
std::string g_job_input;  // written by the worker, read after the job is applied

int job_answer(const char* input, char* output, int output_size, char* message, int message_size) {
    g_job_input = input != nullptr ? input : "(null)";
    ++g_job_calls;
    g_job_entered.open();
    if (g_job_plan.block) g_job_release.wait();
    safe_copy(output, static_cast<size_t>(output_size), g_job_plan.output.c_str());
    safe_copy(message, static_cast<size_t>(message_size), g_job_plan.message.c_str());
    return g_job_plan.result;
}

int fake_job(const char* input, char* output, int output_size, char* message, int message_size,
             RecompLauncherCJobProgressFn, void*) {
    return job_answer(input, output, output_size, message, message_size);
}
int fake_prepare_disc(const char* input, char* output, int output_size, char* message, int message_size) {
    return job_answer(input, output, output_size, message, message_size);
}
int fake_bios_prepare(const char* input, char* message, int message_size, RecompLauncherCJobProgressFn, void*) {
    char output[8];
    return job_answer(input, output, sizeof output, message, message_size);
}
int g_toolchain_mode = -1;
std::string g_toolchain_zip;
int fake_toolchain(int mode, const char* zip, char* message, int message_size, RecompLauncherCJobProgressFn, void*) {
    g_toolchain_mode = mode;
    g_toolchain_zip = zip != nullptr ? zip : "(null)";
    char output[8];
    return job_answer("", output, sizeof output, message, message_size);
}
std::string g_import_ids;
int fake_import(void*, const char* package_id, const char* feature_id, const char* resource_id,
                const char* source_path, const char* input, int (*)(void*, float, const char*), void*, char* message,
                int message_size) {
    g_import_ids = std::string(package_id) + "/" + feature_id + "/" + resource_id + " " + source_path;
    return job_answer(input, nullptr, 0, message, message_size);
}

// Polls, as the front end does each frame, until the job is applied.
void poll_until_idle(LauncherModel* m) {
    while (m->job_running != 0) {
        launcher_model_poll_prepare_disc(m);
        std::this_thread::yield();
    }
}

class LauncherPrepJobs : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_set_program_dir(dir.path().c_str());
        g_job_plan = JobPlan{};
        g_job_entered.reset();
        g_job_release.reset();
        g_job_calls = 0;
        model = std::make_unique<LauncherModel>();
        model->title = "Sunvault";
        model->profile = &kSystemProfileGba;
        model->disc_index = -1;
        safe_copy(model->rom_path, sizeof model->rom_path, "game.bin");
    }
    void TearDown() override {
        g_job_release.open();
        launcher_model_stop_job(model.get());
        launcher_set_program_dir(nullptr);
    }

    kvtest::TempDir dir;
    std::unique_ptr<LauncherModel> model;
};

// This program gives no job callback: nothing starts and nothing is shown.
TEST_F(LauncherPrepJobs, StartersWithoutTheirCallbackDoNothing) {
    RecompLauncherCModProvider provider{};  // no import slot
    model->mod_provider = &provider;
    safe_copy(model->settings.bios_path, sizeof model->settings.bios_path, "bios.bin");
    const std::pair<const char*, std::function<void(LauncherModel*)>> starters[] = {
        {"prepare disc", [](LauncherModel* m) { launcher_model_start_prepare_disc(m, "disc.cue"); }},
        {"rebuild", launcher_model_start_rebuild},
        {"PGO", [](LauncherModel* m) {
             launcher_model_request_pgo_optimize(m);
             launcher_model_pgo_confirm_accept(m);
         }},
        {"FMV timing", [](LauncherModel* m) {
             launcher_model_request_fmv_timing_optimize(m);
             launcher_model_fmv_timing_confirm_accept(m);
         }},
        {"BIOS prepare", launcher_model_begin_bios_prepare},
        {"mod import", [](LauncherModel* m) {
             launcher_model_import_mod_resource(m, "pkg", "feat", "res", "/tmp/file");
             launcher_model_start_pending_mod_import(m);
         }},
        {"poll", launcher_model_poll_prepare_disc},
    };
    for (const auto& [name, start] : starters) {
        SCOPED_TRACE(name);
        start(model.get());
        EXPECT_EQ(model->job_running, 0);
        EXPECT_STREQ(model->job_title, "");
        EXPECT_STREQ(model->job_detail, "");
        EXPECT_STREQ(model->status_text, "");
        EXPECT_STREQ(model->mod_status_text, "");
        EXPECT_EQ(model->pgo_confirm_open, 0);
        EXPECT_EQ(model->fmv_timing_confirm_open, 0);
        EXPECT_STREQ(model->rom_path, "game.bin");
    }
    EXPECT_EQ(g_job_calls, 0);
}

struct KindCase {
    const char* name;
    std::function<void(LauncherModel*)> start;
    const char* title;
    const char* detail;
    const char* input;
    const char* done_detail;  // after a success
    const char* failure;      // status after a failure without a message
};

TEST_F(LauncherPrepJobs, TextsOfEachKindFromStartToSuccessAndFailure) {
    const KindCase kinds[] = {
        {"rebuild",
         [](LauncherModel* m) {
             m->rebuild_fn = fake_job;
             launcher_model_start_rebuild(m);
         },
         "", "Building game…", "game.bin", "Build complete.", "Rebuild failed."},
        {"PGO",
         [](LauncherModel* m) {
             m->pgo_fn = fake_job;
             launcher_model_request_pgo_optimize(m);
             launcher_model_pgo_confirm_accept(m);
         },
         "Optimize FMV Playback", "Optimizing FMV (instrument → train → rebuild)…", "game.bin",
         "FMV optimize complete.", "FMV optimize failed."},
        {"FMV timing",
         [](LauncherModel* m) {
             m->fmv_timing_fn = fake_job;
             m->fmv_timing_status = "Retiming…";
             launcher_model_request_fmv_timing_optimize(m);
             launcher_model_fmv_timing_confirm_accept(m);
         },
         "Apply FMV Timing Opt", "Retiming…", "game.bin", "FMV timing applied.", "FMV timing apply failed."},
        {"BIOS prepare",
         [](LauncherModel* m) {
             m->bios_prepare_fn = fake_bios_prepare;
             safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, "scph.bin");
             launcher_model_begin_bios_prepare(m);
         },
         "Prepare this BIOS", "Compiling your BIOS for this build…", "scph.bin", "BIOS ready.", "BIOS prepare failed."},
        {"tools from a zip",
         [](LauncherModel* m) {
             m->toolchain_required = 1;
             m->toolchain_ensure_fn = fake_toolchain;
             safe_copy(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "tools.zip");
             launcher_model_start_ensure_toolchain(m);
         },
         "Installing build tools…", "Installing toolchain from zip…", "", "Build tools ready — continue with BIOS and disc.",
         "Toolchain install failed."},
        {"disc",
         [](LauncherModel* m) {
             m->prepare_disc_fn = fake_prepare_disc;
             launcher_model_start_prepare_disc(m, "game.bin");
         },
         "", "Preparing disc image…", "game.bin", "Disc ready.", "Disc prepare failed."},
    };
    for (const bool succeed : {true, false}) {
        for (const KindCase& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + (succeed ? " succeeding" : " failing"));
            SetUp();
            g_job_plan.result = succeed ? 1 : 0;
            kind.start(model.get());
            ASSERT_EQ(model->job_running, 1);
            EXPECT_STREQ(model->job_title, kind.title);
            EXPECT_STREQ(model->job_detail, kind.detail);
            poll_until_idle(model.get());
            EXPECT_EQ(g_job_input, kind.input);
            EXPECT_STREQ(model->job_detail, succeed ? kind.done_detail : "");
            EXPECT_STREQ(model->status_text, succeed ? "" : kind.failure);
        }
    }
    // A message of the callback's own wins over the failure text.
    g_job_plan.result = 0;
    g_job_plan.message = "The disc has no data track.";
    model->prepare_disc_fn = fake_prepare_disc;
    launcher_model_start_prepare_disc(model.get(), "game.bin");
    poll_until_idle(model.get());
    EXPECT_STREQ(model->status_text, "The disc has no data track.");
    EXPECT_EQ(g_toolchain_mode, 0);
    EXPECT_EQ(g_toolchain_zip, "tools.zip");
}

TEST_F(LauncherPrepJobs, PreparedDiscChainsTheRebuildInTheSamePoll) {
    kvtest::write_bytes(dir.file("prepared.bin"), {1, 2, 3});
    const std::string prepared = dir.file("prepared.bin");
    model->prepare_disc_progress_fn = fake_job;
    model->rebuild_fn = fake_job;
    model->rebuild_after_prepare = 1;
    g_job_plan.output = prepared;
    g_job_plan.block = true;
    launcher_model_start_prepare_disc(model.get(), "game.bin");
    g_job_release.open();
    // Until the poll applies the preparation the chosen image is the old one.
    while (std::string(model->rom_path) != prepared) {
        launcher_model_poll_prepare_disc(model.get());
        std::this_thread::yield();
    }
    EXPECT_EQ(model->job_running, 1);
    EXPECT_STREQ(model->job_detail, "Building game…");
    poll_until_idle(model.get());
    EXPECT_EQ(g_job_calls, 2);
    EXPECT_EQ(g_job_input, prepared);
    EXPECT_EQ(std::string(model->built_game_path), prepared);
    EXPECT_STREQ(model->job_detail, "Build complete.");
    EXPECT_EQ(model->setup_media_ready, 1);
}

// Progress: a negative fraction keeps the bar, an empty text keeps the
// detail; another model's poll moves only its own pulse.
JobGate g_progress_reported[2];
JobGate g_progress_go_on;
int fake_progress_job(const char*, char* output, int output_size, char*, int, RecompLauncherCJobProgressFn progress,
                      void* job) {
    progress(job, 0.5f, "Half way");
    g_progress_reported[0].open();
    g_progress_go_on.wait();
    progress(job, -1.0f, "");
    g_progress_reported[1].open();
    g_job_release.wait();
    safe_copy(output, static_cast<size_t>(output_size), "built");
    return 1;
}

TEST_F(LauncherPrepJobs, ProgressAndPollsOfAnotherModel) {
    for (JobGate& gate : g_progress_reported) gate.reset();
    g_progress_go_on.reset();
    model->rebuild_fn = fake_progress_job;
    launcher_model_start_rebuild(model.get());
    g_progress_reported[0].wait();

    auto other = std::make_unique<LauncherModel>();
    other->job_running = 1;
    other->job_progress = 0.25f;
    safe_copy(other->job_detail, sizeof other->job_detail, "Other job");
    launcher_model_poll_prepare_disc(other.get());
    EXPECT_FLOAT_EQ(other->job_pulse, 0.02f);
    EXPECT_FLOAT_EQ(other->job_progress, 0.25f);
    EXPECT_STREQ(other->job_detail, "Other job");
    EXPECT_EQ(other->job_running, 1);

    launcher_model_poll_prepare_disc(model.get());
    EXPECT_FLOAT_EQ(model->job_progress, 0.5f);
    EXPECT_STREQ(model->job_detail, "Half way");
    g_progress_go_on.open();
    g_progress_reported[1].wait();
    launcher_model_poll_prepare_disc(model.get());
    EXPECT_FLOAT_EQ(model->job_progress, 0.5f);
    EXPECT_STREQ(model->job_detail, "Half way");
    EXPECT_EQ(model->job_running, 1);
    g_job_release.open();
    poll_until_idle(model.get());
    EXPECT_FLOAT_EQ(model->job_progress, -1.0f);
    EXPECT_STREQ(model->job_detail, "Build complete.");
}

TEST_F(LauncherPrepJobs, FailedBiosPreparationRestoresThePreviousBios) {
    model->bios_prepare_fn = fake_bios_prepare;
    model->bios_required = 1;
    model->bios_regen_pending = 1;
    model->bios_confirm_from_setup = 1;
    safe_copy(model->bios_previous_path, sizeof model->bios_previous_path, "/old/bios.bin");
    safe_copy(model->settings.bios_path, sizeof model->settings.bios_path, "/new/bios.bin");
    g_job_plan.result = 0;
    launcher_model_begin_bios_prepare(model.get());
    // The job works on what it was given, whatever the model says meanwhile.
    model->bios_prepare_fn = nullptr;
    poll_until_idle(model.get());
    EXPECT_EQ(g_job_input, "/new/bios.bin");
    EXPECT_STREQ(model->settings.bios_path, "/old/bios.bin");
    EXPECT_EQ(model->bios_regen_pending, 0);
    EXPECT_STREQ(model->status_text, "BIOS prepare failed.");
    EXPECT_EQ(model->setup_open, 1);
    EXPECT_EQ(model->setup_step, 1);
    EXPECT_EQ(model->bios_confirm_from_setup, 0);
}

// A confirmed BIOS that must first be compiled in is prepared by a job; the
// choice stands once the job succeeds, and the previous one returns when it
// fails.
int fake_needs_regen(const char* path, RecompLauncherCBiosVerify* out) {
    out->ok = 1;
    out->needs_regen = std::strstr(path, "retail") != nullptr;
    return 1;
}

TEST_F(LauncherPrepJobs, ConfirmedBiosIsPreparedByAJob) {
    for (const int result : {1, 0}) {
        SCOPED_TRACE(result ? "prepared" : "failed");
        SetUp();
        g_job_plan.result = result;
        model->bios_required = 1;
        model->setup_offered = 1;
        model->bios_verify_fn = fake_needs_regen;
        model->bios_prepare_fn = fake_bios_prepare;
        const std::string open_bios = dir.file("openbios.bin");
        const std::string retail = dir.file("retail.bin");
        launcher_model_set_bios_path(model.get(), open_bios.c_str());
        launcher_model_request_bios_path(model.get(), retail.c_str());
        ASSERT_EQ(model->bios_confirm_open, 1);
        launcher_model_bios_confirm_accept(model.get());
        EXPECT_EQ(model->bios_confirm_open, 0);
        ASSERT_EQ(model->job_running, 1);
        EXPECT_STREQ(model->job_title, "Prepare this BIOS");
        EXPECT_EQ(std::string(model->settings.bios_path), retail);
        EXPECT_EQ(model->bios_regen_pending, 1);
        poll_until_idle(model.get());
        EXPECT_EQ(g_job_input, retail);
        EXPECT_EQ(std::string(model->settings.bios_path), result ? retail : open_bios);
        EXPECT_EQ(model->bios_regen_pending, 0);
        EXPECT_STREQ(model->job_detail, result ? "BIOS ready." : "");
        EXPECT_STREQ(model->status_text, result ? "" : "BIOS prepare failed.");
    }
}

TEST_F(LauncherPrepJobs, ModImportWaitsForItsStart) {
    RecompLauncherCModProvider provider{};
    provider.import_resource = fake_import;
    model->mod_provider = &provider;

    launcher_model_import_mod_resource(model.get(), "pkg", std::string(96, 'f').c_str(), "res", "/music.ogg");
    EXPECT_STREQ(model->mod_status_text, "The selected resource path is too long or invalid.");
    EXPECT_EQ(model->job_running, 0);

    launcher_model_import_mod_resource(model.get(), "pkg", "feat", "res", "/music.ogg");
    EXPECT_EQ(model->job_running, 1);
    EXPECT_STREQ(model->job_title, "Importing game content");
    // Prepared: nothing runs, and polls find nothing finished.
    for (int i = 0; i < 3; ++i) launcher_model_poll_prepare_disc(model.get());
    EXPECT_EQ(g_job_calls, 0);
    EXPECT_EQ(model->job_running, 1);
    launcher_model_start_pending_mod_import(model.get());
    poll_until_idle(model.get());
    EXPECT_EQ(g_job_calls, 1);
    EXPECT_EQ(g_import_ids, "pkg/feat/res /music.ogg");
    EXPECT_EQ(g_job_input, "game.bin");
    EXPECT_STREQ(model->mod_status_text, "Content imported. Changes apply on PLAY.");
    EXPECT_STREQ(model->job_title, "");

    g_job_plan.result = 0;
    launcher_model_import_mod_resource(model.get(), "pkg", "feat", "res", "/music.ogg");
    launcher_model_start_pending_mod_import(model.get());
    poll_until_idle(model.get());
    EXPECT_STREQ(model->mod_status_text, "Content import failed; previous selection retained.");
}

// The closing launcher stops a job: a callback that goes on until its
// progress callback says stop ends, and its worker is joined.
std::atomic<int> g_stop_job_returned{0};
int fake_until_stopped(const char*, char*, int, char*, int, RecompLauncherCJobProgressFn progress, void* job) {
    g_job_entered.open();
    while (progress(job, 0.1f, "Working") != 0) std::this_thread::yield();
    g_stop_job_returned = 1;
    return 0;
}

TEST_F(LauncherPrepJobs, StoppingAJobWaitsForItsWorker) {
    g_stop_job_returned = 0;
    model->rebuild_fn = fake_until_stopped;
    launcher_model_start_rebuild(model.get());
    g_job_entered.wait();
    launcher_model_stop_job(model.get());
    EXPECT_EQ(g_stop_job_returned, 1);
    EXPECT_EQ(model->job_running, 0);
    EXPECT_STREQ(model->status_text, "");  // nothing of the stopped job is applied

    // The slot is free again.
    model->rebuild_fn = fake_job;
    launcher_model_start_rebuild(model.get());
    poll_until_idle(model.get());
    EXPECT_STREQ(model->job_detail, "Build complete.");
    // Another model's job holds the slot: a second starter cannot start.
    g_job_plan.block = true;
    launcher_model_start_rebuild(model.get());
    auto other = std::make_unique<LauncherModel>();
    other->rebuild_fn = fake_job;
    safe_copy(other->rom_path, sizeof other->rom_path, "other.bin");
    launcher_model_start_rebuild(other.get());
    EXPECT_EQ(other->job_running, 0);
    EXPECT_STREQ(other->status_text, "Failed to start prepare thread.");
    g_job_release.open();
    poll_until_idle(model.get());
}

}  // namespace
