// The workload images of bench/roms (a VBlank poll, a sprite game loop, a
// sound mixer, drawing from IWRAM, BIOS calls, a timing harness rewriting
// its IWRAM routine before each call, drawing from IWRAM with tables in the
// cartridge, BIOS decompression and a wait in `b .`, a mode-7 floor drawn by
// an HBlank interrupt per line under a wait in `b .`, timer polls, timers
// restarted from IWRAM, stereo FIFO playback, a FIFO decoder) run through
// Sunvault as a user runs them, headless for a few frames: on the default
// path (the bridge with run-time overlays, each missed function made native
// at its first miss), the same with work RAM code made native too, the
// bridge without overlays, the same without the device step's shortcuts
// (KORVANE_DEVICE_FAST_PATHS=0), the default path and the forced
// interpreter taking turns at frame boundaries, and the forced interpreter
// alone. Every path must
// leave the same machine: each save-state section but the run's own META
// and TIME, byte for byte. The VBlank poll, the timer poll and the
// decoder's wait on its sample count skip their polling loops on every path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/runtime/overlay/overlay_backend.h"
#include "tests/game/session_e2e.h"

namespace {

constexpr const char* kWorkloadFrames = "20";

struct WorkloadPath {
    const char* name;
    std::map<std::string, std::string> env;
    bool overlays;
};

const WorkloadPath kWorkloadPaths[] = {
    {"default", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}}, true},
    {"RAM overlays", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_RAM_OVERLAY_HEAL", "1"}}, true},
    {"bridge", {}, false},
    // The device step without its shortcuts: among them the halted wait's own loop.
    {"bridge without device shortcuts", {{"KORVANE_DEVICE_FAST_PATHS", "0"}}, false},
    // The default path and the forced interpreter taking turns every few frames.
    {"paths taking turns", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_PATH_GOVERNOR", "alternate"}}, true},
};
const WorkloadPath kForcedInterpreter{"forced interpreter", {{"KORVANE_FORCE_INTERP", "1"}}, false};

struct WorkloadEnd {
    std::map<std::string, std::vector<u8>> sections;
    std::string out;
    std::string err;
};

WorkloadEnd run_workload(const std::string& rom, const WorkloadPath& path, const char* frames = kWorkloadFrames) {
    e2e::Scratch s;
    if (path.overlays) s.with_overlays();
    std::map<std::string, std::string> env = path.env;
    env.insert(e2e::kRtc.begin(), e2e::kRtc.end());  // the cartridge clock is in the bus section
    const auto r = s.run(s.boot(rom, {"--frames", frames, "--dump-state", s.file("end.state")}), env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    WorkloadEnd end{e2e::state_sections(s.file("end.state")), r.out, r.err};
    end.sections.erase("META");
    end.sections.erase("TIME");
    return end;
}

// The workloads, runner_wait_dma (WAITCNT rewritten by HBlank DMA under a
// loop in ROM that runs as one straight run on the default path),
// runner_register_shifts (shifts by a register in straight code whose flags
// are overwritten unread or read by a carry-in) and runner_spin_wake (waits
// in `b .`, which overlays run as loops with their iterations skipped, woken
// by a timer interrupt whose handler reads the timer and returns past them)
// and runner_irq_redirect (loops in the cartridge and in IWRAM, straight
// runs among them, whose interrupt handler returns to the loop's exit) and
// runner_block_regions (LDM and STM in a straight run, some of whose words
// lie in two regions or in I/O) and runner_io_load_run (loads of the
// picture's and the interrupt controller's registers in a straight run) and
// runner_irq_ack_run (a handler's acknowledgements in IF among its loads
// and stores, while the interrupting timer runs) and runner_hand_calls
// (calls through a register, one of whose callees rewrites the instruction
// it returns to).
TEST(WorkloadPaths, EveryPathLeavesTheSameMachine) {
    for (const char* name : {"poll", "game", "mixer", "cpu", "bios", "iwram_rewrite", "cart_table", "lz77_wait",
                             "hblank_affine", "timer_poll", "timer_reload", "fifo_stereo", "fifo_decoder",
                             "runner_wait_dma", "runner_register_shifts", "runner_spin_wake", "runner_irq_redirect",
                             "runner_block_regions", "runner_io_load_run", "runner_irq_ack_run",
                             "runner_hand_calls"}) {
        SCOPED_TRACE(name);
        const bool workload = std::string(name).rfind("runner_", 0) != 0;
        const std::string rom = workload ? std::string(KV_WORKLOAD_DIR) + "/workload_" + name + ".gba"
                                         : std::string(KV_ROM_DIR) + "/" + name + ".gba";
        const WorkloadEnd reference = run_workload(rom, kForcedInterpreter);
        ASSERT_TRUE(reference.sections.count("CPU0") && reference.sections.count("BUS0")) << reference.out;
        const bool polls = std::string(name) == "poll" || std::string(name) == "timer_poll" ||
                           std::string(name) == "fifo_decoder";
        EXPECT_TRUE(!polls || e2e::contains(reference.err, "[idle] elided ")) << reference.err;
        for (const WorkloadPath& path : kWorkloadPaths) {
            SCOPED_TRACE(path.name);
            const WorkloadEnd end = run_workload(rom, path);
            EXPECT_TRUE(!polls || e2e::contains(end.err, "[idle] elided ")) << end.err;
            ASSERT_EQ(end.sections.size(), reference.sections.size());
            for (const auto& [tag, bytes] : reference.sections) {
                EXPECT_TRUE(end.sections.at(tag) == bytes) << "section " << tag << " differs";
            }
        }
    }
}

// The guest instructions a run's report says were interpreted.
u64 interpreted_of(const WorkloadEnd& end) {
    const size_t at = end.out.find(" interpreted=");
    return at == std::string::npos ? ~u64{0} : std::stoull(end.out.substr(at + 13));
}

// The timing harness copies one of four routines to the same IWRAM address
// before each call, its count patched into the routine's first instruction:
// the code never settles, but each routine comes back with only that
// immediate changed, is compiled once (reading the immediate when it runs)
// and runs natively from then on. The default path (kept, without the path
// governor) interprets under a thousandth of what the forced interpreter
// runs (a few thousand instructions before the routines are compiled; over
// a third while the patched entry stayed on the bridge), and leaves the same
// machine.
TEST(WorkloadPaths, CodeThatTakesTurnsInWorkRamRunsNative) {
    const std::string rom = std::string(KV_WORKLOAD_DIR) + "/workload_iwram_rewrite.gba";
    constexpr const char* kFrames = "300";
    const WorkloadEnd reference = run_workload(rom, kForcedInterpreter, kFrames);
    ASSERT_TRUE(reference.sections.count("CPU0") && reference.sections.count("BUS0")) << reference.out;
    const WorkloadPath kept{"default path kept", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_PATH_GOVERNOR", "0"}},
                            true};
    const WorkloadEnd end = run_workload(rom, kept, kFrames);
    ASSERT_NE(interpreted_of(reference), ~u64{0}) << reference.out;
    ASSERT_NE(interpreted_of(end), ~u64{0}) << end.out;
    EXPECT_LT(interpreted_of(end) * 1000, interpreted_of(reference)) << end.out;
    ASSERT_EQ(end.sections.size(), reference.sections.size());
    for (const auto& [tag, bytes] : reference.sections) {
        EXPECT_TRUE(end.sections.at(tag) == bytes) << "section " << tag << " differs";
    }
}

// Waits in `b .` that interrupts leave and return to (the mode-7 floor's
// under an HBlank interrupt per line, runner_spin_wake's under a timer
// interrupt) skip their iterations on the default path again from the
// first undisturbed one after each handler. Skipped there, or all run by
// the forced interpreter, they leave the same machine.
TEST(WorkloadPaths, WaitsUnderInterruptsSkippedOrRunLeaveTheSameMachine) {
    const WorkloadPath loops_run{"forced interpreter, loops run",
                                 {{"KORVANE_FORCE_INTERP", "1"}, {"KORVANE_IDLE_ELISION", "0"}},
                                 false};
    const std::string roms[] = {std::string(KV_WORKLOAD_DIR) + "/workload_hblank_affine.gba",
                                std::string(KV_ROM_DIR) + "/runner_spin_wake.gba"};
    for (const std::string& rom : roms) {
        SCOPED_TRACE(rom);
        const WorkloadEnd reference = run_workload(rom, loops_run);
        ASSERT_TRUE(reference.sections.count("CPU0") && reference.sections.count("BUS0")) << reference.out;
        EXPECT_FALSE(e2e::contains(reference.err, "[idle] elided ")) << reference.err;
        const WorkloadEnd end = run_workload(rom, kWorkloadPaths[0]);
        EXPECT_TRUE(e2e::contains(end.err, "[idle] elided ")) << end.err;
        ASSERT_EQ(end.sections.size(), reference.sections.size());
        for (const auto& [tag, bytes] : reference.sections) {
            EXPECT_TRUE(end.sections.at(tag) == bytes) << "section " << tag << " differs";
        }
    }
}

// A function that keeps running is built again by the system compiler once
// the run is past its first frames (the second tier): its library appears in
// that compiler's cache folder when the compiler is done, after the run has
// ended if need be (the run does not wait for it), and the next start runs
// it from the first frame. The mode-7 floor's interrupt handler or its line
// setter, run so, leaves the machine the forced interpreter leaves.
TEST(WorkloadPaths, SecondTierLibrariesLeaveTheSameMachine) {
    namespace fs = std::filesystem;
    if (!korvane::gcc_toolchain_available()) GTEST_SKIP() << "no system compiler on PATH";
    const std::string rom = std::string(KV_WORKLOAD_DIR) + "/workload_hblank_affine.gba";
    constexpr const char* kFrames = "700";  // past the second tier's first look, at frame 600
    const auto run = [&](const e2e::Scratch& s, std::map<std::string, std::string> env) {
        env.insert(e2e::kRtc.begin(), e2e::kRtc.end());
        const auto r = s.run(s.boot(rom, {"--frames", kFrames, "--dump-state", s.file("end.state")}), env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::map<std::string, std::vector<u8>> sections = e2e::state_sections(s.file("end.state"));
        sections.erase("META");
        sections.erase("TIME");
        return sections;
    };
    e2e::Scratch forced;
    const auto reference = run(forced, {{"KORVANE_FORCE_INTERP", "1"}});
    ASSERT_TRUE(reference.count("CPU0") && reference.count("BUS0"));

    e2e::Scratch s;
    s.with_overlays();
    const std::map<std::string, std::string> env{{"KORVANE_HEAL_BACKEND", ""}};
    run(s, env);
    // The compiler's libraries: a name of 19 characters and ".so", and the
    // temporary ones it is still writing (longer).
    const fs::path gcc = fs::path(s.overlay_cache()) / e2e::file_sha1(rom) / "gcc";
    const auto libraries = [&](bool finished) {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(gcc, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() >= 22 && name.compare(19, 3, ".so") == 0 && (name.size() == 22) == finished) {
                found.push_back(name);
            }
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (libraries(true).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<std::string> built = libraries(true);
    ASSERT_EQ(built.size(), 1u) << "one function handed to the second tier";
    // The interrupt handler or the line setter it calls, each run on every line.
    EXPECT_TRUE(built[0].starts_with("08000254") || built[0].starts_with("08000194")) << built[0];

    const auto end = run(s, env);
    ASSERT_EQ(end.size(), reference.size());
    for (const auto& [tag, bytes] : reference) EXPECT_TRUE(end.at(tag) == bytes) << "section " << tag << " differs";
    // The next function this run handed on is left to finish before the
    // folder goes.
    while (!libraries(false).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace
