// Stand-in until run-time translation lands: no overlay exists, nothing is
// ever compiled and every counter reads 0.
#include "src/runtime/overlay/overlay_loader.h"

#include <initializer_list>

extern "C" int overlay_try_dispatch(u32, int) { return 0; }

namespace korvane {

bool overlay_request_compile(u32, bool) { return false; }

void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed) {
    for (u64* p : {healed, native_calls, inflight, failed}) {
        if (p != nullptr) *p = 0;
    }
}

bool overlay_query(u32, bool, u64* calls) {
    if (calls != nullptr) *calls = 0;
    return false;
}

bool overlay_was_enabled() { return false; }

void overlay_loader_init(const char*, const char*, const gba::GbaBios*) {}

void overlay_loader_shutdown() {}

}  // namespace korvane
