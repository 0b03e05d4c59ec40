// The teardown after the frame loop: hooks removed, the session's files
// written (traces, battery save, diagnostics, the final state and picture),
// the summary lines, then the overlay service and the runtime; and the exit
// code.
#include <cstdio>
#include <vector>

#include "machine/core/gba_bus.h"
#include "machine/core/mmio_capture.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/diagnostics/ws_provenance.h"
#include "src/runtime/diagnostics/ws_sidecar.h"
#include "src/runtime/overlay/overlay_adoption.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/dump_files.h"
#include "src/runtime/session/frame_traces.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/session_diagnostics.h"
#include "src/runtime/session/session_runner.h"
#include "src/runtime/session/state_slots.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

size_t count_nonzero(const u8* bytes, size_t size) {
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) n += bytes[i] != 0;
    return n;
}

// The captured MMIO accesses as CSV (KORVANE_MMIO_DUMP). False, after its
// failure line, when the file cannot be written.
bool write_mmio_dump(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "could not write MMIO dump \"%s\"\n", path.c_str());
        return false;
    }
    std::fputs("idx,cycle,pc,addr,value,size\n", f);
    const u64 first = gba::gba_mmio_cap_oldest();
    const u64 total = gba::gba_mmio_cap_total();
    std::vector<gba::MmioCapEntry> batch(1024);
    u64 index = first;
    while (index < total) {
        u64 at = index;
        const u64 count = gba::gba_mmio_cap_query(index, 1024, batch.data(), at);
        if (count == 0) break;
        for (u64 i = 0; i < count; ++i) {
            const gba::MmioCapEntry& e = batch[i];
            std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", static_cast<unsigned long long>(at + i),
                         static_cast<unsigned long long>(e.cycle), e.pc, e.addr, e.value, e.size);
        }
        index = at + count;
    }
    const bool written = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !written) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "could not write MMIO dump \"%s\"\n", path.c_str());
        return false;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "[mmio-dump] wrote %llu..%llu -> %s\n", static_cast<unsigned long long>(first),
                                static_cast<unsigned long long>(total), path.c_str());
    return true;
}

// The final picture: the high-resolution frame when there is one, else the
// latched frame (or a fresh render when lines are not composed as they go).
// False when a picture asked for could not be written.
bool write_final_pictures(SessionRun& run) {
    const Args& args = run.args;
    if (args.dump_bmp.empty() && args.dump_png.empty()) return true;
    gba::GbaBus& bus = *run.bus;
    gba::GbaPpu& ppu = *run.ppu;
    u32 width = ppu.view_width();
    u32 height = ppu.view_height();
    std::vector<u8> picture(size_t{width} * height * 3);
    // The sidecar's margins as they stand now: one more fill, then the whole
    // view rendered over it.
    const bool sidecar_fill = ws_sidecar_enabled() && ws_sidecar_active_mode() && width > 240;
    if (sidecar_fill) ws_sidecar_active_fill();
    if (!ppu.rasterization_enabled || sidecar_fill) {
        ppu.render(picture.data(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
    } else {
        const u8* latched = ppu.latched_framebuffer();
        picture.assign(latched, latched + picture.size());
    }
    if (!sidecar_fill && ppu.high_resolution != nullptr && ppu.high_resolution->pixels() != nullptr) {
        const u32 scale = ppu.high_resolution->scale;
        width = scale * ppu.high_resolution->view_width;
        height = scale * ppu.high_resolution->view_height;
        const u8* hd = ppu.high_resolution->pixels();
        picture.assign(hd, hd + size_t{width} * height * 3);
    }
    bool ok = true;
    const auto report = [&ok](const std::string& path) {
        std::string refusal;
        if (!platform::resolve_write_target(path, &refusal, &refusal)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "failed to write %s\n", refusal.c_str());
            ok = false;
            return;
        }
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "failed to write %s\n", path.c_str());
        ok = false;
    };
    if (!args.dump_bmp.empty() && !write_bmp(args.dump_bmp, picture.data(), width, height)) report(args.dump_bmp);
    if (!args.dump_png.empty() && !write_png(args.dump_png, picture.data(), width, height)) report(args.dump_png);
    return ok;
}

void print_summary(SessionRun& run) {
    gba::GbaBus& bus = *run.bus;
    gba::GbaPpu& ppu = *run.ppu;
    if (const gba::GbaHighResolutionFrame* hd = ppu.high_resolution.get()) {
        const bool in_use = hd->pixels() != nullptr;
        std::printf("presentation scale=%u effective=%ux%u complete_frames=%llu affine_lines=%llu samples=%llu "
                    "hd_presented=%llu\n",
                    hd->scale, in_use ? hd->scale * hd->view_width : ppu.view_width(),
                    in_use ? hd->scale * hd->view_height : ppu.view_height(),
                    static_cast<unsigned long long>(hd->complete_frames),
                    static_cast<unsigned long long>(hd->affine_lines), static_cast<unsigned long long>(hd->samples),
                    static_cast<unsigned long long>(run.state.hd_presented));
        std::printf("presentation_jobs deferred=%u captured_lines=%llu cpu_materializations=%llu "
                    "canonical_shared_lines=%llu\n",
                    hd->deferred() ? 1u : 0u, static_cast<unsigned long long>(hd->captured_lines),
                    static_cast<unsigned long long>(hd->cpu_materializations),
                    static_cast<unsigned long long>(hd->canonical_shared_lines));
    }
    std::printf("\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u ppu_frames=%llu "
                "frames_presented=%d\n",
                g_cpu.R[15], static_cast<size_t>(bus.unmapped_accesses), static_cast<size_t>(bus.io.io_unhandled),
                static_cast<unsigned long long>(run.state.guest_steps),
                static_cast<unsigned long long>(run.state.guest_cycles), unsigned{ppu.vcount},
                static_cast<unsigned long long>(ppu.frame_counter), static_cast<int>(run.state.presented));
    std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
                count_nonzero(bus.palette, sizeof bus.palette), count_nonzero(bus.vram, sizeof bus.vram),
                count_nonzero(bus.oam, sizeof bus.oam));
    if (bus.matrix.active) {
        std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", bus.matrix.maps,
                    bus.matrix.highest_physical_end);
    }
    std::fflush(stdout);
}

// The wide-view provenance report, when the probe is armed and
// KORVANE_WS_PROBE_DUMP names a file.
bool write_provenance_report() {
    if (!ws_provenance_armed()) return true;
    const std::string path = platform::env_get("KORVANE_WS_PROBE_DUMP").value_or("");
    if (path.empty() || ws_provenance_dump(path.c_str(), static_cast<int>(g_ws_extra))) return true;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError,
                                "[ws-probe] could not write the provenance report \"%s\"\n", path.c_str());
    return false;
}

// The sidecar's verify report, when it is armed and KORVANE_WS_SC_DUMP names
// a file.
bool write_sidecar_report() {
    if (!ws_sidecar_enabled()) return true;
    const std::string path = platform::env_get("KORVANE_WS_SC_DUMP").value_or("");
    if (path.empty() || ws_sidecar_dump(path.c_str(), static_cast<int>(g_ws_extra))) return true;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError,
                                "[ws-sidecar] could not write the verify report \"%s\"\n", path.c_str());
    return false;
}

}  // namespace

int session_shutdown(SessionRun& run) {
    SessionState& state = run.state;
    const Args& args = run.args;
    runtime_set_frame_present_hook({});
    runtime_set_host_service_hook({});

    // A dump asked for that cannot be written fails the run, but only once
    // the whole teardown has run: one missing folder loses no other file.
    bool dumps_written = frame_phase_dump(state.frame_phase) && !state.frame_dumps.failed;
    if (const std::string mmio = platform::env_get("KORVANE_MMIO_DUMP").value_or(""); !mmio.empty()) {
        dumps_written &= write_mmio_dump(mmio);
    }

    // The window goes before the battery save and the diagnostics are written.
    session_close_window(run);
    const int battery = session_flush_battery_save(state);
    run.bus->audio.log_shadow_summary("exit");
    if (!run.state.suspended) session_clear_suspend_marker(args);

    if (args.frames >= 0) {
        const double seconds = static_cast<double>(run.loop_end_ns - run.loop_start_ns) / 1e9;
        const u64 advanced = run.end_frame - state.start_frame;
        std::printf("%s start_frame=%llu end_frame=%llu presented=%llu view_width=%u uncapped=%u seconds=%.6f "
                    "guest_fps=%.3f present_fps=%.3f interpreted=%llu\n",
                    run.windowed ? "bounded_window" : "bounded_run", static_cast<unsigned long long>(state.start_frame),
                    static_cast<unsigned long long>(run.end_frame), static_cast<unsigned long long>(run.state.presented),
                    run.ppu->view_width(), args.uncapped ? 1u : 0u, seconds,
                    seconds > 0 ? static_cast<double>(advanced) / seconds : 0.0,
                    seconds > 0 ? static_cast<double>(run.state.presented) / seconds : 0.0,
                    static_cast<unsigned long long>(self_heal_interpreted_insns()));
        std::fflush(stdout);
    }
    write_session_diagnostics(run.options, "exit", run.ppu->frame_counter);

    // The replay ends (a recording writes what it has queued); a playback
    // gives the exit code.
    const bool playing = run.replay.playing();
    run.replay.shutdown();
    int exit_code = 0;
    if (playing) {
        overlay_set_adoption_mode(OverlayAdoptionMode::immediate);
        if (run.replay.failed()) {
            // A recording that cannot be read is told apart from one that diverged.
            exit_code = run.replay.damaged() ? 2 : 3;
        } else if (!run.replay.ended()) {
            korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics,
                                        korvane::platform::LogLevel::kInfo,
                                        "replay stopped early after %llu matched frames\n",
                                        static_cast<unsigned long long>(run.replay.frames_matched()));
            exit_code = 4;
        }
    }

    // Every exit dump is tried whatever an earlier one did.
    if (!args.dump_state.empty()) {
        std::string error;
        std::string refusal;
        if (!platform::resolve_write_target(args.dump_state, &refusal, &refusal)) {
            // A folder, a device or a pipe there is never moved aside or replaced.
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "failed to write %s\n", refusal.c_str());
            dumps_written = false;
        } else if (!debug::save_state(args.dump_state.c_str(), session_snapshot_context(state), &error)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "failed to write %s\n", args.dump_state.c_str());
            dumps_written = false;
        }
    }
    dumps_written &= write_final_pictures(run);
    print_summary(run);
    dumps_written &= write_provenance_report();
    dumps_written &= write_sidecar_report();
    dumps_written &= write_exit_dumps(state);
    session_stop_services();
    if (exit_code == 0 && (battery == kBatteryFailed || !dumps_written)) exit_code = 1;
    return exit_code;
}

}  // namespace korvane
