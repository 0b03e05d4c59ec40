// Work beside the calling thread.
#pragma once

#include <future>
#include <system_error>
#include <type_traits>

namespace korvane::platform {

// Runs `work` on a thread of its own; where the host has no thread to give,
// runs it here before returning. Its result comes from the future either
// way, so a caller never needs to know which it was. Work that waits on the
// calling thread must not come here: it would wait for itself.
template <class Work>
std::future<std::invoke_result_t<Work&>> run_beside(Work work) {
    using Result = std::invoke_result_t<Work&>;
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        std::promise<Result> here;
        if constexpr (std::is_void_v<Result>) {
            work();
            here.set_value();
        } else {
            here.set_value(work());
        }
        return here.get_future();
    }
}

}  // namespace korvane::platform
