// The launch job's arming, its progress report and the preparation's calls
// into a provider, on the calling thread (the worker itself is in
// launch_commit_threadtest.cpp).
#include "launcher/ui/launch_commit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

int commit_ok(void*, const char*) { return 1; }
int commit_progress_ok(void*, const char*, RecompLauncherCModProgressFn, void*) { return 1; }

// A provider whose prepare and revision answer (or throw) as the test says.
struct PreparingProvider {
    std::function<int()> prepare = [] { return 0; };
    std::function<std::uint64_t()> revision = [] { return 7; };
    const char* error = "";
    std::string prepared_path;
    RecompLauncherCModProvider table{};

    PreparingProvider() {
        table.user_data = this;
        table.background_commit = 1;
        table.commit = &commit_ok;
        table.commit_with_progress = &commit_progress_ok;
        table.error = [](void* user) { return static_cast<PreparingProvider*>(user)->error; };
        table.prepare = [](void* user, const char* rom) {
            auto* self = static_cast<PreparingProvider*>(user);
            self->prepared_path = rom;
            return self->prepare();
        };
        table.content_revision = [](void* user) { return static_cast<PreparingProvider*>(user)->revision(); };
    }
};

// Fractions in 0..1 are stored as they are, anything else as -1
// (unknown); the text is copied, null as empty, cut at a whole character.
TEST(LaunchCommitReport, StoresFractionsInRangeAndTheText) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float fraction;
        float stored;
    } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.25f}, {1.5f, -1.0f},
                 {-0.2f, -1.0f}, {nan, -1.0f}, {inf, -1.0f}, {-inf, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        LauncherModPreparation job;
        EXPECT_EQ(LauncherModCommitJob::report(&job, c.fraction, "Step"), 1);
        EXPECT_EQ(job.progress, c.stored);
        EXPECT_STREQ(job.progress_text, "Step");
    }
    LauncherModCommitJob job;
    LauncherModCommitJob::report(&job, 0.5f, "Step");
    LauncherModCommitJob::report(&job, 0.5f, nullptr);
    EXPECT_STREQ(job.progress_text, "");
    // 1022 bytes, then a three-byte character that does not fit.
    const std::string long_text = std::string(1022, 'a') + "\xE2\x82\xAC";
    LauncherModCommitJob::report(&job, 0.5f, long_text.c_str());
    EXPECT_EQ(std::strlen(job.progress_text), 1022u);
}

TEST(LaunchCommitReport, AnswersZeroOnceCanceledAndKeepsWhatItHad) {
    LauncherModCommitJob job;
    LauncherModCommitJob::report(&job, 0.5f, "Unpacking");
    job.commit_with_progress = &commit_progress_ok;
    ASSERT_TRUE(job.request_cancel());
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.9f, "Writing"), 0);
    EXPECT_EQ(job.progress, 0.5f);
    EXPECT_STREQ(job.progress_text, "Unpacking");
    // A plain commit cannot stop: nothing asks it to.
    LauncherModCommitJob plain;
    EXPECT_FALSE(plain.request_cancel());
    EXPECT_FALSE(plain.cancel.load());
}

// queue arms with a fresh state: callbacks stored, cancel, progress, texts,
// ok and done cleared; it refuses a null commit or a job already armed.
TEST(LaunchCommitQueue, ArmsAFreshJobOrRefuses) {
    LauncherModCommitJob job;
    job.cancel = true;
    job.done = true;
    job.ok = 1;
    job.progress = 0.5f;
    std::strcpy(job.progress_text, "old step");
    std::strcpy(job.error_text, "old error");
    int user = 0;
    EXPECT_FALSE(job.queue(nullptr, nullptr, &user, "/g.gba", &commit_progress_ok));
    EXPECT_EQ(job.running, 0);
    EXPECT_STREQ(job.error_text, "old error");

    ASSERT_TRUE(job.queue(&commit_ok, nullptr, &user, nullptr, &commit_progress_ok));
    EXPECT_EQ(job.rom_path, "");
    EXPECT_EQ(job.user, &user);
    EXPECT_EQ(job.commit, &commit_ok);
    EXPECT_EQ(job.commit_with_progress, &commit_progress_ok);
    EXPECT_FALSE(job.cancel.load());
    EXPECT_FALSE(job.done.load());
    EXPECT_EQ(job.ok, 0);
    EXPECT_EQ(job.progress, -1.0f);
    EXPECT_STREQ(job.progress_text, "");
    EXPECT_STREQ(job.error_text, "");
    EXPECT_EQ(job.running, 1);
    EXPECT_EQ(job.start_pending, 1);

    EXPECT_FALSE(job.queue(&commit_ok, nullptr, nullptr, "/other.gba", nullptr));
    EXPECT_EQ(job.user, &user);
    EXPECT_EQ(job.commit_with_progress, &commit_progress_ok);
    job.start_pending = 0;  // never started: nothing to join
}

// request asks prepare: 1 is ready (no job), 0 arms the provider's commit,
// anything else fails with the provider's text; a throwing prepare fails
// with its text or the preparation's own, and is marked as raised.
TEST(LaunchCommitRequest, AnswersFromPrepare) {
    const struct {
        const char* what;
        std::function<int()> prepare;
        const char* error;
        int result;
        const char* prep_error;
        bool raised;
    } cases[] = {
        {"ready", [] { return 1; }, "", 1, "", false},
        {"to prepare", [] { return 0; }, "", 2, "", false},
        {"failed with a reason", [] { return -4; }, "No space left for the image", 3, "No space left for the image",
         false},
        {"failed without one", [] { return 2; }, "", 3, "The mod operation failed.", false},
        {"threw a standard exception", []() -> int { throw std::runtime_error("index is corrupt"); }, "", 3,
         "index is corrupt", true},
        {"threw something else", []() -> int { throw 7; }, "", 3,
         "The mod preparation callback raised an exception.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PreparingProvider provider;
        provider.prepare = c.prepare;
        provider.error = c.error;
        LauncherModPreparation prep;
        std::strcpy(prep.prep_error, "left over");
        EXPECT_EQ(prep.request(&provider.table, "/games/brindle.gba", true), c.result);
        EXPECT_EQ(provider.prepared_path, "/games/brindle.gba");
        EXPECT_STREQ(prep.prep_error, c.prep_error);
        EXPECT_EQ(prep.raised != 0, c.raised);
        EXPECT_EQ(prep.running, c.result == 2 ? 1 : 0);
        if (c.result == 2) {
            EXPECT_EQ(prep.launch_after, 1);
            EXPECT_EQ(prep.commit, &commit_ok);
            EXPECT_EQ(prep.commit_with_progress, &commit_progress_ok);
            EXPECT_EQ(prep.user, &provider);
            EXPECT_EQ(prep.rom_path, "/games/brindle.gba");
            EXPECT_EQ(prep.start_pending, 1);
            prep.start_pending = 0;
            // A second request while this job is armed arms nothing.
            EXPECT_EQ(prep.request(&provider.table, "/games/brindle.gba", false), 3);
            EXPECT_EQ(prep.launch_after, 0);
            EXPECT_STRNE(prep.prep_error, "");
        }
    }
}

// read_revision gives the provider's revision; a throwing one gives false,
// the text and the raised mark. observe keeps the observed triple.
TEST(LaunchCommitRequest, RevisionAndObservation) {
    const struct {
        const char* what;
        std::function<std::uint64_t()> revision;
        bool ok;
        const char* prep_error;
    } cases[] = {
        {"read", [] { return std::uint64_t{0x1234567890}; }, true, ""},
        {"threw a standard exception", []() -> std::uint64_t { throw std::runtime_error("catalog locked"); }, false,
         "catalog locked"},
        {"threw one without text", []() -> std::uint64_t { throw std::logic_error(""); }, false,
         "The mod operation failed."},
        {"threw something else", []() -> std::uint64_t { throw "no"; }, false,
         "The mod preparation callback raised an exception."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PreparingProvider provider;
        provider.revision = c.revision;
        LauncherModPreparation prep;
        std::uint64_t revision = 99;
        EXPECT_EQ(prep.read_revision(&provider, provider.table.content_revision, &revision), c.ok);
        EXPECT_STREQ(prep.prep_error, c.prep_error);
        EXPECT_EQ(prep.raised != 0, !c.ok);
        if (c.ok) {
            EXPECT_EQ(revision, 0x1234567890u);
            EXPECT_TRUE(prep.observe(&provider.table, "/g.gba", revision));
            EXPECT_EQ(prep.observing, 1);
            EXPECT_EQ(prep.provider, &provider.table);
            EXPECT_EQ(prep.observed_path, "/g.gba");
            EXPECT_EQ(prep.observed_revision, 0x1234567890u);
        } else {
            EXPECT_TRUE(prep.observe(&provider.table, nullptr, 0));
            EXPECT_EQ(prep.raised, 0);  // observing again clears the mark
            EXPECT_EQ(prep.observed_path, "");
        }
    }
}

}  // namespace
