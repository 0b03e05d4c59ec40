// What dispatch and the miss path ask of the run-time translation overlay
// service: run an overlay, have one compiled, and the service's counters and
// state. The overlay service (src/runtime/overlay/overlay_loader.h) answers
// these; its start and stop are the session's.
#pragma once

#include "src/platform/types.h"

extern "C" {

// Runs the compiled overlay for (pc, thumb) and answers 1, or answers 0 when
// there is none or the service is off.
int overlay_try_dispatch(u32 pc, int thumb);

}  // extern "C"

// Replaces overlay_try_dispatch() for the whole process (a test program
// records what dispatch offers the overlay); null restores the service.
// Installed before guest code runs.
void set_overlay_try_dispatch(int (*dispatch)(u32 pc, int thumb));

namespace korvane {

// True when an overlay for (pc, thumb) is active now (already healed, or
// compiled at once on this thread); false when self-heal is off, the compile
// is queued or in flight, or an earlier compile failed.
bool overlay_request_compile(u32 pc, bool thumb);

// The same for a function the interpreter bridge found hot (it took calls or
// loop branches to it many times): code in EWRAM or IWRAM is compiled here,
// now, from a snapshot of that memory, whether or not KORVANE_RAM_OVERLAY_HEAL
// is on (while overlays become active at once: not under a replay's
// adoption), and again after each rewrite of its bytes up to a limit; every
// other address is asked as by overlay_request_compile.
bool overlay_request_hot_compile(u32 pc, bool thumb);

// Active overlays, calls into overlays, compiles in flight, failed compiles;
// a null pointer skips that value.
void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed);

// True when (pc, thumb) has an active overlay; its call count goes to *calls.
bool overlay_query(u32 pc, bool thumb, u64* calls);

// A value that changes whenever the set of active overlays (what
// overlay_query answers) may have changed: an overlay put in or taken out.
u64 overlay_set_stamp();

// The service is on now; it was on at some time in this process.
bool overlay_enabled();
bool overlay_was_enabled();

}  // namespace korvane
