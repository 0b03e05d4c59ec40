// The launch job on its real worker thread with fake providers whose commit
// blocks on a latch the test opens. The tests wait on latches and on the
// worker's join, never on a clock.
#include "launcher/ui/launch_commit.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A one-shot signal between the test and the provider's commit.
class CommitLatch {
public:
    void open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        cv_.wait(hold, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A provider's commit: reports, says so, waits for the release, reports
// again, then ends as `finish` says.
struct LatchedCommit {
    CommitLatch reported, release;
    std::function<int()> finish = [] { return 1; };
    const char* error = "";
    int second_report = -1;  // what the report after the release answered
    std::string path;

    static int with_progress(void* user, const char* rom, RecompLauncherCModProgressFn report, void* context) {
        auto* self = static_cast<LatchedCommit*>(user);
        self->path = rom;
        report(context, 0.5f, "Unpacking music");
        self->reported.open();
        self->release.wait();
        self->second_report = report(context, 0.75f, "Writing the image");
        return self->finish();
    }
    static int plain(void* user, const char* rom) {
        auto* self = static_cast<LatchedCommit*>(user);
        self->path = rom;
        self->reported.open();
        self->release.wait();
        return self->finish();
    }
    static const char* error_text(void* user) { return static_cast<LatchedCommit*>(user)->error; }
};

struct JobRead {
    float progress;
    std::string text;
};

JobRead read_progress(LauncherModCommitJob& job) {
    std::lock_guard<std::mutex> hold(job.lock);
    return {job.progress, job.progress_text};
}

// Every way a commit ends, with progress and without: the worker's result
// and error text, read after done was seen and the thread joined; while the
// commit waits the job is running, not done, and shows what it reported.
TEST(LaunchCommitJob, WorkerEndsEveryWayACommitCan) {
    struct Case {
        const char* what;
        std::function<int()> finish;
        const char* error;
        int ok;
        const char* error_text;
    };
    const Case cases[] = {
        {"succeeds", [] { return 1; }, "unused", 1, ""},
        {"fails with a reason", [] { return 0; }, "Missing asset: music.bin", 0, "Missing asset: music.bin"},
        {"fails without one", [] { return 0; }, "", 0, "The mod operation failed."},
        {"throws a standard exception", []() -> int { throw std::runtime_error("zip is corrupt"); }, "", 0,
         "zip is corrupt"},
        {"throws one without text", []() -> int { throw std::runtime_error(""); }, "", 0,
         "The mod operation failed."},
        {"throws something else", []() -> int { throw 42; }, "", 0, "The mod operation raised an exception."},
    };
    for (const bool progress : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(progress ? "with progress, " : "plain, ") + c.what);
            LatchedCommit provider;
            provider.finish = c.finish;
            provider.error = c.error;
            LauncherModCommitJob job;
            ASSERT_TRUE(job.queue(&LatchedCommit::plain, &LatchedCommit::error_text, &provider, "/games/brindle.gba",
                                  progress ? &LatchedCommit::with_progress : nullptr));
            EXPECT_FALSE(job.thread.joinable());  // armed, not started
            job.start();
            EXPECT_EQ(job.start_pending, 0);
            provider.reported.wait();
            EXPECT_FALSE(job.done.load(std::memory_order_acquire));
            EXPECT_EQ(job.running, 1);
            if (progress) {
                const JobRead seen = read_progress(job);
                EXPECT_EQ(seen.progress, 0.5f);
                EXPECT_EQ(seen.text, "Unpacking music");
            }
            provider.release.open();
            job.thread.join();
            EXPECT_TRUE(job.done.load(std::memory_order_acquire));
            EXPECT_EQ(job.ok, c.ok);
            EXPECT_STREQ(job.error_text, c.error_text);
            EXPECT_EQ(provider.path, "/games/brindle.gba");
            if (progress) {
                EXPECT_EQ(provider.second_report, 1);
                EXPECT_EQ(read_progress(job).progress, 0.75f);
            }
        }
    }
}

// Cancel while the commit works: the next report answers 0 and changes
// nothing, so the provider can stop; the provider's failure is the job's.
TEST(LaunchCommitJob, CancelStopsTheNextReport) {
    LatchedCommit provider;
    provider.finish = [] { return 0; };
    provider.error = "Stopped by the user";
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(&LatchedCommit::plain, &LatchedCommit::error_text, &provider, "/g.gba",
                          &LatchedCommit::with_progress));
    job.start();
    provider.reported.wait();
    EXPECT_TRUE(job.request_cancel());
    provider.release.open();
    job.thread.join();
    EXPECT_EQ(provider.second_report, 0);
    const JobRead seen = read_progress(job);
    EXPECT_EQ(seen.progress, 0.5f);
    EXPECT_EQ(seen.text, "Unpacking music");
    EXPECT_EQ(job.ok, 0);
    EXPECT_TRUE(job.cancel.load(std::memory_order_acquire));
}

// One job at a time: while one runs, queue refuses and leaves it alone;
// once it is over and handled, the same object arms the next with a fresh
// state, and start joins the finished worker before it starts the new one.
TEST(LaunchCommitJob, OneJobAtATime) {
    LatchedCommit first;
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(&LatchedCommit::plain, nullptr, &first, "/first.gba", &LatchedCommit::with_progress));
    job.start();
    first.reported.wait();
    EXPECT_FALSE(job.queue(&LatchedCommit::plain, nullptr, &first, "/second.gba", nullptr));
    EXPECT_EQ(job.rom_path, "/first.gba");
    EXPECT_EQ(job.start_pending, 0);
    first.release.open();
    while (!job.done.load(std::memory_order_acquire)) std::this_thread::yield();
    job.running = 0;  // handled, as the window loop does after seeing done

    LatchedCommit second;
    second.finish = [] { return 0; };
    ASSERT_TRUE(job.queue(&LatchedCommit::plain, &LatchedCommit::error_text, &second, "/second.gba", nullptr));
    EXPECT_FALSE(job.done.load(std::memory_order_acquire));
    EXPECT_EQ(job.ok, 0);
    EXPECT_EQ(read_progress(job).progress, -1.0f);
    EXPECT_EQ(read_progress(job).text, "");
    job.start();  // the first worker is joined here
    second.release.open();
    job.thread.join();
    EXPECT_EQ(second.path, "/second.gba");
    EXPECT_STREQ(job.error_text, "The mod operation failed.");
}

}  // namespace
