// Stand-in until the host window lands: no touch input ever arrives, the
// presentation is the plain 240 x 160 view, and nothing is recorded.
#include "src/runtime/host/touch_hub.h"

#include "src/platform/clock.h"

namespace korvane {

TouchHub* TouchHub::instance() {
    static TouchHub hub;
    return &hub;
}

TouchFrameBatch TouchHub::drain(u64, u32 clock_ms) {
    TouchFrameBatch batch;
    batch.clock_ms = clock_ms;
    return batch;
}

TouchPresentation TouchHub::presentation() const { return {}; }

void TouchHub::set_presentation(const TouchPresentation&) {}

void TouchHub::record_key_synth(const KeySynthSample&) {}

void TouchHub::set_claims(u32) {}

std::string TouchHub::diagnostics_json() const { return "{}"; }

u32 touch_clock_ms() {
    static const i64 first = platform::steady_ns();
    return static_cast<u32>((platform::steady_ns() - first) / 1000000);
}

}  // namespace korvane
