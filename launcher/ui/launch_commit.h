// The mod commit before play: the synchronous commit, and the window loop's
// launch-preparation object as PLAY uses it. The window loop owns one
// preparation object for its whole run and publishes it in s_launch_commit.
//
// Until the background commit is built the preparation never arms a job:
// this program's provider commits synchronously, on PLAY.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"
#include "src/runtime/mods/mod_provider.h"

struct LauncherModCommitJob {
    std::uint8_t running = 0;  // a job is armed or running
    char error_text[1024] = "";

    // Arms a background commit; false (nothing changed) while none can be armed.
    bool queue(int (*commit_fn)(void*, const char*), const char* (*error_fn)(void*), void* user_data,
               const char* rom, int (*progress_fn)(void*, const char*, RecompLauncherCModProgressFn, void*));
};

struct LauncherModPreparation : LauncherModCommitJob {
    std::uint8_t launch_after = 0;  // PLAY asked for the launch once the job succeeds
    char prep_error[1024] = "";

    bool read_revision(void* user_data, std::uint64_t (*revision)(void*), std::uint64_t* out);
    bool observe(const RecompLauncherCModProvider* p, const char* path, std::uint64_t revision);
    // 1 ready, 2 job armed, 3 failed (prep_error says why).
    int request(const RecompLauncherCModProvider* p, const char* path, bool launch_after_success);
};

// Set by the window loop while it runs; null otherwise.
extern LauncherModPreparation* s_launch_commit;

// Commits the mod selection on the calling thread, then checks the BIOS
// again where the host can; false with the reason in the mod message.
bool mod_commit_launch(LauncherModel* model);
