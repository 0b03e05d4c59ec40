// One image run twice as a session runs it, on the guest-slice machine with
// the stand-in BIOS: once with a native program selected and once through
// the forced interpreter (KORVANE_FORCE_INTERP=1), with a snapshot and the
// save-state sections (state_sections) of each machine at every frame
// boundary. The translated run yields at the first check after a frame's
// last event; the guest cycle counter there is the boundary, and the
// interpreter, which steps one instruction at a time, is stopped at the same
// count (on equal timing it reaches each boundary exactly). The two runs
// agree when every pair is equal: frames, memories, registers, clocks, sound,
// save memory and the picture processor.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/armv4t/miss/miss_table.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/guest_slice.h"

namespace kvtest {

using StateSections = std::map<std::string, std::vector<u8>>;

struct DifferentialRun {
    std::vector<GuestSnapshot> translated;   // after frame 1, 2, ...
    std::vector<GuestSnapshot> interpreted;
    std::vector<StateSections> translated_sections;
    std::vector<StateSections> interpreted_sections;
    std::map<u32, MissRec> misses;           // the miss table after the translated run
};

// Runs `rom` for `frames` frames with `program` selected (null: the built-in
// program), then again forced through the interpreter. Both start at the
// cartridge entry past the BIOS intro. `inspect`, when given, sees the
// translated machine after its last frame, before it is torn down.
DifferentialRun run_differential(const std::vector<u8>& rom, const NativeProgram* program, u64 frames,
                                 const std::function<void(GuestMachine&)>& inspect = nullptr);

// "" when the runs agree at every frame; else the first frame that differs
// and the parts in which it differs.
std::string first_difference(const DifferentialRun& run);

// The addresses in work RAM (EWRAM and IWRAM) that went through the miss
// path in the translated run.
std::vector<u32> ram_misses(const DifferentialRun& run);

}  // namespace kvtest
