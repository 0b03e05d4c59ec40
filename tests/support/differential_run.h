// One image run twice as a session runs it, on the guest-slice machine with
// the stand-in BIOS: once with a native program selected and once through
// the forced interpreter (KORVANE_FORCE_INTERP=1), with a snapshot of each
// machine at every frame boundary. The two runs agree when every snapshot
// pair is equal: frames, memories, registers and clocks.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/armv4t/miss/miss_table.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/guest_slice.h"

namespace kvtest {

struct DifferentialRun {
    std::vector<GuestSnapshot> translated;   // after frame 1, 2, ...
    std::vector<GuestSnapshot> interpreted;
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
