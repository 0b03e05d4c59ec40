#include "src/runtime/session/host_platform.h"

#include <algorithm>
#include <cstdio>

#include "src/platform/clock.h"
#include "src/platform/files.h"
#include "src/platform/memory.h"

namespace korvane {
namespace {

constexpr std::int64_t kGbaFramePeriodNs = 16742706;  // 280896 cycles at 16.78 MHz
constexpr std::int64_t kMaxCatchUpFrames = 15;
constexpr std::int64_t kLateWakeNs = 1'500'000;

// Stack limits of mobile hosts; never armed on the desktop.
thread_local const void* g_stack_guard_lo = nullptr;
thread_local const void* g_stack_guard_crit_lo = nullptr;

}  // namespace

FramePacer::FramePacer(double hz)
    : period_ns(hz > 0 ? static_cast<std::int64_t>(1e9 / hz + 0.5) : kGbaFramePeriodNs) {
    deadline_ns = platform::steady_ns() + period_ns;
}

void FramePacer::reset() { deadline_ns = platform::steady_ns() + period_ns; }

void FramePacer::wait_for_next_frame(std::uint64_t frames) {
    if (uncapped) {
        deadline_ns = platform::steady_ns();
        return;
    }
    if (frames > 1) {
        const auto extra = static_cast<std::int64_t>(std::min<std::uint64_t>(frames - 1, kMaxCatchUpFrames));
        deadline_ns += extra * period_ns;
    }
    std::int64_t now = platform::steady_ns();
    behind = now >= deadline_ns;
    if (deadline_ns + period_ns < now) {
        deadline_ns = now + period_ns;
        return;
    }
    if (now < deadline_ns) platform::sleep_ns(deadline_ns - now);
    while ((now = platform::steady_ns()) < deadline_ns) platform::yield_cpu();
    if (now > deadline_ns + kLateWakeNs) {
        deadline_ns = now + period_ns;
    } else {
        deadline_ns += period_ns;
    }
}

namespace {

// Pieces small enough for a follower to start on the first soon.
constexpr size_t kPiece = size_t{1} << 20;

}  // namespace

void read_file(const std::string& path, platform::FileBytes* out, std::string* error, std::uint64_t max_bytes,
               const ReadProgress& progress) {
    platform::FileBytes& bytes = *out;
    bytes.clear();
    const auto fail = [&](std::string reason) {
        bytes.clear();
        if (error) *error = std::move(reason);
    };
    // A pipe or a device is refused, never waited on.
    platform::ReadResult opened = platform::ReadResult::kRead;
    std::string why;
    std::FILE* f = platform::open_regular_stream(path, &opened, &why);
    if (f == nullptr) return fail(opened == platform::ReadResult::kNotRegular ? why : "open failed: " + path);
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return fail("ftell failed: " + path);
    }
    if (static_cast<std::uint64_t>(size) > max_bytes) {
        std::fclose(f);
        return fail("file too large: " + path);
    }
    if (static_cast<size_t>(size) >= kPiece && bytes.map(fileno(f), static_cast<size_t>(size))) {
        std::fclose(f);
        if (progress) {
            progress(bytes, 0, false);
            progress(bytes, bytes.size(), true);
        }
        return;
    }
    // A large image is read into large pages: zeroing it page by page costs
    // more than reading it.
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<size_t>(size));
    if (static_cast<size_t>(size) >= kPiece) platform::advise_large_pages(data.data(), static_cast<size_t>(size));
    data.resize(static_cast<size_t>(size));
    bytes = platform::FileBytes(std::move(data));
    if (progress) progress(bytes, 0, false);
    size_t read = 0;
    while (read < bytes.size()) {
        const size_t piece = std::min(kPiece, bytes.size() - read);
        if (std::fread(bytes.data() + read, 1, piece, f) != piece) break;
        read += piece;
        if (progress && read < bytes.size()) progress(bytes, read, false);
    }
    std::fclose(f);
    if (read != bytes.size()) {
        // The followers are told first: the bytes are about to go.
        if (progress) progress(bytes, read, true);
        return fail("short read: " + path);
    }
    if (progress) progress(bytes, read, true);
}

int mobile_run_with_stack(int (*entry)(int, char**), int argc, char** argv, std::size_t) {
    return entry(argc, argv);
}

bool mobile_stack_over_budget(const void* stack_position) {
    return g_stack_guard_lo != nullptr && stack_position < g_stack_guard_lo;
}

bool host_stack_critically_low(const void* stack_position) {
    return g_stack_guard_crit_lo != nullptr && stack_position < g_stack_guard_crit_lo;
}

void host_stack_guard_arm_current(std::size_t) {
    g_stack_guard_lo = nullptr;
    g_stack_guard_crit_lo = nullptr;
}

int mobile_prepare_process(std::vector<std::string>&, const MobileProcessOptions&) { return 0; }

}  // namespace korvane
