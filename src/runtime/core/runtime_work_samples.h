// Where the guest works. At the first device event after every
// kWorkSampleCycles guest cycles the runtime notes the program counter (bit 0
// set in Thumb state), unless the guest waits there: halted, in the BIOS, on a
// branch to itself, or at the head of a loop the idle-loop detector skips.
// The second tier reads the samples to find the code that keeps running,
// which a count of calls misses in a loop that never returns or a routine
// called once a frame.
#pragma once

#include "src/platform/types.h"

namespace korvane {

inline constexpr u64 kWorkSampleCycles = 280896 / 32;  // 32 a frame
inline constexpr u32 kWorkSamples = 1024;              // the last ones kept

struct WorkSamples {
    u64 next_cycle = 0;  // the guest clock of the next sample
    u64 taken = 0;       // samples kept so far; the last kWorkSamples in `pcs`, by taken % kWorkSamples
    u32 pcs[kWorkSamples] = {};
};

extern WorkSamples g_work_samples;

// A sample of the guest as it is now (kept unless it waits), the next one
// kWorkSampleCycles on.
void take_work_sample();

// The device events' call.
inline void note_work_sample(u64 now) {
    if (now >= g_work_samples.next_cycle) [[unlikely]] take_work_sample();
}

}  // namespace korvane
