#include "tests/support/differential_run.h"

#include <string>

#include "machine/core/bios_hle.h"
#include "src/platform/env.h"
#include "tests/support/test_support.h"

namespace kvtest {

namespace {

constexpr const char* kForceInterp = "KORVANE_FORCE_INTERP";

std::vector<GuestSnapshot> run_by_frame(GuestMachine& guest, u64 frames) {
    std::vector<GuestSnapshot> out;
    for (u64 f = 1; f <= frames; ++f) {
        guest.run_frames(f);
        out.push_back(snapshot(guest));
    }
    return out;
}

}  // namespace

DifferentialRun run_differential(const std::vector<u8>& rom, const NativeProgram* program, u64 frames,
                                 const std::function<void(GuestMachine&)>& inspect) {
    const std::vector<u8> bios = read_bytes(stand_in_bios_path());
    DifferentialRun run;
    korvane::platform::env_unset(kForceInterp);
    {
        GuestMachine guest(rom, bios);
        gba::bios_hle_boot_skip(0x08000000);
        runtime_select_native_program(program);
        run.translated = run_by_frame(guest, frames);
        run.misses = g_misses;
        if (inspect) inspect(guest);
        runtime_select_native_program(nullptr);
    }
    korvane::platform::env_set(kForceInterp, "1");
    {
        GuestMachine guest(rom, bios);
        gba::bios_hle_boot_skip(0x08000000);
        run.interpreted = run_by_frame(guest, frames);
    }
    korvane::platform::env_unset(kForceInterp);
    return run;
}

std::string first_difference(const DifferentialRun& run) {
    if (run.translated.size() != run.interpreted.size()) return "the runs have different frame counts";
    for (std::size_t f = 0; f < run.translated.size(); ++f) {
        const std::string d = snapshot_difference(run.translated[f], run.interpreted[f]);
        if (!d.empty()) return "frame " + std::to_string(f + 1) + ": " + d;
    }
    return "";
}

std::vector<u32> ram_misses(const DifferentialRun& run) {
    std::vector<u32> out;
    for (const auto& [pc, rec] : run.misses) {
        if (pc >= 0x02000000 && pc < 0x04000000) out.push_back(pc);
    }
    return out;
}

}  // namespace kvtest
