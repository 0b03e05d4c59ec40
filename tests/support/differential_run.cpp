#include "tests/support/differential_run.h"

#include <cstdio>
#include <string>

#include "src/platform/env.h"
#include "src/runtime/core/bios_hle.h"
#include "tests/support/test_support.h"

namespace kvtest {

namespace {

constexpr const char* kForceInterp = "KORVANE_FORCE_INTERP";
constexpr const char* kRtcEpoch = "RECOMP_RTC_EPOCH";

// Runs frame by frame, or with `stops`, up to each of those cycle counts.
void run_by_frame(GuestMachine& guest, u64 frames, const std::vector<u64>& stops, std::vector<GuestSnapshot>* out,
                  std::vector<StateSections>* sections) {
    for (u64 f = 1; f <= frames; ++f) {
        if (stops.empty()) {
            guest.run_frames(f);
        } else {
            while (g_runtime_cycles < stops[f - 1]) guest.slice();
        }
        out->push_back(snapshot(guest));
        sections->push_back(state_sections(guest));
    }
}

// Where two sections first differ: "TAG at 0xOFFSET".
std::string section_difference(const std::string& tag, const std::vector<u8>& a, const std::vector<u8>& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    char text[48];
    std::snprintf(text, sizeof text, "%s at 0x%zX", tag.c_str(), at);
    return text;
}

}  // namespace

DifferentialRun run_differential(const std::vector<u8>& rom, const NativeProgram* program, u64 frames,
                                 const std::function<void(GuestMachine&)>& inspect) {
    const std::vector<u8> bios = read_bytes(stand_in_bios_path());
    DifferentialRun run;
    // The cartridge clock reads a fixed time, the same in both runs.
    korvane::platform::env_set(kRtcEpoch, "1700000000");
    korvane::platform::env_unset(kForceInterp);
    {
        GuestMachine guest(rom, bios);
        gba::bios_hle_boot_skip(0x08000000);
        runtime_select_native_program(program);
        run_by_frame(guest, frames, {}, &run.translated, &run.translated_sections);
        run.misses = g_misses;
        if (inspect) inspect(guest);
        runtime_select_native_program(nullptr);
    }
    korvane::platform::env_set(kForceInterp, "1");
    {
        GuestMachine guest(rom, bios);
        gba::bios_hle_boot_skip(0x08000000);
        std::vector<u64> stops;
        for (const GuestSnapshot& s : run.translated) stops.push_back(s.cycles);
        run_by_frame(guest, frames, stops, &run.interpreted, &run.interpreted_sections);
    }
    korvane::platform::env_unset(kForceInterp);
    korvane::platform::env_unset(kRtcEpoch);
    return run;
}

std::string first_difference(const DifferentialRun& run) {
    if (run.translated.size() != run.interpreted.size()) return "the runs have different frame counts";
    for (std::size_t f = 0; f < run.translated.size(); ++f) {
        std::string d = snapshot_difference(run.translated[f], run.interpreted[f]);
        for (const auto& [tag, bytes] : run.interpreted_sections[f]) {
            const auto other = run.translated_sections[f].find(tag);
            if (other == run.translated_sections[f].end() || other->second != bytes) {
                d += (d.empty() ? "" : ", ") +
                     (other == run.translated_sections[f].end() ? tag + " missing"
                                                                : section_difference(tag, other->second, bytes));
            }
        }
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
