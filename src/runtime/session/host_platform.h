// Host services of the session: the frame pacer, whole-file reads, and the
// stack-guard and process-preparation hooks of mobile hosts (inert here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "src/platform/file_bytes.h"

namespace korvane {

// Holds a windowed session to the guest frame rate. Sleeps for the bulk of
// each wait and yields in a loop for the remainder.
class FramePacer {
public:
    explicit FramePacer(double hz);
    ~FramePacer() = default;
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Next frame due one period from now (after a pause, a load, a rewind).
    void reset();

    // Blocks until the next frame is due; `frames` guest frames were
    // advanced since the previous call.
    void wait_for_next_frame(std::uint64_t frames);

    std::int64_t period_ns = 0;
    std::int64_t deadline_ns = 0;
    bool uncapped = false;
    // The last wait found its frame due already: the session does not keep up.
    bool behind = false;
};

// Whole-file read into *out: empty on failure, with the reason in *error when
// given; a file larger than max_bytes is refused before anything is read.
// Told as it goes (when `progress` is given): `progress` is called with the
// bytes read so far once *out has the file's size (with 0), after each piece
// and, last, with `done` (then *out holds the file, or is empty on failure).
// *out is not resized between the calls, so another thread may read the
// bytes the calls have reported. A file of 1 MiB or more is mapped where
// the system allows (platform::FileBytes): all of it is there at once.
using ReadProgress = std::function<void(const platform::FileBytes& bytes, std::uint64_t read, bool done)>;
void read_file(const std::string& path, platform::FileBytes* out, std::string* error,
               std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max(),
               const ReadProgress& progress = nullptr);

struct MobileProcessOptions {};

int mobile_run_with_stack(int (*entry)(int, char**), int argc, char** argv, std::size_t stack_bytes);
bool mobile_stack_over_budget(const void* stack_position);
bool host_stack_critically_low(const void* stack_position);
void host_stack_guard_arm_current(std::size_t bytes);
int mobile_prepare_process(std::vector<std::string>& args, const MobileProcessOptions& options);

}  // namespace korvane
