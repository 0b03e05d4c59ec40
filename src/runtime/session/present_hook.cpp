#include "src/runtime/session/present_hook.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/clock.h"
#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/overlay/overlay_ready.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/dump_files.h"
#include "src/runtime/session/frame_traces.h"
#include "src/runtime/session/host_platform.h"
#include "src/runtime/session/host_services.h"
#include "src/runtime/session/path_governor.h"
#include "src/runtime/session/runner_hooks.h"
#include "src/runtime/session/session_state.h"
#include "src/runtime/session/view_geometry.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

u64 now_ns() { return static_cast<u64>(platform::steady_ns()); }

bool has_host(const SessionState& s) { return s.window != nullptr || static_cast<bool>(s.input_source); }

// The guest holds while the user or the debug server paused it, and while
// the settings menu is open over the picture.
bool held(const SessionState& s) {
    return s.paused || s.debug_pause || (s.menu != nullptr && recomp_runtime_ui_is_open(s.menu) != 0);
}

// Fills the frame buffer with the finished frame: the picture processor's
// latched lines when it renders them itself and the view kept its size, else
// a whole render now.
void render_frame(SessionState& s) {
    gba::GbaBus& bus = *s.bus;
    gba::GbaPpu& ppu = *s.ppu;
    const bool changed = session_resize_driven_view(s);
    const size_t bytes = size_t{ppu.view_width()} * ppu.view_height() * 3;
    s.frame_buffer.resize(bytes);
    if (ppu.rasterization_enabled && ppu.frame_latched && !changed) {
        const u8* latched = ppu.latched_framebuffer();
        std::copy(latched, latched + bytes, s.frame_buffer.begin());
    } else {
        ppu.render(s.frame_buffer.data(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
    }
}

// A due frame dump is written from the frame buffer of a presented frame;
// the last one asked for ends the session, and so does one that cannot be
// written (the exit code then says so).
void dump_frame(SessionState& s, u64 frame) {
    FrameDumps& dumps = s.frame_dumps;
    if (!dumps.on || dumps.failed || frame < dumps.first || dumps.written >= dumps.count) return;
    char name[32];
    std::snprintf(name, sizeof name, "/f_%06llu.png", static_cast<unsigned long long>(frame));
    const std::string path = dumps.dir + name;
    const gba::GbaPpu& ppu = *s.ppu;
    if (!write_png(path, s.frame_buffer.data(), ppu.view_width(), ppu.view_height())) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "failed to write %s\n", path.c_str());
        dumps.failed = true;
        s.quit = true;
        return;
    }
    if (++dumps.written >= dumps.count) s.quit = true;
}

// The replay's frame boundary opens the next frame: a playback that
// reached the recording's end or diverged ends the session.
void replay_frame_begin(SessionState& s, char boundary) {
    DiagnosticReplay* replay = s.replay;
    if (replay == nullptr) return;
    replay->frame_begin(boundary);
    s.replay_frame = s.ppu->frame_counter;
    if (replay->playing() && (replay->ended() || replay->failed())) s.quit = true;
}

// The epilogue of the new frame `frame`; `in_place` adds the battery-save
// debounce and the pause wait, which the frame loop runs on its own.
void present_epilogue(SessionState& s, u64 frame, bool in_place) {
    gba::GbaPpu& ppu = *s.ppu;
    const bool timed = !s.frame_phase.path.empty();
    const u64 t0 = timed ? now_ns() : 0;
    // The frame that ended is closed first; a boundary that repeats the last
    // one (nothing ran since) keeps the recorded keys.
    const bool repeated = s.replay != nullptr && s.replay->repeated_boundary();
    if (s.replay != nullptr) s.replay->frame_end();
    s.service_counter = 0;
    // Fast-forward renders, presents and paces only every multiplier-th frame.
    const bool shown = !s.fast_forward || s.fast_forward_multiplier <= 1 ||
                       frame % static_cast<u64>(s.fast_forward_multiplier) == 0;
    if (shown) render_frame(s);
    const u64 t1 = timed ? now_ns() : 0;
    if (shown) {
        session_present_picture(s);
        dump_frame(s, frame);
    }
    const u64 t2 = timed ? now_ns() : 0;

    session_audio_pump(s);
    if (in_place) session_save_flush_tick(s, frame);
    const u64 t3 = timed ? now_ns() : 0;

    session_host_services(s, repeated);
    overlay_second_tier_frame(s.pacer == nullptr || s.pacer->uncapped || s.pacer->behind || s.fast_forward);
    if (in_place) session_pause_wait(s);
    if (s.input_replay_active && !s.input_replay.empty() && !(repeated && session_replay_recording(s))) {
        session_input_replay_step(s);
    }
    replay_frame_begin(s, in_place ? 'h' : 'l');
    const u64 t4 = timed ? now_ns() : 0;

    // A state load or rewind during the services moved the counter: the
    // pacer then waits for one frame, not for the jump.
    const u64 advance = ppu.frame_counter == frame ? frame - s.last_presented_frame : 1;
    s.last_presented_frame = ppu.frame_counter;
    if (shown) {
        ++s.presented;
        if (s.args->frames >= 0 && s.presented >= static_cast<u64>(s.args->frames)) s.quit = true;
        if (s.pacer != nullptr) s.pacer->wait_for_next_frame(advance);
    }
    if (timed) s.frame_phase.record(frame, t0, t1, t2, t3, t4, now_ns());
}

}  // namespace

bool session_replay_recording(const SessionState& session) {
    return session.replay != nullptr && session.replay->recording();
}

bool session_replay_playing(const SessionState& session) {
    return session.replay != nullptr && session.replay->playing();
}

void session_replay_boundary(SessionState& session, char boundary) {
    const u64 frame = session.ppu->frame_counter;
    if (session.replay == nullptr || frame == session.replay_frame) return;
    session.replay->frame_end();
    replay_frame_begin(session, boundary);
    const i64 limit = session.args->frames;
    const u64 now = session.ppu->frame_counter;
    if (limit >= 0 && now >= session.start_frame && now - session.start_frame >= static_cast<u64>(limit)) {
        session.quit = true;
    }
}

bool session_replay_present_hook(SessionState& session) {
    session_replay_boundary(session, 'h');
    return session.quit;
}

bool session_present_hook(SessionState& session) {
    const u64 frame = session.ppu->frame_counter;
    if (frame == session.last_presented_frame) return session.quit;
    present_epilogue(session, frame, true);
    session_path_frame_in_hook(session);
    return session.quit;
}

void session_present_from_loop(SessionState& session) {
    present_epilogue(session, session.ppu->frame_counter, false);
}

bool session_pause_wait(SessionState& s) {
    if (s.quit) {
        s.in_pause_wait.exchange(false);
        return true;
    }
    bool waited = false;
    while (has_host(s) && held(s)) {
        s.in_pause_wait.exchange(true);
        waited = true;
        session_host_services(s, true);
        session_present_picture(s);
        platform::sleep_ns(kPauseWaitSleepNs);
        if (s.quit) break;
    }
    s.in_pause_wait.exchange(false);
    if (waited) {
        if (s.pacer != nullptr) s.pacer->reset();
        gba::GbaAudio& audio = s.bus->audio;
        audio.ring_read = audio.ring_write;
        if (s.window != nullptr) s.window->reset_audio();
    }
    return s.quit;
}

}  // namespace korvane
