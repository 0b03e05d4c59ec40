// The mod commit before play: the synchronous commit, and the launch job that
// commits on a worker thread with progress and cancellation, with the
// preparation that can run it ahead of PLAY. The window loop owns one
// preparation object for its whole run and publishes it in s_launch_commit.
// This program's provider commits synchronously, on PLAY; the job serves
// providers that ask for background commits.
//
// Threads: the worker writes progress and progress_text under the lock and
// sets done last (release); the UI thread reads every other field only after
// it has seen done (acquire) and joined the thread. cancel is written by the
// UI thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/launcher_model.h"
#include "src/runtime/mods/mod_provider.h"

struct LauncherModCommitJob {
    std::thread thread;              // joinable from the start until joined
    std::atomic<bool> done{false};   // set by the worker as its last act (release)
    std::atomic<bool> cancel{false}; // set by the UI thread (release); report() answers 0 from then on
    std::mutex lock;                 // guards progress and progress_text
    float progress = -1.0f;          // 0..1, -1 unknown
    char progress_text[1024] = "";
    std::uint8_t running = 0;        // armed or running
    std::uint8_t start_pending = 0;  // armed, thread not yet started
    std::uint8_t ok = 0;             // result of the last job
    int (*commit)(void* user, const char* rom_path) = nullptr;
    int (*commit_with_progress)(void* user, const char* rom_path, RecompLauncherCModProgressFn progress,
                                void* context) = nullptr;
    const char* (*error)(void* user) = nullptr;
    void* user = nullptr;
    std::string rom_path;
    char error_text[1024] = "";

    // Arms a job for `rom` (null reads as ""); false with nothing changed
    // when commit_fn is null or a job is armed or running, false with the
    // reason in error_text when the path cannot be copied.
    bool queue(int (*commit_fn)(void*, const char*), const char* (*error_fn)(void*), void* user_data,
               const char* rom, int (*progress_fn)(void*, const char*, RecompLauncherCModProgressFn, void*));
    // Starts the worker of an armed job (the window loop calls it once a
    // frame, after the frame is rendered); nothing when none is armed. A
    // thread that cannot be created finishes the job as a failure.
    void start();
    // The worker's body: the commit, its result and error text, then done.
    void run();
    // Asks a commit with progress to stop; true when the job has one.
    bool request_cancel();
    // The progress callback handed to commit_with_progress; 0 once cancelled.
    // A fraction outside 0..1 (NaN too) is stored as -1, unknown.
    static int report(void* job, float fraction, const char* text);
};

struct LauncherModPreparation : LauncherModCommitJob {
    const RecompLauncherCModProvider* provider = nullptr;
    std::string observed_path;
    std::uint64_t observed_revision = 0;
    std::uint8_t observing = 0;
    std::uint8_t launch_after = 0;  // PLAY queued the job: play once it succeeds
    std::uint8_t raised = 0;        // the last preparation attempt failed to run
    char prep_error[1024] = "";
    std::uint8_t close_when_done = 0;  // the window was closed while the job ran

    bool read_revision(void* user_data, std::uint64_t (*revision)(void*), std::uint64_t* out);
    bool observe(const RecompLauncherCModProvider* p, const char* path, std::uint64_t revision);
    // 1 ready, 2 job armed, 3 failed (prep_error says why).
    int request(const RecompLauncherCModProvider* p, const char* path, bool launch_after_success);
};

// Set by the window loop while it runs; null otherwise.
extern LauncherModPreparation* s_launch_commit;

// The provider's commit on the calling thread (p and its commit not null):
// 1 when it worked, else 0 with the provider's error text, or what the
// commit threw, in `why`.
int mod_commit_now(const RecompLauncherCModProvider* p, const char* path, char* why, std::size_t why_size);

// After a commit: a mod selection can change the BIOS the game accepts, so
// where the profile uses a BIOS and the host can check it, its status is
// read again; false when the BIOS is then not verified.
bool mod_commit_bios_still_verified(LauncherModel* model);

// Commits the mod selection on the calling thread, then checks the BIOS
// again where the host can; false with the reason in the mod message.
bool mod_commit_launch(LauncherModel* model);
