// The guest-thread side of run-time translation: finished compilations become
// callable here, between guest slices, and the time the guest thread itself
// spent compiling is counted.
#pragma once

#include "src/platform/types.h"

namespace korvane {

// Makes the overlays whose compilation finished callable; in parked mode they
// are parked instead, and under replay control they go to the pool (see
// overlay_adoption.h). Guest thread only.
void overlay_drain_ready();

// Once a frame: hands the second tier the next function when one is due
// (see kSecondTierCalls). Only the frames `wanted` count: those of a run that
// goes as fast as it can or does not keep up with its pace (at full speed
// with time to spare, the system compiler's seconds would not pay back).
// Guest thread only.
void overlay_second_tier_frame(bool wanted);

// Nanoseconds the guest thread has spent compiling overlays; only grows.
u64 overlay_game_thread_compile_ns();

}  // namespace korvane
